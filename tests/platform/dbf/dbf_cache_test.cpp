// Tests of the kit's record cache (records kept in memory while a handle
// holds the data file lock) and of the fast paths of number conversion,
// checked against the general forms they replace.
#include "platform/dbf/dbf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/os/osl.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"

namespace {

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

class DbfCache : public ::testing::Test {
protected:
    TestTempDir tmp{"dbfcache"};
    void SetUp() override {
        dbf_kit_init();
        dbf_kit_set_error(0);
    }
    void TearDown() override { dbf_kit_release(); }
    std::string path(const char* name) { return tmp.file(name); }

    // A table ID N8, NAME C(width) with rows 1..n named "r<i>", tags ID and NAME.
    DbfData* make(int n, int width, bool name_tag = true) {
        DbfFieldDef f[] = {{"ID", 'N', 8, 0}, {"NAME", 'C', width, 0}};
        DbfData* d = dbf_create(path("t.cdb").c_str(), f, 2);
        EXPECT_NE(d, nullptr);
        if (!d)
            return nullptr;
        EXPECT_EQ(dbf_lock_all(d), 0);
        for (int i = 1; i <= n; i++) {
            dbf_blank(d);
            dbf_field_assign_long(d, 1, i);
            dbf_field_assign(d, 2, ("r" + std::to_string(i)).c_str());
            EXPECT_EQ(dbf_append(d), 0);
        }
        EXPECT_EQ(dbf_unlock(d), 0);
        DbfTagDef tags[] = {{"ID", "ID", nullptr, 0, 0}, {"NAME", "NAME", nullptr, 0, 0}};
        EXPECT_NE(dbf_index_create(d, path("t.mdx").c_str(), tags, name_tag ? 2 : 1), nullptr);
        return d;
    }
    static std::string name_of(DbfData* d, int rec) {
        EXPECT_EQ(dbf_go(d, rec), 0);
        return rtrim(dbf_field_text(d, 2));
    }
    // Rows of a fresh handle (its own view of the files): "id:name" in ID order.
    std::vector<std::string> rows_by_tag(const char* tag) {
        std::vector<std::string> out;
        DbfData* d = dbf_open(path("t.cdb").c_str());
        EXPECT_NE(d, nullptr);
        EXPECT_NE(dbf_index_open(d, path("t.mdx").c_str()), nullptr);
        dbf_tag_select(d, dbf_tag(d, tag));
        for (int r = dbf_top(d); r == 0 && !dbf_eof(d); r = dbf_skip(d, 1))
            out.push_back(std::to_string((long)dbf_field_double(d, 1)) + ":" +
                          rtrim(dbf_field_text(d, 2)) + (dbf_deleted(d) ? "*" : ""));
        dbf_close(d);
        return out;
    }
};

// Changes made under the lock are seen by the handle at once, by other
// handles (and in the index) only once the lock is released.
TEST_F(DbfCache, LockedChangesReachOthersAtUnlock) {
    DbfData* a = make(3000, 20); // about three chunks of records
    ASSERT_NE(a, nullptr);
    DbfData* b = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(dbf_lock_all(a), 0);
    for (int rec : {1, 1500, 3000}) {
        ASSERT_EQ(dbf_go(a, rec), 0);
        dbf_field_assign(a, 2, ("new" + std::to_string(rec)).c_str());
        ASSERT_EQ(dbf_write(a, 0), 0);
    }
    EXPECT_EQ(name_of(a, 1500), "new1500");
    EXPECT_EQ(name_of(a, 1499), "r1499");
    EXPECT_EQ(name_of(b, 1500), "r1500"); // not yet in the file
    ASSERT_EQ(dbf_unlock(a), 0);
    for (int rec : {1, 1500, 3000})
        EXPECT_EQ(name_of(b, rec), "new" + std::to_string(rec));
    EXPECT_EQ(name_of(b, 2999), "r2999");
    std::vector<std::string> by_name = rows_by_tag("NAME");
    ASSERT_EQ(by_name.size(), 3000u);
    EXPECT_EQ(by_name[0], "1:new1");
    EXPECT_EQ(by_name[1], "1500:new1500");
    EXPECT_EQ(by_name[2], "3000:new3000");
    dbf_close(b);
    EXPECT_EQ(dbf_close(a), 0);
}

// One lock over in-place writes, appends (flushed in the middle), reads of
// records past the end of a chunk read before the appends, deletes, then pack.
TEST_F(DbfCache, WritesAppendsAndPackUnderOneLock) {
    DbfData* d = make(1000, 20);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_lock_all(d), 0);
    EXPECT_EQ(name_of(d, 1000), "r1000"); // the last chunk ends at record 1000
    ASSERT_EQ(dbf_go(d, 10), 0);
    dbf_field_assign(d, 2, "ten");
    ASSERT_EQ(dbf_write(d, 0), 0);
    for (int i = 1001; i <= 2500; i++) {
        ASSERT_EQ(dbf_append_start(d), 0);
        dbf_blank(d);
        dbf_field_assign_long(d, 1, i);
        dbf_field_assign(d, 2, ("r" + std::to_string(i)).c_str());
        ASSERT_EQ(dbf_append(d), 0);
        if (i == 1700) {
            ASSERT_EQ(dbf_flush(d), 0);
        }
    }
    EXPECT_EQ(dbf_reccount(d), 2500);
    EXPECT_EQ(name_of(d, 1001), "r1001");
    EXPECT_EQ(name_of(d, 2500), "r2500");
    EXPECT_EQ(name_of(d, 10), "ten");
    for (int rec = 2; rec <= 2500; rec += 2) {
        ASSERT_EQ(dbf_go(d, rec), 0);
        dbf_delete(d);
        ASSERT_EQ(dbf_write(d, 0), 0);
    }
    ASSERT_EQ(dbf_flush(d), 0);
    ASSERT_EQ(dbf_pack(d), 0);
    EXPECT_EQ(dbf_reccount(d), 1250);
    EXPECT_EQ(name_of(d, 5), "r9");
    ASSERT_EQ(dbf_unlock(d), 0);
    EXPECT_EQ(dbf_close(d), 0);
    std::vector<std::string> by_id = rows_by_tag("ID");
    ASSERT_EQ(by_id.size(), 1250u);
    for (size_t i = 0; i < by_id.size(); i++) {
        int id = 2 * (int)i + 1;
        ASSERT_EQ(by_id[i],
                  std::to_string(id) + ":" + (id == 10 ? "ten" : "r" + std::to_string(id)));
    }
}

