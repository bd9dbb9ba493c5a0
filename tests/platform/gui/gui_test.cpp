// Tests of the window layer: classes, messages from Qt input, geometry with
// frames, painting through the backing surface, timers, capture, requests
// from other threads, closing, and a screenshot under xvfb-run.
#include "base/msg.h"
#include "platform/gui/gui.h"
#include "platform/gui/gui_qt.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/platform/gdi/pixelprobe.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_child.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Qt input, timers and calls from other threads are fed to windows whose procedure, record_proc,
// logs every message in the shared vector got; tests pick entries out with of() and check their
// order and packed parameters. paint_fill tells the procedure what to draw on a paint, and
// paint_rect brings back the area it was given. SetUp clears the log and the fill but destroys no
// windows, so each test removes its own. Messages that come from the event loop arrive only while
// a test calls gui_process_events. The screenshot test stands apart, with its own class and the
// default procedure.
struct Msg {
    GuiWindow* win;
    uint32_t msg;
    uintptr_t wp;
    intptr_t lp;
};
std::vector<Msg> got;
// Holds the area of the latest paint; SetUp does not reset it.
GdiRect paint_rect;
// Since 0 means no drawing, black cannot be asked for as a fill.
int paint_fill = 0; // colour drawn over the update area by WM_PAINT, 0 none

intptr_t record_proc(GuiWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    got.push_back({w, msg, wp, lp});
    if (msg == GUI_WM_PAINT) {
        GdiDc* dc = gui_begin_paint(w, &paint_rect);
        if (paint_fill) {
            GdiBrush b = {GDI_BS_SOLID, 0, (GdiColour)paint_fill};
            // Far larger than any window here, so the clip alone decides which pixels get
            // coloured.
            GdiRect all = {0, 0, 10000, 10000};
            gdi_fill_rect(dc, &all, &b);
        }
        // Closes the paint begun above, after which the area counts as valid and no further paint
        // is due.
        gui_end_paint(w);
        return 0;
    }
    return gui_default_proc(w, msg, wp, lp);
}

// Copies the matches in the order they arrived; later messages do not change the result.
std::vector<Msg> of(uint32_t msg) {
    std::vector<Msg> r;
    for (const Msg& m : got)
        if (m.msg == msg)
            r.push_back(m);
    return r;
}

class Gui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(gui_init(), 0);
        // GUI_CS_OWNDC keeps one DC per window, so a clip selected between paints is still there
        // at the next one. The 2 is the number of window words.
        GuiClass c = {"testclass", record_proc, GUI_CS_OWNDC | GUI_CS_DBLCLKS, 2, 0, 0xFFFFFFFFu};
        int rc = gui_register_class(&c);
        ASSERT_TRUE(rc == GUI_OK || rc == GUI_ERR_EXISTS);
        got.clear();
        paint_fill = 0;
    }
    // The default style has no frame, so the client area is the full 100 x 80. The caller destroys
    // the window.
    GuiWindow* make(uint32_t style = GUI_WS_POPUP, int w = 100, int h = 80) {
        return gui_create_window("testclass", "test", style, 10, 20, w, h, nullptr, nullptr);
    }
};

TEST_F(Gui, ClassesAreRegisteredOncePerName) {
    GuiClass c = {"testclass", record_proc, 0, 0, 0, 0};
    // The name alone decides, although the other fields differ, and the first registration stays:
    // window_words still reads 2 below.
    EXPECT_EQ(gui_register_class(&c), GUI_ERR_EXISTS);
    GuiClass bad = {"noproc", nullptr, 0, 0, 0, 0};
    EXPECT_EQ(gui_register_class(&bad), GUI_ERR);
    EXPECT_EQ(gui_unregister_class("nosuchclass"), GUI_ERR_NOCLASS);
    EXPECT_EQ(gui_create_window("nosuchclass", "x", 0, 0, 0, 10, 10, nullptr, nullptr), nullptr);
    GuiClass info;
    ASSERT_EQ(gui_class_info("testclass", &info), GUI_OK);
    EXPECT_EQ(info.window_words, 2);
}

