// sql_date: the SQL engine's date and time values.
#include "cfgdb/sql/sql_date.h"

#include <cstring>

#include "base/fmt.h"

namespace {

constexpr int64_t kDay = 86400;
// The epoch year of both conversions; kLastYear limits only sv_fields_to_time, while
// sv_time_to_fields goes on to year 65535.
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2097;

// Shared by the whole process and rewritten in place by sv_set_picture. The sizes depend on each
// other: 10 date characters, a joining character, 12 time characters and the NUL fill the 24 bytes
// of g_both_picture.
char g_date_picture[11] = "year|mo|dy";
char g_time_picture[13] = "hr|mi|sc|mse";
char g_both_picture[24] = "year|mo|dy|hr|mi|sc|mse";

const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

enum Field { kDay_, kHours, kMinutes, kMonth, kMsec, kSeconds, kYear, kYear2 };

// The field words in byte order.
struct Word {
    const char* text;
    Field field;
    int width;
};
// Must stay sorted by text, because word_at stops at the first entry that sorts after its input.
const Word kWords[] = {
    {"dy", kDay_, 2},  {"hr", kHours, 2},   {"mi", kMinutes, 2}, {"mo", kMonth, 2},
    {"mse", kMsec, 3}, {"sc", kSeconds, 2}, {"year", kYear, 4},  {"yr", kYear2, 2},
};

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The field word at `p`: the first word in byte order that `p` begins with.
const Word* word_at(const char* p) {
    for (const Word& w : kWords) {
        size_t n = std::strlen(w.text);
        int cmp = std::strncmp(p, w.text, n);
        if (cmp == 0)
            return &w;
        if (cmp < 0)
            return nullptr; // every later word sorts after the text
    }
    return nullptr;
}

int month_length(int year, int month) {
    if (month == 2 && sv_is_leap_year(year))
        return 29;
    return kMonthDays[month - 1];
}

int64_t year_seconds(int year) {
    return (sv_is_leap_year(year) ? 366 : 365) * kDay;
}

// kYear and kYear2 share the year member; callers add or strip the century themselves.
uint16_t* field_of(SqlDateTime* dt, Field f) {
    switch (f) {
    case kDay_:
        return &dt->day;
    case kHours:
        return &dt->hours;
    case kMinutes:
        return &dt->minutes;
    case kMonth:
        return &dt->month;
    case kMsec:
        return &dt->msec;
    case kSeconds:
        return &dt->seconds;
    default:
        return &dt->year;
    }
}

// The year serves only to find the length of February, so its range is not checked here.
bool valid_for(const SqlDateTime* dt, int mode) {
    if (mode == SQL_DT_BOTH || mode == SQL_DT_DATE) {
        if (dt->month < 1 || dt->month > 12)
            return false;
        if (dt->day < 1 || dt->day > month_length(dt->year, dt->month))
            return false;
    }
    if (mode == SQL_DT_BOTH || mode == SQL_DT_TIME) {
        if (dt->hours > 23 || dt->minutes > 59 || dt->seconds > 59 || dt->msec > 999)
            return false;
    }
    return true;
}

const char* picture_of(int mode) {
    if (mode == SQL_DT_TIME)
        return g_time_picture;
    if (mode == SQL_DT_DATE)
        return g_date_picture;
    return g_both_picture;
}

// Reads at most `width` digits (after an optional sign) at `p`.
int read_digits(const char* p, int width) {
    // A sign counts towards the width: "-12" read with width 2 gives -1. Reading stops at the
    // first non-digit, and no digits at all give 0.
    int sign = 1, v = 0, n = 0;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1 : 1;
        ++p;
        ++n;
    }
    for (; n < width && *p >= '0' && *p <= '9'; ++p, ++n)
        v = v * 10 + (*p - '0');
    return sign * v;
}

} // namespace

int sv_is_leap_year(int year) {
    return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 1 : 0;
}

