// gdraw: the drawing state of a drawing surface.
//
// Class procedures draw in logical units of the drawing (y growing upwards)
// that the DcRecord maps onto the surface (isotropic, with the window and
// viewport origins and extents kept in the record).  This module prepares a
// surface for a shape: an object's own affine transform, device/logical
// conversions, the cached pen and brush built from an object's LineRecord
// and FillRecord, the choice between outline and fill, the clip rectangle,
// an open path that several shapes add to, scrolling, drawing one object
// scaled into a rectangle, and the size queries of the surface.
//
// Every operation that takes a drawing does nothing when the drawing has no
// DcRecord, and acquires and releases the DC itself (gr_dc_acquire); callers
// hold the drawing lock (gr_lock).  Colours are resolved by the colour model
// (graphics/pal.h) when a pen or brush is set.
//
// Rounding rule of every floating-point conversion here: r = the value
// truncated toward zero, plus 1 when the value minus r exceeds 0.5 (2.5 -> 2,
// 2.51 -> 3, -2.7 -> -2).
//
// The saved path state and the ten-pixel size are process-wide: one open
// path at a time in the whole process.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

struct DrawingRecord;
struct DcRecord;

// Drawing mode of the pen and brush operations.
enum GdrawMode {
    GDRAW_MODE_XOR = 4, // R2_XORPEN; any other mode copies (R2_COPYPEN)
};

// Flags of gdraw_select_outline_fill.
enum GdrawOutlineFill {
    GDRAW_FILL = 0x1,    // the shape is filled
    GDRAW_OUTLINE = 0x2, // the shape is outlined
};

// Flag of the shape primitives: add to the open path instead of drawing.
enum { GDRAW_IN_PATH = 0x100 };

// The rounding rule above.
int32_t gdraw_round(double value);

// Applies the object's matrix to count points in place:
// (x * m00 + y * m10 + m20, x * m01 + y * m11 + m21), rounded.  Nothing
// without matrix.
void gdraw_transform_points(const ObjRecord* object, GobjPoint* points, int16_t count);

// In-place conversion of count points between device pixels and logical
// units through the drawing's DC.
void gdraw_dp_to_lp(DrawingRecord* drawing, GobjPoint* points, int16_t count);
void gdraw_lp_to_dp(DrawingRecord* drawing, GobjPoint* points, int16_t count);

// Sets the cached brush from a fill record.  Pattern 0 only clears the
// brush-in-use flag (the previous brush stays selected).  Pattern 1 and
// above 15: solid; 2 vertical, 3 horizontal, 4-5 /// , 6-7 \\\ , 8-9 cross,
// 10-15 diagonal cross hatches; colour and background colour by the brush
// rule; mode 4 makes the brush raster operation XOR.
void gdraw_set_brush(DrawingRecord* drawing, const FillRecord* fill, int mode);

// Sets the cached pen from a line record.  Style 0 only clears the
// pen-in-use flag.  Styles 1 solid, 2 and 5 dot, 3 and 6 dash, 4 dash-dot,
// 7 dash-dot-dot, others solid (dashed styles are drawn as such only at a
// width of at most one pixel); width from the record (0: one pixel); mode 4
// makes the pen raster operation XOR.  Non-solid pens take the RGB value of
// their palette entry.
void gdraw_set_pen(DrawingRecord* drawing, const LineRecord* line, int mode);

// No fill and a solid pen of width 0 in the highlight colour (58), both XOR.
void gdraw_rubberband_pen(DrawingRecord* drawing);

// Chooses what a shape is drawn with (flags GdrawOutlineFill), on the DC the
// record holds: the cached pen with its raster operation when an outline is
// wanted and a pen is in use; else, with a brush in use, a solid pen of
// width 1 in the brush colour (it becomes the cached pen); else no pen.  The
// cached brush, OPAQUE and its raster operation when a fill is wanted and a
// brush is in use; else no brush and TRANSPARENT.
void gdraw_select_outline_fill(DcRecord* record, int flags);

// Gives the stored clip rectangle in old (when not null) and, with rect,
// stores rect and makes the clip region the device rectangle that includes
// the pixels of both corners.  Nothing without DcRecord or clip region.
void gdraw_set_clip(DrawingRecord* drawing, const ObjRect* rect, ObjRect* old);

