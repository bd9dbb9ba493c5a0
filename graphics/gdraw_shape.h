// gdraw_shape: the straight-edged shapes and the shapes curved by
// subdivision that class procedures and the editor draw.
//
// Rectangles with optional rounded corners, rotated quadrilaterals, single
// lines that include their end pixel, polylines and cubic Bezier chains
// stroked or filled as paths, the parabola as a subdivided quadratic curve,
// multi-colour polylines of chart pens, the editor's grid and point markers.
// Points are logical units (y up); shapes use the pen and brush prepared by
// graphics/gdraw.h (gdraw_set_pen, gdraw_set_brush).  Every shape that
// takes flags accepts GDRAW_IN_PATH: it is then added to the path opened by
// gdraw_path_begin instead of being drawn.  The points given are never
// changed.
//
// Each operation does nothing without DcRecord and acquires and releases
// the DC itself; callers hold the drawing lock.
#pragma once

#include <cstdint>

#include "graphics/gdraw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"

struct DrawingRecord;

// Shape flags (last argument of the shapes): GDRAW_FILL (0x1) and
// GDRAW_OUTLINE (0x2) of gdraw.h, GDRAW_IN_PATH (0x100), and for lines:
enum { GDRAW_DEVICE_POINTS = 0x4 }; // the points are device pixels already

// Flag of a point list (PolygonData::flags): the points after the first are
// cubic Bezier control and end points, three per segment.
enum { GDRAW_LIST_BEZIER = 0x2 };

// Marker kinds.  Kinds 1..5 are outlined, 7 and 8 filled; any other value
// is a diagonal cross drawn with the pen.
enum GdrawMarkerKind : int16_t {
    GDRAW_MARK_CIRCLE = 1,
    GDRAW_MARK_DIAMOND = 2,
    GDRAW_MARK_SQUARE = 3,
    GDRAW_MARK_TRIANGLE = 4, // pointing up
    GDRAW_MARK_PLUS = 5,
    GDRAW_MARK_CROSS = 6, // (and every kind not listed)
    GDRAW_MARK_FILLED_DIAMOND = 7,
    GDRAW_MARK_FILLED_SQUARE = 8,
};

// Marker specification of gdraw_marker_setup.
struct GdrawMarkerSpec {
    uint32_t colour; // colour value of pen and brush
    int16_t kind;    // GdrawMarkerKind
};

// Subdivision depth of the parabola: 2^5 = 32 line segments.
enum { GDRAW_PARABOLA_DEPTH = 5 };

// A rectangle.  Radius 0: the polygon of its four corners (x1, y1), (x1,
// y2), (x2, y2), (x2, y1); else a rounded rectangle whose corner ellipse is
// radius wide and high.  In a path: the mapped corners as a closed figure.
void gdraw_rectangle(DrawingRecord* drawing, const ObjRect* rect, int32_t radius, int flags);

// A quadrilateral p[0..3]: p0 and p1 opposite corners, p2 and p3 the other
// two.  Radius 0: the polygon p0, p2, p1, p3; else a rounded rectangle over
// (p0.x, p1.y)-(p1.x, p0.y).
void gdraw_quad(DrawingRecord* drawing, const GobjPoint p[4], int32_t radius, int flags);

// A line from p[0] to p[1] that includes both end pixels: drawn in device
// pixels under a 1:1 mapping and the end pixel set in the pen colour.
// GDRAW_DEVICE_POINTS: the points are device pixels.  In a path: line
// segments to the two mapped points.
void gdraw_line(DrawingRecord* drawing, const GobjPoint p[2], int flags);

// A polyline or Bezier chain (GDRAW_LIST_BEZIER) through a point list, as a
// path: stroked and filled, filled or stroked as the flags ask.  Nothing for
// fewer than 2 points.  In a path: the points follow a line to the first.
void gdraw_polyline(DrawingRecord* drawing, const PolygonData* list, int flags);

// The quadratic curve from p[0] with control point p[1] to p[2], as 32
// line segments (midpoint subdivision in 16.16 fixed point, 64-bit).
// Outside a path it is its own path, stroked and/or filled with what is in
// use (as gdraw_path_end) and the mapping is restored afterwards.
void gdraw_parabola(DrawingRecord* drawing, const GobjPoint p[3], int flags);

// The end points of the 32 segments of the quadratic curve p[0], p[1], p[2]
// (any units; each rounded to the nearest unit).  The last is p[2].
void gdraw_parabola_points(const GobjPoint p[3], GobjPoint out[32]);

// A chart pen's polyline of count points whose segments have their own
// colours (colours[i] colours the segment ending at point i; colours[0] is
// not used).  Pen style from the line styles 1..7 of gdraw_set_pen, 0 no
// pen (only the points are set), others solid; width 0, copy mode,
// transparent background.  A new pen is made only where the colour changes
// (multi-colour rule, PAL_USE_SEGMENT); every end point is set in its
// segment colour.  The DC is left with no pen.  Returns the number of pens
// made (0 for a count of 0 or less or without DcRecord).
int gdraw_multicolour_polyline(DrawingRecord* drawing, const GobjPoint* points,
                               const uint32_t* colours, int count, int style);

// The editor's grid over rect, or with an area over the area widened to
// whole steps: from (x1 - x1 % dx, y1 - y1 % dy) to (x2 - x2 % dx + dx,
// y2 - y2 % dy + dy).  dots: a pixel in the pen colour at each step; else
// the cached pen's horizontal lines at each row and vertical lines at each
// column.  Nothing for dx or dy of 0 or less.
void gdraw_grid(DrawingRecord* drawing, const ObjRect* rect, const ObjRect* area, int32_t dx,
                int32_t dy, int dots);

// Prepares markers: stores the kind in the DcRecord; the pen solid, width
// 0, and the brush solid, both in the spec's colour, with mode
// (GDRAW_MODE_XOR or copy).
void gdraw_marker_setup(DrawingRecord* drawing, const GdrawMarkerSpec* spec, int mode);

// Draws the stored marker kind at count points; half width and height are
// half the ten-pixel size (gdraw_ten_pixel_size), at least 1 each.
void gdraw_markers(DrawingRecord* drawing, const GobjPoint* points, int count);

// As gdraw_markers with the given kind, each point in its own colour: pen
// (solid, width 1) and brush (solid) are set in copy mode whenever the
// colour differs from the previous point's (always at the first point).
void gdraw_markers_coloured(DrawingRecord* drawing, const GobjPoint* points,
                            const uint32_t* colours, int count, int kind);
