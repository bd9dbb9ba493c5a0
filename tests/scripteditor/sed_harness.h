// sed_harness: the script editor served in-process over a socketpair, for
// tests of its frame and its automation methods.
//
// A SedHarness starts CScrivaneEditorApp on one end of a socketpair and
// opens a client link on the other, greets the server with link.hello and
// records the events the notifier sends.  Boxes, questions, dialogs and
// file choosers go to a ScriptedUi, which answers from queues and records
// what was asked.  Everything runs on the test's thread: link_call's nested
// loop serves the server side too.
#pragma once

#include "platform/automation/link.h"
#include "scripteditor/scr_res.h"
#include "scripteditor/sed_app.h"
#include "scripteditor/sed_ui.h"
#include "tests/scripteditor/sed_test_app.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class ScriptedUi : public ScrivaneUi {
public:
    struct Asked {
        QString caption;   // the box's caption
        QString text;      // its text
        SedButtons buttons; // its buttons
    };
    std::vector<Asked> asked;          // every box, in order
    std::deque<SedAnswer> answers;     // answers to give (empty: OK, or Cancel / No)
    std::vector<SedFileAsk> choosers;  // every file chooser, in order
    std::deque<QString> files;         // paths to choose ("" cancels; empty: cancel)
    int dialogs = 0;                   // modal dialogs run
    std::function<int(QDialog*)> on_dialog; // plays a modal dialog (unset: Accepted)

    SedAnswer ask(QWidget*, const QString& caption, const QString& text, SedButtons buttons,
                  SedIcon) override {
        asked.push_back({caption, text, buttons});
        if (!answers.empty()) {
            SedAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == SED_B_OK ? SED_A_OK : buttons == SED_B_YES_NO ? SED_A_NO : SED_A_CANCEL;
    }
    QString choose_file(QWidget*, const SedFileAsk& a) override {
        choosers.push_back(a);
        if (files.empty())
            return QString();
        QString f = files.front();
        files.pop_front();
        return f;
    }
    int run_dialog(QDialog* d) override {
        dialogs++;
        return on_dialog ? on_dialog(d) : 1;
    }
};

class SedHarness {
public:
    explicit SedHarness(const std::string& lang = "EN") {
        sed_test_app();
        sed_set_ui(&ui);
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            throw std::runtime_error("socketpair");
        SedStart s;
        s.has_ipc_fd = true;
        s.ipc_fd = sv[1];
        s.ipc_text = std::to_string(sv[1]);
        s.lang = lang;
        EXPECT_TRUE(app.InitInstance(s));
        client = link_open_fd(sv[0], nullptr);
        link_on_notification(client, [this](const QString& m, const QJsonArray& p) {
            if (m == "event")
                events.push_back(p[0].toInt());
            else if (m == "modified")
                modified.push_back(p[0].toInt());
        });
        EXPECT_EQ(call("link.hello", QJsonArray{"ScrivaneEditor.Document"}), QJsonArray{1});
    }
    ~SedHarness() {
        // The server side first: its end-of-channel handler would end the
        // test program's event loops.
        app.ExitInstance();
        link_close(client);
        sed_set_ui(nullptr);
    }
    // Calls a method and expects it to succeed; returns its result.
    QJsonArray call(const QString& method, const QJsonArray& params = {}) {
        QJsonArray result;
        QJsonObject error;
        int r = link_call(client, method, params, &result, &error, 10000);
        EXPECT_EQ(r, LINK_OK) << method.toStdString() << ": "
                              << error.value("message").toString().toStdString();
        QString why;
        EXPECT_EQ(link_check_result(method, result, &why), 0) << why.toStdString();
        return result;
    }
    // The events sent so far (everything sent before this call has arrived).
    std::vector<int> take_events() {
        call("IsEditorDirty");
        for (int i = 0; i < 5; i++)
            QCoreApplication::processEvents();
        std::vector<int> e = events;
        events.clear();
        return e;
    }
    CScrivaneEditorDoc* doc() { return app.document(); }
    CMainFrame* frame() { return app.document()->frame(); }
    CScrivaneEditorVw* view() { return app.document()->view(); }

    ScriptedUi ui;
    CScrivaneEditorApp app;
    Link* client = nullptr;
    std::vector<int> events;
    std::vector<int> modified; // the modify flags reported, in order
};
