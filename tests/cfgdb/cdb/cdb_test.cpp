// Tests of the table layer: files, records, locks, keys, seeks and
// navigation over tables described by tests/fixtures/cdb/ac/cdbtest.ac.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/key.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/sql/sql_session.h"
#include "platform/dbf/dbf.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// Any failure of stat counts as absent, not just a missing name. The name is taken letter for
// letter, which the upper-case and lower-case checks of the tests depend on.
bool file_exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// GoogleTest builds a new fixture for each test, so every test has its own directory and its own
// descriptor tree. SetUp loads the descriptors but opens no table: a test opens what it needs,
// with 1 as the last argument of cdb_open where the files do not exist yet.
class CdbTest : public ::testing::Test {
protected:
    void SetUp() override {
        msg_set_root(QV_SOURCE_DIR "/data");
        testhost_reset();
        ASSERT_EQ(ac_load_file(QV_FIXTURE_DIR "/cdb", "cdbtest.ac", &task_), 0);
        items_ = ac_find_table(&task_, "items");
        pairs_ = ac_find_table(&task_, "pairs");
        plain_ = ac_find_table(&task_, "plain");
        ASSERT_TRUE(items_ && pairs_ && plain_);
    }
    // This runs after a failed assertion too, when a table may still be open more than once.
    // cdb_close takes back one use at a time, so it is repeated until open is null. The
    // descriptors are freed last, because the loop walks them.
    void TearDown() override {
        for (TableDesc* t = task_.tables; t; t = t->next)
            while (t->open)
                cdb_close(t);
        ac_free_task(&task_);
    }
    std::string path(const char* name) const { return tmp_.file(name); }

    // Appends one items row inside a write bracket.
    void add_item(const char* domain, const char* key, int seq, const char* text) {
        // The key goes in twice: as the current key value, from which seeks build their key, and
        // as the text of the ITEMKEY column. The bracket is the helper's own, so a call inside a
        // caller's bracket just nests one level deeper. A failed ASSERT leaves this helper only;
        // the calling test goes on.
        ASSERT_EQ(cdb_set_domain_value(items_, domain), 0);
        ASSERT_EQ(cdb_set_key_value(items_, "ITEMKEY", key), 0);
        items_->seq->current = seq;
        ASSERT_EQ(cdb_set_field_text(items_, "ITEMKEY", key), 0);
        ASSERT_EQ(cdb_set_field_text(items_, "ITEMTEXT", text), 0);
        ASSERT_EQ(cdb_begin_write(items_), 0);
        ASSERT_EQ(cdb_append(items_), 0) << items_->ecm;
        ASSERT_EQ(cdb_end_write(items_), 0);
    }
    // Opens items (created) with the rows SHARED/A/1,2,7, SHARED/B/1 and USER/A/1.
    void fill_items() {
        // The rows are appended out of key order on purpose, so that walks show the index order
        // and not the file order. Record numbers follow the appends: 1 is SHARED/A/7, 2 is
        // SHARED/A/1, 3 is SHARED/B/1, 4 is USER/A/1 and 5 is SHARED/A/2. Other tests count on
        // these numbers and on the total of 5.
        ASSERT_EQ(cdb_open(items_, dir_.c_str(), 1), 0) << items_->ecm;
        add_item("SHARED", "A", 7, "seven");
        add_item("SHARED", "A", 1, "ABC");
        add_item("SHARED", "B", 1, "b one");
        add_item("USER", "A", 1, "user");
        add_item("SHARED", "A", 2, "XAB");
    }
    // Positions on SHARED/A/seq.
    int seek_item(const char* domain, const char* key, int seq, int dir = 1) {
        // The seek takes its target from the descriptor's current values, so all three are set
        // each time and stay set afterwards. The result is 0 for a hit and 18 for no match. With
        // seq 0 the whole domain and key group matches, and dir picks its first row (1) or its
        // last (-1).
        cdb_set_domain_value(items_, domain);
        cdb_set_key_value(items_, "ITEMKEY", key);
        items_->seq->current = seq;
        return cdb_seek(items_, dir);
    }
    int32_t current_seq() {
        // No row has the sequence -99, so a call that reports success without storing a number
        // still fails the caller's comparison.
        int32_t s = -99;
        EXPECT_EQ(cdb_get_seq(items_, &s), 0);
        return s;
    }

    TestTempDir tmp_{"cdbtest"};
    // Initialised from tmp_, so it must stay declared after it: members are set up in the order of
    // their declaration.
    std::string dir_ = tmp_.path();
    TaskDesc task_{};
    TableDesc* items_ = nullptr;
    TableDesc* pairs_ = nullptr;
    TableDesc* plain_ = nullptr;
};

// ---- Files -------------------------------------------------------------------

TEST_F(CdbTest, CreateUsesLowerCaseNamesUpperCaseColumnsAndRegisters) {
    ASSERT_EQ(cdb_open(plain_, dir_.c_str(), 1), 0) << plain_->ecm;
    EXPECT_TRUE(file_exists(path("plaintab.cdb")));
    EXPECT_TRUE(file_exists(path("plaintab.mdx")));
    DbfData* d = cdb_kit_data(plain_);
    ASSERT_NE(d, nullptr);
    std::vector<std::string> cols;
    for (int i = 1; i <= dbf_field_count(d); ++i)
        cols.push_back(dbf_field_name(d, i));
    // The whole list is compared, so an extra column or another order fails as well. ROWID, the
    // column of the row GUID, stands after the described ones.
    EXPECT_EQ(cols, (std::vector<std::string>{"PNAME", "VALUECOLUM", "ROWID"}));
    DbfTag* tag = dbf_tag(d, "PNDX");
    ASSERT_NE(tag, nullptr);
    EXPECT_STREQ(dbf_tag_expr(tag), "PNAME");
    // The primary index's part got a key field of its own.
    ASSERT_NE(plain_->keys, nullptr);
    EXPECT_STREQ(plain_->keys->name, "pname");
    EXPECT_EQ(plain_->keys->flags & KF_PRIMARY, KF_PRIMARY);
    // The catalogue knows the table and both indexes; the row GUID index is unique.
    SqlSession* s = sv_open_catalogue(dir_.c_str(), "test");
    ASSERT_NE(s, nullptr);
    SqlTable* cat = sv_need_catalogue(s->database);
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(sv_cat_find_table(cat, "PLAINTAB"), 0);
    ASSERT_EQ(sv_cat_find_index(cat, "PLAINTAB", "ROWIDNDX"), 0);
    EXPECT_EQ(dbf_field_text(cat->data, SQL_CF_UNIQFLAG)[0], 'T');
    ASSERT_EQ(sv_cat_find_index(cat, "PLAINTAB", "PNDX"), 0);
    EXPECT_NE(dbf_field_text(cat->data, SQL_CF_UNIQFLAG)[0], 'T');
    sv_close(s);
}

