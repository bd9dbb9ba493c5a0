// Tests of change requests: references grouped by task and CT, narrowing,
// validation of the new tag and the rewriting rule of one reference.
#include "tests/cfgdb/tge/tge_fixture.h"

#include <algorithm>

namespace {

// Checks what a change request holds after it is prepared and which edited tags are accepted,
// without carrying a change out. Tests put tags and cells into the fixture's tables, call
// prepare() and look at the task, CT and item lists, minimal sizes, types and domains in change_.
// Validation cases then set new_tag and mask and compare the return code and the "Canceled" box.
// Each case starts with testhost_reset(), because the boxes are counted from the last reset. Other
// tests call the list, rewriting and format functions directly on values built by hand.
std::vector<std::string> names_of(TgeName* list) {
    std::vector<std::string> out;
    for (TgeName* e = list; e; e = e->next)
        out.push_back(e->name);
    return out;
}

// Sets name and flags only and leaves the rest zero, which is enough for the name check and the
// rewriting rule. Flags "S" marks a structure and "M" a member.
TagRecord with_name(const char* name, const char* flags = "") {
    TagRecord t;
    std::memset(&t, 0, sizeof t);
    std::strcpy(t.name, name);
    std::strcpy(t.flags, flags);
    return t;
}

// Adds the two helpers with which the validation tables compare a refusal: the text that was shown
// and the text that was expected.
class TgeRequestTest : public TgeTest {
protected:
    // The text of the one "Canceled" box shown, or "" when none.
    std::string canceled_text() {
        // Several boxes, or one with another caption, also give "", so a refused case matches only
        // when exactly one box was shown. The return code is checked beside it, because "" alone
        // does not prove that a case passed.
        auto calls = testhost_calls_of("host_message_box");
        if (calls.size() != 1 || calls[0].args[1] != tge_msg("Canceled"))
            return "";
        return calls[0].args[0];
    }
    std::string fmt1(const char* key, const char* arg) {
        // The returned pointer is to this local buffer; the conversion to std::string copies the
        // text before the buffer goes away.
        char b[256];
        return tge_format(b, sizeof b, tge_msg(key), "s", arg);
    }
};

// "cells" and "xcells" have no task program and share the entry with the empty name; "tcells"
// belongs to tgetask. Its cell is added first and still expected last, since the entry without a
// program leads the list.
TEST_F(TgeRequestTest, PrepareGroupsReferencesByTaskAndCt) {
    ASSERT_EQ(add_tag("T", "10"), 0);
    add_cell(tcells_, "R1", "CELLTAG", "T[1]");
    add_cell(cells_, "R1", "CELLTAG", "T[4]");
    add_cell(xcells_, "R1", "CELLTAG", "T[2]");
    add_cell(cells_, "R2", "CELLTAG", "T[9]");
    ASSERT_EQ(prepare("T"), 0);
    EXPECT_EQ(tge_current_record(change_), &change_->current);
    // The current record has to be the first member of TagChange, so that a pointer to the change
    // is also a pointer to the record. Putting a member before it breaks this.
    EXPECT_EQ((void*)change_, (void*)&change_->current);
    EXPECT_STREQ(change_->current.name, "T");
    // The entry without a program first, then the task of "tcells".
    ASSERT_NE(change_->tasks, nullptr);
    EXPECT_STREQ(change_->tasks->name, "");
    ASSERT_NE(change_->tasks->next, nullptr);
    EXPECT_STREQ(change_->tasks->next->name, "tgetask");
    EXPECT_EQ(change_->tasks->next->next, nullptr);
    // Every item, task by task and CT by CT.
    std::vector<std::string> seen;
    TgeIter it;
    // The iterator also carries the CT entry of the item just returned, which is where the table
    // name comes from.
    for (TgeItem* i = tge_first_item(change_, &it); i; i = tge_next_item(&it))
        seen.push_back(std::string(it.table->table->name) + " " + i->xref.dimen);
    // Items come in the cross-reference walk's order within each CT entry.
    std::vector<std::string> cells;
    // Only the number of "cells" items is checked, not their order or the place of "xcells" among
    // them. The total of 4 and the last item pin down the grouping.
    for (auto& s : seen)
        if (s.rfind("cells ", 0) == 0)
            cells.push_back(s);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(cells.size(), 2u);
    EXPECT_EQ(seen.back(), "tcells [1]");
    EXPECT_EQ(change_->dim_count, 1);
    EXPECT_EQ(change_->min_sizes[0], 10); // T[9] needs 10
    // T has one dimension, so the sizes after the first stay 0.
    EXPECT_EQ(change_->min_sizes[1], 0);
    int n = 0;
    // Starting from a task limits the walk to that task: one item here, against four for the whole
    // change.
    for (TgeItem* i = tge_first_task_item(change_->tasks->next, &it); i; i = tge_next_item(&it))
        n++;
    EXPECT_EQ(n, 1);
    TgeTableWork* cells_entry = tge_find_table_work(change_->tasks->tables, cells_);
    ASSERT_NE(cells_entry, nullptr);
    EXPECT_EQ(cells_entry->count, 2);
    n = 0;
    for (TgeItem* i = tge_first_table_item(cells_entry, &it); i; i = tge_next_item(&it))
        n++;
    EXPECT_EQ(n, 2);
    // The user pointer.
    int mine = 0;
    // The change hands back the very pointer it was given; without a change the answer is null.
    tge_set_user_data(change_, &mine);
    EXPECT_EQ(tge_get_user_data(change_), &mine);
    EXPECT_EQ(tge_get_user_data(nullptr), nullptr);
}

// Three refusals, each with a message: an unknown tag, a cross-reference whose CT has no
// description, and a missing lock. The first two are also checked to leave change_ null.
TEST_F(TgeRequestTest, PrepareNeedsLockTagAndKnownCts) {
    ASSERT_EQ(add_tag("T"), 0);
    EXPECT_EQ(prepare("NOSUCH"), -1);
    EXPECT_EQ(change_, nullptr);
    EXPECT_EQ(testhost_count("host_message_box"), 1);
    // A cross-reference to a CT no AC file describes.
    testhost_reset();
    // Written straight to the cross-reference table, because add_cell() needs a table description
    // and NOCT has none.
    ASSERT_EQ(tagdb_add_xref(nullptr, "T", "COL", "NOCT", "R1", "0000000001", "", "X", "SHARED"),
              0);
    EXPECT_EQ(prepare("T"), -1);
    EXPECT_EQ(change_, nullptr);
    char want[256];
    tge_format(want, sizeof want, tge_msg("noct4xref"), "s", "NOCT");
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], want);
    // Without the exclusive lock.
    testhost_reset();
    // The reference to NOCT is still there and would fail the call as well, so the return code
    // proves little; the e_nolock text shows that the lock was what stopped it.
    elock_release_all();
    EXPECT_EQ(prepare("T"), -1);
    EXPECT_TRUE(shown("e_nolock"));
}

