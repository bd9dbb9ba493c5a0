// Tests of the TEXT engine with the installed DejaVu families: keys as a
// table (buffer growth, beeps, double-byte steps), alignment when the text
// is set, capacity growth, the fill rule, two-line drawing and bounds, the
// caret of editing, redrawing the siblings when editing ends, and the
// run-time text query.
#include "graphics/text.h"

#include "base/mem.h"
#include "base/msg.h"
#include "graphics/font.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "tests/graphics/gdraw/surface_fixture.h"
#include "tests/support/gup_testhost.h"
#include "tests/platform/gdi/lsan_qt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Pixel values as the surface returns them, 0xRRGGBB; the constants after them are indices into
// the drawing's palette. A box filled with index C_RED is therefore checked against RED.
const uint32_t WHITE = 0xFFFFFF, RED = 0xFF0000;
const int C_BLACK = 48, C_RED = 0, C_WHITE = 63;

// Sets up the graphics once for the whole program, before the first test runs.
class TextEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QVROOT", QV_SOURCE_DIR "/data", 1);
        // A QVPATH inherited from the shell would otherwise make the outcome depend on the
        // machine, so it is removed.
        unsetenv("QVPATH");
        ASSERT_EQ(gr_init(), 0);
        gres_font_list_free();
    }
};
// Registered while the statics are initialised, hence before the tests start. GoogleTest takes
// ownership of the environment and deletes it itself.
const auto* env = ::testing::AddGlobalTestEnvironment(new TextEnvironment);

// Counts the beeps for declined keys through the runtime hook that Text installs. It is a global,
// since the hook is a plain function pointer, and is reset before each key under test.
int beeps = 0;
void count_beep(DrawingRecord*) {
    beeps++;
}

// A drawing of 240 x 120 on white with one TEXT in "DejaVu Sans" of height
// 20, anchored at (20, 40) in a box (10, 30)-(230, 80); logical (x, y) is
// device (x, 119 - y).
struct Text : SurfaceDrawing {
    // Font, anchor and alignment are filled in before GOM_PREPARE and the first text, because
    // setting a text derives its offsets and caret from them.
    explicit Text(const char* text = "", uint16_t align = TEXT_F_LEFT | TEXT_F_BOTTOM)
        : SurfaceDrawing(240, 120) {
        gdraw_palette_create(drawing, 72, gres_builtin_colours());
        white();
        obj = gobj_create(drawing, "TEXT");
        t = static_cast<TextBlock*>(gobj_data(obj));
        std::snprintf(t->face, sizeof t->face, "DejaVu Sans");
        t->height = 20;
        t->x = 20;
        t->y = 40;
        t->flags = align;
        obj->rect = {10, 30, 230, 80};
        obj->line = {0, 0, C_BLACK, 1};
        EXPECT_EQ(send(GOM_PREPARE), 1);
        set(text);
        // Cleared after the set-up and before the hook goes in, so that a test sees just the beeps
        // of its own keys.
        beeps = 0;
        testhost_change_runtime([](GupRuntimeCalls& r) { r.declined_key_beep = count_beep; });
    }
    ~Text() {
        // The hook is process-wide and is taken out again for the next test. A test that has
        // destroyed the object itself sets obj to null, which skips the destruction here.
        testhost_change_runtime([](GupRuntimeCalls& r) { r.declined_key_beep = nullptr; });
        if (obj)
            gobj_destroy(drawing, obj);
    }
    void white() {
        // Drawing still pending goes out first; otherwise it could land on the surface after the
        // fill.
        flush();
        gdi_surface_fill(surface, GDI_RGB(255, 255, 255));
    }
    int send(int16_t msg, void* arg = nullptr) { return gobj_send(drawing, obj, msg, arg); }
    // Sends the text with its length in aux, which is 16 bits wide, so texts here must stay below
    // 32768 bytes. Returns the object's answer: 1 taken, 0 refused.
    int set(const char* text) {
        GobjQuery q = {TEXT_SC_TEXT, int16_t(std::strlen(text)), const_cast<char*>(text)};
        return send(GOM_SET, &q);
    }
    // Built from the stored length and not from the terminator, so a wrong length shows up in the
    // comparison.
    std::string text() const { return t->text ? std::string(t->text, size_t(t->length)) : ""; }
    // Measures any text in the object's font by swapping text and length in a copy of its
    // TextBlock. The object stays as it was, and the copy merely borrows s for the call.
    int32_t extent(const char* s) {
        TextBlock b = *t;
        b.text = const_cast<char*>(s);
        b.length = b.capacity = int16_t(std::strlen(s));
        GdrawSize size = {0, 0};
        gdraw_text_extent(drawing, &b, &size, b.length);
        return size.cx;
    }
    // Reads the pixel at a logical point, where y grows upwards: (210, 90) is device row 119 - 90
    // = 29.
    uint32_t at(int x, int y) {
        flush();
        return px(x, 119 - y);
    }
    ObjRecord* obj = nullptr;
    TextBlock* t = nullptr;
};

