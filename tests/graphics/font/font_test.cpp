// Tests of the font layer with the installed DejaVu families: the family
// list with the shipped and the settings file's substitutes, the face list
// box, the surface font cache, text output of several lines, bounded text
// lengths, extents and cursor positions, both cursor forms and double-byte
// steps.
#include "graphics/font.h"

#include "base/msg.h"
#include "graphics/gdraw.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "tests/graphics/gdraw/surface_fixture.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/platform/gdi/pixelprobe.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// WHITE and BLACK are pixel values as read back from a surface; C_BLACK and C_WHITE are the
// palette indices that text blocks and fills store for the same two colours.
const uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000;
const int C_BLACK = 48, C_WHITE = 63;

// The installation root of the source tree and a settings directory whose
// win.ini adds and overrides substitutes, set before the list is built.
class FontEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QVROOT", QV_SOURCE_DIR "/data", 1);
        // Cleared so that a setting of the machine that runs the tests cannot influence the
        // result.
        unsetenv("QVPATH");
        fs::create_directories(fs::path(dir.path()) / "quarvane");
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before gr_init and the font list can read it.
        std::ofstream(fs::path(dir.path()) / "quarvane/win.ini")
            << "[FontSubstitutes]\n"
               "Tms Rmn=DejaVu Sans Mono,0\n" // overrides the shipped entry
               "DejaVu Sans=DejaVu Serif\n"    // already a family: not listed again
               "Ghost=No Such Family\n"        // not installed: left out
               "Plant Face,238=DejaVu Serif,238\n";
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        ASSERT_EQ(gr_init(), 0);
        // Drops any list already built, so that the next gres_font_list call builds one from the
        // settings written above.
        gres_font_list_free();
    }
    // A member and not a local of SetUp, because the settings directory has to last as long as the
    // tests run.
    TestTempDir dir{"qv_font_"};
};
// Registered during static initialisation, before the tests start. GoogleTest owns the object and
// deletes it; the variable is there only to make the call happen.
const auto* env = ::testing::AddGlobalTestEnvironment(new FontEnvironment);

// A drawing with the standard palette; logical (x, y) is device (x, h-1-y).
struct Text : SurfaceDrawing {
    explicit Text(int w = 240, int h = 120) : SurfaceDrawing(w, h) {
        gdraw_palette_create(drawing, 72, gres_builtin_colours());
    }
    // A text block of face and height at (x, y) holding text.
    TextBlock block(const char* face, int16_t height, const char* text, int32_t x = 10,
                    int32_t y = 40) {
        // Starts as all zeros, so font, mean_width and caret stay 0 until gdraw_text_font and the
        // cursor calls fill them.
        TextBlock t = {};
        t.x = x;
        t.y = y;
        std::snprintf(t.face, sizeof t.face, "%s", face);
        t.height = height;
        t.colour = C_BLACK;
        storage.emplace_back(text);
        storage.back().resize(storage.back().size() + 8, '\0');
        t.text = storage.back().data();
        t.length = int16_t(std::strlen(text));
        // The capacity is the length of the text without the zero padding added above, so a test
        // that raises only length runs into this bound.
        t.capacity = int16_t(std::strlen(text));
        return t;
    }
    std::vector<std::string> storage;
};

// Compares with exact case, unlike gres_find_font, and returns a pointer into the shared list,
// which is good only until that list is freed.
const GdiFont* entry(const char* face) {
    const GdiFont* list = nullptr;
    int n = gres_font_list(&list);
    for (int i = 0; i < n; i++)
        if (std::strcmp(list[i].face, face) == 0)
            return &list[i];
    return nullptr;
}

int count_case_insensitive(const char* face) {
    const GdiFont* list = nullptr;
    int n = gres_font_list(&list), c = 0;
    // Adds up the results of gdraw_same_face, so a family listed twice in different case counts as
    // 2.
    for (int i = 0; i < n; i++)
        c += gdraw_same_face(list[i].face, face);
    return c;
}

