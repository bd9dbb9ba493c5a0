// gobj_data_shape: class data of ROOT, BOX, ELLIPSE, POLYGON, TEXT,
// COMPOSITE, LINE and PARABOLA: defaults, freeing and stored forms.
#include <cstring>

#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/font.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data_int.h"
#include "graphics/gr_lists.h"
#include "graphics/pal.h"
#include "graphics/root.h"

// Converts the class data of the basic shapes, text, the root and composites to stored bytes and
// back. One procedure per class answers create, destroy, write and read, and passes every other
// message to the class's shape procedure. Writers put a length word first, while readers expect
// one only above minor version 2. Procedures return 1 for success and 0 for failure. Classes that
// own memory free and clear their old blocks during a read before taking new ones, so an object
// can be read into again, and what a failed read leaves behind is still held for GOM_DESTROY.
template <typename T> static T* data_of(ObjRecord* o) {
    return static_cast<T*>(gobj_data(o));
}

// Reads the i32 length word of the current forms (its value is not used).
static int skip_length_word(DrawingRecord* d, GfsFile* f) {
    int32_t len;
    return drw_minor(d) > 2 ? gd_read_i32(f, &len) : 1;
}

// Fixed parts of i32 words: BOX (9 words), ELLIPSE (14), LINE (4), PARABOLA (6).
static void words_to_bytes(const int32_t* w, int n, uint8_t* out) {
    for (int i = 0; i < n; i++)
        osl_put32(out + 4 * i, w[i]);
}

static void words_from_bytes(int32_t* w, int n, const uint8_t* in) {
    for (int i = 0; i < n; i++)
        w[i] = osl_get_i32(in + 4 * i);
}

static int write_words(GfsFile* f, const int32_t* w, int n) {
    // Holds 16 words, so n may be at most 16; the largest caller is ELLIPSE with 14.
    uint8_t buf[64];
    words_to_bytes(w, n, buf);
    return gd_write_i32(f, 4 * n) && gd_write(f, buf, 4 * n);
}

// BOX and ELLIPSE read as many bytes as the stored length says, at most the
// fixed part; a longer or negative length is refused.
static int read_words_by_length(DrawingRecord* d, GfsFile* f, int32_t* w, int n) {
    uint8_t buf[64];
    // The buffer starts with the current values, so words beyond a short record keep them. A BOX
    // stored with length 16 replaces words 0 to 3 and leaves words 4 to 8 as they were.
    words_to_bytes(w, n, buf);
    // Without a length word, up to minor version 2, the full fixed part is read.
    int32_t len = 4 * n;
    if (drw_minor(d) > 2 && !gd_read_i32(f, &len))
        return 0;
    if (len < 0 || len > 4 * n || !gd_read(f, buf, len))
        return 0;
    words_from_bytes(w, n, buf);
    return 1;
}

// LINE and PARABOLA read their fixed size whatever the length word says.
static int read_words_fixed(DrawingRecord* d, GfsFile* f, int32_t* w, int n) {
    uint8_t buf[64];
    if (!skip_length_word(d, f) || !gd_read(f, buf, 4 * n))
        return 0;
    words_from_bytes(w, n, buf);
    return 1;
}

// ---------------------------------------------------------------------------
// BOX, ELLIPSE, LINE, PARABOLA

int box_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    auto* b = data_of<BoxData>(o);
    switch (msg) {
    case GOM_CREATE:
        o->line.width = 1;
        return 1;
    case GOM_DESTROY:
        return 1;
    case GOM_WRITE:
        // The nine words are taken straight from memory starting at p[0].x, so these fields must
        // stay adjacent 32-bit values in the stored order.
        return write_words(static_cast<GfsFile*>(arg), &b->p[0].x, 9);
    case GOM_READ:
        if (!read_words_by_length(d, static_cast<GfsFile*>(arg), &b->p[0].x, 9))
            return 0;
        // When both of the last two corners are zero they are derived from the first two. With
        // p[0] = (10, 20) and p[1] = (110, 70), p[2] becomes (110, 20) and p[3] becomes (10, 70).
        if (b->p[2].x == 0 && b->p[2].y == 0 && b->p[3].x == 0 && b->p[3].y == 0) {
            b->p[2] = {b->p[1].x, b->p[0].y};
            b->p[3] = {b->p[0].x, b->p[1].y};
        }
        return 1;
    default:
        return box_shape_proc(d, o, msg, arg);
    }
}

