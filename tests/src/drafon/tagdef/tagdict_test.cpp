// The tag dictionary command through the stand-in server qvtagdict, and
// the stand-in's own start-up.
#include "tests/src/drafon/tagdef/tagdef_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/dbf/dbf.h"
#include "src/drafon/dialogs/tagdict.h"
#include "tests/support/xbase_read.h"

namespace {

// Each test runs the real command against a server program found under bin of a throwaway
// installation. The QV_TAGDICT_ variables steer that server, and the test then reads what it left
// in the trace directory: calls.txt, rows.txt and pid.txt.
class TagDict : public TagDefFixture {
protected:
    void SetUp() override {
        TagDefFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before inst.root is used here.
        if (HasFatalFailure())
            return;
        // A link is enough, and NoServer can remove it without touching the built program.
        fs::create_symlink(test_build_path("qvtagdict"), inst.root + "/bin/qvtagdict");
        // Values left in the environment would otherwise change how the server behaves in this
        // test.
        for (const char* v : {"QV_TAGDICT_FAIL", "QV_TAGDICT_CLOSE"})
            unsetenv(v);
        setenv("QV_TAGDICT_TRACE", trace.path().c_str(), 1);
    }
    void TearDown() override {
        for (const char* v : {"QV_TAGDICT_TRACE", "QV_TAGDICT_FAIL", "QV_TAGDICT_CLOSE"})
            unsetenv(v);
        TagDefFixture::TearDown();
    }
    std::vector<std::string> lines(const char* name) {
        std::vector<std::string> out;
        std::istringstream in(trace_file(name));
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const std::string& q : ui.questions())
            if (q.rfind("box ", 0) == 0)
                out.push_back(q);
        return out;
    }
    // The live tag names of the application's tag table, read independently.
    std::set<std::string> fixture_tags() {
        std::set<std::string> out;
        const std::string cdb = inst.app + "/qvobject.cdb";
        DbfData* d = dbf_open(cdb.c_str());
        if (!d)
            return out;
        // The number indexes the split row directly: f[0] holds the row's deletion mark, so field
        // 1 is f[1].
        const int col = dbf_field_number(d, "TAGNAME");
        dbf_close(d);
        TestRunOptions opt;
        TestRunResult r =
            test_run_program({"perl", QV_SOURCE_DIR "/tests/support/xbase_read.pl", cdb}, opt);
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l) && l != "--";) {
            std::vector<std::string> f;
            std::stringstream s(l);
            for (std::string x; std::getline(s, x, '|');)
                f.push_back(x);
            // The size test comes first, so neither f[0] nor f[col] is read from a row that is too
            // short.
            if ((int)f.size() <= col || f[0] != "0")
                continue;
            // Table fields are padded with blanks: "TANK  " has its last non-blank at 3 and keeps
            // 4 characters. An all-blank field gives npos, which plus 1 is 0, so the name becomes
            // empty and is dropped below.
            std::string name = f[col].substr(0, f[col].find_last_not_of(' ') + 1);
            if (!name.empty() && name[0] != '@')
                out.insert(name);
        }
        return out;
    }
};

// Runs the event loop until pred holds or ms pass.
bool wait_for(const std::function<bool()>& pred, int ms) {
    // The condition is tested once more after the loop, so one that comes true during the last
    // slice of events still counts.
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return pred();
}

// An exited child keeps its /proc entry until its parent waits for it, so a missing entry proves
// reaping and not just exit.
bool has_proc(pid_t pid) {
    return fs::exists("/proc/" + std::to_string(pid));
}

} // namespace

// SetDirectories before ShowDictionary; the rows listed are the tags of the
// application; released, the server runs until its window closes and is
// reaped then.  Its picture is kept as tests/artefacts/qvtagdict.png.
TEST_F(TagDict, ShowsTheTagsAndOutlivesTheChannel) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    // Set before the command runs, because a process receives its environment when it is started.
    setenv("QV_TAGDICT_CLOSE", "1500", 1);
    EXPECT_EQ(tagdict_cmd_tag_dictionary(ed_context, 0), 0);
    // The streamed part is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    EXPECT_EQ(lines("calls.txt"),
              (std::vector<std::string>{"link.hello TagDictionaryServer",
                                        "SetDirectories " + inst.root + " " + inst.app,
                                        "ShowDictionary"}));
    std::set<std::string> listed;
    for (const std::string& r : lines("rows.txt"))
        listed.insert(r.substr(0, r.find('|')));
    const std::set<std::string> tags = fixture_tags();
    // Guards the comparison below, which two empty sets would also pass.
    EXPECT_TRUE(tags.count("TANK"));
    EXPECT_EQ(listed, tags);
    const std::vector<std::string> pid_line = lines("pid.txt");
    ASSERT_EQ(pid_line.size(), 1u);
    const pid_t pid = (pid_t)std::stol(pid_line[0]);
    EXPECT_EQ(kill(pid, 0), 0); // still up after the release
    EXPECT_TRUE(wait_for([&] { return fs::exists(trace.file("window.png")); }, 5000));
    if (fs::exists(trace.file("window.png"))) {
        const std::string dir = test_build_path("tests/artefacts");
        fs::create_directories(dir);
        // Without overwrite_existing the copy would throw when an earlier run has left its
        // picture.
        fs::copy_file(trace.file("window.png"), dir + "/qvtagdict.png",
                      fs::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(wait_for([&] { return !has_proc(pid); }, 8000)) << "not reaped";
}

// A failing SetDirectories stops with TAGDICTERR and no ShowDictionary; an
// unset QVAPP goes as null.
TEST_F(TagDict, FailingSetDirectories) {
    setenv("QV_TAGDICT_FAIL", "SetDirectories", 1);
    unsetenv("QVAPP");
    // The command returns 0 here too; only the message box tells of the failure.
    EXPECT_EQ(tagdict_cmd_tag_dictionary(ed_context, 0), 0);
    EXPECT_EQ(lines("calls.txt"),
              (std::vector<std::string>{"link.hello TagDictionaryServer",
                                        "SetDirectories " + inst.root + " <null>"}));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("SetDirectories failed"), std::string::npos) << boxes()[0];
}

// No server: TAGDICTNOSRV naming the path.
TEST_F(TagDict, NoServer) {
    const std::string path = inst.root + "/bin/qvtagdict";
    fs::remove(path);
    EXPECT_EQ(tagdict_cmd_tag_dictionary(ed_context, 0), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find(path), std::string::npos) << boxes()[0];
}

namespace {

// Without a channel: usage and 0; with a pipe as the channel: 1.
void check_start_up(const std::string& prog) {
    TestRunResult r = test_run_program({prog});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("usage"), std::string::npos);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The channel must sit on descriptor 3, the number passed in --ipc-fd.
        dup2(p[0], 3);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(prog.c_str(), prog.c_str(), "--ipc-fd=3", (char*)nullptr);
        // Reached only if execl fails. 127 differs from the expected 1, so a program that cannot
        // be started fails the check, and _exit keeps the child from running the test program's
        // exit handlers.
        _exit(127);
    }
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // The write end stays open until the child has ended, so the exit is not brought on by an end
    // of file on the pipe.
    close(p[1]);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
}

} // namespace

TEST(QvTagdef, StartsOnlyOnAChannel) {
    check_start_up(test_build_path("qvtagdef"));
}

TEST(QvTagdict, StartsOnlyOnAChannel) {
    check_start_up(test_build_path("qvtagdict"));
}
