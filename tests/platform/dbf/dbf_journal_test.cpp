// Tests of the kit's rollback journal: whatever the kit writes between
// dbf_journal_begin and dbf_journal_rollback (records it writes back on its
// own when its buffers fill, index blocks split by key changes, pack,
// reindex, several lock rounds), the data and index files get back their
// exact bytes and the handle reads them afresh; a commit keeps the changes.
#include "platform/dbf/dbf.h"
#include "platform/dbf/dbf_int.h"
#include "platform/os/osl.h"
#include "platform/os/osl_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "tests/support/tempdir.h"

namespace {

std::vector<std::string> g_errors;

void record_error(int code, const char* a, const char* b, const char* c) {
    std::string s = std::to_string(code);
    for (const char* t : {a, b, c})
        if (t)
            s += std::string(" ") + t;
    g_errors.push_back(s);
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// "id:name" of the current record, "*" when deleted.
std::string row_text(DbfData* d) {
    return std::to_string((long)dbf_field_double(d, 1)) + ":" + rtrim(dbf_field_text(d, 2)) +
           (dbf_deleted(d) ? "*" : "");
}

// Every record in record order, then in the order of each tag.
std::vector<std::string> rows_of(DbfData* d) {
    std::vector<std::string> out;
    DbfTag* keep = dbf_tag_selected(d);
    dbf_tag_select(d, nullptr);
    out.push_back("count " + std::to_string(dbf_reccount(d)));
    for (int r = dbf_top(d); r == 0 && !dbf_eof(d); r = dbf_skip(d, 1))
        out.push_back(row_text(d));
    for (const char* tag : {"ID", "NAME"}) {
        out.push_back(tag);
        dbf_tag_select(d, dbf_tag(d, tag));
        for (int r = dbf_top(d); r == 0 && !dbf_eof(d); r = dbf_skip(d, 1))
            out.push_back(row_text(d));
    }
    dbf_tag_select(d, keep);
    return out;
}

class DbfJournal : public ::testing::Test {
protected:
    void SetUp() override {
        dbf_kit_init();
        dbf_kit_set_error(0);
        dbf_kit_set_hooks(record_error, record_error);
        g_errors.clear();
    }
    void TearDown() override {
        EXPECT_TRUE(g_errors.empty()) << g_errors.front();
        dbf_kit_release();
    }

    // A table ID N8, NAME C20 and `fill` columns C250, rows 1..n named
    // "n<i>", tags ID and NAME; returned unlocked with everything written.
    DbfData* make(int n, int fill) {
        std::vector<std::string> names;
        std::vector<DbfFieldDef> f = {{"ID", 'N', 8, 0}, {"NAME", 'C', 20, 0}};
        for (int i = 0; i < fill; i++)
            names.push_back("FILL" + std::to_string(i));
        for (const std::string& s : names)
            f.push_back({s.c_str(), 'C', 250, 0});
        DbfData* d = dbf_create(data_.c_str(), f.data(), (int)f.size());
        EXPECT_NE(d, nullptr);
        if (!d)
            return nullptr;
        EXPECT_EQ(dbf_lock_all(d), 0);
        for (int i = 1; i <= n; i++) {
            dbf_blank(d);
            dbf_field_assign_long(d, 1, i);
            dbf_field_assign(d, 2, ("n" + std::to_string(i)).c_str());
            for (int k = 0; k < fill; k++)
                dbf_field_assign(d, 3 + k, "original filler");
            EXPECT_EQ(dbf_append(d), 0);
        }
        EXPECT_EQ(dbf_unlock(d), 0);
        DbfTagDef tags[] = {{"ID", "ID", nullptr, 0, 0}, {"NAME", "NAME", nullptr, 0, 0}};
        EXPECT_NE(dbf_index_create(d, index_.c_str(), tags, 2), nullptr);
        return d;
    }
    // Both files' bytes.
    std::string bytes() const { return test_read_file(data_) + "|" + test_read_file(index_); }
    // The rows a new handle reads from the files.
    std::vector<std::string> reopened_rows() {
        DbfData* d = dbf_open(data_.c_str());
        EXPECT_NE(d, nullptr);
        if (!d)
            return {};
        EXPECT_NE(dbf_index_open(d, index_.c_str()), nullptr);
        std::vector<std::string> rows = rows_of(d);
        dbf_close(d);
        return rows;
    }

    TestTempDir tmp_{"dbfjournal"};
    std::string data_ = tmp_.file("t.cdb");
    std::string index_ = tmp_.file("t.mdx");
};

// Appends the record id, name.
void append(DbfData* d, long id, const std::string& name) {
    ASSERT_EQ(dbf_append_start(d), 0);
    dbf_blank(d);
    dbf_field_assign_long(d, 1, id);
    dbf_field_assign(d, 2, name.c_str());
    ASSERT_EQ(dbf_append(d), 0);
}

// Gives record n the name.
void rename_record(DbfData* d, int32_t n, const std::string& name) {
    ASSERT_EQ(dbf_go(d, n), 0);
    dbf_field_assign(d, 2, name.c_str());
    ASSERT_EQ(dbf_write(d, 0), 0);
}

TEST_F(DbfJournal, RollbackRestoresTheExactFilesAfterEveryKindOfWrite) {
    struct Case {
        const char* what;
        int rows, fill;
        std::function<void(DbfData*)> change;
    };
    const Case cases[] = {
        // Over 1 MB of appends: the kit writes the appended records while
        // the caller still holds the lock, in the middle of the journal.
        {"appends beyond the append buffer", 40, 4,
         [](DbfData* d) {
             ASSERT_EQ(dbf_lock_all(d), 0);
             for (int i = 0; i < 1100; i++)
                 append(d, 1000 + i, "a" + std::to_string(i * 7919 % 1100));
         }},
        // Over 8 MB of changed records: the record cache is written and
        // dropped on its own.
        {"updates beyond the record cache", 4200, 8,
         [](DbfData* d) {
             ASSERT_EQ(dbf_lock_all(d), 0);
             for (int32_t n = 1; n <= 4200; n++) {
                 ASSERT_EQ(dbf_go(d, n), 0);
                 dbf_field_assign(d, 3, "changed");
                 if (n % 97 == 0)
                     dbf_field_assign(d, 2, ("m" + std::to_string(n)).c_str());
             }
             ASSERT_EQ(dbf_flush(d), 0);
         }},
        // New keys all over the tag: leaves and branches split, roots move.
        {"key changes that split index blocks", 300, 0,
         [](DbfData* d) {
             ASSERT_EQ(dbf_lock_all(d), 0);
             for (int32_t n = 1; n <= 300; n++)
                 rename_record(d, n, "k" + std::to_string((n * 37) % 300) + "xxxxxxxxxxxxxx");
             ASSERT_EQ(dbf_flush(d), 0); // the split blocks reach the file
             for (int i = 0; i < 200; i++)
                 append(d, 500 + i, "k" + std::to_string(i * 3));
         }},
        {"delete and pack", 200, 1,
         [](DbfData* d) {
             ASSERT_EQ(dbf_lock_all(d), 0);
             for (int32_t n = 1; n <= 200; n += 3) {
                 ASSERT_EQ(dbf_go(d, n), 0);
                 dbf_delete(d);
             }
             rename_record(d, 2, "renamed");
             ASSERT_EQ(dbf_pack(d), 0);
             append(d, 999, "after pack");
         }},
        {"reindex", 200, 0,
         [](DbfData* d) {
             ASSERT_EQ(dbf_lock_all(d), 0);
             for (int32_t n = 1; n <= 200; n += 2)
                 rename_record(d, n, "r" + std::to_string(n));
             ASSERT_EQ(dbf_reindex(d), 0);
         }},
        // Without the caller's locks every write takes them, writes its
        // records and keys and gives them up again.
        {"writes without the caller's locks", 100, 0,
         [](DbfData* d) {
             for (int32_t n = 1; n <= 100; n += 5)
                 rename_record(d, n, "u" + std::to_string(n));
             append(d, 777, "unlocked");
         }},
        {"several lock rounds with removed keys", 150, 0,
         [](DbfData* d) {
             for (int round = 0; round < 3; round++) {
                 ASSERT_EQ(dbf_lock_all(d), 0);
                 for (int i = 0; i < 40; i++)
                     append(d, 2000 + round * 100 + i, "l" + std::to_string(round * 40 + i));
                 ASSERT_EQ(dbf_go(d, 10 + round), 0);
                 ASSERT_EQ(dbf_remove_keys(d), 0);
                 rename_record(d, 20 + round, "round" + std::to_string(round));
                 ASSERT_EQ(dbf_unlock(d), 0);
             }
             ASSERT_EQ(dbf_lock_all(d), 0);
             append(d, 3000, "pending"); // still buffered at the rollback
         }},
    };
    for (const Case& c : cases) {
        for (bool commit : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (commit ? " (commit)" : " (rollback)"));
            DbfData* d = make(c.rows, c.fill);
            ASSERT_NE(d, nullptr);
            dbf_tag_select(d, dbf_tag(d, "NAME"));
            ASSERT_EQ(dbf_go(d, 2), 0);
            const std::string before = bytes();
            const std::vector<std::string> rows = reopened_rows();
            ASSERT_EQ(dbf_journal_begin(d), 0);
            c.change(d);
            if (commit) {
                std::vector<std::string> seen = rows_of(d);
                ASSERT_EQ(dbf_journal_commit(d), 0);
                ASSERT_EQ(dbf_unlock(d), 0);
                EXPECT_NE(bytes(), before);
                EXPECT_EQ(reopened_rows(), seen);
                EXPECT_NE(seen, rows);
            } else {
                ASSERT_EQ(dbf_journal_rollback(d), 0);
                EXPECT_TRUE(bytes() == before);
                // Nothing the kit still held is written later.
                ASSERT_EQ(dbf_unlock(d), 0);
                EXPECT_TRUE(bytes() == before);
                EXPECT_EQ(reopened_rows(), rows);
                EXPECT_EQ(rows_of(d), rows);
                // The handle goes on from the restored files.
                append(d, 5000, "next");
                std::vector<std::string> after = reopened_rows();
                ASSERT_GE(after.size(), 2u);
                EXPECT_EQ(after[0], "count " + std::to_string(c.rows + 1));
                EXPECT_EQ(after[(size_t)c.rows + 1], "5000:next");
            }
            ASSERT_EQ(dbf_close(d), 0);
        }
    }
}

TEST_F(DbfJournal, SavesOnlyTheBlocksItChangesAndEndsWithCommitOrClose) {
    DbfData* d = make(2000, 2); // about 1 MB of records
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_lock_all(d), 0);
    ASSERT_EQ(dbf_journal_begin(d), 0);
    rename_record(d, 1000, "middle");
    append(d, 3000, "end");
    ASSERT_EQ(dbf_flush(d), 0);
    // The record, the old end of the file and the header; in the index the
    // two leaves, the file header and little more.
    EXPECT_LE(d->jr.saved.size(), 4u);
    EXPECT_LE(d->indexes[0]->jr.saved.size(), 12u);
    ASSERT_EQ(dbf_journal_commit(d), 0);
    EXPECT_TRUE(d->jr.saved.empty());
    EXPECT_FALSE(d->indexes[0]->jr.active);
    // Commit and rollback without a journal do nothing.
    const std::string now = bytes();
    EXPECT_EQ(dbf_journal_commit(d), 0);
    EXPECT_EQ(dbf_journal_rollback(d), 0);
    EXPECT_TRUE(bytes() == now);
    ASSERT_EQ(dbf_close(d), 0);
}

