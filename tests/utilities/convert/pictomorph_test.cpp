// Pictomorph end to end: the built program on a fixture application whose
// old animation tables hold rows for drawings of SHARED and USER.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "tests/support/run_program.h"
#include "tests/support/test_app.h"
#include "tests/support/testhost.h"

namespace {

// Runs the built converter as a separate process on a small application and judges it by what it
// leaves behind. SetUp installs the application, saves three drawings and fills the old tables and
// cross-references. Each test then calls run, and checks the exit code, the output and the files
// read back. The helpers above the fixture find objects in a loaded drawing and count
// cross-reference rows. Pointers they return belong to the drawing and end with drw_free.
std::string attr(ObjRecord* o, int id) {
    // Zeroed, so an attribute that writes nothing reads as an empty text.
    char buf[512] = {};
    GobjAttrReq req = {static_cast<int16_t>(id), 0, buf};
    gobj_send(nullptr, o, GOM_GET_ATTR, &req);
    return buf;
}

// The first object attached to o of the class type, or null.
ObjRecord* attached(ObjRecord* o, int type) {
    // Accepts null, so a missing object passed on from top ends in a failed check and not in a
    // crash.
    for (ObjRecord* a = o ? o->first_attached : nullptr; a; a = a->next)
        if (gobj_type(a) == type)
            return a;
    return nullptr;
}

ObjRecord* top(DrawingRecord* d, const char* id) {
    // Looks at the drawing's own list only. Members of a composite, such as TEXT #4, are not found
    // here.
    for (ObjRecord* o = d->objects; o; o = o->next)
        if (std::strcmp(o->id, id) == 0)
            return o;
    return nullptr;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s)
            return true;
    return false;
}

// Cross-reference rows are texts joined by '|'. A prefix that ends in '|' matches whole columns,
// so "#2|" does not count "#20".
int count_prefix(const std::vector<std::string>& v, const std::string& prefix) {
    int n = 0;
    for (const std::string& x : v)
        n += x.compare(0, prefix.size(), prefix) == 0;
    return n;
}

