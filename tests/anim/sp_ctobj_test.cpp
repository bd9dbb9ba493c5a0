// Tests of the SP records of template placeholders in CTOBJ objects
// (anim/sp_ctobj.cpp) and of the CTOBJ step of the template rename.
#include "anim/sp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/tgrep.h"
#include "tests/anim/sp_fixture.h"

namespace {

// Starts above the fixed identifiers the tests give out, #1 to #82, so a made object cannot clash
// with one of them. It is not reset between tests, so no test may expect a certain made
// identifier.
int g_next_id = 100;

// Gives obj and what is attached to it fresh identifiers, as the editor does.
void assign_ids(DrawingRecord*, ObjRecord* obj) {
    // The drawing is not needed, which is why the recursion can pass null for it. Attached objects
    // are walked through next, and each one brings in its own attached objects.
    std::snprintf(obj->id, sizeof obj->id, "#%d", g_next_id++);
    for (ObjRecord* a = obj->first_attached; a; a = a->next)
        assign_ids(nullptr, a);
}

// One column of a CTOBJ to be made. The width counts characters without the terminator, and a
// longer text is cut to it when the item is filled.
struct Item {
    char kind;
    const char* column;
    const char* text;
    int width;
};

// Builds a small drawing: a root and a box at the top level, a paint object attached to the box
// and a TVR attached to the paint object. The CTOBJ objects of the tests hang on the TVR, so it is
// the container handed to most calls.
class SpCtobj : public SpTest {
protected:
    void SetUp() override {
        SpTest::SetUp();
        // A failed ASSERT in the base class only leaves that function, so the result has to be
        // asked for here before building on it.
        if (HasFatalFailure())
            return;
        // Objects made during a save get their identifiers through this hook.
        testhost_set_assign_ids(assign_ids);
        drawing_ = drw_new(nullptr);
        ASSERT_NE(drawing_, nullptr);
        ObjRecord* root = anim_fixture_make(drawing_, GT_ROOT, "#1");
        box_ = anim_fixture_make(drawing_, GT_BOX, "#2");
        ASSERT_TRUE(root && box_);
        gobj_append(&drawing_->objects, root);
        gobj_append(&drawing_->objects, box_);
        // Kept by hand, as the objects are appended directly. Only the two top-level objects
        // count, not what is attached to them.
        drawing_->object_count = 2;
        paint_ = anim_fixture_make(drawing_, GT_PAINT, "#3");
        ASSERT_NE(paint_, nullptr);
        anim_test_attach(box_, paint_);
        tvr_ = anim_test_tvr(paint_, 1352, "{T1}", "TANK[1]");
        ASSERT_NE(tvr_, nullptr);
        std::snprintf(tvr_->id, sizeof tvr_->id, "#4");
    }
    void TearDown() override {
        // The records go first, while the drawing their identifiers refer to still exists.
        sp_free_all_records();
        // Null when SetUp stopped early. A test may also have put another drawing here, and then
        // that one is freed.
        if (drawing_)
            drw_free(drawing_);
        SpTest::TearDown();
    }

    // A CTOBJ of the CT with the items, attached at the end of container's list.
    ObjRecord* make_ctobj(ObjRecord* container, const char* ct_name, std::vector<Item> items,
                          const char* id) {
        ObjRecord* o = anim_test_object(GT_CTOBJ, id);
        EXPECT_NE(o, nullptr);
        auto* d = static_cast<CtObjData*>(gobj_data(o));
        // The length includes the terminator: "AL_DEF" gives 7, and one more byte is allocated
        // than is copied.
        d->value_length = (int32_t)std::strlen(ct_name) + 1;
        d->value = static_cast<uint8_t*>(gobj_mem_alloc((size_t)d->value_length + 1));
        std::memcpy(d->value, ct_name, (size_t)d->value_length);
        for (const Item& i : items) {
            CtObjItem* it = ctobj_item_new(d, i.width);
            it->kind = i.kind;
            std::snprintf(it->column, sizeof it->column, "%s", i.column);
            // The bound is the width plus one for the terminator, so a text of exactly the width
            // fits whole.
            std::snprintf(it->value, (size_t)i.width + 1, "%s", i.text);
        }
        anim_test_attach(container, o);
        return o;
    }
    // Looks only at objects attached directly to the container, in list order, and ignores the
    // case of the CT name.
    static std::vector<ObjRecord*> ctobjs(ObjRecord* container, const char* ct_name) {
        std::vector<ObjRecord*> out;
        for (ObjRecord* o = container->first_attached; o; o = o->next)
            if (gobj_type(o) == GT_CTOBJ) {
                auto* d = static_cast<CtObjData*>(gobj_data(o));
                if (d->value && strcasecmp(reinterpret_cast<char*>(d->value), ct_name) == 0)
                    out.push_back(o);
            }
        return out;
    }
    static std::string item(ObjRecord* o, const char* column) {
        CtObjItem* it = ctobj_find_item(static_cast<CtObjData*>(gobj_data(o)), column);
        return it ? it->value : "<none>";
    }
    // A record of the placeholder with values, validated and committed.
    ::SpRecord* defined(const char* ct_name, std::vector<std::pair<const char*, const char*>> v) {
        ::SpRecord* r = sp_new_record(ct(ct_name), "{T1}", "", SP_NEW);
        EXPECT_NE(r, nullptr);
        if (!r)
            return nullptr;
        // Each value must be accepted before the record is validated, and validation must succeed
        // before the commit, which is the order the save relies on.
        for (auto& [f, t] : v)
            EXPECT_GE(sp_set_value(r, f, t), 0) << f;
        char msg[256];
        EXPECT_EQ(sp_validate_record(r, msg, sizeof msg, nullptr, 0, 1), 0) << msg;
        // With SP_APPLY_NEVER the commit neither asks nor copies to other elements, so exactly one
        // record results.
        EXPECT_EQ(sp_commit_record(r, SP_APPLY_NEVER), 0);
        return r;
    }

