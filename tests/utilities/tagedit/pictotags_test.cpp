// Pictotags end to end: a rename carried out by the tag edit engine
// (tagdbtool rename), and the built program run directly on work files the
// engine's writer made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/msg.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/elock.h"
#include "cfgdb/tge.h"
#include "cfgdb/tgefile.h"
#include "platform/os/osl.h"
#include "tests/support/fault.h"
#include "tests/support/testhost.h"
#include "tests/utilities/tagedit/tgu_app.h"
#include "utilities/tagedit/tgu.h"
#include "script/scr_engine.h"
#include "script/scr_object.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class Pictotags : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        ASSERT_EQ(f_.make(), "");
    }

    const std::string& app() { return f_.app.app(); }

    // Writes <app>/pictotags.tei for renaming LEVEL1 as the engine writes
    // it in its check pass.
    void write_work_file() {
        ASSERT_EQ(tagdb_open(app().c_str()), 0);
        ASSERT_EQ(elock_lock_exclusive(0), 0);
        AcCatalogue* cat = acm_new_catalogue(f_.app.root().c_str());
        ASSERT_NE(cat, nullptr);
        ASSERT_EQ(acm_read_map(cat), 0);
        TagEditSession* session = nullptr;
        TagChange* change = nullptr;
        ASSERT_EQ(tge_new_session(f_.app.root().c_str(), app().c_str(), cat, &session), 0);
        EXPECT_EQ(tge_prepare(session, "LEVEL1", &change), 0);
        if (change) {
            change->new_tag = change->current;
            std::snprintf(change->new_tag.name, sizeof change->new_tag.name, "TANKLEVEL");
            change->mask = TAG_CHG_NAME;
            TgeTaskWork* task = tge_find_task_work(change->tasks, "pictotags");
            EXPECT_NE(task, nullptr);
            EXPECT_EQ(tge_write_work_file(change, task), 0);
        }
        tge_free_change(&change);
        tge_free_session(session);
        elock_release_all();
        tagdb_close();
        acm_free_catalogue(cat);
    }

    TestRunResult run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {test_build_path("pictotags")};
        argv.insert(argv.end(), args.begin(), args.end());
        TestRunOptions opt;
        opt.env = f_.app.env();
        opt.stderr_to_out = true;
        return test_run_program(argv, opt);
    }

    std::string a_path() { return f_.app.drawing_path("SHARED", "a.g"); }
    std::string b_path() { return f_.app.drawing_path("USER", "b.g"); }

    // The value tags of a.g's BAR, PAINT and PEN, "|"-joined ("-" when
    // the drawing cannot be loaded).
    std::string a_tags(const std::string& domain = "SHARED") {
        DrawingRecord* d = f_.app.load_drawing(domain, "a.g");
        if (!d)
            return "-";
        ObjRecord* pen = tgu_attached(tgu_attached(tgu_top(d, "#4"), GT_CHART), GT_PEN);
        std::string out = tgu_attr(tgu_attached(tgu_top(d, "#2"), GT_BAR), TGU_F_VALTAG) + "|" +
                          tgu_attr(tgu_attached(tgu_top(d, "#3"), GT_PAINT), TGU_F_VALTAG) + "|" +
                          (pen ? tgu_attr(pen, TGU_F_VALTAG) : "");
        drw_free(d);
        return out;
    }

    // b.g's script: "old" when its drawing, source and compiled code all
    // name LEVEL1, "new" when all name TANKLEVEL, else what each says.
    // The whole rename as the next program that opens the application sees
    // it: "old" when the drawings, the script, the tag row, every
    // cross-reference, the in-process CT row and the pen row all name
    // LEVEL1, "new" when all name TANKLEVEL, else what each says.
    std::string rename_state() {
        std::vector<std::pair<std::string, std::string>> parts;
        const std::string tags = a_tags();
        parts.push_back({"a.g", tags == "LEVEL1|LEVEL1|LEVEL1"           ? "old"
                                : tags == "TANKLEVEL|TANKLEVEL|TANKLEVEL" ? "new"
                                                                          : tags});
        parts.push_back({"b.g", b_script()});
        if (tagdb_open(app().c_str()) != 0)
            return "the tag database does not open";
        TagRecord row{};
        const bool has_old = tagdb_read_tag(nullptr, "LEVEL1", &row) == 0;
        const bool has_new = tagdb_read_tag(nullptr, "TANKLEVEL", &row) == 0;
        parts.push_back({"tag row", has_old && !has_new   ? "old"
                                    : has_new && !has_old ? "new"
                                                          : "both or none"});
        XrefRecord x{};
        int member = 0, old_refs = 0, new_refs = 0;
        for (int rc = tagdb_first_tag_xref("LEVEL1", &x, &member); rc == 0;
             rc = tagdb_next_tag_xref("LEVEL1", &x, &member))
            old_refs++;
        for (int rc = tagdb_first_tag_xref("TANKLEVEL", &x, &member); rc == 0;
             rc = tagdb_next_tag_xref("TANKLEVEL", &x, &member))
            new_refs++;
        tagdb_close();
        parts.push_back({"xrefs", new_refs == 0 ? "old"
                                  : old_refs == 0 ? "new"
                                                  : std::to_string(old_refs) + " old, " +
                                                        std::to_string(new_refs) + " new"});
        const auto global = f_.app.rows(f_.app.ct("global.ac", "global"), {"ID", "TAG"});
        parts.push_back({"global", global == std::vector<std::string>{"43|LEVEL1"}      ? "old"
                                   : global == std::vector<std::string>{"43|TANKLEVEL"} ? "new"
                                                                                        : "mixed"});
        const auto pen = f_.app.rows(f_.app.ct("graph.ac", "pen"), {"VALTAG"});
        parts.push_back({"pen", pen == std::vector<std::string>{"LEVEL1"}      ? "old"
                                : pen == std::vector<std::string>{"TANKLEVEL"} ? "new"
                                                                               : "mixed"});
        bool same = true;
        for (const auto& p : parts)
            same = same && p.second == parts[0].second;
        if (same && (parts[0].second == "old" || parts[0].second == "new"))
            return parts[0].second;
        std::string out;
        for (const auto& p : parts)
            out += p.first + " " + p.second + "; ";
        return out;
    }

    std::string b_script() {
        DrawingRecord* d = f_.app.load_drawing("USER", "b.g");
        if (!d)
            return "b.g does not load";
        ObjRecord* tso = tgu_attached(tgu_top(d, "#2"), GT_TSO);
        ScriptObject* s = tso ? scr_get_script_object(tso) : nullptr;
        std::string out;
        if (!s) {
            out = "no script";
        } else {
            const bool source_new = std::strstr(s->source.text.c_str(), "TANKLEVEL") != nullptr;
            bool code_new = false;
            for (int i = 0; i < s->tags.count(); i++)
                code_new = code_new || s->tags.at(i)->name() == "TANKLEVEL";
            bool events_new = false;
            for (int i = 0; i < s->tag_events.count(); i++)
                for (int j = 0; j < s->tag_events.at(i)->triggers.count(); j++)
                    events_new = events_new ||
                                 s->tag_events.at(i)->triggers.at(j)->name() == "TANKLEVEL";
            if (source_new == code_new && code_new == events_new)
                out = source_new ? "new" : "old";
            else
                out = std::string("source ") + (source_new ? "new" : "old") + ", code " +
                      (code_new ? "new" : "old") + ", drawing " + (events_new ? "new" : "old");
        }
        drw_free(d);
        scr_engine_reset();
        return out;
    }

    TguApp f_;
};

