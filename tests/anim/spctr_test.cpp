// The chart and pen rows of a drawing: rewrite, removal, names, refusals.
#include <algorithm>
#include <string>
#include <vector>

#include "anim/spctr.h"
#include "base/host.h"
#include "cfgdb/cdb_key.h"
#include "platform/dbf/dbf.h"
#include "platform/os/osl.h"
#include "tests/anim/anim_fixture.h"
#include "tests/support/fault.h"

namespace {

// Drives the chart and pen row code against an application directory and reads the tables back
// after each call. The fixture opens the databases, takes both table descriptions from the loaded
// task and builds one drawing in memory. name() sets the domain and file under which that drawing
// is saved, so a single object tree can play several drawings. rows() shows a table as its live
// rows, while bytes() shows the stored files, which also reveals changes that no row shows.
// lib_verbose is shared with the code under test and decides whether failures appear as message
// boxes.
class SpctrTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the fixture has to
        // stop here itself.
        if (HasFatalFailure())
            return;
        // The open may also answer -3; the check of both open pointers below is what settles that
        // the tables needed here are usable.
        int r = anim_open_databases();
        ASSERT_TRUE(r == 0 || r == -3) << r;
        chart_ = anim_find_ct(anim_task, "chart");
        pen_ = anim_find_ct(anim_task, "pen");
        ASSERT_TRUE(chart_ && pen_ && chart_->open && pen_->open);
        drawing_ = anim_fixture_charts_drawing();
        ASSERT_NE(drawing_, nullptr);
        // This has to follow the creation of the drawing, because name() writes through drawing_.
        name("shared", "charts.g");
    }
    void TearDown() override {
        if (drawing_) {
            // Both names point into domain_ and file_, whose storage belongs to the fixture, so
            // they are cleared before drw_free sees the record.
            drawing_->name = drawing_->domain = nullptr;
            drw_free(drawing_);
        }
        // The switch is global: a test that set it, or left early through an ASSERT, must not
        // change the next one.
        lib_verbose = 0;
        AnimTest::TearDown();
    }

    // Copies the texts first and takes the pointers afterwards. Assigning to the strings may move
    // their storage, so the drawing's pointers are renewed on each call.
    void name(const char* domain, const char* file) {
        domain_ = domain;
        file_ = file;
        drawing_->domain = domain_.data();
        drawing_->name = file_.data();
    }

    // Every live row as "DOMAIN|DISPLAY|SYMBOLID" ("|CHARTID" for pens).
    std::vector<std::string> rows(TableDesc* t) {
        // Collects in the table's key order. Any nonzero result of cdb_first or cdb_next ends the
        // walk, so an empty table gives an empty vector.
        std::vector<std::string> out;
        int r = cdb_first(t);
        while (r == 0) {
            cdb_load_key(t);
            cdb_read_record(t);
            char display[80] = {};
            cdb_get_key_value(t, "DISPLAY", display);
            // The parts come from different places: the domain from the table, DISPLAY from the
            // key, the rest from the record just read. "SHARED|CHARTS|#14|#13" is pen #14 of chart
            // #13.
            std::string row = std::string(t->domain->value) + "|" + display + "|" +
                              cdb_find_field(t, "SYMBOLID")->value;
            if (t == pen_)
                row += std::string("|") + cdb_find_field(t, "CHARTID")->value;
            out.push_back(row);
            r = cdb_next(t);
        }
        cdb_clear_key_stops(t);
        return out;
    }

    // Takes in the index files as well as the data files, so a change in an index alone also makes
    // two snapshots differ.
    std::string bytes() {
        std::string all;
        for (const char* f : {"gchart.cdb", "gchart.mdx", "gpen.cdb", "gpen.mdx"})
            all += test_read_file(app_.file(f)) + "|";
        return all;
    }

    TableDesc* chart_ = nullptr;
    TableDesc* pen_ = nullptr;
    DrawingRecord* drawing_ = nullptr;
    // Backing storage for the names of drawing_; it has to outlive their use there.
    std::string domain_, file_;
};

// Listed in text order to match sorted(): "#13" comes before "#3" because '1' is less than '3'.
const std::vector<std::string> kCharts = {"SHARED|CHARTS|#13", "SHARED|CHARTS|#3"};
const std::vector<std::string> kPens = {
    "SHARED|CHARTS|#14|#13", "SHARED|CHARTS|#15|#13", "SHARED|CHARTS|#16|#13",
    "SHARED|CHARTS|#4|#3",   "SHARED|CHARTS|#5|#3",   "SHARED|CHARTS|#6|#3",
};

