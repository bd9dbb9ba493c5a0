// ctl_rows: limclass, symclass, penlimit and tvarclass.
#include "src/drafon/ui/controls/ctl_rows.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <vector>

#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/controls/ctl_classes.h"
#include "src/drafon/ui/ed_text.h"

namespace {

// Implements controls that show a long table of records through four visible slots of child cells,
// line edits and a scroll bar. The records live in a vector inside the control; the children hold
// only a copy of the four rows starting at first_. Data therefore moves in two directions:
// show_rows copies records to the children, and read_rows copies the children back. Before first_
// changes, the children must be read back, or typed text is lost or lands in the wrong rows.
// Messages from the dialog, scroll bar actions and, for tvarclass, keys all end in that same
// sequence.
const QColor kLightGrey(192, 192, 192);

// A child cell of a slot.
QWidget* child_cell(const char* cls, QWidget* parent, int child_id, const QRect& r) {
    // Goes through the class factory, so the result is null when the class name is not registered.
    QWidget* w = ed_ctl_create(cls, parent, child_id, r);
    if (!w)
        return nullptr;
    // An invalid QVariant removes the property. The number is only a position inside the row
    // control, so it must not stay readable as the id of a dialog control; "ctlChild" carries it
    // instead.
    w->setProperty("ctlId", QVariant());
    w->setProperty("ctlChild", child_id);
    w->show();
    return w;
}

// Makes a line edit owned by parent, holding at most limit characters and tagged with its number
// in "ctlChild".
QLineEdit* child_edit(QWidget* parent, int child_id, const QRect& r, int limit) {
    auto* e = new QLineEdit(parent);
    e->setGeometry(r);
    e->setMaxLength(limit);
    e->setProperty("ctlChild", child_id);
    e->show();
    return e;
}

// Text of a fixed field (up to its terminator or its size).
QString field_text(const char* field, size_t size) {
    // strnlen stops at size, so a field filled to its last byte without a terminator is still read
    // within its bounds.
    std::string s(field, strnlen(field, size));
    return ed_qs(s.c_str());
}

// Stores text in a fixed field, cut to max_chars bytes counted after the conversion by ed_cp. The
// field must have at least one byte.
void set_field(char* field, size_t size, int max_chars, const QString& text) {
    std::string s = ed_cp(text);
    if ((int)s.size() > max_chars)
        s.resize(size_t(max_chars));
    // The whole field is zeroed first and at most size - 1 bytes are copied, so a terminator
    // remains and no old text survives behind it. With size 42 and max_chars 32, a 40-byte text is
    // cut to 32 and followed by 10 zero bytes.
    std::memset(field, 0, size);
    std::memcpy(field, s.data(), std::min(s.size(), size - 1));
}

// Caption colours for a marked field, the default ones otherwise.
void mark_edit(QLineEdit* e, bool marked) {
    if (!e)
        return;
    if (marked) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, ed_ctl_caption_bk());
        p.setColor(QPalette::Text, ed_ctl_caption_text());
        e->setPalette(p);
    } else {
        // An empty palette drops the colours set for a marked field, so the edit takes its
        // inherited ones again. Slots are reused for other rows while scrolling, which makes this
        // reset necessary.
        e->setPalette(QPalette());
    }
}

// Maps a scroll bar action to a scroll request.
int action_request(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return CTL_SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd: return CTL_SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub: return CTL_SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd: return CTL_SB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum: return CTL_SB_TOP;
    case QAbstractSlider::SliderToMaximum: return CTL_SB_BOTTOM;
    case QAbstractSlider::SliderMove: return CTL_SB_THUMBTRACK;
    default: return -1;
    }
}

// ---- limclass, symclass, penlimit ------------------------------------------------

enum RowKind { ROW_LIM, ROW_SYM, ROW_PEN };

