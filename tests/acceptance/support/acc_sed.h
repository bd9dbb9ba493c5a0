// acc_sed: the real script editor (the scrivaneeditor program) beside the
// real graphics editor of AccEditor, for scenarios of script editing.
//
// AccSed lays out an installation root in the scenario's scratch directory
// (every entry of the shipped data/ linked, and bin/scrivaneeditor linked to
// the built program), starts the editor on the demo copy and points QVROOT
// there, so a Script command (4216 picked from the menu) starts the real
// script editor as a user's does.
//
// The script editor's window is in another process, out of reach of QTest.
// It is driven as its user would through the requests it serves when
// started with QV_SED_DRIVE=1 (scripteditor/sed_app.h): a key (its
// accelerators run as the shortcut would), typing into one of its controls
// by control id, a click on one of its buttons, and reading its status
// line, picking a menu item by its caption.  They travel on the session's own channel.  Objects are picked in
// the graphics editor with Edit/Find (4122) by identifier, its dialog
// answered by the scripted driver.  Helpers find the script editor's PID,
// kill it, stop it (SIGSTOP) and let it go on (SIGCONT).
#pragma once

#include "tests/acceptance/support/acc_editor.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "graphics/gobj.h"
#include "graphics/drw.h"
#include "platform/automation/link.h"
#include "script/scr_object.h"
#include "script/scr_query.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/dialogs/objscr.h"
#include "src/drafon/dialogs/sed_client.h"
#include "src/drafon/ui/ed_dlg.h"
#include "tests/support/run_program.h"

// Runs fn every ms milliseconds while it lives, from the event loop: also
// inside the waits of the editor's own nested loops.
class AccSampler : public QObject {
public:
    AccSampler(std::function<void()> fn, int ms) : fn_(std::move(fn)) { startTimer(ms); }

protected:
    void timerEvent(QTimerEvent*) override { fn_(); }

private:
    std::function<void()> fn_;
};

class AccSed : public AccEditor {
protected:
    static constexpr int kView = 59648; // the script editor's text view

    void SetUp() override {
        AccEditor::SetUp();
        root_ = demo.scratch().file("root");
        namespace fs = std::filesystem;
        fs::create_directories(root_ + "/bin");
        for (const fs::directory_entry& e : fs::directory_iterator(demo.root()))
            if (e.path().filename() != "bin")
                fs::create_symlink(e.path(), root_ + "/" + e.path().filename().string());
        fs::create_symlink(test_build_path("scrivaneeditor"), root_ + "/bin/scrivaneeditor");
        setenv("QV_SED_DRIVE", "1", 1);
    }

    void TearDown() override {
        if (stopped_ > 0)
            kill(stopped_, SIGCONT); // never leave a stopped process behind
        unsetenv("QV_SED_DRIVE");
        AccEditor::TearDown();
    }

    // Starts the editor on the demo copy with the script editor installed.
    int start_with_sed(std::vector<std::string> args) {
        int rc = start(std::move(args));
        setenv("QVROOT", root_.c_str(), 1);
        return rc;
    }

    // The n-th top-level object (from 0) of the current drawing whose kind
    // offers the mouse events (Click among them), or null.
    static ObjRecord* clickable(int n) {
        DrawingRecord* d = ed_context ? ed_context->current : nullptr;
        for (ObjRecord* o = d ? d->objects : nullptr; o; o = o->next) {
            if (o->parent || !o->id[0])
                continue;
            GuiEventInfo* gui = scr_list_gui_events(o);
            bool click = false;
            for (GuiEventInfo* g = gui; g; g = g->next)
                click = click || std::strcmp(g->suffix, "Click") == 0;
            scr_free_gui_events(gui);
            if (click && n-- == 0)
                return o;
        }
        return nullptr;
    }

    // Edit/Find with the object's identifier: the object becomes the
    // selection.  false when it did not.
    bool pick(ObjRecord* obj) {
        ui.script_dialog(1108, {{UiDlgAction::TEXT, 1400, -1, obj->id}, {UiDlgAction::CLICK, DLG_ID_OK, -1, ""}});
        if (!menu(4122))
            return false;
        return ed_context->selection_count == 1 && ed_context->selection[0] &&
               std::strcmp(ed_context->selection[0]->id, obj->id) == 0;
    }

