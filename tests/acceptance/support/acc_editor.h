// acc_editor: the real graphics editor, started in-process on a copy of the
// demo application and driven only through what a user touches.
//
// AccEditor starts the editor as its main does (ed_init with a command
// line) under a ScriptedUiDriver, so message boxes and dialogs are answered
// from the scenario's script and recorded.  Commands are picked from the
// real menu bar (the QAction whose data is the command id, triggered as a
// click would); keys and the mouse reach the real widgets through QTest.
// Nothing here calls a command handler or the dispatch.
//
// Beyond the scripted answers by control id (ui.script_dialog, ui.answer_box)
// a scenario may run its own steps inside a dialog's loop (ui.on_dialog:
// e.g. Enter or Escape pressed into the dialog, dialog_keys), start the
// editor on an installation root with bin/ (start_installed: the script
// editor, the tag servers and the splash are found), click toolbox buttons,
// click objects and drag in the drawing window in logical units, and read
// what a user sees (dialogs_run, boxes, helps, starts).
//
// AccEditorProcess starts the built mimicraft program itself on a demo copy
// with QV_UI_SCRIPT (its questions logged on stderr), waits for a logged
// line, and ends it by its pid.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QComboBox>
#include <QEventLoop>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_toolbox.h"

#include "base/msg.h"
#include "platform/gui/gui.h"
#include "platform/gui/gui_qt.h"
#include "script/scr_engine.h"
#include "src/drafon/dialogs/sed.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/ui/ed_ui.h"
#include "tests/acceptance/support/acc_app.h"
#include "tests/support/env_saved.h"

// ---- Dialog controls, as a user sees and touches them ----------------------------

// The control of id (its property ctlId) in a dialog's window, or null.
inline QWidget* acc_control(QWidget* dialog, int id) {
    if (dialog == nullptr)
        return nullptr;
    for (QWidget* c : dialog->findChildren<QWidget*>())
        if (c->property("ctlId").isValid() && c->property("ctlId").toInt() == id)
            return c;
    return nullptr;
}

// The lines of a list or combo box control; the text of another control.
inline std::vector<std::string> acc_lines(QWidget* dialog, int id) {
    std::vector<std::string> out;
    QWidget* c = acc_control(dialog, id);
    if (auto* l = qobject_cast<QListWidget*>(c)) {
        for (int i = 0; i < l->count(); i++)
            out.push_back(l->item(i)->text().toStdString());
    } else if (auto* b = qobject_cast<QComboBox*>(c)) {
        for (int i = 0; i < b->count(); i++)
            out.push_back(b->itemText(i).toStdString());
    } else if (c != nullptr && c->property("text").isValid()) {
        out.push_back(c->property("text").toString().toStdString());
    }
    return out;
}

// A mouse click on line row of a list control (false: no such line).
inline bool acc_click_line(QWidget* dialog, int id, int row) {
    auto* l = qobject_cast<QListWidget*>(acc_control(dialog, id));
    if (l == nullptr || row < 0 || row >= l->count())
        return false;
    QRect r = l->visualItemRect(l->item(row));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QApplication::processEvents();
    return true;
}

// The scripted driver with steps of the scenario's own run inside a
// dialog's loop, before the scripted actions (which then run only while the
// dialog is still open), and the ids of the dialogs run.
class AccUiDriver : public ScriptedUiDriver {
public:
    // A step run inside the dialog's loop; it gets the dialog's window.
    using DialogHook = std::function<void(QWidget* dialog)>;

    // The next run of dialog id runs hook first.
    void on_dialog(int id, DialogHook hook) { hooks_.emplace_back(id, std::move(hook)); }

    // The ids of the dialogs run so far, in order.
    const std::vector<int>& dialogs_run() const { return run_; }

    // The next other modal loop (the Window Size/Position preview's) runs
    // hook inside it first.  A loop that nothing ends is left after five
    // seconds (counted by loops_left), so no scenario hangs.
    void on_loop(std::function<void()> hook) { loop_hooks_.push_back(std::move(hook)); }

