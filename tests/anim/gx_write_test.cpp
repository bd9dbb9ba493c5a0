// Tests of the interchange writer.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/gx.h"
#include "base/acp.h"
#include "graphics/gupcall.h"
#include "tests/anim/anim_fixture.h"
#include "tests/anim/comma_locale.h"
#include "tests/anim/gx_fixture.h"
#include "tests/support/fault.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

class GxExport : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        gx_free_types();
        std::filesystem::create_directories(root_.path() + "/drw");
        std::filesystem::copy_file(ANIM_DATA "/drw/types.txt", root_.path() + "/drw/types.txt",
                                   std::filesystem::copy_options::overwrite_existing);
        msg_load_catalog("anim");
        ASSERT_EQ(tagdb_open(app_.path().c_str()), 0);
        drawing_ = anim_fixture_charts_drawing();
        ASSERT_NE(drawing_, nullptr);
        path_ = out_.path() + "/charts.g";
    }
    void TearDown() override {
        if (drawing_)
            drw_free(drawing_);
        gx_free_types();
        AnimTest::TearDown();
    }

    // Exports at flags and gives the file (or "<none>").
    std::string export_text(int flags, int want = 0) {
        EXPECT_EQ(gx_export(drawing_, path_.c_str(), flags), want);
        const std::string gx = out_.path() + "/charts.gx";
        return std::filesystem::exists(gx) ? read_all(gx) : "<none>";
    }

    ObjRecord* top(int i) {
        ObjRecord* o = drawing_->objects;
        while (o && i-- > 0)
            o = o->next;
        return o;
    }

    DrawingRecord* drawing_ = nullptr;
    TestTempDir out_{"gxout"};
    std::string path_;
};

} // namespace

TEST(GxWrite, OutputNames) {
    EXPECT_EQ(gx_output_name("/a/b/tanks.g"), "/a/b/tanks.gx");
    EXPECT_EQ(gx_output_name("/a/b.d/tanks"), "/a/b.d/tanks.gx");
    EXPECT_EQ(gx_output_name("tanks"), "tanks.gx");
}

