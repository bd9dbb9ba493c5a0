// dlg_anim: the animation dialogs, the Animation menu's commands and marks,
// the record-name chooser, the Ctrl+T tag browse, the security animation
// and the chart dialog.
//
// Every animation kind is an attached object of the selected graphic
// object (or of the drawing's ROOT) whose class type is the kind, and is
// described by one CT of the animation task (graph.ac) whose id is the
// dialog id and whose field ids are the control ids.  One routine,
// dlg_animation_dialog, runs them all: the CT's record is loaded from the
// animation object (or its defaults for a new one), the controls are filled
// from the FieldDesc list by control type (dlg_fill_controls), the dialog
// runs, the controls are read and checked by the same types
// (dlg_validate_fields) and OK stores them and writes the record into the
// animation object; Delete removes the animation; Cancel undoes the undo
// record made at the start.
//
// Control types (FieldDesc::control) as the dialogs fill and read them:
//   5, 6   edit: the field's text, limited to its width; 6 in the caption
//          colours while the field holds a template reference (mark 0x2000)
//   7, 8   check box: checked = the text's index in the key list, else the
//          text as a number; read back as the key list's name at the state
//          (choice fields) or the decimal state.  Fields 1529 and 2090 of
//          type 4 are the Shift/Alt/Ctrl boxes 1529/1532/1533 and
//          2090/2088/2089: the letters "S", "A", "C" of the checked boxes,
//          "N" for none
//   10     list box of the key list; choice fields only (others refused)
//   11     radio group id, id + 1, ... (dlg_read_radio_field)
//   13     combo box of the key list; choice fields only
//   18, 19 colorpal / arrclass: 10002 sets, 10001 reads the number
//   32     combo box of the security classes, "<none>" for an empty text
//   other  neither filled nor read
// The limit rows of limclass 1530 (CTs 1113, 1114, 1118), symclass 1531
// (1115) and penlimit 1636 (1120) are filled from row 0 and stop at the
// first row whose first field (1800 + i; 1864 + i for symbols) the CT
// lacks.
//
// While a dialog runs, the CT's TableDesc holds the dialog (dialog_work),
// the animation object (current_object) and its drawing; the
// EditorContext's table member is that TableDesc.  All cleared at its end.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct DlgEvent;
struct DlgRecord;
struct EditorContext;
struct FieldDesc;
struct ObjRecord;
struct TableDesc;

// Dialog ids (= CT ids) of the Animation menu.
enum DlgAnimDialog {
    DLG_ANIM_NAME_CHOOSER = 1108, // record-name chooser
    DLG_ANIM_ENABLE_TAG = 1111,   // "Enable Tag": the layout of CTs 1305 and 1306
    DLG_ANIM_PAINT = 1113,
    DLG_ANIM_BAR = 1114,
    DLG_ANIM_SYMBOL = 1115,
    DLG_ANIM_BUTTON = 1116,
    DLG_ANIM_INPUT_TEXT = 1117,
    DLG_ANIM_OUTPUT_TEXT = 1118,
    DLG_ANIM_PEN = 1120,
    DLG_ANIM_FUNCTION_KEY = 1121,
    DLG_ANIM_LEGEND = 1124,
    DLG_ANIM_CHART = 1126,
    DLG_ANIM_SECURITY = 1129,
    DLG_ANIM_SCRIPT = 1147,
    DLG_ANIM_BEEP = 1305,
    DLG_ANIM_PRINT_SCREEN = 1306,
    DLG_ANIM_PEN_CHOOSER = 1307, // the name chooser's id for pens (help)
};

// Control and field ids with a meaning of their own.
enum DlgAnimControl {
    DLG_ANIM_OK = 1200,
    DLG_ANIM_CANCEL = 1201,
    DLG_ANIM_HELP = 1202,
    DLG_ANIM_DELETE = 1206,
    DLG_ANIM_MAIN_TAG = 1352,    // the main tag edit of most dialogs
    DLG_ANIM_DIRECTION = 1382,   // arrclass of Bar and Legend
    DLG_ANIM_RECORD_NAME = 1400, // record name; the chooser's edit
    DLG_ANIM_NAME_LIST = 1401,   // the chooser's list
    DLG_ANIM_NAME_TITLE = 1402,  // the chooser's static
    DLG_ANIM_CHECK_FIRST = 1527, // security: Check First Time Only
    DLG_ANIM_LIMITS = 1530,      // limclass
    DLG_ANIM_SYMBOLS = 1531,     // symclass
    DLG_ANIM_PENLIMITS = 1636,   // penlimit
    DLG_ANIM_OWNER_NAME = 1685,  // the record's owner name
    DLG_ANIM_SCROLL_DIR = 1607,  // arrclass of the chart
    DLG_ANIM_EDIT_PENS = 1617,   // chart: Edit Pens...
    DLG_ANIM_ACCEL_TAG = 4217,   // Ctrl+T
    DLG_ANIM_ACCEL_HELP = 4240,  // F1
};

