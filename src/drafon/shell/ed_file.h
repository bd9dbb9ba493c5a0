// ed_file: the File menu's commands and the link between a drawing window
// and its file.
//
// Open, Open Bundlet, Open script library, Close, Save, Save As, Delete,
// Application/Switch Domain and the Help menu's three entries are command
// handlers of the dispatch (ed_cmd.h): they act on event 51 only.  There is
// no File/New: opening a name that has no file yet makes a new drawing.
//
// Open drawings: at most ED_MAX_DRAWINGS.  The count goes up before each
// load and back when the load fails; while it is above 0 the editor is
// registered in the application's edit lock (elock_lock_shared when it
// leaves 0, elock_unlock_shared when it returns to 0), so the other
// programs of the application see that drawings are being edited.
//
// Per open drawing the editor keeps its file block (EdFileBlock: path,
// domain and file name; the drawing's domain and name point into it), its
// window number, its editor flags (ED_D_*), the modified mark (window flag
// DRW_W_MODIFIED) and its undo list.
//
// A load refuses what it cannot read whole: a file that exists but does
// not load (bad header, a record failing mid-file, an I/O error) shows
// READ_ERR and opens nothing; only a name with no file opens a new drawing.
// A save writes a temporary file next to the target (x.g -> x.gt, x.gp ->
// x.gpt, else ".tmp" appended) and renames it over the target with the
// script companions; nothing is marked saved and no display number is
// registered unless that commit succeeded.
//
// Everything runs on the user-interface thread inside the dispatch.
#pragma once

#include <cstdint>

#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_frame.h"

struct EditorContext;
struct DrawingRecord;
struct ObjRecord;

enum {
    ED_MAX_DRAWINGS = 20, // open drawings at most
    ED_NEW_WIDTH = 1024,  // design size of a new drawing
    ED_NEW_HEIGHT = 768,
};

// Editor flag of a drawing (DrawingRecord::editor_state) kept here; the
// others are ed_frame's (EdDrawingState).
enum EdFileState : uint32_t {
    ED_D_OPENED = 0x10, // set when the drawing is opened
};

// What a window record of the Window Setup table (CT 1122 of graph.ac,
// keyed by domain and WINNAM) gives a view.
struct EdWindowRecord {
    int32_t width;    // window width, 1/16384 of the screen width (field 1513)
    int32_t height;   // window height, 1/16384 of the screen height (field 1514)
    uint32_t options; // option bits (anim_get_option_bits: 1 caption, 8 sizing border ...)
};

// ---- Command handlers (event 51; ModeEvent results) ------------------------------

// File/Open (4101): the drawing chooser (small, title OPENDOM with the
// domain); the chosen path gets extension "g", its file name lower-cased;
// an open drawing of that path is activated instead; else ed_open_drawing.
// 2 when a drawing was loaded, else 0.
int ed_cmd_open(EditorContext* ctx, int event);
// File/Open Bundlet (4111): the same with "*.gp", OPENBUNDLET, the Bundlet
// chooser and ed_open_pack_file.  2 loaded, else 0.
int ed_cmd_open_pack(EditorContext* ctx, int event);
// File/Open script library (4113): the library chooser ("*.tss",
// TS_OPENLIBRARY); on OK ed_open_library_file; then Paste (4126) while the
// paste buffer holds objects picked in a Bundlet, else Select (4121).
// 2 when a library session was opened, else 0.
int ed_cmd_open_library(EditorContext* ctx, int event);
// File/Close (4102): the close prompt; a non-zero answer keeps the drawing
// (0).  Else undo list, pending cross-references and security-class counts
// discarded, the script session closed, the window freed, the count down
// (the edit-lock registration released at 0); the newest remaining drawing
// becomes current (Select mode), or with none the toolbox goes and the
// menus are initial.  2 after closing, 0 when cancelled or no drawing.
int ed_cmd_close(EditorContext* ctx, int event);
// File/Save (4103): ed_save_drawing(ctx, 0).  0.
int ed_cmd_save(EditorContext* ctx, int event);
// File/Save As (4104): the drawing's domain made current, then
// ed_save_drawing(ctx, 1).  0.
int ed_cmd_save_as(EditorContext* ctx, int event);
// File/Delete (4108): the drawing chooser with multiple selection and the
// file-type list; ed_delete_files_dialog deletes what was selected.  2
// when no drawing is open afterwards, else 0.
int ed_cmd_delete_file(EditorContext* ctx, int event);
// Application/Switch Domain (5012): ed_domain_dialog.  1 after a switch,
// else 0.
int ed_cmd_switch_domain(EditorContext* ctx, int event);
// Help/Contents (4239), Help/Menu Bar Options (4240): ed_help(1003, id).  0.
int ed_cmd_help_contents(EditorContext* ctx, int event);
int ed_cmd_help_menu_bar(EditorContext* ctx, int event);
// Help/About (4241): starts the splash program (ed_start_splash).  0.
int ed_cmd_about(EditorContext* ctx, int event);

// ---- Operations ------------------------------------------------------------------

