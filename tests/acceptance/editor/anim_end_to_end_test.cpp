// A drawing made in the editor as a user makes it (draw commands from the
// menu, the mouse, typed text, the animation dialogs), saved, then loaded
// by drawview and stepped through its animation test states: each state's
// pixels show what the animations give their objects.
#include "tests/acceptance/support/acc_editor.h"

#include <QFile>
#include <QImage>

#include "graphics/gobj.h"
#include "src/drafon/dialogs/dlg_attr.h"
#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/shell/ed_cmd.h"
#include "tests/acceptance/support/acc_picture.h"
#include "tests/support/run_program.h"

namespace {

class AccAnimEndToEnd : public AccEditor {
protected:
    // The last top-level object of the current drawing.
    static ObjRecord* last_object() {
        ObjRecord* o = ed_context && ed_context->current ? ed_context->current->objects : nullptr;
        while (o && o->next)
            o = o->next;
        return o;
    }
    // Types text into the drawing window, key by key.
    static void type(const char* text) {
        QTest::keyClicks(drawing_widget(), text);
        settle();
    }
    // A TEXT typed at logical (x, y) with the Text command; the new object.
    static ObjRecord* draw_text(int32_t x, int32_t y, const char* text) {
        EXPECT_TRUE(menu(4157)) << "Draw/Text";
        click(device(x, y));
        type(text);
        EXPECT_TRUE(menu(4121)) << "Edit/Select ends the text";
        return last_object();
    }
    // An object dragged from (x1, y1) to (x2, y2) with draw command id.
    static ObjRecord* draw_dragged(int id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        EXPECT_TRUE(menu(id)) << id;
        drag(device(x1, y1), device(x2, y2));
        return last_object();
    }
    // Selects the object of oid with a click; the window had a dialog over
    // it, so the user first clicks into an empty place of it.
    bool pick(const std::string& oid) {
        if (!menu(4121))
            return false;
        click(device(20, 20));
        return select(oid.c_str());
    }
    // The animation command id on the object of oid (selected first by a
    // click), its dialog answered with texts typed into its fields (control
    // id, text) and OK.  Whether the dialog ran.
    bool animate(const std::string& oid, int command, int dialog,
                 std::vector<std::pair<int, std::string>> fields) {
        if (!pick(oid))
            return false;
        ui.on_dialog(dialog, [fields](QWidget* d) {
            for (const auto& f : fields) {
                QWidget* c = acc_control(d, f.first);
                if (c == nullptr)
                    continue;
                if (f.second == "click") { // a check box
                    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(6, c->height() / 2));
                    continue;
                }
                c->setFocus();
                QTest::keyClick(c, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(c, QString::fromStdString(f.second));
            }
        });
        ui.script_dialog(dialog, {{UiDlgAction::CLICK, DLG_ANIM_OK, -1, ""}});
        return menu(command) && dialog_was_run(dialog);
    }
    // Attributes/Text on the object of oid (selected first): black (colour
    // 48) is clicked in the text colour palette of its 8 x 8 cells, then OK.
    bool make_black(const std::string& oid) {
        if (!pick(oid))
            return false;
        ui.on_dialog(DLGA_TEXT, [](QWidget* d) {
            QWidget* p = acc_control(d, DLGA_TEXT_COLOUR);
            if (p == nullptr)
                return;
            const int cw = (p->width() - 4) / 8, ch = (p->height() - 4) / 8;
            QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier,
                              QPoint(2 + (48 % 8) * cw + cw / 2, 2 + (48 / 8) * ch + ch / 2));
        });
        ui.script_dialog(DLGA_TEXT, {{UiDlgAction::CLICK, DLG_ID_OK, -1, ""}});
        return menu(4172) && dialog_was_run(DLGA_TEXT);
    }
    // Attributes/Fill on the object of oid: Solid, blue (colour 16), OK.
    bool fill_solid_blue(const std::string& oid) {
        if (!pick(oid))
            return false;
        ui.on_dialog(DLGA_FILL, [](QWidget* d) {
            if (QWidget* solid = acc_control(d, DLGA_FILL_SOLID))
                QTest::mouseClick(solid, Qt::LeftButton, Qt::NoModifier, QPoint(6, solid->height() / 2));
            QWidget* p = acc_control(d, DLGA_FILL_COLOUR);
            if (p == nullptr)
                return;
            const int cw = (p->width() - 4) / 8, ch = (p->height() - 4) / 8;
            QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier,
                              QPoint(2 + (16 % 8) * cw + cw / 2, 2 + (16 / 8) * ch + ch / 2));
        });
        ui.script_dialog(DLGA_FILL, {{UiDlgAction::CLICK, DLG_ID_OK, -1, ""}});
        return menu(4171) && dialog_was_run(DLGA_FILL);
    }
    // drawview's render of path after state 0 and steps steps.
    QImage render(const std::string& path, int steps) {
        std::string png = demo.file("render-" + std::to_string(steps) + ".png");
        TestRunOptions opt;
        opt.env = {"QT_QPA_PLATFORM=offscreen"};
        TestRunResult r = test_run_program({test_build_path("tools/drawview"), path, "--test",
                                            std::to_string(steps), "--png", png},
                                           opt);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return QImage(QString::fromStdString(png));
    }
    // Pixels of the logical rect r in the render (the drawing's design
    // size, y up) that satisfy pred.
    template <typename P> static int count(const QImage& image, const ObjRect& r, P pred) {
        int n = 0;
        for (int y = r.y1 + 1; y < r.y2; y++)
            for (int x = r.x1 + 1; x < r.x2; x++) {
                int dy = image.height() - 1 - y;
                if (x >= 0 && dy >= 0 && x < image.width() && dy < image.height())
                    n += pred(image.pixel(x, dy) & 0xFFFFFF);
            }
        return n;
    }
    static bool dark(QRgb p) { return qRed(p) < 96 && qGreen(p) < 96 && qBlue(p) < 96; }
};

