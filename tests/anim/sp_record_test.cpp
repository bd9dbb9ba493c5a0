// Tests of the SP records in memory (anim/sp.h, sp_record.cpp).
#include "anim/sp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anim/sp_int.h"
#include "tests/anim/sp_fixture.h"

namespace {

// Builds a descriptor with dimensions and nothing else; value-initialisation leaves every other
// member zero. The sizes are copied without a bound check, so a caller must pass no more of them
// than t.dims can hold.
TableDesc bare_table(std::vector<int32_t> dims) {
    TableDesc t{};
    t.dim_count = (int32_t)dims.size();
    for (size_t i = 0; i < dims.size(); ++i)
        t.dims[i] = dims[i];
    return t;
}

} // namespace

// ---------------------------------------------------------------------------
// SpElement

TEST(SpElement, FlatIndexOfSubscripts) {
    // Elements are numbered row by row, with the last subscript running fastest. For dims {3, 4},
    // "[1][3]" is 1*4 + 3 = 7; for {2, 3, 4}, "[1][2][3]" is 1*12 + 2*4 + 3 = 23. A subscript text
    // that does not name exactly one element gives -1.
    struct Case {
        std::vector<int32_t> dims;
        const char* subs;
        int want;
    } cases[] = {
        {{}, "", 0},            // a scalar's only element
        {{}, "[2]", -1},        // subscripts on a CT without dimensions
        {{3}, "[2]", 2},        //
        {{3}, "", -1},          // count differs
        {{3, 4}, "[1][3]", 7},  //
        {{3, 4}, "[2][3]", 11}, // the last element
        {{3, 4}, "[0][0]", 0},  //
        {{3, 4}, "[1]", -1},    // too few
        {{3, 4}, "[1][1][1]", -1},
        {{3, 4}, "[3][0]", -1}, // not below its dimension: would lie outside the array
        {{3, 4}, "[0][4]", -1}, //
        {{3}, "[x]", -1},       // syntax
        {{2, 3, 4}, "[1][2][3]", 23},
    };
    // The descriptor is rebuilt for each case, so no dimension of one case can leak into the next.
    for (const Case& c : cases) {
        TableDesc t = bare_table(c.dims);
        EXPECT_EQ(sp_element_index(&t, c.subs), c.want) << c.subs << " dims " << c.dims.size();
    }
}

TEST(SpElement, SubscriptsOfIndex) {
    // The inverse of the table above: index 7 in {3, 4} splits into 7 / 4 = 1 and 7 % 4 = 3. That
    // table has 12 elements, so 11 is the highest index accepted and 12 is refused, as is a
    // negative one. A scalar accepts index 0 alone and gives an empty text.
    struct Case {
        std::vector<int32_t> dims;
        int index;
        int rc;
        const char* want;
    } cases[] = {
        {{}, 0, 0, ""},        {{3}, 2, 0, "[2]"},        {{3, 4}, 7, 0, "[1][3]"},
        {{3, 4}, 11, 0, "[2][3]"}, {{3, 4}, 12, -1, ""}, {{3, 4}, -1, -1, ""},
        {{}, 1, -1, ""},       {{3, 0}, 0, -1, ""}, // a product of 0
    };
    for (const Case& c : cases) {
        TableDesc t = bare_table(c.dims);
        // The buffer starts with junk so that the refused cases prove the function empties it, and
        // not merely leaves it alone.
        char buf[64] = "junk";
        EXPECT_EQ(sp_element_subscripts(&t, c.index, buf, sizeof buf), c.rc) << c.index;
        EXPECT_STREQ(buf, c.want) << c.index;
    }
}

// Ties the two conversions together: whatever text the one writes, the other must read back to the
// same index. 24 is 2*3*4, so the loop covers the whole table.
TEST(SpElement, EveryElementRoundTrips) {
    TableDesc t = bare_table({2, 3, 4});
    for (int i = 0; i < 24; ++i) {
        char buf[64];
        // ASSERT, because after a failure buf would hold no subscripts worth converting back.
        ASSERT_EQ(sp_element_subscripts(&t, i, buf, sizeof buf), 0);
        EXPECT_EQ(sp_element_index(&t, buf), i) << buf;
    }
}