TEST_F(TgeRequestTest, AddingAReferenceOfAnUnknownColumn) {
    ASSERT_EQ(add_tag("T"), 0);
    ASSERT_EQ(prepare("T"), 0);
    XrefRecord x;
    // The record is filled by hand, so the call is tested apart from the walk that prepare()
    // makes. CTNAME is given in capitals and still finds the table named "cells".
    std::memset(&x, 0, sizeof x);
    std::strcpy(x.name, "T");
    std::strcpy(x.ctname, "CELLS");
    std::strcpy(x.column, "NOCOL");
    EXPECT_EQ(tge_add_xref_item(change_, &x, 0), -1);
    char want[256];
    tge_format(want, sizeof want, tge_msg("nocol4xref"), "ss", "NOCOL", "CELLS");
    EXPECT_EQ(box_texts(), std::vector<std::string>{want});
    // A reference from a drawing keeps the caller's flags.
    std::strcpy(x.column, "CELLTAG");
    // T has no cells in this test, so the item found first below must be this one. Its flags are
    // compared as a whole, which also shows that no other flag was added.
    EXPECT_EQ(tge_add_xref_item(change_, &x, TGE_ITEM_DRAWING), 0);
    TgeIter it;
    TgeItem* i = tge_first_item(change_, &it);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->flags, (uint32_t)TGE_ITEM_DRAWING);
    EXPECT_STREQ(i->field->name, "CELLTAG");
}

