// Tests of date and time pictures: formatting (fields, names, bounds,
// kinds), parsing (fields, 12-hour clock, errors), checking and converting,
// the calendar helpers and the sorted text arrays.
#include "base/dtp.h"

#include "base/mem.h"
#include "base/msg.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The shipped catalogue spells the tokens: yy YYYY MMM MM DD WWW HH hh MI SS AM.
struct DtpPictures : ::testing::Test {
    // Runs once before the suite's first test. The tokens are loaded once per process, so the root
    // and the catalogue must be in place before any picture is used. The two environment variables
    // are cleared so that the run depends on the source tree's data directory and not on the
    // caller's settings.
    static void SetUpTestSuite() {
        unsetenv("QVPATH");
        unsetenv("QVROOT");
        msg_set_root(QV_SOURCE_DIR "/data");
        ASSERT_GT(msg_load_catalog("parsers"), 0);
    }
    // Drops the errors recorded by earlier tests, so that reported() and the call counts speak of
    // the current test only.
    void SetUp() override { testhost_reset(); }

    // Turns a calendar date into seconds since 1 January 1980, 00:00:00, by way of dtp_validate,
    // so seconds(1980, 1, 1) is 0. An invalid date fails the test. The initialiser follows the
    // field order of DtpFields: time, an unused slot, day, month, year, weekday.
    static int32_t seconds(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        DtpFields f = {(uint16_t)h, (uint16_t)mi, (uint16_t)s, 0,
                       (uint16_t)d, (uint16_t)mo, (uint16_t)y, 0};
        int32_t out = -1;
        EXPECT_EQ(dtp_validate(&f, &out), 0);
        return out;
    }
    // The buffer is exactly size bytes long, which lets the address sanitizer catch a write past
    // the bound. The returned string ends at the first NUL.
    static std::string format(int32_t secs, const char* picture, size_t size = 64) {
        std::unique_ptr<char[]> buf(new char[size]);
        EXPECT_EQ(dtp_format(&secs, DTP_KIND_I32, picture, buf.get(), size), 0) << picture;
        return buf.get();
    }
    // The last reported error as "KEY TEXT".
    static std::string reported() {
        TestHostCall c = testhost_last("host_report_error");
        // Gives an empty text unless the call carries both a key and a text.
        return c.args.size() == 2 ? c.args[0] + " " + c.args[1] : "";
    }
};

// Tokens are tried in a fixed order, so a spelling that is a prefix of one
// tried later would hide it; numeric tokens must be as wide as their digits.
TEST_F(DtpPictures, ShippedSpellingsAreUnambiguous) {
    // The keys stand in the order in which the tokens are tried. MMM must come before MM, for
    // example: tried first, MM would match the start of MMM and leave an M behind.
    const char* keys[] = {"TYR2", "TYR4", "TMOX", "TMON", "TDAY", "TDWX",
                          "TH24", "TH12", "TMIN", "TSEC", "TAPX"};
    // 0 marks the tokens for month name, weekday name and AM/PM, which do not stand for a fixed
    // number of digits and are not checked for width.
    const size_t width[] = {2, 4, 0, 2, 2, 0, 2, 2, 2, 2, 0};
    for (size_t i = 0; i < 11; i++) {
        std::string a = msg_lookup(keys[i]);
        // msg_lookup answers with the key itself when it has no text, so equality here means the
        // catalogue lacks the entry.
        ASSERT_NE(a, keys[i]) << "no catalogue text for " << keys[i];
        if (width[i] != 0) {
            EXPECT_EQ(a.size(), width[i]) << keys[i];
        }
        // Only later tokens are compared, because an earlier one can hide a later one but not the
        // reverse. rfind with position 0 yields 0 exactly when the later spelling starts with a.
        for (size_t j = i + 1; j < 11; j++)
            EXPECT_NE(std::string(msg_lookup(keys[j])).rfind(a, 0), 0u)
                << keys[i] << " hides " << keys[j];
    }
}

