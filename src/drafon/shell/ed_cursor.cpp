// ed_cursor: the editor's wait cursor.
#include "src/drafon/shell/ed_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
int busy = 0; // ed_busy_cursor(1) calls not yet ended
} // namespace

void ed_busy_cursor(int on) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (on && !busy++)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!on && busy && !--busy)
        QGuiApplication::restoreOverrideCursor();
}

void ed_busy_cursor_reset(void) {
    while (busy)
        ed_busy_cursor(0);
}
