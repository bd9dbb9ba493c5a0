// ed_dlg: dialogs as plain windows with a nested loop, their controls by
// id, the modal bracket and the editor's message box.
#include "src/drafon/ui/ed_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QWindow>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/host.h"
#include "src/drafon/ui/ed_text.h"
#include "src/drafon/ui/ed_ui.h"

// An accelerator hands the dialog's record in place of the event: its id
// reads as the event's control id and its (null) parent as the event's dialog.
static_assert(offsetof(DlgEvent, control) == offsetof(DlgRecord, window));
static_assert(offsetof(DlgEvent, control_id) == offsetof(DlgRecord, id));
static_assert(offsetof(DlgEvent, dialog) == offsetof(DlgRecord, parent));
// An accelerator's callback reads a DlgEvent through a DlgRecord pointer; this bound keeps such a
// read inside the record's allocation.
static_assert(sizeof(DlgEvent) <= sizeof(DlgRecord));

namespace {

// Dynamic property holding a control's id. A widget without it is skipped by the id lookup and by
// the wiring in ed_dlg_create, so plain decoration stays silent.
const char* const kIdProp = "ctlId";
// Dynamic property on the dialog's window that holds its DlgRecord as a void*; it is the one way
// back from a widget to its record.
const char* const kRecordProp = "edDlgRecord";
const char* const kFilterName = "edDlgFilter"; // objectName of a dialog's DlgFilter
const char* const kDefaultProp = "edDefaultId"; // id of the button the form marks default

// Module state.
std::map<int, DlgBuilder>& builders() {
    // A function-local static is built on first use, so a registration made during another file's
    // static initialisation already finds the map.
    static std::map<int, DlgBuilder> b;
    return b;
}
// A QPointer turns null when its widget is deleted, so a test for null is enough before use.
QPointer<QWidget> owner_window;     // the current owner window
// Raised once for each ed_dlg_run and lowered once, either by ed_dlg_end or, when the loop stopped
// without it, after the loop.
int nesting = 0;                    // nesting level of running dialog loops
int last_result = 0;                // result of the last ed_dlg_end
int modal_count = 0;                // the modal counter of ed_set_modal
QPointer<QWidget> last_created;     // the dialog created last
DlgControlHandler control_handler;  // the custom controls' messages
void (*toolbox_enable)(int on);     // the toolbox window's enable
EdModalFollower modal_follower;     // what else follows the outermost modal level
// A counter, not a flag, so brackets may nest. send_command drops notifications while it is above
// zero; ed_dlg_control_notify does not look at it.
int quiet = 0;                      // > 0 while a wrapper changes a control

// One running loop; ended is set by ed_dlg_end even before the loop runs.
struct RunningLoop {
    QEventLoop* loop;
    bool ended;
};
// Used as a stack: the back entry is the innermost dialog, and ed_dlg_end acts on that one alone.
// Each entry points to a loop on the stack of its ed_dlg_run.
std::vector<RunningLoop> loops;

// The keys that reach a running dialog's callback as accelerators (the
// dialog part of table 1003).
struct DlgAccel {
    int key;       // Qt key
    int modifiers; // Qt keyboard modifiers that must be held
    int id;        // the command id
};
const DlgAccel kAccels[] = {
    {Qt::Key_Escape, 0, DLG_ID_CANCEL},
    {Qt::Key_T, Qt::ControlModifier, 4217},
    {Qt::Key_F1, 0, 4240},
};

// Answers 0 for a widget that has no id, so callers that must tell "no id" from id 0 test the
// property first.
int control_id(const QObject* w) {
    QVariant v = w->property(kIdProp);
    return v.isValid() ? v.toInt() : 0;
}

QWidget* find_control(QWidget* dialog, int id) {
    if (!dialog)
        return nullptr;
    // The search covers all depths, so controls inside group boxes or pages are found too. With a
    // duplicated id the first one in Qt's child order wins.
    const QList<QWidget*> all = dialog->findChildren<QWidget*>();
    for (QWidget* w : all)
        if (w->property(kIdProp).isValid() && control_id(w) == id)
            return w;
    return nullptr;
}

// The class name the value table compares.
std::string class_of(QWidget* w) {
    // Read before the casts, so a custom control answers with its own class name, such as
    // "lstyle", even if it derives from a stock Qt widget.
    QVariant c = w->property("ctlClass");
    if (c.isValid())
        return c.toString().toStdString();
    if (qobject_cast<QAbstractButton*>(w))
        return "BUTTON";
    if (qobject_cast<QListWidget*>(w))
        return "LISTBOX";
    if (qobject_cast<QComboBox*>(w))
        return "COMBOBOX";
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QTextEdit*>(w))
        return "EDIT";
    if (qobject_cast<QLabel*>(w))
        return "STATIC";
    return w->metaObject()->className();
}

// 0 clear, 1 checked, 2 partly checked. The mapping is spelled out because Qt numbers the last two
// the other way round (partly 1, checked 2), so a plain cast would swap them.
int check_state(QWidget* w) {
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        switch (c->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
        }
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->isChecked() ? 1 : 0;
    return 0;
}

// A line text cut to at most max characters into buf (max + 1 bytes).
void line_text(const QString& s, char* buf, size_t max) {
    // The cut is made after the conversion, so max counts bytes of the converted text, not
    // characters of the QString.
    std::string t = ed_cp(s);
    if (t.size() > max)
        t.resize(max);
    // The extra byte copies the terminator: "abcde" with max 3 is cut to "abc" and fills 4 bytes.
    std::memcpy(buf, t.c_str(), t.size() + 1);
}

QString widget_text(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return t->toPlainText();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    // A list box has no text of its own; its current line stands for it, and no current line gives
    // an empty string.
    if (auto* l = qobject_cast<QListWidget*>(w))
        return l->currentItem() ? l->currentItem()->text() : QString();
    return w->windowTitle();
}

