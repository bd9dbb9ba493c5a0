// Tests of painting: the paint loop, the blink tick, the off-screen redraw,
// the ROOT's mapping and procedure, the printer surface and the display
// events of paint and size.  Objects are boxes whose class procedure is
// replaced by a recording one that fills its rect (or, with fill pattern
// 99, everything it may draw) in its fill colour.
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_event.h"
#include "graphics/gr_lists.h"
#include "graphics/gr_paint.h"
#include "graphics/pal.h"
#include "graphics/root.h"
#include "platform/os/osl.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/platform/gdi/pixelprobe.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum { PAINT_ALL = 99 }; // fill pattern: the recording procedure fills its whole clip

// The log outlives a test, so Shown and the Events fixture clear it once their setup is over, and
// a test clears it again before a further step whose messages it compares.
std::string calls; // "id:message" of every message received, blank separated
GdiPen erase_pen;  // the pen selected when the last erase message came

// Entries are keyed by object id and decimal message number. "A:16 OVER:16" thus means that A got
// message 16, the paint, before OVER did, and comparing the whole string checks order, absence and
// repeats at once. The 5 seen in the blink tests is the erase.
void note(const ObjRecord* o, int msg) {
    if (!calls.empty())
        calls += ' ';
    calls += std::string(o->id) + ":" + std::to_string(msg);
}

// Stands in for a class procedure. The message is logged before the surface is looked at, so a
// message sent without a drawing or a surface still shows in the log, though nothing is drawn.
int record_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void*) {
    note(o, msg);
    GdiDc* dc = d && d->surface ? d->surface->dc : nullptr;
    if (msg == GOM_PAINT && dc) {
        uint32_t c = o->fill.colour;
        // The fill colour is 0xRRGGBB. The shifts leave higher bits in place, so this relies on
        // the macro keeping the low byte of each argument: for 0x00FF00 the last argument is
        // 0xFF00, whose low byte is 0.
        GdiBrush b = {GDI_BS_SOLID, 0, GDI_RGB(c >> 16, c >> 8, c)};
        // Logical y grows upwards, so y2 is the upper edge and goes into the top of the GDI rect,
        // y1 into the bottom.
        GdiRect r = {o->rect.x1, o->rect.y2, o->rect.x2, o->rect.y1};
        // Ignoring the object's own rect leaves the clip as the one limit, so the coloured pixels
        // show exactly what the caller allowed to be painted.
        if (o->fill.pattern == PAINT_ALL)
            r = {-100000, 100000, 100000, -100000};
        gdi_fill_rect(dc, &r, &b);
    }
    // An erase draws nothing here. The pen is copied while the message is being handled, so the
    // test can look at it after the caller has finished with the dc.
    if (msg == GOM_ERASE && dc)
        erase_pen = gdi_dc_state(dc)->pen;
    return 1;
}

// Logs the message and hands it on to the real root_proc, so mapping, colours and painting of the
// ROOT still work while being recorded. The destroy message is passed on unlogged.
int root_recorder(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg != GOM_DESTROY)
        note(o, msg);
    return root_proc(d, o, msg, arg);
}

// A drawing of design dw x dh shown on an off-screen surface of sw x sh.
class Shown {
public:
    // The design size and the ROOT are in place before the surface is opened, because the mapping
    // is worked out from them. The recorder goes in after the prepare message and the log is
    // cleared last, so a test starts with an empty log.
    Shown(int dw, int dh, int sw, int sh) {
        d = drw_new(nullptr);
        d->design_width = dw;
        d->design_height = dh;
        root = gobj_create(d, "ROOT");
        std::strcpy(root->id, "ROOT");
        gobj_append(&d->objects, root);
        // gobj_append gets only the list head and cannot reach the count, so whoever links an
        // object raises it by hand.
        d->object_count = 1;
        // EXPECT is used because ASSERT returns from the function, which googletest does not
        // support in a constructor. After a failure here the rest of the setup still runs.
        EXPECT_EQ(gr_offscreen_open(d, sw, sh), 0);
        gobj_send(d, root, GOM_PREPARE, nullptr);
        root->proc = root_recorder;
        // Without this flag or DRW_F_DIRECT the paint loop sends no message at all, not even to
        // the ROOT.
        d->flags |= DRW_F_PAINTED;
        calls.clear();
    }
    // The surface is closed first, while the drawing it is reached through still exists.
    ~Shown() {
        gr_offscreen_close(d);
        drw_free(d);
    }
    // A copy would hold the same drawing and close and free it a second time.
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;

