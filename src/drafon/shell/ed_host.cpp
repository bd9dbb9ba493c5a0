// ed_host: the graphics editor's definitions of the host hooks.
//
// The editor is a design-time program: the display system's run-time paths
// (live values, input objects, script threads, beeps, print triggers)
// never run in it, so those hooks do nothing or answer a fixed value.  The
// hooks that belong to later parts of the editor (the tag dialog, object
// names) answer "nothing to do" here until those parts define them; the
// template hooks are in dialogs/dlg_tmpl_ref.cpp and dlg_tmpl_var.cpp.  host_main is in ed_main.cpp, host_message_box_styled in
// ed_dlg.cpp, host_tagedit_log in ed_tagedit.cpp and the import-report
// hooks in ed_xchg.cpp.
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
#include "src/drafon/shell/ed_ui.h"

int host_program_kind(void) {
    return PK_EDITOR;
}

// ---- Messages -----------------------------------------------------------------------

// host_message_box: while a tag-definition session runs (ed_busy_flag) the
// styled box answers the safe button of the kind without showing anything
// (OK for a plain message, Cancel where there is one), never a silent Yes.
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

void host_report_error(const char*, const char*) {}

// ---- Run-time database and values (never used by the editor) ---------------------

int host_rt_read(int, const uint32_t*, int, RtValueBlock*) {
    return -1;
}
int host_rt_read_anim(int, const uint32_t*, int, RtValueBlock*) {
    return -1;
}
int host_rt_write(int, const uint32_t*, int, RtValueBlock*) {
    return -1;
}
int host_rt_forced_write(int, const uint32_t*, int, RtValueBlock*) {
    return -1;
}
int host_rt_last_error(int) {
    return -1;
}
int host_tag_read_value(int, const TagRef*, RtValueBlock*) {
    return -1;
}
void host_tag_write_int(uint32_t, int, int32_t) {}
void host_tag_write_double(uint32_t, int, uint32_t, uint32_t) {}
void host_tag_write_text(uint32_t, int, int, const char*, int) {}
int host_tag_write_value(int, uint32_t, RtValueBlock*) {
    return -1;
}
int host_value_from_double(RtValueBlock*, int, uint32_t, uint32_t) {
    return -1;
}
// The conversions leave their outputs as the caller preset them.
int host_value_to_double(const RtValueBlock*, int, double*) {
    return 0;
}
int host_value_to_int(const RtValueBlock*, int, int32_t*) {
    return 0;
}
int host_value_to_text(const RtValueBlock*, int, char*, int) {
    return 0;
}
int host_value_to_ref(const RtValueBlock*, int, uint32_t*) {
    return 0;
}
int host_value_format(const RtValueBlock*, int, char*, int, const char*) {
    return 0;
}
int host_value_compare(const RtValueBlock*, const RtValueBlock*, int) {
    return 0;
}
uint32_t host_map_color(uint32_t value) {
    return value;
}
uint32_t host_map_tag_color(uint32_t value) {
    return value;
}
int host_tag_subscribe(RtWindowEntry*, ObjRecord*, const TagRef*, int) {
    return 0;
}
int host_tag_subscribe_message(RtWindowEntry*, ObjRecord*, const TagRef*, int) {
    return 0;
}
void host_tag_subscribe_trigger(void*, ObjRecord*, const TagRef*, int, int) {}
void host_tagref_bind(TagRef*, CtFile*) {}
void host_lock(void) {}
void host_unlock(void) {}
uint32_t host_time(void) {
    return 0;
}
int host_set_update_callback(int (*)(void)) {
    return 0;
}
void host_update_idle(void) {}
int host_check_logon(const char*, const char*) {
    return -1;
}

// ---- Input objects (run mode only) --------------------------------------------------

int host_input_acquire(uint32_t, RtValueBlock*, const char*) {
    return 0;
}
void host_input_release(uint32_t, RtValueBlock*, int) {}
void host_input_enter(void) {}
int host_input_parse(const char*, const char*, int, char*, int*) {
    return 0;
}
int host_input_convert(const char*, RtValueBlock*, int, int) {
    return 0;
}
int host_input_write_number(uint32_t, int, const RtValueBlock*, void*) {
    return 0;
}
int host_input_write_text(uint32_t, int, const char*, const void*, void*) {
    return 0;
}
// host_test_box: ed_test.cpp.

// ---- Display notifications ----------------------------------------------------------

void host_paint_done(DrawingRecord*) {}
void host_window_activated(DrawingRecord*, int) {}
void host_window_deactivated(DrawingRecord*) {}
void host_process_close(DrawingRecord*) {}
int host_set_drawing_name(int, const char*, const char*, int) {
    return -1;
}
int host_notify(int, int, const char*) {
    return 0;
}
void host_object_changed(DrawingRecord*, const ObjRect*) {}
void host_before_anim_update(void) {}
void host_anim_move_resize(DrawingRecord*, ObjRecord*, uint32_t, uint32_t, int) {}
void host_beep_start(void*, int) {}
void host_beep_stop(DrawingRecord*) {}
void host_print_screen(TagNotice*, int32_t) {}
void host_drawing_closing(DrawingRecord*) {}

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

// ---- Tag-edit log and files ---------------------------------------------------------

// host_tagedit_log is in ed_tagedit.cpp.
int host_file_denied(const char*) {
    return 0;
}
int host_file_time(const char*, int64_t* out) {
    if (out)
        *out = 0;
    return 0;
}
