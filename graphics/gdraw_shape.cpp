// gdraw_shape: rectangles, quadrilaterals, lines, polylines, the parabola,
// multi-colour polylines, the grid and markers.
#include "graphics/gdraw_shape.h"

#include <algorithm>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gdraw_int.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"

namespace {

// The mapping of a DC, saved to be set back.
struct SavedMapping {
    GdiPoint win_ext, vp_ext, vp_org, win_org; // as in GdiState
};

// The state is copied by value, so the snapshot keeps the old mapping while the DC's own state is
// changed. The initialiser relies on the field order of SavedMapping: both extents, then viewport
// origin, then window origin.
SavedMapping save_mapping(GdiDc* dc) {
    const GdiState* st = gdi_dc_state(dc);
    return {st->win_ext, st->vp_ext, st->vp_org, st->win_org};
}

// Extents go back before origins, the same order gdraw_apply_mapping uses.
void restore_mapping(GdiDc* dc, const SavedMapping& m) {
    gdi_set_window_ext(dc, m.win_ext.x, m.win_ext.y, nullptr);
    gdi_set_viewport_ext(dc, m.vp_ext.x, m.vp_ext.y, nullptr);
    gdi_set_viewport_org(dc, m.vp_org.x, m.vp_org.y, nullptr);
    gdi_set_window_org(dc, m.win_org.x, m.win_org.y, nullptr);
}

GdiPoint gp(const GobjPoint& p) {
    return {p.x, p.y};
}

// Strokes and/or fills the closed path as the flags ask (both, fill only,
// else stroke), after choosing outline and fill from the flags.
void use_path(DcRecord* rec, int flags) {
    gdraw_select_outline_fill(rec, flags);
    // GDI closes open figures when it fills. An open polyline drawn with both flags therefore also
    // gets its closing edge stroked, while one with the outline alone stays open.
    if ((flags & GDRAW_OUTLINE) && (flags & GDRAW_FILL))
        gdi_stroke_and_fill_path(rec->dc);
    else if (flags & GDRAW_FILL)
        gdi_fill_path(rec->dc);
    else
        gdi_stroke_path(rec->dc);
}

// The four-corner polygon or rounded rectangle of (x1, y1)-(x2, y2).
void box_shape(GdiDc* dc, GobjPoint a, GobjPoint b, int32_t radius) {
    // Here a holds x1 and y1, b holds x2 and y2. With a = (0, 0), b = (100, 50) and radius 10, the
    // call is round_rect(0, 50, 100, 0, 10, 10).
    if (radius) {
        gdi_round_rect(dc, a.x, b.y, b.x, a.y, radius, radius);
        return;
    }
    // The same corners without a radius give (0, 0), (0, 50), (100, 50), (100, 0), and the polygon
    // closes itself. Its outline runs through all four corners, whereas a GDI rectangle leaves out
    // its right and bottom edges.
    GdiPoint p[4] = {{a.x, a.y}, {a.x, b.y}, {b.x, b.y}, {b.x, a.y}};
    gdi_polygon(dc, p, 4);
}

} // namespace

// ---------------------------------------------------------------------------
// Rectangles and quadrilaterals

void gdraw_rectangle(DrawingRecord* drawing, const ObjRect* rect, int32_t radius, int flags) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !rect)
        return;
    // The hold releases the DC on every return below, including the one taken when no DC could be
    // had.
    GdrawDcHold hold(rec);
    if (!hold.dc())
        return;
    // A local copy, because gdraw_path_map changes its points in place and rect is const.
    GobjPoint c[2] = {{rect->x1, rect->y1}, {rect->x2, rect->y2}};
    if (flags & GDRAW_IN_PATH) {
        gdraw_path_map(c, 2);
        // Ends whatever figure is open, so that the box becomes a figure of its own. No pen or
        // brush is chosen in this branch: inside a path the calls only record geometry.
        gdi_close_figure(hold.dc());
    } else {
        gdraw_select_outline_fill(rec, flags);
    }
    box_shape(hold.dc(), c[0], c[1], radius);
}

