// Tag cross-references of animation records: field changes, whole records,
// the identity of pens and function keys, the current domain, security-class
// counts, queued changes, walks over objects and animation lists.
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "anim/ndisp.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/tagdb.h"
#include "graphics/gupcall.h"
#include "tests/anim/anim_fixture.h"

namespace {

// Fixture whose tests start with the databases open, queueing off and a paint object #5 current in
// table 1113. A test puts texts into fields, calls the cross-reference functions and reads the
// result back through rows() as whole text lines, so a wrong table, object id, domain or task
// shows up as well as a wrong tag.
class AnimXrefTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        ASSERT_EQ(anim_open_databases(), 0);
        // With queueing on, changes stay in a pending list until they are committed, and rows()
        // would find nothing right after a change.
        anim_xref_queueing = 0;
        pnt_ = ct(1113);
        paint_ = object(GT_PAINT, "#5");
        // The row takes its record id from the current object, which is why the rows expected for
        // this table name #5.
        pnt_->current_object = paint_;
        anim_load_field_defaults(pnt_);
    }
    void TearDown() override {
        // Tests also set current objects and owner names on tables other than pnt_, such as 1116,
        // 1117 and 1120, so the whole list is cleared and no pointer to a test's object stays
        // behind.
        for (TableDesc* t = anim_task->tables; t; t = t->next) {
            t->current_object = nullptr;
            anim_set_record_owner(t, nullptr);
        }
        gup_reset();
        AnimTest::TearDown();
    }

    // The rows naming a tag: "column ct table row subrow domain task" each.
    static std::vector<std::string> rows(const char* tag) {
        std::vector<std::string> out;
        XrefRecord x;
        // The walk ends at the first nonzero result, so a tag without references gives an empty
        // vector. An empty sub-row id still gets its separator, which explains the two blanks in
        // "#5  SHARED".
        for (int r = tagdb_first_xref(tag, nullptr, nullptr, &x); r == 0;
             r = tagdb_next_xref(tag, nullptr, nullptr, &x))
            out.push_back(std::string(x.column) + " " + x.ctname + " " + x.tblnam + " " +
                          x.recid + " " + x.subrid + " " + x.domain + " " + x.task);
        return out;
    }
    using Rows = std::vector<std::string>;

    // Changes field id of t to value the way a dialog does: cross-reference
    // first, then the text.
    int change(TableDesc* t, int id, const char* value, int keep_old = 0) {
        // The field must still hold its old text during this call, because that text names the
        // reference to remove. Storing the new value first would make old and new equal, and the
        // old row would stay.
        FieldDesc* f = anim_find_field(t, id);
        int r = anim_xref_field_change(t, f, value, keep_old);
        // The text is stored even when the cross-reference call failed; the caller sees the
        // failure only through the returned result.
        anim_put_text_for_test(f, value);
        return r;
    }
    static void anim_put_text_for_test(FieldDesc* f, const char* value) {
        // Cuts the value to the field's width, so the buffer behind f->value needs width + 1 bytes
        // for the terminator.
        std::snprintf(f->value, (size_t)f->width + 1, "%s", value);
    }

    TableDesc* pnt_ = nullptr;
    ObjRecord* paint_ = nullptr;
};

