// Tests of ellipses and arcs: the fixed-point trigonometry, normalising, the
// midpoint quarter, the arc walk through the quadrants, bounds and end
// points, and the drawn ellipse, pie and rotated ellipse probed on pixels.
#include "graphics/gdraw_arc.h"

#include "graphics/gobj_class.h"
#include "graphics/pal.h"
#include "tests/graphics/gdraw/surface_fixture.h"
#include "tests/platform/gdi/pixelprobe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Each test fills an ellipse record or a few points, calls one gdraw routine and compares the
// returned numbers or the pixels of a 200 by 200 surface. Arcs owns the object whose record set()
// fills; walk() turns it into a polyline and copies the points out. The point list is read without
// naming a drawing, so all drawings share it and the next arc call replaces its contents. The
// trigonometry, normalising and quarter tests work without a drawing.
const uint32_t WHITE = 0xFFFFFF, RED = 0xFF0000;
// One degree in 16.16 fixed point, so 270 degrees is 0x10E0000. Only start and end angles use this
// scale; gdraw_cos() and gdraw_sin() take tenths of a degree and a rotation is given in whole
// degrees.
const int32_t DEG = 0x10000;

// A drawing with an ELLIPSE object; logical (x, y) is device (x, 199 - y).
struct Arcs : SurfaceDrawing {
    Arcs() : SurfaceDrawing(200, 200) {
        gdraw_palette_create(drawing, 72, gres_builtin_colours());
        obj = gobj_create(drawing, "ELLIPSE");
        EXPECT_NE(obj, nullptr);
        e = static_cast<EllipseRec*>(gobj_data(obj));
    }
    // This body runs before the base destructor, so the drawing still exists when the object is
    // destroyed. The last call releases the shared point list, which is why tests work on the
    // copies from walk().
    ~Arcs() {
        obj->transform = nullptr;
        gobj_destroy(drawing, obj);
        gdraw_free_points();
    }
    // Angles come in whole degrees and are scaled here, while rotation is stored as given.
    // Negative radii and unordered angles pass through unchanged, because normalising them is part
    // of what is tested.
    void set(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int16_t kind, int32_t start_deg,
             int32_t end_deg, int32_t rotation = 0) {
        e->cx = cx;
        e->cy = cy;
        e->rx = rx;
        e->ry = ry;
        e->kind = kind;
        e->start = start_deg * DEG;
        e->end = end_deg * DEG;
        e->rotation = rotation;
    }
    // Pen style 0 means no outline and fill pattern 1 is solid, so the edge pixels probed later
    // come from the fill alone.
    void red_fill() {
        LineRecord none = {0, 0, 0, 0};
        gdraw_set_pen(drawing, &none, 0);
        FillRecord f = {1, 0, 0, 0};
        gdraw_set_brush(drawing, &f, 0);
    }
    // Flushes first so that calls made so far have reached the pixels. Logical y 100 is read from
    // row 99.
    uint32_t at(int x, int y) {
        flush();
        return px(x, 199 - y);
    }
    // The arc point list as (dx, dy up) offsets from the device centre.
    std::vector<GobjPoint> walk() {
        // Fills the shared list in device units; the pointer fetched below borrows that list and
        // is good only until it is rebuilt or freed.
        gdraw_arc_polyline(rec, obj, 0);
        int32_t n = 0;
        const GobjPoint* p = gdraw_arc_points(&n);
        GdiPoint c = {e->cx, e->cy};
        // The centre takes the same mapping as the points, (100, 100) becoming device (100, 99),
        // so the differences are pure offsets. The y difference is reversed to make up positive.
        gdi_lp_to_dp(dc, &c, 1);
        std::vector<GobjPoint> out;
        for (int32_t i = 0; i < n; i++)
            out.push_back({p[i].x - c.x, c.y - p[i].y});
        return out;
    }
    ObjRecord* obj = nullptr;
    EllipseRec* e = nullptr;
};

// atan2 gives -180 to 180, and adding a turn to negative results brings them into 0 to 360. The
// offset (40, -7) gives about -9.9 and so returns about 350.1.
double degrees(GobjPoint p) {
    double a = std::atan2(double(p.y), double(p.x)) * 180 / M_PI;
    return a < 0 ? a + 360 : a;
}

