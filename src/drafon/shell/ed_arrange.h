// ed_arrange: the Edit menu's geometry and stacking commands.
//
// Rotate (4138), Snap (4128), Align (4131), Move to Front (4129) and Move
// to Back (4130) act once on the selection (ed_sel) when they get event 51
// and answer 0, so the mode they displaced goes on.  Reshape (4127) is a
// mode: the outline points of the one selected object are shown and dragged
// one at a time.  Every command but Snap records an undo step (ed_undo)
// before it changes anything; each leaves the selection rectangle, handles
// and current attributes up to date, marks the drawing modified and
// repaints what changed.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

struct AlignSpec;
struct EditorContext;
struct ObjRecord;

// Edit/Rotate, event 51 with a selection: every rotatable selected object
// turns a quarter (message 18 {90, cx, cy}) about its kept rotation centre,
// or about the centre of its rectangle the first time (object flag 0x8000
// then keeps that centre).  Undo kind 28 is recorded only when at least one
// object is rotatable; the others are reported (ed_rotation_error) until the
// user answers Yes.  0.
int ed_cmd_rotate(EditorContext* ctx, int event);

// 1 when obj may be rotated: its class is BOX, ELLIPSE, POLYGON, LINE,
// PARABOLA or COMPOSITE, every attached object is a PAINT, SINPUT, TVO or
// TSO, and for a COMPOSITE every member passes (the first that fails stops
// the check).  For the object that fails, while *ask is non-zero (ask may
// be null: no messages), ed_rotation_error(obj, top) is shown and its answer
// becomes *ask.  0 otherwise.
int ed_check_rotatable(ObjRecord* obj, ObjRecord* top, int* ask);

// Edit/Snap, event 51 with a selection: snapping is on for the command;
// every selected object whose outline can be read (message 67) gets each
// point snapped (ed_snap_x, ed_snap_y), the points back (66) and its bounds
// (9).  No undo record.  0.
int ed_cmd_snap(EditorContext* ctx, int event);

// Edit/Align, event 51 with two or more selected objects: the Align, Space,
// and Size dialog (dlg_align_dialog) runs; anything but OK ends the
// command.  Undo kind 4, then ed_align_apply.  0.
int ed_cmd_align(EditorContext* ctx, int event);

// Applies spec to the selection (two or more objects), the undo record
// already made: sizes (message 63 about the object's left-bottom corner,
// then kept inside the design area), alignment to the snapped selection
// rectangle (message 62; integer divisions for the centres), then even
// spacing across and down; bounds, repaint, modified.
void ed_align_apply(EditorContext* ctx, const AlignSpec* spec);

// Even spacing of the selection: direction 1496 across, 1497 down.  The
// free room (the selection's extent minus the objects' extents) divided by
// n - 1 as a double (negative when they overlap) is the gap; the objects in
// ascending x1 (y1) order, equal ones keeping their selection order, move
// so that each starts at the running position truncated toward zero.
// Nothing for fewer than two objects or when the sort array cannot be had.
void ed_align_objects(EditorContext* ctx, int direction);

// Edit/Move to Front and Move to Back, event 51 with a selection: nothing
// inside a composite of one member; else undo kind 23 (24) and
// ed_reorder_selection with to_back 0 (1).  0.
int ed_cmd_to_front(EditorContext* ctx, int event);
int ed_cmd_to_back(EditorContext* ctx, int event);

// Restacks the selected objects, the last selected first: a top-level
// object is unlinked and inserted by its layer (front: after the last of its
// layer; back: after the first, so the ROOT stays first); a member of a
// composite of two or more goes to the end (front) or the head (back) of
// the member chain, which the composite then takes.  Move to Front thus
// leaves the first selected on top, Move to Back keeps their order.
// Repaint of the selection rectangle; modified.
void ed_reorder_selection(EditorContext* ctx, int event, int to_back);

// The Reshape mode (4127) on exactly one selected object (any other
// selection: every event 0).  Tracker state 3 shows the points, 2 drags one.
//   51, 55  message 67 reads the outline into the point buffer (0: not an
//           editable object, answer 0); on 51 the Undo item reads
//           UndoReshape2 and is grayed; the attribute items are grayed, the
//           object hidden (flag 0x200) and repainted away, its outline (68)
//           and the point markers drawn; state 3, handle number 10.  1.
//   4       the outline; in state 3 the markers.  1.
//   43      state 3: the point whose hit box holds the mouse records undo
//           kind 5, becomes the moving point, state 2, markers erased;
//           capture.  1 (0 outside state 3).
//   49      state 2: the point follows the (snapped) mouse.  1 (else 0).
//   44      capture released; state 2: the point placed, the points given
//           to the object (66), state 3, markers drawn.  1 (else 0).
//   52      markers erased (state 3), outline erased, points given back,
//           bounds of the topmost ancestor, flag 0x200 cleared, old and new
//           area repainted, state 0, selection bounds, modified; the Undo
//           text follows the undo list again; the attribute items enabled.
//           1.
int ed_cmd_reshape(EditorContext* ctx, int event);

// Draws a filled-square marker in the highlight colour at every point of
// the point buffer in exclusive-or mode (a second call erases); nothing for
// an empty buffer.
void ed_draw_reshape_points(EditorContext* ctx);
