// legend: the LEGEND scale object's drawing and messages (graphics/legend.h).
#include "graphics/legend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/dtp.h"
#include "base/fmt.h"
#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/font.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/shape_int.h"
#include "graphics/text.h"

namespace {

// The format used when the stored one is not a single number conversion.
const char* const kDefaultFormat = "%3.0f";

// The type test comes before the cast, so a record of another type gives null; the public entries
// then return 0 or draw nothing instead of reading foreign class data.
LegendData* legend_of(ObjRecord* obj) {
    return gobj_type(obj) == GT_LEGEND ? static_cast<LegendData*>(gobj_data(obj)) : nullptr;
}

int32_t clamp32(double v) {
    // Only NaN differs from itself. It must be caught here because std::clamp passes NaN through,
    // and converting NaN to an integer is undefined.
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}
// Layout and move sums are made in 64 bits and saturate here, so a coordinate near the 32-bit
// limit stops at the limit instead of wrapping to the other side.
int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
int16_t clamp16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// The frame, ordered.
ObjRect frame_of(const LegendData* l) {
    // The stored corners may be in either order, since corner_query writes them as given; this
    // orders a copy and leaves the record alone.
    return {std::min(l->x0, l->x1), std::min(l->y0, l->y1), std::max(l->x0, l->x1),
            std::max(l->y0, l->y1)};
}

void order_frame(LegendData* l) {
    ObjRect r = frame_of(l);
    l->x0 = r.x1, l->y0 = r.y1, l->x1 = r.x2, l->y1 = r.y2;
}

// A tick count from a quotient: -1 (no ticks) when it is not finite or
// negative, at most 32767.
int32_t tick_count(double q) {
    if (!std::isfinite(q))
        return -1;
    // Truncation goes toward zero before the sign test, so -0.5 becomes a count of 0 (one tick, at
    // the start) while -1.5 becomes -1 and gives none.
    double t = std::trunc(q);
    if (t < 0)
        return -1;
    // The cap keeps each tick number within the int16_t index of LegendItem.
    return t > 32767 ? 32767 : int32_t(t);
}

// What the steps give for one drawing.
struct Steps {
    bool values;       // step mode 1 in effect: the steps are value distances
    int32_t n;         // major intervals, -1 none
    int32_t m;         // minor intervals, -1 none
    double label_step; // value between two labels
};

// Turns the stored steps into counts. From 0 to 100, a major step of 25 in step mode 1 gives n = 4
// and a label step of 25; in step mode 0 a major step of 4 gives the same two results. A step of 0
// or a non-finite one leaves -1, for which the tick loops never run.
Steps steps_of(const LegendData* l) {
    Steps s = {l->step_mode == 1, -1, -1, 0.0};
    // With an empty range the value-distance formula in tick_offset would divide by zero, so the
    // steps are taken as counts.
    if (l->from == l->to)
        s.values = false;
    double range = l->to - l->from;
    if (l->major != 0 && std::isfinite(l->major)) {
        s.label_step = s.values ? l->major : range / l->major;
        s.n = tick_count(s.values ? range / l->major : l->major);
    }
    if (l->minor != 0 && std::isfinite(l->minor))
        s.m = tick_count(s.values ? range / l->minor : l->minor);
    return s;
}

// Offset along the scale of tick i of a step.
int64_t tick_offset(const LegendData* l, const Steps& s, int32_t span, int i, double step,
                    double unit) {
    // step is used for value distances and unit for counts. With span 200 and a range of 0 to 100,
    // tick 3 of step 25 lies at 200 * 3 * 25 / 100 = 150; as a count of 4 it is 200 * 3 / 4 = 150.
    // Working from i each time keeps rounding from adding up along the scale.
    double v = s.values ? double(span) * i * step / (l->to - l->from) : double(span) * i / unit;
    return clamp32(std::trunc(v));
}

// A text block holding a label's text.
TextBlock label_block(const TextBlock* tb, LegendItem* it) {
    // Works on a copy, so the object's own text block is not changed. The copy's text points into
    // the item, which must therefore outlive the block.
    TextBlock b = *tb;
    b.text = it->text;
    b.length = b.capacity = int16_t(std::strlen(it->text));
    b.x = it->p[0].x;
    b.y = it->p[0].y;
    b.x_offset = it->x_offset;
    b.y_offset = it->y_offset;
    return b;
}

// The items of a scale with line height lh and character width cw.
void lay_out(DrawingRecord* d, LegendData* l, int32_t lh, int32_t cw,
             std::vector<LegendItem>* out) {
    ObjRect f = frame_of(l);
    // The choice is written to the object, so a later resize does not choose again. A frame 200
    // wide and 50 high gets 3; a square one gets 0. The sides are compared in 64 bits because the
    // difference of two 32-bit coordinates can overflow.
    if (l->orientation == -1)
        l->orientation = int16_t((int64_t(f.y2) - f.y1 < int64_t(f.x2) - f.x1) ? 3 : 0);
    int o = l->orientation;
    // Any other orientation gives no items; legend_draw can still draw the frame.
    if (o < 0 || o > 3)
        return;
    int64_t x0 = f.x1, y0 = f.y1, x1 = f.x2, y1 = f.y2, w = x1 - x0, h = y1 - y0;
    bool vertical = o <= 1;
    // The scale is inset at both ends to leave room for the end labels. A vertical frame from 0 to
    // 220 with line height 10 starts at 10 and has a span of 200.
    int64_t margin = vertical ? lh : 2 * int64_t(cw);
    l->margin = clamp32(margin);
    int64_t start = (vertical ? y0 : x0) + margin;
    // A frame shorter than two margins gives a negative span, and the ticks then run backwards
    // from start.
    int32_t span = clamp32((vertical ? y1 : x1) - margin - start);
    Steps s = steps_of(l);

    // Tick at offset along the scale; len the tick's length across it.
    auto tick = [&](int16_t kind, int index, int64_t pos, int64_t len) {
        LegendItem it = {};
        it.kind = kind;
        it.index = int16_t(index);
        // In each orientation p[1] lies on the frame's edge and p[0] lies len inside it. The
        // bottom edge is y0, so y grows upwards.
        switch (o) {
        case 0:
            it.p[0] = {clamp32(x1 - len), clamp32(pos)}, it.p[1] = {clamp32(x1), clamp32(pos)};
            break;
        case 1:
            it.p[0] = {clamp32(x0 + len), clamp32(pos)}, it.p[1] = {clamp32(x0), clamp32(pos)};
            break;
        case 2:
            it.p[0] = {clamp32(pos), clamp32(y0 + len)}, it.p[1] = {clamp32(pos), clamp32(y0)};
            break;
        default:
            it.p[0] = {clamp32(pos), clamp32(y1 - len)}, it.p[1] = {clamp32(pos), clamp32(y1)};
            break;
        }
        out->push_back(it);
    };
    // Label values advance by repeated addition of the label step, whereas tick positions are
    // computed from i.
    double value = l->from;
    // The end is inclusive: n intervals have n + 1 ticks, and n = 0 still gives the one at the
    // start. Each pass adds the tick and then its label.
    for (int i = 0; i <= s.n; i++) {
        int64_t pos = start + tick_offset(l, s, span, i, s.label_step, l->major);
        tick(LEGEND_MAJOR, i, pos, vertical ? w / 6 : h / 3);
        LegendItem it = {};
        it.kind = LEGEND_LABEL;
        it.index = int16_t(i);
        legend_label_text(l, i, value, it.text);
        value += s.label_step;
        // Labels go on the side away from the ticks' edge. In orientation 1 they start beyond the
        // tick's length of w / 6. The vertical cases shift the text by half a line to centre it on
        // the tick: line height 10 gives -5.
        switch (o) {
        case 0:
            it.p[0] = {clamp32(x0 + cw / 2), clamp32(pos)};
            it.y_offset = -lh / 2;
            break;
        case 1:
            it.p[0] = {clamp32(x0 + w / 6 + cw / 2), clamp32(pos)};
            it.y_offset = -lh / 2;
            break;
        case 2:
            it.p[0] = {clamp32(pos), clamp32(y1 - lh / 2)};
            it.y_offset = -lh;
            break;
        default:
            it.p[0] = {clamp32(pos), clamp32(y0 + lh / 2)};
            it.y_offset = 0;
            break;
        }
        // Centring needs the measured width, so only horizontal labels are measured, with the same
        // height and width that legend_draw sets before it draws them.
        if (!vertical) {
            TextBlock b = label_block(&l->text, &it);
            b.height = clamp16(lh);
            b.mean_width = clamp16(cw);
            GdrawSize size = {0, 0};
            gdraw_text_extent(d, &b, &size, b.length);
            int64_t lw = size.cx, left = pos - lw / 2;
            // Frame 0 to 100, cw 8, label 30 wide at pos 95: left is 80, the end 110 passes the
            // edge, so left becomes 100 - 4 - 30 = 66 and the offset -29.
            if (left + lw > x1)
                left = x1 - cw / 2 - lw;
            // Tested last so that the left edge wins for a label wider than the frame: its
            // beginning stays visible and its end is clipped.
            if (left < x0)
                left = x0 + cw / 2;
            it.x_offset = clamp32(left - pos);
        }
        out->push_back(it);
    }
    // Minor ticks follow all majors and are half as long. The minor step is passed as both step
    // and unit, since tick_offset uses only the one that fits the mode.
    for (int j = 0; j <= s.m; j++)
        tick(LEGEND_MINOR, j, start + tick_offset(l, s, span, j, l->minor, l->minor),
             vertical ? w / 12 : h / 6);
}

// The label font's height and character width: from its metrics when the
// drawing can give them, else the text block's own.
void label_metrics(DrawingRecord* d, LegendData* l, int32_t* lh, int32_t* cw) {
    TextBlock* tb = &l->text;
    if (d && d->surface) {
        // The font is looked up only when the block has none yet, because the metrics are asked
        // for at each layout and draw.
        if (!tb->font)
            gdraw_text_font(d, tb);
        const GdrawTextMetrics* m = gdraw_text_metrics(d, tb);
        if (m->valid) {
            *lh = m->height;
            *cw = m->mean_width;
            return;
        }
    }
    *lh = tb->height;
    *cw = tb->mean_width;
}

int corner_query(LegendData* l, GobjQuery* q, bool set) {
    if (!q->value)
        return 1;
    GobjPoint* p = static_cast<GobjPoint*>(q->value);
    // Any code other than the first corner's selects the second; legend_query sends only these
    // two. The corners are not reordered here, so a caller can set them one after the other.
    int32_t* x = q->code == LEGEND_SC_CORNER1 ? &l->x0 : &l->x1;
    int32_t* y = q->code == LEGEND_SC_CORNER1 ? &l->y0 : &l->y1;
    if (set)
        *x = p->x, *y = p->y;
    else
        *p = {*x, *y};
    return 1;
}

int font_query(LegendData* l, GobjQuery* q, bool set) {
    if (!q->value)
        return 1;
    auto* f = static_cast<TextFontRecord*>(q->value);
    TextBlock* t = &l->text;
    // The width correction is made in the caller's record before the copy, so the caller sees what
    // was stored: 1 comes back as 2.
    if (set) {
        // 0 is the face's own width and stays; another width below 2 is 2.
        if (f->mean_width != 0 && f->mean_width < 2)
            f->mean_width = 2;
        std::memcpy(t->face, f->face, sizeof t->face);
        t->style = f->style;
        t->height = f->height;
        t->mean_width = f->mean_width;
        t->font_word4 = f->font_word;
    } else {
        std::memcpy(f->face, t->face, sizeof f->face);
        f->style = t->style;
        f->height = t->height;
        f->mean_width = t->mean_width;
        f->font_word = t->font_word4;
    }
    return 1;
}

int legend_query(LegendData* l, GobjQuery* q, bool set) {
    if (!q)
        return 1;
    switch (q->code) {
    case LEGEND_SC_CORNER1:
    case LEGEND_SC_CORNER2:
        return corner_query(l, q, set);
    case TEXT_SC_COLOUR:
    case LEGEND_SC_COLOUR:
        if (q->value) {
            if (set)
                l->text.colour = *static_cast<int32_t*>(q->value);
            else
                *static_cast<int32_t*>(q->value) = l->text.colour;
        }
        // A read also returns the colour as the result, so a caller may leave q->value null.
        return set ? 1 : l->text.colour;
    case TEXT_SC_FONT:
    case LEGEND_SC_FONT:
        return font_query(l, q, set);
    case LEGEND_SC_FROM:
    case LEGEND_SC_TO:
    case LEGEND_SC_MAJOR:
    case LEGEND_SC_MINOR: {
        // Reading these codes answers 1 but leaves the caller's value untouched.
        if (!set || !q->value)
            return 1;
        // The number is stored unchecked; zero, negative and non-finite steps are dealt with in
        // steps_of at the next layout.
        double v = *static_cast<double*>(q->value);
        double* field = q->code == LEGEND_SC_FROM ? &l->from
                        : q->code == LEGEND_SC_TO ? &l->to
                        : q->code == LEGEND_SC_MAJOR ? &l->major
                                                     : &l->minor;
        *field = v;
        return 1;
    }
    default:
        return 1;
    }
}

// During editing the points live in the PointBuf: starting, moving and tracking work on the buffer
// alone, and only GOM_SET_POINTS changes the legend.
int legend_edit(DrawingRecord* d, LegendData* l, int16_t msg, PointBuf* pb) {
    if (!pb)
        return 0;
    switch (msg) {
    case GOM_SET_POINTS:
        if (pb->count >= 2 && pb->points) {
            l->x0 = pb->points[0].x, l->y0 = pb->points[0].y;
            l->x1 = pb->points[1].x, l->y1 = pb->points[1].y;
            order_frame(l);
        }
        return 1;
    case GOM_GET_POINTS:
        // The room must be reserved before the points are written; on failure the counts stay as
        // they were set by the caller or the reserve call.
        if (gobj_points_reserve(pb, 2) != 0)
            return 0;
        pb->points[0] = {l->x0, l->y0};
        pb->points[1] = {l->x1, l->y1};
        pb->handles = 2;
        pb->count = 2;
        return 1;
    case GOM_TRACK:
        if (pb->count == 2 && pb->points) {
            gdraw_rubberband_pen(d);
            ObjRect r = {pb->points[0].x, pb->points[0].y, pb->points[1].x, pb->points[1].y};
            gdraw_rectangle(d, &r, 0, GDRAW_OUTLINE);
        }
        return 1;
    case GOM_SET_POINT:
        // The index is checked against the count, so a buffer with no point chosen is left alone.
        if (pb->points && pb->moved >= 0 && pb->moved < pb->count)
            pb->points[pb->moved] = pb->cursor;
        return 1;
    case GOM_START_POINTS:
        // A list that already has two or more points is refused rather than overwritten.
        if (pb->count > 1 || gobj_points_reserve(pb, 2) != 0)
            return 0;
        // Both corners start at the cursor, an empty rectangle that opens as one of them is moved.
        pb->points[0] = pb->points[1] = pb->cursor;
        pb->count = 2;
        return 1;
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------

int legend_label_text(const LegendData* l, int i, double value, char* out) {
    if (!out)
        return 0;
    // Emptied first, so a null legend, an unset value or a missing table entry leaves a valid
    // empty string.
    out[0] = 0;
    if (!l)
        return 0;
    // The format (or picture) field, read up to 32 characters.
    char format[LEGEND_LABEL_CHARS + 1];
    // The field may fill all 32 characters without a terminator, so the read is bounded and the
    // copy gets its own zero.
    size_t n = strnlen(l->format, LEGEND_LABEL_CHARS);
    std::memcpy(format, l->format, n);
    format[n] = 0;
    switch (l->label_kind) {
    case 1:
        // The output limit follows the picture's length: a picture of 8 characters gives 9 bytes
        // with the zero, and the longest gives 33, the size of out.
        if (value != 0 && n > 0)
            dtp_format(&value, DTP_KIND_DOUBLE, format, out, n + 1);
        break;
    case 2:
        if (l->labels && i >= 0 && i < l->label_count) {
            // Entries lie end to end without terminators of their own, entry 2 starting at byte
            // 64, so the zero is added after the copy.
            std::memcpy(out, l->labels + size_t(i) * LEGEND_LABEL_CHARS, LEGEND_LABEL_CHARS);
            out[LEGEND_LABEL_CHARS] = 0;
        }
        break;
    default:
        // The stored text is used as a printf-style format with a single double, so one with
        // another conversion, or with two, would read arguments that were not passed; it must pass
        // the check or the default is used.
        fmt_snprintf(out, LEGEND_LABEL_CHARS + 1,
                     fmt_format_ok(format, "feEgG") ? format : kDefaultFormat, value);
        break;
    }
    out[LEGEND_LABEL_CHARS] = 0;
    return int(std::strlen(out));
}

int legend_labels_alloc(LegendData* l, int count) {
    if (!l)
        return -1;
    // The old table goes first, so a count of 0 works as a plain clear and a failed allocation
    // leaves no table and a count of 0.
    legend_labels_free(l);
    if (count <= 0)
        return 0;
    // The count is kept in an int16_t: a request for 40000 gets 32767 entries.
    count = std::min(count, int(INT16_MAX));
    l->labels = static_cast<char*>(gobj_mem_alloc(size_t(count) * LEGEND_LABEL_CHARS));
    if (!l->labels)
        return -1;
    std::memset(l->labels, 0, size_t(count) * LEGEND_LABEL_CHARS);
    l->label_count = int16_t(count);
    return 0;
}

void legend_labels_free(LegendData* l) {
    if (!l)
        return;
    gobj_mem_free(l->labels);
    l->labels = nullptr;
    // The count is cleared with the pointer because legend_label_text uses it as the bound of the
    // table.
    l->label_count = 0;
}

int legend_layout(DrawingRecord* drawing, ObjRecord* obj, LegendItem* items, int max) {
    LegendData* l = legend_of(obj);
    if (!l)
        return 0;
    int32_t lh = 0, cw = 0;
    label_metrics(drawing, l, &lh, &cw);
    std::vector<LegendItem> all;
    lay_out(drawing, l, lh, cw, &all);
    // The whole scale is laid out whatever max is, so a caller can pass null and 0 to learn the
    // count, then call again with enough room. A negative max copies nothing.
    if (items)
        std::copy_n(all.begin(), std::min<size_t>(all.size(), size_t(std::max(max, 0))), items);
    return int(all.size());
}

void legend_draw(DrawingRecord* drawing, ObjRecord* obj) {
    LegendData* l = legend_of(obj);
    if (!l || !drawing || !drawing->surface)
        return;
    TextBlock* tb = &l->text;
    int32_t lh = 0, cw = 0;
    // The same metrics and layout steps as legend_layout, so the items it reports match what is
    // drawn here.
    label_metrics(drawing, l, &lh, &cw);
    std::vector<LegendItem> items;
    lay_out(drawing, l, lh, cw, &items);

    ObjRect frame = frame_of(l);
    // Starts as the frame, so if the clip query leaves it unchanged the whole frame is drawn.
    ObjRect clip = frame;
    gdraw_set_clip(drawing, nullptr, &clip);
    ObjRect area = frame;
    // Leaves before the clip is saved, so there is nothing to restore on this path.
    if (!gobj_rect_intersect(&area, &clip))
        return;
    GrClipSave saved;
    // Saved before the clip is narrowed to the frame; any return added below must pass through the
    // restore at the end.
    gr_clip_save(drawing, &saved);
    gdraw_set_clip(drawing, &area, nullptr);
    int mode = shape_select_own(drawing, obj);
    if (mode)
        gdraw_rectangle(drawing, &frame, 0, mode);
    LineRecord pen = {1, 0, obj->line.colour, obj->line.width};
    gdraw_set_pen(drawing, &pen, 0);
    // Ticks are drawn in a first pass under one pen, so the labels of the second pass lie on top
    // of them.
    for (const LegendItem& it : items)
        if (it.kind != LEGEND_LABEL)
            gdraw_line(drawing, it.p, GDRAW_OUTLINE);
    for (LegendItem& it : items) {
        // Empty labels, such as kind 2 ticks beyond the table, are skipped before any font is
        // selected.
        if (it.kind != LEGEND_LABEL || !it.text[0])
            continue;
        TextBlock b = label_block(tb, &it);
        b.height = clamp16(lh);
        b.mean_width = clamp16(cw);
        gdraw_set_font(drawing, uint32_t(tb->colour), &b);
        gdraw_text_out(drawing, &b);
    }
    gr_clip_restore(drawing, &saved);
}

int legend_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    LegendData* l = legend_of(obj);
    if (!l)
        return 0;
    switch (msg) {
    case GOM_PREPARE:
        // Resolves the label font ahead of drawing, so that label_metrics finds it already in the
        // block.
        gdraw_text_font(drawing, &l->text);
        gobj_send_attached_run(drawing, obj, msg, arg);
        return 1;
    case GOM_DRAW:
    case GOM_PAINT:
        legend_draw(drawing, obj);
        return 1;
    case GOM_ERASE:
    case GOM_OUTLINE: {
        ObjRect r = frame_of(l);
        // For an outline arg is only a flag and is never dereferenced.
        int flags = msg == GOM_ERASE ? int(GDRAW_FILL)
                    : arg            ? int(GDRAW_IN_PATH) | int(GDRAW_OUTLINE)
                                     : int(GDRAW_OUTLINE);
        gdraw_rectangle(drawing, &r, 0, flags);
        return 1;
    }
    case GOM_QUERY:
    case GOM_SET:
        return legend_query(l, static_cast<GobjQuery*>(arg), msg == GOM_SET);
    case GOM_BOUNDS:
        if (arg)
            *static_cast<ObjRect*>(arg) = frame_of(l);
        return 1;
    case GOM_SET_FILL:
        if (arg)
            obj->fill = *static_cast<const FillRecord*>(arg);
        return 1;
    case GOM_SET_LINE:
        if (arg)
            obj->line = *static_cast<const LineRecord*>(arg);
        return 1;
    case GOM_END_POINTS:
        if (arg) {
            auto* p = static_cast<GobjPoint*>(arg);
            p[0] = p[1] = {l->x0, l->y0};
        }
        return 1;
    case GOM_MOVE:
        if (auto* p = static_cast<const GobjPoint*>(arg)) {
            // The sums saturate: 2147483640 moved by 10 stops at 2147483647. Both corners move by
            // the same amount and clamping keeps their order, so no reordering is needed.
            l->x0 = clamp32(int64_t(l->x0) + p->x), l->x1 = clamp32(int64_t(l->x1) + p->x);
            l->y0 = clamp32(int64_t(l->y0) + p->y), l->y1 = clamp32(int64_t(l->y1) + p->y);
        }
        return 1;
    case GOM_RESIZE:
        if (auto* s = static_cast<const GobjResizeArg*>(arg)) {
            l->x0 = gobj_scale_coord(l->x0, s->ox, s->fx);
            l->x1 = gobj_scale_coord(l->x1, s->ox, s->fx);
            l->y0 = gobj_scale_coord(l->y0, s->oy, s->fy);
            l->y1 = gobj_scale_coord(l->y1, s->oy, s->fy);
            // A negative factor swaps the corners, so they are put back in order after scaling.
            order_frame(l);
        }
        return 1;
    case GOM_REVERSE:
        return 1;
    case GOM_SET_POINTS:
    case GOM_GET_POINTS:
    case GOM_TRACK:
    case GOM_SET_POINT:
    case GOM_START_POINTS:
        return legend_edit(drawing, l, msg, static_cast<PointBuf*>(arg));
    case GOM_POINT_COUNT:
        return 2;
    case GOM_STATIC:
        return 0;
    default:
        return 0;
    }
}
