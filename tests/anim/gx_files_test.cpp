// The handwritten interchange files of tests/fixtures/gx read into the SP
// fixture application.  A legal file comes back from the writer byte for
// byte: read and written, read and written again, and through the binary
// drawing.  A malformed one is refused with one error that names the file,
// the line (as an editor counts it) and the cause, and leaves the
// application as it was: its table and index files, the rows as Perl's
// XBase reads them, its drawings and its bitmap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "anim/gx.h"
#include "anim/sp.h"
#include "graphics/drwfile.h"
#include "tests/anim/sp_fixture.h"
#include "tests/support/xbase_read.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string fixture(const char* name) {
    return std::string(QV_FIXTURE_DIR) + "/gx/" + name;
}

class GxFiles : public SpTest {
protected:
    void SetUp() override {
        SpTest::SetUp();
        if (HasFatalFailure())
            return;
        msg_load_catalog("parsers");
        msg_load_catalog("anim");
        fs::copy(ANIM_DATA "/drw", root_.path() + "/drw", fs::copy_options::recursive);
        gx_free_types();
        // The tables an import may write exist before the first snapshot.
        for (const char* name : {"AL_DEF", "AL_COND", "AL_UNIT", "AL_GROUP", "AL_INFO"})
            ASSERT_EQ(sp_open_ct(ct(name)), 0) << name;
        fs::create_directories(app_.path() + "/shared/drw");
    }
    void TearDown() override {
        gx_free_types();
        SpTest::TearDown();
    }

    // Imports a copy of the fixture file named name (kept under that name:
    // it names the bitmap); the drawing in *out (freed by the caller).
    int import(const char* name, DrawingRecord** out, const std::string& from = "") {
        path_ = in_.path() + "/" + name;
        fs::copy_file(from.empty() ? fixture(name) : from, path_,
                      fs::copy_options::overwrite_existing);
        *out = drw_new(nullptr);
        testhost_reset();
        return gx_import(*out, path_.c_str(), GX_ALL_CONFIG);
    }

    // The text the writer makes of a drawing.
    std::string export_text(DrawingRecord* d) {
        anim_fixture_answer_attrs(d->objects);
        const std::string g = out_.path() + "/x.g";
        fs::remove(gx_output_name(g.c_str()));
        EXPECT_EQ(gx_export(d, g.c_str(), GX_ALL_CONFIG), 0) << boxes();
        return read_all(gx_output_name(g.c_str()));
    }

    // Every error and message box of the last import.
    static std::vector<std::string> boxes_of() {
        std::vector<std::string> all;
        for (const char* hook : {"host_error_box", "host_show_message"})
            for (const auto& c : testhost_calls_of(hook))
                all.push_back(c.args[0]);
        return all;
    }
    static std::string boxes() {
        std::string s;
        for (const std::string& b : boxes_of())
            s += b + "\n";
        return s;
    }

    // The application: the bytes of every file under it, and the rows of
    // each table as Perl's XBase reads them.
    std::map<std::string, std::string> application() {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(app_.path())) {
            if (!e.is_regular_file())
                continue;
            const std::string rel = fs::relative(e.path(), app_.path()).string();
            out[rel] = read_all(e.path().string());
            if (e.path().extension() == ".cdb" && test_have_xbase()) {
                std::string rows;
                for (const std::string& r : test_xbase_rows(e.path().string()))
                    rows += r + "\n";
                out[rel + " (XBase)"] = rows;
            }
        }
        return out;
    }

    TestTempDir in_{"gxfin"};
    TestTempDir out_{"gxfout"};
    std::string path_;
};

} // namespace

// "" when a equals b, else the first line where they differ.
std::string first_difference(const std::string& a, const std::string& b) {
    if (a == b)
        return "";
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ga = bool(std::getline(sa, la)), gb = bool(std::getline(sb, lb));
        if (!ga && !gb)
            return "the same lines, other line ends";
        if (la != lb || ga != gb)
            return "line " + std::to_string(n) + ":\n  " + la.substr(0, 200) + "\n  " +
                   lb.substr(0, 200);
    }
}

// Each legal file: what the writer makes of it is the file, after one
// read, after a second read of the writer's text, and after the drawing
// went through its binary file.
TEST_F(GxFiles, LegalFilesComeBackByteForByte) {
    const char* files[] = {"poly_4095.gx", "poly_4096.gx", "poly_8191.gx", "ctobj_ptag.gx"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::string text = read_all(fixture(name));
        DrawingRecord* d = nullptr;
        if (import(name, &d) != 0) {
            ADD_FAILURE() << "refused: " << boxes();
            drw_free(d);
            continue;
        }
        EXPECT_EQ(boxes(), "");
        const std::string first = export_text(d);
        EXPECT_EQ(first_difference(first, text), "");

        DrawingRecord* again = nullptr;
        ASSERT_EQ(import("again.gx", &again, gx_output_name((out_.path() + "/x.g").c_str())), 0)
            << boxes();
        EXPECT_EQ(first_difference(export_text(again), text), "");
        drw_free(again);

        ASSERT_EQ(anim_fixture_save(d, app_.path(), "shared", "trip.g"), "");
        drw_free(d);
        DrawingRecord* loaded = drw_new(nullptr);
        ASSERT_EQ(drw_load(loaded, "SHARED", (app_.path() + "/shared/drw/trip.g").c_str(), -1), 0);
        EXPECT_EQ(first_difference(export_text(loaded), text), "");
        drw_free(loaded);
    }
}