namespace sp_record_suite {
// The suite is named after the record; inside, ::SpRecord is the record type.
using SpRecord = SpTest;

// ---------------------------------------------------------------------------
// SpRecord: CTs and dialogs

TEST_F(SpRecord, DialogNamesOfEveryLoadedTaskInLoadOrder) {
    // The result is an array of strings ended by a null pointer. It has to be given back through
    // sp_free_dialog_names, so the names are copied into std::string first and compared
    // afterwards.
    char** names = sp_list_dialog_names();
    ASSERT_NE(names, nullptr);
    std::vector<std::string> got;
    for (char** p = names; *p; ++p)
        got.emplace_back(*p);
    sp_free_dialog_names(names);
    EXPECT_EQ(got, (std::vector<std::string>{"DLG_ALDEF", "DLG_ALCOND", "DLG_ALGROUP",
                                             "DLG_ALINFO", "DLG_LOGDEF", "DLG_LOGRATE"}));
}

// Dialog and CT names are matched without regard to case, and an unknown or null name gives null.
// The lookups that take a task stay within that task, while sp_find_ct_in_all searches across
// tasks.
TEST_F(SpRecord, LookupsByDialogAndName) {
    EXPECT_EQ(sp_find_task_by_dialog("dlg_lograte"), logging());
    EXPECT_EQ(sp_find_task_by_dialog("DLG_ALCOND"), alarms());
    EXPECT_EQ(sp_find_task_by_dialog("NOSUCH"), nullptr);
    EXPECT_EQ(sp_find_task_by_dialog(nullptr), nullptr);
    EXPECT_EQ(sp_find_ct_by_dialog(alarms(), "Dlg_AlInfo"), ct("AL_INFO"));
    EXPECT_EQ(sp_find_ct_by_dialog(alarms(), "DLG_LOGDEF"), nullptr); // another task's
    EXPECT_EQ(sp_find_ct(alarms(), "al_cond"), ct("AL_COND"));
    EXPECT_EQ(sp_find_ct(alarms(), "LOG_DEF"), nullptr);
    EXPECT_EQ(sp_find_ct(alarms(), nullptr), nullptr);
    // ASSERT guards the dereference in the next check.
    ASSERT_NE(sp_find_ct_in_all("log_def"), nullptr);
    EXPECT_EQ(sp_find_ct_in_all("log_def")->task, logging());
    EXPECT_EQ(sp_ct_by_name("AL_SEV"), ct("AL_SEV"));

    // Unlike dialog names, field names must match in case: "f_limit" has length 0. Length 0 also
    // stands for a field of another dialog and for an unknown dialog, where the task passed in is
    // null.
    struct Case {
        const char* dialog;
        const char* field;
        int want;
    } cases[] = {
        {"DLG_ALDEF", "F_LIMIT", 8},     {"DLG_ALDEF", "S_UNIT", 8},  // key field
        {"DLG_ALDEF", "C_UNITTEXT", 20}, {"DLG_ALDEF", "f_limit", 0}, // exact
        {"DLG_ALDEF", "NOSUCH", 0},      {"DLG_LOGDEF", "F_LIMIT", 0},
        {"NOSUCH", "F_LIMIT", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sp_field_length(sp_find_task_by_dialog(c.dialog), c.dialog, c.field), c.want)
            << c.dialog << " " << c.field;
}

// A brace counts even after other characters, as in "X{T1}". Null and empty text are simply no
// placeholder.
TEST_F(SpRecord, PlaceholderBracesOrQuestionMark) {
    struct Case {
        const char* text;
        int want;
    } cases[] = {{"{T1}", 1}, {"X{T1}", 1}, {"?PUMP", 1}, {"PUMP", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(sp_has_placeholder(c.text), c.want) << (c.text ? c.text : "(null)");
}

// ---------------------------------------------------------------------------
// SpRecord: making and deleting records

TEST_F(SpRecord, NewRecordTakesTheTagElementAndItsTexts) {
    // sp_new_record reads the tag's dimensions and stores them in the CT's descriptor, so t is
    // inspected after the call. TANK is an array of 3, which makes "[2]" its last element.
    TableDesc* t = ct("AL_DEF");
    ::SpRecord* r = sp_new_record(t, "TANK", "[2]", SP_NEW);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(t->dim_count, 1);
    EXPECT_EQ(t->dims[0], 3);
    EXPECT_EQ(r->element, 2);
    EXPECT_EQ(r->flags, SP_NEW);
    EXPECT_EQ(r->table, t);
    EXPECT_EQ(sp_element_first(t, 2), r);
    EXPECT_EQ(col(r, "TAGNAME"), "TANK[2]");
    // The tag text is set as committed text too, so a fresh record does not start with its own tag
    // as a pending change.
    EXPECT_EQ(committed(r, "TAGNAME"), "TANK[2]");
    EXPECT_EQ(col(r, "PRIO"), "LOW"); // ct_key default
    EXPECT_EQ(col(r, "LIMIT"), "");
    EXPECT_EQ(col(r, "DOMAIN"), "SHARED");
    // The tag's value is reached both by its shortcut and by its column name; both must give the
    // same node, not two copies.
    EXPECT_EQ(sp_tag_value(r), sp_find_value(r, nullptr, "TAGNAME"));

    // Value order: fields, keys, control fields, domain.
    std::vector<std::string> kinds;
    // A value's kind is told by which descriptor pointer it carries. A "?" in the string would
    // reveal a value that has none of the four.
    for (::SpValue* v = r->values; v; v = v->next)
        kinds.push_back(v->field ? "F" : v->key ? "K" : v->control ? "C" : v->domain ? "D" : "?");
    std::string order;
    for (auto& k : kinds)
        order += k;
    EXPECT_EQ(order, "FFFFFFFKCD"); // six fields and ROWID
}

TEST_F(SpRecord, NewRecordDomainIsTheCurrentDomain) {
    // The domain is taken from this global when the record is made, so it has to be set before
    // sp_new_record. Other tests here see "SHARED" because they leave it alone.
    std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "USER");
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "PUMP1", "", SP_NEW);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(col(r, "DOMAIN"), "USER");
}

// No record may come out of a tag that cannot be resolved to one element. TANK has 3 elements, so
// "[3]" is one past the end, and "[1][1]" has one subscript too many.
TEST_F(SpRecord, NewRecordFailures) {
    struct Case {
        const char* ct;
        const char* tag;
        const char* subs;
    } cases[] = {
        {"AL_DEF", "NOSUCHTAG", ""}, // TAGDIMEN cannot be read
        {"AL_DEF", "TANK", "[3]"},   // no such element
        {"AL_DEF", "TANK", ""},      // an array tag needs its subscripts
        {"AL_DEF", "TANK", "[1][1]"},
        {"AL_DEF", "TANK", "[a]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sp_new_record(ct(c.ct), c.tag, c.subs, SP_NEW), nullptr) << c.tag << c.subs;
        // Dropping the records after each case also drops the element array and its dimensions, so
        // each case reads its tag afresh.
        sp_free_all_records();
    }
    EXPECT_EQ(sp_new_record(nullptr, "TANK", "[1]", 0), nullptr);
}

// GRID has dimensions 3 and 4: "[1][3]" is element 1*4 + 3 = 7 of 12. The tag text is kept with
// both subscripts as given.
TEST_F(SpRecord, GridElementSeven) {
    TableDesc* t = ct("AL_DEF");
    ::SpRecord* r = sp_new_record(t, "GRID", "[1][3]", SP_NEW);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->element, 7);
    EXPECT_EQ(sp_element_count(t), 12);
    EXPECT_EQ(col(r, "TAGNAME"), "GRID[1][3]");
}

// A placeholder stands for a tag not yet known, so it has no dimensions to read. The "[2]" passed
// with it is dropped from both the element number and the tag text.
TEST_F(SpRecord, PlaceholderAndRelateKeyedUseElementZero) {
    ::SpRecord* p = sp_new_record(ct("AL_DEF"), "{T1}", "[2]", SP_NEW);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->element, 0);
    EXPECT_EQ(ct("AL_DEF")->dim_count, 0);
    EXPECT_EQ(col(p, "TAGNAME"), "{T1}");
    // The relate-keyed CT does not follow the tag's dimensions.
    ::SpRecord* g = sp_new_record(ct("AL_GROUP"), "TANK", "[2]", SP_NEW);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->element, 0);
    EXPECT_EQ(ct("AL_GROUP")->dim_count, 0);
}