    DrawingRecord* drawing_ = nullptr;
    ObjRecord* box_ = nullptr;
    ObjRecord* paint_ = nullptr;
    ObjRecord* tvr_ = nullptr;
};

} // namespace

// Records are turned into objects, the drawing goes through a file, and the records are built
// again from the objects read back. The records are freed in between, so the second half can see
// only what the file carried.
TEST_F(SpCtobj, SavedIntoObjectsThroughTheDrawingFileAndGatheredAgain) {
    EXPECT_EQ(sp_load_tag_records("{T1}", "", alarms(), tvr_), nullptr); // nothing yet
    ASSERT_NE(defined("AL_DEF", {{"S_UNIT", "M"}, {"F_LIMIT", "50"}, {"F_HIVAL", "{LIM}"}}),
              nullptr);
    for (const char* c : {"HI", "LO"})
        ASSERT_NE(defined("AL_COND", {{"S_GROUP", "G1"}, {"F_COND", c}, {"F_CLIMIT", "9"}}),
                  nullptr);
    ASSERT_NE(defined("AL_GROUP", {{"S_GRPNAME", "G1"}, {"F_GRPNAME", "G1"},
                                   {"F_GRPTEXT", "Group one"}}),
              nullptr);
    ASSERT_NE(defined("AL_GROUP", {{"S_GRPNAME", "G2"}, {"F_GRPNAME", "G2"}}), nullptr);
    ASSERT_EQ(sp_save_all("{T1}", drawing_, tvr_), 0);
    EXPECT_EQ(ctobjs(tvr_, "AL_DEF").size(), 1u);
    EXPECT_EQ(ctobjs(tvr_, "AL_COND").size(), 2u);
    ASSERT_EQ(ctobjs(tvr_, "AL_GROUP").size(), 1u); // G2: no alarm names it, purged
    EXPECT_EQ(item(ctobjs(tvr_, "AL_GROUP")[0], "GRPNAME"), "G1");
    // One AL_DEF, two AL_COND and the one AL_GROUP left after the purge.
    EXPECT_EQ(tvr_->attached_count, 4);
    EXPECT_NE(tvr_->flags & 0x10000u, 0u);
    ObjRecord* def = ctobjs(tvr_, "AL_DEF")[0];
    EXPECT_EQ(item(def, "LIMIT"), "50");
    EXPECT_EQ(item(def, "TAGNAME"), "{T1}");
    EXPECT_EQ(item(def, "HIVAL"), "{LIM}");
    EXPECT_EQ(item(def, "DOMAIN"), "SHARED");
    EXPECT_EQ(item(def, "UNIT"), "M");
    EXPECT_EQ(item(def, "C_UNITTEXT"), "<none>"); // control values are not stored
    sp_free_all_records();

    ASSERT_EQ(anim_fixture_save(drawing_, app_.path(), "SHARED", "tmpl.g"), "");
    // box_, paint_ and tvr_ point into the freed drawing from here on and must not be used again.
    // The loop below finds the new TVR.
    drw_free(drawing_);
    drawing_ = drw_new(nullptr);
    ASSERT_EQ(drw_load(drawing_, "SHARED", app_.file("SHARED/drw/tmpl.g").c_str(), -1), 0);
    anim_fixture_answer_attrs(drawing_->objects);
    // The root comes first in the list, the box second, as SetUp appended them.
    ObjRecord* box = drawing_->objects ? drawing_->objects->next : nullptr;
    ASSERT_NE(box, nullptr);
    ObjRecord* paint = box->first_attached;
    ASSERT_NE(paint, nullptr);
    ObjRecord* tvr = nullptr;
    for (ObjRecord* a = paint->first_attached; a; a = a->next)
        if (gobj_type(a) == GT_TVR)
            tvr = a;
    ASSERT_NE(tvr, nullptr);
    EXPECT_EQ(ctobjs(tvr, "AL_COND").size(), 2u);

    EXPECT_EQ(sp_tag_has_record("DLG_ALDEF", "{T1}", "", tvr), 1);
    ::SpRecord* r = sp_load_tag_records("{T1}", "", alarms(), tvr);
    ASSERT_NE(r, nullptr);
    // Exactly this flag: a gathered record is neither new nor changed, so it does not by itself
    // call for a save.
    EXPECT_EQ(r->flags, SP_FROM_OBJ);
    ASSERT_NE(r->owner, nullptr);
    // The owner is the identifier of the object the record came from, and it must lead back to an
    // object under the TVR.
    EXPECT_NE(sp_find_object_by_id(tvr, r->owner), nullptr);
    EXPECT_EQ(col(r, "LIMIT"), "50");
    // Gathering fills both texts, so the record starts with nothing left to commit.
    EXPECT_EQ(committed(r, "LIMIT"), "50");
    EXPECT_EQ(col(r, "HIVAL"), "{LIM}");
    EXPECT_EQ(col(r, "UNIT"), "M");
    EXPECT_EQ(col(r, "TAGNAME"), "{T1}");
    ASSERT_EQ(sp_load_ctobj_records(ct("AL_COND"), tvr, nullptr), 0);
    std::vector<std::string> conds;
    for (::SpRecord* c = sp_element_first(ct("AL_COND"), 0); c; c = c->next)
        conds.push_back(col(c, "COND") + "/" + col(c, "GROUP") + "/" + col(c, "LIMIT"));
    // Sorted, so the test does not depend on the order in which the objects were saved.
    std::sort(conds.begin(), conds.end());
    EXPECT_EQ(conds, (std::vector<std::string>{"HI/G1/9", "LO/G1/9"}));
    EXPECT_EQ(sp_ctobj_has_record(ct("AL_COND"), tvr), 1);
}

