// Row statements: the batch utilities' statements on a small application,
// key bounds and positioning, ring tables, PURGE and PACK.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "base/os.h"
#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"

namespace {

class Exec : public SqlDir {
protected:
    // Sets the INDX_EXP text of a table's catalogue row (engine closed).
    void set_counters(const std::string& table, const std::string& text) {
        close();
        DbfData* d = dbf_open(path("sys_file.cdb").c_str());
        ASSERT_NE(d, nullptr);
        for (int r = 1; r <= dbf_reccount(d); ++r) {
            dbf_go(d, r);
            std::string tname = dbf_field_text(d, SQL_CF_TNAME);
            if (tname.substr(0, tname.find(' ')) == table &&
                dbf_field_text(d, SQL_CF_INAME)[0] == ' ') {
                dbf_field_assign(d, SQL_CF_INDX_EXP, text.c_str());
                ASSERT_EQ(dbf_write(d, 0), 0);
            }
        }
        ASSERT_EQ(dbf_close(d), 0);
    }
    std::string counters(const std::string& table) {
        for (const std::string& row : catalogue())
            if (row.rfind("0|" + table + "|", 0) == 0 && row.find("||||") != std::string::npos)
                return row.substr(row.rfind('|') + 1);
        return "<none>";
    }
    void numbers(const std::string& table, std::initializer_list<int> values) {
        ok("CREATE TABLE " + table + " (A INTEGER, NAME CHAR(8))");
        ok("CREATE INDEX " + table + "_A ON " + table + " (A)");
        for (int v : values)
            ok("INSERT INTO " + table + " (A, NAME) VALUES (?, ?)",
               {std::to_string(v), "N" + std::to_string(v)});
    }
};

TEST_F(Exec, UtilityStatementsOnAnApplication) {
    ok("CREATE TABLE XREF (XREFCTNAME CHAR(32), XREFTAG CHAR(20), XREFN INTEGER)");
    ok("CREATE INDEX XREFCT ON XREF (XREFCTNAME)");
    ok("CREATE TABLE ANIM1 (NAME CHAR(10))");
    ok("CREATE INDEX ANIM1_N ON ANIM1 (NAME)");
    const char* rows[][3] = {{"ANIM1", "T1", "1"},
                             {"ANIM2", "T2", "2"},
                             {"ANIM1", "T3", "3"},
                             {"ANIM3", "T4", "4"},
                             {"ANIM1", "T5", "5"}};
    for (auto& r : rows)
        ok("INSERT INTO XREF VALUES (?, ?, ?)", {r[0], r[1], r[2]});
    close();
    std::vector<std::string> before = dump(path("XREF.cdb"));
    ASSERT_EQ(before.size(), 5u);

    ok("DELETE FROM XREF WHERE XREFCTNAME = ?", {"ANIM1"});
    close();
    std::vector<std::string> after = before;
    for (int i : {0, 2, 4})
        after[i][0] = '1';
    EXPECT_EQ(dump(path("XREF.cdb")), after);
    EXPECT_EQ(select("SELECT XREFTAG FROM XREF WHERE XREFCTNAME >= ?", {"A"}),
              (std::vector<std::string>{"ANIM2|T2|2", "ANIM3|T4|4"}));

    ok("PACK TABLE XREF");
    close();
    EXPECT_EQ(dump(path("XREF.cdb")), (std::vector<std::string>{before[1], before[3]}));
    EXPECT_EQ(counters("XREF"), "MAXREC 0 2");

    ASSERT_TRUE(exists("ANIM1.cdb") && exists("ANIM1.mdx"));
    ok("DROP TABLE ANIM1");
    close();
    EXPECT_FALSE(exists("ANIM1.cdb"));
    EXPECT_FALSE(exists("ANIM1.mdx"));
    for (const std::string& row : catalogue())
        EXPECT_EQ(row.find("ANIM1|"), std::string::npos) << row;
    EXPECT_EQ(run("SELECT NAME FROM ANIM1"), -1);
    EXPECT_EQ(sv_error(), SQLERR_TBLNOTFOUND);
}

TEST_F(Exec, DeleteResults) {
    ok("CREATE TABLE T (K CHAR(4), N INTEGER)");
    ok("CREATE INDEX T_K ON T (K)");
    for (auto kv : {std::pair{"A", "1"}, {"B", "2"}, {"C", "3"}, {"B", "4"}})
        ok("INSERT INTO T VALUES (?, ?)", {kv.first, kv.second});
    close();
    std::vector<std::string> before = dump(path("T.cdb"));
    EXPECT_EQ(run("DELETE FROM T WHERE K = ?", {"Z"}), -1);
    EXPECT_EQ(sv_error(), SQLWRN_NOTFOUND);
    close();
    EXPECT_EQ(dump(path("T.cdb")), before);
    // Two adjacent rows of the index order: the scan moves past each first.
    ok("DELETE FROM T WHERE K = ?", {"B"});
    EXPECT_EQ(select("SELECT K FROM T ORDER BY K"), (std::vector<std::string>{"A|1", "C|3"}));
    // Rows gone from the index order, marked in the file.
    close();
    EXPECT_EQ(dump(path("T.cdb")), (std::vector<std::string>{"0|A|1", "1|B|2", "0|C|3", "1|B|4"}));
}

TEST_F(Exec, UpdateOfTheScannedKeyContinuesWithTheRowThatFollowed) {
    numbers("T", {1, 2, 3, 4});
    ok("UPDATE T SET A = ? WHERE A <= ?", {"9", "2"});
    EXPECT_EQ(select("SELECT A FROM T ORDER BY A"),
              (std::vector<std::string>{"3|N3", "4|N4", "9|N1", "9|N2"}));
    EXPECT_EQ(run("UPDATE T SET NAME = ? WHERE A = ?", {"x", "5"}), -1);
    EXPECT_EQ(sv_error(), SQLWRN_NOTFOUND);
    // A literal in the SET list.
    ok("UPDATE T SET NAME = 'lit' WHERE A = ?", {"3"});
    EXPECT_EQ(select("SELECT A FROM T WHERE A = ?", {"3"}), (std::vector<std::string>{"3|lit"}));
}

// An UPDATE scanning an index changes every row of its range once: rows
// whose key stays (the SET list leaves the index's columns alone) and rows
// whose key moves (a column of the index is set, also a second one).
TEST_F(Exec, UpdateInKeyOrderChangesEveryRowOfTheRangeOnce) {
    struct {
        const char* index;  // columns of the index
        const char* update; // the statement, parameters NAME's value then the bounds
        std::vector<std::string> params;
        std::vector<std::string> rows; // every row afterwards, in record order
    } cases[] = {
        {"A",
         "UPDATE T SET NAME = ? WHERE A >= ? AND A < ?",
         {"U", "2", "4"},
         {"1|B", "2|U", "2|U", "3|U", "4|A", "3|U"}},
        {"A",
         "UPDATE T SET NAME = ? WHERE A >= ?",
         {"U", "3"},
         {"1|B", "2|C", "2|A", "3|U", "4|U", "3|U"}},
        {"A, NAME",
         "UPDATE T SET NAME = ? WHERE A >= ?",
         {"Z", "1"},
         {"1|Z", "2|Z", "2|Z", "3|Z", "4|Z", "3|Z"}},
        {"A, NAME",
         "UPDATE T SET NAME = ? WHERE A >= ? AND A < ?",
         {"0", "2", "3"},
         {"1|B", "2|0", "2|0", "3|C", "4|A", "3|B"}},
        {"NAME, A",
         "UPDATE T SET A = ? WHERE NAME >= ?",
         {"0", "B"},
         {"0|B", "0|C", "2|A", "0|C", "4|A", "0|B"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string t = "T" + std::to_string(n++);
        ok("CREATE TABLE " + t + " (A INTEGER, NAME CHAR(8))");
        ok("CREATE INDEX " + t + "_I ON " + t + " (" + c.index + ")");
        const char* rows[][2] = {{"1", "B"}, {"2", "C"}, {"2", "A"},
                                 {"3", "C"}, {"4", "A"}, {"3", "B"}};
        for (auto& r : rows)
            ok("INSERT INTO " + t + " VALUES (?, ?)", {r[0], r[1]});
        std::string update = c.update;
        update.replace(update.find(" T "), 3, " " + t + " ");
        ok(update, c.params);
        close();
        std::vector<std::string> got;
        for (const std::string& row : dump(path(t + ".cdb")))
            got.push_back(row.substr(2));
        EXPECT_EQ(got, c.rows) << c.index << ": " << c.update;
    }
}

TEST_F(Exec, KeyRangeAndDirection) {
    std::vector<int> values;
    for (int v : {12, 3, 7, 15, 5, 10, 1, 9, 6, 14, 8, 2, 11, 4, 13})
        values.push_back(v);
    ok("CREATE TABLE T (A INTEGER, NAME CHAR(8))");
    ok("CREATE INDEX T_A ON T (A)");
    for (int v : values)
        ok("INSERT INTO T (A, NAME) VALUES (?, ?)", {std::to_string(v), "N"});
    open();
    SqlCursor* c = svtext::prepare(s, "SELECT A FROM T WHERE A >= ? AND A < ?", {"5", "10"});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(svtext::exec(c), 0);
    ASSERT_NE(c->query.low, nullptr);
    ASSERT_NE(c->query.high, nullptr);
    // Positioned on the first key of at least 5 ...
    EXPECT_STREQ(dbf_field_text(c->query.table->data, 1), "          5");
    // ... and the row test stops (not skips) at the first key of at least 10.
    int seen = 0;
    while (sv_row_test(&c->query, c->parameters) == 0) {
        ++seen;
        ASSERT_EQ(sv_step(&c->query), 0);
    }
    EXPECT_EQ(seen, 5);
    EXPECT_STREQ(dbf_field_text(c->query.table->data, 1), "         10");
    sv_close_cursor(c);

    EXPECT_EQ(select("SELECT A FROM T WHERE A <= ? ORDER BY A DESC", {"4"}),
              (std::vector<std::string>{"4|N", "3|N", "2|N", "1|N"}));
    EXPECT_EQ(select("SELECT A FROM T WHERE A > ? ORDER BY A DESC", {"12"}),
              (std::vector<std::string>{"15|N", "14|N", "13|N"}));
    // OR: no bounds, every row tested.
    c = svtext::prepare(s, "SELECT A FROM T WHERE A = ? OR A = ?", {"3", "14"});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(svtext::exec(c), 0);
    EXPECT_EQ(c->query.low, nullptr);
    EXPECT_EQ(c->query.high, nullptr);
    EXPECT_EQ(svtext::read_rows(c), (std::vector<std::string>{"3|N", "14|N"}));
    sv_close_cursor(c);
}

TEST_F(Exec, HighBoundKeepsKeysAboveTilde) {
    ok("CREATE TABLE T (NAME CHAR(4), CODE CHAR(4))");
    ok("CREATE INDEX T_NC ON T (NAME, CODE)");
    for (const char* code : {"abc", "\xE9t\xE9", "~~~~", "zz"})
        ok("INSERT INTO T VALUES (?, ?)", {"X", code});
    ok("INSERT INTO T VALUES (?, ?)", {"Y", "a"});
    EXPECT_EQ(select("SELECT NAME FROM T WHERE NAME = ?", {"X"}),
              (std::vector<std::string>{"X|abc", "X|zz", "X|~~~~", "X|\xE9t\xE9"}));
    EXPECT_EQ(select("SELECT NAME FROM T WHERE NAME <= ?", {"X"}).size(), 4u);
}

TEST_F(Exec, RingTableOverwritesOldestRecords) {
    numbers("R", {1, 2, 3});
    set_counters("R", "MAXREC 3 3");
    ok("INSERT INTO R (A, NAME) VALUES (?, ?)", {"4", "N4"});
    EXPECT_EQ(counters("R").substr(0, 6), "MAXREC"); // table still open: row says "T"
    close();
    EXPECT_EQ(counters("R"), "MAXREC 3 1");
    ok("LOG INTO R (A, NAME) VALUES (?, ?)", {"5", "N5"});
    close();
    EXPECT_EQ(dump(path("R.cdb")), (std::vector<std::string>{"0|4|N4", "0|5|N5", "0|3|N3"}));
    EXPECT_EQ(counters("R"), "MAXREC 3 2");
    EXPECT_EQ(select("SELECT A FROM R ORDER BY A"),
              (std::vector<std::string>{"3|N3", "4|N4", "5|N5"}));
}

// A writer killed after its INSERTs committed, before the close saved the
// ring position in the catalogue: the next INSERT goes after the newest
// committed row instead of overwriting it.
TEST_F(Exec, ARingTableKeepsItsNewestRowsAfterAKilledWriter) {
    numbers("R", {1, 2, 3});
    set_counters("R", "MAXREC 3 3");
    close();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SqlSession* c = sv_open_catalogue(dir.c_str(), "killed");
        for (const char* v : {"4", "5"}) {
            SqlCursor* q = c ? svtext::prepare(c, "INSERT INTO R (A, NAME) VALUES (?, ?)",
                                               {v, std::string("N") + v})
                             : nullptr;
            if (!q || svtext::exec(q) != 0)
                _exit(1);
        }
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended with " << status;
    ok("INSERT INTO R (A, NAME) VALUES (?, ?)", {"6", "N6"});
    close();
    EXPECT_EQ(dump(path("R.cdb")), (std::vector<std::string>{"0|4|N4", "0|5|N5", "0|6|N6"}));
    EXPECT_EQ(counters("R"), "MAXREC 3 3");
}

TEST_F(Exec, DuplicateKeyInUniqueIndex) {
    ok("CREATE TABLE U (A INTEGER, NAME CHAR(8))");
    ok("CREATE UNIQUE INDEX U_A ON U (A)");
    ok("INSERT INTO U VALUES (?, ?)", {"1", "one"});
    ok("INSERT INTO U VALUES (?, ?)", {"2", "two"});
    EXPECT_EQ(run("INSERT INTO U VALUES (?, ?)", {"1", "again"}), -1);
    EXPECT_EQ(sv_error(), SQLERR_KIT);
    EXPECT_EQ(sv_saved_kit_error(), -340);
    EXPECT_EQ(sv_error_class(SQLERR_KIT), 19);
    close();
    EXPECT_EQ(dump(path("U.cdb")), (std::vector<std::string>{"0|1|one", "0|2|two"}));
    // In a full ring the overwritten record keeps its old contents.
    set_counters("U", "MAXREC 2 2");
    EXPECT_EQ(run("INSERT INTO U VALUES (?, ?)", {"2", "dup"}), -1);
    EXPECT_EQ(sv_saved_kit_error(), -340);
    close();
    EXPECT_EQ(dump(path("U.cdb")), (std::vector<std::string>{"0|1|one", "0|2|two"}));
    EXPECT_EQ(counters("U"), "MAXREC 2 2");
    EXPECT_EQ(select("SELECT A FROM U WHERE A = ?", {"1"}), (std::vector<std::string>{"1|one"}));
}

TEST_F(Exec, PurgeAndPackOfAWrappedRing) {
    numbers("R", {1, 2, 3, 4, 5});
    set_counters("R", "MAXREC 5 2");
    ok("PURGE FROM R WHERE A = ?", {"2"});
    close();
    EXPECT_EQ(dump(path("R.cdb"))[1], "1|2|N2");
    ok("PACK TABLE R");
    close();
    EXPECT_EQ(counters("R"), "MAXREC 5 1");
    EXPECT_EQ(dump(path("R.cdb")).size(), 4u);
    EXPECT_EQ(run("PURGE FROM R WHERE A = ?", {"9"}), -1);
    EXPECT_EQ(sv_error(), SQLWRN_NOTFOUND);
}

TEST_F(Exec, DispatchAndEvaluationErrors) {
    numbers("T", {1, 2});
    open();
    SqlCursor* c = svtext::prepare(s, "SELECT A FROM T");
    ASSERT_NE(c, nullptr);
    struct {
        int type, error;
    } cases[] = {{270, SQLERR_INVFUNCTION}, {300, SQLERR_INVSTMTTYPE}, {259, SQLERR_INVSTMTTYPE}};
    for (auto& k : cases) {
        c->query.statement->type = k.type;
        EXPECT_EQ(svtext::exec(c), -1);
        EXPECT_EQ(sv_error(), k.error) << k.type;
    }
    c->query.statement->type = SQL_ST_SELECT;
    sv_close_cursor(c);
    EXPECT_EQ(db4exec(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(sv_error(), SQLERR_INVARGS);
    // A condition that leaves two values: the scan stops with -1101.
    c = svtext::prepare(s, "DELETE FROM T WHERE A = 1 AND NAME = 'x'");
    ASSERT_NE(c, nullptr);
    SqlCondNode* and_node = c->query.statement->condition->next->next;
    ASSERT_EQ(and_node->op, SQL_AND);
    and_node->op = SQL_NOT;
    EXPECT_EQ(svtext::exec(c), -1);
    EXPECT_EQ(sv_error(), SQLERR_EVAL);
    sv_close_cursor(c);
    EXPECT_EQ(select("SELECT A FROM T").size(), 2u);
    // A date column refuses a number: INSERT fails before the append.
    ok("CREATE TABLE D (DT DATE, N INTEGER)");
    EXPECT_EQ(run("INSERT INTO D VALUES (5, 1)"), -1);
    EXPECT_EQ(sv_error(), SQLERR_INVDATE);
    EXPECT_EQ(sv_set_auto_flush(1), 0); // the kit's commit switch before
    ok("INSERT INTO D VALUES ('20240229', 1)");
    EXPECT_EQ(sv_set_auto_flush(0), 1);
    close();
    EXPECT_EQ(dump(path("D.cdb")), (std::vector<std::string>{"0|20240229|1"}));
}

} // namespace

namespace {

TEST_F(Exec, DuplicateKeyTextNamesTheRefusedValues) {
    ok("CREATE TABLE U (A CHAR(4), B CHAR(4))");
    ok("CREATE UNIQUE INDEX U_A ON U (A)");
    ok("INSERT INTO U VALUES ('k1', 'x')");
    open();
    SqlCursor* c = svtext::prepare(s, "INSERT INTO U VALUES (?, ?)", {"k1", "y"});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(svtext::exec(c), -1);
    sv_report_error(nullptr, sv_error());
    char text[200];
    ASSERT_NE(sv_duplicate_text(text, sizeof text), nullptr);
    EXPECT_STREQ(text, "Duplicated Data: A='k1  ' ");
    sv_close_cursor(c);
}

TEST_F(Exec, IdleSweepClosesTablesItsQueriesReopen) {
    numbers("T", {1});
    open();
    SqlCursor* c = svtext::prepare(s, "SELECT A FROM T");
    ASSERT_NE(c, nullptr);
    sv_close_idle_tables(os_time(nullptr) + 10); // not idle long enough
    EXPECT_NE(c->query.table, nullptr);
    sv_close_idle_tables(os_time(nullptr) + 1000);
    EXPECT_EQ(c->query.table, nullptr);
    EXPECT_EQ(c->query.close_reason, SQL_CLOSE_DEFINE);
    ASSERT_EQ(svtext::exec(c), 0);
    EXPECT_EQ(svtext::read_rows(c), (std::vector<std::string>{"1|N1"}));
    sv_close_cursor(c);
}

// DELETE and UPDATE in record order with a condition of numbers test the
// rows they pass over on the stored records; they must change exactly the
// rows a SELECT with the same condition (each row loaded and evaluated)
// finds, over deleted rows, blank numbers, numbers in a text column and
// pages of the record cache.
TEST_F(Exec, RecordOrderScansChangeTheRowsSelectFinds) {
    struct Case {
        const char* where;
        std::vector<std::string> params;
    };
    const Case cases[] = {
        {"VAL = ?", {"3"}},
        {"VAL = ?", {"0"}}, // blank VAL fields read as 0
        {"VAL = 2.5", {}},  // the integer column compares the whole part
        {"VAL >= ? AND VAL < ?", {"2", "5"}},
        {"VAL < ? AND F >= ?", {"4", "1.5"}},
        {"F > 1.25 AND VAL <> 7 AND F <= 2", {}},
        {"NAME = 7", {}}, // a number against the text column's numbers
        {"NAME < 20 AND VAL = ?", {"1"}},
        {"VAL = ?", {"99"}}, // none
        {"ID > ? AND VAL = ?", {"150", "4"}}, // bounded by the index: stepped in tag order
    };
    // The ID of each row read (rows come as "ID|VAL|...").
    auto ids = [](std::vector<std::string> rows) {
        for (std::string& r : rows)
            r = r.substr(0, r.find('|'));
        return rows;
    };
    int table = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        std::string name = "T" + std::to_string(++table);
        ok("CREATE TABLE " + name + " (ID INTEGER, VAL INTEGER, F FLOAT, NAME CHAR(8), MARK CHAR(1))");
        {
            DbfData* d = dbf_open(path(name + ".cdb").c_str());
            ASSERT_NE(d, nullptr);
            for (int i = 1; i <= 300; ++i) {
                dbf_blank(d);
                dbf_field_assign_long(d, 1, i);
                if (i % 11 == 0)
                    dbf_field_assign(d, 2, ""); // blank
                else
                    dbf_field_assign_long(d, 2, i % 10);
                dbf_field_assign_double(d, 3, (i % 9) * 0.25 + 0.5);
                dbf_field_assign(d, 4, i % 5 == 0 ? "abc" : std::to_string(i % 13).c_str());
                ASSERT_EQ(dbf_append(d), 0);
            }
            ASSERT_EQ(dbf_close(d), 0);
        }
        ok("CREATE INDEX " + name + "_ID ON " + name + " (ID)");
        // Deleted rows among the others, some of which meet every condition.
        for (int i = 7; i <= 300; i += 17)
            ok("DELETE FROM " + name + " WHERE ID = ?", {std::to_string(i)});
        std::vector<std::string> want =
            ids(select("SELECT ID FROM " + name + " WHERE " + c.where, c.params));
        std::vector<std::string> params = c.params;
        params.insert(params.begin(), "x");
        EXPECT_EQ(run("UPDATE " + name + " SET MARK = ? WHERE " + c.where, params),
                  want.empty() ? -1 : 0);
        EXPECT_EQ(ids(select("SELECT ID FROM " + name + " WHERE MARK = 'x'")), want);
        std::vector<std::string> before = dump(path(name + ".cdb"));
        EXPECT_EQ(run("DELETE FROM " + name + " WHERE " + c.where, c.params),
                  want.empty() ? -1 : 0);
        // Exactly the rows found are deleted now; nothing else changed.
        std::vector<std::string> after = dump(path(name + ".cdb"));
        ASSERT_EQ(after.size(), before.size());
        size_t w = 0;
        for (size_t r = 0; r < after.size(); ++r) {
            std::string id = std::to_string(r + 1);
            bool hit = w < want.size() && want[w] == id;
            w += hit ? 1 : 0;
            std::string expect = before[r];
            if (hit)
                expect[0] = '1';
            EXPECT_EQ(after[r], expect) << "record " << id;
        }
        EXPECT_EQ(w, want.size());
    }
}

} // namespace
