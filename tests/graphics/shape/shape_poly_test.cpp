// Tests of the POLYGON, LINE and PARABOLA class procedures: point arrays by
// sub-code, spline handles both ways, bounds, and the drawn shapes.
#include "graphics/shape.h"

#include "base/mem.h"
#include "graphics/gdraw_arc.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gobj_matrix.h"
#include "graphics/pal.h"
#include "tests/graphics/gdraw/surface_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const uint32_t WHITE = 0xFFFFFF, RED = 0xFF0000;

// `send` calls the procedure passed in and does not look it up by class, so `cls` and `p` must
// name the same class.
struct Shape : SurfaceDrawing {
    Shape(const char* cls, ClassProc p) : SurfaceDrawing(200, 200), proc(p) {
        gdraw_palette_create(drawing, 72, gres_builtin_colours());
        obj = gobj_create(drawing, cls);
        EXPECT_NE(obj, nullptr);
    }
    ~Shape() { gobj_destroy(drawing, obj); }
    int send(int16_t msg, void* arg = nullptr) { return proc(drawing, obj, msg, arg); }
    uint32_t at(int x, int y) {
        flush();
        return px(x, 199 - y);
    }
    ClassProc proc;
    ObjRecord* obj = nullptr;
};

struct Poly : Shape {
    Poly() : Shape("POLYGON", polygon_shape_proc) { pd = static_cast<PolygonData*>(gobj_data(obj)); }
    // The number of points comes from `bytes`, 8 for each, and not from the vector's size: 16
    // bytes of a five-point vector set two points. The vector may be a temporary, so the polygon
    // has to copy the points before the message returns.
    int set_points(const std::vector<GobjPoint>& v, int16_t bytes) {
        GobjQuery q = {768, bytes, const_cast<GobjPoint*>(v.data())};
        return send(GOM_SET, &q);
    }
    PolygonData* pd = nullptr;
};

// Point i has x = i + 1, so a copied point can be told from a zeroed one.
std::vector<GobjPoint> five = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};

// The answer is the number of whole points that fit, at most the number stored: 20 bytes hold 2
// and a half points and give 2, 7 bytes give 0, and 400 give the five there are.
TEST(PolygonShape, PointQueryIsBoundedByTheBufferSize) {
    struct Case {
        int16_t bytes;
        int result;
    } cases[] = {{20, 2}, {40, 5}, {400, 5}, {7, 0}, {0, 0},
                 {-8, 5}}; // the length is unsigned: -8 is 65528 bytes, room for 8191
    for (const Case& c : cases) {
        Poly p;
        ASSERT_EQ(p.set_points(five, 40), 1);
        // One more check on the count: entries past the answered number must still be zero.
        GobjPoint out[8] = {};
        GobjQuery q = {768, c.bytes, out};
        EXPECT_EQ(p.send(GOM_QUERY, &q), c.result) << c.bytes;
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(out[i].x, i < c.result ? i + 1 : 0) << c.bytes << " point " << i;
    }
}

TEST(PolygonShape, SetReusesTheArrayForTheSameCountAndTakesTheLengthUnsigned) {
    Poly p;
    ASSERT_EQ(p.set_points(five, 40), 1);
    // Kept to see whether the next set of five points writes into the same array.
    GobjPoint* first = p.pd->points;
    GobjPoint d = {3, 0};
    p.send(GOM_MOVE, &d);
    std::vector<GobjPoint> other = {{9, 9}, {8, 8}, {7, 7}, {6, 6}, {5, 5}};
    // Besides reusing the array, the set drops the matrix left by the move, so the new points are
    // not shifted by 3.
    ASSERT_EQ(p.set_points(other, 40), 1);
    EXPECT_EQ(p.pd->points, first);
    EXPECT_EQ(p.pd->points[0].x, 9);
    EXPECT_EQ(p.obj->transform, nullptr);

    // The most a drawing holds: 8191 points, 65528 bytes.
    std::vector<GobjPoint> most(8191, GobjPoint{4, 4});
    // A distinct last point shows that the copy reaches the very end.
    most.back() = {7, 8};
    // 65528 does not fit a signed 16-bit length and arrives as -8; read as signed it would give no
    // points.
    ASSERT_EQ(p.set_points(most, int16_t(uint16_t(8191 * 8))), 1);
    EXPECT_EQ(p.pd->count, 8191);
    EXPECT_EQ(p.pd->points[8190].y, 8);

    ASSERT_EQ(p.set_points(other, 16), 1);
    EXPECT_EQ(p.pd->count, 2);
    int16_t n = 0;
    GobjQuery q = {770, 0, &n};
    EXPECT_EQ(p.send(GOM_QUERY, &q), 1);
    EXPECT_EQ(n, 2);
}

