// Tests of the interchange writer's configuration rows (flag 0x40) and the
// golden files of the every-class drawing.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "anim/gx.h"
#include "tests/anim/comma_locale.h"
#include "tests/anim/gx_fixture.h"
#include "tests/anim/sp_fixture.h"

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

// The tag block that follows the tagrec line of tag ("" when none).
std::string block_of(const std::string& text, const std::string& tag) {
    const size_t rec = text.find("tagrec \"" + tag + "\"");
    if (rec == std::string::npos)
        return "<no tagrec>";
    const size_t eol = text.find('\n', rec);
    if (text.compare(eol + 1, 9, "TAGBEGIN\n") != 0)
        return "";
    const size_t end = text.find("TAGEND\n", eol);
    return text.substr(eol + 1, end + 7 - eol - 1);
}

class GxRows : public SpTest {
protected:
    void SetUp() override {
        SpTest::SetUp();
        if (HasFatalFailure())
            return;
        gx_free_types();
        std::filesystem::create_directories(root_.path() + "/drw");
        std::filesystem::copy_file(ANIM_DATA "/drw/types.txt", root_.path() + "/drw/types.txt",
                                   std::filesystem::copy_options::overwrite_existing);
        msg_load_catalog("anim");
        ASSERT_EQ(gx_fixture_seed_rows(), "");
        testhost_reset();
        path_ = out_.path() + "/every.g";
    }
    void TearDown() override {
        if (drawing_)
            drw_free(drawing_);
        gx_free_types();
        SpTest::TearDown();
    }

    // The charts drawing with a PAINT on each reference, on BOX #2.
    void paints(std::vector<const char*> refs) {
        drawing_ = anim_fixture_charts_drawing();
        ASSERT_NE(drawing_, nullptr);
        int id = 30;
        for (const char* ref : refs) {
            char name[16];
            std::snprintf(name, sizeof name, "#%d", id++);
            ASSERT_NE(gx_fixture_anim(drawing_, drawing_->objects->next, GT_PAINT, name,
                                      {{"VALTAG", ref}}),
                      nullptr);
        }
    }

    std::string export_text(int flags, int want = 0) {
        EXPECT_EQ(gx_export(drawing_, path_.c_str(), flags), want);
        const std::string gx = out_.path() + "/every.gx";
        return std::filesystem::exists(gx) ? read_all(gx) : "<none>";
    }

    DrawingRecord* drawing_ = nullptr;
    TestTempDir out_{"gxrows"};
    std::string path_;
};

} // namespace

