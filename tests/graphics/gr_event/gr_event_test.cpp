// Tests of the display lists and the display events: the focus ring and its
// moves, keys through the key bindings, the global key hook and the focus
// ring, characters with double-byte pairing, the mouse dispatch to hot
// spots, scripted objects and the focus ring, and the run-time update.
// Objects carry a recording class procedure; the drawing is shown on an
// off-screen surface mapped one to one, so device and logical units agree.
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_event.h"
#include "graphics/gr_lists.h"
#include "graphics/gr_paint.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/support/gup_testhost.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

std::string calls;                  // "id:message[=argument]" of every message, blank separated
// Looked up with count first, so a key without an entry answers 0 and asking does not add one.
std::map<std::string, int> replies; // "id:code" -> reply of query 7 / answer of 1026
std::set<int> held;                 // virtual keys down for the key_state entry
int caps_on = 0;
KeyEvent last_key; // the last KeyEvent of a message 50

// The blank goes in front of each entry but the first, so a whole exchange compares with one
// literal such as "#1002:41=0 #1001:41=1".
void note(const ObjRecord* o, const std::string& what) {
    if (!calls.empty())
        calls += ' ';
    calls += std::string(o->id) + ":" + what;
}

// Stands in for an object's class procedure. Message numbers are logged in decimal, so code 0x402
// shows as 1026. Create and destroy are answered without a log entry, which keeps building and
// freeing objects out of the comparisons.
int record_proc(DrawingRecord*, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_CREATE:
    case GOM_DESTROY:
        return 1;
    case GOM_QUERY: {
        // The answer goes out through q->value as a 16-bit number. The return value 1 only says
        // that the message was handled.
        auto* q = static_cast<GobjQuery*>(arg);
        std::string key = std::string(o->id) + ":" + std::to_string(q->code);
        note(o, "7=" + std::to_string(q->code));
        *static_cast<int16_t*>(q->value) = int16_t(replies.count(key) ? replies[key] : 0);
        return 1;
    }
    case GOM_FOCUS:
        // The argument of this message is a plain number in pointer clothing: 1 when the focus
        // comes, 0 when it goes.
        note(o, "41=" + std::to_string(reinterpret_cast<intptr_t>(arg)));
        return 1;
    case GOM_MOUSE_QUERY: {
        note(o, "1026=" + std::to_string(reinterpret_cast<intptr_t>(arg)));
        std::string key = std::string(o->id) + ":1026";
        // Here the reply is the return value itself, unlike query 7, which answers through a
        // pointer.
        return replies.count(key) ? replies[key] : 0;
    }
    case GOM_CHAR:
        // Copied by value, because the tests read the event after the dispatch has returned. It
        // keeps its old contents when no message 50 arrives, so a test needs the log as well to
        // know that the event is new.
        last_key = *static_cast<KeyEvent*>(arg);
        note(o, "50");
        return 1;
    case GOM_LBUTTON_DOWN:
    case GOM_LBUTTON_UP:
    case GOM_RBUTTON_DOWN:
    case GOM_RBUTTON_UP:
    case GOM_MOUSE_MOVE: {
        // The point is logged as the object receives it, for example "43@25,5" for a left press at
        // 25,5.
        auto* p = static_cast<GobjPoint*>(arg);
        note(o, std::to_string(msg) + "@" + std::to_string(p->x) + "," + std::to_string(p->y));
        return 1;
    }
    }
    // Messages without a case of their own are still logged by number, so an unexpected one breaks
    // the exact comparison of calls.
    note(o, std::to_string(msg));
    return 1;
}

// Answers in the layout of the Win32 GetKeyState: 0x8000 for a key that is down, and bit 0 for a
// toggle that is on. The toggle is reported for Caps Lock (0x14) alone.
int key_state(int vk) {
    return (held.count(vk) ? 0x8000 : 0) | (vk == 0x14 && caps_on ? 1 : 0);
}

