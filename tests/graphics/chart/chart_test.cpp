// Tests of the CHART trend chart: slot arithmetic, the server's commands
// (within the bytes received), the run time over the simulated kernel
// (trigger sampling, thresholds, cursor, requests, incremental scrolling)
// and the editor's animation test.
#include "graphics/chart.h"

#include <cstring>
#include <string>
#include <vector>

#include "graphics/anim_classes.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/gr_lists.h"
#include "graphics/tsub.h"
#include "tests/graphics/anim_out/anim_fixture.h"
#include "tests/support/rthost.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

namespace {

using namespace anim_fixture;

// Stores the bit pattern of v as two 32-bit words, low half first, through osl_put32. p needs
// eight writable bytes but no alignment, which the 30-byte items with their value at offset 22
// rely on.
void put_double(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    osl_put32(p, uint32_t(bits));
    osl_put32(p + 4, uint32_t(bits >> 32));
}

// ---------------------------------------------------------------------------
// Server command records

struct Command {
    // The raw record as the chart receives it: a 56-byte head, then the items back to back.
    std::vector<uint8_t> bytes;
    // The record starts out all zero, so a field that a test doesn't set reads as 0. The count
    // written is independent of the items allocated: Command(5, 1000000, 0, 2) claims a million
    // items but is 56 + 2 * 52 = 160 bytes long.
    Command(int code, int32_t count, int repeat = 0, size_t items = 0, size_t item_size = 52)
        : bytes(56 + items * item_size, 0) {
        // One word holds both numbers: the code in the low 16 bits and the repeat count in the
        // high 16.
        osl_put32(bytes.data() + 48, uint32_t(code) | (uint32_t(repeat) << 16));
        osl_put32(bytes.data() + 52, uint32_t(count));
    }
    // The size must be the item_size given to the constructor, as nothing records it. Item 2 of
    // 52-byte items starts at 56 + 104 = 160.
    uint8_t* item(size_t i, size_t size = 52) { return bytes.data() + 56 + i * size; }
    // A command 5 item.
    void pen(size_t i, int32_t id, double lower, double upper, const char* name = "",
             uint16_t style = 1) {
        // The item stores the upper limit at 8 and the lower at 16, the reverse of the argument
        // order. At most 15 characters of the name are copied to offset 32, so byte 47 stays zero
        // and ends the text.
        uint8_t* it = item(i);
        osl_put16(it, style);
        osl_put32(it + 4, uint32_t(id));
        put_double(it + 8, upper);
        put_double(it + 16, lower);
        std::strncpy(reinterpret_cast<char*>(it + 32), name, 15);
    }
    // A command 8 or 9 item (style 0xFFFF keeps the pen's, 0 leaves a gap).
    void value(size_t i, int32_t id, double v, uint16_t colour = RED, uint16_t style = 0xFFFF) {
        // The value sits at offset 24 here, not at 8 as the upper limit of a pen does. The id at 4
        // selects the pen, so items for different pens can be mixed in one record.
        uint8_t* it = item(i);
        osl_put16(it, style);
        osl_put16(it + 2, colour);
        osl_put32(it + 4, uint32_t(id));
        put_double(it + 24, v);
    }
    // Runs the command on the bare run, without drawing or object, so these tests need neither a
    // window nor a kernel. The length passed is the true size of the record, whatever its counts
    // claim.
    int run(ChartRun* r) { return chart_command(nullptr, nullptr, r, bytes.data(), bytes.size()); }
};

// Owns a run of n slots that belongs to no chart object. The destructor frees it, also when a
// failed ASSERT leaves the test early.
struct RunHolder {
    ChartRun* r;
    explicit RunHolder(int n) : r(chart_run_new(n)) {}
    ~RunHolder() { chart_run_free(r); }
    // Follows the pen list from its head. The expected lists in the tests therefore check the
    // order as well, and new pens come last.
    std::vector<int32_t> ids() const {
        std::vector<int32_t> v;
        for (ChartPen* p = r->pens; p; p = p->next)
            v.push_back(p->id);
        return v;
    }
};

// Units 2, 3 and 4 multiply by 60, 3600 and 86400, while unit 5 leaves the number as it is.
TEST(ChartArithmetic, SecondsSlotsCursorAndLabels) {
    EXPECT_EQ(chart_to_seconds(2, 3), 7200);
    EXPECT_EQ(chart_to_seconds(2, 5), 2);
    EXPECT_EQ(chart_to_seconds(2, 2), 120);
    EXPECT_EQ(chart_to_seconds(1, 4), 86400);
    // The slot count is span / interval, held between 1 and 32767. A span of 3 s at 5 s still
    // gives one slot, a year at 1 s is cut to 32767, and an interval of 0 counts as 1.
    const struct {
        double span;
        int interval, n;
    } slots[] = {{60, 5, 12}, {30, 1, 30}, {0, 1, 1}, {3, 5, 1}, {31536000, 1, 32767}, {10, 0, 10}};
    for (const auto& c : slots)
        EXPECT_EQ(chart_slot_count(c.span, c.interval), c.n) << c.span << "/" << c.interval;
    // A run of 12 slots takes cursor positions 0 to 12 inclusive, because its histories hold n + 1
    // points. Values outside are moved to the nearer end.
    RunHolder h(12);
    EXPECT_EQ(chart_cursor_slot(h.r, -3), 0);
    EXPECT_EQ(chart_cursor_slot(h.r, 13), 12);
    EXPECT_EQ(chart_cursor_slot(h.r, 5), 5);
    // Labels carry no trailing zeros and no decimal point for whole numbers.
    const struct {
        double v;
        const char* text;
    } labels[] = {{12.5, "12.5"}, {3.0, "3"}, {-0.25, "-0.25"}, {100, "100"}, {0, "0"}};
    for (const auto& c : labels) {
        char out[32];
        chart_label_text(c.v, out);
        EXPECT_STREQ(out, c.text) << c.v;
    }
}

TEST(ChartCommand, DefinePensEndsAtAnIdDefinedAlready) {
    RunHolder h(10);
    Command c(5, 4, 0, 4);
    c.pen(0, 1, 0, 100);
    c.pen(1, 2, 0, 100);
    c.pen(2, 1, 0, 100); // defined already: the command ends here
    c.pen(3, 3, 0, 100);
    // The command still answers 2, and the pens defined before the duplicate stay. Pen 3 comes
    // after it in the record and is never reached.
    EXPECT_EQ(c.run(h.r), 2);
    EXPECT_EQ(h.ids(), (std::vector<int32_t>{1, 2}));
    ChartPen* p = chart_pen_by_id(h.r, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lower, 0);
    EXPECT_EQ(p->upper, 100);
    // A pen of an existing name only takes the new id.
    Command named(5, 1, 0, 1);
    named.pen(0, 7, 0, 1, "FLOW");
    named.run(h.r);
    Command renamed(5, 1, 0, 1);
    renamed.pen(0, 8, 0, 1, "FLOW");
    renamed.run(h.r);
    // The list shows 8 in the place of 7: the second definition found FLOW by its name and
    // renumbered that pen rather than adding a fourth.
    EXPECT_EQ(h.ids(), (std::vector<int32_t>{1, 2, 8}));
}

// The counts in a record are claims, and the length handed over is the limit. These cases give
// counts far above the content, lengths that end inside the record, and a negative count.
TEST(ChartCommand, CountsBeyondTheContentStopAtTheContent) {
    RunHolder h(10);
    Command define(5, 1000000, 0, 2); // claims a million items, holds two
    define.pen(0, 1, 0, 100);
    define.pen(1, 2, 0, 100);
    EXPECT_EQ(define.run(h.r), 2);
    EXPECT_EQ(h.ids(), (std::vector<int32_t>{1, 2}));
    // Command 9: repeat count 0xFFFF blocks of 0x7FFFFFFF items; three held.
    Command values(9, 0x7FFFFFFF, 0xFFFF, 3);
    values.value(0, 1, 10);
    values.value(1, 2, 20);
    values.value(2, 1, 30);
    // No command 13 came before, so the values scroll in at slot 0. Pen 1 gets 10 first, and 30
    // then pushes it to slot 1; pen 2 takes the 20 in between.
    EXPECT_EQ(values.run(h.r), 2);
    ChartPen* p1 = chart_pen_by_id(h.r, 1);
    EXPECT_EQ(p1->values[0], 30);
    EXPECT_EQ(p1->values[1], 10);
    // A partial item and a record cut before its count are no items.
    Command cut(8, 1, 0, 1);
    cut.value(0, 1, 99);
    // One byte short of the full 108, so the only item is incomplete and is not used. The next two
    // lengths, 50 and 0, end before the count at offset 52.
    EXPECT_EQ(chart_command(nullptr, nullptr, h.r, cut.bytes.data(), cut.bytes.size() - 1), 0);
    EXPECT_EQ(chart_command(nullptr, nullptr, h.r, cut.bytes.data(), 50), 0);
    EXPECT_EQ(chart_command(nullptr, nullptr, h.r, cut.bytes.data(), 0), 0);
    // Slot 0 still holds 30, which proves that none of the cut records delivered its 99.
    EXPECT_EQ(p1->values[0], 30);
    // A negative count is none.
    Command negative(6, -5, 0, 1);
    // Command 6 finds the pen to remove by the id at offset 4. The item names pen 1, which exists,
    // so that only the negative count can keep it from being removed.
    osl_put32(negative.item(0) + 4, 1);
    EXPECT_EQ(negative.run(h.r), 0);
    EXPECT_EQ(h.ids().size(), 2u);
}

// One pen goes through the commands in turn, and the later steps build on the state the earlier
// ones left. With n = 4 a history has five slots, 0 to 4.
TEST(ChartCommand, HistoriesBuiltResetAndRescaled) {
    RunHolder h(4);
    Command define(5, 1, 0, 1);
    define.pen(0, 1, 0, 100);
    define.run(h.r);
    ChartPen* p = chart_pen_by_id(h.r, 1);
    ASSERT_NE(p, nullptr);
    // 8: scrolling, newest at slot 0.
    for (double v : {10.0, 20.0, 30.0}) {
        Command add(8, 1, 0, 1);
        add.value(0, 1, v);
        EXPECT_EQ(add.run(h.r), 1);
    }
    EXPECT_EQ(std::vector<double>(p->values, p->values + 5),
              (std::vector<double>{30, 20, 10, 0, 0}));
    EXPECT_EQ(p->colours[0], uint32_t(RED));
    // 13: every value at the lower end, write index n - 1.
    EXPECT_EQ(Command(13, 0).run(h.r), 2);
    EXPECT_EQ(std::vector<double>(p->values, p->values + 5), (std::vector<double>(5, 0.0)));
    EXPECT_EQ(p->write_index, 3);
    // 9: each value fills the write index, which moves down.
    Command fill(9, 1, 2, 2);
    fill.value(0, 1, 5);
    fill.value(1, 1, 6);
    EXPECT_EQ(fill.run(h.r), 2);
    EXPECT_EQ(std::vector<double>(p->values, p->values + 5),
              (std::vector<double>{0, 0, 6, 5, 0}));
    EXPECT_EQ(p->write_index, 1);
    // 20: 30-byte items, style, id at 2, value at 22.
    Command shorts(20, 1, 0, 1, 30);
    osl_put16(shorts.item(0, 30), 0xFFFF);
    osl_put32(shorts.item(0, 30) + 2, 1);
    put_double(shorts.item(0, 30) + 22, 7);
    EXPECT_EQ(shorts.run(h.r), 2);
    // The 7 lands in slot 1, where the write index stood after the two values before.
    EXPECT_EQ(p->values[1], 7);
    // 14: a new range rescales the pen.
    double scale = p->value_scale;
    Command range(14, 1, 0, 1);
    osl_put32(range.item(0) + 4, 1);
    put_double(range.item(0) + 8, 200);
    put_double(range.item(0) + 16, 0);
    EXPECT_EQ(range.run(h.r), 2);
    EXPECT_EQ(p->upper, 200);
    EXPECT_DOUBLE_EQ(p->value_scale, scale / 2);
    // 11: a new span changes the slot count; the pens keep up.
    Command span(11, 0);
    span.bytes.resize(60);
    put_double(span.bytes.data() + 52, 8);
    EXPECT_EQ(span.run(h.r), 2);
    EXPECT_EQ(h.r->n, 8);
    // The pen is looked up again rather than reached through the earlier pointer, which should not
    // be relied on across a change of the slot count. Slot 8 is the last of the n + 1 = 9 slots.
    p = chart_pen_by_id(h.r, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->values[8], 0);
    // 6 removes, 1 frees everything.
    Command remove(6, 1, 0, 1);
    osl_put32(remove.item(0) + 4, 1);
    EXPECT_EQ(remove.run(h.r), 2);
    EXPECT_EQ(h.r->pens, nullptr);
}

// Values sent with style 0 leave unused slots; a later value whose style
// word has 0x1000 (and not 0x4000) fills them: the last used value again on a
// stepped pen, else a straight line towards the new value unless 0x2000.
TEST(ChartCommand, AGapIsFilledByTheStyleOfTheValueAfterIt) {
    const struct {
        const char* what;
        uint16_t pen_style;  // style of the pen
        uint16_t last_style; // style word of the value after the gap
        bool write_index;    // command 13 then 9 (else 8, scrolling)
        std::vector<double> newest; // slots from the newest: new, gap, gap, last used
    } cases[] = {
        {"stepped pen repeats", 0x1001, 0xFFFF, false, {40, 10, 10, 10}},
        {"slanted pen interpolates", 0x0001, 0x1001, false, {40, 30, 20, 10}},
        {"0x2000: no interpolation", 0x0001, 0x3001, false, {40, 0, 0, 10}},
        {"0x4000: no filling", 0x1001, 0x5001, false, {40, 0, 0, 10}},
        {"without 0x1000 nothing", 0x1001, 0x0001, false, {40, 0, 0, 10}},
        {"stepped, at the write index", 0x1001, 0xFFFF, true, {40, 10, 10, 10}},
        {"slanted, at the write index", 0x0001, 0x1001, true, {40, 30, 20, 10}},
    };
    for (const auto& c : cases) {
        RunHolder h(10);
        Command define(5, 1, 0, 1);
        define.pen(0, 1, 0, 100, "", c.pen_style);
        ASSERT_EQ(define.run(h.r), 2);
        ChartPen* p = chart_pen_by_id(h.r, 1);
        ASSERT_NE(p, nullptr);
        // Command 13 turns scrolling into filling from the write index, so the same four values
        // are tested on both paths.
        if (c.write_index) {
            Command reset(13, 0);
            reset.run(h.r);
        }
        const struct {
            double v;
            uint16_t style;
        } sent[] = {{10, 0xFFFF}, {0, 0}, {0, 0}, {40, c.last_style}};
        for (const auto& v : sent) {
            Command add(c.write_index ? 9 : 8, 1, 0, 1);
            add.value(0, 1, v.v, RED, v.style);
            add.run(h.r);
        }
        // The write index points at the next free slot, so the newest value is one above it. With
        // n = 10 the values go to slots 9, 8, 7 and 6, the index ends at 5 and the comparison
        // starts at 6. When scrolling, the newest is at 0.
        int newest = c.write_index ? p->write_index + 1 : 0;
        EXPECT_EQ(std::vector<double>(p->values + newest, p->values + newest + 4), c.newest)
            << c.what;
        // A filled slot never holds 0 in these cases, so the expected value itself tells whether
        // filling should happen.
        bool filled = c.newest[1] != 0;
        // Filled slots take on the style word that caused the filling, resolved to the pen's style
        // for 0xFFFF. Slots left as a gap keep 0, which marks them as unused.
        uint16_t word = c.last_style == 0xFFFF ? c.pen_style : c.last_style;
        EXPECT_EQ(p->pflags[newest + 1], filled ? word : 0) << c.what;
        // The filled slots lie at their values.
        EXPECT_EQ(p->pos[newest + 2].y, int32_t(c.newest[2])) << c.what;
    }
    // Nothing older used: nothing to fill from.
    RunHolder h(10);
    Command define(5, 1, 0, 1);
    define.pen(0, 1, 0, 100, "", 0x1001);
    define.run(h.r);
    Command gap(8, 1, 0, 1);
    gap.value(0, 1, 5, RED, 0);
    gap.run(h.r);
    Command add(8, 1, 0, 1);
    add.value(0, 1, 40);
    add.run(h.r);
    ChartPen* p = h.r->pens;
    EXPECT_EQ(std::vector<double>(p->values, p->values + 3), (std::vector<double>{40, 5, 0}));
    EXPECT_EQ(p->pflags[1], 0);
}

// ---------------------------------------------------------------------------
// Run time over the simulated kernel

enum { T_TRIGGER = 1, T_VALUES = 2, T_CURSOR = 3, T_BACK = 4, T_SERVER = 5 };

// A CHART on a white BOX (0, 0)-(100, 100) with two pens: pen A samples
// float tag (2, 0) and writes back to (4, 0), thresholds 0 green and 50
// red; pen B samples (2, 1).  Time span 10 s at 1 s: 10 slots, newest at
// the right edge.
struct ChartRig {
    AnimDrawing d{120, 120};
    ObjRecord* box = nullptr;
    ObjRecord* chart = nullptr;
    ObjRecord* pen_a = nullptr;
    ObjRecord* pen_b = nullptr;
    // The trigger's type picks the kind of chart: a float trigger makes it sample its pens' tags,
    // and QVK_BLOCK makes it a server chart that is fed by commands. The constructor only fills
    // the blocks, so that a test can still change them before setup().
    explicit ChartRig(int trigger_type = QVK_FLOAT) {
        rthost_start(d.drawing);
        EXPECT_EQ(rthost_add_table(T_TRIGGER, int16_t(trigger_type), 2), 0);
        EXPECT_EQ(rthost_add_table(T_VALUES, QVK_FLOAT, 4), 0);
        EXPECT_EQ(rthost_add_table(T_CURSOR, QVK_ANALOG, 1), 0);
        EXPECT_EQ(rthost_add_table(T_BACK, QVK_FLOAT, 2), 0);
        tsub_set_text_capacity(rthost::st().table, 2048);
        box = d.parent("BOX", {0, 0, 100, 100}, WHITE);
        chart = d.attach(box, GT_CHART);
        // This id comes back in the request a server chart sends, which ChartServer checks.
        std::strcpy(chart->id, "#12");
        uint8_t* b = gobj_anim_block(chart);
        osl_put16(b + CHART_ORIENTATION, 2);
        osl_put16(b + CHART_INTERVAL, 1);
        osl_put16(b + CHART_SPAN_UNIT, 1);
        put_double(b + CHART_SPAN, 10);
        set_ref(b, CHART_TRIGGER, "TRIG", rthost_tag(T_TRIGGER, 0));
        set_ref(b, CHART_CURSOR_TAG, "CURS", rthost_tag(T_CURSOR, 0));
        pen_a = pen(rthost_tag(T_VALUES, 0), rthost_tag(T_BACK, 0), true);
        pen_b = pen(rthost_tag(T_VALUES, 1), 0, false);
    }
    // A back tag of 0 leaves the pen without write-back. With rows set, the block gets two
    // thresholds of 58 bytes each, a reference followed by the colour at offset 54.
    ObjRecord* pen(uint32_t value, uint32_t back, bool rows) {
        ObjRecord* p = d.attach(chart, GT_PEN);
        uint8_t* b = gobj_anim_block(p);
        set_ref(b, PEN_VALUE_TAG, "VAL", value);
        if (back)
            set_ref(b, PEN_SECOND_TAG, "BACK", back);
        osl_put32(b + PEN_STYLE_LOW, 1);
        put_double(b + PEN_LOW, 0);
        put_double(b + PEN_HIGH, 100);
        if (rows) {
            set_ref(b, PEN_ROWS, "0");
            osl_put32(b + PEN_ROWS + 54, GREEN);
            set_ref(b, PEN_ROWS + 58, "50");
            osl_put32(b + PEN_ROWS + 58 + 54, RED);
        }
        return p;
    }
    // The chart must come first because the pens join its run. Pen A is set up before pen B, and
    // first() depends on that order. The final delivery empties the queue, so that later results
    // of rthost_deliver() show just what the test itself wrote.
    void setup() {
        chart_setup(rthost_entry(), chart, gobj_anim_block(chart));
        pen_setup(rthost_entry(), pen_a, gobj_anim_block(pen_a));
        pen_setup(rthost_entry(), pen_b, gobj_anim_block(pen_b));
        gobj_send(d.drawing, chart, GOM_PREPARE, nullptr);
        rthost_connect();
        rthost_deliver(); // the cursor's reset to 0
    }
    ChartRun* run() { return chart_run_of(chart); }
    ChartPen* first() { return run()->pens; }
    // The body of the destructor runs before the members are destroyed, so the kernel stops while
    // the drawing still exists.
    ~ChartRig() { rthost_stop(); }
};

// Asks the kernel for the tag's present value, so a test sees what a pen really wrote. It is meant
// for float tags, as it takes the f64 member.
double read_back(uint32_t tag) {
    RtValueBlock v = {};
    TagId id = tag;
    qvk_read(rthost::st().task, &id, 1, &v);
    return v.f64;
}

TEST(ChartRunTime, TriggerWritesMakeEveryPenSampleItsTag) {
    testhost_reset();
    ChartRig rig;
    rig.setup();
    ASSERT_NE(rig.run(), nullptr);
    ASSERT_EQ(rig.run()->pen_count, 2);
    EXPECT_EQ(rig.run()->n, 10);
    // In run mode prepare makes the parent's rect the chart's hot spot.
    gobj_run_mode = 1;
    gobj_send(rig.d.drawing, rig.chart, GOM_PREPARE, nullptr);
    gobj_run_mode = 0;
    auto* spot = static_cast<GrHotSpot*>(rig.d.drawing->hot_spots);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->object, rig.chart);
    EXPECT_EQ(spot->next, nullptr);
    const struct {
        double a, b;
    } writes[] = {{10, 1}, {60, 2}, {40, 3}};
    // The values are written before the trigger, so they are in place when the chart samples.
    // Three tags change in each round but one result comes back: writing a value tag alone makes
    // no new slot.
    for (const auto& w : writes) {
        rthost_write(rthost_tag(T_VALUES, 0), w.a);
        rthost_write(rthost_tag(T_VALUES, 1), w.b);
        rthost_write(rthost_tag(T_TRIGGER, 0), 1);
        EXPECT_EQ(rthost_deliver(), std::vector<int>{1});
    }
    ChartPen* a = rig.first();
    ChartPen* b = a->next;
    // The newest sample is at slot 0. Of pen A's values only 60 lies above the threshold of 50, so
    // slot 1 alone is red.
    EXPECT_EQ(std::vector<double>(a->values, a->values + 3), (std::vector<double>{40, 60, 10}));
    EXPECT_EQ(std::vector<double>(b->values, b->values + 3), (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(std::vector<uint32_t>(a->colours, a->colours + 3),
              (std::vector<uint32_t>{GREEN, RED, GREEN}));
    // The slots lie 10 pixels apart from the right edge, the values upwards.
    EXPECT_EQ(a->pos[0].x, 100);
    EXPECT_EQ(a->pos[1].x, 90);
    // Value 60 of a range 0 to 100 in a box 100 units high gives y = 60.
    EXPECT_EQ(a->pos[1].y, 60);
    // The cursor is at slot 0: pen A wrote its newest value back.
    EXPECT_EQ(read_back(rthost_tag(T_BACK, 0)), 40);
}

TEST(ChartRunTime, ALimitTagRecoloursAndAnUnknownValueTagAddsNoPen) {
    testhost_reset();
    ChartRig rig;
    // Pen A's second limit follows tag (2, 3), 50 at set-up.
    set_ref(gobj_anim_block(rig.pen_a), PEN_ROWS + 58, "LIMIT", rthost_tag(T_VALUES, 3));
    // The limit has to hold 50 before setup() and before the first samples, because the expected
    // colours of 40 and 60 depend on it.
    rthost_write(rthost_tag(T_VALUES, 3), 50);
    // A third pen whose value tag can't be found. setup() knows only the rig's own two, so this
    // one gets its own pen_setup call below, and the pen count has to stay at 2.
    ObjRecord* lost = rig.pen(0, 0, false);
    set_ref(gobj_anim_block(lost), PEN_VALUE_TAG, "NO.SUCH.TAG", 0x0000FFFFu);
    rig.setup();
    pen_setup(rthost_entry(), lost, gobj_anim_block(lost));
    EXPECT_EQ(rig.run()->pen_count, 2);
    for (double v : {40.0, 60.0}) {
        rthost_write(rthost_tag(T_VALUES, 0), v);
        rthost_write(rthost_tag(T_TRIGGER, 0), 1);
        rthost_deliver();
    }
    ChartPen* a = rig.first();
    // Newest first: 60 is red and 40 is green against the limit of 50.
    EXPECT_EQ(std::vector<uint32_t>(a->colours, a->colours + 2), (std::vector<uint32_t>{RED, GREEN}));
    // Lowering the limit to 30 recolours samples already taken, so 40 turns red as well. The
    // result is 2 and not the 1 of a new sample, and the history does not move.
    rthost_write(rthost_tag(T_VALUES, 3), 30);
    EXPECT_EQ(rthost_deliver(), std::vector<int>{2});
    EXPECT_EQ(std::vector<uint32_t>(a->colours, a->colours + 2), (std::vector<uint32_t>{RED, RED}));
    // The run's first row is the second one of the block here, the one that follows the tag.
    EXPECT_EQ(a->rows[0].limit, 30);
}

TEST(ChartRunTime, TheCursorLineMovesByXorAndPensWriteBack) {
    testhost_reset();
    ChartRig rig;
    rig.setup();
    for (double v : {30.0, 70.0, 20.0}) {
        rthost_write(rthost_tag(T_VALUES, 0), v);
        rthost_write(rthost_tag(T_TRIGGER, 0), 1);
        rthost_deliver();
    }
    // The test sets the painted flag itself and draws once in full, so that the later cursor moves
    // work on pixels that are already there.
    rig.d.drawing->flags |= DRW_F_PAINTED;
    gobj_send(rig.d.drawing, rig.chart, GOM_DRAW, nullptr);
    // The comma makes the flush happen before the snapshot. This picture, with the line at slot 0,
    // is the reference for the end of the move.
    std::vector<uint32_t> at0 = (rig.d.flush(), rig.d.snapshot());
    rthost_write(rthost_tag(T_CURSOR, 0), 1);
    rthost_deliver();
    EXPECT_EQ(rig.run()->cursor, 1);
    // The samples were 30, 70 and 20, so slot 1 holds 70 and slot 0 holds 20.
    EXPECT_EQ(read_back(rthost_tag(T_BACK, 0)), 70);
    rig.d.flush();
    EXPECT_NE(rig.d.snapshot(), at0);
    // -3 is moved to slot 0, so the line returns to where the reference picture had it.
    rthost_write(rthost_tag(T_CURSOR, 0), -3);
    rthost_deliver();
    EXPECT_EQ(rig.run()->cursor, 0);
    EXPECT_EQ(read_back(rthost_tag(T_BACK, 0)), 20);
    rig.d.flush();
    EXPECT_EQ(rig.d.snapshot(), at0); // the line drawn twice left no trace
    // A pick near slot 2 (x 80) writes 2 to the cursor tag.
    GobjPoint at = {81, 50};
    gobj_send(rig.d.drawing, rig.chart, GOM_LBUTTON_DOWN, &at);
    // The pick itself only writes the tag. The cursor moves when the kernel delivers that change,
    // so the delivery has to come before the check.
    rthost_deliver();
    EXPECT_EQ(rig.run()->cursor, 2);
    rig.d.drawing->flags = 0;
}

TEST(ChartRunTime, AnIncrementalStepShiftsThePixelsBySlotWidth) {
    testhost_reset();
    ChartRig rig;
    uint8_t* b = gobj_anim_block(rig.chart);
    // A cursor line would stay in its place while the traces scroll, and the shifted rows could
    // then no longer be compared pixel by pixel. The tag is cleared before setup() so that the
    // chart never takes it up.
    set_ref(b, CHART_CURSOR_TAG, ""); // no cursor line
    rig.setup();
    rig.d.drawing->flags |= DRW_F_PAINTED;
    for (double v : {90.0, 10.0, 50.0}) {
        rthost_write(rthost_tag(T_VALUES, 0), v);
        rthost_write(rthost_tag(T_TRIGGER, 0), 1);
        rthost_deliver();
    }
    gobj_send(rig.d.drawing, rig.chart, GOM_DRAW, nullptr);
    // Flushes first, then reads the 101 pixels from x = 0 to 100 on one line.
    auto row_of = [&](int y) {
        rig.d.flush();
        std::vector<uint32_t> v;
        for (int x = 0; x <= 100; x++)
            v.push_back(rig.d.at(x, y));
        return v;
    };
    std::vector<std::vector<uint32_t>> before;
    for (int y : {20, 50, 70})
        before.push_back(row_of(y));
    rthost_write(rthost_tag(T_VALUES, 0), 50);
    rthost_write(rthost_tag(T_TRIGGER, 0), 1);
    EXPECT_EQ(rthost_deliver(), std::vector<int>{1});
    // No full redraw was asked for, so the new picture must come from shifting the old one and
    // drawing the new piece.
    EXPECT_EQ(testhost_count("host_object_changed"), 0);
    // Index into before; it runs in step with the y values, so both loops must list the same rows
    // in the same order.
    int k = 0;
    for (int y : {20, 50, 70}) {
        std::vector<uint32_t> after = row_of(y);
        // One slot is 100 / 10 = 10 pixels wide, so the pixel now at x was at x + 10. The range
        // stops at 75, clear of the newest segment between 90 and 100 and of the left edge.
        for (int x = 5; x <= 75; x++)
            EXPECT_EQ(after[size_t(x)], before[size_t(k)][size_t(x + 10)]) << x << "," << y;
        k++;
    }
    rig.d.drawing->flags = 0;
}

// Builds and saves a drawing in edit mode, then loads it in run mode. Here neither chart_setup nor
// pen_setup is called by the test: loading alone has to create the run with its pen.
TEST(ChartRunTime, ADrawingLoadedInRunModeBringsItsChartAndPensAlive) {
    testhost_reset();
    TestTempDir dir("chart-run");
    {
        DrawingRecord* d = drw_new(nullptr);
        // ROOT comes first and BOX second. After loading, the chart is found through this order.
        ObjRecord* root = gobj_create(d, "ROOT");
        root->rect = {0, 0, 100, 100};
        gobj_append(&d->objects, root);
        ObjRecord* box = gobj_create(d, "BOX");
        box->rect = {0, 0, 100, 100};
        box->fill = {1, 0, WHITE, WHITE};
        gobj_append(&d->objects, box);
        d->object_count = 2;
        ObjRecord* chart = gobj_create_attached(d, box, GT_CHART);
        gobj_append(&box->first_attached, chart);
        box->attached_count = 1;
        box->flags |= GOBJ_F_DYNAMIC;
        uint8_t* b = gobj_anim_block(chart);
        osl_put16(b + CHART_ORIENTATION, 2);
        // The text behind the double must match it. The three bytes copied include the terminating
        // zero.
        put_double(b + CHART_SPAN, 10); // a value: the double and its text
        std::memcpy(b + CHART_SPAN + 8, "10", 3);
        set_ref(b, CHART_TRIGGER, "TRIG", rthost_tag(T_TRIGGER, 0));
        ObjRecord* pen = gobj_create_attached(d, chart, GT_PEN);
        gobj_append(&chart->first_attached, pen);
        chart->attached_count = 1;
        chart->flags |= GOBJ_F_DYNAMIC;
        uint8_t* pb = gobj_anim_block(pen);
        set_ref(pb, PEN_VALUE_TAG, "VAL", rthost_tag(T_VALUES, 0));
        put_double(pb + PEN_HIGH, 100);
        std::memcpy(pb + PEN_HIGH + 8, "100", 4);
        ASSERT_EQ(drw_save(d, dir.file("chart.g").c_str()), 0);
        drw_free(d);
    }
    DrawingRecord* d = drw_new(nullptr);
    rthost_start(d);
    ASSERT_EQ(rthost_add_table(T_TRIGGER, QVK_FLOAT, 1), 0);
    ASSERT_EQ(rthost_add_table(T_VALUES, QVK_FLOAT, 1), 0);
    // Loading takes the run-time entry from this global. It is set just around drw_load and
    // cleared before the result is checked, so a failed load doesn't leave it behind for other
    // tests.
    rtanim_load_entry = rthost_entry();
    gobj_run_mode = 1;
    int loaded = drw_load(d, nullptr, dir.file("chart.g").c_str(), -1);
    rtanim_load_entry = nullptr;
    ASSERT_EQ(loaded, 0);
    ObjRecord* chart = d->objects->next ? d->objects->next->first_attached : nullptr;
    ASSERT_NE(chart, nullptr);
    ChartRun* r = chart_run_of(chart);
    ASSERT_NE(r, nullptr);
    // The block names no interval, so 10 s are divided into 10 slots.
    EXPECT_EQ(r->n, 10);
    ASSERT_EQ(r->pen_count, 1);
    EXPECT_EQ(r->pens->upper, 100);
    rthost_connect();
    rthost_write(rthost_tag(T_VALUES, 0), 42);
    rthost_write(rthost_tag(T_TRIGGER, 0), 1);
    EXPECT_EQ(rthost_deliver(), std::vector<int>{1});
    EXPECT_EQ(r->pens->values[0], 42);
    // The drawing is freed while the run mode is still on and the kernel still runs, and both are
    // ended after it.
    drw_free(d);
    gobj_run_mode = 0;
    rthost_stop();
}

// The content of a message notice for the chart's trigger.
int send_command(ChartRig& rig, Command& c, uint32_t tag, int field = CHART_FIELD_TRIGGER) {
    // The value block points into the bytes of c without copying them, so c has to live through
    // the call. The length field has 16 bits, which limits a record sent this way to 65535 bytes.
    // The kernel is bypassed, so the tag and field can be chosen freely.
    RtValueBlock v = {};
    v.msg.text = reinterpret_cast<char*>(c.bytes.data());
    v.msg.length = uint16_t(c.bytes.size());
    v.msg.capacity = uint16_t(c.bytes.size());
    TagNotice n = {rthost_entry(), rig.chart, field, QVK_BLOCK, tag, &v};
    return gobj_send(rig.d.drawing, rig.chart, GOM_RT_VALUE, &n);
}

TEST(ChartServer, CommandsOnlyFromTheOwnTriggerBuildHistories) {
    testhost_reset();
    ChartRig rig(QVK_BLOCK);
    rig.setup();
    ChartRun* r = rig.run();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->flags & CHART_F_SERVER);
    // The PENs need no value tag on a server chart; their ids are 0.
    EXPECT_EQ(r->pen_count, 2);
    // Command 1 removes the two pens that came from the drawing and makes the chart ask the server
    // for data.
    Command c1(1, 0);
    EXPECT_EQ(send_command(rig, c1, rthost_tag(T_TRIGGER, 0)), 2);
    EXPECT_EQ(r->pen_count, 0);
    // Request 1 went out on the subscription with the span.
    auto writes = testhost_calls_of("host_tag_write_text");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args[0], std::to_string(rthost_tag(T_TRIGGER, 0)));
    EXPECT_EQ(writes[0].args[2], "3086");
    // The request is 72 bytes long: its last field, the span of 10 s, is at offset 68 and takes
    // four bytes.
    EXPECT_EQ(writes[0].args[4], "72");
    // The request number is at 64, and the chart's id from the rig is at 16.
    EXPECT_EQ(osl_get_i32(r->request + 64), 1);
    EXPECT_EQ(osl_get_i32(r->request + 68), 10);
    EXPECT_STREQ(reinterpret_cast<const char*>(r->request + 16), "#12");
    Command define(5, 1, 0, 1);
    define.pen(0, 4, 0, 100);
    // From another tag, or as another field, nothing happens.
    EXPECT_EQ(send_command(rig, define, rthost_tag(T_TRIGGER, 1)), 0);
    EXPECT_EQ(send_command(rig, define, rthost_tag(T_TRIGGER, 1), CHART_FIELD_COMMAND), 0);
    EXPECT_EQ(r->pen_count, 0);
    EXPECT_EQ(send_command(rig, define, rthost_tag(T_TRIGGER, 0), CHART_FIELD_COMMAND), 2);
    EXPECT_EQ(r->pen_count, 1);
    Command add(8, 1, 0, 1);
    add.value(0, 4, 25);
    EXPECT_EQ(send_command(rig, add, rthost_tag(T_TRIGGER, 0)), 1);
    // No command 13 was sent, so command 20 scrolls here: 75 takes slot 0 and 25 moves to slot 1.
    // The item's style is left at 0, yet the value is stored.
    Command fill(20, 1, 1, 1, 30);
    osl_put32(fill.item(0, 30) + 2, 4);
    put_double(fill.item(0, 30) + 22, 75);
    EXPECT_EQ(send_command(rig, fill, rthost_tag(T_TRIGGER, 0)), 2);
    EXPECT_EQ(r->pens->values[0], 75);
    EXPECT_EQ(r->pens->values[1], 25);
    // Destroying a server chart sends request 2.
    chart_free(rig.d.drawing, rig.chart);
    EXPECT_EQ(testhost_count("host_tag_write_text"), 2);
}

