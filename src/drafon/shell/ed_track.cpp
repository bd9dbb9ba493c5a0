// ed_track: rubber-band tracking and snapping.
#include "src/drafon/shell/ed_track.h"

#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"

namespace {

DrawingRecord* drawing_of(EditorContext* ctx) {
    return ctx ? ctx->current : nullptr;
}

int32_t snap_axis(EditorContext* ctx, int32_t step, int32_t points, int32_t value) {
    if (!ctx || !(ctx->flags & ED_F_SNAP) || points == 0)
        return value;
    // The division is whole-number: a grid step of 100 with 4 snap points gives 25, so 60 snaps to
    // 50 and 63 to 75. With more snap points than grid units it gives 0, and the value is returned
    // unsnapped.
    int32_t s = step / points;
    return s ? ed_snap_round(s, value) : value;
}

// The pending object's outline from the buffer (XOR: a second call erases).
void object_outline(EditorContext* ctx, DrawingRecord* d) {
    if (d->surface)
        gr_dc_acquire(d->surface);
    // The object draws from the whole point buffer, so the buffer must hold the same points for
    // the erasing call as it did for the drawing one.
    gobj_send(d, static_cast<ObjRecord*>(ctx->drawn_object), GOM_TRACK, &ctx->track);
    if (d->surface)
        gr_dc_release(d->surface);
}

// Points 0 to 3 for the move and stretch trackers: the rectangle's corners
// snapped, the press point twice.  0, or -1 when the buffer cannot grow.
int start_drag(EditorContext* ctx, const ObjRect* rect, GobjPoint current) {
    PointBuf& t = ctx->track;
    t.count = 0;
    // The count is already 0 here, so a failed press leaves no half-filled rectangle for the draw
    // routine to pick up.
    if (gobj_points_reserve(&t, 4) != 0 || t.capacity < 4)
        return -1;
    t.points[0] = {ed_snap_x(ctx, rect->x1), ed_snap_y(ctx, rect->y1)};
    t.points[1] = {ed_snap_x(ctx, rect->x2), ed_snap_y(ctx, rect->y2)};
    t.points[2] = t.points[3] = current;
    // The count covers just the two corners. Points 2 and 3 lie beyond it as drag bookkeeping,
    // which is why the move and stretch handlers test the capacity for 4 as well as the count for
    // 2.
    t.count = 2;
    return 0;
}

// The common tail of the three rectangle trackers' arm and stop events.
bool arm_or_stop(PointBuf& t, int event) {
    switch (event) {
    case ED_MODE_EXECUTE:
    case ED_MODE_RESUME:
        t.tracking = 1;
        t.count = 0;
        return true;
    case ED_MODE_LEAVE:
        t.tracking = 0;
        return true;
    default:
        return false;
    }
}

} // namespace

int32_t ed_snap_round(int32_t step, int32_t value) {
    if (step <= 0)
        return value;
    int32_t r = value % step;
    // With a step of 10, 15 gives r = 5 and goes down to 10, 16 gives r = 6 and goes up to 20, and
    // -17 gives r = -7 and goes to -10.
    return r > step / 2 ? value - r + step : value - r;
}

int32_t ed_snap_x(EditorContext* ctx, int32_t value) {
    return ctx ? snap_axis(ctx, ctx->grid_step[0], ctx->snap[0], value) : value;
}

int32_t ed_snap_y(EditorContext* ctx, int32_t value) {
    return ctx ? snap_axis(ctx, ctx->grid_step[1], ctx->snap[1], value) : value;
}

void ed_track_point(EditorContext* ctx, GobjPoint* out) {
    if (!out)
        return;
    *out = {0, 0};
    DrawingRecord* d = drawing_of(ctx);
    if (!d)
        return;
    // The clamp works on device pixels, before the conversion, so it limits the mouse position and
    // not the logical result.
    GobjPoint p = {ctx->mouse.x < 0 ? 0 : ctx->mouse.x, ctx->mouse.y < 0 ? 0 : ctx->mouse.y};
    gdraw_dp_to_lp(d, &p, 1);
    if (ctx->flags & ED_F_SNAP) {
        p.x = ed_snap_x(ctx, p.x);
        p.y = ed_snap_y(ctx, p.y);
    }
    *out = p;
}

