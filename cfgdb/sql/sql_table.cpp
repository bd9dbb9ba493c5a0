// sql_table: open tables, queries and the file-slot budget.
#include "cfgdb/sql/sql_table.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/os.h"
#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_parse.h"
#include "cfgdb/sql/sql_scan.h"
#include "cfgdb/sql/sql_session.h"
#include "cfgdb/sql/sql_value.h"
#include "platform/dbf/dbf.h"

namespace {

constexpr int MIN_SLOTS = 40;
constexpr int MAX_SLOTS = 200;

// One entry per open table that was granted a slot; null until the first sv_take_slot call
// allocates it, so the slot functions test it before indexing.
SqlFileSlot* g_slots = nullptr;
int g_slot_count = MIN_SLOTS;
// Files still free to take. Taking a slot subtracts its file count and freeing it adds the same
// count back, so this plus the counts of the held entries stays equal to g_slot_count.
int g_budget = MIN_SLOTS;
// The entry taken last. lru_entry passes over it, so the newest table is not the next one closed
// for room.
int g_current_slot = -1;
uint64_t g_sequence = 0;
int g_idle_check = 0;
int g_idle_time = 900;
// Time of the last idle sweep; 0 means that no sweep interval has started yet.
int64_t g_last_sweep = 0;
int g_close_check = 0;

bool allocate_slots() {
    if (g_slots)
        return true;
    g_slots = static_cast<SqlFileSlot*>(
        std::calloc(static_cast<size_t>(g_slot_count), sizeof(SqlFileSlot)));
    if (!g_slots)
        return false;
    // calloc leaves files at 0, which would read as a held entry, so every entry has to be marked
    // free with -1 here.
    for (int i = 0; i < g_slot_count; ++i)
        g_slots[i].files = -1;
    g_budget = g_slot_count;
    return true;
}

bool is_role(const SqlTable* t, const char* role) {
    return std::strcmp(t->role, role) == 0;
}

void unlink_table(SqlDatabase* db, SqlTable* t) {
    if (!db)
        return;
    // Walking the address of the link treats the list head like any other node. A table that is
    // not in the list changes nothing except its own next pointer.
    SqlTable** p = &db->tables;
    while (*p && *p != t)
        p = &(*p)->next;
    if (*p)
        *p = t->next;
    t->next = nullptr;
}

// Least recently used entry that may be closed for slot pressure; -1 none.
int lru_entry() {
    int best = -1;
    for (int i = 0; i < g_slot_count; ++i) {
        const SqlFileSlot& s = g_slots[i];
        // An entry without a table has been taken but not yet bound by sv_touch_slot, so there is
        // nothing to close for it yet.
        if (s.files < 0 || i == g_current_slot || !s.table || is_role(s.table, SQL_ROLE_SYSTEM))
            continue;
        // The order of use: finer than the seconds of last_use, same order.
        if (best < 0 || s.sequence < g_slots[best].sequence)
            best = i;
    }
    return best;
}

// save_counters prints counters as unsigned 32-bit numbers, and the cast here turns them back. A
// stored 4294967295 comes back as -1, and text without digits gives 0.
int read_counter(const char* word) {
    return static_cast<int>(std::strtoul(word, nullptr, 10));
}

// Writes the catalogue's changed current row and flushes it: 0, or
// SQLERR_KIT naming the catalogue (the row's change then dropped from the
// buffer, so that no later move writes it back).
int write_catalogue_row(SqlDatabase* db, SqlTable* cat) {
    if (dbf_write(cat->data, 0) == 0 && dbf_flush(cat->data) == 0)
        return 0;
    char path[PATH_MAX];
    sv_db_path(db, SQL_CAT_FILE, path, sizeof path);
    int rc = sv_kit_failure_on(path);
    dbf_changed(cat->data, 0);
    return rc;
}

// Marks the catalogue's current row open inside a journal of its own: 0,
// or SQLERR_KIT naming the catalogue (nothing of the mark kept).
int mark_open(SqlDatabase* db, SqlTable* cat) {
    // Built up front because a failed begin and a failed commit both report it.
    char path[PATH_MAX];
    sv_db_path(db, SQL_CAT_FILE, path, sizeof path);
    if (dbf_journal_begin(cat->data) != 0)
        return sv_kit_failure_on(path);
    dbf_field_assign(cat->data, SQL_CF_UNIQFLAG, "T");
    int rc = write_catalogue_row(db, cat);
    if (rc == 0 && dbf_journal_commit(cat->data) != 0)
        rc = sv_kit_failure_on(path); // the commit rolled the mark back
    if (rc != 0)
        dbf_journal_rollback(cat->data);
    return rc;
}

// Loads a table from its catalogue rows: 0 with it in *out, or the code
// (SQLERR_TBLNOTFOUND when the catalogue has no row for it).
int load_table(SqlDatabase* db, const char* name, SqlTable** out) {
    *out = nullptr;
    // The steps depend on each other: read the table's catalogue row, count its index rows, take a
    // slot for all the files, open them, then mark the row open. Each walk over index rows moves
    // the catalogue's position, so values of the table row are read before the first walk.
    SqlTable* cat = db->catalogue;
    // The lookup returns a negative code for a real failure and a positive value when there is no
    // such row; only the second becomes SQLERR_TBLNOTFOUND.
    int r = sv_cat_find_table_code(cat, name);
    if (r != 0)
        return r < 0 ? r : SQLERR_TBLNOTFOUND;
    // A "T" still standing here means the row was marked open and never got the "F" that
    // save_counters writes at the close.
    if (g_close_check && dbf_field_text(cat->data, SQL_CF_UNIQFLAG)[0] == 'T')
        return SQLERR_CORRDBF;
    int32_t max = 0, last = 0;
    const char* exp = dbf_field_text(cat->data, SQL_CF_INDX_EXP);
    if (std::strncmp(exp, "MAXREC", 6) == 0) {
        char w1[64] = "", w2[64] = "", w3[64] = "";
        // All three words must be present, or both counters stay 0. "MAXREC 500 120" gives a ring
        // of 500 records with record 120 written last.
        if (std::sscanf(exp, "%63s %63s %63s", w1, w2, w3) == 3) {
            max = read_counter(w2);
            last = read_counter(w3);
        }
    }
    char file[13];
    sv_cat_word(cat, SQL_CF_TFILE, file, sizeof file);
    if (!sv_plain_file_name(file)) {
        // A catalogue row naming a file outside the directory.
        dbf_unlock(cat->data); // only read
        return SQLERR_NODBFILE;
    }
    // The rows are counted before anything is opened because the slot request and the index array
    // both need the total.
    int rows = 0;
    r = sv_cat_find_index_code(cat, name, nullptr);
    if (r == 0) {
        rows = 1;
        while ((r = sv_cat_next_index_code(cat, name)) == 0)
            ++rows;
    }
    if (r < 0)
        return r; // a damaged catalogue, reported by the walk
    int rc = 0;
    // One file for the data and one per index row, so a table with three index rows asks for 4.
    // Asking first lets older tables be closed before this one opens its files.
    int slot = sv_take_slot(db, 1 + rows, &rc);
    // A failed close of an evicted table also fails this opening, and a slot that was granted is
    // given back. A slot of -1 with rc still 0 is no error: the table then opens without an entry,
    // and sv_touch_slot and sv_free_slot ignore -1.
    if (rc != 0) {
        sv_free_slot(slot);
        return rc;
    }
    char path[PATH_MAX];
    sv_db_path(db, file, path, sizeof path);
    SqlTable* t = nullptr;
    if ((rc = sv_open_data_file_code(path, &t)) != 0) {
        sv_free_slot(slot);
        return rc;
    }
    std::snprintf(t->name, sizeof t->name, "%s", name);
    std::snprintf(t->file, sizeof t->file, "%s", file);
    t->max_records = max;
    t->last_record = last;
    // The position the last INSERT stored with its record wins over the
    // catalogue's, which is saved only at the close.
    if (max > 0) {
        // The stored position counts only if it names an existing record; otherwise the
        // catalogue's value stays.
        int32_t ring = dbf_ring_position(t->data);
        if (ring > 0 && ring <= dbf_reccount(t->data))
            last = t->last_record = ring;
    }
    if (last > 0) {
        // The last record is limited to the records that exist: with 100 in the file, a saved 120
        // becomes 100. In an empty file it becomes 0 and no positioning is done.
        int32_t count = dbf_reccount(t->data);
        if (last > count)
            t->last_record = count;
        if (t->last_record > 0)
            dbf_go(t->data, t->last_record);
    }
    if (rows > 0) {
        t->indexes = static_cast<SqlIndexSlot*>(
            std::calloc(static_cast<size_t>(rows), sizeof(SqlIndexSlot)));
        if (!t->indexes) {
            sv_free_table(t);
            sv_free_slot(slot);
            return SQLERR_MEMORY;
        }
        t->index_count = static_cast<int16_t>(rows);
        // The counting walk ran past the last index row, so the second walk has to start again
        // from the first.
        sv_cat_find_index_code(cat, name, nullptr);
        for (int i = 0; i < rows; ++i) {
            // All indexes of a table share one file, so only the first row opens it. This must
            // come before sv_load_index, which copies the handle from slot 0 and looks up its tag
            // in the open data file.
            if (i == 0) {
                char mdx[16], ipath[PATH_MAX];
                sv_index_file_name(file, mdx, sizeof mdx);
                sv_db_path(db, mdx, ipath, sizeof ipath);
                if ((rc = sv_open_index_file_code(ipath, t)) != 0) {
                    dbf_unlock(cat->data); // only read
                    sv_free_table(t);
                    sv_free_slot(slot);
                    return rc;
                }
            }
            sv_load_index(cat, t, &t->indexes[i]);
            if (i + 1 < rows)
                sv_cat_next_index_code(cat, name);
        }
        dbf_unlock(t->data); // only read
    }
    // The row is marked open ("T") until the close saves the counters; the
    // mark is one change of the catalogue (the kit's journal), so a kill
    // leaves the row and the header both as they were or both written.
    r = sv_cat_find_table_code(cat, name);
    // The row is looked up again because the index walks moved the catalogue away from it, and
    // mark_open writes to the current row.
    if (r == 0) {
        rc = mark_open(db, cat);
    } else if (r < 0) {
        rc = r;
    }
    dbf_unlock(cat->data); // flushed above; a failure there is the cause
    // The local slot is released separately on the failure paths, because t->slot is still -1 and
    // sv_free_table does not touch the slot table.
    if (rc != 0) {
        sv_free_table(t);
        sv_free_slot(slot);
        return rc;
    }
    t->slot = static_cast<int16_t>(slot);
    // Binding the entry to the table is what makes it visible to lru_entry, so a half-loaded table
    // cannot be picked for closing.
    sv_touch_slot(t, slot);
    *out = t;
    return 0;
}

// Saves the counters and the closed mark of a table in its catalogue row:
// 0, or the code of the failed lookup or write.
int save_counters(SqlDatabase* db, SqlTable* t) {
    SqlTable* cat = db ? db->catalogue : nullptr;
    // The catalogue does not keep counters for itself, and without an open catalogue there is no
    // row to write.
    if (!cat || cat == t || std::strcmp(t->name, SQL_CAT_TABLE) == 0)
        return 0;
    int r = sv_cat_find_table_code(cat, t->name);
    if (r != 0)
        return r < 0 ? r : 0; // no row (dropped): nothing to save
    char text[256];
    // Going through uint32_t keeps a negative counter to 32 bits, the form read_counter turns back
    // into the same value.
    std::snprintf(text, sizeof text, "MAXREC %lu %lu",
                  static_cast<unsigned long>(static_cast<uint32_t>(t->max_records)),
                  static_cast<unsigned long>(static_cast<uint32_t>(t->last_record)));
    char padded[256];
    sv_copy_padded(padded, text, 255);
    dbf_field_assign(cat->data, SQL_CF_INDX_EXP, padded);
    dbf_field_assign(cat->data, SQL_CF_UNIQFLAG, "F");
    int rc = write_catalogue_row(db, cat);
    dbf_unlock(cat->data); // flushed above; a failure there is the cause
    return rc;
}

// Closes a table's data file: 0, or SQLERR_KIT naming it (the rows the
// close had to write did not all reach the file).
int close_data(SqlDatabase* db, SqlTable* t) {
    if (!t->data)
        return 0;
    DbfData* d = t->data;
    // Cleared before the close, whatever its result, so that the later sv_free_table does not
    // close the same file twice.
    t->data = nullptr;
    if (dbf_close(d) == 0)
        return 0;
    char path[PATH_MAX];
    sv_db_path(db ? db : t->database, t->file, path, sizeof path);
    return sv_kit_failure_on(path);
}

} // namespace

