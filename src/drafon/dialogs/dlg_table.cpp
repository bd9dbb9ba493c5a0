// Drawing window titles: the drawing's kind, domain and name, and the
// window it is shown in at actual size.
#include "src/drafon/dialogs/dlg_table.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "platform/gui/gui.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/dialogs/dlg_layout.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/ui/ed_text.h"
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
    if (!(d->editor_state & ED_D_PACK))
        fmt_snprintf(text, size, "%s - %s:%s", msg_lookup("G_NAME"), domain, name.c_str());
    else if (d->editor_state & ED_D_PACK_RO)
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

void dlg_update_drawing_title(EditorContext* ctx, DrawingRecord* d) {
    if (!d || !d->name) {
        if (GuiWindow* frame = ed_frame_gui_window())
            gui_set_title(frame, msg_lookup("APPLICATION_EDITOR"));
        return;
    }
    char title[256] = "";
    dlg_format_drawing_title(d, title, sizeof title);
    if (GuiMenu* windows = ed_windows_menu())
        gui_menu_set_text(windows, d->window_number, title);
    if (!ctx)
        return;
    if (d->editor_state & ED_D_PACK)
        ctx->bundlet = d;
    if (d->editor_state & ED_D_OPENED) {
        DrawingRecord* was = ed_find_active_drawing(ctx);
        if (was && was != d)
            was->editor_state = (was->editor_state & ~(uint32_t)ED_D_ACTIVE) | ED_D_INACTIVE;
        d->editor_state = (d->editor_state & ~(uint32_t)ED_D_OPENED) | ED_D_ACTIVE;
        if (ctx->current == d)
            ed_activate_drawing(ctx);
    }
    dlg_update_animation_menu(ctx);
}

const char* dlg_set_domain(const char* domain) {
    if (!domain || !*domain)
        return nullptr;
    ed_set_domain(domain);
    return ed_drawing_dir;
}

// ---- Table-record dialogs ----------------------------------------------------------

