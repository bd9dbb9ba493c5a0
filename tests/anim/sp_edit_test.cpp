// Tests of editing SP records (anim/sp_edit.cpp): commit and the copy to
// every element, retargeting tag texts, revert, delete marks, sorting.
#include "anim/sp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/anim/sp_fixture.h"

namespace {

// Adds two array tags to the base fixture: TANK4 with the elements 0 to 3 and TEN with 0 to 9.
// Commit treats such tags differently from a scalar tag like PUMP1, because a record of one
// element can be copied to the others.
class SpCommit : public SpTest {
protected:
    void SetUp() override {
        SpTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(add_tag("TANK4", "ANALOG", "4", ""), 0);
        ASSERT_EQ(add_tag("TEN", "ANALOG", "10", ""), 0);
    }
    // A new record of the element with a value typed and validated.
    ::SpRecord* typed(const char* ctname, const char* tag, const char* subs) {
        ::SpRecord* r = sp_new_record(ct(ctname), tag, subs, SP_NEW);
        EXPECT_NE(r, nullptr) << tag << subs;
        // The flag is set directly and sp_validate_record is not called, so a test can commit a
        // record without filling in whatever a full check might ask for.
        if (r)
            r->flags |= SP_VALIDATED;
        return r;
    }
    // Looks only at whether an element has a record at all. One marked deleted still counts here,
    // although the copy itself does not count it.
    static std::vector<int> elements_with_records(const TableDesc* t) {
        std::vector<int> out;
        for (int e = 0; e < sp_element_count(t); ++e)
            if (sp_element_first(t, e))
                out.push_back(e);
        return out;
    }
};
// A suite of its own that shares the tags and helpers of SpCommit.
class SpEdit : public SpCommit {};
class SpSort : public SpTest {};

} // namespace

// ---------------------------------------------------------------------------
// SpCommit

TEST_F(SpCommit, TakesTheEditTextsAndMarksTheRecord) {
    ::SpRecord* r = typed("AL_DEF", "PUMP1", "");
    ASSERT_NE(r, nullptr);
    put(r, "F_LIMIT", "12");
    // Set to show that a commit takes back a delete mark, together with the SP_NEW flag the record
    // was made with.
    r->flags |= SP_DELETED;
    ASSERT_EQ(sp_commit_record(r, 0), 0);
    EXPECT_EQ(committed(r, "LIMIT"), "12");
    // Only the value that was typed is marked dirty. The tag value, filled in when the record was
    // made, stays unmarked.
    EXPECT_EQ(sp_find_value(r, "F_LIMIT", nullptr)->dirty, SP_DIRTY);
    EXPECT_EQ(sp_find_value(r, "F_TAG", nullptr)->dirty, 0u);
    EXPECT_EQ(r->flags, SP_CHANGED | SP_VALIDATED); // 2 and 4 gone
    // A scalar tag never asks.
    EXPECT_EQ(testhost_count("host_message_box"), 0);
    EXPECT_EQ(sp_commit_record(nullptr, 0), -1);
    ::SpRecord stray{};
    // No record of AL_SEV has been made in this test, so its table has no array of elements for
    // the commit to work on.
    stray.table = ct("AL_SEV");
    EXPECT_EQ(sp_commit_record(&stray, 0), -1); // no record array
}

TEST_F(SpCommit, MultiRecordDropsDeletedRecordsWithoutOwner) {
    TableDesc* cond = ct("AL_COND");
    ::SpRecord* a = typed("AL_COND", "PUMP1", "");
    ::SpRecord* b = typed("AL_COND", "PUMP1", "");
    ::SpRecord* c = typed("AL_COND", "PUMP1", "");
    ASSERT_TRUE(a && b && c);
    b->flags |= SP_DELETED;
    // Committing one record commits the whole list of its element: c loses SP_NEW and becomes
    // changed too. The deleted b has no owner, so it is dropped from the list, and its pointer
    // must not be used after this.
    ASSERT_EQ(sp_commit_record(a, 0), 0);
    EXPECT_EQ(count(cond, 0), 2);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(a->flags & SP_NEW, 0u);
    EXPECT_EQ(c->flags & SP_NEW, 0u);
    EXPECT_NE(c->flags & SP_CHANGED, 0u);
}

