// attr: descriptor tables, attribute records, single attributes and the
// indexed groups of the animation classes.
#include "graphics/attr.h"

#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/gfs.h"
#include "base/tagname.h"
#include "platform/os/osl_bytes.h"

// ---------------------------------------------------------------------------
// Descriptor tables: {id, size, type, offset}

static const AttrDesc paint_table[] = {
    {1352, 54, 5, 0},    {1358, 54, 5, 1110}, {1359, 54, 5, 1164}, {1513, 54, 5, 1218},
    {1514, 54, 5, 1272}, {1896, 1056, 7, 54}, {-1, 0, 0, 0},
};

// Table order is the order of entries in a stored record, and id -1 ends the table. The 1056 bytes
// of 1896 are 16 slots of 66 bytes: a 54-byte tag reference followed by three 4-byte words.
static const AttrDesc bar_table[] = {
    {1352, 54, 5, 0},    {1512, 54, 5, 54},   {1510, 54, 5, 108},   {1511, 54, 5, 162},
    {1382, 4, 2, 216},   {1650, 4, 2, 220},   {1896, 1056, 7, 224}, {1358, 54, 5, 1280},
    {1359, 54, 5, 1334}, {1513, 54, 5, 1388}, {1514, 54, 5, 1442},  {-1, 0, 0, 0},
};

// Offsets need not rise from row to row: 1519 at 198 lies just before 1517 at 202. Bytes 58 to 89
// have no descriptor, so they are neither stored nor read.
static const AttrDesc message_table[] = {
    {1352, 54, 5, 0},    {1976, 4, 2, 54},    {1973, 54, 5, 90},    {1526, 54, 5, 144},
    {1517, 54, 5, 202},  {1519, 4, 2, 198},   {1518, 54, 5, 260},   {1520, 4, 2, 256},
    {1521, 54, 5, 318},  {1522, 4, 2, 314},   {1896, 1056, 7, 372}, {1358, 54, 5, 1428},
    {1359, 54, 5, 1482}, {1513, 54, 5, 1536}, {1514, 54, 5, 1590},  {-1, 0, 0, 0},
};

// The 592 bytes of 1530 are 8 slots of 74: a 54-byte reference, a 16-byte name and a 4-byte word.
static const AttrDesc symbol_table[] = {
    {1352, 54, 5, 0},   {1530, 592, 8, 54}, {1358, 54, 5, 646}, {1359, 54, 5, 700},
    {1513, 54, 5, 754}, {1514, 54, 5, 808}, {-1, 0, 0, 0},
};

static const AttrDesc input_table[] = {
    {1352, 54, 5, 0},   {1528, 4, 2, 54},   {1532, 4, 2, 58},   {1527, 4, 2, 62},
    {1525, 4, 2, 66},   {1976, 4, 2, 70},   {1510, 16, 6, 74},  {1512, 16, 6, 90},
    {1515, 32, 6, 106}, {1973, 54, 5, 138}, {1516, 54, 5, 192}, {1974, 54, 5, 246},
    {1975, 54, 5, 300}, {1517, 54, 5, 354}, {1519, 4, 2, 408},  {1518, 54, 5, 412},
    {1520, 4, 2, 466},  {1521, 54, 5, 470}, {1522, 4, 2, 524},  {1358, 54, 5, 528},
    {1359, 54, 5, 582}, {1513, 54, 5, 636}, {1514, 54, 5, 690}, {2021, 33, 6, 744},
    {2022, 81, 6, 777}, {-1, 0, 0, 0},
};

