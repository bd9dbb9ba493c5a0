// Tests of the run-time rows of the TSO class procedure: events, the
// pressed (grabber) and pointed-at objects, unload and the trigger watch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/anim_classes.h"
#include "graphics/gobj_class.h"
#include "script/scr_tso.h"
#include "tests/script/scr_sched/scr_run_fixture.h"

namespace {

// The values are those that ScriptEvent::kind() returns. The numbers left out belong to no event
// expected in these tests.
enum { K_BEGINPOINTEDAT = 0, K_CHANGE = 1, K_CLICK = 2, K_ENDPOINTEDAT = 5, K_ENTERKEY = 6,
       K_GOTFOCUS = 7, K_LOSTFOCUS = 8, K_MOUSEDOWN = 9, K_MOUSEMOVE = 10, K_MOUSEUP = 11,
       K_WINGOTFOCUS = 13, K_WINLOSTFOCUS = 14 };

// Both objects get every one of these subs, because a message whose sub is missing posts nothing,
// as EventsOnlyForSubsTheScriptHas shows.
const std::vector<std::string> k_all = {"Click",         "MouseDown", "MouseUp",     "MouseMove",
                                        "BeginPointedAt", "EndPointedAt", "GotFocus", "LostFocus",
                                        "Change",        "EnterKey",  "WinGotFocus", "WinLostFocus"};

} // namespace

// Calls the class procedure directly for two objects that lie side by side, then compares the
// events waiting in the scheduler, in order. No thread is run, so the posted events stay in the
// queue and the lists grow from one send() to the next within a test.
class ScrTsoRtTest : public ScrRunTest {
protected:
    void SetUp() override {
        ScrRunTest::SetUp();
        a_ = scripted("#1001", ObjRect{10, 10, 110, 60}, k_all);
        b_ = scripted("#1002", ObjRect{200, 10, 300, 60}, k_all);
        so(a_)->started = so(b_)->started = 1;
        make_scheduler();
    }
    int send(ObjRecord* t, int msg, void* arg) {
        return scr_tso_proc(d_, t, static_cast<int16_t>(msg), arg);
    }
    // (object id, kind) of every waiting event.
    std::vector<std::pair<std::string, int>> posted() const {
        std::vector<std::pair<std::string, int>> out;
        // The list is only walked, not emptied, so posted() can be called repeatedly and gives
        // everything waiting so far.
        for (ScriptEvent* e = sched_->first_waiting(); e != nullptr; e = e->next)
            out.push_back({e->object()->object_name(), e->kind()});
        return out;
    }
    ObjRecord* a_ = nullptr;
    ObjRecord* b_ = nullptr;
};

using Posts = std::vector<std::pair<std::string, int>>;

TEST_F(ScrTsoRtTest, PressingAndReleasing) {
    // in_a lies inside a_ (x 10 to 110) and in_b inside b_ (x 200 to 300); both have a y within 10
    // to 60.
    GobjPoint in_a{20, 20}, in_b{220, 20};
    struct Step {
        int who; // 0 a, 1 b
        int msg;
        GobjPoint p;
    };
    // Messages 43, 45 and 47 press, and 44 and 48 release. A Click follows only where press and
    // release hit the same object with the point inside it. In "up outside the object" a_ gets its
    // MouseUp at x 220, beyond its right edge of 110, and no Click.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Posts posts;
        int pressed; // 0 a, 1 b, -1 none
    } cases[] = {
        {"down, up: click", {{0, 43, in_a}, {0, 44, in_a}},
         {{"#1001", K_MOUSEDOWN}, {"#1001", K_MOUSEUP}, {"#1001", K_CLICK}}, -1},
        {"down while another is pressed", {{0, 45, in_a}, {1, 43, in_b}}, {{"#1001", K_MOUSEDOWN}}, 0},
        {"up on another object", {{0, 47, in_a}, {1, 48, in_b}},
         {{"#1001", K_MOUSEDOWN}, {"#1002", K_MOUSEUP}}, -1},
        {"up outside the object", {{0, 43, in_a}, {0, 44, in_b}},
         {{"#1001", K_MOUSEDOWN}, {"#1001", K_MOUSEUP}}, -1},
        {"cancel", {{0, 43, in_a}, {0, 1032, in_a}}, {{"#1001", K_MOUSEDOWN}}, -1},
    };
    for (const Case& c : cases) {
        // The pressed object is a global and outlives a case: the second one ends with a_ still
        // pressed. Without the reset, the press that opens the next case would meet an object
        // already pressed.
        sched_.reset();
        make_scheduler();
        gr_mouse_grabber = nullptr;
        for (const Step& st : c.steps) {
            GobjPoint p = st.p;
            // The procedure answers 1 even for a press that it ignores because another object is
            // pressed.
            EXPECT_EQ(send(st.who == 0 ? a_ : b_, st.msg, &p), 1) << c.name;
        }
        EXPECT_EQ(posted(), c.posts) << c.name;
        EXPECT_EQ(scr_mouse_grabber(), c.pressed < 0 ? nullptr : c.pressed == 0 ? a_ : b_) << c.name;
    }
}

