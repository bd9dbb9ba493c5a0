// gdraw_arc: ellipses and arcs, the arc point list, the midpoint quarter,
// device/object conversions and fixed-point trigonometry.
#include "graphics/gdraw_arc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gdraw_int.h"
#include "graphics/gobj_matrix.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"

namespace {

const double PI = 3.141592654;

// The process-wide arc point list.
struct PointList {
    GobjPoint* points; // capacity points (malloc), or null
    int32_t count;     // points in use
    int32_t capacity;  // points allocated
};
// The list owns its block and keeps it from one arc to the next; gdraw_arc_polyline only resets
// the count. The pointer from gdraw_arc_points goes stale as soon as the list grows or is freed.
PointList arc_list = {nullptr, 0, 0};

// The quarter cache: the last quarter computed.
struct QuarterCache {
    const GobjPoint* buffer; // the buffer it was computed into (null: none)
    double a, b;             // its half-axes
    int32_t last;            // index of its last point
};
// A hit needs the same buffer address and the same half-axes. The address alone proves nothing
// once a buffer has been freed, so whoever frees one must also clear this entry.
QuarterCache quarter = {nullptr, 0, 0, -1};

int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int32_t clamp32d(double v) {
    // std::clamp lets NaN through, and casting that to an integer is undefined, so it becomes 0
    // here.
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

// An angle in int64 arithmetic brought back to 32 bits (wrapping as the
// stored word would).
int32_t wrap32(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}

// An object is unrotated without matrix or with the rows {1, 0, 0} and
// {0, 1, 0} first.
bool unrotated(const ObjRecord* obj) {
    // Only the first two rows count. The translation in row 2 is not looked at, so an object that
    // was merely moved is still unrotated, while a scaled one is not, because the comparison with
    // 1 and 0 is exact.
    const GobjMatrix* m = obj->transform;
    if (!m || !m->row[0] || !m->row[1])
        return true;
    return m->row[0][0] == 1 && m->row[0][1] == 0 && m->row[0][2] == 0 && m->row[1][0] == 0 &&
           m->row[1][1] == 1 && m->row[1][2] == 0;
}

const EllipseRec* ellipse_of(ObjRecord* obj) {
    // The size test guards the cast: a class that stores less than an EllipseRec gives null, and
    // the callers then draw or compute nothing.
    if (!obj || !obj->cls || obj->cls->mem_size < int(sizeof(EllipseRec)))
        return nullptr;
    return static_cast<const EllipseRec*>(gobj_data(obj));
}

GdrawMapping dc_mapping(GdiDc* dc) {
    // The mapping is returned by value, so it survives gdraw_one_to_one and can be handed to
    // set_mapping afterwards.
    const GdiState* st = gdi_dc_state(dc);
    return {st->win_ext, st->vp_ext, st->win_org, st->vp_org};
}

GdrawMapping path_mapping() {
    GdiPoint p[4];
    gdraw_path_mapping(p);
    return {p[0], p[1], p[2], p[3]};
}

void set_mapping(GdiDc* dc, const GdrawMapping& m) {
    gdi_set_window_ext(dc, m.win_ext.x, m.win_ext.y, nullptr);
    gdi_set_viewport_ext(dc, m.vp_ext.x, m.vp_ext.y, nullptr);
    gdi_set_viewport_org(dc, m.vp_org.x, m.vp_org.y, nullptr);
    gdi_set_window_org(dc, m.win_org.x, m.win_org.y, nullptr);
}

// A logical point to device units: the path's mapping or the DC's.
GobjPoint to_device(DcRecord* rec, GobjPoint p, int path) {
    // While a path is open the DC is mapped 1:1 and would return the point unchanged, so the
    // mapping saved at path_begin must be used instead.
    if (path) {
        gdraw_path_map(&p, 1);
        return p;
    }
    GdiPoint d = {p.x, p.y};
    if (rec && rec->dc)
        gdi_lp_to_dp(rec->dc, &d, 1);
    return {d.x, d.y};
}

} // namespace

// ---------------------------------------------------------------------------
// Fixed-point trigonometry

int32_t gdraw_sin(int32_t tenths) {
    // 1800 tenths of a degree make PI, and the result is a 16.16 fraction truncated toward zero:
    // 300 tenths, a sine of one half, give 32768.
    return int32_t(std::sin(tenths * PI / 1800) * 65536);
}

int32_t gdraw_cos(int32_t tenths) {
    return int32_t(std::cos(tenths * PI / 1800) * 65536);
}

int32_t gdraw_angle_of(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0)
        return 0;
    // atan2 gives -180 to 180 degrees, and the loop lifts negative angles by a full turn. For (0,
    // -5) that is -90, then 270, stored as 270 * 65536 = 17694720.
    double a = std::atan2(double(dy), double(dx)) * 180 / PI;
    while (a < 0)
        a += 360;
    return clamp32d(a * 65536);
}

