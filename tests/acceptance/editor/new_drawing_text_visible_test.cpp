// Text typed into a new drawing can be seen: its pixels differ from the
// drawing's background.
#include "tests/acceptance/support/acc_editor_q2.h"

#include "graphics/drw.h"
#include "tests/acceptance/support/acc_picture.h"

namespace {

using AccNewDrawingText = AccEditorQ2;

TEST_F(AccNewDrawingText, TypedTextDiffersFromTheBackground) {
    // A name that has no file opens a new, empty drawing.
    ASSERT_EQ(start({"-NSHARED", "fresh.g"}), 0);
    ASSERT_NE(surface(), nullptr);
    const uint32_t background = pixel(3, 3);
    const QPoint at(120, 120);
    ASSERT_EQ(pixels_unlike(at.x(), at.y() - 30, at.x() + 120, at.y() + 30, background), 0)
        << "the new drawing is not empty where the text goes";

    ASSERT_TRUE(menu(4157)); // Draw/Text
    click(at);
    QTest::keyClicks(drawing_widget(), "WWWW");
    settle();
    right_click(QPoint(400, 400)); // ends the text
    ASSERT_NE(drw_root(ed_context->current)->next, nullptr) << "no text object was made";

    gdi_surface_save_png(surface(), (acc_artefact_dir() + "/new_drawing_text.png").c_str());
    EXPECT_GT(pixels_unlike(at.x() - 10, at.y() - 30, at.x() + 120, at.y() + 30, background), 20)
        << "the text is drawn in the background's colour";
}

} // namespace
