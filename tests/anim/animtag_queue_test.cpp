// Tests of the pending tag cross-reference changes: queueing and
// cancelling, filling entries, committing one drawing of one domain into
// the tag database (also while the table is locked or failing), the walk of
// a tag's changes and swapping the pending list.
#include <strings.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "anim/animtag.h"
#include "tests/cfgdb/tagdb/tagdb_fixture.h"
#include "tests/support/fault.h"

namespace {

// Fixture for the pending list in front of the tag database. Tests fill the list with queue(),
// look at it with pending() and compare the table through rows(), so each can show that a change
// is waiting, written or gone.
class XrefQueueTest : public TagdbTest {
protected:
    void SetUp() override {
        TagdbTest::SetUp();
        // The pending list is shared by the whole process, so it is emptied before and after a
        // test to keep entries from reaching the next one.
        animtag_free_xref_changes();
    }
    void TearDown() override {
        animtag_free_xref_changes();
        TagdbTest::TearDown();
    }

    // Queues an addition ('+') or a removal ('-') of a reference of the
    // drawing tbl in domain.
    static int queue(char op, const char* tag, const char* tbl = "MAIN",
                     const char* domain = "SHARED", const char* column = "TAG1",
                     const char* ct = "GRAPH_CT", const char* recid = "0000000001") {
        // Both calls get the same texts in the same order. An addition and a removal cancel only
        // when they name the same reference, so the defaults make queue('+', "A") and queue('-',
        // "A") a pair.
        return op == '+'
                   ? animtag_queue_xref_add(tag, column, ct, tbl, recid, "", domain, "GRAPH")
                   : animtag_queue_xref_delete(tag, column, ct, tbl, recid, "", domain, "GRAPH");
    }
    // The pending list, newest first, as "+NAMEDIMEN/TABLE/DOMAIN/COLUMN".
    static std::vector<std::string> pending() {
        std::vector<std::string> out;
        const XrefChange* prev = nullptr;
        for (const XrefChange* c = animtag_get_xref_changes(); c; c = c->next) {
            // Checks the back links on each reading of the list: unlinking from the middle relies
            // on them, and a wrong one would not show when going forward only.
            EXPECT_EQ(c->prev, prev) << "broken back link";
            prev = c;
            out.push_back(std::string(c->flags == XREF_CHANGE_ADD ? "+" : "-") + c->xref.name +
                          c->xref.dimen + "/" + c->xref.tblnam + "/" + c->xref.domain + "/" +
                          c->xref.column);
        }
        return out;
    }
    // The live rows of the cross-reference table as
    // "NAMEDIMEN/TABLE/DOMAIN/COLUMN/CT/RECID/TASK", in index order.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        DbfData* d = cdb_kit_data(xref_);
        for (int s = dbf_top(d); s == 0; s = dbf_skip(d, 1)) {
            // A deleted row can still be met on the way through the index, so it is passed over
            // and only live rows are compared.
            if (dbf_deleted(d))
                continue;
            auto col = [&](const char* c) {
                std::string v = dbf_field_text(d, dbf_field_number(d, c));
                // Column texts are padded with blanks to their full width, which would spoil the
                // comparison.
                while (!v.empty() && v.back() == ' ')
                    v.pop_back();
                return v;
            };
            out.push_back(col("XREFNAME") + col("XREFDIMEN") + "/" + col("XREFTBLNAM") + "/" +
                          col("XREFDOMAIN") + "/" + col("XREFCOLUMN") + "/" + col("XREFCTNAME") +
                          "/" + col("XREFRECID") + "/" + col("XREFTASK"));
        }
        return out;
    }
    // A row as queue() would write it.
    static int add_row(const char* tag, const char* tbl = "MAIN", const char* domain = "SHARED",
                       const char* column = "TAG1") {
        // Uses the same column, record id and task as the defaults of queue(), so that a queued
        // removal finds this row. The task comes before the domain here, the other way round than
        // in the queue calls.
        return tagdb_add_xref(nullptr, tag, column, "GRAPH_CT", tbl, "0000000001", "", "GRAPH",
                              domain);
    }
};

