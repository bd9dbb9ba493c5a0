// sec_class: security classes and their use counts (see sec_class.h).
#include "cfgdb/sec_class.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/mem.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"

namespace {

// One queued use-count change.
struct SecUseEntry {
    SecUseEntry* next;                 // next entry of the queue
    // Changes for the same class, domain and drawing share one entry: +1, +1, -1 leaves a delta of
    // 1. An entry whose delta comes back to 0 stays queued until it is applied or discarded.
    int32_t delta;                     // sum of the queued +1 and -1
    char name[SEC_CLASS_NAME_MAX + 1]; // class name
    char domain[SEC_DOMAIN_MAX + 1];   // domain of the drawing
    char path[SEC_DRAWING_MAX + 1];    // drawing path
};

// The columns of the class table.
struct ClassColumns {
    FieldDesc* name;   // NAME
    FieldDesc* logop;  // LOGOP
    FieldDesc* logerr; // LOGERR
    FieldDesc* use;    // USE
    FieldDesc* erract; // ERRACT
};

// Null means nothing is loaded; sec_classes_load uses this pointer to tell whether it has already
// run.
TaskDesc* g_class_task = nullptr; // gclasses.ac
TaskDesc* g_user_task = nullptr;  // uclasses.ac
AcCatalogue* g_catalogue = nullptr;
// True while g_cols holds valid column pointers. It stays true when the table is closed and
// reopened, because the table description remains.
bool g_bound = false;
ClassColumns g_cols = {};
// Kept because the tables are opened at first use, long after sec_classes_load has returned.
char g_app_dir[512] = {};

// Snapshot of the class table in table order; only the first g_count rows are valid, and each
// reload replaces them.
SecClassRow g_cache[SEC_CLASS_MAX];
int g_count = 0;
// Index in g_cache of the row last handed out by the first/next walk.
int g_cursor = 0;
// The walk returns copies in two separate buffers, so the first row stays readable while later
// rows are fetched; each further step overwrites g_next_row.
SecClassRow g_first_row;
SecClassRow g_next_row;

// Lives in this process's memory only: a queued change reaches the table when one of the apply
// functions runs.
SecUseEntry* g_queue = nullptr;

// The columns of the operator-class table (bound when user is set).
struct UserColumns {
    FieldDesc* user; // USERNAME
    FieldDesc* cls;  // CLASSNAME
};
UserColumns g_user_cols = {};

// out must have room for max + 1 bytes. A null text gives an empty string, and a longer text is
// cut without an error.
void copy_cut(char* out, const char* text, size_t max) {
    size_t n = text == nullptr ? 0 : strnlen(text, max);
    if (n > 0) {
        std::memcpy(out, text, n);
    }
    out[n] = '\0';
}

// Folds A to Z only and ignores the locale, so names compare alike in every program that shares
// the table.
int lower(int c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// Compares the first max characters of a and b ignoring letter case.
bool same_nocase(const char* a, const char* b, size_t max) {
    // Texts that agree in their first max characters count as equal, whatever follows. A name cut
    // by copy_cut to the same max therefore still matches its uncut form.
    for (size_t i = 0; i < max; i++) {
        int ca = lower(static_cast<unsigned char>(a[i]));
        int cb = lower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return false;
        }
        if (ca == 0) {
            return true;
        }
    }
    return true;
}

TableDesc* class_table() {
    return g_class_task != nullptr ? g_class_task->tables : nullptr;
}

// Opens the class table, creating its files when missing.  The tag
// database's counted open serves the same purpose; the class table needs
// no more than the table layer's open.
int class_table_open(TableDesc* table, const char* dir) {
    return cdb_open(table, dir, 1);
}

void class_table_close(TableDesc* table) {
    if (table != nullptr && table->open != nullptr) {
        cdb_close(table);
    }
}

// Opens the class table and finds its columns, once.
int bind_columns() {
    if (g_bound) {
        // A failed write bracket may have closed the table: open it again.
        TableDesc* table = class_table();
        // The condition is "already open, or opened now"; g_cols is not looked up again.
        return table->open != nullptr || class_table_open(table, g_app_dir) == 0 ? 0 : -1;
    }
    TableDesc* table = class_table();
    if (table == nullptr || class_table_open(table, g_app_dir) != 0) {
        return -1;
    }
    ClassColumns c = {cdb_find_field(table, "NAME"), cdb_find_field(table, "LOGOP"),
                      cdb_find_field(table, "LOGERR"), cdb_find_field(table, "USE"),
                      cdb_find_field(table, "ERRACT")};
    // All five columns are required. On a miss the table is closed and g_bound stays false, so the
    // next call starts from the beginning.
    if (c.name == nullptr || c.logop == nullptr || c.logerr == nullptr || c.use == nullptr ||
        c.erract == nullptr) {
        class_table_close(table);
        return -1;
    }
    g_cols = c;
    g_bound = true;
    return 0;
}

const char* value_of(const FieldDesc* f) {
    return f->value != nullptr ? f->value : "";
}

// The current record's class.
void row_from_record(SecClassRow* row) {
    copy_cut(row->name, value_of(g_cols.name), SEC_CLASS_NAME_MAX);
    row->use_count = static_cast<int32_t>(std::strtol(value_of(g_cols.use), nullptr, 10));
    // These three columns hold key words; the field's key list turns them into numbers here, and
    // write_class turns the numbers back into words.
    row->logop = static_cast<int16_t>(cdb_key_number(g_cols.logop->keys, value_of(g_cols.logop)));
    row->logerr =
        static_cast<int16_t>(cdb_key_number(g_cols.logerr->keys, value_of(g_cols.logerr)));
    row->erract =
        static_cast<int16_t>(cdb_key_number(g_cols.erract->keys, value_of(g_cols.erract)));
}

// Rebuilds the cache from the table.  0 or -1.
int reload() {
    if (g_class_task == nullptr || bind_columns() != 0) {
        return -1;
    }
    TableDesc* table = class_table();
    if (cdb_lock(table) != 0) {
        return -1;
    }
    int rc = cdb_first(table);
    if (rc == 0) {
        rc = cdb_fetch(table);
    }
    // The old cache is given up only once the table is open and locked. A read failure after this
    // point leaves a partial cache and returns -1.
    g_count = 0;
    // Rows beyond SEC_CLASS_MAX are not cached. Any end code other than -1 is the normal end of
    // the table.
    while (rc == 0 && g_count < SEC_CLASS_MAX) {
        row_from_record(&g_cache[g_count++]);
        rc = cdb_next(table);
    }
    cdb_unlock(table);
    return rc == -1 ? -1 : 0;
}

// The returned index holds only until the next reload.
int find_cached(const char* name) {
    for (int i = 0; i < g_count; i++) {
        if (same_nocase(g_cache[i].name, name, SEC_CLASS_NAME_MAX)) {
            return i;
        }
    }
    return -1;
}

// Positions on the row of the class (walking from the first row).  0 found,
// 18 none, -1 failure.
int seek_class(TableDesc* table, const char* name) {
    // The row found becomes the table's current record, which the caller then reads, rewrites or
    // deletes. Callers therefore seek inside their write bracket.
    int rc = cdb_first(table);
    if (rc == 0) {
        rc = cdb_fetch(table);
    }
    while (rc == 0) {
        if (same_nocase(value_of(g_cols.name), name, SEC_CLASS_NAME_MAX)) {
            return 0;
        }
        rc = cdb_next(table);
    }
    return rc == -1 ? -1 : 18;
}

// How write_class treats the use count of the row.
enum CountMode {
    COUNT_SET,   // store row->use_count
    COUNT_DELTA, // store the count read from the row in the bracket plus delta, at least 0
};

// Writes a class row inside one write bracket: replaces the row of that
// name (ignoring case) or appends one.  The table layer's result.
int write_class(const SecClassRow* row, CountMode mode, int32_t delta) {
    TableDesc* table = class_table();
    // The row is sought after the bracket begins, so a delta is added to the count stored now and
    // not to the cached one. Each later way out either cancels or ends the bracket.
    if (cdb_begin_write(table) != 0) {
        return -1;
    }
    int rc = seek_class(table, row->name);
    if (rc == -1) {
        cdb_cancel_write(table);
        return -1;
    }
    bool found = rc == 0;
    // Held in 64 bits so that a sum past INT32_MAX is limited rather than wrapped. A stored count
    // of 1 with a delta of -3 gives -2, which is stored as 0.
    int64_t count = row->use_count;
    if (mode == COUNT_DELTA) {
        // If the row has gone since the cache was read, the cached count is the base and the row
        // is appended again with its cached settings.
        count = found ? std::strtol(value_of(g_cols.use), nullptr, 10) : row->use_count;
        count += delta;
        if (count < 0) {
            count = 0;
        }
        if (count > INT32_MAX) {
            count = INT32_MAX;
        }
    }
    char use[24];
    std::snprintf(use, sizeof use, "%ld", static_cast<long>(count));
    // A count change on an existing row sets USE alone, so settings changed by another program
    // since the last reload are not overwritten with cached ones.
    if (mode == COUNT_SET || !found) {
        cdb_set_field_text(table, "NAME", row->name);
        cdb_set_field_text(table, "LOGOP", cdb_key_name(g_cols.logop->keys, row->logop));
        cdb_set_field_text(table, "LOGERR", cdb_key_name(g_cols.logerr->keys, row->logerr));
        cdb_set_field_text(table, "ERRACT", cdb_key_name(g_cols.erract->keys, row->erract));
    }
    cdb_set_field_text(table, "USE", use);
    if (found) {
        rc = cdb_write_fields(table);
    } else {
        cdb_set_key_value(table, "NAME", row->name);
        rc = cdb_append(table);
    }
    if (rc != 0) {
        cdb_cancel_write(table);
        return rc;
    }
    return cdb_end_write(table);
}

// ---- Queue -------------------------------------------------------------------------

bool entry_matches(const SecUseEntry* e, const char* name, const char* domain, const char* path) {
    // A null name matches every class, which sec_class_use_discard relies on. domain and path must
    // not be null; callers replace null with an empty string first.
    return (name == nullptr || same_nocase(e->name, name, SEC_CLASS_NAME_MAX)) &&
           same_nocase(e->domain, domain, SEC_DOMAIN_MAX) &&
           same_nocase(e->path, path, SEC_DRAWING_MAX);
}

int queue_change(const char* name, const char* domain, const char* path, int32_t delta) {
    if (name == nullptr) {
        return -1;
    }
    domain = domain != nullptr ? domain : "";
    path = path != nullptr ? path : "";
    // at points to the link rather than to the entry, so a walk without a match stops at the null
    // link where the new entry is attached, even when the queue is empty.
    SecUseEntry** at = &g_queue;
    for (; *at != nullptr; at = &(*at)->next) {
        if (entry_matches(*at, name, domain, path)) {
            (*at)->delta += delta;
            return 0;
        }
    }
    SecUseEntry* e = static_cast<SecUseEntry*>(gobj_mem_alloc(sizeof(SecUseEntry)));
    if (e == nullptr) {
        return -1;
    }
    copy_cut(e->name, name, SEC_CLASS_NAME_MAX);
    copy_cut(e->domain, domain, SEC_DOMAIN_MAX);
    copy_cut(e->path, path, SEC_DRAWING_MAX);
    e->delta = delta;
    *at = e;
    return 0;
}

// Unlinks and frees the entry.
void drop_entry(SecUseEntry* entry) {
    // Finds the entry by address, not by content; an entry that is not in the queue is left alone.
    for (SecUseEntry** at = &g_queue; *at != nullptr; at = &(*at)->next) {
        if (*at == entry) {
            *at = entry->next;
            gobj_mem_free(entry);
            return;
        }
    }
}

void free_queue() {
    while (g_queue != nullptr) {
        SecUseEntry* next = g_queue->next;
        gobj_mem_free(g_queue);
        g_queue = next;
    }
}

void free_tasks() {
    for (TaskDesc** task : {&g_class_task, &g_user_task}) {
        if (*task == nullptr) {
            continue;
        }
        // The catalogue refers to the task, so it is detached before its memory goes. Tables must
        // be closed and column pointers dropped by then.
        if (g_catalogue != nullptr) {
            acm_detach_task(g_catalogue, *task);
        }
        // Frees what the description holds; the TaskDesc block itself is freed next. Setting the
        // pointer to null lets sec_classes_load run again.
        ac_free_task(*task);
        gobj_mem_free(*task);
        *task = nullptr;
    }
    g_catalogue = nullptr;
}

} // namespace

