// The dialog framework: events by the value table, accelerators, nested
// loops, the modal bracket and the control wrappers.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <functional>
#include <string>
#include <vector>

#include "base/host.h"
#include "tests/src/drafon/shell/ed_fixture.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "ui_ed_test_form.h"

namespace {

enum {
    DLG_TEST = 9001,   // the test dialog
    // Registered with the same builder as DLG_TEST, so its controls carry the same ids. A callback
    // can tell the two dialogs apart only by the record in ev->dialog.
    DLG_INNER = 9002,  // a second dialog for nesting
    DLG_FORM = 9003,   // the Designer form
    CTL_EDIT = 1001,
    CTL_CHECK = 1002,
    CTL_LIST = 1003,
    CTL_COMBO = 1004,
    CTL_NEST = 1005,
};

// The number set here is the one by which ed_dlg_item finds the control and by which events name
// it.
QWidget* with_id(QWidget* w, int id) {
    w->setProperty("ctlId", id);
    return w;
}

// The tests count on these contents. The list has three lines, so the next one added gets index 3,
// and its last line is long enough to be cut to 127 characters. The two combo lines begin with
// different letters, so a short prefix picks one of them.
QDialog* build_test(int, QWidget* parent) {
    auto* d = new QDialog(parent);
    with_id(new QLineEdit(d), CTL_EDIT);
    with_id(new QCheckBox("check", d), CTL_CHECK);
    auto* l = new QListWidget(d);
    with_id(l, CTL_LIST);
    l->addItems({"alpha", "beta", QString(200, 'x')});
    auto* c = new QComboBox(d);
    with_id(c, CTL_COMBO);
    c->addItems({"PUMPSTATION", "TANK"});
    with_id(new QPushButton("Nest", d), CTL_NEST);
    with_id(new QPushButton("OK", d), DLG_ID_OK);
    with_id(new QPushButton("Cancel", d), DLG_ID_CANCEL);
    return d;
}

QDialog* build_form(int, QWidget* parent) {
    auto* d = new QDialog(parent);
    Ui::EdTestForm form;
    form.setupUi(d);
    // Must follow setupUi, which creates the controls to be numbered. The form object may go out
    // of scope afterwards, because the widgets belong to the dialog.
    ed_dlg_number_controls(d);
    return d;
}

// What a callback saw.
struct Seen {
    int control;       // event control id (or the dialog id for a record)
    bool record;       // the dialog's record stood in for the event
    int code;          // value code (4099 ...), or the value as a number
    int number;        // check state or index
    std::string text;  // line text
};

// Where record_cb stores what it saw. It is null outside a test, and events are then dropped.
std::vector<Seen>* seen = nullptr;
// Runs inside the callback after the event is recorded. A test uses it to look at the state, open
// another dialog or end the running one while the loop is still active.
std::function<void(DlgEvent*, void*)> on_event;

// Turns each event into a Seen. The type behind value is chosen by the control id alone: the
// buttons and the check box bring a DlgButtonValue, other controls a DlgListValue. A further
// button or check box used with this callback must be added to the first condition, or its value
// is read as the wrong type.
int record_cb(DlgEvent* ev, void* value, void*) {
    Seen s{0, false, 0, 0, ""};
    if (!ev->dialog) {
        // An accelerator: the dialog's record stands in for the event.
        s.record = true;
        s.control = ev->control_id;
        // The value is the accelerator's id itself, carried in the pointer, and must not be
        // dereferenced.
        s.code = (int)(intptr_t)value;
    } else {
        s.control = ev->control_id;
        if (ev->control_id == DLG_ID_OK || ev->control_id == DLG_ID_CANCEL || ev->control_id == CTL_CHECK ||
            ev->control_id == CTL_NEST) {
            // Escape arrives as Cancel with a null value; code and number then stay 0, which tells
            // it from a real click.
            if (value) {
                auto* b = static_cast<DlgButtonValue*>(value);
                s.code = b->code;
                s.number = b->state;
            }
        } else if (value) {
            auto* l = static_cast<DlgListValue*>(value);
            s.code = l->code;
            s.number = l->index;
            s.text = l->text;
        }
    }
    if (seen)
        seen->push_back(s);
    // Called after the push, so the events of a dialog opened by the hook stand behind the click
    // that opened it.
    if (on_event)
        on_event(ev, value);
    return 0;
}

// The usual dialog callback: OK ends 1200, Cancel and Escape 1201.
int ending_cb(DlgEvent* ev, void* value, void* data) {
    // Records first, so the closing event is in the list and on_event still sees the dialog
    // running.
    record_cb(ev, value, data);
    // An accelerator has no dialog to end here, so F1 or 4217 is recorded and the loop goes on.
    if (!ev->dialog)
        return 0;
    if (ev->control_id == DLG_ID_OK)
        ed_dlg_end(ev->dialog, DLG_ID_OK);
    else if (ev->control_id == DLG_ID_CANCEL)
        ed_dlg_end(ev->dialog, DLG_ID_CANCEL);
    return 0;
}

// Shortens the scripts. For ACCEL the control argument holds the accelerator's id; for SELECT and
// DBLCLICK on a list, number is the line.
UiDlgAction act(UiDlgAction::Kind k, int control, int number = -1, std::string text = "") {
    return UiDlgAction{k, control, number, text};
}

class EdDlg : public ::testing::Test {
protected:
    ScriptedUiDriver ui;
    std::vector<Seen> events;
    // The dialogs are registered anew for each test, so a builder exchanged by a test that stopped
    // early does not reach the next one.
    void SetUp() override {
        gui_init();
        ed_set_ui(&ui);
        ed_dlg_register(DLG_TEST, build_test);
        ed_dlg_register(DLG_INNER, build_test);
        ed_dlg_register(DLG_FORM, build_form);
        seen = &events;
    }
    // Both hooks are cleared because they lead to objects of the finished test: seen points into
    // this fixture and on_event may hold references to the test's locals. The two counts catch a
    // test that left a modal level or a dialog loop open.
    void TearDown() override {
        seen = nullptr;
        on_event = nullptr;
        ed_set_ui(nullptr);
        EXPECT_EQ(ed_modal_count(), 0);
        EXPECT_EQ(ed_dlg_level(), 0);
    }
};

TEST_F(EdDlg, UnknownDialogIsNotMade) {
    EXPECT_EQ(ed_dlg_create(4711, ending_cb), nullptr);
    // A failed create can be handed straight to run: the answer is -1, which is neither of the ids
    // OK and Cancel end with.
    EXPECT_EQ(ed_dlg_run(nullptr), -1);
}

TEST_F(EdDlg, ScriptedActionsReachTheCallbackByTheValueTable) {
    DlgRecord* dlg = ed_dlg_create(DLG_TEST, ending_cb);
    ASSERT_NE(dlg, nullptr);
    // Filling the controls from code sends nothing.
    ed_set_item_text(dlg, CTL_EDIT, "12");
    ed_check_item(dlg, CTL_CHECK, 1);
    ed_lb_set_sel(ed_dlg_item(dlg, CTL_LIST), 0);
    ASSERT_TRUE(events.empty());
    ui.script_dialog(DLG_TEST, {act(UiDlgAction::CLICK, CTL_CHECK),
                                act(UiDlgAction::SELECT, CTL_LIST, 1),
                                act(UiDlgAction::DBLCLICK, CTL_LIST, 2),
                                act(UiDlgAction::SELECT, CTL_COMBO, 1),
                                act(UiDlgAction::ACCEL, 4217),
                                act(UiDlgAction::DBLCLICK, CTL_NEST),
                                act(UiDlgAction::CLICK, DLG_ID_OK)});
    EXPECT_EQ(ed_dlg_run(dlg), DLG_ID_OK);
    const std::string long_line(127, 'x');
    // Seven actions give eight events, as the double-click in the list counts twice: check box 0,
    // list 1 to 3, combo 4, accelerator 5, Nest 6, OK 7.
    ASSERT_EQ(events.size(), 8u);
    // The click unchecked the box checked from code.
    EXPECT_EQ(events[0].control, CTL_CHECK);
    EXPECT_EQ(events[0].code, DLGV_CLICKED);
    EXPECT_EQ(events[0].number, 0);
    EXPECT_EQ(events[1].code, DLGV_SELCHANGE);
    EXPECT_EQ(events[1].number, 1);
    EXPECT_EQ(events[1].text, "beta");
    // The double-click first selects its line, then reports it cut to 127.
    EXPECT_EQ(events[2].code, DLGV_SELCHANGE);
    EXPECT_EQ(events[3].code, DLGV_DBLCLK);
    EXPECT_EQ(events[3].number, 2);
    EXPECT_EQ(events[3].text, long_line);
    EXPECT_EQ(events[4].control, CTL_COMBO);
    EXPECT_EQ(events[4].code, DLGV_SELCHANGE);
    EXPECT_EQ(events[4].text, "TANK");
    // An accelerator other than Escape: the dialog's record, the id as value.
    EXPECT_TRUE(events[5].record);
    EXPECT_EQ(events[5].code, 4217);
    EXPECT_EQ(events[6].control, CTL_NEST);
    EXPECT_EQ(events[6].code, DLGV_BDBLCLK);
    EXPECT_EQ(events[7].control, DLG_ID_OK);
    // The dialog still exists, hidden, for the caller to read.
    EXPECT_FALSE(dlg->window->isVisible());
    // Run hides the dialog but does not free it, so controls can be read until ed_dlg_destroy.
    EXPECT_EQ(ed_get_check(ed_dlg_item(dlg, CTL_CHECK)), 0);
    EXPECT_EQ(ui.questions().back(), "dialog 9001 -> 1200");
    ed_dlg_destroy(dlg);
}

// A driver that presses real keys in the running dialog.
class KeyDriver : public ScriptedUiDriver {
public:
    std::vector<std::pair<int, int>> keys; // Qt key, modifiers
    void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
        QWidget* w = dlg->window;
        auto k = keys;
        // The zero timer lets the keys go out once the loop started below is running. The list is
        // copied into the lambda, and the loop as context drops the timer if the loop goes first.
        QTimer::singleShot(0, loop, [w, k] {
            for (auto [key, mods] : k) {
                // Looked up again for each key, since the one before may have moved the focus or
                // closed the window.
                QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
                QTest::keyClick(target, (Qt::Key)key, (Qt::KeyboardModifiers)mods);
            }
        });
        // Runs the bare loop. The base class's run_dialog would play a script, and with none it
        // would end the dialog by Cancel before the keys counted.
        ed_dlg_exec_loop(loop);
    }
};

