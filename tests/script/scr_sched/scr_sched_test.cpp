// Tests of the script scheduler against the engine's fake runner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/script/scr_sched/scr_run_fixture.h"

namespace {

// Event kind numbers as kind() returns them. The tests pass them to mouse() and gui() as ids and
// compare them with the waiting and thread lists.
enum { K_CLICK = 2, K_DRAWLOAD = 3, K_DRAWUNLOAD = 4, K_ENDPOINTEDAT = 5, K_MOUSEDOWN = 9,
       K_MOUSEMOVE = 10, K_STARTUP = 12, K_TAG = 16 };

// A notification record of the host: group index at 8, TagId at 16.
std::vector<uint8_t> notification(int32_t group, TagId tag) {
    // The bytes outside the two fields stay zero.
    std::vector<uint8_t> rec(24, 0);
    for (int i = 0; i < 4; i++) {
        // Both fields are written low byte first: tag 0x00030001 becomes 01 00 03 00 at offsets 16
        // to 19. The group is made unsigned before the shift so that a negative index would not
        // drag its sign along.
        rec[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(group) >> (8 * i));
        rec[16 + i] = static_cast<uint8_t>(tag >> (8 * i));
    }
    return rec;
}

// A run-time error callback that sets the run error text first.
void text_then_error(kvb_engine* e, kvb_thread* t, int32_t code, int32_t line, const char* text) {
    // The text has to be set before the callback is entered, because the report made from the
    // error picks it up there.
    scr_set_run_error_text("trace text");
    scr_runtime_error_callback(e, t, code, line, text);
}

} // namespace

using ScrSchedTest = ScrRunTest;

// The constructor throws, so the assignment never happens and second stays null. The first
// scheduler must remain the registered one, and destroying it must clear the registration.
TEST_F(ScrSchedTest, ASecondSchedulerIsRefused) {
    make_scheduler();
    EXPECT_EQ(scr_scheduler(), sched_.get());
    ScriptScheduler* second = nullptr;
    // Clears any earlier exception state, so the code and text checked below come from this
    // constructor.
    uException::reset();
    try {
        second = new ScriptScheduler();
    } catch (...) {
        uException::check();
    }
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(uException::code(), UEX_SCRIPT);
    EXPECT_STREQ(uException::text(), uMsgText("gro_eschedstart"));
    EXPECT_EQ(scr_scheduler(), sched_.get());
    sched_.reset();
    EXPECT_EQ(scr_scheduler(), nullptr);
    EXPECT_EQ(scr_scheduler_exists(), 0);
}

TEST_F(ScrSchedTest, TwoTagNotificationsOfOneSubBecomeOneThreadListingBoth) {
    TriggerGroupList events;
    TriggerGroup* g = uNew<TriggerGroup>("OnLevel");
    TagId level = 0x00030001u, alarm = 0x00040001u;
    g->add_trigger("Level", 2301, 1, &level);
    g->add_trigger("Alarm", 2302, 1, &alarm);
    events.append(g);
    ObjRecord* t = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Tag:OnLevel"}, &events);
    // An event posted through an object that is not started brings a start-up event with it; with
    // the flag set, the queue holds the tag event alone.
    so(t)->started = 1;
    make_scheduler();
    std::vector<uint8_t> a = notification(0, level), b = notification(0, alarm),
                         beyond = notification(1, level);
    so(t)->tag_subs().on_tag_change(nullptr, t, a.data());
    so(t)->tag_subs().on_tag_change(nullptr, t, b.data());
    so(t)->tag_subs().on_tag_change(nullptr, t, beyond.data()); // no group 1: ignored
    EXPECT_EQ(waiting_kinds(), std::vector<int>({K_TAG}));
    sched_->run(1);
    // The merged event became one thread that ran and finished.
    EXPECT_EQ(sched_->thread_count(), 0);
    EXPECT_EQ(sched_->waiting_count(), 0);
    // Inspect the merge itself before it runs.
    so(t)->tag_subs().on_tag_change(nullptr, t, a.data());
    so(t)->tag_subs().on_tag_change(nullptr, t, b.data());
    // Dispatching turns waiting events into threads without giving them a slice, so the merged
    // event can still be examined. A run would finish the thread and free it, as the first half of
    // the test shows.
    sched_->dispatch_events(0);
    ASSERT_EQ(sched_->thread_count(), 1);
    TagEvent* e = dynamic_cast<TagEvent*>(sched_->head_thread()->event());
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->sub_suffix(), "OnLevel");
    // One event carries both tags in the order of their notifications: level first, then alarm.
    ASSERT_EQ(e->tags().count(), 2);
    EXPECT_EQ(e->tags().at(0) != nullptr, true);
    EXPECT_EQ(static_cast<RtdbTagVar*>(e->tags().at(0))->tag_id(), level);
    EXPECT_EQ(static_cast<RtdbTagVar*>(e->tags().at(1))->tag_id(), alarm);
}