namespace {

// One stored field's text before the store, for putting back.
struct KeptText {
    FieldDesc* field;
    std::string text;
};

// Whether the running dialog's CT still holds the write bracket it began.
bool bracket_held = false;

std::vector<KeptText> keep_texts(TableDesc* t) {
    std::vector<KeptText> v;
    for (FieldDesc* f = t->fields; f; f = f->next)
        if ((f->flags & FC_STORED) && f->value)
            v.push_back({f, f->value});
    return v;
}

void put_text(FieldDesc* f, const char* text) {
    std::strncpy(f->value, text, (size_t)f->width);
    f->value[f->width] = 0;
}

// Puts the kept texts back.
void restore_texts(const std::vector<KeptText>& kept) {
    for (const KeptText& k : kept)
        put_text(k.field, k.text.c_str());
}

// The read function that only takes a control's text into its stored
// field (upper-cased for flag u), as dlg_store_field_value does, but moves
// no cross-reference: those follow once the row is on disk.
int take_text(TableDesc*, FieldDesc* f, char* text) {
    if (!f || !text || ac_field_class(f) != FC_STORED || !f->value || f->width < 0)
        return 0;
    if (f->flags & FD_UPPER)
        for (char* p = text; *p; ++p)
            *p = (char)std::toupper((unsigned char)*p);
    put_text(f, text);
    return 0;
}

// Moves each field's cross-reference from its kept text to its stored one
// (a template text carries none).  0, or -1 when a move failed (the others
// are made).
int move_references(TableDesc* t, const std::vector<KeptText>& kept) {
    int rc = 0;
    for (const KeptText& k : kept) {
        const std::string now = k.field->value;
        if (now == k.text)
            continue;
        put_text(k.field, k.text.c_str());
        if (anim_xref_field_change(t, k.field,
                                   now.find('{') != std::string::npos ? "" : now.c_str(), 0) != 0)
            rc = -1;
        put_text(k.field, now.c_str());
    }
    return rc;
}

void table_error_box(void) {
    host_message_box(msg_lookup("errcreat"), msg_lookup("DBERR"), 36);
}

// The row of the current domain with sequence seq: positions on it (0),
// or 18 when there is none; -1 on a table error.
int seek_row(TableDesc* t, int32_t seq) {
    cdb_set_domain_value(t, ed_domain);
    // The sequence value the seek matches (0: any) and the append writes;
    // a seek that finds nothing leaves none.
    if (t->seq)
        t->seq->current = seq;
    const int rc = cdb_seek(t, 1);
    if (rc == 18 && t->seq)
        t->seq->current = seq;
    return rc == 0 || rc == 18 ? rc : -1;
}

// The check of both saves: a refusal is shown and its field id returned.
int check_fields(TableDesc* t) {
    const int rc = dlg_validate_fields(t, host_check_field_value);
    if (rc != 0)
        host_message_box(ed_message_buffer ? ed_message_buffer : "", msg_lookup("ANMERR"), 36);
    return rc;
}

// Takes the controls into the row of sequence seq of the current domain
// (appended when missing) and commits it; only then the fields'
// cross-references move, so none names a row that is not on disk.
// accept, when given, sees the texts first and may refuse the row (-1,
// no box).  On a failure the fields' texts are what they were before, an
// appended row is gone, the write bracket is held again and errcreat /
// DBERR is shown (not for a refusal).  0 or -1.
int write_row(TableDesc* t, int32_t seq, int (*accept)(TableDesc*)) {
    const std::vector<KeptText> kept = keep_texts(t);
    dlg_validate_fields(t, take_text);
    if (accept && accept(t) != 0) {
        restore_texts(kept);
        return -1;
    }
    int rc = seek_row(t, seq);
    if (rc == 18)
        rc = cdb_append(t);
    if (rc == 0)
        rc = cdb_write_fields(t);
    // A failed commit has taken the bracket's changes back already.
    bool held = true;
    if (rc == 0) {
        rc = cdb_end_write(t);
        held = false;
    }
    if (rc != 0) {
        restore_texts(kept);
        if (held)
            held = cdb_cancel_write(t) != 0;
        bracket_held = held || cdb_begin_write(t) == 0;
        table_error_box();
        return -1;
    }
    bracket_held = false;
    move_references(t, kept); // the cross-reference layer reports its own failures
    return 0;
}

void set_title(DlgRecord* dlg, TableDesc* t) {
    const char* title = t->title ? t->title : "";
    if (!t->domain) {
        ed_set_window_text(dlg, title);
        return;
    }
    char text[160];
    fmt_snprintf(text, sizeof text, msg_lookup("DOMTITLE"), title, ed_domain);
    ed_set_window_text(dlg, text);
}

// The links of a running table-record dialog and their end.
struct Links {
    EditorContext* ctx;
    TableDesc* table;
    TableDesc* outer_table;
    Links(EditorContext* c, TableDesc* t, DlgRecord* dlg) : ctx(c), table(t) {
        outer_table = c ? c->table : nullptr;
        if (c)
            c->table = t;
        t->dialog_work = dlg;
        t->current_object = nullptr;
        anim_xref_queueing = 0;
    }
    ~Links() {
        table->dialog_work = nullptr;
        if (ctx)
            ctx->table = outer_table;
        anim_xref_queueing = 1;
    }
};

enum { kDeleted = -2 }; // the run's result after Delete

// Dialogs 1122 and 1149 are laid out from their CTs.
void register_dialogs(void) {
    ed_dlg_register(DLG_TABLE_WINDOW, dlg_layout_build);
    ed_dlg_register(DLG_TABLE_TOP_WINDOW, dlg_layout_build);
}

// The common part of both callbacks.
int table_proc(DlgEvent* event, void* value, void* data, int (*save)(TableDesc*)) {
    auto* ctx = static_cast<EditorContext*>(data);
    if (!event)
        return 1;
    TableDesc* t = ctx ? ctx->table : nullptr;
    if (!event->dialog) {
        DlgRecord* dlg = reinterpret_cast<DlgRecord*>(event);
        const int id = (int)(intptr_t)value;
        if (id == DLG_ANIM_ACCEL_TAG) {
            QWidget* focus = nullptr;
            const int field = ed_dlg_focus_id(dlg, &focus);
            if (field > 0 && t)
                dlg_insert_tag(t, nullptr, ctx, field);
            ed_restore_focus(&focus);
            return 0;
        }
        if (id == DLG_ANIM_ACCEL_HELP) {
            ed_help(t ? t->id : dlg->id, ed_dlg_focus_id(dlg, nullptr));
            return 0;
        }
        return 1;
    }
    DlgRecord* dlg = event->dialog;
    switch (event->control_id) {
    // The dialog's owner ends the write bracket after the run.
    case DLG_ANIM_OK: {
        const int rc = t ? save(t) : -1;
        if (rc == 0)
            ed_dlg_end(dlg, 0);
        else if (rc > 0)
            ed_set_focus(ed_dlg_item(dlg, rc));
        return 0;
    }
    case DLG_ANIM_CANCEL:
        ed_dlg_end(dlg, -1);
        return 0;
    case DLG_ANIM_HELP:
        ed_help(dlg->id, DLG_ANIM_HELP);
        return 0;
    case DLG_ANIM_DELETE:
        if (t && save == dlg_save_table_record) {
            anim_save_keys(t);
            anim_delete_record(t);
            ed_dlg_end(dlg, kDeleted);
            return 0;
        }
        return 1;
    default:
        return 1;
    }
}

} // namespace