TEST_F(EdDlg, EscapeKeyReachesTheCallbackAsCancelWithValueZero) {
    KeyDriver keys;
    keys.keys = {{Qt::Key_F1, 0}, {Qt::Key_Escape, 0}};
    ed_set_ui(&keys);
    DlgRecord* dlg = ed_dlg_create(DLG_TEST, ending_cb);
    ASSERT_NE(dlg, nullptr);
    dlg->window->activateWindow();
    ed_dlg_item(dlg, CTL_EDIT)->window->setFocus();
    EXPECT_EQ(ed_dlg_run(dlg), DLG_ID_CANCEL);
    // F1 came as accelerator 4240.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].record);
    EXPECT_EQ(events[0].code, 4240);
    EXPECT_EQ(events[1].control, DLG_ID_CANCEL);
    EXPECT_EQ(events[1].code, 0); // value 0: no value record
    ed_dlg_destroy(dlg);
}

// Enter presses a focused push button, else the default one: the button
// the form marks default, else OK; a disabled default button is not pressed.
TEST_F(EdDlg, EnterPressesTheFocusedOrTheDefaultButton) {
    struct Case {
        const char* what;
        int focus;        // control focused when Enter comes
        int marked;       // button the form marks default (0: none)
        bool ok_disabled; // OK grayed
        int pressed;      // button the callback sees clicked (0: none)
    } cases[] = {
        {"edit field, no mark", CTL_EDIT, 0, false, DLG_ID_OK},
        {"check box, no mark", CTL_CHECK, 0, false, DLG_ID_OK},
        {"edit field, Nest marked", CTL_EDIT, CTL_NEST, false, CTL_NEST},
        {"focused Cancel", DLG_ID_CANCEL, 0, false, DLG_ID_CANCEL},
        {"edit field, OK grayed", CTL_EDIT, 0, true, 0},
    };
    for (const Case& c : cases) {
        events.clear();
        KeyDriver keys;
        // Escape follows Return so that the dialog still ends in the case where Enter presses
        // nothing.
        keys.keys = {{Qt::Key_Return, 0}, {Qt::Key_Escape, 0}};
        ed_set_ui(&keys);
        // The plus makes the lambda a plain function pointer, the type the other branch has. It
        // can therefore capture nothing, and the marked button is written out as CTL_NEST instead
        // of being read from the case.
        ed_dlg_register(DLG_TEST, c.marked ? +[](int id, QWidget* parent) {
            QDialog* d = build_test(id, parent);
            for (QPushButton* b : d->findChildren<QPushButton*>())
                b->setDefault(b->property("ctlId").toInt() == CTL_NEST);
            return d;
        }
                                           : build_test);
        DlgRecord* dlg = ed_dlg_create(DLG_TEST, record_cb);
        ASSERT_NE(dlg, nullptr);
        if (c.ok_disabled)
            ed_enable(ed_dlg_item(dlg, DLG_ID_OK), 0);
        // Any event of a control ends the dialog, so Nest, which ending_cb would ignore, closes it
        // as well.
        on_event = [](DlgEvent* ev, void*) {
            if (ev->dialog)
                ed_dlg_end(ev->dialog, ev->control_id);
        };
        // Shown and made active before the run, because KeyDriver sends its keys to
        // QApplication::focusWidget, and that needs the control focused in an active window.
        dlg->window->show();
        QApplication::setActiveWindow(dlg->window);
        ed_dlg_item(dlg, c.focus)->window->setFocus();
        ed_dlg_run(dlg);
        on_event = nullptr;
        ASSERT_FALSE(events.empty()) << c.what;
        if (c.pressed) {
            EXPECT_EQ(events[0].control, c.pressed) << c.what;
            EXPECT_EQ(events[0].code, DLGV_CLICKED) << c.what;
        } else {
            // With OK grayed the Return leaves no event, so the first one recorded is the Cancel
            // from Escape.
            EXPECT_EQ(events[0].control, DLG_ID_CANCEL) << c.what << ": Enter pressed something";
        }
        ed_dlg_destroy(dlg);
    }
    ed_dlg_register(DLG_TEST, build_test);
    // Each KeyDriver lives for one pass of the loop only, so the fixture's own driver has to be
    // put back.
    ed_set_ui(&ui);
}

