// dbf_bench: the table kit against SQLite on the same rows.
//
// A table of N rows (KEY C10 unique, NUM N10, PAD C40) with a character tag
// on KEY and a numeric tag on NUM; SQLite gets the same rows with an index
// on each column.  Every phase runs inside one lock and one journal on our
// side and one transaction on SQLite's, in both durability modes:
//   full:  our DBF_SW_DURABLE 1 (journal and commit synced) against SQLite
//          journal_mode DELETE, synchronous FULL;
//   speed: our DBF_SW_DURABLE 0 (journaled, nothing synced) against SQLite
//          journal_mode DELETE, synchronous OFF.
// SQLite's page cache is as large as ours: the record cache bound plus the
// whole index file, which our handle keeps while it holds its locks.
// Phases: append N rows; min(N, 100000) random exact seeks reading NUM; a
// full walk in key order reading NUM; N/10 updates that change the NUM key
// of a row found by KEY.  Then runs of equal keys on two tags (a numeric
// and a character one), min(N, 100000) rows: appends of one key, and rows
// of distinct keys set to one key in random order.  Every step's result is
// checked; append also prints the bytes written per row by each side.
//
//     bench_dbf_bench [--rows N]... [--reps K]
#include "bench/bench_harness.h"
#include "platform/dbf/dbf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef QV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr long kMaxSeeks = 100000;
constexpr long kMaxDups = 100000;

// The rows and the random choices of one size.
struct Rows {
    std::vector<std::string> keys;   // KEY of row i (distinct)
    std::vector<long> nums;          // NUM of row i at the append
    std::vector<int> seek_order;     // rows sought, in order
    std::vector<int> update_order;   // rows updated, in order
    std::vector<long> new_nums;      // NUM given by each update
    std::vector<long> final_nums;    // NUM of every row after the updates
    long seek_sum = 0;               // sum of NUM over seek_order at the append
};

Rows make_rows(long n) {
    Rows r;
    std::mt19937 rng(42);
    for (long i = 0; i < n; i++) {
        char b[16];
        snprintf(b, sizeof b, "K%09u", (unsigned)(((uint64_t)i * 2654435761u) % 1000000000u));
        r.keys.push_back(b);
        r.nums.push_back((long)(rng() % 1000000));
    }
    for (long i = 0; i < std::min(n, kMaxSeeks); i++) {
        r.seek_order.push_back((int)(rng() % (unsigned)n));
        r.seek_sum += r.nums[(size_t)r.seek_order.back()];
    }
    r.final_nums = r.nums;
    for (long i = 0; i < n / 10; i++) {
        r.update_order.push_back((int)(rng() % (unsigned)n));
        r.new_nums.push_back((long)(rng() % 1000000));
        r.final_nums[(size_t)r.update_order.back()] = r.new_nums.back();
    }
    return r;
}

// Bytes this process has handed to write calls so far.
long long bytes_written() {
    std::ifstream io("/proc/self/io");
    std::string k;
    long long v = 0;
    while (io >> k >> v)
        if (k == "wchar:")
            return v;
    return 0;
}

long long file_size(const std::string& path) {
    std::error_code ec;
    auto s = std::filesystem::file_size(path, ec);
    return ec ? 0 : (long long)s;
}

[[noreturn]] void die(const char* what) {
    bench_fail("dbf_bench: %s failed (kit error %d)", what, dbf_kit_error());
}

// A bracket of our side: every lock and a journal.
void kit_begin(DbfData* d) {
    if (dbf_lock_all(d) || dbf_journal_begin(d))
        die("lock or journal");
}

void kit_end(DbfData* d) {
    if (dbf_journal_commit(d) || dbf_unlock(d))
        die("commit or unlock");
}

// Our side of one size: the main table's file names and open handle.
struct Kit {
    std::string data, index;
    DbfData* d = nullptr;
};