// Sets the stored word order, which ellipse_from_words must mirror. Going through words keeps the
// stored form independent of the struct's layout.
void ellipse_to_words(const EllipseRec* e, int32_t w[ELLIPSE_WORDS]) {
    w[0] = e->cx;
    w[1] = e->cy;
    w[2] = e->rx;
    w[3] = e->ry;
    w[4] = e->start;
    w[5] = e->end;
    w[6] = e->word6;
    // Both halves pass through uint16_t so that a negative kind cannot spill into the upper half:
    // kind -1 with kind_spare 2 gives 0x0002FFFF.
    w[7] = int32_t(uint32_t(uint16_t(e->kind)) | (uint32_t(uint16_t(e->kind_spare)) << 16));
    w[8] = e->ref_x;
    w[9] = e->ref_y;
    w[10] = e->ref_width;
    w[11] = e->ref_height;
    w[12] = e->rotation_loaded;
    w[13] = e->rotation;
}

void ellipse_from_words(EllipseRec* e, const int32_t w[ELLIPSE_WORDS]) {
    e->cx = w[0];
    e->cy = w[1];
    e->rx = w[2];
    e->ry = w[3];
    e->start = w[4];
    e->end = w[5];
    e->word6 = w[6];
    e->kind = int16_t(uint32_t(w[7]) & 0xFFFF);
    e->kind_spare = int16_t(uint32_t(w[7]) >> 16);
    e->ref_x = w[8];
    e->ref_y = w[9];
    e->ref_width = w[10];
    e->ref_height = w[11];
    e->rotation_loaded = w[12];
    e->rotation = w[13];
}

int ellipse_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    auto* e = data_of<EllipseRec>(o);
    int32_t w[ELLIPSE_WORDS];
    switch (msg) {
    case GOM_CREATE:
        o->line.width = 1;
        return 1;
    case GOM_DESTROY:
        return 1;
    case GOM_WRITE:
        ellipse_to_words(e, w);
        return write_words(static_cast<GfsFile*>(arg), w, ELLIPSE_WORDS);
    case GOM_READ:
        // Packs the current fields first, because read_words_by_length leaves the words a short
        // record lacks unchanged.
        ellipse_to_words(e, w);
        if (!read_words_by_length(d, static_cast<GfsFile*>(arg), w, ELLIPSE_WORDS))
            return 0;
        // The reference geometry restarts from the loaded one: words 0 to 3 overwrite words 8 to
        // 11, and the rotation in word 13 overwrites word 12. Whatever the file held in words 8 to
        // 12 is therefore ignored.
        std::memcpy(&w[8], &w[0], 4 * sizeof(int32_t));
        w[12] = w[13];
        ellipse_from_words(e, w);
        // Below minor version 6 the rectangle from the header is handed to GOM_BOUNDS. This has to
        // follow ellipse_from_words, so that the handler works on the loaded fields.
        if (drw_minor(d) < 6)
            gobj_send(d, o, GOM_BOUNDS, &o->rect);
        return 1;
    default:
        return ellipse_shape_proc(d, o, msg, arg);
    }
}

// LINE and PARABOLA: n words of points; other messages to second.
static int points_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg, int32_t* w, int n,
                       ClassProc second) {
    // The points are read and written in place through w, so the caller's n must match the
    // adjacent 32-bit coordinates there: 4 for two points, 6 for three.
    switch (msg) {
    case GOM_CREATE:
        o->line.width = 1;
        return 1;
    case GOM_DESTROY:
        return 1;
    case GOM_WRITE:
        return write_words(static_cast<GfsFile*>(arg), w, n);
    case GOM_READ:
        return read_words_fixed(d, static_cast<GfsFile*>(arg), w, n);
    default:
        return second(d, o, msg, arg);
    }
}

int line_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return points_proc(d, o, msg, arg, &data_of<LineData>(o)->p[0].x, 4, line_shape_proc);
}

int parabola_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return points_proc(d, o, msg, arg, &data_of<ParabolaData>(o)->p[0].x, 6, parabola_shape_proc);
}

// ---------------------------------------------------------------------------
// POLYGON

enum { POLYGON_MAX_POINTS = 8191 };

static int write_points(GfsFile* f, const GobjPoint* pts, int n) {
    for (int i = 0; i < n; i++)
        if (!gd_write_i32(f, pts[i].x) || !gd_write_i32(f, pts[i].y))
            return 0;
    return 1;
}

