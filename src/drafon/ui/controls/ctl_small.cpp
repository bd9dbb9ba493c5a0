// ctl_small: static_bmp, static_nbmp, blink and arrclass.
#include "src/drafon/ui/controls/ctl_small.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <cstring>

#include "base/msg.h"
#include "graphics/gr_event.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/controls/ctl_classes.h"
#include "src/drafon/ui/ed_text.h"

// Makes the bitmap resources available and implements small controls: pictures chosen by control
// id, a word that steps through three states, and a strip of pictures with one current. When the
// resources are linked from a static library, this function must run before such controls load
// bitmaps; Qt also requires the macro to stand outside any namespace. State changes are drawn
// straight onto the canvas and followed by shown(), while paintAll rebuilds the same picture from
// the stored state. None of these controls notifies its owner, which asks for the value with
// CTLM_GET.
void ed_ctl_init_resources(void) {
    Q_INIT_RESOURCE(ed_bitmaps);
}

namespace {

// Id 1021 becomes ":/bmp/1021.png". A missing file gives a null pixmap and no error, so the users
// test isNull().
QPixmap load_bitmap(int id) {
    return QPixmap(QString(":/bmp/%1.png").arg(id));
}

// ---- static_bmp, static_nbmp -----------------------------------------------------

class EdStaticBmp : public EdControl {
public:
    EdStaticBmp(QWidget* parent, int id, bool stretch)
        : EdControl(parent, id, stretch ? "static_bmp" : "static_nbmp"), stretch_(stretch),
          bmp_(load_bitmap(id)) {
        setBackground(palette().color(QPalette::Window));
    }

protected:
    void paintAll(QPainter& p) override {
        const int W = width(), H = height();
        if (stretch_) {
            ed_draw_rect(p, 0, 0, W, H, QPen(QColor(0, 0, 0), 0), Qt::NoBrush);
            // The picture is scaled to fit inside the one-pixel frame; without a bitmap the frame
            // alone is shown.
            if (!bmp_.isNull())
                p.drawPixmap(QRect(1, 1, W - 2, H - 2), bmp_);
        } else if (!bmp_.isNull()) {
            p.drawPixmap(0, 0, bmp_);
        }
    }

private:
    bool stretch_;
    QPixmap bmp_; // the bitmap of the control's id (null when it failed)
};

// ---- blink -----------------------------------------------------------------------

class EdBlink : public EdControl {
public:
    EdBlink(QWidget* parent, int id) : EdControl(parent, id, "blink") { setBackground(Qt::white); }
    intptr_t ctlMessage(int msg, uintptr_t, intptr_t lparam) override {
        if (msg == CTLM_GET)
            return state_;
        if (msg == CTLM_SET) {
            // Only the low word counts, so -1 arrives as 65535 and is ignored like any value above
            // 2.
            const int v = int(lparam & 0xFFFF);
            if (v < 3 && v != state_) {
                state_ = int16_t(v);
                draw_now();
            }
        }
        return 0;
    }

protected:
    void paintAll(QPainter& p) override { text(p); }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        // Each left press moves on one state: 0, 1, 2 and back to 0.
        state_ = int16_t((state_ + 1) % 3);
        draw_now();
    }

private:
    void text(QPainter& p) {
        static const char* const kKeys[3] = {"BLINKNONE", "BLINKSLOW", "BLINKFAST"};
        // When the lookup finds no text, the key itself is shown.
        const char* t = msg_lookup(kKeys[state_ % 3]);
        p.setPen(QColor(0, 0, 0));
        p.setFont(font());
        p.drawText(QRect(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignTop,
                   ed_qs(t ? t : kKeys[state_ % 3]));
    }
    void draw_now() {
        QImage& img = canvas();
        QPainter p(&img);
        p.setClipRect(rect());
        // The old word has to be wiped first, since the new one may be shorter.
        p.fillRect(rect(), QColor(255, 255, 255));
        text(p);
        p.end();
        shown();
    }
    int16_t state_ = 0; // 0 none, 1 slow, 2 fast
};

// ---- arrclass --------------------------------------------------------------------

const uint16_t kSet0[] = {1021, 1022, 1023, 1024, 1025, 1026};
const uint16_t kSet2[] = {1027, 1028, 1029, 1030};
struct ArrowSet {
    const uint16_t* ids; // resource ids
    int count;           // bitmaps
};
// Set 1 is the first four pictures of set 0. No count may exceed the six places of pics_.
const ArrowSet kSets[3] = {{kSet0, 6}, {kSet0, 4}, {kSet2, 4}};

class EdArrclass : public EdControl {
public:
    EdArrclass(QWidget* parent, int id) : EdControl(parent, id, "arrclass") {
        setBackground(QColor(0, 0, 0));
        setFocusPolicy(Qt::StrongFocus);
        // Leaves loaded at 0, so painting, mouse and arrow keys do nothing until CTLM_LOAD brings
        // a set.
        std::memset(&d_, 0, sizeof d_);
    }
    intptr_t ctlMessage(int msg, uintptr_t wparam, intptr_t) override {
        switch (msg) {
        case CTLM_LOAD:
            load(int(wparam));
            return 0;
        case CTLM_GET:
            return d_.loaded ? d_.current : 0;
        case CTLM_SET:
            choose(int(wparam));
            return 0;
        case CTL_WM_GETDLGCODE:
            // Tells the dialog to leave the arrow keys to this control, where they move the
            // choice.
            return CTL_DLGC_WANTARROWS;
        default:
            return 0;
        }
    }
    const ArrclassData& data() const { return d_; }

protected:
    void paintAll(QPainter& p) override {
        if (!d_.loaded)
            return;
        p.fillRect(rect().adjusted(1, 1, -1, -1), QColor(0, 0, 0));
        for (int i = 0; i < d_.count; ++i)
            picture(p, i, i == d_.current);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !d_.loaded)
            return;
        const QPoint q = e->position().toPoint();
        if (!rect().adjusted(2, 2, -2, -2).contains(q))
            return;
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        // Pictures repeat every width + 1 pixels: at width 24, x = 60 gives 60 / 25 = 2. choose
        // refuses an index past the last picture.
        choose(q.x() / (d_.width + 1));
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() != Qt::Key_Left && e->key() != Qt::Key_Right) {
            EdControl::keyPressEvent(e);
            return;
        }
        // Arrows with Ctrl or Shift are swallowed without effect. At either end the choice stops
        // and does not wrap round.
        if (!d_.loaded || (gr_key_modifiers() & (GR_KM_CTRL | GR_KM_SHIFT)))
            return;
        const int n = d_.current + (e->key() == Qt::Key_Left ? -1 : 1);
        if (n >= 0 && n < d_.count)
            choose(n);
    }
    void focusInEvent(QFocusEvent* e) override {
        EdControl::focusInEvent(e);
        d_.focus = 1;
        focus_rect();
    }
    void focusOutEvent(QFocusEvent* e) override {
        EdControl::focusOutEvent(e);
        d_.focus = 0;
        focus_rect();
    }

