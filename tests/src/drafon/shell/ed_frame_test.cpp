// Tests of the frame and drawing windows: activation between drawings (one
// active mark, the losing mode event 52 and the gaining 51, menu checks by
// window number), mouse events by QTest on the window (Ctrl+click, double
// click, a drag left of the window, a click that only activates), mode
// keys, the session-end refusal and the frame's commands.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <QTest>

#include "anim/animtag.h"
#include "graphics/drw.h"
#include "platform/gui/gui_qt.h"
#include "graphics/gr_event.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_test.h"

namespace {

std::vector<int> events; // events the recording mode received
// Grows in step with events, one entry per recorded event, so positions[i] belongs to events[i]
// only while both are cleared at the same points.
std::vector<EdMouse> positions;

// Installed as ctx->mode, it stands in for an editing mode. The mouse record is copied at the
// moment of the call, so a later event cannot change what an earlier one is checked against.
int record_mode(EditorContext* ctx, int ev) {
    events.push_back(ev);
    positions.push_back(ctx->mouse);
    return 1;
}

// Counts wherever the event falls in the sequence; tests that care about order index events
// directly.
int count(int ev) {
    int n = 0;
    for (int e : events)
        n += e == ev;
    return n;
}

// Runs each test against an editor started without arguments. The installation is a member, so its
// temporary directory outlasts TearDown, where the editor is ended.
class EdFrame : public EdFixture {
protected:
    EdInstall inst;
    EditorContext* ctx = nullptr;
    // The base SetUp must come first, since it installs the scripted driver before the editor
    // starts. If the start fails, ctx stays null and TearDown skips the drawings. The recorders
    // are globals shared by the tests of this process, so they are emptied last, after whatever
    // start-up did.
    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(start(inst, {}), 0);
        ctx = ed_context;
        ASSERT_NE(ctx, nullptr);
        ASSERT_NE(ed_mdi_client(), nullptr);
        events.clear();
        positions.clear();
    }
    // The mode goes first, so closing windows calls no recorder. The loop takes the list head
    // again on each pass and ends only because the two calls remove that drawing from
    // ctx->drawings. The view is destroyed before its record is freed, and the base TearDown comes
    // last because ctx is still needed until then.
    void TearDown() override {
        if (ctx) {
            ctx->mode = nullptr;
            while (DrawingRecord* d = ctx->drawings) {
                ed_destroy_drawing_view(ctx, d);
                drw_free(d);
            }
        }
        EdFixture::TearDown();
    }
    // Walks the whole list instead of looking at ctx->current, so a mark left behind on another
    // drawing shows up as a count of 2.
    int active_marks() {
        int n = 0;
        for (DrawingRecord* d = ctx->drawings; d; d = d->next)
            n += (d->editor_state & ED_D_ACTIVE) != 0;
        return n;
    }
    // The window number doubles as the item id in the Windows menu, which is why the same number
    // is used to look up the check and to choose the drawing.
    bool checked(DrawingRecord* d) {
        return (gui_menu_state(ed_windows_menu(), d->window_number) & GUI_MF_CHECKED) != 0;
    }
};

