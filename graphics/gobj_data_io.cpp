// gobj_data_io: little-endian field I/O of class data over drawing streams.
#include <cstring>

#include "base/gfs.h"
#include "graphics/drw.h"
#include "graphics/gobj_data_int.h"

int gd_minor(const DrawingRecord* drawing) {
    return drawing ? (drawing->version & 0xFF) : GOBJ_MINOR_CURRENT;
}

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

int16_t gd_get16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

int32_t gd_get32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                   (uint32_t(p[3]) << 24));
}

void gd_put16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t((uint16_t(v) >> 8) & 0xFF);
}

void gd_put32(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

int gd_read_i16(GfsFile* f, int16_t* v) {
    uint8_t b[2];
    if (!gd_read(f, b, 2))
        return 0;
    *v = gd_get16(b);
    return 1;
}

int gd_read_i32(GfsFile* f, int32_t* v) {
    uint8_t b[4];
    if (!gd_read(f, b, 4))
        return 0;
    *v = gd_get32(b);
    return 1;
}

int gd_write_i16(GfsFile* f, int16_t v) {
    uint8_t b[2];
    gd_put16(b, v);
    return gd_write(f, b, 2);
}

int gd_write_i32(GfsFile* f, int32_t v) {
    uint8_t b[4];
    gd_put32(b, v);
    return gd_write(f, b, 4);
}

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
void gd_text_to_bytes(const TextData* t, uint8_t out[GD_TEXT_IMAGE]) {
    std::memset(out, 0, GD_TEXT_IMAGE);
    gd_put32(out + 0, t->x);
    gd_put32(out + 4, t->y);
    std::memcpy(out + 8, t->face, 32);
    gd_put16(out + 40, int16_t(t->style));
    gd_put16(out + 42, t->height);
    gd_put16(out + 44, t->mean_width);
    gd_put16(out + 46, t->length);
    gd_put16(out + 48, t->capacity);
    gd_put16(out + 50, t->caret);
    gd_put16(out + 52, t->font_word4);
    gd_put16(out + 54, int16_t(t->flags));
    gd_put32(out + 56, t->colour);
    gd_put32(out + 64, t->descent);
    gd_put32(out + 68, t->layout_spare);
    gd_put32(out + 72, t->cursor_dx);
    gd_put32(out + 76, t->cursor_dy);
    gd_put32(out + 80, t->x_offset);
    gd_put32(out + 84, t->y_offset);
}

// The reverse; the font entry and the text pointer are left as they are.
void gd_text_from_bytes(TextData* t, const uint8_t in[GD_TEXT_IMAGE]) {
    t->x = gd_get32(in + 0);
    t->y = gd_get32(in + 4);
    std::memcpy(t->face, in + 8, 32);
    t->style = uint16_t(gd_get16(in + 40));
    t->height = gd_get16(in + 42);
    t->mean_width = gd_get16(in + 44);
    t->length = gd_get16(in + 46);
    t->capacity = gd_get16(in + 48);
    t->caret = gd_get16(in + 50);
    t->font_word4 = gd_get16(in + 52);
    t->flags = uint16_t(gd_get16(in + 54));
    t->colour = gd_get32(in + 56);
    t->descent = gd_get32(in + 64);
    t->layout_spare = gd_get32(in + 68);
    t->cursor_dx = gd_get32(in + 72);
    t->cursor_dy = gd_get32(in + 76);
    t->x_offset = gd_get32(in + 80);
    t->y_offset = gd_get32(in + 84);
}