// The slots a value fills behind itself are drawn by the same incremental
// step: the chart then looks as drawn in full.
TEST(ChartServer, FilledSlotsAreDrawnByTheIncrementalStep) {
    testhost_reset();
    ChartRig rig(QVK_BLOCK);
    set_ref(gobj_anim_block(rig.chart), CHART_CURSOR_TAG, ""); // no cursor line
    rig.setup();
    uint32_t trigger = rthost_tag(T_TRIGGER, 0);
    // Clears the pens set up from the drawing, so that pen 4 becomes the head of the list read
    // below.
    Command clear(1, 0);
    send_command(rig, clear, trigger);
    Command define(5, 1, 0, 1);
    define.pen(0, 4, 0, 100, "", 0x1001); // a stepped line
    ASSERT_EQ(send_command(rig, define, trigger), 2);
    rig.d.drawing->flags |= DRW_F_PAINTED;
    auto add = [&](double v, uint16_t style) {
        Command c(8, 1, 0, 1);
        c.value(0, 4, v, RED, style);
        return send_command(rig, c, trigger);
    };
    // The first value is drawn in full, which gives the incremental steps a picture to start from.
    add(80, 0xFFFF);
    gobj_send(rig.d.drawing, rig.chart, GOM_DRAW, nullptr);
    // Four unused values, each one step. The 80 after them has the pen's style 0x1001, so the gaps
    // take the last used value 80 and their own 20 is lost: six slots of 80.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(add(20, 0), 1);
    EXPECT_EQ(add(80, 0xFFFF), 1);
    EXPECT_EQ(testhost_count("host_object_changed"), 0);
    ChartPen* p = rig.run()->pens;
    EXPECT_EQ(std::vector<double>(p->values, p->values + 6), (std::vector<double>{80, 80, 80, 80, 80, 80}));
    // The picture made by steps is kept, then the chart is drawn in full over it. If a step had
    // left out a filled slot, the two snapshots would differ.
    rig.d.flush();
    std::vector<uint32_t> stepped = rig.d.snapshot();
    gobj_send(rig.d.drawing, rig.chart, GOM_DRAW, nullptr);
    rig.d.flush();
    EXPECT_EQ(stepped, rig.d.snapshot());
    rig.d.drawing->flags = 0;
}

