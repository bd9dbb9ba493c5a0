// The statement layer: preparation errors, ORDER BY planning, arrays of
// rows, date texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/svtext.h"
#include "tests/support/tempdir.h"
#include "utilities/common/svstmt.h"

namespace {

// Runs SQL texts against a catalogue opened in a fresh temporary directory. SetUp leaves table T
// with three rows and U empty. The helpers ok and select each prepare, run and close a cursor of
// their own, so a test body starts with none open. Tests that need arrays, error codes or row
// numbers call the sv_ functions directly and read sv_error right after the failing call. TearDown
// closes the session before it resets the kit's shared state, so the next test starts afresh.
class SqlStatement : public ::testing::Test {
protected:
    TestTempDir tmp{"svstmt"};
    SqlSession* s = nullptr;

    void SetUp() override {
        s = sv_open_catalogue(tmp.path().c_str(), "test");
        ASSERT_NE(s, nullptr);
        ok("CREATE TABLE T (A INTEGER, NAME CHAR(10))");
        // Gives ORDER BY A an index to use. NAME has none, which is what the SQLERR_ORDERIDX case
        // relies on.
        ok("CREATE INDEX T_A ON T (A)");
        ok("CREATE TABLE U (K CHAR(4), V CHAR(4))");
        // The unique key makes a second "k1" fail in the array run. V stays without an index for
        // the ORDER BY V case.
        ok("CREATE UNIQUE INDEX U_K ON U (K)");
        for (const char* row : {"1,one", "2,two", "3,three"}) {
            std::string r = row;
            // "1,one" has its comma at 1, so the parameters are "1" and "one". The INTEGER column
            // gets its value as text too.
            size_t comma = r.find(',');
            ok("INSERT INTO T (A, NAME) VALUES (?, ?)", {r.substr(0, comma), r.substr(comma + 1)});
        }
    }
    void TearDown() override {
        sv_close(s);
        sv_kit_init(-1);
        sv_reset_slots();
    }
    // A failed ASSERT returns from this helper only, so the caller goes on with its next
    // statement.
    void ok(const std::string& text, const std::vector<std::string>& params = {}) {
        SqlCursor* c = svtext::prepare(s, text.c_str(), params);
        ASSERT_NE(c, nullptr) << text << ": " << sv_error();
        EXPECT_EQ(svtext::exec(c), 0) << text << ": " << sv_error();
        sv_close_cursor(c);
    }
    // Each row comes back as one string with its columns joined by '|'. "SELECT A FROM T" is
    // expected to give "1|one", with both columns.
    std::vector<std::string> select(const std::string& text) {
        SqlCursor* c = svtext::prepare(s, text.c_str());
        EXPECT_NE(c, nullptr) << text << ": " << sv_error();
        // ASSERT macros work only in functions returning void, so the null cursor needs this
        // explicit way out.
        if (!c)
            return {};
        std::vector<std::string> rows;
        // When execution fails the list stays empty, and the caller's comparison reports it.
        if (svtext::exec(c) == 0)
            rows = svtext::read_rows(c);
        sv_close_cursor(c);
        return rows;
    }
};

TEST_F(SqlStatement, PreparationErrors) {
    struct Case {
        const char* text;
        int code;
        int bare; // prepared without arrays: a SELECT lacks its output array
    } cases[] = {
        {"PACK T", SQLERR_EXPTABLE, SQLERR_EXPTABLE},
        {"PURGE T WHERE A = 1", SQLERR_EXPFROM, SQLERR_EXPFROM},
        {"LOG T VALUES (1)", SQLERR_EXPINTO, SQLERR_EXPINTO},
        {"FROB TABLE T", SQLERR_SYNTAX, SQLERR_SYNTAX},
        {"SELECT A FROM T ORDER BY A ASC, NAME DESC", SQLERR_ORDERSRT, SQLERR_ARRAYS},
        {"SELECT A FROM T ORDER BY NAME", SQLERR_ORDERIDX, SQLERR_ARRAYS},
        {"SELECT A FROM T ORDER BY ZZ", SQLERR_ORDERCOL, SQLERR_ARRAYS},
        {"SELECT K FROM U ORDER BY V", SQLERR_ORDERIDX, SQLERR_ARRAYS},
        {"SELECT A FROM NOPE", SQLERR_TBLNOTFOUND, SQLERR_TBLNOTFOUND},
        {"SELECT ZZ FROM T", SQLERR_COLUMN, SQLERR_COLUMN},
        {"SELECT A FROM T WHERE ZZ = 1", SQLERR_WHERECOL, SQLERR_ARRAYS},
        {"DROP TABLE NOPE", SQLERR_TBLNOTFOUND, SQLERR_TBLNOTFOUND},
        {"DROP INDEX NOIDX", SQLERR_IDXNOTFOUND, SQLERR_IDXNOTFOUND},
        {"CREATE TABLE T (A INTEGER)", SQLERR_TBLEXISTS, SQLERR_TBLEXISTS},
        {"CREATE INDEX T_A ON T (NAME)", SQLERR_IDXEXISTS, SQLERR_IDXEXISTS},
    };
    for (const Case& c : cases) {
        // Each text is prepared with described arrays and again with none. The two codes show the
        // order of the checks: an unknown table or selected column is reported even without
        // arrays, while a missing output array is reported before any WHERE or ORDER BY column is
        // looked at.
        for (bool described : {false, true}) {
            SqlCursor* cur = described ? svtext::prepare(s, c.text)
                                       : sv_prepare(s, c.text, nullptr, nullptr);
            EXPECT_EQ(cur, nullptr) << c.text;
            EXPECT_EQ(sv_error(), described ? c.code : c.bare)
                << c.text << (described ? " (described)" : "");
            // Matters only when a preparation succeeded against expectation, so that one failure
            // does not leave a cursor to the following cases.
            sv_close_cursor(cur);
        }
    }
    // Nothing was left open or changed by the failures.
    EXPECT_EQ(s->cursors, nullptr);
    // Still the three rows of SetUp: the refused PURGE deleted nothing and the refused LOG added
    // nothing.
    EXPECT_EQ(select("SELECT A FROM T").size(), 3u);
}

TEST_F(SqlStatement, OwnStatementsRun) {
    // LOG INTO adds a row like INSERT, and PURGE FROM deletes like DELETE. After PACK the
    // remaining rows keep their order, with row 4 last.
    ok("LOG INTO T (A, NAME) VALUES (?, ?)", {"4", "four"});
    ok("PURGE FROM T WHERE A = ?", {"2"});
    ok("PACK TABLE T");
    EXPECT_EQ(select("SELECT A FROM T"),
              (std::vector<std::string>{"1|one", "3|three", "4|four"}));
}

TEST_F(SqlStatement, OrderByChoosesIndexAndDirection) {
    // Index T_A serves both directions. The second query also shows that a column qualified by its
    // table and the long word ASCENDING are accepted.
    EXPECT_EQ(select("SELECT A FROM T ORDER BY A DESC"),
              (std::vector<std::string>{"3|three", "2|two", "1|one"}));
    EXPECT_EQ(select("SELECT A FROM T ORDER BY T.A ASCENDING"),
              (std::vector<std::string>{"1|one", "2|two", "3|three"}));
}

TEST_F(SqlStatement, ArraysOfTheWrongCountAreRefused) {
    // The statement has two input items; the caller's arrays have one.
    SqlValueArray* in = sv_new_value_array(1);
    SqlValueArray* out = sv_new_value_array(3);
    // The text must come from the heap, because the array is freed together with it.
    in->items[0].text = strdup("1");
    // sv_prepare takes both arrays over even when it fails, so neither pointer may be used after
    // this call.
    EXPECT_EQ(sv_prepare(s, "SELECT A FROM T WHERE A = ? AND NAME = ?", in, out), nullptr);
    EXPECT_EQ(sv_error(), SQLERR_ARRAYS);
    // (Both arrays were freed: the sanitizer build checks for leaks.)

    // Without the free flag they stay the caller's.
    in = sv_new_value_array(1);
    EXPECT_EQ(sv_prepare_statement(s, "INSERT INTO U (K, V) VALUES (?, ?)", in, nullptr, 0),
              nullptr);
    EXPECT_EQ(sv_error(), SQLERR_ARRAYS);
    // Reads the array after the refusal, which would touch freed memory if the call had released
    // it.
    EXPECT_EQ(in->count, 1);
    sv_free_value_array(in);
}

TEST_F(SqlStatement, ArrayRunStopsAtTheFailingRow) {
    const char* text = "INSERT INTO U (K, V) VALUES (?, ?)";
    SqlValueArray* in = nullptr;
    SqlValueArray* out = nullptr;
    // Builds the input array from the statement's two markers. An INSERT returns no columns, so
    // out stays null.
    ASSERT_EQ(sv_describe_statement(s, text, &in, &out), 0);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(in->count, 2);
    EXPECT_EQ(in->items[0].sql_type, SV_VT_TEXT);
    // CHAR(4) needs four bytes and a terminator.
    EXPECT_EQ(in->items[0].length, 5);
    ASSERT_EQ(sv_bind_rows(in, 3), 0);
    // Row 1 repeats the key of row 0, so U_K refuses it and row 2 is not reached.
    const char* rows[3][2] = {{"k1", "a"}, {"k1", "b"}, {"k3", "c"}};
    // Rows lie one after another in an item's buffer, each length bytes apart: row 2 of K starts
    // at byte 2 * 5 = 10.
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 2; ++i)
            std::strcpy(static_cast<char*>(in->items[i].data) + r * in->items[i].length,
                        rows[r][i]);
    // The run moves data along from row to row. The start address is kept to check that it is put
    // back after a failure.
    void* first = in->items[0].data;
    SqlCursor* c = sv_prepare(s, text, in, nullptr);
    ASSERT_NE(c, nullptr) << sv_error();
    int row = 0;
    EXPECT_EQ(sv_exec_array(c, 3, &row), -1);
    // Counted from 0, so 1 is the second row.
    EXPECT_EQ(row, 1);
    EXPECT_EQ(sv_error(), SQLERR_KIT);
    EXPECT_EQ(in->items[0].data, first); // back on row 0
    // A run through sv_exec starts at row 0 again: row 0 is now the duplicate.
    EXPECT_EQ(sv_exec(c), -1);
    sv_close_cursor(c);
    // Row 0 stays inserted although the run failed, and "k3" was not tried.
    EXPECT_EQ(select("SELECT K FROM U"), (std::vector<std::string>{"k1|a"}));
}

