// tge: change requests, their references, name lists and narrowing.
#include "cfgdb/tge.h"

#include "base/fmt.h"
#include "base/key.h"
#include "base/mem.h"
#include "base/tagname.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/elock.h"
#include "cfgdb/tgefile.h"

#include <cstdarg>
#include <cstring>

namespace {

// A copy of text behind a block of head bytes; null when memory is short.
void* alloc_with_text(size_t head, const char* text, char** where) {
    // The text sits directly behind the head bytes, so one gobj_mem_free of the block releases
    // both. A 3-character name behind a head of H bytes takes H + 4 bytes, the last one for the
    // terminator.
    size_t n = std::strlen(text);
    char* block = (char*)gobj_mem_alloc(head + n + 1);
    if (block == nullptr)
        return nullptr;
    *where = block + head;
    std::memcpy(*where, text, n + 1);
    return block;
}

char* dup_text(const char* text) {
    size_t n = std::strlen(text);
    char* copy = (char*)gobj_mem_alloc(n + 1);
    if (copy != nullptr)
        std::memcpy(copy, text, n + 1);
    return copy;
}

// Returns -1 after its box so that callers can write "return nomem();" as their whole failure
// path.
int nomem(void) {
    tge_error_box(tge_msg("nomem"));
    return -1;
}

// Checks one conversion "%[-+][width][.prec][l]c" at p (just behind "%");
// stores the conversion character and returns the position behind it.
const char* scan_conversion(const char* p, char* conv) {
    // At most one sign is taken, and either number may be missing: in "-8.3ld" the sign, 8, .3 and
    // l are passed over and d is stored.
    if (*p == '-' || *p == '+')
        p++;
    while (*p >= '0' && *p <= '9')
        p++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9')
            p++;
    }
    if (*p == 'l')
        p++;
    *conv = *p;
    // A text that ends inside a conversion leaves p on the terminator, so the caller's loop stops
    // there and does not run past the end.
    return *p != '\0' ? p + 1 : p;
}

// 1 when the conversions of text take the leading argument kinds given (a
// text conversion "s" for "s", an integer one for "d"); arguments left over
// are not used.
int format_matches(const char* text, const char* kinds) {
    // Counts the arguments consumed so far. With kinds "sd", the text "%s: %d" matches and so does
    // "%s", but "%d: %s" fails at its first conversion and "%s %d %d" at its third.
    size_t used = 0;
    for (const char* p = text; *p != '\0';) {
        if (*p++ != '%')
            continue;
        // A doubled percent sign prints one character and takes no argument, so used stays as it
        // is.
        if (*p == '%') {
            p++;
            continue;
        }
        char conv = 0;
        p = scan_conversion(p, &conv);
        // A conversion without an argument left would make the formatter read past the end of the
        // variable arguments, so the text is refused.
        if (kinds[used] == '\0')
            return 0;
        // strchr also finds the terminator of the set, so a conversion character of 0 has to be
        // excluded separately.
        bool is_int = std::strchr("diuxXoc", conv) != nullptr && conv != '\0';
        if ((kinds[used] == 's' && conv != 's') || (kinds[used] == 'd' && !is_int))
            return 0;
        used++;
    }
    return 1;
}

} // namespace

// ---- Formatting -----------------------------------------------------------------

char* tge_add_cause(char* text, size_t size, int err) {
    if (err == 0 || text == nullptr || size == 0)
        return text;
    // text must be terminated within size bytes, since size - n below is unsigned and would wrap
    // otherwise.
    size_t n = std::strlen(text);
    const bool stop = n > 0 && text[n - 1] == '.';
    // Lowering n along with the cut makes the cause start where the stop was: a text of 8
    // characters ending in "." continues at index 7, and the stop is put back behind the cause.
    if (stop)
        text[--n] = '\0';
    fmt_snprintf(text + n, size - n, ": %s%s", std::strerror(err), stop ? "." : "");
    return text;
}