    // Builds a box with the recording procedure and files it by layer, so the paint order follows
    // the layer and not the order of the calls: A on layer 2 added before B on layer 1 is painted
    // after B. The drawing's list holds the object; the returned pointer is for changing it or
    // passing it on.
    ObjRecord* add(const char* id, ObjRect r, int16_t layer = 1, uint32_t colour = 0x0000FF,
                   uint32_t flags = 0) {
        ObjRecord* o = gobj_create(d, "BOX");
        std::strcpy(o->id, id);
        o->rect = r;
        o->layer = layer;
        o->flags = flags;
        o->fill.colour = colour;
        // A value other than PAINT_ALL makes the procedure fill just the rect.
        o->fill.pattern = 1;
        o->proc = record_proc;
        gobj_insert_by_layer(&d->objects, o, 0);
        d->object_count++;
        return o;
    }
    GdiSurface* surface() { return gr_offscreen_surface(d); }
    // Takes surface pixels with y counted down from the top, whereas object rects count y upwards.
    // With design and surface both 100 x 100, px(10, 10) shows what lies at about logical (10,
    // 90).
    uint32_t px(int x, int y) { return gdi_surface_pixel(surface(), x, y); }
    RootData* data() { return static_cast<RootData*>(gobj_data(root)); }

    DrawingRecord* d = nullptr;
    ObjRecord* root = nullptr;
};

// ---------------------------------------------------------------------------
// Paint loop

TEST(PaintLoop, RootFirstThenByLayerSkippingHiddenAndInvisibleObjects) {
    // Either flag alone is enough for painting; with neither, nothing is sent.
    struct Case {
        int16_t flags;
        const char* calls;
    } cases[] = {
        {DRW_F_PAINTED, "ROOT:16 B:16 A:16"},
        {DRW_F_DIRECT, "ROOT:16 B:16 A:16"},
        {0, ""},
    };
    for (const Case& c : cases) {
        Shown s(100, 100, 100, 100);
        s.add("A", {10, 10, 30, 30}, 2);
        s.add("B", {40, 40, 60, 60}, 1);
        s.add("H", {40, 40, 60, 60}, 1, 0xFF0000, GOBJ_F_HIDDEN);
        // Not hidden, but beyond the 100 x 100 design, so it has to be left out for its position
        // alone.
        s.add("OUT", {500, 500, 600, 600}, 1);
        // Replaces the flags outright, which also drops the DRW_F_PAINTED that Shown has set.
        s.d->flags = c.flags;
        calls.clear();
        gr_paint_objects(s.d, nullptr);
        EXPECT_EQ(calls, c.calls) << c.flags;
    }
}

