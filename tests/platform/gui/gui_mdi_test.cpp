// Tests of the window layer's frame pieces: the MDI client and its
// activation messages, menu bars and commands, the mouse-activation answer
// that eats a click, scroll codes and bars shown on demand, the session's
// end query and cursors from our own images.
#include "platform/gui/gui.h"
#include "platform/gui/gui_qt.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Tests act on windows whose procedure, mdiproc, logs its messages in the shared vector got, and
// then read that log back through of(). Three more globals steer what mdiproc answers; what it
// does not answer itself goes on to gui_default_proc. SetUp resets the log and these globals
// before it creates the frame, because the procedure already runs during creation. Tests clear got
// again right before the step they measure, so that setup messages do not count.
struct Msg {
    // Compared by address only: the window may be gone by the time a test reads the entry.
    GuiWindow* win;
    uint32_t msg;
    uintptr_t wp;
    intptr_t lp;
};
std::vector<Msg> got;
// Zero means no answer of its own, and the message falls through to the default procedure.
intptr_t mouse_answer = 0;    // WM_MOUSEACTIVATE answer of mdiproc
intptr_t session_answer = 1;  // WM_QUERYENDSESSION answer
GuiWindow* scroll_target = nullptr; // window whose scroll messages move the bar by 4

intptr_t mdiproc(GuiWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // Logging comes before any answer is chosen, so an eaten or refused message still shows in
    // got. Paint messages are left out because their number depends on when the window system asks
    // for them.
    if (msg != GUI_WM_PAINT)
        got.push_back({w, msg, wp, lp});
    if (msg == GUI_WM_MOUSEACTIVATE && mouse_answer)
        return mouse_answer;
    if (msg == GUI_WM_QUERYENDSESSION)
        return session_answer;
    if (msg == GUI_WM_VSCROLL && w == scroll_target) {
        // The low 16 bits of wp hold the scroll code.
        int code = (int)(wp & 0xFFFF);
        int pos = gui_get_scroll_pos(w, GUI_SB_VERT);
        // Line down alone moves the bar; the other codes are swallowed, so a bar that moved anyway
        // would have been moved by the layer.
        if (code == GUI_SB_LINEDOWN)
            gui_set_scroll(w, GUI_SB_VERT, 0, 100, pos + 4);
        return 0;
    }
    return gui_default_proc(w, msg, wp, lp);
}

// Returns copies, so a result stays usable after got is cleared.
std::vector<Msg> of(uint32_t msg) {
    std::vector<Msg> r;
    for (const Msg& m : got)
        if (m.msg == msg)
            r.push_back(m);
    return r;
}

// TearDown destroys the frame alone; a window created without a parent must be destroyed by the
// test that made it.
class GuiMdi : public ::testing::Test {
protected:
    GuiWindow* frame = nullptr;
    GuiWindow* client = nullptr;
    void SetUp() override {
        ASSERT_EQ(gui_init(), 0);
        GuiClass c = {"mditest", mdiproc, GUI_CS_DBLCLKS, 2, 0, 0xFFFFFFFFu};
        int rc = gui_register_class(&c);
        // The class is not unregistered between tests, so a later SetUp in the same process gets
        // GUI_ERR_EXISTS, which is fine here.
        ASSERT_TRUE(rc == GUI_OK || rc == GUI_ERR_EXISTS);
        got.clear();
        mouse_answer = 0;
        session_answer = 1;
        scroll_target = nullptr;
        frame = gui_create_window("mditest", "frame", GUI_WS_POPUP | GUI_WS_CAPTION, 0, 0, 640,
                                  480, nullptr, nullptr);
        ASSERT_NE(frame, nullptr);
        client = gui_mdi_create_client(frame);
        ASSERT_NE(client, nullptr);
        gui_show_window(frame, GUI_SW_SHOW);
    }
    void TearDown() override { gui_destroy_window(frame); }
    GuiWindow* child(const char* title) {
        return gui_mdi_create_child(client, "mditest", title, GUI_WS_VISIBLE, 0, 0, 200, 150,
                                    nullptr);
    }
};