TEST(GdrawTrig, AnglesAndRotation) {
    EXPECT_EQ(gdraw_angle_of(0, -1), 0x10E0000);
    EXPECT_EQ(gdraw_angle_of(1, 0), 0);
    EXPECT_EQ(gdraw_angle_of(0, 0), 0);
    // The tolerance of 2 is in units of 1/65536 degree.
    EXPECT_NEAR(gdraw_angle_of(-1, 1), 135 * DEG, 2);
    EXPECT_EQ(gdraw_cos(0), 65536);
    EXPECT_EQ(gdraw_sin(0), 0);
    // The argument 1800 is 180 degrees in tenths, and 65536 stands for 1.0.
    EXPECT_EQ(gdraw_cos(1800), -65536);

    GobjPoint origin = {0, 0}, p = {10, 0};
    gdraw_rotate_points(90, &origin, &p, 1);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, -10) << "counter-clockwise on the screen: device y up";

    // Coordinate differences beyond 16 bits do not overflow.
    GobjPoint centre = {1000, 1000}, far[2] = {{101000, 1000}, {1000, -99000}};
    // The offsets are 100000 units long. Multiplied by a 65536-based cosine they exceed 32 bits,
    // so the products need a wider type. Half a turn takes x from 1000 + 100000 to 1000 - 100000 =
    // -99000.
    gdraw_rotate_points(180, &centre, far, 2);
    EXPECT_NEAR(far[0].x, -99000, 2);
    EXPECT_NEAR(far[0].y, 1000, 2);
    EXPECT_NEAR(far[1].x, 1000, 2);
    EXPECT_NEAR(far[1].y, 101000, 2);
}

// Start and end keep their roles when mirrored, so start may end up the larger one. A whole turn
// is added to both alike: -10 to 10 becomes 350 to 370, which keeps the 20 degree span and lets
// end pass 360.
TEST(GdrawNormalize, RadiiPositiveAnglesCanonical) {
    struct Case {
        int32_t rx, ry, start, end;      // in (degrees)
        int32_t nrx, nry, nstart, nend; // out
    } cases[] = {
        {-50, 20, 10, 80, 50, 20, 170, 100},  // x mirrored: 180 - a
        {50, -20, 10, 80, 50, 20, 350, 280},  // y mirrored: 360 - a
        {-50, -20, 10, 80, 50, 20, 190, 260}, // both: turned by 180
        {50, 20, 370, 400, 50, 20, 10, 40},   // start above 360
        {50, 20, -10, 10, 50, 20, 350, 370},  // start below 0
        {0, 0, 0, 90, 1, 1, 0, 90},           // zero radii
    };
    for (const Case& c : cases) {
        EllipseRec r = {};
        r.rx = c.rx;
        r.ry = c.ry;
        r.start = c.start * DEG;
        r.end = c.end * DEG;
        gdraw_normalize_ellipse(&r);
        EXPECT_EQ(r.rx, c.nrx) << c.rx << "," << c.ry << " " << c.start;
        EXPECT_EQ(r.ry, c.nry) << c.rx << "," << c.ry << " " << c.start;
        EXPECT_EQ(r.start, c.nstart * DEG) << c.rx << "," << c.ry << " " << c.start;
        EXPECT_EQ(r.end, c.nend * DEG) << c.rx << "," << c.ry << " " << c.start;
    }
}

