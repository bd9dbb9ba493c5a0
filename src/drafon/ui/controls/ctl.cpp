// ctl: the control base, the factory, the shared palette and the painting
// rules of the editor's custom controls.
#include "src/drafon/ui/controls/ctl.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>

#include <cstring>
#include <strings.h>

#include "graphics/pal.h"
#include "src/drafon/ui/controls/ctl_classes.h"
#include "src/drafon/ui/controls/ctl_sample.h"
#include "src/drafon/ui/controls/ctl_small.h"
#include "src/drafon/ui/ed_dlg.h"

namespace {

struct ClassEntry {
    const char* name;                 // class name
    EdControl* (*make)(QWidget*, int); // its maker
};

// The classes in registration order.
const ClassEntry kClasses[] = {
    {"blink", ed_make_blink},           {"arrclass", ed_make_arrclass},
    {"colorpal", ed_make_colorpal},     {"palclass", ed_make_palclass},
    {"matctrl", ed_make_matctrl},       {"limclass", ed_make_limclass},
    {"penlimit", ed_make_penlimit},     {"symclass", ed_make_symclass},
    {"linctrl", ed_make_linctrl},       {"lstyle", ed_make_lstyle},
    {"clrctrl", ed_make_clrctrl},       {"txtctrl", ed_make_txtctrl},
    {"static_bmp", ed_make_static_bmp}, {"static_nbmp", ed_make_static_nbmp},
    {"tvarclass", ed_make_tvarclass},
};
const int kClassCount = int(sizeof kClasses / sizeof kClasses[0]);

// Gate of the factory: ed_ctl_create and ed_ctl_class_name return null until
// ed_ctl_register_classes has set it.
int registered = 0;          // classes registered (0 or all)
bool palette_made = false;   // ed_control_palette exists
uint32_t palette[CTL_PALETTE_SIZE];
QColor caption_bk, caption_text; // read once at registration

intptr_t control_handler(QWidget* control, int msg, uintptr_t first, intptr_t second) {
    return ed_ctl_send(control, msg, first, second);
}

// Hands a notification to the dialog the control lies in, with the value
// the dialog framework's table gives.
void to_dialog(EdControl* c, uintptr_t wparam, intptr_t lparam) {
    // Two layouts are told apart by where the code sits. A code in bits 16-31 of wparam
    // (CTLN_LSTYLE, CTLN_MATCTRL) carries no value, so the control is asked for it with CTLM_GET.
    int code = int((wparam >> 16) & 0xFFFF);
    if (code == CTLN_LSTYLE || code == CTLN_MATCTRL) {
        ed_dlg_control_notify(c, code, c->ctlMessage(CTLM_GET, 0, 0));
        return;
    }
    // Here the code is in bits 16-31 of lparam and the value in the low half: (CTLN_COLORPAL <<
    // 16) | 7 delivers 7. Any other code is dropped.
    code = int(((uintptr_t)lparam >> 16) & 0xFFFF);
    if (code == CTLN_COLORPAL || code == CTLN_COLORPAL_DBL)
        ed_dlg_control_notify(c, code, lparam & 0xFFFF);
}

} // namespace

// ---- EdControl ---------------------------------------------------------------

EdControl::EdControl(QWidget* parent, int id, const char* class_name)
    : QWidget(parent), id_(id), class_name_(class_name) {
    setProperty("ctlId", id);
    // paintEvent covers the whole exposed area from img_, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &EdControl::ctlNotify, this,
            [this](uintptr_t w, intptr_t l) { to_dialog(this, w, l); });
}

EdControl::~EdControl() = default;

intptr_t EdControl::ctlMessage(int, uintptr_t, intptr_t) {
    return 0;
}

void EdControl::paintAll(QPainter&) {}

// Only marks the image stale; the drawing is done in redraw, so several calls before the next
// paint cost one paintAll. The last call decides whether the background is erased.
void EdControl::invalidate(bool erase) {
    dirty_ = true;
    noerase_ = !erase;
    update();
}

void EdControl::redraw() {
    // A QImage with a zero side is null and cannot be painted on, so a 0 x 20 widget gets a 1 x 20
    // image.
    const QSize s = size().expandedTo(QSize(1, 1));
    if (img_.size() != s) {
        QImage n(s, QImage::Format_RGB32);
        n.fill(Qt::white);
        img_ = n;
        dirty_ = true;
        noerase_ = false; // a new image is always erased
    }
    if (!dirty_)
        return;
    // Cleared before paintAll: an invalidate made while painting then stays pending, and a nested
    // call of image or canvas returns at once instead of recursing.
    dirty_ = false;
    // Without a valid bg_, or after invalidate(false), paintAll draws over the previous picture.
    if (bg_.isValid() && !noerase_)
        img_.fill(bg_);
    noerase_ = false;
    QPainter p(&img_);
    paintAll(p);
}

const QImage& EdControl::image() {
    redraw();
    return img_;
}

