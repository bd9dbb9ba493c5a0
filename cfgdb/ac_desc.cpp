// ac_desc: constructors, destructors and lookups of the task and table
// descriptors.
#include "cfgdb/ac_desc.h"

#include "base/acp.h"
#include "base/fmt.h"
#include "base/mem.h"
#include "base/path.h"

#include <cstring>
#include <strings.h>

// Builds, links, searches and frees the records that make up a task's descriptor tree.
// Constructors obtain memory here, rely on it arriving zero-filled and set only what must differ
// from zero, then hang the record at the end of its owner's singly linked list, so lists keep
// creation order. Given a null owner, they return the record unlinked. Freeing runs from the task
// down through its tables to their fields, keys and indexes, releasing owned memory and leaving
// plain references alone. Lookups walk the same lists and return pointers into the tree, valid
// only until it is freed.
void* ac_calloc(size_t size) {
    return gobj_mem_alloc(size);
}

// Links `item` at the end of `list`.
template <class T> static void append(T** list, T* item) {
    // Walks the links rather than the records, so an empty list needs no special case: the item is
    // stored straight into the head pointer.
    while (*list != nullptr)
        list = &(*list)->next;
    *list = item;
}

TableDesc* ac_new_table(TaskDesc* task) {
    TableDesc* t = static_cast<TableDesc*>(ac_calloc(sizeof(TableDesc)));
    if (t == nullptr) {
        acp_nomem("ct");
        return nullptr;
    }
    // No ct or id statement has supplied a number yet; 0 would look like a finished value.
    t->id = -1;
    t->flags = TD_NEW;
    t->task = task;
    if (task != nullptr)
        append(&task->tables, t);
    return t;
}

FieldDesc* ac_new_field(TableDesc* table) {
    FieldDesc* f = static_cast<FieldDesc*>(ac_calloc(sizeof(FieldDesc)));
    if (f == nullptr)
        return nullptr;
    // Zero filling would give 0 here, but -1 is the mark for a column not yet looked up in the
    // data file.
    f->kit_field = -1;
    if (table != nullptr)
        append(&table->fields, f);
    return f;
}

// A copy of `s` (null for null or no memory).
static char* copy_text(const char* s) {
    if (s == nullptr)
        return nullptr;
    size_t n = strlen(s) + 1;
    char* c = static_cast<char*>(ac_calloc(n));
    if (c != nullptr)
        memcpy(c, s, n);
    return c;
}

// Makes an unlinked key field whose record and two text buffers share one block, so a single free
// releases all three; only the name is allocated apart. With width 8 each buffer takes 9 bytes,
// the block is the record plus 18, and saved starts 9 bytes after value. A negative width counts
// as 0, leaving room for just the terminator.
static KeyFieldDesc* make_key_field(const char* name, int32_t width) {
    if (width < 0)
        width = 0;
    size_t buf = (size_t)width + 1;
    char* block = static_cast<char*>(ac_calloc(sizeof(KeyFieldDesc) + 2 * buf));
    if (block == nullptr)
        return nullptr;
    KeyFieldDesc* k = reinterpret_cast<KeyFieldDesc*>(block);
    k->value = block + sizeof(KeyFieldDesc);
    k->saved = k->value + buf;
    k->width = width;
    k->kit_field = -1;
    if (name != nullptr && (k->name = copy_text(name)) == nullptr) {
        gobj_mem_free(block);
        return nullptr;
    }
    return k;
}

KeyFieldDesc* ac_insert_key_field(TableDesc* table, KeyFieldDesc* before, const char* name,
                                  int32_t width) {
    KeyFieldDesc* k = make_key_field(name, width);
    if (k == nullptr || table == nullptr)
        return k;
    // Stops at the link that points to before, or at the final null link. With keys A, B and
    // before = B, the new key lands between them; a null or unlisted before runs to the end and
    // appends.
    KeyFieldDesc** p = &table->keys;
    while (*p != nullptr && *p != before)
        p = &(*p)->next;
    k->next = *p;
    *p = k;
    return k;
}