void gdraw_rotate_points(int32_t angle, const GobjPoint* centre, GobjPoint* points,
                         int32_t count) {
    if (!centre || !points)
        return;
    // The angle is in whole degrees, turned into tenths and negated; the remainder keeps it within
    // one turn. An angle of 90 about the origin takes (10, 0) to (0, -10), which is
    // counterclockwise where y grows downwards.
    int32_t t = clamp32(-10 * int64_t(angle) % 3600);
    int64_t c = gdraw_cos(t), s = gdraw_sin(t);
    for (int32_t i = 0; i < count; i++) {
        // The products of 16.16 factors and coordinate differences need 64 bits; the shift back
        // rounds toward minus infinity.
        int64_t dx = int64_t(points[i].x) - centre->x, dy = int64_t(points[i].y) - centre->y;
        points[i].x = clamp32(((c * dx - s * dy) >> 16) + centre->x);
        points[i].y = clamp32(((s * dx + c * dy) >> 16) + centre->y);
    }
}

// ---------------------------------------------------------------------------
// Geometry

void gdraw_arc_point(GobjPoint* out, int32_t angle, const EllipseRec* r) {
    if (!out || !r)
        return;
    // The shift drops the fraction, so the point is computed for whole degrees only. With
    // half-axes 100 and 50 about the origin, 90 degrees gives 0.5 and 50.5 before the cast, hence
    // (0, 50).
    double rad = (angle >> 16) * 0.01745329251994;
    out->x = clamp32d(std::cos(rad) * r->rx + r->cx + 0.5);
    out->y = clamp32d(std::sin(rad) * r->ry + r->cy + 0.5);
}

void gdraw_normalize_ellipse(EllipseRec* r) {
    if (!r)
        return;
    // A negative half-axis is a mirrored ellipse, and the mirroring is moved into the angles. Both
    // negative make a half turn; a negative rx alone maps an angle t to 180 - t, and a negative ry
    // alone maps it to 360 - t. So rx = -100 with angles 30 and 0 becomes rx = 100 with 150 and
    // 180: one mirror swaps which angle is larger.
    const int64_t d180 = 180 * int64_t(GDRAW_DEG), d360 = GDRAW_DEG360;
    int64_t start = r->start, end = r->end;
    if (r->rx < 0 && r->ry < 0) {
        start += d180;
        end += d180;
        // The negation is done in 64 bits because INT32_MIN has no positive counterpart in 32; the
        // clamp turns it into INT32_MAX.
        r->rx = clamp32(-int64_t(r->rx));
        r->ry = clamp32(-int64_t(r->ry));
    } else {
        if (r->rx < 0) {
            start = d180 - start;
            end = d180 - end;
            r->rx = clamp32(-int64_t(r->rx));
        }
        if (r->ry < 0) {
            start = d360 - start;
            end = d360 - end;
            r->ry = clamp32(-int64_t(r->ry));
        }
    }
    // Both angles are moved by the same turn, so the sweep between them is kept. Only the start is
    // steered into 0 to 360 degrees; the end may lie outside.
    if (start > d360) {
        start -= d360;
        end -= d360;
    }
    // gdraw_scale_factors divides by the half-axes after this call, so they must not be zero.
    if (r->rx == 0)
        r->rx = 1;
    if (r->ry == 0)
        r->ry = 1;
    if (start < 0) {
        start += d360;
        end += d360;
    }
    r->start = wrap32(start);
    r->end = wrap32(end);
}

