// dbf_bench: the table kit against SQLite on the same rows.
//
// A 100,000-row table (KEY C10 unique, NUM N10, PAD C40) with a character
// tag on KEY and a numeric tag on NUM; SQLite gets the same rows with an
// index on each column.  Both run without syncing to disk (our auto-flush
// off, SQLite's synchronous=OFF) and inside one lock / transaction per
// phase.  Phases: bulk append, 100,000 random exact seeks, a full walk in
// key order, 10,000 updates that change the numeric key.  Then runs of equal
// keys on two tags (a numeric and a character one): 50,000 appends of one
// key, and 50,000 rows of distinct keys set to one key in random order.
// Prints each time and our time divided by SQLite's.
#include "platform/dbf/dbf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef QV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr int kRows = 100000;
constexpr int kSeeks = 100000;
constexpr int kUpdates = 10000;
constexpr int kDups = 50000;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Rows {
    std::vector<std::string> keys;
    std::vector<long> nums;
    std::vector<int> seek_order, update_order;
    std::vector<long> new_nums;
};

Rows make_rows() {
    Rows r;
    std::mt19937 rng(42);
    for (int i = 0; i < kRows; i++) {
        char b[16];
        snprintf(b, sizeof b, "K%09u", (unsigned)(((uint64_t)i * 2654435761u) % 1000000000u));
        r.keys.push_back(b);
        r.nums.push_back((long)(rng() % 1000000));
    }
    for (int i = 0; i < kSeeks; i++)
        r.seek_order.push_back((int)(rng() % kRows));
    for (int i = 0; i < kUpdates; i++) {
        r.update_order.push_back((int)(rng() % kRows));
        r.new_nums.push_back((long)(rng() % 1000000));
    }
    return r;
}

struct Times {
    double append, seek, walk, update;
};

void die(const char* what) {
    fprintf(stderr, "dbf_bench: %s failed (kit error %d)\n", what, dbf_kit_error());
    exit(1);
}

Times run_dbf(const Rows& rows, const std::string& dir) {
    Times t{};
    std::string data = dir + "/bench.cdb", index = dir + "/bench.mdx";
    DbfFieldDef f[] = {{"KEY", 'C', 10, 0}, {"NUM", 'N', 10, 0}, {"PAD", 'C', 40, 0}};
    DbfData* d = dbf_create(data.c_str(), f, 3);
    if (!d)
        die("create");
    DbfTagDef tags[] = {{"KEY", "KEY", nullptr, 0, 0}, {"NUM", "NUM", nullptr, 0, 0}};
    if (!dbf_index_create(d, index.c_str(), tags, 2))
        die("index create");
    double t0 = now();
    if (dbf_lock_all(d))
        die("lock");
    for (int i = 0; i < kRows; i++) {
        dbf_append_start(d);
        dbf_blank(d);
        dbf_field_assign(d, 1, rows.keys[(size_t)i].c_str());
        dbf_field_assign_long(d, 2, rows.nums[(size_t)i]);
        dbf_field_assign(d, 3, "padding text");
        if (dbf_append(d))
            die("append");
    }
    if (dbf_unlock(d))
        die("unlock");
    t.append = now() - t0;

    dbf_tag_select(d, dbf_tag(d, "KEY"));
    long sum = 0;
    t0 = now();
    dbf_lock_all(d);
    for (int i : rows.seek_order) {
        if (dbf_seek(d, rows.keys[(size_t)i].c_str()) != 0)
            die("seek");
        sum += (long)dbf_field_double(d, 2);
    }
    dbf_unlock(d);
    t.seek = now() - t0;

    t0 = now();
    dbf_lock_all(d);
    long n = 0;
    for (int r = dbf_top(d); r == 0; r = dbf_skip(d, 1)) {
        sum += (long)dbf_field_double(d, 2);
        n++;
    }
    dbf_unlock(d);
    t.walk = now() - t0;
    if (n != kRows)
        die("walk");

    t0 = now();
    dbf_lock_all(d);
    for (int i = 0; i < kUpdates; i++) {
        if (dbf_seek(d, rows.keys[(size_t)rows.update_order[(size_t)i]].c_str()) != 0)
            die("update seek");
        dbf_field_assign_long(d, 2, rows.new_nums[(size_t)i]);
        if (dbf_write(d, 0))
            die("write");
    }
    dbf_unlock(d);
    t.update = now() - t0;
    dbf_close(d);
    if (sum == 42)
        printf(" ");
    return t;
}