void ed_track_draw_rect(EditorContext* ctx) {
    DrawingRecord* d = drawing_of(ctx);
    if (!d || ctx->track.count < 2 || !ctx->track.points)
        return;
    const GobjPoint* p = ctx->track.points;
    if (d->surface)
        gr_dc_acquire(d->surface);
    gdraw_rubberband_pen(d);
    // Opposite edges falling on the same pixels would cancel each other in XOR, so a flat band is
    // drawn as a single line.
    if (p[0].x == p[1].x || p[0].y == p[1].y) {
        gdraw_line(d, p, GDRAW_OUTLINE);
    } else {
        ObjRect r = {p[0].x, p[0].y, p[1].x, p[1].y};
        gdraw_rectangle(d, &r, 0, GDRAW_OUTLINE);
    }
    if (d->surface)
        gr_dc_release(d->surface);
}

void ed_track_draw(EditorContext* ctx, int event) {
    DrawingRecord* d = drawing_of(ctx);
    if (!d)
        return;
    PointBuf& t = ctx->track;
    // The cursor is stored before the event is looked at, because the start and set-point messages
    // get the new position through this buffer.
    ed_track_point(ctx, &t.cursor);
    bool pending = ctx->drawn_object != nullptr;
    switch (event & 0xffff) {
    case ED_MODE_LEFT_DOWN:
        if (t.tracking == 0 || !pending)
            return;
        // The old outline has to go before the message below adds a point; afterwards the buffer
        // no longer describes what is on the screen.
        if (t.count > 0)
            object_outline(ctx, d);
        gobj_send(d, static_cast<ObjRecord*>(ctx->drawn_object), GOM_START_POINTS, &t);
        object_outline(ctx, d);
        t.tracking = 2;
        // The last point follows the mouse. A first press fills an empty buffer with two equal
        // points, so point 1 moves and point 0 stays; a second press makes three and point 2
        // moves.
        t.moved = (int16_t)(t.count - 1);
        return;
    case ED_MODE_MOVE:
    case ED_MODE_LEFT_UP:
        if (t.tracking != 2 || !pending || t.count <= 0)
            return;
        t.moved = (int16_t)(t.count - 1);
        object_outline(ctx, d);
        gobj_send(d, static_cast<ObjRecord*>(ctx->drawn_object), GOM_SET_POINT, &t);
        object_outline(ctx, d);
        // The outline stays drawn in state 3, and a further press is accepted from there, so an
        // object can be built from several presses.
        if ((event & 0xffff) == ED_MODE_LEFT_UP)
            t.tracking = 3;
        return;
    case ED_MODE_EXECUTE:
    case ED_MODE_RESUME:
        t.tracking = 1;
        t.count = 0;
        t.grabbed = 0;
        return;
    case ED_MODE_LEAVE:
        if (pending && t.count > 0)
            object_outline(ctx, d);
        t.tracking = 0;
        return;
    }
}

void ed_track_rect(EditorContext* ctx, int event) {
    DrawingRecord* d = drawing_of(ctx);
    if (!d)
        return;
    PointBuf& t = ctx->track;
    ed_track_point(ctx, &t.cursor);
    switch (event & 0xffff) {
    // The repaint has already removed the old outline, so one draw brings it back; an erase first
    // would leave it missing.
    case ED_MODE_REPAINT:
        if (t.count >= 2)
            ed_track_draw_rect(ctx);
        return;
    case ED_MODE_LEFT_DOWN:
        if (t.count > 0) {
            ed_track_draw_rect(ctx);
        } else {
            if (gobj_points_reserve(&t, 2) != 0 || t.capacity < 2)
                return;
            t.points[0] = t.cursor;
            t.count = 2;
        }
        t.points[1] = t.cursor;
        ed_track_draw_rect(ctx);
        t.tracking = 2;
        return;
    case ED_MODE_MOVE:
    case ED_MODE_LEFT_UP:
        if (t.tracking != 2 || t.count < 2)
            return;
        ed_track_draw_rect(ctx);
        t.points[1] = t.cursor;
        // The final corners stay in points 0 and 1 after the release, with the band erased.
        if ((event & 0xffff) == ED_MODE_LEFT_UP)
            t.tracking = 3;
        else
            ed_track_draw_rect(ctx);
        return;
    default:
        arm_or_stop(t, event & 0xffff);
    }
}