void set_widget_text(QWidget* w, const QString& s) {
    // Qt raises change signals inside the setters; the bracket keeps those from reaching the
    // callback as if the user had acted.
    ++quiet;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(s);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // An editable box takes the text as it is. A fixed list can only select a whole line equal
        // to it, ignoring case; without one findText gives -1 and the box ends with no selection.
        if (c->isEditable())
            c->setEditText(s);
        else
            c->setCurrentIndex(c->findText(s, Qt::MatchFixedString));
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(s);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        t->setPlainText(s);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(s);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(s);
    else
        w->setWindowTitle(s);
    --quiet;
}

void copy_out(const QString& s, int size, char* buf) {
    if (!buf || size <= 0)
        return;
    // The size given by callers includes the terminator: a buffer of 8 receives at most 7
    // characters.
    line_text(s, buf, (size_t)size - 1);
}

DlgRecord* record_of_window(QWidget* w) {
    QVariant v = w ? w->property(kRecordProp) : QVariant();
    return v.isValid() ? static_cast<DlgRecord*>(v.value<void*>()) : nullptr;
}

// Packs a control's notification the way ed_dlg_proc unpacks it: id in the low 16 bits,
// notification above. Control 1200 (0x4B0) with notification 5 gives 0x504B0; the widget itself
// travels in the last argument.
void send_command(QWidget* control, int notification) {
    DlgRecord* dlg = ed_dlg_of(control);
    if (!dlg || quiet)
        return;
    uintptr_t w = (uint32_t)(control_id(control) & 0xFFFF) | ((uintptr_t)notification << 16);
    ed_dlg_proc(dlg, DLGM_COMMAND, w, (intptr_t)control);
}

// The zero last argument together with DLGN_ACCELERATOR is what ed_dlg_proc recognises as a key
// rather than a control.
void send_accelerator(DlgRecord* dlg, int id) {
    ed_dlg_proc(dlg, DLGM_COMMAND, (uint32_t)(id & 0xFFFF) | ((uintptr_t)DLGN_ACCELERATOR << 16),
                0);
}

// Enter: a focused push button is pressed; from any other control the
// dialog's default push button (the one its form marks, else 1200) is
// pressed when it is there and enabled.  A press is a click: the callback
// sees the button's clicked event.
void press_default(DlgRecord* dlg, QWidget* from) {
    // Only a QPushButton counts as focused here; a check box or radio button holding the focus
    // still leads to the default button.
    auto* focused = qobject_cast<QPushButton*>(from);
    QAbstractButton* b = focused;
    if (b == nullptr) {
        QVariant v = dlg->window->property(kDefaultProp);
        b = qobject_cast<QAbstractButton*>(
            find_control(dlg->window, v.isValid() ? v.toInt() : DLG_ID_OK));
    }
    // A disabled or hidden button swallows the key without effect; a focused push button that is
    // disabled does not pass it on to the default one.
    if (b && b->isEnabled() && b->isVisibleTo(dlg->window))
        b->click();
}

// The dialog's filter: accelerators, Enter, the close button, button
// double clicks; Qt's own Escape and default-button handling never act.
class DlgFilter : public QObject {
public:
    // The name lets ed_popup_list find the filter again when it must wire a control made later. As
    // a child of the dialog the filter is deleted with it.
    explicit DlgFilter(QObject* parent) : QObject(parent) { setObjectName(kFilterName); }
    bool eventFilter(QObject* obj, QEvent* ev) override {
        QWidget* w = qobject_cast<QWidget*>(obj);
        // Qt sends ShortcutOverride before it matches shortcuts. Accepting it makes the key arrive
        // as an ordinary KeyPress, so a shortcut elsewhere in the program cannot take it first;
        // the command is sent on that KeyPress alone, hence once.
        if (ev->type() == QEvent::KeyPress || ev->type() == QEvent::ShortcutOverride) {
            auto* k = static_cast<QKeyEvent*>(ev);
            DlgRecord* dlg = ed_dlg_of(w);
            for (const DlgAccel& a : kAccels) {
                // The three modifiers must match exactly: Ctrl+Shift+T does not act as Ctrl+T.
                // Other modifier bits, such as the keypad one, are masked off and do not matter.
                if (k->key() != a.key ||
                    (int)(k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) !=
                        a.modifiers)
                    continue;
                if (ev->type() == QEvent::ShortcutOverride) {
                    ev->accept();
                    return true;
                }
                if (dlg)
                    send_accelerator(dlg, a.id);
                return true;
            }
            // Multi-line editors are left out because there Enter must insert a line. Elsewhere
            // the key is consumed even when no button could be pressed, so Qt does not handle it a
            // second time.
            if (ev->type() == QEvent::KeyPress &&
                (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && w &&
                !qobject_cast<QPlainTextEdit*>(w) && !qobject_cast<QTextEdit*>(w)) {
                if (dlg)
                    press_default(dlg, w);
                return true;
            }
        } else if (ev->type() == QEvent::Close && w && w->isWindow() && qobject_cast<QDialog*>(w)) {
            // The title bar's close button acts as Escape.
            ev->ignore();
            // The close event is refused, so the window stays until the callback answers the
            // cancel command, normally through ed_dlg_end.
            if (DlgRecord* dlg = ed_dlg_of(w))
                send_accelerator(dlg, DLG_ID_CANCEL);
            return true;
        } else if (ev->type() == QEvent::MouseButtonDblClick && qobject_cast<QAbstractButton*>(w)) {
            // Consumed so that Qt does not treat the double click as one more press: the user's
            // first click has already been reported as clicked, and the second arrives only as
            // this notification.
            send_command(w, DLGN_BDOUBLECLICKED);
            return true;
        }
        return false;
    }
};

// Connects one control's Qt signals to send_command and routes its events through the dialog's
// filter. ed_dlg_create calls it for each numbered widget, ed_popup_list for the list it puts in
// place of another control.
void wire_control(QWidget* w, DlgFilter* filter) {
    w->installEventFilter(filter);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (auto* p = qobject_cast<QPushButton*>(b)) {
            // The form's choice must be saved before the two calls below clear the mark;
            // press_default reads it from the window afterwards.
            if (p->isDefault())
                if (QWidget* d = p->window())
                    d->setProperty(kDefaultProp, control_id(p));
            p->setAutoDefault(false);
            p->setDefault(false);
        }
        // The button is also the context object of the connection, which therefore ends with it.
        // QAbstractButton::click raises this signal too, so a press by Enter takes the same path
        // as the mouse.
        QObject::connect(b, &QAbstractButton::clicked, b, [b] { send_command(b, DLGN_CLICKED); });
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
        // This signal comes for changes made by code as well as by the user, which is why the list
        // wrappers below raise quiet around their changes.
        QObject::connect(l, &QListWidget::currentRowChanged, l,
                         [l](int) { send_command(l, DLGN_SELCHANGE); });
        QObject::connect(l, &QListWidget::itemDoubleClicked, l,
                         [l](QListWidgetItem*) { send_command(l, DLGN_DBLCLK); });
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // Qt emits activated for a choice by the user only, even when the same line is chosen
        // again; setting the index from code does not raise it.
        QObject::connect(c, &QComboBox::activated, c, [c](int) { send_command(c, DLGN_SELCHANGE); });
        // The edit field of an editable combo box takes Enter first.
        if (QLineEdit* e = c->lineEdit())
            e->installEventFilter(filter);
    }
}