TEST_F(Gui, CreationSendsCreateAndSizeAndDestroySendsDestroy) {
    GuiWindow* w = make();
    ASSERT_NE(w, nullptr);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].msg, GUI_WM_CREATE);
    EXPECT_EQ(got[1].msg, GUI_WM_SIZE);
    // The width is in the low 16 bits and the height in the next 16: 80 * 65536 + 100 = 5242980.
    EXPECT_EQ(got[1].lp, 100 | (80 << 16));
    EXPECT_EQ(gui_set_word(w, 1, 77), 0);
    EXPECT_EQ(gui_get_word(w, 1), 77);
    // The class asked for two words, so indexes 0 and 1 exist. A refused write returns 0, just as
    // the first write to a fresh word does, so the result does not tell them apart.
    EXPECT_EQ(gui_set_word(w, 2, 5), 0) << "out of range";
    gui_destroy_window(w);
    EXPECT_EQ(got.back().msg, GUI_WM_DESTROY);
    EXPECT_FALSE(gui_is_window(w));
    gui_destroy_window(w); // a second destroy is ignored
}

TEST_F(Gui, GeometryIncludesTheFrameOfTheStyle) {
    struct Case {
        uint32_t style;
        int l, t; // frame at the left and top
    } cases[] = {{GUI_WS_POPUP, 0, 0},
                 {GUI_WS_POPUP | GUI_WS_CAPTION, 3, 22},
                 {GUI_WS_POPUP | GUI_WS_CAPTION | GUI_WS_THICKFRAME, 4, 23},
                 {GUI_WS_POPUP | GUI_WS_THICKFRAME, 4, 4}};
    for (const Case& c : cases) {
        GuiWindow* w =
            gui_create_window("testclass", "g", c.style, 50, 60, 300, 200, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        int cw, ch;
        gui_client_size(w, &cw, &ch);
        // The right and bottom frames are as thick as the left one. With a caption, l = 3 and t =
        // 22 give 300 - 6 = 294 by 200 - 22 - 3 = 175.
        EXPECT_EQ(cw, 300 - 2 * c.l) << std::hex << c.style;
        EXPECT_EQ(ch, 200 - c.t - c.l) << std::hex << c.style;
        GdiRect r;
        gui_window_rect(w, &r);
        EXPECT_EQ(r.left, 50);
        EXPECT_EQ(r.top, 60);
        // Right and bottom are exclusive: 50 + 300 and 60 + 200.
        EXPECT_EQ(r.right, 350);
        EXPECT_EQ(r.bottom, 260);
        int sw, sh;
        gdi_surface_size(gui_surface(w), &sw, &sh);
        EXPECT_EQ(sw, cw) << "the backing image has the client size";
        EXPECT_EQ(sh, ch);
        gui_destroy_window(w);
    }
}

TEST_F(Gui, KeysBecomeVirtualKeysWithScanCodesAndCharacters) {
    GuiWindow* w = make();
    QWidget* q = gui_widget(w);
    got.clear();
    QTest::keyClick(q, Qt::Key_A);
    QTest::keyClick(q, Qt::Key_Left);
    QTest::keyClick(q, Qt::Key_X, Qt::AltModifier);
    auto downs = of(GUI_WM_KEYDOWN), ups = of(GUI_WM_KEYUP), chars = of(GUI_WM_CHAR);
    // Three keys were clicked but two count here: X with Alt arrives as WM_SYSKEYDOWN.
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].wp, (uintptr_t)'A');
    // In lp, bits 0 to 15 hold the repeat count, 16 to 23 the scan code, 24 the extended flag, 29
    // Alt, and 30 and 31 the previous state and the transition.
    EXPECT_EQ((downs[0].lp >> 16) & 0xFF, 30) << "scan code of A";
    EXPECT_EQ(downs[0].lp & 0xFFFF, 1) << "repeat count";
    EXPECT_EQ(downs[1].wp, 0x25u);
    EXPECT_EQ((downs[1].lp >> 16) & 0xFF, 75);
    EXPECT_TRUE(downs[1].lp & (1 << 24)) << "arrows are extended keys";
    ASSERT_GE(ups.size(), 2u); // A, Left (and the Alt key's own release)
    EXPECT_EQ(ups[0].wp, (uintptr_t)'A');
    EXPECT_TRUE((uint32_t)ups[0].lp & 0xC0000000u) << "previous-state and transition bits";
    // The arrow has no character and Alt+X sends no WM_CHAR, which leaves the plain A. Without
    // Shift its character is 'a', while its virtual key is 'A'.
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wp, (uintptr_t)'a');
    auto sys = of(GUI_WM_SYSKEYDOWN);
    ASSERT_FALSE(sys.empty());
    // The Alt key may log a system key-down of its own first, so the last entry is the one for X.
    EXPECT_EQ(sys.back().wp, (uintptr_t)'X');
    EXPECT_TRUE(sys.back().lp & (1 << 29)) << "Alt bit";
    gui_destroy_window(w);
}