// A dialog without a script does not hang a test: the driver sends Cancel, and the run answers
// 1201 although record_cb never ends it.
TEST_F(EdDlg, UnscriptedDialogEndsWithCancel) {
    DlgRecord* dlg = ed_dlg_create(DLG_TEST, record_cb); // never ends itself
    EXPECT_EQ(ed_dlg_run(dlg), DLG_ID_CANCEL);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].control, DLG_ID_CANCEL);
    ed_dlg_destroy(dlg);
}

TEST_F(EdDlg, NestedDialogEndsOnlyTheInnerLoop) {
    QWidget owner;
    owner.show();
    ed_set_owner_window(&owner);
    DlgRecord* outer = ed_dlg_create(DLG_TEST, ending_cb);
    int inner_result = 0;
    // Each starts at the opposite of what is expected below, so the test also fails if the hook
    // never ran.
    bool outer_enabled_inside = true, inner_enabled = false, owner_enabled_inside = true;
    int level_inside = 0;
    on_event = [&](DlgEvent* ev, void*) {
        // Runs before ending_cb ends the inner dialog, so the values are taken with both loops
        // still active.
        if (ev->dialog && ev->dialog != outer && ev->control_id == DLG_ID_OK) {
            // The inner dialog's OK: what the user can reach meanwhile.
            outer_enabled_inside = outer->window->isEnabled();
            owner_enabled_inside = owner.isEnabled();
            inner_enabled = ev->dialog->window->isEnabled();
            level_inside = ed_dlg_level();
        }
        if (ev->control_id != CTL_NEST || ev->dialog != outer)
            return;
        DlgRecord* inner = ed_dlg_create(DLG_INNER, ending_cb);
        inner_result = ed_dlg_run(inner);
        ed_dlg_destroy(inner);
    };
    // The second action waits until the first returns, and that click runs the whole inner dialog.
    // This is why 9002 stands before 9001 in the questions.
    ui.script_dialog(DLG_TEST, {act(UiDlgAction::CLICK, CTL_NEST), act(UiDlgAction::CLICK, DLG_ID_OK)});
    ui.script_dialog(DLG_INNER, {act(UiDlgAction::CLICK, DLG_ID_OK)});
    EXPECT_EQ(ed_dlg_run(outer), DLG_ID_OK);
    EXPECT_EQ(inner_result, DLG_ID_OK);
    EXPECT_EQ(level_inside, 2);
    EXPECT_FALSE(outer_enabled_inside);
    EXPECT_FALSE(owner_enabled_inside);
    EXPECT_TRUE(inner_enabled);
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(ed_owner_window(), &owner);
    EXPECT_EQ(ui.questions(), (std::vector<std::string>{"dialog 9002 -> 1200", "dialog 9001 -> 1200"}));
    ed_dlg_destroy(outer);
    ed_set_owner_window(nullptr);
}

