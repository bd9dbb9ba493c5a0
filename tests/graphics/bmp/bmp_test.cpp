// Tests of the bitmap reader and the background picture: corrupt pictures
// refused, every stored form decoding to the same pixels, plain and gzip
// files, the placement table and the failed-read rule.
#include "base/gfs.h"
#include "graphics/bmp.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "tests/support/bmp_make.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Builds small pictures in memory, damages them or varies their stored form, and checks what the
// decoder makes of them; the later tests put such pictures on disk and draw them as a drawing's
// background. bmp_make encodes a pixel list by a BmpMakeSpec, put16 and put32 patch header fields
// of the result, and decoded turns an image back into a pixel list for comparison with the source.
// Images returned by the decoder and the file reader belong to the test, which releases them with
// bmp_free. The Background fixture holds an open drawing with an off-screen surface, whose pixels
// show whether a picture was drawn.
std::string bytes_text(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // Overwrites four bytes in place, lowest first; there is no bounds check, so the field must
    // lie inside the picture.
    for (int i = 0; i < 4; i++)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

BmpMakeSpec spec(int bits, int header = 40) {
    BmpMakeSpec s;
    // At 6 pixels a 24-bit row has 18 bytes and is padded to 20, so wrong row padding shows up.
    // Different width and height also reveal swapped sizes.
    s.width = 6;
    s.height = 5;
    s.bits = bits;
    s.header = header;
    return s;
}

std::vector<uint32_t> decoded(BmpImage* img) {
    std::vector<uint32_t> v;
    // No image gives an empty list, so a comparison with the expected pixels fails instead of
    // reading through null.
    if (img)
        v.assign(bmp_bits(img), bmp_bits(img) + size_t(bmp_width(img)) * size_t(bmp_height(img)));
    return v;
}

TEST(BmpDecode, CorruptPicturesAreRefused) {
    const std::vector<uint32_t> quads = bmp_make_quadrants(6, 5);
    // The cases that patch a copy of this picture change little in it, and the same bytes decode
    // at the end of the test, so a refusal comes from the change and not from the base picture.
    const std::vector<uint8_t> good = bmp_make(spec(24), quads);
    BmpMakeSpec s8 = spec(8);
    s8.palette.assign(256, 0);
    const std::vector<uint8_t> good8 = bmp_make(s8, quads);
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
    } cases[] = {
        {"not BM",
         [&] {
             auto b = good;
             b[0] = 'X';
             return b;
         }},
        {"header size 11",
         [&] {
             auto b = good;
             // The info header follows the 14-byte file header and starts with its own size; 11 is
             // below the 12 bytes of the core header.
             put32(b, 14, 11);
             return b;
         }},
        {"header size 13",
         [&] {
             auto b = good;
             // Lies between the core header's 12 bytes and the 40 of the info header, so it fits
             // neither form.
             put32(b, 14, 13);
             return b;
         }},
        {"file size 13",
         [&] {
             auto b = good;
             // The file size field is at byte 2; 13 is less than the file header alone.
             put32(b, 2, 13);
             return b;
         }},
        {"file size 0",
         [&] {
             auto b = good;
             put32(b, 2, 0);
             return b;
         }},
        {"bit count 2",
         [&] {
             auto b = good;
             // Bit count, at byte 14 of the info header. Two bits per pixel is not among the
             // accepted depths.
             put16(b, 28, 2);
             return b;
         }},
        {"header past the data",
         [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 40); }},
        {"table past the data",
         [&] { return std::vector<uint8_t>(good8.begin(), good8.begin() + 14 + 40 + 1000); }},
        {"used colours above 2^bits",
         [&] {
             auto b = good8;
             // Count of used colours. Eight bits can address 256 entries, so 257 is one too many.
             put32(b, 14 + 32, 257);
             return b;
         }},
        {"rows past the data", [&] { return std::vector<uint8_t>(good.begin(), good.end() - 1); }},
        {"rows past the file size field",
         [&] {
             auto b = good;
             // All the bytes are there, but the field says one less, so the last row ends outside
             // the stated size.
             put32(b, 2, uint32_t(b.size() - 1));
             return b;
         }},
        {"height 0",
         [&] {
             auto b = good;
             put32(b, 22, 0);
             return b;
         }},
        {"width 0",
         [&] {
             auto b = good;
             put32(b, 18, 0);
             return b;
         }},
        {"negative width",
         [&] {
             auto b = good;
             // A negative height has a meaning, rows stored from the top, but a negative width has
             // none.
             put32(b, 18, uint32_t(-6));
             return b;
         }},
        {"100000 x 100000",
         [&] {
             auto b = good;
             // 100000 * 100000 is 10^10, more than 32 bits can hold, so a size worked out in 32
             // bits would come out far too small.
             put32(b, 18, 100000);
             put32(b, 22, 100000);
             return b;
         }},
        {"RLE8",
         [&] {
             auto b = good8;
             // Compression field, at byte 16 of the info header; 1 means run-length coding with
             // eight bits.
             put32(b, 14 + 16, 1);
             return b;
         }},
        {"RLE4",
         [&] {
             auto b = good8;
             // The bit count has to change too, since this compression belongs to four bits per
             // pixel; otherwise the mismatch could be the cause of the refusal.
             put16(b, 28, 4);
             put32(b, 14 + 16, 2);
             return b;
         }},
        {"bit fields with 24 bits",
         [&] {
             auto b = good;
             // Bit field masks go with 16 or 32 bits per pixel, not with 24.
             put32(b, 14 + 16, 3);
             return b;
         }},
        {"zero mask",
         [&] {
             BmpMakeSpec s = spec(32);
             s.compression = 3;
             // The middle mask, green, has no bits, so there is no field to take that colour from.
             s.masks[0] = 0xFF0000, s.masks[1] = 0, s.masks[2] = 0xFF;
             return bmp_make(s, quads);
         }},
        {"16 bits in a core header",
         [&] {
             // The 12-byte core header has no place for masks and knows 1, 4, 8 and 24 bits.
             auto s = spec(16, 12);
             return bmp_make(s, quads);
         }},
        {"short file header",
         [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 13); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = c.make();
        BmpImage* img = bmp_decode(b.data(), b.size());
        EXPECT_EQ(img, nullptr) << c.what;
        bmp_free(img);
    }
    BmpImage* ok = bmp_decode(good.data(), good.size());
    EXPECT_NE(ok, nullptr) << "the unchanged picture";
    bmp_free(ok);
}