void gdraw_scale_factors(ObjRecord* object, int32_t out[4]) {
    if (!out)
        return;
    // These are the neutral factors, set first so that an object without ellipse data still gets a
    // usable result.
    out[0] = out[1] = 0x10000;
    out[2] = out[3] = 0;
    const EllipseRec* data = ellipse_of(object);
    if (!data)
        return;
    EllipseRec r = *data;
    // The points are the reference corner and its neighbours one height and one width away.
    // Measuring the sides after the transform gives lengths that a rotation does not change, so
    // only the object's scaling shows.
    GobjPoint p[3] = {{r.ref_x, r.ref_y},
                      {r.ref_x, clamp32(int64_t(r.ref_y) + r.ref_height)},
                      {clamp32(int64_t(r.ref_x) + r.ref_width), r.ref_y}};
    gdraw_transform_points(object, p, 3);
    int32_t height_len = gdraw_round(std::hypot(double(p[1].x) - p[0].x, double(p[1].y) - p[0].y));
    int32_t width_len = gdraw_round(std::hypot(double(p[2].x) - p[0].x, double(p[2].y) - p[0].y));
    gdraw_normalize_ellipse(&r);
    // The integer division keeps the whole part of the ratio: a width of 500 over a half-axis of
    // 200 gives 2, stored as 131070. Quotients 0 and 1 stay below 0x10000 and are raised to it, so
    // no factor is smaller than that.
    int64_t sx = int64_t(width_len / r.rx) * 65535, sy = int64_t(height_len / r.ry) * 65535;
    out[0] = std::llabs(sx) < 0x10000 ? 0x10000 : clamp32(sx);
    out[1] = std::llabs(sy) < 0x10000 ? 0x10000 : clamp32(sy);
}

namespace {

// The 3 x 3 matrices of the conversions, as row-vector transforms.
struct Mat {
    double m[3][3];
};

// Points are row vectors, so the product applies a first and b second.
Mat mul(const Mat& a, const Mat& b) {
    Mat r = {};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Device to logical (D), with the run-mode scaling about the object's centre.
Mat device_matrix(const GdrawMapping* mp, ObjRecord* object) {
    // The scale is logical units per pixel, and the offset makes the viewport origin land on the
    // window origin. With extents 1000 and 500 and zero origins, pixel 10 is logical 20. A zero
    // viewport extent counts as scale 1.
    double sx = mp->vp_ext.x ? double(mp->win_ext.x) / mp->vp_ext.x : 1.0;
    double sy = mp->vp_ext.y ? double(mp->win_ext.y) / mp->vp_ext.y : 1.0;
    double ox = mp->win_org.x - mp->vp_org.x * sx, oy = mp->win_org.y - mp->vp_org.y * sy;
    const EllipseRec* e = gobj_run_mode ? ellipse_of(object) : nullptr;
    if (e) {
        int32_t f[4];
        gdraw_scale_factors(object, f);
        // The centre's device point stays on the centre.
        double cdx = (e->cx - ox) / sx, cdy = (e->cy - oy) / sy;
        // gdraw_quarter_points enlarges the half-axes by f / 65535 in run mode, and this shrinks
        // the scale by the same ratio: with f = 131070 a half-axis of 40 pixels is walked as 80,
        // and each pixel then counts half.
        sx = sx * 65535 / f[0];
        sy = sy * 65535 / f[1];
        ox = e->cx - cdx * sx;
        oy = e->cy - cdy * sy;
    }
    return {{{sx, 0, 0}, {0, sy, 0}, {ox, oy, 1}}};
}

Mat object_matrix(const ObjRecord* object) {
    const GobjMatrix* t = object ? object->transform : nullptr;
    // A missing matrix or row means the identity, so the callers can multiply without a test.
    if (!t || !t->row[0] || !t->row[1] || !t->row[2])
        return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Mat m;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m.m[i][j] = t->row[i][j];
    // The last column is fixed to 0, 0, 1, whatever the object stores there, because apply never
    // divides by a third coordinate.
    m.m[0][2] = m.m[1][2] = 0;
    m.m[2][2] = 1;
    return m;
}

// Logical to device (L), the inverse of the plain D.
Mat logical_matrix(const GdrawMapping* mp) {
    double sx = mp->vp_ext.x ? double(mp->win_ext.x) / mp->vp_ext.x : 1.0;
    double sy = mp->vp_ext.y ? double(mp->win_ext.y) / mp->vp_ext.y : 1.0;
    double ox = mp->win_org.x - mp->vp_org.x * sx, oy = mp->win_org.y - mp->vp_org.y * sy;
    return {{{1 / sx, 0, 0}, {0, 1 / sy, 0}, {-ox / sx, -oy / sy, 1}}};
}

void apply(const Mat& m, GobjPoint* points, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        double x = points[i].x, y = points[i].y;
        points[i].x = gdraw_round(x * m.m[0][0] + y * m.m[1][0] + m.m[2][0]);
        points[i].y = gdraw_round(x * m.m[0][1] + y * m.m[1][1] + m.m[2][1]);
    }
}

} // namespace

