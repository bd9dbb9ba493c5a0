// Tests of loading and saving the SP records of tags (anim/sp_load.cpp):
// tag-definition sessions played on the fixture application, the tables
// read back with the independent dBASE reader.
#include "anim/sp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "platform/dbf/dbf.h"
#include "tests/anim/sp_fixture.h"
#include "tests/support/fault.h"
#include "tests/support/xbase_read.h"

namespace {

// A test runs in two halves: define() leaves a validated, committed record in memory, and save()
// writes what is pending and frees it. What a test sees after save() therefore comes from the
// files or from a fresh load, not from left-over records.
class SpSession : public SpTest {
protected:
    // The live rows of a CT's data file as read by the independent reader;
    // the file must exist.
    std::vector<std::string> rows(const char* file) {
        EXPECT_TRUE(std::filesystem::exists(app_.file(file))) << file;
        return test_xbase_rows(app_.file(file));
    }
    static bool has(const std::string& row, const char* value) {
        return test_xbase_row_has(row, value);
    }
    // The cross-references of a tag element in a CT: "column recid" each.
    static std::vector<std::string> xrefs(const char* name, const char* subs, const char* ct) {
        // The first/next calls share the record x and go on while they return 0. Every other code
        // ends the walk, so a failing read shows up as a shorter list. One entry looks like
        // "TAGNAME 0000000001".
        std::vector<std::string> out;
        XrefRecord x;
        for (int r = tagdb_first_xref(name, subs, ct, &x); r == 0;
             r = tagdb_next_xref(name, subs, ct, &x))
            out.push_back(std::string(x.column) + " " + x.recid);
        return out;
    }
    std::string file_bytes(const char* file) {
        // Read in binary, so that the comparisons see the exact bytes on disk. A file that can't
        // be opened gives an empty string, not a test failure.
        std::ifstream in(app_.file(file), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Commits a record (never copied to the other elements here).
    static void commit(::SpRecord* r) { ASSERT_EQ(sp_commit_record(r, SP_APPLY_NEVER), 0); }

    // A session making one new record of a tag element through a dialog:
    // dialog lookups, load, new record, values, validation, commit.
    ::SpRecord* define(const char* dialog, const char* tag, const char* subs,
                       std::vector<std::pair<const char*, const char*>> values) {
        // The list itself isn't used. It is built and freed because looking up the dialogs is the
        // first step of a session.
        char** names = sp_list_dialog_names();
        EXPECT_NE(names, nullptr);
        sp_free_dialog_names(names);
        TaskDesc* task = sp_find_task_by_dialog(dialog);
        TableDesc* t = sp_find_ct_by_dialog(task, dialog);
        EXPECT_NE(t, nullptr) << dialog;
        if (!t)
            return nullptr;
        // The load depends on the CT. The first CT of the task's title goes through the load by
        // tag, another CT with a tag column loads just this element's rows, and a CT without one
        // loads nothing here. The results aren't checked because an element without rows gives
        // null, which is normal for a first definition.
        if (t == sp_find_ct(task, task->gtitle->first))
            sp_load_tag_records(tag, subs, task, nullptr);
        else if (ptag(t))
            sp_load_element_records(t, tag, subs);
        ::SpRecord* r = sp_new_record(t, tag, subs, SP_NEW);
        EXPECT_NE(r, nullptr) << tag << subs;
        if (!r)
            return nullptr;
        // The values are entered in the order of the list, so the caller decides which field is
        // set first.
        for (auto& [f, text] : values)
            EXPECT_GE(sp_set_value(r, f, text), 0) << f;
        char msg[256], name[32];
        // Validation has to come before the commit. The record returned stays in the CT's list and
        // is usable only until save() frees it.
        EXPECT_EQ(sp_validate_record(r, msg, sizeof msg, name, sizeof name, 1), 0) << msg;
        commit(r);
        return r;
    }
    static bool ptag(TableDesc* t) {
        // The type of the fields decides, not their names: one ct_ptag field is enough, and a CT
        // without fields gives false.
        for (FieldDesc* f = t->fields; f; f = f->next)
            if (f->type == ct_ptag)
                return true;
        return false;
    }
    // Saves everything and frees it, as the end of a session does.
    int save() {
        // The result is kept before the records are freed, so a failed save leaves nothing in
        // memory either. Every record pointer a test still holds is dead after this call.
        int rc = sp_save_all("TANK", nullptr, nullptr);
        sp_free_all_records();
        return rc;
    }
};

// The two empty classes only give the tests separate suite names. Set-up and helpers are those of
// SpSession.
class SpLoad : public SpSession {};
class SpSave : public SpSession {};

} // namespace

// ---------------------------------------------------------------------------
// SpSave

TEST_F(SpSave, ANewRowOfAnOrdinaryCtWithItsCrossReference) {
    // rows() depends on perl XBase, so the test is skipped before it creates anything when the
    // reader is absent.
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    ASSERT_NE(define("DLG_ALDEF", "TANK", "[1]", {{"S_UNIT", "M"}, {"F_LIMIT", "50"}}), nullptr);
    ASSERT_EQ(save(), 0);
    auto live = rows("aldef.cdb");
    ASSERT_EQ(live.size(), 1u);
    // The test entered only M and 50 itself. SHARED, Low and the sequence number 10000 must have
    // been filled in on the way from the new record to the saved row.
    for (const char* v : {"TANK[1]", "50", "M", "SHARED", "Low", "10000"}) // the key text
        EXPECT_TRUE(has(live[0], v)) << v << " in " << live[0];
    // The reference names the row by its record number as ten digits with leading zeros. This is
    // the first row of the file, hence 0000000001.
    EXPECT_EQ(xrefs("TANK", "[1]", "AL_DEF"), (std::vector<std::string>{"TAGNAME 0000000001"}));

    // Loaded again: the row as a loaded record, the key kept as read.
    ::SpRecord* r = sp_load_tag_records("TANK", "[1]", alarms(), nullptr);
    ASSERT_NE(r, nullptr);
    // Compared as a whole, not masked: a row of this CT comes back without the validated mark, so
    // a changed record must be validated again before it is committed.
    EXPECT_EQ(r->flags, SP_LOADED);
    EXPECT_EQ(col(r, "LIMIT"), "50");
    EXPECT_EQ(committed(r, "LIMIT"), "50");
    EXPECT_STREQ(sp_find_value(r, "S_UNIT", nullptr)->saved_key, "M");
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "[1]", nullptr), 1);
    // Another element has no row: nothing loaded, no box.
    EXPECT_EQ(sp_load_tag_records("TANK", "[2]", alarms(), nullptr), nullptr);
    EXPECT_EQ(testhost_count("host_message_box"), 0);
}

