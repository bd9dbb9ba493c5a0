// Tests of script instances and threads against the engine's fake runner.
#include <gtest/gtest.h>

#include <string>

#include "graphics/gr_disp.h"
#include "tests/script/scr_sched/scr_run_fixture.h"

using ScrThreadTest = ScrRunTest;

namespace {

// Runs f and returns the raised text ("" when nothing was raised).
template <class F> std::string raised(F f) {
    // Starting from a cleared state means that whatever uException holds afterwards was raised by
    // f. Callers rely on this when they read uException::code() after raised() has returned.
    uException::reset();
    try {
        f();
    } catch (...) {
        // The catch-all has no exception object to look at, so the text is taken from uException
        // after check() has run. Nothing is reset here, so the code stays readable for the caller.
        uException::check();
        return uException::text();
    }
    return "";
}

} // namespace

TEST_F(ScrThreadTest, StartFailuresRaiseTheirTexts) {
    ObjRecord* t = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click"});
    // Subs whose parameters do not fit their events, written by hand.
    ScriptObject* s = so(t);
    std::string prefix = sub(t, "");
    s->source.text = std::string("Sub " + prefix + "Click(Button As String, X As Long, Y As Long)\nEnd Sub\n"
                                 "Sub " + prefix + "MouseUp(X As Long)\nEnd Sub\n").c_str();
    // The mismatches with the events are not compile errors. The script compiles with 0 and gives
    // a usable instance, and the wrong parameters come to light only in start().
    ASSERT_EQ(s->compile(t->parent, 0), 0) << s->error.text.c_str();
    ScriptInstance inst(s);
    ASSERT_EQ(inst.has_script(), 1);
    struct Case {
        int id;
        const char* key;
        const char* suffix;
    } cases[] = {
        {2, "gro_badargtype", "CLICK"},     // Button As String
        {11, "gro_badargcount", "MOUSEUP"}, // one parameter for three arguments
        {9, "gro_inventrypt", "MOUSEDOWN"}, // no such sub
    };
    for (const Case& c : cases) {
        ScriptThread th(&inst, mouse(t, c.id, 1, 1, 1));
        std::string text = raised([&] { th.start(); });
        char want[512];
        // The raised text names the sub with its event part in capitals, so the wanted text is
        // built from the same message key with, for example, sub(t, "CLICK") filled in.
        scr_format_key(want, sizeof want, c.key, "s", sub(t, c.suffix).c_str());
        EXPECT_EQ(text, want) << c.key;
        EXPECT_EQ(th.handle(), nullptr) << c.key << ": no engine thread was made";
        // A thread that failed to start counts as finished.
        EXPECT_EQ(th.is_finished(), 1);
    }
}

TEST_F(ScrThreadTest, RefusedCreationAndStackSize) {
    ObjRecord* t = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click", "MouseDown"});
    ScriptInstance inst(so(t));
    // Refusals are set per sub name, so the two subs of one script can fail at different stages of
    // start().
    ASSERT_EQ(kvb_fake_refuse(scr_engine(), sub(t, "Click").c_str(), KVB_REFUSE_THREAD), 1);
    ASSERT_EQ(kvb_fake_refuse(scr_engine(), sub(t, "MouseDown").c_str(), KVB_REFUSE_STACK), 1);
    {
        ScriptThread th(&inst, mouse(t, 2, 1, 1, 1));
        EXPECT_EQ(raised([&] { th.start(); }), uMsgText("gro_nomem"));
        EXPECT_EQ(uException::code(), UEX_NOMEM);
        EXPECT_EQ(th.handle(), nullptr);
    }
    {
        // Here the failure comes after the engine thread was made. Unlike the refused creation
        // above, start() raises but leaves a handle, and end() has to be called to drop it.
        ScriptThread th(&inst, mouse(t, 9, 1, 1, 1));
        EXPECT_EQ(raised([&] { th.start(); }), uMsgText("gro_errsetstack"));
        EXPECT_NE(th.handle(), nullptr) << "the thread stays until it is ended";
        EXPECT_EQ(th.module_name(), inst.script());
        th.end();
        EXPECT_EQ(th.handle(), nullptr);
    }
    // Flags of 0 lift the refusal, and the sub that failed above now starts on the same instance.
    ASSERT_EQ(kvb_fake_refuse(scr_engine(), sub(t, "Click").c_str(), 0), 1);
    ScriptThread th(&inst, mouse(t, 2, 1, 1, 1));
    EXPECT_EQ(raised([&] { th.start(); }), "");
    // The engine thread carries the address of its ScriptThread, which leads from the engine's
    // side back to th.
    EXPECT_EQ(kvb_control(th.handle(), 6, 0, nullptr), reinterpret_cast<intptr_t>(&th));
}