void gdraw_device_to_object(const GdrawMapping* m, ObjRecord* object, GobjPoint* points,
                            int32_t count) {
    if (!m || !points)
        return;
    // Multiplying the matrices first means that each point is rounded once, not after every stage.
    // The result is in logical units with the object's transform applied.
    apply(mul(device_matrix(m, object), object_matrix(object)), points, count);
}

void gdraw_device_through_object(const GdrawMapping* m, ObjRecord* object, GobjPoint* points,
                                 int32_t count) {
    if (!m || !points)
        return;
    // The way runs from device to logical units, through the object's transform and back to
    // device, for drawing on a DC mapped 1:1. The way back has no run-mode scaling.
    Mat dm = mul(device_matrix(m, object), object_matrix(object));
    apply(mul(dm, logical_matrix(m)), points, count);
}

// ---------------------------------------------------------------------------
// The arc point list

const GobjPoint* gdraw_arc_points(int32_t* count) {
    if (count)
        *count = arc_list.count;
    return arc_list.points;
}

void gdraw_free_points(void) {
    std::free(arc_list.points);
    arc_list = {nullptr, 0, 0};
}

int gdraw_reserve_points(int32_t count) {
    if (count < 0)
        return -1;
    // The sum is formed in 64 bits so that two large counts cannot wrap to a small need.
    int64_t need = int64_t(arc_list.count) + count;
    if (need <= arc_list.capacity)
        return 0;
    // The capacity is rounded up to a whole number of steps, which spares a reallocation for each
    // added point.
    int64_t cap = (need + GDRAW_POINTS_STEP - 1) / GDRAW_POINTS_STEP * GDRAW_POINTS_STEP;
    void* p = cap <= INT32_MAX ? std::realloc(arc_list.points, size_t(cap) * sizeof(GobjPoint))
                               : nullptr;
    // A failed realloc leaves the old block allocated. The whole list is dropped then, so it ends
    // up empty with no dangling pointer.
    if (!p) {
        gdraw_free_points();
        return -1;
    }
    arc_list.points = static_cast<GobjPoint*>(p);
    arc_list.capacity = int32_t(cap);
    return 0;
}

// The source must not lie inside the list itself, because the reservation may move the block
// before the copy. When memory runs out the points are silently dropped.
void gdraw_add_points(const GobjPoint* points, int32_t count) {
    if (!points || count <= 0 || gdraw_reserve_points(count) != 0)
        return;
    std::memcpy(arc_list.points + arc_list.count, points, size_t(count) * sizeof(GobjPoint));
    arc_list.count += count;
}

// ---------------------------------------------------------------------------
// The quarter

namespace {

// Stores (x, y) at index n, growing the buffer by 256 points when full.
bool store(GobjPoint** buffer, int32_t* capacity, int32_t n, double x, double y) {
    // One step is enough since n rises by one per call. If realloc fails, the old buffer is still
    // valid and still belongs to the caller.
    if (n >= *capacity) {
        int64_t cap = int64_t(*capacity) + GDRAW_POINTS_STEP;
        void* p = std::realloc(*buffer, size_t(cap) * sizeof(GobjPoint));
        if (!p)
            return false;
        *buffer = static_cast<GobjPoint*>(p);
        *capacity = int32_t(cap);
    }
    (*buffer)[n] = {int32_t(x), int32_t(y)};
    return true;
}

} // namespace

