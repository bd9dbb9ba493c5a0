// scrtool rename-tag and compile-all on the fixture application: a tag
// renamed in the scripts of one drawing, its rows moved to the new name,
// and the drawing compiling again after a reload.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "tests/script/scr_files/scr_files_fixture.h"
#include "tests/support/run_program.h"

namespace {

// Runs scrtool as a child process on an application that SetUp builds, then checks the outcome
// from outside: the tool's output and exit code, the rows read through the tag database in this
// process, and the bytes of the files. Where a test runs the tool again after reading the tag
// database, it closes the database first. The two fault tests keep a pristine copy beside the
// application, put it back before each round and run the same rename under strace, which makes a
// chosen system call fail or kills the process there.
TestRunOptions root_env() {
    TestRunOptions opt;
    opt.env = {std::string("QVROOT=") + SCR_FILES_ROOT};
    return opt;
}

// For a run under strace: the leak checker does not run under a tracer.
TestRunOptions traced_env() {
    // Built on root_env so that QVROOT stays set. A leak checker failing under the tracer would
    // give a nonzero exit code, which the fault loops below count as an injected fault.
    TestRunOptions opt = root_env();
    opt.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return opt;
}

// The rows of a tag of the drawing SCRIPTS.G as "row|column|subrow".
std::set<std::string> drawing_rows(const char* tag) {
    // The tag's own name is left out of the strings, so the set taken under the old name can be
    // compared directly with the one under the new name.
    std::set<std::string> out;
    XrefRecord x;
    int member = 0;
    // Any nonzero return ends the walk, so a tag without rows gives an empty set. The caller must
    // have opened the tag database.
    for (int rc = tagdb_first_tag_xref(tag, &x, &member); rc == 0;
         rc = tagdb_next_tag_xref(tag, &x, &member))
        if (std::string(x.tblnam) == "SCRIPTS.G")
            out.insert(std::string(x.recid) + "|" + x.column + "|" + x.subrid);
    return out;
}

// Counts the tag's rows whose record is LIBRARY, in whatever table; unlike drawing_rows it does
// not filter on SCRIPTS.G.
int library_rows(const char* tag) {
    int n = 0;
    XrefRecord x;
    int member = 0;
    for (int rc = tagdb_first_tag_xref(tag, &x, &member); rc == 0;
         rc = tagdb_next_tag_xref(tag, &x, &member))
        if (std::string(x.recid) == "LIBRARY")
            n++;
    return n;
}

class ScrRenameToolTest : public ScrFilesTest {
protected:
    // The base SetUp runs first because the tool writes into dir_. A failed ASSERT here makes
    // gtest skip the test body, so no test runs on a half-made application.
    void SetUp() override {
        ScrFilesTest::SetUp();
        tool_ = test_build_path("tools/scrtool");
        TestRunResult made = test_run_program({tool_, "fixture", dir_.path()}, root_env());
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    // Takes the arguments by value so that the tool's path can go in front: {"dump", f} is run as
    // scrtool dump f.
    TestRunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), tool_);
        return test_run_program(args, root_env());
    }
    std::string tool_;
};

TEST_F(ScrRenameToolTest, TheFixtureHasALibraryUsingLevel) {
    EXPECT_TRUE(scr_exists(drw("pumps.tss")));
    EXPECT_TRUE(scr_exists(drw("pumps.tsc")));
    TestRunResult tsc = run({"dump", drw("pumps.tsc")});
    EXPECT_EQ(tsc.exit_code, 0) << tsc.err;
    EXPECT_NE(tsc.out.find("key \"LIBRARY\""), std::string::npos) << tsc.out;
    EXPECT_NE(tsc.out.find("1 \"Level\""), std::string::npos) << tsc.out;
    EXPECT_NE(tsc.out.find("  flags 0x"), std::string::npos) << tsc.out;
}

