// msg_cp: code pages of the message module: the double-byte decision taken
// from QVCODEPAGE, lead bytes, case changes that leave double-byte
// characters alone, the console byte tables for code pages 437 and 850, and
// the conversion of catalogue text to UTF-8 for terminals.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <iconv.h>

#include "base/msg.h"

namespace {

// While this is 1, msg_init_codepage returns at once without reading the environment, so a later
// change of the variable has no effect until msg_reset_codepage runs.
int cp_decided = 0;     // set once the code page came from the environment
int cp_value = 0;       // the decided code page (0 while undecided)
// Kept apart from cp_value because msg_set_dbcs can switch it alone. Code that needs a real
// double-byte page therefore tests both this flag and the page number.
int dbcs_flag = 0;      // the code page in use is double-byte
// The first msg_setup_console_table call turns an undecided -1 into 1. With 0 no table is built.
int kernel_absent = -1; // -1 undecided, else 0 or 1
int console_cp = 0;     // console input code page; Linux has none
int ansi_cp = 1252;     // the system's ANSI code page
bool table_on = false;  // a console byte table is in force
// Indexed by the Windows-1252 byte and holding the console byte. The contents count only while
// table_on is set.
unsigned char console_table[256];
// msg_to_utf8 needs this to turn console bytes back into Unicode. It is separate from console_cp,
// which can change while a table stays in force.
int console_table_cp = 0; // code page of the table in force

// Unicode of the Windows-1252 bytes 0x80..0xFF (0 where undefined).
const uint16_t cp1252_high[128] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};

// Unicode of the code page 437 bytes 0x80..0xFF.
const uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Unicode of the code page 850 bytes 0x80..0xFF.
const uint16_t cp850_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Substitutes tried in order for a character the console code page lacks:
// another character that shows alike (looked up in the code page) or an
// ASCII character.  Listed before the exact match are the characters that
// read better as ASCII on a console (no-break space, soft hyphen).
struct Subst {
    uint16_t from; // Unicode of the Windows-1252 character
    uint16_t to;   // Unicode of the substitute
};

// Both characters exist in code page 850, so an exact match would win if it were tried first:
// 0x00AD would become byte 0xF0 instead of '-'.
const Subst before_exact[] = {{0x00A0, ' '}, {0x00AD, '-'}};

// Order matters where a character has several rows, as the first substitute present in the page is
// taken. For 0x2018, page 850 has 0x00B4 and gives byte 0xEF, while page 437 lacks it and falls
// through to the apostrophe.
const Subst look_alike[] = {
    {0x20AC, 'E'},  {0x201A, ','}, {0x201E, '"'},    {0x2026, '.'},    {0x2020, '+'},
    {0x2021, '+'},  {0x02C6, '^'}, {0x2030, '%'},    {0x0160, 'S'},    {0x2039, '<'},
    {0x0152, 'O'},  {0x017D, 'Z'}, {0x2018, 0x00B4}, {0x2018, '\''},   {0x2019, 0x00B4},
    {0x2019, '\''}, {0x201C, '"'}, {0x201D, '"'},    {0x2022, 0x00B7}, {0x2022, 0x2219},
    {0x2022, '*'},  {0x2013, '-'}, {0x2014, 0x2500}, {0x2014, '-'},    {0x02DC, '~'},
    {0x2122, 'T'},  {0x0161, 's'}, {0x203A, '>'},    {0x0153, 'o'},    {0x017E, 'z'},
    {0x0178, 'Y'},  {0x00A4, 'o'}, {0x00A6, '|'},    {0x00A7, 'S'},    {0x00A8, '"'},
    {0x00A9, 'C'},  {0x00AE, 'R'}, {0x00AF, '-'},    {0x00B3, '3'},    {0x00B4, '\''},
    {0x00B6, 'P'},  {0x00B8, ','}, {0x00B9, '1'},    {0x00BE, '~'},    {0x00D7, 'x'},
    {0x00D8, 'O'},  {0x00F8, 'o'}, {0x00DE, 'P'},    {0x00FE, 'p'},    {0x00D0, 'D'},
    {0x00F0, 'd'},  {0x00C0, 'A'}, {0x00C1, 'A'},    {0x00C2, 'A'},    {0x00C3, 'A'},
    {0x00C8, 'E'},  {0x00CA, 'E'}, {0x00CB, 'E'},    {0x00CC, 'I'},    {0x00CD, 'I'},
    {0x00CE, 'I'},  {0x00CF, 'I'}, {0x00D2, 'O'},    {0x00D3, 'O'},    {0x00D4, 'O'},
    {0x00D5, 'O'},  {0x00D9, 'U'}, {0x00DA, 'U'},    {0x00DB, 'U'},    {0x00DD, 'Y'},
    {0x00E3, 'a'},  {0x00F5, 'o'}, {0x00FD, 'y'},
};