TEST_F(EdFrame, ActivationLeavesOneActiveDrawingAndTheMenuChecksFollow) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ctx->current, a) << "the first drawing becomes current";
    // Set only after the first drawing exists, so the recorder sees nothing of its creation.
    ctx->mode = record_mode;
    gui_mdi_activate(ed_drawing_window(a)); // from none
    EXPECT_EQ(active_marks(), 1);
    EXPECT_TRUE(a->editor_state & ED_D_ACTIVE);
    EXPECT_EQ(count(ED_EV_DEACTIVATE), 0) << "a window activated from none is not deactivated";
    // A new drawing's window is activated as it is made.
    events.clear();
    DrawingRecord* b = ed_add_drawing_window(ctx);
    ASSERT_NE(b, nullptr);
    // Numbers are handed out in sequence: the second drawing gets the first one's number plus 1.
    EXPECT_EQ(b->window_number, a->window_number + 1);
    // The window is active already, so this call must succeed without sending another pair of
    // events; the exact size of 2 checked below depends on that.
    ASSERT_EQ(gui_mdi_activate(ed_drawing_window(b)), GUI_OK);
    EXPECT_EQ(ctx->current, b);
    EXPECT_EQ(active_marks(), 1);
    EXPECT_TRUE(a->editor_state & ED_D_INACTIVE);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], ED_EV_DEACTIVATE) << "the losing drawing's mode";
    EXPECT_EQ(events[1], ED_EV_ACTIVATE);
    EXPECT_TRUE(checked(b));
    EXPECT_FALSE(checked(a));
    // Choosing A from the Windows menu activates it.
    gui_menu_choose(ed_windows_menu(), a->window_number);
    EXPECT_EQ(ctx->current, a);
    EXPECT_TRUE(checked(a));
    EXPECT_FALSE(checked(b));
    EXPECT_EQ(active_marks(), 1);
    // Closing A: B takes over; B keeps its id.
    int bid = b->window_number;
    // The mode and the Windows menu are still live here, so the hand-over to B goes through the
    // ordinary activation path. B's number is saved beforehand to show that numbers are not
    // shifted down when a drawing goes.
    ed_destroy_drawing_view(ctx, a);
    drw_free(a);
    EXPECT_EQ(ctx->current, b);
    EXPECT_EQ(b->window_number, bid);
    EXPECT_EQ(active_marks(), 1);
    EXPECT_TRUE(checked(b));
    ctx->mode = nullptr;
}

int paste_entries = 0;
// Takes the place of the Paste command's handler, so a case can tell whether activation entered
// Paste without any real pasting.
int count_paste(EditorContext*, int) {
    ++paste_entries;
    return 0;
}

// Objects picked in a Bundlet are pasted into the drawing activated next:
// not into a Bundlet and not while the Template dialog runs.
TEST_F(EdFrame, ActivationEntersPasteModeForObjectsPickedInABundlet) {
    DrawingRecord* pack = ed_add_drawing_window(ctx);
    DrawingRecord* b = ed_add_drawing_window(ctx);
    ASSERT_TRUE(pack && b);
    pack->editor_state |= ED_D_PACK;
    ObjRecord obj{};
    ObjRecord* entries[1] = {&obj};
    // The buffer, its entry array and the object all live on this stack frame, so
    // ctx->paste_buffer has to be reset before the test returns.
    PasteBuffer pb{};
    pb.count = 1;
    pb.entries = entries;
    obj.flags = ED_PASTE_PENDING | 0x1;
    ctx->paste_buffer = &pb;
    // Handlers outlive the drawing windows, so the previous one is kept and put back at the end.
    EdModeHandler old = ed_command_set_handler(ED_ID_PASTE, count_paste);
    const struct {
        bool to_pack;  // activate the Bundlet (else B)
        int template_; // tmpl_dialog_running
        int want;      // Paste entered
    } cases[] = {{false, 0, 1}, {true, 0, 0}, {false, 1, 0}};
    // Only a change of active window counts, so each case first activates the other drawing. That
    // step may itself enter Paste, hence the counter is zeroed after it, and the dialog flag is
    // set only then. For {true, 0, 0}, B is activated, the counter is reset, and activating the
    // Bundlet must leave it at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to_pack << c.template_);
        gui_mdi_activate(ed_drawing_window(c.to_pack ? b : pack)); // away first
        paste_entries = 0;
        tmpl_dialog_running = c.template_;
        gui_mdi_activate(ed_drawing_window(c.to_pack ? pack : b));
        EXPECT_EQ(paste_entries, c.want);
    }
    // The flag is a global and would suppress Paste in later tests if it stayed set.
    tmpl_dialog_running = 0;
    ed_command_set_handler(ED_ID_PASTE, old);
    ctx->paste_buffer = nullptr;
}