// T[4] and T[9] with dimension list 10: the minimal size is 10.
TEST_F(TgeRequestTest, DimensionChangesAgainstTheReferences) {
    ASSERT_EQ(add_tag("T", "10"), 0);
    add_cell(cells_, "R1", "CELLTAG", "T[4]");
    add_cell(cells_, "R2", "CELLTAG", "T[9]");
    ASSERT_EQ(prepare("T"), 0);
    // The 10 is the minimal size that T[9] demands: subscripts count from 0, so the highest one
    // plus one.
    char dimsize[128];
    tge_format(dimsize, sizeof dimsize, tge_msg("dimsize"), "dd", 0, 10);
    // "9" is below the minimum, while "10" and "12" hold every reference. "10,2" and "" change the
    // number of dimensions, which is refused whatever the sizes are. "1x" and "10," do not parse,
    // and 0 and 70000 are outside the range of a size.
    struct {
        const char* dims;
        std::string want; // "" passes
    } cases[] = {
        {"9", dimsize},
        {"12", ""},
        {"10", ""},
        {"10,2", tge_msg("dimchange")},
        {"", tge_msg("dimchange")},
        {"1x", tge_msg("e_baddimsyn")},
        {"10,", tge_msg("e_baddimsyn")},
        {"70000", tge_msg("e_baddimsiz")},
        {"0", tge_msg("e_baddimsiz")},
    };
    for (auto& c : cases) {
        testhost_reset();
        // Each case starts from the current tag, so the dimension list is the only difference and
        // nothing is left over from the case before. The mask selects the check to run.
        change_->new_tag = change_->current;
        std::strcpy(change_->new_tag.dimen, c.dims);
        change_->mask = TAG_CHG_DIMEN;
        EXPECT_EQ(tge_check_type_domain(change_), c.want.empty() ? 0 : -1) << c.dims;
        EXPECT_EQ(canceled_text(), c.want) << c.dims;
    }
    // A scalar tag cannot get dimensions.
    uint16_t none[TGE_MAX_DIMS] = {};
    testhost_reset();
    // With a count of 0 the tag is a scalar: any list is a change in the number of dimensions, and
    // only the empty list passes.
    EXPECT_EQ(tge_check_dim_change(none, 0, "5"), -1);
    EXPECT_EQ(canceled_text(), tge_msg("dimchange"));
    EXPECT_EQ(tge_check_dim_change(none, 0, ""), 0);
}

TEST_F(TgeRequestTest, MinimalSizesFromSubscripts) {
    // Sizes only grow. [4][2] raises 1,1 to 5,3; [1] would need just 2 and leaves the 5 alone; a
    // subscript text that is empty or does not parse changes nothing.
    uint16_t m[TGE_MAX_DIMS] = {1, 1};
    tge_min_dims(m, "[4][2]");
    EXPECT_EQ(m[0], 5);
    EXPECT_EQ(m[1], 3);
    tge_min_dims(m, "[1]");
    EXPECT_EQ(m[0], 5);
    tge_min_dims(m, "");
    tge_min_dims(m, "[x]"); // does not parse: nothing
    EXPECT_EQ(m[0], 5);
    EXPECT_EQ(m[1], 3);
}

