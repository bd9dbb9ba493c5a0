// dlg_tmpl_var: the Define Template Variable and Variable Conflict dialogs,
// the variable-name check and the Template menu item.
#include "src/drafon/dialogs/dlg_tmpl_var.h"

#include <QDialog>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "anim/animtag.h"
#include "base/host.h"
#include "base/msg.h"
#include "graphics/tvo.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/ui/ed_form.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/ui/ed_help.h"

#include "ui_dlg_tmpl_var_conflict.h"
#include "ui_dlg_tmpl_var_define.h"

namespace {

QDialog* build(int id, QWidget* parent) {
    // Both dialog numbers are registered with this one builder, so the id picks the layout, and an
    // id other than DLG_TMPL_CONFLICT gets the Define form.
    if (id == DLG_TMPL_CONFLICT)
        return ed_build_form<Ui::DlgTmplVarConflict>(parent);
    return ed_build_form<Ui::DlgTmplVarDefine>(parent);
}

// Shows the message of key with the caption "ANMERR".
void show_error(const char* key) {
    animtag_load_messages();
    host_message_box(msg_lookup(key), msg_lookup("ANMERR"), 36);
}

// The cast matters: isalnum is undefined for negative values, which a plain char above 127 can be.
bool name_char(char c) {
    return std::isalnum((unsigned char)c) || c == '_' || c == '$' || c == '@' || c == '.';
}

// Copies at most size - 1 characters of text into a zero-padded field.
void put_field(char* field, size_t size, const char* text) {
    // Clearing the whole field first leaves no bytes of an older, longer text behind the new one
    // and guarantees a closing zero.
    std::memset(field, 0, size);
    const size_t n = strnlen(text, size - 1);
    std::memcpy(field, text, n);
}

// OK of 1130 / 1132: the typed name is checked on a copy of the entry;
// only a valid one reaches the entry.
void accept(DlgRecord* dlg, TvoEntry* entry) {
    // A refused name returns without ed_dlg_end, so the dialog stays open for correction and the
    // entry keeps its old name and prompt.
    TvoEntry typed = *entry;
    char name[64] = "", prompt[128] = "";
    ed_get_item_text(dlg, DLG_TMPL_VARIABLE, sizeof name, name);
    ed_get_item_text(dlg, DLG_TMPL_PROMPT, sizeof prompt, prompt);
    // The name is checked as typed: a name cut to the field could pass.
    if (std::strlen(name) > DLG_TMPL_NAME_MAX) {
        host_template_name_too_long(name);
        return;
    }
    put_field(typed.name, sizeof typed.name, name);
    if (!dlg_check_variable_name(&typed))
        return;
    std::memcpy(entry->name, typed.name, sizeof entry->name);
    put_field(entry->value, sizeof entry->value, prompt);
    ed_dlg_end(dlg, DLG_ID_OK);
}

} // namespace

void dlg_tmpl_var_register_dialogs(void) {
    ed_dlg_register(DLG_TMPL_DEFINE, build);
    ed_dlg_register(DLG_TMPL_CONFLICT, build);
}

// Returns 0 for what it handles and 1 for everything else. A null event->dialog marks the second
// calling form: value is then a code, and event itself is the dialog record, hence the cast below.
int dlg_define_variable_proc(DlgEvent* event, void* value, void* data) {
    if (!event)
        return 1;
    if (!event->dialog) {
        if ((int)(intptr_t)value != DLG_ANIM_ACCEL_HELP)
            return 1;
        auto* dlg = reinterpret_cast<DlgRecord*>(event);
        ed_help(DLG_TMPL_DEFINE, ed_dlg_focus_id(dlg, nullptr));
        return 0;
    }
    DlgRecord* dlg = event->dialog;
    switch (event->control_id) {
    case DLG_ID_OK:
        // Without an entry to fill, OK is swallowed and the dialog stays open.
        if (data)
            accept(dlg, static_cast<TvoEntry*>(data));
        return 0;
    case DLG_ID_CANCEL:
        ed_dlg_end(dlg, DLG_ID_CANCEL);
        return 0;
    case DLG_ID_HELP:
        ed_help(DLG_TMPL_DEFINE, 0);
        return 0;
    default:
        return 1;
    }
}