TEST_F(ScrThreadTest, AWaitingThreadGetsNoSliceAndKeepsTheOwnerWindow) {
    ObjRecord* t = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click"});
    plan(t, "Click", {{KVB_STEP_WAIT, 3, 0}, {KVB_STEP_RUN, 0, 0}});
    ScriptInstance inst(so(t));
    ScriptThread th(&inst, mouse(t, 2, 1, 1, 1));
    // The owner window is the top window of the drawing's surface.
    DcRecord dc{};
    dc.top_window = reinterpret_cast<GuiWindow*>(intptr_t(0x5678));
    d_->surface = &dc;
    th.run_slice(); // starts, runs the wait step
    // The surface is needed only during the slice that has just run: the engine keeps the window
    // number it was given, as the next line shows.
    d_->surface = nullptr;
    EXPECT_EQ(kvb_control(scr_engine(), 20, 0, nullptr), 0x5678);
    EXPECT_EQ(kvb_fake_slices(th.handle()), 1);
    // The marker 0x1234 replaces the owner window. Had the next run_slice() set the window for the
    // waiting thread, the marker would be gone, because the surface is now null.
    kvb_control(scr_engine(), 4, 0x1234, nullptr);
    th.run_slice();
    EXPECT_EQ(kvb_fake_slices(th.handle()), 1);
    EXPECT_EQ(kvb_control(scr_engine(), 20, 0, nullptr), 0x1234);
    EXPECT_EQ(th.is_finished(), 0);
    // Without a surface the owner window is none.
    for (int i = 0; i < 4 && th.is_finished() == 0; i++)
        th.run_slice();
    // The loop allows at most four more slices. Once the wait is over and a slice really runs, the
    // marker gives way to 0.
    EXPECT_EQ(kvb_control(scr_engine(), 20, 0, nullptr), 0);
}

TEST_F(ScrThreadTest, EndingAFinishedThreadDestroysIt) {
    ObjRecord* t = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click"});
    ScriptInstance inst(so(t));
    ScriptThread th(&inst, mouse(t, 2, 1, 1, 1));
    // No steps are planned for Click, so this one call both starts the thread and brings it to its
    // end.
    th.run_slice();
    EXPECT_EQ(th.is_finished(), 1);
    EXPECT_EQ(th.error_number(), 0);
    th.end();
    EXPECT_EQ(th.handle(), nullptr);
    EXPECT_EQ(th.error_text(), nullptr);
    EXPECT_EQ(th.module_name(), nullptr);
}

TEST_F(ScrThreadTest, AnInstanceWithoutRunnableCodeShowsOneMessage) {
    ObjRecord* t = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click"});
    // Without compiled code the instance can still be made, but it reports that it has no script.
    so(t)->code.clear();
    ScriptInstance inst(so(t));
    EXPECT_EQ(inst.has_script(), 0);
    std::vector<std::string> boxes = error_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    std::string where = std::string("SHARED:") + so(t)->drawing_name() + ":#1001";
    EXPECT_EQ(inst.describe(), where);
    EXPECT_NE(boxes[0].find("\n(" + where + ")"), std::string::npos) << boxes[0];
    ScriptThread th(&inst, mouse(t, 2, 1, 1, 1));
    EXPECT_NE(raised([&] { th.start(); }), "");
    EXPECT_EQ(th.handle(), nullptr);
}

TEST_F(ScrThreadTest, AThreadNeedsAnInstanceAndAnEvent) {
    ObjRecord* t = scripted("#1001", ObjRect{10, 10, 110, 60}, {"Click"});
    ScriptInstance inst(so(t));
    EXPECT_EQ(raised([&] { ScriptThread th(nullptr, mouse(t, 2, 1, 1, 1)); }),
              uMsgText("gro_invnullarg"));
    EXPECT_EQ(uException::code(), UEX_INVARG);
    EXPECT_EQ(raised([&] { ScriptThread th(&inst, nullptr); }), uMsgText("gro_invnullarg"));
}
