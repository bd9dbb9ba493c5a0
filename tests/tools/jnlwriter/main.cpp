// jnlwriter: a writer that the kill tests start and kill at a random point.
//
//   jnlwriter setup-kit DIR          t.cdb / t.mdx: 200 rows, row 1 the ledger
//   jnlwriter kit N K DIR            brackets for ever: each sets the ledger's
//                                    GEN to its number b, changes the key of K
//                                    of rows 2..200 and appends N rows, all
//                                    with GEN b, flushing after each row (the
//                                    rows reach the files one by one, as when
//                                    the kit's buffers fill)
//   jnlwriter setup-sql DIR ROWS     table T (ID, GEN, NAME) with ROWS rows,
//                                    row i of GEN (i - 1) / 50 + 1, indexes on
//                                    ID and NAME
//   jnlwriter insert DIR             INSERT for ever, IDs going on from the
//                                    table's last
//   jnlwriter update DIR             UPDATE T SET NAME = ?, GEN = ? over every
//                                    row for ever, GEN counting up
//   jnlwriter delete DIR             DELETE FROM T WHERE GEN = ? for GEN 1, 2, ...
//   jnlwriter pack DIR               PACK TABLE T once
//   jnlwriter delete-even DIR        DELETE FROM T WHERE GEN is even (setup)
//
// Prints "ready" once the table is open and before its first write; exits
// 0 when a finite run ends, 1 on a failure (printed).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dbf/dbf.h"
#include "tests/support/svtext.h"

