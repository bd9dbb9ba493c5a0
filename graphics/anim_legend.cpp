// anim_legend: the ANTLEG animation (graphics/anim_classes.h).
//
// ANTLEG drives the scale of its LEGEND parent: the from, to, major-step
// and minor-step values from tags or constants, the label format (a printf
// format or a picture of X's), the label kind and the label texts that a
// CHART sends the legend through the run-time host.  Its run-time state is
// the legend's class data; every format handed to the legend is checked
// first, a failing one becomes "%3.0f".
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "graphics/anim_classes.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_paint.h"
#include "graphics/legend.h"
#include "graphics/tagref.h"
#include "platform/os/osl_bytes.h"

namespace {

// Block offsets.
enum {
    // The four scale settings take 78 bytes apiece: the constant, read as a double, comes first
    // and its tag reference sits 24 bytes in. TO therefore fills 0 to 77 and FROM starts at 78.
    // These offsets are the stored layout of the block.
    ANT_TO = 0,
    ANT_TO_TAG = 24,
    ANT_FROM = 78,
    ANT_FROM_TAG = 102,
    ANT_MAJOR = 156,
    ANT_MAJOR_TAG = 180,
    ANT_MINOR = 234,
    ANT_MINOR_TAG = 258,
    ANT_FORMAT = 312,
    ANT_ORIENTATION = 360,
    ANT_STEP_MODE = 364,
    ANT_LABEL_KIND = 368,
};

// Field codes (the LEGEND's type 20).
enum {
    // The code comes back in the notice's field, which is how antleg_value and antleg_connect tell
    // the subscriptions apart. The unnumbered names count up from +3, so to, major and minor are
    // +4, +5 and +6, and a name inserted between them would shift the rest.
    ANT_FROMCODE = GT_LEGEND * 256 + 3,
    ANT_TOCODE,
    ANT_MAJORCODE,
    ANT_MINORCODE,
    ANT_CHARTCODE = GT_LEGEND * 256 + 16,
};

enum {
    // The format field holds two of these: the working format, and 32 bytes further on the format
    // as the block gave it, which LEGEND_MSG_RESTORE returns to.
    FORMAT_SIZE = 32,  // one format in the legend's format field
    LABEL_SIZE = LEGEND_LABEL_CHARS, // one label text
    // A label message carries its index as a signed 16-bit number, so entries beyond this could
    // not be addressed.
    LABEL_MAX = 32767, // most labels
};

const char DEFAULT_FORMAT[] = "%3.0f";

AntlegData* ant_of(ObjRecord* o) {
    return static_cast<AntlegData*>(gobj_data(o));
}

// Null means there is no parent or the parent is not a LEGEND. Callers test for it and do nothing,
// so an ANTLEG attached elsewhere is inert.
LegendData* legend_of(ObjRecord* o) {
    if (!o || !o->parent || gobj_type(o->parent) != GT_LEGEND)
        return nullptr;
    return static_cast<LegendData*>(gobj_data(o->parent));
}

// The legend's format: the first 32 bytes of its format field, a picture
// turned into a format (when the labels are not dates), then checked.
void settle_format(ObjRecord* o, LegendData* l) {
    // The terminator is forced before anything reads the field as a string.
    l->format[FORMAT_SIZE - 1] = '\0';
    if (l->label_kind == 1)
        return;
    // A leading % marks a ready format; anything else is taken as a picture. "XX.X" becomes
    // "%4.1lf" and sets label_width to 4, whereas a ready format leaves label_width as it was.
    if (l->format[0] != '%') {
        char out[FORMAT_SIZE];
        int width = antleg_picture_format(l->format, out);
        // Exactly 32 bytes are replaced, so the saved format in the second half of the field is
        // untouched.
        std::memcpy(l->format, out, FORMAT_SIZE);
        ant_of(o)->label_width = int16_t(width);
    }
    if (!fmt_format_ok(l->format, "feEgG"))
        std::memcpy(l->format, DEFAULT_FORMAT, sizeof DEFAULT_FORMAT);
}

// Clears and refills the working half of the field, with at most 31 characters so that a zero byte
// remains, then passes it through settle_format like a format from the block.
void take_format(ObjRecord* o, LegendData* l, const char* text) {
    std::memset(l->format, 0, FORMAT_SIZE);
    std::memcpy(l->format, text, strnlen(text, FORMAT_SIZE - 1));
    settle_format(o, l);
}

// The label table belongs to the legend (legend_labels_alloc/_free); the
// ANTLEG keeps its own count of the entries it made.
void free_labels(ObjRecord* o, LegendData* l) {
    legend_labels_free(l);
    ant_of(o)->label_count = 0;
}

// The old table goes first, so label texts received so far are lost and the chart has to send them
// again. A scale that yields no labels is not an error: it returns 0 with no new table, while -1
// means the allocation failed.
int alloc_labels(ObjRecord* o, LegendData* l) {
    free_labels(o, l);
    int n = antleg_label_count(l->from, l->to, l->major, l->step_mode);
    if (n <= 0)
        return 0;
    if (legend_labels_alloc(l, n) != 0)
        return -1;
    ant_of(o)->label_count = l->label_count;
    return 0;
}

// Label kind 2 is the one that needs a table of texts. Entering it builds the table and leaving it
// frees the table. Staying in it rebuilds when the major step changed or no table exists, so an
// unchanged step keeps the texts.
void label_table(ObjRecord* o, LegendData* l, double old_major, int old_kind) {
    int now = l->label_kind;
    if (old_kind != 2 && now != 2)
        return;
    if (old_kind == 2 && now != 2) {
        free_labels(o, l);
        return;
    }
    if (old_kind != 2 || l->major != old_major || !l->labels)
        alloc_labels(o, l);
}

// The kernel's type of a tag (ordinal 26), -1 when it gives none.
int kernel_type(uint32_t tag) {
    int16_t type = -1;
    TagId id = tag;
    if (qvk_tag_types(&id, 1, &type, 0) != 0)
        return -1;
    return type;
}

int connected_id(uint32_t tag) {
    return tag != 0;
}

// The other end of the scale is re-read into *into: 1 when the kernel
// marks that tag (ordinal 122 answers non-zero), so nothing is redrawn;
// else 0 (also when the read or conversion fails: the value is kept).
int reread(uint32_t tag, double* into) {
    if (!connected_id(tag))
        return 0;
    // A failed query counts as "not marked" and goes on to the read, so a kernel error here does
    // not by itself stop the update.
    TagId id = tag;
    uint32_t answer = 0;
    if (qvk_tag_query(rtanim_task, &id, 1, &answer) == 0 && (answer & 0xFFFF) != 0)
        return 1;
    int type = kernel_type(tag);
    RtValueBlock block;
    std::memset(&block, 0, sizeof block);
    // A message value needs a buffer supplied by the reader. The capacity given is one less than
    // the cleared buffer, which leaves room for the terminating zero.
    char text[32] = {};
    if (type == QVK_MESSAGE) {
        block.msg.text = text;
        block.msg.capacity = 31;
    }
    if (host_rt_read(rtanim_task, &id, 1, &block) != 0)
        return 0;
    double v;
    if (host_value_to_double(&block, type, &v) >= 0)
        *into = v;
    return 0;
}

// Stores the notified end, then refreshes the opposite end from its own tag so that both belong to
// the same moment. The result 2 asks for a redraw. When reread answers 1 the new value is still
// kept, but 0 is returned.
int end_value(ObjRecord* o, LegendData* l, TagNotice* n, bool from) {
    AntlegData* a = ant_of(o);
    double v;
    if (host_value_to_double(n->value, n->type, &v) < 0)
        return 0;
    if (from) {
        l->from = v;
        if (reread(a->to_tag, &l->to))
            return 0;
    } else {
        l->to = v;
        if (reread(a->from_tag, &l->from))
            return 0;
    }
    return 2;
}

// The result decides the redraw: antleg_run_proc repaints the legend for anything but 0. A value
// that cannot be converted leaves the scale as it was and returns 0.
int antleg_value(DrawingRecord* d, ObjRecord* o, TagNotice* n) {
    LegendData* l = legend_of(o);
    if (!l || !n)
        return 0;
    double v;
    switch (n->field) {
    case ANT_FROMCODE:
        return end_value(o, l, n, true);
    case ANT_TOCODE:
        return end_value(o, l, n, false);
    case ANT_MAJORCODE: {
        // The old step is saved before it is overwritten, because label_table compares the two to
        // decide whether the table must be rebuilt.
        double old = l->major;
        if (host_value_to_double(n->value, n->type, &v) < 0)
            return 0;
        l->major = v;
        label_table(o, l, old, l->label_kind);
        return 1;
    }
    case ANT_MINORCODE:
        if (host_value_to_double(n->value, n->type, &v) < 0)
            return 0;
        l->minor = v;
        return 1;
    case ANT_CHARTCODE:
        // The value is a raw message here, not a tag value. Returning 0 leaves the repaint to the
        // chart, which can send scale, format and labels first and finish with LEGEND_MSG_REDRAW.
        if (n->value)
            antleg_apply_message(d, o, reinterpret_cast<const uint8_t*>(n->value));
        return 0;
    default:
        return 1;
    }
}

void antleg_connect(ObjRecord* o, TagNotice* n) {
    AntlegData* a = ant_of(o);
    if (!n)
        return;
    switch (n->field) {
    case ANT_FROMCODE:
        a->from_tag = n->tag;
        break;
    case ANT_TOCODE:
        a->to_tag = n->tag;
        break;
    case ANT_MAJORCODE:
        a->major_tag = n->tag;
        break;
    case ANT_MINORCODE:
        a->minor_tag = n->tag;
        break;
    default:
        break;
    }
}

void antleg_redraw(DrawingRecord* d, ObjRecord* o) {
    ObjRecord* legend = o->parent;
    if (!d || !legend || !(d->flags & DRW_F_PAINTED) || (d->flags & DRW_F_DIRECT))
        return;
    if (!gdraw_rect_visible(d, &legend->rect))
        return;
    // A legend with fill pattern 0 does not cover its old picture, so its rectangle is blanked and
    // repainted from the drawing's root. A filled one can simply be drawn over itself.
    if (o->flags & GOBJ_F_OFFSCREEN)
        gr_redraw_object(d, legend);
    else if (legend->fill.pattern == 0)
        gr_redraw_offscreen(d, &legend->rect, drw_root(d), GR_REDRAW_FOLLOWING | GR_REDRAW_BLANK);
    else
        gobj_send(d, legend, GOM_DRAW, nullptr);
}

void antleg_prepare(ObjRecord* o) {
    LegendData* l = legend_of(o);
    if (!l)
        return;
    l->margin = 0;
    settle_format(o, l);
    // Passing the present step and kind as the old ones means nothing counts as changed: a table
    // is built if kind 2 lacks one, and existing texts survive.
    label_table(o, l, l->major, l->label_kind);
}

int antleg_copy(ObjRecord* o, void* target) {
    auto* s = ant_of(o);
    auto* t = static_cast<AntlegData*>(target);
    *t = *s;
    // The pointer copied from the source is dropped before the allocation, so a failed copy does
    // not share the source's block.
    t->a.block = nullptr;
    // label_count stays: the copied legend carries its own copy of the table.
    t->label_width = -1;
    if (s->a.block) {
        t->a.block = static_cast<uint8_t*>(gobj_mem_alloc(size_t(attr_block_size(GT_ANTLEG))));
        if (!t->a.block)
            return 0;
        std::memcpy(t->a.block, s->a.block, size_t(attr_block_size(GT_ANTLEG)));
    }
    return 1;
}

// The block's settings into the legend (set-up and the test's start).
void take_block(ObjRecord* o, LegendData* l, const uint8_t* block) {
    // The parent must exist here; both callers have checked it through legend_of. The constants
    // read below stand until a tag notice replaces them.
    o->parent->flags |= GOBJ_F_DYNAMIC;
    l->from = osl_get_f64(block + ANT_FROM);
    l->to = osl_get_f64(block + ANT_TO);
    l->major = osl_get_f64(block + ANT_MAJOR);
    l->minor = osl_get_f64(block + ANT_MINOR);
    l->label_kind = int16_t(osl_get_i32(block + ANT_LABEL_KIND));
    l->orientation = int16_t(osl_get_i32(block + ANT_ORIENTATION));
    l->step_mode = int16_t(osl_get_i32(block + ANT_STEP_MODE));
    char text[FORMAT_SIZE + 1] = {};
    std::memcpy(text, block + ANT_FORMAT, FORMAT_SIZE);
    std::memset(l->format, 0, sizeof l->format);
    std::memcpy(l->format, text, strnlen(text, FORMAT_SIZE - 1));
    // Saved before settle_format rewrites the working half, so a restore starts again from the
    // original picture and not from its converted form.
    std::memcpy(l->format + FORMAT_SIZE, l->format, FORMAT_SIZE);
    settle_format(o, l);
}

// One counter serves all ANTLEG objects, so while any forward is running, another ANTLEG reached
// by an unhandled message also answers 1.
int forwarding = 0; // depth of messages forwarded to a legend now

} // namespace