// Loads the two table descriptions without opening a table. A second call returns 0 and ignores
// its arguments until sec_classes_free has run.
int sec_classes_load(AcCatalogue* catalogue, const char* root, const char* app_dir) {
    if (g_class_task != nullptr) {
        return 0;
    }
    copy_cut(g_app_dir, app_dir, sizeof g_app_dir - 1);
    g_class_task = static_cast<TaskDesc*>(ac_calloc(sizeof(TaskDesc)));
    g_user_task = static_cast<TaskDesc*>(ac_calloc(sizeof(TaskDesc)));
    if (g_class_task == nullptr || g_user_task == nullptr ||
        ac_load_file(root, "gclasses.ac", g_class_task) != 0 ||
        ac_load_file(root, "uclasses.ac", g_user_task) != 0) {
        free_tasks();
        return -1;
    }
    if (catalogue != nullptr) {
        // Set before the entries are added, so that free_tasks can detach the first task when
        // adding the second fails.
        g_catalogue = catalogue;
        if (acm_add_entry(catalogue, g_class_task, 0) == nullptr ||
            acm_add_entry(catalogue, g_user_task, 0) == nullptr) {
            free_tasks();
            return -1;
        }
    }
    return 0;
}

// The order matters: tables are closed while their descriptions still exist, then the column
// pointers are cleared, then the tasks are freed. Use-count changes not yet applied are lost.
void sec_classes_free(void) {
    if (g_bound) {
        class_table_close(class_table());
    }
    if (g_user_task != nullptr) {
        class_table_close(g_user_task->tables);
    }
    g_user_cols = {};
    g_bound = false;
    g_cols = {};
    g_count = 0;
    g_cursor = 0;
    free_tasks();
    free_queue();
}

