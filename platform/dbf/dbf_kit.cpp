// dbf_kit: the kit context (switches, error code, hooks) and the byte-level
// helpers of the table kit: locks, positioned I/O, little-endian fields,
// dates and the BCD form of numeric keys.
#include "platform/dbf/dbf_int.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const int kDefaults[DBF_SW_COUNT] = {1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1};

constexpr size_t kRecordCacheKiB = 65536; // default bound of a record cache (64 MiB)

struct Kit {
    int users = 0;
    int err = 0;
    char cause[160] = ""; // cause text of the last error kept from the hook
    int sw[DBF_SW_COUNT];
    DbfErrorHook hook = nullptr;
    DbfErrorHook severe = nullptr;
    size_t cache_bytes = kRecordCacheKiB * 1024; // bound of every handle's record cache
    Kit() { memcpy(sw, kDefaults, sizeof sw); }
};

Kit g_kit;

void default_hook(int code, const char* t1, const char* t2, const char* t3) {
    fprintf(stderr, "dbf error %d", code);
    for (const char* t : {t1, t2, t3})
        if (t)
            fprintf(stderr, " %s", t);
    fputc('\n', stderr);
}

} // namespace

int dbf_durability_setting(void) {
    char v[32] = {};
    if (osl_settings_get("tables.ini", "Tables", "Durability", v, sizeof v) == 1 &&
        strcasecmp(v, "speed") == 0)
        return 0;
    return 1;
}

size_t dbf_record_cache_setting(void) {
    char v[32] = {};
    if (osl_settings_get("tables.ini", "Tables", "RecordCache", v, sizeof v) != 1)
        return kRecordCacheKiB * 1024;
    char* end = nullptr;
    unsigned long long kib = strtoull(v, &end, 10);
    if (v[0] < '0' || v[0] > '9' || *end != 0)
        return kRecordCacheKiB * 1024;
    return (size_t)std::clamp<unsigned long long>(kib, 64, 1ull << 30) * 1024;
}

size_t dbf_record_cache_bytes(void) {
    return g_kit.cache_bytes;
}

int dbf_kit_init(void) {
    if (g_kit.users == 0) {
        g_kit.sw[DBF_SW_DURABLE] = dbf_durability_setting();
        g_kit.cache_bytes = dbf_record_cache_setting();
    }
    return ++g_kit.users;
}

void dbf_kit_release(void) {
    if (g_kit.users > 0 && --g_kit.users == 0) {
        memcpy(g_kit.sw, kDefaults, sizeof g_kit.sw);
        g_kit.err = 0;
        g_kit.cause[0] = '\0';
        g_kit.hook = g_kit.severe = nullptr;
    }
}

int dbf_kit_set(DbfSwitch sw, int value) {
    if (sw < 0 || sw >= DBF_SW_COUNT)
        return dbf_severe(DBF_E_PARM, "Bad switch"), -1;
    int prev = g_kit.sw[sw];
    if (value != -1)
        g_kit.sw[sw] = value;
    return prev;
}

int dbf_kit_error(void) {
    return g_kit.err;
}

int dbf_kit_set_error(int code) {
    int prev = g_kit.err;
    g_kit.err = code;
    g_kit.cause[0] = '\0';
    return prev;
}

const char* dbf_kit_error_cause(void) {
    return g_kit.cause;
}

void dbf_kit_set_hooks(DbfErrorHook error_hook, DbfErrorHook severe_hook) {
    g_kit.hook = error_hook;
    g_kit.severe = severe_hook;
}

int dbf_sw(DbfSwitch sw) {
    return g_kit.sw[sw];
}

int dbf_err(int code, const char* t1, const char* t2, const char* t3) {
    g_kit.err = code;
    g_kit.cause[0] = '\0';
    (g_kit.hook ? g_kit.hook : default_hook)(code, t1, t2, t3);
    return code;
}

int dbf_err_if(DbfSwitch sw, int code, const char* t1, const char* t2, const char* t3) {
    if (!g_kit.sw[sw]) {
        g_kit.err = code;
        snprintf(g_kit.cause, sizeof g_kit.cause, "%s", t3 ? t3 : "");
        return code;
    }
    return dbf_err(code, t1, t2, t3);
}

int dbf_severe(int code, const char* t1, const char* t2) {
    g_kit.err = code;
    (g_kit.severe ? g_kit.severe : default_hook)(code, t1, t2, nullptr);
    return code;
}

const char* dbf_errno_text(void) {
    return strerror(errno);
}

// ---- locks and I/O ---------------------------------------------------------

int dbf_ofd_lock(int fd, off_t at, int type, int wait) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = (short)type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (!wait && (errno == EAGAIN || errno == EACCES))
            return DBF_R_LOCKED;
        return DBF_E_LOCK;
    }
}

int dbf_update_lock(int fd, const char* path, int type) {
    if (dbf_ofd_lock(fd, DBF_LOCK_UPDATE, type, 1) == 0)
        return 0;
    return dbf_err(type == F_UNLCK ? DBF_E_UNLOCK : DBF_E_LOCK, "File Name:", path,
                   dbf_errno_text());
}

