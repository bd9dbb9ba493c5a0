// anim: animation records (see anim.h).
#include "anim/anim.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "anim/anim_int.h"
#include "base/fmt.h"
#include "base/key.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "graphics/attr.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "platform/os/osl.h"
#include "platform/os/osl_bytes.h"

// Moves the settings of an animation between three places: the text fields of a configuration
// table, the attribute block of a drawing object, and the keys of an open table. Both transfer
// directions walk the stored fields first, choose a conversion by control and field type, and then
// handle the limit rows as binary slot records. Attached TVR objects are looked up on the way,
// because they can replace a field's text. Field texts need a buffer: anim_alloc_field_buffers
// must run on a closed table, and anim_rebind_field_buffers restores those buffers whenever an
// open has failed. Buffers have to be released before their task is freed, since releasing walks
// its tables.
TaskDesc* anim_task = nullptr;
int anim_template_var_mode = 0;
int anim_export_running = 0;

namespace {

// The task anim_load_task loaded (owned here).
TaskDesc* g_loaded = nullptr;

// A block anim_alloc_field_buffers carved for a CT, with the width each
// stored field had then (the table layer rebinds widths to the file's
// columns while the CT is open).
struct FieldBlock {
    TableDesc* first;             // the CT
    char* second;                 // the block
    // Empty after an allocation and filled by the first pass of anim_rebind_field_buffers; later
    // passes use it as the stride through the block, so it must not follow changes of
    // FieldDesc::width.
    std::vector<int32_t> widths;  // the carved width of each stored field, in order
};
// Holds at most one entry per CT, matched by address; the blocks are owned here and freed in
// anim_free_field_buffers or on reallocation.
std::vector<FieldBlock> g_blocks;

// Largest attribute text received from an object (texts of 255 at most,
// slot records of 74 bytes).
constexpr size_t ATTR_BUF = 512;

// Row layouts of the kinds with limit rows.
enum RowKind { ROWS_NONE, ROWS_LIMIT, ROWS_SYMBOL, ROWS_PEN };

RowKind row_kind(const TableDesc* t) {
    switch (t->id) {
    case 1113:
    case 1114:
    case 1118:
        return ROWS_LIMIT;
    case 1115:
        return ROWS_SYMBOL;
    case 1120:
        return ROWS_PEN;
    default:
        return ROWS_NONE;
    }
}

// Needs max + 1 bytes at dest and a non-null text; max 0 leaves just the terminator.
void copy_cut(char* dest, const char* text, size_t max) {
    size_t n = std::strlen(text);
    if (n > max)
        n = max;
    std::memcpy(dest, text, n);
    dest[n] = 0;
}

// Option helpers over a KeyValue list.
int option_number(const KeyValue* k, const char* name) {
    // The comparison is case-sensitive, and 0 comes back both for an unknown name and for an
    // option that is really numbered 0.
    for (; k; k = k->next)
        if (std::strcmp(k->name, name) == 0)
            return k->value;
    return 0;
}

const char* option_name(const KeyValue* k, int number) {
    for (; k; k = k->next)
        if (k->value == number)
            return k->name;
    return "";
}

int send_attr(ObjRecord* obj, int16_t msg, int id, int row, void* value) {
    // Id and row travel as 16-bit values, and value is the input or the output buffer depending on
    // msg. The request lives on this stack frame, so it is valid just for the duration of the
    // send.
    GobjAttrReq req = {static_cast<int16_t>(id), static_cast<int16_t>(row), value};
    return gobj_send(nullptr, obj, msg, &req);
}

// The attribute as text into buf (ATTR_BUF bytes, "" when the object does
// not answer).
void get_attr_text(ObjRecord* obj, int id, char* buf) {
    std::memset(buf, 0, ATTR_BUF);
    send_attr(obj, GOM_GET_ATTR, id, 0, buf);
    // Keeps the later atoi and string copies inside the buffer even when the reply fills it.
    buf[ATTR_BUF - 1] = 0;
}

void set_attr_text(ObjRecord* obj, int id, const char* text) {
    char buf[ATTR_BUF];
    copy_cut(buf, text, ATTR_BUF - 1);
    send_attr(obj, GOM_SET_ATTR, id, 0, buf);
}

void set_attr_number(ObjRecord* obj, int id, int number) {
    char buf[16];
    // Numbers are sent as decimal text like other scalar attributes; 16 bytes are enough for the
    // longest int, "-2147483648", with its terminator.
    fmt_snprintf(buf, sizeof buf, "%d", number);
    set_attr_text(obj, id, buf);
}

// The field's text set to the decimal text of value (as anim_put_text
// would set it, without measuring the text again).
void put_int(FieldDesc* f, int value) {
    if (!f || !f->value)
        return;
    char buf[16];
    // to_chars writes no terminator, so the length is taken from r.ptr and the zero is added after
    // the cut. A value of 12345 in a field of width 3 is stored as "123".
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    size_t n = size_t(r.ptr - buf);
    const size_t max = f->width > 0 ? (size_t)f->width : 0;
    if (n > max)
        n = max;
    std::memcpy(f->value, buf, n);
    f->value[n] = 0;
}

// The TVR's text of attribute id (1993 template, 1994 resolved) into buf.
void tvr_text(ObjRecord* tvr, int id, char* buf) {
    get_attr_text(tvr, id, buf);
}

// The text a field sends: the resolved text of its TVR when it has one.
const char* sent_text(ObjRecord* anim, const FieldDesc* f, char* buf) {
    // The result points either into buf or into the field's own buffer, so use it before buf is
    // filled again.
    if (ObjRecord* tvr = tgrep_find_tvr(anim, f->id)) {
        tvr_text(tvr, 1994, buf);
        return buf;
    }
    return anim_text(f);
}

// A text field loaded from the object under the template-view rule: the
// TVR's template text while the view is on (mark cleared), else value
// (mark set when a TVR exists).
void load_text(FieldDesc* f, ObjRecord* anim, const char* value) {
    ObjRecord* tvr = tgrep_find_tvr(anim, f->id);
    if (anim_template_var_mode && tvr && !anim_export_running) {
        char buf[ATTR_BUF];
        tvr_text(tvr, 1993, buf);
        anim_put_text(f, buf);
        f->flags &= ~ANIM_FD_TEMPLATE;
        return;
    }
    // The mark is set or cleared on every load, so one left by a previously loaded object cannot
    // survive.
    if (tvr)
        f->flags |= ANIM_FD_TEMPLATE;
    else
        f->flags &= ~ANIM_FD_TEMPLATE;
    anim_put_text(f, value);
}

// Whether the template-view rule gives the template text for this field.
bool shows_template(ObjRecord* anim, const FieldDesc* f) {
    // Tests the same conditions as load_text, which lets field_from_object skip reading an
    // attribute whose value would not be shown.
    return anim_template_var_mode && !anim_export_running && tgrep_find_tvr(anim, f->id);
}

// ---- Record into the object ------------------------------------------------

void field_to_object(const FieldDesc* f, ObjRecord* anim) {
    const char* text = anim_text(f);
    char buf[ATTR_BUF];
    switch (f->control) {
    // List and radio controls return before the TVR lookup below, so template variables have no
    // effect on what they send.
    case CTL_LISTBOX:
    case CTL_COMBO:
        if (f->type == ct_key)
            set_attr_number(anim, f->id, option_number(f->keys, text));
        return;
    case CTL_RADIO:
        if (f->type == ct_key)
            set_attr_number(anim, f->id, option_number(f->keys, text));
        else
            set_attr_text(anim, f->id, text);
        return;
    // The limit controls carry row data, which rows_to_object sends as whole slots after the
    // single fields.
    case CTL_SYMLIMIT:
    case CTL_PENLIMIT:
    case CTL_LIMIT:
        return;
    default:
        break;
    }
    // A TVR takes precedence over the field type: its resolved text is sent as it stands, even for
    // a KEY field, with no option lookup.
    if (ObjRecord* tvr = tgrep_find_tvr(anim, f->id)) {
        tvr_text(tvr, 1994, buf);
        set_attr_text(anim, f->id, buf);
    } else if (f->type == ct_key) {
        set_attr_number(anim, f->id, option_number(f->keys, text));
    } else if (f->type == ct_tagkey && text[0] != 0 && tagname_classify(text) != 1) {
        // A constant is stored with a leading apostrophe, so "'ABC" is looked up as "ABC" in the
        // second list. The test for empty text keeps an empty field out of this branch, where it
        // would be sent as "0".
        set_attr_number(anim, f->id, option_number(f->keys2, text + 1));
    } else {
        set_attr_text(anim, f->id, text);
    }
}

// The row fields of a table (ids 1800 to 1959) found in one walk of its
// fields; the first of an id counts, as anim_find_field gives it.
struct RowFields {
    // The 160 ids are five bands of 32, starting at 1800, 1832, 1864, 1896 and 1928; the row code
    // uses the first 16 of a band at most.
    enum { FIRST_ID = 1800, IDS = 160 };
    FieldDesc* by_id[IDS] = {}; // per id from FIRST_ID its field, or null
    explicit RowFields(const TableDesc* t) {
        for (FieldDesc* f = t->fields; f; f = f->next)
            if (f->id >= FIRST_ID && f->id < FIRST_ID + IDS && !by_id[f->id - FIRST_ID])
                by_id[f->id - FIRST_ID] = f;
    }
    // There is no range check: id must lie from 1800 to 1959. The highest one the row loops can
    // ask for is 1928 + 15 = 1943.
    FieldDesc* field(int id) const { return by_id[id - FIRST_ID]; }
};

void rows_to_object(const TableDesc* t, ObjRecord* anim) {
    RowKind kind = row_kind(t);
    if (kind == ROWS_NONE)
        return;
    RowFields rows(t);
    auto field = [&](int id) { return rows.field(id); };
    // A missing or empty field counts as 0, so a CT may lack a colour or blink column without
    // ending the rows.
    auto number = [&](int id) {
        const FieldDesc* f = field(id);
        return f ? std::atoi(anim_text(f)) : 0;
    };
    char buf[ATTR_BUF];
    for (int i = 0; i < 16; ++i) {
        // Zeroed anew for each row, so short texts stay zero-padded and nothing carries over from
        // the row before. The symbol layout is the longest: its last number at offset 70 ends at
        // byte 74.
        uint8_t row[ATTR_SLOTNAME_SIZE] = {};
        const FieldDesc* lim = field(1896 + i);
        if (kind == ROWS_LIMIT) {
            // For this layout the first colour field decides whether the row exists; the limit
            // field may be missing, and its text then stays empty.
            if (!field(1800 + i))
                return;
            osl_put32(row + 54, (uint32_t)number(1800 + i));
            osl_put32(row + 58, (uint32_t)number(1832 + i));
            osl_put32(row + 62, (uint32_t)number(1864 + i));
        } else if (kind == ROWS_SYMBOL) {
            if (i >= 8 || !lim)
                return;
            osl_put32(row + 70, (uint32_t)number(1864 + i));
            if (const FieldDesc* name = field(1928 + i)) {
                const char* text = sent_text(anim, name, buf);
                // The name area is 16 bytes, from 54 up to the blink code at 70. A name of the
                // full 16 characters has no terminator, which is why load_row_text reads it back
                // with a bounded length.
                std::memcpy(row + 54, text, strnlen(text, 16));
            }
        } else {
            if (!lim)
                return;
            osl_put32(row + 54, (uint32_t)number(1800 + i));
        }
        // buf may already have served for the symbol name; that is fine because the name was
        // copied into the row before buf is filled again.
        if (lim)
            copy_cut((char*)row + ATTR_TAGREF_TEXT, sent_text(anim, lim, buf),
                     ATTR_TAGREF_TEXT_MAX);
        send_attr(anim, GOM_SET_ATTR, kind == ROWS_LIMIT ? 1896 : 1530, i, row);
    }
}

// ---- Object into the record ------------------------------------------------

void field_from_object(FieldDesc* f, ObjRecord* anim) {
    char buf[ATTR_BUF];
    switch (f->control) {
    case CTL_LISTBOX:
    case CTL_COMBO:
        if (f->type == ct_key) {
            get_attr_text(anim, f->id, buf);
            // The object holds the option's number and the record its NAME, so a number outside
            // the list empties the field.
            anim_put_text(f, option_name(f->keys, std::atoi(buf)));
        }
        return;
    case CTL_RADIO:
        get_attr_text(anim, f->id, buf);
        anim_put_text(f, f->type == ct_key ? option_name(f->keys, std::atoi(buf)) : buf);
        return;
    case CTL_SYMLIMIT:
    case CTL_PENLIMIT:
    case CTL_LIMIT:
        return;
    default:
        break;
    }
    // Must come before the read below: load_text will take the TVR's template text, and the empty
    // string passed here is not used.
    if (shows_template(anim, f)) {
        load_text(f, anim, "");
        return;
    }
    get_attr_text(anim, f->id, buf);
    if (f->type == ct_key) {
        load_text(f, anim, option_name(f->keys, std::atoi(buf)));
    } else if (f->type == ct_tagkey && buf[0] != 0 && tagname_classify(buf) != 1) {
        // Room for the apostrophe, 38 characters of the option's NAME and the terminator; a longer
        // NAME is cut.
        char quoted[40];
        fmt_snprintf(quoted, sizeof quoted, "'%s", option_name(f->keys2, std::atoi(buf)));
        load_text(f, anim, quoted);
    } else {
        load_text(f, anim, buf);
    }
}

// A row text (limit or symbol name of size bytes at p) under the
// template-view rule.
void load_row_text(FieldDesc* f, ObjRecord* anim, const uint8_t* p, size_t size) {
    if (!f)
        return;
    char text[64];
    // The source may fill its area without a terminator, hence the bounded length. size must stay
    // below 64 so that the terminator fits into text.
    size_t n = strnlen((const char*)p, size);
    std::memcpy(text, p, n);
    text[n] = 0;
    load_text(f, anim, text);
}

void rows_from_object(TableDesc* t, ObjRecord* anim) {
    RowKind kind = row_kind(t);
    if (kind == ROWS_NONE)
        return;
    RowFields rows(t);
    auto set_number = [&](int id, int32_t value) {
        // Slot numbers are 32 bits wide but are kept as signed 16-bit values, so 65535 in a slot
        // shows as "-1" in the field.
        if (FieldDesc* f = rows.field(id))
            put_int(f, (int16_t)value);
    };
    for (int i = 0; i < 16; ++i) {
        // Starts out zeroed so that a row the object does not answer loads as zeros and empty
        // texts instead of the previous row's data.
        uint8_t row[ATTR_BUF] = {};
        FieldDesc* lim = rows.field(1896 + i);
        if (kind == ROWS_LIMIT) {
            if (!rows.field(1800 + i))
                return;
            send_attr(anim, GOM_GET_ATTR, 1896, i, row);
            set_number(1800 + i, osl_get_i32(row + 54));
            set_number(1832 + i, osl_get_i32(row + 58));
            set_number(1864 + i, osl_get_i32(row + 62));
        } else if (kind == ROWS_SYMBOL) {
            FieldDesc* name = rows.field(1928 + i);
            if (i >= 8 || !name)
                return;
            send_attr(anim, GOM_GET_ATTR, 1530, i, row);
            load_row_text(name, anim, row + 54, 16);
            set_number(1864 + i, osl_get_i32(row + 70));
        } else {
            if (!lim)
                return;
            send_attr(anim, GOM_GET_ATTR, 1530, i, row);
            set_number(1800 + i, osl_get_i32(row + 54));
        }
        load_row_text(lim, anim, row + ATTR_TAGREF_TEXT, ATTR_TAGREF_TEXT_MAX + 1);
    }
}

// ---- Key propagation ---------------------------------------------------------

void propagate(TableDesc* t, std::set<const TableDesc*>& visited) {
    // The table is marked before its relations are followed, which ends the recursion when a cycle
    // leads back to it.
    if (!visited.insert(t).second || !t->task)
        return;
    for (FieldDesc* f = t->fields; f; f = f->next) {
        for (RelateDesc* r = f->relations; r; r = r->next) {
            if (!r->ct_name || !r->column || !f->name)
                continue;
            // The walk does not stop at the first match, so several CTs of the same name would
            // each receive the key.
            for (TableDesc* target = t->task->tables; target; target = target->next) {
                if (!target->name || strcasecmp(target->name, r->ct_name) != 0)
                    continue;
                char value[512] = {};
                KeyFieldDesc* k = cdb_find_key_field(t, f->name);
                // Checked before the copy because anim_get_key_value is given no buffer size: a
                // key of width 511 plus its terminator just fits. A field that is not also a key
                // of this CT is skipped here too.
                if (!k || k->width >= (int32_t)sizeof value)
                    continue;
                if (anim_get_key_value(t, f->name, value) != 0)
                    continue;
                // The key is written even when the target was visited before; the visited set
                // stops just the onward walk. With A related to B and B back to A, A's key is
                // written from B, but A's relations are not followed again.
                anim_set_key_value(target, r->column, value);
                propagate(target, visited);
            }
        }
    }
}

// The NAME of option 0 of a field of the object table.
const char* object_option0(const char* column) {
    // The returned NAME belongs to the object table's descriptor, so callers must not free it.
    TableDesc* obj = tagdb_table(TAGDB_OBJECT);
    const FieldDesc* f = obj ? cdb_find_field(obj, column) : nullptr;
    if (!f)
        return "";
    for (const KeyValue* k = f->keys; k; k = k->next)
        if (k->value == 0)
            return k->name;
    return "";
}

} // namespace

