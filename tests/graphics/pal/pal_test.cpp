// Tests of the colour model: palette values and files, the standard colour
// table's loading order, drawing palettes and the rules that resolve colour
// values for pens, brushes and text.
#include "graphics/pal.h"

#include "base/path.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "tests/graphics/gdraw/surface_fixture.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Reads one value from a text with gres_read_hex_value.
struct HexRead {
    int rc;
    uint32_t value;
    int next; // the character after the value (EOF at the end)
};
HexRead read_hex(const std::string& text) {
    FILE* f = fmemopen((void*)text.data(), text.size(), "r");
    if (text.empty())
        f = std::tmpfile();
    HexRead r = {0, 0xDEADBEEF, 0};
    r.rc = gres_read_hex_value(f, &r.value);
    r.next = std::fgetc(f);
    std::fclose(f);
    return r;
}

TEST(PalHexValue, ReadsOneValueByTheFileRules) {
    struct Case {
        const char* text;
        int rc;
        uint32_t value;
        int next;
    } cases[] = {
        {"FF0000,00FF00", 0, 0xFF0000, '0'},
        {"0x00FF00,", 0, 0x00FF00, EOF},
        {"0X0000ff", 0, 0x0000FF, EOF}, // lower case, end of file ends the value
        {"\r\n00 00\tFF,", 0, 0x0000FF, EOF},
        {"12x34,", 0, 0x34, EOF},       // an x drops the digits before it
        {",", 0, 0, EOF},               // an empty value is black
        {"   ", 0, 0, EOF},             // blanks then the end: a value
        {"", -1, 0xDEADBEEF, EOF},      // nothing at all
        {"12G4,", -1, 0xDEADBEEF, '4'}, // a bad character stops the read there
        {"\xC0"
         "1,",
         -1, 0xDEADBEEF, '1'}, // bytes from 128 up are bad
        {"-1,", -1, 0xDEADBEEF, '1'},
    };
    for (const Case& c : cases) {
        HexRead r = read_hex(c.text);
        EXPECT_EQ(r.rc, c.rc) << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
        EXPECT_EQ(r.next, c.next) << c.text;
    }
}

TEST(PalHexValue, NullArgumentsFail) {
    uint32_t v;
    EXPECT_EQ(gres_read_hex_value(nullptr, &v), -1);
    FILE* f = std::tmpfile();
    EXPECT_EQ(gres_read_hex_value(f, nullptr), -1);
    std::fclose(f);
}

// Reads a fixture palette file.
uint32_t* read_fixture(const char* name) {
    std::string text = std::string(QV_FIXTURE_DIR) + "/pal/" + name;
    PathObject* p = path_parse(nullptr, text.c_str());
    uint32_t* t = gres_read_palette_file(p);
    path_free(p);
    return t;
}

TEST(PalFile, GivenValuesThenBuiltInOnes) {
    const uint32_t* b = gres_builtin_colours();
    struct Case {
        const char* file;
        int given;          // entries taken from the file
        uint32_t values[6]; // their values
    } cases[] = {
        {"rgb.txt", 3, {0xFF0000, 0x00FF00, 0x0000FF}},
        {"letter_g.txt", 4, {1, 2, 3, 4}}, // the fifth value holds a G
        {"double_comma.txt", 3, {0xFF0000, 0, 0x00FF00}},
        // Line ends after the last comma still make a value: a black third entry.
        {"crlf.txt", 3, {0xFF0000, 0x00FF00, 0}},
        {"reset_x.txt", 2, {0x123456, 0x123456}},
        {"empty.txt", 0, {}},
    };
    for (const Case& c : cases) {
        uint32_t* t = read_fixture(c.file);
        ASSERT_NE(t, nullptr) << c.file;
        for (int i = 0; i < PAL_STANDARD_COUNT; i++) {
            uint32_t want = i < c.given ? c.values[i] : b[i];
            EXPECT_EQ(t[i], want) << c.file << " entry " << i;
        }
        std::free(t);
    }
}