TEST_F(AnimXrefTest, AnimXrefFieldChangeMovesTheReference) {
    EXPECT_EQ(change(pnt_, 1352, "PUMP1"), 0);
    EXPECT_EQ(rows("PUMP1"), Rows{"VALTAG PNT TANKS #5  SHARED GRAPH"});
    EXPECT_EQ(change(pnt_, 1352, "PUMP2"), 0);
    // Going from PUMP1 to PUMP2 takes the old row away and adds the new one in the same call, so
    // the field has one reference at a time.
    EXPECT_EQ(rows("PUMP1"), Rows{});
    EXPECT_EQ(rows("PUMP2"), Rows{"VALTAG PNT TANKS #5  SHARED GRAPH"});
    EXPECT_EQ(change(pnt_, 1352, "PUMP2"), 0); // the same text: nothing written
    EXPECT_EQ(rows("PUMP2").size(), 1u);
    // Keep-old adds without removing.
    EXPECT_EQ(change(pnt_, 1352, "LEVEL1", 1), 0);
    EXPECT_EQ(rows("PUMP2").size(), 1u);
    EXPECT_EQ(rows("LEVEL1").size(), 1u);
    // A tag-or-number field going to a constant loses its reference.
    EXPECT_EQ(change(pnt_, 1896, "TANK"), 0);
    // Field 1896 accepts a tag or a number. TANK is taken as a tag and gets a row under the column
    // LIM0VAL.
    EXPECT_EQ(rows("TANK"), Rows{"LIM0VAL PNT TANKS #5  SHARED GRAPH"});
    EXPECT_EQ(change(pnt_, 1896, "5"), 0);
    EXPECT_EQ(rows("TANK"), Rows{});
    EXPECT_EQ(rows("5"), Rows{});
    // Between two constants nothing happens; a number field carries none.
    EXPECT_EQ(change(pnt_, 1896, "6"), 0);
    // The text would pass for a tag, but the field's type decides: field 1800 holds a number, so
    // PUMP1 gets no row here.
    EXPECT_EQ(change(pnt_, 1800, "PUMP1"), 0);
    EXPECT_EQ(rows("PUMP1"), Rows{});
    // A template reference is not cross-referenced.
    EXPECT_EQ(change(pnt_, 1358, "{T1}"), 0);
    EXPECT_EQ(rows("{T1}"), Rows{});
}

TEST_F(AnimXrefTest, AnimXrefRecordAddsAndRemovesItsTags) {
    // Five fields are filled but only three can give rows: the template {T1} and the constant 5
    // are skipped. The texts go in directly, so no reference exists before the record is added as
    // a whole.
    anim_put_text_for_test(anim_find_field(pnt_, 1352), "{T1}");
    anim_put_text_for_test(anim_find_field(pnt_, 1358), "LEVEL1");
    anim_put_text_for_test(anim_find_field(pnt_, 1359), "TANK[2]");
    anim_put_text_for_test(anim_find_field(pnt_, 1896), "5");
    anim_put_text_for_test(anim_find_field(pnt_, 1897), "TANK1.HI");
    EXPECT_EQ(anim_xref_record(pnt_, 1), 0);
    EXPECT_EQ(rows("LEVEL1"), Rows{"XPOSTAG PNT TANKS #5  SHARED GRAPH"});
    EXPECT_EQ(rows("TANK"), Rows{"YPOSTAG PNT TANKS #5  SHARED GRAPH"});
    // A member suffix remains part of the name, so the row is found under TANK1.HI, unlike a
    // subscript, which is split off.
    EXPECT_EQ(rows("TANK1.HI"), Rows{"LIM1VAL PNT TANKS #5  SHARED GRAPH"});
    XrefRecord x;
    // TANK[2] is stored in two parts, the name TANK and the dimension "[2]". A search therefore
    // uses the bare name, and the subscript is checked in the record itself.
    ASSERT_EQ(tagdb_first_xref("TANK", nullptr, nullptr, &x), 0);
    EXPECT_STREQ(x.dimen, "[2]");
    EXPECT_EQ(rows("{T1}"), Rows{});
    EXPECT_EQ(anim_xref_record(pnt_, 0), 0);
    EXPECT_EQ(rows("LEVEL1"), Rows{});
    EXPECT_EQ(rows("TANK"), Rows{});
    EXPECT_EQ(rows("TANK1.HI"), Rows{});
    // Removing rows that are gone already counts as done.
    EXPECT_EQ(anim_xref_record(pnt_, 0), 0);
}

