// Window numbers (the Windows-menu ids of the open drawings) share the
// range 4800-5799 with commands of the table: a drawing never takes a
// command's id, so neither its Windows-menu entry nor the command is lost.
#include "tests/src/drafon/shell/ed_fixture.h"

#include "graphics/drw.h"
#include "platform/gui/gui.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_frame.h"

namespace {

class EdWindowNumber : public EdFixture {
protected:
    EdInstall inst;
    EditorContext* ctx = nullptr;
    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(start(inst, {}), 0);
        ctx = ed_context;
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override {
        if (ctx)
            while (DrawingRecord* d = ctx->drawings) {
                ed_destroy_drawing_view(ctx, d);
                drw_free(d);
            }
        EdFixture::TearDown();
    }
};

TEST_F(EdWindowNumber, TheCounterSkipsTheIdsOfCommands) {
    ASSERT_NE(ed_command_handler(5012), nullptr) << "Switch Domain is a command of the range";
    // As after 211 drawings opened in one run.
    ctx->window_counter = 5011;
    DrawingRecord* a = ed_add_drawing_window(ctx);
    DrawingRecord* b = ed_add_drawing_window(ctx);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->window_number, 5011);
    EXPECT_EQ(b->window_number, 5013) << "5012 is Switch Domain's";
    // B's entry of the Windows menu activates B.
    gui_menu_choose(ed_windows_menu(), a->window_number);
    ASSERT_EQ(ctx->current, a);
    gui_menu_choose(ed_windows_menu(), b->window_number);
    EXPECT_EQ(ctx->current, b);
}

} // namespace