// ---------------------------------------------------------------------------
// Shared helpers (anim_int.h)

const char* anim_text(const FieldDesc* f) {
    return f && f->value ? f->value : "";
}

void anim_put_text(FieldDesc* f, const char* text) {
    if (!f || !f->value)
        return;
    copy_cut(f->value, text ? text : "", f->width > 0 ? (size_t)f->width : 0);
}

int anim_is_stored(const FieldDesc* f) {
    // The class is a value within the masked bits, so it is compared as a whole; the row GUID
    // column may share that class and is excluded by its own flag.
    return f && (f->flags & FD_CLASS_MASK) == FC_STORED && !(f->flags & FD_ROWGUID);
}

int anim_is_tag_kind(int type) {
    // Wider than anim_field_holds_tag: ct_ptag counts here but never yields a cross-reference
    // there.
    switch (type) {
    case ct_tag:
    case ct_expr:
    case ct_rtag:
    case ct_dtag:
    case ct_tagnum:
    case ct_tagchar:
    case ct_tagkey:
    case ct_ptag:
        return 1;
    default:
        return 0;
    }
}

char* anim_app_dir(char* out, int size) {
    const char* v = osl_getenv("QVAPP");
    fmt_snprintf(out, (size_t)size, "%s", v ? v : "");
    return out;
}