TEST_F(ScrRenameToolTest, RenameTagMovesTheScriptsAndTheirRows) {
    ASSERT_EQ(tagdb_open(dir_.path().c_str()), 0);
    std::set<std::string> before = drawing_rows("Level");
    // The three rows belong to two objects: one for #1001 and two for #1002. Fixing the count here
    // keeps the later comparison of sets from passing on two empty ones.
    ASSERT_EQ(before.size(), 3u);
    int library_before = library_rows("Level");
    // Closed before the tool, another process, changes the database; the open further down then
    // reads what the tool left there.
    tagdb_close();

    TestRunResult r = run({"rename-tag", dir_.path(), "SHARED", "scripts.g", "Level", "Tank_Level"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The count is 2 although three rows move: it agrees with the two objects, #1001 and #1002,
    // whose scripts use the tag.
    EXPECT_EQ(r.out, "renamed 2\n");

    TestRunResult gs = run({"dump", drw("scripts.gs")});
    ASSERT_EQ(gs.exit_code, 0) << gs.err;
    // The last line shows the limit of the rename: the procedure name scripts_g1002_OnLevel
    // contains the word Level but is not a use of the tag, so it stays.
    for (const char* line : {"    |     a = Tank_Level\n", "    |     b = Tank_Level + Alarm\n",
                             "    |     c = Tank_Level\n", "    | Sub scripts_g1002_OnLevel()\n"})
        EXPECT_NE(gs.out.find(line), std::string::npos) << line << gs.out;
    // Looks for "= Level" and not for "Level" alone, since OnLevel rightly remains in the source.
    EXPECT_EQ(gs.out.find("= Level"), std::string::npos) << gs.out;

    // Reloaded, every script compiles again in a full pass.
    TestRunResult all = run({"compile-all", dir_.path(), "SHARED", "scripts.g"});
    EXPECT_EQ(all.exit_code, 0) << all.out << all.err;
    // The whole output is compared, so a "failed" line after the answer would break the test too.
    EXPECT_EQ(all.out, "answer 1200\n");

    ASSERT_EQ(tagdb_open(dir_.path().c_str()), 0);
    EXPECT_TRUE(drawing_rows("Level").empty());
    // Equal sets mean that each row kept its record, column and subrow and changed nothing but its
    // tag.
    EXPECT_EQ(drawing_rows("Tank_Level"), before);
    // The library is another file: its row stays under the old name.
    EXPECT_EQ(library_rows("Level"), library_before);
    TagRecord rec;
    EXPECT_EQ(tagdb_read_tag(nullptr, "Tank_Level", &rec), 0);
    EXPECT_NE(tagdb_read_tag(nullptr, "Level", &rec), 0);
}

TEST_F(ScrRenameToolTest, ARefusedNameChangesNothing) {
    // Alarm is another tag variable of the group's script.
    TestRunResult r = run({"rename-tag", dir_.path(), "SHARED", "scripts.g", "Level", "Alarm"});
    EXPECT_EQ(r.exit_code, 1);
    // The expected text is looked up by its message key, so a new wording in the catalogue does
    // not break the test.
    EXPECT_NE(r.err.find(uMsgText("gro_etagloc")), std::string::npos) << r.err;
    // #1002 is the object whose script uses both Level and Alarm, so it is the one the refusal has
    // to name.
    EXPECT_NE(r.err.find("#1002"), std::string::npos) << r.err;
    TestRunResult gs = run({"dump", drw("scripts.gs")});
    EXPECT_NE(gs.out.find("    |     a = Level\n"), std::string::npos) << gs.out;
    ASSERT_EQ(tagdb_open(dir_.path().c_str()), 0);
    EXPECT_EQ(drawing_rows("Level").size(), 3u);
    TagRecord rec;
    EXPECT_EQ(tagdb_read_tag(nullptr, "Level", &rec), 0);
}

// The rename of the tag, its rows and the drawing is one change: a sync or
// a rename of the system failing at its N-th call (strace's injection, once
// or from the N-th on) makes it fail and, once the application is opened
// again, leaves every file byte for byte as it was; run again without the
// fault it completes.
TEST_F(ScrRenameToolTest, ARenameFailingAtAnySyncOrRenameChangesNothing) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    namespace fs = std::filesystem;
    // The copy lies beside the application, not inside it, so neither the directory walk nor
    // remove_all(app) reaches it; the test removes it itself at the end.
    const std::string app = dir_.path(), saved = app + ".saved";
    fs::copy(app, saved, fs::copy_options::recursive);
    // Maps each regular file's path relative to the application to its full contents.
    auto files = [&] {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(app))
            if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                out[fs::relative(e.path(), app).string()] =
                    std::string(std::istreambuf_iterator<char>(in), {});
            }
        return out;
    };
    // The old tree goes first: fs::copy without an overwrite option fails on existing files, and
    // files left by the previous round would spoil the comparison.
    auto restore = [&] {
        fs::remove_all(app);
        fs::copy(saved, app, fs::copy_options::recursive);
    };
    const auto before = files();
    const std::vector<std::string> rename = {tool_, "rename-tag", app, "SHARED", "scripts.g",
                                             "Level", "Tank_Level"};
    int failed = 0;
    for (const char* calls : {"fdatasync,fsync", "rename,renameat,renameat2"}) {
        // With n = 3, "when=3" fails the third call alone, while "when=3+" fails it and those
        // after it, so calls the tool makes while backing out fail as well.
        for (const char* from : {"", "+"}) {
            // 40 is only an upper bound; a round normally ends at the first run that exits with 0.
            for (int n = 1; n <= 40; n++) {
                restore();
                // -f follows child processes, and -o /dev/null keeps the trace out of the error
                // text printed with a failed check. strace passes on the exit code of the program
                // it runs.
                std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e",
                                                 std::string("trace=") + calls, "-e",
                                                 std::string("inject=") + calls +
                                                     ":error=EIO:when=" + std::to_string(n) + from};
                argv.insert(argv.end(), rename.begin(), rename.end());
                TestRunResult r = test_run_program(argv, traced_env());
                if (r.exit_code == 0)
                    break; // fewer such calls than n, or none that mattered
                failed++;
                const std::string at = std::string(calls) + " #" + std::to_string(n) + from;
                // Opened before the files are compared, because the promise of unchanged files
                // holds only once the application has been opened again.
                ASSERT_EQ(tagdb_open(app.c_str()), 0) << at;
                EXPECT_EQ(drawing_rows("Level").size(), 3u) << at << "\n" << r.err;
                TagRecord rec;
                EXPECT_EQ(tagdb_read_tag(nullptr, "Level", &rec), 0) << at;
                tagdb_close();
                auto now = files();
                // Drops the journals from the listing. The suffix has 8 characters, and the length
                // test keeps size() - 8 from wrapping on shorter names. before is not filtered, so
                // the fresh fixture must contain no such file.
                for (auto it = now.begin(); it != now.end();)
                    it = it->first.size() > 8 &&
                                 it->first.compare(it->first.size() - 8, 8, ".cdb.jnl") == 0
                             ? now.erase(it)
                             : std::next(it);
                // Collects differences in both directions: new or altered files by name, vanished
                // ones with a minus sign.
                std::string changed;
                for (const auto& [rel, bytes] : now)
                    if (!before.count(rel) || before.at(rel) != bytes)
                        changed += " " + rel;
                for (const auto& [rel, bytes] : before)
                    if (!now.count(rel))
                        changed += " -" + rel;
                EXPECT_EQ(changed, "") << at << "\n" << r.err;
                // Runs on the state the failed run left, without restore(), to show that nothing
                // remaining there blocks a second attempt.
                TestRunResult again = test_run_program(rename, root_env());
                EXPECT_EQ(again.exit_code, 0) << at << ": " << again.err;
            }
        }
    }
    // Guards against a test that proves nothing: if no injection took effect, every loop would
    // stop at n = 1 and failed would be 0.
    EXPECT_GT(failed, 4);
    fs::remove_all(saved);
}

