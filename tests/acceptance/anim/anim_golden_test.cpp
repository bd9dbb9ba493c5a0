// drawview's animation test (--test N) on its animation fixtures, run as a
// process: every animation test drawing in every test state rendered and
// compared with its golden picture, plus pixel checks of what each state
// must show (the text a MESSAGE or TINPUT writes into its TEXT, the scale of
// a LEGEND, the symbol a SYMBOL picks).
#include "tests/acceptance/support/acc_picture.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

namespace {

class AnimGolden : public ::testing::Test {
protected:
    void SetUp() override {
        TestRunResult r = drawview({"--write-fixtures", dir.path()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    TestRunResult drawview(std::vector<std::string> args) {
        args.insert(args.begin(), test_build_path("tools/drawview"));
        TestRunOptions opt;
        opt.env = {"QT_QPA_PLATFORM=offscreen"};
        return test_run_program(args, opt);
    }
    // The render of drawing after state 0 and steps test steps.
    std::string render(const std::string& drawing, int steps) {
        std::string png = dir.file(drawing + "-" + std::to_string(steps) + ".png");
        TestRunResult r = drawview({dir.file(drawing + ".g"), "--symbols", dir.path(), "--test",
                                    std::to_string(steps), "--png", png});
        EXPECT_EQ(r.exit_code, 0) << drawing << " " << steps << ": " << r.err;
        return png;
    }
    // Renders drawing in the states 0 to last and compares each with its
    // golden anim_<drawing>_<state>.
    void compare_states(const std::string& drawing, int last) {
        for (int n = 0; n <= last; n++) {
            std::string name = "anim_" + drawing + "_" + std::to_string(n);
            for (char& c : name)
                if (c == '-')
                    c = '_';
            EXPECT_TRUE(acc_compare_golden(render(drawing, n), name, tolerance));
        }
    }
    // Pixels of colour rgb inside the device rect (x1, y1)-(x2, y2).
    static int count(const std::string& png, QRgb rgb, int x1, int y1, int x2, int y2) {
        QImage image(QString::fromStdString(png));
        int n = 0;
        for (int y = y1; y <= y2 && !image.isNull(); y++)
            for (int x = x1; x <= x2; x++)
                n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
        return n;
    }
    TestTempDir dir{"anim-golden"};
    AccTolerance tolerance{8, 10}; // a few pixels of glyph edges
};

// The colour animations: the rows one after the other in every state.
TEST_F(AnimGolden, PaintBarAndChartStatesLookAsTheirGoldens) {
    compare_states("paint-test", 3);
    compare_states("bar-test", 3);
    compare_states("chart-test", 3);
}

// A MESSAGE fills its TEXT with the test character in the row's colour: the
// text is there in every step (it went blank when the TEXT's query gave the
// animation no text).
TEST_F(AnimGolden, MessageShowsItsTextInTheRowColours) {
    compare_states("message-test", 3);
    const QRgb row_colour[] = {0x0000FF, 0x00FF00, 0xFF0000}; // rows 100, 50, 0
    for (int n = 1; n <= 3; n++) {
        // The TEXT's box: device (100, 240)-(300, 280).
        EXPECT_GT(count(render("message-test", n), row_colour[n - 1], 101, 241, 299, 279), 100)
            << "step " << n;
    }
}

// A TINPUT makes its TEXT an input field being edited: its text with the
// caret, then the test characters once a step ran.
TEST_F(AnimGolden, InputFieldShowsItsTextAndCaret) {
    compare_states("tinput-test", 2);
    for (int n = 0; n <= 1; n++)
        EXPECT_GT(count(render("tinput-test", n), 0x000000, 105, 245, 295, 275), 40) << n;
}

// The scale animation and the legends: ticks and labels in every state.
TEST_F(AnimGolden, LegendsShowTheirTicksAndLabels) {
    compare_states("legend-test", 1);
    compare_states("legend", 1);
    // legend-test's LEGEND, device (100, 80)-(140, 430): red labels inside.
    EXPECT_GT(count(render("legend-test", 1), 0xFF0000, 101, 81, 139, 429), 50);
}

// The SYMBOL shows the library's symbol of each row (none at the start).
TEST_F(AnimGolden, SymbolShowsTheSymbolOfEachRow) {
    compare_states("symbol-test", 2);
    EXPECT_GT(count(render("symbol-test", 1), 0xFF0000, 200, 130, 400, 330), 30000); // PUMP
    EXPECT_GT(count(render("symbol-test", 2), 0x0000FF, 200, 130, 400, 330), 20000); // VALVE
}

// A button and a screen selection change nothing that is drawn.
TEST_F(AnimGolden, ButtonAndScreenSelectionDrawTheirDrawingUnchanged) {
    compare_states("sinput-test", 1);
    compare_states("rtgscreen-test", 1);
}

} // namespace
