// acp: the AC token scanner.
//
// Reads the system's structured text files (AC files, the AC title list and
// map, drawing interchange files) one token at a time.  It is one
// process-wide scanner over one open file: a parser opens a file, installs
// its keyword table, pulls tokens, may push one token or one character back,
// reads the shared token text directly, and closes the file.  It also offers
// the helpers such parsers share: punctuation checks, string and number
// readers, a number converter with base prefixes, an integer reader that
// falls back to #define expressions (base/def.h), heap copies, and the
// error reports, which go to the user through host_error_box.
//
// Files made on Windows read the same: a carriage return before a line feed
// is dropped; acp_tell/acp_seek positions stay true byte offsets.  Lines are
// counted from 0 (the first line of a file is line 0).
//
// Raw tokens (acp_scan):
//   white space is skipped; "#" or "*" starts a comment to the end of line;
//   a double quote or apostrophe starts a quoted string closed by the same
//   character, with the escapes \ooo (a digit and up to three more, read as
//   octal), \xhhhh (up to four hex digits), \b \n \t, backslash-newline (a
//   continued line) and backslash-any (that character); contents at most 256
//   characters, NUL bytes dropped;
//   any other run of characters up to a stop character (, ; | # * ' " ( ) {
//   } white space, end of file) is a word: its first 255 characters are kept,
//   and the stop character becomes acp_pushed_char.
// The scanner is not re-entrant and is used from one thread.
#pragma once

#include <cstdint>

struct MsgNode;

// Token codes.
enum {
    ACP_EOF = -1,     // end of file
    ACP_WORD = 0,     // a word (text in acp_token_text)
    ACP_LPAREN = 40,  // "("
    ACP_RPAREN = 41,  // ")"
    ACP_COMMA = 44,   // "," or "|"
    ACP_SEMI = 59,    // ";"
    ACP_LBRACE = 123, // "{"
    ACP_RBRACE = 125, // "}"
    ACP_NUMBER = 256, // a word beginning with a digit or "-" and a digit (acp_token only)
    ACP_STRING = 257, // a quoted string (contents in acp_token_text)
};

// Size of acp_token_text (256 characters and a terminator).
#define ACP_TOKEN_SIZE 257

// One keyword of a parser's table; a table ends with a null word.
struct AcpKeyword {
    const char* word; // the keyword (matched ignoring ASCII letter case)
    int code;         // its token code (differs from the fixed codes above)
};

// Shared scanner state, read and set by the parsers directly.
extern char acp_token_text[ACP_TOKEN_SIZE]; // text of the current token ("" for punctuation)
extern int acp_pushed_char;                 // one character of look-ahead, -1 end of file, 0 none
extern int acp_pushed_token;                // a token code the next scan returns, 0 none
extern const AcpKeyword* acp_keywords;      // keyword table consulted by acp_token
extern const MsgNode* acp_xlate_tree;       // tree translating braced strings, or null

// Opens a file for scanning (the path text is kept, not copied, until
// acp_close).  Sets the line counter to 0 and clears the pushed character
// and token.  Returns 0, or -1 when the file cannot be opened (nothing is
// reported).
int acp_open(const char* path);

// Closes the open file.  Returns the close result (0 when none was open).
int acp_close(void);

// Next raw token code (ACP_* above; words give ACP_WORD).
int acp_scan(void);

// acp_scan, then classifies a word: ACP_NUMBER for a number, the code of
// the first keyword equal to it ignoring letter case, else ACP_WORD.
int acp_token(void);

// Drops the pushed token and discards characters through the next line
// feed (the pushed character first when there is one); counts one line.
// Returns 0, or -1 when the end of file was reached.
int acp_skip_line(void);

// Reads a double-quoted string standing next on the current line into
// acp_token_text (white space skipped but not past a line feed, which is
// counted); the character after the string becomes the pushed character.
// A pushed token is returned instead (and cleared).  Returns 0, or -1 when
// the line holds no string.
int acp_read_quoted(void);

