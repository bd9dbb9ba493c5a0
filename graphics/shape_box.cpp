// shape_box: the BOX and ELLIPSE class procedures.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/gdraw.h"
#include "graphics/gdraw_arc.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gobj_matrix.h"
#include "graphics/shape.h"
#include "graphics/shape_int.h"

// ---------------------------------------------------------------------------
// Shared by the geometric shapes

// Fill and outline bits of the object's own records.
int shape_own_mode(const ObjRecord* obj) {
    // A zero pattern or line style contributes no bit, so an object with neither gives mode 0;
    // pattern 3 with line style 0 gives GDRAW_FILL alone.
    return (obj->fill.pattern ? GDRAW_FILL : 0) | (obj->line.style ? GDRAW_OUTLINE : 0);
}

// Selects the object's brush and pen in copy mode; the mode to draw with.
int shape_select_own(DrawingRecord* drawing, ObjRecord* obj) {
    // Callers pass the result straight on as the mode argument of their draw call, so brush and
    // pen are already selected when the drawing function starts.
    gdraw_set_brush(drawing, &obj->fill, 0);
    gdraw_set_pen(drawing, &obj->line, 0);
    return shape_own_mode(obj);
}

// The bounds handlers end with this call. In run mode the flag stays as it is; outside it this one
// bit is masked out and the other flags survive.
void shape_clear_rotated(ObjRecord* obj) {
    if (!gobj_run_mode)
        obj->flags &= ~uint32_t(GOBJ_F_ROT_CENTRE);
}

// Messages 18, 19, 62 and 63 on the matrix; 1.
int shape_matrix_message(ObjRecord* obj, int16_t msg, void* arg) {
    // The stored geometry is not touched here; the change is collected in the object's matrix and
    // applied to copies of the points when they are needed.
    switch (msg) {
    case GOM_ROTATE:
        // A null argument leaves the matrix alone, yet the message still counts as handled and
        // answers 1.
        if (auto* r = static_cast<GobjRotateArg*>(arg))
            gobj_matrix_rotate(obj, {r->cx, r->cy}, r->angle);
        break;
    case GOM_UNROTATE:
        // The matrix is dropped as a whole, so moves and scalings collected in it go together with
        // the rotation.
        gobj_matrix_free(obj);
        break;
    case GOM_MOVE:
        gobj_matrix_move(obj, static_cast<GobjPoint*>(arg));
        break;
    case GOM_RESIZE:
        gobj_matrix_scale(obj, static_cast<GobjResizeArg*>(arg));
        break;
    default:
        return 0;
    }
    return 1;
}