int sec_class_count(void) {
    return reload() != 0 ? -1 : g_count;
}

// Takes a fresh snapshot and starts the walk; sec_class_next_row continues on that snapshot.
const SecClassRow* sec_class_first_row(void) {
    if (reload() != 0 || g_count == 0) {
        return nullptr;
    }
    g_cursor = 0;
    g_first_row = g_cache[0];
    return &g_first_row;
}

// Does not reload. With 3 rows, two calls after the first row return rows 1 and 2, and the third
// finds 3 >= 3 and returns null. A call that reloads in between, such as sec_class_get, can change
// the rows under the cursor.
const SecClassRow* sec_class_next_row(void) {
    if (g_cursor + 1 >= g_count) {
        return nullptr;
    }
    g_cursor++;
    g_next_row = g_cache[g_cursor];
    return &g_next_row;
}

// row->name is the search key; on success the whole row is overwritten, on failure it is
// untouched.
int sec_class_get(SecClassRow* row) {
    if (row == nullptr || reload() != 0) {
        return -1;
    }
    int i = find_cached(row->name);
    if (i < 0) {
        return -1;
    }
    *row = g_cache[i];
    return 0;
}

int sec_class_put(const SecClassRow* row) {
    if (row == nullptr || reload() != 0) {
        return -1;
    }
    // A copy, so that the name can be terminated without writing to the caller's row.
    SecClassRow copy = *row;
    copy.name[SEC_CLASS_NAME_MAX] = '\0';
    int i = find_cached(copy.name);
    if (i < 0) {
        // A new class beyond the cache's capacity is refused before anything is written.
        if (g_count >= SEC_CLASS_MAX) {
            return -1;
        }
        i = g_count++;
    }
    g_cache[i] = copy;
    int rc = write_class(&copy, COUNT_SET, 0);
    // Brings the cache back in line with the table, which also undoes the cache change above when
    // the write failed.
    reload();
    return rc;
}

