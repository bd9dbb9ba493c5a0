// Tests of the selection and the Select mode on an open drawing: click
// cycling through stacked objects, band selection, moving and stretching
// through the handles, the XOR marks, selecting inside a composite, the
// current attributes from the selection, and keys into a lone text (the
// last ones by synthetic input on the drawing view).
#include "tests/src/drafon/shell/ed_view_fixture.h"

#include <cstdlib>
#include <cstring>

#include <string>

#include "base/mem.h"
#include "graphics/gobj_data.h"
#include "graphics/text.h"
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
    // A BOX over the logical rectangle, linked nowhere.
    ObjRecord* loose_box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        ObjRecord* o = box(x1, y1, x2, y2);
        gobj_unlink(&drawing->objects, o);
        drawing->object_count--;
        return o;
    }
    // A top-level COMPOSITE holding the loose objects given, in order.
    ObjRecord* composite(std::vector<ObjRecord*> members) {
        ObjRecord* g = gobj_create(drawing, "COMPOSITE");
        EXPECT_NE(g, nullptr);
        for (size_t i = 0; i < members.size(); ++i) {
            members[i]->parent = g;
            members[i]->prev = i ? members[i - 1] : nullptr;
            members[i]->next = i + 1 < members.size() ? members[i + 1] : nullptr;
        }
        GobjQuery q = {0x500, 0, members.empty() ? nullptr : members[0]};
        gobj_send(drawing, g, GOM_SET, &q);
        gobj_append(&drawing->objects, g);
        drawing->object_count++;
        gobj_send(drawing, g, GOM_BOUNDS, &g->rect);
        return g;
    }
    // A click and a band by synthetic mouse input on the view (logical points).
    void qt_click(GobjPoint lp, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        press(device(lp), mods);
        release(device(lp));
    }
    void qt_band(GobjPoint from, GobjPoint to) {
        press(device(from));
        move_held(device({(from.x + to.x) / 2, (from.y + to.y) / 2}));
        move_held(device(to));
        release(device(to));
    }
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
    o = selected(); // with undo on the stretch works on a copy in its place
    EXPECT_EQ(o->rect.x1, before.x1);
    EXPECT_EQ(o->rect.y1, before.y1);
    EXPECT_GT(o->rect.x2, before.x2);
    EXPECT_GT(o->rect.y2, before.y2);
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);

    // Middle-bottom handle (point 7) dragged down.
    const ObjRect mid = o->rect;
    h = device({ctx->handles[7].x, ctx->handles[7].y});
    drag(h, {h.x + 10, h.y + 25});
    o = selected(); // with undo on the stretch works on a copy in its place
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
    o = selected(); // with undo on the stretch works on a copy in its place
    EXPECT_EQ(std::memcmp(&o->rect, &still, sizeof still), 0);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
    EXPECT_EQ(ed_repaint_calls(), repaints);

    // The centre dragged: a move.
    drag(h, {h.x + 30, h.y});
    o = selected(); // with undo on the stretch works on a copy in its place
    EXPECT_GT(o->rect.x1, still.x1);
    EXPECT_EQ(o->rect.x2 - o->rect.x1, still.x2 - still.x1) << "moved, not resized";
}

