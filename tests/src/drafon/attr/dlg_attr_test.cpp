// Tests of the attribute dialogs opened from the Attributes menu on an open
// drawing: what each dialog starts from, what the real widgets change, what
// reaches the selected objects, the current attributes and the undo list.
#include "tests/src/drafon/attr/dlg_attr_fixture.h"

#include "graphics/pal.h"
#include "platform/gdi/gdi.h"
#include "src/drafon/shell/ed_undo.h"

namespace {

// ---- The mappings --------------------------------------------------------------------

TEST(DlgAttrMapping, FillStylesAndTheChoosersBothWays) {
    const struct {
        uint32_t style;
        int kind, hatch;
        uint32_t back; // the style the choice gives back
    } cases[] = {
        {0, 1, 0, 0},  {1, 0, 0, 1},  {2, 2, 0, 2},  {3, 2, 1, 3},  {4, 2, 2, 4},
        {6, 2, 3, 6},  {8, 2, 4, 8},  {10, 2, 5, 10}, {5, 0, 0, 1}, {7, 0, 0, 1},
        {99, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        int kind = -1, hatch = -1;
        dlg_fill_style_to_choice(c.style, &kind, &hatch);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(hatch, c.hatch);
        EXPECT_EQ(dlg_fill_choice_to_style(kind, hatch), c.back);
    }
    EXPECT_EQ(dlg_fill_choice_to_style(2, 6), 1u) << "no seventh pattern";
}

TEST(DlgAttrMapping, LineStylesAndTheChoosersBothWays) {
    const struct {
        int32_t style;
        int index, visible;
        int32_t back;
    } cases[] = {
        {0, 0, 0, 0}, {1, 0, 1, 1}, {2, 1, 1, 2}, {3, 2, 1, 3}, {4, 3, 1, 4}, {5, 0, 1, 1}, {-1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        int index = -1, visible = -1;
        dlg_line_style_to_choice(c.style, &index, &visible);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(visible, c.visible);
        EXPECT_EQ(dlg_line_choice_to_style(index, visible), c.back);
    }
    EXPECT_EQ(dlg_line_choice_to_style(3, 0), 0) << "not visible is no line whatever the index";
}

// ---- Line -------------------------------------------------------------------------------

class DlgAttrLine : public DlgAttrFixture {};

TEST_F(DlgAttrLine, OpensFromTheMenuWithTheLastSelectedObjectsLine) {
    ObjRecord* a = box(100, 100, 200, 200);
    ObjRecord* b = box(300, 100, 400, 200);
    a->line = {1, 0, 5, 1};
    b->line = {3, 0, 12, 2};
    select({a, b});
    int colour = -1, pal = -1, style = -1, chooser = -1, visible = -1, box_state = -1, width = -1;
    hook.next = [&](DlgRecord* d) {
        colour = (int)value(d, DLGA_LINE_SAMPLE, CTLS_COLOUR);
        style = (int)value(d, DLGA_LINE_SAMPLE, CTLS_BKCOLOUR);
        width = (int)value(d, DLGA_LINE_SAMPLE, CTLS_5);
        visible = (int)value(d, DLGA_LINE_SAMPLE, CTLS_6);
        pal = (int)value(d, DLGA_LINE_COLOUR);
        chooser = (int)value(d, DLGA_LINE_STYLE);
        box_state = checked(d, DLGA_LINE_VISIBLE);
    };
    trigger(4170);
    EXPECT_EQ(colour, 12);
    EXPECT_EQ(pal, 12);
    EXPECT_EQ(style, 2) << "style 3 is the third line kind";
    EXPECT_EQ(chooser, 2);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(box_state, 1);
    EXPECT_EQ(hook.questions().back(), "dialog 1105 -> 1201");
    EXPECT_EQ(undo_kind(), 0) << "Cancel records nothing";
    EXPECT_EQ(b->line.colour, 12);
}

// A colour picked on the chooser makes the line visible although Visible
// was clear; both selected boxes get the line and one undo restores both.
TEST_F(DlgAttrLine, APickedColourMakesTheLineVisibleOnBothBoxesAndOneUndoRestoresThem) {
    ObjRecord* a = box(100, 100, 200, 200);
    ObjRecord* b = box(300, 100, 400, 200);
    a->line = {2, 0, 5, 3};
    b->line = {0, 0, 7, 1};
    select({a, b});
    int before = -1;
    hook.next = [&](DlgRecord* d) {
        before = checked(d, DLGA_LINE_VISIBLE);
        pick_colour(d, DLGA_LINE_COLOUR, 9);
    };
    hook.script_dialog(DLGA_LINE, {act(UiDlgAction::CLICK, 1200)});
    trigger(4170);
    EXPECT_EQ(before, 0) << "the last selected box has no line";
    for (ObjRecord* o : {a, b}) {
        EXPECT_EQ(o->line.style, 1) << "visible, first line kind";
        EXPECT_EQ(o->line.colour, 9);
        EXPECT_EQ(o->line.width, 1);
    }
    EXPECT_EQ(ctx->line.colour, 9) << "the current line follows the selection";
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
    ASSERT_EQ(undo_kind(), UNDO_LINE_STYLE);
    trigger(4136);
    EXPECT_EQ(a->line.style, 2);
    EXPECT_EQ(a->line.colour, 5);
    EXPECT_EQ(a->line.width, 3);
    EXPECT_EQ(b->line.style, 0);
    EXPECT_EQ(b->line.colour, 7);
}

TEST_F(DlgAttrLine, ClearingVisibleGivesNoLineAndAStylePickBringsItBack) {
    ObjRecord* a = box(100, 100, 200, 200);
    a->line = {1, 0, 5, 1};
    select({a});
    hook.next = [&](DlgRecord* d) { click(d, DLGA_LINE_VISIBLE); };
    hook.script_dialog(DLGA_LINE, {act(UiDlgAction::CLICK, 1200)});
    trigger(4170);
    EXPECT_EQ(a->line.style, 0);
    hook.next = [&](DlgRecord* d) { pick_entry(d, DLGA_LINE_STYLE, 3, 4); };
    hook.script_dialog(DLGA_LINE, {act(UiDlgAction::CLICK, 1200)});
    trigger(4170);
    EXPECT_EQ(a->line.style, 4) << "the fourth line kind, visible again";
}

// ---- Fill -------------------------------------------------------------------------------

class DlgAttrFill : public DlgAttrFixture {};

TEST_F(DlgAttrFill, NothingSelectedChangesOnlyTheCurrentFillWithoutUndo) {
    ObjRecord* a = box(100, 100, 200, 200);
    a->fill = {1, 0, 20, 0};
    ctx->fill = {1, 0, 63, 48};
    hook.next = [&](DlgRecord* d) {
        pick_entry(d, DLGA_FILL_PATTERN, 3, 6);
        pick_colour(d, DLGA_FILL_COLOUR, 12);
    };
    hook.script_dialog(DLGA_FILL, {act(UiDlgAction::CLICK, 1200)});
    trigger(4171);
    EXPECT_EQ(ctx->fill.pattern, 6u) << "the fourth hatch pattern";
    EXPECT_EQ(ctx->fill.colour, 12u);
    EXPECT_EQ(ctx->fill.background, 48u);
    EXPECT_EQ(a->fill.pattern, 1u);
    EXPECT_EQ(a->fill.colour, 20u);
    EXPECT_EQ(undo_kind(), 0);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
}

TEST_F(DlgAttrFill, OpensWithTheKindAndPatternOfTheLastSelected) {
    ObjRecord* a = box(100, 100, 200, 200);
    ObjRecord* b = box(300, 100, 400, 200);
    a->fill = {1, 0, 20, 0};
    b->fill = {8, 0, 21, 33};
    select({a, b});
    int kind = -1, hatch = -1, pattern = -1, bg = -1, states[3] = {};
    hook.next = [&](DlgRecord* d) {
        kind = (int)value(d, DLGA_FILL_SAMPLE, CTLS_6);
        hatch = (int)value(d, DLGA_FILL_SAMPLE, CTLS_5);
        pattern = (int)value(d, DLGA_FILL_PATTERN);
        bg = (int)value(d, DLGA_FILL_BACKGROUND);
        for (int i = 0; i < 3; ++i)
            states[i] = checked(d, DLGA_FILL_SOLID + i);
    };
    trigger(4171);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(hatch, 4);
    EXPECT_EQ(pattern, 4);
    EXPECT_EQ(bg, 33);
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[1], 0);
    EXPECT_EQ(states[2], 1) << "Hatch";
}

TEST_F(DlgAttrFill, AnimatedObjectsDisableTransparentAndHatchOnlyWhenAllAre) {
    const struct {
        bool first, second; // which of the two boxes carries an input-text animation
        bool enabled;       // Transparent, Hatch, pattern and background enabled
    } cases[] = {
        {true, false, true},
        {false, true, true},
        {true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second));
        ObjRecord* a = box(100, 100, 200, 200);
        ObjRecord* b = box(300, 100, 400, 200);
        if (c.first)
            animate(a);
        if (c.second)
            animate(b);
        select({a, b});
        bool on[4] = {}, solid = false;
        hook.next = [&](DlgRecord* d) {
            const int ids[4] = {DLGA_FILL_TRANSPARENT, DLGA_FILL_HATCH, DLGA_FILL_PATTERN,
                                DLGA_FILL_BACKGROUND};
            for (int i = 0; i < 4; ++i)
                on[i] = enabled(d, ids[i]);
            solid = enabled(d, DLGA_FILL_SOLID);
        };
        trigger(4171);
        for (bool e : on)
            EXPECT_EQ(e, c.enabled);
        EXPECT_TRUE(solid);
    }
}

TEST_F(DlgAttrFill, ABackgroundPickChecksHatchAndAColourPickMakesTransparentSolid) {
    ObjRecord* a = box(100, 100, 200, 200);
    a->fill = {0, 0, 20, 0};
    select({a});
    int after_bg[3] = {}, kind_bg = -1, after_colour[3] = {}, kind_colour = -1;
    hook.next = [&](DlgRecord* d) {
        pick_colour(d, DLGA_FILL_BACKGROUND, 40);
        for (int i = 0; i < 3; ++i)
            after_bg[i] = checked(d, DLGA_FILL_SOLID + i);
        kind_bg = (int)value(d, DLGA_FILL_SAMPLE, CTLS_6);
        click(d, DLGA_FILL_TRANSPARENT);
        pick_colour(d, DLGA_FILL_COLOUR, 3);
        for (int i = 0; i < 3; ++i)
            after_colour[i] = checked(d, DLGA_FILL_SOLID + i);
        kind_colour = (int)value(d, DLGA_FILL_SAMPLE, CTLS_6);
    };
    hook.script_dialog(DLGA_FILL, {act(UiDlgAction::CLICK, 1200)});
    trigger(4171);
    EXPECT_EQ(after_bg[2], 1);
    EXPECT_EQ(after_bg[0] + after_bg[1], 0);
    EXPECT_EQ(kind_bg, 2);
    EXPECT_EQ(after_colour[0], 1);
    EXPECT_EQ(after_colour[1] + after_colour[2], 0);
    EXPECT_EQ(kind_colour, 0);
    EXPECT_EQ(a->fill.pattern, 1u);
    EXPECT_EQ(a->fill.colour, 3u);
    EXPECT_EQ(a->fill.background, 40u);
    EXPECT_EQ(undo_kind(), UNDO_FILL_STYLE);
    trigger(4136);
    EXPECT_EQ(a->fill.pattern, 0u);
    EXPECT_EQ(a->fill.colour, 20u);
}

TEST_F(DlgAttrFill, ADoubleClickOnTheColourChooserEndsWithOk) {
    ctx->fill = {0, 0, 63, 48};
    hook.script_dialog(DLGA_FILL, {act(UiDlgAction::DBLCLICK, DLGA_FILL_COLOUR)});
    trigger(4171);
    EXPECT_EQ(hook.questions().back(), "dialog 1103 -> 1200");
    EXPECT_NE(ctx->fill.colour, 63u) << "the double-clicked cell";
    EXPECT_EQ(ctx->fill.pattern, 1u) << "a colour on a transparent fill makes it solid";
}

// ---- Screen Color ---------------------------------------------------------------------------

class DlgAttrScreen : public DlgAttrFixture {};

TEST_F(DlgAttrScreen, TheBackBufferShowsTheNewColourAndNoUndoIsRecorded) {
    ObjRecord* root = drawing->objects;
    hook.next = [&](DlgRecord* d) { pick_colour(d, DLGA_FILL_COLOUR, 9); };
    hook.script_dialog(DLGA_SCREEN_COLOR, {act(UiDlgAction::CLICK, 1200)});
    trigger(4173);
    EXPECT_EQ(root->fill.colour, 9u);
    EXPECT_EQ(root->fill.pattern, 1u);
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
    EXPECT_EQ(undo_kind(), 0);
    const uint32_t want = gres_standard_colours()[9] & 0xFFFFFF;
    gr_dc_acquire(drawing->surface);
    uint32_t px = gdi_get_pixel(drawing->surface->dc, 500, 300) & 0xFFFFFF;
    gr_dc_release(drawing->surface);
    EXPECT_EQ(px, want);
}

TEST_F(DlgAttrScreen, CancelLeavesTheRoot) {
    ObjRecord* root = drawing->objects;
    const FillRecord before = root->fill;
    hook.next = [&](DlgRecord* d) { pick_colour(d, DLGA_FILL_COLOUR, 9); };
    hook.script_dialog(DLGA_SCREEN_COLOR, {act(UiDlgAction::CLICK, 1201)});
    trigger(4173);
    EXPECT_EQ(root->fill.colour, before.colour);
    EXPECT_EQ(root->fill.pattern, before.pattern);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
}

} // namespace