// ---------------------------------------------------------------------------
// Entry points

int antleg_label_count(double from, double to, double major, int step_mode) {
    // In step mode 1 major is the distance between labels: 0 to 100 by 30 gives 4.33, cut to 4
    // labels. Otherwise major is the number of intervals, so 4 gives 5 labels. A range running
    // against the sign of the step, such as 100 to 0 by 25, gives -3 and so 0.
    double n;
    if (step_mode == 1) {
        if (major == 0.0 || !std::isfinite(major))
            return 0;
        n = (to - from) / major + 1.0;
    } else {
        n = major + 1.0;
    }
    if (!std::isfinite(n) || n < 0.0)
        return 0;
    n = std::trunc(n);
    // The limit is applied while the number is still a double, because converting one beyond the
    // range of int is undefined.
    return n > double(LABEL_MAX) ? int(LABEL_MAX) : int(n);
}

// Fills all 32 bytes of out and returns the field width, or -1 when the text already is a format.
// Text before the first X or point is skipped and text after the picture ignored: "$XXX.XX" gives
// "%6.2lf" and 6.
int antleg_picture_format(const char* picture, char* out) {
    char pic[FORMAT_SIZE + 1] = {};
    std::memcpy(pic, picture, strnlen(picture, FORMAT_SIZE));
    if (pic[0] == '%') {
        std::memcpy(out, pic, FORMAT_SIZE);
        out[FORMAT_SIZE - 1] = '\0';
        return -1;
    }
    int i = 0;
    auto is_x = [&](int k) { return pic[k] == 'X' || pic[k] == 'x'; };
    while (i < FORMAT_SIZE && pic[i] && !is_x(i) && pic[i] != '.')
        i++;
    int w = 0, d = 0;
    while (i < FORMAT_SIZE && is_x(i))
        w++, i++;
    if (i < FORMAT_SIZE && pic[i] == '.') {
        i++;
        while (i < FORMAT_SIZE && is_x(i))
            d++, i++;
    }
    // A printf width counts the whole field, so decimals and the point are added: 3 and 2 become
    // 6. Without decimals the point is not counted.
    if (d != 0)
        w = w + d + 1;
    std::memset(out, 0, FORMAT_SIZE);
    if (w + d == 0) {
        std::memcpy(out, "%3.0lf", 7);
        return 4;
    }
    std::snprintf(out, FORMAT_SIZE, "%%%d.%dlf", w, d);
    return w;
}