void gdraw_quad(DrawingRecord* drawing, const GobjPoint p[4], int32_t radius, int flags) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !p)
        return;
    GdrawDcHold hold(rec);
    if (!hold.dc())
        return;
    GobjPoint q[4] = {p[0], p[1], p[2], p[3]};
    if (flags & GDRAW_IN_PATH) {
        gdraw_path_map(q, 4);
        gdi_close_figure(hold.dc());
    } else {
        gdraw_select_outline_fill(rec, flags);
    }
    // The rounded form uses only the opposite corners q[0] and q[1], so it is parallel to the axes
    // whatever q[2] and q[3] are.
    if (radius) {
        gdi_round_rect(hold.dc(), q[0].x, q[1].y, q[1].x, q[0].y, radius, radius);
        return;
    }
    // p[0] and p[1] are opposite corners, as are p[2] and p[3], so the ring must alternate between
    // the pairs. For (0, 0), (100, 50), (0, 50), (100, 0) it gives (0, 0), (0, 50), (100, 50),
    // (100, 0); index order would make the edges cross.
    GdiPoint poly[4] = {gp(q[0]), gp(q[2]), gp(q[1]), gp(q[3])};
    gdi_polygon(hold.dc(), poly, 4);
}

// ---------------------------------------------------------------------------
// Lines and polylines

void gdraw_line(DrawingRecord* drawing, const GobjPoint p[2], int flags) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !p)
        return;
    GdrawDcHold hold(rec);
    GdiDc* dc = hold.dc();
    if (!dc)
        return;
    GobjPoint q[2] = {p[0], p[1]};
    // In a path the first point is reached by a line, not a move, so it joins the current position
    // and successive lines form one connected figure.
    if (flags & GDRAW_IN_PATH) {
        gdraw_path_map(q, 2);
        gdi_line_to(dc, q[0].x, q[0].y);
        gdi_line_to(dc, q[1].x, q[1].y);
        return;
    }
    // The conversion has to come before gdraw_one_to_one, since it needs the mapping still set on
    // the DC. With GDRAW_DEVICE_POINTS the points are already pixels.
    GdiPoint d[2] = {gp(q[0]), gp(q[1])};
    if (!(flags & GDRAW_DEVICE_POINTS))
        gdi_lp_to_dp(dc, d, 2);
    gdraw_select_outline_fill(rec, flags);
    SavedMapping saved = save_mapping(dc);
    gdraw_one_to_one(dc);
    gdi_move_to(dc, d[0].x, d[0].y, nullptr);
    gdi_line_to(dc, d[1].x, d[1].y);
    // GDI's LineTo leaves out the end pixel, so it is set separately in the pen's colour. Under
    // the 1:1 mapping d[1] is exactly that pixel. A null pen must leave no dot behind.
    const GdiPen& pen = gdi_dc_state(dc)->pen;
    if (pen.style != GDI_PS_NULL)
        gdi_set_pixel(dc, d[1].x, d[1].y, pen.colour);
    restore_mapping(dc, saved);
}

void gdraw_polyline(DrawingRecord* drawing, const PolygonData* list, int flags) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !list || !list->points || list->count < 2)
        return;
    GdrawDcHold hold(rec);
    GdiDc* dc = hold.dc();
    if (!dc)
        return;
    int n = list->count;
    std::vector<GdiPoint> pts(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        pts[size_t(i)] = gp(list->points[i]);
    bool in_path = flags & GDRAW_IN_PATH;
    if (in_path) {
        // The mapping works in place, so it runs on a copy and the caller's list stays as it was.
        std::vector<GobjPoint> m(list->points, list->points + n);
        gdraw_path_map(m.data(), int16_t(n));
        for (int i = 0; i < n; i++)
            pts[size_t(i)] = gp(m[size_t(i)]);
        gdi_line_to(dc, pts[0].x, pts[0].y);
    } else {
        // The calls below draw from the current position, so point 0 is set here and only the
        // points from index 1 on are passed to them.
        gdi_move_to(dc, pts[0].x, pts[0].y, nullptr);
        gdi_begin_path(dc);
    }
    if (list->flags & GDRAW_LIST_BEZIER) {
        // Each Bezier segment takes three points after the current position. With n = 6, 5 / 3 * 3
        // = 3, so one segment is drawn and the last two points are dropped; n below 4 gives 0 and
        // adds no curve.
        int whole = (n - 1) / 3 * 3; // whole segments only
        if (whole > 0)
            gdi_poly_bezier_to(dc, pts.data() + 1, whole);
    } else {
        gdi_polyline_to(dc, pts.data() + 1, n - 1);
    }
    // The path belongs to the caller, who ends it and has it drawn.
    if (in_path)
        return;
    gdi_end_path(dc);
    use_path(rec, flags);
}