char* tge_format(char* out, size_t size, const char* text, const char* kinds, ...) {
    if (out == nullptr || size == 0)
        return out;
    // Terminated before anything else is written, so out is a valid empty string from here on.
    out[0] = '\0';
    if (text == nullptr)
        text = "";
    va_list ap;
    va_start(ap, kinds);
    // The check has to come before the formatter runs, because a conversion that disagrees with
    // the pushed arguments would read them with the wrong type.
    if (format_matches(text, kinds)) {
        fmt_vsnprintf(out, size, text, ap);
    } else {
        // Not trusted as a format: the text and the arguments side by side.
        size_t len = (size_t)fmt_snprintf(out, size, "%s", text);
        // size - len is unsigned and would wrap once len passed size, so the loop ends as soon as
        // there is no room for another character.
        for (const char* k = kinds; *k != '\0' && len + 1 < size; k++) {
            if (*k == 's') {
                const char* arg = va_arg(ap, const char*);
                len += (size_t)fmt_snprintf(out + len, size - len, " %s", arg ? arg : "");
            } else {
                // Any kind other than "s" is read as an int. kinds must therefore describe the
                // pushed arguments exactly and in order, or later reads go wrong as well.
                len += (size_t)fmt_snprintf(out + len, size - len, " %d", va_arg(ap, int));
            }
        }
    }
    va_end(ap);
    return out;
}

// ---- Sessions -------------------------------------------------------------------

int tge_new_session(const char* root_dir, const char* app_dir, AcCatalogue* catalogue,
                    TagEditSession** out) {
    if (out == nullptr)
        return -1;
    *out = nullptr;
    if (root_dir == nullptr || app_dir == nullptr || catalogue == nullptr)
        return -1;
    TagEditSession* s = (TagEditSession*)gobj_mem_alloc(sizeof(TagEditSession));
    if (s == nullptr)
        return -1;
    // The two path pointers are stored without copying the text, so both strings and the catalogue
    // must outlive the session.
    s->root_dir = root_dir;
    s->app_dir = app_dir;
    s->catalogue = catalogue;
    *out = s;
    return 0;
}

void tge_free_session(TagEditSession* session) {
    gobj_mem_free(session);
}

// ---- Requests -------------------------------------------------------------------

int tge_prepare(TagEditSession* session, const char* name, TagChange** out) {
    if (out != nullptr)
        *out = nullptr;
    if (session == nullptr || name == nullptr || out == nullptr)
        return -1;
    // The lock is tested before the first read: the row and references gathered below are a
    // snapshot that another editor must not change while the request is in use.
    if ((elock_state() & ELOCK_ST_EXCL) == 0) {
        tge_error_box(tge_msg("e_nolock"));
        return -1;
    }
    TagRecord row;
    std::memset(&row, 0, sizeof row);
    if (tagdb_read_tag(nullptr, name, &row) != 0) {
        tagdb_error_box(tagdb_table(TAGDB_OBJECT));
        return -1;
    }
    TagChange* change = (TagChange*)gobj_mem_alloc(sizeof(TagChange));
    if (change == nullptr)
        return nomem();
    change->current = row;
    // The owner must be set before the references are collected, because tge_add_xref_item looks
    // up CTs through its catalogue and refuses a request without one.
    change->owner = session;
    // -3 is the success code here, the end of the walk. On anything else the message has already
    // been shown, and tge_free_change releases whatever lists and entries were built up to that
    // point.
    if (tge_collect_xrefs(change) != -3) {
        tge_free_change(&change);
        return -1;
    }
    *out = change;
    return 0;
}