// A move replaces a waiting move only if that is the last event in the queue and belongs to the
// same object. In move, click, move both moves stay, since merging across the click would change
// the position that the sub for the first move sees.
TEST_F(ScrSchedTest, MouseMovesMergeOnlyBehindAMoveOfTheSameObject) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click", "MouseMove"});
    ObjRecord* b = scripted("#1002", ObjRect{200, 10, 300, 60}, {"MouseMove"});
    struct Case {
        const char* name;
        std::vector<std::pair<ObjRecord*, int>> posts; // object, kind
        std::vector<int> kinds;                         // waiting afterwards
    } cases[] = {
        {"move behind move", {{a, K_MOUSEMOVE}, {a, K_MOUSEMOVE}}, {K_MOUSEMOVE}},
        {"move behind click", {{a, K_CLICK}, {a, K_MOUSEMOVE}}, {K_CLICK, K_MOUSEMOVE}},
        {"move behind another's move", {{a, K_MOUSEMOVE}, {b, K_MOUSEMOVE}}, {K_MOUSEMOVE, K_MOUSEMOVE}},
        {"move behind click behind move",
         {{a, K_MOUSEMOVE}, {a, K_CLICK}, {a, K_MOUSEMOVE}},
         {K_MOUSEMOVE, K_CLICK, K_MOUSEMOVE}},
    };
    for (const Case& c : cases) {
        // Each case gets its own scheduler, so no event of the case before can take part in a
        // merge.
        make_scheduler();
        int x = 0;
        for (auto [o, kind] : c.posts) {
            // Every post has a different position. For two merged moves at 5 and 10, the single
            // event left must report 10, not the position it was queued with.
            x += 5;
            // Posting hands the event over: the test does not delete it, even when it is merged
            // into another one.
            sched_->post_event(so(o), mouse(o, kind, kind == K_CLICK ? 1 : 0, x, x));
        }
        EXPECT_EQ(waiting_kinds(), c.kinds) << c.name;
        MouseEvent* last = dynamic_cast<MouseEvent*>(sched_->last_waiting());
        ASSERT_NE(last, nullptr) << c.name;
        ScrPoint p;
        last->args().position(&p);
        EXPECT_EQ(p.x, x) << c.name << ": the waiting event takes the last position";
        sched_.reset();
    }
}

TEST_F(ScrSchedTest, ANormalPassStopsAt500ThreadsAClosingPassMovesUnloadedObjects) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"DrawLoad"});
    ObjRecord* b = scripted("#1002", ObjRect{200, 10, 300, 60}, {"DrawLoad", "Click"});
    make_scheduler();
    // Two events more than the run queue takes, so a normal pass fills the queue and leaves
    // exactly two waiting.
    for (int i = 0; i < SCR_RUN_QUEUE_MAX + 2; i++)
        sched_->post_event(so(a), gui(a, K_DRAWLOAD));
    sched_->dispatch_events(0);
    EXPECT_EQ(sched_->thread_count(), SCR_RUN_QUEUE_MAX);
    EXPECT_EQ(sched_->waiting_count(), 2);
    for (int i = 0; i < 3; i++)
        sched_->post_event(so(b), gui(b, K_DRAWLOAD));
    // The queue is already full, so b's three events join the two of a and five wait.
    sched_->dispatch_events(0);
    EXPECT_EQ(sched_->thread_count(), SCR_RUN_QUEUE_MAX);
    EXPECT_EQ(sched_->waiting_count(), 5);
    so(b)->unloaded = 1;
    // The closing pass goes past the limit, but just for objects marked unloaded: b's three events
    // become threads on top of the full queue, and a's two keep waiting.
    sched_->dispatch_events(1);
    EXPECT_EQ(sched_->thread_count(), SCR_RUN_QUEUE_MAX + 3);
    EXPECT_EQ(waiting_kinds(), std::vector<int>({K_DRAWLOAD, K_DRAWLOAD})); // a's stay
    for (ScriptEvent* e = sched_->first_waiting(); e != nullptr; e = e->next)
        EXPECT_EQ(e->object(), so(a));
}

