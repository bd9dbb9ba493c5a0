// gobj_data_misc: CTOBJ, DUMMY, TVR and LEGEND storage, and the deep copy of
// class data (message 64) for every class this module lays out.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/mem.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data_int.h"
#include "graphics/legend.h"

// Handles the messages of four object classes and makes deep copies of class data. Each class
// procedure switches on the message, and the message decides whether arg is a file, a copy target
// or an attribute request. File work goes through the gd_ helpers, so a short read or write comes
// back as 0, while 1 means done and -1 answers GOM_STATIC in CTOBJ and TVR. The copy code at the
// end first picks out animation classes, then chooses by type, giving the target its own blocks
// where it handles owned pointers.
template <typename T> static T* data_of(ObjRecord* o) {
    return static_cast<T*>(gobj_data(o));
}

// The caller owns the block. Null comes back only when the allocation fails; a null src still
// yields a block, with nothing copied into it.
static void* dup_bytes(const void* src, size_t n) {
    void* p = gobj_mem_alloc(n);
    if (p && src)
        std::memcpy(p, src, n);
    return p;
}

// ---------------------------------------------------------------------------
// CTOBJ

CtObjItem* ctobj_item_new(CtObjData* data, int32_t width) {
    // A negative width is refused here, which ctobj_read relies on when it passes a width straight
    // from the file.
    if (!data || width < 0)
        return nullptr;
    auto* it = static_cast<CtObjItem*>(gobj_mem_alloc(sizeof(CtObjItem)));
    if (!it)
        return nullptr;
    it->width = width;
    // One byte more than width, and ctobj_copy copies that extra byte too.
    it->value = static_cast<char*>(gobj_mem_alloc(size_t(width) + 1));
    if (!it->value) {
        // The item is not linked yet, so freeing it leaves the list as it was.
        gobj_mem_free(it);
        return nullptr;
    }
    // Walking the links rather than the items lets an empty list and a filled one take the same
    // path. Adding at the end keeps the items in the order they are written and read.
    CtObjItem** tail = &data->items;
    while (*tail)
        tail = &(*tail)->next;
    *tail = it;
    data->item_count++;
    return it;
}

// The prefix is repeated before each item: with prefix " " and items "ab" and "c" the line is
// "ab" "c". The precision stops at width characters, or sooner at a zero byte. Returns 0, or -1
// for another object type, a null file or a failed write.
int ctobj_print_items(ObjRecord* obj, FILE* file, const char* prefix) {
    if (gobj_type(obj) != GT_CTOBJ || !file)
        return -1;
    auto* c = data_of<CtObjData>(obj);
    for (const CtObjItem* it = c->items; it; it = it->next) {
        const char* v = it->value ? it->value : "";
        if (std::fprintf(file, "%s\"%.*s\"", prefix ? prefix : "", int(it->width), v) < 0)
            return -1;
    }
    return std::fputc('\n', file) == EOF ? -1 : 0;
}

// Leaves an empty but usable record, so ctobj_read can fill it again straight afterwards.
static void ctobj_free(CtObjData* c) {
    gobj_mem_free(c->value);
    c->value = nullptr;
    c->value_length = 0;
    while (c->items) {
        CtObjItem* next = c->items->next;
        gobj_mem_free(c->items->value);
        gobj_mem_free(c->items);
        c->items = next;
    }
    c->item_count = 0;
}

static int ctobj_write(CtObjData* c, GfsFile* f) {
    // The list itself is counted rather than trusting item_count, so the stored number matches the
    // records that follow.
    int32_t items = 0;
    for (CtObjItem* it = c->items; it; it = it->next)
        items++;
    // The leading length leaves itself out and adds 8 for the value length and the item count: a
    // 5-byte value stores 13, then 5, the bytes and the count. The item records are not included
    // in it.
    if (!gd_write_i32(f, c->value_length + 8) || !gd_write_i32(f, c->value_length) ||
        !gd_write(f, c->value, c->value_length) || !gd_write_i32(f, items))
        return 0;
    // The 16 is 4 bytes of width, 1 of kind and 11 of column, so an item of width 10 stores a
    // length of 26.
    for (CtObjItem* it = c->items; it; it = it->next)
        if (!gd_write_i32(f, it->width + 16) || !gd_write_i32(f, it->width) ||
            !gd_write(f, it->value, it->width) || !gd_write(f, &it->kind, 1) ||
            !gd_write(f, it->column, 11))
            return 0;
    return 1;
}