// ---------------------------------------------------------------------------
// Parabola

namespace {

// A point in 16.16 fixed point.
struct FixPoint {
    // 64 bits hold any 32-bit coordinate times 65536, and the sum of two such values, without
    // overflow.
    int64_t x, y;
};

FixPoint half_sum(FixPoint a, FixPoint b) {
    return {(a.x + b.x) >> 1, (a.y + b.y) >> 1};
}

// Adding 0x8000, one half, before the shift rounds to nearest with halves going up: 2.5 becomes 3
// and -2.5 becomes -2.
int32_t fix_round(int64_t v) {
    int64_t r = (v + 0x8000) >> 16;
    return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Midpoint subdivision of the quadratic curve p0, p1 (control), p2: the
// rounded end point of each segment goes to out[(*n)++].
void subdivide(FixPoint p0, FixPoint p1, FixPoint p2, int depth, GobjPoint* out, int* n) {
    if (depth == GDRAW_PARABOLA_DEPTH) {
        out[(*n)++] = {fix_round(p2.x), fix_round(p2.y)};
        return;
    }
    // De Casteljau's step at the middle of the curve: m lies on it and splits it into two
    // quadratics. For (0, 0), (50, 100), (100, 0), a = (25, 50), c = (75, 50) and m = (50, 50).
    // The half nearer p0 goes first, so the points come out in curve order.
    FixPoint a = half_sum(p0, p1), c = half_sum(p1, p2), m = half_sum(a, c);
    subdivide(p0, a, m, depth + 1, out, n);
    subdivide(m, c, p2, depth + 1, out, n);
}

} // namespace

// Produces 1 << GDRAW_PARABOLA_DEPTH points. The start p[0] is not among them, so the caller must
// already be there; the last one is p[2] exactly.
void gdraw_parabola_points(const GobjPoint p[3], GobjPoint out[32]) {
    FixPoint f[3];
    for (int i = 0; i < 3; i++)
        f[i] = {int64_t(p[i].x) * 65536, int64_t(p[i].y) * 65536};
    int n = 0;
    subdivide(f[0], f[1], f[2], 0, out, &n);
}

void gdraw_parabola(DrawingRecord* drawing, const GobjPoint p[3], int flags) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !p)
        return;
    GdrawDcHold hold(rec);
    if (!hold.dc())
        return;
    // Without GDRAW_IN_PATH the function opens a path of its own at p[0] and must also end and
    // restore it. A caller's path is left open.
    bool own = !(flags & GDRAW_IN_PATH);
    if (own)
        gdraw_path_begin(drawing, &p[0]);
    GobjPoint q[3] = {p[0], p[1], p[2]};
    // Must follow gdraw_path_begin, which saves the mapping used here. Mapping the control points
    // before subdividing means that rounding happens once per end point, in device units.
    gdraw_path_map(q, 3);
    GobjPoint ends[1 << GDRAW_PARABOLA_DEPTH];
    gdraw_parabola_points(q, ends);
    for (const GobjPoint& e : ends)
        gdi_line_to(hold.dc(), e.x, e.y);
    if (own) {
        gdraw_path_end(drawing);
        gdraw_path_restore(drawing);
    }
}

// ---------------------------------------------------------------------------
// Multi-colour polylines

// GDI pen style of a chart pen's style 0..7 (0: no pen), others solid.
static int16_t chart_pen_style(int style) {
    // Style 1 and values outside 0..7 take the default, a solid line.
    switch (style) {
    case 0:
        return GDI_PS_NULL;
    case 2:
    case 5:
        return GDI_PS_DOT;
    case 3:
    case 6:
        return GDI_PS_DASH;
    case 4:
        return GDI_PS_DASHDOT;
    case 7:
        return GDI_PS_DASHDOTDOT;
    default:
        return GDI_PS_SOLID;
    }
}

