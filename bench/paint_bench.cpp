// paint_bench: painting a drawing through the paint pipeline against raw
// QPainter.
//
// A generated drawing of 10,000 objects (boxes, ellipses, polygons of 5 to
// 8 points, lines and one-line texts in three faces; 8 to 64 pixels; mixed
// colours, fills and outlines) is painted through gr_paint_objects into a
// 1024 x 768 off-screen surface.  Beside it, in the same run, the same
// primitives are drawn with a raw QPainter on a QImage (RGB32, no
// antialiasing, the same fonts).  Each is run 5 times, the two in turn,
// and the best time of each kept.  Prints both times, then "paint/QPainter ratio: R" last.
#include "platform/gdi/gdi.h"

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

#include "bench/bench_scene.h"

using namespace bench_scene;

namespace {

// One paint of the whole drawing, the pixels flushed; seconds.
double paint_once(DrawingRecord* d) {
    double t0 = now();
    gr_paint_objects(d, nullptr);
    gdi_dc_flush(d->surface->dc);
    return now() - t0;
}

} // namespace

int main() {
    // Everything is drawn off-screen: no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (gr_init() != 0) {
        std::fprintf(stderr, "paint_bench: the display system cannot start\n");
        return 1;
    }
    std::vector<Item> items = generate_items();
    DrawingRecord* d = generate_drawing(items);
    if (gr_offscreen_open(d, kWidth, kHeight) != 0) {
        std::fprintf(stderr, "paint_bench: no off-screen surface of %dx%d\n", kWidth, kHeight);
        return 1;
    }
    d->flags |= DRW_F_PAINTED;
    int32_t size[2] = {0, 0};
    gr_drawing_resized(d, size); // fonts selected, texts aligned
    for (ObjRecord* o = d->objects; o; o = o->next)
        if (gobj_type(o) == GT_TEXT)
            gobj_send(d, o, GOM_BOUNDS, &o->rect);

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    Reference ref = make_reference(items);
    // Alternating runs, so that both see the same load of the machine.
    double paint = 1e9, reference = 1e9;
    for (int run = 0; run < kRuns; run++) {
        paint = std::min(paint, paint_once(d));
        reference = std::min(reference, reference_once(items, ref, &image));
    }

    std::printf("drawing of %d objects on %d x %d, best of %d\n", kObjects, kWidth, kHeight,
                kRuns);
    std::printf("gr_paint_objects   %8.2f ms\n", paint * 1e3);
    std::printf("raw QPainter       %8.2f ms\n", reference * 1e3);
    std::printf("paint/QPainter ratio: %.2f\n", paint / reference);
    gr_offscreen_close(d);
    drw_free(d);
    return 0;
}
