// Tests of the run-time paths around the procedures: a drawing loaded in
// run mode brings its animations alive from the blocks read, a value
// notice redraws the parent only while the drawing is painted and not in
// direct mode, and the editor's symbol library is loaded from drw/symbols.g.
#include "graphics/anim_classes.h"

#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "tests/graphics/anim_out/anim_fixture.h"
#include "tests/support/rthost.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace anim_fixture;

// A drawing of a ROOT and a white BOX (0, 0)-(50, 50) with a PAINT whose
// value is float tag 0 of table 1 (rows 0 red, 50 green), saved at path.
void save_paint_drawing(const std::string& path, const char* box_name = "") {
    DrawingRecord* d = drw_new(nullptr);
    // The ROOT has to be the first object of the list; the BOX is found after it as its next.
    ObjRecord* root = gobj_create(d, "ROOT");
    root->rect = {0, 0, 100, 100};
    gobj_append(&d->objects, root);
    ObjRecord* box = gobj_create(d, "BOX");
    std::strcpy(box->name, box_name);
    box->rect = {0, 0, 50, 50};
    box->fill = {1, 0, WHITE, WHITE};
    auto* b = static_cast<BoxData*>(gobj_data(box));
    b->p[0] = {0, 0}, b->p[1] = {50, 50}, b->p[2] = {50, 0}, b->p[3] = {0, 50};
    gobj_append(&d->objects, box);
    // Counts the ROOT and the BOX only. The PAINT hangs on the BOX and is counted in
    // attached_count.
    d->object_count = 2;
    ObjRecord* paint = gobj_create_attached(d, box, GT_PAINT);
    gobj_append(&box->first_attached, paint);
    box->attached_count = 1;
    box->flags |= GOBJ_F_DYNAMIC;
    uint8_t* block = gobj_anim_block(paint);
    // The tag number is saved with the block, so a drawing loaded later can subscribe without
    // being given its tags again.
    set_ref(block, 0, "VALUE", rthost_tag(1, 0));
    set_row(block, 54, 0, "0", RED, RED, 0);
    set_row(block, 54, 1, "50", GREEN, GREEN, 0);
    ASSERT_EQ(drw_save(d, path.c_str()), 0);
    drw_free(d);
}

TEST(AnimRunMode, ALoadedDrawingFollowsItsTags) {
    TestTempDir dir("anim-run");
    save_paint_drawing(dir.file("run.g"));
    DrawingRecord* d = drw_new(nullptr);
    rthost_start(d);
    ASSERT_EQ(rthost_add_table(1, QVK_FLOAT, 4), 0);
    // The entry and the run mode have to be set before the load, because the animations are set up
    // while the file is read.
    rtanim_load_entry = rthost_entry();
    gobj_run_mode = 1;
    int loaded = drw_load(d, nullptr, dir.file("run.g").c_str(), -1);
    // Taken back before the result is checked, so a failed load does not leave the entry set for
    // later tests.
    rtanim_load_entry = nullptr;
    ASSERT_EQ(loaded, 0);
    ObjRecord* box = d->objects->next;
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->first_attached, nullptr);
    auto* p = static_cast<PaintData*>(gobj_data(box->first_attached));
    EXPECT_EQ(p->row_count, 2);
    auto subs = testhost_calls_of("host_tag_subscribe");
    ASSERT_FALSE(subs.empty());
    // The last argument of the subscription is the field code that comes back with each notice,
    // here that of the PAINT value.
    EXPECT_EQ(subs[0].args.back(), "1536");
    ASSERT_EQ(rthost_write(rthost_tag(1, 0), 60), 0);
    EXPECT_EQ(rthost_deliver(), std::vector<int>{1});
    EXPECT_EQ(box->fill.colour, uint32_t(GREEN));
    drw_free(d);
    gobj_run_mode = 0;
    rthost_stop();
}

// The three cases differ only in what reaches the surface. The notice answers 1 and the fill turns
// green each time, so a drawing that is painted later shows the right colour.
TEST(AnimRedraw, ANoticeRedrawsOnlyAPaintedDrawingOutsideDirectMode) {
    RtValueBlock v = {};
    // 60 selects the row with limit 50, which is green.
    v.f64 = 60;
    const struct {
        int16_t flags;
        uint32_t pixel;
    } cases[] = {{DRW_F_PAINTED, GREEN_PX}, {0, 0xFFFFFFu}, {DRW_F_PAINTED | DRW_F_DIRECT, 0xFFFFFFu}};
    for (const auto& c : cases) {
        AnimDrawing d;
        rthost_start(d.drawing);
        ObjRecord* box = d.parent("BOX", {0, 0, 50, 50}, WHITE);
        ObjRecord* paint = d.attach(box, GT_PAINT);
        set_row(gobj_anim_block(paint), 54, 0, "0", RED, RED, 0);
        set_row(gobj_anim_block(paint), 54, 1, "50", GREEN, GREEN, 0);
        paint_setup(rthost_entry(), paint, gobj_anim_block(paint));
        // Set after set-up, so the flags matter only for the notice that follows.
        d.drawing->flags = c.flags;
        EXPECT_EQ(rthost_notify(paint, 1536, QVK_FLOAT, &v), 1);
        EXPECT_EQ(d.at(25, 25), c.pixel) << c.flags;
        EXPECT_EQ(box->fill.colour, uint32_t(GREEN));
        d.drawing->flags = 0;
        rthost_stop();
    }
}

TEST(SymbolLibrary, LoadedFromTheDrwDirectory) {
    TestTempDir dir("symbols");
    ASSERT_EQ(mkdir(dir.file("drw").c_str(), 0755), 0);
    // The BOX is given the name PUMP, by which a symbol is looked up in the library.
    save_paint_drawing(dir.file("drw/symbols.g"), "PUMP");
    // The caller passes the directory above drw; the rest of the path is added by the loader.
    EXPECT_EQ(symbol_load_library(dir.path().c_str()), 0);
    ASSERT_NE(symbol_library(), nullptr);
    EXPECT_NE(gobj_find_member_by_name(drw_root(symbol_library()), "PUMP"), nullptr);
    symbol_free_library();
    EXPECT_EQ(symbol_library(), nullptr);
    // A failed load answers a negative number and leaves no library behind.
    EXPECT_LT(symbol_load_library(dir.file("nowhere").c_str()), 0);
    EXPECT_EQ(symbol_library(), nullptr);
}

} // namespace
