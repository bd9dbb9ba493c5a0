// Tests of the documentation report of a drawing's scripts: the sections of
// one script, the line splitting, the walk and the orders of the report, the
// file and its failures, the command, and the whole report of the scripted
// application against its golden files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/msg.h"
#include "base/ufile.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "script/scr_object.h"
#include "script/scr_report.h"
#include "script/scr_tagvar.h"
#include "tests/script/scr_app.h"
#include "tests/support/fault.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

// Joined to QV_SOURCE_DIR by literal concatenation, so that macro has to be a string literal. The
// same root serves this process and the scrtool child process, which lets the tests compare the
// child's output with texts looked up here.
#define SCR_REPORT_ROOT QV_SOURCE_DIR "/data"

namespace {

// std::getline drops the line feed and yields nothing after a final one: "a\n\nb\n" gives "a", "",
// "b", and an empty text gives an empty vector. Comparisons made through split therefore cannot
// tell whether the last line was ended.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// What fn writes into a text file, read back.
std::string written_by(const std::function<void(uTextFile&)>& fn) {
    FILE* f = std::tmpfile();
    {
        // The wrapper lives in its own block so that it is gone before the stream is flushed and
        // read. The FILE itself stays with this function, which still uses it and closes it at the
        // end.
        uTextFile out(f);
        out.set_options(UTF_ADD_NEWLINE);
        fn(out);
    }
    std::fflush(f);
    // Without going back to the start the read would begin behind the written text. A stream
    // opened for update also needs a flush or a reposition between writing and reading.
    std::rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// Expected texts are looked up by key rather than spelled out, so a change of wording in the
// catalogue does not break the tests.
std::string key(const char* k) { return uMsgText(k); }

// The letters after the key give the types of the arguments that follow: "s" is one string, "sd" a
// string and an int. The call is variadic, so letters and arguments must agree.
std::string key_s(const char* k, const std::string& arg) {
    char buf[2048];
    scr_format_key(buf, sizeof buf, k, "s", arg.c_str());
    return buf;
}

// The line centred in the command's width as the report writes it.
std::string centred(const std::string& text) {
    // The halving rounds down, so 5 missing columns give 2 leading blanks. Nothing is added on the
    // right, and a text wider than the line gets no blanks at all.
    int missing = DOCRPT_CENTRE_WIDTH - static_cast<int>(text.size());
    return std::string(missing > 0 ? missing / 2 : 0, ' ') + text;
}

// Each test gets its own directory, a fresh engine and a prepared but still unbuilt application. A
// test then calls build_app for the full application, new_drawing for a small drawing of its own,
// or both.
class ScrReportTest : public ::testing::Test {
protected:
    // Runs once for the whole fixture, as the catalogues and tag descriptions are only read by the
    // tests. State that a test changes, such as the engine, the hooks and the host calls, is set
    // up again in SetUp.
    static void SetUpTestSuite() {
        setenv("QVROOT", SCR_REPORT_ROOT, 1);
        msg_set_root(SCR_REPORT_ROOT);
        for (const char* c : {"master", "cbase45", "tagdb", "qvcmlib"})
            msg_load_catalog(c);
        uMsgInit();
        ASSERT_EQ(tagdb_load_descs(SCR_REPORT_ROOT), 0);
    }

    // A failed assertion here skips the test body, but TearDown still runs, so TearDown must cope
    // with a fixture that is only partly set up.
    void SetUp() override {
        testhost_reset();
        testhost_set_default("host_program_kind", PK_EDITOR);
        scr_engine_reset();
        scr_set_program_hooks(nullptr);
        uException::log_raises(0);
        ASSERT_EQ(scr_install_hooks(), 0);
        ASSERT_EQ(scr_start_engine(dir_.path().c_str()), 0);
        ASSERT_EQ(app_.prepare(dir_.path()), "");
    }

    void TearDown() override {
        app_.close();
        if (d_ != nullptr) {
            // Both pointers lead into members of the fixture (d_name_ and domain_), not to memory
            // of the drawing. They are cleared first so that drw_free does not get to see them.
            d_->name = nullptr;
            d_->domain = nullptr;
            drw_free(d_);
        }
        tagdb_close();
        scr_engine_reset();
        scr_set_program_hooks(nullptr);
    }

    // The scripted application (tag database and the drawing in memory).
    void build_app() {
        // Both steps return an error text that is empty on success, so a failure prints its
        // reason. The assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(app_.make_tags(), "");
        ASSERT_EQ(app_.build(), "");
    }

    // An empty drawing of a ROOT named name in the SHARED domain.
    DrawingRecord* new_drawing(const char* name) {
        drw_set_current("SHARED", (dir_.path() + "/shared/drw/" + name).c_str());
        d_ = drw_new(nullptr);
        d_name_ = name;
        // The record points into d_name_, so that string must not change while the drawing is in
        // use. Call new_drawing once per test at the most: d_ holds a single drawing, and TearDown
        // frees just that one.
        d_->name = d_name_.data();
        d_->domain = domain_;
        ObjRecord* root = ScrApp::named(d_, "ROOT", "", "#1000", ObjRect{0, 0, 640, 480});
        gobj_append(&d_->objects, root);
        // The count is set by hand next to the append, here and in add_box, to keep it in step
        // with the list.
        d_->object_count = 1;
        return d_;
    }

    // A top-level BOX named name.
    ObjRecord* add_box(const char* name, const char* id) {
        ObjRecord* o = ScrApp::named(d_, "BOX", name, id, ObjRect{0, 0, 10, 10});
        gobj_append(&d_->objects, o);
        d_->object_count++;
        return o;
    }

    // A TSO with text and the GUI sub Click attached to owner.
    ScriptObject* add_script(ObjRecord* owner, const char* text) {
        ObjRecord* t = ScrApp::script(d_, owner, text, nullptr);
        return scr_get_script_object(t);
    }

    // An empty name gives the drawing directory itself with a slash at its end, which the fault
    // test uses to list it.
    std::string drw(const char* name) const { return dir_.path() + "/shared/drw/" + name; }

    // Declared before app_, so it is destroyed after it and the directory outlives the application
    // that works in it.
    TestTempDir dir_{"scrreport"};
    ScrApp app_;
    // Null unless the test called new_drawing. The scripted application has its own drawing in
    // app_.d, which app_.close takes care of, not the code for d_.
    DrawingRecord* d_ = nullptr;
    std::string d_name_;
    char domain_[8] = "SHARED";
};

// ---- lines of a text ------------------------------------------------------------------------

TEST(ScrSplitLines, EveryKindOfLineEnd) {
    // Line ends are paired from the left: two different characters of CR and LF in a row make one
    // end, two equal ones make two. In "one\r\n\rtwo" the first two characters end "one" and the
    // remaining CR ends an empty line.
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\r\ntwo", {"one", "two"}},          // CR LF is one line end
        {"one\n\rtwo", {"one", "two"}},          // so is LF CR
        {"one\ntwo\n", {"one", "two"}},          // no empty last line
        {"one\rtwo\r", {"one", "two"}},          // CR alone
        {"one\n\ntwo", {"one", "", "two"}},      // LF LF: two ends
        {"one\r\rtwo", {"one", "", "two"}},      // CR CR: two ends
        {"one\r\n\r\ntwo", {"one", "", "two"}},  // two pairs
        {"one\r\n\rtwo", {"one", "", "two"}},    // a pair, then a CR of its own
        {"", {""}},                              // no line: one empty line
        {"\n", {""}},                            // one empty line
        {"single", {"single"}},
    };
    for (const Case& c : cases) {
        // PrintToString writes CR and LF as escapes, so the failing case can be told apart in the
        // test output.
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        uStringList out;
        // The list starts with an old entry to show that splitting replaces the contents instead
        // of adding to them.
        out.append(uNew<uString>("left over"));
        scr_split_lines(c.text, out);
        std::vector<std::string> got;
        uIterator it;
        for (uString* s = out.first(it); s != nullptr; s = out.next(it))
            got.emplace_back(s->c_str());
        EXPECT_EQ(got, c.lines);
    }
    // A null text counts as an empty one and also gives one empty line, so the result has a first
    // line in both cases.
    uStringList none;
    scr_split_lines(nullptr, none);
    ASSERT_EQ(none.count(), 1);
    EXPECT_STREQ(none.at(0)->c_str(), "");
}

// ---- the report path ------------------------------------------------------------------------

TEST(DocrptReportPath, ExtensionReplacedAndNothingCut) {
    // With 300 characters in one directory name the drawing path has 312 characters and the report
    // path 314. A fixed buffer of 256 characters on the way would show up as a cut name.
    std::string deep = "/" + std::string(300, 'd') + "/drw/main.g";
    struct Case {
        std::string drawing;
        std::string report;
    } cases[] = {
        {"/app/drw/main.g", "/app/drw/main.src"},
        {"/app/drw/pack.GP", "/app/drw/pack.src"},
        {"/app/d.x/main", "/app/d.x/main.src"}, // a point in a directory is no extension
        {"/app/drw/a.b.g", "/app/drw/a.b.src"},
        {deep, "/" + std::string(300, 'd') + "/drw/main.src"},
    };
    for (const Case& c : cases) {
        uString out;
        docrpt_report_path(out, c.drawing.c_str());
        EXPECT_EQ(std::string(out.c_str()), c.report);
    }
}

TEST_F(ScrReportTest, DateLineUsesTheDayAndMonthTexts) {
    // The fields count as in the C library: weekday 4 is Thursday with Sunday as 0, month 11 is
    // December with January as 0, and year 126 is 2026, counted from 1900. By the calendar that
    // day is a Monday, so the expected text also shows that the weekday is taken from tm_wday and
    // not worked out. The day of the month has no padding, while the time has two digits in each
    // part.
    std::tm t{};
    t.tm_wday = 4;
    t.tm_mon = 11;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    t.tm_year = 126;
    uString out;
    docrpt_date_line(out, t);
    EXPECT_EQ(std::string(out.c_str()), key("THU") + " " + key("DEC") + " 7 09:05:03 2026");
    // If the catalogue gave back the bare key, both sides of the comparison above would still
    // agree. This check rules that out.
    EXPECT_NE(key("THU"), "THU") << "the day names are in the catalogue";
}

// ---- the sections of one script --------------------------------------------------------------

TEST_F(ScrReportTest, AnimationsListedOnceSortedAndScriptsNotCounted) {
    // The script hangs on the box as an attached object as well, yet the list must say that there
    // are no animations.
    new_drawing("anims.g");
    ObjRecord* box = add_box("Tank", "#1001");
    ScriptObject* s = add_script(box, "");
    std::string none = written_by([&](uTextFile& f) { s->write_report_animations(f); });
    EXPECT_EQ(none, key("tsr_animtypes") + "\n" + key("tsr_noanims") + "\n");

    // PAINT comes twice and before BAR, so the expected two lines show both the removal of
    // duplicates and the sorting.
    for (int type : {GT_PAINT, GT_BAR, GT_PAINT}) {
        ObjRecord* a = gobj_create_attached(d_, box, type);
        ASSERT_NE(a, nullptr);
        gobj_append(&box->first_attached, a);
        box->attached_count++;
    }
    std::string two = written_by([&](uTextFile& f) { s->write_report_animations(f); });
    std::vector<std::string> kinds = {key("tsr_animBAR"), key("tsr_animPAINT")};
    // The order follows the catalogue texts as the reader sees them, not the type numbers, so the
    // expected lines are sorted after the lookup.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(two, key("tsr_animtypes") + "\n        " + kinds[0] + "\n        " + kinds[1] + "\n");
}

TEST_F(ScrReportTest, TocWithoutSubsSaysNoEventRoutinesAndMarksAFailedCompile) {
    new_drawing("toc.g");
    ObjRecord* box = add_box("Tank", "#1001");
    ScriptObject* s = add_script(box, "Sub x()\nEnd Sub\n");
    // add_script gives the script the GUI sub Click, so the names are removed to reach the case
    // without event routines. The Sub x in the source must not be listed in their place.
    s->gui_subs.set_names(nullptr);
    s->compiled_ok = 0;
    std::vector<std::string> lines =
        split(written_by([&](uTextFile& f) { s->write_report_toc(f); }));
    std::vector<std::string> want = {key_s("tsr_objectphrase", "Tank"), key("tsr_toccantcompile"),
                                     key("tsr_eventroutines"), key("tsr_noevtrtns"),
                                     key("tsr_animtypes"), key("tsr_noanims")};
    EXPECT_EQ(lines, want);
}

TEST_F(ScrReportTest, TocListsGuiSubsAndTagEventsWithTheirLines) {
    build_app();
    ScriptObject* g = scr_get_script_object(app_.tso[2]);
    // The table of contents is taken after a good compile, so the line about a failed compile is
    // absent and the event routines follow the object line directly.
    ASSERT_EQ(g->compile(app_.group, 0), 0) << g->error.text.c_str();
    std::vector<std::string> lines =
        split(written_by([&](uTextFile& f) { g->write_report_toc(f); }));
    // Stops the test before lines[0] to lines[4] are read from a vector that is too short.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], key_s("tsr_objectphrase", "Group1"));
    EXPECT_EQ(lines[1], key("tsr_eventroutines"));
    char click[256];
    scr_format_key(click, sizeof click, "tsr_evttocline", "sd", "Click", 1);
    EXPECT_EQ(lines[2], click);
    char level[256];
    scr_format_key(level, sizeof level, "tsr_evttocline", "sd", "OnLevel", 6);
    // A sub started by tags has its triggers added to the same line, separated by a comma and a
    // blank. The line for Click above has no such part.
    EXPECT_EQ(lines[3], std::string(level) + key("tsr_triggeredby") + "Level, Alarm");
    EXPECT_EQ(lines[4], key("tsr_animtypes"));
}

TEST_F(ScrReportTest, DetailsOfAFailedCompileSplitTheErrorText) {
    struct Case {
        const char* error_text;
        std::vector<std::string> more;
    } cases[] = {
        {"first\r\nsecond", {"first", "second"}},
        {"only\n", {"only"}},
        {"", {""}},
    };
    new_drawing("fail.g");
    ObjRecord* box = add_box("Tank", "#1001");
    ScriptObject* s = add_script(box, "a = 1\nb = (\nc = 3\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error_text);
        // The failure is set by hand rather than by compiling, so that code, line and text are
        // known exactly. The script is shared by the cases, so the whole state is set again on
        // each turn.
        s->compiled_ok = 0;
        s->code.clear();
        s->error.code = 12;
        s->error.line = 2;
        s->error.text = c.error_text;
        std::vector<std::string> lines =
            split(written_by([&](uTextFile& f) { s->write_report_details(f); }));
        char info[256];
        // The error code comes first and the line second; the different values 12 and 2 would
        // reveal a swap.
        scr_format_key(info, sizeof info, "tsr_dtlcantcmpinfo", "dd", 12, 2);
        std::vector<std::string> want = {key_s("tsr_objectphrase", "Tank"), "",
                                         key("tsr_dtlcantcompile"), info};
        // The error text is split by the same rules as scr_split_lines: a final line feed adds no
        // line, and an empty text still gives one line with nothing in it.
        for (const std::string& m : c.more)
            want.push_back(key_s("tsr_dtlcantcmpmore", m));
        want.push_back("");
        want.push_back(key("tsr_variables"));
        want.push_back(key("tsr_cantcompvars"));
        want.push_back("");
        want.push_back(key("tsr_sourcecode"));
        // The three extra lines are the source listing that is read by index below.
        ASSERT_GE(lines.size(), want.size() + 3);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + want.size()), want);
        // The listing marks the error line only.
        char l1[64], l2[64], l3[64];
        scr_format_key(l1, sizeof l1, "tsr_sourceline", "ds", 1, "a = 1");
        scr_format_key(l2, sizeof l2, "tsr_sourcelineerr", "ds", 2, "b = (");
        scr_format_key(l3, sizeof l3, "tsr_sourceline", "ds", 3, "c = 3");
        EXPECT_EQ(lines[want.size()], l1);
        EXPECT_EQ(lines[want.size() + 1], l2);
        EXPECT_EQ(lines[want.size() + 2], l3);
    }
}

