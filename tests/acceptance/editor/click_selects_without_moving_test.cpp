// A click on a selected object selects and changes nothing: no move onto
// the snap grid, no "Undo Move" in place of the user's last change, no
// outline left on the screen.  A drag still moves.
#include "tests/acceptance/support/acc_editor_q2.h"

#include <cstring>
#include <string>
#include <vector>

#include "graphics/gobj.h"
#include "src/drafon/core/ed_context.h"

namespace {

using AccClickSelects = AccEditorQ2;

TEST_F(AccClickSelects, SecondClickOnTheSelectionMovesNothing) {
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    // View/Grid: snap points on.
    kui.script_dialog(1104, {{UiDlgAction::CHECK, 1476, 1, ""}, {UiDlgAction::CLICK, 1200, -1, ""}});
    ASSERT_TRUE(menu(4220));
    ASSERT_TRUE(ed_context->flags & ED_F_SNAP);
    const QPoint centre(579, 271); // the large box on the right, off the snap grid
    click(centre);
    ASSERT_EQ(ed_context->selection_count, 1);
    // A change replaces the object in the drawing by a copy (the undo
    // record keeps the original): read the selected object afresh.
    auto box = [] { return ed_context->selection_count == 1 ? ed_context->selection[0] : nullptr; };
    const std::string name = box()->name;
    const ObjRect before = box()->rect;
    const QString undo = action(4136)->text();
    const std::vector<uint32_t> shown = screen_pixels();

    click(centre);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->name, name);
    EXPECT_EQ(std::memcmp(&box()->rect, &before, sizeof before), 0)
        << "the click moved the box to " << box()->rect.x1 << "," << box()->rect.y1;
    EXPECT_EQ(action(4136)->text(), undo) << "the click recorded an undo step";
    EXPECT_TRUE(screen_pixels() == shown) << "the click left pixels changed on the screen";

    // A drag moves it and can be undone.
    press(centre);
    move_to(centre + QPoint(20, 0));
    move_to(centre + QPoint(40, 0));
    release(centre + QPoint(40, 0));
    ASSERT_NE(box(), nullptr);
    EXPECT_GT(box()->rect.x1, before.x1) << "a drag no longer moves";
    EXPECT_NE(action(4136)->text(), undo);
}

} // namespace