class Pictomorph : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        // The drawings and rows below are written into the installed application, so this comes
        // first.
        ASSERT_EQ(app_.install(), "");
        // A failed ASSERT inside these helpers leaves only the helper, but it still keeps the test
        // body from running.
        make_drawings();
        make_tables();
    }

    // boiler.g (SHARED): ROOT #1; BOX #2 (a bar row, a CTOBJ of a table no
    // AC file describes); COMPOSITE #3 holding TEXT #4 (an inp row on #3);
    // BOX #5 (chart, DIRECT 2, SPC mailbox, pens #6 and #7); BOX #8 (chart,
    // DIRECT 0).  other.g (SHARED): BOX #2 with a bar row.  plain.g (USER):
    // no rows at all.
    void make_drawings() {
        {
            TestDrawing d;
            ObjRecord* box = d.add(GT_BOX, "#2");
            ASSERT_NE(box, nullptr);
            ObjRecord* ct = d.attach(box, GT_CTOBJ, "#40");
            ASSERT_NE(ct, nullptr);
            // No description file knows this table, so the run is expected to report the name and
            // remove the object.
            ASSERT_TRUE(test_ctobj_set_table(ct, "NOSUCHCT"));
            box->flags |= GOBJ_F_CTOBJ;
            ObjRecord* comp = d.add(GT_COMPOSITE, "#3");
            ASSERT_NE(comp, nullptr);
            // A member of the composite, not an object beside it: the inp row names #3, but its
            // animation has to end up here.
            ASSERT_NE(d.add_member(comp, GT_TEXT, "#4"), nullptr);
            ASSERT_NE(d.add(GT_BOX, "#5"), nullptr);
            ASSERT_NE(d.add(GT_BOX, "#8"), nullptr);
            ASSERT_EQ(app_.save_drawing(d, "SHARED", "boiler.g"), "");
        }
        {
            TestDrawing d;
            ASSERT_NE(d.add(GT_BOX, "#2"), nullptr);
            ASSERT_EQ(app_.save_drawing(d, "SHARED", "other.g"), "");
        }
        {
            // Its BOX #2 already has a BAR animation (on SETPOINT).
            TestDrawing d;
            ObjRecord* box = d.add(GT_BOX, "#2");
            ASSERT_NE(box, nullptr);
            ObjRecord* bar = d.attach(box, GT_BAR, "#2");
            ASSERT_NE(bar, nullptr);
            // A writable array, because the request takes a plain pointer that GOM_GET_ATTR also
            // writes through.
            char tag[] = "SETPOINT";
            GobjAttrReq req = {1352, 0, tag};
            gobj_send(d.get(), bar, GOM_SET_ATTR, &req);
            ASSERT_EQ(app_.save_drawing(d, "USER", "plain.g"), "");
        }
    }

    void make_tables() {
        // The first row has its object. No drawing has an object #99, so that row becomes the
        // orphan. The third belongs to the other drawing and shows what a run with a pattern
        // leaves out.
        ASSERT_EQ(app_.add_rows("rtg.ac", "bar",
                                "DOMAIN,DISPLAY,SYMBOLID,LEVTAG,MIN,MAX\n"
                                "SHARED,BOILER,#2,LEVEL1,0,100\n"
                                "SHARED,BOILER,#99,LEVEL1,0,10\n"
                                "SHARED,OTHER,#2,PUMP1,0,50\n"),
                  "");
        // The background colour 7 is the one looked for later in the fill of the TEXT.
        ASSERT_EQ(app_.add_rows("rtg.ac", "inp",
                                "DOMAIN,DISPLAY,SYMBOLID,TAG,FGCLRVAL,BGCLRVAL\n"
                                "SHARED,BOILER,#3,PUMP1,5,7\n"),
                  "");
        // #5 has DIRECT 2 and an SPC mailbox, so XDIV 60 and unit 5 count. #8 has DIRECT 0 and an
        // ordinary tag, so YDIV 30 and unit 1 count. The empty COLOR ends its row.
        ASSERT_EQ(app_.add_rows("rtg.ac", "chart",
                                "DOMAIN,DISPLAY,SYMBOLID,SCROLL,DIRECT,XDIV,YDIV,COLOR\n"
                                "SHARED,BOILER,#5,SPCGMBX1,2,60,10,3\n"
                                "SHARED,BOILER,#8,LEVEL1,0,20,30,\n"),
                  "");
        // CHARTID names the chart's object and SYMBOLID the pen itself, so both pens hang on the
        // chart of #5.
        ASSERT_EQ(app_.add_rows("rtg.ac", "pen",
                                "DOMAIN,DISPLAY,CHARTID,SYMBOLID,TAG\n"
                                "SHARED,BOILER,#5,#6,LEVEL1\n"
                                "SHARED,BOILER,#5,#7,PUMP1\n"),
                  "");
        // The drawing has no object #9. A function key is attached to the ROOT and takes the row's
        // SYMBOLID as its own id.
        ASSERT_EQ(app_.add_rows("rtg.ac", "fkey",
                                "DOMAIN,DISPLAY,SYMBOLID,TAG,FKEY,STATE\n"
                                "SHARED,BOILER,#9,LEVEL1,112,AS\n"),
                  "");
        // Cross-references of the old tables' rows (record numbers).
        ASSERT_EQ(app_.add_xref("LEVEL1", "LEVTAG", "BAR", "SHARED", "0000000001"), "");
        ASSERT_EQ(app_.add_xref("PUMP1", "TAG", "INP", "SHARED", "0000000001"), "");
        // ... and of plain.g's own animation, whose CT name is an old table's.
        ASSERT_EQ(app_.add_xref("SETPOINT", "VALTAG", "BAR", "PLAIN.G", "#2", "GRAPH", "USER"), "");
    }

    TestRunResult run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {test_build_path("pictomorph")};
        argv.insert(argv.end(), args.begin(), args.end());
        TestRunOptions opt;
        // Hands the fixture's environment to the program, so that it works on this application.
        opt.env = app_.env();
        // Error texts and progress lines both arrive in r.out, which is why the checks search only
        // there.
        opt.stderr_to_out = true;
        return test_run_program(argv, opt);
    }

    // Gives one entry per row left in the old table, so an empty list means that the rows are
    // gone.
    std::vector<std::string> table_rows(const char* ct) {
        return app_.rows(app_.ct("rtg.ac", ct), {"SYMBOLID"});
    }

    TestApp app_;
};

