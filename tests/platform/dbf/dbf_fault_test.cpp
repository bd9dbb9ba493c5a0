// Tests of the kit under failing writes, syncs and cuts (fault injection):
// a write bracket (journal, changes, flush) and an index flush report every
// failure and, rolled back, leave the files byte-identical; without a
// failure the new content is complete.  And the decoding of stored keys.
#include "platform/dbf/dbf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/fault.h"
#include "tests/support/tempdir.h"

namespace {

std::vector<std::string> g_errors;

void record_error(int code, const char* a, const char* b, const char*) {
    g_errors.push_back(std::to_string(code) + " " + (a ? a : "") + " " + (b ? b : ""));
}

class DbfFault : public ::testing::Test {
protected:
    void SetUp() override {
        dbf_kit_init();
        dbf_kit_set_hooks(record_error, record_error);
        g_errors.clear();
        // ID N8, NAME C20 and a wide column, 120 rows, tags ID and NAME.
        DbfFieldDef f[] = {{"ID", 'N', 8, 0}, {"NAME", 'C', 20, 0}, {"FILL", 'C', 200, 0}};
        DbfData* d = dbf_create(data_.c_str(), f, 3);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(dbf_lock_all(d), 0);
        for (int i = 1; i <= 120; i++) {
            dbf_blank(d);
            dbf_field_assign_long(d, 1, i);
            dbf_field_assign(d, 2, ("n" + std::to_string(i)).c_str());
            ASSERT_EQ(dbf_append(d), 0);
        }
        ASSERT_EQ(dbf_unlock(d), 0);
        DbfTagDef tags[] = {{"ID", "ID", nullptr, 0, 0}, {"NAME", "NAME", nullptr, 0, 0}};
        ASSERT_NE(dbf_index_create(d, index_.c_str(), tags, 2), nullptr);
        ASSERT_EQ(dbf_close(d), 0);
        old_data_ = test_read_file(data_);
        old_index_ = test_read_file(index_);
    }
    void TearDown() override { dbf_kit_release(); }

    void fresh() {
        ASSERT_TRUE(test_write_file(data_, old_data_));
        ASSERT_TRUE(test_write_file(index_, old_index_));
        unlink(journal_.c_str());
        g_errors.clear();
    }
    std::string bytes() const { return test_read_file(data_) + "|" + test_read_file(index_); }
    // The files after the next open, which plays back a journal left behind.
    std::string recovered() {
        DbfData* d = dbf_open(data_.c_str());
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_EQ(dbf_close(d), 0);
        }
        EXPECT_NE(access(journal_.c_str(), F_OK), 0) << "the journal is still there";
        return bytes();
    }

    // Opens the table, takes its locks, begins the journal, runs change and
    // flushes, then commits; a failure rolls the journal back, and so does
    // a run with cancel set.  Whether all succeeded (a cancelled run: the
    // rollback did).
    bool bracket(const std::function<bool(DbfData*)>& change, bool cancel = false) {
        DbfData* d = dbf_open(data_.c_str());
        if (d == nullptr || dbf_index_open(d, index_.c_str()) == nullptr) {
            ADD_FAILURE() << "cannot open the table";
            return false;
        }
        bool ok = dbf_lock_all(d) == 0 && dbf_journal_begin(d) == 0;
        ok = ok && change(d);
        ok = ok && dbf_flush(d) == 0;
        if (ok && !cancel) {
            ok = dbf_journal_commit(d) == 0;
        } else {
            ok = dbf_journal_rollback(d) == 0 && ok;
        }
        ok = dbf_unlock(d) == 0 && ok;
        ok = dbf_close(d) == 0 && ok;
        return ok;
    }