TEST_F(EdFrame, MouseEventsReachTheModeWithSignedPositions) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    ASSERT_NE(a, nullptr);
    GuiWindow* w = ed_drawing_window(a);
    gui_mdi_activate(w);
    ctx->mode = record_mode;
    QWidget* q = gui_widget(w);
    // Focus is given beforehand because the first click on a window that lacks it can be spent on
    // activation, as the inactive-window test below shows.
    gui_set_focus(w);
    events.clear();
    QTest::mouseClick(q, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 12));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], ED_EV_SELECT_SUB) << "Ctrl+click selects a subobject";
    EXPECT_EQ(positions[0].x, 10);
    EXPECT_EQ(positions[0].y, 12);
    EXPECT_EQ(events[1], ED_EV_LEFT_UP);
    events.clear();
    // The position is packed into one value, x in the low 16 bits and y in the high 16. The
    // message is sent directly, so no preceding single click adds a button event to the count.
    gui_send_message(w, GUI_WM_LBUTTONDBLCLK, GUI_MK_LBUTTON, 5 | (5 << 16));
    EXPECT_EQ(count(ED_EV_LEFT_DOWN), 1) << "the double click gives 43 again";
    EXPECT_EQ(count(ED_EV_SELECT_SUB), 0);
    // A drag left of the window reaches the mode as a negative x.
    events.clear();
    positions.clear();
    // The cast turns -5 into 0xFFFB, so the packed value is 0x0007FFFB. The low half must be read
    // as a signed 16-bit number; read unsigned, x would arrive as 65531 instead of -5.
    gui_send_message(w, GUI_WM_MOUSEMOVE, GUI_MK_LBUTTON, (intptr_t)((uint16_t)-5 | (7 << 16)));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], ED_EV_MOUSE_MOVE);
    EXPECT_EQ(positions[0].x, -5);
    EXPECT_EQ(positions[0].y, 7);
    ctx->mode = nullptr;
}

TEST_F(EdFrame, AClickOnAnInactiveWindowOnlyActivatesIt) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    DrawingRecord* b = ed_add_drawing_window(ctx);
    ASSERT_TRUE(a && b);
    GuiWindow* wa = ed_drawing_window(a);
    GuiWindow* wb = ed_drawing_window(b);
    gui_show_window(wa, GUI_SW_SHOWNORMAL);
    gui_show_window(wb, GUI_SW_SHOWNORMAL);
    // Tiling puts the two windows side by side in place of one covering the other, so both have a
    // visible client area.
    gui_mdi_tile(ed_mdi_client());
    gui_mdi_activate(wa);
    gui_set_focus(wa);
    ctx->mode = record_mode;
    gui_set_focus(wb); // the focus leaves A the way a click elsewhere takes it
    gui_set_focus(wa);
    // Sends the loss of focus to A explicitly, so the test does not depend on the platform
    // delivering it.
    gui_send_message(wa, GUI_WM_KILLFOCUS, 0, 0);
    // Cleared before B is activated, so button events from either click are counted but none from
    // the preparation.
    events.clear();
    gui_mdi_activate(wb);
    QTest::mouseClick(gui_widget(wb), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_EQ(count(ED_EV_LEFT_DOWN), 0) << "the first click only activates";
    EXPECT_EQ(count(ED_EV_LEFT_UP), 0);
    // Same point and same button as before; only the window's state differs, so the first click
    // must have used up the activation.
    QTest::mouseClick(gui_widget(wb), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    EXPECT_EQ(count(ED_EV_LEFT_DOWN), 1) << "the next click reaches the mode";
    ctx->mode = nullptr;
}

TEST_F(EdFrame, ModeKeysAreMappedAndOthersSwallowed) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    ASSERT_NE(a, nullptr);
    GuiWindow* w = ed_drawing_window(a);
    gui_mdi_activate(w);
    ctx->mode = record_mode;
    struct Case {
        // A pair gives the virtual key sent and the code the mode must find in ctx->key. For
        // example 0x25 arrives as code 21, while 0x26 has code 0 and must not reach the mode.
        int vk;
        int code; // 0: swallowed, the mode sees nothing
    } cases[] = {{0x08, 5}, {0x1B, 15}, {0x23, 19}, {0x24, 20}, {0x25, 21},
                 {0x27, 23}, {0x2E, 27}, {0x26, 0},  {0x28, 0}};
    for (const Case& c : cases) {
        events.clear();
        // Wiped for each key, so values left by the previous one cannot satisfy the checks.
        ctx->key = KeyEventRecord{};
        // One scan code serves all the keys: it must be passed through unchanged, while the
        // mapping follows the virtual key alone.
        int scan = 0x4B;
        // The result is 0 for swallowed keys too, so the sender cannot tell them from handled
        // ones.
        EXPECT_EQ(gui_send_message(w, GUI_WM_KEYDOWN, c.vk, gui_key_lparam(scan, 1, 0, 0, 0)), 0);
        if (c.code) {
            ASSERT_EQ(events.size(), 1u) << c.vk;
            EXPECT_EQ(events[0], ED_EV_KEY);
            EXPECT_EQ(ctx->key.kind, 2);
            EXPECT_EQ(ctx->key.code, c.code);
            EXPECT_EQ(ctx->key.vk, c.vk);
            EXPECT_EQ(ctx->key.scan, scan);
        } else {
            EXPECT_TRUE(events.empty()) << c.vk;
        }
    }
    events.clear();
    // The message is still GUI_WM_KEYDOWN; only the packed key data marks the release. Key 0x08
    // reached the mode as code 5 in the loop above, so its absence here is due to the release and
    // not to the key.
    gui_send_message(w, GUI_WM_KEYDOWN, 0x08, gui_key_lparam(0x0E, 0, 0, 1, 1));
    EXPECT_TRUE(events.empty()) << "a release does nothing";
    ctx->mode = nullptr;
}