TEST(PalFile, SeventyTwoValuesAtMost) {
    uint32_t* t = read_fixture("full73.txt");
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < PAL_STANDARD_COUNT; i++)
        EXPECT_EQ(t[i], uint32_t(i) * 0x010101u) << i;
    std::free(t);
}

TEST(PalFile, MissingFileGivesNoTable) {
    EXPECT_EQ(read_fixture("no-such-palette.txt"), nullptr);
    EXPECT_EQ(gres_read_palette_file(nullptr), nullptr);
}

TEST(PalFile, ShippedStandardPaletteIsTheBuiltInTable) {
    std::string text = std::string(QV_SOURCE_DIR) + "/data/drw/palette.std";
    PathObject* p = path_parse(nullptr, text.c_str());
    uint32_t* t = gres_read_palette_file(p);
    path_free(p);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::memcmp(t, gres_builtin_colours(), 72 * 4), 0);
    std::free(t);
}

TEST(PalBuiltIn, StandardIndicesHaveTheirColours) {
    const uint32_t* b = gres_builtin_colours();
    EXPECT_EQ(b[0], 0xFF0000u);
    EXPECT_EQ(b[23], 0xFF0040u);
    EXPECT_EQ(b[PAL_BLACK], 0x000000u);
    EXPECT_EQ(b[PAL_HIGHLIGHT], 0x9E9E9Eu);
    EXPECT_EQ(b[PAL_GREY], 0xC0C0C0u);
    EXPECT_EQ(b[PAL_WHITE], 0xFFFFFFu);
    EXPECT_EQ(b[71], 0x808080u);
    EXPECT_EQ(gdraw_colour_black(nullptr), 48);
    EXPECT_EQ(gdraw_colour_highlight(nullptr), 58);
    EXPECT_EQ(gdraw_colour_grey(nullptr), 60);
    EXPECT_EQ(gdraw_colour_white(nullptr), 63);
}

// An installation root in a temporary directory with palette files in drw.
class PalLoad : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "drw");
        const char* old = std::getenv("QVROOT");
        had_root = old != nullptr;
        if (old)
            old_root = old;
        setenv("QVROOT", root.c_str(), 1);
    }
    void TearDown() override {
        gres_load_palettes(12345); // no such files: back to the built-in table
        if (had_root)
            setenv("QVROOT", old_root.c_str(), 1);
        else
            unsetenv("QVROOT");
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(root / "drw" / name) << text;
    }
    TestTempDir tmp{"pal_load_"};
    fs::path root = tmp.path();
    bool had_root = false;
    std::string old_root;
};

TEST_F(PalLoad, ColourCountFileFirstThenStdThenBuiltIn) {
    write("palette.-1", "111111");
    write("palette.std", "222222");
    gres_load_palettes(-1); // true colour: NUMCOLORS -1
    EXPECT_EQ(gres_standard_colours()[0], 0x111111u);
    EXPECT_EQ(gres_standard_colours()[1], gres_builtin_colours()[1]);

    gres_load_palettes(256);
    EXPECT_EQ(gres_standard_colours()[0], 0x222222u);

    fs::remove(root / "drw" / "palette.std");
    gres_load_palettes(256);
    EXPECT_EQ(gres_standard_colours(), gres_builtin_colours());
}

TEST_F(PalLoad, NamesMatchWithoutRegardToCase) {
    fs::remove_all(root / "drw");
    fs::create_directories(root / "DRW");
    std::ofstream(root / "DRW" / "Palette.STD") << "333333";
    gres_load_palettes(16);
    EXPECT_EQ(gres_standard_colours()[0], 0x333333u);
}

// A colour table whose entry i is i * 0x010203.
std::vector<uint32_t> ramp(int n) {
    std::vector<uint32_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        v[size_t(i)] = uint32_t(i) * 0x010203u;
    return v;
}

