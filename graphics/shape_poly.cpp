// shape_poly: the POLYGON, LINE and PARABOLA class procedures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gobj_matrix.h"
#include "graphics/shape.h"
#include "graphics/shape_int.h"

namespace {

// Messages every point shape answers alike (3, 12, 13, 18, 19, 62, 63);
// -1 for any other.
int common_message(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    // Runs before the class data is fetched. The shape procedures return any answer of 0 or more
    // at once, so -1 is kept for "not handled here".
    switch (msg) {
    case GOM_PREPARE:
        gobj_send_attached_run(drawing, obj, msg, arg);
        return 1;
    case GOM_SET_FILL:
        if (arg)
            obj->fill = *static_cast<FillRecord*>(arg);
        return 1;
    case GOM_SET_LINE:
        if (arg)
            obj->line = *static_cast<LineRecord*>(arg);
        return 1;
    case GOM_ROTATE:
    case GOM_UNROTATE:
    case GOM_MOVE:
    case GOM_RESIZE:
        return shape_matrix_message(obj, msg, arg);
    default:
        return -1;
    }
}

// Smallest and largest coordinates of n points, smaller first.
void points_bounds(const GobjPoint* p, int n, ObjRect* r) {
    *r = {p[0].x, p[0].y, p[0].x, p[0].y};
    // Starts from p[0], so n must be at least 1.
    for (int i = 1; i < n; i++) {
        r->x1 = std::min(r->x1, p[i].x);
        r->y1 = std::min(r->y1, p[i].y);
        r->x2 = std::max(r->x2, p[i].x);
        r->y2 = std::max(r->y2, p[i].y);
    }
}

// Middle of a and b, the difference halved toward zero.
GobjPoint middle(GobjPoint a, GobjPoint b) {
    // The result depends on the order: 10 and 15 give 12, but 15 and 10 give 13. The difference is
    // taken in 64 bits so that distant points do not overflow.
    return {int32_t(a.x + (int64_t(b.x) - a.x) / 2), int32_t(a.y + (int64_t(b.y) - a.y) / 2)};
}

// Point-list query/set of one point of a fixed array: sub-codes base.. base+n-1.
int point_query(ObjRecord* obj, GobjPoint* stored, int n, int16_t base, GobjQuery* q, bool set) {
    // The code is checked against the array length before it serves as an index. With base 4352
    // and n = 2 only 4352 and 4353 pass.
    if (!q || q->code < base || q->code >= base + n || !q->value)
        return 0;
    if (set) {
        // Stored as given; the callers have released the matrix beforehand, so the value counts as
        // a final coordinate.
        stored[q->code - base] = *static_cast<GobjPoint*>(q->value);
        return 1;
    }
    // The whole array is copied and transformed, so the stored points stay in their untransformed
    // state.
    std::vector<GobjPoint> copy(stored, stored + n);
    gdraw_transform_points(obj, copy.data(), int16_t(n));
    *static_cast<GobjPoint*>(q->value) = copy[q->code - base];
    return 1;
}

// ---------------------------------------------------------------------------
// LINE

int line_edit(DrawingRecord* drawing, LineData* l, int16_t msg, PointBuf* pb, ObjRecord* obj) {
    // The two ends are edited in the point buffer, and only GOM_SET_POINTS writes them into the
    // object.
    if (!pb)
        return 0;
    switch (msg) {
    case GOM_SET_POINTS:
        if (pb->count >= 2 && pb->points) {
            l->p[0] = pb->points[0];
            l->p[1] = pb->points[1];
        }
        // The buffer holds final coordinates, so a matrix left in place would transform them
        // again.
        gobj_matrix_free(obj);
        return 1;
    case GOM_GET_POINTS:
        if (gobj_points_reserve(pb, 2) != 0)
            return 0;
        // The stored ends are copied first and then transformed inside the buffer, which leaves
        // the object unchanged.
        pb->points[0] = l->p[0];
        pb->points[1] = l->p[1];
        gdraw_transform_points(obj, pb->points, 2);
        pb->count = pb->handles = 2;
        return 2;
    case GOM_TRACK:
        if (pb->count >= 2 && pb->points) {
            gdraw_rubberband_pen(drawing);
            gdraw_line(drawing, pb->points, GDRAW_OUTLINE);
        }
        return 1;
    case GOM_SET_POINT:
        if (pb->points && pb->moved >= 0 && pb->moved < pb->count)
            pb->points[pb->moved] = pb->cursor;
        return 1;
    case GOM_START_POINTS:
        // A line that already has two points is not started again; the test comes first, so no
        // memory is reserved for it.
        if (pb->count > 1 || gobj_points_reserve(pb, 2) != 0)
            return 0;
        pb->points[0] = pb->points[1] = pb->cursor;
        pb->count = 2;
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// PARABOLA

// Middle of two coordinates rounded up, in 64 bits (the 32-bit 16.16 sum
// overflowed once |a + b| reached 32768).
int32_t middle_up(int32_t a, int32_t b) {
    // Adding 0xFFFF before the shift rounds up: 3 and 4 give 229376 + 65535, shifted to 4. For -3
    // and -4 the result is -3, so up means toward the larger value.
    int64_t sum = (int64_t(a) << 16) + (int64_t(b) << 16);
    return int32_t((sum / 2 + 0xFFFF) >> 16);
}

// A quadratic curve lies within the hull of its ends and the middles of its two control legs, so
// the control point itself is left out. Ends (0,0) and (20,0) with control (10,20) give middles
// (5,10) and (15,10), hence a height of 10, which is where the curve peaks.
void parabola_bounds(const GobjPoint p[3], ObjRect* r) {
    GobjPoint q[4] = {p[0], p[2], {middle_up(p[0].x, p[1].x), middle_up(p[0].y, p[1].y)},
                      {middle_up(p[1].x, p[2].x), middle_up(p[1].y, p[2].y)}};
    points_bounds(q, 4, r);
}

// Control point of the curve from start to end through the middle handle m.
GobjPoint control_of(GobjPoint start, GobjPoint end, GobjPoint m) {
    // The curve passes halfway between the chord's middle and the control point, so the control
    // lies twice as far out as the handle. Ends (0,0) and (20,0) with handle (10,10) give control
    // (10,20).
    GobjPoint mid = middle(start, end);
    return {int32_t(2 * int64_t(m.x) - mid.x), int32_t(2 * int64_t(m.y) - mid.y)};
}

// The buffer holds start, end and the handle on the curve, while the object holds start, control
// and end. Each exchange between the two therefore reorders the points and converts the third.
int parabola_edit(DrawingRecord* drawing, ParabolaData* pd, int16_t msg, PointBuf* pb,
                  ObjRecord* obj) {
    if (!pb)
        return 0;
    switch (msg) {
    case GOM_SET_POINTS:
        if (pb->count >= 3 && pb->points) {
            pd->p[0] = pb->points[0];
            pd->p[2] = pb->points[1];
            pd->p[1] = control_of(pb->points[0], pb->points[1], pb->points[2]);
        } else if (pb->count == 2 && pb->points) {
            // With no handle yet the control goes to the middle of the chord, which makes the
            // curve a straight line.
            pd->p[0] = pb->points[0];
            pd->p[2] = pb->points[1];
            pd->p[1] = middle(pb->points[0], pb->points[1]);
        }
        gobj_matrix_free(obj);
        return 1;
    case GOM_GET_POINTS: {
        if (gobj_points_reserve(pb, 3) != 0)
            return 0;
        GobjPoint p[3] = {pd->p[0], pd->p[1], pd->p[2]};
        // Transformed before the handle is derived, so the handle fits the curve as it is drawn.
        gdraw_transform_points(obj, p, 3);
        GobjPoint mid = middle(p[0], p[2]);
        pb->points[0] = p[0];
        pb->points[1] = p[2];
        // Reverses control_of: chord middle (10,0) and control (10,20) give handle (10,10).
        // Without a matrix this is exact, because the control was placed at an even distance from
        // the chord's middle.
        pb->points[2] = middle(mid, p[1]);
        pb->count = pb->handles = 3;
        return 3;
    }
    case GOM_TRACK:
        if (pb->count <= 0 || !pb->points)
            return 1;
        gdraw_rubberband_pen(drawing);
        // Until the handle exists the chord is shown; a single point gives a line of zero length.
        if (pb->count < 3) {
            GobjPoint l[2] = {pb->points[0], pb->count > 1 ? pb->points[1] : pb->points[0]};
            gdraw_line(drawing, l, GDRAW_OUTLINE);
        } else {
            // Same conversion as in GOM_SET_POINTS, so the preview has the shape that will be
            // stored.
            GobjPoint p[3] = {pb->points[0],
                              control_of(pb->points[0], pb->points[1], pb->points[2]),
                              pb->points[1]};
            gdraw_parabola(drawing, p, GDRAW_OUTLINE);
        }
        return 1;
    case GOM_SET_POINT:
        if (pb->points && pb->moved >= 0 && pb->moved < pb->count)
            pb->points[pb->moved] = pb->cursor;
        return 1;
    case GOM_START_POINTS: {
        if (pb->count >= 3 || gobj_points_reserve(pb, 3) != 0)
            return 0;
        // Remembered before the count changes: the first call must stop at two points and the next
        // one adds the handle.
        bool was_empty = pb->count == 0;
        if (was_empty) {
            pb->points[0] = pb->points[1] = pb->cursor;
            pb->count = 2;
        }
        // Written on the first call too, though the count of 2 does not include it then.
        pb->points[2] = pb->cursor;
        if (!was_empty)
            pb->count = 3;
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

// Dispatches one message for a LINE. The shared messages are taken by common_message; the rest see
// a transformed copy of the two ends.
int line_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!obj)
        return 0;
    int r = common_message(drawing, obj, msg, arg);
    if (r >= 0)
        return r;
    auto* l = static_cast<LineData*>(gobj_data(obj));
    // The copy is made before the switch, so GOM_SET and GOM_SET_POINTS, which free the matrix,
    // must work on the stored points instead.
    GobjPoint p[2] = {l->p[0], l->p[1]};
    gdraw_transform_points(obj, p, 2);
    switch (msg) {
    case GOM_PAINT:
        if (gobj_send_attached(drawing, obj, GOM_DRAW, arg))
            return 1;
        [[fallthrough]];
    case GOM_DRAW:
        // Only the pen is selected, since a line has no interior to fill.
        gdraw_set_pen(drawing, &obj->line, 0);
        gdraw_line(drawing, p, GDRAW_OUTLINE);
        return 1;
    case GOM_ERASE:
        // Redraws the line with whatever pen is current, so the caller selects the erasing pen
        // first.
        gdraw_line(drawing, p, GDRAW_OUTLINE);
        return 1;
    case GOM_OUTLINE:
        gdraw_line(drawing, p, arg ? int(GDRAW_IN_PATH) : int(GDRAW_OUTLINE));
        return 1;
    case GOM_QUERY:
    case GOM_SET:
        // Released before the store so that the new end is not transformed later.
        if (msg == GOM_SET)
            gobj_matrix_free(obj);
        return point_query(obj, l->p, 2, 4352, static_cast<GobjQuery*>(arg), msg == GOM_SET);
    case GOM_BOUNDS:
        if (arg)
            points_bounds(p, 2, static_cast<ObjRect*>(arg));
        shape_clear_rotated(obj);
        return 1;
    case GOM_END_POINTS:
        // Copies both ends, so the caller's buffer must have room for two points.
        if (arg)
            std::memcpy(arg, p, sizeof(p));
        return 1;
    case GOM_COPY_DATA:
        return gobj_copy_class_data(drawing, obj, arg);
    case GOM_REVERSE:
        // Swaps the stored ends, not the copy; the matrix stays valid because it treats both
        // points alike.
        std::swap(l->p[0], l->p[1]);
        return 1;
    case GOM_SET_POINTS:
    case GOM_GET_POINTS:
    case GOM_TRACK:
    case GOM_SET_POINT:
    case GOM_START_POINTS:
        return line_edit(drawing, l, msg, static_cast<PointBuf*>(arg), obj);
    case GOM_POINT_COUNT:
        return 2;
    case GOM_APPLY_TRANSFORM:
        // Writes the transform into the stored ends; the matrix may only be freed after that.
        gdraw_transform_points(obj, l->p, 2);
        obj->flags &= ~uint32_t(GOBJ_F_ROT_CENTRE);
        gobj_matrix_free(obj);
        return 1;
    default:
        return 0; // 93 included: a LINE is no static picture
    }
}

// Works like line_shape_proc with three points: start, control and end, in stored order.
int parabola_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!obj)
        return 0;
    int r = common_message(drawing, obj, msg, arg);
    if (r >= 0)
        return r;
    auto* pd = static_cast<ParabolaData*>(gobj_data(obj));
    GobjPoint p[3] = {pd->p[0], pd->p[1], pd->p[2]};
    gdraw_transform_points(obj, p, 3);
    switch (msg) {
    case GOM_PAINT:
        if (gobj_send_attached(drawing, obj, GOM_DRAW, arg))
            return 1;
        [[fallthrough]];
    case GOM_DRAW:
        // The selection of brush and pen happens while the arguments are evaluated, before the
        // curve is drawn.
        if (!(obj->flags & GOBJ_F_NOT_DRAWN))
            gdraw_parabola(drawing, p, shape_select_own(drawing, obj));
        return 1;
    case GOM_ERASE:
        gdraw_parabola(drawing, p, GDRAW_FILL);
        return 1;
    case GOM_OUTLINE:
        gdraw_parabola(drawing, p, arg ? int(GDRAW_IN_PATH) : int(GDRAW_OUTLINE));
        return 1;
    case GOM_QUERY:
    case GOM_SET:
        if (msg == GOM_SET)
            gobj_matrix_free(obj);
        // Codes 4608 to 4610 address the stored order, so 4609 is the control point and not the
        // handle that editing shows.
        return point_query(obj, pd->p, 3, 4608, static_cast<GobjQuery*>(arg), msg == GOM_SET);
    case GOM_BOUNDS:
        if (arg)
            parabola_bounds(p, static_cast<ObjRect*>(arg));
        shape_clear_rotated(obj);
        return 1;
    case GOM_END_POINTS:
        if (arg) {
            auto* out = static_cast<GobjPoint*>(arg);
            // Skips p[1], since the curve does not in general pass through its control point.
            out[0] = p[0];
            out[1] = p[2];
        }
        return 1;
    case GOM_COPY_DATA:
        return gobj_copy_class_data(drawing, obj, arg);
    case GOM_REVERSE:
        // Exchanging the ends is enough: the same control point gives the same curve, run in the
        // other direction.
        std::swap(pd->p[0], pd->p[2]);
        return 1;
    case GOM_SET_POINTS:
    case GOM_GET_POINTS:
    case GOM_TRACK:
    case GOM_SET_POINT:
    case GOM_START_POINTS:
        return parabola_edit(drawing, pd, msg, static_cast<PointBuf*>(arg), obj);
    case GOM_POINT_COUNT:
        return 3;
    case GOM_APPLY_TRANSFORM:
        // The control point is transformed along with the ends, so the curve keeps its form when
        // the matrix is then dropped.
        gdraw_transform_points(obj, pd->p, 3);
        obj->flags &= ~uint32_t(GOBJ_F_ROT_CENTRE);
        gobj_matrix_free(obj);
        return 1;
    case GOM_STATIC:
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// POLYGON

namespace {

// Sub-codes of POLYGON queries and sets.
enum { POLY_POINTS = 768, POLY_FLAGS = 769, POLY_COUNT = 770 };

// The transformed copy of a polygon's points (empty when it has none).
std::vector<GobjPoint> poly_copy(ObjRecord* obj, const PolygonData* pd) {
    // A vector keeps the stored list untouched and frees itself on each return path. Callers must
    // expect it to be empty.
    std::vector<GobjPoint> v;
    if (pd->points && pd->count > 0)
        v.assign(pd->points, pd->points + pd->count);
    if (!v.empty())
        gdraw_transform_points(obj, v.data(), int16_t(v.size()));
    return v;
}

void poly_draw(DrawingRecord* drawing, ObjRecord* obj, const PolygonData* pd, int mode) {
    std::vector<GobjPoint> v = poly_copy(obj, pd);
    // Fewer than two points make no line, so nothing is sent to the drawing.
    if (v.size() < 2)
        return;
    // A temporary record that borrows the vector's memory, valid only during this call. The flags
    // go along so that a spline is still drawn as one.
    PolygonData copy = {pd->count, pd->flags, v.data()};
    gdraw_polyline(drawing, &copy, mode);
}

// The flag decides how the stored list is read: as plain corners, or as cubic Bezier points where
// neighbouring segments share a joint.
bool is_spline(const PolygonData* pd) {
    return (pd->flags & GDRAW_LIST_BEZIER) != 0;
}

// Extends r by p: minimum truncated toward zero, maximum plus 0.5 truncated.
void extend(ObjRect* r, double x, double y) {
    // For x = 3.7 the minimum is compared with 3 and the maximum with 4, so a fractional
    // coordinate widens the rectangle on both sides.
    r->x1 = std::min(r->x1, int32_t(std::trunc(x)));
    r->y1 = std::min(r->y1, int32_t(std::trunc(y)));
    r->x2 = std::max(r->x2, int32_t(std::trunc(x + 0.5)));
    r->y2 = std::max(r->y2, int32_t(std::trunc(y + 0.5)));
}

// Fractional coordinates, so that repeated halving does not round at each level.
struct Pt {
    double x, y;
};

Pt mid(Pt a, Pt b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// De Casteljau halving of a cubic segment to depth; the rect is extended by
// the control points of every piece at the last depth.
void casteljau(const Pt q[4], int depth, ObjRect* r) {
    // The four points of each piece enclose it, so measuring them covers the curve between them as
    // well, up to the rounding in extend.
    if (depth == 0) {
        for (int i = 0; i < 4; i++)
            extend(r, q[i].x, q[i].y);
        return;
    }
    // Three rounds of middles split the segment: m lies on the curve and becomes the end of the
    // left piece and the start of the right one.
    Pt a = mid(q[0], q[1]), b = mid(q[1], q[2]), c = mid(q[2], q[3]);
    Pt d = mid(a, b), e = mid(b, c), m = mid(d, e);
    Pt left[4] = {q[0], a, d, m}, right[4] = {m, e, c, q[3]};
    casteljau(left, depth - 1, r);
    casteljau(right, depth - 1, r);
}

void poly_bounds(ObjRecord* obj, const PolygonData* pd, ObjRect* r) {
    std::vector<GobjPoint> v = poly_copy(obj, pd);
    // With no points the caller's rectangle is left as it was.
    if (v.empty())
        return;
    *r = {v[0].x, v[0].y, v[0].x, v[0].y};
    if (!is_spline(pd)) {
        for (const GobjPoint& p : v)
            extend(r, p.x, p.y);
    } else {
        // Neighbouring segments share a point, hence the step of 3: seven points give segments
        // starting at 0 and 3.
        for (size_t i = 0; i + 3 < v.size(); i += 3) {
            Pt q[4];
            for (int k = 0; k < 4; k++)
                q[k] = {double(v[i + k].x), double(v[i + k].y)};
            // Depth 3 splits each segment into 8 pieces.
            casteljau(q, 3, r);
        }
        for (const GobjPoint& p : v) // points past the last whole segment
            extend(r, p.x, p.y);
    }
    gobj_rect_normalise(r);
}

// Handles of a spline from its Bezier points.
std::vector<GobjPoint> to_handles(const GobjPoint* p, int n) {
    std::vector<GobjPoint> h;
    if (n <= 0)
        return h;
    h.push_back(p[0]);
    int i = 1;
    // Inner joints are left out because to_bezier rebuilds them. Seven points p0 to p6 become p0,
    // p1, p2, p4, p5, p6; the last segment keeps its end point.
    while (n - i >= 3) {
        if (n - i == 3) {
            h.insert(h.end(), p + i, p + i + 3);
            return h;
        }
        h.push_back(p[i]);
        h.push_back(p[i + 1]);
        i += 3;
    }
    // Takes over the one or two points left when the list does not consist of whole segments.
    h.insert(h.end(), p + i, p + n);
    return h;
}

// Bezier points (1 + 3k) from a spline's handles.
std::vector<GobjPoint> to_bezier(const GobjPoint* h, int n) {
    std::vector<GobjPoint> b;
    if (n <= 0)
        return b;
    b.push_back(h[0]);
    int i = 1;
    // Each pair of handles makes a segment that ends midway to the next handle. Six handles h0 to
    // h5 give h0, h1, h2, middle of h2 and h3, h3, h4, h5. A joint that was not in the middle
    // before is therefore moved there.
    while (n - i > 2) {
        b.push_back(h[i]);
        b.push_back(h[i + 1]);
        if (n - i == 3) {
            b.push_back(h[i + 2]);
            return b;
        }
        b.push_back(middle(h[i + 1], h[i + 2]));
        i += 2;
    }
    // Reached with an incomplete last segment. The final handle is repeated until the length is 1
    // + 3k: two handles give h0, h1, h1, h1, and five give seven points. A single handle stays
    // alone.
    int left = n - i; // one or two handles
    for (int k = 0; k < left; k++)
        b.push_back(h[i + k]);
    if (left > 0)
        while ((b.size() - 1) % 3 != 0)
            b.push_back(h[n - 1]);
    return b;
}

// Replaces the stored points by n points (nothing stored for n = 0).  0 when
// memory runs out (the points are then unchanged).
int poly_store(PolygonData* pd, const GobjPoint* p, int n) {
    // The count is kept in 16 bits, so a longer list is refused before anything changes.
    if (n > INT16_MAX)
        return 0;
    // With an unchanged count the existing block is reused and no memory is needed.
    if (n != pd->count || !pd->points) {
        GobjPoint* fresh = nullptr;
        if (n > 0) {
            // The new block is obtained before the old one is released, so a failure leaves the
            // polygon intact.
            fresh = static_cast<GobjPoint*>(gobj_mem_alloc(size_t(n) * sizeof(GobjPoint)));
            if (!fresh)
                return 0;
        }
        // The copy follows this release, so p must not point into the old block.
        gobj_mem_free(pd->points);
        pd->points = fresh;
        pd->count = int16_t(n);
    }
    if (n > 0)
        std::memcpy(pd->points, p, size_t(n) * sizeof(GobjPoint));
    return 1;
}

// Points are answered after the matrix and set as final coordinates. A query for them returns how
// many were copied, not simply 1.
int poly_query(ObjRecord* obj, PolygonData* pd, GobjQuery* q, bool set) {
    if (!q)
        return 0;
    switch (q->code) {
    case POLY_POINTS: {
        // The auxiliary field is the byte size of the buffer, an unsigned
        // 16-bit word: up to 65528 bytes, the 8191 points a drawing holds.
        const int bytes = uint16_t(q->aux);
        // A null buffer is accepted only with size 0, which on a set empties the polygon.
        if (bytes > 0 && !q->value)
            return 0;
        if (set) {
            // Eight bytes make a point and a remainder is ignored: 20 bytes store two points. The
            // matrix is freed only after success, so a failed set leaves the object as it was.
            if (!poly_store(pd, static_cast<GobjPoint*>(q->value), bytes / 8))
                return 0;
            gobj_matrix_free(obj);
            return 1;
        }
        std::vector<GobjPoint> v = poly_copy(obj, pd);
        // Limited by the buffer as well as the list: ten points into 40 bytes copies five and
        // returns 5.
        int n = std::min(int(v.size()), bytes / 8);
        if (n > 0)
            std::memcpy(q->value, v.data(), size_t(n) * sizeof(GobjPoint));
        return n;
    }
    case POLY_FLAGS:
        if (!q->value)
            return 0;
        // The low three bits are replaced and the stored higher ones kept: 0x0D set with 2 gives
        // 0x0A.
        if (set)
            pd->flags = int16_t((pd->flags & ~7) | *static_cast<int16_t*>(q->value));
        else
            *static_cast<int16_t*>(q->value) = pd->flags;
        return 1;
    case POLY_COUNT:
        // The count is read-only here; it changes when points are stored, which keeps it in step
        // with the allocated block.
        if (set || !q->value)
            return 0;
        *static_cast<int16_t*>(q->value) = pd->count;
        return 1;
    default:
        return 0;
    }
}

// The cast is needed only because the record's pointer is not const; the list is borrowed for the
// call.
void draw_list(DrawingRecord* drawing, const GobjPoint* p, int n, int16_t flags) {
    PolygonData l = {int16_t(n), flags, const_cast<GobjPoint*>(p)};
    gdraw_polyline(drawing, &l, GDRAW_OUTLINE);
}

// For a spline the buffer holds handles while the object holds Bezier points, so to_bezier and
// to_handles stand between the two. For other polygons both lists are the same.
int poly_edit(DrawingRecord* drawing, ObjRecord* obj, PolygonData* pd, int16_t msg, PointBuf* pb) {
    if (!pb)
        return 0;
    switch (msg) {
    case GOM_SET_POINTS: {
        // The old points go first, so if storing the new ones fails the polygon is left empty
        // rather than unchanged.
        gobj_mem_free(pd->points);
        pd->points = nullptr;
        pd->count = 0;
        // A missing buffer counts as zero points, so the null pointer is not read.
        int n = pb->points ? pb->count : 0;
        if (is_spline(pd)) {
            std::vector<GobjPoint> b = to_bezier(pb->points, n);
            poly_store(pd, b.data(), int(b.size()));
        } else {
            poly_store(pd, pb->points, n);
        }
        gobj_matrix_free(obj);
        return 1;
    }
    case GOM_GET_POINTS: {
        if (pd->count < 2 || !pd->points)
            return 0;
        // The points are transformed first and the handles derived from the result, so they match
        // the drawn curve.
        std::vector<GobjPoint> v = poly_copy(obj, pd);
        if (is_spline(pd))
            v = to_handles(v.data(), int(v.size()));
        // Emptied before the reserve, so that a failure does not leave old points counted in the
        // buffer.
        pb->count = 0;
        if (gobj_points_reserve(pb, int(v.size())) != 0)
            return 0;
        std::memcpy(pb->points, v.data(), v.size() * sizeof(GobjPoint));
        pb->count = int16_t(v.size());
        // The same fixed number that GOM_POINT_COUNT answers, not the number of points copied.
        pb->handles = 8192;
        return pb->count;
    }
    case GOM_TRACK:
        if (pb->count <= 0 || !pb->points)
            return 1;
        gdraw_rubberband_pen(drawing);
        if (is_spline(pd)) {
            // Uses the same conversion as GOM_SET_POINTS, so the preview shows the curve that will
            // be stored.
            std::vector<GobjPoint> b = to_bezier(pb->points, pb->count);
            draw_list(drawing, b.data(), int(b.size()), GDRAW_LIST_BEZIER);
        } else if (pb->tracking == 2 && pb->grabbed == 0 && pb->count >= 2) {
            // Draws just the last leg: with five points, the one from point 3 to point 4.
            draw_list(drawing, pb->points + pb->count - 2, 2, 0);
        } else {
            draw_list(drawing, pb->points, pb->count, 0);
        }
        return 1;
    case GOM_SET_POINT:
        if (pb->points && pb->moved >= 0 && pb->moved < pb->count)
            pb->points[pb->moved] = pb->cursor;
        return 1;
    case GOM_START_POINTS:
        if (gobj_points_reserve(pb, 3) != 0)
            return 0;
        // The first call fills points 0 and 1 and ends at count 2; each later call adds one. The
        // slot after the last counted point is also set to the cursor but stays outside the count.
        if (pb->count == 0)
            pb->points[pb->count++] = pb->cursor;
        pb->points[pb->count++] = pb->cursor;
        pb->points[pb->count] = pb->cursor;
        return 1;
    default:
        return 0;
    }
}

} // namespace

// Dispatches one message for a POLYGON. The stored list may be missing, so the branches that read
// it check for that or go through poly_copy.
int polygon_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!obj)
        return 0;
    int r = common_message(drawing, obj, msg, arg);
    if (r >= 0)
        return r;
    auto* pd = static_cast<PolygonData*>(gobj_data(obj));
    switch (msg) {
    case GOM_PAINT:
        if (gobj_send_attached(drawing, obj, GOM_DRAW, arg))
            return 1;
        [[fallthrough]];
    case GOM_DRAW:
        // An empty polygon is skipped before shape_select_own, so the drawing's brush and pen are
        // not changed for nothing.
        if (!(obj->flags & GOBJ_F_NOT_DRAWN) && pd->count > 0 && pd->points)
            poly_draw(drawing, obj, pd, shape_select_own(drawing, obj));
        return 1;
    case GOM_ERASE:
        // Takes the object's own mode bits but selects nothing, so the current brush and pen do
        // the erasing.
        poly_draw(drawing, obj, pd, shape_own_mode(obj));
        return 1;
    case GOM_OUTLINE:
        poly_draw(drawing, obj, pd, arg ? int(GDRAW_IN_PATH) : int(GDRAW_OUTLINE));
        return 1;
    case GOM_QUERY:
    case GOM_SET:
        return poly_query(obj, pd, static_cast<GobjQuery*>(arg), msg == GOM_SET);
    case GOM_BOUNDS:
        if (arg)
            poly_bounds(obj, pd, static_cast<ObjRect*>(arg));
        shape_clear_rotated(obj);
        return 1;
    case GOM_END_POINTS: {
        std::vector<GobjPoint> v = poly_copy(obj, pd);
        // Gives the first and last transformed point; an empty polygon leaves the caller's two
        // points as they were.
        if (arg && !v.empty()) {
            auto* out = static_cast<GobjPoint*>(arg);
            out[0] = v.front();
            out[1] = v.back();
        }
        return 1;
    }
    case GOM_COPY_DATA:
        return gobj_copy_class_data(drawing, obj, arg);
    case GOM_REVERSE:
        // Works for a spline too: a list of 1 + 3k Bezier points read backwards is again such a
        // list, describing the same curve.
        if (pd->points && pd->count > 1)
            std::reverse(pd->points, pd->points + pd->count);
        return 1;
    case GOM_SET_POINTS:
    case GOM_GET_POINTS:
    case GOM_TRACK:
    case GOM_SET_POINT:
    case GOM_START_POINTS:
        return poly_edit(drawing, obj, pd, msg, static_cast<PointBuf*>(arg));
    case GOM_POINT_COUNT:
        return 8192;
    case GOM_APPLY_TRANSFORM:
        // Transforms the stored list in place; the matrix is released afterwards, even when there
        // were no points to transform.
        if (pd->points && pd->count > 0)
            gdraw_transform_points(obj, pd->points, pd->count);
        obj->flags &= ~uint32_t(GOBJ_F_ROT_CENTRE);
        gobj_matrix_free(obj);
        return 1;
    case GOM_STATIC:
        return 1;
    default:
        return 0;
    }
}
