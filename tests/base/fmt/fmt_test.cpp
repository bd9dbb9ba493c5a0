// Tests of the formatter: the printf differences callers rely on, the
// floating-point texts, and the bound of the sized forms.
#include "base/fmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Formats through the va_list form into a local buffer and returns the text. Each call also checks
// that the returned count equals the length of the stored text, so every test built on this helper
// covers the return value as well.
std::string fmt(const char* f, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, f);
    int n = fmt_vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    EXPECT_EQ((size_t)n, strlen(buf));
    return buf;
}

// One row of the integer table. The value is passed as a plain int whatever the format says, so %c
// and %x rows take their argument from the same field.
struct IntCase {
    const char* format;
    int value;
    const char* expect;
};

// At most one flag is read. In "%+-5d" the minus stands where the conversion is expected, is
// printed as itself, and "5d" follows as plain text, giving "-5d". With "%08.3d" the precision
// supplies the zeros of "005" and the remaining five places are filled with spaces.
TEST(FmtTest, IntegerConversions) {
    const IntCase cases[] = {
        {"%5d", -42, "  -42"},
        {"%05d", -42, "-0042"},
        {"%-5d|", -42, "-42  |"},
        {"%+d", 7, "+7"},
        {"%+u", 7, "7"},
        {"%.3d", 5, "005"},
        {"%08.3d", 5, "     005"},
        {"%x", 255, "ff"},
        {"%X", 255, "FF"},
        {"%o", 8, "10"},
        {"%.0d", 0, "0"},
        {"%+-5d", 3, "-5d"},
        {"%hd", 3, "hd"},
        {"%p", 3, "p"},
        {"%ld", -2147483647 - 1, "-2147483648"},
        {"%u", -1, "4294967295"},
        {"%-+5d|", 3, "+5d|"}, // the second flag character is the
                               // conversion
        {"%+05d", 3, "+0003"},
        {"%-05d|", 3, "3    |"},
        {"%.1d", 123, "123"},
        {"%2d", 12345, "12345"},
        {"%i", -3, "-3"},
        {"%c", 'A' + 256, "A"},
        {"%3c|", 'z', "  z|"},
        {"%+x", 10, "a"},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(fmt(c.format, c.value), c.expect) << c.format;
}

// A star takes its number from the argument list ahead of the value, so 4 is the width and 7 the
// number printed.
TEST(FmtTest, StarWidthAndPrecision) {
    EXPECT_EQ(fmt("%*d", 4, 7), "   7");
    EXPECT_EQ(fmt("%*d|", -4, 7), "7|"); // a negative width pads nothing
    EXPECT_EQ(fmt("%.*d", 3, 7), "007");
    // A precision point without digits counts as zero, and the value zero still prints one digit,
    // where standard printf prints nothing.
    EXPECT_EQ(fmt("%.d", 0), "0");
}

TEST(FmtTest, Texts) {
    // A writable array, so that the comparison after the call can show that cutting the text to
    // two characters left the argument itself unchanged.
    char arg[] = "abc";
    EXPECT_EQ(fmt("%.2s", arg), "ab");
    EXPECT_STREQ(arg, "abc");
    // The zero flag fills texts too, and on the right when it follows a minus. Numbers differ:
    // "%-05d|" with 3 is filled with spaces.
    EXPECT_EQ(fmt("%-05s", "ab"), "ab000");
    EXPECT_EQ(fmt("%05s", "ab"), "000ab");
    EXPECT_EQ(fmt("%-4s|", "ab"), "ab  |");
    EXPECT_EQ(fmt("[%s]", ""), "[]");
    EXPECT_EQ(fmt("%s", (const char*)nullptr), "(null)");
}

TEST(FmtTest, PlainCharactersAndEnd) {
    EXPECT_EQ(fmt("abc%"), "abc");
    EXPECT_EQ(fmt("100%%"), "100%");
    // A format that ends within a conversion drops the unfinished part and keeps what came before
    // it.
    EXPECT_EQ(fmt("a%5"), "a");
    EXPECT_EQ(fmt(""), "");
}

struct FloatCase {
    const char* format;
    double value;
    const char* expect;
};

// Exponents have three digits, and halves round away from zero: 2.5 gives "3". In the "%.0e" row
// 9.6 rounds up to 10, so the text becomes "1e+001". The %g rows stay in fixed form up to seven
// digits before the point, 1234567, and switch to an exponent at 12345678.
TEST(FmtTest, FloatingConversions) {
    const FloatCase cases[] = {
        {"%f", 0.5, "0.500000"},
        {"%.0f", 2.5, "3"},
        {"%+.1f", 1.25, "+1.3"},
        {"%e", 0.0, "0.000000e+000"},
        {"%E", -1500.0, "-1.500000E+003"},
        {"%e", 1500.0, "1.500000e+003"},
        {"%.0e", 9.6, "1e+001"},
        {"%g", 0.0001, "0.0001"},
        {"%g", 0.00001, "1e-005"},
        {"%g", 0.000025, "2.5e-005"},
        {"%g", 100.0, "100"},
        {"%g", 123456.0, "123456"},
        {"%g", 1234567.0, "1234567"},
        {"%g", 12345678.0, "1.234568e+007"},
        {"%G", 12345678.0, "1.234568E+007"},
        {"%.0g", 5.0, "5"},
        {"%g", 0.0, "0"},
        {"%f", -0.25, "-0.250000"},
        {"%08.2f", -1.5, "-0001.50"},
        {"%8.2f|", 3.14159, "    3.14|"},
        {"%-8.2f|", 3.14159, "3.14    |"},
        {"%.3f", 1234.5678, "1234.568"},
        {"%.2f", 0.999, "1.00"},
        {"%f", 1e15, "1000000000000000.000000"},
        {"%11.2e|", -1.0, " -1.00e+000|"},
        {"%+e", 2.0, "2.000000e+000"},
        {"%e", 1e-300, "1.000000e-300"},
        {"%g", -0.5, "-0.5"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(fmt(c.format, c.value), c.expect) << c.format << " " << c.value;
}

// Positive infinity carries its plus without a flag. Width pads these texts on either side, while
// the precision does not shorten them.
TEST(FmtTest, InfinityAndNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(fmt("%f", inf), "+INF");
    EXPECT_EQ(fmt("%e", -inf), "-INF");
    EXPECT_EQ(fmt("%g", std::nan("")), "NaN");
    EXPECT_EQ(fmt("%6.1f|", inf), "  +INF|");
    EXPECT_EQ(fmt("%-6.1f|", -inf), "-INF  |");
}

TEST(FmtTest, SizedFormIsBoundedAndTerminated) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    // The whole text would be "abcdef-12", nine characters. Size 5 leaves room for four and the
    // terminator, and the result counts the characters stored, not the full length that standard
    // snprintf returns.
    EXPECT_EQ(fmt_snprintf(buf, 5, "%s-%d", "abcdef", 12), 4);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], 'x'); // nothing written past the size
    EXPECT_EQ(fmt_snprintf(buf, 1, "%d", 5), 0);
    EXPECT_STREQ(buf, "");
    // With size 0 there is no room even for a terminator, and a null buffer counts the same
    // whatever its size.
    EXPECT_EQ(fmt_snprintf(buf, 0, "%d", 5), 0);
    EXPECT_EQ(fmt_snprintf(nullptr, 10, "%d", 5), 0);
    // Long padding and precision stay inside the bound.
    EXPECT_EQ(fmt_snprintf(buf, sizeof buf, "%100d", 1), 7);
    EXPECT_EQ(fmt_snprintf(buf, sizeof buf, "%999999999d|", 1), 7); // no time spent on padding
    EXPECT_STREQ(buf, "       ");
    EXPECT_EQ(fmt_snprintf(buf, sizeof buf, "%.500f", 1.0), 7);
    EXPECT_STREQ(buf, "1.00000");
    EXPECT_EQ(fmt_snprintf(buf, sizeof buf, "%f", 1e308), 7);
}