QImage& EdControl::canvas() {
    // Pending painting is done first, otherwise the next redraw would paint over what the caller
    // draws. The caller must still request the widget update itself.
    redraw();
    return img_;
}

void EdControl::paintEvent(QPaintEvent* event) {
    redraw();
    QPainter p(this);
    // Image and widget share coordinates, so the exposed rectangle serves as both source and
    // target.
    p.drawImage(event->rect(), img_, event->rect());
}

void EdControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dirty_ = true;
}

// ---- Factory -----------------------------------------------------------------

EdControl* ed_ctl_create(const char* class_name, QWidget* parent, int id, const QRect& geometry) {
    if (!class_name || !registered)
        return nullptr;
    for (const ClassEntry& e : kClasses)
        if (!strcasecmp(e.name, class_name)) {
            EdControl* c = e.make(parent, id);
            if (!c)
                return nullptr;
            // The geometry is set before created(), so that the hook sees the control's final
            // size.
            c->setGeometry(geometry);
            c->created();
            return c;
        }
    return nullptr;
}

int ed_ctl_register_classes(void) {
    registered = kClassCount;
    ed_ctl_init_resources();
    ed_palclass_register_dialog();
    // The caption colours are a snapshot: a later change of the application palette shows only
    // after another registration.
    const QPalette pal = QApplication::palette();
    caption_bk = pal.color(QPalette::Active, QPalette::Highlight);
    caption_text = pal.color(QPalette::Active, QPalette::HighlightedText);
    ed_set_control_handler(control_handler);
    return registered;
}

const char* ed_ctl_class_name(int index) {
    return (index >= 0 && index < registered) ? kClasses[index].name : nullptr;
}

int ed_ctl_place(QWidget* dialog) {
    if (!dialog)
        return 0;
    int placed = 0;
    // Placeholders are gathered before any is replaced, since the loop below changes the child
    // tree. QPointer turns null when a nested placeholder dies with its parent.
    QList<QPointer<QWidget>> holders; // placeholders (deleting one frees its children)
    for (QWidget* w : dialog->findChildren<QWidget*>())
        if (w->property("ctlClass").isValid() && !qobject_cast<EdControl*>(w))
            holders.append(w);
    for (const QPointer<QWidget>& h : holders) {
        QWidget* w = h.data();
        if (!w)
            continue;
        const QVariant cls = w->property("ctlClass");
        // The ctlId property wins; without it the number comes from the object name, "ctl_1208"
        // giving 1208. A name with no number after the prefix gives 0.
        int id = w->property("ctlId").isValid() ? w->property("ctlId").toInt() : 0;
        const QString name = w->objectName();
        if (!w->property("ctlId").isValid() && name.startsWith("ctl_"))
            id = name.mid(4).toInt();
        // The control gets the placeholder's own parent because the geometry is relative to it.
        // When no control can be made the placeholder stays and is not counted.
        EdControl* c = ed_ctl_create(cls.toString().toLatin1().constData(), w->parentWidget(), id,
                                     w->geometry());
        if (!c)
            continue;
        c->setObjectName(name);
        // Puts the control right behind the placeholder in the focus chain, so it inherits that
        // position once the placeholder is deleted.
        QWidget::setTabOrder(w, c);
        // isHidden tells an explicitly hidden widget from one whose dialog is merely not shown
        // yet; isVisible would be false for both.
        c->setVisible(!w->isHidden());
        delete w;
        ++placed;
    }
    return placed;
}

intptr_t ed_ctl_send(QWidget* control, int msg, uintptr_t wparam, intptr_t lparam) {
    auto* c = qobject_cast<EdControl*>(control);
    return c ? c->ctlMessage(msg, wparam, lparam) : 0;
}

// ---- Palette and painting ----------------------------------------------------

void ed_create_palette(void) {
    if (palette_made)
        return;
    std::memcpy(palette, gres_standard_colours(), sizeof palette);
    palette_made = true;
}

const uint32_t* ed_control_palette(void) {
    return palette_made ? palette : nullptr;
}

QColor ed_ctl_colour(int index) {
    if (!palette_made || index < 0 || index >= CTL_PALETTE_SIZE)
        return QColor(0, 0, 0);
    // Entries are read as 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0.
    return QColor::fromRgb(palette[index] & 0xFFFFFF);
}

QColor ed_ctl_caption_bk(void) {
    return caption_bk.isValid() ? caption_bk : QColor(0, 0, 128);
}

QColor ed_ctl_caption_text(void) {
    return caption_text.isValid() ? caption_text : QColor(255, 255, 255);
}

namespace {
// A one-pixel polyline of axis-parallel segments, the last point excluded.
void poly3(QPainter& p, QColor c, QPoint a, QPoint b, QPoint d) {
    // Width 0 is Qt's cosmetic pen, one pixel wide under any painter scaling.
    p.setPen(QPen(c, 0));
    auto seg = [&p](QPoint from, QPoint to) {
        const int dx = (to.x() > from.x()) - (to.x() < from.x());
        const int dy = (to.y() > from.y()) - (to.y() < from.y());
        if (!dx && !dy)
            return;
        // drawLine includes both ends, so the end is pulled back one pixel: (0,9) to (9,9) paints
        // x 0-8, and the next segment starts with (9,9).
        p.drawLine(from, QPoint(to.x() - dx, to.y() - dy));
    };
    seg(a, b);
    seg(b, d);
}
} // namespace

