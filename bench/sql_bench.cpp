// sql_bench: the SQL engine against SQLite on the same table of N rows
// (ID INTEGER indexed, VAL INTEGER without index, NAME CHAR(16)).
//
// Phases, each one timed step of several statements, every statement on
// its own (the engine's statement bracket, SQLite's autocommit):
//   select: 10,000 positioned SELECTs of ID by a random key, the one row
//           read (its ID only, the projection), no step past it;
//   update: 100 UPDATEs of NAME over a key range of 100 (every key of the
//           ranges checked after each step);
//   delete: 5 DELETEs by a value of the column without index (full scans;
//           checked: no row of those values left, the next value intact).
// Ours and SQLite run interleaved repetition by repetition, each on its
// own database.
// In both durability modes: full (DBF_SW_DURABLE 1) against SQLite
// journal_mode DELETE, synchronous FULL; speed (0) against journal_mode
// DELETE, synchronous OFF.  SQLite's page cache holds the whole database,
// as our handles do while they hold their locks.  Parameters are bound
// per statement on both sides; every step's result is checked.
//
//     bench_sql_bench [--rows N]... [--reps K]
#include "bench/bench_harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/svtext.h"

#ifdef QV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr int kSelects = 10000; // statements of the select step
constexpr int kUpdates = 100;   // statements of the update step
constexpr int kRange = 100;     // keys changed by one UPDATE
constexpr int kDeletes = 5;     // statements of the delete step
constexpr int kValues = 1000;   // distinct values of the column without index

// Key i has the value (i * 7919) % kValues in the column without index.
int value_of(long key) {
    return static_cast<int>((key * 7919) % kValues);
}

// Keys visited in a fixed pseudo-random order, 1..rows.
long next_key(unsigned* state, long rows) {
    *state = *state * 1103515245u + 12345u;
    return static_cast<long>((*state >> 8) % static_cast<unsigned>(rows)) + 1;
}

// The keys of the select step and the ranges of the update step.
struct Plan {
    std::vector<long> select_keys; // key of each SELECT
    std::vector<long> update_from; // first key of each UPDATE's range
};

Plan make_plan(long rows) {
    Plan p;
    unsigned seed = 1;
    for (int i = 0; i < kSelects; i++)
        p.select_keys.push_back(next_key(&seed, rows));
    seed = 2;
    for (int i = 0; i < kUpdates; i++)
        p.update_from.push_back(next_key(&seed, rows - kRange));
    return p;
}

SqlSession* engine_build(const std::string& dir, long rows) {
    SqlSession* s = sv_open_catalogue(dir.c_str(), "bench");
    if (!s)
        bench_fail("sql_bench: cannot open the catalogue in %s (error %d)", dir.c_str(),
                   sv_error());
    SqlCursor* c = svtext::prepare(s, "CREATE TABLE T (ID INTEGER, VAL INTEGER, NAME CHAR(16))");
    if (!c || svtext::exec(c) != 0)
        bench_fail("sql_bench: CREATE TABLE failed (error %d)", sv_error());
    sv_close_cursor(c);
    DbfData* d = dbf_open((dir + "/T.cdb").c_str());
    if (!d)
        bench_fail("sql_bench: cannot open T.cdb");
    dbf_lock_all(d);
    for (long i = 1; i <= rows; ++i) {
        dbf_append_start(d);
        dbf_blank(d);
        dbf_field_assign_long(d, 1, i);
        dbf_field_assign_long(d, 2, value_of(i));
        dbf_field_assign(d, 3, ("name" + std::to_string(i)).c_str());
        if (dbf_append(d) != 0)
            bench_fail("sql_bench: append failed (kit error %d)", dbf_kit_error());
    }
    dbf_unlock(d);
    dbf_close(d);
    c = svtext::prepare(s, "CREATE INDEX T_ID ON T (ID)");
    if (!c || svtext::exec(c) != 0)
        bench_fail("sql_bench: CREATE INDEX failed (error %d)", sv_error());
    sv_close_cursor(c);
    return s;
}

// Runs a positioned SELECT and reads its first row's field: the field's
// number in *value (-1: no row).  Returns the exec result.
int engine_select(SqlCursor* c, const std::vector<std::string>& p, int field, double* value) {
    *value = -1;
    int r = svtext::exec(c, &p);
    if (r != 0)
        return r;
    SqlQuery* q = &c->query;
    while ((r = sv_row_test(q, c->parameters)) > 0)
        if (sv_step(q) != 0)
            break;
    if (r == 0)
        *value = dbf_field_double(q->table->data, field);
    if (q->table)
        dbf_unlock(q->table->data);
    return 0;
}

