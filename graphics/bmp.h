// bmp: Windows bitmap pictures and the background picture of a drawing.
//
// A bitmap file is a 14-byte file header (u16 type "BM", u32 file size, two
// reserved u16, u32 offset of the bits, not used) followed by an information
// header, an optional colour table and the pixel rows.  The information
// header is the core form (12 bytes: u16 width, u16 height, u16 planes, u16
// bit count) or the extended form (16 bytes or more: i32 width, i32 height,
// u16 planes, u16 bit count, then, when present, u32 compression at 16 and
// u32 used colours at 32).  The pixel rows start right after the header,
// the three colour masks of BI_BITFIELDS (only after a header shorter than
// 52 bytes, which does not hold them itself) and the colour table; each row
// is padded to four bytes; rows go bottom-up, or top-down for a negative
// height.
//
// Accepted: 1, 4, 8 and 24 bits per pixel in both forms; 16 and 32 bits in
// the extended form, uncompressed (16 bits: 5-5-5; 32 bits: B, G, R, unused)
// or BI_BITFIELDS.  Colour tables: core form, 2^bits entries of 3 bytes
// (none for 24 bits); extended form, the used-colours count, or 2^bits when
// that is 0 and the bit count is at most 8, entries of 4 bytes (16, 24 and
// 32 bits use no table; one that is given is skipped).  A pixel index beyond
// the table is black.
//
// A picture is decoded once, at read time, into rows of 0xRRGGBB values top
// to bottom (the form gdi_draw_pixels takes); nothing is decoded from bytes
// that were not read.  Refused (null): a file or block shorter than its
// headers, a type other than "BM", a file-size field below 15, header sizes
// below 12 and 13 to 15, bit counts other than those above, compression
// other than uncompressed and BI_BITFIELDS (run-length pictures included),
// BI_BITFIELDS with other than 16 or 32 bits or with a zero mask, a width or
// height of 0, more than 64 Mpixels, and a colour table, masks or pixel
// rows that reach past the data.
#pragma once

#include <cstddef>
#include <cstdint>

struct DrawingRecord;
struct BmpImage; // a decoded picture (opaque)

enum {
    BMP_FILE_HEADER = 14,              // bytes of the file header
    BMP_MAX_PIXELS = 64 * 1024 * 1024, // most pixels of a picture
    BMP_BI_RGB = 0,                    // compression: none
    BMP_BI_BITFIELDS = 3,              // compression: colour masks
};

// Decodes a whole bitmap file held in memory (file header included).  At
// most file size - 14 bytes after the file header are used (the file-size
// field), and never more than size.  The new picture, or null when it is
// refused (see the top) or memory runs out.  Free it with bmp_free.
BmpImage* bmp_decode(const uint8_t* data, size_t size);

// Reads a bitmap file through the drawing-file streams (plain or gzip, mode
// "r+b") and decodes it as bmp_decode does.  Null when the file cannot be
// opened or read, or the picture is refused.
BmpImage* bmp_read_file(const char* path);

// Frees a picture (null ignored).
void bmp_free(BmpImage* image);

// Size of the information header (12, or 16 and more); 0 for null.
int bmp_header_size(const BmpImage* image);
// Width and height in pixels (the height positive also for a top-down
// file); 0 for null.
int bmp_width(const BmpImage* image);
int bmp_height(const BmpImage* image);
// The pixels: height rows of width 0xRRGGBB values, top row first; null for
// null.
const uint32_t* bmp_bits(const BmpImage* image);

// ---------------------------------------------------------------------------
// Background picture of a drawing
//
// The picture of a drawing is the file of its path with the extension (from
// the last point of the file name on) replaced by ".BMP", or ".BMP"
// appended without one; when that file does not exist, the same with
// ".bmp".  It is read at the first paint, kept in the drawing's DcRecord and
// drawn from the top-left corner of the drawing, stretched as the table of
// gr_background_place says.  A failed read (missing file or a refused
// picture) sets the record's failed flag: the drawing is then painted
// without picture and the file is not looked for again until
// gr_free_background (the drawing's close) clears the flag.  The name of
// the picture last read is process-wide: two drawings painted in turn read
// their pictures again each time.

// The keep-aspect switch (the editor's -F, drawview --keep-aspect); off at
// start.  Returns the previous value.
int gr_set_keep_aspect(int on);

// Where a picture of width x height goes, in logical units: top edge y
// (the picture goes down from it), width and height, from x 0.
//   scaled: the drawing's window flag 0x80; keep: the keep-aspect switch;
//   design_height: the drawing's design height; root_height: the ROOT's
//   screen height (the second i32 of its class data).
//   scaled, keep:      y root_height, width width * root_height / height, height root_height
//   scaled, not keep:  y design_height, width, height
//   not scaled, keep:  y design_height, width * design_height / height, design_height
//   otherwise:         y design_height, width * design_height / root_height,
//                      height * design_height / root_height
// Integer arithmetic (64-bit products, results cut to 32 bits).  0, or -1
// when a divisor (height or root_height) is 0 or not positive: no picture.
int gr_background_place(int32_t width, int32_t height, int32_t design_height, int32_t root_height,
                        int scaled, int keep, int32_t* y, int32_t* w, int32_t* h);

// The picture file name of a drawing path into out (size bytes); upper
// selects ".BMP" (else ".bmp").  0, or -1 when it does not fit.
int gr_background_name(const char* path, int upper, char* out, size_t size);

// Draws the drawing's background picture.  The caller holds the drawing
// lock.  0 when drawn, skipped after an earlier failure, or skipped because
// the placement has a zero divisor; -1 without drawing, DcRecord or path, or
// when the picture cannot be read (the failed flag is then set).
int gr_draw_background(DrawingRecord* drawing);

// Clears the failed flag and frees the picture held (nothing without
// DcRecord).
void gr_free_background(DrawingRecord* drawing);
