// bmp: decoding Windows bitmap files into 0xRRGGBB rows.
//
// Every size is checked against the bytes actually held before anything is
// read: the block is what was read (at most the file-size field's worth),
// and header, masks, colour table and rows must lie inside it.
#include "graphics/bmp.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/gfs.h"

struct BmpImage {
    int header_size; // information header size (12, or 16 and more)
    int width;       // pixels per row
    int height;      // rows (positive)
    uint32_t* bits;  // width * height 0xRRGGBB values, top row first (malloc)
};

namespace {

uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A colour mask: its lowest set bit and its width in bits.
struct Mask {
    uint32_t mask; // the mask
    int shift;     // position of its lowest bit
    int bits;      // number of bits from there up to its highest
};

Mask make_mask(uint32_t m) {
    Mask r = {m, 0, 0};
    if (!m)
        return r;
    while (!(m & 1)) {
        m >>= 1;
        r.shift++;
    }
    while (m) {
        m >>= 1;
        r.bits++;
    }
    return r;
}

// The 8-bit value of a masked field (the field widened to 8 bits).
uint32_t channel(uint32_t v, const Mask& m) {
    uint32_t x = (v & m.mask) >> m.shift;
    if (m.bits >= 8)
        return (x >> (m.bits - 8)) & 0xFF;
    uint32_t max = (1u << m.bits) - 1;
    return (x * 255 + max / 2) / max;
}

// What the headers of a picture say, checked against the block.
struct Layout {
    int header_size;      // information header size
    int32_t width;        // width
    int32_t height;       // height, negative for top-down
    int bit_count;        // bits per pixel
    uint32_t compression; // BMP_BI_RGB or BMP_BI_BITFIELDS
    Mask masks[3];        // red, green, blue masks of 16 and 32 bits
    size_t table_offset;  // offset of the colour table in the block
    size_t table_entries; // entries of the colour table
    int entry_size;       // 3 (core) or 4 bytes per entry
    size_t rows_offset;   // offset of the first stored row
    size_t stride;        // bytes per stored row
};

bool indexed(int bits) {
    return bits == 1 || bits == 4 || bits == 8;
}

// Checks the information block (header, masks, table, rows) of size bytes.
bool parse(const uint8_t* b, size_t size, Layout* l) {
    if (size < 4)
        return false;
    uint32_t hs = get32(b);
    if (hs < 12 || (hs > 12 && hs < 16) || hs > size)
        return false;
    l->header_size = int(hs);
    l->compression = BMP_BI_RGB;
    size_t used = 0;
    if (hs == 12) {
        l->width = get16(b + 4);
        l->height = get16(b + 6);
        l->bit_count = get16(b + 10);
        if (!indexed(l->bit_count) && l->bit_count != 24)
            return false;
        l->entry_size = 3;
        l->table_entries = l->bit_count == 24 ? 0 : size_t(1) << l->bit_count;
    } else {
        l->width = int32_t(get32(b + 4));
        l->height = int32_t(get32(b + 8));
        l->bit_count = get16(b + 14);
        if (hs >= 20)
            l->compression = get32(b + 16);
        if (hs >= 36)
            used = get32(b + 32);
        int bits = l->bit_count;
        if (!indexed(bits) && bits != 16 && bits != 24 && bits != 32)
            return false;
        if (l->compression != BMP_BI_RGB && l->compression != BMP_BI_BITFIELDS)
            return false;
        if (l->compression == BMP_BI_BITFIELDS && bits != 16 && bits != 32)
            return false;
        l->entry_size = 4;
        if (indexed(bits)) {
            size_t max = size_t(1) << bits;
            l->table_entries = used ? used : max;
            if (l->table_entries > max)
                return false;
        } else {
            l->table_entries = used; // a table given to a direct-colour picture is skipped
            if (used > 256)
                return false;
        }
    }
    size_t pos = hs;
    if (l->bit_count == 16 || l->bit_count == 32) {
        uint32_t m[3];
        if (l->compression == BMP_BI_BITFIELDS) {
            size_t at = hs >= 52 ? 40 : hs;
            if (at + 12 > size)
                return false;
            for (int i = 0; i < 3; i++)
                m[i] = get32(b + at + 4 * i);
            if (hs < 52)
                pos += 12;
            if (!m[0] || !m[1] || !m[2])
                return false;
        } else if (l->bit_count == 16) {
            m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
        } else {
            m[0] = 0xFF0000, m[1] = 0x00FF00, m[2] = 0x0000FF;
        }
        for (int i = 0; i < 3; i++)
            l->masks[i] = make_mask(m[i]);
    }
    if (l->width <= 0 || l->height == 0 || l->height == INT32_MIN)
        return false;
    int64_t rows = l->height < 0 ? -int64_t(l->height) : l->height;
    if (int64_t(l->width) * rows > BMP_MAX_PIXELS)
        return false;
    l->table_offset = pos;
    size_t table_bytes = l->table_entries * size_t(l->entry_size);
    if (table_bytes > size - pos)
        return false;
    pos += table_bytes;
    l->rows_offset = pos;
    l->stride = (size_t(l->width) * size_t(l->bit_count) + 31) / 32 * 4;
    if (l->stride * size_t(rows) > size - pos)
        return false;
    return true;
}

// One stored row into 0xRRGGBB values.
void decode_row(const uint8_t* row, const Layout& l, const uint32_t* table, uint32_t* out) {
    int w = l.width;
    switch (l.bit_count) {
    case 1:
    case 4:
    case 8: {
        int bits = l.bit_count;
        int per_byte = 8 / bits;
        uint32_t mask = (1u << bits) - 1;
        for (int x = 0; x < w; x++) {
            uint8_t byte = row[x / per_byte];
            int shift = 8 - bits * (x % per_byte + 1);
            uint32_t idx = (byte >> shift) & mask;
            out[x] = idx < l.table_entries ? table[idx] : 0;
        }
        break;
    }
    case 24:
        for (int x = 0; x < w; x++) {
            const uint8_t* p = row + 3 * size_t(x);
            out[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
        break;
    case 16:
    case 32:
        for (int x = 0; x < w; x++) {
            uint32_t v =
                l.bit_count == 16 ? get16(row + 2 * size_t(x)) : get32(row + 4 * size_t(x));
            out[x] =
                channel(v, l.masks[0]) << 16 | channel(v, l.masks[1]) << 8 | channel(v, l.masks[2]);
        }
        break;
    }
}

// Decodes the information block of size bytes.
BmpImage* decode_block(const uint8_t* b, size_t size) {
    Layout l = {};
    if (!parse(b, size, &l))
        return nullptr;
    uint32_t table[256];
    size_t entries = l.table_entries < 256 ? l.table_entries : 256;
    for (size_t i = 0; i < entries; i++) {
        const uint8_t* e = b + l.table_offset + i * size_t(l.entry_size);
        table[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
    int rows = l.height < 0 ? -l.height : l.height;
    BmpImage* img = static_cast<BmpImage*>(std::calloc(1, sizeof(BmpImage)));
    if (!img)
        return nullptr;
    img->bits = static_cast<uint32_t*>(std::malloc(size_t(l.width) * size_t(rows) * 4));
    if (!img->bits) {
        std::free(img);
        return nullptr;
    }
    img->header_size = l.header_size;
    img->width = l.width;
    img->height = rows;
    for (int r = 0; r < rows; r++) {
        int out_row = l.height < 0 ? r : rows - 1 - r; // stored bottom-up unless negative
        decode_row(b + l.rows_offset + size_t(r) * l.stride, l, table,
                   img->bits + size_t(out_row) * size_t(l.width));
    }
    return img;
}

} // namespace

BmpImage* bmp_decode(const uint8_t* data, size_t size) {
    if (!data || size < BMP_FILE_HEADER || get16(data) != 0x4D42)
        return nullptr;
    uint32_t file_size = get32(data + 2);
    if (file_size <= BMP_FILE_HEADER)
        return nullptr;
    size_t block = size - BMP_FILE_HEADER;
    if (size_t(file_size) - BMP_FILE_HEADER < block)
        block = size_t(file_size) - BMP_FILE_HEADER;
    return decode_block(data + BMP_FILE_HEADER, block);
}

BmpImage* bmp_read_file(const char* path) {
    if (!path)
        return nullptr;
    GfsFile* f = gfs_open(path, "r+b");
    if (!f)
        return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t head[BMP_FILE_HEADER];
    bool ok = gfs_read(f, head, BMP_FILE_HEADER) == BMP_FILE_HEADER && get16(head) == 0x4D42 &&
              get32(head + 2) > BMP_FILE_HEADER;
    if (ok) {
        // Read what the file holds, but never more than its size field says
        // nor more than the largest picture accepted could need.
        size_t want = size_t(get32(head + 2)) - BMP_FILE_HEADER;
        const size_t cap = size_t(BMP_MAX_PIXELS) * 4 + 65536;
        if (want > cap)
            want = cap;
        try {
            bytes.assign(head, head + BMP_FILE_HEADER);
            uint8_t buf[65536];
            size_t got = 0;
            while (got < want) {
                int n = int(want - got < sizeof buf ? want - got : sizeof buf);
                int r = gfs_read(f, buf, n);
                if (r < 0) {
                    ok = false;
                    break;
                }
                if (r == 0)
                    break;
                bytes.insert(bytes.end(), buf, buf + r);
                got += size_t(r);
            }
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    gfs_close(f);
    return ok ? bmp_decode(bytes.data(), bytes.size()) : nullptr;
}

void bmp_free(BmpImage* image) {
    if (!image)
        return;
    std::free(image->bits);
    std::free(image);
}

int bmp_header_size(const BmpImage* image) {
    return image ? image->header_size : 0;
}

int bmp_width(const BmpImage* image) {
    return image ? image->width : 0;
}

int bmp_height(const BmpImage* image) {
    return image ? image->height : 0;
}

const uint32_t* bmp_bits(const BmpImage* image) {
    return image ? image->bits : nullptr;
}