TEST_F(ScrTsoRtTest, MovesBeginPointingOnceAndEndThePrevious) {
    GobjPoint in_a{20, 20}, in_b{220, 20};
    EXPECT_EQ(send(a_, 49, &in_a), 1);
    EXPECT_EQ(scr_pointed_at(), a_);
    EXPECT_EQ(gr_pointed_drawing, d_);
    EXPECT_EQ(send(a_, 49, &in_a), 1); // already pointed at: only the move (merged)
    // The second move adds a MouseMove behind the BeginPointedAt, but no second BeginPointedAt.
    EXPECT_EQ(posted(), Posts({{"#1001", K_MOUSEMOVE}, {"#1001", K_BEGINPOINTEDAT}, {"#1001", K_MOUSEMOVE}}));
    // a_ is sent no message about being left. The move over b_ ends the pointing at a_, and the
    // order is b_'s move, a_'s end, b_'s begin.
    EXPECT_EQ(send(b_, 49, &in_b), 1);
    EXPECT_EQ(gr_pointed_object, b_);
    EXPECT_EQ(posted(), Posts({{"#1001", K_MOUSEMOVE},
                               {"#1001", K_BEGINPOINTEDAT},
                               {"#1001", K_MOUSEMOVE},
                               {"#1002", K_MOUSEMOVE},
                               {"#1001", K_ENDPOINTEDAT},
                               {"#1002", K_BEGINPOINTEDAT}}));
}

TEST_F(ScrTsoRtTest, FocusCharactersEnterAndWindowFocus) {
    int one = 1;
    // For messages 41 and 1033 the argument works as a yes or no: a non-null pointer posts the
    // got-focus event and null the lost-focus event.
    EXPECT_EQ(send(a_, 41, &one), 1);
    EXPECT_EQ(send(a_, 41, nullptr), 1);
    EXPECT_EQ(send(a_, 50, nullptr), 1);
    EXPECT_EQ(send(a_, 53, nullptr), 1); // not from a commit: nothing
    // The flag is a global, so it is raised for this one message and lowered again at once;
    // otherwise it would carry over into later tests.
    tinput_commit_flag = 1;
    EXPECT_EQ(send(a_, 53, nullptr), 1);
    tinput_commit_flag = 0;
    EXPECT_EQ(send(a_, 1033, &one), 1);
    EXPECT_EQ(send(a_, 1033, nullptr), 1);
    EXPECT_EQ(posted(), Posts({{"#1001", K_GOTFOCUS},
                               {"#1001", K_LOSTFOCUS},
                               {"#1001", K_CHANGE},
                               {"#1001", K_ENTERKEY},
                               {"#1001", K_WINGOTFOCUS},
                               {"#1001", K_WINLOSTFOCUS}}));
}

TEST_F(ScrTsoRtTest, EventsOnlyForSubsTheScriptHas) {
    // DrawLoad is the only sub of this script, so none of the mouse, focus or change messages
    // below finds one to run. They are still answered with 1.
    ObjRecord* c = scripted("#1003", ObjRect{400, 10, 500, 60}, {"DrawLoad"});
    so(c)->started = 1;
    GobjPoint p{410, 20};
    int one = 1;
    for (int msg : {41, 43, 44, 49, 50, 1033, 1035})
        EXPECT_EQ(send(c, msg, msg == 41 || msg == 1033 ? static_cast<void*>(&one) : &p), 1) << msg;
    EXPECT_EQ(posted(), Posts{});
    EXPECT_EQ(gr_pointed_object, nullptr) << "no BeginPointedAt sub: no pointing";
    // The argument is a number carried in the pointer itself, not an address. The answer is 1 for
    // 3 and 0 for 2, which is Click, a sub this script lacks.
    EXPECT_EQ(send(c, 1026, reinterpret_cast<void*>(intptr_t(3))), 1);
    EXPECT_EQ(send(c, 1026, reinterpret_cast<void*>(intptr_t(2))), 0);
}

