// Queries and outside edits of a script: attributes 2298/2299/2301..2350
// through the TSO's class procedure, the tag-reference walk of message 97,
// trial compiles and source substitution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/host.h"
#include "graphics/gobj_class.h"
#include "graphics/tagref.h"
#include "script/scr_guisubs.h"
#include "script/scr_query.h"
#include "script/scr_tso.h"
#include "tests/script/scr_object/scr_object_fixture.h"

namespace {

class ScrQueryTest : public ScrObjectTest {
protected:
    // Two triggers (2301 Pump1 of sub OnPump, 2302 Valve of sub OnValve) and
    // the tag variables given.
    static void add_tags(ScriptObject* so, std::vector<const char*> vars) {
        TriggerGroup* a = uNew<TriggerGroup>("OnPump");
        a->add_trigger("Pump1", 2301, 1);
        so->tag_events.append(a);
        TriggerGroup* b = uNew<TriggerGroup>("OnValve");
        b->add_trigger("Valve", 2302, 1);
        so->tag_events.append(b);
        for (const char* v : vars) {
            so->tags.append(uNew<RtdbTagVar>(uString(v)));
        }
    }
    // The request carries no buffer size, so the caller has to give room for the longest answer; a
    // trigger name can have 48 characters and a terminator, and the tests use 64 bytes.
    static int get(ScrDrawing& dr, int16_t id, int16_t row, char* buf) {
        GobjAttrReq q = {id, row, buf};
        return scr_tso_proc(dr.d, dr.tso, GOM_GET_ATTR, &q);
    }
    // Reading and writing share one request record with a non-const pointer, hence the cast.
    static int set(ScrDrawing& dr, int16_t id, int16_t row, const char* text) {
        GobjAttrReq q = {id, row, const_cast<char*>(text)};
        return scr_tso_proc(dr.d, dr.tso, GOM_SET_ATTR, &q);
    }
};

const char* k_two_lines = "Sub panel_g1001_Click()\n  Dim a As Integer\n  a = 1\nEnd Sub\n";

// 1 means answered, 0 nothing there, -1 a bad request. For trigger ids the row plays no part: 2302
// answers for row 5. For 2299 rows count from 1, so 2 gives Flow, 3 is past the end and gives 0,
// and a row below 1 or a null buffer gives -1. 2298 answers 1 without writing a text, even without
// a buffer.
TEST_F(ScrQueryTest, GetAttributeAnswers) {
    ScrDrawing dr;
    add_tags(dr.so, {"Level", "Flow"});
    struct Case {
        int16_t id;
        int16_t row;
        bool buffer;
        int answer;
        const char* text; // expected text when answered 1 with a buffer
    } cases[] = {
        {2301, 0, true, 1, "Pump1"}, {2302, 5, true, 1, "Valve"}, {2303, 0, true, 0, ""},
        {2350, 0, true, 0, ""},      {2299, 1, true, 1, "Level"}, {2299, 2, true, 1, "Flow"},
        {2299, 3, true, 0, ""},      {2299, 0, true, -1, ""},     {2299, -1, true, -1, ""},
        {2299, 1, false, -1, ""},    {2298, 0, true, 1, ""},      {2298, 0, false, 1, ""},
        {2300, 0, true, 0, ""},      {2351, 0, true, 0, ""},      {1990, 0, true, 0, ""},
    };
    for (const Case& c : cases) {
        // A fresh empty buffer per case, so that a request which is refused must also leave the
        // buffer as it was.
        char buf[64] = "";
        GobjAttrReq q = {c.id, c.row, c.buffer ? buf : nullptr};
        EXPECT_EQ(scr_tso_proc(dr.d, dr.tso, GOM_GET_ATTR, &q), c.answer) << c.id << " row " << c.row;
        EXPECT_STREQ(buf, c.text) << c.id << " row " << c.row;
    }
}

// Trigger names can be changed through their id; an id in the range that has no trigger answers 0.
// Reading 2301 afterwards shows that the neighbour was not touched.
TEST_F(ScrQueryTest, SetAttributeRenamesTriggersOnly) {
    ScrDrawing dr;
    add_tags(dr.so, {"Level"});
    EXPECT_EQ(set(dr, 2302, 0, "Valve_2"), 1);
    EXPECT_EQ(set(dr, 2305, 0, "Nowhere"), 0);
    EXPECT_EQ(set(dr, 2298, 0, "x"), 1);
    EXPECT_EQ(set(dr, 1993, 0, "x"), 0);
    char buf[64] = "";
    EXPECT_EQ(get(dr, 2302, 0, buf), 1);
    EXPECT_STREQ(buf, "Valve_2");
    EXPECT_EQ(get(dr, 2301, 0, buf), 1);
    EXPECT_STREQ(buf, "Pump1");
    // The trigger's field holds 48 characters.
    std::string longname(60, 'T');
    // Of the 60 characters 48 are kept and the answer is still 1, so a caller does not learn that
    // the name was cut.
    EXPECT_EQ(set(dr, 2301, 0, longname.c_str()), 1);
    EXPECT_EQ(get(dr, 2301, 0, buf), 1);
    EXPECT_EQ(std::string(buf), std::string(48, 'T'));
}

TEST_F(ScrQueryTest, TagWalkGivesTriggersThenVariablesThenEnds) {
    ScrDrawing dr;
    add_tags(dr.so, {"Level", "Flow", "Temp"});
    // The second round starts from a zeroed cursor and must give the same list, so a finished walk
    // leaves nothing behind in the script.
    for (int round = 0; round < 2; round++) {
        GobjTagCursor c = {};
        std::vector<std::string> seen;
        while (scr_tso_proc(dr.d, dr.tso, GOM_TEXT, &c) == 1) {
            // Stops a walk that would not end instead of hanging the test.
            ASSERT_LT(seen.size(), 10u);
            seen.push_back(c.text);
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"Pump1", "Valve", "Level", "Flow", "Temp"}));
        EXPECT_EQ(c.position, nullptr);
    }
    // A walk left half way and begun again starts over with the triggers.
    void* cursor = nullptr;
    // Three steps pass Pump1 and Valve and stop at Level, so the walk is left among the variables.
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(dr.so->next_tag_record(&cursor), nullptr);
    }
    // A null cursor starts a new walk. It has to begin with Pump1 again and not go on where the
    // other one stopped.
    void* fresh = nullptr;
    const TagRef* first = dr.so->next_tag_record(&fresh);
    ASSERT_NE(first, nullptr);
    char text[TAGREF_TEXT_SIZE];
    tagref_get_text(first, text);
    EXPECT_STREQ(text, "Pump1");
    while (dr.so->next_tag_record(&fresh) != nullptr) {
    }
    EXPECT_EQ(fresh, nullptr);
    // The old cursor stands on a variable, so it can be carried to its end by the variable walk
    // alone, which leaves it null.
    while (dr.so->next_tag_variable(&cursor) != nullptr) {
    }
    EXPECT_EQ(cursor, nullptr);
}