// A typed character, with the trail byte when it is a double-byte one; the key code stays 0.
KeyEvent ch(int16_t c, int16_t trail = 0) {
    return {0, 0, 0, c, trail};
}
// A key known by its code, such as home or backspace, carrying no character.
KeyEvent named(int16_t code) {
    return {GR_KM_KEY, 0, code, 0, 0};
}

// ---------------------------------------------------------------------------
// Keys

struct KeyCase {
    const char* name;
    const char* text;    // initial text
    int16_t capacity;    // initial capacity (at least the text's length)
    int16_t caret;       // initial caret
    uint16_t flags;      // extra text flags (alignment, growth)
    KeyEvent key;        // the key
    int result;          // text_edit_key's result
    const char* after;   // the text afterwards
    int16_t caret_after; // the caret afterwards
    int16_t cap_after;   // the capacity afterwards
    int beeps;           // beeps given
};

// Runs each case on a fresh object: it builds the starting buffer, text and caret, sends one key
// and compares everything the key may change.
void run_keys(const KeyCase* cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const KeyCase& c = cases[i];
        // Left alignment is added only when the case names no alignment of its own, as two
        // alignment bits together would contradict each other.
        Text x("", uint16_t(TEXT_F_BOTTOM | (c.flags & TEXT_F_ALIGN ? 0 : TEXT_F_LEFT) | c.flags));
        // A shorter text keeps the buffer, so setting a filler first fixes the capacity: eight
        // letters and then "abc" leave 3 characters in room for 8.
        std::string filler(size_t(c.capacity), 'z');
        ASSERT_EQ(x.set(filler.c_str()), 1);
        ASSERT_EQ(x.set(c.text), 1);
        ASSERT_EQ(x.t->capacity, c.capacity) << c.name;
        // Setting the text has placed the caret by the alignment, so the case's own position is
        // written afterwards.
        x.t->caret = c.caret;
        // The flag is cleared so that the check at the end sees what the key did and not what the
        // set-up did.
        x.t->flags &= uint16_t(~TEXT_F_MODIFIED);
        beeps = 0;
        EXPECT_EQ(text_edit_key(x.drawing, x.obj, &c.key), c.result) << c.name;
        EXPECT_EQ(x.text(), c.after) << c.name;
        // The text stays terminated even when full: "abc" at capacity 3 has its zero at index 3,
        // so the buffer is one byte larger than the capacity.
        EXPECT_EQ(x.t->text[x.t->length], 0) << c.name;
        EXPECT_EQ(x.t->caret, c.caret_after) << c.name;
        EXPECT_EQ(x.t->capacity, c.cap_after) << c.name;
        EXPECT_EQ(beeps, c.beeps) << c.name;
        bool changed = std::string(c.text) != c.after;
        // Escape counts as a modification even if the text was empty already; other keys count
        // when the text differs afterwards.
        EXPECT_EQ((x.t->flags & TEXT_F_MODIFIED) != 0, changed || c.key.key == TEXT_KEY_ESCAPE)
            << c.name;
    }
}

