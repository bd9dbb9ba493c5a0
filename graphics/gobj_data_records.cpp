// gobj_data_records: object records of COMPOSITE members.
//
// Interim: the drawing-file layer's gobj_read_list / gobj_write_list take
// this place when they exist.  Record form (little-endian): class name 16
// bytes; object header 100 bytes (80 bytes and an i16 flags word below minor
// version 5); i32 attached count when the flags have any of 0x10110; the
// class data (messages 11 / 10); the attached records.
#include <cstdlib>
#include <cstring>

#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data_int.h"

// Writes a list of objects as consecutive records and rebuilds the list from them. The writer
// emits the current header form, while the reader picks the old or the current form from the
// drawing's minor version. Class data is left to the object itself, through GOM_WRITE and GOM_READ
// on the same stream, so a procedure must consume exactly what it wrote or the following record is
// misread. Attached objects make both directions recursive. The list functions return the number
// of objects handled, or -1 at the first failure.
enum { HEADER_BYTES = 100, OLD_HEADER_BYTES = 80 };

static void header_to_bytes(const ObjRecord* o, uint8_t* b) {
    std::memcpy(b, o->id, 16);
    // The order is the stored order: 15 words from offset 16 end at 16 + 60 = 76, where the layer
    // begins. header_from_bytes relies on the same positions.
    const int32_t words[] = {o->rect.x1,
                             o->rect.y1,
                             o->rect.x2,
                             o->rect.y2,
                             int32_t(o->fill.pattern),
                             int32_t(o->fill.reserved),
                             int32_t(o->fill.colour),
                             int32_t(o->fill.background),
                             o->line.style,
                             o->line.reserved,
                             o->line.colour,
                             o->line.width,
                             o->origin_x,
                             o->origin_y,
                             o->rotation};
    for (int i = 0; i < 15; i++)
        gd_put32(b + 16 + 4 * i, words[i]);
    gd_put16(b + 76, o->layer);
    gd_put16(b + 78, int16_t(o->spare));
    gd_put32(b + 80, int32_t(o->flags));
    std::memcpy(b + 84, o->name, 16);
}

static void header_from_bytes(ObjRecord* o, const uint8_t* b, int old_form) {
    std::memcpy(o->id, b, 16);
    int32_t w[15];
    for (int i = 0; i < 15; i++)
        w[i] = gd_get32(b + 16 + 4 * i);
    o->rect = {w[0], w[1], w[2], w[3]};
    o->fill = {uint32_t(w[4]), uint32_t(w[5]), uint32_t(w[6]), uint32_t(w[7])};
    o->line = {w[8], w[9], w[10], w[11]};
    o->origin_x = w[12];
    o->origin_y = w[13];
    o->rotation = w[14];
    o->layer = gd_get16(b + 76);
    o->spare = uint16_t(gd_get16(b + 78));
    if (old_form) {
        // The 16-bit word widens with its sign, so 0x8000 becomes 0xFFFF8000. Bit 0x10000 is then
        // set too, which makes read_record expect an attached count.
        o->flags = uint32_t(int32_t(gd_get16(b + 80))); // sign-extended
        // The old form stores no name, so it is derived from the id: "#12" gives "h12".
        std::memcpy(o->name, o->id, 16);
        if (o->name[0] == '#')
            o->name[0] = 'h';
    } else {
        o->flags = uint32_t(gd_get32(b + 80));
        std::memcpy(o->name, b + 84, 16);
    }
}

static int list_length(const ObjRecord* first) {
    int n = 0;
    for (const ObjRecord* o = first; o; o = o->next)
        n++;
    return n;
}

static int write_record(DrawingRecord* d, GfsFile* f, ObjRecord* o) {
    uint8_t b[HEADER_BYTES];
    header_to_bytes(o, b);
    if (!gd_write(f, o->cls->name, 16) || !gd_write(f, b, HEADER_BYTES))
        return -1;
    // The count goes before the class data and the attached records after it. A flagged object
    // with no attached objects still writes a count of 0, because the reader decides by the flag
    // alone.
    int with_attached = (o->flags & GOBJ_F_STORE_ATTACHED) != 0;
    if (with_attached && !gd_write_i32(f, list_length(o->first_attached)))
        return -1;
    if (gobj_send(d, o, GOM_WRITE, f) == 0)
        return -1;
    if (with_attached) {
        int n = gd_write_list(d, f, o->first_attached);
        if (n < 0)
            return -1;
        o->attached_count = n;
    }
    return 0;
}

int gd_write_list(DrawingRecord* d, GfsFile* f, ObjRecord* first) {
    int n = 0;
    for (ObjRecord* o = first; o; o = o->next, n++)
        if (write_record(d, f, o) != 0)
            return -1;
    return n;
}

static ObjRecord* read_record(DrawingRecord* d, ObjRecord* parent, GfsFile* f) {
    char name[17] = {};
    if (!gd_read(f, name, 16))
        return nullptr;
    ObjRecord* o = gobj_create(d, name);
    if (!o)
        return nullptr;
    uint8_t b[HEADER_BYTES] = {};
    int old_form = gd_minor(d) < 5;
    int ok = gd_read(f, b, old_form ? OLD_HEADER_BYTES + 2 : HEADER_BYTES);
    int32_t count = 0;
    if (ok) {
        header_from_bytes(o, b, old_form);
        if (o->flags & GOBJ_F_STORE_ATTACHED)
            ok = gd_read_i32(f, &count);
    }
    // Outside run mode the drawing's highest object number follows the ids read: "#42" raises
    // last_object_number from 17 to 42, and a lower number leaves it alone.
    if (ok && d && !gobj_run_mode) {
        if (o->id[0] == '#') {
            char num[17] = {};
            std::memcpy(num, o->id + 1, 15);
            long n = std::strtol(num, nullptr, 10);
            if (n > d->last_object_number && n <= 0x7FFFFFFF)
                d->last_object_number = int32_t(n);
        } else if (o->id[0] == 0) {
            d->flags |= DRW_F_UNNAMED;
        }
    }
    if (ok) {
        // The parent is set before GOM_READ, so the class procedure can already see it.
        o->parent = parent;
        ok = gobj_send(d, o, GOM_READ, f) != 0;
    }
    if (ok && count != 0) {
        int n = gd_read_list(d, f, o, &o->first_attached, count);
        // Counted from the list, not taken from the file, since gd_read_list drops dummies.
        o->attached_count = list_length(o->first_attached);
        ok = n >= 0;
    }
    if (!ok) {
        gobj_destroy(d, o);
        return nullptr;
    }
    return o;
}

// Appends to head, so objects read before a failure stay in the list and belong to its owner even
// though -1 is returned.
int gd_read_list(DrawingRecord* d, GfsFile* f, ObjRecord* parent, ObjRecord** head, int count) {
    int kept = 0;
    for (int i = 0; i < count; i++) {
        ObjRecord* o = read_record(d, parent, f);
        if (!o)
            return -1;
        // A dummy's record must be read in full before it is dropped, otherwise the stream would
        // not stand at the next record.
        if (gobj_type(o) == GT_DUMMY) {
            gobj_destroy(d, o);
            continue;
        }
        // Only the low seven bits of a colour are kept: 200 becomes 72.
        o->fill.colour &= 0x7F;
        o->fill.background &= 0x7F;
        o->line.colour &= 0x7F;
        gobj_append(head, o);
        kept++;
    }
    return kept;
}
