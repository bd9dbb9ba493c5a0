// Tests of the drawing state primitives, probed on the pixels of an
// off-screen surface: rounding and transforms, pen and brush rules, the
// outline/fill choice, the clip rectangle, visibility, the open path,
// scrolling, drawing into a rectangle and the size queries.
#include "graphics/gdraw.h"

#include "graphics/gobj_class.h"
#include "graphics/gobj_matrix.h"
#include "graphics/pal.h"
#include "tests/graphics/gdraw/surface_fixture.h"
#include "tests/platform/gdi/pixelprobe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Tests set state through gdraw calls, draw with gdraw or plain gdi calls, then check the surface
// record, the DC state and the pixels. Setting a pen or brush records and selects it;
// gdraw_select_outline_fill() must follow before a plain gdi shape, as it swaps in null or
// substitute objects for the parts not wanted. Pens and brushes name colours by palette value,
// here 0 red, 16 blue, 48 black and 63 white, while pixels read back as RGB. Logical y runs upward
// unless a test maps otherwise.
const uint32_t WHITE = 0xFFFFFF, RED = 0xFF0000, BLACK = 0x000000;

// A drawing with the standard palette.
struct Drawing : SurfaceDrawing {
    explicit Drawing(int w = 200, int h = 200) : SurfaceDrawing(w, h) {
        // The palette has to exist before a pen or brush is set, since their colour values are
        // looked up in it.
        gdraw_palette_create(drawing, 72, gres_builtin_colours());
    }
    // Device y of a logical y under the default mapping.
    int dy(int y) const { return h - 1 - y; }
};

