// The choosers colorpal, matctrl, lstyle; the samples clrctrl, linctrl,
// txtctrl; the colour cell palclass with its dialog.
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>

#include "graphics/font.h"
#include "src/drafon/ui/controls/ctl_sample.h"
#include "tests/src/drafon/ui/controls/ctl_fixture.h"

namespace {

// The centre of colorpal cell i of a control of client size s.
QPoint cell_centre(QSize s, int i) {
    // Column is i % 8 and row is i / 8. In a 170 x 170 control a cell measures (170 - 10) / 8 = 20
    // pixels, so cell 9 (column 1, row 1) is centred at 20 + 7 + 8 = 35 in both directions.
    const int cw = (s.width() - 10) / 8, ch = (s.height() - 10) / 8;
    return QPoint((i % 8) * cw + 7 + (cw - 4) / 2, (i / 8) * ch + 7 + (ch - 4) / 2);
}

// Packing of the notifications.
uint32_t hi(uintptr_t v) { return uint32_t((v >> 16) & 0xFFFF); }
uint32_t lo(uintptr_t v) { return uint32_t(v & 0xFFFF); }

class CtlChooser : public CtlTest {};

TEST_F(CtlChooser, ColorpalSizeAndSetRules) {
    // The control shrinks to whole cells: 165 / 8 gives 20 and 153 / 8 gives 19, so 175 x 163
    // becomes 170 x 162.
    make("colorpal", QRect(10, 10, 175, 163));
    EXPECT_EQ(ctl->size(), QSize(8 * ((175 - 10) / 8) + 10, 8 * ((163 - 10) / 8) + 10));
    // A click gives a known selection other than 0, so that the sets ignored below can be told
    // from a reset.
    QTest::mouseClick(ctl, Qt::LeftButton, {}, cell_centre(ctl->size(), 5));
    ASSERT_EQ(send(CTLM_GET), 5);
    send(CTLM_SET, 0, 0); // 0 is ignored
    EXPECT_EQ(send(CTLM_GET), 5);
    send(CTLM_SET, 9, 0); // the value is read from lParam only
    EXPECT_EQ(send(CTLM_GET), 5);
    // The low word carries the index. The high word is not part of it: 0x30011 selects 17.
    send(CTLM_SET, 0, 0x30000 | 17);
    EXPECT_EQ(send(CTLM_GET), 17);
}

// The last pixels inside the frame fall in the last row and column (the
// division by the cell size would give a ninth one).
TEST_F(CtlChooser, ColorpalEdgePixelsPickTheLastRowAndColumn) {
    // Cells are 20 pixels here and W - 6 is 164. Dividing 164 by 20 gives 8, while the last column
    // is 7, so the control has to limit the result.
    make("colorpal", QRect(10, 10, 170, 170));
    const int W = ctl->width(), H = ctl->height();
    const struct Case {
        QPoint at;
        int cell;
    } cases[] = {
        {{W - 6, 8}, 7}, {{8, H - 6}, 56}, {{W - 6, H - 6}, 63}, {{5, 5}, 0},
    };
    for (const Case& c : cases) {
        // 33 is none of the expected cells, so a click that changed nothing would fail the check.
        send(CTLM_SET, 0, 0x30000 | 33); // start elsewhere
        QTest::mouseClick(ctl, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(send(CTLM_GET), c.cell) << c.at.x() << "," << c.at.y();
    }
}

// A drag from cell 0 over cells 1 to 3 and out at the right side. The selection follows the
// pointer while it is inside, and the notification waits for the release.
TEST_F(CtlChooser, ColorpalDragThenReleaseOutsideNotifiesOnce) {
    make("colorpal", QRect(10, 10, 170, 170));
    QSignalSpy spy(ctl, &EdControl::ctlNotify);
    const QSize s = ctl->size();
    QTest::mousePress(ctl, Qt::LeftButton, {}, cell_centre(s, 0));
    for (int i : {1, 2, 3})
        QTest::mouseMove(ctl, cell_centre(s, i));
    // mouseMove of QTest sends no button state; send the drag moves whole.
    for (int i : {1, 2, 3}) {
        // The changed button is none and the held buttons include the left one, which is how Qt
        // describes a move during a drag.
        QMouseEvent m(QEvent::MouseMove, QPointF(cell_centre(s, i)), ctl->mapToGlobal(QPointF(cell_centre(s, i))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ctl, &m);
    }
    // 30 pixels past the right edge at half height: a point over no cell, which must leave the
    // last selection standing.
    const QPoint outside(s.width() + 30, s.height() / 2);
    QMouseEvent m(QEvent::MouseMove, QPointF(outside), ctl->mapToGlobal(QPointF(outside)), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ctl, &m);
    QTest::mouseRelease(ctl, Qt::LeftButton, {}, outside);
    // Cell 3 was the last one under the pointer before it left the control.
    EXPECT_EQ(send(CTLM_GET), 3);
    ASSERT_EQ(spy.count(), 1);
    // colorpal puts the bare control id in the first argument and packs code and index into the
    // second. lstyle and matctrl pack id and code into the first instead.
    EXPECT_EQ(spy[0][0].value<uintptr_t>(), uintptr_t(CTL_ID));
    EXPECT_EQ(hi(spy[0][1].value<intptr_t>()), uint32_t(CTLN_COLORPAL));
    EXPECT_EQ(lo(spy[0][1].value<intptr_t>()), 3u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].control_id, CTL_ID);
    // The dialog callback gets the same packed number as the signal: code 10010 in the high word,
    // cell 3 in the low word.
    EXPECT_EQ(seen[0].value, intptr_t((10010u << 16) | 3u));
}

TEST_F(CtlChooser, ColorpalDoubleClickSends10011) {
    make("colorpal", QRect(10, 10, 170, 170));
    QSignalSpy spy(ctl, &EdControl::ctlNotify);
    // QTest's double click also sends plain presses and releases, so other notifications may
    // arrive too. The loop therefore looks for one matching signal and does not count them. Cell
    // 42 is column 2, row 5.
    QTest::mouseDClick(ctl, Qt::LeftButton, {}, cell_centre(ctl->size(), 42));
    EXPECT_EQ(send(CTLM_GET), 42);
    bool dbl = false;
    for (const QList<QVariant>& a : spy)
        dbl |= hi(a[1].value<intptr_t>()) == uint32_t(CTLN_COLORPAL_DBL) && lo(a[1].value<intptr_t>()) == 42u;
    EXPECT_TRUE(dbl);
}

TEST_F(CtlChooser, ColorpalMarksSolidThenEraseAndDotted) {
    make("colorpal", QRect(10, 10, 170, 170));
    const int W = ctl->width(), H = ctl->height();
    // These are the control's own steps between cells: 165 / 8 = 20 at this size. The mark of a
    // cell starts at its column or row times 20, plus 6.
    const int cw = (W - 5) / 8, ch = (H - 5) / 8;
    QImage img = shot();
    // Cell colours and the solid mark of index 0 along its left side.
    EXPECT_EQ(rgb(img, cell_centre(ctl->size(), 9).x(), cell_centre(ctl->size(), 9).y()), pal(9));
    // y = 16 lies about halfway down the left side of cell 0, away from the corners of the mark.
    const int mid = ch / 2 + 6;
    EXPECT_EQ(rgb(img, 6, mid), pal(CTL_BLACK));
    // Moving the selection must erase the old mark around cell 0 as well as draw a new one around
    // cell 9.
    send(CTLM_SET, 0, 9); // column 1, row 1
    img = shot();
    EXPECT_EQ(rgb(img, 6, mid), 0xC0C0C0u); // erased in grey
    int black = 0, other = 0;
    // Walks down the left side of the mark of cell 9: x = 26, y from 26 to 44. Both counts must be
    // above zero, since a solid line would have no gaps and a missing one no black.
    for (int y = ch + 6; y <= ch + ch + 4; ++y)
        (rgb(img, cw + 6, y) == 0 ? black : other)++;
    EXPECT_GT(black, 0); // a dotted mark: black and gaps
    EXPECT_GT(other, 0);
}

TEST_F(CtlChooser, LstylePressOutsideReleaseStillNotifies) {
    make("lstyle", QRect(10, 10, 120, 80));
    // Four rows of 80 / 4 = 20 pixels and 3 more give a height of 83.
    EXPECT_EQ(ctl->height(), 4 * (80 / 4) + 3);
    // lstyle takes its value from wParam, where colorpal reads lParam.
    send(CTLM_SET, 2);
    QSignalSpy spy(ctl, &EdControl::ctlNotify);
    const QPoint nowhere(20, ctl->height() - 1); // below the last entry
    QTest::mousePress(ctl, Qt::LeftButton, {}, nowhere);
    QTest::mouseRelease(ctl, Qt::LeftButton, {}, nowhere);
    // The press hit no entry, so the selection stays at 2, yet the release still notifies.
    EXPECT_EQ(send(CTLM_GET), 2);
    ASSERT_EQ(spy.count(), 1);
    // The first argument packs the id in the low word and the code in the high word; the second is
    // the control itself.
    EXPECT_EQ(lo(spy[0][0].value<uintptr_t>()), uint32_t(CTL_ID));
    EXPECT_EQ(hi(spy[0][0].value<uintptr_t>()), uint32_t(CTLN_LSTYLE));
    EXPECT_EQ(spy[0][1].value<intptr_t>(), (intptr_t)ctl);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, 2); // the dialog gets the selection
    // A click on entry 1 selects it.
    const int rh = ctl->height() / 4 + 1;
    // With a height of 83, rh is 21, so y = 21 + 10 = 31 falls in the second row, entry 1.
    QTest::mouseClick(ctl, Qt::LeftButton, {}, QPoint(20, rh + rh / 2));
    EXPECT_EQ(send(CTLM_GET), 1);
}

TEST_F(CtlChooser, LstylePenStyles) {
    make("lstyle", QRect(10, 10, 200, 80));
    QImage img = shot();
    const int rh = ctl->height() / 4 + 1, W = ctl->width();
    for (int i = 0; i < 4; ++i) {
        // The row of pixels on which the pen of entry i runs: y = 9, 30, 51 and 72 for rh = 21.
        const int y = rh / 2 - 1 + i * rh;
        int on = 0, off = 0;
        for (int x = 10; x <= W - 12; ++x)
            (rgb(img, x, y) == pal(CTL_BLACK) ? on : off)++;
        // The solid pen may leave no gap between the margins, while the other three must show more
        // than 10 pixels of gap.
        if (i == 0)
            EXPECT_EQ(off, 0) << "solid";
        else
            EXPECT_GT(off, 10) << "style " << i;
        // Guards against an empty row, which would also pass the test for gaps.
        EXPECT_GT(on, 10) << i;
    }
}

TEST_F(CtlChooser, MatctrlAcceptsAnyValueAndNotifies) {
    make("matctrl", QRect(10, 10, 100, 130));
    EXPECT_EQ(ctl->height(), 6 * (130 / 6) + 5);
    // Covers a repeated value, 9, which lies past the six rows and is still stored as given, and a
    // return to 0.
    for (int v : {3, 3, 9, 0}) {
        send(CTLM_SET, uintptr_t(v));
        EXPECT_EQ(send(CTLM_GET), v);
    }
    QSignalSpy spy(ctl, &EdControl::ctlNotify);
    const int rh = ctl->height() / 6;
    // With a height of 131, rh is 21 and y = 84 + 10 = 94, which is inside entry 4.
    QTest::mouseClick(ctl, Qt::LeftButton, {}, QPoint(30, 4 * rh + rh / 2));
    EXPECT_EQ(send(CTLM_GET), 4);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(hi(spy[0][0].value<uintptr_t>()), uint32_t(CTLN_MATCTRL));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, 4);
}

