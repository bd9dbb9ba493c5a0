// dlg_attr: the attribute dialogs of the graphics editor (line, fill, screen
// colour, text, object name) and the options of Align, Space, and Size.
//
// The Attributes menu sets the line, fill and text attributes of the
// selected objects, or with nothing selected the editor's current
// attributes (EditorContext members 19 to 24) that new objects receive.
// Before a dialog opens the current attributes are refreshed from the
// selection, the last selected object deciding (ed_attrs_from_selection).
// One callback, dlg_attr_proc, serves the Line, Fill, Screen Color and Text
// dialogs; the dialogs' samples (clrctrl, linctrl, txtctrl) hold what the
// user chose, and what is read back on OK is read from them.
//
// Dialogs (layouts of our own, Designer forms; every one has OK 1200,
// Cancel 1201 and Help 1202):
//   1105 Line Attributes   linctrl 1440, colorpal 1441, lstyle 1442,
//                          Visible 1444
//   1103 Fill Attributes   clrctrl 1560, colorpal 1561 (colour) and 1562
//                          (background), Solid 1564, Transparent 1565,
//                          Hatch 1566, matctrl 1563
//   1106 Screen: Color     clrctrl 1560, colorpal 1561
//   1110 Text Attributes   txtctrl 1445, font list 1446, size list 1447
//                          (4 to 128), colorpal 1453 (text) and 1454
//                          (background), the flag controls of DlgAttrTextFlag
//   1109 Object name       static 1350, edit 1351
//   1101 Align, Space, and Size  check boxes 1490 to 1501, pictures 1031
//                          to 1042
//
// Objects with object flag 4 (GOBJ_F_SOLID_FILL: an input-text, output-text
// or chart animation is attached) keep a solid fill and clipped text: the
// choices that would change that are disabled when every selected object
// has the flag, and the text step keeps them so in a mixed selection.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

struct DlgEvent;
struct EditorContext;
struct ObjRecord;

// Dialog resource ids.
enum DlgAttrDialog {
    DLGA_ALIGN = 1101,
    DLGA_FILL = 1103,
    DLGA_LINE = 1105,
    DLGA_SCREEN_COLOR = 1106,
    DLGA_OBJECT_NAME = 1109,
    DLGA_TEXT = 1110,
};

// Control ids of the dialogs.
enum DlgAttrControl {
    DLGA_OBJNAME_PROMPT = 1350, // static: ENTER_NEW_NAME_FOR_OBJECT
    DLGA_OBJNAME_EDIT = 1351,   // edit: the name (15 characters)
    DLGA_LINE_SAMPLE = 1440,    // linctrl
    DLGA_LINE_COLOUR = 1441,    // colorpal
    DLGA_LINE_STYLE = 1442,     // lstyle
    DLGA_LINE_WIDTH = 1443,     // (a width value; no control of ours sends it)
    DLGA_LINE_VISIBLE = 1444,   // check box
    DLGA_TEXT_SAMPLE = 1445,    // txtctrl
    DLGA_TEXT_FONT = 1446,      // list of faces
    DLGA_TEXT_SIZE = 1447,      // list of sizes 4 to 128
    DLGA_TEXT_COLOUR = 1453,    // colorpal: text colour
    DLGA_TEXT_BACKGROUND = 1454, // colorpal: background colour
    DLGA_FILL_SAMPLE = 1560,    // clrctrl
    DLGA_FILL_COLOUR = 1561,    // colorpal: fill colour (also Screen: Color)
    DLGA_FILL_BACKGROUND = 1562, // colorpal: hatch background
    DLGA_FILL_PATTERN = 1563,   // matctrl
    DLGA_FILL_SOLID = 1564,     // radio button
    DLGA_FILL_TRANSPARENT = 1565, // radio button
    DLGA_FILL_HATCH = 1566,     // radio button
    DLGA_ID_END = 1204,         // ends a dialog with its id
    DLGA_ACCEL_HELP = 4240,     // F1 in a dialog
};

// The text style flags (EditorContext::text_style, the txtctrl's 10007) and
// the control of dialog 1110 that toggles each.
enum DlgAttrTextFlag : uint32_t {
    DLGA_TS_ITALIC = 0x1,       // 1449 Italic
    DLGA_TS_UNDERLINE = 0x2,    // 1450 Underline
    DLGA_TS_BOLD = 0x20,        // 1448 Bold
    DLGA_TS_NOCLIP = 0x40,      // 1457 Clip, checked while the bit is clear
    DLGA_TS_LEFT = 0x100,       // 1580 Left
    DLGA_TS_CENTRE = 0x200,     // 1581 Center
    DLGA_TS_RIGHT = 0x400,      // 1582 Right
    DLGA_TS_TOP = 0x1000,       // 1583 Top
    DLGA_TS_MIDDLE = 0x2000,    // 1584 Middle
    DLGA_TS_BOTTOM = 0x4000,    // 1585 Bottom
    DLGA_TS_OPAQUE = 0x10000,   // 1451 Opaque
    DLGA_TS_BORDER = 0x20000,   // 1452 Border
    DLGA_TS_VARIABLE = 0x40000, // 1456 Variable
};