// The common control of the three limit tables. The kind fixes the record type, the number of rows
// and the children in a slot; the rest of the code works on raw records of size_ bytes. Records
// can be set and read before the control is first shown, because the children are made only in
// layout and every use of them outside it is guarded by laid_.
class EdRowControl : public EdControl {
public:
    EdRowControl(QWidget* parent, int id, RowKind kind)
        : EdControl(parent, id, kind == ROW_LIM ? "limclass" : kind == ROW_SYM ? "symclass" : "penlimit"),
          kind_(kind) {
        setBackground(kLightGrey);
        // The number of rows is fixed at 8 or 16. Both exceed the four slots, so last() is 4 or 12
        // and never negative.
        count_ = kind == ROW_SYM ? 8 : 16;
        size_ = kind == ROW_LIM ? sizeof(LimitRow) : kind == ROW_SYM ? sizeof(SymbolRow) : sizeof(PenLimitRow);
        // Must equal the number of ids that layout hands out for one slot, since focus_field
        // divides by it.
        per_ = kind == ROW_LIM ? 4 : kind == ROW_SYM ? 3 : 2;
        rows_.assign(size_t(count_) * size_, 0);
        ed_create_palette();
    }

    // Handles the row messages by index from 0. A bad index or a null record pointer is ignored,
    // and the answer is 0 in that case too, so the caller cannot tell it from success.
    intptr_t ctlMessage(int msg, uintptr_t wparam, intptr_t lparam) override {
        const int row = int(wparam);
        switch (msg) {
        case CTLM_GET: // set row
            if (row < 0 || row >= count_ || !lparam)
                return 0;
            // lparam must point to a full record of this kind; size_ bytes are copied without
            // looking at the contents.
            std::memcpy(&rows_[size_t(row) * size_], reinterpret_cast<const void*>(lparam), size_);
            if (laid_ && visible_row(row))
                show_rows();
            return 0;
        case CTLM_SET: // get row
            if (row < 0 || row >= count_ || !lparam)
                return 0;
            // Only a visible row can have newer text in its children. Rows scrolled out of view
            // were stored by vscroll before they left, so their record is already current.
            if (laid_ && visible_row(row))
                read_rows();
            std::memcpy(reinterpret_cast<void*>(lparam), &rows_[size_t(row) * size_], size_);
            return 0;
        case CTLM_FOCUS_FIELD:
            return focus_field();
        case CTL_WM_VSCROLL:
            // The request is in the low 16 bits of wparam and the thumb position in the next 16.
            vscroll(int(wparam & 0xFFFF), int((wparam >> 16) & 0xFFFF));
            return 0;
        default:
            return 0;
        }
    }
    int first() const { return first_; }

protected:
    void showEvent(QShowEvent* e) override {
        EdControl::showEvent(e);
        layout();
    }
    void paintEvent(QPaintEvent* e) override {
        if (!laid_)
            layout();
        EdControl::paintEvent(e);
    }
    void paintAll(QPainter& p) override {
        ed_draw_double_outline(p, rect(), QPen(QColor(0, 0, 0), 0), QBrush(kLightGrey));
    }

private:
    bool visible_row(int row) const { return row >= first_ && row < first_ + 4; }
    int last() const { return count_ - 4; }
    char* row_at(int r) { return &rows_[size_t(r) * size_]; }

    // Finds the row from the child number of the focused widget. Numbers start at 1 and the limit
    // edit is the last child of its slot, so its number is a multiple of per_. In limclass with
    // first_ 5, child 8 gives 5 + 8 / 4 = 7, which is the row of index 6 counted from 1. The
    // answer is -1 when focus is elsewhere.
    int focus_field() {
        QWidget* f = QApplication::focusWidget();
        if (!f || !isAncestorOf(f) || !f->property("ctlChild").isValid())
            return -1;
        const int k = f->property("ctlChild").toInt();
        if (!qobject_cast<QLineEdit*>(f) || k % per_ != 0)
            return -1; // only a limit field names a row attribute
        return CTL_ROW_ATTR_BASE + first_ + k / per_;
    }

