// anim_output: the MESSAGE and SYMBOL animations (graphics/anim_classes.h).
//
// MESSAGE shows a tag value as the text of its TEXT parent, formatted by
// the parent's own text as found at set-up, and colours the text and its
// background by the limit row a second value selects.  SYMBOL draws, in
// place of its parent, the symbol of the symbol library that the row of a
// tag value names.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "graphics/anim_classes.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/tagref.h"
#include "graphics/text.h"
#include "platform/os/osl_bytes.h"

namespace {

// MESSAGE block offsets.
enum {
    // MSG_BLINK is a 4-byte constant lying directly before its tag reference at 318, which is why
    // it breaks the ascending order of the list.
    MSG_VALUE = 0,
    MSG_SELECTOR = 144,
    MSG_TEXT_COLOUR = 202,
    MSG_BACK_COLOUR = 260,
    MSG_BLINK_TAG = 318,
    MSG_BLINK = 314,
    MSG_ROWS = 372,
    MSG_X = 1428,
    MSG_Y = 1482,
};

// MESSAGE field codes.
enum {
    // The base code is the shown value and +1 to +16 are the row limits. XCODE to HCODE must stay
    // consecutive and in this order, because message_connect turns them into indexes 0 to 3 of the
    // tag array.
    MSG_BASE = GT_MESSAGE * 256,
    MSG_LIMIT_LAST = MSG_BASE + 16,
    MSG_XCODE = MSG_BASE + 17,
    MSG_YCODE,
    MSG_WCODE,
    MSG_HCODE,
    MSG_BACKCODE,
    MSG_COLOURCODE,
    MSG_BLINKCODE,
    MSG_SELECTCODE,
    MSG_FORMATCODE,
};

// SYMBOL block offsets and codes.
enum {
    // A row is a 54-byte tag reference for the limit, a 16-byte symbol name and a 4-byte blink, 74
    // bytes in all. Eight rows from 54 on end at 54 + 8 * 74 = 646, where SYM_X begins.
    SYM_VALUE = 0,
    SYM_ROWS = 54,
    SYM_ROW_SIZE = 74,
    SYM_ROW_NAME = 54,
    SYM_ROW_BLINK = 70,
    SYM_ROWS_MAX = 8,
    SYM_X = 646,
    SYM_Y = 700,
    SYM_WIDTH = 754,
    SYM_HEIGHT = 808,
    SYM_BASE = GT_SYMBOL * 256,
    SYM_LIMIT_LAST = SYM_BASE + 8,
    SYM_XCODE = SYM_BASE + 17,
    SYM_YCODE,
    SYM_WCODE,
    SYM_HCODE,
};

// The result points into the block itself and is valid for as long as the block is.
const TagRef* ref_at(const uint8_t* block, int offset) {
    return reinterpret_cast<const TagRef*>(block + offset);
}

MessageData* msg_of(ObjRecord* o) {
    return static_cast<MessageData*>(gobj_data(o));
}
SymbolData* sym_of(ObjRecord* o) {
    return static_cast<SymbolData*>(gobj_data(o));
}

// The copy belongs to the caller, and null means the allocation failed. The terminator is not
// written here: it is the last byte of the memory as gobj_mem_alloc returns it, which must
// therefore be zero.
char* dup_text(const char* text, size_t n) {
    auto* copy = static_cast<char*>(gobj_mem_alloc(n + 1));
    if (copy && n)
        std::memcpy(copy, text, n);
    return copy;
}

// The size comes from the class information for the object's type, so the object must be of the
// class the block was made for.
uint8_t* dup_block(ObjRecord* o, const uint8_t* block) {
    const AnimClassInfo* info = gobj_anim_info(gobj_type(o));
    auto* copy = static_cast<uint8_t*>(gobj_mem_alloc(size_t(info->block_bytes)));
    if (copy)
        std::memcpy(copy, block, size_t(info->block_bytes));
    return copy;
}

// On failure *out keeps its value, so callers can return without having disturbed their state.
int to_double(const TagNotice* n, double* out) {
    double v = 0.0;
    if (!n || host_value_to_double(n->value, n->type, &v) < 0)
        return -1;
    *out = v;
    return 0;
}

// ---------------------------------------------------------------------------
// MESSAGE

// The conversions a format may use for a tag type; null: none.
const char* conversions_of(int type) {
    // A format whose conversion does not fit the type would make printf read its argument wrongly,
    // so integer, floating and text tags each get their own set. A null result sends message_text
    // to the plain conversion.
    switch (type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
    case QVK_LONG:
        return "diuxXo";
    case QVK_FLOAT:
        return "feEgG";
    case QVK_MESSAGE:
        return "s";
    default:
        return nullptr;
    }
}

// The value as text: by the format text when it is a format for the tag's
// type (the text comes from the drawing or a tag), else plain.
void message_text(const MessageData* m, const TagNotice* n, char* buf) {
    // The caller's buffer must hold 256 bytes. Failure of either conversion leaves an empty text,
    // and the last byte is forced to zero whichever way was taken.
    buf[0] = '\0';
    const char* conv = conversions_of(n->type);
    if (m->format && conv && fmt_format_ok(m->format, conv)) {
        if (host_value_format(n->value, n->type, buf, 256, m->format) != 0)
            buf[0] = '\0';
    } else if (host_value_to_text(n->value, n->type, buf, 256) != 0) {
        buf[0] = '\0';
    }
    buf[255] = '\0';
}

// Applies the row that the selector value falls in and returns 1 when the picture changed. Colours
// are sent when the row differs from the current one, so setting current to -1 forces them out
// again. The caller must have checked the parent.
int message_select(DrawingRecord* d, ObjRecord* o, int b) {
    MessageData* m = msg_of(o);
    ObjRecord* parent = o->parent;
    int result = 0;
    if (m->row_count > 0 && m->rows) {
        int i = gobj_limit_index(m->rows, m->row_count, sizeof(RunRow), m->selector);
        const RunRow& r = m->rows[i];
        if (i != m->current) {
            m->current = int16_t(i);
            o->fill.colour = o->fill.background = uint32_t(r.colour2);
            gobj_send(d, parent, GOM_SET_FILL, &o->fill);
            gobj_text_set_colour(d, parent, r.colour1);
            result = 1;
        }
        // The row selected again keeps its blink: without a blink tag the
        // blink is the row's, whether or not the row changed.
        if (!tagref_connected(m->blink_tag))
            b = r.blink;
    }
    // Read before gobj_set_blink changes the flags. Switching between steady and blinking asks for
    // a redraw, while going from one blink rate to the other does not.
    uint32_t now = parent->flags & (GOBJ_F_BLINK_SLOW | GOBJ_F_BLINK_FAST);
    if ((now == 0) != (b == 0))
        result = 1;
    gobj_set_blink(d, parent, b);
    return result;
}

// Returns 1 when the parent must be redrawn, 0 when not and -1 for a code that is not a MESSAGE's.
// Without a format, which means set-up did not complete, notices are ignored.
int message_value(DrawingRecord* d, ObjRecord* o, TagNotice* n) {
    MessageData* m = msg_of(o);
    ObjRecord* parent = o->parent;
    if (!parent || !n || !m->format)
        return 0;
    // The blink last received from the blink tag, kept in the object's two low flag bits, is the
    // starting value for message_select.
    int b = int(o->flags & 3);
    int code = n->field;
    double v;
    if (code == MSG_BASE) {
        char buf[256];
        message_text(m, n, buf);
        int length = 0;
        const char* now = gobj_text_of(d, parent, &length);
        // An unchanged text ends here, so a tag that keeps reporting the same value causes no
        // repaint.
        int n_new = int(std::strlen(buf));
        if (now && length == n_new && std::memcmp(now, buf, size_t(n_new)) == 0)
            return 0;
        // The new copy is made before the old one is freed, so running out of memory leaves
        // run_text valid, although older than the text then shown.
        char* keep = dup_text(buf, size_t(n_new));
        if (keep) {
            gobj_mem_free(m->run_text);
            m->run_text = keep;
        }
        gobj_text_set(d, parent, buf, n_new);
        return 1;
    }
    if (code > MSG_BASE && code <= MSG_LIMIT_LAST) {
        if (m->row_count == 0 || to_double(n, &v) < 0)
            return 0;
        // Rows are found by code and not by position, because sorting by limit moves them away
        // from their block order.
        int i = rtanim_row_of_code(m->rows, m->row_count, code);
        if (i < 0)
            return 0;
        // A changed limit can reorder the rows, so the index in current may now name a different
        // row. It is reset to -1 to make message_select send the colours again.
        if (m->rows[i].limit != v) {
            m->rows[i].limit = v;
            rtanim_sort_rows(m->rows, m->row_count);
            m->current = -1;
        }
        return message_select(d, o, b);
    }
    switch (code) {
    // A notice for either coordinate passes both tags, so the parent is placed by the pair. The
    // last argument is 1 for position here and 0 for size below.
    case MSG_XCODE:
    case MSG_YCODE:
        host_anim_move_resize(d, parent, m->tag[0], m->tag[1], 1);
        return 0;
    case MSG_WCODE:
    case MSG_HCODE:
        host_anim_move_resize(d, parent, m->tag[2], m->tag[3], 0);
        return 0;
    case MSG_BACKCODE:
        return rtanim_apply_back_colour(d, o, parent, n);
    case MSG_COLOURCODE:
        return rtanim_apply_text_colour(d, parent, n);
    case MSG_BLINKCODE: {
        int32_t value = 0;
        if (host_value_to_int(n->value, n->type, &value) != 0)
            return 0;
        // Kept in the MESSAGE's own blink bits, so that a later selector
        // notice applies the blink tag's value, not a stale one.
        b = value & 3;
        o->flags = (o->flags & ~uint32_t(3)) | uint32_t(b);
        return message_select(d, o, b);
    }
    case MSG_SELECTCODE:
        if (to_double(n, &v) < 0)
            return 0;
        // The current row stays: a selector value that selects the same row
        // again resends no colours and applies only the blink.
        m->selector = v;
        return message_select(d, o, b);
    // The new format replaces the one taken from the parent at set-up and is used when the next
    // value arrives. Nothing is redrawn now, and a failed copy keeps the old format.
    case MSG_FORMATCODE: {
        char buf[256];
        if (host_value_to_text(n->value, n->type, buf, 256) != 0)
            return 0;
        buf[255] = '\0';
        char* copy = dup_text(buf, std::strlen(buf));
        if (copy) {
            gobj_mem_free(m->format);
            m->format = copy;
        }
        return 0;
    }
    default:
        return -1;
    }
}

void message_connect(ObjRecord* o, TagNotice* n) {
    MessageData* m = msg_of(o);
    if (!n)
        return;
    int code = n->field;
    // The row is looked up for any code, but the result counts only within the limit range tested
    // below.
    int i = rtanim_row_of_code(m->rows, m->row_count, code);
    if (code > MSG_BASE && code <= MSG_LIMIT_LAST && i >= 0) {
        // The 32-bit tag is split into two 16-bit halves: 0x00120034 is stored as low 0x0034 and
        // high 0x0012.
        m->rows[i].tag_lo = uint16_t(n->tag & 0xFFFF);
        m->rows[i].tag_hi = uint16_t(n->tag >> 16);
    } else if (code >= MSG_XCODE && code <= MSG_HCODE) {
        m->tag[code - MSG_XCODE] = n->tag;
    } else if (code == MSG_BACKCODE) {
        m->back_tag = n->tag;
    } else if (code == MSG_COLOURCODE) {
        m->colour_tag = n->tag;
    } else if (code == MSG_BLINKCODE) {
        m->blink_tag = n->tag;
    }
}

void message_setup_in(DrawingRecord* d, RtWindowEntry* entry, ObjRecord* o,
                      const uint8_t* block) {
    MessageData* m = msg_of(o);
    // Earlier run-time state is released first, so the set-up can be run again on the same object.
    rtanim_free(o);
    ObjRecord* parent = o->parent;
    if (!block || !parent || gobj_type(parent) != GT_TEXT)
        return;
    int length = 0;
    // The parent's text is the format, so it has to be copied before the text is blanked below. A
    // parent without text leaves the MESSAGE without a format, and message_value then ignores its
    // notices.
    const char* text = gobj_text_of(d, parent, &length);
    if (!text || length <= 0)
        return;
    m->format = dup_text(text, size_t(length));
    if (!m->format)
        return;
    m->text_length = int16_t(length);
    // With a value tag connected the raw format would show until the first value, so the text is
    // emptied. Without one the text stays as drawn.
    if (tagref_connected(tagref_id(ref_at(block, MSG_VALUE))))
        gobj_text_set(d, parent, "", 0);
    // The fill is switched on before it is copied, so the fill that message_select later sends to
    // the parent with a row's colour carries the pattern too.
    parent->fill.pattern = 1;
    o->fill = parent->fill;
    o->line = parent->line;
    rtanim_subscribe(entry, o, ref_at(block, MSG_VALUE), MSG_BASE);
    m->row_count = int16_t(rtanim_build_rows(entry, o, block + MSG_ROWS, MSG_BASE, &m->rows));
    // No row is current yet, so the first selection sends its colours whichever row it finds.
    m->current = -1;
    int32_t blink = osl_get_i32(block + MSG_BLINK) & 3;
    if (blink != 0) {
        parent->flags &= ~uint32_t(3);
        gobj_set_blink(d, parent, blink);
    }
    // Cleared before the subscriptions, so that a connect notice arriving from here on is not
    // wiped.
    m->colour_tag = m->back_tag = m->blink_tag = 0;
    rtanim_subscribe(entry, o, ref_at(block, MSG_TEXT_COLOUR), MSG_COLOURCODE);
    rtanim_subscribe(entry, o, ref_at(block, MSG_BACK_COLOUR), MSG_BACKCODE);
    rtanim_subscribe(entry, o, ref_at(block, MSG_BLINK_TAG), MSG_BLINKCODE);
    rtanim_subscribe(entry, o, ref_at(block, MSG_X), MSG_XCODE);
    rtanim_subscribe(entry, o, ref_at(block, MSG_Y), MSG_YCODE);
    rtanim_subscribe(entry, o, ref_at(block, MSG_SELECTOR), MSG_SELECTCODE);
}

// The structure is copied whole, then the pointers it owns are nulled or replaced before the first
// failure return. A copy that stops halfway therefore shares no block, text or rows with the
// source. It returns 0 when a text or the block cannot be copied.
int message_copy(ObjRecord* o, void* target) {
    auto* s = msg_of(o);
    auto* t = static_cast<MessageData*>(target);
    std::memcpy(t, s, sizeof *t);
    t->a.block = nullptr;
    t->format = nullptr;
    t->run_text = nullptr;
    t->rows = rtanim_copy_rows(s->rows, s->row_count);
    // Count and pointer must agree: without rows the count is 0, so later lookups find nothing to
    // read.
    if (!t->rows)
        t->row_count = 0;
    if (s->format && !(t->format = dup_text(s->format, std::strlen(s->format))))
        return 0;
    if (s->run_text && !(t->run_text = dup_text(s->run_text, std::strlen(s->run_text))))
        return 0;
    if (s->a.block && !(t->a.block = dup_block(o, s->a.block)))
        return 0;
    return 1;
}

// ---------------------------------------------------------------------------
// SYMBOL

DrawingRecord* library = nullptr; // the symbol library in force
// Tells symbol_free_library whether to free the drawing; one passed to symbol_set_library still
// belongs to its caller. SYMBOL rows point at objects inside the library, so it must outlive their
// use.
bool library_owned = false;       // loaded by symbol_load_library

// Searches the code member across the rows, stepping by the size of a whole row, so the sort order
// does not matter. Without rows the answer is -1.
int sym_row_of_code(const SymbolData* s, int code) {
    if (!s->rows || s->row_count <= 0)
        return -1;
    return gobj_find_i16_key(&s->rows[0].code, s->row_count, sizeof(SymbolRunRow),
                             int16_t(code));
}

// The limit search in symbol_select works on rows in limit order, so this must follow every change
// of a limit. qsort promises no particular order among equal limits.
void sym_sort(SymbolData* s) {
    if (s->rows && s->row_count > 1)
        std::qsort(s->rows, size_t(s->row_count), sizeof(SymbolRunRow),
                   gobj_symbol_limit_compare);
}

void sym_release_pictures(DrawingRecord*, SymbolData* s) {
    for (int i = 0; s->rows && i < s->row_count; i++)
        s->rows[i].picture = nullptr; // no picture cache in this system
}

// Returns 1 even when the same row is selected again, so each converted value leads to a redraw.
// The parent must exist; symbol_value checks it.
int symbol_select(DrawingRecord* d, ObjRecord* o) {
    SymbolData* s = sym_of(o);
    if (s->row_count <= 0 || !s->rows)
        return 0;
    int i = gobj_limit_index(s->rows, s->row_count, sizeof(SymbolRunRow), s->value);
    s->current = int16_t(i);
    gobj_set_blink(d, o->parent, s->rows[i].blink);
    return 1;
}

// Before a first selection current is -1 and nothing is drawn. The parent's rectangle is read at
// each draw, so the symbol follows the parent when tags move or resize it.
void symbol_draw(DrawingRecord* d, ObjRecord* o) {
    SymbolData* s = sym_of(o);
    if (!o->parent || s->current < 0 || s->current >= s->row_count || !s->rows)
        return;
    ObjRecord* sym = s->rows[s->current].symbol;
    if (sym)
        gdraw_draw_in_rect(d, sym, &o->parent->rect);
}

int symbol_value(DrawingRecord* d, ObjRecord* o, TagNotice* n) {
    SymbolData* s = sym_of(o);
    if (!n || !o->parent)
        return 0;
    int code = n->field;
    double v;
    if (code == SYM_BASE) {
        if (to_double(n, &v) < 0)
            return 0;
        s->value = v;
        return symbol_select(d, o);
    }
    if (code > SYM_BASE && code <= SYM_LIMIT_LAST) {
        if (s->row_count == 0 || to_double(n, &v) < 0)
            return 0;
        int i = sym_row_of_code(s, code);
        if (i < 0)
            return 0;
        if (s->rows[i].limit != v) {
            s->rows[i].limit = v;
            sym_sort(s);
        }
        // Reset for the case that symbol_select finds no rows; otherwise it stores the new index
        // at once.
        s->current = -1;
        return symbol_select(d, o);
    }
    if (code == SYM_XCODE || code == SYM_YCODE) {
        host_anim_move_resize(d, o->parent, s->tag[0], s->tag[1], 1);
        return 0;
    }
    if (code == SYM_WCODE || code == SYM_HCODE) {
        host_anim_move_resize(d, o->parent, s->tag[2], s->tag[3], 0);
        return 0;
    }
    return -1;
}

void symbol_connect(ObjRecord* o, TagNotice* n) {
    SymbolData* s = sym_of(o);
    if (!n)
        return;
    int i = sym_row_of_code(s, n->field);
    if (n->field > SYM_BASE && n->field <= SYM_LIMIT_LAST && i >= 0) {
        s->rows[i].tag_lo = uint16_t(n->tag & 0xFFFF);
        s->rows[i].tag_hi = uint16_t(n->tag >> 16);
    } else if (n->field >= SYM_XCODE && n->field <= SYM_HCODE) {
        s->tag[n->field - SYM_XCODE] = n->tag;
    }
}

// The rows are duplicated but their symbol pointers still lead into the shared library, which
// neither object owns. A failed row allocation gives a copy without rows and still returns 1;
// failure to copy the block returns 0.
int symbol_copy(ObjRecord* o, void* target) {
    auto* s = sym_of(o);
    auto* t = static_cast<SymbolData*>(target);
    std::memcpy(t, s, sizeof *t);
    t->a.block = nullptr;
    t->rows = nullptr;
    if (s->rows && s->row_count > 0) {
        size_t n = sizeof(SymbolRunRow) * size_t(s->row_count);
        t->rows = static_cast<SymbolRunRow*>(gobj_mem_alloc(n));
        if (t->rows)
            std::memcpy(t->rows, s->rows, n);
        else
            t->row_count = 0;
    }
    if (s->a.block && !(t->a.block = dup_block(o, s->a.block)))
        return 0;
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------
// MESSAGE entry points

void message_setup(RtWindowEntry* entry, ObjRecord* o, const uint8_t* block) {
    message_setup_in(entry ? entry->drawing : nullptr, entry, o, block);
}

// Null for any other class, and also before the first value has been shown.
const char* message_run_text(ObjRecord* message) {
    if (gobj_type(message) != GT_MESSAGE)
        return nullptr;
    return msg_of(message)->run_text;
}

int gobj_test_message(DrawingRecord* d, ObjRecord* o, GobjTestRecord* rec) {
    MessageData* m = msg_of(o);
    ObjRecord* owner = o->parent;
    const uint8_t* block = gobj_anim_block(o);
    switch (rec->state) {
    // The ordinary set-up runs without a window entry, and step starts at the first row.
    case GOBJ_TEST_START:
        message_setup_in(d, nullptr, o, block);
        m->step = 0;
        return 1;
    case GOBJ_TEST_STEP:
        if (!owner) {
            rec->state = 0;
            return 0;
        }
        gobj_test_fill_owner_text(d, owner, gobj_data(owner), rec);
        owner->fill.pattern = 1;
        // Rows are shown when the block names a selector tag and rows were built. Step walks
        // through them in turn and wraps: with three rows it goes 0, 1, 2, 0.
        if (block && block[int(MSG_SELECTOR) + int(TAGREF_TEXT_OFFSET)] != 0 && m->row_count > 0 &&
            m->rows) {
            if (m->step >= m->row_count)
                m->step = 0;
            const RunRow& r = m->rows[m->step];
            o->fill.colour = o->fill.background = uint32_t(r.colour2);
            gobj_send(d, owner, GOM_SET_FILL, &o->fill);
            gobj_text_set_colour(d, owner, r.colour1);
            gobj_set_blink(d, owner, r.blink);
        }
        m->step++;
        rec->state = 1;
        return 1;
    case GOBJ_TEST_END:
        rtanim_free(o);
        return 1;
    default:
        return 0;
    }
}

int message_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_DRAW:
        // A MESSAGE has no picture of its own, so drawing it means drawing the TEXT that carries
        // its value.
        if (o->parent)
            gobj_send(d, o->parent, GOM_DRAW, arg);
        return 1;
    case GOM_UPDATE:
        return arg ? gobj_test_message(d, o, static_cast<GobjTestRecord*>(arg)) : 0;
    case GOM_COPY_DATA:
        return message_copy(o, arg);
    case GOM_RT_CONNECT:
        message_connect(o, static_cast<TagNotice*>(arg));
        return 1;
    case GOM_RT_VALUE: {
        int r = message_value(d, o, static_cast<TagNotice*>(arg));
        // Hiding the parent suppresses the repaint but not the update: message_value has already
        // stored the new state.
        if (r > 0 && o->parent && !(o->parent->flags & GOBJ_F_HIDDEN))
            rtanim_redraw(d, o, r, nullptr);
        return r;
    }
    case GOM_SET_ATTR:
    case GOM_GET_ATTR:
        return attr_object_message(o, msg, arg);
    case TEXT_MSG_RUN_TEXT: { // the parent TEXT measures what is shown
        auto* q = static_cast<TextRunText*>(arg);
        const char* t = message_run_text(o);
        // Without a run text the request is left as it came. The length is capped at INT16_MAX
        // because the field has 16 bits.
        if (q && t) {
            q->text = t;
            q->length = int16_t(strnlen(t, INT16_MAX));
        }
        return 1;
    }
    default:
        return 1;
    }
}