TEST(BmpDecode, EveryStoredFormGivesTheSamePixels) {
    const std::vector<uint32_t> quads = bmp_make_quadrants(6, 5);
    // The indexed forms need a palette that holds the four quadrant colours: red, green, blue and
    // white.
    const std::vector<uint32_t> four = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    struct Case {
        const char* what;
        BmpMakeSpec s;
    };
    std::vector<Case> cases;
    for (int header : {12, 40}) {
        for (int bits : {4, 8}) {
            BmpMakeSpec s = spec(bits, header);
            s.palette = four;
            if (header == 12) // the core form always has 2^bits entries
                s.palette.resize(size_t(1) << bits, 0);
            cases.push_back({header == 12 ? "core indexed" : "info indexed", s});
        }
        cases.push_back({header == 12 ? "core 24" : "info 24", spec(24, header)});
    }
    cases.push_back({"16 5-5-5", spec(16)});
    cases.push_back({"32 B G R x", spec(32)});
    BmpMakeSpec f16 = spec(16);
    // Masks of 5, 6 and 5 bits. Widening each field to eight bits must give full 0xFF for a field
    // with all bits set, or the pure colours would not match.
    f16.compression = 3, f16.masks[0] = 0xF800, f16.masks[1] = 0x07E0, f16.masks[2] = 0x001F;
    cases.push_back({"16 bit fields 5-6-5", f16});
    BmpMakeSpec f32 = spec(32);
    // Red sits in the low byte here, the reverse of the plain 32-bit form, so a decoder that
    // passed over the masks would swap red and blue.
    f32.compression = 3, f32.masks[0] = 0xFF, f32.masks[1] = 0xFF00, f32.masks[2] = 0xFF0000;
    cases.push_back({"32 bit fields R G B", f32});
    BmpMakeSpec v4 = f32;
    // The longer header contains the masks itself, where the 40-byte form has them following it.
    v4.header = 108;
    cases.push_back({"32 bit fields in a 108-byte header", v4});
    BmpMakeSpec top = spec(24);
    // Rows are stored first to last instead of last to first; the decoded list must still begin
    // with the top row.
    top.top_down = true;
    cases.push_back({"24 top-down", top});
    BmpMakeSpec top8 = spec(8);
    top8.top_down = true, top8.palette = four;
    cases.push_back({"8 top-down", top8});
    for (const Case& c : cases) {
        std::vector<uint8_t> b = bmp_make(c.s, quads);
        BmpImage* img = bmp_decode(b.data(), b.size());
        // Has to stop the test, because the checks below read from the image.
        ASSERT_NE(img, nullptr) << c.what;
        EXPECT_EQ(bmp_width(img), 6) << c.what;
        EXPECT_EQ(bmp_height(img), 5) << c.what;
        EXPECT_EQ(bmp_header_size(img), c.s.header) << c.what;
        EXPECT_EQ(decoded(img), quads) << c.what;
        bmp_free(img);
    }
    // One bit per pixel: a two-colour picture.
    std::vector<uint32_t> duo(6 * 5);
    for (size_t i = 0; i < duo.size(); i++)
        duo[i] = (i % 3 == 0) ? 0x123456 : 0xFEDCBA;
    for (int header : {12, 40}) {
        BmpMakeSpec s = spec(1, header);
        // Index 1 is the colour of columns 0 and 3, so with the first pixel in the top bit a row
        // is 100100, the byte 0x90, followed by padding to four bytes.
        s.palette = {0xFEDCBA, 0x123456};
        std::vector<uint8_t> b = bmp_make(s, duo);
        BmpImage* img = bmp_decode(b.data(), b.size());
        ASSERT_NE(img, nullptr) << header;
        EXPECT_EQ(decoded(img), duo) << header;
        bmp_free(img);
    }
}