int anim_open_for_keys(TableDesc* t) {
    if (!t)
        return -1;
    if (t->open)
        return 0;
    // Opening gives the fields the table layer's buffers, so the texts are copied out first. Every
    // field is saved, stored or not, so that the index keeps step with the second walk; this
    // relies on the open leaving the field list unchanged.
    std::vector<std::string> texts;
    for (FieldDesc* f = t->fields; f; f = f->next)
        texts.emplace_back(anim_text(f));
    char app[512];
    if (tagdb_open_table(anim_app_dir(app, sizeof app), t, 0) != 0) {
        // Points the fields back at their carved block, so the record stays usable after a failed
        // open.
        anim_rebind_field_buffers(t);
        return -1;
    }
    size_t i = 0;
    for (FieldDesc* f = t->fields; f; f = f->next, ++i)
        anim_put_text(f, texts[i].c_str());
    return 0;
}

void anim_rebind_field_buffers(TableDesc* t) {
    // While a CT is open its buffers belong to the table layer and must not be replaced.
    if (!t || t->open)
        return;
    for (auto& b : g_blocks) {
        if (b.first != t)
            continue;
        char* p = b.second;
        size_t i = 0;
        for (FieldDesc* f = t->fields; f; f = f->next) {
            if (!anim_is_stored(f))
                continue;
            // True just on the first pass after an allocation, when the current widths become the
            // carved ones.
            if (i == b.widths.size())
                b.widths.push_back(f->width > 0 ? f->width : 0);
            if (f->width > b.widths[i])
                f->width = b.widths[i]; // never past the carved buffer
            f->value = p;
            // Steps by the carved width plus the terminator, not by the current width, so a buffer
            // keeps its place in the block. Widths 10 and 4 give offsets 0 and 11, with the next
            // buffer at 16.
            p += b.widths[i++] + 1;
        }
        return;
    }
}