TEST(PaintLoop, UpdateRectClipsThePaintAndTheClipComesBack) {
    Shown s(100, 100, 100, 100);
    // An object that fills its whole clip would also colour pixel (80, 80) if the update rect were
    // not turned into a clip.
    s.add("ALL", {0, 0, 100, 100})->fill.pattern = PAINT_ALL;
    GdiRect before, after;
    gdi_region_box(s.d->surface->clip_region, &before);
    ObjRect update = {0, 50, 49, 100}; // the top left quarter
    gr_paint_objects(s.d, &update);
    gdi_region_box(s.d->surface->clip_region, &after);
    EXPECT_EQ(s.px(10, 10), 0x0000FFu);
    EXPECT_EQ(s.px(80, 80), 0xFFFFFFu);
    // The update clip is temporary: if it stayed selected, later paints would be cut to this
    // quarter.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

// ---------------------------------------------------------------------------
// Blink tick

TEST(Blink, TicksToggleThePhasesAndShowOrHideByThem) {
    // The phases start at 0. The fast one changes on every tick, the slow one on ticks 1 and 3,
    // when the fast one comes on, so the pattern repeats after four ticks. An object is hidden
    // while its phase is off.
    Shown s(100, 100, 100, 100);
    ObjRecord* f = s.add("F", {10, 10, 20, 20}, 1, 0x0000FF, GOBJ_F_BLINK_FAST);
    ObjRecord* sl = s.add("S", {30, 30, 40, 40}, 1, 0x00FF00, GOBJ_F_BLINK_SLOW);
    ObjRecord* out = s.add("O", {500, 500, 600, 600}, 1, 0xFF0000, GOBJ_F_BLINK_FAST);
    // Head insertion: the list runs O, S, F.
    ASSERT_EQ(gr_blink_add(s.d, f, 0), 0);
    ASSERT_EQ(gr_blink_add(s.d, sl, 0), 0);
    ASSERT_EQ(gr_blink_add(s.d, out, 0), 0);
    const LineRecord root_line = s.root->line;
    // A message goes out only when the object's phase changes, which is why S gets none on ticks 2
    // and 4. O lies outside the window and gets none at all, yet its hidden flag keeps following
    // the fast phase, so it would be right if it came into view.
    struct Tick {
        uint32_t phases; // window flags 0x30000 after the tick
        const char* calls;
        bool f_hidden, s_hidden, o_hidden;
    } ticks[] = {
        {DRW_W_BLINK_FAST | DRW_W_BLINK_SLOW, "S:16 F:16", false, false, false},
        {DRW_W_BLINK_SLOW, "F:5", true, false, true},
        {DRW_W_BLINK_FAST, "S:5 F:16", false, true, false},
        {0, "F:5", true, true, true},
    };
    int n = 0;
    for (const Tick& t : ticks) {
        n++;
        calls.clear();
        gr_blink_tick(s.d);
        EXPECT_EQ(s.d->window_flags & (DRW_W_BLINK_FAST | DRW_W_BLINK_SLOW), t.phases) << n;
        EXPECT_EQ(calls, t.calls) << n;
        EXPECT_EQ((f->flags & GOBJ_F_HIDDEN) != 0, t.f_hidden) << n;
        EXPECT_EQ((sl->flags & GOBJ_F_HIDDEN) != 0, t.s_hidden) << n;
        EXPECT_EQ((out->flags & GOBJ_F_HIDDEN) != 0, t.o_hidden) << "outside the window, " << n;
    }
    // The erase pen is solid in the ROOT's fill colour (white), and the
    // ROOT's own line record stays as it was.
    EXPECT_EQ(erase_pen.style, GDI_PS_SOLID);
    // The pen may hold a colour in another form than plain RGB, so it is resolved through the dc
    // before being compared.
    EXPECT_EQ(gdi_resolve_colour(s.d->surface->dc, erase_pen.colour), 0xFFFFFFu);
    EXPECT_EQ(std::memcmp(&s.root->line, &root_line, sizeof root_line), 0);
}

TEST(Blink, NotPaintedDrawingOnlyTogglesTheFlags) {
    Shown s(100, 100, 100, 100);
    ObjRecord* f = s.add("F", {10, 10, 20, 20}, 1, 0x0000FF, GOBJ_F_BLINK_FAST);
    ASSERT_EQ(gr_blink_add(s.d, f, 0), 0);
    // DRW_F_PAINTED is still set, so it is DRW_F_DIRECT that silences the tick, although the paint
    // loop does paint with that flag.
    s.d->flags = DRW_F_DIRECT | DRW_F_PAINTED;
    gr_blink_tick(s.d);
    gr_blink_tick(s.d);
    EXPECT_EQ(calls, "");
    // The first tick turns the fast phase on and the second turns it off, so F ends up hidden
    // without having been sent an erase.
    EXPECT_NE(f->flags & GOBJ_F_HIDDEN, 0u);
}

TEST(Blink, OffScreenObjectIsRepaintedOverTheRoot) {
    Shown s(100, 100, 100, 100);
    // With GOBJ_F_OFFSCREEN the tick sends no erase message. It redraws the object's area from the
    // ROOT upwards, and LATER is included because its rect overlaps F between 15 and 20.
    ObjRecord* f = s.add("F", {10, 10, 20, 20}, 1, 0x0000FF, GOBJ_F_BLINK_FAST | GOBJ_F_OFFSCREEN);
    s.add("LATER", {15, 15, 25, 25}, 2);
    ASSERT_EQ(gr_blink_add(s.d, f, 0), 0);
    gr_blink_tick(s.d); // shown
    EXPECT_EQ(calls, "ROOT:16 F:16 LATER:16");
    calls.clear();
    gr_blink_tick(s.d); // hidden: the ROOT and the later object paint over it
    EXPECT_EQ(calls, "ROOT:16 LATER:16");
}

TEST(Blink, RemovingEntriesAndFreeingTheLists) {
    Shown s(100, 100, 100, 100);
    ObjRecord* a = s.add("A", {10, 10, 20, 20});
    ObjRecord* b = s.add("B", {10, 10, 20, 20});
    // Removing an object that is not listed reports -1 and does no harm, both before the first add
    // and after a removal.
    EXPECT_EQ(gr_blink_remove(s.d, a), -1);
    ASSERT_EQ(gr_blink_add(s.d, a, 7), 0);
    ASSERT_EQ(gr_blink_add(s.d, b, 8), 0);
    EXPECT_EQ(gr_blink_remove(s.d, a), 0);
    EXPECT_EQ(gr_blink_remove(s.d, a), -1);
    ASSERT_NE(s.d->blink_list, nullptr);
    // New entries go in at the head, so A sat behind B; taking A out must leave B's entry linked.
    EXPECT_EQ(static_cast<GrBlinkEntry*>(s.d->blink_list)->object, b);
    gr_lists_free(s.d);
    // The head is set back to null, so the list can be used or freed again.
    EXPECT_EQ(s.d->blink_list, nullptr);
    EXPECT_EQ(gr_blink_add(s.d, nullptr, 0), -1);
}

// ---------------------------------------------------------------------------
// Off-screen redraw

TEST(Offscreen, BlankFlagStartsFromWhiteElseFromTheScreen) {
    struct Case {
        int flags;
        uint32_t around; // a pixel of the area the object does not paint
    } cases[] = {
        {GR_REDRAW_BLANK, 0xFFFFFF},
        {0, 0xFF0000},
    };
    for (const Case& c : cases) {
        Shown s(100, 100, 100, 100);
        ObjRecord* p = s.add("P", {40, 40, 60, 60});
        // Red differs from both white and the object's blue, so the pixels tell what the redraw
        // started from.
        gdi_surface_fill(s.surface(), GDI_RGB(255, 0, 0));
        ObjRect area = {20, 20, 80, 80};
        gr_redraw_offscreen(s.d, &area, p, c.flags);
        EXPECT_EQ(s.px(50, 50), 0x0000FFu) << c.flags;
        // Pixel (25, 75) is logical (25, 25): inside the area, which starts at 20, but outside P,
        // which starts at 40.
        EXPECT_EQ(s.px(25, 75), c.around) << c.flags;
        EXPECT_EQ(s.px(5, 5), 0xFF0000u) << "outside the area, " << c.flags;
    }
}

// With GR_REDRAW_FOLLOWING the redraw goes on from the given object through the later ones in the
// list. OVER shares 40 to 50 with the area and is painted; HIDDEN overlaps too but is skipped for
// its flag, AWAY for its place. Without the flag only the given object is painted, and in neither
// case the ROOT.
TEST(Offscreen, FollowingObjectsThatOverlapAndAreNotHidden) {
    Shown s(100, 100, 100, 100);
    ObjRecord* a = s.add("A", {10, 10, 50, 50});
    s.add("HIDDEN", {20, 20, 30, 30}, 1, 0x00FF00, GOBJ_F_HIDDEN);
    s.add("OVER", {40, 40, 70, 70});
    s.add("AWAY", {80, 80, 90, 90});
    ObjRect area = a->rect;
    gr_redraw_offscreen(s.d, &area, a, GR_REDRAW_FOLLOWING);
    EXPECT_EQ(calls, "A:16 OVER:16");
    calls.clear();
    gr_redraw_offscreen(s.d, &area, a, 0);
    EXPECT_EQ(calls, "A:16");
}

TEST(Offscreen, OneLogicalUnitGivesAPixel) {
    Shown s(1000, 1000, 100, 100); // ten units a pixel
    // The rect has no extent and one pixel covers ten units, so plain scaling would give an area
    // of zero pixels. It must still come out as one pixel, and since Z fills its whole clip, the
    // count of 1 is the size of the area.
    ObjRecord* z = s.add("Z", {500, 500, 500, 500});
    z->fill.pattern = PAINT_ALL;
    ObjRect area = {500, 500, 500, 500};
    gr_redraw_offscreen(s.d, &area, z, GR_REDRAW_BLANK);
    EXPECT_EQ(probe_count(s.surface(), 0, 0, 100, 100, 0x0000FF), 1);
}

TEST(Offscreen, AreaFromFileDataIsCutToTheSurface) {
    Shown s(100, 100, 100, 100);
    ObjRecord* z = s.add("Z", {0, 0, 100, 100});
    z->fill.pattern = PAINT_ALL;
    GdiRect before, after;
    gdi_region_box(s.d->surface->clip_region, &before);
    // Far larger than the surface on every side. The redraw has to cut it down to the 100 x 100
    // pixels there are, and the fill of the whole clip then colours exactly 10000 of them.
    ObjRect huge = {-1000000, -1000000, 1000000, 1000000};
    gr_redraw_offscreen(s.d, &huge, z, GR_REDRAW_BLANK);
    EXPECT_EQ(probe_count(s.surface(), 0, 0, 100, 100, 0x0000FF), 100 * 100);
    gdi_region_box(s.d->surface->clip_region, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // Cut to the surface, this area is empty, so the object is not even asked to paint.
    ObjRect away = {5000, 5000, 6000, 6000};
    calls.clear();
    gr_redraw_offscreen(s.d, &away, z, 0);
    EXPECT_EQ(calls, "") << "nothing of the area on the surface";
}

// ---------------------------------------------------------------------------
// ROOT mapping and procedure

TEST(RootMapping, AspectCorrectionKeepsAnIsotropicViewport) {
    // The scale is the smaller of the two ratios, so the drawing fits whole and keeps its 4:3
    // shape. For 600 x 384 they are 600 / 1024 = 0.59 and 384 / 768 = 0.5; 0.5 gives 512 x 384 and
    // the extra width stays unused.
    struct Case {
        int sw, sh;
        int32_t vx, vy;
    } cases[] = {
        {512, 384, 512, 384},
        {600, 384, 512, 384},
        {512, 500, 512, 384},
    };
    for (const Case& c : cases) {
        Shown s(1024, 768, c.sw, c.sh);
        EXPECT_EQ(s.d->surface->win_ext.x, 1024);
        // Negative because logical y grows upwards while device y grows downwards.
        EXPECT_EQ(s.d->surface->win_ext.y, -768);
        EXPECT_EQ(s.d->surface->vp_ext.x, c.vx) << c.sw << "x" << c.sh;
        EXPECT_EQ(s.d->surface->vp_ext.y, c.vy) << c.sw << "x" << c.sh;
    }
}

TEST(RootMapping, ZoomShowsItsRectangleAndNullShowsTheWholeDrawing) {
    Shown s(1024, 768, 100, 100);
    // The size comes first, then the lower left corner: 100 x 100 units from (200, 150), which is
    // the ROOT rect 200 to 300 by 150 to 250 checked below.
    GobjZoomArg zoom = {100, 100, 200, 150};
    ASSERT_EQ(gr_root_send_101(s.d, &zoom), 0);
    // The upper left and lower right corners of the zoomed part, which must land on the corners of
    // the surface.
    GdiPoint p[2] = {{200, 250}, {300, 150}};
    gdi_lp_to_dp(s.d->surface->dc, p, 2);
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[0].y, 0);
    EXPECT_EQ(p[1].x, 100);
    EXPECT_EQ(p[1].y, 100);
    EXPECT_EQ(s.root->rect.x1, 200);
    EXPECT_EQ(s.root->rect.y1, 150);
    EXPECT_EQ(s.root->rect.x2, 300);
    EXPECT_EQ(s.root->rect.y2, 250);

    ASSERT_EQ(gr_root_send_101(s.d, nullptr), 0);
    // A null argument only switches the zoom off; the stored numbers survive it.
    EXPECT_EQ(s.data()->flags & ROOT_F_ZOOM, 0);
    EXPECT_EQ(s.data()->zoom[0], 100) << "the rectangle is kept";
    EXPECT_EQ(s.data()->zoom[2], 200);
    // Width decides the scale here: 1024 units on 100 pixels, so the 768 units of height take 768
    // * 100 / 1024 = 75 pixels.
    GdiPoint q[2] = {{0, 768}, {1024, 0}};
    gdi_lp_to_dp(s.d->surface->dc, q, 2);
    EXPECT_EQ(q[0].x, 0);
    EXPECT_EQ(q[0].y, 0);
    EXPECT_EQ(q[1].x, 100);
    EXPECT_EQ(q[1].y, 75);
}

TEST(RootMapping, ScrollsDoNotAddUp) {
    Shown s(1024, 768, 512, 384);
    // The offsets count from the unscrolled origin, whose y is the design height 768. Sending the
    // same scroll twice must therefore leave x at 10, not 20.
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(gr_root_send_102(s.d, 10, 20), 0);
        EXPECT_EQ(s.d->surface->win_org.x, 10);
        EXPECT_EQ(s.d->surface->win_org.y, 768 + 20);
    }
}