int dbf_pread_all(int fd, void* buf, size_t n, off_t at) {
    char* p = (char*)buf;
    while (n > 0) {
        ssize_t r = pread(fd, p, n, at);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        p += r;
        n -= (size_t)r;
        at += r;
    }
    return 0;
}

int dbf_pwritev_all(int fd, DbfJournal* j, struct iovec* iov, int count, off_t at) {
    size_t n = 0;
    for (int i = 0; i < count; i++)
        n += iov[i].iov_len;
    if (n == 0)
        return 0;
    if (j && j->active && (dbf_journal_note(fd, j, at, n) != 0 || dbf_journal_sync(j->file) != 0))
        return -1;
    if (j && j->active)
        j->wrote = true;
    return osl_pwritev_all(fd, iov, count, at);
}

// ---- caches across lock sessions -------------------------------------------

int dbf_file_state(int fd, int64_t* size, int64_t* mtime) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    *size = (int64_t)st.st_size;
    *mtime = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    return 0;
}

void dbf_snapshot_take(DbfSnapshot* s, int fd, uint32_t stamp) {
    s->valid = false;
    if (dbf_file_state(fd, &s->size, &s->mtime) != 0)
        return;
    s->stamp = stamp;
    // A file system that keeps whole seconds only (its times have no
    // nanoseconds) gives a write within the same second the same time: such
    // a snapshot is trusted two seconds after the file's time.  Finer times
    // are trusted at once (Linux gives a write that follows a query of the
    // time a time of its own; a program that writes without the kit's locks
    // within the same clock tick as the kit, on a system that does not,
    // goes unseen, as would any write it made during a lock session).
    if (s->mtime % 1000000000 != 0) {
        s->valid = true;
        return;
    }
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return;
    s->valid = (int64_t)now.tv_sec * 1000000000 + now.tv_nsec > s->mtime + 2000000000;
}

bool dbf_snapshot_holds(const DbfSnapshot* s, int fd, uint32_t stamp) {
    int64_t size, mtime;
    return s->valid && s->stamp == stamp && dbf_file_state(fd, &size, &mtime) == 0 &&
           dbf_snapshot_matches(s, stamp, size, mtime);
}

bool dbf_snapshot_matches(const DbfSnapshot* s, uint32_t stamp, int64_t size, int64_t mtime) {
    return s->valid && s->stamp == stamp && size == s->size && mtime == s->mtime;
}

void dbf_today(uint8_t* yymmdd) {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    yymmdd[0] = (uint8_t)tm.tm_year; // years since 1900, as dBASE IV writes them
    yymmdd[1] = (uint8_t)(tm.tm_mon + 1);
    yymmdd[2] = (uint8_t)tm.tm_mday;
}

int dbf_install_codepage(void) {
    const char* v = getenv("QVCODEPAGE");
    return v && *v ? (int)strtol(v, nullptr, 10) : 1252;
}

int dbf_language_driver(int codepage) {
    static const int table[][2] = {{1252, 0x03}, {437, 0x01}, {850, 0x02}, {932, 0x7B},
                                   {936, 0x7A},  {949, 0x79}, {950, 0x78}};
    for (const auto& row : table)
        if (row[0] == codepage)
            return row[1];
    return 0;
}

