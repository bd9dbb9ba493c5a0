// File/Print Screen says the screen was printed only when a page was
// written; otherwise it names the cause and the setting to make.  With the
// PDF printer entry of win.ini the demo drawing comes out as a page that
// pdftoppm renders with the drawing on it.
#include "tests/acceptance/support/acc_editor_q2.h"

#include <QImage>

#include <cstdlib>
#include <filesystem>

#include "graphics/gr_paint.h"
#include "tests/acceptance/support/acc_picture.h"
#include "tests/support/run_program.h"

namespace {

class AccPrintScreen : public AccEditorQ2 {
protected:
    std::string config_; // the scenario's settings directory ($XDG_CONFIG_HOME)
    std::string saved_;  // XDG_CONFIG_HOME before, "\1" when unset

    void SetUp() override {
        AccEditorQ2::SetUp();
        const char* v = std::getenv("XDG_CONFIG_HOME");
        saved_ = v ? v : "\1";
        config_ = demo.scratch().file("config");
        std::filesystem::create_directories(config_ + "/quarvane");
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    }
    void TearDown() override {
        AccEditorQ2::TearDown();
        if (saved_ == "\1")
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    }
    // Sets the printer entry of win.ini (the whole file).
    void printer(const std::string& entry) {
        ASSERT_TRUE(test_write_file(config_ + "/quarvane/win.ini", "[windows]\ndevice=" + entry + "\n"));
    }
    // The one box Print Screen showed.
    std::string print_box() {
        kui.clear();
        EXPECT_TRUE(menu(4105));
        std::vector<std::string> boxes = kasked("box ");
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? std::string() : boxes[0];
    }
};

TEST_F(AccPrintScreen, PdfPrinterWritesTheDrawing) {
    const std::string pdf = demo.scratch().file("page.pdf");
    printer("PDF,pdf," + pdf);
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    const std::string box = print_box();
    EXPECT_NE(box.find("The screen has been printed."), std::string::npos) << box;
    ASSERT_TRUE(std::filesystem::exists(pdf)) << "no PDF was written";

    const std::string png = demo.scratch().file("page");
    TestRunResult r = test_run_program({"/usr/bin/pdftoppm", "-png", "-r", "40", "-singlefile", pdf, png});
    ASSERT_TRUE(r.started) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    QImage page(QString::fromStdString(png + ".png"));
    ASSERT_FALSE(page.isNull());
    page.save(QString::fromStdString(acc_artefact_dir() + "/print_screen_page.png"));
    // The demo's pump is a green disc: it is on the page.
    int green = 0;
    for (int y = 0; y < page.height(); y++)
        for (int x = 0; x < page.width(); x++) {
            QRgb p = page.pixel(x, y);
            green += qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60;
        }
    EXPECT_GT(green, 300) << "the page does not show the drawing";
}

// A print that writes nothing says so, with its cause and the file to set.
TEST_F(AccPrintScreen, FailedPrintNamesTheCause) {
    struct Case {
        const char* what;
        std::string entry; // the device line; empty: none
        const char* says;  // a part of the box text
    } cases[] = {
        {"entry without driver and port", "PDF", "is not NAME,DRIVER,PORT"},
        {"PDF in a missing directory", "PDF,pdf," + demo.scratch().file("no/such/dir/page.pdf"),
         "could not print the page"},
    };
    ASSERT_EQ(start({"-NSHARED", "overview.g"}), 0);
    for (const Case& c : cases) {
        printer(c.entry);
        const std::string box = print_box();
        EXPECT_EQ(box.find("has been printed"), std::string::npos) << c.what << ": " << box;
        EXPECT_NE(box.find(c.says), std::string::npos) << c.what << ": " << box;
        EXPECT_NE(box.find(config_ + "/quarvane/win.ini"), std::string::npos) << c.what << ": " << box;
    }
    // No entry at all: without a system printer the box says which line
    // to add.
    std::filesystem::remove(config_ + "/quarvane/win.ini");
    char system_printer[128];
    if (gr_default_printer(system_printer, sizeof system_printer) != 0) {
        const std::string box = print_box();
        EXPECT_NE(box.find("device=PDF,pdf,PATH"), std::string::npos) << box;
        EXPECT_EQ(box.find("has been printed"), std::string::npos) << box;
    }
}

} // namespace