    // Builds the scroll bar and the children of the four slots once, at the first show or paint,
    // when the size of the control is known.
    void layout() {
        if (laid_)
            return;
        // Set before resize, so that an event arriving during the resize cannot start a second
        // layout.
        laid_ = true;
        // Rounds the height so that the four slots get equal shares. A height of 100 becomes 4 *
        // (92 / 4) + 16 = 108.
        resize(width(), 4 * ((height() - 8) / 4) + 16);
        const QRect work = rect().adjusted(2, 2, -2, -2);
        const QFontMetrics fm(font());
        const int cw = fm.averageCharWidth() + 1; // no overhang under Qt
        const int lh = fm.height() + fm.leading();
        int sbw = 20, sbh = work.height() + 1;
        if (kind_ == ROW_LIM)
            sbw = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (kind_ == ROW_SYM)
            sbh = work.height() + 2;
        bar_ = new QScrollBar(Qt::Vertical, this);
        // QRect::right() is the last pixel inside, so one is added before the bar width is taken
        // off.
        bar_->setGeometry(work.right() + 1 - sbw, work.top(), sbw, sbh);
        // The value of the bar is the first visible row, so the range ends at the last row that
        // still fills all four slots.
        bar_->setRange(0, last());
        bar_->setPageStep(4);
        bar_->setProperty("ctlChild", 0);
        // The signal comes after the slider position has moved but before the value follows.
        // vscroll decides the new first_, and setting the position from it makes the bar agree
        // with the rows even when the request was clamped or ignored.
        connect(bar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
            const int req = action_request(action);
            if (req >= 0)
                vscroll(req, bar_->sliderPosition());
            bar_->setSliderPosition(first_);
        });
        bar_->show();
        // The height of one slot. With the control 108 high, work is 104 high, giving (104 - 2) /
        // 4 = 25, or (104 - 10) / 4 = 23 for symclass.
        const int sh = kind_ == ROW_SYM ? (work.height() - 10) / 4 : (work.height() - 2) / 4;
        const int g = 2 * cw;
        // Numbers run on across the slots. In limclass slot 0 gets 1-4 and slot 1 gets 5-8, with
        // the limit edit last. A new child must keep that order and be counted in per_.
        int id = 1;
        for (int s = 0; s < 4; ++s) {
            if (kind_ == ROW_LIM) {
                const int y = work.top() + 3 + s * sh, h = sh - 2;
                int x = work.left() + cw;
                cells_[s][0] = child_cell("palclass", this, id++, QRect(x, y, 4 * cw, h));
                x += 4 * cw + g;
                cells_[s][1] = child_cell("palclass", this, id++, QRect(x, y, 4 * cw, h));
                x += 4 * cw + g;
                cells_[s][2] = child_cell("blink", this, id++, QRect(x, y, 7 * cw, h));
                x += 7 * cw + g;
                cells_[s][3] = child_edit(this, id++, QRect(x, y, 32 * cw, h), 48);
            } else if (kind_ == ROW_SYM) {
                const int top = work.top() + 2 + s * (sh + 1);
                const int y = top + (sh - lh) / 2, h = sh - 2;
                int x = g;
                cells_[s][0] = child_cell("blink", this, id++, QRect(x, y, 7 * cw, h));
                x += 7 * cw + g;
                cells_[s][1] = child_edit(this, id++, QRect(x, y, 10 * cw, h), 15);
                x += 10 * cw + g;
                cells_[s][2] = child_edit(this, id++, QRect(x, y, 32 * cw, h), 48);
            } else {
                const int y = work.top() + 4 + s * sh, h = sh - 2;
                const int x = work.left() + sh / 2;
                cells_[s][0] = child_cell("palclass", this, id++, QRect(x, y, 4 * cw, h));
                cells_[s][1] = child_edit(this, id++, QRect(x + 4 * cw + g, y, 10 * cw, h), 48);
            }
        }
        // Rows that were set before the children existed appear now.
        show_rows();
        invalidate();
    }

    // Null when the cell is no line edit, so the column must match the kind.
    QLineEdit* edit(int s, int c) { return qobject_cast<QLineEdit*>(cells_[s][c]); }

    // Fills the four slots from the records starting at first_, overwriting what the children
    // held. Each record is copied to a local struct because the storage is a plain byte buffer.
    void show_rows() {
        for (int s = 0; s < 4; ++s) {
            char* r = row_at(first_ + s);
            if (kind_ == ROW_LIM) {
                LimitRow row;
                std::memcpy(&row, r, sizeof row);
                // A palclass cell takes its value in wparam, while a blink cell takes it in
                // lparam.
                ed_ctl_send(cells_[s][0], CTLM_SET, uintptr_t(row.fg_colour), 0);
                ed_ctl_send(cells_[s][1], CTLM_SET, uintptr_t(row.bk_colour), 0);
                ed_ctl_send(cells_[s][2], CTLM_SET, 0, row.blink);
                edit(s, 3)->setText(field_text(row.limit, sizeof row.limit));
                mark_edit(edit(s, 3), row.mark & 0x1);
            } else if (kind_ == ROW_SYM) {
                SymbolRow row;
                std::memcpy(&row, r, sizeof row);
                ed_ctl_send(cells_[s][0], CTLM_SET, 0, row.blink);
                edit(s, 1)->setText(field_text(row.name, sizeof row.name));
                edit(s, 2)->setText(field_text(row.limit, sizeof row.limit));
                // Bit 0x1 marks the name and bit 0x2 the limit; the other two kinds have only bit
                // 0x1, for the limit.
                mark_edit(edit(s, 1), row.mark & 0x1);
                mark_edit(edit(s, 2), row.mark & 0x2);
            } else {
                PenLimitRow row;
                std::memcpy(&row, r, sizeof row);
                ed_ctl_send(cells_[s][0], CTLM_SET, uintptr_t(row.colour), 0);
                edit(s, 1)->setText(field_text(row.limit, sizeof row.limit));
                mark_edit(edit(s, 1), row.mark & 0x1);
            }
        }
    }

    // Stores the four slots in the records starting at first_, so it must run while first_ still
    // names the rows on display. The record is copied out first and only the fields with a child
    // are replaced, which keeps the mark bits and anything else in it.
    void read_rows() {
        for (int s = 0; s < 4; ++s) {
            char* r = row_at(first_ + s);
            if (kind_ == ROW_LIM) {
                LimitRow row;
                std::memcpy(&row, r, sizeof row);
                row.fg_colour = int32_t(ed_ctl_send(cells_[s][0], CTLM_GET, 0, 0));
                row.bk_colour = int32_t(ed_ctl_send(cells_[s][1], CTLM_GET, 0, 0));
                row.blink = int32_t(ed_ctl_send(cells_[s][2], CTLM_GET, 0, 0));
                set_field(row.limit, sizeof row.limit, 48, edit(s, 3)->text());
                std::memcpy(r, &row, sizeof row);
            } else if (kind_ == ROW_SYM) {
                SymbolRow row;
                std::memcpy(&row, r, sizeof row);
                row.blink = int32_t(ed_ctl_send(cells_[s][0], CTLM_GET, 0, 0));
                set_field(row.name, sizeof row.name, 15, edit(s, 1)->text());
                set_field(row.limit, sizeof row.limit, 48, edit(s, 2)->text());
                std::memcpy(r, &row, sizeof row);
            } else {
                PenLimitRow row;
                std::memcpy(&row, r, sizeof row);
                row.colour = int32_t(ed_ctl_send(cells_[s][0], CTLM_GET, 0, 0));
                set_field(row.limit, sizeof row.limit, 48, edit(s, 1)->text());
                std::memcpy(r, &row, sizeof row);
            }
        }
    }

    // Turns a scroll request into a new first row. pos counts only for the two thumb requests.
    // With 16 rows, a page down from row 10 asks for 14 and is clamped to 12.
    void vscroll(int req, int pos) {
        int n = first_;
        switch (req) {
        case CTL_SB_LINEUP: n -= 1; break;
        case CTL_SB_LINEDOWN: n += 1; break;
        case CTL_SB_PAGEUP: n -= 4; break;
        case CTL_SB_PAGEDOWN: n += 4; break;
        case CTL_SB_TOP: n = 0; break;
        case CTL_SB_BOTTOM: n = last(); break;
        case CTL_SB_THUMBPOSITION:
        case CTL_SB_THUMBTRACK: n = pos; break;
        default: return;
        }
        n = std::clamp(n, 0, last());
        // limclass stops here when nothing moves; the other two kinds still store and show their
        // slots again.
        if (kind_ == ROW_LIM && n == first_)
            return;
        // Must come before first_ changes, or the texts on display would be stored in the rows
        // about to be shown.
        if (laid_)
            read_rows();
        first_ = n;
        if (laid_) {
            show_rows();
            bar_->setSliderPosition(first_);
        }
    }

    RowKind kind_;
    int count_;              // rows
    size_t size_;            // bytes of a row
    int per_;                // children per slot
    std::vector<char> rows_; // the rows, count_ records of size_ bytes
    bool laid_ = false;      // children exist
    int first_ = 0;          // first visible row
    QScrollBar* bar_ = nullptr;
    QWidget* cells_[4][4] = {}; // children of the visible slots by column
};

