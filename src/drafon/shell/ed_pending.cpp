// ed_pending: least forms of what start-up needs from modules to come.
#include "src/drafon/shell/ed_pending.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>

#include <string>

#include "cfgdb/sec_file.h"
#include "src/drafon/shell/controls/ctl.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_dlg.h"
#include "src/drafon/shell/ed_text.h"
#include "base/host.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gr_event.h"
#include "platform/gui/gui.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_undo.h"

namespace {
std::string last_kind, last_path;
int busy = 0;
int save_result = -1;     // what ed_save_drawing answers
int script_modified = 0;  // what objscr_is_script_modified answers
int script_take_over = 0; // what objscr_save_open_script answers
std::string save_calls;   // "0", "1" for each save asked
int last_test_event = 0;  // the event given to ed_cmd_test_mode
} // namespace

void ed_busy_cursor(int on) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (on && !busy++)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!on && busy && !--busy)
        QGuiApplication::restoreOverrideCursor();
}

static int record_open(const char* kind, const char* path) {
    last_kind = kind;
    last_path = path ? path : "";
    return 0;
}

int ed_open_drawing(EditorContext*, const char* path) {
    return record_open("drawing", path);
}

int ed_open_pack_file(EditorContext*, const char* path) {
    return record_open("pack", path);
}

int ed_open_library_file(EditorContext*, const char* path) {
    return record_open("library", path);
}

const char* ed_pending_last_open(const char** path) {
    if (path)
        *path = last_path.c_str();
    return last_kind.c_str();
}

void ed_pending_reset(void) {
    last_kind.clear();
    last_path.clear();
    save_result = -1;
    script_modified = 0;
    script_take_over = 0;
    save_calls.clear();
    last_test_event = 0;
    while (busy)
        ed_busy_cursor(0);
}

int dlg_load_security_config(void) {
    sec_admin_file_ensure(ed_app_dir); // its result is not used
    return 0;
}

// ---- Dispatch, File/Exit and menu state ---------------------------------------

void ed_find_reset(EditorContext* ctx) {
    ed_menu_find_next_off(ctx);
}

void ed_undo_free_list(DrawingRecord* d) {
    if (!d)
        return;
    UndoRecord* r = static_cast<UndoRecord*>(d->undo);
    while (r) {
        UndoRecord* next = r->next;
        delete r;
        r = next;
    }
    d->undo = nullptr;
    d->undo_count = 0;
}

int objscr_confirm_library_saves(EditorContext*) {
    return 0;
}

void objscr_close_libraries(EditorContext*) {}

void objscr_close_open_script(EditorContext*, DrawingRecord*) {}

intptr_t ed_undo_record(EditorContext*, DrawingRecord*, int) {
    return 0;
}

// ---- View commands (Actual Size...) -------------------------------------------

int dlg_choose_window_name(TaskDesc*, char*, const char*) {
    return 0;
}

int ed_read_window_record(EditorContext*, const char*, EdWindowRecord*) {
    return -1;
}

void ed_drawing_size_from_record(EditorContext*, DrawingRecord* d) {
    if (!d)
        return;
    d->view_width = d->design_width;
    d->view_height = d->design_height;
}

// ---- Close prompt -----------------------------------------------------------------

int ed_save_drawing(EditorContext*, int save_as) {
    save_calls += save_as ? '1' : '0';
    return save_result;
}

int objscr_is_script_modified(DrawingRecord*) {
    return script_modified;
}

int objscr_save_open_script(DrawingRecord*) {
    return script_take_over;
}

void ed_pending_set_save_result(int result) {
    save_result = result;
}

void ed_pending_set_script_state(int modified, int take_over_result) {
    script_modified = modified;
    script_take_over = take_over_result;
}

const char* ed_pending_save_calls(void) {
    return save_calls.c_str();
}

// ---- Animation test --------------------------------------------------------------

int ed_cmd_test_mode(EditorContext*, int event) {
    last_test_event = event;
    return 0;
}

int ed_pending_last_test_event(void) {
    return last_test_event;
}