int sec_class_delete(const char* name) {
    if (name == nullptr || reload() != 0) {
        return -1;
    }
    TableDesc* table = class_table();
    if (cdb_begin_write(table) != 0) {
        return -1;
    }
    // A missing class gives 18; the bracket is then ended normally and 18 is returned. Queued
    // changes and operator rows that name the class are not touched here.
    int rc = seek_class(table, name);
    if (rc == 0) {
        rc = cdb_delete(table);
    }
    if (rc == -1) {
        cdb_cancel_write(table);
    } else if (cdb_end_write(table) != 0) {
        rc = -1;
    }
    reload();
    return rc;
}

// Only queues the change; whether the class exists is not checked here.
int sec_class_use_add(const char* name, const char* domain, const char* drawing) {
    return queue_change(name, domain, drawing, 1);
}

int sec_class_use_remove(const char* name, const char* domain, const char* drawing) {
    return queue_change(name, domain, drawing, -1);
}

int sec_class_use_apply(const char* domain, const char* drawing) {
    if (g_queue == nullptr) {
        return 0;
    }
    domain = domain != nullptr ? domain : "";
    drawing = drawing != nullptr ? drawing : "";
    if (reload() != 0) {
        return -1;
    }
    // The walk goes over the classes, not the queue, so an entry whose class is not in the table
    // stays queued.
    for (int i = 0; i < g_count; i++) {
        SecUseEntry* e = g_queue;
        while (e != nullptr && !entry_matches(e, g_cache[i].name, domain, drawing)) {
            e = e->next;
        }
        if (e == nullptr) {
            continue;
        }
        int rc = write_class(&g_cache[i], COUNT_DELTA, e->delta);
        if (rc != 0) {
            return rc; // the entry stays queued for a later commit
        }
        // Dropped only after its write succeeded. If a later class fails, a repeated call does not
        // count the finished ones twice.
        drop_entry(e);
    }
    reload();
    return 0;
}