// Two opens of one descriptor share one open state with a use count. The first close only lowers
// the count from 2 to 1; the second drops the state and the field buffers, and a third has nothing
// to close and returns -1.
TEST_F(CdbTest, OpenCountsUsesAndFallsBackToAnyLetterCase) {
    ASSERT_EQ(cdb_open(items_, dir_.c_str(), 1), 0);
    ASSERT_EQ(cdb_open(items_, dir_.c_str(), 0), 0);
    EXPECT_EQ(items_->open->use_count, 2);
    EXPECT_EQ(cdb_close(items_), 0);
    EXPECT_NE(items_->open, nullptr);
    EXPECT_EQ(cdb_close(items_), 0);
    EXPECT_EQ(items_->open, nullptr);
    EXPECT_EQ(items_->fields->value, nullptr);
    EXPECT_EQ(cdb_close(items_), -1);
    // Files copied from another system in upper case still open.
    ASSERT_EQ(rename(path("items.cdb").c_str(), path("ITEMS.CDB").c_str()), 0);
    ASSERT_EQ(rename(path("items.mdx").c_str(), path("ITEMS.MDX").c_str()), 0);
    // Here 0 means that the table was found, although its files now have upper-case names.
    EXPECT_EQ(cdb_exists(items_, dir_.c_str()), 0);
    ASSERT_EQ(cdb_open(items_, dir_.c_str(), 0), 0) << items_->ecm;
    // The open must have used ITEMS.CDB itself. A lower-case file here would mean that a second,
    // separate table had been made beside the copied one.
    EXPECT_FALSE(file_exists(path("items.cdb")));
}

TEST_F(CdbTest, OpenFailures) {
    // No data file and no create flag.
    EXPECT_EQ(cdb_open(items_, dir_.c_str(), 0), -1);
    EXPECT_EQ(items_->ecm, ECM_OPNDB);
    EXPECT_EQ(items_->open, nullptr);
    // A missing index file is not re-created, even with the create flag.
    ASSERT_EQ(cdb_create(items_, dir_.c_str()), 0);
    ASSERT_EQ(unlink(path("items.mdx").c_str()), 0);
    EXPECT_EQ(cdb_open(items_, dir_.c_str(), 1), -1);
    EXPECT_EQ(items_->ecm, ECM_OPNNDX);
    // A new empty index beside an existing data file would hide its rows from every seek, so the
    // open has to fail without leaving an index file behind.
    EXPECT_FALSE(file_exists(path("items.mdx")));
    // A table without any index.
    TableDesc* t = ac_new_table(&task_);
    EXPECT_EQ(cdb_open(t, dir_.c_str(), 1), -1);
    EXPECT_EQ(t->ecm, ECM_NOIDX);
    // A file name that is not one path component.
    t->file = strdup("../evil");
    // With an index in place the open gets past the ECM_NOIDX case above, so the ECM_OPNDB that
    // follows comes from the file name.
    ac_new_index(t, "X", "X");
    EXPECT_EQ(cdb_open(t, dir_.c_str(), 1), -1);
    EXPECT_EQ(t->ecm, ECM_OPNDB);
}

TEST_F(CdbTest, FailedRegistrationKeepsFilesAndNextOpenSucceeds) {
    // A catalogue that is not a data file makes the SQL session fail.
    std::ofstream(path("sys_file.cdb")) << "garbage";
    // The table files are made before the catalogue is told of them. The failure is therefore
    // reported as ECM_CREDB and leaves the table closed, but both files stay on disk.
    EXPECT_EQ(cdb_open(items_, dir_.c_str(), 1), -1);
    EXPECT_EQ(items_->ecm, ECM_CREDB);
    EXPECT_EQ(items_->open, nullptr);
    EXPECT_EQ(testhost_count("host_message_box"), 1);
    EXPECT_EQ(testhost_last("host_message_box").args[0], msg_lookup("opensesserr"));
    EXPECT_TRUE(file_exists(path("items.cdb")));
    EXPECT_TRUE(file_exists(path("items.mdx")));
    // The catalogue file still holds garbage at this point. The open succeeds because the table
    // files now exist and are opened rather than created.
    EXPECT_EQ(cdb_open(items_, dir_.c_str(), 1), 0) << items_->ecm;
}

// ---- Keys and seeks ------------------------------------------------------------

TEST_F(CdbTest, SeekKeyBytes) {
    // The key is the domain padded to 8 characters, the item key padded to 4 and the sequence as 5
    // digits: "SHARED  " + "A   " + "00003". The result of the seek is ignored, since SHARED/A/3
    // does not exist; the test looks at the bytes the seek built.
    fill_items();
    struct Case {
        int seq;
        bool stop_domain;
        const char* key;
    } cases[] = {
        {3, false, "SHARED  A   00003"},
        {0, false, "SHARED  A   "}, // sequence 0 is left out
        {-1, false, "SHARED  A   "},
        {3, true, ""}, // a stop on the domain empties the key
    };
    for (const Case& c : cases) {
        // A stop stays on the descriptor until it is cleared, so each case starts without those of
        // the case before.
        cdb_clear_key_stops(items_);
        items_->domain->stop = c.stop_domain;
        seek_item("SHARED", "A", c.seq);
        EXPECT_STREQ(items_->open->key_buffer, c.key) << c.seq;
    }
}