// Reads the rest of a field of the current line up to "," ";" or the line
// feed (leading white space skipped; the first 255 characters kept, blanks
// inside and at the end too); the stop character becomes the pushed
// character.  A pushed token is returned instead (and cleared).  Returns 0,
// or -1 at the end of the line (the line feed counted) or of the file.
int acp_read_field(void);

// Reads the rest of the current line (at most 255 characters, the line feed
// included when it fits), starting with the pushed character when one is
// pending, into acp_token_text; counts one line.  Returns 0.
int acp_read_rest(void);

// Current byte offset in the file (-1 without a file); stores the line
// counter through line when not null.
long acp_tell(int* line);

// Moves to a byte offset from the start of the file and sets the line
// counter; the pushed character and token stay (the caller clears them).
// Returns 0, or -1 without a file or when the seek fails.
int acp_seek(long pos, int line);

// Expects a quoted string (else reports expected "STRING").  A string
// "{...}" is braced: it loses the braces and, when acp_xlate_tree is set,
// *out receives the translation of the inner text through that tree.
//   out: receives a heap copy (free with gobj_mem_free)
//   raw: null, or receives a heap copy of the text without braces
// Returns 0, or -1 when no copy was made (outputs null).
int acp_get_string_raw(char** out, char** raw);

// acp_get_string_raw without the raw output.
int acp_get_string(char** out);

// Expects a number token (else reports expected "NUMBER") and converts it
// with acp_parse_number.  Returns 0, or -1 (an unconvertible number is not
// reported).
int acp_get_number(int32_t* out);

// Reads a raw token: a word is converted with acp_parse_number, else
// evaluated over the #define names (def_eval).  Returns 0 with the value,
// or -1 for any other token or a word that does not evaluate (no report).
int acp_get_int(int32_t* out);

// Expect "(" ")" or "," (the bar counts as a comma); else report expected
// "(" ")" or "COMMA".  Return 0 or -1.
int acp_expect_lparen(void);
int acp_expect_rparen(void);
int acp_expect_comma(void);

// Reports a syntax error: the text of key "exp" followed by what.  Returns
// the result of acp_error.
int acp_expected(const char* what);

// Shows "PATH(LINE) MESSAGE: TOKEN" (message at most 128 characters, all at
// most 255) through host_error_box with the caption text of ACPARSER, TOKEN
// the current token's text (acp_error_at with acp_token_text).  LINE is the
// line counter plus acp_line_origin.  Returns the hook's result.
int acp_error(const char* message);

// Shows "PATH(LINE) MESSAGE: TOKEN" as acp_error, with the token given
// ("PATH(LINE) MESSAGE" when it is null or empty).  Counts the error in
// acp_error_count.  Returns the hook's result.
int acp_error_at(const char* message, const char* token);

// Added to the 0-based line counter where an error names its line: 0
// (the default) shows the counter, 1 the line as an editor counts it.  The
// interchange reader sets 1 while it reads.
extern int acp_line_origin;

// Errors shown by acp_error and acp_error_at so far (a parser that wants
// one text per fault compares it before and after a step).
extern int acp_error_count;

// Reports an allocation failure: the text of "nomemfor" followed by what,
// caption the text of "Fatal".  Returns the hook's result.
int acp_nomem(const char* what);

// Heap copy (gobj_mem_alloc) of text; null for null.  An allocation failure
// is reported with acp_nomem("string") and gives null.
char* acp_strdup(const char* text);

// Heap copy of at most the first n characters, terminated; null when text is
// null or n < 1.  Allocation failure as acp_strdup.
char* acp_strndup(const char* text, int n);

// Converts a number text: an optional "-"; "0b" base 2, "0d"/"0n" base 10,
// "0o" base 8, "0x" base 16 (prefix letters lower case), another leading "0"
// base 8, else base 10; digits 0-9 then letters a-z/A-Z (10 to 35), each
// below the base; 32-bit wrapping arithmetic.  The number ends at the end,
// a tab, line feed or carriage return, or at any other non-alphanumeric
// character followed by white space.  "" and "-" give 0.
// Returns 0 with *out set, or 1 when the text is not a valid number (*out
// unchanged).
int acp_parse_number(const char* text, int32_t* out);

// Line counter of the open file.
int acp_line(void);