static int ctobj_read(CtObjData* c, GfsFile* f) {
    // Old contents are released first, so c must hold valid or null pointers on entry. After a
    // failed read, the parts already loaded stay attached to c.
    ctobj_free(c);
    int32_t rec, len, items;
    // The record length is read only to step past it; len decides how much follows.
    if (!gd_read_i32(f, &rec) || !gd_read_i32(f, &len) || len < 0)
        return 0;
    c->value = static_cast<uint8_t*>(gobj_mem_alloc(size_t(len) + 1));
    if (!c->value)
        return 0;
    // Set only once the buffer exists, so the length never describes a missing value.
    c->value_length = len;
    if (!gd_read(f, c->value, len) || !gd_read_i32(f, &items) || items < 0)
        return 0;
    for (int32_t i = 0; i < items; i++) {
        int32_t width;
        if (!gd_read_i32(f, &rec) || !gd_read_i32(f, &width))
            return 0;
        CtObjItem* it = ctobj_item_new(c, width);
        if (!it || !gd_read(f, it->value, width) || !gd_read(f, &it->kind, 1) ||
            !gd_read(f, it->column, 11))
            return 0;
    }
    return 1;
}

// The target is blanked without freeing anything, so it must not own data yet. On failure it keeps
// the parts copied so far.
static int ctobj_copy(const CtObjData* s, CtObjData* t) {
    *t = CtObjData{};
    if (s->value) {
        t->value = static_cast<uint8_t*>(dup_bytes(s->value, size_t(s->value_length) + 1));
        if (!t->value)
            return 0;
    }
    t->value_length = s->value_length;
    // ctobj_item_new links each copy and counts it, which rebuilds item_count.
    for (CtObjItem* it = s->items; it; it = it->next) {
        CtObjItem* n = ctobj_item_new(t, it->width);
        if (!n)
            return 0;
        std::memcpy(n->value, it->value, size_t(it->width) + 1);
        n->kind = it->kind;
        std::memcpy(n->column, it->column, 11);
    }
    return 1;
}

// Attribute 2200 is the length of the value as decimal text, 2201 its bytes. Returns 0 for other
// ids or a request without a buffer.
static int ctobj_attr(CtObjData* c, int16_t msg, GobjAttrReq* r) {
    if (!r || !r->value)
        return 0;
    char* text = static_cast<char*>(r->value);
    if (r->id == 2200) {
        if (msg == GOM_GET_ATTR) {
            fmt_snprintf(text, 16, "%d", int(c->value_length));
        } else {
            int n = std::atoi(text);
            if (n < 0)
                n = 0;
            // The new buffer is allocated before the old one is freed, so a failed allocation
            // leaves the value unchanged.
            auto* v = static_cast<uint8_t*>(gobj_mem_alloc(size_t(n) + 1));
            if (!v)
                return 0;
            // Keeps the part common to both lengths: "abcdef" cut to 4 stays "abcd".
            if (c->value)
                std::memcpy(v, c->value, size_t(n < c->value_length ? n : c->value_length));
            gobj_mem_free(c->value);
            c->value = v;
            c->value_length = n;
        }
        return 1;
    }
    if (r->id == 2201) {
        if (msg == GOM_GET_ATTR) {
            if (c->value)
                std::memcpy(text, c->value, size_t(c->value_length));
            // The terminator goes after the value, so the caller's buffer needs value_length plus
            // one bytes.
            text[c->value_length] = 0;
        } else if (c->value) {
            // Overwrites in place without resizing. Exactly value_length bytes are taken from the
            // request, so a new length has to be set through 2200 first.
            std::memcpy(c->value, text, size_t(c->value_length));
        }
        return 1;
    }
    return 0;
}

