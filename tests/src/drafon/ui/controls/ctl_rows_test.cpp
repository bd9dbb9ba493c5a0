// The row controls: limclass, symclass, penlimit and tvarclass.
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include <cstring>

#include "src/drafon/ui/controls/ctl_rows.h"
#include "tests/src/drafon/ui/controls/ctl_fixture.h"

namespace {

// The child of a row control with a child id.
template <class T> T* child(QWidget* ctl, int id) {
    // The property must be valid as well as equal: a missing one converts to 0, which is the
    // scroll bar's id in the limit-row controls.
    for (T* w : ctl->findChildren<T*>())
        if (w->property("ctlChild").isValid() && w->property("ctlChild").toInt() == id)
            return w;
    return nullptr;
}

// The row is computed from its number alone, so a test can rebuild what it expects instead of
// keeping it: row 12 has colours 12 and 32, blink 0 and the text "limit 12".
LimitRow limit_row(int i) {
    LimitRow r;
    std::memset(&r, 0, sizeof r);
    r.fg_colour = i;
    r.bk_colour = 20 + i;
    r.blink = i % 3;
    std::snprintf(r.limit, sizeof r.limit, "limit %d", i);
    return r;
}

// Drives the three limit-row controls through one set of helpers. Each shows four slots over a
// longer list of rows; child ids run on from slot to slot, starting at 1, and the limit field is
// the last child of its slot.
class CtlRow : public CtlTest {
protected:
    // Makes the dialog, then sends the rows one by one in the record type the class expects; a
    // class that is neither limclass nor symclass is filled as penlimit. All three use the same
    // "limit N" text, so the scrolling tests can share their expectations.
    EdControl* make_rows(const char* cls, int rows) {
        make(cls, QRect(5, 5, 700, 150));
        for (int i = 0; i < rows; ++i) {
            if (!std::strcmp(cls, "limclass")) {
                LimitRow r = limit_row(i);
                send(CTLM_GET, i, (intptr_t)&r);
            } else if (!std::strcmp(cls, "symclass")) {
                SymbolRow r;
                std::memset(&r, 0, sizeof r);
                r.blink = i % 3;
                std::snprintf(r.name, sizeof r.name, "sym%d", i);
                std::snprintf(r.limit, sizeof r.limit, "limit %d", i);
                send(CTLM_GET, i, (intptr_t)&r);
            } else {
                PenLimitRow r;
                std::memset(&r, 0, sizeof r);
                r.colour = i;
                std::snprintf(r.limit, sizeof r.limit, "limit %d", i);
                send(CTLM_GET, i, (intptr_t)&r);
            }
        }
        return ctl;
    }
    // The limit field of visible slot s.
    QLineEdit* limit_field(int per, int s) { return child<QLineEdit>(ctl, per * s + per); }
    // A scroll request as the scroll bar sends it (the thumb in the high word).
    void scroll(int req, int pos = 0) { ed_ctl_send(ctl, CTL_WM_VSCROLL, uintptr_t(req | (pos << 16)), 0); }
};

TEST_F(CtlRow, LaidOutAtFirstPaintWithTheChildIds) {
    make_rows("limclass", 16);
    // The height is rounded to whole slots and does not keep the 150 asked for: (150 - 8) / 4 is
    // 35 in integers, so 4 * 35 + 16 gives 156.
    EXPECT_EQ(ctl->height(), 4 * ((150 - 8) / 4) + 16);
    ASSERT_NE(child<QScrollBar>(ctl, 0), nullptr);
    for (int s = 0; s < 4; ++s) {
        EdControl* fg = child<EdControl>(ctl, 4 * s + 1);
        ASSERT_NE(fg, nullptr);
        EXPECT_STREQ(fg->className(), "palclass");
        EXPECT_FALSE(fg->property("ctlId").isValid()); // not a control of the dialog
        EXPECT_STREQ(child<EdControl>(ctl, 4 * s + 3)->className(), "blink");
        EXPECT_EQ(limit_field(4, s)->text(), QString("limit %1").arg(s));
        EXPECT_EQ(limit_field(4, s)->maxLength(), 48);
        // A single cell answers CTLM_GET with its value, while the row control takes a row in with
        // the same message. No scrolling has happened, so slot s shows row s.
        EXPECT_EQ(ed_ctl_send(fg, CTLM_GET, 0, 0), s);
        EXPECT_EQ(ed_ctl_send(child<EdControl>(ctl, 4 * s + 2), CTLM_GET, 0, 0), 20 + s);
        EXPECT_EQ(ed_ctl_send(child<EdControl>(ctl, 4 * s + 3), CTLM_GET, 0, 0), s % 3);
    }
}

TEST_F(CtlRow, LimclassRowsBeyondTheCountIgnoredTypedTextReadBack) {
    make_rows("limclass", 16);
    LimitRow r16 = limit_row(99), out;
    send(CTLM_GET, 16, (intptr_t)&r16); // row 16: nothing
    // All 16 rows are read back, not just the four on screen, so rows without a field must keep
    // their text too.
    for (int i = 0; i < 16; ++i) {
        send(CTLM_SET, i, (intptr_t)&out);
        EXPECT_STREQ(out.limit, limit_row(i).limit);
    }
    // The fill pattern shows whether the control writes to the buffer for a row it does not have.
    std::memset(&out, 0x5A, sizeof out);
    send(CTLM_SET, 16, (intptr_t)&out);
    EXPECT_EQ((unsigned char)out.limit[0], 0x5A); // untouched
    scroll(CTL_SB_BOTTOM);
    EXPECT_EQ(limit_field(4, 0)->text(), "limit 12");
    limit_field(4, 3)->setText("typed");
    // Slot 3 now shows row 15, and child 13 is its first colour cell. Changes made in the
    // children, both text and colour, must appear when row 15 is read.
    ed_ctl_send(child<EdControl>(ctl, 4 * 3 + 1), CTLM_SET, 7, 0);
    send(CTLM_SET, 15, (intptr_t)&out);
    EXPECT_STREQ(out.limit, "typed");
    EXPECT_EQ(int(out.fg_colour), 7); // (a packed field: by value)
    // Setting a visible row refills every visible slot from the rows.
    limit_field(4, 1)->setText("lost");
    // Slot 1 shows row 13, yet sending row 12 refills it as well, so the text typed there gives
    // way to the stored one.
    LimitRow r12 = limit_row(12);
    send(CTLM_GET, 12, (intptr_t)&r12);
    EXPECT_EQ(limit_field(4, 1)->text(), "limit 13");
}

TEST_F(CtlRow, ScrollingToTheBottomAndPastIt) {
    struct Case {
        const char* cls;
        // The last first row is the row count less the four slots: 16 - 4 = 12 and 8 - 4 = 4.
        int rows, per, last; // rows, children per slot, last first row
    } cases[] = {{"limclass", 16, 4, 12}, {"penlimit", 16, 2, 12}, {"symclass", 8, 3, 4}};
    for (const Case& c : cases) {
        make_rows(c.cls, c.rows);
        scroll(CTL_SB_BOTTOM);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(limit_field(c.per, s)->text(), QString("limit %1").arg(c.last + s)) << c.cls;
        EXPECT_EQ(child<QScrollBar>(ctl, 0)->value(), c.last) << c.cls;
        scroll(CTL_SB_LINEDOWN); // at the last position: unchanged
        EXPECT_EQ(limit_field(c.per, 0)->text(), QString("limit %1").arg(c.last)) << c.cls;
        // A page is four rows, so the list goes from 12 back to 8, or from 4 to 0 for symclass.
        scroll(CTL_SB_PAGEUP);
        EXPECT_EQ(limit_field(c.per, 0)->text(), QString("limit %1").arg(c.last - 4)) << c.cls;
        scroll(CTL_SB_THUMBTRACK, 1);
        EXPECT_EQ(limit_field(c.per, 0)->text(), "limit 1") << c.cls;
        // The request carries position 0; taking that as a place to scroll to would show "limit
        // 0".
        scroll(CTL_SB_ENDSCROLL);
        EXPECT_EQ(limit_field(c.per, 0)->text(), "limit 1") << c.cls;
        ed_dlg_destroy(dlg);
        // Cleared so that TearDown does not destroy the same dialog again.
        dlg = nullptr;
    }
}

TEST_F(CtlRow, ScrollBarArrowScrollsOneRow) {
    make_rows("penlimit", 16);
    QScrollBar* bar = child<QScrollBar>(ctl, 0);
    // This goes through the bar's own action instead of a message, so it also covers the link from
    // the bar to the control.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(limit_field(2, 0)->text(), "limit 1");
    EXPECT_EQ(bar->value(), 1);
}

TEST_F(CtlRow, FocusedFieldNamesOnlyALimitRow) {
    make_rows("limclass", 16);
    scroll(CTL_SB_THUMBPOSITION, 3);
    // Qt reports a focus widget only in an active window, so the window is activated and the
    // events are run before the focus is checked.
    dlg->window->activateWindow();
    limit_field(4, 2)->setFocus();
    QApplication::processEvents();
    // With row 3 first, slot 2 is row 5; the control and the dialog must both answer with the same
    // id for it.
    ASSERT_EQ(QApplication::focusWidget(), limit_field(4, 2));
    EXPECT_EQ(send(CTLM_FOCUS_FIELD), 1901);
    EXPECT_EQ(ed_dlg_focus_id(dlg, nullptr), 1901);
    // The colour cell of the same slot names no row (it is not the
    // previous row's limit).
    EdControl* colour = child<EdControl>(ctl, 4 * 2 + 1);
    colour->setFocusPolicy(Qt::StrongFocus);
    colour->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), colour);
    EXPECT_EQ(send(CTLM_FOCUS_FIELD), -1);
}