TEST_F(Gui, InputPendingNotesDeliveredInputOnce) {
    GuiWindow* w = make();
    // Delivers events left from the creation, so that the reset on the next line covers them too.
    gui_process_events(0);
    gui_input_pending(); // whatever came before
    EXPECT_EQ(gui_input_pending(), 0);
    QTest::keyClick(gui_widget(w), Qt::Key_A);
    EXPECT_EQ(gui_input_pending(), 1);
    // Reading the note clears it, and the press and release together counted as one note.
    EXPECT_EQ(gui_input_pending(), 0);
    gui_destroy_window(w);
}

TEST_F(Gui, ADoubleByteCharacterArrivesAsLeadThenTrail) {
    setenv("QVCODEPAGE", "932", 1);
    // The code page is taken from the environment, so the old choice is dropped before the new one
    // is read.
    msg_reset_codepage();
    msg_init_codepage();
    GuiWindow* w = make();
    got.clear();
    // U+3042 (HIRAGANA A) is 0x82 0xA0 in code page 932.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xE3\x81\x82"));
    // The event has key code 0, so the layer has only its text to work from. The UTF-8 bytes E3 81
    // 82 hold the bits 3, 01 and 02, which make U+3042.
    QApplication::sendEvent(gui_widget(w), &press);
    auto chars = of(GUI_WM_CHAR);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].wp, 0x82u);
    EXPECT_EQ(chars[1].wp, 0xA0u);
    got.clear();
    QTest::keyClick(gui_widget(w), Qt::Key_A); // ASCII stays one byte
    chars = of(GUI_WM_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wp, (uintptr_t)'a');
    gui_destroy_window(w);
    // Undoes the setting so that later tests in this process do not run in code page 932.
    unsetenv("QVCODEPAGE");
    msg_reset_codepage();
}

TEST_F(Gui, MouseMessagesCarryClientPointAndButtons) {
    GuiWindow* w = make();
    QWidget* q = gui_widget(w);
    got.clear();
    QTest::mousePress(q, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 7));
    QTest::mouseRelease(q, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QTest::mousePress(q, Qt::RightButton, Qt::NoModifier, QPoint(1, 2));
    auto down = of(GUI_WM_LBUTTONDOWN), up = of(GUI_WM_LBUTTONUP), rd = of(GUI_WM_RBUTTONDOWN);
    ASSERT_EQ(down.size(), 1u);
    // x is in the low half and y in the high half: 7 * 65536 + 5 = 458757.
    EXPECT_EQ(down[0].lp, 5 | (7 << 16));
    EXPECT_EQ(down[0].wp, (uintptr_t)(GUI_MK_LBUTTON | GUI_MK_SHIFT));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].lp, 6 | (8 << 16));
    // On a release the mask shows the state afterwards, so the button that went up is missing from
    // it.
    EXPECT_EQ(up[0].wp & GUI_MK_LBUTTON, 0u);
    ASSERT_EQ(rd.size(), 1u);
    EXPECT_EQ(rd[0].wp & GUI_MK_RBUTTON, (uintptr_t)GUI_MK_RBUTTON);
    gui_destroy_window(w);
}