TEST(FontList, SubstitutesListedWithTheirFamilysDescription) {
    const GdiFont* sans = entry("DejaVu Sans");
    const GdiFont* mono = entry("DejaVu Sans Mono");
    const GdiFont* helv = entry("Helv");
    ASSERT_NE(sans, nullptr) << "fonts-dejavu-core is installed by the scripts";
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(helv, nullptr);
    EXPECT_EQ(helv->pitch_family, sans->pitch_family);
    EXPECT_EQ(helv->weight, sans->weight);
    // The charset comes from the number after the comma in the value. Helv has none and gets 1,
    // Tms Rmn has 0 and Plant Face has 238.
    EXPECT_EQ(helv->charset, 1) << "no charset in the value: DEFAULT_CHARSET";
    const GdiFont* tms = entry("Tms Rmn");
    ASSERT_NE(tms, nullptr);
    EXPECT_EQ(tms->pitch_family, mono->pitch_family) << "win.ini overrides the shipped file";
    EXPECT_EQ(tms->charset, 0);
    const GdiFont* plant = entry("Plant Face");
    ASSERT_NE(plant, nullptr) << "a key is cut at its comma";
    EXPECT_EQ(plant->charset, 238);
    // The settings file also names DejaVu Sans as a substitute; the installed family wins and no
    // second entry appears.
    EXPECT_EQ(count_case_insensitive("DejaVu Sans"), 1);
    EXPECT_EQ(entry("Ghost"), nullptr);
    for (const char* f : {"MS Sans Serif", "System", "Times New Roman", "Fixedsys", "Courier New"})
        EXPECT_NE(gres_find_font(f), nullptr) << f;
    // Pointers are compared: the search ignores case and returns the entry of the list itself, not
    // a copy.
    EXPECT_EQ(gres_find_font("helv"), helv);
    char def[32];
    gres_default_face(def);
    EXPECT_STREQ(def, "Helv");
}

TEST(FontList, SubstitutesDrawWithTheirFamily) {
    Text s;
    auto width = [&](const char* face) {
        TextBlock t = s.block(face, 20, "Wide iii");
        // Must come before the extent. Without a font the extent is computed from mean_width,
        // which is 0 in a new block, so all faces would measure 0 and look equal.
        gdraw_text_font(s.drawing, &t);
        GdrawSize z = {};
        gdraw_text_extent(s.drawing, &t, &z, t.length);
        return z.cx;
    };
    EXPECT_EQ(width("Helv"), width("DejaVu Sans"));
    EXPECT_EQ(width("DEFAULT"), width("DejaVu Sans")) << "DEFAULT is System";
    EXPECT_EQ(width("Courier New"), width("DejaVu Sans Mono"));
    EXPECT_NE(width("Courier New"), width("Helv"));
}

TEST(FontList, FaceListBoxSelectsTheWantedFace) {
    struct Box {
        std::vector<std::string> added;
        int selected = -1;
    } box;
    // The callbacks capture nothing and reach their Box through ctx, which is why the later cases
    // only swap sink.ctx. The first adds a face and returns its index, the second records the
    // selection.
    GresFaceListBox sink = {&box,
                            [](void* c, const char* f) {
                                auto* b = static_cast<Box*>(c);
                                b->added.push_back(f);
                                return int(b->added.size()) - 1;
                            },
                            [](void* c, int i) {
                                static_cast<Box*>(c)->selected = i;
                                return i;
                            }};
    char face[32] = "Helv";
    int r = gres_fill_face_list(&sink, face);
    ASSERT_FALSE(box.added.empty());
    ASSERT_GE(box.selected, 0);
    EXPECT_EQ(r, box.selected);
    EXPECT_EQ(box.added[size_t(box.selected)], "Helv");
    // Only neighbours are compared, which is enough to catch a face repeated directly after
    // itself, in whatever case.
    for (size_t i = 1; i < box.added.size(); i++)
        EXPECT_FALSE(gdraw_same_face(box.added[i].c_str(), box.added[i - 1].c_str()));

    Box second;
    sink.ctx = &second;
    // A writable array, because the call replaces the name in place with the face it selected.
    char def[32] = "default";
    EXPECT_EQ(gres_fill_face_list(&sink, def), 0);
    EXPECT_EQ(std::string(def), box.added[0]) << "DEFAULT becomes the first face";
    char other[32] = "helv"; // the exact name is wanted
    Box third;
    sink.ctx = &third;
    // Index 0 is the fallback here too: "helv" differs from the listed "Helv" in case and is not
    // taken as a match.
    EXPECT_EQ(gres_fill_face_list(&sink, other), 0);
}

TEST(FontList, FixedFace) {
    char buf[64];
    gres_fixed_face(buf, sizeof buf);
    EXPECT_EQ(std::strncmp(buf, "family:", 7), 0);
    // The prefix alone has 7 characters, so a longer result shows that a family name follows it.
    EXPECT_GT(std::strlen(buf), 7u);
}

