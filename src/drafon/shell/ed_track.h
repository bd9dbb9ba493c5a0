// ed_track: rubber-band tracking and snapping of the drawing windows.
//
// While a mouse button is held in a drawing window the modes show what the
// user does with outlines drawn in exclusive-or mode (gdraw_rubberband_pen:
// the highlight colour, XOR), straight into the window's surface: drawing
// an outline twice restores the pixels, so each step erases the old outline
// and draws the new one, and the drawing is never repainted while the
// button is held.
//
// The trackers keep their state in the context's point buffer (ctx->track,
// a PointBuf): its points (logical units, y upwards), cursor (the current
// point), tracking (the tracker state: 0 stopped, 1 ready, 2 button held,
// 3 released), moved (the index of the moving point) and grabbed (the
// handle number of the selection, 0 to 9).  Events are ModeEvent codes
// (ed_cmd.h).  A button up outside state 2 changes nothing in any tracker,
// and every tracker does nothing without context or current drawing.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

struct EditorContext;

// The current mouse point in logical units: the stored mouse position with a
// negative coordinate taken as 0, converted through the drawing's mapping,
// then snapped (ed_snap_x, ed_snap_y) when snapping is on.  {0, 0} without
// context or current drawing.
void ed_track_point(EditorContext* ctx, GobjPoint* out);

// The value snapped to the grid in x (y): when snapping is on (editor flag
// ED_F_SNAP) and the snap points are not 0, the step is the grid step
// divided by the snap points; a step of 0, snapping off or no snap points
// leave the value unchanged.
int32_t ed_snap_x(EditorContext* ctx, int32_t value);
int32_t ed_snap_y(EditorContext* ctx, int32_t value);

// The value rounded to a multiple of step: r = value % step (truncating);
// value - r + step when r > step / 2, else value - r.  Half a step rounds
// down and negative values move toward zero.  A step of 0 or less leaves
// the value.
int32_t ed_snap_round(int32_t step, int32_t value);

// Point tracker of the draw modes.  It stores the current point in the
// buffer's cursor; the pending object (ctx->drawn_object) draws: message 68
// its outline (XOR), 69 moves the point at the moving index to the cursor,
// 70 appends the cursor (twice into an empty buffer).
//   43 (state not 0, an object pending): erase when points exist; 70; 68;
//      state 2; moving index count - 1.
//   49 (state 2, object, points): moving index count - 1; 68; 69; 68.
//   44 (state 2, object, points): as 49, then state 3.
//   51, 55: state 1, count 0, handle 0.
//   52: erase when an object is pending with points; state 0.
void ed_track_draw(EditorContext* ctx, int event);

// Rubber-band rectangle from point 0 (the press) to point 1 (the corner
// dragged).  It stores the current point in the cursor.
//   4 (at least 2 points): draws the rectangle again (after a repaint).
//   43: erases the rectangle when points exist, else makes room for 2 (the
//       press is ignored when memory runs out) and point 0 := current,
//       count 2; point 1 := current; draw; state 2.
//   49 (state 2): erase; point 1 := current; draw.
//   44 (state 2): erase; point 1 := current; state 3 (nothing left drawn).
//   51, 55: state 1, count 0.  52: state 0.
void ed_track_rect(EditorContext* ctx, int event);

// Move tracker: drags rect by the mouse movement.  The current point is not
// stored in the buffer.
//   43: room for 4 points (else the press is ignored); points 0 and 1 the
//       rectangle's corners (x1, y1), (x2, y2), each snapped; points 2 and 3
//       the current point; count 2; draw; state 2.
//   49 (state 2): erase; points 0 and 1 move by current - point 3; point 3
//       := current; draw.
//   44 (state 2): as 49 without the drawing; state 1.  Points 0 and 1 then
//       hold the moved rectangle.
//   51, 55: state 1, count 0.  52: state 0.
void ed_track_move(EditorContext* ctx, int event, const ObjRect* rect);

// Stretch tracker: drags handle ctx->track.grabbed (2 to 9) of the
// selection rectangle.  As the move tracker, except that on 43 the corners
// are the selection rectangle's, on 49 the rectangle changes as the handle
// says (with d = current - point 3):
//   2 x1, y1   3 x1   4 x1, y2   5 y2   6 x2, y2   7 x2   8 x2, y1   9 y1
// and on 44 only point 3 moves (the rectangle keeps its last drawn shape).
// The rectangle is not normalised: a handle dragged across the opposite
// edge gives x1 > x2 (or y1 > y2).
void ed_track_stretch(EditorContext* ctx, int event);

// Draws, XOR, for the buffer's points 0 and 1 a line from one to the other
// when they share an x or a y (a band that has not moved is a dot), else
// the rectangle with those corners.  Nothing with fewer than 2 points.
void ed_track_draw_rect(EditorContext* ctx);