TEST_F(GxExport, GraphicsOnlyWritesObjectsAfterTheHeader) {
    top(1)->line.width = 150;
    const std::string text = export_text(GX_GRAPHICS);
    EXPECT_EQ(text.rfind("attributes ", 0), 0u) << text;
    const size_t begin = text.find("\nBEGIN\n");
    ASSERT_NE(begin, std::string::npos) << text;
    EXPECT_EQ(text.substr(begin + 7, 14), "    ROOT BEGIN") << text;
    EXPECT_EQ(text.find("antlist"), std::string::npos);
    EXPECT_EQ(text.find("antdef"), std::string::npos);
    EXPECT_EQ(text.find("tagdef"), std::string::npos);
    EXPECT_NE(text.find("\n        name \"#2\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("border (0,0,1)"), std::string::npos) << text;
    EXPECT_EQ(top(1)->line.width, 1); // the drawing itself now holds 1
    // Nested composites: each members block is a level deeper, its objects
    // one more.
    EXPECT_NE(text.find("\n                    BOX BEGIN\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), "END\n");
    EXPECT_EQ(text.find("\r"), std::string::npos);
}

TEST_F(GxExport, AnimationsWriteOneAntdefPerTable) {
    const std::string text = export_text(GX_ANIMATION);
    EXPECT_EQ(count_of(text, "antdef "), 2u) << text; // CHART and PEN, once each
    EXPECT_EQ(count_of(text, "antlist BEGIN"), 4u) << text;
    EXPECT_LT(text.find("antdef "), text.find("\nBEGIN\n"));
    EXPECT_NE(text.find("CHART; \"#3\","), std::string::npos) << text;
    EXPECT_NE(text.find("PEN; \"#16\","), std::string::npos) << text;
    EXPECT_EQ(text.find("tagdef"), std::string::npos) << text; // no animation names a tag
}

TEST_F(GxExport, TagsGetTheirRecordsStructureFirst) {
    ObjRecord* box = top(1);
    ObjRecord* paint = anim_fixture_make(drawing_, GT_PAINT, "#30");
    ASSERT_NE(paint, nullptr);
    anim_test_attach(box, paint);
    TableDesc* t = ct(1113);
    ASSERT_NE(t, nullptr);
    // The first tag-holding field of PAINT names the member tag.
    FieldDesc* tagfield = nullptr;
    for (FieldDesc* f = t->fields; f && !tagfield; f = f->next)
        if (anim_field_holds_tag(f, "TANK1.HI") && f->value)
            tagfield = f;
    ASSERT_NE(tagfield, nullptr);
    anim_load_field_defaults(t);
    std::snprintf(tagfield->value, size_t(tagfield->width) + 1, "TANK1.HI");
    ASSERT_EQ(anim_record_to_object(t, paint), 0);

    const std::string text = export_text(GX_ANIMATION);
    EXPECT_EQ(count_of(text, "tagdef "), 1u) << text;
    const size_t s = text.find("tagrec \"TANK1\"");
    const size_t m = text.find("tagrec \"TANK1.HI\"");
    ASSERT_NE(s, std::string::npos) << text;
    ASSERT_NE(m, std::string::npos) << text;
    EXPECT_LT(s, m);
    EXPECT_LT(m, text.find("\nBEGIN\n"));
    EXPECT_NE(text.find("PAINT; \"#30\","), std::string::npos) << text;
    EXPECT_EQ(export_text(GX_GRAPHICS).find("tagdef"), std::string::npos);
}

TEST_F(GxExport, QuotedIdentifiersAndNames) {
    std::snprintf(top(1)->name, sizeof top(1)->name, "a\"b\\c\rd");
    const std::string text = export_text(GX_GRAPHICS);
    EXPECT_NE(text.find("localname \"a\\\"b\\\\c\\015d\"\n"), std::string::npos) << text;
}

TEST_F(GxExport, PaletteOfTheRoot) {
    uint32_t colours[3] = {0xFF0000, 0x00FF00, 7};
    GobjQuery q{0, int16_t(sizeof colours), colours};
    ASSERT_EQ(gobj_send(drawing_, top(0), GOM_SET, &q), 1);
    const std::string text = export_text(GX_GRAPHICS);
    EXPECT_NE(text.find("\npalette (16711680,65280,7)\n"), std::string::npos) << text;
    EXPECT_LT(text.find("palette"), text.find("\nBEGIN\n"));
}

TEST_F(GxExport, RotationKeepsItsDigits) {
    top(1)->rotation = 1;
    EXPECT_NE(export_text(GX_GRAPHICS).find("rotate 1.52587890625e-05\n"), std::string::npos);
}

TEST_F(GxExport, SameBytesUnderADecimalCommaLocale) {
    top(1)->rotation = 0x18000; // 1.5
    const std::string plain = export_text(GX_ANIMATION);
    TestTempDir loc("gxloc");
    if (!use_comma_locale(loc))
        GTEST_SKIP() << "no decimal-comma locale";
    const std::string comma = export_text(GX_ANIMATION);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(comma, plain);
    EXPECT_NE(plain.find("rotate 1.5\n"), std::string::npos);
}

TEST_F(GxExport, ObjectWithoutTableIsReported) {
    ObjRecord* screen = anim_fixture_make(drawing_, GT_RTGSCREEN, "#40");
    ASSERT_NE(screen, nullptr);
    anim_test_attach(top(3), screen);
    testhost_reset();
    const std::string text = export_text(GX_ANIMATION, -1);
    auto boxes = testhost_calls_of("host_show_message");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].args.at(0).find("RTGSCREEN"), std::string::npos) << boxes[0].args.at(0);
    EXPECT_EQ(text.find("#40"), std::string::npos);
    EXPECT_NE(text.find("CHART; \"#13\","), std::string::npos); // the rest is written
}

TEST_F(GxExport, MissingTypeTableMakesNoFile) {
    std::filesystem::remove(root_.path() + "/drw/types.txt");
    gx_free_types();
    EXPECT_EQ(export_text(GX_ALL_CONFIG, -1), "<none>");
}

TEST_F(GxExport, OddBitmapIsEmbedded) {
    const uint8_t bytes[5] = {'B', 'M', 0x5C, 0x5C, 0x01};
    std::ofstream(out_.path() + "/charts.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    std::string groups;
    gx_bitmap_encode(bytes, sizeof bytes, &groups);
    const std::string text = export_text(GX_GRAPHICS);
    EXPECT_NE(text.find("END\nWP_BEGIN 5\n" + groups + "WP_END\n"), std::string::npos) << text;
}

TEST_F(GxExport, FailedWriteKeepsTheEarlierFile) {
    const std::string gx = out_.path() + "/charts.gx";
    long points = test_each_fault(
        OSL_FAULT_ALL, [&] { std::ofstream(gx, std::ios::binary) << "earlier"; },
        [&] { return gx_export(drawing_, path_.c_str(), GX_ANIMATION) == 0; },
        [&](long n, bool ok) {
            const std::string text = read_all(gx);
            // A failed export leaves the earlier file, unless only the
            // directory sync after the rename failed (the new file is whole).
            if (ok || text != "earlier") {
                EXPECT_EQ(text.rfind("attributes ", 0), 0u) << n;
            }
        });
    EXPECT_GE(points, 3);
}

// A file of several sink chunks (1 MiB each) holds every block whole: a
// drawing of n like boxes, each with a PAINT and a name to escape, gives
// the file of one box with its block n times.  The block's size is no
// divisor of the chunk's, so chunk ends fall inside names, numbers and
// quoted values.
TEST_F(GxExport, FileOfManyChunksKeepsEveryBlock) {
    auto exported = [&](int n) {
        DrawingRecord* d = drw_new(nullptr);
        EXPECT_NE(d, nullptr);
        ObjRecord* tail = anim_fixture_make(d, GT_ROOT, "#1");
        EXPECT_NE(tail, nullptr);
        d->objects = tail;
        d->object_count = 1;
        for (int i = 0; i < n && tail; ++i) {
            ObjRecord* o = anim_fixture_make(d, GT_BOX, "#2");
            EXPECT_NE(o, nullptr);
            if (!o)
                break;
            std::snprintf(o->name, sizeof o->name, "b\"x\\y");
            o->rect = {7, 11, 1013, 2029};
            tail->next = o;
            o->prev = tail;
            tail = o;
            d->object_count++;
            EXPECT_NE(gx_fixture_anim(d, o, GT_PAINT, "#3", {{"VALTAG", "LEVEL1"}, {"LIM0VAL", "50"}}),
                      nullptr);
        }
        const std::string path = out_.path() + "/many.g";
        EXPECT_EQ(gx_export(d, path.c_str(), GX_ANIMATION), 0);
        drw_free(d);
        return read_all(out_.path() + "/many.gx");
    };
    const std::string one = exported(1);
    const size_t start = one.find("    BOX BEGIN\n");
    ASSERT_NE(start, std::string::npos) << one;
    ASSERT_EQ(one.substr(one.size() - 4), "END\n");
    const std::string block = one.substr(start, one.size() - 4 - start);
    ASSERT_NE(block.find("PAINT; "), std::string::npos) << one;
    ASSERT_NE((size_t(1) << 20) % block.size(), 0u);
    const int n = int((size_t(3) << 20) / block.size()) + 1;
    std::string want = one.substr(0, start);
    for (int i = 0; i < n; ++i)
        want += block;
    want += "END\n";
    const std::string many = exported(n);
    ASSERT_EQ(many.size(), want.size());
    EXPECT_TRUE(many == want);
}

// The charts drawing with a PAINT on a member tag, a tag under two
// subscripts and a text with a carriage return and a quote, at each flag
// word, against the files in tests/fixtures/anim/gx (QV_UPDATE_GOLDEN=1
// rewrites them).
TEST_F(GxExport, GxGoldenFiles) {
    TableDesc* t = ct(1113);
    ASSERT_NE(t, nullptr);
    FieldDesc* tagfield = nullptr;
    for (FieldDesc* f = t->fields; f && !tagfield; f = f->next)
        if (anim_field_holds_tag(f, "TANK1.HI") && f->value)
            tagfield = f;
    ASSERT_NE(tagfield, nullptr);
    const char* refs[3] = {"TANK1.HI", "TANK[0]", "TANK[2]"};
    for (int i = 0; i < 3; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "#%d", 30 + i);
        ObjRecord* paint = anim_fixture_make(drawing_, GT_PAINT, id);
        ASSERT_NE(paint, nullptr);
        anim_test_attach(top(i == 0 ? 1 : 3), paint);
        anim_load_field_defaults(t);
        std::snprintf(tagfield->value, size_t(tagfield->width) + 1, "%s", refs[i]);
        ASSERT_EQ(anim_record_to_object(t, paint), 0);
    }
    std::snprintf(top(3)->name, sizeof top(3)->name, "cr\r\"q\"");
    top(1)->rotation = 1;
    for (int flags : {GX_GRAPHICS, GX_ANIMATION, GX_ALL_CONFIG}) {
        SCOPED_TRACE(flags);
        const std::string text = export_text(flags);
        char name[64];
        std::snprintf(name, sizeof name, "%s/anim/gx/charts_%02x.gx", QV_FIXTURE_DIR, flags);
        const char* update = std::getenv("QV_UPDATE_GOLDEN");
        if (update && *update == '1') {
            std::filesystem::create_directories(QV_FIXTURE_DIR "/anim/gx");
            std::ofstream(name, std::ios::binary) << text;
        }
        EXPECT_EQ(text, read_all(name)) << name;
    }
}

// A CTOBJ without a table name, or naming a table no loaded task has, is
// reported and not written; the export gives -1.
TEST_F(GxExport, CtobjWithoutItsTableIsReported) {
    struct Case {
        const char* table; // the object's table name
        const char* text;  // what the one box names
    } cases[] = {{"", "no table name"}, {"NOSUCHCT", "NOSUCHCT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        ObjRecord* obj = anim_fixture_make(drawing_, GT_CTOBJ, "#50");
        ASSERT_NE(obj, nullptr);
        anim_test_set(obj, 2200, std::to_string(std::strlen(c.table)).c_str());
        anim_test_set(obj, 2201, c.table);
        anim_test_attach(top(3), obj);
        testhost_reset();
        const std::string text = export_text(GX_ANIMATION, -1);
        auto boxes = testhost_calls_of("host_show_message");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].args.at(0).find(c.text), std::string::npos) << boxes[0].args.at(0);
        EXPECT_EQ(text.find("CTOBJ"), std::string::npos);
        EXPECT_NE(text.find("PEN; \"#16\","), std::string::npos);
        top(3)->first_attached = nullptr;
        top(3)->attached_count = 0;
        gobj_destroy(nullptr, obj);
    }
}

namespace {

// A scripted object that answers the blank test from its name ("blank")
// and names the tags of tso_tags by message 97.
std::vector<std::string> tso_tags;
int tso_scripts_calls = 0;

int stub_tso(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg == GOM_QUERY && arg && static_cast<GobjQuery*>(arg)->code == 0x1901) {
        static_cast<GobjQuery*>(arg)->aux = int16_t(std::strcmp(o->name, "blank") == 0);
        return 1;
    }
    if (msg == GOM_TEXT && arg) {
        auto* cur = static_cast<GobjTagCursor*>(arg);
        if (size_t(cur->row) >= tso_tags.size()) {
            cur->text = nullptr;
            return 0;
        }
        cur->text = tso_tags[size_t(cur->row++)].c_str();
        return 1;
    }
    return o->cls->proc(d, o, msg, arg);
}

// The script export: 7, or -1 when not given the interchange file's name.
// The script export: writes one line into the scratch file it is given
// (beside the .gx, empty) and answers script_answer.
int script_answer = 0;
int record_scripts(DrawingRecord*, const char* path) {
    ++tso_scripts_calls;
    const std::string p = path;
    if (p.find(".gx") == std::string::npos || std::filesystem::file_size(p) != 0)
        return -2;
    std::ofstream(p, std::ios::app) << "SCRIVANE-SECTION\n";
    return script_answer;
}

} // namespace

