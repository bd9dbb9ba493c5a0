// editor_bench: the full repaint of an editing view against raw QPainter.
//
// A generated drawing of 10,000 objects (boxes, ellipses, polygons of 5 to
// 8 points, lines and one-line texts in three faces; 8 to 64 pixels; mixed
// colours, fills and outlines) is shown in a drawing window of the editor
// (window class drwclass, a 1024 x 768 client area) and repainted whole by
// ed_repaint: the ROOT, the page border and every object, flushed to the
// window.  Beside it, in the same run, the same primitives are drawn with a
// raw QPainter on a QImage (RGB32, no antialiasing, the same fonts).  Each
// is run 5 times, the two in turn, and the best time of each kept.  Prints
// both times, then "repaint/raw ratio: R" last.
//
// The program links the editor itself (its host hooks included), not the
// recording test host.
#include "platform/gdi/gdi.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/text.h"
#include "platform/gui/gui.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_draw.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_track.h"
#include "src/drafon/shell/ed_view.h"

#include "bench/bench_scene.h"

using namespace bench_scene;

namespace {

// One full repaint of the editing view; seconds.
double repaint_once(DrawingRecord* d) {
    double t0 = now();
    ed_repaint(ed_context, d, nullptr);
    return now() - t0;
}

// ---- drag: a Box rubber band against a bare XOR rectangle ---------------------

constexpr int kDragMoves = 1000;

// Device position of the moving corner at move i: across the window from
// near its left-top corner to near its right-bottom corner.
void drag_point(int i, int* x, int* y) {
    *x = 40 + (kWidth - 80) * i / kDragMoves;
    *y = 30 + (kHeight - 60) * i / kDragMoves;
}

// One Box drag in the Draw Box mode over the drawing: the press, then the
// timed moves; the outline is erased and the pending box dropped after.
// Seconds of the moves.
double drag_once(EditorContext* ctx, DrawingRecord* d) {
    ed_cmd_draw_box(ctx, ED_MODE_RESUME);
    ed_mouse_event(ctx, ED_MODE_LEFT_DOWN, 30, 20);
    double t0 = now();
    for (int i = 1; i <= kDragMoves; i++) {
        int x, y;
        drag_point(i, &x, &y);
        ed_mouse_event(ctx, ED_MODE_MOVE, x, y);
    }
    double t = now() - t0;
    ed_track_draw(ctx, ED_MODE_LEAVE);
    gr_set_capture(d, nullptr, 0);
    gobj_destroy(d, static_cast<ObjRecord*>(ctx->drawn_object));
    ctx->drawn_object = nullptr;
    ctx->track.count = 0;
    return t;
}

// The same moves as one XOR rectangle drawn twice each (what a move needs at
// the least: the old outline erased, the new one drawn); seconds.
double outline_once(DrawingRecord* d) {
    GobjPoint corner = {30, 20};
    gdraw_dp_to_lp(d, &corner, 1);
    double t0 = now();
    for (int i = 1; i <= kDragMoves; i++) {
        int x, y;
        drag_point(i, &x, &y);
        GobjPoint p = {x, y};
        gdraw_dp_to_lp(d, &p, 1);
        ObjRect r = {corner.x, corner.y, p.x, p.y};
        for (int k = 0; k < 2; k++) {
            gr_dc_acquire(d->surface);
            gdraw_rubberband_pen(d);
            gdraw_rectangle(d, &r, 0, GDRAW_OUTLINE);
            gr_dc_release(d->surface);
        }
    }
    return now() - t0;
}

// The drag figure: kDragMoves moves of a Box rubber band across the drawing
// (the Draw Box mode through the editor's mouse events: each move erases and
// draws the pending box's XOR outline, never a repaint) beside the bare XOR
// rectangles, best of kRuns each in turn.  Prints both times and
// "drag/outline ratio: R" (goal at most 3).
void drag_figure(EditorContext* ctx, DrawingRecord* d) {
    ctx->current = d;
    ctx->mode = ed_cmd_draw_box;
    ed_repaint(ctx, d, nullptr);
    const int repaints = ed_repaint_calls();
    double drag = 1e9, outline = 1e9;
    for (int run = 0; run < kRuns; run++) {
        drag = std::min(drag, drag_once(ctx, d));
        outline = std::min(outline, outline_once(d));
    }
    const int during = ed_repaint_calls() - repaints;
    ctx->mode = nullptr;
    std::printf("%d moves of a Box rubber band over %d objects, best of %d (%d repaints)\n",
                kDragMoves, kObjects, kRuns, during);
    std::printf("drag               %8.2f ms\n", drag * 1e3);
    std::printf("XOR outline twice  %8.2f ms\n", outline * 1e3);
    std::printf("drag/outline ratio: %.2f\n", drag / outline);
}

} // namespace

int main(int argc, char** argv) {
    // Drawn into the window's backing image: no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (gui_init() != 0 || gr_init() != 0 || ed_register_window_classes() != 0) {
        std::fprintf(stderr, "editor_bench: the display system cannot start\n");
        return 1;
    }
    EditorContext context{};
    ed_context = &context;
    std::vector<Item> items = generate_items();
    DrawingRecord* d = generate_drawing(items);
    GuiWindow* w = gui_create_window("drwclass", "bench", GUI_WS_POPUP, 0, 0, kWidth, kHeight,
                                     nullptr, nullptr);
    if (!w || gr_dc_record_new(d, w) != 0) {
        std::fprintf(stderr, "editor_bench: no drawing window of %dx%d\n", kWidth, kHeight);
        return 1;
    }
    gui_set_word(w, 0, (intptr_t)d);
    gui_set_word(w, 1, (intptr_t)&context);
    gui_show_window(w, GUI_SW_SHOW);
    gui_process_events(0);
    int cw = 0, ch = 0;
    gui_client_size(w, &cw, &ch);
    d->flags |= DRW_F_PAINTED;
    int32_t size[2] = {cw, ch};
    gr_drawing_resized(d, size); // mapping, fonts selected, texts aligned
    for (ObjRecord* o = d->objects; o; o = o->next)
        if (gobj_type(o) == GT_TEXT)
            gobj_send(d, o, GOM_BOUNDS, &o->rect);

    drag_figure(&context, d);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    Reference ref = make_reference(items);
    // Alternating runs, so that both see the same load of the machine.
    double repaint = 1e9, reference = 1e9;
    for (int run = 0; run < kRuns; run++) {
        repaint = std::min(repaint, repaint_once(d));
        reference = std::min(reference, reference_once(items, ref, &image));
    }

    std::printf("drawing of %d objects in a %d x %d drawing window, best of %d\n", kObjects, cw,
                ch, kRuns);
    std::printf("ed_repaint         %8.2f ms\n", repaint * 1e3);
    std::printf("raw QPainter       %8.2f ms\n", reference * 1e3);
    std::printf("repaint/raw ratio: %.2f\n", repaint / reference);
    gr_destroy_window(d);
    gui_destroy_window(w);
    drw_free(d);
    ed_context = nullptr;
    return 0;
}
