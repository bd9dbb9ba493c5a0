// ctl_sample: colorpal, matctrl, lstyle, palclass, clrctrl, linctrl, txtctrl.
#include "src/drafon/ui/controls/ctl_sample.h"

#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "graphics/drw.h"
#include "graphics/font.h"
#include "graphics/gdraw.h"
#include "graphics/pal.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/controls/ctl_classes.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/ui/ed_text.h"
#include "ui_ed_select_colour.h"

// Implements the controls with which dialogs pick and preview colours, hatches, line styles and
// text. The choosers share one path: a press or drag finds a cell, moves the selection, redraws
// just the marks on the canvas, and the release reports to the owner. The samples keep attributes
// that arrive by message and repaint from them. The single-colour cell joins the two ideas: a
// double click on it runs a modal dialog with the 64-cell palette and takes over the index chosen
// there. The makers at the end hand the classes out.
const char ed_txtctrl_sample[17] = "012345\xC1\xC2\xD8\xC4\xC5\xE1\xE2\xF8\xE4\xE5";

namespace {

// colorpal wipes its old selection mark with the same 192 grey, written out there; change both
// together or old marks stay visible.
const QColor kLightGrey(192, 192, 192); // the class background of most controls

// Width 0 makes a cosmetic pen in Qt: one pixel wide whatever the painter's scale.
QPen black_pen() {
    return QPen(ed_ctl_colour(CTL_BLACK), 0);
}

// ---- Choosers ------------------------------------------------------------------

// What the three choosers share: the selection, the drag state and the
// mouse handling.
class EdChooser : public EdControl {
public:
    EdChooser(QWidget* parent, int id, const char* cls) : EdControl(parent, id, cls) {
        setBackground(kLightGrey);
    }
    int sel_ = 0;   // the selected value
    int track_ = 0; // 0 idle, -1 tracking on a cell, -2 tracking outside

protected:
    // The cell under p, -1 when none.
    virtual int hit(QPoint p) const = 0;
    // Redraws the marks after the selection moved from old to sel_.
    virtual void showSelection(int old) = 0;
    // The notification of a release.
    virtual void released() = 0;