// The result tells what must be redrawn: 0 when neither text nor offset changed, 1 for one of
// them, 2 for both. Moving the caret alone gives 0, as home does, and so does a declined key.
TEST(TextKeys, SingleByteKeysAsATable) {
    const uint16_t GROW = TEXT_F_GROW, RIGHT = TEXT_F_RIGHT;
    // With TEXT_F_GROW a full buffer gains 16 characters, 3 + 16 = 19; without it the key is
    // declined with a beep, wherever the caret stands.
    const KeyCase cases[] = {
        {"full buffer beeps", "abc", 3, 3, 0, ch('x'), 0, "abc", 3, 3, 1},
        {"full buffer grows by 16", "abc", 3, 3, GROW, ch('x'), 1, "abcx", 4, 19, 0},
        {"caret before the end of a full buffer", "abc", 3, 1, 0, ch('x'), 0, "abc", 1, 3, 1},
        {"insert at the caret", "abc", 8, 1, 0, ch('x'), 1, "axbc", 2, 8, 0},
        {"character 0 beeps", "abc", 8, 1, 0, ch(0), 0, "abc", 1, 8, 1},
        {"space key inserts a space", "ab", 8, 2, 0, named(TEXT_KEY_SPACE), 1, "ab ", 3, 8, 0},
        {"backspace at 0 beeps", "abc", 8, 0, 0, named(TEXT_KEY_BACKSPACE), 0, "abc", 0, 8, 1},
        {"backspace", "abc", 8, 2, 0, named(TEXT_KEY_BACKSPACE), 1, "ac", 1, 8, 0},
        {"delete on empty beeps", "", 8, 0, 0, named(TEXT_KEY_DELETE), 0, "", 0, 8, 1},
        {"delete at the caret", "abc", 8, 0, 0, named(TEXT_KEY_DELETE), 1, "bc", 0, 8, 0},
        {"delete at the end takes the last", "abc", 8, 3, 0, named(TEXT_KEY_DELETE), 1, "ab", 2,
         8, 0},
        {"escape empties, capacity stays", "abc", 8, 2, 0, named(TEXT_KEY_ESCAPE), 1, "", 0, 8,
         0},
        {"home", "abc", 8, 3, 0, named(TEXT_KEY_HOME), 0, "abc", 0, 8, 0},
        {"end", "abc", 8, 0, 0, named(TEXT_KEY_END), 0, "abc", 3, 8, 0},
        {"left at 0 beeps", "abc", 8, 0, 0, named(TEXT_KEY_LEFT), 0, "abc", 0, 8, 1},
        {"left", "abc", 8, 2, 0, named(TEXT_KEY_LEFT), 0, "abc", 1, 8, 0},
        {"right at the end beeps", "abc", 8, 3, 0, named(TEXT_KEY_RIGHT), 0, "abc", 3, 8, 1},
        {"right", "abc", 8, 1, 0, named(TEXT_KEY_RIGHT), 0, "abc", 2, 8, 0},
        {"return is declined silently", "abc", 8, 1, 0, named(30), 0, "abc", 1, 8, 0},
        {"code 2 is declined silently", "abc", 8, 1, 0, named(2), 0, "abc", 1, 8, 0},
        {"tab beeps", "abc", 8, 1, 0, named(6), 0, "abc", 1, 8, 1},
        {"up beeps", "abc", 8, 1, 0, named(22), 0, "abc", 1, 8, 1},
        // A right-aligned text moves with its width: text and offset change.
        {"right aligned backspace", "abc", 8, 3, RIGHT, named(TEXT_KEY_BACKSPACE), 2, "ab", 2, 8,
         0},
        {"right aligned home", "abc", 8, 3, RIGHT, named(TEXT_KEY_HOME), 0, "abc", 0, 8, 0},
    };
    run_keys(cases, sizeof cases / sizeof cases[0]);
}