// A tag met under two subscripts: its block holds the rows of both, and
// the rows reached only through the second subscript (AL_INFO, whose id
// has no #define name) have their ctdef line, written with the decimal id.
TEST_F(GxRows, GxExportTagUnderTwoSubscriptsHasEveryRowAndDefinition) {
    paints({"TANK[0]", "TANK[2]"});
    const std::string text = export_text(GX_ALL_CONFIG);
    const size_t begin = text.find("\nBEGIN\n");
    for (const char* def : {"ctdef  CT_ALDEF; TAGNAME,PRIO,LIMIT,HIVAL,HIHIVAL,SEVERITY;UNIT;DOMAIN\n",
                            "ctdef  CT_ALUNIT; UNITNAME,UNITTEXT;UNITKEY;DOMAIN\n",
                            "ctdef  7090; TAGNAME,MSG,VAR1;INFOGRP;DOMAIN\n"}) {
        EXPECT_EQ(count_of(text, def), 1u) << def << text;
        EXPECT_LT(text.find(def), begin) << def;
    }
    const std::string block = block_of(text, "TANK");
    EXPECT_EQ(block, "TAGBEGIN\n"
                     "    ctrec  CT_ALDEF; \"TANK[0]\",\"LOW\",\"50\",\"\",\"\",\"\";\"M\";\"SHARED\"\n"
                     "    ctrec  CT_ALUNIT; \"M\",\"metres\";\"M\";\"SHARED\"\n"
                     "    ctrec  CT_ALDEF; \"TANK[2]\",\"LOW\",\"70\",\"\",\"\",\"\";\"KG\";\"SHARED\"\n"
                     "    ctrec  CT_ALUNIT; \"KG\",\"kilograms\";\"KG\";\"SHARED\"\n"
                     "    ctrec  7090; \"TANK[2]\",\"TANK[2] = %d\",\"LEVEL1\";\"I1\";\"SHARED\"\n"
                     "TAGEND\n")
        << text;
    // The row's tag field brings its tag in; LEVEL1 has no rows of its own.
    EXPECT_EQ(block_of(text, "LEVEL1"), "") << text;
    EXPECT_EQ(count_of(text, "TAGBEGIN"), 1u);
    EXPECT_EQ(testhost_count("host_show_message"), 0);

    // 0x20 writes no rows and no ctdef lines.
    const std::string anim_only = export_text(GX_ANIMATION);
    EXPECT_EQ(anim_only.find("ctdef"), std::string::npos);
    EXPECT_EQ(anim_only.find("ctrec"), std::string::npos);
    EXPECT_EQ(anim_only.find("TAGBEGIN"), std::string::npos);
    EXPECT_NE(anim_only.find("tagrec \"TANK\""), std::string::npos);
    EXPECT_EQ(anim_only.find("tagrec \"LEVEL1\""), std::string::npos);
}

// A member tag brings its structure tag ahead of it and only the
// structure's rows; a related row two tags share is written once.
TEST_F(GxRows, GxExportMemberTagWritesTheStructuresRowsAndSharedRowsOnce) {
    paints({"TANK1.HI", "TANK[0]"});
    const std::string text = export_text(GX_ALL_CONFIG);
    const size_t s = text.find("tagrec \"TANK1\"");
    const size_t m = text.find("tagrec \"TANK1.HI\"");
    ASSERT_NE(s, std::string::npos) << text;
    ASSERT_NE(m, std::string::npos) << text;
    EXPECT_LT(s, m);
    // TANK came last, so it stands first in the list: its block carries
    // the unit M, and TANK1's block does not repeat it.
    EXPECT_EQ(block_of(text, "TANK"),
              "TAGBEGIN\n"
              "    ctrec  CT_ALDEF; \"TANK[0]\",\"LOW\",\"50\",\"\",\"\",\"\";\"M\";\"SHARED\"\n"
              "    ctrec  CT_ALUNIT; \"M\",\"metres\";\"M\";\"SHARED\"\n"
              "TAGEND\n")
        << text;
    EXPECT_EQ(block_of(text, "TANK1"),
              "TAGBEGIN\n"
              "    ctrec  CT_ALDEF; \"TANK1\",\"LOW\",\"5\",\"\",\"\",\"\";\"M\";\"SHARED\"\n"
              "TAGEND\n")
        << text;
    EXPECT_EQ(block_of(text, "TANK1.HI"), "");
    EXPECT_EQ(count_of(text, "ctrec  CT_ALUNIT; \"M\""), 1u) << text;
}

// A multi-record CT: every row of the element in the block.
TEST_F(GxRows, GxExportMultiRecordRowsAllWritten) {
    paints({"PUMP1"});
    const std::string text = export_text(GX_ALL_CONFIG);
    EXPECT_EQ(count_of(text, "ctdef  CT_ALCOND; "), 1u) << text;
    const std::string block = block_of(text, "PUMP1");
    EXPECT_EQ(count_of(block, "    ctrec  CT_ALCOND; \"PUMP1\","), 3u) << text;
    for (const char* cond : {"\"HI\"", "\"LO\"", "\"HIHI\""})
        EXPECT_NE(block.find(cond), std::string::npos) << cond;
}

