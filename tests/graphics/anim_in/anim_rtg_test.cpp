// Tests of RTGBEEP, RTGPRINT and RTGSCREEN over the run-time test host:
// the library-wide beep count, the beep check by the reference's kind byte, the
// print trigger, the screen selection by name and index, the window text
// and the on/off state bits.
#include "tests/graphics/anim_in/input_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace input_fixture;

// Run-time fixture for the RTG classes. The beep count is a global shared by all objects, so it is
// cleared on the way in and on the way out; otherwise one test's beeps would shift the count of
// the next.
struct Rtg : RunTime {
    Rtg() {
        gobj_beep_count = 0;
        rtanim_load_entry = rthost_entry();
    }
    ~Rtg() { gobj_beep_count = 0; }
    // A top-level object of cls whose tag is tag, set up as the read does.
    ObjRecord* make(const char* cls, uint32_t tag) {
        ObjRecord* o = parent(cls, {0, 0, 10, 10}, WHITE);
        // The tag reference has to be in the object's block before the setup call, which stands in
        // for the one made when a drawing is read.
        set_ref(gobj_anim_block(o), 0, "TAG", tag);
        rtg_setup_read(o);
        return o;
    }
};

TEST(RtgBeep, TwoBeepsStartTheHostOnceAndCountTwo) {
    Rtg d;
    // With this state the ones written below count as beeps. The next test uses 0x400 instead, and
    // there the same value has no effect.
    rthost_entry()->state = 0x80;
    uint32_t t1 = rthost_tag(BITS, 0), t2 = rthost_tag(BITS, 1);
    d.make("RTGBEEP", t1);
    d.make("RTGBEEP", t2);
    rthost_connect();
    rthost_write(t1, 1);
    rthost_deliver();
    rthost_write(t2, 1);
    rthost_deliver();
    // The host is started only when the count leaves 0. The second object raises the count to 2
    // without another start, and a tag going back to 0 takes only its own beep away.
    EXPECT_EQ(testhost_count("host_beep_start"), 1);
    EXPECT_EQ(gobj_beep_count, 2);
    rthost_write(t1, 0);
    rthost_deliver();
    EXPECT_EQ(gobj_beep_count, 1);
}

TEST(RtgBeep, AWindowWithoutBeepingAllowedReadsEveryValueAsZero) {
    Rtg d;
    rthost_entry()->state = 0x400;
    uint32_t t = rthost_tag(BITS, 2);
    d.make("RTGBEEP", t);
    rthost_write(t, 1);
    rthost_deliver();
    EXPECT_EQ(gobj_beep_count, 0);
    EXPECT_EQ(testhost_count("host_beep_start"), 0);
}

// The beep check reads the tag and converts its value with the reference's
// kind byte for the type, whatever type the subscription found: a float tag
// read as the type 1 (a 16-bit number) is the low half of the double, 0
// for 2.5.
TEST(RtgBeep, TheCheckConvertsByTheKindByte) {
    // The double 2.5 is 0x4004000000000000, so its low 16 bits are 0 and kind 1 finds nothing to
    // beep for. As a float the same value isn't zero and beeps once. The last column is also the
    // expected number of host starts and stops.
    const struct {
        uint16_t table;
        double value;
        uint8_t kind;
        int beeps;
    } cases[] = {
        {FLOATS, 2.5, 1, 0}, // by the subscribed type (float) this would beep
        {FLOATS, 2.5, QVK_FLOAT, 1},
        {SHORTS, 3, 1, 1},
        {SHORTS, 0, 1, 0},
    };
    for (const auto& c : cases) {
        testhost_reset();
        Rtg d;
        uint32_t t = rthost_tag(c.table, 0);
        ObjRecord* o = d.make("RTGBEEP", t);
        // Overwritten after make() has set the object up, so the kind byte can differ from the
        // type of the tag's table.
        gobj_anim_block(o)[TAGREF_KIND_OFFSET] = c.kind;
        rthost_write(t, c.value);
        // The check is sent directly and nothing is delivered in this test, so the beep can only
        // come from the check's own reading of the tag.
        gobj_send(d.drawing, o, GOM_BEEP_CHECK, nullptr);
        EXPECT_EQ(gobj_beep_count, c.beeps) << c.table << " " << int(c.kind);
        EXPECT_EQ(testhost_count("host_beep_start"), c.beeps) << c.table << " " << int(c.kind);
        gobj_send(d.drawing, o, GOM_BEEP_CHECK, nullptr); // beeping already: no second count
        EXPECT_EQ(gobj_beep_count, c.beeps);
        // A stop sent to an object that isn't beeping must leave the count at 0 and not call the
        // host, which is why the expected stops equal the beeps.
        gobj_send(d.drawing, o, GOM_BEEP_STOP, nullptr);
        EXPECT_EQ(gobj_beep_count, 0);
        EXPECT_EQ(testhost_count("host_beep_stop"), c.beeps);
    }
}

