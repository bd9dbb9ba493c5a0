// uString::format: printf-style formatting with a precomputed bound.
//
// The format is walked twice. The first walk validates every conversion and
// adds up an upper bound of the result; it raises before the string changes.
// The second walk formats each conversion on its own through the library's
// bounded formatter, so the argument types are taken here (never guessed by
// the formatter) and nothing is written beyond the reserved buffer.
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "base/fmt.h"
#include "base/uexception.h"
#include "base/ustring.h"

namespace {

// One parsed conversion.
struct Conv {
    bool minus, plus, zero, alt; // flags '-', '+', '0', '#'
    int width;                   // -1 when none
    int precision;               // -1 when none
    bool half;                   // length modifier 'h'
    char letter;                 // conversion letter
};

[[noreturn]] void bad_format() {
    uRaiseKey(UEX_FORMAT, "gro_invfmtstring", nullptr);
}

// Reads flags, width, precision and modifiers after a '%' (at *p) and the
// letter; '*' takes the next int argument. Raises -4 for a negative width or
// precision or a format that ends inside the conversion.
Conv parse_conv(const char*& p, va_list* ap) {
    Conv c{};
    c.width = c.precision = -1;
    for (;; p++) {
        if (*p == '-') {
            c.minus = true;
        } else if (*p == '+') {
            c.plus = true;
        } else if (*p == '0') {
            c.zero = true;
        } else if (*p == '#') {
            c.alt = true;
        } else if (*p != ' ') {
            break;
        }
    }
    auto number = [&](int& out) {
        if (*p == '*') {
            out = va_arg(*ap, int);
            p++;
            if (out < 0) {
                bad_format();
            }
            return;
        }
        long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            if (v > 100000) {
                uRaiseKey(UEX_TOOLONG, "gro_invstrtoobig", nullptr);
            }
        }
        out = static_cast<int>(v);
    };
    if ((*p >= '0' && *p <= '9') || *p == '*') {
        number(c.width);
    }
    if (*p == '.') {
        p++;
        c.precision = 0;
        number(c.precision);
    }
    while (*p != 0 && std::strchr("hlLFN", *p) != nullptr) {
        c.half = c.half || *p == 'h';
        p++;
    }
    if (*p == 0) {
        bad_format();
    }
    c.letter = *p++;
    return c;
}

int text_bound(int len, const Conv& c) {
    if (len < 1) {
        len = 1;
    }
    if (c.precision > 0 && len > c.precision) {
        len = c.precision;
    }
    return len < c.width ? c.width : len;
}

// The bound of the formatted text; raises for a bad format.
long estimate(const char* fmt, va_list* ap) {
    long total = 0;
    for (const char* p = fmt; *p != 0;) {
        if (*p != '%') {
            total++;
            p++;
            continue;
        }
        p++;
        if (*p == '%') {
            total++;
            p++;
            continue;
        }
        Conv c = parse_conv(p, ap);
        if (c.alt) {
            total += 2;
        }
        long wp =
            static_cast<long>(c.width < 0 ? 0 : c.width) + (c.precision < 0 ? 0 : c.precision);
        const long number = wp > 50 ? wp : 50; // room for any converted number
        switch (c.letter) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            (void)va_arg(*ap, int);
            total += number;
            break;
        case 'p':
            (void)va_arg(*ap, void*);
            total += number;
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            (void)va_arg(*ap, double);
            total += number;
            break;
        case 'c':
            (void)va_arg(*ap, int);
            total += 1;
            break;
        case 's': {
            const char* s = va_arg(*ap, const char*);
            total += text_bound(s == nullptr ? 6 : static_cast<int>(std::strlen(s)), c);
            break;
        }
        case 'S': {
            const wchar_t* s = va_arg(*ap, const wchar_t*);
            total += text_bound(s == nullptr ? 6 : static_cast<int>(std::wcslen(s)), c);
            break;
        }
        default: // includes 'n': writing through an argument is refused
            bad_format();
        }
        if (total > 0x3FFFFFFF) {
            uRaiseKey(UEX_TOOLONG, "gro_invstrtoobig", nullptr);
        }
    }
    return total;
}

// The format piece handed to fmt_snprintf for one conversion, with the given
// letter: the flags the formatter knows ('-' or '+', zero padding), the
// width and the precision.
void build_piece(char* out, std::size_t size, const Conv& c, char letter) {
    char flag[3] = {0, 0, 0};
    int k = 0;
    if (c.minus) {
        flag[k++] = '-';
    } else if (c.plus && letter != 's') {
        flag[k++] = '+';
    }
    if (c.zero && !c.minus && letter != 's') {
        flag[k++] = '0';
    }
    char width[16] = "";
    char prec[16] = "";
    if (c.width > 0) {
        fmt_snprintf(width, sizeof width, "%d", c.width);
    }
    if (c.precision >= 0) {
        fmt_snprintf(prec, sizeof prec, ".%d", c.precision);
    }
    char letters[2] = {letter, 0};
    fmt_snprintf(out, size, "%%%s%s%s%s", flag, width, prec, letters);
}