// Pairs of the stored translation that the rules above do not give.
struct BytePair {
    unsigned char from; // Windows-1252 byte
    unsigned char to;   // console byte
};
// Applied after the rules, so it overrides them: for byte 162 the exact match in page 850 would be
// 189, and the finished table holds 184.
const BytePair fixed_850[] = {{162, 184}};

// Gives the byte that shows u in the page described by high, or -1 when the page lacks it. ASCII
// maps to itself in both pages, so the ASCII substitutes of look_alike always succeed here.
int find_in(const uint16_t* high, uint16_t u) {
    if (u < 0x80)
        return u;
    for (int i = 0; i < 128; i++)
        if (high[i] == u)
            return 0x80 + i;
    return -1;
}

// Tries the forced ASCII forms, then the exact character, then the look-alikes, and ends at '~',
// so each character gets some visible byte. The result is 0 to 255 and fits the table's unsigned
// char.
int translate(const uint16_t* high, uint16_t u) {
    // Undefined Windows-1252 bytes arrive as 0. Without this test find_in would treat 0 as ASCII
    // and return it, and the translated text would end at that byte.
    if (u == 0)
        return '~';
    for (const Subst& s : before_exact)
        if (s.from == u)
            return s.to;
    int b = find_in(high, u);
    if (b >= 0)
        return b;
    // A row whose substitute is also missing from the page leaves b at -1, and the search goes on
    // to the next row for the same character.
    for (const Subst& s : look_alike)
        if (s.from == u && (b = find_in(high, s.to)) >= 0)
            return b;
    return '~';
}

// Lead bytes of the double-byte code pages.
bool lead_byte_of(int cp, unsigned char c) {
    switch (cp) {
    case 932:
        // The gap from 0xA0 to 0xDF matters: in this page the half-width katakana there are single
        // bytes, and taking them as lead bytes would swallow the character after them.
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950:
        return c >= 0x81 && c <= 0xFE;
    default:
        // With any other page, including 0 while undecided, each byte is a character of its own.
        return false;
    }
}

// These are the same four pages that lead_byte_of and iconv_name handle. A page added here needs a
// case in both, or it gets no lead bytes and the BIG5 converter.
bool is_dbcs_codepage(int cp) {
    return cp == 932 || cp == 936 || cp == 949 || cp == 950;
}

// Appends the UTF-8 form of u when it fits; false when it does not.
bool put_utf8(char* out, size_t size, size_t* n, uint32_t u) {
    char b[4];
    size_t len;
    // Three bytes are the longest form written here, which is enough because the callers pass
    // values from 16-bit tables, ASCII or U+FFFD.
    if (u < 0x80) {
        b[0] = static_cast<char>(u);
        len = 1;
    } else if (u < 0x800) {
        b[0] = static_cast<char>(0xC0 | (u >> 6));
        b[1] = static_cast<char>(0x80 | (u & 0x3F));
        len = 2;
    } else {
        b[0] = static_cast<char>(0xE0 | (u >> 12));
        b[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (u & 0x3F));
        len = 3;
    }
    // Using >= keeps one byte free for the terminator the caller writes. With size 4 and *n at 0,
    // a three-byte character fits and leaves out[3]; with size 3 it is refused. Nothing is written
    // on refusal, so the output never ends in part of a character.
    if (*n + len >= size)
        return false;
    std::memcpy(out + *n, b, len);
    *n += len;
    return true;
}

