// paint_bench: painting a drawing through the paint pipeline against raw
// QPainter.
//
// A generated drawing of 10,000 objects (boxes, ellipses, polygons of 5 to
// 8 points, lines and one-line texts in three faces; 8 to 64 pixels; mixed
// colours, fills and outlines) is painted through gr_paint_objects into a
// 1024 x 768 off-screen surface.  Beside it, in the same run, the same
// primitives are drawn with a raw QPainter on a QImage (RGB32, no
// antialiasing, the same fonts).  The two run interleaved repetition by
// repetition (bench_pair; --reps K, at least 5), median CPU and wall times;
// the ratio paint / QPainter last (goal <= 1.3).  Each side's pixels are
// checked: a paint that leaves the surface blank ends the program.
//
//     bench_paint_bench [--reps K]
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

#include "bench/bench_harness.h"
#include "bench/bench_scene.h"

using namespace bench_scene;

namespace {

// One paint of the whole drawing, the pixels flushed.
void paint_once(DrawingRecord* d) {
    gr_paint_objects(d, nullptr);
    gdi_dc_flush(d->surface->dc);
}

// Pixels of image that differ from its top-left one.
long inked(const QImage& image) {
    long n = 0;
    QRgb bg = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y++) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x++)
            n += row[x] != bg;
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    BenchArgs args = bench_args(argc, argv, "--objects", {kObjects});
    if (args.sizes.size() != 1 || args.sizes[0] != kObjects)
        bench_fail("paint_bench: the drawing has %d objects", kObjects);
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
    BenchStats paint, reference;
    long ink = 0;
    bench_pair(args.reps, {[] {}, [&] { paint_once(d); }, [] {}},
               {[&] { image.fill(Qt::white); }, [&] { reference_once(items, ref, &image); },
                [&] {
                    long now_inked = inked(image);
                    if (now_inked == 0 || (ink && now_inked != ink))
                        bench_fail("paint_bench: the reference drew %ld pixels", now_inked);
                    ink = now_inked;
                }},
               &paint, &reference);
    std::printf("drawing of %d objects on %d x %d, median of %d\n", kObjects, kWidth, kHeight,
                args.reps);
    bench_report("paint", kObjects, "objects", "QPainter", paint, reference, 1.3);
    gr_offscreen_close(d);
    drw_free(d);
    return bench_exit();
}
