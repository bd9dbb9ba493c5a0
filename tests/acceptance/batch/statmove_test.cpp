// Statmove on copies of the demo application given old SPC tables (an
// archive of USER and a chart on the scripted drawing user/drw/line1.g):
// the migration itself, run twice, killed and run again, onto a read-only
// drawing directory and a full disk; the application read back through
// drawview and Perl's XBase.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/acceptance/support/acc_batch.h"
#include "tests/support/spcm_app.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The old tables: an archive of USER and a chart on line1.g's box #7.
const std::vector<SpcmOldTable> k_old = {
    {"spcarc.ac", "spcarc", "DOMAIN,ARCHIVE,SUBGSIZE,SMP_TBL,SUB_TBL\nUSER,ARC1,5,smp1,sub1\n"},
    {"spcarc.ac", "spccal", "DOMAIN,ARCH_NAME,CALCTYPE,UCENTERV\nUSER,ARC1,XBAR_R,10\n"},
    {"spcc.ac", "spcchdr", "DOMAIN,DISPLAY\nUSER,LINE1\n"},
    {"spcc.ac", "spccovr", "DOMAIN,DISP_NAME,CHART_NAME,CHRTTYPE\nUSER,LINE1,#7,XBAR_R\n"},
};

// Answers: migrate, keep the old tables, and yes to doing an earlier
// migration again (read only when asked).
const std::string k_answers = "y\nn\ny\n";

// The log files are the run's own account of itself: left out.
void without_logs(AccSnapshot* s) {
    for (auto it = s->begin(); it != s->end();)
        it = it->first.rfind("log/", 0) == 0 ? s->erase(it) : std::next(it);
}

class StatmoveBatch : public ::testing::Test {
protected:
    AccBatch b{test_build_path("tools/drawview")};
    const std::string statmove = test_build_path("statmove");
    const std::string tabulon = test_build_path("tabulon");
    const std::string fill = test_build_path("tools/tablefill");

    void SetUp() override {
        if (!test_have_xbase())
            GTEST_SKIP() << "perl's XBase module is not installed";
        prepare(b);
    }
    // An installation root with bin/tabulon, and the old tables.
    void prepare(AccBatch& a) {
        const std::string root = a.acc().scratch().file("smroot");
        std::filesystem::create_directory(root);
        ASSERT_EQ(spcm_install_root(root, tabulon), "");
        a.set_root(root);
        ASSERT_EQ(spcm_fill_tables(fill, root, a.app(), k_old), "");
    }
    std::vector<std::string> argv(AccBatch& a) { return {statmove, "-P" + a.root(), a.app()}; }
    AccSnapshot seen(AccBatch& a) {
        AccSnapshot s = a.snapshot();
        without_logs(&s);
        return s;
    }
};

// The demo's scripted drawing loads (its scripts need the engine) and the
// migration completes.
TEST_F(StatmoveBatch, MigratesTheDemoWithItsScriptedDrawing) {
    TestRunResult r = b.run(argv(b), k_answers);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_FALSE(has(r.out, "cannot be loaded")) << r.out;
    EXPECT_TRUE(has(r.out, "The migration is complete.")) << r.out;
    EXPECT_EQ(b.render(b.file("user/drw/line1.g")).rfind("not rendered", 0), std::string::npos);
    // Piped answers end their lines: no question runs into the next text.
    EXPECT_FALSE(has(r.out, "? NDelete")) << r.out;
}

// Done again on its own result (the old tables kept): the earlier
// migration's tables and tags are replaced, not added to.
TEST_F(StatmoveBatch, MigratingAgainGivesTheSameApplication) {
    ASSERT_EQ(b.run(argv(b), k_answers).exit_code, 0);
    const AccSnapshot once = seen(b);
    TestRunResult again = b.run(argv(b), k_answers);
    ASSERT_EQ(again.exit_code, 0) << again.out;
    EXPECT_EQ(acc_compare(once, seen(b)), "") << again.out;
}

// With the old tables deleted a second run has nothing to migrate: it says
// so, fails, and changes nothing.
TEST_F(StatmoveBatch, ASecondRunAfterTheOldTablesWentChangesNothing) {
    ASSERT_EQ(b.run(argv(b), "y\ny\n").exit_code, 0);
    auto before = b.bytes();
    TestRunResult again = b.run(argv(b), "y\ny\n");
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_TRUE(has(again.out, "nothing to migrate")) << again.out;
    auto after = b.bytes();
    before.erase("log/statmove.log");
    after.erase("log/statmove.log");
    EXPECT_EQ(AccBatch::changed(before, after), "");
}

// Killed at random points, then run to the end: the application equals a
// clean migration.  Rounds on fresh copies, 50 kills in all or 30 s.
TEST_F(StatmoveBatch, KilledRunsThenARunEqualACleanRun) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(b.run(argv(b), k_answers).exit_code, 0);
    long run_us = static_cast<long>(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    const AccSnapshot want = seen(b);

    const AccKillPlan plan{run_us, 50, 512, t0 + std::chrono::seconds(30), k_answers};
    const int kills = acc_kill_rounds(
        test_build_path("tools/drawview"), plan,
        [&](AccBatch& a, std::vector<std::string>* run) {
            prepare(a);
            *run = argv(a);
        },
        [&](AccBatch& a, const std::vector<std::string>& run, int round, int so_far) {
            TestRunResult last = a.run(run, k_answers);
            ASSERT_EQ(last.exit_code, 0) << last.out;
            ASSERT_EQ(acc_compare(want, seen(a)), "") << "round " << round << ", " << so_far
                                                      << " kills\n"
                                                      << last.out << a.listing();
        });
    std::printf("statmove: %d kills, each run again to the end\n", kills);
    EXPECT_GT(kills, 0);
}

// A drawing that cannot be written fails the migration, which names it
// with the cause and leaves the application as it was.
TEST_F(StatmoveBatch, AReadOnlyDrawingDirectoryChangesNothing) {
    const AccSnapshot before = seen(b);
    TestRunResult r;
    {
        AccBatch::ReadOnly ro(b.file("user/drw"));
        ASSERT_TRUE(ro.ok());
        r = b.run(argv(b), k_answers);
    }
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has(r.out, b.file("user/drw/line1.g"))) << r.out;
    EXPECT_TRUE(has(r.out, "Read-only file system") || has(r.out, "Permission denied")) << r.out;
    EXPECT_EQ(acc_compare(before, seen(b)), "") << r.out;
}

// On a full disk the migration fails with the cause and changes nothing
// (through the readers: the catalogue's open mark in its header is not yet
// kept in a journal).
TEST_F(StatmoveBatch, AFullDiskChangesNothing) {
    const std::string why = b.full_tmpfs();
    if (!why.empty())
        GTEST_SKIP() << why;
    std::filesystem::create_directory(b.file("log"));
    ASSERT_TRUE(b.fill());
    const AccSnapshot before = seen(b);
    TestRunResult r = b.run(argv(b), k_answers);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has(r.out, "No space left on device")) << r.out;
    EXPECT_EQ(acc_compare(before, seen(b)), "") << r.out;
}

// A missing application is refused before anything is made.
TEST_F(StatmoveBatch, AMissingApplicationMakesNothing) {
    const std::string missing = b.acc().scratch().file("none");
    TestRunResult r = b.run({statmove, "-P" + b.root(), missing}, k_answers);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.out, missing)) << r.out;
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
