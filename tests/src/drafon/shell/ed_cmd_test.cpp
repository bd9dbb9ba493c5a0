// The command dispatch and its mode protocol with recording handlers, the
// fallback to the drawing windows' numbers, File/Exit, and a sweep of every
// command of the table over a fixture drawing.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <QApplication>

#include <set>

#include "base/host.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gr_event.h"
#include "src/drafon/dialogs/dlg_commands.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_toolbox.h"
#include "src/drafon/shell/ed_test.h"

namespace {

// What the recording handlers received: "name:event".
std::vector<std::string> got;
int answer_of_box = 0; // the result the Box handler answers

void note(const char* name, int ev) {
    got.push_back(std::string(name) + ":" + std::to_string(ev));
}
int reshape(EditorContext*, int ev) {
    note("reshape", ev);
    return 1;
}
int select_(EditorContext*, int ev) {
    note("select", ev);
    return 1;
}
int box(EditorContext*, int ev) {
    note("box", ev);
    return ev == ED_MODE_EXECUTE ? answer_of_box : 1;
}
int test_mode(EditorContext*, int ev) {
    note("test", ev);
    return 0;
}
int paste(EditorContext*, int ev) {
    note("paste", ev);
    return 1;
}
int done(EditorContext*, int ev) {
    note("done", ev);
    return 2;
}

class EdDispatch : public ::testing::Test {
protected:
    EditorContext ctx{};
    void SetUp() override {
        got.clear();
        ed_command_set_handler(4127, reshape);
        ed_command_set_handler(4121, select_);
        ed_command_set_handler(4153, box);
        ed_command_set_handler(4212, test_mode);
        ed_command_set_handler(4230, test_mode);
        ed_command_set_handler(4126, paste);
        ed_command_set_handler(4154, done);
    }
    void TearDown() override {
        ed_command_reset();
        ed_test_mode = 0;
    }
};

TEST_F(EdDispatch, ACommandDisplacingReshapeResumesSelect) {
    ASSERT_EQ(ed_dispatch_command(&ctx, 4127), 4127);
    EXPECT_EQ(ctx.mode, reshape);
    EXPECT_EQ(ctx.command, 4127);
    got.clear();
    answer_of_box = 0;
    ed_dispatch_command(&ctx, 4153);
    EXPECT_EQ(got, (std::vector<std::string>{"reshape:52", "box:51", "select:55"}));
    EXPECT_EQ(ctx.mode, select_) << "Select, not Reshape, resumes";
    EXPECT_EQ(ctx.command, 4121);
}

TEST_F(EdDispatch, AModeHandlerBecomesTheModeAndTheNextCommandDisplacesIt) {
    answer_of_box = 1;
    EXPECT_EQ(ed_dispatch_command(&ctx, 4153), 4153);
    EXPECT_EQ(ctx.mode, box);
    EXPECT_EQ(ctx.command, 4153);
    got.clear();
    EXPECT_EQ(ed_dispatch_command(&ctx, 4121), 4121);
    EXPECT_EQ(got, (std::vector<std::string>{"box:52", "select:51"}));
    EXPECT_EQ(ctx.mode, select_);
    // The id is taken as a signed 16-bit value: 4121 + 65536 is 4121.
    got.clear();
    EXPECT_EQ(ed_dispatch_command(&ctx, 4121 + 65536), 4121);
}

TEST_F(EdDispatch, CycleTestLeavesTheModeAlone) {
    answer_of_box = 1;
    ed_dispatch_command(&ctx, 4153);
    got.clear();
    EXPECT_EQ(ed_dispatch_command(&ctx, 4230), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"test:105"})) << "no 52 for the mode";
    EXPECT_EQ(ctx.mode, box);
    EXPECT_EQ(ctx.command, 4153);
}

