// Tests of the draw modes through the editor's dispatch and mouse events on
// an open drawing: what each input sequence links, selects and leaves
// pending, the text mode's typing and empty texts, and what the outlines
// leave on the surface.
#include "tests/src/drafon/shell/ed_view_fixture.h"

#include <string>

#include "graphics/text.h"
#include "src/drafon/shell/ed_draw.h"
#include "src/drafon/shell/ed_sel.h"

namespace {

// One mouse event: the ModeEvent and the device position.
struct Ev {
    int event;
    int x, y;
};
const int D = ED_MODE_LEFT_DOWN, U = ED_MODE_LEFT_UP, M = ED_MODE_MOVE, R = ED_MODE_RIGHT_DOWN,
          RU = ED_MODE_RIGHT_UP, C = ED_MODE_CTRL_DOWN;

struct DrawCase {
    const char* what;
    int command;
    std::vector<Ev> input;
    int linked;       // top-level objects after the input
    int type;         // class type of the last linked one (-1 none)
    bool pending;     // an object is still being drawn
    int selected;     // selection count
};

class EdDraw : public EdOpenDrawing {
protected:
    bool left_held = false, right_held = false; // buttons the view input holds
    void run(const std::vector<Ev>& input) {
        for (const Ev& e : input)
            ed_mouse_event(ctx, e.event, e.x, e.y);
    }
    // The same input as synthetic mouse input on the drawing view.
    void run_on_view(const std::vector<Ev>& input) {
        for (const Ev& e : input) {
            const GobjPoint p = {e.x, e.y};
            if (e.event == D || e.event == C) {
                press(p, e.event == C ? Qt::ControlModifier : Qt::NoModifier);
                left_held = true;
            } else if (e.event == U) {
                release(p);
                left_held = false;
            } else if (e.event == M) {
                move_held(p);
            } else if (e.event == R) {
                press(p, Qt::NoModifier, Qt::RightButton);
                right_held = true;
            } else if (e.event == RU) {
                release(p, Qt::RightButton);
                right_held = false;
            }
        }
    }
    // Lets go of what the view input still holds (with no mode current).
    void release_held() {
        if (left_held)
            release({0, 0});
        if (right_held)
            release({0, 0}, Qt::RightButton);
        left_held = right_held = false;
    }
};

TEST_F(EdDraw, InputSequencesOfTheModes) {
    const DrawCase cases[] = {
        {"box drag", 4153, {{D, 40, 40}, {M, 80, 70}, {U, 120, 100}}, 1, GT_BOX, false, 1},
        {"box click", 4153, {{D, 40, 40}, {U, 40, 40}}, 0, -1, false, 0},
        {"line click", 4150, {{D, 40, 40}, {U, 40, 40}}, 0, -1, false, 0},
        {"ellipse click", 4154, {{D, 40, 40}, {U, 40, 40}}, 0, -1, false, 0},
        {"legend click", 4158, {{D, 40, 40}, {U, 40, 40}}, 0, -1, false, 0},
        {"line drag", 4150, {{D, 40, 40}, {M, 90, 40}, {U, 140, 60}}, 1, GT_LINE, false, 1},
        {"ellipse drag", 4154, {{D, 40, 40}, {U, 140, 90}}, 1, GT_ELLIPSE, false, 1},
        {"box ctrl+click and right button", 4153,
         {{C, 40, 40}, {U, 90, 90}, {R, 50, 50}, {RU, 50, 50}}, 0, -1, false, 0},
        {"parabola whose first drag is a click", 4152,
         {{D, 40, 40}, {U, 40, 40}, {D, 90, 120}, {U, 90, 120}}, 0, -1, false, 0},
        {"parabola of three points", 4152,
         {{D, 40, 40}, {M, 90, 40}, {U, 140, 40}, {D, 90, 120}, {U, 90, 120}}, 1, GT_PARABOLA,
         false, 1},
        {"parabola after its drag", 4152, {{D, 40, 40}, {U, 140, 40}}, 0, -1, true, 0},
        // The ELLIPSE class puts both angle points at the second press, so the
        // four points of an arc are there after its drag and one click.
        {"arc: its drag alone", 4151, {{D, 40, 40}, {U, 140, 40}}, 0, -1, true, 0},
        {"arc: a drag and a click", 4151, {{D, 40, 40}, {U, 140, 40}, {D, 90, 120}, {U, 90, 120}},
         1, GT_ELLIPSE, false, 1},
        {"polygon: right click while the left is held", 4155,
         {{D, 40, 40}, {M, 90, 60}, {R, 90, 60}}, 0, -1, true, 0},
        {"polygon: right click after a drag", 4155,
         {{D, 40, 40}, {M, 90, 60}, {U, 100, 70}, {D, 140, 40}, {U, 140, 40}, {R, 140, 40}}, 1,
         GT_POLYGON, false, 1},
        {"polygon: the next press starts a new one", 4155,
         {{D, 40, 40}, {U, 100, 70}, {R, 100, 70}, {D, 150, 150}}, 1, GT_POLYGON, true, 1},
        {"spline", 4156, {{D, 40, 40}, {U, 100, 70}, {D, 150, 40}, {U, 150, 40}, {R, 150, 40}}, 1,
         GT_POLYGON, false, 1},
    };
    for (bool on_view : {false, true})
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (on_view ? " (on the view)" : " (mouse events)"));
        ed_dispatch_command(ctx, c.command);
        ASSERT_EQ(ctx->command, c.command) << "the mode is current";
        const int beeps = gui_beep_count();
        if (on_view)
            run_on_view(c.input);
        else
            run(c.input);
        std::vector<ObjRecord*> v = linked();
        EXPECT_EQ((int)v.size(), c.linked);
        if (c.type >= 0 && !v.empty()) {
            EXPECT_EQ(gobj_type(v.back()), c.type);
            EXPECT_STRNE(v.back()->id, "") << "it has an identifier";
            EXPECT_EQ(v.back()->name[0], 'h') << "and a name";
        }
        EXPECT_EQ(ctx->drawn_object != nullptr, c.pending);
        EXPECT_EQ(ctx->selection_count, c.selected);
        if (c.selected) {
            EXPECT_EQ(ctx->selection[0], v.back());
        }
        EXPECT_EQ(gui_beep_count(), beeps);
        EXPECT_EQ((drawing->window_flags & DRW_W_MODIFIED) != 0, c.linked > 0);
        EXPECT_EQ(drawing->object_count, c.linked);
        ed_dispatch_command(ctx, 4150); // leave: a pending object is completed or dropped
        ctx->mode(ctx, ED_MODE_LEAVE);
        ctx->mode = nullptr;
        ctx->command = 0;
        release_held();
        while (ObjRecord* o = drawing->objects->next) {
            gobj_unlink(&drawing->objects, o);
            gobj_destroy(drawing, o);
        }
        drawing->object_count = 0;
        ctx->selection_count = 0;
        drawing->window_flags &= ~DRW_W_MODIFIED;
    }
}

