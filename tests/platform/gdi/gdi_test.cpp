// Tests of the GDI layer: mapping, pens and brushes, raster operations,
// background mode, clipping, paths, blits, text and the printer page.
#include "platform/gdi/gdi.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/platform/gdi/pixelprobe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Draws small scenes through the gdi_ calls and checks the results as exact pixels, converted
// coordinates, saved state or return codes. Most tests build a Canvas, set mapping, pen and brush
// on its DC, draw, and then read the surface back with px or the probe_ helpers. Colours go in
// through GDI_RGB or a palette index and come back as 0xRRGGBB, the form of these constants.
// Expected counts are worked out from half-open rectangles, so a change to an edge rule shows up
// as a wrong number. The printer test runs one drawing routine on a page and on an image and wants
// no pixel to differ.
const uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000, RED = 0xFF0000, BLUE = 0x0000FF;

// QApplication keeps references to argc and argv for its whole life, so both are static. The
// object is created once, on first need, and is never deleted; later tests find it through
// instance().
void ensure_app() {
    static int argc = 1;
    static char name[] = "test_platform_gdi";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

// Owns one image surface and the DC that draws on it. The destructor frees both raw pointers, so
// hand a Canvas on by reference, as pie_quarters takes it.
struct Canvas {
    GdiSurface* s;
    GdiDc* dc;
    // The application comes first because Qt fonts need one; the DC comes last because it is made
    // on the surface.
    Canvas(int w, int h) {
        ensure_app();
        s = gdi_surface_new(GDI_SURFACE_IMAGE, w, h);
        dc = gdi_dc_new(s);
    }
    // Reverse order of creation: the DC refers to the surface, so it goes first.
    ~Canvas() {
        gdi_dc_free(dc);
        gdi_surface_free(s);
    }
    // Flushes the DC before reading, so a caller can draw and check a pixel without a flush of its
    // own.
    uint32_t px(int x, int y) {
        gdi_dc_flush(dc);
        return gdi_surface_pixel(s, x, y);
    }
};

void set_pen(GdiDc* dc, int style, int width, GdiColour c) {
    GdiPen p = {(int16_t)style, width, c};
    gdi_select_pen(dc, &p);
}
void set_brush(GdiDc* dc, int style, int hatch, GdiColour c) {
    GdiBrush b = {(int16_t)style, (int16_t)hatch, c};
    gdi_select_brush(dc, &b);
}

// The drawing's usual mapping: isotropic, 16384 logical units over the
// surface, y up.
void drawing_mapping(GdiDc* dc, int w, int h) {
    // The order matters. In text mode the extents cannot be set, so the mode comes first, and the
    // window extent must be known before the viewport extent is adjusted to it. On an 80 x 60
    // surface the viewport extent becomes 60, -60, so logical x 15000 lands near device column 55.
    gdi_set_map_mode(dc, GDI_MM_ISOTROPIC);
    gdi_set_window_ext(dc, 16384, 16384, nullptr);
    gdi_set_viewport_ext(dc, w, -h, nullptr);
    // The negative y extent makes y grow upwards; moving the origin down to row h puts logical (0,
    // 0) at the bottom left corner.
    gdi_set_viewport_org(dc, 0, h, nullptr);
}

// The axis with more device units per logical unit is cut back to the other's scale, and each
// viewport sign is kept. For window 100, 50 and viewport 100, 100 the scales are 1 and 2, so y
// shrinks to 50 * 1 = 50.
TEST(GdiMapping, IsotropicShrinksTheLargerScale) {
    struct Case {
        int wx, wy, vx, vy; // extents set, window then viewport
        int ex, ey;         // viewport extent after the adjustment
    } cases[] = {
        {1000, 1000, 200, -100, 100, -100},   {1000, 1000, 100, -300, 100, -100},
        {16384, 16384, 640, -480, 480, -480}, {100, 50, 100, 100, 100, 50},
        {-100, 100, 50, 50, 50, 50}, // sign of the window extent does not flip the viewport
    };
    for (const Case& c : cases) {
        // A new DC for each case, so that an extent already adjusted by the previous case cannot
        // influence this one.
        Canvas cv(64, 64);
        gdi_set_map_mode(cv.dc, GDI_MM_ISOTROPIC);
        gdi_set_window_ext(cv.dc, c.wx, c.wy, nullptr);
        gdi_set_viewport_ext(cv.dc, c.vx, c.vy, nullptr);
        const GdiState* st = gdi_dc_state(cv.dc);
        EXPECT_EQ(st->vp_ext.x, c.ex) << c.wx << "," << c.wy << " " << c.vx << "," << c.vy;
        EXPECT_EQ(st->vp_ext.y, c.ey) << c.wx << "," << c.wy << " " << c.vx << "," << c.vy;
    }
}

TEST(GdiMapping, AnisotropicAndTextModesConvertBothWays) {
    Canvas cv(64, 64);
    // The return value is the previous mode, which also shows that a new DC starts in text mode.
    EXPECT_EQ(gdi_set_map_mode(cv.dc, GDI_MM_ANISOTROPIC), GDI_MM_TEXT);
    gdi_set_window_ext(cv.dc, 1000, 1000, nullptr);
    gdi_set_viewport_ext(cv.dc, 200, -100, nullptr); // kept: anisotropic
    gdi_set_viewport_org(cv.dc, 10, 100, nullptr);
    gdi_set_window_org(cv.dc, 500, 0, nullptr);
    // Device = (logical - window origin) * viewport extent / window extent + viewport origin. The
    // scales are 0.2 and -0.1, so x 1000 gives 500 * 0.2 + 10 = 110 and y 15 gives -1.5 + 100 =
    // 98.5.
    GdiPoint p[3] = {{500, 0}, {1000, 1000}, {0, 15}};
    gdi_lp_to_dp(cv.dc, p, 3);
    EXPECT_EQ(p[0].x, 10);
    EXPECT_EQ(p[0].y, 100);
    EXPECT_EQ(p[1].x, 110);
    EXPECT_EQ(p[1].y, 0);
    EXPECT_EQ(p[2].x, -90);
    EXPECT_EQ(p[2].y, 99); // 98.5 rounds up
    // Only the first two points go back, since they converted exactly. The third was rounded: its
    // y of 99 would return as 10, not 15.
    gdi_dp_to_lp(cv.dc, p, 2);
    EXPECT_EQ(p[0].x, 500);
    EXPECT_EQ(p[1].y, 1000);
    // Text mode: extents are fixed at 1 and cannot be set; zero extents are refused.
    EXPECT_EQ(gdi_set_viewport_ext(cv.dc, 0, 5, nullptr), 0);
    gdi_set_map_mode(cv.dc, GDI_MM_TEXT);
    gdi_set_window_ext(cv.dc, 7, 7, nullptr);
    EXPECT_EQ(gdi_dc_state(cv.dc)->win_ext.x, 1);
    // An unsupported mode is refused with 0 in place of the previous mode.
    EXPECT_EQ(gdi_set_map_mode(cv.dc, 3), 0);
}

TEST(GdiState, SaveAndRestoreStackTheWholeState) {
    Canvas cv(20, 20);
    // Saving returns the number of the new level, counted from 1. Restoring takes either such a
    // number or a negative count back from the newest level, and returns 1 on success rather than
    // a level.
    EXPECT_EQ(gdi_save_dc(cv.dc), 1);
    gdi_set_rop2(cv.dc, GDI_R2_XORPEN);
    GdiRegion* clip = gdi_region_new_rect(0, 0, 5, 5);
    gdi_select_clip(cv.dc, clip);
    // The caller still owns a region after selecting it, and may free it while the clip stays in
    // force in the DC.
    gdi_region_free(clip);
    EXPECT_EQ(gdi_save_dc(cv.dc), 2);
    gdi_set_map_mode(cv.dc, GDI_MM_ANISOTROPIC);
    // Drops level 2 only: the map mode set after it is undone, while the XOR mode and the clip,
    // set before it, stay.
    EXPECT_EQ(gdi_restore_dc(cv.dc, -1), 1);
    EXPECT_EQ(gdi_dc_state(cv.dc)->map_mode, GDI_MM_TEXT);
    EXPECT_EQ(gdi_dc_state(cv.dc)->rop2, GDI_R2_XORPEN);
    // Level 1 was saved before anything was changed, so this brings back the copy pen and the
    // state without a clip.
    EXPECT_EQ(gdi_restore_dc(cv.dc, 1), 1);
    EXPECT_EQ(gdi_dc_state(cv.dc)->rop2, GDI_R2_COPYPEN);
    EXPECT_EQ(gdi_dc_state(cv.dc)->has_clip, 0);
    EXPECT_EQ(gdi_restore_dc(cv.dc, -1), 0) << "the stack is empty";
}

TEST(GdiDraw, XorLineTwiceRestoresEveryPixel) {
    Canvas cv(80, 60);
    // A background with colours in it, so that XOR has something to invert.
    for (int i = 0; i < 6; i++) {
        // Six bands of 13 pixels cover columns 0 to 77; the last two columns keep the surface's
        // white. The channel formulas stay within 0 to 255 up to i = 5.
        GdiRect r = {i * 13, 0, i * 13 + 13, 60};
        GdiBrush b = {GDI_BS_SOLID, 0, GDI_RGB(40 * i, 255 - 30 * i, 7 * i)};
        gdi_fill_rect(cv.dc, &r, &b);
    }
    gdi_dc_flush(cv.dc);
    GdiSurface* before = gdi_surface_new(GDI_SURFACE_IMAGE, 80, 60);
    GdiDc* copy = gdi_dc_new(before);
    // The reference copy is taken while both DCs are still in text mode, so 80 x 60 here means
    // pixels.
    gdi_bit_blt(copy, 0, 0, 80, 60, cv.dc, 0, 0, GDI_SRCCOPY);
    gdi_dc_flush(copy);
    drawing_mapping(cv.dc, 80, 60);
    gdi_set_rop2(cv.dc, GDI_R2_XORPEN);
    // XOR with the same colour twice cancels out: a green of 255 becomes 0xCB with 0x34 and then
    // 255 again. Pixels that both strokes cover flip twice within one pass, and do so again in the
    // next, so the joint is restored too.
    for (int width : {0, 500}) {
        set_pen(cv.dc, GDI_PS_SOLID, width, GDI_RGB(0x12, 0x34, 0xF0));
        for (int pass = 0; pass < 2; pass++) {
            // Each pass must start at the same point, because the lines before it left the current
            // position at (2000, 16000).
            gdi_move_to(cv.dc, 300, 200, nullptr);
            gdi_line_to(cv.dc, 15000, 12000);
            gdi_line_to(cv.dc, 2000, 16000);
            gdi_dc_flush(cv.dc);
            // Without this check, a pen that draws nothing would also pass the comparison after
            // the second pass.
            if (pass == 0) {
                EXPECT_GT(probe_diff(cv.s, before), 20) << "the XOR line drew nothing";
            }
        }
        EXPECT_EQ(probe_diff(cv.s, before), 0) << "width " << width;
    }
    gdi_dc_free(copy);
    gdi_surface_free(before);
}

TEST(GdiDraw, LinesLeaveOutTheirLastPixelAndRectanglesTheirFarEdges) {
    Canvas cv(20, 20);
    set_pen(cv.dc, GDI_PS_SOLID, 0, GDI_RGB(0, 0, 0));
    gdi_move_to(cv.dc, 1, 1, nullptr);
    // From x = 1 to 6 the line covers pixels 1 to 5; the end point stays white.
    gdi_line_to(cv.dc, 6, 1);
    EXPECT_EQ(cv.px(1, 1), BLACK);
    EXPECT_EQ(cv.px(5, 1), BLACK);
    EXPECT_EQ(cv.px(6, 1), WHITE) << probe_ascii(cv.s, 0, 0, 8, 3, WHITE, BLACK);

    set_brush(cv.dc, GDI_BS_SOLID, 0, GDI_RGB(255, 0, 0));
    // Covers columns 2 to 6 and rows 4 to 8. The black outline takes the outer pixels and leaves 3
    // x 3 = 9 red ones inside, which the count further down includes.
    gdi_rectangle(cv.dc, 2, 4, 7, 9);
    EXPECT_EQ(cv.px(2, 4), BLACK);
    EXPECT_EQ(cv.px(6, 8), BLACK);
    EXPECT_EQ(cv.px(4, 6), RED);
    EXPECT_EQ(cv.px(7, 6), WHITE);
    EXPECT_EQ(cv.px(4, 9), WHITE);
    // Without a pen the fill is one pixel smaller each way, as GDI fills it.
    set_pen(cv.dc, GDI_PS_NULL, 0, 0);
    gdi_rectangle(cv.dc, 10, 4, 15, 9);
    // Nine pixels come from inside the outlined rectangle and 4 x 4 = 16 from this one, which
    // fills columns 10 to 13 and rows 4 to 7.
    EXPECT_EQ(probe_count(cv.s, 0, 0, 20, 20, RED), 9 + 16)
        << probe_ascii(cv.s, 0, 0, 20, 12, WHITE, RED);
    EXPECT_EQ(cv.px(13, 7), RED);
    EXPECT_EQ(cv.px(14, 7), WHITE);
}

// The directions of the lines of a hatch, from the neighbours of its line
// pixels: 'h' horizontal, 'v' vertical, '\\' down to the right, '/' up to
// the right, '+' both straight, 'x' both diagonal.
char hatch_shape(GdiSurface* s, uint32_t line) {
    bool h = false, v = false, f = false, b = false;
    // The scan stays away from the borders: the tests below reach from -1 to +2, so they read
    // coordinates 7 to 25, and the surface must be at least 26 pixels each way.
    for (int y = 8; y < 24; y++)
        for (int x = 8; x < 24; x++) {
            if (gdi_surface_pixel(s, x, y) != line)
                continue;
            auto on = [&](int dx, int dy) { return gdi_surface_pixel(s, x + dx, y + dy) == line; };
            // Each direction needs four line pixels in a row, at -1, 0, 1 and 2, so that two lines
            // merely touching or crossing do not count as a further direction.
            h |= on(1, 0) && on(-1, 0) && on(2, 0);
            v |= on(0, 1) && on(0, -1) && on(0, 2);
            f |= on(1, 1) && on(-1, -1) && on(2, 2);
            b |= on(1, -1) && on(-1, 1) && on(2, -2);
        }
    if (h && v && !f && !b)
        return '+';
    if (f && b && !h && !v)
        return 'x';
    // The bools add up as 0 or 1. No line at all gives 0 and a solid area gives 4; both end as
    // '?', as does a mix of straight and diagonal.
    if (h + v + f + b != 1)
        return '?';
    return h ? 'h' : v ? 'v' : f ? '\\' : '/';
}

TEST(GdiBrush, HatchesRunInGdiDirections) {
    struct Case {
        int hatch;
        char shape;
    } cases[] = {{GDI_HS_HORIZONTAL, 'h'}, {GDI_HS_VERTICAL, 'v'}, {GDI_HS_FDIAGONAL, '\\'},
                 {GDI_HS_BDIAGONAL, '/'},  {GDI_HS_CROSS, '+'},    {GDI_HS_DIAGCROSS, 'x'}};
    for (const Case& c : cases) {
        Canvas cv(32, 32);
        set_pen(cv.dc, GDI_PS_NULL, 0, 0);
        set_brush(cv.dc, GDI_BS_HATCHED, c.hatch, GDI_RGB(0, 0, 255));
        // Without a pen the fill stops one pixel short, so 33 is what covers all 32 columns and
        // rows.
        gdi_rectangle(cv.dc, 0, 0, 33, 33);
        gdi_dc_flush(cv.dc);
        EXPECT_EQ(hatch_shape(cv.s, BLUE), c.shape) << "hatch " << c.hatch << "\n"
                                                    << probe_ascii(cv.s, 0, 0, 16, 16, WHITE, BLUE);
    }
}

TEST(GdiBrush, OpaqueHatchFillsItsGapsWithTheBackgroundColour) {
    for (int mode : {GDI_OPAQUE, GDI_TRANSPARENT}) {
        Canvas cv(32, 32);
        // Green is neither the hatch nor the background colour, so gaps left unpainted in
        // transparent mode cannot be counted as red.
        gdi_surface_fill(cv.s, GDI_RGB(0, 255, 0));
        set_pen(cv.dc, GDI_PS_NULL, 0, 0);
        set_brush(cv.dc, GDI_BS_HATCHED, GDI_HS_CROSS, GDI_RGB(0, 0, 255));
        gdi_set_bk_colour(cv.dc, GDI_RGB(255, 0, 0));
        gdi_set_bk_mode(cv.dc, mode);
        // With no pen this fills 16 x 16 = 256 pixels, exactly the area counted below.
        gdi_rectangle(cv.dc, 0, 0, 17, 17);
        gdi_dc_flush(cv.dc);
        int lines = probe_count(cv.s, 0, 0, 16, 16, BLUE);
        int red = probe_count(cv.s, 0, 0, 16, 16, RED);
        EXPECT_GT(lines, 0);
        if (mode == GDI_OPAQUE) {
            // In opaque mode each pixel is either line or background, so the two counts must add
            // up to the whole area.
            EXPECT_EQ(lines + red, 256) << probe_ascii(cv.s, 0, 0, 16, 16, RED, BLUE);
        } else {
            EXPECT_EQ(red, 0);
        }
    }
}

// Which quarters of a 40 x 40 pie are filled: "UL UR LL LR" as seen on the
// device, '#' filled, '.' empty.
std::string pie_quarters(Canvas& cv) {
    // The middle of each quarter. All four lie about 14 pixels from the centre (20, 20), well
    // inside the radius of 20, so a whole ellipse gives "####".
    const int at[4][2] = {{10, 10}, {30, 10}, {10, 30}, {30, 30}};
    std::string out;
    for (const auto& p : at)
        out += cv.px(p[0], p[1]) == RED ? '#' : '.';
    return out;
}

// Counterclockwise from right to top sweeps the upper right quarter only, giving ".#.."; clockwise
// goes the long way through the other three, giving "#.##". The last two cases repeat this with y
// upwards and expect the same strings, so the direction must not flip with the mapping.
TEST(GdiArc, PiesRunInTheArcDirectionAsSeenOnTheDevice) {
    // Rays in device terms: R right, T top, L left.
    struct Case {
        bool y_up;     // isotropic mapping with y growing upwards
        int dir;       // arc direction
        char from, to; // start and end rays
        const char* ul_ur_ll_lr;
    } cases[] = {
        {false, GDI_AD_COUNTERCLOCKWISE, 'R', 'T', ".#.."},
        {false, GDI_AD_CLOCKWISE, 'R', 'T', "#.##"},
        {false, GDI_AD_COUNTERCLOCKWISE, 'T', 'R', "#.##"},
        {false, GDI_AD_COUNTERCLOCKWISE, 'R', 'L', "##.."},
        {false, GDI_AD_COUNTERCLOCKWISE, 'R', 'R', "####"}, // same rays: the whole ellipse
        {true, GDI_AD_COUNTERCLOCKWISE, 'R', 'T', ".#.."},
        {true, GDI_AD_CLOCKWISE, 'R', 'T', "#.##"},
    };
    for (const Case& c : cases) {
        Canvas cv(40, 40);
        // With y up, device row = 40 - logical y, so the device's top row is logical 40 and the
        // two values swap.
        int top = 0, bottom = 40; // logical y of the device top and bottom rows
        if (c.y_up) {
            gdi_set_map_mode(cv.dc, GDI_MM_ISOTROPIC);
            gdi_set_window_ext(cv.dc, 40, 40, nullptr);
            gdi_set_viewport_ext(cv.dc, 40, -40, nullptr);
            gdi_set_viewport_org(cv.dc, 0, 40, nullptr);
            top = 40;
            bottom = 0;
        }
        auto ray = [&](char r) {
            // Left and right use y = 20, the middle in both mappings; only the top ray has to
            // follow the mapping.
            return r == 'R' ? GdiPoint{40, 20} : r == 'L' ? GdiPoint{0, 20} : GdiPoint{20, top};
        };
        set_pen(cv.dc, GDI_PS_NULL, 0, 0);
        set_brush(cv.dc, GDI_BS_SOLID, 0, GDI_RGB(255, 0, 0));
        gdi_set_arc_direction(cv.dc, c.dir);
        GdiRect box = {0, top, 40, bottom};
        GdiPoint a = ray(c.from), b = ray(c.to);
        ASSERT_EQ(gdi_pie(cv.dc, &box, a.x, a.y, b.x, b.y), 1);
        EXPECT_EQ(pie_quarters(cv), c.ul_ur_ll_lr)
            << (c.y_up ? "y up " : "text ") << c.from << "->" << c.to << " dir " << c.dir;
    }
}

TEST(GdiClip, DrawingStaysInsideTheClipRegion) {
    Canvas cv(40, 40);
    GdiRegion* a = gdi_region_new_rect(0, 0, 10, 10);
    GdiRegion* b = gdi_region_new_rect(20, 20, 30, 30);
    // Starts empty and receives the union. Two squares that do not touch cannot be one rectangle,
    // hence the complex result.
    GdiRegion* both = gdi_region_new_rect(0, 0, 0, 0);
    EXPECT_EQ(gdi_region_combine(both, a, b, GDI_RGN_OR), GDI_COMPLEXREGION);
    EXPECT_EQ(gdi_select_clip(cv.dc, both), GDI_COMPLEXREGION);
    GdiRect all = {0, 0, 40, 40};
    GdiBrush red = {GDI_BS_SOLID, 0, GDI_RGB(255, 0, 0)};
    gdi_fill_rect(cv.dc, &all, &red);
    gdi_dc_flush(cv.dc);
    // Two squares of 10 x 10: the fill covers the whole surface but only these pixels pass the
    // clip.
    EXPECT_EQ(probe_count(cv.s, 0, 0, 40, 40, RED), 200);
    EXPECT_EQ(cv.px(15, 15), WHITE);
    GdiRect box;
    EXPECT_EQ(gdi_clip_box(cv.dc, &box), GDI_COMPLEXREGION);
    EXPECT_EQ(box.right, 30);
    // Both rectangles lie inside the clip's bounding box, which runs from 0 to 30. The first falls
    // between the squares and is not visible; the second shares the single pixel (9, 9) with the
    // first square.
    GdiRect gap = {12, 12, 18, 18}, edge = {9, 9, 12, 12};
    EXPECT_EQ(gdi_rect_visible(cv.dc, &gap), 0);
    EXPECT_EQ(gdi_rect_visible(cv.dc, &edge), 1);
    gdi_region_free(a);
    gdi_region_free(b);
    gdi_region_free(both);
}

// A rectangle is visible when a pixel of it lies on the surface, in the
// selected clip region and in the system clip, for each way of setting them.
TEST(GdiClip, RectVisibleUnderEitherOrBothClips) {
    Canvas cv(40, 40);
    GdiRegion* clip = gdi_region_new_rect(0, 0, 20, 20);
    GdiRegion* sys = gdi_region_new_rect(10, 10, 40, 40);
    struct Case {
        GdiRect r;
        int none, clip, sys, both; // expected under no clip, the clip, the system clip, both
    };
    // The two clips overlap in columns and rows 10 to 19. The rectangle {18, 5, 25, 12} meets that
    // overlap at columns 18 and 19, rows 10 and 11, so it stays visible with both set.
    const Case cases[] = {
        {{50, 50, 60, 60}, 0, 0, 0, 0},     // off the surface
        {{-10, -10, -5, -5}, 0, 0, 0, 0},   // off the surface, before it
        {{2, 2, 5, 5}, 1, 1, 0, 0},         // in the clip only
        {{30, 30, 35, 35}, 1, 0, 1, 0},     // in the system clip only
        {{12, 12, 15, 15}, 1, 1, 1, 1},     // in both
        {{35, 0, 45, 5}, 1, 0, 0, 0},       // partly off the surface, in neither
        {{18, 5, 25, 12}, 1, 1, 1, 1},      // across the corner of both
        {{15, 2, 25, 8}, 1, 1, 0, 0},       // across the clip's edge, above the system clip
        {{25, 45, 30, 50}, 0, 0, 0, 0},     // in the system clip's span but off the surface
    };
    // Bit 0 of the mode turns on the selected clip and bit 1 the system clip. Both are set in
    // every round, with null removing one, so nothing carries over from the round before.
    for (int mode = 0; mode < 4; mode++) {
        gdi_select_clip(cv.dc, (mode & 1) ? clip : nullptr);
        gdi_set_system_clip(cv.dc, (mode & 2) ? sys : nullptr);
        for (const Case& c : cases) {
            int want = mode == 0 ? c.none : mode == 1 ? c.clip : mode == 2 ? c.sys : c.both;
            EXPECT_EQ(gdi_rect_visible(cv.dc, &c.r), want)
                << "mode " << mode << " rect " << c.r.left << "," << c.r.top;
        }
    }
    gdi_region_free(clip);
    gdi_region_free(sys);
}

TEST(GdiPath, ShapesInAPathAreFilledOnlyWhenThePathIsUsed) {
    Canvas cv(40, 40);
    set_pen(cv.dc, GDI_PS_NULL, 0, 0);
    set_brush(cv.dc, GDI_BS_SOLID, 0, GDI_RGB(0, 0, 255));
    gdi_begin_path(cv.dc);
    gdi_move_to(cv.dc, 0, 0, nullptr);
    // With the start at (0, 0) these points make a square, and closing the figure adds its last
    // side. Between begin and end the calls only record; nothing reaches the surface.
    GdiPoint pts[3] = {{20, 0}, {20, 20}, {0, 20}};
    gdi_polyline_to(cv.dc, pts, 3);
    gdi_close_figure(cv.dc);
    gdi_end_path(cv.dc);
    EXPECT_EQ(cv.px(10, 10), WHITE);
    EXPECT_EQ(gdi_fill_path(cv.dc), 1);
    // The full 20 x 20 is filled: a path does not lose the row and column that gdi_rectangle drops
    // without a pen.
    EXPECT_EQ(probe_count(cv.s, 0, 0, 40, 40, BLUE), 400);
    EXPECT_EQ(gdi_fill_path(cv.dc), 0) << "the path is used up";
}

TEST(GdiBlit, CopiesXorsAndScrollsWithOverlap) {
    Canvas a(20, 20), b(20, 20);
    GdiRect r = {2, 2, 6, 6};
    GdiBrush red = {GDI_BS_SOLID, 0, GDI_RGB(255, 0, 0)};
    gdi_fill_rect(a.dc, &r, &red);
    gdi_dc_flush(a.dc);
    gdi_bit_blt(b.dc, 10, 10, 4, 4, a.dc, 2, 2, GDI_SRCCOPY);
    EXPECT_EQ(probe_count(b.s, 10, 10, 14, 14, RED), 16);
    gdi_bit_blt(b.dc, 10, 10, 4, 4, a.dc, 2, 2, GDI_SRCINVERT);
    EXPECT_EQ(probe_count_not(b.s, 0x000000), 400 - 16) << "red XOR red is black";
    // Scrolling the surface onto itself by 3 to the right.
    GdiRegion* uncovered = gdi_region_new_rect(0, 0, 0, 0);
    GdiRect all = {0, 0, 20, 20};
    // The square moves from columns 2 to 5 to columns 5 to 8. Column 5 is both source and target,
    // so a plain left to right copy would overwrite it before reading it.
    EXPECT_EQ(gdi_scroll(a.dc, 3, 0, &all, nullptr, uncovered), 1);
    EXPECT_EQ(probe_count(a.s, 5, 2, 9, 6, RED), 16);
    GdiRect box;
    EXPECT_EQ(gdi_region_box(uncovered, &box), GDI_SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 3);
    // Two-way scroll uncovers an L shape.
    EXPECT_EQ(gdi_scroll(a.dc, 2, 2, &all, nullptr, uncovered), 1);
    // Two columns at the left and two rows at the top are uncovered together, which no single
    // rectangle can describe.
    EXPECT_EQ(gdi_region_box(uncovered, nullptr), GDI_COMPLEXREGION);
    gdi_region_free(uncovered);
}

TEST(GdiSurface, FlushReportsTheAreaDrawn) {
    Canvas cv(50, 50);
    GdiRect got = {-1, -1, -1, -1};
    int calls = 0;
    struct Ctx {
        GdiRect* r;
        int* n;
    } ctx = {&got, &calls};
    // The hook is a plain function with a context pointer, so the lambda captures nothing and
    // reaches the local variables through Ctx.
    gdi_surface_set_dirty_hook(
        cv.s,
        [](void* c, const GdiRect* r) {
            Ctx* x = static_cast<Ctx*>(c);
            *x->r = *r;
            ++*x->n;
        },
        &ctx);
    GdiRect r = {10, 20, 15, 30};
    GdiBrush red = {GDI_BS_SOLID, 0, GDI_RGB(255, 0, 0)};
    gdi_fill_rect(cv.dc, &r, &red);
    // Drawing alone does not call the hook; the report waits for the flush.
    EXPECT_EQ(calls, 0);
    gdi_dc_flush(cv.dc);
    EXPECT_EQ(calls, 1);
    // The reported area must contain the drawn rectangle but may be larger, so the bounds are
    // checked as inequalities.
    EXPECT_LE(got.left, 10);
    EXPECT_GE(got.right, 15);
    EXPECT_LE(got.top, 20);
    EXPECT_GE(got.bottom, 30);
    gdi_dc_flush(cv.dc);
    EXPECT_EQ(calls, 1) << "nothing new drawn";
}

TEST(GdiText, TextIsDrawnAtItsBaselineAndMeasured) {
    Canvas cv(120, 40);
    GdiFont f = {};
    // As in GDI, a negative height asks for a character height of 16 without the internal leading;
    // the measured line height may therefore be more.
    f.height = -16;
    gdi_select_font(cv.dc, &f);
    gdi_set_bk_mode(cv.dc, GDI_TRANSPARENT);
    gdi_set_text_align(cv.dc, GDI_TA_BASELINE | GDI_TA_LEFT);
    int32_t cx = 0, cy = 0;
    // A length of -1 measures up to the terminating zero; the output call below passes the length
    // 5 instead.
    EXPECT_EQ(gdi_text_extent(cv.dc, "Hello", -1, &cx, &cy), 1);
    EXPECT_GT(cx, 10);
    EXPECT_GE(cy, 16);
    gdi_text_out(cv.dc, 5, 30, "Hello", 5);
    gdi_dc_flush(cv.dc);
    // Rows 14 to 29 are the 16 rows above the base line at 30. Only fully black pixels count, so
    // blended edge pixels are left out and the limit is kept low.
    EXPECT_GT(probe_count(cv.s, 5, 14, 5 + cx, 30, BLACK), 10);
    EXPECT_EQ(probe_count(cv.s, 0, 33, 120, 40, BLACK), 0) << "nothing far below the base line";
    GdiTextMetrics m;
    EXPECT_EQ(gdi_text_metrics(cv.dc, &m), 1);
    EXPECT_EQ(m.height, m.ascent + m.descent);
}

TEST(GdiText, KeptFontFollowsTheFontTheMappingAndTheSubstitutes) {
    Canvas cv(200, 60);
    GdiFont f = {};
    f.height = -12;
    std::snprintf(f.face, sizeof f.face, "DejaVu Sans");
    gdi_select_font(cv.dc, &f);
    int32_t w12 = 0, w24 = 0, w_scaled = 0, cy = 0;
    gdi_text_extent(cv.dc, "Hello", -1, &w12, &cy);
    f.height = -24;
    gdi_select_font(cv.dc, &f);
    gdi_text_extent(cv.dc, "Hello", -1, &w24, &cy);
    EXPECT_GT(w24, w12 * 3 / 2) << "a new height makes a new font";
    // Two logical units per pixel: the same font is half as many pixels.
    gdi_set_map_mode(cv.dc, GDI_MM_ANISOTROPIC);
    // A height of 24 logical units is now 12 pixels, and the measured pixels are doubled back into
    // logical units. One pixel of rounding thus becomes two units, which the tolerance of 4 allows
    // for.
    gdi_set_window_ext(cv.dc, 2, 2, nullptr);
    gdi_set_viewport_ext(cv.dc, 1, 1, nullptr);
    gdi_text_extent(cv.dc, "Hello", -1, &w_scaled, &cy);
    EXPECT_NEAR(w_scaled, w24, 4) << "logical width stays about the same";
    gdi_set_map_mode(cv.dc, GDI_MM_TEXT);
    // A substitute set after the font was made is used at once.
    std::snprintf(f.face, sizeof f.face, "NoSuchFaceAnywhere");
    gdi_select_font(cv.dc, &f);
    int32_t before = 0, after = 0;
    gdi_text_extent(cv.dc, "iiiii", -1, &before, &cy);
    // The second entry matches the selected face apart from its case, so the lookup must ignore
    // case. The first entry matches nothing and must be passed over.
    const GdiFontSubst substitutes[] = {{"Other", "DejaVu Serif"},
                                        {"nosuchfaceANYWHERE", "DejaVu Sans Mono"}};
    // The font is not selected again before measuring, so the DC has to notice the new list by
    // itself.
    gdi_set_font_substitutes(substitutes, 2);
    gdi_text_extent(cv.dc, "iiiii", -1, &after, &cy);
    // The list is set without a DC, so it is removed before the checks that follow and before
    // other tests measure text.
    gdi_set_font_substitutes(nullptr, 0);
    int32_t unset = 0;
    gdi_text_extent(cv.dc, "iiiii", -1, &unset, &cy);
    EXPECT_EQ(unset, before) << "the substitutes are gone once unset";
    int32_t mono = 0;
    std::snprintf(f.face, sizeof f.face, "DejaVu Sans Mono");
    gdi_select_font(cv.dc, &f);
    gdi_text_extent(cv.dc, "iiiii", -1, &mono, &cy);
    EXPECT_EQ(after, mono);
    EXPECT_NE(before, after) << "the font made before the substitutes was not kept";
    char fixed[64];
    EXPECT_EQ(gdi_fixed_font_family(fixed, sizeof fixed), 0);
    EXPECT_NE(fixed[0], 0);
    // One byte has room for the terminator only, so the call reports failure instead of a
    // shortened name.
    EXPECT_EQ(gdi_fixed_font_family(fixed, 1), -1);
}

// The same shapes, one routine, on any DC.
void draw_shapes(GdiDc* dc, int w, int h) {
    drawing_mapping(dc, w, h);
    // Palette indices are looked up in the DC's own palette, so gdi_set_palette must be called on
    // each DC before this routine.
    set_pen(dc, GDI_PS_SOLID, 40, GDI_PALETTEINDEX(1));
    set_brush(dc, GDI_BS_HATCHED, GDI_HS_DIAGCROSS, GDI_PALETTEINDEX(2));
    gdi_set_bk_mode(dc, GDI_OPAQUE);
    gdi_set_bk_colour(dc, GDI_RGB(250, 250, 0));
    gdi_rectangle(dc, 1000, 15000, 8000, 9000);
    set_brush(dc, GDI_BS_SOLID, 0, GDI_RGB(0, 200, 100));
    gdi_ellipse(dc, 9000, 15000, 15000, 9000);
    GdiPoint tri[3] = {{2000, 2000}, {8000, 2000}, {5000, 7000}};
    gdi_polygon(dc, tri, 3);
    // The line crosses shapes already drawn, so its result depends on the pixels beneath it and on
    // drawing order. The copy mode is put back for later drawing.
    gdi_set_rop2(dc, GDI_R2_XORPEN);
    gdi_move_to(dc, 0, 0, nullptr);
    gdi_line_to(dc, 16000, 8000);
    gdi_set_rop2(dc, GDI_R2_COPYPEN);
}

TEST(GdiPrinter, PdfPageAndOffscreenImageDrawTheSameShapes) {
    ensure_app();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string pdf = (dir.path() + "/page.pdf").toStdString();
    GdiSurface* page = gdi_surface_new_printer(nullptr, pdf.c_str(), 50);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(gdi_surface_kind(page), GDI_SURFACE_PRINTER);
    int w = 0, h = 0;
    // The page decides the size, and the image is made to match, so both get the same mapping and
    // can be compared pixel by pixel.
    gdi_surface_size(page, &w, &h);
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);
    GdiSurface* img = gdi_surface_new(GDI_SURFACE_IMAGE, w, h);
    GdiDc* pdc = gdi_dc_new(page);
    GdiDc* idc = gdi_dc_new(img);
    const uint32_t pal[3] = {0x000000, 0xC00000, 0x0000C0};
    gdi_set_palette(pdc, pal, 3);
    gdi_set_palette(idc, pal, 3);
    // The document is opened before anything is drawn on the page; the image DC needs no such
    // step.
    EXPECT_EQ(gdi_printer_start_doc(page, "test page"), 0);
    draw_shapes(pdc, w, h);
    draw_shapes(idc, w, h);
    gdi_dc_flush(pdc);
    gdi_dc_flush(idc);
    // These two counts make sure something was drawn, since two blank surfaces would also show no
    // difference.
    EXPECT_GT(probe_count_not(img, WHITE), w * h / 10);
    EXPECT_GT(probe_count(img, 0, 0, w, h, 0xC00000), 50) << "the pen's palette colour";
    EXPECT_EQ(probe_diff(page, img), 0);
    EXPECT_EQ(gdi_dc_caps(pdc, GDI_LOGPIXELSX), 50);
    EXPECT_EQ(gdi_printer_end_doc(page), 0);
    EXPECT_EQ(gdi_printer_end_doc(page), -1) << "no document open";
    gdi_dc_free(pdc);
    gdi_dc_free(idc);
    gdi_surface_free(page);
    gdi_surface_free(img);
    // The file is opened only after the document is ended and the page freed, when its contents
    // are complete. The temporary directory is removed at the end of the test.
    QFile f(QString::fromStdString(pdf));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));
    EXPECT_GT(f.size(), 1000);
}

TEST(GdiPrinter, PdfPageNeedsAFile) {
    ensure_app();
    EXPECT_EQ(gdi_surface_new_printer(nullptr, nullptr, 72), nullptr);
    EXPECT_EQ(gdi_surface_new_printer("", "", 72), nullptr);
    // A null surface, which is what a failed creation returns, is accepted here and reported as
    // -1.
    EXPECT_EQ(gdi_printer_start_doc(nullptr, "x"), -1);
}

} // namespace