TEST_F(AccAnimEndToEnd, ADrawingMadeInTheEditorAnimatesInDrawview) {
    ASSERT_EQ(start({"-NSHARED", "animated.g"}), 0);
    ASSERT_NE(ed_context->current, nullptr);

    ObjRecord* message = draw_text(100, 600, "%5.1f");
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(gobj_type(message), GT_TEXT);
    const std::string message_id = message->id;
    ObjRecord* input = draw_text(100, 450, "%5d");
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(gobj_type(input), GT_TEXT);
    const std::string input_id = input->id;
    ObjRecord* box = draw_dragged(4153, 500, 150, 600, 600);
    ASSERT_NE(box, nullptr);
    const std::string box_id = box->id;
    ObjRecord* legend = draw_dragged(4158, 700, 150, 760, 600);
    ASSERT_NE(legend, nullptr);
    const std::string legend_id = legend->id;

    EXPECT_TRUE(make_black(message_id)) << "Attributes/Text";
    EXPECT_TRUE(make_black(input_id)) << "Attributes/Text";
    EXPECT_TRUE(animate(message_id, 4205, DLG_ANIM_OUTPUT_TEXT, {{DLG_ANIM_MAIN_TAG, "LEVEL1"}}))
        << "Output Text";
    EXPECT_TRUE(animate(input_id, 4206, DLG_ANIM_INPUT_TEXT,
                        {{DLG_ANIM_MAIN_TAG, "LEVEL1"}, {1525, "click"}})) // show the value
        << "Input Text";
    EXPECT_TRUE(fill_solid_blue(box_id)) << "Attributes/Fill";
    EXPECT_TRUE(animate(box_id, 4201, DLG_ANIM_BAR,
                        {{DLG_ANIM_MAIN_TAG, "LEVEL1"}, {1510, "0"}, {1512, "100"}}))
        << "Bar";
    EXPECT_TRUE(animate(legend_id, 4211, DLG_ANIM_LEGEND,
                        {{1510, "0"}, {1512, "100"}, {1680, "20"}, {1682, "5"}}))
        << "Legend";
    for (const std::string& id : {message_id, input_id, box_id, legend_id}) {
        ObjRecord* o = object(id.c_str());
        ASSERT_NE(o, nullptr) << id;
        EXPECT_EQ(o->attached_count, 1) << id;
    }
    const ObjRect message_box = object(message_id.c_str())->rect;
    const ObjRect input_box = object(input_id.c_str())->rect;
    const ObjRect bar_box = object(box_id.c_str())->rect;
    const ObjRect legend_box = object(legend_id.c_str())->rect;

    ASSERT_TRUE(menu(ED_ID_SAVE)) << "File/Save";
    const std::string saved = demo.file("shared/drw/animated.g");
    ASSERT_TRUE(QFile::exists(QString::fromStdString(saved))) << saved;

    for (int n = 0; n <= 2; n++) {
        QImage image = render(saved, n);
        ASSERT_FALSE(image.isNull()) << n;
        image.save(QString::fromStdString(acc_artefact_dir() + "/anim_end_to_end_" +
                                          std::to_string(n) + ".png"));
        EXPECT_GT(count(image, message_box, dark), 30) << "the message's text, state " << n;
        EXPECT_GT(count(image, input_box, dark), 30) << "the input field's text, state " << n;
        EXPECT_GT(count(image, legend_box, dark), 30) << "the legend's ticks, state " << n;
        // The bar: at the start all rest (the fill's background, black), after
        // a step the one row's bar at the maximum (the fill colour, blue).
        const int area = (bar_box.x2 - bar_box.x1 - 1) * (bar_box.y2 - bar_box.y1 - 1);
        EXPECT_GT(count(image, bar_box, [n](QRgb p) { return p == (n == 0 ? 0x000000u : 0x0000FFu); }),
                  area * 9 / 10)
            << "the bar, state " << n;
    }
}

} // namespace