// ---------------------------------------------------------------------------
// SYMBOL entry points

void symbol_set_library(DrawingRecord* lib) {
    symbol_free_library();
    library = lib;
    library_owned = false;
}

DrawingRecord* symbol_library(void) {
    return library;
}

int symbol_load_library(const char* dir) {
    // The old library is given up before the new one is tried, so after any failure there is none
    // in force.
    symbol_free_library();
    char path[1024];
    // snprintf returns the length it wanted to write, so a result of the buffer size or more means
    // a truncated path, which is refused.
    if (!dir || std::snprintf(path, sizeof path, "%s/drw/symbols.g", dir) >= int(sizeof path))
        return -1;
    DrawingRecord* d = drw_new(nullptr);
    if (!d)
        return -1;
    int r = drw_load(d, nullptr, path, -1);
    if (r != 0) {
        drw_free(d);
        // Positive results of drw_load are turned into -1, so callers see 0 for success and a
        // negative number for failure.
        return r < 0 ? r : -1;
    }
    library = d;
    library_owned = true;
    return 0;
}

void symbol_free_library(void) {
    if (library_owned)
        drw_free(library);
    library = nullptr;
    library_owned = false;
}

void symbol_setup(RtWindowEntry* entry, ObjRecord* o, const uint8_t* block) {
    SymbolData* s = sym_of(o);
    rtanim_free(o);
    if (!block)
        return;
    if (o->parent) {
        // The parent stays in the drawing but is marked not drawn, since the symbol takes its
        // place. gobj_test_symbol clears the mark again when a test ends.
        o->parent->flags |= GOBJ_F_NOT_DRAWN;
        o->rect = o->parent->rect;
        o->fill = o->parent->fill;
        o->line = o->parent->line;
    }
    // Set before the subscriptions, so a tag that a connect notice stores during them is kept.
    for (uint32_t& t : s->tag)
        t = 0xFFFFFFFFu;
    rtanim_subscribe(entry, o, ref_at(block, SYM_VALUE), SYM_BASE);
    rtanim_subscribe(entry, o, ref_at(block, SYM_X), SYM_XCODE);
    rtanim_subscribe(entry, o, ref_at(block, SYM_Y), SYM_YCODE);
    rtanim_subscribe(entry, o, ref_at(block, SYM_WIDTH), SYM_WCODE);
    rtanim_subscribe(entry, o, ref_at(block, SYM_HEIGHT), SYM_HCODE);
    const uint8_t* rows = block + SYM_ROWS;
    // A first pass counts the rows that have both a limit and a symbol name, which gives the size
    // of the array. The second pass may fill fewer, because rows with an unknown symbol are
    // dropped.
    int used = 0;
    for (int i = 0; i < SYM_ROWS_MAX; i++) {
        const uint8_t* r = rows + i * SYM_ROW_SIZE;
        used += r[TAGREF_TEXT_OFFSET] != 0 && r[SYM_ROW_NAME] != 0;
    }
    s->current = -1;
    if (used == 0)
        return;
    s->rows = static_cast<SymbolRunRow*>(gobj_mem_alloc(sizeof(SymbolRunRow) * size_t(used)));
    if (!s->rows)
        return;
    ObjRecord* root = drw_root(library);
    // Codes go to the rows that are kept, not to block positions. If rows 1, 3 and 4 are filled in
    // and the symbol of row 3 is missing, rows 1 and 4 get SYM_BASE + 1 and + 2.
    int code = SYM_BASE + 1, n = 0;
    for (int i = 0; i < SYM_ROWS_MAX; i++) {
        const uint8_t* r = rows + i * SYM_ROW_SIZE;
        if (r[TAGREF_TEXT_OFFSET] == 0 || r[SYM_ROW_NAME] == 0)
            continue;
        // The stored name may use all 16 bytes without a terminator; the 17th byte supplies one
        // for the lookup.
        char name[17] = {};
        std::memcpy(name, r + SYM_ROW_NAME, 16);
        ObjRecord* sym = root ? gobj_find_member_by_name(root, name) : nullptr;
        if (!sym) {
            host_report_error("NOSYMB", name);
            continue;
        }
        SymbolRunRow& run = s->rows[n++];
        std::memcpy(run.name, name, 16);
        run.symbol = sym;
        run.flags = 1;
        if (gobj_send(library, sym, GOM_STATIC, nullptr) > 0)
            run.flags |= 4;
        const auto* limit = reinterpret_cast<const TagRef*>(r);
        if (tagref_kind(limit) == 1) {
            int type = host_tag_subscribe(entry, o, limit, code);
            // The limit is read at once because the rows are sorted at the end of set-up, before a
            // notice may have come. The tag is stored here too, since the row has no code yet by
            // which symbol_connect could find it.
            rtanim_read_double(tagref_id(limit), type, &run.limit);
            TagId id = tagref_id(limit);
            run.tag_lo = uint16_t(id & 0xFFFF);
            run.tag_hi = uint16_t(id >> 16);
        } else {
            rtanim_setting(entry, o, limit, code, &run.limit);
        }
        run.blink = int16_t(osl_get_i32(r + SYM_ROW_BLINK) & 0xFF);
        run.picture = nullptr;
        run.code = int16_t(code);
        code++;
    }
    // The count is what was filled, which can be below the allocated number. With no row left the
    // array is freed, so a null pointer goes with a count of 0.
    s->row_count = int16_t(n);
    if (n == 0) {
        gobj_mem_free(s->rows);
        s->rows = nullptr;
    }
    // Sorting waits until the loop is done, because it moves rows that the loop addresses by
    // position.
    sym_sort(s);
}