int dlg_save_table_record(TableDesc* t) {
    if (!t)
        return -1;
    if (const int rc = check_fields(t))
        return rc;
    return write_row(t, 0, nullptr);
}

int dlg_table_record_proc(DlgEvent* event, void* value, void* data) {
    return table_proc(event, value, data, dlg_save_table_record);
}

void dlg_table_record_dialog(EditorContext* ctx, TaskDesc* task, const char* key,
                             const char* key_field, int dialog_id) {
    TableDesc* t = anim_find_ct_by_id(task, dialog_id);
    if (!t || !key || !key_field)
        return;
    register_dialogs();
    DlgRecord* dlg = ed_dlg_create(dialog_id, dlg_table_record_proc);
    if (!dlg)
        return;
    ed_dlg_set_data(dlg, ctx);
    Links links(ctx, t, dlg);
    // A CT never written is made now: OK appends its first row.
    if ((!t->open && tagdb_open_table(ed_app_dir, t, 1) != 0) ||
        anim_set_key_value(t, key_field, key) != 0 || cdb_begin_write(t) != 0) {
        ed_dlg_destroy(dlg);
        return;
    }
    bracket_held = true;
    cdb_clear_key_stops(t);
    cdb_set_domain_value(t, ed_domain);
    anim_propagate_keys(t);
    const bool found = seek_row(t, 0) == 0 && cdb_read_record(t) == 0;
    if (!found) {
        anim_load_field_defaults(t);
        anim_set_field_by_column(t, key_field, key);
    }
    ed_enable(ed_dlg_item(dlg, DLG_ANIM_DELETE), found);
    dlg_fill_controls(t);
    set_title(dlg, t);
    const int end = ed_dlg_run(dlg);
    if (bracket_held)
        cdb_end_write(t);
    bracket_held = false;
    if (end == kDeleted)
        anim_restore_keys(t);
    ed_dlg_destroy(dlg);
}

// ---- Window configuration -------------------------------------------------------

namespace {

TableDesc* task_ct(EditorContext* ctx, int id) {
    return ctx ? anim_find_ct_by_id(&ctx->graph_task, id) : nullptr;
}

// The window chooser of the graph task: the chosen name upper-cased into
// name (17 bytes), or false.
bool choose_window(EditorContext* ctx, char* name, const char* title_key) {
    name[0] = 0;
    if (!dlg_choose_window_name(&ctx->graph_task, name, msg_lookup(title_key)))
        return false;
    name[DLG_ANIM_NAME_MAX] = 0;
    msg_strupr(name);
    return name[0] != 0;
}

// The window name of a drawing's view record, terminated.
std::string view_window(const DrawingRecord* d) {
    if (!d->info)
        return "";
    char name[sizeof d->info->name + 1] = {};
    std::memcpy(name, d->info->name, sizeof d->info->name);
    return name;
}

bool same_nocase(const char* a, const char* b) {
    std::string x = a ? a : "", y = b ? b : "";
    msg_strupr(x.data());
    msg_strupr(y.data());
    return x == y;
}

} // namespace

void dlg_apply_window_config(TableDesc* t, int width, int height) {
    FieldDesc* f = t ? anim_find_field(t, DLG_TABLE_WINDOW_NAME) : nullptr;
    auto* ctx = t ? static_cast<EditorContext*>(t->dialog_work) : nullptr;
    if (!f || !f->value || !ctx)
        return;
    std::string window = f->value;
    cdb_rtrim(window.data());
    window.resize(std::strlen(window.c_str()));
    const uint32_t flags = anim_get_option_bits(t);
    for (DrawingRecord* d = ctx->drawings; d; d = d->next) {
        if (!d->info || !same_nocase(view_window(d).c_str(), window.c_str()) ||
            !same_nocase(d->domain, ed_domain))
            continue;
        d->info->flags &= ED_VIEW_ACTUAL;
        ed_view_resize(ctx, d, width, height, (int)flags);
    }
    if (ctx->current)
        ed_drawing_size_from_record(ctx, ctx->current);
}