TEST_F(AnimXrefTest, AnimXrefCurrentDomain) {
    // The domain of a new row comes from this global text and not from the tag or the table, so it
    // has to be set before the change.
    std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "USER");
    EXPECT_EQ(change(pnt_, 1352, "SETPOINT"), 0);
    EXPECT_EQ(rows("SETPOINT"), Rows{"VALTAG PNT TANKS #5  USER GRAPH"});
    // An empty text counts as no tag: the old reference goes and no new one is written. USER is
    // still the current domain, so the removal looks for the row where it was added.
    EXPECT_EQ(change(pnt_, 1352, ""), 0);
    EXPECT_EQ(rows("SETPOINT"), Rows{});
}

TEST_F(AnimXrefTest, AnimXrefPenAndFunctionKeyIdentity) {
    ObjRecord* chart = object(GT_CHART, "#3");
    ObjRecord* pen = anim_test_object(GT_PEN, "#9");
    anim_test_attach(chart, pen);
    TableDesc* pens = ct(1120);
    // The pen is current here, not its chart. The parent link made above is what leads from the
    // pen to the chart's id.
    pens->current_object = pen;
    anim_put_text_for_test(anim_find_field(pens, 1352), "PUMP10");
    EXPECT_EQ(anim_xref_record(pens, 1), 0);
    // A pen's row carries two ids: the parent chart #3 as record id and the pen's own #9 as
    // sub-row id. Pens of the same chart thus keep separate rows.
    EXPECT_EQ(rows("PUMP10"), Rows{"VALTAG PEN TANKS #3 #9 SHARED GRAPH"});
    EXPECT_EQ(anim_xref_record(pens, 0), 0);
    EXPECT_EQ(rows("PUMP10"), Rows{}) << "the removal finds the row by its sub-row id";

    // A pen without parent: the owner name stands for the chart; without
    // one nothing is written.
    ObjRecord* lone = object(GT_PEN, "#11");
    pens->current_object = lone;
    // Without a parent and an owner name there is no record id to write, so the call fails instead
    // of storing a row with a gap.
    EXPECT_EQ(anim_xref_record(pens, 1), -1);
    EXPECT_EQ(anim_xref_field_change(pens, anim_find_field(pens, 1352), "LEVEL1", 0), -1);
    // The owner name takes the place of the missing parent's id, so the same pen now gives the row
    // "#3 #11".
    anim_set_record_owner(pens, "#3");
    EXPECT_EQ(anim_xref_record(pens, 1), 0);
    EXPECT_EQ(rows("PUMP10"), Rows{"VALTAG PEN TANKS #3 #11 SHARED GRAPH"});
    EXPECT_EQ(anim_xref_field_change(pens, anim_find_field(pens, 1352), "LEVEL1", 0), -1)
        << "a field change does not consult the owner name";

    // A button under the ROOT is a function key: the ROOT's row.
    ObjRecord* root = object(GT_ROOT, "ROOT");
    // The button itself is an ordinary GT_SINPUT object; only its parent's type makes it a
    // function key. Its row has ROOT as record id and #2 as sub-row id.
    ObjRecord* key = anim_test_object(GT_SINPUT, "#2");
    anim_test_attach(root, key);
    TableDesc* sel = ct(1116);
    sel->current_object = key;
    anim_put_text_for_test(anim_find_field(sel, 1352), "PUMP1");
    EXPECT_EQ(anim_xref_record(sel, 1), 0);
    EXPECT_EQ(rows("PUMP1"), Rows{"VALTAG SEL TANKS ROOT #2 SHARED GRAPH"});
    // Takes the function key's row away again, so that the next expectation on PUMP1 sees the
    // plain button's row alone.
    EXPECT_EQ(anim_xref_record(sel, 0), 0);
    // Under any other object it is a plain button: the row of its object.
    ObjRecord* box = object(GT_BOX, "#20");
    ObjRecord* button = anim_test_object(GT_SINPUT, "#21");
    anim_test_attach(box, button);
    sel->current_object = button;
    EXPECT_EQ(anim_xref_record(sel, 1), 0);
    // A plain button is recorded under the object that carries it, #20. Its own id #21 appears
    // nowhere in the row.
    EXPECT_EQ(rows("PUMP1"), Rows{"VALTAG SEL TANKS #20  SHARED GRAPH"});
    // Without parent, an owner name ROOT makes it a function key.
    ObjRecord* free_key = object(GT_SINPUT, "#30");
    sel->current_object = free_key;
    EXPECT_EQ(anim_xref_record(sel, 1), -1) << "neither parent nor owner name";
    anim_set_record_owner(sel, "ROOT");
    EXPECT_EQ(anim_xref_record(sel, 1), 0);
    // The row of the plain button under #20 was not removed, so PUMP1 now has two rows, and the
    // function key's is the second.
    EXPECT_EQ(rows("PUMP1").size(), 2u);
    EXPECT_EQ(rows("PUMP1")[1], "VALTAG SEL TANKS ROOT #30 SHARED GRAPH");
}