using Strings = std::vector<std::string>;

TEST_F(XrefQueueTest, PairsCancelAndRepeatsQueueOnce) {
    struct Op {
        char op;
        const char* tag;
        const char* column;
    };
    // Shows what makes two changes the same reference. Add, remove, remove leaves one removal,
    // since a pair uses up both its entries. A[2] and A[3] stay apart because the subscript
    // counts, and so does the column, though its case does not. Numbers, quoted texts, empty and
    // null are no tags. The name of 36 characters is too long and is dropped.
    struct Case {
        const char* what;
        std::vector<Op> ops;
        Strings want;
    } const cases[] = {
        {"add then remove", {{'+', "A", "TAG1"}, {'-', "A", "TAG1"}}, {}},
        {"remove then add", {{'-', "A", "TAG1"}, {'+', "A", "TAG1"}}, {}},
        {"add twice", {{'+', "A", "TAG1"}, {'+', "A", "TAG1"}}, {"+A/MAIN/SHARED/TAG1"}},
        {"remove twice", {{'-', "A", "TAG1"}, {'-', "A", "TAG1"}}, {"-A/MAIN/SHARED/TAG1"}},
        {"a pair cancels once",
         {{'+', "A", "TAG1"}, {'-', "A", "TAG1"}, {'-', "A", "TAG1"}},
         {"-A/MAIN/SHARED/TAG1"}},
        {"the middle one cancels",
         {{'+', "A", "TAG1"}, {'+', "B", "TAG1"}, {'+', "C", "TAG1"}, {'-', "B", "TAG1"}},
         {"+C/MAIN/SHARED/TAG1", "+A/MAIN/SHARED/TAG1"}},
        {"other subscripts are another reference",
         {{'+', "A[2]", "TAG1"}, {'-', "A[3]", "TAG1"}},
         {"-A[3]/MAIN/SHARED/TAG1", "+A[2]/MAIN/SHARED/TAG1"}},
        {"another column is another reference",
         {{'+', "A", "TAG1"}, {'-', "A", "TAG2"}},
         {"-A/MAIN/SHARED/TAG2", "+A/MAIN/SHARED/TAG1"}},
        {"a column differing in case is the same", {{'+', "A", "TAG1"}, {'-', "A", "tag1"}}, {}},
        {"numbers and literals are no tags",
         {{'+', "12.5", "TAG1"},
          {'+', "-3", "TAG1"},
          {'+', "'TEXT'", "TAG1"},
          {'+', "", "TAG1"},
          {'-', "7", "TAG1"},
          {'+', nullptr, "TAG1"}},
         {}},
        {"a name too long for a reference is not queued",
         {{'+', "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", "TAG1"}},
         {}},
    };
    for (const Case& c : cases) {
        animtag_free_xref_changes();
        // Texts that are no tags also return 0: leaving them out is a normal outcome and no error.
        for (const Op& o : c.ops)
            ASSERT_EQ(queue(o.op, o.tag, "MAIN", "SHARED", o.column), 0) << c.what;
        EXPECT_EQ(pending(), c.want) << c.what;
    }
}

TEST_F(XrefQueueTest, AddAndRemoveLeaveTheListAsItWas) {
    ASSERT_EQ(queue('+', "B"), 0);
    ASSERT_EQ(queue('-', "C"), 0);
    // The list already has entries here, so the comparison also shows that cancelling A relinks
    // its neighbours and keeps their order.
    const Strings before = pending();
    ASSERT_EQ(queue('+', "A"), 0);
    ASSERT_EQ(queue('-', "A"), 0);
    EXPECT_EQ(pending(), before);
    ASSERT_EQ(queue('+', "C"), 0); // cancels the removal of C
    EXPECT_EQ(pending(), Strings{"+B/MAIN/SHARED/TAG1"});
    // Removes the last entry, so the head of the list has to become null.
    ASSERT_EQ(queue('-', "B"), 0);
    EXPECT_EQ(pending(), Strings{});
    EXPECT_EQ(animtag_get_xref_changes(), nullptr);
}