TEST_F(ScrTsoRtTest, UnloadClearsThePressedAndCapturedObjects) {
    GobjPoint in_a{20, 20};
    send(a_, 43, &in_a);
    // The capture is set by hand, so that the unload has both a pressed and a captured object to
    // clear.
    d_->captured = a_;
    EXPECT_EQ(send(a_, 1034, nullptr), 1);
    EXPECT_EQ(gr_mouse_grabber, nullptr);
    EXPECT_EQ(d_->captured, nullptr);
    EXPECT_EQ(so(a_)->unloaded, 1);
    // A release after the unload posts nothing, so the MouseDown from before it remains the only
    // event.
    send(a_, 44, &in_a);
    EXPECT_EQ(posted(), Posts({{"#1001", K_MOUSEDOWN}}));
}

TEST_F(ScrTsoRtTest, DestroyingThePressedOrPointedObjectForgetsIt) {
    GobjPoint in_a{20, 20};
    // The move makes a_ the pointed-at object and the press makes it the grabber, so both globals
    // refer to it when it is destroyed.
    send(a_, 49, &in_a);
    send(a_, 43, &in_a);
    ASSERT_EQ(gr_mouse_grabber, a_);
    ObjRecord* box = a_->parent;
    // The object leaves the box's list and the count is corrected by hand before it is destroyed.
    // Otherwise the box would still point at a destroyed object when the drawing is torn down.
    gobj_unlink(&box->first_attached, a_);
    box->attached_count--;
    gobj_destroy(d_, a_);
    EXPECT_EQ(gr_mouse_grabber, nullptr);
    EXPECT_EQ(gr_pointed_object, nullptr);
    EXPECT_EQ(sched_->entry_count(), 0);
}

TEST_F(ScrTsoRtTest, PrepareMakesTheHotSpotOverTheParent) {
    EXPECT_EQ(send(a_, GOM_PREPARE, nullptr), 1);
    // Preparing twice must not add a second hot spot, which the count of 1 below checks.
    EXPECT_EQ(send(a_, GOM_PREPARE, nullptr), 1);
    int n = 0;
    for (auto* h = static_cast<GrHotSpot*>(d_->hot_spots); h != nullptr; h = h->next) {
        EXPECT_EQ(h->object, a_);
        // The hot spot belongs to the script object but takes its rectangle from the parent.
        EXPECT_EQ(h->rect.x1, a_->parent->rect.x1);
        n++;
    }
    EXPECT_EQ(n, 1);
}

TEST_F(ScrTsoRtTest, ReadingInTheRunTimeWatchesTheTriggers) {
    TriggerGroupList events;
    TagId level = 0x00030001u, alarm = 0x00040001u;
    for (const char* name : {"OnA", "OnB"}) {
        // OnA gets one trigger, Level, and OnB gets two, Level and Alarm. The third character of
        // the name tells them apart.
        TriggerGroup* g = uNew<TriggerGroup>(name);
        g->add_trigger("Level", 2301, 1, &level);
        if (name[2] == 'B')
            g->add_trigger("Alarm", 2302, 1, &alarm);
        events.append(g);
    }
    ObjRecord* c = scripted("#1003", ObjRect{400, 10, 500, 60}, {"Tag:OnA", "Tag:OnB"}, &events);
    so(c)->watch_triggers(d_);
    std::vector<TestHostCall> calls = testhost_calls_of("host_tag_subscribe_trigger");
    // Level is subscribed once for each group that uses it, which makes 1 + 2 = 3 calls.
    ASSERT_EQ(calls.size(), 3u);
    std::vector<std::string> groups;
    for (const TestHostCall& call : calls)
        groups.push_back(call.args[3] + "," + call.args[4]);
    // The first number of each pair is the position of the group in the list: 0 for OnA, then 1
    // twice for the two triggers of OnB.
    EXPECT_EQ(groups, std::vector<std::string>({"0,1", "1,1", "1,1"}));
}
