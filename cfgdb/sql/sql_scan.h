// sql_scan: the SQL engine's scanner, keyword table and token checks.
//
// The scanner cuts a statement text into words (names, keywords, numbers,
// quoted strings, operators and punctuation), gives each word a token code
// from the keyword table and a token class derived from the code, and offers
// the grammar reading operations (consume or peek, into the shared token or
// an own copy) and "expect" checks that read one token and fail with a parse
// error code (sql_err.h) when it is not the expected one.  The checks come
// in two forms: the sv_expect_ functions as entry points, which set the
// current error, and the code forms the grammar uses (end of this header),
// which return their code and leave the current error alone.
//
// Reading modifies the statement text: a ";" at the start of a word becomes
// the end of the text, and the quotes around a quoted string become "'".
// Inside a quoted string two quote characters in a row stand for one quote
// character, which the word keeps ("'it''s'" scans as the word 'it's').
// Words outside quotes are upper-cased (except by sv_next_raw_token; the
// two bytes of a double-byte character are kept as they are); at
// most SQL_TOKEN_TEXT characters of a word are kept, the rest is skipped.
//
// The shared token is one process-wide record that every read into it
// overwrites; own copies belong to the caller and go back through
// sv_free_token.  All state is process-wide and unguarded (one thread).
#pragma once

#include <cstdint>

// Longest word kept.
constexpr int SQL_TOKEN_TEXT = 256;

// Token codes.
enum SqlTokenCode {
    SQL_FOR = 20,
    SQL_COMMA = 30,
    SQL_LPAREN = 32,
    SQL_RPAREN = 33,
    SQL_STAR = 34,
    SQL_WHERE = 40,
    SQL_BETWEEN = 41,
    SQL_NOT = 42,
    SQL_OR = 43,
    SQL_AND = 44,
    SQL_VALUES = 60,
    SQL_INTO = 61,
    SQL_SET = 80,
    SQL_ORDER = 90,
    SQL_BY = 91,
    SQL_DESC = 92,
    SQL_ASC = 93,
    SQL_INDEX = 100,
    SQL_UNIQUE = 101,
    SQL_ON = 102,
    SQL_TABLE = 140,
    SQL_FROM = 150,
    SQL_CREATE = 151,
    SQL_DROP = 152,
    SQL_LT = 170,
    SQL_LE = 171,
    SQL_NE = 172,
    SQL_EQ = 173,
    SQL_GT = 174,
    SQL_GE = 175,
    SQL_IS = 176,     // also the comparison IS NULL
    SQL_ISNOT = 177,  // the comparison IS NOT NULL
    SQL_PARAM = 190,  // "?"
    SQL_STRING = 191, // quoted string, with its quotes
    SQL_NUMBER = 192,
    SQL_NULL = 193,
    SQL_SELECT = 260,
    SQL_UPDATE = 261,
    SQL_INSERT = 262,
    SQL_DELETE = 263,
    SQL_INT = 380,
    SQL_SMALLINT = 381,
    SQL_FLOAT = 382,
    SQL_CHAR = 383,
    SQL_DATE = 384,
    SQL_DECIMAL = 385,
    SQL_PLUS = 400,
    SQL_MINUS = 401,
    SQL_SLASH = 402,
    SQL_NAME = 500,
};

// Token classes (sv_token_class).
enum SqlTokenClass {
    SQL_C_NONE = -1,
    SQL_C_NAME = 800,        // 500
    SQL_C_PARAM = 801,       // 190
    SQL_C_LITERAL = 802,     // 191 to 193
    SQL_C_OPTION = 803,      // 269 to 272: the statement layer's statement types
    SQL_C_TYPE = 804,        // 380 to 385: data type words
    SQL_C_STMT = 805,        // 260 to 268: statement words and types
    SQL_C_COMPARE = 806,     // 170 to 177
    SQL_C_FROM = 807,        // 150 to 152: FROM, CREATE, DROP
    SQL_C_TABLE = 808,       // 140
    SQL_C_INDEX = 809,       // 100 to 102: INDEX, UNIQUE, ON
    SQL_C_ORDER = 810,       // 90 to 93: ORDER, BY, DESC, ASC
    SQL_C_SET = 811,         // 80
    SQL_C_VALUES = 812,      // 60, 61: VALUES, INTO
    SQL_C_BOOL = 813,        // 40 to 44: WHERE, BETWEEN, NOT, OR, AND
    SQL_C_FOR = 814,         // 20
    SQL_C_PUNCT = 815,       // 30 to 34: "," "(" ")" "*"
    SQL_C_UNSUPPORTED = 816, // 400 to 499: SQL words the engine does not support
};

