// The editor's frame on a real X display (xvfb-run): a drawing over
// the whole MDI area, kept as tests/artefacts/mimicraft-frame.png of the build
// tree.  The test runs itself again under xvfb-run with Qt's xcb platform;
// the child starts the editor, shows the drawing and probes the screen: the
// ROOT's colour at the corners of the maximised drawing window that covers
// the MDI area, and the page border, which the
// XOR pen draws in the highlight colour over black and as highlight XOR
// background over any other colour.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/pal.h"
#include "platform/gui/gui_qt.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_toolbox.h"
#include "src/drafon/shell/ed_view.h"
#include "tests/support/run_program.h"

namespace {

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (access(((dir.empty() ? std::string(".") : dir) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

class EdFrameShot : public EdFixture {};

QRgb rgb(uint32_t v) {
    return qRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

TEST_F(EdFrameShot, FrameWithADrawingOverTheMdiArea) {
    if (!std::getenv("QV_SCREENSHOT_CHILD")) {
        if (!on_path("xvfb-run"))
            GTEST_SKIP() << "xvfb-run is not installed";
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = 0;
        TestRunOptions opt;
        opt.env = {"QV_SCREENSHOT_CHILD=1", "QT_QPA_PLATFORM=xcb"};
        TestRunResult r = test_run_program({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", self,
                                            "--gtest_filter=EdFrameShot.*"},
                                           opt);
        ASSERT_TRUE(r.started) << r.err;
        ASSERT_EQ(r.term_signal, 0) << r.out << r.err;
        EXPECT_EQ(r.exit_code, 0) << "the screenshot child failed\n" << r.out << r.err;
        return;
    }
    EdInstall inst;
    ASSERT_EQ(start(inst, {}), 0);
    EditorContext* ctx = ed_context;
    QWidget* frame = ed_frame_window();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));

    DrawingRecord* d = ed_add_drawing_window(ctx);
    ASSERT_NE(d, nullptr);
    d->design_width = 1024;
    d->design_height = 768;
    d->objects = gobj_create(d, "ROOT");
    ASSERT_NE(d->objects, nullptr);
    gdraw_install_colours(d, gres_standard_colours(), PAL_STANDARD_COUNT);
    const int kRootColour = 20;
    d->objects->fill = FillRecord{1, 0, (uint32_t)kRootColour, (uint32_t)kRootColour};
    // A view record in the whole-drawing view: the page border marks a page
    // of 512 x 384 units inside the window.
    d->info = static_cast<ViewRecord*>(gobj_mem_alloc(sizeof(ViewRecord)));
    std::memset(d->info, 0, sizeof(ViewRecord));
    d->view_width = 512;
    d->view_height = 384;
    ctx->flags &= ~ED_F_GRID;
    static char name[] = "overview", domain[] = "SHARED";
    d->name = name;
    d->domain = domain;
    ed_view_refresh_title(d);
    GuiWindow* w = ed_drawing_window(d);
    gui_mdi_activate(w);
    gobj_send(d, d->objects, 100, nullptr);
    gui_invalidate(w, nullptr);

    QScreen* screen = frame->screen();
    ASSERT_NE(screen, nullptr);
    QImage shot;
    for (int i = 0; i < 20; i++) {
        QTest::qWait(50);
        shot = screen->grabWindow(0).toImage();
    }
    QRect fr = frame->frameGeometry();
    std::string dir = test_build_path("tests/artefacts");
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(shot.copy(fr).save(QString::fromStdString(dir + "/mimicraft-frame.png")));

    // The drawing window covers the MDI area; the ROOT's colour fills its
    // client area to the corners.
    QWidget* area = gui_widget(ed_mdi_client());
    QWidget* view = gui_widget(w);
    ASSERT_TRUE(area && view);
    GdiRect outer{};
    gui_window_rect(w, &outer);
    EXPECT_EQ(outer.right - outer.left, area->width());
    EXPECT_EQ(outer.bottom - outer.top, area->height());
    const QRgb root = rgb(gres_standard_colours()[kRootColour]);
    // The toolbox, shown with the drawing, sits over the MDI area at the
    // frame's right edge, drawn in its own colours.
    ASSERT_NE(ed_toolbox(), nullptr);
    QWidget* tools = gui_widget(ed_toolbox()->window);
    ASSERT_TRUE(tools && tools->isVisible());
    const QRect tg(tools->mapToGlobal(QPoint(0, 0)), tools->size());
    const QRect ag(area->mapToGlobal(QPoint(0, 0)), area->size());
    EXPECT_EQ(tg.right(), ag.right()) << "at the right edge";
    EXPECT_TRUE(ag.contains(tg.topLeft())) << "over the MDI area";
    EXPECT_NE(shot.pixel(tg.center()), root) << "the toolbox is drawn";
    // The drawing window is maximised: the ROOT's colour fills its client
    // area to the corners.
    EXPECT_EQ(gui_mdi_is_maximized(w), 1);
    const int in = 2;
    for (QPoint p : {QPoint(in, in), QPoint(view->width() - 1 - in, in),
                     QPoint(in, view->height() - 1 - in),
                     QPoint(view->width() - 1 - in, view->height() - 1 - in)}) {
        QPoint g = view->mapToGlobal(p);
        ASSERT_TRUE(shot.rect().contains(g));
        if (tg.contains(g))
            continue; // under the toolbox
        EXPECT_EQ(shot.pixel(g), root) << "corner " << p.x() << "," << p.y();
    }

    // The page border: its bottom edge at y = 768 - 384, its right edge at
    // x = 512 (logical units of the drawing).
    const QRgb border = rgb(gres_standard_colours()[PAL_HIGHLIGHT] ^ gres_standard_colours()[kRootColour]);
    GobjPoint pts[2] = {{256, 384}, {512, 576}};
    gdraw_lp_to_dp(d, pts, 2);
    for (const GobjPoint& p : pts) {
        QPoint g = view->mapToGlobal(QPoint(p.x, p.y));
        ASSERT_TRUE(shot.rect().contains(g));
        EXPECT_EQ(shot.pixel(g), border) << "border at " << p.x << "," << p.y;
    }

    ctx->mode = nullptr;
    d->name = d->domain = nullptr;
    while (DrawingRecord* o = ctx->drawings) {
        ed_destroy_drawing_view(ctx, o);
        drw_free(o);
    }
}

} // namespace