TEST_F(EdDispatch, TestEndsADrawModeFirstAndNeverBecomesTheMode) {
    answer_of_box = 1;
    ed_dispatch_command(&ctx, 4153);
    got.clear();
    ed_dispatch_command(&ctx, 4212);
    EXPECT_EQ(got, (std::vector<std::string>{"box:52", "test:51"}));
    EXPECT_EQ(ctx.mode, nullptr);
    // In test mode the same command ends it (event 52).
    ed_test_mode = 1;
    got.clear();
    ed_dispatch_command(&ctx, 4212);
    EXPECT_EQ(got, (std::vector<std::string>{"test:52"}));
}

TEST_F(EdDispatch, AHandlerAnsweringTwoLeavesNoModeAndTheNextClickIsIgnored) {
    answer_of_box = 1;
    ed_dispatch_command(&ctx, 4153);
    got.clear();
    EXPECT_EQ(ed_dispatch_command(&ctx, 4154), 4154);
    EXPECT_EQ(got, (std::vector<std::string>{"box:52", "done:51"})) << "the Box mode does not resume";
    EXPECT_EQ(ctx.mode, nullptr);
    got.clear();
    EXPECT_EQ(ed_mouse_event(&ctx, ED_MODE_LEFT_DOWN, 10, 10), 0);
    EXPECT_TRUE(got.empty());
}

TEST_F(EdDispatch, MouseEventsReachTheModeWithTheirPosition) {
    answer_of_box = 1;
    ed_dispatch_command(&ctx, 4153);
    got.clear();
    ed_mouse_event(&ctx, ED_MODE_MOVE, -5, 70000);
    EXPECT_EQ(got, (std::vector<std::string>{"box:49"}));
    EXPECT_EQ(ctx.mouse.x, -5);
    EXPECT_EQ(ctx.mouse.y, 32767) << "cut to 16 bits";
    // In test mode a drawing whose test is not running gets nothing.
    ed_test_mode = 1;
    got.clear();
    EXPECT_EQ(ed_mouse_event(&ctx, ED_MODE_LEFT_DOWN, 1, 1), 0);
    EXPECT_TRUE(got.empty());
}

TEST_F(EdDispatch, EveryCommandButPasteClearsThePastePendingMark) {
    ObjRecord obj{};
    ObjRecord* entries[1] = {&obj};
    PasteBuffer pb{};
    pb.count = 1;
    pb.entries = entries;
    ctx.paste_buffer = &pb;
    const struct {
        int id;      // command
        bool clears; // the mark goes
    } cases[] = {{4126, false}, {4153, true}, {4154, true}, {4121, true}};
    answer_of_box = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        obj.flags = ED_PASTE_PENDING | 0x1;
        int r = ed_dispatch_command(&ctx, c.id);
        EXPECT_EQ((obj.flags & ED_PASTE_PENDING) != 0, !c.clears);
        EXPECT_EQ(r, c.clears ? (int)obj.flags : c.id) << "the new flags when cleared";
    }
    ctx.paste_buffer = nullptr;
}

TEST_F(EdDispatch, EveryRowHasItsHandlerAndEveryMenuItemARow) {
    // The dialogs' commands are registered as the editor's start does.
    ASSERT_EQ(dlg_register_commands(), 0);
    int rows = 0;
    const EdCommand* t = ed_command_table(&rows);
    ASSERT_GT(rows, 0);
    for (int i = 0; i < rows; i++)
        EXPECT_NE(t[i].handler, nullptr) << t[i].id;
    EXPECT_EQ(ed_command_handler(4112), ed_cmd_tag_count) << "Application/Tag Count";
    EXPECT_EQ(ed_command_handler(5012), ed_cmd_switch_domain) << "Application/Switch Domain";
    // Every id the menu shows (but the frame's own Windows items) has a row.
    int count;
    const EdMenuEntry* e = ed_menu_entries(&count);
    for (int i = 0; i < count; i++)
        if (e[i].kind == ED_ME_ITEM && (e[i].id < 4301 || e[i].id > 4303)) {
            EXPECT_NE(ed_command_handler(e[i].id), nullptr) << e[i].id;
        }
    for (int id : {1201, 4217, 4800})
        EXPECT_EQ(ed_command_handler(id), nullptr) << id;
    // A null handler puts the built-in one back.
    ed_command_set_handler(4112, nullptr);
    EXPECT_EQ(ed_command_handler(4112), ed_cmd_tag_count);
}