TEST_F(AnimXrefTest, AnimXrefOtherRecordsUseRecordNumberAndKey) {
    TableDesc* w = ct(1122);
    ASSERT_EQ(cdb_create(w, app_.path().c_str()), 0);
    ASSERT_EQ(anim_set_key_value(w, "WINNAM", "main"), 0);
    // Defaults are loaded before the domain, name and tag are set, so that they cannot overwrite
    // those texts.
    anim_load_field_defaults(w);
    cdb_set_domain_value(w, "SHARED");
    cdb_set_field_text(w, "WINNAM", "main");
    cdb_set_field_text(w, "ENABTAG", "PUMP1");
    ASSERT_EQ(cdb_begin_write(w), 0);
    ASSERT_EQ(cdb_append(w), 0);
    ASSERT_EQ(cdb_end_write(w), 0);
    // The reference is written after the append because the row holds the record number, here
    // 0000000001. The window's name goes into the table place in upper case, MAIN instead of the
    // drawing's name.
    EXPECT_EQ(anim_xref_record(w, 1), 0);
    EXPECT_EQ(rows("PUMP1"), Rows{"ENABTAG WINDOW MAIN 0000000001  SHARED GRAPH"});
    // Deleting the record removes its references too; no separate anim_xref_record call with 0 is
    // needed.
    EXPECT_EQ(anim_delete_record(w), 0);
    EXPECT_EQ(rows("PUMP1"), Rows{});
    cdb_set_domain_value(w, "SHARED");
    cdb_set_key_value(w, "WINNAM", "main");
    EXPECT_EQ(cdb_seek(w, 1), 18) << "the row is deleted";
}

TEST_F(AnimXrefTest, AnimXrefSecurityClassUses) {
    ASSERT_EQ(sec_classes_load(nullptr, root_.path().c_str(), app_.path().c_str()), 0);
    for (const char* name : {"OPS", "ADMIN"}) {
        SecClassRow r{};
        std::snprintf(r.name, sizeof r.name, "%s", name);
        // OPS starts with one use so that the change away from it has something to take off and
        // ends at 0.
        r.use_count = std::strcmp(name, "OPS") == 0 ? 1 : 0;
        ASSERT_EQ(sec_class_put(&r), 0);
    }
    TableDesc* inp = ct(1117);
    inp->current_object = object(GT_TINPUT, "#6");
    // Puts the old class in without counting it. The change that follows then takes one from OPS
    // (1 to 0) and gives one to ADMIN (0 to 1).
    anim_put_text_for_test(anim_find_field(inp, 2021), "OPS");
    EXPECT_EQ(change(inp, 2021, "ADMIN"), 0);
    // The counts are brought up to date by this call for one domain and drawing, so it has to come
    // before uses() is asked.
    ASSERT_EQ(sec_class_use_apply("SHARED", "TANKS"), 0);
    auto uses = [](const char* name) {
        SecClassRow r{};
        std::snprintf(r.name, sizeof r.name, "%s", name);
        // -100 marks a failed lookup. No expected count has that value, so a missing class cannot
        // pass for an unused one.
        return sec_class_get(&r) == 0 ? r.use_count : -100;
    };
    EXPECT_EQ(uses("OPS"), 0);
    EXPECT_EQ(uses("ADMIN"), 1);
    // The record's class counts once more when the record is added.
    EXPECT_EQ(anim_xref_record(inp, 1), 0);
    ASSERT_EQ(sec_class_use_apply("SHARED", "TANKS"), 0);
    EXPECT_EQ(uses("ADMIN"), 2);
    sec_classes_free();
}