// Focuses the first control of a window that takes the focus by Tab.
void focus_first(QWidget* top) {
    // The focus chain is a ring, so arriving back at the top window means that no control
    // qualified.
    for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(top)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

// What had the keyboard before a dialog or a box took it, given back when
// it ends: the window is made active again and the control that was
// focused gets the focus (a dialog whose control is gone: its first
// control), so keys and the first click go where they went before.
class FocusKeeper {
public:
    // Must be constructed before the owner or the focus changes, since it records both as they are
    // at that moment.
    FocusKeeper() : focus_(QApplication::focusWidget()), owner_(owner_window) {}
    // Call it after ed_set_modal(1): the saved control is refused while it, or the window above
    // it, is still disabled.
    void restore() const {
        // The owner's window is preferred; the window of the saved focus serves when there was no
        // owner or it has been deleted since.
        QWidget* top = owner_ ? owner_->window() : (focus_ ? focus_->window() : nullptr);
        if (!top || !top->isVisible())
            return;
        top->activateWindow();
        if (focus_ && focus_->window() == top && focus_->isVisible() && focus_->isEnabled())
            focus_->setFocus(Qt::ActiveWindowFocusReason);
        else if (record_of_window(top) && !top->focusWidget())
            focus_first(top);
    }

private:
    QPointer<QWidget> focus_; // the focused widget, if any
    QPointer<QWidget> owner_; // the owner window of the time
};

// Releases the item records only. The widgets they point to belong to the window and go with it.
void free_controls(DlgRecord* dlg) {
    DlgRecord* c = dlg->first;
    while (c) {
        // The link is read before the record that holds it is freed.
        DlgRecord* n = c->next;
        std::free(c);
        c = n;
    }
    dlg->first = nullptr;
}

int starts_with_nocase(const QString& line, const QString& prefix) {
    return line.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

// ---- Builders ------------------------------------------------------------------

void ed_dlg_register(int id, DlgBuilder builder) {
    // Registering an id again replaces its builder, and a null builder removes it, after which
    // ed_dlg_create answers null for that id.
    if (builder)
        builders()[id] = builder;
    else
        builders().erase(id);
}

// Derives ids from object names: "ctl_1200" becomes 1200, while "ctl_title" is not a number and
// stays without id. Returns how many were numbered. It has to run before ed_dlg_create wires the
// controls, for instance inside the builder, because widgets without id are passed over there.
int ed_dlg_number_controls(QWidget* dialog) {
    int n = 0;
    if (!dialog)
        return 0;
    const QList<QWidget*> all = dialog->findChildren<QWidget*>();
    for (QWidget* w : all) {
        const QString name = w->objectName();
        if (!name.startsWith("ctl_"))
            continue;
        bool ok = false;
        int id = name.mid(4).toInt(&ok);
        if (ok) {
            w->setProperty(kIdProp, id);
            ++n;
        }
    }
    return n;
}

// ---- Dialog life ---------------------------------------------------------------

DlgRecord* ed_dlg_create(int id, DlgCallback callback) {
    // Null comes back when the id has no builder, when the builder makes nothing, or when memory
    // runs out. Otherwise the caller owns the record and gives it up with ed_dlg_destroy.
    auto it = builders().find(id);
    if (it == builders().end() || !it->second)
        return nullptr;
    // Owned, not a child: a disabled owner would disable a child window.
    QDialog* d = it->second(id, nullptr);
    if (!d)
        return nullptr;
    // The zeroed memory matters: no items, no data, no style bits, and the null parent that an
    // accelerator's callback reads as the event's dialog.
    auto* dlg = static_cast<DlgRecord*>(std::calloc(1, sizeof(DlgRecord)));
    if (!dlg) {
        delete d;
        return nullptr;
    }
    dlg->window = d;
    dlg->id = id;
    dlg->callback = callback;
    dlg->proc = ed_dlg_proc;
    // Qt's own modality stays off; ed_set_modal disables the owner instead, so both do not block
    // input at once.
    d->setModal(false);
    // From here on ed_dlg_of can climb from a control to this record.
    d->setProperty(kRecordProp, QVariant::fromValue<void*>(dlg));
    auto* filter = new DlgFilter(d);
    d->installEventFilter(filter);
    const QList<QWidget*> all = d->findChildren<QWidget*>();
    for (QWidget* w : all)
        if (w->property(kIdProp).isValid())
            wire_control(w, filter);
    ed_dlg_proc(dlg, DLGM_INITDIALOG, 0, 0);
    // Centred on the screen.
    d->adjustSize();
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r = s->availableGeometry();
        // The size is final after adjustSize, so the move can use it. A 400 by 300 dialog on a
        // free area of 1920 by 1040 has the centre (959, 519) and lands at (759, 369).
        d->move(r.center() - QPoint(d->width() / 2, d->height() / 2));
    }
    last_created = d;
    return dlg;
}

// Runs the loop unless its dialog has already ended. A quit before exec has no lasting effect in
// Qt, since exec starts afresh, so without this check a dialog ended early would wait for ever.
void ed_dlg_exec_loop(QEventLoop* loop) {
    for (const RunningLoop& r : loops)
        if (r.loop == loop && r.ended)
            return;
    loop->exec();
}

// Shows the dialog, waits until it ends and returns the result, or -1 without a window. Afterwards
// the window is only hidden, so its controls can still be read, and the record may be run again or
// destroyed.
int ed_dlg_run(DlgRecord* dlg) {
    if (!dlg || !dlg->window)
        return -1;
    FocusKeeper keeper;
    // Done while owner_window is still the previous window: that one must be disabled, not the
    // dialog about to open.
    ed_set_modal(0);
    QPointer<QWidget> previous = owner_window;
    owner_window = dlg->window;
    if (previous) {
        // Asking for the native id creates the native window, without which windowHandle() could
        // be null before show. The transient parent then ties the dialog to its owner for the
        // window manager.
        dlg->window->winId();
        QWidget* top = previous->window();
        if (dlg->window->windowHandle() && top->windowHandle())
            dlg->window->windowHandle()->setTransientParent(top->windowHandle());
    }
    dlg->window->show();
    ++nesting;
    QEventLoop loop;
    // Entered before control is handed over, so ed_dlg_end finds this dialog even when it is
    // called before the loop executes.
    loops.push_back({&loop, false});
    ed_ui()->run_dialog(dlg, &loop);
    // A loop left without ed_dlg_end (the application quit) still counts.
    if (!loops.back().ended) {
        // ed_dlg_end lowers the level itself and sets ended; only a loop that stopped on its own
        // has to be counted down here, and it answers as cancelled.
        --nesting;
        last_result = DLG_ID_CANCEL;
    }
    loops.pop_back();
    // The owner goes back before the modal level is left, so that ed_set_modal(1) enables the very
    // window which the matching call disabled.
    owner_window = previous;
    ed_set_modal(1);
    if (dlg->window)
        dlg->window->hide();
    // Comes last, when the dialog is hidden and the owner enabled; earlier the focus could not go
    // back to the owner's control.
    keeper.restore();
    return last_result;
}

// Ends the innermost loop whichever record is passed. A second call for the same loop only
// replaces the result, so the level is not lowered twice; without a running loop only the result
// is stored.
void ed_dlg_end(DlgRecord*, int result) {
    last_result = result;
    if (loops.empty() || loops.back().ended)
        return;
    loops.back().ended = true;
    --nesting;
    // quit only marks the loop for leaving: the rest of the calling callback still runs with the
    // dialog alive.
    loops.back().loop->quit();
}

// Frees the item records, the window with its controls, and the record itself. Pointers got from
// ed_dlg_item for this dialog are invalid afterwards.
void ed_dlg_destroy(DlgRecord* dlg) {
    if (!dlg)
        return;
    free_controls(dlg);
    if (dlg->window) {
        // Cleared first so that events or signals raised while the window is torn down find no
        // record and reach no callback.
        dlg->window->setProperty(kRecordProp, QVariant());
        delete dlg->window;
    }
    std::free(dlg);
}

void ed_dlg_set_data(DlgRecord* dlg, void* data) {
    if (dlg)
        dlg->data = data;
}

void* ed_dlg_get_data(DlgRecord* dlg) {
    return dlg ? dlg->data : nullptr;
}

// Turns a packed message into a callback call. Only DLGM_COMMAND reaches the callback; the start
// message is just answered 1. A null dialog or callback makes a command answer 0.
intptr_t ed_dlg_proc(DlgRecord* dlg, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    switch (msg) {
    case DLGM_INITDIALOG:
        return 1;
    case DLGM_COMMAND: {
        if (!dlg || !dlg->callback)
            return 0;
        int id = (int)(wparam & 0xFFFF);
        int notification = (int)((wparam >> 16) & 0xFFFF);
        DlgEvent ev;
        std::memset(&ev, 0, sizeof ev);
        if (lparam == 0 && notification == DLGN_ACCELERATOR) {
            // Cancel is given a real event with a null value, and its control may be null if the
            // dialog has no such button. Any other key passes its id as the value: Ctrl+T calls
            // back with 4217, and the event's control_id reads as the dialog's own id.
            if (id == DLG_ID_CANCEL) {
                ev.control = find_control(dlg->window, id);
                ev.control_id = id;
                ev.dialog = dlg;
                dlg->callback(&ev, nullptr, dlg->data);
            } else {
                // The dialog's record stands in for the event.
                dlg->callback(reinterpret_cast<DlgEvent*>(dlg), (void*)(intptr_t)id, dlg->data);
            }
            return 0;
        }
        // The widget comes as an integer; zero asks for a lookup by id, and an id that is not
        // there ends the command with 1 and no callback.
        QWidget* control = reinterpret_cast<QWidget*>(lparam);
        if (!control)
            control = find_control(dlg->window, id);
        if (!control)
            return 1;
        ev.control = control;
        ev.control_id = id;
        ev.dialog = dlg;
        const std::string cls = class_of(control);
        const char* c = cls.c_str();
        if (!strcasecmp(c, "BUTTON") &&
            (notification == DLGN_CLICKED || notification == DLGN_BDOUBLECLICKED)) {
            // Qt toggles a checkable button before it emits clicked, so the state reported is the
            // new one.
            DlgButtonValue v = {notification == DLGN_CLICKED ? DLGV_CLICKED : DLGV_BDBLCLK,
                                check_state(control)};
            dlg->callback(&ev, &v, dlg->data);
        } else if ((!strcasecmp(c, "LISTBOX") || !strcasecmp(c, "COMBOBOX")) &&
                   (notification == DLGN_SELCHANGE || notification == DLGN_DBLCLK)) {
            // The line lives on this stack frame. The callback must copy what it wants to keep, as
            // the pointer dies on return.
            char text[DLG_LINE_MAX + 1] = "";
            // Index -1 with an empty text is what the callback sees when nothing is current.
            DlgListValue v = {notification == DLGN_SELCHANGE ? DLGV_SELCHANGE : DLGV_DBLCLK, -1,
                              text};
            if (auto* l = qobject_cast<QListWidget*>(control)) {
                v.index = l->currentRow();
                if (l->currentItem())
                    line_text(l->currentItem()->text(), text, DLG_LINE_MAX);
            } else if (auto* cb = qobject_cast<QComboBox*>(control)) {
                v.index = cb->currentIndex();
                if (v.index >= 0)
                    line_text(cb->itemText(v.index), text, DLG_LINE_MAX);
            }
            dlg->callback(&ev, &v, dlg->data);
        } else if ((!strcasecmp(c, "lstyle") && notification == 10009) ||
                   (!strcasecmp(c, "matctrl") && notification == 10012)) {
            // These two controls are asked for their state with 10001, and the number itself
            // travels in the value pointer; the callback must not dereference it.
            intptr_t v = ed_send_message(ed_dlg_item(dlg, id), 10001, 0, 0);
            dlg->callback(&ev, (void*)v, dlg->data);
        }
        // Also reached by notifications that no branch forwards: they count as handled although
        // the callback heard nothing.
        return 1;
    }
    case DLGM_CTLCOLOREDIT: {
        auto* control = reinterpret_cast<QWidget*>(lparam);
        DlgRecord* rec = control ? ed_dlg_item(dlg, control_id(control)) : nullptr;
        // The style bit is set and cleared by the two colour functions further down, which keep it
        // in step with the palette.
        return (rec && (rec->style & DLG_STYLE_CAPTION)) ? 1 : 0;
    }
    case DLGM_CTLCOLORSTATIC:
        return 1;
    default:
        return 0;
    }
}

// Climbs from a widget to the dialog that contains it. A window is tested for a record before the
// climb stops there, because the dialog is itself a window; going further would wrongly land in
// the parent of a separate window.
DlgRecord* ed_dlg_of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (DlgRecord* r = record_of_window(w))
            return r;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

// The direct way for a custom control to reach the callback, without ed_dlg_proc and without the
// quiet check. Returns -1 outside a dialog, else 0.
int ed_dlg_control_notify(QWidget* control, int notification, intptr_t value) {
    DlgRecord* dlg = ed_dlg_of(control);
    if (!dlg)
        return -1;
    if (!dlg->callback)
        return 0;
    DlgEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.control = control;
    ev.control_id = control_id(control);
    ev.dialog = dlg;
    // For these two the callback needs both numbers in one value: 10010 with value 3 becomes 10010
    // × 65536 + 3 = 656015363. Only the low 16 bits of the value survive.
    if (notification == 10010 || notification == 10011)
        value = (intptr_t)(((uint32_t)notification << 16) | ((uint32_t)value & 0xFFFF));
    dlg->callback(&ev, (void*)value, dlg->data);
    return 0;
}

QWidget* ed_dlg_last_created(void) {
    return last_created.data();
}

int ed_dlg_level(void) {
    return nesting;
}

int ed_dlg_last_result(void) {
    return last_result;
}

// ---- Controls ------------------------------------------------------------------

DlgRecord* ed_dlg_item(DlgRecord* dlg, int id) {
    if (!dlg)
        return nullptr;
    // Item records are made on first request and reused, so the style bits stay with the control.
    // A record whose widget was destroyed through ed_destroy_window is skipped, and the id is
    // looked up anew.
    for (DlgRecord* c = dlg->first; c; c = c->next)
        if (c->id == id && c->window)
            return c;
    QWidget* w = find_control(dlg->window, id);
    if (!w)
        return nullptr;
    auto* c = static_cast<DlgRecord*>(std::calloc(1, sizeof(DlgRecord)));
    if (!c)
        return nullptr;
    c->window = w;
    c->id = id;
    // The dialog's list owns the record, so callers must not free it. ed_popup_list uses the
    // parent to find the filter.
    c->parent = dlg;
    c->next = dlg->first;
    dlg->first = c;
    return c;
}

DlgRecord* ed_dlg_focus_item(DlgRecord* dlg) {
    if (!dlg || !dlg->window)
        return nullptr;
    QWidget* f = QApplication::focusWidget();
    // Climbing lets an inner widget count for its control: with the focus in the edit field of a
    // combo box, the combo box is the answer.
    for (QWidget* w = f; w && w != dlg->window; w = w->parentWidget())
        if (w->property(kIdProp).isValid())
            return ed_dlg_item(dlg, control_id(w));
    return nullptr;
}

int ed_dlg_focus_id(DlgRecord* dlg, QWidget** focus) {
    QWidget* f = QApplication::focusWidget();
    // Stored ahead of the checks, so the caller gets the focused widget, or null, even when the
    // answer is -1.
    if (focus)
        *focus = f;
    if (!dlg || !dlg->window)
        return -1;
    for (QWidget* w = f; w && w != dlg->window; w = w->parentWidget())
        if (w->property(kIdProp).isValid()) {
            const int id = control_id(w);
            // A field inside a limit-row control: the row field it names.
            if (w != f && (id == 1530 || id == 1636 || id == 1531))
                return (int)ed_send_message(ed_dlg_item(dlg, id), 10008, 0, 0);
            return id;
        }
    // Reached when nothing numbered on the way up has the focus; the first of the three limit-row
    // controls that exists then decides.
    for (int rows : {1530, 1636, 1531})
        if (DlgRecord* r = ed_dlg_item(dlg, rows))
            return (int)ed_send_message(r, 10008, 0, 0);
    return -1;
}

void ed_destroy_window(DlgRecord* rec) {
    if (rec && rec->window) {
        delete rec->window;
        // The record stays in the dialog's list with a null window, which turns the wrappers below
        // into no-ops for it instead of leaving them a dangling pointer.
        rec->window = nullptr;
    }
}

void ed_show(DlgRecord* rec, int flag) {
    // A null record is accepted here and in the wrappers that follow, so the result of ed_dlg_item
    // can be passed on unchecked.
    if (rec && rec->window)
        rec->window->setVisible(flag != 0);
}

void ed_enable(DlgRecord* rec, int flag) {
    if (rec && rec->window)
        rec->window->setEnabled(flag != 0);
}

void ed_set_focus(DlgRecord* rec) {
    if (rec && rec->window)
        rec->window->setFocus();
}

void ed_set_window_text(DlgRecord* rec, const char* text) {
    if (rec && rec->window)
        set_widget_text(rec->window, ed_qs(text));
}

void ed_set_item_text(DlgRecord* dlg, int id, const char* text) {
    ed_set_window_text(ed_dlg_item(dlg, id), text);
}

void ed_get_item_text(DlgRecord* dlg, int id, int size, char* buf) {
    if (buf && size > 0)
        buf[0] = 0;
    ed_get_text(ed_dlg_item(dlg, id), size, buf);
}

void ed_get_text(DlgRecord* rec, int size, char* buf) {
    if (!buf || size <= 0)
        return;
    // Set first, so a missing control yields an empty string rather than old buffer contents.
    buf[0] = 0;
    if (rec && rec->window)
        copy_out(widget_text(rec->window), size, buf);
}

// Returns 0 when there was text to read. An empty field returns 1 with 0 stored; a missing control
// returns 1 and leaves out untouched. Parsing stops at the first non-digit: "12 mm" gives 12, and
// "mm" gives 0 with return 0.
int ed_get_item_int(DlgRecord* dlg, int id, int* out) {
    DlgRecord* rec = ed_dlg_item(dlg, id);
    if (!rec)
        return 1;
    char text[32];
    ed_get_text(rec, sizeof text, text);
    if (!text[0]) {
        if (out)
            *out = 0;
        return 1;
    }
    if (out)
        *out = (int)std::strtol(text, nullptr, 10);
    return 0;
}

void ed_set_item_int(DlgRecord* dlg, int id, int number) {
    // The longest int, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    ed_set_item_text(dlg, id, text);
}

void ed_check_item(DlgRecord* dlg, int id, int state) {
    ed_set_check(ed_dlg_item(dlg, id), state);
}

void ed_set_check(DlgRecord* rec, int state) {
    if (!rec || !rec->window)
        return;
    ++quiet;
    if (auto* c = qobject_cast<QCheckBox*>(rec->window)) {
        if (state == 2)
            c->setTristate(true);
        // 2 is the partial state and any other non-zero value means checked. The third state stays
        // enabled on the box once 2 has been used.
        c->setCheckState(state == 2 ? Qt::PartiallyChecked : state ? Qt::Checked : Qt::Unchecked);
    } else if (auto* b = qobject_cast<QAbstractButton*>(rec->window)) {
        // setChecked is ignored by a button that is not checkable, hence the order.
        b->setCheckable(true);
        b->setChecked(state != 0);
    }
    --quiet;
}

int ed_get_check(DlgRecord* rec) {
    return (rec && rec->window) ? check_state(rec->window) : 0;
}

void ed_limit_text(DlgRecord* rec, int count) {
    if (!rec || !rec->window)
        return;
    // Zero or less lifts the limit to 32767, Qt's own default for a line edit. A combo box without
    // an edit field is left alone.
    if (auto* e = qobject_cast<QLineEdit*>(rec->window))
        e->setMaxLength(count > 0 ? count : 32767);
    else if (auto* c = qobject_cast<QComboBox*>(rec->window))
        if (c->lineEdit())
            c->lineEdit()->setMaxLength(count > 0 ? count : 32767);
}

void ed_ctl_caption_colors(DlgRecord* rec) {
    if (!rec || !rec->window)
        return;
    rec->style |= DLG_STYLE_CAPTION;
    // Only Text and Base are replaced, by the two highlight colours; those stay as they were, so
    // calling this twice gives the same result.
    QPalette p = rec->window->palette();
    p.setColor(QPalette::Text, p.color(QPalette::HighlightedText));
    p.setColor(QPalette::Base, p.color(QPalette::Highlight));
    rec->window->setPalette(p);
}

void ed_ctl_plain_colors(DlgRecord* rec) {
    if (!rec || !rec->window)
        return;
    rec->style &= ~(uint32_t)DLG_STYLE_CAPTION;
    // An empty palette sets no colours of its own, so the control inherits from its parent again.
    rec->window->setPalette(QPalette());
}

void ed_set_control_handler(DlgControlHandler handler) {
    control_handler = handler;
}

intptr_t ed_send_message(DlgRecord* rec, int msg, uintptr_t first, intptr_t second) {
    if (!rec || !rec->window || !control_handler)
        return 0;
    // The message and first argument are cut to 16 bits, so 70000 arrives as 4464; second passes
    // whole. Larger values or pointers must go there.
    return control_handler(rec->window, msg & 0xFFFF, first & 0xFFFF, second);
}

intptr_t ed_send_item_message(DlgRecord* dlg, int id, int msg, uintptr_t first, intptr_t second) {
    return ed_send_message(ed_dlg_item(dlg, id), msg, first, second);
}

int ed_lb_add(DlgRecord* rec, int flags, const char* text) {
    auto* l = rec ? qobject_cast<QListWidget*>(rec->window) : nullptr;
    if (!l || !text)
        return -1;
    const QString s = ed_qs(text);
    // Unless the flag asks for it, a line equal to an existing one except for case is refused with
    // -1, which is also the answer for a wrong control.
    if (!(flags & DLG_ADD_ALWAYS))
        for (int i = 0; i < l->count(); ++i)
            if (!l->item(i)->text().compare(s, Qt::CaseInsensitive))
                return -1;
    ++quiet;
    l->addItem(s);
    --quiet;
    return l->count() - 1;
}

int ed_cb_add(DlgRecord* rec, int flags, const char* text) {
    auto* c = rec ? qobject_cast<QComboBox*>(rec->window) : nullptr;
    if (!c || !text)
        return -1;
    const QString s = ed_qs(text);
    // The test here is by beginning, not by whole line: with "Arial Black" present, "Arial" is
    // refused, while "Arial Black" after "Arial" is accepted.
    if (!(flags & DLG_ADD_ALWAYS))
        for (int i = 0; i < c->count(); ++i)
            if (starts_with_nocase(c->itemText(i), s))
                return -1;
    ++quiet;
    c->addItem(s);
    --quiet;
    return c->count() - 1;
}

void ed_lb_reset(DlgRecord* rec) {
    if (auto* l = rec ? qobject_cast<QListWidget*>(rec->window) : nullptr) {
        // Clearing changes the current row to none, which would otherwise be reported as a
        // selection change.
        ++quiet;
        l->clear();
        --quiet;
    }
}

void ed_cb_reset(DlgRecord* rec) {
    if (auto* c = rec ? qobject_cast<QComboBox*>(rec->window) : nullptr) {
        ++quiet;
        c->clear();
        --quiet;
    }
}

int ed_lb_find(DlgRecord* rec, const char* text) {
    auto* l = rec ? qobject_cast<QListWidget*>(rec->window) : nullptr;
    if (!l || !text)
        return -1;
    const QString s = ed_qs(text);
    for (int i = 0; i < l->count(); ++i)
        if (!l->item(i)->text().compare(s, Qt::CaseInsensitive))
            return i;
    return -1;
}

// Returns the row found, or -1 with the selection left as it was.
int ed_lb_select_text(DlgRecord* rec, const char* text) {
    int i = ed_lb_find(rec, text);
    if (i >= 0)
        ed_lb_set_sel(rec, i);
    return i;
}

void ed_lb_scroll_to_text(DlgRecord* rec, const char* text) {
    int i = ed_lb_find(rec, text);
    if (i >= 0)
        ed_lb_set_top(rec, i);
}

void ed_lb_set_sel(DlgRecord* rec, int index) {
    auto* l = rec ? qobject_cast<QListWidget*>(rec->window) : nullptr;
    if (!l)
        return;
    ++quiet;
    // With multiple selection the row is added to those already selected, and an index out of
    // range does nothing. With single selection it replaces the current row, and an index out of
    // range clears it.
    if (l->selectionMode() == QAbstractItemView::MultiSelection ||
        l->selectionMode() == QAbstractItemView::ExtendedSelection) {
        if (index >= 0 && index < l->count())
            l->item(index)->setSelected(true);
    } else {
        l->setCurrentRow(index >= 0 && index < l->count() ? index : -1);
    }
    --quiet;
}

void ed_lb_set_top(DlgRecord* rec, int index) {
    auto* l = rec ? qobject_cast<QListWidget*>(rec->window) : nullptr;
    if (l && index >= 0 && index < l->count())
        l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
}

void ed_fill_font_sizes(DlgRecord* list, int size) {
    if (!list)
        return;
    ed_lb_reset(list);
    // Sizes 4 to 128 fill the emptied list in order, so a size's row is size - 4: size 12 is row
    // 8. A size outside the range selects row 0.
    for (int s = 4; s <= 128; s++) {
        char line[8];
        std::snprintf(line, sizeof line, "%d", s);
        ed_lb_add(list, DLG_ADD_ALWAYS, line);
    }
    int index = size >= 4 && size <= 128 ? size - 4 : 0;
    ed_lb_set_sel(list, index);
    ed_lb_set_top(list, index);
}

int ed_lb_get_sel_text(DlgRecord* rec, int size, char* buf) {
    auto* l = rec ? qobject_cast<QListWidget*>(rec->window) : nullptr;
    if (!l || !l->currentItem() || l->currentRow() < 0)
        return -1;
    char line[256];
    line_text(l->currentItem()->text(), line, 255);
    // Without a buffer the answer is 0, which still tells the caller that a line is selected; -1
    // means none.
    if (!buf || size <= 0)
        return 0;
    size_t n = std::strlen(line);
    if (n > (size_t)size - 1)
        n = (size_t)size - 1;
    std::memcpy(buf, line, n);
    buf[n] = 0;
    // The number of characters copied (a cut line answers what was copied).
    return (int)n;
}

void ed_cb_select_text(DlgRecord* rec, const char* text) {
    auto* c = rec ? qobject_cast<QComboBox*>(rec->window) : nullptr;
    if (!c)
        return;
    const QString s = ed_qs(text);
    for (int i = 0; i < c->count(); ++i)
        if (starts_with_nocase(c->itemText(i), s)) {
            ++quiet;
            c->setCurrentIndex(i);
            --quiet;
            return;
        }
    ed_cb_set_sel(rec, 0);
}

void ed_cb_set_sel(DlgRecord* rec, int index) {
    auto* c = rec ? qobject_cast<QComboBox*>(rec->window) : nullptr;
    if (!c || index < 0 || index >= c->count())
        return;
    // The first line beginning with the line's text, searched from the line
    // before it on.
    char line[DLG_LINE_MAX + 1];
    line_text(c->itemText(index), line, DLG_LINE_MAX);
    const QString s = ed_qs(line);
    // Starting from the index asked for keeps it as the answer when the line's text does not
    // survive the conversion to bytes and back.
    int found = index;
    int n = c->count();
    int start = index > 0 ? index : 0;
    for (int k = 0; k < n; ++k) {
        // The scan wraps round: with 5 lines and index 3 it visits 3, 4, 0, 1, 2. The first probe
        // is the line itself, which matches as long as its cut and converted text still begins it.
        int i = (start + k) % n;
        if (starts_with_nocase(c->itemText(i), s)) {
            found = i;
            break;
        }
    }
    ++quiet;
    c->setCurrentIndex(found);
    --quiet;
}

void ed_lb_set_redraw(DlgRecord*, int) {}

int ed_lb_sel_count(DlgRecord* rec) {
    auto* l = rec ? qobject_cast<QListWidget*>(rec->window) : nullptr;
    return l ? (int)l->selectedItems().size() : 0;
}

// A snapshot of the selected rows taken by ed_lb_sel_begin, walked by ed_lb_sel_next and freed by
// ed_lb_sel_end. Selecting or deselecting during the walk does not change which rows are visited.
struct DlgSelIter {
    int position;           // next index into rows
    int count;              // number of rows
    QPointer<QListWidget> list; // the list
    std::vector<int> rows;  // selected line indexes in order
};

DlgSelIter* ed_lb_sel_begin(DlgRecord* rec) {
    auto* l = rec ? qobject_cast<QListWidget*>(rec->window) : nullptr;
    if (!l)
        return nullptr;
    auto* it = new DlgSelIter{0, 0, l, {}};
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->isSelected())
            it->rows.push_back(i);
    it->count = (int)it->rows.size();
    // An empty selection gives null just like a wrong control, so a caller that gets an iterator
    // has at least one row to read.
    if (!it->count) {
        delete it;
        return nullptr;
    }
    return it;
}

