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
    for (int i = 1; i < n; i++) {
        r->x1 = std::min(r->x1, p[i].x);
        r->y1 = std::min(r->y1, p[i].y);
        r->x2 = std::max(r->x2, p[i].x);
        r->y2 = std::max(r->y2, p[i].y);
    }
}

// Middle of a and b, the difference halved toward zero.
GobjPoint middle(GobjPoint a, GobjPoint b) {
    return {int32_t(a.x + (int64_t(b.x) - a.x) / 2), int32_t(a.y + (int64_t(b.y) - a.y) / 2)};
}

// Point-list query/set of one point of a fixed array: sub-codes base.. base+n-1.
int point_query(ObjRecord* obj, GobjPoint* stored, int n, int16_t base, GobjQuery* q, bool set) {
    if (!q || q->code < base || q->code >= base + n || !q->value)
        return 0;
    if (set) {
        stored[q->code - base] = *static_cast<GobjPoint*>(q->value);
        return 1;
    }
    std::vector<GobjPoint> copy(stored, stored + n);
    gdraw_transform_points(obj, copy.data(), int16_t(n));
    *static_cast<GobjPoint*>(q->value) = copy[q->code - base];
    return 1;
}

// ---------------------------------------------------------------------------
// LINE

int line_edit(DrawingRecord* drawing, LineData* l, int16_t msg, PointBuf* pb, ObjRecord* obj) {
    if (!pb)
        return 0;
    switch (msg) {
    case GOM_SET_POINTS:
        if (pb->count >= 2 && pb->points) {
            l->p[0] = pb->points[0];
            l->p[1] = pb->points[1];
        }
        gobj_matrix_free(obj);
        return 1;
    case GOM_GET_POINTS:
        if (gobj_points_reserve(pb, 2) != 0)
            return 0;
        pb->points[0] = l->p[0];
        pb->points[1] = l->p[1];
        gdraw_transform_points(obj, pb->points, 2);
        pb->count = pb->handles = 2;
        return 2;
    case GOM_TRACK:
        if (pb->count >= 2 && pb->points) {
            gdraw_rubberband_pen(drawing);
            gdraw_line(drawing, pb->points, 0);
        }
        return 1;
    case GOM_SET_POINT:
        if (pb->points && pb->moved >= 0 && pb->moved < pb->count)
            pb->points[pb->moved] = pb->cursor;
        return 1;
    case GOM_START_POINTS:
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
    int64_t sum = (int64_t(a) << 16) + (int64_t(b) << 16);
    return int32_t((sum / 2 + 0xFFFF) >> 16);
}

void parabola_bounds(const GobjPoint p[3], ObjRect* r) {
    GobjPoint q[4] = {p[0], p[2], {middle_up(p[0].x, p[1].x), middle_up(p[0].y, p[1].y)},
                      {middle_up(p[1].x, p[2].x), middle_up(p[1].y, p[2].y)}};
    points_bounds(q, 4, r);
}

// Control point of the curve from start to end through the middle handle m.
GobjPoint control_of(GobjPoint start, GobjPoint end, GobjPoint m) {
    GobjPoint mid = middle(start, end);
    return {int32_t(2 * int64_t(m.x) - mid.x), int32_t(2 * int64_t(m.y) - mid.y)};
}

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
        gdraw_transform_points(obj, p, 3);
        GobjPoint mid = middle(p[0], p[2]);
        pb->points[0] = p[0];
        pb->points[1] = p[2];
        pb->points[2] = middle(mid, p[1]);
        pb->count = pb->handles = 3;
        return 3;
    }
    case GOM_TRACK:
        if (pb->count <= 0 || !pb->points)
            return 1;
        gdraw_rubberband_pen(drawing);
        if (pb->count < 3) {
            GobjPoint l[2] = {pb->points[0], pb->count > 1 ? pb->points[1] : pb->points[0]};
            gdraw_line(drawing, l, 0);
        } else {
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
        bool was_empty = pb->count == 0;
        if (was_empty) {
            pb->points[0] = pb->points[1] = pb->cursor;
            pb->count = 2;
        }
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

int line_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!obj)
        return 0;
    int r = common_message(drawing, obj, msg, arg);
    if (r >= 0)
        return r;
    auto* l = static_cast<LineData*>(gobj_data(obj));
    GobjPoint p[2] = {l->p[0], l->p[1]};
    gdraw_transform_points(obj, p, 2);
    switch (msg) {
    case GOM_PAINT:
        if (gobj_send_attached(drawing, obj, GOM_DRAW, arg))
            return 1;
        [[fallthrough]];
    case GOM_DRAW:
        gdraw_set_pen(drawing, &obj->line, 0);
        gdraw_line(drawing, p, 0);
        return 1;
    case GOM_ERASE:
        gdraw_line(drawing, p, 0);
        return 1;
    case GOM_OUTLINE:
        gdraw_line(drawing, p, arg ? GDRAW_IN_PATH : 0);
        return 1;
    case GOM_QUERY:
    case GOM_SET:
        if (msg == GOM_SET)
            gobj_matrix_free(obj);
        return point_query(obj, l->p, 2, 4352, static_cast<GobjQuery*>(arg), msg == GOM_SET);
    case GOM_BOUNDS:
        if (arg)
            points_bounds(p, 2, static_cast<ObjRect*>(arg));
        shape_clear_rotated(obj);
        return 1;
    case GOM_END_POINTS:
        if (arg)
            std::memcpy(arg, p, sizeof(p));
        return 1;
    case GOM_COPY_DATA:
        return gobj_copy_class_data(drawing, obj, arg);
    case GOM_REVERSE:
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
        gdraw_transform_points(obj, l->p, 2);
        obj->flags &= ~uint32_t(GOBJ_F_ROT_CENTRE);
        gobj_matrix_free(obj);
        return 1;
    default:
        return 0; // 93 included: a LINE is no static picture
    }
}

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
        return point_query(obj, pd->p, 3, 4608, static_cast<GobjQuery*>(arg), msg == GOM_SET);
    case GOM_BOUNDS:
        if (arg)
            parabola_bounds(p, static_cast<ObjRect*>(arg));
        shape_clear_rotated(obj);
        return 1;
    case GOM_END_POINTS:
        if (arg) {
            auto* out = static_cast<GobjPoint*>(arg);
            out[0] = p[0];
            out[1] = p[2];
        }
        return 1;
    case GOM_COPY_DATA:
        return gobj_copy_class_data(drawing, obj, arg);
    case GOM_REVERSE:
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
