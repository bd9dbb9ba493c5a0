// shape: the second-level class procedures of the geometric shapes.
//
// BOX (type 1) and ELLIPSE (type 2), with POLYGON, LINE and PARABOLA to
// follow, answer here the messages their first-level procedures pass on:
// drawing (4, 16), erasing (5) and outlining (6), properties by sub-code
// (7, 8), bounds (9), fill and line records (12, 13), end points (15),
// rotation, moving and scaling (18, 19, 62, 63), copying (64), reversing
// (65), the editor's outline editing through a PointBuf (66 to 71) and
// baking the transform (72).
//
// Conventions of the geometric shapes:
// - A BOX works on a copy of its points transformed by the object's matrix
//   (graphics/gobj_matrix.h) for drawing, bounds, end points, queries and
//   the point list of 67; sets change the stored points; 18, 19, 62 and 63
//   only compose into (or drop) the matrix, which 72 bakes into the points.
//   An ELLIPSE uses the matrix in run mode only; in the editor it keeps a
//   rotation angle and moves and scales its stored geometry.
// - Drawing: an object with flag 8 (shown by its symbol animation) draws
//   nothing; else brush and pen come from its FillRecord and LineRecord in
//   copy mode, mode fill when the fill style is non-zero plus outline when
//   the line style is.  16 is first offered to the attached objects (as 4)
//   and drawn only when they answer 0.  5 and 6 draw with the brush and pen
//   the caller selected; 6 with a non-null argument adds the outline to the
//   open path.
// - Bounds (9) clear the rotated flag 0x8000 outside run mode; so does 72.
// - Prepare (3) runs the attached objects in run mode and gives 1; unknown
//   messages give 0.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

struct DrawingRecord;

// BOX: corners kept normalised (lower left, upper right, lower right, upper
// left); sub-codes 256..259 the third, fourth, first and second corner,
// 260 the corner diameter.  93 gives 0.
int box_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
// ELLIPSE: sub-codes 512 centre, 513/514 radii, 515/516 angles, 517 arc
// style (i16), 518 the stored word, 519 rotation angle.  93 gives 1.
int ellipse_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
// LINE: sub-codes 4352 start and 4353 end point (queries transformed, a
// set drops the matrix); drawn by its pen alone, flag 8 or not.  93 gives 0.
int line_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
// PARABOLA: sub-codes 4608 start, 4609 control and 4610 end point; the
// editor's three points are start, end and the curve's middle.  93 gives 1.
int parabola_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
// POLYGON (polygons, polylines, and splines with flag 2): sub-codes 768 the
// transformed points (query: at most the auxiliary field's bytes, result the
// whole points copied; set: the auxiliary field is the new array's byte size,
// the matrix is dropped; a negative size gives 0 and changes nothing), 769
// the flags (a set replaces the low three bits), 770 the count.  The editor
// edits a spline through its handles.  93 gives 1.
int polygon_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
// COMPOSITE: 0x500 the first member (value) and count (auxiliary), 1281 the
// 28-byte block, 1282 the group flags (a set changes bits 1, 2, 4 and 0x10
// only); other sub-codes and unknown messages go to every member (1).
// Group flag 1 draws the members as one closed figure in the group's own
// fill and line.  93 gives -1 once a member does, else 1.
int composite_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
