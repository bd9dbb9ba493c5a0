// ed_pending: what start-up calls of modules that are still to come.
//
// The frame and drawing windows, the menus, the file commands and the
// security dialogs are separate modules of the editor.  Until each is in
// place, the entry start-up needs from it lives here in its least form, with
// the name and result the module will give it; a module that lands deletes
// its entries from this file.
#pragma once

#include <cstdint>

#include "src/drafon/shell/ed_file.h"

struct EditorContext;
class QWidget;

// Shows (1) or ends (0) the wait cursor.
void ed_busy_cursor(int on);

// Puts the least forms' recorded state and answers back.
void ed_pending_reset(void);

// Loads the security option descriptors.  Least form: makes sure the
// application's administrator file exists; the descriptors themselves are
// loaded by the security dialogs.  0.
int dlg_load_security_config(void);

// ---- What the command dispatch, File/Exit and the menu state need ----------
// (least forms until the selection, undo, find, prompt, cursor and script
// library modules land; each module deletes its lines here).

struct DrawingRecord;

// ---- Undo, the paste buffer and composites ------------------------------------
// Least forms of the script-session guard, the Template dialog and the
// Object Name dialog's notice.  No object has scripts until those modules
// land, so each acts on nothing.

struct ObjRecord;

// The Template dialog for the pasted template clone obj with the buffer
// entry source: -1 cancelled.  Least form: the value a test set (0);
// ed_pending_set_template_answers sets the answers of the next calls in
// order (-1 cancels), and ed_pending_template_calls counts the calls.
int dlg_template_dialog(EditorContext* ctx, ObjRecord* obj, ObjRecord* source);
void ed_pending_set_template_answers(const int* answers, int count);
int ed_pending_template_calls(void);

