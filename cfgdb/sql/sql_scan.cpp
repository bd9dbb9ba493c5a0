// sql_scan: the SQL engine's scanner, keyword table and token checks.
#include "cfgdb/sql/sql_scan.h"

#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/sql/sql_err.h"

// Entries must stay in strcmp order, because sv_keyword_index does a binary search; a word put in
// the wrong place may never be found and would then be read as a plain name. Spellings with one
// meaning share a code, as INT and INTEGER both give 380. The codes from 400 up are words and
// signs that are recognised only so that they can be refused: sv_token_class puts them in
// SQL_C_UNSUPPORTED.
const SqlKeyword sv_keywords[] = {
    {"(", 32},        {")", 33},        {"*", 34},          {"+", 400},         {",", 30},
    {"-", 401},       {"/", 402},       {"<", 170},         {"<=", 171},        {"<>", 172},
    {"=", 173},       {">", 174},       {">=", 175},        {"?", 190},         {"ALL", 403},
    {"ALTER", 404},   {"AND", 44},      {"ANY", 405},       {"ASC", 93},        {"ASCENDING", 93},
    {"AVG", 406},     {"BETWEEN", 41},  {"BY", 91},         {"CHAR", 383},      {"CHARACTER", 383},
    {"COUNT", 407},   {"CREATE", 151},  {"CURRENT", 408},   {"DATE", 384},      {"DEC", 385},
    {"DECIMAL", 385}, {"DELETE", 263},  {"DESC", 92},       {"DESCENDING", 92}, {"DISTINCT", 409},
    {"DROP", 152},    {"EXISTS", 410},  {"FLOAT", 382},     {"FOR", 20},        {"FROM", 150},
    {"GROUP", 411},   {"HAVING", 412},  {"IN", 413},        {"INDEX", 100},     {"INSERT", 262},
    {"INT", 380},     {"INTEGER", 380}, {"INTERSECT", 414}, {"INTO", 61},       {"IS", 176},
    {"LIKE", 415},    {"MAX", 416},     {"MIN", 417},       {"MINUS", 418},     {"NOT", 42},
    {"NULL", 193},    {"NUMBER", 385},  {"NUMERIC", 385},   {"ON", 102},        {"OR", 43},
    {"ORDER", 90},    {"SELECT", 260},  {"SET", 80},        {"SMALLINT", 381},  {"SOME", 419},
    {"SUM", 420},     {"SYNONYM", 421}, {"TABLE", 140},     {"UNION", 422},     {"UNIQUE", 101},
    {"UPDATE", 261},  {"VALUES", 60},   {"VARCHAR", 383},   {"VIEW", 423},      {"WHERE", 40},
};
const int sv_keyword_count = sizeof sv_keywords / sizeof sv_keywords[0];

namespace {

// The one token record behind all shared reads. Its text is g_shared_text, which the next scan
// overwrites, peeks included, so a caller that needs a word for longer must take its own token or
// use sv_copy_token.
SqlToken* g_shared = nullptr;
char g_shared_text[SQL_TOKEN_TEXT + 1];
// Words consumed since sv_first_token; peeked words are not counted.
int g_words = 0;
// A separate copy for error messages, so a sign that parse_value later puts into the shared text
// does not show up here.
char g_last_word[SQL_TOKEN_TEXT + 1];
bool g_have_last = false;
bool g_open_string = false; // the last word scanned is a string without closing quote

// Created on first use and then kept; sv_free_token refuses to free it. Null means that memory ran
// out, and the next call tries again.
SqlToken* shared_token(void) {
    if (!g_shared) {
        g_shared = static_cast<SqlToken*>(gobj_mem_alloc(sizeof(SqlToken)));
        if (!g_shared)
            return nullptr;
        g_shared->text = g_shared_text;
        g_shared->binding = -1;
    }
    return g_shared;
}

// The test for the terminator is needed because strchr also finds the '\0' that ends its search
// string. "<" and ">" are left out since they may form a two-character operator.
bool ends_alone(char c) {
    return c != '\0' && std::strchr("()*+,-/=?", c) != nullptr;
}

// Changes ASCII letters only, so the result does not depend on the locale.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Null marks the end of the text: the old word stays in the buffer, but sv_last_word then returns
// null.
void note_last(const char* text) {
    g_have_last = text != nullptr;
    if (text)
        std::snprintf(g_last_word, sizeof g_last_word, "%s", text);
}

// Reads a token with sv_next_token and checks its code: 0, or `error`.
int expect_code(char** cursor, SqlToken** out, int code, int error) {
    SqlToken* t = sv_next_token(cursor);
    if (out)
        *out = t;
    // The word is consumed even when it does not match; the caller still gets it through `out` and
    // can name it in a message.
    return t && t->code == code ? 0 : error;
}

// The number check: 0, SQL_SCAN_NO_CODE (mode 1) or SQLERR_INVNUMBER.
int number_code(const char* text, int mode) {
    // Null and empty text pass as numbers. Mode 1 takes digits only, so "12.5" gives
    // SQL_SCAN_NO_CODE, while mode 2 lets the decimal point through.
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p >= '0' && *p <= '9')
            continue;
        if (mode == 2 && *p == '.')
            continue;
        return mode == 2 ? SQLERR_INVNUMBER : SQL_SCAN_NO_CODE;
    }
    return 0;
}

