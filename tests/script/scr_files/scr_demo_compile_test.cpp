// The scripts of the demo application compile in the save's compile pass:
// the checks of the BASIC dialect refuse none of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace {

TEST(ScrDemoCompile, EveryScriptOfTheDemoApplicationCompiles) {
    namespace fs = std::filesystem;
    TestTempDir dir("scrdemo");
    std::error_code ec;
    fs::copy(QV_SOURCE_DIR "/samples", dir.path(), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    TestRunOptions opt;
    opt.env = {"QVROOT=" QV_SOURCE_DIR "/data"};
    struct Case {
        const char* domain;
        const char* drawing;
    } cases[] = {{"USER", "line1.g"}, {"USER", "tools.tss"}};
    for (const Case& c : cases) {
        TestRunResult r = test_run_program(
            {test_build_path("tools/scrtool"), "compile-all", dir.path(), c.domain, c.drawing}, opt);
        EXPECT_EQ(r.exit_code, 0) << c.drawing << ": " << r.out << r.err;
        EXPECT_EQ(r.out, "answer 1200\n") << c.drawing << r.err;
    }
}

} // namespace