// Returns 0 with a line and 1 at the end, for a null iterator, or once the list widget is gone.
// The buffer needs 256 bytes: 255 characters and the terminator.
int ed_lb_sel_next(DlgSelIter* it, char* buf) {
    if (!it || it->position >= it->count || !it->list)
        return 1;
    int row = it->rows[(size_t)it->position++];
    if (buf) {
        // Rows are fixed but texts are read live: if lines were removed meanwhile, a row past the
        // end gives an empty string.
        QListWidgetItem* item = it->list->item(row);
        line_text(item ? item->text() : QString(), buf, 255);
    }
    return 0;
}

void ed_lb_sel_end(DlgSelIter* it) {
    delete it;
}

// Swaps the control's widget for an empty list box with the same place and id. The record is kept
// and repointed, so pointers to it held by callers stay good, while pointers to the old widget do
// not.
void ed_popup_list(DlgRecord* rec, int flags) {
    if (!rec || !rec->window || !rec->window->parentWidget())
        return;
    QWidget* old = rec->window;
    auto* l = new QListWidget(old->parentWidget());
    l->setGeometry(old->geometry());
    l->setProperty(kIdProp, old->property(kIdProp));
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->setFocusPolicy(Qt::StrongFocus);
    if (flags & DLG_POPUP_MULTI)
        l->setSelectionMode(QAbstractItemView::MultiSelection);
    if (DlgRecord* dlg = rec->parent) {
        // Wired like the controls present at creation, otherwise selections and keys in the new
        // list would not reach the callback.
        QObject* filter = dlg->window->findChild<QObject*>(kFilterName, Qt::FindDirectChildrenOnly);
        if (filter)
            wire_control(l, static_cast<DlgFilter*>(filter));
    }
    // Read while the old widget still exists; a child added to a window already shown would
    // otherwise stay hidden.
    l->setVisible(old->isVisibleTo(old->parentWidget()));
    delete old;
    rec->window = l;
}