int polygon_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    auto* p = data_of<PolygonData>(o);
    auto* f = static_cast<GfsFile*>(arg);
    switch (msg) {
    case GOM_CREATE:
        o->line.width = 1;
        p->count = 0;
        p->flags = 0;
        p->points = nullptr;
        return 1;
    case GOM_DESTROY:
        gobj_mem_free(p->points);
        p->points = nullptr;
        p->count = 0;
        return 1;
    case GOM_WRITE: {
        // A polygon without a point block is written as empty, whatever its count says, so
        // write_points never follows a null pointer.
        int n = p->points ? p->count : 0;
        if (n < 0 || n > POLYGON_MAX_POINTS)
            return 0;
        // The length word of 4 covers only the count and the flags; the points follow outside it,
        // 8 bytes each. Three points thus take 4 + 4 + 24 = 32 bytes.
        return gd_write_i32(f, 4) && gd_write_i16(f, int16_t(n)) && gd_write_i16(f, p->flags) &&
               write_points(f, p->points, n);
    }
    case GOM_READ: {
        int16_t count, flags;
        if (!skip_length_word(d, f) || !gd_read_i16(f, &count) || !gd_read_i16(f, &flags))
            return 0;
        // A count outside 0..8191 is more than the class holds: refused.
        if (count < 0 || count > POLYGON_MAX_POINTS)
            return 0;
        // The old block goes only after the new count has been accepted, so a refused count leaves
        // the previous points in place. Clearing the pointer and the count keeps the object
        // consistent if the allocation fails.
        gobj_mem_free(p->points);
        p->points = nullptr;
        p->count = 0;
        p->flags = flags;
        if (count == 0)
            return 1;
        auto* pts = static_cast<GobjPoint*>(gobj_mem_alloc(size_t(count) * sizeof(GobjPoint)));
        if (!pts)
            return 0;
        // The object owns the block before the points are read, so GOM_DESTROY frees it if the
        // stream ends early.
        p->points = pts;
        p->count = count;
        for (int i = 0; i < count; i++)
            if (!gd_read_i32(f, &pts[i].x) || !gd_read_i32(f, &pts[i].y))
                return 0;
        return 1;
    }
    default:
        return polygon_shape_proc(d, o, msg, arg);
    }
}

// ---------------------------------------------------------------------------
// TEXT

int text_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    auto* t = data_of<TextBlock>(o);
    auto* f = static_cast<GfsFile*>(arg);
    switch (msg) {
    case GOM_CREATE:
        o->line.width = 1;
        t->colour = 48;
        t->flags = 0x410;
        t->font = nullptr;
        // Seven bytes, to include the terminating zero.
        std::memcpy(t->face, "System", 7);
        return 1;
    case GOM_DESTROY:
        // Its input objects leave the drawing's focus ring: no entry may
        // outlive the object the focus messages go to.
        gr_focus_remove_parent(d, o);
        gobj_mem_free(t->text);
        t->text = nullptr;
        return 1;
    case GOM_WRITE: {
        // A positive length needs a text block with at least that capacity, otherwise the write
        // below would run past the block. The check comes before any output, so a refused text
        // writes no class data.
        if (t->length < 0 || (t->length > 0 && (!t->text || t->length > t->capacity)))
            return 0;
        uint8_t img[GD_TEXT_IMAGE];
        gd_text_to_bytes(t, img);
        return gd_write_i32(f, GD_TEXT_STORED) && gd_write(f, img, GD_TEXT_STORED) &&
               gd_write(f, t->text, t->length);
    }
    case GOM_READ: {
        uint8_t img[GD_TEXT_IMAGE];
        // The image is filled from the object first, so any bytes beyond the GD_TEXT_STORED read
        // from the file carry the current values into gd_text_from_bytes.
        gd_text_to_bytes(t, img);
        if (!skip_length_word(d, f) || !gd_read(f, img, GD_TEXT_STORED))
            return 0;
        // The old text is released before the image is unpacked, while the pointer to it is still
        // known.
        gobj_mem_free(t->text);
        t->text = nullptr;
        gd_text_from_bytes(t, img);
        t->colour &= 0xFF;
        // Both sizes are reset along with the refusal, so the object left behind does not claim a
        // negative length.
        if (t->length < 0) {
            t->length = t->capacity = 0;
            return 0;
        }
        t->capacity = t->length;
        // One byte more than the length, so an empty text also asks for a real block and a null
        // result means only that the allocation failed.
        t->text = static_cast<char*>(gobj_mem_alloc(size_t(t->length) + 1));
        if (!t->text || !gd_read(f, t->text, t->length))
            return 0;
        // Four flag bits are not carried over from the file, and 0x800 is set from the fill
        // pattern instead. Stored flags 0x1415 become 0x410, and then 0xC10 when the pattern is 0.
        t->flags &= uint16_t(~(0x1u | 0x2u | 0x4u | 0x1000u));
        if (o->fill.pattern == 0)
            t->flags |= 0x800;
        else
            t->flags &= uint16_t(~0x800u);
        return 1;
    }
    default:
        return text_shape_proc(d, o, msg, arg);
    }
}