// One token.
struct SqlToken {
    int16_t code;    // token code (SqlTokenCode, a keyword's code)
    int16_t klass;   // token class (SqlTokenClass)
    int16_t binding; // -1 when read; later the parameter or column number bound to
    char* text;      // the word as scanned, at most SQL_TOKEN_TEXT characters
};

// One entry of a keyword table (sorted by the byte values of the texts).
struct SqlKeyword {
    const char* text; // the word, upper case
    int16_t code;     // its token code
};

// The keyword table and its length (75).
extern const SqlKeyword sv_keywords[];
extern const int sv_keyword_count;

// Reading modes.
enum SqlReadMode { SQL_CONSUME = 0, SQL_PEEK = 1 };
enum SqlRecord { SQL_SHARED = 0, SQL_OWN = 1 };
enum SqlCase { SQL_UPPER = 0, SQL_ASIS = 1 };

// ---- Reading ---------------------------------------------------------------

// Reads the next word at *cursor.
//   cursor:   address of the caller's text cursor; consuming moves it past
//             the word, peeking only past the leading blanks
//   mode:     SQL_CONSUME or SQL_PEEK
//   record:   SQL_SHARED (the shared token) or SQL_OWN (a new own copy)
//   letters:  SQL_UPPER or SQL_ASIS
//   classify: non-zero gives the code and class of the word; zero gives
//             code 500 (name) and class 800
// Returns the token, or null at the end of the text (or when an own copy
// cannot be allocated).  Consuming adds 1 to the word counter.
SqlToken* sv_read_token(char** cursor, int mode, int record, int letters, int classify);

// Consumes the next word as an own, upper-cased, classified copy.
SqlToken* sv_take_token(char** cursor);
// Peeks at the next word in the shared token (upper-cased, classified).
SqlToken* sv_peek_token(char** cursor);
// Consumes the next word into the shared token (upper-cased, classified).
SqlToken* sv_next_token(char** cursor);
// Consumes the next word into the shared token as written, code 500.
SqlToken* sv_next_raw_token(char** cursor);
// Sets the word counter to 0, then reads like sv_next_token.
SqlToken* sv_first_token(char** cursor);

// Scans one word (into the shared token's text).  Returns the text, or null
// when the word is empty (end of text).
char* sv_scan_word(char** cursor, int mode, int letters);

// The number of words consumed since the statement's first word.
int sv_word_count(void);

// The text of the last word read (the shared or own token of the most recent
// read), or null when the most recent read found the end of the text.
const char* sv_last_word(void);

// ---- Codes, classes and token records --------------------------------------

// Token code of a word: a keyword's code; otherwise 192 (number) for a first
// character that is a digit or ".", 191 for a first "'", else 500 (name).
int sv_classify_word(const char* text);

// Entry number of `text` in `table` (`count` entries) by binary search with
// exact comparison; -1 when absent.
int sv_keyword_index(const char* text, const SqlKeyword* table, int count);

// Class of a token code (SqlTokenClass; -1 for codes outside the classes).
int sv_token_class(int code);

// A new own token with a copy of `text`, binding -1, code and class 0; null
// when memory runs out.
SqlToken* sv_new_token(const char* text);

// A new own token without text (empty), binding -1; null when memory runs out.
SqlToken* sv_new_op_token(int klass, int code);

// An own copy of `token` (text, code, class, binding); null for null or when
// memory runs out.
SqlToken* sv_copy_token(const SqlToken* token);

// Frees an own token; null and the shared token are ignored.
void sv_free_token(SqlToken* token);

// Mode 10 with a token: prints the trace line "word #% 3d,% 4d, \"%s\"" (word
// counter, code, text) to standard output.  Otherwise formats the current
// error's message (sv_error_text) with the token's text, or without a word
// when token is null.  Flushes standard output.
void sv_token_error(const SqlToken* token, int mode);