    // sel_ changes before showSelection runs, because the overrides read the new value from it and
    // get the former one as old.
    void select(int v) {
        const int old = sel_;
        sel_ = v;
        showSelection(old);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        const int c = hit(e->position().toPoint());
        if (c < 0)
            return;
        track_ = -1;
        // A press on the selected cell starts a drag too, but needs no redraw.
        if (c != sel_)
            select(c);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // A press outside the cells leaves track_ at 0, so moving into a cell from there selects
        // nothing.
        if (!track_)
            return;
        const int c = hit(e->position().toPoint());
        if (c < 0) {
            // The last selection stays while the pointer is outside. The value is still non-zero,
            // so the drag goes on when the pointer comes back over a cell.
            track_ = -2;
        } else if (c != sel_) {
            track_ = -1;
            select(c);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        track_ = 0;
        released();
    }
};

// paintAll, hit and mark each derive the cell size from the width with another constant (10, 4 and
// 5). They agree because created() leaves a width of 8 * k + 10: for 98 they compute 88 / 8, 94 /
// 8 and 93 / 8, all 11. With other sizes the squares, hits and marks could drift apart.
class EdColorpal : public EdChooser {
public:
    EdColorpal(QWidget* parent, int id) : EdChooser(parent, id, "colorpal") {}
    void created() override {
        const int w = width(), h = height();
        // Rounds down to eight whole cells plus 10 pixels of border each way: a width of 100
        // becomes 8 * 11 + 10 = 98.
        resize(8 * ((w - 10) / 8) + 10, 8 * ((h - 10) / 8) + 10);
        ed_create_palette();
    }
    intptr_t ctlMessage(int msg, uintptr_t, intptr_t lparam) override {
        if (msg == CTLM_GET)
            return sel_;
        if (msg == CTLM_SET) {
            const int v = int(lparam & 0xFFFF);
            if (v != 0 && v != sel_)
                select(v);
        }
        return 0;
    }

protected:
    void paintAll(QPainter& p) override {
        const int W = width(), H = height();
        ed_draw_rect(p, 0, 0, W, H, black_pen(), Qt::NoBrush);
        ed_draw_3d_frame(p, 1, 1, W - 1, H - 1, 0);
        const int cw = (W - 10) / 8, ch = (H - 10) / 8;
        for (int i = 0; i < 64; ++i) {
            // With cells of 11 pixels, index 10 is column 2, row 1, and its square starts at (29,
            // 18). Both corners count, so it is 11 - 4 = 7 pixels wide, which leaves room for the
            // mark around it.
            const int l = (i % 8) * cw + 7, t = (i / 8) * ch + 7;
            p.fillRect(QRect(QPoint(l, t), QPoint(l + cw - 5, t + ch - 5)), ed_ctl_colour(i));
        }
        mark(p, sel_, QPen(ed_ctl_colour(CTL_BLACK), 2), false);
    }
    int hit(QPoint q) const override {
        const int W = width(), H = height();
        if (q.x() < 5 || q.y() < 5 || q.x() >= W - 5 || q.y() >= H - 5)
            return -1;
        const int rh = (H - 4) / 8, cw = (W - 4) / 8;
        if (rh <= 0 || cw <= 0)
            return -1;
        // The last pixels before the border can divide to 8: x = 92 in a width of 98 gives 90 / 11
        // = 8. The clamp counts them to the last column or row.
        const int row = std::min(7, (q.y() - 2) / rh), col = std::min(7, (q.x() - 2) / cw);
        return row * 8 + col;
    }
    void showSelection(int old) override {
        QPainter p(&canvas());
        // Painting the old mark over in the background grey removes it. Clipping keeps the
        // two-pixel pens inside their own cells, so the neighbours are not touched.
        mark(p, old, QPen(QColor(192, 192, 192), 2), true);
        QPen dotted(QColor(0, 0, 0), 2);
        dotted.setStyle(Qt::DotLine);
        mark(p, sel_, dotted, true);
        p.end();
        shown();
    }
    // The code travels in the high word of the second argument and the index in the low word;
    // ed_palclass_dialog_callback takes it apart again. matctrl and lstyle put their code in the
    // first argument instead and pass their own pointer.
    void released() override { notify(uintptr_t(ctlId()), intptr_t((CTLN_COLORPAL << 16) | (sel_ & 0xFFFF))); }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        const int c = hit(e->position().toPoint());
        if (c < 0)
            return;
        // No redraw here: the press of the first click has normally selected and marked the cell
        // already.
        sel_ = c;
        notify(uintptr_t(ctlId()), intptr_t((CTLN_COLORPAL_DBL << 16) | (sel_ & 0xFFFF)));
    }

private:
    // The selection mark of index i with pen, clipped to its cell when asked.
    void mark(QPainter& p, int i, const QPen& pen, bool clip) {
        const int cw = (width() - 5) / 8, ch = (height() - 5) / 8;
        const int col = i % 8, row = i / 8;
        p.save();
        if (clip)
            p.setClipRect(QRect(col * cw + 5, row * ch + 5, cw, ch));
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPoint a(col * cw + 6, row * ch + 6), b(col * cw + cw + 4, row * ch + ch + 4);
        p.drawLine(a.x(), a.y(), b.x(), a.y());
        p.drawLine(b.x(), a.y(), b.x(), b.y());
        p.drawLine(b.x(), b.y(), a.x(), b.y());
        p.drawLine(a.x(), b.y(), a.x(), a.y());
        p.restore();
    }
};

// matctrl and lstyle: a column of entries with frames.
class EdEntryChooser : public EdChooser {
public:
    EdEntryChooser(QWidget* parent, int id, const char* cls, int entries)
        : EdChooser(parent, id, cls), n_(entries) {}
    void created() override {
        // Gives the entries equal whole heights with one pixel between them: six entries in 100
        // pixels make 6 * 16 + 5 = 101. Dividing that by n_ yields 16 again, so rh() is a steady
        // pitch of 17.
        resize(width(), n_ * (height() / n_) + n_ - 1);
        // Of the two subclasses just matctrl has six entries, so n_ stands for the class here.
        if (n_ == 6)
            ed_create_palette();
    }
    intptr_t ctlMessage(int msg, uintptr_t wparam, intptr_t) override {
        if (msg == CTLM_GET)
            return sel_;
        if (msg == CTLM_SET)
            select(int(wparam));
        return 0;
    }

protected:
    int rh() const { return height() / n_ + 1; }
    int hit(QPoint q) const override {
        // A control lower than n_ pixels has nothing to hit, and the test keeps the division below
        // from a zero divisor.
        if (!rect().contains(q) || height() / n_ <= 0)
            return -1;
        const int e = q.y() / (height() / n_);
        return e < n_ ? e : -1;
    }
    void frame(QPainter& p, int i, int sunken) {
        ed_draw_3d_frame(p, 1, i * rh() + 1, width() - 1, i * rh() + rh() - 3, sunken);
    }
    void showSelection(int old) override {
        QPainter p(&canvas());
        // Raise first, then sink: CTLM_SET may select the current entry again, and in the reverse
        // order that entry would end up raised.
        frame(p, old, 0);
        frame(p, sel_, 1);
        p.end();
        shown();
    }
    int n_; // entries
};

class EdMatctrl : public EdEntryChooser {
public:
    EdMatctrl(QWidget* parent, int id) : EdEntryChooser(parent, id, "matctrl", 6) {}

protected:
    void paintAll(QPainter& p) override {
        const int W = width(), r = rh();
        for (int i = 0; i < 6; ++i) {
            const int t = i * r;
            ed_draw_rect(p, 0, t, W, t + r - 2, black_pen(), Qt::NoBrush);
            frame(p, i, i == sel_);
            const QRect in(QPoint(3, t + 3), QPoint(W - 5, t + r - 6));
            p.fillRect(in, ed_ctl_colour(CTL_GREY));
            // The fixed origin anchors the hatch to the control's corner, so the pattern falls on
            // the same pixels at each repaint.
            p.setBrushOrigin(0, 0);
            p.fillRect(in, ed_hatch_brush(i, ed_ctl_colour(CTL_BLACK)));
        }
    }
    void released() override {
        notify(uintptr_t(ctlId() & 0xFFFF) | (uintptr_t(CTLN_MATCTRL) << 16), intptr_t(this));
    }
};

class EdLstyle : public EdEntryChooser {
public:
    EdLstyle(QWidget* parent, int id) : EdEntryChooser(parent, id, "lstyle", 4) {}

protected:
    void paintAll(QPainter& p) override {
        const int W = width(), r = rh();
        for (int i = 0; i < 4; ++i) {
            const int t = i * r;
            ed_draw_rect(p, 0, t, W, t + r - 2, black_pen(), Qt::NoBrush);
            frame(p, i, i == sel_);
            // Middle of the entry: with a pitch of 17 the first line lies at y = 7, the second at
            // 24.
            const int y = r / 2 - 1 + t;
            p.setPen(ed_style_pen(i, ed_ctl_colour(CTL_BLACK), 1));
            p.setBackgroundMode(Qt::TransparentMode);
            p.drawLine(10, y, W - 11, y); // flat caps leave the end point out
        }
    }
    void released() override {
        notify(uintptr_t(ctlId() & 0xFFFF) | (uintptr_t(CTLN_LSTYLE) << 16), intptr_t(this));
    }
};

// ---- palclass ------------------------------------------------------------------

class EdPalclass : public EdControl {
public:
    EdPalclass(QWidget* parent, int id) : EdControl(parent, id, "palclass") {
        setBackground(kLightGrey);
        ed_create_palette();
    }
    intptr_t ctlMessage(int msg, uintptr_t wparam, intptr_t) override {
        if (msg == CTLM_GET)
            return colour_;
        if (msg == CTLM_SET) {
            // Dropping values outside 0-63 keeps colour_ within the cells that the palette of the
            // dialog can show.
            const int v = int(wparam);
            if (v >= 64 || v < 0 || v == colour_)
                return 0;
            colour_ = v;
            QPainter p(&canvas());
            fill(p);
            p.end();
            shown();
        }
        return 0;
    }

protected:
    void paintAll(QPainter& p) override {
        ed_draw_rect(p, 0, 0, width(), height(), black_pen(), Qt::NoBrush);
        ed_draw_3d_frame(p, 1, 1, width() - 1, height() - 1, 0);
        fill(p);
    }
    // Runs the palette dialog modally and keeps the old colour unless it ends with OK. The owner
    // gets no notification and has to ask with CTLM_GET.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        DlgRecord* d = ed_dlg_create(DLG_SELECT_COLOUR, ed_palclass_dialog_callback);
        if (!d)
            return;
        // The palette ignores an index of 0, but a newly built one starts with cell 0 selected, so
        // colour 0 is shown correctly too.
        ed_send_item_message(d, CTL_SELECT_PALETTE, CTLM_SET, 0, colour_);
        if (ed_dlg_run(d) == DLG_ID_OK) {
            // Must be read before ed_dlg_destroy, while the palette still exists.
            const int v = int(ed_send_item_message(d, CTL_SELECT_PALETTE, CTLM_GET, 0, 0));
            if (v != colour_) {
                colour_ = v;
                invalidate();
            }
        }
        ed_dlg_destroy(d);
    }

private:
    void fill(QPainter& p) {
        // Both corners count, so the fill is width - 13 by height - 13 pixels. At 13 pixels or
        // less the rectangle is invalid and nothing is filled.
        const QRect r(QPoint(6, 6), QPoint(width() - 8, height() - 8));
        if (r.isValid())
            p.fillRect(r, ed_ctl_colour(colour_));
    }
    int colour_ = 0; // the colour index
};