// Under code page 932 the bytes 0x82 0xA0 form one character, so caret moves and deletions step
// over both and an insertion needs room for two: 7 + 2 does not fit into 8.
TEST(TextKeys, DoubleByteCharactersAreOneStep) {
    setenv("QVCODEPAGE", "932", 1);
    // The code page is kept once it is determined; the reset makes the following call look at the
    // variable again.
    msg_reset_codepage();
    msg_init_codepage();
    // The lead byte arrives as a negative number, 0x82 becoming -126, as it does from a signed
    // char; the trail byte is given as plain 160.
    const int16_t LEAD = int16_t(int8_t(0x82)), TRAIL = 0xA0; // lead sign-extended
    // The literal is split because b is a hexadecimal digit and would be read as part of the
    // escape before it.
    const char* dbc = "a\x82\xA0" "b";
    const KeyCase cases[] = {
        {"insert two bytes", "ab", 8, 1, 0, ch(LEAD, TRAIL), 1, dbc, 3, 8, 0},
        {"no room for two bytes", "abcdefg", 8, 7, 0, ch(LEAD, TRAIL), 0, "abcdefg", 7, 8, 1},
        {"left over it", dbc, 8, 3, 0, named(TEXT_KEY_LEFT), 0, dbc, 1, 8, 0},
        {"right over it", dbc, 8, 1, 0, named(TEXT_KEY_RIGHT), 0, dbc, 3, 8, 0},
        {"delete it", dbc, 8, 1, 0, named(TEXT_KEY_DELETE), 1, "ab", 1, 8, 0},
        {"backspace over it", dbc, 8, 3, 0, named(TEXT_KEY_BACKSPACE), 1, "ab", 1, 8, 0},
        {"delete at the end takes it whole", "a\x82\xA0", 8, 3, 0, named(TEXT_KEY_DELETE), 1, "a",
         1, 8, 0},
    };
    run_keys(cases, sizeof cases / sizeof cases[0]);
    // The code page holds for the whole process, so it is put back for later tests. A failed
    // ASSERT in run_keys leaves that function only, and these lines still run.
    unsetenv("QVCODEPAGE");
    msg_reset_codepage();
    msg_init_codepage();
}

// ---------------------------------------------------------------------------
// Messages

TEST(TextMessages, RightAlignedTextIsOffsetByItsWidthWithTheCaretAtTheEnd) {
    Text x("", TEXT_F_RIGHT | TEXT_F_BOTTOM);
    ASSERT_EQ(x.set("Wide text"), 1);
    // Makes sure the width is a real one, so that the offset check below cannot pass on zero.
    EXPECT_GT(x.extent("Wide text"), 20);
    EXPECT_EQ(x.t->x_offset, -x.extent("Wide text"));
    EXPECT_EQ(x.t->caret, 9);
    // Centred: half the width, the caret in the middle.
    x.t->flags = TEXT_F_CENTRE | TEXT_F_TOP;
    // The flags were changed directly, which moves nothing yet; offsets and caret follow when a
    // text is set.
    ASSERT_EQ(x.set("abcd"), 1);
    EXPECT_EQ(x.t->x_offset, -x.extent("abcd") / 2);
    // Top alignment puts the text below its anchor by the font height, 20.
    EXPECT_EQ(x.t->y_offset, -20);
    EXPECT_EQ(x.t->caret, 2);
    // Left aligned: the caret goes to 0.
    x.t->flags = TEXT_F_LEFT | TEXT_F_BOTTOM;
    ASSERT_EQ(x.set("abcd"), 1);
    EXPECT_EQ(x.t->x_offset, 0);
    EXPECT_EQ(x.t->caret, 0);
}

TEST(TextMessages, SetLongerThanTheCapacityGrowsItToTheLengthExactly) {
    Text x("abc");
    EXPECT_EQ(x.t->capacity, 3);
    ASSERT_EQ(x.set("a longer text"), 1);
    EXPECT_EQ(x.t->capacity, 13);
    EXPECT_EQ(x.text(), "a longer text");
    ASSERT_EQ(x.set("short"), 1);
    EXPECT_EQ(x.t->capacity, 13); // a shorter text keeps the buffer
    EXPECT_EQ(x.text(), "short");
    // Setting the text from its own buffer.
    GobjQuery own = {TEXT_SC_TEXT, 3, x.t->text + 1};
    ASSERT_EQ(x.send(GOM_SET, &own), 1);
    EXPECT_EQ(x.text(), "hor");
}

