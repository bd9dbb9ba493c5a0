// Tests of the set commit: a change of three files and a removal, failed at
// every write, sync, link and rename, and killed at every one of them, is
// all old or all new once the application is recovered; damaged and torn
// journals are handled as the header says.
#include "platform/os/osl_set.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/os/osl.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"

namespace {

// A small application: drw/a.g and drw/a.gs exist, drw/a.gc is new, and
// drw/old.gc goes away with the change.
struct SetApp {
    TestTempDir dir{"oslset"};
    std::string app = dir.path();
    std::string drw = app + "/drw";

    std::map<std::string, std::string> old_files() const {
        return {{"a.g", "old drawing"}, {"a.gs", "old source"}, {"old.gc", "stale"}};
    }
    std::map<std::string, std::string> new_files() const {
        return {{"a.g", "new drawing, longer"}, {"a.gs", "new source"}, {"a.gc", "new code"}};
    }

    void fresh() {
        for (const std::string& n : test_list_dir(drw))
            unlink((drw + "/" + n).c_str());
        for (const std::string& n : test_list_dir(app))
            if (n != "drw")
                unlink((app + "/" + n).c_str());
        mkdir(drw.c_str(), 0777);
        for (const auto& [name, bytes] : old_files())
            ASSERT_TRUE(test_write_file(drw + "/" + name, bytes));
    }

    // Stages the new files under the names the editor uses and commits.
    bool run(bool decide_only = false) {
        OslSet s;
        if (osl_set_begin(&s, app.c_str()) != 0)
            return false;
        for (const auto& [name, bytes] : new_files()) {
            std::string temp = drw + "/." + name + ".new";
            if (!test_write_file(temp, bytes) ||
                osl_set_stage_file(&s, temp.c_str(), (drw + "/" + name).c_str()) != 0) {
                osl_set_abort(&s);
                return false;
            }
        }
        if (osl_set_remove(&s, (drw + "/old.gc").c_str()) != 0) {
            osl_set_abort(&s);
            return false;
        }
        int rc = decide_only ? osl_set_decide(&s) : osl_set_commit(&s);
        if (decide_only && rc == 0)
            _exit(0); // killed right after the decision
        osl_set_abort(&s);
        return rc == 0;
    }

    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> out;
        for (const std::string& n : test_list_dir(drw))
            out[n] = test_read_file(drw + "/" + n);
        for (const std::string& n : test_list_dir(app))
            if (n != "drw")
                out["../" + n] = test_read_file(app + "/" + n);
        return out;
    }

    // "old", "new", or what the directory holds instead.  With
    // ignore_staged, staged files that no journal named yet (a kill before
    // the decision; their writer's next save makes them anew) do not count.
    std::string state(bool ignore_staged = false) const {
        std::map<std::string, std::string> c = contents();
        if (ignore_staged)
            for (auto it = c.begin(); it != c.end();)
                it = it->first.size() > 4 && it->first.compare(it->first.size() - 4, 4, ".new") == 0
                         ? c.erase(it)
                         : std::next(it);
        if (c == old_files())
            return "old";
        if (c == new_files())
            return "new";
        std::string text;
        for (const auto& [n, b] : c)
            text += n + "=" + b + " ";
        return text;
    }
};

TEST(OslSet, AFailureAtEveryStepLeavesTheOldFilesAndNothingElse) {
    SetApp a;
    long points = test_each_fault(
        OSL_FAULT_ALL, [&] { a.fresh(); }, [&] { return a.run(); },
        [&](long n, bool ok) {
            EXPECT_EQ(a.state(), ok ? "new" : "old") << "failure " << n;
        });
    // Three file syncs, the journal's write and sync, the directory syncs,
    // two kept copies, three renames.
    EXPECT_GE(points, 12);
}

// Every operation from the n-th on fails (a full disk, a dying device):
// the undo cannot rename either, and the next recovery undoes the change.
TEST(OslSet, FailuresFromEveryStepOnAreUndoneByTheNextRecovery) {
    SetApp a;
    TestFaultOff off;
    for (long n = 1;; n++) {
        ASSERT_LT(n, 200);
        a.fresh();
        osl_fault_arm(OSL_FAULT_ALL | OSL_FAULT_FROM, n);
        bool ok = a.run();
        bool fired = osl_fault_fired() != 0;
        osl_fault_arm(0, 0);
        if (!fired) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(a.state(), "new");
            break;
        }
        EXPECT_FALSE(ok) << "failures from " << n;
        EXPECT_GE(osl_set_recover(a.app.c_str(), nullptr, nullptr), 0) << n;
        EXPECT_EQ(a.state(), "old") << "failures from " << n;
    }
}

