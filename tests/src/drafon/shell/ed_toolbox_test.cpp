// The toolbox: clicks by QTest on its window (a click dispatches the
// button's command, a press dragged out selects the previous button
// again, a gray button and a disabled toolbox do nothing), the frame stays
// active, View/Toolbox, Print Screen's hiding and the images' pixels.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <QApplication>
#include <QTest>

#include "graphics/drw.h"
#include "platform/gui/gui_qt.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_toolbox.h"

namespace {

// Kept at file scope because a command handler is a plain function pointer and cannot capture the
// fixture. SetUp empties it, so one test's entries do not reach the next.
std::vector<int> ran; // commands whose handler ran with 51
// One instance per command number, since the handler's arguments do not say which command it
// serves. Events other than ED_MODE_EXECUTE are answered with 1 but not noted.
template <int N>
int noting(EditorContext*, int ev) {
    if (ev == ED_MODE_EXECUTE)
        ran.push_back(N);
    return 1;
}

class EdToolbox : public EdFixture {
protected:
    EdInstall inst;
    EditorContext* ctx = nullptr;
    ToolboxRecord* tb = nullptr;
    QWidget* w = nullptr;
    // Order matters: the editor has to be started before ed_context and the toolbox exist, and the
    // drawing must be open and the frame active before focus can go to the drawing's window.
    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(start(inst, {}), 0);
        ctx = ed_context;
        tb = ed_toolbox();
        ASSERT_NE(tb, nullptr);
        w = gui_widget(tb->window);
        ed_command_set_handler(4153, noting<4153>);
        ed_command_set_handler(4121, noting<4121>);
        ed_command_set_handler(4150, noting<4150>);
        // Drops whatever ran during start-up, so the tests see just the commands caused by their
        // own clicks.
        ran.clear();
        DrawingRecord* d = ed_add_drawing_window(ctx);
        ASSERT_NE(d, nullptr);
        gui_mdi_activate(ed_drawing_window(d));
        ed_menu_after_open(ctx); // opening a drawing shows it, View/Toolbox checked
        QApplication::setActiveWindow(ed_frame_window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(ed_frame_window()));
        gui_set_focus(ed_drawing_window(d));
    }
    void TearDown() override {
        // ctx is still null if the start failed and SetUp returned early; then there are no
        // drawings to take down.
        if (ctx && ed_frame_gui_window()) {
            ctx->mode = nullptr;
            // The head of the list is read again on each turn, as d is destroyed and freed in the
            // body.
            while (DrawingRecord* d = ctx->drawings) {
                ed_destroy_drawing_view(ctx, d);
                drw_free(d);
            }
        }
        // Stands outside the guard so that the noting handlers are removed even after a failed
        // start.
        ed_command_reset();
        EdFixture::TearDown();
    }
    // Returns the middle of the button's cell in the toolbox window's own coordinates, as QTest
    // expects. A cell from 2 to 26 gives 14. The id must belong to a button of the toolbox.
    QPoint centre(int id) {
        ToolButton* b = ed_toolbox_button(tb, id);
        EXPECT_NE(b, nullptr);
        return QPoint((b->cell.left + b->cell.right) / 2, (b->cell.top + b->cell.bottom) / 2);
    }
    void click(int id) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, centre(id)); }
};

TEST_F(EdToolbox, ItSitsAtTheFramesRightEdgeWithThirtySixButtons) {
    EXPECT_TRUE(ed_toolbox_visible());
    EXPECT_TRUE(ed_frame_window()->isAncestorOf(w)) << "a child of the frame";
    int n = 0;
    for (ToolButton* b = tb->first; b; b = b->next)
        ++n;
    EXPECT_EQ(n, ED_TOOL_COUNT);
    QRect g = w->geometry();
    QRect mdi = gui_widget(ed_mdi_client())->geometry();
    EXPECT_EQ(g.right(), mdi.right()) << "at the right edge";
    EXPECT_GT(g.top(), mdi.top()) << "over the MDI area";
    // Three columns of buttons with one border on the left and one on the right.
    EXPECT_EQ(g.width(), 3 * ED_TOOL_SIZE + 2 * ED_TOOL_BORDER);
    // Three to a row, in table order.
    ToolButton* fourth = ed_toolbox_button(tb, ed_toolbox_ids[3]);
    // Index 3 is the fourth id, so with three to a row it opens the second row: back at the left
    // edge and one button height down.
    EXPECT_EQ(fourth->cell.left, tb->client.left);
    EXPECT_EQ(fourth->cell.top, tb->client.top + ED_TOOL_SIZE);
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    // View/Toolbox again hides it and unchecks the item.
    EXPECT_TRUE(gui_menu_state(ed_get_menu(ctx), 4231) & GUI_MF_CHECKED);
    ed_dispatch_command(ctx, 4231);
    EXPECT_FALSE(ed_toolbox_visible());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(gui_menu_state(ed_get_menu(ctx), 4231) & GUI_MF_CHECKED);
}