TEST(TextMessages, NegativeLengthIsRefusedAndTheTextKept) {
    Text x("keep");
    GobjQuery q = {TEXT_SC_TEXT, -1, const_cast<char*>("x")};
    EXPECT_EQ(x.send(GOM_SET, &q), 0);
    // A positive length without a text is refused just like a negative length, and neither touches
    // the text or its capacity.
    GobjQuery missing = {TEXT_SC_TEXT, 4, nullptr};
    EXPECT_EQ(x.send(GOM_SET, &missing), 0);
    EXPECT_EQ(x.text(), "keep");
    EXPECT_EQ(x.t->capacity, 4);
    // The query writes the text pointer through the record's pointer, and
    // a record without a place (null) still gets the pointer and length.
    char* place = nullptr;
    // Here value is the address of a char pointer, and the query stores the text's address there
    // and its length in aux. What comes back is the object's own buffer and not a copy.
    GobjQuery w = {TEXT_SC_TEXT, 0, &place};
    EXPECT_EQ(x.send(GOM_QUERY, &w), 1);
    EXPECT_EQ(place, x.t->text);
    EXPECT_EQ(w.aux, 4);
    GobjQuery r = {TEXT_SC_TEXT, 0, nullptr};
    EXPECT_EQ(x.send(GOM_QUERY, &r), 1);
    EXPECT_EQ(r.value, x.t->text);
    EXPECT_EQ(r.aux, 4);
    x.t->flags |= TEXT_F_INPUT;
    r.value = nullptr; // the record holds the text pointer now
    EXPECT_EQ(x.send(GOM_QUERY, &r), 0); // an input field answers its modified flag
}

// Any pattern other than 0 is stored as 1, so 5 becomes solid. Pattern 0 makes the text
// transparent, unless the object carries GOBJ_F_SOLID_FILL, which turns it into 1 as well.
TEST(TextMessages, FillPatternIsSolidOrTransparent) {
    struct Case {
        uint32_t obj_flags, pattern, stored;
        bool transparent;
    } cases[] = {{0, 5, 1, false}, {0, 0, 0, true}, {GOBJ_F_SOLID_FILL, 0, 1, false}};
    for (int16_t msg : {GOM_SET_FILL, GOM_TEXT_FILL})
        for (const Case& c : cases) {
            // A fresh object for each case, so that a transparent flag left by one cannot satisfy
            // the next.
            Text x("a");
            x.obj->flags = c.obj_flags;
            FillRecord f = {c.pattern, 0, 3, 0};
            EXPECT_EQ(x.send(msg, &f), 1);
            EXPECT_EQ(x.obj->fill.pattern, c.stored) << msg << " " << c.pattern;
            EXPECT_EQ((x.t->flags & TEXT_F_TRANSPARENT) != 0, c.transparent) << c.pattern;
        }
}

TEST(TextMessages, QueriesAndSetsOfFlagsFontAndAnchor) {
    Text x("a");
    int16_t on = 1, off = 0, v = 0;
    GobjQuery q = {TEXT_SC_INPUT, 0, &on};
    EXPECT_EQ(x.send(GOM_SET, &q), 1);
    q.value = &v;
    // The answer is the flag's own bit and not 1, and the same value is written through the
    // pointer.
    EXPECT_EQ(x.send(GOM_QUERY, &q), TEXT_F_INPUT);
    EXPECT_EQ(v, TEXT_F_INPUT);
    // TEXT_F_INPUT lies outside the alignment bits; it is mixed in to show that the set masks its
    // argument.
    int16_t align = int16_t(TEXT_F_RIGHT | TEXT_F_TOP | TEXT_F_INPUT);
    GobjQuery a = {TEXT_SC_ALIGN, 0, &align};
    EXPECT_EQ(x.send(GOM_SET, &a), 1);
    EXPECT_EQ(x.t->flags & TEXT_F_ALIGN, TEXT_F_RIGHT | TEXT_F_TOP); // only 0x770 replaced
    EXPECT_TRUE(x.t->flags & TEXT_F_INPUT);
    GobjQuery g = {TEXT_SC_GROW, 0, &on};
    EXPECT_EQ(x.send(GOM_SET, &g), 1);
    // Switching growth on sets two bits together, and switching it off clears both.
    EXPECT_EQ(x.t->flags & 0x1001, 0x1001);
    g.value = &off;
    // The long text raises the capacity to at least 8 and the short one keeps it; switching growth
    // off then trims the buffer to the 2 characters in use.
    x.set("abcdefgh");
    x.set("ab");
    EXPECT_EQ(x.send(GOM_SET, &g), 1);
    EXPECT_EQ(x.t->flags & 0x1001, 0);
    EXPECT_EQ(x.t->capacity, 2);
    // The mean width of 1 is below the smallest accepted value and is raised to 2.
    TextFontRecord f = {"Courier", 0x20, 30, 1, 7};
    GobjQuery fq = {TEXT_SC_FONT, 0, &f};
    EXPECT_EQ(x.send(GOM_SET, &fq), 1);
    EXPECT_EQ(f.mean_width, 2); // raised in the caller's record too
    TextFontRecord back = {};
    fq.value = &back;
    EXPECT_EQ(x.send(GOM_QUERY, &fq), 1);
    EXPECT_STREQ(back.face, "Courier");
    EXPECT_EQ(back.height, 30);
    EXPECT_EQ(back.font_word, 7);
    GobjQuery unknown = {1040, 0, &v};
    EXPECT_EQ(x.send(GOM_QUERY, &unknown), 0);
    EXPECT_EQ(x.send(GOM_SET, &unknown), 0);
    EXPECT_EQ(x.send(GOM_STATIC), -1);
}

