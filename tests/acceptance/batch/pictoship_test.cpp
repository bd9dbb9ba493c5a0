// Pictoship on copies of the demo application: an import run twice, killed
// and run again, into a read-only drawing directory and onto a full disk;
// the application read back through drawview and Perl's XBase.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/acceptance/support/acc_batch.h"

namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The display numbers are the import's clock: a second import gives new
// ones by design.  The rest of each row of the display-number table is
// kept (domain and drawing), so a row left over or missing still shows.
void mask_display_numbers(AccSnapshot* s) {
    acc_mask_fields(s, "ndisp.cdb", 2, 2); // DISPID, after the domain and the drawing
}

class PictoshipBatch : public ::testing::Test {
protected:
    AccBatch b{test_build_path("tools/drawview")};
    const std::string ship = test_build_path("pictoship");

    void SetUp() override {
        if (!test_have_xbase())
            GTEST_SKIP() << "perl's XBase module is not installed";
    }
    TestRunResult exp() { return b.run({ship, "-A" + b.app(), "-P" + b.root()}); }
    TestRunResult imp() { return b.run({ship, "-A" + b.app(), "-P" + b.root(), "-I"}); }
    AccSnapshot seen() {
        AccSnapshot s = b.snapshot();
        mask_display_numbers(&s);
        return s;
    }
};

TEST_F(PictoshipBatch, SecondImportChangesNothingButTheDisplayNumbers) {
    ASSERT_EQ(exp().exit_code, 0);
    TestRunResult first = imp();
    ASSERT_EQ(first.exit_code, 0) << first.out;
    const AccSnapshot once = seen();
    TestRunResult second = imp();
    ASSERT_EQ(second.exit_code, 0) << second.out;
    EXPECT_EQ(acc_compare(once, seen()), "");
}

// Killed at random points of an import, then imported to the end: the
// application equals one imported once.  Rounds on fresh copies, 50 kills
// in all or 30 s.
TEST_F(PictoshipBatch, KilledImportRunAgainEqualsACleanImport) {
    AccBatch clean{test_build_path("tools/drawview")};
    ASSERT_EQ(clean.run({ship, "-A" + clean.app(), "-P" + clean.root()}).exit_code, 0);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(clean.run({ship, "-A" + clean.app(), "-P" + clean.root(), "-I"}).exit_code, 0);
    long run_us = static_cast<long>(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    AccSnapshot want = clean.snapshot();
    mask_display_numbers(&want);

    const AccKillPlan plan{run_us, 50, 20261218, t0 + std::chrono::seconds(30), ""};
    const int kills = acc_kill_rounds(
        test_build_path("tools/drawview"), plan,
        [&](AccBatch& a, std::vector<std::string>* import) {
            ASSERT_EQ(a.run({ship, "-A" + a.app(), "-P" + a.root()}).exit_code, 0);
            *import = {ship, "-A" + a.app(), "-P" + a.root(), "-I"};
        },
        [&](AccBatch& a, const std::vector<std::string>& import, int round, int so_far) {
            TestRunResult last = a.run(import);
            ASSERT_EQ(last.exit_code, 0) << last.out;
            AccSnapshot got = a.snapshot();
            mask_display_numbers(&got);
            ASSERT_EQ(acc_compare(want, got), "") << "round " << round << ", " << so_far
                                                  << " kills\n"
                                                  << a.listing();
        });
    std::printf("pictoship import: %d kills, each run again to the end\n", kills);
    EXPECT_GT(kills, 0);
}

// The syncs of an import (fdatasync and fsync, counted by strace over the
// program and its children): at most 20 per imported file, whatever the
// number of cross-reference rows a drawing has.
TEST_F(PictoshipBatch, AnImportSyncsAtMostTwentyTimesPerFile) {
    if (test_run_program({"strace", "-V"}).exit_code != 0)
        GTEST_SKIP() << "strace is not installed";
    ASSERT_EQ(exp().exit_code, 0);
    const std::string counts = b.acc().scratch().file("strace.txt");
    // The leak checker does not work under ptrace: off for the traced run.
    TestRunResult r = b.run({"strace", "-f", "-c", "-e", "trace=fdatasync,fsync", "-o", counts,
                             "-E", "ASAN_OPTIONS=detect_leaks=0", ship, "-A" + b.app(),
                             "-P" + b.root(), "-I"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    int files = 0;
    for (size_t at = r.out.find("Importing "); at != std::string::npos;
         at = r.out.find("Importing ", at + 1))
        ++files;
    ASSERT_GT(files, 0) << r.out;
    // strace -c: "% time  seconds  usecs/call  calls  [errors]  syscall" rows.
    std::istringstream in(acc_read_bytes(counts));
    long syncs = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::vector<std::string> f;
        for (std::string w; row >> w;)
            f.push_back(w);
        if (f.size() >= 5 && (f.back() == "fdatasync" || f.back() == "fsync"))
            syncs += std::stol(f[3]);
    }
    std::printf("pictoship import: %ld syncs for %d files\n", syncs, files);
    EXPECT_GT(syncs, 0) << acc_read_bytes(counts);
    EXPECT_LE(syncs, 20L * files) << acc_read_bytes(counts);
}

// The rows of a table that name a domain (a field equal to it).
std::vector<std::string> rows_of_domain(const std::string& cdb, const std::string& domain) {
    std::vector<std::string> out;
    for (const std::string& r : test_xbase_rows(cdb))
        if (test_xbase_row_has(r, domain))
            out.push_back(r);
    return out;
}

// Files below a directory of the application, by bytes.
std::map<std::string, std::string> bytes_below(const AccBatch& b, const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& [rel, bytes] : b.bytes())
        if (rel.rfind(dir, 0) == 0)
            out[rel] = bytes;
    return out;
}

// An import whose shared drawings cannot be written leaves them, and their
// display numbers, as they were, and says which file and why.
TEST_F(PictoshipBatch, ImportIntoReadOnlyDrawingsKeepsTheirDisplayNumbers) {
    ASSERT_EQ(exp().exit_code, 0);
    const auto files = bytes_below(b, "shared/");
    const auto numbers = rows_of_domain(b.file("ndisp.cdb"), "SHARED");
    ASSERT_FALSE(numbers.empty());
    TestRunResult r;
    {
        AccBatch::ReadOnly ro(b.file("shared/drw"));
        ASSERT_TRUE(ro.ok());
        r = imp();
    }
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has(r.out, b.file("shared/drw/overview.g"))) << r.out;
    EXPECT_TRUE(has(r.out, "Read-only file system") || has(r.out, "Permission denied")) << r.out;
    EXPECT_EQ(AccBatch::changed(files, bytes_below(b, "shared/")), "");
    EXPECT_EQ(rows_of_domain(b.file("ndisp.cdb"), "SHARED"), numbers);
}

// On a full disk the import fails with the cause and changes nothing.
TEST_F(PictoshipBatch, ImportOnAFullDiskChangesNothing) {
    const std::string why = b.full_tmpfs();
    if (!why.empty())
        GTEST_SKIP() << why;
    // The interchange files are made first, then the disk is filled again.
    ASSERT_EQ(exp().exit_code, 0);
    ASSERT_TRUE(b.fill());
    const auto before = b.bytes();
    TestRunResult r = imp();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(has(r.out, "No space left on device")) << r.out;
    EXPECT_EQ(AccBatch::changed(before, b.bytes()), "") << r.out;
}

} // namespace