// A drawing shown off-screen (400 x 300) whose objects record their messages.
class Shown : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        ASSERT_EQ(testhost_install_upcalls(), 0);
        gr_event_reset();
        testhost_change_runtime([](GupRuntimeCalls& r) { r.key_state = key_state; });
        held.clear();
        caps_on = 0;
        replies.clear();
        gobj_run_mode = 0;
        d = drw_new(nullptr);
        ASSERT_EQ(gr_offscreen_open(d, 400, 300), 0);
        // One logical unit per pixel, no offset: points arrive as given.
        DcRecord* rec = d->surface;
        rec->win_org = rec->vp_org = {0, 0};
        rec->win_ext = rec->vp_ext = {1, 1};
        // Called once the origins and extents are in the record, since the record is all it is
        // given to set the mapping from.
        gr_dc_setup(rec);
        // Cleared last, so that nothing sent while the surface was opened counts against the test.
        calls.clear();
    }
    void TearDown() override {
        // The surface goes first, while the drawing record that owns it still exists.
        gr_offscreen_close(d);
        drw_free(d);
        testhost_change_runtime([](GupRuntimeCalls& r) { r.key_state = nullptr; });
        gobj_run_mode = 0;
        // These globals outlive the fixture. Left alone they could lead the next test into the
        // drawing just freed.
        gr_pointed_object = nullptr;
        gr_pointed_drawing = nullptr;
        gr_mouse_grabber = nullptr;
        msg_reset_codepage();
        gup_reset();
    }
    // A top-level object with that id and rect.
    ObjRecord* add(const char* id, ObjRect r = {0, 0, 10, 10}, const char* cls = "BOX") {
        ObjRecord* o = gobj_create(d, cls);
        // The copy is unchecked: the id and its terminator must fit into the record's id field.
        std::strcpy(o->id, id);
        o->rect = r;
        // Set only after creation, so messages sent while the object is being created do not reach
        // the recorder.
        o->proc = record_proc;
        gobj_append(&d->objects, o);
        // The append is handed only the list head, so the drawing's count has to be kept in step
        // by hand. A test that unlinks an object lowers it again.
        d->object_count++;
        return o;
    }
    // An attached (input) object of owner with id "in" + the owner's id.
    ObjRecord* attach(ObjRecord* owner, const char* cls = "BOX") {
        ObjRecord* o = gobj_create(d, cls);
        std::string id = std::string("in") + owner->id;
        // A longer id is cut to leave the last byte of the field. No terminator is copied, so this
        // counts on the rest of the field being zero already.
        std::memcpy(o->id, id.c_str(), std::min<size_t>(id.size(), sizeof o->id - 1));
        o->rect = owner->rect;
        o->proc = record_proc;
        // The focus ring sorts by the parent's id and refuses an object without a parent, so this
        // link must be there before gr_focus_add.
        o->parent = owner;
        gobj_append(&owner->first_attached, o);
        owner->attached_count++;
        return o;
    }
    // A parent with an input object in the focus ring; the input object.
    ObjRecord* focusable(const char* id, ObjRect r = {0, 0, 10, 10}) {
        ObjRecord* in = attach(add(id, r));
        EXPECT_EQ(gr_focus_add(d, in), 0);
        return in;
    }
    // Lists the parents' ids in ring order and checks each back link on the way. The chain ends in
    // a null next, so the wrap from last to first is the work of the moves and not of the links.
    std::string ring() {
        std::string s;
        for (auto* e = static_cast<GrFocusEntry*>(d->focus_ring); e; e = e->next) {
            s += s.empty() ? "" : " ";
            s += e->object->parent->id;
            if (e->next) {
                EXPECT_EQ(e->next->prev, e);
            }
        }
        return s;
    }
    std::string focus() {
        ObjRecord* p = gr_focus_parent(d);
        return p ? p->id : "";
    }
    static intptr_t xy(int x, int y) {
        return intptr_t(uint16_t(x) | (uint32_t(uint16_t(y)) << 16));
    }

    DrawingRecord* d = nullptr;
};

// ---------------------------------------------------------------------------
// Focus ring

TEST_F(Shown, FocusRingKeepsParentIdOrderAndItsMovesWrap) {
    ObjRecord* a = focusable("#1002");
    focusable("#1001");
    ObjRecord* c = focusable("#1003");
    EXPECT_EQ(ring(), "#1001 #1002 #1003");
    // #1002 was added first, but #1001 sorts in front of it and ends up with the focus.
    EXPECT_EQ(focus(), "#1001");
    EXPECT_EQ(calls, ""); // inactive drawing: no focus messages while adding

    // From #1001 on: each move leaves (query 0x402, 41 with 0), then enters.
    struct Case {
        const char* name;
        void (*move)(DrawingRecord*);
        const char* from;
        const char* to;
    } cases[] = {
        {"prev wraps to the last", gr_focus_prev, "#1001", "#1003"},
        {"next wraps to the first", gr_focus_next, "#1003", "#1001"},
        {"next", gr_focus_next, "#1001", "#1002"},
        {"prev", gr_focus_prev, "#1002", "#1001"},
    };
    for (const Case& k : cases) {
        // The rows form a chain, each starting where the one before ended: #1001, #1003, #1001,
        // #1002, #1001. Reordering them breaks this check.
        ASSERT_EQ(focus(), k.from) << k.name;
        calls.clear();
        k.move(d);
        EXPECT_EQ(focus(), k.to) << k.name;
        EXPECT_EQ(calls, std::string(k.from) + ":7=1026 " + k.from + ":41=0 " + k.to + ":41=1")
            << k.name;
    }

    // Without its middle entry, back from the last reaches the first.
    EXPECT_EQ(gr_focus_remove(d, a), 0);
    // The entry is already gone, so a second removal reports -1 and leaves the ring as it is.
    EXPECT_EQ(gr_focus_remove(d, a), -1);
    EXPECT_EQ(ring(), "#1001 #1003");
    gr_focus_set(d, c);
    // The step back from #1003 has to cross the gap that the removed #1002 left, so it depends on
    // the repaired back link.
    gr_focus_prev(d);
    EXPECT_EQ(focus(), "#1001");
}