int antleg_label_width(ObjRecord* antleg) {
    return gobj_type(antleg) == GT_ANTLEG ? ant_of(antleg)->label_width : -1;
}

void antleg_release(DrawingRecord*, ObjRecord* antleg) {
    LegendData* l = legend_of(antleg);
    if (l && l->labels)
        free_labels(antleg, l);
}

void antleg_apply_message(DrawingRecord* d, ObjRecord* o, const uint8_t* m) {
    LegendData* l = legend_of(o);
    if (!l || !m)
        return;
    switch (osl_get_i32(m + LEGEND_MSG_KIND_AT)) {
    case LEGEND_MSG_REDRAW:
        // This class has no draw case of its own, so the message falls to the default of
        // antleg_run_proc and is forwarded to the legend.
        gobj_send(d, o, GOM_DRAW, nullptr);
        break;
    case LEGEND_MSG_SCALE: {
        // Step and kind are kept from before the message, since label_table needs both old values
        // once all the new ones are in place. In the message the four doubles run to, from, major,
        // minor, and a mode or kind of -1 keeps the current one.
        double old_major = l->major;
        int old_kind = l->label_kind;
        l->to = osl_get_f64(m + LEGEND_MSG_TO_AT);
        l->from = osl_get_f64(m + LEGEND_MSG_TO_AT + 8);
        l->major = osl_get_f64(m + LEGEND_MSG_TO_AT + 16);
        l->minor = osl_get_f64(m + LEGEND_MSG_TO_AT + 24);
        int16_t mode = osl_get_i16(m + LEGEND_MSG_MODE_AT);
        int16_t kind = osl_get_i16(m + LEGEND_MSG_MODE_AT + 2);
        if (mode != -1)
            l->step_mode = mode;
        if (kind != -1)
            l->label_kind = kind;
        label_table(o, l, old_major, old_kind);
        break;
    }
    case LEGEND_MSG_LABEL: {
        if (l->label_kind != 2)
            break;
        // A label may arrive before any table was made, so one is built on demand. It can still be
        // missing when the scale yields no labels, hence the second test below.
        if (!l->labels)
            alloc_labels(o, l);
        int index = osl_get_i16(m + LEGEND_MSG_INDEX_AT);
        if (!l->labels || index < 0 || index >= l->label_count)
            break;
        char* label = l->labels + size_t(index) * LABEL_SIZE;
        std::memcpy(label, m + LEGEND_MSG_TEXT_AT, LABEL_SIZE);
        label[LABEL_SIZE - 1] = '\0';
        break;
    }
    case LEGEND_MSG_FORMAT: {
        char text[FORMAT_SIZE + 1] = {};
        std::memcpy(text, m + LEGEND_MSG_TEXT_AT, FORMAT_SIZE);
        take_format(o, l, text);
        break;
    }
    case LEGEND_MSG_RESTORE: {
        char text[FORMAT_SIZE + 1] = {};
        std::memcpy(text, l->format + FORMAT_SIZE, FORMAT_SIZE);
        take_format(o, l, text);
        break;
    }
    default:
        break;
    }
}