void ed_restore_focus(QWidget** stored) {
    if (stored && *stored)
        (*stored)->setFocus();
}

QWidget* ed_owner_window(void) {
    return owner_window.data();
}

void ed_set_owner_window(QWidget* owner) {
    owner_window = owner;
}

// ---- Modal bracket and message box -------------------------------------------

void ed_set_toolbox_enable(void (*enable)(int on)) {
    toolbox_enable = enable;
}

EdModalFollower ed_set_modal_follower(EdModalFollower follow) {
    EdModalFollower old = modal_follower;
    modal_follower = follow;
    // Returning the former follower lets a caller put it back or call it from the new one.
    return old;
}

int ed_modal_count(void) {
    return modal_count;
}

// 0 enters a modal level, anything else leaves one. Two nested levels take the count 0, 1, 2, 1,
// 0: the owner is switched on each step, the toolbox and follower only between 0 and 1. Calls must
// pair, with the same owner set at both.
void ed_set_modal(int flag) {
    if (flag == 0) {
        if (owner_window)
            owner_window->setEnabled(false);
        if (modal_count == 0) {
            if (toolbox_enable)
                toolbox_enable(0);
            // The arguments run opposite ways: the follower gets 1 when modality begins, the
            // toolbox gets 0 because it is being disabled.
            if (modal_follower)
                modal_follower(1);
        }
        ++modal_count;
    } else {
        if (modal_count == 0)
            return; // an unmatched leave changes nothing
        --modal_count;
        if (owner_window)
            owner_window->setEnabled(true);
        // Tested after the count is lowered, so it holds only when the outermost level has just
        // been left.
        if (modal_count == 0) {
            if (toolbox_enable)
                toolbox_enable(1);
            if (modal_follower)
                modal_follower(0);
        }
    }
}

// Brackets the box like a dialog run but leaves owner_window as it is, so both calls act on the
// same window. Null texts become empty ones, and the toolkit's answer is translated by
// mbox_map_answer.
int ed_message_box(const char* text, const char* caption, int style) {
    FocusKeeper keeper;
    ed_set_modal(0);
    int answer = ed_ui()->message_box(text ? text : "", caption ? caption : "", style);
    // Before restore, because a disabled control cannot take the focus back.
    ed_set_modal(1);
    keeper.restore();
    return mbox_map_answer(answer);
}