TEST_F(SpCommit, ElementThreeOfFourGoesToEveryElementWithItsOwnSubscripts) {
    ::SpRecord* r = typed("AL_INFO", "TANK4", "[3]");
    ASSERT_NE(r, nullptr);
    put(r, "S_INFOGRP", "G");
    // SP_APPLY_ALL copies without asking, so no answer has to be scripted.
    ASSERT_EQ(sp_commit_record(r, SP_APPLY_ALL), 0);
    EXPECT_EQ(testhost_count("host_message_box"), 0);
    TableDesc* t = ct("AL_INFO");
    EXPECT_EQ(elements_with_records(t), (std::vector<int>{0, 1, 2, 3}));
    // Element 3 holds the source record, so only the three copies are checked.
    for (int e = 0; e < 3; ++e) {
        ::SpRecord* c = sp_element_first(t, e);
        std::string full = "TANK4[" + std::to_string(e) + "]";
        // Unlike the committed source, the copies carry SP_NEW.
        EXPECT_EQ(c->flags, SP_NEW | SP_CHANGED | SP_VALIDATED) << e;
        EXPECT_EQ(col(c, "TAGNAME"), full);
        // Texts that named TANK4[3] must name the element of the copy, so for element 0 VAR1 is
        // "TANK4[0]" and MSG is "TANK4[0] = %d". INFOGRP names no element and is copied as typed.
        EXPECT_EQ(col(c, "VAR1"), full);
        EXPECT_EQ(committed(c, "VAR1"), full);
        EXPECT_EQ(col(c, "MSG"), full + " = %d");
        EXPECT_EQ(col(c, "INFOGRP"), "G");
        EXPECT_EQ(count(t, e), 1);
    }
}