// Positive values go to the nearest integer with an exact half going down, while negative ones
// just lose their fraction, so -2.7 gives -2. Values outside the 32-bit range stop at its limits,
// where a plain cast would be undefined.
TEST(GdrawRound, HalvesGoDownNegativesTowardZero) {
    struct Case {
        double v;
        int32_t r;
    } cases[] = {{2.5, 2},  {2.51, 3}, {-2.7, -2},        {-2.5, -2},        {-0.4, 0},
                 {0.49, 0}, {3.0, 3},  {1e12, INT32_MAX}, {-1e12, INT32_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(gdraw_round(c.v), c.r) << c.v;
}

TEST(GdrawTransform, MatrixAppliedFromTheOriginalPoint) {
    double r0[3] = {0.5, 0.0, 0.0}, r1[3] = {0.0, 0.502, 0.0}, r2[3] = {0.0, 0.0, 0.0};
    // The matrix holds pointers to the rows, so the later change of r0[0] takes effect without
    // building it again. Points are row vectors: x' = x * r0[0] + y * r1[0] + r2[0].
    GobjMatrix m = {{r0, r1, r2}};
    ObjRecord obj = {};
    obj.transform = &m;
    GobjPoint p[3] = {{5, 5}, {-27, 0}, {0, 0}};
    r2[0] = 0.0;
    // Only two of the three points are passed. The y factor 0.502 gives 2.51 and rounds up, where
    // x at exactly 2.5 rounds down.
    gdraw_transform_points(&obj, p, 2);
    EXPECT_EQ(p[0].x, 2); // 2.5
    EXPECT_EQ(p[0].y, 3); // 2.51
    r0[0] = 0.1;
    GobjPoint q = {-27, 0};
    gdraw_transform_points(&obj, &q, 1);
    EXPECT_EQ(q.x, -2); // -2.7

    // A quarter turn about the origin with an offset: x and y both come from
    // the point before it changed.
    double a0[3] = {0, 1, 0}, a1[3] = {-1, 0, 0}, a2[3] = {100, 50, 1};
    // Writing x back before computing y would give 97 * 1 + 50 = 147 instead of 60.
    GobjMatrix turn = {{a0, a1, a2}};
    obj.transform = &turn;
    GobjPoint t = {10, 3};
    gdraw_transform_points(&obj, &t, 1);
    EXPECT_EQ(t.x, 97); // 10 * 0 + 3 * -1 + 100
    EXPECT_EQ(t.y, 60); // 10 * 1 + 3 * 0 + 50

    obj.transform = nullptr; // no matrix: unchanged
    gdraw_transform_points(&obj, &t, 1);
    EXPECT_EQ(t.x, 97);
}

TEST(GdrawConvert, LogicalAndDeviceRoundTrip) {
    Drawing s;
    // The arguments are the logical extents, the device extents and the device origin. The point
    // (100, 50) goes to x = 100 * 200 / 400 = 50 and y = 199 - 50 * 200 / 400 = 174.
    s.map(400, 400, 200, -200, 0, 199); // two logical units per pixel
    GobjPoint p[2] = {{0, 0}, {100, 50}};
    gdraw_lp_to_dp(s.drawing, p, 2);
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[0].y, 199);
    EXPECT_EQ(p[1].x, 50);
    EXPECT_EQ(p[1].y, 174);
    gdraw_dp_to_lp(s.drawing, p, 2);
    EXPECT_EQ(p[1].x, 100);
    EXPECT_EQ(p[1].y, 50);
    // A drawing made with a null surface has no DC to convert with, so the points must come back
    // as they were.
    DrawingRecord* bare = drw_new(nullptr); // no surface: nothing happens
    gdraw_lp_to_dp(bare, p, 2);
    EXPECT_EQ(p[1].x, 100);
    drw_free(bare);
}

TEST(GdrawBrush, PatternsGiveStylesAndHatches) {
    Drawing s;
    struct Case {
        uint32_t pattern;
        int16_t style;
        int16_t hatch;
    } cases[] = {
        {1, GDI_BS_SOLID, 0},
        {2, GDI_BS_HATCHED, GDI_HS_VERTICAL},
        {3, GDI_BS_HATCHED, GDI_HS_HORIZONTAL},
        {4, GDI_BS_HATCHED, GDI_HS_BDIAGONAL},
        {5, GDI_BS_HATCHED, GDI_HS_BDIAGONAL},
        {6, GDI_BS_HATCHED, GDI_HS_FDIAGONAL},
        {7, GDI_BS_HATCHED, GDI_HS_FDIAGONAL},
        {8, GDI_BS_HATCHED, GDI_HS_CROSS},
        {9, GDI_BS_HATCHED, GDI_HS_CROSS},
        {10, GDI_BS_HATCHED, GDI_HS_DIAGCROSS},
        {15, GDI_BS_HATCHED, GDI_HS_DIAGCROSS},
        {16, GDI_BS_SOLID, 0},
        {1000, GDI_BS_SOLID, 0},
    };
    // Neighbouring patterns share a hatch, such as 4 and 5, and numbers from 16 up fall back to
    // solid. The hatch is compared only for hatched brushes, as it has no meaning for a solid one.
    for (const Case& c : cases) {
        // The third field is the pattern colour and the fourth the background seen between hatch
        // lines, so the DC gets a red brush and a white background.
        FillRecord f = {c.pattern, 0, 0, 63};
        gdraw_set_brush(s.drawing, &f, 0);
        EXPECT_EQ(s.rec->brush_desc.style, c.style) << c.pattern;
        if (c.style == GDI_BS_HATCHED) {
            EXPECT_EQ(s.rec->brush_desc.hatch, c.hatch) << c.pattern;
        }
        EXPECT_EQ(gdi_dc_state(s.dc)->brush.colour, GDI_RGB(255, 0, 0)) << c.pattern;
        EXPECT_EQ(gdi_dc_state(s.dc)->bk_colour, GDI_RGB(255, 255, 255)) << "fill background";
        EXPECT_TRUE(s.rec->flags & GR_DC_BRUSH_USED);
        EXPECT_EQ(s.rec->brush_rop, GDI_R2_COPYPEN);
    }
    FillRecord x = {1, 0, 0, 0};
    // The mode changes only the raster operation kept for the brush; it is applied when outline
    // and fill are selected.
    gdraw_set_brush(s.drawing, &x, GDRAW_MODE_XOR);
    EXPECT_EQ(s.rec->brush_rop, GDI_R2_XORPEN);
}

TEST(GdrawBrush, Pattern16FillsSolid) {
    Drawing s;
    FillRecord f = {16, 0, 0, 63};
    gdraw_set_brush(s.drawing, &f, 0);
    gdraw_select_outline_fill(s.rec, GDRAW_FILL);
    gdi_rectangle(s.dc, 10, 60, 60, 10);
    s.flush();
    // Everything inside the outline pixels is red (no hatch gaps).
    EXPECT_EQ(probe_count(s.surface, 12, s.dy(58), 58, s.dy(12), RED), 46 * 46)
        << probe_ascii(s.surface, 8, s.dy(62), 64, s.dy(8), WHITE, RED);
    FillRecord h = {2, 0, 0, 63};
    gdraw_set_brush(s.drawing, &h, 0);
    gdraw_select_outline_fill(s.rec, GDRAW_FILL);
    gdi_rectangle(s.dc, 100, 60, 150, 10);
    s.flush();
    int red = probe_count(s.surface, 102, s.dy(58), 148, s.dy(12), RED);
    EXPECT_GT(red, 0);
    // Hatch lines cover only part of the area, so fewer than half of the same 46 by 46 pixels may
    // be red.
    EXPECT_LT(red, 46 * 46 / 2) << "pattern 2 is hatched";
}

// Pattern 0 clears the used flag but leaves the old red brush in the DC and in brush_desc, so its
// own colour 16 never arrives. The null brush comes in only when outline and fill are selected.
TEST(GdrawBrush, Pattern0LeavesTheBrushSelectedButUnused) {
    Drawing s;
    FillRecord red = {1, 0, 0, 63};
    gdraw_set_brush(s.drawing, &red, 0);
    FillRecord none = {0, 0, 16, 63};
    gdraw_set_brush(s.drawing, &none, 0);
    EXPECT_FALSE(s.rec->flags & GR_DC_BRUSH_USED);
    EXPECT_EQ(gdi_dc_state(s.dc)->brush.style, GDI_BS_SOLID) << "still selected";
    EXPECT_EQ(gdi_dc_state(s.dc)->brush.colour, GDI_RGB(255, 0, 0));
    EXPECT_EQ(s.rec->brush_desc.colour, GDI_RGB(255, 0, 0));
    LineRecord line = {1, 0, 48, 0};
    gdraw_set_pen(s.drawing, &line, 0);
    gdraw_select_outline_fill(s.rec, GDRAW_OUTLINE | GDRAW_FILL);
    EXPECT_EQ(gdi_dc_state(s.dc)->brush.style, GDI_BS_NULL);
    EXPECT_EQ(gdi_dc_state(s.dc)->bk_mode, GDI_TRANSPARENT);
    gdi_rectangle(s.dc, 10, 60, 60, 10);
    s.flush();
    EXPECT_EQ(probe_count(s.surface, 12, s.dy(58), 58, s.dy(12), WHITE), 46 * 46) << "not filled";
    // A 50 by 50 outline has nearly 200 pixels; the limit of 150 shows that it is there without
    // fixing its exact corners.
    EXPECT_GT(probe_count(s.surface, 0, 0, s.w, s.h, BLACK), 150) << "outlined";
}

// Pixels of a horizontal line drawn at logical y 20 from x 10 to 110.
struct LineProbe {
    int on = 0;    // pixels in colour
    int white = 0; // gaps
    int other = 0; // anything else
};
// Repaints the surface white first, so that calls for different pens do not mix. The colour
// argument is the RGB expected in the pixels, not a palette value. The three counts add up to 100.
LineProbe draw_line(Drawing& s, const LineRecord& line, uint32_t colour) {
    gdi_surface_fill(s.surface, GDI_RGB(255, 255, 255));
    gdraw_set_pen(s.drawing, &line, 0);
    gdraw_select_outline_fill(s.rec, GDRAW_OUTLINE);
    gdi_move_to(s.dc, 10, 20, nullptr);
    gdi_line_to(s.dc, 110, 20);
    s.flush();
    LineProbe p;
    // Stops before 110 because a GDI line leaves out its end point.
    for (int x = 10; x < 110; x++) {
        uint32_t v = s.px(x, s.dy(20));
        p.on += v == colour;
        p.white += v == WHITE;
        p.other += v != colour && v != WHITE;
    }
    return p;
}

// Style 1 is solid, 2 to 7 leave gaps, and anything from 8 up is treated as solid. Style 0 is no
// pen at all, which shows as a cleared used flag.
TEST(GdrawPen, StylesAboveSevenDrawSolid) {
    Drawing s;
    struct Case {
        int32_t style;
        bool solid;
    } cases[] = {{1, true},  {8, true},  {9, true},  {1000, true}, {2, false},
                 {3, false}, {4, false}, {5, false}, {6, false},   {7, false}};
    for (const Case& c : cases) {
        LineRecord line = {c.style, 0, 48, 0};
        LineProbe p = draw_line(s, line, BLACK);
        if (c.solid) {
            EXPECT_EQ(p.on, 100) << "style " << c.style;
        } else {
            EXPECT_GT(p.white, 0) << "style " << c.style << " has gaps";
        }
        EXPECT_GT(p.on, 0) << "style " << c.style;
    }
    LineRecord none = {0, 0, 48, 0};
    gdraw_set_pen(s.drawing, &none, 0);
    EXPECT_FALSE(s.rec->flags & GR_DC_PEN_USED);
}

TEST(GdrawPen, Style5IsDottedInTheRgbOfItsPaletteEntry) {
    Drawing s;
    std::vector<uint32_t> t(gres_builtin_colours(), gres_builtin_colours() + 72);
    t[5] = 0x123456;
    // Creating the palette again replaces the one from the constructor, so entry 5 now has a
    // colour that no other check in the test could confuse with a standard one.
    gdraw_palette_create(s.drawing, 72, t.data());
    // The first 5 is the line style and the second the palette value; they are equal only by the
    // choice of this test.
    LineRecord dotted = {5, 0, 5, 0};
    LineProbe p = draw_line(s, dotted, 0x123456);
    EXPECT_EQ(s.rec->pen_desc.style, GDI_PS_DOT);
    EXPECT_EQ(s.rec->pen_desc.colour, GDI_RGB(0x12, 0x34, 0x56));
    EXPECT_GT(p.on, 20);
    EXPECT_GT(p.white, 20);
    // Each pixel is either the pen colour or background, so the dots are drawn without blended
    // edges.
    EXPECT_EQ(p.other, 0);
}

// Style 3 has gaps at width 0 but not at width 3. GDI's dashed pen styles apply only to pens up to
// one unit wide.
TEST(GdrawPen, WideDashedPensDrawSolid) {
    Drawing s;
    LineRecord wide = {3, 0, 48, 3};
    LineProbe p = draw_line(s, wide, BLACK);
    EXPECT_EQ(p.white, 0) << "a dash pen wider than one pixel is drawn solid";
}

// XOR with the same value twice gives the first value back. Blue and white areas are both crossed,
// so the result must not depend on a single background colour.
TEST(GdrawPen, XorTwiceRestoresThePixels) {
    Drawing s;
    FillRecord back = {1, 0, 16, 63}; // blue background area
    gdraw_set_brush(s.drawing, &back, 0);
    gdraw_select_outline_fill(s.rec, GDRAW_FILL);
    gdi_rectangle(s.dc, 0, 100, 100, 0);
    s.flush();
    std::vector<uint32_t> before = s.snapshot();

    LineRecord line = {1, 0, 0, 2};
    FillRecord fill = {1, 0, 8, 63};
    gdraw_set_pen(s.drawing, &line, GDRAW_MODE_XOR);
    gdraw_set_brush(s.drawing, &fill, GDRAW_MODE_XOR);
    for (int pass = 0; pass < 2; pass++) {
        // Selected again for each pass so that both draw with the same pen, brush and raster
        // operation.
        gdraw_select_outline_fill(s.rec, GDRAW_OUTLINE | GDRAW_FILL);
        gdi_rectangle(s.dc, 50, 150, 150, 50);
        gdi_move_to(s.dc, 0, 180, nullptr);
        gdi_line_to(s.dc, 190, 5);
        s.flush();
        // Without this check a first pass that drew nothing would also pass the final comparison.
        if (pass == 0) {
            EXPECT_NE(s.snapshot(), before);
        }
    }
    EXPECT_EQ(s.snapshot(), before);
}

TEST(GdrawPen, RubberBandPenIsXorHighlightWithoutFill) {
    Drawing s;
    FillRecord fill = {1, 0, 0, 63};
    // A brush is set first so that the cleared used flag below is the work of
    // gdraw_rubberband_pen().
    gdraw_set_brush(s.drawing, &fill, 0);
    gdraw_rubberband_pen(s.drawing);
    EXPECT_FALSE(s.rec->flags & GR_DC_BRUSH_USED);
    EXPECT_TRUE(s.rec->flags & GR_DC_PEN_USED);
    EXPECT_EQ(s.rec->pen_desc.style, GDI_PS_SOLID);
    // Width 0 is GDI's one pixel pen under any mapping. Over white the XOR leaves 0xFF ^ 0x9E =
    // 0x61 in each channel.
    EXPECT_EQ(s.rec->pen_desc.width, 0);
    EXPECT_EQ(s.rec->pen_desc.colour, GDI_RGB(0x9E, 0x9E, 0x9E));
    EXPECT_EQ(s.rec->pen_rop, GDI_R2_XORPEN);
}

// With a null pen GDI draws a rectangle one pixel smaller. A solid pen in the fill colour fills
// that edge, and its width is 1 whatever the line record says, here 5.
TEST(GdrawOutlineFill, FillWithoutOutlineUsesAOnePixelPenInTheFillColour) {
    Drawing s;
    FillRecord fill = {1, 0, 0, 63};
    LineRecord none = {0, 0, 48, 5};
    gdraw_set_brush(s.drawing, &fill, 0);
    gdraw_set_pen(s.drawing, &none, 0);
    gdraw_select_outline_fill(s.rec, GDRAW_OUTLINE | GDRAW_FILL);
    EXPECT_EQ(s.rec->pen_desc.style, GDI_PS_SOLID);
    EXPECT_EQ(s.rec->pen_desc.width, 1);
    EXPECT_EQ(s.rec->pen_desc.colour, GDI_RGB(255, 0, 0));
    gdi_rectangle(s.dc, 20, 80, 80, 20);
    s.flush();
    // The whole rectangle, its edge pixels included, is in the fill colour.
    GdiPoint c[2] = {{20, 80}, {80, 20}};
    // The corners map to device (20, 119) and (80, 179). The probe leaves out its right and lower
    // bounds as GDI does, which makes 60 by 60 pixels.
    gdi_lp_to_dp(s.dc, c, 2);
    int w = c[1].x - c[0].x, h = c[1].y - c[0].y;
    EXPECT_EQ(probe_count(s.surface, c[0].x, c[0].y, c[1].x, c[1].y, RED), w * h)
        << probe_ascii(s.surface, c[0].x - 2, c[0].y - 2, c[1].x + 2, c[1].y + 2, WHITE, RED);
    EXPECT_EQ(probe_count_not(s.surface, WHITE), w * h) << "nothing outside it";
}

// Asking for both outline and fill does not bring back parts whose style or pattern is 0.
TEST(GdrawOutlineFill, NeitherPenNorBrushSelectsTheNullObjects) {
    Drawing s;
    FillRecord f = {0, 0, 0, 0};
    LineRecord l = {0, 0, 0, 0};
    gdraw_set_brush(s.drawing, &f, 0);
    gdraw_set_pen(s.drawing, &l, 0);
    gdraw_select_outline_fill(s.rec, GDRAW_OUTLINE | GDRAW_FILL);
    EXPECT_EQ(gdi_dc_state(s.dc)->pen.style, GDI_PS_NULL);
    EXPECT_EQ(gdi_dc_state(s.dc)->brush.style, GDI_BS_NULL);
    gdi_rectangle(s.dc, 20, 80, 80, 20);
    s.flush();
    EXPECT_EQ(probe_count_not(s.surface, WHITE), 0);
}

// Paints the whole surface red through the DC's clip.
void paint_all(Drawing& s) {
    GdiBrush red = {GDI_BS_SOLID, 0, GDI_RGB(255, 0, 0)};
    // Much larger than the surface, so only the clip limits what turns red. The top is the larger
    // y because logical y runs upward.
    GdiRect all = {-1000, 1000, 1000, -1000};
    gdi_fill_rect(s.dc, &all, &red);
    s.flush();
}

TEST(GdrawClip, ClipIncludesThePixelsOfBothCorners) {
    struct Case {
        int wx, vx; // logical and device extents
        int x2;     // device pixel of logical 100
    } cases[] = {{200, 200, 100}, {400, 200, 50}};
    for (const Case& c : cases) {
        Drawing s;
        s.map(c.wx, c.wx, c.vx, -c.vx, 0, 199);
        ObjRect clip = {0, 0, 100, 100}, old = {1, 2, 3, 4};
        gdraw_set_clip(s.drawing, &clip, nullptr);
        paint_all(s);
        // Pixels 0 to x2 are all inside, one more than the difference: 101 a side at one unit per
        // pixel, 51 at two units.
        int n = c.x2 + 1;
        EXPECT_EQ(probe_count(s.surface, 0, 0, s.w, s.h, RED), n * n) << c.wx;
        EXPECT_EQ(s.px(0, 199), RED);           // logical (0, 0)
        EXPECT_EQ(s.px(c.x2, 199 - c.x2), RED); // logical (100, 100)
        EXPECT_EQ(s.px(c.x2 + 1, 199), WHITE);
        EXPECT_EQ(s.px(0, 199 - c.x2 - 1), WHITE);
        // The last argument receives the clip that was in force. It was preset to other numbers,
        // so a call that left it alone would fail.
        gdraw_set_clip(s.drawing, nullptr, &old);
        EXPECT_EQ(old.x2, 100);
        EXPECT_EQ(old.y2, 100);
    }
}

TEST(GdrawClip, ClipFromRegionReadsTheBoxBack) {
    Drawing s;
    ObjRect clip = {10, 20, 60, 90};
    gdraw_set_clip(s.drawing, &clip, nullptr);
    gdraw_clip_from_region(s.drawing);
    // The box's right and bottom edges lie outside it: one unit more.
    EXPECT_EQ(s.rec->clip_rect.x1, 10);
    // Logical 20 is row 179. The region's lower edge is row 180, which converts back to 199 - 180
    // = 19; the top edge is inside the box and stays 90.
    EXPECT_EQ(s.rec->clip_rect.y1, 19);
    EXPECT_EQ(s.rec->clip_rect.x2, 61);
    EXPECT_EQ(s.rec->clip_rect.y2, 90);
}

TEST(GdrawVisible, GrowsByOnePixelNotPastZero) {
    Drawing s;
    ObjRect clip = {50, 50, 100, 100};
    gdraw_set_clip(s.drawing, &clip, nullptr);
    // The clip holds pixels 50 to 100. A rectangle from 101 grows to 100 and overlaps it, while
    // one from 102 only reaches 101. In y, 49 grows to 50 but 48 only to 49.
    struct Case {
        ObjRect r;
        int visible;
    } cases[] = {
        {{60, 60, 70, 70}, 2},   // inside
        {{101, 60, 110, 70}, 2}, // one pixel right of the clip: grown into it
        {{102, 60, 110, 70}, 0}, // two pixels away
        {{60, 40, 70, 49}, 2},   // one pixel below
        {{60, 40, 70, 48}, 0},
        {{0, 150, 20, 199}, 0}, // touching the device origin, far from the clip
    };
    for (const Case& c : cases)
        EXPECT_EQ(gdraw_rect_visible(s.drawing, &c.r), c.visible)
            << c.r.x1 << "," << c.r.y1 << " " << c.r.x2 << "," << c.r.y2;
    // At the device origin the grown corner stays at 0: a clip holding only
    // pixel (0, 0) still sees a rectangle there.
    ObjRect corner = {0, 199, 0, 199};
    gdraw_set_clip(s.drawing, &corner, nullptr);
    // The row is logical 199, device row 0, so growing upward would leave the surface.
    ObjRect at = {0, 199, 3, 199};
    EXPECT_EQ(gdraw_rect_visible(s.drawing, &at), 2);
}

TEST(GdrawPath, ShapesJoinOnePathDrawnInDeviceUnits) {
    Drawing s;
    s.map(400, 400, 200, -200, 0, 199); // two logical units per pixel
    ObjRect clip = {0, 0, 399, 399};
    gdraw_set_clip(s.drawing, &clip, nullptr);
    FillRecord fill = {1, 0, 0, 63};
    LineRecord none = {0, 0, 0, 0};
    gdraw_set_brush(s.drawing, &fill, 0);
    gdraw_set_pen(s.drawing, &none, 0);
    GobjPoint first = {40, 40};
    gdraw_path_begin(s.drawing, &first);
    EXPECT_EQ(gdi_dc_state(s.dc)->vp_ext.x, 1) << "1:1 while the path is open";
    GobjPoint pts[3] = {{200, 40}, {200, 200}, {40, 200}};
    // Takes no drawing, so it relies on the mapping kept by gdraw_path_begin() and has to be
    // called while that path is open. Logical (200, 40) becomes x 100 and y 199 - 20 = 179.
    gdraw_path_map(pts, 3);
    EXPECT_EQ(pts[0].x, 100);
    EXPECT_EQ(pts[0].y, 179);
    for (const GobjPoint& p : pts)
        gdi_line_to(s.dc, p.x, p.y);
    // The mapping may come back before the path ends, because its points were already recorded in
    // device units. The pixel checks would miss the square if they were mapped again.
    gdraw_path_restore(s.drawing);
    gdraw_path_end(s.drawing);
    s.flush();
    const GdiState* st = gdi_dc_state(s.dc);
    EXPECT_EQ(st->vp_ext.x, 200);
    EXPECT_EQ(st->vp_ext.y, -200);
    EXPECT_EQ(st->win_ext.x, 400);
    EXPECT_EQ(st->vp_org.y, 199);
    // The clip is back in logical units, as it was before the path opened.
    EXPECT_EQ(s.rec->clip_rect.x2, 399);
    // The square from device (20, 179) to (100, 99) is filled.
    EXPECT_EQ(s.px(60, 140), RED);
    EXPECT_EQ(s.px(22, 177), RED);
    EXPECT_EQ(s.px(10, 140), WHITE);
    EXPECT_EQ(s.px(120, 140), WHITE);
}

TEST(GdrawScroll, LShapedUncoveredAreaBecomesTheClip) {
    Drawing s;
    FillRecord fill = {1, 0, 0, 63};
    gdraw_set_brush(s.drawing, &fill, 0);
    gdraw_select_outline_fill(s.rec, GDRAW_FILL);
    gdi_rectangle(s.dc, 0, 199, 50, 149); // device (0, 0) to (50, 50)
    s.flush();
    ObjRect dev = {0, 99, 99, 0}; // device pixels 0..99, y1 the bottom
    FillRecord paper = {1, 0, 16, 63};
    // Moving both ways uncovers a strip on the left and one on top. No single rectangle holds
    // both, so the call returns 1 and leaves the area as the clip for the caller to repaint.
    EXPECT_EQ(gdraw_scroll(s.drawing, 10, 10, &dev, &paper), 1);
    GdiRegion* clip = gdi_get_clip(s.dc);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(gdi_region_box(clip, nullptr), GDI_COMPLEXREGION);
    // The four probes are the left strip, the top strip, the moved content, and a point outside
    // the scrolled rectangle.
    EXPECT_TRUE(gdi_region_contains(clip, 5, 50));
    EXPECT_TRUE(gdi_region_contains(clip, 50, 5));
    EXPECT_FALSE(gdi_region_contains(clip, 50, 50));
    EXPECT_FALSE(gdi_region_contains(clip, 120, 120));
    // The region obtained from gdi_get_clip() is released by the test.
    gdi_region_free(clip);
    s.flush();
    EXPECT_EQ(s.px(55, 55), RED) << "the content moved by (10, 10)";
    // Columns 0 to 49 moved to 10 to 59, so 59 is the last red one.
    EXPECT_EQ(s.px(59, 30), RED);
    EXPECT_EQ(s.px(60, 30), WHITE);
    EXPECT_EQ(gdi_dc_state(s.dc)->vp_ext.y, -200) << "the mapping is set again";
}

// Scrolling along one axis uncovers a single strip. The call paints it with the paper fill itself
// and returns 0, so nothing is left for the caller to repaint.
TEST(GdrawScroll, StraightScrollFillsTheStrip) {
    Drawing s;
    ObjRect dev = {0, 99, 99, 0};
    FillRecord paper = {1, 0, 16, 63}; // blue
    EXPECT_EQ(gdraw_scroll(s.drawing, 0, 10, &dev, &paper), 0);
    s.flush();
    EXPECT_EQ(probe_count(s.surface, 0, 0, 100, 10, 0x0000FF), 100 * 10);
    EXPECT_EQ(probe_count(s.surface, 0, 10, 100, 100, WHITE), 100 * 90);
    DrawingRecord* bare = drw_new(nullptr);
    EXPECT_EQ(gdraw_scroll(bare, 0, 10, &dev, &paper), 0);
    drw_free(bare);
}

// An object that fills its own rectangle red and records its messages.
std::vector<int> messages;
// Stands in for an object class. A move shifts the rectangle by the offset in arg, and the draw
// uses that stored rectangle, so a missing or wrong move shows in the pixels. The list is global
// and has to be cleared before each run.
int square_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    messages.push_back(msg);
    if (msg == GOM_MOVE) {
        auto* off = static_cast<GobjPoint*>(arg);
        o->rect = {o->rect.x1 + off->x, o->rect.y1 + off->y, o->rect.x2 + off->x,
                   o->rect.y2 + off->y};
    } else if (msg == GOM_DRAW) {
        GdiBrush red = {GDI_BS_SOLID, 0, GDI_RGB(255, 0, 0)};
        // Units y1..y2 and x1..x2, the far edges outside the GDI rectangle.
        GdiRect r = {o->rect.x1, o->rect.y2, o->rect.x2 + 1, o->rect.y1 - 1};
        gdi_fill_rect(d->surface->dc, &r, &red);
    }
    return 1;
}

