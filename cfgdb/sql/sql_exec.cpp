// sql_exec: db4exec and the row executors.
//
// The functions here return their result codes (0, SQLWRN_NOTFOUND or a
// negative code: SQLERR_KIT after a kit failure recorded by sv_kit_failure,
// or the code of another module's code form); the entry points (db4exec,
// the executors and the other sv_ functions of sql_exec.h) set the current
// error once from it.
#include "cfgdb/sql/sql_exec.h"

#include <cstdlib>
#include <cstring>

#include "cfgdb/sql/sql_ddl.h"
#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_parse.h"
#include "cfgdb/sql/sql_session.h"
#include "cfgdb/sql/sql_value.h"
#include "platform/dbf/dbf.h"

namespace {

int g_auto_flush = 0;

SqlIndexSlot* query_slot(SqlQuery* q) {
    SqlTable* t = q->table;
    if (!t || q->index < 0 || q->index >= t->index_count)
        return nullptr;
    return &t->indexes[q->index];
}

// The slot's tag found once for the rows of one scan (null until found).
struct TagCache {
    DbfTag* tag = nullptr;
};

// The key of the slot's tag on the current record buffer, as a value of the
// tag's key type ('C' text, 'N' number, 'D' Julian day).  The tag is looked
// up by its name, or taken from cache once found there.  0, or -1.
int current_key(SqlTable* t, const SqlIndexSlot* s, DbfValue* out, TagCache* cache = nullptr) {
    DbfTag* tag = cache ? cache->tag : nullptr;
    if (!tag) {
        tag = dbf_tag(t->data, s->tag);
        if (!tag)
            return -1;
        if (cache)
            cache->tag = tag;
    }
    return dbf_tag_key_value(tag, out) == 0 ? 0 : -1;
}

// Width of a key column's part in a text key.
int key_part_width(const SqlColumn& c) {
    if (c.dbf_type == 'D')
        return 8;
    if (c.dbf_type == 'L')
        return 1;
    return c.width;
}

void drop_bound(SqlKeyBound** b) {
    std::free(*b);
    *b = nullptr;
}

bool wanted(int op, bool low) {
    if (low)
        return op == SQL_EQ || op == SQL_GT || op == SQL_GE || op == SQL_IS || op == SQL_ISNOT;
    return op == SQL_LT || op == SQL_LE || op == SQL_EQ || op == SQL_IS;
}

// Assigns a comparison's value to its column of the record buffer.
void assign_operand(SqlTable* t, const SqlColumn* c, const SqlCondNode* n,
                    const SqlValueArray* params) {
    if (n->op == SQL_IS || n->op == SQL_ISNOT) {
        sv_assign_column(t, c, "", SQL_V_TEXT, 0);
        return;
    }
    if (n->value->code == SQL_PARAM) {
        int p = n->value->binding;
        if (!params || p < 0 || p >= params->count)
            return;
        const void* v;
        int type, ind;
        sv_item_value(&params->items[p], &v, &type, &ind);
        sv_assign_column(t, c, v, type, ind);
        return;
    }
    sv_assign_column(t, c, n->value->text, n->value->code, 0);
}

// Fills one bound (low or high) from the condition.
void plan_bound(SqlQuery* q, const SqlValueArray* params, bool low) {
    SqlKeyBound** bp = low ? &q->low : &q->high;
    if (!*bp)
        return;
    SqlTable* t = q->table;
    SqlIndexSlot* s = query_slot(q);
    bool valued[SQL_MAX_KEY_COLUMNS + 1] = {};
    dbf_blank(t->data);
    for (const SqlCondNode* n = q->statement->condition; n; n = n->next) {
        if (!wanted(n->op, low) || !n->column)
            continue;
        int k = 0;
        while (s->columns[k] >= 0 && s->columns[k] != n->column->binding)
            ++k;
        if (s->columns[k] < 0)
            continue;
        bool second = valued[k];
        valued[k] = true;
        // A value the column refuses leaves the scratch field as it was; the
        // key then bounds nothing wrong, only less.
        assign_operand(t, &t->columns[s->columns[k]], n, params);
        DbfValue key;
        if (current_key(t, s, &key) != 0)
            return;
        SqlKeyBound b = sv_key_value(&key, key.type, s->key_type);
        if (b.kind <= 0) {
            drop_bound(bp);
            return;
        }
        if (second) {
            int cmp = 0;
            sv_key_compare(key.type, &key, *bp, s->key_type, &cmp);
            if ((low && cmp < 0) || (!low && cmp > 0))
                **bp = b;
        } else {
            **bp = b;
        }
    }
    if (!valued[0]) {
        drop_bound(bp);
        return;
    }
    SqlKeyBound* b = *bp;
    if (b->kind != 2)
        return;
    int pos = 0, k = 0;
    while (s->columns[k] >= 0 && valued[k])
        pos += key_part_width(t->columns[s->columns[k++]]);
    if (s->columns[k] < 0)
        return;
    // Unvalued key columns: the lowest key fills with blanks, the highest
    // with the greatest byte so that keys holding bytes above 0x7E are kept.
    for (int i = pos; i < b->length; ++i)
        b->text[i] = low ? ' ' : 0xFF;
}

bool has_or(const SqlCondNode* n) {
    for (; n; n = n->next)
        if (n->op == SQL_OR)
            return true;
    return false;
}

void set_recno(SqlQuery* q, int32_t r) {
    q->recno = r;
    if (q->table)
        q->table->current = r;
}

// Record number after a move: -1 at either end.
int after_move(SqlQuery* q, int r) {
    DbfData* d = q->table->data;
    if (r == DBF_OK && !dbf_eof(d)) {
        set_recno(q, dbf_recno(d));
        return 0;
    }
    if (r == DBF_R_EOF || r == DBF_R_BOF || r == DBF_OK) {
        set_recno(q, -1);
        return 0;
    }
    int rc = sv_kit_failure();
    set_recno(q, 0);
    return rc;
}

// The key of the current record compared with a bound (1, 0, -1); 2 when
// it cannot be compared.
int compare_current(SqlQuery* q, const SqlKeyBound* bound, TagCache* cache = nullptr) {
    SqlIndexSlot* s = query_slot(q);
    DbfValue key;
    int cmp = 0;
    if (!s || current_key(q->table, s, &key, cache) != 0 ||
        sv_key_compare(key.type, &key, bound, s->key_type, &cmp) != 0)
        return 2;
    return cmp;
}

// The next record of a scan: 0 when there is none, also after a kit
// failure (recorded; the scan goes on without it).
int32_t peek_next(SqlQuery* q) {
    DbfData* d = q->table->data;
    int r = dbf_skip(d, q->direction == -1 ? -1 : 1);
    if (r == DBF_OK && !dbf_eof(d))
        return dbf_recno(d);
    if (r != DBF_R_EOF && r != DBF_R_BOF && r != DBF_OK)
        sv_kit_failure();
    return 0;
}

// Takes the table's locks (data file and index files) for one execution:
// the kit then keeps records and index blocks in memory between the rows of
// the statement instead of locking, re-reading and writing per row.  The
// changes reach the files at the unlock that ends the execution.  0, or
// SQLERR_KIT (recorded).
int lock_table(SqlTable* t) {
    int r = dbf_lock_all(t->data);
    if (r == 0)
        return 0;
    if (!dbf_kit_error())
        dbf_kit_set_error(DBF_E_LOCK);
    int rc = sv_kit_failure();
    dbf_unlock(t->data);
    return rc;
}

// Starts the writes of one statement on its table: takes the table's locks
// (lock_table) and begins the kit's journal, so that a write that fails can
// give the files back their bytes at the start of the statement.  0, or
// SQLERR_KIT (recorded; nothing held).
int begin_writes(SqlTable* t) {
    dbf_kit_set_error(0);
    int rc = lock_table(t);
    if (rc != 0)
        return rc;
    int r = dbf_journal_begin(t->data);
    if (r == 0)
        return 0;
    dbf_kit_set_error(r);
    rc = sv_kit_failure();
    dbf_unlock(t->data);
    return rc;
}

// Ends the writes begun by begin_writes.  A statement that succeeded is
// committed (dbf_journal_commit: written, synced with full durability, the
// journal removed); one that failed, and one whose commit fails, is rolled
// back, so that the files never hold part of a statement.  Then unlocks.
// Returns 0 or the kit's code of the first failure of the commit or the
// rollback (recorded in the kit).
int end_writes(DbfData* d, bool failed) {
    int rc = failed ? dbf_journal_rollback(d) : dbf_journal_commit(d);
    int u = dbf_unlock(d);
    if (rc != 0)
        dbf_kit_set_error(rc);
    return rc != 0 ? rc : u;
}

// Ends a row scan: the result of UPDATE and DELETE.  failure is the code
// that stopped the scan, 0 when it reached its end.  Returns 0,
// SQLWRN_NOTFOUND (no row), failure, or SQLERR_KIT when writing the rows
// failed.
int end_scan(SqlQuery* q, int count, int failure) {
    DbfData* d = q->table->data;
    if (failure != 0) {
        set_recno(q, 0);
        int kit = dbf_kit_error();
        if (end_writes(d, true) == 0)
            dbf_kit_set_error(kit); // the statement's own failure stays its cause
        return failure;
    }
    set_recno(q, -1);
    // The rows changed under the lock are written here: a failure to write
    // them fails the statement and leaves the files as they were.
    if (end_writes(d, false) != 0) {
        set_recno(q, 0);
        return sv_kit_failure();
    }
    q->rows = count;
    return count ? 0 : SQLWRN_NOTFOUND;
}

enum RowAction { ROW_DELETE, ROW_UPDATE };

// The condition's comparisons resolved for the rows of one execution.
class ResolvedCondition {
public:
    ResolvedCondition(SqlQuery* q, const SqlValueArray* params)
        : values_(sv_cond_values(q, params)) {}
    ~ResolvedCondition() { sv_free_cond_values(values_); }
    ResolvedCondition(const ResolvedCondition&) = delete;
    ResolvedCondition& operator=(const ResolvedCondition&) = delete;
    const SqlCondValues* get() const { return values_; }

private:
    SqlCondValues* values_;
};

// Results of row_test besides 0 (the row qualifies), 1 (skip it) and a
// negative code (the condition could not be evaluated).
constexpr int ROW_STOP = 2; // past the end bound or no current row

// sv_row_test with the comparisons resolved (null: as is) and the tag of
// the end bound kept in cache (null: looked up per row).
int row_test(SqlQuery* q, const SqlValueArray* params, const SqlCondValues* values,
             TagCache* cache = nullptr);

// Whether writing the current record after assign_values can move it in the
// scan's order: the data handle's selected tag reads a field the statement
// assigns (record order never moves; a column out of range counts as moving,
// its assignment fails anyway).
bool update_moves_row(const SqlQuery* q, const SqlValueArray* params);

// The internal forms of the entry points of the same names.
int position(SqlQuery* q);
int step(SqlQuery* q);
int step_back(SqlQuery* q);
int assign_values(SqlQuery* q, const SqlValueArray* params);

// The rows a scan in record order passes over are tested on their stored
// bytes (dbf_skip_until) when the condition compares numbers only: the test
// row_test makes of a row with neither end bound nor tag.
struct RecordFilter {
    const SqlTable* table;
    const SqlCondValues* values;
};

int record_qualifies(const char* record, void* context) {
    const auto* f = static_cast<const RecordFilter*>(context);
    return record[0] != '*' && sv_record_meets(f->table, f->values, record) == 1;
}

// The scan loop of DELETE and UPDATE.
int scan_rows(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params, RowAction action) {
    if (int rc = sv_close_idle_code(db, q))
        return rc;
    int rc = begin_writes(q->table);
    if (rc != 0)
        return rc;
    sv_plan_keys(q, params);
    if ((rc = position(q)) != 0)
        return end_scan(q, 0, rc);
    DbfData* d = q->table->data;
    ResolvedCondition cond(q, params);
    TagCache cache;
    // The next row is found before a row is changed when the change can move
    // it in the scan's order (a deleted row's keys go, an updated one's may
    // move); else the scan steps on from the changed row, which stays.
    bool peek = dbf_tag_selected(d) && (action == ROW_DELETE || update_moves_row(q, params));
    // Forward in record order without an end bound, a condition of numbers:
    // the rows between the qualifying ones are skipped over in the kit,
    // tested as row_test would test them (peek is false then).
    RecordFilter filter{q->table, cond.get()};
    bool bounded = q->high && query_slot(q);
    bool skim = !dbf_tag_selected(d) && q->direction != -1 && !bounded &&
                sv_cond_reads_numbers(cond.get());
    int count = 0;
    for (;;) {
        int r = row_test(q, params, cond.get(), &cache);
        if (r < 0)
            return end_scan(q, count, r);
        if (r == ROW_STOP)
            break;
        if (r == 1) {
            rc = skim ? after_move(q, dbf_skip_until(d, record_qualifies, &filter, nullptr))
                      : step(q);
            if (rc != 0)
                return end_scan(q, count, rc);
            continue;
        }
        int32_t next = 0;
        if (peek) {
            int32_t cur = dbf_recno(d);
            next = peek_next(q);
            if (dbf_go(d, cur) != 0)
                return end_scan(q, count, sv_kit_failure());
        }
        if (action == ROW_UPDATE) {
            if ((rc = assign_values(q, params)) != 0) {
                dbf_changed(d, 0);
                return end_scan(q, count, rc);
            }
        } else {
            dbf_delete(d);
        }
        if (dbf_write(d, 0) != 0) {
            rc = sv_kit_failure();
            dbf_changed(d, 0);
            return end_scan(q, count, rc);
        }
        if (action == ROW_DELETE && dbf_remove_keys(d) != 0)
            return end_scan(q, count, sv_kit_failure());
        ++count;
        if (!peek) {
            // As after a peek: at the end, and after a step that failed (the
            // failure recorded), the scan ends on the changed row.
            int32_t cur = dbf_recno(d);
            if (skim) {
                int32_t moves = 0;
                int m = dbf_skip_until(d, record_qualifies, &filter, &moves);
                if (moves > 0) {
                    // Past the rows skipped over, as the steps over them.
                    if ((rc = after_move(q, m)) != 0)
                        return end_scan(q, count, rc);
                    continue;
                }
                // The first move ended the scan, as peek_next.
                if (m != DBF_R_EOF && m != DBF_R_BOF && m != DBF_OK)
                    sv_kit_failure();
                next = 0;
            } else {
                next = peek_next(q);
            }
            if (next <= 0 && dbf_go(d, cur) != 0)
                return end_scan(q, count, sv_kit_failure());
            set_recno(q, next > 0 ? next : -1);
        } else if (next > 0) {
            if (dbf_go(d, next) != 0)
                return end_scan(q, count, sv_kit_failure());
            set_recno(q, next);
        } else {
            set_recno(q, -1);
        }
    }
    return end_scan(q, count, 0);
}

// Saves the field texts of the current record buffer.
char** save_fields(DbfData* d) {
    int n = dbf_field_count(d);
    auto** f = static_cast<char**>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
    if (!f)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        const char* text = dbf_field_text(d, i + 1);
        size_t len = std::strlen(text);
        f[i] = static_cast<char*>(std::malloc(len + 1));
        if (f[i])
            std::memcpy(f[i], text, len + 1);
    }
    return f;
}