// The constants are loaded first, so the legend has a complete scale before any tag value arrives.
// The tag fields are zeroed before subscribing, because 0 is what connected_id takes as
// unconnected.
void antleg_setup(RtWindowEntry* entry, ObjRecord* o, const uint8_t* block) {
    LegendData* l = legend_of(o);
    AntlegData* a = ant_of(o);
    if (!l || !block)
        return;
    take_block(o, l, block);
    a->from_tag = a->to_tag = a->major_tag = a->minor_tag = 0;
    // The upper end is subscribed by hand because its tag may be a block, which takes a message
    // subscription. The type must be known first, so a reference whose low id word is 0xFFFF is
    // resolved from its text. This works on a copy and leaves the block unchanged.
    TagRef to;
    std::memcpy(to.bytes, block + ANT_TO_TAG, TAGREF_SIZE);
    if (to.bytes[TAGREF_TEXT_OFFSET] != 0) {
        if ((tagref_id(&to) & 0xFFFF) == 0xFFFF) {
            char text[TAGREF_TEXT_SIZE];
            tagref_get_text(&to, text);
            TagId id = 0xFFFFFFFFu;
            int dims = 0;
            char dim_text[TAGREF_DIMS_SIZE];
            if (tagref_resolve(text, &id, &dims, dim_text) == 0)
                tagref_set_id(&to, id);
        }
        if (kernel_type(tagref_id(&to)) == QVK_BLOCK)
            host_tag_subscribe_message(entry, o, &to, ANT_TOCODE);
        else
            host_tag_subscribe(entry, o, &to, ANT_TOCODE);
    }
    rtanim_subscribe(entry, o, reinterpret_cast<const TagRef*>(block + ANT_FROM_TAG), ANT_FROMCODE);
    rtanim_subscribe(entry, o, reinterpret_cast<const TagRef*>(block + ANT_MAJOR_TAG),
                     ANT_MAJORCODE);
    rtanim_subscribe(entry, o, reinterpret_cast<const TagRef*>(block + ANT_MINOR_TAG),
                     ANT_MINORCODE);
    if (entry)
        dtp_sorted_insert(&entry->objects, reinterpret_cast<const char*>(o));
}