// Returns the number of pens selected for segments, which is 0 for a single point.
int gdraw_multicolour_polyline(DrawingRecord* drawing, const GobjPoint* points,
                               const uint32_t* colours, int count, int style) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !points || !colours || count <= 0)
        return 0;
    GdrawDcHold hold(rec);
    GdiDc* dc = hold.dc();
    if (!dc)
        return 0;
    int16_t pen_style = chart_pen_style(style);
    gdi_set_rop2(dc, GDI_R2_COPYPEN);
    gdi_set_bk_mode(dc, GDI_TRANSPARENT);
    gdi_move_to(dc, points[0].x, points[0].y, nullptr);
    int made = 0;
    GdiColour colour = 0;
    for (int i = 1; i < count; i++) {
        // colours[i] belongs to the segment from point i - 1 to point i, so colours[0] is only
        // compared, never drawn. Colours A, B, B, C select a pen at i = 1 and i = 3, and the
        // result is 2. The test for i == 1 gives the first segment a pen even when A equals B.
        if (i == 1 || colours[i] != colours[i - 1]) {
            colour = gdraw_colour(drawing, colours[i], PAL_USE_SEGMENT, pen_style == GDI_PS_SOLID);
            gdi_set_bk_colour(dc, colour);
            GdiPen pen = {pen_style, 0, colour};
            gdi_select_pen(dc, &pen);
            made++;
        }
        gdi_line_to(dc, points[i].x, points[i].y);
        gdi_set_pixel(dc, points[i].x, points[i].y, colour);
    }
    // Leaves a null pen on the DC instead of the last segment's, so later drawing has to select
    // its own.
    GdiPen none = {GDI_PS_NULL, 0, 0};
    gdi_select_pen(dc, &none);
    return made;
}

// ---------------------------------------------------------------------------
// Grid

void gdraw_grid(DrawingRecord* drawing, const ObjRect* rect, const ObjRect* area, int32_t dx,
                int32_t dy, int dots) {
    DcRecord* rec = gdraw_record(drawing);
    // Steps must be positive: a zero would divide by zero below and the loops would not advance.
    if (!rec || (!rect && !area) || dx <= 0 || dy <= 0)
        return;
    int64_t x1, y1, x2, y2;
    // area takes precedence over rect and is widened to grid multiples. For non-negative
    // coordinates with dx = 10, x from 23 to 47 becomes 20 to 50; an x2 already on a multiple
    // gains one more step.
    if (area) {
        x1 = int64_t(area->x1) - area->x1 % dx;
        y1 = int64_t(area->y1) - area->y1 % dy;
        x2 = int64_t(area->x2) - area->x2 % dx + dx;
        y2 = int64_t(area->y2) - area->y2 % dy + dy;
    } else {
        // rect is taken as it stands, with lines counted from x1 and y1. From 0 to 25 in steps of
        // 10 they fall at 0, 10 and 20, not on the far edge.
        x1 = rect->x1;
        y1 = rect->y1;
        x2 = rect->x2;
        y2 = rect->y2;
    }
    GdrawDcHold hold(rec);
    GdiDc* dc = hold.dc();
    if (!dc)
        return;
    // The loops count in 64 bits so that a step past INT32_MAX cannot wrap and run forever; values
    // are clamped only when passed to GDI.
    auto c32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    if (dots) {
        for (int64_t y = y1; y <= y2; y += dy)
            for (int64_t x = x1; x <= x2; x += dx)
                gdi_set_pixel(dc, c32(x), c32(y), rec->pen_desc.colour);
        return;
    }
    gdi_select_pen(dc, &rec->pen_desc);
    for (int64_t y = y1; y <= y2; y += dy) {
        gdi_move_to(dc, c32(x1), c32(y), nullptr);
        gdi_line_to(dc, c32(x2), c32(y));
    }
    for (int64_t x = x1; x <= x2; x += dx) {
        gdi_move_to(dc, c32(x), c32(y1), nullptr);
        gdi_line_to(dc, c32(x), c32(y2));
    }
}

// ---------------------------------------------------------------------------
// Markers

