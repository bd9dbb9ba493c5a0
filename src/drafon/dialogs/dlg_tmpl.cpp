// dlg_tmpl: the Template dialog and the check for unresolved variables.
#include "src/drafon/dialogs/dlg_tmpl.h"

#include <cstring>

#include "anim/animtag.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/tvo.h"
#include "src/drafon/shell/ed_dlg.h"

namespace {

// A value still to be given: empty, or holding a reference.
bool unresolved(const TvoEntry* e) {
    return !e->text[0] || std::memchr(e->text, '{', sizeof e->text);
}

} // namespace

int dlg_check_unresolved_template_variables(EditorContext*, DrawingRecord* drawing, int test) {
    ObjRecord* root = drw_root(drawing);
    if (!root)
        return DLG_ID_OK;
    root->flags &= ~(uint32_t)GOBJ_F_UNRESOLVED;
    bool any = false;
    for (ObjRecord* o = root->next; o; o = o->next) {
        if (!(o->flags & GOBJ_F_TEMPLATE))
            continue;
        TvoData* t = tvo_data(tvo_find_attached(o));
        if (!t || !t->ring)
            continue;
        for (TvoEntry* e = tvo_entry_next_unmarked(t->ring); e; e = tvo_entry_next_unmarked(e)) {
            if (!unresolved(e))
                continue;
            any = true;
            root->flags |= GOBJ_F_UNRESOLVED;
            animtag_load_messages();
            char id[sizeof o->id + 1] = "";
            std::memcpy(id, o->id, sizeof o->id);
            char text[512];
            fmt_snprintf(text, sizeof text, msg_lookup("TV_UNRES"), id);
            const int kind = test ? MBK_WARN_YES_NO_CANCEL : MBK_WARN_YES_NO;
            const int r = host_message_box(text, msg_lookup("ANMERR"), kind);
            if (r == 1) // Cancel
                return DLG_ID_CANCEL;
            if (r != 0) // No
                return DLG_ID_OK;
        }
    }
    return any ? DLG_ID_CANCEL : DLG_ID_OK;
}