// The message and variable texts are derived from the tag with its subscripts. They are written as
// committed text as well, so they do not look like edits by the user.
TEST_F(SpRecord, AlInfoOfElementTwo) {
    ::SpRecord* r = sp_new_record(ct("AL_INFO"), "TANK", "[2]", SP_NEW);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(col(r, "MSG"), "TANK[2] = %d");
    EXPECT_EQ(committed(r, "MSG"), "TANK[2] = %d");
    EXPECT_EQ(col(r, "VAR1"), "TANK[2]");
    // Cleared on revival, the rule is applied again.
    put(r, "F_MSG", "changed");
    // Clearing does not simply blank the record: a text derived from the tag is built anew, here
    // replacing "changed".
    sp_clear_record_values(r);
    EXPECT_EQ(col(r, "MSG"), "TANK[2] = %d");
}

// The fault: a second record on a live element of an ordinary CT became a
// second row of that element at the save.
TEST_F(SpRecord, OrdinaryCtHoldsOneRecordPerElement) {
    // Asking again for an occupied element returns the existing record with its edits wiped: LIMIT
    // goes from "50" to empty, while the tag and the PRIO default are filled in again.
    TableDesc* t = ct("AL_DEF");
    ::SpRecord* first = sp_new_record(t, "TANK", "[1]", SP_NEW);
    ASSERT_NE(first, nullptr);
    put(first, "F_LIMIT", "50");
    first->flags = SP_LOADED | SP_VALIDATED | SP_CHANGED; // as loaded and validated
    ::SpRecord* second = sp_new_record(t, "TANK", "[1]", SP_NEW);
    EXPECT_EQ(second, first);
    EXPECT_EQ(count(t, 1), 1);
    // SP_VALIDATED goes, since the cleared values have not been checked, and the SP_NEW passed in
    // is not added to the existing flags.
    EXPECT_EQ(first->flags, SP_LOADED | SP_CHANGED); // flag 8 kept: the save updates the row
    EXPECT_EQ(col(first, "LIMIT"), "");
    EXPECT_EQ(committed(first, "LIMIT"), "");
    EXPECT_EQ(col(first, "TAGNAME"), "TANK[1]");
    EXPECT_EQ(col(first, "PRIO"), "LOW");
}

TEST_F(SpRecord, MultiRecordCtGetsASecondRecord) {
    // AL_COND may hold several records per element. The same call that returned the old record for
    // AL_DEF appends one here, at the end of the element's list, so creation order is kept.
    TableDesc* t = ct("AL_COND");
    ::SpRecord* a = sp_new_record(t, "TANK", "[1]", SP_NEW);
    ::SpRecord* b = sp_new_record(t, "TANK", "[1]", SP_NEW);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(count(t, 1), 2);
    EXPECT_EQ(a->next, b);
}

// What deletion does depends on the kind of CT, on whether the record was loaded and on whether it
// is alone on its element. The result is 0 in all these outcomes, so a caller cannot tell from it
// whether the record still exists.
TEST_F(SpRecord, DeleteRules) {
    // The only loaded record of an ordinary CT is kept, unmarked.
    TableDesc* def = ct("AL_DEF");
    ::SpRecord* r = sp_new_record(def, "TANK", "[0]", 0);
    ASSERT_NE(r, nullptr);
    r->flags = SP_LOADED | SP_CHANGED | SP_VALIDATED;
    // The record stays in its element and loses SP_CHANGED and SP_VALIDATED; SP_DELETED is not
    // set.
    EXPECT_EQ(sp_delete_record(r), 0);
    EXPECT_EQ(sp_element_first(def, 0), r);
    EXPECT_EQ(r->flags, SP_LOADED);
    // A record that was never loaded goes.
    ::SpRecord* n = sp_new_record(def, "TANK", "[2]", SP_NEW);
    EXPECT_EQ(sp_delete_record(n), 0);
    // Looked up through the element and not through n, which no longer belongs to the list.
    EXPECT_EQ(sp_element_first(def, 2), nullptr);

    // The only record of a multi-record CT is marked deleted; a further one goes.
    TableDesc* cond = ct("AL_COND");
    ::SpRecord* a = sp_new_record(cond, "TANK", "[0]", 0);
    a->flags = SP_LOADED | SP_VALIDATED;
    ::SpRecord* b = sp_new_record(cond, "TANK", "[0]", SP_NEW);
    // Being loaded does not keep a from being unlinked as long as b shares its element. From here
    // on a must not be used.
    EXPECT_EQ(sp_delete_record(a), 0); // not the only one: unlinked
    EXPECT_EQ(sp_element_first(cond, 0), b);
    // With a gone, b is the last record. It was never loaded, yet it is marked and not unlinked:
    // for this kind of CT the count decides, not the origin.
    EXPECT_EQ(sp_delete_record(b), 0);
    EXPECT_EQ(sp_element_first(cond, 0), b);
    EXPECT_EQ(b->flags & SP_DELETED, SP_DELETED);

    // Relate-keyed likewise.
    ::SpRecord* g = sp_new_record(ct("AL_GROUP"), nullptr, "", 0);
    EXPECT_EQ(sp_delete_record(g), 0);
    EXPECT_EQ(g->flags & SP_DELETED, SP_DELETED);

    // Not in the list, no array.
    ::SpRecord stray{};
    stray.table = def;
    stray.element = 1;
    EXPECT_EQ(sp_delete_record(&stray), -1);
    stray.table = ct("AL_UNIT");
    EXPECT_EQ(sp_delete_record(&stray), -1);
    EXPECT_EQ(sp_delete_record(nullptr), -1);
}