// The last row is not the end of the block: 1514 ends at 856, while 1621 ends at 1018.
static const AttrDesc chart_table[] = {
    {1607, 2, 1, 32},   {1608, 2, 1, 36},   {1613, 2, 1, 38},   {1614, 2, 1, 40},
    {1612, 2, 1, 42},   {1618, 2, 1, 44},   {1623, 2, 1, 48},   {2050, 2, 1, 50},
    {1629, 24, 4, 52},  {1622, 24, 4, 76},  {1600, 54, 5, 100}, {1606, 54, 5, 154},
    {1615, 54, 5, 208}, {1616, 54, 5, 262}, {1619, 54, 5, 856}, {1620, 54, 5, 910},
    {1621, 54, 5, 964}, {1609, 54, 5, 316}, {1611, 54, 5, 370}, {1605, 54, 5, 424},
    {1603, 54, 5, 478}, {1604, 54, 5, 532}, {1358, 54, 5, 640}, {1359, 54, 5, 694},
    {1513, 54, 5, 748}, {1514, 54, 5, 802}, {-1, 0, 0, 0},
};

// 1530 is a list here too, but with 58-byte slots, 16 of them: a reference and one 4-byte word.
// The same id therefore means different layouts in different classes.
static const AttrDesc pen_table[] = {
    {1633, 32, 6, 0},   {1634, 32, 6, 32},   {1635, 32, 6, 64},  {1352, 54, 5, 112},
    {1632, 54, 5, 166}, {1711, 4, 3, 220},   {1700, 4, 3, 224},  {1724, 4, 3, 1316},
    {1726, 4, 3, 1320}, {1510, 24, 4, 228},  {1512, 24, 4, 252}, {1637, 54, 5, 276},
    {1638, 54, 5, 330}, {1530, 928, 9, 384}, {-1, 0, 0, 0},
};

// 1684 appears twice, with 32 and 16 bytes. In a record the first entry with that id fills offset
// 312 and the second fills 344, so the order of these two rows matters. Single-attribute calls
// reach only the first.
static const AttrDesc antleg_table[] = {
    {1512, 24, 4, 0},   {1638, 54, 5, 24},  {1510, 24, 4, 78},  {1637, 54, 5, 102},
    {1680, 24, 4, 156}, {1681, 54, 5, 180}, {1682, 24, 4, 234}, {1683, 54, 5, 258},
    {1684, 32, 6, 312}, {1684, 16, 6, 344}, {1382, 4, 2, 360},  {1686, 4, 2, 364},
    {1690, 4, 2, 368},  {-1, 0, 0, 0},
};

static const AttrDesc single_tag_table[] = {
    {1352, 54, 5, 0},
    {-1, 0, 0, 0},
};

const AttrDesc* attr_table_of(int type) {
    switch (type) {
    case GT_PAINT:
        return paint_table;
    case GT_BAR:
        return bar_table;
    case GT_MESSAGE:
        return message_table;
    case GT_SYMBOL:
        return symbol_table;
    case GT_TINPUT:
    case GT_SINPUT:
        return input_table;
    case GT_CHART:
        return chart_table;
    case GT_PEN:
        return pen_table;
    case GT_ANTLEG:
        return antleg_table;
    case GT_RTGBEEP:
    case GT_RTGPRINT:
        return single_tag_table;
    default:
        // Null means the class has no table. attr_set, attr_get and attr_next_tag_ref accept that
        // and do nothing, but the record functions need a real table.
        return nullptr;
    }
}

int attr_block_size(int type) {
    const AttrDesc* d = attr_table_of(type);
    int end = 0;
    for (; d != nullptr && d->id != -1; ++d) {
        // Takes the furthest end over the rows, because offsets are not sorted and may leave gaps.
        // For the chart this gives 1018. A type without a table gives 0.
        if (d->offset + d->size > end) {
            end = d->offset + d->size;
        }
    }
    return end;
}

int attr_slot_size(int type) {
    switch (type) {
    case ATTR_LIST3:
        return ATTR_SLOT3_SIZE;
    case ATTR_LISTNAME:
        return ATTR_SLOTNAME_SIZE;
    case ATTR_LIST1:
        return ATTR_SLOT1_SIZE;
    default:
        // Zero doubles as the answer "not a list", which callers test before they divide by the
        // slot size.
        return 0;
    }
}