// Black pixels of entry i's fill that continue up-right ("/") or down-right ("\").
bool is_black(QImage& img, int x, int y) {
    // The mask drops the alpha byte, so only red, green and blue are compared.
    return (img.pixel(x, y) & 0xFFFFFF) == (ed_ctl_colour(CTL_BLACK).rgb() & 0xFFFFFF);
}

// For each black pixel the right-hand neighbours one row up and one row down are tested. In a "/"
// line the upper one is black, so up comes near to black and down stays 0; a "\" line gives the
// reverse.
void diagonals(QImage& img, int top, int bottom, int W, int* up, int* down, int* black) {
    *up = *down = *black = 0;
    // Starting one row in and ending one row early keeps y - 1 and y + 1 between top and bottom -
    // 1, so the frame is not counted as hatch.
    for (int y = top + 1; y < bottom - 1; ++y)
        for (int x = 4; x < W - 6; ++x) {
            if (!is_black(img, x, y))
                continue;
            ++*black;
            *up += is_black(img, x + 1, y - 1);
            *down += is_black(img, x + 1, y + 1);
        }
}

TEST_F(CtlChooser, HatchDirectionsAsThePlatformDraws) {
    make("matctrl", QRect(10, 10, 100, 130));
    QImage img = shot();
    const int rh = ctl->height() / 6 + 1, W = ctl->width();
    struct Case {
        int entry;
        int dir; // 1 "/", 2 "\", 3 vertical, 4 horizontal
    } cases[] = {{0, 3}, {1, 4}, {2, 1}, {3, 2}};
    for (const Case& c : cases) {
        // The inside of the entry without its frame. With rh = 22, entry 2 spans 44 to 65 and is
        // searched from 47 to 61.
        const int t = c.entry * rh + 3, b = c.entry * rh + rh - 5;
        int up, down, black;
        diagonals(img, t, b, W, &up, &down, &black);
        ASSERT_GT(black, 0) << c.entry;
        if (c.dir == 1) {
            // More than half is enough, because the last pixel of a line has no successor. The
            // opposite direction must be exactly 0.
            EXPECT_GT(up, black / 2) << c.entry;
            EXPECT_EQ(down, 0) << c.entry;
        } else if (c.dir == 2) {
            EXPECT_GT(down, black / 2) << c.entry;
            EXPECT_EQ(up, 0) << c.entry;
        } else {
            // Straight lines are told apart by the neighbour below and the neighbour to the right.
            // Lines one pixel wide with gaps between them have neighbours in one of these
            // directions and none in the other.
            int vertical = 0, horizontal = 0;
            for (int y = t + 1; y < b - 1; ++y)
                for (int x = 4; x < W - 6; ++x)
                    if (is_black(img, x, y)) {
                        vertical += is_black(img, x, y + 1);
                        horizontal += is_black(img, x + 1, y);
                    }
            EXPECT_GT(c.dir == 3 ? vertical : horizontal, black / 2) << c.entry;
            EXPECT_EQ(c.dir == 3 ? horizontal : vertical, 0) << c.entry;
        }
    }
    // The selection (0) is sunken, the others raised (left edge of the frame).
    EXPECT_EQ(rgb(img, 1, 5), pal(CTL_DARKGREY));
    EXPECT_EQ(rgb(img, 1, rh + 5), pal(CTL_WHITE));
    // Selecting entry 1 must repaint both frames: entry 0 becomes raised and entry 1 sunken.
    send(CTLM_SET, 1);
    img = shot();
    EXPECT_EQ(rgb(img, 1, 5), pal(CTL_WHITE));
    EXPECT_EQ(rgb(img, 1, rh + 5), pal(CTL_DARKGREY));
}

