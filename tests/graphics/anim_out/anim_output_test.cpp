// Tests of MESSAGE and SYMBOL: the test steps, the run time through the
// run-time test host (text by a checked format, the selector rows, blink),
// copies, and the symbol rows against a symbol library.
#include "graphics/anim_classes.h"

#include "graphics/drw.h"
#include "tests/graphics/anim_out/anim_fixture.h"
#include "tests/support/rthost.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

namespace {

using namespace anim_fixture;

// Byte offsets into the blocks of MESSAGE and SYMBOL. In both, the value reference is at 0; the
// SYMBOL rows follow right after its 54 bytes.
enum { MSG_SELECTOR = 144, MSG_BLINK_TAG = 318, MSG_ROWS = 372, SYM_ROWS = 54 };

// Numbers of the two kernel tables. A value written to the SHORTS table loses its fraction, so
// 12.5 is read back as 12.
const uint16_t FLOATS = 1, SHORTS = 2;

// The host starts once the base class has made the drawing and stops before the base class
// destroys it, so it never runs without a drawing.
struct RunTime : AnimDrawing {
    RunTime() {
        rthost_start(drawing);
        EXPECT_EQ(rthost_add_table(FLOATS, QVK_FLOAT, 8), 0);
        EXPECT_EQ(rthost_add_table(SHORTS, QVK_ANALOG, 8), 0);
    }
    ~RunTime() { rthost_stop(); }
    // Writes one value and delivers the notices that are due. The list has one answer for each
    // notice, 1 when the object changed and 0 when it did not.
    std::vector<int> put(uint32_t tag, double value) {
        EXPECT_EQ(rthost_write(tag, value), 0);
        return rthost_deliver();
    }
};

// A MESSAGE on a TEXT whose text is the format, rows 0 red, 50 green, 100
// blue (background white).
struct Message {
    // The TEXT has to exist first because the MESSAGE is attached to it. Rows and format in data
    // are made from the block only by test step 0 or by message_setup.
    Message(AnimDrawing& d, const char* format) {
        text = d.text(format);
        msg = d.attach(text, GT_MESSAGE);
        block = gobj_anim_block(msg);
        set_row(block, MSG_ROWS, 0, "0", RED, WHITE, 0);
        set_row(block, MSG_ROWS, 1, "50", GREEN, WHITE, 0);
        set_row(block, MSG_ROWS, 2, "100", BLUE, WHITE, 0);
        data = static_cast<MessageData*>(gobj_data(msg));
    }
    std::string shown() const { return text_of(text); }
    int32_t colour() const { return text_colour(text); }
    ObjRecord* text;
    ObjRecord* msg;
    uint8_t* block;
    MessageData* data;
};

// Step 0 builds the rows, step 1 shows the next one and step 2 frees them. The row with the
// highest limit comes first, so the colours run 100, 50, 0 and then start over at 100.
TEST(MessageTest, StepsShowTheRowsFirstFirstAndFillTheText) {
    AnimDrawing d;
    Message m(d, "%5.1f");
    set_ref(m.block, MSG_SELECTOR, "SELECT");
    d.test(m.msg, 0);
    const int32_t expect[] = {BLUE, GREEN, RED, BLUE};
    for (int32_t c : expect) {
        EXPECT_EQ(d.test(m.msg, 1), 1);
        EXPECT_EQ(m.colour(), c);
        // The text is filled with W's to the width of the format, here 5 for %5.1f.
        EXPECT_EQ(m.shown(), "WWWWW");
        EXPECT_EQ(m.text->fill.colour, uint32_t(WHITE));
    }
    d.test(m.msg, 2);
    EXPECT_EQ(m.data->rows, nullptr);
    EXPECT_EQ(m.data->format, nullptr);
}

// The answer tells whether the shown text changed, not whether a value came in.
TEST(MessageRun, ValueTextByTheFormatAndAnEqualTextAnswersZero) {
    RunTime d;
    Message m(d, "%5.1f");
    set_ref(m.block, 0, "VALUE", rthost_tag(FLOATS, 0));
    message_setup(rthost_entry(), m.msg, m.block);
    EXPECT_EQ(m.shown(), ""); // a connected value tag empties the text
    rthost_connect();
    EXPECT_EQ(d.put(rthost_tag(FLOATS, 0), 12.34), std::vector<int>{1});
    // 12.3 has four characters, so the width of 5 puts one space before it.
    EXPECT_EQ(m.shown(), " 12.3");
    ASSERT_NE(message_run_text(m.msg), nullptr);
    EXPECT_STREQ(message_run_text(m.msg), " 12.3");
    // Setting a text puts a left-aligned TEXT's caret to 0: an equal value
    // leaves the caret where it is.
    text_block(m.text)->caret = 2;
    EXPECT_EQ(d.put(rthost_tag(FLOATS, 0), 12.34), std::vector<int>{0});
    EXPECT_EQ(text_block(m.text)->caret, 2);
    EXPECT_EQ(d.put(rthost_tag(FLOATS, 0), 7), std::vector<int>{1});
    EXPECT_EQ(m.shown(), "  7.0");
    EXPECT_EQ(text_block(m.text)->caret, 0);
}

// A conversion has to match the kind of the tag: %d is refused for a float and %f for a short. A
// format with no conversion, with two of them or with a width of 100 is refused as well. The value
// is then shown plainly, 12.5 or 12.
TEST(MessageRun, AFormatThatDoesNotFitTheTagShowsThePlainValue) {
    const struct {
        const char* format;
        uint16_t table;
        const char* shown;
    } cases[] = {
        {"%s%n", FLOATS, "12.5"},   {"%d", FLOATS, "12.5"},     {"%6.2f", FLOATS, " 12.50"},
        {"%4d", SHORTS, "  12"},    {"%f", SHORTS, "12"},       {"no value", SHORTS, "12"},
        {"%d%d", SHORTS, "12"},     {"%100d", SHORTS, "12"},
    };
    for (const auto& c : cases) {
        // Each case gets its own host and drawing, so no subscription or text is carried over from
        // the case before.
        RunTime d;
        Message m(d, c.format);
        set_ref(m.block, 0, "VALUE", rthost_tag(c.table, 1));
        message_setup(rthost_entry(), m.msg, m.block);
        d.put(rthost_tag(c.table, 1), 12.5);
        EXPECT_EQ(m.shown(), c.shown) << c.format;
    }
}

TEST(MessageRun, TheSameSelectorRowKeepsColoursAndAppliesOnlyTheBlink) {
    RunTime d;
    Message m(d, "x");
    // Row 0 is written again with blink 1 and a black background, so that its effect differs from
    // that of the row with limit 50.
    set_row(m.block, MSG_ROWS, 0, "0", RED, BLACK, 1);
    uint32_t sel = rthost_tag(SHORTS, 2);
    set_ref(m.block, MSG_SELECTOR, "SELECT", sel);
    message_setup(rthost_entry(), m.msg, m.block);
    // 10 lies between the limits 0 and 50 and so selects the row with limit 0. The low two bits of
    // the flags hold its blink.
    EXPECT_EQ(d.put(sel, 10), std::vector<int>{1});
    EXPECT_EQ(m.colour(), RED);
    EXPECT_EQ(m.text->fill.colour, uint32_t(BLACK));
    EXPECT_EQ(m.text->flags & 3, 1u);
    // Colours changed behind the animation's back stay: the same row sets
    // neither the fill nor the text colour again.
    text_block(m.text)->colour = BLUE;
    m.text->fill.colour = GREEN;
    // Marks the parent as hidden, as a blinking object can be at the moment the next value
    // arrives.
    m.text->flags |= GOBJ_F_HIDDEN;
    EXPECT_EQ(d.put(sel, 20), std::vector<int>{0});
    EXPECT_EQ(m.colour(), BLUE);
    EXPECT_EQ(m.text->fill.colour, uint32_t(GREEN));
    EXPECT_EQ(m.text->flags & 3, 1u);
    EXPECT_EQ(d.put(sel, 60), std::vector<int>{1}); // row 50: no blink
    EXPECT_EQ(m.colour(), GREEN);
    // Clearing the blink bits alone would not do: the hidden flag has to go too, or the parent
    // would stay out of sight with no blink to bring it back.
    EXPECT_EQ(m.text->flags & (3 | GOBJ_F_HIDDEN), 0u);
}

// The row selected by 60 has blink 0 and would clear the bits if the blink came from the rows, as
// it does in the test before. Once the blink tag has delivered a value, that value wins.
TEST(MessageRun, ABlinkTagValueOutlastsTheNextSelection) {
    RunTime d;
    Message m(d, "x");
    uint32_t sel = rthost_tag(SHORTS, 3), blink = rthost_tag(SHORTS, 4);
    set_ref(m.block, MSG_SELECTOR, "SELECT", sel);
    set_ref(m.block, MSG_BLINK_TAG, "BLINK", blink);
    message_setup(rthost_entry(), m.msg, m.block);
    rthost_connect();
    d.put(blink, 2);
    EXPECT_EQ(m.text->flags & 3, 2u);
    d.put(sel, 60);
    EXPECT_EQ(m.colour(), GREEN);
    EXPECT_EQ(m.text->flags & 3, 2u);
}

TEST(MessageRun, WithoutATextParentNothingIsSetUp) {
    RunTime d;
    ObjRecord* box = d.parent("BOX", {0, 0, 10, 10}, RED);
    ObjRecord* msg = d.attach(box, GT_MESSAGE);
    set_ref(gobj_anim_block(msg), 0, "VALUE", rthost_tag(FLOATS, 0));
    message_setup(rthost_entry(), msg, gobj_anim_block(msg));
    // Set-up has to give up before it subscribes, since a BOX has no text to write to.
    EXPECT_EQ(testhost_count("host_tag_subscribe"), 0);
    RtValueBlock v = {};
    v.f64 = 1;
    // Even a notice that reaches the object without a subscription has to be answered with 0 and
    // do no harm to the BOX.
    EXPECT_EQ(rthost_notify(msg, 2816, QVK_FLOAT, &v), 0);
    Message m(d, "");
    message_setup(rthost_entry(), m.msg, m.block); // an empty text: no set-up either
    EXPECT_EQ(m.data->format, nullptr);
}

TEST(MessageTest, ACloneOwnsItsRowsAndFormat) {
    AnimDrawing d;
    Message m(d, "%5.1f");
    // Step 0 makes the rows and the format, so there is something for the clone to copy.
    d.test(m.msg, 0);
    ObjRecord* copy = gobj_clone(d.drawing, m.msg);
    ASSERT_NE(copy, nullptr);
    auto* c = static_cast<MessageData*>(gobj_data(copy));
    EXPECT_NE(c->rows, m.data->rows);
    EXPECT_NE(c->format, m.data->format);
    EXPECT_STREQ(c->format, "%5.1f");
    EXPECT_EQ(c->row_count, 3);
    // The copy frees its own rows and format here, while those of the original are still in use.
    gobj_destroy(d.drawing, copy);
}

// ---------------------------------------------------------------------------
// SYMBOL

// A symbol library with the red BOX "PUMP" (0, 0)-(10, 10).
struct Library {
    // Builds the library by hand: the ROOT comes first in the list, the symbols follow, and
    // object_count has to match the number of objects appended.
    Library() {
        lib = drw_new(nullptr);
        ObjRecord* root = gobj_create(lib, "ROOT");
        ObjRecord* pump = gobj_create(lib, "BOX");
        std::strcpy(pump->name, "PUMP");
        pump->rect = {0, 0, 10, 10};
        pump->fill = {1, 0, RED, RED};
        pump->line = {0, 0, RED, 1};
        auto* b = static_cast<BoxData*>(gobj_data(pump));
        // The first two points are opposite corners of the box and the last two are the other
        // corners; they have to agree with rect.
        b->p[0] = {0, 0}, b->p[1] = {10, 10}, b->p[2] = {10, 0}, b->p[3] = {0, 10};
        gobj_append(&lib->objects, root);
        gobj_append(&lib->objects, pump);
        lib->object_count = 2;
        symbol_set_library(lib);
    }
    ~Library() {
        // The library is withdrawn before it is freed, so no symbol lookup can reach freed memory.
        symbol_set_library(nullptr);
        drw_free(lib);
    }
    DrawingRecord* lib;
};

// A row takes 74 bytes: the limit reference of 54, the name of 16 at 54 and the blink of 4 at 70.
// Row 2 thus starts at 54 + 2 * 74 = 202. A name of 16 characters has no terminating zero.
void set_symbol_row(uint8_t* block, int i, const char* limit, const char* name, int blink) {
    int at = SYM_ROWS + i * 74;
    set_ref(block, at, limit);
    std::strncpy(reinterpret_cast<char*>(block + at + 54), name, 16);
    osl_put32(block + at + 70, uint32_t(blink));
}

TEST(SymbolTest, AMissingSymbolIsReportedOnceAndLeavesItsRowOut) {
    // Declared before the drawing and so destroyed after it: the library outlives the SYMBOL that
    // uses it.
    Library library;
    AnimDrawing d;
    ObjRecord* box = d.parent("BOX", {20, 20, 80, 80}, WHITE);
    ObjRecord* sym = d.attach(box, GT_SYMBOL);
    uint8_t* block = gobj_anim_block(sym);
    set_symbol_row(block, 0, "0", "PUMP", 2);
    set_symbol_row(block, 1, "50", "VALVE", 0);
    set_symbol_row(block, 2, "", "PUMP", 0); // no limit: not a row
    EXPECT_EQ(d.test(sym, 0), 0);
    auto* s = static_cast<SymbolData*>(gobj_data(sym));
    // Of the three rows only PUMP with limit 0 is left, because VALVE is not in the library.
    ASSERT_EQ(s->row_count, 1);
    EXPECT_STREQ(s->rows[0].name, "PUMP");
    auto errors = testhost_calls_of("host_report_error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].args, (std::vector<std::string>{"NOSYMB", "VALVE"}));
    // The parent is not drawn itself while a symbol stands in its place; step 2 takes the flag
    // away again.
    EXPECT_TRUE(box->flags & GOBJ_F_NOT_DRAWN);
    EXPECT_EQ(d.test(sym, 1), 1);
    EXPECT_EQ(s->current, 0);
    EXPECT_EQ(box->flags & 3, 2u);
    gobj_send(d.drawing, sym, GOM_DRAW, nullptr);
    // The symbol is 10 by 10 and the parent 60 by 60, so this point is the middle of the enlarged
    // PUMP.
    EXPECT_EQ(d.at(50, 50), RED_PX); // PUMP scaled into the parent
    d.test(sym, 2);
    EXPECT_FALSE(box->flags & GOBJ_F_NOT_DRAWN);
    EXPECT_EQ(s->current, -1);
}

// Rows are kept with the highest limit first. 70 therefore selects index 0, the row with limit 50
// and blink 1, and 3 selects index 1, the row with limit 0 and no blink.
TEST(SymbolRun, TheValueSelectsTheSymbolRow) {
    Library library;
    RunTime d;
    ObjRecord* box = d.parent("BOX", {20, 20, 80, 80}, WHITE);
    ObjRecord* sym = d.attach(box, GT_SYMBOL);
    uint8_t* block = gobj_anim_block(sym);
    set_ref(block, 0, "VALUE", rthost_tag(SHORTS, 0));
    set_symbol_row(block, 0, "0", "PUMP", 0);
    set_symbol_row(block, 1, "50", "PUMP", 1);
    symbol_setup(rthost_entry(), sym, block);
    auto* s = static_cast<SymbolData*>(gobj_data(sym));
    EXPECT_EQ(d.put(rthost_tag(SHORTS, 0), 70), std::vector<int>{1});
    EXPECT_EQ(s->current, 0);
    EXPECT_EQ(box->flags & 3, 1u);
    d.put(rthost_tag(SHORTS, 0), 3);
    EXPECT_EQ(s->current, 1);
    EXPECT_EQ(box->flags & 3, 0u);
}

} // namespace
