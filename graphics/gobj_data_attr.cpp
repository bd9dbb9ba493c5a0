// gobj_data_attr: attribute records of animation blocks.
//
// Interim: the drawing-file layer's attribute-record operations take this
// place when they exist.  Record form (little-endian): i32 total of the
// entries that follow; per entry u16 key (id | type << 12), u16 length, the
// value bytes.  Only values that differ from their defaults are written; a
// list is written up to its last non-default slot.
#include <cstring>

#include "base/mem.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data_int.h"

static int slot_size(int type) {
    return type == 7 ? 66 : type == 8 ? 74 : type == 9 ? 58 : 0;
}

// Default words of one list slot (its text is not touched).
static void slot_defaults(uint8_t* s, int type) {
    if (type == 7) {
        gd_put32(s + 54, 63);
        gd_put32(s + 58, 48);
        gd_put32(s + 62, 0);
    } else if (type == 8) {
        gd_put32(s + 70, 0);
    } else if (type == 9) {
        gd_put32(s + 54, 63);
    }
}

static int slot_is_default(const uint8_t* s, int type) {
    if (s[4] != 0)
        return 0;
    if (type == 7)
        return gd_get32(s + 54) == 63 && gd_get32(s + 58) == 48 && gd_get32(s + 62) == 0;
    if (type == 8)
        return s[54] == 0 && gd_get32(s + 70) == 0;
    return gd_get32(s + 54) == 63;
}

// Bytes of a value to write: 0 when it is at its default.
static int value_length(const uint8_t* v, const AttrDesc* d) {
    int ss = slot_size(d->type);
    if (ss) {
        int last = -1;
        for (int i = 0; i < d->size / ss; i++)
            if (!slot_is_default(v + i * ss, d->type))
                last = i;
        return (last + 1) * ss;
    }
    switch (d->type) {
    case 1:
        return gd_get16(v) != 0 ? d->size : 0;
    case 2:
    case 3:
        return gd_get32(v) != 0 ? d->size : 0;
    case 4:
        return v[8] != 0 ? d->size : 0;
    case 5:
        return v[4] != 0 ? d->size : 0;
    default:
        return v[0] != 0 ? d->size : 0;
    }
}

int gd_attr_write(const uint8_t* block, const AttrDesc* table, GfsFile* f) {
    int32_t total = 0;
    for (const AttrDesc* d = table; d->id != -1; d++) {
        int n = value_length(block + d->offset, d);
        if (n > 0)
            total += n + 4;
    }
    if (!gd_write_i32(f, total))
        return -1;
    for (const AttrDesc* d = table; d->id != -1; d++) {
        int n = value_length(block + d->offset, d);
        if (n == 0)
            continue;
        if (!gd_write_i16(f, int16_t(uint16_t(d->id) | uint16_t(d->type << 12))) ||
            !gd_write_i16(f, int16_t(n)) || !gd_write(f, block + d->offset, n))
            return -1;
    }
    return 0;
}

// The descriptor of the n-th stored entry of an id: the n-th descriptor with
// that id, else its first one (a table repeats an id only for ANTLEG's 1684).
static const AttrDesc* find_desc(const AttrDesc* table, int id, int nth) {
    const AttrDesc* first = nullptr;
    int seen = 0;
    for (const AttrDesc* d = table; d->id != -1; d++)
        if (d->id == id) {
            if (!first)
                first = d;
            if (seen++ == nth)
                return d;
        }
    return first;
}

int gd_attr_read(uint8_t* block, const AttrDesc* table, GfsFile* f) {
    int32_t total;
    if (!gd_read_i32(f, &total))
        return -1;
    int counts[64] = {};
    int ids[64] = {};
    int nids = 0;
    while (total > 0) {
        int16_t key, len16;
        if (total < 4 || !gd_read_i16(f, &key) || !gd_read_i16(f, &len16))
            return -1;
        int id = uint16_t(key) & 0xFFF;
        int len = uint16_t(len16);
        total -= 4;
        if (len > total)
            return -1;
        total -= len;
        int nth = 0, k = 0;
        for (; k < nids && ids[k] != id; k++) {
        }
        if (k < nids)
            nth = counts[k]++;
        else if (nids < 64) {
            ids[nids] = id;
            counts[nids++] = 1;
        }
        const AttrDesc* d = find_desc(table, id, nth);
        if (!d) {
            if (!gd_skip(f, len))
                return -1;
            continue;
        }
        // Never more than the descriptor holds; lists take whole slots only.
        int ss = slot_size(d->type);
        int take = len < d->size ? len : d->size;
        if (ss)
            take -= take % ss;
        if (!gd_read(f, block + d->offset, take) || !gd_skip(f, len - take))
            return -1;
        if (ss)
            for (int i = take / ss; i < d->size / ss; i++)
                slot_defaults(block + d->offset + i * ss, d->type);
    }
    return total == 0 ? 0 : -1;
}

const char* gd_attr_next_tag(GobjTagCursor* c, const uint8_t* block, const AttrDesc* table,
                             int rows) {
    (void)table;
    auto* d = static_cast<const AttrDesc*>(c->position);
    while (d && d->id != -1) {
        int ss = slot_size(d->type);
        if (d->type == 5) {
            const char* text = reinterpret_cast<const char*>(block + d->offset + 4);
            c->position = ++d;
            if (text[0])
                return text;
        } else if (ss && rows > 0) {
            int row = c->row;
            const char* text = reinterpret_cast<const char*>(block + d->offset + row * ss + 4);
            c->row = int16_t((row + 1) % rows);
            if (c->row == 0)
                c->position = ++d;
            if (text[0])
                return text;
        } else {
            c->position = ++d;
        }
    }
    return nullptr;
}
