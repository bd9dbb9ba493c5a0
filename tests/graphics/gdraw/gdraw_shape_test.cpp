// Tests of the shape primitives, probed on the pixels of an off-screen
// surface: lines with their end pixel, rectangle corners, polylines and
// Bezier chains, the parabola's subdivision, multi-colour polylines, the
// grid and markers.
#include "graphics/gdraw_shape.h"

#include "graphics/pal.h"
#include "tests/graphics/gdraw/surface_fixture.h"
#include "tests/platform/gdi/pixelprobe.h"

#include <gtest/gtest.h>

namespace {

const uint32_t WHITE = 0xFFFFFF, RED = 0xFF0000;
const uint32_t C_RED = 0; // colour value of red in the standard palette

// A drawing with the standard palette; logical (x, y) is device (x, h-1-y).
struct Shapes : SurfaceDrawing {
    explicit Shapes(int w = 200, int h = 200) : SurfaceDrawing(w, h) {
        gdraw_palette_create(drawing, 72, gres_builtin_colours());
    }
    uint32_t at(int x, int y) {
        flush();
        return px(x, h - 1 - y);
    }
    void pen(uint32_t colour, int style = 1) {
        LineRecord l = {style, 0, int32_t(colour), 0};
        gdraw_set_pen(drawing, &l, 0);
    }
    void brush(uint32_t colour) {
        FillRecord f = {1, 0, colour, colour};
        gdraw_set_brush(drawing, &f, 0);
    }
    void no_pen() { pen(0, 0); }
    std::string ascii(int l, int t, int r, int b) {
        flush();
        return probe_ascii(surface, l, h - 1 - b, r, h - t, WHITE, RED);
    }
};

TEST(GdrawLine, IncludesItsEndPixel) {
    struct Case {
        int flags;
        int y; // logical y of the line
        const char* what;
    } cases[] = {{int(GDRAW_DEVICE_POINTS) | GDRAW_OUTLINE, 199, "device points"},
                 {GDRAW_OUTLINE, 0, "logical points"}};
    for (const Case& c : cases) {
        Shapes s;
        s.pen(C_RED);
        GobjPoint p[2] = {{0, 0}, {10, 0}};
        gdraw_line(s.drawing, p, c.flags);
        EXPECT_EQ(s.at(0, c.y), RED) << c.what;
        EXPECT_EQ(s.at(10, c.y), RED) << c.what << ": the end pixel";
        EXPECT_EQ(s.at(11, c.y), WHITE) << c.what;
        // The mapping is set back.
        EXPECT_EQ(gdi_dc_state(s.dc)->vp_ext.y, -200) << c.what;
    }
}

TEST(GdrawRectangle, RadiusZeroFillsTheCornerRoundedLeavesIt) {
    struct Case {
        int32_t radius;
        uint32_t corner;
    } cases[] = {{0, RED}, {5, WHITE}};
    for (const Case& c : cases) {
        Shapes s;
        s.no_pen();
        s.brush(C_RED);
        ObjRect r = {10, 10, 50, 50};
        gdraw_rectangle(s.drawing, &r, c.radius, GDRAW_FILL);
        EXPECT_EQ(s.at(10, 10), c.corner) << "radius " << c.radius << "\n" << s.ascii(8, 8, 20, 20);
        EXPECT_EQ(s.at(30, 30), RED) << "radius " << c.radius;
        EXPECT_EQ(s.at(9, 30), WHITE) << "radius " << c.radius;
    }
}

TEST(GdrawRectangle, JoinsTheOpenPath) {
    Shapes s;
    s.no_pen();
    s.brush(C_RED);
    GobjPoint first = {10, 10};
    gdraw_path_begin(s.drawing, &first);
    ObjRect r = {10, 10, 50, 50};
    gdraw_rectangle(s.drawing, &r, 0, int(GDRAW_IN_PATH) | GDRAW_FILL);
    s.flush();
    EXPECT_EQ(probe_count_not(s.surface, WHITE), 0) << "nothing drawn before the path ends";
    gdraw_path_end(s.drawing);
    gdraw_path_restore(s.drawing);
    EXPECT_EQ(s.at(30, 30), RED);
}

TEST(GdrawQuad, CornersInTheOrderP0P2P1P3) {
    Shapes s;
    s.no_pen();
    s.brush(C_RED);
    // A diamond: p0 and p1 are the left and right tips, p2 and p3 top and
    // bottom.  In the order p0, p1, p2, p3 it would be a bow tie.
    GobjPoint q[4] = {{10, 50}, {90, 50}, {50, 90}, {50, 10}};
    gdraw_quad(s.drawing, q, 0, GDRAW_FILL);
    EXPECT_EQ(s.at(50, 80), RED);
    EXPECT_EQ(s.at(50, 20), RED);
    EXPECT_EQ(s.at(15, 80), WHITE);
}

TEST(GdrawPolyline, OnePointDrawsNothing) {
    Shapes s;
    s.pen(C_RED);
    GobjPoint pts[1] = {{10, 10}};
    PolygonData one = {1, 0, pts};
    gdraw_polyline(s.drawing, &one, GDRAW_OUTLINE);
    s.flush();
    EXPECT_EQ(probe_count_not(s.surface, WHITE), 0);
}

TEST(GdrawPolyline, FourBezierPointsAreOneCubicSegment) {
    Shapes s;
    s.pen(C_RED);
    GobjPoint pts[4] = {{10, 10}, {10, 90}, {90, 90}, {90, 10}};
    PolygonData list = {4, GDRAW_LIST_BEZIER, pts};
    gdraw_polyline(s.drawing, &list, GDRAW_OUTLINE);
    s.flush();
    // The cubic's middle is (p0 + 3 p1 + 3 p2 + p3) / 8 = (50, 70); the
    // control points themselves are not on it.
    EXPECT_GT(probe_count(s.surface, 48, 199 - 71, 53, 199 - 68, RED), 0)
        << s.ascii(40, 60, 60, 80);
    EXPECT_EQ(s.at(10, 90), WHITE);
    EXPECT_EQ(s.at(50, 90), WHITE);
    // The same points as a polyline run through the control points.
    Shapes t;
    t.pen(C_RED);
    list.flags = 0;
    gdraw_polyline(t.drawing, &list, GDRAW_OUTLINE);
    EXPECT_EQ(t.at(50, 90), RED);
}

TEST(GdrawPolyline, FillOnlyFillsTheClosedPath) {
    Shapes s;
    s.pen(0x12); // another colour: the outline must not be drawn with it
    s.brush(C_RED);
    GobjPoint pts[3] = {{10, 10}, {90, 10}, {50, 90}};
    PolygonData list = {3, 0, pts};
    gdraw_polyline(s.drawing, &list, GDRAW_FILL);
    EXPECT_EQ(s.at(50, 40), RED);
    EXPECT_EQ(s.at(12, 80), WHITE);
}

TEST(GdrawParabola, ThirtyTwoSegmentsEndingExactlyAtTheLastPoint) {
    struct Case {
        int32_t scale;
    } cases[] = {{1}, {1000}}; // 1000: coordinates beyond 16 bits
    for (const Case& c : cases) {
        GobjPoint p[3] = {{0, 0}, {50 * c.scale, 100 * c.scale}, {100 * c.scale, 0}};
        GobjPoint out[32];
        gdraw_parabola_points(p, out);
        EXPECT_EQ(out[31].x, 100 * c.scale);
        EXPECT_EQ(out[31].y, 0);
        // Segment 16 ends at the curve's middle, (p0 + 2 p1 + p2) / 4.
        EXPECT_EQ(out[15].x, 50 * c.scale);
        EXPECT_EQ(out[15].y, 50 * c.scale);
        // Every end point on the curve x = 100 t, y = 200 t (1 - t), t = i / 32.
        for (int i = 0; i < 32; i++) {
            double t = (i + 1) / 32.0;
            EXPECT_NEAR(out[i].x, 100.0 * c.scale * t, 1) << i;
            EXPECT_NEAR(out[i].y, 200.0 * c.scale * t * (1 - t), 1) << i;
        }
    }
}

TEST(GdrawParabola, DrawnAsItsOwnPath) {
    Shapes s;
    s.pen(C_RED);
    GobjPoint p[3] = {{20, 20}, {70, 120}, {120, 20}};
    gdraw_parabola(s.drawing, p, GDRAW_OUTLINE);
    EXPECT_EQ(s.at(70, 70), RED) << "the apex";
    EXPECT_EQ(s.at(70, 110), WHITE) << "the control point is off the curve";
    EXPECT_EQ(gdi_dc_state(s.dc)->vp_ext.y, -200) << "mapping set back";
}

TEST(GdrawMulticolour, ANewPenOnlyWhereTheColourChanges) {
    struct Case {
        uint32_t colours[4];
        int pens;
    } cases[] = {
        {{5, C_RED, C_RED, C_RED}, 1},
        {{C_RED, C_RED, 2, C_RED}, 3},
        {{C_RED, C_RED, C_RED, 2}, 2},
    };
    for (const Case& c : cases) {
        Shapes s;
        GobjPoint pts[4] = {{10, 10}, {50, 10}, {90, 10}, {130, 10}};
        EXPECT_EQ(gdraw_multicolour_polyline(s.drawing, pts, c.colours, 4, 1), c.pens);
        for (int i = 1; i < 4; i++)
            EXPECT_EQ(s.at(pts[i].x - 20, 10), gdraw_colour_rgb(s.drawing, c.colours[i]))
                << "segment " << i;
        EXPECT_EQ(s.at(130, 10), gdraw_colour_rgb(s.drawing, c.colours[3])) << "the end pixel";
        EXPECT_EQ(gdi_dc_state(s.dc)->pen.style, GDI_PS_NULL);
    }
    Shapes s;
    GobjPoint pts[2] = {{10, 10}, {50, 10}};
    uint32_t colours[2] = {C_RED, C_RED};
    EXPECT_EQ(gdraw_multicolour_polyline(s.drawing, pts, colours, 0, 1), 0);
    gdraw_multicolour_polyline(s.drawing, pts, colours, 2, 0); // style 0: the points only
    EXPECT_EQ(s.at(50, 10), RED);
    EXPECT_EQ(s.at(30, 10), WHITE);
}

TEST(GdrawGrid, AreaWidenedToWholeSteps) {
    Shapes s;
    s.pen(C_RED);
    ObjRect rect = {0, 0, 199, 199}, area = {13, 13, 47, 47};
    gdraw_grid(s.drawing, &rect, &area, 10, 10, 1);
    s.flush();
    EXPECT_EQ(probe_count_not(s.surface, WHITE), 25) << "dots 10, 20, ... 50 both ways";
    EXPECT_EQ(s.at(10, 10), RED);
    EXPECT_EQ(s.at(50, 50), RED);
    EXPECT_EQ(s.at(60, 50), WHITE);

    Shapes l;
    l.pen(C_RED);
    gdraw_grid(l.drawing, &rect, &area, 10, 10, 0);
    for (int x = 10; x < 50; x++) {
        EXPECT_EQ(l.at(x, 10), RED) << x;
        EXPECT_EQ(l.at(x, 50), RED) << x;
    }
    for (int y = 11; y < 50; y++) // (the pixel rule at the ends is the DC's)
        EXPECT_EQ(l.at(50, y), RED) << y;
    EXPECT_EQ(l.at(9, 10), WHITE);
    EXPECT_EQ(l.at(30, 60), WHITE);
    EXPECT_EQ(l.at(15, 15), WHITE);
}

TEST(GdrawGrid, StepsOfZeroOrLessDrawNothing) {
    Shapes s;
    s.pen(C_RED);
    ObjRect rect = {0, 0, 199, 199};
    int32_t steps[][2] = {{0, 10}, {10, 0}, {-10, 10}, {10, -1}};
    for (auto& st : steps) {
        gdraw_grid(s.drawing, &rect, &rect, st[0], st[1], 1);
        gdraw_grid(s.drawing, &rect, nullptr, st[0], st[1], 0);
    }
    s.flush();
    EXPECT_EQ(probe_count_not(s.surface, WHITE), 0);
}

TEST(GdrawMarkers, KindsDrawTheirShapes) {
    // (dx, dy) offsets from the centre that are set (1) or not (0).
    struct Probe {
        int dx, dy, set;
    };
    struct Case {
        int16_t kind;
        Probe probes[4];
    } cases[] = {
        {GDRAW_MARK_PLUS, {{0, 3, 1}, {3, 0, 1}, {3, 3, 0}, {-3, -3, 0}}},
        {GDRAW_MARK_CROSS, {{3, 3, 1}, {-3, 3, 1}, {0, 3, 0}, {3, 0, 0}}},
        {99, {{3, 3, 1}, {-3, -3, 1}, {0, 3, 0}, {-3, 0, 0}}},
        {GDRAW_MARK_SQUARE, {{-5, 0, 1}, {0, 5, 1}, {0, 0, 0}, {2, 2, 0}}},
        {GDRAW_MARK_FILLED_SQUARE, {{0, 0, 1}, {2, 2, 1}, {-4, 4, 1}, {7, 0, 0}}},
        {GDRAW_MARK_FILLED_DIAMOND, {{0, 0, 1}, {2, 0, 1}, {4, 4, 0}, {-4, -4, 0}}},
    };
    for (const Case& c : cases) {
        Shapes s;
        GdrawMarkerSpec spec = {C_RED, c.kind};
        gdraw_marker_setup(s.drawing, &spec, 0);
        EXPECT_EQ(s.rec->marker_kind, c.kind);
        GobjPoint at = {100, 100};
        gdraw_markers(s.drawing, &at, 1);
        for (const Probe& p : c.probes)
            EXPECT_EQ(s.at(100 + p.dx, 100 + p.dy), p.set ? RED : WHITE)
                << "kind " << c.kind << " at " << p.dx << "," << p.dy << "\n"
                << s.ascii(93, 93, 108, 108);
    }
}

TEST(GdrawMarkers, HalfSizesAtLeastOne) {
    Shapes s;
    s.map(20, 20, 200, -200, 0, 199); // ten pixels are one logical unit
    GdrawMarkerSpec spec = {C_RED, GDRAW_MARK_CROSS};
    gdraw_marker_setup(s.drawing, &spec, 0);
    GobjPoint at = {10, 10}; // device (100, 99)
    gdraw_markers(s.drawing, &at, 1);
    s.flush();
    // Half sizes of 1 unit: the cross reaches 10 pixels out.
    EXPECT_EQ(s.px(92, 91), RED) << probe_ascii(s.surface, 88, 87, 112, 111, WHITE, RED);
    EXPECT_EQ(s.px(108, 91), RED);
}

TEST(GdrawMarkers, ColouredMarkersTakeEachPointsColour) {
    Shapes s;
    GobjPoint pts[3] = {{30, 30}, {60, 30}, {90, 30}};
    uint32_t colours[3] = {C_RED, C_RED, 2};
    gdraw_markers_coloured(s.drawing, pts, colours, 3, GDRAW_MARK_FILLED_SQUARE);
    EXPECT_EQ(s.at(30, 30), RED);
    EXPECT_EQ(s.at(60, 30), RED);
    EXPECT_EQ(s.at(90, 30), gdraw_colour_rgb(s.drawing, 2));
    EXPECT_NE(gdraw_colour_rgb(s.drawing, 2), RED);
}

} // namespace