TEST_F(ScrQueryTest, WalkOfAScriptWithoutTagsEndsAtOnce) {
    ScrDrawing dr;
    GobjTagCursor c = {};
    EXPECT_EQ(scr_tso_proc(dr.d, dr.tso, GOM_TEXT, &c), 0);
    EXPECT_EQ(c.position, nullptr);
}

TEST_F(ScrQueryTest, CompileTextAnswersTheLineAndLeavesTheScript) {
    ScrDrawing dr;
    dr.so->source.set("panel.drw", "#1001", k_two_lines);
    ASSERT_EQ(dr.so->compile(dr.box, 0), 0) << dr.so->error.text.c_str();
    struct Case {
        const char* text;
        int answer;
        bool has_text;
    } cases[] = {
        {"Sub panel_g1001_Click()\n  Dim b As Integer\n  b = 2\nEnd Sub\n", 0, false},
        {"Sub panel_g1001_Click()\n  z = 2\nEnd Sub\n", 2, true},
        {"\n\n\nSub panel_g1001_Click()\n  z = 2\nEnd Sub\n", 5, true},
        // A template reference that cannot be resolved: its line.
        {"Sub panel_g1001_Click()\n  x = \"{Nope}\"\nEnd Sub\n", 2, true},
    };
    for (const Case& c : cases) {
        uString err;
        EXPECT_EQ(scr_compile_text(dr.box, dr.so, c.text, err), c.answer) << c.text;
        EXPECT_EQ(err.length() > 0, c.has_text) << c.text << ": " << err.c_str();
    }
    // The trial must leave the script as it was: the source, the compiled mark and the number of
    // references are those from before.
    EXPECT_STREQ(dr.so->source.text.c_str(), k_two_lines);
    EXPECT_EQ(dr.so->compiled_ok, 1);
    EXPECT_EQ(dr.so->ref_count(), 1);
}

TEST_F(ScrQueryTest, CompileTextErrorInThePrologueIsAFailure) {
    ScrDrawing dr;
    std::memcpy(dr.box->name, "La\"mp", 6); // breaks the prologue's access expression
    dr.so->source.set("panel.drw", "#1001", k_two_lines);
    uString err;
    // An error in the prologue has a line of 0 or less, and 0 would read as success here. The
    // answer is therefore 1, so that a failure stays different from 0.
    EXPECT_EQ(scr_compile_text(dr.box, dr.so, k_two_lines, err), 1);
    EXPECT_GT(err.length(), 0);
}