// ---- The mappings ------------------------------------------------------------------

// Fill kinds of the fill sample (clrctrl selector 10006).
enum DlgAttrFillKind { DLGA_FILL_KIND_SOLID = 0, DLGA_FILL_KIND_TRANSPARENT = 1, DLGA_FILL_KIND_HATCH = 2 };

// The chooser state of a fill style: style 0 -> transparent, index 0; the
// six hatch styles 2, 3, 4, 6, 8, 10 -> hatch, index 0 to 5; any other
// (1 solid) -> solid, index 0.
void dlg_fill_style_to_choice(uint32_t style, int* kind, int* hatch);
// And back: transparent -> 0, hatch -> the style of index (0 to 5; another
// index gives 1), solid or any other kind -> 1.
uint32_t dlg_fill_choice_to_style(int kind, int hatch);

// The chooser state of a line style: 0 -> index 0, not visible; 2, 3, 4 ->
// index 1, 2, 3, visible; any other (1 solid) -> index 0, visible.
void dlg_line_style_to_choice(int32_t style, int* index, int* visible);
// And back: 0 when not visible, else 1, 2, 3, 4 for index 0 to 3 (another
// index gives 1).
int32_t dlg_line_choice_to_style(int index, int visible);

// The text flag a control of dialog 1110 toggles (its DlgAttrTextFlag), 0 for
// another control.
uint32_t dlg_text_flag_of_control(int control);

// ---- Commands ----------------------------------------------------------------------
// Handlers of the command table (EditorContext, ModeEvent) -> 0; each acts
// on event 51 (ED_MODE_EXECUTE) only.  A dialog that cannot be created does
// nothing.

// Attributes/Line... (4170): dialog 1105.  Any end but Cancel: the line
// {style of the chosen index when the sample is visible, else 0; 0; the
// sample's colour; width 1}.  Without a selection it becomes the current
// line; else undo kind 11 is recorded first, the line goes to every
// selected object (dlg_apply_attributes, message 13) and the current
// attributes are refreshed from the selection.
int dlg_cmd_line(EditorContext* ctx, int event);
// Attributes/Fill... (4171): dialog 1103.  Any end but Cancel: the fill
// {dlg_fill_choice_to_style of the sample's kind and hatch; 0; the
// sample's colour; its background}; as Line with undo kind 12 and
// message 12.
int dlg_cmd_fill(EditorContext* ctx, int event);
// Attributes/Screen Color... (4173): with a current drawing that has a
// ROOT, dialog 1106 starting from the ROOT's fill colour.  Any end but
// Cancel: the ROOT's fill colour becomes the chosen one with style 1, the
// whole drawing is repainted and marked modified.  No undo record.
int dlg_cmd_screen_color(EditorContext* ctx, int event);
// Attributes/Text... (4172): dialog 1110.  Cancel changes nothing.
// Otherwise undo kind 13 when something is selected, and the current text
// attributes are read back from the sample (face, the sample's answer to
// selector 10010, text and background colour, flags, character width,
// height).  With a selection every selected TEXT, LEGEND and COMPOSITE
// gets them: a TEXT its fill {Opaque bit (1 for flag 4); 0; background;
// background} and line {Border bit; 0; border colour}, a COMPOSITE
// messages 20 and 21 with such records (fill style 1 also for flag 4); then
// each gets the properties 1027 (face, height, character width, the low
// byte of the flags; the clip bit kept clear for flag 4), 1025 (text
// colour), 1030 (Variable) and 1029 (the alignment, (flags >> 8 & 0xFF) *
// 16), message 3, and its outermost parent message 9.  The old and new
// rectangles are repainted and the drawing marked modified.  Answers 1 to
// event 52, else 0.
int dlg_cmd_text(EditorContext* ctx, int event);
// Gives the editor's current text attributes to the TEXT, LEGEND or
// COMPOSITE o of the current drawing as Text does after its fill and line:
// the properties 1027 (the clip bit kept clear when o keeps a solid fill),
// 1025, 1030 and 1029, message 3, and message 9 to its outermost parent.
// Undo of Text uses it with the attributes it kept.
void dlg_set_text_properties(EditorContext* ctx, ObjRecord* o);
// Attributes/Object Name... (4174): only with exactly one selected object
// (else gr_beep).  Dialog 1109 (1350 ENTER_NEW_NAME_FOR_OBJECT with the
// object's identifier, 1351 its name).  OK with a new valid name: undo kind
// 10, the name given to the script sessions (objscr_rename_open_script)
// and stored, dlg_object_renamed, the drawing marked modified.
int dlg_cmd_object_name(EditorContext* ctx, int event);