TEST(BmpDecode, CoreEightBitTableHas256ThreeByteEntries) {
    // The rows start after 12 + 256 * 3 bytes: a picture whose last table
    // entry is used decodes that colour.
    BmpMakeSpec s = spec(8, 12);
    s.palette.assign(256, 0);
    // All the pixels use the last entry. Reading the table with four bytes an entry would look for
    // this colour, and for the rows, too far on.
    s.palette[255] = 0xABCDEF;
    std::vector<uint32_t> px(30, 0xABCDEF);
    std::vector<uint8_t> b = bmp_make(s, px);
    // Rows of 6 bytes are padded to 8, so the file has 14 + 12 + 768 + 40 = 834 bytes.
    ASSERT_EQ(b.size(), size_t(14 + 12 + 256 * 3 + 8 * 5));
    BmpImage* img = bmp_decode(b.data(), b.size());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(decoded(img), px);
    bmp_free(img);
}

TEST(BmpReadFile, PlainAndGzipFilesReadAlike) {
    TestTempDir dir("bmp");
    const std::vector<uint32_t> quads = bmp_make_quadrants(6, 5);
    std::vector<uint8_t> b = bmp_make(spec(24), quads);
    ASSERT_TRUE(test_write_file(dir.file("plain.bmp"), bytes_text(b)));
    // Written through the gfs writer to get the gzip form; the plain file above holds the same
    // bytes uncompressed.
    GfsFile* f = gfs_open(dir.file("packed.bmp").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gfs_write(f, b.data(), int(b.size())), int(b.size()));
    ASSERT_EQ(gfs_close(f), 0);
    for (const char* name : {"plain.bmp", "packed.bmp"}) {
        BmpImage* img = bmp_read_file(dir.file(name).c_str());
        ASSERT_NE(img, nullptr) << name;
        EXPECT_EQ(decoded(img), quads) << name;
        bmp_free(img);
    }
    // A file-size field above the file: what was read is decoded.
    put32(b, 2, 0x7FFFFFF0);
    ASSERT_TRUE(test_write_file(dir.file("big.bmp"), bytes_text(b)));
    BmpImage* img = bmp_read_file(dir.file("big.bmp").c_str());
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(decoded(img), quads);
    bmp_free(img);
    EXPECT_EQ(bmp_read_file(dir.file("missing.bmp").c_str()), nullptr);
    // Less than the 14-byte file header: 13 - 14 in unsigned arithmetic would wrap to a huge
    // count, so the file has to be refused before that.
    put32(b, 2, 13);
    ASSERT_TRUE(test_write_file(dir.file("wrap.bmp"), bytes_text(b)));
    EXPECT_EQ(bmp_read_file(dir.file("wrap.bmp").c_str()), nullptr);
}

