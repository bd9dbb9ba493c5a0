// Message boxes and controls show catalogue texts, never their keys: the
// Chart dialog's error box is captioned in words.
#include "tests/acceptance/support/acc_editor_q2.h"

namespace {

using AccRawKeys = AccEditorQ2;

// A chart scroll rate of 0 is refused with a box captioned in words.
TEST_F(AccRawKeys, ChartRateErrorIsCaptionedInWords) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    click(QPoint(560, 250)); // the large box on the right
    ASSERT_EQ(ed_context->selection_count, 1);
    kui.script_dialog(1126, {{UiDlgAction::TEXT, 1608, -1, "0"}, {UiDlgAction::CLICK, 1200, -1, ""}});
    ASSERT_TRUE(menu(4204)); // Animation/Chart
    std::vector<std::string> boxes = kasked("box ");
    ASSERT_FALSE(boxes.empty()) << "no box refused the rate";
    EXPECT_EQ(boxes[0].rfind("box Animation Error | ", 0), 0u) << boxes[0];
    for (const std::string& q : kui.questions())
        EXPECT_EQ(q.find("ANMERR"), std::string::npos) << q;
}

} // namespace