TEST_F(EdDlg, ItemIntReadsDecimalText) {
    DlgRecord* dlg = ed_dlg_create(DLG_TEST, ending_cb);
    const struct {
        const char* text;
        int result, value;
    } cases[] = {{"", 1, 0}, {"12", 0, 12}, {"-7", 0, -7}, {"0", 0, 0}};
    for (const auto& t : cases) {
        ed_set_item_text(dlg, CTL_EDIT, t.text);
        // 99 shows whether the output was written: an empty text answers 1 and stores 0, while the
        // missing control below answers 1 and stores nothing.
        int v = 99;
        EXPECT_EQ(ed_get_item_int(dlg, CTL_EDIT, &v), t.result) << t.text;
        EXPECT_EQ(v, t.value) << t.text;
    }
    int v = 99;
    EXPECT_EQ(ed_get_item_int(dlg, 4242, &v), 1);
    EXPECT_EQ(v, 99); // a missing control leaves the output alone
    ed_set_item_int(dlg, CTL_EDIT, -345);
    char buf[8];
    ed_get_item_text(dlg, CTL_EDIT, sizeof buf, buf);
    EXPECT_STREQ(buf, "-345");
    // The size includes the terminator, so 3 leaves room for two characters of "-345".
    ed_get_item_text(dlg, CTL_EDIT, 3, buf);
    EXPECT_STREQ(buf, "-3");
    ed_dlg_destroy(dlg);
}