int tge_collect_xrefs(TagChange* change) {
    if (change == nullptr)
        return -1;
    // The full lists must exist before the walk below, since each reference can only take names
    // away from them. Both functions show their own message and free their own list on failure.
    if (tge_list_domains(&change->domains) != 0 || tge_list_types(&change->types) != 0)
        return -1;
    uint16_t sizes[TGE_MAX_DIMS];
    int count = tagname_parse_dim_list(change->current.dimen, sizes, TGE_MAX_DIMS);
    // An empty dimension text or one that does not parse counts as no dimensions. Two sizes give
    // dim_count 2 and minimal sizes 1, 1, 0, 0 and so on, which the walk then raises.
    change->dim_count = (int16_t)(count > 0 ? count : 0);
    for (int i = 0; i < TGE_MAX_DIMS; i++)
        change->min_sizes[i] = i < change->dim_count ? 1 : 0;
    XrefRecord xref;
    int member = 0;
    int rc = tagdb_first_tag_xref(change->current.name, &xref, &member);
    while (rc == 0) {
        // No second box is needed on failure, as tge_add_xref_item has shown one. The record is
        // copied into the item, so the same xref buffer can serve the next step.
        if (tge_add_xref_item(change, &xref, member ? TGE_ITEM_MEMBER : 0) != 0)
            return -1;
        rc = tagdb_next_tag_xref(change->current.name, &xref, &member);
    }
    // Only a code other than 0 and -3 reaches this box, meaning the walk itself broke off and the
    // set of references is incomplete.
    if (rc != -3)
        tagdb_error_box(tagdb_table(TAGDB_XREF));
    return rc == -3 ? -3 : -1;
}

void tge_free_change(TagChange** change) {
    if (change == nullptr || *change == nullptr)
        return;
    TagChange* c = *change;
    // Each successor is saved before its entry is freed, and the head is moved on at once, so the
    // list never starts at a freed entry for longer than one step.
    while (c->tasks != nullptr) {
        TgeTaskWork* next = c->tasks->next;
        tge_free_task_work(c->tasks);
        c->tasks = next;
    }
    tge_free_name_list(&c->types);
    tge_free_name_list(&c->domains);
    if (c->log != nullptr)
        tge_close_file(c->log);
    // The session and the caller's user data are not owned by the request and stay alive.
    gobj_mem_free(c);
    *change = nullptr;
}

TagRecord* tge_current_record(TagChange* change) {
    return change != nullptr ? &change->current : nullptr;
}

void tge_set_user_data(TagChange* change, void* data) {
    if (change != nullptr)
        change->user = data;
}

void* tge_get_user_data(TagChange* change) {
    return change != nullptr ? change->user : nullptr;
}

int tge_allowed_types(TagChange* change, const char** names, int capacity) {
    return change != nullptr ? tge_names_to_array(change->types, names, capacity) : -1;
}

int tge_allowed_domains(TagChange* change, const char** names, int capacity) {
    return change != nullptr ? tge_names_to_array(change->domains, names, capacity) : -1;
}

int tge_add_xref_item(TagChange* change, const XrefRecord* xref, uint32_t flags) {
    // The owner is needed for its catalogue; a request made by tge_prepare has one.
    if (change == nullptr || xref == nullptr || change->owner == nullptr)
        return -1;
    char text[256];
    TableDesc* table = acm_find_table(change->owner->catalogue, xref->ctname);
    if (table == nullptr) {
        tge_error_box(tge_format(text, sizeof text, tge_msg("noct4xref"), "s", xref->ctname));
        return -1;
    }
    FieldDesc* field = cdb_find_field(table, xref->column);
    if (field == nullptr) {
        tge_error_box(
            tge_format(text, sizeof text, tge_msg("nocol4xref"), "ss", xref->column, xref->ctname));
        return -1;
    }
    // Narrowing starts after both lookups have succeeded, so a reference to an unknown CT or
    // column leaves the allowed types, domains and sizes untouched.
    tge_narrow_dims(change, xref->dimen);
    tge_narrow_domains(change, xref->domain);
    // For a member reference the field's keys concern the member's type, so they must not restrict
    // the type of the structure tag itself.
    if ((flags & TGE_ITEM_MEMBER) == 0)
        tge_narrow_types(change, field->keys);
    // A null result is passed down the three steps and tested once at the end. Entries added
    // before a failure stay in the request without items; iteration skips them and tge_free_change
    // frees them.
    TgeTaskWork* task = tge_task_work(&change->tasks, table->tagedit ? table->tagedit : "");
    TgeTableWork* entry = task != nullptr ? tge_table_work(&task->tables, table) : nullptr;
    TgeItem* item = entry != nullptr ? tge_new_item(xref, field, flags) : nullptr;
    if (item == nullptr)
        return nomem();
    tge_append_item(entry, item);
    return 0;
}