TEST(PalPalette, CreateKeepsAtMost128EntriesOfItsOwn) {
    SurfaceDrawing s;
    std::vector<uint32_t> t = ramp(130);
    gdraw_palette_create(s.drawing, 130, t.data());
    EXPECT_EQ(s.rec->palette_size, 128);
    EXPECT_EQ(gdi_dc_state(s.dc)->palette_size, 128);
    t.assign(t.size(), 0xABCDEF); // the caller's table may change or go
    EXPECT_EQ(gdraw_colour_rgb(s.drawing, 127), 127u * 0x010203u);
    EXPECT_EQ(gdraw_colour_rgb(s.drawing, 128), 0u);
    EXPECT_EQ(s.rec->colour_table, s.rec->palette);
}

TEST(PalPalette, SameTableTwiceKeepsThePalette) {
    SurfaceDrawing s;
    std::vector<uint32_t> t = ramp(72);
    gdraw_palette_create(s.drawing, 72, t.data());
    gdraw_rgb_mode(s.drawing);
    EXPECT_TRUE(s.rec->flags & GR_DC_RGB);
    EXPECT_EQ(s.rec->colour_table, nullptr);
    EXPECT_EQ(gdraw_colour_rgb(s.drawing, 5), 0u) << "no table in RGB mode";
    gdraw_palette_create(s.drawing, 72, t.data()); // a new palette: RGB mode off
    EXPECT_FALSE(s.rec->flags & GR_DC_RGB);
    EXPECT_EQ(s.rec->palette_size, 72);
    s.rec->flags |= GR_DC_RGB; // marks whether the palette is made again
    gdraw_palette_create(s.drawing, 72, t.data());
    EXPECT_TRUE(s.rec->flags & GR_DC_RGB) << "the same palette is only selected again";
    t[3] ^= 1;
    gdraw_palette_create(s.drawing, 72, t.data());
    EXPECT_FALSE(s.rec->flags & GR_DC_RGB);
}

TEST(PalPalette, NothingWithoutSurface) {
    DrawingRecord* d = drw_new(nullptr);
    uint32_t t[2] = {1, 2};
    gdraw_palette_create(d, 2, t);
    gdraw_rgb_mode(d);
    EXPECT_EQ(gdraw_colour_rgb(d, 0), 0u);
    EXPECT_EQ(gdraw_colour_ref(d, 5, PAL_USE_PEN, 1), GDI_PALETTEINDEX(5));
    drw_free(d);
    gdraw_palette_create(nullptr, 2, t);
}

TEST(PalResolve, RulesByUse) {
    SurfaceDrawing s;
    std::vector<uint32_t> t = ramp(72);
    t[5] = 0x123456;
    gdraw_palette_create(s.drawing, 72, t.data());
    const GdiColour entry5 = GDI_RGB(0x12, 0x34, 0x56);
    struct Case {
        uint32_t value;
        int use;
        int solid;
        GdiColour ref;
    } cases[] = {
        {5, PAL_USE_PEN, 1, GDI_PALETTEINDEX(5)},
        {5, PAL_USE_PEN, 0, entry5}, // dashed pens draw with true RGB colours
        {5, PAL_USE_BRUSH, 1, GDI_PALETTEINDEX(5)},
        {5, PAL_USE_TEXT, 1, GDI_PALETTEINDEX(5)},
        {5, PAL_USE_CURSOR, 0, GDI_PALETTEINDEX(5)},
        {0x10005, PAL_USE_BRUSH, 1, GDI_PALETTEINDEX(5)}, // low 16 bits
        {0x105, PAL_USE_SEGMENT, 1, GDI_PALETTEINDEX(5)}, // low 8 bits
        {0x105, PAL_USE_SEGMENT, 0, entry5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gdraw_colour_ref(s.drawing, c.value, c.use, c.solid), c.ref)
            << c.value << " use " << c.use << " solid " << c.solid;
        EXPECT_EQ(gdraw_colour(s.drawing, c.value, c.use, c.solid), entry5);
    }
    s.rec->flags |= GR_DC_PRINTER;
    EXPECT_EQ(gdraw_colour_ref(s.drawing, 5, PAL_USE_TEXT, 1), entry5) << "text on a printer";
}

