// ed_host: the graphics editor's host file.
//
// The editor is a design-time program: the display system's run-time paths
// (live values, input objects, script threads, beeps, print triggers) never
// run in it, so those hooks keep the neutral answers of base/host_neutral.h.
// The editor defines the hooks named below; the ones not defined in this
// file say where they are.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "anim/animtag.h"
#include "base/host.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "src/drafon/dialogs/tagdef.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/ui/ed_ui.h"

#define HOST_OWN_host_main                    // ed_main.cpp
#define HOST_OWN_host_program_kind
#define HOST_OWN_host_message_box_styled      // the dialog framework's box (ed_dlg)
#define HOST_OWN_host_message_box             // through the styled box
#define HOST_OWN_host_error_box               // the styled box, caption ERROR
#define HOST_OWN_host_show_message            // the styled box
#define HOST_OWN_host_test_box                // ed_test.cpp: the value test box
#define HOST_OWN_host_check_field_value       // the animation dialogs' check
#define HOST_OWN_host_template_menu_state     // dlg_tmpl_var.cpp
#define HOST_OWN_host_template_add_ref        // dlg_tmpl_ref.cpp
#define HOST_OWN_host_template_field_changed  // dlg_tmpl_ref.cpp
#define HOST_OWN_host_template_check          // dlg_tmpl_ref.cpp
#define HOST_OWN_host_template_scan           // dlg_tmpl_ref.cpp
#define HOST_OWN_host_template_name_too_long  // dlg_tmpl_ref.cpp
#define HOST_OWN_host_tag_dialog_values       // dlg_tmpl_ref.cpp
#define HOST_OWN_host_edit_tag                // the tag-definition server's session
#define HOST_OWN_host_assign_object_ids
#define HOST_OWN_host_check_object_name
#define HOST_OWN_host_import_begin            // ed_xchg.cpp: the import report ...
#define HOST_OWN_host_import_confirm_tags
#define HOST_OWN_host_import_note_tag
#define HOST_OWN_host_import_note_type
#define HOST_OWN_host_import_note_dim
#define HOST_OWN_host_import_note_length
#define HOST_OWN_host_import_note_detail
#define HOST_OWN_host_import_note_tvr         // ... to here
#define HOST_OWN_host_tagedit_log             // ed_tagedit.cpp: the tag-edit log window
#include "base/host_neutral.h"

int host_program_kind(void) {
    return PK_EDITOR;
}

// ---- Messages -----------------------------------------------------------------------

// host_message_box_styled: the dialog framework's box (ed_message_box).
// While a tag-definition session runs (ed_busy_flag) nothing is shown: the
// answer is the safe button of the style (OK for a plain message, Cancel
// where there is one), never a silent Yes.
int host_message_box_styled(const char* text, const char* caption, int style) {
    if (ed_busy_flag)
        return mbox_map_answer(ed_ui_safe_answer(style));
    return ed_message_box(text, caption, style);
}

// host_message_box: through the styled box (and so also safe while a
// tag-definition session runs).
int host_message_box(const char* text, const char* caption, int kind) {
    int style = mbox_style_of_kind(kind & 0xFFFF);
    return mbox_result_of_styled(host_message_box_styled(text, caption, style));
}

int host_error_box(const char* text, const char* caption) {
    if (!caption || !*caption)
        caption = msg_lookup("ERROR");
    return host_message_box_styled(text, caption, MBK_ERROR);
}

int host_show_message(const char* text, const char* caption) {
    return host_message_box_styled(text, caption, MBK_WARN_OK);
}

// ---- Templates, tag dialogs and object names ----------------------------------------

// Upper-cases the text in place for a field of flag u, then validates it as
// the animation dialogs do.
int host_check_field_value(TableDesc* table, FieldDesc* field, char* text) {
    if (!table || !field || !text)
        return -1;
    if (field->flags & FD_UPPER)
        for (char* p = text; *p; ++p)
            *p = (char)std::toupper((unsigned char)*p);
    return animtag_validate_field(table, field, text);
}
// The tag-definition server's session (src/drafon/dialogs/tagdef.h).
int host_edit_tag(TagRecord* tag, const char* name, FieldDesc* field, ObjRecord* obj,
                  DrawingRecord* drawing, int flags) {
    return tagdef_run_server_session(tag, name, field, obj, drawing, flags);
}
// ---- Object identifiers --------------------------------------------------------------

// Depth first from obj: each object takes the drawing's next counter value
// as "#n" and hands it to its attached objects; a COMPOSITE's members follow
// it; the walk ends back at obj's level, so obj's siblings keep theirs.
void host_assign_object_ids(DrawingRecord* drawing, ObjRecord* obj) {
    if (!drawing || !obj)
        return;
    ObjRecord* o = obj;
    int depth = 0;
    while (o) {
        drawing->last_object_number++;
        char id[16] = {};
        std::snprintf(id, sizeof id, "#%lu",
                      (unsigned long)(uint32_t)drawing->last_object_number);
        std::memcpy(o->id, id, sizeof id);
        for (ObjRecord* a = o->first_attached; a; a = a->next)
            std::memcpy(a->id, id, sizeof id);
        ObjRecord* first = gobj_type(o) == GT_COMPOSITE ? gobj_group_first(o, nullptr) : nullptr;
        if (first) {
            o = first;
            ++depth;
            continue;
        }
        while (depth > 0 && !o->next) {
            o = o->parent;
            --depth;
        }
        if (depth == 0)
            break;
        o = o->next;
    }
}

namespace {

// The first object from first (its siblings, COMPOSITE members searched
// before the next sibling) whose identifier is id and that is not skip.
ObjRecord* other_with_id(ObjRecord* first, const char* id, const ObjRecord* skip) {
    for (ObjRecord* o = first; o; o = o->next) {
        if (o != skip && gobj_type(o) != GT_ROOT && std::strncmp(o->id, id, 16) == 0)
            return o;
        if (gobj_type(o) == GT_COMPOSITE)
            if (ObjRecord* m = other_with_id(gobj_group_first(o, nullptr), id, skip))
                return m;
    }
    return nullptr;
}

} // namespace

int host_check_object_name(DrawingRecord* drawing, const char* name) {
    EditorContext* ctx = ed_context;
    if (!drawing && ctx)
        drawing = ctx->current;
    if (!drawing || !name)
        return 0;
    const ObjRecord* first_selected =
        ctx && ctx->selection && ctx->selection_count > 0 ? ctx->selection[0] : nullptr;
    return other_with_id(drawing->objects, name, first_selected) ? -1 : 0;
}