// Loads the drawing named by request (its block) into a new window, under
// the limit and the edit lock: a refused registration shows the lock's
// text, a 21st drawing MAXDRW (both: OK box with warning icon, empty
// caption).  2 loaded (the request's block now belongs to the drawing); 0
// not (the block is freed, the count and lock are back).  The request
// record itself stays the caller's.
int ed_open_drawing(EditorContext* ctx, FileRequest* request);
// The same for a Bundlet (request flags FR_BUNDLET and FR_READONLY or
// FR_WRITABLE).
int ed_open_pack_file(EditorContext* ctx, FileRequest* request);
// Opens a script library in a script-editor session: a file that exists
// must be registered in the display-number table (else INVFNAME with the
// path, caption ERROR); objscr_open_library failing shows TS_LIBOPENFAIL
// with the path.  2 opened, 0 not.  The block stays the caller's.
int ed_open_library_file(EditorContext* ctx, FileRequest* request);
// Loads the request's file into a new drawing window (the count is the
// caller's).  Refusals, each after its box (caption ERROR unless named):
//   drw_load -5 G_OLD_INCOMP (path), -6 QV_OLD_INCOMP (path);
//   any other failure of a file that exists: READ_ERR (path);
//   display number missing or of another stamp: INVFNAME (path, lower case);
//   the window cannot be made: CANNOT_CREATE_NEW_WINDOW (error box).
// A name without file gives a new drawing: ROOT, 1024 x 768, stamp now,
// ROOT colours grey on white.  A newer minor version warns (VERSION,
// caption WARNING) and opens.  A missing window record (BADFRAME) drops the
// view record and opens the drawing whole.  On success the drawing is
// current, flags ED_D_OPENED (and the Bundlet bits; the title update,
// dlg_update_drawing_title, turns it into ED_D_ACTIVE), unmodified, the block
// adopted, and Paste or Select mode entered: 1.  On refusal nothing stays
// (window, drawing, block) and the previous drawing is current again: 0.
int ed_load_drawing_window(EditorContext* ctx, FileRequest* request);
// Closes every drawing for a domain switch: libraries with unsaved
// changes are offered, then each drawing gets the close prompt (the first
// cancel closes nothing and keeps the previous current drawing: 1); then
// all are closed without further prompt, the count goes to 0 and the
// edit-lock registration is released: 0.
int ed_close_all_drawings(EditorContext* ctx);
// Removes the drawing's Windows-menu entry and window, unlinks it, frees
// its file block and frees the drawing.
void ed_free_drawing_window(EditorContext* ctx, DrawingRecord* drawing);
// Removes a drawing from the open-drawing list (nothing when not listed).
void ed_unlink_drawing(EditorContext* ctx, DrawingRecord* drawing);
// Saves the current drawing (save_as 1: a new name is asked for; so is a
// drawing without path).  0 written; -1 not written (refused, cancelled, or
// the write or commit failed and the user gave up: the drawing keeps its
// name, domain, stamp and modified mark, the old file is intact).  Failures:
// PACREADONLY (a read-only Bundlet), INVFEXT / FTYPE (a bad new name, the
// chooser again), SAVEASREP (a path open in another window), SAVERR (the
// write or the commit failed: Retry / Cancel).  Announced to the lifecycle
// observers (core/ed_notify.h): ED_E_SAVING before anything is asked (an
// observer may refuse: -1), ED_E_RENAMED when Save As gives the drawing
// another name (and again when a given-up save puts the old one back),
// ED_E_SAVED once written and registered.
int ed_save_drawing(EditorContext* ctx, int save_as);
// 0 when an open drawing of the current domain has this file name (by_path
// 0) or this full path (by_path 1), ignoring case; 1 otherwise.
int ed_drawing_is_open(EditorContext* ctx, const char* text, int by_path);
// Reads the window record of that name in the current domain.  0, or -1
// after BADFRAME (name; OK box, warning icon, empty caption) when there is
// none or the table cannot be read.
int ed_read_window_record(EditorContext* ctx, const char* name, EdWindowRecord* record);
// Sets the drawing's view size (logical units): the window's client size,
// or from the window record its view record names: screen x record /
// 16384, less the caption height (option 1) and twice the frame border
// (option 8).
void ed_drawing_size_from_record(EditorContext* ctx, DrawingRecord* drawing);
// Gives every object below the ROOT (COMPOSITE members included, attached
// objects not) with an empty identifier the identifier "#n" (n the
// drawing's last object number plus one, which is raised) and the name
// "hn".
void ed_number_objects(DrawingRecord* drawing);
// The callback of File/Delete's chooser (see ed_cmd_delete_file): removes
// the set-up's check box and options; on OK deletes each selected file
// with its companions, cross-references, display number and chart rows.
// Refused: an open drawing (OPNDEL), a loaded library (TS_OPNDEL), a
// display number that cannot go (INVFNAME with the path, caption DELERR:
// the file, its companions, its chart rows and its cross-references stay).
int ed_delete_files_dialog(DlgRecord* dlg, int event, FileRequest* request);

// The drawing's file block (null when the editor gave it none).
EdFileBlock* ed_file_block(const DrawingRecord* drawing);
// A new, zeroed file block (null when memory runs out) / frees one.
EdFileBlock* ed_file_block_new(void);
void ed_file_block_free(EdFileBlock* block);

// The temporary name a save writes: target with "t" appended when its
// file name holds a ".", else with ".tmp" appended.  out (size bytes).
void ed_temp_save_name(const char* target, char* out, int size);

// The count of open drawings.
int ed_open_drawing_count(void);
// Sets the count back to 0 (the end of a run; the registration is the edit
// lock's to drop when it closes).
void ed_file_reset(void);

// For tests of the callers of ed_save_drawing: with stub set, the save
// writes nothing and answers result; the calls are recorded ("0" save,
// "1" save as, in order) either way.  ed_file_reset clears both.
void ed_file_stub_save(int stub, int result);
const char* ed_file_save_calls(void);
