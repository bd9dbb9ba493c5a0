// fmt: the library's own printf-style formatter (see fmt.h).
//
// Output goes through a bounded sink: characters beyond the room are
// counted but not stored, so the unbounded and the bounded forms share one
// implementation.  Floating-point texts are built digit by digit in a local
// buffer (no use of the C library's conversions) so every program gets the
// same text.
#include "base/fmt.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const char kDigits[] = "0123456789abcdef";
const char kDigitsUpper[] = "0123456789ABCDEF";

// Longest fraction the floating conversions produce; longer precisions are
// cut to it (the local text buffer holds the integer digits of any double
// plus this many fraction digits).
constexpr int kMaxFloatPrecision = 400;
constexpr int kFloatBuf = 320 + kMaxFloatPrecision + 16;

// Where formatted characters go.
struct Sink {
    char* buf;    // output, or null while only counting
    size_t room;  // characters that may be stored (terminator excluded)
    size_t count; // characters produced so far
};

void put(Sink* s, char c) {
    if (s->count < s->room)
        s->buf[s->count] = c;
    s->count++;
}

void put_n(Sink* s, char c, int n) {
    if (n <= 0)
        return;
    // Only what fits is stored, so a huge width costs no time.
    size_t fit = s->count < s->room ? s->room - s->count : 0;
    size_t store = (size_t)n < fit ? (size_t)n : fit;
    if (store)
        memset(s->buf + s->count, c, store);
    s->count += (size_t)n;
}

void put_text(Sink* s, const char* t, size_t n) {
    for (size_t i = 0; i < n; i++)
        put(s, t[i]);
}

// One conversion specification as parsed.
struct Spec {
    char flag;        // '-', '+' or 0
    char pad;         // '0' or ' '
    int width;        // minimum field width, -1 none
    int precision;    // -1 none
    int base;         // 10, 16, 8; 0 for texts
    bool is_unsigned; // u, o, x, X
    bool upper;       // X, E, G
    bool trim;        // remove trailing fraction zeros
    char sign;        // sign character to write, 0 none
};

// Pads a text of n characters as the conversion asks (width, pad
// character, justification); the precision is applied by the caller.
void emit_text(Sink* s, const Spec& sp, const char* t, size_t n) {
    int pad = sp.width > 0 && (size_t)sp.width > n ? sp.width - (int)n : 0;
    if (sp.flag != '-')
        put_n(s, sp.pad, pad);
    put_text(s, t, n);
    if (sp.flag == '-')
        put_n(s, sp.pad, pad);
}

// Pads a number: sign, zeros up to precision (prec_zeros), the digits.
void emit_number(Sink* s, const Spec& sp, const char* digits, int ndigits, int prec_zeros) {
    int body = ndigits + prec_zeros + (sp.sign ? 1 : 0);
    int pad = sp.width > body ? sp.width - body : 0;
    if (sp.flag == '-') {
        if (sp.sign)
            put(s, sp.sign);
        put_n(s, '0', prec_zeros);
        put_text(s, digits, (size_t)ndigits);
        put_n(s, ' ', pad);
        return;
    }
    if (sp.pad == '0') {
        if (sp.sign)
            put(s, sp.sign);
        put_n(s, '0', pad);
    } else {
        put_n(s, ' ', pad);
        if (sp.sign)
            put(s, sp.sign);
    }
    put_n(s, '0', prec_zeros);
    put_text(s, digits, (size_t)ndigits);
}

void format_integer(Sink* s, Spec sp, uint32_t raw) {
    uint32_t mag = raw;
    if (!sp.is_unsigned && sp.base == 10) {
        int32_t v = (int32_t)raw;
        if (v < 0) {
            sp.sign = '-';
            mag = 0u - raw;
        } else if (sp.flag == '+') {
            sp.sign = '+';
        }
    }
    const char* set = sp.upper ? kDigitsUpper : kDigits;
    char tmp[33];
    int n = 0;
    do {
        tmp[n++] = set[mag % (uint32_t)sp.base];
        mag /= (uint32_t)sp.base;
    } while (mag != 0);
    char digits[33];
    for (int i = 0; i < n; i++)
        digits[i] = tmp[n - 1 - i];
    int prec_zeros = 0;
    if (sp.precision >= 0) {
        int prec = sp.precision == 0 ? 1 : sp.precision;
        if (prec > n)
            prec_zeros = prec - n;
        sp.pad = ' ';
    }
    emit_number(s, sp, digits, n, prec_zeros);
}

// 0.5 divided by ten prec times.
double half_unit(int prec) {
    double r = 0.5;
    for (int i = 0; i < prec; i++)
        r /= 10.0;
    return r;
}

int clamp_digit(double v) {
    int d = (int)v;
    return d < 0 ? 0 : d > 9 ? 9 : d;
}

// Writes prec fraction digits of v (0 <= v < 1) behind a point; returns the
// new end.
char* fraction_digits(char* p, double v, int prec) {
    *p++ = '.';
    for (int i = 0; i < prec; i++) {
        v *= 10.0;
        int d = clamp_digit(v);
        *p++ = (char)('0' + d);
        v -= d;
    }
    return p;
}