TEST_F(DbfJournal, IndexFilesOpenedOrCreatedInsideAJournal) {
    DbfData* d = make(50, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_index_close(d->indexes[0]), 0);
    const std::string before = bytes();
    ASSERT_EQ(dbf_lock_file(d), 0);
    ASSERT_EQ(dbf_journal_begin(d), 0);
    // A second begin is a caller's fault.
    EXPECT_EQ(dbf_journal_begin(d), DBF_E_PARM);
    // An index attached now joins the journal.
    ASSERT_NE(dbf_index_open(d, index_.c_str()), nullptr);
    ASSERT_EQ(dbf_lock_index(d), 0);
    for (int i = 0; i < 100; i++)
        append(d, 100 + i, "j" + std::to_string(i));
    // Replacing an index file by a new one cannot be undone: refused.
    DbfTagDef tag = {"ID", "ID", nullptr, 0, 0};
    EXPECT_EQ(dbf_index_create(d, tmp_.file("other.mdx").c_str(), &tag, 1), nullptr);
    EXPECT_EQ(dbf_kit_error(), DBF_E_CREATE);
    ASSERT_EQ(dbf_journal_rollback(d), 0);
    EXPECT_TRUE(bytes() == before);
    EXPECT_EQ(dbf_reccount(d), 50);
    ASSERT_EQ(dbf_close(d), 0);
    ASSERT_EQ(g_errors.size(), 2u); // the two refusals
    g_errors.clear();
}

