// The process-wide AC token scanner and its helpers.
#include "base/acp.h"

#include "base/def.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"

#include <cstdio>
#include <cstring>

// Turns a text file into tokens (quoted strings, punctuation, numbers, keywords, plain words) and
// builds typed readers, error reports and number parsing on top of them. Bytes flow from the file
// through a private buffer, then CR LF folding, into acp_scan, which leaves the text in
// acp_token_text and returns a code; acp_token refines that code, and the get and expect calls
// check it. All state is process-wide: one file at a time, and the next token overwrites the text,
// so callers copy what they keep. A file must be opened before scanning; the line and field
// readers work on the same position and can be mixed with token calls.
char acp_token_text[ACP_TOKEN_SIZE];
// One character of lookahead, with 0 meaning none. The end of the file is pushed as -1, which is
// not 0, so acp_next delivers it again like a character.
int acp_pushed_char;
// One token of lookahead, with 0 meaning none. acp_token_text is left alone when it is taken, so
// it still holds whatever the last read put there.
int acp_pushed_token;
// Ends at an entry whose word is null; null here means no keywords, and words then stay ACP_WORD.
// Opening or closing a file leaves it unchanged.
const AcpKeyword* acp_keywords;
const MsgNode* acp_xlate_tree;

static FILE* acp_file;            // the file being scanned, or null
static const char* acp_path = ""; // the caller's path text, for error texts
static int acp_lines;             // line feeds consumed so far

// The scanner reads through a buffer of its own: acp_buf holds the file's
// bytes from offset acp_buf_start, acp_buf_pos of them consumed, acp_buf_len
// valid.
enum { ACP_BUF_SIZE = 64 * 1024 };
static unsigned char acp_buf[ACP_BUF_SIZE];
static long acp_buf_start; // file offset of acp_buf[0]
static size_t acp_buf_pos;  // next byte to hand out
static size_t acp_buf_len;  // bytes in the buffer

