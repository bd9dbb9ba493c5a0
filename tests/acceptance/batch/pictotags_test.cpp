// Pictotags on copies of the demo application, reached as the README shows:
// a rename of LEVEL1 through the tag edit engine (tools/tagdbtool), which
// starts the installed pictotags for the references in drawings.  The
// rename itself, run twice, and killed and run again; the application read
// back through Perl's XBase and the drawings' bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ASAN 1
#endif
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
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
// whole).  Rounds on fresh copies, 100 kills in all or 30 s.
TEST_F(PictotagsBatch, KilledRenamesThenARunEqualACleanRename) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(b.run(rename(b)).exit_code, 0);
    long run_us = static_cast<long>(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    const AccSnapshot want = seen(b);

    const AccKillPlan plan{run_us, 100, 7, t0 + std::chrono::seconds(30), ""};
    const int kills = acc_kill_rounds(
        test_build_path("tools/drawview"), plan,
        [&](AccBatch& a, std::vector<std::string>* run) {
            a.use_installed_root();
            a.kill_whole_group(true);
            *run = rename(a);
        },
        [&](AccBatch& a, const std::vector<std::string>& run, int round, int so_far) {
            // What the next program finds: opening the application completes
            // a change that was decided when the kill came, or undoes it.
            ASSERT_EQ(a.run({tagdbtool, a.app(), "list"}).exit_code, 0) << a.listing();
            const AccSnapshot between = seen(a);
            TestRunResult last = a.run(run);
            ASSERT_EQ(acc_compare(want, seen(a)), "")
                << "round " << round << ", " << so_far << " kills, exit " << last.exit_code << "\n"
                << last.out << a.listing();
            // The run again may fail only when the killed run's change was made.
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

// On a full disk the rename fails, names the file it could not write with
// the cause, and the application is byte for byte as it was.
TEST_F(PictotagsBatch, OnAFullDiskTheRenameChangesNothingAndSaysWhy) {
    const std::string why = b.full_tmpfs();
    if (!why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(b.fill());
    const AccSnapshot before = seen(b);
    TestRunResult r = b.run(rename(b));
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has(r.out, "No space left on device")) << r.out;
    EXPECT_TRUE(has(r.out, b.app() + "/")) << r.out;
    EXPECT_EQ(acc_compare(before, seen(b)), "") << r.out;
}

// The N-th call of an operation failing, once or from the N-th on, for
// every N the rename reaches (strace's fault injection into the engine and
// Pictotags; bounded to 60 s).  A rename that fails names the cause and,
// once the application is opened again, leaves it byte for byte as it
// was; one that succeeds equals the clean rename.  Writes fail once only:
// failing every later write would silence the messages too.
TEST_F(PictotagsBatch, AFailedWriteSyncOrRenameLeavesTheApplicationAsItWasAndSaysWhy) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    namespace fs = std::filesystem;
    const std::string saved = b.acc().scratch().file("saved");
    fs::copy(b.app(), saved, fs::copy_options::recursive);
    auto restore = [&] {
        fs::remove_all(b.app());
        fs::copy(saved, b.app(), fs::copy_options::recursive);
    };
    // Reports and work files of the engine are not the application.  A
    // rollback whose sync failed keeps its table's journal for the next
    // program that opens that table; the table's own bytes must be as
    // before all the same.
    auto app_bytes = [&] {
        auto m = b.bytes();
        m.erase("xxtgedit.teo");
        m.erase("pictotags.tei");
        for (auto it = m.begin(); it != m.end();) {
            const std::string& rel = it->first;
            const bool journal = rel.size() > 8 && rel.compare(rel.size() - 8, 8, ".cdb.jnl") == 0;
            it = journal && m.count(rel.substr(0, rel.size() - 4)) ? m.erase(it) : std::next(it);
        }
        return m;
    };
    ASSERT_EQ(b.run(rename(b)).exit_code, 0);
    const AccSnapshot want = seen(b);
    restore();
    const auto before = app_bytes();
    const std::string trace = b.acc().scratch().file("trace.txt");
    struct Op {
        const char* calls;
        int error;
        bool from_too; // also every call from the N-th on
    };
    const Op ops[] = {
        {"write", ENOSPC, false},
        {"pwrite64,pwritev", ENOSPC, true},
        {"fdatasync,fsync", EIO, true},
        {"rename,renameat,renameat2,link,linkat", EIO, true},
    };
    // Every table goes on from N = 1 in turn, so that the bound in time
    // leaves each of them its share.
    struct Table {
        const Op* op;
        bool from;    // from the N-th call on
        bool done;    // the rename made fewer such calls than N
    };
    std::vector<Table> tables;
    for (const Op& op : ops)
        for (int from = 0; from <= (op.from_too ? 1 : 0); ++from)
            tables.push_back({&op, from != 0, false});
#if defined(__SANITIZE_ADDRESS__) || defined(QV_TEST_ASAN)
    // The address sanitizer probes memory with a write of its own, and a
    // probe that fails otherwise than it expects stops the program.
    tables.erase(tables.begin());
#endif
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int failed_runs = 0;
    for (int n = 1; n <= 80 && std::chrono::steady_clock::now() < until; ++n) {
        for (Table& t : tables) {
            if (t.done || std::chrono::steady_clock::now() >= until)
                continue;
            const Op& op = *t.op;
            restore();
            // The leak checker does not run under a tracer.
            std::vector<std::string> argv = {
                "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0",
                "/usr/bin/strace", "-f", "-o", trace, "-e", std::string("trace=") + op.calls,
                "-e",
                std::string("inject=") + op.calls + ":error=" +
                    (op.error == EIO ? "EIO" : "ENOSPC") + ":when=" + std::to_string(n) +
                    (t.from ? "+" : "")};
            for (const std::string& a : rename(b))
                argv.push_back(a);
            TestRunResult r = b.run(argv);
            const bool fired = acc_read_bytes(trace).find("(INJECTED)") != std::string::npos;
            // The next program that opens the application.
            b.run({tagdbtool, b.app(), "xrefs", "LEVEL1"});
            const std::string at = std::string(op.calls) + (t.from ? " from #" : " #") +
                                   std::to_string(n) + ", exit " + std::to_string(r.exit_code);
            if (!fired) {
                t.done = true; // the rename makes fewer such calls
                continue;
            }
            if (r.exit_code == 0) {
                EXPECT_EQ(acc_compare(want, seen(b)), "") << at << "\n" << r.out;
            } else {
                failed_runs++;
                EXPECT_EQ(AccBatch::changed(before, app_bytes()), "") << at << "\n" << r.out;
                EXPECT_TRUE(has(r.out, std::strerror(op.error))) << at << "\n" << r.out;
            }
        }
    }
    std::printf("pictotags: %d renames failed by an injected fault\n", failed_runs);
    EXPECT_GT(failed_runs, 20);
}

}  // namespace