// setupUi has to run first, since it creates the children that the next two calls work on.
QDialog* build_select_colour(int, QWidget* parent) {
    auto* d = new QDialog(parent);
    Ui::EdSelectColour form;
    form.setupUi(d);
    ed_ctl_place(d);
    ed_dlg_number_controls(d);
    return d;
}

// ---- Samples -------------------------------------------------------------------

class EdClrctrl : public EdControl {
public:
    EdClrctrl(QWidget* parent, int id) : EdControl(parent, id, "clrctrl") {
        setBackground(kLightGrey);
        ed_create_palette();
    }
    intptr_t ctlMessage(int msg, uintptr_t wparam, intptr_t lparam) override {
        // The selectors are consecutive and index w_ directly: 10005 - 10003 = 2, the hatch.
        const int s = int(wparam) - CTLS_COLOUR;
        if ((msg != CTLM_GET && msg != CTLM_SET) || s < 0 || s > 3)
            return -1;
        if (msg == CTLM_GET)
            return w_[s];
        const int16_t v = int16_t(lparam);
        if (v != w_[s]) {
            w_[s] = v;
            invalidate(false);
        }
        return 0;
    }

protected:
    void paintAll(QPainter& p) override {
        const int W = width(), H = height();
        const QPen dark(ed_ctl_colour(CTL_DARKGREY), 0);
        ed_draw_rect(p, 0, 0, W, H, dark, Qt::NoBrush);
        ed_draw_rect(p, 1, 1, W - 1, H - 1, dark, Qt::NoBrush);
        const QRect in(QPoint(2, 2), QPoint(W - 3, H - 3));
        // Kind 1 shows plain grey in place of a fill. In kind 2 the background goes down first and
        // w_[0] becomes the colour of the hatch over it. Other kinds leave the interior as it was
        // cleared.
        switch (w_[3]) {
        case 0:
            p.fillRect(in, ed_ctl_colour(w_[0]));
            break;
        case 1:
            p.fillRect(in, ed_ctl_colour(CTL_GREY));
            break;
        case 2:
            p.fillRect(in, ed_ctl_colour(w_[1]));
            p.setBrushOrigin(0, 0);
            p.fillRect(in, ed_hatch_brush(w_[2], ed_ctl_colour(w_[0])));
            break;
        default:
            break;
        }
    }

private:
    int16_t w_[4] = {0, 0, 0, 0}; // colour, background, hatch, kind
};