// The result of a check as its entry point gives it: 0, or -1 with the code
// as the current error.  Without a token the error of an earlier read is
// kept; SQL_SCAN_NO_CODE sets none.
int scan_return(int code, bool have_token) {
    if (code == 0)
        return 0;
    // Keeping the earlier error matters when a read gave no token for another reason than the end
    // of the text: the first cause is not replaced by "expected ...".
    if (code != SQL_SCAN_NO_CODE && (have_token || sv_error() == 0))
        sv_set_error(code);
    return -1;
}

// Reads a name (sv_expect_name); *have_token tells whether a word was read.
int expect_name(char** cursor, SqlToken** out, int shared, bool* have_token) {
    SqlToken* t = sv_next_token(cursor);
    *have_token = t != nullptr;
    // A shared caller gets the offending token even on failure; a caller asking for its own token
    // gets null until the copy at the end has succeeded.
    if (out)
        *out = shared ? t : nullptr;
    int error = 0;
    if (!t) {
        error = SQLERR_EXPCOLNAME;
    } else {
        switch (t->klass) {
        case SQL_C_NAME:
            break;
        case SQL_C_OPTION:
            t->code = SQL_NAME;
            t->klass = SQL_C_NAME;
            break;
        case SQL_C_PARAM:
        case SQL_C_PUNCT:
            error = SQLERR_EXPCOLNAME;
            break;
        case SQL_C_LITERAL:
            // NULL is a word of the language and so counts as reserved, while a quoted string or a
            // number simply is not a name.
            error = t->code == SQL_NULL ? SQLERR_RESERVED : SQLERR_EXPCOLNAME;
            break;
        case SQL_C_UNSUPPORTED:
            // The three arithmetic signs share their class with unsupported words such as COUNT,
            // but only the words deserve the "reserved" error.
            error = (t->code == SQL_PLUS || t->code == SQL_MINUS || t->code == SQL_SLASH)
                        ? SQLERR_EXPCOLNAME
                        : SQLERR_RESERVED;
            break;
        default:
            // What is left are the dialect's own keywords and comparisons, for example DATE or
            // WHERE used as a column name.
            error = SQLERR_RESERVED;
            break;
        }
    }
    if (error)
        return error;
    if (!shared) {
        SqlToken* copy = sv_copy_token(t);
        if (!copy)
            return SQLERR_MEMORY;
        if (out)
            *out = copy;
    }
    return 0;
}