    // The open object-script session (0 when none) and its script editor.
    static SedHandle session() { return sed_anim_first(); }
    static Link* link_of(SedHandle h) {
        SedClient* s = sed_registry() ? sed_registry()->table().get(h) : nullptr;
        return s ? s->link() : nullptr;
    }
    // The open session when it is the script of object id, else 0.
    static SedHandle session_of(const std::string& id) {
        ScriptContext* sc = ed_context ? objscr_context(ed_context->current) : nullptr;
        return sc && id == sc->object_id ? session() : 0;
    }
    // Waits for the session of object id; 0 when none came.
    static SedHandle wait_session(const std::string& id, int ms = 10000) {
        SedHandle h = 0;
        wait_for([&] { return (h = session_of(id)) != 0; }, ms);
        return h;
    }
    static pid_t sed_pid(SedHandle h) { return link_pid(link_of(h)); }

    // What a user does to edit an object's script: Edit/Find selects it,
    // then Script (4216) from the menu.  The session that came, or 0 when a
    // step failed or none came.
    SedHandle script_of(ObjRecord* obj) {
        if (!pick(obj) || !menu(4216))
            return 0;
        return wait_session(obj->id);
    }

    // A request to the session's script editor; its result (empty on failure).
    static QJsonArray sed_call(SedHandle h, const char* method, const QJsonArray& params = {}) {
        QJsonArray r;
        QJsonObject e;
        int rc = link_call(link_of(h), method, params, &r, &e, 10000);
        EXPECT_EQ(rc, LINK_OK) << method << ": " << e.value("message").toString().toStdString();
        return r;
    }
    // A key in the script editor's window (Ctrl+S: {Qt::Key_S, Qt::ControlModifier}).
    static void sed_key(SedHandle h, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        sed_call(h, "test.key", QJsonArray{static_cast<int>(key), static_cast<int>(mods.toInt())});
    }
    // Typing into a control of the script editor (kView: the text).
    static void sed_type(SedHandle h, const QString& text, int control = kView) {
        sed_call(h, "test.type", QJsonArray{text, control});
    }
    static void sed_click(SedHandle h, int control) { sed_call(h, "test.click", QJsonArray{control}); }
    // Picks the script editor's menu item by its caption ("Click").
    static void sed_menu(SedHandle h, const QString& caption) { sed_call(h, "test.menu", QJsonArray{caption}); }
    static QString sed_status(SedHandle h) {
        QJsonArray r = sed_call(h, "test.status");
        return r.isEmpty() ? QString() : r[0].toString();
    }

    // The routine name of an event of the object in the open session.
    static std::string routine(SedHandle h, const char* event) {
        char *drawing = nullptr, *ident = nullptr;
        sed_anim_get_names(h, &drawing, nullptr, &ident);
        std::string r = std::string(drawing ? drawing : "") + "_" + (ident ? ident : "") + "_" + event;
        free(drawing);
        free(ident);
        return r;
    }

    // The script stored with the object (its script animation), or null.
    static ScriptObject* stored(const char* id) {
        DrawingRecord* d = ed_context ? ed_context->current : nullptr;
        ObjRecord* o = d ? gobj_find_by_id(d->objects, id, 1) : nullptr;
        ObjRecord* a = o ? dlg_find_animation(o, GT_TSO) : nullptr;
        return a ? scr_get_script_object(a) : nullptr;
    }
    static std::string stored_text(const char* id) {
        ScriptObject* so = stored(id);
        return so ? so->source.text.c_str() : "(no script)";
    }

    // Runs the event loop until cond holds or ms have passed.
    static bool wait_for(const std::function<bool()>& cond, int ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // Signals to the script editor's process.
    void kill_sed(pid_t pid) { kill(pid, SIGKILL); }
    void stop_sed(pid_t pid) {
        kill(pid, SIGSTOP);
        stopped_ = pid;
    }
    void resume_sed(pid_t pid) {
        kill(pid, SIGCONT);
        stopped_ = 0;
    }

    std::string root_;  // the installation root with bin/scrivaneeditor
    pid_t stopped_ = 0; // a script editor stopped by the scenario
};