// Equal keys on two tags: appends of one key, then distinct keys set to
// one key in random order.  The walk must give them in record order.
struct DupTimes {
    double append, update;
};

DupTimes run_dbf_dups(const std::string& dir) {
    DupTimes t{};
    std::string data = dir + "/dups.cdb", index = dir + "/dups.mdx";
    DbfFieldDef f[] = {{"NUM", 'N', 10, 0}, {"TYPE", 'C', 8, 0}};
    DbfTagDef tags[] = {{"NUM", "NUM", nullptr, 0, 0}, {"TYPE", "TYPE", nullptr, 0, 0}};
    for (int phase = 0; phase < 2; phase++) {
        DbfData* d = dbf_create(data.c_str(), f, 2);
        if (!d || !dbf_index_create(d, index.c_str(), tags, 2))
            die("dups create");
        std::vector<int> order;
        if (phase == 1) {
            dbf_lock_all(d);
            for (int i = 0; i < kDups; i++) {
                char b[16];
                snprintf(b, sizeof b, "T%07d", i);
                dbf_append_start(d);
                dbf_blank(d);
                dbf_field_assign_long(d, 1, i);
                dbf_field_assign(d, 2, b);
                if (dbf_append(d))
                    die("dups append");
                order.push_back(i + 1);
            }
            dbf_unlock(d);
            std::shuffle(order.begin(), order.end(), std::mt19937(7));
        }
        double t0 = now();
        dbf_lock_all(d);
        for (int i = 0; i < kDups; i++) {
            if (phase == 0) {
                dbf_append_start(d);
                dbf_blank(d);
            } else if (dbf_go(d, order[(size_t)i])) {
                die("dups go");
            }
            dbf_field_assign_long(d, 1, 7);
            dbf_field_assign(d, 2, "SAME");
            if (phase == 0 ? dbf_append(d) : dbf_write(d, 0))
                die("dups write");
        }
        dbf_unlock(d);
        (phase == 0 ? t.append : t.update) = now() - t0;
        for (const char* tag : {"NUM", "TYPE"}) {
            dbf_tag_select(d, dbf_tag(d, tag));
            int32_t expect = 1;
            for (int r = dbf_top(d); r == 0; r = dbf_skip(d, 1))
                if (dbf_recno(d) != expect++)
                    die("dups walk order");
            if (expect != kDups + 1)
                die("dups walk count");
        }
        dbf_close(d);
    }
    return t;
}

#ifdef QV_HAVE_SQLITE
void sq(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        fprintf(stderr, "sqlite: %s: %s\n", sql, err ? err : "");
        exit(1);
    }
}