TEST_F(CdbTest, GroupWalkForwardBackwardAndPastDeleted) {
    fill_items();
    // Forward seek with sequence 0 finds the group's first row; next walks it.
    ASSERT_EQ(seek_item("SHARED", "A", 0), 0);
    // seek_item left the current sequence at 0, the value searched for. The fetch loads the values
    // of the row found, so that the list starts with 1. cdb_next loads them itself, and the loop
    // needs no fetch.
    ASSERT_EQ(cdb_fetch(items_), 0);
    std::vector<int> seen{items_->seq->current};
    int r;
    while ((r = cdb_next(items_)) == 0)
        seen.push_back(items_->seq->current);
    // The row after SHARED/A/7 in the index is SHARED/B/1. It belongs to another key, so the walk
    // ends there with 18 although the table has more rows.
    EXPECT_EQ(r, 18);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 7}));
    // Backward seek finds the group's last row.
    ASSERT_EQ(seek_item("SHARED", "A", 0, -1), 0);
    EXPECT_EQ(current_seq(), 7);
    // With an exact sequence a backward seek must land on that row itself and not on the one
    // before it.
    ASSERT_EQ(seek_item("SHARED", "A", 7, -1), 0);
    EXPECT_EQ(current_seq(), 7);
    // An exact sequence number.
    ASSERT_EQ(seek_item("SHARED", "A", 2), 0);
    ASSERT_EQ(cdb_read_record(items_), 0);
    EXPECT_STREQ(cdb_find_field(items_, "ITEMTEXT")->value, "XAB");
    EXPECT_EQ(seek_item("SHARED", "A", 3), 18);
    EXPECT_EQ(items_->ecm, ECM_NOTFND);
    EXPECT_EQ(seek_item("SHARED", "C", 0), 18);
    // A backward seek for a missing key must not settle for the nearest lower row, which here
    // would be SHARED/B/1.
    EXPECT_EQ(seek_item("SHARED", "C", 0, -1), 18);
    // Delete the middle row: it is never found again and the walk passes it.
    ASSERT_EQ(seek_item("SHARED", "A", 2), 0);
    ASSERT_EQ(cdb_begin_write(items_), 0);
    ASSERT_EQ(cdb_delete(items_), 0);
    ASSERT_EQ(cdb_end_write(items_), 0);
    EXPECT_EQ(current_seq(), 7); // moved on to the next matching row
    EXPECT_EQ(seek_item("SHARED", "A", 2), 18);
    EXPECT_EQ(seek_item("@", "", 0), 18); // the "@" row is invisible even to its own key
    ASSERT_EQ(seek_item("SHARED", "A", 0), 0);
    cdb_fetch(items_);
    seen = {items_->seq->current};
    while (cdb_next(items_) == 0)
        seen.push_back(items_->seq->current);
    EXPECT_EQ(seen, (std::vector<int>{1, 7}));
}

TEST_F(CdbTest, StopOnSecondKeyWalksTheGroup) {
    // The rows go in unsorted and without a write bracket around them; cdb_append works on its own
    // too. The expected order 1, 2, 3 for K1 = "A" can therefore come only from the index.
    ASSERT_EQ(cdb_open(pairs_, dir_.c_str(), 1), 0);
    const char* rows[][2] = {{"A", "2"}, {"B", "1"}, {"A", "1"}, {"A", "3"}, {"C", "1"}};
    for (auto& row : rows) {
        cdb_set_key_value(pairs_, "K1", row[0]);
        cdb_set_key_value(pairs_, "K2", row[1]);
        cdb_set_field_text(pairs_, "K1", row[0]);
        cdb_set_field_text(pairs_, "K2", row[1]);
        ASSERT_EQ(cdb_append(pairs_), 0);
    }
    cdb_set_key_value(pairs_, "K1", "A");
    ASSERT_EQ(cdb_set_key_stop(pairs_, "K2"), 0);
    EXPECT_EQ(cdb_set_key_stop(pairs_, "NOPE"), -1);
    ASSERT_EQ(cdb_seek(pairs_, 1), 0);
    // The stop on K2 cuts the key off before that column. Only K1 is left, padded to its 4
    // characters, and so every row with K1 = "A" matches.
    EXPECT_STREQ(pairs_->open->key_buffer, "A   ");
    std::vector<std::string> k2;
    ASSERT_EQ(cdb_fetch(pairs_), 0);
    k2.push_back(pairs_->keys->next->value);
    int r;
    while ((r = cdb_next(pairs_)) == 0)
        k2.push_back(pairs_->keys->next->value);
    EXPECT_EQ(r, 18);
    EXPECT_EQ(k2, (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_EQ(cdb_seek(pairs_, -1), 0);
    cdb_load_key(pairs_);
    EXPECT_STREQ(pairs_->keys->next->value, "3");
    // cdb_first walks the whole table.
    cdb_clear_key_stops(pairs_);
    ASSERT_EQ(cdb_first(pairs_), 0);
    int n = 1;
    while (cdb_next(pairs_) == 0)
        ++n;
    EXPECT_EQ(n, 5);
}

// cdb_first starts a walk of the whole table whatever the current domain
// and key values: the callers that load every domain row, or every row of a
// value-list CT and then filter on the domain, need all rows.
TEST_F(CdbTest, FirstWalksEveryDomainWithDeletedRowsPassedOver) {
    fill_items();
    ASSERT_EQ(seek_item("SHARED", "B", 1), 0);
    ASSERT_EQ(cdb_begin_write(items_), 0);
    // Of the five rows SHARED/B/1 goes, so four are left to be seen. The stale values set next
    // (USER, Z, 9) match no row: a walk that obeyed them would find nothing.
    ASSERT_EQ(cdb_delete(items_), 0);
    ASSERT_EQ(cdb_end_write(items_), 0);
    cdb_set_domain_value(items_, "USER"); // left over from earlier work
    cdb_set_key_value(items_, "ITEMKEY", "Z");
    items_->seq->current = 9;
    ASSERT_EQ(cdb_first(items_), 0);
    ASSERT_EQ(cdb_fetch(items_), 0);
    std::vector<std::string> seen;
    // The first row is already loaded by cdb_first and cdb_fetch, so it is recorded before the
    // first cdb_next; a plain while loop would lose SHARED/A/1.
    int r = 0;
    do
        seen.push_back(std::string(items_->domain->value) + "/" + items_->keys->value + "/" +
                       std::to_string(items_->seq->current));
    while ((r = cdb_next(items_)) == 0);
    EXPECT_EQ(r, 18);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"SHARED/A/1", "SHARED/A/2", "SHARED/A/7", "USER/A/1"}));
    // An empty table: 18 at once.
    cdb_clear_key_stops(items_);
    ASSERT_EQ(cdb_open(pairs_, dir_.c_str(), 1), 0);
    EXPECT_EQ(cdb_first(pairs_), 18);
    EXPECT_EQ(pairs_->ecm, ECM_NOTFND);
    EXPECT_EQ(cdb_first(nullptr), -1);
}