TEST_F(Shown, AddingToAnActiveDrawingMovesTheFocusToTheNewFirstEntry) {
    d->window_flags |= DRW_W_ACTIVE;
    // The first entry of an empty ring gets the focus at once. There is nobody to leave, so a
    // single 41=1 is logged.
    focusable("#1002");
    EXPECT_EQ(calls, "#1002:41=1");
    calls.clear();
    focusable("#1001");
    // Unlike a move with gr_focus_next, the change caused by an insertion does not ask the old
    // parent with query 1026 first.
    EXPECT_EQ(calls, "#1002:41=0 #1001:41=1");
    EXPECT_EQ(focus(), "#1001");
    calls.clear();
    focusable("#1005"); // not first: the focus stays
    EXPECT_EQ(calls, "");
}

TEST_F(Shown, LeaveSequenceInRunModeCanRefuseTheMove) {
    ObjRecord* first = focusable("#1001");
    focusable("#1002");
    gobj_run_mode = 1;
    // With a 1 to this query the leave goes on: message 57 to the input object, then query 1033 to
    // the parent.
    replies["#1001:1026"] = 1; // 0x402
    replies["#1001:1033"] = 0; // 0x409: refuses
    calls.clear();
    gr_focus_next(d);
    EXPECT_EQ(focus(), "#1001");
    // The 0 to query 1033 ends the sequence before any 41 is sent, so neither object hears of a
    // change and the focus stays.
    EXPECT_EQ(calls, "#1001:7=1026 in#1001:57 #1001:7=1033");

    replies["#1001:1033"] = 1; // now it lets go
    calls.clear();
    gr_focus_next(d);
    EXPECT_EQ(focus(), "#1002");
    EXPECT_EQ(calls, "#1001:7=1026 in#1001:57 #1001:7=1033 #1001:41=0 #1002:41=1");
    (void)first;
}

TEST_F(Shown, FocusSetTellsTheOldParentThenTheNewOne) {
    focusable("#1001");
    ObjRecord* second = focusable("#1002");
    calls.clear();
    gr_focus_set(d, second);
    EXPECT_EQ(calls, "#1001:7=1026 #1001:41=0 #1002:41=1");
    calls.clear();
    // Setting the focus to its present holder is silent: no query, and no leave and enter pair.
    gr_focus_set(d, second); // has it already
    EXPECT_EQ(calls, "");
    ObjRecord* orphan = gobj_create(d, "BOX");
    EXPECT_EQ(gr_focus_add(d, orphan), -1); // no parent
    // The orphan was never appended to a list of the drawing, so the test has to destroy it
    // itself.
    gobj_destroy(d, orphan);
}

TEST_F(Shown, DestroyingATextTakesItsInputObjectsOutOfTheRing) {
    ObjRecord* text = add("#1001", {0, 0, 10, 10}, "TEXT");
    // add() put the recorder in, which does nothing on destroy. The TEXT class's own procedure has
    // to be back for its clean-up of the ring to run.
    text->proc = gobj_class_by_name("TEXT")->proc;
    ObjRecord* in = attach(text);
    focusable("#1002");
    ASSERT_EQ(gr_focus_add(d, in), 0);
    ASSERT_EQ(ring(), "#1001 #1002");
    // Undoes what add() did, list and count both, before the object is destroyed, so that TearDown
    // does not meet it again.
    gobj_unlink(&d->objects, text);
    d->object_count--;
    gobj_destroy(d, text);
    EXPECT_EQ(ring(), "#1002");
    // The focus is not handed on to #1002, although that entry is still in the ring.
    EXPECT_EQ(d->current_focus, nullptr); // it had the focus: none now
}

TEST_F(Shown, RingNotifyGoesToTheAttachedObjectsInRunModeOnly) {
    focusable("#1001");
    focusable("#1002");
    calls.clear();
    gr_focus_ring_notify(d);
    EXPECT_EQ(calls, "");
    gobj_run_mode = 1;
    gr_focus_ring_notify(d);
    // The notice goes to every input object in ring order, not just to the one with the focus.
    EXPECT_EQ(calls, "in#1001:53 in#1002:53");
}