// More changed records than the cache holds: they are written while the
// lock is still held and none is lost.
TEST_F(DbfCache, ChangesBeyondTheCacheBound) {
    const int n = 40000;              // 40,000 records of 230 bytes: more than the bound
    DbfData* d = make(n, 221, false); // a name too wide for a key
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_lock_all(d), 0);
    dbf_tag_select(d, nullptr);
    int seen = 0;
    for (int r = dbf_top(d); r == 0 && !dbf_eof(d); r = dbf_skip(d, 1)) {
        dbf_field_assign(d, 2, ("x" + std::to_string(dbf_recno(d))).c_str());
        ++seen;
    }
    EXPECT_EQ(seen, n);
    ASSERT_EQ(dbf_unlock(d), 0);
    EXPECT_EQ(dbf_close(d), 0);
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(d, nullptr);
    for (int rec = 1; rec <= n; rec++)
        ASSERT_EQ(name_of(d, rec), "x" + std::to_string(rec));
    dbf_close(d);
}

// Points the settings store at a directory of its own while alive.
class ConfigHome {
public:
    ConfigHome() {
        const char* old = getenv("XDG_CONFIG_HOME");
        had_ = old != nullptr;
        keep_ = old ? old : "";
        setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    }
    ~ConfigHome() {
        if (had_)
            setenv("XDG_CONFIG_HOME", keep_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

private:
    TestTempDir dir_{"dbfconf"};
    bool had_ = false;
    std::string keep_;
};

TEST(DbfCacheSetting, BoundComesFromTheSettings) {
    ConfigHome home;
    EXPECT_EQ(dbf_record_cache_setting(), 65536u * 1024); // no setting
    struct {
        const char* value;
        size_t bytes;
    } cases[] = {{"1024", 1024u * 1024}, {"10", 64u * 1024}, {"", 65536u * 1024},
                 {"12k", 65536u * 1024}, {"-5", 65536u * 1024}};
    for (const auto& c : cases) {
        ASSERT_EQ(osl_settings_set("tables.ini", "Tables", "RecordCache", c.value), 0);
        EXPECT_EQ(dbf_record_cache_setting(), c.bytes) << c.value;
    }
}

// A cache of 64 KiB over a table of about 1.2 MB: changes in random order,
// re-read while other pages come and go, are all kept and all written.
TEST_F(DbfCache, SmallBoundEvictsLeastRecentlyUsedPagesKeepingChanges) {
    ConfigHome home;
    ASSERT_EQ(osl_settings_set("tables.ini", "Tables", "RecordCache", "64"), 0);
    dbf_kit_release(); // a fresh context reads the setting
    dbf_kit_init();
    const int n = 5000;
    DbfData* d = make(n, 221, false);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_lock_all(d), 0);
    std::vector<std::string> want(n + 1);
    for (int rec = 1; rec <= n; rec++)
        want[(size_t)rec] = "r" + std::to_string(rec);
    unsigned seed = 7;
    for (int i = 0; i < 20000; i++) {
        seed = seed * 1103515245u + 12345u;
        int rec = (int)((seed >> 8) % n) + 1;
        ASSERT_EQ(name_of(d, rec), want[(size_t)rec]) << "record " << rec << " step " << i;
        if (i % 3 == 0) {
            want[(size_t)rec] = "c" + std::to_string(i);
            dbf_field_assign(d, 2, want[(size_t)rec].c_str());
            ASSERT_EQ(dbf_write(d, 0), 0);
        }
    }
    ASSERT_EQ(dbf_unlock(d), 0);
    EXPECT_EQ(dbf_close(d), 0);
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(d, nullptr);
    for (int rec = 1; rec <= n; rec++)
        ASSERT_EQ(name_of(d, rec), want[(size_t)rec]) << rec;
    dbf_close(d);
}

// Inside a journal, pages evicted from a small cache are journaled in
// batches (one journal sync for many evictions); every failing file
// operation of the bracket leaves the files as they were once the journal
// is played back, and a rollback gives them back byte for byte.
TEST_F(DbfCache, JournaledEvictionsShareSyncsAndRollBackWhole) {
    ConfigHome home;
    ASSERT_EQ(osl_settings_set("tables.ini", "Tables", "RecordCache", "64"), 0);
    dbf_kit_release();
    dbf_kit_init();
    const int n = 900; // about 200 KB: 50 pages over a cache of 16
    DbfData* d = make(n, 221, false);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_close(d), 0);
    const std::string data = path("t.cdb"), index = path("t.mdx");
    const std::string old_data = test_read_file(data), old_index = test_read_file(index);
    auto change = [&](DbfData* h) {
        unsigned seed = 11;
        for (int i = 0; i < 400; i++) {
            seed = seed * 1103515245u + 12345u;
            if (dbf_go(h, (int)((seed >> 8) % n) + 1) != 0)
                return false;
            dbf_field_assign(h, 2, ("j" + std::to_string(i)).c_str());
            if (dbf_write(h, 0) != 0)
                return false;
        }
        return true;
    };
    auto bracket = [&](bool commit) {
        DbfData* h = dbf_open(data.c_str());
        if (!h || !dbf_index_open(h, index.c_str()))
            return false;
        bool ok = dbf_lock_all(h) == 0 && dbf_journal_begin(h) == 0 && change(h);
        ok = ok && (commit ? dbf_journal_commit(h) : dbf_journal_rollback(h)) == 0;
        if (!ok)
            dbf_journal_rollback(h);
        ok = dbf_unlock(h) == 0 && ok;
        return dbf_close(h) == 0 && ok;
    };
    // Syncs while changing: far fewer than one per page evicted.
    d = dbf_open(data.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_lock_all(d), 0);
    ASSERT_EQ(dbf_journal_begin(d), 0);
    long syncs = test_count_ops(OSL_FAULT_FSYNC, [&] { EXPECT_TRUE(change(d)); });
    EXPECT_LE(syncs, 40); // one per evicted page would be about 150
    EXPECT_GE(syncs, 1);
    ASSERT_EQ(dbf_journal_rollback(d), 0);
    ASSERT_EQ(dbf_unlock(d), 0);
    ASSERT_EQ(dbf_close(d), 0);
    EXPECT_TRUE(test_read_file(data) == old_data) << "the rollback left changes";
    ASSERT_TRUE(bracket(true));
    const std::string clean = test_read_file(data) + "|" + test_read_file(index);
    auto fresh = [&] {
        ASSERT_TRUE(test_write_file(data, old_data));
        ASSERT_TRUE(test_write_file(index, old_index));
        unlink((data + ".jnl").c_str());
    };
    long points = test_each_fault(
        OSL_FAULT_ALL, fresh, [&] { return bracket(true); },
        [&](long k, bool ok) {
            DbfData* h = dbf_open(data.c_str()); // plays a journal left behind back
            ASSERT_NE(h, nullptr) << k;
            dbf_close(h);
            std::string now = test_read_file(data) + "|" + test_read_file(index);
            EXPECT_TRUE(now == (ok ? clean : old_data + "|" + old_index)) << "failure " << k;
        });
    EXPECT_GE(points, 10);
}

