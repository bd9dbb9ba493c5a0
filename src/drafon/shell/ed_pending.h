// ed_pending: what start-up calls of modules that are still to come.
//
// The frame and drawing windows, the menus, the file commands and the
// security dialogs are separate modules of the editor.  Until each is in
// place, the entry start-up needs from it lives here in its least form, with
// the name and result the module will give it; a module that lands deletes
// its entries from this file.
#pragma once

struct EditorContext;
class QWidget;

// Shows (1) or ends (0) the wait cursor.
void ed_busy_cursor(int on);

// The open handlers of the file named on the command line, each given the
// absolute path with its extension: 0 opened, non-zero not (the handler
// reports).  Until the file commands are in place each handler records the
// request (ed_pending_last_open) and answers 0.
int ed_open_drawing(EditorContext* ctx, const char* path);
int ed_open_pack_file(EditorContext* ctx, const char* path);
int ed_open_library_file(EditorContext* ctx, const char* path);
// The last request: which handler ("drawing", "pack", "library"; "" none)
// and the path.  For tests of the start-up file.
const char* ed_pending_last_open(const char** path);
void ed_pending_reset(void);

// Loads the security option descriptors.  Least form: makes sure the
// application's administrator file exists; the descriptors themselves are
// loaded by the security dialogs.  0.
int dlg_load_security_config(void);

// ---- What the command dispatch, File/Exit and the menu state need ----------
// (least forms until the selection, undo, find, prompt, cursor and script
// library modules land; each module deletes its lines here).

struct DrawingRecord;

// Empties the selection.  Least form: the count becomes 0.
void ed_sel_clear(EditorContext* ctx);
// Resets the find state and grays Find Next (4140).
void ed_find_reset(EditorContext* ctx);
// Asks whether to save the current drawing: 0 go on, 1 stop.  Least form:
// an unmodified drawing (or none) answers 0; a modified one asks
// ED_SAVE_CHANGES with Yes, No and Cancel: No answers 0, Cancel 1, and Yes
// 1 as well (nothing here can save yet, and a save that did not happen must
// not let the changes go).
int ed_save_prompt(EditorContext* ctx);
// Makes the open drawing whose window number is number current and active;
// nothing in test mode or when no drawing has that number.  1 when a
// drawing was activated, else 0.
int ed_activate_by_menu_id(EditorContext* ctx, int number);
// Sets the cursor of a command's mode (-2 re-applies the current one).
// Least form: nothing.
void ed_set_cursor(EditorContext* ctx, int id);
// Frees the editor's cursors.  Least form: nothing.
void ed_free_cursors(void);
// Frees a drawing's undo list.  Least form: the records themselves (their
// data is the undo module's).
void ed_undo_free_list(DrawingRecord* drawing);
// Script libraries: 0 when every unsaved library may go (least form: 0);
// closing them; the drawing's open object-script session.
int objscr_confirm_library_saves(EditorContext* ctx);
void objscr_close_libraries(EditorContext* ctx);
void objscr_close_open_script(EditorContext* ctx, DrawingRecord* drawing);
