// Tests of the script editor's start and end: the command line, the
// language, and the real program driven through link_spawn.
#include "scripteditor/sed_app.h"
#include "platform/automation/link.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/scripteditor/sed_test_app.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks how the script editor starts and ends, from its plain functions up to the running
// program. The first two tests call sed_parse_command_line and sed_language in this process and
// compare tables of input and result. The others start the built program: test_run_program
// collects the exit code and output of runs that end by themselves, while link_spawn and
// link_spawn_process leave a server running at the far end of a channel. That server has to be
// greeted with link.hello before it serves a method, and it ends with 0 once the channel closes,
// be it by link_close or by the death of its client.
std::string editor() {
    return test_build_path("scrivaneeditor");
}

TEST(ScrivaneApp, CommandLine) {
    // has_fd tells that the option was given at all, fd whether its value is usable: --ipc-fd=3x
    // yields true and -1, so a malformed option stays distinct from a missing one. The language is
    // matched without regard to case (fr gives FR), and a value that is not accepted, such as IT
    // or DEU, becomes EN.
    struct {
        std::vector<std::string> args;
        bool has_fd;
        int fd;
        const char* lang;
    } rows[] = {
        {{}, false, -1, "EN"},
        {{"--ipc-fd=3"}, true, 3, "EN"},
        {{"--ipc-fd=17", "--lang=DE"}, true, 17, "DE"},
        {{"--lang=fr", "--ipc-fd=4"}, true, 4, "FR"},
        {{"--lang=IT", "--ipc-fd=3"}, true, 3, "EN"},
        {{"--lang=DEU", "--ipc-fd=3"}, true, 3, "EN"},
        {{"--ipc-fd="}, true, -1, "EN"},
        {{"--ipc-fd=-3"}, true, -1, "EN"},
        {{"--ipc-fd=3x"}, true, -1, "EN"},
        {{"--ipc-fd=99999999999"}, true, -1, "EN"},
        {{"-Embedding", "/Automation"}, false, -1, "EN"},
    };
    for (const auto& r : rows) {
        std::vector<char*> argv{const_cast<char*>("scrivaneeditor")};
        for (const std::string& a : r.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // As for main, the array ends with a null pointer that the count leaves out. The other
        // pointers refer into r.args, which outlives the call.
        argv.push_back(nullptr);
        SedStart s = sed_parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), nullptr);
        std::string trace;
        for (const std::string& a : r.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(s.has_ipc_fd, r.has_fd);
        EXPECT_EQ(s.ipc_fd, r.fd);
        EXPECT_EQ(s.lang, r.lang);
    }
}

TEST(ScrivaneApp, LanguageFromTheInstallation) {
    TestTempDir root("sedlang");
    ASSERT_EQ(mkdir((root.path() + "/install").c_str(), 0755), 0);
    // An accepted language in the argument wins over the file (DE with FR gives FR); an unknown
    // one falls through to the file (DE with XX gives DE). Only the leading language of the line
    // counts, so fr-FR with CRLF gives FR. A file that is empty, absent or names an unaccepted
    // language ends in EN.
    struct {
        const char* file; // qvlang.lst, null: none
        const char* arg;
        const char* want;
    } rows[] = {
        {"DE\n", "", "DE"},        {"fr-FR\r\n", "", "FR"}, {"NL\n", "", "EN"},
        {"", "", "EN"},            {nullptr, "", "EN"},     {"DE\n", "FR", "FR"},
        {"DE\n", "XX", "DE"},
    };
    std::string lst = root.path() + "/install/qvlang.lst";
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.file ? r.file : "(none)") + " / " + r.arg);
        // Removed before each row, so that the row without a file does not find the one written by
        // the row before it.
        unlink(lst.c_str());
        if (r.file)
            test_write_file(lst, r.file);
        EXPECT_EQ(sed_language(r.arg, root.path().c_str()), r.want);
    }
    EXPECT_EQ(sed_language("", nullptr), "EN");
}

TEST(ScrivaneApp, StandAloneStartPrintsUsageAndEnds) {
    TestRunResult r = test_run_program({editor()});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("usage: scrivaneeditor --ipc-fd=N"), std::string::npos) << r.out;
}

TEST(ScrivaneApp, DescriptorThatIsNotASocketEndsWithOne) {
    // Standard input is a pipe (a FIFO we hold open, so the child's open
    // does not wait for a writer).
    TestTempDir dir("sedfd");
    std::string fifo = dir.path() + "/in";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int hold = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(hold, 0);
    TestRunOptions opt;
    opt.stdin_file = fifo;
    TestRunResult r = test_run_program({editor(), "--ipc-fd=0"}, opt);
    close(hold);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("--ipc-fd=0: descriptor 0 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not a socket"), std::string::npos) << r.err;
    // A single newline means that the refusal is one line and nothing else is printed to standard
    // error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    r = test_run_program({editor(), "--ipc-fd=77"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("descriptor 77"), std::string::npos) << r.err;
}

