// dlg_layout: dialogs laid out from the FieldDesc list of a CT.
#include "src/drafon/dialogs/dlg_layout.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <algorithm>
#include <set>
#include <string>

#include "anim/anim.h"
#include "base/key.h"
#include "cfgdb/ac_desc.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/dialogs/dlg_anim_int.h"
#include "src/drafon/ui/controls/ctl.h"

namespace {

// Pixel sizes. A column is 150 + 8 + 250 + 20 = 428 wide, the last 20 being the space before the
// next column.
enum {
    MARGIN = 10,
    LABEL_W = 150, // heading column
    CTL_X = MARGIN + LABEL_W + 8,
    CTL_W = 250, // widest control of a field
    COLUMN_W = LABEL_W + 8 + CTL_W + 20,
    ROW_H = 24, // an edit, box or combo
    GAP = 6,
    BUTTON_W = 90,
    BUTTON_H = 26,
};

// Labels of the kept radio groups, by field.
const struct {
    // Entries past a group's last label are null, and kept_label passes that on; add_radios then
    // shows the button's number.
    int field;
    const char* labels[9];
} kKeptLabels[] = {
    {1522, {"None", "Slow", "Fast"}},
    {1650, {"Solid Colors", "Split Colors"}},
    {1686, {"Count", "Units"}},
    {1690, {"Fixed", "Scientific", "Engineering"}},
    {1700, {"None", "Dot", "Plus", "Star", "Circle", "Cross", "Square", "Diamond", "Triangle"}},
    {1711, {"Solid", "Dash", "Dot", "Dash dot", "Dash dot dot", "None", "Inside"}},
    {1724, {"Steps", "Lines"}},
};

const char* kept_label(int field, int i) {
    for (const auto& k : kKeptLabels)
        if (k.field == field && i < 9 && k.labels[i])
            return k.labels[i];
    return nullptr;
}

// Falls back to the field's name when the heading is null or empty, and drops one leading star:
// "*Limit" becomes "Limit".
QString heading(const FieldDesc* f) {
    const char* h = f->heading && f->heading[0] ? f->heading : f->name ? f->name : "";
    if (*h == '*')
        ++h;
    return QString::fromLatin1(h);
}

void tag(QWidget* w, int id) {
    w->setProperty("ctlId", id);
    w->setObjectName(QString("ctl_%1").arg(id));
}

// Lays the fields out down a column, opening the next one when full.
class Placer {
public:
    explicit Placer(QDialog* d) : d_(d) {}
    // The top of a row of height h in the current column.
    QPoint row(int h) {
        // Rows of 24 pixels advance by 30, so a column takes 18 edits: the last starts at 520, and
        // the next, at 550, would end at 574, past 560. The second test keeps a row taller than a
        // whole column from opening columns without end of use: it stays in an empty one.
        if (y_ + h > DLG_LAYOUT_COLUMN_HEIGHT && y_ > MARGIN) {
            // Must come before widest_ is reset, since right() still needs the width of the column
            // being left.
            x_ = right();
            y_ = MARGIN;
            widest_ = COLUMN_W;
        }
        QPoint p(x_, y_);
        y_ += h + GAP;
        // The lowest point over all columns, as y_ starts again at the top with each new one; the
        // dialog's height comes from it.
        bottom_ = std::max<int>(bottom_, y_);
        return p;
    }
    void label(const QPoint& at, const QString& text) {
        auto* l = new QLabel(text, d_);
        l->setGeometry(at.x(), at.y() + 3, LABEL_W, ROW_H - 6);
    }
    // A control reaching to x widens the current column.
    void reach(int x) { widest_ = std::max<int>(widest_, x - x_ + 20); }
    int right() const { return x_ + widest_; }
    int bottom() const { return bottom_; }

private:
    QDialog* d_;
    int x_ = MARGIN, y_ = MARGIN, bottom_ = MARGIN, widest_ = COLUMN_W;
};

void add_edit(QDialog* d, Placer& p, const FieldDesc* f) {
    QPoint at = p.row(ROW_H);
    p.label(at, heading(f));
    auto* e = new QLineEdit(d);
    tag(e, f->id);
    if (f->width > 0)
        e->setMaxLength(f->width);
    // About 8 pixels a character, kept between 60 and 250: width 10 gives 92, width 5 gives 60 and
    // width 40 gives 250.
    const int w = std::min<int>(CTL_W, std::max<int>(60, f->width * 8 + 12));
    e->setGeometry(at.x() + LABEL_W + 8, at.y(), w, ROW_H);
}

void add_box(QDialog* d, Placer& p, int id, const QString& text) {
    // The box carries its own text, so the heading column stays empty beside it.
    QPoint at = p.row(ROW_H - 4);
    auto* b = new QCheckBox(text, d);
    tag(b, id);
    b->setGeometry(at.x() + LABEL_W + 8, at.y(), CTL_W, ROW_H - 4);
}

int key_count(const KeyValue* k) {
    int n = 0;
    for (; k; k = k->next)
        ++n;
    return n;
}

void add_radios(QDialog* d, Placer& p, const FieldDesc* f, std::set<int>& made) {
    const DlgKeptGroup* kept = dlg_kept_group(f->id);
    int n = kept ? kept->count : key_count(f->keys);
    // A group without keys still gets two buttons. The upper bound of 16 matches the 16 ids that
    // filling and reading a radio field try.
    if (n <= 0)
        n = 2;
    if (n > 16)
        n = 16;
    QPoint at = p.row(ROW_H - 6);
    p.label(at, heading(f));
    // All buttons have the dialog as parent, and Qt would treat them as one exclusive set; a
    // button group per field keeps a click in one field from clearing another. Kept groups get
    // none, and their automatic exclusion is turned off below, so their marks are set by code.
    QButtonGroup* group = kept ? nullptr : new QButtonGroup(d);
    const KeyValue* k = f->keys;
    for (int i = 0; i < n; ++i) {
        if (made.count(f->id + i))
            continue;
        made.insert(f->id + i);
        QString text;
        // The text comes from the key's text, else the key's name, else the kept group's label,
        // else the button's number.
        if (k)
            text = QString::fromLatin1(k->text[0] ? k->text : k->name);
        else if (const char* l = kept_label(f->id, i))
            text = QString::fromLatin1(l);
        else
            text = QString::number(i);
        if (k)
            k = k->next;
        auto* r = new QRadioButton(text, d);
        tag(r, f->id + i);
        if (group)
            group->addButton(r);
        else
            r->setAutoExclusive(false);
        // The first button shares the heading's row; the others take a row of their own.
        QPoint rp = i ? p.row(ROW_H - 6) : at;
        r->setGeometry(rp.x() + LABEL_W + 8, rp.y(), CTL_W, ROW_H - 6);
    }
}

// Makes the control without entries; dlg_fill_controls adds the key names, or the security
// classes, later.
void add_list(QDialog* d, Placer& p, const FieldDesc* f, bool combo) {
    const int h = combo ? ROW_H : 84;
    QPoint at = p.row(h);
    p.label(at, heading(f));
    QWidget* w = combo ? static_cast<QWidget*>(new QComboBox(d)) : new QListWidget(d);
    tag(w, f->id);
    w->setGeometry(at.x() + LABEL_W + 8, at.y(), std::min<int>(CTL_W, 200), h);
}

void add_custom(QDialog* d, Placer& p, const char* cls, int id, const QString& text, int w, int h) {
    QPoint at = p.row(h);
    p.label(at, text);
    EdControl* c = ed_ctl_create(cls, d, id, QRect(at.x() + LABEL_W + 8, at.y(), w, h));
    p.reach(at.x() + LABEL_W + 8 + w);
    // The control may have made itself taller than asked, and the rest is reserved here. GAP is
    // taken off because row adds it again: 50 instead of 36 pixels calls row(8), which advances by
    // 14.
    if (c && c->height() > h)
        p.row(c->height() - h - GAP);
}

// A row control: as wide as its cells in the dialog's font; it rounds its
// height when first shown (to 4 rows of whole height), room is kept for it.
void add_rows(QDialog* d, Placer& p, const char* cls, int id, int control) {
    const int cw = QFontMetrics(d->font()).averageCharWidth() + 1;
    const int sbw = d->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int w = control == CTL_PENLIMIT ? CTL_W : std::max<int>(CTL_W, 56 * cw + sbw + 8);
    const int h = 4 * 26 + 16;
    add_custom(d, p, cls, id, "Limits", w, h);
    // The height of 120 becomes 4 * (112 / 4) + 16 = 128 when shown, so the 8 extra pixels are
    // reserved as row(2) plus the gap.
    const int shown = 4 * ((h - 8) / 4) + 16;
    if (shown > h)
        p.row(shown - h - GAP);
}

// The row control of a row control type, with its id.
const char* row_class(int control, int* id) {
    // The id depends on the control type and not on the field, and it is the id under which
    // dlg_fields.cpp looks the row control up.
    switch (control) {
    case CTL_SYMLIMIT:
        *id = DLG_ANIM_SYMBOLS;
        return "symclass";
    case CTL_PENLIMIT:
        *id = DLG_ANIM_PENLIMITS;
        return "penlimit";
    default:
        *id = DLG_ANIM_LIMITS;
        return "limclass";
    }
}

void add_field(QDialog* d, Placer& p, const FieldDesc* f, std::set<int>& made) {
    // The same ids in the same order as in modifier_boxes of dlg_fields.cpp; the names below
    // follow that order.
    static const int k1529[3] = {1529, 1532, 1533};
    static const int k2090[3] = {2090, 2088, 2089};
    static const char* const kMods[3] = {"Shift", "Alt", "Ctrl"};
    switch (f->control) {
    case CTL_STATIC:
    case CTL_TEDIT:
        // insert reports true just for an id not yet in the set, so a second field with the same
        // id adds neither a control nor an empty row.
        if (made.insert(f->id).second)
            add_edit(d, p, f);
        return;
    case CTL_CHECK:
    case CTL_TOGGLE: {
        const int* boxes = f->type == ct_key ? (f->id == 1529   ? k1529
                                                : f->id == 2090 ? k2090
                                                                : nullptr)
                                             : nullptr;
        if (boxes) {
            for (int i = 0; i < 3; ++i)
                if (made.insert(boxes[i]).second)
                    add_box(d, p, boxes[i], kMods[i]);
        } else if (made.insert(f->id).second) {
            add_box(d, p, f->id, heading(f));
        }
        return;
    }
    case CTL_LISTBOX:
        if (made.insert(f->id).second)
            add_list(d, p, f, false);
        return;
    case CTL_RADIO:
        add_radios(d, p, f, made);
        return;
    case CTL_COMBO:
    case CTL_SECLIST:
        if (made.insert(f->id).second)
            add_list(d, p, f, true);
        return;
    case CTL_SYMLIMIT:
    case CTL_PENLIMIT:
    case CTL_LIMIT: {
        int id = 0;
        const char* cls = row_class(f->control, &id);
        // Many fields can carry a row control type, but they share one id, so the first of them
        // makes the control for all rows.
        if (made.insert(id).second)
            add_rows(d, p, cls, id, f->control);
        return;
    }
    case CTL_PALETTE:
        if (made.insert(f->id).second)
            add_custom(d, p, "colorpal", f->id, heading(f), 98, 98);
        return;
    case CTL_ARROW:
        if (made.insert(f->id).second)
            add_custom(d, p, "arrclass", f->id, heading(f), 160, 36);
        return;
    default:
        return;
    }
}

} // namespace

