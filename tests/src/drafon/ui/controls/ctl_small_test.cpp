// The small controls: blink, arrclass, static_bmp, static_nbmp; the
// registration and the painting rules they share.
#include <QFocusEvent>
#include <QPainter>

#include "graphics/gr_event.h"
#include "graphics/gupcall.h"
#include "src/drafon/ui/controls/ctl_small.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/src/drafon/ui/controls/ctl_fixture.h"

// Runs during static initialisation, before main, so the environment is set up ahead of the first
// test. GoogleTest takes ownership of the object and deletes it.
static ::testing::Environment* const ctl_env = ::testing::AddGlobalTestEnvironment(new CtlEnv);

namespace {

// Key state of the arrow tests: Ctrl (0x11) or Shift (0x10) down when asked.
int fake_vk = 0;
// Bit 15 set means the key is down, as in the Windows key state calls. With fake_vk at 0 neither
// Ctrl nor Shift matches, so both read as up.
int fake_key_state(int vk) {
    return vk == fake_vk ? 0x8000 : 0;
}

TEST(CtlSmall, ClassesRegisteredInTableOrder) {
    const char* order[] = {"blink",   "arrclass", "colorpal", "palclass",   "matctrl",
                           "limclass", "penlimit", "symclass", "linctrl",   "lstyle",
                           "clrctrl", "txtctrl",  "static_bmp", "static_nbmp", "tvarclass"};
    // The index is the place in the registration table: 0 to 14 give names, and 15, the first past
    // the end, gives null.
    for (int i = 0; i < 15; ++i)
        EXPECT_STREQ(ed_ctl_class_name(i), order[i]);
    EXPECT_EQ(ed_ctl_class_name(15), nullptr);
    QWidget w;
    EXPECT_EQ(ed_ctl_create("nosuch", &w, 1, QRect(0, 0, 10, 10)), nullptr);
    EXPECT_NE(ed_ctl_create("BLINK", &w, 1, QRect(0, 0, 10, 10)), nullptr); // ignoring case
    EXPECT_EQ(ed_ctl_send(&w, CTLM_GET, 0, 0), 0);                          // not a control
}

TEST(CtlSmall, ThreeDimensionalFrameColours) {
    QImage img(10, 8, QImage::Format_RGB32);
    for (int sunken : {0, 1}) {
        img.fill(Qt::red);
        QPainter p(&img);
        ed_draw_3d_frame(p, 0, 0, 10, 8, sunken);
        // The painter must be finished before the image's pixels are read.
        p.end();
        const QRgb dark = ed_ctl_colour(CTL_DARKGREY).rgb(), white = ed_ctl_colour(CTL_WHITE).rgb();
        // A raised frame is dark at the bottom and right and white at the top and left; sunken
        // swaps the two.
        const QRgb first = sunken ? white : dark, second = sunken ? dark : white;
        EXPECT_EQ(img.pixel(5, 7), first);  // bottom edge
        EXPECT_EQ(img.pixel(9, 3), first);  // right edge
        EXPECT_EQ(img.pixel(5, 6), first);  // inner bottom
        EXPECT_EQ(img.pixel(0, 3), second); // left edge
        EXPECT_EQ(img.pixel(5, 0), second); // top edge
        EXPECT_EQ(img.pixel(1, 3), second); // inner left
        EXPECT_EQ(img.pixel(9, 0), QColor(Qt::red).rgb()); // end point excluded
        EXPECT_EQ(img.pixel(4, 4), QColor(Qt::red).rgb()); // inside untouched
    }
}

TEST(CtlSmall, FocusRectangleSecondDrawRemovesIt) {
    QImage img(12, 9, QImage::Format_RGB32);
    img.fill(QColor(10, 200, 30));
    const QImage before = img;
    ed_draw_focus_rect(img, img.rect());
    EXPECT_NE(img, before);
    // Each outline pixel is inverted: (10, 200, 30) becomes (245, 55, 225). The mask leaves alpha
    // out of the comparison.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, ~before.pixel(0, 0) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(5, 4), before.pixel(5, 4));
    // Inverting the same pixels again restores them, so the rectangle is removed without a saved
    // copy of what was below.
    ed_draw_focus_rect(img, img.rect());
    EXPECT_EQ(img, before);
}

TEST(CtlSmall, PaletteTakenFromTheLoadedTable) {
    ed_create_palette();
    const uint32_t* p = ed_control_palette();
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 72; ++i)
        ASSERT_EQ(p[i], gres_standard_colours()[i]) << i;
    EXPECT_NE(p[8], gres_builtin_colours()[8]); // the fixture's table is loaded
    // 72 is one past the last entry and gives black.
    EXPECT_EQ(ed_ctl_colour(72), QColor(0, 0, 0));
}

