// animtool: the fixture installation and the chart rows of charts.g.
#include <string>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb_key.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

namespace {

// Runs the built animtool as a separate process on a fixture installation in a temporary directory
// and judges it by exit code, error text and stored rows. The first test saves the chart rows of
// one drawing twice, then loads the same installation into the test process and counts them. The
// second expects exit code 1 for a drawing that cannot be used and 2 when the arguments are
// incomplete.
int count_rows(TableDesc* t) {
    int n = 0;
    for (int r = cdb_first(t); r == 0; r = cdb_next(t))
        ++n;
    cdb_clear_key_stops(t);
    return n;
}

TEST(SpctrTool, TwoRunsOnChartsLeaveTwoChartAndSixPenRows) {
    testhost_reset();
    TestTempDir dir("animtool");
    const std::string tool = test_build_path("tools/animtool");
    TestRunResult r = test_run_program({tool, "fixture", dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The second run must replace the rows of the first, so the counts below stay those of a
    // single save.
    for (int run = 0; run < 2; ++run) {
        r = test_run_program({tool, "spctr", dir.path(), "SHARED", "charts.g"});
        ASSERT_EQ(r.exit_code, 0) << run << ": " << r.err;
    }
    // Points this process at the directory the tool worked in, before the task is loaded.
    setenv("QVROOT", dir.file("root").c_str(), 1);
    setenv("QVAPP", dir.file("app").c_str(), 1);
    ASSERT_EQ(anim_load_task(dir.file("root").c_str()), 0);
    int o = anim_open_databases();
    EXPECT_TRUE(o == 0 || o == -3) << o;
    TableDesc* chart = anim_find_ct(anim_task, "chart");
    TableDesc* pen = anim_find_ct(anim_task, "pen");
    ASSERT_TRUE(chart && chart->open && pen && pen->open);
    EXPECT_EQ(count_rows(chart), 2);
    EXPECT_EQ(count_rows(pen), 6);
    anim_close_databases();
    anim_unload_task();
}

TEST(SpctrTool, RefusalsExitWithOneAndACause) {
    TestTempDir dir("animtool");
    const std::string tool = test_build_path("tools/animtool");
    ASSERT_EQ(test_run_program({tool, "fixture", dir.path()}).exit_code, 0);
    // One drawing that does not exist, then a domain and a drawing name that would lead out of
    // their directory.
    struct Case {
        const char* domain;
        const char* drawing;
    } cases[] = {{"SHARED", "missing.g"}, {"..", "charts.g"}, {"SHARED", "../x.g"}};
    for (const Case& c : cases) {
        TestRunResult r = test_run_program({tool, "spctr", dir.path(), c.domain, c.drawing});
        EXPECT_EQ(r.exit_code, 1) << c.drawing;
        EXPECT_NE(r.err.find("animtool: "), std::string::npos) << c.drawing;
    }
    EXPECT_EQ(test_run_program({tool, "spctr", dir.path()}).exit_code, 2);
}

} // namespace