TEST(FontCache, FacesInAnotherCaseShareOneEntry) {
    Text s;
    TextBlock a = s.block("Helv", 16, "a"), b = s.block("HELV", 16, "b");
    TextBlock c = s.block("helv", 16, "c");
    c.style = GDRAW_TEXT_BOLD;
    gdraw_text_font(s.drawing, &a);
    gdraw_text_font(s.drawing, &b);
    // The cache looks faces up without regard to case, so both blocks point to the same entry and
    // the count stays at 1.
    EXPECT_EQ(a.font, b.font);
    EXPECT_EQ(s.rec->font_count, 1);
    gdraw_text_font(s.drawing, &c);
    EXPECT_NE(c.font, a.font) << "bold is another font";
    EXPECT_EQ(s.rec->font_count, 2);
    // gdraw_text_font does more than choose the entry: it also writes the measurements of the font
    // into the block.
    EXPECT_GT(a.mean_width, 0);
    EXPECT_GT(a.descent, 0);
    TextBlock d = s.block("DEFAULT", 16, "d");
    gdraw_text_font(s.drawing, &d);
    // The placeholder is replaced in the block itself, so afterwards the block holds a real face
    // name.
    EXPECT_STREQ(d.face, "System");
    gdraw_free_fonts(s.drawing);
    EXPECT_EQ(s.rec->font_count, 0);
    EXPECT_EQ(s.rec->font_cache, nullptr);
    // The font field of this block still refers to an entry that was freed above, so the call has
    // to check it against the cache before using it, and leaves no font selected.
    gdraw_set_font(s.drawing, C_BLACK, &a); // an entry no longer cached: nothing
    EXPECT_EQ(s.rec->font_entry, nullptr);
}

// The rows of the surface that hold ink, top to bottom.
std::vector<int> ink_rows(const SurfaceDrawing& s) {
    std::vector<int> rows;
    // Each probe covers one row, as the right and bottom bounds are exclusive. Only pure black
    // counts as ink. Rows come out in ascending order, so front() is the top of the text and
    // back() its lowest row.
    for (int y = 0; y < s.h; y++)
        if (probe_count(s.surface, 0, y, s.w, y + 1, BLACK) > 0)
            rows.push_back(y);
    return rows;
}

TEST(FontText, LinesAreOneHeightApart) {
    Text one, two;
    // Both blocks stand at the same place on surfaces of equal size, so their rows can be compared
    // directly. The "\r\n" must count as one break; as two it would put "C" 40 pixels down instead
    // of 20.
    TextBlock a = one.block("Helv", 20, "AB"), b = two.block("Helv", 20, "AB\r\nC");
    gdraw_text_font(one.drawing, &a);
    gdraw_text_out(one.drawing, &a);
    gdraw_text_font(two.drawing, &b);
    gdraw_text_out(two.drawing, &b);
    one.flush();
    two.flush();
    std::vector<int> ra = ink_rows(one), rb = ink_rows(two);
    ASSERT_FALSE(ra.empty());
    ASSERT_FALSE(rb.empty());
    EXPECT_EQ(rb.front(), ra.front()) << "the first line where a single line is";
    // "C" has no descender either: its lowest row is exactly one height
    // (20 pixels) below that of "AB".
    EXPECT_EQ(rb.back(), ra.back() + 20);
    // Checks the five rows below "AB": the bound is 20 - 14 = 6 rows past its lowest one and is
    // exclusive. The 14 leaves room for the height of the "C" above its own lowest row.
    EXPECT_EQ(probe_count(two.surface, 0, ra.back() + 1, two.w, ra.back() + 20 - 14, BLACK), 0)
        << "nothing between the lines";
    two.flush();
    gdi_surface_save_png(two.surface, "font_two_lines.png");
}

TEST(FontText, LengthIsBoundedByCapacityAndTerminator) {
    Text s, ref;
    TextBlock t = s.block("Helv", 20, "AB");
    // Only the stored length is wrong; the capacity stays 2. Drawing, extent and cursor must all
    // stop there, so the results are compared with a block of the true length.
    t.length = 200; // a stored length with a short text
    TextBlock r = ref.block("Helv", 20, "AB");
    gdraw_text_font(s.drawing, &t);
    gdraw_text_out(s.drawing, &t);
    gdraw_text_font(ref.drawing, &r);
    gdraw_text_out(ref.drawing, &r);
    s.flush();
    ref.flush();
    EXPECT_EQ(probe_diff(s.surface, ref.surface), 0);
    GdrawSize a = {}, b = {};
    gdraw_text_extent(s.drawing, &t, &a, 200);
    gdraw_text_extent(ref.drawing, &r, &b, 2);
    EXPECT_EQ(a.cx, b.cx);
    gdraw_set_cursor(s.drawing, &t, 150);
    // The requested position 150 is brought back to the end of the text, 2.
    EXPECT_EQ(t.caret, 2);

    TextBlock none = s.block("Helv", 20, "");
    // Length and capacity both say 12 here, so neither bound helps and each call has to test the
    // pointer itself. The caret goes to 0 and the width is 0.
    none.text = nullptr; // a stored LEGEND block: a length and no text
    none.length = 12;
    none.capacity = 12;
    gdraw_text_out(s.drawing, &none);
    gdraw_set_cursor(s.drawing, &none, 5);
    EXPECT_EQ(none.caret, 0);
    GdrawSize z = {};
    gdraw_text_extent(s.drawing, &none, &z, 5);
    EXPECT_EQ(z.cx, 0);
}