// Works on a copy, so the comparison does not depend on the order in which the table delivers its
// rows.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Two charts, one of them two COMPOSITEs deep, three pens each; saving
// again replaces the rows instead of adding to them.
TEST_F(SpctrTest, TwoChartsWithThreePensEachAndNoDuplicatesOnTheSecondSave) {
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0) << run;
        EXPECT_EQ(sorted(rows(chart_)), kCharts) << run;
        EXPECT_EQ(sorted(rows(pen_)), kPens) << run;
    }
    // A pen taken away disappears from the rows.
    ObjRecord* chart = drawing_->objects->next->first_attached;
    // The chart is the first attachment of the second top-level object. Unlinking its first pen
    // and lowering the count by hand leaves 6 - 1 = 5 pen rows, while both charts stay.
    ObjRecord* pen = gobj_unlink(&chart->first_attached, chart->first_attached);
    chart->attached_count--;
    gobj_destroy(nullptr, pen);
    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    EXPECT_EQ(rows(pen_).size(), 5u);
    EXPECT_EQ(rows(chart_).size(), 2u);
}

TEST_F(SpctrTest, NamesAreCutAtTheLastPointUpperCasedAndOnlyGFilesCount) {
    struct Case {
        const char* domain;
        const char* name;
        const char* display;
        // Expected plain_ext: 1 without an extension or with .g in either case, 0 for another
        // extension such as .GP.
        int plain;
    } cases[] = {
        {"shared", "panel.g", "PANEL", 1},
        {"shared", "panel", "PANEL", 1},
        {"shared", "Panel.G", "PANEL", 1},
        {"shared", "PANEL.GP", "PANEL", 0},
        {"shared", "a.b.g", "A.B", 1},
        {"shared", "dir/sub/panel.g", "PANEL", 1},
        {"averyveryverylongdomainname", "x.g", "X", 1},
    };
    for (const Case& c : cases) {
        SpctrName n;
        anim_spctr_name(c.domain, c.name, &n);
        EXPECT_STREQ(n.display, c.display) << c.name;
        EXPECT_EQ(n.plain_ext, c.plain) << c.name;
    }
    SpctrName n;
    // Both limits are crossed: the 27 characters of the domain are cut to 16, the 80 of the name
    // to 63. The temporary string lives until the call returns.
    anim_spctr_name("averyveryverylongdomainname", std::string(80, 'q').c_str(), &n);
    EXPECT_STREQ(n.domain, "AVERYVERYVERYLON");
    EXPECT_EQ(std::string(n.display), std::string(63, 'Q'));
}

TEST_F(SpctrTest, ADrawingSavedAsGpIsLeftAlone) {
    name("shared", "PANEL.GP");
    // Another extension counts as success with nothing to do, so the result alone does not tell;
    // the empty tables do.
    EXPECT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    EXPECT_TRUE(rows(chart_).empty());
    EXPECT_TRUE(rows(pen_).empty());
}

// A rewrite cut off between its two tables' commits leaves pen rows whose
// chart row is gone: the next rewrite replaces them instead of adding a
// second set, and leaves other drawings' pens alone.
TEST_F(SpctrTest, PensLeftWithoutTheirChartAreReplacedNotDoubled) {
    // The same tree saved as USER:OTHER supplies the foreign rows that must survive.
    name("user", "other.g");
    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    name("shared", "charts.g");
    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    // The chart rows of charts.g go; its pens stay.
    ASSERT_EQ(cdb_begin_write(chart_), 0);
    // Each turn starts again at cdb_first, because the row it stood on has just been deleted. The
    // loop relies on the CHARTS rows leading in key order and stops at the first row of the other
    // drawing.
    for (int r = cdb_first(chart_); r == 0; r = cdb_first(chart_)) {
        cdb_load_key(chart_);
        char display[80] = {};
        cdb_get_key_value(chart_, "DISPLAY", display);
        if (std::string(display) != "CHARTS")
            break;
        ASSERT_EQ(cdb_delete(chart_), 0);
    }
    ASSERT_EQ(cdb_end_write(chart_), 0);
    cdb_clear_key_stops(chart_);
    // Six pens of each drawing: only chart rows were deleted.
    ASSERT_EQ(rows(pen_).size(), 12u);

    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    std::vector<std::string> mine;
    // rfind with position 0 tests for a prefix, picking out the pens of charts.g.
    for (const std::string& r : rows(pen_))
        if (r.rfind("SHARED|CHARTS|", 0) == 0)
            mine.push_back(r);
    EXPECT_EQ(sorted(mine), kPens);
    EXPECT_EQ(rows(pen_).size(), 12u);
}