// Reads a value (sv_parse_value); *have_token as above.
int parse_value(char** cursor, SqlToken** out, int shared, bool* have_token) {
    if (out)
        *out = nullptr;
    SqlToken* t = sv_next_token(cursor);
    char sign = 0;
    if (t && (t->code == SQL_PLUS || t->code == SQL_MINUS)) {
        // The sign must be saved before the next read, which overwrites the shared text it stands
        // in.
        sign = t->text[0];
        t = sv_next_token(cursor);
    }
    *have_token = t != nullptr;
    if (!t)
        return SQLERR_EXPPARAM;
    // Set before the checks below, so a shared caller can see the word that was refused.
    if (shared && out)
        *out = t;
    if (t->klass == SQL_C_UNSUPPORTED)
        return SQLERR_UNSUPP;
    if (t->klass != SQL_C_PARAM && t->klass != SQL_C_LITERAL)
        return SQLERR_EXPPARAM;
    // A string must be closed: its value is what lies between the quotes.
    if (t->code == SQL_STRING && g_open_string)
        return SQLERR_EXPPARAM;
    // A sign belongs to a number only; before anything else it would be lost.
    if (sign && t->code != SQL_NUMBER)
        return SQLERR_EXPPARAM;
    if (t->code == SQL_NUMBER) {
        // The check runs before the sign is put in front, because number_code accepts no sign.
        int rc = number_code(t->text, 2);
        if (rc != 0)
            return rc;
        if (sign) {
            // Puts the sign in front of the digits in place: for "-" and "12", n is 2, the digits
            // move to positions 1 and 2, the sign goes to 0 and the terminator to 3, giving "-12".
            // This relies on `t` being the shared token; a token from sv_new_token has no room for
            // one more character.
            size_t n = std::strlen(t->text);
            // The limit keeps the terminator at n + 1 within the SQL_TOKEN_TEXT + 1 bytes of the
            // shared buffer.
            if (n >= SQL_TOKEN_TEXT)
                n = SQL_TOKEN_TEXT - 1;
            std::memmove(t->text + 1, t->text, n);
            t->text[0] = sign;
            t->text[n + 1] = '\0';
        }
    }
    if (!shared) {
        // Copied only now, so that the caller's own token holds the signed text.
        SqlToken* copy = sv_copy_token(t);
        if (!copy)
            return SQLERR_MEMORY;
        if (out)
            *out = copy;
    }
    return 0;
}

// A token check of the code table as an entry point.
int expect_entry(char** cursor, SqlToken** out, int code, int error) {
    // A local token is read even if the caller passes no `out`, since scan_return must know
    // whether a word was there.
    SqlToken* t = nullptr;
    int rc = expect_code(cursor, &t, code, error);
    if (out)
        *out = t;
    return scan_return(rc, t != nullptr);
}

} // namespace

char* sv_scan_word(char** cursor, int mode, int letters) {
    if (!cursor || !*cursor || !shared_token())
        return nullptr;
    char* p = *cursor;
    // Only the space character separates words; tabs and line breaks are not skipped.
    while (*p == ' ')
        ++p;
    // A ";" where a word would begin ends the text for good: the terminator is written into the
    // caller's buffer, also when peeking, so nothing behind it is scanned. The text must therefore
    // be writable.
    if (*p == ';')
        *p = '\0';
    char* start = p;
    char* out = g_shared_text;
    int kept = 0;
    char quote = 0;
    bool in_string = false;
    bool cut_string = false;
    // Characters beyond SQL_TOKEN_TEXT are dropped while the scan goes on, so the cursor still
    // passes the whole word and the rest does not come back as a word of its own.
    auto take = [&](char c) {
        if (kept < SQL_TOKEN_TEXT)
            out[kept++] = c;
        else if (in_string)
            cut_string = true;
    };
    while (*p) {
        char c = *p;
        // Tested before anything else so that the second byte is never taken for a quote, a blank
        // or an operator, nor upper-cased. The look at p[1] keeps a lone lead byte at the end from
        // carrying the scan past the terminator.
        if (p[1] && msg_is_lead_byte(p)) { // a double-byte character stays whole
            take(p[0]);
            take(p[1]);
            p += 2;
            continue;
        }
        if (in_string) {
            // Must come before the test for a closing quote, or 'it''s' would end after "it". Only
            // the kind of quote that opened the string counts, so the other kind is ordinary text
            // inside it.
            if (c == quote && p[1] == quote) { // a doubled quote is one quote
                take(quote);
                p += 2;
                continue;
            }
            if (c == quote) {
                *p++ = '\'';
                // Taken while in_string is still true: if the closing quote is the first character
                // that no longer fits, cut_string is set and the quote is restored after the loop.
                take('\'');
                in_string = false;
                break;
            }
            take(c);
            ++p;
            continue;
        }
        if (c == ' ')
            break;
        // Such a character is a word by itself. After other characters it ends the word and stays
        // for the next scan, so "A,B" gives "A", "," and "B".
        if (ends_alone(c)) {
            if (kept == 0) {
                take(c);
                ++p;
            }
            break;
        }
        if (c == '<' || c == '>') {
            if (kept == 0) {
                take(c);
                ++p;
                // Joins the second character of an operator: "A<=5" gives "A", "<=" and "5". With
                // a blank between them the two characters are separate words.
                if (*p == '<' || *p == '>' || *p == '=')
                    take(*p++);
            }
            break;
        }
        if (c == '\'' || c == '"') {
            if (kept > 0)
                break;
            quote = c;
            in_string = true;
            *p++ = '\'';
            // The kept text opens with a single quote whichever kind was written, so
            // sv_classify_word has one character to test for.
            take('\'');
            continue;
        }
        take(letters == SQL_UPPER ? upper(c) : c);
        ++p;
    }
    // A string cut to the kept length keeps its closing quote.
    if (cut_string)
        out[SQL_TOKEN_TEXT - 1] = '\'';
    // Still true when the text ended inside the string. Every scan that gets this far overwrites
    // it, so parse_value looks at it before reading on.
    g_open_string = in_string;
    out[kept] = '\0';
    *cursor = (mode == SQL_PEEK) ? start : p;
    // Null means that no word was left. An empty string literal is still a word, since its two
    // quotes are kept.
    return kept ? out : nullptr;
}

