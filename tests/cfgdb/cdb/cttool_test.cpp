// Runs the cttool program on a temporary application directory: the tool
// is how scripted tests and callers' tests fill tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace {

std::string tool_path() {
    return test_build_path("tools/cttool");
}

// Runs the tool with the words of args (split at blanks); returns what it
// wrote to stdout and stderr, the exit code in *rc.
std::string run(const std::string& args, int* rc) {
    std::vector<std::string> words{tool_path()};
    std::istringstream in(args);
    for (std::string w; in >> w;)
        words.push_back(w);
    TestRunOptions opt;
    opt.stderr_to_out = true;
    TestRunResult r = test_run_program(words, opt);
    *rc = r.exit_code;
    return r.out;
}

TEST(CtTool, InsertSeekDeleteDump) {
    ASSERT_EQ(access(tool_path().c_str(), X_OK), 0) << "cttool is missing: " << tool_path();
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