// ---------------------------------------------------------------------------
// Task

int anim_load_task(const char* dirs) {
    anim_unload_task();
    auto* task = static_cast<TaskDesc*>(ac_calloc(sizeof(TaskDesc)));
    if (!task)
        return -1;
    int rc = ac_load_file(dirs, "graph.ac", task);
    if (rc == 0 && anim_alloc_field_buffers(task) != 0)
        rc = -1;
    if (rc != 0) {
        // Has to precede ac_free_task because it walks the task's tables and fields;
        // anim_unload_task keeps the same order.
        anim_free_field_buffers(task);
        ac_free_task(task);
        gobj_mem_free(task);
        return rc;
    }
    g_loaded = task;
    anim_task = task;
    return 0;
}

void anim_unload_task(void) {
    if (!g_loaded)
        return;
    anim_free_field_buffers(g_loaded);
    // A program may have pointed anim_task at a task of its own, which is left in place.
    if (anim_task == g_loaded)
        anim_task = nullptr;
    ac_free_task(g_loaded);
    gobj_mem_free(g_loaded);
    g_loaded = nullptr;
}

// ---------------------------------------------------------------------------
// Tables and fields

int anim_kind_to_ct_id(int type) {
    switch (type) {
    case GT_PAINT:
        return 1113;
    case GT_BAR:
        return 1114;
    case GT_SYMBOL:
        return 1115;
    case GT_TINPUT:
        return 1117;
    case GT_SINPUT:
        return 1116;
    case GT_MESSAGE:
        return 1118;
    case GT_CHART:
        return 1126;
    case GT_PEN:
        return 1120;
    case GT_RTGPRINT:
        return 1306;
    case GT_RTGBEEP:
        return 1305;
    case 19:
        return 1121;
    case GT_ANTLEG:
        return 1124;
    case GT_TVO:
        return 1131;
    case GT_TVR:
        return 1137;
    case GT_TSO:
        return 1147;
    default:
        return -1;
    }
}

