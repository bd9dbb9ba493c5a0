// What the editor shows after a command ends: the Undo item without a
// drawing, the drawing that stays active after animation test mode, the
// mnemonics of the Grid/Snap dialog.
#include "tests/acceptance/support/acc_editor_q2.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "graphics/drw.h"

namespace {

using AccStateAfter = AccEditorQ2;

// The drawing of the active MDI child, as the window system sees it.
DrawingRecord* active_drawing() {
    QMdiArea* area = ed_frame_window()->findChild<QMdiArea*>();
    QMdiSubWindow* sub = area ? area->activeSubWindow() : nullptr;
    for (DrawingRecord* d = ed_context->drawings; d && sub; d = d->next)
        if (QWidget* w = gui_widget(ed_drawing_window(d)))
            if (sub->isAncestorOf(w))
                return d;
    return nullptr;
}

TEST_F(AccStateAfter, UndoReadsCantUndoWithoutADrawing) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    ASSERT_TRUE(menu(4102)); // File/Close, the only drawing
    ASSERT_EQ(ed_context->current, nullptr);
    ASSERT_NE(action(4136), nullptr);
    EXPECT_TRUE(action(4136)->text().startsWith("Can't")) << action(4136)->text().toStdString();
    EXPECT_FALSE(action(4136)->isEnabled());
}

TEST_F(AccStateAfter, TestedDrawingStaysActiveAfterTestMode) {
    ASSERT_EQ(start({"-NSHARED", "fresh.g"}), 0); // a new drawing
    DrawingRecord* first = ed_context->current;
    // File/Open the demo drawing as the second one.
    kui.script_dialog(5002, {{UiDlgAction::DBLCLICK, 1383, 0, ""}});
    ASSERT_TRUE(menu(4101));
    ASSERT_NE(ed_context->current, first) << "no second drawing opened";
    DrawingRecord* tested = ed_context->current;
    ASSERT_EQ(active_drawing(), tested);
    ASSERT_TRUE(menu(4212)); // Animation/Test on
    ASSERT_TRUE(menu(4212)); // and off
    EXPECT_EQ(ed_context->current, tested) << "leaving test mode changed the current drawing";
    EXPECT_EQ(active_drawing(), tested) << "leaving test mode activated another drawing";
}

TEST_F(AccStateAfter, GridLabelsTakeTheirMnemonics) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    // Alt+Z: "Snap Points/Hori&zontal Grid:"; Alt+W: "&Width:".
    kui.keys(1104, {{"", Qt::Key_Z, Qt::AltModifier}, {"4", Qt::Key_unknown},
                    {"", Qt::Key_W, Qt::AltModifier}, {"1280", Qt::Key_Return}});
    ASSERT_TRUE(menu(4220));
    EXPECT_EQ(kui.key_result(1104), 1200);
    EXPECT_EQ(ed_context->snap[0], 4);
}

// After a dialog the drawing window is active again and has the keyboard
// (its title bar is not left inactive).
TEST_F(AccStateAfter, DrawingIsActiveAgainAfterADialog) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    DrawingRecord* d = ed_context->current;
    click(QPoint(560, 250));
    ASSERT_EQ(QApplication::focusWidget(), drawing_widget());
    kui.keys(1105, {{"", Qt::Key_Escape}}); // Line attributes, cancelled
    ASSERT_TRUE(menu(4170));
    ASSERT_EQ(kui.key_result(1105), 1201);
    EXPECT_EQ(active_drawing(), d);
    EXPECT_EQ(QApplication::activeWindow(), ed_frame_window());
    EXPECT_EQ(QApplication::focusWidget(), drawing_widget()) << "the drawing lost the keyboard";
}

} // namespace