class EdLinctrl : public EdControl {
public:
    EdLinctrl(QWidget* parent, int id) : EdControl(parent, id, "linctrl") {
        setBackground(Qt::white);
        ed_create_palette();
    }
    intptr_t ctlMessage(int msg, uintptr_t wparam, intptr_t lparam) override {
        const int s = int(wparam) - CTLS_COLOUR;
        if ((msg != CTLM_GET && msg != CTLM_SET) || s < 0 || s > 3)
            return -1;
        // One slot further than in clrctrl, because w_[0] is the background, which no selector
        // reaches. Selector 10004 gives s = 1 and so slot 2, the style.
        if (msg == CTLM_GET)
            return w_[s + 1];
        const int16_t v = int16_t(lparam);
        if (v != w_[s + 1]) {
            w_[s + 1] = v;
            invalidate(false);
        }
        return 0;
    }

protected:
    void paintAll(QPainter& p) override {
        const int W = width(), H = height();
        ed_draw_3d_frame(p, 0, 0, W, H, 0);
        const QRect in(QPoint(2, 2), QPoint(W - 3, H - 3));
        p.fillRect(in, ed_ctl_colour(w_[0]));
        if (!w_[4])
            return;
        // Widths below 1 are drawn as 1; the stored value is untouched and CTLM_GET still answers
        // it.
        const int style = w_[2], width_px = std::max<int>(1, w_[3]);
        QColor c;
        // Style 0 takes its colour through ed_ctl_colour, the other styles from the built-in table
        // with the top byte masked off. An index outside that table draws black instead of reading
        // past its ends.
        if (style == 0) {
            c = ed_ctl_colour(w_[1]);
        } else {
            const int i = w_[1];
            c = (i >= 0 && i < PAL_STANDARD_COUNT) ? QColor::fromRgb(gres_builtin_colours()[i] & 0xFFFFFF)
                                                   : QColor(0, 0, 0);
        }
        const int left = 2, right = W - 2, bottom = H - 2;
        const int y = (bottom - width_px + 4) / 2;
        p.setBackgroundMode(Qt::TransparentMode);
        p.setPen(ed_style_pen(style, c, width_px));
        p.drawLine(left + 10, y, right - 11, y);
    }

private:
    // background, colour, style, width, visible
    int16_t w_[5] = {CTL_BLACK, 0, 0, 1, 1};
};

