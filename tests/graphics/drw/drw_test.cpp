// Tests of drawing records: creation, closing and freeing.
#include "graphics/drw.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/gobj_class.h"
#include "tests/support/testhost.h"

namespace {

std::vector<const char*> calls;
void on_library_close(DrawingRecord*) {
    calls.push_back("library");
}
void on_display_close(DrawingRecord*) {
    calls.push_back("display");
}
void on_lists_free(DrawingRecord*) {
    calls.push_back("lists");
}
void on_background(DrawingRecord*) {
    calls.push_back("background");
}
int screen_1280(DrawingRecord*, int32_t* w, int32_t* h) {
    *w = 1280;
    *h = 1024;
    return 0;
}

class DrwTest : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        calls.clear();
        drw_hooks = DrwHooks{on_library_close, nullptr,       on_background,
                             on_display_close, on_lists_free, screen_1280};
    }
    void TearDown() override { drw_hooks = DrwHooks{}; }
};

TEST_F(DrwTest, NewDrawingDefaults) {
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->version, 0x308);
    EXPECT_EQ(d->header_word, 1);
    EXPECT_EQ(d->last_object_number, 1000);
    EXPECT_EQ(d->design_width, 0);
    EXPECT_EQ(d->design_height, 0);
    EXPECT_EQ(d->objects, nullptr);
    DrawingRecord* child = drw_new(d); // parent without a surface: 640 x 480
    EXPECT_EQ(child->parent, d);
    EXPECT_EQ(child->design_width, 640);
    EXPECT_EQ(child->design_height, 480);
    d->surface = reinterpret_cast<DcRecord*>(d); // any surface: its screen size
    DrawingRecord* shown = drw_new(d);
    EXPECT_EQ(shown->design_width, 1280);
    d->surface = nullptr;
    drw_free(shown);
    drw_free(child);
    drw_free(d);
}

TEST_F(DrwTest, CloseEmptiesAndTwiceIsHarmless) {
    DrawingRecord* d = drw_new(nullptr);
    gobj_append(&d->objects, gobj_create(d, "ROOT"));
    ObjRecord* box = gobj_create(d, "BOX");
    ObjRecord* paint = gobj_create_attached(d, box, GT_PAINT);
    box->first_attached = paint;
    box->attached_count = 1;
    gobj_append(&d->objects, box);
    d->object_count = 2;
    ASSERT_EQ(drw_set_path(d, "/tmp/x.g"), 0);
    ASSERT_EQ(drw_set_info_name(d, "MAINWINDOWNAME_LONGER"), 0);
    EXPECT_EQ(std::string(d->info->name, 16), "MAINWINDOWNAME_L");
    d->flags = DRW_F_PAINTED;
    drw_close(d);
    EXPECT_EQ(d->objects, nullptr);
    EXPECT_EQ(d->object_count, 0);
    EXPECT_EQ(d->info, nullptr);
    EXPECT_EQ(d->path, nullptr);
    EXPECT_EQ(d->version, 0x308); // kept
    EXPECT_EQ(calls, (std::vector<const char*>{"display", "lists"}));
    EXPECT_EQ(testhost_count("host_drawing_closing"), 1);
    drw_close(d);
    EXPECT_EQ(testhost_count("host_drawing_closing"), 2);
    drw_free(d);
}

TEST_F(DrwTest, LibraryDrawingIsLeftToTheLibraryClose) {
    DrawingRecord* d = drw_new(nullptr);
    d->flags = DRW_F_LIBRARY;
    ObjRecord* root = gobj_create(d, "ROOT");
    gobj_append(&d->objects, root);
    d->object_count = 1;
    drw_close(d);
    EXPECT_EQ(calls, (std::vector<const char*>{"library"}));
    EXPECT_EQ(d->objects, root);
    EXPECT_EQ(d->object_count, 1);
    d->flags = 0;
    calls.clear();
    d->surface = reinterpret_cast<DcRecord*>(d);
    drw_close(d);
    d->surface = nullptr;
    EXPECT_EQ(calls, (std::vector<const char*>{"background", "display", "lists"}));
    drw_free(d);
}

} // namespace