// The BCD key of a number as "%.14e" gives its digits (the general form).
void bcd_reference(double value, unsigned char* out) {
    memset(out, 0, 12);
    if (!std::isfinite(value) || value == 0) {
        out[0] = 0x34;
        out[1] = 0x01;
        return;
    }
    char buf[40];
    snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    char digits[20];
    int n = 0;
    for (const char* p = buf; *p && *p != 'e'; p++)
        if (*p >= '0' && *p <= '9')
            digits[n++] = (char)(*p - '0');
    int e = atoi(strchr(buf, 'e') + 1) + 1;
    while (n > 1 && digits[n - 1] == 0)
        n--;
    e = e > 0x7F - 0x34 ? 0x7F - 0x34 : e < -0x34 ? -0x34 : e;
    out[0] = (unsigned char)(0x34 + e);
    out[1] = (unsigned char)((n << 2) | 1 | (value < 0 ? 0x80 : 0));
    for (int i = 0; i < n; i++)
        out[2 + i / 2] |= (unsigned char)(i % 2 ? digits[i] : digits[i] << 4);
}

TEST(DbfNumbers, FastPathsMatchTheGeneralForms) {
    const double values[] = {1,
                             -1,
                             7,
                             10,
                             100,
                             120,
                             -42,
                             65535,
                             1e14,
                             999999999999999.0,
                             -123456789012345.0,
                             1e15,
                             0.5,
                             -2.25,
                             1234.5678,
                             3e-7,
                             9007199254740993.0};
    for (double v : values) {
        unsigned char fast[12], ref[12];
        dbf_bcd_from_double(v, fast);
        bcd_reference(v, ref);
        EXPECT_EQ(memcmp(fast, ref, 12), 0) << v;
        double back = dbf_bcd_to_double(fast);
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
        if (v == std::floor(v) && std::fabs(v) < 1e15) {
            EXPECT_EQ(back, v);
        }
    }
}