TEST_F(CdbTest, LastSeq) {
    fill_items();
    struct Case {
        const char* domain;
        const char* key;
        int result;
        int32_t seq;
    } cases[] = {
        {"SHARED", "A", 0, 7},  {"SHARED", "B", 0, 1}, {"USER", "A", 0, 1},
        {"SHARED", "C", 18, 0}, {"ZZZ", "A", 18, 0},
    };
    for (const Case& c : cases) {
        cdb_set_domain_value(items_, c.domain);
        cdb_set_key_value(items_, "ITEMKEY", c.key);
        // Starting from -1 shows that a search without a match stores 0 through the pointer as
        // well as returning 18.
        int32_t s = -1;
        EXPECT_EQ(cdb_last_seq(items_, &s), c.result) << c.domain << c.key;
        EXPECT_EQ(s, c.seq) << c.domain << c.key;
    }
    int32_t s = 0;
    EXPECT_EQ(cdb_last_seq(pairs_, &s), -1); // no sequence column
}

// The text after the star is not searched for: "AB*XYZ" looks for "AB" and stops at SHARED/A/1
// ("ABC") before it reaches SHARED/A/2 ("XAB"). "user" does occur in the table, but under USER/A,
// so a search that began in SHARED/A must not find it.
TEST_F(CdbTest, SearchStopsAtStarAndStaysInTheKey) {
    fill_items();
    FieldDesc* text = cdb_find_field(items_, "ITEMTEXT");
    struct Case {
        const char* search;
        int result;
        int32_t seq;
    } cases[] = {
        {"AB*XYZ", 0, 1}, {"XA", 0, 2}, {"sev", 0, 7}, {"user", -1, 0}, {"Q", -1, 0},
    };
    for (const Case& c : cases) {
        // A hit moves the table to the row found, so each case goes back to the first row of the
        // group.
        ASSERT_EQ(seek_item("SHARED", "A", 0), 0);
        EXPECT_EQ(cdb_search(items_, text, c.search), c.result) << c.search;
        // A search without a match returns -1 but leaves ecm at 0. A seek without a match differs:
        // it returns 18 and sets ECM_NOTFND.
        if (c.result == 0)
            EXPECT_EQ(items_->seq->current, c.seq) << c.search;
        else
            EXPECT_EQ(items_->ecm, 0);
    }
}