// ---- tvarclass -------------------------------------------------------------------

int tvar_lh = 0, tvar_cw = 0; // measured at the first layout, kept for the run

// An editable list of labelled values whose row count is set at run time. Without rows it has no
// children, and has_ guards the handlers that would use them. The focused row is first_ + slot_;
// the value edits send their focus and key events through eventFilter, which keeps slot_ current
// and scrolls with the keys.
class EdTvarclass : public EdControl {
public:
    EdTvarclass(QWidget* parent, int id) : EdControl(parent, id, "tvarclass") {
        setBackground(palette().color(QPalette::Base));
        setFocusPolicy(Qt::TabFocus);
    }
    // Deletes the edits while this object is still whole, because they have it installed as their
    // event filter.
    ~EdTvarclass() override { destroy_rows(); }

    intptr_t ctlMessage(int msg, uintptr_t wparam, intptr_t lparam) override {
        switch (msg) {
        case CTLM_CREATE_ROWS:
            // Only the low 16 bits count, taken as signed: 0xFFFF becomes -1 and is refused by
            // create_rows.
            return create_rows(int(int16_t(wparam)));
        case CTLM_DESTROY_ROWS:
            destroy_rows();
            return 0;
        case CTLM_GET: { // set row
            const int r = int(wparam);
            // Here a failure answers 1 and success 0, unlike the row controls above.
            if (!has_ || r < 0 || r >= n_ || !lparam)
                return 1;
            std::memcpy(&rows_[size_t(r)], reinterpret_cast<const void*>(lparam), sizeof(TvarRow));
            // Only the slot of this row is refreshed, so text being typed in the other slots
            // stays.
            if (r >= first_ && r < first_ + 4) {
                const int s = r - first_;
                label_[s]->setText(field_text(rows_[size_t(r)].label, 64));
                value_[s]->setText(field_text(rows_[size_t(r)].value, 42));
            }
            return 0;
        }
        case CTLM_SET: { // get row
            const int r = int(wparam);
            if (!has_ || r < 0 || r >= n_ || !lparam)
                return 1;
            // Edits reach the records only through read_rows, so the latest text must be fetched
            // before the copy.
            read_rows();
            std::memcpy(reinterpret_cast<void*>(lparam), &rows_[size_t(r)], sizeof(TvarRow));
            return 0;
        }
        case CTLM_LOAD:
            if (has_)
                value_[slot_]->setFocus();
            return 0;
        case CTLM_CURRENT_ROW:
            if (!has_)
                return 1;
            read_rows();
            // A slot past the last row holds no variable: no row to name.
            if (first_ + slot_ >= n_)
                return 1;
            // The target is a 16-bit integer. With a null pointer the caller learns only whether a
            // current row exists.
            if (lparam)
                *reinterpret_cast<int16_t*>(lparam) = int16_t(first_ + slot_);
            return 0;
        case CTL_WM_GETDLGCODE:
            return CTL_DLGC_WANTTAB;
        case CTL_WM_VSCROLL:
            vscroll(int(wparam & 0xFFFF), int((wparam >> 16) & 0xFFFF));
            return 0;
        default:
            return 0;
        }
    }

protected:
    void paintAll(QPainter& p) override {
        ed_draw_rect(p, 0, 0, width(), height(), QPen(QColor(0, 0, 0), 0),
                     QBrush(palette().color(QPalette::Base)));
    }
    void focusInEvent(QFocusEvent* e) override {
        EdControl::focusInEvent(e);
        // The control itself edits nothing, so focus given to it passes on to the edit of the
        // current slot.
        if (has_)
            value_[slot_]->setFocus();
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!has_)
            return false;
        int s = -1;
        for (int i = 0; i < 4; ++i)
            if (o == value_[i])
                s = i;
        if (s < 0)
            return false;
        // Follows focus however it arrives, by mouse or by code. The event is not consumed, since
        // the edit still needs it.
        if (e->type() == QEvent::FocusIn) {
            slot_ = s;
            return false;
        }
        if (e->type() == QEvent::KeyPress)
            return key(s, static_cast<QKeyEvent*>(e));
        return false;
    }