// ---- Task and CT entries --------------------------------------------------------------

TgeTaskWork* tge_new_task_work(const char* name) {
    char* where = nullptr;
    TgeTaskWork* t = (TgeTaskWork*)alloc_with_text(sizeof(TgeTaskWork), name ? name : "", &where);
    if (t != nullptr)
        t->name = where;
    return t;
}

void tge_free_task_work(TgeTaskWork* task) {
    if (task == nullptr)
        return;
    while (task->tables != nullptr) {
        TgeTableWork* next = task->tables->next;
        tge_free_table_work(task->tables);
        task->tables = next;
    }
    gobj_mem_free(task);
}

TgeTaskWork* tge_find_task_work(TgeTaskWork* list, const char* name) {
    if (name == nullptr)
        name = "";
    for (TgeTaskWork* t = list; t != nullptr; t = t->next)
        if (std::strcmp(t->name, name) == 0)
            return t;
    return nullptr;
}

TgeTaskWork* tge_task_work(TgeTaskWork** list, const char* name) {
    if (list == nullptr)
        return nullptr;
    if (name == nullptr)
        name = "";
    TgeTaskWork* found = tge_find_task_work(*list, name);
    if (found != nullptr)
        return found;
    TgeTaskWork* t = tge_new_task_work(name);
    if (t == nullptr)
        return nullptr;
    // The empty name goes to the front so that CTs without a program come first in iteration.
    // Adding "b", "" and "a" in that order gives "", "b", "a".
    if (name[0] == '\0') {
        t->next = *list;
        *list = t;
        return t;
    }
    TgeTaskWork** at = list;
    while (*at != nullptr)
        at = &(*at)->next;
    *at = t;
    return t;
}

TgeTableWork* tge_new_table_work(TableDesc* table) {
    TgeTableWork* e = (TgeTableWork*)gobj_mem_alloc(sizeof(TgeTableWork));
    if (e != nullptr)
        e->table = table;
    return e;
}

// Tables are compared by address, not by name, so callers must pass the same TableDesc for the
// same CT or its items end up in two entries.
TgeTableWork* tge_find_table_work(TgeTableWork* list, const TableDesc* table) {
    for (TgeTableWork* e = list; e != nullptr; e = e->next)
        if (e->table == table)
            return e;
    return nullptr;
}

// Frees the items but not the TableDesc, which the entry merely refers to.
void tge_free_table_work(TgeTableWork* entry) {
    if (entry == nullptr)
        return;
    while (entry->first != nullptr) {
        TgeItem* next = entry->first->next;
        tge_free_item(entry->first);
        entry->first = next;
    }
    gobj_mem_free(entry);
}

TgeTableWork* tge_table_work(TgeTableWork** list, TableDesc* table) {
    if (list == nullptr)
        return nullptr;
    TgeTableWork* found = tge_find_table_work(*list, table);
    if (found != nullptr)
        return found;
    TgeTableWork* e = tge_new_table_work(table);
    if (e == nullptr)
        return nullptr;
    // Walking the links rather than the entries lets an empty list and a filled one be extended by
    // the same assignment.
    TgeTableWork** at = list;
    while (*at != nullptr)
        at = &(*at)->next;
    *at = e;
    return e;
}

TgeItem* tge_new_item(const XrefRecord* xref, FieldDesc* field, uint32_t flags) {
    TgeItem* item = (TgeItem*)gobj_mem_alloc(sizeof(TgeItem));
    if (item == nullptr)
        return nullptr;
    // The row is copied by value, because tge_collect_xrefs overwrites its record with the next
    // reference.
    if (xref != nullptr)
        item->xref = *xref;
    item->field = field;
    item->flags = flags;
    return item;
}