// A handle dragged across the opposite edge: the rectangle is not
// normalised, the stretch applies the negative factor and the object comes
// out mirrored on the other side of the fixed edge.
TEST_F(EdSelect, AHandleDraggedAcrossTheOppositeEdgeMirrorsTheObject) {
    ObjRecord* o = box(200, 200, 400, 300);
    click(device({300, 250}));
    ASSERT_EQ(selected(), o);
    // Right-middle handle (point 5) to 100 units left of the left edge.
    const EdPoint h = ctx->handles[5];
    const int32_t w = h.x - 400; // the handle's offset beyond the edge
    drag(device({h.x, h.y}), device({100 + w, h.y}));
    o = selected(); // with undo on the stretch works on a copy in its place
    EXPECT_NEAR(o->rect.x1, 100, 3);
    EXPECT_NEAR(o->rect.x2, 200, 3) << "mirrored about the fixed left edge, half as wide";
    EXPECT_EQ(o->rect.y1, 200);
    EXPECT_EQ(o->rect.y2, 300);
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

// A Ctrl+click on a lone composite descends to the member under the mouse;
// a click on no member climbs back to the top level.
TEST_F(EdSelect, CtrlClickOnALoneCompositeSelectsTheMemberAndAClickOutsideClimbsBack) {
    ObjRecord* m1 = loose_box(100, 100, 200, 200);
    ObjRecord* m2 = loose_box(300, 100, 400, 200);
    ObjRecord* group = composite({m1, m2});
    ObjRecord* other = box(600, 100, 700, 200);

    qt_click({350, 150});
    ASSERT_EQ(selected(), group) << "a plain click takes the composite";
    EXPECT_EQ(ctx->member_context, nullptr);

    qt_click({350, 150}, Qt::ControlModifier);
    EXPECT_EQ(selected(), m2) << "Ctrl+click: the member under the mouse";
    EXPECT_EQ(ctx->member_context, m1);
    EXPECT_FALSE(ctx->selection_flags & ED_SEL_SUBOBJECT) << "cleared after the click";

    qt_click({150, 150});
    EXPECT_EQ(selected(), m1) << "clicks stay among the members";
    EXPECT_EQ(ctx->member_context, m1);

    qt_click({650, 150});
    EXPECT_EQ(selected(), other) << "a click on no member climbs to the top level";
    EXPECT_EQ(ctx->member_context, nullptr);

    // Into the composite again, then a click on nothing at all.
    qt_click({150, 150});
    qt_click({150, 150}, Qt::ControlModifier);
    ASSERT_EQ(selected(), m1);
    qt_click({900, 600});
    EXPECT_EQ(ctx->selection_count, 0);
    EXPECT_EQ(ctx->member_context, nullptr);
}

// A band inside the composite being edited selects its members; a band
// holding none of them tries the level above, and with nothing there
// either empties the selection.
TEST_F(EdSelect, ABandInACompositeSelectsMembersAndWithNoneClimbsThenEmpties) {
    ObjRecord* m1 = loose_box(100, 100, 200, 200);
    ObjRecord* m2 = loose_box(300, 100, 400, 200);
    ObjRecord* m3 = loose_box(100, 300, 200, 400);
    composite({m1, m2, m3});
    ObjRecord* other = box(600, 100, 700, 200);

    qt_click({150, 150});
    qt_click({150, 150}, Qt::ControlModifier);
    ASSERT_EQ(selected(), m1);

    qt_band({50, 50}, {450, 250});
    ASSERT_EQ(ctx->selection_count, 2) << "the members inside the band";
    EXPECT_EQ(ctx->selection[0], m1);
    EXPECT_EQ(ctx->selection[1], m2);
    EXPECT_EQ(ctx->member_context, m1) << "still editing the composite";

    qt_band({550, 50}, {750, 250});
    EXPECT_EQ(selected(), other) << "no member inside: the level above";
    EXPECT_EQ(ctx->member_context, nullptr);

    qt_click({150, 350});
    qt_click({150, 350}, Qt::ControlModifier);
    ASSERT_EQ(selected(), m3);
    qt_band({750, 400}, {950, 600});
    EXPECT_EQ(ctx->selection_count, 0) << "nothing at either level";
    EXPECT_EQ(ctx->member_context, nullptr);
}

// With a text and a box selected the current fill and line records come
// from whichever was selected last.
TEST_F(EdSelect, AttributesFromATextAndABoxComeFromTheLastSelected) {
    ObjRecord* b = box(100, 100, 200, 200);
    b->fill = {1, 0, 21, 0};
    b->line = {1, 0, 22, 3};
    ObjRecord* t = gobj_create(drawing, "TEXT");
    ASSERT_NE(t, nullptr);
    t->fill = {1, 0, 31, 0};
    t->line = {2, 0, 32, 1};
    const LineRecord before = {1, 0, 9, 1};

    ctx->line = before;
    ed_sel_alloc(ctx, 2);
    ed_sel_add(ctx, t);
    ed_sel_add(ctx, b);
    ed_attrs_from_selection(ctx);
    EXPECT_EQ(ctx->fill.colour, 21u);
    EXPECT_EQ(ctx->line.colour, 22);
    EXPECT_EQ(ctx->line.width, 3);

    ctx->line = before;
    ed_sel_alloc(ctx, 2);
    ed_sel_add(ctx, b);
    ed_sel_add(ctx, t);
    ed_attrs_from_selection(ctx);
    EXPECT_EQ(ctx->fill.colour, 31u) << "the text's fill record";
    EXPECT_EQ(ctx->line.colour, before.colour) << "a text gives no line record";
    EXPECT_EQ(ctx->text_colours[2], 32) << "its line colour is the border colour";
    EXPECT_EQ(ctx->text_colours[1], 31) << "its fill colour the background colour";
    EXPECT_TRUE(ctx->text_style & 0x20000) << "a line style: Border";
    EXPECT_TRUE(ctx->text_style & 0x10000) << "a fill pattern: Opaque";
    ed_sel_clear(ctx);
    gobj_destroy(drawing, t);
}

class EdSelectText : public EdSelect {
protected:
    std::string text_of(ObjRecord* o) {
        GobjQuery q = {TEXT_SC_TEXT, 0, nullptr};
        gobj_send(drawing, o, GOM_QUERY, &q);
        return q.value ? std::string(static_cast<const char*>(q.value), q.aux) : std::string();
    }
    // A named key given to the mode as the window gives it (the view's
    // accelerators take Escape before it reaches the mode).
    void named_key(int code) {
        ctx->key = KeyEventRecord{2, 0, 0, code, 0};
        ctx->mode(ctx, ED_MODE_KEY);
    }
};

// Keys typed on the view while a TEXT is the lone selection edit it: the
// characters, and the named keys Backspace, End, Home, Left, Right and
// Delete; Escape (the view's accelerator) given to the mode empties it.
TEST_F(EdSelectText, KeysOnTheViewEditALoneText) {
    // A text typed in the Text mode, then the Select mode.
    ed_dispatch_command(ctx, 4157);
    qt_click({200, 300});
    key_clicks("abcd");
    ed_dispatch_command(ctx, 4121);
    ASSERT_EQ(linked().size(), 1u);
    ObjRecord* text = linked()[0];
    ASSERT_EQ(gobj_type(text), GT_TEXT);
    ASSERT_EQ(text_of(text), "abcd");
    const GobjPoint inside = {(text->rect.x1 + text->rect.x2) / 2, (text->rect.y1 + text->rect.y2) / 2};
    qt_click(inside);
    ASSERT_EQ(selected(), text);
    ASSERT_TRUE(ctx->selection_flags & ED_SEL_LONE_TEXT);

    struct Row {
        std::vector<Qt::Key> keys; // named keys, then
        const char* chars;         // characters typed
        const char* expect;        // the text from "abcd" with the caret at its end
    };
    const Row rows[] = {
        {{Qt::Key_Backspace}, "", "abc"},
        {{Qt::Key_Home}, "X", "Xabcd"},
        {{Qt::Key_Home, Qt::Key_End}, "Y", "abcdY"},
        {{Qt::Key_Left}, "Z", "abcZd"},
        {{Qt::Key_Home, Qt::Key_Right}, "Z", "aZbcd"},
        {{Qt::Key_Home, Qt::Key_Delete}, "", "bcd"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expect);
        named_key(15);
        ASSERT_EQ(text_of(text), "") << "Escape empties the text";
        key_clicks("abcd");
        ASSERT_EQ(text_of(text), "abcd");
        drawing->window_flags &= ~DRW_W_MODIFIED;
        for (Qt::Key k : r.keys)
            key_click(k);
        key_clicks(r.chars);
        EXPECT_EQ(text_of(text), r.expect);
        EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
        EXPECT_EQ(selected(), text);
    }
}

// Only a TEXT takes keys: typed on a lone legend they change nothing.
TEST_F(EdSelectText, AKeyIntoALoneLegendChangesNothing) {
    ed_dispatch_command(ctx, 4158);
    ed_mouse_event(ctx, ED_MODE_LEFT_DOWN, 60, 60);
    ed_mouse_event(ctx, ED_MODE_MOVE, 120, 90);
    ed_mouse_event(ctx, ED_MODE_LEFT_UP, 200, 120);
    ed_dispatch_command(ctx, 4121);
    ASSERT_EQ(linked().size(), 1u);
    ObjRecord* legend = linked()[0];
    ASSERT_EQ(gobj_type(legend), GT_LEGEND);
    qt_click({(legend->rect.x1 + legend->rect.x2) / 2, (legend->rect.y1 + legend->rect.y2) / 2});
    ASSERT_EQ(selected(), legend);
    ASSERT_TRUE(ctx->selection_flags & ED_SEL_LONE_TEXT) << "a lone legend counts as a text";

    const LegendData* data = static_cast<const LegendData*>(gobj_data(legend));
    ASSERT_NE(data, nullptr);
    const int16_t length = data->text.length;
    const ObjRect rect = legend->rect;
    drawing->window_flags &= ~DRW_W_MODIFIED;
    const int repaints = ed_repaint_calls();
    key_clicks("ab");
    key_click(Qt::Key_Backspace);
    named_key(15);
    EXPECT_EQ(data->text.length, length);
    EXPECT_EQ(std::memcmp(&legend->rect, &rect, sizeof rect), 0);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
    EXPECT_EQ(ed_repaint_calls(), repaints);
    EXPECT_EQ(selected(), legend);
}

// The hit box of a handle point (px, py) runs from (px - w / 2, py - h / 2)
// to (px - w / 2 + w, py - h / 2 + h), both edges included.
TEST_F(EdSelect, HandleHitBoxIncludesItsEdgesOnly) {
    box(200, 200, 400, 300);
    click(device({300, 250}));
    ASSERT_EQ(ctx->selection_count, 1);
    // The mouse's logical point, and handle 0 placed relative to it.
    const GobjPoint at = device({100, 100});
    ctx->mouse.x = (int16_t)at.x;
    ctx->mouse.y = (int16_t)at.y;
    GobjPoint m = at;
    gdraw_dp_to_lp(drawing, &m, 1);
    const int32_t w = 9, h = 7; // odd: w / 2 rounds down
    const struct Case {
        const char* what;
        int32_t dx, dy; // mouse minus the box's low corner (px - w / 2, py - h / 2)
        int grabbed;
    } cases[] = {
        {"low x edge", 0, 3, 2},  {"left of it", -1, 3, 0},
        {"high x edge", w, 3, 2}, {"right of it", w + 1, 3, 0},
        {"low y edge", 4, 0, 2},  {"below it", 4, -1, 0},
        {"high y edge", 4, h, 2}, {"above it", 4, h + 1, 0},
    };
    for (const Case& c : cases) {
        ctx->handle_size[0] = w;
        ctx->handle_size[1] = h;
        for (EdPoint& p : ctx->handles)
            p = {m.x + 1000, m.y + 1000}; // far away
        ctx->handles[0] = {m.x - c.dx + w / 2, m.y - c.dy + h / 2};
        ed_hit_handle(ctx);
        EXPECT_EQ(ctx->track.grabbed, c.grabbed) << c.what;
    }
}

} // namespace
