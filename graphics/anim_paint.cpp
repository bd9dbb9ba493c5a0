// anim_paint: the PAINT and BAR animations (graphics/anim_classes.h).
//
// PAINT recolours its parent's fill (or line, for a parent without fill)
// by the limit row a tag value selects.  BAR draws its parent as a bar
// graph: the part from the low end up to the value in the bar's colours,
// the rest in its background colour, in one of six directions, optionally
// in colour segments of the limit rows.
#include <cmath>
#include <cstring>

#include "base/host.h"
#include "base/mem.h"
#include "graphics/anim_classes.h"
#include "graphics/attr.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_paint.h"
#include "graphics/tagref.h"
#include "platform/os/osl_bytes.h"

namespace {

// Block offsets.
enum {
    // Offsets in bytes into the raw animation block. The PAINT and BAR layouts are separate, so
    // equal numbers do not clash; in both, the row table spans 1056 bytes, from 54 to 1110 for
    // PAINT and from 224 to 1280 for BAR.
    PAINT_VALUE = 0,
    PAINT_ROWS = 54,
    PAINT_X = 1110,
    PAINT_Y = 1164,
    BAR_VALUE = 0,
    BAR_HIGH = 54,
    BAR_LOW = 108,
    BAR_ORIGIN = 162,
    BAR_DIRECTION = 216,
    BAR_OPTIONS = 220,
    BAR_ROWS = 224,
    BAR_X = 1280,
    BAR_Y = 1334,
    BAR_WIDTH = 1388,
    BAR_HEIGHT = 1442,
    // Lies 62 bytes into the row table that starts at BAR_ROWS (224 + 62 = 286).
    BAR_FIRST_BLINK = 286, // blink of the block's first limit row
};

// Field codes.
enum {
    // Each class has its own range of 256 codes. The base code itself is the value, base + 1 to
    // base + 16 are limit rows, and the settings follow. The handlers test ranges and index by
    // difference, so the BAR codes from BAR_XCODE on must keep their order.
    PAINT_BASE = GT_PAINT * 256,
    PAINT_LIMIT_LAST = PAINT_BASE + 16,
    PAINT_XCODE = PAINT_BASE + 17,
    PAINT_YCODE = PAINT_BASE + 18,
    BAR_BASE = GT_BAR * 256,
    BAR_LIMIT_LAST = BAR_BASE + 16,
    BAR_XCODE = BAR_BASE + 17,
    BAR_YCODE,
    BAR_WCODE,
    BAR_HCODE,
    BAR_LOWCODE,
    BAR_HIGHCODE,
    BAR_ORIGINCODE,
};

// Views the block bytes in place without copying, so the result is valid only as long as the block
// is.
const TagRef* ref_at(const uint8_t* block, int offset) {
    return reinterpret_cast<const TagRef*>(block + offset);
}

PaintData* paint_of(ObjRecord* o) {
    return static_cast<PaintData*>(gobj_data(o));
}
BarData* bar_of(ObjRecord* o) {
    return static_cast<BarData*>(gobj_data(o));
}

// The class data and own copies of the block and rows into target.
template <class T> int copy_with_rows(ObjRecord* o, void* target) {
    // The memcpy also copies the source's pointers, so block and rows are replaced at once;
    // otherwise both objects would hold the same memory. If the rows cannot be copied, the target
    // gets a row count of zero, which the users of the rows test for.
    auto* s = static_cast<T*>(gobj_data(o));
    auto* t = static_cast<T*>(target);
    std::memcpy(t, s, sizeof(T));
    t->a.block = nullptr;
    t->rows = rtanim_copy_rows(s->rows, s->row_count);
    if (!t->rows)
        t->row_count = 0;
    if (s->a.block) {
        const AnimClassInfo* info = gobj_anim_info(gobj_type(o));
        t->a.block = static_cast<uint8_t*>(gobj_mem_alloc(size_t(info->block_bytes)));
        // The target already holds its own rows here and a null block, so it never points at the
        // source's block after a failed copy.
        if (!t->a.block)
            return 0;
        std::memcpy(t->a.block, s->a.block, size_t(info->block_bytes));
    }
    return 1;
}

// Returns 0 with the number in out, or -1 with out untouched when the notice is null or its value
// does not convert.
int to_double(const TagNotice* n, double* out) {
    double v = 0.0;
    if (!n || host_value_to_double(n->value, n->type, &v) < 0)
        return -1;
    *out = v;
    return 0;
}

// ---------------------------------------------------------------------------
// PAINT

int paint_select(DrawingRecord* d, ObjRecord* o) {
    // Picks the row for the current value and sends its colours to the parent. The result is what
    // paint_run_proc acts on: 1 asks for a redraw, 0 means the row is the same as last time.
    // Without rows it returns 1 and leaves the colours alone.
    PaintData* p = paint_of(o);
    if (p->row_count == 0 || !p->rows)
        return 1;
    int i = gobj_limit_index(p->rows, p->row_count, sizeof(RunRow), p->value);
    // A current of -1 matches no row, so callers set it to force the colours to be sent again.
    if (i == p->current)
        return 0;
    p->current = int16_t(i);
    const RunRow& r = p->rows[i];
    // Bit 2 of mode recolours the line and bit 1 the fill. The animation's own records are sent,
    // so the other line and fill attributes are those copied from the parent in paint_setup.
    if (p->mode & 2) {
        o->line.colour = r.colour1;
        gobj_send(d, o->parent, GOM_SET_LINE, &o->line);
    }
    if (p->mode & 1) {
        o->fill.colour = uint32_t(r.colour1);
        o->fill.background = uint32_t(r.colour2);
        gobj_send(d, o->parent, GOM_SET_FILL, &o->fill);
    }
    gobj_set_blink(d, o->parent, r.blink);
    return 1;
}

// Handles a changed tag value by its field code. Returns 1 for a redraw, 0 when nothing needs one,
// and -1 for a code that is not PAINT's.
int paint_value(DrawingRecord* d, ObjRecord* o, TagNotice* n) {
    PaintData* p = paint_of(o);
    if (!o->parent || !n)
        return 0;
    double v;
    int code = n->field;
    if (code == PAINT_BASE) {
        if (to_double(n, &v) < 0)
            return 0;
        p->value = v;
        return paint_select(d, o);
    }
    if (code > PAINT_BASE && code <= PAINT_LIMIT_LAST) {
        if (p->row_count == 0 || to_double(n, &v) < 0)
            return 0;
        // Rows are found by code and not by code - PAINT_BASE - 1, because sorting moves them away
        // from their original positions.
        int i = rtanim_row_of_code(p->rows, p->row_count, code);
        if (i < 0)
            return 0;
        if (p->rows[i].limit != v) {
            p->rows[i].limit = v;
            rtanim_sort_rows(p->rows, p->row_count);
        }
        // After a sort the same index can mean another row, so the remembered one is dropped and
        // the colours are sent again.
        p->current = -1;
        return paint_select(d, o);
    }
    if (code == PAINT_XCODE || code == PAINT_YCODE) {
        // Either coordinate passes both tags on, and the 0 returned keeps paint_run_proc from
        // redrawing as well.
        host_anim_move_resize(d, o->parent, p->x_tag, p->y_tag, 1);
        return 0;
    }
    return -1;
}

// Stores the tag that a subscription was connected to. The row lookup runs for every code, but its
// result counts only inside the limit range.
void paint_connect(ObjRecord* o, TagNotice* n) {
    PaintData* p = paint_of(o);
    if (!n)
        return;
    int i = rtanim_row_of_code(p->rows, p->row_count, n->field);
    if (n->field > PAINT_BASE && n->field <= PAINT_LIMIT_LAST && i >= 0) {
        // The tag is kept as two 16-bit halves: 0x00123456 becomes tag_lo 0x3456 and tag_hi
        // 0x0012.
        p->rows[i].tag_lo = uint16_t(n->tag & 0xFFFF);
        p->rows[i].tag_hi = uint16_t(n->tag >> 16);
    } else if (n->field == PAINT_XCODE) {
        p->x_tag = n->tag;
    } else if (n->field == PAINT_YCODE) {
        p->y_tag = n->tag;
    }
}

// ---------------------------------------------------------------------------
// BAR

double clamp(const BarData* b, double v) {
    // Keeps the value inside low to high, so that the bar length worked out from it stays within
    // the parent's rectangle.
    if (v < b->low)
        return b->low;
    if (v > b->high)
        return b->high;
    return v;
}

// True for directions 0, 1 and 4, and for unknown ones, which bar_layout's default case also lays
// out along y.
int along_y(int direction) {
    return direction != 2 && direction != 3 && direction != 5;
}

// Works out pixels per value unit: a parent from y 100 to 300 with a range of 0 to 50 gives 200 /
// 50 = 4. It must run again whenever the range, the direction or the parent's rectangle changes.
void bar_scale(ObjRecord* o) {
    BarData* b = bar_of(o);
    if (!o->parent)
        return;
    // Avoids a division by zero; bar_draw draws nothing for such a range anyway.
    if (b->high == b->low) {
        b->scale = 1.0;
        return;
    }
    const ObjRect& r = o->parent->rect;
    double extent = along_y(b->direction) ? std::fabs(double(r.y2) - r.y1)
                                          : std::fabs(double(r.x2) - r.x1);
    b->scale = extent / std::fabs(b->high - b->low);
}

// Rounds a non-negative length to the nearest pixel, halves upwards: with scale 1, 2.4 gives 2 and
// 2.5 gives 3.
int32_t pixels(double v, double scale) {
    return int32_t(std::trunc(v * scale + 0.5));
}

// Both corners belong to the rectangle, so x1 == x2 is still one pixel wide and not empty.
int rect_empty(const ObjRect& r) {
    return r.x2 < r.x1 || r.y2 < r.y1;
}

// Draws one part of the bar: rest (background colour) or bar (own fill).
void bar_part(DrawingRecord* d, ObjRecord* o, ObjRect part, const ObjRect* update, bool rest) {
    // part is passed by value, so cutting it down to the update area does not affect the caller. A
    // null update draws the whole part.
    if (update && !gobj_rect_intersect(&part, update))
        return;
    FillRecord f = o->fill;
    if (rest)
        f.colour = f.background;
    // The parent draws its complete shape, and the clip rectangle lets only this part through.
    // That way the bar follows the outline of any parent.
    gobj_send(d, o->parent, GOM_SET_FILL, &f);
    gdraw_set_clip(d, &part, nullptr);
    gobj_send(d, o->parent, GOM_DRAW, &part);
}

// Draws the filled part piece by piece, each in the colours of the limit row it falls in. Example
// with low 0, limits 80, 50 and 0, value 60 and scale 2: starting in row 2, the first piece ends
// at 50 (pixels 0 to 100); row 1 would end at 80 but is cut to 60 (pixels 100 to 120), and the
// loop stops.
void bar_segments(DrawingRecord* d, ObjRecord* o, const ObjRect* update) {
    BarData* b = bar_of(o);
    const ObjRect pr = o->parent->rect;
    // The parent may still carry the background colour from drawing the rest. That does no harm,
    // since both colours are set anew for each piece and only the other fill attributes are kept.
    FillRecord f = o->parent->fill;
    double start, s0, end;
    // start is a value on the tag's scale, used to find the first row, while s0 and end are
    // distances from low. One-way bars run from low to the value; directions 4 and 5 run between
    // origin and value, lower one first.
    if (b->direction != 4 && b->direction != 5) {
        start = b->low, s0 = 0.0, end = b->value - b->low;
    } else if (b->value >= b->origin) {
        start = b->origin, s0 = b->origin - b->low, end = b->value - b->low;
    } else {
        start = b->value, s0 = b->value - b->low, end = b->origin - b->low;
    }
    int k = gobj_limit_index(b->rows, b->row_count, sizeof(RunRow), start);
    double top;
    do {
        // The rows are sorted by falling limit, so row k reaches up to the limit of row k - 1, and
        // row 0 up to high.
        top = k == 0 ? b->high - b->low : b->rows[k - 1].limit - b->low;
        if (top > end)
            top = end;
        int32_t p0 = pixels(s0, b->scale), p1 = pixels(top, b->scale);
        ObjRect seg = pr;
        // Maps the distances onto the parent's rectangle. Directions 1 and 2 measure from the far
        // edge, so p0 and p1 swap roles there.
        switch (b->direction) {
        case 0:
        case 4:
            seg.y1 = pr.y1 + p0, seg.y2 = pr.y1 + p1;
            break;
        case 1:
            seg.y1 = pr.y2 - p1, seg.y2 = pr.y2 - p0;
            break;
        case 2:
            seg.x1 = pr.x2 - p1, seg.x2 = pr.x2 - p0;
            break;
        case 3:
        case 5:
            seg.x1 = pr.x1 + p0, seg.x2 = pr.x1 + p1;
            break;
        default:
            break;
        }
        if (!update || gobj_rect_intersect(&seg, update)) {
            gdraw_set_clip(d, &seg, nullptr);
            f.colour = uint32_t(b->rows[k].colour1);
            f.background = uint32_t(b->rows[k].colour2);
            gobj_send(d, o->parent, GOM_SET_FILL, &f);
            gobj_send(d, o->parent, GOM_DRAW, &seg);
        }
        // Moves on even when the piece lay outside the update area, as later pieces may still be
        // inside it.
        s0 = top;
        k--;
    } while (top < end && k >= 0);
}

// The rest and bar rectangles of the value (a, b), and for the two-way
// directions the rest below the origin (below; its x2 < x1 when empty).
void bar_layout(const BarData* bd, const ObjRect& pr, ObjRect* a, ObjRect* b, ObjRect* below) {
    *a = *b = *below = pr;
    // Makes below empty for the one-way directions; cases 4 and 5 set it up afresh.
    below->x2 = below->x1 - 1;
    // For a parent from y 100 to 300 and a length of 120, direction 1 gives bar 180 to 300 and
    // rest 100 to 179, while direction 0 gives bar 100 to 220 and rest 221 to 300. At low the
    // length is 0 and the bar is still one pixel line; at high the rest comes out empty.
    int32_t l = pixels(bd->value - bd->low, bd->scale);
    int32_t org = pixels(bd->origin - bd->low, bd->scale);
    switch (bd->direction) {
    case 1:
        b->y1 = b->y2 - l, a->y2 = b->y1 - 1;
        break;
    case 2:
        b->x1 = b->x2 - l, a->x2 = b->x1 - 1;
        break;
    case 3:
        b->x2 = b->x1 + l, a->x1 = b->x2 + 1;
        break;
    case 4:
        // Each branch sets y2 before y1, because y2 is worked out from the old y1. With y 100 to
        // 300, scale 4, low 0, origin 20 and value 35, the bar is 180 to 240, a is 241 to 300 and
        // below is 100 to 179. A value equal to origin leaves a single line at the origin.
        if (bd->value < bd->origin)
            b->y2 = b->y1 + org, b->y1 = b->y1 + l;
        else if (bd->value > bd->origin)
            b->y2 = b->y1 + l, b->y1 = b->y1 + org;
        else
            b->y1 = b->y1 + org, b->y2 = b->y1;
        a->y1 = b->y2 + 1;
        *below = pr;
        below->y2 = b->y1 - 1;
        break;
    case 5:
        // Same order as in case 4: x2 first, since it needs the x1 that is then overwritten.
        if (bd->value < bd->origin)
            b->x2 = b->x1 + org, b->x1 = b->x1 + l;
        else if (bd->value > bd->origin)
            b->x2 = b->x1 + l, b->x1 = b->x1 + org;
        else
            b->x1 = b->x1 + org, b->x2 = b->x1;
        a->x1 = b->x2 + 1;
        *below = pr;
        below->x2 = b->x1 - 1;
        break;
    default:
        b->y2 = b->y1 + l, a->y1 = b->y2 + 1;
        break;
    }
}

// Draws the rest first and the bar after it. A null update means the whole parent; a hidden parent
// or an empty value range draws nothing.
void bar_draw(DrawingRecord* d, ObjRecord* o, const ObjRect* update) {
    BarData* bd = bar_of(o);
    ObjRecord* parent = o->parent;
    if (!parent || (parent->flags & GOBJ_F_HIDDEN) || bd->low == bd->high)
        return;
    GrClipSave save;
    // bar_part and bar_segments both change the clip, so it is saved here and restored at the end.
    // The early return comes before the save, which keeps the two paired.
    gr_clip_save(d, &save);
    ObjRect a, b, below;
    bar_layout(bd, parent->rect, &a, &b, &below);
    if (!rect_empty(below))
        bar_part(d, o, below, update, true);
    if (!rect_empty(a))
        bar_part(d, o, a, update, true);
    if (!rect_empty(b)) {
        // Bit 1 of the options asks for segments; without rows the bar falls back to one colour.
        if ((bd->options & 1) && bd->row_count > 0 && bd->rows)
            bar_segments(d, o, update);
        else
            bar_part(d, o, b, update, false);
    }
    gr_clip_restore(d, &save);
}

// Fits bar_draw to the callback that rtanim_redraw takes, with no update area.
void bar_redraw_draw(DrawingRecord* d, ObjRecord* o) {
    bar_draw(d, o, nullptr);
}

// Handles a changed tag value. The value, limit and range codes go on to the colour choice at the
// end and return 1 for a redraw; moves and resizes return 0, and a foreign code returns -1.
int bar_value(DrawingRecord* d, ObjRecord* o, TagNotice* n) {
    BarData* b = bar_of(o);
    if (!n)
        return 0;
    double v;
    int code = n->field;
    if (code == BAR_BASE) {
        if (to_double(n, &v) < 0)
            return 0;
        b->value = clamp(b, v);
    } else if (code > BAR_BASE && code <= BAR_LIMIT_LAST) {
        if (to_double(n, &v) < 0)
            return 0;
        int i = rtanim_row_of_code(b->rows, b->row_count, code);
        if (i < 0)
            return 0;
        if (b->rows[i].limit != v) {
            b->rows[i].limit = v;
            rtanim_sort_rows(b->rows, b->row_count);
        }
    } else if (code == BAR_XCODE || code == BAR_YCODE) {
        host_anim_move_resize(d, o->parent, b->tag[0], b->tag[1], 1);
        return 0;
    } else if (code == BAR_WCODE || code == BAR_HCODE) {
        host_anim_move_resize(d, o->parent, b->tag[2], b->tag[3], 0);
        return 0;
    } else if (code >= BAR_LOWCODE && code <= BAR_ORIGINCODE) {
        if (to_double(n, &v) < 0)
            return 0;
        if (code == BAR_LOWCODE)
            b->low = v;
        else if (code == BAR_HIGHCODE)
            b->high = v;
        else
            b->origin = v;
        double now;
        // The held value was clamped to the old range, so the tag is read again: with high 100 a
        // tag at 150 was held as 100, and raising high to 200 must bring back 150. If the read
        // fails, the held value stays.
        if (rtanim_read_double(b->value_tag, b->value_type, &now) == 0)
            b->value = clamp(b, now);
        bar_scale(o);
    } else {
        return -1;
    }
    // Takes the colours of the row the value falls in. They are written straight into the parent's
    // fill without a message, and bar_part later draws with the same o->fill.
    if (b->row_count > 0 && b->rows && o->parent) {
        int i = gobj_limit_index(b->rows, b->row_count, sizeof(RunRow), b->value);
        b->current = int16_t(i);
        o->fill.colour = uint32_t(b->rows[i].colour1);
        o->fill.background = uint32_t(b->rows[i].colour2);
        o->parent->fill = o->fill;
        gobj_set_blink(d, o->parent, b->rows[i].blink);
    }
    return 1;
}

// Stores connected tags for the limit rows and for position and size. Codes for the value, low,
// high and origin are ignored here.
void bar_connect(ObjRecord* o, TagNotice* n) {
    BarData* b = bar_of(o);
    if (!n)
        return;
    int code = n->field;
    int i = rtanim_row_of_code(b->rows, b->row_count, code);
    if (code > BAR_BASE && code <= BAR_LIMIT_LAST && i >= 0) {
        b->rows[i].tag_lo = uint16_t(n->tag & 0xFFFF);
        b->rows[i].tag_hi = uint16_t(n->tag >> 16);
    } else if (code >= BAR_XCODE && code <= BAR_HCODE) {
        // Index 0 is x, 1 is y, 2 is width and 3 is height, the pairs bar_value hands to
        // host_anim_move_resize.
        b->tag[code - BAR_XCODE] = n->tag;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Set-ups

void paint_setup(RtWindowEntry* entry, ObjRecord* o, const uint8_t* block) {
    // Prepares the animation from its block. The release comes first and happens even when there
    // is no block, so set-up can be repeated on the same object.
    PaintData* p = paint_of(o);
    rtanim_free(o);
    if (!block)
        return;
    p->mode = 2;
    if (o->parent) {
        o->fill = o->parent->fill;
        o->line = o->parent->line;
        // A parent with pattern 0 has no fill to colour, so its line is recoloured instead.
        p->mode = o->parent->fill.pattern != 0 ? 1 : 2;
    }
    rtanim_subscribe(entry, o, ref_at(block, PAINT_VALUE), PAINT_BASE);
    p->row_count = int16_t(rtanim_build_rows(entry, o, block + PAINT_ROWS, PAINT_BASE, &p->rows));
    // No row is selected yet, so the first value always sends its colours.
    p->current = -1;
    // All ones stands for no tag until paint_connect stores one.
    p->x_tag = p->y_tag = 0xFFFFFFFFu;
    rtanim_subscribe(entry, o, ref_at(block, PAINT_X), PAINT_XCODE);
    rtanim_subscribe(entry, o, ref_at(block, PAINT_Y), PAINT_YCODE);
}

// Prepares the bar from its block, releasing the earlier state first as paint_setup does. entry is
// null when it runs from a test.
void bar_setup(RtWindowEntry* entry, ObjRecord* o, const uint8_t* block) {
    BarData* b = bar_of(o);
    rtanim_free(o);
    if (!block)
        return;
    if (o->parent) {
        // A bar needs a filled parent, so a missing pattern is switched on in the parent itself,
        // before its fill is copied.
        if (o->parent->fill.pattern == 0)
            o->parent->fill.pattern = 1;
        o->fill = o->parent->fill;
        o->line = o->parent->line;
    }
    // Type and tag are kept so that bar_value can read the tag again when the range changes.
    b->value_type = rtanim_subscribe(entry, o, ref_at(block, BAR_VALUE), BAR_BASE);
    b->value_tag = tagref_id(ref_at(block, BAR_VALUE));
    b->low = b->high = b->origin = 0.0;
    rtanim_setting(entry, o, ref_at(block, BAR_LOW), BAR_LOWCODE, &b->low);
    rtanim_setting(entry, o, ref_at(block, BAR_HIGH), BAR_HIGHCODE, &b->high);
    rtanim_setting(entry, o, ref_at(block, BAR_ORIGIN), BAR_ORIGINCODE, &b->origin);
    b->direction = int16_t(osl_get_i32(block + BAR_DIRECTION));
    // The bits of 0x500 are set whatever the block holds.
    b->options = uint16_t(osl_get_i32(block + BAR_OPTIONS) | 0x500);
    b->row_count = int16_t(rtanim_build_rows(entry, o, block + BAR_ROWS, BAR_BASE, &b->rows));
    b->current = -1;
    for (uint32_t& t : b->tag)
        t = 0xFFFFFFFFu;
    rtanim_subscribe(entry, o, ref_at(block, BAR_X), BAR_XCODE);
    rtanim_subscribe(entry, o, ref_at(block, BAR_Y), BAR_YCODE);
    rtanim_subscribe(entry, o, ref_at(block, BAR_WIDTH), BAR_WCODE);
    rtanim_subscribe(entry, o, ref_at(block, BAR_HEIGHT), BAR_HCODE);
    // Comes last because it needs low, high and direction.
    bar_scale(o);
}

// ---------------------------------------------------------------------------
// Test steps

int gobj_test_paint(DrawingRecord* d, ObjRecord* o, GobjTestRecord* rec) {
    // Runs the test: START sets up without a window entry, each STEP shows one row, END releases.
    // STEP reports through rec->state, 1 when a row was shown and 0 when there is nothing to show.
    PaintData* p = paint_of(o);
    switch (rec->state) {
    case GOBJ_TEST_START:
        paint_setup(nullptr, o, gobj_anim_block(o));
        p->step = 0;
        return 1;
    case GOBJ_TEST_STEP: {
        ObjRecord* owner = o->parent;
        if (p->row_count == 0 || !p->rows || !owner) {
            rec->state = 0;
            return 0;
        }
        if (p->step >= p->row_count)
            p->step = 0;
        // Goes through the rows from last to first, that is from the lowest limit up, and then
        // starts over: three rows give 2, 1, 0, 2.
        const RunRow& r = p->rows[p->row_count - p->step - 1];
        p->step++;
        if (owner->fill.pattern == 0) {
            // Changes a copy of the owner's record and sends that, so only the colours differ from
            // what the owner has now.
            LineRecord line = owner->line;
            line.colour = r.colour1;
            gobj_send(d, owner, GOM_SET_LINE, &line);
        } else {
            FillRecord fill = owner->fill;
            fill.colour = uint32_t(r.colour1);
            fill.background = uint32_t(r.colour2);
            gobj_send(d, owner, GOM_SET_FILL, &fill);
        }
        gobj_set_blink(d, owner, r.blink);
        rec->state = 1;
        return 1;
    }
    case GOBJ_TEST_END:
        rtanim_free(o);
        return 1;
    default:
        return 0;
    }
}

// Like gobj_test_paint, but it also moves the bar, and START fills in numbers for bounds and
// limits that would come from tags.
int gobj_test_bar(DrawingRecord* d, ObjRecord* o, GobjTestRecord* rec) {
    BarData* b = bar_of(o);
    const uint8_t* block = gobj_anim_block(o);
    switch (rec->state) {
    case GOBJ_TEST_START: {
        b->step = 0;
        bar_setup(nullptr, o, block);
        if (!block)
            return 1;
        // A reference of kind 1 has no number of its own to offer here, so the test uses a range
        // of 0 to 160 for it.
        if (tagref_kind(ref_at(block, BAR_HIGH)) == 1)
            b->high = 160.0;
        if (tagref_kind(ref_at(block, BAR_LOW)) == 1)
            b->low = 0.0;
        // Without limit rows a single one is made from the bar's own colours, so that STEP has a
        // row to show. If the allocation fails, the count stays zero and STEP ends the test.
        if (b->row_count == 0) {
            b->rows = static_cast<RunRow*>(gobj_mem_alloc(sizeof(RunRow)));
            if (b->rows) {
                b->row_count = 1;
                b->rows[0].limit = b->high;
                b->rows[0].colour1 = int32_t(o->fill.colour);
                b->rows[0].colour2 = int32_t(o->fill.background);
                b->rows[0].blink = block[BAR_FIRST_BLINK];
                b->rows[0].code = BAR_BASE + 1;
            }
        } else {
            bool named = false;
            for (int i = 0; i < LIMIT_ROWS && !named; i++) {
                if (!limit_row_used(block + BAR_ROWS, i))
                    continue;
                named = tagref_kind(limit_row_at(block + BAR_ROWS, i).limit) == 1;
            }
            // One used row with a kind 1 limit is enough to space all limits evenly: four rows
            // over 0 to 160 become 160, 120, 80 and 40. They fall with the index, as bar_segments
            // expects.
            if (named) {
                double step = (b->high - b->low) / b->row_count;
                for (int i = 0; i < b->row_count; i++)
                    b->rows[i].limit = b->high - i * step;
            }
        }
        // bar_setup worked out the scale before the range was replaced above, so it is computed
        // again.
        gobj_send(d, o, GOM_PREPARE, nullptr);
        return 1;
    }
    case GOBJ_TEST_STEP: {
        if (b->row_count == 0 || !b->rows || !o->parent) {
            rec->state = 0;
            return 0;
        }
        if (b->step >= b->row_count)
            b->step = 0;
        const RunRow& r = b->rows[b->row_count - b->step - 1];
        b->step++;
        o->fill.colour = uint32_t(r.colour1);
        o->fill.background = uint32_t(r.colour2);
        o->parent->fill = o->fill;
        // The bar fills up to the limit of the row being shown, kept inside the range.
        b->value = clamp(b, r.limit);
        gobj_set_blink(d, o->parent, r.blink);
        rec->state = 1;
        return 1;
    }
    case GOBJ_TEST_END:
        rtanim_free(o);
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Procedures

int paint_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_DRAW:
        // PAINT has no picture of its own; drawing it means drawing the parent, unless that is
        // hidden.
        if (o->parent && !(o->parent->flags & GOBJ_F_HIDDEN))
            gobj_send(d, o->parent, GOM_DRAW, arg);
        return 1;
    case GOM_UPDATE:
        return arg ? gobj_test_paint(d, o, static_cast<GobjTestRecord*>(arg)) : 0;
    case GOM_COPY_DATA:
        return copy_with_rows<PaintData>(o, arg);
    case GOM_RT_CONNECT:
        paint_connect(o, static_cast<TagNotice*>(arg));
        return 1;
    case GOM_RT_VALUE: {
        int r = paint_value(d, o, static_cast<TagNotice*>(arg));
        // Only a positive result redraws; 0 and -1 go back to the sender as they are. No draw
        // function is passed, unlike for BAR, which passes its own.
        if (r > 0)
            rtanim_redraw(d, o, r, nullptr);
        return r;
    }
    case GOM_SET_ATTR:
    case GOM_GET_ATTR:
        return attr_object_message(o, msg, arg);
    default:
        return 1;
    }
}

int bar_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_PREPARE:
        // The parent's rectangle may have changed since the last scale was worked out.
        bar_scale(o);
        return 1;
    case GOM_DRAW:
        bar_draw(d, o, static_cast<const ObjRect*>(arg));
        return 1;
    case GOM_UPDATE:
        return arg ? gobj_test_bar(d, o, static_cast<GobjTestRecord*>(arg)) : 0;
    case GOM_COPY_DATA:
        return copy_with_rows<BarData>(o, arg);
    case GOM_RT_CONNECT:
        bar_connect(o, static_cast<TagNotice*>(arg));
        return 1;
    case GOM_RT_VALUE: {
        int r = bar_value(d, o, static_cast<TagNotice*>(arg));
        if (r > 0)
            rtanim_redraw(d, o, r, bar_redraw_draw);
        return r;
    }
    case GOM_STATIC:
        return -1;
    case GOM_SET_ATTR:
    case GOM_GET_ATTR:
        return attr_object_message(o, msg, arg);
    default:
        return 1;
    }
}
