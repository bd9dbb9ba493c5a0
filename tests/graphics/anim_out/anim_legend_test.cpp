// Tests of ANTLEG: pictures, the label count and table, the chart messages
// (with their faults mended: a label outside the table, a format that is no
// number format) and the tag notices through the run-time test host.
#include "graphics/anim_classes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/graphics/anim_out/anim_fixture.h"
#include "tests/support/rthost.h"

#include <gtest/gtest.h>

namespace {

using namespace anim_fixture;

// Byte offsets into the block of an ANTLEG. TO, FROM and MAJOR are doubles with their tag
// reference 24 bytes further on, and the scale values start 78 bytes apart, so FORMAT at 312 is 4
// * 78.
enum { TO = 0, TO_TAG = 24, FROM = 78, FROM_TAG = 102, MAJOR = 156, MAJOR_TAG = 180,
       MINOR = 234, FORMAT = 312, STEP_MODE = 364, LABEL_KIND = 368 };

// The width is the length of the run of X's with its point, and the decimals are the X's after the
// point: XXX.XX is 6 wide with 2 decimals. A small x counts too and text before the run is
// skipped. A text without an X falls back to %3.0lf and width 4, and a text that is already a
// format is copied as it is and answers -1.
TEST(AntlegPicture, PicturesBecomeFormats) {
    const struct {
        const char* picture;
        const char* format;
        int width;
    } cases[] = {
        {"XX", "%2.0lf", 2},          {"X.XXX", "%5.3lf", 5},     {"", "%3.0lf", 4},
        {"%5.1f", "%5.1f", -1},       {"XXX.XX", "%6.2lf", 6},    {"XXXXXXX.XX", "%10.2lf", 10},
        {"Temp xx", "%2.0lf", 2},     {"no picture", "%3.0lf", 4},
        {"XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", "%32.0lf", 32}, // 40 X's: 32 are read
    };
    for (const auto& c : cases) {
        char out[32];
        // This call fills out, so it has to come before the comparison of the text.
        EXPECT_EQ(antleg_picture_format(c.picture, out), c.width) << c.picture;
        EXPECT_STREQ(out, c.format) << c.picture;
    }
}

// In mode 1 the count is (to - from) / major + 1 cut to a whole number: 0 to 100 by 20 gives 6,
// while 100 to 0 gives -4 and so 0. In mode 0 major is itself the number of steps, so 4 gives 5
// labels. Counts stop at 32767. An infinite step would give 1 by the formula, yet the answer must
// be 0.
TEST(AntlegLabels, CountIsBoundedAndZeroForAZeroOrNonFiniteStep) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double from, to, major;
        int mode, n;
    } cases[] = {
        {0, 100, 20, 1, 6}, {0, 100, 0, 1, 0},   {0, 100, nan, 1, 0}, {0, 100, inf, 1, 0},
        {0, 1e9, 1e-3, 1, 32767}, {100, 0, 20, 1, 0}, {0, 0, 4, 0, 5}, {0, 0, nan, 0, 0},
        {0, 0, 1e12, 0, 32767},
    };
    for (const auto& c : cases)
        EXPECT_EQ(antleg_label_count(c.from, c.to, c.major, c.mode), c.n)
            << c.from << " " << c.to << " " << c.major << " " << c.mode;
}

// A LEGEND with an ANTLEG: 0..100, major 20, minor 5, label kind 2.
struct Legend {
    // Only the block is filled here. The LegendData takes these values over when a test calls
    // antleg_setup, so a later change to the block needs another call.
    explicit Legend(AnimDrawing& d, const char* format = "XX.X") : d(d) {
        legend = d.parent("LEGEND", {0, 0, 90, 200}, WHITE);
        ant = d.attach(legend, GT_ANTLEG);
        block = gobj_anim_block(ant);
        osl_put_f64(block + TO, 100);
        osl_put_f64(block + FROM, 0);
        osl_put_f64(block + MAJOR, 20);
        osl_put_f64(block + MINOR, 5);
        osl_put32(block + STEP_MODE, 1);
        osl_put32(block + LABEL_KIND, 2);
        std::strncpy(reinterpret_cast<char*>(block + FORMAT), format, 32);
        l = static_cast<LegendData*>(gobj_data(legend));
    }
    // Applies a message directly, without the run-time host. An index of -1 is stored as 0xFFFF in
    // the 16-bit field.
    void message(int kind, const char* text = "", int index = 0) {
        uint8_t m[LEGEND_MSG_SIZE] = {};
        osl_put32(m + LEGEND_MSG_KIND_AT, uint32_t(kind));
        osl_put16(m + LEGEND_MSG_INDEX_AT, uint16_t(index));
        // A text of 32 bytes or more fills the field and leaves no terminating zero in it, so the
        // receiver has to cut the text itself.
        std::memcpy(m + LEGEND_MSG_TEXT_AT, text, std::min<size_t>(std::strlen(text), 32));
        antleg_apply_message(d.drawing, ant, m);
    }
    AnimDrawing& d;
    ObjRecord* legend;
    ObjRecord* ant;
    uint8_t* block;
    LegendData* l;
};

