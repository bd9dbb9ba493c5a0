// The SQL engine against SQLite on the same 100,000-row table: positioning a
// SELECT by key, UPDATE over a key range, DELETE on a column without index.
// Prints the time ratio of each pair after the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cfgdb/sqlexec/sqlexec_prep.h"

#ifdef QV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr int kRows = 100000;
constexpr int kRange = 100;   // keys changed by one UPDATE
constexpr int kValues = 1000; // distinct values of the column without index

std::string g_dir;
SqlSession* g_session = nullptr;
#ifdef QV_HAVE_SQLITE
sqlite3* g_lite = nullptr;
#endif

// Key i has the value (i * 7919) % kValues in the column without index.
int value_of(int key) {
    return static_cast<int>((static_cast<long>(key) * 7919) % kValues);
}

bool setup_engine() {
    char tmpl[] = "/tmp/sqlbenchXXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    g_dir = tmpl;
    g_session = sv_open_catalogue(g_dir.c_str(), "bench");
    if (!g_session)
        return false;
    SqlCursor* c =
        sqlprep::prepare(g_session, "CREATE TABLE T (ID INTEGER, VAL INTEGER, NAME CHAR(16))");
    if (!c || sqlprep::exec(c) != 0)
        return false;
    sv_close_cursor(c);
    DbfData* d = dbf_open((g_dir + "/T.cdb").c_str());
    if (!d)
        return false;
    dbf_lock_all(d);
    for (int i = 1; i <= kRows; ++i) {
        dbf_append_start(d);
        dbf_blank(d);
        dbf_field_assign_long(d, 1, i);
        dbf_field_assign_long(d, 2, value_of(i));
        dbf_field_assign(d, 3, ("name" + std::to_string(i)).c_str());
        if (dbf_append(d) != 0)
            return false;
    }
    dbf_unlock(d);
    dbf_close(d);
    c = sqlprep::prepare(g_session, "CREATE INDEX T_ID ON T (ID)");
    if (!c || sqlprep::exec(c) != 0)
        return false;
    sv_close_cursor(c);
    return true;
}