TEST_F(SpSave, ThreeAlarmRowsOfOneElement) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    TableDesc* cond = ct("AL_COND");
    for (const char* c : {"HI", "LO", "HIHI"})
        ASSERT_NE(define("DLG_ALCOND", "TANK", "[2]",
                         {{"S_GROUP", "G1"}, {"F_COND", c}, {"F_CLIMIT", "9"}}),
                  nullptr);
    // Each define() loads the element again before it adds its record. The count of 3 shows that
    // these repeated loads keep the unsaved records of the earlier rounds.
    EXPECT_EQ(count(cond, 2), 3);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(rows("alcond.cdb").size(), 3u);
    EXPECT_EQ(xrefs("TANK", "[2]", "AL_COND").size(), 3u);

    ::SpRecord* r = sp_load_element_records(cond, "TANK", "[2]");
    ASSERT_NE(r, nullptr);
    std::vector<std::string> conds;
    for (; r; r = r->next) {
        // Unlike a row of AL_DEF, a loaded row of this multi-record CT already carries the
        // validated mark.
        EXPECT_EQ(r->flags, SP_LOADED | SP_VALIDATED);
        conds.push_back(col(r, "COND"));
    }
    // Sorted so that the order in which the rows were loaded doesn't matter. As text, HI comes
    // before HIHI and HIHI before LO.
    std::sort(conds.begin(), conds.end());
    EXPECT_EQ(conds, (std::vector<std::string>{"HI", "HIHI", "LO"}));

    // Saved again with one record deleted: two rows, two cross-references.
    ::SpRecord* first = sp_element_first(cond, 2);
    // The three records loaded above are still in memory, as nothing was saved since. The save
    // below therefore works on that list with one record less: 3 - 1 = 2.
    ASSERT_EQ(sp_delete_record(first), 0);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(rows("alcond.cdb").size(), 2u);
    EXPECT_EQ(xrefs("TANK", "[2]", "AL_COND").size(), 2u);
}