int gobj_test_symbol(DrawingRecord* d, ObjRecord* o, GobjTestRecord* rec) {
    SymbolData* s = sym_of(o);
    ObjRecord* owner = o->parent;
    switch (rec->state) {
    case GOBJ_TEST_START:
        s->step = 0;
        // The parent's area is erased before symbol_setup marks the parent as not drawn, which
        // clears its old picture for the symbol.
        if (owner && drw_root(d))
            gobj_send(d, drw_root(d), GOM_ERASE, &owner->rect);
        symbol_setup(nullptr, o, gobj_anim_block(o));
        sym_release_pictures(d, s);
        return 1;
    case GOBJ_TEST_STEP:
        if (s->row_count <= 0 || !s->rows || !owner) {
            rec->state = 0;
            return 0;
        }
        if (s->step >= s->row_count)
            s->step = 0;
        // The test runs from the last row to the first: with three rows, steps 0, 1 and 2 show
        // rows 2, 1 and 0, and then it starts over.
        s->current = int16_t(s->row_count - s->step - 1);
        s->step++;
        gobj_set_blink(d, owner, s->rows[s->current].blink);
        rec->state = 1;
        return 1;
    case GOBJ_TEST_END:
        sym_release_pictures(d, s);
        // Without this the parent would stay invisible after the test.
        if (owner)
            owner->flags &= ~uint32_t(GOBJ_F_NOT_DRAWN);
        rtanim_free(o);
        return 1;
    default:
        return 0;
    }
}

int symbol_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_PREPARE:
        sym_release_pictures(d, sym_of(o));
        return 1;
    case GOM_DRAW:
        if (o->parent && !(o->parent->flags & GOBJ_F_HIDDEN))
            symbol_draw(d, o);
        return 1;
    case GOM_UPDATE:
        return arg ? gobj_test_symbol(d, o, static_cast<GobjTestRecord*>(arg)) : 0;
    case GOM_COPY_DATA:
        return symbol_copy(o, arg);
    case GOM_RT_CONNECT:
        symbol_connect(o, static_cast<TagNotice*>(arg));
        return 1;
    case GOM_RT_VALUE: {
        int r = symbol_value(d, o, static_cast<TagNotice*>(arg));
        // Results of 0 and -1 draw nothing. The symbol's own draw routine is handed over because
        // the parent, marked not drawn, cannot show the change.
        if (r > 0)
            rtanim_redraw(d, o, r, symbol_draw);
        return r;
    }
    case GOM_SET_ATTR:
    case GOM_GET_ATTR:
        return attr_object_message(o, msg, arg);
    default:
        return 1;
    }
}
