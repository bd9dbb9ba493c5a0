// ed_pending: what start-up calls of modules that are still to come.
//
// The frame and drawing windows, the menus, the file commands and the
// security dialogs are separate modules of the editor.  Until each is in
// place, the entry start-up needs from it lives here in its least form, with
// the name and result the module will give it; a module that lands deletes
// its entries from this file.
#pragma once

#include <cstdint>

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

// Resets the find state and grays Find Next (4140).
void ed_find_reset(EditorContext* ctx);
// Frees a drawing's undo list.  Least form: the records themselves (their
// data is the undo module's).
void ed_undo_free_list(DrawingRecord* drawing);
// Script libraries: 0 when every unsaved library may go (least form: 0);
// closing them; the drawing's open object-script session.
int objscr_confirm_library_saves(EditorContext* ctx);
void objscr_close_libraries(EditorContext* ctx);
void objscr_close_open_script(EditorContext* ctx, DrawingRecord* drawing);
// ---- View commands (Actual Size...) -------------------------------------------
// Least forms of the window-name chooser (dialogs), the window-record reader
// and the view-size computation (file commands).

struct DrawingRecord;
struct TaskDesc;

// What a window record of the Window Setup table gives a view.
struct EdWindowRecord {
    int32_t width;    // window width, 1/16384 of the screen width
    int32_t height;   // window height, 1/16384 of the screen height
    uint32_t options; // option bits (anim_get_option_bits)
};
// Lets the user choose a window name of the task's window table; name
// (ED_WINDOW_NAME_SIZE + 1 bytes) holds the proposal and takes the choice.
// 1 chosen, 0 not.  Least form: 0 (nothing to choose from).
int dlg_choose_window_name(TaskDesc* task, char* name, const char* title);
// Reads the window record of that name.  0, or -1 when there is none.
// Least form: -1.
int ed_read_window_record(EditorContext* ctx, const char* name, EdWindowRecord* record);
// Sets the drawing's view size in logical units from its view record.
// Least form: the design size.
void ed_drawing_size_from_record(EditorContext* ctx, DrawingRecord* drawing);

// ---- Close prompt -----------------------------------------------------------------
// Least forms of the file commands' save and the script-editor session's
// state.

// Saves the current drawing (save_as: 1 asks for a new name).  0 written,
// else not.  Least form: nothing is written and the answer is -1 unless a
// test set another (ed_pending_set_save_result); each call is counted.
int ed_save_drawing(EditorContext* ctx, int save_as);
// 1 when the drawing's open script has unsaved changes.  Least form: the
// value a test set (0).
int objscr_is_script_modified(DrawingRecord* drawing);
// Takes the open script over from the script editor: 0, -1 failed.  Least
// form: the value a test set (0).
int objscr_save_open_script(DrawingRecord* drawing);
// For tests of the prompts: the answers of the three least forms above and
// the save calls made (save_as values, in order).  Reset by
// ed_pending_reset.
void ed_pending_set_save_result(int result);
void ed_pending_set_script_state(int modified, int take_over_result);
const char* ed_pending_save_calls(void);

// ---- Animation test --------------------------------------------------------------

// The animation test command's handler (Enter in a running test gives event
// 105: one test cycle).  Least form: records the event
// (ed_pending_last_test_event) and answers 0.
int ed_cmd_test_mode(EditorContext* ctx, int event);
int ed_pending_last_test_event(void);
