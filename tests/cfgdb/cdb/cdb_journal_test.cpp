// Tests of cdb_cancel_write over the kit's journal when the kit writes
// buffered records and index blocks to the files on its own in the middle
// of a bracket.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <unistd.h>

#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "platform/dbf/dbf.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

class CdbJournal : public ::testing::Test {
protected:
    void SetUp() override {
        msg_set_root(QV_SOURCE_DIR "/data");
        testhost_reset();
        ASSERT_EQ(ac_load_file(QV_FIXTURE_DIR "/cdb", "cdbtest.ac", &task_), 0);
        items_ = ac_find_table(&task_, "items");
        ASSERT_NE(items_, nullptr);
        ASSERT_EQ(cdb_open(items_, tmp_.path().c_str(), 1), 0) << items_->ecm;
    }
    void TearDown() override {
        while (items_ && items_->open)
            cdb_close(items_);
        ac_free_task(&task_);
    }
    // Appends one row; the caller holds the bracket.
    int append(const char* domain, const char* key, int seq, const char* text) {
        cdb_set_domain_value(items_, domain);
        cdb_set_key_value(items_, "ITEMKEY", key);
        items_->seq->current = seq;
        cdb_set_field_text(items_, "ITEMKEY", key);
        cdb_set_field_text(items_, "ITEMTEXT", text);
        return cdb_append(items_);
    }
    int seek(const char* domain, const char* key, int seq) {
        cdb_set_domain_value(items_, domain);
        cdb_set_key_value(items_, "ITEMKEY", key);
        items_->seq->current = seq;
        return cdb_seek(items_, 1);
    }
    std::string bytes() const {
        return test_read_file(tmp_.file("items.cdb")) + "|" +
               test_read_file(tmp_.file("items.mdx"));
    }

    TestTempDir tmp_{"cdbjournal"};
    TaskDesc task_{};
    TableDesc* items_ = nullptr;
};

