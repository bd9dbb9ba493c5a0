// Assignment, comparison and condition evaluation by column and value type.
#include <cstring>

#include "base/mem.h"
#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"

namespace {

// The tests call the assignment, comparison and key functions directly on the open one-row table
// t, without statement text. Values go into the record buffer behind t->data and are read back
// from that same buffer.
class Value : public OneRowTable {
protected:
    // The name has to match a column exactly: sv_column_index gives -1 for an unknown one, which
    // is no valid subscript.
    SqlColumn* col(const char* name) { return &t->columns[sv_column_index(t, name)]; }
    // Returns the field at its full width with the padding blanks, so expected texts have to carry
    // them too.
    std::string text(const char* name) { return dbf_field_text(t->data, col(name)->field); }
};

// The codes are written as plain numbers, so that renumbering the constants fails here.
TEST_F(Value, ColumnTypes) {
    EXPECT_EQ(col("C")->sql_type, 383);
    EXPECT_EQ(col("D")->sql_type, 384);
    EXPECT_EQ(col("I")->sql_type, 380);
    EXPECT_EQ(col("X")->sql_type, 385);
    EXPECT_EQ(col("L")->sql_type, 381);
    EXPECT_EQ(col("F")->sql_type, 382);
    EXPECT_EQ(sv_column_index(t, "c"), -1); // exact names
}

// Text is stored from the left and cut at the width of C, six characters. Numbers are stored from
// the right in eight: 7 becomes seven blanks and "7" in I, and 12.5 becomes "   12.50" in X.
TEST_F(Value, Assignment) {
    int16_t s12 = 12;
    int32_t l7 = 7;
    double d125 = 12.5;
    struct {
        const char* column;
        const void* value;
        // Tells how value is read: SQL_STRING is a literal still in its quotes, SQL_V_TEXT bare
        // text, SQL_NUMBER the digits as text, and SQL_V_SHORT, SQL_V_LONG and SQL_V_DOUBLE point
        // to a variable of that size.
        int type;
        int indicator;
        const char* stored;
    } cases[] = {
        {"L", "'YES'", SQL_STRING, 0, "T"},
        {"L", "'no'", SQL_STRING, 0, "F"},
        {"L", "n", SQL_V_TEXT, 0, "F"},
        {"L", &s12, SQL_V_SHORT, 0, "T"},
        {"L", "0", SQL_NUMBER, 0, "F"},
        {"L", "'T'", SQL_STRING, -1, " "}, // the indicator makes it NULL
        {"L", nullptr, SQL_NULL, 0, " "},
        {"C", &d125, SQL_V_DOUBLE, 0, "12.5  "},
        {"C", &s12, SQL_V_SHORT, 0, "12    "},
        {"C", "'it's'", SQL_STRING, 0, "it's  "}, // a quote kept inside the string
        {"C", "3.25", SQL_NUMBER, 0, "3.25  "},
        {"C", "abcdefgh", SQL_V_TEXT, 0, "abcdef"},
        {"D", "'20240131'", SQL_STRING, 0, "20240131"},
        {"I", &l7, SQL_V_LONG, 0, "       7"},
        {"I", "'42'", SQL_STRING, 0, "      42"},
        {"X", "1.5", SQL_NUMBER, 0, "    1.50"},
        {"X", &d125, SQL_V_DOUBLE, 0, "   12.50"},
    };
    for (auto& k : cases) {
        sv_clear_errors();
        // A cut is no error: "abcdefgh" is stored as "abcdef" and the result is still 0.
        EXPECT_EQ(sv_assign_column(t, col(k.column), k.value, k.type, k.indicator), 0);
        EXPECT_EQ(text(k.column), k.stored) << k.column << " " << k.type;
    }
    // A date column takes neither an integer nor a double; the date text in the table above was
    // accepted.
    for (const void* v : {static_cast<const void*>(&l7), static_cast<const void*>(&d125)}) {
        sv_clear_errors();
        // Comparing the pointers picks the type code that fits the variable v points to; a wrong
        // pairing would read the wrong number of bytes.
        EXPECT_EQ(sv_assign_column(t, col("D"), v, v == &l7 ? SQL_V_LONG : SQL_V_DOUBLE, 0),
                  SQLERR_INVDATE);
        EXPECT_EQ(sv_error(), 0); // the code is the result, not the current error
    }
    dbf_changed(t->data, 0);
}

TEST_F(Value, Comparison) {
    dbf_field_assign(t->data, col("C")->field, "ABC");
    dbf_field_assign(t->data, col("I")->field, "42");
    dbf_field_assign(t->data, col("X")->field, "42");
    dbf_field_assign(t->data, col("L")->field, "Y");
    double d427 = 42.7;
    double huge = 1e12, tiny = -1e12;
    int32_t l42 = 42;
    struct {
        const char* column;
        const void* value;
        int type;
        int expected;
    } cases[] = {
        // doubles beyond 32 bits compare by their sign against an integer column
        {"I", &huge, SQL_V_DOUBLE, 1}, {"I", &tiny, SQL_V_DOUBLE, -1},
        {"C", "'ABC'", SQL_STRING, 0}, {"C", "ABC", SQL_V_TEXT, 0},
        {"C", "ABCD", SQL_V_TEXT, 1},  {"C", "AB", SQL_V_TEXT, -1},
        {"C", "ABD", SQL_V_TEXT, 1},   {"C", "'AAA'", SQL_STRING, -1},
        {"C", nullptr, SQL_NULL, -1},  {"I", &d427, SQL_V_DOUBLE, 0},
        {"X", &d427, SQL_V_DOUBLE, 1}, {"I", &l42, SQL_V_LONG, 0},
        {"I", "43", SQL_NUMBER, 1},    {"I", "'41'", SQL_STRING, -1},
        {"I", nullptr, SQL_NULL, 1},   {"L", "'yes'", SQL_STRING, 0},
        {"L", "F", SQL_V_TEXT, 1},     {"L", nullptr, SQL_NULL, 1},
    };
    // The message shows the value for the two text types alone, because for others the pointer may
    // lead to a number or be null.
    for (auto& k : cases)
        EXPECT_EQ(sv_compare_column(t, col(k.column), k.value, k.type, 0), k.expected)
            << k.column << " "
            << (k.type == SQL_V_TEXT || k.type == SQL_STRING ? (const char*)k.value : "");
    // The operators read as column, operator, value, so their sense is opposite to the sign above:
    // "ABD" compares as 1 against the stored "ABC", which makes "column less than value" true.
    EXPECT_TRUE(sv_op_lt(t, col("C"), "ABD", SQL_V_TEXT, 0));
    EXPECT_TRUE(sv_op_ge(t, col("C"), "ABC", SQL_V_TEXT, 0));
    EXPECT_FALSE(sv_op_gt(t, col("C"), "ABC", SQL_V_TEXT, 0));
    dbf_changed(t->data, 0);
}

// Blank text, date and logical columns count as NULL. A blank I, X or F does not, so IS NULL
// cannot find numeric columns that were never filled.
TEST_F(Value, IsNull) {
    // The appended record is blank.
    for (const char* c : {"C", "D", "L"})
        EXPECT_TRUE(sv_op_null(t, col(c), nullptr, SQL_NULL, -1)) << c;
    for (const char* c : {"I", "X", "F"}) {
        EXPECT_FALSE(sv_op_null(t, col(c), nullptr, SQL_NULL, -1)) << c;
        EXPECT_TRUE(sv_op_not_null(t, col(c), nullptr, SQL_NULL, -1)) << c;
    }
}

// The arguments are the value, the column text padded with blanks, and the column width. Missing
// characters of the value count as blanks, so "ABC" equals "ABC   " and an empty value equals a
// blank column.
TEST(SqlText, CompareAndCopy) {
    EXPECT_EQ(sv_text_compare("ABC", "ABC   ", 6), 0);
    EXPECT_EQ(sv_text_compare("'ABC'", "ABC   ", 6), 0);
    EXPECT_EQ(sv_text_compare("ABCDEFG", "ABCDEF", 6), 0); // the width used up
    EXPECT_EQ(sv_text_compare("AB", "ABC   ", 6), -1);
    EXPECT_EQ(sv_text_compare("", "      ", 6), 0);
    EXPECT_EQ(sv_text_compare("B", "ABC   ", 6), 1);
    char out[8];
    // The copy ends at the first blank, before the limit of 5 is reached.
    sv_copy_word(out, "AB CD", 5);
    EXPECT_STREQ(out, "AB");
    // Four characters and the terminator are written, so the buffer needs one byte more than the
    // width.
    sv_copy_padded(out, "AB", 4);
    EXPECT_STREQ(out, "AB  ");
}

// The kind of a bound tells which member holds it: 0 and 1 use number, 2 uses text, and a negative
// kind means that there is no conversion.
TEST_F(Value, KeyConversion) {
    DbfValue key{};
    key.type = 'C';
    std::strcpy(key.text, "20240101");
    key.len = 8;
    SqlKeyBound b = sv_key_value(&key, 'C', 'D');
    EXPECT_EQ(b.kind, 1);
    EXPECT_EQ(b.number, dbf_date_to_julian("20240101"));
    b = sv_key_value(&key, 'C', 'C');
    EXPECT_EQ(b.kind, 2);
    EXPECT_STREQ(reinterpret_cast<char*>(b.text), "20240101");
    // key.type is still 'C' from above; the type passed as an argument decides that num is read.
    // 2.5 loses its fraction and becomes 2.
    key.num = 2.5;
    b = sv_key_value(&key, 'N', 'L');
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(b.number, 2);
    EXPECT_LT(sv_key_value(&key, 'N', 'X').kind, 0);
    // The bound is taken while num is 2.5. The key then changes to 3, so the comparison sees 3
    // against 2.5 and gives 1.
    SqlKeyBound bound = sv_key_value(&key, 'N', 'N');
    // 9 differs from the expected 1, so the check proves that the call has set cmp.
    int cmp = 9;
    key.num = 3;
    EXPECT_EQ(sv_key_compare('N', &key, &bound, 'N', &cmp), 0);
    EXPECT_EQ(cmp, 1);
    // A type without a conversion is reported by the return value, not through cmp.
    EXPECT_EQ(sv_key_compare('N', &key, &bound, 'X', &cmp), -1);
}

} // namespace