void restore_fields(DbfData* d, char** f) {
    for (int i = 0; f && f[i]; ++i)
        dbf_field_assign(d, i + 1, f[i]);
}

void free_fields(char** f) {
    for (int i = 0; f && f[i]; ++i)
        std::free(f[i]);
    std::free(f);
}

// Overwrites the next record of a full ring.  The statement's writes begin
// (begin_writes; *bracket set) once a rebuild of the indexes at the wrap is
// done.  0 or a code.
int write_ring(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params, int32_t* written,
               bool* bracket) {
    SqlTable* t = q->table;
    int32_t rec = t->last_record + 1 > t->max_records ? 1 : t->last_record + 1;
    q->recno = rec;
    if (dbf_go(t->data, rec) != 0)
        return sv_kit_failure();
    if (rec == 1 && t->index_count > 0) {
        int32_t max = t->max_records, last = t->last_record;
        if (int rc = sv_rebuild_indexes_code(db, t, t->name))
            return rc;
        if (int rc = sv_close_idle_code(db, q))
            return rc;
        t = q->table;
        t->max_records = max;
        t->last_record = last;
        if (dbf_go(t->data, 1) != 0)
            return sv_kit_failure();
    }
    int rc = begin_writes(t);
    if (rc != 0)
        return rc;
    *bracket = true;
    if (dbf_go(t->data, rec) != 0)
        return sv_kit_failure();
    DbfData* d = t->data;
    char** old = save_fields(d);
    dbf_blank(d);
    if ((rc = assign_values(q, params)) != 0) {
        restore_fields(d, old);
        dbf_changed(d, 0);
        free_fields(old);
        return rc;
    }
    rc = dbf_write(d, 0);
    if (rc == DBF_E_UNIQUE) {
        // Keep the overwritten record as it was; the refused values stay in
        // the buffer for the duplicate-key text.
        char** fresh = save_fields(d);
        restore_fields(d, old);
        int r = dbf_write(d, 0);
        if (r == 0)
            r = dbf_flush(d);
        if (r == 0)
            r = dbf_reindex(d);
        restore_fields(d, fresh);
        dbf_changed(d, 0);
        free_fields(fresh);
        free_fields(old);
        // A failed recovery is the statement's cause (the journal then puts
        // the files back); else the duplicate key is.
        dbf_kit_set_error(r != 0 ? r : DBF_E_UNIQUE);
        return sv_kit_failure();
    }
    free_fields(old);
    if (rc != 0)
        return sv_kit_failure();
    *written = rec;
    return 0;
}

