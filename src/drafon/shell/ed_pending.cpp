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
// Keeps one application-wide wait cursor however deeply busy requests nest: the first request sets
// it, the last release restores it, and a reset releases whatever is still counted.
int busy = 0;
} // namespace

void ed_busy_cursor(int on) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // On, on, off leaves busy at 1 and the wait cursor showing. An off at 0 does nothing, so
    // restores stay paired with sets.
    if (on && !busy++)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!on && busy && !--busy)
        QGuiApplication::restoreOverrideCursor();
}

void ed_pending_reset(void) {
    while (busy)
        ed_busy_cursor(0);
}

