// dlg_tmpl: the Template dialog and the check for unresolved variables.
#include "src/drafon/dialogs/dlg_tmpl.h"

#include <QDialog>

#include <cstring>
#include <new>
#include <vector>

#include "anim/animtag.h"
#include "anim/tgrep.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/tvo.h"
#include "script/scr_drawing.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/dialogs/dlg_tmpl_ref.h"
#include "src/drafon/dialogs/dlg_tmpl_var.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/controls/ctl_rows.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/ui/ed_help.h"
#include "src/drafon/shell/ed_undo.h"

#include "ui_dlg_tmpl.h"

namespace {

// A value still to be given: empty, or holding a reference.
bool unresolved(const TvoEntry* e) {
    return !e->text[0] || std::memchr(e->text, '{', sizeof e->text);
}

// ---- The Template dialog ---------------------------------------------------------

// One variable's texts as the dialog keeps them.
struct Slot {
    char name[32];    // the name when the dialog opened
    char applied[32]; // the name the references hold (after the last OK)
    char value[32];  // the value before the current OK
    char prompt[64]; // the prompt before the current OK
};

// The one running Template dialog.
struct Run {
    EditorContext* ctx = nullptr;
    DrawingRecord* drawing = nullptr;
    ObjRecord* tvo = nullptr;
    ObjRecord* owner = nullptr; // the template (the TVO's owner)
    DlgRecord* dlg = nullptr;
    Slot* vars = nullptr; // one per unmarked entry
    int n = 0;            // unmarked entries
    int stage = 0;        // 0 variables, 1 placeholder rows
    int m = 0;            // placeholder rows
};
Run* running = nullptr;

void show(const char* key, const char* caption) {
    animtag_load_messages();
    host_message_box(msg_lookup(key), msg_lookup(caption), MBK_WARN_OK);
}
void nomem() {
    show("nomem", "CAUTION");
}

QDialog* build(int, QWidget* parent) {
    auto* d = new QDialog(parent);
    Ui::DlgTmplTemplate form;
    form.setupUi(d);
    ed_ctl_place(d);
    ed_dlg_number_controls(d);
    return d;
}

bool same(const char* a, const char* b, size_t size) {
    return std::strncmp(a, b, size) == 0;
}
void put(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    std::memcpy(field, text, strnlen(text, size - 1));
}

// Unmarked entry i of the list, or null.
TvoEntry* entry_at(const Run& r, int i) {
    TvoData* t = tvo_data(r.tvo);
    TvoEntry* e = t && t->ring ? tvo_entry_next_unmarked(t->ring) : nullptr;
    for (; e && i > 0; --i)
        e = tvo_entry_next_unmarked(e);
    return e;
}

// The duplicates of the name (flag 1) take the entry's name / value.
void to_duplicates(const Run& r, const char* old_name, const TvoEntry* from, bool name) {
    TvoData* t = tvo_data(r.tvo);
    for (TvoEntry* e = tvo_entry_next(t->ring); e; e = tvo_entry_next(e)) {
        if (!(e->flags & TVO_E_MERGED) || !same(e->name, old_name, sizeof e->name))
            continue;
        if (name)
            std::memcpy(e->name, from->name, sizeof e->name);
        else
            std::memcpy(e->text, from->text, sizeof e->text);
    }
}

// The 32-byte name field as a string.
void name_text(const char* field, char out[33]) {
    std::memcpy(out, field, 32);
    out[32] = 0;
}

// Row i of the grid from entry e: its prompt (the name without one), its value.
void set_row(const Run& r, int i, const TvoEntry* e) {
    TvarRow row{};
    if (e->value[0])
        std::memcpy(row.label, e->value, sizeof row.label - 1);
    else
        std::memcpy(row.label, e->name, sizeof e->name - 1);
    std::memcpy(row.value, e->text, sizeof e->text);
    row.value[sizeof e->text] = 0;
    ed_send_item_message(r.dlg, DLG_TMPL_GRID, CTLM_GET, (uintptr_t)i, (intptr_t)&row);
}

// a. Names changed through Edit reach the references (and the duplicates);
// a reference that cannot take one undoes it and restores the old name.
bool apply_renames(Run& r) {
    for (int i = 0; i < r.n; ++i) {
        TvoEntry* e = entry_at(r, i);
        char old_name[33], new_name[33];
        name_text(r.vars[i].applied, old_name);
        name_text(e->name, new_name);
        if (same(old_name, new_name, 32))
            continue;
        if (tgrep_tvr_rename(r.ctx, r.owner, old_name, new_name, TGREP_TVR_RENAME) != 0) {
            tgrep_tvr_rename(r.ctx, r.owner, new_name, old_name, TGREP_TVR_RENAME);
            std::memcpy(e->name, r.vars[i].applied, sizeof e->name);
            set_row(r, i, e);
            return false;
        }
        to_duplicates(r, old_name, e, true);
        std::memcpy(r.vars[i].applied, e->name, sizeof e->name);
    }
    return true;
}

// b. The rows typed become the prompts and values; a brace in a value
// refuses the pass and every entry gets back its value and prompt.
bool read_values(Run& r) {
    for (int i = 0; i < r.n; ++i) {
        TvoEntry* e = entry_at(r, i);
        e->flags &= ~(uint16_t)DLG_TVO_E_HANDLED;
        std::memcpy(r.vars[i].value, e->text, sizeof r.vars[i].value);
        std::memcpy(r.vars[i].prompt, e->value, sizeof r.vars[i].prompt);
    }
    bool ok = true;
    for (int i = 0; ok && i < r.n; ++i) {
        TvoEntry* e = entry_at(r, i);
        TvarRow row{};
        ed_send_item_message(r.dlg, DLG_TMPL_GRID, CTLM_SET, (uintptr_t)i, (intptr_t)&row);
        row.value[sizeof e->text - 1] = 0;
        row.label[sizeof row.label - 1] = 0;
        if (std::strpbrk(row.value, "{}")) {
            show("TV_BADCHRBRC", "ANMERR");
            ok = false;
            break;
        }
        if (same(row.label, e->name, sizeof e->name))
            put(e->value, sizeof e->value, "");
        else
            put(e->value, sizeof e->value, row.label);
        if (!same(row.value, e->text, sizeof e->text))
            put(e->text, sizeof e->text, row.value);
    }
    if (!ok)
        for (int i = 0; i < r.n; ++i) {
            TvoEntry* e = entry_at(r, i);
            std::memcpy(e->text, r.vars[i].value, sizeof e->text);
            std::memcpy(e->value, r.vars[i].prompt, sizeof e->value);
        }
    return ok;
}

char* name_of(const TvoEntry* e, char out[33]) {
    std::memcpy(out, e->name, 32);
    out[32] = 0;
    return out;
}

// Puts back the values changed in this pass and resolves their references
// again (every kind of reference).
void restore_variables(Run& r) {
    for (int i = 0; i < r.n; ++i) {
        TvoEntry* e = entry_at(r, i);
        if (same(e->text, r.vars[i].value, sizeof e->text))
            continue;
        std::memcpy(e->text, r.vars[i].value, sizeof e->text);
        std::memcpy(e->value, r.vars[i].prompt, sizeof e->value);
        char name[33];
        tgrep_tvr_rename(r.ctx, r.owner, name_of(e, name), nullptr, TGREP_TVR_RESOLVE);
        to_duplicates(r, name, e, false);
    }
}

// c / finish. The references (of the kind flag) of every variable whose
// value changed are resolved again; a failure puts the values back.
bool resolve_changed(Run& r, int flag) {
    bool ok = true;
    for (int i = 0; i < r.n; ++i) {
        TvoEntry* e = entry_at(r, i);
        if (same(e->text, r.vars[i].value, sizeof e->text))
            continue;
        e->flags |= DLG_TVO_E_HANDLED;
        char name[33];
        if (tgrep_tvr_rename(r.ctx, r.owner, name_of(e, name), nullptr, TGREP_TVR_RESOLVE | flag) !=
            0)
            ok = false;
        else
            to_duplicates(r, name, e, false);
    }
    for (int i = 0; i < r.n; ++i)
        entry_at(r, i)->flags &= ~(uint16_t)DLG_TVO_E_HANDLED;
    if (!ok)
        restore_variables(r);
    return ok;
}

// The references that carry a configuration object, the configuration
// rows and the scripts; success ends the dialog.  The references are
// resolved first, so that the rows are written (and an overwrite asked)
// for the tags the new values name, not for those of the old values.
void finish(Run& r) {
    if (!resolve_changed(r, TGREP_TVR_CTOBJ_ONLY))
        return;
    if (dlg_write_template_records(r.tvo) != 0)
        return;
    if (scr_compile_object_scripts(r.owner) == DLG_ID_CANCEL)
        return;
    ed_dlg_end(r.dlg, DLG_ID_OK);
}

// d. The placeholder rows replace the variables' rows.
void to_stage1(Run& r) {
    r.stage = 1;
    ed_enable(ed_dlg_item(r.dlg, DLG_TMPL_EDIT), 0);
    animtag_load_messages();
    ed_set_item_text(r.dlg, DLG_ID_OK, msg_lookup("OK"));
    ed_send_item_message(r.dlg, DLG_TMPL_GRID, CTLM_DESTROY_ROWS, 0, 0);
    if (ed_send_item_message(r.dlg, DLG_TMPL_GRID, CTLM_CREATE_ROWS, (uintptr_t)r.m, 0) != 0) {
        nomem();
        // The rows were never written: the caller undoes what stage 0 did.
        ed_dlg_end(r.dlg, DLG_ID_CANCEL);
        return;
    }
    dlg_fill_placeholder_rows(r.tvo);
    int count = 0;
    DlgPlaceholderRow* rows = dlg_placeholder_rows(&count);
    for (int i = 0; i < count && i < r.m; ++i)
        ed_send_item_message(r.dlg, DLG_TMPL_GRID, CTLM_GET, (uintptr_t)i, (intptr_t)&rows[i].row);
}

void on_ok(Run& r) {
    if (r.stage == 0) {
        if (!r.tvo || !apply_renames(r) || !read_values(r) ||
            !resolve_changed(r, TGREP_TVR_PLAIN_ONLY))
            return;
        if (r.m > 0)
            to_stage1(r);
        else
            finish(r);
        return;
    }
    int count = 0;
    DlgPlaceholderRow* rows = dlg_placeholder_rows(&count);
    for (int i = 0; i < count; ++i)
        ed_send_item_message(r.dlg, DLG_TMPL_GRID, CTLM_SET, (uintptr_t)i, (intptr_t)&rows[i].row);
    finish(r);
}

// Every entry gets back its name at opening; references and duplicates
// renamed by an earlier OK of this run are renamed back.
void on_cancel(Run& r) {
    if (r.stage == 0)
        for (int i = 0; i < r.n; ++i) {
            TvoEntry* e = entry_at(r, i);
            std::memcpy(e->name, r.vars[i].name, sizeof e->name);
            char now[33], then[33];
            name_text(r.vars[i].applied, now);
            name_text(r.vars[i].name, then);
            if (same(now, then, 32))
                continue;
            tgrep_tvr_rename(r.ctx, r.owner, now, then, TGREP_TVR_RENAME);
            to_duplicates(r, now, e, true);
        }
    ed_dlg_end(r.dlg, DLG_ID_CANCEL);
}

void on_edit(Run& r) {
    int16_t row = -1;
    if (ed_send_item_message(r.dlg, DLG_TMPL_GRID, CTLM_CURRENT_ROW, 0, (intptr_t)&row) != 0)
        return;
    TvoEntry* e = row >= 0 ? entry_at(r, row) : nullptr;
    if (e && !(e->flags & TVO_E_MERGED)) {
        dlg_define_variable(e, 0);
        set_row(r, row, e);
    }
    ed_send_item_message(r.dlg, DLG_TMPL_GRID, CTLM_LOAD, 0, 0);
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

void dlg_tmpl_register_dialog(void) {
    ed_dlg_register(DLG_TMPL_TEMPLATE, build);
}

int dlg_template_proc(DlgEvent* event, void* value, void*) {
    if (!event || !running)
        return 1;
    if (!event->dialog) {
        if ((int)(intptr_t)value != DLG_ANIM_ACCEL_HELP)
            return 1;
        ed_help(DLG_TMPL_TEMPLATE, ed_dlg_focus_id(reinterpret_cast<DlgRecord*>(event), nullptr));
        return 0;
    }
    switch (event->control_id) {
    case DLG_ID_OK:
        on_ok(*running);
        return 0;
    case DLG_ID_CANCEL:
        on_cancel(*running);
        return 0;
    case DLG_TMPL_EDIT:
        if (running->stage == 0)
            on_edit(*running);
        return 0;
    case DLG_ID_HELP:
        ed_help(DLG_TMPL_TEMPLATE, 0);
        return 0;
    default:
        return 1;
    }
}

int dlg_template_dialog(EditorContext* ctx, ObjRecord* obj, int undo, ObjRecord* named) {
    // 1.
    if (!obj || !ctx || running)
        return -1;
    DrawingRecord* d = ctx->current;
    if (undo) {
        ed_undo_record(ctx, d, UNDO_ANIMATION);
        obj = ctx->selection_count > 0 ? ctx->selection[0] : nullptr;
        if (!obj)
            return -1;
        named = obj;
    }
    if (!named)
        named = obj;
    // 2.
    ObjRecord* tvo = tvo_of_outermost(obj);
    TvoData* t = tvo_data(tvo);
    if (!t || !t->ring)
        return 0;
    Run r;
    r.ctx = ctx;
    r.drawing = d;
    r.tvo = tvo;
    r.owner = tvo->parent;
    r.n = tvo_count_unmarked(t->ring);
    // 3.
    std::vector<Slot> vars;
    try {
        vars.resize(r.n > 0 ? r.n : 1);
    } catch (const std::bad_alloc&) {
        nomem();
        return -1;
    }
    r.vars = vars.data();
    // 4.
    if (!(d && (d->editor_state & ED_D_PACK)))
        r.m = dlg_count_placeholders(tvo);
    // 5.
    dlg_tmpl_register_dialog();
    r.dlg = ed_dlg_create(DLG_TMPL_TEMPLATE, dlg_template_proc);
    if (!r.dlg)
        return 0;
    animtag_load_messages();
    ed_set_item_text(r.dlg, DLG_ID_OK, msg_lookup(r.m > 0 ? "CONTINUE" : "OK"));
    char text[65] = "";
    ed_limit_text(ed_dlg_item(r.dlg, DLG_TMPL_CLASS), 32);
    std::memcpy(text, t->name, sizeof t->name);
    text[sizeof t->name] = 0;
    ed_set_item_text(r.dlg, DLG_TMPL_CLASS, text);
    ed_limit_text(ed_dlg_item(r.dlg, DLG_TMPL_DESC), 63);
    std::memcpy(text, t->text, sizeof t->text);
    text[sizeof t->text] = 0;
    ed_set_item_text(r.dlg, DLG_TMPL_DESC, text);
    // 6.
    const intptr_t made =
        ed_send_item_message(r.dlg, DLG_TMPL_GRID, CTLM_CREATE_ROWS, (uintptr_t)r.n, 0);
    if (made != 0) {
        ed_dlg_destroy(r.dlg);
        if (made == 3) {
            char id[sizeof named->id + 1] = "";
            std::memcpy(id, named->id, sizeof named->id);
            char msg[512];
            fmt_snprintf(msg, sizeof msg, msg_lookup("SCVTEMPCORRUPTM"), id);
            host_message_box(msg, msg_lookup("SCVTEMPCORRUPTT"), MBK_WARN_OK);
        } else {
            nomem();
        }
        return -1;
    }
    // 7.
    for (int i = 0; i < r.n; ++i) {
        TvoEntry* e = entry_at(r, i);
        std::memcpy(r.vars[i].name, e->name, sizeof r.vars[i].name);
        r.vars[i].name[31] = 0;
        std::memcpy(r.vars[i].applied, r.vars[i].name, sizeof r.vars[i].applied);
        std::memcpy(r.vars[i].value, e->text, sizeof r.vars[i].value);
        std::memcpy(r.vars[i].prompt, e->value, sizeof r.vars[i].prompt);
        set_row(r, i, e);
    }
    // 8.
    ed_dlg_set_data(r.dlg, tvo);
    ed_set_focus(ed_dlg_item(r.dlg, DLG_TMPL_GRID));
    running = &r;
    tmpl_dialog_running = 1;
    const int result = ed_dlg_run(r.dlg);
    tmpl_dialog_running = 0;
    running = nullptr;
    // 9.
    if (result == DLG_ID_OK) {
        char buf[65] = "";
        ed_get_item_text(r.dlg, DLG_TMPL_CLASS, sizeof t->name, buf);
        put(t->name, sizeof t->name, buf);
        ed_get_item_text(r.dlg, DLG_TMPL_DESC, sizeof t->text, buf);
        put(t->text, sizeof t->text, buf);
        if (ObjRecord* root = drw_root(d))
            root->flags |= GOBJ_F_SCRIPTED;
        if (d)
            ed_doc_set_modified(ctx, d);
    }
    ed_dlg_destroy(r.dlg);
    return result == DLG_ID_OK ? 0 : -1;
}

int dlg_cmd_template(EditorContext* ctx, int event) {
    if ((event & 0xFFFF) != ED_MODE_EXECUTE || !ctx || ctx->selection_count < 1)
        return 0;
    ObjRecord* obj = ctx->selection[0];
    if (dlg_template_dialog(ctx, obj, 1, obj) == -1)
        ed_undo(ctx, ED_MODE_EXECUTE);
    return 0;
}