// Copies text into a field of size bytes, cut to size - 1, zero padded.
static void put_text(uint8_t* field, int size, const char* text) {
    std::memset(field, 0, (size_t)size);
    if (text != nullptr && size > 0) {
        size_t n = strnlen(text, (size_t)size - 1);
        std::memcpy(field, text, n);
    }
}

// Copies a field of size bytes out as a terminated text (buffer of size + 1).
static void get_text(char* out, const uint8_t* field, int size) {
    size_t n = strnlen((const char*)field, (size_t)size);
    std::memcpy(out, field, n);
    out[n] = 0;
}

// ---------------------------------------------------------------------------
// Defaults

static int slot_is_default(int type, const uint8_t* s) {
    // A slot with reference text is in use whatever its words hold.
    if (s[ATTR_TAGREF_TEXT] != 0) {
        return 0;
    }
    switch (type) {
    case ATTR_LIST3:
        return osl_get_i32(s + 54) == 63 && osl_get_i32(s + 58) == 48 &&
               osl_get_i32(s + 62) == 0;
    case ATTR_LISTNAME:
        return s[54] == 0 && osl_get_i32(s + 70) == 0;
    case ATTR_LIST1:
        return osl_get_i32(s + 54) == 63;
    default:
        return 1;
    }
}

static void slot_set_default_words(int type, uint8_t* s) {
    // Only the number words are set. The reference and the name keep what the block already held.
    switch (type) {
    case ATTR_LIST3:
        osl_put32(s + 54, 63);
        osl_put32(s + 58, 48);
        osl_put32(s + 62, 0);
        break;
    case ATTR_LISTNAME:
        osl_put32(s + 70, 0);
        break;
    case ATTR_LIST1:
        osl_put32(s + 54, 63);
        break;
    default:
        break;
    }
}

// Bytes of the value of d to store: 0 when the value is at its default.
static int stored_length(const AttrDesc* d, const uint8_t* v) {
    switch (d->type) {
    case ATTR_I16:
        return osl_get_i16(v) != 0 ? d->size : 0;
    case ATTR_I32:
    case ATTR_I32B:
        return osl_get_i32(v) != 0 ? d->size : 0;
    case ATTR_NUMTEXT:
        // The text behind the 8-byte number decides, not the number, so a typed "0" is still
        // stored.
        return v[8] != 0 ? d->size : 0;
    case ATTR_TAGREF:
        return v[ATTR_TAGREF_TEXT] != 0 ? d->size : 0;
    case ATTR_TEXT:
        return v[0] != 0 ? d->size : 0;
    case ATTR_LIST3:
    case ATTR_LISTNAME:
    case ATTR_LIST1: {
        int ss = attr_slot_size(d->type);
        int last = -1;
        for (int i = 0; i < d->size / ss; ++i) {
            if (!slot_is_default(d->type, v + i * ss)) {
                last = i;
            }
        }
        // Default slots at the end are dropped, while those between used slots stay so that
        // positions hold. With slots 0 and 3 of a 66-byte list in use, last is 3 and 264 bytes are
        // stored.
        return (last + 1) * ss;
    }
    default:
        return d->size;
    }
}

// ---------------------------------------------------------------------------
// Records

int attr_write_record(const uint8_t* block, const AttrDesc* table, GfsFile* f) {
    // Worst case: 4 bytes for the total, then a 4-byte header and the full size per descriptor.
    // stored_length never exceeds that size, so the writes below fit.
    int cap = 4;
    for (const AttrDesc* d = table; d->id != -1; ++d) {
        cap += 4 + d->size;
    }
    uint8_t* buf = (uint8_t*)std::malloc((size_t)cap);
    if (buf == nullptr) {
        return -1;
    }
    // Leaves room for the total, which is known only after the loop.
    int pos = 4;
    for (const AttrDesc* d = table; d->id != -1; ++d) {
        int len = stored_length(d, block + d->offset);
        if (len == 0) {
            continue;
        }
        // The id takes the low 12 bits and the type the top 4: id 1352 with type 5 gives 0x5548.
        osl_put16(buf + pos, (int16_t)(uint16_t)((d->id & 0xFFF) | (d->type & 0xF) << 12));
        osl_put16(buf + pos + 2, (int16_t)len);
        std::memcpy(buf + pos + 4, block + d->offset, (size_t)len);
        pos += 4 + len;
    }
    // The total leaves out its own 4 bytes. One stored tag reference gives 58 in a record of 62
    // bytes; a block with only defaults is written as a lone 0.
    osl_put32(buf, pos - 4);
    int ok = gfs_write(f, buf, pos) == pos;
    std::free(buf);
    return ok ? 0 : -1;
}

