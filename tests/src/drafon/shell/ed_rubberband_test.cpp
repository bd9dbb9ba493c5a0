// Tests of the rubber bands over a full drawing, driven by synthetic mouse
// input on the drawing view: while the button is held no WM_PAINT reaches
// the window and the drawing is never repainted, each move flushes only
// the old and the new outline, and after the release the surface is
// exactly a fresh repaint of the drawing (plus the selection marks where
// the mode shows them), with no XOR residue.
#include "tests/src/drafon/shell/ed_view_fixture.h"

#include <climits>
#include <sstream>
#include <string>

#include "base/mem.h"
#include "src/drafon/shell/ed_sel.h"

namespace {

// What reaches the drawing window: its WM_PAINT messages and the device
// rectangles its backing image flushes to the screen.
int paints = 0;
GuiProc previous_proc = nullptr;
std::vector<GdiRect> flushed;

intptr_t counting_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == GUI_WM_PAINT)
        paints++;
    return previous_proc(win, msg, wp, lp);
}

// Notes the flushed rectangle and shows it as the window's own hook does.
void recording_hook(void* widget, const GdiRect* r) {
    flushed.push_back(*r);
    static_cast<QWidget*>(widget)->update(QRect(QPoint(r->left, r->top), QPoint(r->right - 1, r->bottom - 1)));
}

bool inside(const GdiRect& r, const GdiRect& box) {
    return r.left >= box.left && r.top >= box.top && r.right <= box.right && r.bottom <= box.bottom;
}

std::string text_of(const GdiRect& r) {
    std::ostringstream s;
    s << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return s.str();
}

// What one drag did.
struct Drag {
    int repaints = 0;    // ed_repaint calls while the button was held
    int paints = 0;      // WM_PAINT messages while the button was held
    int unflushed = 0;   // moves after which nothing reached the screen
    std::string strays;  // flushed rectangles outside both outline boxes
};

class EdRubberBand : public EdOpenDrawing {
protected:
    GuiWindow* win = nullptr;

    void SetUp() override {
        EdOpenDrawing::SetUp();
        if (HasFatalFailure())
            return;
        // 1,000 small boxes in a 40 x 25 grid over the lower half.
        for (int i = 0; i < 1000; ++i) {
            int32_t x = 10 + (i % 40) * 25, y = 10 + (i / 40) * 14;
            ObjRecord* o = gobj_create(drawing, "BOX");
            ASSERT_NE(o, nullptr);
            PointBuf pb{};
            ASSERT_EQ(gobj_points_reserve(&pb, 2), 0);
            pb.points[0] = {x, y};
            pb.points[1] = {x + 15, y + 8};
            pb.count = 2;
            gobj_send(drawing, o, GOM_SET_POINTS, &pb);
            gobj_mem_free(pb.points);
            o->line = {1, 0, 0, 0};
            gobj_append(&drawing->objects, o);
            drawing->object_count++;
            gobj_send(drawing, o, GOM_BOUNDS, &o->rect);
        }
        ed_repaint(ctx, drawing, nullptr);
        win = ed_drawing_window(drawing);
        ASSERT_NE(win, nullptr);
        previous_proc = gui_set_proc(win, counting_proc);
        ASSERT_NE(previous_proc, nullptr);
        flushed.clear();
        gdi_surface_set_dirty_hook(gui_surface(win), recording_hook, view());
        gui_process_events(0);
        const int before = paints;
        gui_invalidate(win, nullptr);
        gui_update_window(win);
        ASSERT_GT(paints, before) << "the count sees the window's WM_PAINT";
        ASSERT_FALSE(flushed.empty()) << "the hook sees the window's flushes";
    }
    void TearDown() override {
        if (win && previous_proc) {
            gdi_surface_set_dirty_hook(gui_surface(win), nullptr, nullptr);
            gui_set_proc(win, previous_proc);
        }
        EdOpenDrawing::TearDown();
    }
    GobjPoint device(GobjPoint p) {
        gdraw_lp_to_dp(drawing, &p, 1);
        return p;
    }
    // The device box of the outline of the tracker's points (the buffer's
    // count; the move and stretch trackers keep their rectangle in the first
    // two), grown by the margin the display layer adds to the area of a
    // stroke it reports: half the pen width (1 here) plus two pixels.
    GdiRect outline_box() {
        const PointBuf& t = ctx->track;
        if (t.count < 1 || !t.points)
            return {0, 0, 0, 0};
        enum { MARGIN = 2 };
        GdiRect box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int i = 0; i < t.count; ++i) {
            GobjPoint p = t.points[i];
            gdraw_lp_to_dp(drawing, &p, 1);
            box = {std::min(box.left, p.x - MARGIN), std::min(box.top, p.y - MARGIN),
                   std::max(box.right, p.x + 1 + MARGIN), std::max(box.bottom, p.y + 1 + MARGIN)};
        }
        return box;
    }
    // A drag from a to b (device) in steps moves of the held button, with
    // the window's events processed after each move.
    Drag drag(GobjPoint a, GobjPoint b, int steps) {
        Drag r;
        gui_process_events(0);
        const int repaints = ed_repaint_calls(), painted = paints;
        press(a);
        gui_process_events(0);
        for (int i = 1; i <= steps; ++i) {
            const GdiRect before = outline_box();
            flushed.clear();
            move_held({a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps});
            gui_process_events(0);
            const GdiRect after = outline_box();
            r.unflushed += flushed.empty();
            for (const GdiRect& f : flushed)
                if (!inside(f, before) && !inside(f, after))
                    r.strays += "move " + std::to_string(i) + ": " + text_of(f) + " outside " +
                                text_of(before) + " and " + text_of(after) + "\n";
        }
        r.repaints = ed_repaint_calls() - repaints;
        r.paints = paints - painted;
        release(b);
        gui_process_events(0);
        return r;
    }
    void expect_quiet(const Drag& r) {
        EXPECT_EQ(r.repaints, 0) << "no repaint while the button is held";
        EXPECT_EQ(r.paints, 0) << "no WM_PAINT while the button is held";
        EXPECT_EQ(r.unflushed, 0) << "every move reaches the screen";
        EXPECT_EQ(r.strays, "") << "each flush lies inside the old or the new outline";
    }
    // The surface of a fresh full repaint, with the marks when the mode
    // shows them; the surface is left so (the mode's marks stay on it).
    std::vector<uint32_t> fresh(bool marks) {
        ed_repaint(ctx, drawing, nullptr);
        if (marks)
            ed_draw_selection_marks(ctx);
        return pixels();
    }
    // The surface now against a fresh repaint (read in that order).
    int residue(bool marks) {
        const std::vector<uint32_t> now = pixels();
        return differing(now, fresh(marks));
    }
};

