// Tests of the Align, Space, and Size options dialog: at most one box per
// group while the user clicks, and the AlignSpec read back on OK.
#include "tests/src/drafon/attr/dlg_attr_fixture.h"

namespace {

class DlgAlign : public DlgAttrFixture {};

// Clicks on the real check boxes (in order), then OK or Cancel; the AlignSpec
// and the result read back.
TEST_F(DlgAlign, TheOptionsReadBackAfterTheClicks) {
    const struct {
        std::vector<int> clicks;
        int end;
        AlignSpec want;
        int result;
    } cases[] = {
        {{1490}, 1200, {1490, 0, 0, 0, 0, 0}, 1200},
        {{1490, 1490}, 1200, {0, 0, 0, 0, 0, 0}, 1200},           // Left twice: none
        {{1490, 1496}, 1200, {0, 0, 1, 0, 0, 0}, 1200},           // across unchecks Left
        {{1496, 1498}, 1200, {1498, 0, 0, 0, 0, 0}, 1200},        // a choice unchecks across
        {{1496, 1496}, 1200, {0, 0, 0, 0, 0, 0}, 1200},
        {{1490, 1491}, 1200, {1491, 0, 0, 0, 0, 0}, 1200},        // one box per group
        {{1492, 1497}, 1200, {0, 0, 0, 1, 0, 0}, 1200},
        {{1497, 1493}, 1200, {0, 1493, 0, 0, 0, 0}, 1200},
        {{1499, 1492}, 1200, {0, 1492, 0, 0, 0, 0}, 1200},
        {{1494, 1500}, 1200, {0, 0, 0, 0, 1500, 0}, 1200},
        {{1495, 1495}, 1200, {0, 0, 0, 0, 0, 0}, 1200},
        {{1501, 1494}, 1200, {0, 0, 0, 0, 1494, 1501}, 1200},
        {{1490, 1493, 1494, 1495}, 1200, {1490, 1493, 0, 0, 1494, 1495}, 1200},
        {{1496, 1497, 1500, 1501}, 1200, {0, 0, 1, 1, 1500, 1501}, 1200},
        {{1490, 1496, 1494}, 1201, {0, 0, 0, 0, 0, 0}, 1201},     // Cancel clears
    };
    for (const auto& c : cases) {
        std::string trace;
        for (int k : c.clicks)
            trace += std::to_string(k) + " ";
        SCOPED_TRACE(trace + "-> " + std::to_string(c.end));
        hook.next = [&](DlgRecord* d) {
            for (int k : c.clicks)
                click(d, k);
        };
        hook.script_dialog(DLGA_ALIGN, {act(UiDlgAction::CLICK, c.end)});
        AlignSpec spec = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(dlg_align_dialog(ctx, &spec), c.result);
        EXPECT_EQ(spec.horizontal, c.want.horizontal);
        EXPECT_EQ(spec.vertical, c.want.vertical);
        EXPECT_EQ(spec.across, c.want.across);
        EXPECT_EQ(spec.down, c.want.down);
        EXPECT_EQ(spec.width, c.want.width);
        EXPECT_EQ(spec.height, c.want.height);
    }
}

TEST_F(DlgAlign, EscapeCancelsAndTheDialogShowsTwelvePictures) {
    int pictures = 0;
    hook.next = [&](DlgRecord* d) {
        for (int id = 1031; id <= 1042; ++id) {
            auto* c = qobject_cast<EdControl*>(w(d, id));
            pictures += c && std::strcmp(c->className(), "static_bmp") == 0;
        }
    };
    hook.script_dialog(DLGA_ALIGN, {act(UiDlgAction::ACCEL, 1201)});
    AlignSpec spec = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(dlg_align_dialog(ctx, &spec), 1201);
    EXPECT_EQ(pictures, 12);
    EXPECT_EQ(spec.horizontal + spec.vertical + spec.across + spec.down + spec.width + spec.height, 0);
}

TEST_F(DlgAlign, HelpShowsTheDialogsPage) {
    hook.script_dialog(DLGA_ALIGN, {act(UiDlgAction::CLICK, 1202), act(UiDlgAction::CLICK, 1201)});
    AlignSpec spec;
    EXPECT_EQ(dlg_align_dialog(ctx, &spec), 1201);
    bool help = false;
    for (const std::string& q : hook.questions())
        help |= q.compare(0, 5, "help ") == 0;
    EXPECT_TRUE(help);
}

} // namespace
