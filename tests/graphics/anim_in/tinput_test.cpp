// Tests of TINPUT: the commit with its range check and security check in
// the hooks' order, the range check at the focus leave, the echo, the
// format a tag replaces, and the test steps with the test-input switch.
#include "tests/graphics/anim_in/input_fixture.h"

#include "graphics/drw.h"

#include <gtest/gtest.h>

namespace {

using namespace input_fixture;

// A TINPUT of kind on a TEXT whose text "%d" is the format, writing an
// analog tag that holds 42, with the echo on.
struct Input : RunTime {
    // The tag gets its 42 before the set-up, and rthost_deliver comes last, so with echo on the
    // field shows 42 by the time a test starts. The high limit 100 is always filled in, but it
    // counts only when host_input_acquire reports limits.
    explicit Input(int kind = 4, const char* klass = "", int echo = 1) {
        tag = rthost_tag(SHORTS, 3);
        rthost_write(tag, 42);
        text_obj = text("%d");
        in = attach(text_obj, GT_TINPUT);
        block = gobj_anim_block(in);
        set_ref(block, IN_VALUE, "VALUE", tag);
        osl_put32(block + IN_KIND, uint32_t(kind));
        osl_put32(block + IN_ECHO, uint32_t(echo));
        put_text(block, IN_HIGH, "100");
        put_text(block, IN_CLASS, klass);
        tinput_setup(rthost_entry(), in, block);
        rthost_connect();
        rthost_deliver();
    }
    std::string shown() { return text_of(text_obj); }
    uint16_t flags() { return text_block(text_obj)->flags; }
    // The operator's text in the field, modified as typing leaves it.
    void type(const char* typed) {
        set_text(drawing, text_obj, typed);
        // Setting the text from the program is a separate step from marking it modified, so the
        // flag is sent in its own message; 2 is the size in bytes of the int16_t it points to.
        int16_t on = 1;
        GobjQuery q = {TEXT_SC_MODIFIED, 2, &on};
        gobj_send(drawing, text_obj, GOM_SET, &q);
    }
    // The operator typed text and pressed Enter.
    void commit(const char* typed) {
        type(typed);
        // The commit goes to the animation, not to the TEXT that holds the typed characters; the
        // TINPUT takes the text from its parent.
        gobj_send(drawing, in, GOM_FOCUS_RING, nullptr);
    }
    uint32_t tag;
    ObjRecord* text_obj;
    ObjRecord* in;
    uint8_t* block;
};

TEST(TinputRun, TheValueIsShownByTheFormatAndTheTextBecomesAnInputField) {
    // Has to be set before the Input, whose constructor runs the set-up and connects the tag.
    testhost_set_default("host_input_acquire", 2);
    Input k;
    EXPECT_EQ(k.shown(), "42");
    EXPECT_STREQ(tinput_run_text(k.in), "42");
    EXPECT_TRUE(k.flags() & TEXT_F_INPUT);
    EXPECT_EQ(k.drawing->current_focus != nullptr, true);
}

TEST(TinputCommit, AValueWithinTheLimitIsWrittenAndEndsTheEdit) {
    testhost_set_default("host_input_acquire", 2);
    Input k;
    k.commit("99");
    EXPECT_EQ(k.number(k.tag), 99);
    EXPECT_EQ(k.flags() & TEXT_F_MODIFIED, 0); // the write ended the edit
    // The hooks in their order: enter, parse, convert, write.
    std::vector<std::string> order;
    // The host records other calls too, so just the five hooks of a commit are picked out, in the
    // order they came.
    for (const TestHostCall& c : testhost_calls())
        if (c.hook == "rt.input_enter" || c.hook == "host_input_enter" ||
            c.hook == "host_input_parse" || c.hook == "host_input_convert" ||
            c.hook == "host_input_write_number")
            order.push_back(c.hook);
    // Stops the test here if there are fewer than five calls, as end() - 5 would otherwise lie
    // before the start of the vector.
    ASSERT_GE(order.size(), 5u);
    std::vector<std::string> last(order.end() - 5, order.end());
    EXPECT_EQ(last, (std::vector<std::string>{"rt.input_enter", "host_input_enter",
                                              "host_input_parse", "host_input_convert",
                                              "host_input_write_number"}));
    // The write hook gets the limit bits.
    EXPECT_EQ(testhost_last("host_input_write_number").args[1], std::to_string(0x102));
}

// Covers both places where the range is checked. A refusal reports MAXRANGE with the limit's text
// and puts the tag's 42 back in the field; the limit itself is allowed, so 100 passes and 150
// fails.
TEST(TinputCommit, AValueAboveTheHighLimitIsRefusedAtTheCommitAndTheFocusLeave) {
    testhost_set_default("host_input_acquire", 2);
    Input k;
    k.commit("150");
    EXPECT_EQ(testhost_count("host_input_write_number"), 0);
    ASSERT_EQ(testhost_count("host_report_error"), 1);
    EXPECT_EQ(testhost_last("host_report_error").args,
              (std::vector<std::string>{"MAXRANGE", "100"}));
    EXPECT_EQ(k.number(k.tag), 42);
    EXPECT_EQ(k.shown(), "42"); // the echo shows the tag again

    k.type("100");
    // Leaving the field checks the text without ending the edit's display: a valid 100 stays in
    // the field, although the tag still holds 42.
    gobj_send(k.drawing, k.in, GOM_FOCUS_LEAVE, nullptr);
    EXPECT_EQ(k.flags() & TEXT_F_OPTION2000, TEXT_F_OPTION2000); // valid
    EXPECT_EQ(k.shown(), "100");

    k.type("150");
    gobj_send(k.drawing, k.in, GOM_FOCUS_LEAVE, nullptr);
    // The count runs on from the refused commit above, so 2 means one further report for this
    // focus leave.
    EXPECT_EQ(testhost_count("host_report_error"), 2);
    EXPECT_EQ(k.flags() & TEXT_F_OPTION2000, 0); // invalid
    EXPECT_EQ(k.shown(), "42");
}

// The block still has its high limit of 100, yet 150 is written: the limit text alone doesn't
// switch the check on.
TEST(TinputCommit, WithoutTheLimitFlagNoRangeIsChecked) {
    Input k; // host_input_acquire gives no limit bits
    k.commit("150");
    EXPECT_EQ(k.number(k.tag), 150);
    EXPECT_EQ(testhost_count("host_report_error"), 0);
}

// Text without a number stops the commit before the write, and the field goes back to the tag's
// value so that it doesn't show something the tag never held.
TEST(TinputCommit, TextThatDoesNotParseIsNotWrittenAndTheTextIsRestored) {
    Input k;
    k.commit("abc");
    EXPECT_EQ(testhost_count("host_input_write_number"), 0);
    EXPECT_EQ(k.shown(), "42");
}

TEST(TinputSecurity, TheHooksAnswerDecides) {
    const struct {
        long answer;
        double tag_after;
        int logs;
    } cases[] = {
        {0, 77, 0},  // allowed (no log text, no class entry: no log)
        {-1, 42, 0}, // refused silently
        {1, 42, 1},  // a button's answer does not let a commit through
        {2, 42, 1},  // refused, logged
    };
    for (const auto& c : cases) {
        testhost_reset();
        // The class is looked up during the set-up, so this answer must be there before the Input
        // is made. The answer to rt.input_allowed is needed only at the commit and can follow.
        testhost_set_default("rt.input_security_class", 0);
        Input k(4, "OPERATOR");
        testhost_set_default("rt.input_allowed", c.answer);
        k.commit("77");
        EXPECT_EQ(k.number(k.tag), c.tag_after) << c.answer;
        EXPECT_EQ(testhost_count("rt.input_log"), c.logs) << c.answer;
        // 42 marks the refused cases. The typed 77 must then leave the field as well, or the
        // operator would take it for the tag's value.
        if (c.tag_after == 42) {
            EXPECT_EQ(k.shown(), "42") << c.answer;
        }
        if (c.logs) {
            EXPECT_EQ(testhost_last("rt.input_log").args[3], "FAILTEXT");
        }
    }
}

// The refusal falls before the text is even parsed and without asking rt.input_allowed, but it is
// logged once.
TEST(TinputSecurity, AClassNameThatNamesNoClassRefusesEveryCommit) {
    testhost_set_default("rt.input_security_class", -1);
    Input k(4, "NOSUCH");
    k.commit("77");
    EXPECT_EQ(k.number(k.tag), 42);
    EXPECT_EQ(testhost_count("rt.input_allowed"), 0);
    EXPECT_EQ(testhost_count("host_input_parse"), 0);
    EXPECT_EQ(testhost_count("rt.input_log"), 1);
}

// An empty name means the field has no security class, which differs from a name that isn't found:
// the commit goes through and neither security hook is called.
TEST(TinputSecurity, AnEmptyClassNameAsksNoHook) {
    Input k(4, "");
    k.commit("77");
    EXPECT_EQ(k.number(k.tag), 77);
    EXPECT_EQ(testhost_count("rt.input_security_class"), 0);
    EXPECT_EQ(testhost_count("rt.input_allowed"), 0);
}

TEST(TinputCommit, ATextKindWritesTheTextToTheTagOfItsReference) {
    uint32_t tag = rthost_tag(TEXTS, 1);
    RunTime d;
    ObjRecord* text_obj = d.text("%s");
    ObjRecord* in = d.attach(text_obj, GT_TINPUT);
    uint8_t* block = gobj_anim_block(in);
    set_ref(block, IN_VALUE, "NAME", tag);
    osl_put32(block + IN_KIND, 9);
    tinput_setup(rthost_entry(), in, block);
    EXPECT_EQ(testhost_count("host_tag_subscribe_message"), 0); // never subscribed
    // The 54 bytes are the whole tag reference, from IN_VALUE up to IN_KEY. With them zeroed, the
    // commit can reach its tag only through what the set-up kept for itself.
    std::memset(block, 0, 54); // in run mode the block is gone after the set-up
    set_text(d.drawing, text_obj, "PUMP ON");
    gobj_send(d.drawing, in, GOM_FOCUS_RING, nullptr);
    EXPECT_EQ(d.message(tag), "PUMP ON");
    EXPECT_EQ(testhost_count("rt.tag_write_request"), 1);
}

TEST(TinputEcho, EchoOnWhenSubscribedShowsTheValueAtOnce) {
    Input k;
    rthost_write(k.tag, 55); // not delivered
    // The message carries its switch in the data pointer itself: the integer 1 turns the echo on,
    // null turns it off. As 55 was not delivered, the field can show it only if turning the echo
    // on fetches the current value.
    gobj_send(k.drawing, k.in, GOM_INPUT_ECHO, reinterpret_cast<void*>(intptr_t(1)));
    EXPECT_EQ(k.shown(), "55");
    // Starts at -1, which is neither state, so a message that went unanswered would not pass for
    // "off" or "on".
    int32_t on = -1;
    gobj_send(k.drawing, k.in, GOM_INPUT_ECHO_STATE, &on);
    EXPECT_EQ(on, 1);
    gobj_send(k.drawing, k.in, GOM_INPUT_ECHO, nullptr);
    gobj_send(k.drawing, k.in, GOM_INPUT_ECHO_STATE, &on);
    EXPECT_EQ(on, 0);
}

TEST(TinputEcho, WithoutEchoTheFirstEchoOnSubscribes) {
    Input k(4, "", 0);
    int32_t on = -1;
    gobj_send(k.drawing, k.in, GOM_INPUT_ECHO_STATE, &on);
    EXPECT_EQ(on, 0);
    // Counted from here because the set-up may have made subscriptions of its own; the test is
    // about the one that the first echo-on adds.
    int subs = testhost_count("host_tag_subscribe");
    gobj_send(k.drawing, k.in, GOM_INPUT_ECHO, reinterpret_cast<void*>(intptr_t(1)));
    EXPECT_EQ(testhost_count("host_tag_subscribe"), subs + 1);
    gobj_send(k.drawing, k.in, GOM_INPUT_ECHO, reinterpret_cast<void*>(intptr_t(1)));
    EXPECT_EQ(testhost_count("host_tag_subscribe"), subs + 1); // once
}

// "%5d" suits the integer tag and pads 42 to five places. "%s%n" and "%f" don't suit it, so they
// are dropped and the value still appears through the TEXT's own "%d". Formatting an integer with
// them would read arguments that aren't there.
TEST(TinputFormat, AFormatFromATagMustFitTheTagType) {
    const struct {
        const char* format;
        const char* shown;
    } cases[] = {{"%5d", "   42"}, {"%s%n", "42"}, {"%f", "42"}};
    for (const auto& c : cases) {
        Input k;
        RtValueBlock v;
        std::memset(&v, 0, sizeof v);
        v.msg.text = const_cast<char*>(c.format);
        v.msg.length = uint16_t(std::strlen(c.format));
        // Code 8 delivers the format and code 0, below, the value. The notification answers 1 for
        // a rejected format too, so the shown text is what tells the cases apart.
        EXPECT_EQ(rthost_notify(k.in, GT_TINPUT * 256 + 8, QVK_MESSAGE, &v), 1);
        RtValueBlock n;
        std::memset(&n, 0, sizeof n);
        n.i16 = 42;
        rthost_notify(k.in, GT_TINPUT * 256, QVK_ANALOG, &n);
        EXPECT_EQ(k.shown(), c.shown) << c.format;
    }
}

TEST(TinputTest, TheFirstStartSetsTheSwitchAndTheEndClearsIt) {
    AnimDrawing d;
    ObjRecord* t1 = d.text("ABCD");
    ObjRecord* t2 = d.text("EFGH");
    ObjRecord* a = d.attach(t1, GT_TINPUT);
    ObjRecord* b = d.attach(t2, GT_TINPUT);
    osl_put32(gobj_anim_block(a) + IN_ECHO, 1);
    auto* text1 = static_cast<TextBlock*>(gobj_data(t1));
    auto* text2 = static_cast<TextBlock*>(gobj_data(t2));
    // Both texts start with 0x1000 set so that the test can see the start step clear it and the
    // end step bring it back.
    text1->flags = text2->flags = 0x1000;
    gobj_test_input = 0;
    d.test(a, 0);
    EXPECT_EQ(gobj_test_input, 1);
    EXPECT_EQ(text1->flags & 0x1002, 2);
    EXPECT_TRUE(d.drawing->window_flags & 0x8000);
    d.test(b, 0);
    // The mask covers both bits, so 0 means that 0x1000 was cleared here as well, while flag 2
    // stayed with the first field.
    EXPECT_EQ(text2->flags & 0x1002, 0); // only the first start sets flag 2
    EXPECT_EQ(d.test(a, 1), 1);          // the echo holds the tag: the text is filled
    // Each of the four characters of "ABCD" is replaced by the 'W' that the fixture's test() puts
    // into the test record. The field without echo answers 0 instead.
    EXPECT_EQ(text_of(t1), "WWWW");
    EXPECT_EQ(d.test(b, 1), 0);
    // The first end step clears the global switch even though the other field's test is still
    // running; that field's own end follows below.
    d.test(b, 2);
    EXPECT_EQ(gobj_test_input, 0);
    EXPECT_TRUE(text2->flags & 0x1000);
    d.test(a, 2);
}

} // namespace