// The data file's path of an open table is the one the kit opened (the
// file a set commit and its recovery name); none once closed.
TEST_F(CdbJournal, TheDataPathIsTheOpenDataFile) {
    ASSERT_NE(cdb_data_path(items_), nullptr);
    struct stat a, b;
    ASSERT_EQ(stat(cdb_data_path(items_), &a), 0);
    ASSERT_EQ(stat(tmp_.file("items.cdb").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    cdb_close(items_);
    EXPECT_EQ(cdb_data_path(items_), nullptr);
    EXPECT_EQ(cdb_data_path(nullptr), nullptr);
}

TEST_F(CdbJournal, CancelUndoesWhatTheKitWroteOnItsOwnInsideTheBracket) {
    ASSERT_EQ(cdb_begin_write(items_), 0);
    for (int i = 1; i <= 300; ++i)
        ASSERT_EQ(append("SHARED", "A", i, "kept"), 0) << items_->ecm;
    ASSERT_EQ(cdb_end_write(items_), 0);
    const std::string before = bytes();
    const int32_t count = dbf_reccount(cdb_kit_data(items_));
    ASSERT_EQ(count, 300);
    // Enough appends that the kit writes its buffered records (and with
    // them the index blocks) before the bracket ends; keys land between
    // the old ones, so index blocks split on the file.
    ASSERT_EQ(cdb_begin_write(items_), 0);
    DbfData* d = cdb_kit_data(items_);
    int record = 1;
    for (int f = 1; f <= dbf_field_count(d); ++f)
        record += dbf_field_width(d, f);
    const int rows = (1 << 20) / record + 500;
    for (int i = 1; i <= rows; ++i)
        ASSERT_EQ(append(i % 2 ? "SHARED" : "USER", i % 3 ? "A" : "B", i, "new"), 0) << items_->ecm;
    ASSERT_NE(bytes(), before); // the kit did write on its own
    ASSERT_EQ(seek("SHARED", "A", 5), 0);
    ASSERT_EQ(cdb_delete(items_), 0);
    ASSERT_EQ(cdb_cancel_write(items_), 0);
    EXPECT_TRUE(bytes() == before);
    EXPECT_EQ(items_->open->lock_depth, 0);
    EXPECT_EQ(dbf_reccount(cdb_kit_data(items_)), count);
    EXPECT_EQ(seek("SHARED", "A", 5), 0);
    EXPECT_EQ(seek("USER", "A", 0), 18);
    // The next bracket starts from the restored files.
    ASSERT_EQ(cdb_begin_write(items_), 0);
    ASSERT_EQ(append("USER", "C", 1, "after"), 0);
    ASSERT_EQ(cdb_end_write(items_), 0);
    EXPECT_EQ(dbf_reccount(cdb_kit_data(items_)), count + 1);
    EXPECT_EQ(seek("USER", "C", 1), 0);
}

// A flush at the end of a bracket that fails half-way (the data file
// written, the index not) used to leave the two out of step: every failure
// of cdb_end_write now leaves both files with their old bytes.
TEST_F(CdbJournal, FailedEndWriteLeavesTheFilesAsTheyWere) {
    ASSERT_EQ(cdb_begin_write(items_), 0);
    ASSERT_EQ(append("SHARED", "A", 1, "one"), 0);
    ASSERT_EQ(cdb_end_write(items_), 0);
    ASSERT_EQ(cdb_close(items_), 0);
    const std::string data = tmp_.file("items.cdb"), index = tmp_.file("items.mdx");
    const std::string old_data = test_read_file(data), old_index = test_read_file(index);
    const std::string old = bytes();
    long points = test_each_fault(
        OSL_FAULT_ALL,
        [&] {
            while (items_->open)
                cdb_close(items_);
            ASSERT_TRUE(test_write_file(data, old_data));
            ASSERT_TRUE(test_write_file(index, old_index));
            ASSERT_EQ(cdb_open(items_, tmp_.path().c_str(), 0), 0);
        },
        [&] {
            if (cdb_begin_write(items_) != 0)
                return false;
            for (int i = 0; i < 40; i++)
                if (append("USER", "B", i + 1, "a row") != 0) {
                    cdb_cancel_write(items_);
                    return false;
                }
            return cdb_end_write(items_) == 0;
        },
        [&](long n, bool ok) {
            EXPECT_EQ(items_->open->lock_depth, 0) << n;
            if (!ok) {
                EXPECT_TRUE(bytes() == old) << "failure " << n << " changed the files";
                EXPECT_EQ(seek("USER", "B", 1), 18) << n;
            } else {
                EXPECT_EQ(seek("USER", "B", 40), 0) << n;
            }
            EXPECT_EQ(seek("SHARED", "A", 1), 0) << n;
        });
    EXPECT_GT(points, 0);
}

TEST_F(CdbJournal, EveryFailureInsideABracketIsReportedAndKeepsNothing) {
    ASSERT_EQ(cdb_begin_write(items_), 0);
    for (int i = 1; i <= 40; ++i)
        ASSERT_EQ(append("SHARED", "A", i, "kept"), 0) << items_->ecm;
    ASSERT_EQ(cdb_end_write(items_), 0);
    while (items_->open)
        cdb_close(items_);
    const std::string before = bytes();
    const std::string cdb = test_read_file(tmp_.file("items.cdb"));
    const std::string mdx = test_read_file(tmp_.file("items.mdx"));
    const std::string jnl = tmp_.file("items.cdb.jnl");
    // A bracket of appends and a delete; true when every step succeeded.
    auto bracket = [&] {
        if (cdb_open(items_, tmp_.path().c_str(), 1) != 0)
            return false;
        bool ok = cdb_begin_write(items_) == 0;
        for (int i = 1; ok && i <= 20; ++i)
            ok = append("USER", "B", i, "new") == 0;
        ok = ok && seek("SHARED", "A", 7) == 0 && cdb_delete(items_) == 0;
        if (ok) {
            ok = cdb_end_write(items_) == 0;
        } else {
            cdb_cancel_write(items_);
        }
        while (items_->open)
            cdb_close(items_);
        return ok;
    };
    auto fresh = [&] {
        ASSERT_TRUE(test_write_file(tmp_.file("items.cdb"), cdb));
        ASSERT_TRUE(test_write_file(tmp_.file("items.mdx"), mdx));
        unlink(jnl.c_str());
    };
    fresh();
    ASSERT_TRUE(bracket());
    const size_t clean_cdb = test_read_file(tmp_.file("items.cdb")).size();
    long points = test_each_fault(OSL_FAULT_ALL, fresh, bracket, [&](long n, bool ok) {
        if (!ok) {
            // The next open plays back a journal a failed rollback left.
            DbfData* d = dbf_open(tmp_.file("items.cdb").c_str());
            ASSERT_NE(d, nullptr);
            dbf_close(d);
        }
        // New rows get new random GUIDs (keys of a tag): a clean run has
        // the clean run's data file size, not its bytes.
        if (ok) {
            EXPECT_EQ(test_read_file(tmp_.file("items.cdb")).size(), clean_cdb) << "run " << n;
        } else {
            EXPECT_TRUE(bytes() == before) << "failure " << n;
        }
        EXPECT_NE(access(jnl.c_str(), F_OK), 0) << "failure " << n;
    });
    EXPECT_GE(points, 6); // journal, records, header, index blocks, syncs
}

} // namespace