// A new record requested on an element whose only record is marked deleted reuses that record, so
// pointers to it stay valid and the element's count does not grow.
TEST_F(SpRecord, RevivingADeletedRecord) {
    // Multi-record: the deleted record comes back cleared, without 2 and 0x40.
    TableDesc* cond = ct("AL_COND");
    ::SpRecord* a = sp_new_record(cond, "TANK", "[1]", 0);
    put(a, "F_CLIMIT", "80");
    put(a, "S_GROUP", "G1");
    a->flags = SP_LOADED | SP_VALIDATED;
    // sp_delete_record sets the mark here because a is alone on its element; with a second record
    // it would have been unlinked and there would be nothing to revive.
    ASSERT_EQ(sp_delete_record(a), 0);
    ::SpRecord* again = sp_new_record(cond, "TANK", "[1]", SP_NEW);
    EXPECT_EQ(again, a);
    // Exact comparison: the deletion mark and SP_VALIDATED are both gone, SP_LOADED survives, and
    // SP_NEW is not added although it was passed.
    EXPECT_EQ(a->flags, SP_LOADED);
    EXPECT_EQ(col(a, "LIMIT"), "");
    EXPECT_EQ(col(a, "COND"), "HI"); // ct_key default
    EXPECT_EQ(col(a, "GROUP"), "");
    EXPECT_EQ(col(a, "DOMAIN"), "SHARED"); // kept
    EXPECT_EQ(count(cond, 1), 1);

    // Ordinary CT: the record marked deleted is cleared, its flags unchanged.
    TableDesc* def = ct("AL_DEF");
    ::SpRecord* d = sp_new_record(def, "TANK", "[1]", 0);
    put(d, "F_LIMIT", "5");
    // The flags are set by hand because sp_delete_record does not mark the only loaded record of
    // an ordinary CT.
    d->flags = SP_LOADED | SP_DELETED | SP_CHANGED;
    EXPECT_EQ(sp_new_record(def, "TANK", "[1]", SP_NEW), d);
    // The deletion mark stays on here, in contrast to the multi-record case above; only the values
    // are reset.
    EXPECT_EQ(d->flags, SP_LOADED | SP_DELETED | SP_CHANGED);
    EXPECT_EQ(col(d, "LIMIT"), "");
}

// Freeing reaches the CTs of both tasks and resets the array, the dimensions and the load flags
// together. Stale dimensions would misplace elements of the next tag, and stale load flags would
// claim that sources had already been read.
TEST_F(SpRecord, FreeAllClearsTheBlocks) {
    TableDesc* def = ct("AL_DEF");
    TableDesc* log = ct("LOG_DEF");
    ASSERT_NE(sp_new_record(def, "GRID", "[2][1]", SP_NEW), nullptr);
    ASSERT_NE(sp_new_record(log, "TANK", "[0]", SP_NEW), nullptr);
    def->elem_flags = SP_LOAD_CTOBJ | SP_LOAD_TABLE;
    EXPECT_EQ(sp_free_all_records(), 0);
    for (TableDesc* t : {def, log}) {
        EXPECT_EQ(t->elem_records, nullptr);
        EXPECT_EQ(t->dim_count, 0);
        EXPECT_EQ(t->elem_flags, 0u);
    }
    // A new array takes the next tag's dimensions.
    ::SpRecord* r = sp_new_record(def, "TANK", "[2]", SP_NEW);
    ASSERT_NE(r, nullptr);
    // GRID had set two dimensions; after the release TANK sets one.
    EXPECT_EQ(def->dim_count, 1);
}

// ---------------------------------------------------------------------------
// SpRecord: has-record

TEST_F(SpRecord, HasRecordFromTheRecordsInMemory) {
    // An unknown dialog is answered with 0, the same as a dialog without a record.
    EXPECT_EQ(sp_tag_has_record("NOSUCH", "TANK", "[1]", nullptr), 0);
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "[1]", nullptr), 1);
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "[0]", nullptr), 0);
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "[7]", nullptr), 0);
    // With records in memory, empty subscripts mean element 0. The record sits on element 1, so
    // the answer is 0.
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "", nullptr), 0); // element 0
    // A record marked deleted no longer counts, even though it is still in its element's list.
    r->flags |= SP_DELETED;
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "[1]", nullptr), 0);
}

// When memory has no record for the element, the cross-reference rows decide. A row counts if its
// CT is the dialog's and its column is the one holding the CT's tag; a row under LIMIT shows only
// that the tag is used there.
TEST_F(SpRecord, HasRecordThroughTheCrossReferences) {
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "[1]", nullptr), 0);
    ASSERT_EQ(tagdb_add_xref(nullptr, "TANK[1]", "TAGNAME", "AL_DEF", "U1", "0000000001", "",
                             "ALMTEST", "SHARED"),
              0);
    ASSERT_EQ(tagdb_add_xref(nullptr, "TANK[2]", "LIMIT", "AL_DEF", "U1", "0000000002", "",
                             "ALMTEST", "SHARED"),
              0);
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "[1]", nullptr), 1);
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "", nullptr), 1); // any element
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "[2]", nullptr), 0); // not the ct_ptag column
    EXPECT_EQ(sp_tag_has_record("DLG_ALCOND", "TANK", "[1]", nullptr), 0); // another CT
    // With another element in memory, an element not loaded yet still has its row.
    ASSERT_NE(sp_new_record(ct("AL_DEF"), "TANK", "[0]", SP_NEW), nullptr);
    // Memory holds element 0 alone, so for element 1 the search must go on to the cross-references
    // and not stop at the empty element.
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "[1]", nullptr), 1);
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "TANK", "[2]", nullptr), 0);
    // None of these questions, including those answered with 0, may bother the user with a box.
    EXPECT_EQ(testhost_count("host_message_box"), 0);
}

