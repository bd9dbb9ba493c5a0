// text: the TEXT object engine (graphics/text.h).
#include "graphics/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/font.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/gupcall.h"
#include "graphics/shape_int.h"

// Keeps, measures, draws and edits one text object whose state lives in the TextBlock that text_of
// fetches from the record. Messages enter through text_shape_proc, which hands them to the helpers
// below; text_edit_key, text_set and text_draw can also be called directly. Changes to text,
// anchor, font or alignment are only stored, and text_align then turns them into the x and y
// offsets, while text_bounds works out the rect from the anchor without those offsets. Code that
// changes an edited text hides the caret first and shows it on every way out. Text buffers hold
// capacity + 1 bytes, so index capacity is the place of the closing zero.
int text_layout_lock = 0;
int text_notify_off = 0;

namespace {

TextBlock* text_of(ObjRecord* obj) {
    return static_cast<TextBlock*>(gobj_data(obj));
}

bool editing(const TextBlock* t) {
    return (t->flags & TEXT_F_EDITING) != 0;
}

// The usable length: the length within 0..capacity (a buffer is needed).
int usable_length(const TextBlock* t) {
    // Without a buffer the stored length means nothing. Otherwise a length of 12 with a capacity
    // of 8 counts as 8, and a negative length as 0. A negative capacity is raised to 0 first,
    // because std::clamp needs its lower limit not to exceed its upper one.
    if (!t->text)
        return 0;
    return std::clamp<int>(t->length, 0, std::max<int>(t->capacity, 0));
}

// The caret while the text is edited; hidden before and shown after every
// change (the line form toggles, so the calls stay balanced).
void caret_hide(DrawingRecord* d, ObjRecord* o) {
    if (editing(text_of(o)))
        gdraw_cursor_off(d, text_of(o), &o->fill);
}
void caret_show(DrawingRecord* d, ObjRecord* o) {
    if (editing(text_of(o)))
        gdraw_cursor_on(d, text_of(o), &o->fill);
}
// Unlike the hide and show helpers this does not test for editing, so a caller that should act
// only during editing has to test it first.
void caret_place(DrawingRecord* d, TextBlock* t) {
    gdraw_set_cursor(d, t, t->caret);
}

// Callers add in 64 bits and narrow here, so a coordinate near the limit sticks at INT32_MAX or
// INT32_MIN instead of wrapping to the other side.
int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
int16_t clamp16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// The first attached object of a type, or null.
ObjRecord* first_attached(ObjRecord* o, int type) {
    for (ObjRecord* a = o->first_attached; a; a = a->next)
        if (gobj_type(a) == type)
            return a;
    return nullptr;
}

// Width of the character at the caret (a space at the end) in the text's
// font.
int32_t caret_char_width(DrawingRecord* d, TextBlock* t) {
    int len = usable_length(t);
    int pos = std::clamp<int>(t->caret, 0, len);
    char space[2] = " ";
    // The shallow copy keeps the font fields and is then pointed at one character. It borrows its
    // text, from the buffer or from the local space, and must not be freed.
    TextBlock c = *t;
    if (pos < len) {
        c.text = t->text + pos;
        // A lead byte standing last in the text would claim two bytes; the minimum keeps the
        // measure inside the text.
        c.length = int16_t(std::min(msg_char_len(t->text + pos), len - pos));
    } else {
        c.text = space;
        c.length = 1;
    }
    c.capacity = c.length;
    GdrawSize s = {0, 0};
    gdraw_text_extent(d, &c, &s, c.length);
    return s.cx;
}

// The buffer grows by 16 bytes (capacity + 17 with the zero); false when
// memory runs out (nothing changed).
bool grow(TextBlock* t) {
    int cap = std::max<int>(t->capacity, 0);
    // Tested as int before narrowing to int16_t: a capacity of 32751 can still grow to 32767, one
    // of 32752 cannot.
    if (cap + 16 > INT16_MAX)
        return false;
    auto* nb = static_cast<char*>(gobj_mem_alloc(size_t(cap) + 17));
    if (!nb)
        return false;
    // Only the characters are copied, not the closing zero; insert_char writes a new zero once its
    // character is in place.
    if (t->text)
        std::memcpy(nb, t->text, size_t(usable_length(t)));
    // The old buffer goes only after its characters were copied and the new allocation is known to
    // have worked, so a failed growth leaves the text intact.
    gobj_mem_free(t->text);
    t->text = nb;
    t->capacity = int16_t(cap + 16);
    return true;
}

// Common exit for a refused key. The caret was hidden by text_edit_key, so it must be shown here;
// the result 0 keeps GOM_CHAR from redrawing the object and notifying the script.
int decline(DrawingRecord* d, ObjRecord* o, bool beep) {
    if (beep)
        gup_runtime().declined_key_beep(d);
    caret_show(d, o);
    return 0;
}

// Inserts a character of one byte, or two with a trail byte.
int insert_char(DrawingRecord* d, ObjRecord* o, int16_t ch1, int16_t ch2) {
    // Expects the caret to be hidden already; each return, refused or not, shows it again.
    TextBlock* t = text_of(o);
    if (ch1 == 0)
        return decline(d, o, true);
    int n = ch2 ? 2 : 1, extra = n - 1;
    int len = usable_length(t);
    int caret = std::clamp<int>(t->caret, 0, len);
    // With no buffer the room counts as 0 whatever the capacity says, which forces the growth path
    // before anything is written.
    int cap = t->text ? t->capacity : 0;
    // Room is needed for all n bytes. With capacity 8 and length 7 a single byte fits (7 >= 8 is
    // false), but a double-byte character does not (7 >= 7), so the buffer must grow. One growth
    // of 16 bytes is enough for either.
    if (len >= cap - extra || cap - extra < caret + 1) {
        if (!(t->flags & TEXT_F_GROW) || !grow(t))
            return decline(d, o, true);
    }
    // Opens a gap of n bytes at the caret. For "abcd" with the caret at 1 and one new byte, three
    // bytes move from index 1 to index 2. The ranges overlap, hence memmove; the old zero is not
    // moved and is written again below.
    std::memmove(t->text + caret + n, t->text + caret, size_t(len - caret));
    t->text[caret] = char(uint8_t(ch1));
    if (n == 2)
        t->text[caret + 1] = char(uint8_t(ch2));
    t->length = int16_t(len + n);
    t->text[t->length] = 0;
    t->flags |= TEXT_F_MODIFIED;
    t->caret = int16_t(caret + n);
    // t->caret must be stored before this and before text_align, which in run mode measures the
    // character at the caret to keep it inside the rect.
    caret_place(d, t);
    text_align(d, o);
    caret_show(d, o);
    return 1;
}

// Removes the character at pos (len bytes of text).
void remove_char(TextBlock* t, int len, int pos) {
    // Needs pos < len. From "abcd" with pos 1, n is 1, two bytes move down, the length becomes 3
    // and the zero goes to index 3. The minimum stops a lone lead byte at the end from reaching
    // past the text.
    int n = std::min(msg_char_len(t->text + pos), len - pos);
    std::memmove(t->text + pos, t->text + pos + n, size_t(len - pos - n));
    t->length = int16_t(len - n);
    t->text[t->length] = 0;
}

// Draws the object's box with its own pen and brush.
void draw_box(DrawingRecord* d, ObjRecord* o) {
    if (!o->line.style && !o->fill.pattern)
        return;
    // A copy is normalised, so the stored rect keeps the corner order it was given.
    ObjRect r = o->rect;
    gobj_rect_normalise(&r);
    gdraw_rectangle(d, &r, 0, shape_select_own(d, o));
}

int text_query(TextBlock* t, GobjQuery* q) {
    if (!q)
        return 0;
    // Gives the masked bits themselves, not 0 or 1: a text with flags 0x0220 answers 0x0220 for
    // the alignment. A null value is allowed and the bits still come back as the result.
    auto flag16 = [&](uint16_t mask) {
        int16_t v = int16_t(t->flags & mask);
        if (q->value)
            *static_cast<int16_t*>(q->value) = v;
        return int(v);
    };
    switch (q->code) {
    case TEXT_SC_TEXT:
        // The text pointer is written through the record's pointer; the
        // record's pointer then also holds the text itself, which is how the
        // interchange writer and callers that pass no place (null) take it.
        if (q->value)
            *static_cast<char**>(q->value) = t->text;
        q->value = t->text;
        q->aux = t->length;
        return (t->flags & TEXT_F_INPUT) ? (t->flags & TEXT_F_MODIFIED) : 1;
    case TEXT_SC_COLOUR:
        if (q->value)
            *static_cast<int32_t*>(q->value) = t->colour;
        return t->colour;
    case TEXT_SC_MODIFIED:
        return flag16(TEXT_F_MODIFIED);
    case TEXT_SC_INPUT:
        return flag16(TEXT_F_INPUT);
    case TEXT_SC_ALIGN:
        return flag16(TEXT_F_ALIGN);
    case TEXT_SC_OPTION8:
        return flag16(TEXT_F_OPTION8);
    case TEXT_SC_OPTION2000:
        return flag16(TEXT_F_OPTION2000);
    case TEXT_SC_FONT: {
        if (!q->value)
            return 0;
        auto* f = static_cast<TextFontRecord*>(q->value);
        std::memcpy(f->face, t->face, sizeof f->face);
        f->style = t->style;
        f->height = t->height;
        f->mean_width = t->mean_width;
        f->font_word = t->font_word4;
        return 1;
    }
    case TEXT_SC_ANCHOR:
        if (!q->value)
            return 0;
        *static_cast<GobjPoint*>(q->value) = {t->x, t->y};
        return 1;
    default:
        return 0;
    }
}

// The new text of sub-code 1024.
int set_text(DrawingRecord* d, ObjRecord* o, const GobjQuery* q) {
    TextBlock* t = text_of(o);
    int n = q->aux;
    const char* src = static_cast<const char*>(q->value);
    // Refused before the caret is hidden, so this return needs no matching caret_show.
    if (n < 0 || (n > 0 && !src))
        return 0;
    caret_hide(d, o);
    if (n > t->capacity || !t->text) {
        auto* nb = static_cast<char*>(gobj_mem_alloc(size_t(n) + 1));
        if (!nb) {
            caret_show(d, o);
            return 0;
        }
        if (n > 0)
            std::memcpy(nb, src, size_t(n)); // src may be the old buffer
        gobj_mem_free(t->text);
        t->text = nb;
        t->capacity = int16_t(n);
    } else if (n > 0) {
        // The source can be this very buffer, since a text query leaves the text pointer in the
        // record's value; memmove copes with the overlap.
        std::memmove(t->text, src, size_t(std::min<int>(n, t->capacity)));
    }
    t->length = int16_t(n);
    t->text[n] = 0;
    // Seven bytes centred put the caret at 3. Left aligned with four bytes, an old caret of 10
    // goes to 4, while an old caret of 2 goes to 0.
    int caret = t->caret;
    if (t->flags & TEXT_F_CENTRE) {
        caret = n / 2;
    } else if ((t->flags & TEXT_F_RIGHT) || caret > n) {
        caret = n;
    } else {
        caret = 0;
        t->cursor_dx = 0;
    }
    t->caret = int16_t(caret);
    text_align(d, o);
    // Alignment runs again after the caret is placed, because in run mode its right-edge shift
    // depends on the caret and cursor_dx.
    if (editing(t)) {
        caret_place(d, t);
        text_align(d, o);
        caret_show(d, o);
    }
    // The null argument sets this apart from the notification after a typed key, which carries the
    // KeyEvent.
    if (!text_notify_off)
        text_notify_script(d, o, GOM_CHAR, nullptr);
    return 1;
}

// A missing value reads as false, so setting a flag with a null value clears it rather than
// failing.
bool truth(const GobjQuery* q) {
    return q->value && *static_cast<const int16_t*>(q->value) != 0;
}

void set_flag(TextBlock* t, uint16_t mask, bool on) {
    if (on)
        t->flags |= mask;
    else
        t->flags &= uint16_t(~mask);
}

void set_fill(ObjRecord* o, const FillRecord* f) {
    TextBlock* t = text_of(o);
    o->fill = *f;
    // Forced before the pattern is tested, so an object with the solid flag never ends up
    // transparent, even when the given pattern is 0.
    if (o->flags & GOBJ_F_SOLID_FILL)
        o->fill.pattern = 1;
    if (o->fill.pattern) {
        o->fill.pattern = 1;
        t->flags &= uint16_t(~TEXT_F_TRANSPARENT);
    } else {
        t->flags |= TEXT_F_TRANSPARENT;
    }
}

void prepare(DrawingRecord* d, ObjRecord* o, void* arg) {
    TextBlock* t = text_of(o);
    gdraw_text_font(d, t);
    // Checked again after the font selection, which may have written a smaller width.
    if (t->mean_width < 2)
        t->mean_width = 2;
    if (editing(t)) {
        caret_hide(d, o);
        caret_place(d, t);
    }
    // The rect must be settled before text_align, which in run mode compares the caret with the
    // rect's right edge. The attached objects get the message last, when rect and offsets are both
    // ready.
    if (gobj_run_mode && !text_layout_lock && !arg)
        text_bounds(d, o, &o->rect);
    text_align(d, o);
    caret_show(d, o);
    gobj_send_attached_run(d, o, GOM_PREPARE, arg);
}

void bounds(DrawingRecord* d, ObjRecord* o, ObjRect* r) {
    TextBlock* t = text_of(o);
    if (!t->font || (gobj_run_mode && !gobj_bounds_recompute)) {
        *r = o->rect;
        return;
    }
    // text_align may shift the offsets, so the caret is taken off at its old place and put back at
    // the new one.
    caret_hide(d, o);
    text_bounds(d, o, r);
    text_align(d, o);
    gobj_rect_normalise(r);
    caret_show(d, o);
}

void focus(DrawingRecord* d, ObjRecord* o, void* arg) {
    TextBlock* t = text_of(o);
    if (arg) {
        if (!editing(t)) {
            // The flag is set before caret_show, which does nothing for a text that is not being
            // edited.
            t->flags |= TEXT_F_EDITING;
            caret_place(d, t);
            if (!(t->flags & TEXT_F_RIGHT))
                text_align(d, o);
            caret_show(d, o);
            text_draw(d, o, nullptr);
        }
    } else if (editing(t)) {
        // The reverse order of the start: the caret is hidden while the flag is still set, as
        // caret_hide would otherwise do nothing and leave it on the drawing.
        caret_hide(d, o);
        t->flags &= uint16_t(~TEXT_F_EDITING);
        if (t->flags & TEXT_F_RIGHT)
            text_align(d, o);
        // A text with a fill may have painted over siblings that come later in the list, so those
        // overlapping its rect are drawn again.
        if (!gobj_run_mode && usable_length(t) > 0 && !(t->flags & TEXT_F_TRANSPARENT)) {
            for (ObjRecord* s = o->next; s; s = s->next)
                if (gobj_rect_overlap(&s->rect, &o->rect))
                    gobj_send(d, s, GOM_DRAW, nullptr);
        }
    }
    text_notify_script(d, o, GOM_FOCUS, arg);
}

void scale(DrawingRecord* d, ObjRecord* o, const GobjResizeArg* s) {
    TextBlock* t = text_of(o);
    t->x = gobj_scale_coord(t->x, s->ox, s->fx);
    t->y = gobj_scale_coord(t->y, s->oy, s->fy);
    // Sizes scale about 0, so only the factor counts and not the origin used for the anchor. A
    // mirroring, negative factor would give a negative size, hence the absolute value, taken in 64
    // bits because INT32_MIN has no 32-bit counterpart.
    t->height = clamp16(std::llabs(int64_t(gobj_scale_coord(t->height, 0, s->fy))));
    t->mean_width = clamp16(std::llabs(int64_t(gobj_scale_coord(t->mean_width, 0, s->fx))));
    // Selects the font for the new sizes; the null argument lets run mode compute the rect again.
    gobj_send(d, o, GOM_PREPARE, nullptr);
}

} // namespace

