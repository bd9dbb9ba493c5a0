// Tests of the limit-row helpers, the blink setter and the owner text fill
// of the animation test.
#include "graphics/rtanim.h"

#include "graphics/gr_lists.h"
#include "tests/graphics/anim_out/anim_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace anim_fixture;

// Checks the helpers that search, sort and copy arrays of rows, then blinking and the text fill on
// objects of a small test drawing. Row places a second int16_t beside the key, so a write of the
// wrong width or stride shows up there. The row tests need no drawing; the blink and text tests
// build an AnimDrawing first.
struct Row {
    double limit;
    int16_t key;
    int16_t other;
};

TEST(RtAnimRows, LimitIndexOverDescendingRows) {
    // The result is the first row whose limit is at or below the value: 75 passes 100 and stops at
    // 50, index 1. A value under all limits, such as -5, still gets the last row.
    Row rows[3] = {{100, 0, 0}, {50, 0, 0}, {0, 0, 0}};
    const struct {
        double value;
        int index;
    } cases[] = {{150, 0}, {100, 0}, {75, 1}, {50, 1}, {10, 2}, {0, 2}, {-5, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(gobj_limit_index(rows, 3, sizeof(Row), c.value), c.index) << c.value;
    EXPECT_EQ(gobj_limit_index(rows, 0, sizeof(Row), 1.0), -1);
}

TEST(RtAnimRows, SortIsDescendingAndKeysAreFoundByStride) {
    RunRow rows[4] = {};
    double limits[4] = {10, 90, -3, 50};
    // The codes number the rows before the sort, so finding 1537 at its new place shows that whole
    // rows move, not just their limits.
    for (int i = 0; i < 4; i++)
        rows[i].limit = limits[i], rows[i].code = int16_t(1537 + i);
    rtanim_sort_rows(rows, 4);
    EXPECT_EQ(rows[0].limit, 90);
    EXPECT_EQ(rows[3].limit, -3);
    EXPECT_EQ(rtanim_row_of_code(rows, 4, 1537), 2); // limit 10 is third now
    EXPECT_EQ(rtanim_row_of_code(rows, 4, 1599), -1);
    // The larger limit compares as smaller, which is what makes the order descending.
    EXPECT_EQ(gobj_limit_compare(&rows[0], &rows[1]), -1);
    EXPECT_EQ(gobj_limit_compare(&rows[1], &rows[0]), 1);
    EXPECT_EQ(gobj_limit_compare(&rows[1], &rows[1]), 0);
}

TEST(RtAnimRows, StridedCopyAndKeySearch) {
    Row rows[3] = {};
    const int16_t keys[3] = {7, -2, 7};
    gobj_copy_i16_strided(&rows[0].key, 3, sizeof(Row), keys);
    EXPECT_EQ(rows[1].key, -2);
    EXPECT_EQ(rows[1].other, 0); // nothing beside the keys is written
    // Key 7 stands in rows 0 and 2; the first match is returned.
    EXPECT_EQ(gobj_find_i16_key(&rows[0].key, 3, sizeof(Row), 7), 0);
    EXPECT_EQ(gobj_find_i16_key(&rows[0].key, 3, sizeof(Row), -2), 1);
    EXPECT_EQ(gobj_find_i16_key(&rows[0].key, 3, sizeof(Row), 3), -1);
}

TEST(RtAnimBlink, StoppingLeavesTheObjectVisibleAndOffTheList) {
    AnimDrawing d;
    ObjRecord* box = d.parent("BOX", {0, 0, 10, 10}, RED);
    gobj_set_blink(d.drawing, box, 2);
    EXPECT_EQ(box->flags & 3, 2u);
    // Set by hand so that stopping has to clear it; an object stopped in this phase would
    // otherwise stay invisible.
    box->flags |= GOBJ_F_HIDDEN; // the off phase of the blink
    gobj_set_blink(d.drawing, box, 1); // a change between codes stays listed
    EXPECT_EQ(box->flags & 3, 1u);
    gobj_set_blink(d.drawing, box, 0);
    EXPECT_EQ(box->flags & (3 | GOBJ_F_HIDDEN), 0u);
    EXPECT_EQ(gr_blink_remove(d.drawing, box), -1); // no entry left
}

TEST(RtAnimTest, OwnerTextIsFilledUpTo79TestCharacters) {
    AnimDrawing d;
    const struct {
        size_t length;
        size_t filled;
    } cases[] = {{100, 79}, {79, 79}, {5, 5}};
    for (const auto& c : cases) {
        ObjRecord* t = d.text(std::string(c.length, 'a').c_str());
        GobjTestRecord rec = {1, '#'};
        gobj_test_fill_owner_text(d.drawing, t, gobj_data(t), &rec);
        // Comparing the whole text also shows that the 100-character text ends after 79
        // characters.
        EXPECT_EQ(text_of(t), std::string(c.filled, '#')) << c.length;
    }
}

} // namespace