// A field whose key list allows ANALOG and MESSAGE narrows the types; a
// member reference does not.
TEST_F(TgeRequestTest, KeyListOfTheReferencingFieldNarrowsTypes) {
    ASSERT_EQ(add_tag("T"), 0);
    add_cell(cells_, "R1", "CELLTYPED", "T");
    ASSERT_EQ(prepare("T"), 0);
    // DIGITAL is the one of the three types of SHARED that the key list of CELLTYPED leaves out.
    EXPECT_EQ(names_of(change_->types), (std::vector<std::string>{"ANALOG", "MESSAGE"}));
    const char* arr[4];
    // The array has room for one name, yet the result is 2: the count is that of the whole list,
    // not of the names stored, so a caller can tell that its array was too small.
    EXPECT_EQ(tge_allowed_types(change_, arr, 1), 2);
    EXPECT_STREQ(arr[0], "ANALOG");
    EXPECT_EQ(tge_allowed_types(nullptr, arr, 1), -1);
    // The same narrowed list decides the validation: a type passes when it is still in
    // change_->types and is otherwise refused with e_invtype.
    struct {
        const char* type;
        int rc;
    } cases[] = {{"MESSAGE", 0}, {"ANALOG", 0}, {"DIGITAL", -1}};
    for (auto& c : cases) {
        testhost_reset();
        change_->new_tag = change_->current;
        std::strcpy(change_->new_tag.type, c.type);
        change_->mask = TAG_CHG_TYPE;
        EXPECT_EQ(tge_check_type_domain(change_), c.rc) << c.type;
        EXPECT_EQ(canceled_text(), c.rc ? std::string(tge_msg("e_invtype")) : "") << c.type;
    }
    // The same reference to a member keeps every type.
    ASSERT_EQ(add_tag("S", "", "S"), 0);
    ASSERT_EQ(add_tag("S.A", "", "M"), 0);
    add_cell(cells_, "R2", "CELLTYPED", "S.A");
    // Preparing the structure also collects references to its members. The cell holds S.A, which
    // is why its item carries the member flag and the field's key list is not applied.
    ASSERT_EQ(prepare("S"), 0);
    EXPECT_EQ(names_of(change_->types), (std::vector<std::string>{"ANALOG", "DIGITAL", "MESSAGE"}));
    TgeIter it;
    TgeItem* i = tge_first_item(change_, &it);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->flags, (uint32_t)TGE_ITEM_MEMBER);
}

// Domains SHARED, AREA (parent SHARED), LINE1 (parent AREA) and OTHER: a
// reference from AREA removes LINE1 only.
TEST_F(TgeRequestTest, ReferenceDomainRemovesTheDomainsBelowIt) {
    ASSERT_EQ(add_tag("T"), 0);
    add_cell(cells_, "R1", "CELLTAG", "T", "AREA");
    ASSERT_EQ(prepare("T"), 0);
    // SHARED lies above AREA and OTHER outside its tree, so both stay, and so does AREA itself.
    // The list comes out in alphabetical order, not in the order in which set-up added the rows.
    EXPECT_EQ(names_of(change_->domains), (std::vector<std::string>{"AREA", "OTHER", "SHARED"}));
    // For a domain, the second text of a list entry is the name of its parent, and empty for a
    // root.
    EXPECT_STREQ(tge_find_name(change_->domains, "AREA")->second, "SHARED");
    struct {
        const char* domain;
        // LINE1 was pruned and NONE was never in the list; both are refused the same way, because
        // only membership in the list counts.
        int rc;
    } cases[] = {{"SHARED", 0}, {"AREA", 0}, {"OTHER", 0}, {"LINE1", -1}, {"NONE", -1}};
    for (auto& c : cases) {
        testhost_reset();
        change_->new_tag = change_->current;
        std::strcpy(change_->new_tag.domain, c.domain);
        change_->mask = TAG_CHG_DOMAIN;
        EXPECT_EQ(tge_check_type_domain(change_), c.rc) << c.domain;
        EXPECT_EQ(canceled_text(), c.rc ? std::string(tge_msg("e_invdom")) : "") << c.domain;
    }
}