TEST(DbfNumbers, NumericFieldTextsMatchStrtodAndPrintf) {
    TestTempDir dir{"dbfnum"};
    std::string file = dir.file("n.cdb");
    dbf_kit_init();
    DbfFieldDef f[] = {{"A", 'N', 6, 0}, {"B", 'N', 8, 2}, {"C", 'C', 12, 0}};
    DbfData* d = dbf_create(file.c_str(), f, 3);
    ASSERT_NE(d, nullptr);
    dbf_append_blank(d);
    // Texts read back as numbers: a C field shows the stored text as is.
    const char* texts[] = {
        "  12  ",           "-7",   "+5", "1e3", "12ab", "", "   ", "-", "007", "123456789012345",
        "1234567890123456", " -0 ", "1.5"};
    for (const char* t : texts) {
        dbf_field_assign(d, 3, t);
        char tmp[20];
        snprintf(tmp, sizeof tmp, "%-12.12s", t);
        double want = strtod(tmp, nullptr);
        double got = dbf_field_double(d, 3);
        EXPECT_EQ(got, want) << "'" << t << "'";
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << "'" << t << "'";
    }
    // Whole numbers stored into N fields, as numbers and as texts: the
    // "%*.*f" text, asterisks when too wide.
    const double nums[] = {0, -0.0, 5, -5, 99999, 999999, 1000000, -99999, -100000};
    for (double v : nums) {
        char text[40];
        snprintf(text, sizeof text, "%.0f", v);
        for (int field : {1, 2}) {
            int w = field == 1 ? 6 : 8, dec = field == 1 ? 0 : 2;
            char want[40];
            // (a negative zero is stored as zero)
            int len = snprintf(want, sizeof want, "%*.*f", w, dec, v + 0.0);
            std::string expect = len > w ? std::string((size_t)w, '*') : std::string(want);
            ASSERT_EQ(dbf_field_assign_double(d, field, v), 0);
            EXPECT_EQ(std::string(dbf_field_text(d, field)), expect) << v << " field " << field;
            ASSERT_EQ(dbf_field_assign(d, field, text), 0);
            EXPECT_EQ(std::string(dbf_field_text(d, field)), expect) << text << " field " << field;
        }
    }
    dbf_close(d);
    dbf_kit_release();
}