TEST(AntlegSetup, TheBlockDrivesTheLegendAndPrepareMakesSixLabels) {
    AnimDrawing d;
    Legend g(d);
    // A null entry sets the legend up without any tags; the label table comes only with
    // GOM_PREPARE.
    antleg_setup(nullptr, g.ant, g.block);
    gobj_send(d.drawing, g.ant, GOM_PREPARE, nullptr);
    EXPECT_TRUE(g.legend->flags & GOBJ_F_DYNAMIC);
    EXPECT_EQ(g.l->to, 100);
    EXPECT_EQ(g.l->major, 20);
    EXPECT_EQ(g.l->label_kind, 2);
    // The picture XX.X is 4 characters wide with 1 decimal.
    EXPECT_STREQ(g.l->format, "%4.1lf");
    EXPECT_STREQ(g.l->format + 32, "XX.X"); // the saved format
    EXPECT_EQ(antleg_label_width(g.ant), 4);
    ASSERT_NE(g.l->labels, nullptr);
    EXPECT_EQ(static_cast<AntlegData*>(gobj_data(g.ant))->label_count, 6);
}

TEST(AntlegSetup, ACopiedLegendSharesNoLabelTable) {
    AnimDrawing d;
    Legend g(d);
    antleg_setup(nullptr, g.ant, g.block);
    gobj_send(d.drawing, g.ant, GOM_PREPARE, nullptr);
    ASSERT_NE(g.l->labels, nullptr);
    // Cloning the legend clones its attached ANTLEG too, and each of the two legends must own its
    // table, or destroying one would free the labels of the other.
    ObjRecord* copy = gobj_clone(d.drawing, g.legend);
    ASSERT_NE(copy, nullptr);
    auto* cl = static_cast<LegendData*>(gobj_data(copy));
    // The copy carries its own table with the same labels.
    ASSERT_NE(cl->labels, nullptr);
    EXPECT_NE(cl->labels, g.l->labels);
    EXPECT_EQ(cl->label_count, g.l->label_count);
    ASSERT_NE(copy->first_attached, nullptr);
    EXPECT_EQ(static_cast<AntlegData*>(gobj_data(copy->first_attached))->label_count, 6);
    // Preparing the copy again must not make it fall back on the table of the original.
    gobj_send(d.drawing, copy->first_attached, GOM_PREPARE, nullptr);
    EXPECT_NE(cl->labels, g.l->labels);
    gobj_destroy(d.drawing, copy);
    EXPECT_NE(g.l->labels, nullptr);
}

TEST(AntlegMessage, LabelsOutsideTheTableAreIgnored) {
    AnimDrawing d;
    Legend g(d);
    antleg_setup(nullptr, g.ant, g.block); // no table until prepared
    ASSERT_EQ(g.l->labels, nullptr);
    g.message(LEGEND_MSG_LABEL, "first", 0); // the table is made with 6 entries
    ASSERT_NE(g.l->labels, nullptr);
    // With 6 entries the valid indexes are 0 to 5, so 5 is the last one stored and 6 the first one
    // dropped.
    g.message(LEGEND_MSG_LABEL, "last", 5);
    g.message(LEGEND_MSG_LABEL, "beyond", 6);
    g.message(LEGEND_MSG_LABEL, "below", -1);
    g.message(LEGEND_MSG_LABEL, "this label text is longer than its 32 bytes", 1);
    EXPECT_STREQ(g.l->labels, "first");
    // The table is one flat array with 32 bytes to a label, so label 5 starts at byte 160.
    EXPECT_STREQ(g.l->labels + 5 * 32, "last");
    // The text has 43 characters. 31 are kept and the last byte of the entry stays zero, so the
    // label cannot run into the next one.
    EXPECT_EQ(std::strlen(g.l->labels + 32), 31u);
}

