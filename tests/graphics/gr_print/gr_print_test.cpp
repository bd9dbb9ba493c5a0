// Tests of window printing: the band arithmetic, the printer entry, the
// busy flag against re-entry from the abort procedure, and a printed page.
#include "graphics/drw.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_print.h"
#include "platform/os/osl.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(PrintBand, BandsFollowTheScaleAndRoundToTheNearestRow) {
    struct Case {
        int32_t top, rows, page, width, height;
        int ok;
        GrPrintBand band;
    } cases[] = {
        // 400 wide on 4800: scale 12, a 1200-row band takes 100 rows
        {0, 1200, 4800, 400, 300, 1, {0, 0, 400, 100, 0, 1200}},
        {1200, 1200, 4800, 400, 300, 1, {0, 100, 400, 100, 1200, 1200}},
        // the picture is 3600 rows high: the last band is cut
        {2400, 1200, 4800, 400, 300, 1, {0, 200, 400, 100, 2400, 1200}},
        {3600, 1200, 4800, 400, 300, 0, {}},
        // scale 2.5: 1200 / 2.5 = 480; 1000 / 2.5 = 400 (cut at 1000)
        {0, 1200, 1000, 400, 400, 1, {0, 0, 400, 400, 0, 1000}},
        // scale 3: rows 100 / 3 = 33.3 -> 33, 1300 / 3 = 433.3 -> 433
        {100, 1200, 1200, 400, 500, 1, {0, 33, 400, 400, 100, 1200}},
        // 350 / 3 = 116.7 rounds up to 117; the picture ends at row 1500
        {350, 1200, 1200, 400, 500, 1, {0, 117, 400, 383, 350, 1150}},
        {0, 1200, 4800, 0, 300, 0, {}},
    };
    for (const Case& c : cases) {
        GrPrintBand b = {};
        EXPECT_EQ(gr_print_band(c.top, c.rows, c.page, c.width, c.height, &b), c.ok) << c.top;
        if (!c.ok)
            continue;
        EXPECT_EQ(b.src_x, c.band.src_x) << c.top;
        EXPECT_EQ(b.src_y, c.band.src_y) << c.top;
        EXPECT_EQ(b.src_width, c.band.src_width) << c.top;
        EXPECT_EQ(b.src_height, c.band.src_height) << c.top;
        EXPECT_EQ(b.dst_top, c.band.dst_top) << c.top;
        EXPECT_EQ(b.dst_height, c.band.dst_height) << c.top;
    }
}

// A drawing window (its picture white) and a settings file of our own.
class PrintWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(gr_init(), 0);
        old_config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        d = drw_new(nullptr);
        ASSERT_EQ(gr_create_window(d, "print me", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
        win = d->surface->window;
    }
    void TearDown() override {
        gr_destroy_window(d);
        drw_free(d);
        if (old_config.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
    }
    TestTempDir dir{"print"};
    std::string old_config;
    DrawingRecord* d = nullptr;
    GuiWindow* win = nullptr;
};

TEST_F(PrintWindow, TheDefaultPrinterGetsOnePage) {
    std::string pdf = dir.file("out.pdf");
    ASSERT_EQ(osl_settings_set("win.ini", "windows", "device", ("x,pdf," + pdf).c_str()), 0);
    EXPECT_EQ(gr_print_window(win, nullptr), GR_PRINT_OK);
    std::string text = test_read_file(pdf);
    ASSERT_GT(text.size(), 5u);
    EXPECT_EQ(text.substr(0, 5), "%PDF-");
    EXPECT_NE(text.find("/Count 1"), std::string::npos);
    EXPECT_EQ(gr_print_busy(), 0);
}

TEST_F(PrintWindow, AnEntryWithOneCommaPrintsNothing) {
    std::string pdf = dir.file("out.pdf");
    ASSERT_EQ(osl_settings_set("win.ini", "windows", "device", ("x," + pdf).c_str()), 0);
    EXPECT_EQ(gr_print_window(win, nullptr), GR_PRINT_NONE);
    EXPECT_EQ(gr_print_window_entry(win, ("x,pdf" + pdf).c_str()), GR_PRINT_NONE);
    EXPECT_NE(access(pdf.c_str(), F_OK), 0);
    EXPECT_EQ(gr_print_busy(), 0);
    EXPECT_EQ(gr_print_window(nullptr, nullptr), GR_PRINT_NONE);
}

int inner_result = 99; // what a print asked for during a print gave

int print_again(void* window) {
    inner_result = gr_print_window(static_cast<GuiWindow*>(window), nullptr);
    return 1;
}

TEST_F(PrintWindow, APrintAskedForFromTheAbortProcedureOnlyBeeps) {
    std::string pdf = dir.file("out.pdf");
    inner_result = 99;
    ASSERT_EQ(gr_post_callback(print_again, win), 1);
    // The callback runs from the abort procedure's event handling.
    EXPECT_EQ(gr_print_window_entry(win, ("x,pdf," + pdf).c_str()), GR_PRINT_OK);
    EXPECT_EQ(inner_result, GR_PRINT_BUSY);
    EXPECT_EQ(gr_print_busy(), 0);
    EXPECT_EQ(gr_print_abort_proc(nullptr, 1), 0);
}

int callbacks_run = 0; // callbacks that ran from the abort procedure

int count_callback(void*) {
    callbacks_run++;
    return 1;
}

// A document the printer does not start (its file cannot be made) ends the
// print at once: no band is printed, so the abort procedure never runs the
// pending events, and the print reports nothing printed.
TEST_F(PrintWindow, AFailedDocumentStartPrintsNoBand) {
    std::string pdf = dir.file("no-such-directory/out.pdf");
    callbacks_run = 0;
    ASSERT_EQ(gr_post_callback(count_callback, nullptr), 1);
    EXPECT_EQ(gr_print_window_entry(win, ("x,pdf," + pdf).c_str()), GR_PRINT_NONE);
    EXPECT_EQ(callbacks_run, 0);
    EXPECT_EQ(gr_print_busy(), 0);
    gui_process_events(0); // the callback runs now
    EXPECT_EQ(callbacks_run, 1);
}

} // namespace