TEST_F(ScrReportTest, ScriptOfAnObjectPackHasNoVariablesReport) {
    new_drawing("pack.gp");
    ObjRecord* box = add_box("Tank", "#1001");
    ScriptObject* s = add_script(box, "Dim counter As Integer\nSub x()\nEnd Sub\n");
    // The script's own drawing name and that of its source are changed together, here and again
    // below. The second half compiles the same text once more, so only the drawing name differs
    // between the two reports.
    s->set_drawing_name("pack.gp");
    s->source.drawing = "pack.gp";
    ASSERT_EQ(s->compile(box, 0), 0) << s->error.text.c_str();
    std::vector<std::string> lines =
        split(written_by([&](uTextFile& f) { s->write_report_details(f); }));
    std::vector<std::string> want = {key_s("tsr_objectphrase", "Tank"), "", key("tsr_variables"),
                                     key("tsr_nopackvars"), "", key("tsr_sourcecode")};
    ASSERT_GE(lines.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + want.size()), want);

    // The same script in a drawing lists its variables, without the start-up sub.
    s->set_drawing_name("plain.g");
    s->source.drawing = "plain.g";
    ASSERT_EQ(s->compile(box, 0), 0) << s->error.text.c_str();
    std::string text = written_by([&](uTextFile& f) { s->write_report_details(f); });
    EXPECT_EQ(text.find(key("tsr_nopackvars")), std::string::npos);
    EXPECT_NE(text.find(key("tsr_globalvars")), std::string::npos) << text;
    EXPECT_EQ(text.find("PRIVATESPECIALSTARTUP"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << "no doubled line ends:\n" << text;
}

// ---- collecting ------------------------------------------------------------------------------

TEST_F(ScrReportTest, WalkTakesTheFirstScriptOfEachObjectDepthFirst) {
    new_drawing("walk.g");
    ObjRecord* b = add_box("b", "#1001");
    ObjRecord* group = ScrApp::named(d_, "COMPOSITE", "G", "#1002", ObjRect{0, 0, 10, 10});
    gobj_append(&d_->objects, group);
    ObjRecord* inner = ScrApp::named(d_, "BOX", "in", "#1003", ObjRect{0, 0, 5, 5});
    ObjRecord* inner2 = ScrApp::named(d_, "BOX", "in2", "#1004", ObjRect{0, 0, 5, 5});
    // Members of a composite hang in its own data, not in the list of attached objects. The links
    // are made by hand: first and count in the data, next and prev between the members, and parent
    // in each of them, leading back to the group.
    CompositeData* cd = static_cast<CompositeData*>(gobj_data(group));
    cd->first = inner;
    cd->count = 2;
    inner->parent = group;
    inner2->parent = group;
    inner->next = inner2;
    inner2->prev = inner;
    // Added last although its name sorts first, so that the order of the walk (b, the group's
    // members, A) differs from the sorted order checked further down.
    ObjRecord* a = add_box("A", "#1005");
    ScriptObject* sb = add_script(b, "");
    ScriptObject* second = add_script(b, ""); // a second script of b: not reported
    ScriptObject* sin = add_script(inner, "");
    ScriptObject* sin2 = add_script(inner2, "");
    ScriptObject* sa = add_script(a, "");
    std::vector<ScriptObject*> seen;
    // The callback is a plain function pointer, so the lambda captures nothing and gets the vector
    // through arg. The result counts the reported scripts: b, in, in2 and A make 4, as the group
    // has no script itself and the second one of b is passed over.
    int n = docrpt_walk_scripted_objects(
        d_,
        [](ObjRecord* tso, void* arg) {
            static_cast<std::vector<ScriptObject*>*>(arg)->push_back(scr_get_script_object(tso));
        },
        &seen);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(seen, (std::vector<ScriptObject*>{sb, sin, sin2, sa}));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), second), 0);

    std::vector<DocObjectEntry> entries;
    docrpt_collect_objects(d_, entries);
    std::vector<std::string> paths;
    for (const DocObjectEntry& e : entries)
        paths.emplace_back(e.path.c_str());
    // Without case: A before b.
    EXPECT_EQ(paths, (std::vector<std::string>{"A", "b", "G\\in", "G\\in2"}));
    // The entry names the object that owns the script, not the TSO attached to it.
    EXPECT_EQ(entries[0].object, a);
    EXPECT_EQ(entries[0].script, sa);
}

