// ed_pending: least forms of what start-up needs from modules to come.
#include "src/drafon/shell/ed_pending.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>

#include <string>

#include "cfgdb/sec_file.h"
#include "graphics/drw.h"
#include "src/drafon/shell/controls/ctl.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_dlg.h"
#include "src/drafon/shell/ed_text.h"

namespace {
int last_command = 0;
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

void ed_menu_initial(EditorContext*) {}

int ed_mouse_event(EditorContext* ctx, int event, int x, int y) {
    if (!ctx)
        return 0;
    ctx->mouse.x = (int16_t)(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
    ctx->mouse.y = (int16_t)(y < -32768 ? -32768 : y > 32767 ? 32767 : y);
    return ctx->mode ? ctx->mode(ctx, event) : 0;
}

int ed_dispatch_command(EditorContext*, int id) {
    last_command = id;
    return 0;
}

int ed_pending_last_command(void) {
    return last_command;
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
    last_command = 0;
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
