// Tests of the view commands: the page, grid and snap dialog (its checks,
// the square grid, what OK and Cancel keep) and the grid and snap toggles.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <QLineEdit>

#include <cstring>
#include <string>

#include "anim/anim.h"
#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "platform/gdi/gdi.h"
#include "src/drafon/dialogs/dlg_table.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_view.h"
#include "platform/gui/gui.h"

namespace {

// Builds scripted dialog input, runs the editor's view commands on a live drawing, and checks the
// context, the drawing record, the windows and the painted pixels afterwards. A test fills in the
// state a command reads, queues actions with ui.script_dialog or sends mouse events, calls the
// command, then compares fields, the log read through asked() and the repaint counter. The
// fixtures build on each other: EdView opens a drawing, EdViewActual adds a view record,
// EdViewZoom activates the window, and EdViewPaint and EdViewTitle extend those. Each set-up step
// relies on the one before it, so derived fixtures stop when the base set-up has failed.
UiDlgAction text(int control, const std::string& value) {
    return UiDlgAction{UiDlgAction::TEXT, control, -1, value};
}
UiDlgAction click(int control) {
    return UiDlgAction{UiDlgAction::CLICK, control, -1, ""};
}

// The drawing gets a ROOT (an editing view paints nothing without one).
void with_root(DrawingRecord* d) {
    // An existing object list is kept; a ROOT is created only for a drawing that has none.
    if (!d->objects)
        d->objects = gobj_create(d, "ROOT");
    // A failed ASSERT returns from this helper only, so the calling test or SetUp still runs on.
    ASSERT_NE(d->objects, nullptr);
}

// Starts the editor with one current drawing of 1024 x 768 units. The expected numbers in the grid
// tests follow from that page: a spacing of 16 gives 64 grids across and 48 down.
class EdView : public EdFixture {
protected:
    EdInstall inst;
    // Stays null until the editor has started; TearDown tests it for that reason.
    EditorContext* ctx = nullptr;
    // Belongs to the context's list of drawings and is freed from there in TearDown, not through
    // this pointer.
    DrawingRecord* drawing = nullptr;
    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(start(inst, {}), 0);
        ctx = ed_context;
        ASSERT_NE(ctx, nullptr);
        drawing = ed_add_drawing_window(ctx);
        ASSERT_NE(drawing, nullptr);
        // The commands receive just the context and find their drawing through ctx->current.
        ctx->current = drawing;
        with_root(drawing);
        drawing->design_width = 1024;
        drawing->design_height = 768;
        // Starts unmodified, so a test can tell whether a command set the flag.
        drawing->window_flags &= ~DRW_W_MODIFIED;
        // Drops what start-up logged, because the tests compare the whole list that asked()
        // returns.
        ui.clear();
    }
    void TearDown() override {
        if (ctx) {
            // A test may end with a mode still set; it is cleared before the drawing it works on
            // goes away.
            ctx->mode = nullptr;
            // The head of the list is read again on each pass, so the loop ends because these
            // calls take the drawing off the list. The view is destroyed while its record still
            // exists.
            while (DrawingRecord* d = ctx->drawings) {
                ed_destroy_drawing_view(ctx, d);
                drw_free(d);
            }
        }
        EdFixture::TearDown();
    }
    // The grid settings as one comparable record.
    std::vector<int> settings() const {
        // The page size is included, and ctx->flags brings in the square, snap and show bits, so
        // one comparison covers all that the dialog can change here.
        return {ctx->grid_step[0], ctx->grid_step[1], ctx->grid_count[0], ctx->grid_count[1],
                ctx->snap[0],      ctx->snap[1],      ctx->dotted_grid,   ctx->flags,
                drawing->design_width, drawing->design_height};
    }
};

// A count of 0 means not yet worked out: opening the dialog divides the page by the spacing, 1024
// / 16 = 64 and 768 / 16 = 48. The counts stay in the context even though the dialog is left by
// Escape.
TEST_F(EdView, GridDialogStartsWithCountsDerivedFromThePageAndTheSpacings) {
    ASSERT_EQ(ctx->grid_count[0], 0);
    ed_cmd_grid(ctx, 0); // unscripted: Escape
    EXPECT_EQ(ctx->grid_count[0], 1024 / 16);
    EXPECT_EQ(ctx->grid_count[1], 768 / 16);
    // The second number is the dialog's result: 1201 after Cancel or Escape, 1200 after an
    // accepted OK.
    EXPECT_EQ(asked("dialog"), std::vector<std::string>{"dialog 1104 -> 1201"});
}

TEST_F(EdView, SixtyFourGridsAcrossGiveSpacingSixteenAndSquareFortyEightDown) {
    // The click below flips the check box, so it must start unchecked for the click to turn the
    // square grid on.
    ctx->flags &= ~ED_F_SQUARE_GRID;
    // The vertical count of 32 is typed first and then overruled: 1024 / 64 gives a spacing of 16,
    // and the same spacing down gives 768 / 16 = 48.
    ui.script_dialog(ED_DLG_GRID, {text(ED_GRID_COUNT_X, "64"), text(ED_GRID_COUNT_Y, "32"),
                                   click(ED_GRID_SQUARE), click(DLG_ID_OK)});
    ed_cmd_grid(ctx, 0);
    EXPECT_EQ(asked("dialog"), std::vector<std::string>{"dialog 1104 -> 1200"});
    EXPECT_EQ(ctx->grid_step[0], 16);
    EXPECT_EQ(ctx->grid_step[1], 16);
    EXPECT_EQ(ctx->grid_count[1], 48);
    EXPECT_TRUE(ctx->flags & ED_F_SQUARE_GRID);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED) << "the page size did not change";
}