// The routine allocates the buffer through the two pointers, starting from null and capacity 0,
// and the test frees it. The return value is the index of the last point, not the count, hence the
// loop up to and including last.
TEST(GdrawQuarter, RunsFromTheTopToExactlyTheRightEnd) {
    GobjPoint* buf = nullptr;
    int32_t cap = 0;
    int32_t last = gdraw_midpoint_quarter(100, 50, &buf, &cap);
    ASSERT_GT(last, 0);
    EXPECT_EQ(buf[0].x, 0);
    EXPECT_EQ(buf[0].y, 50);
    EXPECT_EQ(buf[last].x, 100);
    EXPECT_EQ(buf[last].y, 0);
    for (int32_t i = 0; i <= last; i++) {
        // The ellipse equation x²/100² + y²/50², which is 1 on the curve; rounding to whole pixels
        // accounts for the tolerance.
        double v = buf[i].x * buf[i].x / 10000.0 + buf[i].y * buf[i].y / 2500.0;
        EXPECT_NEAR(v, 1.0, 0.05) << i;
        if (i > 0) {
            EXPECT_GE(buf[i].x, buf[i - 1].x);
            EXPECT_LE(buf[i].y, buf[i - 1].y);
            // A step moves at most one pixel on each axis, so the sum is 1 for a straight step and
            // 2 for a diagonal one. A larger sum would be a gap in the outline.
            EXPECT_LE(std::abs(buf[i].x - buf[i - 1].x) + std::abs(buf[i].y - buf[i - 1].y), 2);
        }
    }
    EXPECT_EQ(gdraw_midpoint_quarter(100, 50, &buf, &cap), last) << "cached";
    std::free(buf);
}

TEST(GdrawQuarter, HugeHalfAxesAreClamped) {
    GobjPoint* buf = nullptr;
    int32_t cap = 0;
    int32_t last = gdraw_midpoint_quarter(1e9, 1e9, &buf, &cap);
    ASSERT_GT(last, 0);
    EXPECT_EQ(buf[0].y, 32767);
    EXPECT_EQ(buf[last].x, 32767);
    // From (0, 32767) to (32767, 0) there are 65534 unit moves in total, so even a walk without
    // diagonal steps stays below this bound.
    EXPECT_LT(last, 2 * 32768);
    std::free(buf);
}

// The arc runs between the smaller and the larger angle, so 350 to 10 is the same 340 degrees as
// 10 to 350. The short way through zero has to be written as -10 to 10.
TEST(GdrawArcWalk, StartAndEndOrderDoesNotMatter) {
    Arcs a, b;
    a.set(100, 100, 50, 50, ELLIPSE_ARC, 10, 350);
    b.set(100, 100, 50, 50, ELLIPSE_ARC, 350, 10);
    std::vector<GobjPoint> pa = a.walk(), pb = b.walk();
    // A fatal check, because front() and back() below need a list that is not empty.
    ASSERT_GT(pa.size(), 100u);
    ASSERT_EQ(pa.size(), pb.size());
    for (size_t i = 0; i < pa.size(); i++) {
        EXPECT_EQ(pa[i].x, pb[i].x) << i;
        EXPECT_EQ(pa[i].y, pb[i].y) << i;
    }
    EXPECT_NEAR(degrees(pa.front()), 350, 2) << "walked clockwise from 350";
    EXPECT_NEAR(degrees(pa.back()), 10, 2);
    // Angles above 180 count as negative, 355 becoming -5, so the test measures the distance from
    // the zero axis. The limit is 8 rather than 10 to leave room for rounding at the ends.
    for (const GobjPoint& p : pa) // the 20 degrees about 0 are left out
        EXPECT_FALSE(p.x > 0 && std::abs(degrees(p) - (degrees(p) > 180 ? 360 : 0)) < 8)
            << p.x << "," << p.y;
}

TEST(GdrawArcWalk, AcrossTheZeroAxisWrapsFromQuadrantOneToFour) {
    Arcs a;
    a.set(100, 100, 50, 50, ELLIPSE_ARC, -10, 10);
    std::vector<GobjPoint> p = a.walk();
    ASSERT_GT(p.size(), 5u);
    // Twenty degrees at radius 50 are about 17 pixels of arc, while the other 340 degrees would be
    // nearly 300.
    EXPECT_LT(p.size(), 40u) << "20 degrees, not 340";
    EXPECT_GT(p.front().y, 0) << "starts in quadrant 1";
    EXPECT_NEAR(degrees(p.front()), 10, 2);
    EXPECT_LT(p.back().y, 0) << "ends in quadrant 4";
    EXPECT_NEAR(degrees(p.back()), 350, 2);
    for (const GobjPoint& q : p)
        EXPECT_GT(q.x, 40);
}