TableDesc* anim_find_ct_by_id(const TaskDesc* task, int ct_id) {
    for (TableDesc* t = task ? task->tables : nullptr; t; t = t->next)
        if (t->id == ct_id)
            return t;
    return nullptr;
}

TableDesc* anim_find_ct(const TaskDesc* task, const char* name) {
    if (!task || !name)
        return nullptr;
    for (TableDesc* t = task->tables; t; t = t->next)
        if (t->name && strcasecmp(t->name, name) == 0)
            return t;
    return nullptr;
}

FieldDesc* anim_find_field(const TableDesc* table, int field_id) {
    for (FieldDesc* f = table ? table->fields : nullptr; f; f = f->next)
        if (f->id == field_id)
            return f;
    return nullptr;
}

int anim_alloc_field_buffers(TaskDesc* task) {
    for (TableDesc* t = task ? task->tables : nullptr; t; t = t->next) {
        if (t->total_width == 0 || t->open)
            continue;
        // Each stored field takes its width plus a terminator, which the field count covers. A
        // total width of 14 over two fields needs 16 bytes and gets 32.
        size_t size = 2 * ((size_t)t->total_width + (size_t)t->field_count);
        char* block = static_cast<char*>(gobj_mem_alloc(size));
        if (!block)
            return -1;
        bool replaced = false;
        for (auto& b : g_blocks)
            if (b.first == t) {
                // The fields still point into the old block until the rebind below, so nothing may
                // read their texts in between.
                gobj_mem_free(b.second);
                b.second = block;
                // Makes the rebind record the present widths afresh; the old ones described the
                // block just freed.
                b.widths.clear();
                replaced = true;
            }
        if (!replaced)
            g_blocks.push_back(FieldBlock{t, block, {}});
        anim_rebind_field_buffers(t);
    }
    return 0;
}