    // Walks every failure point of the bracket: each failure is reported
    // (a kit error naming a file of the table) and leaves the old bytes or
    // the new ones complete; a run without a failure gives the bytes of a
    // clean run.  Returns the
    // number of points.
    long walk(const std::function<bool(DbfData*)>& change, bool cancel = false) {
        fresh();
        EXPECT_TRUE(bracket(change, cancel));
        const std::string clean = cancel ? old_data_ + "|" + old_index_ : bytes();
        if (!cancel) {
            EXPECT_NE(clean, old_data_ + "|" + old_index_);
        }
        return test_each_fault(
            OSL_FAULT_ALL, [&] { fresh(); }, [&] { return bracket(change, cancel); },
            [&](long n, bool ok) {
                if (ok) {
                    EXPECT_TRUE(bytes() == clean) << "run " << n << " is not the clean run";
                    EXPECT_NE(access(journal_.c_str(), F_OK), 0) << "run " << n;
                    return;
                }
                // A failure anywhere, also in the commit or in the rollback
                // itself, leaves the old bytes once the journal is played
                // back (at the latest by the next open).
                std::string now = recovered();
                EXPECT_TRUE(now == old_data_ + "|" + old_index_)
                    << "failure " << n << " (" << (g_errors.empty() ? "" : g_errors.front())
                    << "): the files changed (data " << test_read_file(data_).size()
                    << " bytes, was " << old_data_.size() << "; index "
                    << test_read_file(index_).size() << ", was " << old_index_.size() << ")";
                ASSERT_FALSE(g_errors.empty()) << "failure " << n << " not reported";
                EXPECT_NE(g_errors.front().find(data_.substr(0, data_.size() - 4)),
                          std::string::npos)
                    << g_errors.front();
            });
    }

    TestTempDir tmp_{"dbffault"};
    std::string data_ = tmp_.file("t.cdb");
    std::string index_ = tmp_.file("t.mdx");
    std::string journal_ = data_ + ".jnl";
    std::string old_data_, old_index_;
};

TEST_F(DbfFault, WriteBracketReportsEveryFailureAndRollsBack) {
    // Appends, changed records and changed keys: record, header and index
    // writes, and with auto-flush the syncs.
    auto change = [](DbfData* d) {
        for (int32_t n = 3; n <= 120; n += 13) {
            if (dbf_go(d, n) != 0)
                return false;
            dbf_field_assign(d, 2, ("changed" + std::to_string(n)).c_str());
            dbf_field_assign(d, 3, "filler");
            if (dbf_write(d, 0) != 0)
                return false;
        }
        for (int i = 0; i < 30; i++) {
            if (dbf_append_start(d) != 0)
                return false;
            dbf_blank(d);
            dbf_field_assign_long(d, 1, 500 + i);
            dbf_field_assign(d, 2, ("a" + std::to_string(i * 7 % 30)).c_str());
            if (dbf_append(d) != 0)
                return false;
        }
        return true;
    };
    EXPECT_GE(walk(change), 4);
    dbf_kit_set(DBF_SW_AUTO_FLUSH, 1);
    EXPECT_GE(walk(change), 6); // the data and index syncs too
    dbf_kit_set(DBF_SW_AUTO_FLUSH, 0);
    // Cancelled: a failure inside the rollback leaves the journal, which
    // the next open plays back.
    EXPECT_GE(walk(change, true), 6);
    // Speed: nothing is synced, a failure still rolls back whole.
    dbf_kit_set(DBF_SW_DURABLE, 0);
    long fast = walk(change);
    dbf_kit_set(DBF_SW_DURABLE, 1);
    EXPECT_LT(fast, walk(change));
}