TEST_F(Pictomorph, ConvertsTheApplicationAndDropsTheOldTables) {
    // The only run with -V, and the only one whose progress lines are checked.
    TestRunResult r = run({"-A" + app_.app(), "-P" + app_.root(), "-V"});
    ASSERT_TRUE(r.started) << r.err;
    // Neither the orphaned row nor the unknown CTOBJ table counts as a failure.
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Processing SHARED domain\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    Adding bar animation to object #2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("!! Orphaned bar animation for object #99!!\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("BOILER.G(SHARED) - "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NOSUCHCT"), std::string::npos) << r.out;

    DrawingRecord* d = app_.load_drawing("SHARED", "boiler.g");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->version, 0x308);
    EXPECT_NE(d->stamp, 0);
    ObjRecord* box = top(d, "#2");
    ASSERT_NE(box, nullptr);
    ObjRecord* bar = attached(box, GT_BAR);
    ASSERT_NE(bar, nullptr);
    // The old row's LEVTAG is read back under id 1352, the id the conversion field table gives
    // that column.
    EXPECT_EQ(attr(bar, 1352), "LEVEL1");
    EXPECT_EQ(attached(box, GT_CTOBJ), nullptr) << "the orphaned CTOBJ is removed";

    // The TINPUT of the composite lands on its TEXT, with the row's colours.
    ObjRecord* comp = top(d, "#3");
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(attached(comp, GT_TINPUT), nullptr);
    // Steps into the composite, since top cannot reach its members.
    ObjRecord* text = gobj_group_first(comp, nullptr);
    ASSERT_NE(text, nullptr);
    ObjRecord* tinput = attached(text, GT_TINPUT);
    ASSERT_NE(tinput, nullptr);
    EXPECT_EQ(attr(tinput, 1352), "PUMP1");
    // 7 is the row's BGCLRVAL.
    EXPECT_EQ(text->fill.colour, 7u);
    EXPECT_EQ(text->fill.pattern, 1u);

    // DIRECT 2 with an SPC mailbox; DIRECT 0 with another scroll tag.
    ObjRecord* chart = attached(top(d, "#5"), GT_CHART);
    ASSERT_NE(chart, nullptr);
    // XDIV is 60 and DIRECT is 2, so both division fields take 60. The mailbox name gives unit 5.
    EXPECT_EQ(attr(chart, 1629), "60");
    EXPECT_EQ(attr(chart, 1622), "60");
    EXPECT_EQ(attr(chart, 1623), "5");
    EXPECT_EQ(attr(chart, 2050), "1");
    EXPECT_EQ(top(d, "#5")->fill.colour, 3u);
    // Pens are attached to the chart, not to the box. Their order is left open: the size and the
    // two searches together allow exactly #6 and #7.
    std::vector<std::string> pens;
    for (ObjRecord* p = chart->first_attached; p; p = p->next)
        if (gobj_type(p) == GT_PEN)
            pens.push_back(p->id);
    EXPECT_EQ(pens.size(), 2u);
    EXPECT_TRUE(contains(pens, "#6") && contains(pens, "#7"));
    ObjRecord* chart2 = attached(top(d, "#8"), GT_CHART);
    ASSERT_NE(chart2, nullptr);
    // DIRECT 0 takes YDIV, which is 30 here, and axis 0.
    EXPECT_EQ(attr(chart2, 1629), "30");
    EXPECT_EQ(attr(chart2, 1623), "1");
    EXPECT_EQ(attr(chart2, 2050), "0");

    // The function key on the ROOT: Alt and Shift held, Ctrl not.
    ObjRecord* fkey = attached(d->objects, GT_SINPUT);
    ASSERT_NE(fkey, nullptr);
    EXPECT_STREQ(fkey->id, "#9");
    // STATE "AS" gives 1, 0 and 1 for Alt, Ctrl and Shift. Alt is read under id 2088, while Ctrl
    // and Shift are read under the ids of the field table.
    EXPECT_EQ(attr(fkey, 2088), "1");
    EXPECT_EQ(attr(fkey, 1533), "0");
    EXPECT_EQ(attr(fkey, 1529), "1");
    // Frees the objects as well, so box, chart, text and fkey must not be used below.
    drw_free(d);

    // A drawing without rows is stamped and saved as well.
    DrawingRecord* plain = app_.load_drawing("USER", "plain.g");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->version, 0x308);
    // The ROOT got nothing, while the BAR that the drawing brought along on #2 must still be
    // there.
    EXPECT_EQ(plain->objects->first_attached, nullptr);
    ASSERT_NE(top(plain, "#2"), nullptr);
    EXPECT_NE(attached(top(plain, "#2"), GT_BAR), nullptr);
    drw_free(plain);

    // The old tables are gone, CHART and PEN (chart.cdb, pen.cdb) too; the
    // old cross-references went with them, the new animations' are there
    // (record id = object).
    for (const char* t : {"bar", "inp", "fkey", "chart", "pen"})
        EXPECT_TRUE(table_rows(t).empty()) << t;
    EXPECT_FALSE(std::filesystem::exists(app_.app() + "/chart.cdb"));
    std::vector<std::string> x = app_.xref_rows();
    // Old rows carry the domain in the second column, new ones the drawing's name, so this prefix
    // matches old rows only.
    EXPECT_EQ(count_prefix(x, "BAR|SHARED|"), 0) << ::testing::PrintToString(x);
    EXPECT_EQ(count_prefix(x, "INP|SHARED|"), 0);
    // The columns are table, drawing, object, an empty one, attribute and tag. The old row's
    // LEVTAG is recorded as VALTAG.
    EXPECT_EQ(count_prefix(x, "BAR|BOILER.G|#2||VALTAG|LEVEL1"), 1)
        << ::testing::PrintToString(x);
    EXPECT_EQ(count_prefix(x, "BAR|OTHER.G|#2|"), 1);
    // This row shares its table name BAR with the dropped ones, so dropping by that name alone
    // would lose it.
    EXPECT_EQ(count_prefix(x, "BAR|PLAIN.G|#2||VALTAG|SETPOINT"), 1)
        << "a drawing's own animations keep their cross-references";
    EXPECT_EQ(count_prefix(x, "INP|BOILER.G|#4||VALTAG|PUMP1"), 1) << "on the TEXT";
    EXPECT_EQ(count_prefix(x, "PEN|BOILER.G|#5|#6|"), 1) << "pens by chart and pen";
    EXPECT_EQ(count_prefix(x, "CHART|BOILER.G|#5||SCROLL|SPCGMBX1"), 1);
}