TEST(OslSet, AKillAtEveryStepIsRecoveredToAllOldOrAllNew) {
    SetApp a;
    std::vector<std::string> seen;
    for (long n = 1; n < 200; n++) {
        a.fresh();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            osl_fault_arm(OSL_FAULT_ALL | OSL_FAULT_KILL, n);
            _exit(a.run() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        bool killed = WIFSIGNALED(status);
        if (!killed) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        char what[256];
        EXPECT_GE(osl_set_recover(a.app.c_str(), nullptr, nullptr, what, sizeof what), 0)
            << "kill " << n << ": " << what;
        std::string st = a.state(true);
        EXPECT_TRUE(st == "old" || st == "new") << "kill " << n << ": " << st;
        seen.push_back(st);
        if (!killed)
            break;
    }
    // Kills before the decision roll back, kills after it complete.
    ASSERT_GE(seen.size(), 10u);
    EXPECT_EQ(seen.front(), "old");
    EXPECT_EQ(seen.back(), "new");
}

TEST(OslSet, ALaterRecoveryCompletesADecidedChange) {
    SetApp a;
    a.fresh();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(a.run(true) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(a.state(), "new"); // the journal and the staged files wait
    EXPECT_EQ(osl_set_recover(a.app.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(a.state(), "new");
    EXPECT_EQ(osl_set_recover(a.app.c_str(), nullptr, nullptr), 0);
}

// A change applied and then freed without osl_set_end is handed over: the
// files are in place, the journal stays, and the next recovery (another
// process's, once the writer is gone) hands it each table to keep and
// removes the kept copies and the journal.
TEST(OslSet, AnAppliedChangeFreedWithoutItsEndIsFinishedByTheNextRecovery) {
    SetApp a;
    a.fresh();
    const std::string table = a.app + "/t.cdb";
    ASSERT_TRUE(test_write_file(table, "table"));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        OslSet s;
        bool ok = osl_set_begin(&s, a.app.c_str()) == 0 &&
                  osl_set_table(&s, table.c_str()) == 0;
        for (const auto& [name, bytes] : a.new_files()) {
            const std::string temp = a.drw + "/." + name + ".new";
            ok = ok && test_write_file(temp, bytes) &&
                 osl_set_stage_file(&s, temp.c_str(), (a.drw + "/" + name).c_str()) == 0;
        }
        ok = ok && osl_set_remove(&s, (a.drw + "/old.gc").c_str()) == 0 &&
             osl_set_decide(&s) == 0 && osl_set_apply(&s) == 0;
        osl_set_abort(&s);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    unlink(table.c_str());
    EXPECT_NE(a.state(), "new"); // the journal and the kept copies wait
    std::vector<std::string> kept;
    auto keep = [](void* ctx, const char* path) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(path);
        return 0;
    };
    EXPECT_EQ(osl_set_recover(a.app.c_str(), keep, &kept), 1);
    EXPECT_EQ(kept, std::vector<std::string>{table});
    EXPECT_EQ(a.state(), "new");
}

// The journal a decided (not finished) change leaves, its path and bytes.
std::pair<std::string, std::string> decided_journal(SetApp& a) {
    a.fresh();
    pid_t pid = fork();
    if (pid == 0)
        _exit(a.run(true) ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    for (const std::string& n : test_list_dir(a.app))
        if (n.rfind(".qvset.", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".jnl") == 0)
            return {a.app + "/" + n, test_read_file(a.app + "/" + n)};
    return {"", ""};
}

TEST(OslSet, ATornJournalRemovesTheStagedFilesAndKeepsTheOldOnes) {
    SetApp a;
    auto [path, bytes] = decided_journal(a);
    ASSERT_FALSE(path.empty());
    for (size_t cut : {(size_t)0, (size_t)10, bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        auto again = decided_journal(a);
        ASSERT_TRUE(test_write_file(again.first, bytes.substr(0, cut)));
        // The kept copies are made after the journal: a torn journal never
        // saw them.
        for (const std::string& n : test_list_dir(a.drw))
            if (n.find(".qvold.") != std::string::npos)
                unlink((a.drw + "/" + n).c_str());
        EXPECT_EQ(osl_set_recover(a.app.c_str(), nullptr, nullptr), 1);
        std::map<std::string, std::string> c = a.contents();
        for (const auto& [name, old_bytes] : a.old_files())
            EXPECT_EQ(c[name], old_bytes) << name;
        EXPECT_EQ(c.count("a.gc"), 0u);
        if (cut == bytes.size() - 1) { // every entry readable: every staged file goes
            EXPECT_EQ(a.state(), "old");
        }
    }
}

TEST(OslSet, ADamagedJournalIsKeptAsideAndNothingItNamesIsTouched) {
    struct Case {
        const char* what;
        const char* from; // a path in the journal
        const char* to;   // replaced by this one (same length keeps the layout)
    } cases[] = {
        {"a target outside the application", "drw/a.gs", "../x/a.g"},
        {"a dot-dot component", "drw/a.gs", "drw/../gs"},
        {"an absolute path", "drw/a.gs", "/drw/a.g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetApp a;
        auto [path, bytes] = decided_journal(a);
        ASSERT_FALSE(path.empty());
        size_t at = bytes.find(c.from);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, std::string(c.from).size(), c.to);
        ASSERT_TRUE(test_write_file(path, bytes));
        std::map<std::string, std::string> before = a.contents();
        char what[4096];
        errno = 0;
        EXPECT_EQ(osl_set_recover(a.app.c_str(), nullptr, nullptr, what, sizeof what), -1);
        EXPECT_EQ(errno, EBADMSG);
        EXPECT_EQ(std::string(what), path + ".damaged");
        std::map<std::string, std::string> after = a.contents();
        // The journal and its mark go aside; nothing else changes.
        const std::string jname = path.substr(a.app.size() + 1);
        before.erase("../" + jname);
        before.erase("../" + jname.substr(0, jname.size() - 4) + ".go");
        after.erase("../" + path.substr(a.app.size() + 1) + ".damaged");
        EXPECT_EQ(after, before);
    }
}

TEST(OslSet, StagingRefusesPathsOutsideTheApplicationOrBesideAnotherTarget) {
    SetApp a;
    a.fresh();
    ASSERT_TRUE(test_write_file(a.app + "/t.new", "x"));
    OslSet s;
    ASSERT_EQ(osl_set_begin(&s, a.app.c_str()), 0);
    EXPECT_EQ(osl_set_stage_file(&s, (a.app + "/t.new").c_str(), (a.drw + "/a.g").c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(osl_set_stage_file(&s, (a.app + "/t.new").c_str(), "/tmp/a.g"), -1);
    EXPECT_EQ(osl_set_remove(&s, (a.app + "/../x").c_str()), -1);
    osl_set_abort(&s);
}

} // namespace