SqlToken* sv_read_token(char** cursor, int mode, int record, int letters, int classify) {
    if (!shared_token())
        return nullptr;
    char* text = sv_scan_word(cursor, mode, letters);
    // Peeked words are noted too, so the last word may be one that has not been consumed yet.
    note_last(text);
    if (!text)
        return nullptr;
    SqlToken* t = g_shared;
    // An own token is a separate allocation that the caller frees with sv_free_token. If it fails,
    // the result is null just as at the end of the text, although in consume mode the cursor has
    // already moved.
    if (record == SQL_OWN) {
        t = sv_new_token(text);
        if (!t)
            return nullptr;
    }
    // The shared record may still carry a binding from an earlier use.
    t->binding = -1;
    if (classify) {
        t->code = static_cast<int16_t>(sv_classify_word(text));
        t->klass = static_cast<int16_t>(sv_token_class(t->code));
    } else {
        // Without classification even a keyword or a number is handed out as a name.
        t->code = SQL_NAME;
        t->klass = SQL_C_NAME;
    }
    if (mode == SQL_CONSUME)
        ++g_words;
    return t;
}

SqlToken* sv_take_token(char** cursor) {
    return sv_read_token(cursor, SQL_CONSUME, SQL_OWN, SQL_UPPER, 1);
}
SqlToken* sv_peek_token(char** cursor) {
    return sv_read_token(cursor, SQL_PEEK, SQL_SHARED, SQL_UPPER, 1);
}
// The token is valid only until the next scan.
SqlToken* sv_next_token(char** cursor) {
    return sv_read_token(cursor, SQL_CONSUME, SQL_SHARED, SQL_UPPER, 1);
}
SqlToken* sv_next_raw_token(char** cursor) {
    return sv_read_token(cursor, SQL_CONSUME, SQL_SHARED, SQL_ASIS, 0);
}
// Starts the word count again, so this belongs at the start of a statement.
SqlToken* sv_first_token(char** cursor) {
    g_words = 0;
    return sv_next_token(cursor);
}

int sv_word_count(void) {
    return g_words;
}

const char* sv_last_word(void) {
    return g_have_last ? g_last_word : nullptr;
}