TEST_F(Pictomorph, ASpecConvertsOnlyThatDrawingAndDropsNothing) {
    // The drawing is boiler.g, so the extension given in the pattern does not decide the match.
    TestRunResult r = run({"-A" + app_.app(), "-P" + app_.root(), "-Fboiler.abc"});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    DrawingRecord* boiler = app_.load_drawing("SHARED", "boiler.g");
    ASSERT_NE(boiler, nullptr);
    EXPECT_NE(attached(top(boiler, "#2"), GT_BAR), nullptr);
    drw_free(boiler);
    DrawingRecord* other = app_.load_drawing("SHARED", "other.g");
    ASSERT_NE(other, nullptr);
    // The version is the same as in a converted drawing and therefore tells nothing. The missing
    // BAR is the proof.
    EXPECT_EQ(other->version, 0x308);
    EXPECT_EQ(attached(top(other, "#2"), GT_BAR), nullptr) << "not converted";
    drw_free(other);
    // The row for OTHER has not been converted, so dropping the table now would lose it.
    EXPECT_EQ(table_rows("bar").size(), 3u) << "nothing dropped";
    std::vector<std::string> x = app_.xref_rows();
    EXPECT_EQ(count_prefix(x, "BAR|SHARED|"), 1) << "old cross-references kept";
}

TEST_F(Pictomorph, AnUnreadableDrawingKeepsTheTablesAndFails) {
    // Lies among the drawings of SHARED, so the run comes across it together with the good ones.
    const std::string bad = app_.drawing_path("SHARED", "broken.g");
    ASSERT_TRUE(test_write_file(bad, "this is no drawing"));
    TestRunResult r = run({"-A" + app_.app(), "-P" + app_.root()});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find(bad), std::string::npos) << "the failure names the file: " << r.out;
    // The file must be left byte for byte as it was, not replaced by an empty or stamped drawing.
    EXPECT_EQ(test_read_file(bad), "this is no drawing");
    DrawingRecord* boiler = app_.load_drawing("SHARED", "boiler.g");
    ASSERT_NE(boiler, nullptr);
    EXPECT_NE(attached(top(boiler, "#2"), GT_BAR), nullptr) << "the others are converted";
    drw_free(boiler);
    // One failed drawing holds back the dropping for the whole application, though not the
    // conversion of the others.
    EXPECT_EQ(table_rows("bar").size(), 3u) << "the old tables are kept";
}

TEST_F(Pictomorph, WithoutTagDatabaseNothingChanges) {
    // Removes both files of the tag database, the data and the index.
    for (const char* ext : {".cdb", ".mdx"})
        ASSERT_EQ(std::remove((app_.app() + "/qvobject" + ext).c_str()), 0);
    // Taken before the run, so that the comparisons below show any write to the cross-references
    // or the drawing.
    const std::string before = test_read_file(app_.app() + "/qvxref.cdb");
    const std::string drawing = test_read_file(app_.drawing_path("SHARED", "boiler.g"));
    TestRunResult r = run({"-A" + app_.app(), "-P" + app_.root()});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("tag database"), std::string::npos) << r.out;
    EXPECT_EQ(test_read_file(app_.app() + "/qvxref.cdb"), before);
    EXPECT_EQ(test_read_file(app_.drawing_path("SHARED", "boiler.g")), drawing);
}

TEST_F(Pictomorph, AnUnknownOptionPrintsTheUsage) {
    // Refused while the options are read, so no directories need to be given.
    TestRunResult r = run({"-Q"});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exit_code, 1);
    // rfind with position 0 tests the beginning only: the message has to be the first thing
    // written.
    EXPECT_EQ(r.out.rfind("Invalid command line\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("-F"), std::string::npos) << "the usage follows: " << r.out;
}

} // namespace