// Leaves the journal of a writer killed inside a bracket whose changes
// reached both files; returns the files' bytes at the kill.
std::string kill_inside_bracket(const std::string& data, const std::string& index) {
    pid_t pid = fork();
    if (pid == 0) {
        DbfData* d = dbf_open(data.c_str());
        if (!d || !dbf_index_open(d, index.c_str()) || dbf_lock_all(d) != 0 ||
            dbf_journal_begin(d) != 0)
            _exit(2);
        for (int32_t n = 1; n <= 40; n += 3) {
            dbf_go(d, n);
            dbf_field_assign(d, 2, ("killed" + std::to_string(n)).c_str());
            dbf_write(d, 0);
        }
        for (int i = 0; i < 25; i++) {
            dbf_append_start(d);
            dbf_blank(d);
            dbf_field_assign_long(d, 1, 900 + i);
            dbf_field_assign(d, 2, "appended");
            dbf_append(d);
        }
        if (dbf_flush(d) != 0)
            _exit(3);
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended with " << status;
    return test_read_file(data) + "|" + test_read_file(index);
}

TEST_F(DbfJournal, TheNextOpenPlaysBackTheJournalOfAKilledWriter) {
    DbfData* d = make(60, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_close(d), 0);
    const std::string before = bytes();
    const std::vector<std::string> rows = reopened_rows();
    const std::string jnl = data_ + ".jnl";
    // Each case alters the journal the killed writer left: what the next
    // open must then find.
    struct Case {
        const char* what;
        std::function<void(std::string&)> alter; // the journal's bytes
        bool restored;                           // the files get their old bytes
    } cases[] = {
        {"as left", [](std::string&) {}, true},
        {"a torn record at its end", [](std::string& j) { j += std::string("\x02\0\0\0\x40", 5); },
         true},
        {"garbage after its records", [](std::string& j) { j += std::string(700, '\x5a'); }, true},
        {"a damaged header", [](std::string& j) { j[3] ^= 0x20; }, false},
        {"cut inside its header", [](std::string& j) { j.resize(10); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test_write_file(data_, before.substr(0, before.find('|'))));
        ASSERT_TRUE(test_write_file(index_, before.substr(before.find('|') + 1)));
        const std::string killed = kill_inside_bracket(data_, index_);
        ASSERT_NE(killed, before) << "the writer changed nothing";
        std::string j = test_read_file(jnl);
        ASSERT_GT(j.size(), 24u) << "no journal left";
        c.alter(j);
        ASSERT_TRUE(test_write_file(jnl, j));
        DbfData* r = dbf_open(data_.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_NE(access(jnl.c_str(), F_OK), 0) << "the journal stays";
        EXPECT_EQ(dbf_close(r), 0);
        EXPECT_TRUE(bytes() == (c.restored ? before : killed));
        if (c.restored) {
            EXPECT_EQ(reopened_rows(), rows);
        }
    }
}

TEST_F(DbfJournal, AJournalWhoseOwnerLivesIsLeftAlone) {
    DbfData* d = make(30, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_lock_all(d), 0);
    ASSERT_EQ(dbf_journal_begin(d), 0);
    rename_record(d, 3, "mine");
    ASSERT_EQ(dbf_flush(d), 0);
    const std::string during = bytes();
    // Another handle (here of the same process: open-file-description locks
    // tell them apart) opens the table: the journal is live, not hot.
    DbfData* other = dbf_open(data_.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(access((data_ + ".jnl").c_str(), F_OK), 0);
    EXPECT_TRUE(bytes() == during);
    EXPECT_EQ(dbf_close(other), 0);
    EXPECT_EQ(dbf_journal_commit(d), 0);
    EXPECT_EQ(dbf_unlock(d), 0);
    EXPECT_NE(access((data_ + ".jnl").c_str(), F_OK), 0);
    EXPECT_EQ(dbf_close(d), 0);
}

// Rows the brackets of speed_brackets rename: the first bracket rows of
// 279 bytes far apart (every other page of the record cache: one journal
// record each), the killed bracket of the test the first two of them, so
// that its journal ends where a record of the first one begins.
const std::vector<int32_t> kSpread = {2, 31, 59, 87};

// Brackets of one handle without durability, each committed: the first
// renames the rows of kSpread (a long journal), the others one row each
// (short journals written over the long one's file).  The index file joins
// when index is not empty.  Returns the handle (null when the open fails)
// and in *done the brackets committed before one failed (all: 3).
DbfData* speed_brackets(const std::string& data, const std::string& index, int* done) {
    dbf_kit_set(DBF_SW_DURABLE, 0);
    *done = 0;
    DbfData* d = dbf_open(data.c_str());
    if (!d || (!index.empty() && !dbf_index_open(d, index.c_str())))
        return d;
    for (int b = 0; b < 3; b++) {
        if (dbf_lock_all(d) != 0 || dbf_journal_begin(d) != 0)
            break;
        bool ok = true;
        for (int32_t n : b == 0 ? kSpread : std::vector<int32_t>{5 + b}) {
            ok = ok && dbf_go(d, n) == 0;
            dbf_field_assign(d, 2, ("b" + std::to_string(b) + "_" + std::to_string(n)).c_str());
            ok = ok && dbf_write(d, 0) == 0;
        }
        if (!ok || dbf_journal_commit(d) != 0 || dbf_unlock(d) != 0) {
            dbf_journal_rollback(d);
            dbf_unlock(d);
            break;
        }
        (*done)++;
    }
    return d;
}

// Without durability the journal file of a committed bracket stays, its
// header cleared, and the next bracket writes over it: a writer killed
// inside a later, shorter bracket is still rolled back to its last commit
// (nothing an earlier journal left in the file is played back), one killed
// between brackets leaves the table as committed, and the file goes with
// the handle.  With and without an index file in the journal.
TEST_F(DbfJournal, WithoutDurabilityAKeptJournalFileStillRollsBackAKilledBracket) {
    DbfData* d = make(100, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_close(d), 0);
    const std::string before = bytes();
    const std::string jnl = data_ + ".jnl";
    const auto fresh = [&] {
        ASSERT_TRUE(test_write_file(data_, before.substr(0, before.find('|'))));
        ASSERT_TRUE(test_write_file(index_, before.substr(before.find('|') + 1)));
    };

    // The file is kept between the brackets, the same file each time.
    dbf_kit_set(DBF_SW_DURABLE, 0);
    d = dbf_open(data_.c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(dbf_index_open(d, index_.c_str()), nullptr);
    ino_t first = 0;
    for (int b = 0; b < 2; b++) {
        ASSERT_EQ(dbf_lock_all(d), 0);
        ASSERT_EQ(dbf_journal_begin(d), 0);
        rename_record(d, 9, "kept" + std::to_string(b));
        ASSERT_EQ(dbf_journal_commit(d), 0);
        ASSERT_EQ(dbf_unlock(d), 0);
        struct stat st;
        ASSERT_EQ(stat(jnl.c_str(), &st), 0) << "no journal file kept";
        EXPECT_EQ(test_read_file(jnl).substr(0, 24), std::string(24, '\0'));
        if (b == 0)
            first = st.st_ino;
        else
            EXPECT_EQ(st.st_ino, first) << "a new journal file per bracket";
    }
    ASSERT_EQ(dbf_close(d), 0);
    EXPECT_NE(access(jnl.c_str(), F_OK), 0) << "the journal file outlives its handle";
    dbf_kit_set(DBF_SW_DURABLE, 1);

    for (bool with_index : {true, false}) {
        const std::string index = with_index ? index_ : "";
        // The files after the brackets, from a run without kills.
        fresh();
        int done = 0;
        d = speed_brackets(data_, index, &done);
        ASSERT_EQ(done, 3);
        ASSERT_EQ(dbf_close(d), 0);
        dbf_kit_set(DBF_SW_DURABLE, 1);
        const std::string committed = bytes();
        for (bool inside : {true, false}) {
            SCOPED_TRACE(std::string(inside ? "killed inside a bracket" : "killed between brackets") +
                         (with_index ? ", with the index" : ", the data file alone"));
            fresh();
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                DbfData* k = speed_brackets(data_, index, &done);
                if (done != 3)
                    _exit(2);
                if (inside) {
                    if (dbf_lock_all(k) != 0 || dbf_journal_begin(k) != 0)
                        _exit(3);
                    for (int32_t n : {kSpread[0], kSpread[1]}) {
                        dbf_go(k, n);
                        dbf_field_assign(k, 2, "killed");
                        dbf_write(k, 0);
                    }
                    if (dbf_flush(k) != 0)
                        _exit(4);
                }
                raise(SIGKILL);
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended with " << status;
            ASSERT_EQ(access(jnl.c_str(), F_OK), 0) << "no journal file left by the kill";
            if (inside) {
                EXPECT_NE(bytes(), committed) << "the killed bracket changed nothing";
            }
            DbfData* r = dbf_open(data_.c_str());
            ASSERT_NE(r, nullptr);
            EXPECT_NE(access(jnl.c_str(), F_OK), 0) << "the journal file stays";
            EXPECT_EQ(dbf_close(r), 0);
            EXPECT_TRUE(bytes() == committed);
        }
    }
}

// Two handles without durability on one table: each finds the other's kept
// journal file in its way, and a bracket rolled back after the other
// handle replaced the file still gives the files back their bytes.
TEST_F(DbfJournal, TwoHandlesWithKeptJournalFilesStayApart) {
    DbfData* a = make(30, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(dbf_unlock(a), 0);
    dbf_kit_set(DBF_SW_DURABLE, 0);
    DbfData* b = dbf_open(data_.c_str());
    ASSERT_NE(b, nullptr);
    ASSERT_NE(dbf_index_open(b, index_.c_str()), nullptr);
    const auto bracket = [&](DbfData* d, int32_t n, const std::string& name, bool keep) {
        ASSERT_EQ(dbf_lock_all(d), 0);
        ASSERT_EQ(dbf_journal_begin(d), 0);
        rename_record(d, n, name);
        ASSERT_EQ(dbf_flush(d), 0);
        ASSERT_EQ(keep ? dbf_journal_commit(d) : dbf_journal_rollback(d), 0);
        ASSERT_EQ(dbf_unlock(d), 0);
    };
    bracket(a, 3, "by a", true);
    bracket(b, 4, "by b", true);
    const std::string after_b = bytes();
    bracket(a, 5, "undone", false);
    EXPECT_TRUE(bytes() == after_b) << "the rollback did not give the bytes back";
    bracket(b, 6, "by b again", true);
    bracket(a, 7, "by a again", true);
    EXPECT_EQ(dbf_close(b), 0);
    EXPECT_EQ(access((data_ + ".jnl").c_str(), F_OK), 0) << "a's kept file went with b";
    EXPECT_EQ(dbf_close(a), 0);
    EXPECT_NE(access((data_ + ".jnl").c_str(), F_OK), 0);
    dbf_kit_set(DBF_SW_DURABLE, 1);
    std::vector<std::string> rows = reopened_rows();
    for (const char* want : {"3:by a", "4:by b", "5:n5", "6:by b again", "7:by a again"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), want), rows.end()) << want;
}

TEST_F(DbfJournal, DurabilityComesFromTheSettings) {
    TestTempDir conf("dbfconf");
    const char* old = getenv("XDG_CONFIG_HOME");
    std::string keep = old ? old : "";
    setenv("XDG_CONFIG_HOME", conf.path().c_str(), 1);
    EXPECT_EQ(dbf_durability_setting(), 1); // no setting: full
    ASSERT_EQ(osl_settings_set("tables.ini", "Tables", "Durability", "speed"), 0);
    EXPECT_EQ(dbf_durability_setting(), 0);
    ASSERT_EQ(osl_settings_set("tables.ini", "Tables", "Durability", "full"), 0);
    EXPECT_EQ(dbf_durability_setting(), 1);
    if (old)
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s += (char)(v >> (8 * i));
}

// A journal (salt 1) holding one member file, name, whose length at the
// start was that of original and whose bytes were original (its checksums
// computed by zlib).
std::string journal_naming(const std::string& name, const std::string& original = "JOURNAL!",
                           bool keep_length = false) {
    std::string j("QVDBJNL\x1a", 8);
    put32(j, 1);
    put32(j, 1);
    put32(j, 512);
    put32(j, (uint32_t)crc32(0, (const Bytef*)j.data(), 20));
    auto record = [&](uint32_t kind, const std::string& payload) {
        std::string r;
        put32(r, kind);
        put32(r, (uint32_t)payload.size());
        r += payload;
        std::string salted;
        put32(salted, 1);
        salted += r;
        put32(r, (uint32_t)crc32(0, (const Bytef*)salted.data(), (uInt)salted.size()));
        j += r;
    };
    std::string file;
    file += '\x01';
    file += '\0';
    file += (char)name.size();
    file += (char)(name.size() >> 8);
    put32(file, keep_length ? (uint32_t)original.size() : 0);
    put32(file, 0);
    record(1, file + name);
    std::string block("\x01\0\0\0", 4);
    put32(block, 0);
    put32(block, 0);
    record(2, block + original);
    return j;
}

// The records' checksums are zlib's CRC-32 for every length: a journal
// whose block records hold from a few bytes to several blocks is played
// back whole.
TEST_F(DbfJournal, RecordsOfEveryLengthPassTheirChecksums) {
    DbfData* d = make(5, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_close(d), 0);
    const std::string member = tmp_.file("member.mdx");
    const std::string jnl = data_ + ".jnl";
    for (size_t n : {8, 47, 48, 63, 64, 65, 80, 127, 500, 512, 1000, 4095, 5221}) {
        SCOPED_TRACE(n);
        std::string original;
        for (size_t i = 0; i < n; i++)
            original += (char)((i * 131 + n) & 0xFF);
        ASSERT_TRUE(test_write_file(member, std::string(n + 700, 'x')));
        ASSERT_TRUE(test_write_file(jnl, journal_naming(member, original, true)));
        DbfData* r = dbf_open(data_.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(dbf_close(r), 0);
        EXPECT_TRUE(test_read_file(member) == original);
        EXPECT_NE(access(jnl.c_str(), F_OK), 0);
    }
}

// A journal is read from the table's directory: it may name the table's
// index files, never make the recovering process write to another file.
TEST_F(DbfJournal, AJournalNamingAFileOutsideTheTableIsNotPlayedBack) {
    DbfData* d = make(5, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_close(d), 0);
    const std::string before = bytes();
    TestTempDir other("dbfjnlvictim");
    const std::string victim = other.file("victim.dat");
    const std::string victim_mdx = other.file("victim.mdx");
    ASSERT_TRUE(test_write_file(victim, "precious contents"));
    ASSERT_TRUE(test_write_file(victim_mdx, "precious index"));
    const std::string link_mdx = other.file("link.mdx");
    ASSERT_EQ(symlink(victim.c_str(), link_mdx.c_str()), 0);
    std::filesystem::create_directories(tmp_.file("sub"));
    ASSERT_TRUE(test_write_file(tmp_.file("sub/t.mdx"), "sub index"));
    struct Case {
        std::string name; // the member the journal names
        bool played;      // the open plays it back
    } cases[] = {
        {std::string("../") + std::filesystem::path(other.file("")).parent_path().filename().string() +
             "/victim.dat",
         false},
        {"sub/t.mdx", false},
        {"..", false},
        {victim, false},
        {link_mdx, false},
        {victim_mdx, false}, // an index file elsewhere, by its absolute path
        {"t.cdb", false},    // the data file under a second number
        {"sys_file.cdb", false},
        {tmp_.file("t.mdx"), true}, // the table's index, by its absolute path
    };
    const std::string jnl = data_ + ".jnl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test_write_file(victim, "precious contents"));
        ASSERT_TRUE(test_write_file(victim_mdx, "precious index"));
        // Sound bytes and lengths: only the name decides.
        ASSERT_TRUE(test_write_file(jnl, journal_naming(c.name, "JOURNAL!", true)));
        DbfData* r = dbf_open(data_.c_str());
        if (c.played) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(dbf_close(r), 0);
            EXPECT_EQ(test_read_file(tmp_.file("t.mdx")), "JOURNAL!");
            EXPECT_NE(access(jnl.c_str(), F_OK), 0);
            ASSERT_TRUE(test_write_file(index_, before.substr(before.find('|') + 1)));
            continue;
        }
        EXPECT_EQ(r, nullptr);
        ASSERT_FALSE(g_errors.empty());
        // The error names the journal, or the member it could not open.
        const std::string& e = g_errors.back();
        EXPECT_TRUE(e.find(jnl) != std::string::npos || e.find(c.name) != std::string::npos) << e;
        g_errors.clear();
        EXPECT_EQ(test_read_file(victim), "precious contents");
        EXPECT_EQ(test_read_file(victim_mdx), "precious index");
        EXPECT_EQ(test_read_file(tmp_.file("sub/t.mdx")), "sub index");
        // Kept aside, not played; the next open finds the table as it is.
        EXPECT_NE(access(jnl.c_str(), F_OK), 0);
        EXPECT_EQ(access((jnl + ".damaged").c_str(), F_OK), 0) << "the journal is kept aside";
        unlink((jnl + ".damaged").c_str());
        EXPECT_TRUE(bytes() == before);
        DbfData* again = dbf_open(data_.c_str());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(dbf_close(again), 0);
    }
}

// A journal of the given records (kind, payload) with a sound header and
// checksums (salt 7).
std::string journal_of(const std::vector<std::pair<uint32_t, std::string>>& records) {
    std::string j("QVDBJNL\x1a", 8);
    put32(j, 1);
    put32(j, 7);
    put32(j, 512);
    put32(j, (uint32_t)crc32(0, (const Bytef*)j.data(), 20));
    for (const auto& [kind, payload] : records) {
        std::string r;
        put32(r, kind);
        put32(r, (uint32_t)payload.size());
        r += payload;
        std::string salted("\x07\0\0\0", 4);
        salted += r;
        put32(r, (uint32_t)crc32(0, (const Bytef*)salted.data(), (uInt)salted.size()));
        j += r;
    }
    return j;
}

// A file record: number, length at the start, name.
std::pair<uint32_t, std::string> file_rec(int id, uint64_t length, const std::string& name) {
    std::string f;
    f += (char)id;
    f += (char)(id >> 8);
    f += (char)name.size();
    f += (char)(name.size() >> 8);
    put32(f, (uint32_t)length);
    put32(f, (uint32_t)(length >> 32));
    return {1, f + name};
}

// A block record: number, offset, bytes.
std::pair<uint32_t, std::string> block_rec(int id, uint64_t at, const std::string& bytes) {
    std::string b;
    b += (char)id;
    b += (char)(id >> 8);
    b += '\0';
    b += '\0';
    put32(b, (uint32_t)at);
    put32(b, (uint32_t)(at >> 32));
    return {2, b + bytes};
}

// Journals that a killed writer of ours never leaves: each is refused as
// damaged at once (no wait for a lock it holds itself), kept aside and
// not played, and no file changes or grows.
TEST_F(DbfJournal, ADamagedJournalIsKeptAsideAndNothingIsWritten) {
    DbfData* d = make(5, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_close(d), 0);
    const std::string before = bytes();
    const uint64_t data_len = before.find('|');
    const uint64_t tib = 1ull << 40;
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, std::string>> records;
    } cases[] = {
        // The fuzzer's input that hung every open: the data file named
        // again under a second number.
        {"the data file twice", {file_rec(0, data_len, "t.cdb"), file_rec(1, data_len, "t.cdb"),
                                 block_rec(1, 0, "")}},
        {"the index file twice", {file_rec(0, data_len, "t.cdb"), file_rec(1, 512, "t.mdx"),
                                  file_rec(2, 512, "t.mdx")}},
        {"one number twice", {file_rec(0, data_len, "t.cdb"), file_rec(0, data_len, "t.cdb")}},
        {"a length of a TiB", {file_rec(0, data_len, "t.cdb"), file_rec(1, tib, "t.mdx")}},
        {"bytes beyond the saved length",
         {file_rec(0, 100, "t.cdb"), block_rec(0, 96, std::string(512, 'z'))}},
        {"another table's file", {file_rec(0, data_len, "t.cdb"), file_rec(1, 0, "sys_file.cdb")}},
    };
    const std::string jnl = data_ + ".jnl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test_write_file(tmp_.file("sys_file.cdb"), "another table"));
        ASSERT_TRUE(test_write_file(jnl, journal_of(c.records)));
        const auto start = std::chrono::steady_clock::now();
        DbfData* r = dbf_open(data_.c_str());
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(2)) << "the open waited";
        EXPECT_EQ(r, nullptr);
        ASSERT_FALSE(g_errors.empty());
        EXPECT_NE(g_errors.back().find("damaged"), std::string::npos) << g_errors.back();
        g_errors.clear();
        EXPECT_TRUE(bytes() == before);
        EXPECT_EQ(test_read_file(tmp_.file("sys_file.cdb")), "another table");
        EXPECT_NE(access(jnl.c_str(), F_OK), 0);
        EXPECT_EQ(access((jnl + ".damaged").c_str(), F_OK), 0);
        unlink((jnl + ".damaged").c_str());
        r = dbf_open(data_.c_str());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(dbf_close(r), 0);
    }
}

// One change of a table and a file as a set (platform/os/osl_set.h): the
// table's bracket is prepared before the decision and committed between the
// renames and the journal's removal.  Returns whether it succeeded.
bool table_and_file_change(const std::string& dir, const std::string& data,
                           const std::string& index, const std::string& file) {
    DbfData* d = dbf_open(data.c_str());
    if (!d || !dbf_index_open(d, index.c_str()) || dbf_lock_all(d) != 0 ||
        dbf_journal_begin(d) != 0)
        return false;
    for (int32_t n = 1; n <= 40; n += 3) {
        dbf_go(d, n);
        dbf_field_assign(d, 2, ("new" + std::to_string(n)).c_str());
        dbf_write(d, 0);
    }
    const std::string temp = file + ".new";
    OslSet s;
    bool ok = test_write_file(temp, "new file") && osl_set_begin(&s, dir.c_str()) == 0 &&
              osl_set_stage_file(&s, temp.c_str(), file.c_str()) == 0 &&
              osl_set_table(&s, data.c_str()) == 0 && dbf_journal_prepare(d) == 0 &&
              osl_set_decide(&s) == 0;
    if (ok && osl_set_apply(&s) != 0) {
        ok = false;
    } else if (ok) {
        ok = dbf_journal_commit(d) == 0;
        osl_set_end(&s);
    }
    if (!ok)
        dbf_journal_rollback(d);
    osl_set_abort(&s);
    dbf_close(d);
    return ok;
}

int drop_journal(void*, const char* data) {
    return dbf_journal_discard(data) == 0 ? 0 : -1;
}

// A kill or a failure at every file operation of a change of a table and a
// file: once recovered (the set, then the table's open), the table and the
// file are both old or both new.
TEST_F(DbfJournal, ATableAndAFileChangedAsOneSetStayTogether) {
    DbfData* d = make(60, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(dbf_close(d), 0);
    const std::string before = bytes();
    const std::vector<std::string> old_rows = reopened_rows();
    const std::string file = tmp_.file("a.g");
    const auto fresh = [&] {
        ASSERT_TRUE(test_write_file(data_, before.substr(0, before.find('|'))));
        ASSERT_TRUE(test_write_file(index_, before.substr(before.find('|') + 1)));
        ASSERT_TRUE(test_write_file(file, "old file"));
    };
    // "old", "new" or what is mixed, after the recovery.
    const auto state = [&] {
        char what[512];
        EXPECT_GE(osl_set_recover(tmp_.path().c_str(), drop_journal, nullptr, what, sizeof what),
                  0)
            << what;
        std::vector<std::string> rows = reopened_rows();
        const std::string f = test_read_file(file);
        if (rows == old_rows && f == "old file")
            return std::string("old");
        if (rows != old_rows && rows.size() == old_rows.size() && f == "new file")
            return std::string("new");
        return "mixed: file " + f + (rows == old_rows ? ", old rows" : ", new rows");
    };
    for (int mode : {(int)OSL_FAULT_KILL, 0}) {
        SCOPED_TRACE(mode ? "kills" : "failures");
        bool finished = false;
        long n = 1;
        for (; n < 300 && !finished; n++) {
            fresh();
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                osl_fault_arm(OSL_FAULT_ALL | mode, n);
                bool ok = table_and_file_change(tmp_.path(), data_, index_, file);
                _exit(osl_fault_fired() ? (ok ? 4 : 5) : (ok ? 0 : 1));
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            const std::string st = state();
            if (WIFEXITED(status) && WEXITSTATUS(status) <= 1) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(st, "new");
                finished = true;
            } else if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 5) << "failure " << n << " reported as success";
                EXPECT_EQ(st, "old") << "failure " << n;
            } else {
                EXPECT_TRUE(st == "old" || st == "new") << "kill " << n << ": " << st;
            }
        }
        EXPECT_TRUE(finished);
        // The table's journal and sync, the file's sync, the set's journal,
        // its kept copy, the rename and the syncs.
        EXPECT_GT(n, 8);
    }
    g_errors.clear(); // the failures report their kit errors
}

} // namespace