// Removes trailing zeros behind a point, and the point when nothing follows.
char* trim_fraction(char* begin, char* end) {
    if (memchr(begin, '.', (size_t)(end - begin)) == nullptr)
        return end;
    while (end > begin && end[-1] == '0')
        end--;
    if (end > begin && end[-1] == '.')
        end--;
    return end;
}

// Decimal exponent of m (> 0): brings m into 1..10 and returns the exponent.
int decimal_exponent(double* m) {
    int x = 0;
    if (*m == 0.0)
        return 0;
    while (*m < 1.0) {
        *m *= 10.0;
        x--;
    }
    while (*m >= 10.0) {
        *m /= 10.0;
        x++;
    }
    return x;
}

void format_fixed(Sink* s, Spec sp, double v, int prec) {
    if (prec < 0)
        prec = 6;
    if (prec > kMaxFloatPrecision)
        prec = kMaxFloatPrecision;
    if (v < 0) {
        sp.sign = '-';
        v = -v;
    } else if (sp.flag == '+') {
        sp.sign = '+';
    }
    v += half_unit(prec);
    double power = 1.0;
    while (power * 10.0 <= v)
        power *= 10.0;
    char text[kFloatBuf];
    char* p = text;
    while (power >= 1.0) {
        int d = clamp_digit(v / power);
        *p++ = (char)('0' + d);
        v -= d * power;
        if (v < 0)
            v = 0;
        power /= 10.0;
    }
    if (prec > 0)
        p = fraction_digits(p, v, prec);
    if (sp.trim)
        p = trim_fraction(text, p);
    sp.precision = -1;
    emit_number(s, sp, text, (int)(p - text), 0);
}

void format_exponent(Sink* s, const Spec& sp, double v, int prec) {
    if (prec < 0)
        prec = 6;
    if (prec > kMaxFloatPrecision)
        prec = kMaxFloatPrecision;
    char text[kFloatBuf];
    char* p = text;
    if (v < 0) {
        *p++ = '-';
        v = -v;
    }
    int x = decimal_exponent(&v);
    v += half_unit(prec);
    if (v >= 10.0) {
        x++;
        v /= 10.0;
    }
    int d = clamp_digit(v);
    *p++ = (char)('0' + d);
    char* digits_begin = p - 1;
    p = fraction_digits(p, v - d, prec);
    if (sp.trim)
        p = trim_fraction(digits_begin, p);
    *p++ = sp.upper ? 'E' : 'e';
    *p++ = x < 0 ? '-' : '+';
    int ax = x < 0 ? -x : x;
    *p++ = (char)('0' + ax / 100 % 10);
    *p++ = (char)('0' + ax / 10 % 10);
    *p++ = (char)('0' + ax % 10);
    emit_text(s, sp, text, (size_t)(p - text));
}

void format_general(Sink* s, const Spec& sp, double v) {
    int prec = sp.precision < 0 ? 6 : sp.precision;
    double m = v < 0 ? -v : v;
    int x = decimal_exponent(&m);
    if (x < -4 || x > prec)
        format_exponent(s, sp, v, prec);
    else
        format_fixed(s, sp, v, prec);
}

void format_float(Sink* s, Spec sp, char conv, double v) {
    if (std::isinf(v) || std::isnan(v)) {
        const char* t = std::isnan(v) ? "NaN" : v < 0 ? "-INF" : "+INF";
        emit_text(s, sp, t, strlen(t));
        return;
    }
    switch (conv) {
    case 'f':
        format_fixed(s, sp, v, sp.precision);
        break;
    case 'e':
    case 'E':
        if (sp.precision == 0)
            sp.trim = true;
        format_exponent(s, sp, v, sp.precision);
        break;
    default:
        sp.trim = true;
        format_general(s, sp, v);
        break;
    }
}

void format_string(Sink* s, const Spec& sp, const char* t) {
    if (t == nullptr)
        t = "(null)";
    size_t n = sp.precision >= 0 ? strnlen(t, (size_t)sp.precision) : strlen(t);
    emit_text(s, sp, t, n);
}

// Reads decimal digits at *f; returns the value (capped) and advances *f.
int read_number(const char** f) {
    int v = 0;
    while (**f >= '0' && **f <= '9') {
        if (v < 100000000)
            v = v * 10 + (**f - '0');
        (*f)++;
    }
    return v;
}