int sv_day_of_year(int year, int month, int day) {
    int days = day;
    // For 1 March of a leap year this gives 1 + 31 + 29 = 61. The bound of 12 keeps month_length
    // inside its table when month is too large.
    for (int m = 1; m < month && m <= 12; ++m)
        days += month_length(year, m);
    return days;
}

int sv_time_to_fields(int64_t seconds, SqlDateTime* out) {
    if (!out)
        return -1;
    // Cleared before the range check, so a refused count still changes this one field.
    out->msec = 0;
    if (seconds < 0)
        return -1;
    // Whole 400-year cycles first (146097 days each), then year by year.
    constexpr int64_t kCycle = 146097 * kDay;
    // Any 400 consecutive Gregorian years have the same number of days, so cycles may start at
    // 1980. This leaves fewer than 400 steps for the loop below, and the limit of 200 keeps the
    // year well inside an int.
    int64_t cycles = seconds / kCycle;
    if (cycles > 200)
        return -1;
    int year = kFirstYear + static_cast<int>(cycles) * 400;
    int64_t rest = seconds - cycles * kCycle;
    while (rest >= year_seconds(year)) {
        rest -= year_seconds(year);
        ++year;
    }
    if (year > 65535)
        return -1;
    int yday = static_cast<int>(rest / kDay);
    int month = 1;
    // Finds the last month whose zero-based first day is not after yday. With yday 59 in 1980,
    // March starts at 60, so the month is 2 and the day is 59 - 31 + 1 = 29.
    while (month < 12 && sv_day_of_year(year, month + 1, 1) - 1 <= yday)
        ++month;
    int secs = static_cast<int>(rest % kDay);
    out->year = static_cast<uint16_t>(year);
    out->month = static_cast<uint16_t>(month);
    out->day = static_cast<uint16_t>(yday - (sv_day_of_year(year, month, 1) - 1) + 1);
    out->hours = static_cast<uint16_t>(secs / 3600);
    out->minutes = static_cast<uint16_t>(secs / 60 % 60);
    out->seconds = static_cast<uint16_t>(secs % 60);
    return 0;
}

int sv_fields_to_time(const SqlDateTime* f, int64_t* seconds) {
    if (!f || !seconds)
        return -1;
    // Milliseconds are neither checked nor counted.
    if (f->year < kFirstYear || f->year > kLastYear || f->month < 1 || f->month > 12 ||
        f->day < 1 || f->day > month_length(f->year, f->month) || f->hours > 23 ||
        f->minutes > 59 || f->seconds > 59)
        return -1;
    int64_t days = 0;
    for (int y = kFirstYear; y < f->year; ++y)
        days += sv_is_leap_year(y) ? 366 : 365;
    // The first of January has no elapsed days, hence the - 1: 1980-01-02 00:00:01 gives 1 * 86400
    // + 1 = 86401.
    days += sv_day_of_year(f->year, f->month, f->day) - 1;
    *seconds = days * kDay + f->hours * 3600 + f->minutes * 60 + f->seconds;
    return 0;
}

int sv_parse_datetime(const char* text, SqlDateTime* out, int mode) {
    if (!text || !out)
        return -1;
    std::memset(out, 0, sizeof *out);
    const char* pic = picture_of(mode);
    const char* t = text;
    // Text that ends early leaves the remaining fields 0: with the built-in pictures "1230" is a
    // valid time, but a date without its day fails in valid_for. Text beyond the picture is
    // ignored.
    while (*pic && *t) {
        if (is_letter(*pic)) {
            const Word* w = word_at(pic);
            if (w) {
                // A negative value wraps when stored as uint16_t, so hours of -5 become 65531 and
                // valid_for refuses them.
                int v = read_digits(t, w->width);
                // 79 becomes 2079 and 80 becomes 1980.
                if (w->field == kYear2)
                    v += v >= 80 ? 1900 : 2000;
                *field_of(out, w->field) = static_cast<uint16_t>(v);
                pic += std::strlen(w->text);
                size_t left = std::strlen(t);
                // Steps by the full width however many digits were read, so short numbers need
                // leading zeros. The minimum keeps t from passing the NUL.
                t += left < static_cast<size_t>(w->width) ? left : w->width;
            } else {
                // Letters that form no field word skip as many text characters. Cutting a picture
                // to its buffer can leave such a run: "hr:mi:mse" is kept as "hr:mi:ms".
                size_t run = 0;
                while (is_letter(pic[run]))
                    ++run;
                pic += run;
                size_t left = std::strlen(t);
                t += left < run ? left : run;
            }
        } else {
            // The text character is skipped without being compared with the separator.
            if (*pic != '|')
                ++t;
            ++pic;
        }
    }
    return valid_for(out, mode) ? 0 : -1;
}