TEST(GdrawDrawInRect, ObjectMovedToTheOriginAndScaledIntoTheRectangle) {
    Drawing s;
    ObjRecord obj = {};
    obj.proc = square_proc;
    // Both ends count, so 10 to 29 are 20 units. The target's 100 to 139 are 40 pixels, which
    // makes two pixels per unit.
    obj.rect = {10, 10, 29, 29}; // 20 x 20 units
    messages.clear();
    ObjRect target = {100, 100, 139, 139}; // 40 x 40 pixels
    ObjRect clip = {0, 0, 199, 199};
    gdraw_set_clip(s.drawing, &clip, nullptr);
    // Moves the object by (-10, -10) so that its corner is at the origin, then asks for its bounds
    // and prepares it again before drawing. It is not moved back afterwards.
    gdraw_draw_in_rect(s.drawing, &obj, &target);
    s.flush();
    EXPECT_EQ(messages,
              (std::vector<int>{GOM_PREPARE, GOM_MOVE, GOM_BOUNDS, GOM_PREPARE, GOM_DRAW}));
    EXPECT_EQ(obj.rect.x1, 0);
    EXPECT_EQ(obj.rect.y1, 0);
    // Exactly the target's pixels: device x 100..139, y 60..99.
    EXPECT_EQ(probe_count(s.surface, 100, 60, 140, 100, RED), 40 * 40)
        << probe_ascii(s.surface, 96, 56, 144, 104, WHITE, RED);
    // Together with the count above, this shows that nothing was painted outside the target.
    EXPECT_EQ(probe_count_not(s.surface, WHITE), 40 * 40);
    const GdiState* st = gdi_dc_state(s.dc);
    EXPECT_EQ(st->map_mode, GDI_MM_ISOTROPIC);
    EXPECT_EQ(st->vp_ext.y, -200);
    EXPECT_EQ(s.rec->clip_rect.x2, 199);

    messages.clear(); // already at the origin: prepared and drawn only
    gdraw_draw_in_rect(s.drawing, &obj, &target);
    EXPECT_EQ(messages, (std::vector<int>{GOM_PREPARE, GOM_DRAW}));
}