class EdTxtctrl : public EdControl {
public:
    EdTxtctrl(QWidget* parent, int id) : EdControl(parent, id, "txtctrl") {
        setBackground(kLightGrey);
        std::memset(&d_, 0, sizeof d_);
        ed_create_palette();
    }
    intptr_t ctlMessage(int msg, uintptr_t wparam, intptr_t lparam) override {
        if (msg == CTLM_GET) {
            switch (int(wparam)) {
            case CTLS_COLOUR:
                // The whole field is copied, so the buffer must hold 32 bytes. A null pointer is
                // skipped and still answers 1.
                if (lparam)
                    std::memcpy(reinterpret_cast<char*>(lparam), d_.face, sizeof d_.face);
                return 1;
            case CTLS_BKCOLOUR: return d_.bk_colour;
            case CTLS_5: return d_.second_colour;
            case CTLS_6: return d_.text_colour;
            case CTLS_FLAGS: return intptr_t(d_.flags);
            case CTLS_HEIGHT: return d_.height;
            // paintAll overwrites this width, so after a new face or height it is up to date only
            // once the control has painted.
            case CTLS_CHARW: return d_.char_width;
            default: return 0;
            }
        }
        if (msg != CTLM_SET)
            return 0;
        switch (int(wparam)) {
        case CTLS_COLOUR:
            set_face(reinterpret_cast<const char*>(lparam));
            break;
        case CTLS_BKCOLOUR: d_.bk_colour = int32_t(lparam & 0x7F); break;
        case CTLS_5: d_.second_colour = int32_t(lparam & 0x7F); break;
        case CTLS_6: d_.text_colour = int32_t(lparam & 0x7F); break;
        case CTLS_FLAGS: d_.flags = uint32_t(lparam); break;
        case CTLS_HEIGHT: d_.height = int32_t(lparam); break;
        case CTLS_CHARW: d_.char_width = int32_t(lparam); break;
        case CTLS_HEIGHT16: d_.height = int32_t(lparam & 0xFFFF); break;
        // Only the pointer is kept and paintAll uses it at each paint, so the drawing must stay
        // alive until another one or null is set.
        case CTLS_DRAWING: d_.drawing = reinterpret_cast<DrawingRecord*>(lparam); break;
        default: break;
        }
        invalidate(false);
        return 0;
    }

protected:
    void paintAll(QPainter& p) override;

private:
    void set_face(const char* text) {
        // Clearing the whole field and then copying at most 31 bytes keeps the name terminated.
        std::memset(d_.face, 0, sizeof d_.face);
        if (!text)
            return;
        // When no font is listed, the word itself is stored as the face name below.
        if (!strcasecmp(text, "DEFAULT")) {
            const GdiFont* list = nullptr;
            if (gres_font_list(&list) > 0 && list) {
                std::memcpy(d_.face, list[0].face, strnlen(list[0].face, sizeof d_.face - 1));
                return;
            }
        }
        std::memcpy(d_.face, text, strnlen(text, sizeof d_.face - 1));
    }
    // Without a drawing that has a surface, height and character width are plain pixels.
    bool converts() const { return d_.drawing && d_.drawing->surface; }
    TextSampleData d_;
};