// ---------------------------------------------------------------------------

int text_align(DrawingRecord* drawing, ObjRecord* obj) {
    if (!obj)
        return 0;
    TextBlock* t = text_of(obj);
    int32_t before = t->x_offset;
    GdrawSize s = {0, 0};
    gdraw_text_extent(drawing, t, &s, usable_length(t));
    // Centring is tested before right alignment and wins if both bits are set; the left bit has no
    // branch since it equals the default. An odd width rounds towards zero: 101 gives -50.
    if (t->flags & TEXT_F_CENTRE)
        t->x_offset = -s.cx / 2;
    else if (t->flags & TEXT_F_RIGHT)
        t->x_offset = -s.cx;
    else
        t->x_offset = 0;
    if (t->flags & TEXT_F_VCENTRE)
        t->y_offset = -t->height / 2;
    else if (t->flags & TEXT_F_TOP)
        t->y_offset = -t->height;
    else
        t->y_offset = 0;
    if (gobj_run_mode && editing(t)) {
        // With x 100, offset 0, cursor_dx 95 and a caret character 10 wide, the end is 205; if the
        // right edge is 200, the offset becomes -5 and the text slides left by 5.
        int64_t end = int64_t(t->x) + t->x_offset + t->cursor_dx + caret_char_width(drawing, t);
        int32_t right = std::max(obj->rect.x1, obj->rect.x2);
        if (end > right)
            t->x_offset = clamp32(int64_t(t->x_offset) - (end - right));
    }
    return t->x_offset != before ? 1 : 0;
}