// A placeholder has no entry to look up, so its records are sought among the objects attached to
// the given one. An attached object counts when its value names the CT, whatever the case:
// "al_cond" matches AL_COND but not AL_DEF.
TEST_F(SpRecord, HasRecordOfAPlaceholder) {
    ObjRecord* tvr = object(GT_TVR, "#5");
    ObjRecord* obj = object(GT_CTOBJ, "#6");
    ASSERT_NE(tvr, nullptr);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(sp_tag_has_record("DLG_ALCOND", "{T1}", "", tvr), 0);
    auto* d = static_cast<CtObjData*>(gobj_data(obj));
    ASSERT_NE(d, nullptr);
    // 8 bytes are the 7 characters of "al_cond" and the terminating null.
    d->value_length = 8;
    d->value = static_cast<uint8_t*>(gobj_mem_alloc(8));
    std::memcpy(d->value, "al_cond", 8);
    // obj was created last, so it is the back entry of the list. It leaves the list before it is
    // attached because the TVR then frees it; keeping it would free it twice.
    objects_.pop_back(); // freed with the TVR
    anim_test_attach(tvr, obj);
    EXPECT_EQ(sp_tag_has_record("DLG_ALCOND", "{T1}", "", tvr), 1);
    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "{T1}", "", tvr), 0);
    // Once gathered, the records in memory answer.
    ct("AL_COND")->elem_flags |= SP_LOAD_CTOBJ;
    // The object is still attached, but the flag says the objects have been read, so the empty
    // memory is taken as the full answer.
    EXPECT_EQ(sp_tag_has_record("DLG_ALCOND", "{T1}", "", tvr), 0);
    ASSERT_NE(sp_new_record(ct("AL_COND"), "{T1}", "", 0), nullptr);
    // The record was made under "{T1}" and is found under "?T1": placeholders share element 0 and
    // are not compared by text.
    EXPECT_EQ(sp_tag_has_record("DLG_ALCOND", "?T1", "", tvr), 1);
}

TEST_F(SpRecord, HasRecordOfARelateKeyedCt) {
    EXPECT_EQ(sp_tag_has_record("DLG_ALGROUP", "TANK", "", nullptr), 0); // empty table
    // The question has a side effect: the table is opened to look into it, and stays open.
    EXPECT_NE(ct("AL_GROUP")->open, nullptr);                            // opened, created
    ::SpRecord* g = sp_new_record(ct("AL_GROUP"), nullptr, "", 0);
    ASSERT_NE(g, nullptr);
    // The record was made without a tag, and TANK still finds it: in a relate-keyed CT the tag
    // does not select the element.
    EXPECT_EQ(sp_tag_has_record("DLG_ALGROUP", "TANK", "", nullptr), 1);
}

} // namespace sp_record_suite