// 0 when every character of `text` is a digit; in mode 2 a "." is allowed
// too.  Otherwise -1: mode 1 sets no error code, mode 2 sets -1527.
int sv_check_number(const char* text, int mode);

// ---- Expect checks ---------------------------------------------------------
// Each reads one token with sv_next_token into *out (also on failure) and
// returns 0, or -1 with the current error set (also when there is no token).

int sv_expect_and(char** cursor, SqlToken** out);    // AND, else -1511
int sv_expect_by(char** cursor, SqlToken** out);     // BY, else -1515
int sv_expect_rparen(char** cursor, SqlToken** out); // ")", else -1503
int sv_expect_comma(char** cursor, SqlToken** out);  // ",", else -1506
int sv_expect_type(char** cursor, SqlToken** out);   // a data type word, else -1508
int sv_expect_equal(char** cursor, SqlToken** out);  // "=", else -1517
int sv_expect_from(char** cursor, SqlToken** out);   // FROM, else -1514
int sv_expect_null(char** cursor, SqlToken** out);   // NULL, else -1512
// A number of digits only; -1509 for a non-number, -1 without a code for a
// number with other characters.
int sv_expect_number(char** cursor, SqlToken** out);
int sv_expect_on(char** cursor, SqlToken** out);     // ON, else -1504
int sv_expect_lparen(char** cursor, SqlToken** out); // "(", else -1505
int sv_expect_order(char** cursor, SqlToken** out);  // ORDER, else -1528
int sv_expect_set(char** cursor, SqlToken** out);    // SET, else -1516
int sv_expect_where(char** cursor, SqlToken** out);  // WHERE, else -1513

// Reads a name into *out: the shared token when `shared` is non-zero, else
// an own copy.  A name is accepted, and so is a statement-layer word (class
// 803, turned into a name).  Errors: -1524 for a parameter marker,
// punctuation, a string, a number, "+", "-", "/" or no token; -1530 for NULL,
// the unsupported words and any other keyword; -1100 when a copy fails.
// On failure *out is the token read (shared) or null.
int sv_expect_name(char** cursor, SqlToken** out, int shared);

// Reads a value into *out (shared token when `shared` is non-zero, else an
// own copy): a parameter marker, a quoted string, NULL or a number, with an
// optional sign in front of a number joined to its text.  Errors: -1501 for
// an unsupported word, -1510 for any other non-value or no token, -1527 for
// a number with characters other than digits and ".", -1 (-1100) when a copy
// fails.
int sv_parse_value(char** cursor, SqlToken** out, int shared);

// ---- Code forms ------------------------------------------------------------
// The checks above for the engine's own grammar: each reads as its entry
// point does and returns 0 or the error code, leaving the current error
// alone; without a token the check's own code is returned.

// sv_expect_number's "a number with other characters": failed, no code.
constexpr int SQL_SCAN_NO_CODE = -1;

// One of the token checks by its expected code: SQL_AND, SQL_BY, SQL_RPAREN,
// SQL_COMMA, SQL_EQ, SQL_FROM, SQL_NULL, SQL_ON, SQL_LPAREN, SQL_ORDER,
// SQL_SET or SQL_WHERE; returns 0 or that check's error (SQLERR_INVARGS for
// another code).
int sv_expect_code(char** cursor, SqlToken** out, int code);
// sv_expect_type: 0 or SQLERR_EXPDATATYPE.
int sv_expect_type_code(char** cursor, SqlToken** out);
// sv_expect_number: 0, SQLERR_EXPNUMBER, or SQL_SCAN_NO_CODE.
int sv_expect_number_code(char** cursor, SqlToken** out);
// sv_expect_name: 0, SQLERR_EXPCOLNAME, SQLERR_RESERVED or SQLERR_MEMORY.
int sv_expect_name_code(char** cursor, SqlToken** out, int shared);
// sv_parse_value: 0, SQLERR_UNSUPP, SQLERR_EXPPARAM, SQLERR_INVNUMBER or
// SQLERR_MEMORY.
int sv_parse_value_code(char** cursor, SqlToken** out, int shared);
