// Tests of the title, Windows-popup and domain services the file commands
// call after a drawing was opened, renamed or saved under another name.
#include "tests/src/drafon/shell/ed_view_fixture.h"

#include <cstring>
#include <string>

#include "base/mem.h"
#include "base/msg.h"
#include "platform/gui/gui.h"
#include "src/drafon/dialogs/dlg_table.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_view.h"
#include "tests/platform/gdi/lsan_qt.h"

namespace {

// Gives the open drawing a name, a domain and a view record, the three things a title is made
// from. The tests change the state bits or the names, call the update and compare the window title
// with the entry of the Windows popup.
class DlgTitle : public EdOpenDrawing {
protected:
    // Lower case on purpose: the expected titles say MAIN. The drawing only borrows this array and
    // the next one, which is why TearDown takes them off again.
    char name[8] = "main";
    char domain[8] = "SHARED";
    void SetUp() override {
        EdOpenDrawing::SetUp();
        if (HasFatalFailure())
            return;
        drawing->name = name;
        drawing->domain = domain;
        // Unlike the name and the domain this record is allocated, and TearDown leaves it on the
        // drawing.
        drawing->info = static_cast<ViewRecord*>(gobj_mem_alloc(sizeof(ViewRecord)));
        ASSERT_NE(drawing->info, nullptr);
        std::memset(drawing->info, 0, sizeof(ViewRecord));
        std::memcpy(drawing->info->name, "OVERVIEW", 8);
    }
    void TearDown() override {
        // Goes through the whole list because a test may have added a drawing whose name is a
        // local array that no longer exists. ctx is null if the setup failed early.
        for (DrawingRecord* d = ctx ? ctx->drawings : nullptr; d; d = d->next) {
            d->name = nullptr;
            d->domain = nullptr;
        }
        EdOpenDrawing::TearDown();
    }
    static std::string title_of(GuiWindow* w) {
        char buf[256] = {};
        gui_get_title(w, buf, sizeof buf);
        return buf;
    }
    std::string menu_text(DrawingRecord* d) {
        char buf[256] = {};
        // The popup entry is found by the window number of the drawing.
        gui_menu_text(ed_windows_menu(), d->window_number, buf, sizeof buf);
        return buf;
    }
};

TEST_F(DlgTitle, TheWindowAndItsPopupEntryNameTheKindDomainDrawingAndWindow) {
    const std::string g = msg_lookup("G_NAME"), gp = msg_lookup("GP_NAME");
    const std::string ro = msg_lookup("READONLY");
    struct Row {
        uint32_t state;    // editor state bits of the drawing
        uint16_t view;     // view flags
        std::string title; // expected
        bool pack;         // the drawing becomes the current Bundlet
    } rows[] = {
        {0, 0, g + " - SHARED:MAIN", false},
        {(uint32_t)ED_D_PACK | ED_D_PACK_RO, 0, gp + " - SHARED:MAIN [" + ro + "]", true},
        {ED_D_PACK, 0, gp + " - SHARED:MAIN", true},
        {0, ED_VIEW_ACTUAL, g + " - SHARED:MAIN in Window OVERVIEW", false},
    };
    // The view record is named OVERVIEW in each row, but only the row with ED_VIEW_ACTUAL has " in
    // Window OVERVIEW" in its title.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        // Cleared for each row, or the last row would still find the bundlet set by the one before
        // it.
        ctx->bundlet = nullptr;
        // Replaces just the two pack bits and keeps the other state bits of the drawing.
        drawing->editor_state =
            (drawing->editor_state & ~((uint32_t)ED_D_PACK | ED_D_PACK_RO)) | r.state;
        drawing->info->flags = r.view;
        dlg_update_drawing_title(ctx, drawing);
        EXPECT_EQ(title_of(ed_drawing_window(drawing)), r.title);
        EXPECT_EQ(menu_text(drawing), r.title) << "the Windows popup's entry";
        EXPECT_EQ(ctx->bundlet == drawing, r.pack);
    }
}

TEST_F(DlgTitle, WithoutANamedDrawingTheFrameNamesTheEditor) {
    // A foreign title first, so that a title left from earlier cannot satisfy the check.
    gui_set_title(ed_frame_gui_window(), "something else");
    dlg_update_drawing_title(ctx, nullptr);
    EXPECT_EQ(title_of(ed_frame_gui_window()), msg_lookup("APPLICATION_EDITOR"));
    gui_set_title(ed_frame_gui_window(), "something else");
    // A drawing without a name must give the same result as no drawing at all.
    drawing->name = nullptr;
    dlg_update_drawing_title(ctx, drawing);
    EXPECT_EQ(title_of(ed_frame_gui_window()), msg_lookup("APPLICATION_EDITOR"));
}

// A drawing just opened takes the activation mark from the one that had it;
// a second update changes no marks.
TEST_F(DlgTitle, AJustOpenedDrawingTakesTheActiveMark) {
    // The first drawing starts as the holder of the mark, with ED_D_ACTIVE set and ED_D_INACTIVE
    // clear.
    drawing->editor_state = (drawing->editor_state & ~(uint32_t)ED_D_INACTIVE) | ED_D_ACTIVE;
    DrawingRecord* second = ed_add_drawing_window(ctx);
    ASSERT_NE(second, nullptr);
    char second_name[8] = "next";
    second->name = second_name;
    second->domain = domain;
    second->editor_state = ED_D_OPENED;
    ctx->current = second;
    dlg_update_drawing_title(ctx, second);
    // Both bits are compared together: the first drawing must have lost one and gained the other.
    EXPECT_EQ(drawing->editor_state & (ED_D_ACTIVE | ED_D_INACTIVE), (uint32_t)ED_D_INACTIVE);
    // The update uses up ED_D_OPENED and leaves ED_D_ACTIVE in its place.
    EXPECT_EQ(second->editor_state & ((uint32_t)ED_D_OPENED | ED_D_ACTIVE), (uint32_t)ED_D_ACTIVE);
    EXPECT_EQ(ed_find_active_drawing(ctx), second);
    const uint32_t first = drawing->editor_state, now = second->editor_state;
    dlg_update_drawing_title(ctx, second);
    EXPECT_EQ(drawing->editor_state, first);
    EXPECT_EQ(second->editor_state, now);
}

TEST_F(DlgTitle, SetDomainUpperCasesCutsAndAnswersTheDrawingDirectory) {
    // The order of the rows matters, since an empty or null name must leave the domain of the row
    // before. The 20 letters a to t are cut to 16, ending in P, and that value must survive the
    // next two rows.
    struct Row {
        const char* given;  // the name passed
        const char* domain; // ed_domain after
        bool answered;      // the drawing directory is returned
    } rows[] = {
        {"user", "USER", true},          {"abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOP", true},
        {"", "ABCDEFGHIJKLMNOP", false}, {nullptr, "ABCDEFGHIJKLMNOP", false},
        {"Shared", "SHARED", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.given ? r.given : "(null)");
        const char* dir = dlg_set_domain(r.given);
        EXPECT_STREQ(ed_domain, r.domain);
        if (!r.answered) {
            EXPECT_EQ(dir, nullptr);
            continue;
        }
        // The pointers are compared: the answer is the ed_drawing_dir buffer itself.
        ASSERT_EQ(dir, ed_drawing_dir);
        std::string lower = r.domain;
        // The directory has the domain in lower case, so USER must appear as "/user/drw".
        msg_strlwr(lower.data());
        EXPECT_NE(std::string(dir).find("/" + lower + "/drw"), std::string::npos) << dir;
    }
}

} // namespace
