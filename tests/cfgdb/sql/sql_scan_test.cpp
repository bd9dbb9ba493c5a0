// Tests of the SQL scanner: words, codes, classes, expect checks, values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/msg.h"

#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_scan.h"

namespace {

// Scans the whole text with sv_next_token: "WORD/code" separated by blanks.
std::string scan_all(std::string& text) {
    // The scanner works inside the caller's buffer through a moving cursor and may write to it,
    // which is why the text comes in by non-const reference.
    char* cur = text.data();
    std::string out;
    // A null token ends the loop. That happens at the end of the text and also at a semicolon
    // standing as a word of its own, so "; SELECT" yields nothing.
    for (SqlToken* t = sv_first_token(&cur); t; t = sv_next_token(&cur)) {
        if (!out.empty())
            out += ' ';
        out += std::string(t->text) + "/" + std::to_string(t->code);
    }
    return out;
}

// One input and the exact string scan_all must build from it, each word followed by its code.
struct ScanCase {
    const char* text;
    const char* words;
};

TEST(SqlScan, CutsTextIntoWords) {
    // Neighbouring cases pin the word boundaries. A semicolon after a blank ends the scan, but one
    // glued to a name stays in it ("T;/500"). Operator characters are gathered into one word, so
    // "<<" is a single word and, being no known operator, gets the name code 500. A leading minus
    // is a word apart from its number.
    const ScanCase cases[] = {
        {"select a,b from T where x>=5",
         "SELECT/260 A/500 ,/30 B/500 FROM/150 T/500 WHERE/40 X/500 >=/175 5/192"},
        // back to back strings with different quotes stay two words
        {"'a'\"b\"", "'a'/191 'b'/191"},
        {"'a' 'b'", "'a'/191 'b'/191"},
        // a doubled quote inside a string is one quote of the string
        {"'it''s'", "'it's'/191"},
        {"\"say \"\"hi\"\"\"", "'say \"hi\"'/191"},
        {"A<5", "A/500 </170 5/192"},
        {"A<=5", "A/500 <=/171 5/192"},
        {"A=B", "A/500 =/173 B/500"},
        {"A<>B", "A/500 <>/172 B/500"},
        {"A<<B", "A/500 <</500 B/500"},
        {"\"x y\"", "'x y'/191"},
        {"SELECT * FROM T ;", "SELECT/260 */34 FROM/150 T/500"},
        {"SELECT * FROM T;", "SELECT/260 */34 FROM/150 T;/500"},
        {"; SELECT", ""},
        {"1.5 .5", "1.5/192 .5/192"},
        {"-5", "-/401 5/192"},
        {"name'str'", "NAME/500 'str'/191"},
        {"(a)*?", "(/32 A/500 )/33 */34 ?/190"},
        {"NULL null", "NULL/193 NULL/193"},
        {"count(*) distinct", "COUNT/407 (/32 */34 )/33 DISTINCT/409"},
        {"'a b=c'", "'a b=c'/191"},
        {"   ", ""},
    };
    for (const ScanCase& c : cases) {
        // The scan needs a writable buffer, so each case is copied and c.text stays intact for the
        // failure message.
        std::string text = c.text;
        EXPECT_EQ(scan_all(text), c.words) << c.text;
    }
}

// Double quotes around a string become single quotes in the caller's own buffer, not just in the
// returned word. Code that needs the original statement must keep a copy before scanning.
TEST(SqlScan, RewritesQuotesInTheStatementText) {
    std::string text = "A = \"x\"";
    scan_all(text);
    EXPECT_EQ(text, "A = 'x'");
}

// A word of 300 characters comes back as its first 256, and the cursor still passes all 300, so
// the excess is dropped rather than returned as a second word.
TEST(SqlScan, KeepsTheFirst256Characters) {
    std::string text(300, 'q');
    char* cur = text.data();
    SqlToken* t = sv_next_token(&cur);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->text), std::string(256, 'Q'));
    EXPECT_EQ(*cur, '\0');
    // a cut string keeps its closing quote
    std::string str = "'" + std::string(300, 'x') + "' B";
    // With its quotes the string is 302 characters long. The 256 kept include both quotes, which
    // leaves 254 characters between them, and the next word being B shows that the rest was
    // skipped.
    cur = str.data();
    t = sv_next_token(&cur);
    ASSERT_NE(t, nullptr);
    std::string word = t->text;
    EXPECT_EQ(word.size(), 256u);
    EXPECT_EQ(word.front(), '\'');
    EXPECT_EQ(word.back(), '\'');
    EXPECT_STREQ(sv_next_token(&cur)->text, "B");
}

