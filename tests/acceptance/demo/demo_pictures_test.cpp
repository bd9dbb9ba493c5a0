// The demo drawings as drawview renders them, each compared with its
// committed golden picture (made with the DejaVu fonts the scripts
// install): a drawing that stops loading, or draws differently, fails here.
#include <gtest/gtest.h>

#include <string>

#include "tests/acceptance/support/acc_app.h"
#include "tests/acceptance/support/acc_picture.h"
#include "tests/support/run_program.h"

namespace {

struct DemoDrawing {
    const char* file;   // below the application
    const char* golden; // golden picture's name
};

class AccDemoPicture : public ::testing::TestWithParam<DemoDrawing> {};

// Anti-aliased glyph edges may differ by a shade between builds.
constexpr AccTolerance kTolerance = {24, 40};

TEST_P(AccDemoPicture, RendersAsItsGolden) {
    AccApp demo;
    const std::string png = demo.scratch().file(std::string(GetParam().golden) + ".png");
    TestRunOptions opt;
    opt.env = {"QVROOT=" + demo.root(), "QVAPP=" + demo.app(), "QT_QPA_PLATFORM=offscreen"};
    opt.stderr_to_out = true;
    TestRunResult r = test_run_program(
        {test_build_path("tools/drawview"), "--png", png, demo.file(GetParam().file)}, opt);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(acc_compare_golden(png, GetParam().golden, kTolerance));
}

INSTANTIATE_TEST_SUITE_P(Demo, AccDemoPicture,
                         ::testing::Values(DemoDrawing{"shared/drw/overview.g", "demo_overview"},
                                           DemoDrawing{"shared/drw/pumps.gp", "demo_pumps"},
                                           DemoDrawing{"shared/drw/symbols.g", "demo_symbols"},
                                           DemoDrawing{"user/drw/line1.g", "demo_line1"}),
                         [](const ::testing::TestParamInfo<DemoDrawing>& i) {
                             return std::string(i.param.golden);
                         });

} // namespace