// In the animation test of the drawing, Enter runs one test cycle and
// reaches no mode; outside it a character goes to the mode.
TEST_F(EdFrame, EnterInARunningTestRunsOneCycle) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    ASSERT_NE(a, nullptr);
    GuiWindow* w = ed_drawing_window(a);
    gui_mdi_activate(w);
    ctx->mode = record_mode;
    ed_busy_cursor_reset();
    // Clears the last test event, so the value read after Enter must come from this key press.
    ed_test_reset();
    // The running test is described in two places, this global and the flag on the drawing; both
    // are set here and both are cleared before the second half.
    ed_test_mode = 1;
    a->editor_state |= ED_D_TEST_RUNNING;
    events.clear();
    EXPECT_EQ(gui_send_message(w, GUI_WM_CHAR, 0x0D, gui_key_lparam(0x1C, 1, 0, 0, 0)), 0);
    EXPECT_EQ(ed_test_last_event(), (int)ED_EV_TEST_CYCLE);
    EXPECT_TRUE(events.empty());
    ed_test_mode = 0;
    a->editor_state &= ~(uint32_t)ED_D_TEST_RUNNING;
    ed_busy_cursor_reset();
    ed_test_reset();
    // With the test state gone, the same message takes the other route: the mode gets the
    // character, and the last test event stays at the 0 left by the reset.
    gui_send_message(w, GUI_WM_CHAR, 'x', gui_key_lparam(0x2D, 1, 0, 0, 0));
    EXPECT_EQ(ed_test_last_event(), 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], ED_EV_KEY);
    EXPECT_EQ(ctx->key.code, 'x');
    ctx->mode = nullptr;
}

TEST_F(EdFrame, TheSessionEndIsRefusedAndFrameCommandsDispatch) {
    // A result of 0 refuses the session end. The box is found by its recorded text, where nothing
    // stands between "box" and the bar except blanks because the caption is empty.
    EXPECT_EQ(gui_query_end_session(), 0);
    EXPECT_EQ(asked("box  | Close Mimicraft").size(), 1u) << "empty caption";
    // Static so that the lambdas below can reach it without a capture; a capturing lambda would
    // not convert to a plain handler pointer. It keeps its contents between runs in one process,
    // hence the clear.
    static std::vector<int> ran; // commands whose handler ran
    ran.clear();
    EdModeHandler open = ed_command_set_handler(4101, [](EditorContext*, int) {
        ran.push_back(4101);
        return 0;
    });
    // Replacing this handler keeps the close request from really leaving the editor, so the frame
    // can still be checked at the end.
    EdModeHandler exit = ed_command_set_handler(4106, [](EditorContext*, int) {
        ran.push_back(4106);
        return 0;
    });
    gui_send_message(ed_frame_gui_window(), GUI_WM_COMMAND, 4101, 0);
    // No command number is sent here; 4106 can enter the list only if the frame turns the close
    // request into that command.
    gui_send_message(ed_frame_gui_window(), GUI_WM_CLOSE, 0, 0);
    ed_command_set_handler(4101, open);
    ed_command_set_handler(4106, exit);
    EXPECT_EQ(ran, (std::vector<int>{4101, 4106})) << "close is File/Exit";
    EXPECT_NE(ed_frame_window(), nullptr);
}

} // namespace