TEST_F(SpCtobj, GatheringWithARelatedColumnTakesOneRecordPerText) {
    // Two objects with the same unit name, and with the CT name in lower case to show that case
    // does not matter when gathering.
    for (const char* id : {"#20", "#21"})
        make_ctobj(tvr_, "al_unit", {{'F', "UNITNAME", "M", 8}, {'F', "UNITTEXT", "metres", 20}},
                   id);
    // With UNITNAME given, the object #21 repeats the text "M" of #20 and adds no record, so the
    // count is 1.
    ASSERT_EQ(sp_load_ctobj_records(ct("AL_UNIT"), tvr_, "UNITNAME"), 0);
    EXPECT_EQ(count(ct("AL_UNIT"), 0), 1);
    EXPECT_EQ(ct("AL_UNIT")->elem_flags & SP_LOAD_CTOBJ, SP_LOAD_CTOBJ);
    // The load flag is set, so this call succeeds without gathering. If it did gather, the count
    // would rise, as the load without a column shows after the records are freed.
    ASSERT_EQ(sp_load_ctobj_records(ct("AL_UNIT"), tvr_, nullptr), 0); // once
    EXPECT_EQ(count(ct("AL_UNIT"), 0), 1);
    sp_free_all_records();
    // Freeing the records has cleared the load flag as well, so this call gathers anew, and
    // without a column both objects count.
    ASSERT_EQ(sp_load_ctobj_records(ct("AL_UNIT"), tvr_, nullptr), 0);
    EXPECT_EQ(count(ct("AL_UNIT"), 0), 2);
    ::SpRecord* r = sp_element_first(ct("AL_UNIT"), 0);
    EXPECT_STREQ(r->owner, "#20");
    EXPECT_EQ(col(r, "UNITTEXT"), "metres");
    sp_free_all_records();
    // An object lacking the column cannot be added with it.
    make_ctobj(tvr_, "AL_UNIT", {{'F', "UNITTEXT", "x", 20}}, "#22");
    EXPECT_EQ(sp_load_ctobj_records(ct("AL_UNIT"), tvr_, "UNITNAME"), -1);
}

