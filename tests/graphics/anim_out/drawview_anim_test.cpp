// End-to-end tests of drawview's animation test (--test N) on its
// animation fixtures: each step's colours probed in the window and in the
// off-screen render.
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the drawview program as a child process and compares its exit code and printed probe lines
// with fixed text. SetUp has the program write its own fixture drawings into a temporary directory
// first, so the tests rest on that step succeeding. The run helper puts the program path ahead of
// the arguments and selects Qt's offscreen platform, so no display is needed.
class DrawViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestRunResult r = run({"--write-fixtures", dir.path()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    TestRunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), test_build_path("tools/drawview"));
        TestRunOptions opt;
        opt.env = {"QT_QPA_PLATFORM=offscreen"};
        return test_run_program(args, opt);
    }
    TestTempDir dir{"drawview-test"};
};

TEST_F(DrawViewTest, PaintStepsColourTheBoxRedGreenBlue) {
    // Three colours over four steps: step 4 checks expect[3], red again, which covers the wrap
    // back to the first colour.
    const char* expect[] = {"#FF0000", "#00FF00", "#0000FF", "#FF0000"};
    for (int n = 1; n <= 4; n++) {
        TestRunResult r =
            run({dir.file("paint-test.g"), "--test", std::to_string(n), "--probe", "200,280"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, std::string("probe 200,280 ") + expect[n - 1] + "\n") << n;
    }
}

TEST_F(DrawViewTest, BarStepsGrowTheBarInTheRowColours) {
    // Device rows 400, 300 and 100 lie at 25 %, 50 % and 100 % of the bar.
    const char* expect[] = {
        "probe 300,400 #FFFFFF\nprobe 300,300 #FFFFFF\nprobe 300,100 #FFFFFF\n",
        "probe 300,400 #00FF00\nprobe 300,300 #FFFFFF\nprobe 300,100 #FFFFFF\n",
        "probe 300,400 #0000FF\nprobe 300,300 #0000FF\nprobe 300,100 #FFFFFF\n",
        "probe 300,400 #FF0000\nprobe 300,300 #FF0000\nprobe 300,100 #FF0000\n",
    };
    // Step 0 belongs to the range and leaves the bar empty, so all three probes stay white. Step 2
    // reaches the 50 % row, so 400 and 300 are blue and 100 is still white.
    for (int n = 0; n <= 3; n++) {
        TestRunResult r = run({dir.file("bar-test.g"), "--test", std::to_string(n), "--png",
                               dir.file("bar.png"), "--probe", "300,400", "--probe", "300,300",
                               "--probe", "300,100"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, expect[n]) << n;
    }
}

TEST_F(DrawViewTest, TheOtherFixturesLoadAndStep) {
    for (const char* f : {"message-test.g", "legend-test.g"}) {
        TestRunResult r = run({dir.file(f), "--test", "3", "--png", dir.file("out.png")});
        EXPECT_EQ(r.exit_code, 0) << f << ": " << r.err;
    }
    // A step that is not a number has to end the program with exit code 1.
    TestRunResult r = run({dir.file("paint-test.g"), "--test", "x", "--png", dir.file("out.png")});
    EXPECT_EQ(r.exit_code, 1);
}

} // namespace