TEST(SqlScan, PeekLeavesTheWordAndOwnCopiesSurvive) {
    std::string text = "  abc def";
    char* cur = text.data();
    SqlToken* p = sv_peek_token(&cur);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->text, "ABC");
    // Peeking skips the two leading blanks but stops in front of the word, so the following take
    // reads ABC again.
    EXPECT_EQ(cur, text.data() + 2);
    // sv_take_token hands out a token of the caller's own. It must keep ABC while sv_next_token
    // fills the shared token with DEF.
    SqlToken* own = sv_take_token(&cur);
    SqlToken* next = sv_next_token(&cur);
    EXPECT_STREQ(own->text, "ABC");
    EXPECT_STREQ(next->text, "DEF");
    EXPECT_EQ(own->binding, -1);
    sv_free_token(own);
    sv_free_token(next); // the shared token is not freed
    std::string raw = "MixedCase";
    cur = raw.data();
    // The raw variant keeps the letter case but still sets code and class as for any other name.
    SqlToken* r = sv_next_raw_token(&cur);
    EXPECT_STREQ(r->text, "MixedCase");
    EXPECT_EQ(r->code, SQL_NAME);
    EXPECT_EQ(r->klass, SQL_C_NAME);
}

TEST(SqlScan, DoubleByteCharactersStayWhole) {
    // The variable has to be set before the code page is initialised, and the reset drops whatever
    // an earlier test left. In code page 932 the byte 0x82 starts a two-byte character.
    setenv("QVCODEPAGE", "932", 1);
    msg_reset_codepage();
    msg_init_codepage();
    // The literal is split because a hex escape takes in every hex digit that follows: "\x61ab"
    // would be read as one escape.
    std::string text = "\x82\x61"
                       "ab";
    char* cur = text.data();
    SqlToken* t = sv_next_token(&cur);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->text, "\x82\x61"
                          "AB"); // the trail byte "a" is not upper-cased
    // The environment and the code page belong to the whole process. Left in place, they would
    // change how later tests split bytes into characters.
    unsetenv("QVCODEPAGE");
    msg_reset_codepage();
}

// Reading "a" counts one, peeking at "b" adds nothing, and reading "b" makes two. sv_first_token
// restarts the count, so words scanned by earlier tests do not show up here.
TEST(SqlScan, CountsConsumedWords) {
    std::string text = "a b c";
    char* cur = text.data();
    sv_first_token(&cur);
    sv_peek_token(&cur);
    sv_next_token(&cur);
    EXPECT_EQ(sv_word_count(), 2);
}

TEST(SqlScan, KeywordTableIsSortedAndComplete) {
    // The expected size is fixed, so adding or removing a keyword means changing this number too.
    ASSERT_EQ(sv_keyword_count, 75);
    // Strictly ascending byte order also rules out duplicates, which would make the index found
    // for a word ambiguous.
    for (int i = 1; i < sv_keyword_count; ++i)
        EXPECT_LT(std::string(sv_keywords[i - 1].text), std::string(sv_keywords[i].text));
    // Looking up every entry by its own text covers the first and last positions, where a search
    // over a sorted table most easily goes wrong.
    for (int i = 0; i < sv_keyword_count; ++i)
        EXPECT_EQ(sv_keyword_index(sv_keywords[i].text, sv_keywords, sv_keyword_count), i);
    // The lookup is case-sensitive: words must be upper-cased before they are looked up, as the
    // scanner does.
    EXPECT_EQ(sv_keyword_index("select", sv_keywords, sv_keyword_count), -1);
}