TEST_F(CdbTest, SeekGuidKeepsPrimaryOrder) {
    fill_items();
    ASSERT_EQ(seek_item("SHARED", "A", 2), 0);
    char* guid = nullptr;
    ASSERT_EQ(cdb_get_guid(items_, &guid), 0);
    ASSERT_NE(guid, nullptr);
    EXPECT_TRUE(std::regex_match(
        guid, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}")));
    // Moving to another row first makes sure that the GUID seek does the positioning. The GUID is
    // then passed in lower case, because the seek has to ignore the case of its letters.
    ASSERT_EQ(seek_item("USER", "A", 1), 0);
    std::string lower(guid);
    for (char& ch : lower)
        ch = (char)tolower(ch);
    ASSERT_EQ(cdb_seek_guid(items_, lower.c_str()), 0);
    ASSERT_EQ(cdb_load_key(items_), 0);
    EXPECT_EQ(items_->seq->current, 2);
    // The primary order is kept: the next row is SHARED/A/7.
    cdb_clear_key_stops(items_);
    // In GUID order the neighbour of this row would be random. Reaching SHARED/A/7 after
    // SHARED/A/2 shows that the seek by GUID did not leave the table walking by the GUID index.
    ASSERT_EQ(cdb_next(items_), 0);
    EXPECT_EQ(items_->seq->current, 7);
    EXPECT_EQ(cdb_seek_guid(items_, "{00000000-0000-0000-0000-000000000000}"), 18);
    EXPECT_EQ(items_->ecm, 18);
    free(guid);
}

// ---- Records -------------------------------------------------------------------

TEST_F(CdbTest, AppendReusesDeletedRowsWithNewGuid) {
    // Both kinds of table are run through the same steps: items_ has a domain as its first key
    // part, while plain_ has just PNAME. The mark "@" of a deleted row stands in the domain of the
    // one and in PNAME of the other.
    for (TableDesc* t : {items_, plain_}) {
        ASSERT_EQ(cdb_open(t, dir_.c_str(), 1), 0);
        cdb_set_domain_value(t, "SHARED");
        cdb_set_key_value(t, t->keys->name, "K1");
        cdb_set_field_text(t, t == items_ ? "ITEMKEY" : "PNAME", "K1");
        ASSERT_EQ(cdb_append(t), 0);
        cdb_set_key_value(t, t->keys->name, "K2");
        cdb_set_field_text(t, t == items_ ? "ITEMKEY" : "PNAME", "K2");
        ASSERT_EQ(cdb_append(t), 0);
        char* before = nullptr;
        ASSERT_EQ(cdb_get_guid(t, &before), 0);
        // Ten digits and the closing null byte.
        char recno[11];
        ASSERT_EQ(cdb_recno_text(t, recno), 0);
        EXPECT_STREQ(recno, "0000000002");
        ASSERT_EQ(cdb_delete(t), 0);
        // Reading a deleted row fills the buffers and reports 26.
        ASSERT_EQ(cdb_goto(t, "2"), 0);
        // The return value alone does not tell a deleted row from a live one: both give 0. A
        // caller has to look at ecm, which is ECM_DELETED here and 0 for the live row below.
        EXPECT_EQ(cdb_read_record(t), 0);
        EXPECT_EQ(t->ecm, ECM_DELETED);
        EXPECT_STREQ(t == items_ ? t->domain->value : cdb_find_field(t, "PNAME")->value, "@");
        // The next append takes the deleted row back.
        int32_t count = dbf_reccount(cdb_kit_data(t));
        // The count was taken after the delete and still includes the deleted row. An append that
        // reuses record 2 leaves the count as it is, and the new GUID keeps an old reference from
        // finding the new row.
        cdb_set_domain_value(t, "SHARED");
        cdb_set_key_value(t, t->keys->name, "K3");
        cdb_set_field_text(t, t == items_ ? "ITEMKEY" : "PNAME", "K3");
        ASSERT_EQ(cdb_append(t), 0) << t->ecm;
        EXPECT_EQ(dbf_reccount(cdb_kit_data(t)), count) << t->name;
        ASSERT_EQ(cdb_recno_text(t, recno), 0);
        EXPECT_STREQ(recno, "0000000002");
        char* after = nullptr;
        ASSERT_EQ(cdb_get_guid(t, &after), 0);
        EXPECT_STRNE(before, after);
        EXPECT_EQ(cdb_read_record(t), 0);
        EXPECT_EQ(t->ecm, 0);
        free(before);
        free(after);
    }
}

TEST_F(CdbTest, KeyTextsShowAsNamesAndMaskTwoKeepsEmptyKeys) {
    fill_items();
    KeyValue keys[2] = {};
    std::strcpy(keys[0].name, "RUN");
    std::strcpy(keys[0].text, "R");
    std::strcpy(keys[1].name, "STOP");
    std::strcpy(keys[1].text, "S");
    keys[0].next = &keys[1];
    FieldDesc* state = cdb_find_field(items_, "ITEMSTATE");
    state->type = ct_key;
    state->keys = keys;
    ASSERT_EQ(seek_item("SHARED", "B", 1), 0);
    ASSERT_EQ(cdb_read_record(items_), 0);
    cdb_set_field_text(items_, "ITEMSTATE", "STOP");
    ASSERT_EQ(cdb_write_fields(items_), 0);
    // The column stores the key's text "S", padded to its width of 6, while the field's value in
    // memory stays the name "STOP". The read below turns the stored "S" back into that name.
    EXPECT_STREQ(dbf_field_text(cdb_kit_data(items_), cdb_field_number(items_, "ITEMSTATE")),
                 "S     ");
    EXPECT_STREQ(state->value, "STOP");
    cdb_set_field_text(items_, "ITEMSTATE", "");
    ASSERT_EQ(cdb_read_record(items_), 0);
    EXPECT_STREQ(state->value, "STOP");
    // Mask 2 with an empty key value leaves the key column alone.
    cdb_set_key_value(items_, "ITEMKEY", "");
    ASSERT_EQ(cdb_write_record(items_, CDB_W_KEYS), 0);
    // The key value in memory was emptied above, so it has to be loaded from the record again to
    // show that the column still holds "B".
    ASSERT_EQ(cdb_load_key(items_), 0);
    EXPECT_STREQ(items_->keys->value, "B");
    cdb_set_key_value(items_, "ITEMKEY", "Z");
    ASSERT_EQ(cdb_write_record(items_, CDB_W_KEYS), 0);
    // Writing a new key moves the row in the index: the row that was SHARED/B/1 is now found as
    // SHARED/Z/1.
    EXPECT_EQ(seek_item("SHARED", "Z", 1), 0);
}

TEST_F(CdbTest, CancelWriteLeavesFilesExactlyAsBefore) {
    fill_items();
    ASSERT_EQ(seek_item("SHARED", "A", 2), 0);
    // Flush everything: the files now hold the committed state.
    ASSERT_EQ(cdb_lock(items_), 0);
    ASSERT_EQ(cdb_unlock(items_), 0);
    std::string data = test_read_file(path("items.cdb")), index = test_read_file(path("items.mdx"));
    uint32_t flags = items_->flags;
    ASSERT_EQ(cdb_begin_write(items_), 0);
    ASSERT_EQ(cdb_begin_write(items_), 0); // nested
    cdb_set_field_text(items_, "ITEMTEXT", "changed");
    ASSERT_EQ(cdb_write_fields(items_), 0);
    ASSERT_EQ(cdb_delete(items_), 0);
    // Each call opens and ends a bracket of its own inside the two already open. The 30 rows are
    // part of what the cancel has to take back.
    for (int i = 10; i < 40; ++i)
        add_item("NEW", "X", i, "many");
    // Ending an inner bracket commits nothing for good: the cancel of the outer one below still
    // undoes all of this work.
    ASSERT_EQ(cdb_end_write(items_), 0); // inner bracket
    DbfData* handle = cdb_kit_data(items_);
    ASSERT_EQ(cdb_cancel_write(items_), 0);
    // The cancel restores the table behind the same handle, so a DbfData pointer taken before it
    // remains the table's handle.
    EXPECT_EQ(cdb_kit_data(items_), handle);
    EXPECT_EQ(items_->open->lock_depth, 0);
    EXPECT_EQ(items_->flags, flags);
    // Compared with == inside EXPECT_TRUE so that a failure does not print two binary files.
    EXPECT_TRUE(test_read_file(path("items.cdb")) == data);
    EXPECT_TRUE(test_read_file(path("items.mdx")) == index);
    // The table is usable and shows the old rows.
    ASSERT_EQ(seek_item("SHARED", "A", 2), 0);
    ASSERT_EQ(cdb_read_record(items_), 0);
    EXPECT_STREQ(cdb_find_field(items_, "ITEMTEXT")->value, "XAB");
    EXPECT_EQ(seek_item("NEW", "X", 0), 18);
    EXPECT_EQ(dbf_reccount(cdb_kit_data(items_)), 5);
}

TEST_F(CdbTest, LastUnlockAfterWriteSetsFileTime) {
    fill_items();
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    auto mtime = [&]() {
        struct stat st;
        stat(path("items.cdb").c_str(), &st);
        return st.st_mtime;
    };
    ASSERT_EQ(utimensat(AT_FDCWD, path("items.cdb").c_str(), old, 0), 0);
    // The appends of fill_items were writes. The flag is cleared so that the next bracket counts
    // as one in which nothing was written.
    items_->flags &= ~TD_WRITTEN;
    // A bracket without writes leaves the time.
    ASSERT_EQ(cdb_lock(items_), 0);
    ASSERT_EQ(cdb_unlock(items_), 0);
    EXPECT_EQ(mtime(), 1000000000);
    ASSERT_EQ(seek_item("SHARED", "A", 1), 0);
    ASSERT_EQ(cdb_read_record(items_), 0);
    ASSERT_EQ(cdb_begin_write(items_), 0);
    ASSERT_EQ(cdb_lock(items_), 0);
    ASSERT_EQ(cdb_write_fields(items_), 0);
    EXPECT_EQ(items_->flags & TD_WRITTEN, TD_WRITTEN);
    ASSERT_EQ(cdb_unlock(items_), 0);
    EXPECT_EQ(items_->open->lock_depth, 1);
    // The file time is set back while one lock is still held. A new time after this can come only
    // from the last unlock, not from the write before it.
    ASSERT_EQ(utimensat(AT_FDCWD, path("items.cdb").c_str(), old, 0), 0);
    ASSERT_EQ(cdb_end_write(items_), 0);
    EXPECT_GT(mtime(), 1000000000);
    EXPECT_EQ(items_->flags & TD_WRITTEN, 0u);
}

TEST_F(CdbTest, LockConflictsBetweenHandles) {
    fill_items();
    // A second descriptor tree is a second handle on the same files.
    TaskDesc other{};
    ASSERT_EQ(ac_load_file(QV_FIXTURE_DIR "/cdb", "cdbtest.ac", &other), 0);
    TableDesc* t2 = ac_find_table(&other, "items");
    ASSERT_EQ(cdb_open(t2, dir_.c_str(), 0), 0);
    ASSERT_EQ(cdb_lock(items_), 0);
    // The switch belongs to the whole kit and not to one handle, so the old value is kept and put
    // back below. Both handles are used by this one thread: a lock that waited would wait for an
    // unlock that cannot come.
    int prev = dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    EXPECT_EQ(cdb_lock(t2), -1);
    EXPECT_EQ(t2->ecm, DBF_R_LOCKED);
    EXPECT_EQ(t2->open->lock_depth, 0);
    ASSERT_EQ(cdb_unlock(items_), 0);
    EXPECT_EQ(cdb_lock(t2), 0);
    EXPECT_EQ(cdb_unlock(t2), 0);
    dbf_kit_set(DBF_SW_LOCK_WAIT, prev);
    // The second tree is local to this test and TearDown does not know it, so it is closed and
    // freed here.
    cdb_close(t2);
    ac_free_task(&other);
}

TEST_F(CdbTest, GotoRecnoAndMissingRecord) {
    fill_items();
    EXPECT_EQ(cdb_goto(items_, "99"), -1);
    EXPECT_EQ(items_->ecm, ECM_READR);
    EXPECT_EQ(cdb_goto(items_, "x"), -1);
    // Record numbers follow the order of the appends, not the index: the third row added was
    // SHARED/B/1, "b one".
    ASSERT_EQ(cdb_goto(items_, "3"), 0);
    char recno[11];
    ASSERT_EQ(cdb_recno_text(items_, recno), 0);
    EXPECT_STREQ(recno, "0000000003");
    ASSERT_EQ(cdb_read_record(items_), 0);
    EXPECT_STREQ(cdb_find_field(items_, "ITEMTEXT")->value, "b one");
    // After a walk runs off the end there is no current record.
    cdb_clear_key_stops(items_);
    // USER/A/1 is the last row of the whole index, so the step after it leaves the table at its
    // end and not on a row of another group. Reading must then fail instead of handing out the
    // last row again.
    ASSERT_EQ(seek_item("USER", "A", 0), 0);
    EXPECT_EQ(cdb_next(items_), 18);
    EXPECT_EQ(cdb_at_end(items_), 1);
    EXPECT_EQ(cdb_read_record(items_), -1);
    EXPECT_EQ(items_->ecm, DBF_R_EOF);
    EXPECT_EQ(cdb_recno_text(items_, recno), -1);
    EXPECT_EQ(items_->ecm, ECM_INVREC);
}

TEST_F(CdbTest, NewGuidsAreDistinctAndNotZero) {
    char* a = nullptr;
    char* b = nullptr;
    ASSERT_EQ(cdb_new_guid(&a), 0);
    ASSERT_EQ(cdb_new_guid(&b), 0);
    // 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(std::strlen(a), 38u);
    EXPECT_STRNE(a, b);
    EXPECT_STRNE(a, "{00000000-0000-0000-0000-000000000000}");
    free(a);
    free(b);
}

TEST_F(CdbTest, SnapshotRoundTripAndExpressions) {
    fill_items();
    ASSERT_EQ(seek_item("SHARED", "A", 2), 0);
    ASSERT_EQ(cdb_fetch(items_), 0);
    char* snap = cdb_snapshot_new(items_);
    ASSERT_NE(snap, nullptr);
    ASSERT_EQ(cdb_snapshot_save(items_, snap), 0);
    // A snapshot is one block of characters in which each column has a null-terminated text at its
    // own offset. An unknown column gives -1, so the offset needs a check before it is added to
    // the pointer.
    EXPECT_STREQ(snap + cdb_snapshot_offset(items_, "ITEMTEXT"), "XAB");
    EXPECT_STREQ(snap + cdb_snapshot_offset(items_, "DOMAIN"), "SHARED");
    cdb_set_field_text(items_, "ITEMTEXT", "other");
    cdb_set_domain_value(items_, "X");
    items_->seq->current = 99;
    ASSERT_EQ(cdb_snapshot_load(items_, snap), 0);
    EXPECT_STREQ(cdb_find_field(items_, "ITEMTEXT")->value, "XAB");
    EXPECT_STREQ(items_->domain->value, "SHARED");
    EXPECT_EQ(items_->seq->current, 2);
    EXPECT_EQ(cdb_snapshot_offset(items_, "NONE"), -1);
    cdb_snapshot_free(snap);
    // A text expression is not logical: -1, reported as a kit error.
    DbfExpr* e = cdb_expr_parse(items_, "ITEMKEY+ITEMTEXT");
    ASSERT_NE(e, nullptr);
    cdb_kit_quiet(1);
    // A caller that takes any non-zero result as true would count this failure as a match; the
    // result has to be compared with 1 or checked for -1.
    EXPECT_EQ(cdb_expr_true(e), -1);
    EXPECT_EQ(cdb_kit_last_code(), DBF_E_RESULT);
    EXPECT_EQ(cdb_expr_parse(items_, "NOSUCHCOL"), nullptr);
    cdb_kit_quiet(0);
    cdb_free_expr(e);
    EXPECT_EQ(cdb_expr_true(nullptr), -1);
}

TEST(CdbHelpers, TextHelpers) {
    char buf[32];
    struct NumCase {
        long n;
        int w;
        const char* out;
    } nums[] = {{3, 5, "00003"}, {0, 3, "000"}, {-4, 3, "000"}, {123456, 4, "3456"}};
    // A number wider than the field keeps its last digits, so 123456 in 4 places becomes "3456",
    // and a negative number is written as zeros.
    for (const NumCase& c : nums) {
        cdb_num_text(buf, c.n, c.w);
        EXPECT_STREQ(buf, c.out);
    }
    // The buffer is filled with x to show where writing stops: the padded copy puts 4 characters
    // and no null byte, so the fifth is still x.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(cdb_pad_copy_end(buf, "AB", 4), buf + 4);
    EXPECT_EQ(std::string(buf, 5), "AB  x");
    cdb_pad_copy(buf, "ABCDEF", 3);
    // Just "ABC" is written by this copy, cut to 3 characters. The blank after it is left from the
    // "AB  " above.
    EXPECT_EQ(std::string(buf, 4), "ABC ");
    std::strcpy(buf, "a b  ");
    EXPECT_STREQ(cdb_rtrim(buf), "a b");
    EXPECT_EQ(cdb_expr_has_field("DOMAIN+ItemKey+SEQ", "itemkey"), 1);
    EXPECT_EQ(cdb_expr_has_field("DOMAIN+ITEMKEYS", "ITEMKEY"), 0);
    struct ExtCase {
        const char* in;
        const char* ext;
        int r;
        const char* out;
    } exts[] = {{"a.CDB", "cdb", 0, "a.CDB"},
                {"a", "cdb", 1, "a.cdb"},
                {"a.", "cdb", 1, "a.cdb"},
                {"a.b", "cdb", 1, "a.b.cdb"}};
    // The result is 1 when the text was changed. A matching extension in either case is left as it
    // is, a trailing dot is used rather than doubled, and another extension is kept: "a.b" becomes
    // "a.b.cdb".
    for (const ExtCase& c : exts) {
        std::strcpy(buf, c.in);
        EXPECT_EQ(cdb_ensure_ext(buf, c.ext), c.r);
        EXPECT_STREQ(buf, c.out);
    }
    EXPECT_STREQ(cdb_make_path(buf, sizeof buf, "/d/", "t", ".cdb"), "/d/t.cdb");
    EXPECT_STREQ(cdb_make_path(buf, sizeof buf, "/d", "t", "mdx"), "/d/t.mdx");
    // An empty directory adds no slash, since "/t.mdx" would name a file in the root directory.
    EXPECT_STREQ(cdb_make_path(buf, sizeof buf, "", "t", "mdx"), "t.mdx");
    EXPECT_EQ(cdb_is_blank(" \t"), 1);
    EXPECT_EQ(cdb_is_blank(" x"), 0);
}

} // namespace