#ifdef QV_HAVE_SQLITE
bool setup_sqlite() {
    if (sqlite3_open((g_dir + "/ref.sqlite").c_str(), &g_lite) != SQLITE_OK)
        return false;
    sqlite3_exec(g_lite, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(g_lite, "CREATE TABLE t (id INTEGER, val INTEGER, name TEXT)", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(g_lite, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(g_lite, "INSERT INTO t VALUES (?, ?, ?)", -1, &st, nullptr);
    for (int i = 1; i <= kRows; ++i) {
        std::string name = "name" + std::to_string(i);
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_int(st, 2, value_of(i));
        sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(g_lite, "COMMIT", nullptr, nullptr, nullptr);
    return sqlite3_exec(g_lite, "CREATE INDEX t_id ON t (id)", nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}
#endif

// Keys visited in a fixed pseudo-random order.
int next_key(unsigned* state) {
    *state = *state * 1103515245u + 12345u;
    return static_cast<int>((*state >> 8) % kRows) + 1;
}

void BM_Engine_SelectByKey(benchmark::State& state) {
    SqlCursor* c = sqlprep::prepare(g_session, "SELECT ID FROM T WHERE ID = ?", {"1"});
    unsigned seed = 1;
    for (auto _ : state) {
        std::vector<std::string> p = {std::to_string(next_key(&seed))};
        if (sqlprep::exec(c, &p) != 0 || sqlprep::read_rows(c, 1).size() != 1)
            state.SkipWithError("select failed");
    }
    sv_close_cursor(c);
}

void BM_Engine_UpdateKeyRange(benchmark::State& state) {
    SqlCursor* c = sqlprep::prepare(g_session, "UPDATE T SET NAME = ? WHERE ID >= ? AND ID < ?",
                                    {"x", "1", "2"});
    unsigned seed = 2;
    for (auto _ : state) {
        int k = next_key(&seed) % (kRows - kRange) + 1;
        std::vector<std::string> p = {"upd" + std::to_string(k), std::to_string(k),
                                      std::to_string(k + kRange)};
        if (sqlprep::exec(c, &p) != 0)
            state.SkipWithError("update failed");
    }
    sv_close_cursor(c);
}

void BM_Engine_DeleteByValue(benchmark::State& state) {
    SqlCursor* c = sqlprep::prepare(g_session, "DELETE FROM T WHERE VAL = ?", {"0"});
    int v = 0;
    for (auto _ : state) {
        std::vector<std::string> p = {std::to_string(v++ % kValues)};
        if (sqlprep::exec(c, &p) != 0 && sv_error() != SQLWRN_NOTFOUND)
            state.SkipWithError("delete failed");
    }
    sv_close_cursor(c);
}

#ifdef QV_HAVE_SQLITE
void BM_SQLite_SelectByKey(benchmark::State& state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(g_lite, "SELECT * FROM t WHERE id = ?", -1, &st, nullptr);
    unsigned seed = 1;
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, next_key(&seed));
        if (sqlite3_step(st) != SQLITE_ROW)
            state.SkipWithError("select failed");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

void BM_SQLite_UpdateKeyRange(benchmark::State& state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(g_lite, "UPDATE t SET name = ? WHERE id >= ? AND id < ?", -1, &st, nullptr);
    unsigned seed = 2;
    for (auto _ : state) {
        int k = next_key(&seed) % (kRows - kRange) + 1;
        std::string name = "upd" + std::to_string(k);
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, k);
        sqlite3_bind_int(st, 3, k + kRange);
        if (sqlite3_step(st) != SQLITE_DONE)
            state.SkipWithError("update failed");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

void BM_SQLite_DeleteByValue(benchmark::State& state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(g_lite, "DELETE FROM t WHERE val = ?", -1, &st, nullptr);
    int v = 0;
    for (auto _ : state) {
        sqlite3_bind_int(st, 1, v++ % kValues);
        if (sqlite3_step(st) != SQLITE_DONE)
            state.SkipWithError("delete failed");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}
#endif

// Keeps the time per iteration of every run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!setup_engine()) {
        std::fprintf(stderr, "sql_bench: cannot build the engine's table in %s (error %d)\n",
                     g_dir.c_str(), sv_error());
        return 1;
    }
    const char* ops[] = {"SelectByKey", "UpdateKeyRange", "DeleteByValue"};
#ifdef QV_HAVE_SQLITE
    if (!setup_sqlite()) {
        std::fprintf(stderr, "sql_bench: cannot build the SQLite table\n");
        return 1;
    }
    // Pairs side by side: the engine, then SQLite, per operation.
    benchmark::RegisterBenchmark("Engine/SelectByKey", BM_Engine_SelectByKey);
    benchmark::RegisterBenchmark("SQLite/SelectByKey", BM_SQLite_SelectByKey);
    benchmark::RegisterBenchmark("Engine/UpdateKeyRange", BM_Engine_UpdateKeyRange);
    benchmark::RegisterBenchmark("SQLite/UpdateKeyRange", BM_SQLite_UpdateKeyRange);
    benchmark::RegisterBenchmark("Engine/DeleteByValue", BM_Engine_DeleteByValue);
    benchmark::RegisterBenchmark("SQLite/DeleteByValue", BM_SQLite_DeleteByValue);
#else
    benchmark::RegisterBenchmark("Engine/SelectByKey", BM_Engine_SelectByKey);
    benchmark::RegisterBenchmark("Engine/UpdateKeyRange", BM_Engine_UpdateKeyRange);
    benchmark::RegisterBenchmark("Engine/DeleteByValue", BM_Engine_DeleteByValue);
#endif
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* op : ops) {
        auto e = reporter.ns.find(std::string("Engine/") + op);
        auto l = reporter.ns.find(std::string("SQLite/") + op);
        if (e != reporter.ns.end() && l != reporter.ns.end() && l->second > 0)
            std::printf("%-16s engine/SQLite time ratio: %.2f\n", op, e->second / l->second);
    }
#ifdef QV_HAVE_SQLITE
    sqlite3_close(g_lite);
#endif
    sv_close(g_session);
    sv_kit_init(-1);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    benchmark::Shutdown();
    return 0;
}