// The seconds count from the start of 1980. Day 59 is 29 February, since 31 days of January and 28
// of February lie before it and 1980 is a leap year. On the 12-hour clock both midnight and noon
// are written as 12: 00:07 becomes 12:07 AM and 12:00 becomes 12:00 PM.
TEST_F(DtpPictures, Format) {
    struct Case {
        int32_t secs;
        const char* picture;
        const char* want;
    } cases[] = {
        {0, "YYYY/MM/DD HH:MI:SS", "1980/01/01 00:00:00"},
        {0, "WWW DD MMM yy", "Tue 01 Jan 80"},
        {86400 * 59, "YYYY-MM-DD WWW", "1980-02-29 Fri"},
        {seconds(2000, 2, 29, 23, 59, 58), "DD.MM.YYYY HH:MI:SS", "29.02.2000 23:59:58"},
        {seconds(2001, 3, 1), "DD MMM YYYY WWW", "01 Mar 2001 Thu"},
        {seconds(1999, 12, 31, 13, 5), "hh:MI AM", "01:05 PM"},
        {seconds(1999, 12, 31, 0, 7), "hh:MI AM", "12:07 AM"},
        {seconds(1999, 12, 31, 12, 0), "hh:MI AM", "12:00 PM"},
        {seconds(2048, 1, 19, 3, 14, 7), "YYYY/MM/DD HH:MI:SS", "2048/01/19 03:14:07"},
        {-5, "YYYY/MM/DD", "1980/01/01"}, // negative counts as 0
        {0, "YYYY  x", "1980  x"},        // literals after the first token are copied
    };
    for (const Case& k : cases)
        EXPECT_EQ(format(k.secs, k.picture), k.want) << k.picture;
}

TEST_F(DtpPictures, FormatKindsAndFailures) {
    char out[32];
    // Far beyond the 32-bit range, so it is held at INT32_MAX, which is 19 January 2048, 03:14:07.
    double big = 1e12;
    ASSERT_EQ(dtp_format(&big, DTP_KIND_DOUBLE, "YYYY/MM/DD HH:MI:SS", out, sizeof out), 0);
    EXPECT_STREQ(out, "2048/01/19 03:14:07");
    // The huge negative value is held at 0 and prints 1980. 3599.9 is cut to 3599, one second
    // before the hour; rounding would print 01:00:00.
    double neg = -1e300, frac = 3599.9;
    ASSERT_EQ(dtp_format(&neg, DTP_KIND_DOUBLE, "YYYY", out, sizeof out), 0);
    EXPECT_STREQ(out, "1980");
    ASSERT_EQ(dtp_format(&frac, DTP_KIND_DOUBLE, "HH:MI:SS", out, sizeof out), 0);
    EXPECT_STREQ(out, "00:59:59");
    // The kind tells dtp_format how wide the value behind the pointer is, so it must match the
    // variable's type.
    int16_t small = 3600;
    ASSERT_EQ(dtp_format(&small, DTP_KIND_I16, "HH:MI", out, sizeof out), 0);
    EXPECT_STREQ(out, "01:00");
    int32_t v = 0;
    // 3 is not an accepted kind. The call fails instead of reading the value in some default way.
    EXPECT_EQ(dtp_format(&v, 3, "YYYY", out, sizeof out), -1);
    EXPECT_EQ(dtp_format(&v, DTP_KIND_I32, nullptr, out, sizeof out), -1);
    // A failed call still leaves a terminated string in the buffer: empty for a null picture, and
    // for the picture below the bracket copied before the failure. Literals are fine only after a
    // first token.
    EXPECT_STREQ(out, "");
    EXPECT_EQ(dtp_format(&v, DTP_KIND_I32, "[YYYY]", out, sizeof out), -1);
    EXPECT_STREQ(out, "[");
}

