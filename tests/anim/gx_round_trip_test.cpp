// The interchange round trip: a drawing of the fixture application A is
// written by the writer, read into a new drawing of an application B whose
// tag tables are empty, and written again: both texts must be equal, and
// B's tag rows must equal A's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "anim/gx.h"
#include "anim/sp.h"
#include "tests/anim/anim_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes an application in app whose tag tables are empty: the domains of
// the seed and new object, type and cross-reference tables.  "" or the
// cause.
std::string make_empty_app(const std::string& app) {
    std::error_code ec;
    for (const char* base : {"qvdomain", "sys_file"})
        for (const char* ext : {".cdb", ".mdx"})
            if (!ec)
                fs::copy_file(std::string(QV_SOURCE_DIR "/samples/") + base + ext,
                              app + "/" + base + ext, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return "cannot copy the domain table: " + ec.message();
    for (int which : {TAGDB_OBJECT, TAGDB_TYPE, TAGDB_XREF})
        if (cdb_create(tagdb_table(which), app.c_str()) != 0)
            return "cannot create the tag tables in " + app;
    return "";
}

// Every stored column of every row of the open object table, by tag name.
std::map<std::string, std::string> tag_rows() {
    std::map<std::string, std::string> rows;
    TableDesc* t = tagdb_table(TAGDB_OBJECT);
    for (const char* name : {"TANK", "TANK1", "TANK1.HI", "PUMP1", "LEVEL1"}) {
        if (tagdb_find_tag(t, name) != 1 || cdb_read_record(t) != 0)
            continue;
        std::string row;
        for (FieldDesc* f = t->fields; f; f = f->next)
            if (f->value && f != t->rowguid && std::strcmp(f->name, "TAGSEGMENT") != 0 &&
                std::strcmp(f->name, "TAGOFFSET") != 0)
                row += std::string(f->name) + "=" + f->value + ";";
        rows[name] = row;
    }
    return rows;
}

class GxRoundTrip : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        if (HasFatalFailure())
            return;
        gx_free_types();
        fs::copy(ANIM_DATA "/drw", root_.path() + "/drw", fs::copy_options::recursive);
        msg_load_catalog("parsers");
        msg_load_catalog("anim");
        ASSERT_EQ(tagdb_open(app_.path().c_str()), 0);
    }
    void TearDown() override {
        gx_free_types();
        AnimTest::TearDown();
    }

    // The drawing of the writer's golden files: the charts drawing with
    // PAINTs on a member tag and on two elements of an array tag, a name
    // with a carriage return and quotes, a rotation of 1.
    DrawingRecord* drawing_a() {
        DrawingRecord* d = anim_fixture_charts_drawing();
        if (!d)
            return nullptr;
        TableDesc* t = ct(1113);
        FieldDesc* tagfield = nullptr;
        for (FieldDesc* f = t ? t->fields : nullptr; f && !tagfield; f = f->next)
            if (anim_field_holds_tag(f, "TANK1.HI") && f->value)
                tagfield = f;
        ObjRecord* tops[4] = {};
        int n = 0;
        for (ObjRecord* o = d->objects; o && n < 4; o = o->next)
            tops[n++] = o;
        if (!tagfield || n < 4) {
            drw_free(d);
            return nullptr;
        }
        const char* refs[3] = {"TANK1.HI", "TANK[0]", "TANK[2]"};
        for (int i = 0; i < 3; ++i) {
            char id[8];
            std::snprintf(id, sizeof id, "#%d", 30 + i);
            ObjRecord* paint = anim_fixture_make(d, GT_PAINT, id);
            anim_test_attach(tops[i == 0 ? 1 : 3], paint);
            anim_load_field_defaults(t);
            std::snprintf(tagfield->value, size_t(tagfield->width) + 1, "%s", refs[i]);
            anim_record_to_object(t, paint);
        }
        std::snprintf(tops[3]->name, sizeof tops[3]->name, "cr\r\"q\"");
        tops[1]->rotation = 1;
        std::snprintf(tops[0]->id, sizeof tops[0]->id, "ROOT"); // as a ROOT always is
        normalise(tops[0]);
        return d;
    }

    // Every animation's record goes through its object once, as the
    // editor's dialogs leave it (CHART keeps an empty scroll tag as "0").
    void normalise(ObjRecord* first) {
        for (ObjRecord* o = first; o; o = o->next) {
            for (ObjRecord* a = o->first_attached; a; a = a->next) {
                TableDesc* t = ct(anim_kind_to_ct_id(gobj_type(a)));
                if (t && anim_record_from_object(t, a) == 0)
                    anim_record_to_object(t, a);
            }
            normalise(o->first_attached);
            if (gobj_type(o) == GT_COMPOSITE)
                normalise(gobj_group_first(o, nullptr));
        }
    }

    TestTempDir out_{"gxtrip"};
    TestTempDir app_b_{"gxtripb"};
};

} // namespace

TEST_F(GxRoundTrip, WrittenReadAndWrittenAgainIsTheSameText) {
    for (int flags : {GX_GRAPHICS, GX_ANIMATION, GX_ALL_CONFIG}) {
        SCOPED_TRACE(flags);
        // A: the writer's text.
        ASSERT_EQ(tagdb_close(), 0);
        ASSERT_EQ(tagdb_open(app_.path().c_str()), 0);
        const auto rows_a = tag_rows();
        DrawingRecord* a = drawing_a();
        ASSERT_NE(a, nullptr);
        fs::create_directories(out_.path() + "/a");
        const std::string path_a = out_.path() + "/a/charts.g";
        ASSERT_EQ(gx_export(a, path_a.c_str(), flags), 0);
        drw_free(a);
        const std::string text_a = read_all(gx_output_name(path_a.c_str()));

        // B: a fresh application.
        ASSERT_EQ(tagdb_close(), 0);
        fs::remove_all(app_b_.path());
        fs::create_directories(app_b_.path());
        ASSERT_EQ(make_empty_app(app_b_.path()), "");
        setenv("QVAPP", app_b_.path().c_str(), 1);
        ASSERT_EQ(tagdb_open(app_b_.path().c_str()), 0);
        DrawingRecord* b = drw_new(nullptr);
        ASSERT_NE(b, nullptr);
        testhost_reset();
        ASSERT_EQ(gx_import(b, gx_output_name(path_a.c_str()).c_str(), flags), 0);
        EXPECT_EQ(testhost_count("host_show_message"), 0);
        EXPECT_EQ(testhost_count("host_error_box"), 0);
        anim_fixture_answer_attrs(b->objects);
        fs::create_directories(out_.path() + "/b");
        const std::string path_b = out_.path() + "/b/charts.g";
        ASSERT_EQ(gx_export(b, path_b.c_str(), flags), 0);
        drw_free(b);
        EXPECT_EQ(read_all(gx_output_name(path_b.c_str())), text_a);
        if (flags != GX_GRAPHICS) {
            auto rows_b = tag_rows();
            auto rows_a2 = rows_a;
            for (const char* name : {"TANK", "TANK1", "TANK1.HI"})
                EXPECT_EQ(rows_b[name], rows_a2[name]) << name;
            EXPECT_EQ(rows_b.count("PUMP1"), 0u); // only the tags the drawing uses
        }
        ASSERT_EQ(tagdb_close(), 0);
        setenv("QVAPP", app_.path().c_str(), 1);
    }
}