TEST_F(TgeRequestTest, DomainListWalksParentsAndSurvivesCycles) {
    TgeName* l = nullptr;
    // The list is built by hand here, since the cycle and the repeated name below are not among
    // the rows that set-up adds.
    tge_add_name(&l, "ROOT", "");
    tge_add_name(&l, "AREA", "ROOT");
    tge_add_name(&l, "LINE1", "AREA");
    tge_add_name(&l, "LOOP1", "LOOP2");
    tge_add_name(&l, "LOOP2", "LOOP1");
    tge_add_name(&l, "AREA", "OTHER"); // present: not added again
    EXPECT_EQ(names_of(l).size(), 5u);
    // The second AREA did not replace the parent of the first one.
    EXPECT_STREQ(tge_find_name(l, "AREA")->second, "ROOT");
    // The upper domain comes first and the one looked for below it second. LINE1 reaches ROOT
    // through AREA, so indirect parents count, but a domain is not below itself and an unknown one
    // is below nothing.
    EXPECT_EQ(tge_domain_under(l, "ROOT", "LINE1"), 1);
    EXPECT_EQ(tge_domain_under(l, "AREA", "LINE1"), 1);
    EXPECT_EQ(tge_domain_under(l, "LINE1", "ROOT"), 0);
    EXPECT_EQ(tge_domain_under(l, "ROOT", "ROOT"), 0);
    EXPECT_EQ(tge_domain_under(l, "ROOT", "NONE"), 0);
    EXPECT_EQ(tge_domain_under(l, "ROOT", "LOOP1"), 0); // a cycle ends
    // AREA and LINE1 must both go. LINE1 is tied to ROOT only through AREA, so taking AREA out
    // before LINE1 has been judged would leave LINE1 behind.
    tge_prune_domains(&l, "ROOT");
    EXPECT_EQ(names_of(l), (std::vector<std::string>{"ROOT", "LOOP1", "LOOP2"}));
    EXPECT_EQ(tge_remove_name(&l, "LOOP1"), 0);
    EXPECT_EQ(tge_remove_name(&l, "LOOP1"), -1);
    // Filled with "x" so that a slot the call did not write would show. Two names are left, ROOT
    // and LOOP2, and the slot after them becomes null.
    const char* arr[3] = {"x", "x", "x"};
    EXPECT_EQ(tge_names_to_array(l, arr, 3), 2);
    EXPECT_EQ(arr[2], nullptr);
    tge_free_name_list(&l);
    EXPECT_EQ(l, nullptr);
}

TEST_F(TgeRequestTest, MessageLengths) {
    // 65536 is the largest length that passes. The number of twenty digits does not fit in 64 bits
    // and must be reported as too long instead of wrapping to a small value. A sign or a leading
    // blank is invalid, although the strtol family would accept both.
    struct {
        const char* text;
        const char* key; // null passes
    } cases[] = {{"65536", nullptr},
                 {"", nullptr},
                 {"0", nullptr},
                 {"65537", "TLENTOOLONG"},
                 {"99999999999999999999", "TLENTOOLONG"},
                 {"12a", "TLENINV"},
                 {"-1", "TLENINV"},
                 {" 5", "TLENINV"}};
    for (auto& c : cases) {
        testhost_reset();
        EXPECT_EQ(tge_check_msglen(c.text), c.key ? -1 : 0) << c.text;
        EXPECT_EQ(canceled_text(), c.key ? std::string(tge_msg(c.key)) : "") << c.text;
    }
}