Times run_sqlite(const Rows& rows, const std::string& dir) {
    Times t{};
    std::string file = dir + "/bench.sqlite";
    sqlite3* db;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        exit(1);
    sq(db, "PRAGMA synchronous=OFF");
    sq(db, "CREATE TABLE t(key TEXT, num INTEGER, pad TEXT)");
    sq(db, "CREATE INDEX t_key ON t(key)");
    sq(db, "CREATE INDEX t_num ON t(num)");
    sqlite3_stmt* ins;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &ins, nullptr);
    double t0 = now();
    sq(db, "BEGIN");
    for (int i = 0; i < kRows; i++) {
        sqlite3_bind_text(ins, 1, rows.keys[(size_t)i].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(ins, 2, rows.nums[(size_t)i]);
        sqlite3_bind_text(ins, 3, "padding text", -1, SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sq(db, "COMMIT");
    t.append = now() - t0;
    sqlite3_finalize(ins);

    sqlite3_stmt* sel;
    sqlite3_prepare_v2(db, "SELECT num FROM t WHERE key=?", -1, &sel, nullptr);
    long sum = 0;
    t0 = now();
    sq(db, "BEGIN");
    for (int i : rows.seek_order) {
        sqlite3_bind_text(sel, 1, rows.keys[(size_t)i].c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(sel) == SQLITE_ROW)
            sum += sqlite3_column_int64(sel, 0);
        sqlite3_reset(sel);
    }
    sq(db, "COMMIT");
    t.seek = now() - t0;
    sqlite3_finalize(sel);

    sqlite3_stmt* all;
    sqlite3_prepare_v2(db, "SELECT num FROM t ORDER BY key", -1, &all, nullptr);
    t0 = now();
    sq(db, "BEGIN");
    while (sqlite3_step(all) == SQLITE_ROW)
        sum += sqlite3_column_int64(all, 0);
    sq(db, "COMMIT");
    t.walk = now() - t0;
    sqlite3_finalize(all);

    sqlite3_stmt* up;
    sqlite3_prepare_v2(db, "UPDATE t SET num=? WHERE key=?", -1, &up, nullptr);
    t0 = now();
    sq(db, "BEGIN");
    for (int i = 0; i < kUpdates; i++) {
        sqlite3_bind_int64(up, 1, rows.new_nums[(size_t)i]);
        sqlite3_bind_text(up, 2, rows.keys[(size_t)rows.update_order[(size_t)i]].c_str(), -1,
                          SQLITE_STATIC);
        sqlite3_step(up);
        sqlite3_reset(up);
    }
    sq(db, "COMMIT");
    t.update = now() - t0;
    sqlite3_finalize(up);
    sqlite3_close(db);
    if (sum == 42)
        printf(" ");
    return t;
}

DupTimes run_sqlite_dups(const std::string& dir) {
    DupTimes t{};
    for (int phase = 0; phase < 2; phase++) {
        std::string file = dir + "/dups" + std::to_string(phase) + ".sqlite";
        sqlite3* db;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
            exit(1);
        sq(db, "PRAGMA synchronous=OFF");
        sq(db, "CREATE TABLE t(num INTEGER, type TEXT)");
        sq(db, "CREATE INDEX t_num ON t(num)");
        sq(db, "CREATE INDEX t_type ON t(type)");
        std::vector<int> order;
        if (phase == 1) {
            sq(db, "BEGIN");
            sqlite3_stmt* ins;
            sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?)", -1, &ins, nullptr);
            for (int i = 0; i < kDups; i++) {
                char b[16];
                snprintf(b, sizeof b, "T%07d", i);
                sqlite3_bind_int64(ins, 1, i);
                sqlite3_bind_text(ins, 2, b, -1, SQLITE_TRANSIENT);
                sqlite3_step(ins);
                sqlite3_reset(ins);
                order.push_back(i + 1);
            }
            sqlite3_finalize(ins);
            sq(db, "COMMIT");
            std::shuffle(order.begin(), order.end(), std::mt19937(7));
        }
        sqlite3_stmt* st;
        sqlite3_prepare_v2(db,
                           phase == 0 ? "INSERT INTO t VALUES(7,'SAME')"
                                      : "UPDATE t SET num=7, type='SAME' WHERE rowid=?",
                           -1, &st, nullptr);
        double t0 = now();
        sq(db, "BEGIN");
        for (int i = 0; i < kDups; i++) {
            if (phase == 1)
                sqlite3_bind_int64(st, 1, order[(size_t)i]);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sq(db, "COMMIT");
        (phase == 0 ? t.append : t.update) = now() - t0;
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    return t;
}
#endif

} // namespace

int main() {
    char tmpl[] = "/tmp/dbfbenchXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string dir = tmpl;
    dbf_kit_init();
    Rows rows = make_rows();
    Times ours = run_dbf(rows, dir);
    DupTimes ours_dups = run_dbf_dups(dir);
    printf("%-28s %10s %10s %8s\n", "phase", "dbf s", "sqlite s", "ratio");
#ifdef QV_HAVE_SQLITE
    Times ref = run_sqlite(rows, dir);
    DupTimes ref_dups = run_sqlite_dups(dir);
#else
    Times ref{0, 0, 0, 0};
    DupTimes ref_dups{0, 0};
#endif
    struct {
        const char* name;
        double a, b;
    } lines[] = {{"append 100000 rows", ours.append, ref.append},
                 {"100000 random exact seeks", ours.seek, ref.seek},
                 {"walk in key order", ours.walk, ref.walk},
                 {"10000 key-changing updates", ours.update, ref.update},
                 {"append 50000 equal keys x2", ours_dups.append, ref_dups.append},
                 {"set 50000 rows to one key x2", ours_dups.update, ref_dups.update}};
    for (auto& l : lines)
        printf("%-28s %10.4f %10.4f %8.2f\n", l.name, l.a, l.b, l.b > 0 ? l.a / l.b : 0.0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return ec ? 1 : 0;
}