TEST(RootMapping, WithoutSurface) {
    DrawingRecord* d = drw_new(nullptr);
    // Filled with other values so that the zeros below prove that x1 and y1 are written too.
    ObjRect r = {1, 2, 3, 4};
    root_visible_rect(d, &r);
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(r.y1, 0);
    // Before a design size is set, 1024 x 1024 is used in its place.
    EXPECT_EQ(r.x2, 1024);
    EXPECT_EQ(r.y2, 1024);
    d->design_width = 640;
    d->design_height = 480;
    root_visible_rect(d, &r);
    EXPECT_EQ(r.x2, 640);
    EXPECT_EQ(r.y2, 480);
    EXPECT_EQ(gr_root_send_101(d, nullptr), -1) << "no ROOT";
    EXPECT_EQ(gr_root_send_102(d, 0, 0), -1);
    drw_free(d);
}

TEST(RootProc, EmptyColourTableThenPrepareRestoresTheStandardColours) {
    Shown s(100, 100, 100, 100);
    // A count of zero with no table empties the ROOT's colours. The surface then has no palette to
    // draw from and is switched to GR_DC_RGB; the prepare message has to undo both.
    GobjQuery set = {0, 0, nullptr};
    ASSERT_EQ(gobj_send(s.d, s.root, GOM_SET, &set), 1);
    EXPECT_EQ(s.data()->colour_count, 0);
    EXPECT_EQ(s.data()->colours, nullptr);
    EXPECT_NE(s.d->surface->flags & GR_DC_RGB, 0);
    ASSERT_EQ(gobj_send(s.d, s.root, GOM_PREPARE, nullptr), 1);
    ASSERT_EQ(s.data()->colour_count, 72);
    EXPECT_EQ(std::memcmp(s.data()->colours, gobj_standard_colours, 72 * 4), 0);
    EXPECT_EQ(s.d->surface->palette_size, 72);
    EXPECT_EQ(s.d->surface->flags & GR_DC_RGB, 0);
    GobjQuery get = {0, 0, nullptr};
    ASSERT_EQ(gobj_send(s.d, s.root, GOM_QUERY, &get), 1);
    // The size is given in bytes: 72 colours of 4 bytes are 288.
    EXPECT_EQ(get.aux, 72 * 4);
    // The query hands out the ROOT's own table and not a copy, so the pointer is good only as long
    // as the ROOT keeps that table.
    EXPECT_EQ(get.value, s.data()->colours);
}