void ed_track_move(EditorContext* ctx, int event, const ObjRect* rect) {
    DrawingRecord* d = drawing_of(ctx);
    if (!d)
        return;
    PointBuf& t = ctx->track;
    GobjPoint current;
    ed_track_point(ctx, &current);
    switch (event & 0xffff) {
    case ED_MODE_LEFT_DOWN:
        if (!rect || start_drag(ctx, rect, current) != 0)
            return;
        ed_track_draw_rect(ctx);
        t.tracking = 2;
        return;
    case ED_MODE_MOVE:
    case ED_MODE_LEFT_UP: {
        if (t.tracking != 2 || t.capacity < 4 || t.count < 2)
            return;
        ed_track_draw_rect(ctx);
        // Point 3 is the previous mouse point, so the steps add up: from 100 to 120 and then to
        // 150 moves the corners by 20 and then 30. Both corners get the same step, which keeps the
        // size.
        int32_t dx = current.x - t.points[3].x, dy = current.y - t.points[3].y;
        for (int i = 0; i < 2; ++i) {
            t.points[i].x += dx;
            t.points[i].y += dy;
        }
        t.points[3] = current;
        if ((event & 0xffff) == ED_MODE_LEFT_UP)
            t.tracking = 1;
        else
            ed_track_draw_rect(ctx);
        return;
    }
    default:
        arm_or_stop(t, event & 0xffff);
    }
}

void ed_track_stretch(EditorContext* ctx, int event) {
    DrawingRecord* d = drawing_of(ctx);
    if (!d)
        return;
    PointBuf& t = ctx->track;
    GobjPoint current;
    ed_track_point(ctx, &current);
    switch (event & 0xffff) {
    case ED_MODE_LEFT_DOWN:
        if (start_drag(ctx, &ctx->selection_rect, current) != 0)
            return;
        ed_track_draw_rect(ctx);
        t.tracking = 2;
        return;
    case ED_MODE_MOVE: {
        if (t.tracking != 2 || t.capacity < 4 || t.count < 2)
            return;
        ed_track_draw_rect(ctx);
        int32_t dx = current.x - t.points[3].x, dy = current.y - t.points[3].y;
        GobjPoint& lb = t.points[0]; // x1, y1
        GobjPoint& rt = t.points[1]; // x2, y2
        // A corner handle changes one x and one y, an edge handle a single value. With d = (5,
        // -3), handle 4 adds 5 to x1 and takes 3 from y2; an unlisted handle leaves the rectangle
        // as it was.
        switch (t.grabbed) {
        case 2: lb.x += dx; lb.y += dy; break;
        case 3: lb.x += dx; break;
        case 4: lb.x += dx; rt.y += dy; break;
        case 5: rt.y += dy; break;
        case 6: rt.x += dx; rt.y += dy; break;
        case 7: rt.x += dx; break;
        case 8: rt.x += dx; lb.y += dy; break;
        case 9: lb.y += dy; break;
        default: break;
        }
        t.points[3] = current;
        ed_track_draw_rect(ctx);
        return;
    }
    case ED_MODE_LEFT_UP:
        if (t.tracking != 2 || t.capacity < 4 || t.count < 2)
            return;
        ed_track_draw_rect(ctx);
        t.points[3] = current;
        t.tracking = 1;
        return;
    default:
        arm_or_stop(t, event & 0xffff);
    }
}