class CtlSmallDialog : public CtlTest {};

TEST_F(CtlSmallDialog, ClicksCycleAndSetReadsLParamOnly) {
    make("blink", QRect(10, 10, 80, 20));
    // Each click moves one state on, and after state 2 it wraps to 0.
    const int after[] = {1, 2, 0};
    for (int want : after) {
        QTest::mouseClick(ctl, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(send(CTLM_GET), want);
    }
    // Leaves state 0 first, so that the next set, which must give 0, has a visible effect.
    QTest::mouseClick(ctl, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(send(CTLM_GET), 1);
    send(CTLM_SET, 2, 0); // the value in wParam: state 0 from lParam
    EXPECT_EQ(send(CTLM_GET), 0);
    send(CTLM_SET, 0, 3); // 3 or more: ignored
    EXPECT_EQ(send(CTLM_GET), 0);
    // The limit of 3 applies to the low word alone: 0x10002 is accepted as state 2.
    send(CTLM_SET, 0, 0x10002); // the low word
    EXPECT_EQ(send(CTLM_GET), 2);
    EXPECT_TRUE(seen.empty()); // blink sends no notification
}

TEST_F(CtlSmallDialog, StaticBitmapsDrawTheirResource) {
    QImage b31(":/bmp/1031.png"), b51(":/bmp/1051.png");
    ASSERT_FALSE(b31.isNull());
    ASSERT_FALSE(b51.isNull());
    // Brought to the same format as the grabbed images, so that pixels compare directly.
    b31 = b31.convertToFormat(QImage::Format_RGB32);
    b51 = b51.convertToFormat(QImage::Format_RGB32);
    // static_bmp: a black frame and the bitmap inside (32 x 32 into 32 x 32).
    QDialog d;
    // The control id doubles as the number of the picture to draw. 34 x 34 leaves one pixel of
    // frame on each side of the 32 x 32 bitmap.
    EdControl* s = ed_ctl_create("static_bmp", &d, 1031, QRect(0, 0, 34, 34));
    EdControl* n = ed_ctl_create("static_nbmp", &d, 1051, QRect(40, 0, 60, 20));
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QImage si = s->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage ni = n->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(rgb(si, 0, 0), 0u);
    EXPECT_EQ(rgb(si, 33, 17), 0u);
    // The frame shifts the picture by one pixel; static_nbmp below has no frame and is compared
    // without an offset.
    for (QPoint q : {QPoint(0, 0), QPoint(10, 5), QPoint(20, 25), QPoint(31, 31)})
        EXPECT_EQ(rgb(si, q.x() + 1, q.y() + 1), b31.pixel(q) & 0xFFFFFF);
    for (QPoint q : {QPoint(0, 0), QPoint(10, 8), QPoint(47, 15)})
        EXPECT_EQ(rgb(ni, q.x(), q.y()), b51.pixel(q) & 0xFFFFFF);
    for (int id : {1031, 1042, 1051, 1056, 1061, 1069, 1076, 1077, 1021, 1030})
        EXPECT_FALSE(QImage(QString(":/bmp/%1.png").arg(id)).isNull()) << id;
}

class CtlArrow : public CtlTest {
protected:
    // The replaced call outlives the control, so it is put back here even when a test stops early;
    // later tests would otherwise read the fake keys.
    void TearDown() override {
        key_state(nullptr);
        CtlTest::TearDown();
    }
    // Installs the run-time record in force with key_state replaced (null:
    // the platform's again).
    static void key_state(int (*fn)(int)) {
        // Starts from a copy of the record in force and changes one field, so the other calls stay
        // as they were.
        GupRuntimeCalls r = gup_runtime();
        r.key_state = fn;
        ASSERT_EQ(gup_install_runtime(&r, nullptr), GUP_OK);
    }
    QImage picture(int id) {
        return QImage(QString(":/bmp/%1.png").arg(id)).convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(CtlArrow, NothingBeforeASetIsLoaded) {
    make("arrclass", QRect(10, 10, 100, 30));
    EXPECT_EQ(send(CTLM_GET), 0);
    send(CTLM_SET, 1);
    EXPECT_EQ(send(CTLM_GET), 0);
    QTest::mouseClick(ctl, Qt::LeftButton, {}, QPoint(40, 10));
    QTest::keyClick(ctl, Qt::Key_Right);
    EXPECT_EQ(send(CTLM_GET), 0);
    // The answer asks the dialog to leave the arrow keys to this control instead of moving the
    // focus with them. It is given even while no set is loaded.
    EXPECT_EQ(send(CTL_WM_GETDLGCODE), CTL_DLGC_WANTARROWS);
    QImage img = shot(); // only the black background
    EXPECT_EQ(rgb(img, 5, 5), 0u);
    EXPECT_EQ(rgb(img, 50, 15), 0u);
}

TEST_F(CtlArrow, LoadingASetResizesAndResetsTheIndex) {
    make("arrclass", QRect(10, 10, 100, 30));
    send(CTLM_LOAD, 0);
    // Six pictures 25 pixels wide and 3 more pixels: 153 wide. Loading a set replaces the size
    // given to make, but the position stays.
    EXPECT_EQ(ctl->size(), QSize(6 * 25 + 3, 28));
    EXPECT_EQ(ctl->pos(), QPoint(10, 10));
    // 5 is valid in the set of six and not in the set of four loaded next, so keeping it would
    // leave the index out of range.
    send(CTLM_SET, 5);
    EXPECT_EQ(send(CTLM_GET), 5);
    send(CTLM_LOAD, 1);
    EXPECT_EQ(ctl->size(), QSize(4 * 25 + 3, 28));
    EXPECT_EQ(send(CTLM_GET), 0);
    send(CTLM_SET, 4); // beyond the four pictures: ignored
    EXPECT_EQ(send(CTLM_GET), 0);
    send(CTLM_LOAD, 3); // no such set
    EXPECT_EQ(ctl->size(), QSize(4 * 25 + 3, 28));
    // A click chooses x / 25; the two-pixel border does nothing.
    QTest::mouseClick(ctl, Qt::LeftButton, {}, QPoint(2 * 25 + 10, 12));
    EXPECT_EQ(send(CTLM_GET), 2);
    // x = 80 alone would mean picture 3, but y = 1 lies in the border, so the index stays 2.
    QTest::mouseClick(ctl, Qt::LeftButton, {}, QPoint(80, 1));
    EXPECT_EQ(send(CTLM_GET), 2);
}

TEST_F(CtlArrow, ArrowKeysWithoutCtrlOrShiftWithinTheSet) {
    make("arrclass", QRect(10, 10, 100, 30));
    send(CTLM_LOAD, 2);
    // Installed so that the real keyboard cannot influence the result; from here fake_vk decides
    // which key seems held.
    key_state(fake_key_state);
    struct Case {
        int vk;          // key held (0 none, 0x11 Ctrl, 0x10 Shift)
        Qt::Key key;     // arrow
        // The index stops at both ends, 0 and 3, without wrapping, and an arrow with Ctrl or Shift
        // held changes nothing.
        int start, want; // index before and after
    } cases[] = {
        {0, Qt::Key_Right, 0, 1},    {0, Qt::Key_Left, 1, 0},   {0, Qt::Key_Left, 0, 0},
        {0, Qt::Key_Right, 3, 3},    {0x11, Qt::Key_Right, 1, 1}, {0x10, Qt::Key_Left, 2, 2},
    };
    for (const Case& c : cases) {
        fake_vk = 0;
        send(CTLM_SET, c.start);
        ASSERT_EQ(send(CTLM_GET), c.start);
        // Set after the start index is in place, so that the held key can affect the arrow key
        // alone.
        fake_vk = c.vk;
        QTest::keyClick(ctl, c.key);
        EXPECT_EQ(send(CTLM_GET), c.want) << c.vk << " " << c.start;
    }
}

TEST_F(CtlArrow, CurrentPictureInvertedAndFocusRectangle) {
    make("arrclass", QRect(10, 10, 100, 30));
    send(CTLM_LOAD, 0);
    send(CTLM_SET, 1);
    QImage img = shot();
    QImage up = picture(1021), down = picture(1022);
    for (QPoint q : {QPoint(3, 3), QPoint(12, 10), QPoint(12, 20)}) {
        // Picture 0 is not current and appears unchanged. Picture 1 starts 25 pixels further right
        // and has its colours inverted.
        EXPECT_EQ(rgb(img, 2 + q.x(), 2 + q.y()), up.pixel(q) & 0xFFFFFF);
        EXPECT_EQ(rgb(img, 2 + 25 + q.x(), 2 + q.y()), ~down.pixel(q) & 0xFFFFFF);
    }
    EXPECT_EQ(rgb(img, 1, 1), 0u); // the black background around the pictures
    // Focus draws an inverting rectangle over the client area; losing it
    // removes it.
    const QImage before = shot();
    // The focus events are sent straight to the control, so the test does not depend on the window
    // system granting focus.
    QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
    QApplication::sendEvent(ctl, &in);
    QImage focused = shot();
    // The corner lies on the rectangle and was black, so inverting makes it white.
    EXPECT_EQ(rgb(focused, 0, 0), 0xFFFFFFu);
    QApplication::sendEvent(ctl, &out);
    EXPECT_EQ(shot(), before);
}

} // namespace