// The trimmed NAME of key k (the engine's table), "" when none.
std::string engine_name(SqlSession* s, long k) {
    SqlCursor* c = svtext::prepare(s, "SELECT NAME FROM T WHERE ID = ?", {std::to_string(k)});
    std::vector<std::string> rows;
    if (c && svtext::exec(c) == 0)
        rows = svtext::read_rows(c, 1);
    if (c)
        sv_close_cursor(c);
    if (rows.empty())
        return "";
    std::string row = rows[0];
    size_t bar = row.rfind('|');
    return bar == std::string::npos ? row : row.substr(bar + 1);
}

#ifdef QV_HAVE_SQLITE
void sq(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
        bench_fail("sql_bench: sqlite: %s: %s", sql, err ? err : "");
}

sqlite3_stmt* prep(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        bench_fail("sql_bench: sqlite: %s: %s", sql, sqlite3_errmsg(db));
    return st;
}

sqlite3* lite_build(const std::string& dir, long rows, bool durable) {
    std::string file = dir + "/ref.sqlite";
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        bench_fail("sql_bench: sqlite cannot open %s", file.c_str());
    sq(db, "PRAGMA journal_mode=DELETE");
    sq(db, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    sq(db, "PRAGMA cache_size=-1048576");
    sq(db, "CREATE TABLE t (id INTEGER, val INTEGER, name TEXT)");
    sq(db, "BEGIN");
    sqlite3_stmt* st = prep(db, "INSERT INTO t VALUES (?, ?, ?)");
    for (long i = 1; i <= rows; ++i) {
        std::string name = "name" + std::to_string(i);
        sqlite3_bind_int64(st, 1, i);
        sqlite3_bind_int(st, 2, value_of(i));
        sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE)
            bench_fail("sql_bench: sqlite insert: %s", sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sq(db, "COMMIT");
    sq(db, "CREATE INDEX t_id ON t (id)");
    return db;
}

long lite_count_val(sqlite3* db, int v) {
    sqlite3_stmt* st = prep(db, "SELECT count(*) FROM t WHERE val = ?");
    sqlite3_bind_int(st, 1, v);
    long n = sqlite3_step(st) == SQLITE_ROW ? (long)sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
}
#endif

// The NAME every UPDATE of repetition rep gives its range.
std::string update_name(int rep, long from) {
    return "u" + std::to_string(rep) + "k" + std::to_string(from);
}

// What the update step of repetition rep leaves: the NAME of every key in
// the ranges, the last UPDATE covering a key winning.
std::map<long, std::string> update_expect(const Plan& plan, int rep) {
    std::map<long, std::string> e;
    for (long k : plan.update_from)
        for (long i = k; i < k + kRange; i++)
            e[i] = update_name(rep, k);
    return e;
}

// Keys 1..rows with VAL v.
long keys_of_value(long rows, int v) {
    long n = 0;
    for (long k = 1; k <= rows; k++)
        n += value_of(k) == v;
    return n;
}

// The rows (ID|VAL|NAME) of one SELECT on the engine.
std::vector<std::string> engine_rows(SqlSession* s, const char* sql,
                                     const std::vector<std::string>& params) {
    SqlCursor* c = svtext::prepare(s, sql, params);
    std::vector<std::string> rows;
    if (c && svtext::exec(c) == 0)
        rows = svtext::read_rows(c);
    if (c)
        sv_close_cursor(c);
    return rows;
}

// Every key of the update ranges carries its expected NAME on the engine.
void engine_check_update(SqlSession* s, const std::map<long, std::string>& expect) {
    for (const auto& [k, want] : expect) {
        std::string got = engine_name(s, k);
        if (got != want)
            bench_fail("sql_bench: after the UPDATEs key %ld has NAME '%s', expected '%s'", k,
                       got.c_str(), want.c_str());
    }
}

// No row of the values deleted is left, and the next value keeps its rows.
void engine_check_delete(SqlSession* s, long rows, int first) {
    for (int v = first; v < first + kDeletes; v++) {
        size_t left = engine_rows(s, "SELECT ID FROM T WHERE VAL = ?", {std::to_string(v)}).size();
        if (left != 0)
            bench_fail("sql_bench: DELETE of VAL %d left %zu rows", v, left);
    }
    int next = first + kDeletes;
    size_t kept = engine_rows(s, "SELECT ID FROM T WHERE VAL = ?", {std::to_string(next)}).size();
    if ((long)kept != keys_of_value(rows, next))
        bench_fail("sql_bench: VAL %d has %zu rows after the DELETEs, expected %ld", next, kept,
                   keys_of_value(rows, next));
}

#ifdef QV_HAVE_SQLITE
void lite_check_update(sqlite3* db, const std::map<long, std::string>& expect) {
    sqlite3_stmt* st = prep(db, "SELECT name FROM t WHERE id = ?");
    for (const auto& [k, want] : expect) {
        sqlite3_bind_int64(st, 1, k);
        std::string got;
        if (sqlite3_step(st) == SQLITE_ROW)
            got = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_reset(st);
        if (got != want)
            bench_fail("sql_bench: after the sqlite UPDATEs key %ld has name '%s'", k,
                       got.c_str());
    }
    sqlite3_finalize(st);
}

void lite_check_delete(sqlite3* db, long rows, int first) {
    for (int v = first; v < first + kDeletes; v++)
        if (lite_count_val(db, v) != 0)
            bench_fail("sql_bench: sqlite DELETE of val %d left rows", v);
    int next = first + kDeletes;
    if (lite_count_val(db, next) != keys_of_value(rows, next))
        bench_fail("sql_bench: sqlite val %d lost rows", next);
}
#endif

// Runs ours and the reference interleaved; ours alone without SQLite.
void run_pair(int reps, const BenchStep& ours, const BenchStep& ref, BenchStats* o,
              BenchStats* r) {
#ifdef QV_HAVE_SQLITE
    bench_pair_or_ours(true, reps, ours, ref, o, r);
#else
    bench_pair_or_ours(false, reps, ours, ref, o, r);
#endif
}

void run_size(const BenchArgs& args, const std::string& root, long rows, bool durable) {
    const char* mode = durable ? "full" : "speed";
    dbf_kit_set(DBF_SW_DURABLE, durable ? 1 : 0);
    std::string dir = root + "/" + std::to_string(rows) + mode;
    std::filesystem::create_directories(dir);
    Plan plan = make_plan(rows);
    SqlSession* s = engine_build(dir, rows);
#ifdef QV_HAVE_SQLITE
    sqlite3* db = lite_build(dir, rows, durable);
    const char* ref_name = "sqlite";
    double goal = 0.8;
#else
    const char* ref_name = "none";
    double goal = 0;
#endif
    std::string phase;
    auto name = [&](const char* p) {
        phase = std::string(p) + " " + mode;
        return phase.c_str();
    };
    auto nothing = [] {};

    // Select.
    SqlCursor* sel = svtext::prepare(s, "SELECT ID FROM T WHERE ID = ?", {"1"});
    if (!sel)
        bench_fail("sql_bench: SELECT prepare failed (error %d)", sv_error());
    long bad = 0, ref_bad = 0;
    BenchStep ours_sel{[&] { bad = 0; },
                       [&] {
                           std::vector<std::string> p(1);
                           double v;
                           for (long k : plan.select_keys) {
                               p[0] = std::to_string(k);
                               if (engine_select(sel, p, 1, &v) != 0 || (long)v != k)
                                   bad++;
                           }
                       },
                       [&] {
                           if (bad)
                               bench_fail("sql_bench: %ld SELECTs gave no row or the wrong one",
                                          bad);
                       }};
    BenchStep ref_sel{nothing, nothing, nothing};
#ifdef QV_HAVE_SQLITE
    sqlite3_stmt* lsel = prep(db, "SELECT id FROM t WHERE id = ?");
    ref_sel = {[&] { ref_bad = 0; },
               [&] {
                   for (long k : plan.select_keys) {
                       sqlite3_bind_int64(lsel, 1, k);
                       if (sqlite3_step(lsel) != SQLITE_ROW || sqlite3_column_int64(lsel, 0) != k)
                           ref_bad++;
                       sqlite3_reset(lsel);
                   }
               },
               [&] {
                   if (ref_bad)
                       bench_fail("sql_bench: %ld sqlite SELECTs gave no row or the wrong one",
                                  ref_bad);
               }};
#endif
    BenchStats ours_select, ref_select;
    run_pair(args.reps, ours_sel, ref_sel, &ours_select, &ref_select);
    sv_close_cursor(sel);

    // Update: repetition r gives every range the names of r, so each
    // repetition changes every row it touches.
    SqlCursor* up = svtext::prepare(s, "UPDATE T SET NAME = ? WHERE ID >= ? AND ID < ?",
                                     {"x", "1", "2"});
    if (!up)
        bench_fail("sql_bench: UPDATE prepare failed (error %d)", sv_error());
    int rep = 0, ref_rep = 0;
    BenchStep ours_up{[&] { bad = 0; },
                      [&] {
                          std::vector<std::string> p(3);
                          for (long k : plan.update_from) {
                              p[0] = update_name(rep, k);
                              p[1] = std::to_string(k);
                              p[2] = std::to_string(k + kRange);
                              if (svtext::exec(up, &p) != 0)
                                  bad++;
                          }
                      },
                      [&] {
                          if (bad)
                              bench_fail("sql_bench: %ld UPDATEs failed (error %d)", bad,
                                         sv_error());
                          engine_check_update(s, update_expect(plan, rep));
                          rep++;
                      }};
    BenchStep ref_up{nothing, nothing, nothing};
#ifdef QV_HAVE_SQLITE
    sqlite3_stmt* lup = prep(db, "UPDATE t SET name = ? WHERE id >= ? AND id < ?");
    ref_up = {[&] { ref_bad = 0; },
              [&] {
                  for (long k : plan.update_from) {
                      std::string n = update_name(ref_rep, k);
                      sqlite3_bind_text(lup, 1, n.c_str(), -1, SQLITE_TRANSIENT);
                      sqlite3_bind_int64(lup, 2, k);
                      sqlite3_bind_int64(lup, 3, k + kRange);
                      if (sqlite3_step(lup) != SQLITE_DONE)
                          ref_bad++;
                      sqlite3_reset(lup);
                  }
              },
              [&] {
                  if (ref_bad)
                      bench_fail("sql_bench: %ld sqlite UPDATEs failed", ref_bad);
                  lite_check_update(db, update_expect(plan, ref_rep));
                  ref_rep++;
              }};
#endif
    BenchStats ours_update, ref_update;
    run_pair(args.reps, ours_up, ref_up, &ours_update, &ref_update);
    sv_close_cursor(up);

    // Delete: every repetition deletes other values.
    SqlCursor* del = svtext::prepare(s, "DELETE FROM T WHERE VAL = ?", {"0"});
    if (!del)
        bench_fail("sql_bench: DELETE prepare failed (error %d)", sv_error());
    int value = 0, ref_value = 0;
    BenchStep ours_del{[&] { bad = 0; },
                       [&] {
                           std::vector<std::string> p(1);
                           for (int i = 0; i < kDeletes; i++) {
                               p[0] = std::to_string(value + i);
                               if (svtext::exec(del, &p) != 0 && sv_error() != SQLWRN_NOTFOUND)
                                   bad++;
                           }
                       },
                       [&] {
                           if (bad)
                               bench_fail("sql_bench: %ld DELETEs failed (error %d)", bad,
                                          sv_error());
                           engine_check_delete(s, rows, value);
                           value += kDeletes;
                       }};
    BenchStep ref_del{nothing, nothing, nothing};
#ifdef QV_HAVE_SQLITE
    sqlite3_stmt* ldel = prep(db, "DELETE FROM t WHERE val = ?");
    ref_del = {[&] { ref_bad = 0; },
               [&] {
                   for (int i = 0; i < kDeletes; i++) {
                       sqlite3_bind_int(ldel, 1, ref_value + i);
                       if (sqlite3_step(ldel) != SQLITE_DONE)
                           ref_bad++;
                       sqlite3_reset(ldel);
                   }
               },
               [&] {
                   if (ref_bad)
                       bench_fail("sql_bench: %ld sqlite DELETEs failed", ref_bad);
                   lite_check_delete(db, rows, ref_value);
                   ref_value += kDeletes;
               }};
#endif
    BenchStats ours_delete, ref_delete;
    run_pair(args.reps, ours_del, ref_del, &ours_delete, &ref_delete);
    sv_close_cursor(del);
    sv_close(s);
#ifdef QV_HAVE_SQLITE
    sqlite3_finalize(lsel);
    sqlite3_finalize(lup);
    sqlite3_finalize(ldel);
    sqlite3_close(db);
#endif
    (void)ref_bad;
    (void)ref_rep;
    (void)ref_value;
    bench_report(name("select"), rows, "rows", ref_name, ours_select, ref_select, goal);
    bench_report(name("update"), rows, "rows", ref_name, ours_update, ref_update, goal);
    bench_report(name("delete"), rows, "rows", ref_name, ours_delete, ref_delete, goal);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

int main(int argc, char** argv) {
    BenchArgs args = bench_args(argc, argv, "--rows", {10000, 100000, 1000000});
    char tmpl[] = "/tmp/sqlbenchXXXXXX";
    if (!mkdtemp(tmpl))
        bench_fail("sql_bench: cannot make a temporary directory");
    std::string root = tmpl;
    dbf_kit_init();
    for (long n : args.sizes) {
        if (n <= kRange)
            bench_fail("sql_bench: --rows must exceed %d", kRange);
        for (bool durable : {true, false})
            run_size(args, root, n, durable);
    }
    dbf_kit_release();
    sv_kit_init(-1);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return bench_exit();
}