// A negative x radius turns angle a into 180 - a, so 10 to 80 lands in the upper left quarter.
TEST(GdrawArcWalk, NegativeXRadiusMirrors) {
    Arcs a;
    a.set(100, 100, -50, 30, ELLIPSE_ARC, 10, 80);
    std::vector<GobjPoint> p = a.walk();
    ASSERT_FALSE(p.empty());
    for (const GobjPoint& q : p) {
        EXPECT_LE(q.x, 0) << "mirrored to 100..170 degrees";
        EXPECT_GE(q.y, 0);
    }
}

TEST(GdrawArcWalk, FullEllipseIsClosedAndRotated) {
    Arcs a;
    // A full ellipse ignores the equal start and end angles. The rotation of 90 swaps the extents,
    // 40 going to y and 10 to x.
    a.set(100, 100, 40, 10, ELLIPSE_FULL, 0, 0, 90);
    std::vector<GobjPoint> p = a.walk();
    ASSERT_GT(p.size(), 50u);
    int max_x = 0, max_y = 0;
    for (const GobjPoint& q : p) {
        max_x = std::max(max_x, std::abs(q.x));
        max_y = std::max(max_y, std::abs(q.y));
    }
    EXPECT_NEAR(max_x, 10, 1) << "turned by 90 degrees";
    EXPECT_NEAR(max_y, 40, 1);
    EXPECT_NEAR(p.front().x, p.back().x, 1);
    EXPECT_NEAR(p.front().y, p.back().y, 1);
}

// The ends come back in logical units, 90 degrees being (100, 150), and follow the record's start
// and end even where the walk itself runs the other way.
TEST(GdrawArcEnds, StartPointFirst) {
    struct Case {
        int32_t start, end;
    } cases[] = {{0, 90}, {90, 0}};
    for (const Case& c : cases) {
        Arcs a;
        a.set(100, 100, 50, 50, ELLIPSE_ARC, c.start, c.end);
        GobjPoint ends[2] = {};
        gdraw_arc_ends(a.drawing, a.obj, ends);
        GobjPoint at_start = c.start == 0 ? GobjPoint{150, 100} : GobjPoint{100, 150};
        GobjPoint at_end = c.start == 0 ? GobjPoint{100, 150} : GobjPoint{150, 100};
        EXPECT_NEAR(ends[0].x, at_start.x, 1) << c.start;
        EXPECT_NEAR(ends[0].y, at_start.y, 1) << c.start;
        EXPECT_NEAR(ends[1].x, at_end.x, 1) << c.start;
        EXPECT_NEAR(ends[1].y, at_end.y, 1) << c.start;
        // Starts at -1 so that the 0 checked below must have been written by the call.
        int32_t n = -1;
        gdraw_arc_points(&n);
        EXPECT_EQ(n, 0) << "the list is emptied";
    }
}

TEST(GdrawArcBounds, BoxOfTheWholeEllipse) {
    Arcs a;
    a.set(100, 100, 40, 20, ELLIPSE_FULL, 0, 0);
    ObjRect b = {};
    gdraw_arc_bounds(a.drawing, a.obj, &b);
    EXPECT_NEAR(b.x1, 60, 1);
    EXPECT_NEAR(b.y1, 80, 1);
    EXPECT_NEAR(b.x2, 140, 1);
    EXPECT_NEAR(b.y2, 120, 1);
}