void text_bounds(DrawingRecord* drawing, ObjRecord* obj, ObjRect* out) {
    if (!obj || !out)
        return;
    TextBlock* t = text_of(obj);
    // Run-time text is put into this copy only for measuring, so the object's own buffer and
    // length stay as they are.
    TextBlock m = *t;
    int count = usable_length(t);
    if (gobj_run_mode) {
        ObjRecord* a = nullptr;
        // Stops at the first match of either type. If that object does not answer, later ones are
        // not asked.
        for (ObjRecord* x = obj->first_attached; x && !a; x = x->next)
            if (gobj_type(x) == GT_TINPUT || gobj_type(x) == GT_MESSAGE)
                a = x;
        TextRunText rt = {nullptr, 0};
        if (a)
            gobj_send(drawing, a, TEXT_MSG_RUN_TEXT, &rt);
        if (rt.text) {
            // A negative length counts as 0, and a capacity of 0 sets no limit. An answer with
            // non-null text and length 0 still replaces the object's own text.
            int n = std::max<int>(rt.length, 0);
            if (t->capacity > 0)
                n = std::min<int>(n, t->capacity);
            m.text = const_cast<char*>(rt.text);
            m.length = m.capacity = int16_t(n);
            count = n;
        }
    }
    GdrawSize s = {0, 0};
    gdraw_text_extent(drawing, &m, &s, count);
    int64_t w = s.cx, h = s.cy;
    // Raising to the widest character keeps an empty or very short text from collapsing to a
    // sliver.
    if (t->font) {
        const GdrawTextMetrics* tm = gdraw_text_metrics(drawing, t);
        if (tm->valid)
            w = std::max<int64_t>(w, tm->max_width);
    }
    int64_t x = t->x, y = t->y;
    // Halves are rounded down, so an odd width loses one unit: x 200 and w 101 give 150 to 250.
    if (t->flags & TEXT_F_CENTRE)
        out->x1 = clamp32(x - w / 2), out->x2 = clamp32(x + w / 2);
    else if (t->flags & TEXT_F_RIGHT)
        out->x1 = clamp32(x - w), out->x2 = clamp32(x);
    else
        out->x1 = clamp32(x), out->x2 = clamp32(x + w);
    if (t->flags & TEXT_F_VCENTRE)
        out->y1 = clamp32(y - h / 2), out->y2 = clamp32(y + h / 2);
    else if (t->flags & TEXT_F_TOP)
        out->y1 = clamp32(y - h), out->y2 = clamp32(y);
    else
        out->y1 = clamp32(y), out->y2 = clamp32(y + h);
}