// A cross-reference that leads nowhere readable is reported (captioned
// "SPEXPERR"), ends that tag's rows, and the export gives -1 with the rest
// of the file written.
TEST_F(GxRows, GxExportBrokenCrossReferencesAreReported) {
    struct Case {
        const char* column; // the reference's column
        const char* recid;  // its record number
        const char* text;   // what the box names
    } cases[] = {{"NOCOL", "0000000001", "NOCOL"}, {"TAGNAME", "0000000099", "AL_DEF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_EQ(tagdb_add_xref(nullptr, "TANK[1]", c.column, "AL_DEF", "", c.recid, "",
                                 "ALMTEST", "SHARED"),
                  0);
        paints({"TANK[1]", "LEVEL1"});
        testhost_reset();
        const std::string text = export_text(GX_ALL_CONFIG, -1);
        auto boxes = testhost_calls_of("host_show_message"); // once, not again for the block
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].args.at(0).find(c.text), std::string::npos) << boxes[0].args.at(0);
        EXPECT_NE(text.find("tagrec \"LEVEL1\""), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 4), "END\n");
        ASSERT_EQ(tagdb_delete_xref(nullptr, "TANK[1]", c.column, "AL_DEF", "", c.recid, "",
                                    "SHARED"),
                  0);
        drw_free(drawing_);
        drawing_ = nullptr;
    }
}

// The every-class drawing, stored, at each flag word against the files in
// tests/fixtures/anim/gx (QV_UPDATE_GOLDEN=1 rewrites them), and the same
// bytes under a decimal-comma locale.
TEST_F(GxRows, GxGoldenEveryClass) {
    // The drawing as stored: saved and loaded again (a stored animation
    // keeps only the rows its limits use).
    DrawingRecord* made = gx_fixture_every_drawing();
    ASSERT_NE(made, nullptr);
    const std::string cause = anim_fixture_save(made, app_.path(), "shared", "every.g");
    drw_free(made);
    ASSERT_EQ(cause, "");
    drawing_ = drw_new(nullptr);
    ASSERT_NE(drawing_, nullptr);
    ASSERT_EQ(drw_load(drawing_, "SHARED", (app_.path() + "/shared/drw/every.g").c_str(), -1), 0);
    anim_fixture_answer_attrs(drawing_->objects);
    const std::vector<uint8_t> bmp = gx_fixture_bitmap();
    std::ofstream(out_.path() + "/every.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    for (int flags : {GX_GRAPHICS, GX_ANIMATION, GX_ALL_CONFIG}) {
        SCOPED_TRACE(flags);
        const std::string text = export_text(flags);
        char name[64];
        std::snprintf(name, sizeof name, "%s/anim/gx/every_%02x.gx", QV_FIXTURE_DIR, flags);
        const char* update = std::getenv("QV_UPDATE_GOLDEN");
        if (update && *update == '1')
            std::ofstream(name, std::ios::binary) << text;
        EXPECT_EQ(text, read_all(name)) << name;
        EXPECT_EQ(testhost_count("host_show_message"), 0);
    }
    TestTempDir loc("gxloc");
    if (!use_comma_locale(loc))
        GTEST_SKIP() << "no decimal-comma locale";
    const std::string comma = export_text(GX_ALL_CONFIG);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(comma, read_all(QV_FIXTURE_DIR "/anim/gx/every_40.gx"));
}

namespace {

// Every object of a list and, depth first, the members of its composites.
void each_object(DrawingRecord* d, ObjRecord* first, std::vector<ObjRecord*>* out) {
    for (ObjRecord* o = first; o; o = o->next) {
        out->push_back(o);
        if (gobj_type(o) == GT_COMPOSITE)
            each_object(d, gobj_group_first(o, nullptr), out);
    }
}

} // namespace

