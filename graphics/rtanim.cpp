// rtanim: limit rows, blink, redraw and test-step helpers of the output
// animations (graphics/rtanim.h).
#include "graphics/rtanim.h"

#include <cstdlib>
#include <cstring>

#include "base/host.h"
#include "base/mem.h"
#include "graphics/anim_classes.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_lists.h"
#include "graphics/gr_paint.h"
#include "graphics/tagref.h"
#include "platform/os/osl_bytes.h"

// Turns an animation's stored limit rows into an array of run-time rows and serves the class
// procedures while values arrive. rtanim_build_rows subscribes and reads the tag limits, numbers
// the used rows and sorts them; later notices find a row by its code with rtanim_row_of_code or by
// value with gobj_limit_index, and rtanim_redraw decides how the parent is repainted. The array
// belongs to the object until rtanim_free releases it. rtanim_task must be set before tags are
// read, and rtanim_load_entry before rtanim_setup_read runs, since both are passed on as they
// stand. The remaining helpers set blink, text and colours by sending messages to the objects.
int rtanim_task = 0;
RtWindowEntry* rtanim_load_entry = nullptr;

void rtanim_setup_read(ObjRecord* obj, const uint8_t* block) {
    switch (gobj_type(obj)) {
    case GT_PAINT:
        paint_setup(rtanim_load_entry, obj, block);
        break;
    case GT_BAR:
        bar_setup(rtanim_load_entry, obj, block);
        break;
    case GT_MESSAGE:
        message_setup(rtanim_load_entry, obj, block);
        break;
    case GT_SYMBOL:
        symbol_setup(rtanim_load_entry, obj, block);
        break;
    case GT_ANTLEG:
        antleg_setup(rtanim_load_entry, obj, block);
        break;
    case GT_TINPUT:
        tinput_setup(rtanim_load_entry, obj, block);
        break;
    case GT_SINPUT:
        sinput_setup(rtanim_load_entry, obj, block);
        break;
    case GT_RTGPRINT:
    case GT_RTGBEEP:
        rtg_setup_read(obj);
        break;
    case GT_CHART:
        chart_setup(rtanim_load_entry, obj, block);
        break;
    case GT_PEN:
        pen_setup(rtanim_load_entry, obj, block);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Limit rows

LimitRow limit_row_at(const uint8_t* rows, int i) {
    // Rows are packed without padding, so row 2 starts at byte 132; the numbers are therefore
    // fetched bytewise instead of through a struct.
    const uint8_t* r = rows + size_t(i) * LIMIT_ROW_SIZE;
    LimitRow row;
    // The limit is not copied: it points into the block, so a LimitRow may be used only as long as
    // the block exists.
    row.limit = reinterpret_cast<const TagRef*>(r);
    row.colour1 = osl_get_i32(r + LIMIT_ROW_COLOUR1);
    row.colour2 = osl_get_i32(r + LIMIT_ROW_COLOUR2);
    row.blink = osl_get_i32(r + LIMIT_ROW_BLINK);
    return row;
}

int limit_row_used(const uint8_t* rows, int i) {
    return rows[size_t(i) * LIMIT_ROW_SIZE + TAGREF_TEXT_OFFSET] != 0;
}

int rtanim_subscribe(RtWindowEntry* entry, ObjRecord* obj, const TagRef* ref, int code) {
    if (ref->bytes[TAGREF_TEXT_OFFSET] == 0)
        return -1;
    return host_tag_subscribe(entry, obj, ref, code);
}

int rtanim_read_double(uint32_t tag, int type, double* value) {
    RtValueBlock block;
    std::memset(&block, 0, sizeof block);
    char text[32] = {};
    // A message value carries its text outside the block, so it needs a buffer here; that buffer
    // lives on this stack, which is why the conversion happens before returning.
    if (type == QVK_MESSAGE) {
        block.msg.text = text;
        block.msg.capacity = 31;
        block.msg.length = 0;
    }
    if (host_rt_read_anim(rtanim_task, &tag, 1, &block) != 0)
        return -1;
    // Converted into a local first, so a failed conversion leaves the caller's value untouched.
    double v = 0.0;
    if (host_value_to_double(&block, type, &v) < 0)
        return -1;
    *value = v;
    return 0;
}

static double ref_constant(const TagRef* ref) {
    char text[TAGREF_TEXT_SIZE];
    tagref_get_text(ref, text);
    // Text that does not start with a number gives 0.
    return std::atof(text);
}

static int ref_is_tag(const TagRef* ref) {
    return tagref_kind(ref) == 1 && ref->bytes[TAGREF_TEXT_OFFSET] != 0;
}

int rtanim_setting(RtWindowEntry* entry, ObjRecord* obj, const TagRef* ref, int code,
                   double* value) {
    if (!ref_is_tag(ref)) {
        *value = ref_constant(ref);
        return -1;
    }
    int type = host_tag_subscribe(entry, obj, ref, code);
    // The read's result is dropped on purpose of the return value, which is the tag type: a caller
    // that needs a default puts it in *value beforehand.
    rtanim_read_double(tagref_id(ref), type, value);
    return type;
}

int gobj_limit_compare(const void* a, const void* b) {
    double x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x > y ? -1 : (x == y ? 0 : 1);
}

int gobj_symbol_limit_compare(const void* a, const void* b) {
    return gobj_limit_compare(a, b);
}

void rtanim_sort_rows(RunRow* rows, int count) {
    if (rows && count > 1)
        std::qsort(rows, size_t(count), sizeof(RunRow), gobj_limit_compare);
}

int rtanim_build_rows(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* rows, int base,
                      RunRow** out) {
    *out = nullptr;
    int count = 0;
    for (int i = 0; i < LIMIT_ROWS; i++)
        count += limit_row_used(rows, i);
    if (count == 0)
        return 0;
    auto* run = static_cast<RunRow*>(gobj_mem_alloc(sizeof(RunRow) * size_t(count)));
    if (!run)
        return 0;
    // Codes follow the order of the used rows in the block, and constants take one too. With base
    // 512 and rows 0, 3 and 5 in use, the codes are 513, 514 and 515, even if row 3 is a constant.
    int code = base + 1, n = 0;
    for (int i = 0; i < LIMIT_ROWS; i++) {
        if (!limit_row_used(rows, i))
            continue;
        LimitRow row = limit_row_at(rows, i);
        RunRow& r = run[n++];
        if (ref_is_tag(row.limit)) {
            int type = host_tag_subscribe(entry, obj, row.limit, code);
            rtanim_read_double(tagref_id(row.limit), type, &r.limit);
            TagId id = tagref_id(row.limit);
            // The id is split into halves: 0x00123456 is kept as 0x3456 low and 0x0012 high.
            r.tag_lo = uint16_t(id & 0xFFFF);
            r.tag_hi = uint16_t(id >> 16);
        } else {
            r.limit = ref_constant(row.limit);
        }
        r.colour1 = int32_t(host_map_color(uint32_t(row.colour1)));
        r.colour2 = int32_t(host_map_color(uint32_t(row.colour2)));
        r.blink = uint8_t(row.blink & 0xFF);
        r.code = int16_t(code);
        code++;
    }
    // Sorting comes after numbering, so a row's index no longer follows from its code; each row
    // carries its code along for rtanim_row_of_code.
    rtanim_sort_rows(run, count);
    *out = run;
    return count;
}

int rtanim_row_of_code(const RunRow* rows, int count, int code) {
    if (!rows || count <= 0)
        return -1;
    // The search starts at the code field of the first row and steps by whole rows, so it meets
    // the code of each row in turn.
    return gobj_find_i16_key(&rows[0].code, count, sizeof(RunRow), int16_t(code));
}

RunRow* rtanim_copy_rows(const RunRow* rows, int count) {
    if (!rows || count <= 0)
        return nullptr;
    auto* copy = static_cast<RunRow*>(gobj_mem_alloc(sizeof(RunRow) * size_t(count)));
    if (copy)
        std::memcpy(copy, rows, sizeof(RunRow) * size_t(count));
    return copy;
}

// Pointers are cleared together with the count and the current row (-1 for none), so a second call
// does not free the same arrays again and no lookup runs over freed rows.
void rtanim_free(ObjRecord* obj) {
    void* cd = gobj_data(obj);
    switch (gobj_type(obj)) {
    case GT_PAINT: {
        auto* p = static_cast<PaintData*>(cd);
        gobj_mem_free(p->rows);
        p->rows = nullptr;
        p->row_count = 0;
        p->current = -1;
        break;
    }
    case GT_BAR: {
        auto* b = static_cast<BarData*>(cd);
        gobj_mem_free(b->rows);
        b->rows = nullptr;
        b->row_count = 0;
        b->current = -1;
        break;
    }
    case GT_MESSAGE: {
        auto* m = static_cast<MessageData*>(cd);
        gobj_mem_free(m->rows);
        gobj_mem_free(m->format);
        gobj_mem_free(m->run_text);
        m->rows = nullptr;
        m->format = nullptr;
        m->run_text = nullptr;
        m->row_count = 0;
        m->current = -1;
        break;
    }
    case GT_SYMBOL: {
        auto* s = static_cast<SymbolData*>(cd);
        gobj_mem_free(s->rows);
        s->rows = nullptr;
        s->row_count = 0;
        s->current = -1;
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Redraw after a notice

void rtanim_redraw(DrawingRecord* drawing, ObjRecord* anim, int result,
                   void (*draw)(DrawingRecord* drawing, ObjRecord* anim)) {
    ObjRecord* parent = anim ? anim->parent : nullptr;
    // Only 0 stops here; -1 passes just as 1 does.
    if (result == 0 || !drawing || !parent)
        return;
    if (!(drawing->flags & DRW_F_PAINTED) || (drawing->flags & DRW_F_DIRECT))
        return;
    if (anim->flags & GOBJ_F_HIDDEN)
        return;
    if (!gdraw_rect_visible(drawing, &parent->rect))
        return;
    // Tested before the callback, so an off-screen parent is repainted as a whole even when the
    // animation could draw itself.
    if (parent->flags & GOBJ_F_OFFSCREEN)
        gr_redraw_object(drawing, parent);
    else if (draw)
        draw(drawing, anim);
    else
        gobj_send(drawing, parent, GOM_DRAW, nullptr);
}

// ---------------------------------------------------------------------------
// Row tables and test helpers

int gobj_limit_index(const void* rows, int count, int stride, double value) {
    const auto* p = static_cast<const uint8_t*>(rows);
    for (int i = 0; i < count; i++) {
        double limit;
        std::memcpy(&limit, p + size_t(i) * size_t(stride), sizeof limit);
        // As the limits descend, the first hit is the highest limit reached. With limits 80, 50
        // and 20, the value 60 gives 1, 50 also gives 1, and 10 falls through to the last row, 2.
        if (limit <= value)
            return i;
    }
    return count - 1;
}

int gobj_find_i16_key(const void* records, int count, int stride, int16_t key) {
    const auto* p = static_cast<const uint8_t*>(records);
    for (int i = 0; i < count; i++) {
        // Copied bytewise because a stride may put the key at any address, aligned or not.
        int16_t k;
        std::memcpy(&k, p + size_t(i) * size_t(stride), sizeof k);
        if (k == key)
            return i;
    }
    return -1;
}

void gobj_copy_i16_strided(void* destination, int count, int stride, const int16_t* source) {
    auto* p = static_cast<uint8_t*>(destination);
    for (int i = 0; i < count; i++)
        std::memcpy(p + size_t(i) * size_t(stride), &source[i], sizeof(int16_t));
}

void gobj_set_blink(DrawingRecord* drawing, ObjRecord* obj, int value) {
    if (!obj)
        return;
    // Only the low two bits count: 5 acts as 1, and 4 as 0, which ends the blinking.
    value &= 3;
    uint32_t now = obj->flags & (GOBJ_F_BLINK_SLOW | GOBJ_F_BLINK_FAST);
    // The old flags decide about the list, so they are rewritten only at the end. A change from 1
    // to 2 touches no list, just the bits.
    if (now == 0 && value != 0) {
        gr_blink_add(drawing, obj, int16_t(value));
    } else if (now != 0 && value == 0) {
        gr_blink_remove(drawing, obj);
        // An object that stops blinking while hidden would otherwise stay hidden, and
        // rtanim_redraw would skip it.
        obj->flags &= ~uint32_t(GOBJ_F_HIDDEN);
    }
    obj->flags = (obj->flags & ~uint32_t(3)) | uint32_t(value);
}

const char* gobj_text_of(DrawingRecord* drawing, ObjRecord* text_obj, int* length) {
    char* text = nullptr;
    // The address of the pointer is sent, so the answering object can store its text pointer
    // there.
    GobjQuery q = {GOBJ_TEXT_CODE, 0, &text};
    *length = 0;
    // An input field answers its modified flag (0 or 4), so the text pointer
    // tells whether there is a text, not the result.
    if (!text_obj)
        return nullptr;
    gobj_send(drawing, text_obj, GOM_QUERY, &q);
    if (!text)
        return nullptr;
    *length = q.aux;
    return text;
}

int gobj_text_set(DrawingRecord* drawing, ObjRecord* text_obj, const char* text, int length) {
    // The length travels in 16 bits, so it must not exceed 32767.
    GobjQuery q = {GOBJ_TEXT_CODE, int16_t(length), const_cast<char*>(text)};
    return gobj_send(drawing, text_obj, GOM_SET, &q);
}

int gobj_text_set_colour(DrawingRecord* drawing, ObjRecord* text_obj, int32_t colour) {
    // The message carries the address of this parameter, which is valid only during the call.
    GobjQuery q = {GOBJ_COLOUR_CODE, 4, &colour};
    return gobj_send(drawing, text_obj, GOM_SET, &q);
}

int rtanim_apply_back_colour(DrawingRecord* drawing, ObjRecord* obj, ObjRecord* parent, const TagNotice* n) {
    uint32_t ref = 0;
    // Converted before anything is changed, so a failure leaves both the stored fill and the
    // parent as they were.
    if (host_value_to_ref(n->value, n->type, &ref) != 0)
        return 0;
    obj->fill.colour = host_map_tag_color(ref);
    gobj_send(drawing, parent, GOM_SET_FILL, &obj->fill);
    return 1;
}

int rtanim_apply_text_colour(DrawingRecord* drawing, ObjRecord* parent, const TagNotice* n) {
    uint32_t ref = 0;
    if (host_value_to_ref(n->value, n->type, &ref) != 0)
        return 0;
    gobj_text_set_colour(drawing, parent, int32_t(host_map_tag_color(ref)));
    return 1;
}

void gobj_test_fill_owner_text(DrawingRecord* drawing, ObjRecord* owner, void*,
                               GobjTestRecord* record) {
    int length = 0;
    gobj_text_of(drawing, owner, &length);
    // 79 characters and the terminator fill the 80-byte buffer exactly.
    if (length > 79)
        length = 79;
    // A negative length would turn into a huge size in the memset below.
    if (length < 0)
        length = 0;
    char text[80];
    std::memset(text, record->ch, size_t(length));
    text[length] = '\0';
    gobj_text_set(drawing, owner, text, length);
}
