// Tests of the index trees the table kit leaves after long runs of edits:
// every tag's tree is checked from the .mdx bytes (blocks reachable once,
// from a root or from the header's free list; no branch without keys; keys
// in order, equal keys by record number; separators bounding their
// children; each entry's key that of its record), and the file stays close
// to the size of a fresh reindex.  Also the header bytes the kit writes.
#include "platform/dbf/dbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/mdx_check.h"
#include "tests/support/tempdir.h"
#include "tests/support/xbase_read.h"

namespace {

using mdxcheck::MdxChecker;
using mdxcheck::read_bytes;
using mdxcheck::TreeEntry;
using mdxcheck::u16;
using mdxcheck::u32;

class DbfTreeTest : public ::testing::Test {
protected:
    TestTempDir tmp{"dbftree"};
    void SetUp() override {
        dbf_kit_init();
        dbf_kit_set_error(0);
    }
    void TearDown() override { dbf_kit_release(); }
    std::string path(const char* name) { return tmp.file(name); }
};

// A table NUM N10, NAME C10, WHEN D with a tag on each, rows set by fill.
DbfData* make_table(const std::string& cdb, const std::string& mdx, int rows) {
    DbfFieldDef f[] = {{"NUM", 'N', 10, 0}, {"NAME", 'C', 10, 0}, {"WHEN", 'D', 8, 0}};
    DbfData* d = dbf_create(cdb.c_str(), f, 3);
    if (!d)
        return nullptr;
    dbf_lock_all(d);
    for (int r = 1; r <= rows; r++) {
        char name[16], when[16];
        snprintf(name, sizeof name, "A%07d", r);
        snprintf(when, sizeof when, "%04d%02d%02d", 1990 + r / 336, 1 + r / 28 % 12, 1 + r % 28);
        dbf_append_start(d);
        dbf_blank(d);
        dbf_field_assign_long(d, 1, (long)r * 10);
        dbf_field_assign(d, 2, name);
        dbf_field_assign(d, 3, when);
        if (dbf_append(d) != 0)
            return nullptr;
    }
    dbf_unlock(d);
    DbfTagDef tags[] = {{"NUM", "NUM", nullptr, 0, 0},
                        {"NAME", "NAME", nullptr, 0, 0},
                        {"WHEN", "WHEN", nullptr, 0, 0}};
    if (!dbf_index_create(d, mdx.c_str(), tags, 3))
        return nullptr;
    return d;
}

// Sets row r's fields: num, name and when (null keeps the field).
void set_row(DbfData* d, int32_t r, long num, const char* name, const char* when) {
    ASSERT_EQ(dbf_go(d, r), 0);
    dbf_field_assign_long(d, 1, num);
    if (name)
        dbf_field_assign(d, 2, name);
    if (when)
        dbf_field_assign(d, 3, when);
    ASSERT_EQ(dbf_write(d, 0), 0) << "row " << r;
}

// Checks the index file and that each tag holds exactly the keys of the
// records `live` says have keys, each under its own record number.
void check_tags(DbfData* d, const std::string& mdx, const std::function<bool(int32_t)>& live,
                const std::string& when,
                const std::vector<std::string>& names = {"NUM", "NAME", "WHEN"}) {
    std::vector<std::vector<TreeEntry>> entries;
    MdxChecker checker(read_bytes(mdx));
    std::string e = checker.check(&entries);
    ASSERT_EQ(e, "") << when;
    int32_t count = dbf_reccount(d), expected = 0;
    for (int32_t r = 1; r <= count; r++)
        expected += live(r) ? 1 : 0;
    ASSERT_EQ(entries.size(), names.size()) << when;
    ASSERT_EQ(dbf_lock_file(d), 0); // the records are read once, from the record cache
    struct Unlock {
        DbfData* d;
        ~Unlock() { dbf_unlock(d); }
    } unlock{d};
    for (size_t i = 0; i < names.size(); i++) {
        DbfTag* t = dbf_tag(d, names[i].c_str());
        ASSERT_EQ((int32_t)entries[i].size(), expected) << when << " tag " << names[i];
        unsigned char key[128];
        for (const TreeEntry& en : entries[i]) {
            ASSERT_TRUE(en.rec >= 1 && en.rec <= count && live(en.rec))
                << when << " tag " << names[i] << " record " << en.rec;
            ASSERT_EQ(dbf_go(d, en.rec), 0);
            int len = dbf_tag_key(t, key);
            ASSERT_EQ(len, (int)en.key.size());
            ASSERT_EQ(memcmp(key, en.key.data(), en.key.size()), 0)
                << when << " tag " << names[i] << " record " << en.rec;
        }
    }
}

long file_size(const std::string& p) {
    return (long)read_bytes(p).size();
}

// One long run of edits: forward, then back.
struct EditRun {
    const char* name;
    int rows;
    std::function<void(DbfData*, bool back)> run; // edits one direction
    std::function<bool(int32_t)> live[2];         // records with keys after each direction
};

bool every_row(int32_t) {
    return true;
}

void move_range(DbfData* d, bool back) {
    for (int32_t r = 1; r <= 10000; r++) {
        char name[16];
        snprintf(name, sizeof name, back ? "A%07d" : "Z%07d", r);
        set_row(d, r, back ? (long)r * 10 : 10000000L + r * 10, name, nullptr);
    }
}

void onto_one_key(DbfData* d, bool back) {
    for (int32_t r = 1; r <= 40000; r++) {
        char name[16], when[16];
        snprintf(name, sizeof name, "A%07d", r);
        snprintf(when, sizeof when, "%04d%02d%02d", 1990 + r / 336, 1 + r / 28 % 12, 1 + r % 28);
        set_row(d, r, back ? (long)r * 10 : 200005, back ? name : "SAME", back ? when : "20240229");
    }
}

void delete_then_append(DbfData* d, bool back) {
    if (!back) {
        for (int32_t r = 2; r <= 20000; r += 2) {
            ASSERT_EQ(dbf_go(d, r), 0);
            ASSERT_EQ(dbf_remove_keys(d), 0);
            dbf_delete(d);
            ASSERT_EQ(dbf_write(d, 0), 0);
            ASSERT_EQ(dbf_remove_keys(d), 0);
        }
        return;
    }
    // New rows whose keys fall where the deleted ones were.
    for (int r = 1; r <= 10000; r++) {
        char name[16];
        snprintf(name, sizeof name, "A%07dX", 2 * r);
        ASSERT_EQ(dbf_append_start(d), 0);
        dbf_blank(d);
        dbf_field_assign_long(d, 1, (long)r * 20 + 5);
        dbf_field_assign(d, 2, name);
        dbf_field_assign(d, 3, "20000101");
        ASSERT_EQ(dbf_append(d), 0);
    }
}

TEST_F(DbfTreeTest, LongEditRunsLeaveSoundTreesCloseToAFreshReindex) {
    const EditRun runs[] = {
        {"10000 of 20000 keys moved above all and back", 20000, move_range, {every_row, every_row}},
        {"40000 rows moved onto one key and spread again",
         40000,
         onto_one_key,
         {every_row, every_row}},
        {"every other row deleted, then as many appended",
         20000,
         delete_then_append,
         {[](int32_t r) { return r % 2 == 1; }, [](int32_t r) { return r > 20000 || r % 2 == 1; }}},
    };
    int n = 0;
    for (const EditRun& run : runs) {
        SCOPED_TRACE(run.name);
        std::string cdb = path(("r" + std::to_string(n) + ".cdb").c_str());
        std::string mdx = path(("r" + std::to_string(n) + ".mdx").c_str());
        n++;
        DbfData* d = make_table(cdb, mdx, run.rows);
        ASSERT_NE(d, nullptr);
        long start = file_size(mdx);
        long sizes[2];
        for (int back = 0; back < 2; back++) {
            ASSERT_EQ(dbf_lock_all(d), 0);
            run.run(d, back != 0);
            ASSERT_EQ(dbf_unlock(d), 0);
            sizes[back] = file_size(mdx);
            check_tags(d, mdx, run.live[back],
                       back ? "after the run back" : "after the run forward");
            if (HasFatalFailure()) {
                dbf_close(d);
                return;
            }
        }
        ASSERT_EQ(dbf_reindex(d), 0);
        long fresh = file_size(mdx);
        printf("[ sizes    ] %s: start %ld, forward %ld, back %ld, fresh reindex %ld bytes\n",
               run.name, start, sizes[0], sizes[1], fresh);
        EXPECT_LE(sizes[0], fresh + fresh / 10) << "forward";
        EXPECT_LE(sizes[1], fresh + fresh / 10) << "back";
        EXPECT_EQ(dbf_close(d), 0);
    }
}

// Random edits on a deep tree (nine keys per block) over few distinct keys:
// long runs of equal keys, every row of one key removed at once (runs of
// blocks emptied, branches refilled from either sibling), and at the end
// the tag drained from its greatest keys (roots collapsing), checked every
// 500 edits.
TEST_F(DbfTreeTest, RandomEditsOnADeepTreeOfEqualKeysStaySound) {
    DbfFieldDef f[] = {{"NAME", 'C', 100, 0}, {"NUM", 'N', 6, 0}};
    std::string cdb = path("deep.cdb"), mdx = path("deep.mdx");
    DbfData* d = dbf_create(cdb.c_str(), f, 2);
    ASSERT_NE(d, nullptr);
    DbfTagDef tags[] = {{"NAME", "NAME", nullptr, 0, 0}, {"NUM", "NUM", nullptr, 0, 0}};
    ASSERT_NE(dbf_index_create(d, mdx.c_str(), tags, 2), nullptr);
    std::mt19937 rng(5);
    std::vector<int> value(1, -1); // per record: its key value, -1 when it has no keys
    auto set_keys = [&](int32_t r, int v) {
        char name[16];
        snprintf(name, sizeof name, "K%03d", v);
        dbf_field_assign(d, 1, name);
        dbf_field_assign_long(d, 2, v % 7);
        value[(size_t)r] = v;
    };
    auto drop_keys = [&](int32_t r) {
        ASSERT_EQ(dbf_go(d, r), 0);
        ASSERT_EQ(dbf_remove_keys(d), 0);
        value[(size_t)r] = -1;
    };
    auto check = [&](const std::string& when) {
        ASSERT_EQ(dbf_unlock(d), 0);
        check_tags(d, mdx, [&](int32_t rec) { return value[(size_t)rec] >= 0; }, when,
                   {"NAME", "NUM"});
        ASSERT_EQ(dbf_lock_all(d), 0);
    };
    ASSERT_EQ(dbf_lock_all(d), 0);
    for (int step = 1; step <= 8000 && !HasFatalFailure(); step++) {
        int32_t count = dbf_reccount(d);
        unsigned what = rng() % 10;
        int32_t r = count ? (int32_t)(rng() % (unsigned)count) + 1 : 0;
        if (what < 5 || count == 0) {
            ASSERT_EQ(dbf_append_start(d), 0);
            dbf_blank(d);
            value.push_back(-1);
            set_keys(count + 1, (int)(rng() % 40));
            ASSERT_EQ(dbf_append(d), 0);
        } else if (what < 9 && value[(size_t)r] >= 0) {
            ASSERT_EQ(dbf_go(d, r), 0);
            set_keys(r, (int)(rng() % 40));
            ASSERT_EQ(dbf_write(d, 0), 0);
        } else if (value[(size_t)r] >= 0) {
            drop_keys(r);
        }
        if (step % 500 == 0) {
            int v = (int)(rng() % 40);
            for (int32_t k = 1; k <= count; k++)
                if (value[(size_t)k] == v)
                    drop_keys(k);
            check("after " + std::to_string(step) + " edits");
        }
    }
    // Drain from the greatest keys down.
    for (int v = 39, left = 1; v >= 0 && !HasFatalFailure(); v--) {
        for (int32_t k = 1; k < (int32_t)value.size(); k++)
            if (value[(size_t)k] == v)
                drop_keys(k);
        if (v % 8 == 0 || left-- > 0)
            check("drained to key " + std::to_string(v));
    }
    EXPECT_EQ(dbf_close(d), 0);
}

// Today as the kit writes it: year - 1900, month, day.
std::string today_bytes() {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    return std::string{(char)tm.tm_year, (char)(tm.tm_mon + 1), (char)tm.tm_mday};
}

TEST_F(DbfTreeTest, NewFilesCarryTheHeaderBytesDbaseIvWrites) {
    unsetenv("QVCODEPAGE");
    std::string before = today_bytes();
    DbfData* d = make_table(path("h.cdb"), path("h.mdx"), 3);
    ASSERT_NE(d, nullptr);
    DbfTagDef extra[] = {{"NUM", "NUM", nullptr, 0, 0},
                         {"MIXED", "NAME+DTOS(WHEN)", nullptr, 0, 0}};
    ASSERT_NE(dbf_index_create(d, path("h.mdx").c_str(), extra, 2), nullptr);
    char date[9];
    ASSERT_EQ(dbf_last_update(d, date), 0);
    EXPECT_EQ(dbf_language_byte(d), 0x03);
    ASSERT_EQ(dbf_close(d), 0);
    std::string after = today_bytes();
    std::string cdb = read_bytes(path("h.cdb")), mdx = read_bytes(path("h.mdx"));
    std::string got = cdb.substr(1, 3);
    EXPECT_TRUE(got == before || got == after) << "data file date";
    for (size_t at : {(size_t)1, (size_t)44}) {
        got = mdx.substr(at, 3);
        EXPECT_TRUE(got == before || got == after) << "index file date at " << at;
    }
    EXPECT_EQ(std::string(date, 2), std::to_string(19 + (uint8_t)before[0] / 100));
    EXPECT_EQ(cdb[28], 1) << "production index";
    EXPECT_EQ(cdb[29], 0x03) << "language driver of code page 1252";
    // Field descriptors: NUM carries a tag of its own, NAME and WHEN do not.
    EXPECT_EQ(cdb[32 + 31], 1);
    EXPECT_EQ(cdb[64 + 31], 0);
    EXPECT_EQ(cdb[96 + 31], 0);
    for (size_t i = 0; i < 2; i++)
        EXPECT_EQ(mdx[544 + 32 * i + 19], 0x02) << "tag " << i;
    EXPECT_EQ(u32(mdx, 36), 0u);
    EXPECT_EQ(u32(mdx, 40), 0u);
}

TEST_F(DbfTreeTest, LanguageDriverFollowsTheCodePageAndStaysInFilesMadeElsewhere) {
    const struct {
        const char* codepage; // QVCODEPAGE, null for unset
        int byte;
    } cases[] = {{nullptr, 0x03}, {"1252", 0x03}, {"437", 0x01}, {"850", 0x02}, {"932", 0x7B},
                 {"936", 0x7A},   {"949", 0x79},  {"950", 0x78}, {"1250", 0x00}};
    DbfFieldDef f[] = {{"NAME", 'C', 4, 0}};
    for (const auto& c : cases) {
        if (c.codepage)
            setenv("QVCODEPAGE", c.codepage, 1);
        else
            unsetenv("QVCODEPAGE");
        DbfData* d = dbf_create(path("l.cdb").c_str(), f, 1);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dbf_language_byte(d), c.byte) << (c.codepage ? c.codepage : "unset");
        ASSERT_EQ(dbf_close(d), 0);
        EXPECT_EQ((uint8_t)read_bytes(path("l.cdb"))[29], c.byte);
        if (c.codepage) {
            EXPECT_EQ(dbf_language_driver(atoi(c.codepage)), c.byte);
        }
    }
    unsetenv("QVCODEPAGE");
    // A file from elsewhere keeps its byte through appends, writes and pack;
    // its year byte is read in either form.
    const struct {
        uint8_t year; // header byte 1
        const char* date;
    } years[] = {{126, "20261217"}, {26, "20261217"}, {99, "19991217"}, {80, "19801217"}};
    for (const auto& y : years) {
        std::string b = read_bytes(path("l.cdb"));
        b[1] = (char)y.year, b[2] = 12, b[3] = 17, b[29] = 0x57;
        std::ofstream(path("l.cdb"), std::ios::binary | std::ios::trunc) << b;
        DbfData* d = dbf_open(path("l.cdb").c_str());
        ASSERT_NE(d, nullptr);
        char date[9];
        ASSERT_EQ(dbf_last_update(d, date), 0);
        EXPECT_STREQ(date, y.date);
        ASSERT_EQ(dbf_append_blank(d), 0);
        dbf_delete(d);
        ASSERT_EQ(dbf_write(d, 0), 0);
        ASSERT_EQ(dbf_pack(d), 0);
        EXPECT_EQ(dbf_language_byte(d), 0x57);
        ASSERT_EQ(dbf_close(d), 0);
    }
}