TEST_F(EdView, WithoutTheSquareGridEachSideHasItsOwnCountAndSnap) {
    ctx->flags &= ~ED_F_SQUARE_GRID;
    // The width is typed after the counts, and the spacing still comes from the new width, 2048 /
    // 64 = 32. The vertical side keeps its own spacing, 768 / 32 = 24.
    ui.script_dialog(ED_DLG_GRID, {text(ED_GRID_COUNT_X, "64"), text(ED_GRID_COUNT_Y, "32"),
                                   text(ED_GRID_SNAP_X, "4"), text(ED_GRID_SNAP_Y, "3"),
                                   click(ED_GRID_SOLID), click(ED_GRID_SNAP_ON),
                                   text(ED_GRID_WIDTH, "2048"), click(DLG_ID_OK)});
    ed_cmd_grid(ctx, 0);
    EXPECT_EQ(ctx->grid_step[0], 2048 / 64);
    EXPECT_EQ(ctx->grid_step[1], 768 / 32);
    EXPECT_EQ(ctx->snap[0], 4);
    EXPECT_EQ(ctx->snap[1], 3);
    EXPECT_EQ(ctx->dotted_grid, 0) << "solid lines checked";
    // A single click on the snap box switches snap off, which relies on it being on after
    // start-up.
    EXPECT_FALSE(ctx->flags & ED_F_SNAP);
    EXPECT_EQ(drawing->design_width, 2048);
    // A changed page size belongs to the drawing and marks it modified; the grid settings live in
    // the context and do not.
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
}

// Each refused value shows its box and keeps the dialog (the script's
// Escape ends it) and the settings.
TEST_F(EdView, EachRefusedValueShowsItsBoxAndKeepsTheDialog) {
    struct Row {
        int control;
        const char* value;
        const char* box;
    };
    // The high values lie one past their limit: 1025 grids on 1024 units, 769 on 768, 65 snap
    // points on 64 grids and 49 on 48.
    const Row rows[] = {
        {ED_GRID_WIDTH, "-1", "box BADPAGE | badpagex -> OK"},
        {ED_GRID_HEIGHT, "-5", "box BADPAGE | badpagey -> OK"},
        {ED_GRID_COUNT_X, "-2", "box BADGRIDX | badgridneg -> OK"},
        {ED_GRID_COUNT_X, "", "box BADGRIDX | badgridzero -> OK"},
        {ED_GRID_COUNT_X, "1025", "box BADGRIDX | badgridhigh -> OK"},
        {ED_GRID_COUNT_Y, "0", "box BADGRIDY | badgridzero -> OK"},
        {ED_GRID_COUNT_Y, "769", "box BADGRIDY | badgridhigh -> OK"},
        {ED_GRID_SNAP_X, "0", "box BADSNAPX | badsnapzero -> OK"},
        {ED_GRID_SNAP_X, "65", "box BADSNAPX | badsnaphigh -> OK"},
        {ED_GRID_SNAP_Y, "-1", "box BADSNAPY | badsnapneg -> OK"},
        {ED_GRID_SNAP_Y, "49", "box BADSNAPY | badsnaphigh -> OK"},
    };
    // With the square grid on, the vertical fields are locked and follow the horizontal ones, so
    // the rows for that side could not be tried.
    ctx->flags &= ~ED_F_SQUARE_GRID;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.box);
        ui.clear();
        // The snap limits depend on these counts, so each row starts from 64 and 48.
        ctx->grid_count[0] = 64;
        ctx->grid_count[1] = 48;
        const std::vector<int> before = settings();
        ui.script_dialog(ED_DLG_GRID, {text(r.control, r.value), click(DLG_ID_OK)});
        ed_cmd_grid(ctx, 0);
        // "box CAPTION | TEXT -> OK" with the keys' catalogue texts.
        std::string keys = std::string(r.box).substr(4);
        // For "BADPAGE | badpagex -> OK" the caption key is "BADPAGE", up to the first blank, and
        // the text key is "badpagex", from after the bar to the next blank.
        std::string cap = keys.substr(0, keys.find(' '));
        std::string txt = keys.substr(keys.find("| ") + 2);
        txt = txt.substr(0, txt.find(' '));
        // The expected box is built from the same catalogue, so the comparison below would not by
        // itself reveal a key without a text.
        EXPECT_STRNE(msg_lookup(txt.c_str()), txt.c_str()) << "the key has a text";
        EXPECT_EQ(asked("box"), std::vector<std::string>{std::string("box ") + msg_lookup(cap.c_str()) +
                                                         " | " + msg_lookup(txt.c_str()) + " -> OK"});
        EXPECT_EQ(asked("dialog"), std::vector<std::string>{"dialog 1104 -> 1201"});
        // Nothing typed before the refusal may reach the context or the drawing, not even the
        // value that was refused.
        EXPECT_EQ(settings(), before);
    }
}

