// drawview's animation test on its chart fixture: after the pre-fill and
// five steps the second (stepped, green) trace has wrapped four slots back,
// the first trace's newest marker is red (above its limit of 50).
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TestRunResult drawview(std::vector<std::string> args) {
    args.insert(args.begin(), test_build_path("tools/drawview"));
    TestRunOptions opt;
    opt.env = {"QT_QPA_PLATFORM=offscreen"};
    return test_run_program(args, opt);
}

TEST(DrawViewChart, TestStepsRenderTheTraces) {
    TestTempDir dir{"drawview-chart"};
    ASSERT_EQ(drawview({"--write-fixtures", dir.path()}).exit_code, 0);
    const struct {
        const char* steps;
        const char* out;
    } cases[] = {
        {"0", "probe 420,240 #FFFFFF\nprobe 460,240 #FFFFFF\nprobe 500,155 #000000\n"},
        {"5", "probe 420,240 #00FF00\nprobe 460,240 #FFFFFF\nprobe 500,155 #FF0000\n"},
    };
    for (const auto& c : cases) {
        TestRunResult r = drawview({dir.file("chart-test.g"), "--test", c.steps, "--png",
                                    dir.file("chart.png"), "--probe", "420,240", "--probe",
                                    "460,240", "--probe", "500,155"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.steps;
    }
}

} // namespace
