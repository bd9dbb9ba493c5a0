// host_neutral: the neutral answers of the host hooks, in one table.
//
// A neutral answer is what a program without windows, live values or an
// editor gives: an empty body, "nothing here" or a fixed result that lets
// the library go on.  Every program's host file includes this file once,
// after it has defined HOST_OWN_<hook> for each hook the program defines
// itself; the hooks not so named get the answer below.  The linker checks
// the list: a hook defined twice (defined by the program but not named)
// or not at all (named but not defined) does not link.
//
//   #define HOST_OWN_host_main          // ed_main.cpp
//   #define HOST_OWN_host_program_kind
//   #define HOST_OWN_host_show_message
//   #include "base/host_neutral.h"
//
// Three hooks have no neutral answer and every program defines them:
// host_main, host_program_kind and host_show_message (where its messages
// go).  A program that answers a hook differently from this table says
// why beside its definition.
//
// The programs' host files: src/drafon/shell/ed_host.cpp (the editor),
// utilities/*/host.cpp with utilities/batchhost/batch_host.h (the batch
// utilities), outside/tools/task_host.cpp (the console stand-ins).  The
// recording test host (tests/support/testhost.cpp) records every hook and
// defines them all.
//
// Include it from one source file of a program only (its definitions are
// not inline).
#ifndef QV_BASE_HOST_NEUTRAL_H
#define QV_BASE_HOST_NEUTRAL_H

#include <cstdint>
#include <cstring>

#include "base/host.h"
#include "platform/os/osl_account.h"

// ---- Messages ---------------------------------------------------------------

#ifndef HOST_OWN_host_message_box_styled
// No box is shown; 0 (no MsgBoxResult) tells the caller nothing was asked.
int host_message_box_styled(const char*, const char*, int) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_message_box
// Printed as a shown message; its result.
int host_message_box(const char* text, const char* caption, int) {
    return host_show_message(text, caption);
}
#endif
#ifndef HOST_OWN_host_error_box
int host_error_box(const char* text, const char* caption) {
    return host_show_message(text, caption);
}
#endif
#ifndef HOST_OWN_host_report_error
void host_report_error(const char*, const char*) {}
#endif

// ---- Run-time database and values: none ---------------------------------------

