// dlg_tmpl_var: the Define Template Variable (1130) and Variable Conflict
// (1132) dialogs, the check of a variable name and the Template menu item.
//
// A template variable is an entry of a template-variable list (TvoEntry,
// graphics/tvo.h): its name (at most 30 characters) is what the texts of
// the template's animations write in braces, its prompt (field `value`, 64
// bytes) is what the Template dialog shows for it and its value (field
// `text`, 32 bytes) replaces the references.  Messages are shown with the
// caption "ANMERR" (host_message_box kind 36).
#pragma once

#include <cstdint>

struct EditorContext;
struct DlgEvent;
struct TvoEntry;
struct ObjRecord;

enum {
    DLG_TMPL_DEFINE = 1130,   // Define Template Variable
    DLG_TMPL_CONFLICT = 1132, // Variable Conflict
    DLG_TMPL_VARIABLE = 1371, // the variable's name (at most 30 characters)
    DLG_TMPL_PROMPT = 1372,   // its prompt (at most 63 characters)
    DLG_TMPL_NAME_MAX = 30,   // longest variable name
    DLG_TMPL_PROMPT_MAX = 63, // longest prompt typed
    DLG_TMPL_MENU = 4214,     // the Template menu item
};

// Entry flags beside those of graphics/tvo.h.
constexpr uint16_t DLG_TVO_E_RESOLVED = 0x20; // prompt set by a conflict resolution
constexpr uint16_t DLG_TVO_E_HANDLED = 0x40;  // being re-resolved in the current pass

// Dialog 1130 (conflict 0) or 1132 (conflict 1) on the entry: the name and
// the prompt are shown; OK reads both back into the entry (name 32 bytes,
// prompt 64) once the name passes dlg_check_variable_name.  0 after OK, -1
// cancelled; 0 also when the dialog cannot be made (the entry unchanged).
int dlg_define_variable(TvoEntry* entry, int conflict);
// The callback of both dialogs: OK ends with 1200 only for a valid name,
// Cancel ends with 1201, Help and F1 show help for 1130.
int dlg_define_variable_proc(DlgEvent* event, void* value, void* data);

// 1 when the entry's name may name a variable, else 0 with the message
// shown: no entry or an empty name TV_ZEROLEN; more than 30 characters
// TV_TOOLONG (host_template_name_too_long); a digit or '.' first, or a
// character other than a letter, digit, '_', '$', '@' or '.' TV_BADNAME.
int dlg_check_variable_name(const TvoEntry* entry);

// The Variable Conflict dialog on entry (cancel: -1, nothing changed);
// then entry gets flag 0x20, and every other entry of ring with its name
// becomes a duplicate (flag 1) with entry's prompt and flag 0x20.  0.
// tvo (the list the entries belong to) is not consulted.
int dlg_resolve_variable_conflict(ObjRecord* tvo, TvoEntry* entry, TvoEntry* other, TvoEntry* ring);

// A template reference was made (dlg_template_menu_on) or the last one of
// a template went (host_template_menu_state): both announce ED_N_ANIMATION
// (ctx null: the editor's), and the menu bar derives the Template item's
// mark from the selected object.  Call it after the flags changed.
void dlg_template_menu_on(EditorContext* ctx);

// Registers the layouts of 1130 and 1132 (done by dlg_define_variable).
void dlg_tmpl_var_register_dialogs(void);