// A format is kept when it has one floating-point conversion, even with text after it. X.X is read
// as a picture, and %s, %d or a format containing %n is replaced by %3.0f, because the legend
// prints doubles with it.
TEST(AntlegMessage, FormatsAreCheckedBeforeTheLegendUsesThem) {
    AnimDrawing d;
    Legend g(d, "%5.1f");
    antleg_setup(nullptr, g.ant, g.block);
    const struct {
        const char* text;
        const char* format;
    } cases[] = {{"%8.3f", "%8.3f"}, {"%s", "%3.0f"}, {"%n%f", "%3.0f"},
                 {"X.X", "%3.1lf"}, {"%d", "%3.0f"},  {"%e units", "%e units"}};
    for (const auto& c : cases) {
        g.message(LEGEND_MSG_FORMAT, c.text);
        EXPECT_STREQ(g.l->format, c.format) << c.text;
    }
    // Restoring uses the format saved at set-up, which the format messages before it have not
    // touched.
    g.message(LEGEND_MSG_RESTORE);
    EXPECT_STREQ(g.l->format, "%5.1f");
    osl_put32(g.block + LABEL_KIND, 1); // dates: the picture is the legend's
    std::strncpy(reinterpret_cast<char*>(g.block + FORMAT), "HH:MM", 32);
    // Read as a number picture, HH:MM has no X and would become %3.0lf; for label kind 1 the text
    // has to stay as it is.
    antleg_setup(nullptr, g.ant, g.block);
    EXPECT_STREQ(g.l->format, "HH:MM");
}

TEST(AntlegMessage, ANewScaleRemakesTheTable) {
    AnimDrawing d;
    Legend g(d);
    antleg_setup(nullptr, g.ant, g.block);
    gobj_send(d.drawing, g.ant, GOM_PREPARE, nullptr);
    uint8_t m[LEGEND_MSG_SIZE] = {};
    osl_put32(m + LEGEND_MSG_KIND_AT, LEGEND_MSG_SCALE);
    osl_put_f64(m + 52, 50);  // to
    osl_put_f64(m + 60, 0);   // from
    osl_put_f64(m + 68, 5);   // major
    osl_put_f64(m + 76, 1);   // minor
    osl_put16(m + 84, 0xFFFF); // step mode kept
    osl_put16(m + 86, 0xFFFF); // label kind kept
    antleg_apply_message(d.drawing, g.ant, m);
    EXPECT_EQ(g.l->to, 50);
    EXPECT_EQ(g.l->major, 5);
    // 50 / 5 + 1 is 11. Had the step mode changed to 0, the count would be 5 + 1 = 6.
    EXPECT_EQ(static_cast<AntlegData*>(gobj_data(g.ant))->label_count, 11);
    // The same message is sent again with only the label kind changed, so the loss of the table
    // comes from the kind and not from the scale.
    osl_put16(m + 86, 0); // numbers: the table goes
    antleg_apply_message(d.drawing, g.ant, m);
    EXPECT_EQ(g.l->labels, nullptr);
}

TEST(AntlegRun, EndTagsSetTheScaleUnlessTheKernelMarksTheOtherEnd) {
    AnimDrawing d;
    rthost_start(d.drawing);
    ASSERT_EQ(rthost_add_table(1, QVK_FLOAT, 4), 0);
    Legend g(d);
    uint32_t from = rthost_tag(1, 0), to = rthost_tag(1, 1), major = rthost_tag(1, 2);
    set_ref(g.block, FROM_TAG, "FROM", from);
    set_ref(g.block, TO_TAG, "TO", to);
    set_ref(g.block, MAJOR_TAG, "MAJOR", major);
    antleg_setup(rthost_entry(), g.ant, g.block);
    // Three tags are referenced, but the ANTLEG is entered as an object just once.
    EXPECT_EQ(rthost_entry()->objects.count, 1);
    rthost_connect();
    ASSERT_EQ(rthost_write(to, 80), 0);
    ASSERT_EQ(rthost_write(from, 10), 0);
    rthost_deliver();
    EXPECT_EQ(g.l->from, 10);
    EXPECT_EQ(g.l->to, 80);
    // With the indicator set on the TO tag, a new FROM value is still stored, but its notice
    // answers 0.
    ASSERT_EQ(qvk_sim_set_indicator(to, 1), 0);
    ASSERT_EQ(rthost_write(from, 20), 0);
    EXPECT_EQ(rthost_deliver(), std::vector<int>{0});
    EXPECT_EQ(g.l->from, 20);
    // The buffer is passed on as an RtValueBlock, so it needs the alignment of that type and not
    // that of bytes.
    alignas(RtValueBlock) uint8_t chart[LEGEND_MSG_SIZE] = {}; // a chart's label, delivered
    osl_put32(chart + LEGEND_MSG_KIND_AT, LEGEND_MSG_LABEL);
    std::memcpy(chart + LEGEND_MSG_TEXT_AT, "pump on", 8);
    EXPECT_EQ(rthost_notify(g.ant, 5136, QVK_BLOCK, reinterpret_cast<RtValueBlock*>(chart)), 0);
    ASSERT_NE(g.l->labels, nullptr);
    EXPECT_STREQ(g.l->labels, "pump on");
    ASSERT_EQ(rthost_write(major, 35), 0);
    EXPECT_EQ(rthost_deliver(), std::vector<int>{1});
    EXPECT_EQ(static_cast<AntlegData*>(gobj_data(g.ant))->label_count, 2); // trunc((80 - 20) / 35 + 1)
    rthost_stop();
}

} // namespace