// Sets the stored clip rectangle from the clip region's box, in logical
// units {left, bottom, right, top}.
void gdraw_clip_from_region(DrawingRecord* drawing);

// While the DC is held (nesting count above 0), selects the clip region again.
void gdraw_reselect_clip(DrawingRecord* drawing);

// 2 when the rectangle, grown by one device pixel (not past 0), is visible,
// else 0.
int gdraw_rect_visible(DrawingRecord* drawing, const ObjRect* rect);

// Open path.  path_begin saves the clip rectangle and the mapping, gives the
// DC a 1:1 mapping with zero origins, begins the path and moves to the
// first point (logical, mapped with gdraw_path_map).  path_map converts
// logical points to device points with the saved mapping (rounded).
// path_close closes the open figure (a line back to its first point), so
// an outline of it is stroked closed; it must come before path_end.
// path_end ends the path and strokes and/or fills it with what is in use.
// path_restore restores the mapping and the clip rectangle.
void gdraw_path_begin(DrawingRecord* drawing, const GobjPoint* first);
void gdraw_path_map(GobjPoint* points, int16_t count);
void gdraw_path_close(DrawingRecord* drawing);
void gdraw_path_end(DrawingRecord* drawing);
void gdraw_path_restore(DrawingRecord* drawing);

// Scrolls the device rectangle {x1, y2, x2 + 1, y1 + 1} of rect by (dx, dy)
// pixels.  Returns 1 when the uncovered area is a complex region (an L
// shape): it is left selected as the clip region for the caller to
// repaint; 0 when it was filled with the fill record's brush (also without
// DcRecord).
int gdraw_scroll(DrawingRecord* drawing, int32_t dx, int32_t dy, const ObjRect* rect,
                 const FillRecord* fill);

// Draws an object scaled into a logical rectangle (symbols): the object is
// moved to start at the origin when it does not, prepared and drawn through
// a temporary anisotropic mapping; the mapping and clip rectangle are
// restored.
void gdraw_draw_in_rect(DrawingRecord* drawing, ObjRecord* object, const ObjRect* rect);

// Size queries.
// Client size in logical units (the clip region's box on a fixed surface);
// 0, 0 without DcRecord.
void gdraw_client_size(DrawingRecord* drawing, int32_t* width, int32_t* height);
// A device size (cx, cy) as a logical size, in place.
void gdraw_size_to_logical(DrawingRecord* drawing, int32_t* cx, int32_t* cy);
// HORZRES and VERTRES of the surface; 640 and 480 without DcRecord.
void gdraw_screen_size(DrawingRecord* drawing, int32_t* width, int32_t* height);
// The logical size of 10 device pixels (10 and 10 without DcRecord); also
// stored as the process-wide ten-pixel size (gdraw_ten_pixels).
void gdraw_ten_pixel_size(DrawingRecord* drawing, int32_t* width, int32_t* height);
// The last ten-pixel size measured (10, 10 before any).
void gdraw_ten_pixels(int32_t* width, int32_t* height);
// Scales points from the design size of the drawing to the window (the
// screen with window flag 0x80), in integer arithmetic.  Points are left
// unchanged while the design size has a zero side.
void gdraw_scale_to_window(DrawingRecord* drawing, GobjPoint* points, int16_t count);

// With a point and a non-zero value, the record's host view triple is copied
// into saved (when given) and replaced by {value, x, y}; otherwise it is
// restored from saved (when given).
void gdraw_host_view_state(DrawingRecord* drawing, const GobjPoint* point, int32_t value,
                           int32_t* saved);

int32_t gdraw_min(int32_t a, int32_t b);
int32_t gdraw_max(int32_t a, int32_t b);

// The composite picture cache, which this system does not keep: new gives
// null (no cache), free and update do nothing.
void* gdraw_composite_cache_new(DrawingRecord* drawing, ObjRecord* object, const ObjRect* rect);
void gdraw_composite_cache_free(DrawingRecord* drawing, void* cache);
void gdraw_composite_cache_update(DrawingRecord* drawing, void* cache, const ObjRect* rect);