int sv_format_datetime(const SqlDateTime* fields, char* text, int mode, size_t size) {
    if (!fields || !text || size == 0)
        return -1;
    // Done before validation, so a refused record leaves an empty string.
    text[0] = '\0';
    if (!valid_for(fields, mode))
        return -1;
    size_t used = 0;
    for (const char* pic = picture_of(mode); *pic;) {
        char piece[8];
        const Word* w = is_letter(*pic) ? word_at(pic) : nullptr;
        if (w) {
            SqlDateTime copy = *fields;
            int v = *field_of(&copy, w->field);
            if (w->field == kYear2)
                v %= 100;
            const char* format = w->width == 3 ? "%03d" : w->width == 4 ? "%4d" : "%02d";
            fmt_snprintf(piece, sizeof piece, format, v);
            pic += std::strlen(w->text);
        } else {
            piece[0] = *pic == '|' ? '\0' : *pic;
            piece[1] = '\0';
            ++pic;
        }
        size_t n = std::strlen(piece);
        // Pieces are written whole or not at all, and a cut text still returns 0: with size 8,
        // "20240229" comes out as "202402".
        if (used + n >= size)
            break;
        std::memcpy(text + used, piece, n + 1);
        used += n;
    }
    return 0;
}

int sv_set_picture(const char* text) {
    // More than four characters guarantee that text[4] exists and that text + 5 is at most the
    // terminating NUL.
    if (!text || std::strlen(text) <= 4)
        return -1;
    char prefix[5];
    for (int i = 0; i < 4; ++i)
        prefix[i] = static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i]);
    prefix[4] = '\0';
    bool date = std::strcmp(prefix, "date") == 0;
    if (!date && std::strcmp(prefix, "time") != 0)
        return -1;
    if (text[4] != ' ')
        return -1;
    char pic[64];
    fmt_snprintf(pic, sizeof pic, "%s", text + 5);
    for (char* p = pic; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p + 32);
    int words = 0;
    for (const char* p = pic; *p;) {
        if (is_letter(*p)) {
            size_t run = 0;
            while (is_letter(p[run]))
                ++run;
            const Word* w = word_at(p);
            // word_at matches only a beginning, so comparing lengths refuses "years" and also
            // "yearmody", whose words lack separators.
            if (!w || std::strlen(w->text) != run)
                return -1;
            ++words;
            p += run;
        } else {
            // This also refuses a separator at the end, where p[1] is the NUL.
            if (!is_letter(p[1]))
                return -1;
            ++p;
        }
    }
    if (words != 3)
        return -1;
    // No picture changes before this point, so a refused text leaves all three as they were.
    if (date)
        fmt_snprintf(g_date_picture, sizeof g_date_picture, "%s", pic);
    else
        fmt_snprintf(g_time_picture, 9, "%s", pic);
    // The joining blank uses up one text character in parsing, unlike the "|" of the built-in
    // combined picture.
    fmt_snprintf(g_both_picture, sizeof g_both_picture, "%s %s", g_date_picture, g_time_picture);
    return 0;
}

// Points at the live buffer, whose contents change with a later sv_set_picture.
const char* sv_picture(int mode) {
    return picture_of(mode);
}