namespace sp_value_suite {
using SpValue = SpTest;

// ---------------------------------------------------------------------------
// SpValue

TEST_F(SpValue, LookupByFieldAndColumn) {
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    // A value has a field name and a column name, and each argument is compared with its own kind
    // only: "LIMIT" is not found as a field, nor "F_LIMIT" as a column. If both are given, the
    // column is ignored. Case must match.
    struct Case {
        const char* field;
        const char* column;
        const char* want_column; // null: not found
    } cases[] = {
        {"F_LIMIT", nullptr, "LIMIT"},    {nullptr, "LIMIT", "LIMIT"},
        {"S_UNIT", nullptr, "UNIT"},      {nullptr, "UNIT", "UNIT"},
        {"DOMAIN", nullptr, "DOMAIN"},    {nullptr, "DOMAIN", "DOMAIN"}, // the domain: its column
        {"LIMIT", nullptr, nullptr},      {nullptr, "F_LIMIT", nullptr},
        {"f_limit", nullptr, nullptr},    {nullptr, nullptr, nullptr},
        {"F_LIMIT", "UNIT", "LIMIT"}, // the first non-null name counts
    };
    for (const Case& c : cases) {
        ::SpValue* v = sp_find_value(r, c.field, c.column);
        if (!c.want_column) {
            EXPECT_EQ(v, nullptr) << (c.field ? c.field : "") << "/" << (c.column ? c.column : "");
            // Leaves before the dereference below, since a null result is the expected one here.
            continue;
        }
        ASSERT_NE(v, nullptr) << (c.field ? c.field : "") << "/" << (c.column ? c.column : "");
        EXPECT_STREQ(sp_value_column(v), c.want_column) << c.want_column;
    }
    // The control value answers to its AC field name in both modes.
    ::SpValue* c1 = sp_find_value(r, "C_UNITTEXT", nullptr);
    ASSERT_NE(c1, nullptr);
    EXPECT_NE(c1->control, nullptr);
    EXPECT_EQ(sp_find_value(r, nullptr, "C_UNITTEXT"), c1);

    EXPECT_EQ(sp_is_key_value(r, "S_UNIT"), 1);
    EXPECT_EQ(sp_is_key_value(r, "F_LIMIT"), 0);
    EXPECT_EQ(sp_is_relation_value(r, "C_UNITTEXT"), 1);
    EXPECT_EQ(sp_is_relation_value(r, "S_UNIT"), 0);
    EXPECT_EQ(sp_value_length(r, "F_TAG"), 32);
    EXPECT_EQ(sp_value_length(r, "C_UNITTEXT"), 20);
    EXPECT_EQ(sp_value_length(r, "DOMAIN"), 8);
    // A length of 0 stands for an unknown field, while sp_default_value answers null where no
    // default exists, even for a field that is known.
    EXPECT_EQ(sp_value_length(r, "NOSUCH"), 0);
    EXPECT_STREQ(sp_default_value(r, "F_PRIO"), "LOW");
    EXPECT_EQ(sp_default_value(r, "F_LIMIT"), nullptr);
    EXPECT_EQ(sp_default_value(r, "S_UNIT"), nullptr);
}

TEST_F(SpValue, SetStoresCutsAndMarks) {
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    // The cases run in order on one record. The last row depends on the first: a null text is
    // refused and leaves "12345678", the first 8 of the 9 characters set earlier. Result 1 tells
    // the caller that other fields hang on this one.
    struct Case {
        const char* field;
        const char* text;
        int rc;
        const char* edit; // expected edit text afterwards
    } cases[] = {
        {"F_LIMIT", "123456789", 0, "12345678"}, // cut to the width
        {"DOMAIN", "USER", 0, "USER"},
        {"S_UNIT", "M", 1, "M"},                 // a key of a CT with control fields
        {"C_UNITTEXT", "typed", 0, ""},          // a control value is not stored
        {"NOSUCH", "x", -1, nullptr},
        {"F_LIMIT", nullptr, -1, "12345678"},    // null text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sp_set_value(r, c.field, c.text), c.rc) << c.field;
        // A null here means the field does not exist, so there is no value to inspect.
        if (c.edit) {
            ::SpValue* v = sp_find_value(r, c.field, nullptr);
            ASSERT_NE(v, nullptr);
            EXPECT_STREQ(v->edit, c.edit) << c.field;
        }
    }
    EXPECT_EQ(sp_set_value(nullptr, "F_LIMIT", "1"), -1);
    EXPECT_NE(r->flags & SP_CHANGED, 0u);
    EXPECT_EQ(sp_find_value(r, "F_LIMIT", nullptr)->dirty, SP_DIRTY);
    EXPECT_EQ(sp_find_value(r, "C_UNITTEXT", nullptr)->dirty, 0u);
    // Setting touches the edit text only; the committed text stays as the reference that the dirty
    // mark is measured against.
    EXPECT_STREQ(sp_find_value(r, "F_LIMIT", nullptr)->committed, ""); // edit only
    // A text equal to the committed one is not dirty.
    ::SpRecord* log = sp_new_record(ct("LOG_DEF"), "TANK", "[0]", SP_NEW);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(sp_set_value(log, "F_RATE", ""), 0);
    EXPECT_EQ(sp_find_value(log, "F_RATE", nullptr)->dirty, 0u);
    // The record is marked changed by the accepted call itself, although the value equals its
    // committed text and is not dirty.
    EXPECT_EQ(log->flags, SP_NEW | SP_CHANGED);
}

// The call reports success and still leaves no trace: a control text belongs to the related
// record, so trying to set it must not make this record look changed.
TEST_F(SpValue, ControlValueSetChangesNothing) {
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(sp_set_value(r, "C_UNITTEXT", "x"), 0);
    EXPECT_EQ(r->flags, SP_NEW);
}

TEST_F(SpValue, ValueListFieldKeepsTheValuePartOfAnOption) {
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    ::SpValue* v = sp_find_value(r, "F_SEV", nullptr);
    // Written straight into the edit text, since sp_set_value would itself cut it. The colon
    // stands at offset 1, so the next set keeps 1 character: "345" becomes "3".
    std::strcpy(v->edit, "2:Hi");
    EXPECT_EQ(sp_set_value(r, "F_SEV", "345"), 0);
    EXPECT_STREQ(v->edit, "3"); // the characters before the colon count
    // The same call now gives another result, because the limit comes from the text already in the
    // field, and "3" has no colon.
    EXPECT_EQ(sp_set_value(r, "F_SEV", "345"), 0);
    EXPECT_STREQ(v->edit, "345"); // no colon now: the width
}

TEST_F(SpValue, ControlFieldsFollowTheKey) {
    TableDesc* unit = ct("AL_UNIT");
    const char* units[][2] = {{"M", "metres"}, {"KG", "kilograms"}};
    for (auto& u : units) {
        ::SpRecord* ur = sp_new_record(unit, nullptr, "", 0);
        ASSERT_NE(ur, nullptr);
        put(ur, "F_UNITNAME", u[0]);
        put(ur, "F_UNITTEXT", u[1]);
    }
    // Both records sit on element 0: AL_UNIT is used without a tag and keeps several records
    // there, so the second call did not return the first record.
    EXPECT_EQ(count(unit, 0), 2);
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    // The key is looked up among the AL_UNIT records, and the matching one supplies the text: "KG"
    // gives "kilograms".
    EXPECT_EQ(sp_set_value(r, "S_UNIT", "KG"), 1);
    EXPECT_EQ(col(r, "UNIT"), "KG");
    EXPECT_STREQ(sp_get_value(r, "C_UNITTEXT"), "kilograms");
    // Reading the key refreshes from the key's own text.
    std::strcpy(sp_find_value(r, "S_UNIT", nullptr)->edit, "M");
    EXPECT_STREQ(sp_get_value(r, "S_UNIT"), "M");
    // Looks at the edit text and does not call sp_get_value, so that reading the key is proved to
    // have refreshed it.
    EXPECT_STREQ(sp_find_value(r, "C_UNITTEXT", nullptr)->edit, "metres");
    // An unknown key leaves the control text.
    EXPECT_EQ(sp_set_value(r, "S_UNIT", "X"), 1);
    // No unit is named "X", so the text of the last matching key stays; it is not blanked.
    EXPECT_STREQ(sp_find_value(r, "C_UNITTEXT", nullptr)->edit, "metres");
    EXPECT_EQ(sp_get_value(r, "NOSUCH"), nullptr);
}

TEST_F(SpValue, WalkGivesTheNamesInOrder) {
    ::SpRecord* r = sp_new_record(ct("LOG_DEF"), "TANK", "[0]", SP_NEW);
    ASSERT_NE(r, nullptr);
    std::vector<std::string> got;
    ::SpValue* cursor = nullptr;
    const char* column;
    const char* field;
    // A null cursor means both "start" and "finished", which calls for a do loop. One more call
    // after the end would begin again at the first value.
    do {
        ASSERT_EQ(sp_next_value(r, &cursor, &column, &field), 0);
        got.push_back(std::string(column ? column : "(null)") + "/" + (field ? field : "(null)"));
    } while (cursor);
    EXPECT_EQ(got, (std::vector<std::string>{"TAGNAME/F_LTAG", "RATE/F_RATE", "ROWID/ROWID",
                                             "LOGGRP/S_LOGGRP", "DOMAIN/(null)"}));
    // A control value gives both names null.
    ::SpRecord* d = sp_new_record(ct("AL_DEF"), "TANK", "[0]", SP_NEW);
    ::SpValue* c = sp_find_value(d, "C_UNITTEXT", nullptr);
    ::SpValue* at = c;
    // Non-null fillers show that the function writes both names itself, also on failure.
    column = field = "x";
    ASSERT_EQ(sp_next_value(d, &at, &column, &field), 0);
    EXPECT_EQ(column, nullptr);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(at, c->next);
    // No value left.
    ::SpRecord empty{};
    ::SpValue* none = nullptr;
    column = field = "x";
    EXPECT_EQ(sp_next_value(&empty, &none, &column, &field), -1);
    EXPECT_EQ(column, nullptr);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(none, nullptr);
}

} // namespace sp_value_suite