// Every member types.txt lists for a class is answered by message 7 on the
// objects of the every-class drawing (every class that stands in object
// trees occurs there).
TEST_F(GxRows, GxTypesEveryMemberAnswersOnTheEveryClassDrawing) {
    drawing_ = gx_fixture_every_drawing();
    ASSERT_NE(drawing_, nullptr);
    ASSERT_EQ(gx_load_types(), 0);
    std::vector<ObjRecord*> objects;
    each_object(drawing_, drawing_->objects, &objects);
    std::set<std::string> classes;
    for (ObjRecord* o : objects) {
        const GxType* type = gx_find_type(o->cls->name);
        ASSERT_NE(type, nullptr) << o->cls->name;
        classes.insert(type->name);
        for (const GxMember* m = type->members; m; m = m->next) {
            GxValue v;
            ASSERT_EQ(gx_query_member(drawing_, o, m, &v), 0) << type->name << " " << m->name;
            gx_value_free(&v);
            if (v.result == 0 && (m->type == GX_KW_SHORT || m->type == GX_KW_LONG)) {
                // A number answers with its value: 0 until one is set.
                int32_t one = 1;
                int16_t one16 = 1;
                if (m->type == GX_KW_SHORT)
                    gx_set_member(drawing_, o, m, &one16, 2);
                else
                    gx_set_member(drawing_, o, m, &one, 4);
                ASSERT_EQ(gx_query_member(drawing_, o, m, &v), 0);
                gx_value_free(&v);
                one = 0;
                one16 = 0;
                gx_set_member(drawing_, o, m, m->type == GX_KW_SHORT ? (void*)&one16 : (void*)&one,
                              m->type == GX_KW_SHORT ? 2 : 4);
            }
            EXPECT_NE(v.result, 0) << type->name << " " << m->name;
        }
    }
    for (const GxType* t = gx_types(); t; t = t->next)
        EXPECT_EQ(classes.count(t->name), 1u) << t->name << " is not in the drawing";
}

// CTOBJ lines: data values, a semicolon, the key values separated by a
// comma, a semicolon, the domain value; an item whose column the table
// lacks is reported before the line starts and the object is not written;
// an item of the row GUID column is not written.
TEST_F(GxRows, GxExportCtobjGroupsAndAMissingColumn) {
    struct Case {
        const char* column; // the second data item's column
        int want;           // gx_export's result
        const char* line;   // the line written, or null
    } cases[] = {
        {"GRPTEXT", 0, "CTOBJ; \"AL_GROUP\",\"#70\",\"G1\",\"two\";\"K1\",\"K2\";\"SHARED\"\n"},
        {"NOCOL", -1, nullptr},
        // The row GUID column is no column of the ctdef line: its item
        // (a CTOBJ made from a loaded record has one) is left out.
        {"ROWID", 0, "CTOBJ; \"AL_GROUP\",\"#70\",\"G1\";\"K1\",\"K2\";\"SHARED\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        paints({});
        ObjRecord* obj = anim_fixture_make(drawing_, GT_CTOBJ, "#70");
        ASSERT_NE(obj, nullptr);
        anim_test_set(obj, 2200, "8");
        anim_test_set(obj, 2201, "AL_GROUP");
        gx_fixture_item(obj, 'F', "GRPNAME", 8, "G1");
        gx_fixture_item(obj, 'F', c.column, 30, "two");
        gx_fixture_item(obj, 'S', "GRPKEY", 8, "K1");
        gx_fixture_item(obj, 'S', "GRPKEY2", 8, "K2");
        gx_fixture_item(obj, 'D', "DOMAIN", 8, "SHARED");
        anim_test_attach(drawing_->objects->next, obj);
        testhost_reset();
        const std::string text = export_text(GX_ANIMATION, c.want);
        if (c.line) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
            EXPECT_EQ(testhost_count("host_show_message"), 0);
        } else {
            EXPECT_EQ(text.find("CTOBJ"), std::string::npos) << text;
            auto boxes = testhost_calls_of("host_show_message");
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].args.at(0).find("NOCOL"), std::string::npos);
            EXPECT_NE(text.find("PEN; \"#16\","), std::string::npos); // the rest is written
        }
        drw_free(drawing_);
        drawing_ = nullptr;
    }
}