// Returns the position in the table, or -1 for no match, a null argument or an empty table. The
// comparison is case-sensitive, so keywords are found only in upper-case text.
int sv_keyword_index(const char* text, const SqlKeyword* table, int count) {
    if (!text || !table)
        return -1;
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int cmp = std::strcmp(text, table[mid].text);
        if (cmp == 0)
            return mid;
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

int sv_classify_word(const char* text) {
    int i = sv_keyword_index(text, sv_keywords, sv_keyword_count);
    if (i >= 0)
        return sv_keywords[i].code;
    if (!text)
        return SQL_NAME;
    // Only the first character decides, so "12AB" is also SQL_NUMBER; the remaining characters are
    // left to number_code.
    if ((text[0] >= '0' && text[0] <= '9') || text[0] == '.')
        return SQL_NUMBER;
    if (text[0] == '\'')
        return SQL_STRING;
    return SQL_NAME;
}

// Classes follow from code ranges, so a new keyword's code must fall into the range of its class.
// A code outside them all gives SQL_C_NONE, which expect_name reports as reserved and parse_value
// as a missing value.
int sv_token_class(int code) {
    if (code == 20)
        return SQL_C_FOR;
    if (code >= 30 && code <= 34)
        return SQL_C_PUNCT;
    if (code >= 40 && code <= 44)
        return SQL_C_BOOL;
    if (code == 60 || code == 61)
        return SQL_C_VALUES;
    if (code == 80)
        return SQL_C_SET;
    if (code >= 90 && code <= 93)
        return SQL_C_ORDER;
    if (code >= 100 && code <= 102)
        return SQL_C_INDEX;
    if (code == 140)
        return SQL_C_TABLE;
    if (code >= 150 && code <= 152)
        return SQL_C_FROM;
    if (code >= 170 && code <= 177)
        return SQL_C_COMPARE;
    if (code == 190)
        return SQL_C_PARAM;
    if (code >= 191 && code <= 193)
        return SQL_C_LITERAL;
    if (code >= 260 && code <= 268)
        return SQL_C_STMT;
    if (code >= 269 && code <= 272)
        return SQL_C_OPTION;
    if (code >= 380 && code <= 385)
        return SQL_C_TYPE;
    if (code >= 400 && code <= 499)
        return SQL_C_UNSUPPORTED;
    if (code == 500)
        return SQL_C_NAME;
    return SQL_C_NONE;
}

SqlToken* sv_new_token(const char* text) {
    if (!text)
        text = "";
    size_t n = std::strlen(text);
    // Record and text share one allocation: a single free releases both, and the text cannot grow
    // in place.
    auto* t = static_cast<SqlToken*>(gobj_mem_alloc(sizeof(SqlToken) + n + 1));
    if (!t)
        return nullptr;
    t->text = reinterpret_cast<char*>(t + 1);
    std::memcpy(t->text, text, n + 1);
    t->binding = -1;
    return t;
}

SqlToken* sv_new_op_token(int klass, int code) {
    SqlToken* t = sv_new_token("");
    if (t) {
        t->klass = static_cast<int16_t>(klass);
        t->code = static_cast<int16_t>(code);
    }
    return t;
}

SqlToken* sv_copy_token(const SqlToken* token) {
    if (!token)
        return nullptr;
    SqlToken* t = sv_new_token(token->text);
    if (t) {
        t->code = token->code;
        t->klass = token->klass;
        t->binding = token->binding;
    }
    return t;
}

// The shared token is skipped, so callers may pass whichever kind they hold, or null.
void sv_free_token(SqlToken* token) {
    if (token && token != g_shared)
        gobj_mem_free(token);
}

void sv_token_error(const SqlToken* token, int mode) {
    // Mode 10 prints a trace line with the word's number and code; other modes, or a null token,
    // pass the current error and the word to sv_error_text.
    if (mode == 10 && token) {
        std::printf("word #% 3d,% 4d, \"%s\"\n", g_words, token->code,
                    token->text ? token->text : "");
    } else {
        sv_error_text(sv_error(), token ? token->text : nullptr);
    }
    std::fflush(stdout);
}

// Returns 0 or -1. A failure in mode 1 leaves the current error as it was, while mode 2 sets
// SQLERR_INVNUMBER.
int sv_check_number(const char* text, int mode) {
    return scan_return(number_code(text, mode), true);
}

int sv_expect_and(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_AND, SQLERR_EXPAND);
}
int sv_expect_by(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_BY, SQLERR_EXPBY);
}
int sv_expect_rparen(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_RPAREN, SQLERR_EXPCLSPAREN);
}
int sv_expect_comma(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_COMMA, SQLERR_EXPCOMMA);
}
int sv_expect_equal(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_EQ, SQLERR_EXPEQUAL);
}
int sv_expect_from(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_FROM, SQLERR_EXPFROM);
}
int sv_expect_null(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_NULL, SQLERR_EXPNULL);
}
int sv_expect_on(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_ON, SQLERR_EXPON);
}
int sv_expect_lparen(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_LPAREN, SQLERR_EXPOPNPAREN);
}
int sv_expect_order(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_ORDER, SQLERR_EXPORDER);
}
int sv_expect_set(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_SET, SQLERR_EXPSET);
}
int sv_expect_where(char** c, SqlToken** o) {
    return expect_entry(c, o, SQL_WHERE, SQLERR_EXPWHERE);
}

