// Tests of the attribute dialogs opened from the Attributes menu on an open
// drawing: what each dialog starts from, what the real widgets change, what
// reaches the selected objects, the current attributes and the undo list.
#include "tests/src/drafon/attr/dlg_attr_fixture.h"

#include "graphics/pal.h"
#include "platform/gdi/gdi.h"
#include "src/drafon/shell/ed_undo.h"
#include "tests/platform/gdi/lsan_qt.h"

namespace {

// ---- The mappings --------------------------------------------------------------------

TEST(DlgAttrMapping, FillStylesAndTheChoosersBothWays) {
    // Kind 0 is solid, 1 transparent and 2 hatch. The six hatch styles 2, 3, 4, 6, 8 and 10 become
    // hatch 0 to 5, so the numbering has gaps. Styles in a gap (5, 7) or past the end (99) open as
    // solid, so they come back as 1 and not as themselves.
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
        // Both start at -1, a value no case expects, so an output that the call leaves unwritten
        // fails the checks.
        int kind = -1, hatch = -1;
        dlg_fill_style_to_choice(c.style, &kind, &hatch);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(hatch, c.hatch);
        EXPECT_EQ(dlg_fill_choice_to_style(kind, hatch), c.back);
    }
    // Hatch indices run from 0 to 5; kind 2 with index 6 falls back to solid, style 1, like an
    // unknown style does in the other direction.
    EXPECT_EQ(dlg_fill_choice_to_style(2, 6), 1u) << "no seventh pattern";
}

