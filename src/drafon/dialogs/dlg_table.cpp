// Drawing window titles: the drawing's kind, domain and name, and the
// window it is shown in at actual size.
#include "src/drafon/dialogs/dlg_table.h"

#include <cstring>
#include <string>

#include "base/fmt.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "platform/gui/gui.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_view.h"

void dlg_format_drawing_title(DrawingRecord* d, char* text, size_t size) {
    if (!text || size == 0)
        return;
    text[0] = 0;
    if (!d)
        return;
    std::string name = d->name ? d->name : "";
    msg_strupr(name.data());
    const char* domain = d->domain ? d->domain : "";
    if (!(d->editor_state & ED_D_BUNDLET))
        fmt_snprintf(text, size, "%s - %s:%s", msg_lookup("G_NAME"), domain, name.c_str());
    else if (d->editor_state & ED_D_READONLY)
        fmt_snprintf(text, size, "%s - %s:%s [%s]", msg_lookup("GP_NAME"), domain, name.c_str(),
                     msg_lookup("READONLY"));
    else
        fmt_snprintf(text, size, "%s - %s:%s", msg_lookup("GP_NAME"), domain, name.c_str());
    if (d->info && (d->info->flags & ED_VIEW_ACTUAL)) {
        char window[sizeof d->info->name + 1] = {};
        std::memcpy(window, d->info->name, sizeof d->info->name);
        size_t n = std::strlen(text);
        fmt_snprintf(text + n, size - n, " in Window %s", window);
    }
    if (GuiWindow* w = ed_drawing_window(d))
        gui_set_title(w, text);
}