TEST(FmtTest, UnboundedForm) {
    char buf[64];
    EXPECT_EQ(fmt_sprintf(buf, "%s=%5.1f", "x", 2.5), 7);
    EXPECT_STREQ(buf, "x=  2.5");
}

TEST(FmtTest, NumberTexts) {
    char buf[40];
    char* end = fmt_utoa(255, buf, 16);
    EXPECT_STREQ(buf, "ff");
    // fmt_utoa returns the position of the terminator, so text can be appended there; fmt_itoa
    // below returns the start of the buffer.
    EXPECT_EQ(end, buf + 2);
    fmt_utoa(0, buf, 10);
    EXPECT_STREQ(buf, "0");
    fmt_utoa(0xffffffffu, buf, 2);
    EXPECT_EQ(strlen(buf), 32u);
    EXPECT_EQ(fmt_itoa(-42, buf, 10), buf);
    EXPECT_STREQ(buf, "-42");
    fmt_itoa(-2147483647 - 1, buf, 10);
    EXPECT_STREQ(buf, "-2147483648");
    fmt_itoa(8, buf, 8);
    EXPECT_STREQ(buf, "10");
}

} // namespace

namespace {

// Shared by two tests that read the conversions field differently: as a set of allowed letters for
// fmt_format_ok, and as the exact sequence of letters for fmt_conversions_are.
struct FormatOkCase {
    const char* format;
    const char* conversions;
    int expect;
};

TEST(FmtTest, FormatOkAcceptsOneBoundedConversion) {
    const FormatOkCase cases[] = {
        {"%3.0f", "feEgG", 1},
        {"%2.0lf", "feEgG", 1},
        {"%-12.10e units", "feEgG", 1},
        {"100%% at %+5G", "feEgG", 1},
        {"value %d", "diuxXo", 1},
        {"%s", "feEgG", 0}, // letter not allowed
        {"%n", "feEgG", 0},
        {"%d", "feEgG", 0},
        {"%5.2f%s", "feEgG", 0}, // two conversions
        {"%f %f", "feEgG", 0},
        {"no conversion", "feEgG", 0},
        {"%%", "feEgG", 0},
        {"%123f", "feEgG", 0},   // width of three digits
        {"%5.123f", "feEgG", 0}, // precision of three digits
        {"%+-5f", "feEgG", 0},   // second flag
        {"%ll f", "feEgG", 0},
        {"%5.", "feEgG", 0}, // ends inside the conversion
        {"%", "feEgG", 0},
        {"", "feEgG", 0},
        {nullptr, "feEgG", 0},
    };
    for (const FormatOkCase& c : cases) {
        EXPECT_EQ(c.expect, fmt_format_ok(c.format, c.conversions))
            << (c.format ? c.format : "(null)");
    }
}

// "%%" takes no letter, and flags, width and the l of "%-5ld" are passed over, so that row matches
// "sdd". An empty sequence accepts a format without conversions.
TEST(FmtTest, ConversionsAreTheLettersInOrder) {
    const FormatOkCase cases[] = {
        {"Drawing %d of %d", "dd", 1},
        {"%s: %3d%% of %-5ld", "sdd", 1},
        {"Drawing %d", "dd", 0},     // one too few
        {"%d of %d of %d", "dd", 0}, // one too many
        {"%s of %d", "dd", 0},       // another letter
        {"%d of %n", "dd", 0},
        {"%123d of %d", "dd", 0}, // as fmt_format_ok refuses it
        {"%d of %", "dd", 0},     // ends inside a conversion
        {"100%%", "", 1},
        {nullptr, "dd", 0},
    };
    for (const FormatOkCase& c : cases)
        EXPECT_EQ(c.expect, fmt_conversions_are(c.format, c.conversions))
            << (c.format ? c.format : "(null)");
}

} // namespace