int sec_class_use_discard(const char* domain, const char* drawing) {
    domain = domain != nullptr ? domain : "";
    drawing = drawing != nullptr ? drawing : "";
    SecUseEntry** at = &g_queue;
    // After a removal at stays where it is, since the link now leads to the following entry.
    while (*at != nullptr) {
        if (entry_matches(*at, nullptr, domain, drawing)) {
            SecUseEntry* e = *at;
            *at = e->next;
            gobj_mem_free(e);
        } else {
            at = &(*at)->next;
        }
    }
    return 0;
}

int sec_class_use_apply_all(void) {
    if (g_queue == nullptr) {
        return 0;
    }
    if (reload() != 0) {
        return -1;
    }
    for (int i = 0; i < g_count; i++) {
        // Changes from all drawings are summed before the limit at 0 applies. With a stored count
        // of 0, -1 and +1 give 0; written one by one in that order they would give 1.
        int32_t delta = 0;
        for (SecUseEntry* e = g_queue; e != nullptr; e = e->next) {
            if (same_nocase(e->name, g_cache[i].name, SEC_CLASS_NAME_MAX)) {
                delta += e->delta;
            }
        }
        int rc = write_class(&g_cache[i], COUNT_DELTA, delta);
        if (rc != 0) {
            return rc; // the entries stay queued for a later commit
        }
        // Removes exactly the entries that went into the sum, using the same name comparison.
        SecUseEntry** at = &g_queue;
        while (*at != nullptr) {
            if (same_nocase((*at)->name, g_cache[i].name, SEC_CLASS_NAME_MAX)) {
                SecUseEntry* e = *at;
                *at = e->next;
                gobj_mem_free(e);
            } else {
                at = &(*at)->next;
            }
        }
    }
    reload();
    return 0;
}

// ---- Operator classes --------------------------------------------------------------