void kit_create(Kit& k) {
    if (k.d)
        dbf_close(k.d);
    DbfFieldDef f[] = {{"KEY", 'C', 10, 0}, {"NUM", 'N', 10, 0}, {"PAD", 'C', 40, 0}};
    k.d = dbf_create(k.data.c_str(), f, 3);
    if (!k.d)
        die("create");
    DbfTagDef tags[] = {{"KEY", "KEY", nullptr, 0, 0}, {"NUM", "NUM", nullptr, 0, 0}};
    if (!dbf_index_create(k.d, k.index.c_str(), tags, 2))
        die("index create");
}

void kit_append(Kit& k, const Rows& rows) {
    kit_begin(k.d);
    for (size_t i = 0; i < rows.keys.size(); i++) {
        dbf_append_start(k.d);
        dbf_blank(k.d);
        dbf_field_assign(k.d, 1, rows.keys[i].c_str());
        dbf_field_assign_long(k.d, 2, rows.nums[i]);
        dbf_field_assign(k.d, 3, "padding text");
        if (dbf_append(k.d))
            die("append");
    }
    kit_end(k.d);
}

// Sum of NUM over the rows sought (KEY order selected).
long kit_seeks(DbfData* d, const Rows& rows) {
    long sum = 0;
    kit_begin(d);
    for (int i : rows.seek_order) {
        if (dbf_seek(d, rows.keys[(size_t)i].c_str()) != 0)
            die("seek");
        sum += (long)dbf_field_double(d, 2);
    }
    kit_end(d);
    return sum;
}

// Rows walked in KEY order and the sum of their NUM; the keys must ascend.
long kit_walk(DbfData* d, long* sum) {
    long n = 0;
    *sum = 0;
    kit_begin(d);
    for (int r = dbf_top(d); r == 0; r = dbf_skip(d, 1)) {
        *sum += (long)dbf_field_double(d, 2);
        n++;
    }
    kit_end(d);
    return n;
}

void kit_update(DbfData* d, const Rows& rows, bool to_final) {
    kit_begin(d);
    for (size_t i = 0; i < rows.update_order.size(); i++) {
        size_t row = (size_t)rows.update_order[i];
        if (dbf_seek(d, rows.keys[row].c_str()) != 0)
            die("update seek");
        dbf_field_assign_long(d, 2, to_final ? rows.new_nums[i] : rows.nums[row]);
        if (dbf_write(d, 0))
            die("write");
    }
    kit_end(d);
}

// Every row's NUM is expected[row] (found by KEY), and the NUM tag walks
// every row in ascending NUM.
void kit_check_nums(DbfData* d, const Rows& rows, const std::vector<long>& expected) {
    dbf_tag_select(d, dbf_tag(d, "KEY"));
    if (dbf_lock_all(d))
        die("lock");
    for (size_t i = 0; i < rows.keys.size(); i++) {
        if (dbf_seek(d, rows.keys[i].c_str()) != 0)
            die("check seek");
        if ((long)dbf_field_double(d, 2) != expected[i])
            bench_fail("dbf_bench: row %zu has NUM %ld, expected %ld", i,
                       (long)dbf_field_double(d, 2), expected[i]);
    }
    dbf_tag_select(d, dbf_tag(d, "NUM"));
    long n = 0;
    double prev = -1;
    for (int r = dbf_top(d); r == 0; r = dbf_skip(d, 1), n++) {
        double v = dbf_field_double(d, 2);
        if (v < prev)
            bench_fail("dbf_bench: NUM tag out of order at entry %ld", n);
        prev = v;
    }
    if (n != (long)rows.keys.size())
        bench_fail("dbf_bench: NUM tag walks %ld rows of %zu", n, rows.keys.size());
    dbf_unlock(d);
    dbf_tag_select(d, dbf_tag(d, "KEY"));
}

// Equal keys on two tags, count rows: phase 0 appends count rows of one
// key; phase 1 sets count rows of distinct keys to one key in random order.
// The walk of each tag must give them in record order.
struct DupKit {
    std::string data, index;
    DbfData* d = nullptr;
    std::vector<int> order; // records set by phase 1, in order
};

