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

// The catalogue with each table row's open mark masked: a program killed
// while it had a table open leaves that table marked open until a later
// program opens and closes it (a run that finds nothing to migrate opens
// none); the index rows keep their unique flags.
void without_open_marks(AccSnapshot* s) {
    auto it = s->find("sys_file.cdb");
    if (it == s->end())
        return;
    std::string out;
    size_t at = 0;
    while (at < it->second.size()) {
        size_t nl = it->second.find('\n', at);
        std::vector<std::string> f = test_xbase_fields(it->second.substr(at, nl - at));
        if (f.size() > 5 && f[2].empty())
            f[5] = "#";
        for (const std::string& v : f)
            out += v + "|";
        out += "\n";
        at = nl + 1;
    }
    it->second = out;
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

// Done again onto a read-only drawing directory: the second migration
// fails with the cause and the first one stays as it was, its tables, tags
// and drawings.
TEST_F(StatmoveBatch, AFailedSecondMigrationKeepsTheFirst) {
    ASSERT_EQ(b.run(argv(b), k_answers).exit_code, 0);
    const AccSnapshot once = seen(b);
    TestRunResult again;
    {
        AccBatch::ReadOnly ro(b.file("user/drw"));
        ASSERT_TRUE(ro.ok());
        again = b.run(argv(b), k_answers);
    }
    EXPECT_EQ(again.exit_code, 1) << again.out;
    EXPECT_TRUE(has(again.out, "Read-only file system") || has(again.out, "Permission denied"))
        << again.out;
    EXPECT_EQ(acc_compare(once, seen(b)), "") << again.out;
}

// Opens every table of the application that a killed writer left with its
// rollback journal (".cdb.jnl"), as the next program to use it would (the
// open plays the journal back); outside readers see its files as they are.
void open_journaled_tables(AccBatch& a) {
    const std::string sqlsh = test_build_path("tools/sqlsh");
    for (const auto& [rel, bytes] : a.bytes()) {
        const std::string tail = ".cdb.jnl";
        if (rel.size() <= tail.size() || rel.compare(rel.size() - tail.size(), tail.size(), tail) != 0 ||
            rel.find('/') != std::string::npos)
            continue;
        std::string name = rel.substr(0, std::min<size_t>(8, rel.size() - tail.size()));
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        a.run({sqlsh, a.app(), "SELECT * FROM " + name});
    }
}

// A second migration killed at random points: once programs have opened
// the application and its tables, it reads as the first migration left it
// (which the second one, run to its end, would give again).
TEST_F(StatmoveBatch, AKilledSecondMigrationKeepsTheFirst) {
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(b.run(argv(b), k_answers).exit_code, 0);
    const long run_us = static_cast<long>(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    const AccSnapshot once = seen(b);
    const std::string tagdbtool = test_build_path("tools/tagdbtool");
    std::mt19937 rng(90);
    long most = run_us;
    int kills = 0;
    for (int i = 0; i < 25; ++i) {
        AccKilled k =
            b.run_killed(argv(b), std::uniform_int_distribution<long>(0, most)(rng), k_answers);
        // A run that ends first halves the delays (a busy machine timed the
        // clean run long).
        if (!k.killed)
            most = std::max(1000L, most / 2);
        ASSERT_EQ(b.run({tagdbtool, b.app(), "list"}).exit_code, 0);
        open_journaled_tables(b);
        AccSnapshot now = seen(b);
        // Files written for the change before it was decided stay beside
        // their targets: a drawing under its temporary name ("line1.gt", as
        // an editor's save killed then leaves it) and hidden temporaries
        // (".statmove.tags.XXXXXX"); the next run's writes replace them.
        for (auto it = now.begin(); it != now.end();) {
            const std::string base = std::filesystem::path(it->first).filename().string();
            const bool temp = base[0] == '.' ||
                              (base.size() > 3 && base.compare(base.size() - 3, 3, ".gt") == 0);
            it = temp ? now.erase(it) : std::next(it);
        }
        // A kill after the change was made and before the run ended leaves
        // the record of what is left to do (tabulon's rebuild), which the
        // next run finishes.
        now.erase("statmove.end");
        ASSERT_EQ(acc_compare(once, now), "")
            << "run " << i << (k.killed ? " killed" : " ended") << " after " << k.seconds
            << " s\n" << b.listing();
        if (!k.killed) {
            ASSERT_EQ(k.exit_code, 0) << "run " << i << " ended by itself";
        }
        kills += k.killed ? 1 : 0;
    }
    std::printf("statmove: %d of 25 second migrations killed\n", kills);
    EXPECT_GT(kills, 5);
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

// The calls of one kind a clean run makes in its own process (not in the
// tabulon it starts), counted through strace.  -1 when the count fails.
int own_calls(AccBatch& a, const std::vector<std::string>& run, const std::string& call,
              const std::string& answers) {
    const std::string trace = a.acc().scratch().file("calls.trace");
    std::vector<std::string> argv = {"/usr/bin/strace", "-o", trace, "-e", "trace=" + call};
    acc_untraced_leaks(&argv);
    argv.insert(argv.end(), run.begin(), run.end());
    if (a.run(argv, answers).exit_code != 0)
        return -1;
    std::ifstream in(trace);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.rfind(call + "(", 0) == 0 ? 1 : 0;
    return n;
}

// What the readers make of some files of the application (rel paths, as
// in a snapshot): a table's live rows (row ids masked, sorted), any other
// file's bytes (a drawing's too: its animations do not show in a render);
// a missing file is left out.
AccSnapshot read_files(AccBatch& a, const std::vector<std::string>& rels) {
    AccSnapshot s;
    for (const std::string& rel : rels) {
        const std::string path = a.file(rel);
        if (!std::filesystem::exists(path))
            continue;
        if (!acc_is_table(rel)) {
            s[rel] = acc_read_bytes(path);
            continue;
        }
        std::vector<std::string> rows = test_xbase_rows(path);
        for (std::string& r : rows) {
            r = acc_mask_row_ids(r);
            // Ring counters of a table that is no ring read as none (the
            // SQL layer writes them when it closes a table).
            const std::string none = "|MAXREC 0 0";
            if (r.size() >= none.size() && r.compare(r.size() - none.size(), none.size(), none) == 0)
                r.resize(r.size() - none.size() + 1);
        }
        std::sort(rows.begin(), rows.end());
        for (const std::string& r : rows)
            s[rel] += r + "\n";
    }
    return s;
}

// Every file below the application but logs and index files, as rel paths.
std::vector<std::string> app_files(AccBatch& a) {
    std::vector<std::string> out;
    for (const auto& [rel, bytes] : a.bytes())
        if (rel.rfind("log/", 0) != 0 && std::filesystem::path(rel).extension() != ".mdx")
            out.push_back(rel);
    return out;
}

// Killed at random points of runs that delete the old tables after the
// migration, then run to the end: the application equals a clean run's
// (a run cut off after its change finishes the deletion and tabulon's
// rebuild; one after all of it has nothing left to migrate).
TEST_F(StatmoveBatch, KilledRunsThatDeleteTheOldTablesEndAsACleanRun) {
    const std::string answers = "y\ny\ny\n";
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(b.run(argv(b), answers).exit_code, 0);
    long run_us = static_cast<long>(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    const AccSnapshot want = seen(b);
    ASSERT_EQ(want.count("spcarc.cdb"), 0u);
    AccSnapshot masked_want = want;
    without_open_marks(&masked_want);
    const AccKillPlan plan{run_us, 30, 77, t0 + std::chrono::seconds(25), answers};
    const int kills = acc_kill_rounds(
        test_build_path("tools/drawview"), plan,
        [&](AccBatch& a, std::vector<std::string>* run) {
            prepare(a);
            *run = argv(a);
        },
        [&](AccBatch& a, const std::vector<std::string>& run, int round, int so_far) {
            TestRunResult last = a.run(run, answers);
            const bool done = last.exit_code == 0 ||
                              (last.exit_code == 1 && has(last.out, "nothing to migrate"));
            ASSERT_TRUE(done) << "round " << round << "\n" << last.out;
            AccSnapshot now = seen(a);
            without_open_marks(&now);
            ASSERT_EQ(acc_compare(masked_want, now), "") << "round " << round << ", " << so_far
                                                      << " kills\n"
                                                      << last.out << a.listing();
        });
    std::printf("statmove: %d kills of runs that delete the old tables\n", kills);
    EXPECT_GT(kills, 0);
}

// Killed at each of the last twelve renames and data syncs of a run (where it
// puts its change in place), the migration is all old or all new once a
// program has opened the application, and a run after it equals a clean
// run.  The tables the run makes and their catalogue rows stand outside:
// until the change is decided the run's record names them, and the next
// run removes them.  Needs strace's fault injection.
TEST_F(StatmoveBatch, AKillAtAnyRenameOrSyncOfTheEndIsAllOldOrAllNew) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    namespace fs = std::filesystem;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string saved = b.acc().scratch().file("saved");
    fs::copy(b.app(), saved, fs::copy_options::recursive);
    const auto restore = [&] {
        fs::remove_all(b.app());
        fs::copy(saved, b.app(), fs::copy_options::recursive);
    };
    const std::vector<std::string> old_files = app_files(b);
    const AccSnapshot before = read_files(b, old_files);
    struct Kind {
        std::string call;
        int total = 0;
    };
    std::vector<Kind> kinds = {{"rename"}, {"fdatasync"}};
    for (Kind& k : kinds) {
        restore();
        k.total = own_calls(b, argv(b), k.call, k_answers);
        ASSERT_GT(k.total, 0) << k.call;
    }
    const std::vector<std::string> new_files = app_files(b);
    const AccSnapshot want = read_files(b, new_files);
    // The files the migration changes, makes or removes, but the catalogue
    // and the CT files (tabulon rebuilds them after the change, and again
    // in the next run).
    std::vector<std::string> changed, made;
    for (const auto& [rel, text] : want) {
        auto it = before.find(rel);
        if (rel.rfind("ct/", 0) == 0)
            continue;
        if (it == before.end())
            made.push_back(rel);
        else if (it->second != text && rel != "sys_file.cdb")
            changed.push_back(rel);
    }
    for (const auto& [rel, text] : before)
        if (!want.count(rel))
            changed.push_back(rel);
    ASSERT_FALSE(changed.empty());
    const std::string tagdbtool = test_build_path("tools/tagdbtool");
    int kills = 0, old_sets = 0, new_sets = 0;
    for (const Kind& k : kinds) {
        for (int n = std::max(1, k.total - 11); n <= k.total; ++n) {
            restore();
            std::vector<std::string> traced = {
                "/usr/bin/strace", "-o", "/dev/null", "-e", "trace=" + k.call, "-e",
                "inject=" + k.call + ":signal=SIGKILL:when=" + std::to_string(n)};
            acc_untraced_leaks(&traced);
            const std::vector<std::string> run = argv(b);
            traced.insert(traced.end(), run.begin(), run.end());
            if (b.run(traced, k_answers).exit_code == 0)
                continue;
            ++kills;
            const std::string at = k.call + " #" + std::to_string(n) + " of " +
                                   std::to_string(k.total);
            // The next program to open the application finishes or undoes the change.
            TestRunResult opened = b.run({tagdbtool, b.app(), "list"});
            ASSERT_EQ(opened.exit_code, 0) << at << ": " << opened.out;
            const AccSnapshot now = read_files(b, changed);
            std::string not_old, not_new;
            for (const std::string& rel : changed) {
                auto got = now.find(rel), was = before.find(rel), will = want.find(rel);
                const std::string have = got == now.end() ? "(none)" : got->second;
                if (have != (was == before.end() ? "(none)" : was->second))
                    not_old += " " + rel;
                if (have != (will == want.end() ? "(none)" : will->second))
                    not_new += " " + rel;
            }
            if (not_new.empty()) {
                // All new: the tables it made are whole.
                const AccSnapshot tables = read_files(b, made);
                for (const std::string& rel : made)
                    if (tables.count(rel) == 0 || tables.at(rel) != want.at(rel))
                        not_new += " " + rel;
            }
            EXPECT_TRUE(not_old.empty() || not_new.empty())
                << at << ": not old:" << not_old << "; not new:" << not_new << "\n"
                << b.listing();
            old_sets += not_old.empty() ? 1 : 0;
            new_sets += not_new.empty() ? 1 : 0;
            // A run after it ends as a clean run does (checked at every
            // fifth kill: the whole reading takes its time).
            if (kills % 5 == 1) {
                TestRunResult again = b.run(argv(b), k_answers);
                EXPECT_EQ(again.exit_code, 0) << at << ": " << again.out;
                EXPECT_EQ(acc_compare(want, read_files(b, app_files(b))), "")
                    << at << "\n" << again.out << b.listing();
            }
        }
    }
    std::printf("statmove: %d renames, %d data syncs; %d killed at the last 12 of each: %d all "
                "old, %d all new (%.1f s)\n",
                kinds[0].total, kinds[1].total, kills, old_sets, new_sets,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    EXPECT_GT(kills, 10);
}

// A failure (EIO) of each of the last four renames and data syncs of a run:
// the run ends with 1 and the cause, and the application reads as it was
// (the tables it made and their catalogue rows gone too), or, where the
// failing call was not the change's, the run ends as a clean run does.
TEST_F(StatmoveBatch, AFailedRenameOrSyncOfTheEndChangesNothing) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    namespace fs = std::filesystem;
    const std::string saved = b.acc().scratch().file("saved");
    fs::copy(b.app(), saved, fs::copy_options::recursive);
    const auto restore = [&] {
        fs::remove_all(b.app());
        fs::copy(saved, b.app(), fs::copy_options::recursive);
    };
    const AccSnapshot before = read_files(b, app_files(b));
    std::vector<std::pair<std::string, int>> kinds = {{"rename", 0}, {"fdatasync", 0}};
    for (auto& [call, total] : kinds) {
        restore();
        total = own_calls(b, argv(b), call, k_answers);
        ASSERT_GT(total, 0) << call;
    }
    const AccSnapshot want = read_files(b, app_files(b));
    int failed = 0;
    for (const auto& [call, total] : kinds) {
        for (int n = std::max(1, total - 3); n <= total; ++n) {
            restore();
            std::vector<std::string> traced = {
                "/usr/bin/strace", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                "inject=" + call + ":error=EIO:when=" + std::to_string(n)};
            acc_untraced_leaks(&traced);
            const std::vector<std::string> run = argv(b);
            traced.insert(traced.end(), run.begin(), run.end());
            TestRunResult r = b.run(traced, k_answers);
            const std::string at = call + " #" + std::to_string(n) + " of " + std::to_string(total);
            const AccSnapshot now = read_files(b, app_files(b));
            if (r.exit_code == 0) {
                EXPECT_EQ(acc_compare(want, now), "") << at << "\n" << r.out;
                continue;
            }
            ++failed;
            EXPECT_EQ(r.exit_code, 1) << at << "\n" << r.out;
            EXPECT_TRUE(has(r.out, "Input/output error")) << at << "\n" << r.out;
            EXPECT_EQ(acc_compare(before, now), "") << at << "\n" << r.out << b.listing();
        }
    }
    std::printf("statmove: %d runs failed at one of the last 4 renames or data syncs\n", failed);
    EXPECT_GT(failed, 2);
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