// The shipped installation sends the drawings' references to Pictotags:
// the AC map knows every CT of graph.ac (the engine finds the CT of a
// cross-reference there), each names the program, and the map still reads
// with its translations.
TEST(PictotagsInstallation, TheMapListsTheAnimationCtsWithTheirProgram) {
    testhost_reset();
    setenv("QVROOT", QV_SOURCE_DIR "/data", 1);
    msg_set_root(QV_SOURCE_DIR "/data");
    AcCatalogue* cat = acm_new_catalogue(QV_SOURCE_DIR "/data");
    ASSERT_NE(cat, nullptr);
    ASSERT_EQ(acm_read_map(cat), 0);
    EXPECT_EQ(acm_read_translations(cat), 0);
    for (const char* ct : {"pnt", "bar", "sym", "sel", "inp", "txt", "pen", "fkey", "window", "leg",
                           "chart", "scrivane", "beep", "prs"}) {
        TableDesc* t = acm_find_table(cat, ct);
        ASSERT_NE(t, nullptr) << ct;
        EXPECT_STREQ(t->tagedit, "pictotags") << ct;
    }
    for (const TestHostCall& c : testhost_calls_of("host_error_box"))
        ADD_FAILURE() << c.args.at(0);
    acm_free_catalogue(cat);
}