TEST_F(CtlRow, MarkedLimitFieldInCaptionColoursInWhicheverSlot) {
    make_rows("limclass", 16);
    LimitRow r = limit_row(5);
    r.mark = 0x1;
    send(CTLM_GET, 5, (intptr_t)&r);
    // The mark belongs to row 5, not to a slot: it shows in slot 1, then 3, then 0. Comparing with
    // marked also checks that the slot it left loses the colour.
    for (int first : {4, 2, 5}) {
        scroll(CTL_SB_THUMBPOSITION, first);
        for (int s = 0; s < 4; ++s) {
            const bool marked = first + s == 5;
            EXPECT_EQ(limit_field(4, s)->palette().color(QPalette::Base) == ed_ctl_caption_bk(), marked)
                << first << " " << s;
        }
    }
}

TEST_F(CtlRow, SymbolMarksChooseTheField) {
    make_rows("symclass", 8);
    SymbolRow r;
    // The read fills the whole record, so it can be changed and sent back without clearing it
    // first.
    send(CTLM_SET, 1, (intptr_t)&r);
    EXPECT_STREQ(r.name, "sym1");
    // In slot 1 the name is child 5 and the limit child 6; mark 0x2 colours the limit and leaves
    // the name alone.
    r.mark = 0x2;
    send(CTLM_GET, 1, (intptr_t)&r);
    EXPECT_NE(child<QLineEdit>(ctl, 3 + 2)->palette().color(QPalette::Base), ed_ctl_caption_bk());
    EXPECT_EQ(child<QLineEdit>(ctl, 3 + 3)->palette().color(QPalette::Base), ed_ctl_caption_bk());
    EXPECT_EQ(child<QLineEdit>(ctl, 3 + 2)->maxLength(), 15);
}