TEST_F(TgeRequestTest, RenameValidation) {
    ASSERT_EQ(add_tag("T"), 0);
    ASSERT_EQ(add_tag("EXISTS"), 0);
    ASSERT_EQ(add_tag("S", "", "S"), 0);
    ASSERT_EQ(add_tag("S.A", "", "M"), 0);
    ASSERT_EQ(add_tag("S.B", "", "M"), 0);
    // Stands in the way of renaming S to R, although neither R nor R.A exists.
    ASSERT_EQ(add_tag("R.B"), 0);
    ASSERT_EQ(prepare("T"), 0);
    // A new name may not be taken, carry a subscript or a member part, start with a digit or
    // contain a hyphen. The box names the offending text, so the expected message is formatted
    // with it.
    struct {
        const char* name;
        const char* key; // null passes
        const char* arg;
    } cases[] = {
        {"U", nullptr, nullptr},         {"EXISTS", "ren2exist", "EXISTS"},
        {"U[3]", "e_badtagchr", "U[3]"}, {"U.M", "e_badtagchr", "U.M"},
        {"1U", "e_badtagchr", "1U"},     {"U-V", "e_badtagchr", "U-V"},
    };
    for (auto& c : cases) {
        testhost_reset();
        TagRecord n = with_name(c.name);
        EXPECT_EQ(tge_check_name(&n, change_), c.key ? -1 : 0) << c.name;
        EXPECT_EQ(canceled_text(), c.key ? fmt1(c.key, c.arg) : "") << c.name;
    }
    // Structure S to R fails because R.B exists; to Q it passes (-3: the
    // members were validated).
    ASSERT_EQ(prepare("S"), 0);
    testhost_reset();
    // The members are tried under the new name: S.A would become R.A, which is free, and S.B would
    // become R.B, which is taken. The message therefore names the member and not the structure.
    TagRecord r = with_name("R", "S");
    EXPECT_EQ(tge_check_name(&r, change_), -1);
    EXPECT_EQ(canceled_text(), fmt1("ren2exist", "R.B"));
    testhost_reset();
    TagRecord q = with_name("Q", "S");
    // Callers must not take every negative result for a refusal: -3 comes without a box and means
    // that the structure and its members passed.
    EXPECT_EQ(tge_check_name(&q, change_), -3);
    EXPECT_EQ(testhost_count("host_message_box"), 0);
    // A member name that would not fit in 32 characters.
    testhost_reset();
    // The name has 31 characters and fits by itself, but with ".A" it would need 33. The text in
    // the box is the member name cut to 32 characters, so it ends with the dot.
    TagRecord longer = with_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "S");
    EXPECT_EQ(tge_check_name(&longer, change_), -1);
    EXPECT_EQ(canceled_text(), fmt1("e_badtagsiz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234."));
    // Through tge_check_type_domain only with the name bit.
    testhost_reset();
    // The name R is known to be refused for S. With only the description bit in the mask it is not
    // looked at and the call passes; with the name bit the same record fails.
    change_->new_tag = r;
    change_->mask = TAG_CHG_DESCR;
    EXPECT_EQ(tge_check_type_domain(change_), 0);
    change_->mask = TAG_CHG_NAME;
    EXPECT_EQ(tge_check_type_domain(change_), -1);
}

TEST_F(TgeRequestTest, RewritingOneReference) {
    // Room for a reference of 32 characters and its terminator.
    char buf[33];
    // Subscripts go behind the structure's name and in front of the member, so S.A with [2]
    // becomes R[2].A, while a plain tag has them at its end. The size counts the terminator:
    // "U[3]" fails with 4 bytes and fits in 5.
    struct {
        const char* new_name;
        const char* flags;
        const char* old_ref;
        const char* subs;
        int member;
        size_t size;
        const char* want; // null: -1 and the buffer untouched
    } cases[] = {
        {"U", "", "T", "[3]", 0, 33, "U[3]"},
        {"U", "", "T", "", 0, 33, "U"},
        {"R", "S", "S.A", "[2]", 1, 33, "R[2].A"},
        {"R", "S", "S.A", "", 1, 33, "R.A"},
        {"SHARED:U", "", "T", "[1][2]", 0, 33, "SHARED:U[1][2]"},
        {"S.A", "M", "S.A", "[2]", 0, 33, "S[2].A"}, // a member tag keeps the reference
        {"U", "", "T", "[3]", 0, 4, nullptr},        // "U[3]" needs 5 bytes
        {"U", "", "T", "[3]", 0, 5, "U[3]"},
        {"1U", "", "T", "", 0, 33, nullptr},
        {"U", "", "T", "[x]", 0, 33, nullptr},
        {"U.M", "", "T", "", 0, 33, nullptr}, // a new name with a member
    };
    for (auto& c : cases) {
        // The filler shows whether a refused rewrite left the buffer alone; a half-written
        // reference would replace the first '#'.
        std::memset(buf, '#', sizeof buf);
        TagRecord t = with_name(c.new_name, c.flags);
        int rc = tge_rename_reference(&t, c.old_ref, c.subs, c.member, buf, c.size);
        if (c.want == nullptr) {
            EXPECT_EQ(rc, -1) << c.new_name << c.subs;
            EXPECT_EQ(buf[0], '#') << c.new_name << c.subs;
        } else {
            EXPECT_EQ(rc, 0) << c.new_name << c.subs;
            EXPECT_STREQ(buf, c.want);
        }
    }
}