// Source of a record: a stream or a byte buffer.
struct AttrSrc {
    GfsFile* f;       // stream, or null
    const uint8_t* p; // buffer when f is null
    int n;            // buffer length
    int pos;          // bytes consumed
};

static int src_read(AttrSrc* s, void* out, int n) {
    if (n <= 0) {
        return 1;
    }
    if (s->f != nullptr) {
        if (gfs_read(s->f, out, n) != n) {
            return 0;
        }
    } else {
        // Compares with what is left, so a short buffer fails before anything is copied and pos
        // stays put.
        if (n > s->n - s->pos) {
            return 0;
        }
        std::memcpy(out, s->p + s->pos, (size_t)n);
    }
    s->pos += n;
    return 1;
}

static int src_skip(AttrSrc* s, int n) {
    uint8_t scratch[512];
    // Skips by reading, which works for a stream as well as a buffer and notices a premature end.
    // 1056 bytes go as 512, 512 and 32.
    while (n > 0) {
        int k = n < (int)sizeof scratch ? n : (int)sizeof scratch;
        if (!src_read(s, scratch, k)) {
            return 0;
        }
        n -= k;
    }
    return 1;
}

// The n-th (from 0) descriptor of table with id, or null.
static const AttrDesc* nth_desc(const AttrDesc* table, int id, int n) {
    for (const AttrDesc* d = table; d->id != -1; ++d) {
        // n drops only on rows whose id matches. For 1684 with n = 1, the row at offset 312 is
        // passed over and the one at 344 is returned.
        if (d->id == id && n-- == 0) {
            return d;
        }
    }
    return nullptr;
}

// Occurrences of id met so far in the record (ids are 12 bits).
struct SeenIds {
    uint8_t count[4096];
};

static int read_record(uint8_t* block, const AttrDesc* table, AttrSrc* s) {
    uint8_t w[4];
    if (!src_read(s, w, 4)) {
        return -1;
    }
    int32_t total = osl_get_i32(w);
    SeenIds seen;
    std::memset(&seen, 0, sizeof seen);
    while (total != 0) {
        // The total must reach exactly 0. A rest of 1 to 3 bytes, or a negative total, cannot hold
        // an entry header and fails the read. Values read before that stay in the block.
        if (total < 4 || !src_read(s, w, 4)) {
            return -1;
        }
        // The type bits are masked off and ignored; the table decides how the bytes are treated.
        int id = (uint16_t)osl_get_i16(w) & 0xFFF;
        int len = (uint16_t)osl_get_i16(w + 2);
        if (len > total - 4) {
            return -1; // the entry runs past the record
        }
        total -= len + 4;
        const AttrDesc* d = nth_desc(table, id, seen.count[id]);
        // Stops at 255 so the byte cannot wrap to 0, which would send a later entry back to the
        // first descriptor.
        if (seen.count[id] < 255) {
            seen.count[id]++;
        }
        // An id the table does not have, or has fewer times than the record, is skipped and
        // reading goes on.
        if (d == nullptr) {
            if (!src_skip(s, len)) {
                return -1;
            }
            continue;
        }
        int ss = attr_slot_size(d->type);
        int take = len < d->size ? len : d->size;
        if (ss > 0) {
            // Only whole slots are taken. With 66-byte slots, a length of 100 reads 66 bytes and
            // skips 34.
            take -= take % ss;
        }
        uint8_t* v = block + d->offset;
        // The part that does not fit is skipped as well, so the next header is read from the right
        // place.
        if (!src_read(s, v, take) || !src_skip(s, len - take)) {
            return -1;
        }
        if (ss > 0) {
            // Slots the writer dropped get their default words back: after 264 bytes of a 16-slot
            // list these are slots 4 to 15. An attribute with no entry in the record is not
            // touched at all, so the caller's block must already hold its defaults.
            for (int i = take / ss; i < d->size / ss; ++i) {
                slot_set_default_words(d->type, v + i * ss);
            }
        }
    }
    return 0;
}