// ---------------------------------------------------------------------------
// Background picture

TEST(BmpBackground, PictureNameReplacesTheExtension) {
    struct Case {
        const char* path;
        int upper;
        const char* name;
    } cases[] = {
        {"/a/b/plant.g", 1, "/a/b/plant.BMP"}, {"/a/b/plant.g", 0, "/a/b/plant.bmp"},
        {"/a/b/plant", 1, "/a/b/plant.BMP"},   {"/a/b.d/plant", 1, "/a/b.d/plant.BMP"},
        {"plant.x.g", 1, "plant.x.BMP"},
    };
    for (const Case& c : cases) {
        char out[64];
        ASSERT_EQ(gr_background_name(c.path, c.upper, out, sizeof out), 0) << c.path;
        EXPECT_STREQ(out, c.name);
    }
    // The name needs 15 bytes with its end, so an 8-byte buffer gives -1 instead of a shortened
    // name.
    char small[8];
    EXPECT_EQ(gr_background_name("/a/b/plant.g", 1, small, sizeof small), -1);
}

TEST(BmpBackground, AspectTableWithA320By240Picture) {
    // Design height 480, ROOT screen height 768.
    struct Case {
        // With keep the height is fixed and the width follows the picture: 768 * 320 / 240 = 1024
        // when scaled, 480 * 320 / 240 = 640 when not. Without keep a scaled drawing shows the
        // picture at its own size, and an unscaled one shrinks it by 480 / 768, giving 200 by 150.
        int scaled, keep;
        int32_t y, w, h;
    } cases[] = {
        {1, 1, 768, 1024, 768},
        {1, 0, 480, 320, 240},
        {0, 1, 480, 640, 480},
        {0, 0, 480, 200, 150},
    };
    for (const Case& c : cases) {
        int32_t y = 0, w = 0, h = 0;
        ASSERT_EQ(gr_background_place(320, 240, 480, 768, c.scaled, c.keep, &y, &w, &h), 0);
        EXPECT_EQ(y, c.y) << c.scaled << c.keep;
        EXPECT_EQ(w, c.w) << c.scaled << c.keep;
        EXPECT_EQ(h, c.h) << c.scaled << c.keep;
    }
    int32_t y, w, h;
    // The unscaled size without keep divides by the ROOT height, and the keep forms divide by the
    // picture height, so a zero in the divisor has to be refused.
    EXPECT_EQ(gr_background_place(320, 240, 480, 0, 0, 0, &y, &w, &h), -1) << "ROOT height 0";
    EXPECT_EQ(gr_background_place(320, 0, 480, 768, 0, 1, &y, &w, &h), -1) << "picture height 0";
    EXPECT_EQ(gr_background_place(320, 0, 480, 768, 1, 1, &y, &w, &h), -1);
}

// A 64 x 48 drawing shown on an off-screen surface of that size.
class Background : public ::testing::Test {
protected:
    void SetUp() override {
        d = drw_new(nullptr);
        ASSERT_NE(d, nullptr);
        d->design_width = 64;
        d->design_height = 48;
        root = gobj_create(d, "ROOT");
        ASSERT_NE(root, nullptr);
        // The object is linked in and the count set by hand, so the two have to be kept in step
        // here.
        gobj_append(&d->objects, root);
        d->object_count = 1;
        // The picture's name is derived from this path, so the tests place plant.BMP or plant.bmp
        // in the same directory.
        ASSERT_EQ(drw_set_path(d, dir.file("plant.g").c_str()), 0);
        ASSERT_EQ(gr_offscreen_open(d, 64, 48), 0);
        gobj_send(d, root, GOM_PREPARE, nullptr);
        // With the aspect kept, a 64 x 48 picture fills the 64 x 48 surface one to one, so the
        // probes can use picture coordinates.
        gr_set_keep_aspect(1);
    }
    void TearDown() override {
        // The setting takes no drawing and so outlasts this one; it is put back for the tests that
        // follow.
        gr_set_keep_aspect(0);
        // Closing the surface needs the drawing, so it comes before the drawing is freed.
        gr_offscreen_close(d);
        drw_free(d);
    }
    uint32_t px(int x, int y) { return gdi_surface_pixel(gr_offscreen_surface(d), x, y); }
    void write_picture() {
        // A failed ASSERT in a helper leaves just the helper; the calling test goes on and fails
        // at its own checks.
        ASSERT_TRUE(
            test_write_file(dir.file("plant.BMP"),
                            bytes_text(bmp_make(spec_of(64, 48), bmp_make_quadrants(64, 48)))));
    }
    static BmpMakeSpec spec_of(int w, int h) {
        BmpMakeSpec s;
        s.width = w, s.height = h, s.bits = 24;
        return s;
    }
    TestTempDir dir{"bmpbg"};
    DrawingRecord* d = nullptr;
    ObjRecord* root = nullptr;
};