TEST(ScrivaneApp, HelloIsAnsweredAndClosingEndsTheProgram) {
    sed_test_app();
    std::string err;
    Link* l = link_spawn(editor(), {}, &err);
    ASSERT_NE(l, nullptr) << err;
    // The rows share one connection, so their order matters. The two refused greetings after the
    // good one do not undo it: NoSuchMethod then gets LINK_E_METHOD, not the LINK_E_REQUEST that
    // calls get before the greeting.
    struct {
        const char* method;
        QJsonArray params;
        int want;
        QJsonArray result;
        int code;
    } rows[] = {
        // Nothing is served before the greeting, nor after one for another class.
        {"OpenScvEditor", QJsonArray{1, "x"}, LINK_ERR_REMOTE, {}, LINK_E_REQUEST},
        {"GetScvEdtrTxt", {}, LINK_ERR_REMOTE, {}, LINK_E_REQUEST},
        {"link.hello", QJsonArray{"Other.Document"}, LINK_ERR_REMOTE, {}, LINK_E_METHOD},
        {"SetStatusMsg", QJsonArray{"x"}, LINK_ERR_REMOTE, {}, LINK_E_REQUEST},
        {"link.hello", QJsonArray{"ScrivaneEditor.Document"}, LINK_OK, QJsonArray{1}, 0},
        {"GetScvEdtrTxt", {}, LINK_OK, QJsonArray{""}, 0},
        {"link.hello", QJsonArray{}, LINK_ERR_REMOTE, {}, LINK_E_PARAMS},
        {"link.hello", QJsonArray{"ScrivaneEditor.Document", 1}, LINK_ERR_REMOTE, {},
         LINK_E_PARAMS},
        {"NoSuchMethod", {}, LINK_ERR_REMOTE, {}, LINK_E_METHOD},
        {"CloseTagDialog", {}, LINK_ERR_REMOTE, {}, LINK_E_METHOD},
        {"SetStatusMsg", QJsonArray{7}, LINK_ERR_REMOTE, {}, LINK_E_PARAMS},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.method) + " " +
                     QJsonDocument(r.params).toJson(QJsonDocument::Compact).toStdString());
        QJsonArray result;
        QJsonObject error;
        EXPECT_EQ(link_call(l, r.method, r.params, &result, &error, LINK_TABLE_TIMEOUT), r.want);
        if (r.want == LINK_OK) {
            EXPECT_EQ(result, r.result);
        } else {
            EXPECT_EQ(error.value("code").toInt(), r.code);
        }
    }
    // Closing the channel ends the program with 0 before link_close has to
    // signal it (2 s).
    EXPECT_EQ(link_close(l), 0);
}

TEST(ScrivaneApp, ServerEndsWhenItsClientIsKilled) {
    // As subreaper this test inherits the server when the client dies.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    std::string path = editor();
    pid_t client = fork();
    ASSERT_GE(client, 0);
    // The forked copy leaves by _exit only, so it never runs the remaining tests or the exit
    // handlers of the test program.
    if (client == 0) {
        close(report[0]);
        int fd = -1;
        pid_t server = 0;
        std::string err;
        if (link_spawn_process(path, {}, &fd, &server, &err) != 0)
            _exit(2);
        if (write(report[1], &server, sizeof server) != sizeof server)
            _exit(3);
        // Stays alive with its end of the channel open until the parent kills it.
        for (;;)
            pause();
    }
    // With the parent's copy of the write end closed, a client that fails before writing gives the
    // read below an end of file instead of a wait without end.
    close(report[1]);
    pid_t server = 0;
    ASSERT_EQ(read(report[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    close(report[0]);
    ASSERT_GT(server, 0);
    // SIGKILL cannot be caught, so the client closes nothing in an orderly way; the server notices
    // only that the kernel closed the channel.
    kill(client, SIGKILL);
    ASSERT_EQ(waitpid(client, nullptr, 0), client);

    int status = 0;
    pid_t got = 0;
    for (int i = 0; i < 500 && got == 0; i++) { // up to 5 s
        // Gives 0 while the server runs, so the loop goes on; its pid or -1 for an error ends the
        // loop.
        got = waitpid(server, &status, WNOHANG);
        if (got == 0)
            usleep(10000);
    }
    // Still running after 500 waits of 10 ms: kill and reap it, so that a failure leaves no
    // process behind.
    if (got == 0) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    }
    ASSERT_EQ(got, server) << "the server outlived its client";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
