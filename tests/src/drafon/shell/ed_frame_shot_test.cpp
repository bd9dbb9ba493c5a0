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
#include "tests/support/screen_child.h"

namespace {

class EdFrameShot : public EdFixture {};

QRgb rgb(uint32_t v) {
    return qRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

TEST_F(EdFrameShot, FrameWithADrawingOverTheMdiArea) {
    if (test_screen_parent("EdFrameShot.*"))
        return;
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