namespace {

// ---------------------------------------------------------------------------
// BOX

BoxData* box_of(ObjRecord* obj) {
    // The class data is untyped, so the cast holds only for an object of the BOX class.
    return static_cast<BoxData*>(gobj_data(obj));
}

// The four corners through the matrix.
void box_copy(ObjRecord* obj, GobjPoint out[4]) {
    // Works on a copy so that the stored corners stay untransformed; transforming them in place
    // would apply the matrix again at the next draw.
    std::memcpy(out, box_of(obj)->p, 4 * sizeof(GobjPoint));
    gdraw_transform_points(obj, out, 4);
}

// Two opposite corners a and b become the four normalised corners.
void box_corners(BoxData* b, GobjPoint a, GobjPoint c) {
    // Slots 0 and 1 hold the smallest and largest corner, 2 and 3 the other diagonal. Points
    // (30,5) and (10,20) give (10,5), (30,20), (30,5), (10,20). GOM_GET_POINTS relies on 0 and 1
    // being opposite.
    int32_t x1 = std::min(a.x, c.x), x2 = std::max(a.x, c.x);
    int32_t y1 = std::min(a.y, c.y), y2 = std::max(a.y, c.y);
    b->p[0] = {x1, y1};
    b->p[1] = {x2, y2};
    b->p[2] = {x2, y1};
    b->p[3] = {x1, y2};
}

// Corner index of sub-codes 256..259.
int box_corner_index(int16_t code) {
    // With the layout of box_corners, 256 is (x2,y1), 257 (x1,y2), 258 (x1,y1) and 259 (x2,y2).
    // The answer -1 lets box_query go on to its other code.
    switch (code) {
    case 256:
        return 2;
    case 257:
        return 3;
    case 258:
        return 0;
    case 259:
        return 1;
    default:
        return -1;
    }
}

// Selects no brush or pen itself: the caller either has done so through shape_select_own or draws
// with whatever is current.
void box_draw(DrawingRecord* drawing, ObjRecord* obj, int mode) {
    GobjPoint p[4];
    box_copy(obj, p);
    gdraw_quad(drawing, p, box_of(obj)->rounding, mode);
}

// Corners are answered as they appear after the matrix, and set as final coordinates. Once q is
// given the answer is 1, also for a code that matches nothing.
int box_query(ObjRecord* obj, GobjQuery* q, bool set) {
    if (!q)
        return 0;
    BoxData* b = box_of(obj);
    // The matrix must go before a corner is stored, or the new value would be transformed once
    // more when drawn.
    if (set)
        gobj_matrix_free(obj);
    int i = box_corner_index(q->code);
    if (i >= 0 && q->value) {
        if (set) {
            // One corner changes and the other three stay, so the figure need not be a rectangle
            // until the caller has set the rest too.
            b->p[i] = *static_cast<GobjPoint*>(q->value);
        } else {
            // All four corners are transformed because box_copy works on the whole set; one of
            // them is then handed out.
            GobjPoint p[4];
            box_copy(obj, p);
            *static_cast<GobjPoint*>(q->value) = p[i];
        }
    } else if (q->code == 260 && q->value) {
        // The rounding is exchanged as a 32-bit value, so the caller's buffer must hold four
        // bytes.
        if (set)
            b->rounding = *static_cast<int32_t*>(q->value);
        else
            *static_cast<int32_t*>(q->value) = b->rounding;
    }
    return 1;
}

// Measures the corner points alone; neither the line width nor the rounding enters the result.
void box_bounds(ObjRecord* obj, ObjRect* r) {
    GobjPoint p[4];
    box_copy(obj, p);
    *r = {p[0].x, p[0].y, p[0].x, p[0].y};
    // After a rotation slots 0 and 1 need not be the extremes, so all four corners are compared. A
    // box (0,0) to (10,20) given a half turn about (0,0) has slot 1 at (-10,-20), and the result
    // is (-10,-20) to (0,0).
    for (const GobjPoint& q : p) {
        r->x1 = std::min(r->x1, q.x);
        r->y1 = std::min(r->y1, q.y);
        r->x2 = std::max(r->x2, q.x);
        r->y2 = std::max(r->y2, q.y);
    }
}

// Editing works on two opposite corners in the point buffer. GOM_START_POINTS seeds them,
// GOM_SET_POINT moves one, GOM_TRACK shows them, and only GOM_SET_POINTS writes them into the
// object.
int box_edit(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, PointBuf* pb) {
    if (!pb)
        return 0;
    BoxData* b = box_of(obj);
    switch (msg) {
    case GOM_SET_POINTS:
        // The points are final coordinates, hence the matrix is released afterwards. With fewer
        // than two points the corners stay, but the matrix still goes.
        if (pb->count >= 2 && pb->points)
            box_corners(b, pb->points[0], pb->points[1]);
        gobj_matrix_free(obj);
        return 1;
    case GOM_GET_POINTS: {
        // A non-zero answer means the buffer could not be provided; nothing has been written to it
        // then.
        if (gobj_points_reserve(pb, 2) != 0)
            return 0;
        GobjPoint p[4];
        box_copy(obj, p);
        pb->points[0] = p[0];
        pb->points[1] = p[1];
        pb->handles = 2;
        pb->count = 2;
        return 1;
    }
    case GOM_TRACK:
        // Draws the rectangle from the buffer, not the object; only the rounding comes from the
        // stored data.
        if (pb->count == 2 && pb->points) {
            gdraw_rubberband_pen(drawing);
            ObjRect r = {pb->points[0].x, pb->points[0].y, pb->points[1].x, pb->points[1].y};
            gdraw_rectangle(drawing, &r, b->rounding, GDRAW_OUTLINE);
        }
        return 1;
    case GOM_SET_POINT:
        // An index outside the filled part of the buffer is ignored, though the answer is still 1.
        if (pb->points && pb->moved >= 0 && pb->moved < pb->count)
            pb->points[pb->moved] = pb->cursor;
        return 1;
    case GOM_START_POINTS:
        // More than one point means the box has already been started, so a second start is refused
        // before any memory is reserved.
        if (pb->count > 1 || gobj_points_reserve(pb, 2) != 0)
            return 0;
        // Both corners begin at the cursor, giving a box of zero size that grows as one of them is
        // moved.
        pb->points[0] = pb->points[1] = pb->cursor;
        pb->count = 2;
        return 1;
    default:
        return 0;
    }
}

} // namespace

