// ed_view_fixture: the editor started with one open drawing window (ROOT,
// 1024 x 768 mapping, standard colours, painted once) for tests of the
// modes that draw on it: the surface's pixels, mouse events through the
// editor's dispatch, and the objects of the drawing.
#pragma once

#include "tests/src/drafon/shell/ed_fixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "platform/gdi/gdi.h"
#include "platform/gui/gui.h"
#include "platform/gui/gui_qt.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_view.h"

class EdOpenDrawing : public EdFixture {
protected:
    EdInstall inst;
    EditorContext* ctx = nullptr;
    DrawingRecord* drawing = nullptr;
    enum { W = 1024, H = 768 }; // the surface the pixel checks compare

    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(start(inst, {}), 0);
        ctx = ed_context;
        drawing = ed_add_drawing_window(ctx);
        ASSERT_NE(drawing, nullptr);
        ctx->current = drawing;
        if (!drawing->objects)
            drawing->objects = gobj_create(drawing, "ROOT");
        drawing->design_width = 1024;
        drawing->design_height = 768;
        gui_mdi_activate(ed_drawing_window(drawing));
        gui_process_events(0);
        gobj_send(drawing, drawing->objects, 100, nullptr);
        gdraw_install_colours(drawing, gres_standard_colours(), PAL_STANDARD_COUNT);
        ed_repaint(ctx, drawing, nullptr);
        ctx->flags &= ~ED_F_SNAP;
        drawing->window_flags &= ~DRW_W_MODIFIED;
    }
    void TearDown() override {
        if (ctx) {
            if (ctx->mode)
                ctx->mode(ctx, ED_MODE_LEAVE);
            ctx->mode = nullptr;
            if (ctx->drawn_object) {
                gobj_destroy(drawing, static_cast<ObjRecord*>(ctx->drawn_object));
                ctx->drawn_object = nullptr;
            }
            ctx->selection_count = 0;
            while (DrawingRecord* d = ctx->drawings) {
                ed_undo_free_list(d);
                ed_destroy_drawing_view(ctx, d);
                drw_free(d);
            }
        }
        EdFixture::TearDown();
    }
    std::vector<uint32_t> pixels() {
        std::vector<uint32_t> v;
        v.reserve(W * H);
        gr_dc_acquire(drawing->surface);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                v.push_back(gdi_get_pixel(drawing->surface->dc, x, y));
        gr_dc_release(drawing->surface);
        return v;
    }
    static int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i];
        return n;
    }
    void mouse(int x, int y) {
        ctx->mouse.x = (int16_t)x;
        ctx->mouse.y = (int16_t)y;
    }
    GobjPoint logical(int x, int y) {
        GobjPoint p = {x, y};
        gdraw_dp_to_lp(drawing, &p, 1);
        return p;
    }
    // Synthetic input on the drawing view's widget (device coordinates):
    // what the window's mouse and key messages make of it reaches the mode.
    QWidget* view() { return gui_widget(ed_drawing_window(drawing)); }
    void press(GobjPoint dp, Qt::KeyboardModifiers mods = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(view(), button, mods, QPoint(dp.x, dp.y));
    }
    void release(GobjPoint dp, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(view(), button, Qt::NoModifier, QPoint(dp.x, dp.y));
    }
    // A move with the left button held (QTest's own move carries no button).
    void move_held(GobjPoint dp) {
        QWidget* w = view();
        QMouseEvent m(QEvent::MouseMove, QPointF(dp.x, dp.y), w->mapToGlobal(QPointF(dp.x, dp.y)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &m);
    }
    void key_click(Qt::Key k) { QTest::keyClick(view(), k); }
    void key_clicks(const char* text) { QTest::keyClicks(view(), text); }
    // The top-level objects after the ROOT.
    std::vector<ObjRecord*> linked() {
        std::vector<ObjRecord*> v;
        for (ObjRecord* o = drawing->objects ? drawing->objects->next : nullptr; o; o = o->next)
            v.push_back(o);
        return v;
    }
};