namespace {

// A condition of `compares` comparisons "C IS NULL" (true on the blank
// record) followed by `ands` AND operators, in postfix order.
SqlCondNode* is_null_chain(int compares, int ands) {
    SqlCondNode* head = nullptr;
    // tail points at the link to be filled next, first head itself and then the next member of the
    // last node, so the first node needs no special case.
    SqlCondNode** tail = &head;
    for (int i = 0; i < compares + ands; ++i) {
        auto* n = static_cast<SqlCondNode*>(gobj_mem_alloc(sizeof(SqlCondNode)));
        if (i < compares) {
            n->op = SQL_IS;
            n->column = sv_new_token("C");
            n->column->binding = 0;
            n->value = sv_new_token("NULL");
            n->value->code = SQL_NULL;
        } else {
            n->op = SQL_AND;
        }
        *tail = n;
        tail = &n->next;
    }
    // The caller owns the chain and releases it with sv_free_condition.
    return head;
}

// A comparison pushes one value; an AND takes two and pushes one. 100 comparisons therefore fill
// the stack, and 99 ANDs bring it down to the single value that is the result.
TEST_F(Value, ConditionStackHoldsOneHundredValues) {
    SqlStatement st{};
    SqlQuery q{};
    q.table = t;
    q.statement = &st;
    struct {
        int compares, ands, result;
    } cases[] = {
        {100, 99, 1},                // the deepest stack that fits
        {101, 100, SQLERR_EXPR2BIG}, // one value more
        {0, 1, SQLERR_EVAL},         // popping an empty stack
        {2, 0, SQLERR_EVAL},         // two values left at the end
    };
    for (auto& k : cases) {
        // Postfix order puts the comparisons first, so the stack reaches its full depth before the
        // first AND runs.
        st.condition = is_null_chain(k.compares, k.ands);
        sv_clear_errors();
        EXPECT_EQ(sv_eval_condition(&q, nullptr), k.result) << k.compares;
        EXPECT_EQ(sv_error(), 0) << k.compares; // the code is the result
        sv_free_condition(st.condition);
    }
}

} // namespace