void dup_prepare(DupKit& k, int phase, long count) {
    if (k.d)
        dbf_close(k.d);
    DbfFieldDef f[] = {{"NUM", 'N', 10, 0}, {"TYPE", 'C', 8, 0}};
    DbfTagDef tags[] = {{"NUM", "NUM", nullptr, 0, 0}, {"TYPE", "TYPE", nullptr, 0, 0}};
    k.d = dbf_create(k.data.c_str(), f, 2);
    if (!k.d || !dbf_index_create(k.d, k.index.c_str(), tags, 2))
        die("dups create");
    k.order.clear();
    if (phase == 1) {
        kit_begin(k.d);
        for (long i = 0; i < count; i++) {
            char b[24];
            snprintf(b, sizeof b, "T%07ld", i);
            dbf_append_start(k.d);
            dbf_blank(k.d);
            dbf_field_assign_long(k.d, 1, i);
            dbf_field_assign(k.d, 2, b);
            if (dbf_append(k.d))
                die("dups append");
            k.order.push_back((int)i + 1);
        }
        kit_end(k.d);
        std::shuffle(k.order.begin(), k.order.end(), std::mt19937(7));
    }
}

void dup_step(DupKit& k, int phase, long count) {
    kit_begin(k.d);
    for (long i = 0; i < count; i++) {
        if (phase == 0) {
            dbf_append_start(k.d);
            dbf_blank(k.d);
        } else if (dbf_go(k.d, k.order[(size_t)i])) {
            die("dups go");
        }
        dbf_field_assign_long(k.d, 1, 7);
        dbf_field_assign(k.d, 2, "SAME");
        if (phase == 0 ? dbf_append(k.d) : dbf_write(k.d, 0))
            die("dups write");
    }
    kit_end(k.d);
}

void dup_check(DupKit& k, long count) {
    // Under the locks: the walk reads each block once.
    if (dbf_lock_all(k.d))
        die("dups check lock");
    for (const char* tag : {"NUM", "TYPE"}) {
        dbf_tag_select(k.d, dbf_tag(k.d, tag));
        int32_t expect = 1;
        for (int r = dbf_top(k.d); r == 0; r = dbf_skip(k.d, 1))
            if (dbf_recno(k.d) != expect++)
                bench_fail("dbf_bench: tag %s walks record %d where %d was due", tag,
                           (int)dbf_recno(k.d), (int)expect - 1);
        if (expect != count + 1)
            bench_fail("dbf_bench: tag %s walks %d rows of %ld", tag, (int)expect - 1, count);
    }
    if (dbf_unlock(k.d))
        die("dups check unlock");
}

#ifdef QV_HAVE_SQLITE
void sq(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
        bench_fail("dbf_bench: sqlite: %s: %s", sql, err ? err : "");
}

sqlite3_stmt* prep(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        bench_fail("dbf_bench: sqlite: %s: %s", sql, sqlite3_errmsg(db));
    return st;
}

void step_done(sqlite3* db, sqlite3_stmt* st, const char* what) {
    if (sqlite3_step(st) != SQLITE_DONE)
        bench_fail("dbf_bench: sqlite %s: %s", what, sqlite3_errmsg(db));
    sqlite3_reset(st);
}

