// ed_pending: least forms of what start-up needs from modules to come.
#include "src/drafon/shell/ed_pending.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>

#include <string>

#include "cfgdb/sec_file.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_dlg.h"
#include "src/drafon/shell/ed_text.h"

namespace {
QPointer<QMainWindow> frame;
std::string last_kind, last_path;
int busy = 0;
} // namespace

int ed_register_window_classes(void) {
    return 0;
}

int ed_create_frame_window(EditorContext*, const char* title, unsigned) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return -1;
    delete frame.data();
    frame = new QMainWindow();
    frame->setWindowTitle(ed_qs(title));
    frame->resize(800, 600);
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    ed_set_owner_window(frame.data());
    frame->show();
    return 0;
}

QWidget* ed_frame_window(void) {
    return frame.data();
}

void ed_destroy_frame_window(void) {
    if (ed_owner_window() == frame.data())
        ed_set_owner_window(nullptr);
    delete frame.data();
}

void ed_busy_cursor(int on) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (on && !busy++)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!on && busy && !--busy)
        QGuiApplication::restoreOverrideCursor();
}

void ed_menu_initial(EditorContext*) {}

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
    while (busy)
        ed_busy_cursor(0);
}

int dlg_load_security_config(void) {
    sec_admin_file_ensure(ed_app_dir); // its result is not used
    return 0;
}
