// gdraw_arc: ellipses, arcs, pies and chords of the ELLIPSE class, and the
// fixed-point trigonometry of the drawing primitives.
//
// Angles are 16.16 fixed-point degrees (0x1680000 is 360 degrees), counter-
// clockwise from the positive x axis.  An unrotated ellipse is handed to
// the DC as an ellipse, arc, pie or chord (gdraw_ellipse_plain).  A rotated
// one, or one under an object transform, becomes a polyline: a quarter of
// the ellipse is computed once in device pixels with the midpoint ellipse
// algorithm, mirrored into the quadrants the arc crosses, cut at the start
// and end angles, rotated and transformed, and stroked or filled as a path.
// The same polyline gives the arc's bounding box and end points.
//
// The arc point list and the quarter cache are process-wide: ellipses are
// drawn on one thread at a time (the graphics thread, under the drawing
// lock).  Operations that take a drawing do nothing without DcRecord.
#pragma once

#include <cstdint>

#include "graphics/gdraw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "platform/gdi/gdi.h"

struct DrawingRecord;
struct DcRecord;

enum {
    GDRAW_DEG = 0x10000,        // one degree in 16.16
    GDRAW_DEG360 = 0x1680000,   // 360 degrees in 16.16
    GDRAW_POINTS_STEP = 256,    // the arc point list grows by multiples of this
    GDRAW_MAX_HALF_AXIS = 32767 // half-axes of the quarter are clamped to this (device pixels)
};

// The mapping of a DC, saved by the caller: window extent, viewport extent,
// window origin and viewport origin.
struct GdrawMapping {
    GdiPoint win_ext; // window extent
    GdiPoint vp_ext;  // viewport extent
    GdiPoint win_org; // window origin
    GdiPoint vp_org;  // viewport origin
};

// ---------------------------------------------------------------------------
// Drawing

// Draws an ELLIPSE object (flags as for the shapes of graphics/gdraw_shape.h:
// GDRAW_OUTLINE, GDRAW_FILL, GDRAW_IN_PATH).  An unrotated object whose
// record has rotation 0 (any rotation in run mode) is drawn by
// gdraw_ellipse_plain with its centre transformed by the object's matrix;
// any other as the polyline of gdraw_arc_polyline.
void gdraw_ellipse(DrawingRecord* drawing, ObjRecord* object, int flags);

// Draws an ellipse record unrotated.  Kind 0 (and any kind without 0x1 or
// 0x4): an ellipse over (cx - rx, cy + ry)-(cx + rx + 1, cy - ry - 1), so
// that it reaches one unit further right and lower than its radii; kind
// 0x1 a pie, kind 0x4 an arc (a chord when filled), counter-clockwise from
// the point at the smaller angle to the point at the larger one.  With
// GDRAW_IN_PATH the record is changed: centre, radii and angles are mapped
// into the path's device units (angles become 360 minus themselves when
// the y direction flips), and an arc is added as line segments.
void gdraw_ellipse_plain(DrawingRecord* drawing, EllipseRec* r, int flags);

// ---------------------------------------------------------------------------
// The arc point list (one per process)

// Fills the arc point list with the device points of the object's arc (or
// full ellipse), walked clockwise from the larger angle to the smaller one
// and rotated by the record's rotation about the device centre.  path: the
// points are mapped with the open path's mapping (gdraw_path_map), else
// through the record's DC.  The object's class data is not changed.
void gdraw_arc_polyline(DcRecord* rec, ObjRecord* object, int path);

// The points of the list and their number (valid until the list changes).
const GobjPoint* gdraw_arc_points(int32_t* count);

// Appends count points (dropped, and the list emptied, when memory runs out).
void gdraw_add_points(const GobjPoint* points, int32_t count);
// Makes room for count more points, the capacity a multiple of 256.  0, or
// -1 when memory runs out (the list is then emptied: count and capacity 0).
int gdraw_reserve_points(int32_t count);
// Frees the list.
void gdraw_free_points(void);

// The quarter of the ellipse (device pixels, from (0, b) to (a, 0)) for the
// signed half-axes ax, ay of the object's record: its centre and the centre
// moved by (ax, ay) are converted to device units (the path's mapping when
// path is set), a = |dx|, b = |dy| (scaled by the run-mode scale factors in
// run mode), each clamped to GDRAW_MAX_HALF_AXIS.  The points go to
// *buffer (capacity *capacity, grown as needed).  Returns the index of the
// last point, -1 when memory runs out.
int32_t gdraw_quarter_points(DcRecord* rec, ObjRecord* object, int path, int32_t ax, int32_t ay,
                             GobjPoint** buffer, int32_t* capacity);

// The midpoint ellipse quarter of half-axes a and b into *buffer (null:
// 256 points are allocated; grown by 256 whenever full; the caller frees it
// with std::free).  A repeated call with the same buffer and the same a
// and b gives the cached result.  Returns the index of the last point, -1
// when memory runs out.
int32_t gdraw_midpoint_quarter(double a, double b, GobjPoint** buffer, int32_t* capacity);

// ---------------------------------------------------------------------------
// Geometry

// The point of the ellipse at an angle (its whole degrees): (cos * rx + cx
// + 0.5, sin * ry + cy + 0.5), truncated.
void gdraw_arc_point(GobjPoint* out, int32_t angle, const EllipseRec* r);

// Device points to logical points through the object's matrix (none: the
// mapping alone), with the saved mapping m; in place, rounded.
void gdraw_device_to_object(const GdrawMapping* m, ObjRecord* object, GobjPoint* points,
                            int32_t count);
// Device points through the object's matrix back to device points.
void gdraw_device_through_object(const GdrawMapping* m, ObjRecord* object, GobjPoint* points,
                                 int32_t count);

// Run-mode scale factors of an ELLIPSE object: out[0] sx and out[1] sy in
// 16.16 (at least 0x10000 in magnitude), out[2] and out[3] zero.
void gdraw_scale_factors(ObjRecord* object, int32_t out[4]);

// Makes the radii positive and the angles canonical: both radii negative
// turn the angles by 180 degrees; a negative x radius alone mirrors them to
// 180 - a, a negative y radius to 360 - a; a start above 360 takes 360 from
// both, a start below 0 adds 360 to both; a zero radius becomes 1.
void gdraw_normalize_ellipse(EllipseRec* r);

// The logical bounding box {smallest x, smallest y, largest x, largest y}
// of the object's arc polyline (unchanged when the polyline is empty).
void gdraw_arc_bounds(DrawingRecord* drawing, ObjRecord* object, ObjRect* out);

// The logical points of the arc at its start angle (out[0]) and at its end
// angle (out[1]); unchanged when the polyline is empty.  The point list is
// emptied.
void gdraw_arc_ends(DrawingRecord* drawing, ObjRecord* object, GobjPoint out[2]);

// ---------------------------------------------------------------------------
// Fixed-point trigonometry

// Turns count device points about centre by angle whole degrees
// (counter-clockwise on the screen for a positive angle: device y grows
// downwards), in 64-bit fixed point.
void gdraw_rotate_points(int32_t angle, const GobjPoint* centre, GobjPoint* points,
                         int32_t count);

// sin and cos of tenths of a degree, times 65536, truncated toward zero.
int32_t gdraw_sin(int32_t tenths);
int32_t gdraw_cos(int32_t tenths);

// The angle of the vector (dx, dy) in 16.16 degrees, 0 <= angle < 360
// (0 for (0, 0)).
int32_t gdraw_angle_of(int32_t dx, int32_t dy);