TEST_F(SpSave, ARelateKeyedRowAndItsUpdate) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    ASSERT_NE(define("DLG_ALGROUP", "TANK", "",
                     {{"S_GRPNAME", "G1"}, {"F_GRPNAME", "G1"}, {"F_GRPTEXT", "Group one"}}),
              nullptr);
    ASSERT_EQ(save(), 0);
    auto live = rows("algroup.cdb");
    ASSERT_EQ(live.size(), 1u);
    EXPECT_TRUE(has(live[0], "Group one")) << live[0];
    EXPECT_EQ(sp_tag_has_record("DLG_ALGROUP", "TANK", "", nullptr), 1);

    // Loaded as the table CT of AL_COND's key GROUP, changed, saved.
    KeyFieldDesc* group = cdb_find_key_field(ct("AL_COND"), "GROUP");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(sp_load_table_ct(alarms(), group), 0);
    ::SpRecord* g = sp_find_record_by_value(ct("AL_GROUP"), "G1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->flags, SP_LOADED);
    put(g, "F_GRPTEXT", "Group 1");
    char msg[256];
    ASSERT_EQ(sp_validate_record(g, msg, sizeof msg, nullptr, 0, 1), 0) << msg;
    commit(g);
    ASSERT_EQ(save(), 0);
    live = rows("algroup.cdb");
    // Still one row: the loaded record has rewritten its own row and not appended another.
    ASSERT_EQ(live.size(), 1u);
    EXPECT_TRUE(has(live[0], "Group 1")) << live[0];

    // A template's records written for its tag keep an existing
    // relate-keyed row as it is and append the others.
    for (const char* g : {"G1", "G3"}) {
        ::SpRecord* r = sp_new_record(ct("AL_GROUP"), nullptr, "", 0);
        ASSERT_NE(r, nullptr);
        put(r, "S_GRPNAME", g);
        put(r, "F_GRPNAME", g);
        put(r, "F_GRPTEXT", "from the template");
    }
    // The marks are set by hand instead of through validation and commit. This is done in a pass
    // of its own after both records exist, because making a further record can take the validated
    // mark off an earlier one.
    for (::SpRecord* r = sp_element_first(ct("AL_GROUP"), 0); r; r = r->next)
        r->flags |= SP_VALIDATED | SP_CHANGED;
    ASSERT_EQ(sp_save_ct_records(alarms(), ct("AL_GROUP"), "TANK", 1), 0);
    sp_free_all_records();
    live = rows("algroup.cdb");
    // One row was there and two records were written. G1 meets its existing row, which keeps
    // "Group 1", and only G3 is appended, so 1 + 1 = 2.
    ASSERT_EQ(live.size(), 2u);
    EXPECT_TRUE(has(live[0], "Group 1")) << live[0];
    EXPECT_TRUE(has(live[1], "from the template")) << live[1];
}

// A table CT (no tag column, not relate-keyed) loaded whole: every row,
// the first one too; a changed record rewrites its own row, found by its
// domain and key; a loaded record whose row is gone is appended (as an
// import's rows are).
TEST_F(SpSave, ATableCtRowIsFoundByItsDomainAndKey) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    TableDesc* units = ct("AL_UNIT");
    const std::vector<std::pair<const char*, const char*>> made = {
        {"KG", "kilograms"}, {"M", "metres"}, {"S", "seconds"}};
    char msg[256];
    for (auto& [key, text] : made) {
        ::SpRecord* r = sp_new_record(units, nullptr, "", 0);
        ASSERT_NE(r, nullptr);
        put(r, "S_UNITNAME", key);
        put(r, "F_UNITNAME", key);
        put(r, "F_UNITTEXT", text);
        ASSERT_EQ(sp_validate_record(r, msg, sizeof msg, nullptr, 0, 1), 0) << msg;
        commit(r);
        // Saved inside the loop, so each unit has a session of its own. With several records
        // pending, making the next one could take the validated mark off the one before.
        ASSERT_EQ(save(), 0);
    }
    ASSERT_EQ(rows("alunit.cdb").size(), 3u);

    KeyFieldDesc* unit = cdb_find_key_field(ct("AL_DEF"), "UNIT");
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(sp_load_table_ct(alarms(), unit), 0);
    for (auto& [key, text] : made)
        EXPECT_NE(sp_find_record_by_value(units, key), nullptr) << key;
    ::SpRecord* m = sp_find_record_by_value(units, "M");
    ASSERT_NE(m, nullptr);
    put(m, "F_UNITTEXT", "meters");
    ASSERT_EQ(sp_validate_record(m, msg, sizeof msg, nullptr, 0, 1), 0) << msg;
    commit(m);
    ::SpRecord* gone = sp_new_record(units, nullptr, "", 0);
    ASSERT_NE(gone, nullptr);
    put(gone, "S_UNITNAME", "FT");
    put(gone, "F_UNITNAME", "FT");
    put(gone, "F_UNITTEXT", "feet");
    // No row with the key FT exists, yet the record claims to be loaded. That sends the save
    // looking for a row to rewrite, and it has to fall back to appending when it finds none.
    gone->flags |= SP_LOADED | SP_CHANGED | SP_VALIDATED;
    ASSERT_EQ(save(), 0);
    auto live = rows("alunit.cdb");
    // Three rows were saved before. M rewrites its own and FT adds one, which makes 3 + 1 = 4.
    ASSERT_EQ(live.size(), 4u);
    int meters = 0, metres = 0, feet = 0;
    for (const std::string& row : live) {
        // Each test adds 0 or 1, so these are counts of rows. Both spellings are counted to show
        // that the old text was replaced and doesn't live on in a second row.
        meters += has(row, "meters");
        metres += has(row, "metres");
        feet += has(row, "feet");
    }
    EXPECT_EQ(meters, 1);
    EXPECT_EQ(metres, 0);
    EXPECT_EQ(feet, 1);
}

