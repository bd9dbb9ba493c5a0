// Tests of the SQL engine's date and time values.
#include <gtest/gtest.h>

#include <string>

#include "cfgdb/sql/sql_date.h"

namespace {

// Renders the seven fields as zero-padded text, so one string comparison checks a whole value and
// a failure shows all of it. The fields are not validated: a struct holding just a time prints its
// date as "0000-00-00", which the time case of ParseByPicture expects.
std::string text_of(const SqlDateTime& d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day,
                  d.hours, d.minutes, d.seconds, d.msec);
    return buf;
}

TEST(SqlDate, SecondsToFields) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // Seconds count from midnight on 1 January 1980. That year has 366 days, so 366 * 86400 =
    // 31622400 is the start of 1981. Day 59 (5097600) is 29 February, and day 60 is 1 March. 3723
    // is 3600 + 2 * 60 + 3, hence 01:02:03.
    const Case cases[] = {
        {0, "1980-01-01 00:00:00.000"},
        {31622400, "1981-01-01 00:00:00.000"},
        {5097600, "1980-02-29 00:00:00.000"},
        {5184000, "1980-03-01 00:00:00.000"},
        {86399, "1980-01-01 23:59:59.000"},
        {631152000 + 86400 * 59, "2000-02-29 00:00:00.000"}, // 2000 is a leap year
        {3723, "1980-01-01 01:02:03.000"},
    };
    for (const Case& c : cases) {
        SqlDateTime d{};
        ASSERT_EQ(sv_time_to_fields(c.seconds, &d), 0) << c.seconds;
        EXPECT_EQ(text_of(d), c.text) << c.seconds;
        // Starts at a value that no case expects, so a conversion that returned 0 without storing
        // a result would be caught.
        int64_t back = -1;
        ASSERT_EQ(sv_fields_to_time(&d, &back), 0);
        EXPECT_EQ(back, c.seconds);
    }
    SqlDateTime d{};
    // Counts before the 1980 start are refused, not turned into earlier dates.
    EXPECT_EQ(sv_time_to_fields(-1, &d), -1);
    // a huge count fails at once instead of counting years for ever
    EXPECT_EQ(sv_time_to_fields(INT64_MAX, &d), -1);
}

TEST(SqlDate, FieldsToTimeRange) {
    // The initialiser runs hours, minutes, seconds, msec, day, month, year, so this is midnight on
    // 1 January 2098. The checks below pin the accepted years at both ends: 2097 passes, while
    // 2098 and 1979 fail.
    SqlDateTime d{0, 0, 0, 0, 1, 1, 2098};
    int64_t s = 0;
    EXPECT_EQ(sv_fields_to_time(&d, &s), -1);
    d.year = 2097;
    EXPECT_EQ(sv_fields_to_time(&d, &s), 0);
    d.year = 1979;
    EXPECT_EQ(sv_fields_to_time(&d, &s), -1);
    // 1999 is not a leap year, and the impossible day is refused instead of rolling over into 1
    // March.
    SqlDateTime feb{0, 0, 0, 0, 29, 2, 1999};
    EXPECT_EQ(sv_fields_to_time(&feb, &s), -1);
    // Hour 24 is an error too; it is not read as midnight of the next day.
    SqlDateTime late{24, 0, 0, 0, 1, 1, 1990};
    EXPECT_EQ(sv_fields_to_time(&late, &s), -1);
}

TEST(SqlDate, CalendarHelpers) {
    EXPECT_EQ(sv_is_leap_year(1980), 1);
    EXPECT_EQ(sv_is_leap_year(1900), 0);
    EXPECT_EQ(sv_is_leap_year(2000), 1);
    EXPECT_EQ(sv_is_leap_year(2001), 0);
    // Days count from 1, so 1 March is 31 + 29 + 1 = 61 in a leap year and 60 otherwise.
    EXPECT_EQ(sv_day_of_year(1980, 3, 1), 61);
    EXPECT_EQ(sv_day_of_year(1981, 3, 1), 60);
    EXPECT_EQ(sv_day_of_year(1981, 1, 1), 1);
}

TEST(SqlDate, ParseByPicture) {
    struct Case {
        const char* text;
        int mode;
        int rc;
        const char* fields;
    };
    // The mode selects the picture to read by. The default pictures have no separators in the
    // text: 4 + 2 + 2 digits for a date, then 2 + 2 + 2 + 3 for a time, and the combined form is
    // one after the other. Out-of-range fields fail the parse.
    const Case cases[] = {
        {"19991231", SQL_DT_DATE, 0, "1999-12-31 00:00:00.000"},
        {"19990230", SQL_DT_DATE, -1, nullptr},
        {"19960229", SQL_DT_DATE, 0, "1996-02-29 00:00:00.000"},
        {"19991331", SQL_DT_DATE, -1, nullptr},
        {"235959999", SQL_DT_TIME, 0, "0000-00-00 23:59:59.999"},
        {"235960000", SQL_DT_TIME, -1, nullptr},
        {"240000000", SQL_DT_TIME, -1, nullptr},
        {"19991231235959123", SQL_DT_BOTH, 0, "1999-12-31 23:59:59.123"},
        {"1999", SQL_DT_DATE, -1, nullptr}, // no month or day
    };
    for (const Case& c : cases) {
        SqlDateTime d{};
        EXPECT_EQ(sv_parse_datetime(c.text, &d, c.mode), c.rc) << c.text;
        if (c.fields) {
            EXPECT_EQ(text_of(d), c.fields) << c.text;
        }
    }
    SqlDateTime d{};
    EXPECT_EQ(sv_parse_datetime(nullptr, &d, 0), -1);
    EXPECT_EQ(sv_parse_datetime("19990101", nullptr, 0), -1);
}

