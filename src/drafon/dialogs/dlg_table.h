// dlg_table: the services that keep the drawing windows' titles, the
// Windows popup and the current domain in step with the drawings they show.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstddef>

struct DrawingRecord;
struct EditorContext;

// Formats the title of an open drawing into text (size bytes, always
// terminated, cut when longer) and sets it as the drawing window's title
// (nothing is set without a window).  The name is upper-cased; a drawing
// gives "%s - %s:%s" with (G_NAME, domain, name); a Bundlet "%s - %s:%s
// [%s]" with (GP_NAME, domain, name, READONLY) when it is opened read-only,
// else "%s - %s:%s" with GP_NAME; a view record in actual size (view flag
// 0x40) appends " in Window " and its window name.  "" for a null
// drawing or a size of 0.
void dlg_format_drawing_title(DrawingRecord* drawing, char* text, size_t size);
// After drawing (the current drawing, or one just opened, renamed or
// saved under a new name) changed: with a named drawing its title is
// formatted and set (above) and put as its Windows-popup entry; a Bundlet
// becomes the context's current Bundlet; a drawing still marked just
// opened (ED_D_OPENED) takes the activation mark from the drawing that
// had it (which is marked ED_D_INACTIVE), loses ED_D_OPENED and is
// activated through the MDI client; then the Animation menu's marks
// follow the current drawing.  Without a drawing or a name the frame's
// title becomes APPLICATION_EDITOR.  Nothing is returned.
void dlg_update_drawing_title(EditorContext* ctx, DrawingRecord* drawing);
// Makes domain the current domain (cut to 16, upper-cased) and rebuilds
// the drawing directory from it (ed_set_domain).  The drawing directory,
// or null (nothing changed) for a null or empty name.
const char* dlg_set_domain(const char* domain);

// ---- Table-record dialogs ----------------------------------------------------------
//
// A table-record dialog edits one row of a CT straight in its table: the
// key is the CT's domain field = the current domain (ed_domain), one key
// field named by the caller = the caller's value, sequence 0.  The dialog
// is the one of the CT's id (the layouts built from the AC description),
// filled, checked and stored by the animation dialogs' control types
// (dlg_fill_controls, dlg_validate_fields).  The CT holds a write bracket
// from the opening to OK, Cancel or Delete, and cross-reference queueing
// (anim_xref_queueing) is off exactly while the dialog runs: the tag
// cross-references of the row are written to the table at once.

struct DlgEvent;
struct TableDesc;
struct TaskDesc;

enum DlgTableId {
    DLG_TABLE_WINDOW = 1122,     // Window Configuration (graph.ac)
    DLG_TABLE_TOP_WINDOW = 1149, // Top Window Management (graph.ac)
    DLG_TABLE_WINDOW_NAME = 1662,
    DLG_TABLE_TOP_TAG = 1458,
    DLG_TABLE_DEFAULT_WINDOW = 1669,
    DLG_TABLE_TOP_SEQUENCE = 10000, // the Top Window row's sequence number
};

// Edits the row of CT dialog_id of task whose key field key_field holds
// key in the current domain.  An existing row is read, a missing one
// starts from the field defaults with the key in its column; Delete is
// enabled only for an existing row.  The title is the CT's, or DOMTITLE
// with (title, domain) for a CT with a domain field.  Nothing when the CT
// or its dialog is missing, or the CT cannot be opened or locked.  OK
// stores (dlg_save_table_record); Delete removes the row with its
// cross-references; Cancel leaves the row as it was.  Nothing is returned.
void dlg_table_record_dialog(EditorContext* ctx, TaskDesc* task, const char* key,
                             const char* key_field, int dialog_id);
// Its callback (data: the EditorContext): 1200 save (0 ends with 0, a
// refused field gets the focus, -1 stays open), 1201 ends with -1, 1202
// help, 1206 deletes and ends with -1, Ctrl+T the tag browse of the
// focused field, F1 help for the focused control.  0 handled, 1 not.
int dlg_table_record_proc(DlgEvent* event, void* value, void* data);
// Checks the fields (a refusal is shown with caption ANMERR and its field
// id returned); then the row of the current domain, sequence 0, is
// appended when missing, the fields are stored (their cross-references
// written at once, naming that row) and the row is written.  A failed
// append, store or write shows errcreat (caption DBERR), puts every
// field's text and cross-reference back to what it was, takes an appended
// row back, and returns -1.  0 written.
int dlg_save_table_record(TableDesc* table);

// ---- Window configuration -------------------------------------------------------

// Application/Window Setup (4176): the window chooser (title
// EDIT_WINDOW_SELECTION), then the table-record dialog of CT 1122 on
// WINNAM = the chosen name, then dlg_apply_window_config with the row's
// width and height.  Event 51 only.  0.
int dlg_cmd_window_setup(EditorContext* ctx, int event);
// Application/Window Size/Position (4177): the chooser (title
// VIEW_WINDOW_SELECTION); a chosen window with a row is shown in the
// sizing window (ed_view_window_run) from its x, y, width, height and
// flags.  The current domain is the same after as before, on every way
// out.  Event 51 only.  0.
int dlg_select_view_window(EditorContext* ctx, int event);
// Application/Window Management (4179): dialog 1149 on the Top Window row
// of the current domain (the CT is made when the application has none).
// 1 when the CT or the dialog is missing, -1 when the CT cannot be opened
// or made (its EcmCode stays in the CT), else 0.
int dlg_cmd_window_management(EditorContext* ctx, int event);
// Its callback: as dlg_table_record_proc with dlg_save_top_window.
int dlg_window_management_proc(DlgEvent* event, void* value, void* data);
// Checks as dlg_save_table_record; a CT holding any field but 1458 and
// 1669 is refused (-1, no box, nothing stored); else the row of sequence
// 10000 is written as dlg_save_table_record writes, the texts
// right-trimmed.  0 written, a refused field id, or -1.
int dlg_save_top_window(TableDesc* table);
// After Window Setup: the flags from fields 1664-1668 of the window CT
// (whose dialog_work holds the EditorContext); each open drawing of the
// current domain whose view record names the window of field 1662 keeps
// only view flag 0x40 and is resized to width, height and the flags
// (ed_view_resize); then the current drawing's size follows its record.
// Nothing without field 1662 or a context.
void dlg_apply_window_config(TableDesc* table, int width, int height);