void single_byte_to_utf8(const uint16_t* high, const char* text, char* out, size_t size) {
    size_t n = 0;
    // The bytes must be read as unsigned, since a negative char would index in front of the table.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        uint32_t u = *p < 0x80 ? *p : high[*p - 0x80];
        // Zero marks an undefined byte, which occurs only in the Windows-1252 table. It is shown
        // as the replacement character, because writing U+0000 would cut the string short.
        if (u == 0)
            u = 0xFFFD;
        if (!put_utf8(out, size, &n, u))
            break;
    }
    out[n] = 0;
}

// The default stands for page 950. The caller has already checked the page with is_dbcs_codepage,
// so no other number reaches it.
const char* iconv_name(int cp) {
    switch (cp) {
    case 932:
        return "CP932";
    case 936:
        return "GBK";
    case 949:
        return "CP949";
    default:
        return "BIG5";
    }
}

// Double-byte text through iconv; characters that do not convert are
// copied when ASCII and shown as U+FFFD otherwise.
void dbcs_to_utf8(int cp, const char* text, char* out, size_t size) {
    size_t n = 0;
    // One descriptor serves the whole text. If it cannot be opened the loop still runs, keeping
    // ASCII and showing U+FFFD for each other character.
    iconv_t cd = iconv_open("UTF-8", iconv_name(cp));
    const char* p = text;
    while (*p) {
        // msg_char_len goes by cp_value, which is the page msg_to_utf8 passes as cp. It returns 1
        // for a lead byte at the end of the text, so p cannot step over the terminator.
        int len = msg_char_len(p);
        char tmp[8];
        size_t tn = 0;
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            char* in = const_cast<char*>(p);
            size_t in_left = static_cast<size_t>(len);
            char* o = tmp;
            size_t o_left = sizeof tmp;
            // Returns the converter to its initial state, so a character that failed earlier
            // cannot affect this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Invalid and incomplete characters both return -1 and leave tn at 0, which selects
            // the replacement below.
            if (iconv(cd, &in, &in_left, &o, &o_left) != static_cast<size_t>(-1))
                tn = sizeof tmp - o_left;
        }
        if (tn == 0) {
            uint32_t u =
                static_cast<unsigned char>(*p) < 0x80 ? static_cast<unsigned char>(*p) : 0xFFFD;
            if (!put_utf8(out, size, &n, u))
                break;
        } else {
            // The same limit as in put_utf8: the character goes in whole with room left for the
            // terminator, or the text stops here.
            if (n + tn >= size)
                break;
            std::memcpy(out + n, tmp, tn);
            n += tn;
        }
        p += len;
    }
    out[n] = 0;
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
}

} // namespace

// ---- Code page -----------------------------------------------------------------

int msg_get_codepage(int* out) {
    // Returns -1 when the variable is unset and leaves *out alone. Text that does not start with a
    // number gives 0 from strtol and still counts as success.
    const char* v = std::getenv("QVCODEPAGE");
    if (!v)
        return -1;
    if (out)
        *out = static_cast<int>(std::strtol(v, nullptr, 10));
    return 0;
}

// Only success is remembered, so a call made while the variable is unset can be repeated later. A
// value of 0 also counts as decided.
int msg_init_codepage(void) {
    if (cp_decided)
        return 0;
    int cp = 0;
    if (msg_get_codepage(&cp) != 0)
        return -1;
    cp_value = cp;
    dbcs_flag = is_dbcs_codepage(cp) ? 1 : 0;
    cp_decided = 1;
    return 0;
}

