// Tests of the display system: window geometry in 1/16384 of the screen,
// styles from the window flags, DC nesting, the drawing lock, requests from
// other threads (with their time-outs), titles and callbacks.
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/pal.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/platform/gdi/pixelprobe.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {
// The size of the next nothrow allocation that is to fail (0: none).
std::atomic<size_t> fail_nothrow_new_of_size{0};
} // namespace

// Fails the armed nothrow allocation, as when memory runs out; every other
// one goes to the ordinary allocator.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    // The hook is one-shot: the exchange sets the size back to 0, so a single allocation fails
    // even if two threads ask at once. It matches by size alone, so whichever nothrow request of
    // that size comes first takes the failure.
    size_t armed = fail_nothrow_new_of_size.load();
    if (armed && n == armed && fail_nothrow_new_of_size.compare_exchange_strong(armed, 0))
        return nullptr;
    // This function is noexcept, so a bad_alloc that got out would end the program; it becomes the
    // null result that nothrow callers test for.
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Owns the drawings of a test and destroys the windows they still have at its end. The test's own
// thread is the one that calls gr_init and so plays the graphics thread: requests from worker
// threads are carried out only while it processes events.
class GrDisp : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(gr_init(), 0); }
    // A drawing whose window the test already destroyed has a null surface and is skipped. The
    // DrawingRecords themselves go later, with the vector, so they outlive their windows.
    void TearDown() override {
        for (auto& d : drawings)
            if (d->surface)
                gr_destroy_window(d.get());
    }
    // The record starts zeroed and without a window. It is held through a unique_ptr, so the
    // returned pointer stays valid when later calls make the vector grow.
    DrawingRecord* drawing(uint32_t window_flags = 0) {
        drawings.push_back(std::make_unique<DrawingRecord>());
        DrawingRecord* d = drawings.back().get();
        d->window_flags = window_flags;
        return d;
    }
    // Pumps the graphics thread's events until done is set.
    static void pump_until(const std::atomic<bool>& done) {
        // Callers must pump before they join: a worker blocked in a request needs these events to
        // get its answer. The loop ends after 2000 rounds even if done was never set.
        for (int i = 0; i < 2000 && !done; i++)
            gui_process_events(5);
    }
    std::vector<std::unique_ptr<DrawingRecord>> drawings;
};

TEST_F(GrDisp, GeometryIsInSixteenThousandthsOfTheScreenFromTheBottom) {
    int W, H;
    gui_screen_size(&W, &H);
    // y is the window's bottom edge counted up from the bottom of the screen, while the pixel top
    // counts down, hence top = H - (y + h) in pixels. In the last row y and h are rounded down
    // separately: with H = 1080 they give 21 + 461 = 482, where scaling the sum 7333 would give
    // 483.
    struct Case {
        int32_t x, y, w, h;           // units
        int left, top, width, height; // pixels
    } cases[] = {
        {0, 0, 0x4000, 0x4000, 0, 0, W, H},
        {0, 0, 0x2000, 0x2000, 0, H - H / 2, W / 2, H / 2}, // bottom edge on the screen's
        {0x1000, 0x2000, 0x1000, 0x1000, W / 4, H - (H / 2 + H / 4), W / 4, H / 4},
        {100, 333, 5000, 7000, 100 * W / 16384, H - (333 * H / 16384 + 7000 * H / 16384),
         5000 * W / 16384, 7000 * H / 16384},
    };
    for (const Case& c : cases) {
        DrawingRecord* d = drawing();
        ASSERT_EQ(gr_create_window(d, "geo", nullptr, 0, 0, c.x, c.y, c.w, c.h), 0);
        GdiRect r;
        gui_window_rect(d->surface->top_window, &r);
        EXPECT_EQ(r.left, c.left) << c.x << "," << c.y;
        EXPECT_EQ(r.top, c.top) << c.x << "," << c.y;
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
        // Destroying clears d->surface, which also keeps TearDown from destroying the window
        // again.
        EXPECT_EQ(gr_destroy_window(d), 0);
        EXPECT_EQ(d->surface, nullptr);
    }
}