TEST_F(SpSave, ANumberInAStructureMemberFieldMakesTheMemberTag) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    // The member tag is removed first, so that reading it after the save proves that the save made
    // it.
    ASSERT_EQ(tagdb_delete_tag(nullptr, "TANK1.HI"), 0);
    ASSERT_NE(define("DLG_ALDEF", "TANK1", "", {{"S_UNIT", "M"}, {"F_HIVAL", "75"}}), nullptr);
    ASSERT_EQ(save(), 0);
    TagRecord m{};
    ASSERT_EQ(tagdb_read_tag(nullptr, "TANK1.HI", &m), 0);
    EXPECT_STREQ(m.def, "75");
    EXPECT_STREQ(m.flags, "M");
    auto live = rows("aldef.cdb");
    ASSERT_EQ(live.size(), 1u);
    // The row holds the name of the member tag, not the number. The 75 itself is in the tag's
    // definition, from where the load below brings it back into the field.
    EXPECT_TRUE(has(live[0], "TANK1.HI")) << live[0];
    // Loaded again, the field shows the member's constant.
    ::SpRecord* r = sp_load_tag_records("TANK1", "", alarms(), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(col(r, "HIVAL"), "75");
}

TEST_F(SpSave, AKeyChangeTakesTheHighestSequencePlusTenThousand) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    // This row gives the key KG its first sequence number, 10000. When TANK[1] moves from M to KG
    // further down, it must go behind it: 10000 + 10000 = 20000.
    ASSERT_NE(define("DLG_ALDEF", "TANK", "[0]", {{"S_UNIT", "KG"}}), nullptr);
    ASSERT_NE(define("DLG_ALDEF", "TANK", "[1]", {{"S_UNIT", "M"}}), nullptr);
    ASSERT_EQ(save(), 0);
    ::SpRecord* r = sp_load_tag_records("TANK", "[1]", alarms(), nullptr);
    ASSERT_NE(r, nullptr);
    put(r, "S_UNIT", "KG");
    char msg[256];
    ASSERT_EQ(sp_validate_record(r, msg, sizeof msg, nullptr, 0, 1), 0) << msg;
    commit(r);
    ASSERT_EQ(save(), 0);
    int found = 0;
    for (const std::string& row : rows("aldef.cdb"))
        if (has(row, "TANK[1]")) {
            ++found;
            EXPECT_TRUE(has(row, "KG")) << row;
            EXPECT_TRUE(has(row, "20000")) << row;
        }
    // Exactly one row may name TANK[1]; a second one would mean that the row under the old key M
    // was left behind.
    EXPECT_EQ(found, 1);
    // The cross-reference follows the new key.
    XrefRecord x;
    ASSERT_EQ(tagdb_first_xref("TANK", "[1]", "AL_DEF", &x), 0);
    // The reference stores the key text in tblnam, so a key change has to rewrite the reference as
    // well as the row.
    EXPECT_STREQ(x.tblnam, "KG");
}

TEST_F(SpSave, RecordsMarkedDeletedRemoveTheirRowsAndCrossReferences) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    ASSERT_NE(define("DLG_ALDEF", "TANK", "[1]", {{"S_UNIT", "M"}}), nullptr);
    ASSERT_EQ(save(), 0);
    ::SpRecord* r = sp_load_tag_records("TANK", "[1]", alarms(), nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(sp_mark_records_deleted(r), 0);
    // The mask leaves other bits, such as the loaded mark, out of the check. Both bits are
    // expected together; the row and its reference are checked only after the save.
    EXPECT_EQ(r->flags & (SP_CHANGED | SP_DELETED), SP_CHANGED | SP_DELETED);
    ASSERT_EQ(save(), 0);
    EXPECT_TRUE(rows("aldef.cdb").empty());
    EXPECT_TRUE(xrefs("TANK", "[1]", "AL_DEF").empty());
}

TEST_F(SpSave, DeletingTheRowsOfAnElementKeepsTheOtherElements) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    for (const char* subs : {"[1]", "[2]"})
        for (const char* c : {"HI", "LO"})
            ASSERT_NE(define("DLG_ALCOND", "TANK", subs, {{"S_GROUP", "G1"}, {"F_COND", c}}),
                      nullptr);
    ASSERT_EQ(save(), 0);
    ASSERT_EQ(rows("alcond.cdb").size(), 4u);
    // The element is given here as one string, tag and subscripts together, whereas the load calls
    // take them apart. No save() follows, because the call works on the stored rows directly.
    ASSERT_EQ(sp_delete_element_rows(ct("AL_COND"), "TANK[2]"), 0);
    EXPECT_EQ(rows("alcond.cdb").size(), 2u);
    EXPECT_TRUE(xrefs("TANK", "[2]", "AL_COND").empty());
    EXPECT_EQ(xrefs("TANK", "[1]", "AL_COND").size(), 2u);
    EXPECT_EQ(sp_delete_element_rows(ct("AL_SEV"), "TANK[1]"), -1); // no ct_ptag field
}

