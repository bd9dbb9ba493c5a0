// sp_record: SP records in memory: elements, lookups, values, options,
// validation and freeing.
#include "anim/sp.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "anim/sp_int.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/key.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"

// Keeps the records of each CT in an array with one slot per element of the tag, every slot
// heading a linked list of records. A record holds a list of values, one per descriptor, each with
// a committed and an edit text. sp_new_record builds the array and the record and links it in; the
// value functions find a value by name and change its edit text; sp_validate_record checks the
// result before SP_VALIDATED is set. The option walks keep their position in cursors shared by all
// callers, so one walk of a kind must finish before another starts. sp_free_all_records releases
// everything and resets those cursors.
SpRecord* sp_shared_cursor = nullptr;

namespace {

// Option cursors and the "%s:%s" result buffer.
const KeyValue* g_key_cursor = nullptr;
// Stands on the value list record returned last. It is not tied to a field, so starting a list
// walk on a second field abandons the first.
SpRecord* g_list_cursor = nullptr;
// Each value list option overwrites this text, so a caller that keeps options must copy them
// before asking for the next.
char g_option_text[512];

bool is_multi(const TableDesc* t) {
    return (t->flags & TD_ID_10) != 0;
}

bool is_relate_keyed(const TableDesc* t) {
    return (t->flags & TD_ID_20) != 0;
}

// The table holds the array as an untyped pointer. Its length is not stored: it is
// sp_element_count(t), so dims and dim_count must not change while the array exists.
SpRecord** records_of(const TableDesc* t) {
    return static_cast<SpRecord**>(t->elem_records);
}

// The copy belongs to the caller, who releases it with gobj_mem_free. Null when memory runs out.
char* dup_text(const char* s) {
    size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(gobj_mem_alloc(n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

const char* caption_of(const TableDesc* t) {
    return t && t->title ? t->title : "";
}

// The first ct_ptag field of the CT, or null.
FieldDesc* ptag_field(const TableDesc* t) {
    for (FieldDesc* f = t->fields; f; f = f->next)
        if (f->type == ct_ptag)
            return f;
    return nullptr;
}

// The name of a tag text without subscripts (domain, name, member) into
// out (TAGNAME_TEXT_MAX + 1 bytes); -1 when it does not parse.
int tag_name_part(const char* text, char* out, size_t size) {
    TagNameRec rec;
    tagname_clear(&rec);
    if (tagname_parse(&rec, text) != TAGNAME_OK)
        return -1;
    // The buffer is cleared and the limit is one less than its size, so the last byte stays zero
    // and the text is terminated.
    std::memset(out, 0, size);
    tagname_format(&rec, TAGNAME_MASK_KEY, out, size - 1);
    return 0;
}

// Reads the TAGDIMEN of a tag (its name without subscripts) into out and
// its sizes into dims; the number of sizes, or -1.
int read_tag_dims(const char* tag, int32_t* dims) {
    char name[TAGNAME_TEXT_MAX + 1];
    if (tag_name_part(tag, name, sizeof name) != 0)
        return -1;
    char dimen[SP_DIMEN_MAX + 1] = {};
    if (tagdb_get_tag_attr(nullptr, TAG_ATTR_DIMEN, name, dimen, SP_DIMEN_MAX) != 0)
        return -1;
    // The slot beyond TD_MAX_DIMS lets a list with one size too many show up as n > TD_MAX_DIMS
    // and be refused instead of being cut.
    uint16_t sizes[TD_MAX_DIMS + 1] = {};
    int n = tagname_parse_dim_list(dimen, sizes, TD_MAX_DIMS + 1);
    if (n < 0 || n > TD_MAX_DIMS)
        return -1;
    for (int i = 0; i < n; ++i) {
        // A size of 0 would leave the array without elements, so the tag is refused as a whole.
        if (sizes[i] == 0)
            return -1;
        // A null dims only asks whether the sizes can be read, as sp_new_record does. After -1 the
        // array may be partly filled.
        if (dims)
            dims[i] = sizes[i];
    }
    return n;
}

void free_values(SpValue* v) {
    while (v) {
        // The link is read before the node that holds it is released.
        SpValue* next = v->next;
        gobj_mem_free(v->committed);
        gobj_mem_free(v->edit);
        gobj_mem_free(v->saved_key);
        gobj_mem_free(v);
        v = next;
    }
}

// Appends a value of that width (both buffers zero-filled, init copied
// into both when given).  Null when memory runs out.
SpValue* new_value(SpRecord* rec, int width, const char* init) {
    // A negative width counts as 0, which leaves a buffer of one byte for the terminator.
    if (width < 0)
        width = 0;
    // Nothing here sets next, dirty or the descriptor pointers: the code relies on gobj_mem_alloc
    // handing out zeroed memory.
    auto* v = static_cast<SpValue*>(gobj_mem_alloc(sizeof(SpValue)));
    if (!v)
        return nullptr;
    v->committed = static_cast<char*>(gobj_mem_alloc((size_t)width + 1));
    v->edit = static_cast<char*>(gobj_mem_alloc((size_t)width + 1));
    if (!v->committed || !v->edit) {
        // The value is not linked into the record yet, so this releases this one value and not the
        // record's list.
        free_values(v);
        return nullptr;
    }
    if (init) {
        sp_copy_cut(v->committed, init, width);
        sp_copy_cut(v->edit, init, width);
    }
    // Appending keeps the values in the order make_record creates them, which is the order
    // sp_next_value and sp_validate_record walk and the order in which the first match wins in
    // sp_find_value.
    SpValue** tail = &rec->values;
    while (*tail)
        tail = &(*tail)->next;
    *tail = v;
    return v;
}

// Writing both texts leaves edit equal to committed, so the new text does not count as a change by
// itself. The dirty flag stays as it was.
void set_both(SpValue* v, const char* text) {
    int w = sp_value_width(v);
    sp_copy_cut(v->edit, text, w);
    sp_copy_cut(v->committed, text, w);
}

// The rule of the CT "AL_INFO": MSG the tag text and " = %d", VAR1 the
// tag text.
void apply_al_info(SpRecord* rec) {
    // A CT without a name is compared as an empty text, which keeps null away from strcasecmp.
    if (strcasecmp(rec->table->name ? rec->table->name : "", "AL_INFO") != 0)
        return;
    SpValue* tag = sp_tag_value(rec);
    if (!tag)
        return;
    char text[256];
    // "%%d" leaves a literal "%d" in the result: the tag text "PUMP.F" gives "PUMP.F = %d".
    // set_both then cuts it to the width of MSG.
    fmt_snprintf(text, sizeof text, "%s = %%d", tag->edit);
    if (SpValue* msg = sp_find_value(rec, nullptr, "MSG"))
        set_both(msg, text);
    if (SpValue* var = sp_find_value(rec, nullptr, "VAR1"))
        set_both(var, tag->edit);
}

// The ct_ptag text of a new record: the placeholder as it is, or the tag
// with its subscripts replaced; -1 when the tag does not parse.
int ptag_text(const char* tag, const char* subscripts, char* out, size_t size) {
    // A placeholder text is copied without parsing, and the subscripts are ignored for it.
    if (sp_has_placeholder(tag)) {
        fmt_snprintf(out, size, "%s", tag);
        return 0;
    }
    TagNameRec rec;
    tagname_clear(&rec);
    if (tagname_parse(&rec, tag) != TAGNAME_OK)
        return -1;
    // Null subscripts are handed over as an empty text, so the result takes its subscripts from
    // the argument and not from the tag.
    if (tagname_set_dims(&rec, subscripts ? subscripts : "") != TAGNAME_OK)
        return -1;
    std::memset(out, 0, size);
    // The limit is the smaller of the buffer's room and SP_TAG_TEXT_MAX, so a larger buffer does
    // not yield a longer tag text.
    size_t max = size - 1 < (size_t)SP_TAG_TEXT_MAX ? size - 1 : (size_t)SP_TAG_TEXT_MAX;
    tagname_format(&rec, TAGNAME_MASK_ALL, out, max);
    return 0;
}

// Makes a record with one value per descriptor; null when memory runs out
// or the tag does not parse.
SpRecord* make_record(TableDesc* t, const char* tag, const char* subscripts, uint32_t flags,
                      int element) {
    // The record is returned unlinked; sp_new_record puts it into the list of its element. A
    // failure on the way releases the record together with the values made so far.
    auto* rec = static_cast<SpRecord*>(gobj_mem_alloc(sizeof(SpRecord)));
    if (!rec)
        return nullptr;
    rec->table = t;
    rec->flags = flags;
    rec->element = element;
    char ptag[SP_TAG_TEXT_MAX + 1] = {};
    if (tag && ptag_text(tag, subscripts, ptag, sizeof ptag) != 0) {
        sp_free_record(rec);
        return nullptr;
    }
    bool ok = true;
    // Each value gets exactly one descriptor pointer, and the other functions tell the kinds apart
    // by which one is set. Only ct_ptag fields and ct_key fields with a default start with a text;
    // other defaults are filled in by sp_validate_record.
    for (FieldDesc* f = t->fields; f && ok; f = f->next) {
        const char* init = nullptr;
        if (f->type == ct_ptag && tag)
            init = ptag;
        else if (f->type == ct_key && f->def)
            init = f->def;
        SpValue* v = new_value(rec, f->width, init);
        if (v)
            v->field = f;
        ok = v != nullptr;
    }
    for (KeyFieldDesc* k = t->keys; k && ok; k = k->next) {
        SpValue* v = new_value(rec, k->width, nullptr);
        if (v)
            v->key = k;
        ok = v != nullptr;
    }
    for (CtrlFieldDesc* c = t->ctrl_fields; c && ok; c = c->next) {
        SpValue* v = new_value(rec, c->width, nullptr);
        if (v)
            v->control = c;
        ok = v != nullptr;
    }
    // The domain value comes last and starts with the current anim_xref_domain, in both its
    // committed and edit text.
    if (ok && t->domain) {
        SpValue* v = new_value(rec, t->domain->width, anim_xref_domain);
        if (v)
            v->domain = t->domain;
        ok = v != nullptr;
    }
    if (!ok) {
        sp_free_record(rec);
        return nullptr;
    }
    // This must follow the loops, because it reads the ct_ptag value and writes into MSG and VAR1,
    // which have to exist by then.
    apply_al_info(rec);
    return rec;
}

// Counts the conversions of a catalogue text; *all_s tells whether each is
// a plain "%s".  "%%" is not counted.
int count_conversions(const char* text, bool* all_s) {
    // For "%s: %d%%" the result is 2 and *all_s is false. A form such as "%-5s" or a lone "%" at
    // the end also counts as a conversion that is not plain.
    int n = 0;
    *all_s = true;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        ++n;
        if (p[1] != 's')
            *all_s = false;
    }
    return n;
}

const char* option_of_value(const SpRecord* rec, const SpValue* v, bool first, int kind);

} // namespace

// ---------------------------------------------------------------------------
// Shared helpers

const char* sp_value_field_name(const SpValue* v) {
    // Fields and keys answer with id_text and fall back to the column name. Control values have
    // id_text only, and a domain value has no field name here, so the result can be null.
    if (v->field)
        return v->field->id_text ? v->field->id_text : v->field->name;
    if (v->key)
        return v->key->id_text ? v->key->id_text : v->key->name;
    if (v->control)
        return v->control->id_text;
    return nullptr;
}

// Control values have no column of their own and give null.
const char* sp_value_column(const SpValue* v) {
    if (v->field)
        return v->field->name;
    if (v->key)
        return v->key->name;
    if (v->domain)
        return v->domain->name;
    return nullptr;
}

// The width excludes the terminator. new_value allocates width + 1 bytes from the same descriptor,
// so this is the limit for any write into edit or committed.
int sp_value_width(const SpValue* v) {
    if (v->field)
        return v->field->width;
    if (v->domain)
        return v->domain->width;
    if (v->key)
        return v->key->width;
    if (v->control)
        return v->control->width;
    return 0;
}

// buf needs width + 1 bytes, since the terminator goes after the cut text: "ABCDE" with width 3
// becomes "ABC". A null text gives an empty one, and a negative width counts as 0.
void sp_copy_cut(char* buf, const char* text, int width) {
    size_t n = text ? std::strlen(text) : 0;
    if (width < 0)
        width = 0;
    if (n > (size_t)width)
        n = (size_t)width;
    if (n)
        std::memcpy(buf, text, n);
    buf[n] = '\0';
}

// Searches depth first: the object itself, then its attached objects, then the members when it is
// a GT_COMPOSITE. The first match ends the whole search, and names compare without regard to case.
int sp_tree_has_ctobj(ObjRecord* obj, const char* ct_name) {
    if (!obj || !ct_name)
        return 0;
    if (gobj_type(obj) == GT_CTOBJ) {
        auto* d = static_cast<CtObjData*>(gobj_data(obj));
        if (d && d->value && d->value_length > 0) {
            char name[64];
            // The stored name need not end in a zero byte, so its length is bounded by
            // value_length. Longer names are cut to 63 characters to fit the local buffer.
            size_t n = strnlen(reinterpret_cast<const char*>(d->value), (size_t)d->value_length);
            if (n >= sizeof name)
                n = sizeof name - 1;
            std::memcpy(name, d->value, n);
            name[n] = '\0';
            if (strcasecmp(name, ct_name) == 0)
                return 1;
        }
    }
    for (ObjRecord* a = obj->first_attached; a; a = a->next)
        if (sp_tree_has_ctobj(a, ct_name))
            return 1;
    if (gobj_type(obj) == GT_COMPOSITE)
        for (ObjRecord* m = gobj_group_first(obj, nullptr); m; m = m->next)
            if (sp_tree_has_ctobj(m, ct_name))
                return 1;
    return 0;
}

// Gives 0 when there is no task array, so the loops over all tasks simply do not run.
int sp_task_count(void) {
    return ac_title_tasks() ? ac_title_count() : 0;
}

// Returns a pointer into the title's own array, or null for an index outside it. The caller must
// not release it.
TaskDesc* sp_task_at(int i) {
    TaskDesc* tasks = ac_title_tasks();
    return tasks && i >= 0 && i < ac_title_count() ? &tasks[i] : nullptr;
}

void sp_format(char* buf, size_t size, const char* key, const char* a1, const char* a2) {
    // The catalogue has to be loaded before the lookup on the next line.
    animtag_load_messages();
    const char* text = msg_lookup(key);
    int given = a2 ? 2 : a1 ? 1 : 0;
    bool all_s;
    int n = count_conversions(text, &all_s);
    // The catalogue text serves as a format only when its conversions are plain "%s" and match the
    // arguments in number. This keeps a differing text from reading arguments that were not
    // passed.
    if (n == given && all_s) {
        if (given == 2)
            fmt_snprintf(buf, size, text, a1, a2);
        else if (given == 1)
            fmt_snprintf(buf, size, text, a1);
        else
            fmt_snprintf(buf, size, "%s", text);
        return;
    }
    // Otherwise the arguments are appended after blanks: the text "Bad field" with a1 "SPEED"
    // gives "Bad field SPEED", and conversions in the text appear literally.
    fmt_snprintf(buf, size, "%s%s%s%s%s", text, a1 ? " " : "", a1 ? a1 : "", a2 ? " " : "",
                 a2 ? a2 : "");
}

// The caption comes first here but second in host_message_box.
void sp_error_box(const char* caption, const char* text) {
    host_message_box(text, caption, 32);
}

int sp_question_box(const char* caption, const char* text) {
    return host_message_box(text, caption, 18) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Elements

int sp_element_count(const TableDesc* t) {
    // Starting from 1 gives a tag without dimensions one element. Sizes 3 and 4 give 12; sizes 256
    // and 256 give 65536, which is over the limit and returns -1.
    long n = 1;
    for (int i = 0; i < t->dim_count && i < TD_MAX_DIMS; ++i) {
        if (t->dims[i] <= 0)
            return -1;
        n *= t->dims[i];
        if (n > 65535)
            return -1;
    }
    return (int)n;
}

int sp_element_index(const TableDesc* t, const char* subscripts) {
    if (!t || !subscripts)
        return -1;
    uint16_t subs[TD_MAX_DIMS + 1] = {};
    // An empty text stands for no subscripts and fits only a table with dim_count 0, where the
    // index is 0. The spare slot lets one subscript too many be noticed.
    int n = *subscripts ? tagname_parse_subscripts(subscripts, subs, TD_MAX_DIMS + 1) : 0;
    if (n < 0 || n != t->dim_count)
        return -1;
    long index = 0;
    for (int p = 0; p < n; ++p) {
        if (subs[p] >= t->dims[p])
            return -1;
        // The last subscript runs fastest. With sizes 3 and 4, "[2][1]" gives 2 after the first
        // step and 2 * 4 + 1 = 9 after the second. sp_element_subscripts must keep the same order.
        index = index * t->dims[p] + subs[p];
    }
    return (int)index;
}

// The reverse of sp_element_index. A table without dimensions gives an empty text and 0 for index
// 0, and after an error buf is empty as well.
int sp_element_subscripts(const TableDesc* t, int index, char* buf, size_t size) {
    if (!buf || size == 0)
        return -1;
    buf[0] = '\0';
    int count = t ? sp_element_count(t) : -1;
    if (count <= 0 || index < 0 || index >= count)
        return -1;
    if (t->dim_count == 1) {
        fmt_snprintf(buf, size, "[%d]", (int)(uint16_t)index);
        return 0;
    }
    size_t used = 0;
    int rest = index;
    for (int p = 0; p < t->dim_count; ++p) {
        // The product of the later sizes is the number of elements one step of this subscript
        // covers. With sizes 3 and 4, index 9 gives 9 / 4 = 2 with rest 1, then 1 / 1 = 1, so
        // "[2][1]".
        int product = 1;
        for (int q = p + 1; q < t->dim_count; ++q)
            product *= t->dims[q];
        if (product == 0) {
            buf[0] = '\0';
            return -1;
        }
        int sub = rest / product;
        rest %= product;
        used += (size_t)fmt_snprintf(buf + used, size - used, "[%d]", (int)(uint16_t)sub);
        // Stopping when the buffer is full keeps size - used from wrapping below zero on the next
        // pass. The shortened text still returns 0.
        if (used >= size - 1 && p + 1 < t->dim_count)
            break;
    }
    return 0;
}

// Null can mean a bad index, no array, or an element without records. The head of the list may
// carry SP_DELETED, so callers that need a live record must test the flag.
SpRecord* sp_element_first(const TableDesc* t, int index) {
    if (!t || !t->elem_records)
        return nullptr;
    int count = sp_element_count(t);
    if (index < 0 || index >= count)
        return nullptr;
    return records_of(t)[index];
}

// ---------------------------------------------------------------------------
// CTs and dialogs

char** sp_list_dialog_names(void) {
    // The first pass counts and the second copies, so both must visit the same dialogs. Null means
    // either that there are no dialogs or that memory ran out.
    size_t count = 0;
    for (int i = 0; i < sp_task_count(); ++i)
        for (TableDesc* t = sp_task_at(i)->tables; t; t = t->next)
            for (DialogDesc* d = t->dialogs; d; d = d->next)
                ++count;
    if (count == 0)
        return nullptr;
    // The extra entry is the null that ends the list for the caller and for sp_free_dialog_names.
    // It is never written, so it relies on zeroed memory.
    auto** names = static_cast<char**>(gobj_mem_alloc((count + 1) * sizeof(char*)));
    if (!names)
        return nullptr;
    size_t n = 0;
    for (int i = 0; i < sp_task_count(); ++i)
        for (TableDesc* t = sp_task_at(i)->tables; t; t = t->next)
            for (DialogDesc* d = t->dialogs; d; d = d->next) {
                // A dialog without a name becomes an empty text, because a null entry would end
                // the list early.
                names[n] = dup_text(d->id_text ? d->id_text : "");
                if (!names[n]) {
                    // The failed entry is null, so the release stops right after the names copied
                    // so far.
                    sp_free_dialog_names(names);
                    return nullptr;
                }
                ++n;
            }
    return names;
}

void sp_free_dialog_names(char** names) {
    if (!names)
        return;
    for (char** p = names; *p; ++p)
        gobj_mem_free(*p);
    gobj_mem_free(names);
}

// When several CTs of the task have a dialog of that name, the first in table order wins.
// sp_find_task_by_dialog applies the same rule across the tasks.
TableDesc* sp_find_ct_by_dialog(const TaskDesc* task, const char* dialog) {
    if (!task || !dialog)
        return nullptr;
    for (TableDesc* t = task->tables; t; t = t->next)
        for (DialogDesc* d = t->dialogs; d; d = d->next)
            if (d->id_text && strcasecmp(d->id_text, dialog) == 0)
                return t;
    return nullptr;
}

TaskDesc* sp_find_task_by_dialog(const char* dialog) {
    if (!dialog)
        return nullptr;
    for (int i = 0; i < sp_task_count(); ++i)
        if (sp_find_ct_by_dialog(sp_task_at(i), dialog))
            return sp_task_at(i);
    return nullptr;
}

TableDesc* sp_find_ct(const TaskDesc* task, const char* name) {
    if (!task || !name)
        return nullptr;
    for (TableDesc* t = task->tables; t; t = t->next)
        if (t->name && strcasecmp(t->name, name) == 0)
            return t;
    return nullptr;
}

TableDesc* sp_find_ct_in_all(const char* name) {
    for (int i = 0; i < sp_task_count(); ++i)
        if (TableDesc* t = sp_find_ct(sp_task_at(i), name))
            return t;
    return nullptr;
}

TableDesc* sp_ct_by_name(const char* name) {
    return sp_find_ct_in_all(name);
}

// The dialog name is matched without regard to case, the field name exactly. Fields are searched
// before keys and control fields, each by id_text, with the column name as a substitute for the
// first two. 0 means not found.
int sp_field_length(const TaskDesc* task, const char* dialog, const char* field_name) {
    TableDesc* t = sp_find_ct_by_dialog(task, dialog);
    if (!t || !field_name)
        return 0;
    for (FieldDesc* f = t->fields; f; f = f->next)
        if (std::strcmp(f->id_text ? f->id_text : f->name ? f->name : "", field_name) == 0)
            return f->width;
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        if (std::strcmp(k->id_text ? k->id_text : k->name ? k->name : "", field_name) == 0)
            return k->width;
    for (CtrlFieldDesc* c = t->ctrl_fields; c; c = c->next)
        if (c->id_text && std::strcmp(c->id_text, field_name) == 0)
            return c->width;
    return 0;
}

int sp_has_placeholder(const char* text) {
    return text && (std::strchr(text, '{') || std::strchr(text, '?')) ? 1 : 0;
}

// Answers from the most direct source available: loaded records or the object tree for a
// placeholder, any record at all for a relate keyed CT, and otherwise the element's record or the
// cross-references.
int sp_tag_has_record(const char* dialog, const char* tag, const char* subscripts, ObjRecord* obj) {
    TaskDesc* task = sp_find_task_by_dialog(dialog);
    TableDesc* t = sp_find_ct_by_dialog(task, dialog);
    if (!t)
        return 0;
    if (sp_has_placeholder(tag)) {
        // With SP_LOAD_CTOBJ the records in memory decide, so an object whose record was deleted
        // there no longer counts. Without it the object tree is searched.
        if (t->elem_flags & SP_LOAD_CTOBJ) {
            SpRecord* r = sp_element_first(t, 0);
            return r && !(r->flags & SP_DELETED) ? 1 : 0;
        }
        return sp_tree_has_ctobj(obj, t->name);
    }
    if (is_relate_keyed(t)) {
        SpRecord* r = sp_element_first(t, 0);
        if (r && !(r->flags & SP_DELETED))
            return 1;
        // With no live record at the head of the list the table itself is asked, and one row is
        // enough, whatever the tag. The lock is held just for that read.
        if (sp_open_ct(t) != 0 || cdb_lock(t) != 0)
            return 0;
        int found = cdb_first(t) == 0;
        cdb_unlock(t);
        return found ? 1 : 0;
    }
    if (t->elem_records) {
        // Missing subscripts mean element 0. A record in memory settles the answer even when it is
        // marked deleted; the cross-references are consulted only for an empty slot.
        int index = subscripts && *subscripts ? sp_element_index(t, subscripts) : 0;
        if (index < 0)
            return 0;
        if (SpRecord* r = sp_element_first(t, index))
            return r->flags & SP_DELETED ? 0 : 1;
        // An element not loaded yet: its cross-references tell.
    }
    FieldDesc* ptag = ptag_field(t);
    if (!ptag || !tag)
        return 0;
    TableDesc* xref = tagdb_table(TAGDB_XREF);
    // An unusable cross-reference table is reported to the user and then answered like a missing
    // record.
    if (!xref || !xref->open || cdb_lock(xref) != 0) {
        char text[512];
        sp_format(text, sizeof text, "SPE_DBERR", nullptr, nullptr);
        sp_error_box(caption_of(xref), text);
        return 0;
    }
    char name[TAGNAME_TEXT_MAX + 1];
    int found = 0;
    if (tag_name_part(tag, name, sizeof name) == 0) {
        XrefRecord x;
        // Empty and null subscripts are both handed to the search as null.
        const char* subs = subscripts && *subscripts ? subscripts : nullptr;
        // A cross-reference counts only if its column is the ct_ptag column, since the same tag
        // can be referenced from other columns of this CT. The first such hit ends the loop.
        for (int r = tagdb_first_xref(name, subs, t->name, &x); r == 0 && !found;
             r = tagdb_next_xref(name, subs, t->name, &x))
            found = tagdb_text_cmp(x.column, ptag->name) == 0 ||
                    strcasecmp(x.column, ptag->name) == 0;
    }
    cdb_unlock(xref);
    return found;
}

// ---------------------------------------------------------------------------
// Records

SpRecord** sp_new_record_array(TableDesc* t, const char* tag) {
    if (!t)
        return nullptr;
    // An existing array is returned unchanged, so the first tag fixes the dimensions until the
    // records are freed.
    if (t->elem_records)
        return records_of(t);
    int32_t dims[TD_MAX_DIMS] = {};
    int n = 0;
    // Without a usable tag n stays 0, which gives an array of one slot. A tag with sizes 3 and 4
    // gives 12 slots.
    if (tag && *tag && !sp_has_placeholder(tag)) {
        n = read_tag_dims(tag, dims);
        if (n < 0)
            return nullptr;
    }
    // The sizes must be stored before sp_element_count, which reads them from the table. Unused
    // places are reset to 0.
    for (int i = 0; i < TD_MAX_DIMS; ++i)
        t->dims[i] = i < n ? dims[i] : 0;
    t->dim_count = n;
    int count = sp_element_count(t);
    if (count <= 0) {
        // Without an array the table must not claim dimensions.
        t->dim_count = 0;
        return nullptr;
    }
    // The slots are used as empty list heads without being written first, so this too relies on
    // zeroed memory.
    auto** array = static_cast<SpRecord**>(gobj_mem_alloc((size_t)count * sizeof(SpRecord*)));
    if (!array) {
        t->dim_count = 0;
        return nullptr;
    }
    t->elem_records = array;
    return array;
}

SpRecord* sp_new_record(TableDesc* t, const char* tag, const char* subscripts, uint32_t flags) {
    if (!t)
        return nullptr;
    bool by_tag = tag && *tag && !is_relate_keyed(t) && !sp_has_placeholder(tag);
    // The sizes are checked here as well because sp_new_record_array does not look at the tag once
    // the array exists.
    if (by_tag && read_tag_dims(tag, nullptr) < 0)
        return nullptr;
    if (!sp_new_record_array(t, by_tag ? tag : nullptr))
        return nullptr;
    int element = 0;
    if (by_tag) {
        // Null subscripts count as empty, which is accepted only for a tag without dimensions; an
        // array tag must name its element.
        element = sp_element_index(t, subscripts ? subscripts : "");
        if (element < 0)
            return nullptr;
    }
    SpRecord** list = &records_of(t)[element];
    if (*list) {
        if (is_multi(t) || is_relate_keyed(t)) {
            // A record marked deleted is taken up again before a new one is made. Clearing both
            // flags makes it live and forces a fresh validation.
            for (SpRecord* r = *list; r; r = r->next)
                if (r->flags & SP_DELETED) {
                    sp_clear_record_values(r);
                    r->flags &= ~(SP_DELETED | SP_VALIDATED);
                    return r;
                }
        } else if ((*list)->flags & SP_DELETED) {
            sp_clear_record_values(*list);
            return *list;
        } else if (by_tag) {
            // A tag element of such a CT has one row: a second record
            // would become a second row of the element at the save.
            sp_clear_record_values(*list);
            (*list)->flags &= ~SP_VALIDATED;
            return *list;
        } else {
            // Rows of a CT loaded whole, or of a placeholder's objects.
            for (SpRecord* r = *list; r; r = r->next)
                if (r->flags & SP_DELETED) {
                    sp_clear_record_values(r);
                    return r;
                }
            (*list)->flags &= ~SP_VALIDATED;
        }
    }
    // Reached for an empty slot and for lists that take a further row. The flags argument goes
    // into this new record; the reused ones above do not receive it.
    SpRecord* rec = make_record(t, tag, subscripts, flags, element);
    if (!rec)
        return nullptr;
    // Appending leaves the head and the order of the existing rows unchanged.
    while (*list)
        list = &(*list)->next;
    *list = rec;
    return rec;
}

void sp_clear_record_values(SpRecord* rec) {
    if (!rec)
        return;
    for (SpValue* v = rec->values; v; v = v->next) {
        // Keys and control values lose only their edit text, so the committed text is still there
        // to compare with. The ct_ptag and domain values are not touched, so the record keeps its
        // tag.
        if (v->key || v->control) {
            v->edit[0] = '\0';
        } else if (v->field && v->field->type != ct_ptag) {
            const char* keep = v->field->type == ct_key && v->field->def ? v->field->def : "";
            set_both(v, keep);
        }
    }
    // MSG and VAR1 may just have been emptied, so they are built again from the tag that was kept.
    apply_al_info(rec);
}

// Does not unlink the record: the caller must take it out of its list first, or release the whole
// list. The record owns its values and its owner block.
void sp_free_record(SpRecord* rec) {
    if (!rec)
        return;
    free_values(rec->values);
    gobj_mem_free(rec->owner);
    gobj_mem_free(rec);
}

int sp_delete_record(SpRecord* rec) {
    if (!rec || !rec->table || !rec->table->elem_records)
        return -1;
    TableDesc* t = rec->table;
    if (rec->element < 0 || rec->element >= sp_element_count(t))
        return -1;
    // Walking by the address of the link lets the head and the later records be unlinked in the
    // same way, without a special case.
    SpRecord** link = &records_of(t)[rec->element];
    while (*link && *link != rec)
        link = &(*link)->next;
    if (!*link)
        return -1;
    // The last record of an element is treated differently from one of several, which is simply
    // unlinked and released.
    bool only = records_of(t)[rec->element] == rec && !rec->next;
    if (only) {
        // For these CTs the record stays in the list with SP_DELETED, where sp_new_record can find
        // it and use it again.
        if (is_multi(t) || is_relate_keyed(t)) {
            rec->flags |= SP_DELETED;
            return 0;
        }
        // A sole record with one of these flags stays in memory and only loses its changed and
        // validated state.
        if (rec->flags & (SP_LOADED | SP_FROM_OBJ)) {
            rec->flags &= ~(SP_CHANGED | SP_VALIDATED);
            return 0;
        }
    }
    *link = rec->next;
    // From here on rec is invalid. The two branches above also return 0 but keep the record, so a
    // caller should not use rec after success.
    sp_free_record(rec);
    return 0;
}

// ---------------------------------------------------------------------------
// Values

SpValue* sp_find_value(const SpRecord* rec, const char* field_name, const char* column) {
    if (!rec || (!field_name && !column))
        return nullptr;
    // A field name takes precedence when both names are given. Domain and control values answer to
    // their one name in either mode, and the comparison is case sensitive.
    bool by_field = field_name != nullptr;
    const char* wanted = by_field ? field_name : column;
    for (SpValue* v = rec->values; v; v = v->next) {
        const char* name;
        if (v->field || v->key)
            name = by_field ? sp_value_field_name(v) : sp_value_column(v);
        else if (v->domain)
            name = v->domain->name;
        else if (v->control)
            name = v->control->id_text;
        else
            return nullptr;
        if (name && std::strcmp(name, wanted) == 0)
            return v;
    }
    return nullptr;
}

const char* sp_get_value(SpRecord* rec, const char* field_name) {
    SpValue* v = sp_find_value(rec, field_name, nullptr);
    if (!v)
        return nullptr;
    // Reading a key first brings the control fields that depend on it up to date, which is why the
    // record is not const. The result points into the record and changes with the next store.
    if (v->key)
        sp_refresh_control_fields(rec, v->edit);
    return v->edit;
}

int sp_set_value(SpRecord* rec, const char* field_name, const char* text) {
    SpValue* v = rec && field_name ? sp_find_value(rec, field_name, nullptr) : nullptr;
    if (!v)
        return -1;
    // Control values are derived from a key, so a store is accepted but ignored and the record is
    // not marked changed.
    if (v->control)
        return 0;
    if (sp_store_value(rec, v, text) != 0)
        return -1;
    rec->flags |= SP_CHANGED;
    // 1 tells the caller that a key was set in a CT with control fields, whose shown texts may
    // have changed too.
    return v->key && rec->table->ctrl_fields ? 1 : 0;
}

int sp_store_value(SpRecord* rec, SpValue* v, const char* text) {
    if (!v || !text)
        return -1;
    if (v->control)
        return 0;
    if (!v->field && !v->key && !v->domain)
        return -1;
    int length = sp_value_width(v);
    if (v->field && v->field->validlist) {
        if (const char* colon = std::strchr(v->edit, ':'))
            length = (int)(colon - v->edit);
    }
    // The new text is passed on explicitly because edit still holds the old one at this point.
    if (v->key)
        sp_refresh_control_fields(rec, text);
    sp_copy_cut(v->edit, text, length);
    // The flag is only ever added here: storing the committed text again does not take it away.
    if (std::strcmp(v->edit, v->committed) != 0)
        v->dirty |= SP_DIRTY;
    return 0;
}

// For each control value, text1 names a key column of this record. That key names the related CT
// and its linking column, and text2 names the column whose text is copied from the matching row.
// Without a match the old text stays.
void sp_refresh_control_fields(SpRecord* rec, const char* key_text) {
    if (!rec || !key_text)
        return;
    for (SpValue* cv = rec->values; cv; cv = cv->next) {
        if (!cv->control || !cv->control->text1)
            continue;
        SpValue* kv = sp_find_value(rec, nullptr, cv->control->text1);
        KeyFieldDesc* key = kv ? kv->key : nullptr;
        if (!key || !key->relating_ct)
            continue;
        // Only the record's own task is searched, and only rows of element 0 already in memory are
        // looked at; nothing is loaded here.
        TableDesc* related = sp_find_ct(rec->table->task, key->relating_ct);
        SpRecord* r = related ? sp_element_first(related, 0) : nullptr;
        for (; r; r = r->next) {
            SpValue* link = sp_find_value(r, nullptr, key->relating_field);
            if (!link)
                break;
            if (std::strcmp(link->edit, key_text) != 0)
                continue;
            SpValue* val = cv->control->text2 ? sp_find_value(r, nullptr, cv->control->text2)
                                              : nullptr;
            if (val) {
                // The smaller width wins, because the target buffer has the control's width: a
                // column of 40 shown in a control of 16 is cut to 16.
                int width = sp_value_width(val);
                if (width > cv->control->width)
                    width = cv->control->width;
                sp_copy_cut(cv->edit, val->edit, width);
            }
            // The first row with the key's text ends the search, even when it has no text2 column.
            break;
        }
    }
}

int sp_next_value(const SpRecord* rec, SpValue** cursor, const char** column,
                  const char** field_name) {
    // A null cursor position means the first value. After the last value *cursor is null again, so
    // a loop must test it before the next call; -1 comes only when there is no value at all.
    SpValue* v = cursor && *cursor ? *cursor : rec ? rec->values : nullptr;
    const char* c = nullptr;
    const char* f = nullptr;
    if (v) {
        if (v->field || v->key) {
            c = sp_value_column(v);
            f = sp_value_field_name(v);
        } else if (v->domain) {
            // A domain value gives a column but no field name, and a control value gives neither,
            // although the call still returns 0.
            c = v->domain->name;
        }
        if (cursor)
            *cursor = v->next;
    }
    if (column)
        *column = c;
    if (field_name)
        *field_name = f;
    return v ? 0 : -1;
}

int sp_is_key_value(const SpRecord* rec, const char* field_name) {
    SpValue* v = sp_find_value(rec, field_name, nullptr);
    return v && v->key ? 1 : 0;
}

int sp_is_relation_value(const SpRecord* rec, const char* field_name) {
    SpValue* v = sp_find_value(rec, field_name, nullptr);
    return v && v->control ? 1 : 0;
}

int sp_value_length(const SpRecord* rec, const char* field_name) {
    SpValue* v = sp_find_value(rec, field_name, nullptr);
    return v ? sp_value_width(v) : 0;
}

// Only field descriptors carry a default, so keys, control values and the domain give null.
const char* sp_default_value(const SpRecord* rec, const char* field_name) {
    SpValue* v = sp_find_value(rec, field_name, nullptr);
    return v && v->field ? v->field->def : nullptr;
}

SpValue* sp_tag_value(const SpRecord* rec) {
    if (!rec)
        return nullptr;
    for (SpValue* v = rec->values; v; v = v->next)
        if (v->field && v->field->type == ct_ptag)
            return v;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Options

namespace {

// The record's own task comes first, so a CT name used in several tasks resolves to the nearest
// one.
TableDesc* related_ct(const SpRecord* rec, const char* name) {
    TableDesc* t = sp_find_ct(rec->table->task, name);
    return t ? t : sp_find_ct_in_all(name);
}

// Option kinds: 1 key list, 2 value list, 3 related table CT, 0 by the value.
const char* option_of_value(const SpRecord* rec, const SpValue* v, bool first, int kind) {
    // The first source that exists wins, in this order: key list, value list, related CT, and last
    // the value's own text.
    if (kind == 0)
        kind = v->field && v->field->keys        ? 1
               : v->field && v->field->validlist ? 2
               : v->key && v->key->relating_ct   ? 3
                                                 : 4;
    if (kind == 1) {
        if (!v->field)
            return nullptr;
        // Once the cursor is null a further call for the next key keeps returning null until a
        // walk is started again.
        g_key_cursor = first ? v->field->keys : g_key_cursor ? g_key_cursor->next : nullptr;
        return g_key_cursor ? g_key_cursor->text : nullptr;
    }
    if (kind == 2) {
        if (!v->field || !v->field->validlist)
            return nullptr;
        // first names the CT with the list, second its value column and third its text column.
        const AcTriple* vl = v->field->validlist;
        if (first) {
            TableDesc* list = vl->first ? related_ct(rec, vl->first) : nullptr;
            g_list_cursor = list ? sp_element_first(list, 0) : nullptr;
        } else if (g_list_cursor) {
            g_list_cursor = g_list_cursor->next;
        }
        if (!g_list_cursor)
            return nullptr;
        SpValue* value = vl->second ? sp_find_value(g_list_cursor, nullptr, vl->second) : nullptr;
        SpValue* text = vl->third ? sp_find_value(g_list_cursor, nullptr, vl->third) : nullptr;
        if (!value || !text) {
            // A list CT without one of the two columns ends the walk, so later calls return null
            // as well.
            g_list_cursor = nullptr;
            return nullptr;
        }
        // A row with value "3" and text "Open" gives "3:Open".
        fmt_snprintf(g_option_text, sizeof g_option_text, "%s:%s", value->edit, text->edit);
        return g_option_text;
    }
    if (kind == 3) {
        if (!v->key || !v->key->relating_ct)
            return nullptr;
        if (first) {
            TableDesc* rel = related_ct(rec, v->key->relating_ct);
            // The position is kept in sp_shared_cursor, which is visible outside these functions,
            // so code that moves it also moves this walk.
            sp_shared_cursor = rel ? sp_element_first(rel, 0) : nullptr;
        } else if (sp_shared_cursor) {
            sp_shared_cursor = sp_shared_cursor->next;
        }
        if (!sp_shared_cursor)
            return nullptr;
        SpValue* link = sp_find_value(sp_shared_cursor, nullptr, v->key->relating_field);
        if (!link) {
            sp_shared_cursor = nullptr;
            return nullptr;
        }
        // Points into the related record, unlike the value list text, and so is valid only while
        // that record lives.
        return link->edit;
    }
    return v->edit;
}

} // namespace

namespace {

const char* option_walk(const SpRecord* rec, const char* field_name, bool first, int kind) {
    SpValue* v = sp_find_value(rec, field_name, nullptr);
    return v ? option_of_value(rec, v, first, kind) : nullptr;
}

} // namespace

// Sets the cursor, so it has to come before sp_next_option for the same field.
const char* sp_first_option(const SpRecord* rec, const char* field_name) {
    return option_walk(rec, field_name, true, 0);
}

// The source is chosen again from the named field on every call, while the cursor does not
// remember its field. Pass the same field name throughout a walk.
const char* sp_next_option(const SpRecord* rec, const char* field_name) {
    return option_walk(rec, field_name, false, 0);
}

// Forces the value list even where the field also has a key list, which sp_first_option would
// prefer.
const char* sp_first_list_option(const SpRecord* rec, const char* field_name) {
    return option_walk(rec, field_name, true, 2);
}

const char* sp_next_list_option(const SpRecord* rec, const char* field_name) {
    return option_walk(rec, field_name, false, 2);
}

const char* sp_first_table_option(const SpRecord* rec, const char* field_name) {
    return option_walk(rec, field_name, true, 3);
}

const char* sp_next_table_option(const SpRecord* rec, const char* field_name) {
    return option_walk(rec, field_name, false, 3);
}

// ---------------------------------------------------------------------------
// Validation

int sp_validate_record(SpRecord* rec, char* msg, size_t msg_size, char* name, size_t name_size,
                       int skip_placeholders) {
    if (name && name_size)
        name[0] = '\0';
    if (msg && msg_size)
        msg[0] = '\0';
    if (!rec)
        return -1;
    // Fills both outputs for the refused column and yields -1, so a refusal can be returned in one
    // step.
    auto refuse = [&](const char* column) {
        if (msg && msg_size)
            sp_format(msg, msg_size, "SPCTFLDERR", column ? column : "", nullptr);
        if (name && name_size)
            fmt_snprintf(name, name_size, "%s", column ? column : "");
        return -1;
    };
    size_t member = 0;
    for (SpValue* v = rec->values; v; v = v->next) {
        if (v->field) {
            FieldDesc* f = v->field;
            // Collects the longest member name that may still be appended to the tag. The value
            // counts when it is empty or when tagname_classify gives 2, and this happens before
            // placeholders are skipped.
            if (f->structag && f->structag->second && *f->structag->second &&
                (!v->edit[0] || tagname_classify(v->edit) == 2)) {
                size_t n = std::strlen(f->structag->second);
                if (n > member)
                    member = n;
            }
            if (skip_placeholders && (std::strchr(v->edit, '{') || std::strchr(v->edit, '?')))
                continue;
            // The default is written into edit before the check, so validation can change the
            // record and the default itself has to pass.
            if (!v->edit[0] && f->def && f->type != ct_tag && (f->flags & FD_DEFAULT))
                sp_copy_cut(v->edit, f->def, f->width);
            if (host_check_field_value(rec->table, f, v->edit) == -1)
                return refuse(f->name);
        } else if ((v->key || v->domain) && !v->edit[0]) {
            return refuse(sp_value_column(v));
        }
    }
    if (member) {
        SpValue* tag = sp_tag_value(rec);
        if (!tag)
            return refuse("");
        char part[TAGNAME_TEXT_MAX + 1];
        // Subscripts do not count towards the length. If the tag does not parse, the characters
        // before the first "[" are counted.
        size_t length = tag_name_part(tag->edit, part, sizeof part) == 0
                            ? std::strlen(part)
                            : std::strcspn(tag->edit, "[");
        // The 1 stands for the separator between tag and member. With a member of 8 characters a
        // tag of 23 gives 32 and passes, while 24 gives 33 and is refused; the message then names
        // 31 - 8 = 23 as the most.
        if (length + member + 1 > 32) {
            if (msg && msg_size) {
                animtag_load_messages();
                const char* text = msg_lookup("TGTOOLONG");
                int most = 31 - (int)member;
                // The catalogue text is used as a format only if it takes a single "d" argument;
                // otherwise the number is appended. In this refusal name stays empty.
                if (fmt_format_ok(text, "d"))
                    fmt_snprintf(msg, msg_size, text, most);
                else
                    fmt_snprintf(msg, msg_size, "%s %d", text, most);
            }
            return -1;
        }
    }
    rec->flags |= SP_VALIDATED;
    return 0;
}

// ---------------------------------------------------------------------------
// Freeing

void sp_free_task_records(TaskDesc* task) {
    if (!task)
        return;
    for (TableDesc* t = task->tables; t; t = t->next) {
        if (!t->elem_records)
            continue;
        t->elem_flags &= ~SP_LOAD_TABLE;
        // The count comes from the dimensions, so it must be taken before dim_count is reset
        // below.
        int count = sp_element_count(t);
        SpRecord** array = records_of(t);
        for (int i = 0; i < count; ++i) {
            SpRecord* r = array[i];
            while (r) {
                SpRecord* next = r->next;
                sp_free_record(r);
                r = next;
            }
        }
        gobj_mem_free(array);
        // With the pointer null and no dimensions, sp_new_record_array can build a new array,
        // possibly with other sizes, for the next tag.
        t->elem_records = nullptr;
        t->elem_flags = 0;
        t->dim_count = 0;
    }
}

int sp_free_all_records(void) {
    for (int i = 0; i < sp_task_count(); ++i)
        sp_free_task_records(sp_task_at(i));
    // Two of these cursors point at records just released, and resetting all three ends any open
    // option walk. sp_free_task_records does not do this, so after calling it alone a walk must
    // begin with its first option again.
    sp_shared_cursor = nullptr;
    g_list_cursor = nullptr;
    g_key_cursor = nullptr;
    return 0;
}