TEST_F(GrDisp, WindowFlagsGiveTheStyleAndTheCloseItem) {
    // The style is compared as a whole, so a bit too many fails as well as a missing one. The
    // system menu comes with 0x400, and 0x800 on top of it enables the close item: 0xC00 is both.
    struct Case {
        uint32_t flags;
        uint32_t style; // bits expected beyond GUI_WS_POPUP
        int close;      // close item enabled
    } cases[] = {
        {0x0, 0, 0},
        {0x1, GUI_WS_CAPTION, 0},
        {0x400, GUI_WS_CAPTION | GUI_WS_SYSMENU, 0}, // no 0x800: the close item is greyed
        {0xC00, GUI_WS_CAPTION | GUI_WS_SYSMENU, 1},
        {0x8 | 0x200 | 0x100, GUI_WS_THICKFRAME | GUI_WS_MINIMIZEBOX | GUI_WS_MAXIMIZEBOX, 0},
        {0x30, GUI_WS_HSCROLL | GUI_WS_VSCROLL, 0},
    };
    for (const Case& c : cases) {
        DrawingRecord* d = drawing(c.flags);
        ASSERT_EQ(gr_create_window_full(d, "style", nullptr, 0, 0), 0);
        GuiWindow* w = d->surface->top_window;
        EXPECT_EQ(gui_style(w), GUI_WS_POPUP | c.style) << std::hex << c.flags;
        EXPECT_EQ(gui_close_enabled(w), c.close) << std::hex << c.flags;
        // The button is looked at only in the rows with a system menu; for the others the close
        // item's state alone is checked.
        if (c.style & GUI_WS_SYSMENU) {
            EXPECT_EQ(gui_has_close_button(w), c.close) << "close button left out when greyed";
        }
        gr_destroy_window(d);
    }
}