TEST_F(ScrSchedTest, AClickWaitsForTheMouseDownThreadATagEventDoesNot) {
    TriggerGroupList events;
    TriggerGroup* g = uNew<TriggerGroup>("OnLevel");
    TagId level = 0x00030001u;
    g->add_trigger("Level", 2301, 1, &level);
    events.append(g);
    ObjRecord* t =
        scripted("#1001", ObjRect{10, 10, 110, 60}, {"MouseDown", "Click", "Tag:OnLevel"}, &events);
    so(t)->started = 1;
    // Three RUN steps make the MouseDown thread last three slices, long enough to see what has to
    // wait for it.
    plan(t, "MouseDown", {{KVB_STEP_RUN, 0, 0}, {KVB_STEP_RUN, 0, 0}, {KVB_STEP_RUN, 0, 0}});
    make_scheduler();
    sched_->post_event(so(t), mouse(t, K_MOUSEDOWN, 1, 20, 20));
    sched_->dispatch_events(0);
    ASSERT_EQ(thread_kinds(), std::vector<int>({K_MOUSEDOWN}));
    sched_->post_event(so(t), mouse(t, K_CLICK, 1, 20, 20));
    std::vector<uint8_t> n = notification(0, level);
    so(t)->tag_subs().on_tag_change(nullptr, t, n.data());
    // The click was posted first but is held back by the MouseDown thread of its object. The tag
    // event behind it is not held up and gets its thread in the same pass.
    sched_->dispatch_events(0);
    EXPECT_EQ(thread_kinds(), std::vector<int>({K_MOUSEDOWN, K_TAG}));
    EXPECT_EQ(waiting_kinds(), std::vector<int>({K_CLICK}));
    // MouseDown slice 1, the tag thread (one slice, ends), MouseDown 2, 3 (ends).
    sched_->run(3);
    EXPECT_EQ(waiting_kinds(), std::vector<int>({K_CLICK}));
    // The fourth slice ends MouseDown, which frees the click. It has its thread when run returns
    // but has not finished, so it is still listed.
    sched_->run(1);
    EXPECT_EQ(sched_->waiting_count(), 0);
    EXPECT_EQ(thread_kinds(), std::vector<int>({K_CLICK}));
}

// A tag event of an object waits while the object's DrawLoad thread exists,
// also while that thread is waiting (qv_wait_time), and gets its thread once
// the DrawLoad thread ended.
TEST_F(ScrSchedTest, ATagEventWaitsWhileTheObjectsDrawLoadThreadRuns) {
    TriggerGroupList events;
    TriggerGroup* g = uNew<TriggerGroup>("OnLevel");
    TagId level = 0x00030001u;
    g->add_trigger("Level", 2301, 1, &level);
    events.append(g);
    ObjRecord* t = scripted("#1001", ObjRect{10, 10, 110, 60}, {"DrawLoad", "Tag:OnLevel"}, &events);
    so(t)->started = 1;
    // The WAIT step between the two RUN steps keeps the thread alive but idle, which is the state
    // the tag event must not slip past.
    plan(t, "DrawLoad", {{KVB_STEP_RUN, 0, 0}, {KVB_STEP_WAIT, 2, 0}, {KVB_STEP_RUN, 0, 0}});
    make_scheduler();
    sched_->post_event(so(t), gui(t, K_DRAWLOAD));
    sched_->dispatch_events(0);
    ASSERT_EQ(thread_kinds(), std::vector<int>({K_DRAWLOAD}));
    std::vector<uint8_t> n = notification(0, level);
    so(t)->tag_subs().on_tag_change(nullptr, t, n.data());
    sched_->dispatch_events(0);
    EXPECT_EQ(thread_kinds(), std::vector<int>({K_DRAWLOAD}));
    EXPECT_EQ(waiting_kinds(), std::vector<int>({K_TAG}));
    // The DrawLoad thread runs a slice, then waits: the tag event still waits.
    sched_->run(2);
    EXPECT_EQ(thread_kinds(), std::vector<int>({K_DRAWLOAD}));
    EXPECT_EQ(waiting_kinds(), std::vector<int>({K_TAG}));
    // Runs one slice at a time to stop as soon as the tag event has its thread, before that thread
    // can finish. The limit of 10 makes a tag event that is never released fail the test instead
    // of hanging it.
    for (int i = 0; i < 10 && sched_->waiting_count() != 0; i++)
        sched_->run(1);
    EXPECT_EQ(sched_->waiting_count(), 0);
    EXPECT_EQ(thread_kinds(), std::vector<int>({K_TAG}));
}