#ifndef HOST_OWN_host_rt_read
int host_rt_read(int, const uint32_t*, int, RtValueBlock*) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_rt_read_anim
int host_rt_read_anim(int, const uint32_t*, int, RtValueBlock*) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_rt_write
int host_rt_write(int, const uint32_t*, int, RtValueBlock*) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_rt_forced_write
int host_rt_forced_write(int, const uint32_t*, int, RtValueBlock*) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_rt_last_error
int host_rt_last_error(int) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_tag_read_value
int host_tag_read_value(int, const TagRef*, RtValueBlock*) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_tag_write_int
void host_tag_write_int(uint32_t, int, int32_t) {}
#endif
#ifndef HOST_OWN_host_tag_write_double
void host_tag_write_double(uint32_t, int, uint32_t, uint32_t) {}
#endif
#ifndef HOST_OWN_host_tag_write_text
void host_tag_write_text(uint32_t, int, int, const char*, int) {}
#endif
#ifndef HOST_OWN_host_tag_write_value
int host_tag_write_value(int, uint32_t, RtValueBlock*) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_value_from_double
int host_value_from_double(RtValueBlock*, int, uint32_t, uint32_t) {
    return -1;
}
#endif
// The conversions succeed and leave their outputs as the caller preset them.
#ifndef HOST_OWN_host_value_to_double
int host_value_to_double(const RtValueBlock*, int, double*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_value_to_int
int host_value_to_int(const RtValueBlock*, int, int32_t*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_value_to_text
int host_value_to_text(const RtValueBlock*, int, char*, int) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_value_to_ref
int host_value_to_ref(const RtValueBlock*, int, uint32_t*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_value_format
int host_value_format(const RtValueBlock*, int, char*, int, const char*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_value_compare
int host_value_compare(const RtValueBlock*, const RtValueBlock*, int) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_map_color
uint32_t host_map_color(uint32_t value) {
    return value;
}
#endif
#ifndef HOST_OWN_host_map_tag_color
uint32_t host_map_tag_color(uint32_t value) {
    return value;
}
#endif
#ifndef HOST_OWN_host_tag_subscribe
int host_tag_subscribe(RtWindowEntry*, ObjRecord*, const TagRef*, int) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_tag_subscribe_message
int host_tag_subscribe_message(RtWindowEntry*, ObjRecord*, const TagRef*, int) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_tag_subscribe_trigger
void host_tag_subscribe_trigger(void*, ObjRecord*, const TagRef*, int, int) {}
#endif
#ifndef HOST_OWN_host_tagref_bind
void host_tagref_bind(TagRef*, CtFile*) {}
#endif
#ifndef HOST_OWN_host_lock
void host_lock(void) {}
#endif
#ifndef HOST_OWN_host_unlock
void host_unlock(void) {}
#endif
#ifndef HOST_OWN_host_time
uint32_t host_time(void) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_set_update_callback
int host_set_update_callback(int (*)(void)) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_update_idle
void host_update_idle(void) {}
#endif
#ifndef HOST_OWN_host_check_logon
int host_check_logon(const char*, const char*) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_account_logon
// The machine's accounts decide.
int host_account_logon(const char* user, const char* password) {
    return osl_account_logon(user, password);
}
#endif

// ---- Input objects: none --------------------------------------------------------

#ifndef HOST_OWN_host_input_acquire
int host_input_acquire(uint32_t, RtValueBlock*, const char*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_input_release
void host_input_release(uint32_t, RtValueBlock*, int) {}
#endif
#ifndef HOST_OWN_host_input_enter
void host_input_enter(void) {}
#endif
#ifndef HOST_OWN_host_input_parse
int host_input_parse(const char*, const char*, int, char*, int*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_input_convert
int host_input_convert(const char*, RtValueBlock*, int, int) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_input_write_number
int host_input_write_number(uint32_t, int, const RtValueBlock*, void*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_input_write_text
int host_input_write_text(uint32_t, int, const char*, const void*, void*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_test_box
void host_test_box(ObjRecord*) {}
#endif

// ---- Display notifications: nothing to do ------------------------------------------

#ifndef HOST_OWN_host_paint_done
void host_paint_done(DrawingRecord*) {}
#endif
#ifndef HOST_OWN_host_window_activated
void host_window_activated(DrawingRecord*, int) {}
#endif
#ifndef HOST_OWN_host_window_deactivated
void host_window_deactivated(DrawingRecord*) {}
#endif
#ifndef HOST_OWN_host_process_close
void host_process_close(DrawingRecord*) {}
#endif
#ifndef HOST_OWN_host_set_drawing_name
int host_set_drawing_name(int, const char*, const char*, int) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_notify
int host_notify(int, int, const char*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_object_changed
void host_object_changed(DrawingRecord*, const ObjRect*) {}
#endif
#ifndef HOST_OWN_host_before_anim_update
void host_before_anim_update(void) {}
#endif
#ifndef HOST_OWN_host_anim_move_resize
void host_anim_move_resize(DrawingRecord*, ObjRecord*, uint32_t, uint32_t, int) {}
#endif
#ifndef HOST_OWN_host_beep_start
void host_beep_start(void*, int) {}
#endif
#ifndef HOST_OWN_host_beep_stop
void host_beep_stop(DrawingRecord*) {}
#endif
#ifndef HOST_OWN_host_print_screen
void host_print_screen(TagNotice*, int32_t) {}
#endif
#ifndef HOST_OWN_host_drawing_closing
void host_drawing_closing(DrawingRecord*) {}
#endif

// ---- Templates, tag dialogs and object names: no editing ---------------------------

#ifndef HOST_OWN_host_check_field_value
int host_check_field_value(TableDesc*, FieldDesc*, char*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_template_menu_state
void host_template_menu_state(EditorContext*) {}
#endif
#ifndef HOST_OWN_host_template_add_ref
ObjRecord* host_template_add_ref(TableDesc*, FieldDesc*, const char*, char*) {
    return nullptr;
}
#endif
#ifndef HOST_OWN_host_template_field_changed
int host_template_field_changed(ObjRecord*, TableDesc*, FieldDesc*, const char*, char*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_template_check
int host_template_check(const char*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_template_scan
// No template variables: the text stands for itself (at most 48 bytes).
int host_template_scan(EditorContext*, ObjRecord*, const char* text, char* out) {
    if (!out)
        return -1;
    size_t n = text ? std::strlen(text) : 0;
    if (n > 48)
        n = 48;
    if (n)
        std::memcpy(out, text, n);
    out[n] = 0;
    return 0;
}
#endif
#ifndef HOST_OWN_host_template_name_too_long
int host_template_name_too_long(const char*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_tag_dialog_values
int host_tag_dialog_values(ObjRecord*, TagRecord*) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_edit_tag
// No tag definition dialog: a tag that a field check would create is not
// created (the check fails).
int host_edit_tag(TagRecord*, const char*, FieldDesc*, ObjRecord*, DrawingRecord*, int) {
    return -1;
}
#endif
#ifndef HOST_OWN_host_assign_object_ids
void host_assign_object_ids(DrawingRecord*, ObjRecord*) {}
#endif
#ifndef HOST_OWN_host_check_object_name
int host_check_object_name(DrawingRecord*, const char*) {
    return 0;
}
#endif

// ---- Import reports: no report ---------------------------------------------------------

#ifndef HOST_OWN_host_import_begin
int host_import_begin(void) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_import_confirm_tags
// The file's tag definitions are not used without someone to ask.
int host_import_confirm_tags(void) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_import_note_tag
void host_import_note_tag(const char*) {}
#endif
#ifndef HOST_OWN_host_import_note_type
void host_import_note_type(const char*, const char*, const char*) {}
#endif
#ifndef HOST_OWN_host_import_note_dim
void host_import_note_dim(const char*, const char*, const char*, int) {}
#endif
#ifndef HOST_OWN_host_import_note_length
void host_import_note_length(const char*, int32_t, int32_t) {}
#endif
#ifndef HOST_OWN_host_import_note_detail
void host_import_note_detail(const char*) {}
#endif
#ifndef HOST_OWN_host_import_note_tvr
void host_import_note_tvr(const char*) {}
#endif

// ---- Tag-edit log and files ----------------------------------------------------------------

#ifndef HOST_OWN_host_tagedit_log
int host_tagedit_log(const char*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_file_denied
int host_file_denied(const char*) {
    return 0;
}
#endif
#ifndef HOST_OWN_host_file_time
// No kept time: 0 seconds.
int host_file_time(const char*, int64_t* out) {
    if (out)
        *out = 0;
    return 0;
}
#endif
#ifndef HOST_OWN_host_ct_opening
void host_ct_opening(const char*) {}
#endif
#ifndef HOST_OWN_host_sec_file_reading
void host_sec_file_reading(const char*) {}
#endif

#endif // QV_BASE_HOST_NEUTRAL_H