TEST_F(EdDlg, ListAndComboLines) {
    DlgRecord* dlg = ed_dlg_create(DLG_TEST, ending_cb);
    DlgRecord* lb = ed_dlg_item(dlg, CTL_LIST);
    DlgRecord* cb = ed_dlg_item(dlg, CTL_COMBO);
    EXPECT_EQ(ed_dlg_item(dlg, CTL_LIST), lb); // one record per control
    // The list box compares whole lines when it looks for a duplicate, while the combo box below
    // also refuses a text that is the beginning of a line. DLG_ADD_ALWAYS skips the check in both.
    EXPECT_EQ(ed_lb_add(lb, 0, "ALPHA"), -1);  // equal ignoring case
    EXPECT_EQ(ed_lb_add(lb, 0, "alp"), 3);     // a prefix is another line
    EXPECT_EQ(ed_lb_add(lb, DLG_ADD_ALWAYS, "Alpha"), 4);
    EXPECT_EQ(ed_lb_find(lb, "BETA"), 1);
    EXPECT_EQ(ed_lb_find(lb, "gamma"), -1);
    EXPECT_EQ(ed_cb_add(cb, 0, "pum"), -1); // the beginning of PUMPSTATION
    // Longer than the line PUMPSTATION, so it is not the beginning of it and is added at index 2.
    EXPECT_EQ(ed_cb_add(cb, 0, "PUMPSTATION2"), 2);
    EXPECT_EQ(ed_cb_add(cb, DLG_ADD_ALWAYS, "PUM"), 3);
    ed_cb_select_text(cb, "tan");
    EXPECT_EQ(static_cast<QComboBox*>(cb->window)->currentIndex(), 1);
    // Without a match the combo box falls back to its first line instead of keeping TANK.
    ed_cb_select_text(cb, "nothing");
    EXPECT_EQ(static_cast<QComboBox*>(cb->window)->currentIndex(), 0);
    EXPECT_TRUE(events.empty());
    ed_dlg_destroy(dlg);
}