private:
    void picture(QPainter& p, int i, bool inverted) {
        if (i < 0 || i >= d_.count || pics_[i].isNull())
            return;
        // RGB32 is opaque, so each drawing fully covers the earlier one, inverted or not, and
        // choose need not erase anything.
        QImage img = pics_[i].toImage().convertToFormat(QImage::Format_RGB32);
        if (inverted)
            img.invertPixels();
        p.drawImage(2 + i * (d_.width + 1), 2, img);
    }
    void load(int set) {
        if (set < 0 || set > 2)
            return;
        // Clears all six places, or the last two pictures of set 0 would stay behind when a set of
        // four follows.
        for (QPixmap& pm : pics_)
            pm = QPixmap();
        d_.loaded = 0;
        const ArrowSet& s = kSets[set];
        for (int i = 0; i < s.count; ++i)
            pics_[i] = load_bitmap(s.ids[i]);
        // The first bitmap sets the spacing for the whole set; 24 stands in when it failed to
        // load.
        d_.width = pics_[0].isNull() ? 24 : pics_[0].width();
        d_.height = pics_[0].isNull() ? 24 : pics_[0].height();
        d_.current = 0;
        d_.count = s.count;
        d_.set = s.ids;
        // Set once all fields are filled but before the resize and invalidate, because paintAll
        // draws nothing while it is 0.
        d_.loaded = 1;
        // Six pictures of 24 by 24 give 25 * 6 + 3 = 153 by 28 pixels.
        resize((d_.width + 1) * d_.count + 3, d_.height + 4);
        invalidate();
    }
    void choose(int index) {
        if (!d_.loaded || index < 0 || index >= d_.count || index == d_.current)
            return;
        const int old = d_.current;
        d_.current = index;
        QPainter p(&canvas());
        // Only the two pictures concerned are redrawn: the old one plain, the new one inverted.
        picture(p, old, false);
        picture(p, index, true);
        p.end();
        shown();
    }
    void focus_rect() {
        // Gaining and losing the focus make this same call, so it relies on a second drawing
        // undoing the first.
        ed_draw_focus_rect(canvas(), rect());
        shown();
    }
    ArrclassData d_;
    QPixmap pics_[6]; // the loaded set
};

} // namespace

EdControl* ed_make_blink(QWidget* parent, int id) { return new EdBlink(parent, id); }
EdControl* ed_make_arrclass(QWidget* parent, int id) { return new EdArrclass(parent, id); }
// Both static makers share one class; the flag selects stretching with a frame or the bitmap at
// its own size.
EdControl* ed_make_static_bmp(QWidget* parent, int id) { return new EdStaticBmp(parent, id, true); }
EdControl* ed_make_static_nbmp(QWidget* parent, int id) { return new EdStaticBmp(parent, id, false); }