namespace {

// Opens the operator-class table (made when missing) and finds its columns.
TableDesc* user_table() {
    TableDesc* table = g_user_task != nullptr ? g_user_task->tables : nullptr;
    if (table == nullptr || (table->open == nullptr && class_table_open(table, g_app_dir) != 0)) {
        return nullptr;
    }
    // Both pointers are set together, so testing user is enough to know that the columns are
    // bound.
    if (g_user_cols.user == nullptr) {
        UserColumns c = {cdb_find_field(table, "USERNAME"), cdb_find_field(table, "CLASSNAME")};
        if (c.user == nullptr || c.cls == nullptr) {
            class_table_close(table);
            return nullptr;
        }
        g_user_cols = c;
    }
    return table;
}

// Positions on the next row (from the first when first) of user and, when
// given, class: 0 found, 18 none, -1 failure.
int seek_user_row(TableDesc* table, const char* user, const char* cls, bool first) {
    int rc = first ? cdb_first(table) : cdb_next(table);
    if (rc == 0) {
        rc = cdb_fetch(table);
    }
    while (rc == 0) {
        // User names are compared over SEC_CLASS_NAME_MAX characters too, so names that differ
        // only beyond that length count as the same user.
        if (same_nocase(value_of(g_user_cols.user), user, SEC_CLASS_NAME_MAX) &&
            (cls == nullptr || same_nocase(value_of(g_user_cols.cls), cls, SEC_CLASS_NAME_MAX))) {
            return 0;
        }
        rc = cdb_next(table);
    }
    return rc == -1 ? -1 : 18;
}

} // namespace

int sec_user_classes(const char* user, char (*names)[SEC_CLASS_NAME_MAX + 1], int max) {
    TableDesc* table = user != nullptr ? user_table() : nullptr;
    if (table == nullptr || cdb_lock(table) != 0) {
        return -1;
    }
    int count = 0;
    int rc = seek_user_row(table, user, nullptr, true);
    while (rc == 0) {
        // Counting goes on after the array is full: with 5 rows and max 3, three names are filled
        // and 5 is returned. Passing null for names just counts.
        if (names != nullptr && count < max) {
            copy_cut(names[count], value_of(g_user_cols.cls), SEC_CLASS_NAME_MAX);
            cdb_rtrim(names[count]);
        }
        count++;
        rc = seek_user_row(table, user, nullptr, false);
    }
    cdb_unlock(table);
    return rc == -1 ? -1 : count;
}

int sec_user_class_add(const char* user, const char* cls) {
    if (user == nullptr || cls == nullptr || reload() != 0) {
        return -1;
    }
    // The class must exist, else the result is 18. The index stays valid below because nothing
    // reloads before the append.
    const int at = find_cached(cls);
    if (at < 0) {
        return 18;
    }
    TableDesc* table = user_table();
    if (table == nullptr || cdb_begin_write(table) != 0) {
        return -1;
    }
    int rc = seek_user_row(table, user, cls, true);
    // Only 18, no such row, lets the append go ahead; an existing pair gives 17, so a user holds a
    // class once.
    if (rc != 18) {
        cdb_cancel_write(table);
        return rc == 0 ? 17 : -1;
    }
    cdb_set_field_text(table, "USERNAME", user);
    // Stores the class name as the class table spells it, not as the caller typed it.
    cdb_set_field_text(table, "CLASSNAME", g_cache[at].name);
    cdb_set_key_value(table, "USERNAME", user);
    cdb_set_key_value(table, "CLASSNAME", g_cache[at].name);
    rc = cdb_append(table);
    if (rc != 0) {
        cdb_cancel_write(table);
        return rc;
    }
    return cdb_end_write(table);
}

int sec_user_class_remove(const char* user, const char* cls) {
    TableDesc* table = user != nullptr ? user_table() : nullptr;
    if (table == nullptr || cdb_begin_write(table) != 0) {
        return -1;
    }
    int removed = 0;
    // A null cls removes every class row of the user.
    int rc = seek_user_row(table, user, cls, true);
    while (rc == 0) {
        if (cdb_delete(table) != 0) {
            cdb_cancel_write(table);
            return -1;
        }
        removed++;
        // Searches from the first row again, so the loop does not depend on where the deletion
        // leaves the table's position.
        rc = seek_user_row(table, user, cls, true);
    }
    if (rc == -1) {
        cdb_cancel_write(table);
        return -1;
    }
    // Finding nothing is reported as 18 only when a particular class was asked for; a user without
    // any rows gives 0.
    if (removed == 0) {
        cdb_cancel_write(table);
        return cls != nullptr ? 18 : 0;
    }
    return cdb_end_write(table);
}