TEST_F(EdDlg, SelectedLineTextAnswersWhatWasCopied) {
    DlgRecord* dlg = ed_dlg_create(DLG_TEST, ending_cb);
    DlgRecord* lb = ed_dlg_item(dlg, CTL_LIST);
    char buf[64];
    EXPECT_EQ(ed_lb_get_sel_text(lb, sizeof buf, buf), -1); // nothing selected
    EXPECT_EQ(ed_lb_select_text(lb, "Alpha"), 0);
    EXPECT_EQ(ed_lb_get_sel_text(lb, sizeof buf, buf), 5);
    EXPECT_STREQ(buf, "alpha");
    // A cut line answers the number of characters copied, not one more.
    EXPECT_EQ(ed_lb_get_sel_text(lb, 4, buf), 3);
    EXPECT_STREQ(buf, "alp");
    EXPECT_EQ(ed_lb_get_sel_text(nullptr, 4, buf), -1);
    ed_dlg_destroy(dlg);
}

TEST_F(EdDlg, MultipleSelectionIterator) {
    DlgRecord* dlg = ed_dlg_create(DLG_TEST, ending_cb);
    DlgRecord* lb = ed_dlg_item(dlg, CTL_LIST);
    // Changes the list to multiple selection and empties it: index 0 is "one" afterwards, not
    // "alpha". The record stays the same, so lb can still be used.
    ed_popup_list(lb, DLG_POPUP_MULTI);
    EXPECT_EQ(ed_dlg_item(dlg, CTL_LIST), lb);
    for (const char* s : {"one", "two", "three"})
        ed_lb_add(lb, 0, s);
    // With nothing selected there is no iterator. ed_lb_sel_next answers 1 for null, so a loop
    // like the one below would simply not run.
    EXPECT_EQ(ed_lb_sel_begin(lb), nullptr);
    ed_lb_set_sel(lb, 0);
    ed_lb_set_sel(lb, 2);
    EXPECT_EQ(ed_lb_sel_count(lb), 2);
    DlgSelIter* it = ed_lb_sel_begin(lb);
    char buf[256];
    std::vector<std::string> got;
    while (ed_lb_sel_next(it, buf) == 0)
        got.push_back(buf);
    ed_lb_sel_end(it);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "three"}));
    ed_dlg_destroy(dlg);
}

TEST_F(EdDlg, NullRecordsAreAccepted) {
    char buf[4] = "x";
    int v = 5;
    ed_set_item_text(nullptr, 1, "a");
    ed_get_item_text(nullptr, 1, sizeof buf, buf);
    // The buffer is emptied, not left at "x", so a caller may read it without checking the record.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ed_get_item_int(nullptr, 1, &v), 1);
    EXPECT_EQ(ed_get_check(nullptr), 0);
    EXPECT_EQ(ed_dlg_item(nullptr, 1), nullptr);
    EXPECT_EQ(ed_dlg_focus_id(nullptr, nullptr), -1);
    EXPECT_EQ(ed_lb_find(nullptr, "a"), -1);
    EXPECT_EQ(ed_lb_sel_count(nullptr), 0);
    EXPECT_EQ(ed_lb_sel_next(nullptr, buf), 1);
    EXPECT_EQ(ed_dlg_get_data(nullptr), nullptr);
    ed_dlg_destroy(nullptr);
}

