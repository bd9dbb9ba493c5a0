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

SqlFileSlot* g_slots = nullptr;
int g_slot_count = MIN_SLOTS;
int g_budget = MIN_SLOTS;
int g_current_slot = -1;
uint64_t g_sequence = 0;
int g_idle_check = 0;
int g_idle_time = 900;
int64_t g_last_sweep = 0;
int g_close_check = 0;

bool allocate_slots() {
    if (g_slots)
        return true;
    g_slots = static_cast<SqlFileSlot*>(
        std::calloc(static_cast<size_t>(g_slot_count), sizeof(SqlFileSlot)));
    if (!g_slots)
        return false;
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
        if (s.files < 0 || i == g_current_slot || !s.table || is_role(s.table, SQL_ROLE_SYSTEM))
            continue;
        // The order of use: finer than the seconds of last_use, same order.
        if (best < 0 || s.sequence < g_slots[best].sequence)
            best = i;
    }
    return best;
}

int read_counter(const char* word) {
    return static_cast<int>(std::strtoul(word, nullptr, 10));
}

// Loads a table from its catalogue rows; none with the error set (or 0 when
// the catalogue has no row for it).
SqlTable* load_table(SqlDatabase* db, const char* name) {
    SqlTable* cat = db->catalogue;
    if (sv_cat_find_table(cat, name) != 0)
        return nullptr;
    if (g_close_check && dbf_field_text(cat->data, SQL_CF_UNIQFLAG)[0] == 'T') {
        sv_set_error(SQLERR_CORRDBF);
        return nullptr;
    }
    int32_t max = 0, last = 0;
    const char* exp = dbf_field_text(cat->data, SQL_CF_INDX_EXP);
    if (std::strncmp(exp, "MAXREC", 6) == 0) {
        char w1[64] = "", w2[64] = "", w3[64] = "";
        if (std::sscanf(exp, "%63s %63s %63s", w1, w2, w3) == 3) {
            max = read_counter(w2);
            last = read_counter(w3);
        }
    }
    char file[13];
    sv_cat_word(cat, SQL_CF_TFILE, file, sizeof file);
    if (!sv_plain_file_name(file)) {
        // A catalogue row naming a file outside the directory.
        dbf_unlock(cat->data);
        sv_set_error(SQLERR_NODBFILE);
        return nullptr;
    }
    int rows = 0;
    int r = sv_cat_find_index(cat, name, nullptr);
    if (r == 0) {
        rows = 1;
        while ((r = sv_cat_next_index(cat, name)) == 0)
            ++rows;
    }
    if (r < 0)
        return nullptr; // a damaged catalogue, reported by the walk
    int slot = sv_take_slot(db, 1 + rows);
    char path[PATH_MAX];
    sv_db_path(db, file, path, sizeof path);
    SqlTable* t = sv_open_data_file(path);
    if (!t) {
        sv_free_slot(slot);
        return nullptr;
    }
    std::snprintf(t->name, sizeof t->name, "%s", name);
    std::snprintf(t->file, sizeof t->file, "%s", file);
    t->max_records = max;
    t->last_record = last;
    if (last > 0) {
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
            sv_set_error(SQLERR_MEMORY);
            sv_free_table(t);
            sv_free_slot(slot);
            return nullptr;
        }
        t->index_count = static_cast<int16_t>(rows);
        sv_cat_find_index(cat, name, nullptr);
        for (int i = 0; i < rows; ++i) {
            if (i == 0) {
                char mdx[16], ipath[PATH_MAX];
                sv_index_file_name(file, mdx, sizeof mdx);
                sv_db_path(db, mdx, ipath, sizeof ipath);
                if (sv_open_index_file(ipath, t) != 0) {
                    dbf_unlock(cat->data);
                    sv_free_table(t);
                    sv_free_slot(slot);
                    return nullptr;
                }
            }
            sv_load_index(cat, t, &t->indexes[i]);
            if (i + 1 < rows)
                sv_cat_next_index(cat, name);
        }
        dbf_unlock(t->data);
    }
    if (sv_cat_find_table(cat, name) == 0) {
        dbf_field_assign(cat->data, SQL_CF_UNIQFLAG, "T");
        dbf_write(cat->data, 0);
        dbf_flush(cat->data);
    }
    dbf_unlock(cat->data);
    t->slot = static_cast<int16_t>(slot);
    sv_touch_slot(t, slot);
    return t;
}

