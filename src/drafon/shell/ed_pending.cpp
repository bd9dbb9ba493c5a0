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

namespace {
int last_command = 0;
std::string last_kind, last_path;
int busy = 0;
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
    while (busy)
        ed_busy_cursor(0);
}

int dlg_load_security_config(void) {
    sec_admin_file_ensure(ed_app_dir); // its result is not used
    return 0;
}