// Each count at its limit is taken: as many grids as the page has units,
// as many snap points as the side has grids.
TEST_F(EdView, GridAndSnapCountsAtTheirLimitAreAccepted) {
    struct Row {
        const char* what;
        std::vector<UiDlgAction> fields;
    };
    // The accepted side of the limits refused above: 1024 grids on 1024 units leave a spacing of
    // 1, and 64 snap points on 64 grids are still allowed.
    const Row rows[] = {
        {"grids across = width", {text(ED_GRID_COUNT_X, "1024"), text(ED_GRID_SNAP_X, "1")}},
        {"grids down = height", {text(ED_GRID_COUNT_Y, "768"), text(ED_GRID_SNAP_Y, "1")}},
        {"snap across = grids", {text(ED_GRID_COUNT_X, "64"), text(ED_GRID_SNAP_X, "64")}},
        {"snap down = grids", {text(ED_GRID_COUNT_Y, "48"), text(ED_GRID_SNAP_Y, "48")}},
    };
    ctx->flags &= ~ED_F_SQUARE_GRID;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ui.clear();
        // An accepted OK stores the row's counts, so they are put back before the next row.
        ctx->grid_count[0] = 64;
        ctx->grid_count[1] = 48;
        std::vector<UiDlgAction> acts = r.fields;
        acts.push_back(click(DLG_ID_OK));
        ui.script_dialog(ED_DLG_GRID, acts);
        ed_cmd_grid(ctx, 0);
        EXPECT_EQ(asked("box"), std::vector<std::string>{});
        EXPECT_EQ(asked("dialog"), std::vector<std::string>{"dialog 1104 -> 1200"});
    }
}

TEST_F(EdView, CancelAfterMakeGridsSquareChangesNothing) {
    ctx->flags &= ~ED_F_SQUARE_GRID;
    ctx->grid_count[0] = 64;
    // Deliberately not square: with 64 across, the dialog's own field changes to 48 down. If that
    // working value leaked into the context, it would show against this 32.
    ctx->grid_count[1] = 32;
    const std::vector<int> before = settings();
    ui.script_dialog(ED_DLG_GRID, {click(ED_GRID_SQUARE), click(DLG_ID_CANCEL)});
    ed_cmd_grid(ctx, 0);
    EXPECT_EQ(asked("dialog"), std::vector<std::string>{"dialog 1104 -> 1201"});
    EXPECT_EQ(settings(), before);
}

// Turning the square grid on in the dialog: the vertical side follows a
// usable horizontal count and is locked; a count that gives no spacing
// (0, negative, above the width) leaves the fields as they are.
TEST_F(EdView, MakeGridsSquareFollowsOnlyAUsableHorizontalCount) {
    struct Row {
        const char* count_x;
        const char* count_y; // 1471 afterwards
        const char* snap_y;  // 1475 afterwards
    };
    // In the first row 1024 / 64 = 16 and 768 / 16 = 48, and the vertical snap takes the
    // horizontal 3. The other rows keep the 7 and 5 typed below.
    const Row rows[] = {
        {"64", "48", "3"}, {"0", "7", "5"}, {"", "7", "5"}, {"-4", "7", "5"}, {"2000", "7", "5"},
    };
    // The dialog is created directly here rather than through ed_cmd_grid, so the test registers
    // the dialogs itself.
    ed_view_register_dialogs();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count_x);
        DlgRecord* dlg = ed_dlg_create(ED_DLG_GRID, ed_grid_dialog_callback);
        ASSERT_NE(dlg, nullptr);
        ed_set_item_text(dlg, ED_GRID_WIDTH, "1024");
        ed_set_item_text(dlg, ED_GRID_HEIGHT, "768");
        ed_set_item_text(dlg, ED_GRID_COUNT_X, r.count_x);
        ed_set_item_text(dlg, ED_GRID_COUNT_Y, "7");
        ed_set_item_text(dlg, ED_GRID_SNAP_X, "3");
        ed_set_item_text(dlg, ED_GRID_SNAP_Y, "5");
        // Calling the callback directly skips the real click, so both the check mark and the state
        // passed in the value are set by hand.
        ed_check_item(dlg, ED_GRID_SQUARE, 1);
        DlgEvent ev{};
        ev.control_id = ED_GRID_SQUARE;
        ev.dialog = dlg;
        DlgButtonValue v{DLGV_CLICKED, 1};
        ed_grid_dialog_callback(&ev, &v, ctx);
        char buf[32];
        ed_get_item_text(dlg, ED_GRID_COUNT_Y, sizeof buf, buf);
        EXPECT_STREQ(buf, r.count_y);
        ed_get_item_text(dlg, ED_GRID_SNAP_Y, sizeof buf, buf);
        EXPECT_STREQ(buf, r.snap_y);
        // The vertical fields are locked in each row, including those whose count was of no use
        // for a spacing.
        for (int id : {ED_GRID_LABEL_Y, ED_GRID_COUNT_Y, ED_GRID_LABEL_SNAP_Y, ED_GRID_SNAP_Y})
            EXPECT_FALSE(ed_dlg_item(dlg, id)->window->isEnabled()) << id;
        // Unchecking must unlock the same four controls, whatever the horizontal count is.
        ed_check_item(dlg, ED_GRID_SQUARE, 0);
        v.state = 0;
        ed_grid_dialog_callback(&ev, &v, ctx);
        for (int id : {ED_GRID_LABEL_Y, ED_GRID_COUNT_Y, ED_GRID_LABEL_SNAP_Y, ED_GRID_SNAP_Y})
            EXPECT_TRUE(ed_dlg_item(dlg, id)->window->isEnabled()) << id;
        ed_dlg_destroy(dlg);
    }
}