TEST(FontText, ExtentWithoutFontUsesTheMeanWidth) {
    Text s;
    TextBlock t = s.block("Helv", 20, "ABC");
    // gdraw_text_font is left out on purpose, so the width is estimated as characters times mean
    // width: 3 * 7 = 21.
    t.mean_width = 7;
    GdrawSize z = {};
    gdraw_text_extent(s.drawing, &t, &z, 3);
    EXPECT_EQ(z.cx, 21);
    EXPECT_EQ(z.cy, 21);
}

TEST(FontText, PositionFromX) {
    Text s;
    TextBlock t = s.block("Helv", 20, "AB\rCDEF", 50);
    gdraw_text_font(s.drawing, &t);
    GdrawSize wa = {};
    gdraw_text_extent(s.drawing, &t, &wa, 1);
    struct Case {
        int32_t x;
        int caret;
    } cases[] = {{10, 0}, {50, 0}, {50 + wa.cx / 2, 1}, {50 + wa.cx, 1}, {50 + wa.cx + 1, 2},
                 {230, 2}};
    for (const Case& c : cases) {
        GobjPoint p = {c.x, 40};
        gdraw_position_from_x(s.drawing, &t, &p);
        EXPECT_EQ(t.caret, c.caret) << c.x;
    }
    GdrawSize w2 = {};
    gdraw_text_extent(s.drawing, &t, &w2, 2);
    // The last case left the caret at 2, so the cursor offset must equal the width of the first
    // two characters.
    EXPECT_EQ(t.cursor_dx, w2.cx);
}

TEST(FontText, ZeroTextHeightDoesNotDivide) {
    Text s;
    s.map(1, 1, 1000, -1000, 0, 119); // a thousand pixels per unit: metrics round to 0
    TextBlock t = s.block("Helv", 0, "AB");
    gdraw_text_font(s.drawing, &t);
    EXPECT_EQ(t.mean_width, 0);
    const GdrawTextMetrics* m = gdraw_text_metrics(s.drawing, &t);
    // valid tells measured metrics from absent ones. A height of 0 is a proper result of rounding
    // at this scale and does not clear it.
    EXPECT_EQ(m->valid, 1);
    EXPECT_EQ(m->height, 0);
}

TEST(FontText, Metrics) {
    Text s;
    TextBlock t = s.block("Helv", 20, "AB");
    gdraw_text_font(s.drawing, &t);
    const GdrawTextMetrics* m = gdraw_text_metrics(s.drawing, &t);
    EXPECT_EQ(m->valid, 1);
    EXPECT_GE(m->height, 18);
    // The midpoint of the average and the widest character in whole units, so an odd sum is
    // rounded down.
    EXPECT_EQ(m->mean_width, (m->ave_width + m->max_width) / 2);
    // A null drawing still returns a record that can be read, with valid at 0, so callers test the
    // field and not the pointer.
    EXPECT_EQ(gdraw_text_metrics(nullptr, &t)->valid, 0);
}

TEST(FontCursor, LineCursorIsTwoPixelsWideAndToggles) {
    // The scales are 1, 2 and 10 logical units per pixel. Height and position grow with wx, so the
    // text is 20 pixels high and starts at pixel 60 each time, and the cursor must stay two pixels
    // wide whatever the scale.
    struct Case {
        int wx, vx; // logical units and pixels across
    } cases[] = {{240, 240}, {480, 240}, {2400, 240}};
    for (const Case& c : cases) {
        Text s;
        s.map(c.wx, c.wx / 2, c.vx, -120, 0, 119);
        TextBlock t = s.block("Helv", int16_t(c.wx / 12), "AB", c.wx / 4, c.wx / 8);
        gdraw_text_font(s.drawing, &t);
        gdraw_set_cursor(s.drawing, &t, 1);
        std::vector<uint32_t> before = s.snapshot();
        // A null fill gives the line form of the cursor; the cell form in the next test gets a
        // FillRecord and has gobj_run_mode set.
        gdraw_cursor_on(s.drawing, &t, nullptr);
        s.flush();
        std::vector<uint32_t> on = s.snapshot();
        std::vector<int> columns;
        // Collects each column in which some pixel changed, once. The text itself is not drawn, so
        // the differences come from the cursor alone.
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++)
                if (on[size_t(y * s.w + x)] != before[size_t(y * s.w + x)] &&
                    std::find(columns.begin(), columns.end(), x) == columns.end())
                    columns.push_back(x);
        ASSERT_EQ(columns.size(), 2u) << c.wx;
        EXPECT_EQ(std::abs(columns[0] - columns[1]), 1) << c.wx;
        gdraw_cursor_off(s.drawing, &t, nullptr);
        s.flush();
        EXPECT_EQ(s.snapshot(), before) << c.wx << ": every pixel restored";
    }
}

