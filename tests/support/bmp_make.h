// bmp_make: writing Windows bitmap files for tests and fixtures.
//
// Header only.  Encodes rows of 0xRRGGBB values (top row first) in the
// stored forms the bitmap reader accepts, field by field, little-endian, so
// that tests can make the same picture in every form and compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What to write.
struct BmpMakeSpec {
    int width = 0;                 // pixels per row
    int height = 0;                // rows
    int bits = 24;                 // bits per pixel: 1, 4, 8, 16, 24, 32
    int header = 40;               // information header size: 12 (core) or 40 and more
    bool top_down = false;         // negative height, rows top first (extended only)
    uint32_t compression = 0;      // 0 BI_RGB, 3 BI_BITFIELDS
    uint32_t masks[3] = {0, 0, 0}; // red, green, blue masks of BI_BITFIELDS
    std::vector<uint32_t> palette; // colour table of 1, 4, 8 bits (0xRRGGBB)
};

inline void bmp_make_put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline void bmp_make_put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

// The value of an 8-bit channel placed in a mask.
inline uint32_t bmp_make_channel(uint32_t c, uint32_t mask) {
    if (!mask)
        return 0;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1))
        shift++;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1))
        bits++;
    uint32_t v = bits >= 8 ? c << (bits - 8) : c >> (8 - bits);
    return (v << shift) & mask;
}

// The whole file: file header, information header, masks, table, rows.
inline std::vector<uint8_t> bmp_make(const BmpMakeSpec& s, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> info;
    if (s.header == 12) {
        bmp_make_put32(info, 12);
        bmp_make_put16(info, uint32_t(s.width));
        bmp_make_put16(info, uint32_t(s.height));
        bmp_make_put16(info, 1);
        bmp_make_put16(info, uint32_t(s.bits));
    } else {
        bmp_make_put32(info, uint32_t(s.header));
        bmp_make_put32(info, uint32_t(s.width));
        bmp_make_put32(info, uint32_t(s.top_down ? -s.height : s.height));
        bmp_make_put16(info, 1);
        bmp_make_put16(info, uint32_t(s.bits));
        bmp_make_put32(info, s.compression);
        while (int(info.size()) < s.header)
            info.push_back(0);
        if (s.header >= 36 && !s.palette.empty()) {
            uint32_t n = uint32_t(s.palette.size());
            for (int i = 0; i < 4; i++)
                info[32 + i] = uint8_t(n >> (8 * i));
        }
        if (s.compression == 3 && s.header >= 52) {
            for (int m = 0; m < 3; m++)
                for (int i = 0; i < 4; i++)
                    info[size_t(40 + 4 * m + i)] = uint8_t(s.masks[m] >> (8 * i));
        } else if (s.compression == 3) {
            for (uint32_t m : s.masks)
                bmp_make_put32(info, m);
        }
    }
    for (uint32_t c : s.palette) {
        info.push_back(uint8_t(c));
        info.push_back(uint8_t(c >> 8));
        info.push_back(uint8_t(c >> 16));
        if (s.header != 12)
            info.push_back(0);
    }
    size_t stride = (size_t(s.width) * size_t(s.bits) + 31) / 32 * 4;
    uint32_t rm = s.compression == 3 ? s.masks[0] : (s.bits == 16 ? 0x7C00 : 0xFF0000);
    uint32_t gm = s.compression == 3 ? s.masks[1] : (s.bits == 16 ? 0x03E0 : 0x00FF00);
    uint32_t bm = s.compression == 3 ? s.masks[2] : (s.bits == 16 ? 0x001F : 0x0000FF);
    for (int r = 0; r < s.height; r++) {
        int y = s.top_down ? r : s.height - 1 - r;
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < s.width; x++) {
            uint32_t c = pixels[size_t(y) * size_t(s.width) + size_t(x)];
            if (s.bits <= 8) {
                uint32_t idx = 0;
                for (size_t i = 0; i < s.palette.size(); i++)
                    if (s.palette[i] == c)
                        idx = uint32_t(i);
                int per = 8 / s.bits;
                int shift = 8 - s.bits * (x % per + 1);
                row[size_t(x / per)] |= uint8_t(idx << shift);
            } else if (s.bits == 24) {
                row[3 * size_t(x)] = uint8_t(c);
                row[3 * size_t(x) + 1] = uint8_t(c >> 8);
                row[3 * size_t(x) + 2] = uint8_t(c >> 16);
            } else {
                uint32_t v = bmp_make_channel((c >> 16) & 0xFF, rm) |
                             bmp_make_channel((c >> 8) & 0xFF, gm) | bmp_make_channel(c & 0xFF, bm);
                for (int i = 0; i < s.bits / 8; i++)
                    row[size_t(x) * size_t(s.bits / 8) + size_t(i)] = uint8_t(v >> (8 * i));
            }
        }
        info.insert(info.end(), row.begin(), row.end());
    }
    std::vector<uint8_t> file;
    bmp_make_put16(file, 0x4D42);
    bmp_make_put32(file, uint32_t(14 + info.size()));
    bmp_make_put32(file, 0);
    bmp_make_put32(file, uint32_t(14 + info.size() - stride * size_t(s.height)));
    file.insert(file.end(), info.begin(), info.end());
    return file;
}

// A picture in quadrants: red top left, green top right, blue bottom left,
// white bottom right.
inline std::vector<uint32_t> bmp_make_quadrants(int width, int height) {
    std::vector<uint32_t> p(size_t(width) * size_t(height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            bool right = x >= width / 2, bottom = y >= height / 2;
            p[size_t(y) * size_t(width) + size_t(x)] =
                bottom ? (right ? 0xFFFFFF : 0x0000FF) : (right ? 0x00FF00 : 0xFF0000);
        }
    return p;
}