// An index file whose header lists free blocks (as other tools leave them):
// a sound list is used before the file grows; a list that loops is dropped
// and the file grows instead.  Either way every tag stays right.
TEST_F(DbfTreeTest, FreeListsOfFilesMadeElsewhere) {
    const struct {
        const char* name;
        bool loop;  // the last free block points back to the first
        bool grows; // whether the file must grow for the inserts
    } cases[] = {{"sound list", false, false}, {"list with a loop", true, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cdb = path(("f" + std::to_string(n) + ".cdb").c_str());
        std::string mdx = path(("f" + std::to_string(n) + ".mdx").c_str());
        n++;
        DbfData* d = make_table(cdb, mdx, 2000);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(dbf_close(d), 0);
        // Three free blocks appended to the file and chained from the header.
        std::string b = read_bytes(mdx);
        uint32_t first = (uint32_t)(b.size() / 512);
        int ppb = u16(b, 20);
        b.append((size_t)3 * (size_t)ppb * 512, '\0');
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; i++)
                b[at + (size_t)i] = (char)(v >> (8 * i));
        };
        for (uint32_t k = 0; k < 3; k++) {
            uint32_t next = k < 2 ? first + (k + 1) * (uint32_t)ppb : c.loop ? first : 0;
            put32((size_t)(first + k * (uint32_t)ppb) * 512 + 4, next);
        }
        put32(32, (uint32_t)(b.size() / 512));
        put32(36, first);
        put32(40, 3);
        std::ofstream(mdx, std::ios::binary | std::ios::trunc) << b;
        long size = (long)b.size();
        d = dbf_open(cdb.c_str());
        ASSERT_NE(d, nullptr);
        ASSERT_NE(dbf_index_open(d, mdx.c_str()), nullptr);
        // Enough new keys at the end of each tag for a few splits.
        ASSERT_EQ(dbf_lock_all(d), 0);
        for (int r = 1; r <= 40; r++) {
            ASSERT_EQ(dbf_append_start(d), 0);
            dbf_blank(d);
            dbf_field_assign_long(d, 1, 100000 + r);
            dbf_field_assign(d, 2, "ZZZ");
            dbf_field_assign(d, 3, "20991231");
            ASSERT_EQ(dbf_append(d), 0);
        }
        ASSERT_EQ(dbf_unlock(d), 0);
        EXPECT_EQ(file_size(mdx) > size, c.grows) << file_size(mdx) << " against " << size;
        if (!c.loop) {
            check_tags(d, mdx, every_row, "after the inserts");
        } else {
            // The dropped loop's blocks stay unused: walk the tags instead.
            for (const char* tag : {"NUM", "NAME", "WHEN"}) {
                dbf_tag_select(d, dbf_tag(d, tag));
                int count = 0;
                for (int r = dbf_top(d); r == 0; r = dbf_skip(d, 1))
                    count++;
                EXPECT_EQ(count, 2040) << tag;
            }
        }
        EXPECT_EQ(dbf_close(d), 0);
    }
}

TEST_F(DbfTreeTest, PerlXBaseWalksTagsAfterLongEditRuns) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl or its XBase module is missing";
    DbfData* d = make_table(path("x.cdb"), path("x.mdx"), 3000);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_lock_all(d), 0);
    // Half the rows onto one key and back again, the other half moved down.
    for (int32_t r = 1; r <= 3000; r++)
        set_row(d, r, r <= 1500 ? 7 : 30000 - r, nullptr, nullptr);
    for (int32_t r = 1; r <= 1500; r++)
        set_row(d, r, (long)r * 10, nullptr, nullptr);
    ASSERT_EQ(dbf_unlock(d), 0);
    ASSERT_EQ(dbf_close(d), 0);
    TestRunResult run = test_xbase_read(path("x.cdb"), path("x.mdx"), "NUM", "NUM");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    std::string walk = run.out.substr(run.out.find("--\n") + 3);
    std::vector<long> got;
    std::istringstream in(walk);
    for (std::string line; std::getline(in, line);)
        got.push_back(atol(line.c_str()));
    std::vector<long> want;
    for (int r = 1; r <= 1500; r++)
        want.push_back((long)r * 10);
    for (int r = 3000; r > 1500; r--)
        want.push_back(30000 - r);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

} // namespace