KeyFieldDesc* ac_new_key_field(TableDesc* table, const char* name, int32_t width) {
    return ac_insert_key_field(table, nullptr, name, width);
}

IndexDesc* ac_new_index(TableDesc* table, const char* name, const char* expression) {
    IndexDesc* x = static_cast<IndexDesc*>(ac_calloc(sizeof(IndexDesc)));
    if (x == nullptr)
        return nullptr;
    // A missing name or expression becomes an empty text, so both pointers are non-null in every
    // index returned.
    x->name = copy_text(name != nullptr ? name : "");
    x->expression = copy_text(expression != nullptr ? expression : "");
    // Either copy may have failed, so the cleanup relies on gobj_mem_free accepting null.
    if (x->name == nullptr || x->expression == nullptr) {
        gobj_mem_free(x->name);
        gobj_mem_free(x->expression);
        gobj_mem_free(x);
        return nullptr;
    }
    if (table != nullptr)
        append(&table->indexes, x);
    return x;
}

static void free_triple(AcTriple* t) {
    if (t == nullptr)
        return;
    gobj_mem_free(t->first);
    gobj_mem_free(t->second);
    gobj_mem_free(t->third);
    gobj_mem_free(t);
}

// The value pointer is not freed here because it points into the open table's value block; the key
// lists and the source field are likewise references.
static void free_field(FieldDesc* f) {
    gobj_mem_free(f->id_text);
    gobj_mem_free(f->name);
    gobj_mem_free(f->min);
    gobj_mem_free(f->max);
    gobj_mem_free(f->def);
    gobj_mem_free(f->def2);
    gobj_mem_free(f->key_file);
    gobj_mem_free(f->key_file2);
    gobj_mem_free(f->heading);
    for (RelateDesc* r = f->relations; r != nullptr;) {
        // The link must be read before the record holding it is freed; the other list loops below
        // do the same.
        RelateDesc* next = r->next;
        gobj_mem_free(r->ct_name);
        gobj_mem_free(r->column);
        gobj_mem_free(r->text);
        gobj_mem_free(r);
        r = next;
    }
    free_triple(f->structag);
    free_triple(f->validlist);
    gobj_mem_free(f);
}

void ac_free_table(TableDesc* t) {
    if (t == nullptr)
        return;
    gobj_mem_free(t->name);
    gobj_mem_free(t->file);
    gobj_mem_free(t->title);
    // Releases only the memory of the open state; the data and index handles in it are not closed
    // here.
    if (t->open != nullptr) {
        gobj_mem_free(t->open->key_buffer);
        gobj_mem_free(t->open->value_block);
        gobj_mem_free(t->open);
    }
    for (FieldDesc* f = t->fields; f != nullptr;) {
        FieldDesc* next = f->next;
        free_field(f);
        f = next;
    }
    for (KeyFieldDesc* k = t->keys; k != nullptr;) {
        KeyFieldDesc* next = k->next;
        gobj_mem_free(k->name);
        gobj_mem_free(k->heading);
        gobj_mem_free(k->id_text);
        // Also releases the value and saved buffers, which lie inside this block.
        gobj_mem_free(k);
        k = next;
    }
    for (IndexDesc* x = t->indexes; x != nullptr;) {
        IndexDesc* next = x->next;
        gobj_mem_free(x->name);
        gobj_mem_free(x->expression);
        gobj_mem_free(x);
        x = next;
    }
    if (t->seq != nullptr) {
        gobj_mem_free(t->seq->name);
        gobj_mem_free(t->seq);
    }
    if (t->domain != nullptr) {
        gobj_mem_free(t->domain->name);
        // Unlike a key field's buffers, the domain's value is an allocation of its own.
        gobj_mem_free(t->domain->value);
        gobj_mem_free(t->domain);
    }
    gobj_mem_free(t->edit_text);
    free_triple(t->edit_exec);
    if (t->panel != nullptr) {
        gobj_mem_free(t->panel->name);
        gobj_mem_free(t->panel);
    }
    gobj_mem_free(t->tagedit);
    for (DialogDesc* d = t->dialogs; d != nullptr;) {
        DialogDesc* next = d->next;
        gobj_mem_free(d->id_text);
        gobj_mem_free(d->text);
        gobj_mem_free(d);
        d = next;
    }
    for (CtrlFieldDesc* c = t->ctrl_fields; c != nullptr;) {
        CtrlFieldDesc* next = c->next;
        gobj_mem_free(c->id_text);
        gobj_mem_free(c->text1);
        gobj_mem_free(c->text2);
        gobj_mem_free(c);
        c = next;
    }
    gobj_mem_free(t->validate_text);
    gobj_mem_free(t->delete_text);
    gobj_mem_free(t->text_domain);
    gobj_mem_free(t->text_name);
    path_free(t->text_path);
    gobj_mem_free(t);
}

