// acc_editor: the real graphics editor, started in-process on a copy of the
// demo application and driven only through what a user touches.
//
// AccEditor starts the editor as its main does (ed_init with a command
// line) under a ScriptedUiDriver, so message boxes and dialogs are answered
// from the scenario's script and recorded.  Commands are picked from the
// real menu bar (the QAction whose data is the command id, triggered as a
// click would); keys and the mouse reach the real widgets through QTest.
// Nothing here calls a command handler or the dispatch.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/msg.h"
#include "platform/gui/gui.h"
#include "platform/gui/gui_qt.h"
#include "script/scr_engine.h"
#include "src/drafon/dialogs/sed.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/shell/ed_ui.h"
#include "tests/acceptance/support/acc_app.h"

class AccEditor : public ::testing::Test {
protected:
    AccApp demo;          // the scenario's copy of the demo application
    ScriptedUiDriver ui;  // answers boxes and dialogs, records each question

    void SetUp() override {
        gui_init();
        ed_set_ui(&ui);
        for (const char* name : {"QVROOT", "QVAPP", "QVPATH"}) {
            const char* v = std::getenv(name);
            saved_env_.push_back(v ? std::string(name) + "=" + v : std::string(name));
        }
        unsetenv("QVPATH");
    }

    void TearDown() override {
        ed_end();
        scr_engine_reset();
        ed_set_ui(nullptr);
        for (const std::string& e : saved_env_) {
            size_t eq = e.find('=');
            if (eq == std::string::npos)
                unsetenv(e.c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        msg_set_root(nullptr);
    }

    // Starts the editor on the demo copy with the arguments after the
    // program name ({"-NSHARED", "overview.g"}); ed_init's result.
    int start(std::vector<std::string> args) {
        setenv("QVROOT", demo.root().c_str(), 1);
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

    // The questions asked whose text begins with prefix.
    std::vector<std::string> asked(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& q : ui.questions())
            if (q.compare(0, prefix.size(), prefix) == 0)
                out.push_back(q);
        return out;
    }

private:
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

    std::vector<std::string> saved_env_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};