TEST_F(XrefQueueTest, FillSplitsCutsAndUpperCases) {
    XrefChange c;
    // Filling the entry with a nonzero byte first shows that the fill sets the links, the flags
    // and the text terminators itself.
    memset(&c, 0x5A, sizeof c);
    animtag_fill_xref_change(&c, "SHARED:PUMP[3].VAL", "tag1", "graph_ct", "main.g",
                             "12345678901234567890", "sub-row-identifier-x", "longdomain",
                             "graph-task-name");
    // The subscript is taken out of the middle and the rest is joined: PUMP[3].VAL becomes
    // PUMP.VAL with "[3]" kept apart.
    EXPECT_STREQ(c.xref.name, "SHARED:PUMP.VAL");
    EXPECT_STREQ(c.xref.dimen, "[3]");
    EXPECT_STREQ(c.xref.column, "TAG1");
    EXPECT_STREQ(c.xref.ctname, "GRAPH_CT");
    EXPECT_STREQ(c.xref.tblnam, "MAIN.G");
    // Overlong texts are cut, not refused: the record and sub-row ids to 16 characters, the domain
    // and the task to 8.
    EXPECT_STREQ(c.xref.recid, "1234567890123456");
    EXPECT_STREQ(c.xref.subrid, "sub-row-identifi");
    EXPECT_STREQ(c.xref.domain, "LONGDOMA");
    EXPECT_STREQ(c.xref.task, "graph-ta"); // the task keeps its case
    // The fill does not decide between adding and removing; the flags stay 0 and the entry is not
    // linked into the list.
    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(c.prev, nullptr);
    EXPECT_EQ(c.next, nullptr);

    // Null texts count as empty; the filled entry finds its pending twin.
    animtag_fill_xref_change(&c, "A", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
    EXPECT_STREQ(c.xref.column, "");
    // Nothing is pending yet, so the filled entry has no twin. Once the same null texts are
    // queued, the search returns the list's own entry and not this local one.
    EXPECT_EQ(animtag_find_xref_change(&c), nullptr);
    ASSERT_EQ(
        animtag_queue_xref_add("A", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(animtag_find_xref_change(&c), animtag_get_xref_changes());
}

TEST_F(XrefQueueTest, CommitSettlesOneDrawingOfOneDomain) {
    // Four changes are queued: A and D[2] for MAIN in SHARED, B for OTHER, and C for MAIN in USER.
    // A commit takes only the entries matching both domain and drawing. With write 0 they leave
    // the list without reaching the table.
    struct Case {
        const char* what;
        const char* domain;
        const char* table;
        int write;
        Strings pending;
        Strings rows;
    } const cases[] = {
        {"discard", "SHARED", "MAIN", 0, {"+C/MAIN/USER/TAG1", "+B/OTHER/SHARED/TAG1"}, {}},
        {"write, names given in another case",
         "shared",
         "main",
         1,
         {"+C/MAIN/USER/TAG1", "+B/OTHER/SHARED/TAG1"},
         {"A/MAIN/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH",
          "D[2]/MAIN/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH"}},
        {"write another domain",
         "USER",
         "MAIN",
         1,
         {"+D[2]/MAIN/SHARED/TAG1", "+B/OTHER/SHARED/TAG1", "+A/MAIN/SHARED/TAG1"},
         {"C/MAIN/USER/TAG1/GRAPH_CT/0000000001/GRAPH"}},
        {"nothing of that drawing",
         "SHARED",
         "NONE",
         1,
         {"+D[2]/MAIN/SHARED/TAG1", "+C/MAIN/USER/TAG1", "+B/OTHER/SHARED/TAG1",
          "+A/MAIN/SHARED/TAG1"},
         {}},
    };
    for (const Case& c : cases) {
        // An empty cross-reference table and an empty list for every case.
        tagdb_close();
        // The table is created anew while the database is closed, then opened again, so that rows
        // written by the previous case are gone.
        ASSERT_EQ(cdb_create(tagdb_table(TAGDB_XREF), dir_.c_str()), 0);
        ASSERT_EQ(tagdb_open(dir_.c_str()), 0);
        animtag_free_xref_changes();
        ASSERT_EQ(queue('+', "A"), 0);
        ASSERT_EQ(queue('+', "B", "OTHER"), 0);
        ASSERT_EQ(queue('+', "C", "MAIN", "USER"), 0);
        // Queued in lower case: upper-cased on the way in.
        ASSERT_EQ(queue('+', "D[2]", "main", "shared", "TAG1", "graph_ct"), 0);
        EXPECT_EQ(animtag_commit_xrefs(c.domain, c.table, c.write), 0) << c.what;
        EXPECT_EQ(pending(), c.pending) << c.what;
        EXPECT_EQ(rows(), c.rows) << c.what;
    }
}

TEST_F(XrefQueueTest, CommitRemovesRowsAndCountsGoneRowsAsDone) {
    // A has rows for two drawings. The removal names MAIN, so the row for OTHER must survive the
    // commit.
    ASSERT_EQ(add_row("A"), 0);
    ASSERT_EQ(add_row("A", "OTHER"), 0);
    ASSERT_EQ(queue('-', "A"), 0);
    // No row exists for this tag. The commit takes the removal as done; otherwise the entry would
    // stay queued and fail again each time.
    ASSERT_EQ(queue('-', "GONE"), 0);
    ASSERT_EQ(queue('+', "NEW"), 0);
    EXPECT_EQ(animtag_commit_xrefs("SHARED", "MAIN", 1), 0);
    EXPECT_EQ(pending(), Strings{});
    EXPECT_EQ(rows(), (Strings{"A/OTHER/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH",
                               "NEW/MAIN/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH"}));
}

// Another program holding the table's lock makes the commit fail; nothing
// is lost and the next commit writes everything.
TEST_F(XrefQueueTest, CommitWhileTableIsLockedKeepsEntries) {
    ASSERT_EQ(add_row("B"), 0);
    ASSERT_EQ(queue('+', "A"), 0);
    ASSERT_EQ(queue('-', "B"), 0);
    ASSERT_EQ(queue('+', "C", "OTHER"), 0);
    const Strings before = pending();

    // A second handle on the same file stands for the other program and holds the lock while the
    // commit tries to write.
    DbfData* other = dbf_open((dir_ + "/qvxref.cdb").c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(dbf_lock_file(other), 0);
    // Without waiting, the commit fails at once instead of standing still for a lock that this
    // same test holds.
    dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    int quiet = cdb_kit_quiet(1);
    EXPECT_EQ(animtag_commit_xrefs("SHARED", "MAIN", 1), -1);
    cdb_kit_quiet(quiet);
    dbf_kit_set(DBF_SW_LOCK_WAIT, 1);
    // The lock has to be released before the second commit, which would otherwise fail in the same
    // way.
    dbf_unlock(other);
    dbf_close(other);
    // A failed commit leaves the list as it was, in the same order, so calling again is enough to
    // repeat it.
    EXPECT_EQ(pending(), before);
    EXPECT_EQ(rows(), Strings{"B/MAIN/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH"});

    EXPECT_EQ(animtag_commit_xrefs("SHARED", "MAIN", 1), 0);
    // The entry for OTHER belongs to another drawing and stays pending even after the commit that
    // succeeds.
    EXPECT_EQ(pending(), Strings{"+C/OTHER/SHARED/TAG1"});
    EXPECT_EQ(rows(), Strings{"A/MAIN/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH"});
}

TEST_F(XrefQueueTest, CommitWithoutTagDatabaseKeepsEntries) {
    ASSERT_EQ(queue('+', "A"), 0);
    ASSERT_EQ(queue('-', "B"), 0);
    tagdb_close();
    EXPECT_EQ(animtag_commit_xrefs("SHARED", "MAIN", 1), -1);
    // Both entries are still queued, so the changes can be written once the database is open
    // again.
    EXPECT_EQ(pending().size(), 2u);
    // Discarding needs no database.
    ASSERT_EQ(queue('+', "X", "OTHER"), 0);
    // Only X is dropped; the two changes of MAIN remain and are written after the reopening below.
    EXPECT_EQ(animtag_commit_xrefs("SHARED", "OTHER", 0), 0);
    EXPECT_EQ(pending().size(), 2u);
    ASSERT_EQ(tagdb_open(dir_.c_str()), 0);
    EXPECT_EQ(animtag_commit_xrefs("SHARED", "MAIN", 1), 0);
    EXPECT_EQ(pending(), Strings{});
    EXPECT_EQ(rows(), Strings{"A/MAIN/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH"});
}

// Every failing write, sync or cut during a commit: the commit reports it,
// every change is either in the table or still queued, and a second commit
// finishes the work.
TEST_F(XrefQueueTest, CommitUnderFaultsLosesNothing) {
    ASSERT_EQ(add_row("B"), 0);
    // None of the queued changes names this row, so it must be there after each failure.
    ASSERT_EQ(add_row("KEEP"), 0);
    // The files are read after closing, so that the saved copies hold the finished state and not
    // one with writes outstanding.
    tagdb_close();
    const std::string data = dir_ + "/qvxref.cdb", index = dir_ + "/qvxref.mdx";
    // Data and index are saved as a pair, because an index from another state would not fit the
    // rows.
    const std::string old_data = test_read_file(data), old_index = test_read_file(index);
    const Strings want = {"A/MAIN/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH",
                          "C[1]/MAIN/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH",
                          "KEEP/MAIN/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH"};
    // Puts files and list back to the same start for each fault: B and KEEP in the table, with A
    // and C[1] to add and B to remove.
    auto fresh = [&] {
        tagdb_close();
        animtag_free_xref_changes();
        ASSERT_TRUE(test_write_file(data, old_data));
        ASSERT_TRUE(test_write_file(index, old_index));
        ASSERT_EQ(tagdb_open(dir_.c_str()), 0);
        ASSERT_EQ(queue('+', "A"), 0);
        ASSERT_EQ(queue('-', "B"), 0);
        ASSERT_EQ(queue('+', "C[1]"), 0);
    };
    int quiet = cdb_kit_quiet(1);
    // Repeats the commit with a fault at one point after another. The last function gets the
    // number of the point and whether the commit reported success.
    long points = test_each_fault(
        OSL_FAULT_ALL, fresh, [&] { return animtag_commit_xrefs("SHARED", "MAIN", 1) == 0; },
        [&](long n, bool ok) {
            Strings now = rows();
            auto in_table = [&](const std::string& r) {
                for (const std::string& x : now)
                    if (x == r)
                        return true;
                return false;
            };
            Strings left = pending();
            auto queued = [&](const std::string& p) {
                for (const std::string& x : left)
                    if (x == p)
                        return true;
                return false;
            };
            // A change may be both in the table and still queued when the fault came between the
            // two steps. Missing from both would mean that it was lost. The comparison after the
            // second commit shows that the repeat makes no double row.
            EXPECT_TRUE(in_table(want[0]) || queued("+A/MAIN/SHARED/TAG1")) << n;
            EXPECT_TRUE(in_table(want[1]) || queued("+C[1]/MAIN/SHARED/TAG1")) << n;
            EXPECT_TRUE(!in_table("B/MAIN/SHARED/TAG1/GRAPH_CT/0000000001/GRAPH") ||
                        queued("-B/MAIN/SHARED/TAG1"))
                << n;
            EXPECT_TRUE(in_table(want[2])) << n;
            // Reported success must mean that nothing is left over; after a failure, entries may
            // remain.
            if (ok) {
                EXPECT_TRUE(left.empty()) << n;
            }
            // Without faults a second commit finishes the work.
            osl_fault_arm(0, 0);
            EXPECT_EQ(animtag_commit_xrefs("SHARED", "MAIN", 1), 0) << n;
            EXPECT_EQ(pending(), Strings{}) << n;
            EXPECT_EQ(rows(), want) << n;
        });
    cdb_kit_quiet(quiet);
    // At least one fault must have been reached, otherwise the checks above would have proved
    // little.
    EXPECT_GT(points, 0);
}

TEST_F(XrefQueueTest, WalkReturnsTheTagsAndItsStructuresChanges) {
    ASSERT_EQ(add("S", "S"), 0);
    // S.M is entered as a tag while T.M is not. That is why T.M finds nothing below, although T
    // has a change queued.
    ASSERT_EQ(add("S.M", "M"), 0);
    ASSERT_EQ(add("T", "S"), 0);
    ASSERT_EQ(add("PLAIN"), 0);
    // Queued oldest first; the walk goes newest first.
    ASSERT_EQ(queue('+', "S.M", "MAIN", "SHARED", "C1"), 0);
    ASSERT_EQ(queue('+', "S", "MAIN", "SHARED", "C2"), 0);
    ASSERT_EQ(queue('-', "T", "MAIN", "SHARED", "C3"), 0);
    ASSERT_EQ(queue('-', "S.M", "MAIN", "SHARED", "C4"), 0);
    ASSERT_EQ(queue('+', "S[2]", "MAIN", "SHARED", "C5"), 0);
    ASSERT_EQ(queue('+', "PLAIN", "MAIN", "SHARED", "C6"), 0);
    // The flag tells a change of the tag itself (0) from one of the structure it belongs to (1).
    // For S.M that gives C4 and C1 with 0, and C5 and C2 with 1. It does not work downwards: S
    // does not see the changes of S.M. S[2] counts as S, because its subscript is kept apart.
    struct Case {
        const char* tag;
        Strings want; // "COLUMN/structure flag"
    } const cases[] = {
        {"S.M", {"C5/1", "C4/0", "C2/1", "C1/0"}},
        {"S", {"C5/0", "C2/0"}},
        {"T", {"C3/0"}},
        {"PLAIN", {"C6/0"}},
        {"NOPE", {}},
        {"T.M", {}}, // no such member tag
    };
    for (const Case& c : cases) {
        Strings got;
        // Starts with a pointer that is neither null nor usable, so the null expected at the end
        // must have been written by the walk. It is read only after a result of 0.
        XrefChange* x = reinterpret_cast<XrefChange*>(1);
        // -1 is neither of the two flag values, so a flag that was not set would show in the
        // result.
        int structure = -1;
        int rc;
        for (rc = animtag_first_xref_change(c.tag, &x, &structure); rc == 0;
             rc = animtag_next_xref_change(c.tag, &x, &structure))
            got.push_back(std::string(x->xref.column) + "/" + std::to_string(structure));
        // -3 is the normal end of a walk, also for a tag without changes.
        EXPECT_EQ(rc, -3) << c.tag;
        EXPECT_EQ(x, nullptr) << c.tag;
        EXPECT_EQ(got, c.want) << c.tag;
        // At the end the cursor is cleared: next stays at the end.
        EXPECT_EQ(animtag_next_xref_change(c.tag, &x, nullptr), -3) << c.tag;
    }
}

// Unlinking entries during a walk, the one returned or the one after it
// (where the cursor stands), never leaves the cursor on freed memory.
TEST_F(XrefQueueTest, WalkSurvivesUnlinkingDuringTheWalk) {
    for (const char* col : {"C1", "C2", "C3", "C4"})
        ASSERT_EQ(queue('+', "A", "MAIN", "SHARED", col), 0);
    XrefChange* x = nullptr;
    // The first call returns C4, the newest, and already places the cursor on C3.
    ASSERT_EQ(animtag_first_xref_change("A", &x, nullptr), 0);
    EXPECT_STREQ(x->xref.column, "C4");
    // The order matters: x->next can be read only while x is still in the list. With C3 gone, the
    // cursor has to move on to C2.
    animtag_unlink_xref_change(x->next); // the cursor's entry, C3
    animtag_unlink_xref_change(x);
    // The walk keeps its place apart from x, which points at an entry that no longer exists, and
    // goes on with C2.
    ASSERT_EQ(animtag_next_xref_change("A", &x, nullptr), 0);
    EXPECT_STREQ(x->xref.column, "C2");
    ASSERT_EQ(animtag_next_xref_change("A", &x, nullptr), 0);
    EXPECT_STREQ(x->xref.column, "C1");
    EXPECT_EQ(animtag_next_xref_change("A", &x, nullptr), -3);
    EXPECT_EQ(pending(), (Strings{"+A/MAIN/SHARED/C2", "+A/MAIN/SHARED/C1"}));
    // Committing during a walk moves the cursor on as well.
    ASSERT_EQ(animtag_first_xref_change("A", &x, nullptr), 0);
    // Discards both remaining entries, the cursor's among them, so the walk finds its end and no
    // stale entry.
    EXPECT_EQ(animtag_commit_xrefs("SHARED", "MAIN", 0), 0);
    EXPECT_EQ(animtag_next_xref_change("A", &x, nullptr), -3);
    EXPECT_EQ(x, nullptr);
}

TEST_F(XrefQueueTest, PrivateListsAreSwappedInAndOut) {
    ASSERT_EQ(queue('+', "A"), 0);
    ASSERT_EQ(queue('+', "B"), 0);
    // Keeps the head of the list, so that the entries can be reached again after another list has
    // taken its place.
    XrefChange* saved = animtag_get_xref_changes();
    XrefChange* x = nullptr;
    ASSERT_EQ(animtag_first_xref_change("B", &x, nullptr), 0);

    // Setting another list does not free the old one; whoever took its head before has to put it
    // back or free it.
    animtag_set_xref_changes(nullptr);
    EXPECT_EQ(animtag_next_xref_change("A", &x, nullptr), -3); // the cursor was reset
    ASSERT_EQ(queue('-', "A"), 0);                             // no pending addition to cancel here
    EXPECT_EQ(pending(), Strings{"-A/MAIN/SHARED/TAG1"});
    // Frees the private list while it is still the current one. After the swap below, nothing
    // would point to it any more.
    animtag_free_xref_changes();

    animtag_set_xref_changes(saved);
    EXPECT_EQ(pending(), (Strings{"+B/MAIN/SHARED/TAG1", "+A/MAIN/SHARED/TAG1"}));
    // The list put back is searched as its own: a removal cancels its addition.
    ASSERT_EQ(queue('-', "A"), 0);
    EXPECT_EQ(pending(), Strings{"+B/MAIN/SHARED/TAG1"});
}

// Thousands of entries of one drawing: each pair still cancels, and a
// repeat is found among them however many are queued.
TEST_F(XrefQueueTest, ManyEntriesCancelAndRepeatAsFew) {
    char tag[16];
    for (int i = 0; i < 5000; i++) {
        std::snprintf(tag, sizeof tag, "T%d", i);
        ASSERT_EQ(queue('+', tag), 0);
    }
    // Works on the even numbers only. If the repeat were queued as a second entry, the removal
    // would cancel one of the two and leave the other, and 5000 entries would remain instead of
    // 2500.
    for (int i = 0; i < 5000; i += 2) {
        std::snprintf(tag, sizeof tag, "T%d", i);
        ASSERT_EQ(queue('+', tag), 0); // a repeat queues nothing
        ASSERT_EQ(queue('-', tag), 0); // the pair cancels
    }
    Strings left = pending();
    ASSERT_EQ(left.size(), 2500u);
    // The list runs from newest to oldest, so after the even tags are gone it begins with T4999
    // and ends with T1.
    EXPECT_EQ(left.front(), "+T4999/MAIN/SHARED/TAG1");
    EXPECT_EQ(left.back(), "+T1/MAIN/SHARED/TAG1");
}

} // namespace