// Killed at its N-th sync or rename, the rename is, once the application
// is opened again, all old (every file of before as it was, the tag and
// its rows) or all new (the tag, its rows and the scripts renamed); from
// the old state the rename run again completes.
TEST_F(ScrRenameToolTest, ARenameKilledAtAnySyncOrRenameIsAllOldOrAllNew) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    namespace fs = std::filesystem;
    const std::string app = dir_.path(), saved = app + ".saved";
    fs::copy(app, saved, fs::copy_options::recursive);
    // Reads the file as it is at the time of the call; one that cannot be opened gives an empty
    // string.
    auto bytes = [&](const std::string& rel) {
        std::ifstream in(app + "/" + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::map<std::string, std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(app))
        if (e.is_regular_file())
            before[fs::relative(e.path(), app).string()] = bytes(fs::relative(e.path(), app));
    const std::vector<std::string> rename = {tool_, "rename-tag", app, "SHARED", "scripts.g",
                                             "Level", "Tank_Level"};
    // Answers "old" or "new" only when tag, rows and files all agree; a mixture comes back as text
    // for the failure message, such as "tag 01, rows 3/0, files changed, source old". The database
    // is opened first, so the files are judged after that open, and closed before dump runs.
    auto state = [&]() -> std::string {
        if (tagdb_open(app.c_str()) != 0)
            return "the tag database does not open";
        TagRecord rec;
        const bool has_old = tagdb_read_tag(nullptr, "Level", &rec) == 0;
        const bool has_new = tagdb_read_tag(nullptr, "Tank_Level", &rec) == 0;
        const size_t old_rows = drawing_rows("Level").size(), new_rows = drawing_rows("Tank_Level").size();
        tagdb_close();
        bool files_old = true;
        // Walks the files of before only, so an extra file left by the killed run does not count
        // against "old". Journals are passed over.
        for (const auto& [rel, b] : before)
            if (rel.find(".jnl") == std::string::npos && bytes(rel) != b)
                files_old = false;
        const bool source_new =
            run({"dump", drw("scripts.gs")}).out.find("a = Tank_Level") != std::string::npos;
        if (has_old && !has_new && old_rows == 3 && new_rows == 0 && files_old)
            return "old";
        if (has_new && !has_old && old_rows == 0 && new_rows == 3 && source_new)
            return "new";
        return "tag " + std::to_string(has_old) + std::to_string(has_new) + ", rows " +
               std::to_string(old_rows) + "/" + std::to_string(new_rows) + ", files " +
               (files_old ? "old" : "changed") + ", source " + (source_new ? "new" : "old");
    };
    int killed = 0;
    for (const char* calls : {"fdatasync,fsync", "rename,renameat,renameat2"}) {
        for (int n = 1; n <= 40; n++) {
            fs::remove_all(app);
            fs::copy(saved, app, fs::copy_options::recursive);
            std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e",
                                             std::string("trace=") + calls, "-e",
                                             std::string("inject=") + calls +
                                                 ":signal=SIGKILL:when=" + std::to_string(n)};
            argv.insert(argv.end(), rename.begin(), rename.end());
            TestRunResult r = test_run_program(argv, traced_env());
            // Exit code 0 means the N-th call was never reached, so a larger n would not hit one
            // either.
            if (r.exit_code == 0)
                break;
            killed++;
            const std::string at = std::string(calls) + " #" + std::to_string(n);
            const std::string s = state();
            EXPECT_TRUE(s == "old" || s == "new") << at << ": " << s;
            // Only the old state can take the rename again; in the new one Level no longer exists.
            if (s == "old") {
                EXPECT_EQ(test_run_program(rename, root_env()).exit_code, 0) << at;
                EXPECT_EQ(state(), "new") << at;
            }
        }
    }
    EXPECT_GT(killed, 4);
    fs::remove_all(saved);
}