void text_draw(DrawingRecord* drawing, ObjRecord* obj, const ObjRect* update) {
    if (!obj || !drawing || !drawing->surface)
        return;
    TextBlock* t = text_of(obj);
    if (!t->text)
        return;
    ObjRect box = obj->rect;
    gobj_rect_normalise(&box);
    if (update) {
        ObjRect u = *update;
        gobj_rect_normalise(&u);
        if (!gobj_rect_intersect(&box, &u))
            return;
    }
    caret_hide(drawing, obj);
    // Saved after the caret is hidden and restored before it is shown, so both caret calls run
    // under the caller's clip and not the text's.
    GrClipSave saved;
    gr_clip_save(drawing, &saved);
    gdraw_set_clip(drawing, &box, nullptr);
    draw_box(drawing, obj);
    if (!(obj->flags & GOBJ_F_HIDDEN)) {
        // The wider clip is set only after the box is drawn, so the fill stays inside the box
        // while the characters may pass it. A box from 100 to 200 is widened to 50 to 250.
        if (t->style & TEXT_STYLE_OVERRUN) {
            ObjRect wide = box;
            if (update) {
                wide = *update;
                gobj_rect_normalise(&wide);
            } else {
                int64_t half = (int64_t(box.x2) - box.x1) / 2;
                wide.x1 = clamp32(box.x1 - half);
                wide.x2 = clamp32(box.x2 + half);
            }
            gdraw_set_clip(drawing, &wide, nullptr);
        }
        if (!t->font)
            gdraw_text_font(drawing, t);
        gdraw_set_font(drawing, uint32_t(t->colour), t);
        gdraw_text_out(drawing, t);
    }
    gr_clip_restore(drawing, &saved);
    caret_show(drawing, obj);
}