// Scripted objects: a blank one writes nothing (not its antlist either) and
// appends no script sections; two others write one antdef line, their
// lines, the tags their scripts name, and the script export's result is
// the export's.
TEST_F(GxExport, ScriptedObjects) {
    struct Case {
        std::vector<const char*> names; // the scripted objects' names
        int want;                       // gx_export's result
        int calls;                      // script exports
    } cases[] = {{{"blank"}, 0, 0}, {{"one", "two"}, 0, 1}};
    GupScriptCalls script = gup_script();
    script.export_drawing_scripts = record_scripts;
    ASSERT_EQ(gup_install_script(&script, nullptr), GUP_OK);
    script_answer = 0;
    tso_tags = {"LEVEL1", "PUMP1"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        tso_scripts_calls = 0;
        int id = 70;
        for (const char* name : c.names) {
            ObjRecord* tso = anim_fixture_make(drawing_, GT_TSO, ("#" + std::to_string(id++)).c_str());
            ASSERT_NE(tso, nullptr);
            tso->proc = stub_tso;
            std::snprintf(tso->name, sizeof tso->name, "%s", name);
            anim_test_attach(top(3), tso);
            anim_test_attach(tso, anim_fixture_make(drawing_, GT_PEN, ("#" + std::to_string(id++)).c_str()));
        }
        const std::string text = export_text(GX_ANIMATION, c.want);
        EXPECT_EQ(tso_scripts_calls, c.calls);
        EXPECT_EQ(count_of(text, "antdef ID_TSO; \n"), size_t(c.calls)) << text;
        EXPECT_EQ(count_of(text, "TSO; \"#"), c.names.size() == 1 ? 0u : 2u) << text;
        EXPECT_EQ(count_of(text, "PEN; \"#7"), c.names.size() == 1 ? 0u : 2u) << text;
        EXPECT_EQ(text.find("tagrec \"LEVEL1\"") != std::string::npos, c.calls == 1) << text;
        // The script sections close the file.
        EXPECT_EQ(text.size() >= 17 && text.compare(text.size() - 17, 17, "SCRIVANE-SECTION\n") == 0,
                  c.calls == 1)
            << text;
        EXPECT_EQ(export_text(GX_GRAPHICS).find("TSO"), std::string::npos);
        EXPECT_EQ(tso_scripts_calls, c.calls);
    }
    // A script export that fails leaves the file as it was, and no scratch
    // file beside it.
    const std::string before = export_text(GX_GRAPHICS);
    script_answer = -1;
    EXPECT_EQ(export_text(GX_ANIMATION, -1), before);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(out_.path()))
        files += e.path().extension() == ".gx" || e.path().string().find(".scr") != std::string::npos;
    EXPECT_EQ(files, 1u);
    script_answer = 0;
    gup_reset();
}