// ---- With the editor running ----------------------------------------------------

class EdDispatchRun : public EdFixture {
protected:
    EdInstall inst;
    EditorContext* ctx = nullptr;
    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(start(inst, {}), 0);
        ctx = ed_context;
    }
    void TearDown() override {
        if (ctx && ed_frame_gui_window()) {
            ctx->mode = nullptr;
            while (DrawingRecord* d = ctx->drawings) {
                ed_destroy_drawing_view(ctx, d);
                drw_free(d);
            }
        }
        ed_command_reset();
        EdFixture::TearDown();
    }
};

TEST_F(EdDispatchRun, AnIdWithoutHandlerActivatesTheDrawingOfThatNumber) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    DrawingRecord* b = ed_add_drawing_window(ctx);
    ASSERT_TRUE(a && b);
    gui_mdi_activate(ed_drawing_window(b));
    ASSERT_EQ(ctx->current, b);
    EXPECT_EQ(ed_dispatch_command(ctx, 1201), 0) << "Escape: no drawing has 1201";
    EXPECT_EQ(ctx->current, b);
    EXPECT_EQ(ed_dispatch_command(ctx, 4217), 0);
    EXPECT_EQ(ctx->current, b);
    EXPECT_NE(ed_dispatch_command(ctx, a->window_number), 0);
    EXPECT_EQ(ctx->current, a);
}

TEST_F(EdDispatchRun, TheToolboxShowsTheStartingCommandSelected) {
    ToolboxRecord* tb = ed_toolbox();
    ASSERT_NE(tb, nullptr);
    ed_command_set_handler(4153, box);
    ed_command_set_handler(4121, select_);
    answer_of_box = 1;
    ed_dispatch_command(ctx, 4153);
    ASSERT_NE(tb->selected, nullptr);
    EXPECT_EQ(tb->selected->id, 4153);
    EXPECT_EQ(tb->selected->state, 1);
    // A command answering 0 without a displaced mode: the toolbox keeps
    // showing it (as on the platform) and the answer is 0.
    ctx->mode = nullptr;
    answer_of_box = 0;
    EXPECT_EQ(ed_dispatch_command(ctx, 4153), 0);
    // With a displaced mode the toolbox's answer (non-zero) comes back.
    ed_dispatch_command(ctx, 4121);
    EXPECT_NE(ed_dispatch_command(ctx, 4153), 0);
    EXPECT_EQ(tb->selected->id, 4121) << "Select is selected again";
}

TEST_F(EdDispatchRun, ExitWithCancelKeepsTheEditorAndTheDrawing) {
    DrawingRecord* a = ed_add_drawing_window(ctx);
    DrawingRecord* b = ed_add_drawing_window(ctx);
    ASSERT_TRUE(a && b);
    a->window_flags |= DRW_W_MODIFIED; // the older one is unsaved
    ui.script_dialog(ED_DLG_UNSAVED, {UiDlgAction{UiDlgAction::CLICK, DLG_ID_CANCEL, -1, ""}});
    EXPECT_EQ(ed_dispatch_command(ctx, 4106), 0) << "Exit answers 0";
    EXPECT_NE(ed_frame_gui_window(), nullptr) << "still running";
    EXPECT_EQ(ctx->current, a) << "the drawing asked about is current";
    EXPECT_EQ(ctx->drawings, b);
    EXPECT_EQ(asked("dialog").size(), 1u) << "one question, for the changed drawing";
    int exits = ed_exit_count();
    // No: the changes go, the editor ends; toolbox, drawings, frame are gone.
    ui.script_dialog(ED_DLG_UNSAVED, {UiDlgAction{UiDlgAction::CLICK, ED_ID_DISCARD, -1, ""}});
    ed_dispatch_command(ctx, 4106);
    EXPECT_EQ(ed_exit_count(), exits + 1);
    EXPECT_EQ(ed_frame_gui_window(), nullptr);
    EXPECT_EQ(ed_toolbox(), nullptr);
    EXPECT_EQ(ctx->drawings, nullptr);
    EXPECT_EQ(ctx->current, nullptr);
    // ed_end after the loop finds nothing left to destroy twice.
}