// Accepts live records whose ID is a multiple of k (k 0: none), on the
// stored bytes (dbf_skip_until) or on the buffer (the plain loop).
struct Multiple {
    DbfData* d;
    int k;
};

int multiple_of(const char* record, void* context) {
    const auto* m = static_cast<const Multiple*>(context);
    long id = (long)dbf_record_double(m->d, record, 1);
    return record[0] != '*' && m->k && id % m->k == 0;
}

// dbf_skip_until as its contract states it: dbf_skip(d, 1) until the test
// accepts the buffer.
int skip_plain(DbfData* d, int k, int32_t* moves) {
    *moves = 0;
    for (;;) {
        int r = dbf_skip(d, 1);
        if (r != 0 || dbf_eof(d))
            return r;
        ++*moves;
        long id = (long)dbf_field_double(d, 1);
        if (!dbf_deleted(d) && k && id % k == 0)
            return 0;
    }
}

std::string skip_state(DbfData* d, int r, int32_t moves) {
    return std::to_string(r) + " moves " + std::to_string(moves) + " at " +
           std::to_string(dbf_recno(d)) + (dbf_eof(d) ? " eof" : "") + (dbf_bof(d) ? " bof" : "") +
           (dbf_deleted(d) ? " deleted " : " ") + rtrim(dbf_field_text(d, 2)) +
           (dbf_changed(d, -1) ? " changed" : "");
}