namespace {

// A driver that keeps each started program's argument vector whole.
struct StartRecorder : ScriptedUiDriver {
    // One entry per start request, with the path in front and the arguments after it.
    std::vector<std::vector<std::string>> started;
    // Starts no process and reports success. The argument array ends with a null pointer, and a
    // null array counts as no arguments. Strings are copied, so the record stays valid after the
    // caller's buffers are gone.
    int start_program(const char* path, const char* const* args) override {
        std::vector<std::string> v = {path};
        for (int i = 0; args && args[i]; i++)
            v.push_back(args[i]);
        started.push_back(v);
        return 0;
    }
};

TEST_F(EdFrame, ExternalProgramStartsByArgumentVectorAndOnlyAPlainName) {
    struct Case {
        const char* name;
        int rc;
    } cases[] = {{"lbds", 0}, {"../x", -1}, {"a/b", -1}, {"a\\b", -1},
                 {"..", -1},  {".", -1},    {"", -1}};
    // Root and application both contain a blank, which shows that nothing is split or quoted on
    // the way: "/my app" stays a single element. For refused names only the result is checked, not
    // the output strings.
    for (const Case& c : cases) {
        std::string path;
        std::vector<std::string> argv;
        EXPECT_EQ(ed_ext_program_command("/r o", c.name, "/my app", &path, &argv), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(path, "/r o/bin/lbds");
            EXPECT_EQ(argv, (std::vector<std::string>{"/r o/bin/lbds", "/my app"}));
        }
    }
    StartRecorder rec;
    ed_set_ui(&rec);
    // ed_app_dir is a global buffer written in place, so its text is copied and restored
    // afterwards.
    std::string saved = ed_app_dir;
    std::snprintf(ed_app_dir, sizeof ed_app_dir, "%s", "/tmp/dir with blanks");
    ed_set_ext_program_name("lbds");
    // Goes through the frame's command dispatch, while the refused names below call the function
    // directly.
    gui_send_message(ed_frame_gui_window(), GUI_WM_COMMAND, 65000, 0);
    ASSERT_EQ(rec.started.size(), 1u);
    EXPECT_EQ(rec.started[0],
              (std::vector<std::string>{std::string(ed_root_dir) + "/bin/lbds",
                                        "/tmp/dir with blanks"}))
        << "one argument, blanks and all";
    // The recorder keeps its one entry from the good name, so a size still at 1 proves that
    // nothing more was started.
    ed_set_ext_program_name("../x");
    ed_run_ext_program();
    EXPECT_EQ(rec.started.size(), 1u) << "../x starts nothing";
    ed_set_ext_program_name("");
    ed_run_ext_program();
    EXPECT_EQ(rec.started.size(), 1u);
    std::snprintf(ed_app_dir, sizeof ed_app_dir, "%s", saved.c_str());
    // The recorder is a local, so the fixture's driver must be back before it goes out of scope.
    ed_set_ui(&ui);
}

} // namespace

