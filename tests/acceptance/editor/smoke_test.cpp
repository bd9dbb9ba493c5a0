// The acceptance driver itself: the editor starts on the demo and a menu
// command picked from the real menu bar reaches the program.
#include "tests/acceptance/support/acc_editor.h"

namespace {

using AccSmoke = AccEditor;

// File/Close picked from the menu closes the demo drawing.
TEST_F(AccSmoke, CloseFromTheMenuClosesTheDrawing) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    ASSERT_NE(ed_context, nullptr);
    ASSERT_NE(ed_context->current, nullptr);
    ASSERT_NE(action(4102), nullptr) << "File/Close is not in the menu bar";
    ASSERT_TRUE(menu(4102));
    EXPECT_EQ(ed_context->current, nullptr);
}

} // namespace