class CtlSample : public CtlTest {};

TEST_F(CtlSample, ClrctrlKinds) {
    make("clrctrl", QRect(10, 10, 60, 40));
    // A selector the control does not answer returns -1, for reading as well as for setting.
    EXPECT_EQ(send(CTLM_GET, 10007), -1);
    EXPECT_EQ(send(CTLM_SET, 10002, 1), -1);
    struct Case {
        int kind;
        QRgb inside; // pixel at the centre
    } cases[] = {{0, pal(5)}, {1, pal(CTL_GREY)}};
    // 10003 sets the colour (5) and 10004 the background (7). The two differ so that the hatched
    // kind below can be checked by counting each.
    send(CTLM_SET, 10003, 5);
    send(CTLM_SET, 10004, 7);
    for (const Case& c : cases) {
        send(CTLM_SET, 10006, c.kind);
        EXPECT_EQ(send(CTLM_GET, 10006), c.kind);
        QImage img = shot();
        EXPECT_EQ(rgb(img, 30, 20), c.inside) << c.kind;
        EXPECT_EQ(rgb(img, 0, 0), pal(CTL_DARKGREY));
        EXPECT_EQ(rgb(img, 1, 20), pal(CTL_DARKGREY));
    }
    // Hatched: the colour over the background.
    send(CTLM_SET, 10005, 4);
    send(CTLM_SET, 10006, 2);
    QImage img = shot();
    int colour = 0, back = 0;
    // Leaves out the two-pixel frame and counts the two palette colours; any other pixel is
    // ignored.
    for (int x = 2; x < 58; ++x)
        for (int y = 2; y < 38; ++y)
            rgb(img, x, y) == pal(5) ? ++colour : rgb(img, x, y) == pal(7) ? ++back : 0;
    EXPECT_GT(colour, 0);
    // Hatch lines cover less area than the gaps, so the background must prevail.
    EXPECT_GT(back, colour);
}