// The entry takes ownership of the item and frees it later, so an item may be appended to one
// entry only. first and last are either both null or both set.
void tge_append_item(TgeTableWork* entry, TgeItem* item) {
    if (entry == nullptr || item == nullptr)
        return;
    item->next = nullptr;
    if (entry->last != nullptr)
        entry->last->next = item;
    else
        entry->first = item;
    entry->last = item;
    entry->count++;
}

void tge_free_item(TgeItem* item) {
    gobj_mem_free(item);
}

// ---- Item iteration ---------------------------------------------------------------

namespace {

// The first item at or after the current CT entry within the scope.
TgeItem* settle(TgeIter* it) {
    // Expects it->table at the first candidate and moves forward over entries without items. With
    // a first task holding CT X (no items) and CT Y (y1, y2) and a second holding CT Z (z1), a
    // full walk gives y1, y2, z1 and then null.
    for (;;) {
        for (; it->table != nullptr; it->table = it->table->next) {
            if (it->table->first != nullptr) {
                it->item = it->table->first;
                return it->item;
            }
            // Leaving here keeps a walk over a single CT from sliding into its neighbour when that
            // CT is empty.
            if (it->scope == TGE_SCOPE_TABLE)
                break;
        }
        // Reached when the CT entries of the task are used up. Only the full scope goes on to the
        // next task; clearing the item makes further tge_next_item calls return null too.
        if (it->scope != TGE_SCOPE_ALL || it->task == nullptr || it->task->next == nullptr) {
            it->item = nullptr;
            return nullptr;
        }
        it->task = it->task->next;
        it->table = it->task->tables;
    }
}

} // namespace

TgeItem* tge_first_item(TagChange* change, TgeIter* iter) {
    if (iter == nullptr)
        return nullptr;
    std::memset(iter, 0, sizeof *iter);
    iter->change = change;
    iter->scope = TGE_SCOPE_ALL;
    iter->task = change != nullptr ? change->tasks : nullptr;
    iter->table = iter->task != nullptr ? iter->task->tables : nullptr;
    // Without tasks the cleared iterator is already in its end state.
    return iter->task != nullptr ? settle(iter) : nullptr;
}

TgeItem* tge_first_task_item(TgeTaskWork* task, TgeIter* iter) {
    if (iter == nullptr)
        return nullptr;
    // Clearing the iterator leaves its request null: this walk depends on the task entry alone.
    std::memset(iter, 0, sizeof *iter);
    iter->scope = TGE_SCOPE_TASK;
    iter->task = task;
    iter->table = task != nullptr ? task->tables : nullptr;
    return settle(iter);
}

TgeItem* tge_first_table_item(TgeTableWork* table, TgeIter* iter) {
    if (iter == nullptr)
        return nullptr;
    std::memset(iter, 0, sizeof *iter);
    iter->scope = TGE_SCOPE_TABLE;
    iter->table = table;
    return settle(iter);
}

TgeItem* tge_next_item(TgeIter* iter) {
    // A null item marks a finished walk, so calling again after the end is harmless. The current
    // item is read to find its successor and must not be freed between calls.
    if (iter == nullptr || iter->item == nullptr)
        return nullptr;
    if (iter->item->next != nullptr) {
        iter->item = iter->item->next;
        return iter->item;
    }
    if (iter->scope == TGE_SCOPE_TABLE) {
        iter->item = nullptr;
        return nullptr;
    }
    // The table is known to be set, because the current item was found in it. settle then deals
    // with empty CTs and the change of task.
    iter->table = iter->table->next;
    return settle(iter);
}

// ---- Name lists --------------------------------------------------------------------

TgeName* tge_new_name(const char* name, const char* second) {
    char* where = nullptr;
    TgeName* e = (TgeName*)alloc_with_text(sizeof(TgeName), name ? name : "", &where);
    if (e == nullptr)
        return nullptr;
    e->name = where;
    if (second != nullptr) {
        // Unlike the name, the second text has a block of its own, which tge_free_name must
        // release separately. An empty text is copied as well; null alone means there is none.
        e->second = dup_text(second);
        if (e->second == nullptr) {
            gobj_mem_free(e);
            return nullptr;
        }
    }
    return e;
}

