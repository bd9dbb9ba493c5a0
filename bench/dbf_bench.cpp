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
// checked; append also prints the bytes written per row by each side, seek
// and walk their per-row costs.  Cold open: a fresh process per step opens
// the table and seeks one key.  Ours and SQLite run interleaved repetition
// by repetition, each on its own files.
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
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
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

// Cold open: a fresh process opens the table, seeks one key and prints its
// NUM ("--cold-kit DATA INDEX KEY" / "--cold-sqlite FILE KEY", run by the
// bench itself).  Exit status 0 when found.
int cold_kit(const char* data, const char* index, const char* key) {
    dbf_kit_init();
    DbfData* d = dbf_open(data);
    if (!d || !dbf_index_open(d, index))
        return 1;
    dbf_tag_select(d, dbf_tag(d, "KEY"));
    if (dbf_seek(d, key) != 0)
        return 1;
    std::printf("%ld\n", (long)dbf_field_double(d, 2));
    dbf_close(d);
    dbf_kit_release();
    return 0;
}

#ifdef QV_HAVE_SQLITE
int cold_sqlite(const char* file, const char* key) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_stmt* st = prep(db, "SELECT num FROM t WHERE key=?");
    sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_ROW)
        return 1;
    std::printf("%ld\n", (long)sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return 0;
}
#endif