namespace {

// A driver that plays keys on the preview inside its loop and notes the
// preview's rectangle after each.
struct PreviewPlayer : ScriptedUiDriver {
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
    // Entry 0 is the rectangle before any key, and entry i the one after the i-th key.
    std::vector<GdiRect> rects;
    // Replaces the wait in the preview's event loop: the loop object is never run, and returning
    // from here lets ed_view_window_run go on to its end. The window pointer is still used after
    // the Escape key, so destruction has to wait until this function has returned.
    void run_loop(QEventLoop*) override {
        GuiWindow* p = ed_preview_window();
        ASSERT_NE(p, nullptr);
        GdiRect r;
        gui_window_rect(p, &r);
        rects.push_back(r);
        for (const auto& [key, mods] : keys) {
            QTest::keyClick(gui_widget(p), (Qt::Key)key, mods);
            gui_window_rect(p, &r);
            rects.push_back(r);
        }
    }
};

class EdPreview : public EdFrame {};

TEST_F(EdPreview, PlacesResizesAndMovesTheWindowByKeys) {
    PreviewPlayer pl;
    // A fixed screen size makes the expected rectangles exact: half of 1600 x 1200 is 800 x 600,
    // and a quarter in is 400, 300.
    pl.set_screen_size(1600, 1200);
    pl.keys = {{Qt::Key_PageUp, Qt::NoModifier},
               {Qt::Key_Right, Qt::ShiftModifier},
               {Qt::Key_Right, Qt::ControlModifier},
               {Qt::Key_PageDown, Qt::NoModifier},
               {Qt::Key_Home, Qt::NoModifier},
               {Qt::Key_Escape, Qt::NoModifier}};
    ed_set_ui(&pl);
    EXPECT_EQ(ed_view_window_run(nullptr, 0, 0, 0, 0, 0), 1);
    ed_set_ui(&ui);
    EXPECT_EQ(ed_preview_window(), nullptr) << "destroyed at the end";
    // Six keys plus the initial rectangle.
    ASSERT_EQ(pl.rects.size(), 7u);
    auto is = [](const GdiRect& r, int l, int t, int w, int h) {
        return r.left == l && r.top == t && r.right - r.left == w && r.bottom - r.top == h;
    };
    EXPECT_TRUE(is(pl.rects[0], 400, 300, 800, 600)) << "zero width: half the screen, a quarter in";
    // Doubling changes the size only; the top left corner stays put, even though the window now
    // reaches past the screen.
    EXPECT_TRUE(is(pl.rects[1], 400, 300, 1600, 1200)) << "Page Up doubles";
    EXPECT_TRUE(is(pl.rects[2], 400, 300, 1601, 1200)) << "Shift+Right widens";
    EXPECT_TRUE(is(pl.rects[3], 408, 300, 1601, 1200)) << "Ctrl moves by 8";
    // Halving drops the remainder, so 1601 becomes 800 and the extra unit from Shift+Right is
    // lost.
    EXPECT_TRUE(is(pl.rects[4], 408, 300, 800, 600)) << "Page Down halves";
    EXPECT_TRUE(is(pl.rects[5], 0, 0, 800, 600)) << "Home";

    // A record's geometry: 1/16384 of the screen, y from the bottom.
    PreviewPlayer p2;
    p2.set_screen_size(1600, 1200);
    ed_set_ui(&p2);
    // x is 4096/16384 of 1600 = 400, the width 8192/16384 of 1600 = 800 and the height 4096/16384
    // of 1200 = 300. y is 600 measured from the bottom to the lower edge, so the top is 1200 - 600
    // - 300 = 300. With no keys to play, one rectangle is recorded.
    EXPECT_EQ(ed_view_window_run(nullptr, 4096, 8192, 8192, 4096, 0), 1);
    ed_set_ui(&ui);
    ASSERT_EQ(p2.rects.size(), 1u);
    EXPECT_TRUE(is(p2.rects[0], 400, 300, 800, 300));
}

} // namespace

#include "graphics/gobj.h"
#include "src/drafon/shell/ed_view.h"

namespace {

std::vector<std::pair<int, int>> bracket; // (event, repaints so far)

// Storing the running repaint count with each event shows on which side of the repaint the event
// fell.
int bracket_mode(EditorContext*, int ev) {
    bracket.push_back({ev, ed_repaint_calls()});
    return 1;
}

class EdDrawingWindow : public EdFrame {};

TEST_F(EdDrawingWindow, PaintRunsOneRepaintInsideTheModesBracket) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    ASSERT_NE(a, nullptr);
    GuiWindow* w = ed_drawing_window(a);
    gui_mdi_activate(w);
    ASSERT_TRUE(ctx->flags & ED_F_WINDOW_ACTIVE);
    // The repaint needs a root object to draw, so one is made if the new drawing has none.
    if (!a->objects)
        a->objects = gobj_create(a, "ROOT");
    ASSERT_NE(a->objects, nullptr);
    ctx->mode = bracket_mode;
    bracket.clear();
    // The counter runs on through the whole process, so only the difference from this value means
    // anything.
    int before = ed_repaint_calls();
    gui_invalidate(w, nullptr);
    // Forces the pending paint to happen now, while the recording mode is still installed, instead
    // of at some later event.
    gui_update_window(w);
    ctx->mode = nullptr;
    ASSERT_EQ(bracket.size(), 3u);
    EXPECT_EQ(bracket[0], std::make_pair((int)ED_EV_PAINT_BEGIN, before));
    EXPECT_EQ(bracket[1], std::make_pair((int)ED_EV_DEACTIVATE, before));
    EXPECT_EQ(bracket[2], std::make_pair((int)ED_EV_REDRAW_FEEDBACK, before + 1)) << "one repaint";
}

