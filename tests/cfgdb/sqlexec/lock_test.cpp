// Row statements hold the table's locks for the whole execution: a table
// locked by another handle refuses UPDATE and DELETE as a whole (nothing
// changed), rows changed under the lock are in the files once the statement
// returns, and a SELECT still positions while another handle holds the lock.
#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"

namespace {

class Locks : public SqlDir {
protected:
    void make_table() {
        ok("CREATE TABLE T (A INTEGER, NAME CHAR(8))");
        ok("CREATE INDEX T_A ON T (A)");
        for (int v = 1; v <= 5; ++v)
            ok("INSERT INTO T (A, NAME) VALUES (?, ?)",
               {std::to_string(v), "N" + std::to_string(v)});
    }
};

TEST_F(Locks, StatementsOnATableLockedElsewhere) {
    make_table();
    std::vector<std::string> before = dump(path("T.cdb"));
    DbfData* other = dbf_open(path("T.cdb").c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_NE(dbf_index_open(other, path("T.mdx").c_str()), nullptr);
    ASSERT_EQ(dbf_lock_all(other), 0);
    int wait = dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    struct Case {
        const char* text;
        std::vector<std::string> params;
    } refused[] = {
        {"UPDATE T SET NAME = ? WHERE A >= ?", {"X", "2"}},
        {"DELETE FROM T WHERE NAME = ?", {"N3"}},
        {"DELETE FROM T WHERE A = ?", {"9"}}, // no row: still refused, not "not found"
    };
    for (const Case& c : refused) {
        EXPECT_EQ(run(c.text, c.params), -1) << c.text;
        EXPECT_EQ(sv_error(), SQLERR_KIT) << c.text;
    }
    EXPECT_EQ(select("SELECT A FROM T WHERE A = ?", {"4"}),
              std::vector<std::string>{"4|N4"}); // reading needs no lock
    dbf_kit_set(DBF_SW_LOCK_WAIT, wait);
    ASSERT_EQ(dbf_unlock(other), 0);
    EXPECT_EQ(dbf_close(other), 0);
    EXPECT_EQ(dump(path("T.cdb")), before);

    ok("UPDATE T SET NAME = ? WHERE A >= ? AND A < ?", {"X", "2", "4"});
    ok("DELETE FROM T WHERE NAME = ?", {"N5"});
    // Another handle sees the changes and the keys at once.
    EXPECT_EQ(dump(path("T.cdb")),
              (std::vector<std::string>{"0|1|N1", "0|2|X", "0|3|X", "0|4|N4", "1|5|N5"}));
    DbfData* d = dbf_open(path("T.cdb").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(dbf_index_open(d, path("T.mdx").c_str()), nullptr);
    dbf_tag_select(d, dbf_tag_default(d));
    EXPECT_EQ(dbf_seek(d, "5"), DBF_R_EOF); // the deleted row left the index
    EXPECT_EQ(dbf_seek(d, "3"), 0);
    EXPECT_EQ(std::string(dbf_field_text(d, 2)), "X       ");
    EXPECT_EQ(dbf_close(d), 0);
}

} // namespace