// The rename as the engine carries it out: the CT cell in-process, the
// drawings by Pictotags in both passes, then the tag row and its
// cross-references.
TEST_F(Pictotags, ARenameReachesTheCtTheDrawingsTheScriptAndTheTagDatabase) {
    const std::vector<std::string> before = tgu_files(app());
    TestRunOptions opt;
    opt.env = f_.app.env();
    opt.stderr_to_out = true;
    TestRunResult r = test_run_program(
        {test_build_path("tools/tagdbtool"), app(), "rename", "LEVEL1", "TANKLEVEL"}, opt);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out;

    TableDesc* global = f_.app.ct("global.ac", "global");
    EXPECT_EQ(f_.app.rows(global, {"ID", "TAG"}), (std::vector<std::string>{"43|TANKLEVEL"}));
    EXPECT_EQ(a_tags(), "TANKLEVEL|TANKLEVEL|TANKLEVEL");

    DrawingRecord* b = f_.app.load_drawing("USER", "b.g");
    ASSERT_NE(b, nullptr);
    ObjRecord* box = tgu_top(b, "#2");
    ObjRecord* tso = tgu_attached(box, GT_TSO);
    ASSERT_NE(tso, nullptr);
    EXPECT_EQ(tgu_attr(tso, 2299, 1), "TANKLEVEL");
    EXPECT_EQ(tgu_attr(tso, 2301), "TANKLEVEL");
    uException::reset();
    try {
        EXPECT_EQ(scr_source_contains(box, "a = TANKLEVEL"), 1);
        EXPECT_EQ(scr_source_contains(box, "LEVEL1"), 0);
    } catch (...) {
        uException::check();
        ADD_FAILURE() << uException::text();
    }
    drw_free(b);

    TableDesc* chart = f_.app.ct("graph.ac", "chart");
    TableDesc* pen = f_.app.ct("graph.ac", "pen");
    EXPECT_EQ(f_.app.rows(chart, {"DISPLAY", "SYMBOLID"}), (std::vector<std::string>{"A|#5"}));
    EXPECT_EQ(f_.app.rows(pen, {"DISPLAY", "CHARTID", "SYMBOLID", "VALTAG"}),
              (std::vector<std::string>{"A|#5|#6|TANKLEVEL"}));

    ASSERT_EQ(tagdb_open(app().c_str()), 0);
    TagRecord t{};
    EXPECT_EQ(tagdb_read_tag(nullptr, "TANKLEVEL", &t), 0);
    EXPECT_NE(tagdb_read_tag(nullptr, "LEVEL1", &t), 0);
    tagdb_close();
    std::vector<std::string> xrefs = f_.app.xref_rows();
    int renamed = 0;
    for (const std::string& x : xrefs) {
        EXPECT_FALSE(has(x, "|LEVEL1")) << x;
        renamed += has(x, "|TANKLEVEL");
    }
    EXPECT_EQ(renamed, 6);

    std::vector<std::string> after = tgu_files(app());
    after.erase(std::remove(after.begin(), after.end(), "xxtgedit.teo"), after.end());
    EXPECT_EQ(after, before);
}