TEST(RtgPrint, ZeroOnConnectAndAValuePrints) {
    Rtg d;
    uint32_t t = rthost_tag(SHORTS, 4);
    // The 9 is delivered before the object exists. Connecting then writes 0 over it, so an old
    // value can't cause a print, and the delivery of that 0 doesn't print either.
    rthost_write(t, 9);
    rthost_deliver();
    d.make("RTGPRINT", t);
    rthost_connect();
    EXPECT_EQ(d.number(t), 0);
    rthost_deliver();
    EXPECT_EQ(testhost_count("host_print_screen"), 0);
    rthost_write(t, 3);
    rthost_deliver();
    ASSERT_EQ(testhost_count("host_print_screen"), 1);
    EXPECT_EQ(testhost_last("host_print_screen").args[1], "3");
}

TEST(RtgAttr, OnlyTheTagAttribute) {
    AnimDrawing d;
    ObjRecord* o = d.parent("RTGPRINT", {0, 0, 1, 1}, WHITE);
    char name[] = "PRINTER";
    GobjAttrReq set = {1352, 0, name};
    EXPECT_EQ(gobj_send(d.drawing, o, GOM_SET_ATTR, &set), 1);
    // Setting the name stores the text but leaves the low 16 bits of the id at 0xFFFF, even though
    // the name reads back in full below.
    EXPECT_EQ(tagref_id(reinterpret_cast<const TagRef*>(gobj_anim_block(o))) & 0xFFFF, 0xFFFFu);
    char out[64] = {};
    GobjAttrReq get = {1352, 0, out};
    EXPECT_EQ(gobj_send(d.drawing, o, GOM_GET_ATTR, &get), 1);
    EXPECT_STREQ(out, "PRINTER");
    GobjAttrReq other = {1510, 0, out};
    // An attribute number that the class doesn't handle returns 0, where a handled one returns 1.
    EXPECT_EQ(gobj_send(d.drawing, o, GOM_SET_ATTR, &other), 0);
}

// Adds a table of two windows and one screen object, and sends notices straight to that object.
// ALPHA starts with state 0 and its own tag; BETA starts with 0x400 and no tag.
struct Screens : Rtg {
    Screens() {
        std::memset(windows, 0, sizeof windows);
        std::strcpy(windows[0].name, "ALPHA");
        std::strcpy(windows[1].name, "BETA");
        windows[1].state = 0x400;
        own = {rthost_tag(BITS, 5), QVK_DIGITAL};
        // The table holds a pointer to own, so both are members and live equally long.
        windows[0].tag_record = &own;
        rtanim_windows = windows;
        rtanim_window_count = 2;
        std::memset(current_screen_name, 0, sizeof current_screen_name);
        screen = parent("RTGSCREEN", {0, 0, 1, 1}, WHITE);
    }
    // The name shown is a global, so it is cleared here to keep a later test from starting with a
    // screen already selected.
    ~Screens() { std::memset(current_screen_name, 0, sizeof current_screen_name); }
    void select_text(const char* text, uint32_t tag) {
        RtValueBlock v;
        std::memset(&v, 0, sizeof v);
        // The notice points at the caller's text without copying it, and the length leaves out the
        // terminator. An empty text is thus a length of 0 with a valid pointer.
        v.msg.text = const_cast<char*>(text);
        v.msg.length = uint16_t(std::strlen(text));
        TagNotice n = {rthost_entry(), screen, RTG_SCREEN_SELECT, QVK_MESSAGE, tag, &v};
        EXPECT_EQ(gobj_send(drawing, screen, GOM_RT_VALUE, &n), 1);
    }
    // Sends a numeric notice. It hides the number() of RunTime that reads a tag, so tests on this
    // fixture must write RunTime::number to read one.
    void number(int field, int type, int16_t value, uint32_t tag) {
        RtValueBlock v;
        std::memset(&v, 0, sizeof v);
        v.i16 = value;
        TagNotice n = {rthost_entry(), screen, field, type, tag, &v};
        EXPECT_EQ(gobj_send(drawing, screen, GOM_RT_VALUE, &n), 1);
    }
    RtWindowEntry windows[2];
    RtWindowTag own;
    ObjRecord* screen;
};