TEST_F(TgeRequestTest, TaskAndCtEntriesAndEmptyScopes) {
    TgeTaskWork* list = nullptr;
    // Entries are made on demand and named ones keep the order of their creation, so B stays
    // before A. A null name means the empty name, which goes to the front although it is added
    // last.
    TgeTaskWork* b = tge_task_work(&list, "B");
    TgeTaskWork* a = tge_task_work(&list, "A");
    TgeTaskWork* none = tge_task_work(&list, nullptr);
    EXPECT_EQ(list, none); // the empty name goes first
    EXPECT_EQ(none->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(tge_task_work(&list, "A"), a);
    EXPECT_EQ(tge_find_task_work(list, nullptr), none);
    EXPECT_EQ(tge_find_task_work(list, "C"), nullptr);
    // Empty descriptions are enough, because a CT entry is looked up here by the address of its
    // description.
    TableDesc t1 = {}, t2 = {};
    // Task B: an empty CT entry, then one with two items; task A: one item.
    tge_table_work(&b->tables, &t1);
    TgeTableWork* e2 = tge_table_work(&b->tables, &t2);
    EXPECT_EQ(tge_table_work(&b->tables, &t2), e2);
    // The record is used again for I1, I2 and I3. The names collected below differ, so each item
    // has to hold a copy and not a pointer to x.
    XrefRecord x = {};
    std::strcpy(x.name, "I1");
    tge_append_item(e2, tge_new_item(&x, nullptr, 0));
    std::strcpy(x.name, "I2");
    tge_append_item(e2, tge_new_item(&x, nullptr, 0));
    std::strcpy(x.name, "I3");
    tge_append_item(tge_table_work(&a->tables, &t1), tge_new_item(&x, nullptr, 0));
    EXPECT_EQ(e2->count, 2);
    // Only borrows the list, which this test frees itself at the end.
    TagChange c = {};
    c.tasks = list;
    std::vector<std::string> all;
    TgeIter it;
    // The walk has to step over the entry without a program, which has no CTs, and over the first
    // CT of B, which has no items, without ending early.
    for (TgeItem* i = tge_first_item(&c, &it); i; i = tge_next_item(&it))
        all.push_back(i->xref.name);
    EXPECT_EQ(all, (std::vector<std::string>{"I1", "I2", "I3"}));
    EXPECT_EQ(tge_first_task_item(none, &it), nullptr);
    EXPECT_EQ(tge_first_table_item(b->tables, &it), nullptr); // the empty CT entry
    // Starting with task B lands on the second CT entry, since the first is empty. I1 and I2
    // follow, and then the walk ends although task A still has I3.
    TgeItem* i = tge_first_task_item(b, &it);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(it.table, e2);
    EXPECT_NE(tge_next_item(&it), nullptr);
    EXPECT_EQ(tge_next_item(&it), nullptr); // the scope ends with task B
    TagChange empty = {};
    EXPECT_EQ(tge_first_item(&empty, &it), nullptr);
    while (list) {
        // The next pointer is read before the entry is freed, since it lies inside that entry.
        TgeTaskWork* n = list->next;
        tge_free_task_work(list);
        list = n;
    }
}

TEST(TgeFormat, CatalogueTextsAreUsedAsFormatsOnlyWhenTheyFit) {
    char b[128];
    // The text is used as a format only when its conversions agree with the argument types given,
    // here one string. Otherwise, as with "count %d", it is put out unchanged with the argument
    // after a blank, giving "count %d U", so a wrong catalogue text cannot make the formatter read
    // arguments that were not passed.
    struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"Tag %s exists.", "Tag U exists."},
        {"%-5s|", "U    |"},
        {"no conversion", "no conversion"}, // an argument left over is not used
        {"count %d", "count %d U"},         // a number where a text goes
        {"%s and %s", "%s and %s U"},       // more conversions than arguments
        {"bad %n", "bad %n U"},
        {"100%% %s", "100% U"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(tge_format(b, sizeof b, c.text, "s", "U"), c.want) << c.text;
    EXPECT_STREQ(tge_format(b, sizeof b, "%d of %d", "dd", 1, 2), "1 of 2");
    // A size of 6 leaves five characters and the terminator; longer output is cut.
    EXPECT_STREQ(tge_format(b, 6, "%s", "s", "0123456789"), "01234");
}

} // namespace