int msg_codepage(void) {
    return cp_value;
}

int msg_is_dbcs(void) {
    return dbcs_flag;
}

// Changes the flag alone. Turned on over a single-byte page it finds no lead bytes; turned off
// over page 932 it makes change_case and the conversions work byte by byte, while msg_is_lead_byte
// still goes by the page.
void msg_set_dbcs(int on) {
    dbcs_flag = on ? 1 : 0;
}

// The result is a string literal, so the caller must neither change nor free it.
const char* msg_font_name(void) {
    return cp_value == 932 ? "MINCHO" : "";
}

// The console and ANSI page numbers survive a reset. The old table bytes also stay in memory, but
// with table_on cleared msg_console_table returns null and the next setup rebuilds them.
void msg_reset_codepage(void) {
    cp_decided = 0;
    cp_value = 0;
    dbcs_flag = 0;
    kernel_absent = -1;
    table_on = false;
    console_table_cp = 0;
}

int msg_ansi_codepage(void) {
    return ansi_cp;
}

void msg_set_ansi_codepage(int cp) {
    ansi_cp = cp;
}

// ---- Console byte table ------------------------------------------------------------

int msg_set_kernel_absent(int absent) {
    // This does not take down a table already in force, since msg_setup_console_table tests
    // table_on before it looks at this value.
    kernel_absent = absent;
    return absent;
}

int msg_console_codepage(void) {
    return console_cp;
}

// Takes effect at the next setup that builds a table. One already in force keeps its own page
// until msg_reset_codepage.
void msg_set_console_codepage(int cp) {
    console_cp = cp;
}

// Fills the caller's 256 bytes. Any page but 437 and 850 returns -1 before the table is touched.
int msg_build_console_table(int cp, unsigned char table[256]) {
    const uint16_t* high;
    if (cp == 437)
        high = cp437_high;
    else if (cp == 850)
        high = cp850_high;
    else
        return -1;
    for (int i = 0; i < 128; i++)
        table[i] = static_cast<unsigned char>(i);
    // As an example, byte 0xE9 looks up cp1252_high[105], which is 0x00E9. Page 437 has that at
    // index 2, so table[0xE9] becomes 0x82.
    for (int i = 128; i < 256; i++)
        table[i] = static_cast<unsigned char>(translate(high, cp1252_high[i - 128]));
    if (cp == 850)
        for (const BytePair& p : fixed_850)
            table[p.from] = p.to;
    return 0;
}

// Repeated calls are cheap and return 0 once a table is in force. A refusal returns -1 and leaves
// text to be handled without a table.
int msg_setup_console_table(void) {
    if (table_on)
        return 0;
    if (kernel_absent < 0)
        kernel_absent = 1; // the kernel stand-in announces itself
    // Page 1252 needs no table because the text is already in it, and 0 means there is no console
    // page to translate to.
    if (kernel_absent != 1 || console_cp == 0 || console_cp == 1252)
        return -1;
    if (msg_build_console_table(console_cp, console_table) != 0)
        return -1;
    // Set only after the build succeeded, so readers never get a table that was not filled.
    table_on = true;
    console_table_cp = console_cp;
    return 0;
}

// Null tells the caller to write the bytes untranslated. Otherwise the pointer refers to the
// module's own array, which a rebuild after a reset overwrites.
const unsigned char* msg_console_table(void) {
    return table_on ? console_table : nullptr;
}

// ---- Double-byte helpers -------------------------------------------------------------

int msg_is_lead_byte(const char* p) {
    // Looks at this byte alone, and trail bytes can fall in the same range. The answer holds only
    // when p is at the start of a character.
    return p && lead_byte_of(cp_value, static_cast<unsigned char>(*p)) ? 1 : 0;
}

int msg_char_len(const char* p) {
    // A lead byte directly before the terminator counts as one byte, so a caller stepping by this
    // length still meets the end of the text.
    return p && msg_is_lead_byte(p) && p[1] ? 2 : 1;
}