TEST_F(GuiMdi, ActivationGoesToTheLosingChildThenTheGainingOne) {
    // SetUp has already made the client, so a second request yields null and leaves the first one
    // in place.
    EXPECT_EQ(gui_mdi_create_client(frame), nullptr) << "one client per frame";
    EXPECT_EQ(gui_mdi_client(frame), client);
    GuiWindow* a = child("A");
    GuiWindow* b = child("B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(gui_parent(a), client);
    got.clear();
    // Makes a the known active child, so that the next activation has a definite loser.
    ASSERT_EQ(gui_mdi_activate(a), GUI_OK);
    ASSERT_EQ(gui_mdi_active(client), a);
    got.clear();
    ASSERT_EQ(gui_mdi_activate(b), GUI_OK);
    auto act = of(GUI_WM_MDIACTIVATE);
    ASSERT_EQ(act.size(), 2u);
    EXPECT_EQ(act[0].win, a) << "the losing child first";
    EXPECT_EQ(act[1].win, b);
    // Both messages carry the same pair, the loser in wp and the gainer in lp; a child learns its
    // role by comparing itself with them.
    for (const Msg& m : act) {
        EXPECT_EQ(m.wp, (uintptr_t)a);
        EXPECT_EQ(m.lp, (intptr_t)b);
    }
    EXPECT_EQ(gui_mdi_active(client), b);
    got.clear();
    gui_mdi_activate(b);
    EXPECT_TRUE(of(GUI_WM_MDIACTIVATE).empty()) << "no change, no message";
    // Destroying the active child activates the other one.
    got.clear();
    gui_destroy_window(b);
    EXPECT_EQ(gui_mdi_active(client), a);
    act = of(GUI_WM_MDIACTIVATE);
    // Destruction may send more than one activation message, so only the last one is checked.
    ASSERT_FALSE(act.empty());
    EXPECT_EQ(act.back().win, a);
    EXPECT_EQ(act.back().lp, (intptr_t)a);
}

TEST_F(GuiMdi, SubWindowCloseBecomesSysCommandAndMaximiseFillsTheArea) {
    GuiWindow* a = child("A");
    ASSERT_NE(a, nullptr);
    gui_show_window(a, GUI_SW_SHOWMAXIMIZED);
    EXPECT_EQ(gui_mdi_is_maximized(a), 1);
    got.clear();
    // The child's widget sits directly inside Qt's MDI frame, which makes that frame its parent
    // widget.
    QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(gui_widget(a)->parentWidget());
    ASSERT_NE(sub, nullptr);
    // The Qt close turns into WM_SYSCOMMAND with GUI_SC_CLOSE; the default procedure answers that
    // with WM_CLOSE, and that one destroys the window.
    sub->close();
    auto sys = of(GUI_WM_SYSCOMMAND);
    ASSERT_EQ(sys.size(), 1u);
    EXPECT_EQ(sys[0].wp, (uintptr_t)GUI_SC_CLOSE);
    EXPECT_EQ(of(GUI_WM_CLOSE).size(), 1u) << "the default procedure closes";
    EXPECT_FALSE(gui_is_window(a));
}

TEST_F(GuiMdi, MenuItemsSendCommandsToTheHolderAndKeepTheirState) {
    GuiMenu* bar = gui_menu_new_bar();
    GuiMenu* file = gui_menu_new_popup();
    GuiMenu* windows = gui_menu_new_popup();
    ASSERT_EQ(gui_menu_append(file, 4101, "&Open", 0), GUI_OK);
    ASSERT_EQ(gui_menu_append(file, 4114, "E&xit", 0), GUI_OK);
    ASSERT_EQ(gui_menu_append_popup(bar, file, "&File"), GUI_OK);
    ASSERT_EQ(gui_menu_append_popup(bar, windows, "&Windows"), GUI_OK);
    EXPECT_EQ(gui_menu_append_popup(bar, file, "again"), GUI_ERR) << "a popup has one holder";
    ASSERT_EQ(gui_set_menu(frame, bar), GUI_OK);
    EXPECT_EQ(gui_get_menu(frame), bar);
    // The search starts at the bar but reaches into its popups: the new item lands in file, whose
    // order becomes 4101, 65000, 4114, so index 1 is 65000.
    ASSERT_EQ(gui_menu_insert_before(bar, 4114, 65000, "Tool", 0), GUI_OK);
    // No item has the id 1, so there is nothing to insert before.
    EXPECT_EQ(gui_menu_insert_before(bar, 1, 2, "x", 0), GUI_ERR);
    EXPECT_EQ(gui_menu_item_id(file, 1), 65000);
    EXPECT_EQ(gui_menu_popup(bar, 1), windows);
    gui_menu_append(windows, 4800, "a.drw", GUI_MF_CHECKABLE);
    gui_menu_append(windows, 4801, "b.drw", GUI_MF_CHECKABLE);
    char text[16];
    // The result is the text length without the terminator: "b.drw" gives 5.
    EXPECT_EQ(gui_menu_text(bar, 4801, text, sizeof text), 5);
    EXPECT_STREQ(text, "b.drw");

    got.clear();
    // The item sits in a nested popup, yet the command goes to the frame, which holds the bar.
    EXPECT_EQ(gui_menu_choose(bar, 4801), GUI_OK);
    auto cmd = of(GUI_WM_COMMAND);
    ASSERT_EQ(cmd.size(), 1u);
    EXPECT_EQ(cmd[0].win, frame);
    EXPECT_EQ(cmd[0].wp, 4801u);
    // Even a checkable item is not toggled by choosing it; only gui_menu_check changes the mark.
    EXPECT_EQ(gui_menu_state(bar, 4801) & GUI_MF_CHECKED, 0) << "the check is the program's";
    gui_menu_check(bar, 4801, 1);
    EXPECT_EQ(gui_menu_state(bar, 4801) & GUI_MF_CHECKED, GUI_MF_CHECKED);
    gui_menu_enable(bar, 4101, 0);
    got.clear();
    EXPECT_EQ(gui_menu_choose(bar, 4101), GUI_ERR) << "grayed";
    EXPECT_TRUE(of(GUI_WM_COMMAND).empty());
    EXPECT_EQ(gui_menu_remove(bar, 4800), GUI_OK);
    // An id that is no longer found has the state -1.
    EXPECT_EQ(gui_menu_state(bar, 4800), -1);
    EXPECT_EQ(gui_menu_count(windows), 1);
}

TEST_F(GuiMdi, ActivateAndEatSwallowsThePressAndItsRelease) {
    GuiWindow* a = child("A");
    GuiWindow* b = child("B");
    // With a active, the click below falls on an inactive child.
    gui_mdi_activate(a);
    QWidget* qb = gui_widget(b);
    got.clear();
    mouse_answer = GUI_MA_ACTIVATEANDEAT;
    // mouseClick sends a press and a release; if only the press were eaten, the program would see
    // a release without its press.
    QTest::mouseClick(qb, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(of(GUI_WM_MOUSEACTIVATE).size(), 1u);
    EXPECT_TRUE(of(GUI_WM_LBUTTONDOWN).empty());
    EXPECT_TRUE(of(GUI_WM_LBUTTONUP).empty());
    mouse_answer = 0;
    got.clear();
    QTest::mouseClick(qb, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(of(GUI_WM_LBUTTONDOWN).size(), 1u) << "the next click arrives";
    EXPECT_EQ(of(GUI_WM_LBUTTONUP).size(), 1u);
}

TEST_F(GuiMdi, ScrollStepsAreCodesAndTheProcedurePlacesTheBar) {
    GuiWindow* w = gui_create_window("mditest", "s", GUI_WS_POPUP | GUI_WS_VSCROLL, 0, 0, 200,
                                     200, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    gui_set_scroll(w, GUI_SB_VERT, 0, 100, 10);
    QScrollBar* bar = gui_widget(w)->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    struct Case {
        QAbstractSlider::SliderAction action;
        int code;
        int pos_after; // the procedure moves by 4 on line down only
    } cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, GUI_SB_LINEDOWN, 14},
        {QAbstractSlider::SliderSingleStepSub, GUI_SB_LINEUP, 14},
        {QAbstractSlider::SliderPageStepAdd, GUI_SB_PAGEDOWN, 14},
        {QAbstractSlider::SliderPageStepSub, GUI_SB_PAGEUP, 14},
    };
    scroll_target = w;
    // The rows depend on their order: line down takes the bar from 10 to 14, and the three after
    // it must leave it at 14.
    for (const Case& c : cases) {
        got.clear();
        bar->triggerAction(c.action);
        auto v = of(GUI_WM_VSCROLL);
        ASSERT_EQ(v.size(), 1u) << c.code;
        EXPECT_EQ((int)(v[0].wp & 0xFFFF), c.code);
        EXPECT_EQ(gui_get_scroll_pos(w, GUI_SB_VERT), c.pos_after) << c.code;
    }
    int cw, ch;
    gui_client_size(w, &cw, &ch);
    got.clear();
    gui_show_scroll_bar(w, GUI_SB_HORZ, 1);
    EXPECT_EQ(gui_scroll_bar_shown(w, GUI_SB_HORZ), 1);
    int cw2, ch2;
    gui_client_size(w, &cw2, &ch2);
    // A horizontal bar costs height only; hiding the vertical one below gives width back.
    EXPECT_EQ(cw2, cw);
    EXPECT_LT(ch2, ch) << "the bar takes its height off the client";
    ASSERT_FALSE(of(GUI_WM_SIZE).empty());
    gui_show_scroll_bar(w, GUI_SB_VERT, 0);
    EXPECT_EQ(gui_scroll_bar_shown(w, GUI_SB_VERT), 0);
    gui_client_size(w, &cw2, &ch2);
    EXPECT_GT(cw2, cw);
    // This window has no parent, so destroying the frame in TearDown would not reach it.
    gui_destroy_window(w);
}

TEST_F(GuiMdi, SessionEndIsRefusedByOneWindow) {
    EXPECT_EQ(gui_query_end_session(), 1);
    // A single zero answer is enough to turn the whole query into a refusal.
    session_answer = 0;
    got.clear();
    EXPECT_EQ(gui_query_end_session(), 0);
    EXPECT_FALSE(of(GUI_WM_QUERYENDSESSION).empty());
}

TEST_F(GuiMdi, CursorsFromImagesAndSubclassing) {
    std::vector<uint32_t> px(16 * 16, 0xFF000000u);
    int id = gui_cursor_from_image(px.data(), 16, 16, 8, 8);
    EXPECT_GT(id, 0);
    // Zero is the failure value, and ids made from images stay below GUI_IDC_ARROW.
    EXPECT_LT(id, (int)GUI_IDC_ARROW);
    // For a width of 16 the hot spot's x runs from 0 to 15, so 16 is the first value refused.
    EXPECT_EQ(gui_cursor_from_image(px.data(), 16, 16, 16, 0), 0) << "hot spot outside";
    gui_set_cursor(frame, id);
    EXPECT_EQ(gui_get_cursor(frame), id);
    // Setting a procedure hands back the one it replaces, here the default the client was created
    // with.
    GuiProc old = gui_set_proc(client, mdiproc);
    EXPECT_EQ(old, gui_default_proc);
    EXPECT_EQ(gui_get_proc(client), mdiproc);
}

} // namespace