// Walks one quarter from (0, b) down to the x axis, one pixel at a time, and returns the index of
// the last point, or -1 on failure. For a = b = 2 it stores (0, 2), (1, 2), (2, 1), (2, 0) and
// returns 3. The buffer may be allocated or moved here, and the caller frees it.
int32_t gdraw_midpoint_quarter(double a, double b, GobjPoint** buffer, int32_t* capacity) {
    if (!buffer || !capacity)
        return -1;
    // Written as a negated test so that NaN becomes 0 as well.
    if (!(a >= 0))
        a = 0;
    if (!(b >= 0))
        b = 0;
    a = std::min<double>(a, GDRAW_MAX_HALF_AXIS);
    b = std::min<double>(b, GDRAW_MAX_HALF_AXIS);
    if (!*buffer) {
        *buffer = static_cast<GobjPoint*>(std::malloc(GDRAW_POINTS_STEP * sizeof(GobjPoint)));
        *capacity = *buffer ? GDRAW_POINTS_STEP : 0;
        quarter.buffer = nullptr; // a new buffer holds nothing yet
        if (!*buffer)
            return -1;
    } else if (quarter.buffer == *buffer && quarter.a == a && quarter.b == b) {
        return quarter.last;
    }
    // The entry is cleared before the buffer is overwritten; a walk that stops halfway must not
    // leave a match for points that are gone.
    quarter.buffer = nullptr;
    double a2 = a * a, b2 = b * b;
    double x = 0, y = std::trunc(b);
    int32_t n = 0;
    // This is the ellipse equation b2 * x * x + a2 * y * y - a2 * b2 at (1, b - 0.5), the midpoint
    // between the two candidates for the next pixel. The loops only add differences to it.
    double d1 = b2 - a2 * b + a2 / 4;
    if (!store(buffer, capacity, n++, x, y))
        return -1;
    // In the flat part x advances at every step, and y drops only when the midpoint lies on or
    // outside the curve.
    while (b2 * (x + 1) < a2 * (y - 0.5)) {
        if (d1 < 0) {
            d1 += b2 * (2 * x + 3);
            x += 1;
        } else {
            d1 += b2 * (2 * x + 3) + a2 * (2 - 2 * y);
            x += 1;
            y -= 1;
        }
        if (!store(buffer, capacity, n++, x, y))
            return -1;
    }
    // Past the point where the slope reaches 1 the roles change: y drops at every step, so the
    // test point is now (x + 0.5, y - 1). Running until y is 0 makes the last point lie on the x
    // axis.
    double d2 = b2 * (x + 0.5) * (x + 0.5) + a2 * (y - 1) * (y - 1) - a2 * b2;
    while (y > 0) {
        if (d2 < 0) {
            d2 += b2 * (2 * x + 2) + a2 * (3 - 2 * y);
            x += 1;
            y -= 1;
        } else {
            d2 += a2 * (3 - 2 * y);
            y -= 1;
        }
        if (!store(buffer, capacity, n++, x, y))
            return -1;
    }
    quarter = {*buffer, a, b, n - 1};
    return n - 1;
}

int32_t gdraw_quarter_points(DcRecord* rec, ObjRecord* object, int path, int32_t ax, int32_t ay,
                             GobjPoint** buffer, int32_t* capacity) {
    const EllipseRec* e = ellipse_of(object);
    if (!e)
        return -1;
    // Converting the centre and an offset point and taking their distance gives the half-axes in
    // pixels under either mapping. The signs of ax and ay vanish, and the caller applies them to
    // the points for its quadrant.
    GobjPoint c = to_device(rec, {e->cx, e->cy}, path);
    GobjPoint m = to_device(rec, {clamp32(int64_t(e->cx) + ax), clamp32(int64_t(e->cy) + ay)}, path);
    double a = std::fabs(double(m.x) - c.x), b = std::fabs(double(m.y) - c.y);
    if (gobj_run_mode) {
        int32_t f[4];
        gdraw_scale_factors(object, f);
        a = f[0] * a / 65535;
        b = f[1] * b / 65535;
    }
    return gdraw_midpoint_quarter(a, b, buffer, capacity);
}

// ---------------------------------------------------------------------------
// The arc polyline