    void run_loop(QEventLoop* loop) override {
        if (!loop_hooks_.empty()) {
            std::function<void()> hook = std::move(loop_hooks_.front());
            loop_hooks_.erase(loop_hooks_.begin());
            QTimer::singleShot(0, loop, hook);
        }
        bool left = false;
        QTimer::singleShot(5000, loop, [loop, &left] {
            left = true;
            loop->quit();
        });
        ScriptedUiDriver::run_loop(loop);
        if (left)
            loops_left_++;
    }
    // The loops that nothing ended.
    int loops_left() const { return loops_left_; }

    void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
        run_.push_back(dlg->id);
        for (auto it = hooks_.begin(); it != hooks_.end(); ++it)
            if (it->first == dlg->id) {
                DialogHook hook = std::move(it->second);
                hooks_.erase(it);
                QWidget* w = dlg->window;
                // Queued before the scripted actions: it runs first.
                QTimer::singleShot(0, loop, [hook, w] { hook(w); });
                break;
            }
        ScriptedUiDriver::run_dialog(dlg, loop);
    }

private:
    std::vector<std::pair<int, DialogHook>> hooks_;
    std::vector<std::function<void()>> loop_hooks_;
    std::vector<int> run_;
    int loops_left_ = 0;
};

class AccEditor : public ::testing::Test {
protected:
    AccApp demo;     // the scenario's copy of the demo application
    AccUiDriver ui;  // answers boxes and dialogs, records each question
    TestEnvSaved env_{"QVROOT", "QVAPP", "QVPATH"}; // put back after the scenario

    void SetUp() override {
        gui_init();
        ed_set_ui(&ui);
        unsetenv("QVPATH");
    }

    void TearDown() override {
        ed_end();
        scr_engine_reset();
        ed_set_ui(nullptr);
        msg_set_root(nullptr);
    }

    // Starts the editor on the demo copy with the arguments after the
    // program name ({"-NSHARED", "overview.g"}); ed_init's result.
    int start(std::vector<std::string> args) { return start_on(demo.root(), std::move(args)); }

    // As start, with the installation root that holds bin/ (AccApp).
    int start_installed(std::vector<std::string> args) {
        return start_on(demo.installed_root(), std::move(args));
    }

    int start_on(const std::string& root, std::vector<std::string> args) {
        setenv("QVROOT", root.c_str(), 1);
        setenv("QVAPP", demo.app().c_str(), 1);
        args_ = {"mimicraft"};
        for (std::string& s : args)
            args_.push_back(s);
        argv_.clear();
        for (std::string& s : args_)
            argv_.push_back(s.data());
        argv_.push_back(nullptr);
        sed_create_client();
        int rc = ed_init((int)args_.size(), argv_.data());
        settle();
        return rc;
    }

    // Lets queued events run (repaints, posted commands).
    static void settle() {
        for (int i = 0; i < 3; i++)
            QApplication::processEvents();
    }

    // The frame's menu bar.
    static QMenuBar* menu_bar() {
        QWidget* frame = ed_frame_window();
        return frame ? frame->findChild<QMenuBar*>() : nullptr;
    }

    // The menu item of command id anywhere in the menu bar, or null.
    static QAction* action(int id) {
        QMenuBar* bar = menu_bar();
        return bar ? find_action(bar->actions(), id) : nullptr;
    }

    // Picks command id from the menu as a user does: its popups are shown
    // (so they update their items first) and the item is triggered; false
    // when it is missing or grayed.
    static bool menu(int id) {
        QAction* a = action(id);
        if (a == nullptr || !a->isEnabled())
            return false;
        a->trigger();
        settle();
        return true;
    }

    // The widget of the current drawing's window, or null.
    static QWidget* drawing_widget() {
        if (ed_context == nullptr || ed_context->current == nullptr)
            return nullptr;
        return gui_widget(ed_drawing_window(ed_context->current));
    }