TEST_F(AnimXrefTest, AnimXrefQueuedUntilCommitted) {
    anim_xref_queueing = 1;
    anim_put_text_for_test(anim_find_field(pnt_, 1352), "PUMP1");
    EXPECT_EQ(anim_xref_record(pnt_, 1), 0);
    EXPECT_EQ(rows("PUMP1"), Rows{});
    // Domain and drawing must match those of the queued entry, and the 1 asks for writing. Only
    // then does the row appear in the table.
    EXPECT_EQ(animtag_commit_xrefs("SHARED", "TANKS", 1), 0);
    EXPECT_EQ(rows("PUMP1"), Rows{"VALTAG PNT TANKS #5  SHARED GRAPH"});
}

// Objects: BOX #1 (PAINT: LEVEL1), COMPOSITE #2 holding BOX #3 (BAR:
// PUMP1, with a nested CHART and its PEN: TANK), BOX #4 (PAINT: PUMP10 and
// a scripted object).
TEST_F(AnimXrefTest, AnimXrefWalksObjectsMembersAndLists) {
    auto paint_with = [](const char* id, const char* tag) {
        ObjRecord* p = anim_test_object(GT_PAINT, id);
        anim_test_set(p, 1352, tag);
        return p;
    };
    ObjRecord* b1 = object(GT_BOX, "#1");
    anim_test_attach(b1, paint_with("#11", "LEVEL1"));
    ObjRecord* comp = object(GT_COMPOSITE, "#2");
    ObjRecord* b3 = anim_test_object(GT_BOX, "#3");
    // Group members hang on the composite's own data, not on its animation list. First member,
    // count and the member's parent link are set together so that they agree.
    auto* cd = static_cast<CompositeData*>(gobj_data(comp));
    cd->first = b3;
    cd->count = 1;
    b3->parent = comp;
    ObjRecord* bar = anim_test_object(GT_BAR, "#31");
    anim_test_set(bar, 1352, "PUMP1");
    anim_test_attach(b3, bar);
    ObjRecord* chart = anim_test_object(GT_CHART, "#32");
    ObjRecord* pen = anim_test_object(GT_PEN, "#33");
    anim_test_set(pen, 1352, "TANK");
    anim_test_attach(chart, pen);
    // The chart hangs below the bar and the pen below the chart, so the walk has to descend two
    // levels to find TANK.
    anim_test_attach(bar, chart);
    ObjRecord* b4 = object(GT_BOX, "#4");
    anim_test_attach(b4, paint_with("#41", "PUMP10"));
    ObjRecord* tso = gobj_create(nullptr, "TSO");
    ASSERT_NE(tso, nullptr);
    anim_test_attach(b4, tso);
    // The chain #1, #2, #4 is what the siblings flag follows; the group member #3 is reachable
    // only through #2.
    b1->next = comp;
    comp->next = b4;

    // Static, so that the callback below can use it without a capture. It outlives a run of the
    // test and is therefore cleared before use.
    static std::vector<std::string> scripted;
    scripted.clear();
    // Starts from the calls already in place and replaces one of them, so the other script calls
    // remain as they were.
    GupScriptCalls script = gup_script();
    script.update_tag_xrefs = [](ObjRecord* o, int add) {
        // Records the carrier's id with the direction: adding the scripted object below #4 gives
        // "#4+", removing it gives "#4-".
        scripted.push_back(std::string(o->parent->id) + (add ? "+" : "-"));
        return 0;
    };
    ASSERT_EQ(gup_install_script(&script, nullptr), GUP_OK);
    // Siblings alone passes the group #2 without entering it, so PUMP1 and TANK are missing.
    // Members alone changes nothing for #1, which is no group. Both flags together reach all four
    // tags.
    struct Case {
        int flags;
        std::vector<std::string> tags; // tags that get a row
        std::vector<std::string> scripts;
    } cases[] = {
        {0, {"LEVEL1"}, {}},
        {ANIM_XREF_SIBLINGS, {"LEVEL1", "PUMP10"}, {"#4+"}},
        {ANIM_XREF_MEMBERS, {"LEVEL1"}, {}},
        {ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS, {"LEVEL1", "PUMP1", "TANK", "PUMP10"}, {"#4+"}},
    };
    for (const Case& c : cases) {
        // The removal at the end of the previous round also reported to the script, leaving
        // entries such as "#4-" that must not count here.
        scripted.clear();
        EXPECT_EQ(anim_xref_objects(b1, 1, c.flags), 0) << c.flags;
        for (const char* tag : {"LEVEL1", "PUMP1", "TANK", "PUMP10"}) {
            bool expected = false;
            for (const auto& t : c.tags)
                expected = expected || t == tag;
            EXPECT_EQ(rows(tag).size(), expected ? 1u : 0u) << c.flags << " " << tag;
        }
        EXPECT_EQ(scripted, c.scripts) << c.flags;
        // Removing with the same flags must undo just what was added, which leaves an empty table
        // for the next case.
        EXPECT_EQ(anim_xref_objects(b1, 0, c.flags), 0);
        for (const char* tag : {"LEVEL1", "PUMP1", "TANK", "PUMP10"})
            EXPECT_EQ(rows(tag).size(), 0u) << c.flags << " " << tag;
    }
    // The animations of the nested lists are keyed by the object that
    // carries them (the group member #3), the pen by its own id below it.
    EXPECT_EQ(anim_xref_anim_list(bar, b3, 1), 0);
    // The pen's parent is the chart #32, yet the row names #3: the carrier handed to the walk
    // takes precedence over the direct parent.
    EXPECT_EQ(rows("TANK"), Rows{"VALTAG PEN TANKS #3 #33 SHARED GRAPH"});
    EXPECT_EQ(rows("PUMP1"), Rows{"VALTAG BAR TANKS #3  SHARED GRAPH"});
    // The CT's current object and owner name are put back.
    EXPECT_EQ(ct(1120)->current_object, nullptr);
    EXPECT_STREQ(anim_record_owner(ct(1120)), "");
    b1->next = nullptr;
    comp->next = nullptr;
}