TEST_F(Gui, KeyStateFollowsPressesReleasesAndCapsLock) {
    GuiWindow* w = make();
    QWidget* q = gui_widget(w);
    // Bit 15 is the down bit. The state is a signed value, so a held key also reads as negative.
    auto down = [](int vk) { return (gui_key_state(vk) & 0x8000) != 0; };
    struct Case {
        Qt::Key key;
        int vk;
    } cases[] = {{Qt::Key_Shift, 0x10}, {Qt::Key_Control, 0x11}, {Qt::Key_F5, 0x74}};
    for (const Case& c : cases) {
        QTest::keyPress(q, c.key);
        EXPECT_TRUE(down(c.vk)) << std::hex << c.vk;
        EXPECT_LT(gui_key_state(c.vk), 0) << "the down bit is the sign bit";
        QTest::keyRelease(q, c.key);
        EXPECT_FALSE(down(c.vk)) << std::hex << c.vk;
    }
    // The mouse message test presses the right button and never releases it; without this release
    // the check of 0x02 below could see it still down.
    QTest::mouseRelease(q, Qt::RightButton, Qt::NoModifier, QPoint(5, 5)); // held by others
    QTest::mousePress(q, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(down(0x01));
    EXPECT_FALSE(down(0x02));
    QTest::mouseRelease(q, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(down(0x01));
    // The low bit is the toggle. Its starting value is unknown, so the test compares against it,
    // and the second click puts it back.
    int before = gui_key_state(0x14) & 1;
    QTest::keyClick(q, Qt::Key_CapsLock);
    EXPECT_EQ(gui_key_state(0x14) & 1, before ^ 1) << "a press toggles Caps Lock";
    QTest::keyClick(q, Qt::Key_CapsLock);
    EXPECT_EQ(gui_key_state(0x14) & 1, before);
    gui_destroy_window(w);
}

TEST_F(Gui, PaintDrawsTheInvalidAreaOnlyIntoTheBackingImage) {
    GuiWindow* w = make();
    // paint_fill is still 0, so this paint colours nothing and merely makes the window valid
    // before the counting starts.
    gui_update_window(w); // the first paint of the whole window
    paint_fill = GDI_RGB(255, 0, 0);
    got.clear();
    GdiRect r = {10, 10, 20, 15};
    gui_invalidate(w, &r);
    gui_update_window(w);
    ASSERT_EQ(of(GUI_WM_PAINT).size(), 1u);
    EXPECT_EQ(paint_rect.left, 10);
    EXPECT_EQ(paint_rect.bottom, 15);
    GdiSurface* s = gui_surface(w);
    // The procedure fills a huge square, but only 10 to 20 by 10 to 15 was invalid: 10 * 5 = 50
    // pixels.
    EXPECT_EQ(probe_count(s, 0, 0, 100, 80, 0xFF0000), 50) << "clipped to the invalid area";
    EXPECT_EQ(gui_update_rect(w, nullptr), 0) << "valid again";
    gui_update_window(w);
    EXPECT_EQ(of(GUI_WM_PAINT).size(), 1u) << "no paint while valid";
    // The paint area adds to the clip region the program selected; it does
    // not replace it.
    GdiRegion* left = gdi_region_new_rect(0, 0, 15, 100);
    gdi_select_clip(gui_get_dc(w), left);
    // The region can be freed straight after it is selected; the clip still works at the paint
    // below.
    gdi_region_free(left);
    paint_fill = GDI_RGB(0, 255, 0);
    GdiRect r2 = {10, 30, 20, 35};
    gui_invalidate(w, &r2);
    gui_update_window(w);
    // The new area is 10 x 5 pixels, but the program's clip ends at x = 15, which leaves 5 * 5 =
    // 25. A replaced clip would give 50.
    EXPECT_EQ(probe_count(s, 0, 0, 100, 80, 0x00FF00), 25);
    EXPECT_EQ(gdi_dc_state(gui_get_dc(w))->has_clip, 1) << "the program's clip stays";
    gui_destroy_window(w);
}

TEST_F(Gui, TimersAndCaptureSendTheirMessages) {
    GuiWindow* a = make();
    GuiWindow* b = make();
    got.clear();
    ASSERT_EQ(gui_set_timer(a, 42, 5), 1);
    // The number of rounds is bounded, so a timer that never fires fails the test instead of
    // hanging it.
    for (int i = 0; i < 100 && of(GUI_WM_TIMER).empty(); i++)
        gui_process_events(10);
    ASSERT_FALSE(of(GUI_WM_TIMER).empty());
    EXPECT_EQ(of(GUI_WM_TIMER)[0].wp, 42u);
    EXPECT_EQ(gui_kill_timer(a, 42), 1);
    EXPECT_EQ(gui_kill_timer(a, 42), 0);
    EXPECT_EQ(gui_set_capture(a), nullptr);
    // The result is the previous holder, and that window, not the new one, gets WM_CAPTURECHANGED.
    EXPECT_EQ(gui_set_capture(b), a);
    auto lost = of(GUI_WM_CAPTURECHANGED);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].win, a);
    // b goes first because it holds the capture at this point; destroying a would not test the
    // release.
    gui_destroy_window(b);
    EXPECT_EQ(gui_get_capture(), nullptr) << "a destroyed window holds no capture";
    gui_destroy_window(a);
}

