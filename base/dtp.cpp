// Date and time pictures: formatting, parsing, checking, calendar helpers
// and the sorted text arrays.
#include "base/dtp.h"

#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <strings.h>

// Token indexes, in the order they are tried.
enum { TYR2, TYR4, TMOX, TMON, TDAY, TDWX, TH24, TH12, TMIN, TSEC, TAPX, DTP_NTOKENS };

// The order must follow the token enum above, since dtp_load uses the same index for the key, its
// spelling and its length.
static const char* const dtp_token_keys[DTP_NTOKENS] = {
    "TYR2", "TYR4", "TMOX", "TMON", "TDAY", "TDWX", "TH24", "TH12", "TMIN", "TSEC", "TAPX"};
// Index 0 is January, so code holding a month numbered from 1 subtracts 1 before using the loaded
// names.
static const char* const dtp_month_keys[12] = {"DJAN", "DFEB", "DMAR", "DAPR", "DMAY", "DJUN",
                                               "DJUL", "DAUG", "DSEP", "DOCT", "DNOV", "DDEC"};
// Sunday comes first, which matches both the weekday computed by dtp_split_seconds and tm_wday as
// copied by dtp_now.
static const char* const dtp_day_keys[7] = {"DSUN", "DMON", "DTUE", "DWED", "DTHU", "DFRI", "DSAT"};

// The picture tokens and names of the installed language.
struct DtpTokens {
    char* spelling[DTP_NTOKENS]; // token spellings
    size_t len[DTP_NTOKENS];     // their lengths
    char* months[12];            // month names cut to the TMOX width
    char* days[7];               // weekday names cut to the TDWX width
    char* am;                    // AM text cut to the TAPX width
    char* pm;                    // PM text cut to the TAPX width
    bool loaded;                 // all of the above are set
};

// Starts zeroed, so a null pointer means a text not yet fetched. Once dtp_load has set loaded, the
// texts are kept and a later change of the message texts has no effect here.
static DtpTokens dtp_tok;