TEST_F(SpCtobj, SaveRulesForDeletedAndUnvalidatedRecords) {
    ObjRecord* owned = make_ctobj(tvr_, "AL_COND", {{'F', "COND", "HI", 4}}, "#30");
    // Hangs below #30 and not on the TVR itself, to show that removing an object takes along what
    // is attached to it.
    anim_test_attach(owned, anim_test_object(GT_CTOBJ, "#31")); // attached to it
    ASSERT_EQ(sp_load_ctobj_records(ct("AL_COND"), tvr_, nullptr), 0);
    ::SpRecord* loaded = sp_element_first(ct("AL_COND"), 0);
    ASSERT_NE(loaded, nullptr);
    ::SpRecord* unowned = sp_new_record(ct("AL_COND"), "{T1}", "", SP_NEW);
    ::SpRecord* unvalidated = sp_new_record(ct("AL_COND"), "{T1}", "", SP_NEW);
    ASSERT_TRUE(unowned && unvalidated);
    // Deleted without ever having had an object: there is nothing to remove, and none may be made
    // for it.
    unowned->flags |= SP_DELETED | SP_CHANGED | SP_VALIDATED;
    // Owned by #30, so the delete mark must take that object out of the drawing.
    loaded->flags |= SP_DELETED;
    // Changed but not validated, so the save must pass it over and still return 0.
    unvalidated->flags |= SP_CHANGED;
    const int before = tvr_->attached_count;
    ASSERT_EQ(sp_save_ctobj_records(alarms(), ct("AL_COND"), drawing_, tvr_), 0);
    EXPECT_TRUE(ctobjs(tvr_, "AL_COND").empty());
    // Only #30 counts here. #31 was attached to #30 and was never part of the count of the TVR.
    EXPECT_EQ(tvr_->attached_count, before - 1);
    EXPECT_EQ(sp_find_object_by_id(tvr_, "#31"), nullptr);
    EXPECT_EQ(testhost_count("host_assign_object_ids"), 0); // nothing made
}

TEST_F(SpCtobj, UpdateRefillsTheOwnedObjectAndAMissingOneIsNamed) {
    // Has no UNIT item, so the update must both change an item and add one.
    make_ctobj(tvr_, "AL_DEF", {{'F', "LIMIT", "1", 8}}, "#40");
    ::SpRecord* r = sp_load_tag_records("{T1}", "", alarms(), tvr_);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(col(r, "LIMIT"), "1");
    put(r, "F_LIMIT", "2");
    put(r, "S_UNIT", "KG");
    char msg[256];
    ASSERT_EQ(sp_validate_record(r, msg, sizeof msg, nullptr, 0, 1), 0) << msg;
    ASSERT_EQ(sp_commit_record(r, SP_APPLY_NEVER), 0);
    ASSERT_EQ(sp_save_all("{T1}", drawing_, tvr_), 0);
    // Still one object: the save refilled the owned one and made no second. The removal by "#40"
    // further down shows that its identifier stayed as well.
    ASSERT_EQ(ctobjs(tvr_, "AL_DEF").size(), 1u);
    ObjRecord* o = ctobjs(tvr_, "AL_DEF")[0];
    EXPECT_EQ(item(o, "LIMIT"), "2");
    EXPECT_EQ(item(o, "UNIT"), "KG"); // a new item of kind S
    // The lookup ignores case. The kind comes from the prefix of the value name, S_UNIT, while
    // LIMIT is of kind F.
    EXPECT_EQ(ctobj_find_item(static_cast<CtObjData*>(gobj_data(o)), "unit")->kind, 'S');
    // The owned object went behind the record's back.
    ASSERT_EQ(sp_remove_ctobj(drawing_, nullptr, "#40", tvr_), 0);
    EXPECT_EQ(sp_remove_ctobj(drawing_, nullptr, "#40", tvr_), -1);
    // Set by hand, so the save has to write the record although its object is gone.
    r->flags |= SP_CHANGED | SP_VALIDATED;
    // Forgets the earlier host calls, so the message found below can only come from this save.
    testhost_reset();
    EXPECT_EQ(sp_save_ctobj_records(alarms(), ct("AL_DEF"), drawing_, tvr_), -1);
    TestHostCall c = testhost_last("host_message_box");
    ASSERT_FALSE(c.hook.empty());
    EXPECT_EQ(c.args[1], "AL_DEF");
}