TEST_F(Background, DrawnFromTheTopLeftCorner) {
    write_picture();
    ASSERT_EQ(gr_draw_background(d), 0);
    // One probe in each quadrant. An empty surface is white as well, so the red, green and blue
    // ones prove that the picture was drawn and is the right way round.
    EXPECT_EQ(px(5, 5), 0xFF0000u);
    EXPECT_EQ(px(60, 5), 0x00FF00u);
    EXPECT_EQ(px(5, 40), 0x0000FFu);
    EXPECT_EQ(px(60, 40), 0xFFFFFFu);
}

TEST_F(Background, LowerCaseExtensionWhenThereIsNoUpperCaseOne) {
    ASSERT_TRUE(test_write_file(dir.file("plant.bmp"),
                                bytes_text(bmp_make(spec_of(64, 48), bmp_make_quadrants(64, 48)))));
    // No plant.BMP exists in this test, so success means that the second name was tried.
    ASSERT_EQ(gr_draw_background(d), 0);
    EXPECT_EQ(px(5, 5), 0xFF0000u);
}

TEST_F(Background, FailedReadIsNotRetriedUntilTheDrawingIsReopened) {
    // There is no picture file yet, so the first attempt fails and sets the flag that blocks
    // further reads.
    EXPECT_EQ(gr_draw_background(d), -1);
    EXPECT_EQ(d->surface->bg_failed, 1);
    write_picture();
    // The file exists by now, but the flag is still set: the call returns 0 without reading, and
    // the surface stays white.
    EXPECT_EQ(gr_draw_background(d), 0) << "skipped";
    EXPECT_EQ(px(5, 5), 0xFFFFFFu) << "nothing drawn";
    // Clears the failed flag along with the picture, so the next draw reads the file.
    gr_free_background(d); // the drawing's close
    EXPECT_EQ(d->surface->bg_failed, 0);
    EXPECT_EQ(gr_draw_background(d), 0);
    EXPECT_EQ(px(5, 5), 0xFF0000u);
}

TEST_F(Background, RefusedPictureSetsTheFailedFlag) {
    std::vector<uint8_t> b = bmp_make(spec_of(64, 48), bmp_make_quadrants(64, 48));
    // The file is present and can be opened, but its contents are refused; that has to set the
    // same flag as a missing file.
    put32(b, 2, 13);
    ASSERT_TRUE(test_write_file(dir.file("plant.BMP"), bytes_text(b)));
    EXPECT_EQ(gr_draw_background(d), -1);
    EXPECT_EQ(d->surface->bg_failed, 1);
}

TEST_F(Background, ZeroRootHeightDrawsNoPicture) {
    write_picture();
    // Keeping the aspect would take the size from the picture's proportions; without it the
    // unscaled placement divides by the ROOT screen height, which is set to 0 next.
    gr_set_keep_aspect(0);
    static_cast<RootData*>(gobj_data(root))->screen_height = 0;
    // The placement fails, but the draw still reports 0 and leaves the surface white: a drawing
    // without a usable height is not an error here.
    EXPECT_EQ(gr_draw_background(d), 0);
    EXPECT_EQ(px(5, 5), 0xFFFFFFu);
}

} // namespace