// Open drawings are repainted only when what is drawn changed.
TEST_F(EdView, OkRepaintsEveryOpenDrawingOnlyWhenTheGridChanged) {
    DrawingRecord* other = ed_add_drawing_window(ctx);
    ASSERT_NE(other, nullptr);
    with_root(other);
    other->design_width = 1024;
    other->design_height = 768;
    // The second window is open by now; the dialog is to work on the first drawing.
    ctx->current = drawing;
    // These counts match the spacing of 16 on both sides, so a plain OK computes the values
    // already stored and there is nothing to repaint.
    ctx->grid_count[0] = 64;
    ctx->grid_count[1] = 48;
    gui_process_events(0); // the new windows' first paint
    int before = ed_repaint_calls();
    ui.script_dialog(ED_DLG_GRID, {click(DLG_ID_OK)});
    ed_cmd_grid(ctx, 0);
    EXPECT_EQ(ed_repaint_calls(), before) << "nothing changed";
    ui.script_dialog(ED_DLG_GRID, {click(ED_GRID_SHOW), click(DLG_ID_OK)});
    ed_cmd_grid(ctx, 0);
    EXPECT_TRUE(ctx->flags & ED_F_GRID);
    // The grid settings are shared through the context, so both open drawings are repainted, not
    // just the current one.
    EXPECT_EQ(ed_repaint_calls(), before + 2);
}

TEST_F(EdView, TogglesFlipTheirFlagAndTheGridRepaintsTheCurrentDrawing) {
    const uint16_t flags = ctx->flags;
    int before = ed_repaint_calls();
    ed_cmd_toggle_grid(ctx, 0);
    EXPECT_EQ(ctx->flags, flags ^ ED_F_GRID);
    EXPECT_EQ(ed_repaint_calls(), before + 1);
    ed_cmd_toggle_snap(ctx, 0);
    EXPECT_EQ(ctx->flags, flags ^ ED_F_GRID ^ ED_F_SNAP);
    // Snap changes how points are placed and not what is drawn, so the counter stays put.
    EXPECT_EQ(ed_repaint_calls(), before + 1);
    // This mode is a global outside the context, so it is toggled twice to leave it as it was
    // found. The comparison with !vars needs it to be 0 or 1.
    const int vars = anim_template_var_mode;
    ed_cmd_template_vars(ctx, 0);
    EXPECT_EQ(anim_template_var_mode, !vars);
    ed_cmd_template_vars(ctx, 0);
    EXPECT_EQ(anim_template_var_mode, vars);
    const uint32_t window_flags = drawing->window_flags;
    ed_cmd_toggle_view_flag(ctx, 0);
    EXPECT_EQ(drawing->window_flags, window_flags ^ DRW_W_SCALED);
    // One repaint came from the grid and one from the view flag; the two template variable toggles
    // added none.
    EXPECT_EQ(ed_repaint_calls(), before + 2);
}

} // namespace

