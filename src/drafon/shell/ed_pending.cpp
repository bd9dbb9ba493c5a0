// ed_pending: least forms of what start-up needs from modules to come.
#include "src/drafon/shell/ed_pending.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>

#include <string>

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
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/dialogs/dlg_table.h"

namespace {
std::string last_library;   // the path of the last objscr_open_library
int library_result = 0;     // what objscr_open_library answers
int busy = 0;
int script_modified = 0;  // what objscr_is_script_modified answers
int script_take_over = 0; // what objscr_save_open_script answers
} // namespace

void ed_busy_cursor(int on) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (on && !busy++)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!on && busy && !--busy)
        QGuiApplication::restoreOverrideCursor();
}

void ed_pending_reset(void) {
    last_library.clear();
    library_result = 0;
    script_modified = 0;
    script_take_over = 0;
    while (busy)
        ed_busy_cursor(0);
}

// ---- Dispatch, File/Exit and menu state ---------------------------------------

int objscr_confirm_library_saves(EditorContext*) {
    return 0;
}

void objscr_close_libraries(EditorContext*) {}

// ---- File commands ------------------------------------------------------------

int objscr_open_library(EditorContext*, const char*, const char* path) {
    last_library = path ? path : "";
    return library_result;
}

const char* ed_pending_last_library(void) {
    return last_library.c_str();
}

void ed_pending_set_library_result(int result) {
    library_result = result;
}

// ---- Close prompt -----------------------------------------------------------------

int objscr_is_script_modified(DrawingRecord*) {
    return script_modified;
}

int objscr_save_open_script(DrawingRecord*) {
    return script_take_over;
}

void ed_pending_set_script_state(int modified, int take_over_result) {
    script_modified = modified;
    script_take_over = take_over_result;
}