// ---- Callbacks ---------------------------------------------------------------------

// The callback of dialogs 1103, 1105, 1106 and 1110 (caller data: the
// EditorContext).  By control:
//   text flags (dlg_text_flag_of_control) toggle the flag in the sample;
//     the box is checked when the flag is now set (Clip: when now clear);
//     1580-1582 and 1583-1585 are exclusive groups;
//   1561 colour, 1562 background, 1563 pattern, 1564-1566 kind: the fill
//     sample (a colour on a transparent sample makes it solid; a background
//     or a pattern makes it hatched);
//   1453 text colour, 1454 background (also sets Opaque);
//   1441 colour, 1442 style (both make the line visible), 1443 width,
//     1444 Visible: the line sample;
//   1446 font, 1447 size: the text sample;
//   a double click (10011) on 1441, 1453, 1454, 1561 or 1562 ends with 1200;
//   1200, 1201, 1204 end with their id; 1202 help for the dialog; F1 help
//   for the focused control.
// Answers 0 for what it handled, 1 otherwise.
int dlg_attr_proc(DlgEvent* event, void* value, void* data);

// Sends message (12 fill, 13 line) with record to every selected object,
// recomputes the selection bounds, repaints the selection rectangle and
// marks the current drawing modified (window flag 0x4000).  Nothing without
// a selection or current drawing.
void dlg_apply_attributes(EditorContext* ctx, int message, void* record);

// The caller data of dialog 1109.
struct DlgObjectName {
    EditorContext* ctx; // the editor
    ObjRecord* obj;     // the object being renamed
    char old_name[16];  // its name when the dialog opened
    char name[16];      // on 1200: the accepted new name
};

// The callback of dialog 1109 (caller data: DlgObjectName).  1200: an
// unchanged name ends with 1201; a name that is not 1 to 15 characters, a
// letter first and then letters, digits or '_' gives the box OBJNAMEE, a
// name another object on the same level carries OBJMHUNAS (caption
// OBJNAMET, kind 36 each), and the old name is put back: the dialog stays
// open; else the name is kept in the caller data and the dialog ends with
// 1200.  1201 ends; 1202 and F1 show help for 1109.  Answers 0 for what it
// handled, 1 otherwise.
int dlg_objname_proc(DlgEvent* event, void* value, void* data);

// Checks a name for an object script: the message key of its fault, or
// null when it is fine.  Empty (or null) -> "OBJMHN"; the first character
// not an ASCII letter -> "OBJNAME"; a later character not an ASCII letter
// or digit -> "OBJNINV".
const char* dlg_check_object_name(const char* name);

// Told after obj was renamed (by Object Name and by the undo of kind 10).
// Nothing else keeps names, so it does nothing.
void dlg_object_renamed(EditorContext* ctx, ObjRecord* obj);

// ---- Align, Space, and Size ------------------------------------------------------

// What the Align, Space, and Size dialog (1101) fills; every field 0 when
// nothing of its group was chosen.
struct AlignSpec {
    int horizontal; // 1490 left edges, 1498 centres, 1491 right edges, or 0
    int vertical;   // 1492 top edges, 1499 centres, 1493 bottom edges, or 0
    int across;     // 1: space evenly across (1496 checked), else 0
    int down;       // 1: space evenly down (1497 checked), else 0
    int width;      // 1494 as wide as the widest, 1500 as narrow as the narrowest, or 0
    int height;     // 1495 as tall as the tallest, 1501 as short as the shortest, or 0
};

// Runs the Align, Space, and Size dialog.  spec is cleared first and filled
// from the boxes on OK (each group the last checked box in the order
// 1490, 1498, 1491 / 1492, 1499, 1493 / 1494, 1500 / 1495, 1501).  Results:
// 1200 OK, 1201 Cancel, 0 the dialog could not be created (or spec null).
int dlg_align_dialog(EditorContext* ctx, AlignSpec* spec);

// The callback of dialog 1101 (caller data: the AlignSpec, which keeps the
// running choice): at most one box per group stays checked while the user
// clicks; clicking the chosen box again leaves none; a horizontal
// (vertical) choice unchecks space evenly across 1496 (down 1497), and
// checking 1496 (1497) unchecks the horizontal (vertical) choice.  1200 and
// 1201 end; 1202 help for 1101; F1 help for the focused control.  Answers 0
// for what it handled, 1 otherwise.
int dlg_align_proc(DlgEvent* event, void* value, void* data);

// Registers the builders of the six dialogs (done by the first command).
void dlg_attr_register_dialogs(void);