// The lowest device row holding a dark pixel in columns x0..x1, or -1.
int lowest_dark_row(Text& x, int x0, int x1) {
    // Scans from the bottom row upwards, so the first hit is the lowest one. The test looks at the
    // low byte, which is the blue part: enough for black on white, though pure red would count as
    // dark too. The limit at half brightness leaves out faint smoothed edges.
    x.flush();
    for (int row = 119; row >= 0; row--)
        for (int col = x0; col <= x1; col++)
            if ((x.px(col, row) & 0xFF) < 0x80)
                return row;
    return -1;
}

TEST(TextMessages, TwoLinesDrawOneHeightApartAndBoundAsOneLine) {
    Text x("", TEXT_F_LEFT | TEXT_F_BOTTOM);
    // The anchor is moved up and the box widened to the whole drawing, so that the second line, 20
    // lower, still has room.
    x.t->y = 60;
    x.obj->rect = {0, 0, 239, 119};
    ASSERT_EQ(x.set("H\r\nH"), 1);
    ASSERT_EQ(x.send(GOM_DRAW), 1);
    // The first line's H stands on y + y offset + descent, the second one
    // height (20) lower; both are drawn at x + x offset.
    int first_base = 119 - (60 + x.t->descent);
    int second = lowest_dark_row(x, 0, 239);
    EXPECT_NEAR(second, first_base + 20, 1);
    // Clearing the second line's rows leaves the first line's baseline.
    x.white();
    ASSERT_EQ(x.set("H"), 1);
    ASSERT_EQ(x.send(GOM_DRAW), 1);
    EXPECT_NEAR(lowest_dark_row(x, 0, 239), first_base, 1);
    // Exact, while the two checks before allow one row: both rows are measured in the same way, so
    // any rounding of the glyph cancels out.
    EXPECT_EQ(second - lowest_dark_row(x, 0, 239), 20);

    ASSERT_EQ(x.set("AB\r\nC"), 1);
    ObjRect b = {};
    ASSERT_EQ(x.send(GOM_BOUNDS, &b), 1);
    // The height of a single line is measured on a copy of the block with one character, to show
    // that the second line does not add to the bounds.
    TextBlock one = *x.t;
    GdrawSize line = {0, 0};
    gdraw_text_extent(x.drawing, &one, &line, 1);
    EXPECT_EQ(b.y2 - b.y1, line.cy) << "one line high";
    EXPECT_EQ(b.x1, 20);
    // The width is that of the whole string measured in one piece, line break included, and not
    // that of the longer line.
    EXPECT_EQ(b.x2 - b.x1, x.extent("AB\r\nC"));
    EXPECT_GE(b.x2 - b.x1, x.extent("ABC"));
}