TEST_F(CtlSample, ClrctrlKindThreeOnlyTheFrame) {
    make("clrctrl", QRect(10, 10, 60, 40), false);
    send(CTLM_SET, 10003, 5);
    send(CTLM_SET, 10006, 3);
    // Shown only after kind 3 is set, so no fill of another kind can be left at the centre pixel.
    dlg->window->show();
    QImage img = shot();
    EXPECT_EQ(rgb(img, 30, 20), 0xC0C0C0u); // the class background, no fill
    EXPECT_EQ(rgb(img, 0, 0), pal(CTL_DARKGREY));
}

TEST_F(CtlSample, LinctrlInvisibleAndNonSolidColours) {
    make("linctrl", QRect(10, 10, 120, 30));
    EXPECT_EQ(send(CTLM_GET, 10005), 1);
    EXPECT_EQ(send(CTLM_GET, 10006), 1);
    EXPECT_EQ(send(CTLM_GET, 10002), -1);
    // The row the line is drawn on; a height of 30 gives (28 - 1 + 4) / 2 = 15.
    const int W = ctl->width(), y = ((ctl->height() - 2) - 1 + 4) / 2;
    send(CTLM_SET, 10003, 8);
    // Value 0 of 10006 makes the line invisible: the row must stay black although colour 8 is set.
    send(CTLM_SET, 10006, 0);
    QImage img = shot();
    for (int x = 2; x < W - 2; x += 5)
        EXPECT_EQ(rgb(img, x, y), pal(CTL_BLACK)) << x;
    send(CTLM_SET, 10006, 1);
    img = shot();
    EXPECT_EQ(rgb(img, 14, y), pal(8)); // solid: the loaded palette
    send(CTLM_SET, 10004, 2);            // dashed: the built-in table
    img = shot();
    const QRgb fixed = gres_builtin_colours()[8] & 0xFFFFFF;
    // If both tables held the same colour at index 8, the next check could not tell which one was
    // used.
    ASSERT_NE(fixed, pal(8));
    EXPECT_EQ(rgb(img, 14, y), fixed);
    int gaps = 0;
    // The black background shows through between the dashes, so black pixels on the line's row are
    // the gaps.
    for (int x = 12; x < W - 13; ++x)
        gaps += rgb(img, x, y) == pal(CTL_BLACK);
    EXPECT_GT(gaps, 0);
}

