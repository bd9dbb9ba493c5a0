// Tests of the script event classes on the fake runner: entry blocks, the
// pushed arguments, merging, and the mouse argument record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/host.h"
#include "script/scr_code.h"
#include "script/scr_event.h"
#include "tests/script/scr_object/scr_object_fixture.h"

namespace {

// Checks how script events find their sub and hand it arguments, using a fake runner in place of a
// real one. The script below has one sub for each case, including MouseDown with a deliberately
// wrong type. An event is built for the object, its entry block names the sub, a thread is created
// from that entry, and push_arguments fills the thread, which the tests then read back. Merging is
// checked on the event objects alone, without a thread.
const char* k_script =
    "Sub panel_g1001_Click(Button As Integer, X As Long, Y As Long)\nEnd Sub\n"
    "Sub panel_g1001_MouseMove(X As Long, Y As Long)\nEnd Sub\n"
    "Sub panel_g1001_BeginPointedAt(X As Long, Y As Long)\nEnd Sub\n"
    "Sub panel_g1001_MouseDown(Button As String, X As Long, Y As Long)\nEnd Sub\n"
    "Sub panel_g1001_DrawLoad()\nEnd Sub\n"
    "Sub panel_g1001_OnLevel()\nEnd Sub\n";

class ScrEventTest : public ScrObjectTest {
protected:
    // The names in the source follow from the drawing and object number set here: panel.drw and
    // #1001 give subs that begin with panel_g1001_. The compile has to succeed before a script can
    // be made from the code.
    void SetUp() override {
        ScrObjectTest::SetUp();
        dr_.so->source.set("panel.drw", "#1001", k_script);
        ASSERT_EQ(dr_.so->compile(dr_.box, 0), 0) << dr_.so->error.text.c_str();
        script_ = dr_.so->code.make_script(scr_engine());
    }
    void TearDown() override {
        // A thread goes before the script it was made from. Tests that destroy their thread early
        // either set the pointer to null or start another one.
        if (thread_ != nullptr) {
            kvb_destroy_thread(thread_);
        }
        kvb_destroy_script(script_);
        ScrObjectTest::TearDown();
    }
    // A thread from the event's entry with its arguments pushed.
    kvb_thread* start(const ScriptEvent& e) {
        // Starts at -1, so a creation that never reports its result does not look like success.
        int32_t err = -1;
        thread_ = scr_create_thread(script_, e.entry(), 4, &err);
        EXPECT_EQ(err, 0) << e.entry()->name;
        if (thread_ != nullptr) {
            e.push_arguments(thread_);
        }
        return thread_;
    }
    int32_t arg32(int n) {
        int32_t v;
        // Argument numbers start at 1. The bytes are copied out, as the pointer need not be
        // aligned for the type. An argument that was not pushed gives null, so ask only for those
        // that were.
        std::memcpy(&v, kvb_push_thread_arg(thread_, n), sizeof v);
        return v;
    }
    int16_t arg16(int n) {
        int16_t v;
        std::memcpy(&v, kvb_push_thread_arg(thread_, n), sizeof v);
        return v;
    }
    static MouseArgs at(int x, int y) {
        MouseArgs a;
        a.set_position(ScrPoint{x, y});
        return a;
    }