// Messages 43, 45, 47 and 54 pick the cursor slot at the point (drawing
// units); without a point nothing is written.
TEST(ChartRunTime, EveryPickMessageWritesTheNearestSlot) {
    testhost_reset();
    ChartRig rig;
    rig.setup();
    // Slots are 10 pixels apart from x = 100 leftwards, and the nearest wins: x = 64 is 3.6 slots
    // away and gives 4, x = 36 is 6.4 away and gives 6. A point far to the left, at -500, is held
    // at the last slot, 10.
    const struct {
        int16_t msg;
        GobjPoint at;
        int slot;
    } picks[] = {{GOM_LBUTTON_DOWN, {81, 50}, 2}, {GOM_RBUTTON_DOWN, {64, 10}, 4},
                 {GOM_MBUTTON_DOWN, {100, 90}, 0}, {GOM_CANCEL, {36, 50}, 6},
                 {GOM_CANCEL, {-500, 50}, 10}};
    for (const auto& k : picks) {
        GobjPoint at = k.at;
        EXPECT_EQ(gobj_send(rig.d.drawing, rig.chart, k.msg, &at), 1);
        rthost_deliver();
        EXPECT_EQ(rig.run()->cursor, k.slot) << k.msg << " " << k.at.x;
    }
    // The message is still answered with 1, but no tag changes, so the cursor keeps the 10 of the
    // last pick.
    EXPECT_EQ(gobj_send(rig.d.drawing, rig.chart, GOM_CANCEL, nullptr), 1);
    EXPECT_TRUE(rthost_deliver().empty());
    EXPECT_EQ(rig.run()->cursor, 10);
}