// The box of the text-coloured (black) pixels inside the frame.
QRect text_box(QImage& img) {
    // The box starts inside out, so the first dark pixel sets all four sides. If none is found, r
    // stays -1 and the result is an invalid QRect, which callers test with isValid().
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 2; y < img.height() - 2; ++y)
        for (int x = 2; x < img.width() - 2; ++x)
            if (qGray(img.pixel(x, y)) < 80) {
                l = std::min(l, x), r = std::max(r, x);
                t = std::min(t, y), b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

TEST_F(CtlSample, TxtctrlSelectors) {
    make("txtctrl", QRect(10, 10, 300, 60));
    struct Case {
        int sel;
        // 10004 and 10006 lose bit 7: 0x85 reads back as 0x05 and 0xFF as 0x7F. The others return
        // what was set.
        intptr_t set, get;
    } cases[] = {{10004, 0x85, 0x05}, {10005, 3, 3},       {10006, 0xFF, 0x7F},
                 {10007, 0x4321, 0x4321}, {10008, 17, 17}, {10009, 6, 6}};
    for (const Case& c : cases) {
        send(CTLM_SET, uintptr_t(c.sel), c.set);
        EXPECT_EQ(send(CTLM_GET, uintptr_t(c.sel)), c.get) << c.sel;
    }
    // A value set through 10011 is read back through 10008, cut to 16 bits: 0x12345 becomes
    // 0x2345.
    send(CTLM_SET, 10011, 0x12345);
    EXPECT_EQ(send(CTLM_GET, 10008), 0x2345);
    EXPECT_EQ(send(CTLM_GET, 10010), 0);
    send(CTLM_SET, 10003, (intptr_t) "a face name longer than thirty-one characters");
    char face[32];
    // The face is copied into the caller's buffer, which needs 32 bytes: a longer name is cut to
    // 31 characters and a terminating zero.
    EXPECT_EQ(send(CTLM_GET, 10003, (intptr_t)face), 1);
    EXPECT_EQ(std::strlen(face), 31u);
}

TEST_F(CtlSample, TxtctrlDefaultFaceAndPlacement) {
    const GdiFont* list = nullptr;
    // The face "default" stands for the first font of the list, so the list must not be empty.
    ASSERT_GT(gres_font_list(&list), 0);
    make("txtctrl", QRect(10, 10, 400, 60));
    send(CTLM_SET, 10003, (intptr_t) "default");
    char face[32];
    send(CTLM_GET, 10003, (intptr_t)face);
    EXPECT_STREQ(face, list[0].face);
    send(CTLM_SET, 10006, CTL_BLACK);
    send(CTLM_SET, 10008, 16);
    send(CTLM_SET, 10007, 0x200 | 0x2000);
    QImage img = shot();
    QRect box = text_box(img);
    ASSERT_TRUE(box.isValid());
    // The box measures the inked pixels and not the character cells, so its centre may be off by a
    // few pixels, more so vertically.
    EXPECT_LE(std::abs(box.center().x() - ctl->width() / 2), 3);
    EXPECT_LE(std::abs(box.center().y() - ctl->height() / 2), 5);
    EXPECT_GT(send(CTLM_GET, 10009), 0); // the character width painting wrote
    // Wider than the control: from x = 4 on.
    ed_dlg_destroy(dlg);
    make("txtctrl", QRect(10, 10, 60, 40));
    send(CTLM_SET, 10003, (intptr_t) "default");
    send(CTLM_SET, 10006, CTL_BLACK);
    send(CTLM_SET, 10008, 16);
    send(CTLM_SET, 10007, 0x200);
    img = shot();
    box = text_box(img);
    ASSERT_TRUE(box.isValid());
    EXPECT_GE(box.left(), 4);
    EXPECT_LE(box.left(), 6);
}

// A driver that acts on dialog 1127 while it runs.
class ActingDriver : public ScriptedUiDriver {
public:
    std::function<void(DlgRecord*)> act;
    // The timer fires once the loop is running, so act finds the dialog open. act has to end the
    // dialog, or ed_dlg_exec_loop does not return. With loop as context, the timer is dropped if
    // the loop goes first.
    void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
        QTimer::singleShot(0, loop, [this, dlg] { act(dlg); });
        ed_dlg_exec_loop(loop);
    }
};