// Drives the variable list, whose four slots each have a label and a value field. The helpers tell
// the focused slot apart from the current row, since the two differ once the list has scrolled.
class CtlTvar : public CtlTest {
protected:
    void make_tvar(int n) {
        make("tvarclass", QRect(5, 5, 880, 160));
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_EQ(send(CTLM_CREATE_ROWS, uintptr_t(n)), 0);
        for (int i = 0; i < n; ++i) {
            TvarRow r;
            std::memset(&r, 0, sizeof r);
            std::snprintf(r.label, sizeof r.label, "var %d", i);
            std::snprintf(r.value, sizeof r.value, "value %d", i);
            send(CTLM_GET, i, (intptr_t)&r);
        }
    }
    QLineEdit* value(int s) { return child<QLineEdit>(ctl, s); }
    QString label(int s) {
        QList<QLabel*> l = ctl->findChildren<QLabel*>();
        // Labels are told apart by their height in the control, top first; a slot without a label
        // gives "?".
        std::sort(l.begin(), l.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
        return l.value(s) ? l.value(s)->text() : QString("?");
    }
    int focused_slot() {
        for (int s = 0; s < 4; ++s)
            if (QApplication::focusWidget() == value(s))
                return s;
        return -1;
    }
    int16_t current() {
        // No row is numbered -7, so a call that leaves the variable unwritten is noticed.
        int16_t row = -7;
        EXPECT_EQ(send(CTLM_CURRENT_ROW, 0, (intptr_t)&row), 0);
        return row;
    }
    void key(Qt::Key k) {
        QTest::keyClick(QApplication::focusWidget(), k);
    }
};

// The answers are 0 for done, 1 for no such row and 3 for a count that is not positive.
TEST_F(CtlTvar, CreateRowsAnswers) {
    make("tvarclass", QRect(5, 5, 880, 160));
    TvarRow r;
    int16_t row;
    EXPECT_EQ(send(CTLM_GET, 0, (intptr_t)&r), 1); // no rows yet
    EXPECT_EQ(send(CTLM_CURRENT_ROW, 0, (intptr_t)&row), 1);
    EXPECT_EQ(send(CTLM_CREATE_ROWS, 0), 3);
    EXPECT_EQ(send(CTLM_CREATE_ROWS, 0xFFFF), 3); // -1 as a 16-bit count
    EXPECT_EQ(send(CTL_WM_GETDLGCODE), CTL_DLGC_WANTTAB);
    EXPECT_EQ(send(CTLM_CREATE_ROWS, 3), 0);
    EXPECT_EQ(send(CTLM_GET, 3, (intptr_t)&r), 1); // row N
    EXPECT_EQ(send(CTLM_DESTROY_ROWS), 0);
    // Destroying when there are no rows also succeeds, and the fields are gone at once, not at the
    // next event loop pass.
    EXPECT_EQ(send(CTLM_DESTROY_ROWS), 0);
    EXPECT_EQ(ctl->findChildren<QLineEdit*>().size(), 0);
}

TEST_F(CtlTvar, TwoRowsNoScrollBarAndNoRowPastTheLast) {
    make_tvar(2);
    EXPECT_EQ(ctl->findChild<QScrollBar*>(), nullptr);
    EXPECT_EQ(label(0), "var 0");
    EXPECT_EQ(label(2), ""); // the empty extra row
    EXPECT_EQ(value(0)->maxLength(), 32);
    dlg->window->activateWindow();
    // Loading puts the focus in the first slot, from which the key steps below are counted.
    send(CTLM_LOAD);
    QApplication::processEvents();
    ASSERT_EQ(focused_slot(), 0);
    // Typed before the focus moves about, and read back at the end to show that the keys do not
    // lose it.
    value(1)->setText("typed");
    key(Qt::Key_Down);
    EXPECT_EQ(focused_slot(), 1);
    EXPECT_EQ(current(), 1);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(focused_slot(), 3); // slot 3 is reachable
    key(Qt::Key_Down);            // the first row stays 0
    EXPECT_EQ(label(0), "var 0");
    int16_t row = -7;
    // Sent directly because current() expects success; here the answer is 1 and the variable keeps
    // its -7.
    EXPECT_EQ(send(CTLM_CURRENT_ROW, 0, (intptr_t)&row), 1); // no variable there
    EXPECT_EQ(row, -7);
    key(Qt::Key_End);
    EXPECT_EQ(focused_slot(), 3);
    EXPECT_EQ(label(0), "var 0");
    key(Qt::Key_Home);
    EXPECT_EQ(focused_slot(), 0);
    TvarRow r;
    EXPECT_EQ(send(CTLM_SET, 1, (intptr_t)&r), 0);
    EXPECT_STREQ(r.value, "typed");
    EXPECT_STREQ(r.label, "var 1");
}

TEST_F(CtlTvar, TenRowsEndShowsTheLastFour) {
    make_tvar(10);
    QScrollBar* bar = ctl->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    // The bar's range is the possible first rows: 10 rows less 4 slots gives 6.
    EXPECT_EQ(bar->maximum(), 6);
    dlg->window->activateWindow();
    send(CTLM_LOAD);
    QApplication::processEvents();
    key(Qt::Key_End);
    EXPECT_EQ(focused_slot(), 3);
    EXPECT_EQ(label(0), "var 6");
    EXPECT_EQ(label(3), "var 9");
    EXPECT_EQ(current(), 9);
    EXPECT_EQ(bar->value(), 6);
    key(Qt::Key_Down); // at the end: nothing
    EXPECT_EQ(label(0), "var 6");
    EXPECT_EQ(current(), 9);
    // The first row drops by four, from 6 to 2, while the focus stays in slot 3; the three Up keys
    // that follow then only move it to slot 0.
    key(Qt::Key_PageUp);
    EXPECT_EQ(label(0), "var 2");
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(focused_slot(), 0);
    key(Qt::Key_Up); // slot 0: the first row moves
    EXPECT_EQ(label(0), "var 1");
    EXPECT_EQ(current(), 1);
    send(CTL_WM_VSCROLL, CTL_SB_BOTTOM);
    EXPECT_EQ(label(0), "var 6");
}

TEST_F(CtlTvar, TabGoesToTheDialogsNextControl) {
    make_tvar(3);
    dlg->window->activateWindow();
    send(CTLM_LOAD);
    QApplication::processEvents();
    ASSERT_EQ(focused_slot(), 0);
    key(Qt::Key_Tab);
    // Only leaving the control is checked; the null test rules out the focus having simply
    // vanished.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_FALSE(ctl->isAncestorOf(QApplication::focusWidget()));
}

} // namespace
