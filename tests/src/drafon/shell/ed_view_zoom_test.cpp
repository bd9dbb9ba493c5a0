// Tests of Zoom on Area's rubber band on the drawing's surface and of the
// selection following the view: its bounds after a zoom, and a selection
// emptied when another drawing's window becomes active.
#include "tests/src/drafon/shell/ed_view_fixture.h"

#include "base/mem.h"
#include "graphics/gobj_data.h"
#include "src/drafon/shell/ed_sel.h"

namespace {

class EdViewZoomArea : public EdOpenDrawing {
protected:
    void SetUp() override {
        EdOpenDrawing::SetUp();
        if (HasFatalFailure())
            return;
        ctx->mode = ed_cmd_zoom_area;
        ASSERT_EQ(ed_cmd_zoom_area(ctx, ED_EV_ACTIVATE), 1);
    }
    ObjRecord* box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        ObjRecord* o = gobj_create(drawing, "BOX");
        EXPECT_NE(o, nullptr);
        PointBuf pb{};
        EXPECT_EQ(gobj_points_reserve(&pb, 2), 0);
        pb.points[0] = {x1, y1};
        pb.points[1] = {x2, y2};
        pb.count = 2;
        gobj_send(drawing, o, GOM_SET_POINTS, &pb);
        gobj_mem_free(pb.points);
        gobj_append(&drawing->objects, o);
        drawing->object_count++;
        gobj_send(drawing, o, GOM_BOUNDS, &o->rect);
        return o;
    }
};

// The band follows the mouse in XOR: drawn on a drag, the old outline
// erased on every move; a band that ends as a click beeps and leaves the
// surface as it was.
TEST_F(EdViewZoomArea, TheBandFollowsTheDragAndGoesWithTheRelease) {
    const std::vector<uint32_t> before = pixels();
    const int beeps = gui_beep_count();
    ed_mouse_event(ctx, ED_EV_LEFT_DOWN, 100, 100);
    EXPECT_TRUE(ed_zoom_area_tracking(ctx));
    ed_mouse_event(ctx, ED_EV_MOUSE_MOVE, 400, 300);
    const std::vector<uint32_t> wide = pixels();
    const int drawn = differing(before, wide);
    EXPECT_GT(drawn, 400) << "the band is drawn";
    // Its edges run through the press and the mouse (the surface is read
    // in logical units, as the tracker keeps its points).
    const GobjPoint a = ctx->track.points[0], b = ctx->track.points[1];
    EXPECT_EQ(a.x, logical(100, 100).x);
    EXPECT_EQ(b.y, logical(400, 300).y);
    for (int32_t y : {a.y, b.y}) {
        int on = 0;
        for (int32_t x = std::min(a.x, b.x) + 2; x <= std::max(a.x, b.x) - 2; ++x)
            on += before[y * W + x] != wide[y * W + x];
        EXPECT_EQ(on, std::abs(a.x - b.x) - 3) << "the edge at y = " << y;
    }

    ed_mouse_event(ctx, ED_EV_MOUSE_MOVE, 150, 130);
    const std::vector<uint32_t> narrow = pixels();
    EXPECT_GT(differing(before, narrow), 0) << "the smaller band is drawn";
    EXPECT_LT(differing(before, narrow), drawn) << "the old outline is erased";

    ed_mouse_event(ctx, ED_EV_MOUSE_MOVE, 400, 300);
    EXPECT_EQ(differing(wide, pixels()), 0) << "the same band again";

    ed_mouse_event(ctx, ED_EV_MOUSE_MOVE, 100, 100);
    ed_mouse_event(ctx, ED_EV_LEFT_UP, 100, 100);
    EXPECT_FALSE(ed_zoom_area_tracking(ctx));
    EXPECT_EQ(gui_beep_count(), beeps + 1) << "a click zooms on nothing";
    EXPECT_FALSE(drawing->flags & DRW_F_ZOOMED);
    EXPECT_EQ(differing(before, pixels()), 0) << "nothing of the band is left";
}

// The selection's handles are a fixed number of pixels: after a zoom in
// they span fewer logical units, after Zoom Out the old number again.
TEST_F(EdViewZoomArea, TheSelectionBoundsFollowTheZoom) {
    ObjRecord* o = box(300, 200, 500, 400);
    ed_sel_alloc(ctx, 4);
    ed_sel_add(ctx, o);
    ed_sel_bounds(ctx);
    const int32_t whole = ctx->handle_size[0];
    ASSERT_GT(whole, 0);
    ed_mouse_event(ctx, ED_EV_LEFT_DOWN, 100, 100);
    ed_mouse_event(ctx, ED_EV_MOUSE_MOVE, 300, 250);
    ed_mouse_event(ctx, ED_EV_LEFT_UP, 300, 250);
    ASSERT_TRUE(drawing->flags & DRW_F_ZOOMED);
    EXPECT_LT(ctx->handle_size[0], whole) << "ten pixels of the zoomed view";
    ctx->mode = nullptr;
    ed_cmd_zoom_out(ctx, 0);
    EXPECT_EQ(ctx->handle_size[0], whole);
}

// Another drawing's window becoming active empties the selection of the
// one that was current: no object of the old drawing stays selected.
TEST_F(EdViewZoomArea, ActivatingAnotherDrawingEmptiesTheSelection) {
    ObjRecord* o = box(300, 200, 500, 400);
    ed_sel_alloc(ctx, 4);
    ed_sel_add(ctx, o);
    ed_sel_bounds(ctx);
    ctx->mode = nullptr;
    DrawingRecord* other = ed_add_drawing_window(ctx);
    ASSERT_NE(other, nullptr);
    gui_mdi_activate(ed_drawing_window(other));
    gui_process_events(0);
    ASSERT_EQ(ctx->current, other);
    EXPECT_EQ(ctx->selection_count, 0);
    EXPECT_EQ(ctx->selection[0], nullptr);
    EXPECT_EQ(ctx->selection_rect.x1, 0);
    EXPECT_EQ(ctx->selection_rect.x2, 0);
}

} // namespace