QDialog* dlg_layout_build(int id, QWidget* parent) {
    return dlg_layout_build_table(anim_find_ct_by_id(anim_task, id), parent);
}

QDialog* dlg_layout_build_table(const TableDesc* t, QWidget* parent) {
    if (!t || !t->fields)
        return nullptr;
    // The parent owns the dialog and deletes it; with a null parent the caller has to. The
    // controls belong to the dialog.
    auto* d = new QDialog(parent);
    d->setWindowTitle(QString::fromLatin1(t->title ? t->title : ""));
    Placer p(d);
    std::set<int> made;
    for (const FieldDesc* f = t->fields; f; f = f->next)
        add_field(d, p, f, made);
    const struct {
        int id;
        const char* text;
    } buttons[] = {{DLG_ANIM_OK, "OK"},
                   {DLG_ANIM_CANCEL, "Cancel"},
                   {DLG_ANIM_DELETE, "&Delete"},
                   {DLG_ANIM_HELP, "&Help"}};
    int y = MARGIN;
    // Read after all fields are placed, as a wide control or a new column moves the right edge.
    const int x = p.right();
    for (const auto& b : buttons) {
        auto* w = new QPushButton(b.text, d);
        tag(w, b.id);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit
        // would press one of them.
        w->setAutoDefault(false);
        w->setGeometry(x, y, BUTTON_W, BUTTON_H);
        y += BUTTON_H + GAP;
    }
    d->resize(x + BUTTON_W + MARGIN, std::max<int>(p.bottom(), y) + MARGIN);
    return d;
}