int gobj_test_antleg(DrawingRecord* d, ObjRecord* o, GobjTestRecord* rec) {
    LegendData* l = legend_of(o);
    const uint8_t* block = gobj_anim_block(o);
    switch (rec->state) {
    // The test uses the block's constants without subscribing to anything; GOM_PREPARE then builds
    // the label table if the kind needs one. The first step repaints the legend's area and ends
    // the test by setting the state to 0.
    case GOBJ_TEST_START:
        if (l && block)
            take_block(o, l, block);
        gobj_send(d, o, GOM_PREPARE, nullptr);
        return 1;
    case GOBJ_TEST_STEP:
        if (o->parent && d)
            gr_paint_objects(d, &o->parent->rect);
        rec->state = 0;
        return 0;
    default:
        return 1;
    }
}

int antleg_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_PREPARE:
        antleg_prepare(o);
        return 1;
    case GOM_UPDATE:
        return arg ? gobj_test_antleg(d, o, static_cast<GobjTestRecord*>(arg)) : 0;
    case GOM_COPY_DATA:
        return antleg_copy(o, arg);
    case GOM_RT_CONNECT:
        antleg_connect(o, static_cast<TagNotice*>(arg));
        return 1;
    case GOM_RT_VALUE: {
        int r = antleg_value(d, o, static_cast<TagNotice*>(arg));
        if (r != 0)
            antleg_redraw(d, o);
        return r;
    }
    case GOM_SET_ATTR:
    case GOM_GET_ATTR: {
        uint8_t* block = gobj_anim_block(o);
        auto* req = static_cast<GobjAttrReq*>(arg);
        if (block && req) {
            if (msg == GOM_SET_ATTR)
                attr_set(attr_table_of(GT_ANTLEG), block, req);
            else
                attr_get(attr_table_of(GT_ANTLEG), block, req);
        }
        return 1;
    }
    default: {
        // A message the legend passes on to its attached objects would come
        // back here: it is answered 1 instead of being forwarded again.
        if (!o->parent || forwarding)
            return 1;
        forwarding++;
        int r = gobj_send(d, o->parent, msg, arg);
        forwarding--;
        return r;
    }
    }
}