void EdTxtctrl::paintAll(QPainter& p) {
    const int W = width(), H = height();
    // 1. The face's description, or a blank one with only the name.
    GdiFont desc;
    std::memset(&desc, 0, sizeof desc);
    // Copies as many bytes as the target holds, so GdiFont::face must not be longer than the 32
    // bytes of d_.face.
    std::memcpy(desc.face, d_.face, sizeof desc.face);
    const GdiFont* list = nullptr;
    const int n = gres_font_list(&list);
    for (int i = 0; i < n && list; ++i)
        if (!strcasecmp(list[i].face, d_.face)) {
            desc = list[i];
            break;
        }
    // 2. The background.
    p.fillRect(QRect(QPoint(2, 2), QPoint(W - 3, H - 3)), kLightGrey);
    // 3. The height in device pixels.
    int32_t height = d_.height;
    if (converts()) {
        // Mapping both ends of a vertical line cancels the drawing's offset, and the absolute
        // value allows for a flipped y axis.
        GobjPoint pt[2] = {{0, 0}, {0, d_.height}};
        gdraw_lp_to_dp(d_.drawing, pt, 2);
        height = std::abs(pt[1].y - pt[0].y);
    }
    // 4. Weight and styles.
    int weight = desc.weight;
    bool italic = desc.italic, underline = desc.underline, draft = false;
    // Any flag, even one for placement, replaces the weight and styles of the installed face: with
    // TXS_CENTRE alone a bold face is shown at 400. Only flags of 0 let the face's own description
    // count.
    if (d_.flags) {
        weight = (d_.flags & TXS_BOLD) ? 700 : 400;
        italic = d_.flags & TXS_ITALIC;
        underline = d_.flags & TXS_UNDERLINE;
        draft = d_.flags & TXS_DRAFT;
    }
    // 5. The font and the character width.
    QFont f(ed_qs(desc.face));
    // A height of 0 leaves the font at its default size; Qt accepts only pixel sizes above 0.
    if (height)
        f.setPixelSize(std::max(1, std::abs(int(height))));
    f.setWeight(weight >= 600 ? QFont::Bold : QFont::Normal);
    f.setItalic(italic);
    f.setUnderline(underline);
    if (draft)
        f.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics fm(f);
    const int ch = std::max(1, fm.height());
    const int fh = height ? std::abs(int(height)) : ch;
    // Scales the mean of the widest and the average width to the wanted height, in thousandths so
    // that integer division keeps the fraction. Height 20, font height 25 and widths 30 and 10
    // give 800 * 20 / 1000 = 16.
    int32_t cw = (fh * 1000 / ch) * ((fm.maxWidth() + fm.averageCharWidth()) / 2) / 1000;
    if (converts()) {
        GobjPoint pt[2] = {{0, 0}, {cw, 0}};
        gdraw_dp_to_lp(d_.drawing, pt, 2);
        cw = std::abs(pt[1].x - pt[0].x);
    }
    d_.char_width = cw;
    // 6.-7. Colours, placement and the sample.
    const QString text = QString::fromLatin1(ed_txtctrl_sample, 16);
    const int cx = fm.horizontalAdvance(text);
    // Centre wins over right. With W = 100 and a text of 60 the start is 20 centred and 36 at the
    // right. A text of 120 would start at -10 centred; the next test moves it to 4, so its
    // beginning stays visible.
    int x = (d_.flags & TXS_CENTRE) ? (W - cx) / 2 : (d_.flags & TXS_RIGHT) ? W - cx - 4 : 2;
    if (x < 4 || x > W - 4)
        x = 4;
    // Bottom is the default: with H = 40 and ch = 16, y is 4 at the top, 12 in the middle and 20
    // at the bottom.
    int y = (d_.flags & TXS_TOP) ? 4 : (d_.flags & TXS_MIDDLE) ? (H - ch) / 2 : H - ch - 4;
    if (y < 4)
        y = 4;
    p.save();
    p.setClipRect(QRect(QPoint(2, 2), QPoint(W - 3, H - 3)));
    if (d_.flags & TXS_OPAQUE)
        p.fillRect(QRect(x, y, cx, ch), ed_ctl_colour(d_.bk_colour));
    p.setFont(f);
    p.setPen(ed_ctl_colour(d_.text_colour));
    // drawText takes the baseline, hence the ascent added to the top of the text.
    p.drawText(QPoint(x, y + fm.ascent()), text);
    p.restore();
    // 8. The frame.
    ed_draw_3d_frame(p, 0, 0, W, H, 0);
}

} // namespace