TEST_F(DbfFault, EveryBracketStepIsJournaledBeforeTheFileChanges) {
    // With full durability the journal holds the original bytes, synced,
    // before the first block of either file changes; the commit syncs both
    // files before the journal is retired.
    DbfData* d = dbf_open(data_.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(dbf_index_open(d, index_.c_str()), nullptr);
    ASSERT_EQ(dbf_lock_all(d), 0);
    ASSERT_EQ(dbf_journal_begin(d), 0);
    EXPECT_NE(access(journal_.c_str(), F_OK), 0) << "made before any change";
    ASSERT_EQ(dbf_go(d, 7), 0);
    dbf_field_assign(d, 2, "zzz");
    ASSERT_EQ(dbf_write(d, 0), 0);
    ASSERT_EQ(dbf_flush(d), 0);
    std::string jnl = test_read_file(journal_);
    ASSERT_GE(jnl.size(), 24u);
    EXPECT_EQ(jnl.substr(0, 8), std::string("QVDBJNL\x1a", 8));
    // The original bytes of the changed record's block are in the journal.
    size_t hl = (uint8_t)old_data_[8] | (uint8_t)old_data_[9] << 8;
    size_t rl = (uint8_t)old_data_[10] | (uint8_t)old_data_[11] << 8;
    std::string block = old_data_.substr((hl + 6 * rl) / 512 * 512, 512);
    EXPECT_NE(jnl.find(block), std::string::npos);
    long syncs = test_count_ops(OSL_FAULT_FSYNC, [&] { EXPECT_EQ(dbf_journal_commit(d), 0); });
    EXPECT_EQ(syncs, 2); // data file, index file
    EXPECT_NE(access(journal_.c_str(), F_OK), 0);
    EXPECT_EQ(dbf_close(d), 0);
}

// A full-durability commit syncs the files its bracket wrote, and only
// those: a change of a field no tag reads leaves the index file as it was,
// and waiting for its sync would only wait for the disk.
TEST_F(DbfFault, ACommitSyncsTheFilesItsBracketWrote) {
    struct Case {
        const char* what;
        int field;       // the field changed
        const char* to;  // its new text
        long syncs;      // of the commit
    } cases[] = {
        {"a key", 2, "zzz", 3},            // the journal, the data file, the index file
        {"no key", 3, "other filler", 2},  // the journal, the data file
        {"nothing", 3, nullptr, 0},        // no journal was made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        DbfData* d = dbf_open(data_.c_str());
        ASSERT_NE(d, nullptr);
        ASSERT_NE(dbf_index_open(d, index_.c_str()), nullptr);
        ASSERT_EQ(dbf_lock_all(d), 0);
        ASSERT_EQ(dbf_journal_begin(d), 0);
        ASSERT_EQ(dbf_go(d, 7), 0);
        if (c.to) {
            dbf_field_assign(d, c.field, c.to);
            ASSERT_EQ(dbf_write(d, 0), 0);
        }
        long syncs = test_count_ops(OSL_FAULT_FSYNC, [&] { EXPECT_EQ(dbf_journal_commit(d), 0); });
        EXPECT_EQ(syncs, c.syncs);
        EXPECT_EQ(dbf_close(d), 0);
    }
}

TEST_F(DbfFault, IndexFlushReportsEveryFailedBlockWrite) {
    // Key changes only: the data file's record writes and the index
    // flush's block, tag header and file header writes.
    auto change = [](DbfData* d) {
        for (int32_t n = 1; n <= 120; n += 2) {
            if (dbf_go(d, n) != 0)
                return false;
            dbf_field_assign(d, 2, ("k" + std::to_string(n * 37 % 120) + "zzzzzzzz").c_str());
            if (dbf_write(d, 0) != 0)
                return false;
        }
        return true;
    };
    // Count the index file's own writes: more than one block changed.
    long index_writes = 0;
    {
        fresh();
        DbfData* d = dbf_open(data_.c_str());
        ASSERT_NE(d, nullptr);
        ASSERT_NE(dbf_index_open(d, index_.c_str()), nullptr);
        ASSERT_EQ(dbf_lock_all(d), 0);
        ASSERT_TRUE(change(d));
        ASSERT_EQ(dbf_flush(d), 0); // the records
        ASSERT_EQ(dbf_go(d, 2), 0);
        dbf_field_assign(d, 2, "aaa");
        ASSERT_EQ(dbf_write(d, 0), 0);
        index_writes = test_count_ops(OSL_FAULT_WRITE, [&] { EXPECT_EQ(dbf_unlock(d), 0); });
        dbf_close(d);
    }
    EXPECT_GE(index_writes, 3); // a record, at least one block and a header
    EXPECT_GE(walk(change), 4);
}

TEST_F(DbfFault, AMegabyteOfAppendsReportsEveryFailure) {
    // More than a megabyte of appends: the records and the count go to the
    // file in the middle of the bracket, the keys at its flush, runs of
    // adjacent index blocks in one write each.
    auto change = [](DbfData* d) {
        for (int i = 0; i < 5000; i++) {
            dbf_blank(d);
            dbf_field_assign_long(d, 1, 1000 + i);
            dbf_field_assign(d, 2, ("a" + std::to_string(i * 7 % 5000)).c_str());
            dbf_field_assign(d, 3, "filler");
            if (dbf_append(d) != 0)
                return false;
        }
        return true;
    };
    EXPECT_GE(walk(change), 8);
    dbf_kit_set(DBF_SW_DURABLE, 0);
    EXPECT_GE(walk(change), 6);
    dbf_kit_set(DBF_SW_DURABLE, 1);
}

TEST_F(DbfFault, CreatingATableOrIndexReplacesTheWholeFileOrNothing) {
    dbf_kit_set(DBF_SW_CREATE_REPLACE, 1);
    struct Case {
        const char* what;
        std::function<bool()> run; // true when it reported success
    } cases[] = {
        {"data file",
         [&] {
             DbfFieldDef f[] = {{"CODE", 'C', 12, 0}};
             DbfData* d = dbf_create(data_.c_str(), f, 1);
             return d != nullptr && dbf_close(d) == 0;
         }},
        {"index file",
         [&] {
             DbfData* d = dbf_open(data_.c_str());
             DbfTagDef tags[] = {{"UPNAME", "UPPER(NAME)", nullptr, 0, 0}};
             bool ok = d != nullptr && dbf_index_create(d, index_.c_str(), tags, 1) != nullptr;
             return dbf_close(d) == 0 && ok;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        ASSERT_TRUE(c.run());
        const std::string clean = bytes();
        long points = test_each_fault(
            OSL_FAULT_ALL, [&] { fresh(); }, c.run,
            [&](long n, bool ok) {
                std::string now = bytes();
                // An index file is put in place whole before the data file's
                // header flags are written for it, in one write: a failure
                // after the rename leaves the new index with the old flags.
                std::string new_index_old_flags =
                    old_data_ + "|" + clean.substr(clean.find('|') + 1);
                if (ok)
                    EXPECT_TRUE(now == clean) << n;
                else
                    EXPECT_TRUE(now == old_data_ + "|" + old_index_ || now == clean ||
                                now == new_index_old_flags)
                        << "failure " << n;
                EXPECT_EQ(test_list_dir(tmp_.path()), (std::vector<std::string>{"t.cdb", "t.mdx"}))
                    << n;
            });
        EXPECT_GE(points, 4); // write, file sync, rename, directory sync
    }
}

TEST(DbfKeyValue, DecodesEveryStoredKeyForm) {
    unsigned char bcd[12];
    dbf_bcd_from_double(-42.5, bcd);
    unsigned char date[8];
    double j = dbf_date_to_julian("20261217");
    std::memcpy(date, &j, 8); // the stored form is the little-endian double
    const unsigned char blank[8] = {0};
    struct Case {
        char type;
        const unsigned char* key;
        int len;
        int rc;
        double num;
        const char* text;
    } cases[] = {
        {'N', bcd, 12, 0, -42.5, ""},      {'D', date, 8, 0, j, "20261217"},
        {'D', blank, 8, 0, 0, ""},         {'C', (const unsigned char*)"ABC  ", 5, 0, 0, "ABC  "},
        {'N', bcd, 11, DBF_E_PARM, 0, ""}, {'D', date, 7, DBF_E_PARM, 0, ""},
        {'L', date, 8, DBF_E_PARM, 0, ""},
    };
    dbf_kit_init();
    dbf_kit_set_hooks(record_error, record_error);
    for (const Case& c : cases) {
        DbfValue v;
        EXPECT_EQ(dbf_key_value(c.type, c.key, c.len, &v), c.rc) << c.type << c.len;
        if (c.rc != 0)
            continue;
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.num, c.num) << c.type;
        EXPECT_STREQ(v.text, c.text) << c.type;
        EXPECT_EQ(v.len, (int)std::strlen(c.text));
    }
    dbf_kit_release();
}

} // namespace