// Row 1 is for leap years. Column m - 1 holds the days before month m and column m the days
// through its end, so the 13th column is what gives December a length: 366 - 335 = 31.
static const int dtp_days_before[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// ASCII only and independent of the locale. Bytes above 127 therefore count as delimiters when
// dtp_parse splits its input.
static bool dtp_is_alnum(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
static bool dtp_is_space(int c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// A copy of text cut to max characters (from the library allocator).
static char* dtp_copy(const char* text, size_t max) {
    size_t n = strnlen(text, max);
    char* c = (char*)gobj_mem_alloc(n + 1);
    if (c != nullptr)
        std::memcpy(c, text, n);
    return c;
}

// Fetches the texts once and returns 0, or reports and returns -1 when memory runs out. A failed
// load keeps what it already has, and the next call fetches only the entries that are still null.
static int dtp_load(void) {
    if (dtp_tok.loaded)
        return 0;
    for (int i = 0; i < DTP_NTOKENS; i++) {
        if (dtp_tok.spelling[i] == nullptr)
            dtp_tok.spelling[i] = dtp_copy(msg_lookup(dtp_token_keys[i]), 255);
        if (dtp_tok.spelling[i] == nullptr) {
            host_report_error("NOMEMFOR", "dft");
            return -1;
        }
        // Must be set before the names below are copied, because the lengths of TMOX, TDWX and
        // TAPX decide where month names, weekday names and the AM/PM texts are cut.
        dtp_tok.len[i] = std::strlen(dtp_tok.spelling[i]);
    }
    for (int i = 0; i < 12; i++)
        if (dtp_tok.months[i] == nullptr &&
            (dtp_tok.months[i] = dtp_copy(msg_lookup(dtp_month_keys[i]), dtp_tok.len[TMOX])) ==
                nullptr) {
            host_report_error("NOMEMFOR", "dft");
            return -1;
        }
    for (int i = 0; i < 7; i++)
        if (dtp_tok.days[i] == nullptr &&
            (dtp_tok.days[i] = dtp_copy(msg_lookup(dtp_day_keys[i]), dtp_tok.len[TDWX])) ==
                nullptr) {
            host_report_error("NOMEMFOR", "dft");
            return -1;
        }
    if (dtp_tok.am == nullptr)
        dtp_tok.am = dtp_copy(msg_lookup("DAM"), dtp_tok.len[TAPX]);
    if (dtp_tok.pm == nullptr)
        dtp_tok.pm = dtp_copy(msg_lookup("DPM"), dtp_tok.len[TAPX]);
    if (dtp_tok.am == nullptr || dtp_tok.pm == nullptr) {
        host_report_error("NOMEMFOR", "pmstr");
        return -1;
    }
    dtp_tok.loaded = true;
    return 0;
}

// The token whose spelling starts the text, or -1.  An empty spelling never
// matches (it would not move the picture on).
static int dtp_match(const char* p) {
    // The first match in enum order wins, even if a later token has a longer spelling that also
    // fits.
    for (int i = 0; i < DTP_NTOKENS; i++)
        if (dtp_tok.len[i] > 0 && std::strncmp(p, dtp_tok.spelling[i], dtp_tok.len[i]) == 0)
            return i;
    return -1;
}

// ---- calendar ----

int dtp_is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Counts from 1, so 1 March 2024 gives 60 + 1 = 61. A month outside 1 to 12 gives 0; the day is
// added unchecked, so callers must check it themselves.
int dtp_day_of_year(int year, int month, int day) {
    if (month < 1 || month > 12)
        return 0;
    return dtp_days_before[dtp_is_leap(year)][month - 1] + day;
}

// Splits seconds counted from 1 January 1980, 00:00, without any time zone shift. Negative times
// count as 0. For 5184000 seconds, days is 60: 1980 has 366 days, so the year stays; 60 reaches
// before[2] but not before[3] = 91, so the month is 3 and the day 60 - 60 + 1 = 1, giving 1 March
// 1980.
void dtp_split_seconds(int32_t seconds, DtpFields* f) {
    if (f == nullptr)
        return;
    if (seconds < 0)
        seconds = 0;
    int32_t days = seconds / 86400;
    int32_t rest = seconds % 86400;
    // Day 0 was a Tuesday, which is 2 when Sunday is 0.
    f->weekday = (uint16_t)((days + 2) % 7);
    int year = 1980;
    for (;;) {
        int n = dtp_is_leap(year) ? 366 : 365;
        if (days < n)
            break;
        days -= n;
        year++;
    }
    const int* before = dtp_days_before[dtp_is_leap(year)];
    int month = 1;
    // before[month] is the number of days through the end of month, so reaching it means the date
    // lies in a later month.
    while (month < 12 && days >= before[month])
        month++;
    f->year = (uint16_t)year;
    f->month = (uint16_t)month;
    f->day = (uint16_t)(days - before[month - 1] + 1);
    f->hours = (uint16_t)(rest / 3600);
    f->minutes = (uint16_t)(rest / 60 % 60);
    f->seconds = (uint16_t)(rest % 60);
    f->unused = 0;
}

static int dtp_invalid(const char* key, int value) {
    char text[16];
    fmt_snprintf(text, sizeof text, "%d", value);
    host_report_error(key, text);
    return -1;
}

// Checks the fields from year down to seconds, reports the first bad one and returns -1. The order
// matters: the month must be in range before it indexes the day table. The weekday is not checked
// against the date. seconds may be null when only the check is wanted, and is left unchanged on
// failure.
int dtp_validate(const DtpFields* f, int32_t* seconds) {
    if (f == nullptr)
        return -1;
    if (f->year < 1980 || f->year > 2048)
        return dtp_invalid("INVALID_YEAR", f->year);
    if (f->month < 1 || f->month > 12)
        return dtp_invalid("INVALID_MONTH", f->month);
    int leap = dtp_is_leap(f->year);
    int mdays = dtp_days_before[leap][f->month] - dtp_days_before[leap][f->month - 1];
    if (f->day < 1 || f->day > mdays)
        return dtp_invalid("INVALID_DAY", f->day);
    if (f->hours >= 24)
        return dtp_invalid("INVALID_HOURS", f->hours);
    if (f->minutes >= 60)
        return dtp_invalid("INVALID_MINUTES", f->minutes);
    if (f->seconds >= 60)
        return dtp_invalid("INVALID_SECONDS", f->seconds);
    // The day of the year counts from 1, while the sum needs the full days already past.
    int64_t days = dtp_day_of_year(f->year, f->month, f->day) - 1;
    for (int y = 1980; y < f->year; y++)
        days += dtp_is_leap(y) ? 366 : 365;
    // Summed in 64 bits so that the limit test below sees the true value. The last time that fits
    // is 19 January 2048, 03:14:07; later times in 2048 pass the year check above but are refused
    // here.
    int64_t s = days * 86400 + f->hours * 3600 + f->minutes * 60 + f->seconds;
    // Beyond INT32_MAX a time can be neither stored nor formatted.
    if (s > INT32_MAX)
        return dtp_invalid("INVALID_YEAR", f->year);
    if (seconds != nullptr)
        *seconds = (int32_t)s;
    return 0;
}

// ---- formatting ----

static int32_t dtp_value(const void* value, int kind, bool* ok) {
    *ok = true;
    switch (kind) {
    case DTP_KIND_I16: {
        int16_t v;
        // Copied bytewise, so value need not be aligned for its type.
        std::memcpy(&v, value, sizeof v);
        return v;
    }
    case DTP_KIND_DOUBLE: {
        double d;
        std::memcpy(&d, value, sizeof d);
        if (std::isnan(d) || d <= -2147483648.0)
            return 0; // counts as 0 like any negative time
        if (d > 2147483647.0)
            return INT32_MAX;
        return (int32_t)d;
    }
    case DTP_KIND_I32: {
        int32_t v;
        std::memcpy(&v, value, sizeof v);
        return v;
    }
    default:
        *ok = false;
        return 0;
    }
}

// Walks the picture and replaces each token by a field exactly as wide as the token's spelling;
// other characters are copied. The positions in picture and output therefore advance together, and
// the output is never longer than the picture. Returns 0, or -1 for bad arguments, an unknown
// kind, a failed load or a picture that does not begin with a token.
int dtp_format(const void* value, int kind, const char* picture, char* out, size_t size) {
    if (out == nullptr || size == 0)
        return -1;
    out[0] = 0;
    if (picture == nullptr || value == nullptr)
        return -1;
    // The output stops at the shorter of the buffer, less its terminator, and the picture. A
    // buffer that is too small cuts the text and is not an error.
    size_t bound = size - 1;
    size_t plen = std::strlen(picture);
    if (plen < bound)
        bound = plen;
    if (dtp_load() != 0)
        return -1;
    bool ok;
    int32_t secs = dtp_value(value, kind, &ok);
    if (!ok)
        return -1;
    DtpFields f;
    dtp_split_seconds(secs, &f);
    size_t pi = 0, oi = 0;
    bool written = false;
    while (pi < bound && oi < bound) {
        int t = dtp_match(picture + pi);
        if (t < 0) {
            out[oi++] = picture[pi++];
            // Until a first field has been written, a plain character ends the call with -1,
            // leaving just that character in out.
            if (!written) {
                out[oi] = 0;
                return -1;
            }
            continue;
        }
        char field[64];
        std::memset(field, 0, sizeof field);
        const char* src = field;
        switch (t) {
        case TYR2:
            fmt_snprintf(field, sizeof field, "%02d", f.year % 100);
            break;
        case TYR4:
            fmt_snprintf(field, sizeof field, "%04d", f.year);
            break;
        case TMOX:
            src = dtp_tok.months[f.month - 1];
            break;
        case TMON:
            fmt_snprintf(field, sizeof field, "%02d", f.month);
            break;
        case TDAY:
            fmt_snprintf(field, sizeof field, "%02d", f.day);
            break;
        case TDWX:
            src = dtp_tok.days[f.weekday];
            break;
        case TH24:
            fmt_snprintf(field, sizeof field, "%02d", f.hours);
            break;
        case TH12: {
            // Midnight and noon both show as 12: hour 0 gives 12, 12 stays 12 and 15 gives 3.
            int h = f.hours == 0 ? 12 : f.hours > 12 ? f.hours - 12 : f.hours;
            fmt_snprintf(field, sizeof field, "%02d", h);
            break;
        }
        case TMIN:
            fmt_snprintf(field, sizeof field, "%02d", f.minutes);
            break;
        case TSEC:
            fmt_snprintf(field, sizeof field, "%02d", f.seconds);
            break;
        default:
            src = f.hours < 12 ? dtp_tok.am : dtp_tok.pm;
            break;
        }
        // The field takes exactly the spelling's width, padded with NULs, and
        // is cut at the bound so the output never passes size - 1.
        size_t w = dtp_tok.len[t];
        size_t srclen = std::strlen(src);
        for (size_t k = 0; k < w && oi + k < bound; k++)
            out[oi + k] = k < srclen ? src[k] : 0;
        oi = oi + w < bound ? oi + w : bound;
        pi += w;
        written = true;
    }
    out[oi] = 0;
    return 0;
}

// ---- parsing ----

static DtpFields dtp_parsed; // result of the last parse
// Holds 40 characters and the terminator; longer input fields are cut to that.
static char dtp_field[41];   // text of the input field being read

// Reads an integer field: blanks, an optional sign, blanks, digits, blanks.
static bool dtp_int(const char* s, int* out) {
    while (*s == ' ')
        s++;
    bool neg = false;
    if (*s == '+' || *s == '-')
        neg = *s++ == '-';
    while (*s == ' ')
        s++;
    if (*s < '0' || *s > '9')
        return false;
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        // Stops accumulating at nine digits while still consuming the rest, so a long number
        // cannot overflow and still ends up above the 16-bit limit below.
        if (v < 100000000)
            v = v * 10 + (*s - '0');
        s++;
    }
    while (*s == ' ')
        s++;
    // The whole text must be used up, so 12a is refused instead of being read as 12.
    if (*s != 0)
        return false;
    // The fields are 16 bits wide: a larger number is kept as 65535, which
    // dtp_validate refuses, instead of wrapping to a valid-looking value.
    if (v > 0xFFFF)
        v = 0xFFFF;
    *out = (int)(neg ? -v : v);
    return true;
}

// Blanks count as delimiters too, as does everything else dtp_is_alnum rejects.
static int dtp_count_delims(const char* s) {
    int n = 0;
    for (; *s != 0; s++)
        if (!dtp_is_alnum((unsigned char)*s))
            n++;
    return n;
}

// Supplies the local time as the default for fields that dtp_parse does not find in its input.
static void dtp_now(DtpFields* f) {
    time_t now = std::time(nullptr);
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    localtime_r(&now, &tm);
    f->hours = (uint16_t)tm.tm_hour;
    f->minutes = (uint16_t)tm.tm_min;
    f->seconds = (uint16_t)tm.tm_sec;
    f->unused = 0;
    f->day = (uint16_t)tm.tm_mday;
    f->month = (uint16_t)(tm.tm_mon + 1);
    f->year = (uint16_t)(tm.tm_year + 1900);
    f->weekday = (uint16_t)tm.tm_wday;
}

static const DtpFields* dtp_fail(const char* key, const char* text) {
    host_report_error(key, text);
    return nullptr;
}

// Walks picture and input side by side and returns the fields, or null after reporting an error.
// Fields that are absent or empty keep the current local time. Ranges are mostly left to
// dtp_validate, and the weekday is not derived from the date. The result is shared storage that
// the next call overwrites, so a caller must copy what it wants to keep.
const DtpFields* dtp_parse(const char* input, const char* picture) {
    if (input == nullptr || picture == nullptr)
        return nullptr;
    char pic[256];
    while (dtp_is_space((unsigned char)*picture))
        picture++;
    size_t plen = strnlen(picture, sizeof pic - 1);
    std::memcpy(pic, picture, plen);
    while (plen > 0 && dtp_is_space((unsigned char)pic[plen - 1]))
        plen--;
    pic[plen] = 0;
    // Only too few delimiters are refused here; the input may hold more than the picture.
    if (dtp_count_delims(input) < dtp_count_delims(pic))
        return dtp_fail("INSUFF_DELIM", input);
    if (dtp_load() != 0)
        return nullptr;
    DtpFields* f = &dtp_parsed;
    dtp_now(f);
    // Without an AM/PM field in the input, a 12-hour time is taken to lie in the current half of
    // the day.
    bool pm = f->hours >= 12;
    bool twelve = false;
    const char* p = pic;
    const char* in = input;
    // Ends with whichever text runs out first: leftover picture tokens keep their defaults and
    // leftover input is ignored.
    while (*p != 0 && *in != 0) {
        int t = dtp_match(p);
        if (t < 0) {
            char c[2] = {*p, 0};
            if (dtp_is_alnum((unsigned char)*p))
                return dtp_fail("INVALID_DELIM_IN_PIC", c);
            c[0] = *in;
            // Any delimiter matches any other, so 3-4 is accepted where the picture has a slash.
            if (dtp_is_alnum((unsigned char)*in))
                return dtp_fail("INVALID_DELIM_IN_INP", c);
            in++;
            p++;
            continue;
        }
        size_t n = 0;
        // A delimiter where a field is due means the field is empty. It is consumed here and its
        // partner in the picture after the switch, which keeps the two texts in step.
        if (!dtp_is_alnum((unsigned char)*in)) {
            in++;
        } else {
            // A field runs to the next delimiter whatever the width of its token, so both 5 and 05
            // are read in full.
            while (dtp_is_alnum((unsigned char)*in)) {
                if (n < sizeof dtp_field - 1)
                    dtp_field[n++] = *in;
                in++;
            }
        }
        dtp_field[n] = 0;
        if (n > 0) {
            int v = 0;
            switch (t) {
            case TMOX: {
                int m = 0;
                // The input is compared, ignoring case, with names already cut to the token's
                // width, so a name written out beyond that width does not match.
                while (m < 12 && strcasecmp(dtp_field, dtp_tok.months[m]) != 0)
                    m++;
                if (m == 12)
                    return dtp_fail("INVALID_MONTH", dtp_field);
                f->month = (uint16_t)(m + 1);
                break;
            }
            case TDWX:
                // An unknown weekday name is not an error; the weekday just keeps its earlier
                // value.
                for (int d = 0; d < 7; d++)
                    if (strcasecmp(dtp_field, dtp_tok.days[d]) == 0)
                        f->weekday = (uint16_t)d;
                break;
            case TAPX:
                if (strcasecmp(dtp_field, dtp_tok.am) == 0)
                    pm = false;
                else if (strcasecmp(dtp_field, dtp_tok.pm) == 0)
                    pm = true;
                else
                    return dtp_fail("INVALID_AMPM", dtp_field);
                break;
            default:
                if (!dtp_int(dtp_field, &v))
                    return dtp_fail("INV_DATETIME_VALUE", dtp_field);
                switch (t) {
                case TYR2:
                    // Two-digit years start at 1980, the first year dtp_validate accepts: 80 gives
                    // 1980, 99 gives 1999 and 24 gives 2024.
                    f->year = (uint16_t)(v < 80 ? v + 2000 : v + 1900);
                    break;
                case TYR4:
                    f->year = (uint16_t)v;
                    break;
                case TMON:
                    f->month = (uint16_t)v;
                    break;
                case TDAY:
                    f->day = (uint16_t)v;
                    break;
                case TH24:
                    f->hours = (uint16_t)v;
                    break;
                case TH12:
                    // Must be caught here, since 13 would later pass as a valid 24-hour value.
                    if (v > 12)
                        return dtp_fail("INVALID_12_HR", dtp_field);
                    f->hours = (uint16_t)v;
                    twelve = true;
                    break;
                case TMIN:
                    f->minutes = (uint16_t)v;
                    break;
                default:
                    f->seconds = (uint16_t)v;
                    break;
                }
                break;
            }
        }
        p += dtp_tok.len[t];
        if (n == 0 && *p != 0)
            p++; // the delimiter after an empty field
    }
    // Done after the loop because the AM/PM field may come before or after the hour. 3 PM becomes
    // 15 and 12 AM becomes 0, while 12 PM stays 12. Hours read through TH24 are not adjusted.
    if (twelve) {
        if (pm && f->hours >= 1 && f->hours <= 11)
            f->hours = (uint16_t)(f->hours + 12);
        else if (!pm && f->hours == 12)
            f->hours = 0;
    }
    return f;
}

// ---- sorted text arrays ----

int dtp_sorted_insert(DtpSortedTexts* h, const char* text) {
    // The limit keeps the count within 16 bits. The array stores the pointer, not a copy of the
    // text, so the text must outlive the array.
    if (h == nullptr || text == nullptr || h->count == UINT16_MAX)
        return -1;
    // No capacity is stored: it is the count rounded up to a multiple of 8, so a full array is one
    // whose count divides by 8. At count 8 the new block has room for 16. This holds only while
    // the count changes through this function alone, and items must be null or come from the
    // library allocator. When memory runs out the array is unchanged.
    if (h->count % 8 == 0) {
        const char** grown =
            (const char**)gobj_mem_alloc((size_t)(h->count + 8) * sizeof(const char*));
        if (grown == nullptr)
            return -1;
        if (h->count > 0)
            std::memcpy(grown, h->items, h->count * sizeof(const char*));
        gobj_mem_free(h->items);
        h->items = grown;
    }
    int lo = 0, hi = h->count;
    while (lo < hi) { // first position whose text sorts higher
        int mid = (lo + hi) / 2;
        // Moving right on equality puts a duplicate behind the equal texts already there.
        if (std::strcmp(h->items[mid], text) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::memmove(h->items + lo + 1, h->items + lo, (size_t)(h->count - lo) * sizeof(const char*));
    h->items[lo] = text;
    h->count++;
    return 0;
}

// Needs the strcmp order that dtp_sorted_insert keeps. Returns the stored pointer, not the
// argument; among duplicates it may be any of them.
const char* dtp_sorted_find(const DtpSortedTexts* h, const char* text) {
    if (h == nullptr || text == nullptr)
        return nullptr;
    // An empty array gives hi = -1, so the loop is skipped and items is not read.
    int lo = 0, hi = h->count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(text, h->items[mid]);
        if (c == 0)
            return h->items[mid];
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}