namespace {

int g_rc = 0; // result of the last statement

int fail(const char* what) {
    std::fprintf(stderr, "jnlwriter: %s failed (result %d, kit %d, sql %d)\n", what, g_rc,
                 dbf_kit_error(), sv_error());
    return 1;
}

void ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

std::string kit_path(const std::string& dir, const char* name) {
    return dir + "/" + name;
}

// The rows a bracket b changes the key of (of rows 2..200).
int updated_row(long b, int i) {
    return 2 + (int)((b * 37 + (long)i * 101) % 199);
}

int setup_kit(const std::string& dir) {
    DbfFieldDef f[] = {{"ID", 'N', 8, 0}, {"GEN", 'N', 8, 0}, {"NAME", 'C', 20, 0}};
    DbfData* d = dbf_create(kit_path(dir, "t.cdb").c_str(), f, 3);
    if (!d)
        return fail("create");
    dbf_lock_all(d);
    for (int i = 1; i <= 200; i++) {
        dbf_append_start(d);
        dbf_blank(d);
        dbf_field_assign_long(d, 1, i);
        dbf_field_assign_long(d, 2, 0);
        dbf_field_assign(d, 3, ("r" + std::to_string(i * 7919 % 200)).c_str());
        if (dbf_append(d) != 0)
            return fail("append");
    }
    dbf_unlock(d);
    DbfTagDef tags[] = {{"ID", "ID", nullptr, 0, 0},
                        {"GEN", "GEN", nullptr, 0, 0},
                        {"NAME", "NAME", nullptr, 0, 0}};
    if (!dbf_index_create(d, kit_path(dir, "t.mdx").c_str(), tags, 3))
        return fail("index");
    return dbf_close(d) == 0 ? 0 : fail("close");
}

int run_kit(int n, int k, const std::string& dir) {
    DbfData* d = dbf_open(kit_path(dir, "t.cdb").c_str());
    if (!d || !dbf_index_open(d, kit_path(dir, "t.mdx").c_str()))
        return fail("open");
    if (dbf_go(d, 1) != 0)
        return fail("ledger");
    long b = (long)dbf_field_double(d, 2);
    ready();
    for (;;) {
        ++b;
        if (dbf_lock_all(d) != 0 || dbf_journal_begin(d) != 0)
            return fail("begin");
        if (dbf_go(d, 1) != 0)
            return fail("go");
        dbf_field_assign_long(d, 2, b);
        if (dbf_write(d, 0) != 0)
            return fail("ledger write");
        for (int i = 0; i < k; i++) {
            if (dbf_go(d, updated_row(b, i)) != 0)
                return fail("go");
            dbf_field_assign_long(d, 2, b);
            dbf_field_assign(d, 3, ("u" + std::to_string(b) + "-" + std::to_string(i)).c_str());
            if (dbf_write(d, 0) != 0 || dbf_flush(d) != 0)
                return fail("update");
        }
        for (int i = 0; i < n; i++) {
            if (dbf_append_start(d) != 0)
                return fail("append start");
            dbf_blank(d);
            dbf_field_assign_long(d, 1, dbf_reccount(d) + 1);
            dbf_field_assign_long(d, 2, b);
            dbf_field_assign(d, 3, ("a" + std::to_string(b) + "-" + std::to_string(i)).c_str());
            if (dbf_append(d) != 0 || dbf_flush(d) != 0)
                return fail("append");
        }
        if (dbf_journal_commit(d) != 0 || dbf_unlock(d) != 0)
            return fail("commit");
    }
}

SqlSession* g_session = nullptr;

int sql(const std::string& text, const std::vector<std::string>& params = {}) {
    SqlCursor* c = svtext::prepare(g_session, text.c_str(), params);
    if (!c) {
        std::fprintf(stderr, "jnlwriter: %s: error %d\n", text.c_str(), sv_error());
        return g_rc = -1;
    }
    int rc = svtext::exec(c);
    if (rc != 0 && sv_error() == SQLWRN_NOTFOUND)
        rc = SQLWRN_NOTFOUND;
    else if (rc != 0)
        rc = sv_error() ? sv_error() : rc;
    sv_close_cursor(c);
    return g_rc = rc;
}

bool open_session(const std::string& dir, bool durable = true) {
    sv_kit_init(1);
    // Setting a table up needs no syncs; the runs that are killed keep the
    // default, full durability.
    dbf_kit_set(DBF_SW_DURABLE, durable ? 1 : 0);
    g_session = sv_open_catalogue(dir.c_str(), "jnlwriter");
    return g_session != nullptr;
}

int setup_sql(const std::string& dir, int rows) {
    if (!open_session(dir, false))
        return fail("session");
    if (sql("CREATE TABLE T (ID INTEGER, GEN INTEGER, NAME CHAR(12))") != 0 ||
        sql("CREATE INDEX T_ID ON T (ID)") != 0 || sql("CREATE INDEX T_NAME ON T (NAME)") != 0)
        return fail("create");
    for (int i = 1; i <= rows; i++)
        if (sql("INSERT INTO T (ID, GEN, NAME) VALUES (?, ?, ?)",
                {std::to_string(i), std::to_string((i - 1) / 50 + 1),
                 "n" + std::to_string(i * 7919 % rows)}) != 0)
            return fail("insert");
    return sv_close(g_session) == 0 ? 0 : fail("close");
}

int run_sql(const std::string& mode, const std::string& dir) {
    // The last ID and GEN as the files hold them (opening plays back a
    // journal a killed run left).
    long last_id = 0, gen = 0;
    {
        DbfData* d = dbf_open((dir + "/T.cdb").c_str());
        if (!d)
            return fail("open T.cdb");
        int32_t n = dbf_reccount(d);
        if (n > 0 && dbf_go(d, n) == 0)
            last_id = (long)dbf_field_double(d, 1);
        if (n > 0 && dbf_go(d, 1) == 0)
            gen = (long)dbf_field_double(d, 2);
        dbf_close(d);
    }
    if (!open_session(dir))
        return fail("session");
    ready();
    if (mode == "insert") {
        for (long id = last_id + 1;; id++)
            if (sql("INSERT INTO T (ID, GEN, NAME) VALUES (?, ?, ?)",
                    {std::to_string(id), "0", "i" + std::to_string(id % 977)}) != 0)
                return fail("insert");
    }
    if (mode == "update") {
        for (long g = gen + 1;; g++) {
            int rc =
                sql("UPDATE T SET NAME = ?, GEN = ?", {"g" + std::to_string(g), std::to_string(g)});
            if (rc != 0)
                return fail("update");
        }
    }
    if (mode == "delete") {
        for (long g = 1; g <= 40; g++) {
            int rc = sql("DELETE FROM T WHERE GEN = ?", {std::to_string(g)});
            if (rc != 0 && rc != SQLWRN_NOTFOUND)
                return fail("delete");
        }
        return 0;
    }
    if (mode == "delete-even") {
        for (long g = 2; g <= 60; g += 2) {
            int rc = sql("DELETE FROM T WHERE GEN = ?", {std::to_string(g)});
            if (rc != 0 && rc != SQLWRN_NOTFOUND)
                return fail("delete");
        }
        return sv_close(g_session) == 0 ? 0 : fail("close");
    }
    if (mode == "pack")
        return sql("PACK TABLE T") == 0 && sv_close(g_session) == 0 ? 0 : fail("pack");
    return fail("mode");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    dbf_kit_init();
    if (a.size() == 2 && a[0] == "setup-kit")
        return setup_kit(a[1]);
    if (a.size() == 4 && a[0] == "kit")
        return run_kit(std::atoi(a[1].c_str()), std::atoi(a[2].c_str()), a[3]);
    if (a.size() == 3 && a[0] == "setup-sql")
        return setup_sql(a[1], std::atoi(a[2].c_str()));
    if (a.size() == 2)
        return run_sql(a[0], a[1]);
    std::fprintf(stderr, "usage: jnlwriter setup-kit|kit N K|setup-sql DIR ROWS|insert|update|"
                         "delete|delete-even|pack DIR\n");
    return 1;
}