TEST_F(ScrSchedTest, CriticalKeepsTheProcessorAndARunNowThreadRunsRightAfter) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click"});
    ObjRecord* b = scripted("#1002", ObjRect{200, 10, 300, 60}, {"Click", "DrawUnload"});
    so(a)->started = so(b)->started = 1;
    // Each step takes a slice, the Critical and EndCritical calls included.
    plan(a, "Click",
         {{KVB_STEP_CALL, SCR_ID_CRITICAL, 0}, {KVB_STEP_RUN, 0, 0}, {KVB_STEP_RUN, 0, 0},
          {KVB_STEP_CALL, SCR_ID_ENDCRITICAL, 0}, {KVB_STEP_RUN, 0, 0}});
    plan(b, "Click", {{KVB_STEP_RUN, 0, 0}, {KVB_STEP_RUN, 0, 0}});
    make_scheduler();
    sched_->post_event(so(a), mouse(a, K_CLICK, 1, 20, 20));
    sched_->post_event(so(b), mouse(b, K_CLICK, 1, 220, 20));
    // This slice performs the Critical call. Without it a would now go to the end of the queue;
    // instead it stays the head with b's click behind it.
    sched_->run(1);
    EXPECT_EQ(sched_->critical_count(), 1);
    ScriptThread* ta = sched_->head_thread();
    ASSERT_NE(ta, nullptr);
    EXPECT_EQ(ta->script_object(), so(a));
    ScriptThread* tb = ta->next;
    ASSERT_NE(tb, nullptr);
    // b's DrawUnload made now goes right behind the head in Critical.
    sched_->run_event_now(so(b), gui(b, K_DRAWUNLOAD));
    ASSERT_NE(ta->next, tb);
    ScriptThread* now = ta->next;
    EXPECT_EQ(now->event()->kind(), K_DRAWUNLOAD);
    EXPECT_EQ(now->next, tb);
    EXPECT_EQ(sched_->last_thread(), tb);
    EXPECT_EQ(sched_->thread_count(), 3);
    sched_->run(2); // a's two RUN slices: still the head
    EXPECT_EQ(sched_->head_thread(), ta);
    // Three slices so far: the Critical call and the two RUN steps.
    EXPECT_EQ(kvb_fake_slices(ta->handle()), 3);
    // The engine's thread is made when a script thread gets its first slice, so a null handle
    // proves that b has not run.
    EXPECT_EQ(tb->handle(), nullptr) << "b's click got no slice while a was in Critical";
    sched_->run(1); // EndCritical: a goes to the end
    EXPECT_EQ(sched_->critical_count(), 0);
    EXPECT_EQ(sched_->head_thread(), now);
    EXPECT_EQ(sched_->last_thread(), ta);
}