// ---- The sweep ----------------------------------------------------------------

// Answers every question with Cancel (or No where there is no Cancel) and
// runs every dialog to its Cancel; records each.
struct CancelDriver : ScriptedUiDriver {
    int asked = 0;
    int message_box(const char* text, const char* caption, int style) override {
        ++asked;
        int b = style & MBS_BUTTON_MASK;
        answer_box(b == MBS_YES_NO ? MBA_NO : b == 0 || b == 4 ? MBA_OK : MBA_CANCEL);
        return ScriptedUiDriver::message_box(text, caption, style);
    }
    void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
        ++asked;
        ScriptedUiDriver::run_dialog(dlg, loop);
    }
};

// The drawing's objects after the ROOT (whose rectangle follows the
// window) by identifier, rectangle and flags.
std::vector<std::string> snapshot(DrawingRecord* d) {
    std::vector<std::string> out;
    for (ObjRecord* o = d && d->objects ? d->objects->next : nullptr; o; o = o->next)
        out.push_back(std::string(o->id) + " " + std::to_string(o->rect.x1) + "," +
                      std::to_string(o->rect.y1) + "," + std::to_string(o->rect.x2) + "," +
                      std::to_string(o->rect.y2) + " " + std::to_string(o->flags));
    return out;
}

class EdCommandSweep : public EdDispatchRun {};

TEST_F(EdCommandSweep, EveryCommandCancelledLeavesTheDrawingAsItWas) {
    CancelDriver cancel;
    ed_set_ui(&cancel);
    DrawingRecord* d = ed_add_drawing_window(ctx);
    ASSERT_NE(d, nullptr);
    gui_mdi_activate(ed_drawing_window(d));
    ObjRecord* root = gobj_create(d, "ROOT");
    ObjRecord* boxo = gobj_create(d, "BOX");
    ASSERT_TRUE(root && boxo);
    boxo->rect = ObjRect{10, 10, 100, 80};
    std::strcpy(boxo->id, "#1001");
    gobj_append(&d->objects, root);
    gobj_append(&d->objects, boxo);
    d->object_count = 1;
    ed_menu_after_open(ctx);
    const std::vector<std::string> before = snapshot(d);
    int n;
    const EdCommand* table = ed_command_table(&n);
    for (int i = 0; i < n; i++) {
        const int id = table[i].id;
        if (id == 4106 || id == 4105)
            continue; // Exit ends the run (tested above); Print Screen prints (its own test)
        SCOPED_TRACE(id);
        // It returns (a command that waited for an answer nobody gives
        // would hang here until the test's time limit).
        // Modified, so that Close asks (and is cancelled) rather than closes.
        d->window_flags |= DRW_W_MODIFIED;
        ed_dispatch_command(ctx, id);
        ctx->mode = nullptr;
        ed_test_drawing_closed(ctx, d); // a test started by the command ends
        ed_test_mode = 0;
        EXPECT_EQ(snapshot(d), before) << "the drawing's objects are unchanged";
        ASSERT_NE(ed_frame_gui_window(), nullptr);
        // Every question went through the driver: nothing of Qt's own is
        // left open or waiting.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(ed_modal_count(), 0) << "every modal bracket closed";
    }
    ed_set_ui(&ui);
}

} // namespace