TEST_F(ScrQueryTest, ReplaceInSourceEveryOccurrenceExactCase) {
    ScrDrawing dr;
    // The same name in two cases: the first replacement must take both {T1} and leave {t1}, since
    // the comparison is exact.
    dr.so->source.set("panel.drw", "#1001", "x = {T1} + {T1}\ny = {t1}\n");
    // The scripted object or its TSO: the same script.
    EXPECT_EQ(scr_replace_in_source(dr.box, "{T1}", "Level"), 0);
    EXPECT_STREQ(dr.so->source.text.c_str(), "x = Level + Level\ny = {t1}\n");
    EXPECT_EQ(scr_source_contains(dr.tso, "Level + Level"), 1);
    EXPECT_EQ(scr_source_contains(dr.box, "level"), 0);
    // This form answers with a status instead of raising, and does the same replacement.
    EXPECT_EQ(scr_replace_in_source_hook(dr.tso, "{t1}", "Flow"), 0);
    EXPECT_STREQ(dr.so->source.text.c_str(), "x = Level + Level\ny = Flow\n");
}

// The ROOT carries no TSO, so there is no script to change. The plain function raises -6; the hook
// form turns the same case into -1 and also accepts a null object.
TEST_F(ScrQueryTest, ReplaceInSourceWithoutScriptIsRefused) {
    ScrDrawing dr;
    Raised r = catch_raise([&] { scr_replace_in_source(dr.root, "a", "b"); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -6);
    EXPECT_EQ(scr_replace_in_source_hook(dr.root, "a", "b"), -1);
    EXPECT_EQ(scr_replace_in_source_hook(nullptr, "a", "b"), -1);
}

} // namespace

namespace {

// A TVR attached to the TSO with field id and template text.
ObjRecord* attach_tvr(ObjRecord* tso, const char* field_id, const char* text) {
    // The field id goes in as attribute 1990 and the template text as 1993, both through the class
    // procedure, before the record is linked to the TSO. Link, parent and count are then set
    // together.
    ObjRecord* tvr = gobj_create(nullptr, "TVR");
    GobjAttrReq id = {1990, 0, const_cast<char*>(field_id)};
    gobj_send(nullptr, tvr, GOM_SET_ATTR, &id);
    GobjAttrReq t = {1993, 0, const_cast<char*>(text)};
    gobj_send(nullptr, tvr, GOM_SET_ATTR, &t);
    tvr->parent = tso;
    gobj_append(&tso->first_attached, tvr);
    tso->attached_count++;
    return tvr;
}

// The id of the trigger, written as text, is compared with the field ids of the TVRs. 2301 has a
// match and shows its template text; the TVR for 2305 does not fit 2302, so that trigger shows its
// own tag name.
TEST_F(ScrQueryTest, TriggerDisplayTextFromTheMatchingTemplateReference) {
    ScrDrawing dr;
    add_tags(dr.so, {});
    attach_tvr(dr.tso, "2301", "{Pump}_Run");
    attach_tvr(dr.tso, "2305", "{Other}");
    uString out;
    scr_trigger_display_text(dr.tso, *dr.so->tag_events.find_trigger_by_id(2301), out);
    EXPECT_STREQ(out.c_str(), "{Pump}_Run");
    scr_trigger_display_text(dr.tso, *dr.so->tag_events.find_trigger_by_id(2302), out);
    EXPECT_STREQ(out.c_str(), "Valve");
}

TEST_F(ScrQueryTest, ObjectPathFromTheTopDown) {
    ScrDrawing dr;
    uString path;
    dr.so->object_path(path);
    EXPECT_STREQ(path.c_str(), "Lamp");
    // Nested in two COMPOSITEs (parent links only, as the path reads them).
    ObjRecord* outer = gobj_create(nullptr, "COMPOSITE");
    ObjRecord* inner = gobj_create(nullptr, "COMPOSITE");
    std::strncpy(outer->name, "Plant", sizeof outer->name - 1);
    std::strncpy(inner->name, "Pumps", sizeof inner->name - 1);
    inner->parent = outer;
    // The box also stays in the drawing's list, so this link has to be undone before the fixture
    // frees the drawing.
    dr.box->parent = inner;
    dr.so->object_path(path);
    EXPECT_STREQ(path.c_str(), "Plant\\Pumps\\Lamp");
    // Deeper than 40 levels: the innermost 40.
    std::vector<ObjRecord*> chain;
    ObjRecord* top = outer;
    for (int i = 0; i < 45; i++) {
        ObjRecord* c = gobj_create(nullptr, "COMPOSITE");
        std::snprintf(c->name, sizeof c->name, "L%d", i);
        top->parent = c;
        top = c;
        chain.push_back(c);
    }
    dr.so->object_path(path);
    std::string p = path.c_str();
    // Lamp, Pumps and Plant are three levels, so 37 of the chain remain, L0 to L36. The path
    // therefore starts with L36, and 40 names have 39 separators between them.
    EXPECT_EQ(std::count(p.begin(), p.end(), '\\'), 39);
    EXPECT_EQ(p.rfind("L36\\L35", 0), 0u) << p;
    // The links are cut before anything is destroyed, so that no record keeps a parent that is
    // gone. The composites are not in the drawing and must be destroyed here.
    dr.box->parent = nullptr;
    inner->parent = nullptr;
    outer->parent = nullptr;
    for (ObjRecord* c : chain) {
        c->parent = nullptr;
        gobj_destroy(nullptr, c);
    }
    gobj_destroy(nullptr, inner);
    gobj_destroy(nullptr, outer);
}

} // namespace