TEST_F(ScrSchedTest, LockRTDBRunsPastTheBudgetAndAThreadEndingWithItReleasesIt) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click"});
    ObjRecord* b = scripted("#1002", ObjRect{200, 10, 300, 60}, {"Click"});
    so(a)->started = so(b)->started = 1;
    // Two locks and one unlock take the count from 2 to 1, so the thread ends with one lock still
    // held. That last one has to be released by the scheduler.
    plan(a, "Click",
         {{KVB_STEP_CALL, SCR_ID_LOCKRTDB, 0}, {KVB_STEP_CALL, SCR_ID_LOCKRTDB, 0},
          {KVB_STEP_RUN, 0, 0}, {KVB_STEP_CALL, SCR_ID_UNLOCKRTDB, 0}, {KVB_STEP_RUN, 0, 0}});
    make_scheduler();
    sched_->post_event(so(a), mouse(a, K_CLICK, 1, 20, 20));
    sched_->post_event(so(b), mouse(b, K_CLICK, 1, 220, 20));
    // Makes both threads before any slice runs, so that b's can be kept for the comparison after a
    // has ended.
    sched_->dispatch_events(0);
    ScriptThread* tb = sched_->last_thread();
    // The budget is a single slice, yet a must not be interrupted while it holds the database
    // lock. Otherwise another thread could get its turn with the database locked.
    sched_->run(1);
    EXPECT_EQ(sched_->rtdb_lock_count(), 0);
    EXPECT_EQ(sched_->critical_count(), 0);
    // The scheduler's own count is not enough: the kernel's lock depth for the run-time task must
    // be back at zero too.
    EXPECT_EQ(qvk_sim_lock_depth(RUN_TASK), 0);
    // a ran all five slices in one call; b got the turn only after it.
    EXPECT_EQ(sched_->head_thread(), tb);
    EXPECT_EQ(tb->handle(), nullptr);
    // Every queue step was bracketed.
    EXPECT_EQ(testhost_count("host_lock"), testhost_count("host_unlock"));
    // Two equal counts of zero would also match, so this makes sure that locking took place.
    EXPECT_GT(testhost_count("host_lock"), 0);
}

TEST_F(ScrSchedTest, AThreadThatLocksAndEndsLeavesTheDatabaseUnlocked) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click"});
    so(a)->started = 1;
    // The script ends without UnlockRTDB or EndCritical, so both counts must be cleared by the end
    // of the thread. One run call covers both steps because the lock outlasts the budget.
    plan(a, "Click", {{KVB_STEP_CALL, SCR_ID_LOCKRTDB, 0}, {KVB_STEP_CALL, SCR_ID_CRITICAL, 0}});
    make_scheduler();
    sched_->post_event(so(a), mouse(a, K_CLICK, 1, 20, 20));
    sched_->run(1);
    EXPECT_EQ(sched_->thread_count(), 0);
    EXPECT_EQ(sched_->rtdb_lock_count(), 0);
    EXPECT_EQ(sched_->critical_count(), 0);
    EXPECT_EQ(qvk_sim_lock_depth(RUN_TASK), 0);
}

TEST_F(ScrSchedTest, ARunTimeErrorReportsTheLineInTheUsersText) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click"});
    so(a)->started = 1;
    int prologue = so(a)->code.prologue_lines();
    // Generated lines stand before the user's text when it is compiled. With no such lines, a
    // report that forgot to subtract them would pass unnoticed.
    ASSERT_GT(prologue, 0);
    struct Case {
        const char* name;
        std::vector<kvb_fake_step> steps;
        bool with_text;
    } cases[] = {
        {"plain", {{KVB_STEP_ERROR, 11, prologue + 3}}, false},
        // The text is set within the failing slice (each slice starts
        // without one): by the error callback here.
        {"with a run error text", {{KVB_STEP_RUN, 0, 0}, {KVB_STEP_ERROR, 11, prologue + 3}}, true},
    };
    for (const Case& c : cases) {
        // Forgets the host calls recorded for the previous case, so that exactly one box is
        // expected each time.
        testhost_reset();
        // Installs the error callback of this case. It is set in both cases, so the result does
        // not depend on their order.
        kvb_control(scr_engine(), 2, 0,
                    reinterpret_cast<void*>(c.with_text ? &text_then_error : &scr_runtime_error_callback));
        plan(a, "Click", c.steps);
        make_scheduler();
        sched_->post_event(so(a), mouse(a, K_CLICK, 1, 20, 20));
        sched_->run(5);
        std::vector<std::string> boxes = error_boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        // The report names the place as library, drawing and object id, and uses it twice: once
        // for the error and once for the sub.
        std::string where = std::string("SHARED:") + so(a)->drawing_name() + ":#1001";
        char want[2048];
        // A run error text selects a different message with one more string at the end; the other
        // arguments are the same.
        if (c.with_text)
            scr_format_key(want, sizeof want, "gro_erunthrdsc", "dssdsss", 11, "", where.c_str(), 3,
                           "CLICK", where.c_str(), "trace text");
        else
            scr_format_key(want, sizeof want, "gro_erunthr", "dssdss", 11, "", where.c_str(), 3,
                           "CLICK", where.c_str());
        EXPECT_EQ(boxes[0], want) << c.name;
        // The pending error must be used up by the report, or it could be shown again for a later
        // thread.
        EXPECT_EQ(scr_runtime_error().pending, 0);
        sched_.reset();
    }
}