TgeName* tge_add_name(TgeName** list, const char* name, const char* second) {
    if (list == nullptr || name == nullptr)
        return nullptr;
    TgeName** at = list;
    // Stops at the link behind the last entry. When the name is already present its entry is
    // returned unchanged, and the second text passed in is ignored. If the new entry cannot be
    // made, null is stored in that link and the list stays as it was.
    for (; *at != nullptr; at = &(*at)->next)
        if (std::strcmp((*at)->name, name) == 0)
            return *at;
    *at = tge_new_name(name, second);
    return *at;
}

TgeName* tge_find_name(TgeName* list, const char* name) {
    if (name == nullptr)
        return nullptr;
    for (TgeName* e = list; e != nullptr; e = e->next)
        if (std::strcmp(e->name, name) == 0)
            return e;
    return nullptr;
}

int tge_remove_name(TgeName** list, const char* name) {
    if (list == nullptr || name == nullptr)
        return -1;
    // Working on links means the head needs no special case. The search ends at the first match,
    // which is enough because tge_add_name keeps names unique.
    for (TgeName** at = list; *at != nullptr; at = &(*at)->next) {
        if (std::strcmp((*at)->name, name) == 0) {
            TgeName* gone = *at;
            *at = gone->next;
            tge_free_name(gone);
            return 0;
        }
    }
    return -1;
}

void tge_free_name(TgeName* entry) {
    if (entry == nullptr)
        return;
    gobj_mem_free(entry->second);
    gobj_mem_free(entry);
}

void tge_free_name_list(TgeName** list) {
    if (list == nullptr)
        return;
    while (*list != nullptr) {
        TgeName* next = (*list)->next;
        tge_free_name(*list);
        *list = next;
    }
}

int tge_names_to_array(TgeName* list, const char** names, int capacity) {
    // names may be null to ask for the count alone. The pointers handed out refer into the entries
    // and become invalid once those are narrowed away or freed.
    if (names != nullptr)
        for (int i = 0; i < capacity; i++)
            names[i] = nullptr;
    int n = 0;
    for (TgeName* e = list; e != nullptr; e = e->next, n++)
        if (names != nullptr && n < capacity)
            names[n] = e->name;
    // The count may exceed capacity: 5 names with room for 3 fill three places and return 5, which
    // tells the caller that the array was too small.
    return n;
}

int tge_list_types(TgeName** out) {
    if (out == nullptr)
        return -1;
    char type[TGE_NAME_BUF];
    // *out must be null or a valid list, as names are appended to it; a failure frees the whole
    // list, including entries that were there before. An empty type table ends at once with -3 and
    // gives success.
    int rc = tagdb_first_type(nullptr, type);
    while (rc == 0) {
        if (tge_add_name(out, type, nullptr) == nullptr) {
            tge_free_name_list(out);
            return nomem();
        }
        rc = tagdb_next_type(nullptr, type);
    }
    if (rc != -3) {
        tge_free_name_list(out);
        tagdb_error_box(tagdb_table(TAGDB_TYPE));
        return -1;
    }
    return 0;
}

int tge_list_domains(TgeName** out) {
    if (out == nullptr)
        return -1;
    int rc = tagdb_first_domain(nullptr);
    while (rc == 0) {
        char name[17];
        char parent[TGE_NAME_BUF];
        if (tagdb_get_domain_attr(DOM_ATTR_NAME, name, sizeof name) != 0 ||
            tagdb_get_domain_attr(DOM_ATTR_PARENT, parent, sizeof parent) != 0) {
            // Forcing -1 sends an unreadable attribute into the failure branch below, which frees
            // the list and shows the box.
            rc = -1;
            break;
        }
        if (tge_add_name(out, name, parent) == nullptr) {
            tge_free_name_list(out);
            return nomem();
        }
        rc = tagdb_next_domain(nullptr);
    }
    if (rc != -3) {
        tge_free_name_list(out);
        tagdb_error_box(tagdb_table(TAGDB_DOMAIN));
        return -1;
    }
    return 0;
}