TEST(RootProc, SecurityBlockAndOtherMessages) {
    Shown s(100, 100, 100, 100);
    uint8_t block[20];
    // Twenty different values, none of them zero, so a shifted, shortened or cleared block would
    // not compare equal.
    for (int i = 0; i < 20; i++)
        block[i] = uint8_t(i + 1);
    ASSERT_EQ(gobj_send(s.d, s.root, GOM_SET_SECURITY, block), 1);
    uint8_t* got = nullptr;
    EXPECT_EQ(gobj_send(s.d, s.root, GOM_GET_SECURITY, &got), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(got, block, 20), 0);
    EXPECT_NE(s.data()->flags & ROOT_F_SECURITY, 0);
    // Null takes the block away. A query then answers 0 and also overwrites the caller's pointer
    // with null, so the earlier address is not left in it.
    ASSERT_EQ(gobj_send(s.d, s.root, GOM_SET_SECURITY, nullptr), 1);
    EXPECT_EQ(gobj_send(s.d, s.root, GOM_GET_SECURITY, &got), 0);
    EXPECT_EQ(got, nullptr);
    // -1 is the ROOT's answer to this message, unlike the 0 for a missing block.
    EXPECT_EQ(gobj_send(s.d, s.root, GOM_STATIC, nullptr), -1);
    ObjRect bounds = {};
    EXPECT_EQ(gobj_send(s.d, s.root, GOM_BOUNDS, &bounds), 1);
    EXPECT_EQ(bounds.x2, 100);
    EXPECT_EQ(bounds.y2, 100);
}

