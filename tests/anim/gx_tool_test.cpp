// animtool export: the interchange file of a stored drawing.
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

TEST(GxExportTool, WritesTheFileBesideTheDrawing) {
    TestTempDir dir("gxtool");
    const std::string tool = test_build_path("tools/animtool");
    TestRunResult r = test_run_program({tool, "fixture", dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = test_run_program({tool, "export", dir.path(), "SHARED", "charts.g", "0x20"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(dir.path() + "/app/shared/drw/charts.gx", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    EXPECT_EQ(text.rfind("attributes ", 0), 0u) << text;
    EXPECT_NE(text.find("antdef ID_CHART; "), std::string::npos) << text;
    EXPECT_NE(text.find("PEN; \"#16\","), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), "END\n");

    for (const char* flags : {"", "x", "0", "0x100"}) {
        r = test_run_program({tool, "export", dir.path(), "SHARED", "charts.g", flags});
        EXPECT_EQ(r.exit_code, 1) << flags;
    }
    r = test_run_program({tool, "export", dir.path(), "SHARED", "missing.g", "0x10"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("animtool: "), std::string::npos);
}

// The every-class drawing of the fixture, stored and loaded again, gives
// the golden files at each flag word.
TEST(GxExportTool, EveryClassDrawingGivesTheGoldenFiles) {
    TestTempDir dir("gxtool");
    const std::string tool = test_build_path("tools/animtool");
    TestRunResult r = test_run_program({tool, "fixture", dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* flags : {"0x10", "0x20", "0x40"}) {
        SCOPED_TRACE(flags);
        r = test_run_program({tool, "export", dir.path(), "SHARED", "every.g", flags});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto read = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            return s.str();
        };
        const std::string text = read(dir.path() + "/app/shared/drw/every.gx");
        const std::string golden =
            read(std::string(QV_FIXTURE_DIR "/anim/gx/every_") + (flags + 2) + ".gx");
        EXPECT_FALSE(golden.empty());
        EXPECT_TRUE(text == golden) << text;
    }
}