// The executors without setting the current error (see sql_exec.h).
int exec_select(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params);
int exec_purge(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params);
int exec_insert(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params);
int exec_pack(SqlDatabase* db, SqlQuery* q);

} // namespace

int sv_set_auto_flush(int on) {
    g_auto_flush = on;
    return dbf_kit_set(DBF_SW_AUTO_FLUSH, on);
}

void sv_plan_keys(SqlQuery* q, const SqlValueArray* params) {
    if ((!q->low && !q->high) || !q->statement || !q->statement->condition)
        return;
    if (!query_slot(q) || has_or(q->statement->condition)) {
        drop_bound(&q->low);
        drop_bound(&q->high);
        return;
    }
    DbfData* d = q->table->data;
    plan_bound(q, params, true);
    plan_bound(q, params, false);
    // The scratch values are never written.
    dbf_changed(d, 0);
}

namespace {

int position(SqlQuery* q) {
    SqlTable* t = q->table;
    DbfData* d = t->data;
    const SqlKeyBound* start = q->direction == -1 ? q->high : q->low;
    if (!start) {
        int r = q->direction == -1 ? dbf_bottom(d) : dbf_top(d);
        return after_move(q, r);
    }
    int r;
    if (start->kind == 1)
        r = dbf_seek_double(d, start->number);
    else if (start->kind == 2)
        r = dbf_seek_n(d, reinterpret_cast<const char*>(start->text), start->length);
    else
        r = -1;
    if (r == DBF_OK && q->direction == -1) {
        // The last record whose key equals the bound.
        for (;;) {
            r = dbf_skip(d, 1);
            if (r != DBF_OK || dbf_eof(d))
                break;
            int c = compare_current(q, start);
            if (c == 2 || c > 0)
                break;
        }
        if (r != DBF_OK && r != DBF_R_EOF) {
            int rc = sv_kit_failure();
            set_recno(q, 0);
            return rc;
        }
        return step_back(q);
    }
    if (r == DBF_OK)
        return after_move(q, r);
    if (r == DBF_R_AFTER) {
        // Scanning backward the start must not lie above the bound.
        if (q->direction == -1)
            return step_back(q);
        set_recno(q, dbf_recno(d));
        return 0;
    }
    if (r == DBF_R_EOF) {
        if (q->direction == -1)
            return step_back(q);
        set_recno(q, -1);
        return 0;
    }
    int rc = sv_kit_failure();
    set_recno(q, 0);
    return rc;
}

int step_back(SqlQuery* q) {
    DbfData* d = q->table->data;
    int r = dbf_eof(d) ? dbf_bottom(d) : dbf_skip(d, -1);
    if (r == DBF_R_BOF) {
        set_recno(q, -1);
        return 0;
    }
    return after_move(q, r);
}

int step(SqlQuery* q) {
    return after_move(q, dbf_skip(q->table->data, q->direction == -1 ? -1 : 1));
}

bool update_moves_row(const SqlQuery* q, const SqlValueArray* params) {
    const SqlTable* t = q->table;
    const SqlStatement* st = q->statement;
    DbfTag* tag = dbf_tag_selected(t->data);
    if (!tag)
        return false;
    auto moves = [&](int col) {
        return col < 0 || col >= t->column_count ||
               dbf_tag_uses_field(tag, t->columns[col].field) != 0;
    };
    if (params) {
        int n = st->type == SQL_ST_UPDATE ? st->set_count : params->count;
        if (n > params->count)
            n = params->count;
        for (int i = 0; i < n; ++i)
            if (moves(params->items[i].column))
                return true;
    }
    for (const SqlTokenNode* n = st->tokens; n; n = n->next)
        if (moves(n->token->binding))
            return true;
    return false;
}

int row_test(SqlQuery* q, const SqlValueArray* params, const SqlCondValues* values,
             TagCache* cache) {
    if (q->recno <= 0 || !q->table)
        return ROW_STOP;
    DbfData* d = q->table->data;
    if (dbf_eof(d))
        return ROW_STOP;
    set_recno(q, dbf_recno(d));
    const SqlKeyBound* end = q->direction == -1 ? q->low : q->high;
    if (end && query_slot(q)) {
        int c = compare_current(q, end, cache);
        if (c == 2)
            return ROW_STOP;
        if ((q->direction == -1 && c < 0) || (q->direction != -1 && c > 0))
            return ROW_STOP;
    }
    if (dbf_deleted(d))
        return 1;
    int r = sv_eval_condition_with(q, params, values);
    if (r < 0)
        return r; // the scan stops with the condition's code
    return r ? 0 : 1;
}

int assign_values(SqlQuery* q, const SqlValueArray* params) {
    SqlTable* t = q->table;
    SqlStatement* st = q->statement;
    if (params) {
        int n = st->type == SQL_ST_UPDATE ? st->set_count : params->count;
        if (n > params->count)
            n = params->count;
        for (int i = 0; i < n; ++i) {
            const SqlValueItem& item = params->items[i];
            if (item.column < 0 || item.column >= t->column_count)
                return SQLERR_COLUMN;
            const void* v;
            int type, ind;
            sv_item_value(&item, &v, &type, &ind);
            int rc = sv_assign_column(t, &t->columns[item.column], v, type, ind);
            if (rc != 0)
                return rc;
        }
    }
    for (const SqlTokenNode* n = st->tokens; n; n = n->next) {
        const SqlToken* tok = n->token;
        int col = tok->binding;
        if (col < 0 || col >= t->column_count)
            return SQLERR_COLUMN;
        char text[SQL_TOKEN_TEXT + 1];
        std::strncpy(text, tok->text, SQL_TOKEN_TEXT);
        text[SQL_TOKEN_TEXT] = '\0';
        char* dollar = std::strrchr(text, '$');
        if (dollar)
            *dollar = '\0';
        int rc = sv_assign_column(t, &t->columns[col], text, tok->code, 0);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int exec_select(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params) {
    if (int rc = sv_close_idle_code(db, q))
        return rc;
    sv_plan_keys(q, params);
    int rc = position(q);
    dbf_unlock(q->table->data); // reading holds no change: nothing is written
    return rc;
}

int exec_purge(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params) {
    if (int rc = sv_close_idle_code(db, q))
        return rc;
    int rc = begin_writes(q->table);
    if (rc != 0)
        return rc;
    SqlTable* t = q->table;
    DbfData* d = t->data;
    sv_plan_keys(q, params);
    rc = position(q);
    ResolvedCondition cond(q, params);
    int count = 0;
    while (rc == 0) {
        int r = row_test(q, params, cond.get());
        if (r < 0)
            rc = r;
        if (r < 0 || r == ROW_STOP)
            break;
        if (r == 0) {
            dbf_delete(d);
            if (dbf_write(d, 0) != 0) {
                rc = sv_kit_failure();
                dbf_changed(d, 0);
                break;
            }
            ++count;
        }
        rc = step(q);
    }
    q->recno = 0;
    // All of the statement or none of it reaches the files.
    if (rc != 0) {
        int kit = dbf_kit_error();
        if (end_writes(d, true) == 0)
            dbf_kit_set_error(kit);
    } else if (end_writes(d, false) != 0) {
        rc = sv_kit_failure();
    }
    // The change is committed or rolled back by now; a failed close of the
    // table afterwards must not report a committed change as failed.
    sv_detach_table(db, t, SQL_CLOSE_PACKED);
    if (rc != 0)
        return rc;
    q->recno = -1;
    q->rows = count;
    return count ? 0 : SQLWRN_NOTFOUND;
}

int exec_insert(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params) {
    if (int rc = sv_close_idle_code(db, q))
        return rc;
    dbf_kit_set_error(0);
    SqlTable* t = q->table;
    if (t->max_records == 0 && t->last_record == 0)
        t->last_record = dbf_reccount(t->data);
    int32_t remembered = t->last_record;
    int32_t written = 0;
    int rc;
    bool bracket = false; // the statement's writes began (begin_writes)
    bool appending = t->max_records == 0 || dbf_reccount(t->data) < t->max_records;
    if (appending) {
        DbfData* d = t->data;
        rc = begin_writes(t);
        bracket = rc == 0;
        if (rc == 0 && dbf_append_start(d) != 0)
            rc = sv_kit_failure();
        if (rc == 0) {
            dbf_blank(d);
            if ((rc = assign_values(q, params)) != 0) {
                dbf_changed(d, 0);
            } else if (dbf_append(d) != 0) {
                rc = sv_kit_failure();
                dbf_changed(d, 0);
            } else {
                written = dbf_recno(d);
            }
        }
    } else {
        rc = write_ring(db, q, params, &written, &bracket);
    }
    t = q->table;
    if (rc == 0 && !t)
        rc = SQLERR_TBLNOTFOUND;
    if (rc == 0 && g_auto_flush) {
        int r = dbf_flush(t->data);
        if (r == 0 && (t->max_records == 0 || dbf_reccount(t->data) < t->max_records))
            r = dbf_rewrite_header(t->data);
        if (r != 0)
            rc = sv_kit_failure();
    }
    // A table of bounded size keeps its ring position in the data file,
    // inside the statement's journal: a kill after the commit cannot lose
    // the position of the row it wrote (the catalogue row has it only from
    // the next close).
    if (rc == 0 && bracket && t->max_records > 0 && dbf_set_ring_position(t->data, written) != 0)
        rc = sv_kit_failure();
    // The record reaches the files here; a failed write leaves them as they
    // were before the statement.
    if (rc == 0 && bracket) {
        bracket = false;
        if (end_writes(t->data, false) != 0)
            rc = sv_kit_failure();
    }
    if (rc != 0) {
        if (t) {
            q->recno = t->current = t->last_record = remembered;
            if (bracket) {
                int kit = dbf_kit_error();
                if (end_writes(t->data, true) == 0)
                    dbf_kit_set_error(kit);
            } else {
                // Nothing of the statement is buffered: the failure stays
                // the cause.
                dbf_unlock(t->data);
            }
        }
        return rc;
    }
    q->rows = 1;
    q->recno = t->current = t->last_record = written;
    return 0;
}

int exec_pack(SqlDatabase* db, SqlQuery* q) {
    if (int rc = sv_close_idle_code(db, q))
        return rc;
    SqlTable* t = q->table;
    int32_t live = -1;
    if (t->last_record < dbf_reccount(t->data)) {
        live = 0;
        for (int32_t r = 1; r <= t->last_record; ++r) {
            if (dbf_go(t->data, r) != 0) {
                int rc = sv_kit_failure();
                dbf_unlock(t->data); // only read so far: nothing to write
                return rc;
            }
            if (!dbf_deleted(t->data))
                ++live;
        }
    }
    sv_detach_table(db, t, SQL_CLOSE_PACKED);
    if (int rc = sv_close_idle_code(db, q))
        return rc;
    t = q->table;
    int rc = dbf_pack(t->data) == 0 ? 0 : sv_kit_failure();
    t->last_record = live >= 0 ? live : dbf_reccount(t->data);
    if (rc == 0 && t->max_records > 0 && dbf_set_ring_position(t->data, t->last_record) != 0)
        rc = sv_kit_failure();
    if (dbf_unlock(t->data) != 0 && rc == 0)
        rc = sv_kit_failure();
    // As for PURGE: the pack is settled; the close does not change its result.
    sv_detach_table(db, t, SQL_CLOSE_PACKED);
    return rc;
}

} // namespace

int sv_position(SqlQuery* q, const SqlValueArray*) {
    return sv_return(position(q));
}

int sv_step_back(SqlQuery* q) {
    return sv_return(step_back(q));
}

int sv_step(SqlQuery* q) {
    return sv_return(step(q));
}

int sv_row_test(SqlQuery* q, const SqlValueArray* params) {
    int r = row_test(q, params, nullptr);
    if (r == ROW_STOP)
        return -1;
    return r < 0 ? sv_return(r) : r;
}

int sv_assign_values(SqlQuery* q, const SqlValueArray* params) {
    return sv_return(assign_values(q, params));
}

int sv_exec_select(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params) {
    return sv_return(exec_select(db, q, params));
}

int sv_exec_delete(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params) {
    return sv_return(scan_rows(db, q, params, ROW_DELETE));
}

int sv_exec_update(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params) {
    return sv_return(scan_rows(db, q, params, ROW_UPDATE));
}

int sv_exec_purge(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params) {
    return sv_return(exec_purge(db, q, params));
}

int sv_exec_insert(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params) {
    return sv_return(exec_insert(db, q, params));
}

int sv_exec_pack(SqlDatabase* db, SqlQuery* q, const SqlValueArray*) {
    return sv_return(exec_pack(db, q));
}

int db4exec(SqlDatabase* db, SqlQuery* q, const SqlValueArray* params) {
    if (!db || !q || !q->statement)
        return sv_set_error(SQLERR_INVARGS), -1;
    q->rows = 0;
    q->recno = 0;
    int type = q->statement->type;
    if (type < SQL_ST_SELECT || type > SQL_ST_PURGE)
        return sv_set_error(SQLERR_INVSTMTTYPE), -1;
    switch (type) {
    case SQL_ST_SELECT:
        return sv_exec_select(db, q, params);
    case SQL_ST_UPDATE:
        return sv_exec_update(db, q, params);
    case SQL_ST_INSERT:
    case SQL_ST_LOG_INTO:
        return sv_exec_insert(db, q, params);
    case SQL_ST_DELETE:
        return sv_exec_delete(db, q, params);
    case SQL_ST_DROP_TABLE:
        return sv_exec_drop_table(db, q);
    case SQL_ST_DROP_INDEX:
        return sv_exec_drop_index(db, q);
    case SQL_ST_CREATE_TABLE:
        return sv_exec_create_table(db, q);
    case SQL_ST_CREATE_INDEX:
    case SQL_ST_CREATE_UNIQUE_INDEX:
        return sv_exec_create_index(db, q);
    case SQL_ST_PACK_TABLE:
        return sv_exec_pack(db, q, params);
    case SQL_ST_PURGE:
        return sv_exec_purge(db, q, params);
    default:
        return sv_set_error(SQLERR_INVFUNCTION), -1;
    }
}