namespace {

// Gives the drawing a view record, which holds the origin, size and flags that the actual-size
// view and its scroll bars work on.
class EdViewActual : public EdView {
protected:
    GuiWindow* window = nullptr;
    void SetUp() override {
        EdView::SetUp();
        // A fatal failure in the base SetUp returns from that function alone; without this test
        // the code below could use a null drawing.
        if (HasFatalFailure())
            return;
        drawing->info = static_cast<ViewRecord*>(gobj_mem_alloc(sizeof(ViewRecord)));
        ASSERT_NE(drawing->info, nullptr);
        // All zero means the whole-drawing view with its origin at 0, the state the tests start
        // from.
        std::memset(drawing->info, 0, sizeof(ViewRecord));
        window = ed_drawing_window(drawing);
        ASSERT_NE(window, nullptr);
    }
    // The size of the client area is read at run time, so the tests state their sizes as multiples
    // of it.
    void mdi_size(int* w, int* h) { gui_client_size(ed_mdi_client(), w, h); }
};

// A window record larger than the MDI client: the window is limited to
// it and each bar ranges over the part of the view that is missing.
TEST_F(EdViewActual, AWindowLargerThanTheFrameGetsBarsWithTheMissingRanges) {
    int mw = 0, mh = 0;
    mdi_size(&mw, &mh);
    ASSERT_GT(mw, 0);
    // A view of 16384 each way comes out as the full screen size, so doubling the screen makes the
    // view twice as large as the client area. For a client 800 wide the view is 1600 wide.
    ui.set_screen_size(mw * 2, mh * 2);
    ed_view_resize(ctx, drawing, 16384, 16384, ED_VIEW_ACTUAL);
    EXPECT_EQ(drawing->info->width, mw * 2);
    EXPECT_EQ(drawing->info->height, mh * 2);
    ASSERT_TRUE(gui_scroll_bar_shown(window, GUI_SB_HORZ));
    ASSERT_TRUE(gui_scroll_bar_shown(window, GUI_SB_VERT));
    int cw = 0, ch = 0;
    gui_client_size(window, &cw, &ch);
    EXPECT_LE(cw, mw);
    EXPECT_LE(ch, mh);
    // Starting at -1 makes the check for 0 fail if the call leaves the variables untouched.
    int lo = -1, hi = -1;
    gui_get_scroll_range(window, GUI_SB_HORZ, &lo, &hi);
    EXPECT_EQ(lo, 0);
    // The range is the hidden part: with a view of 1600 and a visible width of 780 the bar runs
    // from 0 to 820.
    EXPECT_EQ(hi, mw * 2 - cw);
    gui_get_scroll_range(window, GUI_SB_VERT, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, mh * 2 - ch);
    // ed_scrollbars returns 1 when it changed something and 0 when bars and origin already fit, so
    // a second call must have no effect.
    EXPECT_EQ(ed_scrollbars(ctx, drawing), 0) << "nothing left to change";

    // Back to the whole drawing: both bars go, the origin returns to 0.
    drawing->info->x = 40;
    drawing->info->flags &= ~ED_VIEW_ACTUAL;
    EXPECT_EQ(ed_scrollbars(ctx, drawing), 1);
    EXPECT_FALSE(gui_scroll_bar_shown(window, GUI_SB_HORZ));
    EXPECT_FALSE(gui_scroll_bar_shown(window, GUI_SB_VERT));
    EXPECT_EQ(drawing->info->x, 0);
}

TEST_F(EdViewActual, AWindowThatFitsHasNoBars) {
    int mw = 0, mh = 0;
    mdi_size(&mw, &mh);
    // At half the client size the view fits in both directions, which makes bars unnecessary.
    ui.set_screen_size(mw / 2, mh / 2);
    ed_view_resize(ctx, drawing, 16384, 16384, ED_VIEW_ACTUAL);
    EXPECT_FALSE(gui_scroll_bar_shown(window, GUI_SB_HORZ));
    EXPECT_FALSE(gui_scroll_bar_shown(window, GUI_SB_VERT));
    // A maximized window would fill the client area, and the size check below would no longer
    // measure the view.
    EXPECT_EQ(gui_mdi_is_maximized(window), 0);
    int cw = 0, ch = 0;
    gui_client_size(window, &cw, &ch);
    // For a client 800 wide the view is 400 and the window's client area 402.
    EXPECT_EQ(cw, mw / 2 + 2) << "the whole view and its margin in the client area";
    EXPECT_EQ(ch, mh / 2 + 2);
}

TEST_F(EdViewActual, ScrollingToTheSamePositionRepaintsNothing) {
    int before = ed_repaint_calls();
    // The origin is 0 from the cleared record, so this asks for the position already held: the
    // result is 0 and nothing is painted.
    EXPECT_EQ(ed_scroll(ctx, drawing, 0, 1), 0);
    EXPECT_EQ(ed_repaint_calls(), before);
    // With 1 as the last argument the position goes to the horizontal origin, info->x.
    EXPECT_EQ(ed_scroll(ctx, drawing, 30, 1), 1);
    EXPECT_EQ(drawing->info->x, 30);
    EXPECT_EQ(ed_repaint_calls(), before + 1);
    EXPECT_EQ(ed_scroll(ctx, drawing, 30, 1), 0);
    EXPECT_EQ(ed_repaint_calls(), before + 1);
}

} // namespace

namespace {

// F7 between the views: the bars go in the whole drawing and come back in
// actual size; a scrolled position beyond a new range moves to its end.
TEST_F(EdViewActual, ToggleBetweenViewsHidesAndBringsBackTheBars) {
    int mw = 0, mh = 0;
    mdi_size(&mw, &mh);
    ui.set_screen_size(mw * 2, mh * 2);
    ed_view_resize(ctx, drawing, 16384, 16384, ED_VIEW_ACTUAL);
    ASSERT_TRUE(gui_scroll_bar_shown(window, GUI_SB_HORZ));
    ed_cmd_toggle_actual_whole(ctx, 0);
    EXPECT_FALSE(drawing->info->flags & ED_VIEW_ACTUAL);
    EXPECT_FALSE(gui_scroll_bar_shown(window, GUI_SB_HORZ));
    EXPECT_FALSE(gui_scroll_bar_shown(window, GUI_SB_VERT));
    ed_cmd_toggle_actual_whole(ctx, 0);
    EXPECT_TRUE(gui_scroll_bar_shown(window, GUI_SB_HORZ));
    EXPECT_TRUE(gui_scroll_bar_shown(window, GUI_SB_VERT));

    int lo = 0, hi = 0;
    gui_get_scroll_range(window, GUI_SB_HORZ, &lo, &hi);
    // Moves the bar alone to its end; info->x is not touched, so ed_scrollbars has to bring it
    // into line.
    gui_set_scroll(window, GUI_SB_HORZ, 0, hi, hi);
    drawing->info->width -= 10; // the view shrinks: the old end lies beyond
    EXPECT_EQ(ed_scrollbars(ctx, drawing), 1);
    // Ten units less view make the range ten shorter, so a bar standing at hi is pulled back to hi
    // - 10.
    EXPECT_EQ(gui_get_scroll_pos(window, GUI_SB_HORZ), hi - 10);
    EXPECT_GT(drawing->info->x, 0) << "the origin follows the moved bar";

    ed_cmd_whole_drawing(ctx, 0);
    EXPECT_FALSE(gui_scroll_bar_shown(window, GUI_SB_VERT));
    EXPECT_EQ(drawing->info->x, 0);
}

} // namespace