TEST_F(Shown, ListsAddRemoveAndFreeEveryEntry) {
    ObjRecord* o = add("#1001");
    ObjRect r = {0, 0, 5, 5};
    // Each of the four adders refuses a null object with -1.
    EXPECT_EQ(gr_keybind_add(d, nullptr, 6, 0), -1);
    EXPECT_EQ(gr_hotspot_add(d, nullptr, &r), -1);
    EXPECT_EQ(gr_named_key_add(d, nullptr, "x", 1, 2), -1);
    EXPECT_EQ(gr_watch_add(d, nullptr, 1), -1);
    EXPECT_EQ(gr_keybind_add(d, o, 6, 0), 0);
    EXPECT_EQ(gr_keybind_add(d, o, 7, 0), 0);
    EXPECT_EQ(gr_keybind_remove(d, o), 0);
    EXPECT_EQ(static_cast<GrKeyBinding*>(d->key_bindings)->key, 6); // the first (newest) went
    EXPECT_EQ(gr_hotspot_add(d, o, &r), 0);
    EXPECT_EQ(gr_named_key_add(d, o, "a name longer than sixteen", 3, 4), 0);
    // The name is cut to 16 characters and may fill its field without a terminator, so the string
    // is built with an explicit length.
    EXPECT_EQ(std::string(static_cast<GrNamedKey*>(d->named_keys)->name, 16), "a name longer th");
    EXPECT_EQ(testhost_count("rt.named_entry_added"), 1);
    EXPECT_EQ(gr_watch_add(d, o, 9), 0);
    // A watch is removed by its number. Only 9 is in the list, so 8 is reported as not found.
    EXPECT_EQ(gr_watch_remove(d, 8), -1);
    EXPECT_EQ(gr_hotspot_remove(d, add("#1002")), -1);
    focusable("#1003");
    // TearDown still frees the drawing after this, so the list heads must be null by then and not
    // point at freed entries.
    drw_free_lists(d);
    EXPECT_EQ(testhost_count("rt.named_entry_dropped"), 1);
    EXPECT_EQ(d->key_bindings, nullptr);
    EXPECT_EQ(d->hot_spots, nullptr);
    EXPECT_EQ(d->named_keys, nullptr);
    EXPECT_EQ(d->focus_ring, nullptr);
    EXPECT_EQ(d->current_focus, nullptr);
    EXPECT_EQ(d->watch_list, nullptr);
}

