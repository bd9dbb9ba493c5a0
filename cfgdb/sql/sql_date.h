// sql_date: the SQL engine's date and time values.
//
// Converts between three forms: a count of seconds since 1980-01-01
// 00:00:00 (local time, no time zone or daylight saving), a broken-down
// SqlDateTime, and texts laid out by a picture.  A picture is a text of
// field words separated by other characters; the words are
//   dy day, hr hours, mi minutes, mo month (two digits each),
//   mse milliseconds (three), sc seconds (two), year (four digits),
//   yr two-digit year (read as 19yr from 80 up, else 20yr).
// The separator "|" only separates words; any other separator stands for one
// character of the text.  The engine keeps three process-wide pictures: the
// date picture ("year|mo|dy"), the time picture ("hr|mi|sc|mse") and the
// combined picture ("year|mo|dy|hr|mi|sc|mse"; rebuilt as date picture,
// blank, time picture whenever one of them is set).
#pragma once

#include <cstddef>
#include <cstdint>

// A broken-down date and time.
struct SqlDateTime {
    uint16_t hours;   // 0 to 23
    uint16_t minutes; // 0 to 59
    uint16_t seconds; // 0 to 59
    uint16_t msec;    // 0 to 999
    uint16_t day;     // 1 to the month's length
    uint16_t month;   // 1 to 12
    uint16_t year;    // four digits
};

// Picture modes.
enum SqlDateMode {
    SQL_DT_BOTH = 0, // the combined picture: date and time
    SQL_DT_TIME = 1, // the time picture
    SQL_DT_DATE = 2, // the date picture
};

// Seconds since 1980-01-01 00:00:00 to fields (milliseconds 0).
// Returns 0; -1 for a negative count, a null record or a year beyond 65535.
int sv_time_to_fields(int64_t seconds, SqlDateTime* out);

// Fields to seconds since 1980-01-01.  Returns 0; -1 when the record is not
// a valid date and time from 1980 to 2097 (or an argument is null).
int sv_fields_to_time(const SqlDateTime* fields, int64_t* seconds);

// Day of the year, counted from 1 (month 1 to 12).
int sv_day_of_year(int year, int month, int day);

// 1 for a leap year (divisible by 4 and either not by 100 or by 400), else 0.
int sv_is_leap_year(int year);

// Parses `text` by the picture of `mode` into *out (cleared first).
// Returns 0; -1 for no text or no record, or when the result is not valid
// for the mode (date: month and day; time: hours, minutes, seconds, msec).
int sv_parse_datetime(const char* text, SqlDateTime* out, int mode);

// Formats *fields by the picture of `mode` into `text` (`size` bytes, always
// terminated; the text ends where the next piece would not fit).
// Returns 0; -1 for a null argument or a record not valid for the mode.
int sv_format_datetime(const SqlDateTime* fields, char* text, int mode, size_t size);

// Sets a picture: "date PICTURE" or "time PICTURE" (the prefix in any case,
// then one blank).  The picture is lower-cased; every run of letters must be
// one field word, every separator must be followed by a letter, and there
// must be exactly three words.  The date picture keeps its first 10
// characters, the time picture its first 8; the combined picture is rebuilt.
// Returns 0; -1 for a bad picture or prefix.
int sv_set_picture(const char* text);

// The current picture of a mode.
const char* sv_picture(int mode);
