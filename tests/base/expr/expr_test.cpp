// Tests of the expression evaluator: results and types of a table of
// expressions, compile and run errors, variables through the symbol
// interface, and the stack limits.
#include "base/expr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Owns one evaluator context and frees it at scope end, also when an ASSERT leaves the test early.
// Without a symbol table any variable name fails to compile with NOSYMBOL. One context can compile
// and run many expressions in turn, and each compile replaces the code before it.
struct Ctx {
    ExprContext* c;
    explicit Ctx(ExprSymbols* s = nullptr) : c(expr_new(s, nullptr)) {}
    ~Ctx() { expr_free(c); }
};

// In the variable tests a null want marks an expression that must not compile, and the type is not
// compared there.
struct ValueCase {
    const char* text;
    int type;         // expected result type
    const char* want; // expected result as text (expr_result_text)
};

// The table fixes precedence and arithmetic. ** groups from the left, so 2 ** 3 ** 2 is 8 ** 2 =
// 64, and a leading minus binds tighter, so -2 ** 2 is 4. AND binds tighter than or: 1 or 0 AND 0
// gives 1, where plain left-to-right reading would give 0. A remainder takes the sign of the left
// operand. Long arithmetic wraps around on overflow, while a literal that is too large is held at
// 2147483647.
TEST(Expr, ValuesAndTypes) {
    // Texts used as numbers become long or double by their content, so "10" + 5 is the long 15 and
    // "1.5" + "2.25" is a double. SUBSTR counts from 0 and pulls a start outside the text back to
    // its nearest end: start 10 in "abc" yields "c". A length of -1 takes the rest. POSSTR answers
    // with the length of the text when nothing is found, hence 3 for "x" in "abc". A semicolon
    // ends the expression.
    static const ValueCase cases[] = {
        {"1 + 2 * 3", EXPR_LONG, "7"},
        {"(1 + 2) * 3", EXPR_LONG, "9"},
        {"2 ** 3 ** 2", EXPR_DOUBLE, "64.000000"},
        {"-2 ** 2", EXPR_DOUBLE, "4.000000"},
        {"7 / 2", EXPR_LONG, "3"},
        {"7.0 / 2", EXPR_DOUBLE, "3.500000"},
        {"-7 % 3", EXPR_LONG, "-1"},
        {"-7.5 % 2", EXPR_DOUBLE, "-1.500000"},
        {"\"10\" + 5", EXPR_LONG, "15"},
        {"\"0x10\" + 1", EXPR_LONG, "17"},
        {"\"010\" + 0", EXPR_LONG, "8"},
        {"\"1.5\" + \"2.25\"", EXPR_DOUBLE, "3.750000"},
        {"\"2\" * 1.5", EXPR_DOUBLE, "3.000000"},
        {"1 = 1.0", EXPR_LONG, "1"},
        {"1 == 2", EXPR_LONG, "0"},
        {"1 <> 2", EXPR_LONG, "1"},
        {"\"abc\" < \"abd\"", EXPR_LONG, "1"},
        {"\"ab\" < \"abc\"", EXPR_LONG, "1"},
        {"\"\\xff\" > \"y\"", EXPR_LONG, "0"}, // backslash-x is just x
        {"\"\xff\" > \"a\"", EXPR_LONG, "1"},  // bytes compare unsigned
        {"2 >= 2 & 3 > 2", EXPR_LONG, "1"},
        {"0 | 0", EXPR_LONG, "0"},
        {"1 or 0 AND 0", EXPR_LONG, "1"},
        {"!0", EXPR_LONG, "1"},
        {"not 5", EXPR_LONG, "0"},
        {"7 mod 4", EXPR_LONG, "3"},
        {"ADDSTR(1, 2.5)", EXPR_TEXT, "12.5"},
        {"SUBSTR(\"abcdef\", 2, 3)", EXPR_TEXT, "cde"},
        {"SUBSTR(\"abc\", 10, 2)", EXPR_TEXT, "c"},
        {"SUBSTR(\"abc\", -4, -1)", EXPR_TEXT, "abc"},
        {"SUBSTR(\"\", 0, 1)", EXPR_TEXT, ""},
        {"POSSTR(\"abc\", \"x\")", EXPR_LONG, "3"},
        {"POSSTR(\"abcabc\", \"ca\")", EXPR_LONG, "2"},
        {"LENSTR(123)", EXPR_LONG, "3"},
        {"lenstr(\"a\\\"b\")", EXPR_LONG, "3"},
        {"SQR(16)", EXPR_DOUBLE, "4.000000"},
        {"1; 2", EXPR_LONG, "1"},
        {"0x1F", EXPR_LONG, "31"},
        {"010", EXPR_LONG, "8"},
        {"1e2.5", EXPR_DOUBLE, "100.000000"},
        {".5 + 1", EXPR_DOUBLE, "1.500000"},
        {"5.", EXPR_DOUBLE, "5.000000"},
        {"-\"10\"", EXPR_DOUBLE, "-10.000000"},
        {"2147483647 + 1", EXPR_LONG, "-2147483648"},
        {"-2147483647 - 1", EXPR_LONG, "-2147483648"},
        {"(-2147483647 - 1) / -1", EXPR_LONG, "-2147483648"},
        {"(-2147483647 - 1) % -1", EXPR_LONG, "0"},
        {"99999999999", EXPR_LONG, "2147483647"},
    };
    for (const ValueCase& k : cases) {
        SCOPED_TRACE(k.text);
        // A new context for each case, so no error or result carries over.
        Ctx x;
        ASSERT_EQ(expr_compile(x.c, k.text), 0) << x.c->compile_error;
        ASSERT_EQ(expr_run(x.c), 0) << x.c->run_error;
        // The type is checked as well as the text, because 4 as a long and 4 as a double are
        // different results.
        EXPECT_EQ(x.c->result.type, k.type);
        char buf[64];
        ASSERT_EQ(expr_result_text(x.c, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, k.want);
    }
}

TEST(Expr, Trigonometry) {
    Ctx x;
    double d = 0;
    // Angles are in degrees. Function names are accepted in either case, as the next expression
    // shows.
    ASSERT_EQ(expr_compile(x.c, "SIN(90)"), 0);
    ASSERT_EQ(expr_run(x.c), 0);
    ASSERT_EQ(expr_result_double(x.c, &d), 0);
    EXPECT_NEAR(d, 1.0, 1e-9);
    // cos(180) is -1 and tan(45) is 1, so the sum is zero up to rounding.
    ASSERT_EQ(expr_compile(x.c, "cos(180) + tan(45)"), 0);
    ASSERT_EQ(expr_run(x.c), 0);
    ASSERT_EQ(expr_result_double(x.c, &d), 0);
    EXPECT_NEAR(d, 0.0, 1e-6);
}

// A case fails either while compiling or while running, so one of the two keys is null.
struct ErrorCase {
    const char* text;
    const char* compile; // compile error key, or null when it compiles
    const char* run;     // run error key when it compiles
};

// Leftover tokens win over the more specific error: "(1" reports CLOSEPAREN, but "(1 2" reports
// NO_END because the 2 is still unread. In the same way SQR alone reports OPENPAREN and SQR 4
// reports NO_END. An empty text and a lone semicolon do compile, but to no code, so they fail only
// when run.
TEST(Expr, Errors) {
    static const ErrorCase cases[] = {
        {"1 != 2", "NO_END", nullptr},      {"IF", "NO_END", nullptr},
        {"1 + if", "NO_END", nullptr},      {"1 +", "VALUE", nullptr},
        {"(1", "CLOSEPAREN", nullptr},      {"(1 2", "NO_END", nullptr},
        {"SQR 4", "NO_END", nullptr},       {"SQR", "OPENPAREN", nullptr},
        {"ADDSTR(1 2)", "NO_END", nullptr}, {"ADDSTR(1", "COMMA", nullptr},
        {"SQR(4", "CLOSEPAREN", nullptr},   {"1 + #", "NO_END", nullptr},
        {"abc", "NOSYMBOL", nullptr},       {"", nullptr, "NOEXPR"},
        {";", nullptr, "NOEXPR"},           {"1 / 0", nullptr, "DIVZERO"},
        {"1.0 / 0", nullptr, "DIVZERO"},    {"1 % 0", nullptr, "MODZERO"},
        {"1.0 % 0", nullptr, "MODZERO"},    {"1 mod \"0\"", nullptr, "MODZERO"},
    };
    for (const ErrorCase& k : cases) {
        SCOPED_TRACE(k.text);
        Ctx x;
        int rc = expr_compile(x.c, k.text);
        if (k.compile != nullptr) {
            EXPECT_EQ(rc, -1);
            ASSERT_NE(x.c->compile_error, nullptr);
            EXPECT_STREQ(x.c->compile_error, k.compile);
            EXPECT_EQ(expr_run(x.c), -1); // no code is kept
            EXPECT_STREQ(x.c->run_error, "NOEXPR");
            continue;
        }
        ASSERT_EQ(rc, 0) << x.c->compile_error;
        EXPECT_EQ(expr_run(x.c), -1);
        ASSERT_NE(x.c->run_error, nullptr);
        EXPECT_STREQ(x.c->run_error, k.run);
        // A failed run leaves no result of an earlier or partial evaluation behind.
        EXPECT_EQ(x.c->result.type, EXPR_NONE);
        // Starts at 7 to prove that the reader overwrites it: on failure the readers return -1 and
        // still set the output, to 0 or to an empty text.
        int32_t l = 7;
        EXPECT_EQ(expr_result_long(x.c, &l), -1);
        EXPECT_EQ(l, 0);
        char buf[8] = "x";
        EXPECT_EQ(expr_result_text(x.c, buf, sizeof buf), -1);
        EXPECT_STREQ(buf, "");
    }
}

TEST(Expr, ResultReaders) {
    Ctx x;
    int32_t l = 0;
    double d = 0;
    // Four bytes on purpose, one too few for the text 0x1f and its NUL.
    char buf[4];
    ASSERT_EQ(expr_compile(x.c, "\"0x1f\""), 0);
    ASSERT_EQ(expr_run(x.c), 0);
    EXPECT_EQ(expr_result_long(x.c, &l), 0);
    EXPECT_EQ(l, 31); // a text result is read with automatic base
    EXPECT_EQ(expr_result_text(x.c, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "0x1"); // cut to size - 1
    ASSERT_EQ(expr_compile(x.c, "-7.9"), 0);
    ASSERT_EQ(expr_run(x.c), 0);
    EXPECT_EQ(expr_result_long(x.c, &l), 0);
    // The fraction is cut toward zero; rounding down would give -8.
    EXPECT_EQ(l, -7);
    ASSERT_EQ(expr_compile(x.c, "1e300"), 0);
    ASSERT_EQ(expr_run(x.c), 0);
    EXPECT_EQ(expr_result_long(x.c, &l), 0);
    EXPECT_EQ(l, INT32_MAX); // saturated, not undefined
    ASSERT_EQ(expr_compile(x.c, "3"), 0);
    ASSERT_EQ(expr_run(x.c), 0);
    EXPECT_EQ(expr_result_double(x.c, &d), 0);
    EXPECT_EQ(d, 3.0);
    // A null context and a null output pointer are both refused with -1.
    EXPECT_EQ(expr_result_long(nullptr, &l), -1);
    EXPECT_EQ(expr_result_long(x.c, nullptr), -1);
    EXPECT_EQ(expr_result_double(x.c, nullptr), -1);
    EXPECT_EQ(expr_result_text(x.c, nullptr, 4), -1);
    // Compiled code runs again.
    ASSERT_EQ(expr_run(x.c), 0);
    EXPECT_EQ(expr_result_long(x.c, &l), 0);
    EXPECT_EQ(l, 3);
}

// A symbol table of a few variables: a scalar, a 2x3 array and a member.
struct Table {
    // Must stay the first member. The evaluator hands the callbacks a pointer to this interface,
    // and table_of turns that pointer back into the whole Table.
    ExprSymbols sym;
    ExprVariable scalar, array, member, text;
    // Two rows of three, stored row by row: a[i][j] lies at i * 3 + j, so a[1][2] is data[5] = 22.
    int dims[2] = {2, 3};
    int data[6] = {10, 11, 12, 20, 21, 22};
    int refreshes = 0;
    // The flat element offset of the latest refresh, or -1 as long as there was none.
    int32_t last_offset = -1;
    // When set, refresh reports failure, which stands in for a variable that cannot be read.
    bool fail = false;
};

// Valid only because sym lies at offset 0, which the static_assert below enforces.
static Table* table_of(ExprSymbols* s) {
    return reinterpret_cast<Table*>(s);
}

// Called with the full name, members included: x.lo is an entry of its own and is not derived from
// x. The returned pointer leads into the Table, so refresh can later recognise the variable by its
// address. Null makes the compile fail with VARIABLE.
static ExprVariable* lookup(ExprSymbols* s, const char* name) {
    Table* t = table_of(s);
    for (ExprVariable* v : {&t->scalar, &t->array, &t->member, &t->text})
        if (std::strcmp(v->name, name) == 0)
            return v;
    return nullptr;
}

// Called while the code runs, before a variable's value is used. For the array it copies the
// element at the flat offset into the variable's single value slot; the other variables already
// hold their value. The call is counted before the failure check, so failed reads count too. Any
// nonzero return ends the run with READVAR.
static int refresh(ExprSymbols* s, ExprVariable* v, int32_t offset) {
    Table* t = table_of(s);
    t->refreshes++;
    t->last_offset = offset;
    if (t->fail)
        return 1;
    if (v == &t->array)
        v->value.l = t->data[offset];
    return 0;
}

// Every test gets a fresh Table whose variables point into the table itself, such as the array's
// dims. The table must therefore outlive each context that uses it and must not move meanwhile.
struct ExprVars : ::testing::Test {
    Table t;
    void SetUp() override {
        t.sym.lookup = lookup;
        t.sym.refresh = refresh;
        t.sym.list = nullptr;
        t.scalar = {"x", EXPR_LONG, 0, nullptr, {}, nullptr};
        t.scalar.value.l = 5;
        // Two dimensions whose sizes come from dims. The value slot stays empty here because
        // refresh fills it for each element read.
        t.array = {"a", EXPR_LONG, 2, t.dims, {}, nullptr};
        t.member = {"x.lo", EXPR_DOUBLE, 0, nullptr, {}, nullptr};
        t.member.value.d = 0.25;
        t.text = {"$t", EXPR_TEXT, 0, nullptr, {}, nullptr};
        t.text.value.s = "42";
    }
};

static_assert(offsetof(Table, sym) == 0, "the symbol interface starts the table");

// Subscripts may be expressions: with x = 5, a[x - 4][x - 5] is a[1][0] = 20. The sum a[0][1] +
// a[1][0] is 11 + 20 = 31, which also shows that the first element survives when refresh
// overwrites the shared value slot for the second.
TEST_F(ExprVars, LookupSubscriptsAndMembers) {
    static const ValueCase cases[] = {
        {"x * 2", EXPR_LONG, "10"},
        {"a[1][2]", EXPR_LONG, "22"},
        {"a[0][1] + a[1][0]", EXPR_LONG, "31"},
        {"a[x - 4][x - 5]", EXPR_LONG, "20"},
        {"x.lo", EXPR_DOUBLE, "0.250000"},
        {"$t + 1", EXPR_LONG, "43"},
        {"X", EXPR_NONE, nullptr}, // names are exact
    };
    for (const ValueCase& k : cases) {
        SCOPED_TRACE(k.text);
        Ctx x(&t.sym);
        if (k.want == nullptr) {
            EXPECT_EQ(expr_compile(x.c, k.text), -1);
            EXPECT_STREQ(x.c->compile_error, "VARIABLE");
            continue;
        }
        ASSERT_EQ(expr_compile(x.c, k.text), 0) << x.c->compile_error;
        ASSERT_EQ(expr_run(x.c), 0) << x.c->run_error;
        char buf[32];
        expr_result_text(x.c, buf, sizeof buf);
        EXPECT_STREQ(buf, k.want);
    }
}

// The number of subscripts is checked when compiling, their values when running. Each one is
// checked against its own dimension: a[0][3] is refused although its flat offset 3 would still lie
// inside the six elements and read a[1][0].
TEST_F(ExprVars, SubscriptErrors) {
    static const ErrorCase cases[] = {
        {"a[1]", "OPENBRACKET", nullptr},
        {"a", "OPENBRACKET", nullptr},
        {"x[", "SUBSCRIPT", nullptr},
        {"a[1][2][0]", "NO_END", nullptr}, // tokens remain after the error
        {"x[1]", "NO_END", nullptr},
        {"a[1][2", "CLOSEBRACKET", nullptr},
        {"x.hi", "VARIABLE", nullptr},
        {"a[2][0]", nullptr, "ARRAYBOUNDS"},
        {"a[0][3]", nullptr, "ARRAYBOUNDS"},
        {"a[-1][0]", nullptr, "ARRAYBOUNDS"},
    };
    for (const ErrorCase& k : cases) {
        SCOPED_TRACE(k.text);
        Ctx x(&t.sym);
        int rc = expr_compile(x.c, k.text);
        if (k.compile != nullptr) {
            EXPECT_EQ(rc, -1);
            EXPECT_STREQ(x.c->compile_error, k.compile);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(expr_run(x.c), -1);
        EXPECT_STREQ(x.c->run_error, k.run);
    }
}

TEST_F(ExprVars, RefreshIsCalledOnEveryPushAndItsFailureStopsTheRun) {
    Ctx x(&t.sym);
    ASSERT_EQ(expr_compile(x.c, "a[1][1] + x"), 0);
    ASSERT_EQ(expr_run(x.c), 0);
    // One call per variable pushed, none of them from compiling. The array element is pushed first
    // and x second, so the last offset is that of x.
    EXPECT_EQ(t.refreshes, 2);
    EXPECT_EQ(t.last_offset, 0); // x is a scalar
    t.fail = true;
    // Runs the same code without compiling again, so the failure can only come from the read.
    EXPECT_EQ(expr_run(x.c), -1);
    EXPECT_STREQ(x.c->run_error, "READVAR");
}

TEST_F(ExprVars, LongMemberNameIsRefused) {
    // The error is the same one that an unknown member such as x.hi gives.
    std::string text = "x." + std::string(78, 'm'); // 80 characters in all
    Ctx x(&t.sym);
    EXPECT_EQ(expr_compile(x.c, text.c_str()), -1);
    EXPECT_STREQ(x.c->compile_error, "VARIABLE");
}

TEST(Expr, StackDepthIsCheckedWhenCompiling) {
    // 1+(1+(1+...)) keeps one pending operand per level.
    auto nested = [](int n) {
        // Builds n levels around a final 1, so the value is n + 1. While the innermost 1 is
        // pushed, n operands are waiting, which makes n + 1 slots in use: 16 for nested(15), which
        // fits, and 17 for nested(16), which does not.
        std::string s;
        for (int i = 0; i < n; i++)
            s += "1+(";
        s += "1";
        s += std::string(n, ')');
        return s;
    };
    Ctx x;
    ASSERT_EQ(expr_compile(x.c, nested(15).c_str()), 0) << x.c->compile_error;
    ASSERT_EQ(expr_run(x.c), 0);
    int32_t l = 0;
    expr_result_long(x.c, &l);
    EXPECT_EQ(l, 16);
    EXPECT_EQ(expr_compile(x.c, nested(16).c_str()), -1);
    EXPECT_STREQ(x.c->compile_error, "STACKFULL");
    // Deep nesting that needs no stack still has a bound (no runaway recursion).
    std::string deep = std::string(10000, '(') + "1" + std::string(10000, ')');
    // Parentheses alone leave no operand waiting, so this limit concerns nesting and not stack
    // slots. The chain of minus signs below nests in the same way, one level per sign.
    EXPECT_EQ(expr_compile(x.c, deep.c_str()), -1);
    EXPECT_STREQ(x.c->compile_error, "STACKFULL");
    std::string minus(10000, '-');
    EXPECT_EQ(expr_compile(x.c, (minus + "1").c_str()), -1);
    EXPECT_STREQ(x.c->compile_error, "STACKFULL");
}

TEST(Expr, LongTokensAreCut) {
    Ctx x;
    // Only the stored text is cut, leaving one byte for the NUL. The rest of the literal is still
    // consumed up to its closing quote, otherwise the parenthesis after it would not be found and
    // the compile would fail.
    std::string lit = "\"" + std::string(200, 'a') + "\"";
    ASSERT_EQ(expr_compile(x.c, ("LENSTR(" + lit + ")").c_str()), 0);
    ASSERT_EQ(expr_run(x.c), 0);
    int32_t l = 0;
    expr_result_long(x.c, &l);
    EXPECT_EQ(l, EXPR_TOKEN_SIZE - 1);
}

// Conversion skips leading blanks, reads as far as the text makes sense and ignores the rest, so
// 12abc is 12 and a text without digits is 0. The long reader picks the base from the prefix,
// giving 017 = 8 + 7 = 15, and holds values that are too large at the limits.
TEST(Expr, TextConversions) {
    EXPECT_EQ(expr_text_to_long_auto("  -0x10"), -16);
    EXPECT_EQ(expr_text_to_long_auto("017"), 15);
    EXPECT_EQ(expr_text_to_long_auto("12abc"), 12);
    EXPECT_EQ(expr_text_to_long_auto("abc"), 0);
    EXPECT_EQ(expr_text_to_long_auto("-99999999999"), INT32_MIN);
    EXPECT_EQ(expr_text_to_double(" -1.5e1x"), -15.0);
    // Reading stops at the x, which leaves the leading 0. The words for infinity, which strtod
    // would accept, also count as no number here.
    EXPECT_EQ(expr_text_to_double("0x10"), 0.0); // no hexadecimal floats
    EXPECT_EQ(expr_text_to_double("inf"), 0.0);
    EXPECT_EQ(expr_text_to_double("."), 0.0);
}

} // namespace