// Messages that need no work here answer 1, to tell them apart from unhandled ones, which answer
// 0.
int ctobj_proc(DrawingRecord*, ObjRecord* o, int16_t msg, void* arg) {
    auto* c = data_of<CtObjData>(o);
    switch (msg) {
    case GOM_CREATE:
    case GOM_PREPARE:
    case GOM_DRAW:
    case GOM_BOUNDS:
    case GOM_RT_CONNECT:
    case GOM_RT_VALUE:
        return 1;
    case GOM_DESTROY:
        ctobj_free(c);
        return 1;
    case GOM_WRITE:
        return ctobj_write(c, static_cast<GfsFile*>(arg));
    case GOM_READ:
        return ctobj_read(c, static_cast<GfsFile*>(arg));
    case GOM_COPY_DATA:
        return ctobj_copy(c, static_cast<CtObjData*>(arg));
    case GOM_STATIC:
        return -1;
    case GOM_SET_ATTR:
    case GOM_GET_ATTR:
        return ctobj_attr(c, msg, static_cast<GobjAttrReq*>(arg));
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// DUMMY: stands for an unknown class; its class data is skipped.

static int skip_block(GfsFile* f) {
    // A block is a 32-bit length followed by that many bytes; a negative length is refused.
    int32_t n;
    return gd_read_i32(f, &n) && n >= 0 && gd_skip(f, n);
}

int dummy_proc(DrawingRecord* d, ObjRecord*, int16_t msg, void* arg) {
    // The length word that skipping depends on is read by the TVR and LEGEND code only for minor
    // versions above 2, so older drawings get 0 for every message.
    if (drw_minor(d) <= 2)
        return 0;
    switch (msg) {
    case GOM_CREATE:
        return 1;
    case GOM_READ: {
        auto* f = static_cast<GfsFile*>(arg);
        // Two length-prefixed blocks stand one after the other, and the second is tried only if
        // the first was skipped whole.
        return skip_block(f) && skip_block(f);
    }
    case GOM_WRITE:
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// TVR: the 334 bytes as they stand.

enum { TVR_BYTES = 334, TVR_OLD_BYTES = 332 };

// The four numbers take bytes 0 to 7. The other 326 are copied as one run that starts at templ and
// goes on through the fields behind it, so it depends on the layout asserted below.
static void tvr_to_bytes(const TvrData* t, uint8_t* b) {
    osl_put16(b + 0, t->target);
    osl_put16(b + 2, t->a1991);
    osl_put16(b + 4, t->a1992[0]);
    osl_put16(b + 6, t->a1992[1]);
    std::memcpy(b + 8, t->templ, TVR_BYTES - 8); // the character fields and the pad byte
}

static void tvr_from_bytes(TvrData* t, const uint8_t* b) {
    t->target = osl_get_i16(b + 0);
    t->a1991 = osl_get_i16(b + 2);
    t->a1992[0] = osl_get_i16(b + 4);
    t->a1992[1] = osl_get_i16(b + 6);
    std::memcpy(t->templ, b + 8, TVR_BYTES - 8);
}

// The single-run copies above and the fixed offsets used when reading old records hold only while
// these sizes and offsets do.
static_assert(sizeof(TvrData) == TVR_BYTES, "TVR class data is 334 bytes");
static_assert(offsetof(TvrData, a2001) == 322 && offsetof(TvrData, a2002) == 327,
              "TVR field offsets");

// While nonzero, setting attribute 1994 changes only the TVR's own field and is not passed to the
// parent.
int gobj_import_running = 0;

// The character field of attribute id (1993..2002) and its size; null for
// any other id.
static char* tvr_field(TvrData* t, int16_t id, size_t* size) {
    // The rows must stay in id order, since the id less 1993 is the index: 1996 picks row 3,
    // a1996.
    struct Field {
        char* at;
        size_t size;
    } fields[] = {{t->templ, sizeof t->templ},     {t->resolved, sizeof t->resolved},
                  {t->a1995, sizeof t->a1995},     {t->a1996, sizeof t->a1996},
                  {t->a1997, sizeof t->a1997},     {t->a1998, sizeof t->a1998},
                  {t->a1999, sizeof t->a1999},     {t->a2000, sizeof t->a2000},
                  {t->a2001, sizeof t->a2001},     {t->a2002, sizeof t->a2002}};
    if (id < 1993 || id > 2002)
        return nullptr;
    *size = fields[id - 1993].size;
    return fields[id - 1993].at;
}

// Attribute 95: set from text.  The character fields take at most their
// size from the text and are zero-padded.
static int tvr_set(ObjRecord* o, TvrData* t, const GobjAttrReq* req) {
    const char* text = static_cast<const char*>(req->value);
    if (!text)
        return 0;
    size_t size = 0;
    if (char* field = tvr_field(t, req->id, &size)) {
        // A text as long as the field fills it with no terminator, which is why tvr_get also
        // measures with strnlen.
        size_t n = strnlen(text, size);
        std::memset(field, 0, size);
        std::memcpy(field, text, n);
        // Setting the resolved text also sets the parent's attribute numbered by target, so target
        // has to be set beforehand.
        if (req->id == 1994 && !gobj_import_running && o->parent) {
            GobjAttrReq up = {t->target, 0, t->resolved};
            gobj_set_indexed_attr(o->parent, &up);
            // Marks the parent and every ancestor above it, not just the object that took the
            // value.
            for (ObjRecord* a = o->parent; a; a = a->parent)
                a->flags |= GOBJ_F_DYNAMIC | GOBJ_F_SCRIPTED;
        }
        return 1;
    }
    switch (req->id) {
    case 1990:
        t->target = int16_t(std::atoi(text));
        return 1;
    case 1991:
        t->a1991 = int16_t(std::atoi(text));
        return 1;
    case 1992: {
        t->a1992[0] = int16_t(std::atoi(text));
        // Two numbers parted by a blank: "3 7" gives 3 and 7, while "3" alone gives 3 and 0.
        const char* blank = std::strchr(text, ' ');
        t->a1992[1] = int16_t(blank ? std::atoi(blank + 1) : 0);
        return 1;
    }
    default:
        return 0;
    }
}

// Attribute 96: get as text.  A character field is copied up to its size
// and terminated: the buffer holds the field's size plus one.
static int tvr_get(TvrData* t, GobjAttrReq* req) {
    char* out = static_cast<char*>(req->value);
    size_t size = 0;
    if (const char* field = tvr_field(t, req->id, &size)) {
        if (!out)
            return 0;
        size_t n = strnlen(field, size);
        std::memcpy(out, field, n);
        out[n] = 0;
        return 1;
    }
    switch (req->id) {
    case 1990:
    case 1991:
        // The number is also returned in row, so a caller may pass no buffer and still get it.
        req->row = req->id == 1990 ? t->target : t->a1991;
        if (out)
            std::snprintf(out, 16, "%d", int(req->row));
        return 1;
    case 1992:
        if (out)
            std::snprintf(out, 16, "%d %d", int(t->a1992[0]), int(t->a1992[1]));
        return 1;
    default:
        return 0;
    }
}

int tvr_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    auto* t = data_of<TvrData>(o);
    // Meaningful only for GOM_READ and GOM_WRITE; other messages use arg as something else.
    auto* f = static_cast<GfsFile*>(arg);
    uint8_t b[TVR_BYTES] = {};
    switch (msg) {
    case GOM_CREATE:
    case GOM_DESTROY:
    case GOM_PREPARE:
    case GOM_DRAW:
    case GOM_BOUNDS:
        return 1;
    case GOM_WRITE:
        tvr_to_bytes(t, b);
        return gd_write_i32(f, TVR_BYTES) && gd_write(f, b, TVR_BYTES);
    case GOM_READ: {
        int32_t len;
        // The length is read to step past it; the minor version, not this word, decides the record
        // size.
        if (drw_minor(d) > 2 && !gd_read_i32(f, &len))
            return 0;
        if (drw_minor(d) > 3) {
            if (!gd_read(f, b, TVR_BYTES))
                return 0;
        } else {
            uint8_t old[TVR_OLD_BYTES];
            if (!gd_read(f, old, TVR_OLD_BYTES))
                return 0;
            // Spreads the 332-byte form over the current layout: old 0 to 320 stay, old 322 to 325
            // stay, old 326 to 331 move to 327, where a2002 starts. Old byte 321 is dropped, and
            // bytes 321, 326 and 333 of b keep their initial zeros.
            std::memcpy(b, old, 321);
            std::memcpy(b + 322, old + 322, 4);
            std::memcpy(b + 327, old + 326, 6);
        }
        tvr_from_bytes(t, b);
        return 1;
    }
    case GOM_COPY_DATA:
        // The numbers and character fields lie inside the record, so a flat copy is a complete
        // one.
        std::memcpy(arg, t, sizeof(TvrData));
        return 1;
    case GOM_STATIC:
        return -1;
    case GOM_SET_ATTR:
        return arg ? tvr_set(o, t, static_cast<GobjAttrReq*>(arg)) : 0;
    case GOM_GET_ATTR:
        return arg ? tvr_get(t, static_cast<GobjAttrReq*>(arg)) : 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// LEGEND: frame and label text block are stored, the scale values are not.

enum { LEGEND_STORED = 108, LEGEND_OLD_BYTES = 198 };

int legend_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    auto* l = data_of<LegendData>(o);
    auto* f = static_cast<GfsFile*>(arg);
    uint8_t b[LEGEND_OLD_BYTES] = {};
    switch (msg) {
    case GOM_CREATE:
        o->line.width = 1;
        l->from = 0.0;
        l->to = 100.0;
        l->major = 20.0;
        l->minor = 5.0;
        l->margin = 0;
        // Six bytes are the five characters of the format and its terminator.
        std::memcpy(l->format, "%3.0f", 6);
        l->step_mode = 1;
        l->label_kind = 0;
        l->orientation = -1;
        return 1;
    case GOM_DESTROY:
        legend_labels_free(l);
        return 1;
    case GOM_WRITE:
        osl_put32(b + 0, l->x0);
        osl_put32(b + 4, l->y0);
        osl_put32(b + 8, l->x1);
        osl_put32(b + 12, l->y1);
        // Frame and image make up the stored size: 16 bytes of corners plus 92 of text image is
        // 108.
        gd_text_to_bytes(&l->text, b + 16);
        return gd_write_i32(f, LEGEND_STORED) && gd_write(f, b, LEGEND_STORED);
    case GOM_READ: {
        int32_t len;
        if (drw_minor(d) > 2 && !gd_read_i32(f, &len))
            return 0;
        gd_text_to_bytes(&l->text, b + 16);
        // Versions below 0x102 store 198 bytes, with the text image in the last 92, from byte 106.
        if (!d || d->version >= 0x102) {
            if (!gd_read(f, b, LEGEND_STORED))
                return 0;
        } else {
            if (!gd_read(f, b, LEGEND_OLD_BYTES))
                return 0;
            // Source 106 to 197 and target 16 to 107 overlap by two bytes, so memmove is required.
            // The corners in bytes 0 to 15 are not touched.
            std::memmove(b + 16, b + 106, GD_TEXT_IMAGE);
        }
        l->x0 = osl_get_i32(b + 0);
        l->y0 = osl_get_i32(b + 4);
        l->x1 = osl_get_i32(b + 8);
        l->y1 = osl_get_i32(b + 12);
        // Takes the layout fields from the image but keeps the object's own text pointer.
        gd_text_from_bytes(&l->text, b + 16);
        return 1;
    }
    case GOM_COPY_DATA: {
        // The copy gets its own label table (the table belongs to its legend).
        auto* t = static_cast<LegendData*>(arg);
        std::memcpy(t, l, sizeof(LegendData));
        // Cleared before the allocation, so a failure leaves the copy without labels rather than
        // sharing the source's table.
        t->labels = nullptr;
        t->label_count = 0;
        if (l->labels && l->label_count > 0) {
            t->labels = static_cast<char*>(
                dup_bytes(l->labels, size_t(l->label_count) * LEGEND_LABEL_CHARS));
            if (!t->labels)
                return 0;
            t->label_count = l->label_count;
        }
        return 1;
    }
    default:
        return legend_shape_proc(d, o, msg, arg);
    }
}

// ---------------------------------------------------------------------------
// Deep copy of class data (message 64)

static int copy_anim(ObjRecord* o, void* target) {
    const AnimClassInfo* info = gobj_anim_info(gobj_type(o));
    size_t size = o->cls->mem_size;
    std::memcpy(target, gobj_data(o), size);
    // For these two types the flat copy is the whole job; the block handling below does not apply
    // to them.
    if (gobj_type(o) == GT_RTGBEEP || gobj_type(o) == GT_RTGPRINT)
        return 1;
    // Run-time data is not copied; the copy gets its own block.
    auto* a = static_cast<AnimData*>(target);
    // Everything behind the common AnimData part is zeroed. The steps below then put back the few
    // fields that must survive, so they have to come after this line: the tags of bars, messages
    // and charts, and the chart options.
    std::memset(static_cast<uint8_t*>(target) + sizeof(AnimData), 0, size - sizeof(AnimData));
    if (auto* bar = gobj_type(o) == GT_BAR ? static_cast<BarData*>(target) : nullptr)
        std::memcpy(bar->tag, static_cast<BarData*>(gobj_data(o))->tag, sizeof bar->tag);
    if (auto* m = gobj_type(o) == GT_MESSAGE ? static_cast<MessageData*>(target) : nullptr)
        std::memcpy(m->tag, static_cast<MessageData*>(gobj_data(o))->tag, sizeof m->tag);
    if (auto* c = gobj_type(o) == GT_CHART ? static_cast<ChartData*>(target) : nullptr) {
        auto* s = static_cast<ChartData*>(gobj_data(o));
        std::memcpy(c->tag, s->tag, sizeof c->tag);
        c->options = s->options;
    }
    const uint8_t* src = static_cast<AnimData*>(gobj_data(o))->block;
    // The flat copy left the source's block pointer here. It is dropped before allocating so that
    // a failure cannot leave two objects owning one block.
    a->block = nullptr;
    if (src) {
        // The size comes from the class information, not from the object.
        a->block = static_cast<uint8_t*>(dup_bytes(src, size_t(info->block_bytes)));
        if (!a->block)
            return 0;
    }
    return 1;
}

static int copy_composite(DrawingRecord* d, ObjRecord* o, CompositeData* t) {
    auto* s = data_of<CompositeData>(o);
    *t = CompositeData{};
    t->flags = s->flags;
    if (s->extra) {
        t->extra = dup_bytes(s->extra, 28);
        if (!t->extra)
            return 0;
    }
    // Members are cloned one by one, and count rises only after a clone is linked, so it matches
    // the list even when a later clone fails.
    for (ObjRecord* m = s->first; m; m = m->next) {
        ObjRecord* c = gobj_clone(d, m);
        if (!c)
            return 0;
        gobj_append(&t->first, c);
        t->count++;
    }
    return 1;
}

// The target needs room for the class's mem_size bytes and must not own anything, because it is
// overwritten without being freed. Returns 1, or 0 on a missing argument or a failed copy.
int gobj_copy_class_data(DrawingRecord* d, ObjRecord* o, void* target) {
    if (!o || !target || !o->cls)
        return 0;
    size_t size = o->cls->mem_size;
    int type = gobj_type(o);
    if (gobj_anim_info(type))
        return copy_anim(o, target);
    switch (type) {
    case GT_POLYGON: {
        auto* t = static_cast<PolygonData*>(target);
        auto* s = data_of<PolygonData>(o);
        *t = *s;
        // The assignment copied the source's pointer, so it is cleared before the copy gets its
        // own points.
        t->points = nullptr;
        if (s->points && s->count > 0) {
            // Eight bytes per point, so 3 points take 24.
            t->points = static_cast<GobjPoint*>(dup_bytes(s->points, size_t(s->count) * 8));
            if (!t->points) {
                // No points were copied, so the count must not promise them.
                t->count = 0;
                return 0;
            }
        }
        return 1;
    }
    case GT_TEXT: {
        auto* t = static_cast<TextBlock*>(target);
        auto* s = data_of<TextBlock>(o);
        *t = *s;
        t->text = nullptr;
        if (s->text) {
            // Sized by capacity rather than length, so the copy has the same room to grow: a
            // capacity of 20 copies 21 bytes.
            t->text = static_cast<char*>(dup_bytes(s->text, size_t(s->capacity) + 1));
            if (!t->text) {
                t->length = t->capacity = 0;
                return 0;
            }
        }
        return 1;
    }
    case GT_ROOT: {
        auto* t = static_cast<RootData*>(target);
        auto* s = data_of<RootData>(o);
        *t = *s;
        // Both pointers are cleared before either allocation. If the colours fail, the target is
        // not left pointing at the source's security bytes.
        t->colours = nullptr;
        t->security = nullptr;
        if (s->colours && s->colour_count > 0) {
            // Four bytes per colour, so 16 colours take 64.
            t->colours = static_cast<uint32_t*>(dup_bytes(s->colours, size_t(s->colour_count) * 4));
            if (!t->colours) {
                t->colour_count = 0;
                return 0;
            }
        }
        if (s->security) {
            t->security = static_cast<uint8_t*>(dup_bytes(s->security, 20));
            if (!t->security)
                return 0;
        }
        return 1;
    }
    case GT_COMPOSITE:
        return copy_composite(d, o, static_cast<CompositeData*>(target));
    case GT_CTOBJ:
        // Reuses the class's own message handler, which blanks the target and rebuilds the item
        // list.
        return ctobj_proc(d, o, GOM_COPY_DATA, target);
    default:
        std::memcpy(target, gobj_data(o), size);
        return 1;
    }
}