TEST_F(EdDraw, SwitchingCommandLinksAThreePointPolygon) {
    ed_dispatch_command(ctx, 4155);
    run({{D, 40, 40}, {M, 80, 40}, {U, 100, 40}, {D, 100, 100}, {U, 100, 100}});
    ASSERT_NE(ctx->drawn_object, nullptr);
    ObjRecord* poly = static_cast<ObjRecord*>(ctx->drawn_object);
    ed_dispatch_command(ctx, 4153);
    EXPECT_EQ(ctx->drawn_object, nullptr);
    ASSERT_EQ(linked().size(), 1u);
    EXPECT_EQ(linked()[0], poly);
    int16_t count = 0;
    GobjQuery q = {770, 0, &count};
    gobj_send(drawing, poly, GOM_QUERY, &q);
    EXPECT_EQ(count, 3);
}

// After a completed drag the surface equals a fresh full repaint of the
// drawing with the new object in it: the XOR outlines left nothing behind.
TEST_F(EdDraw, AfterTheReleaseNoOutlineResidueIsLeft) {
    for (int command : {4153, 4155}) {
        SCOPED_TRACE(command);
        ed_dispatch_command(ctx, command);
        const int repaints = ed_repaint_calls();
        run({{D, 40, 40}, {M, 80, 60}, {M, 120, 90}, {U, 150, 110}});
        if (command == 4155)
            run({{R, 150, 110}});
        EXPECT_EQ(ed_repaint_calls(), repaints) << "no repaint while drawing";
        ASSERT_EQ(linked().size(), 1u);
        const std::vector<uint32_t> after = pixels();
        ed_repaint(ctx, drawing, nullptr);
        EXPECT_EQ(differing(after, pixels()), 0);
        ctx->mode(ctx, ED_MODE_LEAVE);
        ctx->mode = nullptr;
        ObjRecord* o = linked()[0];
        gobj_unlink(&drawing->objects, o);
        gobj_destroy(drawing, o);
        ctx->selection_count = 0;
        ed_repaint(ctx, drawing, nullptr);
    }
}