TEST_F(ScrReportTest, TagsInExactCaseOrderWithPathsDescending) {
    // Scripts with tag variables set directly (as a compile leaves them).
    ScriptObject sa(nullptr, nullptr, "SHARED", "t.g");
    ScriptObject sb(nullptr, nullptr, "SHARED", "t.g");
    ScriptObject sc(nullptr, nullptr, "SHARED", "t.g");
    sa.tags.append(uNew<RtdbTagVar>(uString("flow")));
    sa.tags.append(uNew<RtdbTagVar>(uString("Level")));
    sb.tags.append(uNew<RtdbTagVar>(uString("Level")));
    sc.tags.append(uNew<RtdbTagVar>(uString("level"))); // another tag than Level
    // The entries come in ascending path order, as docrpt_collect_objects leaves them. Collecting
    // the tags works from path and script, so the object may be null here.
    std::vector<DocObjectEntry> entries = {
        {uString("a"), nullptr, &sa}, {uString("b"), nullptr, &sb}, {uString("c"), nullptr, &sc}};
    std::vector<TagUseEntry> tags;
    docrpt_collect_tags(entries, tags);
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (const TagUseEntry& t : tags) {
        std::vector<std::string> paths;
        uIterator it;
        for (uString* p = t.paths.first(it); p != nullptr; p = t.paths.next(it))
            paths.emplace_back(p->c_str());
        got.emplace_back(t.tag.c_str(), paths);
    }
    using P = std::pair<std::string, std::vector<std::string>>;
    // Exact order goes by character code: "L" (76) comes before "f" (102) and "l" (108), so Level
    // and level stay two tags with flow between them. Level is used by a and b, and its paths come
    // out as b, a.
    EXPECT_EQ(got, (std::vector<P>{P{"Level", {"b", "a"}}, P{"flow", {"a"}}, P{"level", {"c"}}}));
}

