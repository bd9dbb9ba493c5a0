// Tests of SINPUT: the momentary pulse and its release on every path, set
// values and texts with the point test, the mouse cancel, the security
// check failing closed, the modifier bit attributes and the test steps.
#include "tests/graphics/anim_in/input_fixture.h"

#include "graphics/drw.h"
#include "graphics/gr_event.h"
#include "graphics/gr_lists.h"
#include "platform/os/osl.h"

#include <gtest/gtest.h>

namespace {

using namespace input_fixture;

// The list is a static because the sleep hook is a plain function pointer and can't carry a test's
// state. It outlives each test, so the Button constructor empties it.
std::vector<int>& sleeps() {
    static std::vector<int> s;
    return s;
}
// Stands in for the run-time's momentary sleep: it notes the requested time and returns at once,
// so the tests don't wait.
void record_sleep(int ms) {
    sleeps().push_back(ms);
}

// A button on a BOX (10, 10)-(50, 40) writing tag of the given kind.
struct Button : RunTime {
    // Fills the block before sinput_setup reads it. A test that needs further fields, such as the
    // class name, puts them into the block afterwards and runs the set-up and rthost_connect
    // again.
    Button(int kind, uint32_t tag, const char* value_text = "") {
        box = parent("BOX", {10, 10, 50, 40}, WHITE);
        b = attach(box, GT_SINPUT);
        block = gobj_anim_block(b);
        set_ref(block, IN_VALUE, "VALUE", tag);
        osl_put32(block + IN_KIND, uint32_t(kind));
        put_text(block, IN_PICTURE, value_text);
        sinput_setup(rthost_entry(), b, block);
        rthost_connect();
        sleeps().clear();
        testhost_change_runtime([](GupRuntimeCalls& r) { r.momentary_sleep = record_sleep; });
    }
    // Runs before the RunTime destructor, so the hook is taken out while the host and its up-calls
    // are still there.
    ~Button() {
        testhost_change_runtime([](GupRuntimeCalls& r) { r.momentary_sleep = nullptr; });
    }
    // The default point (20, 20) lies inside the box. The message gets a pointer to this call's
    // own copy of the point, which lasts until gobj_send returns.
    void send(int16_t msg, GobjPoint p = {20, 20}) { gobj_send(drawing, b, msg, &p); }
    // Adds number and text writes, so a test can expect "no write" without regard to the kind.
    int writes() {
        return testhost_count("host_input_write_number") + testhost_count("host_input_write_text");
    }
    ObjRecord* box;
    ObjRecord* b;
    uint8_t* block;
};

// The scripted times put press and release 100 apart. The sleep asked for is the full 250, not the
// 150 that remain, and the zero follows it, so the tag holds its one long enough to be noticed.
TEST(SinputMomentary, AShortClickWritesOneSleepsAndWritesZero) {
    uint32_t tag = rthost_tag(BITS, 0);
    Button k(17, tag);
    testhost_script("host_time", 1000);
    testhost_script("host_time", 1100);
    k.send(GOM_LBUTTON_DOWN);
    EXPECT_EQ(k.number(tag), 1);
    EXPECT_EQ(k.drawing->captured, k.b);
    EXPECT_TRUE(sleeps().empty());
    k.send(GOM_LBUTTON_UP);
    EXPECT_EQ(sleeps(), std::vector<int>{250});
    EXPECT_EQ(k.number(tag), 0);
    EXPECT_EQ(k.writes(), 2);
    EXPECT_EQ(k.drawing->captured, nullptr);
}

// The boundary case: 1250 - 1000 is exactly 250, and a press of that length already counts as
// long, so the zero is written without a sleep.
TEST(SinputMomentary, ALongPressDoesNotSleep) {
    uint32_t tag = rthost_tag(BITS, 0);
    Button k(17, tag);
    testhost_script("host_time", 1000);
    testhost_script("host_time", 1250);
    k.send(GOM_LBUTTON_DOWN);
    k.send(GOM_LBUTTON_UP);
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(k.number(tag), 0);
}

// Three key-down messages stand for a held key. The first writes the one, the repeats add nothing,
// and the release makes the second write.
TEST(SinputMomentary, KeyRepeatWritesTheOneOnce) {
    uint32_t tag = rthost_tag(BITS, 1);
    Button k(17, tag);
    for (int i = 0; i < 3; i++)
        k.send(GOM_KEY_DOWN);
    EXPECT_EQ(k.writes(), 1);
    EXPECT_EQ(k.number(tag), 1);
    k.send(GOM_KEY_UP);
    EXPECT_EQ(k.writes(), 2);
    EXPECT_EQ(k.number(tag), 0);
    EXPECT_TRUE(sleeps().empty()); // a key release never sleeps
}

// The display losing the mouse after a press: the release value is written
// where a press wrote one and the capture goes in every kind.
TEST(SinputCancel, AfterAPressTheReleaseValueIsWrittenAndTheCaptureReleased) {
    const struct {
        int kind;
        double before, after; // the tag after the press, after the cancel
        int writes;
    } cases[] = {
        {17, 1, 0, 2},
        {18, 0, 1, 2},
        {1, 5, 5, 0},  // a set number: nothing written before the release
        {9, 5, 5, 0},  // a text: likewise
    };
    // Kind 18 is the reverse of kind 17: the press writes 0 and the cancel writes 1. The starting
    // value 5 differs from 0, 1 and the value text 42, so an unexpected write would show in the
    // tag.
    for (const auto& c : cases) {
        testhost_reset();
        uint32_t tag = rthost_tag(c.kind == 9 ? TEXTS : SHORTS, 2);
        Button k(c.kind, tag, "42");
        if (c.kind != 9)
            rthost_write(tag, 5);
        else
            rthost_write_text(tag, "5");
        k.send(GOM_LBUTTON_DOWN);
        // A message tag has no number to read, so for kind 9 the text is compared after the cancel
        // instead.
        if (c.kind != 9) {
            EXPECT_EQ(k.number(tag), c.before) << c.kind;
        }
        k.send(GOM_MOUSE_CANCEL);
        EXPECT_EQ(k.drawing->captured, nullptr) << c.kind;
        EXPECT_EQ(k.writes(), c.writes) << c.kind;
        if (c.kind != 9) {
            EXPECT_EQ(k.number(tag), c.after) << c.kind;
        } else {
            EXPECT_EQ(k.message(tag), "5");
        }
    }
}

// With no press before it there is no release value due, so a stray cancel must not put a zero
// into the tag.
TEST(SinputCancel, ACancelWithoutAPressWritesNothing) {
    uint32_t tag = rthost_tag(BITS, 3);
    Button k(17, tag);
    k.send(GOM_MOUSE_CANCEL);
    EXPECT_EQ(k.writes(), 0);
}

TEST(SinputSetValue, ReleasedInsideWritesReleasedOutsideWritesNothing) {
    const struct {
        int kind;
        GobjPoint release;
        int written;
    } cases[] = {
        {1, {50, 40}, 1}, // the edge counts as inside
        {1, {51, 20}, 0},
        {9, {10, 10}, 1},
        {9, {20, 41}, 0},
    };
    // The box covers 10 to 50 across and 10 to 40 up, with all bounds included: the corners (50,
    // 40) and (10, 10) write, while x = 51 and y = 41 are the first values outside and don't.
    for (const auto& c : cases) {
        testhost_reset();
        uint32_t tag = rthost_tag(c.kind == 9 ? TEXTS : SHORTS, 4);
        Button k(c.kind, tag, "42");
        k.send(GOM_LBUTTON_DOWN, {20, 20});
        EXPECT_EQ(k.drawing->captured, k.b);
        k.send(GOM_LBUTTON_UP, c.release);
        EXPECT_EQ(k.writes(), c.written) << c.kind << " " << c.release.x;
        // The capture goes on a release outside as well. If it stayed, the button would keep the
        // mouse after an abandoned click.
        EXPECT_EQ(k.drawing->captured, nullptr);
        if (c.written && c.kind == 9) {
            EXPECT_EQ(k.message(tag), "42");
        } else if (c.written) {
            EXPECT_EQ(k.number(tag), 42);
        }
    }
}

// The same answer means different things by kind: 1 lets a set value (kind 1) through but refuses
// the momentary kind 17, which accepts just 0. Both -1 and 2 are refusals.
TEST(SinputSecurity, OnlyTheAllowAnswersWrite) {
    const struct {
        int kind;
        long answer;
        int written;
    } cases[] = {
        {1, 0, 1},  {1, 1, 1},  {1, -1, 0}, {1, 2, 0},
        {17, 0, 1}, {17, 1, 0}, {17, -1, 0},
    };
    for (const auto& c : cases) {
        uint32_t tag = rthost_tag(SHORTS, 5);
        testhost_reset();
        testhost_set_default("rt.input_security_class", 3);
        Button k(c.kind, tag, "42");
        put_text(k.block, IN_CLASS, "OPERATOR");
        // The constructor has already run the set-up with an empty class name, so it must run
        // again for OPERATOR to be looked up.
        sinput_setup(rthost_entry(), k.b, k.block);
        rthost_connect();
        testhost_set_default("rt.input_allowed", c.answer);
        // A key press is used because both kinds write on it at once: kind 1 its value, kind 17
        // its one. An allowed case therefore has one write, with no release or point test
        // involved.
        k.send(GOM_KEY_DOWN);
        EXPECT_EQ(testhost_count("host_input_write_number"), c.written)
            << c.kind << " " << c.answer;
        EXPECT_EQ(testhost_count("rt.input_log"), c.written ? 0 : 1) << c.kind << " " << c.answer;
        if (!c.written) {
            EXPECT_EQ(testhost_last("rt.input_log").args[3], "FAILINP");
        }
    }
}

// The class lookup answers -1. The refusal must come from that alone, without rt.input_allowed
// being asked, and it still leaves one log entry.
TEST(SinputSecurity, AClassNameThatNamesNoClassRefusesWithoutAsking) {
    uint32_t tag = rthost_tag(SHORTS, 6);
    testhost_set_default("rt.input_security_class", -1);
    Button k(1, tag, "42");
    put_text(k.block, IN_CLASS, "NOSUCH");
    sinput_setup(rthost_entry(), k.b, k.block);
    rthost_connect();
    k.send(GOM_KEY_DOWN);
    EXPECT_EQ(k.writes(), 0);
    EXPECT_EQ(testhost_count("rt.input_allowed"), 0);
    EXPECT_EQ(testhost_count("rt.input_log"), 1);
}

// gup_reset takes away the test host's up-calls, so the security questions go to the defaults. A
// button with a class name must then refuse, not write because nobody answered.
TEST(SinputSecurity, TheBuiltInHooksRefuse) {
    uint32_t tag = rthost_tag(SHORTS, 7);
    Button k(1, tag, "42");
    gup_reset(); // no run-time host: the defaults
    put_text(k.block, IN_CLASS, "OPERATOR");
    sinput_setup(rthost_entry(), k.b, k.block);
    k.send(GOM_KEY_DOWN);
    EXPECT_EQ(k.writes(), 0);
}

TEST(SinputLog, AWriteIsLoggedByTheClassFlags) {
    // Declared before the Button, so it outlives it: the RunTime destructor sets input_class_table
    // back to null while the array still exists.
    uint8_t table[2 * INPUT_CLASS_ENTRY] = {};
    // Only entry 1 has the flag, and the class lookup below answers 1. Using entry 0 by mistake
    // would log nothing.
    osl_put16(table + INPUT_CLASS_ENTRY + INPUT_CLASS_LOG_UPDATES, 1);
    input_class_table = table;
    input_class_count = 2;
    uint32_t tag = rthost_tag(SHORTS, 1);
    testhost_set_default("rt.input_security_class", 1);
    Button k(1, tag, "42");
    put_text(k.block, IN_CLASS, "OPERATOR");
    put_text(k.block, IN_LOG, "operator set");
    sinput_setup(rthost_entry(), k.b, k.block);
    rthost_connect();
    k.send(GOM_KEY_DOWN);
    ASSERT_EQ(testhost_count("rt.input_log"), 1);
    EXPECT_EQ(testhost_last("rt.input_log").args[3], "UPDINP");
    EXPECT_EQ(testhost_last("rt.input_log").args[4], "operator set");
}

TEST(SinputAttr, ModifierBitsByTheirIds) {
    AnimDrawing d;
    ObjRecord* box = d.parent("BOX", {0, 0, 10, 10}, WHITE);
    ObjRecord* b = d.attach(box, GT_SINPUT);
    uint8_t* block = gobj_anim_block(b);
    char one[] = "1", zero[] = "0";
    const struct {
        int16_t set_id, get_id;
        uint32_t bit;
    } cases[] = {{2089, 1533, 0x10}, {2088, 2088, 0x20}, {2090, 1529, 0x08}};
    for (const auto& c : cases) {
        // 0x40 belongs to none of the three attributes and must survive both changes. For the
        // first case the field goes from 0x40 to 0x50 and back to 0x40.
        osl_put32(block + IN_MODIFIERS, 0x40);
        GobjAttrReq set = {c.set_id, 0, one};
        gobj_send(d.drawing, b, GOM_SET_ATTR, &set);
        EXPECT_EQ(uint32_t(osl_get_i32(block + IN_MODIFIERS)), 0x40 | c.bit) << c.set_id;
        char out[8] = {};
        GobjAttrReq get = {c.get_id, 0, out};
        gobj_send(d.drawing, b, GOM_GET_ATTR, &get);
        EXPECT_STREQ(out, "1");
        set.value = zero;
        gobj_send(d.drawing, b, GOM_SET_ATTR, &set);
        EXPECT_EQ(uint32_t(osl_get_i32(block + IN_MODIFIERS)), 0x40u);
        gobj_send(d.drawing, b, GOM_GET_ATTR, &get);
        EXPECT_STREQ(out, "0");
    }
}

TEST(SinputText, SettingTheValueTextReacquiresAHeldTag) {
    uint32_t tag = rthost_tag(SHORTS, 0);
    // Must be in place before the Button is made, because its constructor acquires the tag; the
    // answer's two low bits are then expected in the flags.
    testhost_set_default("host_input_acquire", 0x3);
    Button k(1, tag, "42");
    auto* s = static_cast<SinputData*>(gobj_data(k.b));
    EXPECT_EQ(s->in.flags & 0x103, 0x103);
    char text[] = "7";
    gobj_send(k.drawing, k.b, GOM_SINPUT_SET_TEXT, text);
    EXPECT_EQ(testhost_count("host_input_release"), 1);
    // The message stores a pointer to the object's text here instead of copying into a buffer.
    const char* now = nullptr;
    gobj_send(k.drawing, k.b, GOM_SINPUT_GET_TEXT, &now);
    EXPECT_STREQ(now, "7");
    // Writing 7 and not 42 shows that the new text reached the value used for writes, not just the
    // text handed back.
    k.send(GOM_KEY_DOWN);
    EXPECT_EQ(k.number(tag), 7);
}

TEST(SinputTest, StepsAnswerZeroAndTheEndClearsThePrepared) {
    AnimDrawing d;
    ObjRecord* box = d.parent("BOX", {0, 0, 10, 10}, WHITE);
    ObjRecord* b = d.attach(box, GT_SINPUT);
    osl_put32(gobj_anim_block(b) + IN_KEY, 32);
    auto* s = static_cast<SinputData*>(gobj_data(b));
    d.test(b, 0);
    EXPECT_TRUE(s->in.flags & INPUT_F_PREPARED);
    EXPECT_TRUE(d.drawing->window_flags & 0x8000);
    ASSERT_NE(d.drawing->key_bindings, nullptr);
    // The start step has already prepared the object. A second GOM_PREPARE must not add another
    // binding for key 32, hence the check that the list has a single entry.
    gobj_send(d.drawing, b, GOM_PREPARE, nullptr); // made once
    auto* kb = static_cast<GrKeyBinding*>(d.drawing->key_bindings);
    EXPECT_EQ(kb->next, nullptr);
    EXPECT_EQ(d.test(b, 1), 0);
    d.test(b, 2);
    EXPECT_FALSE(s->in.flags & INPUT_F_PREPARED);
}

} // namespace