// Restores the default date picture after each picture test (a set time
// picture cannot be put back: it may hold only three words).
class SqlPictureTest : public testing::Test {
protected:
    // The picture is shared state that outlives a test. Restoring it here also covers a test that
    // an ASSERT ends early, and BadPictures relies on finding the default in force.
    void TearDown() override { sv_set_picture("date year|mo|dy"); }
};

TEST_F(SqlPictureTest, TwoDigitYears) {
    ASSERT_EQ(sv_set_picture("DATE yr-mo-dy"), 0);
    EXPECT_STREQ(sv_picture(SQL_DT_DATE), "yr-mo-dy");
    SqlDateTime d{};
    // Two-digit years split between 79 and 80: 79 becomes 2079 and 80 becomes 1980, which keeps
    // both inside the range that starts in 1980.
    ASSERT_EQ(sv_parse_datetime("79-06-15", &d, SQL_DT_DATE), 0);
    EXPECT_EQ(d.year, 2079);
    ASSERT_EQ(sv_parse_datetime("80-06-15", &d, SQL_DT_DATE), 0);
    EXPECT_EQ(d.year, 1980);
    char buf[16];
    ASSERT_EQ(sv_format_datetime(&d, buf, SQL_DT_DATE, sizeof buf), 0);
    EXPECT_STREQ(buf, "80-06-15");
}

TEST_F(SqlPictureTest, RoundTrips) {
    struct Case {
        const char* picture;
        const char* text;
    };
    const Case cases[] = {
        {"date year|mo|dy", "20240229"},
        {"date dy.mo.year", "29.02.2024"},
        {"date mo/dy/yr", "02/29/24"},
        {"date year-mo-dy", "1999-12-31"},
    };
    for (const Case& c : cases) {
        // Parsing and formatting both follow the picture in force, so it has to be set before
        // either call.
        ASSERT_EQ(sv_set_picture(c.picture), 0) << c.picture;
        SqlDateTime d{};
        ASSERT_EQ(sv_parse_datetime(c.text, &d, SQL_DT_DATE), 0) << c.picture;
        char buf[32];
        ASSERT_EQ(sv_format_datetime(&d, buf, SQL_DT_DATE, sizeof buf), 0);
        EXPECT_STREQ(buf, c.text) << c.picture;
    }
}

TEST_F(SqlPictureTest, BadPictures) {
    // A picture needs its keyword, a space and exactly three known words with nothing after them.
    // Two words, four words, "month" for "mo" and a trailing separator each break that.
    const char* bad[] = {"date",
                         "date ",
                         "week year|mo|dy",
                         "date year|mo",
                         "date year|mo|dy|hr",
                         "date year|month|dy",
                         "date year|mo|dy|",
                         "dateyear|mo|dy"};
    for (const char* p : bad)
        EXPECT_EQ(sv_set_picture(p), -1) << p;
    // A refused picture leaves the previous one in force.
    EXPECT_STREQ(sv_picture(SQL_DT_DATE), "year|mo|dy");
}

TEST_F(SqlPictureTest, FormatIsBoundedAndChecked) {
    SqlDateTime d{13, 5, 9, 7, 31, 12, 1999};
    // Six bytes hold "1999" and its terminator with one to spare. The month is left out whole, not
    // cut to "1", and the call still returns 0.
    char buf[6];
    ASSERT_EQ(sv_format_datetime(&d, buf, SQL_DT_DATE, sizeof buf), 0);
    EXPECT_STREQ(buf, "1999"); // the month would not fit
    SqlDateTime bad{0, 0, 0, 0, 31, 2, 1999};
    EXPECT_EQ(sv_format_datetime(&bad, buf, SQL_DT_DATE, sizeof buf), -1);
    char t[16];
    ASSERT_EQ(sv_format_datetime(&d, t, SQL_DT_TIME, sizeof t), 0);
    EXPECT_STREQ(t, "130509007");
}

// Last: changes the time picture for the rest of the program.
TEST_F(SqlPictureTest, ZSettingTheTimePictureRebuildsTheCombinedOne) {
    ASSERT_EQ(sv_set_picture("time hr:mi:sc"), 0);
    EXPECT_STREQ(sv_picture(SQL_DT_TIME), "hr:mi:sc");
    EXPECT_STREQ(sv_picture(SQL_DT_BOTH), "year|mo|dy hr:mi:sc");
    SqlDateTime d{};
    // This picture has no milliseconds word, so the text ends at the seconds and msec stays 0.
    ASSERT_EQ(sv_parse_datetime("19991231 23:58:57", &d, SQL_DT_BOTH), 0);
    EXPECT_EQ(text_of(d), "1999-12-31 23:58:57.000");
}

} // namespace