TEST(GdrawSizes, QueriesInLogicalUnits) {
    Drawing s(200, 100);
    s.map(400, 400, 200, -200, 0, 99); // two logical units per pixel
    int32_t w = 0, h = 0;
    // Ten pixels at two logical units each are 20.
    gdraw_ten_pixel_size(s.drawing, &w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 20);
    // Has no drawing argument, so it can only return the sizes kept from an earlier query.
    gdraw_ten_pixels(&w, &h);
    EXPECT_EQ(w, 20);
    gdraw_client_size(s.drawing, &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 200);
    // The screen size is in pixels, unlike the client size above, which is twice as large under
    // this mapping.
    gdraw_screen_size(s.drawing, &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);

    s.rec->flags |= GR_DC_FIXED;   // fixed surface: the clip region's box
    ObjRect clip = {0, 0, 98, 48}; // device 0..49 x 75..99
    // Logical 0 to 98 covers pixels 0 to 49, which is 50 pixels or 100 units. In y, 0 to 48 covers
    // 25 rows or 50 units.
    gdraw_set_clip(s.drawing, &clip, nullptr);
    gdraw_client_size(s.drawing, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);

    // Without a surface the queries give fixed defaults, and ten pixels count as ten units.
    DrawingRecord* bare = drw_new(nullptr);
    gdraw_screen_size(bare, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    gdraw_ten_pixel_size(bare, &w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 10);
    drw_free(bare);
}

TEST(GdrawSizes, ScaleToWindowFromTheDesignSize) {
    Drawing s(200, 100);
    s.drawing->design_width = 800;
    s.drawing->design_height = 600;
    GobjPoint p[2] = {{400, 300}, {800, 600}};
    // Scales in place by window size over design size: 400 * 200 / 800 = 100 and 300 * 100 / 600 =
    // 50.
    gdraw_scale_to_window(s.drawing, p, 2);
    EXPECT_EQ(p[0].x, 100);
    EXPECT_EQ(p[0].y, 50);
    EXPECT_EQ(p[1].x, 200);
    EXPECT_EQ(p[1].y, 100);
    // Zero would be a divisor here. The height is still 600, so a zero width alone is enough to
    // leave the points as they are.
    s.drawing->design_width = 0; // no design size: points stay
    gdraw_scale_to_window(s.drawing, p, 2);
    EXPECT_EQ(p[1].x, 200);
}

TEST(GdrawMisc, HostViewStateSavesAndRestores) {
    Drawing s;
    int32_t saved[3] = {};
    GobjPoint pt = {7, 8};
    // With a point, the state 5 goes to slot 0 and the point's y to slot 2. The second call passes
    // a null point with the same saved array, after which slot 0 is 0 again.
    gdraw_host_view_state(s.drawing, &pt, 5, saved);
    EXPECT_EQ(s.rec->host_view[0], 5);
    EXPECT_EQ(s.rec->host_view[2], 8);
    gdraw_host_view_state(s.drawing, nullptr, 0, saved);
    EXPECT_EQ(s.rec->host_view[0], 0);
    EXPECT_EQ(gdraw_min(-3, 2), -3);
    EXPECT_EQ(gdraw_max(-3, 2), 2);
    EXPECT_EQ(gdraw_composite_cache_new(s.drawing, nullptr, nullptr), nullptr);
}

} // namespace