class CtlPalclass : public CtlTest {
protected:
    ActingDriver acting;
    // Installed after the base set-up, so that acting is the driver in force when a test starts. A
    // test that opens the dialog must assign act first: calling an empty std::function throws.
    void SetUp() override {
        CtlTest::SetUp();
        ed_set_ui(&acting);
    }
    QRgb fill() {
        QImage img = shot();
        return rgb(img, ctl->width() / 2, ctl->height() / 2);
    }
};

TEST_F(CtlPalclass, SetIgnoresColoursOutsideThePalette) {
    make("palclass", QRect(10, 10, 40, 30));
    EXPECT_EQ(send(CTLM_GET), 0);
    send(CTLM_SET, 12);
    EXPECT_EQ(send(CTLM_GET), 12);
    EXPECT_EQ(fill(), pal(12));
    // 64 is the first value past the 8 x 8 palette (0 to 63), so the cell keeps 12.
    send(CTLM_SET, 64);
    EXPECT_EQ(send(CTLM_GET), 12);
    QImage img = shot();
    EXPECT_EQ(rgb(img, 0, 0), pal(CTL_BLACK)); // the black outline
}

TEST_F(CtlPalclass, CancelLeavesTheCell) {
    make("palclass", QRect(10, 10, 40, 30));
    send(CTLM_SET, 12);
    // Changes the selection inside the dialog before cancelling, so the check shows that 30 is
    // thrown away.
    acting.act = [](DlgRecord* d) {
        ed_send_item_message(d, CTL_SELECT_PALETTE, CTLM_SET, 0, 30);
        QTest::mouseClick(ed_dlg_item(d, DLG_ID_CANCEL)->window, Qt::LeftButton);
    };
    // The double click runs the dialog's loop inside it and returns when the dialog has ended, so
    // the checks below see the final state.
    QTest::mouseDClick(ctl, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(send(CTLM_GET), 12);
    EXPECT_EQ(ed_dlg_level(), 0);
}

TEST_F(CtlPalclass, DoubleClickInTheDialogsPaletteChooses) {
    make("palclass", QRect(10, 10, 40, 30));
    send(CTLM_SET, 12);
    int shown = -1;
    acting.act = [&shown](DlgRecord* d) {
        QWidget* p = ed_dlg_item(d, CTL_SELECT_PALETTE)->window;
        // Read before the double click changes it: this is the colour the dialog started with.
        shown = int(ed_ctl_send(p, CTLM_GET, 0, 0));
        QTest::mouseDClick(p, Qt::LeftButton, {}, cell_centre(p->size(), 33));
    };
    QTest::mouseDClick(ctl, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(shown, 12); // the dialog opened on the cell's colour
    EXPECT_EQ(send(CTLM_GET), 33);
    EXPECT_EQ(fill(), pal(33));
}

TEST_F(CtlPalclass, DialogCallbackResults) {
    DlgEvent ev;
    // Clears the whole record, so that fields the test does not set are zero when the callback
    // reads them.
    std::memset(&ev, 0, sizeof ev);
    DlgRecord fake;
    std::memset(&fake, 0, sizeof fake);
    ev.dialog = &fake;
    ev.control_id = 1561;
    // A plain selection from control 1561 (code 10010, cell 3) counts as handled and gives 1;
    // control 1199 below gives 0.
    EXPECT_EQ(ed_palclass_dialog_callback(&ev, (void*)(intptr_t)((10010 << 16) | 3), nullptr), 1);
    ev.control_id = 1199;
    EXPECT_EQ(ed_palclass_dialog_callback(&ev, nullptr, nullptr), 0);
}

} // namespace