// Limits of the texts the dialogs keep.
enum {
    DLG_ANIM_NAME_MAX = 16,     // a record name (function key, pen)
    DLG_ANIM_LEVEL_MAX = 14,    // a security level
    DLG_ANIM_TAG_TEXT_MAX = 48, // the text Ctrl+T reads
    DLG_ANIM_TEXT_SIZE = 256,   // the read buffer of one control
};

// The per-field function of dlg_validate_fields: 0 accepts, -1 refuses.
typedef int (*DlgFieldFn)(TableDesc* table, FieldDesc* field, char* text);

// ---- The generic dialog ----------------------------------------------------------

// Runs the animation dialog of CT dialog_id on obj for animation kind.
//   record_name: the function key's or pen's name (null: none).
//   dlg: a dialog the caller created already (its callback chains to
//        dlg_animation_dialog_proc), or null to create one.
// Steps: find the CT; create the dialog; direction bitmaps; keep the window
// flags (undo on); undo record (26 for kind 16, 25 for 15, 29 for a
// function key, 30 for a pen, else 17; obj then becomes the first selected
// object for 17 and 30); load the existing animation of the owner or make a
// new one with the defaults; record and owner names; Delete enabled for an
// existing one; link and fill; text-only selection flag 2 for a TEXT; the
// title "DT_<class>" formatted with (record name, object name) or (object
// name); run.
// Results: -1 the CT is unknown or the dialog cannot be made (nothing
// changed, no undo record); 0 cancelled (the undo record undone, the window
// flags put back); 1 a new animation was stored; 2 an existing one was
// stored; 3 the animation was deleted.  The dialog is destroyed on every
// path.
int dlg_animation_dialog(EditorContext* ctx, ObjRecord* obj, int dialog_id, int kind,
                         const char* record_name, DlgRecord* dlg);

// The callback of every animation dialog (caller data: the EditorContext):
// the radio groups the callback keeps (1522, 1650, 1686, 1690, 1700, 1711,
// 1724); 1200 checks the fields and ends, or focuses the refused control;
// 1201 and 1206 end with their id; 1202 help (1111: its CT id); 1617 Edit
// Pens; Ctrl+T the tag browse of the focused field; F1 help for the
// focused control.  0 for what it handled, 1 otherwise.
int dlg_animation_dialog_proc(DlgEvent* event, void* value, void* data);

// The dialog a running CT is linked to (TableDesc::dialog_work), or null.
DlgRecord* dlg_table_dialog(const TableDesc* table);

// Fills the dialog of the running CT (table->dialog_work) from the field
// texts by control type, then the rows of its limit control.  Nothing for
// a null table or one without dialog.
void dlg_fill_controls(TableDesc* table);

// Reads every field whose control the dialog has, in list order, and hands
// its text to f; then the limit rows of 1113, 1114, 1118 (limclass), 1115
// (symclass) and 1120 (penlimit).  Returns 0 when nothing failed; the id of
// the first field that could not be read (list or combo on a non-choice
// field) or that f refused, at once, with FLDINV prepared in the editor's
// message buffer; -1 when only a row failed (all rows are examined).  -1
// for a null table or f.
int dlg_validate_fields(TableDesc* table, DlgFieldFn f);

// The store function: only stored fields (FC_STORED); upper-cases for flag
// u; moves the field's tag cross-reference from its old text to text
// (anim_xref_field_change: a text holding "{" counts as empty, its old
// reference goes and none is added); copies at most the width into the
// field's text.  0, or -1 when the cross-reference move failed (the text
// is stored still).
int dlg_store_field_value(TableDesc* table, FieldDesc* field, char* text);

// dlg_validate_fields with host_check_field_value; on failure the prepared
// message is shown with caption "ANMERR" (host_message_box kind 32).
// Results as dlg_validate_fields; -1 for a null table.
int dlg_check_fields(TableDesc* table);

// Prepares FLDINV with the field's column name looked up as a message key
// in the editor's message buffer.  Returns the buffer.
const char* dlg_format_field_error(const FieldDesc* field);

