// chart: the CHART trend chart's run state, commands, drawing and test step
// (graphics/chart.h).  The PEN is in anim_pen.cpp.
#include "graphics/chart.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host.h"
#include "base/mem.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/font.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_lists.h"
#include "graphics/pal.h"
#include "graphics/tagref.h"
#include "platform/os/osl_bytes.h"

namespace {

// Keeps the recent values of each pen of a trend chart in slots, slot 0 at the newest edge and
// slot n at the oldest, and draws them. Set-up or the test builds a ChartRun from a parameter
// block; notices then reach chart_run_proc, which samples tags or decodes byte commands into
// chart_plot and pen changes. Their results 0, 1 and 2 mean nothing, an incremental step and a
// full repaint, and after_value acts on them. Pixel positions are stored, so update_slots must
// follow a change of span or area, and rescale_pen a change of range.
const uint32_t NO_TAG = 0xFFFFFFFFu;

ChartData* data_of(ObjRecord* o) {
    return static_cast<ChartData*>(gobj_data(o));
}

// The value is put together from two 32-bit words, the low one first, and copied with memcpy
// because a pointer cast would break the aliasing rules. Any bit pattern passes, NaN and infinity
// included, so users of the result have to bound it.
double get_double(const uint8_t* p) {
    uint64_t bits = uint64_t(osl_get_u32(p)) | (uint64_t(osl_get_u32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The opposite of get_double: host calls take a double as its low and high words.
void double_halves(double v, uint32_t* lo, uint32_t* hi) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    *lo = uint32_t(bits);
    *hi = uint32_t(bits >> 32);
}

// Gives -1 for a tag that is not connected or whose type cannot be read; write_back takes a
// negative type as a reason to write nothing.
int kernel_type(uint32_t tag) {
    TagId id = tag;
    int16_t type = -1;
    if (!tagref_connected(id) || qvk_tag_types(&id, 1, &type, 0) != 0)
        return -1;
    return type;
}

// Orientations 0 and 1 run time along y. Any other value runs it along x, which agrees with the
// default branch of time_coord.
bool time_vertical(const ChartRun* r) {
    return r->orientation == 0 || r->orientation == 1;
}

// The area the chart draws in: the rect prepare saw (run->line width unused).
struct Geometry {
    ObjRect area;     // chart area (logical, y up)
    double per_slot;  // pixels per slot along the time axis
    double value_len; // value-axis length
};

// The geometry is kept beside the run state: one per chart.
Geometry& geometry(ChartRun* r) {
    // The run state is allocated with room for its geometry behind it.
    return *reinterpret_cast<Geometry*>(reinterpret_cast<uint8_t*>(r) + sizeof(ChartRun));
}
// Valid only for a ChartRun that came from chart_run_new. One made in another way has no Geometry
// behind it, and this would read past its end.
const Geometry& geometry(const ChartRun* r) {
    return *reinterpret_cast<const Geometry*>(reinterpret_cast<const uint8_t*>(r) +
                                              sizeof(ChartRun));
}

// Rounded to a coordinate; values from the wire may be anything: not a
// number gives 0, the rest is held within +-2^30.
int32_t round_i(double v) {
    const double limit = 1073741824.0;
    // NaN is the one value that differs from itself.
    if (!(v == v))
        return 0;
    // Halves go upwards: 2.5 gives 3 and -2.5 gives -2.
    v = std::floor(v + 0.5);
    // The bounds are applied before the cast, because converting a double outside the int32_t
    // range is undefined.
    return int32_t(v < -limit ? -limit : v > limit ? limit : v);
}

// Slot 0 lies on the newest edge and older slots move away from it: upwards for 0, downwards for
// 1, to the left for 2, to the right otherwise. The product is rounded, not the slot width, so
// errors do not add up. With x2 = 500, per_slot 2.5 and orientation 2, slot 3 is at 500 - 8 = 492.
int32_t time_coord(const ChartRun* r, int slot) {
    const Geometry& g = geometry(r);
    double off = slot * g.per_slot;
    switch (r->orientation) {
    case 0:
        return g.area.y1 + round_i(off);
    case 1:
        return g.area.y2 - round_i(off);
    case 2:
        return g.area.x2 - round_i(off);
    default:
        return g.area.x1 + round_i(off);
    }
}

// Maps a value to the value axis, counted from the x1 or y1 edge. The value may overshoot by one
// full range, so 0 to 100 admits -100 to 200: lines still leave the area at a slope and the clip
// cuts them, while wild values stay bounded. With start 10, lower 0 and scale 2, the value 25
// lands at 60.
int32_t value_coord(const ChartRun* r, const ChartPen* p, double v) {
    const Geometry& g = geometry(r);
    double range = p->upper - p->lower;
    double lo = p->lower - std::fabs(range), hi = p->upper + std::fabs(range);
    if (lo > hi)
        std::swap(lo, hi);
    // Written as a negated test so that NaN is caught too and becomes the low bound.
    if (!(v >= lo))
        v = lo;
    if (v > hi)
        v = hi;
    double start = time_vertical(r) ? g.area.x1 : g.area.y1;
    return round_i(start + (v - p->lower) * p->value_scale);
}

// Needs values[i] set first, as it stores the position computed from it. The two coordinates swap
// places when time runs along y.
void place_slot(const ChartRun* r, ChartPen* p, int i) {
    int32_t t = time_coord(r, i), v = value_coord(r, p, p->values[i]);
    if (time_vertical(r))
        p->pos[i] = {v, t};
    else
        p->pos[i] = {t, v};
}

void rescale_pen(const ChartRun* r, ChartPen* p) {
    double range = std::fabs(p->upper - p->lower);
    p->value_scale = range == 0.0 ? 1.0 : geometry(r).value_len / range;
    for (int i = 0; i <= r->n; i++)
        place_slot(r, p, i);
}

// With limit rows the row's colour replaces the caller's; without rows the caller's colour stands.
// The index is looked up in sorted rows, which is why limit_changed and trace_of sort them first.
uint32_t threshold_colour(const ChartPen* p, double v, uint32_t colour) {
    if (p->row_count <= 0 || !p->rows)
        return colour;
    int i = gobj_limit_index(p->rows, p->row_count, sizeof(RunRow), v);
    return uint32_t(p->rows[i].colour1);
}

// Decides at creation time whether chart_pen_new allocates the text array. A later style change
// does not add one, so users of texts must still test the pointer.
bool keeps_texts(int32_t style) {
    return (style & 0x80) || (style & 0xF) == 7;
}

// ---------------------------------------------------------------------------
// Run state

void reset_tags(ChartRun* r) {
    for (uint32_t& t : r->tags)
        t = NO_TAG;
}

// Fields outside the tag array and fields that never connected both answer NO_TAG, so callers need
// no range check.
uint32_t tag_of(const ChartRun* r, int field) {
    int i = field - CHART_FIELD_TRIGGER;
    return i >= 0 && i < int(sizeof r->tags / sizeof r->tags[0]) ? r->tags[i] : NO_TAG;
}

// Without the NO_TAG test, a chart whose trigger has not connected would match a notice that
// carries NO_TAG itself.
bool own_trigger(const ChartRun* r, uint32_t tag) {
    return (r->flags & CHART_F_SERVER) && r->tags[0] != NO_TAG && tag == r->tags[0];
}

// Writes the request record into the trigger tag (server-driven charts with
// a subscribed trigger).
void send_request(ChartRun* r, int32_t code, int32_t value) {
    if (!(r->flags & CHART_F_SERVER) || !tagref_connected(r->tags[0]))
        return;
    // Only these eight bytes change from one request to the next. The name that fill_request_names
    // put at offset 16 stays in the buffer.
    osl_put32(r->request + 64, uint32_t(code));
    osl_put32(r->request + 68, uint32_t(value));
    host_tag_write_text(r->tags[0], rtanim_task, CHART_FIELD_COMMAND,
                        reinterpret_cast<const char*>(r->request), CHART_REQUEST_SIZE);
}

// The span of the time axis in whole seconds. Zero, negative and NaN give 0, and large spans are
// held at the int32_t maximum because the cast would otherwise be undefined.
int32_t span_seconds(const ChartRun* r) {
    double s = r->span[time_vertical(r) ? 1 : 0];
    if (!(s > 0.0))
        return 0;
    return s >= 2147483647.0 ? 2147483647 : int32_t(s);
}

// Gives every pen new arrays of n + 1 slots when n changed; a pen whose
// arrays cannot be allocated is removed.
void resize_pens(ChartRun* r, int old_n) {
    if (r->n == old_n)
        return;
    // link addresses the pointer that leads to the current pen, so the first pen and a middle one
    // are removed by the same assignment.
    ChartPen** link = &r->pens;
    while (*link) {
        ChartPen* p = *link;
        // A second pen is made just for its arrays, already sized for the new n and filled with
        // the lower limit.
        ChartPen* q = chart_pen_new(r->n, p->texts != nullptr, p->lower, p->upper);
        if (!q) {
            *link = p->next;
            chart_pen_free(p);
            r->pen_count--;
            continue;
        }
        // After the swaps q owns the old arrays and freeing it releases them, while p keeps its
        // id, tags, rows and place in the list. The history is not carried over.
        std::swap(p->pos, q->pos);
        std::swap(p->colours, q->colours);
        std::swap(p->pflags, q->pflags);
        std::swap(p->values, q->values);
        std::swap(p->texts, q->texts);
        for (int i = 0; i <= r->n; i++)
            p->colours[i] = p->colour;
        // The old index may lie outside the new arrays. At -1 the next value enters at slot 0 and
        // shifts the others.
        p->write_index = -1;
        chart_pen_free(q);
        // The new position array is still unplaced, so this has to come after the swaps.
        rescale_pen(r, p);
        link = &p->next;
    }
}

void update_slots(ChartRun* r) {
    int old = r->n;
    r->n = int16_t(chart_slot_count(r->span[time_vertical(r) ? 1 : 0], r->interval));
    Geometry& g = geometry(r);
    double len = time_vertical(r) ? double(g.area.y2) - g.area.y1 : double(g.area.x2) - g.area.x1;
    double span = r->span[time_vertical(r) ? 1 : 0];
    // A zero span counts as one second here, which avoids the division by zero.
    double per_second = std::fabs(len) / (span == 0.0 ? 1.0 : span);
    g.per_slot = per_second * r->interval;
    g.value_len = std::fabs(time_vertical(r) ? double(g.area.x2) - g.area.x1
                                             : double(g.area.y2) - g.area.y1);
    r->scale[0] = time_vertical(r) ? g.per_slot : g.value_len;
    r->scale[1] = time_vertical(r) ? g.value_len : g.per_slot;
    // The carried fraction was measured with the old slot width and means nothing under the new
    // one.
    r->remainder = 0.0;
    // The cursor indexes arrays of n + 1 entries, so it has to be pulled back when n shrinks.
    if (r->cursor > r->n)
        r->cursor = r->n;
    resize_pens(r, old);
}

// Run parameters from the block (set-up and test start).
ChartRun* params_from_block(ObjRecord* o, const uint8_t* block) {
    // One slot is enough to begin with: there are no pens yet, and update_slots sets the real
    // count below.
    ChartRun* r = chart_run_new(1);
    if (!r)
        return nullptr;
    r->orientation = int16_t(osl_get_i16(block + CHART_ORIENTATION));
    double span = chart_to_seconds(get_double(block + CHART_SPAN), osl_get_i16(block + CHART_SPAN_UNIT));
    r->span[0] = r->span[1] = 0.0;
    // Index 0 is the horizontal span and index 1 the vertical one. Just the entry of the time axis
    // is filled, so the orientation must be read before this.
    r->span[time_vertical(r) ? 1 : 0] = span;
    int unit = osl_get_i16(block + CHART_INTERVAL_UNIT);
    double iv = unit == 5 ? 1.0 : chart_to_seconds(osl_get_i16(block + CHART_INTERVAL), unit);
    // The interval is stored in 16 bits, and anything outside 1 to 32767 seconds becomes 1. Two
    // hours give 7200, while ten hours would be 36000 and so give 1.
    r->interval = int16_t(iv >= 1.0 && iv <= 32767.0 ? iv : 1.0);
    r->grid[0] = osl_get_i16(block + CHART_GRID_X);
    r->grid[1] = osl_get_i16(block + CHART_GRID_Y);
    r->grid_colour = host_map_color(uint32_t(osl_get_i16(block + CHART_GRID_COLOUR)));
    if (r->grid[0] || r->grid[1])
        r->flags |= CHART_F_GRID;
    // Without a parent the default area and colours of chart_run_new stay in force.
    if (o->parent) {
        r->fill = o->parent->fill;
        r->line = o->parent->line;
        geometry(r).area = o->parent->rect;
    }
    update_slots(r);
    return r;
}

// Overwrites the pointer without freeing what it held, so callers run chart_free first.
void set_run(ObjRecord* o, ChartRun* r) {
    data_of(o)->rt_data = r;
}

// Unlinks the pen, then frees it with its arrays and rows. A pen that is not in this chart's list
// is left alone.
void remove_pen(ChartRun* r, ChartPen* pen) {
    for (ChartPen** link = &r->pens; *link; link = &(*link)->next)
        if (*link == pen) {
            *link = pen->next;
            chart_pen_free(pen);
            r->pen_count--;
            return;
        }
}

// Sends the value under the cursor, not the latest one; the two agree when the cursor is at slot 0
// and the pen scrolls. Nothing is sent without a connected tag of known type.
void write_back(ChartRun* r, ChartPen* p) {
    if (!tagref_connected(p->back_tag) || p->back_type < 0)
        return;
    uint32_t lo, hi;
    double_halves(p->values[r->cursor], &lo, &hi);
    host_tag_write_double(p->back_tag, p->back_type, lo, hi);
}

void write_back_all(ChartRun* r) {
    for (ChartPen* p = r->pens; p; p = p->next)
        write_back(r, p);
}

void reset_history(ChartRun* r, ChartPen* p) {
    for (int i = 0; i <= r->n; i++) {
        p->values[i] = p->lower;
        // Point flags of 0 mark the slot as unused, which is what fill_gap looks for.
        p->pflags[i] = 0;
        p->colours[i] = p->colour;
        // Has to follow the assignment of values[i], from which the position is computed.
        place_slot(r, p, i);
    }
    // The next values fill slots n - 1 down to 0 one by one. With n = 10 that takes ten values;
    // then the index is -1 and the pen scrolls.
    p->write_index = int16_t(r->n - 1);
}

// Fills the gap behind a new value at slot: the unused slots (point flags 0)
// between it and the last used older slot take the last used value again
// (the pen's joining 1) or, unless the style word has 0x2000, values on the
// straight line from it to the new value; they get the new value's style
// word.  Nothing without a used older slot.  Returns the slots filled.
int fill_gap(const ChartRun* r, ChartPen* p, int slot, uint16_t word) {
    // Searches towards the older end for the first slot with non-zero flags. Running past n means
    // there is no older value to join to.
    int used = slot + 1;
    while (used <= r->n && p->pflags[used] == 0)
        used++;
    int gap = used - slot - 1;
    if (used > r->n || gap == 0)
        return 0;
    bool repeat = ((p->style >> 12) & 0x7) == 1;
    if (!repeat && (word & 0x2000))
        return 0;
    double from = p->values[used], to = p->values[slot];
    for (int i = slot + 1; i < used; i++) {
        // The weight falls with the distance from the new value. With 10 in slot 0 and 40 in slot
        // 3, slot 1 gets 40 - 20 = 20 and slot 2 gets 40 - 10 = 30.
        double v = repeat ? from : from + (to - from) * double(used - i) / double(used - slot);
        p->values[i] = v;
        // Each filled value is checked against the limits on its own. Without rows it takes the
        // colour of the older used slot.
        p->colours[i] = threshold_colour(p, v, p->colours[used]);
        // chart_plot calls this only for words with 0x1000 set, so a filled slot counts as used
        // from now on.
        p->pflags[i] = word;
        place_slot(r, p, i);
    }
    return gap;
}

// ---------------------------------------------------------------------------
// Commands

struct Cursor {
    const uint8_t* p; // first item
    size_t items;     // items the content holds (and the counts allow)
    size_t size;      // bytes per item
};

// Bounds the item loops by whichever is smaller, the announced count or the whole items that fit.
// With 120 bytes behind the header and 52 bytes an item, two are read even if five are announced.
Cursor items_of(const uint8_t* c, size_t length, size_t size, uint64_t wanted) {
    Cursor k = {c + CHART_CMD_ITEMS_AT, 0, size};
    // Returning here also keeps the unsigned subtraction below from wrapping round.
    if (length <= size_t(CHART_CMD_ITEMS_AT))
        return k;
    uint64_t held = (length - CHART_CMD_ITEMS_AT) / size;
    k.items = size_t(wanted < held ? wanted : held);
    return k;
}

// Adds pens from items that hold the style at 0, the id at 4, the upper limit at 8, the lower at
// 16, the name at 32 and the write-back tag at 48. Returns 2 for a repaint when a pen was added or
// took a new id.
int define_pens(ChartRun* r, const Cursor& k) {
    int changed = 0;
    for (size_t i = 0; i < k.items; i++) {
        const uint8_t* it = k.p + i * k.size;
        int32_t id = osl_get_i32(it + 4);
        char name[16];
        std::memcpy(name, it + 32, 15);
        // The name field need not end in a zero, so one is added after its 15 bytes.
        name[15] = '\0';
        // A pen of that name takes the new id; an id defined already ends
        // the command (pen ids stay unique).
        ChartPen* named = nullptr;
        // An empty name matches no pen, so unnamed pens are told apart by their id alone.
        for (ChartPen* p = r->pens; p && name[0]; p = p->next)
            if (std::strncmp(p->name, name, 16) == 0)
                named = p;
        if (named) {
            named->id = id;
            changed = 1;
            continue;
        }
        if (chart_pen_by_id(r, id))
            break;
        uint16_t style = osl_get_u16(it);
        ChartPen* p = chart_pen_new(r->n, keeps_texts(style), get_double(it + 16), get_double(it + 8));
        // A pen that cannot be allocated costs only this item; the following ones are still tried.
        if (!p)
            continue;
        p->id = id;
        p->style = style;
        std::memcpy(p->name, name, 16);
        p->back_tag = osl_get_u32(it + 48);
        // The type is looked up once here, and write_back uses the stored one.
        p->back_type = int16_t(kernel_type(p->back_tag));
        p->colour = r->line.colour >= 0 ? uint32_t(r->line.colour) : 0;
        chart_add_pen(r, p);
        changed = 1;
    }
    return changed ? 2 : 0;
}

// One 52-byte value item: style, colour, id, value, text.
void value_item(ChartRun* r, const uint8_t* it, bool scrolling) {
    ChartPen* p = chart_pen_by_id(r, osl_get_i32(it + 4));
    if (!p)
        return;
    // Forces the shifting mode, so a pen still filling its slots after a reset goes over to
    // scrolling with this value.
    if (scrolling)
        p->write_index = -1;
    // One byte more than the field, so a text that uses all 16 bytes still gets its end.
    char text[17];
    std::memcpy(text, it + 32, 16);
    text[16] = '\0';
    uint32_t colour = host_map_color(osl_get_u16(it + 2));
    chart_plot(r, p, get_double(it + 24), colour, text[0] ? text : nullptr, osl_get_u16(it));
}

// Returns 1 as soon as there were items, even if none of their ids belongs to a pen.
int value_items(ChartRun* r, const Cursor& k, bool scrolling) {
    for (size_t i = 0; i < k.items; i++)
        value_item(r, k.p + i * k.size, scrolling);
    return k.items ? 1 : 0;
}

// Rebuilds each short item in the long layout so that value_item can serve both. The style stays
// at 0, the id moves from 2 to 4 and the value from 22 to 24. The colour comes from the pen, and
// the text bytes stay zero, which means no text.
int short_values(ChartRun* r, const Cursor& k) {
    for (size_t i = 0; i < k.items; i++) {
        const uint8_t* it = k.p + i * k.size;
        uint8_t item[CHART_CMD_ITEM] = {};
        osl_put16(item, osl_get_u16(it));
        ChartPen* p = chart_pen_by_id(r, osl_get_i32(it + 2));
        osl_put16(item + 2, uint16_t(p ? p->colour : 0));
        std::memcpy(item + 4, it + 2, 4);
        std::memcpy(item + 24, it + 22, 8);
        value_item(r, item, false);
    }
    return k.items ? 2 : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Small pieces

double chart_to_seconds(double value, int unit) {
    // Units 2, 3 and 4 are minutes, hours and days, so 1.5 in unit 3 gives 5400. Any other unit
    // passes the value through as seconds.
    switch (unit) {
    case 2:
        return value * 60.0;
    case 3:
        return value * 3600.0;
    case 4:
        return value * 86400.0;
    default:
        return value;
    }
}

// Fractions are dropped: 605 seconds at an interval of 10 give 60 slots. The comparisons are made
// on the double, before the cast, so NaN, zero and negative spans give 1 and huge ones
// CHART_MAX_SLOTS. An interval below 1 counts as 1.
int chart_slot_count(double span, int interval) {
    double n = span / (interval > 0 ? interval : 1);
    if (!(n >= 1.0))
        return 1;
    if (n > double(CHART_MAX_SLOTS))
        return CHART_MAX_SLOTS;
    return int(n);
}

// Prints six decimals and then strips them: 2.5 comes out as "2.500000" and ends as "2.5", while
// 100 ends as "100". The search for a point protects the zeros of a long number that was cut
// before its point. out must hold 32 bytes.
void chart_label_text(double value, char* out) {
    std::snprintf(out, 32, "%-lf", value);
    if (std::strchr(out, '.')) {
        size_t n = std::strlen(out);
        while (n > 0 && out[n - 1] == '0')
            out[--n] = '\0';
        if (n > 0 && out[n - 1] == '.')
            out[--n] = '\0';
    }
}

// Truncates to a slot within 0 to n: 3.9 gives 3, negative values and NaN give 0. The result can
// index the pen arrays directly.
int chart_cursor_slot(const ChartRun* run, double value) {
    if (!(value > 0.0))
        return 0;
    if (value > run->n)
        return run->n;
    return int(value);
}

// One null result covers a null object, an object of another type and a chart that is not running,
// so callers need a single test.
ChartRun* chart_run_of(ObjRecord* obj) {
    if (!obj || gobj_type(obj) != GT_CHART)
        return nullptr;
    return static_cast<ChartRun*>(data_of(obj)->rt_data);
}

// One allocation holds the run state with its Geometry behind it, so one free releases both. The
// defaults describe an area n wide and 100 high with one pixel a slot. The pen list and the flags
// are not set here; they rely on the memory arriving zeroed.
ChartRun* chart_run_new(int n) {
    auto* r = static_cast<ChartRun*>(gobj_mem_alloc(sizeof(ChartRun) + sizeof(Geometry)));
    if (!r)
        return nullptr;
    reset_tags(r);
    r->interval = 1;
    r->n = int16_t(n < 1 ? 1 : n > CHART_MAX_SLOTS ? CHART_MAX_SLOTS : n);
    r->span[0] = r->n;
    r->orientation = 2;
    r->trigger_type = -1;
    r->cursor_type = -1;
    r->fill = {1, 0, 63, 63};
    r->line = {1, 0, 48, 1};
    geometry(r).area = {0, 0, r->n, 100};
    geometry(r).per_slot = 1.0;
    geometry(r).value_len = 100.0;
    return r;
}

void chart_run_free(ChartRun* run) {
    if (!run)
        return;
    // The pens are reachable only through the run state, so they have to go before it.
    chart_free_traces(run);
    gobj_mem_free(run);
}

// Allocates a pen with its arrays, or nothing at all. The positions are not valid yet:
// chart_add_pen or resize_pens places them. Returns null for n outside 1 to CHART_MAX_SLOTS or
// when memory runs out.
ChartPen* chart_pen_new(int n, int keep_texts, double lower, double upper) {
    if (n < 1 || n > CHART_MAX_SLOTS)
        return nullptr;
    auto* p = static_cast<ChartPen*>(gobj_mem_alloc(sizeof(ChartPen)));
    if (!p)
        return nullptr;
    // Slots run from 0 to n inclusive, so n intervals need n + 1 entries.
    size_t slots = size_t(n) + 1;
    p->pos = static_cast<GobjPoint*>(gobj_mem_alloc(slots * sizeof(GobjPoint)));
    p->colours = static_cast<uint32_t*>(gobj_mem_alloc(slots * sizeof(uint32_t)));
    p->pflags = static_cast<uint16_t*>(gobj_mem_alloc(slots * sizeof(uint16_t)));
    p->values = static_cast<double*>(gobj_mem_alloc(slots * sizeof(double)));
    if (keep_texts)
        p->texts = static_cast<char(*)[16]>(gobj_mem_alloc(slots * 16));
    // A partly built pen is handed to chart_pen_free, so the arrays that did succeed are not lost.
    if (!p->pos || !p->colours || !p->pflags || !p->values || (keep_texts && !p->texts)) {
        chart_pen_free(p);
        return nullptr;
    }
    p->value_tag = p->back_tag = p->low_tag = p->high_tag = 0;
    p->value_type = p->back_type = -1;
    p->lower = lower;
    p->upper = upper;
    p->value_scale = 1.0;
    p->write_index = -1;
    p->test_value = lower;
    // The empty history lies flat on the lower limit.
    for (size_t i = 0; i < slots; i++)
        p->values[i] = lower;
    return p;
}

// The limit rows belong to the pen too, since take_pen_record moved them in by pointer.
void chart_pen_free(ChartPen* pen) {
    if (!pen)
        return;
    gobj_mem_free(pen->pos);
    gobj_mem_free(pen->colours);
    gobj_mem_free(pen->pflags);
    gobj_mem_free(pen->values);
    gobj_mem_free(pen->texts);
    gobj_mem_free(pen->rows);
    gobj_mem_free(pen);
}

// The chart owns the pen from here on. Its arrays must have been made for the chart's current n,
// because n + 1 entries are written. Appending keeps the first pen first, and that is the pen the
// cursor line follows.
void chart_add_pen(ChartRun* run, ChartPen* pen) {
    pen->next = nullptr;
    ChartPen** link = &run->pens;
    while (*link)
        link = &(*link)->next;
    *link = pen;
    run->pen_count++;
    for (int i = 0; i <= run->n; i++)
        pen->colours[i] = pen->colour;
    rescale_pen(run, pen);
}

ChartPen* chart_pen_by_id(ChartRun* run, int32_t id) {
    for (ChartPen* p = run->pens; p; p = p->next)
        if (p->id == id)
            return p;
    return nullptr;
}

void chart_free_traces(ChartRun* run) {
    if (!run)
        return;
    while (run->pens) {
        ChartPen* p = run->pens;
        // The list head moves on before the pen is freed, as next cannot be read afterwards.
        run->pens = p->next;
        chart_pen_free(p);
    }
    run->pen_count = 0;
}

// Code 0 sends nothing, and send_request stays silent for charts without a connected server
// trigger.
void chart_history_stop(ChartRun* run, int code, int32_t value) {
    if (run && code)
        send_request(run, code, value);
}

// Enters one value in one of two ways. With a valid write_index it fills that slot and counts
// down; otherwise it shifts the history one slot older and writes slot 0. Only positions are
// updated here and nothing is drawn, so the caller has to report the change.
void chart_plot(ChartRun* run, ChartPen* pen, double value, uint32_t colour, const char* text,
                uint16_t style) {
    if (!run || !pen)
        return;
    int n = run->n;
    colour = threshold_colour(pen, value, colour);
    // A style of 0xFFFF stands for the pen's own style word.
    uint16_t word = style == 0xFFFF ? uint16_t(pen->style) : style;
    bool scrolling = pen->write_index < 0 || pen->write_index > n;
    // Joining needs 0x1000 set and 0x4000 clear. While filling, slot n - 1 is left out because it
    // is the first value after a reset and has nothing older to join to.
    bool gap_fill = (word & 0x1000) && !(word & 0x4000) && (scrolling || pen->write_index < n - 1);
    int slot;
    if (scrolling) {
        // The ranges overlap, hence memmove. Entries 0 to n - 1 move to 1 to n, and the value in
        // slot n is dropped.
        std::memmove(pen->values + 1, pen->values, size_t(n) * sizeof(double));
        std::memmove(pen->colours + 1, pen->colours, size_t(n) * sizeof(uint32_t));
        std::memmove(pen->pflags + 1, pen->pflags, size_t(n) * sizeof(uint16_t));
        slot = 0;
        pen->write_index = -1;
    } else {
        slot = pen->write_index;
        // After slot 0 the index becomes -1, so the following call scrolls.
        pen->write_index--;
    }
    pen->values[slot] = value;
    pen->colours[slot] = colour;
    pen->pflags[slot] = word;
    if (pen->texts && text) {
        std::memmove(pen->texts + 1, pen->texts, size_t(n) * 16);
        std::memset(pen->texts[0], 0, 16);
        // Copying 15 bytes into a cleared entry leaves the last byte zero, so the stored text
        // always ends.
        std::strncpy(pen->texts[0], text, 15);
    }
    if (slot == 0 && pen->write_index < 0) {
        // The value-axis positions move up one slot with the values.
        bool vertical = time_vertical(run);
        // Goes from the old end down, so each slot reads its neighbour before that one is
        // overwritten. The time coordinate stays, as it belongs to the slot and not to the value.
        for (int i = n; i > 0; i--)
            (vertical ? pen->pos[i].x : pen->pos[i].y) = vertical ? pen->pos[i - 1].x
                                                                  : pen->pos[i - 1].y;
    }
    place_slot(run, pen, slot);
    if (gap_fill) {
        int filled = fill_gap(run, pen, slot, word);
        // Remembers the widest gap filled since the last drawing, so that draw_increment also
        // repaints those slots.
        if (scrolling && filled > run->fresh)
            run->fresh = int16_t(filled);
    }
}

int chart_command(DrawingRecord*, ObjRecord*, ChartRun* run, const uint8_t* c, size_t length) {
    if (!run || !c || length < size_t(CHART_CMD_COUNT_AT))
        return 0;
    uint32_t word = osl_get_u32(c + CHART_CMD_CODE_AT);
    int code = int(word & 0xFFFF);
    // The upper half of the code word multiplies the item count in codes 9 and 20, with 0 counting
    // as 1. The word 0x00030009 with a count of 4 means code 9 and 12 items.
    uint64_t repeat = word >> 16 ? word >> 16 : 1;
    int32_t count = length >= size_t(CHART_CMD_ITEMS_AT) ? osl_get_i32(c + CHART_CMD_COUNT_AT) : 0;
    // A negative count becomes 0. The 64-bit type leaves room for the later product with repeat.
    uint64_t items = count > 0 ? uint64_t(count) : 0;
    switch (code) {
    case 1: {
        chart_free_traces(run);
        return 2;
    }
    case 2:
    case 3: {
        int16_t before = run->flags;
        if (code == 2)
            run->flags |= CHART_F_GRID;
        else
            run->flags &= ~CHART_F_GRID;
        // Switching the grid to the state it already has returns 0 and spares a repaint.
        return before != run->flags ? 2 : 0;
    }
    case 5:
        return define_pens(run, items_of(c, length, CHART_CMD_ITEM, items));
    case 6: {
        Cursor k = items_of(c, length, CHART_CMD_ITEM, items);
        for (size_t i = 0; i < k.items; i++)
            if (ChartPen* p = chart_pen_by_id(run, osl_get_i32(k.p + i * k.size + 4)))
                remove_pen(run, p);
        return k.items ? 2 : 0;
    }
    case 7: {
        Cursor k = items_of(c, length, CHART_CMD_ITEM, items);
        for (size_t i = 0; i < k.items; i++)
            if (ChartPen* p = chart_pen_by_id(run, osl_get_i32(k.p + i * k.size + 4)))
                p->style = osl_get_i32(k.p + i * k.size);
        return k.items ? 2 : 0;
    }
    case 8: {
        Cursor k = items_of(c, length, CHART_CMD_ITEM, items);
        // All values are plotted before any is written back, so a pen with several items in one
        // command sends its final state once per item.
        int result = value_items(run, k, true);
        for (size_t i = 0; i < k.items; i++)
            if (ChartPen* p = chart_pen_by_id(run, osl_get_i32(k.p + i * k.size + 4)))
                write_back(run, p);
        return result;
    }
    case 9: {
        // Fills values without writing them back. CHART_F_PENDING records that code 10 still has
        // to follow.
        Cursor k = items_of(c, length, CHART_CMD_ITEM, items * repeat);
        if (!value_items(run, k, false))
            return 0;
        run->flags |= CHART_F_PENDING;
        return 2;
    }
    case 10:
        // Code 10 closes a series begun by code 9: it sends the cursor values and repaints.
        // Without an open series it does nothing.
        if (!(run->flags & CHART_F_PENDING))
            return 0;
        write_back_all(run);
        run->flags &= ~CHART_F_PENDING;
        return 2;
    case 11:
    case 12: {
        if (length < size_t(CHART_CMD_COUNT_AT + 8))
            return 0;
        // Here the span takes the place of the count, which is why the length is checked for eight
        // bytes from that point.
        double span = get_double(c + CHART_CMD_COUNT_AT);
        if (!std::isfinite(span) || span < 0.0)
            return 0;
        // Code 11 sets the horizontal span and code 12 the vertical one. The one that lies along
        // the time axis decides the slot count.
        run->span[code == 11 ? 0 : 1] = span;
        update_slots(run);
        return 2;
    }
    case 13:
        // Every pen starts over from its lower limit and fills from the old end again.
        for (ChartPen* p = run->pens; p; p = p->next)
            reset_history(run, p);
        return 2;
    case 14: {
        Cursor k = items_of(c, length, CHART_CMD_ITEM, items);
        int changed = 0;
        for (size_t i = 0; i < k.items; i++) {
            const uint8_t* it = k.p + i * k.size;
            if (ChartPen* p = chart_pen_by_id(run, osl_get_i32(it + 4))) {
                p->upper = get_double(it + 8);
                p->lower = get_double(it + 16);
                // The stored positions still follow the old limits, so they are computed again
                // before the repaint.
                rescale_pen(run, p);
                changed = 1;
            }
        }
        return changed ? 2 : 0;
    }
    case 20:
        return short_values(run, items_of(c, length, CHART_CMD_ITEM20, items * repeat));
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

void draw_line(DrawingRecord* d, GobjPoint a, GobjPoint b) {
    GobjPoint p[2] = {a, b};
    gdraw_line(d, p, GDRAW_OUTLINE);
}

void draw_grid(DrawingRecord* d, const ChartRun* r, const ObjRect& a) {
    LineRecord line = {1, 0, int32_t(r->grid_colour), 1};
    gdraw_set_pen(d, &line, 0);
    // Fewer than two divisions draw no lines. Four divisions of 0 to 100 give five lines, at 0,
    // 25, 50, 75 and 100, both edges included.
    if (r->grid[0] >= 2)
        for (int i = 0; i <= r->grid[0]; i++) {
            int32_t x = a.x1 + round_i((double(a.x2) - a.x1) * i / r->grid[0]);
            draw_line(d, {x, a.y1}, {x, a.y2});
        }
    if (r->grid[1] >= 2)
        for (int i = 0; i <= r->grid[1]; i++) {
            int32_t y = a.y1 + round_i((double(a.y2) - a.y1) * i / r->grid[1]);
            draw_line(d, {a.x1, y}, {a.x2, y});
        }
}

// Segments from the oldest slot to the newest, stepped when the joining is 1.
void draw_segments(DrawingRecord* d, const ChartRun* r, const ChartPen* p) {
    // Only the kinds 1 to 4 are drawn as lines.
    int kind = p->style & 0xF;
    if (kind < 1 || kind > 4)
        return;
    bool stepped = ((p->style >> 12) & 0x7) == 1;
    int n = r->n;
    // Stepped traces have n + 1 points and n corners between them, which makes 2n + 1.
    size_t count = stepped ? size_t(2 * n + 1) : size_t(n + 1);
    auto* pts = static_cast<GobjPoint*>(gobj_mem_alloc(count * sizeof(GobjPoint)));
    auto* cols = static_cast<uint32_t*>(gobj_mem_alloc(count * sizeof(uint32_t)));
    if (pts && cols) {
        size_t k = 0;
        for (int i = n; i >= 0; i--) {
            if (stepped && i < n) {
                // The corner takes the older slot's value and the newer slot's time, so the trace
                // holds its value until the next one arrives and then jumps.
                GobjPoint corner = time_vertical(r) ? GobjPoint{p->pos[i + 1].x, p->pos[i].y}
                                                    : GobjPoint{p->pos[i].x, p->pos[i + 1].y};
                pts[k] = corner;
                cols[k++] = p->colours[i];
            }
            pts[k] = p->pos[i];
            cols[k++] = p->colours[i];
        }
        gdraw_multicolour_polyline(d, pts, cols, int(k), kind);
    }
    // Freed outside the test, because one array may exist when the other could not be allocated.
    gobj_mem_free(pts);
    gobj_mem_free(cols);
}

void draw_bars(DrawingRecord* d, const ChartRun* r, const ChartPen* p) {
    if ((p->style & 0xF) != 5 && !(p->style & 0x20))
        return;
    const Geometry& g = geometry(r);
    // Half a slot to either side of the point makes neighbouring bars meet.
    int32_t half = round_i(g.per_slot / 2.0);
    for (int i = 0; i <= r->n; i++) {
        FillRecord f = {1, 0, p->colours[i], p->colours[i]};
        gdraw_set_brush(d, &f, 0);
        // With a line style of 0 the bars get no outline.
        LineRecord none = {0, 0, 0, 0};
        gdraw_set_pen(d, &none, 0);
        GobjPoint q[4];
        if (time_vertical(r)) {
            // A bar reaches from the x1 or y1 edge to the point, whatever value that edge stands
            // for. The first two corners are opposite ones, and the other two are made from them.
            q[0] = {g.area.x1, p->pos[i].y - half};
            q[1] = {p->pos[i].x, p->pos[i].y + half};
        } else {
            q[0] = {p->pos[i].x - half, g.area.y1};
            q[1] = {p->pos[i].x + half, p->pos[i].y};
        }
        q[2] = {q[1].x, q[0].y};
        q[3] = {q[0].x, q[1].y};
        gdraw_quad(d, q, 0, GDRAW_FILL);
    }
}

void draw_labels(DrawingRecord* d, const ChartRun* r, const ChartPen* p) {
    // When both bits are set the values win over the texts. The pointer is tested because code 7
    // can set 0x80 on a pen that was made without a text array.
    bool values = p->style & 0x40, texts = (p->style & 0x80) && p->texts;
    if (!values && !texts)
        return;
    char buf[33];
    TextBlock tb = {};
    std::strcpy(tb.face, "System");
    tb.height = 12;
    tb.mean_width = 6;
    tb.capacity = 16;
    tb.flags = 0x800;
    // The block points at buf, so each new text in buf is what the calls below see.
    tb.text = buf;
    for (int i = 0; i <= r->n; i++) {
        if (values)
            chart_label_text(p->values[i], buf);
        else
            std::snprintf(buf, sizeof buf, "%.16s", p->texts[i]);
        // Cuts the label to the 16 characters given as the capacity.
        buf[16] = '\0';
        tb.length = int16_t(std::strlen(buf));
        if (tb.length == 0)
            continue;
        tb.colour = int32_t(p->colours[i]);
        tb.x = p->pos[i].x;
        tb.y = p->pos[i].y;
        gdraw_text_font(d, &tb);
        switch (r->orientation) {
        case 0:
            break;
        case 1:
            tb.y -= 32;
            break;
        case 2: {
            GdrawSize sz = {};
            // The label is measured with an extra character, which leaves a gap of about one
            // letter between it and the point. The original text end is put back before it is
            // drawn.
            buf[tb.length] = 'x';
            buf[tb.length + 1] = '\0';
            gdraw_text_extent(d, &tb, &sz, tb.length + 1);
            buf[tb.length] = '\0';
            tb.x -= sz.cx;
            tb.y += 7;
            break;
        }
        default:
            tb.y += 14;
            break;
        }
        gdraw_set_font(d, uint32_t(tb.colour), &tb);
        gdraw_text_out(d, &tb);
    }
}

// The cursor line across the chart through the first pen's cursor slot,
// exclusive-or in the highlight colour (drawn twice it is gone).  Its ends
// lie outside the area so that the clip keeps the line's end pixel off.
void draw_cursor(DrawingRecord* d, ChartRun* r) {
    // The position comes from the first pen, so there is no cursor line without one.
    if (!r->pens)
        return;
    const ObjRect& a = geometry(r).area;
    ObjRect old = {};
    gdraw_set_clip(d, &a, &old);
    gdraw_rubberband_pen(d);
    GobjPoint at = r->pens->pos[r->cursor];
    if (time_vertical(r))
        draw_line(d, {a.x1 - 4, at.y}, {a.x2 + 4, at.y});
    else
        draw_line(d, {at.x, a.y1 - 4}, {at.x, a.y2 + 4});
    gdraw_set_clip(d, &old, nullptr);
    // The flag records whether the line is on the screen. Each call flips both together, so a
    // second call at the same slot erases it.
    r->flags ^= CHART_F_CURSOR_DRAWN;
}

// Draws the chart within clip (the area when null); with_cursor adds the
// cursor line.
void draw_chart(DrawingRecord* d, ChartRun* r, const ObjRect* clip, bool with_cursor) {
    const ObjRect& a = geometry(r).area;
    ObjRect old = {};
    gdraw_set_clip(d, clip ? clip : &a, &old);
    // Works on a copy, so that a pattern of 0 becomes a filled background here without changing
    // the stored record.
    FillRecord fill = r->fill;
    if (fill.pattern == 0)
        fill.pattern = 1;
    gdraw_set_brush(d, &fill, 0);
    gdraw_set_pen(d, &r->line, 0);
    GobjPoint q[4] = {{a.x1, a.y1}, {a.x2, a.y2}, {a.x2, a.y1}, {a.x1, a.y2}};
    gdraw_quad(d, q, 0, GDRAW_FILL | (r->line.style ? GDRAW_OUTLINE : 0));
    if (r->flags & CHART_F_GRID)
        draw_grid(d, r, a);
    // Within a pen the bars lie lowest, then line, markers and labels. Later pens cover earlier
    // ones.
    for (const ChartPen* p = r->pens; p; p = p->next) {
        draw_bars(d, r, p);
        draw_segments(d, r, p);
        int marker = (p->style >> 8) & 0xF;
        if (marker)
            gdraw_markers_coloured(d, p->pos, p->colours, r->n + 1, marker);
        draw_labels(d, r, p);
    }
    gdraw_set_clip(d, &old, nullptr);
    if (with_cursor && (r->flags & CHART_F_CURSOR)) {
        // The background has just painted over any old cursor line, so it counts as not drawn
        // before draw_cursor flips the flag.
        r->flags &= ~CHART_F_CURSOR_DRAWN;
        draw_cursor(d, r);
    }
}

// Direct drawing is refused before the first paint, for DRW_F_DIRECT drawings, without a parent
// and when the parent's rect is not visible.
bool can_draw(DrawingRecord* d, ObjRecord* o) {
    if (!d || !o->parent || !(d->flags & DRW_F_PAINTED) || (d->flags & DRW_F_DIRECT))
        return false;
    return gdraw_rect_visible(d, &o->parent->rect) != 0;
}

GobjPoint device_of(DrawingRecord* d, GobjPoint p) {
    gdraw_lp_to_dp(d, &p, 1);
    return p;
}

// Scrolls the area by one slot (with the carried remainder) and draws the
// newest part; the whole chart when scrolling is not possible.
void draw_increment(DrawingRecord* d, ChartRun* r) {
    const ObjRect& a = geometry(r).area;
    // Only whole pixels can be scrolled, so the fraction is carried. With 2.4 pixels a slot the
    // shifts are 2, 3, 2 and the remainders 0.4, -0.2, 0.2, so the traces keep pace with the true
    // width.
    double shift = geometry(r).per_slot + r->remainder;
    int32_t s = round_i(shift);
    r->remainder = shift - s;
    if ((r->flags & CHART_F_NO_INCREMENT) || s <= 0) {
        draw_chart(d, r, nullptr, true);
        return;
    }
    // Points from the newest edge towards the oldest, the way older slots lie in time_coord.
    GobjPoint v = r->orientation == 0   ? GobjPoint{0, s}
                  : r->orientation == 1 ? GobjPoint{0, -s}
                  : r->orientation == 2 ? GobjPoint{-s, 0}
                                        : GobjPoint{s, 0};
    // The scroll distance is the difference of two converted points, so the device origin cancels
    // out and the direction of the y axis is taken care of.
    GobjPoint o0 = device_of(d, {a.x1, a.y1}), o1 = device_of(d, {a.x1 + v.x, a.y1 + v.y});
    GobjPoint c0 = o0, c1 = device_of(d, {a.x2, a.y2});
    ObjRect dev = {c0.x, c0.y, c1.x, c1.y};
    bool cursor = r->flags & CHART_F_CURSOR_DRAWN;
    // The exclusive-or line has to go before the scroll, which would otherwise carry it along and
    // leave a line that can no longer be erased.
    if (cursor)
        draw_cursor(d, r);
    // A result of 1 leads to a full redraw under a reselected clip; any other result repaints just
    // the newest strip.
    if (gdraw_scroll(d, o1.x - o0.x, o1.y - o0.y, &dev, &r->fill) == 1) {
        gdraw_reselect_clip(d);
        draw_chart(d, r, nullptr, false);
    } else {
        // The newest strip: the shift and one slot more from the newest edge.
        ObjRect strip = a;
        // Covers the bared pixels, the newest segment, the gap slots filled with it and one pixel
        // for rounding. A shift of 3, 3 pixels a slot and fresh 2 give 3 + 9 + 1 = 13.
        int32_t w = s + round_i(geometry(r).per_slot * (1 + r->fresh)) + 1;
        switch (r->orientation) {
        case 0:
            strip.y2 = a.y1 + w;
            break;
        case 1:
            strip.y1 = a.y2 - w;
            break;
        case 2:
            strip.x1 = a.x2 - w;
            break;
        default:
            strip.x2 = a.x1 + w;
            break;
        }
        gobj_rect_intersect(&strip, &a);
        draw_chart(d, r, &strip, false);
    }
    // The border scrolled away on the older edge: drawn again.
    if (r->line.style) {
        ObjRect old = {};
        gdraw_set_clip(d, &a, &old);
        // An empty brush keeps the border from painting over the traces.
        FillRecord none = {0, 0, 0, 0};
        gdraw_set_brush(d, &none, 0);
        gdraw_set_pen(d, &r->line, 0);
        GobjPoint q[4] = {{a.x1, a.y1}, {a.x2, a.y2}, {a.x2, a.y1}, {a.x1, a.y2}};
        gdraw_quad(d, q, 0, GDRAW_OUTLINE);
        gdraw_set_clip(d, &old, nullptr);
    }
    if (cursor)
        draw_cursor(d, r);
}

// After a value notice: a full repaint by the host (flag 0x400, grid, or
// result 2) or an incremental step.
void after_value(DrawingRecord* d, ObjRecord* o, ChartRun* r, int result) {
    if (result != 1 && result != 2)
        return;
    if (!can_draw(d, o)) {
        // Nothing was drawn, and a later paint shows the whole chart, so the gap width need not be
        // kept.
        r->fresh = 0;
        return;
    }
    // The grid stands still while the traces move, so pixels with grid lines in them cannot be
    // scrolled.
    if ((o->flags & GOBJ_F_OFFSCREEN) || (r->flags & CHART_F_GRID) || result == 2)
        host_object_changed(d, &o->parent->rect);
    else
        draw_increment(d, r);
    r->fresh = 0;
}

// ---------------------------------------------------------------------------
// Notices

int notice_double(const TagNotice* n, double* out) {
    double v = 0.0;
    // On failure the output stays as it was, and callers must not use it.
    if (!n || !n->value || host_value_to_double(n->value, n->type, &v) < 0)
        return -1;
    *out = v;
    return 0;
}

void fill_request_names(ChartRun* r, ObjRecord* o) {
    std::memset(r->request, 0, CHART_REQUEST_SIZE);
    // Of the cleared buffer 15 bytes are filled from offset 16, so the name always ends in a zero.
    std::memcpy(r->request + 16, o->id, 15);
}

int connect(ObjRecord* o, ChartRun* r, TagNotice* n) {
    int i = n->field - CHART_FIELD_TRIGGER;
    // The tag is stored before the switch, because send_request reads tags[0].
    if (i >= 0 && i < int(sizeof r->tags / sizeof r->tags[0]))
        r->tags[i] = n->tag;
    switch (n->field) {
    case CHART_FIELD_TRIGGER:
        r->trigger_type = int16_t(n->type);
        if (n->type == QVK_BLOCK) {
            r->flags |= CHART_F_SERVER;
            // The names have to be in the buffer before the first request goes out.
            fill_request_names(r, o);
            send_request(r, CHART_REQ_HISTORY, span_seconds(r));
        }
        break;
    case CHART_FIELD_COLOUR:
        // The tag starts out with the colour the chart already has.
        host_tag_write_int(n->tag, n->type, int32_t(r->fill.colour));
        break;
    case CHART_FIELD_CURSOR:
        // Connecting this tag is what switches the cursor on. Writing 0 starts it at the newest
        // edge.
        r->flags |= CHART_F_CURSOR;
        r->cursor_type = int16_t(n->type);
        host_tag_write_int(n->tag, n->type, 0);
        break;
    default:
        for (ChartPen* p = r->pens; p; p = p->next) {
            // Other fields may be the codes of limit rows. Several pens can use the same code, so
            // the search goes through all of them. The tag is stored as two 16-bit halves.
            for (int k = 0; k < p->row_count; k++)
                if (p->rows[k].code == n->field) {
                    p->rows[k].tag_lo = uint16_t(n->tag & 0xFFFF);
                    p->rows[k].tag_hi = uint16_t(n->tag >> 16);
                }
        }
        break;
    }
    return 1;
}

// Trigger of a value-tag chart: every pen samples its tag.
int sample(ChartRun* r) {
    int result = 1;
    for (ChartPen* p = r->pens; p; p = p->next) {
        double v;
        bool rescale = false;
        // A limit that cannot be read keeps its last value, and an unchanged one causes no
        // rescaling.
        if (tagref_connected(p->low_tag) && rtanim_read_double(p->low_tag, kernel_type(p->low_tag), &v) == 0 &&
            v != p->lower)
            p->lower = v, rescale = true;
        if (tagref_connected(p->high_tag) &&
            rtanim_read_double(p->high_tag, kernel_type(p->high_tag), &v) == 0 && v != p->upper)
            p->upper = v, rescale = true;
        // Both limits are read first, so the slots are placed once even if both changed.
        if (rescale) {
            rescale_pen(r, p);
            result = 2;
        }
        // A pen whose value cannot be read gets no point in this round; its trace stays where it
        // is.
        if (!tagref_connected(p->value_tag) ||
            rtanim_read_double(p->value_tag, p->value_type, &v) != 0)
            continue;
        chart_plot(r, p, v, p->colour, nullptr, 0xFFFF);
        // After the plot, so that a cursor at slot 0 sends the value just entered.
        write_back(r, p);
    }
    return result;
}

void move_cursor(DrawingRecord* d, ObjRecord* o, ChartRun* r, double v) {
    int slot = chart_cursor_slot(r, v);
    if (slot == r->cursor)
        return;
    bool drawn = (r->flags & CHART_F_CURSOR_DRAWN) && can_draw(d, o);
    // The old line is erased while cursor still names its slot.
    if (drawn)
        draw_cursor(d, r);
    r->cursor = int16_t(slot);
    // Written back even when nothing can be drawn, since the tags follow the cursor and not the
    // screen.
    write_back_all(r);
    if (can_draw(d, o)) {
        // draw_cursor flips the flag, so it is cleared first to end up set.
        r->flags &= ~CHART_F_CURSOR_DRAWN;
        draw_cursor(d, r);
    }
}

int limit_changed(ChartRun* r, uint32_t tag) {
    int result = 0;
    for (ChartPen* p = r->pens; p; p = p->next) {
        bool uses = false;
        for (int k = 0; k < p->row_count; k++)
            if ((uint32_t(p->rows[k].tag_hi) << 16 | p->rows[k].tag_lo) == tag)
                uses = true;
        if (!uses)
            continue;
        // All limits of the pen are read again, not just the one that changed; an unreadable one
        // keeps its value.
        for (int k = 0; k < p->row_count; k++) {
            uint32_t t = uint32_t(p->rows[k].tag_hi) << 16 | p->rows[k].tag_lo;
            if (tagref_connected(t))
                rtanim_read_double(t, kernel_type(t), &p->rows[k].limit);
        }
        // A changed limit can change the order of the rows, and the colour lookup below depends on
        // that order.
        rtanim_sort_rows(p->rows, p->row_count);
        // The slots already plotted are recoloured too, so the whole trace follows the new limits.
        for (int i = 0; i <= r->n; i++)
            p->colours[i] = threshold_colour(p, p->values[i], p->colours[i]);
        result = 2;
    }
    return result;
}

int range_changed(ChartRun* r, const TagNotice* n) {
    double v;
    // Server-driven charts get their ranges through command 14, so notices from limit tags are
    // ignored there.
    if ((r->flags & CHART_F_SERVER) || notice_double(n, &v) < 0)
        return 0;
    int result = 0;
    for (ChartPen* p = r->pens; p; p = p->next) {
        uint32_t t = n->field == CHART_FIELD_LOW ? p->low_tag : p->high_tag;
        if (t != n->tag)
            continue;
        (n->field == CHART_FIELD_LOW ? p->lower : p->upper) = v;
        rescale_pen(r, p);
        result = 2;
    }
    return result;
}

// A server command: only the content of the chart's own trigger tag.
int command_notice(DrawingRecord* d, ObjRecord* o, ChartRun* r, const TagNotice* n) {
    if (!own_trigger(r, n->tag) || !n->value)
        return 0;
    if (n->type != QVK_MESSAGE && n->type != QVK_BLOCK)
        return 0;
    const RtMessage& m = n->value->msg;
    if (!m.text)
        return 0;
    // The stated length is held to the buffer's capacity, and a capacity of 0 sets no bound.
    size_t length = m.length <= m.capacity || m.capacity == 0 ? m.length : m.capacity;
    return chart_command(d, o, r, reinterpret_cast<const uint8_t*>(m.text), length);
}

int value_notice(DrawingRecord* d, ObjRecord* o, ChartRun* r, TagNotice* n) {
    double v;
    int32_t iv;
    switch (n->field) {
    case CHART_FIELD_TRIGGER:
        if (r->flags & CHART_F_SERVER)
            return command_notice(d, o, r, n);
        return sample(r);
    case CHART_FIELD_COMMAND:
        return command_notice(d, o, r, n);
    case CHART_FIELD_COLOUR:
        if (!n->value || host_value_to_int(n->value, n->type, &iv) != 0)
            return 0;
        r->fill.colour = r->fill.background = uint32_t(iv);
        if (o->parent) {
            o->fill = r->fill;
            // The parent carries the visible fill, so it is told as well.
            gobj_send(d, o->parent, GOM_SET_FILL, &r->fill);
        }
        return 2;
    case CHART_FIELD_CURSOR:
        if (notice_double(n, &v) == 0)
            move_cursor(d, o, r, v);
        // Returns 0 because move_cursor has already done its own drawing.
        return 0;
    case CHART_FIELD_GRID: {
        if (notice_double(n, &v) < 0)
            return 0;
        int16_t before = r->flags;
        if (v != 0.0)
            r->flags |= CHART_F_GRID;
        else
            r->flags &= ~CHART_F_GRID;
        return before != r->flags ? 2 : 0;
    }
    case CHART_FIELD_X:
    case CHART_FIELD_X + 1:
        // The fields work in pairs: whichever of the two changed, both tags are passed on, with
        // NO_TAG for one that is not connected.
        host_anim_move_resize(d, o->parent, tag_of(r, CHART_FIELD_X), tag_of(r, CHART_FIELD_X + 1), 1);
        return 0;
    case CHART_FIELD_X + 2:
    case CHART_FIELD_X + 3:
        host_anim_move_resize(d, o->parent, tag_of(r, CHART_FIELD_X + 2),
                              tag_of(r, CHART_FIELD_X + 3), 0);
        return 0;
    case CHART_FIELD_REQ3:
    case CHART_FIELD_REQ3 + 1:
    case CHART_FIELD_REQ3 + 2: {
        if (!(r->flags & CHART_F_SERVER) || !n->value || (d && (d->flags & DRW_F_DIRECT)))
            return 0;
        uint32_t ref = 0;
        int ok = n->field == CHART_FIELD_REQ3 + 1 ? host_value_to_ref(n->value, n->type, &ref)
                                                  : host_value_to_int(n->value, n->type, &iv);
        if (ok != 0)
            return 0;
        // The three fields map to request codes 3, 4 and 5, and the middle one carries a reference
        // instead of a number.
        send_request(r, n->field - CHART_FIELD_REQ3 + 3,
                     n->field == CHART_FIELD_REQ3 + 1 ? int32_t(ref) : iv);
        return 0;
    }
    case CHART_FIELD_LOW:
    case CHART_FIELD_HIGH:
        return range_changed(r, n);
    default:
        // There are 16 limit fields, matching the 16 rows that a PEN's block holds.
        if (n->field >= CHART_FIELD_LIMIT && n->field < CHART_FIELD_LIMIT + 16)
            return limit_changed(r, n->tag);
        return 0;
    }
}

// A PenRecord handed over by a PEN: the chart owns it (and its rows).
int take_pen_record(ObjRecord* o, ChartRun* r, PenRecord* rec) {
    if (!rec)
        return 0;
    // Without a run state, or without memory, there is no pen, and the record and its rows are
    // freed here. The caller must not touch the record after the call, whatever it returns.
    ChartPen* p = r ? chart_pen_new(r->n, keeps_texts(rec->style), rec->low, rec->high) : nullptr;
    if (!p) {
        gobj_mem_free(rec->rows);
        gobj_mem_free(rec);
        return 0;
    }
    p->value_tag = rec->value_tag;
    p->value_type = rec->value_type;
    p->back_tag = rec->second_tag;
    p->back_type = rec->second_type;
    p->low_tag = rec->low_tag;
    p->high_tag = rec->high_tag;
    p->style = rec->style;
    std::memcpy(p->name, rec->id, 15);
    // The rows change owner by pointer, so only the record itself is freed below.
    p->rows = rec->rows;
    p->row_count = rec->rows ? rec->row_count : 0;
    p->colour = uint32_t(o->line.colour);
    gobj_mem_free(rec);
    chart_add_pen(r, p);
    return 1;
}

// Turns a click into the nearest slot and writes it to the cursor tag. The cursor itself moves
// when the tag's value notice arrives at move_cursor.
void cursor_pick(ObjRecord* o, ChartRun* r, const GobjPoint* at) {
    if (!at || !(r->flags & CHART_F_CURSOR) || !r->pens || !o->parent)
        return;
    double t = time_vertical(r) ? at->y : at->x;
    double t0 = time_coord(r, 0);
    double per = geometry(r).per_slot > 0 ? geometry(r).per_slot : 1.0;
    // The absolute distance serves both directions of time. With slot 0 at 500 and 2.5 pixels a
    // slot, a click at 489 gives 11 / 2.5 = 4.4 and so slot 4.
    double slot = std::floor(std::fabs(t - t0) / per + 0.5);
    if (slot > r->n)
        slot = r->n;
    uint32_t lo, hi;
    double_halves(slot, &lo, &hi);
    RtValueBlock v;
    std::memset(&v, 0, sizeof v);
    uint32_t tag = tag_of(r, CHART_FIELD_CURSOR);
    // Nothing is written when the slot cannot be converted to the tag's type.
    if (host_value_from_double(&v, r->cursor_type, lo, hi) == 0)
        host_rt_write(rtanim_task, &tag, 1, &v);
}

} // namespace

// ---------------------------------------------------------------------------
// Set-up, prepare, stop

void chart_compute_scales(DrawingRecord* drawing, ObjRecord* obj) {
    ChartRun* r = chart_run_of(obj);
    if (!r || !obj->parent)
        return;
    geometry(r).area = obj->parent->rect;
    update_slots(r);
    // Pens whose slot count did not change still hold positions from the old area.
    for (ChartPen* p = r->pens; p; p = p->next)
        rescale_pen(r, p);
    // The cursor pick: the parent's rect is the chart's hot spot.
    if (drawing && gobj_run_mode) {
        // Removing before adding keeps a single hot spot however often the chart is prepared.
        gr_hotspot_remove(drawing, obj);
        gr_hotspot_add(drawing, obj, &obj->parent->rect);
    }
}

void chart_free(DrawingRecord* drawing, ObjRecord* obj) {
    ChartRun* r = chart_run_of(obj);
    if (!r)
        return;
    if (drawing)
        gr_hotspot_remove(drawing, obj);
    // The closing request uses the tag and buffer in the run state, so it must go out before that
    // is freed.
    chart_history_stop(r, CHART_REQ_CLOSED, 0);
    chart_run_free(r);
    // With the pointer cleared, a second call finds no run state and does nothing.
    set_run(obj, nullptr);
}

void chart_stop(DrawingRecord* drawing, ObjRecord* obj) {
    ChartRun* r = chart_run_of(obj);
    if (!r)
        return;
    // Freed before the repaint, so that GOM_DRAW finds no run state and draws the parent instead.
    chart_free(drawing, obj);
    if (obj->parent && can_draw(drawing, obj))
        host_object_changed(drawing, &obj->parent->rect);
}

void chart_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block) {
    if (!obj || !block || !obj->parent)
        return;
    chart_free(nullptr, obj);
    TagRef trigger;
    std::memcpy(trigger.bytes, block + CHART_TRIGGER, TAGREF_SIZE);
    char text[TAGREF_TEXT_SIZE];
    tagref_get_text(&trigger, text);
    // A chart without a trigger gets no run state and stays a plain picture.
    if (!text[0])
        return;
    TagId id = tagref_id(&trigger);
    if (!tagref_connected(id)) {
        int dims = 0;
        char dim_buf[TAGREF_DIMS_SIZE];
        if (tagref_resolve(text, &id, &dims, dim_buf) != 0)
            return;
        tagref_set_id(&trigger, id);
    }
    ObjRecord* parent = obj->parent;
    parent->flags |= 0x100 | GOBJ_F_NOT_DRAWN;
    if (parent->fill.pattern == 0)
        parent->fill.pattern = 1;
    ChartRun* r = params_from_block(obj, block);
    if (!r)
        return;
    obj->fill = parent->fill;
    obj->line = parent->line;
    // Must come before the subscriptions: chart_run_proc drops connect and value notices for an
    // object without run state.
    set_run(obj, r);
    int type = kernel_type(id);
    // The type of the trigger chooses the mode: a block tag brings commands from a server, while
    // any other type makes each notice sample the pens' value tags.
    if (type == QVK_BLOCK) {
        r->flags |= CHART_F_SERVER;
        host_tag_subscribe_message(entry, obj, &trigger, CHART_FIELD_TRIGGER);
    } else {
        host_tag_subscribe(entry, obj, &trigger, CHART_FIELD_TRIGGER);
    }
    // Pairs each tag reference in the block with the field its notices carry. The four
    // CHART_FIELD_X references follow one another at steps of 54 bytes.
    static const struct {
        int offset, field;
    } tags[] = {
        {CHART_COLOUR_TAG, CHART_FIELD_COLOUR},  {CHART_CURSOR_TAG, CHART_FIELD_CURSOR},
        {CHART_GRID_TAG, CHART_FIELD_GRID},      {CHART_REQ3_TAG, CHART_FIELD_REQ3},
        {CHART_REQ4_TAG, CHART_FIELD_REQ3 + 1},  {CHART_REQ5_TAG, CHART_FIELD_REQ3 + 2},
        {CHART_X_TAG, CHART_FIELD_X},            {CHART_X_TAG + 54, CHART_FIELD_X + 1},
        {CHART_X_TAG + 108, CHART_FIELD_X + 2},  {CHART_X_TAG + 162, CHART_FIELD_X + 3},
    };
    for (const auto& t : tags)
        rtanim_subscribe(entry, obj, reinterpret_cast<const TagRef*>(block + t.offset), t.field);
}

// ---------------------------------------------------------------------------
// The procedure

int chart_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (!o)
        return 1;
    ChartRun* r = chart_run_of(o);
    switch (msg) {
    case GOM_PREPARE:
        chart_compute_scales(d, o);
        // At run time the PENs have handed their records over at set-up:
        // the PEN objects go.  The editor (and its test mode) keeps them.
        if (gobj_run_mode && r && o->first_attached) {
            gobj_destroy_attached(d, o);
            o->flags &= ~GOBJ_F_DYNAMIC;
        }
        return 1;
    case GOM_DRAW:
        if (!r) {
            // A chart that is not running passes the draw on to its parent.
            if (o->parent)
                gobj_send(d, o->parent, GOM_DRAW, arg);
            return 1;
        }
        if (o->parent)
            geometry(r).area = o->parent->rect;
        draw_chart(d, r, nullptr, true);
        return 1;
    case GOM_SET: {
        auto* q = static_cast<GobjQuery*>(arg);
        // Ownership of the PenRecord passes over with this message, even when the result is 0.
        if (q && q->code == CHART_FIELD_PEN)
            return take_pen_record(o, r, static_cast<PenRecord*>(q->value));
        return 1;
    }
    case GOM_UPDATE:
        return gobj_test_chart(d, o, static_cast<GobjTestRecord*>(arg));
    case GOM_LBUTTON_DOWN:
    case GOM_RBUTTON_DOWN:
    case GOM_MBUTTON_DOWN:
    case GOM_CANCEL:
        if (r)
            cursor_pick(o, r, static_cast<const GobjPoint*>(arg));
        return 1;
    case GOM_COPY_DATA:
        return gobj_copy_class_data(d, o, arg);
    case GOM_RT_CONNECT:
        if (r && arg)
            connect(o, r, static_cast<TagNotice*>(arg));
        return 1;
    case GOM_RT_VALUE: {
        // Notices that arrive after the run state was freed end here.
        if (!r || !arg)
            return 0;
        int result = value_notice(d, o, r, static_cast<TagNotice*>(arg));
        after_value(d, o, r, result);
        return result;
    }
    case GOM_STATIC:
        return -1;
    case GOM_CHART_OP: {
        auto* n = static_cast<TagNotice*>(arg);
        // Asks the server for the history again, for the chart's own trigger only.
        if (r && n && own_trigger(r, n->tag))
            send_request(r, CHART_REQ_HISTORY, span_seconds(r));
        return 1;
    }
    case GOM_SET_ATTR:
    case GOM_GET_ATTR:
        return attr_object_message(o, msg, arg);
    default:
        return 1;
    }
}

// ---------------------------------------------------------------------------
// The animation test

namespace {

// A test trace from a PEN's block as a PenRecord without tags: range,
// style, limit rows (codes from 0xB01) sorted by descending limit; null
// when memory runs out.
PenRecord* trace_of(ObjRecord* pen, const uint8_t* b) {
    auto* rec = static_cast<PenRecord*>(gobj_mem_alloc(sizeof(PenRecord)));
    if (!rec)
        return nullptr;
    // The four parts add up to one style word. Parts 1, 2, 1 and 0 give 1 + 512 + 4096 = 4609, or
    // 0x1201: line kind 1, marker 2 and stepped joining.
    rec->style = osl_get_i32(b + PEN_STYLE_LOW) + osl_get_i32(b + PEN_STYLE_MARK) * 256 +
                 osl_get_i32(b + PEN_STYLE_4096) * 4096 + osl_get_i32(b + PEN_STYLE_8192) * 8192;
    rec->low = get_double(b + PEN_LOW);
    rec->high = get_double(b + PEN_HIGH);
    rec->value_type = rec->second_type = -1;
    rec->current_row = -1;
    std::memcpy(rec->id, pen->id, 15);
    RunRow rows[16] = {};
    int count = 0;
    for (int i = 0; i < 16; i++) {
        const uint8_t* row = b + PEN_ROWS + i * PEN_ROW_SIZE;
        char text[TAGREF_TEXT_SIZE];
        tagref_get_text(reinterpret_cast<const TagRef*>(row), text);
        // Empty rows are left out, so the kept rows and their codes follow one another without
        // holes.
        if (!text[0])
            continue;
        // The test reads the reference text as a fixed number; a text that does not begin with one
        // gives 0.
        rows[count].limit = std::atof(text);
        rows[count].colour1 = int32_t(host_map_color(osl_get_u32(row + TAGREF_SIZE)));
        rows[count].code = int16_t(0xB01 + count);
        count++;
    }
    if (count) {
        // The rows were collected on the stack, and the pen needs a copy it can own and free.
        rec->rows = rtanim_copy_rows(rows, count);
        if (!rec->rows) {
            gobj_mem_free(rec);
            return nullptr;
        }
        rec->row_count = int16_t(count);
        rtanim_sort_rows(rec->rows, count);
    }
    return rec;
}

void trace_step(ChartRun* r, ChartPen* p, bool advance) {
    if (advance) {
        // The test value climbs by one n-th of the range and starts again at the lower limit once
        // past the upper. A range of 0 to 100 with 50 slots moves by 2 a step.
        p->test_value += (p->upper - p->lower) / r->n;
        if (p->test_value > p->upper)
            p->test_value = p->lower;
    }
    chart_plot(r, p, p->test_value, p->colour, nullptr, 0xFFFF);
}

int test_start(DrawingRecord* d, ObjRecord* o) {
    const uint8_t* block = gobj_anim_block(o);
    if (!block || !o->parent)
        return 0;
    chart_free(d, o);
    ObjRecord* owner = o->parent;
    owner->flags |= 0x100;
    if (owner->fill.pattern == 0)
        owner->fill.pattern = 1;
    o->fill = owner->fill;
    o->line = owner->line;
    ChartRun* r = params_from_block(o, block);
    if (!r)
        return 0;
    set_run(o, r);
    // Must precede the pens, which are created with the current n and placed by the current
    // geometry.
    chart_compute_scales(d, o);
    for (ObjRecord* a = o->first_attached; a; a = a->next) {
        const uint8_t* pb = gobj_type(a) == GT_PEN ? gobj_anim_block(a) : nullptr;
        if (!pb)
            continue;
        PenRecord* rec = trace_of(a, pb);
        GobjQuery q = {CHART_FIELD_PEN, 0, rec};
        // The test for a null record comes first. A refused record has already been freed by
        // take_pen_record, so nothing is released here.
        if (!rec || !gobj_send(d, o, GOM_SET, &q))
            break; // the traces made so far stay
    }
    int count = r->pen_count, k = 1, h = r->n;
    for (ChartPen* p = r->pens; p; p = p->next, k++) {
        p->test_value = p->lower;
        // Plots n + 1 values, which fills every slot, and spreads the pens apart. With n = 90 and
        // three pens, the first climbs for its last 30 steps, the second for 60 and the third for
        // 90, each after a flat start.
        for (int c = h; c >= 0; c--)
            trace_step(r, p, int64_t(h) * k / count > c);
    }
    return 1;
}

} // namespace

int gobj_test_chart(DrawingRecord* drawing, ObjRecord* obj, GobjTestRecord* record) {
    if (!record || !obj)
        return 0;
    switch (record->state) {
    case GOBJ_TEST_START:
        return test_start(drawing, obj);
    case GOBJ_TEST_STEP: {
        ChartRun* r = chart_run_of(obj);
        // Reports the test as ended when the chart has no run state to advance.
        if (!r) {
            record->state = 0;
            return 0;
        }
        // Each step gives every pen one new point; painting is left to the caller, as nothing is
        // drawn here.
        for (ChartPen* p = r->pens; p; p = p->next)
            trace_step(r, p, true);
        record->state = 1;
        return 1;
    }
    case GOBJ_TEST_END:
        chart_stop(drawing, obj);
        return 1;
    default:
        return 0;
    }
}
