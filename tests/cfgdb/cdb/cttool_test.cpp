// Runs the cttool program on a temporary application directory: the tool
// is how scripted tests and callers' tests fill tables.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

extern char** environ;

namespace {

std::string tool_path() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = '\0';
    std::string dir(self);
    dir.resize(dir.rfind('/'));
    return dir + "/../tools/cttool";
}

// Runs the tool with the words of args (split at blanks); returns what it
// wrote to stdout and stderr, the exit code in *rc.
std::string run(const std::string& args, int* rc) {
    std::vector<std::string> words{tool_path()};
    std::istringstream in(args);
    for (std::string w; in >> w;)
        words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = 0;
    int sp = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int st = 0;
    *rc = sp == 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

TEST(CtTool, InsertSeekDeleteDump) {
    if (access(tool_path().c_str(), X_OK) != 0)
        GTEST_SKIP() << "cttool is not built";
    TestTempDir dir("cttool");
    std::string base = dir.path() + " " QV_FIXTURE_DIR "/cdb/ac/cdbtest.ac items ";
    int rc = 0;
    struct Step {
        std::string args;
        int rc;
        std::string out;
    } steps[] = {
        {"insert DOMAIN=SHARED ITEMKEY=A ITEMSEQ=3 ITEMTEXT=three", 0, ""},
        {"insert DOMAIN=SHARED ITEMKEY=A ITEMSEQ=1 ITEMTEXT=one", 0, ""},
        {"insert DOMAIN=USER ITEMKEY=B ITEMSEQ=1 ITEMTEXT=u", 0, ""},
        {"seek DOMAIN=SHARED ITEMKEY=A", 0,
         "0000000002 DOMAIN=SHARED ITEMSEQ=1 ITEMKEY=A ITEMTEXT=one ITEMSTATE=\n"
         "0000000001 DOMAIN=SHARED ITEMSEQ=3 ITEMKEY=A ITEMTEXT=three ITEMSTATE=\n"},
        {"delete DOMAIN=SHARED ITEMKEY=A ITEMSEQ=1", 0, ""},
        {"dump", 0,
         "0000000001 DOMAIN=SHARED ITEMSEQ=3 ITEMKEY=A ITEMTEXT=three ITEMSTATE=\n"
         "0000000003 DOMAIN=USER ITEMSEQ=1 ITEMKEY=B ITEMTEXT=u ITEMSTATE=\n"},
        {"seek DOMAIN=NONE", 0, "not found\n"},
        {"seek NOSUCH=1", 2, "cttool: no column NOSUCH in items\n"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(run(base + s.args, &rc), s.out) << s.args;
        EXPECT_EQ(rc, s.rc) << s.args;
    }
}

} // namespace