namespace {

// Events come last to first, OnValve before OnPump, but the triggers within an event keep their
// order. The new trigger 2303 is shown by the template text of its TVR, while Pump1 has none and
// shows its name.
TEST_F(ScrQueryTest, TagEventListRunsFromTheLastEventWithDisplayTexts) {
    ScrDrawing dr;
    add_tags(dr.so, {});
    dr.so->tag_events.at(0)->add_trigger("Pump2", 2303, 1);
    attach_tvr(dr.tso, "2303", "{P}2");
    TagEventInfo* list = dr.so->list_tag_events();
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->sub_name, "OnValve");
    ASSERT_NE(list->triggers, nullptr);
    EXPECT_STREQ(list->triggers[0], "Valve");
    // The array of triggers ends with a null pointer, and the list of events ends with a null
    // next; there is no count.
    EXPECT_EQ(list->triggers[1], nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_STREQ(list->next->sub_name, "OnPump");
    EXPECT_STREQ(list->next->triggers[0], "Pump1");
    EXPECT_STREQ(list->next->triggers[1], "{P}2");
    EXPECT_EQ(list->next->triggers[2], nullptr);
    EXPECT_EQ(list->next->next, nullptr);
    // The list belongs to the caller and is given back as a whole through its head. For a script
    // without events there is no list, just a null pointer.
    scr_free_tag_events(list);
    ScrDrawing none;
    EXPECT_EQ(none.so->list_tag_events(), nullptr);
}

TEST_F(ScrQueryTest, GuiEventsOfSeveralObjectsAreListedOnce) {
    ScrDrawing dr;
    // The box offers the ten pointing and window events; two attached
    // input objects offer the four input events, listed once.
    ObjRecord* in1 = gobj_create(nullptr, "TINPUT");
    ObjRecord* in2 = gobj_create(nullptr, "TINPUT");
    for (ObjRecord* in : {in1, in2}) {
        in->parent = dr.box;
        gobj_append(&dr.box->first_attached, in);
        dr.box->attached_count++;
    }
    GuiEventInfo* list = scr_list_gui_events(dr.box);
    std::vector<std::string> suffixes;
    for (GuiEventInfo* n = list; n != nullptr; n = n->next) {
        // Stops a list whose links run in a circle, which would otherwise keep the loop going.
        ASSERT_LT(suffixes.size(), 30u);
        suffixes.push_back(n->suffix);
        EXPECT_NE(n->name, nullptr);
        EXPECT_NE(n->args, nullptr);
    }
    ASSERT_EQ(suffixes.size(), 14u);
    // Put in front: the attached object's last event first, the box's first last.
    EXPECT_EQ(suffixes.front(), SCR_GUI_EVENT_DESCS[3].suffix);
    // The input events end at index 3 of the table and those of the box start at index 4. As
    // entries are put in front and the box is handled first, index 3 ends up at the head and index
    // 4 at the tail.
    EXPECT_EQ(suffixes.back(), SCR_GUI_EVENT_DESCS[4].suffix);
    EXPECT_EQ(list->category, SCR_GUI_EVENT_DESCS[3].category);
    scr_free_gui_events(list);
    // The ROOT offers no events, and the answer is then a null pointer and not an empty entry.
    EXPECT_EQ(scr_list_gui_events(dr.root), nullptr);
}

} // namespace