TEST(RootProc, PaintFillsWithTheRootFill) {
    Shown s(100, 100, 100, 100);
    s.root->fill.colour = 0; // standard colour 0
    // A colour of its own beforehand, so that pixels the ROOT failed to paint would be missing
    // from the count.
    gdi_surface_fill(s.surface(), GDI_RGB(1, 2, 3));
    gr_paint_root(s.d, nullptr);
    uint32_t c0 = gres_standard_colours()[0];
    EXPECT_EQ(probe_count(s.surface(), 0, 0, 100, 100, c0), 100 * 100);
}

// ---------------------------------------------------------------------------
// Printer surface

class Printer : public ::testing::Test {
protected:
    // Points the settings at a temporary directory, so the printer entry a test writes does not
    // land in the user's own win.ini. The old value is copied into a string because the pointer
    // from getenv need not survive setenv.
    void SetUp() override {
        ASSERT_EQ(gr_init(), 0);
        old_config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        d = drw_new(nullptr);
        d->design_width = 100;
        d->design_height = 100;
        ObjRecord* root = gobj_create(d, "ROOT");
        gobj_append(&d->objects, root);
        d->object_count = 1;
    }
    void TearDown() override {
        // Runs after every test here, also where opening failed or the test has closed the printer
        // itself; closing without a printer surface just returns 0.
        gr_printer_close(d);
        drw_free(d);
        // An unset and an empty variable were both saved as an empty string, and both are put back
        // as unset.
        if (old_config.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
    }
    TestTempDir dir{"printer"};
    std::string old_config;
    DrawingRecord* d = nullptr;
};

TEST_F(Printer, EntryWithOneCommaFails) {
    // The entry is a name, a driver and a port divided by commas. With one comma the port is
    // missing, so the open fails and leaves the drawing without a surface.
    ASSERT_EQ(osl_settings_set("win.ini", "windows", "device", "x,pdf"), 0);
    EXPECT_EQ(gr_printer_open(d), -1);
    EXPECT_EQ(d->surface, nullptr);
}

TEST_F(Printer, PdfDriverPrintsOnePageIntoThePortFile) {
    std::string pdf = dir.file("out.pdf");
    ASSERT_EQ(osl_settings_set("win.ini", "windows", "device", ("x,pdf," + pdf).c_str()), 0);
    ASSERT_EQ(gr_printer_open(d), 0);
    ASSERT_NE(d->surface, nullptr);
    EXPECT_EQ(d->surface->flags, GR_DC_PRINTER);
    EXPECT_EQ(d->surface->palette_size, 72);
    gr_printer_start_doc(d, nullptr);
    // The ROOT was made before there was a surface, so its metrics are taken once the printer
    // surface exists and before anything is painted.
    root_metrics(d, drw_root(d));
    d->flags |= DRW_F_PAINTED;
    gr_paint_objects(d, nullptr);
    // The file is read only after the close, which ends the document.
    EXPECT_EQ(gr_printer_close(d), 0);
    EXPECT_EQ(d->surface, nullptr);
    std::string text = test_read_file(pdf);
    ASSERT_GT(text.size(), 5u);
    EXPECT_EQ(text.substr(0, 5), "%PDF-");
    // In a PDF the page tree holds the number of pages under this key.
    EXPECT_NE(text.find("/Count 1"), std::string::npos);
    EXPECT_EQ(gr_printer_close(d), 0) << "no printer surface";
}

// ---------------------------------------------------------------------------
// Display events

class Events : public ::testing::Test {
protected:
    // Unlike Shown, this leaves DRW_F_PAINTED clear, so a test can watch the first paint set it.
    // The host's call counts are shared between tests and are therefore reset first.
    void SetUp() override {
        ASSERT_EQ(gr_init(), 0);
        testhost_reset();
        d = drw_new(nullptr);
        d->design_width = 100;
        d->design_height = 100;
        root = gobj_create(d, "ROOT");
        std::strcpy(root->id, "ROOT");
        gobj_append(&d->objects, root);
        d->object_count = 1;
        ASSERT_EQ(gr_create_window(d, "events", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
        root_metrics(d, root);
        gobj_send(d, root, GOM_PREPARE, nullptr);
        root->proc = root_recorder;
        calls.clear();
    }
    void TearDown() override {
        gr_destroy_window(d);
        drw_free(d);
    }
    DrawingRecord* d = nullptr;
    ObjRecord* root = nullptr;
};

TEST_F(Events, FirstPaintOfADrawingTellsTheHostOnce) {
    GuiWindow* win = d->surface->window;
    ASSERT_EQ(d->flags & DRW_F_PAINTED, 0);
    EXPECT_EQ(gr_window_proc(win, GUI_WM_PAINT, 0, 0), 0);
    EXPECT_NE(d->flags & DRW_F_PAINTED, 0);
    EXPECT_EQ(calls, "ROOT:16");
    // The second paint finds DRW_F_PAINTED already set, so the host's count stays at 1.
    EXPECT_EQ(gr_window_proc(win, GUI_WM_PAINT, 0, 0), 0);
    EXPECT_EQ(testhost_count("host_paint_done"), 1);
}

TEST_F(Events, PaintCoversTheInvalidArea) {
    // Appends at the end of the list regardless of layer, so the boxes are painted in the order
    // they are made.
    auto box = [&](const char* id, ObjRect r) {
        ObjRecord* o = gobj_create(d, "BOX");
        std::strcpy(o->id, id);
        o->rect = r;
        o->fill.colour = 0x0000FF;
        o->proc = record_proc;
        gobj_append(&d->objects, o);
        d->object_count++;
        return o;
    };
    ObjRecord* a = box("A", {10, 10, 20, 20});
    box("B", {70, 70, 80, 80});
    d->flags |= DRW_F_PAINTED;
    GuiWindow* win = d->surface->window;
    GdiPoint p[2] = {{a->rect.x1, a->rect.y2}, {a->rect.x2, a->rect.y1}};
    gdi_lp_to_dp(d->surface->dc, p, 2);
    // The right and bottom edges of a GDI rect are exclusive, hence the 1 added to include the
    // last pixel column and row of A.
    GdiRect area = {p[0].x, p[0].y, p[1].x + 1, p[1].y + 1};
    gui_validate(win); // a new window is invalid all over
    gui_invalidate(win, &area);
    calls.clear();
    EXPECT_EQ(gr_window_proc(win, GUI_WM_PAINT, 0, 0), 0);
    EXPECT_EQ(calls, "ROOT:16 A:16");
}

TEST_F(Events, MinimisedSizeChangesNothing) {
    // The width and height are the same in both calls, so only the kind of size event can explain
    // the difference: minimising sends nothing, restoring sends the ROOT message 100 and then 3.
    gr_ProcessSize(d, GUI_SIZE_MINIMIZED, 10, 10);
    EXPECT_EQ(calls, "");
    gr_ProcessSize(d, GUI_SIZE_RESTORED, 10, 10);
    EXPECT_EQ(calls, "ROOT:100 ROOT:3");
}

TEST_F(Events, BlinkTimerRunsWhileTheListIsNotEmpty) {
    // The period is a global that other tests share, so it is kept here and put back at the end.
    // The short one is set before the first entry is listed.
    int period = gr_blink_period_ms;
    gr_blink_period_ms = 5;
    ObjRecord* o = gobj_create(d, "BOX");
    o->proc = record_proc;
    o->flags = GOBJ_F_BLINK_FAST;
    gobj_append(&d->objects, o);
    d->object_count++;
    auto phase = [&] { return d->window_flags & (DRW_W_BLINK_FAST | DRW_W_BLINK_SLOW); };
    // Timer messages reach the display events through the window's procedure.
    ASSERT_EQ(gr_blink_add(d, o, 0), 0);
    uint32_t start = phase();
    // The limit on the rounds makes a timer that never fires fail the test instead of hanging it.
    // One tick is enough to end the loop, as the fast phase changes on every tick.
    for (int i = 0; i < 400 && phase() == start; i++)
        gui_process_events(5);
    EXPECT_NE(phase(), start) << "ticks while an entry is listed";
    ASSERT_EQ(gr_blink_remove(d, o), 0);
    gui_process_events(5); // a tick already queued
    uint32_t stopped = phase();
    for (int i = 0; i < 20; i++)
        gui_process_events(5);
    EXPECT_EQ(phase(), stopped) << "no tick after the last entry went";
    gr_blink_period_ms = period;
}

TEST_F(Events, CloseGoesToTheHost) {
    EXPECT_EQ(gr_window_proc(d->surface->window, GUI_WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(testhost_count("host_process_close"), 1);
    // Closing is left to the host; the window procedure itself destroys nothing, and TearDown does
    // it later.
    EXPECT_NE(d->surface, nullptr) << "the window stays";
}

} // namespace