TEST_F(ScrSchedTest, EndPointingError7FFFIsSilentOnlyInAnInactiveDrawing) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"EndPointedAt"});
    so(a)->started = 1;
    plan(a, "EndPointedAt", {{KVB_STEP_ERROR, SCR_ERR_END_POINTING, 1}});
    // The same error is raised with the drawing inactive and then active. The thread is dropped
    // both times; the message box appears just in the active case.
    for (uint32_t active : {0u, uint32_t(DRW_W_ACTIVE)}) {
        testhost_reset();
        // The flag is looked at when the error is handled, so it is set before the thread runs.
        d_->window_flags = active;
        make_scheduler();
        sched_->post_event(so(a), mouse(a, K_ENDPOINTEDAT, 0, 20, 20));
        sched_->run(2);
        EXPECT_EQ(sched_->thread_count(), 0);
        EXPECT_EQ(error_boxes().size(), active != 0 ? 1u : 0u) << active;
        sched_.reset();
    }
}

TEST_F(ScrSchedTest, AThreadThatCannotStartIsReportedAndDropped) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click"});
    ObjRecord* b = scripted("#1002", ObjRect{200, 10, 300, 60}, {"Click"});
    so(a)->started = so(b)->started = 1;
    // Makes the engine refuse the thread for a's Click, so the failure comes at the first slice
    // and not when the event is posted or dispatched.
    ASSERT_EQ(kvb_fake_refuse(scr_engine(), sub(a, "Click").c_str(), KVB_REFUSE_THREAD), 1);
    make_scheduler();
    sched_->post_event(so(a), mouse(a, K_CLICK, 1, 20, 20));
    sched_->post_event(so(b), mouse(b, K_CLICK, 1, 220, 20));
    // The failed start ends the call although the budget of 5 is not used up: b's thread is still
    // there afterwards.
    sched_->run(5);
    std::vector<std::string> boxes = error_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    char want[512];
    scr_format_key(want, sizeof want, "gro_erunscript", "s", uMsgText("gro_nomem"));
    EXPECT_EQ(boxes[0], want);
    // The failed thread went; the next call runs b.
    ASSERT_EQ(sched_->thread_count(), 1);
    sched_->run(5);
    EXPECT_EQ(sched_->thread_count(), 0);
    // Still the one box from a: b ran to its end without a report.
    EXPECT_EQ(error_boxes().size(), 1u);
}

TEST_F(ScrSchedTest, ActivationPostsStartUpThenDrawLoadOnce) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"DrawLoad", "Click"});
    ObjRecord* b = scripted("#1002", ObjRect{200, 10, 300, 60}, {"Click"});
    make_scheduler();
    // The object has a DrawLoad sub, so activation queues that event behind the start-up event.
    // The order matters, as the start-up has to run before any other sub of the object.
    EXPECT_EQ(scr_tso_proc(d_, a, GOM_TSO_ACTIVATE, nullptr), 1);
    EXPECT_EQ(waiting_kinds(), std::vector<int>({K_STARTUP, K_DRAWLOAD}));
    EXPECT_EQ(sched_->has_waiting_startup(so(a)), 1);
    // A second activation finds the object started and adds nothing, so the count stays at two.
    EXPECT_EQ(scr_tso_proc(d_, a, GOM_TSO_ACTIVATE, nullptr), 1);
    EXPECT_EQ(sched_->waiting_count(), 2);
    // An event of an object not started starts it first.
    so(b)->post_event(mouse(b, K_CLICK, 1, 220, 20));
    EXPECT_EQ(waiting_kinds(), std::vector<int>({K_STARTUP, K_DRAWLOAD, K_STARTUP, K_CLICK}));
    // Unloaded: further events are dropped and the saved name stays.
    so(b)->unload();
    // The record's id is changed after the unload to show that object_name() now answers from a
    // saved copy, #1002, and no longer from the record.
    std::strcpy(b->id, "#9999");
    so(b)->post_event(mouse(b, K_CLICK, 1, 220, 20));
    // Still four: b has no DrawUnload sub, so its unload queued nothing, and the click posted
    // after it was dropped.
    EXPECT_EQ(sched_->waiting_count(), 4);
    EXPECT_STREQ(so(b)->object_name(), "#1002");
}