bool dbf_valid_name(const char* n) {
    size_t len = strlen(n);
    if (len < 1 || len > 10)
        return false;
    for (size_t i = 0; i < len; i++) {
        char c = n[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
              (i > 0 && c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

int dbf_name_eq(const char* a, const char* b) {
    for (int i = 0; i < 10; i++) {
        int ca = (unsigned char)a[i], cb = (unsigned char)b[i];
        if (ca >= 'a' && ca <= 'z')
            ca -= 32;
        if (cb >= 'a' && cb <= 'z')
            cb -= 32;
        if (ca != cb)
            return 0;
        if (ca == 0)
            return 1;
    }
    return 1;
}

double dbf_round(double v, int decimals) {
    if (!std::isfinite(v) || decimals < 0 || decimals > 15)
        return v;
    double scale = std::pow(10.0, decimals);
    double s = v * scale;
    if (std::fabs(s) >= 1e15)
        return v;
    // A tiny nudge keeps decimal halves that binary cannot hold exactly (2.675) rounding up.
    double r = std::round(s + (s >= 0 ? 1e-9 : -1e-9));
    return r / scale;
}

// ---- dates -----------------------------------------------------------------

double dbf_date_to_julian(const char* s) {
    int blank = 1;
    for (int i = 0; i < 8; i++) {
        if (s[i] == 0)
            return blank ? 0 : -1;
        if (s[i] != ' ')
            blank = 0;
    }
    if (blank)
        return 0;
    int v[8];
    for (int i = 0; i < 8; i++) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v[i] = s[i] - '0';
    }
    long y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    int m = v[4] * 10 + v[5], d = v[6] * 10 + v[7];
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > mdays[m - 1])
        return -1;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m == 2 && d == 29 && !leap)
        return -1;
    // Gregorian calendar to Julian day number.
    long a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
    return (double)(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

void dbf_julian_to_date(double julian, char* out) {
    if (!(julian >= 1 && julian < 1e8)) {
        memset(out, ' ', 8);
        out[8] = 0;
        return;
    }
    long j = (long)julian;
    long a = j + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
    long d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
    long day = e - (153 * m + 2) / 5 + 1, mon = m + 3 - 12 * (m / 10);
    long year = 100 * b + d - 4800 + m / 10;
    if (year < 0 || year > 9999) {
        memset(out, ' ', 8);
        out[8] = 0;
        return;
    }
    unsigned v[3] = {(unsigned)year, (unsigned)mon % 100u, (unsigned)day % 100u};
    out[0] = (char)('0' + v[0] / 1000 % 10);
    out[1] = (char)('0' + v[0] / 100 % 10);
    out[2] = (char)('0' + v[0] / 10 % 10);
    out[3] = (char)('0' + v[0] % 10);
    out[4] = (char)('0' + v[1] / 10);
    out[5] = (char)('0' + v[1] % 10);
    out[6] = (char)('0' + v[2] / 10);
    out[7] = (char)('0' + v[2] % 10);
    out[8] = 0;
}

// ---- BCD numeric keys ------------------------------------------------------
//
// Byte 0: 0x34 plus the number of digits before the decimal point (less for
// values below 0.1); byte 1: significant digits << 2, bit 0 set, 0x80 when
// negative; bytes 2..11: up to 20 digits, two per byte, high nibble first.

void dbf_bcd_from_double(double value, unsigned char* out) {
    memset(out, 0, 12);
    if (!std::isfinite(value) || value == 0) {
        out[0] = 0x34;
        out[1] = 0x01;
        return;
    }
    char digits[20];
    int n = 0;
    int exp10;
    double mag = std::fabs(value);
    if (mag < 1e15 && mag == std::floor(mag)) {
        // Whole numbers below 10^15 have at most 15 digits: exactly the
        // digits "%.14e" gives, without formatting.
        uint64_t m = (uint64_t)mag;
        char rev[20];
        int k = 0;
        for (; m; m /= 10)
            rev[k++] = (char)(m % 10);
        for (int i = k - 1; i >= 0; i--)
            digits[n++] = rev[i];
        exp10 = k - 1;
    } else {
        char buf[40];
        snprintf(buf, sizeof buf, "%.14e", mag);
        for (const char* p = buf; *p && *p != 'e'; p++)
            if (*p >= '0' && *p <= '9')
                digits[n++] = (char)(*p - '0');
        exp10 = atoi(strchr(buf, 'e') + 1);
    }
    while (n > 1 && digits[n - 1] == 0)
        n--;
    int e = exp10 + 1;
    if (e > 0x7F - 0x34)
        e = 0x7F - 0x34;
    if (e < -0x34)
        e = -0x34;
    out[0] = (unsigned char)(0x34 + e);
    out[1] = (unsigned char)((n << 2) | 1 | (value < 0 ? 0x80 : 0));
    for (int i = 0; i < n; i++)
        out[2 + i / 2] |= (unsigned char)(i % 2 ? digits[i] : digits[i] << 4);
}

namespace {

// Powers of ten for the exponents a BCD key can hold (-0x34 - 20 .. 0xFF -
// 0x34), computed once with pow so that results equal pow's.
constexpr int kPowMin = -0x34 - 20;
constexpr int kPowMax = 0xFF - 0x34;

struct PowTable {
    double v[kPowMax - kPowMin + 1];
    PowTable() {
        for (int e = kPowMin; e <= kPowMax; e++)
            v[e - kPowMin] = std::pow(10.0, e);
    }
};

// The two digits of a BCD byte as a number 0..99 (a nibble above 9 counts 9).
struct PairTable {
    uint8_t v[256];
    PairTable() {
        for (int i = 0; i < 256; i++) {
            int hi = i >> 4, lo = i & 0x0F;
            v[i] = (uint8_t)((hi > 9 ? 9 : hi) * 10 + (lo > 9 ? 9 : lo));
        }
    }
};

double pow10_of(int e) {
    static const PowTable table;
    return table.v[e - kPowMin];
}

} // namespace

double dbf_bcd_to_double(const unsigned char* b) {
    int n = (b[1] >> 2) & 0x1F;
    if (n > 20)
        n = 20;
    double v = 0;
    if (n <= 15) {
        // Up to 15 digits the running value is a whole number below 2^53:
        // summed exactly in an integer, it equals the floating-point sum.
        static const PairTable pairs;
        uint64_t m = 0;
        const unsigned char* p = b + 2;
        for (int k = n / 2; k > 0; k--)
            m = m * 100 + pairs.v[*p++];
        if (n % 2)
            m = m * 10 + pairs.v[*p] / 10;
        v = (double)m;
    } else {
        for (int i = 0; i < n; i++) {
            int dig = i % 2 ? b[2 + i / 2] & 0x0F : b[2 + i / 2] >> 4;
            v = v * 10 + (dig > 9 ? 9 : dig);
        }
    }
    int e = (int)b[0] - 0x34 - n;
    v *= pow10_of(e);
    return (b[1] & 0x80) ? -v : v;
}