int dlg_define_variable(TvoEntry* entry, int conflict) {
    if (!entry)
        return -1;
    dlg_tmpl_var_register_dialogs();
    DlgRecord* dlg =
        ed_dlg_create(conflict ? DLG_TMPL_CONFLICT : DLG_TMPL_DEFINE, dlg_define_variable_proc);
    // This 0 looks like an accepted dialog to the caller, so dlg_resolve_variable_conflict goes on
    // and spreads the entry's unchanged prompt.
    if (!dlg)
        return 0;
    ed_dlg_set_data(dlg, entry);
    // One byte more than the fields, so that a name or prompt filling its field to the last byte
    // still ends in a zero.
    char name[sizeof entry->name + 1] = "";
    char prompt[sizeof entry->value + 1] = "";
    std::memcpy(name, entry->name, sizeof entry->name);
    std::memcpy(prompt, entry->value, sizeof entry->value);
    ed_limit_text(ed_dlg_item(dlg, DLG_TMPL_VARIABLE), DLG_TMPL_NAME_MAX);
    ed_set_item_text(dlg, DLG_TMPL_VARIABLE, name);
    ed_limit_text(ed_dlg_item(dlg, DLG_TMPL_PROMPT), DLG_TMPL_PROMPT_MAX);
    ed_set_item_text(dlg, DLG_TMPL_PROMPT, prompt);
    // A conflict is about differing prompts, so typing starts there; a new definition starts at
    // the name.
    ed_set_focus(ed_dlg_item(dlg, conflict ? DLG_TMPL_PROMPT : DLG_TMPL_VARIABLE));
    const int r = ed_dlg_run(dlg);
    ed_dlg_destroy(dlg);
    return r == DLG_ID_CANCEL ? -1 : 0;
}

// A null entry leaves the local name empty and so takes the TV_ZEROLEN path. "TANK.1" passes,
// while "1TANK" and ".TANK" fail on their first character and "TANK-1" fails in the loop, which
// stops at the first bad character.
int dlg_check_variable_name(const TvoEntry* entry) {
    char name[sizeof entry->name + 1] = "";
    if (entry)
        std::memcpy(name, entry->name, sizeof entry->name);
    if (!name[0]) {
        show_error("TV_ZEROLEN");
        return 0;
    }
    if (std::strlen(name) > DLG_TMPL_NAME_MAX) {
        host_template_name_too_long(name);
        return 0;
    }
    bool ok = !std::isdigit((unsigned char)name[0]) && name[0] != '.';
    for (const char* p = name; ok && *p; ++p)
        ok = name_char(*p);
    if (!ok) {
        show_error("TV_BADNAME");
        return 0;
    }
    return 1;
}

int dlg_resolve_variable_conflict(ObjRecord*, TvoEntry* entry, TvoEntry*, TvoEntry* ring) {
    if (!entry || dlg_define_variable(entry, 1) != 0)
        return -1;
    entry->flags |= DLG_TVO_E_RESOLVED;
    // The walk starts behind the ring's head, which is no variable itself. Names are compared
    // after the dialog, so the name the entry holds by then selects the duplicates. The entry
    // passed as the other party is reached through the ring like the rest.
    for (TvoEntry* e = ring ? tvo_entry_next(ring) : nullptr; e; e = tvo_entry_next(e)) {
        if (e == entry || std::strncmp(e->name, entry->name, sizeof e->name) != 0)
            continue;
        e->flags |= TVO_E_MERGED | DLG_TVO_E_RESOLVED;
        std::memcpy(e->value, entry->value, sizeof e->value);
    }
    return 0;
}

void host_template_menu_state(EditorContext* ctx) {
    dlg_template_menu_on(ctx);
}

void dlg_template_menu_on(EditorContext* ctx) {
    ed_notify(ctx ? ctx : ed_context, ED_N_ANIMATION);
}