TEST_F(EdDlg, EveryFormControlIsFoundByItsId) {
    DlgRecord* dlg = ed_dlg_create(DLG_FORM, ending_cb);
    ASSERT_NE(dlg, nullptr);
    // The ids come from the form's source, so each widget named ctl_ and a number is checked:
    // "ctl_1001" must be found as 1001.
    QFile f(QString(QV_SOURCE_DIR) + "/tests/src/drafon/shell/ed_test_form.ui");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    int found = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("widget")) {
            QString name = xml.attributes().value("name").toString();
            if (!name.startsWith("ctl_"))
                continue;
            int id = name.mid(4).toInt();
            DlgRecord* rec = ed_dlg_item(dlg, id);
            ASSERT_NE(rec, nullptr) << name.toStdString();
            EXPECT_EQ(rec->window->objectName(), name);
            ++found;
        }
    }
    // Guards against a loop that matched nothing. Adding a numbered control to the form means
    // changing this count.
    EXPECT_EQ(found, 4);
    // The form's OK button ends the dialog through the callback.
    ui.script_dialog(DLG_FORM, {act(UiDlgAction::TEXT, 1001, -1, "abc"), act(UiDlgAction::CLICK, 1200)});
    EXPECT_EQ(ed_dlg_run(dlg), DLG_ID_OK);
    char buf[16];
    ed_get_item_text(dlg, 1001, sizeof buf, buf);
    EXPECT_STREQ(buf, "abc");
    ed_dlg_destroy(dlg);
}

TEST_F(EdDlg, ModalBracketCountsAndDisablesTheOwner) {
    QWidget owner;
    ed_set_owner_window(&owner);
    int toolbox = -1;
    // The toolbox hook is a plain function and cannot capture, so it reaches the local variable
    // through this static pointer.
    static int* tb = nullptr;
    tb = &toolbox;
    ed_set_toolbox_enable([](int on) { *tb = on; });
    ed_set_modal(0);
    EXPECT_EQ(toolbox, 0);
    // Set back to -1 so that a second call of the hook would show.
    toolbox = -1;
    ed_set_modal(0);
    EXPECT_EQ(toolbox, -1); // only the outermost level touches the toolbox
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_EQ(ed_modal_count(), 2);
    ed_set_modal(1);
    EXPECT_EQ(toolbox, -1);
    ed_set_modal(1);
    EXPECT_EQ(toolbox, 1);
    EXPECT_TRUE(owner.isEnabled());
    ed_set_modal(1); // an unmatched leave changes nothing
    EXPECT_EQ(ed_modal_count(), 0);
    ed_set_toolbox_enable(nullptr);
    ed_set_owner_window(nullptr);
}

} // namespace