    ScrDrawing dr_;
    kvb_script* script_ = nullptr;
    kvb_thread* thread_ = nullptr;
};

// Buttons are pushed as bit values: 1, 2 and 3 become 1, 2 and 4, and 0 stays 0. Positions are
// multiplied by 32, so (2, -1) arrives as 64 and -32.
TEST_F(ScrEventTest, ClickPushesButtonAndScaledPosition) {
    struct Case {
        int button;
        int16_t pushed;
    } cases[] = {{1, 1}, {2, 2}, {3, 4}, {0, 0}};
    for (const Case& c : cases) {
        MouseEvent e(dr_.so, at(2, -1), SCR_GEV_CLICK, c.button);
        // The entry carries the event's name in capitals though the source writes Click, so the
        // sub is found without regard to case.
        EXPECT_STREQ(e.entry()->name, "panel_g1001_CLICK");
        EXPECT_EQ(e.entry()->arg_count, 3);
        ASSERT_NE(start(e), nullptr);
        EXPECT_EQ(arg16(1), c.pushed) << c.button;
        EXPECT_EQ(arg32(2), 64);
        EXPECT_EQ(arg32(3), -32);
        kvb_destroy_thread(thread_);
        // Set to null so that a failed assertion in the next round does not make TearDown destroy
        // the same thread twice.
        thread_ = nullptr;
    }
}

TEST_F(ScrEventTest, MovesAndPointingPushOnlyThePosition) {
    // Button 1 is given here on purpose: a move has two arguments, and the check for a third shows
    // that the button is not pushed.
    MouseEvent move(dr_.so, at(1, 2), SCR_GEV_MOUSEMOVE, 1);
    EXPECT_EQ(move.entry()->arg_count, 2);
    ASSERT_NE(start(move), nullptr);
    EXPECT_EQ(arg32(1), 32);
    EXPECT_EQ(arg32(2), 64);
    EXPECT_EQ(kvb_push_thread_arg(thread_, 3), nullptr);
    kvb_destroy_thread(thread_);
    MouseEvent point(dr_.so, at(-3, 5), SCR_GEV_BEGINPOINTEDAT, 0);
    ASSERT_NE(start(point), nullptr);
    EXPECT_EQ(arg32(1), -96);
    EXPECT_EQ(arg32(2), 160);
}

TEST_F(ScrEventTest, EntryChecks) {
    GuiEvent load(dr_.so, SCR_GEV_DRAWLOAD);
    EXPECT_EQ(load.kind(), 3);
    EXPECT_EQ(load.entry()->arg_count, 0);
    EXPECT_EQ(dr_.so->code.check_entry(load.entry()), 0);
    TagEvent tag(dr_.so, "OnLevel");
    EXPECT_EQ(tag.kind(), 16);
    EXPECT_EQ(dr_.so->code.check_entry(tag.entry()), 0);
    // A sub whose arguments have other types fails the check.
    MouseEvent down(dr_.so, at(0, 0), SCR_GEV_MOUSEDOWN, 1);
    EXPECT_EQ(dr_.so->code.check_entry(down.entry()), 10);
    // No sub at all.
    GuiEvent unload(dr_.so, SCR_GEV_DRAWUNLOAD);
    EXPECT_EQ(dr_.so->code.check_entry(unload.entry()), 2);
}

TEST_F(ScrEventTest, LongSubNamesAreCutAt80) {
    std::string prefix = "panel_g1001_";
    // The prefix has 12 characters, so 69 are added to reach 81, one more than fits. The cut takes
    // only the last one.
    std::string suffix(81 - prefix.size(), 'x');
    TagEvent e(dr_.so, suffix.c_str());
    EXPECT_EQ(std::strlen(e.entry()->name), 80u);
    EXPECT_EQ(std::string(e.entry()->name), (prefix + suffix).substr(0, 80));
}

TEST_F(ScrEventTest, MouseMerge) {
    MouseEvent waiting(dr_.so, at(1, 1), SCR_GEV_MOUSEMOVE, 0);
    // Same kind and same button, so the waiting event takes over the newer position (7, 8).
    waiting.merge(MouseEvent(dr_.so, at(7, 8), SCR_GEV_MOUSEMOVE, 0));
    ScrPoint p;
    waiting.args().position(&p);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 8);
    // Neither of these may merge, since a changed button or kind is a different event. The
    // position therefore stays at (7, 8) and not (9, 9).
    waiting.merge(MouseEvent(dr_.so, at(9, 9), SCR_GEV_MOUSEMOVE, 1)); // other button
    waiting.merge(MouseEvent(dr_.so, at(9, 9), SCR_GEV_CLICK, 0));     // other kind
    waiting.args().position(&p);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 8);
}

TEST_F(ScrEventTest, TagMergeKeepsEachTagOnce) {
    TagEvent waiting(dr_.so, "OnLevel");
    waiting.tags().append(uNew<RtdbTagVar>(uString("A")));
    TagEvent newer(dr_.so, "OnLevel");
    newer.tags().append(uNew<RtdbTagVar>(uString("A")));
    newer.tags().append(uNew<RtdbTagVar>(uString("B")));
    // A is in both lists and is added no second time, while B is new and goes to the end.
    waiting.merge(newer);
    ASSERT_EQ(waiting.tags().count(), 2);
    EXPECT_STREQ(waiting.tags().at(0)->name().c_str(), "A");
    EXPECT_STREQ(waiting.tags().at(1)->name().c_str(), "B");
    // The merged tag is an object of its own, so the waiting event does not depend on the newer
    // one staying alive.
    EXPECT_NE(waiting.tags().at(1), newer.tags().at(1));
    EXPECT_EQ(waiting.has_tag(RtdbTagVar(uString("B"))), 1);
    EXPECT_EQ(waiting.has_tag(RtdbTagVar(uString("C"))), 0);
}

TEST_F(ScrEventTest, NullObjectAndBadButtonsRaise) {
    Raised r = catch_raise([] { GuiEvent e(nullptr, 2); });
    EXPECT_EQ(r.code, -6);
    EXPECT_EQ(r.text, key_text("gro_invnullarg"));
    MouseArgs a;
    EXPECT_EQ(a.set_button(2, 1), 2);
    EXPECT_EQ(a.button(2), 1);
    struct Case {
        int index;
        int state;
        const char* key;
    } cases[] = {{3, 1, "gro_ebadsubscrpt"}, {-1, 0, "gro_ebadsubscrpt"}, {0, 2, "gro_ebadbtnposn"}};
    for (const Case& c : cases) {
        Raised b = catch_raise([&] { a.set_button(c.index, c.state); });
        EXPECT_EQ(b.code, -5);
        EXPECT_EQ(b.text, key_text(c.key));
    }
    Raised g = catch_raise([&] { a.button(-1); });
    EXPECT_EQ(g.code, -5);
    EXPECT_EQ(g.text, key_text("gro_ebadsubscrpt"));
    // The copy is made after the failed calls and still shows button 2 as pressed, so a refused
    // call changes nothing there.
    MouseArgs copy(a);
    EXPECT_EQ(copy.button(2), 1);
}

} // namespace