// The fault: a failed update appended a second row whatever the cause.
TEST_F(SpSave, AChangedRecordWhoseRowWasDeletedBehindItsBackAppendsOneRow) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    ASSERT_NE(define("DLG_ALDEF", "TANK", "[1]", {{"S_UNIT", "M"}, {"F_LIMIT", "1"}}), nullptr);
    ASSERT_EQ(save(), 0);
    ::SpRecord* r = sp_load_tag_records("TANK", "[1]", alarms(), nullptr);
    ASSERT_NE(r, nullptr);
    // Another session deletes the row (its cross-reference stays).
    TableDesc* t = ct("AL_DEF");
    // The row is deleted through the table calls, past the SP records, so r still counts as loaded
    // and knows nothing of it. The write must be ended before the save starts its own on the same
    // table.
    ASSERT_EQ(cdb_begin_write(t), 0);
    ASSERT_EQ(cdb_goto(t, "0000000001"), 0);
    ASSERT_EQ(cdb_delete(t), 0);
    ASSERT_EQ(cdb_end_write(t), 0);
    put(r, "F_LIMIT", "2");
    char msg[256];
    ASSERT_EQ(sp_validate_record(r, msg, sizeof msg, nullptr, 0, 1), 0);
    commit(r);
    ASSERT_EQ(save(), 0);
    auto live = rows("aldef.cdb");
    ASSERT_EQ(live.size(), 1u);
    EXPECT_TRUE(has(live[0], "2")) << live[0];
}

// Holds every lock of a CT's files through a handle of its own while alive.
class OtherHandle {
public:
    OtherHandle(const std::string& cdb, const std::string& mdx) {
        data_ = dbf_open(cdb.c_str());
        // The order matters: the index is opened only if the data file is, and the locks are taken
        // only with both open. If one step fails, locked_ stays false and the destructor won't
        // unlock.
        if (data_ && dbf_index_open(data_, mdx.c_str()) && dbf_lock_all(data_) == 0)
            locked_ = true;
        // With the lock wait at 0, a save that meets the locks fails at once. It is set after this
        // object has taken its own locks, and the old value is kept for the destructor.
        wait_ = dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    }
    ~OtherHandle() {
        // Restored in every case, as the constructor changes the wait even when it got no lock.
        // The unlock needs the open handle, so closing comes last.
        dbf_kit_set(DBF_SW_LOCK_WAIT, wait_);
        if (locked_)
            dbf_unlock(data_);
        if (data_)
            dbf_close(data_);
    }
    // A constructor can't return a failure, so tests must assert this first. Without the locks the
    // save would simply go through.
    bool locked() const { return locked_; }

private:
    DbfData* data_ = nullptr;
    bool locked_ = false;
    int wait_ = 0;
};

// The fault: a failing append in a multi-record CT lost the element's
// other rows (they were deleted first).
TEST_F(SpSave, AMultiRecordCtLockedElsewhereKeepsRowsAndCrossReferencesByteForByte) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    for (const char* c : {"HI", "LO"})
        ASSERT_NE(define("DLG_ALCOND", "TANK", "[2]", {{"S_GROUP", "G1"}, {"F_COND", c}}),
                  nullptr);
    ASSERT_EQ(save(), 0);
    ASSERT_NE(sp_load_element_records(ct("AL_COND"), "TANK", "[2]"), nullptr);
    // This third condition is only in memory. The files hold two rows, and the save below is the
    // one that would make them three.
    ASSERT_NE(define("DLG_ALCOND", "TANK", "[2]", {{"S_GROUP", "G1"}, {"F_COND", "LOLO"}}),
              nullptr);
    std::vector<std::string> files = {"alcond.cdb", "alcond.mdx", "qvxref.cdb", "qvxref.mdx"};
    std::vector<std::string> before;
    // Taken after the last load and define, so only the failing save lies between these bytes and
    // the comparison. The index files and the cross-reference table are included, not just the
    // rows.
    for (const std::string& f : files)
        before.push_back(file_bytes(f.c_str()));
    {
        OtherHandle other(app_.file("alcond.cdb"), app_.file("alcond.mdx"));
        ASSERT_TRUE(other.locked());
        // Called directly instead of through save(), so that the records are freed only after the
        // other handle has let go of its locks.
        EXPECT_EQ(sp_save_all("TANK", nullptr, nullptr), -1);
    }
    sp_free_all_records();
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(file_bytes(files[i].c_str()) == before[i]) << files[i];
    EXPECT_EQ(rows("alcond.cdb").size(), 2u);
    EXPECT_EQ(xrefs("TANK", "[2]", "AL_COND").size(), 2u);
    TestHostCall c = testhost_last("host_message_box");
    // An empty hook means that no message box was recorded. The box is expected to carry the title
    // of the CT that failed.
    ASSERT_FALSE(c.hook.empty());
    EXPECT_EQ(c.args[1], "Alarm conditions");
}