TEST(TextMessages, FocusShowsTheCaretAndLosingItRestoresThePixels) {
    Text x("edit");
    x.t->caret = 4;
    x.obj->fill = {0, 0, 0, 0};
    x.t->flags |= TEXT_F_TRANSPARENT;
    ASSERT_EQ(x.send(GOM_DRAW), 1);
    // The picture without a caret, which must come back pixel for pixel when the focus is lost.
    auto plain = x.snapshot();
    int one = 1;
    ASSERT_EQ(x.send(GOM_FOCUS, &one), 1);
    EXPECT_TRUE(x.t->flags & TEXT_F_EDITING);
    auto shown = x.snapshot();
    EXPECT_NE(shown, plain) << "the caret is visible";
    // Keys while editing keep exactly one caret: home and back to the end.
    KeyEvent home = named(TEXT_KEY_HOME), end = named(TEXT_KEY_END);
    ASSERT_EQ(x.send(GOM_CHAR, &home), 1);
    EXPECT_NE(x.snapshot(), shown);
    ASSERT_EQ(x.send(GOM_CHAR, &end), 1);
    // Equal pictures mean that the caret was removed from the start before it was shown at the
    // end; a leftover would differ.
    EXPECT_EQ(x.snapshot(), shown);
    // A second focus message changes nothing.
    ASSERT_EQ(x.send(GOM_FOCUS, &one), 1);
    EXPECT_EQ(x.snapshot(), shown);
    ASSERT_EQ(x.send(GOM_FOCUS, nullptr), 1);
    EXPECT_FALSE(x.t->flags & TEXT_F_EDITING);
    EXPECT_EQ(x.snapshot(), plain);
    // Typing while editing draws the new text.
    x.t->flags |= TEXT_F_GROW;
    ASSERT_EQ(x.send(GOM_FOCUS, &one), 1);
    KeyEvent s = ch('s');
    ASSERT_EQ(x.send(GOM_CHAR, &s), 1);
    EXPECT_EQ(x.text(), "edits");
    ASSERT_EQ(x.send(GOM_FOCUS, nullptr), 1);
    // The surface is wiped and drawn again without focus, so the difference from the first picture
    // comes from the added letter and not from a caret.
    x.white();
    ASSERT_EQ(x.send(GOM_DRAW), 1);
    auto typed = x.snapshot();
    EXPECT_NE(typed, plain);
}