// ---------------------------------------------------------------------------
// ROOT

enum { ROOT_STORED = 56, ROOT_SECURITY = 20 };

// Flags and count are passed separately because root_write may store values other than those in r.
// The fields fill the 56 bytes of ROOT_STORED without a gap, the last four starting at 52, and
// root_from_bytes uses the same offsets.
static void root_to_bytes(const RootData* r, uint16_t flags, int16_t count, uint8_t* out) {
    osl_put32(out + 0, r->screen_width);
    osl_put32(out + 4, r->screen_height);
    osl_put32(out + 8, r->ppi_x);
    osl_put32(out + 12, r->ppi_y);
    osl_put32(out + 16, r->design_width);
    osl_put32(out + 20, r->design_height);
    osl_put16(out + 24, int16_t(flags));
    osl_put16(out + 26, count);
    std::memcpy(out + 28, r->spare1, 16);
    osl_put32(out + 44, r->view_x);
    osl_put32(out + 48, r->view_y);
    std::memcpy(out + 52, r->spare2, 4);
}

static void root_from_bytes(RootData* r, const uint8_t* in) {
    r->screen_width = osl_get_i32(in + 0);
    r->screen_height = osl_get_i32(in + 4);
    r->ppi_x = osl_get_i32(in + 8);
    r->ppi_y = osl_get_i32(in + 12);
    r->design_width = osl_get_i32(in + 16);
    r->design_height = osl_get_i32(in + 20);
    r->flags = uint16_t(osl_get_i16(in + 24));
    r->colour_count = osl_get_i16(in + 26);
    std::memcpy(r->spare1, in + 28, 16);
    r->view_x = osl_get_i32(in + 44);
    r->view_y = osl_get_i32(in + 48);
    std::memcpy(r->spare2, in + 52, 4);
}

static int root_write(ObjRecord* o, GfsFile* f) {
    auto* r = data_of<RootData>(o);
    // The zoom flag is cleared in the object itself, whereas the security flag below is dropped
    // only from the stored copy.
    r->flags &= uint16_t(~ROOT_F_ZOOM);
    uint16_t flags = r->flags;
    // The reader expects the 20-byte block whenever the flag is set, so the flag must not be
    // stored without one.
    if (!r->security)
        flags &= uint16_t(~ROOT_F_SECURITY);
    // A count without a table would make the reader expect entries that are
    // not there: such a ROOT is written with count 0.
    int16_t count = (r->colours && r->colour_count > 0) ? r->colour_count : 0;
    uint8_t img[ROOT_STORED];
    root_to_bytes(r, flags, count, img);
    if (!gd_write_i32(f, ROOT_STORED) || !gd_write(f, img, ROOT_STORED))
        return 0;
    // The colours follow the fixed part, and the optional block comes last. A ROOT with 72 colours
    // and that block takes 4 + 56 + 288 + 20 = 368 bytes.
    for (int i = 0; i < count; i++)
        if (!gd_write_i32(f, int32_t(r->colours[i])))
            return 0;
    if ((flags & ROOT_F_SECURITY) && !gd_write(f, r->security, ROOT_SECURITY))
        return 0;
    return 1;
}