// Dispatches one message for a BOX: 1 means handled, 0 refused or unknown, and GOM_POINT_COUNT and
// the edit messages answer through their own values. A null object is turned away before its data
// is fetched.
int box_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!obj)
        return 0;
    BoxData* b = box_of(obj);
    switch (msg) {
    case GOM_PREPARE:
        gobj_send_attached_run(drawing, obj, msg, arg);
        return 1;
    case GOM_PAINT:
        // Attached code gets the first chance to draw. A non-zero answer ends the message;
        // otherwise control falls into the plain drawing below.
        if (gobj_send_attached(drawing, obj, GOM_DRAW, arg))
            return 1;
        [[fallthrough]];
    case GOM_DRAW:
        // The argument is evaluated first, so the brush and pen are selected before box_draw runs.
        // A suppressed object answers 1 without selecting anything.
        if (!(obj->flags & GOBJ_F_NOT_DRAWN))
            box_draw(drawing, obj, shape_select_own(drawing, obj));
        return 1;
    case GOM_ERASE:
        // Fills whatever the object's own pattern is and selects no brush, so the brush current in
        // the drawing decides the colour.
        box_draw(drawing, obj, GDRAW_FILL);
        return 1;
    case GOM_OUTLINE:
        // The argument serves as a yes or no and is not read through: non-null adds the outline to
        // an open path, null strokes it directly.
        box_draw(drawing, obj, arg ? int(GDRAW_IN_PATH) : int(GDRAW_OUTLINE));
        return 1;
    case GOM_QUERY:
    case GOM_SET:
        return box_query(obj, static_cast<GobjQuery*>(arg), msg == GOM_SET);
    case GOM_BOUNDS:
        if (arg)
            box_bounds(obj, static_cast<ObjRect*>(arg));
        shape_clear_rotated(obj);
        return 1;
    case GOM_SET_FILL:
        if (arg) {
            obj->fill = *static_cast<FillRecord*>(arg);
            // This comes after the copy so that a record with pattern 0 cannot make the box
            // hollow: the pattern ends as 1 and shape_own_mode keeps the fill bit.
            if (obj->flags & GOBJ_F_SOLID_FILL)
                obj->fill.pattern = 1;
        }
        return 1;
    case GOM_SET_LINE:
        if (arg)
            obj->line = *static_cast<LineRecord*>(arg);
        return 1;
    case GOM_END_POINTS:
        if (arg) {
            GobjPoint p[4];
            box_copy(obj, p);
            auto* out = static_cast<GobjPoint*>(arg);
            // A closed figure starts and ends in the same place, so both results are the first
            // corner after the matrix.
            out[0] = out[1] = p[0];
        }
        return 1;
    case GOM_ROTATE:
    case GOM_UNROTATE:
    case GOM_MOVE:
    case GOM_RESIZE:
        return shape_matrix_message(obj, msg, arg);
    case GOM_COPY_DATA:
        return gobj_copy_class_data(drawing, obj, arg);
    // Start and end coincide, so there is no stored direction to turn round.
    case GOM_REVERSE:
        return 1;
    case GOM_SET_POINTS:
    case GOM_GET_POINTS:
    case GOM_TRACK:
    case GOM_SET_POINT:
    case GOM_START_POINTS:
        return box_edit(drawing, obj, msg, static_cast<PointBuf*>(arg));
    case GOM_POINT_COUNT:
        return 2;
    case GOM_APPLY_TRANSFORM:
        // The corners take the matrix in for good. Freeing it must come after this: done earlier
        // the transform would be lost, left out it would be applied twice.
        gdraw_transform_points(obj, b->p, 4);
        shape_clear_rotated(obj);
        gobj_matrix_free(obj);
        return 1;
    case GOM_STATIC:
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// ELLIPSE

namespace {

// Returns the live record, so a write through the pointer changes the object at once.
EllipseRec* ellipse_of(ObjRecord* obj) {
    return static_cast<EllipseRec*>(gobj_data(obj));
}

// 1 when the rotation angle is a quarter turn (its cosine is 0).
bool quarter_turn(int32_t rotation) {
    // The angle is reduced to one turn and passed in tenths of a degree: 450 becomes 90 and then
    // 900. Turns of 270 and -90 degrees qualify as well.
    return gdraw_cos(int32_t(int64_t(rotation) % 360 * 10)) == 0;
}

// Rounds toward zero, so -5 gives -2. The 64-bit parameter lets callers pass coordinate
// differences that would not fit in 32 bits.
int32_t half(int64_t v) {
    return int32_t(v / 2);
}

// Centre and radii of the rect spanned by points a and b (integer halves).
void ellipse_from_corners(EllipseRec* e, GobjPoint a, GobjPoint b) {
    // Corners (10,10) and (21,40) give centre (15,25) and radii 5 and 15; the odd unit of the
    // width is lost. A radius is negative when b has the smaller coordinate, so users that need an
    // ordered record call gdraw_normalize_ellipse afterwards.
    e->cx = int32_t(a.x + half(int64_t(b.x) - a.x));
    e->cy = int32_t(a.y + half(int64_t(b.y) - a.y));
    e->rx = half(int64_t(b.x) - a.x);
    e->ry = half(int64_t(b.y) - a.y);
}

// The unrotated arc end at angle (16.16 degrees).
GobjPoint arc_end(const EllipseRec* e, int32_t angle) {
    const double pi = 3.141592654;
    // The angle is cut to tenths of a degree: 45.5 degrees is 2981888, times 10 and shifted by 16
    // gives 455. The offsets are truncated toward zero; with radii 100 and 50, 90 degrees lands at
    // (cx, cy + 50).
    double a = double((int64_t(angle) * 10) >> 16) * pi / 1800.0;
    return {int32_t(e->cx + std::trunc(e->rx * std::cos(a))),
            int32_t(e->cy + std::trunc(e->ry * std::sin(a)))};
}

// 1 when the ellipse is drawn turned: a matrix whose first two rows are
// not those of the identity, or outside run mode a rotation angle.
bool ellipse_turned(const ObjRecord* obj, const EllipseRec* e) {
    // A matrix that merely translates does not count as turned, but one that scales does, since
    // the diagonal must be exactly 1. The row pointers are tested before they are read.
    const GobjMatrix* m = obj->transform;
    if (m && m->row[0] && m->row[1] &&
        !(m->row[0][0] == 1 && m->row[0][1] == 0 && m->row[0][2] == 0 && m->row[1][0] == 0 &&
          m->row[1][1] == 1 && m->row[1][2] == 0))
        return true;
    // In run mode the stored angle is ignored here because GOM_PREPARE carries it over into the
    // matrix.
    return !gobj_run_mode && e->rotation != 0;
}

// The end points of message 15.  A turned ellipse gives the first and last
// vertex of its approximating polygon (through the drawing surface); any
// other the points of its start and end angle on the unturned ellipse about
// its centre moved by the matrix's translation (both (centre x + x radius,
// centre y) for a full ellipse).
void ellipse_ends(DrawingRecord* drawing, ObjRecord* obj, GobjPoint out[2]) {
    EllipseRec* e = ellipse_of(obj);
    if (ellipse_turned(obj, e)) {
        gdraw_arc_ends(drawing, obj, out);
        return;
    }
    // The record is copied so that the moved centre does not reach the object. Transforming the
    // centre is enough here, as radii and angles are unaffected by a translation.
    EllipseRec moved = *e;
    GobjPoint centre = {e->cx, e->cy};
    gdraw_transform_points(obj, &centre, 1);
    moved.cx = centre.x;
    moved.cy = centre.y;
    if (e->kind == ELLIPSE_FULL) {
        out[0] = out[1] = {int32_t(int64_t(moved.cx) + moved.rx), moved.cy};
        return;
    }
    out[0] = arc_end(&moved, e->start);
    out[1] = arc_end(&moved, e->end);
}

// Normalises the stored record in place before it is drawn, so a mere draw can rewrite the
// object's data.
void ellipse_draw(DrawingRecord* drawing, ObjRecord* obj, int mode) {
    gdraw_normalize_ellipse(ellipse_of(obj));
    gdraw_ellipse(drawing, obj, mode);
}

// Reads and writes the raw record; unlike box_query it neither applies nor frees the matrix. The
// 32-bit properties select a field first and share one copy step at the end.
int ellipse_query(ObjRecord* obj, GobjQuery* q, bool set) {
    if (!q || !q->value)
        return 0;
    EllipseRec* e = ellipse_of(obj);
    int32_t* word = nullptr;
    switch (q->code) {
    case 512: {
        auto* p = static_cast<GobjPoint*>(q->value);
        if (set) {
            e->cx = p->x;
            e->cy = p->y;
        } else {
            *p = {e->cx, e->cy};
        }
        return 1;
    }
    case 513:
        word = &e->rx;
        break;
    case 514:
        word = &e->ry;
        break;
    case 515:
        word = &e->start;
        break;
    case 516:
        word = &e->end;
        break;
    case 518:
        word = &e->word6;
        break;
    case 519:
        word = &e->rotation;
        break;
    case 517:
        // The kind travels as a 16-bit value, so it cannot use the 32-bit copy below.
        if (set)
            e->kind = *static_cast<int16_t*>(q->value);
        else
            *static_cast<int16_t*>(q->value) = e->kind;
        return 1;
    default:
        return 0;
    }
    // Every code that reaches this point has set word; the others have already returned.
    if (set)
        *word = *static_cast<int32_t*>(q->value);
    else
        *static_cast<int32_t*>(q->value) = *word;
    return 1;
}

// In run mode the turn goes into the matrix. Otherwise it is added to the stored angle and the
// centre is carried round the pivot, while radii and arc angles stay.
int ellipse_rotate(ObjRecord* obj, const GobjRotateArg* r) {
    if (!r)
        return 1;
    if (gobj_run_mode)
        return shape_matrix_message(obj, GOM_ROTATE, const_cast<GobjRotateArg*>(r));
    EllipseRec* e = ellipse_of(obj);
    // Summed in 64 bits and kept within one turn with its sign: 350 plus 20 gives 10, -350 minus
    // 20 gives -10.
    e->rotation = int32_t((int64_t(e->rotation) + r->angle) % 360);
    GobjPoint centre = {r->cx, r->cy}, p = {e->cx, e->cy};
    gdraw_rotate_points(r->angle, &centre, &p, 1);
    e->cx = p.x;
    e->cy = p.y;
    return 1;
}

// Outside run mode the centre is scaled about the given origin. The radii are lengths, so they are
// scaled about 0.
int ellipse_scale(ObjRecord* obj, const GobjResizeArg* s) {
    if (!s)
        return 1;
    if (gobj_run_mode)
        return shape_matrix_message(obj, GOM_RESIZE, const_cast<GobjResizeArg*>(s));
    EllipseRec* e = ellipse_of(obj);
    e->cx = gobj_scale_coord(e->cx, s->ox, s->fx);
    e->cy = gobj_scale_coord(e->cy, s->oy, s->fy);
    // After a quarter turn the x radius lies along the y axis, so the two factors change places;
    // at other angles they are used unswapped.
    bool swap = quarter_turn(e->rotation);
    e->rx = gobj_scale_coord(e->rx, 0, swap ? s->fy : s->fx);
    e->ry = gobj_scale_coord(e->ry, 0, swap ? s->fx : s->fy);
    // A radius that shrank to 0 is raised to 1, as no later enlargement could bring a zero back.
    if (e->rx == 0)
        e->rx = 1;
    if (e->ry == 0)
        e->ry = 1;
    return 1;
}

// Quadrant of p about c: 1 upper right, 2 upper left, 3 lower left, 4 lower
// right; a coordinate equal to the centre's counts as upper or right.
int quadrant(GobjPoint p, GobjPoint c) {
    bool right = p.x >= c.x, upper = p.y >= c.y;
    if (upper)
        return right ? 1 : 2;
    return right ? 4 : 3;
}

int32_t in_turn(int32_t a) {
    // The remainder keeps the sign of a, so a negative one gets a full turn added: -90 degrees
    // becomes 270, 450 becomes 90.
    int64_t v = int64_t(a) % GDRAW_DEG360;
    return int32_t(v < 0 ? v + GDRAW_DEG360 : v);
}

// Buffer points 0 and 1 are the corners of the enclosing box, 2 and 3 the arc ends. The arc itself
// is carried by angle1 and angle2, from which the end points can be recomputed.
int ellipse_edit(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, PointBuf* pb) {
    if (!pb)
        return 0;
    EllipseRec* e = ellipse_of(obj);
    switch (msg) {
    case GOM_SET_POINTS:
        if (pb->count >= 2 && pb->points)
            ellipse_from_corners(e, pb->points[0], pb->points[1]);
        // The angles are taken over even when there are too few points. The rotation is cleared
        // because GOM_GET_POINTS has already folded it into the angles.
        e->start = pb->angle1;
        e->end = pb->angle2;
        e->rotation = 0;
        return 1;
    case GOM_GET_POINTS: {
        if (gobj_points_reserve(pb, 4) != 0)
            return 0;
        gdraw_normalize_ellipse(e);
        int32_t rx = e->rx, ry = e->ry;
        // The corners describe an upright box, so after a quarter turn the radii trade places.
        if (quarter_turn(e->rotation))
            std::swap(rx, ry);
        pb->points[0] = {e->cx - rx, e->cy - ry};
        pb->points[1] = {e->cx + rx, e->cy + ry};
        if (e->kind) {
            // Whole degrees become 16.16 degrees and are subtracted from both angles, which leaves
            // the sweep between them unchanged.
            int32_t turn = int32_t(int64_t(e->rotation) * GDRAW_DEG);
            pb->angle1 = e->start - turn;
            pb->angle2 = e->end - turn;
            // Preset to the centre so that points 2 and 3 hold defined values whatever the call
            // fills in.
            GobjPoint ends[2] = {{e->cx, e->cy}, {e->cx, e->cy}};
            ellipse_ends(drawing, obj, ends);
            pb->points[2] = ends[0];
            pb->points[3] = ends[1];
            pb->handles = pb->count = 4;
        } else {
            pb->handles = pb->count = 2;
            pb->angle1 = pb->angle2 = 0;
        }
        return pb->count;
    }
    case GOM_TRACK: {
        if (pb->count <= 0 || !pb->points)
            return 1;
        // The preview is built in a scratch record, so the object keeps its shape while the user
        // drags.
        EllipseRec r = {};
        ellipse_from_corners(&r, pb->points[0], pb->count > 1 ? pb->points[1] : pb->points[0]);
        r.word6 = e->word6;
        r.start = pb->angle1;
        r.end = pb->angle2;
        // While only the two corners exist the full ellipse is shown; an object with a non-zero
        // kind is shown as a pie once the arc ends are there.
        r.kind = (e->kind && pb->count != 2) ? ELLIPSE_PIE : ELLIPSE_FULL;
        gdraw_normalize_ellipse(&r);
        gdraw_rubberband_pen(drawing);
        gdraw_ellipse_plain(drawing, &r, GDRAW_OUTLINE);
        return 1;
    }
    case GOM_START_POINTS: {
        if (gobj_points_reserve(pb, 4) != 0)
            return 0;
        // Started in two steps: the first call places both corners, the second, at count 2, both
        // arc ends. Any other count is refused.
        if (pb->count == 0) {
            pb->points[0] = pb->points[1] = pb->cursor;
            pb->count = 2;
            return 1;
        }
        if (pb->count != 2)
            return 0;
        pb->points[2] = pb->points[3] = pb->cursor;
        EllipseRec r = {};
        ellipse_from_corners(&r, pb->points[0], pb->points[1]);
        // Both angles start at the cursor's direction from the centre, so the arc begins with no
        // sweep.
        pb->angle1 = pb->angle2 = gdraw_angle_of(pb->cursor.x - r.cx, pb->cursor.y - r.cy);
        pb->count = 4;
        return 1;
    }
    case GOM_SET_POINT: {
        int i = pb->moved;
        if (i < 0 || i > 3 || !pb->points || i >= pb->capacity)
            return 0;
        if (i <= 1) {
            // Moving a corner changes the ellipse but not the angles, so the arc ends are
            // recomputed to stay on the new outline.
            pb->points[i] = pb->cursor;
            if (pb->count >= 3 && pb->capacity >= 4) {
                EllipseRec r = {};
                ellipse_from_corners(&r, pb->points[0], pb->points[1]);
                pb->points[2] = arc_end(&r, pb->angle1);
                pb->points[3] = arc_end(&r, pb->angle2);
            }
            return 1;
        }
        EllipseRec r = {};
        ellipse_from_corners(&r, pb->points[0], pb->points[1]);
        GobjPoint c = {r.cx, r.cy};
        // The old position must be read before it is overwritten, as the step between quadrants is
        // judged from both.
        GobjPoint old = pb->points[i];
        pb->points[i] = pb->cursor;
        int q_old = quadrant(old, c), q_new = quadrant(pb->cursor, c);
        int64_t t = gdraw_angle_of(pb->cursor.x - c.x, pb->cursor.y - c.y);
        // Crossing the zero direction must not make the angle jump by a turn. From 10 degrees to a
        // cursor at 350, t becomes -10 and the angle 10 + (-10 - 10) = -10; the other way, 350 to
        // 10 gives 370.
        if (q_old == 1 && q_new == 4)
            t -= GDRAW_DEG360;
        else if (q_old == 4 && q_new == 1)
            t += GDRAW_DEG360;
        int32_t& angle = i == 2 ? pb->angle1 : pb->angle2;
        angle = int32_t(angle + (t - in_turn(angle)));
        // Both angles are shifted together to keep the sweep. Only angle1 is brought into 0 to 360
        // degrees, so angle2 may lie outside: -10 and 80 become 350 and 440.
        while (pb->angle1 >= GDRAW_DEG360) {
            pb->angle1 -= GDRAW_DEG360;
            pb->angle2 -= GDRAW_DEG360;
        }
        while (pb->angle1 < 0) {
            pb->angle1 += GDRAW_DEG360;
            pb->angle2 += GDRAW_DEG360;
        }
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace

// Dispatches one message for an ELLIPSE. Outside run mode geometry changes go into the record
// itself, in run mode into the matrix.
int ellipse_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!obj)
        return 0;
    EllipseRec* e = ellipse_of(obj);
    switch (msg) {
    case GOM_PREPARE:
        gobj_send_attached_run(drawing, obj, msg, arg);
        // Turns the stored angle into a matrix about the centre. An object that already has a
        // matrix is skipped, so a repeated GOM_PREPARE does not rotate it twice.
        if (gobj_run_mode && e->rotation && !obj->transform)
            gobj_matrix_rotate(obj, {e->cx, e->cy}, e->rotation);
        return 1;
    case GOM_PAINT:
        if (gobj_send_attached(drawing, obj, GOM_DRAW, arg))
            return 1;
        [[fallthrough]];
    case GOM_DRAW:
        if (!(obj->flags & GOBJ_F_NOT_DRAWN))
            ellipse_draw(drawing, obj, shape_select_own(drawing, obj));
        return 1;
    case GOM_ERASE:
        // Uses the object's own fill and outline bits but the brush and pen already current,
        // unlike a BOX, which is erased by fill alone.
        ellipse_draw(drawing, obj, shape_own_mode(obj));
        return 1;
    case GOM_OUTLINE:
        ellipse_draw(drawing, obj, arg ? int(GDRAW_IN_PATH) : int(GDRAW_OUTLINE));
        return 1;
    case GOM_QUERY:
    case GOM_SET:
        return ellipse_query(obj, static_cast<GobjQuery*>(arg), msg == GOM_SET);
    case GOM_BOUNDS:
        // The record is put in order before it is measured, even when no rectangle is wanted.
        gdraw_normalize_ellipse(e);
        if (arg)
            gdraw_arc_bounds(drawing, obj, static_cast<ObjRect*>(arg));
        shape_clear_rotated(obj);
        return 1;
    case GOM_SET_FILL:
        if (arg)
            obj->fill = *static_cast<FillRecord*>(arg);
        return 1;
    case GOM_SET_LINE:
        if (arg)
            obj->line = *static_cast<LineRecord*>(arg);
        return 1;
    case GOM_END_POINTS:
        if (arg)
            ellipse_ends(drawing, obj, static_cast<GobjPoint*>(arg));
        return 1;
    case GOM_ROTATE:
        return ellipse_rotate(obj, static_cast<GobjRotateArg*>(arg));
    case GOM_UNROTATE: {
        gobj_matrix_free(obj);
        GobjRotateArg r = {e->rotation_loaded, e->cx, e->cy};
        return ellipse_rotate(obj, &r);
    }
    case GOM_MOVE:
        if (gobj_run_mode)
            return shape_matrix_message(obj, msg, arg);
        // Outside run mode the centre alone moves; radii and angles do not depend on the position.
        if (auto* d = static_cast<GobjPoint*>(arg)) {
            e->cx += d->x;
            e->cy += d->y;
        }
        return 1;
    case GOM_RESIZE:
        return ellipse_scale(obj, static_cast<GobjResizeArg*>(arg));
    case GOM_COPY_DATA:
        return gobj_copy_class_data(drawing, obj, arg);
    case GOM_REVERSE:
        std::swap(e->start, e->end);
        return 1;
    case GOM_SET_POINTS:
    case GOM_GET_POINTS:
    case GOM_TRACK:
    case GOM_SET_POINT:
    case GOM_START_POINTS:
        return ellipse_edit(drawing, obj, msg, static_cast<PointBuf*>(arg));
    case GOM_POINT_COUNT:
        // Two box corners, plus two arc ends when the figure is not full, matching what
        // GOM_GET_POINTS fills in.
        return e->kind ? 4 : 2;
    case GOM_APPLY_TRANSFORM:
        // Clears the flag in either mode and leaves record and matrix as they are, whereas a BOX
        // takes its matrix into the corners.
        obj->flags &= ~uint32_t(GOBJ_F_ROT_CENTRE);
        return 1;
    case GOM_STATIC:
        return 1;
    default:
        return 0;
    }
}