// Reads radio group field (controls id .. id + 15): the first checked (none:
// index 0); '0' + index, or for a field without key list but with a minimum
// text the minimum's first character + index; a choice field gives the key
// list's name at that character's number.  The text into out (size bytes,
// terminated).  0, or -1 for a null dialog, field or out.
int dlg_read_radio_field(DlgRecord* dlg, const FieldDesc* field, char* out, size_t size);

// The row checks of dlg_validate_fields (each row read with 10002 and its
// values handed to f: colours and blink as decimal numbers, then the
// limit; symbols blink, name, limit).  0, or -1 when any row failed.
int dlg_check_limit_rows(TableDesc* table, DlgFieldFn f);
int dlg_check_symbol_rows(TableDesc* table, DlgFieldFn f);
int dlg_check_pen_rows(TableDesc* table, DlgFieldFn f);
// 0 for a symbol name without blank or double quote; else OBJNINV is shown
// with caption OBJNAME (kind 32) and -1.
int dlg_check_symbol_name(const char* name);

// ---- Animation objects -------------------------------------------------------------

// The first attached object of obj whose class type is kind, or null (also
// for a null object).
ObjRecord* dlg_find_animation(ObjRecord* obj, int kind);
// Unlinks anim from owner's attached list (the owner's first attached
// object, the neighbours' links); the owner loses flag 0x100 when its list
// becomes empty.  The attached count is the caller's.
void dlg_unlink_attached(ObjRecord* owner, ObjRecord* anim);
// Text clipping on for the first selected object: its text property 1027
// read (message 7), the no-clip bit 0x40 cleared there and in the editor's
// text flags, written back (message 8).  Nothing without a selection.
void dlg_clip_text_on(EditorContext* ctx);

// ---- Tables of the Animation menu --------------------------------------------------

// The command of an animation dialog: 1113 4200, 1114 4201, 1115 4202, 1116
// 4203, 1117 4206, 1118 4205, 1121 4207, 1124 4211, 1126 4204, 1147 4216;
// -1 for any other id.
int dlg_animation_command_of_dialog(int dialog_id);
// The animation kind (class type) of an Animation menu command: 4200 6,
// 4201 7, 4202 8, 4203 10, 4204 12, 4205 11, 4206 9, 4207 19, 4209 15,
// 4210 16, 4211 21, 4214 22, 4216 25; -1 for any other id.
int dlg_menu_animation_kind(int id);
// The exclusive animation commands (an object carries at most one of
// them): 4214, 4206, 4211, 4205, 4200, 4201, 4204, 4202, then 0.
extern const int16_t dlg_exclusive_commands[];
// The legend-only commands: 4211, then 0.
extern const int16_t dlg_legend_only_commands[];

// ---- Commands ----------------------------------------------------------------------
// Handlers of the command table (EditorContext, ModeEvent) -> 0; each acts
// on event 51 only.

int dlg_cmd_paint(EditorContext* ctx, int event);  // 4200: 1113 on the first selected
int dlg_cmd_bar(EditorContext* ctx, int event);    // 4201: 1114
int dlg_cmd_symbol(EditorContext* ctx, int event); // 4202: 1115
int dlg_cmd_button(EditorContext* ctx, int event); // 4203: 1116
int dlg_cmd_legend(EditorContext* ctx, int event); // 4211: 1124
// 4206 / 4205: 1117 / 1118; a new animation makes the fill solid (redrawn),
// clips the text and sets object flag 4; a deleted one clears flag 4.
int dlg_cmd_input_text(EditorContext* ctx, int event);
int dlg_cmd_output_text(EditorContext* ctx, int event);
// 4207: the key record chosen on the ROOT (dlg_select_object_name on 1121,
// kind 10), its dialog; 4207 checked while the ROOT has a kind-10 record.
int dlg_cmd_function_key(EditorContext* ctx, int event);
// 4209 / 4210: 1306 / 1305 on the ROOT; checked while it has kind 15 / 16.
int dlg_cmd_print_screen(EditorContext* ctx, int event);
int dlg_cmd_beep(EditorContext* ctx, int event);
// 4213: the security animation (dialog 1129) of the ROOT.
int dlg_cmd_security_animation(EditorContext* ctx, int event);
// 4208: nothing.
int dlg_cmd_nothing(EditorContext* ctx, int event);
// 4204: the chart dialog (1126 with dlg_chart_proc).
int dlg_cmd_chart(EditorContext* ctx, int event);

// ---- Record-name chooser -----------------------------------------------------------