// Saves the counters and the closed mark of a table in its catalogue row.
void save_counters(SqlDatabase* db, SqlTable* t) {
    SqlTable* cat = db ? db->catalogue : nullptr;
    if (!cat || cat == t || std::strcmp(t->name, SQL_CAT_TABLE) == 0)
        return;
    if (sv_cat_find_table(cat, t->name) != 0)
        return;
    char text[256];
    std::snprintf(text, sizeof text, "MAXREC %lu %lu",
                  static_cast<unsigned long>(static_cast<uint32_t>(t->max_records)),
                  static_cast<unsigned long>(static_cast<uint32_t>(t->last_record)));
    char padded[256];
    sv_copy_padded(padded, text, 255);
    dbf_field_assign(cat->data, SQL_CF_INDX_EXP, padded);
    dbf_field_assign(cat->data, SQL_CF_UNIQFLAG, "F");
    dbf_write(cat->data, 0);
    dbf_flush(cat->data);
    dbf_unlock(cat->data);
}

} // namespace

// ---- Paths -----------------------------------------------------------------

int sv_plain_file_name(const char* name) {
    return name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\') &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

void sv_db_path(const SqlDatabase* db, const char* file, char* out, int size) {
    int n = std::snprintf(out, static_cast<size_t>(size), "%s/%s", db ? db->normal : ".", file);
    if (n < 0 || n >= size)
        out[0] = '\0'; // too long: no path rather than a cut one
}

void sv_index_file_name(const char* data_file, char* out, int size) {
    char base[16];
    std::snprintf(base, sizeof base, "%s", data_file);
    char* dot = std::strchr(base, '.');
    if (dot)
        *dot = '\0';
    int n = std::snprintf(out, static_cast<size_t>(size), "%s.mdx", base);
    if (n < 0 || n >= size)
        out[0] = '\0';
}

// ---- Columns ---------------------------------------------------------------

int sv_column_index(const SqlTable* table, const char* name) {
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
    if (!t)
        return;
    if (t->data)
        dbf_close(t->data);
    std::free(t->indexes);
    std::free(t->columns);
    for (SqlUserNode* u = t->users; u;) {
        SqlUserNode* next = u->next;
        std::free(u);
        u = next;
    }
    if (sv_last_table() == t)
        sv_set_last_table(nullptr);
    std::free(t);
}

SqlTable* sv_open_data_file(const char* path) {
    if (access(path, F_OK) != 0)
        return sv_set_error(SQLERR_NODBFILE), nullptr;
    if (access(path, R_OK | W_OK) != 0)
        return sv_set_error(SQLERR_NODBPERM), nullptr;
    auto* t = static_cast<SqlTable*>(std::calloc(1, sizeof(SqlTable)));
    if (!t)
        return sv_set_error(SQLERR_MEMORY), nullptr;
    t->slot = -1;
    t->data = dbf_open(path);
    int n = t->data ? dbf_field_count(t->data) : 0;
    if (n <= 0) {
        sv_kit_failed();
        sv_free_table(t);
        return nullptr;
    }
    t->columns = static_cast<SqlColumn*>(std::calloc(static_cast<size_t>(n), sizeof(SqlColumn)));
    if (!t->columns) {
        sv_set_error(SQLERR_MEMORY);
        sv_free_table(t);
        return nullptr;
    }
    t->column_count = n;
    for (int i = 0; i < n; ++i) {
        SqlColumn& c = t->columns[i];
        std::snprintf(c.name, sizeof c.name, "%s", dbf_field_name(t->data, i + 1));
        c.dbf_type = dbf_field_type(t->data, i + 1);
        c.width = dbf_field_width(t->data, i + 1);
        c.decimals = dbf_field_decimals(t->data, i + 1);
        c.field = i + 1;
        c.sql_type = static_cast<int16_t>(sv_column_type(&c));
    }
    t->current = -1;
    std::snprintf(t->role, sizeof t->role, SQL_ROLE_TABLE);
    return t;
}

int sv_open_index_file(const char* path, SqlTable* t) {
    SqlIndexSlot& s = t->indexes[0];
    s.index = nullptr;
    if (access(path, F_OK) != 0)
        return sv_set_error(SQLERR_NOIDXFILE), -1;
    if (access(path, R_OK | W_OK) != 0)
        return sv_set_error(SQLERR_NODBPERM), -1;
    DbfIndex* ix = dbf_index_open(t->data, path);
    if (!ix) {
        sv_kit_failed();
        return -1;
    }
    s.index = ix;
    DbfTag* tag = dbf_tag_default(t->data);
    if (!tag) {
        sv_kit_failed();
        sv_set_error(SQLERR_IDXNOTFOUND);
        return -1;
    }
    dbf_tag_select(t->data, tag);
    s.key_type = static_cast<int16_t>(dbf_tag_key_type(tag));
    return 0;
}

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
    DbfTag* tag = dbf_tag(t->data, slot->tag);
    if (tag)
        slot->key_type = static_cast<int16_t>(dbf_tag_key_type(tag));
    dbf_kit_set_error(0);
}