void gdraw_arc_polyline(DcRecord* rec, ObjRecord* object, int path) {
    const EllipseRec* data = ellipse_of(object);
    // The list is emptied before the checks, so a call that returns early leaves no points of the
    // previous arc behind.
    arc_list.count = 0;
    if (!rec || !data)
        return;
    GdrawDcHold hold(rec);
    const int64_t d360 = GDRAW_DEG360, d90 = 90 * int64_t(GDRAW_DEG);
    EllipseRec r = *data;
    // A full ellipse ignores its stored angles and is walked from 360 degrees down to 0.
    if (r.kind == ELLIPSE_FULL) {
        r.start = GDRAW_DEG360;
        r.end = 0;
    }
    gdraw_normalize_ellipse(&r);
    int64_t hi = r.start, lo = r.end, sweep;
    // Equal angles mean a whole turn, not an empty arc. Otherwise the larger angle becomes hi,
    // since the walk below goes from high to low: 30 and 300 give hi 300 and a sweep of 270.
    if (hi == lo) {
        sweep = d360;
    } else {
        if (hi < lo)
            std::swap(hi, lo);
        sweep = hi - lo;
        if (sweep > d360)
            sweep %= d360;
    }
    // hi is brought into the range above 0 up to 360 degrees, and lo follows from the sweep, so lo
    // may be negative. Angles 30 and -60 stay hi 30 and lo -60, and the walk crosses the zero
    // axis.
    while (hi <= 0)
        hi += d360;
    if (hi > d360)
        hi %= d360;
    if (hi == 0)
        hi = d360;
    lo = hi - sweep;
    // A boundary angle belongs to the lower quadrant, because the walk goes down from it: 90
    // degrees starts quadrant 1 at its top.
    int q = hi <= d90 ? 1 : hi <= 2 * d90 ? 2 : hi <= 3 * d90 ? 3 : 4;
    GobjPoint c = to_device(rec, {r.cx, r.cy}, path);
    bool rotate = !gobj_run_mode && r.rotation != 0;
    static const int sign_x[5] = {0, 1, -1, -1, 1}, sign_y[5] = {0, 1, 1, -1, -1};
    GobjPoint* buffer = nullptr;
    int32_t capacity = 0;
    int64_t turn = 0; // 360 degrees for each wrap from quadrant 1 to 4
    bool taking = false, done = false;
    // A whole turn that begins inside a quadrant comes back to it, so five visits can be needed.
    // The limit keeps the loop finite if no point reaches lo.
    for (int visits = 0; visits < 6 && !done; visits++) {
        int sx = sign_x[q], sy = sign_y[q];
        int32_t last = gdraw_quarter_points(rec, object, path, sx * r.rx, sy * r.ry, &buffer,
                                            &capacity);
        // The stored quarter runs from the y axis to the x axis. That is falling angle in
        // quadrants 1 and 3, so 2 and 4 are read backwards.
        bool forward = q == 1 || q == 3;
        for (int32_t k = 0; k <= last && !done; k++) {
            const GobjPoint& p = buffer[forward ? k : last - k];
            int64_t angle = gdraw_angle_of(sx * p.x, sy * p.y);
            // The first point of quadrant 4 lies on the positive x axis, where the angle comes out
            // as 0. Here it stands for 360, or it would pass as already below lo and end the arc.
            if (q == 4 && angle == 0)
                angle = d360;
            // After crossing from quadrant 1 to 4 the angles go on falling below zero: 330 degrees
            // counts as -30 and can be compared with a negative lo.
            angle -= turn;
            if (!taking && angle <= hi)
                taking = true;
            if (!taking)
                continue;
            // The quadrant signs are for y growing upwards and device y grows downwards, hence the
            // minus.
            GobjPoint d = {clamp32(int64_t(c.x) + sx * p.x), clamp32(int64_t(c.y) - sy * p.y)};
            if (rotate)
                gdraw_rotate_points(-r.rotation, &c, &d, 1);
            gdraw_add_points(&d, 1);
            // The test follows the add, so the first point at or past lo is still part of the arc.
            if (angle <= lo)
                done = true;
        }
        if (last < 0)
            break; // out of memory: no points from the quarter
        if (--q == 0) {
            q = 4;
            turn += d360;
        }
    }
    std::free(buffer);
    // The buffer has just been freed and malloc may hand out the same address again; without this
    // the cache could report points that were never computed there.
    quarter.buffer = nullptr;
}

// ---------------------------------------------------------------------------
// Drawing

