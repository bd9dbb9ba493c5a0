// Tests of the BOX and ELLIPSE class procedures: drawing under a matrix,
// corner sets, the fill rule, baking, the editor's scaling of an ELLIPSE
// and dragging an arc end across 0 degrees.
#include "graphics/shape.h"

#include "base/mem.h"

#include "graphics/drw.h"
#include "graphics/gdraw_arc.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gobj_matrix.h"
#include "graphics/pal.h"
#include "tests/graphics/gdraw/surface_fixture.h"

#include <gtest/gtest.h>

namespace {

// What the surface's pixels are compared with: WHITE where nothing was drawn, RED where a record
// with colour 0 was.
const uint32_t WHITE = 0xFFFFFF, RED = 0xFF0000;
// One degree in the 16.16 fixed point of arc angles, so 90 degrees is 0x5A0000. The rotate message
// and an ELLIPSE's rotation take whole degrees instead.
const int32_t DEG = 0x10000;

// A drawing with one object of a class; logical (x, y) is device (x, 199 - y).
struct Shape : SurfaceDrawing {
    explicit Shape(const char* cls) : SurfaceDrawing(200, 200) {
        gdraw_palette_create(drawing, 72, gres_builtin_colours());
        obj = gobj_create(drawing, cls);
        EXPECT_NE(obj, nullptr);
    }
    // Runs before the base class's destructor, so the drawing still exists while its object is
    // destroyed.
    ~Shape() {
        gobj_destroy(drawing, obj);
        gdraw_free_points();
    }
    // Flushes before reading, so that a draw just sent is in the pixels. The row is counted from
    // the other edge: logical y 60 reads row 139.
    uint32_t at(int x, int y) {
        flush();
        return px(x, 199 - y);
    }
    ObjRecord* obj = nullptr;
};

// Sends messages straight to the BOX procedure. `b` points into the object's own data, so a test
// can compare the stored corners with what a query reports through the matrix.
struct Box : Shape {
    Box() : Shape("BOX") { b = static_cast<BoxData*>(gobj_data(obj)); }
    int send(int16_t msg, void* arg = nullptr) { return box_shape_proc(drawing, obj, msg, arg); }
    // Corners (x1, y1)-(x2, y2) through message 66.
    void corners(GobjPoint a, GobjPoint c) {
        PointBuf pb = {};
        ASSERT_EQ(gobj_points_reserve(&pb, 2), 0);
        pb.points[0] = a;
        pb.points[1] = c;
        pb.count = 2;
        send(GOM_SET_POINTS, &pb);
        // The tests read the corners after this free, so message 66 has to copy the points and the
        // list stays the caller's.
        gobj_mem_free(pb.points);
    }
    // Reads one point by sub-code. The answer comes back through the pointer in the query and
    // includes the object's matrix, unlike `b->p`.
    GobjPoint query(int16_t code) {
        GobjPoint p = {};
        GobjQuery q = {code, 0, &p};
        EXPECT_EQ(send(GOM_QUERY, &q), 1);
        return p;
    }
    BoxData* b = nullptr;
};

// Rounding decides which shape the same matrix gives. Relative to the centre, (40, 100) is (-60,
// 0); turned back 30 degrees it is about (-52, -30), just outside the square's half side of 50.
// (100, 60) becomes about (20, -35), inside the square, but lies below the upright rectangle,
// which starts at y 82.
TEST(BoxShape, TurnedBoxIsAQuadrilateralRoundedOneStaysUpright) {
    // Square (50, 50)-(150, 150) turned 30 degrees about its centre: its
    // first and second corners go to about (32, 82) and (168, 118).
    struct Case {
        int32_t rounding;
        uint32_t left_middle; // (40, 100): in the upright rect of the turned corners only
        uint32_t lower;       // (100, 60): in the turned square only
    } cases[] = {{0, WHITE, RED}, {10, RED, WHITE}};
    for (const Case& c : cases) {
        Box box;
        box.corners({150, 150}, {50, 50});
        box.b->rounding = c.rounding;
        box.obj->fill = {1, 0, 0, 0};
        // Pattern 0 draws no outline, so a probe can only be coloured by the fill.
        box.obj->line = {0, 0, 0, 0};
        GobjRotateArg r = {30, 100, 100};
        ASSERT_EQ(box.send(GOM_ROTATE, &r), 1);
        ASSERT_EQ(box.send(GOM_DRAW), 1);
        EXPECT_EQ(box.at(40, 100), c.left_middle) << c.rounding;
        EXPECT_EQ(box.at(100, 60), c.lower) << c.rounding;
        EXPECT_EQ(box.at(100, 100), RED) << c.rounding;
        EXPECT_EQ(box.b->p[0].x, 50) << "stored corners unchanged";
    }
}

// The two given corners are the lower right and upper left, so each axis has to be sorted by
// itself: x 50, 10 and y 10, 50 both become 10, 50. The other two corners are derived from the
// sorted pair.
TEST(BoxShape, CornersAreNormalisedAndASetDropsTheMatrix) {
    Box box;
    box.corners({50, 10}, {10, 50});
    EXPECT_EQ(box.b->p[0].x, 10);
    EXPECT_EQ(box.b->p[0].y, 10);
    EXPECT_EQ(box.b->p[1].x, 50);
    EXPECT_EQ(box.b->p[1].y, 50);
    EXPECT_EQ(box.b->p[2].x, 50); // lower right
    EXPECT_EQ(box.b->p[2].y, 10);
    EXPECT_EQ(box.b->p[3].x, 10); // upper left
    EXPECT_EQ(box.b->p[3].y, 50);

    GobjPoint d = {5, 5};
    // A move goes into the matrix and leaves the stored corner at 50; the query adds the 5 and
    // gives 55.
    box.send(GOM_MOVE, &d);
    EXPECT_EQ(box.query(259).x, 55); // the query reads the moved corner
    GobjPoint p = {0, 0};
    GobjQuery q = {258, 0, &p};
    // Setting one corner discards the move instead of working it into the others. Sub-code 259
    // therefore falls back from 55 to 50, and 256 keeps its stored y of 10.
    EXPECT_EQ(box.send(GOM_SET, &q), 1);
    EXPECT_EQ(box.obj->transform, nullptr);
    EXPECT_EQ(box.query(258).x, 0);
    EXPECT_EQ(box.query(259).x, 50); // stored, not moved
    EXPECT_EQ(box.query(256).y, 10);

    // An unknown sub-code gives 1 and changes nothing.
    box.send(GOM_MOVE, &d);
    q.code = 300;
    EXPECT_EQ(box.send(GOM_SET, &q), 1);
    EXPECT_EQ(box.obj->transform, nullptr); // a set drops the matrix whatever the sub-code
    EXPECT_EQ(box.query(259).x, 50);
}

// With the flag set, the stored pattern is 1 whatever was asked for, even 0; without it the
// pattern passes unchanged. The colour is kept in both cases.
TEST(BoxShape, FillOfAnObjectWithFlag4IsSolid) {
    struct Case {
        uint32_t flags, pattern, stored;
    } cases[] = {{0, 7, 7}, {GOBJ_F_SOLID_FILL, 7, 1}, {GOBJ_F_SOLID_FILL, 0, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        Box box;
        box.obj->flags = c.flags;
        FillRecord f = {c.pattern, 0, 3, 0};
        EXPECT_EQ(box.send(GOM_SET_FILL, &f), 1);
        EXPECT_EQ(box.obj->fill.pattern, c.stored) << c.flags << " " << c.pattern;
        EXPECT_EQ(box.obj->fill.colour, 3u);
    }
}

// Baking works the matrix into the stored data and drops it, so the bounds must be the same on
// both sides. A turn, an uneven scaling (0x18000 is 1.5 in x only) and a move are combined because
// their order matters.
TEST(BoxShape, BakingKeepsTheBoundsAndClearsTheRotatedFlag) {
    Box box;
    box.corners({10, 20}, {110, 70});
    GobjRotateArg r = {30, 0, 0};
    GobjResizeArg s = {0x18000, 0x10000, 10, 10};
    GobjPoint d = {-7, 3};
    box.send(GOM_ROTATE, &r);
    box.send(GOM_RESIZE, &s);
    box.send(GOM_MOVE, &d);
    ObjRect before = {}, after = {};
    box.send(GOM_BOUNDS, &before);
    // Set by hand, so that the check below shows the baking clearing it.
    box.obj->flags |= GOBJ_F_ROT_CENTRE;
    EXPECT_EQ(box.send(GOM_APPLY_TRANSFORM), 1);
    EXPECT_EQ(box.obj->transform, nullptr);
    EXPECT_EQ(box.obj->flags & GOBJ_F_ROT_CENTRE, 0u);
    box.send(GOM_BOUNDS, &after);
    EXPECT_EQ(after.x1, before.x1);
    EXPECT_EQ(after.y1, before.y1);
    EXPECT_EQ(after.x2, before.x2);
    EXPECT_EQ(after.y2, before.y2);
    // Guards the comparison above: two empty rectangles would also be equal.
    EXPECT_LT(before.x1, before.x2);
    EXPECT_LT(before.y1, before.y2);
}

// The original is moved once before cloning and once after. With a shared matrix the clone would
// follow the second move and report 10 instead of 5.
TEST(BoxShape, ACloneHasItsOwnMatrix) {
    Box box;
    box.corners({0, 0}, {10, 10});
    GobjPoint d = {5, 5};
    box.send(GOM_MOVE, &d);
    ObjRecord* c = gobj_clone(box.drawing, box.obj);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->transform, nullptr);
    EXPECT_NE(c->transform, box.obj->transform);
    box.send(GOM_MOVE, &d);
    GobjPoint p = {};
    GobjQuery q = {258, 0, &p};
    // `send` is bound to the fixture's own object, so the clone's message goes to the procedure
    // directly.
    box_shape_proc(box.drawing, c, GOM_QUERY, &q);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(box.query(258).x, 10);
    // The fixture destroys only `obj`; the clone belongs to the test.
    gobj_destroy(box.drawing, c);
}

struct Ellipse : Shape {
    Ellipse() : Shape("ELLIPSE") { e = static_cast<EllipseRec*>(gobj_data(obj)); }
    int send(int16_t msg, void* arg = nullptr) {
        return ellipse_shape_proc(drawing, obj, msg, arg);
    }
    EllipseRec* e = nullptr;
};

// In the editor a turn is kept as an angle and a scaling changes the radii, which lie along the
// ellipse's own axes. After a quarter turn the factors swap: at 90 degrees with fx 2 and fy 1, rx
// stays 50 and ry becomes 30 * 2 = 60. A factor of 0 leaves a radius of 1, not 0.
TEST(EllipseShape, EditorScalingFollowsTheQuarterTurnAndKeepsRadiusOne) {
    struct Case {
        // Turn in whole degrees, then the x and y factors in 16.16 fixed point (0x20000 is 2,
        // 0x8000 is a half).
        int32_t turn, fx, fy;
        int32_t rx, ry;
    } cases[] = {
        {0, 0x20000, 0x10000, 100, 30},  {90, 0x20000, 0x10000, 50, 60},
        {270, 0x10000, 0x8000, 25, 30},  {0, 0, 0x10000, 1, 30},
        {90, 0x10000, 0, 1, 30},
    };
    // The mode is a global shared by all tests, so it is set here and not taken as found.
    gobj_run_mode = 0;
    for (const Case& c : cases) {
        Ellipse el;
        el.e->cx = 100;
        el.e->cy = 100;
        el.e->rx = 50;
        el.e->ry = 30;
        GobjRotateArg r = {c.turn, 100, 100};
        el.send(GOM_ROTATE, &r);
        EXPECT_EQ(el.obj->transform, nullptr) << "no matrix in the editor";
        EXPECT_EQ(el.e->rotation, c.turn % 360);
        GobjResizeArg s = {c.fx, c.fy, 0, 0};
        EXPECT_EQ(el.send(GOM_RESIZE, &s), 1);
        EXPECT_EQ(el.e->rx, c.rx) << c.turn << " " << c.fx << " " << c.fy;
        EXPECT_EQ(el.e->ry, c.ry) << c.turn << " " << c.fx << " " << c.fy;
    }
}

// The same move message has two effects: in run mode it builds a matrix and leaves the centre at
// 100, in the editor it changes the centre itself, even when a matrix is present.
TEST(EllipseShape, RunModeComposesTheMatrix) {
    Ellipse el;
    el.e->cx = 100;
    el.e->cy = 100;
    el.e->rx = 50;
    el.e->ry = 30;
    gobj_run_mode = 1;
    GobjPoint d = {10, 0};
    el.send(GOM_MOVE, &d);
    // Restored before the first assertion that can leave the test, so a failure does not pass run
    // mode on to later tests.
    gobj_run_mode = 0;
    ASSERT_NE(el.obj->transform, nullptr);
    EXPECT_EQ(el.e->cx, 100);
    el.send(GOM_MOVE, &d); // the editor moves the centre
    EXPECT_EQ(el.e->cx, 110);
}

TEST(EllipseShape, EndHandleDraggedAcrossTheXAxisKeepsTurning) {
    struct Case {
        // Point of the list that is dragged: 2 is the start handle, 3 the end handle. Points 0 and
        // 1 are the corners of the box.
        int16_t index;
        int32_t start_deg, end_deg; // the list's angles before
        GobjPoint from, to;         // the handle's old and new point
        int32_t start_min, start_max, end_min, end_max; // degrees after
    } cases[] = {
        // end at 350 dragged counter-clockwise to about 10: past 360
        {3, 90, 350, {99, 41}, {99, 59}, 90, 90, 365, 375},
        // end at 370 dragged clockwise back below the axis: 350 again
        {3, 90, 370, {99, 59}, {99, 41}, 90, 90, 345, 355},
        // start at 10 dragged clockwise below 0: both angles move up a turn
        {2, 10, 90, {99, 59}, {99, 41}, 345, 355, 450, 450},
    };
    for (const Case& c : cases) {
        Ellipse el;
        el.e->kind = ELLIPSE_ARC;
        PointBuf pb = {};
        ASSERT_EQ(gobj_points_reserve(&pb, 4), 0);
        pb.points[0] = {0, 0};
        pb.points[1] = {100, 100};
        pb.points[c.index] = c.from;
        pb.count = 4;
        pb.angle1 = c.start_deg * DEG;
        pb.angle2 = c.end_deg * DEG;
        // The list still holds the handle's old point; the new one is passed in `cursor`.
        pb.moved = c.index;
        pb.cursor = c.to;
        EXPECT_EQ(el.send(GOM_SET_POINT, &pb), 1);
        EXPECT_GE(pb.angle1, c.start_min * DEG) << c.index << " " << c.end_deg;
        EXPECT_LE(pb.angle1, c.start_max * DEG) << c.index << " " << c.end_deg;
        EXPECT_GE(pb.angle2, c.end_min * DEG) << c.index << " " << c.end_deg;
        EXPECT_LE(pb.angle2, c.end_max * DEG) << c.index << " " << c.end_deg;
        EXPECT_EQ(pb.points[c.index].y, c.to.y);
        // What the list holds is what 66 stores.
        EXPECT_EQ(el.send(GOM_SET_POINTS, &pb), 1);
        EXPECT_EQ(el.e->end, pb.angle2);
        // Middle of the box corners 0 and 100.
        EXPECT_EQ(el.e->cx, 50);
        gobj_mem_free(pb.points);
    }
}

// Here the class name and the procedure are given separately, so each row has to pair the two that
// belong together.
TEST(GeometricShapes, StaticPictureAnswer) {
    struct Case {
        const char* cls;
        ClassProc proc;
        int answer;
    } cases[] = {{"BOX", box_shape_proc, 0}, {"ELLIPSE", ellipse_shape_proc, 1}};
    for (const Case& c : cases) {
        Shape s(c.cls);
        EXPECT_EQ(c.proc(s.drawing, s.obj, GOM_STATIC, nullptr), c.answer) << c.cls;
    }
}

TEST(EllipseShape, DrawnFilledAndOutlinedByItsRecords) {
    Ellipse el;
    el.e->cx = 100;
    el.e->cy = 100;
    el.e->rx = 50;
    el.e->ry = 30;
    el.obj->fill = {1, 0, 0, 0};
    el.obj->line = {0, 0, 0, 0};
    ASSERT_EQ(el.send(GOM_DRAW), 1);
    EXPECT_EQ(el.at(100, 100), RED);
    // 40 of the 50 along x is inside. The next probe is 35 above the centre, beyond ry 30 but
    // within rx 50, so swapped radii would colour it.
    EXPECT_EQ(el.at(140, 100), RED);
    EXPECT_EQ(el.at(100, 135), WHITE);
}

// The message still answers 1, so only the pixel shows that nothing was drawn; without the flag
// this centre would be red.
TEST(EllipseShape, ShownByItsSymbolItDrawsNothing) {
    Ellipse el;
    el.e->cx = 100;
    el.e->cy = 100;
    el.e->rx = 50;
    el.e->ry = 30;
    el.obj->fill = {1, 0, 0, 0};
    el.obj->flags |= GOBJ_F_NOT_DRAWN;
    ASSERT_EQ(el.send(GOM_DRAW), 1);
    EXPECT_EQ(el.at(100, 100), WHITE);
}

// End points (message 15) of an unturned ELLIPSE come from its centre,
// radii and angles, also in a drawing without surface; a turned one needs
// the surface's polygon and answers nothing without it.
TEST(EllipseShape, EndPointsWithoutSurface) {
    struct Case {
        int16_t kind;
        int32_t start_deg, end_deg;
        GobjPoint move;   // matrix translation (0, 0: no matrix)
        int32_t rotation; // editor rotation angle
        GobjPoint first, last;
    } cases[] = {
        {ELLIPSE_FULL, 0, 0, {0, 0}, 0, {150, 100}, {150, 100}},
        {ELLIPSE_ARC, 0, 90, {0, 0}, 0, {150, 100}, {100, 130}},
        {ELLIPSE_PIE, 180, 270, {0, 0}, 0, {50, 100}, {100, 70}},
        // 45 degrees: 50 cos 45 = 35.36 and 30 sin 45 = 21.2, truncated
        {ELLIPSE_ARC, 45, 135, {0, 0}, 0, {135, 121}, {65, 121}},
        // -45 degrees: truncated towards zero (-35.36 gives -35)
        {ELLIPSE_ARC, -45, 45, {0, 0}, 0, {135, 79}, {135, 121}},
        {ELLIPSE_ARC, 0, 90, {10, -5}, 0, {160, 95}, {110, 125}},
        {ELLIPSE_ARC, 0, 90, {0, 0}, 30, {-1, -1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        // Made without the fixture, because the fixture's drawing has a surface.
        DrawingRecord* d = drw_new(nullptr);
        ObjRecord* o = gobj_create(d, "ELLIPSE");
        ASSERT_NE(o, nullptr);
        auto* e = static_cast<EllipseRec*>(gobj_data(o));
        e->cx = 100, e->cy = 100, e->rx = 50, e->ry = 30;
        e->kind = c.kind;
        e->start = c.start_deg * DEG;
        e->end = c.end_deg * DEG;
        e->rotation = c.rotation;
        if (c.move.x || c.move.y)
            gobj_matrix_move(o, &c.move);
        // The answer is 1 in every case, so these marks are what shows that the turned ellipse
        // left the points unwritten.
        GobjPoint ends[2] = {{-1, -1}, {-1, -1}};
        EXPECT_EQ(ellipse_shape_proc(d, o, GOM_END_POINTS, ends), 1);
        EXPECT_EQ(ends[0].x, c.first.x) << c.kind << " " << c.start_deg;
        EXPECT_EQ(ends[0].y, c.first.y) << c.kind << " " << c.start_deg;
        EXPECT_EQ(ends[1].x, c.last.x) << c.kind << " " << c.end_deg;
        EXPECT_EQ(ends[1].y, c.last.y) << c.kind << " " << c.end_deg;
        // The object goes first, since destroying it needs the drawing.
        gobj_destroy(d, o);
        drw_free(d);
    }
}

} // namespace