// Runs this program with args, its output in *out; false when it fails.
bool run_self(std::vector<std::string> args, std::string* out) {
    int fd[2];
    if (pipe(fd) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        std::vector<char*> argv;
        std::string self = "/proc/self/exe";
        argv.push_back(self.data());
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fd[1]);
    out->clear();
    char b[256];
    ssize_t got;
    while ((got = read(fd[0], b, sizeof b)) > 0)
        out->append(b, (size_t)got);
    close(fd[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs ours and the reference interleaved; ours alone without SQLite.
void run_pair(int reps, const BenchStep& ours, const BenchStep& ref, BenchStats* o,
              BenchStats* r) {
#ifdef QV_HAVE_SQLITE
    bench_pair_or_ours(true, reps, ours, ref, o, r);
#else
    bench_pair_or_ours(false, reps, ours, ref, o, r);
#endif
}

// The updated rows carry their new NUM (found by KEY).
void kit_check_updated(DbfData* d, const Rows& rows) {
    if (dbf_lock_all(d))
        die("lock");
    for (int row : rows.update_order) {
        if (dbf_seek(d, rows.keys[(size_t)row].c_str()) != 0)
            die("update check seek");
        if ((long)dbf_field_double(d, 2) != rows.final_nums[(size_t)row])
            bench_fail("dbf_bench: updated row %d has NUM %ld, expected %ld", row,
                       (long)dbf_field_double(d, 2), rows.final_nums[(size_t)row]);
    }
    dbf_unlock(d);
}

#ifdef QV_HAVE_SQLITE
void lite_check_updated(sqlite3* db, const Rows& rows) {
    sqlite3_stmt* sel = prep(db, "SELECT num FROM t WHERE key=?");
    for (int row : rows.update_order) {
        sqlite3_bind_text(sel, 1, rows.keys[(size_t)row].c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(sel) != SQLITE_ROW ||
            sqlite3_column_int64(sel, 0) != rows.final_nums[(size_t)row])
            bench_fail("dbf_bench: sqlite updated row %d has the wrong num", row);
        sqlite3_reset(sel);
    }
    sqlite3_finalize(sel);
}
#endif

// The median per-row cost of a phase ("seek full") at one size.
struct PerRow {
    long size;   // rows of the table
    double cpu;  // seconds per row sought or walked
    double wall; // the same in wall time
};

// Prints the per-row cost of a phase and, when a smaller size ran before,
// its growth from that size (the goal: a table ten times as large costs
// at most 1.5 times as much per row).
void per_row_cost(const char* phase, long n, const char* ref_name, const BenchStats& ours,
                  const BenchStats& ref, double rows) {
    std::printf("  per-row %s %ld: ours cpu %.3f us wall %.3f us  %s cpu %.3f us wall %.3f us\n",
                phase, n, ours.cpu_median * 1e6 / rows, ours.wall_median * 1e6 / rows, ref_name,
                ref.cpu_median * 1e6 / rows, ref.wall_median * 1e6 / rows);
    static std::map<std::string, std::vector<PerRow>> seen;
    std::vector<PerRow>& v = seen[phase];
    PerRow p{n, ours.cpu_median / rows, ours.wall_median / rows};
    if (!v.empty() && v.back().size < n && v.back().cpu > 0 && v.back().wall > 0) {
        char label[120];
        std::snprintf(label, sizeof label, "per-row growth %s %ld -> %ld", phase, v.back().size,
                      n);
        bench_ratio(label, p.cpu / v.back().cpu, p.wall / v.back().wall,
                    n >= 10 * v.back().size ? 1.5 : 0);
    }
    v.push_back(p);
}

// The phases of one size in one durability mode, ours and SQLite
// interleaved repetition by repetition, each on its own files.
void run_size(const BenchArgs& args, const std::string& dir, long n, bool durable) {
    const char* mode = durable ? "full" : "speed";
    dbf_kit_set(DBF_SW_DURABLE, durable ? 1 : 0);
    Rows rows = make_rows(n);
    Kit k{dir + "/bench.cdb", dir + "/bench.mdx", nullptr};
    long long wrote = 0, ref_wrote = 0;
    std::string phase;
    auto name = [&](const char* p) {
        phase = std::string(p) + " " + mode;
        return phase.c_str();
    };
    auto nothing = [] {};
#ifdef QV_HAVE_SQLITE
    const char* ref_name = "sqlite";
    double goal = 0.7;
    std::string lf = dir + "/bench.sqlite";
    sqlite3* db = nullptr;
    // SQLite's cache: our record cache bound plus the index file; the index
    // file's size is known only after our first append, so the cache is
    // set in the reference's prepare.
#else
    const char* ref_name = "none";
    double goal = 0;
#endif
    long long cache_bytes = 0;
    auto cache_of_ours = [&] {
        return (long long)dbf_record_cache_setting() + file_size(k.index);
    };

    // Append.
    BenchStep ours_app{[&] {
                           kit_create(k);
                           wrote = bytes_written();
                       },
                       [&] { kit_append(k, rows); },
                       [&] {
                           wrote = bytes_written() - wrote;
                           if (dbf_reccount(k.d) != (int32_t)n)
                               bench_fail("dbf_bench: %d rows after appending %ld",
                                          (int)dbf_reccount(k.d), n);
                           cache_bytes = std::max(cache_bytes, cache_of_ours());
                       }};
    BenchStep ref_app{nothing, nothing, nothing};
#ifdef QV_HAVE_SQLITE
    ref_app = {[&] {
                   if (db)
                       sqlite3_close(db);
                   // Before ours' first append the index's size is not known
                   // yet: the record cache bound plus a generous index.
                   long long c = cache_bytes ? cache_bytes
                                             : (long long)dbf_record_cache_setting() + n * 40;
                   db = lite_open(lf, durable, c);
                   lite_create(db);
                   ref_wrote = bytes_written();
               },
               [&] { lite_append(db, rows); },
               [&] {
                   ref_wrote = bytes_written() - ref_wrote;
                   if (lite_count(db) != n)
                       bench_fail("dbf_bench: sqlite has %ld rows after appending %ld",
                                  lite_count(db), n);
               }};
#endif
    BenchStats ours_append, ref_append;
    run_pair(args.reps, ours_app, ref_app, &ours_append, &ref_append);
    dbf_tag_select(k.d, dbf_tag(k.d, "KEY"));
#ifdef QV_HAVE_SQLITE
    {
        std::string cache = "PRAGMA cache_size=-" + std::to_string(cache_of_ours() / 1024 + 1);
        sq(db, cache.c_str());
    }
#endif

    // Seeks, walk, updates on the appended tables.
    long long ref_sum = 0, seek_sum = 0;
    BenchStep ours_seekst{nothing, [&] { seek_sum = kit_seeks(k.d, rows); },
                          [&] {
                              if (seek_sum != rows.seek_sum)
                                  bench_fail("dbf_bench: seeks summed %lld, expected %ld",
                                             seek_sum, rows.seek_sum);
                          }};
    BenchStep ref_seekst{nothing, nothing, nothing};
#ifdef QV_HAVE_SQLITE
    ref_seekst = {nothing, [&] { ref_sum = lite_seeks(db, rows); },
                  [&] {
                      if (ref_sum != rows.seek_sum)
                          bench_fail("dbf_bench: sqlite seeks summed %lld", ref_sum);
                  }};
#endif
    BenchStats ours_seek, ref_seek;
    run_pair(args.reps, ours_seekst, ref_seekst, &ours_seek, &ref_seek);

    long walk_sum = 0, walked = 0, ref_walk_sum = 0, ref_walked = 0, expect_sum = 0;
    for (long v : rows.nums)
        expect_sum += v;
    BenchStep ours_walkst{nothing, [&] { walked = kit_walk(k.d, &walk_sum); },
                          [&] {
                              if (walked != n || walk_sum != expect_sum)
                                  bench_fail("dbf_bench: walk gave %ld rows, sum %ld", walked,
                                             walk_sum);
                          }};
    BenchStep ref_walkst{nothing, nothing, nothing};
#ifdef QV_HAVE_SQLITE
    ref_walkst = {nothing, [&] { ref_walked = lite_walk(db, &ref_walk_sum); },
                  [&] {
                      if (ref_walked != n || ref_walk_sum != expect_sum)
                          bench_fail("dbf_bench: sqlite walk gave %ld rows, sum %ld", ref_walked,
                                     ref_walk_sum);
                  }};
#endif
    BenchStats ours_walk, ref_walk;
    run_pair(args.reps, ours_walkst, ref_walkst, &ours_walk, &ref_walk);

    // Every repetition moves the same rows from the appended NUM to the new
    // one; the untimed prepare puts them back, the check reads every row
    // updated.
    BenchStep ours_upst{[&] { kit_update(k.d, rows, false); },
                        [&] { kit_update(k.d, rows, true); },
                        [&] { kit_check_updated(k.d, rows); }};
    BenchStep ref_upst{nothing, nothing, nothing};
#ifdef QV_HAVE_SQLITE
    ref_upst = {[&] { lite_update(db, rows, false); }, [&] { lite_update(db, rows, true); },
                [&] { lite_check_updated(db, rows); }};
#endif
    BenchStats ours_update, ref_update;
    run_pair(args.reps, ours_upst, ref_upst, &ours_update, &ref_update);
    kit_check_nums(k.d, rows, rows.final_nums);
    dbf_close(k.d);
    k.d = nullptr;
#ifdef QV_HAVE_SQLITE
    lite_check_nums(db, rows, rows.final_nums);
    sqlite3_close(db);
    db = nullptr;
#endif

    // Cold open: a fresh process per step opens the table and seeks one key.
    const std::string& cold_key = rows.keys[(size_t)rows.seek_order[0]];
    std::string want = std::to_string(rows.final_nums[(size_t)rows.seek_order[0]]) + "\n";
    std::string got, ref_got;
    BenchStep ours_coldst{nothing,
                          [&] {
                              if (!run_self({"--cold-kit", k.data, k.index, cold_key}, &got))
                                  got = "failed";
                          },
                          [&] {
                              if (got != want)
                                  bench_fail("dbf_bench: cold open read '%s', expected %s",
                                             got.c_str(), want.c_str());
                          }};
    BenchStep ref_coldst{nothing, nothing, nothing};
#ifdef QV_HAVE_SQLITE
    ref_coldst = {nothing,
                  [&] {
                      if (!run_self({"--cold-sqlite", lf, cold_key}, &ref_got))
                          ref_got = "failed";
                  },
                  [&] {
                      if (ref_got != want)
                          bench_fail("dbf_bench: sqlite cold open read '%s', expected %s",
                                     ref_got.c_str(), want.c_str());
                  }};
#endif
    BenchStats ours_cold, ref_cold;
    run_pair(args.reps, ours_coldst, ref_coldst, &ours_cold, &ref_cold);

    // Equal keys.
    long dups = std::min(n, kMaxDups);
    DupKit dk{dir + "/dups.cdb", dir + "/dups.mdx", nullptr, {}};
#ifdef QV_HAVE_SQLITE
    std::string df = dir + "/dups.sqlite";
    std::vector<int> order;
#endif
    BenchStats ours_dup[2], ref_dup[2];
    for (int p = 0; p < 2; p++) {
        BenchStep ours_d{[&] { dup_prepare(dk, p, dups); }, [&] { dup_step(dk, p, dups); },
                         [&] { dup_check(dk, dups); }};
        BenchStep ref_d{nothing, nothing, nothing};
#ifdef QV_HAVE_SQLITE
        ref_d = {[&] {
                     if (db)
                         sqlite3_close(db);
                     db = lite_open(df, durable, cache_bytes);
                     lite_dup_prepare(db, p, dups, &order);
                 },
                 [&] { lite_dup_step(db, p, dups, order); }, [&] { lite_dup_check(db, dups); }};
#endif
        run_pair(args.reps, ours_d, ref_d, &ours_dup[p], &ref_dup[p]);
    }
    dbf_close(dk.d);
#ifdef QV_HAVE_SQLITE
    sqlite3_close(db);
#endif

    double seeks = (double)rows.seek_order.size();
    bench_report(name("append"), n, "rows", ref_name, ours_append, ref_append, goal);
    std::printf("  bytes written per appended row %s %ld: ours %.1f  %s %.1f\n", mode, n,
                (double)wrote / (double)n, ref_name, (double)ref_wrote / (double)n);
    bench_report(name("seek"), n, "rows", ref_name, ours_seek, ref_seek, goal);
    per_row_cost(name("seek"), n, ref_name, ours_seek, ref_seek, seeks);
    bench_report(name("walk"), n, "rows", ref_name, ours_walk, ref_walk, goal);
    per_row_cost(name("walk"), n, ref_name, ours_walk, ref_walk, (double)n);
    bench_report(name("update"), n, "rows", ref_name, ours_update, ref_update, goal);
    bench_report(name("cold open"), n, "rows", ref_name, ours_cold, ref_cold, goal);
    bench_report(name("equal-key append"), dups, "rows", ref_name, ours_dup[0], ref_dup[0], 0);
    bench_report(name("set to one key"), dups, "rows", ref_name, ours_dup[1], ref_dup[1], 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--cold-kit") == 0)
        return cold_kit(argv[2], argv[3], argv[4]);
#ifdef QV_HAVE_SQLITE
    if (argc == 4 && std::strcmp(argv[1], "--cold-sqlite") == 0)
        return cold_sqlite(argv[2], argv[3]);
#endif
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