// A creation the class refuses (here: no class to create) beeps once and
// leaves the mode as it was, with nothing pending.
TEST_F(EdDraw, ARefusedCreationBeepsOnceAndTheModeStays) {
    ed_dispatch_command(ctx, 4153);
    const int beeps = gui_beep_count();
    EXPECT_EQ(ed_create_object(ctx, nullptr), nullptr);
    EXPECT_EQ(gui_beep_count(), beeps + 1);
    EXPECT_EQ(ctx->command, 4153);
    EXPECT_EQ(ctx->drawn_object, nullptr);
    run({{D, 40, 40}, {M, 80, 70}, {U, 120, 100}});
    EXPECT_EQ(linked().size(), 1u) << "the mode goes on drawing";
}

class EdDrawText : public EdDraw {
protected:
    std::string text_of(ObjRecord* o) {
        GobjQuery q = {TEXT_SC_TEXT, 0, nullptr};
        gobj_send(drawing, o, GOM_QUERY, &q);
        return q.value ? std::string(static_cast<const char*>(q.value), q.aux) : std::string();
    }
    void type(const char* s) {
        for (; *s; ++s) {
            ctx->key = KeyEventRecord{0, 0, 0, (unsigned char)*s, 0};
            ctx->mode(ctx, ED_MODE_KEY);
        }
    }
};

TEST_F(EdDrawText, ATypedTextStaysAndAnEmptyOneLeavesNothing) {
    ctx->text_colours[0] = 12;  // text colour
    ctx->text_colours[2] = 40;  // border colour
    ctx->text_style |= 0x20000; // border on
    ed_dispatch_command(ctx, 4157);
    run({{D, 60, 60}, {U, 60, 60}});
    ASSERT_EQ(linked().size(), 1u);
    ObjRecord* first = linked()[0];
    EXPECT_EQ(gobj_type(first), GT_TEXT);
    EXPECT_EQ(ctx->drawn_object, first);
    EXPECT_EQ(ctx->selection_count, 1);
    EXPECT_EQ(first->line.colour, 12) << "the text colour, not the border colour";
    EXPECT_EQ(first->line.style, 1);
    type("Pump");
    EXPECT_EQ(text_of(first), "Pump");

    // A click elsewhere ends it (kept) and places a new one there.
    run({{D, 200, 150}, {U, 200, 150}});
    ASSERT_EQ(linked().size(), 2u);
    EXPECT_EQ(text_of(first), "Pump");
    EXPECT_EQ(ctx->drawn_object, linked()[1]);

    // The new text stays empty: the next click removes it at once.
    run({{D, 100, 200}});
    EXPECT_EQ(linked().size(), 1u) << "an empty text never stays";
    EXPECT_EQ(drawing->object_count, 1);
    run({{U, 100, 200}});
    ASSERT_EQ(linked().size(), 2u);
    // A right click ends the third, empty text too.
    ctx->mode(ctx, ED_MODE_RIGHT_DOWN);
    EXPECT_EQ(linked().size(), 1u);
    EXPECT_EQ(ctx->drawn_object, nullptr);
    EXPECT_EQ(ctx->track.tracking, 1);
}

} // namespace
