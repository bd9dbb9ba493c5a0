// The demo's scripted drawing user/drw/line1.g with its source and compiled
// companions, saved again and again by a program that saves as the editor
// does (scrtool import of one of two versions of its scripts), killed with
// SIGKILL at random points and at each of its renames and data syncs: once
// a program has opened the application again, the drawing and its
// companions are the one version or the other byte for byte, and the
// save's compile pass over what is there succeeds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/acceptance/support/acc_batch.h"

namespace {

const char* const k_set[] = {"user/drw/line1.g", "user/drw/line1.gs", "user/drw/line1.gc"};

class ScriptedSave : public ::testing::Test {
protected:
    AccBatch b{test_build_path("tools/drawview")};
    const std::string scrtool = test_build_path("tools/scrtool");
    const std::string tagdbtool = test_build_path("tools/tagdbtool");
    std::string gx[2];           // the two versions' script sections
    std::vector<std::string> version[2]; // the three files as each version's save leaves them

    void SetUp() override {
        gx[0] = b.acc().scratch().file("a.gx");
        gx[1] = b.acc().scratch().file("b.gx");
        TestRunResult r = b.run({scrtool, "export", b.app(), "USER", "line1.g", gx[0]});
        ASSERT_EQ(r.exit_code, 0) << r.out;
        std::string text = acc_read_bytes(gx[0]);
        const size_t at = text.find("LEVEL1 > 80");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, 11, "LEVEL1 > 70");
        std::ofstream(gx[1], std::ios::binary) << text;
        for (int v : {1, 0}) {
            ASSERT_EQ(save(v).exit_code, 0);
            for (const char* f : k_set)
                version[v].push_back(acc_read_bytes(b.file(f)));
        }
        ASSERT_NE(version[0][1], version[1][1]);
        ASSERT_NE(version[0][2], version[1][2]);
    }
    std::vector<std::string> save_argv(int v) {
        return {scrtool, "import", b.app(), "USER", "line1.g", gx[v]};
    }
    TestRunResult save(int v) { return b.run(save_argv(v)); }
    // 0 or 1: the version the files are; -1 for a mix.
    int which() {
        std::vector<std::string> now;
        for (const char* f : k_set)
            now.push_back(acc_read_bytes(b.file(f)));
        return now == version[0] ? 0 : now == version[1] ? 1 : -1;
    }
    // After a killed save: the next program's open, then the checks.  The
    // version the files are (-1 after a failure).
    int check(const std::string& at) {
        TestRunResult opened = b.run({tagdbtool, b.app(), "list"});
        EXPECT_EQ(opened.exit_code, 0) << at << ": " << opened.out;
        const int v = which();
        EXPECT_NE(v, -1) << at << "\n" << b.listing();
        TestRunResult compiled = b.run({scrtool, "compile-all", b.app(), "USER", "line1.g"});
        EXPECT_EQ(compiled.exit_code, 0) << at << ": " << compiled.out;
        EXPECT_EQ(compiled.out, "answer 1200\n") << at;
        return v;
    }
};

// 200 saves, each killed at a random point of its run (or not, when it
// ends first).
TEST_F(ScriptedSave, SavesKilledAtRandomPointsLeaveOneVersion) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(save(1).exit_code, 0);
    const long run_us = static_cast<long>(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    ASSERT_EQ(save(0).exit_code, 0);
    std::mt19937 rng(92);
    std::uniform_int_distribution<long> delay(0, run_us);
    int kills = 0, versions[2] = {0, 0};
    for (int i = 0; i < 200; ++i) {
        const int want = 1 - std::max(0, which());
        AccKilled k = b.run_killed(save_argv(want), delay(rng));
        const int v = check("save " + std::to_string(i) + (k.killed ? " killed" : " ended"));
        if (v < 0 || ::testing::Test::HasFailure())
            break;
        if (!k.killed) {
            EXPECT_EQ(v, want) << "save " << i << " ended by itself";
        }
        kills += k.killed ? 1 : 0;
        versions[v == want ? 1 : 0]++;
    }
    std::printf("scripted save: 200 saves, %d killed; %d left the old version, %d the new "
                "(%.1f s)\n",
                kills, versions[0], versions[1],
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_GT(kills, 20);
}

// A save killed at its n-th rename or its n-th fdatasync, for every n.
TEST_F(ScriptedSave, ASaveKilledAtAnyRenameOrSyncLeavesOneVersion) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    const auto t0 = std::chrono::steady_clock::now();
    for (const char* call : {"rename", "fdatasync"}) {
        int killed = 0;
        for (int n = 1; n <= 40; ++n) {
            const int want = 1 - std::max(0, which());
            std::vector<std::string> argv = {
                "/usr/bin/strace", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                std::string("inject=") + call + ":signal=SIGKILL:when=" + std::to_string(n)};
            acc_untraced_leaks(&argv);
            for (const std::string& a : save_argv(want))
                argv.push_back(a);
            TestRunResult r = b.run(argv);
            const std::string at = std::string(call) + " #" + std::to_string(n);
            const int v = check(at);
            if (v < 0 || ::testing::Test::HasFailure())
                return;
            if (r.exit_code == 0) {
                EXPECT_EQ(v, want) << at;
                break; // the save had fewer such calls
            }
            ++killed;
        }
        std::printf("scripted save: %d kills at the %ss\n", killed, call);
        EXPECT_GT(killed, 1) << call;
    }
    std::printf("(%.1f s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

} // namespace