// Without -U the program only checks: exit 0, nothing written.
TEST_F(Pictotags, WithoutUpdateEveryDrawingStaysByteIdentical) {
    write_work_file();
    const std::string a = tgu_read_file(a_path()), b = tgu_read_file(b_path());
    const std::vector<std::string> before = tgu_files(app());
    TestRunResult r = run({"-Ipictotags.tei"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(tgu_read_file(a_path()), a);
    EXPECT_EQ(tgu_read_file(b_path()), b);
    EXPECT_EQ(tgu_files(app()), before);
}

TEST_F(Pictotags, WithUpdateBothDrawingsAreRewritten) {
    write_work_file();
    const std::string b = tgu_read_file(b_path());
    TestRunResult r = run({"-ipictotags.tei", "-u"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(a_tags(), "TANKLEVEL|TANKLEVEL|TANKLEVEL");
    EXPECT_NE(tgu_read_file(b_path()), b);
}

// The drawing is named by domain and name together.
TEST_F(Pictotags, TheSameDrawingNameInTwoDomainsIsTwoDrawings) {
    ASSERT_EQ(f_.save_a("USER", "a.g"), "");
    ASSERT_EQ(f_.xref("LEVEL1", "VALTAG", "BAR", "A.G", "#2", "", "GRAPH", "USER"), "");
    write_work_file();
    TestRunResult r = run({"-Ipictotags.tei", "-U"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(a_tags("SHARED"), "TANKLEVEL|TANKLEVEL|TANKLEVEL");
    // Only its BAR was listed in USER.
    EXPECT_EQ(a_tags("USER"), "TANKLEVEL|LEVEL1|LEVEL1");
}

// A failed drawing fails the run, and the run is one change: no other
// drawing is saved, and no temporary stays behind.
TEST_F(Pictotags, AMissingDrawingFailsTheRunAndNoOtherDrawingIsSaved) {
    ASSERT_EQ(f_.xref("LEVEL1", "VALTAG", "BAR", "C.G", "#2", "", "GRAPH", "SHARED"), "");
    write_work_file();
    const std::vector<std::string> files = tgu_files(app());
    const std::string a = tgu_read_file(a_path());
    TestRunResult r = run({"-Ipictotags.tei", "-U"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "The drawing SHARED:C.G cannot be opened.")) << r.out;
    EXPECT_EQ(tgu_read_file(a_path()), a);
    EXPECT_EQ(b_script(), "old");
    EXPECT_EQ(tgu_files(app()), files);
}

// Domain and drawing of a record become path components: anything but one
// plain component is refused before a file is touched.
TEST_F(Pictotags, ARecordNamingAPathOutsideTheDrawingsIsRefused) {
    ASSERT_EQ(f_.save_a("SHARED", "x"), "");
    std::filesystem::rename(f_.app.drawing_path("SHARED", "x"), app() + "/shared/x");
    const std::string outside = tgu_read_file(app() + "/shared/x");
    ASSERT_EQ(f_.xref("LEVEL1", "VALTAG", "BAR", "../x", "#2", "", "GRAPH", "SHARED"), "");
    write_work_file();
    TestRunResult r = run({"-Ipictotags.tei", "-U"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "(domain SHARED, drawing ../x, object #2, table BAR)")) << r.out;
    EXPECT_EQ(tgu_read_file(app() + "/shared/x"), outside);
    EXPECT_EQ(a_tags(), "LEVEL1|LEVEL1|LEVEL1");
}

// A member tag is renamed with its structure, never alone: the work file
// is refused, naming the tag, and nothing changes.
TEST_F(Pictotags, AMemberTagRenameIsRefusedWithItsReason) {
    TagRecord old_tag{}, new_tag{};
    std::snprintf(old_tag.name, sizeof old_tag.name, "PUMP.SPEED");
    std::snprintf(old_tag.flags, sizeof old_tag.flags, "M");
    new_tag = old_tag;
    std::snprintf(new_tag.name, sizeof new_tag.name, "PUMP.RATE");
    TagEditFile* f = tge_new_work_file(&new_tag, &old_tag);
    ASSERT_NE(f, nullptr);
    f->header.mask = TAG_CHG_NAME;
    ASSERT_EQ(tge_create_work_file(f, (app() + "/member.tei").c_str()), 0);
    TgeRecord rec{};
    std::snprintf(rec.xref.name, sizeof rec.xref.name, "PUMP.SPEED");
    std::snprintf(rec.xref.domain, sizeof rec.xref.domain, "SHARED");
    std::snprintf(rec.xref.tblnam, sizeof rec.xref.tblnam, "A.G");
    std::snprintf(rec.xref.recid, sizeof rec.xref.recid, "#2");
    rec.ct_id = 1114;
    rec.field_id = TGU_F_VALTAG;
    unsigned char bytes[TGEF_RECORD_SIZE];
    tge_record_to_bytes(&rec, bytes);
    ASSERT_EQ(tge_write_record(f, bytes), 0);
    tge_free_work_file(f);
    const std::string a = tgu_read_file(a_path());
    TestRunResult r = run({"-Imember.tei", "-U"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "The member tag PUMP.SPEED cannot be renamed")) << r.out;
    EXPECT_EQ(tgu_read_file(a_path()), a);
}

// A list that could not be read whole is not processed, and says so.
TEST_F(Pictotags, AWorkFileCutInsideARecordChangesNothing) {
    write_work_file();
    std::string work = tgu_read_file(app() + "/pictotags.tei");
    ASSERT_GT(work.size(), (size_t)TGEF_HEADER_SIZE + TGEF_RECORD_SIZE);
    std::ofstream(app() + "/pictotags.tei", std::ios::binary | std::ios::trunc)
        << work.substr(0, work.size() - 10);
    const std::string a = tgu_read_file(a_path());
    TestRunResult r = run({"-Ipictotags.tei", "-U"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "could not be read completely; no drawing was processed")) << r.out;
    EXPECT_EQ(tgu_read_file(a_path()), a);
}

// With -U the tables chart and pen must open; a failure ends the run
// before any drawing is touched.
TEST_F(Pictotags, TablesThatCannotBeOpenedEndTheRun) {
    write_work_file();
    const std::string a = tgu_read_file(a_path());
    struct Case {
        std::string remove;  // a file made unreadable first
        std::string garbage; // a file overwritten first
        std::string message; // what is logged
    };
    const std::string graph_ac = f_.app.root() + "/ac/graph.ac";
    const std::string graph = tgu_read_file(graph_ac);
    const std::vector<Case> cases = {
        {app() + "/gpen.cdb", "", "The table cannot be opened: pen\n"},
        {"", graph_ac, "The AC file cannot be parsed: " + graph_ac + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string moved = c.remove + ".away";
        if (!c.remove.empty())
            std::filesystem::rename(c.remove, moved);
        if (!c.garbage.empty())
            std::ofstream(c.garbage, std::ios::trunc) << "ct \"x\" , ,\nfield ((\n";
        TestRunResult r = run({"-Ipictotags.tei", "-U"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_TRUE(has(r.out, c.message)) << r.out;
        EXPECT_EQ(tgu_read_file(a_path()), a);
        if (!c.remove.empty())
            std::filesystem::rename(moved, c.remove);
        if (!c.garbage.empty())
            std::ofstream(c.garbage, std::ios::trunc) << graph;
    }
}

// Every write, sync and rename of the update failing in turn: the run
// reports it and changes no drawing; a run that succeeds renamed both.
TEST_F(Pictotags, AFailedWriteLeavesEveryDrawingWholeAndFailsTheRun) {
    write_work_file();
    namespace fs = std::filesystem;
    const std::string saved = app() + ".saved";
    fs::copy(app(), saved, fs::copy_options::recursive);
    const std::string env_root = f_.app.root(), env_app = app();
    std::string qvroot = "QVROOT=" + env_root, qvapp = "QVAPP=" + env_app;
    long points = test_each_fault(
        OSL_FAULT_ALL,
        [&] {
            fs::remove_all(app());
            fs::copy(saved, app(), fs::copy_options::recursive);
        },
        [&] {
            std::string i = "-Ipictotags.tei", u = "-U";
            char* argv[] = {(char*)"pictotags", i.data(), u.data(), nullptr};
            char* envp[] = {qvroot.data(), qvapp.data(), nullptr};
            testing::internal::CaptureStdout();
            int rc = tgu_main(3, argv, envp);
            testing::internal::GetCapturedStdout();
            scr_engine_reset();
            return rc == 0;
        },
        [&](long n, bool ok) {
            // What the next program that opens the application sees.
            ASSERT_EQ(tagdb_open(app().c_str()), 0);
            tagdb_close();
            const std::string tags = a_tags();
            // The scripted drawing and its companions go together, and
            // both drawings with the run: a failed run changed nothing.
            const std::string script = b_script();
            if (ok) {
                EXPECT_EQ(tags, "TANKLEVEL|TANKLEVEL|TANKLEVEL") << "at failure " << n;
                EXPECT_EQ(script, "new") << "at failure " << n;
            } else {
                EXPECT_EQ(tags, "LEVEL1|LEVEL1|LEVEL1") << "at failure " << n;
                EXPECT_EQ(script, "old") << "at failure " << n;
            }
        });
    EXPECT_GT(points, 2);
    scr_set_program_hooks(nullptr);
    fs::remove_all(saved);
}

// A rename killed at its N-th rename or fdatasync (each program of the
// run counts its own calls) leaves, once the application is opened again,
// the whole rename done or not at all: drawings, script, tag row,
// cross-references and rows.  The same rename run again completes.  Needs
// strace's fault injection.
TEST_F(Pictotags, ARenameKilledAtAnyRenameOrSyncCompletesWhenRunAgain) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    namespace fs = std::filesystem;
    const std::string saved = app() + ".saved";
    fs::copy(app(), saved, fs::copy_options::recursive);
    TestRunOptions opt;
    opt.env = f_.app.env();
    opt.stderr_to_out = true;
    const std::vector<std::string> rename = {test_build_path("tools/tagdbtool"), app(), "rename",
                                             "LEVEL1", "TANKLEVEL"};
    struct Point {
        const char* calls;
        int most; // bounds the table; a run that ends unkilled ends it sooner
    };
    for (const Point& p : {Point{"rename,renameat,renameat2", 40}, Point{"fdatasync,fsync", 40}}) {
        int killed = 0;
        for (int n = 1; n <= p.most; n++) {
            fs::remove_all(app());
            fs::copy(saved, app(), fs::copy_options::recursive);
            std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e",
                                             std::string("trace=") + p.calls, "-e",
                                             std::string("inject=") + p.calls +
                                                 ":signal=SIGKILL:when=" + std::to_string(n)};
            argv.insert(argv.end(), rename.begin(), rename.end());
            // The leak checker does not run under a tracer.
            TestRunOptions traced = opt;
            traced.env.push_back("ASAN_OPTIONS=detect_leaks=0");
            TestRunResult r = test_run_program(argv, traced);
            ASSERT_TRUE(r.started) << r.err;
            const std::string at = std::string(p.calls) + " #" + std::to_string(n);
            // What the next program to open the application sees: the
            // rename all done or not at all, in the tables as in the drawings.
            ASSERT_EQ(tagdb_open(app().c_str()), 0) << at;
            tagdb_close();
            const std::string state = rename_state();
            EXPECT_TRUE(state == "old" || state == "new") << at << ": " << state;
            if (r.exit_code == 0)
                break; // the run had fewer such calls than n
            killed++;
            TestRunResult again = test_run_program(rename, opt);
            EXPECT_EQ(again.exit_code, 0) << at << ": " << again.out;
            EXPECT_EQ(rename_state(), "new") << at;
        }
        EXPECT_GT(killed, 1) << p.calls;
    }
    fs::remove_all(saved);
}

TEST_F(Pictotags, CommandLines) {
    TestRunResult r = run({});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find("No tag edit work file was given"), 0u) << r.out;
    EXPECT_TRUE(has(r.out, "Usage: pictotags -I<work file>")) << r.out;
    EXPECT_TRUE(has(r.out, "-W  ignored\n")) << r.out;

    r = run({"/Ifile"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.find("Invalid argument: /Ifile\nUsage:"), 0u) << r.out;

    r = run({"-Ifile", "-X"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "Invalid argument: -X\n")) << r.out;

    r = run({"-A" + std::string(600, 'a'), "-Ifile"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "Invalid argument: -A" + std::string(600, 'a') + "\n")) << r.out;

    r = run({"-P" + std::string(600, 'p'), "-Ifile"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "Invalid argument: -P" + std::string(600, 'p') + "\n")) << r.out;

    r = run({"-I" + std::string(600, 'f')});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, "Invalid argument: -I" + std::string(600, 'f') + "\n")) << r.out;
}

// With -O every message goes into the log, from the first on; a drawing
// that cannot be opened is followed by the cause.
TEST_F(Pictotags, TheLogFileGetsEveryMessage) {
    ASSERT_EQ(f_.xref("LEVEL1", "VALTAG", "BAR", "C.G", "#2", "", "GRAPH", "SHARED"), "");
    ASSERT_EQ(f_.xref("LEVEL1", "VALTAG", "BAR", "D.G", "#2", "", "GRAPH", "SHARED"), "");
    write_work_file();
    TestRunResult r = run({"-Ipictotags.tei", "-Otags.teo"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    const std::string log = tgu_read_file(app() + "/tags.teo");
    EXPECT_EQ(log, "Pictotags\xFEThe drawing SHARED:D.G cannot be opened.\n"
                   "Pictotags\xFEThe drawing SHARED:D.G cannot be opened: No such file or directory.\n"
                   "Pictotags\xFEThe drawing SHARED:C.G cannot be opened.\n"
                   "Pictotags\xFEThe drawing SHARED:C.G cannot be opened: No such file or directory.\n");
}

// A log that cannot be opened: each message goes to standard output, and
// each one tries the open again.
TEST_F(Pictotags, ALogThatCannotBeOpenedIsRetriedAtEveryMessage) {
    ASSERT_EQ(f_.xref("LEVEL1", "VALTAG", "BAR", "C.G", "#2", "", "GRAPH", "SHARED"), "");
    ASSERT_EQ(f_.xref("LEVEL1", "VALTAG", "BAR", "D.G", "#2", "", "GRAPH", "SHARED"), "");
    write_work_file();
    TestRunResult r = run({"-Ipictotags.tei", "-Onodir/tags.teo"});
    EXPECT_EQ(r.exit_code, 1);
    // Four messages: each drawing's and its cause.
    EXPECT_EQ(count_of(r.out, "nodir/tags.teo cannot be created: No such file or directory."), 4)
        << r.out;
    EXPECT_TRUE(has(r.out, "The drawing SHARED:C.G cannot be opened.\n")) << r.out;
    EXPECT_TRUE(has(r.out, "The drawing SHARED:D.G cannot be opened.\n")) << r.out;
    // The cause is the drawing's, not the log's.
    EXPECT_EQ(count_of(r.out, "cannot be opened: No such file or directory."), 2) << r.out;
}

} // namespace
