// ed_sel: the selection of the current drawing view.
//
// Every editing command works on the selection: the context's array of the
// selected objects in selection order (ctx->selection, capacity
// ctx->selection_capacity, at most ED_SELECTION_MAX; entries beyond the
// count are null), their common rectangle (ctx->selection_rect) and nine
// handle points around it (ctx->handles: 0 left-bottom, 1 left-middle, 2
// left-top, 3 middle-top, 4 right-top, 5 right-middle, 6 right-bottom, 7
// middle-bottom, 8 centre), the flags below, and the member context (the
// first member of the COMPOSITE whose members are being selected).
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

struct EditorContext;
struct ObjRecord;

// Selection flags (ctx->selection_flags).
enum EdSelFlags : uint16_t {
    ED_SEL_LONE_TEXT = 0x2,    // exactly one object, a TEXT or a LEGEND
    ED_SEL_SUBOBJECT = 0x4,    // the next click on a selected COMPOSITE descends into it
    ED_SEL_KEEP_MEMBER = 0x8,  // keep the member context while the selection is rebuilt
    ED_SEL_BUTTON_DOWN = 0x10, // the left button is down in the Select mode
    ED_SEL_PASTING = 0x1000,   // a paste is being placed
};

// Sets the capacity: when it differs from the present one the array is
// freed and a zeroed one of min(capacity, ED_SELECTION_MAX) entries made
// (capacity 0 when memory runs out); then ed_sel_clear.
void ed_sel_alloc(EditorContext* ctx, int capacity);

// Empties the selection: unchecks Edit/Select Subobject (4137); with
// ED_SEL_KEEP_MEMBER only flags 0x4 and 0x8 and the member context stay,
// else every flag and the member context go; count 0, rectangle zero, every
// entry null.  Announces ED_N_SELECTION (core/ed_notify.h).
void ed_sel_clear(EditorContext* ctx);

// Appends obj (ignored when the array is full).  The first object sets
// ED_SEL_LONE_TEXT when it is a TEXT or LEGEND; a later one clears it.
// Announces ED_N_SELECTION.
void ed_sel_add(EditorContext* ctx, ObjRecord* obj);

// With a non-empty selection: the rectangle becomes the union of the
// selected objects' rectangles, the handle size the logical size of 10
// device pixels (gdraw_ten_pixel_size), and the nine handle points are
// placed around the rectangle (integer divisions for the middles).
void ed_sel_bounds(EditorContext* ctx);

// Draws the marks of the selection in exclusive-or mode, so that a second
// call erases them: a lone COMPOSITE gets square markers and the handle
// size 10 pixels x 1.25 (truncated), any other selection filled squares and
// the plain size; with a member context also the rectangle of the
// composite being edited grown by 5 units, with a width-5 XOR pen.
// Nothing with an empty selection or without current drawing.
void ed_draw_selection_marks(EditorContext* ctx);

// Sets ctx->track.grabbed from the mouse position: 0, or with a non-empty
// selection the first handle point 0 to 7 whose hit box (the handle size,
// centred on the point, edges included) holds the mouse (number i + 2),
// else 1 for the centre's.
void ed_hit_handle(EditorContext* ctx);

// Edit/Select Subobject: with exactly one selected COMPOSITE, checks item
// 4137 and sets ED_SEL_SUBOBJECT.  0 (the previous mode goes on).
int ed_cmd_select_subobject(EditorContext* ctx, int event);

// Copies attributes of a non-empty selection into the current ones: for
// every selected TEXT or LEGEND in order (the last wins) the text colour
// (1025), face, height and width (1027), the style word masked with 0x63
// plus the alignment (1029) shifted left by 4, Variable (1030); then from
// the last selected object: a TEXT gives Border (its line style), Opaque
// (its fill pattern), its line colour as border colour, its fill colour as
// background colour and its fill record; any other object its fill and line
// records.
void ed_attrs_from_selection(EditorContext* ctx);

// Text editing of a TEXT object (any other object: nothing), events:
//   50  the context's key record goes to text_edit_key; when it changed the
//       text: caret off, bounds of the topmost ancestor recomputed, the
//       union of old and new rectangle repainted, caret on, the drawing
//       marked modified.
//   51, 55  editing on (set 1032 = 1); bounds again when the text has
//       object flag 0x40; caret on; ed_sel_bounds.
//   52  caret off; editing off (1032 = 0).
//   53, 54 and any other: nothing.
void ed_text_mode_event(EditorContext* ctx, int event, ObjRecord* obj);

// The Select mode (Edit/Select Object, 4121), the editor's resting mode.
// Without current drawing 0.
//   51, 55  the rectangle tracker armed; a lone text gets editing (51);
//           the marks drawn; 1.
//   52      tracker stopped; marks erased; a lone text's editing off; 1.
//   4       while dragging the tracker's outline again; unless the button
//           is down the marks; 0.
//   58      Ctrl+press: ED_SEL_SUBOBJECT, then as 43.
//   43      capture; marks erased; a lone text's editing off; the handle
//           hit (ed_hit_handle); the buffer emptied; ED_SEL_BUTTON_DOWN;
//           the press of the band (handle 0, never snapped), the move
//           (handle 1) or the stretch tracker (2 to 9).
//   49      while tracking: the same tracker's move (the band's corner
//           follows snapping).
//   44      capture released; with points: the band's release (never
//           snapped) selects at the point (a drag of 2 units or less is a
//           click) or in the band; a move or stretch is applied
//           (ed_apply_stretch) when the mouse moved more than
//           ED_DRAG_THRESHOLD device pixels from the press in x or y;
//           a press and release closer together on the centre or a handle
//           moves and records nothing: its outline goes, and on the centre
//           it selects as a click (unsnapped) does; a lone text places its
//           caret at the mouse and gets editing; marks drawn; buffer
//           emptied.
//   50      a key for a lone TEXT while not dragging (named keys only 5,
//           15, 16, 19, 20, 21, 23, 27, 30): marks off, the key into the
//           text, bounds, marks on.
// Results of mouse and key events: 0.
int ed_cmd_select(EditorContext* ctx, int event);

enum {
    ED_DRAG_THRESHOLD = 3, // device pixels a press may wander and stay a click
};

// Click selection from the buffer's press point P (0) and release point R
// (1): with one selected object under R the object below it holding P (a
// selected COMPOSITE with ED_SEL_SUBOBJECT: its members are searched);
// else the topmost object of the level under R down to the stop object,
// climbing out of the member context when nothing is found.  The found
// object becomes the only selected one; none empties the selection.
void ed_select_at_point(EditorContext* ctx);

// Band selection: every object of the level from first whose rectangle
// lies inside the band P..R (edges included), in list order; none climbs
// out of the member context, or without one empties the selection.
void ed_select_in_rect(EditorContext* ctx, ObjRecord* first);

// Applies a finished move or stretch: the new rectangle is the buffer's
// points 0 and 1; equal to the selection rectangle: nothing.  Undo kind 18
// (resize and move), 16 (resize) or 15 (move) recorded first; message 63
// with 16.16 factors about the old left-bottom corner and/or 62 with the
// offset to every selected object, 9 to its topmost ancestor; the old and
// new areas repainted (their union once when they overlap); modified.
void ed_apply_stretch(EditorContext* ctx);
