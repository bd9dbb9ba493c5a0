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

// ---- What the command dispatch, File/Exit and the menu state need ----------
// (least forms until the selection, undo, find, prompt, cursor and script
// library modules land; each module deletes its lines here).

struct DrawingRecord;

// Script libraries: 0 when every unsaved library may go (least form: 0);
// closing them.
int objscr_confirm_library_saves(EditorContext* ctx);
void objscr_close_libraries(EditorContext* ctx);
// ---- File commands ------------------------------------------------------------

// Opens a script library (path) of the domain in a script-editor session.
// 0 opened, else not.  Least form: records the request
// (ed_pending_last_library) and answers what a test set (0).
int objscr_open_library(EditorContext* ctx, const char* domain, const char* path);
const char* ed_pending_last_library(void);
void ed_pending_set_library_result(int result);

// ---- Close prompt -----------------------------------------------------------------
// Least forms of the script-editor session's state.

// 1 when the drawing's open script has unsaved changes.  Least form: the
// value a test set (0).
int objscr_is_script_modified(DrawingRecord* drawing);
// Takes the open script over from the script editor: 0, -1 failed.  Least
// form: the value a test set (0).
int objscr_save_open_script(DrawingRecord* drawing);
// For tests of the prompts: the answers of the two least forms above.
// Reset by ed_pending_reset.
void ed_pending_set_script_state(int modified, int take_over_result);