// The fault: failing writes of the cross-reference table while the
// element's old references were deleted were reported as success.  Every
// failing file operation of the save: it fails or the element is complete;
// never fewer rows than before, no lock left.
TEST_F(SpSave, AMultiRecordSaveUnderFaultsFailsOrIsComplete) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    for (const char* c : {"HI", "LO"})
        ASSERT_NE(define("DLG_ALCOND", "TANK", "[2]", {{"S_GROUP", "G1"}, {"F_COND", c}}),
                  nullptr);
    ASSERT_EQ(save(), 0);
    std::vector<std::string> files = {"alcond.cdb", "alcond.mdx", "qvxref.cdb", "qvxref.mdx"};
    // Closing is repeated until the table is no longer open, since one call may not be enough. The
    // tables of the titles go first, then the databases, so that the files can be replaced with no
    // handle on them.
    auto close_all = [&] {
        sp_free_all_records();
        for (int i = 0; i < ac_title_count(); ++i)
            for (TableDesc* t = ac_title_tasks()[i].tables; t; t = t->next)
                while (t->open)
                    tagdb_close_table(t);
        anim_close_databases();
    };
    // Everything is closed before the bytes are read, so the snapshot matches the state in which
    // fresh() puts the files back.
    close_all();
    std::vector<std::string> before;
    for (const std::string& f : files)
        before.push_back(file_bytes(f.c_str()));
    int quiet = cdb_kit_quiet(1);
    // Builds the same start for every fault point: files as saved with two rows, databases open,
    // the element loaded and a third condition pending. The restore must come between closing and
    // opening. An ASSERT in here leaves only the lambda, not the test.
    auto fresh = [&] {
        close_all();
        for (size_t i = 0; i < files.size(); ++i)
            ASSERT_TRUE(test_write_file(app_.file(files[i].c_str()), before[i]));
        ASSERT_EQ(anim_open_databases(), 0);
        ASSERT_NE(sp_load_element_records(ct("AL_COND"), "TANK", "[2]"), nullptr);
        ASSERT_NE(define("DLG_ALCOND", "TANK", "[2]", {{"S_GROUP", "G1"}, {"F_COND", "LOLO"}}),
                  nullptr);
    };
    // fresh() prepares a run, the second function is the save that meets the fault, and the third
    // checks the outcome. It gets the number n of the fault point and whether the save reported
    // success.
    long points = test_each_fault(
        OSL_FAULT_ALL, fresh, [&] { return sp_save_all("TANK", nullptr, nullptr) == 0; },
        [&](long n, bool ok) {
            sp_free_all_records();
            TableDesc* cond = ct("AL_COND");
            // The save may leave this table closed, in which case there is no lock depth to look
            // at. The cross-reference table below must still be open.
            if (cond->open) {
                EXPECT_EQ(cond->open->lock_depth, 0) << n;
            }
            TableDesc* x = tagdb_table(TAGDB_XREF);
            ASSERT_TRUE(x && x->open) << n;
            EXPECT_EQ(x->open->lock_depth, 0) << n;
            EXPECT_EQ(cdb_in_write(x), 0) << n;
            size_t live = rows("alcond.cdb").size();
            size_t refs = xrefs("TANK", "[2]", "AL_COND").size();
            if (ok) {
                EXPECT_EQ(live, 3u) << n;
                EXPECT_EQ(refs, 3u) << n;
            }
            // A save that fails may already have written the third row, so 2 and 3 are both
            // allowed then. Fewer than 2 would mean that a row saved earlier was lost. After a
            // success, only 3 passes the checks above.
            EXPECT_TRUE(live == 2 || live == 3) << n << ": " << live << " rows";
            EXPECT_GE(refs, 2u) << n;
        });
    cdb_kit_quiet(quiet);
    // Guards against a loop that passes because it hardly met a file operation.
    EXPECT_GT(points, 10);
}

// The fault: a failing CT was reported as success.  The other CTs are
// still saved.
TEST_F(SpSave, ACtLockedElsewhereFailsTheSaveButNotTheOtherCts) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    // This first session creates the files that are locked later, and its one row is what must
    // still be there at the end.
    ASSERT_NE(define("DLG_ALDEF", "TANK", "[0]", {{"S_UNIT", "M"}}), nullptr);
    ASSERT_EQ(save(), 0);
    ASSERT_NE(define("DLG_ALDEF", "TANK", "[1]", {{"S_UNIT", "M"}}), nullptr);
    // Two records of different tasks are now pending, one in the CT that gets locked and one in
    // LOG_DEF.
    ASSERT_NE(define("DLG_LOGDEF", "TANK", "[1]", {{"S_LOGGRP", "L1"}}), nullptr);
    {
        OtherHandle other(app_.file("aldef.cdb"), app_.file("aldef.mdx"));
        ASSERT_TRUE(other.locked());
        // One failing CT makes the whole result -1, even though the row and reference of LOG_DEF
        // are written, as the counts below show.
        EXPECT_EQ(sp_save_all("TANK", nullptr, nullptr), -1);
    }
    sp_free_all_records();
    EXPECT_EQ(rows("aldef.cdb").size(), 1u);
    EXPECT_EQ(rows("logdef.cdb").size(), 1u);
    EXPECT_EQ(xrefs("TANK", "[1]", "LOG_DEF").size(), 1u);
    EXPECT_TRUE(xrefs("TANK", "[1]", "AL_DEF").empty());
}