// ---- Paths -----------------------------------------------------------------

int sv_plain_file_name(const char* name) {
    // Null and empty names give 0 as well. load_table relies on this before joining a catalogue
    // name to the database directory.
    return name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\') &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

void sv_db_path(const SqlDatabase* db, const char* file, char* out, int size) {
    int n = std::snprintf(out, static_cast<size_t>(size), "%s/%s", db ? db->normal : ".", file);
    // snprintf returns the length it wanted to write, so a result equal to size already means the
    // last character was lost.
    if (n < 0 || n >= size)
        out[0] = '\0'; // too long: no path rather than a cut one
}

void sv_index_file_name(const char* data_file, char* out, int size) {
    char base[16];
    std::snprintf(base, sizeof base, "%s", data_file);
    // The name is cut at its first dot: "ORDERS.CDB" gives "ORDERS.mdx", and "A.B.CDB" gives
    // "A.mdx". A name without a dot just gets the extension added.
    char* dot = std::strchr(base, '.');
    if (dot)
        *dot = '\0';
    int n = std::snprintf(out, static_cast<size_t>(size), "%s.mdx", base);
    if (n < 0 || n >= size)
        out[0] = '\0';
}

// ---- Columns ---------------------------------------------------------------

int sv_column_index(const SqlTable* table, const char* name) {
    // The comparison is case-sensitive, so the caller has to pass the name in the spelling the
    // data file uses.
    if (!table || !name)
        return -1;
    for (int i = 0; i < table->column_count; ++i)
        if (std::strcmp(table->columns[i].name, name) == 0)
            return i;
    return -1;
}

int sv_column_type(const SqlColumn* c) {
    switch (c->dbf_type) {
    case 'C':
        return SQL_CHAR;
    case 'D':
        return SQL_DATE;
    case 'F':
        return SQL_FLOAT;
    case 'N':
        // Decimals are tested before the width: an N field of width 4 with 2 decimals is
        // SQL_DECIMAL, while without decimals width 6 is SQL_SMALLINT and width 7 is SQL_INT.
        if (c->decimals != 0)
            return SQL_DECIMAL;
        return c->width > 6 ? SQL_INT : SQL_SMALLINT;
    case 'L':
        return SQL_SMALLINT;
    default:
        return -1;
    }
}

// ---- Files -----------------------------------------------------------------

void sv_free_table(SqlTable* t) {
    // Neither the database's list nor the slot entry is updated here, so callers unlink the table
    // and free its slot themselves. The user nodes are freed, but the queries they name are not
    // told; a table with live queries has to go through sv_detach_table first.
    if (!t)
        return;
    if (t->data)
        dbf_close(t->data); // a table given up after a failure: that one is the cause
    std::free(t->indexes);
    std::free(t->columns);
    for (SqlUserNode* u = t->users; u;) {
        SqlUserNode* next = u->next;
        std::free(u);
        u = next;
    }
    // The session may still remember this table as the last one used, and that pointer would
    // dangle after the free.
    if (sv_last_table() == t)
        sv_set_last_table(nullptr);
    std::free(t);
}

int sv_open_data_file_code(const char* path, SqlTable** out) {
    *out = nullptr;
    // Existence is tested first, so a missing file is reported as missing and not as a permission
    // failure.
    if (access(path, F_OK) != 0)
        return SQLERR_NODBFILE;
    if (access(path, R_OK | W_OK) != 0)
        return SQLERR_NODBPERM;
    auto* t = static_cast<SqlTable*>(std::calloc(1, sizeof(SqlTable)));
    if (!t)
        return SQLERR_MEMORY;
    // The zero from calloc would name the first real entry, so the table starts with no slot until
    // load_table assigns one.
    t->slot = -1;
    t->data = dbf_open(path);
    int n = t->data ? dbf_field_count(t->data) : 0;
    // A file that opens but has no fields is treated like a failed open. The failure is recorded
    // before sv_free_table makes another kit call by closing the file.
    if (n <= 0) {
        int rc = sv_kit_failure_on(path);
        sv_free_table(t);
        return rc;
    }
    t->columns = static_cast<SqlColumn*>(std::calloc(static_cast<size_t>(n), sizeof(SqlColumn)));
    if (!t->columns) {
        sv_free_table(t);
        return SQLERR_MEMORY;
    }
    t->column_count = n;
    for (int i = 0; i < n; ++i) {
        SqlColumn& c = t->columns[i];
        // The kit numbers fields from 1 and the columns array from 0, so column i is field i + 1.
        std::snprintf(c.name, sizeof c.name, "%s", dbf_field_name(t->data, i + 1));
        c.dbf_type = dbf_field_type(t->data, i + 1);
        c.width = dbf_field_width(t->data, i + 1);
        c.decimals = dbf_field_decimals(t->data, i + 1);
        c.field = i + 1;
        c.sql_type = static_cast<int16_t>(sv_column_type(&c));
    }
    t->current = -1;
    std::snprintf(t->role, sizeof t->role, SQL_ROLE_TABLE);
    *out = t;
    return 0;
}

SqlTable* sv_open_data_file(const char* path) {
    SqlTable* t = nullptr;
    int rc = sv_open_data_file_code(path, &t);
    if (rc != 0)
        sv_set_error(rc);
    return t;
}

int sv_open_index_file_code(const char* path, SqlTable* t) {
    // The caller must already have opened the data file and allocated the index array, since the
    // result goes straight into its first slot.
    SqlIndexSlot& s = t->indexes[0];
    s.index = nullptr;
    if (access(path, F_OK) != 0)
        return SQLERR_NOIDXFILE;
    if (access(path, R_OK | W_OK) != 0)
        return SQLERR_NODBPERM;
    DbfIndex* ix = dbf_index_open(t->data, path);
    if (!ix)
        return sv_kit_failure_on(path);
    s.index = ix;
    DbfTag* tag = dbf_tag_default(t->data);
    if (!tag) {
        sv_kit_failure_on(path); // kept for the duplicate-key class and texts
        return SQLERR_IDXNOTFOUND;
    }
    dbf_tag_select(t->data, tag);
    s.key_type = static_cast<int16_t>(dbf_tag_key_type(tag));
    return 0;
}

int sv_open_index_file(const char* path, SqlTable* t) {
    return sv_return(sv_open_index_file_code(path, t));
}

// Expects the catalogue to stand on the index row. The text columns are resolved against the
// table's own columns, so these must be filled before the call.
void sv_load_index(SqlTable* cat, SqlTable* t, SqlIndexSlot* slot) {
    char file[16];
    sv_cat_word(cat, SQL_CF_INAME, slot->name, sizeof slot->name);
    sv_cat_word(cat, SQL_CF_IFILE, slot->tag, sizeof slot->tag);
    sv_cat_word(cat, SQL_CF_TFILE, file, sizeof file);
    sv_index_file_name(file, slot->file, sizeof slot->file);
    char columns[81];
    sv_cat_word(cat, SQL_CF_INDX_COL, columns, sizeof columns);
    int n = 0;
    char* cursor = columns;
    // Tokens that are not names are skipped, and a name the table lacks ends the list at the
    // columns found so far. If the names found are columns 0 and 2, the slot holds 0, 2, -1; the
    // array has one extra element so that the -1 fits after a full list.
    while (n < SQL_MAX_KEY_COLUMNS) {
        SqlToken* tok = sv_read_token(&cursor, SQL_CONSUME, SQL_SHARED, SQL_UPPER, 1);
        if (!tok)
            break;
        if (tok->code != SQL_NAME)
            continue;
        int col = sv_column_index(t, tok->text);
        if (col < 0)
            break;
        slot->columns[n++] = static_cast<int16_t>(col);
    }
    slot->columns[n] = -1;
    slot->index = t->indexes[0].index;
    // A tag missing from the index file is not an error here: key_type keeps the value it had, and
    // the kit's error is reset so that it does not show up as the failure of a later step.
    DbfTag* tag = dbf_tag(t->data, slot->tag);
    if (tag)
        slot->key_type = static_cast<int16_t>(dbf_tag_key_type(tag));
    dbf_kit_set_error(0);
}

// ---- Opening and closing -----------------------------------------------------

int sv_open_table_code(SqlQuery* query, SqlDatabase* db, const char* name, SqlTable** out) {
    *out = nullptr;
    if (!db || !name)
        return SQLERR_INVARGS;
    // Allocated before the table is looked up or opened, so running out of memory cannot leave a
    // freshly opened table that its query is not linked to.
    SqlUserNode* node = nullptr;
    if (query) {
        node = static_cast<SqlUserNode*>(std::calloc(1, sizeof(SqlUserNode)));
        if (!node)
            return SQLERR_MEMORY;
    }
    SqlTable* t = db->tables;
    while (t && std::strcmp(t->name, name) != 0)
        t = t->next;
    int rc = 0;
    if (!t) {
        SqlTable* cat = nullptr;
        rc = sv_need_catalogue_code(db, &cat);
        if (rc == 0)
            rc = load_table(db, name, &t);
        if (rc == 0) {
            // The list head is read only after load_table returns, because taking a slot may have
            // closed tables of this same list.
            t->next = db->tables;
            db->tables = t;
        }
    }
    if (t) {
        if (node) {
            node->query = query;
            node->next = t->users;
            t->users = node;
            query->table = t;
        }
        t->database = db;
    } else {
        std::free(node);
    }
    // On failure this is null, so the session does not keep pointing at the table of an earlier
    // statement.
    sv_set_last_table(t);
    *out = t;
    return rc;
}

SqlTable* sv_open_table(SqlQuery* query, SqlDatabase* db, const char* name) {
    SqlTable* t = nullptr;
    int rc = sv_open_table_code(query, db, name, &t);
    if (rc != 0)
        sv_set_error(rc);
    return t;
}

int sv_close_idle_code(SqlDatabase* db, SqlQuery* q) {
    if (!db || !q)
        return SQLERR_INVARGS;
    if (g_idle_check) {
        int64_t now = os_time(nullptr);
        // The first call only stores the time, and later calls sweep once a full idle period has
        // passed: with 1000 stored and 900 seconds set, the next sweep comes at 1900 or later. It
        // runs before the query's table is looked at, so a table it closes under this query is
        // reopened below.
        if (g_last_sweep && now - g_last_sweep >= g_idle_time) {
            g_last_sweep = now;
            if (int rc = sv_close_idle_tables(now))
                return rc;
        } else if (!g_last_sweep) {
            g_last_sweep = now;
        }
    }
    q->readied = 1;
    if (!q->table) {
        if (q->close_reason == SQL_CLOSE_DROPPED)
            return SQLERR_TBLNOTFOUND;
        int rc = SQLERR_TBLNOTFOUND;
        // The query lost its table for a reason that allows reopening, and the table name in its
        // statement is enough to find it again. Without a statement, or with no close reason
        // recorded, the call ends in SQLERR_TBLNOTFOUND.
        if (q->close_reason >= SQL_CLOSE_SLOTS && q->close_reason <= SQL_CLOSE_DEFINE &&
            q->statement) {
            SqlTable* t = nullptr;
            rc = sv_open_table_code(q, db, q->statement->table, &t);
        }
        if (!q->table) {
            sv_set_last_table(nullptr);
            return rc ? rc : SQLERR_TBLNOTFOUND;
        }
    }
    SqlTable* t = q->table;
    // A reopened table may have fewer indexes than before, so the slot number is checked again;
    // when it is out of range, no tag is selected.
    if (q->index >= 0 && q->index < t->index_count)
        dbf_tag_select(t->data, dbf_tag(t->data, t->indexes[q->index].tag));
    else
        dbf_tag_select(t->data, nullptr);
    q->close_reason = SQL_CLOSE_NONE;
    if (g_idle_check)
        sv_touch_slot(t, t->slot);
    sv_set_last_table(t);
    return 0;
}

int sv_close_idle(SqlDatabase* db, SqlQuery* q) {
    return sv_return(sv_close_idle_code(db, q));
}

int sv_drop_query(SqlDatabase*, SqlQuery* q) {
    if (!q)
        return 0;
    std::free(q->low);
    std::free(q->high);
    sv_free_statement(q->statement);
    SqlTable* t = q->table;
    int rc = 0;
    if (t) {
        // Only the first node naming this query is removed. The table is closed below once its
        // list is empty.
        SqlUserNode** p = &t->users;
        while (*p && (*p)->query != q)
            p = &(*p)->next;
        if (*p) {
            SqlUserNode* node = *p;
            *p = node->next;
            std::free(node);
        }
        if (!t->users)
            rc = sv_close_table(t->database, t);
    }
    // Clears the pointers freed above, so dropping the same query again finds nothing to free. The
    // query record itself stays with the caller.
    std::memset(q, 0, sizeof *q);
    return rc;
}

int sv_detach_table(SqlDatabase* db, SqlTable* t, int reason) {
    if (!t)
        return 0;
    // Each user loses its table pointer and gets the reason, which sv_close_idle_code later reads
    // to decide whether the table may be reopened.
    for (SqlUserNode* u = t->users; u;) {
        SqlUserNode* next = u->next;
        u->query->table = nullptr;
        u->query->close_reason = static_cast<int16_t>(reason);
        std::free(u);
        u = next;
    }
    // sv_close_table does nothing while a table has users, so the list must be emptied before it
    // is called.
    t->users = nullptr;
    SqlDatabase* tdb = t->database;
    // The catalogue and serial tables are closed by hand, because sv_close_table handles only the
    // ordinary role and would try to save counters. The database's own pointer to the table is
    // cleared along with it.
    if (tdb && (t == tdb->serial || t == tdb->catalogue)) {
        unlink_table(tdb, t);
        if (t == tdb->serial)
            tdb->serial = nullptr;
        else
            tdb->catalogue = nullptr;
        std::snprintf(t->role, sizeof t->role, SQL_ROLE_TABLE);
        int rc = close_data(tdb, t);
        sv_free_slot(t->slot);
        sv_free_table(t);
        return rc;
    }
    int rc = sv_close_table(tdb, t);
    // Once slot pressure has closed the last ordinary table of another database, its serial table
    // and catalogue are closed too. The requesting database is left out because load_table is
    // still using its catalogue.
    if (reason == SQL_CLOSE_SLOTS && tdb && tdb != db && sv_only_catalogue_open(tdb)) {
        for (SqlTable* x : {tdb->serial, tdb->catalogue}) {
            int r = x ? sv_detach_table(db, x, reason) : 0;
            if (r != 0 && rc == 0)
                rc = r;
        }
    }
    return rc;
}

int sv_close_table(SqlDatabase* db, SqlTable* t) {
    // A table with users, or with another role, is left open and 0 is returned, so success does
    // not prove that the table was closed.
    if (!t || !is_role(t, SQL_ROLE_TABLE) || t->users)
        return 0;
    // The data file is closed before the row gets its "F", so a kill between the two leaves the
    // row marked open. save_counters needs only the name and counters, which outlive the data
    // file.
    int rc = close_data(db, t);
    int r = save_counters(db, t);
    if (rc == 0)
        rc = r;
    unlink_table(db, t);
    sv_free_slot(t->slot);
    sv_free_table(t);
    sv_set_last_table(nullptr);
    return rc;
}

int sv_only_catalogue_open(SqlDatabase* db) {
    // A null database or an empty list gives 1.
    for (SqlTable* t = db ? db->tables : nullptr; t; t = t->next)
        if (t != db->catalogue && t != db->serial)
            return 0;
    return 1;
}

// ---- File slots ------------------------------------------------------------

int sv_take_slot(SqlDatabase* db, int files, int* failure) {
    if (!allocate_slots())
        return -1;
    int chosen = -1;
    // Closing a table returns its files through sv_free_slot, which raises g_budget. With 2 left
    // and 4 wanted, closing a table that holds 3 makes 5, and taking the slot leaves 1.
    while (g_budget < files) {
        int e = lru_entry();
        // Nothing more can be closed. Tables closed in earlier rounds stay closed, and their
        // queries reopen them when next readied.
        if (e < 0)
            return -1;
        int rc = sv_detach_table(db, g_slots[e].table, SQL_CLOSE_SLOTS);
        if (rc != 0 && failure && *failure == 0)
            *failure = rc;
        // Clearing the table makes lru_entry skip the entry, which keeps this loop from picking it
        // forever. Its files still count as held.
        if (g_slots[e].files >= 0) // not given back: never choose it again
            g_slots[e].table = nullptr;
        chosen = e;
    }
    // The entry closed last is reused if it really came free; otherwise the first free one is
    // searched for.
    if (chosen < 0 || g_slots[chosen].files >= 0) {
        chosen = -1;
        for (int i = 0; i < g_slot_count && chosen < 0; ++i)
            if (g_slots[i].files < 0)
                chosen = i;
    }
    if (chosen < 0)
        return -1;
    g_slots[chosen].files = static_cast<int16_t>(files);
    g_slots[chosen].table = nullptr;
    g_budget -= files;
    g_current_slot = chosen;
    return chosen;
}

void sv_free_slot(int e) {
    // The test for an entry already free keeps a second call from adding its files to the budget
    // twice.
    if (e < 0 || !g_slots || e >= g_slot_count || g_slots[e].files < 0)
        return;
    g_budget += g_slots[e].files;
    g_slots[e] = SqlFileSlot{};
    g_slots[e].files = -1;
}

void sv_touch_slot(SqlTable* t, int e) {
    if (e < 0 || !g_slots || e >= g_slot_count)
        return;
    SqlFileSlot& s = g_slots[e];
    // An entry bound to another table is left alone, so a stale slot number cannot refresh or take
    // over somebody else's entry.
    if (s.table && s.table != t)
        return;
    s.last_use = os_time(nullptr);
    s.sequence = ++g_sequence;
    if (!s.table) {
        s.table = t;
        s.first_use = s.last_use;
    }
}

int sv_set_max_open(int count) {
    if (count < MIN_SLOTS)
        count = MIN_SLOTS;
    if (count > MAX_SLOTS)
        count = MAX_SLOTS;
    // The array is never resized, so once it exists the count has no effect on it. The clamped
    // number is returned either way: 10 gives 40 and 500 gives 200.
    if (!g_slots) {
        g_slot_count = count;
        g_budget = count;
    }
    return count;
}

int sv_file_budget(void) {
    return g_budget;
}

int sv_close_idle_tables(int64_t now) {
    int rc = 0;
    for (SqlDatabase* db = sv_databases(); db; db = db->next) {
        bool again = true;
        while (again) {
            again = false;
            // Detaching frees the table and changes the list, so the walk restarts from the head
            // after each close instead of following a freed next pointer.
            for (SqlTable* t = db->tables; t; t = t->next) {
                if (t == db->catalogue || t->slot < 0 || !g_slots)
                    continue;
                // A table idle for exactly g_idle_time seconds stays open. The reason passed below
                // lets its queries reopen it.
                if (now - g_slots[t->slot].last_use > g_idle_time) {
                    int r = sv_detach_table(db, t, SQL_CLOSE_DEFINE);
                    if (r != 0 && rc == 0)
                        rc = r;
                    again = true;
                    break;
                }
            }
        }
    }
    return rc;
}

void sv_set_idle_check(int on, int seconds) {
    g_idle_check = on;
    // Zero or a negative number keeps the idle time already set, so the check can be switched
    // without knowing that time.
    if (seconds > 0)
        g_idle_time = seconds;
}

void sv_set_close_check(int on) {
    g_close_check = on;
}

void sv_reset_slots(void) {
    // The slot count falls back to its default, so a larger one has to be set again through
    // sv_set_max_open before the next table opens. The idle and close-check settings are kept.
    std::free(g_slots);
    g_slots = nullptr;
    g_slot_count = MIN_SLOTS;
    g_budget = MIN_SLOTS;
    g_current_slot = -1;
}