int dlg_cmd_window_setup(EditorContext* ctx, int event) {
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    char name[DLG_ANIM_NAME_MAX + 1];
    if (!choose_window(ctx, name, "EDIT_WINDOW_SELECTION"))
        return 0;
    dlg_table_record_dialog(ctx, &ctx->graph_task, name, "WINNAM", DLG_TABLE_WINDOW);
    TableDesc* t = task_ct(ctx, DLG_TABLE_WINDOW);
    if (!t)
        return 0;
    void* kept = t->dialog_work;
    t->dialog_work = ctx;
    dlg_apply_window_config(t, anim_get_field_int(t, 1513), anim_get_field_int(t, 1514));
    t->dialog_work = kept;
    return 0;
}

int dlg_select_view_window(EditorContext* ctx, int event) {
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    const std::string domain = ed_domain;
    char name[DLG_ANIM_NAME_MAX + 1];
    TableDesc* t = task_ct(ctx, DLG_TABLE_WINDOW);
    if (t && choose_window(ctx, name, "VIEW_WINDOW_SELECTION") &&
        anim_set_key_value(t, "WINNAM", name) == 0) {
        cdb_clear_key_stops(t);
        cdb_set_domain_value(t, ed_domain);
        anim_propagate_keys(t);
        if (cdb_begin_write(t) == 0) {
            if (seek_row(t, 0) == 0 && cdb_read_record(t) == 0) {
                void* kept = t->dialog_work;
                t->dialog_work = ctx;
                ed_view_window_run(t, anim_get_field_int(t, 1970), anim_get_field_int(t, 1971),
                                   anim_get_field_int(t, 1513), anim_get_field_int(t, 1514),
                                   anim_get_option_bits(t));
                t->dialog_work = kept;
            }
            cdb_end_write(t);
        }
    }
    dlg_set_domain(domain.c_str());
    return 0;
}

namespace {

// A Top Window CT holds the top-window tag and the default window only.
bool top_window_fields_only(const TableDesc* t) {
    for (const FieldDesc* f = t->fields; f; f = f->next)
        if (f != t->rowguid && f->id != DLG_TABLE_TOP_TAG && f->id != DLG_TABLE_DEFAULT_WINDOW)
            return false;
    return true;
}

int trim_fields(TableDesc* t) {
    for (FieldDesc* f = t->fields; f; f = f->next)
        if (f->value)
            cdb_rtrim(f->value);
    return 0;
}

} // namespace

int dlg_save_top_window(TableDesc* t) {
    if (!t)
        return -1;
    if (const int rc = check_fields(t))
        return rc;
    // Refused before anything is stored: no reference is written.
    if (!top_window_fields_only(t))
        return -1;
    return write_row(t, DLG_TABLE_TOP_SEQUENCE, trim_fields);
}

int dlg_window_management_proc(DlgEvent* event, void* value, void* data) {
    return table_proc(event, value, data, dlg_save_top_window);
}

int dlg_cmd_window_management(EditorContext* ctx, int event) {
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    TableDesc* t = task_ct(ctx, DLG_TABLE_TOP_WINDOW);
    if (!t)
        return 1;
    register_dialogs();
    DlgRecord* dlg = ed_dlg_create(DLG_TABLE_TOP_WINDOW, dlg_window_management_proc);
    if (!dlg)
        return 1;
    ed_dlg_set_data(dlg, ctx);
    Links links(ctx, t, dlg);
    // Made when missing: the first OK writes its row.
    if (!t->open && tagdb_open_table(ed_app_dir, t, 1) != 0) {
        ed_dlg_destroy(dlg);
        return -1;
    }
    if (cdb_begin_write(t) != 0) {
        ed_dlg_destroy(dlg);
        return -1;
    }
    bracket_held = true;
    cdb_clear_key_stops(t);
    if (seek_row(t, 0) != 0 || cdb_read_record(t) != 0)
        anim_load_field_defaults(t);
    dlg_fill_controls(t);
    set_title(dlg, t);
    ed_dlg_run(dlg);
    if (bracket_held)
        cdb_end_write(t);
    bracket_held = false;
    ed_dlg_destroy(dlg);
    return 0;
}
