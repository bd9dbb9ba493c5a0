// batch_host: the host hooks the batch utilities define alike (see
// batch_host.h): empty, or a fixed answer that lets the run go on.
#include "utilities/batchhost/batch_host.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"

// The tag edit utility defines the message box, the error report, the
// tag-edit log and the real-time reads and writes itself (its messages go
// to its log, its reads to the kernel): it compiles this file with
// BATCH_HOST_OWN_LOG defined.
#ifndef BATCH_HOST_OWN_LOG
int host_message_box(const char* text, const char* caption, int) {
    return host_show_message(text, caption);
}
void host_report_error(const char*, const char*) {}
// Reads and writes "succeed" without touching anything.
int host_rt_read(int, const uint32_t*, int, RtValueBlock*) {
    return 0;
}
int host_rt_read_anim(int, const uint32_t*, int, RtValueBlock*) {
    return 0;
}
int host_rt_write(int, const uint32_t*, int, RtValueBlock*) {
    return 0;
}
int host_tagedit_log(const char*) {
    return 0;
}
#endif
int host_message_box_styled(const char*, const char*, int) {
    return 0;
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
void host_test_box(ObjRecord*) {}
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
int host_check_field_value(TableDesc*, FieldDesc*, char*) {
    return 0;
}
void host_template_menu_state(EditorContext*) {}
ObjRecord* host_template_add_ref(TableDesc*, FieldDesc*, const char*, char*) {
    return nullptr;
}
int host_template_field_changed(ObjRecord*, TableDesc*, FieldDesc*, const char*, char*) {
    return 0;
}
int host_template_check(const char*) {
    return 0;
}
// No template variables: the text stands for itself.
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
int host_template_name_too_long(const char*) {
    return 0;
}
int host_tag_dialog_values(ObjRecord*, TagRecord*) {
    return -1;
}
void host_assign_object_ids(DrawingRecord*, ObjRecord*) {}
int host_check_object_name(DrawingRecord*, const char*) {
    return 0;
}
// The import report: each entry is printed (host_show_message, caption
// "CAUTION") in the words of the editor's import report (IMPTAG_*).  A
// tag's new name completes the entry before it, so an entry is held until
// its detail, the next entry, the next import or the end of the program.
namespace {

struct ImportEntry {
    const char* key = nullptr; // IMPTAG_* of the entry; null when none is held
    std::string tag;           // the tag as the file names it
    std::string first;         // the database's value
    std::string second;        // the file's value
    std::string name;          // the name it is imported under
};

void print_entry(ImportEntry* e) {
    if (!e->key)
        return;
    const char* f = msg_lookup(e->key);
    const std::string name = e->name.empty() ? e->tag : e->name;
    char out[1024];
    if (std::strcmp(e->key, "IMPTAG_ADD") == 0 || std::strcmp(e->key, "IMPTAG_TVR") == 0) {
        if (fmt_conversions_are(f, "s"))
            fmt_snprintf(out, sizeof out, f, e->tag.c_str());
        else
            std::snprintf(out, sizeof out, "%s %s", e->key, e->tag.c_str());
    } else if (fmt_conversions_are(f, "ssss")) {
        fmt_snprintf(out, sizeof out, f, e->tag.c_str(), e->first.c_str(), name.c_str(),
                     e->second.c_str());
    } else {
        std::snprintf(out, sizeof out, "%s %s %s %s %s", e->key, e->tag.c_str(), e->first.c_str(),
                      name.c_str(), e->second.c_str());
    }
    host_show_message(out, msg_lookup("CAUTION"));
    *e = ImportEntry{};
}

// The entry held; printed at the end of the program at the latest.
struct HeldEntry {
    ImportEntry entry;
    ~HeldEntry() { print_entry(&entry); }
};
HeldEntry held;

void hold(const char* key, const char* tag, std::string first = "", std::string second = "") {
    print_entry(&held.entry);
    held.entry = ImportEntry{key, tag ? tag : "", std::move(first), std::move(second), ""};
}

} // namespace

int host_import_begin(void) {
    print_entry(&held.entry);
    return 0;
}
// The blocks of tags that the application holds unchanged are not imported
// again without someone to ask.
int host_import_confirm_tags(void) {
    return 0;
}
void host_import_note_tag(const char* name) {
    hold("IMPTAG_ADD", name);
}
void host_import_note_type(const char* name, const char* old_type, const char* new_type) {
    hold("IMPTAG_TYPE", name, old_type ? old_type : "", new_type ? new_type : "");
}
void host_import_note_dim(const char* name, const char* old_dim, const char* new_dim, int) {
    hold("IMPTAG_DIM", name, old_dim ? old_dim : "", new_dim ? new_dim : "");
}
void host_import_note_length(const char* name, int32_t first, int32_t second) {
    // first is the file's length, second the database's.
    hold("IMPTAG_LEN", name, std::to_string(second), std::to_string(first));
}
void host_import_note_detail(const char* text) {
    if (held.entry.key && text && *text) {
        held.entry.name = text;
        print_entry(&held.entry);
    }
}
void host_import_note_tvr(const char* name) {
    hold("IMPTAG_TVR", name);
}
int host_file_denied(const char*) {
    return 0;
}
int host_file_time(const char*, int64_t* out) {
    if (out)
        *out = 0;
    return 0;
}