namespace {

TEST_F(CdbTest, DuplicateInUniqueTagFailsQuietly) {
    fill_items();
    ASSERT_EQ(seek_item("SHARED", "A", 1), 0);
    char* guid = nullptr;
    ASSERT_EQ(cdb_get_guid(items_, &guid), 0);
    ASSERT_EQ(seek_item("SHARED", "A", 2), 0);
    ASSERT_EQ(cdb_read_record(items_), 0);
    ASSERT_EQ(cdb_set_guid(items_, guid), 0); // another row's GUID: ROWIDNDX refuses it
    // This silences the message about a duplicate and nothing else: the write still returns -1,
    // and both ecm and the kit's last code tell the cause.
    cdb_kit_quiet_duplicates(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cdb_write_fields(items_), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    cdb_kit_quiet_duplicates(0);
    EXPECT_EQ(items_->ecm, DBF_E_UNIQUE);
    EXPECT_EQ(cdb_kit_last_code(), DBF_E_UNIQUE);
    free(guid);
}

} // namespace

namespace {

TEST(CdbHelpers, ValueMatchesKeysAndTagKinds) {
    KeyValue keys[2] = {};
    std::strcpy(keys[0].name, "RUNNING");
    std::strcpy(keys[0].text, "R");
    keys[0].value = 3;
    std::strcpy(keys[1].name, "STOPPED");
    std::strcpy(keys[1].text, "S");
    keys[1].value = 5;
    keys[0].next = &keys[1];
    FieldDesc f{};
    f.keys = keys;
    f.keys2 = keys;
    struct Case {
        int32_t type;
        const char* search;
        const char* column;
        int result;
    } cases[] = {
        {ct_key, "RUN", "R   ", 0},    // prefix of the key's name
        {ct_key, "STO", "R", -1},      // another key's name
        {ct_key, "R", "R", 0},         // the stored text itself
        {ct_tagkey, "'STOP", "'S", 0}, // second key file, after the quote
        {ct_tagkey, "'RUN", "'S", -1}, {ct_char, "AB", "ABC  ", 0}, {ct_char, "ABD", "ABC", -1},
    };
    for (const Case& c : cases) {
        f.type = c.type;
        EXPECT_EQ(cdb_value_matches(&f, c.search, c.column), c.result) << c.search;
    }
    // The last argument decides what a missing name gives: null with 0, the name itself with 1.
    EXPECT_STREQ(cdb_key_text(keys, "STOPPED", 0), "S");
    EXPECT_EQ(cdb_key_text(keys, "NONE", 0), nullptr);
    EXPECT_STREQ(cdb_key_text(keys, "NONE", 1), "NONE");
    EXPECT_STREQ(cdb_key_name_of_text(keys, "R", 0), "RUNNING");
    EXPECT_STREQ(cdb_key_name(keys, 5), "STOPPED");
    EXPECT_STREQ(cdb_key_name(keys, 9), "");
    EXPECT_STREQ(cdb_key_text_of_number(keys, 3), "R");
    EXPECT_EQ(cdb_key_number(keys, "STOPPED"), 5);
    // Names are compared with their case. The 0 for an unknown name looks the same as a key whose
    // number is 0.
    EXPECT_EQ(cdb_key_number(keys, "stopped"), 0);
    char value[16];
    f.value = value;
    struct TagCase {
        int32_t type;
        const char* value;
        int kind, holds;
    } tags[] = {
        {ct_tag, "", 1, 1},        {ct_ptag, "X", 1, 1},      {ct_tagnum, "TANK1  ", 1, 1},
        {ct_tagnum, "12.5", 1, 0}, {ct_tagkey, "'RUN", 1, 0}, {ct_char, "TANK1", 0, 0},
        {ct_expr, "TANK1", 1, 0},  {ct_key, "RUNNING", 0, 0},
    };
    // The kind depends on the field's type alone, while holding a tag depends on the value too. A
    // ct_tagnum field holds one with "TANK1" but not with the number "12.5", and a ct_tagkey value
    // that starts with a quote is a key, not a tag.
    for (const TagCase& c : tags) {
        f.type = c.type;
        std::strcpy(value, c.value);
        EXPECT_EQ(cdb_field_is_tag_kind(&f), c.kind) << c.type << c.value;
        EXPECT_EQ(cdb_field_holds_tag(&f), c.holds) << c.type << c.value;
    }
    f.type = ct_tagnum;
    std::strcpy(value, "5");
    // The text passed in is judged, not the field's current value: the field holds the number 5
    // both times, yet "TANK2" gives 1 and "7" gives 0.
    EXPECT_EQ(cdb_field_may_hold_tag(&f, "TANK2"), 1);
    EXPECT_EQ(cdb_field_may_hold_tag(&f, "7"), 0);
}

} // namespace

namespace {

TEST_F(CdbTest, InnerCancelRestoresAndKeepsTheOuterLock) {
    fill_items();
    ASSERT_EQ(cdb_lock(items_), 0);
    ASSERT_EQ(cdb_unlock(items_), 0);
    std::string data = test_read_file(path("items.cdb"));
    ASSERT_EQ(cdb_begin_write(items_), 0);
    add_item("NEW", "X", 1, "inner");
    ASSERT_EQ(cdb_begin_write(items_), 0);
    add_item("NEW", "X", 2, "inner");
    // The cancel takes back the row added in the outer bracket before the inner one began as well
    // as the inner row. The files return to the state before the outermost bracket, but the depth
    // falls by just one, so the outer lock is still held.
    ASSERT_EQ(cdb_cancel_write(items_), 0);
    EXPECT_EQ(items_->open->lock_depth, 1);
    EXPECT_TRUE(test_read_file(path("items.cdb")) == data);
    EXPECT_EQ(seek_item("NEW", "X", 0), 18);
    // Still usable inside the outer bracket, and the outer end commits.
    add_item("NEW", "Y", 1, "after");
    ASSERT_EQ(cdb_end_write(items_), 0);
    EXPECT_EQ(items_->open->lock_depth, 0);
    EXPECT_EQ(seek_item("NEW", "Y", 1), 0);
    // The 5 rows of fill_items and NEW/Y/1; neither of the two cancelled rows counts.
    EXPECT_EQ(dbf_reccount(cdb_kit_data(items_)), 6);
}

} // namespace
