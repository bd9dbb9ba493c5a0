// Tests of drawing records: creation, closing and freeing.
#include "graphics/drw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/gobj_class.h"
#include "tests/support/gup_testhost.h"
#include "tests/support/testhost.h"

namespace {

// The names of the recorded calls, in order.
std::vector<std::string> call_names() {
    std::vector<std::string> out;
    for (const TestHostCall& c : testhost_calls())
        out.push_back(c.hook);
    return out;
}

// Each test starts with the upcall tables reset and the test host's records installed.
// testhost_reset comes last, so the call log that the tests compare begins after the set-up.
class DrwTest : public ::testing::Test {
protected:
    void SetUp() override {
        gup_reset();
        ASSERT_EQ(testhost_install_upcalls(), GUP_OK);
        testhost_reset();
    }
    void TearDown() override {
        // gobj_run_mode is a global and the run-mode test leaves it at 1; without this the tests
        // after it would close their drawings in run mode.
        gobj_run_mode = 0;
        gup_reset();
    }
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
    // The child goes first, because its parent field points at d.
    drw_free(child);
    drw_free(d);
}

TEST_F(DrwTest, CloseEmptiesAndTwiceIsHarmless) {
    DrawingRecord* d = drw_new(nullptr);
    gobj_append(&d->objects, gobj_create(d, "ROOT"));
    ObjRecord* box = gobj_create(d, "BOX");
    ObjRecord* paint = gobj_create_attached(d, box, GT_PAINT);
    // The attachment is made by hand, so the list head and attached_count have to be set together.
    box->first_attached = paint;
    box->attached_count = 1;
    gobj_append(&d->objects, box);
    d->object_count = 2;
    ASSERT_EQ(drw_set_path(d, "/tmp/x.g"), 0);
    ASSERT_EQ(drw_set_info_name(d, "MAINWINDOWNAME_LONGER"), 0);
    // The name given has 21 characters and the field holds 16. The comparison takes exactly 16
    // bytes, so it needs no terminator.
    EXPECT_EQ(std::string(d->info->name, 16), "MAINWINDOWNAME_L");
    d->flags = DRW_F_PAINTED;
    drw_close(d);
    EXPECT_EQ(d->objects, nullptr);
    EXPECT_EQ(d->object_count, 0);
    EXPECT_EQ(d->info, nullptr);
    EXPECT_EQ(d->path, nullptr);
    EXPECT_EQ(d->version, 0x308); // kept
    // Outside run mode the scripts are not told; the run-time host's close
    // follows the host hook.
    EXPECT_EQ(call_names(), (std::vector<std::string>{"host_drawing_closing", "rt.close_drawing"}));
    // The second close finds nothing left to free, yet the host hook is called again, which makes
    // two calls.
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
    EXPECT_EQ(call_names(),
              (std::vector<std::string>{"host_drawing_closing", "scr.close_library"}));
    // The library close belongs to the script layer, so drw_close leaves the list and the count as
    // they were.
    EXPECT_EQ(d->objects, root);
    EXPECT_EQ(d->object_count, 1);
    // The flag is cleared before the free, since a drawing that still carries it keeps its objects
    // through a close.
    d->flags = 0;
    drw_free(d);
}

TEST_F(DrwTest, RunModeCloseTellsTheScriptsFirst) {
    DrawingRecord* d = drw_new(nullptr);
    gobj_append(&d->objects, gobj_create(d, "ROOT"));
    gobj_run_mode = 1;
    drw_close(d);
    EXPECT_EQ(call_names(), (std::vector<std::string>{"host_drawing_closing", "scr.drawing_closing",
                                                      "rt.close_drawing"}));
    // The test host records a pointer argument as the word "ptr", so the check does not depend on
    // an address.
    EXPECT_EQ(testhost_last("scr.drawing_closing").args, (std::vector<std::string>{"ptr"}));
    EXPECT_EQ(d->objects, nullptr);
    drw_free(d);
}

} // namespace