// ---- Opening and closing -----------------------------------------------------

SqlTable* sv_open_table(SqlQuery* query, SqlDatabase* db, const char* name) {
    if (!db || !name)
        return sv_set_error(SQLERR_INVARGS), nullptr;
    SqlUserNode* node = nullptr;
    if (query) {
        node = static_cast<SqlUserNode*>(std::calloc(1, sizeof(SqlUserNode)));
        if (!node)
            return sv_set_error(SQLERR_MEMORY), nullptr;
    }
    SqlTable* t = db->tables;
    while (t && std::strcmp(t->name, name) != 0)
        t = t->next;
    if (!t && sv_need_catalogue(db)) {
        t = load_table(db, name);
        if (t) {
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
    sv_set_last_table(t);
    return t;
}

int sv_close_idle(SqlDatabase* db, SqlQuery* q) {
    if (!db || !q)
        return sv_set_error(SQLERR_INVARGS), -1;
    if (g_idle_check) {
        int64_t now = os_time(nullptr);
        if (g_last_sweep && now - g_last_sweep >= g_idle_time) {
            sv_close_idle_tables(now);
            g_last_sweep = now;
        } else if (!g_last_sweep) {
            g_last_sweep = now;
        }
    }
    q->readied = 1;
    if (!q->table) {
        if (q->close_reason == SQL_CLOSE_DROPPED)
            return sv_set_error(SQLERR_TBLNOTFOUND), -1;
        if (q->close_reason >= SQL_CLOSE_SLOTS && q->close_reason <= SQL_CLOSE_DEFINE &&
            q->statement)
            sv_open_table(q, db, q->statement->table);
        if (!q->table) {
            sv_set_last_table(nullptr);
            if (!sv_error())
                sv_set_error(SQLERR_TBLNOTFOUND);
            return -1;
        }
    }
    SqlTable* t = q->table;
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

void sv_drop_query(SqlDatabase*, SqlQuery* q) {
    if (!q)
        return;
    std::free(q->low);
    std::free(q->high);
    sv_free_statement(q->statement);
    SqlTable* t = q->table;
    if (t) {
        SqlUserNode** p = &t->users;
        while (*p && (*p)->query != q)
            p = &(*p)->next;
        if (*p) {
            SqlUserNode* node = *p;
            *p = node->next;
            std::free(node);
        }
        if (!t->users)
            sv_close_table(t->database, t);
    }
    std::memset(q, 0, sizeof *q);
}

void sv_detach_table(SqlDatabase* db, SqlTable* t, int reason) {
    if (!t)
        return;
    for (SqlUserNode* u = t->users; u;) {
        SqlUserNode* next = u->next;
        u->query->table = nullptr;
        u->query->close_reason = static_cast<int16_t>(reason);
        std::free(u);
        u = next;
    }
    t->users = nullptr;
    SqlDatabase* tdb = t->database;
    if (tdb && t == tdb->serial) {
        unlink_table(tdb, t);
        tdb->serial = nullptr;
        std::snprintf(t->role, sizeof t->role, SQL_ROLE_TABLE);
        sv_free_slot(t->slot);
        sv_free_table(t);
        return;
    }
    if (tdb && t == tdb->catalogue) {
        std::snprintf(t->role, sizeof t->role, SQL_ROLE_TABLE);
        unlink_table(tdb, t);
        tdb->catalogue = nullptr;
        sv_free_slot(t->slot);
        sv_free_table(t);
        return;
    }
    sv_close_table(tdb, t);
    if (reason == SQL_CLOSE_SLOTS && tdb && tdb != db && sv_only_catalogue_open(tdb)) {
        for (SqlTable* x : {tdb->serial, tdb->catalogue})
            if (x)
                sv_detach_table(db, x, reason);
    }
}

void sv_close_table(SqlDatabase* db, SqlTable* t) {
    if (!t || !is_role(t, SQL_ROLE_TABLE) || t->users)
        return;
    if (t->data) {
        dbf_close(t->data);
        t->data = nullptr;
    }
    save_counters(db, t);
    unlink_table(db, t);
    sv_free_slot(t->slot);
    sv_free_table(t);
    sv_set_last_table(nullptr);
}

int sv_only_catalogue_open(SqlDatabase* db) {
    for (SqlTable* t = db ? db->tables : nullptr; t; t = t->next)
        if (t != db->catalogue && t != db->serial)
            return 0;
    return 1;
}

// ---- File slots ------------------------------------------------------------

int sv_take_slot(SqlDatabase* db, int files) {
    if (!allocate_slots())
        return -1;
    int chosen = -1;
    while (g_budget < files) {
        int e = lru_entry();
        if (e < 0)
            return -1;
        sv_detach_table(db, g_slots[e].table, SQL_CLOSE_SLOTS);
        if (g_slots[e].files >= 0) // not given back: never choose it again
            g_slots[e].table = nullptr;
        chosen = e;
    }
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
    if (!g_slots) {
        g_slot_count = count;
        g_budget = count;
    }
    return count;
}

int sv_file_budget(void) {
    return g_budget;
}

void sv_close_idle_tables(int64_t now) {
    for (SqlDatabase* db = sv_databases(); db; db = db->next) {
        bool again = true;
        while (again) {
            again = false;
            for (SqlTable* t = db->tables; t; t = t->next) {
                if (t == db->catalogue || t->slot < 0 || !g_slots)
                    continue;
                if (now - g_slots[t->slot].last_use > g_idle_time) {
                    sv_detach_table(db, t, SQL_CLOSE_DEFINE);
                    again = true;
                    break;
                }
            }
        }
    }
}

void sv_set_idle_check(int on, int seconds) {
    g_idle_check = on;
    if (seconds > 0)
        g_idle_time = seconds;
}

void sv_set_close_check(int on) {
    g_close_check = on;
}

void sv_reset_slots(void) {
    std::free(g_slots);
    g_slots = nullptr;
    g_slot_count = MIN_SLOTS;
    g_budget = MIN_SLOTS;
    g_current_slot = -1;
}