void anim_free_field_buffers(TaskDesc* task) {
    for (TableDesc* t = task ? task->tables : nullptr; t; t = t->next) {
        for (auto it = g_blocks.begin(); it != g_blocks.end();) {
            if (it->first != t) {
                ++it;
                continue;
            }
            // The fields of an open CT point at the table layer's buffers, so they are not cleared
            // here.
            if (!t->open)
                for (FieldDesc* f = t->fields; f; f = f->next)
                    f->value = nullptr;
            gobj_mem_free(it->second);
            // erase returns the following entry, so the loop header does not advance the iterator
            // itself.
            it = g_blocks.erase(it);
        }
    }
}

void anim_load_field_defaults(TableDesc* table) {
    for (FieldDesc* f = table ? table->fields : nullptr; f; f = f->next) {
        if (!anim_is_stored(f))
            continue;
        f->flags &= ~ANIM_FD_TEMPLATE;
        if (anim_is_tag_kind(f->type)) {
            char text[ATTR_BUF] = "";
            // The apostrophe marks a constant, as field_to_object expects: a second default of
            // "ON" becomes "'ON" in a TAGCHAR field, while "5" stays "5" in a TAGNUM field.
            if (ac_is_tag_or_const(f->type) && f->def2 && f->def2[0])
                fmt_snprintf(text, sizeof text, "%s%s", f->type == ct_tagnum ? "" : "'", f->def2);
            anim_put_text(f, text);
        } else {
            anim_put_text(f, f->def ? f->def : "");
        }
    }
}