// ---- Zoom ------------------------------------------------------------------------

namespace {

// Valid only while the first object is the ROOT, which with_root provides; the cast itself checks
// nothing.
RootData* root_data_of(DrawingRecord* d) {
    return static_cast<RootData*>(gobj_data(d->objects));
}

class EdViewZoom : public EdView {
protected:
    void SetUp() override {
        EdView::SetUp();
        if (HasFatalFailure())
            return;
        // Activation is worked off before the test body, because a change of the active drawing
        // empties the selection that a test may set by hand.
        gui_mdi_activate(ed_drawing_window(drawing));
        gui_process_events(0);
    }
};

TEST_F(EdViewZoom, ZoomOnObjectShowsTheSelectionWithAMarginAndZoomOutTheWhole) {
    ed_cmd_zoom_object(ctx, 0);
    EXPECT_FALSE(drawing->flags & DRW_F_ZOOMED) << "nothing selected: nothing happens";

    // The zoom command reads the count and the bounds, so no real object is needed for this test.
    ctx->selection_count = 1;
    ctx->selection_rect = ObjRect{200, 300, 100, 250};
    int32_t mx = 0, my = 0;
    // Ten pixels in logical units, measured before zooming: the same ten pixels cover fewer units
    // in the zoomed view.
    gdraw_ten_pixel_size(drawing, &mx, &my);
    ASSERT_GT(mx, 0);
    // The items the zoom commands switch, as the menu module puts them on
    // the frame's bar.
    GuiMenu* bar = gui_get_menu(ed_frame_gui_window());
    for (int id : {4227, 4228, 4212})
        gui_menu_append(bar, id, "item", 0);
    auto grayed = [&](int id) { return (gui_menu_state(bar, id) & GUI_MF_GRAYED) != 0; };
    ed_cmd_zoom_object(ctx, 0);
    EXPECT_FALSE(grayed(4228)) << "Zoom Out";
    EXPECT_TRUE(grayed(4212)) << "Animation Test";
    EXPECT_TRUE(drawing->flags & DRW_F_ZOOMED);
    // The zoom is held in two places, DRW_F_ZOOMED on the drawing and ROOT_F_ZOOM with its
    // rectangle in the ROOT's data. Both have to be set and cleared together.
    RootData* r = root_data_of(drawing);
    EXPECT_TRUE(r->flags & ROOT_F_ZOOM);
    const int32_t expect[4] = {100 + 2 * mx + 1, 50 + 2 * my + 1, 200 - mx, 300 - my};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(r->zoom[i], expect[i]) << i;

    ed_cmd_zoom_out(ctx, 0);
    EXPECT_FALSE(drawing->flags & DRW_F_ZOOMED);
    EXPECT_FALSE(r->flags & ROOT_F_ZOOM);
    EXPECT_TRUE(grayed(4228));
    EXPECT_FALSE(grayed(4212));
    EXPECT_FALSE(grayed(4227)) << "something is selected";
}

// Zoom on Area: a click or a rectangle under 2 units beeps and keeps the
// view; a dragged rectangle is shown and Select Object follows.
int select_calls = 0; // times the Select Object handler ran with 51
// A handler is a plain function with no room for test data, so it counts in a global. The event is
// compared by its low 16 bits, and other events are ignored.
int record_select(EditorContext*, int event) {
    if ((event & 0xffff) == 51)
        ++select_calls;
    return 0;
}

TEST_F(EdViewZoom, ZoomOnAreaBeepsForAClickAndZoomsOnADrag) {
    // Replaces the handler for the whole editor until ed_command_reset at the end of the test.
    ed_command_set_handler(4121, record_select);
    select_calls = 0;
    // Mouse events are passed to the handler in ctx->mode, so the mode is set before it is
    // activated.
    ctx->mode = ed_cmd_zoom_area;
    EXPECT_EQ(ed_cmd_zoom_area(ctx, ED_EV_ACTIVATE), 1) << "the mode stays";
    ed_busy_cursor_reset();
    ctx->flags &= ~ED_F_SNAP; // the band's corners are the mouse's
    int beeps = gui_beep_count();
    ed_mouse_event(ctx, ED_EV_LEFT_DOWN, 40, 40);
    EXPECT_TRUE(ed_zoom_area_tracking(ctx));
    ed_mouse_event(ctx, ED_EV_LEFT_UP, 40, 40);
    EXPECT_FALSE(ed_zoom_area_tracking(ctx));
    EXPECT_EQ(gui_beep_count(), beeps + 1);
    EXPECT_FALSE(drawing->flags & DRW_F_ZOOMED);
    EXPECT_EQ(select_calls, 0);

    ed_mouse_event(ctx, ED_EV_LEFT_DOWN, 40, 40);
    // The move is an intermediate stop; the release point decides the rectangle.
    ed_mouse_event(ctx, ED_EV_MOUSE_MOVE, 100, 90);
    ed_mouse_event(ctx, ED_EV_LEFT_UP, 140, 120);
    EXPECT_EQ(gui_beep_count(), beeps + 1);
    EXPECT_TRUE(drawing->flags & DRW_F_ZOOMED);
    GobjPoint p[2] = {{40, 40}, {140, 120}};
    // The first drag has zoomed the view, and converting pixels now would use the changed mapping.
    // The view is therefore zoomed out, the corners converted, and the drag repeated from the same
    // state.
    ed_cmd_zoom_out(ctx, 0); // the corners in the unzoomed mapping
    gdraw_dp_to_lp(drawing, p, 2);
    ed_mouse_event(ctx, ED_EV_LEFT_DOWN, 40, 40);
    ed_mouse_event(ctx, ED_EV_LEFT_UP, 140, 120);
    RootData* r = root_data_of(drawing);
    // Both edges count, hence the 1: at one unit per pixel, 40 to 140 gives 101 and 40 to 120
    // gives 81. Taking the difference and the minimum holds whichever way the logical axes run.
    EXPECT_EQ(r->zoom[0], std::abs(p[0].x - p[1].x) + 1);
    EXPECT_EQ(r->zoom[1], std::abs(p[0].y - p[1].y) + 1);
    EXPECT_EQ(r->zoom[2], std::min(p[0].x, p[1].x));
    EXPECT_EQ(r->zoom[3], std::min(p[0].y, p[1].y));
    EXPECT_GE(select_calls, 1) << "Select Object follows";
    ctx->mode = nullptr;
    ed_command_reset();
}

// ---- Repaint: grid and page border ---------------------------------------------------

class EdViewPaint : public EdViewZoom {
protected:
    void SetUp() override {
        EdViewZoom::SetUp();
        if (HasFatalFailure())
            return;
        gobj_send(drawing, drawing->objects, 100, nullptr); // the mapping of 1024 x 768
        gdraw_install_colours(drawing, gres_standard_colours(), PAL_STANDARD_COUNT);
    }
    // Samples every fourth position each way. Grid dots at multiples of 16 fall on those
    // positions, so a drawn grid cannot be missed.
    int lit() { // pixels that are not black, for diagnosis
        int n = 0;
        // The device context is used between acquire and release only, as in at() below.
        gr_dc_acquire(drawing->surface);
        GdiDc* dc = drawing->surface->dc;
        for (int y = 0; y < 768; y += 4)
            for (int x = 0; x < 1024; x += 4)
                n += (gdi_get_pixel(dc, x, y) & 0xFFFFFF) != 0;
        gr_dc_release(drawing->surface);
        return n;
    }
    // Takes logical units, not window pixels; y grows upwards, so the top of the page is at 768.
    uint32_t at(int32_t x, int32_t y) {
        gr_dc_acquire(drawing->surface);
        uint32_t c = gdi_get_pixel(drawing->surface->dc, x, y);
        gr_dc_release(drawing->surface);
        return c;
    }
    uint32_t highlight() { return gres_standard_colours()[PAL_HIGHLIGHT]; }
};

TEST_F(EdViewPaint, TheGridHasADotEverySixteenUnits) {
    ctx->flags |= ED_F_GRID;
    // Solid grid lines would also colour the points between the dots, which are checked below.
    ctx->dotted_grid = 1;
    ctx->grid_step[0] = ctx->grid_step[1] = 16;
    ed_repaint(ctx, drawing, nullptr);
    const uint32_t hl = highlight();
    ASSERT_GT(lit(), 0) << "the grid is drawn";
    // All are multiples of 16, up to the last dots inside the page at 1008 = 63 * 16 and 752 = 47
    // * 16.
    for (int32_t x : {0, 16, 160, 512, 1008})
        for (int32_t y : {0, 32, 384, 752})
            EXPECT_EQ(at(x, y), hl) << x << "," << y;
    // 384 is a row of dots, so here just x is off by 8. The check after the loop does the reverse,
    // with x on a dot and y 8 units off.
    for (int32_t x : {8, 168, 520})
        EXPECT_NE(at(x, 384), hl) << x << " lies between the dots";
    EXPECT_NE(at(160, 392), hl);
}

// With the grid hidden the page's bottom and right edges are drawn in the
// highlight colour (XOR over the background, which the ROOT paints first).
TEST_F(EdViewPaint, WithoutGridThePageBorderIsDrawn) {
    ctx->flags &= ~ED_F_GRID;
    // This fixture does not derive from EdViewActual, so the test adds the view record itself.
    drawing->info = static_cast<ViewRecord*>(gobj_mem_alloc(sizeof(ViewRecord)));
    std::memset(drawing->info, 0, sizeof(ViewRecord));
    // Half the page each way: the view covers x from 0 to 512 and y from 384 to 768, which puts
    // its lower edge at 768 - 384.
    drawing->view_width = 512;
    drawing->view_height = 384;
    ed_repaint(ctx, drawing, nullptr);
    uint32_t background = at(100, 700);

    // Painting by XOR leaves highlight ^ background on the surface. The background is therefore
    // read from the painted drawing instead of being assumed.
    uint32_t border = highlight() ^ background;
    EXPECT_EQ(at(256, 768 - 384), border) << "bottom edge";
    EXPECT_EQ(at(512, 600), border) << "right edge";
    EXPECT_EQ(at(256, 600), background) << "inside the page";
    EXPECT_EQ(at(700, 600), background) << "right of the page";
}

} // namespace