TEST_F(Shown, EndOfPointingTellsTheObjectOnceWithThePoint) {
    ObjRecord* o = add("#1001");
    gr_pointed_object = o;
    gr_pointed_drawing = d;
    drw_end_pointed_at(nullptr);
    EXPECT_EQ(calls, "#1001:1035");
    EXPECT_EQ(gr_pointed_object, nullptr);
    EXPECT_EQ(gr_pointed_drawing, nullptr);
    // The log is deliberately not cleared before this second call, so a repeated message would
    // show as a second entry.
    drw_end_pointed_at(nullptr);
    EXPECT_EQ(calls, "#1001:1035");
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(Shown, KeysThroughTheTableTheBindingsAndTheFocusRing) {
    ObjRecord* bound = add("#2001");
    // Bindings hold the internal key code, not the virtual key: Escape is virtual key 27 but code
    // 15, and F1 is 112 but code 32.
    ASSERT_EQ(gr_keybind_add(d, bound, 15, int16_t(0x8000)), 0); // Escape, any modifiers
    // This 0x10 is the Ctrl bit of an event's modifiers. It is not virtual key 0x10, which is
    // Shift.
    ASSERT_EQ(gr_keybind_add(d, bound, 32, 0x10), 0);            // Ctrl+F1 only
    focusable("#1001");
    focusable("#1002");
    testhost_set_default("rt.global_key", 1); // the host consumes nothing
    // The modifiers are virtual keys: 0x10 Shift, 0x11 Ctrl, 0x12 Alt. A bound object gets 40 on
    // the way down and 80 on the way up. An unbound F1 goes to the focus as message 50 and still
    // counts as not handled. The Tab row leaves the focus on #1002, which the Shift+Tab row needs
    // as its start.
    struct Case {
        const char* name;
        int vk;
        std::set<int> mods;
        int down;
        int sys;
        int handled;
        const char* calls;
    } cases[] = {
        {"a digit", '5', {}, 1, 0, 0, ""},
        {"a letter", 'A', {0x10}, 1, 0, 0, ""},
        {"outside the table", 0x91, {}, 1, 0, 0, ""},
        {"Alt+Tab", 9, {0x12}, 1, 1, 0, ""},
        {"Escape", 27, {}, 1, 0, 1, "#2001:40"},
        {"Shift+Ctrl+Alt+Escape", 27, {0x10, 0x11, 0x12}, 1, 1, 1, "#2001:40"},
        {"Escape up", 27, {}, 0, 0, 1, "#2001:80"},
        {"Ctrl+F1", 112, {0x11}, 1, 0, 1, "#2001:40"},
        {"F1 without Ctrl", 112, {}, 1, 0, 0, "#1001:50"},
        {"F2 up, unbound", 113, {}, 0, 0, 0, ""},
        {"Tab", 9, {}, 1, 0, 1, "#1001:7=1026 #1001:41=0 #1002:41=1"},
        {"Shift+Tab", 9, {0x10}, 1, 0, 1, "#1002:7=1026 #1002:41=0 #1001:41=1"},
        {"Space swallowed", 32, {}, 1, 0, 1, ""},
        {"F10 swallowed", 121, {}, 1, 1, 1, ""},
        {"Alt+Home, a system key", 36, {0x12}, 1, 1, 1, ""},
    };
    for (const Case& c : cases) {
        held = c.mods;
        calls.clear();
        testhost_reset();
        // The reset one line up also drops this default, so it is set again for every row.
        testhost_set_default("rt.global_key", 1);
        EXPECT_EQ(gr_process_key(d, c.vk, 1, 0x2A, c.sys, c.down), c.handled) << c.name;
        EXPECT_EQ(calls, c.calls) << c.name;
        // Whichever way the key took, handled or not, the drawing's lock must be given back.
        EXPECT_EQ(gr_lock_depth(d), 0) << c.name;
    }
    // The last row leaves Alt held, which would change how the Enter below is read.
    held.clear();
    gobj_run_mode = 1;
    calls.clear();
    EXPECT_EQ(gr_ProcessKeyDown(d, 13, 1, 0x1C, 0), 1); // Enter: the ring's action
    EXPECT_EQ(calls, "in#1001:53 in#1002:53");
}

TEST_F(Shown, TheKeyEventCarriesModifiersScanAndCodeAndTheHostMayConsume) {
    focusable("#1001");
    held = {0x10, 0x11};
    calls.clear();
    testhost_script("rt.global_key", 1);
    // Virtual key 0x2E is Delete, internal code 27. The result is 0 even though the focus object
    // got the event.
    EXPECT_EQ(gr_process_key_down_lparam(d, 0x2E, gui_key_lparam(0x53, 1, 0, 0, 0), 0), 0);
    EXPECT_EQ(calls, "#1001:50");
    EXPECT_EQ(last_key.modifiers, 0x2 | 0x8 | 0x10);
    EXPECT_EQ(last_key.scan, 0x53);
    EXPECT_EQ(last_key.key, 27);
    auto hook = testhost_calls_of("rt.global_key");
    ASSERT_EQ(hook.size(), 1u);
    EXPECT_EQ(hook[0].args[1], "27");
    // The hook is given 24, which is 0x8 for Shift plus 0x10 for Ctrl. The event itself also
    // carries 0x2, which makes 26.
    EXPECT_EQ(hook[0].args[2], "24");
    // The built-in answer (0) consumes every key: Tab then moves nothing.
    gup_reset();
    calls.clear();
    EXPECT_EQ(gr_ProcessKeyDown(d, 9, 1, 0x0F, 0), 1);
    EXPECT_EQ(calls, "");
}

TEST_F(Shown, AKeyForADrawingWithoutSurfaceIsNotHandled) {
    DrawingRecord* bare = drw_new(nullptr);
    // Escape has a code in the key table, so the 0 comes from the missing surface and not from an
    // unknown key.
    EXPECT_EQ(gr_ProcessKeyDown(bare, 27, 1, 1, 0), 0);
    EXPECT_EQ(gr_ProcessKeyDown(nullptr, 27, 1, 1, 0), 0);
    drw_free(bare);
}

// ---------------------------------------------------------------------------
// Characters

TEST_F(Shown, CharactersGoToTheFocusWithTheirModifiers) {
    gr_ProcessChar(d, 'a', 1, 0x1E); // no focus: nothing
    EXPECT_EQ(calls, "");
    focusable("#1001");
    calls.clear();
    // Shift and Caps Lock cancel each other: either one alone gives 8, both together give 0. Ctrl
    // gives 0x10.
    struct Case {
        std::set<int> mods;
        int caps;
        int16_t modifiers;
    } cases[] = {{{}, 0, 0}, {{0x10}, 0, 8}, {{}, 1, 8}, {{0x10}, 1, 0}, {{0x11}, 0, 0x10}};
    for (const Case& c : cases) {
        held = c.mods;
        caps_on = c.caps;
        gr_ProcessChar(d, 'a', 1, 0x1E);
        EXPECT_EQ(last_key.modifiers, c.modifiers);
        EXPECT_EQ(last_key.ch1, 'a');
        EXPECT_EQ(last_key.ch2, 0);
        // A character event leaves the key code at 0. Events made from keys, as in the test of the
        // Delete key, fill it.
        EXPECT_EQ(last_key.key, 0);
        EXPECT_EQ(last_key.scan, 0x1E);
    }
    calls.clear();
    gr_ProcessChar(d, 27, 1, 1); // below 32
    EXPECT_EQ(calls, "");
}

TEST_F(Shown, ADoubleByteCharacterArrivesAsOneEventWithTheLeadSignExtended) {
    focusable("#1001");
    setenv("QVCODEPAGE", "932", 1);
    // The variable has to be set before the reset and the new start, so that the code page is
    // worked out from it.
    msg_reset_codepage();
    msg_init_codepage();
    ASSERT_TRUE(msg_is_dbcs());
    calls.clear();
    // 0x82 is a lead byte in code page 932, so it is held back until its second byte comes.
    gr_ProcessChar(d, 0x82, 1, 0);
    EXPECT_EQ(calls, "");
    gr_ProcessChar(d, 0xA0, 1, 0);
    EXPECT_EQ(calls, "#1001:50");
    // The lead byte is widened as a signed char, so 0x82 becomes 0xFF82 (-126). The second byte
    // stays 0xA0 (160).
    EXPECT_EQ(last_key.ch1, int16_t(0xFF82));
    EXPECT_EQ(last_key.ch2, 0xA0);
    gr_ProcessChar(d, 'x', 1, 0); // nothing waits any more
    EXPECT_EQ(last_key.ch1, 'x');
    EXPECT_EQ(last_key.ch2, 0);
    // The environment belongs to the whole process. TearDown resets the code page afterwards, so
    // later tests do not see 932.
    unsetenv("QVCODEPAGE");
}

// ---------------------------------------------------------------------------
// Mouse

TEST_F(Shown, TheCaptureHoldsUntilTheLastButtonIsUp) {
    gr_ProcessLButtonDown(d, 1, 1);
    gr_ProcessRButtonDown(d, 1, 1);
    gr_ProcessLButtonUp(d, 1, 1);
    // Releasing the left button takes away only its own bit, as the right one is still down.
    EXPECT_EQ(gr_mouse_buttons(), GR_BUTTON_RIGHT);
    gr_ProcessRButtonUp(d, 1, 1);
    EXPECT_EQ(gr_mouse_buttons(), 0);
}

TEST_F(Shown, AMoveGoesToTheFirstScriptedHotSpotThatAnswers) {
    ObjRecord* owner = add("#1001", {0, 0, 100, 100});
    ObjRecord* s1 = attach(owner, "TSO");
    ObjRecord* s2 = attach(owner, "TSO");
    ObjRecord* s3 = attach(owner, "TSO");
    // attach() gives all three the same id "in#1001", so they are renamed to be told apart in the
    // log.
    std::strcpy(s1->id, "s1");
    std::strcpy(s2->id, "s2");
    std::strcpy(s3->id, "s3");
    ObjRect r = {0, 0, 1, 1};
    gr_hotspot_add(d, s3, &r); // heads: walked s1, s2, s3
    gr_hotspot_add(d, s2, &r);
    gr_hotspot_add(d, s1, &r);
    replies["s2:1026"] = 5;
    replies["s3:1026"] = 5;
    calls.clear();
    gr_ProcessMouseMove(d, 50, 50);
    // The first object answers 0 to both questions, so the walk goes on. The second answers 5 and
    // gets the move (49), and the third is never asked although it would answer too. The point
    // 50,50 lies outside the hot spots' own small rects, but inside the 0 to 100 box of the
    // objects.
    EXPECT_EQ(calls, "s1:1026=10 s1:1026=0 s2:1026=10 s2:1026=0 s2:49@50,50");
    calls.clear();
    gr_ProcessMouseMove(d, 150, 50); // outside the host
    EXPECT_EQ(calls, "");
}

TEST_F(Shown, AClickOnAFocusObjectOfAnActiveDrawingMovesTheFocus) {
    focusable("#1001", {0, 0, 10, 10});
    focusable("#1002", {20, 0, 30, 10});
    calls.clear();
    gr_ProcessLButtonDown(d, 25, 5); // inactive: no focus move
    EXPECT_EQ(focus(), "#1001");
    EXPECT_EQ(calls, "");
    d->window_flags |= DRW_W_ACTIVE;
    // Ends the press made while the drawing was inactive, so the next one starts with no button
    // down.
    gr_ProcessLButtonUp(d, 25, 5);
    gr_ProcessLButtonDown(d, 25, 5);
    EXPECT_EQ(focus(), "#1002");
    // A click changes the focus without query 1026, and the press itself (43) comes after the
    // change, so it reaches an object that already has the focus.
    EXPECT_EQ(calls, "#1001:41=0 #1002:41=1 #1002:43@25,5");
    calls.clear();
    gr_ProcessLButtonUp(d, 25, 5);
    gr_ProcessLButtonDown(d, 30, 10); // edges included, focus kept
    EXPECT_EQ(calls, "#1002:43@30,10");
    gr_ProcessLButtonUp(d, 30, 10);
}

TEST_F(Shown, HotSpotsOfACapturedObjectFollowThePressPointAndDragsMayGoNegative) {
    ObjRecord* owner = add("#1001", {0, 0, 10, 10});
    ObjRecord* button = attach(owner);
    ObjRect r = {0, 0, 1, 1};
    gr_hotspot_add(d, button, &r);
    gr_ProcessLButtonDown(d, 5, 5);
    EXPECT_EQ(calls, "in#1001:43@5,5");
    gr_set_capture(d, button, 1);
    // Set by hand, because the dispatch is called directly here. The hit test uses this point,
    // which lies inside the 0 to 10 box, while the message carries -5,-7, which does not.
    press_point = {5, 5};
    calls.clear();
    gr_dispatch_mouse(d, GOM_LBUTTON_UP, -5, -7); // as the window procedure gives a drag
    EXPECT_EQ(calls, "in#1001:44@-5,-7");
    calls.clear();
    ed_test_mode = 1; // the editor's test mode: the captured path is skipped
    gr_dispatch_mouse(d, GOM_LBUTTON_UP, -5, -7);
    EXPECT_EQ(calls, "");
    // TearDown does not restore this global, so the test has to.
    ed_test_mode = 0;
    gr_set_capture(d, nullptr, 0);
}

TEST(GrEventWindow, MouseCoordinatesFromTheMessageAreSigned) {
    // This test runs without the fixture, since it needs a real window and its mapping, so it does
    // its own start and clean-up.
    ASSERT_EQ(gr_init(), 0);
    gr_event_reset();
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(gr_create_window(d, "signed", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    ObjRecord* o = gobj_create(d, "BOX");
    std::strcpy(o->id, "#1001");
    o->proc = record_proc;
    gobj_append(&d->objects, o);
    ObjRect r = {0, 0, 1, 1};
    gr_hotspot_add(d, o, &r);
    GuiWindow* w = d->surface->window;
    // The point the drawing's mapping gives to device (-5, -3), a drag left
    // of and above the window, and a box around it.
    gr_dc_acquire(d->surface);
    GdiPoint p = {-5, -3};
    // The conversion needs a live device context, hence the acquire before it and the release
    // after it.
    gdi_dp_to_lp(d->surface->dc, &p, 1);
    gr_dc_release(d->surface);
    o->rect = {p.x - 1, p.y - 1, p.x + 1, p.y + 1};
    calls.clear();
    // The words are packed as in a Win32 mouse message, x low and y high: -5 becomes 0xFFFB. Read
    // without its sign it would be 65531, and the press would miss the box.
    gr_window_proc(w, GUI_WM_LBUTTONDOWN, GUI_MK_LBUTTON,
                   intptr_t(uint16_t(-5) | (uint32_t(uint16_t(-3)) << 16)));
    EXPECT_EQ(calls, "#1001:43@" + std::to_string(p.x) + "," + std::to_string(p.y));
    // Makes sure that the mapped point really is negative, as otherwise the test would not show
    // the sign being kept.
    EXPECT_LT(p.x, 0);
    gr_window_proc(w, GUI_WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(gr_mouse_buttons(), 0);
    gr_destroy_window(d);
    drw_free(d);
}

TEST_F(Shown, ActivationTellsTheFocusAndTheHost) {
    focusable("#1001");
    calls.clear();
    gr_ProcessActivate(d, 1, 0, 0);
    EXPECT_TRUE(d->window_flags & DRW_W_ACTIVE);
    EXPECT_EQ(calls, "#1001:41=1");
    EXPECT_EQ(testhost_count("host_window_activated"), 1);
    // Outside run mode the scripts hear nothing of an activation. The single count further down
    // comes from the deactivation in run mode.
    EXPECT_EQ(testhost_count("scr.send_to_scripts"), 0);
    gobj_run_mode = 1;
    gr_ProcessActivate(d, 0, 0, 0);
    EXPECT_FALSE(d->window_flags & DRW_W_ACTIVE);
    EXPECT_EQ(testhost_count("host_window_deactivated"), 1);
    EXPECT_EQ(testhost_count("scr.send_to_scripts"), 1);
}

TEST_F(Shown, WatchesAndNamedKeysReachTheirObjects) {
    ObjRecord* o = add("#1001");
    ObjRecord* p = add("#1002");
    gr_watch_add(d, o, 4);
    gr_watch_add(d, p, 5);
    gr_named_key_add(d, p, nullptr, 17, 0);
    gr_dispatch_watch(d, 4, 123456, 7);
    // New watches go to the head of the list, so the entry of the object added first is the second
    // one.
    auto* w = static_cast<GrWatchEntry*>(d->watch_list)->next;
    EXPECT_EQ(w->value, 123456);
    EXPECT_EQ(w->short_value, 7);
    gr_dispatch_named_key(d, 17);
    // Nobody has key 18, so it adds nothing to the log.
    gr_dispatch_named_key(d, 18);
    EXPECT_EQ(calls, "#1001:56 #1002:42");
}

// ---------------------------------------------------------------------------
// Run-time exports

TEST(GrEventUpdate, TheIntervalDecidesWhenTheHostIsAsked) {
    testhost_reset();
    gr_event_reset();
    // interval 0: every call asks
    testhost_set_default("host_time", 10);
    EXPECT_EQ(gr_Update(), 1);
    EXPECT_EQ(gr_Update(), 1);
    EXPECT_EQ(testhost_count("host_set_update_callback"), 2);
    EXPECT_EQ(testhost_count("host_update_idle"), 0);

    EXPECT_EQ(gr_SetRTDBUpdateInterval(500), 0u);
    // Clears the host's counts and scripts only. The interval and the time of the last request,
    // 10, stay with the event code, and the times below build on them.
    testhost_reset();
    for (long t : {100L, 300L, 509L, 510L, 700L, 1010L})
        testhost_script("host_time", t);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(gr_Update(), 1);
    // asked at 510 (500 after the last, at 10) and 1010; idle between
    EXPECT_EQ(testhost_count("host_set_update_callback"), 2);
    EXPECT_EQ(testhost_count("host_update_idle"), 4);

    testhost_reset();
    // 2000 is more than 500 after the last request at 1010, so the host is asked and its scripted
    // failure takes effect.
    testhost_script("host_time", 2000);
    testhost_script("host_set_update_callback", 1);
    EXPECT_EQ(gr_Update(), 0); // failed: the callback goes, the loop is told to end
    auto handed = testhost_calls_of("host_set_update_callback");
    // The first call is the request that failed, the second hands over null to withdraw the
    // callback.
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].args[0], "null");
    // The setter returns the interval it replaces, so this checks the 500 and puts 0 back.
    EXPECT_EQ(gr_SetRTDBUpdateInterval(0), 500u);
}

TEST(GrEventExports, NamesTerminationAndPostedRequests) {
    gr_event_reset();
    EXPECT_EQ(gr_SetDrawingName("A_DRAWING_NAME_OF_20"), 1);
    // The 20-character name is cut to its first 16, and the call still reports success.
    EXPECT_STREQ(gr_pending_drawing_name(), "A_DRAWING_NAME_O");
    EXPECT_EQ(gr_CheckTermFlag(), 0); // no run-time task
    EXPECT_EQ(gr_ProcessGraphMessages(nullptr), 0);
    int fake[4] = {0x8001, 0, 0, 0};
    EXPECT_EQ(gr_ProcessGraphMessages(fake), 0);
}

// The internal key codes of the virtual keys, row by row as the table gives
// them; keys outside it (digits, letters, the keypad) are not handled.
TEST(GrKeyCode, EveryRowOfTheKeyTable) {
    // The function keys run in step, code = virtual key - 80: 112 gives 32 and 135 gives 55. The
    // rows 111 and 136 test the keys just outside both ends.
    const struct {
        int vk, code;
    } rows[] = {
        {1, 1},   {2, 2},   {8, 5},   {13, 30}, {18, 11}, {19, 13}, {27, 15}, {42, 25},
        {43, 31}, {144, 29}, {32, 16}, {33, 17}, {34, 18}, {35, 19}, {36, 20}, {37, 21},
        {38, 22}, {39, 23}, {40, 24}, {45, 26}, {46, 27}, {112, 32}, {113, 33}, {135, 55},
        {0x30, -1}, {0x41, -1}, {0x6F, -1}, {111, -1}, {136, -1}, {3, -1}, {44, -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(gr_key_code(r.vk, 0, 0), r.code) << "virtual key " << r.vk;
    // The tab key: 6, 7 with Shift, not handled with Alt.
    EXPECT_EQ(gr_key_code(9, 0, 0), 6);
    EXPECT_EQ(gr_key_code(9, 1, 0), 7);
    // Alt decides before Shift does, so both Tab codes give way to -1 while it is held.
    EXPECT_EQ(gr_key_code(9, 0, 1), -1);
    EXPECT_EQ(gr_key_code(9, 1, 1), -1);
}

} // namespace
