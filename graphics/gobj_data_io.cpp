// gobj_data_io: little-endian field I/O of class data over drawing streams.
#include <cstring>

#include "base/gfs.h"
#include "graphics/drw.h"
#include "graphics/gobj_data_int.h"

// Moves class data between memory and a GfsFile as little-endian fields, and turns text blocks
// into flat byte images and back. The integer helpers go through a small byte buffer and then
// gd_read or gd_write, which reduce the gfs byte counts to 1 or 0. A zero count succeeds without
// touching the file and a negative one fails, so callers can chain the calls with &&. The text
// block pair works in memory only.
int gd_read(GfsFile* f, void* buf, int n) {
    if (n <= 0)
        return n == 0;
    return gfs_read(f, buf, n) == n;
}

int gd_write(GfsFile* f, const void* buf, int n) {
    if (n <= 0)
        return n == 0;
    return gfs_write(f, buf, n) == n;
}

int gd_read_i16(GfsFile* f, int16_t* v) {
    uint8_t b[2];
    if (!gd_read(f, b, 2))
        return 0;
    *v = osl_get_i16(b);
    return 1;
}

int gd_read_i32(GfsFile* f, int32_t* v) {
    uint8_t b[4];
    if (!gd_read(f, b, 4))
        return 0;
    *v = osl_get_i32(b);
    return 1;
}

int gd_write_i16(GfsFile* f, int16_t v) {
    uint8_t b[2];
    osl_put16(b, v);
    return gd_write(f, b, 2);
}

int gd_write_i32(GfsFile* f, int32_t v) {
    uint8_t b[4];
    osl_put32(b, v);
    return gd_write(f, b, 4);
}

// Discards at most 512 bytes per read, so a skip of 1200 takes reads of 512, 512 and 176. A
// negative n misses the loop and returns 0.
int gd_skip(GfsFile* f, int32_t n) {
    uint8_t buf[512];
    while (n > 0) {
        int k = n > int32_t(sizeof buf) ? int(sizeof buf) : int(n);
        if (!gd_read(f, buf, k))
            return 0;
        n -= k;
    }
    return n == 0;
}

// The 92-byte image of a text block: the 60 stored bytes, then the layout
// state with the font entry and the text pointer written as zero.
void gd_text_to_bytes(const TextBlock* t, uint8_t out[GD_TEXT_IMAGE]) {
    // Bytes 60 to 63 and 88 to 91 get their zeros here, as no line below writes them.
    std::memset(out, 0, GD_TEXT_IMAGE);
    osl_put32(out + 0, t->x);
    osl_put32(out + 4, t->y);
    std::memcpy(out + 8, t->face, 32);
    osl_put16(out + 40, int16_t(t->style));
    osl_put16(out + 42, t->height);
    osl_put16(out + 44, t->mean_width);
    osl_put16(out + 46, t->length);
    osl_put16(out + 48, t->capacity);
    osl_put16(out + 50, t->caret);
    osl_put16(out + 52, t->font_word4);
    osl_put16(out + 54, int16_t(t->flags));
    osl_put32(out + 56, t->colour);
    osl_put32(out + 64, t->descent);
    osl_put32(out + 68, t->layout_spare);
    osl_put32(out + 72, t->cursor_dx);
    osl_put32(out + 76, t->cursor_dy);
    osl_put32(out + 80, t->x_offset);
    osl_put32(out + 84, t->y_offset);
}

// The reverse; the font entry and the text pointer are left as they are.
void gd_text_from_bytes(TextBlock* t, const uint8_t in[GD_TEXT_IMAGE]) {
    // The offsets must stay in step with gd_text_to_bytes.
    t->x = osl_get_i32(in + 0);
    t->y = osl_get_i32(in + 4);
    std::memcpy(t->face, in + 8, 32);
    t->style = uint16_t(osl_get_i16(in + 40));
    t->height = osl_get_i16(in + 42);
    t->mean_width = osl_get_i16(in + 44);
    t->length = osl_get_i16(in + 46);
    t->capacity = osl_get_i16(in + 48);
    t->caret = osl_get_i16(in + 50);
    t->font_word4 = osl_get_i16(in + 52);
    t->flags = uint16_t(osl_get_i16(in + 54));
    t->colour = osl_get_i32(in + 56);
    t->descent = osl_get_i32(in + 64);
    t->layout_spare = osl_get_i32(in + 68);
    t->cursor_dx = osl_get_i32(in + 72);
    t->cursor_dy = osl_get_i32(in + 76);
    t->x_offset = osl_get_i32(in + 80);
    t->y_offset = osl_get_i32(in + 84);
}