static bool acp_is_space(int c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
static bool acp_is_digit(int c) {
    return c >= '0' && c <= '9';
}
static bool acp_is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
static int acp_hex(int c) {
    if (acp_is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Refills the buffer after its last byte.  false at the end of the file.
static bool acp_fill(void) {
    // The start moves on by the old length before the new read, so acp_buf_start + acp_buf_pos
    // stays the true file offset. At the end of the file the length becomes 0, which makes a
    // repeated call harmless to that sum.
    acp_buf_start += long(acp_buf_len);
    acp_buf_pos = 0;
    acp_buf_len = acp_file != nullptr ? std::fread(acp_buf, 1, ACP_BUF_SIZE, acp_file) : 0;
    return acp_buf_len > 0;
}

// Next byte of the file, -1 at the end.
static inline int acp_byte(void) {
    if (acp_buf_pos == acp_buf_len && !acp_fill())
        return -1;
    return acp_buf[acp_buf_pos++];
}

// Next character of the file, -1 at the end; CR LF reads as LF.
static int acp_read(void) {
    if (acp_file == nullptr)
        return -1;
    int c = acp_byte();
    if (c == '\r') {
        // The CR may be the last byte of the buffer, so the next block must be loaded before
        // looking for its LF. A CR at the very end of the file is returned as it is.
        if (acp_buf_pos == acp_buf_len && !acp_fill())
            return c;
        if (acp_buf[acp_buf_pos] == '\n') {
            acp_buf_pos++;
            return '\n';
        }
    }
    return c;
}

// The pushed character (consumed) when there is one, else the next one.
static int acp_next(void) {
    if (acp_pushed_char != 0) {
        int c = acp_pushed_char;
        acp_pushed_char = 0;
        return c;
    }
    return acp_read();
}

// Any file still open is closed first, even when the new path then turns out to be null or cannot
// be opened. Returns 0 or -1; on success the counters, buffer and both lookaheads start afresh.
int acp_open(const char* path) {
    if (acp_file != nullptr)
        acp_close();
    if (path == nullptr)
        return -1;
    PathObject* p = path_parse(nullptr, path);
    FILE* f = p != nullptr ? path_fopen(p, "rb") : nullptr;
    path_free(p);
    if (f == nullptr)
        return -1;
    acp_file = f;
    // Only the pointer is kept, so the caller's text must stay alive until acp_close, since error
    // texts print it.
    acp_path = path;
    acp_lines = 0;
    acp_buf_start = 0;
    acp_buf_pos = 0;
    acp_buf_len = 0;
    acp_pushed_char = 0;
    acp_pushed_token = 0;
    return 0;
}

// Returns the result of fclose, or 0 when nothing was open. The line count survives, so acp_line
// still answers after the close.
int acp_close(void) {
    int rc = 0;
    if (acp_file != nullptr)
        rc = std::fclose(acp_file);
    acp_file = nullptr;
    acp_path = "";
    acp_buf_start = 0;
    acp_buf_pos = 0;
    acp_buf_len = 0;
    return rc;
}

int acp_line(void) {
    return acp_lines;
}

// Reads a quoted string after its opening quote q into acp_token_text.
static void acp_quoted(int q) {
    int n = 0;
    // NUL values are dropped because the token is a C string. Characters beyond the buffer are
    // dropped too, yet reading goes on to the closing quote, so the scanner stays in step with the
    // file.
    auto put = [&](int v) {
        if (v != 0 && n < ACP_TOKEN_SIZE - 1)
            acp_token_text[n++] = (char)v;
    };
    int c = acp_read();
    // A string cut off by the end of the file simply ends there; the caller still receives the
    // text gathered so far.
    while (c != -1 && c != q) {
        if (c != '\\') {
            put(c);
            // The plain run that follows, straight from the buffer (a CR, a
            // NUL, the backslash and the quote take the way above).
            while (acp_buf_pos < acp_buf_len) {
                unsigned char b = acp_buf[acp_buf_pos];
                if (b == q || b == '\\' || b == '\r' || b == 0)
                    break;
                acp_buf_pos++;
                if (n < ACP_TOKEN_SIZE - 1)
                    acp_token_text[n++] = (char)b;
            }
            c = acp_read();
            continue;
        }
        c = acp_read();
        if (c == -1)
            break;
        if (c == '\n') {
            c = acp_read(); // a continued line
            continue;
        }
        if (acp_is_digit(c)) {
            // Takes the first digit and up to three more as octal and keeps the low byte: \101
            // gives 1, then 8, then 65, the letter A.
            int v = c - '0';
            c = acp_read();
            for (int i = 0; i < 3 && acp_is_digit(c); i++) {
                v = v * 8 + (c - '0');
                c = acp_read();
            }
            put(v & 0xFF);
            continue; // the character that ended the digits is processed normally
        }
        if (c == 'x') {
            int v = 0;
            c = acp_read();
            // Up to four hexadecimal digits, of which the low byte is kept: \x41 gives 4 * 16 + 1
            // = 65. With no digit after the x the value is 0 and nothing is stored.
            for (int i = 0; i < 4 && acp_hex(c) >= 0; i++) {
                v = v * 16 + acp_hex(c);
                c = acp_read();
            }
            put(v & 0xFF);
            continue;
        }
        // Other escaped characters stand for themselves, which is how a quote or a backslash gets
        // into a string.
        put(c == 'b' ? 8 : c == 'n' ? 10 : c == 't' ? 9 : c);
        c = acp_read();
    }
    acp_token_text[n] = 0;
}

// The characters that end a word: white space, the punctuation and
// quotes, and the NUL byte; looked up in a table (the scanner's hot path).
struct AcpStopTable {
    bool stop[256];
    constexpr AcpStopTable() : stop() {
        for (int c = 9; c <= 13; ++c)
            stop[c] = true;
        for (const char* p = " ,;|#*'\"(){}"; *p; ++p)
            stop[(unsigned char)*p] = true;
        stop[0] = true;
    }
};
static constexpr AcpStopTable acp_stops;

static bool acp_is_stop(int c) {
    // The end of the file counts as a stop; testing it first also keeps -1 from being looked up as
    // index 255.
    return c < 0 || acp_stops.stop[c & 0xFF];
}

// The token pushed back, now taken (0 when none is).
static int take_pushed_token(void) {
    int t = acp_pushed_token;
    acp_pushed_token = 0;
    return t;
}

// Reads past blanks other than the line end; the first other character.
static int skip_line_blanks(void) {
    int c = acp_read();
    while (c != -1 && c != '\n' && acp_is_space(c))
        c = acp_read();
    return c;
}

// Returns a pushed token first; otherwise skips white space and comments and reads one token.
// Words are not classified here, so numbers and keywords come back as ACP_WORD; acp_token sorts
// them out.
int acp_scan(void) {
    if (int t = take_pushed_token())
        return t;
    acp_token_text[0] = 0;
    int c = acp_next();
    for (;;) {
        while (c != -1 && acp_is_space(c)) {
            if (c == '\n')
                acp_lines++;
            // Only the space character is skipped here, since a line feed must pass through the
            // loop above to be counted and a CR through acp_read to be folded.
            while (acp_buf_pos < acp_buf_len && acp_buf[acp_buf_pos] == ' ')
                acp_buf_pos++; // a run of blanks (indentation)
            c = acp_read();
        }
        // A # or * where a token would begin starts a comment up to the line end. The line feed is
        // left in c, so the next round of the loop counts it.
        if (c != '#' && c != '*')
            break;
        while (c != -1 && c != '\n')
            c = acp_read();
    }
    switch (c) {
    case -1:
        return ACP_EOF;
    case '"':
    case '\'':
        acp_quoted(c);
        return ACP_STRING;
    case '(':
        return ACP_LPAREN;
    case ')':
        return ACP_RPAREN;
    case ',':
    case '|':
        return ACP_COMMA;
    case ';':
        return ACP_SEMI;
    case '{':
        return ACP_LBRACE;
    case '}':
        return ACP_RBRACE;
    default:
        break;
    }
    int n = 0;
    // A NUL byte is the one stop that can arrive here as the first character; it yields a word
    // with empty text. The character has been consumed, so scanning still moves forward.
    while (!acp_is_stop(c)) {
        if (n < ACP_TOKEN_SIZE - 2)
            acp_token_text[n++] = (char)c;
        // The rest of the word straight from the buffer (CR is a stop).
        while (acp_buf_pos < acp_buf_len) {
            unsigned char b = acp_buf[acp_buf_pos];
            if (acp_stops.stop[b])
                break;
            acp_buf_pos++;
            if (n < ACP_TOKEN_SIZE - 2)
                acp_token_text[n++] = (char)b;
        }
        c = acp_read();
    }
    acp_token_text[n] = 0;
    // The stop character belongs to the next token and is handed back. When it is a line feed it
    // is not counted yet, so an error about this word names the word's own line.
    acp_pushed_char = c;
    return ACP_WORD;
}

static int acp_ascii_casecmp(const char* a, const char* b) {
    for (;; a++, b++) {
        int x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y || x == 0)
            return x - y;
    }
}

// A digit, or a minus before a digit, makes the word an ACP_NUMBER by its start alone: 12ab passes
// here and is rejected later by acp_parse_number. Keywords are compared without regard to ASCII
// case, and the first match in the table gives the code.
int acp_token(void) {
    int t = acp_scan();
    if (t != ACP_WORD)
        return t;
    const char* s = acp_token_text;
    if (acp_is_digit((unsigned char)s[0]) || (s[0] == '-' && acp_is_digit((unsigned char)s[1])))
        return ACP_NUMBER;
    // The first characters are compared first (equal ignoring case means
    // equal with bit 0x20 set); the whole word only where they agree.
    const int first = (unsigned char)s[0] | 0x20;
    if (acp_keywords != nullptr)
        for (const AcpKeyword* k = acp_keywords; k->word != nullptr; k++)
            if (((unsigned char)k->word[0] | 0x20) == first && acp_ascii_casecmp(k->word, s) == 0)
                return k->code;
    return ACP_WORD;
}

int acp_skip_line(void) {
    acp_pushed_token = 0;
    // Begins with the pushed character: when the last word ended at the line feed, that line feed
    // already ends the line, and reading past it would skip the following line as well.
    int c = acp_next();
    while (c != -1 && c != '\n')
        c = acp_read();
    acp_lines++;
    return c == -1 ? -1 : 0;
}

// Expects a double-quoted string on the current line; any other first character, the line end
// included, is consumed and gives -1. It reads past a pushed character, normally the separator
// after the previous word, and pushes the one after the closing quote.
int acp_read_quoted(void) {
    if (int t = take_pushed_token())
        return t;
    acp_token_text[0] = 0;
    int c = skip_line_blanks();
    if (c == '\n')
        acp_lines++;
    if (c != '"')
        return -1;
    acp_quoted('"');
    acp_pushed_char = acp_read();
    return 0;
}

// Reads raw text up to a comma, semicolon or line end, keeping inner and trailing blanks. The
// separator is pushed, but the next call reads past it, so repeated calls on "a,,b" give "a", an
// empty text and "b". A line with nothing left gives -1.
int acp_read_field(void) {
    if (int t = take_pushed_token())
        return t;
    acp_token_text[0] = 0;
    int c = skip_line_blanks();
    if (c == '\n') {
        acp_lines++;
        return -1;
    }
    if (c == -1)
        return -1;
    int n = 0;
    while (c != -1 && c != ',' && c != ';' && c != '\n') {
        if (n < ACP_TOKEN_SIZE - 2)
            acp_token_text[n++] = (char)c;
        c = acp_read();
    }
    acp_token_text[n] = 0;
    acp_pushed_char = c;
    return 0;
}

// Returns the remaining text with its line feed included, starting at the pushed character. The
// result is 0 even at the end of the file, where the text is empty.
int acp_read_rest(void) {
    int n = 0;
    int c = acp_next();
    while (c != -1 && n < ACP_TOKEN_SIZE - 2) {
        acp_token_text[n++] = (char)c;
        if (c == '\n')
            break;
        c = acp_read();
    }
    acp_token_text[n] = 0;
    acp_lines++;
    return 0;
}

// The offset counts raw file bytes, so a CR LF pair counts as two; -1 when no file is open. Pass
// both offset and line back to acp_seek, which cannot work out the line number itself.
long acp_tell(int* line) {
    if (line != nullptr)
        *line = acp_lines;
    return acp_file != nullptr ? acp_buf_start + long(acp_buf_pos) : -1;
}

int acp_seek(long pos, int line) {
    if (acp_file == nullptr || pos < 0)
        return -1;
    // A target within the loaded block, its end included, needs only a new index. Otherwise the
    // buffer is emptied with its start at pos, so the next acp_fill adds 0 and the offsets stay
    // right.
    if (pos >= acp_buf_start && pos <= acp_buf_start + long(acp_buf_len)) {
        acp_buf_pos = size_t(pos - acp_buf_start); // inside the buffer
    } else {
        if (std::fseek(acp_file, pos, SEEK_SET) != 0)
            return -1;
        acp_buf_start = pos;
        acp_buf_pos = 0;
        acp_buf_len = 0;
    }
    acp_lines = line;
    return 0;
}

int acp_line_origin = 0;
int acp_error_count = 0;

int acp_error(const char* message) {
    return acp_error_at(message, acp_token_text);
}

// Shows path, line, at most 128 bytes of the message and, when not empty, the token, cut to the
// local buffer. It also raises acp_error_count, which is not reset by opening a file, so it adds
// up over several files.
int acp_error_at(const char* message, const char* token) {
    char buf[256];
    const bool with_token = token != nullptr && *token != 0;
    fmt_snprintf(buf, sizeof buf, "%s(%d) %-.128s%s%s", acp_path, acp_lines + acp_line_origin,
                 message != nullptr ? message : "", with_token ? ": " : "",
                 with_token ? token : "");
    acp_error_count++;
    return host_error_box(buf, msg_lookup("ACPARSER"));
}

int acp_expected(const char* what) {
    char buf[256];
    fmt_snprintf(buf, sizeof buf, "%s%s", msg_lookup("exp"), what != nullptr ? what : "");
    return acp_error(buf);
}

int acp_nomem(const char* what) {
    char buf[256];
    fmt_snprintf(buf, sizeof buf, "%s%s", msg_lookup("nomemfor"), what != nullptr ? what : "");
    return host_error_box(buf, msg_lookup("Fatal"));
}

// Copies at most n bytes, stopping earlier at a NUL, and always adds a terminator. Null text or n
// below 1 gives null without a message; only failed memory is reported. The copy is released with
// gobj_mem_free.
char* acp_strndup(const char* text, int n) {
    if (text == nullptr || n < 1)
        return nullptr;
    size_t len = strnlen(text, (size_t)n);
    char* copy = (char*)gobj_mem_alloc(len + 1);
    if (copy == nullptr) {
        acp_nomem("string");
        return nullptr;
    }
    std::memcpy(copy, text, len);
    copy[len] = 0;
    return copy;
}

char* acp_strdup(const char* text) {
    if (text == nullptr)
        return nullptr;
    size_t len = std::strlen(text);
    char* copy = (char*)gobj_mem_alloc(len + 1);
    if (copy == nullptr) {
        acp_nomem("string");
        return nullptr;
    }
    std::memcpy(copy, text, len + 1);
    return copy;
}

// Reads a string token and returns the shown text in out and the untranslated one in raw, both
// owned by the caller. For "{OPEN}" raw gets OPEN and out gets what acp_xlate_tree gives for OPEN;
// without braces or without a tree both get the same text. Either pointer may be null, and on
// failure both results are null.
int acp_get_string_raw(char** out, char** raw) {
    if (out != nullptr)
        *out = nullptr;
    if (raw != nullptr)
        *raw = nullptr;
    if (acp_token() != ACP_STRING) {
        acp_expected("STRING");
        return -1;
    }
    char inner[ACP_TOKEN_SIZE];
    // Works on a local copy because the closing brace is overwritten below and acp_token_text is
    // shared.
    std::memcpy(inner, acp_token_text, sizeof inner);
    size_t n = std::strlen(inner);
    bool braced = n >= 2 && inner[0] == '{' && inner[n - 1] == '}';
    const char* text = inner;
    if (braced) {
        inner[n - 1] = 0;
        text = inner + 1;
    }
    if (raw != nullptr) {
        *raw = acp_strdup(text);
        if (*raw == nullptr)
            return -1;
    }
    const char* shown =
        braced && acp_xlate_tree != nullptr ? msg_lookup_in(acp_xlate_tree, text) : text;
    char* copy = acp_strdup(shown);
    if (copy == nullptr) {
        if (raw != nullptr) {
            gobj_mem_free(*raw);
            *raw = nullptr;
        }
        return -1;
    }
    if (out != nullptr)
        *out = copy;
    else
        gobj_mem_free(copy);
    return 0;
}

int acp_get_string(char** out) {
    return acp_get_string_raw(out, nullptr);
}

// A token of the wrong kind is reported, while a malformed number such as 12ab returns -1
// silently. *out changes only on success.
int acp_get_number(int32_t* out) {
    if (acp_token() != ACP_NUMBER) {
        acp_expected("NUMBER");
        return -1;
    }
    int32_t v;
    if (acp_parse_number(acp_token_text, &v) != 0)
        return -1;
    if (out != nullptr)
        *out = v;
    return 0;
}

// Uses acp_scan, so the word is not matched against the keywords. It is tried as a number first
// and then handed to def_eval; failures are silent and leave *out alone.
int acp_get_int(int32_t* out) {
    if (acp_scan() != ACP_WORD)
        return -1;
    int32_t v;
    if (acp_parse_number(acp_token_text, &v) != 0 && def_eval(acp_token_text, &v) != 0)
        return -1;
    if (out != nullptr)
        *out = v;
    return 0;
}

// The token is consumed even when it does not match, and the mismatch is reported before -1 is
// returned.
static int acp_expect(int code, const char* what) {
    if (acp_token() == code)
        return 0;
    acp_expected(what);
    return -1;
}

int acp_expect_lparen(void) {
    return acp_expect(ACP_LPAREN, "(");
}
int acp_expect_rparen(void) {
    return acp_expect(ACP_RPAREN, ")");
}
int acp_expect_comma(void) {
    return acp_expect(ACP_COMMA, "COMMA");
}

// Returns 0 on success and 1 on failure, with *out untouched on failure. Prefixes are lower case:
// 0b binary, 0o octal, 0x hexadecimal, 0d and 0n decimal; a bare leading 0 means octal. So 0x1F
// gives 31, 017 gives 15 and 08 fails.
int acp_parse_number(const char* text, int32_t* out) {
    if (text == nullptr)
        return 1;
    const unsigned char* s = (const unsigned char*)text;
    bool neg = false;
    if (*s == '-') {
        neg = true;
        s++;
    }
    uint32_t base = 10;
    if (s[0] == '0') {
        switch (s[1]) {
        case 'b':
            base = 2;
            s += 2;
            break;
        case 'd':
        case 'n':
            base = 10;
            s += 2;
            break;
        case 'o':
            base = 8;
            s += 2;
            break;
        case 'x':
            base = 16;
            s += 2;
            break;
        default:
            base = 8;
            s += 1;
            break;
        }
    }
    while (*s == '0')
        s++;
    uint32_t v = 0;
    for (;; s++) {
        int c = *s;
        if (c == 0 || c == '\t' || c == '\n' || c == '\r')
            break;
        if (c >= 128)
            return 1;
        uint32_t d;
        if (acp_is_digit(c))
            d = (uint32_t)(c - '0');
        else if (acp_is_alpha(c))
            d = (uint32_t)((c | 0x20) - 'a' + 10);
        else if (acp_is_space(s[1]))
            break;
        else
            return 1;
        // This one test rejects bad digits for every base, because letters count from 10 upward: g
        // is 16 and fails in hexadecimal, a is 10 and fails in decimal.
        if (d >= base)
            return 1;
        // Unsigned arithmetic wraps modulo 2^32 instead of failing, so 0xFFFFFFFF is accepted and
        // comes out as -1.
        v = v * base + d;
    }
    if (neg)
        v = 0u - v;
    if (out != nullptr)
        *out = (int32_t)v;
    return 0;
}