TEST_F(AnimXrefTest, AnimXrefDisplayIdsUseTheCurrentDomain) {
    EXPECT_EQ(anim_display_id_put("main", 7, 1), 0);
    std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "USER");
    // The same display name can hold another id in another domain; this does not replace the 7
    // stored under SHARED.
    EXPECT_EQ(anim_display_id_put("main", 9, 1), 0);
    // The rows are kept per domain: SHARED holds 7, USER 9.
    EXPECT_EQ(anim_ndisp_put("SHARED", "MAIN.G", 7, 0), 0);
    EXPECT_EQ(anim_ndisp_put("USER", "MAIN.G", 9, 0), 0);
    // With 0 as last argument nothing is added and the call tells whether the row is there. USER
    // holds 9 and not 7, hence -1.
    EXPECT_EQ(anim_ndisp_put("USER", "MAIN.G", 7, 0), -1);
    // The short name "main" is completed to MAIN.G here, so it finds the row that the direct call
    // found above.
    EXPECT_EQ(anim_display_id_put("main", 9, 0), 0);
    EXPECT_EQ(anim_display_id_put("other", 0xFFFFFFFFu, 0), -1);
    EXPECT_EQ(anim_display_id_delete("main"), -1) << "stored as MAIN.G";
    // Delete takes the name with its ending but in either case, and touches the current domain
    // only: USER loses its row while SHARED keeps the 7.
    EXPECT_EQ(anim_display_id_delete("main.g"), 0);
    EXPECT_EQ(anim_ndisp_put("USER", "MAIN.G", 0xFFFFFFFFu, 0), -1);
    EXPECT_EQ(anim_ndisp_put("SHARED", "MAIN.G", 0xFFFFFFFFu, 0), 0);
}

} // namespace
