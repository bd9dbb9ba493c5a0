// Tests of the SQL grammar: statement text -> record and postfix condition.
#include <gtest/gtest.h>

#include <string>

#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_parse.h"
#include "tests/tools/sqlparse/sql_dump.h"

namespace {

// Parses a private writable copy, because the parser takes a non-const buffer and a string literal
// must not be handed to it. The dump is held in its own string, so the statement can be freed
// before returning.
std::string parse(const char* statement) {
    std::string text = statement;
    SqlStatement* st = sql_dump_parse(text.data());
    std::string out = sql_dump(st);
    sv_free_statement(st);
    return out;
}

// The dump is the full text in Statements, but just the condition part in
// ConditionsInPostfixOrder.
struct Case {
    const char* statement;
    const char* dump;
};

// Checks the record that each kind of statement builds, through its text dump. A part the
// statement does not have gets no line, so a whole-string comparison also catches a part that
// should not be there.
TEST(SqlParse, Statements) {
    // "values" lists the columns bound to ? marks, and ?n in a condition is an index into that
    // list. "set" counts the marks used by SET, so conditions start after them: with A = ? and C =
    // ? the set is 2, and D and E become ?2 and ?3. Literals go to "tokens" as value$column, or
    // value$@position when INSERT names no columns. Names are upper-cased, and a table prefix is
    // dropped: t.a gives A.
    const Case cases[] = {
        {"SELECT * FROM T", "type 260\ntable T\nselect *\n"},
        {"SELECT A, FROM T", "type 260\ntable T\nselect A\n"},
        {"select t.a, b from t", "type 260\ntable T\nselect A B\n"},
        {"SELECT A FROM T WHERE B = ? ORDER BY A DESC, C",
         "type 260\ntable T\nselect A\nvalues B\ncondition B=?0\norder A DESC C\n"},
        {"SELECT A FROM T ORDER BY A ASCENDING",
         "type 260\ntable T\nselect A\norder A ASCENDING\n"},
        {"UPDATE T SET A = 1 WHERE B = ?",
         "type 261\ntable T\nvalues B\nset 0\ntokens 1$A\ncondition B=?0\n"},
        {"UPDATE T SET A = ?, B = 'x', C = ? WHERE D = ? AND E = ?",
         "type 261\ntable T\nvalues A C D E\nset 2\ntokens 'x'$B\n"
         "condition D=?2 E=?3 AND\n"},
        {"UPDATE T SET A = -2", "type 261\ntable T\nset 0\ntokens -2$A\n"},
        {"INSERT INTO T (A, B) VALUES (?, 'x')", "type 262\ntable T\nvalues A\ntokens 'x'$B\n"},
        {"INSERT INTO T (A, B, C) VALUES (?, ?)", "type 262\ntable T\nvalues A B\n"},
        {"INSERT INTO T VALUES ('x', 5, ?, ?)",
         "type 262\ntable T\nvalues - -\ntokens 'x'$@0 5$@1\n"},
        {"INSERT INTO T VALUES ('it''s')", "type 262\ntable T\ntokens 'it's'$@0\n"},
        {"DELETE FROM T", "type 263\ntable T\n"},
        {"DELETE FROM T WHERE A IS NULL OR B IS NOT NULL",
         "type 263\ntable T\ncondition A IS NULL B IS NOT NULL OR\n"},
        {"DROP TABLE T", "type 264\ntable T\n"},
        {"DROP INDEX IX", "type 265\ntable \ntokens IX\n"},
        {"CREATE TABLE T (A CHAR(10), B DECIMAL(8,2), C DATE)",
         "type 266\ntable T\nvalues A:383,10,0 B:385,8,2 C:384,0,0\n"},
        {"CREATE TABLE T (A INT, B VARCHAR, C NUMERIC(5), D SMALLINT)",
         "type 266\ntable T\nvalues A:380,0,0 B:383,0,0 C:385,5,0 D:381,0,0\n"},
        {"CREATE INDEX IX ON T (A, B)", "type 267\ntable T\nvalues A B\ntokens IX\n"},
        {"CREATE UNIQUE INDEX IX ON T (A)", "type 268\ntable T\nvalues A\ntokens IX\n"},
        // the statement layer's own statements
        {"LOG INTO T (A) VALUES (?)", "type 269\ntable T\nvalues A\n"},
        {"PURGE FROM T WHERE A < ?", "type 272\ntable T\nvalues A\ncondition A<?0\n"},
        {"PACK TABLE XREF", "type 271\ntable XREF\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.statement), c.dump) << c.statement;
}

// Checks the order in which a condition is stored: operands first, then the operator that joins
// them, so it can be evaluated left to right with a stack and without brackets. NOT binds
// tightest, then AND, then OR.
TEST(SqlParse, ConditionsInPostfixOrder) {
    // In the first case AND takes B=2 and C=3 before OR joins A=1, while brackets in the second
    // make OR come first. BETWEEN has no operator of its own: it becomes a >= and a <= comparison
    // followed by AND, and that AND is placed before any NOT, AND or OR around it.
    const Case cases[] = {
        {"A = 1 OR B = 2 AND C = 3", "A=1 B=2 C=3 AND OR"},
        {"(A = 1 OR B = 2) AND C = 3", "A=1 B=2 OR C=3 AND"},
        {"NOT A = 1 AND B = 2", "A=1 NOT B=2 AND"},
        {"A = 1 AND B = 2 OR C = 3", "A=1 B=2 AND C=3 OR"},
        {"A BETWEEN 1 AND 5", "A>=1 A<=5 AND"},
        // the BETWEEN pair is one operand of NOT
        {"NOT A BETWEEN 1 AND 5", "A>=1 A<=5 AND NOT"},
        {"NOT A BETWEEN ? AND ? OR B <> 'x'", "A>=?0 A<=?1 AND NOT B<>'x' OR"},
        {"A = 1 OR B BETWEEN 1 AND 5", "A=1 B>=1 B<=5 AND OR"},
        {"NOT (A = 1 OR B > 2)", "A=1 B>2 OR NOT"},
        {"(A = 1", "A=1 ("},
        {"A >= -1.5", "A>=-1.5"},
    };
    for (const Case& c : cases) {
        // DELETE is used because its dump holds nothing after the condition, so the rest of the
        // text is exactly the part to compare.
        std::string text = std::string("DELETE FROM T WHERE ") + c.statement;
        std::string dump = parse(text.c_str());
        // Skips the nine letters of "condition" and the space after them. Each case therefore has
        // to produce a condition line.
        std::string line = dump.substr(dump.find("condition") + 10);
        EXPECT_EQ(line, std::string(c.dump) + "\n") << c.statement;
    }
}

// A null message means that the case checks the code alone.
struct ErrorCase {
    const char* statement;
    int error;
    const char* message;
};

// Checks that a faulty statement yields no record and that the code tells what was wrong at the
// point where parsing stopped.
TEST(SqlParse, Errors) {
    // The same mistake can have different codes by place: a missing comma is -1506 in a VALUES
    // list but -1503 between the columns of CREATE TABLE. Words the grammar knows but does not
    // support, such as ALTER, LIKE and IN, give -1501, while an unknown word such as FROB gives
    // -1500. A missing name is -1524, and an unusable one is -1525 for a table or -1526 for an
    // index.
    const ErrorCase cases[] = {
        {"DELETE FROM T LIMIT", -1513, "Expecting reserved word WHERE found : LIMIT."},
        {"DELETE T", -1514, "Expecting reserved word FROM found : T."},
        {"CREATE UNIQUE TABLE T", -1518, "Expecting reserved word INDEX found : TABLE."},
        {"DROP VIEW V", -1500, "Invalid SQL syntax at word VIEW."},
        {"ALTER TABLE T", -1501, "Unsupported SQL feature ALTER."},
        {"CREATE VIEW V", -1500, nullptr},
        {"INSERT T", -1519, nullptr},
        {"SELECT A FROM", -1524, "Expecting column name found : end of line."},
        {"SELECT A B FROM T", -1514, nullptr},
        {"SELECT * T", -1514, nullptr},
        {"SELECT COUNT(*) FROM T", -1530, nullptr},
        {"SELECT A FROM T GROUP BY A", -1513, nullptr},
        {"SELECT A FROM T WHERE A = 1 GROUP", -1501, nullptr},
        {"SELECT A FROM T WHERE A = 1 'x'", -1528, nullptr},
        {"SELECT A FROM T ORDER A", -1515, nullptr},
        {"SELECT A FROM T ORDER BY A B", -1506, nullptr},
        {"SELECT A FROM T ORDER BY", -1524, nullptr},
        {"UPDATE T A = 1", -1516, nullptr},
        {"UPDATE T SET A 1", -1517, nullptr},
        {"UPDATE T SET A = B", -1510, nullptr},
        {"UPDATE T SET A = 1 B = 2", -1513, nullptr},
        {"UPDATE ? SET A = 1", -1525, nullptr},
        {"INSERT INTO T (A, B VALUES (?, ?", -1503, nullptr},
        {"INSERT INTO T (A) SELECT", -1521, nullptr},
        {"INSERT INTO T (A) VALUES ?", -1505, nullptr},
        {"INSERT INTO T (A) VALUES (?, ?)", -1503, nullptr},
        {"INSERT INTO T (A, B) VALUES (? ?)", -1506, nullptr},
        {"INSERT INTO T VALUES (?, 'x')", -1500, nullptr},
        {"INSERT INTO T VALUES (? ?)", -1506, nullptr},
        {"INSERT INTO T VALUES (?) X", -1502, nullptr},
        {"INSERT INTO T SET", -1505, nullptr},
        {"DELETE FROM T WHERE A = 1 X", -1523, nullptr},
        {"DELETE FROM T WHERE (A = 1))", -1523, nullptr},
        {"DELETE FROM T WHERE ((A = 1))", -1523, nullptr},
        {"DELETE FROM T WHERE ()", -1500, nullptr},
        {"DELETE FROM T WHERE A = 1 AND OR B = 1", -1500, nullptr},
        {"DELETE FROM T WHERE NOT AND A = 1", -1500, nullptr},
        {"DELETE FROM T WHERE NOT NOT A = 1", -1500, nullptr},
        {"DELETE FROM T WHERE A = 1 AND", -1524, nullptr},
        {"DELETE FROM T WHERE (", -1503, nullptr},
        {"DELETE FROM T WHERE A", -1522, nullptr},
        {"DELETE FROM T WHERE A LIKE 'x'", -1501, nullptr},
        {"DELETE FROM T WHERE A IN (1)", -1501, nullptr},
        {"DELETE FROM T WHERE A FROM", -1522, nullptr},
        {"DELETE FROM T WHERE A BETWEEN 1 OR 2", -1511, nullptr},
        {"DELETE FROM T WHERE A IS 5", -1512, nullptr},
        {"DELETE FROM T WHERE A IS NOT 5", -1512, nullptr},
        {"DELETE FROM T WHERE", -1529, "Expecting search condition for WHERE clause."},
        {"DELETE FROM T WHERE 5 = A", -1502, nullptr},
        // mended: operands and operators in a row that the evaluator could not use
        {"DELETE FROM T WHERE A = 1 (B = 2)", -1523, nullptr},
        {"DELETE FROM T WHERE A = 1 NOT B = 2", -1523, nullptr},
        {"DELETE FROM T WHERE AND A = 1", -1500, nullptr},
        {"CREATE TABLE T A INT", -1505, nullptr},
        {"CREATE TABLE T (A TEXT)", -1508, nullptr},
        {"CREATE TABLE T (A CHAR)", -1505, nullptr},
        {"CREATE TABLE T (A CHAR(X))", -1509, nullptr},
        {"CREATE TABLE T (A CHAR(1.5))", -1509, nullptr},
        {"CREATE TABLE T (A CHAR(99999))", -1509, nullptr},
        {"CREATE TABLE T (A CHAR(5)", -1503, nullptr},
        {"CREATE TABLE T (A DECIMAL(5 2))", -1506, nullptr},
        {"CREATE TABLE T (A DECIMAL(5,2)", -1503, nullptr},
        {"CREATE TABLE T (A INT B INT)", -1503, nullptr},
        {"CREATE INDEX IX T (A)", -1504, nullptr},
        {"CREATE INDEX IX ON T A", -1505, nullptr},
        {"CREATE INDEX IX ON T (A B)", -1503, nullptr},
        {"CREATE INDEX 5 ON T (A)", -1524, nullptr},
        {"CREATE INDEX ON T (A)", -1526, nullptr},
        {"DROP TABLE T U", -1502, nullptr},
        {"DROP TABLE", -1524, nullptr},
        {"DROP TABLE FROM", -1525, nullptr},
        // table and index names become file names
        {"DROP TABLE X\\..\\Y", -1525, nullptr},
        {"SELECT * FROM A.B", -1525, nullptr},
        {"CREATE TABLE T$1 (A INT)", -1525, nullptr},
        {"DROP INDEX I:X", -1526, nullptr},
        // the statement layer's statements
        {"PACK XREF", -1520, "Expecting reserved word TABLE found : XREF."},
        {"PURGE T", -1514, nullptr},
        {"LOG T", -1519, nullptr},
        {"FROB T", -1500, "Invalid SQL syntax at word FROB."},
        {"'x'", -1500, nullptr},
    };
    for (const ErrorCase& c : cases) {
        std::string text = c.statement;
        // Drops the error of the previous case; otherwise a parse that failed without setting a
        // code could pass on the old one.
        sv_clear_errors();
        SqlStatement* st = sql_dump_parse(text.data());
        EXPECT_EQ(st, nullptr) << c.statement;
        EXPECT_EQ(sv_error(), c.error) << c.statement;
        if (c.message) {
            EXPECT_STREQ(sv_message(), c.message) << c.statement;
        }
        // Receives null when the case behaves as expected; it matters when a statement is accepted
        // by mistake and a record has to be released.
        sv_free_statement(st);
    }
}

// Null alone does not mean failure. A caller has to look at sv_error() as well to tell blank text
// from a faulty statement.
TEST(SqlParse, EmptyTextIsNoStatementAndNoError) {
    std::string text = "   ";
    sv_clear_errors();
    EXPECT_EQ(sv_parse_statement(text.data()), nullptr);
    EXPECT_EQ(sv_error(), 0);
}

// Uses a select list long enough to make the parser's column storage grow, then checks the count
// and the last name, which would be lost or damaged if growing did not keep the items.
TEST(SqlParse, ManyColumnsGrowTheScratchArray) {
    std::string text = "SELECT ";
    for (int i = 0; i < 130; ++i)
        text += "C" + std::to_string(i) + ",";
    // The loop leaves a comma after C129. The select list accepts that, as "SELECT A, FROM T" in
    // Statements shows.
    text += " FROM T";
    SqlStatement* st = sv_parse_statement(text.data());
    ASSERT_NE(st, nullptr);
    ASSERT_EQ(st->select->count, 130);
    EXPECT_STREQ(st->select->items[129].name, "C129");
    sv_free_statement(st);
}

TEST(SqlParse, ItemNamesAreCutAndLiteralsKeepTheirColumn) {
    std::string text = "UPDATE T SET ABCDEFGHIJKLMNOP = ?, X = 'a$b'";
    SqlStatement* st = sv_parse_statement(text.data());
    ASSERT_NE(st, nullptr);
    // Item names keep eleven characters, so the sixteen-letter column is cut after K. No error is
    // raised for it.
    EXPECT_STREQ(st->values->items[0].name, "ABCDEFGHIJK");
    // The column follows the last '$'. The literal can contain that character itself, so splitting
    // at the first one would give the wrong value and column.
    EXPECT_STREQ(st->tokens->token->text, "'a$b'$X");
    EXPECT_EQ(st->tokens->token->code, SQL_STRING);
    sv_free_statement(st);
}

// Follows the buffers of a value array through their life: bound for several rows, copied by row,
// cleared, then bound again from the pool. The two kinds of binding differ in who releases the
// memory.
TEST(SqlParse, ValueArraysAndPool) {
    SqlValueArray* a = sv_new_value_array(2);
    ASSERT_NE(a, nullptr);
    // The sizes must be set before binding, because the row buffers are laid out from them.
    a->items[0].length = 4;
    a->items[1].width = 10;
    ASSERT_EQ(sv_bind_rows(a, 3), 0);
    EXPECT_EQ(a->rows, 3);
    auto* d = static_cast<char*>(a->items[1].data);
    d[0] = 'x';
    a->items[1].indicator[0] = -1;
    // The target row comes first and the source second: row 0 was filled above and row 2 is
    // checked below. The null indicator travels with the data.
    sv_copy_row(a, 2, 0);
    // A row of this item takes 11 bytes, its width of 10 plus one, so row 2 starts at byte 22.
    EXPECT_EQ(d[2 * 11], 'x');
    EXPECT_EQ(a->items[1].indicator[2], -1);
    SqlValueArray* c = sv_copy_value_array(a);
    EXPECT_EQ(c->rows, 3);
    EXPECT_EQ(c->items[1].width, 10);
    // The copy takes over the row count and widths but no buffers, so the two arrays never share
    // memory and each is freed on its own.
    EXPECT_EQ(c->items[1].data, nullptr);
    // Returns 2 here, with two bound items, and resets their data pointers.
    EXPECT_EQ(sv_clear_value_array(a), 2);
    EXPECT_EQ(a->items[0].data, nullptr);
    ASSERT_EQ(sv_bind_rows_pooled(a, 2), 0);
    EXPECT_TRUE(sv_pool_owns(a->items[0].data));
    sv_clear_value_array(a); // pooled buffers stay in the pool
    // A request larger than one block is still served and still belongs to the pool;
    // SQL_POOL_REFUSED below is a size that gets null.
    void* big = sv_pool_alloc(SQL_POOL_BLOCK + 1);
    EXPECT_NE(big, nullptr);
    EXPECT_TRUE(sv_pool_owns(big));
    EXPECT_EQ(sv_pool_alloc(SQL_POOL_REFUSED), nullptr);
    void* p1 = sv_pool_alloc(3);
    void* p2 = sv_pool_alloc(3);
    // Requests are rounded up to a multiple of 8 to keep them aligned, so two 3-byte pieces lie 8
    // bytes apart.
    EXPECT_EQ(static_cast<char*>(p2) - static_cast<char*>(p1), 8);
    // Releases the pool's memory in one go, so p1, p2 and big may no longer be read. The check
    // below passes p1 just as an address to look up.
    sv_pool_free();
    EXPECT_FALSE(sv_pool_owns(p1));
    sv_free_value_array(a);
    sv_free_value_array(c);
}

} // namespace