// Empty subclasses give these groups their own suite names. SpRecord and SpValue are also names of
// record types, so those suites use an alias inside a namespace instead.
class SpOption : public SpTest {};
class SpValidate : public SpTest {};

// ---------------------------------------------------------------------------
// SpOption

TEST_F(SpOption, EveryKindOfValue) {
    // The lists offered for AL_DEF come from records of other CTs in memory, so AL_SEV and AL_UNIT
    // are filled first.
    TableDesc* sev = ct("AL_SEV");
    const char* sevs[][2] = {{"1", "Minor"}, {"2", "Major"}};
    for (auto& s : sevs) {
        ::SpRecord* sr = sp_new_record(sev, nullptr, "", 0);
        ASSERT_NE(sr, nullptr);
        put(sr, "F_SEVNUM", s[0]);
        put(sr, "F_SEVTEXT", s[1]);
    }
    TableDesc* unit = ct("AL_UNIT");
    for (const char* u : {"M", "KG", "S"}) {
        ::SpRecord* ur = sp_new_record(unit, nullptr, "", 0);
        ASSERT_NE(ur, nullptr);
        put(ur, "F_UNITNAME", u);
    }
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    put(r, "F_LIMIT", "42");
    // Collects one option walk. The limit is essential: a plain field offers its own text on every
    // call, so a walk over F_LIMIT would never end by itself. Each text is copied before the next
    // call is made.
    auto walk = [&](const char* field, int most) {
        std::vector<std::string> got;
        for (const char* o = sp_first_option(r, field); o && (int)got.size() < most;
             o = sp_next_option(r, field))
            got.emplace_back(o);
        return got;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(walk("F_PRIO", 10), (V{"Low", "High"}));          // key list
    // Number and text are joined by a colon, the form from which sp_set_value takes the width of
    // the part before the colon.
    EXPECT_EQ(walk("F_SEV", 10), (V{"1:Minor", "2:Major"}));     // value list
    EXPECT_EQ(walk("S_UNIT", 10), (V{"M", "KG", "S"}));          // related table CT
    EXPECT_EQ(walk("F_LIMIT", 3), (V{"42", "42", "42"}));        // its own text, every call
    EXPECT_EQ(sp_first_option(r, "NOSUCH"), nullptr);
}

TEST_F(SpOption, ValueListEndsAtARecordWithoutTheColumns) {
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(sp_first_option(r, "F_SEV"), nullptr); // no records loaded
    // A value-list descriptor naming a column the list CT lacks.
    FieldDesc* sevf = sp_find_value(r, "F_SEV", nullptr)->field;
    ::SpRecord* sr = sp_new_record(ct("AL_SEV"), nullptr, "", 0);
    ASSERT_NE(sr, nullptr);
    // The descriptor belongs to the CT and not to this record, so the change would reach later
    // users. The pointer is saved and put back before other, a local array, goes out of scope.
    char* saved = sevf->validlist->third;
    char other[] = "NOSUCH";
    sevf->validlist->third = other;
    EXPECT_EQ(sp_first_option(r, "F_SEV"), nullptr);
    sevf->validlist->third = saved;
    // The record has both columns but they are empty, so the option is a bare colon. Null would
    // mean the end of the list.
    EXPECT_STREQ(sp_first_option(r, "F_SEV"), ":");
}

// ---------------------------------------------------------------------------
// SpValidate

TEST_F(SpValidate, AcceptsAndMarks) {
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    // The key must be filled, as an empty one is refused.
    put(r, "S_UNIT", "M");
    char msg[256] = "junk", name[32] = "junk";
    EXPECT_EQ(sp_validate_record(r, msg, sizeof msg, name, sizeof name, 1), 0);
    // On success the name buffer is emptied, so a caller can tell that no column was refused.
    EXPECT_STREQ(name, "");
    EXPECT_NE(r->flags & SP_VALIDATED, 0u);
    // Every data value went to the field check, none of the others.
    EXPECT_EQ(testhost_count("host_check_field_value"), 7);
}

TEST_F(SpValidate, Refusals) {
    // The scripted answers are used up in order, one per field check. In the first case the third
    // answer is the refusal, and LIMIT is the third value checked. The other two cases fail on
    // rules of the validation itself.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> values; // field name, text
        std::vector<long> checks;                                // scripted field-check answers
        const char* name;                                        // refused column ("" none)
        const char* in_msg;                                      // text expected in the message
    } cases[] = {
        {"field check refuses LIMIT", {{"S_UNIT", "M"}}, {0, 0, -1}, "LIMIT", "LIMIT"},
        {"empty key", {}, {}, "UNIT", "UNIT"},
        {"empty domain", {{"S_UNIT", "M"}, {"DOMAIN", ""}}, {}, "DOMAIN", "DOMAIN"},
    };
    for (const Case& c : cases) {
        // The box count below is read per case, so the host's records start afresh here.
        testhost_reset();
        ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
        ASSERT_NE(r, nullptr) << c.what;
        for (auto& [f, t] : c.values)
            put(r, f, t);
        for (long a : c.checks)
            testhost_script("host_check_field_value", a);
        char msg[256], name[32];
        EXPECT_EQ(sp_validate_record(r, msg, sizeof msg, name, sizeof name, 0), -1) << c.what;
        EXPECT_STREQ(name, c.name) << c.what;
        EXPECT_NE(std::strstr(msg, c.in_msg), nullptr) << c.what << ": " << msg;
        // A refused record must not carry the mark, or it would pass for a checked one.
        EXPECT_EQ(r->flags & SP_VALIDATED, 0u) << c.what;
        EXPECT_EQ(testhost_count("host_message_box"), 0) << c.what; // into the buffer only
        sp_free_all_records();
    }
}