TEST_F(EdDrawingWindow, ScrollStepsMoveTheOriginAndTheSamePositionRepaintsNothing) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    ASSERT_NE(a, nullptr);
    // A local view record lent to the drawing. It must be detached before the test ends, since
    // TearDown frees the drawing after this variable is gone.
    ViewRecord view = {};
    a->info = &view;
    GuiWindow* w = ed_drawing_window(a);
    gui_show_scroll_bar(w, GUI_SB_VERT, 1);
    gui_set_scroll(w, GUI_SB_VERT, 0, 100, 0);
    // Starting from 0, a page step gives 16 and the line step back takes 4 off, giving 12. The
    // drawing's origin must move along with the bar, which the check on view.y covers.
    gui_send_message(w, GUI_WM_VSCROLL, GUI_SB_PAGEDOWN, 0);
    EXPECT_EQ(gui_get_scroll_pos(w, GUI_SB_VERT), 16);
    EXPECT_GT(view.y, 0);
    gui_send_message(w, GUI_WM_VSCROLL, GUI_SB_LINEUP, 0);
    EXPECT_EQ(gui_get_scroll_pos(w, GUI_SB_VERT), 12);
    // The thumb position travels in the high 16 bits, above the scroll code. The range ends at
    // 100, so 500 is cut to that.
    gui_send_message(w, GUI_WM_VSCROLL, GUI_SB_THUMBPOSITION | (500 << 16), 0);
    EXPECT_EQ(gui_get_scroll_pos(w, GUI_SB_VERT), 100) << "clamped to the range";
    gui_send_message(w, GUI_WM_VSCROLL, GUI_SB_THUMBTRACK | (5 << 16), 0);
    EXPECT_EQ(gui_get_scroll_pos(w, GUI_SB_VERT), 100) << "tracking is ignored";
    int n = ed_repaint_calls();
    int32_t y = view.y;
    EXPECT_EQ(ed_scroll(ctx, a, y, 0), 0);
    EXPECT_EQ(ed_repaint_calls(), n) << "same position, no repaint";
    EXPECT_EQ(ed_scroll(ctx, a, 0x8000 | 7, 1), 0) << "bit 0x8000 counts as 0";
    a->info = nullptr;
}

} // namespace

#include "platform/os/osl.h"
#include "tests/support/tempdir.h"

#include <fstream>
#include <sstream>