TEST_F(GrDisp, DispclassKeepsItsDcAndOtherClassesFetchItPerUse) {
    DrawingRecord* d = drawing();
    ASSERT_EQ(gr_create_window(d, "dc", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    DcRecord* rec = d->surface;
    // The record of a kept DC starts with one use of its own, which stands for the DC being held
    // as long as the window lives.
    EXPECT_EQ(rec->nesting, 1);
    GdiDc* kept = rec->dc;
    ASSERT_NE(kept, nullptr);
    // Each round goes 1, 2, 3 and back to 1; the third release has to leave both the count and the
    // DC alone, or the next round would start from a lower count.
    for (int i = 0; i < 3; i++) {
        gr_dc_acquire(rec);
        gr_dc_acquire(rec);
        EXPECT_EQ(rec->nesting, 3);
        gr_dc_release(rec);
        gr_dc_release(rec);
        gr_dc_release(rec); // one too many
        EXPECT_EQ(rec->nesting, 1) << "a kept DC never falls below 1";
        EXPECT_EQ(rec->dc, kept);
    }

    // An editor-like class without its own DC.
    GuiClass cls = {"grtestchild", gui_default_proc, 0, 1, 0, 0xFFFFFFFFu};
    // A class stays registered for the whole process, so a repeated run of the test gets
    // GUI_ERR_EXISTS, which is as good as success here.
    int rc = gui_register_class(&cls);
    ASSERT_TRUE(rc == GUI_OK || rc == GUI_ERR_EXISTS);
    GuiWindow* w =
        gui_create_window("grtestchild", "child", GUI_WS_POPUP, 0, 0, 50, 50, nullptr, nullptr);
    DrawingRecord* e = drawing();
    // Attaches a record to a window that was made elsewhere. Word 0 of the window then holds the
    // drawing, so code that is handed only the window can get from it to the record.
    ASSERT_EQ(gr_dc_record_new(e, w), 0);
    EXPECT_EQ(gui_get_word(w, 0), (intptr_t)e);
    EXPECT_EQ(e->surface->flags, GR_DC_CLIP);
    EXPECT_EQ(e->surface->bk_mode, GDI_TRANSPARENT);
    EXPECT_EQ(e->surface->bk_colour, GDI_PALETTEINDEX(0));
    EXPECT_EQ(e->surface->nesting, 0);
    EXPECT_EQ(e->surface->dc, nullptr);
    // With no kept DC the count runs from 0: the first acquire fetches a DC and the release back
    // to 0 gives it up. A fetched DC does not keep earlier settings, so the mapping mode has to be
    // set at each fetch.
    gr_dc_acquire(e->surface);
    EXPECT_NE(e->surface->dc, nullptr);
    EXPECT_EQ(gdi_dc_state(e->surface->dc)->map_mode, GDI_MM_ISOTROPIC) << "set up at fetch";
    gr_dc_release(e->surface);
    EXPECT_EQ(e->surface->dc, nullptr);
    EXPECT_EQ(e->surface->nesting, 0);
    gr_destroy_window(e);
    EXPECT_FALSE(gui_is_window(w));

    // The mode belongs to no drawing and acts on windows created after it is set. It is switched
    // off at the end so that later tests get ordinary surfaces.
    EXPECT_EQ(gr_set_fixed_surface_mode(5), 1);
    DrawingRecord* f = drawing();
    ASSERT_EQ(gr_create_window(f, "fixed", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    EXPECT_EQ(f->surface->flags, (int16_t)0xC1);
    EXPECT_EQ(gr_set_fixed_surface_mode(0), 0);
}

TEST_F(GrDisp, DrawingUnderTheLockReachesTheBackingImage) {
    DrawingRecord* d = drawing();
    ASSERT_EQ(gr_create_window(d, "draw", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    DcRecord* rec = d->surface;
    int w, h;
    gdi_surface_size(gui_surface(rec->window), &w, &h);
    // Maps GR_UNITS logical units to the whole window with y upwards: the negative extent flips
    // the axis and the origin puts logical 0 at device row h, so y = GR_UNITS lands on row 0. The
    // fields must be filled in before gr_dc_setup is called.
    rec->win_ext = {GR_UNITS, GR_UNITS};
    rec->vp_ext = {w, -h};
    rec->vp_org = {0, h};
    ASSERT_EQ(gr_lock(d, 2000), 0);
    gr_dc_setup(rec);
    GdiBrush blue = {GDI_BS_SOLID, 0, GDI_RGB(0, 0, 255)};
    // The order is left, top, right, bottom; as y grows upwards, the top is the larger value.
    GdiRect r = {0, GR_UNITS, GR_UNITS / 2, GR_UNITS / 2}; // the top left quarter, y up
    gdi_fill_rect(rec->dc, &r, &blue);
    gr_unlock(d);
    GdiSurface* s = gui_surface(rec->window);
    EXPECT_EQ(gdi_surface_pixel(s, 1, 1), 0x0000FFu);
    // The opposite corner lies outside the filled quarter and keeps the white background, which
    // shows that the mapping limited the fill.
    EXPECT_EQ(gdi_surface_pixel(s, w - 2, h - 2), 0xFFFFFFu);
    EXPECT_EQ(gr_lock(drawing(), 2000), -1) << "no DcRecord";
}

// Starting the display system loads the standard palette of the
// installation (true colour: "palette.-1", else "palette.std" in drw).
TEST(GrDispStart, StartLoadsTheStandardPalette) {
    // This is a plain TEST because the fixture's SetUp would call gr_init before QVROOT points to
    // the temporary directory.
    TestTempDir root{"grdisp_pal"};
    ASSERT_EQ(mkdir((root.path() + "/drw").c_str(), 0755), 0);
    // One entry of six hex digits: colour 0 becomes 0x123456, and colour 1, which the file does
    // not give, keeps its built-in value.
    std::ofstream(root.path() + "/drw/palette.std") << "123456";
    const char* old = std::getenv("QVROOT");
    // The value is copied, since the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    std::string saved = old ? old : "";
    setenv("QVROOT", root.path().c_str(), 1);
    ASSERT_EQ(gr_init(), 0);
    EXPECT_EQ(gres_standard_colours()[0], 0x123456u);
    EXPECT_EQ(gres_standard_colours()[1], gres_builtin_colours()[1]);
    if (old)
        setenv("QVROOT", saved.c_str(), 1);
    else
        unsetenv("QVROOT");
    gres_load_palettes(12345); // no such files: back to the built-in table
}

// Painting procedures of the repaint test: the ROOT fills the area it is
// given white; the box moves by message 62, gives its rect as its bounds and
// paints its rect blue.
void fill_logical(DrawingRecord* d, const ObjRect& r, GdiColour colour) {
    GdiBrush b = {GDI_BS_SOLID, 0, colour};
    // ObjRect has y1 at the bottom and y2 at the top, so the two swap places: {1000, 9000, 5000,
    // 15000} becomes left 1000, top 15000, right 5000, bottom 9000.
    GdiRect g = {r.x1, r.y2, r.x2, r.y1};
    gdi_fill_rect(d->surface->dc, &g, &b);
}
// Replaces the object's own procedure but not the one of its class, so whatever it does not handle
// can still go to o->cls->proc. The same holds for blue_box.
int white_root(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg == GOM_PAINT && arg) {
        fill_logical(d, *static_cast<ObjRect*>(arg), GDI_RGB(255, 255, 255));
        return 1;
    }
    return o->cls->proc(d, o, msg, arg);
}
int blue_box(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_MOVE: {
        // The argument is a pair of distances, dx and dy, not a new position; both corners shift
        // by it, so the size stays.
        auto* m = static_cast<int32_t*>(arg);
        o->rect = {o->rect.x1 + m[0], o->rect.y1 + m[1], o->rect.x2 + m[0], o->rect.y2 + m[1]};
        return 1;
    }
    case GOM_BOUNDS:
        *static_cast<ObjRect*>(arg) = o->rect;
        return 1;
    case GOM_PAINT:
        // Paints the full rect whatever area is passed, unlike white_root, which fills just the
        // area it is given.
        fill_logical(d, o->rect, GDI_RGB(0, 0, 255));
        return 1;
    default:
        return o->cls->proc(d, o, msg, arg);
    }
}

// A geometry change of an object of a shown drawing repaints its window:
// the old place shows the ROOT again, the new one the object.
TEST_F(GrDisp, AGeometryChangeRepaintsTheWindow) {
    DrawingRecord* d = drawing();
    ASSERT_EQ(gr_create_window(d, "repaint", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    DcRecord* rec = d->surface;
    int w, h;
    gdi_surface_size(gui_surface(rec->window), &w, &h);
    // The ROOT has to be created before the mapping below is set, because its creation sets a
    // mapping of its own and would overwrite the test's.
    ObjRecord* root = gobj_create(d, "ROOT");
    ObjRecord* box = gobj_create(d, "BOX");
    ASSERT_TRUE(root && box);
    // The test's own mapping, set after the ROOT mapped the new drawing.
    rec->win_ext = {GR_UNITS, GR_UNITS};
    rec->vp_ext = {w, -h};
    rec->vp_org = {0, h};
    ASSERT_EQ(gr_lock(d, 2000), 0);
    // The window keeps its DC, so the mapping set here is still in force after the unlock, when
    // the redraws use it.
    gr_dc_setup(rec);
    gr_unlock(d);
    root->rect = {0, 0, GR_UNITS, GR_UNITS};
    root->proc = white_root;
    box->rect = {1000, 9000, 5000, 15000};
    box->proc = blue_box;
    gobj_append(&d->objects, root);
    gobj_append(&d->objects, box);
    // Set by hand, since this test never calls gr_show_window.
    d->flags |= DRW_F_PAINTED;
    ObjRect all = root->rect;
    // The first full redraw gives the picture that the move is compared with: the box at x 1000 to
    // 5000 on white.
    gr_redraw_offscreen(d, &all, root, 0x1400);
    GdiSurface* s = gui_surface(rec->window);
    // Device pixel of a logical point.
    auto px = [&](int x, int y) {
        // Logical y = 0 is the lowest row, h - 1. The products are formed in 64 bits so that a
        // large window cannot overflow them.
        return gdi_surface_pixel(s, (int)((int64_t)x * w / GR_UNITS),
                                 (int)(h - 1 - (int64_t)y * h / GR_UNITS));
    };
    EXPECT_EQ(px(3000, 12000), 0x0000FFu);
    EXPECT_EQ(px(11000, 12000), 0xFFFFFFu);
    // The target is absolute: from x1 = 1000 to 9000 the box receives dx = 8000 and dy = 0 and
    // ends at x 9000 to 13000. The probe at x 3000 lies in the old place only and the one at 11000
    // in the new place only.
    gobj_move(d, box, 9000, 9000);
    EXPECT_EQ(box->rect.x1, 9000);
    EXPECT_EQ(px(3000, 12000), 0xFFFFFFu) << "the old place is repainted";
    EXPECT_EQ(px(11000, 12000), 0x0000FFu) << "the new place shows the box";
    // This point is below the box in both positions and must stay white.
    EXPECT_EQ(px(11000, 3000), 0xFFFFFFu);
    // TearDown destroys windows but not objects, so the list is emptied here, head first, while
    // the drawing still has its window.
    while (d->objects)
        gobj_destroy(d, gobj_unlink(&d->objects, d->objects));
}

TEST_F(GrDisp, NestedLocksDoNotDeadlockAndHoldOffOtherThreads) {
    DrawingRecord* d = drawing();
    ASSERT_EQ(gr_create_window(d, "lock", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    ASSERT_EQ(gr_lock(d, 2000), 0);
    ASSERT_EQ(gr_lock(d, 2000), 0);
    ASSERT_EQ(gr_lock(d, 2000), 0);
    EXPECT_EQ(gr_lock_depth(d), 3);
    // Each lock level also counts as a use of the DC, on top of the one that the kept DC has from
    // the start.
    EXPECT_EQ(d->surface->nesting, 4) << "kept DC plus three uses";
    std::atomic<bool> other_has_it{false};
    std::thread t([&] {
        gr_lock(d, 2000);
        other_has_it = true;
        gr_unlock(d);
    });
    gr_unlock(d);
    gr_unlock(d);
    // 50 ms is far below the 2000 the worker is ready to wait, so it is still waiting for the lock
    // when the flag is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(other_has_it) << "one level is still held";
    // Around a modal box every level is given up and taken again.
    EXPECT_EQ(gr_lock_release_all(d), 1);
    for (int i = 0; i < 200 && !other_has_it; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The worker has unlocked by the time it is joined, so the retake below meets no other holder.
    t.join();
    EXPECT_TRUE(other_has_it);
    gr_lock_retake(d, 1);
    EXPECT_EQ(gr_lock_depth(d), 1);
    gr_unlock(d);
    EXPECT_EQ(gr_lock_depth(d), 0);
    // The extra unlock must not take a use away from the kept DC either, hence the count of 1
    // below.
    gr_unlock(d); // not held: nothing happens
    EXPECT_EQ(d->surface->nesting, 1);
}

TEST_F(GrDisp, AWorkerThreadCreatesShowsTitlesAndDestroysThroughRequests) {
    DrawingRecord* d = drawing(0x1);
    // Only done is read while the worker runs, so it alone is atomic; the plain variables are read
    // after the join, which makes the worker's writes visible.
    std::atomic<bool> done{false};
    int created = -1, shown = -1, destroyed = -1;
    bool had_window = false, was_visible = false;
    std::thread t([&] {
        created = gr_create_window(d, "from a worker", nullptr, 0, 0, 0, 0, 4000, 4000);
        shown = gr_show_window(d);
        // Both facts are noted here because the window and its record are gone by the time the
        // test can check them.
        had_window = d->surface && gui_is_window(d->surface->window);
        was_visible = d->flags & DRW_F_SHOWN;
        // The title is queued and not waited for, unlike the other requests, so the destroy below
        // can be carried out ahead of it.
        gr_set_window_title(d, "C:\\apps\\drw\\mimic.drw");
        destroyed = gr_destroy_window(d);
        done = true;
    });
    // Without these events each request of the worker would run into its time-out.
    pump_until(done);
    t.join();
    EXPECT_EQ(created, 0);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(had_window);
    EXPECT_TRUE(was_visible);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(d->surface, nullptr);
    gui_process_events(10); // the queued title finds no record and is dropped
}

TEST_F(GrDisp, ADestroyThatTimesOutIsCancelledAndFreesNothingLater) {
    DrawingRecord* d = drawing();
    ASSERT_EQ(gr_create_window(d, "timeout", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    DcRecord* rec = d->surface;
    int rc = -1;
    auto start = std::chrono::steady_clock::now();
    std::thread t([&] { rc = gr_destroy_window(d); }); // nobody pumps events meanwhile
    // Joining without processing events is what forces the time-out: the request is sent but
    // nobody takes it.
    t.join();
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(rc, GR_WAIT_TIMEOUT);
    // The bound is a little under two seconds to leave room for timer inaccuracy.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    // A request still in the queue would be carried out here, on behalf of a caller that was
    // already told it failed.
    gui_process_events(20);
    EXPECT_EQ(d->surface, rec) << "the cancelled request ran after its caller gave up";
    EXPECT_TRUE(gui_is_window(rec->window));
    // On the graphics thread itself the destroy needs no request and works without events being
    // processed.
    EXPECT_EQ(gr_destroy_window(d), 0);
}

TEST_F(GrDisp, ADestroyFromALockHolderGivesUpItsLevels) {
    // Timed out (nobody pumps events): the record stays and so do the levels.
    DrawingRecord* d = drawing();
    ASSERT_EQ(gr_create_window(d, "held", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    int rc = -1, depth_after = -1;
    std::thread t([&] {
        gr_lock(d, 2000);
        gr_lock(d, 2000);
        // The caller holds two levels. They have to be given up during the wait, or the graphics
        // thread could not get the lock to delete the record; after the time-out both are taken
        // again, so the depth is 2 as before.
        rc = gr_destroy_window(d);
        depth_after = gr_lock_depth(d);
        gr_unlock(d);
        gr_unlock(d);
    });
    t.join();
    EXPECT_EQ(rc, GR_WAIT_TIMEOUT);
    EXPECT_EQ(depth_after, 2);
    ASSERT_NE(d->surface, nullptr);
    EXPECT_EQ(d->surface->nesting, 1) << "both uses were released";

    // Taken: the lock is free when the graphics thread deletes it.
    std::atomic<bool> done{false};
    // The thread object may be assigned again only because it was joined above; assigning over a
    // running thread ends the program.
    t = std::thread([&] {
        gr_lock(d, 2000);
        rc = gr_destroy_window(d);
        depth_after = gr_lock_depth(d);
        gr_unlock(d); // the record is gone: nothing happens
        done = true;
    });
    pump_until(done);
    t.join();
    EXPECT_EQ(rc, 0);
    // After a successful destroy there is no lock to take back, so the depth is 0 and not the 1
    // held before.
    EXPECT_EQ(depth_after, 0);
    EXPECT_EQ(d->surface, nullptr);
}

TEST_F(GrDisp, ADestroyWaitsForAThreadThatIsDrawing) {
    DrawingRecord* d = drawing();
    ASSERT_EQ(gr_create_window(d, "busy", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    std::atomic<bool> locked{false}, drew{false};
    std::thread t([&] {
        gr_lock(d, 2000);
        locked = true;
        // Holds the lock long enough for the main thread to enter gr_destroy_window and wait
        // there. The fill after the sleep uses d->surface, so it relies on the record outlasting
        // that wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        GdiBrush red = {GDI_BS_SOLID, 0, GDI_RGB(255, 0, 0)};
        GdiRect r = {0, 0, 100, 100};
        gdi_fill_rect(d->surface->dc, &r, &red); // the record must still be there
        drew = true;
        gr_unlock(d);
    });
    // The destroy must not start before the worker has the lock, or there would be nothing to wait
    // for.
    while (!locked)
        std::this_thread::yield();
    EXPECT_EQ(gr_destroy_window(d), 0);
    // drew is set before the unlock, so it is true whenever the destroy really waited for the
    // lock.
    EXPECT_TRUE(drew) << "the record was freed while another thread drew with it";
    EXPECT_EQ(d->surface, nullptr);
    t.join();
}

// Windows of a class that records its own creation and destruction.
GuiWindow* fail_created = nullptr;
// Counts are kept in globals because a window procedure is a plain function and has no way to
// reach the test's variables.
int fail_destroyed = 0;
intptr_t fail_class_proc(GuiWindow* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == GUI_WM_CREATE)
        fail_created = w;
    // Only the window noted last at creation counts, so the destruction of another window of the
    // class does not disturb the result.
    if (msg == GUI_WM_DESTROY && w == fail_created)
        fail_destroyed++;
    return gui_default_proc(w, msg, wp, lp);
}

TEST_F(GrDisp, AWindowWhoseRecordCannotBeMadeIsDestroyed) {
    GuiClass cls = {"grfailclass", fail_class_proc, GUI_CS_OWNDC, 1, 0, 0xFFFFFFFFu};
    int reg = gui_register_class(&cls);
    ASSERT_TRUE(reg == GUI_OK || reg == GUI_ERR_EXISTS);
    // Reset here since the globals keep their values if the test runs more than once in a process.
    fail_created = nullptr;
    fail_destroyed = 0;
    DrawingRecord* d = drawing(0x1);
    // Armed just before the call and with the size of DcRecord, so the window itself is still
    // created and it is the record's allocation that fails.
    fail_nothrow_new_of_size = sizeof(DcRecord);
    EXPECT_EQ(gr_create_window(d, "no record", "grfailclass", 0, 0, 0, 0, 4000, 4000), -1);
    // The hook sets the size to 0 when it fires; a value left over means that the creation failed
    // for some other reason.
    EXPECT_EQ(fail_nothrow_new_of_size.load(), 0u) << "the record's allocation was not reached";
    fail_nothrow_new_of_size = 0;
    EXPECT_EQ(d->surface, nullptr);
    ASSERT_NE(fail_created, nullptr) << "the window was made first";
    EXPECT_EQ(fail_destroyed, 1);
    EXPECT_FALSE(gui_is_window(fail_created)) << "no window stays without its record";
    // The same creation succeeds once memory is there.
    EXPECT_EQ(gr_create_window(d, "record", "grfailclass", 0, 0, 0, 0, 4000, 4000), 0);
    EXPECT_NE(d->surface, nullptr);
}

TEST_F(GrDisp, TitlesDropTheDirectoryAndDefaultToUnnamed) {
    DrawingRecord* d = drawing(0x1);
    // A null title at creation leaves the title empty, whereas a null passed to
    // gr_set_window_title below gives the unnamed default.
    ASSERT_EQ(gr_create_window(d, nullptr, nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    char buf[64];
    gr_get_window_title(d, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
    gr_set_window_title(d, "C:\\QVAPP\\USER\\drw\\pump.drw");
    gr_get_window_title(d, buf, sizeof buf);
    EXPECT_STREQ(buf, "pump.drw");
    // Checks the real window too, not just what the getter reports. No events are processed in
    // between: on this thread the title is set at once.
    gui_get_title(d->surface->top_window, buf, sizeof buf);
    EXPECT_STREQ(buf, "pump.drw");
    gr_set_window_title(d, nullptr);
    // A size of 5 leaves room for four characters and the terminator, so the default title is cut
    // to "(Un-".
    gr_get_window_title(d, buf, 5);
    EXPECT_STREQ(buf, "(Un-");
    gr_get_window_title(drawing(), buf, sizeof buf);
    EXPECT_STREQ(buf, "") << "no DcRecord";
}

TEST_F(GrDisp, MoveShowHideAndBlinkTimer) {
    DrawingRecord* d = drawing();
    ASSERT_EQ(gr_create_window(d, "move", nullptr, 0, 0, 0, 0, 4000, 4000), 0);
    int W, H;
    gui_screen_size(&W, &H);
    // Both corners belong to the window: the width is 109 - 10 + 1 = 100 and the height 69 - 20 +
    // 1 = 50. The upper corner y = 69 becomes the top at H - 69.
    ObjRect r = {10, 20, 109, 69}; // screen pixels, y up
    gr_move_window(d, &r);
    GdiRect g;
    gui_window_rect(d->surface->top_window, &g);
    EXPECT_EQ(g.left, 10);
    EXPECT_EQ(g.top, H - 69);
    EXPECT_EQ(g.right - g.left, 100);
    EXPECT_EQ(g.bottom - g.top, 50);
    EXPECT_EQ(gr_show_window(d), 0);
    EXPECT_TRUE(gui_is_visible(d->surface->top_window));
    EXPECT_TRUE(d->flags & DRW_F_SHOWN);
    gui_show_window(d->surface->top_window, GUI_SW_MINIMIZE);
    EXPECT_TRUE(gui_is_iconic(d->surface->top_window));
    EXPECT_EQ(gr_show_window(d), 0);
    EXPECT_FALSE(gui_is_iconic(d->surface->top_window)) << "showing restores a minimised window";
    gr_hide_window(d);
    EXPECT_FALSE(gui_is_visible(d->surface->top_window));
    EXPECT_FALSE(d->flags & DRW_F_SHOWN);
    gr_blink_period_ms = 5;
    gr_start_blink_timer(d);
    // Killing the timer is also the check, as the result 1 says that there was one to stop; no
    // timer is left behind for the tests after this.
    EXPECT_EQ(gui_kill_timer(d->surface->window, GR_BLINK_TIMER), 1) << "timer 99 was running";
    // The period is a global, so the short value must not stay set for later tests.
    gr_blink_period_ms = 1000;
}

TEST_F(GrDisp, PostedCallbacksRunUntilTheyReturnNonZero) {
    // Static, because a lambda can become a plain function pointer only if it captures nothing,
    // and statics can be used without a capture. They also stay valid as long as the callback may
    // still be queued.
    static int calls = 0;
    static int target = 3;
    calls = 0;
    // The first two calls return 0 and ask to be run again; the third reaches the target and
    // returns 1.
    ASSERT_EQ(gr_post_callback([](void* arg) { return ++calls >= *(int*)arg ? 1 : 0; }, &target),
              1);
    for (int i = 0; i < 50 && calls < 3; i++)
        gui_process_events(5);
    // Another round of events after the third call: a callback that was not dropped would run a
    // fourth time here.
    gui_process_events(10);
    EXPECT_EQ(calls, 3);
}

} // namespace
