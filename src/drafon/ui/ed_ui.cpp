// ed_ui: the Qt driver and the scripted driver of the editor's user seam.
#include "src/drafon/ui/ed_ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QFileInfo>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/host.h"
#include "base/os.h"
#include "base/path.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/ui/ed_text.h"

// Puts every act that needs a user, such as answering boxes, running dialogs, showing help or
// starting programs, behind one driver object that can be swapped. ed_ui hands out the installed
// driver or, when none is set, a built-in Qt one that opens real windows. The scripted driver
// instead takes its answers from queues filled by script lines, and notes what it was asked. Its
// dialogs still run the real event loop, with the scripted actions fired from a timer inside it,
// so the dialog callbacks run as they do for a user.
UiDriver::~UiDriver() = default;

namespace {

// Null means the built-in Qt driver is in force. The pointer is borrowed: nothing here deletes a
// driver that is replaced.
UiDriver* current = nullptr;

// Made on the first call, so a program that installs its own driver before asking for one never
// constructs it.
QtUiDriver& builtin() {
    static QtUiDriver d;
    return d;
}

// Indexed by the MBA_ number, so the order must follow those constants, with MBA_NO as the last:
// "Cancel" stands at index 2 and is returned for answer 2.
const char* const kAnswerNames[] = {"None", "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};

QWidget* control(DlgRecord* dlg, int id) {
    DlgRecord* rec = ed_dlg_item(dlg, id);
    return rec ? rec->window : nullptr;
}

} // namespace

// ---- Answers -------------------------------------------------------------------

const char* ed_ui_answer_name(int answer) {
    if (answer < 0 || answer > MBA_NO)
        return "?";
    return kAnswerNames[answer];
}

// The reverse of ed_ui_answer_name, ignoring case: "yes" gives 6. A null or unknown name gives -1,
// which add_line treats as a malformed line.
int ed_ui_answer_of_name(const char* name) {
    for (int i = 0; i <= MBA_NO; ++i)
        if (name && !strcasecmp(name, kAnswerNames[i]))
            return i;
    return -1;
}

// The answer a scripted box gets when the script has none left. It picks the button that declines
// or goes on: No for a yes/no box, Ignore for abort/retry/ignore, Cancel for every set not listed,
// and OK where that is the sole button.
int ed_ui_safe_answer(int style) {
    switch (mbox_buttons(style)) {
    case MBB_OK:
        return MBA_OK;
    case MBB_YES_NO:
        return MBA_NO;
    case MBB_ABORT_RETRY_IGNORE:
        return MBA_IGNORE;
    default:
        return MBA_CANCEL;
    }
}

// ---- Driver in force -----------------------------------------------------------

UiDriver* ed_ui(void) {
    return current ? current : &builtin();
}

// Returns the former driver, null when the built-in one was in force; passing that result back in
// restores the earlier state either way.
UiDriver* ed_set_ui(UiDriver* driver) {
    UiDriver* old = current;
    current = driver;
    return old;
}

// Without a script named in the environment this answers 0 and leaves the driver as it is. A
// script that fails to load answers -1 before ed_set_ui is reached, so the load itself does not
// change which driver is in force.
int ed_ui_from_environment(void) {
    const char* file = std::getenv("QV_UI_SCRIPT");
    if (!file || !*file)
        return 0;
    // Lives for the process: the program's driver until it ends.
    static ScriptedUiDriver* scripted = nullptr;
    if (!scripted)
        scripted = new ScriptedUiDriver(true);
    // A second call reuses the same object, so leftover answers and notes of the earlier script
    // are dropped before the new one is read.
    scripted->clear();
    std::string error;
    if (scripted->load(file, &error) != 0) {
        std::fprintf(stderr, "ui: %s\n", error.c_str());
        return -1;
    }
    ed_set_ui(scripted);
    return 0;
}

// ---- QtUiDriver ----------------------------------------------------------------

int QtUiDriver::message_box(const char* text, const char* caption, int style) {
    // QMessageBox is a widget and needs a QApplication. With no application object, or just a core
    // one, the box is not shown and the answer is MBA_NONE.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return MBA_NONE;
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (mbox_icon(style)) {
    case MBI_EXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MBI_STOP:
        icon = QMessageBox::Critical;
        break;
    case MBI_QUESTION:
        icon = QMessageBox::Question;
        break;
    default:
        break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (mbox_buttons(style)) {
    case MBB_ABORT_RETRY_IGNORE:
        buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        break;
    case MBB_OK_CANCEL:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MBB_RETRY_CANCEL:
        buttons = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    case MBB_YES_NO:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case MBB_YES_NO_CANCEL:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    default:
        break;
    }
    // Owned by the owner window, but not its child: the owner is disabled
    // while the box is up, and a child would be disabled with it.
    QMessageBox box(icon, ed_qs(caption), ed_qs(text), buttons, nullptr);
    // (QMessageBox::setWindowModality sets the window flags anew.)
    box.setWindowModality(Qt::ApplicationModal);
    // Having no Qt parent, the box is not kept above the owner by the window system, hence the
    // stay-on-top flag.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (QWidget* owner = ed_owner_window())
        box.move(owner->geometry().center() - box.rect().center());
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MBA_OK;
    case QMessageBox::Cancel:
        return MBA_CANCEL;
    case QMessageBox::Abort:
        return MBA_ABORT;
    case QMessageBox::Retry:
        return MBA_RETRY;
    case QMessageBox::Ignore:
        return MBA_IGNORE;
    case QMessageBox::Yes:
        return MBA_YES;
    case QMessageBox::No:
        return MBA_NO;
    default:
        // Closed by the title bar: the escape button's answer.
        return mbox_buttons(style) == MBB_OK ? MBA_OK : MBA_CANCEL;
    }
}

// Goes through ed_dlg_exec_loop and not loop->exec(), because the dialog may have been ended
// before its loop starts; a quit sent to a loop that is not yet running has no effect, and exec()
// would then wait on.
void QtUiDriver::run_dialog(DlgRecord*, QEventLoop* loop) {
    ed_dlg_exec_loop(loop);
}

void QtUiDriver::run_loop(QEventLoop* loop) {
    loop->exec();
}

// One browser window is made on the first request and reused for later pages, so a new page
// replaces the one on view.
void QtUiDriver::show_help(const char* path) {
    static QTextBrowser* browser = nullptr;
    if (!browser) {
        browser = new QTextBrowser();
        browser->resize(720, 560);
    }
    QString p = ed_qs(path);
    // Cuts the path at the first '#', so "a.htm#top" is looked up on disk as "a.htm"; with the
    // anchor left on, the isFile test would miss the page. The title keeps the full text.
    QString file = p.section('#', 0, 0);
    browser->setWindowTitle(p);
    if (QFileInfo(file).isFile())
        browser->setSource(QUrl::fromLocalFile(file));
    else // a page that is not installed: say which
        browser->setPlainText(QString("The help page %1 is not installed.").arg(file));
    browser->show();
    browser->raise();
}

int QtUiDriver::start_program(const char* path, const char* const* args) {
    PathObject* p = path_parse(nullptr, path);
    if (!p)
        return -1;
    // The parsed path belongs to this method and must be freed whether or not the start succeeds,
    // so the result is held until after path_free.
    int rc = os_start_program(p, args, OS_START_NOWAIT);
    path_free(p);
    return rc;
}

// Blocks the calling thread, so no Qt events are handled meanwhile. Zero and negative times return
// at once.
void QtUiDriver::sleep_ms(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Falls back to 1280 x 1024 when there is no primary screen. Either pointer may be null.
void QtUiDriver::screen_size(int* width, int* height) {
    QScreen* s = QGuiApplication::primaryScreen();
    QSize z = s ? s->size() : QSize(1280, 1024);
    if (width)
        *width = z.width();
    if (height)
        *height = z.height();
}

// ---- ScriptedUiDriver ----------------------------------------------------------

ScriptedUiDriver::ScriptedUiDriver(bool log) : log_(log) {}

// Each note is kept in questions_ whether or not logging is on; the log flag just adds the line on
// stderr.
void ScriptedUiDriver::note(const std::string& q) {
    questions_.push_back(q);
    if (log_)
        std::fprintf(stderr, "ui: %s\n", q.c_str());
}

// Empties the queues and the records, but keeps the screen size and the log flag.
void ScriptedUiDriver::clear() {
    boxes_.clear();
    dialogs_.clear();
    questions_.clear();
    styles_.clear();
}

void ScriptedUiDriver::set_screen_size(int width, int height) {
    width_ = width;
    height_ = height;
}

void ScriptedUiDriver::answer_box(int answer) {
    boxes_.push_back(answer);
}

// The same id may be queued several times; run_dialog uses the entries of one id in the order they
// were added.
void ScriptedUiDriver::script_dialog(int id, std::vector<UiDlgAction> actions) {
    dialogs_.emplace_back(id, std::move(actions));
}

namespace {

// One action of a "dialog" line; false when malformed.
bool parse_action(const std::string& text, UiDlgAction* out) {
    // The form is verb, control id, then what the verb needs. The id is read before the verb is
    // judged, so even "accel" must carry one, there the accelerator's id.
    std::istringstream in(text);
    std::string verb;
    if (!(in >> verb))
        return false;
    out->number = -1;
    out->text.clear();
    if (!(in >> out->control))
        return false;
    if (verb == "text") {
        out->kind = UiDlgAction::TEXT;
        std::string rest;
        std::getline(in, rest);
        // getline leaves the blank after the id in rest. "text 1300 Hello you" gives rest " Hello
        // you" and the text "Hello you"; trailing blanks stay, and no text at all gives an empty
        // string, which clears the control.
        size_t b = rest.find_first_not_of(' ');
        out->text = b == std::string::npos ? "" : rest.substr(b);
        return true;
    }
    if (verb == "check" || verb == "select") {
        out->kind = verb == "check" ? UiDlgAction::CHECK : UiDlgAction::SELECT;
        return (bool)(in >> out->number);
    }
    if (verb == "dblclick") {
        out->kind = UiDlgAction::DBLCLICK;
        // A failed read can leave 0 in number, which would name the first row, so -1 is put back.
        // It tells perform to double-click the row already selected.
        if (!(in >> out->number))
            out->number = -1;
        return true;
    }
    if (verb == "click") {
        out->kind = UiDlgAction::CLICK;
        return true;
    }
    if (verb == "accel") {
        out->kind = UiDlgAction::ACCEL;
        return true;
    }
    return false;
}

} // namespace

// Takes one script line: 0 when it was queued or skipped as blank or comment, -1 when malformed.
// "dialog 500 text 1300 abc; click 1200" queues two actions for dialog 500.
int ScriptedUiDriver::add_line(const std::string& raw) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#')
        return 0;
    std::istringstream in(line.substr(b));
    std::string verb;
    in >> verb;
    if (verb == "box") {
        std::string name;
        in >> name;
        int a = ed_ui_answer_of_name(name.c_str());
        if (a < 0)
            return -1;
        answer_box(a);
        return 0;
    }
    if (verb == "dialog") {
        int id = 0;
        if (!(in >> id))
            return -1;
        std::string rest;
        std::getline(in, rest);
        std::vector<UiDlgAction> actions;
        std::stringstream parts(rest);
        std::string part;
        // Splitting comes before parsing, so a scripted text cannot contain a semicolon.
        while (std::getline(parts, part, ';')) {
            // Blank parts are passed over, so a trailing semicolon is fine, and "dialog 500" alone
            // queues an empty list, which cancels that dialog at once.
            if (part.find_first_not_of(" \t") == std::string::npos)
                continue;
            UiDlgAction a;
            if (!parse_action(part, &a))
                return -1;
            actions.push_back(a);
        }
        script_dialog(id, std::move(actions));
        return 0;
    }
    return -1;
}

// Stops at the first bad line and reports it as path:line. Lines read before it stay queued, as
// nothing is rolled back. A null path is opened as an empty name and fails.
int ScriptedUiDriver::load(const char* path, std::string* error) {
    std::ifstream in(path ? path : "");
    if (!in) {
        if (error)
            *error = std::string(path ? path : "(null)") + ": " + std::strerror(errno);
        return -1;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (add_line(line) != 0) {
            if (error)
                *error = std::string(path) + ":" + std::to_string(n) + ": cannot read \"" + line +
                         "\"";
            return -1;
        }
    }
    return 0;
}

int ScriptedUiDriver::message_box(const char* text, const char* caption, int style) {
    int answer = ed_ui_safe_answer(style);
    if (!boxes_.empty()) {
        // Scripted answers are used first in, first out, and are not checked against the buttons
        // that the style offers.
        answer = boxes_.front();
        boxes_.erase(boxes_.begin());
    }
    styles_.push_back(style);
    note(std::string("box ") + (caption ? caption : "") + " | " + (text ? text : "") + " -> " +
         ed_ui_answer_name(answer));
    return answer;
}

namespace {

// Still running: the dialog's loop has not been ended.
bool running(int level) {
    // An ended loop lowers the level below the one noted at its start, while a nested dialog
    // raises it, so "at least" holds exactly as long as this dialog runs.
    return ed_dlg_level() >= level;
}

void perform(DlgRecord* dlg, const UiDlgAction& a) {
    QWidget* w = a.kind == UiDlgAction::ACCEL ? nullptr : control(dlg, a.control);
    switch (a.kind) {
    case UiDlgAction::TEXT:
        ed_set_item_text(dlg, a.control, a.text.c_str());
        break;
    case UiDlgAction::CHECK:
        ed_check_item(dlg, a.control, a.number);
        break;
    case UiDlgAction::SELECT:
        // setCurrentRow emits the list's own selection signals. A combo box emits activated only
        // for a user's choice, so it is emitted by hand after the index is set.
        if (auto* l = qobject_cast<QListWidget*>(w))
            l->setCurrentRow(a.number);
        else if (auto* c = qobject_cast<QComboBox*>(w)) {
            c->setCurrentIndex(a.number);
            emit c->activated(a.number);
        }
        break;
    case UiDlgAction::DBLCLICK:
        if (auto* l = qobject_cast<QListWidget*>(w)) {
            if (a.number >= 0)
                l->setCurrentRow(a.number);
            if (l->currentItem())
                emit l->itemDoubleClicked(l->currentItem());
        } else if (w) {
            // Widgets other than lists get a real double-click event at their centre, so their own
            // event handling decides what follows.
            QPointF at(w->width() / 2.0, w->height() / 2.0);
            QMouseEvent ev(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &ev);
        }
        break;
    case UiDlgAction::CLICK:
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->click();
        break;
    case UiDlgAction::ACCEL:
        // Builds the accelerator form of DLGM_COMMAND: id in the low half, notification 1 in the
        // high half, and a zero last parameter in place of a control. Id 1201 (0x4B1) becomes
        // 0x104B1.
        ed_dlg_proc(dlg, DLGM_COMMAND, (uint32_t)(a.control & 0xFFFF) | (1u << 16), 0);
        break;
    }
}

} // namespace

void ScriptedUiDriver::run_dialog(DlgRecord* dlg, QEventLoop* loop) {
    std::vector<UiDlgAction> actions;
    for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it)
        if (it->first == dlg->id) {
            actions = it->second;
            // Removed before the loop starts, so a dialog of the same id opened from within this
            // one takes the next entry and not this one again.
            dialogs_.erase(it);
            break;
        }
    const int level = ed_dlg_level();
    // The actions run inside the dialog's loop, as a user's would.
    QTimer::singleShot(0, loop, [dlg, actions, level] {
        // An action may end the dialog, after which its caller may destroy the record. The level
        // is therefore tested before each use of dlg, and the remaining actions are dropped.
        for (const UiDlgAction& a : actions) {
            if (!running(level))
                return;
            perform(dlg, a);
        }
        // A script that runs out must not leave the loop waiting for a user. Escape is sent first,
        // so that the callback can do its own cancelling; if the dialog still runs after that, it
        // is ended directly with 1201.
        if (running(level))
            ed_dlg_proc(dlg, DLGM_COMMAND, (uint32_t)DLG_ID_CANCEL | (1u << 16), 0);
        if (running(level))
            ed_dlg_end(dlg, DLG_ID_CANCEL);
    });
    ed_dlg_exec_loop(loop);
    note("dialog " + std::to_string(dlg->id) + " -> " + std::to_string(ed_dlg_last_result()));
}

// Noted before the loop, which returns only when something else ends it; no scripted actions are
// played here.
void ScriptedUiDriver::run_loop(QEventLoop* loop) {
    note("loop");
    loop->exec();
}

void ScriptedUiDriver::show_help(const char* path) {
    note(std::string("help ") + (path ? path : ""));
}

// Starts nothing and reports success. The argument list ends at its null entry and may itself be
// null.
int ScriptedUiDriver::start_program(const char* path, const char* const* args) {
    std::string q = std::string("start ") + (path ? path : "");
    for (int i = 0; args && args[i]; ++i)
        q += std::string(" ") + args[i];
    note(q);
    return 0;
}

// Just notes the time, so scripted runs do not wait.
void ScriptedUiDriver::sleep_ms(int ms) {
    note("sleep " + std::to_string(ms));
}

void ScriptedUiDriver::screen_size(int* width, int* height) {
    if (width)
        *width = width_;
    if (height)
        *height = height_;
}