private:
    // Replaces all rows by n empty ones and builds the children. Answers 0 on success, 3 for a
    // count below 1, which leaves the present rows alone, and 1 when memory runs out, by which
    // time the old rows are gone.
    int create_rows(int n) {
        if (n <= 0)
            return 3;
        destroy_rows();
        try {
            // The extra row at index n stays empty, because setting a row and read_rows both stop
            // below n_. show_rows may display it.
            rows_.assign(size_t(n) + 1, TvarRow{});
        } catch (...) {
            return 1;
        }
        n_ = n;
        first_ = 0;
        slot_ = 0;
        has_ = true;
        // The metrics are shared by every control of this class, so the font of the first one to
        // create rows decides the layout of the later ones.
        if (!tvar_lh) {
            const QFontMetrics fm(font());
            tvar_lh = fm.height();
            tvar_cw = fm.averageCharWidth();
        }
        const int lh = tvar_lh, cw = tvar_cw, H = height(), W = width();
        // Slots keep their wanted height p and share the spare space as gaps, or shrink when the
        // control is low. With lh 16, p is 26: a height of 200 gives gaps of (200 - 104 - 16) / 3
        // = 26, while a height of 100 gives p = (100 - 16) / 4 = 21 and no gaps.
        int p = lh + lh / 2 + 2, gap = 0;
        if (H < 4 * p + lh)
            p = (H - lh) / 4;
        else
            gap = (H - 4 * p - lh) / 3;
        int sbw = 0;
        if (n_ > 4) {
            sbw = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            bar_ = new QScrollBar(Qt::Vertical, this);
            bar_->setGeometry(W - sbw, 0, sbw, H);
            bar_->setRange(0, n_ - 4);
            bar_->setPageStep(4);
            bar_->setProperty("ctlChild", 0);
            connect(bar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
                const int req = action_request(action);
                if (req >= 0)
                    vscroll(req, bar_->sliderPosition());
                // Puts the bar back on first_, which vscroll may have clamped.
                bar_->setSliderPosition(first_);
            });
            bar_->show();
        }
        for (int s = 0; s < 4; ++s) {
            const int y = lh / 2 + s * (p + gap);
            label_[s] = new QLabel(this);
            label_[s]->setGeometry(cw, y, 64 * cw, lh + 2);
            label_[s]->setProperty("ctlChild", -1);
            label_[s]->show();
            const int x = 66 * cw + 16;
            value_[s] = child_edit(this, s, QRect(x, y, W - sbw - x - cw - 2, p), 32);
            value_[s]->installEventFilter(this);
        }
        show_rows();
        // Focus may have arrived while there was no edit to take it, so it is passed on now.
        if (hasFocus())
            value_[slot_]->setFocus();
        return 0;
    }

    // Removes the children and the rows. It also works when none exist, as deleting null does
    // nothing. The pointers are cleared because show_rows and eventFilter test or compare them
    // later.
    void destroy_rows() {
        for (int s = 0; s < 4; ++s) {
            delete label_[s];
            delete value_[s];
            label_[s] = nullptr;
            value_[s] = nullptr;
        }
        delete bar_;
        bar_ = nullptr;
        rows_.clear();
        has_ = false;
        n_ = 0;
    }

    void show_rows() {
        for (int s = 0; s < 4; ++s) {
            const int r = first_ + s;
            // Index n_ is the spare empty row, so <= stays within the vector. With 2 rows, slot 2
            // shows the spare row and slot 3 is past the end, so it is cleared.
            if (r <= n_) {
                label_[s]->setText(field_text(rows_[size_t(r)].label, 64));
                value_[s]->setText(field_text(rows_[size_t(r)].value, 42));
            } else {
                label_[s]->clear();
                value_[s]->clear();
            }
        }
        if (bar_)
            bar_->setSliderPosition(first_);
    }

    // Stores the value edits in the visible rows; labels cannot be edited and are left alone.
    // Slots past the last row are skipped, which keeps the spare row empty.
    void read_rows() {
        for (int s = 0; s < 4; ++s)
            if (first_ + s < n_)
                set_field(rows_[size_t(first_ + s)].value, 42, 32, value_[s]->text());
    }

    // Goes to a first row and a slot; first may be out of range, slot must be 0-3. With 4 rows or
    // fewer, first is always clamped to 0.
    void move_to(int first, int slot) {
        first = std::clamp(first, 0, std::max(0, n_ - 4));
        if (first != first_) {
            read_rows();
            first_ = first;
            show_rows();
        }
        if (slot != slot_) {
            slot_ = slot;
            value_[slot_]->setFocus();
        }
    }

    // Handles the keys that move between rows and returns true to keep them from the edit. Other
    // keys return false and reach it as usual. Home and End therefore move through the list, not
    // within the text.
    bool key(int s, QKeyEvent* e) {
        slot_ = s;
        int first = first_, slot = slot_;
        switch (e->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            const bool back = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
            QWidget* w = this;
            // Tab leaves the whole control: the walk along the focus chain skips its own children
            // and takes the first visible, enabled widget that accepts Tab. It ends when it comes
            // back to this control, and the guard bounds it in any case.
            for (int guard = 0; guard < 1000; ++guard) {
                w = back ? w->previousInFocusChain() : w->nextInFocusChain();
                if (!w || w == this)
                    break;
                if (!isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() &&
                    w->isEnabled()) {
                    w->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                    break;
                }
            }
            return true;
        }
        case Qt::Key_PageUp: first -= 4; break;
        case Qt::Key_PageDown: first += 4; break;
        case Qt::Key_Home: slot = 0; first = 0; break;
        // With 10 rows this gives first 6 and slot 3, which is row 9. With fewer than 4 rows, slot
        // 3 lies past the last row, and CTLM_CURRENT_ROW then answers 1.
        case Qt::Key_End: slot = 3; first = n_ - 4; break;
        case Qt::Key_Up:
            // At the top slot the list scrolls instead of the focus moving; move_to clamps, so
            // nothing happens at row 0. Down works the same way at slot 3.
            if (slot == 0)
                --first;
            else
                --slot;
            break;
        case Qt::Key_Down:
            if (slot == 3)
                ++first;
            else
                ++slot;
            break;
        default:
            return false;
        }
        move_to(first, slot);
        return true;
    }

    void vscroll(int req, int pos) {
        if (!has_)
            return;
        int n = first_;
        switch (req) {
        case CTL_SB_LINEUP: n -= 1; break;
        case CTL_SB_LINEDOWN: n += 1; break;
        case CTL_SB_PAGEUP: n -= 4; break;
        case CTL_SB_PAGEDOWN: n += 4; break;
        case CTL_SB_TOP: n = 0; break;
        // Too large on purpose: the clamp below brings it to n_ - 4, or to 0 for a short list.
        case CTL_SB_BOTTOM: n = n_; break;
        case CTL_SB_THUMBPOSITION:
        case CTL_SB_THUMBTRACK: n = pos; break;
        default: return;
        }
        n = std::clamp(n, 0, std::max(0, n_ - 4));
        if (n != first_) {
            read_rows();
            // Set before show_rows, which moves the bar to first_. Moving the bar can call this
            // method again, and that call then finds nothing to change.
            first_ = n;
            show_rows();
        }
    }

    bool has_ = false;           // rows exist (after 10005)
    int n_ = 0;                  // rows
    int first_ = 0;              // first visible row
    int slot_ = 0;               // focused slot 0-3
    std::vector<TvarRow> rows_;  // n_ + 1 rows, the last one empty
    QScrollBar* bar_ = nullptr;  // only above 4 rows
    QLabel* label_[4] = {};
    QLineEdit* value_[4] = {};
};

} // namespace

// The makers only construct the control; parent owns it under Qt's rules, and its rows and
// children come later.
EdControl* ed_make_limclass(QWidget* parent, int id) { return new EdRowControl(parent, id, ROW_LIM); }
EdControl* ed_make_symclass(QWidget* parent, int id) { return new EdRowControl(parent, id, ROW_SYM); }
EdControl* ed_make_penlimit(QWidget* parent, int id) { return new EdRowControl(parent, id, ROW_PEN); }
EdControl* ed_make_tvarclass(QWidget* parent, int id) { return new EdTvarclass(parent, id); }