void ac_free_task(TaskDesc* task) {
    if (task == nullptr)
        return;
    for (TableDesc* t = task->tables; t != nullptr;) {
        TableDesc* next = t->next;
        ac_free_table(t);
        t = next;
    }
    gobj_mem_free(task->ac_file);
    gobj_mem_free(task->name);
    gobj_mem_free(task->title);
    gobj_mem_free(task->xlates);
    gobj_mem_free(task->raw_title);
    gobj_mem_free(task->raw_gtitle);
    if (task->gtitle != nullptr) {
        gobj_mem_free(task->gtitle->first);
        gobj_mem_free(task->gtitle->second);
        gobj_mem_free(task->gtitle);
    }
    gobj_mem_free(task->guid);
    // Clearing the pointers makes a second call harmless and lets the record be filled again. The
    // catalogue entry's own pointer to this task is not touched.
    memset(task, 0, sizeof *task);
}

FieldDesc* cdb_find_field(const TableDesc* table, const char* name) {
    if (table == nullptr || name == nullptr)
        return nullptr;
    for (FieldDesc* f = table->fields; f != nullptr; f = f->next)
        if (f->name != nullptr && strcmp(f->name, name) == 0)
            return f;
    return nullptr;
}

// Key fields form a list separate from the stored fields, so a column present in both has two
// descriptors.
KeyFieldDesc* cdb_find_key_field(const TableDesc* table, const char* name) {
    if (table == nullptr || name == nullptr)
        return nullptr;
    for (KeyFieldDesc* k = table->keys; k != nullptr; k = k->next)
        if (k->name != nullptr && strcmp(k->name, name) == 0)
            return k;
    return nullptr;
}

TableDesc* ac_find_table(const TaskDesc* task, const char* name) {
    if (task == nullptr || name == nullptr)
        return nullptr;
    for (TableDesc* t = task->tables; t != nullptr; t = t->next)
        if (t->name != nullptr && strcasecmp(t->name, name) == 0)
            return t;
    return nullptr;
}

// The class is returned in place, not shifted, so it compares directly with the FC_ constants:
// flags 0x302 give 0x300, FC_TAGDESCR. A null field gives 0, which matches none of them.
uint32_t ac_field_class(const FieldDesc* field) {
    return field != nullptr ? (field->flags & FD_CLASS_MASK) : 0;
}

int ac_is_tag_or_const(int32_t type) {
    return type == ct_tagnum || type == ct_tagchar || type == ct_tagkey;
}

// Counts the conversions in text before using it as a format. "No %s" is used as it stands,
// whereas "%d", "%5s", two "%s" or none at all fall back to joining text and argument with a
// blank. The text must not be null.
void ac_format_text(char* out, size_t size, const char* text, const char* arg) {
    int conversions = 0;
    bool plain_s = true;
    for (const char* p = text; *p != 0; p++) {
        if (*p != '%')
            continue;
        // A doubled percent sign consumes no argument; skipping its second character keeps "%%s"
        // from being counted as a conversion.
        if (p[1] == '%') {
            p++;
            continue;
        }
        conversions++;
        // A lone "%" at the end of the text lands here too, since the terminator is not 's', and
        // so forces the fallback.
        if (p[1] != 's')
            plain_s = false;
    }
    if (conversions == 1 && plain_s)
        fmt_snprintf(out, size, text, arg);
    else
        fmt_snprintf(out, size, "%s %s", text, arg);
}
