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
    while (busy)
        ed_busy_cursor(0);
}

int dlg_load_security_config(void) {
    sec_admin_file_ensure(ed_app_dir); // its result is not used
    return 0;
}

// ---- Dispatch, File/Exit and menu state ---------------------------------------

void ed_sel_clear(EditorContext* ctx) {
    if (ctx)
        ctx->selection_count = 0;
}

void ed_find_reset(EditorContext* ctx) {
    ed_menu_find_next_off(ctx);
}

int ed_save_prompt(EditorContext* ctx) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || !(d->window_flags & DRW_W_MODIFIED))
        return 0;
    int answer = host_message_box_styled(msg_lookup("ED_SAVE_CHANGES"), d->name ? d->name : "",
                                         MBS_YES_NO_CANCEL | MBS_ICON_QUESTION);
    return answer == MBR_NO ? 0 : 1;
}

int ed_activate_by_menu_id(EditorContext* ctx, int number) {
    if (!ctx || ed_test_mode)
        return 0;
    for (DrawingRecord* d = ctx->drawings; d; d = d->next)
        if (d->window_number == number) {
            gui_mdi_activate(ed_drawing_window(d));
            return 1;
        }
    return 0;
}

void ed_set_cursor(EditorContext*, int) {}

void ed_free_cursors(void) {}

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