void format_all(Sink* s, const char* f, va_list* ap) {
    if (f == nullptr)
        return;
    while (*f) {
        if (*f != '%') {
            put(s, *f++);
            continue;
        }
        f++;
        if (*f == '%') {
            put(s, *f++);
            continue;
        }
        Spec sp = {0, ' ', -1, -1, 0, false, false, false, 0};
        if (*f == '-' || *f == '+')
            sp.flag = *f++;
        if (*f == '0') {
            sp.pad = '0';
            f++;
        }
        if (*f == '*') {
            sp.width = va_arg(*ap, int);
            f++;
        } else if (*f >= '0' && *f <= '9') {
            sp.width = read_number(&f);
        }
        if (*f == '.') {
            f++;
            if (*f == '*') {
                sp.precision = va_arg(*ap, int);
                f++;
            } else {
                sp.precision = read_number(&f);
            }
        }
        if (*f == 'l')
            f++;
        char conv = *f;
        if (conv == '\0')
            return;
        f++;
        switch (conv) {
        case 'd':
        case 'i':
            sp.base = 10;
            format_integer(s, sp, (uint32_t)va_arg(*ap, int));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            sp.base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
            sp.is_unsigned = true;
            sp.upper = conv == 'X';
            format_integer(s, sp, va_arg(*ap, unsigned int));
            break;
        case 'c': {
            char c = (char)(unsigned char)va_arg(*ap, int);
            emit_text(s, sp, &c, c != '\0' && sp.precision != 0 ? 1 : 0);
            break;
        }
        case 's':
            format_string(s, sp, va_arg(*ap, const char*));
            break;
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            sp.upper = conv == 'E' || conv == 'G';
            format_float(s, sp, conv, va_arg(*ap, double));
            break;
        default:
            put(s, conv);
            break;
        }
    }
}

int run(char* buf, size_t room, const char* fmt, va_list ap) {
    Sink s = {buf, room, 0};
    va_list copy;
    va_copy(copy, ap);
    format_all(&s, fmt, &copy);
    va_end(copy);
    size_t n = s.count < room ? s.count : room;
    buf[n] = '\0';
    return (int)n;
}

} // namespace

int fmt_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap) {
    if (buf == nullptr || size == 0)
        return 0;
    return run(buf, size - 1, fmt, ap);
}

int fmt_snprintf(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = fmt_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

int fmt_vsprintf(char* buf, const char* fmt, va_list ap) {
    if (buf == nullptr)
        return 0;
    return run(buf, (size_t)INT32_MAX, fmt, ap);
}

int fmt_sprintf(char* buf, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = fmt_vsprintf(buf, fmt, ap);
    va_end(ap);
    return n;
}

char* fmt_utoa(uint32_t value, char* out, int base) {
    if (base < 2 || base > 16)
        base = 10;
    char tmp[33];
    int n = 0;
    do {
        tmp[n++] = kDigits[value % (uint32_t)base];
        value /= (uint32_t)base;
    } while (value != 0);
    while (n > 0)
        *out++ = tmp[--n];
    *out = '\0';
    return out;
}

char* fmt_itoa(int32_t value, char* out, int base) {
    char* p = out;
    uint32_t mag = (uint32_t)value;
    if (value < 0) {
        *p++ = '-';
        mag = 0u - mag;
    }
    fmt_utoa(mag, p, base);
    return out;
}

namespace {

// Counts up to two digits at p; returns the number of digits, or 3 when a
// third follows (too long).
int fmt_digit_run(const char* p) {
    int n = 0;
    while (p[n] >= '0' && p[n] <= '9') {
        if (++n > 2)
            return 3;
    }
    return n;
}

// Reads one conversion behind its "%" at p.  Returns the letter, or 0 when
// the specification is malformed; *end is set behind the letter.
char fmt_read_spec(const char* p, const char** end) {
    if (*p == '-' || *p == '+')
        ++p;
    int w = fmt_digit_run(p);
    if (w > 2)
        return 0;
    p += w;
    if (*p == '.') {
        ++p;
        int d = fmt_digit_run(p);
        if (d > 2)
            return 0;
        p += d;
    }
    if (*p == 'l')
        ++p;
    char c = *p;
    if (c == '\0')
        return 0;
    *end = p + 1;
    return c;
}

} // namespace

int fmt_format_ok(const char* fmt, const char* conversions) {
    if (!fmt || !conversions)
        return 0;
    int found = 0;
    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        const char* end = nullptr;
        char c = fmt_read_spec(p + 1, &end);
        if (c == 0 || std::strchr(conversions, c) == nullptr)
            return 0;
        if (++found > 1)
            return 0;
        p = end;
    }
    return found == 1 ? 1 : 0;
}

int fmt_conversions_are(const char* f, const char* want) {
    if (!f || !want)
        return 0;
    size_t k = 0;
    for (const char* p = f; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char* start = p++;
        if (*p == '-' || *p == '+')
            ++p;
        for (int n = 0; n < 2 && *p >= '0' && *p <= '9'; ++n)
            ++p;
        if (*p == '.') {
            ++p;
            for (int n = 0; n < 2 && *p >= '0' && *p <= '9'; ++n)
                ++p;
        }
        if (*p == 'l')
            ++p;
        if (!want[k] || *p != want[k])
            return 0;
        const char one[2] = {want[k], 0};
        char piece[16];
        const size_t len = (size_t)(p - start + 1);
        if (len >= sizeof piece)
            return 0;
        std::memcpy(piece, start, len);
        piece[len] = 0;
        if (!fmt_format_ok(piece, one))
            return 0;
        ++k;
    }
    return want[k] == 0;
}