TEST_F(SpctrTest, RemovingADrawingRemovesItsRowsOnly) {
    name("user", "panel.g");
    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    name("user", "other");
    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    ASSERT_EQ(rows(chart_).size(), 4u);
    // panel.gp and panel.g share the display name PANEL, so the extension has to be judged before
    // rows are matched by name.
    EXPECT_EQ(anim_spctr_remove_drawing("user", "panel.gp"), 0); // another kind of file
    EXPECT_EQ(rows(chart_).size(), 4u);
    EXPECT_EQ(anim_spctr_remove_drawing("user", "panel.g"), 0);
    EXPECT_EQ(sorted(rows(chart_)),
              (std::vector<std::string>{"USER|OTHER|#13", "USER|OTHER|#3"}));
    for (const std::string& r : rows(pen_))
        EXPECT_EQ(r.rfind("USER|OTHER|", 0), 0u) << r;
    // The loop above would also pass on an empty list; the count shows that the six pens are
    // really there.
    EXPECT_EQ(rows(pen_).size(), 6u);
}

// Rows used to be written under the name cut to 63 characters and deleted
// under 64, so the rows of a long name stayed for ever.
TEST_F(SpctrTest, TheRowsOfALongNameAreReplacedAndRemoved) {
    // With 64 letters the name is one longer than the 63 kept in the display name. If saving and
    // deleting cut it differently, the second save would leave 4 charts instead of 2.
    const std::string long_name = std::string(64, 'l') + ".g";
    name("user", long_name.c_str());
    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    EXPECT_EQ(rows(chart_).size(), 2u);
    EXPECT_EQ(rows(pen_).size(), 6u);
    EXPECT_EQ(anim_spctr_remove_drawing("user", long_name.c_str()), 0);
    EXPECT_TRUE(rows(chart_).empty());
    EXPECT_TRUE(rows(pen_).empty());
}