// At run time prepare frees the PEN objects (the chart holds their records);
// the editor keeps them.
TEST(ChartRunTime, PrepareFreesThePensOnlyAtRunTime) {
    testhost_reset();
    ChartRig rig;
    rig.setup(); // prepared in edit mode
    EXPECT_EQ(rig.chart->attached_count, 2);
    ASSERT_NE(rig.chart->first_attached, nullptr);
    // The same message as in setup(), now in run mode, takes the pens off the chart: the list, its
    // count and the dynamic flag are all cleared together.
    gobj_run_mode = 1;
    EXPECT_EQ(gobj_send(rig.d.drawing, rig.chart, GOM_PREPARE, nullptr), 1);
    gobj_run_mode = 0;
    EXPECT_EQ(rig.chart->first_attached, nullptr);
    EXPECT_EQ(rig.chart->attached_count, 0);
    EXPECT_FALSE(rig.chart->flags & GOBJ_F_DYNAMIC);
    // The pens live on in the chart.
    ASSERT_EQ(rig.run()->pen_count, 2);
    // Sampling and write-back must work from the run's own records now, as the PEN objects are
    // gone.
    rthost_write(rthost_tag(T_VALUES, 0), 33);
    rthost_write(rthost_tag(T_TRIGGER, 0), 1);
    EXPECT_EQ(rthost_deliver(), std::vector<int>{1});
    EXPECT_EQ(rig.first()->values[0], 33);
    EXPECT_EQ(read_back(rthost_tag(T_BACK, 0)), 33);
}