TEST(PalResolve, RgbModeSwapsRedAndBlue) {
    SurfaceDrawing s;
    gdraw_rgb_mode(s.drawing);
    for (int use : {PAL_USE_BRUSH, PAL_USE_PEN, PAL_USE_TEXT, PAL_USE_SEGMENT, PAL_USE_CURSOR}) {
        EXPECT_EQ(gdraw_colour_ref(s.drawing, 0x123456, use, 1), 0x563412u) << use;
        EXPECT_EQ(gdraw_colour(s.drawing, 0xFF123456, use, 0), 0x563412u) << use;
    }
}

// One rule everywhere: an index at or above the palette size is black.
TEST(PalResolve, IndexOutsideThePaletteIsBlack) {
    SurfaceDrawing s;
    std::vector<uint32_t> t(80, 0xFFFFFF);
    gdraw_palette_create(s.drawing, 80, t.data());
    for (uint32_t index : {80u, 127u, 200u, 0xFFFFu}) {
        EXPECT_EQ(gdraw_colour_rgb(s.drawing, index), 0u) << index;
        for (int use : {PAL_USE_BRUSH, PAL_USE_PEN, PAL_USE_TEXT, PAL_USE_CURSOR})
            for (int solid : {0, 1})
                EXPECT_EQ(gdraw_colour(s.drawing, index, use, solid), GDI_RGB(0, 0, 0))
                    << index << " use " << use;
    }
    EXPECT_EQ(gdraw_colour(s.drawing, 79, PAL_USE_BRUSH, 1), GDI_RGB(255, 255, 255));
    // Palette-relative RGB carries its colour; plain GDI colours stay.
    EXPECT_EQ(gdraw_colour_resolve(s.drawing, 0x02123456), 0x123456u);
    EXPECT_EQ(gdraw_colour_resolve(s.drawing, 0x00654321), 0x654321u);

    // The pixels agree: a pen of index 100 draws black.
    LineRecord line = {1, 0, 100, 0};
    gdraw_set_pen(s.drawing, &line, 0);
    gdraw_select_outline_fill(s.rec, GDRAW_OUTLINE);
    gdi_move_to(s.dc, 10, 10, nullptr);
    gdi_line_to(s.dc, 50, 10);
    s.flush();
    EXPECT_EQ(s.px(20, s.h - 1 - 10), 0x000000u);
}

// The object model reaches the colour model and the surface's size without
// any wiring: a program that sets nothing up gets them.
TEST(PalDirect, RootColourTableReachesThePalette) {
    {
        SurfaceDrawing s(64, 48);
        ObjRecord* root = gobj_create(s.drawing, "ROOT");
        ASSERT_NE(root, nullptr);
        std::vector<uint32_t> t = ramp(75);
        GobjQuery q = {0, int16_t(t.size() * 4), t.data()};
        EXPECT_EQ(gobj_send(s.drawing, root, GOM_SET, &q), 1);
        EXPECT_EQ(s.rec->palette_size, 75);
        EXPECT_EQ(gdraw_colour_rgb(s.drawing, 74), 74u * 0x010203u);
        EXPECT_FALSE(s.rec->flags & GR_DC_RGB);
        GobjQuery empty = {0, 0, nullptr};
        EXPECT_EQ(gobj_send(s.drawing, root, GOM_SET, &empty), 1); // empty table
        EXPECT_TRUE(s.rec->flags & GR_DC_RGB);
        EXPECT_EQ(s.rec->palette_size, 0);
        EXPECT_EQ(gobj_send(s.drawing, root, GOM_SET, &q), 1); // a table again
        EXPECT_FALSE(s.rec->flags & GR_DC_RGB);
        EXPECT_EQ(s.rec->palette_size, 75);
        // A drawing made with this one as parent takes its surface's size.
        DrawingRecord* child = drw_new(s.drawing);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->design_width, 64);
        EXPECT_EQ(child->design_height, 48);
        drw_free(child);
        gobj_destroy(s.drawing, root);
    }
}

} // namespace