TEST_F(SpCommit, TheQuestionDecides) {
    // The flags decide whether the box appears and the answer then decides about the copy.
    // SP_APPLY_ASK_ALT picks the other text and forces the question even next to SP_APPLY_ALL.
    // SP_APPLY_ALL alone copies although a No is scripted, and SP_APPLY_NEVER does not copy
    // although a Yes is.
    struct Case {
        uint32_t apply;
        long answer;        // scripted answer of the box (0 Yes)
        int boxes;          // questions asked
        const char* key;    // text asked (catalogue key)
        bool copied;
    } cases[] = {
        {0, 0, 1, "APPTOALLDIM", true},
        {0, 1, 1, "APPTOALLDIM", false},
        {SP_APPLY_ASK_ALT, 0, 1, "APPTOALLDIM2", true},
        {SP_APPLY_ALL | SP_APPLY_ASK_ALT, 1, 1, "APPTOALLDIM2", false},
        {SP_APPLY_ALL, 1, 0, nullptr, true},
        {SP_APPLY_NEVER, 0, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        // Clears the recorded calls, so the number of boxes belongs to this case alone.
        testhost_reset();
        testhost_script("host_message_box", c.answer);
        ::SpRecord* r = typed("AL_DEF", "TANK4", "[3]");
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(sp_commit_record(r, c.apply), 0) << c.apply;
        EXPECT_EQ(testhost_count("host_message_box"), c.boxes) << c.apply;
        if (c.key) {
            TestHostCall q = testhost_last("host_message_box");
            EXPECT_EQ(q.args[0], msg_lookup(c.key)) << c.apply;
            EXPECT_EQ(q.args[1], "Alarm definitions");
            EXPECT_EQ(q.args[2], "18");
        }
        // Either all four elements of TANK4 have a record or only the one committed.
        EXPECT_EQ(elements_with_records(ct("AL_DEF")).size(), c.copied ? 4u : 1u) << c.apply;
        sp_free_all_records();
    }
}

TEST_F(SpCommit, AnotherElementWithARowOrRecordStopsTheCopy) {
    // Element 5 of TEN has a row (its cross-reference).
    ASSERT_EQ(tagdb_add_xref(nullptr, "TEN[5]", "TAGNAME", "AL_DEF", "M", "0000000001", "",
                             "ALMTEST", "SHARED"),
              0);
    ::SpRecord* r = typed("AL_DEF", "TEN", "[0]");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(sp_commit_record(r, 0), 0);
    // The row of element 5 rules the copy out before the question, so the user is not asked
    // although the flags are 0.
    EXPECT_EQ(testhost_count("host_message_box"), 0);
    EXPECT_EQ(elements_with_records(ct("AL_DEF")), (std::vector<int>{0}));
    sp_free_all_records();
    // Element 2 of TANK4 has a live record in memory.
    ASSERT_NE(typed("AL_DEF", "TANK4", "[2]"), nullptr);
    ::SpRecord* s = typed("AL_DEF", "TANK4", "[0]");
    ASSERT_EQ(sp_commit_record(s, SP_APPLY_ALL), 0);
    // One occupied element stops the copy altogether: elements 1 and 3 were free and still get
    // nothing, even with SP_APPLY_ALL.
    EXPECT_EQ(elements_with_records(ct("AL_DEF")), (std::vector<int>{0, 2}));
    // A record marked deleted does not count.
    sp_element_first(ct("AL_DEF"), 2)->flags |= SP_DELETED;
    ASSERT_EQ(sp_commit_record(s, SP_APPLY_ALL), 0);
    EXPECT_EQ(elements_with_records(ct("AL_DEF")), (std::vector<int>{0, 1, 2, 3}));
    // The copy goes into the record already there and clears its delete mark.
    EXPECT_EQ(sp_element_first(ct("AL_DEF"), 2)->flags & SP_DELETED, 0u); // revived
}

// ---------------------------------------------------------------------------
// SpEdit

// The fault: the first substring was replaced, so TANK[1] inside BIGTANK[1]
// became BIGTANK[2], another tag.
TEST_F(SpEdit, RetargetReplacesOnlyWholeTagNames) {
    // A match counts only as a whole name. A letter or a point before it, or a further subscript
    // after it, makes it part of another name, while a blank or a domain with a colon before it
    // and a point after it are allowed. The third case shows that the search goes on past a false
    // match.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"TANK[1]", "TANK[2]"},
        {"BIGTANK[1]", "BIGTANK[1]"},
        {"BIGTANK[1] TANK[1]", "BIGTANK[1] TANK[2]"},
        {"SHARED:TANK[1]", "SHARED:TANK[2]"},
        {"TANK[1].HI", "TANK[2].HI"},
        {"TANK[1][0]", "TANK[1][0]"},
        {"X.TANK[1]", "X.TANK[1]"},
        {"TANK[1] TANK[1]", "TANK[2] TANK[1]"}, // the first occurrence only
        {"", ""},
    };
    ::SpRecord* r = sp_new_record(ct("AL_INFO"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    for (const Case& c : cases) {
        // Both fields, and both the edit and the committed text of each, are filled, because
        // retargeting has to treat them alike.
        for (const char* f : {"F_VAR1", "F_MSG"}) {
            SpValue* v = sp_find_value(r, f, nullptr);
            std::strcpy(v->edit, c.text);
            std::strcpy(v->committed, c.text);
        }
        ASSERT_EQ(sp_retarget_tag_texts(r, "TANK[1]", "TANK[2]"), 0);
        EXPECT_EQ(col(r, "VAR1"), c.want) << c.text;
        EXPECT_EQ(committed(r, "VAR1"), c.want) << c.text;
        EXPECT_EQ(col(r, "MSG"), c.want) << c.text;
    }
    EXPECT_EQ(col(r, "TAGNAME"), "TANK[1]"); // ct_ptag values are not retargeted
    // A result wider than the field leaves the text as it was.
    std::string full(44, 'A');
    full += "[1]"; // 47 of 48
    SpValue* var = sp_find_value(r, "F_VAR1", nullptr);
    std::strcpy(var->edit, full.c_str());
    // The subscript grows from "[1]" to "[10]", which takes the text from 47 to exactly 48
    // characters.
    ASSERT_EQ(sp_retarget_tag_texts(r, full.c_str(), (std::string(44, 'A') + "[10]").c_str()), 0);
    EXPECT_EQ(std::string(var->edit), std::string(44, 'A') + "[10]"); // 48 fits
    std::strcpy(var->edit, (std::string(44, 'A') + "[10]").c_str());
    ASSERT_EQ(sp_retarget_tag_texts(r, (std::string(44, 'A') + "[10]").c_str(),
                                    (std::string(44, 'A') + "[100]").c_str()),
              0);
    // "[100]" would need 49 characters. The call still returns 0, so the return value does not
    // tell a caller that a text was left as it was.
    EXPECT_EQ(std::string(var->edit), std::string(44, 'A') + "[10]");
    EXPECT_EQ(sp_retarget_tag_texts(nullptr, "A", "B"), -1);
}

TEST_F(SpEdit, RevertDropsTheSessionsUncommittedRecordsOfAMultiRecordCt) {
    TableDesc* cond = ct("AL_COND");
    ::SpRecord* a = sp_new_record(cond, "PUMP1", "", 0);
    ASSERT_NE(a, nullptr);
    put(a, "F_CLIMIT", "5");
    // Assigned and not added, so the record looks like one read from storage, which a revert has
    // to keep.
    a->flags = SP_LOADED | SP_VALIDATED;
    ASSERT_EQ(sp_commit_record(a, 0), 0);
    ::SpRecord* b = sp_new_record(cond, "PUMP1", "", SP_NEW);
    ASSERT_NE(b, nullptr);
    put(a, "F_CLIMIT", "6");
    a->flags |= SP_DELETED;
    // Takes the edit text back to the committed "5", clears the delete mark on a and drops b,
    // which was new and never committed. The pointer b is invalid afterwards.
    ASSERT_EQ(sp_revert_record(a), 0);
    EXPECT_EQ(col(a, "LIMIT"), "5");
    EXPECT_EQ(a->flags & SP_DELETED, 0u);
    EXPECT_EQ(count(cond, 0), 1);
    EXPECT_EQ(sp_revert_record(nullptr), -1);
    EXPECT_EQ(sp_revert_values(nullptr), -1);
}

TEST_F(SpEdit, MarkDeletedKeepsLoadedRecordsAndDropsNewOnes) {
    TableDesc* cond = ct("AL_COND");
    ::SpRecord* a = sp_new_record(cond, "PUMP1", "", 0);
    ::SpRecord* b = sp_new_record(cond, "PUMP1", "", SP_NEW);
    ::SpRecord* c = sp_new_record(cond, "PUMP1", "", 0);
    ASSERT_TRUE(a && b && c);
    // Three origins in one list: a as loaded from the tables, b new in this session, c gathered
    // from an object.
    a->flags = SP_LOADED | SP_VALIDATED;
    c->flags = SP_FROM_OBJ;
    put(a, "F_CLIMIT", "9");
    // Passing a marks the whole list of its element. Loaded and gathered records must stay in it,
    // since a later save needs them to delete what is stored, while b has nothing stored and is
    // dropped at once.
    ASSERT_EQ(sp_mark_records_deleted(a), 0);
    EXPECT_EQ(count(cond, 0), 2);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(a->flags, SP_LOADED | SP_VALIDATED | SP_CHANGED | SP_DELETED);
    EXPECT_EQ(c->flags, SP_FROM_OBJ | SP_CHANGED | SP_DELETED);
    // The typed "9" no longer counts as a change once the record is to be deleted.
    EXPECT_EQ(sp_find_value(a, "F_CLIMIT", nullptr)->dirty, 0u);
    EXPECT_EQ(sp_mark_records_deleted(nullptr), -1);
}

TEST_F(SpEdit, MarkEveryElementOfATag) {
    TableDesc* def = ct("AL_DEF");
    // Nothing of this CT has been made yet, so there is no array to walk and the call fails
    // instead of doing nothing.
    EXPECT_EQ(sp_mark_ct_records_deleted(def, "TANK"), -1); // no record array
    for (const char* s : {"[0]", "[2]"}) {
        ::SpRecord* r = sp_new_record(def, "TANK", s, 0);
        ASSERT_NE(r, nullptr);
        r->flags = SP_LOADED;
    }
    // Every element of the array is visited. Element 1 has no record and is passed over without an
    // error.
    ASSERT_EQ(sp_mark_ct_records_deleted(def, "TANK"), 0);
    EXPECT_EQ(sp_element_first(def, 0)->flags, SP_LOADED | SP_CHANGED | SP_DELETED);
    EXPECT_EQ(sp_element_first(def, 1), nullptr); // nothing to load
    EXPECT_EQ(sp_element_first(def, 2)->flags, SP_LOADED | SP_CHANGED | SP_DELETED);
    sp_free_all_records();
    ASSERT_NE(sp_new_record(def, "PUMP1", "", 0), nullptr);
    // The record array exists this time, so the refusal comes from the tag being scalar.
    EXPECT_EQ(sp_mark_ct_records_deleted(def, "PUMP1"), -1); // no dimensions
}

// ---------------------------------------------------------------------------
// SpSort

TEST_F(SpSort, ByConditionStable) {
    // The second case gives the full order of known conditions: HIHI, HI, LO, LOLO, ON, OFF, TGL.
    // Others follow behind in the order they had. In the first case HIHI at position 2 comes
    // first, then the two LO at 0 and 3 in their old order, then the unknown X1 at 1, giving 2, 0,
    // 3, 1.
    struct Case {
        std::vector<const char*> conds;
        std::vector<int> want; // positions of the records before the sort
    } cases[] = {
        {{"LO", "X1", "HIHI", "LO"}, {2, 0, 3, 1}},
        {{"TGL", "OFF", "ON", "LOLO", "LO", "HI", "HIHI"}, {6, 5, 4, 3, 2, 1, 0}},
        {{"Y", "X", "HI"}, {2, 0, 1}},
        {{"HI", "HI", "HI"}, {0, 1, 2}},
        {{"LO"}, {0}},
    };
    TableDesc* cond = ct("AL_COND");
    for (const Case& c : cases) {
        std::vector<::SpRecord*> made;
        for (const char* k : c.conds) {
            ::SpRecord* r = sp_new_record(cond, "PUMP1", "", SP_NEW);
            ASSERT_NE(r, nullptr);
            std::strcpy(sp_find_value(r, "F_COND", nullptr)->edit, k);
            made.push_back(r);
        }
        ::SpRecord* first = sp_sort_by_cond(sp_element_first(cond, 0), "PUMP1", "");
        // The sort may change the head of the list, so the returned record must also be the one
        // the element now starts with.
        EXPECT_EQ(first, sp_element_first(cond, 0));
        std::vector<int> got;
        // Turns the sorted list back into positions of creation. A lost or doubled record would
        // show as a list of another length.
        for (::SpRecord* r = first; r; r = r->next)
            for (size_t i = 0; i < made.size(); ++i)
                if (made[i] == r)
                    got.push_back((int)i);
        EXPECT_EQ(got, c.want) << c.conds[0];
        sp_free_all_records();
    }
}

TEST_F(SpSort, WithoutConditionOrElementTheListStays) {
    TableDesc* unit = ct("AL_UNIT");
    ::SpRecord* a = sp_new_record(unit, nullptr, "", 0);
    ::SpRecord* b = sp_new_record(unit, nullptr, "", 0);
    ASSERT_TRUE(a && b);
    // The CT has no COND column to sort by, so the head passed in comes back and the order stays.
    EXPECT_EQ(sp_sort_by_cond(a, nullptr, ""), a); // no COND column
    EXPECT_EQ(a->next, b);
    TableDesc* cond = ct("AL_COND");
    ::SpRecord* x = sp_new_record(cond, "TANK", "[1]", 0);
    ::SpRecord* y = sp_new_record(cond, "TANK", "[1]", 0);
    // x keeps its own condition text, and y is made the highest, so a sort that does take place
    // must bring y to the front.
    std::strcpy(sp_find_value(y, "F_COND", nullptr)->edit, "HIHI");
    // The subscript names no element of TANK, so the list is left alone. The call after it sorts
    // the same list with the right subscript and returns y.
    EXPECT_EQ(sp_sort_by_cond(x, "TANK", "[7]"), x); // no such element
    EXPECT_EQ(sp_sort_by_cond(x, "TANK", "[1]"), y);
    EXPECT_EQ(sp_sort_by_cond(nullptr, "TANK", "[1]"), nullptr);
}