// Finds the character that ends just before pos, which must itself be a character boundary.
// Double-byte text cannot simply be read backwards, as a byte may be a lead, a trail or a
// character of its own.
const char* msg_prev_char(const char* start, const char* pos) {
    if (pos - start <= 1)
        return start;
    // A lead byte cannot end a complete character, so at a boundary this byte must be the trail of
    // a pair.
    if (msg_is_lead_byte(pos - 1))
        return pos - 2;
    int leads = 0;
    // Counts the unbroken run of lead-range bytes before the last byte. They pair up from the
    // front, so an odd count leaves one to claim the last byte. In page 932, 0x41 0x82 0x60 gives
    // 1 and the character starts at 0x82; 0x82 0x82 0x41 gives 2, and 0x41 stands alone.
    for (const char* q = pos - 2; q >= start && msg_is_lead_byte(q); q--)
        leads++;
    return (leads % 2 == 0) ? pos - 1 : pos - 2;
}

// Returns 1 even when pos equals start, so a caller moving backwards must test for the start
// itself.
int msg_prev_char_len(const char* start, const char* pos) {
    long n = pos - msg_prev_char(start, pos);
    return n == 2 ? 2 : 1;
}

static char* change_case(char* s, bool upper) {
    if (!s)
        return s;
    for (char* p = s; *p;) {
        // Trail bytes can have the values of ASCII letters. In page 932 the pair 0x83 0x41 is one
        // character, and lowering its second byte to 0x61 would make it another one.
        if (dbcs_flag && msg_is_lead_byte(p) && p[1]) {
            p += 2;
            continue;
        }
        // Only the 26 ASCII letters change, whatever the locale; accented Windows-1252 letters
        // stay as they are.
        if (upper && *p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
        else if (!upper && *p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
        p++;
    }
    return s;
}

char* msg_strupr(char* s) {
    return change_case(s, true);
}

char* msg_strlwr(char* s) {
    return change_case(s, false);
}

// ---- Terminal output ---------------------------------------------------------------------

char* msg_to_utf8(const char* text, char* out, size_t size) {
    if (!out || size == 0)
        return out;
    if (!text) {
        out[0] = 0;
        return out;
    }
    // A table in force wins over the other pages, and the text is then taken to be in console
    // bytes already. Only 437 and 850 can be built, so testing for 850 settles which one it is.
    if (table_on)
        single_byte_to_utf8(console_table_cp == 850 ? cp850_high : cp437_high, text, out, size);
    else if (dbcs_flag && is_dbcs_codepage(cp_value))
        dbcs_to_utf8(cp_value, text, out, size);
    else
        single_byte_to_utf8(cp1252_high, text, out, size);
    return out;
}

// ---- Text exchanged with other programs ------------------------------------------------

namespace {

// Growable output of the two conversions.
struct OutBuf {
    std::string s;
    void put_utf8(uint32_t c) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For example, 0x20AC becomes 0xE2 0x82 0xAC.
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
};

// The copy comes from malloc, so the caller of the two conversions below releases it with free.
// Null means there was no memory.
char* dup_out(const std::string& s) {
    char* p = static_cast<char*>(malloc(s.size() + 1));
    if (p)
        memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// The next character of UTF-8 text at *p (advanced); 0xFFFFFFFF for a byte
// that does not start a valid sequence (one byte is taken).
uint32_t next_utf8(const unsigned char** p) {
    const unsigned char* s = *p;
    unsigned char b = s[0];
    int n;
    uint32_t c;
    if (b < 0x80) {
        *p = s + 1;
        return b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        // Lead bytes 0xC0 and 0xC1 are left out of this range because they could only begin
        // overlong forms, and those above 0xF4 would pass U+10FFFF.
        n = 1;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 2;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 3;
        c = b & 0x07;
    } else {
        *p = s + 1;
        return 0xFFFFFFFFu;
    }
    for (int i = 1; i <= n; i++) {
        // The terminator is not a continuation byte, so a sequence cut off by the end of the text
        // stops here before anything behind it is read.
        if ((s[i] & 0xC0) != 0x80) {
            *p = s + 1;
            return 0xFFFFFFFFu;
        }
        c = (c << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values above U+10FFFF: 0xE0 0x80 0x80 would decode to
    // 0. Two-byte forms need no test, since a lead of 0xC2 or more gives at least 0x80.
    if ((n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
        *p = s + 1;
        return 0xFFFFFFFFu;
    }
    *p = s + n + 1;
    return c;
}

bool dbcs_in_use() {
    return dbcs_flag && is_dbcs_codepage(cp_value);
}

// iconv from one page to another, one character at a time on failure: a
// sequence that cannot be converted becomes '?' and the input moves on by
// step(in) bytes.
std::string iconv_convert(const char* to, const char* from, const char* text,
                          size_t (*step)(const char*)) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    // Without a converter, ASCII is kept and each other character becomes one '?', with step
    // deciding how many bytes that character covers.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (const char* p = text; *p; p += step(p))
            out += static_cast<unsigned char>(*p) < 0x80 ? *p : '?';
        return out;
    }
    char* in = const_cast<char*>(text);
    size_t left = strlen(text);
    char buf[256];
    while (left > 0) {
        char* o = buf;
        size_t room = sizeof buf;
        // iconv moves in and left past what it converted, so a full buffer (E2BIG) only means
        // another round with the buffer emptied.
        size_t r = iconv(cd, &in, &left, &o, &room);
        // Appended before the error is examined, because the characters converted ahead of a bad
        // one are already in buf.
        out.append(buf, static_cast<size_t>(o - buf));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            size_t n = step(in);
            // Keeps left, which is unsigned, from wrapping below zero if step reports more bytes
            // than remain.
            if (n > left)
                n = left;
            in += n;
            left -= n;
            out += '?';
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

size_t dbcs_step(const char* p) {
    return static_cast<size_t>(msg_char_len(p));
}

// Uses the decoder itself, so a valid character the target page lacks is skipped whole and gives
// one '?', while an invalid byte is skipped alone.
size_t utf8_step(const char* p) {
    const unsigned char* q = reinterpret_cast<const unsigned char*>(p);
    next_utf8(&q);
    return static_cast<size_t>(reinterpret_cast<const char*>(q) - p);
}

} // namespace

// Unlike msg_to_utf8, this ignores the console table, has no size limit and marks undefined bytes
// with '?'. The caller owns the result.
char* msg_cp_to_utf8(const char* text) {
    if (!text)
        return nullptr;
    if (dbcs_in_use()) {
        char page[16];
        snprintf(page, sizeof page, "CP%d", cp_value);
        return dup_out(iconv_convert("UTF-8", page, text, dbcs_step));
    }
    OutBuf out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p < 0x80)
            out.put_utf8(*p);
        else if (cp1252_high[*p - 0x80])
            out.put_utf8(cp1252_high[*p - 0x80]);
        else
            out.s += '?';
    }
    return dup_out(out.s);
}

char* msg_utf8_to_cp(const char* utf8) {
    if (!utf8)
        return nullptr;
    if (dbcs_in_use()) {
        char page[16];
        snprintf(page, sizeof page, "CP%d", cp_value);
        return dup_out(iconv_convert(page, "UTF-8", utf8, utf8_step));
    }
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        uint32_t c = next_utf8(&p);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // Stands for invalid UTF-8 as well as for characters Windows-1252 lacks. U+20AC is found
        // at index 0 and becomes byte 0x80.
        char b = '?';
        for (int i = 0; i < 128; i++)
            if (cp1252_high[i] && cp1252_high[i] == c) {
                b = static_cast<char>(0x80 + i);
                break;
            }
        out += b;
    }
    return dup_out(out);
}