TEST_F(SqlStatement, DateTexts) {
    // 1980-01-02 01:01:01 as seconds of every numeric kind, and as text.
    const int32_t secs = 86400 + 3661;
    // A full day does not fit into 16 bits, so this value stays on the first of January.
    const int16_t small = 3661;
    const double dbl = secs;
    struct Case {
        const void* value;
        int kind;
        // Selects the form: 10 gives eight digits, 14 adds the time and 18 adds three more digits.
        // Length 14 writes 14 digits and a terminator, so the buffer needs more than length bytes.
        int length;
        const char* want;
    } cases[] = {
        {&secs, SQL_V_LONG, 10, "19800102"},
        {&secs, SQL_V_LONG, 14, "19800102010101"},
        {&secs, SQL_V_LONG, 18, "19800102010101000"},
        {&dbl, SQL_V_DOUBLE, 14, "19800102010101"},
        {&small, SQL_V_SHORT, 10, "19800101"},
        {"19990305", SQL_V_TEXT, 10, "19990305"},
        {"19990305111213", SQL_V_TEXT, 14, "19990305111213"},
        {"19990305111213456", SQL_V_TEXT, 18, "19990305111213456"},
    };
    for (const Case& c : cases) {
        char text[32];
        // The filling makes a missing terminator show up in the comparison.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(sv_column_date_text(c.value, c.kind, text, c.length), 0)
            << c.want << " " << sv_error();
        EXPECT_STREQ(text, c.want);
    }
    char text[32];
    // A null target is refused with the same code as an unreadable date.
    EXPECT_EQ(sv_column_date_text(&secs, SQL_V_LONG, nullptr, 10), -1);
    EXPECT_EQ(sv_error(), SQLERR_INVDATE);
    EXPECT_EQ(sv_column_date_text("not a date", SQL_V_TEXT, text, 10), -1);
    EXPECT_EQ(sv_error(), SQLERR_INVDATE);
    const int32_t negative = -5;
    EXPECT_EQ(sv_column_date_text(&negative, SQL_V_LONG, text, 10), -1);
}

TEST_F(SqlStatement, DescribeTable) {
    SqlValueArray* a = sv_describe_table(s, "T");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->count, 2);
    EXPECT_STREQ(a->items[0].name, "A");
    EXPECT_EQ(a->items[0].type, SQL_V_LONG);
    EXPECT_STREQ(a->items[1].name, "NAME");
    // CHAR(10) plus the terminator.
    EXPECT_EQ(a->items[1].length, 11);
    // The caller owns the described array and must free it.
    sv_free_value_array(a);
    EXPECT_EQ(sv_describe_table(s, "NOPE"), nullptr);
    EXPECT_EQ(sv_error(), SQLERR_TBLNOTFOUND);
}

} // namespace