namespace {

class EdPrintScreen : public EdFrame {};

TEST_F(EdPrintScreen, PrintsOnePageThenTellsTheStatus) {
    TestTempDir dir{"prscr"};
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before the variable is overwritten, since setenv may invalidate the pointer from
    // getenv. The pointer itself is used afterwards only to tell an unset variable from an empty
    // one.
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    std::string pdf = dir.file("screen.pdf");
    // The device entry has three parts separated by commas; the last is the file the output goes
    // to, here inside the temporary directory.
    ASSERT_EQ(osl_settings_set("win.ini", "windows", "device", ("x,pdf," + pdf).c_str()), 0);
    DrawingRecord* a = ed_add_drawing_window(ctx);
    ASSERT_NE(a, nullptr);
    gui_mdi_activate(ed_drawing_window(a));
    // Other events also return 0, so the result alone does not tell whether a page was printed;
    // the missing file does.
    EXPECT_EQ(ed_print_screen(ctx, 4), 0);
    EXPECT_FALSE(std::ifstream(pdf).good()) << "only event 51 prints";
    EXPECT_EQ(ed_print_screen(ctx, ED_EV_ACTIVATE), 0);
    std::ifstream in(pdf, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // Stops an empty or missing file here, before the header is cut out of the text.
    ASSERT_GT(text.size(), 5u);
    EXPECT_EQ(text.substr(0, 5), "%PDF-");
    EXPECT_NE(text.find("/Count 1"), std::string::npos) << "one page";
    EXPECT_EQ(asked("box STATUS | The screen has been printed.").size(), 1u);
    ASSERT_FALSE(ui.box_styles().empty());
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace

namespace {

TEST_F(EdDrawingWindow, ResizeSetsASizeOrMaximisesAtTheClientSize) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    ASSERT_NE(a, nullptr);
    GuiWindow* w = ed_drawing_window(a);
    int cw, ch;
    // Taken at run time because the size of the MDI area depends on the frame; exactly this size
    // selects maximising instead of a plain resize.
    gui_client_size(ed_mdi_client(), &cw, &ch);
    // A null drawing gives 1 as well, so 0 is reserved for a window that already has the requested
    // state.
    EXPECT_EQ(ed_resize_drawing_window(nullptr, 10, 10), 1) << "no window";
    EXPECT_EQ(ed_resize_drawing_window(a, 300, 200), 1);
    GdiRect r;
    gui_window_rect(w, &r);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);
    EXPECT_EQ(ed_resize_drawing_window(a, 300, 200), 0) << "nothing changed";
    EXPECT_EQ(ed_resize_drawing_window(a, cw, ch), 1);
    EXPECT_EQ(gui_mdi_is_maximized(w), 1);
    EXPECT_EQ(ed_resize_drawing_window(a, cw, ch), 0) << "maximised already";
}

} // namespace

namespace {

// A new drawing window fills the MDI area maximised, without bars, takes
// the focus and the active mark, and closes only through File/Close: a
// close request from its window frame is ignored.
TEST_F(EdDrawingWindow, ANewDrawingWindowIsMaximisedFocusedAndClosesOnlyThroughFileClose) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    ASSERT_NE(a, nullptr);
    // Lets queued window events run first, so the checks see the settled focus and activation.
    gui_process_events(0);
    GuiWindow* w = ed_drawing_window(a);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gui_mdi_is_maximized(w), 1);
    EXPECT_FALSE(gui_scroll_bar_shown(w, GUI_SB_HORZ));
    EXPECT_FALSE(gui_scroll_bar_shown(w, GUI_SB_VERT));
    EXPECT_TRUE(a->flags & DRW_F_PAINTED);
    EXPECT_TRUE(ctx->flags & ED_F_WINDOW_ACTIVE);
    EXPECT_EQ(gui_focus(), w);
    EXPECT_EQ(ctx->current, a);
    EXPECT_EQ(active_marks(), 1);
    EXPECT_TRUE(checked(a));

    EXPECT_EQ(gui_close_enabled(w), 0) << "Close of the system menu grayed";
    static int closes;
    // Assigned separately because a static is initialised only once, while the test may run
    // repeatedly in one process.
    closes = 0;
    EdModeHandler close = ed_command_set_handler(4102, [](EditorContext*, int) {
        ++closes;
        return 0;
    });
    // The drawing's own widget sits inside an MDI subwindow; closing that parent is what the close
    // button on the window frame would do.
    QWidget* sub = gui_widget(w)->parentWidget();
    ASSERT_NE(sub, nullptr);
    sub->close();
    gui_process_events(0);
    EXPECT_EQ(ed_drawing_window(a), w) << "the window stays";
    EXPECT_EQ(ctx->drawings, a);
    EXPECT_EQ(closes, 0) << "File/Close is not run from the frame";
    ed_command_set_handler(4102, close);

    // A second drawing takes the area, the focus and the mark over.
    DrawingRecord* b = ed_add_drawing_window(ctx);
    ASSERT_NE(b, nullptr);
    gui_process_events(0);
    EXPECT_EQ(gui_mdi_is_maximized(ed_drawing_window(b)), 1);
    EXPECT_EQ(ctx->current, b);
    EXPECT_EQ(active_marks(), 1);
    EXPECT_TRUE(checked(b));
    EXPECT_FALSE(checked(a));
}

} // namespace