// Puts the handle at a start: a record, the end (0) or before the first (-1).
void skip_start(DbfData* d, int start) {
    if (start > 0) {
        ASSERT_EQ(dbf_go(d, start), 0);
    } else if (start == 0) {
        ASSERT_EQ(dbf_go(d, dbf_reccount(d)), 0);
        ASSERT_EQ(dbf_skip(d, 1), DBF_R_EOF);
    } else {
        ASSERT_EQ(dbf_go(d, 2), 0);
        ASSERT_EQ(dbf_skip(d, -5), DBF_R_BOF);
    }
}

// Skipping over records on their stored bytes ends as the plain loop does
// (result, moves, record, flags, buffer): from starts at the edges of the
// cache's pages (141 records each), the end and before the first, over
// deleted records and appended ones not yet written; in tag order and
// without the lock too.  A page that cannot be read fails the same move,
// the handle left on the record before.
TEST_F(DbfCache, SkipUntilEndsAsRepeatedSkips) {
    DbfData* d = make(500, 20);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_lock_all(d), 0);
    for (int i = 7; i <= 500; i += 7) {
        ASSERT_EQ(dbf_go(d, i), 0);
        dbf_delete(d);
        ASSERT_EQ(dbf_write(d, 0), 0);
    }
    ASSERT_EQ(dbf_unlock(d), 0);
    enum Mode { LOCKED, APPENDED, TAG, UNLOCKED };
    const int starts[] = {1, 140, 141, 142, 282, 420, 499, 500, 0, -1};
    const int ks[] = {1, 2, 3, 7, 150, 0};
    for (Mode mode : {LOCKED, APPENDED, TAG, UNLOCKED}) {
        if (mode != UNLOCKED) {
            ASSERT_EQ(dbf_lock_all(d), 0);
        }
        if (mode == APPENDED)
            for (int i = 501; i <= 530; i++) {
                dbf_blank(d);
                dbf_field_assign_long(d, 1, i);
                dbf_field_assign(d, 2, ("r" + std::to_string(i)).c_str());
                ASSERT_EQ(dbf_append(d), 0);
            }
        dbf_tag_select(d, mode == TAG ? dbf_tag(d, "ID") : nullptr);
        for (int start : starts)
            for (int k : ks) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " start " + std::to_string(start) +
                             " k " + std::to_string(k));
                int32_t moves = 0;
                skip_start(d, start);
                int r = skip_plain(d, k, &moves);
                std::string plain = skip_state(d, r, moves);
                skip_start(d, start);
                Multiple m{d, k};
                moves = -1;
                r = dbf_skip_until(d, multiple_of, &m, &moves);
                EXPECT_EQ(skip_state(d, r, moves), plain);
            }
        dbf_tag_select(d, nullptr);
        if (mode != UNLOCKED) {
            ASSERT_EQ(dbf_unlock(d), 0);
        }
    }
    ASSERT_EQ(dbf_close(d), 0);

    // A fresh handle caches the first page only; the file then loses the
    // records from 201 on, so that the second page cannot be read.
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_lock_all(d), 0);
    ASSERT_EQ(dbf_go(d, 1), 0);
    auto size = std::filesystem::file_size(path("t.cdb"));
    ASSERT_EQ(truncate(path("t.cdb").c_str(), (off_t)(size - 330 * 29)), 0);
    dbf_kit_set(DBF_SW_REPORT_READ, 0);
    for (int start : {1, 120, 141}) {
        SCOPED_TRACE("start " + std::to_string(start));
        int32_t moves = 0;
        skip_start(d, start);
        int r = skip_plain(d, 0, &moves);
        EXPECT_EQ(r, DBF_E_READ);
        std::string plain = skip_state(d, r, moves);
        skip_start(d, start);
        Multiple m{d, 0};
        r = dbf_skip_until(d, multiple_of, &m, &moves);
        EXPECT_EQ(skip_state(d, r, moves), plain);
    }
    dbf_close(d);
}

} // namespace