// ---- Narrowing ----------------------------------------------------------------------

void tge_keep_key_names(TgeName** list, const KeyValue* keys) {
    // An empty key list means the field sets no restriction, so it must not empty the list of
    // types.
    if (list == nullptr || keys == nullptr)
        return;
    // Repeated calls leave the intersection: from A, B, C, the keys A, C leave A, C, and the keys
    // B, C then leave C. After a removal the link already holds the next entry, so it is not
    // advanced.
    for (TgeName** at = list; *at != nullptr;) {
        bool known = false;
        for (const KeyValue* k = keys; k != nullptr && !known; k = k->next)
            known = std::strcmp(k->name, (*at)->name) == 0;
        if (known) {
            at = &(*at)->next;
        } else {
            TgeName* gone = *at;
            *at = gone->next;
            tge_free_name(gone);
        }
    }
}

int tge_domain_under(TgeName* list, const char* ancestor, const char* domain) {
    if (ancestor == nullptr || domain == nullptr)
        return 0;
    // A domain missing from the list gives null here and the answer 0.
    TgeName* e = tge_find_name(list, domain);
    // Every step goes one level up; more steps than entries means a cycle.
    int steps = 0;
    for (TgeName* n = list; n != nullptr; n = n->next)
        steps++;
    // In a list of two entries that name each other as parent, a search for a third name ends
    // after two rounds.
    while (e != nullptr && steps-- > 0) {
        if (e->second == nullptr || e->second[0] == '\0')
            return 0;
        // The parent text is compared before it is looked up, so the ancestor is found even when
        // it has no entry of its own.
        if (std::strcmp(e->second, ancestor) == 0)
            return 1;
        e = tge_find_name(list, e->second);
    }
    return 0;
}

void tge_prune_domains(TgeName** list, const char* domain) {
    if (list == nullptr || domain == nullptr)
        return;
    // Mark first, remove afterwards: the parent texts are needed to the end.
    for (TgeName* e = *list; e != nullptr; e = e->next)
        e->mark = std::strcmp(e->name, domain) != 0 && tge_domain_under(*list, domain, e->name);
    // With B below A and C below B, pruning for A marks both. Had B been removed before C was
    // tested, C's way up would have ended at the missing B and C would have stayed.
    for (TgeName** at = list; *at != nullptr;) {
        if ((*at)->mark) {
            TgeName* gone = *at;
            *at = gone->next;
            tge_free_name(gone);
        } else {
            at = &(*at)->next;
        }
    }
}

void tge_min_dims(uint16_t* min_sizes, const char* subscripts) {
    if (min_sizes == nullptr || subscripts == nullptr || subscripts[0] == '\0')
        return;
    uint16_t values[TGE_MAX_DIMS];
    int n = tagname_parse_subscripts(subscripts, values, TGE_MAX_DIMS);
    // On a subscript text that does not parse the values are not used, and the sizes stay as they
    // are.
    if (n < 0)
        return;
    // Subscripts count from 0, so index 3 needs size 4: sizes 1, 1 with subscripts 3, 0 become 4,
    // 1. Sizes are never lowered, so after all references each holds the largest need.
    for (int i = 0; i < n && i < TGE_MAX_DIMS; i++)
        if (min_sizes[i] < values[i] + 1)
            min_sizes[i] = (uint16_t)(values[i] + 1);
}

void tge_narrow_dims(TagChange* change, const char* subscripts) {
    if (change != nullptr)
        tge_min_dims(change->min_sizes, subscripts);
}

void tge_narrow_domains(TagChange* change, const char* domain) {
    if (change != nullptr)
        tge_prune_domains(&change->domains, domain);
}

void tge_narrow_types(TagChange* change, const KeyValue* keys) {
    if (change != nullptr)
        tge_keep_key_names(&change->types, keys);
}