TEST(PolygonShape, OnePointDrawsNothingButHasBounds) {
    Poly p;
    ASSERT_EQ(p.set_points({{50, 60}}, 8), 1);
    p.obj->fill = {1, 0, 0, 0};
    // Fill and a 3 wide line are both on, so the white pixel is not due to missing attributes.
    p.obj->line = {1, 0, 0, 3};
    ASSERT_EQ(p.send(GOM_DRAW), 1);
    EXPECT_EQ(p.at(50, 60), WHITE);
    ObjRect r = {};
    ASSERT_EQ(p.send(GOM_BOUNDS, &r), 1);
    EXPECT_EQ(r.x1, 50);
    EXPECT_EQ(r.y1, 60);
    EXPECT_EQ(r.x2, 50);
    EXPECT_EQ(r.y2, 60);
}

// The stored points stay and the matrix shifts the drawing by 50. At y 40 the moved triangle
// starts at x 80, so (110, 40) is inside and (30, 40), on the unmoved triangle's edge, is not. The
// bounds shift too: 20 to 70 and 100 to 150.
TEST(PolygonShape, FilledTriangleUnderAMatrix) {
    Poly p;
    ASSERT_EQ(p.set_points({{20, 20}, {100, 20}, {60, 100}}, 24), 1);
    p.obj->fill = {1, 0, 0, 0};
    p.obj->line = {0, 0, 0, 0};
    GobjPoint d = {50, 0};
    p.send(GOM_MOVE, &d);
    ASSERT_EQ(p.send(GOM_DRAW), 1);
    EXPECT_EQ(p.at(110, 40), RED);
    EXPECT_EQ(p.at(30, 40), WHITE);
    ObjRect r = {};
    p.send(GOM_BOUNDS, &r);
    EXPECT_EQ(r.x1, 70);
    EXPECT_EQ(r.x2, 150);
}

// Handles through 66 into a spline, and back through 67.
std::vector<GobjPoint> through_spline(Poly& p, const std::vector<GobjPoint>& handles) {
    // Set before the points are sent, because it makes message 66 take them as spline handles and
    // not as corners.
    p.pd->flags = GDRAW_LIST_BEZIER;
    PointBuf pb = {};
    EXPECT_EQ(gobj_points_reserve(&pb, int(handles.size())), 0);
    for (size_t i = 0; i < handles.size(); i++)
        pb.points[i] = handles[i];
    pb.count = int16_t(handles.size());
    p.send(GOM_SET_POINTS, &pb);
    gobj_mem_free(pb.points);
    // Returns a copy, since the next set may replace the polygon's array.
    return std::vector<GobjPoint>(p.pd->points, p.pd->points + p.pd->count);
}

// A curve has one start point and three more for each segment. Between two segments a joint is
// added halfway between neighbouring handles: (20, 20) and (30, 0) give (25, 10). Five handles
// leave the last segment one point short, so the last handle is doubled, giving 1 + 2 * 3 = 7
// points.
TEST(PolygonShape, SplineHandlesBecomeBezierPoints) {
    Poly p;
    GobjPoint h[7] = {{0, 0}, {10, 20}, {20, 20}, {30, 0}, {40, -20}, {50, -20}, {60, 0}};
    std::vector<GobjPoint> b = through_spline(p, {h[0], h[1], h[2], h[3], h[4]});
    std::vector<GobjPoint> want = {h[0], h[1], h[2], {25, 10}, h[3], h[4], h[4]};
    ASSERT_EQ(b.size(), want.size());
    for (size_t i = 0; i < b.size(); i++) {
        EXPECT_EQ(b[i].x, want[i].x) << i;
        EXPECT_EQ(b[i].y, want[i].y) << i;
    }
    b = through_spline(p, std::vector<GobjPoint>(h, h + 7));
    EXPECT_EQ(b.size(), 10u); // 1 + 3 segments
}

// Four handles are exactly one segment, so they are stored without an added joint, and reading
// them back and setting them again must not change them.
TEST(PolygonShape, ReversedSplineAndItsFourHandlesComeBack) {
    Poly p;
    std::vector<GobjPoint> h = {{0, 0}, {10, 40}, {50, 40}, {60, 0}};
    through_spline(p, h);
    ASSERT_EQ(p.send(GOM_REVERSE), 1);
    PointBuf pb = {};
    // The list starts empty and the procedure fills it with points of its own, which the test
    // frees below.
    ASSERT_EQ(p.send(GOM_GET_POINTS, &pb), 4);
    EXPECT_EQ(pb.handles, 8192);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pb.points[i].x, h[3 - i].x) << i;
    p.send(GOM_SET_POINTS, &pb);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(p.pd->points[i].x, h[3 - i].x) << i;
    gobj_mem_free(pb.points);

    // Bounds of the curve: inside the control polygon, reaching 30 of its 40.
    ObjRect r = {};
    p.send(GOM_BOUNDS, &r);
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(r.x2, 60);
    EXPECT_EQ(r.y1, 0);
    // With control heights 0, 40, 40, 0 the middle of the curve is at 3/4 of 40.
    EXPECT_GE(r.y2, 30);
    EXPECT_LE(r.y2, 40);
}