TEST_F(Gui, CloseRequestsFollowTheCloseItem) {
    GuiWindow* w = make(GUI_WS_POPUP | GUI_WS_CAPTION | GUI_WS_SYSMENU);
    EXPECT_EQ(gui_close_enabled(w), 1);
    EXPECT_EQ(gui_has_close_button(w), 1);
    gui_enable_close(w, 0);
    EXPECT_EQ(gui_has_close_button(w), 0) << "close button left out";
    // With the close item disabled the request is dropped before it becomes WM_CLOSE, so the
    // window survives.
    gui_widget(w)->close();
    EXPECT_TRUE(of(GUI_WM_CLOSE).empty());
    EXPECT_TRUE(gui_is_window(w));
    gui_enable_close(w, 1);
    gui_widget(w)->close();
    EXPECT_EQ(of(GUI_WM_CLOSE).size(), 1u);
    EXPECT_FALSE(gui_is_window(w)) << "the default procedure destroys on close";
}

TEST_F(Gui, RequestsFromOtherThreadsRunOnTheGuiThreadOrAreCancelled) {
    std::atomic<int> ran{0};
    std::thread::id where;
    struct Ctx {
        std::atomic<int>* ran;
        std::thread::id* where;
    } ctx = {&ran, &where};
    // The lambda captures nothing, so it converts to a plain function pointer; its state travels
    // through the void pointer to ctx, which must outlive the request.
    auto fn = [](void* p) {
        Ctx* c = static_cast<Ctx*>(p);
        *c->where = std::this_thread::get_id();
        ++*c->ran;
    };
    std::atomic<bool> done{false};
    int rc = -1;
    std::thread t([&] {
        rc = gui_invoke(fn, &ctx, -1);
        done = true;
    });
    // The worker waits inside gui_invoke until this thread handles events. Joining here instead
    // would leave both threads waiting for each other.
    while (!done)
        gui_process_events(5);
    // rc and where are plain variables; joining the worker before reading them makes its writes
    // visible here.
    t.join();
    EXPECT_EQ(rc, GUI_OK);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(where, std::this_thread::get_id());
    // Nobody pumps events: the request times out and must never run later.
    std::thread t2([&] { rc = gui_invoke(fn, &ctx, 50); });
    t2.join();
    EXPECT_EQ(rc, GUI_WAIT_TIMEOUT);
    // Gives a request left in the queue its chance to run; ran staying at 1 shows that the timeout
    // withdrew it.
    gui_process_events(20);
    EXPECT_EQ(ran, 1) << "a cancelled request ran";
}

// A window shows what its backing image holds: run in a child under
// xvfb-run so that a real X server draws the window.
TEST(Screenshot, WindowShowsItsBackingImage) {
    // The parent process is done here; the drawing below runs in the child.
    if (test_screen_parent("Screenshot.*"))
        return;
    ASSERT_EQ(gui_init(), 0);
    GuiClass c = {"shotclass", gui_default_proc, GUI_CS_OWNDC, 0, 0, 0xFFFFFFFFu};
    gui_register_class(&c);
    GuiWindow* w =
        gui_create_window("shotclass", "shot", GUI_WS_POPUP, 40, 40, 120, 80, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    GdiDc* dc = gui_get_dc(w);
    GdiRect r = {10, 10, 60, 40};
    GdiBrush red = {GDI_BS_SOLID, 0, GDI_RGB(255, 0, 0)};
    // Drawn before the window is shown and outside any paint message, so the pixels can reach the
    // screen only from the backing image.
    gdi_fill_rect(dc, &r, &red);
    GdiPen blue = {GDI_PS_SOLID, 3, GDI_RGB(0, 0, 255)};
    gdi_select_pen(dc, &blue);
    gdi_move_to(dc, 0, 70, nullptr);
    gdi_line_to(dc, 119, 0);
    gui_release_dc(w, dc);
    gui_show_window(w, GUI_SW_SHOW);
    GdiSurface* shot = nullptr;
    // The X server shows the window some time after the request, so the test keeps grabbing until
    // the picture matches, for at most 50 rounds. Each round frees the grab before it, and the
    // last one is kept for the checks.
    for (int i = 0; i < 50; i++) {
        gui_process_events(20);
        gdi_surface_free(shot);
        shot = gui_grab_screen(w);
        if (shot && probe_diff(gui_surface(w), shot) == 0)
            break;
    }
    ASSERT_NE(shot, nullptr);
    // The probed 10 x 10 square lies inside the red rectangle and clear of the blue line, which
    // crosses only the rectangle's lower right corner: 100 pixels.
    EXPECT_EQ(probe_count(shot, 20, 20, 30, 30, 0xFF0000), 100);
    // The loop can also end without a match, so the comparison is made again here.
    EXPECT_EQ(probe_diff(gui_surface(w), shot), 0);
    gdi_surface_free(shot);
    gui_destroy_window(w);
}

} // namespace