int anim_record_to_object(TableDesc* table, ObjRecord* anim) {
    if (!table || !anim)
        return -1;
    for (FieldDesc* f = table->fields; f; f = f->next)
        if (anim_is_stored(f))
            field_to_object(f, anim);
    // The results of the individual sends are not looked at, so 0 means that the fields were
    // walked, not that the object accepted them.
    rows_to_object(table, anim);
    return 0;
}

int anim_record_from_object(TableDesc* table, ObjRecord* anim) {
    if (!table || !anim)
        return -1;
    for (FieldDesc* f = table->fields; f; f = f->next)
        if (anim_is_stored(f))
            field_from_object(f, anim);
    rows_from_object(table, anim);
    return 0;
}

int anim_field_holds_tag(const FieldDesc* field, const char* text) {
    if (!field || !text)
        return 0;
    switch (field->type) {
    case ct_tag:
    case ct_expr:
    case ct_rtag:
    case ct_dtag:
        return 1;
    case ct_tagnum:
    case ct_tagchar:
    case ct_tagkey:
        // These types hold either a tag name or a constant, so the text has to decide.
        return tagname_classify(text) == 1;
    default:
        return 0;
    }
}

int anim_get_field_int(const TableDesc* table, int field_id) {
    const FieldDesc* f = anim_find_field(table, field_id);
    return f ? std::atoi(anim_text(f)) : 0;
}

void anim_set_field_int(TableDesc* table, int field_id, int value) {
    // The cast wraps values outside 16 bits: 70000 is stored as "4464".
    if (FieldDesc* f = anim_find_field(table, field_id))
        put_int(f, (int16_t)value);
}

int anim_field_is_yes(const TableDesc* table, int field_id) {
    const FieldDesc* f = anim_find_field(table, field_id);
    if (!f || f->type != ct_key)
        return 0;
    const KeyValue* yes = f->keys;
    // The yes option is found by its TEXT, but the field is then compared with that option's NAME,
    // since the NAME is what a record stores.
    while (yes && yes->text[0] != 'Y')
        yes = yes->next;
    if (!yes)
        return 0;
    int c = std::toupper((unsigned char)anim_text(f)[0]);
    // The test for zero comes first so that an empty field is not taken as yes when the option's
    // NAME is empty as well.
    return c != 0 && (c == '1' || c == (unsigned char)yes->name[0]);
}

uint32_t anim_get_option_bits(const TableDesc* table) {
    static const struct {
        int id;
        uint32_t bit;
    } bits[] = {{1664, 0x8}, {1665, 0x100}, {1666, 0x1}, {1667, 0x400}, {1668, 0x80}};
    uint32_t flags = 0;
    // A missing field or one that is not a KEY field leaves its bit clear; yes in 1664 and 1666
    // alone gives 0x9.
    for (const auto& b : bits)
        if (anim_field_is_yes(table, b.id))
            flags |= b.bit;
    return flags;
}

int anim_put_window_rect(TableDesc* table, int x, int y, int width, int height) {
    // Unlike the key functions this does not open the table, because it rewrites the row the
    // caller has already made current.
    if (!table || !table->open)
        return -1;
    // The fields are set before the write bracket begins, so they keep the new rectangle even when
    // the write fails.
    anim_set_field_int(table, 1970, x);
    anim_set_field_int(table, 1971, y);
    anim_set_field_int(table, 1513, width);
    anim_set_field_int(table, 1514, height);
    if (cdb_begin_write(table) != 0)
        return -1;
    if (cdb_write_fields(table) != 0) {
        // A bracket that was begun must be either ended or cancelled, so the failed write does not
        // leave it pending.
        cdb_cancel_write(table);
        return -1;
    }
    return cdb_end_write(table);
}

int anim_set_field_by_column(TableDesc* table, const char* column, const char* text) {
    return cdb_set_field_text(table, column, text);
}

int anim_set_row_value(TableDesc* table, const char* text) {
    return cdb_set_domain_value(table, text);
}

int anim_set_key_value(TableDesc* table, const char* key, const char* value) {
    if (anim_open_for_keys(table) != 0)
        return -1;
    return cdb_set_key_value(table, key, value);
}

