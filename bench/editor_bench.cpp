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
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_frame.h"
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