// Unlike send_command, this writes the record to the trigger tag, so it also passes through the
// kernel's storage and notices before the chart reads it.
TEST(ChartServer, ACommandFromTheWireIsBoundedByItsLength) {
    testhost_reset();
    ChartRig rig(QVK_BLOCK);
    rig.setup();
    // Through the kernel: the command's counts claim more than it holds.
    Command define(5, 500, 0, 1);
    define.pen(0, 9, 0, 10);
    RtValueBlock v = {};
    v.msg.text = reinterpret_cast<char*>(define.bytes.data());
    v.msg.length = uint16_t(define.bytes.size());
    v.msg.capacity = v.msg.length;
    TagId id = rthost_tag(T_TRIGGER, 0);
    ASSERT_EQ(qvk_write(rthost::st().task, &id, 1, &v), 0);
    EXPECT_EQ(rthost_deliver(), std::vector<int>{2});
    EXPECT_NE(chart_pen_by_id(rig.run(), 9), nullptr);
    // The two pens of the drawing and the one item held make 3. The 499 further items claimed add
    // nothing.
    EXPECT_EQ(rig.run()->pen_count, 3);
}

// ---------------------------------------------------------------------------
// Editor test mode

TEST(ChartTest, PrefillGivesEachTraceItsShareAndStepsWrap) {
    testhost_reset();
    AnimDrawing d(120, 120);
    ObjRecord* box = d.parent("BOX", {0, 0, 100, 100}, WHITE);
    ObjRecord* chart = d.attach(box, GT_CHART);
    uint8_t* b = gobj_anim_block(chart);
    osl_put16(b + CHART_ORIENTATION, 2);
    osl_put16(b + CHART_SPAN_UNIT, 1);
    put_double(b + CHART_SPAN, 10);
    osl_put16(b + CHART_INTERVAL_UNIT, 5);
    // Both pens are set alike, so the difference between the traces comes from their position in
    // the list alone.
    for (int k = 0; k < 2; k++) {
        ObjRecord* pen = d.attach(chart, GT_PEN);
        uint8_t* pb = gobj_anim_block(pen);
        osl_put32(pb + PEN_STYLE_LOW, 1);
        put_double(pb + PEN_HIGH, 100);
        set_ref(pb, PEN_ROWS, "0");
        osl_put32(pb + PEN_ROWS + 54, GREEN);
        set_ref(pb, PEN_ROWS + 58, "55");
        osl_put32(pb + PEN_ROWS + 58 + 54, RED);
    }
    EXPECT_EQ(d.test(chart, GOBJ_TEST_START), GOBJ_TEST_START);
    ChartRun* r = chart_run_of(chart);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->n, 10);
    ASSERT_EQ(r->pen_count, 2);
    ChartPen* t1 = r->pens;
    ChartPen* t2 = t1->next;
    // H = 10, n = 2: trace 1 advances while 5 > counter, trace 2 while 10 >.
    EXPECT_EQ(std::vector<double>(t1->values, t1->values + 11),
              (std::vector<double>{50, 40, 30, 20, 10, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<double>(t2->values, t2->values + 11),
              (std::vector<double>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 0}));
    // Slot 0 holds 100, above the limit of 55, and slot 6 holds 40, below it.
    EXPECT_EQ(t2->colours[0], uint32_t(RED));
    EXPECT_EQ(t2->colours[6], uint32_t(GREEN));
    EXPECT_EQ(d.test(chart, GOBJ_TEST_STEP), 1);
    EXPECT_EQ(t1->values[0], 60);
    EXPECT_EQ(t2->values[0], 0); // 110 wrapped to the minimum
    EXPECT_EQ(t1->rows[0].code, 0xB02);
    d.test(chart, GOBJ_TEST_END);
    // END has to free the run and detach it from the chart.
    EXPECT_EQ(chart_run_of(chart), nullptr);
}