// Opens (replacing) a database matched to our mode and cache.
sqlite3* lite_open(const std::string& file, bool durable, long long cache_bytes) {
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-journal");
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        bench_fail("dbf_bench: sqlite cannot open %s", file.c_str());
    sq(db, "PRAGMA journal_mode=DELETE");
    sq(db, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    std::string cache = "PRAGMA cache_size=-" + std::to_string(cache_bytes / 1024 + 1);
    sq(db, cache.c_str());
    return db;
}

void lite_create(sqlite3* db) {
    sq(db, "CREATE TABLE t(key TEXT, num INTEGER, pad TEXT)");
    sq(db, "CREATE UNIQUE INDEX t_key ON t(key)");
    sq(db, "CREATE INDEX t_num ON t(num)");
}

void lite_append(sqlite3* db, const Rows& rows) {
    sqlite3_stmt* ins = prep(db, "INSERT INTO t VALUES(?,?,?)");
    sq(db, "BEGIN");
    for (size_t i = 0; i < rows.keys.size(); i++) {
        sqlite3_bind_text(ins, 1, rows.keys[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(ins, 2, rows.nums[i]);
        sqlite3_bind_text(ins, 3, "padding text", -1, SQLITE_STATIC);
        step_done(db, ins, "insert");
    }
    sq(db, "COMMIT");
    sqlite3_finalize(ins);
}

long lite_count(sqlite3* db) {
    sqlite3_stmt* st = prep(db, "SELECT count(*) FROM t");
    long n = sqlite3_step(st) == SQLITE_ROW ? (long)sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
}

long lite_seeks(sqlite3* db, const Rows& rows) {
    sqlite3_stmt* sel = prep(db, "SELECT num FROM t WHERE key=?");
    long sum = 0;
    sq(db, "BEGIN");
    for (int i : rows.seek_order) {
        sqlite3_bind_text(sel, 1, rows.keys[(size_t)i].c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(sel) != SQLITE_ROW)
            bench_fail("dbf_bench: sqlite seek found nothing");
        sum += (long)sqlite3_column_int64(sel, 0);
        sqlite3_reset(sel);
    }
    sq(db, "COMMIT");
    sqlite3_finalize(sel);
    return sum;
}

long lite_walk(sqlite3* db, long* sum) {
    sqlite3_stmt* all = prep(db, "SELECT num FROM t ORDER BY key");
    long n = 0;
    *sum = 0;
    sq(db, "BEGIN");
    while (sqlite3_step(all) == SQLITE_ROW) {
        *sum += (long)sqlite3_column_int64(all, 0);
        n++;
    }
    sq(db, "COMMIT");
    sqlite3_finalize(all);
    return n;
}

void lite_update(sqlite3* db, const Rows& rows, bool to_final) {
    sqlite3_stmt* up = prep(db, "UPDATE t SET num=? WHERE key=?");
    sq(db, "BEGIN");
    for (size_t i = 0; i < rows.update_order.size(); i++) {
        size_t row = (size_t)rows.update_order[i];
        sqlite3_bind_int64(up, 1, to_final ? rows.new_nums[i] : rows.nums[row]);
        sqlite3_bind_text(up, 2, rows.keys[row].c_str(), -1, SQLITE_STATIC);
        step_done(db, up, "update");
    }
    sq(db, "COMMIT");
    sqlite3_finalize(up);
}

void lite_check_nums(sqlite3* db, const Rows& rows, const std::vector<long>& expected) {
    sqlite3_stmt* sel = prep(db, "SELECT num FROM t WHERE key=?");
    for (size_t i = 0; i < rows.keys.size(); i++) {
        sqlite3_bind_text(sel, 1, rows.keys[i].c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(sel) != SQLITE_ROW || sqlite3_column_int64(sel, 0) != expected[i])
            bench_fail("dbf_bench: sqlite row %zu has the wrong num", i);
        sqlite3_reset(sel);
    }
    sqlite3_finalize(sel);
}

void lite_dup_prepare(sqlite3* db, int phase, long count, std::vector<int>* order) {
    sq(db, "CREATE TABLE t(num INTEGER, type TEXT)");
    sq(db, "CREATE INDEX t_num ON t(num)");
    sq(db, "CREATE INDEX t_type ON t(type)");
    order->clear();
    if (phase == 1) {
        sqlite3_stmt* ins = prep(db, "INSERT INTO t VALUES(?,?)");
        sq(db, "BEGIN");
        for (long i = 0; i < count; i++) {
            char b[24];
            snprintf(b, sizeof b, "T%07ld", i);
            sqlite3_bind_int64(ins, 1, i);
            sqlite3_bind_text(ins, 2, b, -1, SQLITE_TRANSIENT);
            step_done(db, ins, "dups insert");
            order->push_back((int)i + 1);
        }
        sq(db, "COMMIT");
        sqlite3_finalize(ins);
        std::shuffle(order->begin(), order->end(), std::mt19937(7));
    }
}

void lite_dup_step(sqlite3* db, int phase, long count, const std::vector<int>& order) {
    sqlite3_stmt* st = prep(db, phase == 0 ? "INSERT INTO t VALUES(?,?)"
                                           : "UPDATE t SET num=?, type=? WHERE rowid=?");
    sq(db, "BEGIN");
    for (long i = 0; i < count; i++) {
        sqlite3_bind_int64(st, 1, 7);
        sqlite3_bind_text(st, 2, "SAME", -1, SQLITE_STATIC);
        if (phase == 1)
            sqlite3_bind_int64(st, 3, order[(size_t)i]);
        step_done(db, st, "dups write");
    }
    sq(db, "COMMIT");
    sqlite3_finalize(st);
}

void lite_dup_check(sqlite3* db, long count) {
    sqlite3_stmt* st = prep(db, "SELECT count(*) FROM t WHERE num=7 AND type='SAME'");
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) != count)
        bench_fail("dbf_bench: sqlite dups count wrong");
    sqlite3_finalize(st);
}
#endif

// The phases of one size in one durability mode.
void run_size(const BenchArgs& args, const std::string& dir, long n, bool durable) {
    const char* mode = durable ? "full" : "speed";
    dbf_kit_set(DBF_SW_DURABLE, durable ? 1 : 0);
    Rows rows = make_rows(n);
    Kit k{dir + "/bench.cdb", dir + "/bench.mdx", nullptr};
    long long wrote = 0;
    std::string phase;
    auto name = [&](const char* p) {
        phase = std::string(p) + " " + mode;
        return phase.c_str();
    };

    // Append.
    BenchStats ours_append = bench_run(
        args.reps, [&] { kit_create(k); wrote = bytes_written(); },
        [&] { kit_append(k, rows); },
        [&] {
            wrote = bytes_written() - wrote;
            if (dbf_reccount(k.d) != (int32_t)n)
                bench_fail("dbf_bench: %d rows after appending %ld", (int)dbf_reccount(k.d), n);
        });
    long long ours_bytes = wrote;
    dbf_tag_select(k.d, dbf_tag(k.d, "KEY"));
    long long cache_bytes = (long long)dbf_record_cache_setting() + file_size(k.index);

    // Seeks, walk, updates on the appended table.
    BenchStats ours_seek = bench_run(
        args.reps, [] {}, [&] { wrote = kit_seeks(k.d, rows); },
        [&] {
            if (wrote != rows.seek_sum)
                bench_fail("dbf_bench: seeks summed %lld, expected %ld", wrote, rows.seek_sum);
        });
    long walk_sum = 0, walked = 0, expect_sum = 0;
    for (long v : rows.nums)
        expect_sum += v;
    BenchStats ours_walk = bench_run(
        args.reps, [] {}, [&] { walked = kit_walk(k.d, &walk_sum); },
        [&] {
            if (walked != n || walk_sum != expect_sum)
                bench_fail("dbf_bench: walk gave %ld rows, sum %ld", walked, walk_sum);
        });
    // Every repetition moves the same rows from the appended NUM to the new
    // one; the untimed prepare puts them back.
    BenchStats ours_update = bench_run(
        args.reps, [&] { kit_update(k.d, rows, false); }, [&] { kit_update(k.d, rows, true); },
        [&] {});
    kit_check_nums(k.d, rows, rows.final_nums);
    dbf_close(k.d);
    k.d = nullptr;

    // Equal keys.
    long dups = std::min(n, kMaxDups);
    DupKit dk{dir + "/dups.cdb", dir + "/dups.mdx", nullptr, {}};
    BenchStats ours_dup[2];
    for (int p = 0; p < 2; p++)
        ours_dup[p] = bench_run(
            args.reps, [&] { dup_prepare(dk, p, dups); }, [&] { dup_step(dk, p, dups); },
            [&] { dup_check(dk, dups); });
    dbf_close(dk.d);

#ifdef QV_HAVE_SQLITE
    std::string lf = dir + "/bench.sqlite";
    sqlite3* db = nullptr;
    BenchStats ref_append = bench_run(
        args.reps,
        [&] {
            if (db)
                sqlite3_close(db);
            db = lite_open(lf, durable, cache_bytes);
            lite_create(db);
            wrote = bytes_written();
        },
        [&] { lite_append(db, rows); },
        [&] {
            wrote = bytes_written() - wrote;
            if (lite_count(db) != n)
                bench_fail("dbf_bench: sqlite has %ld rows after appending %ld", lite_count(db), n);
        });
    long long ref_bytes = wrote;
    BenchStats ref_seek = bench_run(
        args.reps, [] {}, [&] { wrote = lite_seeks(db, rows); },
        [&] {
            if (wrote != rows.seek_sum)
                bench_fail("dbf_bench: sqlite seeks summed %lld", wrote);
        });
    BenchStats ref_walk = bench_run(
        args.reps, [] {}, [&] { walked = lite_walk(db, &walk_sum); },
        [&] {
            if (walked != n || walk_sum != expect_sum)
                bench_fail("dbf_bench: sqlite walk gave %ld rows, sum %ld", walked, walk_sum);
        });
    BenchStats ref_update = bench_run(
        args.reps, [&] { lite_update(db, rows, false); }, [&] { lite_update(db, rows, true); },
        [&] {});
    lite_check_nums(db, rows, rows.final_nums);
    sqlite3_close(db);
    db = nullptr;

    std::string df = dir + "/dups.sqlite";
    std::vector<int> order;
    BenchStats ref_dup[2];
    for (int p = 0; p < 2; p++) {
        ref_dup[p] = bench_run(
            args.reps,
            [&] {
                if (db)
                    sqlite3_close(db);
                db = lite_open(df, durable, cache_bytes);
                lite_dup_prepare(db, p, dups, &order);
            },
            [&] { lite_dup_step(db, p, dups, order); }, [&] { lite_dup_check(db, dups); });
    }
    sqlite3_close(db);

    bench_report(name("append"), n, "rows", "sqlite", ours_append, ref_append, 1.0);
    std::printf("  bytes written per appended row %s %ld: ours %.1f  sqlite %.1f\n", mode, n,
                (double)ours_bytes / (double)n, (double)ref_bytes / (double)n);
    bench_report(name("seek"), n, "rows", "sqlite", ours_seek, ref_seek, 1.0);
    std::printf("  per seek: ours %.3f us  sqlite %.3f us\n",
                ours_seek.cpu_median * 1e6 / (double)rows.seek_order.size(),
                ref_seek.cpu_median * 1e6 / (double)rows.seek_order.size());
    bench_report(name("walk"), n, "rows", "sqlite", ours_walk, ref_walk, 1.0);
    std::printf("  per row walked: ours %.3f us  sqlite %.3f us\n",
                ours_walk.cpu_median * 1e6 / (double)n, ref_walk.cpu_median * 1e6 / (double)n);
    bench_report(name("update"), n, "rows", "sqlite", ours_update, ref_update, 1.0);
    bench_report(name("equal-key append"), dups, "rows", "sqlite", ours_dup[0], ref_dup[0], 0);
    bench_report(name("set to one key"), dups, "rows", "sqlite", ours_dup[1], ref_dup[1], 0);
#else
    (void)cache_bytes;
    BenchStats none;
    bench_report(name("append"), n, "rows", "none", ours_append, none, 0);
    std::printf("  bytes written per appended row %s %ld: ours %.1f\n", mode, n,
                (double)ours_bytes / (double)n);
    bench_report(name("seek"), n, "rows", "none", ours_seek, none, 0);
    bench_report(name("walk"), n, "rows", "none", ours_walk, none, 0);
    bench_report(name("update"), n, "rows", "none", ours_update, none, 0);
    bench_report(name("equal-key append"), dups, "rows", "none", ours_dup[0], none, 0);
    bench_report(name("set to one key"), dups, "rows", "none", ours_dup[1], none, 0);
#endif
}

} // namespace

int main(int argc, char** argv) {
    BenchArgs args = bench_args(argc, argv, "--rows", {10000, 100000, 1000000});
    char tmpl[] = "/tmp/dbfbenchXXXXXX";
    if (!mkdtemp(tmpl))
        bench_fail("dbf_bench: cannot make a temporary directory");
    std::string dir = tmpl;
    dbf_kit_init();
    for (long n : args.sizes)
        for (bool durable : {true, false})
            run_size(args, dir, n, durable);
    dbf_kit_release();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return bench_exit();
}