void gdraw_ellipse_plain(DrawingRecord* drawing, EllipseRec* r, int flags) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !r)
        return;
    GdrawDcHold hold(rec);
    GdiDc* dc = hold.dc();
    if (!dc)
        return;
    // With an open path the record behind r is rewritten in device units, so the caller must pass
    // a copy if it still needs the original.
    bool in_path = flags & GDRAW_IN_PATH;
    if (!in_path)
        gdraw_select_outline_fill(rec, flags);
    // The order of the angles is noted before the path branch can mirror them, because mirroring
    // reverses it.
    int32_t start0 = r->start, end0 = r->end;
    GobjPoint box[2] = {{clamp32(int64_t(r->cx) - r->rx), clamp32(int64_t(r->cy) + r->ry)},
                        {clamp32(int64_t(r->cx) + r->rx), clamp32(int64_t(r->cy) - r->ry)}};
    if (in_path) {
        GobjPoint c = {r->cx, r->cy};
        gdraw_path_map(&c, 1);
        gdraw_path_map(box, 2);
        r->cx = c.x;
        r->cy = c.y;
        r->rx = clamp32(int64_t(c.x) - box[0].x);
        r->ry = clamp32(int64_t(box[0].y) - c.y);
        // A y axis that turns over in the mapping gives a negative half-axis. It is made positive
        // and the angles are mirrored to match: with the centre at y 100 and the top at 60, ry
        // goes from -40 to 40 and 90 degrees becomes 270, whose point is again at y 60.
        if (r->ry < 0) {
            r->ry = clamp32(-int64_t(r->ry));
            r->start = wrap32(int64_t(GDRAW_DEG360) - r->start);
            r->end = wrap32(int64_t(GDRAW_DEG360) - r->end);
        }
    }
    gdi_set_arc_direction(dc, GDI_AD_COUNTERCLOCKWISE);
    if (r->kind & (ELLIPSE_PIE | ELLIPSE_ARC)) {
        GobjPoint a, b;
        gdraw_arc_point(&a, r->start, r);
        gdraw_arc_point(&b, r->end, r);
        // GDI draws counterclockwise from the first point to the second, so the point of the
        // smaller original angle must come first.
        if (end0 < start0)
            std::swap(a, b);
        GdiRect g = {box[0].x, box[0].y, box[1].x, box[1].y};
        if (r->kind & ELLIPSE_PIE) {
            gdi_pie(dc, &g, a.x, a.y, b.x, b.y);
        } else if (!in_path) {
            if (flags & GDRAW_FILL)
                gdi_chord(dc, &g, a.x, a.y, b.x, b.y);
            else
                gdi_arc(dc, &g, a.x, a.y, b.x, b.y);
        } else {
            // Line segments, the step from the smaller radius (at most the
            // half-axis clamp, so that a huge radius cannot stall the walk).
            int64_t small = std::min(std::llabs(r->rx), std::llabs(r->ry));
            small = std::clamp<int64_t>(small, 0, GDRAW_MAX_HALF_AXIS);
            // The step shrinks as the radius grows, and the added 1 avoids a division by zero: a
            // radius of 99 gives a hundredth of a turn, 3.6 degrees.
            int64_t step = GDRAW_DEG360 / (small + 1);
            int64_t from = r->start, to = r->end;
            GobjPoint p;
            // The walk keeps the direction from start to end, since each line continues from the
            // current position of the open path.
            if (to >= from) {
                for (int64_t t = from; t < to; t += step) {
                    gdraw_arc_point(&p, int32_t(t), r);
                    gdi_line_to(dc, p.x, p.y);
                }
            } else {
                for (int64_t t = from; t > to; t -= step) {
                    gdraw_arc_point(&p, int32_t(t), r);
                    gdi_line_to(dc, p.x, p.y);
                }
            }
            // The loops stop short of the end angle, so the end point is added separately to
            // finish the arc there.
            gdraw_arc_point(&p, r->end, r);
            gdi_line_to(dc, p.x, p.y);
        }
        return;
    }
    // Closing the open figure keeps the ellipse a figure of its own instead of joining it to the
    // preceding shape.
    if (in_path)
        gdi_close_figure(dc);
    gdi_ellipse(dc, box[0].x, box[0].y, clamp32(int64_t(box[1].x) + 1),
                clamp32(int64_t(box[1].y) - 1));
}