// ---- Titles ----------------------------------------------------------------------

namespace {

// Gives the drawing and its window fixed names, so the expected titles can be written out in full.
class EdViewTitle : public EdViewActual {
protected:
    // These arrays belong to the fixture and the drawing merely points at them. Lower case on
    // purpose: the titles show the name as MAIN.
    char name[8] = "main";
    char domain[8] = "SHARED";
    void SetUp() override {
        EdViewActual::SetUp();
        if (HasFatalFailure())
            return;
        drawing->name = name;
        drawing->domain = domain;
        std::memcpy(drawing->info->name, "OVERVIEW", 8);
    }
    void TearDown() override {
        if (drawing) {
            // The pointers are taken back before the base TearDown frees the drawing, because this
            // memory was never allocated for it.
            drawing->name = nullptr;
            drawing->domain = nullptr;
        }
        EdViewActual::TearDown();
    }
    std::string title() {
        char buf[256];
        gui_get_title(window, buf, sizeof buf);
        return buf;
    }
    std::string menu_text() {
        // Zero-filled, so a missing menu entry gives an empty text and not leftover bytes.
        char buf[256] = {};
        gui_menu_text(ed_windows_menu(), drawing->window_number, buf, sizeof buf);
        return buf;
    }
};

TEST_F(EdViewTitle, TitlesNameTheKindTheDomainTheDrawingAndTheWindow) {
    const std::string g = msg_lookup("G_NAME"), gp = msg_lookup("GP_NAME");
    const std::string ro = msg_lookup("READONLY");
    struct Row {
        uint32_t state;    // editor state bits of the drawing
        uint16_t view;     // view flags
        std::string title; // expected
    } rows[] = {
        {0, 0, g + " - SHARED:MAIN"},
        {(uint32_t)ED_D_PACK | ED_D_PACK_RO, 0, gp + " - SHARED:MAIN [" + ro + "]"},
        {ED_D_PACK, 0, gp + " - SHARED:MAIN"},
        {0, ED_VIEW_ACTUAL, g + " - SHARED:MAIN in Window OVERVIEW"},
        {ED_D_PACK, ED_VIEW_ACTUAL, gp + " - SHARED:MAIN in Window OVERVIEW"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        // Both state bits are cleared before the row's are set, which keeps the previous row's
        // state out while the drawing's other bits stay.
        drawing->editor_state = (drawing->editor_state & ~((uint32_t)ED_D_PACK | ED_D_PACK_RO)) |
                                r.state;
        drawing->info->flags = r.view;
        char buf[256];
        dlg_format_drawing_title(drawing, buf, sizeof buf);
        EXPECT_EQ(std::string(buf), r.title);
        EXPECT_EQ(title(), r.title) << "the window's title";
    }
    drawing->editor_state &= ~((uint32_t)ED_D_PACK | ED_D_PACK_RO);
    char small[12];
    dlg_format_drawing_title(drawing, small, sizeof small);
    // Twelve bytes hold 11 characters and the terminating zero. " - SHARED" supplies nine of them,
    // so the comparison needs a G_NAME text of at least two.
    EXPECT_EQ(std::string(small), std::string(g + " - SHARED").substr(0, 11)) << "cut, terminated";
    // Without a drawing the buffer still becomes a valid, empty string.
    dlg_format_drawing_title(nullptr, small, sizeof small);
    EXPECT_STREQ(small, "");
}

// F7 and Whole Drawing retitle the window and its Windows-menu entry.
TEST_F(EdViewTitle, TheViewCommandsRetitleTheWindowAndItsMenuEntry) {
    const std::string g = msg_lookup("G_NAME");
    int mw = 0, mh = 0;
    mdi_size(&mw, &mh);
    ui.set_screen_size(mw / 2, mh / 2);
    // The cleared view flags mean the whole drawing, so the first toggle leads to actual size.
    ed_cmd_toggle_actual_whole(ctx, 0);
    ASSERT_TRUE(drawing->info->flags & ED_VIEW_ACTUAL);
    EXPECT_EQ(title(), g + " - SHARED:MAIN in Window OVERVIEW");
    // The menu entry keeps a text of its own, found by the window number, so each change of view
    // has to rewrite it along with the title.
    EXPECT_EQ(menu_text(), title());
    ed_cmd_whole_drawing(ctx, 0);
    EXPECT_EQ(title(), g + " - SHARED:MAIN");
    EXPECT_EQ(menu_text(), title());
    ed_cmd_toggle_actual_whole(ctx, 0);
    EXPECT_EQ(menu_text(), g + " - SHARED:MAIN in Window OVERVIEW");
}

} // namespace