int anim_set_key_stop(TableDesc* table, const char* key) {
    if (anim_open_for_keys(table) != 0)
        return -1;
    return cdb_set_key_stop(table, key);
}

int anim_get_key_value(TableDesc* table, const char* key, char* out) {
    if (anim_open_for_keys(table) != 0 || !out)
        return -1;
    return cdb_get_key_value(table, key, out);
}

void anim_save_keys(TableDesc* table) {
    // Copies the terminator too, so the saved buffer needs width + 1 bytes. There is one saved
    // value per key: a second save before a restore overwrites the first.
    for (KeyFieldDesc* k = table ? table->keys : nullptr; k; k = k->next)
        std::memcpy(k->saved, k->value, (size_t)(k->width > 0 ? k->width : 0) + 1);
}

void anim_restore_keys(TableDesc* table) {
    for (KeyFieldDesc* k = table ? table->keys : nullptr; k; k = k->next)
        std::memcpy(k->value, k->saved, (size_t)(k->width > 0 ? k->width : 0) + 1);
}

int anim_propagate_keys(TableDesc* table) {
    if (!table)
        return 0;
    std::set<const TableDesc*> visited;
    propagate(table, visited);
    return 0;
}

char* anim_first_key_value(const TableDesc* table, char* out, size_t size) {
    if (!out || size == 0)
        return out;
    out[0] = 0;
    const KeyFieldDesc* k = table ? table->keys : nullptr;
    if (k && k->value) {
        // The upper-casing below works on this copy, so the key itself keeps its letter case.
        copy_cut(out, k->value, size - 1);
        msg_strupr(out);
    }
    return out;
}

char* anim_itoa(char* out, int value) {
    char digits[12];
    int n = 0;
    // Widened before the sign is dropped, because the positive counterpart of -2147483648 does not
    // fit an int.
    long long v = value;
    bool negative = v < 0;
    if (negative)
        v = -v;
    // Runs at least once, so 0 gives "0". Digits come out lowest first, 305 as 5, 0, 3, and the
    // loop below writes them in reverse.
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    char* p = out;
    if (negative)
        *p++ = '-';
    while (n > 0)
        *p++ = digits[--n];
    *p = 0;
    return p;
}

void anim_path_set_ext(char* path, const char* ext) {
    if (!path || !ext)
        return;
    enum { PATH_BUF = 128 };
    size_t len = strnlen(path, PATH_BUF);
    if (len == 0 || len >= PATH_BUF)
        return;
    char* name = path;
    for (char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    // A path that ends in a separator has no file name to change.
    if (*name == 0)
        return;
    // Searched from the file name on, so a dot in a directory is not taken for an extension:
    // "a.b/file" with "map" becomes "a.b/file.map".
    char* dot = std::strrchr(name, '.');
    size_t keep = dot ? (size_t)(dot - path) : len;
    if (*ext == '.')
        ++ext;
    size_t elen = std::strlen(ext);
    // Counts the dot and leaves a byte for the terminator: with a three-letter extension, 123 kept
    // characters make 127 and fit, while 124 make 128 and are refused with the path unchanged.
    if (keep + (elen ? elen + 1 : 0) >= PATH_BUF)
        return;
    if (elen) {
        path[keep] = '.';
        std::memcpy(path + keep + 1, ext, elen + 1);
    } else {
        // An empty ext, or a lone ".", removes the old extension together with its dot.
        path[keep] = 0;
    }
    msg_strlwr(name);
}

const char* anim_default_chgbits(void) {
    return object_option0("TAGCHGBITS");
}

const char* anim_default_perwhen(void) {
    return object_option0("TAGPERWHEN");
}

ObjRecord* tgrep_find_tvr(ObjRecord* anim, int field_id) {
    if (!anim)
        return nullptr;
    int n = 0;
    // Ends at the end of the list or after attached_count objects, whichever comes first. Attached
    // objects of other types count too, since skipping one still advances n.
    for (ObjRecord* a = anim->first_attached; a && n < anim->attached_count; a = a->next, ++n) {
        if (gobj_type(a) != GT_TVR)
            continue;
        // The cast is valid only because the type was checked just above.
        if (static_cast<const TvrData*>(gobj_data(a))->target == field_id)
            return a;
    }
    return nullptr;
}