void gdraw_ellipse(DrawingRecord* drawing, ObjRecord* object, int flags) {
    DcRecord* rec = gdraw_record(drawing);
    const EllipseRec* data = ellipse_of(object);
    if (!rec || !data)
        return;
    // GDI's own ellipse calls handle only upright axes, so anything rotated or scaled by the
    // matrix goes through the polyline. In run mode the record's rotation is ignored, as it is in
    // gdraw_arc_polyline.
    if (unrotated(object) && (gobj_run_mode || data->rotation == 0)) {
        EllipseRec copy = *data;
        GobjPoint c = {copy.cx, copy.cy};
        gdraw_transform_points(object, &c, 1);
        copy.cx = c.x;
        copy.cy = c.y;
        gdraw_ellipse_plain(drawing, &copy, flags);
        return;
    }
    GdrawDcHold hold(rec);
    GdiDc* dc = hold.dc();
    if (!dc)
        return;
    bool in_path = flags & GDRAW_IN_PATH;
    // The mapping must be taken before gdraw_one_to_one replaces it below. In an open path the DC
    // is already 1:1, so the saved one is used.
    GdrawMapping m = in_path ? path_mapping() : dc_mapping(dc);
    gdraw_arc_polyline(rec, object, in_path);
    int32_t n = 0;
    const GobjPoint* list = gdraw_arc_points(&n);
    if (n <= 0)
        return;
    // The points are copied because the conversion works in place and the list is shared by the
    // whole process.
    std::vector<GobjPoint> pts(list, list + n);
    if (!in_path || data->kind == ELLIPSE_FULL) {
        if (in_path) {
            gdi_close_figure(dc);
        } else {
            // The points are in device units, so the DC must be mapped 1:1 while they are drawn.
            // The path collects them into one figure that can be both filled and stroked.
            gdraw_one_to_one(dc);
            gdi_begin_path(dc);
        }
        gdraw_device_through_object(&m, object, pts.data(), n);
        gdi_move_to(dc, pts[0].x, pts[0].y, nullptr);
        std::vector<GdiPoint> g(pts.size());
        for (size_t i = 0; i < pts.size(); i++)
            g[i] = {pts[i].x, pts[i].y};
        gdi_polyline_to(dc, g.data(), n);
        // In an open path the figure is only added; stroking and filling happen when that path
        // ends.
        if (in_path)
            return;
        gdi_end_path(dc);
        gdraw_select_outline_fill(rec, flags);
        if ((flags & GDRAW_OUTLINE) && (flags & GDRAW_FILL))
            gdi_stroke_and_fill_path(dc);
        else if (flags & GDRAW_FILL)
            gdi_fill_path(dc);
        else
            gdi_stroke_path(dc);
        set_mapping(dc, m);
        return;
    }
    // The list runs from the larger angle to the smaller. An arc whose end is not below its start
    // is turned round, so that the path continues from start to end; there is no move first, so a
    // line joins it to the current position.
    if (data->end >= data->start)
        std::reverse(pts.begin(), pts.end());
    gdraw_device_through_object(&m, object, pts.data(), n);
    std::vector<GdiPoint> g(pts.size());
    for (size_t i = 0; i < pts.size(); i++)
        g[i] = {pts[i].x, pts[i].y};
    gdi_polyline_to(dc, g.data(), n);
}

void gdraw_arc_bounds(DrawingRecord* drawing, ObjRecord* object, ObjRect* out) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !out || !ellipse_of(object))
        return;
    GdrawDcHold hold(rec);
    if (!hold.dc())
        return;
    GdrawMapping m = dc_mapping(hold.dc());
    gdraw_arc_polyline(rec, object, 0);
    int32_t n = 0;
    const GobjPoint* list = gdraw_arc_points(&n);
    if (n <= 0)
        return;
    std::vector<GobjPoint> pts(list, list + n);
    // The box is taken after the conversion, because a rotating transform changes which points are
    // outermost. On every early return out is left untouched.
    gdraw_device_to_object(&m, object, pts.data(), n);
    ObjRect b = {pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const GobjPoint& p : pts) {
        b.x1 = std::min(b.x1, p.x);
        b.y1 = std::min(b.y1, p.y);
        b.x2 = std::max(b.x2, p.x);
        b.y2 = std::max(b.y2, p.y);
    }
    *out = b;
}

void gdraw_arc_ends(DrawingRecord* drawing, ObjRecord* object, GobjPoint out[2]) {
    DcRecord* rec = gdraw_record(drawing);
    const EllipseRec* data = ellipse_of(object);
    if (!rec || !out || !data)
        return;
    GdrawDcHold hold(rec);
    if (!hold.dc())
        return;
    GdrawMapping m = dc_mapping(hold.dc());
    gdraw_arc_polyline(rec, object, 0);
    int32_t n = 0;
    const GobjPoint* list = gdraw_arc_points(&n);
    if (n <= 0)
        return;
    // The first point belongs to the larger angle. When the end is below the start that is the
    // arc's start; otherwise the two are exchanged, so out holds start, then end.
    GobjPoint ends[2] = {list[0], list[n - 1]};
    gdraw_device_to_object(&m, object, ends, 2);
    if (data->end < data->start) {
        out[0] = ends[0];
        out[1] = ends[1];
    } else {
        out[0] = ends[1];
        out[1] = ends[0];
    }
    arc_list.count = 0;
}