TEST_F(SpCtobj, OrphanAlarmGroupsGo) {
    // The GROUP item of this condition is what keeps the group G1. Nothing names G9, so #52 must
    // go.
    make_ctobj(tvr_, "AL_COND", {{'S', "GROUP", "G1", 8}}, "#50");
    make_ctobj(tvr_, "AL_GROUP", {{'F', "GRPNAME", "G1", 8}}, "#51");
    make_ctobj(tvr_, "AL_GROUP", {{'F', "GRPNAME", "G9", 8}}, "#52");
    make_ctobj(tvr_, "AL_GROUP", {{'F', "GRPTEXT", "no name", 30}}, "#53"); // no item: stays
    ASSERT_EQ(sp_purge_orphan_ctobjs(drawing_, tvr_), 0);
    std::vector<std::string> ids;
    for (ObjRecord* o : ctobjs(tvr_, "AL_GROUP"))
        ids.emplace_back(o->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"#51", "#53"}));
    // Four objects were attached and one was removed.
    EXPECT_EQ(tvr_->attached_count, 3);
}

TEST_F(SpCtobj, FindAndRemoveById) {
    ObjRecord* a = make_ctobj(tvr_, "AL_DEF", {}, "#60");
    ObjRecord* deep = make_ctobj(a, "AL_DEF", {}, "#61");
    make_ctobj(tvr_, "AL_DEF", {}, "#62");
    EXPECT_EQ(sp_find_object_by_id(tvr_, "#61"), deep);
    // "#6" begins three of the identifiers here, so the comparison must cover the whole text.
    EXPECT_EQ(sp_find_object_by_id(tvr_, "#6"), nullptr);
    EXPECT_EQ(sp_find_object_by_id(nullptr, "#61"), nullptr);
    // The object hangs on #60, not on the TVR passed in, so the removal has to find the real
    // container and correct its count and list.
    ASSERT_EQ(sp_remove_ctobj(drawing_, deep, nullptr, tvr_), 0);
    EXPECT_EQ(a->attached_count, 0);
    EXPECT_EQ(a->first_attached, nullptr);
    EXPECT_EQ(ctobj_find_item(nullptr, "X"), nullptr);
}

// The fault: the rename cut the item at its width, so {pump}X1 became
// {motor}X, another text.
TEST_F(SpCtobj, RenameLeavesAnItemTheNewNameDoesNotFit) {
    // The new name is one character longer: "{pump}X1" has 8 and becomes "{motor}X1" with 9, which
    // is refused at width 8 and fits at 9. The last two cases show that one placeholder per item
    // is replaced and that the closing brace belongs to the match.
    struct Case {
        int width;
        const char* text;
        int rc;
        const char* want;
    } cases[] = {
        {8, "{pump}X1", -1, "{pump}X1"},
        {9, "{pump}X1", 0, "{motor}X1"},
        {20, "a{pump}b{pump}", 0, "a{motor}b{pump}"},
        {20, "{pumps}", 0, "{pumps}"},
    };
    for (const Case& c : cases) {
        ObjRecord* o = make_ctobj(tvr_, "AL_DEF", {{'F', "HIVAL", c.text, c.width}}, "#70");
        EXPECT_EQ(sp_rename_in_ctobjs(tvr_, "pump", "motor"), c.rc) << c.text;
        EXPECT_EQ(item(o, "HIVAL"), c.want) << c.text;
        // Removed each time, so the next case can use the identifier again and the rename meets
        // only one object.
        ASSERT_EQ(sp_remove_ctobj(drawing_, o, nullptr, tvr_), 0);
    }
}

TEST_F(SpCtobj, TemplateRenamePassesTheRefusalOn) {
    anim_test_set(tvr_, 1993, "{pump}");
    ObjRecord* o = make_ctobj(tvr_, "AL_DEF", {{'F', "HIVAL", "{pump}X1", 8}}, "#80");
    EXPECT_EQ(tgrep_tvr_rename(nullptr, paint_, "pump", "motor", TGREP_TVR_RENAME), -1);
    EXPECT_EQ(item(o, "HIVAL"), "{pump}X1");
    ASSERT_EQ(sp_remove_ctobj(drawing_, o, nullptr, tvr_), 0);
    // Set again, so the second rename starts from the old name whatever the refused one did to
    // this text.
    anim_test_set(tvr_, 1993, "{pump}");
    // One character less than before: "{motor}X" has exactly the 8 characters the item holds.
    o = make_ctobj(tvr_, "AL_DEF", {{'F', "HIVAL", "{pump}X", 8}}, "#81");
    EXPECT_EQ(tgrep_tvr_rename(nullptr, paint_, "pump", "motor", TGREP_TVR_RENAME), 0);
    EXPECT_EQ(item(o, "HIVAL"), "{motor}X");
    EXPECT_EQ(anim_test_get(tvr_, 1993), "{motor}");
}