TEST_F(ScrRenameToolTest, CompileAllPrintsEachFailingScript) {
    TestRunResult all = run({"compile-all", dir_.path(), "SHARED", "scripts.g"});
    EXPECT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(all.out, "answer 1200\n");
    // Alarm leaves the tag database: the group's script no longer compiles.
    ASSERT_EQ(tagdb_open(dir_.path().c_str()), 0);
    // The deletion stands between the begin and end of a write on the object table, and the
    // database is closed before the tool reads it.
    ASSERT_EQ(cdb_begin_write(tagdb_table(TAGDB_OBJECT)), 0);
    ASSERT_EQ(tagdb_delete_tag(nullptr, "Alarm"), 0);
    ASSERT_EQ(cdb_end_write(tagdb_table(TAGDB_OBJECT)), 0);
    tagdb_close();
    TestRunResult failing = run({"compile-all", dir_.path(), "SHARED", "scripts.g"});
    EXPECT_EQ(failing.exit_code, 1);
    // rfind at position 0 tests for a prefix, which leaves the compiler's message after #1002
    // open.
    EXPECT_EQ(failing.out.rfind("answer 1200\nfailed #1002 ", 0), 0u) << failing.out;
    // Two line ends are the answer and a single failure: #1001 still compiles without Alarm.
    EXPECT_EQ(std::count(failing.out.begin(), failing.out.end(), '\n'), 2) << failing.out;
    TestRunResult none = run({"compile-all", dir_.path(), "SHARED", "nothing.g"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("nothing.g"), std::string::npos) << none.err;
}

} // namespace