TEST_F(ScrSchedTest, WithoutASchedulerEventsAreFreedAndUnloadDoesNothing) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click", "DrawUnload"});
    // With no scheduler to take it, the event is given up and the object is not marked started, so
    // a scheduler made later could still start it.
    so(a)->post_event(mouse(a, K_CLICK, 1, 20, 20));
    EXPECT_EQ(so(a)->started, 0);
    so(a)->unload();
    // The flag stays clear as well: an unload without a scheduler leaves the object as it was.
    EXPECT_EQ(so(a)->unloaded, 0);
    scr_run_scheduler(10);
    scr_set_run_error_text("x");
    // The text belongs to a running scheduler, so setting it without one leaves the last text
    // empty.
    EXPECT_STREQ(scr_run_error_text_last(), "");
}

TEST_F(ScrSchedTest, ClosingTheDrawingRunsItsUnloadThreadsAndDropsItsEvents) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click", "DrawUnload"});
    so(a)->started = 1;
    // The unload sub ends with an error, so its run shows.
    plan(a, "DrawUnload", {{KVB_STEP_RUN, 0, 0}, {KVB_STEP_RUN, 0, 0}, {KVB_STEP_ERROR, 5, 1}});
    make_scheduler();
    sched_->post_event(so(a), mouse(a, K_CLICK, 1, 20, 20));
    so(a)->add_ref(); // keep the object past the drawing for the checks
    // Read before the closing, because the checks after it use the object directly.
    ScriptObject* s = so(a);
    // The closing runs the threads to their end by itself; no run call follows in this test.
    scr_drawing_closing(d_);
    EXPECT_EQ(s->unloaded, 1);
    // The click thread and the unload thread ran to their end; nothing is left.
    EXPECT_EQ(sched_->thread_count(), 0);
    EXPECT_EQ(sched_->waiting_count(), 0);
    EXPECT_EQ(sched_->entry_count(), 0);
    EXPECT_EQ(sched_->instance_count(), 0);
    // One reference is the drawing's and one was added above. A higher count would mean that an
    // event, thread or entry still holds the object.
    EXPECT_EQ(s->ref_count(), 2);
    std::vector<std::string> boxes = error_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The box names DRAWUNLOAD, so the planned error of the third slice was reached and the unload
    // sub did run in full.
    EXPECT_NE(boxes[0].find("DRAWUNLOAD"), std::string::npos) << boxes[0];
    s->release();
}

TEST_F(ScrSchedTest, DestroyingTheSchedulerReleasesEverything) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click", "MouseDown"});
    ObjRecord* b = scripted("#1002", ObjRect{200, 10, 300, 60}, {"Click"});
    so(a)->started = so(b)->started = 1;
    // The plan leaves MouseDown unfinished after one slice, so at destruction there are threads in
    // the queue and a click still waiting behind it.
    plan(a, "MouseDown", {{KVB_STEP_RUN, 0, 0}, {KVB_STEP_WAIT, 5, 0}, {KVB_STEP_RUN, 0, 0}});
    make_scheduler();
    sched_->post_event(so(a), mouse(a, K_MOUSEDOWN, 1, 20, 20));
    sched_->post_event(so(a), mouse(a, K_CLICK, 1, 20, 20));
    sched_->post_event(so(b), mouse(b, K_CLICK, 1, 220, 20));
    sched_->run(1);
    EXPECT_GT(sched_->thread_count(), 0);
    EXPECT_GT(sched_->waiting_count(), 0);
    // The scheduler holds one reference for the object, however many of its events and threads
    // exist: a has a thread and a waiting click, and the count is still 2.
    EXPECT_EQ(so(a)->ref_count(), 2);
    // Destroyed with work left over. Each object must fall back to the single reference of its
    // record, or it would outlive the drawing.
    sched_.reset();
    EXPECT_EQ(so(a)->ref_count(), 1);
    EXPECT_EQ(so(b)->ref_count(), 1);
}

