// pictoship -I killed at random points.  The import of one file is one
// change (anim/gx_commit): its tables stay in their write brackets and its
// drawing is staged until every step succeeded.  Until the set commit of
// platform/os carries that change, its end commits the tables one after
// another and then renames the drawing: a kill inside that short end can
// leave some tables new and the rest old.  So the scenario that runs
// checks what holds now: every table and the drawing are each whole, as
// before or as after, and the journals are played back; the scenario of
// the whole set (as before or as after, never between) is kept disabled
// until the set commit lands.  The import of a drawing's
// interchange file (one that also brings a new tag) changes the tag
// table, the cross-references, the chart and pen rows, the display numbers
// and the drawing; each run is killed after a random delay within the
// import's own duration, the next program run plays back what the killed
// one left in its tables' journals, and then the drawing and the rows of
// every table (as Perl's XBase reads them) must equal one of the two
// states.  Row GUIDs and the drawing's stamp (its header and its display
// number) differ from run to run and are compared as placeholders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/acceptance/support/acc_app.h"
#include "tests/support/run_program.h"
#include "tests/support/xbase_read.h"

namespace {

namespace fs = std::filesystem;

const char* const kTag = "tagrec \"KILLTAG\",\"ANALOG\",\"killed\",\"\",\"\",\"\",\"\",\"SHARED\",\"\",\"\",\"\",\"\"\n";

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string gunzip(const std::string& path) {
    std::string out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    gzclose(f);
    return out;
}

// The application as compared: the drawing without its stamp, and every
// table's rows with GUIDs and the stamp as placeholders.  tied: the
// drawing's display number must be its stamp; else any number is.
std::map<std::string, std::string> state_of(const std::string& app, bool tied) {
    std::map<std::string, std::string> out;
    std::string drawing = gunzip(app + "/shared/drw/overview.g");
    std::string stamp = "<none>";
    if (drawing.size() >= 36) {
        int32_t s;
        std::memcpy(&s, drawing.data() + 32, 4);
        stamp = std::to_string(uint32_t(s));
        std::memset(drawing.data() + 32, 0, 4);
    }
    out["drawing"] = drawing;
    static const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    for (const auto& e : fs::directory_iterator(app)) {
        if (e.path().extension() != ".cdb")
            continue;
        std::string rows;
        for (const std::string& r : test_xbase_rows(e.path().string()))
            rows += std::regex_replace(r, guid, "{GUID}") + "\n";
        for (size_t at; (at = rows.find("|" + stamp + "|")) != std::string::npos;)
            rows.replace(at, stamp.size() + 2, "|<stamp>|");
        if (!tied)
            rows = std::regex_replace(rows, std::regex("\\|OVERVIEW\\.G\\|[0-9]+\\|"),
                                      "|OVERVIEW.G|<stamp>|");
        out[e.path().filename().string()] = rows;
    }
    return out;
}

// Journals a killed writer left beside its tables.
int journals(const std::string& app) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(app))
        if (e.path().extension() == ".jnl")
            ++n;
    return n;
}

// pictoship on the demo drawing of app: its export, or with import set
// the import of its interchange file.
std::vector<std::string> pictoship(const std::string& app, bool import) {
    if (import)
        return {test_build_path("pictoship"), "-A" + app, "-I", "overview.gx"};
    return {test_build_path("pictoship"), "-A" + app, "overview.g"};
}

TestRunOptions options() {
    TestRunOptions opt;
    opt.env = {"QVROOT=" QV_SOURCE_DIR "/data", "QVAPP"};
    opt.stderr_to_out = true;
    return opt;
}

// Starts argv with the options' environment, its output to /dev/null.
pid_t start(const std::vector<std::string>& argv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QVAPP=", 6) != 0 && std::strncmp(*e, "QVROOT=", 7) != 0)
            env.push_back(*e);
    env.push_back("QVROOT=" QV_SOURCE_DIR "/data");
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs the import killed at 20 random points; whole_set: the application
// as a whole must be as before or as after, else each table and file.
void kill_runs(bool whole_set) {
    if (!test_have_xbase())
        GTEST_SKIP() << "Perl's XBase is not installed";
    AccApp acc;
    // The interchange file: the demo drawing's own, with one tag more.
    const std::string pristine = acc.scratch().file("pristine");
    fs::copy(acc.app(), pristine, fs::copy_options::recursive);
    TestRunResult r = test_run_program(pictoship(pristine, false), options());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const std::string gx = pristine + "/shared/drw/overview.gx";
    std::string text = read_all(gx);
    const size_t tagdef = text.find("\ntagdef ");
    ASSERT_NE(tagdef, std::string::npos) << text.substr(0, 400);
    text.insert(text.find('\n', tagdef + 1) + 1, kTag);
    std::ofstream(gx, std::ios::binary) << text;
    const auto before = state_of(pristine, whole_set);

    // The state after a whole import, and how long one takes.
    const std::string whole = acc.scratch().file("whole");
    fs::copy(pristine, whole, fs::copy_options::recursive);
    const auto t0 = std::chrono::steady_clock::now();
    r = test_run_program(pictoship(whole, true), options());
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const auto after = state_of(whole, whole_set);
    ASSERT_NE(after, before);
    ASSERT_NE(after.at("qvobject.cdb").find("KILLTAG"), std::string::npos);

    const long span = long(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    std::mt19937 random(20261218);
    std::uniform_int_distribution<long> delay(0, span + span / 4);
    const std::string work = acc.scratch().file("work");
    int as_before = 0, as_after = 0;
    for (int i = 0; i < 20; ++i) {
        const long us = delay(random);
        SCOPED_TRACE("run " + std::to_string(i) + ", killed after " + std::to_string(us) + " us");
        fs::remove_all(work);
        fs::copy(pristine, work, fs::copy_options::recursive);
        const pid_t pid = start(pictoship(work, true));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // The next run of the program opens the tables and plays back what
        // the killed one left in their journals.
        r = test_run_program(pictoship(work, false), options());
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(journals(work), 0);
        const auto now = state_of(work, whole_set);
        if (now == before)
            ++as_before;
        else if (now == after)
            ++as_after;
        for (const auto& [name, content] : now)
            EXPECT_TRUE(content == before.at(name) || content == after.at(name))
                << name << " is neither as before nor as after:\n"
                << content.substr(0, 2000);
        if (whole_set) {
            EXPECT_TRUE(now == before || now == after);
        }
    }
    ::testing::Test::RecordProperty("as_before", as_before);
    ::testing::Test::RecordProperty("as_after", as_after);
}

} // namespace

TEST(ImportKill, AKilledImportLeavesEveryTableAndTheDrawingWhole) {
    kill_runs(false);
}

TEST(ImportKill, AKilledImportLeavesTheApplicationAsBeforeOrAsAfter) {
    kill_runs(true);
}