// ---- the report file ------------------------------------------------------------------------

TEST_F(ScrReportTest, DrawingWithoutScriptsGivesNoFile) {
    new_drawing("plain.g");
    add_box("Tank", "#1001");
    EXPECT_EQ(docrpt_write(d_, drw("plain.src").c_str(), 80), DOCRPT_NO_SCRIPTS);
    struct stat st;
    // stat has to fail: a drawing without scripts must not leave even an empty report behind.
    EXPECT_NE(stat(drw("plain.src").c_str(), &st), 0);
}

TEST_F(ScrReportTest, ReportThatCannotBeMadeGivesCantOpen) {
    build_app();
    EXPECT_EQ(docrpt_write(app_.d, (dir_.path() + "/missing/scripts.src").c_str(), 80),
              DOCRPT_CANT_OPEN);
    if (geteuid() != 0) { // permissions do not hold for root
        std::string locked = dir_.path() + "/locked";
        ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
        EXPECT_EQ(docrpt_write(app_.d, (locked + "/scripts.src").c_str(), 80), DOCRPT_CANT_OPEN);
        // Gives the write permission back before the temporary directory is cleaned up.
        chmod(locked.c_str(), 0755);
    }
}

TEST_F(ScrReportTest, EveryFailedFileStepFailsTheReportAndKeepsTheOldOne) {
    build_app();
    std::string path = drw("scripts.src");
    const std::string old_report = "an older report\n";
    std::string fresh_report;
    // A good run first supplies the reference for the size of a complete report.
    ASSERT_EQ(docrpt_write(app_.d, path.c_str(), 80), DOCRPT_OK);
    fresh_report = test_read_file(path);
    // The first function puts the old report back before a run, the second writes the report and
    // tells whether that worked, and the third checks what is on disk afterwards.
    long points = test_each_fault(
        OSL_FAULT_ALL, [&] { ASSERT_TRUE(test_write_file(path, old_report)); },
        [&] { return docrpt_write(app_.d, path.c_str(), 80) == DOCRPT_OK; },
        [&](long n, bool ok) {
            std::string now = test_read_file(path);
            if (ok) {
                // Only the sizes are compared, because the report carries the date and time of its
                // writing and two runs may differ there.
                EXPECT_EQ(now.size(), fresh_report.size()) << "run " << n;
            } else {
                // Only a failed directory sync after the rename leaves the
                // new report; never a part of it.
                EXPECT_TRUE(now == old_report || now.size() == fresh_report.size()) << "run " << n;
            }
            // The report is first written under a temporary name that contains ".scripts.src.". No
            // such file may remain, whether the run worked or failed.
            std::vector<std::string> left = test_list_dir(drw(""));
            for (const std::string& f : left)
                EXPECT_EQ(f.find(".scripts.src."), std::string::npos) << f;
        });
    EXPECT_GE(points, 3) << "the report is written, synced and renamed";
}