TEST_F(EdToolbox, AClickOnBoxDispatchesItAndShowsItSelected) {
    // Taken before the click, so the check below compares with the widget that really had the
    // focus.
    QWidget* focus = QApplication::focusWidget();
    click(4153);
    EXPECT_EQ(ran, std::vector<int>{4153});
    ASSERT_NE(tb->selected, nullptr);
    EXPECT_EQ(tb->selected->id, 4153);
    EXPECT_EQ(tb->selected->state, 1);
    EXPECT_EQ(QApplication::activeWindow(), ed_frame_window()) << "the frame stays active";
    EXPECT_EQ(QApplication::focusWidget(), focus) << "the toolbox takes no focus";
    EXPECT_TRUE(ed_toolbox_global());
    // The selected image is drawn: its top-left inner pixel is the pressed
    // frame's dark grey (the normal image has white there).
    ToolButton* b = tb->selected;
    GdiSurface* s = gui_surface(tb->window);
    EXPECT_EQ(gdi_surface_pixel(s, b->cell.left, b->cell.top), 0x808080u);
    EXPECT_EQ(gdi_surface_pixel(s, b->cell.left + 1, b->cell.top + 1), 0x808080u);
    ToolButton* line = ed_toolbox_button(tb, 4150);
    EXPECT_EQ(gdi_surface_pixel(s, line->cell.left, line->cell.top), 0xFFFFFFu) << "raised";
    EXPECT_EQ(gdi_surface_pixel(s, line->cell.left + 1, line->cell.top + 1), 0xC0C0C0u);
}

TEST_F(EdToolbox, APressDraggedOutSelectsThePreviousButtonAgain) {
    click(4150);
    ASSERT_EQ(tb->selected->id, 4150);
    // Forgets the first click's command, so what is left at the end comes from the drag alone.
    ran.clear();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, centre(4153));
    EXPECT_EQ(tb->selected->id, 4153) << "shown selected while pressed";
    // The event is built by hand to show the left button as held during the move, with no button
    // changing. The x of -40 lies to the left of the toolbox.
    QMouseEvent move(QEvent::MouseMove, QPointF(-40, 10), w->mapToGlobal(QPointF(-40, 10)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(-40, 10));
    // Command 4153 does not appear: the press only showed its button as selected, and the release
    // outside went back to 4150.
    EXPECT_EQ(ran, std::vector<int>{4150}) << "the previous command again";
    EXPECT_EQ(tb->selected->id, 4150);
}

TEST_F(EdToolbox, AGrayButtonAndAModalLoopIgnoreClicks) {
    ed_menu_enable(ed_get_menu(ctx), 4153, 0);
    EXPECT_EQ(ed_toolbox_button(tb, 4153)->state, 2) << "the wrapper grays the button";
    click(4153);
    EXPECT_TRUE(ran.empty());
    ed_menu_enable(ed_get_menu(ctx), 4153, 1);
    // The argument reads as "enabled": 0 disables the toolbox as when a dialog opens, and 1 gives
    // it back.
    ed_set_modal(0);
    EXPECT_FALSE(w->isEnabled());
    click(4153);
    EXPECT_TRUE(ran.empty()) << "while a dialog runs";
    ed_set_modal(1);
    EXPECT_TRUE(w->isEnabled());
    click(4153);
    EXPECT_EQ(ran, std::vector<int>{4153});
    // The check wrapper shows the button pressed.
    ed_menu_check(ed_get_menu(ctx), 4153, 0);
    EXPECT_EQ(ed_toolbox_button(tb, 4153)->checked, 1);
    // The last argument runs opposite to the flag: 0 set checked to 1 above, and 1 clears it here.
    ed_menu_check(ed_get_menu(ctx), 4153, 1);
    EXPECT_EQ(ed_toolbox_button(tb, 4153)->checked, 0);
}

TEST_F(EdToolbox, PrintScreenHidesItWhilePrintingAndShowsItAgain) {
    // Static because a local struct cannot use the function's automatic variables. It starts as
    // true, so the test also fails if no message box comes up.
    static bool shown_while = true;
    struct Probe : ScriptedUiDriver {
        int message_box(const char* t, const char* c, int s) override {
            // The message box is the one moment inside ed_print_screen where the test gets control
            // and can look at the toolbox.
            shown_while = ed_toolbox_visible();
            return ScriptedUiDriver::message_box(t, c, s);
        }
    } probe;
    ed_set_ui(&probe);
    ed_print_screen(ctx, ED_MODE_EXECUTE);
    // Puts the fixture's driver back before probe goes out of scope.
    ed_set_ui(&ui);
    EXPECT_FALSE(shown_while) << "hidden while the screen is printed";
    EXPECT_TRUE(ed_toolbox_visible());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(EdToolbox, NamesComeInTheThreeLanguages) {
    const struct {
        int id;
        const char* en;
        const char* de;
        const char* fr;
    } cases[] = {
        {4130, "Back", "Zurück", "Arrière-plan"},
        {4156, "Spline", "Spline", "Courbe de Bézier"},
        {4138, "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ed_toolbox_name(c.id, ED_ML_EN), c.en);
        EXPECT_STREQ(ed_toolbox_name(c.id, ED_ML_DE), c.de);
        EXPECT_STREQ(ed_toolbox_name(c.id, ED_ML_FR), c.fr);
    }
    click(4153);
    EXPECT_STREQ(tb->selected->name, "Box");
}

} // namespace
