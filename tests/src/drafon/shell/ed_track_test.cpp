// Tests of rubber-band tracking and snapping: the snap rounding table, the
// current point, the four trackers' states and points, and what their XOR
// outlines leave on the drawing window's surface.
#include "tests/src/drafon/shell/ed_view_fixture.h"

#include <cstring>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "platform/gdi/gdi.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_track.h"
#include "src/drafon/shell/ed_view.h"

namespace {

// ---- Snapping ---------------------------------------------------------------------

struct SnapCase {
    // The snap step is the grid step divided by the snap points, so 16 and 2 give 8.
    int32_t step, points; // grid step and snap points (both axes)
    uint16_t flags;       // editor flags
    int32_t value, expect;
};

// With a snap step of 8 the expected values fit adding 3 and dividing with truncation: 4 gives 7 /
// 8 = 0, 5 gives 8 / 8 = 1 and so 8, -13 gives -10 / 8 = -1 and so -8. Exact halves such as 4 and
// 12 therefore go down.
TEST(EdSnap, RoundsToTheSnapStepHalfDownAndTowardZero) {
    const SnapCase cases[] = {
        {16, 2, ED_F_SNAP, 3, 0},   {16, 2, ED_F_SNAP, 4, 0},   {16, 2, ED_F_SNAP, 5, 8},
        {16, 2, ED_F_SNAP, 12, 8},  {16, 2, ED_F_SNAP, 13, 16}, {16, 2, ED_F_SNAP, -5, 0},
        {16, 2, ED_F_SNAP, -13, -8}, {16, 0, ED_F_SNAP, 13, 13}, // no snap points
        {1, 2, ED_F_SNAP, 13, 13},  // the step rounds to 0
        {16, 2, 0, 13, 13},         // snapping off
    };
    // Snapping reads nothing but these settings here, so a zeroed context without a window is
    // enough.
    EditorContext* ctx = new EditorContext{};
    for (const SnapCase& c : cases) {
        ctx->grid_step[0] = ctx->grid_step[1] = c.step;
        ctx->snap[0] = ctx->snap[1] = c.points;
        ctx->flags = c.flags;
        EXPECT_EQ(ed_snap_x(ctx, c.value), c.expect) << c.step << "/" << c.points << " " << c.value;
        EXPECT_EQ(ed_snap_y(ctx, c.value), c.expect) << c.step << "/" << c.points << " " << c.value;
    }
    // The axes get different steps, 16 / 2 = 8 and 30 / 3 = 10, so that mixing them up would show:
    // 13 becomes 16 in x but 10 in y.
    ctx->grid_step[0] = 16, ctx->snap[0] = 2, ctx->grid_step[1] = 30, ctx->snap[1] = 3;
    ctx->flags = ED_F_SNAP;
    EXPECT_EQ(ed_snap_x(ctx, 13), 16) << "x uses the x settings";
    EXPECT_EQ(ed_snap_y(ctx, 13), 10) << "y uses the y settings";
    // A step of 0 hands the value back unchanged and must not lead to a division by zero.
    EXPECT_EQ(ed_snap_round(0, 7), 7);
    delete ctx;
}

// ---- Trackers on a drawing window ---------------------------------------------------

class EdTrack : public EdOpenDrawing {};

TEST_F(EdTrack, TheCurrentPointTakesANegativeDevicePositionAsZeroAndSnaps) {
    GobjPoint p;
    mouse(-5, -7);
    ed_track_point(ctx, &p);
    // Both negative coordinates are expected to act like device position 0, so the result equals
    // the logical point of the window's corner.
    GobjPoint zero = logical(0, 0);
    EXPECT_EQ(p.x, zero.x);
    EXPECT_EQ(p.y, zero.y);

    mouse(37, 53);
    GobjPoint raw = logical(37, 53);
    // Snapping is switched on only for this second half; the comparison above needs the unsnapped
    // point.
    ctx->flags |= ED_F_SNAP;
    ctx->grid_step[0] = ctx->grid_step[1] = 16;
    ctx->snap[0] = ctx->snap[1] = 2;
    ed_track_point(ctx, &p);
    // The 8 is the grid step 16 divided by the 2 snap points.
    EXPECT_EQ(p.x, ed_snap_round(8, raw.x));
    EXPECT_EQ(p.y, ed_snap_round(8, raw.y));
}

TEST_F(EdTrack, ABandThatHasNotMovedIsOneDotAndTheReleaseLeavesNothing) {
    // Outlines are drawn by XOR, so drawing one a second time restores the pixels. Comparing with
    // this picture shows whether each outline was drawn an even number of times.
    const std::vector<uint32_t> before = pixels();
    ed_track_rect(ctx, ED_MODE_EXECUTE);
    EXPECT_EQ(ctx->track.tracking, 1);
    mouse(50, 60);
    ed_track_rect(ctx, ED_MODE_LEFT_DOWN);
    EXPECT_EQ(ctx->track.tracking, 2);
    // The press already stores two points, start and end, although both are still at the same
    // place.
    ASSERT_EQ(ctx->track.count, 2);
    // A single dot: the line primitive's own end pixel makes it at most two.
    const int dot = differing(before, pixels());
    EXPECT_GE(dot, 1);
    EXPECT_LE(dot, 2);

    mouse(120, 150);
    ed_track_rect(ctx, ED_MODE_MOVE);
    EXPECT_GT(differing(before, pixels()), 100) << "the band's outline";
    mouse(130, 160);
    // A second move makes the tracker erase the outline of the first one. A missed erase would
    // remain as a difference at the end of the test.
    ed_track_rect(ctx, ED_MODE_MOVE);
    ed_track_rect(ctx, ED_MODE_LEFT_UP);
    EXPECT_EQ(ctx->track.tracking, 3);
    // The release comes without a new mouse position, so the end point is the one of the last
    // move, (130, 160).
    GobjPoint p0 = logical(50, 60), p1 = logical(130, 160);
    EXPECT_EQ(ctx->track.points[0].x, p0.x);
    EXPECT_EQ(ctx->track.points[0].y, p0.y);
    EXPECT_EQ(ctx->track.points[1].x, p1.x);
    EXPECT_EQ(ctx->track.points[1].y, p1.y);
    EXPECT_EQ(differing(before, pixels()), 0) << "no XOR residue";
}

// A button up outside state 2 changes neither the buffer nor the surface,
// whichever tracker gets it.
TEST_F(EdTrack, AReleaseOutsideTrackingChangesNothing) {
    // These three settings give each tracker what it works on: the point tracker its pending
    // object, the stretch tracker a rectangle and a grabbed handle. A tracker that wrongly took
    // the release would then have something to change.
    ctx->drawn_object = gobj_create(drawing, "BOX");
    ASSERT_NE(ctx->drawn_object, nullptr);
    ctx->selection_rect = {40, 40, 90, 90};
    ctx->track.grabbed = 6;
    using Tracker = void (*)(EditorContext*, int);
    // Static so that the lambda below can use it without a capture; a lambda with captures would
    // not convert to the Tracker function pointer.
    static const ObjRect moving = {10, 10, 30, 30};
    const Tracker trackers[] = {
        ed_track_draw,
        ed_track_rect,
        [](EditorContext* c, int e) { ed_track_move(c, e, &moving); },
        ed_track_stretch,
    };
    // The states used in these tests apart from 2, the one in which a release is taken.
    for (int state : {0, 1, 3}) {
        for (size_t k = 0; k < sizeof trackers / sizeof trackers[0]; ++k) {
            // Room for four points although count is 2: the test also fills the two entries behind
            // the counted ones and checks that the last stays as it was.
            ASSERT_EQ(gobj_points_reserve(&ctx->track, 4), 0);
            ctx->track.points[0] = {11, 12};
            ctx->track.points[1] = {13, 14};
            ctx->track.points[2] = ctx->track.points[3] = {15, 16};
            ctx->track.count = 2;
            ctx->track.tracking = (int16_t)state;
            const std::vector<uint32_t> before = pixels();
            // Far from the stored points, so a release that was taken after all would change their
            // values.
            mouse(200, 200);
            trackers[k](ctx, ED_MODE_LEFT_UP);
            EXPECT_EQ(ctx->track.tracking, state) << "tracker " << k;
            EXPECT_EQ(ctx->track.count, 2) << "tracker " << k;
            EXPECT_EQ(ctx->track.points[1].x, 13) << "tracker " << k;
            EXPECT_EQ(ctx->track.points[3].x, 15) << "tracker " << k;
            EXPECT_EQ(differing(before, pixels()), 0) << "tracker " << k << " state " << state;
        }
    }
}

// Each handle moves its own edges by the mouse movement; the rectangle is
// not normalised.
TEST_F(EdTrack, TheStretchHandleRules) {
    struct Case {
        int16_t handle;
        // x1 and y1 belong to the first stored point, x2 and y2 to the second. An edge marked
        // false must keep its old coordinate.
        bool x1, y1, x2, y2; // which edges follow the mouse
    };
    // Even handles are corners and move two edges, odd ones are sides and move one. Handle 4, for
    // example, joins the x1 of handle 3 with the y2 of handle 5.
    const Case cases[] = {
        {2, true, true, false, false}, {3, true, false, false, false},
        {4, true, false, false, true}, {5, false, false, false, true},
        {6, false, false, true, true}, {7, false, false, true, false},
        {8, false, true, true, false}, {9, false, true, false, false},
    };
    // The rectangle does not start at the mouse position, so the checks tell moving by the mouse's
    // offset from jumping to the mouse.
    const ObjRect sel = {400, 300, 600, 500};
    for (const Case& c : cases) {
        ctx->selection_rect = sel;
        ctx->track.grabbed = c.handle;
        ed_track_stretch(ctx, ED_MODE_EXECUTE);
        // Taken after ED_MODE_EXECUTE, so the comparison covers the outlines from press to
        // release.
        const std::vector<uint32_t> before = pixels();
        mouse(100, 100);
        GobjPoint a = logical(100, 100);
        ed_track_stretch(ctx, ED_MODE_LEFT_DOWN);
        // This stop on the way must not count in the result: the offset runs from the press at
        // (100, 100) to the last position (140, 70), not from one move to the next.
        mouse(130, 80);
        ed_track_stretch(ctx, ED_MODE_MOVE);
        mouse(140, 70);
        GobjPoint b = logical(140, 70);
        ed_track_stretch(ctx, ED_MODE_MOVE);
        ed_track_stretch(ctx, ED_MODE_LEFT_UP);
        // Unlike the rectangle tracker, which ends in state 3, this one goes back to 1 and is
        // ready for another press.
        EXPECT_EQ(ctx->track.tracking, 1);
        int32_t dx = b.x - a.x, dy = b.y - a.y;
        const GobjPoint* p = ctx->track.points;
        EXPECT_EQ(p[0].x, sel.x1 + (c.x1 ? dx : 0)) << "handle " << c.handle;
        EXPECT_EQ(p[0].y, sel.y1 + (c.y1 ? dy : 0)) << "handle " << c.handle;
        EXPECT_EQ(p[1].x, sel.x2 + (c.x2 ? dx : 0)) << "handle " << c.handle;
        EXPECT_EQ(p[1].y, sel.y2 + (c.y2 ? dy : 0)) << "handle " << c.handle;
        EXPECT_EQ(differing(before, pixels()), 0) << "handle " << c.handle;
    }

    // The right-middle handle dragged left across the left edge.
    ctx->selection_rect = {100, 100, 110, 110};
    // No ED_MODE_EXECUTE is needed here, as the last turn of the loop left the tracker in state 1.
    ctx->track.grabbed = 7;
    mouse(200, 100);
    GobjPoint a = logical(200, 100);
    ed_track_stretch(ctx, ED_MODE_LEFT_DOWN);
    mouse(20, 100);
    GobjPoint b = logical(20, 100);
    ed_track_stretch(ctx, ED_MODE_MOVE);
    ed_track_stretch(ctx, ED_MODE_LEFT_UP);
    // The rectangle is 10 wide, so the right edge crosses the left one only if the drag goes more
    // than 10 units to the left. Without that the last check would prove nothing.
    ASSERT_LT(b.x - a.x, -10);
    EXPECT_EQ(ctx->track.points[1].x, 110 + (b.x - a.x));
    EXPECT_GT(ctx->track.points[0].x, ctx->track.points[1].x) << "x1 > x2 is kept";
}

TEST_F(EdTrack, TheMoveTrackerDragsTheRectangleAndSnapsItsCorners) {
    ctx->flags |= ED_F_SNAP;
    ctx->grid_step[0] = ctx->grid_step[1] = 16;
    ctx->snap[0] = ctx->snap[1] = 2;
    // No corner lies on the snap step of 8. Each coordinate is rounded by itself: 101 to 104, 203
    // to 200, 299 to 296 and 397 to 400, so the size changes from 198 by 194 to 192 by 200.
    const ObjRect r = {101, 203, 299, 397};
    const std::vector<uint32_t> before = pixels();
    ed_track_move(ctx, ED_MODE_EXECUTE, &r);
    mouse(50, 50);
    GobjPoint a;
    // The press position is read through ed_track_point and so is snapped too. The offset b - a is
    // then the difference of two snapped points, which keeps the moved corners on the snap grid.
    ed_track_point(ctx, &a);
    ed_track_move(ctx, ED_MODE_LEFT_DOWN, &r);
    EXPECT_EQ(ctx->track.tracking, 2);
    EXPECT_EQ(ctx->track.points[0].x, 104);
    EXPECT_EQ(ctx->track.points[0].y, 200);
    EXPECT_EQ(ctx->track.points[1].x, 296);
    EXPECT_EQ(ctx->track.points[1].y, 400);
    mouse(90, 70);
    ed_track_move(ctx, ED_MODE_MOVE, &r);
    mouse(110, 30);
    GobjPoint b;
    ed_track_point(ctx, &b);
    // The mouse has moved since the last ED_MODE_MOVE, so the release itself must take in the new
    // position.
    ed_track_move(ctx, ED_MODE_LEFT_UP, &r);
    EXPECT_EQ(ctx->track.tracking, 1);
    EXPECT_EQ(ctx->track.points[0].x, 104 + b.x - a.x);
    EXPECT_EQ(ctx->track.points[0].y, 200 + b.y - a.y);
    EXPECT_EQ(ctx->track.points[1].x, 296 + b.x - a.x);
    EXPECT_EQ(ctx->track.points[1].y, 400 + b.y - a.y);
    EXPECT_EQ(differing(before, pixels()), 0) << "no XOR residue";
}

// The point tracker has the pending object draw its own outline: a press
// puts two points, moves drag the last, the release stops (state 3), and a
// leave erases what is left.
TEST_F(EdTrack, ThePointTrackerLetsThePendingObjectDrawItsOutline) {
    // The object is created but not linked into the drawing; it serves the tracker as the thing to
    // outline.
    ctx->drawn_object = gobj_create(drawing, "BOX");
    ASSERT_NE(ctx->drawn_object, nullptr);
    const std::vector<uint32_t> before = pixels();
    mouse(40, 40);
    ed_track_draw(ctx, ED_MODE_LEFT_DOWN);
    EXPECT_EQ(ctx->track.count, 0) << "state 0: the press is not taken";
    ed_track_draw(ctx, ED_MODE_EXECUTE);
    // The same press is taken now, because ED_MODE_EXECUTE has brought the tracker out of state 0.
    ed_track_draw(ctx, ED_MODE_LEFT_DOWN);
    EXPECT_EQ(ctx->track.tracking, 2);
    ASSERT_EQ(ctx->track.count, 2);
    EXPECT_EQ(ctx->track.moved, 1);
    mouse(150, 120);
    ed_track_draw(ctx, ED_MODE_MOVE);
    EXPECT_GT(differing(before, pixels()), 100);
    mouse(160, 130);
    // The release moves the last point to the current position (160, 130), though no move event
    // reported it.
    ed_track_draw(ctx, ED_MODE_LEFT_UP);
    EXPECT_EQ(ctx->track.tracking, 3);
    GobjPoint p0 = logical(40, 40), p1 = logical(160, 130);
    EXPECT_EQ(ctx->track.points[0].x, p0.x);
    EXPECT_EQ(ctx->track.points[0].y, p0.y);
    EXPECT_EQ(ctx->track.points[1].x, p1.x);
    EXPECT_EQ(ctx->track.points[1].y, p1.y);
    EXPECT_GT(differing(before, pixels()), 100) << "the outline stays after the release";
    // Leaving the mode is what removes the outline, and it also takes the state from 3 back to 0.
    ed_track_draw(ctx, ED_MODE_LEAVE);
    EXPECT_EQ(ctx->track.tracking, 0);
    EXPECT_EQ(differing(before, pixels()), 0) << "the leave erased it";
}

} // namespace