void ed_draw_3d_frame(QPainter& p, int x, int y, int a, int b, int sunken) {
    const QColor dark = ed_ctl_colour(CTL_DARKGREY);
    const QColor white = ed_ctl_colour(CTL_WHITE);
    // The first colour goes to the bottom and right edges, the second to the left and top; sunken
    // swaps them.
    const QColor first = sunken ? white : dark;
    const QColor second = sunken ? dark : white;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    poly3(p, first, {x, b - 1}, {a - 1, b - 1}, {a - 1, y});
    poly3(p, first, {x + 2, b - 2}, {a - 2, b - 2}, {a - 2, y});
    // Drawn after the first colour, so it wins the shared bottom-left pixel. a and b are
    // exclusive: 0, 0, 10, 10 frames pixels 0-9.
    poly3(p, second, {x, b - 1}, {x, y}, {a - 1, y});
    poly3(p, second, {x + 1, b - 2}, {x + 1, y + 1}, {a - 2, y + 1});
    p.restore();
}

void ed_draw_rect(QPainter& p, int left, int top, int right, int bottom, const QPen& pen,
                  const QBrush& brush) {
    if (right <= left || bottom <= top)
        return;
    p.save();
    // right and bottom are exclusive. The fill comes first so that the outline lies on top of it.
    if (brush.style() != Qt::NoBrush)
        p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), brush);
    if (pen.style() != Qt::NoPen) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen reaches one pixel beyond the QRect, hence the 2: for 0-10
        // the rectangle spans 0-8 and the outline lands on 0 and 9.
        p.drawRect(QRect(QPoint(left, top), QPoint(right - 2, bottom - 2)));
    }
    p.restore();
}

void ed_draw_double_outline(QPainter& p, const QRect& r, const QPen& pen, const QBrush& brush) {
    // QRect's right and bottom are inclusive, so 1 is added. For pixels 0-9 the outlines lie on 0
    // and 9, then on 1 and 8; the second has no brush and keeps the fill.
    ed_draw_rect(p, r.left(), r.top(), r.right() + 1, r.bottom() + 1, pen, brush);
    ed_draw_rect(p, r.left() + 1, r.top() + 1, r.right(), r.bottom(), pen, Qt::NoBrush);
}

QBrush ed_hatch_brush(int index, QColor c) {
    // Qt's FDiagPattern runs down to the right, as the platform's forward
    // diagonal ("\"); BDiagPattern up to the right ("/").
    static const Qt::BrushStyle kHatch[6] = {Qt::VerPattern,   Qt::HorPattern,
                                             Qt::BDiagPattern, Qt::FDiagPattern,
                                             Qt::CrossPattern, Qt::DiagCrossPattern};
    // An index out of range yields a brush that ed_draw_rect takes as no fill.
    if (index < 0 || index > 5)
        return QBrush(Qt::NoBrush);
    return QBrush(c, kHatch[index]);
}

QPen ed_style_pen(int style, QColor c, int width) {
    QPen pen(c, width > 1 ? width : 0);
    // Qt's default square cap would lengthen each dash and narrow the gaps.
    pen.setCapStyle(Qt::FlatCap);
    // Dash styles apply to thin pens only; a wider pen is solid whatever the style.
    if (width > 1)
        return pen;
    switch (style) {
    case 1:
        pen.setDashPattern({3, 3});
        break;
    case 2:
        pen.setDashPattern({18, 6});
        break;
    case 3:
        // Lengths alternate dash and gap: 9 on, 6 off, 3 on, 6 off, repeating every 24 pixels.
        pen.setDashPattern({9, 6, 3, 6});
        break;
    default:
        break;
    }
    return pen;
}

void ed_draw_focus_rect(QImage& image, const QRect& r) {
    if (r.isEmpty())
        return;
    auto inv = [&image](int x, int y) {
        // Inverting makes a second call with the same rectangle restore the image. Alpha is forced
        // back to opaque, and pixels outside the image are skipped.
        if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
            image.setPixel(x, y, ~image.pixel(x, y) | 0xFF000000u);
    };
    // Every other pixel along the border, as the platform's dotted pen.
    for (int x = r.left(); x <= r.right(); x += 2) {
        inv(x, r.top());
        // On a one-row rectangle both edges coincide, and inverting a pixel twice would erase the
        // dot; the column check below does the same.
        if (r.bottom() != r.top())
            inv(x, r.bottom());
    }
    // Starts two below the top and stops before the bottom, so no corner is inverted a second
    // time.
    for (int y = r.top() + 2; y < r.bottom(); y += 2) {
        inv(r.left(), y);
        if (r.right() != r.left())
            inv(r.right(), y);
    }
}