TEST_F(SpValidate, DefaultsAndPlaceholders) {
    ::SpRecord* r = sp_new_record(ct("AL_DEF"), "TANK", "[1]", SP_NEW);
    ASSERT_NE(r, nullptr);
    put(r, "S_UNIT", "M");
    // An emptied field that has a default is filled during validation and does not cause a
    // refusal: PRIO comes back as "LOW".
    put(r, "F_PRIO", ""); // required with a default
    put(r, "F_HIVAL", "{LIM}");
    char msg[256];
    ASSERT_EQ(sp_validate_record(r, msg, sizeof msg, nullptr, 0, 1), 0);
    EXPECT_EQ(col(r, "PRIO"), "LOW");
    // args[2] is the text handed to the check, so this shows that the placeholder itself never got
    // there, not merely that one call fewer was made.
    for (const TestHostCall& call : testhost_calls_of("host_check_field_value"))
        EXPECT_NE(call.args[2], "{LIM}");
    EXPECT_EQ(testhost_count("host_check_field_value"), 6); // HIVAL passed over
    // Without the skip flag the placeholder is checked too.
    testhost_reset();
    // The same record is validated again with the last argument 0, and all 7 values are checked.
    ASSERT_EQ(sp_validate_record(r, msg, sizeof msg, nullptr, 0, 0), 0);
    EXPECT_EQ(testhost_count("host_check_field_value"), 7);
}

TEST_F(SpValidate, StructureMemberNameLength) {
    // A member's name is the tag, a separator and the member name, at most 32 characters. With a
    // 4-character member the tag may have 27. The limit applies only where a member would be made,
    // that is for an empty field or a number.
    struct Case {
        int tag_length;
        const char* hihi; // text of the 4-character member's field
        int rc;
    } cases[] = {
        {28, "", -1},   // 28 + 4 + 1 > 32
        {28, "75", -1}, // a number names the member too
        {27, "", 0},    // 27 + 4 + 1 = 32
        {28, "PUMP1", 0}, // a tag name: no member made, no limit
    };
    for (const Case& c : cases) {
        std::string tag = long_tag(c.tag_length);
        ::SpRecord* r = sp_new_record(ct("AL_DEF"), tag.c_str(), "", SP_NEW);
        ASSERT_NE(r, nullptr) << tag;
        put(r, "S_UNIT", "M");
        // A tag name here keeps F_HIVAL from needing a member of its own, so F_HIHIVAL alone
        // decides the result.
        put(r, "F_HIVAL", "PUMP1");
        put(r, "F_HIHIVAL", c.hihi);
        char msg[256] = "";
        EXPECT_EQ(sp_validate_record(r, msg, sizeof msg, nullptr, 0, 1), c.rc) << tag;
        if (c.rc != 0) {
            // The message states the longest tag allowed: 32 - 4 - 1 = 27.
            EXPECT_NE(std::strstr(msg, "27"), nullptr) << msg;
        }
        sp_free_all_records();
    }
}

namespace sp_record_suite {
using SpRecord = SpTest;

// ---------------------------------------------------------------------------
// Boxes and messages

TEST_F(SpRecord, Boxes) {
    // The caption comes first here, but the host call takes the text first, as the recorded
    // arguments show.
    sp_error_box("Cap", "Text");
    TestHostCall c = testhost_last("host_message_box");
    EXPECT_EQ(c.args, (std::vector<std::string>{"Text", "Cap", "32"}));
    // Answers are scripted before the question is asked. Yes is 0 and No is 1, so a caller must
    // not treat the result as true for Yes.
    testhost_script("host_message_box", 0);
    EXPECT_EQ(sp_question_box("Q", "Sure?"), 0); // OK counts as Yes
    EXPECT_EQ(testhost_last("host_message_box").args[2], "18");
    testhost_script("host_message_box", 1);
    EXPECT_EQ(sp_question_box("Q", "Sure?"), 1);
}

TEST_F(SpRecord, FormatNeverTrustsTheCatalogueText) {
    char buf[256];
    // A null second argument means that a single one is given.
    sp_format(buf, sizeof buf, "SPCTFLDERR", "LIMIT", nullptr);
    EXPECT_NE(std::strstr(buf, "LIMIT"), nullptr) << buf;
    // Two arguments for a one-argument text: joined, not formatted.
    sp_format(buf, sizeof buf, "SPCTFLDERR", "A", "B");
    EXPECT_NE(std::strstr(buf, " A B"), nullptr) << buf;
}

} // namespace sp_record_suite

// Every key the SP sources pass to sp_format, msg_lookup or a box has a
// text in the catalogue "anim".
TEST(SpMessages, EveryKeyOfTheSourcesHasAText) {
    std::set<std::string> keys;
    // Group 2 is the key. It is found where it is a string literal, as the third argument of
    // sp_format or the first of msg_lookup. The first two arguments of sp_format may not contain
    // commas. The pattern also spans line breaks, so wrapped calls are seen.
    const std::regex key_re("(sp_format\\([^,]+,[^,]+,|msg_lookup\\()\\s*\"([A-Za-z_0-9]+)\"");
    for (const char* file : {"sp_record.cpp", "sp_load.cpp", "sp_edit.cpp", "sp_ctobj.cpp"}) {
        std::ifstream in(std::string(QV_SOURCE_DIR "/anim/") + file);
        if (!in)
            continue;
        std::stringstream ss;
        ss << in.rdbuf();
        // The iterators refer to the characters of this string, so it must be a named variable
        // that outlives the loop.
        std::string text = ss.str();
        for (std::sregex_iterator it(text.begin(), text.end(), key_re), end; it != end; ++it)
            keys.insert((*it)[2]);
    }
    // Source files that cannot be opened are skipped, so without this check an empty set of keys
    // would let the test pass with nothing compared.
    EXPECT_TRUE(keys.count("SPCTFLDERR"));
    // Starts from an empty tree so that texts loaded elsewhere cannot answer for these catalogues;
    // the former tree is kept for the end.
    MsgNode* saved = msg_set_tree(nullptr);
    msg_set_root(QV_SOURCE_DIR "/data");
    msg_load_catalog("master");
    msg_load_catalog("anim");
    // A lookup that gives back the key itself has found no text, so equality is the failure.
    for (const std::string& k : keys)
        EXPECT_STRNE(msg_lookup(k.c_str()), k.c_str()) << k;
    // The inner call puts the former tree back and returns the one loaded here, which is then
    // freed. The tree in use is thus never the one being released.
    msg_free_tree(msg_set_tree(saved));
}