TEST(SqlScan, ClassesByCode) {
    // Pairs of code and expected class, mostly taken at the edges of a range: 268 is still 805
    // while 269 is 803, and 499 is 816 while 500 is 800. Codes outside the ranges, such as 35, 273
    // and 0, give -1.
    const int cases[][2] = {{20, 814},  {30, 815},  {34, 815},  {40, 813},  {44, 813},  {60, 812},
                            {61, 812},  {80, 811},  {90, 810},  {93, 810},  {100, 809}, {102, 809},
                            {140, 808}, {150, 807}, {152, 807}, {170, 806}, {177, 806}, {190, 801},
                            {191, 802}, {193, 802}, {260, 805}, {268, 805}, {269, 803}, {272, 803},
                            {380, 804}, {385, 804}, {400, 816}, {499, 816}, {500, 800}, {35, -1},
                            {273, -1},  {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(sv_token_class(c[0]), c[1]) << c[0];
}

// The return code and the error left behind are checked separately; error 0 means that none was
// set.
struct ExpectCase {
    const char* text;
    int rc;
    int error;
};

TEST(SqlScan, ExpectName) {
    // Two failures are told apart. Words with a meaning of their own, such as FROM, COUNT, INT and
    // NULL, give -1530, while anything else that is no name, the end of the text included, gives
    // -1524.
    const ExpectCase cases[] = {
        {"COL", 0, 0},        {"?", -1, -1524},    {",", -1, -1524}, {"'x'", -1, -1524},
        {"5", -1, -1524},     {"NULL", -1, -1530}, {"+", -1, -1524}, {"/", -1, -1524},
        {"COUNT", -1, -1530}, {"FROM", -1, -1530}, {"", -1, -1524},  {"INT", -1, -1530},
    };
    for (const ExpectCase& c : cases) {
        // The current error is state shared by all scanner calls, so it is cleared to make sure
        // the code seen below comes from this case.
        sv_clear_errors();
        std::string text = c.text;
        char* cur = text.data();
        SqlToken* t = nullptr;
        EXPECT_EQ(sv_expect_name(&cur, &t, 0), c.rc) << c.text;
        EXPECT_EQ(sv_error(), c.error) << c.text;
        if (c.rc == 0) {
            ASSERT_NE(t, nullptr);
            EXPECT_STREQ(t->text, "COL");
            // A token handed back on success belongs to the caller.
            sv_free_token(t);
        }
    }
}

// The value is the token text expected on success; null marks a case that must fail.
struct ValueCase {
    const char* text;
    int rc;
    int error;
    const char* value;
};

TEST(SqlScan, ParseValue) {
    // A sign and its number are two words to the scanner but one value here, so "- 5" becomes "-5"
    // without the blank. A malformed number (5X) and a function name (COUNT) have their own codes;
    // the other failures share -1510.
    const ValueCase cases[] = {
        {"?", 0, 0, "?"},
        {"'abc'", 0, 0, "'abc'"},
        {"NULL", 0, 0, "NULL"},
        {"12.5", 0, 0, "12.5"},
        {"- 5", 0, 0, "-5"},
        {"+7", 0, 0, "+7"},
        {"5X", -1, -1527, nullptr},
        {"COUNT", -1, -1501, nullptr},
        {"A", -1, -1510, nullptr},
        {"", -1, -1510, nullptr},
        {"'open", -1, -1510, nullptr},   // an unclosed string has no value
        {"'open''", -1, -1510, nullptr}, // ... also when it ends in a doubled quote
        {"-?", -1, -1510, nullptr},      // a sign would be lost on a parameter
        {"-'x'", -1, -1510, nullptr},
    };
    for (const ValueCase& c : cases) {
        sv_clear_errors();
        std::string text = c.text;
        char* cur = text.data();
        SqlToken* t = nullptr;
        EXPECT_EQ(sv_parse_value(&cur, &t, 0), c.rc) << c.text;
        EXPECT_EQ(sv_error(), c.error) << c.text;
        if (c.value) {
            ASSERT_NE(t, nullptr) << c.text;
            EXPECT_STREQ(t->text, c.value);
            sv_free_token(t);
        }
    }
}

// The checks share one signature, so a table can drive them all through three inputs: the right
// word, a wrong one and the end of the text.
TEST(SqlScan, ExpectChecks) {
    using Check = int (*)(char**, SqlToken**);
    struct Case {
        Check check;
        const char* good;
        const char* bad;
        int error;
    };
    const Case cases[] = {
        {sv_expect_and, "AND", "OR", -1511},        {sv_expect_by, "BY", "ORDER", -1515},
        {sv_expect_rparen, ")", "(", -1503},        {sv_expect_comma, ",", "x", -1506},
        {sv_expect_type, "varchar", "TEXT", -1508}, {sv_expect_equal, "=", "<", -1517},
        {sv_expect_from, "FROM", "T", -1514},       {sv_expect_null, "NULL", "'x'", -1512},
        {sv_expect_number, "42", "'42'", -1509},    {sv_expect_on, "ON", "IN", -1504},
        {sv_expect_lparen, "(", ")", -1505},        {sv_expect_order, "ORDER", "BY", -1528},
        {sv_expect_set, "SET", "=", -1516},         {sv_expect_where, "WHERE", "LIMIT", -1513},
    };
    for (const Case& c : cases) {
        std::string good = c.good, bad = c.bad, none = "";
        char* cur = good.data();
        SqlToken* t = nullptr;
        sv_clear_errors();
        EXPECT_EQ(c.check(&cur, &t), 0) << c.good;
        EXPECT_EQ(sv_error(), 0);
        cur = bad.data();
        EXPECT_EQ(c.check(&cur, &t), -1) << c.bad;
        EXPECT_EQ(sv_error(), c.error) << c.bad;
        ASSERT_NE(t, nullptr) << c.bad; // the token read comes back
        sv_clear_errors();
        cur = none.data();
        EXPECT_EQ(c.check(&cur, &t), -1);
        EXPECT_EQ(sv_error(), c.error);
        // A null token tells the caller that the text ended, since the error code is the same as
        // for a wrong word.
        EXPECT_EQ(t, nullptr);
    }
    // a number with other characters fails without a code
    std::string text = "4.2";
    char* cur = text.data();
    sv_clear_errors();
    // The token pointer may be null when the caller has no use for the word.
    EXPECT_EQ(sv_expect_number(&cur, nullptr), -1);
    EXPECT_EQ(sv_error(), 0);
}

// The second argument selects the rule. With 1 a decimal point fails and no error is set; with 2
// the point is accepted, and a failure sets -1527.
TEST(SqlScan, CheckNumber) {
    sv_clear_errors();
    EXPECT_EQ(sv_check_number("0123", 1), 0);
    EXPECT_EQ(sv_check_number("1.5", 1), -1);
    EXPECT_EQ(sv_error(), 0);
    EXPECT_EQ(sv_check_number("1.5", 2), 0);
    EXPECT_EQ(sv_check_number("1e5", 2), -1);
    EXPECT_EQ(sv_error(), -1527);
}

TEST(SqlScan, TraceLineAndErrorMessage) {
    std::string text = "select x";
    char* cur = text.data();
    // Starting with sv_first_token makes X the second word, the number the trace line below must
    // show.
    sv_first_token(&cur);
    SqlToken* t = sv_next_token(&cur);
    testing::internal::CaptureStdout();
    // With 10 the call prints a trace line of word number, code and text. With 15, below, it
    // builds the message from the current error and the token, so the error has to be set first.
    sv_token_error(t, 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "word #  2, 500, \"X\"\n");
    sv_set_error(-1514);
    sv_token_error(t, 15);
    EXPECT_STREQ(sv_message(), "Expecting reserved word FROM found : X.");
    // Without a token the message says "end of line" where the word would stand.
    sv_token_error(nullptr, 15);
    EXPECT_STREQ(sv_message(), "Expecting reserved word FROM found : end of line.");
}

TEST(SqlScan, TokenRecords) {
    SqlToken* a = sv_new_token("abc");
    a->code = 191;
    a->klass = 802;
    a->binding = 4;
    // The copy carries text, code, class and binding, and it is a record of its own: both tokens
    // are freed below.
    SqlToken* b = sv_copy_token(a);
    EXPECT_STREQ(b->text, "abc");
    EXPECT_EQ(b->code, 191);
    EXPECT_EQ(b->klass, 802);
    EXPECT_EQ(b->binding, 4);
    EXPECT_EQ(sv_copy_token(nullptr), nullptr);
    // The class comes first and the code second, the reverse of the order in the ClassesByCode
    // pairs. A new token starts with binding -1.
    SqlToken* op = sv_new_op_token(813, 44);
    EXPECT_EQ(op->code, 44);
    EXPECT_EQ(op->binding, -1);
    sv_free_token(a);
    sv_free_token(b);
    sv_free_token(op);
    sv_free_token(nullptr);
}

} // namespace