TEST(DlgAttrMapping, LineStylesAndTheChoosersBothWays) {
    // Styles 1 to 4 are chooser index 0 to 3 with visible set, and style 0 is index 0 with visible
    // clear. A style outside that range (5 or -1) opens as the first kind and visible, so it comes
    // back as 1.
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

// With two objects selected the dialog takes its start values from b, the one added last. No
// script is set for this run, and it still ends with 1201, which the check of the last question
// confirms.
TEST_F(DlgAttrLine, OpensFromTheMenuWithTheLastSelectedObjectsLine) {
    ObjRecord* a = box(100, 100, 200, 200);
    ObjRecord* b = box(300, 100, 400, 200);
    // The record holds the style first, the colour third and the width fourth, so b is style 3,
    // colour 12, width 2.
    a->line = {1, 0, 5, 1};
    b->line = {3, 0, 12, 2};
    select({a, b});
    int colour = -1, pal = -1, style = -1, chooser = -1, visible = -1, box_state = -1, width = -1;
    // The controls are read while the dialog runs. The lambda writes to locals of the test, which
    // are checked once trigger has returned.
    hook.next = [&](DlgRecord* d) {
        colour = (int)value(d, DLGA_LINE_SAMPLE, CTLS_COLOUR);
        // In a line sample this selector gives the zero-based line kind, not a colour; CTLS_5
        // gives the width and CTLS_6 the visible state.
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
    // The driver logs each finished dialog as its number and result, so the last entry tells how
    // this run ended.
    EXPECT_EQ(hook.questions().back(), "dialog 1105 -> 1201");
    EXPECT_EQ(undo_kind(), 0) << "Cancel records nothing";
    EXPECT_EQ(b->line.colour, 12);
}

// A colour picked on the chooser makes the line visible although Visible
// was clear; both selected boxes get the line and one undo restores both.
TEST_F(DlgAttrLine, APickedColourMakesTheLineVisibleOnBothBoxesAndOneUndoRestoresThem) {
    // The dialog starts from b: style 0 gives chooser index 0 with Visible clear, colour 7 and
    // width 1. The different values in a show whether it gets the dialog's whole line and later
    // its own line back.
    ObjRecord* a = box(100, 100, 200, 200);
    ObjRecord* b = box(300, 100, 400, 200);
    a->line = {2, 0, 5, 3};
    b->line = {0, 0, 7, 1};
    select({a, b});
    int before = -1;
    hook.next = [&](DlgRecord* d) {
        before = checked(d, DLGA_LINE_VISIBLE);
        // Cell 9 is the second cell of the second row, as the chooser has eight cells to a row.
        pick_colour(d, DLGA_LINE_COLOUR, 9);
    };
    hook.script_dialog(DLGA_LINE, {act(UiDlgAction::CLICK, 1200)});
    trigger(4170);
    EXPECT_EQ(before, 0) << "the last selected box has no line";
    // The whole line is written to each box, not just the picked colour: index 0 with Visible now
    // set gives style 1, and b's width 1 replaces the width 3 of a.
    for (ObjRecord* o : {a, b}) {
        EXPECT_EQ(o->line.style, 1) << "visible, first line kind";
        EXPECT_EQ(o->line.colour, 9);
        EXPECT_EQ(o->line.width, 1);
    }
    EXPECT_EQ(ctx->line.colour, 9) << "the current line follows the selection";
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
    // Stops the test when the newest record is of another kind, because the restored values below
    // would then prove nothing about this one.
    ASSERT_EQ(undo_kind(), UNDO_LINE_STYLE);
    // Command 4136 is Undo. One call has to give each box its own former line, so a returns to 2,
    // 5, 3 and b to style 0 with colour 7.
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
    // Style 1 opens with Visible checked, so a single click clears it.
    hook.next = [&](DlgRecord* d) { click(d, DLGA_LINE_VISIBLE); };
    hook.script_dialog(DLGA_LINE, {act(UiDlgAction::CLICK, 1200)});
    trigger(4170);
    EXPECT_EQ(a->line.style, 0);
    // The driver drops the hook as it starts a run, so the second run needs its own. This one
    // opens on style 0; entry 3 of the four gives index 3, and with Visible set again the style is
    // 3 + 1 = 4.
    hook.next = [&](DlgRecord* d) { pick_entry(d, DLGA_LINE_STYLE, 3, 4); };
    hook.script_dialog(DLGA_LINE, {act(UiDlgAction::CLICK, 1200)});
    trigger(4170);
    EXPECT_EQ(a->line.style, 4) << "the fourth line kind, visible again";
}

TEST_F(DlgAttrLine, HelpAndF1AskForHelpAndKeepTheDialogOpen) {
    // The three actions belong to one run: the Help button, the F1 accelerator and Cancel. The
    // dialog has to survive the first two for the third to end it.
    hook.script_dialog(DLGA_LINE, {act(UiDlgAction::CLICK, 1202), act(UiDlgAction::ACCEL, 4240),
                                   act(UiDlgAction::CLICK, 1201)});
    trigger(4170);
    int helps = 0;
    // Help requests are logged in the same list as dialog results, told apart by the prefix; the
    // hook is new for each test, so the count starts at zero.
    for (const std::string& q : hook.questions())
        helps += q.compare(0, 5, "help ") == 0;
    EXPECT_EQ(helps, 2);
    EXPECT_EQ(hook.questions().back(), "dialog 1105 -> 1201") << "Cancel, not help, ended it";
}

// ---- Fill -------------------------------------------------------------------------------

class DlgAttrFill : public DlgAttrFixture {};

// Box a exists but is not selected. It must keep its fill while the choice goes to the current
// fill in ctx.
TEST_F(DlgAttrFill, NothingSelectedChangesOnlyTheCurrentFillWithoutUndo) {
    ObjRecord* a = box(100, 100, 200, 200);
    a->fill = {1, 0, 20, 0};
    ctx->fill = {1, 0, 63, 48};
    hook.next = [&](DlgRecord* d) {
        // The pattern pick turns the solid start into a hatch, and the colour pick after it must
        // leave the hatch in place. Entry 3 comes back as style 6, not 5, because the style
        // numbers have gaps.
        pick_entry(d, DLGA_FILL_PATTERN, 3, 6);
        pick_colour(d, DLGA_FILL_COLOUR, 12);
    };
    hook.script_dialog(DLGA_FILL, {act(UiDlgAction::CLICK, 1200)});
    trigger(4171);
    EXPECT_EQ(ctx->fill.pattern, 6u) << "the fourth hatch pattern";
    EXPECT_EQ(ctx->fill.colour, 12u);
    // The background was not picked, so the 48 from the start must pass through the dialog
    // unchanged.
    EXPECT_EQ(ctx->fill.background, 48u);
    EXPECT_EQ(a->fill.pattern, 1u);
    EXPECT_EQ(a->fill.colour, 20u);
    // The current fill belongs to the editor and not to the drawing, so there is nothing to undo
    // and the drawing does not count as modified.
    EXPECT_EQ(undo_kind(), 0);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
}

TEST_F(DlgAttrFill, OpensWithTheKindAndPatternOfTheLastSelected) {
    ObjRecord* a = box(100, 100, 200, 200);
    ObjRecord* b = box(300, 100, 400, 200);
    a->fill = {1, 0, 20, 0};
    // Style 8 is kind 2 with hatch index 4; the solid fill of a would show as kind 0 if the dialog
    // took the wrong object.
    b->fill = {8, 0, 21, 33};
    select({a, b});
    int kind = -1, hatch = -1, pattern = -1, bg = -1, states[3] = {};
    hook.next = [&](DlgRecord* d) {
        // A fill sample gives the kind under CTLS_6 and the hatch index under CTLS_5, while a line
        // sample uses the same selectors for visible and width.
        kind = (int)value(d, DLGA_FILL_SAMPLE, CTLS_6);
        hatch = (int)value(d, DLGA_FILL_SAMPLE, CTLS_5);
        pattern = (int)value(d, DLGA_FILL_PATTERN);
        bg = (int)value(d, DLGA_FILL_BACKGROUND);
        // This relies on the ids of Solid, Transparent and Hatch being consecutive, in the same
        // order as kinds 0, 1 and 2.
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
    // Each case adds two new boxes at the same places and selects them. The boxes of earlier cases
    // stay in the drawing, but must not count in the selection, or the last case would find one
    // without an animation.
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
        // Solid must stay available in each case. Since the flag starts false, this also shows
        // that the hook ran, which the case expecting four disabled controls could not show by
        // itself.
        EXPECT_TRUE(solid);
    }
}

TEST_F(DlgAttrFill, ABackgroundPickChecksHatchAndAColourPickMakesTransparentSolid) {
    ObjRecord* a = box(100, 100, 200, 200);
    // A transparent start, pattern 0, lets both picks show that they change the kind as well as
    // the colour.
    a->fill = {0, 0, 20, 0};
    select({a});
    int after_bg[3] = {}, kind_bg = -1, after_colour[3] = {}, kind_colour = -1;
    hook.next = [&](DlgRecord* d) {
        pick_colour(d, DLGA_FILL_BACKGROUND, 40);
        for (int i = 0; i < 3; ++i)
            after_bg[i] = checked(d, DLGA_FILL_SOLID + i);
        kind_bg = (int)value(d, DLGA_FILL_SAMPLE, CTLS_6);
        // A colour pick leaves a hatch alone, so the test goes back to Transparent first to reach
        // the case where the pick switches to Solid.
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
    // The background picked in the first step is kept in the record although the fill ended as
    // solid.
    EXPECT_EQ(a->fill.background, 40u);
    EXPECT_EQ(undo_kind(), UNDO_FILL_STYLE);
    trigger(4136);
    EXPECT_EQ(a->fill.pattern, 0u);
    EXPECT_EQ(a->fill.colour, 20u);
}

TEST_F(DlgAttrFill, ADoubleClickOnTheColourChooserEndsWithOk) {
    // The fill starts transparent with colour 63, so a changed colour and pattern 1 can both be
    // traced to the double click.
    ctx->fill = {0, 0, 63, 48};
    hook.script_dialog(DLGA_FILL, {act(UiDlgAction::DBLCLICK, DLGA_FILL_COLOUR)});
    trigger(4171);
    // The script has no click on OK; the double click alone must give result 1200.
    EXPECT_EQ(hook.questions().back(), "dialog 1103 -> 1200");
    EXPECT_NE(ctx->fill.colour, 63u) << "the double-clicked cell";
    EXPECT_EQ(ctx->fill.pattern, 1u) << "a colour on a transparent fill makes it solid";
}

// ---- Screen Color ---------------------------------------------------------------------------

class DlgAttrScreen : public DlgAttrFixture {};

TEST_F(DlgAttrScreen, TheBackBufferShowsTheNewColourAndNoUndoIsRecorded) {
    // The screen colour is the fill of the first object in the drawing's list; the fixture's
    // helpers append theirs after it.
    ObjRecord* root = drawing->objects;
    // The Screen Color dialog uses the same control id for its chooser as the Fill dialog does.
    hook.next = [&](DlgRecord* d) { pick_colour(d, DLGA_FILL_COLOUR, 9); };
    hook.script_dialog(DLGA_SCREEN_COLOR, {act(UiDlgAction::CLICK, 1200)});
    trigger(4173);
    EXPECT_EQ(root->fill.colour, 9u);
    EXPECT_EQ(root->fill.pattern, 1u);
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
    EXPECT_EQ(undo_kind(), 0);
    // The top byte is masked off here and in the pixel read below, so just the three colour bytes
    // are compared.
    const uint32_t want = gres_standard_colours()[9] & 0xFFFFFF;
    // The surface's dc is used between acquire and release, so the pixel is copied to a local and
    // checked after the release.
    gr_dc_acquire(drawing->surface);
    // The test adds no objects, so nothing of its own covers this point and the pixel shows the
    // screen colour.
    uint32_t px = gdi_get_pixel(drawing->surface->dc, 500, 300) & 0xFFFFFF;
    gr_dc_release(drawing->surface);
    EXPECT_EQ(px, want);
}

TEST_F(DlgAttrScreen, CancelLeavesTheRoot) {
    ObjRecord* root = drawing->objects;
    // A copy and not a reference, because root points at the live object that a faulty Cancel
    // would change.
    const FillRecord before = root->fill;
    hook.next = [&](DlgRecord* d) { pick_colour(d, DLGA_FILL_COLOUR, 9); };
    hook.script_dialog(DLGA_SCREEN_COLOR, {act(UiDlgAction::CLICK, 1201)});
    trigger(4173);
    EXPECT_EQ(root->fill.colour, before.colour);
    EXPECT_EQ(root->fill.pattern, before.pattern);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
}

} // namespace

// ---- Text -------------------------------------------------------------------------------

namespace {

// Adds access to list boxes and to the attributes that a TEXT object keeps itself and gives out
// through GOM_QUERY rather than through plain fields.
class DlgAttrText : public DlgAttrFixture {
protected:
    // A line of a list box clicked through QTest; its text.
    static std::string pick_line(DlgRecord* d, int id, int row) {
        auto* l = qobject_cast<QListWidget*>(w(d, id));
        if (!l || row >= l->count())
            return "";
        // The row must be scrolled into view first: its rectangle is in viewport coordinates, and
        // the click goes to the viewport, so a row outside it could not be hit.
        l->scrollToItem(l->item(row));
        QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier,
                          l->visualItemRect(l->item(row)).center());
        return l->item(row)->text().toStdString();
    }
    // The first row whose whole text matches, or -1 when no row does or the control is not a list
    // box.
    static int row_of(DlgRecord* d, int id, const char* text) {
        auto* l = qobject_cast<QListWidget*>(w(d, id));
        for (int i = 0; l && i < l->count(); ++i)
            if (l->item(i)->text() == text)
                return i;
        return -1;
    }
    // The query carries the address and size of f, and the object fills it in. It starts zeroed,
    // so an unanswered query gives an empty face and height 0.
    TextFontRecord font_of(ObjRecord* o) {
        TextFontRecord f{};
        GobjQuery q = {TEXT_SC_FONT, (int16_t)sizeof f, &f};
        gobj_send(drawing, o, GOM_QUERY, &q);
        return f;
    }
    // The answer is the return value of gobj_send; v merely gives the query a buffer and is not
    // read.
    int query(ObjRecord* o, int16_t code) {
        int32_t v = 0;
        GobjQuery q = {code, (int16_t)sizeof v, &v};
        return gobj_send(drawing, o, GOM_QUERY, &q);
    }
};

// Each flag control toggles its bit in the sample; Clip is checked while
// 0x40 is clear; the alignment buttons are exclusive in their group.
TEST_F(DlgAttrText, EachControlTogglesItsFlagInTheSample) {
    // The start value 0x4140 is 0x4000 (button 1585), 0x100 (button 1580) and 0x40 (no clipping).
    // A click on 1581 replaces 0x100 by 0x200 and leaves the other group alone, giving 0x4240;
    // 1583 replaces 0x4000 by 0x1000, giving 0x1140.
    const struct {
        int control;
        uint32_t before;
        uint32_t after;
        int checked; // the control's check state after the click
        std::vector<int> unchecked; // controls unchecked after it
    } cases[] = {
        {1448, 0x4140, 0x4160, 1, {}},
        {1448, 0x4160, 0x4140, 0, {}},
        {1449, 0x4140, 0x4141, 1, {}},
        {1450, 0x4140, 0x4142, 1, {}},
        {1451, 0x4140, 0x14140, 1, {}},
        {1452, 0x4140, 0x24140, 1, {}},
        {1456, 0x4140, 0x44140, 1, {}},
        {1457, 0x4140, 0x4100, 1, {}},  // clipping on: the bit cleared
        {1457, 0x4100, 0x4140, 0, {}},
        {1581, 0x4140, 0x4240, 1, {1580, 1582}},
        {1582, 0x4240, 0x4440, 1, {1580, 1581}},
        {1580, 0x4440, 0x4140, 1, {1581, 1582}},
        {1583, 0x4140, 0x1140, 1, {1584, 1585}},
        {1584, 0x1140, 0x2140, 1, {1583, 1585}},
        {1585, 0x2140, 0x4140, 1, {1583, 1584}},
        {1580, 0x4140, 0x4140, 1, {1581, 1582}}, // the chosen one again stays chosen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.control) + " from " + std::to_string(c.before));
        // Nothing is selected, so the dialog starts from the current flags in ctx.
        ctx->text_style = c.before;
        uint32_t flags = 0;
        int state = -1;
        std::vector<int> others;
        hook.next = [&](DlgRecord* d) {
            click(d, c.control);
            // The flags are read from the sample straight after the click, before the run ends
            // with Cancel and drops them.
            flags = (uint32_t)value(d, DLGA_TEXT_SAMPLE, CTLS_FLAGS);
            state = checked(d, c.control);
            for (int u : c.unchecked)
                others.push_back(checked(d, u));
        };
        trigger(4172);
        EXPECT_EQ(flags, c.after);
        EXPECT_EQ(state, c.checked);
        for (int o : others)
            EXPECT_EQ(o, 0);
        EXPECT_EQ(ctx->text_style, c.before) << "Cancel keeps the current flags";
    }
}

TEST_F(DlgAttrText, OkGivesATextItsFaceHeightColoursAlignmentOpaqueAndBorder) {
    ObjRecord* t = text(200, 300, "Pump 1");
    select({t});
    const ObjRect before = t->rect;
    std::string face;
    hook.next = [&](DlgRecord* d) {
        auto* l = qobject_cast<QListWidget*>(w(d, DLGA_TEXT_FONT));
        ASSERT_TRUE(l && l->count() > 1);
        // Picks a row other than the current one, so that the face really changes; this is why the
        // list needs at least two entries.
        int row = l->currentRow() == 0 ? 1 : 0;
        face = pick_line(d, DLGA_TEXT_FONT, row);
        // The size is looked up by its text, because the row number is not the height.
        pick_line(d, DLGA_TEXT_SIZE, row_of(d, DLGA_TEXT_SIZE, "40"));
        click(d, 1448);      // Bold
        click(d, 1452);      // Border
        click(d, 1582);      // Right
        click(d, 1583);      // Top
        pick_colour(d, DLGA_TEXT_COLOUR, 12);
        // Opaque, control 1451, is not clicked here; the background pick must set it.
        pick_colour(d, DLGA_TEXT_BACKGROUND, 30); // also Opaque
    };
    hook.script_dialog(DLGA_TEXT, {act(UiDlgAction::CLICK, 1200)});
    t->line = {0, 0, 5, 1}; // the border colour the dialog starts from
    trigger(4172);
    // An ASSERT inside the hook leaves just the lambda. An empty face tells that it stopped early
    // or that no row was clicked, and ends the test here.
    ASSERT_FALSE(face.empty());
    TextFontRecord f = font_of(t);
    EXPECT_EQ(std::string(f.face), face);
    EXPECT_EQ(f.height, 40);
    EXPECT_TRUE(f.style & 0x20) << "bold";
    EXPECT_EQ(query(t, TEXT_SC_COLOUR), 12);
    // The alignment query gives the bits of both groups together, without the bold or clipping
    // flags.
    EXPECT_EQ(query(t, TEXT_SC_ALIGN), TEXT_F_RIGHT | TEXT_F_TOP);
    EXPECT_EQ(t->fill.pattern, 1u) << "opaque";
    // An opaque text is a solid fill in the background colour, so cell 30 appears as both colour
    // and background.
    EXPECT_EQ(t->fill.colour, 30u);
    EXPECT_EQ(t->fill.background, 30u);
    EXPECT_EQ(t->line.style, 1) << "border";
    EXPECT_EQ(t->line.colour, 5) << "the border colour";
    // The fixture makes the text 16 high; the object's rectangle has to be worked out again after
    // the change to 40.
    EXPECT_GT(t->rect.y2 - t->rect.y1, before.y2 - before.y1) << "bounds of the taller font";
    EXPECT_EQ(std::string(ctx->face), face);
    EXPECT_EQ(ctx->text_metrics[2], 40);
    EXPECT_EQ(undo_kind(), UNDO_TEXT_ATTRIBUTES);
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
}

// Undo after Text puts a plain TEXT's own font, colour, alignment and
// records back, not only the editor's current attributes.
TEST_F(DlgAttrText, UndoPutsTheTextsOwnFontBack) {
    ObjRecord* t = text(200, 300, "Pump 2");
    select({t});
    // This runs before the copies below are taken, so whatever it changes is part of the starting
    // state and is not mistaken for an effect of the dialog.
    ed_attrs_from_selection(ctx);
    const TextFontRecord f0 = font_of(t);
    const intptr_t colour0 = query(t, TEXT_SC_COLOUR), align0 = query(t, TEXT_SC_ALIGN);
    const FillRecord fill0 = t->fill;
    const ObjRect rect0 = t->rect;
    hook.next = [&](DlgRecord* d) {
        pick_line(d, DLGA_TEXT_SIZE, row_of(d, DLGA_TEXT_SIZE, "40"));
        click(d, 1448); // Bold
        click(d, 1582); // Right
        pick_colour(d, DLGA_TEXT_COLOUR, 12);
        pick_colour(d, DLGA_TEXT_BACKGROUND, 30);
    };
    hook.script_dialog(DLGA_TEXT, {act(UiDlgAction::CLICK, 1200)});
    trigger(4172);
    // Makes sure the dialog did change the text from 16 to 40; otherwise the checks after the undo
    // would pass without an undo.
    ASSERT_EQ(font_of(t).height, 40);
    trigger(4136);
    const TextFontRecord f1 = font_of(t);
    EXPECT_STREQ(f1.face, f0.face);
    EXPECT_EQ(f1.height, f0.height);
    EXPECT_EQ(f1.style, f0.style);
    EXPECT_EQ(query(t, TEXT_SC_COLOUR), colour0);
    EXPECT_EQ(query(t, TEXT_SC_ALIGN), align0);
    EXPECT_EQ(t->fill.pattern, fill0.pattern);
    EXPECT_EQ(t->fill.colour, fill0.colour);
    EXPECT_EQ(t->rect.y2 - t->rect.y1, rect0.y2 - rect0.y1) << "the bounds of the old font";
}

TEST_F(DlgAttrText, ACompositeGetsTheFillAndLineRecordsThroughItsMembers) {
    // The text must be loose, since composite links it to its parent and siblings itself and
    // appends just the group to the drawing.
    ObjRecord* t = loose_text(200, 300, "Valve");
    ObjRecord* g = composite({t});
    select({g});
    hook.next = [&](DlgRecord* d) {
        click(d, 1451); // Opaque
        click(d, 1452); // Border
        pick_colour(d, DLGA_TEXT_BACKGROUND, 22);
    };
    hook.script_dialog(DLGA_TEXT, {act(UiDlgAction::CLICK, 1200)});
    // Slot 2 of the current colours supplies the border colour for a composite; the 7 has to
    // arrive in the member's line record.
    ctx->text_colours[2] = 7;
    trigger(4172);
    // The undo record put a copy in the composite's place.
    ObjRecord* now = ctx->selection[0];
    ASSERT_NE(now, nullptr);
    // The member is taken from the copy, because t still belongs to g, which the copy has
    // replaced.
    ObjRecord* member = gobj_group_first(now, nullptr);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->fill.pattern, 1u);
    EXPECT_EQ(member->fill.colour, 22u);
    EXPECT_EQ(member->line.style, 1);
    EXPECT_EQ(member->line.colour, 7);
    trigger(4136);
    // Undo brings back the same object and not another copy, so pointers to g taken before the
    // dialog are valid again.
    EXPECT_EQ(ctx->selection[0], g) << "undo puts the composite back";
    // The member of g still has pattern 0, which shows that the dialog wrote to the copy's member
    // alone.
    EXPECT_EQ(gobj_group_first(g, nullptr)->fill.pattern, 0u);
}

TEST_F(DlgAttrText, AnAnimatedTextStaysSolidAndClipped) {
    ObjRecord* t = text(200, 300, "Level");
    animate(t);
    t->fill.pattern = 1;
    select({t});
    ctx->text_style = 0x4140; // no clipping asked
    // Both start true, the opposite of what is expected, so a hook that did not run would fail the
    // test.
    bool opaque_on = true, clip_on = true;
    int clip = -1;
    hook.next = [&](DlgRecord* d) {
        opaque_on = enabled(d, 1451);
        clip_on = enabled(d, 1457);
        clip = checked(d, 1457);
    };
    hook.script_dialog(DLGA_TEXT, {act(UiDlgAction::CLICK, 1200)});
    trigger(4172);
    EXPECT_FALSE(opaque_on);
    EXPECT_FALSE(clip_on);
    EXPECT_EQ(clip, 1);
    EXPECT_EQ(t->fill.pattern, 1u) << "solid although Opaque is clear";
    // Bit 0x40 means no clipping, so clear means clipped. The flags asked for had it set (0x4140),
    // and the animation overrides them.
    EXPECT_EQ(font_of(t).style & 0x40, 0) << "clipped although the flags say no clipping";
}

TEST_F(DlgAttrText, CancelChangesNothing) {
    ObjRecord* t = text(200, 300, "Flow");
    select({t});
    ed_attrs_from_selection(ctx);
    const TextFontRecord f0 = font_of(t);
    const FillRecord fill0 = t->fill;
    // The face lives in an array inside ctx that OK would overwrite, so its bytes are copied and
    // not just pointed to.
    char face0[ED_FACE_SIZE];
    std::memcpy(face0, ctx->face, sizeof face0);
    const uint32_t style0 = ctx->text_style;
    hook.next = [&](DlgRecord* d) {
        click(d, 1448);
        click(d, 1451);
        pick_colour(d, DLGA_TEXT_COLOUR, 12);
        // Which size row 30 holds does not matter, as the run is cancelled and the font must stay
        // as it was.
        pick_line(d, DLGA_TEXT_SIZE, 30);
    };
    hook.script_dialog(DLGA_TEXT, {act(UiDlgAction::CLICK, 1201)});
    trigger(4172);
    const TextFontRecord f1 = font_of(t);
    EXPECT_EQ(std::memcmp(&f0, &f1, sizeof f0), 0);
    EXPECT_EQ(t->fill.pattern, fill0.pattern);
    EXPECT_STREQ(ctx->face, face0);
    EXPECT_EQ(ctx->text_style, style0);
    EXPECT_EQ(undo_kind(), 0);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
}

TEST_F(DlgAttrText, TheFontListHoldsOnlyFacesTheAttributesCanKeep) {
    int longest = 0, count = 0, current = -2;
    hook.next = [&](DlgRecord* d) {
        auto* l = qobject_cast<QListWidget*>(w(d, DLGA_TEXT_FONT));
        // The length is counted in UTF-8 bytes and not in characters, as the face is kept as a
        // char string: sixteen two-byte letters make 32 and would be too long.
        for (int i = 0; l && i < l->count(); ++i)
            longest = std::max<int>(longest, (int)l->item(i)->text().toUtf8().size());
        count = l ? l->count() : 0;
        // The difference is 0 when the current row is the one with the current face. A face
        // missing from the list gives a negative number, and -2 also stands for no list or no
        // current row.
        current = l && l->currentItem() ? row_of(d, DLGA_TEXT_FONT, ctx->face) - l->currentRow() : -2;
    };
    trigger(4172);
    // An empty list would pass the length check with longest still 0, so the count is checked as
    // well.
    EXPECT_GT(count, 0);
    EXPECT_LE(longest, 31);
    EXPECT_EQ(current, 0) << "the current face is selected";
}

} // namespace