TEST_F(DtpPictures, FormatStaysInsideTheBuffer) {
    // Exactly sized heap buffers, so the address sanitizer sees any overrun.
    int32_t t = seconds(2024, 5, 17);
    // Size 5 leaves room for four characters and the NUL, so the year fits and nothing behind it
    // does.
    EXPECT_EQ(format(t, "YYYY/MM", 5), "2024");
    EXPECT_EQ(format(t, "YYYY/", 5), "2024");   // the literal at the bound is not written
    EXPECT_EQ(format(t, "MM/YYYY", 5), "05/2"); // a token crossing the bound is cut
    EXPECT_EQ(format(t, "DD MMM", 5), "17 M");
    EXPECT_EQ(format(t, "YYYY", 1), "");
    char one;
    // With size 0 there is no room even for the NUL, so the call must fail.
    EXPECT_EQ(dtp_format(&t, DTP_KIND_I32, "YYYY", &one, 0), -1);
}

TEST_F(DtpPictures, Parse) {
    struct Case {
        const char* input;
        const char* picture;
        // Two-digit years turn at 80: 79 means 2079 and 80 means 1980. Names and AM/PM match in
        // either case. 12:30 am becomes hour 0, 12:30 PM stays 12 and 3:15 PM becomes 15. The year
        // 67516 is held at 65535, because cut to 16 bits it would be 67516 - 65536 = 1980 and look
        // valid.
        int year, month, day, hours, minutes, seconds; // -1: not checked
    } cases[] = {
        {"1999/12/31 23:58:57", "YYYY/MM/DD HH:MI:SS", 1999, 12, 31, 23, 58, 57},
        {"79-1-2", "yy-MM-DD", 2079, 1, 2, -1, -1, -1},
        {"80-1-2", "yy-MM-DD", 1980, 1, 2, -1, -1, -1},
        {"05 feb 2001", "DD MMM YYYY", 2001, 2, 5, -1, -1, -1},
        {"Mon 05 FEB 2001", "WWW DD MMM YYYY", 2001, 2, 5, -1, -1, -1},
        {"12:30 PM", "hh:MI AM", -1, -1, -1, 12, 30, -1},
        {"12:30 am", "hh:MI AM", -1, -1, -1, 0, 30, -1},
        {"3:15 PM", "hh:MI AM", -1, -1, -1, 15, 15, -1},
        {"11:15 AM", "hh:MI AM", -1, -1, -1, 11, 15, -1},
        {"2001", "  YYYY  ", 2001, -1, -1, -1, -1, -1},
        {"/12", "MM/DD", -1, -1, 12, -1, -1, -1},             // an empty month field
        {"67516/1/1", "YYYY/MM/DD", 65535, 1, 1, -1, -1, -1}, // kept, not wrapped to 1980
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.input) + " by " + k.picture);
        // Parsing only fills the fields. It does not check ranges, so the year 65535 passes here
        // and would be left for dtp_validate to refuse.
        const DtpFields* f = dtp_parse(k.input, k.picture);
        ASSERT_NE(f, nullptr) << reported();
        int got[] = {f->year, f->month, f->day, f->hours, f->minutes, f->seconds};
        int want[] = {k.year, k.month, k.day, k.hours, k.minutes, k.seconds};
        for (int i = 0; i < 6; i++) {
            if (want[i] >= 0) {
                EXPECT_EQ(got[i], want[i]) << "field " << i;
            }
        }
    }
    // Fields the picture does not name come from the local date and time.
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    const DtpFields* f = dtp_parse("17", "DD");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->day, 17);
    // tm_year counts from 1900. The picture names only the day, so the year must be today's.
    EXPECT_EQ(f->year, tm.tm_year + 1900);
}

TEST_F(DtpPictures, ParseErrors) {
    // The error text is the piece that could not be used: the whole input when a delimiter is
    // missing, otherwise the bad field, name or character. Q is refused in the picture because it
    // is neither a token nor a delimiter. In the last case the picture demands a slash first but
    // the input starts with 1.
    struct Case {
        const char* input;
        const char* picture;
        const char* error;
    } cases[] = {
        {"19991231", "YYYY/MM/DD", "INSUFF_DELIM 19991231"},
        {"1999/x1/31", "YYYY/MM/DD", "INV_DATETIME_VALUE x1"},
        {"13:00 PM", "hh:MI AM", "INVALID_12_HR 13"},
        {"05 Fex 2001", "DD MMM YYYY", "INVALID_MONTH Fex"},
        {"10:00 XM", "hh:MI AM", "INVALID_AMPM XM"},
        {"1999/a", "YYYY/Q", "INVALID_DELIM_IN_PIC Q"},
        {"1/999", "/YYYY", "INVALID_DELIM_IN_INP 1"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.input);
        // Without the reset the count below would include the errors of earlier cases.
        testhost_reset();
        EXPECT_EQ(dtp_parse(k.input, k.picture), nullptr);
        EXPECT_EQ(testhost_count("host_report_error"), 1);
        EXPECT_EQ(reported(), k.error);
    }
}