int ed_palclass_dialog_callback(DlgEvent* event, void* value, void*) {
    if (!event || !event->dialog)
        return 0;
    const int id = event->control_id;
    if (id == DLG_ID_OK || id == DLG_ID_CANCEL) {
        ed_dlg_end(event->dialog, id);
        return 0;
    }
    if (id != CTL_SELECT_PALETTE)
        return 0;
    // A double click in the palette counts as OK: ed_dlg_run then answers DLG_ID_OK and EdPalclass
    // takes the colour.
    if ((((uintptr_t)value >> 16) & 0xFFFF) == CTLN_COLORPAL_DBL)
        ed_dlg_end(event->dialog, DLG_ID_OK);
    return 1;
}

void ed_palclass_register_dialog(void) {
    ed_dlg_register(DLG_SELECT_COLOUR, build_select_colour);
}

// The classes sit in an unnamed namespace, so other files can create them only through these
// makers and handle them as EdControl.
EdControl* ed_make_colorpal(QWidget* parent, int id) { return new EdColorpal(parent, id); }
EdControl* ed_make_palclass(QWidget* parent, int id) { return new EdPalclass(parent, id); }
EdControl* ed_make_matctrl(QWidget* parent, int id) { return new EdMatctrl(parent, id); }
EdControl* ed_make_lstyle(QWidget* parent, int id) { return new EdLstyle(parent, id); }
EdControl* ed_make_clrctrl(QWidget* parent, int id) { return new EdClrctrl(parent, id); }
EdControl* ed_make_linctrl(QWidget* parent, int id) { return new EdLinctrl(parent, id); }
EdControl* ed_make_txtctrl(QWidget* parent, int id) { return new EdTxtctrl(parent, id); }
