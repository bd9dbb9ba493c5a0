// The editor's dialogs answer the keyboard as dialogs do: Enter presses the
// default push button, Escape cancels, and after a message box the dialog
// has the keyboard again, at the control the user was in.  A dialog gives
// the keyboard back to the drawing window when it closes, so the next
// click in the drawing is not taken for an activation.
#include "tests/acceptance/support/acc_editor_q2.h"

#include <QLineEdit>

namespace {

using AccDialogKeys = AccEditorQ2;

// One dialog of each family, opened from its menu item with the large box
// of the demo drawing selected.
struct DialogCase {
    const char* what;
    int command; // menu item
    int dialog;  // dialog id
};
const DialogCase kDialogs[] = {
    {"Line attributes (form)", 4170, 1105},
    {"Fill attributes (form)", 4171, 1103},
    {"Text attributes (form)", 4172, 1110},
    {"Grid/Snap (built in code)", 4220, 1104},
    {"Find (form)", 4122, 1108},
};

TEST_F(AccDialogKeys, EnterPressesTheDefaultButtonAndEscapeCancels) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    for (const DialogCase& c : kDialogs) {
        for (Qt::Key k : {Qt::Key_Return, Qt::Key_Escape}) {
            click(QPoint(560, 250)); // the large box on the right
            ASSERT_EQ(ed_context->selection_count, 1) << c.what;
            kui.keys(c.dialog, {{"", k}});
            ASSERT_TRUE(menu(c.command)) << c.what;
            const int r = kui.key_result(c.dialog);
            if (k == Qt::Key_Return)
                EXPECT_EQ(r, 1200) << c.what << ": Enter";
            else // Find answers Cancel as -1
                EXPECT_TRUE(r == 1201 || r == -1) << c.what << ": Escape gave " << r;
            kui.clear();
        }
    }
}

// The Chart dialog (fields of an AC table) refuses its empty scroll rate
// on Enter with a box; Escape then still cancels it.
TEST_F(AccDialogKeys, EscapeCancelsAfterAnErrorBox) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    click(QPoint(560, 250));
    kui.keys(1126, {{"", Qt::Key_Return}, {"", Qt::Key_Escape}});
    ASSERT_TRUE(menu(4204));
    ASSERT_EQ(kasked("box ").size(), 1u) << "Enter did not press OK (no refusal)";
    EXPECT_EQ(kui.key_result(1126), 1201) << "Escape after the box did not cancel";
}

// A refused value: the error box closes, the field keeps the keyboard, so
// the corrected number typed next replaces the bad one and Enter takes it.
TEST_F(AccDialogKeys, FieldKeepsTheKeyboardAfterAnErrorBox) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    // Alt+R goes to the horizontal grid count (its label's mnemonic).
    kui.keys(1104, {{"", Qt::Key_R, Qt::AltModifier},
                    {"0", Qt::Key_Return},              // refused: a box
                    {"", Qt::Key_A, Qt::ControlModifier}, // select the field's text
                    {"8", Qt::Key_Return}});
    ASSERT_TRUE(menu(4220));
    ASSERT_FALSE(kasked("box ").empty()) << "a count of 0 was not refused";
    EXPECT_EQ(kui.key_result(1104), 1200) << "the dialog did not take the corrected count";
    EXPECT_EQ(ed_context->grid_count[0], 8);
}

// Text Attributes closed with Enter; the very next click in the drawing
// selects the object under it.
TEST_F(AccDialogKeys, FirstClickAfterTextAttributesSelects) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    click(QPoint(560, 250));
    ASSERT_EQ(ed_context->selection_count, 1);
    click(QPoint(20, 700)); // the background: nothing selected
    ASSERT_EQ(ed_context->selection_count, 0);
    kui.keys(1110, {{"", Qt::Key_Return}});
    ASSERT_TRUE(menu(4172));
    ASSERT_EQ(kui.key_result(1110), 1200);
    click(QPoint(560, 250));
    EXPECT_EQ(ed_context->selection_count, 1) << "the first click after the dialog was swallowed";
}

} // namespace