    // A key press (and release) into the focused widget (else the frame).
    static void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* w = QApplication::focusWidget();
        if (w == nullptr)
            w = ed_frame_window();
        QTest::keyClick(w, k, mods);
        settle();
    }

    // Mouse steps in the current drawing window (widget pixels).
    static void press(QPoint p) { QTest::mousePress(drawing_widget(), Qt::LeftButton, {}, p); settle(); }
    static void release(QPoint p) { QTest::mouseRelease(drawing_widget(), Qt::LeftButton, {}, p); settle(); }
    static void move_to(QPoint p) { QTest::mouseMove(drawing_widget(), p); settle(); }

    // Keys pressed into the next run of dialog id (into its focused
    // control, else the dialog), as a user types them.
    void dialog_keys(int id, std::vector<Qt::Key> keys) {
        ui.on_dialog(id, [keys](QWidget* dialog) {
            for (Qt::Key k : keys) {
                QWidget* to = dialog ? dialog->focusWidget() : nullptr;
                if (to == nullptr)
                    to = dialog;
                if (to == nullptr)
                    return;
                QTest::keyClick(to, k);
            }
        });
    }

    // Whether dialog id was run.
    bool dialog_was_run(int id) const {
        for (int d : ui.dialogs_run())
            if (d == id)
                return true;
        return false;
    }

    // The message boxes asked ("CAPTION | TEXT -> ANSWER").
    std::vector<std::string> boxes() const { return strip(asked("box "), 4); }
    // The help pages asked for.
    std::vector<std::string> helps() const { return strip(asked("help "), 5); }
    // The programs started ("PATH ARGS").
    std::vector<std::string> starts() const { return strip(asked("start "), 6); }

    // The current drawing's object of id ("#4"), searched among the
    // top-level objects and their members; null when there is none.
    static ObjRecord* object(const char* id) {
        if (ed_context == nullptr || ed_context->current == nullptr)
            return nullptr;
        return find_object(ed_context->current->objects, id);
    }

    // The device point (widget pixels) of a logical point of the current
    // drawing.
    static QPoint device(int32_t x, int32_t y) {
        GobjPoint p = {x, y};
        if (ed_context && ed_context->current)
            gdraw_lp_to_dp(ed_context->current, &p, 1);
        return QPoint(p.x, p.y);
    }
    // The middle of an object's rectangle, in widget pixels.
    static QPoint middle(const ObjRecord* o) {
        return device((o->rect.x1 + o->rect.x2) / 2, (o->rect.y1 + o->rect.y2) / 2);
    }

    // A click (press and release at one point) in the drawing window.
    static void click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(drawing_widget(), Qt::LeftButton, mods, p);
        settle();
    }

    // A drag with the left button held, in eight steps.
    static void drag(QPoint a, QPoint b) {
        QWidget* w = drawing_widget();
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, a);
        settle();
        for (int i = 1; i <= 8; ++i) {
            QPoint p = a + (b - a) * i / 8;
            QMouseEvent m(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &m);
            settle();
        }
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, b);
        settle();
    }

    // Clicks the toolbox button of command id; false when there is none.
    static bool tool(int id) {
        ToolboxRecord* tb = ed_toolbox();
        ToolButton* b = tb ? ed_toolbox_button(tb, id) : nullptr;
        if (b == nullptr)
            return false;
        QTest::mouseClick(gui_widget(tb->window), Qt::LeftButton, Qt::NoModifier,
                          QPoint((b->cell.left + b->cell.right) / 2, (b->cell.top + b->cell.bottom) / 2));
        settle();
        return true;
    }

    // A key press into the current drawing's window (where the editor's
    // accelerators are read), else into the frame.
    // The frame is made the active window first, as the window manager
    // does when a dialog closes (the offscreen platform leaves none active).
    static void drawing_key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* w = drawing_widget();
        if (w == nullptr)
            w = ed_frame_window();
        if (QWidget* frame = ed_frame_window(); frame && QApplication::activeWindow() != frame) {
            frame->activateWindow();
            QApplication::setActiveWindow(frame);
        }
        QTest::keyClick(w, k, mods);
        settle();
    }

    // Selects the object of id as a user does: Select mode from the menu,
    // then a click on its middle.  Whether it is then the one selected.
    bool select(const char* id) {
        ObjRecord* o = object(id);
        if (o == nullptr || !menu(4121))
            return false;
        click(middle(o));
        return ed_context->selection_count == 1 && ed_context->selection[0] == o;
    }

    // Selects the object of id through Edit/Find (its identifier typed into
    // the Find dialog), as a user reaches an object hidden under another.
    // Whether it is then the one selected.
    bool find(const char* id) {
        ObjRecord* o = object(id);
        ui.script_dialog(1108, {{UiDlgAction::TEXT, 1400, -1, id}, {UiDlgAction::CLICK, 1200, -1, ""}});
        if (o == nullptr || !menu(4122))
            return false;
        return ed_context->selection_count == 1 && ed_context->selection[0] == o;
    }

    // The questions asked whose text begins with prefix.
    std::vector<std::string> asked(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& q : ui.questions())
            if (q.compare(0, prefix.size(), prefix) == 0)
                out.push_back(q);
        return out;
    }

