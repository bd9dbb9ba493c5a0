// The kill table: a writer (tests/tools/jnlwriter) runs write brackets or
// SQL statements on a table and is killed (SIGKILL) after a random delay,
// many times; after each kill the next open plays back the journal the
// writer left, and the table must hold every bracket or statement wholly
// old or wholly new, with every tag's walk equal to the data (the index
// file's structural check, and Perl's XBase reader at the end).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dbf/dbf.h"
#include "tests/support/mdx_check.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"
#include "tests/support/xbase_read.h"

namespace {

const std::string kWriter = test_build_path("tools/jnlwriter");

// Under the sanitizers the writer runs many times slower: fewer, longer
// rounds, and no claim about how much it got done between the kills (the
// checks of what the files hold stay the same).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSlowBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif
#else
constexpr bool kSlowBuild = false;
#endif

// Runs the writer to its end (setup steps).
void run_writer(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kWriter};
    argv.insert(argv.end(), args.begin(), args.end());
    TestRunResult r = test_run_program(argv);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
}

// Starts the writer, waits for its "ready", lets it write for delay_us and
// kills it.  False when it did not get ready or ended on its own with a
// failure.
bool kill_writer(const std::vector<std::string>& args, long delay_us) {
    std::vector<std::string> all = {kWriter};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : all)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buf[16] = {};
    bool ready = read(fds[0], buf, 6) == 6 && std::string(buf, 5) == "ready";
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    bool failed = WIFEXITED(status) && WEXITSTATUS(status) != 0;
    return ready && !failed;
}

class KillTable : public ::testing::Test {
protected:
    void SetUp() override {
        dbf_kit_init();
        ASSERT_EQ(access(kWriter.c_str(), X_OK), 0) << kWriter;
    }
    void TearDown() override { dbf_kit_release(); }
    std::string path(const char* name) const { return tmp_.file(name); }

    // Kills a writer `rounds` times after delays up to max_us, checking the
    // table after each kill (check: "" or what is wrong).
    void kill_rounds(const std::vector<std::string>& args, int rounds, long max_us,
                     const std::function<std::string()>& check,
                     const std::function<void()>& before = nullptr) {
        if (kSlowBuild) {
            rounds = std::max(4, rounds / 4);
            max_us *= 6;
        }
        std::uniform_int_distribution<long> delay(0, max_us);
        for (int i = 0; i < rounds; i++) {
            if (before)
                before();
            long us = delay(rng_);
            ASSERT_TRUE(kill_writer(args, us)) << "round " << i;
            std::string e = check();
            ASSERT_EQ(e, "") << "round " << i << " after " << us << " us";
        }
    }

    TestTempDir tmp_{"killtable"};
    std::mt19937 rng_{20261217};
};

// Field values of every record: ID, GEN, NAME (trimmed), deleted flag.
struct Row {
    long id;
    long gen;
    std::string name;
    bool deleted;
};

std::vector<Row> rows_of(const std::string& cdb) {
    std::vector<Row> out;
    DbfData* d = dbf_open(cdb.c_str());
    if (!d)
        return out;
    for (int32_t r = 1; r <= dbf_reccount(d); r++) {
        dbf_go(d, r);
        std::string name = dbf_field_text(d, 3);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        out.push_back({(long)dbf_field_double(d, 1), (long)dbf_field_double(d, 2), name,
                       dbf_deleted(d) != 0});
    }
    dbf_close(d);
    return out;
}

// The table is sound, with keys for the records has_keys names.
std::string sound(const std::string& cdb, const std::string& mdx, bool deleted_keep_keys) {
    return mdxcheck::check_table(cdb, mdx,
                                 [&](DbfData* d) { return deleted_keep_keys || !dbf_deleted(d); });
}

TEST_F(KillTable, BracketsOfOneAndOfFiftyRowsAreWholeAfterAKill) {
    run_writer({"setup-kit", tmp_.path()});
    const std::string cdb = path("t.cdb"), mdx = path("t.mdx");
    struct Case {
        int n, k;    // rows appended, keys changed per bracket
        long max_us; // longest delay before the kill
    } cases[] = {{1, 0, 60000}, {50, 10, 100000}};
    long base = 200; // rows before the brackets of this case
    long gen_before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + "-row brackets");
        kill_rounds(
            {"kit", std::to_string(c.n), std::to_string(c.k), tmp_.path()}, 40, c.max_us,
            [&]() -> std::string {
                std::string e = sound(cdb, mdx, true);
                if (!e.empty())
                    return e;
                std::vector<Row> rows = rows_of(cdb);
                long last = rows[0].gen; // the ledger: the last whole bracket
                long done = last - gen_before;
                if ((long)rows.size() != base + c.n * done)
                    return std::to_string(rows.size()) + " rows after " + std::to_string(done) +
                           " brackets";
                std::set<long> want, got;
                for (long r = base + c.n * (done - 1) + 1; done > 0 && r <= (long)rows.size(); r++)
                    want.insert(r);
                for (int i = 0; done > 0 && i < c.k; i++)
                    want.insert(2 + (long)((last * 37 + (long)i * 101) % 199));
                for (size_t r = 1; r < rows.size(); r++) {
                    if (rows[r].gen > last)
                        return "row " + std::to_string(r + 1) + " of a bracket not done";
                    if (rows[r].gen == last && last > 0)
                        got.insert((long)r + 1);
                }
                if (done > 0 && got != want)
                    return "bracket " + std::to_string(last) + " holds " +
                           std::to_string(got.size()) + " rows, not " + std::to_string(want.size());
                return "";
            });
        std::vector<Row> rows = rows_of(cdb);
        if (!kSlowBuild) {
            EXPECT_GT(rows[0].gen, gen_before + 10) << "the writer got little done";
        }
        base = (long)rows.size();
        gen_before = rows[0].gen;
    }
    if (test_have_xbase()) {
        TestRunResult run = test_xbase_read(cdb, mdx, "NAME", "ID");
        ASSERT_EQ(run.exit_code, 0) << run.out;
        size_t walk = 0;
        for (size_t at = run.out.find("--\n") + 3; at < run.out.size();
             at = run.out.find('\n', at) + 1)
            walk++;
        EXPECT_EQ((long)walk, base);
    }
}