// With "pen" locked elsewhere the rewrite fails as a whole: neither table
// loses its earlier rows.
TEST_F(SpctrTest, APenTableLockedElsewhereFailsAndKeepsBothTables) {
    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    const std::string before = bytes();
    // A second handle on the same files plays the other user, holding its lock during both calls.
    DbfData* other = dbf_open(app_.file("gpen.cdb").c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_NE(dbf_index_open(other, app_.file("gpen.mdx").c_str()), nullptr);
    ASSERT_EQ(dbf_lock_all(other), 0);
    // With the lock wait at 0 the calls need not sit out the lock; the value returned here is put
    // back afterwards.
    int wait = dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    lib_verbose = 1;
    EXPECT_EQ(anim_spctr_fix_drawing(drawing_), -1);
    EXPECT_EQ(anim_spctr_remove_drawing("shared", "charts.g"), -1);
    dbf_kit_set(DBF_SW_LOCK_WAIT, wait);
    ASSERT_EQ(dbf_unlock(other), 0);
    EXPECT_EQ(dbf_close(other), 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print whole binary tables.
    EXPECT_TRUE(bytes() == before);
    EXPECT_EQ(sorted(rows(chart_)), kCharts);
    EXPECT_EQ(sorted(rows(pen_)), kPens);
    auto boxes = testhost_calls_of("host_message_box");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().args.at(1), "SPCTRFIX");
}

// Each missing table or field gives -1 with its own text (verbose only)
// and changes nothing.
TEST_F(SpctrTest, MissingTablesAndFieldsAreNamed) {
    struct Case {
        // Points at the name pointer inside the live description, so a lookup by that name misses
        // while the pointer is swapped.
        char** name; // the description's name to hide
        const char* text;
    } cases[] = {
        {&chart_->name, "Cannot find CHART CT"},
        {&cdb_find_field(chart_, "SYMBOLID")->name, "Cannot find CHART SYMBOLID field"},
        {&cdb_find_key_field(chart_, "DISPLAY")->name, "Cannot find CHART DISPLAY field"},
        {&pen_->name, "Cannot find PEN CT"},
        {&cdb_find_field(pen_, "CHARTID")->name, "Cannot find PEN CHARTID field"},
        {&cdb_find_field(pen_, "SYMBOLID")->name, "Cannot find PEN SYMBOLID field"},
    };
    char hidden[] = "HIDDEN";
    for (const Case& c : cases) {
        char* saved = *c.name;
        *c.name = hidden;
        for (int verbose : {0, 1}) {
            testhost_reset();
            lib_verbose = verbose;
            EXPECT_EQ(anim_spctr_check_tables(), -1) << c.text;
            EXPECT_EQ(anim_spctr_fix_drawing(drawing_), -1) << c.text;
            EXPECT_EQ(anim_spctr_remove_drawing("shared", "charts.g"), -1) << c.text;
            auto boxes = testhost_calls_of("host_message_box");
            if (verbose) {
                // One box for each of the three calls above; the first comes from
                // anim_spctr_check_tables.
                ASSERT_EQ(boxes.size(), 3u) << c.text;
                EXPECT_EQ(boxes[0].args.at(0), c.text);
                EXPECT_EQ(boxes[0].args.at(1), "SPCTRFIX");
                EXPECT_EQ(boxes[0].args.at(2), "0");
            } else {
                EXPECT_TRUE(boxes.empty()) << c.text;
            }
        }
        *c.name = saved;
    }
    lib_verbose = 0;
    // With the names restored the check passes again. No rewrite succeeded in this test, so any
    // chart row would have come from a refused one.
    EXPECT_EQ(anim_spctr_check_tables(), 0);
    EXPECT_TRUE(rows(chart_).empty());
}

TEST_F(SpctrTest, VerboseRewriteNamesTheDrawing) {
    lib_verbose = 1;
    name("user", "panel.g");
    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    auto boxes = testhost_calls_of("host_message_box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].args.at(0), "Updating SPC/TREND G Databases for USER:PANEL ...");
}

// Every failing file operation of a rewrite is reported, and the tables
// then hold their earlier rows (or, when only the last commit failed, the
// table committed first holds its new rows).
TEST_F(SpctrTest, EveryFileFailureOfARewriteIsReportedAndLosesNoRows) {
    // Earlier rows: the drawing with one pen less under the same name.
    ObjRecord* chart = drawing_->objects->next->first_attached;
    // The old state has five pens and the new one six, so the pen count later tells which of the
    // two a failed rewrite left behind.
    ObjRecord* pen = gobj_unlink(&chart->first_attached, chart->first_attached);
    chart->attached_count--;
    ASSERT_EQ(anim_spctr_fix_drawing(drawing_), 0);
    anim_test_attach(chart, pen);
    // Closed before the files are copied, so that the copies are taken with no table open.
    anim_close_databases();
    const std::vector<std::string> files = {"gchart.cdb", "gchart.mdx", "gpen.cdb", "gpen.mdx"};
    std::vector<std::string> old;
    for (const std::string& f : files)
        old.push_back(test_read_file(app_.file(f)));
    const std::string old_bytes = bytes();
    // Puts the same starting files back before each attempt. The tables are closed while their
    // files are overwritten and opened again afterwards.
    auto fresh = [&] {
        anim_close_databases();
        for (size_t i = 0; i < files.size(); ++i)
            ASSERT_TRUE(test_write_file(app_.file(files[i]), old[i]));
        int r = anim_open_databases();
        ASSERT_TRUE(r == 0 || r == -3);
    };
    long points = test_each_fault(
        OSL_FAULT_ALL, fresh, [&] { return anim_spctr_fix_drawing(drawing_) == 0; },
        [&](long n, bool ok) {
            // Checked on success and on failure alike: a lock left held would block later writers.
            EXPECT_EQ(chart_->open->lock_depth, 0) << n;
            EXPECT_EQ(pen_->open->lock_depth, 0) << n;
            if (ok) {
                EXPECT_EQ(sorted(rows(pen_)), kPens) << n;
                return;
            }
            // Both states have two charts, so only the pens can tell them apart.
            size_t p = rows(pen_).size(), c = rows(chart_).size();
            EXPECT_EQ(c, 2u) << n;
            EXPECT_TRUE(p == 5u || p == 6u) << n;
            if (p == 5u) {
                EXPECT_TRUE(bytes() == old_bytes) << "failure " << n;
            }
        });
    // Zero points would mean that no failure was ever injected and the checks above proved
    // nothing.
    EXPECT_GT(points, 0);
}

} // namespace