TEST_F(SpSave, ApplyToAllElementsCopiesElementThreeWithItsOwnSubscripts) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    // The dimension 4 gives the elements [0] to [3]. Only [3] is defined by hand, and the commit
    // has to supply the other three.
    ASSERT_EQ(add_tag("TANK4", "ANALOG", "4", ""), 0);
    ::SpRecord* r = sp_load_tag_records("TANK4", "[3]", alarms(), nullptr);
    EXPECT_EQ(r, nullptr);
    r = sp_new_record(ct("AL_DEF"), "TANK4", "[3]", SP_NEW);
    ASSERT_NE(r, nullptr);
    put(r, "S_UNIT", "M");
    put(r, "F_LIMIT", "7");
    char msg[256];
    ASSERT_EQ(sp_validate_record(r, msg, sizeof msg, nullptr, 0, 1), 0) << msg;
    ASSERT_EQ(sp_commit_record(r, SP_APPLY_ALL), 0);
    EXPECT_EQ(testhost_count("host_message_box"), 0); // flag 1 copies without asking
    ASSERT_EQ(save(), 0);
    auto live = rows("aldef.cdb");
    ASSERT_EQ(live.size(), 4u);
    for (const char* subs : {"[0]", "[1]", "[2]", "[3]"}) {
        std::string full = std::string("TANK4") + subs;
        int n = 0;
        for (const std::string& row : live)
            if (has(row, full.c_str())) {
                // Counting per element shows that each copy carries its own subscripts. Four rows
                // all naming TANK4[3] would pass the total above but not this.
                ++n;
                EXPECT_TRUE(has(row, "7")) << row;
            }
        EXPECT_EQ(n, 1) << full;
        EXPECT_EQ(xrefs("TANK4", subs, "AL_DEF").size(), 1u) << subs;
    }
}

// ---------------------------------------------------------------------------
// SpLoad

TEST_F(SpLoad, AMemberTagIsRefusedBeforeAnyCt) {
    EXPECT_EQ(sp_load_tag_records("TANK1.HI", "", alarms(), nullptr), nullptr);
    TestHostCall c = testhost_last("host_message_box");
    ASSERT_FALSE(c.hook.empty());
    EXPECT_NE(c.args[0].find("TANK1.HI"), std::string::npos) << c.args[0];
    EXPECT_EQ(c.args[1], "Loading Tag Configuration");
    // No element records and no open table show that the name was refused before the CT was
    // touched.
    EXPECT_EQ(ct("AL_DEF")->elem_records, nullptr);
    EXPECT_EQ(ct("AL_DEF")->open, nullptr);
}

TEST_F(SpLoad, BadSubscriptsAreNamed) {
    // The record array for TANK is made first, so that the subscripts are what the load has to
    // object to.
    ASSERT_NE(sp_new_record_array(ct("AL_DEF"), "TANK"), nullptr);
    EXPECT_EQ(sp_load_element_records(ct("AL_DEF"), "TANK", "[5]"), nullptr);
    TestHostCall c = testhost_last("host_message_box");
    ASSERT_FALSE(c.hook.empty());
    EXPECT_NE(c.args[0].find("[5]"), std::string::npos) << c.args[0];
    // The box has the title of the CT here, whereas the refusal of a member tag comes under the
    // general title of loading a tag.
    EXPECT_EQ(c.args[1], "Alarm definitions");
}

