// editor_bench: the full repaint of an editing view against raw QPainter.
//
// A generated drawing of 10,000 objects (boxes, ellipses, polygons of 5 to
// 8 points, lines and one-line texts in three faces; 8 to 64 pixels; mixed
// colours, fills and outlines) is shown in a drawing window of the editor
// (window class drwclass, a 1024 x 768 client area) and repainted whole by
// ed_repaint: the ROOT, the page border and every object, flushed to the
// window.  Beside it, in the same run, the same primitives are drawn with a
// raw QPainter on a QImage (RGB32, no antialiasing, the same fonts).  Every
// figure runs its two sides interleaved repetition by repetition
// (bench_pair; --reps K, at least 5) and reports median CPU and wall times
// and their ratios (bench_report).
//
// open: the same drawing saved as a file of a fixture application (the
// source tree's data/ as installation root, the demo tables in a temporary
// application directory) is opened by ed_open_drawing of the editor started
// as the program starts, until the window is shown, and loaded alone by
// drw_load.  Then one repaint of the opened window, and the open against
// the load plus 1.5 repaints (goal <= 1): an open should cost the load
// plus about one repaint.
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
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_db.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/text.h"
#include "platform/gui/gui.h"
#include "src/drafon/dialogs/sed.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_draw.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/shell/ed_track.h"
#include "src/drafon/ui/ed_ui.h"
#include "src/drafon/shell/ed_view.h"

#include "bench/bench_harness.h"
#include "bench/bench_scene.h"

using namespace bench_scene;

namespace {

int g_reps = 5; // repetitions of every figure (--reps)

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
    BenchStats drag, outline;
    bench_pair(g_reps, {[] {}, [&] { drag_once(ctx, d); }, [] {}},
               {[] {}, [&] { outline_once(d); }, [] {}}, &drag, &outline);
    const int during = ed_repaint_calls() - repaints;
    ctx->mode = nullptr;
    std::printf("%d moves of a Box rubber band over %d objects (%d repaints)\n", kDragMoves,
                kObjects, during);
    if (during != 0)
        bench_fail("editor_bench: the drag repainted %d times", during);
    bench_report("drag", kObjects, "objects", "outline", drag, outline, 3.0);
}

// The open figure: the drawing d written into a temporary application,
// then opened by the editor and loaded alone.  0, or 1 when a step fails.
int open_figure(DrawingRecord* d) {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/editor_bench_XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::fprintf(stderr, "editor_bench: no temporary directory\n");
        return 1;
    }
    const std::string app = std::string(tmpl) + "/app";
    const std::string drw = app + "/shared/drw";
    std::error_code ec;
    fs::create_directories(drw, ec);
    for (const auto& e : fs::directory_iterator(std::string(QV_SOURCE_DIR) + "/samples", ec)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".cdb" || ext == ".mdx")
            fs::copy_file(e.path(), app + "/" + e.path().filename().string(), ec);
    }
    const std::string path = drw + "/bench.g";
    d->stamp = 20261217;
    if (drw_save(d, path.c_str()) != 0) {
        std::fprintf(stderr, "editor_bench: %s cannot be written\n", path.c_str());
        return 1;
    }
    // The editor as the program starts it, answering its own questions.
    ScriptedUiDriver ui;
    ed_set_ui(&ui);
    setenv("QVROOT", QV_SOURCE_DIR "/data", 1);
    setenv("QVAPP", app.c_str(), 1);
    char a0[] = "mimicraft", a1[] = "-NSHARED";
    char* argv[] = {a0, a1, nullptr};
    sed_create_client();
    int rc = ed_init(2, argv);
    if (rc != 0 || anim_display_id_put("bench.g", (uint32_t)d->stamp, 1) != 0) {
        std::fprintf(stderr, "editor_bench: the editor does not start on %s (%d)\n", app.c_str(), rc);
        ed_end();
        return 1;
    }
    EditorContext* ctx = ed_context;
    int loaded = -1, opened = -1;
    DrawingRecord* alone = nullptr;
    FileRequest r{};
    auto request = [&] {
        r = FileRequest{};
        r.max_path = ED_PATH_MAX;
        r.ctx = ctx;
        r.block = ed_file_block_new();
        std::snprintf(r.block->path, sizeof r.block->path, "%s", path.c_str());
    };
    BenchStats open, load;
    bench_pair(g_reps,
               {request,
                [&] {
                    opened = ed_open_drawing(ctx, &r);
                    gui_process_events(0); // until shown
                },
                [&] {
                    if (opened != 2 || !ctx->current ||
                        ctx->current->object_count != d->object_count)
                        bench_fail("editor_bench: %s does not open (%d)", path.c_str(), opened);
                },
                [&] { ed_cmd_close(ctx, 51); }},
               {[&] { alone = drw_new(nullptr); },
                [&] { loaded = drw_load(alone, "SHARED", path.c_str(), -1); },
                [&] {
                    if (loaded != 0 || alone->object_count != d->object_count)
                        bench_fail("editor_bench: drw_load of %s fails (%d)", path.c_str(),
                                   loaded);
                },
                [&] {
                    drw_free(alone);
                    alone = nullptr;
                }},
               &open, &load);
    // One repaint of the opened window.
    request();
    if (ed_open_drawing(ctx, &r) != 2 || !ctx->current)
        bench_fail("editor_bench: %s does not open", path.c_str());
    gui_process_events(0);
    BenchStats repaint = bench_run(
        g_reps, [] {}, [&] { ed_repaint(ctx, ctx->current, nullptr); }, [] {});
    ed_cmd_close(ctx, 51);
    std::printf("open of the same drawing from %s\n", path.c_str());
    bench_report("open/load", kObjects, "objects", "drw_load", open, load, 0);
    BenchStats budget;
    budget.cpu_best = load.cpu_best + 1.5 * repaint.cpu_best;
    budget.cpu_median = load.cpu_median + 1.5 * repaint.cpu_median;
    budget.wall_best = load.wall_best + 1.5 * repaint.wall_best;
    budget.wall_median = load.wall_median + 1.5 * repaint.wall_median;
    std::printf("  open - load: cpu %.2f ms, wall %.2f ms; one repaint: cpu %.2f ms, wall %.2f ms\n",
                (open.cpu_median - load.cpu_median) * 1e3,
                (open.wall_median - load.wall_median) * 1e3, repaint.cpu_median * 1e3,
                repaint.wall_median * 1e3);
    bench_report("open vs load + 1.5 repaints", kObjects, "objects", "budget", open, budget, 1.0);
    ed_end();
    ed_set_ui(nullptr);
    fs::remove_all(tmpl, ec);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    g_reps = bench_args(argc, argv, "--objects", {kObjects}).reps;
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
    BenchStats repaint, reference;
    bench_pair(g_reps, {[] {}, [&] { repaint_once(d); }, [] {}},
               {[] {}, [&] { reference_once(items, ref, &image); }, [] {}}, &repaint, &reference);
    std::printf("drawing of %d objects in a %d x %d drawing window\n", kObjects, cw, ch);
    bench_report("repaint", kObjects, "objects", "QPainter", repaint, reference, 0);
    gr_destroy_window(d);
    gui_destroy_window(w);
    ed_context = nullptr;
    int rc = open_figure(d);
    drw_free(d);
    return rc != 0 ? rc : bench_exit();
}
