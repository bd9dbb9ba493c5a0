// dtp: date and time pictures.
//
// Time stamps are counted in seconds since 1 January 1980, 00:00, without
// time zone or daylight saving.  They are shown and read through pictures:
// texts that mix picture tokens (year, month, day, hour, minute, second,
// weekday, AM/PM) with literal delimiters.  The token spellings, month and
// weekday names and AM/PM texts are catalogue texts, so pictures follow the
// installed language:
//   TYR2 year mod 100   TYR4 year        TMOX month name  TMON month number
//   TDAY day of month   TDWX weekday     TH24 hour 0-23   TH12 hour 1-12
//   TMIN minutes        TSEC seconds     TAPX AM/PM text
// tried in this order at each picture position (case-sensitive prefix
// match); names DJAN..DDEC and DSUN..DSAT cut to the TMOX / TDWX width, DAM
// and DPM cut to the TAPX width.  A missing key spells itself.
//
// The range of times is one everywhere: 0 to INT32_MAX seconds, i.e. from
// 1980-01-01 00:00:00 to 2048-01-19 03:14:07; dtp_validate refuses what the
// formatter cannot show.
//
// Errors of dtp_parse, dtp_validate and the token loader go through the host
// hook host_report_error (message key, offending text); keys INSUFF_DELIM,
// INV_DATETIME_VALUE, INVALID_12_HR, INVALID_MONTH, INVALID_AMPM,
// INVALID_DELIM_IN_PIC, INVALID_DELIM_IN_INP, INVALID_YEAR, INVALID_DAY,
// INVALID_HOURS, INVALID_MINUTES, INVALID_SECONDS, NOMEMFOR.
//
// Also here: small sorted arrays of text pointers for the chart objects.
// Tokens are loaded once; dtp_parse keeps static state: not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

// A broken-down date and time (eight 16-bit fields in this fixed order).
struct DtpFields {
    uint16_t hours;   // 0 to 23
    uint16_t minutes; // 0 to 59
    uint16_t seconds; // 0 to 59
    uint16_t unused;  // not used
    uint16_t day;     // day of the month, 1 to 31
    uint16_t month;   // 1 to 12
    uint16_t year;    // 1980 to 2048
    uint16_t weekday; // 0 Sunday to 6 Saturday
};

// Kinds of the time value given to dtp_format.
enum {
    DTP_KIND_I16 = 1,    // int16_t
    DTP_KIND_DOUBLE = 2, // double (above INT32_MAX gives INT32_MAX)
    DTP_KIND_I32 = 4,    // int32_t
};

// A sorted array of text pointers held inside a caller's record (the texts
// belong to the caller; the array comes from gobj_mem_alloc and the caller
// releases it with gobj_mem_free).
struct DtpSortedTexts {
    uint16_t count;     // number of texts
    const char** items; // the texts in byte order, capacity a multiple of 8
};

// Formats a time value by a picture into out (size bytes).  Output stops at
// size - 1 characters or the picture's length (a token that would cross the
// bound is cut) and is always terminated.  A field spelled wider than its
// digits is padded with NUL characters, which end the visible text.
//   value: points to the time value of the given kind (seconds since 1980;
//          negative values count as 0)
// Returns 0; -1 for an unknown kind, a null value or picture, a picture that
// begins with a literal (out then holds that one character), or when the
// tokens cannot be loaded.
int dtp_format(const void* value, int kind, const char* picture, char* out, size_t size);

// Parses a text by a picture.  Fields the picture does not name keep the
// current local date and time.  The picture's surrounding white space is
// ignored (the caller's text is not changed; a picture is read up to 255
// characters).
// Returns a static record (overwritten by the next parse) holding the
// fields, unchecked (see dtp_validate), or null after a reported error.
const DtpFields* dtp_parse(const char* input, const char* picture);

// Checks fields (year 1980-2048 and within the range above, month, day,
// hours, minutes, seconds, in this order) and converts them.
// Returns 0 with *seconds set, or -1 after a reported error.
int dtp_validate(const DtpFields* f, int32_t* seconds);

// Splits seconds since 1980 (negative: 0) into fields, weekday included.
void dtp_split_seconds(int32_t seconds, DtpFields* f);

// 1 for a leap year of the Gregorian calendar, else 0.
int dtp_is_leap(int year);

// Day of the year (1 for 1 January); 0 for a month outside 1 to 12.
int dtp_day_of_year(int year, int month, int day);

// Inserts text after all texts that sort lower or equal (byte order); the
// array grows by 8 whenever the count is a multiple of 8.
// Returns 0, or -1 (array unchanged) when memory runs out or it is full.
int dtp_sorted_insert(DtpSortedTexts* holder, const char* text);

// Binary search for an equal text: the stored pointer, or null.
const char* dtp_sorted_find(const DtpSortedTexts* holder, const char* text);