// Unlike an ELLIPSE, a LINE is drawn although the flag is set. Its point query goes through the
// matrix, giving 50 + 5 = 55, and sub-code 4354 is answered with 0.
TEST(LineShape, DrawnEvenWithFlag8AndAnsweringStaticQueries) {
    Shape l("LINE", line_shape_proc);
    auto* ld = static_cast<LineData*>(gobj_data(l.obj));
    ld->p[0] = {20, 50};
    ld->p[1] = {120, 50};
    l.obj->line = {1, 0, 0, 1};
    l.obj->flags |= GOBJ_F_NOT_DRAWN;
    ASSERT_EQ(l.send(GOM_DRAW), 1);
    EXPECT_EQ(l.at(70, 50), RED);
    EXPECT_EQ(l.at(120, 50), RED); // the end pixel too
    GobjPoint p = {};
    GobjQuery q = {4353, 0, &p};
    GobjPoint d = {0, 5};
    l.send(GOM_MOVE, &d);
    EXPECT_EQ(l.send(GOM_QUERY, &q), 1);
    EXPECT_EQ(p.y, 55);
    q.code = 4354;
    EXPECT_EQ(l.send(GOM_QUERY, &q), 0);
}

TEST(GeometricShapes, StaticPictureAnswerOfThePointShapes) {
    struct Case {
        const char* cls;
        ClassProc proc;
        int answer;
    } cases[] = {{"POLYGON", polygon_shape_proc, 1},
                 {"LINE", line_shape_proc, 0},
                 {"PARABOLA", parabola_shape_proc, 1}};
    for (const Case& c : cases) {
        Shape s(c.cls, c.proc);
        EXPECT_EQ(s.send(GOM_STATIC), c.answer) << c.cls;
    }
}

// The third click is a point the curve passes through, not the control point. The control point is
// twice the click less the middle of the two ends, and the curve's middle, (20 + 2 * 220 + 20) /
// 4, is 120 again.
TEST(ParabolaShape, ThreeClicksAreStartEndAndMiddle) {
    Shape s("PARABOLA", parabola_shape_proc);
    auto* pd = static_cast<ParabolaData*>(gobj_data(s.obj));
    PointBuf pb = {};
    GobjPoint clicks[3] = {{20, 20}, {180, 20}, {100, 120}};
    pb.cursor = clicks[0];
    ASSERT_EQ(s.send(GOM_START_POINTS, &pb), 1);
    // Index 1 is the end, which follows the cursor until the second start message adds the middle.
    pb.moved = 1;
    pb.cursor = clicks[1];
    s.send(GOM_SET_POINT, &pb);
    pb.cursor = clicks[2];
    ASSERT_EQ(s.send(GOM_START_POINTS, &pb), 1);
    ASSERT_EQ(pb.count, 3);
    s.send(GOM_SET_POINTS, &pb);
    gobj_mem_free(pb.points);
    EXPECT_EQ(pd->p[0].x, 20);
    EXPECT_EQ(pd->p[2].x, 180);
    EXPECT_EQ(pd->p[1].y, 220); // 2 * 120 - 20
    GobjPoint curve[32];
    gdraw_parabola_points(pd->p, curve);
    // The start point is not in the array: entry i is the end of segment i + 1, so 15 is halfway
    // and 31 is the parabola's end.
    EXPECT_EQ(curve[15].x, 100); // the middle of 32 segments
    EXPECT_EQ(curve[15].y, 120);
    EXPECT_EQ(curve[31].x, 180);

    s.obj->line = {1, 0, 0, 1};
    s.obj->fill = {0, 0, 0, 0};
    ASSERT_EQ(s.send(GOM_DRAW), 1);
    EXPECT_EQ(s.at(100, 120), RED);
}

// The bounds cover the two ends and the middles of the two sides, not the control point. For (0,
// 0), (10, 20), (20, 0) the middles have y 10, so the top is 10 and not 20. An odd sum rounds up:
// 21 / 2 gives 11, and -80001 / 2 gives -40000. The far coordinates have sums of 80000, which need
// more than 16 bits.
TEST(ParabolaShape, BoundsOfFarCoordinatesDoNotOverflow) {
    struct Case {
        GobjPoint p[3];
        ObjRect want;
    } cases[] = {
        {{{0, 0}, {10, 20}, {20, 0}}, {0, 0, 20, 10}},
        {{{0, 0}, {11, 21}, {20, 0}}, {0, 0, 20, 11}}, // middles rounded up
        {{{40000, 0}, {40000, 30000}, {-40000, 0}}, {-40000, 0, 40000, 15000}},
        {{{-40001, -5}, {-40000, -5}, {-40000, -5}}, {-40001, -5, -40000, -5}},
    };
    for (const Case& c : cases) {
        Shape s("PARABOLA", parabola_shape_proc);
        auto* pd = static_cast<ParabolaData*>(gobj_data(s.obj));
        for (int i = 0; i < 3; i++)
            pd->p[i] = c.p[i];
        ObjRect r = {};
        ASSERT_EQ(s.send(GOM_BOUNDS, &r), 1);
        EXPECT_EQ(r.x1, c.want.x1) << c.p[0].x;
        EXPECT_EQ(r.y1, c.want.y1) << c.p[0].x;
        EXPECT_EQ(r.x2, c.want.x2) << c.p[0].x;
        EXPECT_EQ(r.y2, c.want.y2) << c.p[0].x;
    }
}

} // namespace