// The fault: a row reached through a cross-reference passed when its tag
// name differed but its subscripts matched, so another tag's row was edited.
TEST_F(SpLoad, ACrossReferenceToAnotherTagsRowIsRefused) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    // The order of the two sessions fixes the record numbers that the references below rely on:
    // GRID[1][1] becomes row 1 and TANK[1] row 2.
    ASSERT_NE(define("DLG_ALDEF", "GRID", "[1][1]", {{"S_UNIT", "M"}}), nullptr);
    ASSERT_EQ(save(), 0); // one tag per session
    ASSERT_NE(define("DLG_ALDEF", "TANK", "[1]", {{"S_UNIT", "M"}}), nullptr);
    ASSERT_EQ(save(), 0);
    // A stale cross-reference of PUMP1 into TANK[1]'s row (row 2), and one
    // of TANK[2] into GRID[1][1]'s row (row 1).
    ASSERT_EQ(tagdb_add_xref(nullptr, "PUMP1", "TAGNAME", "AL_DEF", "M", "0000000002", "",
                             "ALMTEST", "SHARED"),
              0);
    ASSERT_EQ(tagdb_add_xref(nullptr, "TANK[2]", "TAGNAME", "AL_DEF", "M", "0000000001", "",
                             "ALMTEST", "SHARED"),
              0);
    EXPECT_EQ(sp_load_tag_records("PUMP1", "", alarms(), nullptr), nullptr);
    TestHostCall c = testhost_last("host_message_box");
    ASSERT_FALSE(c.hook.empty());
    EXPECT_NE(c.args[0].find("PUMP1"), std::string::npos) << c.args[0];
    sp_free_all_records();
    // Cleared so that the count of 1 below covers only the box of the second refusal.
    testhost_reset();
    EXPECT_EQ(sp_load_tag_records("TANK", "[2]", alarms(), nullptr), nullptr);
    EXPECT_EQ(testhost_count("host_message_box"), 1);
    // The right tags still load.
    sp_free_all_records();
    EXPECT_NE(sp_load_tag_records("TANK", "[1]", alarms(), nullptr), nullptr);
}

TEST_F(SpLoad, TableAndValueListCtsLoadOncePerDomain) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl XBase is not installed";
    // Rows of the option CTs, saved through records of their own.
    const char* units[][3] = {{"M", "metres", "SHARED"}, {"M", "again", "SHARED"},
                              {"KG", "kilograms", "SHARED"}, {"S", "seconds", "USER"}};
    for (auto& u : units) {
        ::SpRecord* r = sp_new_record(ct("AL_UNIT"), nullptr, "", 0);
        ASSERT_NE(r, nullptr);
        put(r, "S_UNITNAME", u[0]);
        put(r, "F_UNITNAME", u[0]);
        put(r, "F_UNITTEXT", u[1]);
        // The domain is given for each row. S goes to USER, so it must be absent from the options
        // offered to a SHARED record.
        put(r, "DOMAIN", u[2]);
    }
    const char* sevs[][2] = {{"1", "Minor"}, {"2", "Major"}};
    for (auto& s : sevs) {
        ::SpRecord* r = sp_new_record(ct("AL_SEV"), nullptr, "", 0);
        ASSERT_NE(r, nullptr);
        put(r, "S_SEVNUM", s[0]);
        put(r, "F_SEVNUM", s[0]);
        put(r, "F_SEVTEXT", s[1]);
    }
    // A further record of a CT without tag takes the validated mark off the
    // first: validated all at the end.
    for (const char* name : {"AL_UNIT", "AL_SEV"})
        for (::SpRecord* r = sp_element_first(ct(name), 0); r; r = r->next)
            r->flags |= SP_VALIDATED;
    ASSERT_EQ(save(), 0);
    // All four rows are stored, the second M too. The duplicate is dropped when the table is
    // loaded, not when it is saved.
    ASSERT_EQ(rows("alunit.cdb").size(), 4u);

    ASSERT_NE(define("DLG_ALDEF", "TANK", "[0]", {{"S_UNIT", "KG"}}), nullptr);
    // Two SHARED rows with the same key text give one record; USER's none.
    std::vector<std::string> units_seen;
    for (const char* o = sp_first_table_option(sp_element_first(ct("AL_DEF"), 0), "S_UNIT"); o;
         o = sp_next_table_option(sp_element_first(ct("AL_DEF"), 0), "S_UNIT"))
        units_seen.emplace_back(o);
    // The rows were written as M, M, KG, S, so the options come in key order and not in row order.
    EXPECT_EQ(units_seen, (std::vector<std::string>{"KG", "M"}));
    EXPECT_EQ(ct("AL_UNIT")->elem_flags & SP_LOAD_TABLE, SP_LOAD_TABLE);
    ::SpRecord* r = sp_element_first(ct("AL_DEF"), 0);
    EXPECT_STREQ(sp_get_value(r, "C_UNITTEXT"), "kilograms");
    // Pointers are compared: the related record is the very one in AL_UNIT's list, not a copy of
    // it.
    EXPECT_EQ(sp_related_table_record(r), sp_find_record_by_value(ct("AL_UNIT"), "KG"));
    std::vector<std::string> sev_seen;
    for (const char* o = sp_first_list_option(r, "F_SEV"); o; o = sp_next_list_option(r, "F_SEV"))
        sev_seen.emplace_back(o);
    // An option of a value list joins two columns, the number and its text, as in 1:Minor. The
    // loop below asks for the text column alone.
    EXPECT_EQ(sev_seen, (std::vector<std::string>{"1:Minor", "2:Major"}));
    std::vector<std::string> listed;
    for (const char* v = sp_list_first_value(ct("AL_SEV"), "F_SEVTEXT"); v;
         v = sp_list_next_value(ct("AL_SEV"), "F_SEVTEXT"))
        listed.emplace_back(v);
    EXPECT_EQ(listed, (std::vector<std::string>{"Minor", "Major"}));
}