// A wide text as bytes: characters above 255 become '?'.
uString narrow(const wchar_t* s) {
    uString r;
    if (s == nullptr) {
        r = "(null)";
        return r;
    }
    for (; *s != 0; s++) {
        r += (*s >= 0 && *s <= 255) ? static_cast<char>(*s) : '?';
    }
    return r;
}

// The hexadecimal digits of a pointer, upper case, zero-padded to its size.
void pointer_text(char* out, std::size_t size, const void* v) {
    std::uintptr_t x = reinterpret_cast<std::uintptr_t>(v);
    int digits = static_cast<int>(sizeof x * 2);
    if (static_cast<std::size_t>(digits) >= size) {
        digits = static_cast<int>(size) - 1;
    }
    for (int i = digits - 1; i >= 0; i--) {
        out[i] = "0123456789ABCDEF"[x & 0xF];
        x >>= 4;
    }
    out[digits] = 0;
}

// Formats into buf of room + 1 bytes. Returns the length, or -1 when the text
// would not fit into room characters.
long format_into(char* buf, long room, const char* fmt, va_list* ap) {
    long pos = 0;
    for (const char* p = fmt; *p != 0;) {
        if (*p != '%' || p[1] == '%') {
            if (pos >= room) {
                return -1;
            }
            buf[pos++] = *p;
            p += (*p == '%') ? 2 : 1;
            continue;
        }
        p++;
        Conv c = parse_conv(p, ap);
        char piece[64];
        // One byte more than the room left, so a cut result shows as too long.
        std::size_t left = static_cast<std::size_t>(room - pos) + 2;
        char* at = buf + pos;
        int n = 0;
        switch (c.letter) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            int v = va_arg(*ap, int);
            if (c.half) {
                v = (c.letter == 'd' || c.letter == 'i') ? static_cast<short>(v)
                                                         : static_cast<unsigned short>(v);
            }
            build_piece(piece, sizeof piece, c, c.letter);
            n = fmt_snprintf(at, left, piece, v);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            build_piece(piece, sizeof piece, c, c.letter);
            n = fmt_snprintf(at, left, piece, va_arg(*ap, double));
            break;
        case 'c':
            build_piece(piece, sizeof piece, c, 'c');
            n = fmt_snprintf(at, left, piece, va_arg(*ap, int));
            break;
        case 's':
            build_piece(piece, sizeof piece, c, 's');
            n = fmt_snprintf(at, left, piece, va_arg(*ap, const char*));
            break;
        case 'S': {
            uString s = narrow(va_arg(*ap, const wchar_t*));
            build_piece(piece, sizeof piece, c, 's');
            n = fmt_snprintf(at, left, piece, s.c_str());
            break;
        }
        case 'p': {
            char hex[2 * sizeof(void*) + 1];
            pointer_text(hex, sizeof hex, va_arg(*ap, void*));
            Conv t = c;
            t.precision = -1;
            build_piece(piece, sizeof piece, t, 's');
            n = fmt_snprintf(at, left, piece, hex);
            break;
        }
        default:
            bad_format();
        }
        pos += n;
        if (pos > room) {
            return -1;
        }
    }
    buf[pos] = 0;
    return pos;
}

} // namespace

uString& uString::format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    try {
        vformat(fmt, ap);
    } catch (...) {
        va_end(ap);
        throw;
    }
    va_end(ap);
    return *this;
}

uString& uString::vformat(const char* fmt, va_list ap) {
    if (fmt == nullptr) {
        bad_format();
    }
    va_list first;
    va_copy(first, ap);
    long total;
    try {
        total = estimate(fmt, &first);
    } catch (...) {
        va_end(first);
        throw;
    }
    va_end(first);
    // The buffer holds one byte beyond the bound so that an over-long piece is
    // seen rather than cut silently.
    char* buf = reserve(static_cast<int>(total) + 1);
    va_list second;
    va_copy(second, ap);
    long n;
    try {
        n = format_into(buf, total, fmt, &second);
    } catch (...) {
        va_end(second);
        throw;
    }
    va_end(second);
    if (n < 0) {
        set_length(0);
        uRaiseKey(UEX_TOOLONG, "gro_invstrtoobig", nullptr);
    }
    set_length(static_cast<int>(n));
    return *this;
}