TEST(RtgScreen, ANameShowsItsWindowAndAnEmptyTextGetsTheNameBack) {
    Screens d;
    uint32_t tag = rthost_tag(TEXTS, 0);
    d.select_text("ALPHA", tag);
    EXPECT_STREQ(current_screen_name, "ALPHA");
    EXPECT_EQ(d.windows[0].state & 0x500, 0x500);
    EXPECT_EQ(d.RunTime::number(d.own.tag), 1); // the window's own tag was 0
    d.select_text("", tag);
    EXPECT_EQ(d.message(tag), "ALPHA");
    d.select_text("GAMMA", tag); // no such window: the name shown goes back
    EXPECT_EQ(d.message(tag), "ALPHA");
    EXPECT_STREQ(current_screen_name, "ALPHA");
}

TEST(RtgScreen, AnIndexEqualToTheTableSizeShowsNothing) {
    Screens d;
    uint32_t text_tag = rthost_tag(TEXTS, 1);
    d.select_text("BETA", text_tag);
    int writes = testhost_count("host_rt_write");
    // The table has two entries, so 0 and 1 are the valid indexes and 2 is the first one outside.
    // It causes one write to the host, but BETA stays the name shown and ALPHA's state stays 0.
    d.number(RTG_SCREEN_SELECT, QVK_ANALOG, 2, rthost_tag(SHORTS, 1));
    EXPECT_EQ(testhost_count("host_rt_write"), writes + 1);
    EXPECT_STREQ(current_screen_name, "BETA");
    EXPECT_EQ(d.windows[0].state, 0);
    d.number(RTG_SCREEN_SELECT, QVK_ANALOG, 0, rthost_tag(SHORTS, 1));
    EXPECT_STREQ(current_screen_name, "ALPHA");
}

TEST(RtgScreen, TheOnOffNoticeAfterTheSkipBitIsIgnoredOnce) {
    Screens d;
    RtWindowEntry* e = rthost_entry();
    e->state = 0x420;
    d.number(RTG_SCREEN_ONOFF, QVK_DIGITAL, 0, rthost_tag(BITS, 6));
    // The first notice only uses up the skip bit: 0x420 loses 0x20 and keeps 0x400, although the
    // value is 0. The second 0 takes effect and gives 0x200. The 1 then adds 0x500 and keeps
    // 0x200, which makes 0x700.
    EXPECT_EQ(e->state, 0x400);
    d.number(RTG_SCREEN_ONOFF, QVK_DIGITAL, 0, rthost_tag(BITS, 6));
    EXPECT_EQ(e->state, 0x200);
    d.number(RTG_SCREEN_ONOFF, QVK_DIGITAL, 1, rthost_tag(BITS, 6));
    EXPECT_EQ(e->state, 0x700);
}

TEST(RtgScreen, TheWindowTextMarksADifferenceAndIsPublishedOnConnect) {
    Screens d;
    RtWindowEntry* e = rthost_entry();
    std::strcpy(e->text, "MAIN");
    uint32_t tag = rthost_tag(TEXTS, 2);
    // A connect notice carries no value, hence the null. The object answers it by writing the
    // window's text to the tag.
    TagNotice c = {e, d.screen, RTG_SCREEN_TEXT, QVK_MESSAGE, tag, nullptr};
    gobj_send(d.drawing, d.screen, GOM_RT_CONNECT, &c);
    EXPECT_EQ(d.message(tag), "MAIN");
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    v.msg.text = const_cast<char*>("MAIN");
    v.msg.length = 4;
    TagNotice n = {e, d.screen, RTG_SCREEN_TEXT, QVK_MESSAGE, tag, &v};
    gobj_send(d.drawing, d.screen, GOM_RT_VALUE, &n);
    // A text equal to the window's own leaves bit 2 clear; OTHER differs from MAIN and sets it.
    EXPECT_EQ(e->state & 2, 0);
    v.msg.text = const_cast<char*>("OTHER");
    v.msg.length = 5;
    gobj_send(d.drawing, d.screen, GOM_RT_VALUE, &n);
    EXPECT_EQ(e->state & 2, 2);
}

} // namespace