private:
    static std::vector<std::string> strip(std::vector<std::string> v, size_t n) {
        for (std::string& s : v)
            s.erase(0, n);
        return v;
    }

    static ObjRecord* find_object(ObjRecord* list, const char* id) {
        for (ObjRecord* o = list; o; o = o->next) {
            if (std::strcmp(o->id, id) == 0)
                return o;
            ObjRecord* cursor = nullptr;
            while (ObjRecord* m = gobj_walk_members_next(o, &cursor))
                if (std::strcmp(m->id, id) == 0)
                    return m;
        }
        return nullptr;
    }

    static QAction* find_action(const QList<QAction*>& list, int id) {
        for (QAction* a : list) {
            if (a->menu() != nullptr) {
                if (QAction* f = find_action(a->menu()->actions(), id))
                    return f;
            } else if (!a->isSeparator() && a->data().isValid() && a->data().toInt() == id) {
                return a;
            }
        }
        return nullptr;
    }

    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// The built mimicraft program, started on a demo copy with QV_UI_SCRIPT
// (the scripted driver answers, and logs each question on stderr as
// "ui: ..."), on the offscreen platform.  Ended by its pid when the object
// goes.
class AccEditorProcess {
public:
    // Starts program (test_build_path("mimicraft")) with QVROOT root, QVAPP
    // app, the script file script and the arguments after the program
    // name; started() tells whether it runs.
    AccEditorProcess(const std::string& program, const std::string& root, const std::string& app,
                     const std::string& script, const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; e++) {
            std::string v = *e;
            std::string name = v.substr(0, v.find('='));
            if (name != "QVROOT" && name != "QVAPP" && name != "QVPATH" && name != "QV_UI_SCRIPT" &&
                name != "QT_QPA_PLATFORM")
                env_text.push_back(v);
        }
        env_text.push_back("QVROOT=" + root);
        env_text.push_back("QVAPP=" + app);
        env_text.push_back("QV_UI_SCRIPT=" + script);
        env_text.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> env;
        for (std::string& s : env_text)
            env.push_back(s.data());
        env.push_back(nullptr);
        std::vector<std::string> argv_text = {program};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : argv_text)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addclose(&fa, fds[1]);
        if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        out_fd_ = fds[0];
    }
    ~AccEditorProcess() {
        stop();
        if (out_fd_ >= 0)
            close(out_fd_);
    }
    AccEditorProcess(const AccEditorProcess&) = delete;
    AccEditorProcess& operator=(const AccEditorProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // What it printed so far (standard output and error).
    const std::string& output() const { return out_; }

    // Reads its output until text appears (true), it ends or ms pass.
    bool wait_for(const std::string& text, int ms) {
        QElapsedTimer t;
        t.start();
        while (out_.find(text) == std::string::npos) {
            int left = ms - (int)t.elapsed();
            if (left <= 0 || out_fd_ < 0)
                return false;
            pollfd p = {out_fd_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                continue;
            char buf[4096];
            ssize_t n = read(out_fd_, buf, sizeof buf);
            if (n <= 0) {
                close(out_fd_);
                out_fd_ = -1;
                return out_.find(text) != std::string::npos;
            }
            out_.append(buf, (size_t)n);
        }
        return true;
    }

    // Waits up to ms for it to end by itself; its exit code, or -1 when it
    // is still running (or was killed).
    int wait_exit(int ms) {
        QElapsedTimer t;
        t.start();
        while (pid_ > 0) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if ((int)t.elapsed() >= ms)
                return -1;
            wait_for("\x01", 20); // drains its output meanwhile
        }
        return -1;
    }

    // Ends it (SIGKILL) and reaps it.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string out_;
};