// The test never asks the boxes to draw, so a red pixel can come only from the redraw that losing
// the focus causes. An opaque text triggers it, a transparent one does not.
TEST(TextMessages, LosingFocusRedrawsTheLaterOverlappingSiblings) {
    struct Case {
        bool transparent;
        bool overlapping_drawn;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        Text x("text");
        FillRecord fill = {c.transparent ? 0u : 1u, 0, uint32_t(C_WHITE), 0};
        x.send(GOM_SET_FILL, &fill);
        ObjRecord* over = gobj_create(x.drawing, "BOX");
        ObjRecord* apart = gobj_create(x.drawing, "BOX");
        ASSERT_TRUE(over && apart);
        for (ObjRecord* b : {over, apart}) {
            b->fill = {1, 0, uint32_t(C_RED), 0};
            b->line = {0, 0, 0, 1};
        }
        auto* bo = static_cast<BoxData*>(gobj_data(over));
        // The first two points are opposite corners and the last two the remaining ones. The box
        // overlaps the text's rectangle but reaches up to 100, beyond its top at 80.
        bo->p[0] = {200, 60}, bo->p[1] = {220, 100}, bo->p[2] = {220, 60}, bo->p[3] = {200, 100};
        over->rect = {200, 60, 220, 100};
        auto* ba = static_cast<BoxData*>(gobj_data(apart));
        ba->p[0] = {0, 0}, ba->p[1] = {5, 5}, ba->p[2] = {5, 0}, ba->p[3] = {0, 5};
        apart->rect = {0, 0, 5, 5};
        // The order of the list matters: the text goes in first, so both boxes are later siblings.
        gobj_append(&x.drawing->objects, x.obj);
        gobj_append(&x.drawing->objects, over);
        gobj_append(&x.drawing->objects, apart);
        int one = 1;
        ASSERT_EQ(x.send(GOM_FOCUS, &one), 1);
        ASSERT_EQ(x.send(GOM_FOCUS, nullptr), 1);
        // The point lies inside the box but above the text's rectangle, so the text's own
        // background cannot have coloured it.
        EXPECT_EQ(x.at(210, 90), c.overlapping_drawn ? RED : WHITE) << c.transparent;
        EXPECT_EQ(x.at(2, 2), WHITE) << "a sibling apart is not drawn";
        while (ObjRecord* o = x.drawing->objects) {
            gobj_unlink(&x.drawing->objects, o);
            gobj_destroy(x.drawing, o);
        }
        // The loop has destroyed the text together with the boxes; the null keeps the destructor
        // from destroying it a second time.
        x.obj = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Run mode

const char* run_text = "WWWWWWWWWW";
TEST(TextRunMode, BoundsMeasureTheAttachedTextOverTheCapacity) {
    Text x("ii");
    // The longer text fixes the capacity at 4 and the next one keeps it, so capacity and length
    // differ: 4 against 2.
    x.set("iiii"); // capacity 4
    x.set("ii");
    ObjRecord* m = gobj_create_attached(x.drawing, x.obj, GT_MESSAGE);
    ASSERT_NE(m, nullptr);
    gobj_append(&x.obj->first_attached, m);
    x.obj->attached_count = 1;
    // Run mode is a global switch. It is on for the first two measurements, which ask the attached
    // object for its text, and off for the third.
    gobj_run_mode = 1;
    ObjRect own = {}, answered = {};
    text_bounds(x.drawing, x.obj, &own); // the MESSAGE has shown nothing yet
    // The MESSAGE's own answer: the text it last gave its parent.
    auto* md = static_cast<MessageData*>(gobj_data(m));
    // Filling the member directly stands for a MESSAGE that has already shown its ten letters.
    md->run_text = static_cast<char*>(gobj_mem_alloc(std::strlen(run_text) + 1));
    ASSERT_NE(md->run_text, nullptr);
    std::strcpy(md->run_text, run_text);
    text_bounds(x.drawing, x.obj, &answered);
    ObjRect editor = {};
    gobj_run_mode = 0;
    text_bounds(x.drawing, x.obj, &editor);
    EXPECT_EQ(own.x2, editor.x2) << "nobody answers: the TEXT's own text";
    // Of the ten letters four are measured, as many as the capacity allows, and not the two of the
    // TEXT's own text.
    EXPECT_EQ(answered.x2 - answered.x1, x.extent("WWWW"));
}

TEST(TextRunMode, CaretStaysInsideTheRightEdgeWhileEditing) {
    Text x("");
    // The anchor is at 20 and the right edge at 80, which leaves 60 units, too few for twenty
    // letters of height 20; the text has to scroll.
    x.obj->rect = {10, 30, 80, 80};
    gobj_run_mode = 1;
    // Growth is needed because the buffer starts empty and would refuse the first letter.
    x.t->flags |= TEXT_F_EDITING | TEXT_F_GROW;
    int moved = 0;
    for (int i = 0; i < 20; i++) {
        KeyEvent k = ch('m');
        ASSERT_EQ(text_edit_key(x.drawing, x.obj, &k), 1);
    }
    KeyEvent home = named(TEXT_KEY_HOME);
    // The text stays the same here, so a result of 1 stands for the changed offset. Without
    // editing in run mode the same key would move the caret alone.
    moved = text_edit_key(x.drawing, x.obj, &home);
    int32_t after_home = x.t->x_offset;
    KeyEvent end = named(TEXT_KEY_END);
    int back = text_edit_key(x.drawing, x.obj, &end);
    int32_t at_end = x.t->x_offset;
    x.t->flags &= uint16_t(~TEXT_F_EDITING);
    // The global is put back before the expectations, once all values have been collected in
    // locals.
    gobj_run_mode = 0;
    EXPECT_EQ(moved, 1) << "home scrolls back: offset changed only";
    EXPECT_EQ(after_home, 0);
    EXPECT_EQ(back, 1);
    EXPECT_LT(at_end, 0);
    // The caret's cell ends at the right edge.
    EXPECT_LE(20 + at_end + x.t->cursor_dx, 80);
}

} // namespace