// Each malformed file: one error, "FILE(LINE) CAUSE", and the application
// unchanged (an earlier bitmap of the drawing included).
TEST_F(GxFiles, MalformedFilesAreRefusedWithOneErrorAndChangeNothing) {
    struct Case {
        const char* file;
        int line;          // as an editor counts it
        const char* cause; // part of the text after "FILE(LINE) "
    } cases[] = {
        {"bad_poly_8192.gx", 24, "The point list holds more than 8191 points"},
        {"bad_points_word.gx", 10, "The point list is not numbers in pairs.: ERROR"},
        {"bad_number.gx", 10, "A number is needed here: 12abc"},
        {"bad_font.gx", 10, "The font needs a quoted face name.: System"},
        {"bad_bounds.gx", 10, "A number is needed here: x"},
        {"bad_open_string.gx", 9, "not closed on its line"},
        {"bad_no_antdef.gx", 11, "no antdef line for the table of this animation class: PAINT"},
        {"bad_single_quote.gx", 12, "must be texts in double quotes"},
        {"bad_block_table.gx", 9, "The configuration table 7002 has no ctdef line."},
        {"bad_ctrec_few.gx", 9, "The ctrec line of table AL_DEF holds fewer values"},
        {"bad_ctdef_column.gx", 9, "names a column NOSUCH that the table does not have"},
        {"bad_relation.gx", 9, "names the tag LEVEL1, which the file does not bring"},
        {"bad_ctrec_id.gx", 9, "The ctrec line needs a table id and a semicolon."},
        {"bad_bitmap_char.gx", 19, "holds a character outside its encoding"},
        {"bad_bitmap_short.gx", 20, "ends after 2 of its 10 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The drawing's earlier bitmap, which a refused file keeps.
        const std::string base = fs::path(c.file).stem().string();
        std::ofstream(app_.path() + "/shared/drw/" + base + ".bmp", std::ios::binary) << "BMold";
        const auto before = application();
        DrawingRecord* d = nullptr;
        EXPECT_EQ(import(c.file, &d), -1);
        drw_free(d);
        const std::vector<std::string> shown = boxes_of();
        EXPECT_EQ(shown.size(), 1u) << boxes();
        const std::string where = path_ + "(" + std::to_string(c.line) + ") ";
        const std::string first = shown.empty() ? "" : shown[0];
        EXPECT_EQ(first.rfind(where, 0), 0u) << first;
        EXPECT_NE(first.find(c.cause), std::string::npos) << first;
        EXPECT_EQ(application(), before);
        EXPECT_EQ(tagdb_find_tag(nullptr, "NEWTAG"), 0);
        EXPECT_EQ(gobj_import_running, 0);
        EXPECT_EQ(gx_commit_active(), 0);
    }
}

// A polygon of more points than a file holds cannot be written: the export
// fails naming the member and the object, and the file written before stays.
TEST_F(GxFiles, APolygonTooLongForTheFileFailsTheExportAndKeepsTheFileBefore) {
    DrawingRecord* d = nullptr;
    ASSERT_EQ(import("poly_8191.gx", &d), 0) << boxes();
    const std::string g = out_.path() + "/long.g";
    ASSERT_EQ(gx_export(d, g.c_str(), GX_ALL_CONFIG), 0);
    const std::string written = read_all(gx_output_name(g.c_str()));
    ObjRecord* poly = d->objects->next;
    ASSERT_EQ(gobj_type(poly), GT_POLYGON);
    PointBuf pb{};
    ASSERT_EQ(gobj_points_reserve(&pb, 8192), 0);
    for (int i = 0; i < 8192; ++i)
        pb.points[i] = {i, i};
    pb.count = 8192;
    gobj_send(d, poly, GOM_SET_POINTS, &pb);
    gobj_mem_free(pb.points);
    testhost_reset();
    EXPECT_EQ(gx_export(d, g.c_str(), GX_ALL_CONFIG), -1);
    const std::vector<std::string> shown = boxes_of();
    ASSERT_EQ(shown.size(), 1u) << boxes();
    EXPECT_EQ(shown[0], "The member points of object #2 cannot be written: the export is not made.");
    EXPECT_EQ(read_all(gx_output_name(g.c_str())), written);
    drw_free(d);
}