TEST_F(DtpPictures, Validate) {
    struct Case {
        // The cases sit on the borders: 29 February in a common year, day 0, and the last second
        // of a day. 03:14:07 on 19 January 2048 is the largest 32-bit value, so the same date with
        // :08 is refused although each field is in range by itself.
        DtpFields f; // hours, minutes, seconds, unused, day, month, year, weekday
        const char* error;
    } cases[] = {
        {{0, 0, 0, 0, 31, 4, 2001, 0}, "INVALID_DAY 31"},
        {{0, 0, 0, 0, 29, 2, 1981, 0}, "INVALID_DAY 29"},
        {{0, 0, 0, 0, 0, 2, 1981, 0}, "INVALID_DAY 0"},
        {{0, 0, 0, 0, 1, 1, 2098, 0}, "INVALID_YEAR 2098"},
        {{0, 0, 0, 0, 1, 1, 1979, 0}, "INVALID_YEAR 1979"},
        {{3, 14, 8, 0, 19, 1, 2048, 0}, "INVALID_YEAR 2048"}, // past the 32-bit range
        {{0, 0, 0, 0, 1, 13, 2000, 0}, "INVALID_MONTH 13"},
        {{24, 0, 0, 0, 1, 1, 2000, 0}, "INVALID_HOURS 24"},
        {{0, 60, 0, 0, 1, 1, 2000, 0}, "INVALID_MINUTES 60"},
        {{0, 0, 60, 0, 1, 1, 2000, 0}, "INVALID_SECONDS 60"},
        {{23, 59, 59, 0, 31, 12, 1980, 0}, nullptr},
        {{3, 14, 7, 0, 19, 1, 2048, 0}, nullptr},
    };
    for (const auto& k : cases) {
        testhost_reset();
        int32_t s = -1;
        int rc = dtp_validate(&k.f, &s);
        // A null error marks a valid date, which must also report nothing.
        if (k.error == nullptr) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(testhost_count("host_report_error"), 0);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(reported(), k.error);
        }
    }
    EXPECT_EQ(seconds(1980, 1, 1), 0);
    // 1980 has 366 days, so its last second is 366 * 86400 - 1 = 31622399.
    EXPECT_EQ(seconds(1980, 12, 31, 23, 59, 59), 366 * 86400 - 1);
    EXPECT_EQ(seconds(2048, 1, 19, 3, 14, 7), INT32_MAX);
}

TEST_F(DtpPictures, SplitAndValidateAreInverse) {
    // The samples lie on edges where an off-by-one would show: the last second of the first day,
    // 29 February and 1 March 1980, the last second of 1980 and the first of 1981, and the largest
    // value.
    const int32_t samples[] = {0,        86399,     86400 * 59, 86400 * 60, 31622399,
                               31622400, 630719999, 1000000000, 1234567890, INT32_MAX};
    for (int32_t s : samples) {
        DtpFields f;
        dtp_split_seconds(s, &f);
        int32_t back = -1;
        ASSERT_EQ(dtp_validate(&f, &back), 0) << s;
        EXPECT_EQ(back, s);
    }
    DtpFields f;
    dtp_split_seconds(0, &f);
    EXPECT_EQ(f.weekday, 2); // 1 January 1980 was a Tuesday
    dtp_split_seconds(86400 * 59, &f);
    EXPECT_EQ(f.month, 2);
    EXPECT_EQ(f.day, 29);
}