int attr_read_record(uint8_t* block, const AttrDesc* table, GfsFile* f) {
    AttrSrc s = {f, nullptr, 0, 0};
    if (f == nullptr) {
        return -1;
    }
    return read_record(block, table, &s);
}

int attr_read_bytes(uint8_t* block, const AttrDesc* table, const uint8_t* data, int n, int* used) {
    AttrSrc s = {nullptr, data, n, 0};
    int r = read_record(block, table, &s);
    // Also set on failure, when it tells how far reading got.
    if (used != nullptr) {
        *used = s.pos;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Single attributes

static const AttrDesc* find_desc(const AttrDesc* table, int id) {
    // A null table finds nothing, and an id listed twice finds its first row.
    return table != nullptr ? nth_desc(table, id, 0) : nullptr;
}

// Sets a tag reference from its text: text, unresolved TagId, kind.
static void set_tagref(uint8_t* ref, const char* text) {
    // The text is stored first, because the kind is worked out from the stored and possibly
    // shortened copy.
    put_text(ref + ATTR_TAGREF_TEXT, ATTR_TAGREF_TEXT_MAX + 1, text);
    ref[0] = 0xFF; // low half of the TagId: unresolved
    ref[1] = 0xFF;
    ref[ATTR_TAGREF_KIND] = (uint8_t)(int8_t)tagname_classify((const char*)ref + ATTR_TAGREF_TEXT);
}

static double seconds_per_unit(int unit) {
    switch (unit) {
    case 2:
        return 60.0;
    case 3:
        return 3600.0;
    case 4:
        return 86400.0;
    default:
        return 1.0;
    }
}

static void set_numtext(const AttrDesc* table, const AttrDesc* d, uint8_t* block,
                        const char* text) {
    uint8_t* v = block + d->offset;
    // An empty 1622 is computed from the span in 1629 and its unit in 1623: a span of 8 with unit
    // 3 gives 28800. The text is filled in too, so stored_length sees a value. It is computed only
    // here; a later change of 1629 or 1623 does not update it.
    if (d->id == 1622 && text[0] == 0) {
        const AttrDesc* span = find_desc(table, 1629);
        const AttrDesc* unit = find_desc(table, 1623);
        double secs = 0;
        if (span != nullptr && unit != nullptr) {
            secs = osl_get_f64(block + span->offset) *
                   seconds_per_unit(osl_get_i16(block + unit->offset));
        }
        char buf[64];
        fmt_snprintf(buf, sizeof buf, "%-8.0lf", secs);
        osl_put_f64(v, secs);
        put_text(v + 8, 16, buf);
        return;
    }
    put_text(v + 8, 16, text);
    // Converts the stored text of at most 15 characters, not the argument, so number and text
    // agree.
    osl_put_f64(v, std::atof((const char*)v + 8));
}

static void set_slot(const AttrDesc* d, uint8_t* block, int row, const uint8_t* rec) {
    int ss = attr_slot_size(d->type);
    if (row < 0 || row >= d->size / ss) {
        return;
    }
    uint8_t* s = block + d->offset + row * ss;
    char text[ATTR_TAGREF_TEXT_MAX + 2];
    get_text(text, rec + ATTR_TAGREF_TEXT, ATTR_TAGREF_TEXT_MAX + 1);
    // The reference is rebuilt from its text alone. The TagId in rec is not taken over, so the
    // slot becomes unresolved even when only a word or the name has changed.
    set_tagref(s, text);
    if (d->type == ATTR_LISTNAME) {
        char name[17];
        get_text(name, rec + 54, 16);
        put_text(s + 54, 16, name);
        std::memcpy(s + 70, rec + 70, 4);
    } else {
        // Copies the words behind the reference: 12 bytes for a three-word slot, 4 for a one-word
        // slot.
        std::memcpy(s + 54, rec + 54, (size_t)(ss - 54));
    }
}

void attr_set(const AttrDesc* table, uint8_t* block, const GobjAttrReq* req) {
    if (req == nullptr || block == nullptr || req->value == nullptr) {
        return;
    }
    const AttrDesc* d = find_desc(table, req->id);
    if (d == nullptr) {
        return;
    }
    // Values come as text, also for the number types. For the list types the value is instead a
    // complete slot record, and row picks the slot.
    const char* text = (const char*)req->value;
    uint8_t* v = block + d->offset;
    switch (d->type) {
    case ATTR_I16:
        osl_put16(v, (int16_t)std::atoi(text));
        break;
    case ATTR_I32:
    case ATTR_I32B:
        osl_put32(v, (int32_t)std::atol(text));
        break;
    case ATTR_NUMTEXT:
        set_numtext(table, d, block, text);
        break;
    case ATTR_TAGREF:
        set_tagref(v, text);
        break;
    case ATTR_TEXT:
        put_text(v, d->size, text);
        break;
    case ATTR_LIST3:
    case ATTR_LISTNAME:
    case ATTR_LIST1:
        set_slot(d, block, req->row, (const uint8_t*)req->value);
        break;
    default:
        break;
    }
}

void attr_get(const AttrDesc* table, const uint8_t* block, const GobjAttrReq* req) {
    if (req == nullptr || block == nullptr || req->value == nullptr) {
        return;
    }
    const AttrDesc* d = find_desc(table, req->id);
    if (d == nullptr) {
        return;
    }
    // The caller's buffer must fit the type: 16 bytes for integers, one byte more than the field
    // for texts, a whole slot for lists. The size is not passed in.
    char* out = (char*)req->value;
    const uint8_t* v = block + d->offset;
    switch (d->type) {
    case ATTR_I16:
        fmt_snprintf(out, 16, "%d", (int)osl_get_i16(v));
        break;
    case ATTR_I32:
    case ATTR_I32B:
        fmt_snprintf(out, 16, "%d", (int)osl_get_i32(v));
        break;
    case ATTR_NUMTEXT:
        get_text(out, v + 8, 16);
        break;
    case ATTR_TAGREF:
        get_text(out, v + ATTR_TAGREF_TEXT, ATTR_TAGREF_TEXT_MAX + 1);
        break;
    case ATTR_TEXT:
        get_text(out, v, d->size);
        break;
    case ATTR_LIST3:
    case ATTR_LISTNAME:
    case ATTR_LIST1: {
        int ss = attr_slot_size(d->type);
        // A row out of range leaves the output as it was, so callers that may ask for one must
        // fill the buffer beforehand.
        if (req->row >= 0 && req->row < d->size / ss) {
            std::memcpy(out, v + req->row * ss, (size_t)ss);
        }
        break;
    }
    default:
        break;
    }
}

const uint8_t* attr_next_tag_ref(GobjTagCursor* cursor, const AttrDesc* table, const uint8_t* block,
                                 int slots) {
    if (cursor == nullptr || table == nullptr || block == nullptr) {
        return nullptr;
    }
    const AttrDesc* d = (const AttrDesc*)cursor->position;
    // A null position starts a new walk. After the last reference the position rests on the end
    // row, so further calls keep returning null until the caller resets it.
    if (d == nullptr) {
        d = table;
        cursor->row = 0;
    }
    while (d->id != -1) {
        const uint8_t* v = nullptr;
        int ss = attr_slot_size(d->type);
        if (d->type == ATTR_TAGREF) {
            v = block + d->offset;
            ++d;
        } else if (ss > 0) {
            // slots limits how many rows of a list are visited, never beyond what the list holds.
            int n = slots < d->size / ss ? slots : d->size / ss;
            int row = cursor->row;
            if (row < 0 || row >= n) {
                row = 0;
            }
            if (n > 0) {
                v = block + d->offset + row * ss;
            }
            // With n = 3, rows 0, 1 and 2 are visited; then row returns to 0 and the walk moves to
            // the next descriptor. With n = 0 the list is passed over.
            row = n > 0 ? row + 1 : 0;
            if (row >= n) {
                row = 0;
            }
            cursor->row = (int16_t)row;
            if (row == 0) {
                ++d;
            }
        } else {
            ++d;
        }
        // Saved before the text is tested, so a returned reference is not visited again by the
        // next call.
        cursor->position = d;
        if (v != nullptr && v[ATTR_TAGREF_TEXT] != 0) {
            cursor->text = (const char*)v + ATTR_TAGREF_TEXT;
            return v;
        }
    }
    cursor->position = d;
    cursor->text = nullptr;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Indexed groups

// Field of an indexed group: what the slot's field is.
enum { FIELD_TEXT, FIELD_WORD, FIELD_NAME };

// A group covers 16 consecutive ids, one per slot, and base 0 ends the list.
struct IndexedGroup {
    int16_t base;   // first id of the group
    int16_t field;  // FIELD_*
    int16_t offset; // offset of the field in the slot
};

// Id 1835 lies in the group starting at 1832, so it means the word at offset 58 of slot 3.
static const IndexedGroup list3_groups[] = {
    {1896, FIELD_TEXT, 4},
    {1800, FIELD_WORD, 54},
    {1832, FIELD_WORD, 58},
    {1864, FIELD_WORD, 62},
    {0, 0, 0},
};
// Ids run over 16 slots although the symbol list has 8. For the upper ones attr_get returns
// nothing and attr_set drops the change.
static const IndexedGroup symbol_groups[] = {
    {1896, FIELD_TEXT, 4},
    {1928, FIELD_NAME, 54},
    {1864, FIELD_WORD, 70},
    {0, 0, 0},
};
static const IndexedGroup pen_groups[] = {
    {1896, FIELD_TEXT, 4},
    {1800, FIELD_WORD, 54},
    {0, 0, 0},
};

// The groups of a class type and its list id; null for other classes.
static const IndexedGroup* groups_of(int type, int16_t* list_id, int* slot_size) {
    switch (type) {
    case GT_PAINT:
    case GT_BAR:
    case GT_MESSAGE:
        *list_id = 1896;
        *slot_size = ATTR_SLOT3_SIZE;
        // In these classes 1896 is both the list id and the first id of the text group. Sent
        // directly to the object it means a whole slot record; through the indexed functions it
        // means the text of slot 0.
        return list3_groups;
    case GT_SYMBOL:
        *list_id = 1530;
        *slot_size = ATTR_SLOTNAME_SIZE;
        return symbol_groups;
    case GT_PEN:
        *list_id = 1530;
        *slot_size = ATTR_SLOT1_SIZE;
        return pen_groups;
    default:
        return nullptr;
    }
}

static const IndexedGroup* find_group(const ObjRecord* obj, int id, int* slot, int16_t* list_id,
                                      int* slot_size) {
    if (obj == nullptr) {
        return nullptr;
    }
    const IndexedGroup* g = groups_of(gobj_type(obj), list_id, slot_size);
    for (; g != nullptr && g->base != 0; ++g) {
        if (id >= g->base && id < g->base + 16) {
            *slot = id - g->base;
            return g;
        }
    }
    return nullptr;
}

int gobj_indexed_attr_slot(const ObjRecord* obj, int id, int* slot) {
    int s = 0, ss = 0;
    int16_t list = 0;
    if (find_group(obj, id, &s, &list, &ss) == nullptr) {
        return 0;
    }
    if (slot != nullptr) {
        *slot = s;
    }
    return 1;
}

// The slot record of the indexed attribute id of obj into rec (message 96
// with the list id and the slot) and sub set up to send it back; the group,
// or null when id lies in none of the object's groups.
static const IndexedGroup* fetch_slot(ObjRecord* obj, int id, uint8_t rec[ATTR_SLOTNAME_SIZE],
                                      GobjAttrReq* sub) {
    int slot = 0, ss = 0;
    int16_t list = 0;
    const IndexedGroup* g = find_group(obj, id, &slot, &list, &ss);
    if (g == nullptr) {
        return nullptr;
    }
    // Cleared first because the object may leave the buffer untouched, as attr_get does for a row
    // out of range. The size is that of the largest slot, so it serves the three list types.
    std::memset(rec, 0, ATTR_SLOTNAME_SIZE);
    *sub = {list, (int16_t)slot, rec};
    gobj_send(nullptr, obj, GOM_GET_ATTR, sub);
    return g;
}

// Size of a text field of a slot.
static int field_text_size(const IndexedGroup* g) {
    return g->field == FIELD_TEXT ? ATTR_TAGREF_TEXT_MAX + 1 : 16;
}

int gobj_set_indexed_attr(ObjRecord* obj, const GobjAttrReq* req) {
    if (obj == nullptr || req == nullptr) {
        return 0;
    }
    uint8_t rec[ATTR_SLOTNAME_SIZE];
    GobjAttrReq sub;
    // One field is changed by reading the whole slot, editing it and sending it back, which keeps
    // the slot's other fields.
    const IndexedGroup* g = fetch_slot(obj, req->id, rec, &sub);
    if (g == nullptr) {
        // An id outside the groups is an ordinary attribute and is passed on unchanged.
        return gobj_send(nullptr, obj, GOM_SET_ATTR, (void*)req);
    }
    // A null value acts as empty text: it clears a text field and sets a word to 0.
    const char* text = req->value != nullptr ? (const char*)req->value : "";
    switch (g->field) {
    case FIELD_TEXT:
    case FIELD_NAME:
        put_text(rec + g->offset, field_text_size(g), text);
        break;
    default:
        osl_put32(rec + g->offset, (int32_t)std::atol(text));
        break;
    }
    return gobj_send(nullptr, obj, GOM_SET_ATTR, &sub);
}

int gobj_get_indexed_attr(ObjRecord* obj, const GobjAttrReq* req) {
    if (obj == nullptr || req == nullptr) {
        return 0;
    }
    int slot = 0;
    // Tested before the null check on value, so that ordinary attributes reach the object just as
    // they were asked.
    if (!gobj_indexed_attr_slot(obj, req->id, &slot)) {
        return gobj_send(nullptr, obj, GOM_GET_ATTR, (void*)req);
    }
    if (req->value == nullptr) {
        return 0;
    }
    uint8_t rec[ATTR_SLOTNAME_SIZE];
    GobjAttrReq sub;
    // g cannot be null here, because the same lookup has just succeeded.
    const IndexedGroup* g = fetch_slot(obj, req->id, rec, &sub);
    char* out = (char*)req->value;
    switch (g->field) {
    case FIELD_TEXT:
    case FIELD_NAME:
        get_text(out, rec + g->offset, field_text_size(g));
        break;
    default:
        fmt_snprintf(out, 16, "%d", (int)osl_get_i32(rec + g->offset));
        break;
    }
    return 1;
}

int attr_object_message(ObjRecord* o, int16_t msg, void* arg) {
    uint8_t* block = gobj_anim_block(o);
    auto* req = static_cast<GobjAttrReq*>(arg);
    // Reports the message as handled even when there is nothing to work on.
    if (!block || !req)
        return 1;
    // Anything other than GOM_SET_ATTR is treated as a read, so callers should pass only the two
    // attribute messages.
    if (msg == GOM_SET_ATTR)
        attr_set(attr_table_of(gobj_type(o)), block, req);
    else
        attr_get(attr_table_of(gobj_type(o)), block, req);
    return 1;
}