int text_set(DrawingRecord* drawing, ObjRecord* obj, GobjQuery* q) {
    if (!obj || !q)
        return 0;
    TextBlock* t = text_of(obj);
    switch (q->code) {
    case TEXT_SC_TEXT:
        return set_text(drawing, obj, q);
    case TEXT_SC_COLOUR:
        if (!q->value)
            return 0;
        t->colour = *static_cast<int32_t*>(q->value);
        return 1;
    case TEXT_SC_MODIFIED:
        set_flag(t, TEXT_F_MODIFIED, truth(q));
        return 1;
    case TEXT_SC_INPUT:
        set_flag(t, TEXT_F_INPUT, truth(q));
        return 1;
    case TEXT_SC_OPTION8:
        set_flag(t, TEXT_F_OPTION8, truth(q));
        return 1;
    case TEXT_SC_OPTION2000:
        set_flag(t, TEXT_F_OPTION2000, truth(q));
        return 1;
    case TEXT_SC_ALIGN:
        if (!q->value)
            return 0;
        // Only the alignment bits are replaced: flags 0x0811 with a value of 0x0020 become 0x0821.
        t->flags = uint16_t((t->flags & ~TEXT_F_ALIGN) |
                            (uint16_t(*static_cast<int16_t*>(q->value)) & TEXT_F_ALIGN));
        return 1;
    case TEXT_SC_FONT: {
        if (!q->value)
            return 0;
        auto* f = static_cast<TextFontRecord*>(q->value);
        if (f->mean_width < 2)
            f->mean_width = 2;
        // The values are only stored here; the font is selected from them when prepare runs for
        // GOM_PREPARE.
        std::memcpy(t->face, f->face, sizeof t->face);
        t->style = f->style;
        t->height = f->height;
        t->mean_width = f->mean_width;
        t->font_word4 = f->font_word;
        return 1;
    }
    case TEXT_SC_ANCHOR:
        if (!q->value)
            return 0;
        t->x = static_cast<GobjPoint*>(q->value)->x;
        t->y = static_cast<GobjPoint*>(q->value)->y;
        return 1;
    case TEXT_SC_GROW:
        if (truth(q)) {
            t->flags |= TEXT_F_INPUT | TEXT_F_GROW;
        } else {
            t->flags &= uint16_t(~(TEXT_F_INPUT | TEXT_F_GROW));
            // With length 5 and capacity 21 the capacity drops to 5. Since the growth flag is gone
            // too, insert_char then refuses further characters until some are removed.
            t->capacity = int16_t(usable_length(t));
        }
        return 1;
    default:
        return 0;
    }
}