static int root_read(DrawingRecord* d, ObjRecord* o, GfsFile* f) {
    auto* r = data_of<RootData>(o);
    uint8_t img[ROOT_STORED];
    if (!skip_length_word(d, f) || !gd_read(f, img, ROOT_STORED))
        return 0;
    // Both blocks are freed before root_from_bytes replaces the count and flags that describe
    // them.
    gobj_mem_free(r->colours);
    gobj_mem_free(r->security);
    r->colours = nullptr;
    r->security = nullptr;
    root_from_bytes(r, img);
    // A stored count of zero or less means no colours follow, and the standard table is used. The
    // 72 must agree with the number of entries in gobj_standard_colours, since the copy is sized
    // by the array and later loops by the count.
    if (r->colour_count <= 0) {
        r->colour_count = 72;
        r->colours = static_cast<uint32_t*>(gobj_mem_alloc(sizeof gobj_standard_colours));
        if (!r->colours) {
            r->colour_count = 0;
            return 0;
        }
        std::memcpy(r->colours, gobj_standard_colours, sizeof gobj_standard_colours);
    } else {
        r->colours = static_cast<uint32_t*>(gobj_mem_alloc(size_t(r->colour_count) * 4));
        if (!r->colours) {
            r->colour_count = 0;
            return 0;
        }
        for (int i = 0; i < r->colour_count; i++) {
            int32_t v;
            if (!gd_read_i32(f, &v))
                return 0;
            r->colours[i] = uint32_t(v);
        }
    }
    if (r->flags & ROOT_F_SECURITY) {
        r->security = static_cast<uint8_t*>(gobj_mem_alloc(ROOT_SECURITY));
        if (!r->security || !gd_read(f, r->security, ROOT_SECURITY)) {
            // The flag is withdrawn with the failure, so it does not announce a block that was
            // never filled.
            r->flags &= uint16_t(~ROOT_F_SECURITY);
            return 0;
        }
    }
    if (d) {
        // The drawing takes over values only once the whole ROOT has been read. The design size is
        // copied just where the drawing has none: a width of 800 already set there stays, and 0 is
        // replaced.
        root_install_colours(d, r);
        if (d->design_width == 0)
            d->design_width = r->design_width;
        if (d->design_height == 0)
            d->design_height = r->design_height;
        if (d->header_word == 0)
            d->header_word = 1;
    }
    r->flags &= uint16_t(~ROOT_F_ZOOM);
    root_metrics(d, o);
    return 1;
}

int root_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    auto* r = data_of<RootData>(o);
    switch (msg) {
    case GOM_CREATE:
        o->rect = {0, 0, 1024, 1024};
        o->fill.pattern = 1;
        o->fill.colour = 63;
        o->fill.background = 48;
        o->line.style = 0;
        o->line.colour = 48;
        o->line.width = 0;
        // Runs after the defaults above, so that it sees the finished rectangle and line.
        root_metrics(d, o);
        return 1;
    case GOM_DESTROY:
        // The drawing's fonts go together with its ROOT.
        gdraw_free_fonts(d);
        gobj_mem_free(r->colours);
        gobj_mem_free(r->security);
        r->colours = nullptr;
        r->security = nullptr;
        r->colour_count = 0;
        return 1;
    case GOM_WRITE:
        return root_write(o, static_cast<GfsFile*>(arg));
    case GOM_READ:
        return root_read(d, o, static_cast<GfsFile*>(arg));
    default:
        return root_shape_proc(d, o, msg, arg);
    }
}

// ---------------------------------------------------------------------------
// COMPOSITE

static void composite_free_members(DrawingRecord* d, CompositeData* c) {
    // Must see the flags that belong to the present members, so GOM_READ calls this before it
    // stores the new flags.
    if ((c->flags & COMPOSITE_F_CACHE) && c->cache)
        c->cache = nullptr; // released by the display layer; nothing to do here
    while (c->first) {
        // Each member is unlinked before it is destroyed, so the list never holds a destroyed
        // object and the loop ends when first is null.
        ObjRecord* m = gobj_unlink(&c->first, c->first);
        gobj_destroy(d, m);
    }
    c->count = 0;
}

int composite_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    auto* c = data_of<CompositeData>(o);
    auto* f = static_cast<GfsFile*>(arg);
    switch (msg) {
    case GOM_CREATE:
        o->line.width = 1;
        return 1;
    case GOM_DESTROY:
        composite_free_members(d, c);
        gobj_mem_free(c->extra);
        c->extra = nullptr;
        return 1;
    case GOM_WRITE: {
        if (!gd_write_i32(f, 4) || !gd_write_i16(f, c->count) || !gd_write_i16(f, c->flags))
            return 0;
        int n = gobj_write_list(d, f, c->first);
        // The count was written ahead of the members, so a list of another length makes the write
        // fail: a count of 3 with two members in the list returns 0.
        return n >= 0 && n == c->count;
    }
    case GOM_READ: {
        int16_t count, flags;
        if (!skip_length_word(d, f) || !gd_read_i16(f, &count) || !gd_read_i16(f, &flags))
            return 0;
        // Existing members are dropped first, otherwise the records read would join them in the
        // same list.
        composite_free_members(d, c);
        c->flags = flags;
        int n = gobj_read_list(d, f, o, &c->first, count);
        int kept = 0;
        // Counted from the list, since the reader may keep fewer objects than were stored and may
        // fail midway. Either way count matches the members actually held.
        for (ObjRecord* m = c->first; m; m = m->next)
            kept++;
        c->count = int16_t(kept);
        return n >= 0;
    }
    default:
        return composite_shape_proc(d, o, msg, arg);
    }
}