namespace {

intptr_t last_custom_value = 0;
// Keeps the value as a number. record_cb would not do here, since for the edit field it would read
// the number as the address of a DlgListValue.
int custom_cb(DlgEvent* ev, void* value, void*) {
    if (ev->dialog)
        last_custom_value = (intptr_t)value;
    return 0;
}

TEST_F(EdDlg, CustomControlNotificationsAndCaptionColours) {
    DlgRecord* dlg = ed_dlg_create(DLG_TEST, custom_cb);
    QWidget* edit = ed_dlg_item(dlg, CTL_EDIT)->window;
    // colorpal packs the notification into the value's high half.
    EXPECT_EQ(ed_dlg_control_notify(edit, 10010, 0x12345), 0);
    EXPECT_EQ(last_custom_value, (intptr_t)((10010u << 16) | 0x2345u));
    EXPECT_EQ(ed_dlg_control_notify(edit, 10009, 3), 0);
    EXPECT_EQ(last_custom_value, 3);
    // A widget that belongs to no dialog has no callback to tell, hence -1.
    QWidget loose;
    EXPECT_EQ(ed_dlg_control_notify(&loose, 10009, 3), -1);
    // The edit colour message answers the caption brush only for a marked control.
    EXPECT_EQ(ed_dlg_proc(dlg, DLGM_CTLCOLOREDIT, 0, (intptr_t)edit), 0);
    ed_ctl_caption_colors(ed_dlg_item(dlg, CTL_EDIT));
    EXPECT_EQ(ed_dlg_proc(dlg, DLGM_CTLCOLOREDIT, 0, (intptr_t)edit), 1);
    ed_ctl_plain_colors(ed_dlg_item(dlg, CTL_EDIT));
    EXPECT_EQ(ed_dlg_proc(dlg, DLGM_CTLCOLOREDIT, 0, (intptr_t)edit), 0);
    EXPECT_EQ(ed_dlg_proc(dlg, DLGM_CTLCOLORSTATIC, 0, 0), 1);
    EXPECT_EQ(ed_dlg_proc(dlg, DLGM_INITDIALOG, 0, 0), 1);
    EXPECT_EQ(ed_dlg_last_created(), dlg->window);
    ed_dlg_destroy(dlg);
    EXPECT_EQ(ed_dlg_last_created(), nullptr);
}

// Real mouse input on a shown dialog reaches the callback as the table says.
class MouseDriver : public ScriptedUiDriver {
public:
    void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
        QTimer::singleShot(0, loop, [dlg] {
            auto* l = static_cast<QListWidget*>(ed_dlg_item(dlg, CTL_LIST)->window);
            // visualItemRect answers in the viewport's coordinates, so the clicks go to the
            // viewport and not to the list widget itself.
            QRect r = l->visualItemRect(l->item(1));
            QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseClick(ed_dlg_item(dlg, DLG_ID_OK)->window, Qt::LeftButton);
        });
        ed_dlg_exec_loop(loop);
    }
};

TEST_F(EdDlg, MouseInputOnAShownDialog) {
    MouseDriver mouse;
    ed_set_ui(&mouse);
    DlgRecord* dlg = ed_dlg_create(DLG_TEST, ending_cb);
    EXPECT_EQ(ed_dlg_run(dlg), DLG_ID_OK);
    // Only the presence of the two events is checked, not how often they come, because the click
    // and the double-click hit the same line. OK must still be last.
    bool selected = false, doubled = false;
    for (const Seen& s : events) {
        selected |= s.control == CTL_LIST && s.code == DLGV_SELCHANGE && s.number == 1 && s.text == "beta";
        doubled |= s.control == CTL_LIST && s.code == DLGV_DBLCLK && s.number == 1 && s.text == "beta";
    }
    EXPECT_TRUE(selected);
    EXPECT_TRUE(doubled);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().control, DLG_ID_OK);
    ed_dlg_destroy(dlg);
}

// What follows the modal level (the script-editor client's queue) is told
// at the outermost level only, after the toolbox, both ways.
TEST_F(EdDlg, ModalFollowerHearsTheOutermostLevelAfterTheToolbox) {
    // Static so that the lambdas, which cannot capture, can use it. It hides the vector pointer of
    // the same name.
    static std::string seen;
    seen.clear();
    ed_set_toolbox_enable([](int on) { seen += on ? "t1 " : "t0 "; });
    sed_create_client(); // the script-editor client's queue follows it
    // The two hooks count in opposite senses: on entering, the toolbox hears 0 (disabled) and the
    // follower 1 (modal). The earlier follower is kept so that it can be put back at the end.
    EdModalFollower before = ed_set_modal_follower([](int modal) { seen += modal ? "f1 " : "f0 "; });
    EXPECT_NE(before, nullptr);
    ed_set_modal(0);
    ed_set_modal(0);
    ed_set_modal(1);
    EXPECT_EQ(seen, "t0 f1 ");
    ed_set_modal(1);
    EXPECT_EQ(seen, "t0 f1 t1 f0 ");
    ed_set_modal_follower(before);
    ed_set_toolbox_enable(nullptr);
}

} // namespace