// Lets the user pick or type the name of a record of kind attached to
// owner (function keys of the ROOT, pens of a chart) in dialog 1108.
// Returns the listed object (*created 0) or a new attached object of the
// kind named with the text, not linked (*created 1); null when cancelled
// or out of memory.  created may be null.
ObjRecord* dlg_select_object_name(TableDesc* table, ObjRecord* owner, int kind, int* created);
// The fault of a record name: "OBJMHN" for an empty (or null) name,
// "OBJNINV" for one holding '#', '{', '}', a blank or '"'; null when fine.
const char* dlg_check_record_name(const char* name);
// The chooser's callback (caller data: the CT's TableDesc).
int dlg_select_object_name_proc(DlgEvent* event, void* value, void* data);
// The name-check object (the ROOT while Function Key chooses): a name the
// ROOT has no kind-10 record of but another object of its tree carries is
// refused with OBJMHUN.  Null clears it.
void dlg_set_name_check_object(ObjRecord* root);

// ---- Ctrl+T ------------------------------------------------------------------------

// The tag browse of field field_id of the running CT:
//   -1 when the field is missing or no tag kind, memory runs out (NOMEM),
//   the tag is unknown (TAGNOEXIST through host_error_box), the text is a
//   constant of a tag-or-constant field, or a placeholder has no template
//   reference (tvr null); else host_edit_tag's result.  With a placeholder
//   and 0 from host_edit_tag, the record's attributes go into tvr and every
//   other reference of the same top-level object with the same text.
int dlg_insert_tag(TableDesc* table, ObjRecord* tvr, EditorContext* ctx, int field_id);

// ---- Security animation ------------------------------------------------------------

// The callback of dialog 1129: 1200, 1201, 1206 end with their id; 1202
// help for 1129; F1 help for the focused control.
int dlg_security_animation_proc(DlgEvent* event, void* value, void* data);

// ---- Animation-menu marks ----------------------------------------------------------

// The dialog's command is checked; unless it is 4203, 4207, 4209, 4210,
// 4213 or 4216 the other exclusive commands are grayed.
void dlg_marks_after_add(int dialog_id);
// 4207: checked while obj has a kind-19 record, else unchecked, nothing
// more.  Any other command unchecked and, unless 4203, 4209, 4210, 4216,
// the exclusive list enabled and (obj not a LEGEND) the legend-only list
// grayed.
void dlg_marks_after_delete(ObjRecord* obj, int dialog_id);
// After a drawing became current: 4210, 4209, 4207 checked when its ROOT
// has kind 16, 15, 10; 4234 and 4236 enabled with a view record.
void dlg_update_animation_menu(EditorContext* ctx);

// ---- Template references -----------------------------------------------------------

// Deletes every TVR of obj's tree (tgrep_delete_tvr) and re-keys the
// entries owned by each TVO of the tree to the outermost TVO.  Nothing for
// null.
void dlg_remove_template_refs(EditorContext* ctx, ObjRecord* obj);

// ---- Chart -------------------------------------------------------------------------

// The data-source mode of a text: 2 for "SPCGMBX", "SPCGMBX_U", "SPRGMBX",
// "SPRGMBX_U" at its beginning, 1 for "TRENDMBX_U" (checked last, wins), 0
// otherwise (also null).
int dlg_chart_mode(const char* source);
// Initial enabled states of dialog 1126 for the duration unit (1-5) and
// mode.
void dlg_chart_enable_controls(DlgRecord* dlg, int unit, int mode);
// The callback of dialog 1126 (caller data: the EditorContext): keeps the
// unit groups consistent, checks the rates on OK, hands the rest on to
// dlg_animation_dialog_proc.
int dlg_chart_proc(DlgEvent* event, void* value, void* data);
// The rate checks of the chart (messages shown with caption ANMERR, kind
// 36): 0 passed; 1608 or 1629, the control to focus; 1 when the CT has no
// field 1623 (nothing checked).  Without field 2050 or 1608 the points
// check is skipped; a duration of 0 or less and a negative length are
// still refused.
int dlg_check_chart_rates(DlgRecord* dlg, TableDesc* table);
// The frequency kept while Points is chosen (-1: none; -1 at start).
int dlg_chart_kept_frequency(void);
void dlg_chart_set_kept_frequency(int value);

// ---- Layouts -----------------------------------------------------------------------

// Registers the builders of every animation dialog (the CT layouts and the
// Designer forms 1108, 1111, 1126, 1129).  Done by the first command.
void dlg_anim_register_dialogs(void);