int sv_expect_type(char** cursor, SqlToken** out) {
    SqlToken* t = nullptr;
    int rc = sv_expect_type_code(cursor, &t);
    if (out)
        *out = t;
    return scan_return(rc, t != nullptr);
}

int sv_expect_number(char** cursor, SqlToken** out) {
    SqlToken* t = nullptr;
    // A word that is no number sets SQLERR_EXPNUMBER, but "2.5" fails the digits-only check and
    // returns -1 without setting an error.
    int rc = sv_expect_number_code(cursor, &t);
    if (out)
        *out = t;
    return scan_return(rc, t != nullptr);
}

// With `shared` zero the caller owns the token and must free it.
int sv_expect_name(char** cursor, SqlToken** out, int shared) {
    bool have_token = false;
    return scan_return(expect_name(cursor, out, shared, &have_token), have_token);
}

int sv_parse_value(char** cursor, SqlToken** out, int shared) {
    bool have_token = false;
    return scan_return(parse_value(cursor, out, shared, &have_token), have_token);
}

// ---- Code forms ------------------------------------------------------------

int sv_expect_code(char** cursor, SqlToken** out, int code) {
    // These pairs repeat those of the sv_expect_ functions above, and the two must be kept in
    // step.
    static const struct {
        int code;  // the expected token
        int error; // its error
    } checks[] = {
        {SQL_AND, SQLERR_EXPAND},     {SQL_BY, SQLERR_EXPBY},    {SQL_RPAREN, SQLERR_EXPCLSPAREN},
        {SQL_COMMA, SQLERR_EXPCOMMA}, {SQL_EQ, SQLERR_EXPEQUAL}, {SQL_FROM, SQLERR_EXPFROM},
        {SQL_NULL, SQLERR_EXPNULL},   {SQL_ON, SQLERR_EXPON},    {SQL_LPAREN, SQLERR_EXPOPNPAREN},
        {SQL_ORDER, SQLERR_EXPORDER}, {SQL_SET, SQLERR_EXPSET},  {SQL_WHERE, SQLERR_EXPWHERE},
    };
    for (const auto& c : checks)
        if (c.code == code)
            return expect_code(cursor, out, code, c.error);
    // An unlisted code is refused before anything is read: the cursor and `out` stay untouched.
    return SQLERR_INVARGS;
}

int sv_expect_type_code(char** cursor, SqlToken** out) {
    SqlToken* t = sv_next_token(cursor);
    if (out)
        *out = t;
    return t && t->klass == SQL_C_TYPE ? 0 : SQLERR_EXPDATATYPE;
}

// Like the other code forms, this returns the error code and leaves the current error to the
// caller.
int sv_expect_number_code(char** cursor, SqlToken** out) {
    SqlToken* t = sv_next_token(cursor);
    if (out)
        *out = t;
    if (!t || t->code != SQL_NUMBER)
        return SQLERR_EXPNUMBER;
    return number_code(t->text, 1);
}

int sv_expect_name_code(char** cursor, SqlToken** out, int shared) {
    bool have_token = false;
    return expect_name(cursor, out, shared, &have_token);
}

int sv_parse_value_code(char** cursor, SqlToken** out, int shared) {
    bool have_token = false;
    return parse_value(cursor, out, shared, &have_token);
}