int text_edit_key(DrawingRecord* drawing, ObjRecord* obj, const KeyEvent* key) {
    if (!obj || !key)
        return 0;
    TextBlock* t = text_of(obj);
    // From here every return has to show the caret again: insert_char and decline do so
    // themselves, the other keys reach the call at the end.
    caret_hide(drawing, obj);
    if (!(key->modifiers & GR_KM_KEY))
        return insert_char(drawing, obj, key->ch1, key->ch2);
    int len = usable_length(t);
    int caret = std::clamp<int>(t->caret, 0, len);
    bool changed = false;
    switch (key->key) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
    case 30:
        return decline(drawing, obj, false);
    case TEXT_KEY_BACKSPACE:
        if (caret == 0)
            return decline(drawing, obj, true);
        // Backspace is a step left followed by a delete: "abc" with the caret at 2 steps to 1,
        // removes the b and leaves "ac".
        caret -= msg_prev_char_len(t->text, t->text + caret);
        [[fallthrough]];
    case TEXT_KEY_DELETE:
        if (len == 0)
            return decline(drawing, obj, true);
        // Delete with the caret at the end removes the last character instead: "abc" at 3 becomes
        // "ab", and the caret is pulled back to 2. Backspace does not reach that branch, as it has
        // already stepped left.
        if (caret < len)
            remove_char(t, len, caret);
        else
            remove_char(t, len, len - msg_prev_char_len(t->text, t->text + len));
        t->flags |= TEXT_F_MODIFIED;
        caret = std::min<int>(caret, t->length);
        changed = true;
        break;
    case TEXT_KEY_ESCAPE:
        caret = 0;
        t->length = 0;
        // Clears the whole buffer with its closing zero, hence capacity + 1 bytes.
        if (t->text)
            std::memset(t->text, 0, size_t(std::max<int>(t->capacity, 0)) + 1);
        t->flags |= TEXT_F_MODIFIED;
        changed = true;
        break;
    case TEXT_KEY_SPACE:
        return insert_char(drawing, obj, ' ', 0);
    case TEXT_KEY_END:
        caret = len;
        break;
    case TEXT_KEY_HOME:
        caret = 0;
        break;
    case TEXT_KEY_LEFT:
        if (caret == 0)
            return decline(drawing, obj, true);
        caret -= msg_prev_char_len(t->text, t->text + caret);
        break;
    case TEXT_KEY_RIGHT:
        if (caret >= len)
            return decline(drawing, obj, true);
        caret += std::min(msg_char_len(t->text + caret), len - caret);
        break;
    default:
        return decline(drawing, obj, true);
    }
    t->caret = int16_t(caret);
    caret_place(drawing, t);
    int moved = text_align(drawing, obj);
    caret_show(drawing, obj);
    // A pure caret move without a shift gives 0, which tells GOM_CHAR that no redraw is needed;
    // the caret itself is already shown at its new place.
    return (changed ? 1 : 0) + moved;
}

