// Tests of the selection and the Select mode on an open drawing: click
// cycling through stacked objects, band selection, moving and stretching
// through the handles, and the XOR marks.
#include "tests/src/drafon/shell/ed_view_fixture.h"

#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "src/drafon/shell/ed_sel.h"

namespace {

class EdSelect : public EdOpenDrawing {
protected:
    void SetUp() override {
        EdOpenDrawing::SetUp();
        if (HasFatalFailure())
            return;
        ed_dispatch_command(ctx, 4121);
        ASSERT_EQ(ctx->command, 4121);
    }
    // A top-level BOX over the logical rectangle.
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
    // Device position of a logical point.
    GobjPoint device(GobjPoint p) {
        gdraw_lp_to_dp(drawing, &p, 1);
        return p;
    }
    void click(GobjPoint dp) {
        ed_mouse_event(ctx, ED_MODE_LEFT_DOWN, dp.x, dp.y);
        ed_mouse_event(ctx, ED_MODE_LEFT_UP, dp.x, dp.y);
    }
    void drag(GobjPoint from, GobjPoint to) {
        ed_mouse_event(ctx, ED_MODE_LEFT_DOWN, from.x, from.y);
        ed_mouse_event(ctx, ED_MODE_MOVE, (from.x + to.x) / 2, (from.y + to.y) / 2);
        ed_mouse_event(ctx, ED_MODE_MOVE, to.x, to.y);
        ed_mouse_event(ctx, ED_MODE_LEFT_UP, to.x, to.y);
    }
    ObjRecord* selected() { return ctx->selection_count == 1 ? ctx->selection[0] : nullptr; }
};

TEST_F(EdSelect, ClicksOnAStackCycleFromTheTopDown) {
    ObjRecord* low = box(100, 100, 400, 400);
    ObjRecord* mid = box(150, 150, 450, 450);
    ObjRecord* top = box(200, 200, 500, 500);
    GobjPoint at = device({385, 385});
    ObjRecord* expect[] = {top, mid, low, top};
    for (int i = 0; i < 4; ++i) {
        click(at);
        EXPECT_EQ(selected(), expect[i]) << "click " << i + 1 << " handle " << ctx->track.grabbed
                                         << " count " << ctx->selection_count << " at " << at.x
                                         << "," << at.y;
    }
    GobjPoint outside = device({900, 700});
    click(outside);
    EXPECT_EQ(ctx->selection_count, 0) << "a click on nothing empties the selection";
}

TEST_F(EdSelect, ASmallDragIsAClickAndABandSelectsWhatItHolds) {
    ObjRecord* a = box(100, 100, 200, 200);
    ObjRecord* b = box(300, 100, 400, 200);
    box(600, 100, 700, 200);
    // Find a device step of at most 2 logical units.
    GobjPoint p0 = device({150, 150});
    GobjPoint p1 = {p0.x + 1, p0.y - 1};
    GobjPoint l0 = logical(p0.x, p0.y), l1 = logical(p1.x, p1.y);
    ASSERT_LE(std::abs(l1.x - l0.x), 2);
    drag(p0, p1);
    EXPECT_EQ(selected(), a) << "a drag of 2 units or less is a click";

    drag(device({50, 50}), device({450, 250}));
    ASSERT_EQ(ctx->selection_count, 2);
    EXPECT_EQ(ctx->selection[0], a);
    EXPECT_EQ(ctx->selection[1], b);
    EXPECT_EQ(ctx->selection_rect.x1, a->rect.x1);
    EXPECT_EQ(ctx->selection_rect.x2, b->rect.x2);

    drag(device({50, 400}), device({450, 600}));
    EXPECT_EQ(ctx->selection_count, 0) << "a band holding nothing empties the selection";
}

// Stretching through a handle: the right-top handle keeps the left-bottom
// corner, the middle-bottom one keeps x1 and moves y1; a move that ends
// where it began changes nothing.
TEST_F(EdSelect, HandlesStretchAndTheCentreMoves) {
    ObjRecord* o = box(200, 200, 400, 300);
    click(device({300, 250}));
    ASSERT_EQ(selected(), o);
    const ObjRect before = o->rect;

    // Right-top handle (point 4) dragged right and up.
    GobjPoint h = device({ctx->handles[4].x, ctx->handles[4].y});
    drag(h, {h.x + 40, h.y - 30});
    EXPECT_EQ(o->rect.x1, before.x1);
    EXPECT_EQ(o->rect.y1, before.y1);
    EXPECT_GT(o->rect.x2, before.x2);
    EXPECT_GT(o->rect.y2, before.y2);
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);

    // Middle-bottom handle (point 7) dragged down.
    const ObjRect mid = o->rect;
    h = device({ctx->handles[7].x, ctx->handles[7].y});
    drag(h, {h.x + 10, h.y + 25});
    EXPECT_EQ(o->rect.x1, mid.x1);
    EXPECT_EQ(o->rect.x2, mid.x2);
    EXPECT_LT(o->rect.y1, mid.y1);
    EXPECT_EQ(o->rect.y2, mid.y2);

    // A press on the centre released on the same spot.
    drawing->window_flags &= ~DRW_W_MODIFIED;
    const ObjRect still = o->rect;
    const int repaints = ed_repaint_calls();
    h = device({ctx->handles[8].x, ctx->handles[8].y});
    drag(h, h);
    EXPECT_EQ(std::memcmp(&o->rect, &still, sizeof still), 0);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
    EXPECT_EQ(ed_repaint_calls(), repaints);

    // The centre dragged: a move.
    drag(h, {h.x + 30, h.y});
    EXPECT_GT(o->rect.x1, still.x1);
    EXPECT_EQ(o->rect.x2 - o->rect.x1, still.x2 - still.x1) << "moved, not resized";
}

TEST_F(EdSelect, MarksDrawnTwiceRestoreEveryPixel) {
    box(100, 100, 250, 200);
    click(device({150, 150}));
    ASSERT_EQ(ctx->selection_count, 1);
    ed_draw_selection_marks(ctx); // the mode shows them: take them off
    const std::vector<uint32_t> bare = pixels();
    ed_draw_selection_marks(ctx);
    EXPECT_GT(differing(bare, pixels()), 0) << "the marks are drawn";
    ed_draw_selection_marks(ctx);
    EXPECT_EQ(differing(bare, pixels()), 0);
    ed_draw_selection_marks(ctx);
}

TEST_F(EdSelect, TheCapacityIsBounded) {
    ed_sel_alloc(ctx, 20000);
    EXPECT_EQ(ctx->selection_capacity, ED_SELECTION_MAX);
    ed_sel_alloc(ctx, 1);
    ObjRecord* a = box(10, 10, 20, 20);
    ObjRecord* b = box(30, 30, 40, 40);
    ed_sel_add(ctx, a);
    ed_sel_add(ctx, b);
    EXPECT_EQ(ctx->selection_count, 1) << "a full array keeps what fits";
    EXPECT_EQ(ctx->selection[0], a);
}

} // namespace