// ---- the command ----------------------------------------------------------------------------

struct CommandContext {
    DrawingRecord* current; // as the editor's context: the drawing first
    int other;
};

TEST_F(ScrReportTest, CommandReportsBesideTheDrawingAndShowsThePath) {
    build_app();
    std::string path = drw("scripts.g");
    // The path must come from malloc, as strdup does it, because it is released with std::free
    // when it is replaced below.
    app_.d->path = strdup(path.c_str());
    CommandContext ctx{app_.d, 0};
    // An event other than DOCRPT_EXECUTE returns 0 as well, so the missing message box is what
    // shows that nothing was done.
    EXPECT_EQ(scr_cmd_document_scripts(&ctx, 50), 0);
    EXPECT_EQ(testhost_count("host_message_box_styled"), 0) << "only the execute event runs";
    EXPECT_EQ(scr_cmd_document_scripts(&ctx, DOCRPT_EXECUTE), 0);
    TestHostCall box = testhost_last("host_message_box_styled");
    ASSERT_EQ(box.args.size(), 3u);
    EXPECT_EQ(box.args[0], key_s("TS_VBDOCSAVESUC", drw("scripts.src")));
    EXPECT_EQ(box.args[1], "");
    EXPECT_EQ(box.args[2], "4");
    struct stat st;
    EXPECT_EQ(stat(drw("scripts.src").c_str(), &st), 0);

    // A path longer than 128 characters is not cut: the report lies beside
    // the drawing and the message names it.
    std::string deep = dir_.path() + "/" + std::string(140, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    std::free(app_.d->path);
    app_.d->path = strdup((deep + "/scripts.g").c_str());
    // Forgets the earlier calls, so the message box checked next can only come from the second
    // report.
    testhost_reset();
    EXPECT_EQ(scr_cmd_document_scripts(&ctx, DOCRPT_EXECUTE), 0);
    EXPECT_EQ(testhost_last("host_message_box_styled").args.at(0),
              key_s("TS_VBDOCSAVESUC", deep + "/scripts.src"));
    EXPECT_EQ(stat((deep + "/scripts.src").c_str(), &st), 0);
    EXPECT_EQ(test_list_dir(deep).size(), 1u) << "no file under a cut name";

    // Without a current drawing the command returns 0 and makes no host call, not even for an
    // error message.
    CommandContext none{nullptr, 0};
    testhost_reset();
    EXPECT_EQ(scr_cmd_document_scripts(&none, DOCRPT_EXECUTE), 0);
    EXPECT_TRUE(testhost_calls().empty());
}

TEST_F(ScrReportTest, CommandErrorsGoThroughTheScriptMessages) {
    struct Case {
        const char* what;
        std::function<std::string(DrawingRecord*)> prepare; // sets the path, returns the message
    };
    build_app();
    std::vector<Case> cases = {
        {"unwritable directory",
         [&](DrawingRecord* d) {
             std::string p = dir_.path() + "/missing/scripts.g";
             d->path = strdup(p.c_str());
             return key_s("PANTSR_CANTOPENFILE", dir_.path() + "/missing/scripts.src");
         }},
        {"drawing without a path",
         [&](DrawingRecord*) { return key("PANTSR_OTHERERROR"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a path. The second one relies on this, as its prepare function
        // sets none and only returns the expected message.
        std::free(app_.d->path);
        app_.d->path = nullptr;
        std::string want = c.prepare(app_.d);
        testhost_reset();
        // Set again after the reset, so the command runs as in the editor, the same as after
        // SetUp.
        testhost_set_default("host_program_kind", PK_EDITOR);
        CommandContext ctx{app_.d, 0};
        // The command returns 0 on failure too, so the error can be seen only in the message box.
        // Errors use the plain box with the title ERROR; the styled box is kept for success.
        EXPECT_EQ(scr_cmd_document_scripts(&ctx, DOCRPT_EXECUTE), 0);
        TestHostCall shown = testhost_last("host_message_box");
        ASSERT_EQ(shown.args.size(), 3u);
        EXPECT_EQ(shown.args[0], want);
        EXPECT_EQ(shown.args[1], key("ERROR"));
        EXPECT_EQ(testhost_count("host_message_box_styled"), 0);
    }

    // A drawing without scripts is answered with a message of its own, and no file is made beside
    // it.
    new_drawing("plain.g");
    d_->path = strdup(drw("plain.g").c_str());
    testhost_reset();
    CommandContext ctx{d_, 0};
    EXPECT_EQ(scr_cmd_document_scripts(&ctx, DOCRPT_EXECUTE), 0);
    EXPECT_EQ(testhost_last("host_message_box").args.at(0), key("PANTSR_NOTESSMIR"));
    struct stat st;
    EXPECT_NE(stat(drw("plain.src").c_str(), &st), 0);
}

// ---- the whole report -------------------------------------------------------------------------

// Compares a report with a golden file whose lines "@APPDIR@" and "@DATE@"
// stand for the centred application directory and the centred date line.
void expect_golden(const std::string& report, const std::string& golden_path, const std::string& app) {
    std::vector<std::string> got = split(report);
    std::vector<std::string> want = split(test_read_file(golden_path));
    // An empty golden text stops the test here, as it would otherwise match an empty report.
    ASSERT_FALSE(want.empty()) << golden_path;
    // Equal line counts are required before the loop, which reads both vectors with one index.
    ASSERT_EQ(got.size(), want.size()) << report;
    // Any number of leading blanks is accepted, so the centring of the date line is not checked
    // here. The day may have one or two digits, while the parts of the time need two.
    std::regex date(" *[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        if (want[i] == "@APPDIR@")
            EXPECT_EQ(got[i], centred(app));
        else if (want[i] == "@DATE@")
            EXPECT_TRUE(std::regex_match(got[i], date)) << got[i];
        else
            EXPECT_EQ(got[i], want[i]);
    }
}

TEST_F(ScrReportTest, ScrtoolReportOfTheScriptedApplicationEqualsTheGoldenFile) {
    // The tool builds and reports its own application in separate processes, so it gets a
    // directory of its own instead of the one the fixture has prepared.
    TestTempDir app("scrrptapp");
    TestRunOptions opt;
    // Hands the data root to the child process, so that its messages come from the same catalogues
    // as the expected texts.
    opt.env = {std::string("QVROOT=") + SCR_REPORT_ROOT};
    std::string tool = test_build_path("tools/scrtool");
    TestRunResult made = test_run_program({tool, "fixture", app.path()}, opt);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    TestRunResult r = test_run_program({tool, "report", app.path(), "SHARED", "scripts.g"}, opt);
    std::string report_path = app.path() + "/shared/drw/scripts.src";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Standard output must hold just the success message and a line feed. Any further output fails
    // the test.
    EXPECT_EQ(r.out, key_s("TS_VBDOCSAVESUC", report_path) + "\n");
    expect_golden(test_read_file(report_path), QV_FIXTURE_DIR "/script/scripts_report.src", app.path());
}

TEST_F(ScrReportTest, ReportWithAFailingScriptShowsTheErrorAndTheMarkedLine) {
    build_app();
    ScriptObject* box = scr_get_script_object(app_.tso[1]);
    // The bracket opened in the third line is never closed. The source is replaced after the
    // application was built and is not compiled here, so the error can reach the report only
    // through the compile done while writing it.
    box->source.text = "Sub scripts_g1001_Click(Button As Integer, X As Long, Y As Long)\n"
                       "    Dim a As Integer\n"
                       "    a = (Level\n"
                       "End Sub\n";
    std::string path = drw("scripts.src");
    // The width has to be DOCRPT_CENTRE_WIDTH, because expect_golden centres the expected
    // directory line with that constant.
    ASSERT_EQ(docrpt_write(app_.d, path.c_str(), DOCRPT_CENTRE_WIDTH), DOCRPT_OK);
    expect_golden(test_read_file(path), QV_FIXTURE_DIR "/script/scripts_report_error.src", dir_.path());
}

} // namespace