TEST_F(EdRubberBand, ABoxDrawnOverTheDrawingLeavesExactlyTheDrawing) {
    ed_dispatch_command(ctx, 4153);
    expect_quiet(drag(device({100, 500}), device({600, 700}), 40));
    ASSERT_EQ(drawing->object_count, 1001);
    EXPECT_EQ(residue(false), 0);
}

TEST_F(EdRubberBand, APolygonDrawnOverTheDrawingLeavesExactlyTheDrawing) {
    ed_dispatch_command(ctx, 4155);
    expect_quiet(drag(device({100, 300}), device({400, 500}), 20));
    expect_quiet(drag(device({400, 500}), device({700, 200}), 20));
    press(device({700, 200}), Qt::NoModifier, Qt::RightButton);
    release(device({700, 200}), Qt::RightButton);
    ASSERT_EQ(drawing->object_count, 1001) << "the right button completes the polygon";
    ObjRecord* last = linked().back();
    EXPECT_EQ(gobj_type(last), GT_POLYGON);
    EXPECT_EQ(residue(false), 0);
}

TEST_F(EdRubberBand, ABandSelectionLeavesTheDrawingAndTheMarks) {
    ed_dispatch_command(ctx, 4121);
    expect_quiet(drag(device({5, 5}), device({200, 100}), 40));
    ASSERT_GT(ctx->selection_count, 1);
    EXPECT_EQ(residue(true), 0);
}

TEST_F(EdRubberBand, AMoveAndAStretchLeaveTheDrawingAndTheMarks) {
    ed_dispatch_command(ctx, 4121);
    drag(device({5, 5}), device({120, 60}), 5);
    ASSERT_GT(ctx->selection_count, 1);
    const ObjRect selected = ctx->selection_rect;

    GobjPoint centre = device({ctx->handles[8].x, ctx->handles[8].y});
    expect_quiet(drag(centre, {centre.x + 60, centre.y - 40}, 30));
    EXPECT_GT(ctx->selection_rect.x1, selected.x1) << "moved";
    EXPECT_EQ(ctx->selection_rect.x2 - ctx->selection_rect.x1, selected.x2 - selected.x1);
    EXPECT_EQ(residue(true), 0) << "move";

    const ObjRect moved = ctx->selection_rect;
    GobjPoint corner = device({ctx->handles[4].x, ctx->handles[4].y});
    expect_quiet(drag(corner, {corner.x + 50, corner.y - 30}, 30));
    EXPECT_EQ(ctx->selection_rect.x1, moved.x1) << "the right-top handle keeps the left-bottom corner";
    EXPECT_GT(ctx->selection_rect.x2, moved.x2) << "stretched";
    EXPECT_EQ(residue(true), 0) << "stretch";
}

} // namespace