TEST(FontCursor, CellCursorAtTheEndIsABlankCell) {
    // Selects the cell form of the cursor. The mode is global, so it is set back to 0 at the end
    // of the test.
    gobj_run_mode = 1;
    struct Case {
        int pos;
        // Position 2 is behind the last character of "AB", so the cell has nothing to show;
        // position 0 stands on the "A".
        bool blank;
    } cases[] = {{2, true}, {0, false}};
    for (const Case& c : cases) {
        Text s;
        TextBlock t = s.block("Helv", 20, "AB");
        gdraw_text_font(s.drawing, &t);
        gdraw_set_cursor(s.drawing, &t, c.pos);
        FillRecord cell = {1, 0, C_WHITE, C_WHITE};
        gdraw_cursor_on(s.drawing, &t, &cell);
        s.flush();
        // The inverted cell: a black box (white glyph holes unless blank).
        int l = s.w, r = -1, top = s.h, b = -1;
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++)
                if (s.px(x, y) != WHITE) {
                    l = std::min(l, x);
                    r = std::max(r, x);
                    top = std::min(top, y);
                    b = std::max(b, y);
                }
        ASSERT_GE(r, l) << "the cell is drawn";
        // The sides are inclusive, hence the + 1 here and the r + 1 and b + 1 for the probes,
        // whose right and bottom bounds are exclusive.
        int area = (r - l + 1) * (b - top + 1);
        int black = probe_count(s.surface, l, top, r + 1, b + 1, BLACK);
        if (c.blank) {
            EXPECT_EQ(black, area) << probe_ascii(s.surface, l, top, r + 1, b + 1, WHITE, BLACK);
        } else {
            EXPECT_LT(black, area) << "the character shows in the cell";
        }
        // The device context and the mode remembered in the surface record must agree; otherwise
        // later drawing would rely on a mode that is not really set.
        EXPECT_EQ(gdi_dc_state(s.dc)->bk_mode, s.rec->bk_mode) << "background mode set back";
        gdraw_cursor_off(s.drawing, &t, &cell);
        s.flush();
        // Tested only at the end of the text, where the cell has no character of its own.
        if (c.blank) {
            EXPECT_EQ(probe_count_not(s.surface, WHITE), 0) << "off: white cell on white";
        }
    }
    gobj_run_mode = 0;
}

TEST(FontText, DoubleByteCharacterIsOneStep) {
    setenv("QVCODEPAGE", "932", 1);
    // The code page is kept once determined, so the reset must come between the change of the
    // variable and the new initialisation.
    msg_reset_codepage();
    msg_init_codepage();
    ASSERT_TRUE(msg_is_lead_byte("\x82"));
    {
        // The inner block ends the drawing before the code page is changed back.
        Text s;
        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // "A" would become part of "\xa0".
        TextBlock t = s.block("Helv", 20, "\x82\xa0" "A", 50);
        gdraw_text_font(s.drawing, &t);
        // One unit into the text, which starts at 50. Stepping by single bytes would stop at 1, in
        // the middle of the character.
        GobjPoint p = {51, 40};
        gdraw_position_from_x(s.drawing, &t, &p);
        EXPECT_EQ(t.caret, 2) << "both bytes in one move";
        gobj_run_mode = 1;
        gdraw_set_cursor(s.drawing, &t, 0);
        FillRecord cell = {1, 0, C_WHITE, C_WHITE};
        gdraw_cursor_on(s.drawing, &t, &cell); // shows the whole character
        gobj_run_mode = 0;
    }
    // Undone in the same order, variable first and then reset and initialisation, so that later
    // tests do not run with lead bytes.
    unsetenv("QVCODEPAGE");
    msg_reset_codepage();
    msg_init_codepage();
}

} // namespace