class KillSql : public KillTable {
protected:
    std::string cdb = path("T.cdb"), mdx = path("T.mdx");
};

TEST_F(KillSql, InsertsAreWholeAfterAKill) {
    run_writer({"setup-sql", tmp_.path(), "100"});
    kill_rounds({"insert", tmp_.path()}, 40, 100000, [&]() -> std::string {
        std::string e = sound(cdb, mdx, false);
        if (!e.empty())
            return e;
        std::vector<Row> rows = rows_of(cdb);
        for (size_t r = 0; r < rows.size(); r++)
            if (rows[r].id != (long)r + 1)
                return "row " + std::to_string(r + 1) + " holds ID " + std::to_string(rows[r].id);
        return "";
    });
    if (!kSlowBuild) {
        EXPECT_GT(rows_of(cdb).size(), 110u) << "the writer got little done";
    }
}

TEST_F(KillSql, KeyChangingUpdateOfTwentyThousandRowsIsWholeAfterAKill) {
    if (kSlowBuild)
        GTEST_SKIP() << "20,000 rows under the sanitizers outlast the test's time; the plain build runs it";
    run_writer({"setup-sql", tmp_.path(), "20000"});
    std::set<long> gens;
    kill_rounds({"update", tmp_.path()}, 15, 600000, [&]() -> std::string {
        std::string e = sound(cdb, mdx, false);
        if (!e.empty())
            return e;
        std::vector<Row> rows = rows_of(cdb);
        if (rows.size() != 20000)
            return std::to_string(rows.size()) + " rows";
        // Killed before the first statement ended: every row as set up.
        bool as_set_up = true;
        for (size_t i = 0; as_set_up && i < rows.size(); i++) {
            long id = (long)i + 1;
            as_set_up = rows[i].gen == (id - 1) / 50 + 1 &&
                        rows[i].name == "n" + std::to_string(id * 7919 % 20000);
        }
        if (as_set_up)
            return "";
        for (const Row& r : rows)
            if (r.gen != rows[0].gen || r.name != "g" + std::to_string(rows[0].gen))
                return "rows of GEN " + std::to_string(rows[0].gen) + " and " +
                       std::to_string(r.gen) + " (" + r.name + ")";
        gens.insert(rows[0].gen);
        return "";
    });
    if (!kSlowBuild) {
        EXPECT_GE(gens.size(), 2u) << "no statement ended between the kills";
    }
}

TEST_F(KillSql, DeletesAreWholeAfterAKill) {
    run_writer({"setup-sql", tmp_.path(), "2000"}); // GEN 1..40, 50 rows each
    kill_rounds({"delete", tmp_.path()}, 40, 60000, [&]() -> std::string {
        std::string e = sound(cdb, mdx, false);
        if (!e.empty())
            return e;
        std::map<long, int> deleted;
        for (const Row& r : rows_of(cdb))
            deleted[r.gen] += r.deleted ? 1 : 0;
        for (auto& kv : deleted)
            if (kv.second != 0 && kv.second != 50)
                return "GEN " + std::to_string(kv.first) + ": " + std::to_string(kv.second) +
                       " of 50 rows deleted";
        return "";
    });
}

TEST_F(KillSql, PackIsWholeAfterAKill) {
    run_writer({"setup-sql", tmp_.path(), "3000"});
    run_writer({"delete-even", tmp_.path()});
    std::vector<std::string> names;
    for (const std::string& n : test_list_dir(tmp_.path()))
        names.push_back(n);
    std::map<std::string, std::string> saved;
    for (const std::string& n : names)
        saved[n] = test_read_file(path(n.c_str()));
    int packed = 0, unpacked = 0;
    kill_rounds(
        {"pack", tmp_.path()}, 40, 40000,
        [&]() -> std::string {
            std::string e = sound(cdb, mdx, false);
            if (!e.empty())
                return e;
            std::vector<Row> rows = rows_of(cdb);
            int dead = 0;
            for (const Row& r : rows)
                dead += r.deleted ? 1 : 0;
            if (rows.size() == 3000 && dead == 1500)
                unpacked++;
            else if (rows.size() == 1500 && dead == 0)
                packed++;
            else
                return std::to_string(rows.size()) + " rows, " + std::to_string(dead) + " deleted";
            return "";
        },
        [&] {
            for (auto& kv : saved)
                test_write_file(path(kv.first.c_str()), kv.second);
            for (const std::string& n : test_list_dir(tmp_.path()))
                if (!saved.count(n))
                    unlink(path(n.c_str()).c_str());
        });
    EXPECT_GT(packed + unpacked, 0);
}

} // namespace