TEST(GdrawEllipse, FullUnrotatedReachesOneUnitRightAndLower) {
    Arcs a;
    a.set(100, 100, 20, 10, ELLIPSE_FULL, 0, 0);
    a.red_fill();
    gdraw_ellipse(a.drawing, a.obj, GDRAW_FILL);
    // Probes come in pairs, the last pixel inside and the first outside, on the left, right, upper
    // and lower side. GDI leaves out the right and lower edge of a box, so columns 80 to 120 need
    // a box one unit larger.
    struct Probe {
        int x, y;
        uint32_t rgb;
    } probes[] = {{80, 100, RED},  {79, 100, WHITE}, {120, 100, RED}, {121, 100, WHITE},
                  {100, 110, RED}, {100, 111, WHITE}, {100, 90, RED}, {100, 89, WHITE}};
    for (const Probe& p : probes)
        EXPECT_EQ(a.at(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

TEST(GdrawEllipse, PieFromZeroToNinetyFillsTheUpperRightQuarter) {
    Arcs a;
    a.set(100, 100, 40, 40, ELLIPSE_PIE, 0, 90);
    a.red_fill();
    gdraw_ellipse(a.drawing, a.obj, GDRAW_FILL);
    a.flush();
    EXPECT_EQ(a.at(120, 120), RED);
    EXPECT_EQ(a.at(80, 120), WHITE);
    EXPECT_EQ(a.at(80, 80), WHITE);
    EXPECT_EQ(a.at(120, 80), WHITE);
    // Nothing of the pie below the centre line or left of the centre.
    EXPECT_EQ(probe_count(a.surface, 0, 199 - 97, 200, 200, RED), 0);
    // Stopping at column 97 leaves a few pixels of margin for the pie's straight edges at the
    // centre.
    EXPECT_EQ(probe_count(a.surface, 0, 0, 97, 200, RED), 0);
}

TEST(GdrawEllipse, RotatedEllipseIsDrawnAsItsPolyline) {
    Arcs a;
    a.set(100, 100, 40, 10, ELLIPSE_FULL, 0, 0, 90);
    a.red_fill();
    gdraw_ellipse(a.drawing, a.obj, GDRAW_FILL);
    // After the quarter turn the long half-axis of 40 is vertical, so 35 above the centre is
    // inside and 35 to the right is outside.
    EXPECT_EQ(a.at(100, 135), RED);
    EXPECT_EQ(a.at(135, 100), WHITE);
    EXPECT_EQ(gdi_dc_state(a.dc)->vp_ext.y, -200) << "mapping set back";
    a.flush();
    gdi_surface_save_png(a.surface, "gdraw_rotated_ellipse.png");
}

TEST(GdrawEllipse, PlainArcInAPathIsMappedAndSegmented) {
    struct Case {
        int32_t r; // radius (huge: the segment step stays bounded)
    } cases[] = {{40}, {1000000000}};
    for (const Case& c : cases) {
        Arcs a;
        a.set(100, 100, c.r, c.r, ELLIPSE_ARC, 0, 90);
        LineRecord red = {1, 0, 0, 0};
        gdraw_set_pen(a.drawing, &red, 0);
        // A copy, because gdraw_ellipse_plain() rewrites the record it gets into device units, as
        // the checks on r show.
        EllipseRec r = *a.e;
        GobjPoint first = {100 + c.r, 100};
        // The path opens at the arc's zero degree point; 100 + 1000000000 still fits 32 bits.
        gdraw_path_begin(a.drawing, &first);
        gdraw_ellipse_plain(a.drawing, &r, GDRAW_IN_PATH);
        gdraw_path_end(a.drawing);
        gdraw_path_restore(a.drawing);
        EXPECT_EQ(r.cx, 100) << "centre in device units";
        EXPECT_EQ(r.cy, 99);
        EXPECT_EQ(r.ry, c.r);
        EXPECT_EQ(r.start, 360 * DEG) << "y flips: 360 - a";
        EXPECT_EQ(r.end, 270 * DEG);
        // Only the small arc has pixels to probe. At radius 40 its 45 degree point lies 28 units
        // up and right of the centre.
        if (c.r == 40) {
            // 45 degrees up and right of the centre lies on the arc.
            EXPECT_GT(probe_count(a.surface, 125, 199 - 131, 131, 199 - 125, RED), 0)
                << probe_ascii(a.surface, 95, 50, 150, 105, WHITE, RED);
            EXPECT_EQ(a.at(100 - 28, 100 - 28), WHITE) << "nothing in quadrant 3";
        }
    }
}

TEST(GdrawEllipse, HugeRotatedRadiusStillEnds) {
    Arcs a;
    a.set(100, 100, 1000000000, 1000000000, ELLIPSE_FULL, 0, 0, 30);
    a.red_fill();
    gdraw_ellipse(a.drawing, a.obj, GDRAW_FILL); // half-axes clamped to 32767 pixels
    // After drawing a rotated ellipse the shared list still holds its points, which makes the
    // count readable here. Four quarters below 2 * 32768 points each stay under the limit of five.
    int32_t n = 0;
    gdraw_arc_points(&n);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 5 * 2 * 32768);
    EXPECT_EQ(a.at(100, 100), RED);
}

} // namespace
