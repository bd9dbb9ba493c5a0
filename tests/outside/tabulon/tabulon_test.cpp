// The table generator stand-in: its command line, the check of the
// application's tables, the rebuilt tag list and the switches tests use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ct.h"
#include "tests/support/run_program.h"
#include "tests/support/spcm_app.h"
#include "tests/support/tempdir.h"

namespace {

// Runs the built tabulon program as a child process on a freshly installed root and application,
// then checks its exit code, its messages and the files it leaves. The fixture makes new
// directories for each test, so a test may damage its application. run() puts the program's path
// before the arguments and QVROOT into the environment. The tests expect exit code 2 for a bad
// command line, 1 for a table that does not open and 3 for a pass told to fail.
class Tabulon : public ::testing::Test {
protected:
    TestTempDir root_{"tabulonroot"};
    // The spaces in the name check that a path with blanks survives the command line.
    TestTempDir app_{"tabulon app "};
    std::string tabulon_ = test_build_path("tabulon");

    void SetUp() override {
        ASSERT_EQ(spcm_install_root(root_.path(), ""), "");
        ASSERT_EQ(spcm_install_app(app_.path()), "");
    }

    TestRunResult run(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), tabulon_);
        TestRunOptions opt;
        opt.env = {"QVROOT=" + root_.path(), "QV_TABULON_FAIL", "QV_TABULON_TRACE", "QV6COMPAT"};
        // The test's own settings go in after the defaults, so its QV_TABULON_FAIL=r follows the
        // bare name.
        opt.env.insert(opt.env.end(), env.begin(), env.end());
        return test_run_program(args, opt);
    }
};

TEST_F(Tabulon, BadCommandLinesExitWith2) {
    const std::string a = "-A" + app_.path();
    // In order: no arguments, no application, no pass, both passes, an unknown switch, an empty
    // path and an argument too many.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"-c"}, {a}, {"-c", "-r", a}, {"-x", a}, {"-c", "-A"}, {"-c", a, "extra"}}) {
        TestRunResult r = run(args);
        EXPECT_EQ(r.exit_code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
}

TEST_F(Tabulon, TheCheckListsTablesThatDoNotOpen) {
    TestRunResult r = run({"-c", "-A" + app_.path(), "-v"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("qvobject.cdb opens"), std::string::npos);
    // The same application has just passed the check, so the failure can only come from this file.
    ASSERT_TRUE(test_write_file(app_.file("broken.cdb"), "not a table"));
    r = run({"-c", "-A" + app_.path()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(app_.file("broken.cdb") + " cannot be opened"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(Tabulon, TheRebuildWritesTheTagListSortedByName) {
    TestRunResult r = run({"-r", "-A" + app_.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    CtFile h{};
    // The list is read back through the ct_ calls, so it must be a file they can open and search
    // by key.
    ASSERT_EQ(ct_open_object(&h, app_.path().c_str()), CT_OK);
    int32_t count = 0;
    ASSERT_EQ(ct_count_records(&h, &count), 0);
    EXPECT_EQ(count, 8); // the seed's tags
    uint8_t rec[CT_OBJECT_RECORD_SIZE];
    ASSERT_EQ(ct_find_key(&h, "TEMPS", rec), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(rec + CT_OBJECT_TYPE_OFFSET), "ANALOG");
    EXPECT_STREQ(reinterpret_cast<char*>(rec + CT_OBJECT_DIMS_OFFSET), "10");
    EXPECT_EQ(ct_find_key(&h, "LEVEL1", rec), 0);
    EXPECT_NE(ct_find_key(&h, "NOSUCH", rec), 0);
    ct_close(&h);
}

TEST_F(Tabulon, TestsCanTraceAndFailEachPass) {
    TestTempDir trace("tabulontrace");
    const std::string a = "-A" + app_.path();
    const std::vector<std::string> env = {"QV_TABULON_TRACE=" + trace.path(),
                                          "QV_TABULON_FAIL=r"};
    // The switch names the pass to fail: with r, the check still succeeds and only the rebuild
    // ends with 3.
    EXPECT_EQ(run({"-c", a}, env).exit_code, 0);
    EXPECT_EQ(run({"-r", a, "-v"}, env).exit_code, 3);
    // One line for each run, its arguments separated by tabs. The failed run is traced too.
    EXPECT_EQ(test_read_file(trace.file("args.txt")), "-c\t" + a + "\n-r\t" + a + "\t-v\n");
    EXPECT_FALSE(std::filesystem::exists(app_.file("ct/object.ct")));
}

} // namespace
