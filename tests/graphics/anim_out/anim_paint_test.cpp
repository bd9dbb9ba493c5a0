// Tests of PAINT and BAR: the editor's test steps, and the run time through
// the run-time test host over the simulated kernel (set-up, connect and
// value notices, redraw), the bar's parts and its segments by probed pixels.
#include "graphics/anim_classes.h"

#include "tests/graphics/anim_out/anim_fixture.h"
#include "tests/support/rthost.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

namespace {

using namespace anim_fixture;

// Byte offsets into the blocks of PAINT and BAR. A reference takes 54 bytes, the value reference
// being at 0; the direction and the options of the BAR are 32-bit words, and the rows of both are
// 66 bytes apart.
enum { PAINT_ROWS = 54, BAR_HIGH = 54, BAR_LOW = 108, BAR_ORIGIN = 162, BAR_DIR = 216,
       BAR_OPTIONS = 220, BAR_ROWS = 224 };

const uint16_t FLOATS = 1; // kernel table of float tags
uint32_t tag(uint16_t i) {
    return rthost_tag(FLOATS, i);
}

// A drawing under the run-time test host with a table of 8 float tags.
struct RunTime : AnimDrawing {
    RunTime() {
        rthost_start(drawing);
        EXPECT_EQ(rthost_add_table(FLOATS, QVK_FLOAT, 8), 0);
    }
    // Runs before the base class destroys the drawing, so the host is stopped while its objects
    // still exist.
    ~RunTime() { rthost_stop(); }
    // Writes value to tag i and delivers; the results of the notices.
    std::vector<int> put(uint16_t i, double value) {
        // A failed write is reported but the delivery still takes place, so the caller then sees a
        // second failure in the answers.
        EXPECT_EQ(rthost_write(tag(i), value), 0);
        return rthost_deliver();
    }
};

// PAINT on a solid BOX with rows 0 red, 50 green, 100 blue.
struct Paint {
    // A fill of -1 makes a BOX without fill. The rows are only written to the block here;
    // paint_setup or test step 0 has to read them before a colour can be chosen.
    explicit Paint(AnimDrawing& d, int fill = WHITE) : d(d) {
        box = d.parent("BOX", {0, 0, 50, 50}, fill);
        paint = d.attach(box, GT_PAINT);
        block = gobj_anim_block(paint);
        set_row(block, PAINT_ROWS, 0, "0", RED, BLACK, 0);
        set_row(block, PAINT_ROWS, 1, "50", GREEN, BLACK, 0);
        set_row(block, PAINT_ROWS, 2, "100", BLUE, BLACK, 0);
    }
    AnimDrawing& d;
    ObjRecord* box;
    ObjRecord* paint;
    uint8_t* block;
};

TEST(PaintTest, StepsShowTheRowsLastFirstAndCycle) {
    AnimDrawing d;
    Paint p(d);
    EXPECT_EQ(d.test(p.paint, 0), 0);
    // The rows are held with the highest limit first and the steps go from the end of the table to
    // its start: limits 0, 50, 100, then 0 again.
    const uint32_t expect[] = {RED, GREEN, BLUE, RED};
    for (uint32_t c : expect) {
        EXPECT_EQ(d.test(p.paint, 1), 1);
        EXPECT_EQ(p.box->fill.colour, c);
        EXPECT_EQ(p.box->fill.background, uint32_t(BLACK));
    }
    d.test(p.paint, 2);
    EXPECT_EQ(static_cast<PaintData*>(gobj_data(p.paint))->rows, nullptr);
    EXPECT_EQ(d.test(p.paint, 1), 0); // no rows: nothing to draw
}

// Without a fill there is no area to colour, so the row's colour goes to the line and the pattern
// stays 0.
TEST(PaintTest, AParentWithoutFillGetsItsLineColoured) {
    AnimDrawing d;
    Paint p(d, -1);
    d.test(p.paint, 0);
    d.test(p.paint, 1);
    EXPECT_EQ(p.box->line.colour, RED);
    EXPECT_EQ(p.box->fill.pattern, 0u);
}

TEST(PaintRun, ValuesSelectTheRowAtOrBelowAndTheSameRowSendsNothing) {
    RunTime d;
    Paint p(d);
    set_ref(p.block, 0, "VALUE", tag(0));
    paint_setup(rthost_entry(), p.paint, p.block);
    rthost_connect();
    const struct {
        double value;
        int result;
        // 75 and 50 both belong to the row with limit 50, so the second sends nothing and the
        // marker colour 99 stays. -5 is below every limit and takes the lowest row, and 1000 takes
        // the highest.
        uint32_t colour;
    } cases[] = {{75, 1, GREEN}, {50, 0, 99}, {-5, 1, RED}, {1000, 1, BLUE}};
    for (const auto& c : cases) {
        p.box->fill.colour = 99; // stays when no fill is sent
        EXPECT_EQ(d.put(0, c.value), std::vector<int>{c.result}) << c.value;
        EXPECT_EQ(p.box->fill.colour, c.colour) << c.value;
    }
}

TEST(PaintRun, ALimitTagChangeReSortsAndReAppliesAtTheSameIndex) {
    RunTime d;
    AnimDrawing& base = d;
    Paint p(base);
    // Clears the three rows written by the constructor, 3 * 66 bytes, so that only the two set
    // below are read.
    std::memset(p.block + PAINT_ROWS, 0, 3 * 66);
    set_ref(p.block, 0, "VALUE", tag(0));
    set_row(p.block, PAINT_ROWS, 0, "LIMIT", RED, BLACK, 0, tag(1));
    set_row(p.block, PAINT_ROWS, 1, "50", GREEN, BLACK, 0);
    // The value is there before set-up, so the limit starts at 10 and the table is sorted as 50,
    // 10.
    ASSERT_EQ(rthost_write(tag(1), 10), 0); // read at set-up
    paint_setup(rthost_entry(), p.paint, p.block);
    rthost_connect();
    auto* pd = static_cast<PaintData*>(gobj_data(p.paint));
    ASSERT_EQ(pd->row_count, 2);
    EXPECT_EQ(pd->rows[1].limit, 10);
    // Delivers what is still waiting after the connect, so the answers checked below belong to the
    // values written there.
    rthost_deliver();
    d.put(0, 20);
    EXPECT_EQ(p.box->fill.colour, uint32_t(RED));
    EXPECT_EQ(pd->current, 1);
    // The limit moves from 10 to 90 and the order becomes 90 red, 50 green. The value 20 is now
    // below both and takes the last row, index 1 as before. Comparing indexes alone would leave
    // the box red, so the row has to be applied again after a sort.
    EXPECT_EQ(d.put(1, 90), std::vector<int>{1});
    EXPECT_EQ(pd->rows[0].limit, 90);
    EXPECT_EQ(pd->current, 1);
    EXPECT_EQ(p.box->fill.colour, uint32_t(GREEN));
}

TEST(PaintRun, ABlinkFreeRowAfterABlinkingOneLeavesTheParentVisible) {
    RunTime d;
    Paint p(d);
    set_ref(p.block, 0, "VALUE", tag(0));
    // Only the row with limit 50 blinks; the row with limit 0 keeps blink 0.
    set_row(p.block, PAINT_ROWS, 1, "50", GREEN, BLACK, 1);
    paint_setup(rthost_entry(), p.paint, p.block);
    d.put(0, 60);
    EXPECT_EQ(p.box->flags & 3, 1u);
    // Puts the parent in the hidden half of a blink. Without clearing this flag along with the
    // blink bits, the next row would leave it out of sight.
    p.box->flags |= GOBJ_F_HIDDEN;
    d.put(0, 10);
    EXPECT_EQ(p.box->flags & (3 | GOBJ_F_HIDDEN), 0u);
}

TEST(PaintRun, UnconvertibleValuesAndUnknownCodesChangeNothing) {
    AnimDrawing d;
    Paint p(d);
    // With a null entry no tag is subscribed, so the notices below are sent to the object by hand.
    paint_setup(nullptr, p.paint, p.block);
    RtValueBlock v = {};
    TagNotice n = {nullptr, p.paint, 1536, QVK_FLOAT, 0, &v};
    p.box->fill.colour = 99;
    // Field 1536 is a known code, so a value that cannot be converted answers 0, whereas the
    // unknown code 1600 answers -1.
    EXPECT_EQ(gobj_send(d.drawing, p.paint, GOM_RT_VALUE, &n), 0); // the host converts nothing
    n.field = 1600;
    EXPECT_EQ(gobj_send(d.drawing, p.paint, GOM_RT_VALUE, &n), -1);
    EXPECT_EQ(p.box->fill.colour, 99u);
}

// The copy has to hold its own rows and its own block, because destroying it must not take away
// those of the original.
TEST(PaintTest, ACloneOwnsItsRowsAndBlock) {
    AnimDrawing d;
    Paint p(d);
    d.test(p.paint, 0);
    ObjRecord* copy = gobj_clone(d.drawing, p.paint);
    ASSERT_NE(copy, nullptr);
    auto* s = static_cast<PaintData*>(gobj_data(p.paint));
    auto* c = static_cast<PaintData*>(gobj_data(copy));
    EXPECT_EQ(c->row_count, 3);
    EXPECT_NE(c->rows, s->rows);
    EXPECT_NE(c->a.block, s->a.block);
    // The lowest limit is at the end of the sorted table: 100, 50, 0.
    EXPECT_EQ(c->rows[2].limit, 0);
    gobj_destroy(d.drawing, copy);
}

// ---------------------------------------------------------------------------
// BAR

// A BAR on a BOX (10, 0)-(60, 200) filled red with a blue rest, scale 0..100.
struct Bar {
    // The box is 200 pixels long for a scale of 0 to 100, which makes 2 pixels to a unit. The
    // origin of 50 is used only by the two-way test, which passes direction 4.
    explicit Bar(AnimDrawing& d, int direction = 0) : d(d) {
        box = d.parent("BOX", {10, 0, 60, 200}, RED);
        box->fill.background = BLUE;
        bar = d.attach(box, GT_BAR);
        block = gobj_anim_block(bar);
        set_ref(block, BAR_LOW, "0");
        set_ref(block, BAR_HIGH, "100");
        set_ref(block, BAR_ORIGIN, "50");
        osl_put32(block + BAR_DIR, uint32_t(direction));
        data = static_cast<BarData*>(gobj_data(bar));
    }
    // Draws the bar alone by sending it the message directly; the parent is not drawn first.
    void draw() { gobj_send(d.drawing, bar, GOM_DRAW, nullptr); }
    AnimDrawing& d;
    ObjRecord* box;
    ObjRecord* bar;
    uint8_t* block;
    BarData* data;
};

TEST(BarRun, ValueAndRestPartsOfDirectionZero) {
    RunTime d;
    Bar b(d);
    set_ref(b.block, 0, "VALUE", tag(0));
    bar_setup(rthost_entry(), b.bar, b.block);
    EXPECT_EQ(b.data->scale, 2.0);
    EXPECT_EQ(d.put(0, 50), std::vector<int>{1});
    b.draw();
    // 50 * 2 is 100 pixels, so the red part runs from y = 0 to about 100. The probes at 99 and 102
    // stand on either side of the edge, clear of the edge row itself.
    EXPECT_EQ(d.at(30, 1), RED_PX);
    EXPECT_EQ(d.at(30, 99), RED_PX);
    EXPECT_EQ(d.at(30, 102), BLUE_PX);
    EXPECT_EQ(d.at(30, 199), BLUE_PX);
    const struct {
        double value, stored;
    } clamp[] = {{150, 100}, {-3, 0}, {42.5, 42.5}};
    // Values outside the scale are stored as the nearer end, so the drawing never has to handle a
    // bar longer than its box.
    for (const auto& c : clamp) {
        d.put(0, c.value);
        EXPECT_EQ(b.data->value, c.stored) << c.value;
    }
}

// The bar's length in pixels is the value times the scale rounded to the
// nearest (scale 2 here): 20.25 reaches one row further than 20.2.
TEST(BarRun, TheLengthIsRoundedToTheNearestPixel) {
    // Counts the red pixels in one column of a fresh bar. The value is put straight into the data
    // after set-up, so neither a tag nor the clamping takes part.
    auto red_rows = [](double value) {
        AnimDrawing d;
        Bar b(d);
        bar_setup(nullptr, b.bar, b.block);
        b.data->value = value;
        b.draw();
        int n = 0;
        for (int y = 0; y <= 200; y++)
            n += d.at(30, y) == RED_PX;
        return n;
    };
    const int base = red_rows(20.0); // 40 rows
    const struct {
        double value;
        int more; // rows beyond those of 20
    } cases[] = {{20.2, 0}, {20.24, 0}, {20.25, 1}, {20.3, 1}, {20.7, 1}, {20.75, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(red_rows(c.value), base + c.more) << c.value;
}

// The bar does not start at the end of the box here: what lies before the value and what lies
// beyond the origin are both drawn in the rest colour.
TEST(BarRun, TwoWayBarRunsBetweenValueAndOrigin) {
    AnimDrawing d;
    Bar b(d, 4);
    bar_setup(nullptr, b.bar, b.block);
    b.data->value = 20; // positions 40 and 100
    b.draw();
    EXPECT_EQ(d.at(30, 20), BLUE_PX);
    EXPECT_EQ(d.at(30, 42), RED_PX);
    EXPECT_EQ(d.at(30, 98), RED_PX);
    EXPECT_EQ(d.at(30, 150), BLUE_PX);
}

TEST(BarRun, EqualEndsDrawNothingWithScaleOne) {
    AnimDrawing d;
    Bar b(d);
    set_ref(b.block, BAR_HIGH, "0");
    bar_setup(nullptr, b.bar, b.block);
    // High minus low is 0 here and cannot be divided by, so the scale is set to 1 and the draw
    // leaves the surface alone.
    EXPECT_EQ(b.data->scale, 1.0);
    b.draw();
    EXPECT_EQ(d.at(30, 50), 0xFFFFFFu); // the surface as it was
}

TEST(BarRun, SegmentsTakeTheColoursOfTheRows) {
    AnimDrawing d;
    Bar b(d);
    // Option 1 turns the segments on: the bar is then split at the row limits instead of being
    // drawn in one colour.
    osl_put32(b.block + BAR_OPTIONS, 1);
    set_row(b.block, BAR_ROWS, 0, "0", GREEN, WHITE, 0);
    set_row(b.block, BAR_ROWS, 1, "50", BLUE, WHITE, 0);
    bar_setup(nullptr, b.bar, b.block);
    b.data->value = 80; // 0..100 green, 100..160 blue
    b.draw();
    EXPECT_EQ(d.at(30, 50), GREEN_PX);
    EXPECT_EQ(d.at(30, 130), BLUE_PX);
    EXPECT_EQ(d.at(30, 180), BLUE_PX); // the rest in the background colour
}

TEST(BarTest, TagEndsTestIn0To160AndTagRowsAreSpread) {
    AnimDrawing d;
    Bar b(d);
    set_ref(b.block, BAR_LOW, "LOW");
    set_ref(b.block, BAR_HIGH, "HIGH");
    set_row(b.block, BAR_ROWS, 0, "10", RED, WHITE, 0);
    set_row(b.block, BAR_ROWS, 1, "LIMIT", GREEN, WHITE, 0);
    set_row(b.block, BAR_ROWS, 2, "30", BLUE, WHITE, 0);
    set_row(b.block, BAR_ROWS, 3, "40", BLACK, WHITE, 0);
    d.test(b.bar, 0);
    EXPECT_EQ(b.data->low, 0.0);
    // Ends given by tags have no value while testing, so the range 0 to 160 stands in for them.
    EXPECT_EQ(b.data->high, 160.0);
    ASSERT_EQ(b.data->row_count, 4);
    // One limit is a tag, so the fixed limits 10, 30 and 40 are given up as well and four limits
    // are spread evenly over the range in steps of 160 / 4 = 40.
    const double expect[] = {160, 120, 80, 40};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(b.data->rows[i].limit, expect[i]);
    EXPECT_EQ(d.test(b.bar, 1), 1); // the last row first
    EXPECT_EQ(b.data->value, 40.0);
    EXPECT_EQ(b.box->fill.colour, uint32_t(b.data->rows[3].colour1));
}

// A step shows the limit of its row as the value. The limit 500 lies beyond the scale and is shown
// as its high end, 100.
TEST(BarTest, ARowOutsideTheRangeShowsItsEndAndNoRowsGiveOne) {
    AnimDrawing d;
    Bar b(d);
    set_row(b.block, BAR_ROWS, 0, "500", GREEN, WHITE, 0);
    d.test(b.bar, 0);
    d.test(b.bar, 1);
    EXPECT_EQ(b.data->value, 100.0);
    // Ends the first test, so the next step 0 builds its rows anew from the changed block.
    d.test(b.bar, 2);
    std::memset(b.block + BAR_ROWS, 0, 66);
    d.test(b.bar, 0);
    // A bar without rows would have nothing to step through, so one row at the high end is made
    // for it.
    ASSERT_EQ(b.data->row_count, 1);
    EXPECT_EQ(b.data->rows[0].limit, 100.0);
    d.test(b.bar, 1);
    EXPECT_EQ(b.data->value, 100.0);
}

} // namespace