int text_notify_script(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!gobj_run_mode || !obj)
        return 0;
    ObjRecord* tso = first_attached(obj, GT_TSO);
    return tso ? gobj_send(drawing, tso, msg, arg) : 0;
}

int text_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!obj)
        return 0;
    TextBlock* t = text_of(obj);
    if (t->mean_width < 2)
        t->mean_width = 2;
    switch (msg) {
    case GOM_PREPARE:
        prepare(drawing, obj, arg);
        return 1;
    case GOM_PAINT:
        if (gobj_send_attached_run(drawing, obj, GOM_DRAW, arg))
            return 1;
        [[fallthrough]];
    case GOM_DRAW:
        if (!(obj->flags & GOBJ_F_NOT_DRAWN))
            text_draw(drawing, obj, static_cast<const ObjRect*>(arg));
        return 1;
    case GOM_ERASE:
        if (obj->flags & (GOBJ_F_BLINK_SLOW | GOBJ_F_BLINK_FAST)) {
            text_draw(drawing, obj, nullptr);
            if (ObjRecord* root = drw_root(drawing)) {
                LineRecord pen = root->line;
                // A copy is changed, so the root's own line record stays untouched.
                pen.style = 1;
                pen.colour = int32_t(root->fill.colour);
                gdraw_set_brush(drawing, &root->fill, 2);
                gdraw_set_pen(drawing, &pen, 2);
            }
        } else {
            ObjRect r = obj->rect;
            gobj_rect_normalise(&r);
            gdraw_rectangle(drawing, &r, 0, GDRAW_FILL);
        }
        return 1;
    case GOM_OUTLINE: {
        ObjRect r = obj->rect;
        gobj_rect_normalise(&r);
        gdraw_rectangle(drawing, &r, 0, arg ? int(GDRAW_IN_PATH) | int(GDRAW_OUTLINE) : int(GDRAW_OUTLINE));
        return 1;
    }
    case GOM_QUERY:
        return text_query(t, static_cast<GobjQuery*>(arg));
    case GOM_SET:
        return text_set(drawing, obj, static_cast<GobjQuery*>(arg));
    case GOM_BOUNDS:
        if (arg)
            bounds(drawing, obj, static_cast<ObjRect*>(arg));
        return 1;
    case GOM_SET_FILL:
    case GOM_TEXT_FILL:
        if (arg)
            set_fill(obj, static_cast<const FillRecord*>(arg));
        return 1;
    case GOM_SET_LINE:
    case GOM_TEXT_LINE:
        if (arg)
            obj->line = *static_cast<const LineRecord*>(arg);
        return 1;
    case GOM_FOCUS:
        focus(drawing, obj, arg);
        return 1;
    case GOM_LBUTTON_DOWN:
    case GOM_LBUTTON_UP:
    case GOM_RBUTTON_DOWN:
    case GOM_RBUTTON_UP:
        if (editing(t)) {
            caret_hide(drawing, obj);
            // The offsets are refreshed before the click is turned into a caret position, while
            // the caret is hidden.
            if (!(t->flags & TEXT_F_RIGHT))
                text_align(drawing, obj);
            if (arg)
                gdraw_position_from_x(drawing, t, static_cast<const GobjPoint*>(arg));
            caret_show(drawing, obj);
        }
        return 1;
    case GOM_CHAR:
        // The object is redrawn before the script hears of the key, so the script acts on a text
        // already on display.
        if (editing(t) && arg && text_edit_key(drawing, obj, static_cast<const KeyEvent*>(arg))) {
            text_draw(drawing, obj, nullptr);
            text_notify_script(drawing, obj, GOM_CHAR, arg);
        }
        return 1;
    case GOM_MOVE:
        if (auto* p = static_cast<const GobjPoint*>(arg)) {
            // Rect and anchor move together by the same distance; the offsets are relative to the
            // anchor and need no change.
            obj->rect.x1 = clamp32(int64_t(obj->rect.x1) + p->x);
            obj->rect.x2 = clamp32(int64_t(obj->rect.x2) + p->x);
            obj->rect.y1 = clamp32(int64_t(obj->rect.y1) + p->y);
            obj->rect.y2 = clamp32(int64_t(obj->rect.y2) + p->y);
            t->x = clamp32(int64_t(t->x) + p->x);
            t->y = clamp32(int64_t(t->y) + p->y);
        }
        return 1;
    case GOM_RESIZE:
        if (arg)
            scale(drawing, obj, static_cast<const GobjResizeArg*>(arg));
        return 1;
    case GOM_COPY_DATA:
        return gobj_copy_class_data(drawing, obj, arg);
    case GOM_STATIC:
        return -1;
    case GOM_INPUT_ECHO:
    case GOM_INPUT_ECHO_STATE:
        if (t->flags & TEXT_F_INPUT)
            if (ObjRecord* in = first_attached(obj, GT_TINPUT))
                return gobj_send(drawing, in, msg, arg);
        return 0;
    default:
        return 0;
    }
}
