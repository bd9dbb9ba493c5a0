// ed_prompt: the small pieces of the editor's user interface that many
// commands share: the close prompt of a drawing, the replace question, the
// generic dialog callback, the open-drawing helpers, cursors, the
// rotation question and Application/Tag Count.
//
// The drawing windows themselves (making, sizing, destroying, the Windows
// menu's entries) are ed_frame's; the helpers here find drawings and ask
// for activation.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/ui/ed_help.h"

struct EditorContext;
struct DrawingRecord;
struct DlgEvent;
struct DlgRecord;
struct ObjRecord;
struct GuiWindow;
class QDialog;
class QWidget;

// Dialogs of this module and their controls.
enum EdPromptDialog {
    ED_DLG_UNSAVED = 1102,   // "Warning!": the close prompt
    ED_UNSAVED_NAME = 1350,  // the drawing's name
    ED_UNSAVED_TEXT = 1351,  // the question (EXITMSG)
    ED_DLG_REPLACE = 1136,   // "Replace existing file"
    ED_REPLACE_TEXT = 1209,  // the question line
    ED_REPLACE_FILE = 1210,  // the file line
    ED_DLG_TAG_COUNT = 1144, // "Application Tag Count"
    ED_TAG_COUNT_TOTAL = 2071,
    ED_TAG_COUNT_USER = 2072,
    ED_TAG_COUNT_EFFICIENCY = 2073,
    ED_ID_DISCARD = 1206, // "&Discard" / "&No"
    ED_ACCEL_HELP = 4240, // F1 in a dialog
};

// Registers the builders of dialogs 1102, 1136 and 1144 (the first prompt
// does it when nothing did before).
void ed_prompt_register_dialogs(void);
QDialog* ed_build_prompt_dialog(int id, QWidget* parent);

// ---- Prompts -------------------------------------------------------------------

// The close prompt of the current drawing.  0 go on (saved, discarded or
// nothing to save: no current drawing, or neither it nor its open script
// is modified); 1 stop (cancelled, or the save failed).  A read-only
// Bundlet asks dialog 1136 ("<file> IS READONLY" / SAVEAS): Yes takes the
// open script over (objscr_save_open_script) and saves as
// (ed_save_drawing(ctx, 1)), No discards, Cancel stops.  Otherwise the
// drawing's window is activated and dialog 1102 asks (1350 the full path or
// "UNTITLED", 1351 EXITMSG): Save takes the script over and saves
// (ed_save_drawing(ctx, 0)), Discard goes on, Cancel stops.  Any failure of
// the script or the save gives 1.  A prompt that cannot be made gives 1
// after the error box ED_PROMPT_FAILED: unsaved changes are never lost
// silently.
int ed_save_prompt(EditorContext* ctx);
// The replace question of a file request (a Save As path): 1 settled, 0
// choose again.  *answer: 1 no file there (nothing or a directory), 2
// replace (Yes), 0 cancelled (Cancel, settled) or not replacing (No, not
// settled).  A dialog that cannot be made is not settled.
int ed_confirm_replace(const char* path, int* answer);
// The generic dialog callback: 1200, 1201 and 1206 end the dialog with
// their id; 1202 shows help for (the dialog's id, 1202); F1 (accelerator
// 4240) help for (the dialog's id, the focused control's id).  0 handled,
// 1 not handled.
int ed_dlg_default_callback(DlgEvent* event, void* value, void* data);
// The rotation question for object (member: a member of a COMPOSITE, or
// the object itself): Yes/No box with warning icon captioned ERROR, text
// "<object> ROT_ERR1 <member> ROT_ERR2" for a member of a COMPOSITE, else
// "<object> ROT_ERR1It ROT_ERR2".  0 after Yes (ask no more), else 1.
int ed_rotation_error(ObjRecord* member, ObjRecord* object);
// The font-size list (ed_fill_font_sizes) is the dialog framework's:
// src/drafon/ui/ed_dlg.h.

// Help (ed_help, ed_help_topic, ed_help_path, ed_help_reset) is the dialog
// framework's: src/drafon/ui/ed_help.h.

// ---- Open drawings ---------------------------------------------------------------

// The open drawing with that window number, or null.
DrawingRecord* ed_find_drawing_by_number(EditorContext* ctx, int number);
// The open drawing whose file path equals path ignoring case (its window
// number in *number when given), or null.
DrawingRecord* ed_find_drawing_by_name(EditorContext* ctx, const char* path, int* number);
// The open drawing whose window is the active one (editor state 0x20), or
// null.
DrawingRecord* ed_find_active_drawing(EditorContext* ctx);
// Makes the drawing of that window number current and active through the
// frame's MDI client (the drawing windows' activation messages then move
// the 0x20 mark, the menu check and the modes' 52 / 51).  Nothing during
// the animation test or when no drawing has that number.  1 when a drawing
// was activated, else 0.
int ed_activate_by_menu_id(EditorContext* ctx, int number);
// Asks the MDI client to activate the current drawing's window.
void ed_activate_drawing(EditorContext* ctx);
// The window of a drawing and the frame's window (null when none).
GuiWindow* ed_drawing_hwnd(const DrawingRecord* drawing);
GuiWindow* ed_frame_hwnd(EditorContext* ctx);

// ---- Cursors ---------------------------------------------------------------------

// Makes the cursors of the drawing commands (4150 Line, 4152 Parabola, 4151
// Arc, 4153 Box, 4154 Ellipse, 4155 Polygon, 4157 Text, 4156 Spline, 4126
// Paste, 4121 Select Object, 4158 Legend) from images of our own, once.
void ed_load_cursors(void);
// Sets the cursor of command id (the arrow for any other id; -2 applies the
// current one again) on every open drawing window; it becomes current.
void ed_set_cursor(EditorContext* ctx, int id);
// The cursor id ed_set_cursor would set for command id (GUI_IDC_ARROW for
// an id without cursor); the current cursor for -2.
int ed_cursor_of(int id);
// The system's wait cursor on every open drawing window.
void ed_busy_cursor(EditorContext* ctx);
// The arrow again; the current cursor is the arrow.
void ed_free_cursors(void);

// ---- Application/Tag Count (4112) ------------------------------------------------

// The counts the dialog shows: configured tags (the live rows of the
// object table), the user's own tags (the same: nothing marks a tag as the
// product's own) and the memory efficiency in percent (configured x 100 /
// (configured + the type table's deleted places); 100 when both are 0).
// 0, or -1 when the tag database is not open.
int ed_tag_counts(long* configured, long* own, long* efficiency);
// Dialog 1144 titled appsize with the lines totltags, usertags and memeff
// formatted with the counts; OK or Help (default callback).  Result 0.
int ed_cmd_tag_count(EditorContext* ctx, int event);