TEST_F(ScrSchedTest, DestroyingAnObjectWhileItsThreadsRunForgetsThem) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click", "MouseDown"});
    so(a)->started = 1;
    plan(a, "MouseDown", {{KVB_STEP_RUN, 0, 0}, {KVB_STEP_RUN, 0, 0}});
    make_scheduler();
    sched_->post_event(so(a), mouse(a, K_MOUSEDOWN, 1, 20, 20));
    sched_->post_event(so(a), mouse(a, K_CLICK, 1, 20, 20));
    // One of the two planned slices runs, so the thread is still there and the click keeps waiting
    // for it.
    sched_->run(1);
    ASSERT_EQ(sched_->thread_count(), 1);
    ObjRecord* box = a->parent;
    // The record is taken out of the box's list and count first, so that freeing the drawing in
    // TearDown does not reach it again.
    gobj_unlink(&box->first_attached, a);
    box->attached_count--;
    gobj_destroy(d_, a);
    EXPECT_EQ(sched_->thread_count(), 0);
    EXPECT_EQ(sched_->waiting_count(), 0);
    EXPECT_EQ(sched_->entry_count(), 0);
    // Nothing is left to run; a thread or event still pointing to the destroyed object would be
    // touched here.
    sched_->run(5);
}

TEST_F(ScrSchedTest, UnloadQueuesDrawUnloadBehindAWaitingStartUpElseMakesItsThreadAtOnce) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"DrawUnload"});
    ObjRecord* b = scripted("#1002", ObjRect{200, 10, 300, 60}, {"DrawUnload", "Click"});
    make_scheduler();
    so(a)->activate(); // the start-up event waits
    // The start-up event has not run yet, so DrawUnload is queued behind it. Made into a thread at
    // once, it would run ahead of the object's start-up.
    so(a)->unload();
    EXPECT_EQ(waiting_kinds(), std::vector<int>({K_STARTUP, K_DRAWUNLOAD}));
    EXPECT_EQ(sched_->thread_count(), 0);
    // b counts as started and has no start-up event waiting, which is the case where unload makes
    // the thread itself.
    so(b)->started = 1;
    sched_->post_event(so(b), mouse(b, K_CLICK, 1, 220, 20));
    sched_->dispatch_events(0);
    // a's start-up became a thread (its unload waits behind it); b's
    // unload thread goes to the front, to run next.
    EXPECT_EQ(thread_kinds(), std::vector<int>({K_STARTUP, K_CLICK}));
    // No thread is in Critical, so the new one goes before the head. In the Critical test the same
    // kind of thread is placed behind it.
    so(b)->unload();
    EXPECT_EQ(thread_kinds(), std::vector<int>({K_DRAWUNLOAD, K_STARTUP, K_CLICK}));
    EXPECT_EQ(waiting_kinds(), std::vector<int>({K_DRAWUNLOAD}));
}

TEST_F(ScrSchedTest, FreeingTheDrawingWhileTheSchedulerRunsLeavesItEmpty) {
    ObjRecord* a = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click", "DrawUnload", "DrawLoad"});
    // The WAIT step would leave the click thread idle between slices if the click got that far;
    // the close must not depend on a thread having finished.
    plan(a, "Click", {{KVB_STEP_RUN, 0, 0}, {KVB_STEP_WAIT, 2, 0}, {KVB_STEP_RUN, 0, 0}});
    make_scheduler();
    so(a)->post_event(mouse(a, K_CLICK, 1, 20, 20)); // activates: start-up, DrawLoad, then the click
    sched_->run(1);
    // Makes sure something is left to clean up, without which the zero counts below would prove
    // nothing.
    EXPECT_GT(sched_->thread_count() + sched_->waiting_count(), 0);
    drw_free(d_); // the drawing module's close: unload, close_drawing, then message 2
    // TearDown frees the drawing if the pointer is set, so it must be cleared after freeing here.
    d_ = nullptr;
    EXPECT_EQ(sched_->thread_count(), 0);
    EXPECT_EQ(sched_->waiting_count(), 0);
    EXPECT_EQ(sched_->entry_count(), 0);
    EXPECT_EQ(sched_->instance_count(), 0);
    // The subs cut short or run by the close must not raise a message box.
    EXPECT_EQ(error_boxes(), std::vector<std::string>{});
}