namespace {

// Outline or fill of a marker kind.
int marker_flags(int kind) {
    // Filled kinds are drawn without an outline. The others use the pen, which the plus and the
    // diagonal cross need because they consist of lines alone.
    return kind == GDRAW_MARK_FILLED_DIAMOND || kind == GDRAW_MARK_FILLED_SQUARE ? GDRAW_FILL
                                                                                : GDRAW_OUTLINE;
}

void seg(GdiDc* dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    gdi_move_to(dc, x1, y1, nullptr);
    gdi_line_to(dc, x2, y2);
}

// One marker of a kind at (x, y) with half sizes hw, hh.
void marker(GdiDc* dc, int kind, int32_t x, int32_t y, int32_t hw, int32_t hh) {
    switch (kind) {
    case GDRAW_MARK_CIRCLE:
        gdi_ellipse(dc, x - hw, y + hh, x + hw, y - hh);
        break;
    case GDRAW_MARK_DIAMOND:
    case GDRAW_MARK_FILLED_DIAMOND: {
        GdiPoint p[5] = {{x - hw, y}, {x, y - hh}, {x + hw, y}, {x, y + hh}, {x - hw, y}};
        gdi_polygon(dc, p, 5);
        break;
    }
    case GDRAW_MARK_SQUARE:
    case GDRAW_MARK_FILLED_SQUARE:
        gdi_rectangle(dc, x - hw, y - hh, x + hw, y + hh);
        break;
    case GDRAW_MARK_TRIANGLE: {
        // The base lies at y - hh and the apex at y + hh, so the triangle points up where y grows
        // upwards.
        GdiPoint p[4] = {{x - hw, y - hh}, {x + hw, y - hh}, {x, y + hh}, {x - hw, y - hh}};
        gdi_polygon(dc, p, 4);
        break;
    }
    case GDRAW_MARK_PLUS:
        seg(dc, x - hw, y, x + hw, y);
        seg(dc, x, y + hh, x, y - hh);
        break;
    // Any kind without a case of its own is drawn as a diagonal cross.
    default:
        seg(dc, x - hw, y + hh, x + hw, y - hh);
        seg(dc, x - hw, y - hh, x + hw, y + hh);
        break;
    }
}

// Half sizes of the markers from the ten-pixel size, at least 1.
void half_sizes(DrawingRecord* drawing, int32_t* hw, int32_t* hh) {
    // Halving can reach 0, as 1 / 2 does, and the lower limit of 1 then keeps the marker from
    // collapsing to a point.
    int32_t w = 10, h = 10;
    gdraw_ten_pixel_size(drawing, &w, &h);
    *hw = std::max(1, w / 2);
    *hh = std::max(1, h / 2);
}

} // namespace

void gdraw_marker_setup(DrawingRecord* drawing, const GdrawMarkerSpec* spec, int mode) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !spec)
        return;
    // gdraw_markers reads the kind back from the record, so this setup must come before it. Line
    // and fill get the same colour, which lets outlined and filled kinds look alike.
    rec->marker_kind = spec->kind;
    LineRecord line = {1, 0, int32_t(spec->colour), 0};
    FillRecord fill = {1, 0, spec->colour, spec->colour};
    gdraw_set_pen(drawing, &line, mode);
    gdraw_set_brush(drawing, &fill, mode);
}

void gdraw_markers(DrawingRecord* drawing, const GobjPoint* points, int count) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !points || count <= 0)
        return;
    GdrawDcHold hold(rec);
    if (!hold.dc())
        return;
    int32_t hw, hh;
    half_sizes(drawing, &hw, &hh);
    int kind = rec->marker_kind;
    // One selection serves all the points, since kind and colour do not change within the call.
    gdraw_select_outline_fill(rec, marker_flags(kind));
    for (int i = 0; i < count; i++)
        marker(hold.dc(), kind, points[i].x, points[i].y, hw, hh);
}

void gdraw_markers_coloured(DrawingRecord* drawing, const GobjPoint* points,
                            const uint32_t* colours, int count, int kind) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !points || !colours || count <= 0)
        return;
    GdrawDcHold hold(rec);
    if (!hold.dc())
        return;
    int32_t hw, hh;
    half_sizes(drawing, &hw, &hh);
    for (int i = 0; i < count; i++) {
        // Pen and brush are remade only where a run of equal colours starts: A, A, B does it at
        // points 0 and 2. The selection is repeated after them so that the new run is drawn with
        // the new pair. The kind comes from the parameter, and rec->marker_kind is neither read
        // nor changed.
        if (i == 0 || colours[i] != colours[i - 1]) {
            LineRecord line = {1, 0, int32_t(colours[i]), 1};
            FillRecord fill = {1, 0, colours[i], colours[i]};
            gdraw_set_pen(drawing, &line, 0);
            gdraw_set_brush(drawing, &fill, 0);
            gdraw_select_outline_fill(rec, marker_flags(kind));
        }
        marker(hold.dc(), kind, points[i].x, points[i].y, hw, hh);
    }
}
