// dlg_observe: the dialogs' observer of drawings' lifecycle events (see
// dlg_observe.h).
#include "src/drafon/dialogs/dlg_observe.h"

#include "graphics/drw.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/dialogs/dlg_table.h"
#include "src/drafon/dialogs/dlg_tmpl.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_frame.h"

namespace {

int lifecycle(EditorContext* ctx, int event, DrawingRecord* d, void*) {
    switch (event) {
    case ED_E_OPENED:
    case ED_E_RENAMED: dlg_update_drawing_title(ctx, d); return 0;
    case ED_E_SAVING:
        // The tests run from left to right, so a null drawing or one marked ED_D_PACK is saved
        // without a question. Any answer but DLG_ID_CANCEL gives 0 and lets the save go on; the 1
        // refuses it.
        if (d && !(d->editor_state & ED_D_PACK) &&
            dlg_check_unresolved_template_variables(ctx, d, 0) == DLG_ID_CANCEL)
            return 1;
        return 0;
    default: return 0;
    }
}

} // namespace

void dlg_observe(void) { ed_observe_lifecycle(lifecycle, nullptr); }
