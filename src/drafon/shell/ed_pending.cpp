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
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/dialogs/dlg_table.h"

namespace {
int busy = 0;
int template_answers[8] = {}; // what the next dlg_template_dialog calls answer
int template_answer_count = 0;
int template_calls = 0;  // dlg_template_dialog calls since the reset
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
    template_answer_count = 0;
    template_calls = 0;
    while (busy)
        ed_busy_cursor(0);
}

int dlg_load_security_config(void) {
    sec_admin_file_ensure(ed_app_dir); // its result is not used
    return 0;
}

// ---- Undo, the paste buffer and composites ------------------------------------

int dlg_template_dialog(EditorContext*, ObjRecord*, ObjRecord*) {
    int i = template_calls++;
    return i < template_answer_count ? template_answers[i] : 0;
}

void ed_pending_set_template_answers(const int* answers, int count) {
    template_answer_count = count < 8 ? count : 8;
    for (int i = 0; i < template_answer_count; ++i)
        template_answers[i] = answers[i];
    template_calls = 0;
}

int ed_pending_template_calls(void) {
    return template_calls;
}