TEST(ChartTest, IntervalsOfTheBlock) {
    // Span and interval are both turned into seconds before dividing: 2 hours at 10 s is 7200 / 10
    // = 720. Interval unit 5 counts as 1 s whatever the number beside it, so 30 s with a 9 still
    // give 30 slots.
    const struct {
        double span;
        int span_unit, interval, interval_unit, n;
    } cases[] = {{60, 1, 5, 1, 12}, {30, 1, 9, 5, 30}, {2, 2, 1, 2, 2}, {2, 3, 10, 1, 720}};
    for (const auto& c : cases) {
        // A new drawing for each case, so no block value or run carries over to the next.
        AnimDrawing d(120, 120);
        ObjRecord* box = d.parent("BOX", {0, 0, 100, 100}, WHITE);
        ObjRecord* chart = d.attach(box, GT_CHART);
        uint8_t* b = gobj_anim_block(chart);
        osl_put16(b + CHART_SPAN_UNIT, int16_t(c.span_unit));
        put_double(b + CHART_SPAN, c.span);
        osl_put16(b + CHART_INTERVAL, int16_t(c.interval));
        osl_put16(b + CHART_INTERVAL_UNIT, int16_t(c.interval_unit));
        ObjRecord* pen = d.attach(chart, GT_PEN);
        put_double(gobj_anim_block(pen) + PEN_HIGH, 1);
        d.test(chart, GOBJ_TEST_START);
        ChartRun* r = chart_run_of(chart);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->n, c.n) << c.span;
        ASSERT_NE(r->pens, nullptr) << c.span;
        EXPECT_EQ(r->pens->values[c.n], 0); // n + 1 slots
        d.test(chart, GOBJ_TEST_END);
    }
}

} // namespace