TEST(DtpCalendar, LeapYearsAndDayOfYear) {
    EXPECT_EQ(dtp_is_leap(1980), 1);
    EXPECT_EQ(dtp_is_leap(2000), 1);
    // 2100 is divisible by 100 but not by 400, so it is no leap year, while 2000 is one.
    EXPECT_EQ(dtp_is_leap(2100), 0);
    EXPECT_EQ(dtp_is_leap(1981), 0);
    EXPECT_EQ(dtp_day_of_year(1980, 1, 1), 1);
    // 31 + 29 + 1 = 61 in a leap year and 31 + 28 + 1 = 60 in a common one. Days count from 1,
    // which leaves 0 free as the answer for a bad month.
    EXPECT_EQ(dtp_day_of_year(1980, 3, 1), 61);
    EXPECT_EQ(dtp_day_of_year(1981, 3, 1), 60);
    EXPECT_EQ(dtp_day_of_year(1981, 12, 31), 365);
    EXPECT_EQ(dtp_day_of_year(1981, 13, 1), 0);
}

TEST(DtpSorted, InsertKeepsOrderAndGrowsBy8) {
    DtpSortedTexts h = {0, nullptr};
    const char* words[] = {"m", "b", "x", "b", "a", "q", "b", "c", "z", "d"};
    // The array keeps the pointers it is given and does not copy the texts, so these buffers must
    // outlive it. Separate buffers also give the three equal "b" texts different addresses, which
    // is what makes their order testable.
    char copies[10][2];
    for (int i = 0; i < 10; i++) {
        std::strcpy(copies[i], words[i]);
        ASSERT_EQ(dtp_sorted_insert(&h, copies[i]), 0);
    }
    ASSERT_EQ(h.count, 10);
    for (int i = 1; i < h.count; i++)
        EXPECT_LE(std::strcmp(h.items[i - 1], h.items[i]), 0);
    // Equal texts stay in insertion order: copies 1, 3, 6 are the three "b".
    EXPECT_EQ(h.items[1], copies[1]);
    EXPECT_EQ(h.items[2], copies[3]);
    EXPECT_EQ(h.items[3], copies[6]);
    const char* found = dtp_sorted_find(&h, "q");
    // Compares addresses, so the inserted text itself must come back, not an equal one.
    EXPECT_EQ(found, copies[5]);
    EXPECT_EQ(dtp_sorted_find(&h, "e"), nullptr);
    // With several equal texts no particular one is promised, only that one is found.
    EXPECT_NE(dtp_sorted_find(&h, "b"), nullptr);
    // Releases only the pointer array. The texts themselves live in copies.
    gobj_mem_free(h.items);
    DtpSortedTexts empty = {0, nullptr};
    EXPECT_EQ(dtp_sorted_find(&empty, "a"), nullptr);
}

// Without catalogue texts each token is spelled by its key; a two-digit field
// spelled with four characters leaves a NUL after its digits.  Runs in a
// fresh process, since the tokens are loaded once per process.
TEST(DtpNoCatalogueDeathTest, TokensSpellThemselves) {
    // This style runs the test program anew for the child. A mere fork would inherit any tokens
    // that the tests above had already loaded from the catalogue.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child passes its verdict through the exit code, since a failed expectation inside it
    // would not reach the parent. In the second picture TMON takes four places but prints two
    // digits, so the string ends after 01, the slash is at index 4 and the year starts at index 5.
    EXPECT_EXIT(
        {
            unsetenv("QVPATH");
            unsetenv("QVROOT");
            msg_set_root("/nonexistent");
            int32_t t = 0;
            char out[32];
            int rc = dtp_format(&t, DTP_KIND_I32, "TYR4/TMON", out, sizeof out);
            bool ok = rc == 0 && std::strcmp(out, "1980/01") == 0 && out[7] == 0;
            rc = dtp_format(&t, DTP_KIND_I32, "TMON/TYR4", out, sizeof out);
            ok = ok && rc == 0 && std::strcmp(out, "01") == 0 && std::strcmp(out + 5, "1980") == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
