// Pictotags on copies of the demo application, reached as the README shows:
// a rename of LEVEL1 through the tag edit engine (tools/tagdbtool), which
// starts the installed pictotags for the references in drawings.  The
// rename itself, run twice, and killed and run again; the application read
// back through Perl's XBase and the drawings' bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/acceptance/support/acc_batch.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The demo's drawings that refer to LEVEL1.
const std::vector<std::string> k_drawings = {"shared/drw/overview.g", "user/drw/line1.g"};

class PictotagsBatch : public ::testing::Test {
protected:
    AccBatch b{test_build_path("tools/drawview")};
    const std::string tagdbtool = test_build_path("tools/tagdbtool");
    // Pictotags is started by path from the root's bin/.
    const std::string pictotags = test_build_path("pictotags");

    void SetUp() override {
        if (!test_have_xbase())
            GTEST_SKIP() << "perl's XBase module is not installed";
        b.use_installed_root();
    }
    std::vector<std::string> rename(AccBatch& a) {
        return {tagdbtool, a.app(), "rename", "LEVEL1", "TANKLEVEL"};
    }
    // What the readers see, with each drawing's bytes beside its picture:
    // a rename changes the drawings' references, not how they look.
    AccSnapshot seen(AccBatch& a) {
        AccSnapshot s = a.snapshot();
        // The engine's work file for Pictotags, written anew by every
        // change: a kill after the change was whole leaves it behind.
        s.erase("pictotags.tei");
        // The engine's message log of the last change: the report of a
        // failed change, not a part of the application.
        s.erase("xxtgedit.teo");
        for (const std::string& d : k_drawings)
            s[d + " (bytes)"] = acc_read_bytes(a.file(d));
        return s;
    }
    // The live rows of a table naming the tag, one a line.
    std::string rows_naming(AccBatch& a, const std::string& table, const std::string& tag) {
        std::string out;
        for (const std::string& r : test_xbase_rows(a.file(table)))
            if (has(r, "|" + tag + "|") || r.rfind(tag + "|", 0) == 0)
                out += r + "\n";
        return out;
    }
};

// The README's rename: the tag, its cross references and both drawings
// change, the drawings still render; a second run finds no LEVEL1, fails
// and changes nothing.
TEST_F(PictotagsBatch, TheReadmeRenameReachesTheDemoAndASecondRunChangesNothing) {
    const AccSnapshot before = seen(b);
    TestRunResult r = b.run(rename(b));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const AccSnapshot after = seen(b);
    for (const std::string& d : k_drawings) {
        EXPECT_NE(before.at(d + " (bytes)"), after.at(d + " (bytes)")) << d;
        EXPECT_EQ(after.at(d).rfind("not rendered", 0), std::string::npos) << after.at(d);
    }
    EXPECT_EQ(rows_naming(b, "qvobject.cdb", "LEVEL1"), "");
    EXPECT_NE(rows_naming(b, "qvobject.cdb", "TANKLEVEL"), "");
    EXPECT_EQ(rows_naming(b, "qvxref.cdb", "LEVEL1"), "");
    EXPECT_NE(rows_naming(b, "qvxref.cdb", "TANKLEVEL"), "");

    TestRunResult again = b.run(rename(b));
    EXPECT_EQ(again.exit_code, 1) << again.out;
    EXPECT_TRUE(has(again.out, "the rename of LEVEL1 failed")) << again.out;
    EXPECT_EQ(acc_compare(after, seen(b)), "") << again.out;
}

// Killed at random points, then run again: the application equals a clean
// rename (the run again fails only when the kill came after the rename was
// whole).  Rounds on fresh copies, 30 kills in all or 30 s.
TEST_F(PictotagsBatch, KilledRenamesThenARunEqualACleanRename) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(b.run(rename(b)).exit_code, 0);
    long run_us = static_cast<long>(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    const AccSnapshot want = seen(b);

    const AccKillPlan plan{run_us, 30, 7, t0 + std::chrono::seconds(30), ""};
    const int kills = acc_kill_rounds(
        test_build_path("tools/drawview"), plan,
        [&](AccBatch& a, std::vector<std::string>* run) {
            a.use_installed_root();
            a.kill_whole_group(true);
            *run = rename(a);
        },
        [&](AccBatch& a, const std::vector<std::string>& run, int round, int so_far) {
            const AccSnapshot between = seen(a);
            TestRunResult last = a.run(run);
            ASSERT_EQ(acc_compare(want, seen(a)), "")
                << "round " << round << ", " << so_far << " kills, exit " << last.exit_code << "\n"
                << last.out << a.listing();
            // The run again may fail only when the killed run had finished.
            if (last.exit_code != 0) {
                EXPECT_EQ(acc_compare(want, between), "") << last.out;
            }
        });
    std::printf("pictotags: %d kills, each run again to the end\n", kills);
    EXPECT_GT(kills, 0);
}

// A drawing that cannot be written fails the rename, which names the
// drawing with the cause and leaves the application as it was (the other
// drawing, the chart and pen rows, the cross-references and the tag row).
TEST_F(PictotagsBatch, AReadOnlyDrawingDirectoryChangesNothing) {
    const AccSnapshot before = seen(b);
    TestRunResult r;
    {
        AccBatch::ReadOnly ro(b.file("user/drw"));
        ASSERT_TRUE(ro.ok());
        r = b.run(rename(b));
    }
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has(r.out, "line1.g")) << r.out;
    EXPECT_TRUE(has(r.out, "Read-only file system") || has(r.out, "Permission denied")) << r.out;
    EXPECT_EQ(acc_compare(before, seen(b)), "") << r.out;
}

}  // namespace
