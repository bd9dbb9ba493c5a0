// svstmt: preparing, planning and running statements for the batch
// utilities (see svstmt.h).
#include "utilities/common/svstmt.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cfgdb/sql/sql_date.h"
#include "cfgdb/sql/sql_scan.h"

namespace {

// 1 when the first word of the text is one of the engine's statement words.
bool is_engine_statement(const char* text) {
    // Leading blanks and line ends are skipped, so an indented statement is still recognised.
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    static const char* const words[] = {"SELECT", "UPDATE", "INSERT", "DELETE", "CREATE", "DROP"};
    for (const char* w : words) {
        // The word must be followed by white space or the end of the text, so "DROPPED" does not
        // count as DROP. PACK is not in the list, which sends "PACK TABLE" to the table option
        // parser in plan_statement.
        size_t n = std::strlen(w);
        if (strncasecmp(text, w, n) == 0 &&
            (text[n] == ' ' || text[n] == '\t' || text[n] == '\r' || text[n] == '\n' ||
             text[n] == '\0'))
            return true;
    }
    return false;
}

bool is_index_statement(int type) {
    return type == SQL_ST_CREATE_INDEX || type == SQL_ST_CREATE_UNIQUE_INDEX;
}

void free_array(SqlValueArray* a) {
    sv_clear_value_array(a);
    sv_free_value_array(a);
}

// Empties a plan (statement freed, table released) and keeps the status.
int fail_plan(SqlDatabase* db, SqlPlan* plan, int code) {
    // Code 0 means that the failing call has set the status already. The status is read before
    // sv_drop_query and set again after it, so the caller sees the cause and not the outcome of
    // the release.
    if (code)
        sv_set_error(code);
    int err = sv_error();
    sv_drop_query(db, plan);
    sv_set_error(err);
    return -1;
}

// The current row of an array, kept in the items' binding words.
int array_row(const SqlValueArray* a) {
    // set_array_row gives all items the same row, so the first one speaks for the array. The casts
    // through uint16_t stop sign extension: row 40000 is stored as -25536 in bind[0] and reads
    // back as 40000.
    if (!a || a->count == 0)
        return 0;
    const SqlValueItem& it = a->items[0];
    return static_cast<int>(static_cast<uint16_t>(it.bind[0]) |
                            (static_cast<uint32_t>(static_cast<uint16_t>(it.bind[1])) << 16));
}

void set_array_row(SqlValueArray* a, int row) {
    // The row is split into two 16-bit halves: 70000 becomes 4464 in bind[0] and 1 in bind[1], and
    // 1 * 65536 + 4464 gives 70000 again.
    for (int i = 0; a && i < a->count; ++i) {
        a->items[i].bind[0] = static_cast<int16_t>(row & 0xFFFF);
        a->items[i].bind[1] = static_cast<int16_t>((row >> 16) & 0xFFFF);
    }
}

// Binds one item to column `c` of the table by its type.
void bind_item(const SqlTable* t, int c, SqlValueItem* it) {
    // sql_type is how the engine sees the value, type and length how the program's buffer holds
    // it. sv_copy_value_shapes later passes these on to the caller's array.
    const SqlColumn& col = t->columns[c];
    int type = sv_column_type(&col);
    switch (type) {
    case 380: // INTEGER
        it->sql_type = SV_VT_NUMBER;
        it->type = SQL_V_LONG;
        it->length = 4;
        break;
    case 381: // SMALLINT (also the logical columns)
        it->sql_type = SV_VT_NUMBER;
        it->type = col.dbf_type == 'L' ? SQL_V_SHORT0 : SQL_V_SHORT;
        it->length = 2;
        break;
    case 384: // DATE
        it->sql_type = SV_VT_DATE;
        it->type = SQL_V_TEXT;
        it->length = col.width < 14 ? 11 : 20;
        break;
    case 382: // FLOAT
    case 385: // DECIMAL, NUMERIC
        it->sql_type = SV_VT_NUMBER;
        it->type = SQL_V_DOUBLE;
        it->length = 8;
        break;
    default: // CHAR
        it->sql_type = SV_VT_TEXT;
        it->type = SQL_V_TEXT;
        // One more byte than the column is wide, for the terminator.
        it->length = static_cast<int16_t>(col.width + 1);
        break;
    }
    it->width = static_cast<int16_t>(col.width);
    it->scale = static_cast<int16_t>(col.decimals);
    it->column = static_cast<int16_t>(c);
    // A name given by the statement stays; only a nameless item, such as one from all_columns,
    // takes the column's name.
    if (!it->name[0])
        std::snprintf(it->name, sizeof it->name, "%s", col.name);
}

// A new array with one item per column of the table, unbound.
SqlValueArray* all_columns(const SqlTable* t) {
    // The items have no names yet, so sv_bind_columns binds item i to column i.
    SqlValueArray* a = sv_new_value_array(t->column_count);
    return a;
}

// 1 when the index's key columns begin with `cols` in order.
bool index_fits_order(const SqlIndexSlot& slot, const int* cols, int n) {
    // An index on columns 3, 1, 5 fits the order 3, 1 but neither 1 alone nor 3, 5. The bound on k
    // is tested first, so the key column array is not read past its end.
    for (int k = 0; k < n; ++k) {
        if (k >= SQL_MAX_KEY_COLUMNS || slot.columns[k] < 0 || slot.columns[k] != cols[k])
            return false;
    }
    return true;
}

int index_of_first_column(const SqlTable* t, int column) {
    // The first match wins when several indexes begin with the column; -1 means that none does.
    for (int i = 0; i < t->index_count; ++i)
        if (t->indexes[i].columns[0] == column)
            return i;
    return -1;
}

// The plan's core: parse, open, bind, shape (unless describing), order,
// where, marked items.
int plan_statement(SqlDatabase* db, SqlPlan* plan, const char* text, SqlValueArray* input,
                   SqlValueArray* output, bool describe) {
    if (!db || !plan || !text)
        return sv_set_error(SQLERR_INVARGS), -1;
    *plan = SqlPlan{};
    // Index 0 is a real index, so "none chosen" has to be -1 and the zeroed plan is not enough.
    plan->index = -1;
    size_t n = std::strlen(text);
    // The parser works on a private copy that is freed right after it, so the statement must not
    // keep pointers into that text.
    char* work = static_cast<char*>(std::malloc(n + 1));
    if (!work)
        return sv_set_error(SQLERR_MEMORY), -1;
    std::memcpy(work, text, n + 1);
    SqlStatement* st =
        is_engine_statement(text) ? sv_parse_statement(work) : sv_parse_table_option(work);
    std::free(work);
    if (!st) {
        if (!sv_error())
            sv_set_error(SQLERR_SYNTAX);
        return -1;
    }
    // From here on the plan owns the statement, and failures go through fail_plan, which releases
    // it.
    plan->statement = st;
    // DROP INDEX names an index and no table. The catalogue lookup fills st->table, which the
    // sv_open_table call further down needs.
    if (st->type == SQL_ST_DROP_INDEX) {
        SqlTable* cat = sv_need_catalogue(db);
        if (!cat || !st->tokens ||
            sv_table_of_index(cat, st->tokens->token->text, st->table, sizeof st->table) != 0)
            return fail_plan(db, plan, SQLERR_IDXNOTFOUND);
    }
    if (st->type == SQL_ST_CREATE_TABLE) {
        SqlTable* cat = sv_need_catalogue(db);
        if (!cat)
            return fail_plan(db, plan, sv_error() ? 0 : SQLERR_INVARGS);
        // Here 0 means that the table exists, which refuses the creation, and a negative result is
        // a failed search whose status is kept. What remains is the wanted case, a name not yet in
        // use.
        int found = sv_cat_find_table(cat, st->table);
        if (found == 0)
            return fail_plan(db, plan, SQLERR_TBLEXISTS);
        if (found < 0)
            return fail_plan(db, plan, 0);
        // The search that found nothing may have left a status behind, which must not look like a
        // failure of the plan. plan->table stays empty.
        sv_clear_errors();
        plan->direction = 0;
        return 0;
    }
    SqlTable* t = sv_open_table(plan, db, st->table);
    if (!t)
        return fail_plan(db, plan,
                         sv_error() ? 0
                         : st->type == SQL_ST_DROP_INDEX ? SQLERR_IDXNOTFOUND
                                                         : SQLERR_TBLNOTFOUND);
    plan->table = t;
    if (st->type == SQL_ST_DROP_INDEX) {
        plan->direction = 0;
        return 0;
    }
    // Index names are compared without regard to case, so "byname" is refused when "BYNAME" exists
    // on the table.
    if (is_index_statement(st->type) && st->tokens) {
        for (int i = 0; i < t->index_count; ++i)
            if (strcasecmp(t->indexes[i].name, st->tokens->token->text) == 0)
                return fail_plan(db, plan, SQLERR_IDXEXISTS);
    }
    // A SELECT that carries no column list stands for all columns of the table, in table order.
    if (st->type == SQL_ST_SELECT && !st->select) {
        st->select = all_columns(t);
        if (!st->select)
            return fail_plan(db, plan, SQLERR_MEMORY);
    }
    // The values of an index statement are not bound as column values; its select list is.
    if ((!is_index_statement(st->type) && sv_bind_columns(t, st->values) != 0) ||
        sv_bind_columns(t, st->select) != 0)
        return fail_plan(db, plan, 0);
    // A description has no caller arrays to compare with, so the count check inside
    // sv_copy_value_shapes would refuse it.
    if (!describe) {
        if (sv_copy_value_shapes(st->values, input, is_index_statement(st->type)) != 0 ||
            sv_copy_value_shapes(st->select, output, is_index_statement(st->type)) != 0)
            return fail_plan(db, plan, 0);
    }
    plan->index = -1;
    plan->direction = 0;
    // The order is planned first because it must have an index that fits; sv_plan_where proposes
    // one only when none is chosen yet.
    if (sv_plan_order(plan, st->select) != 0 || sv_plan_where(plan) != 0)
        return fail_plan(db, plan, 0);
    // In an index statement the token list holds the index name and no marked items, so it is left
    // out.
    if (!is_index_statement(st->type) && sv_bind_marked_columns(plan) != 0)
        return fail_plan(db, plan, 0);
    return 0;
}

} // namespace

SqlSession* dbc_connect_application(const char* app) {
    // The caller owns the returned session and ends it with sv_close. None means that the failure
    // has been printed already.
    SqlConnInfo info{app ? app : "", SV_LOGON_NAME, ""};
    SqlSession* s = sv_open(&info);
    if (!s)
        std::printf("Error connecting to application %s\n", app ? app : "");
    return s;
}

SqlCursor* sv_prepare(SqlSession* session, const char* text, SqlValueArray* input,
                      SqlValueArray* output) {
    // The last argument hands over the arrays: after a failure they are freed and the caller must
    // not touch them again.
    return sv_prepare_statement(session, text, input, output, 1);
}

SqlCursor* sv_prepare_statement(SqlSession* session, const char* text, SqlValueArray* input,
                                SqlValueArray* output, int free_arrays) {
    sv_clear_errors();
    // Failures after this point leave through here, so the arrays are freed or kept in one place
    // according to free_arrays.
    auto give_up = [&](int code) -> SqlCursor* {
        if (code)
            sv_set_error(code);
        if (free_arrays) {
            free_array(input);
            free_array(output);
        }
        return nullptr;
    };
    if (!session || !text)
        return give_up(SQLERR_INVARGS);
    if (!session->database)
        return give_up(SQLERR_NODBOPEN);
    session->statement = text;
    session->state = 10;
    auto* c = static_cast<SqlCursor*>(std::calloc(1, sizeof(SqlCursor)));
    char* copy = c ? strdup(text) : nullptr;
    if (!copy) {
        std::free(c);
        return give_up(SQLERR_MEMORY);
    }
    // The statement is planned from the cursor's own copy of the text. A plan that failed has
    // released its parts itself, so the copy and the cursor are what is left to free.
    if (sv_plan_statement(session->database, &c->query, copy, input, output) != 0) {
        // The status is saved before the clean-up and handed to give_up, which sets it again.
        int err = sv_error();
        std::free(copy);
        std::free(c);
        session->statement = nullptr;
        return give_up(err);
    }
    c->text = copy;
    // On success the cursor holds the caller's arrays themselves and no copies, so their buffers
    // must stay valid while the cursor is in use.
    c->parameters = input;
    c->columns = output;
    c->session = session;
    // The new cursor goes to the front of the session's list.
    c->next = session->cursors;
    session->cursors = c;
    // The session pointed at the caller's text until now. That text may be a short-lived buffer,
    // as in dbc_drop_tables, so the pointer moves to the cursor's copy.
    session->statement = c->text;
    return c;
}

int sv_exec(SqlCursor* c) {
    sv_clear_errors();
    if (!c || !c->session)
        return sv_set_error(SQLERR_INVARGS), -1;
    sv_set_last_table(c->query.table);
    c->session->state = 11;
    c->session->statement = c->text;
    // An array with rows above 0 runs once per row. Described arrays have rows set to 0 and take
    // the single execution below.
    if (c->parameters && c->parameters->rows > 0) {
        int row = 0;
        return sv_exec_array(c, c->parameters->rows, &row);
    }
    return db4exec(c->session->database, &c->query, c->parameters) == 0 ? 0 : -1;
}

// *row names the first row to run. Afterwards it holds count on success, or the row that failed:
// with count 3 and a failure on the second row it is 1, and rows before it have been executed.
int sv_exec_array(SqlCursor* c, int count, int* row) {
    sv_clear_errors();
    if (!c || !c->session || !row || !c->parameters || count < 0 ||
        (c->parameters->rows > 0 && count > c->parameters->rows) || *row < 0)
        return sv_set_error(SQLERR_INVARGS), -1;
    SqlValueArray* a = c->parameters;
    a->rows = count;
    int rc = 0;
    int r = *row;
    for (; r < count; ++r) {
        sv_clear_errors();
        // The buffers move relative to the row they stand on, which array_row reads back from the
        // items, so a start at a later row works as well.
        if (sv_bind_row(a, array_row(a), r) != 0 ||
            db4exec(c->session->database, &c->query, a) != 0) {
            rc = -1;
            break;
        }
    }
    // Back on row 0 whatever happened: the buffers are freed from there.
    int err = sv_error();
    // array_row reads the first item's binding words, which change only in set_array_row below, so
    // d is the same for all items. Resetting the row inside the loop would leave the later items
    // displaced.
    for (int i = 0; i < a->count; ++i) {
        SqlValueItem& it = a->items[i];
        int d = -array_row(a);
        if (it.data)
            it.data = static_cast<char*>(it.data) + static_cast<long>(d) * it.length;
        if (it.text)
            it.text += static_cast<long>(d) * (it.width + 1);
        if (it.indicator)
            it.indicator += d;
    }
    set_array_row(a, 0);
    // The status of the failed row is put back after the rewind, for sv_exec and its caller to
    // read.
    sv_set_error(err);
    *row = rc == 0 ? count : r;
    return rc;
}

int sv_bind_row(SqlValueArray* a, int from, int to) {
    if (!a)
        return 0;
    // The pointers themselves are moved: data by its length, text by width + 1 and the indicator
    // by one element. A text of width 8 going from row 0 to row 2 moves by 18 bytes.
    long d = static_cast<long>(to) - from;
    int rc = 0;
    for (int i = 0; i < a->count; ++i) {
        SqlValueItem& it = a->items[i];
        if (it.data)
            it.data = static_cast<char*>(it.data) + d * it.length;
        if (it.text)
            it.text += d * (it.width + 1);
        if (it.indicator)
            it.indicator += d;
        // A date given as a number is turned into text for this row. Items with a nonzero
        // indicator are skipped. A failed conversion does not end the loop, so all items still
        // reach the same row and the rewind in sv_exec_array stays correct.
        if (it.sql_type == SV_VT_DATE && it.type != SQL_V_TEXT && it.data &&
            (!it.indicator || *it.indicator == 0) &&
            sv_column_date_text(it.data, it.type, it.text, it.width) != 0)
            rc = -1;
    }
    set_array_row(a, to);
    return rc;
}

int sv_column_date_text(const void* value, int kind, char* text, int length) {
    SqlDateTime f{};
    // r starts as a failure, so a missing argument, a length below 8 or an unknown kind ends in
    // SQLERR_INVDATE.
    int r = -1;
    if (value && text && length >= 8) {
        switch (kind) {
        case SQL_V_TEXT:
            r = sv_parse_datetime(static_cast<const char*>(value), &f,
                                  length < 14 ? SQL_DT_DATE : SQL_DT_BOTH);
            break;
        case SQL_V_SHORT0:
        case SQL_V_SHORT: {
            int16_t v;
            // memcpy reads the value without asking for any alignment of the caller's buffer.
            std::memcpy(&v, value, sizeof v);
            r = sv_time_to_fields(v, &f);
            break;
        }
        case SQL_V_LONG: {
            int32_t v;
            std::memcpy(&v, value, sizeof v);
            r = sv_time_to_fields(v, &f);
            break;
        }
        case SQL_V_DOUBLE: {
            double v;
            std::memcpy(&v, value, sizeof v);
            // The range is checked before the cast, because converting a double outside int64_t is
            // undefined. A NaN fails the first comparison and is refused too.
            r = v >= 0 && v < 9.2e18 ? sv_time_to_fields(static_cast<int64_t>(v), &f) : -1;
            break;
        }
        default:
            break;
        }
    }
    if (r != 0)
        return sv_set_error(SQLERR_INVDATE), -1;
    // The buffer must hold length + 1 bytes, the same step that sv_bind_row uses between rows.
    size_t size = static_cast<size_t>(length) + 1;
    int n;
    // The length chooses the form: below 14 the date alone, as in "20240305", from 14 to 16 the
    // time as well, and from 17 on also three digits of milliseconds.
    if (length < 14)
        n = std::snprintf(text, size, "%4d%02d%02d", f.year, f.month, f.day);
    else if (length <= 16)
        n = std::snprintf(text, size, "%4d%02d%02d%02d%02d%02d", f.year, f.month, f.day, f.hours,
                          f.minutes, f.seconds);
    else
        n = std::snprintf(text, size, "%4d%02d%02d%02d%02d%02d%03d", f.year, f.month, f.day,
                          f.hours, f.minutes, f.seconds, f.msec);
    // A text that would be cut is refused: a five-digit year at length 8 makes 9 characters, which
    // do not fit 9 bytes with the terminator.
    if (n < 0 || static_cast<size_t>(n) >= size)
        return sv_set_error(SQLERR_INVDATE), -1;
    return 0;
}

int sv_plan_statement(SqlDatabase* db, SqlPlan* plan, const char* text, SqlValueArray* input,
                      SqlValueArray* output) {
    // Unlike a description, this checks the caller's arrays against the statement and fills in
    // their shapes.
    return plan_statement(db, plan, text, input, output, false);
}

int sv_bind_columns(SqlTable* t, SqlValueArray* a) {
    for (int i = 0; t && a && i < a->count; ++i) {
        SqlValueItem& it = a->items[i];
        // A named item is looked up in the table, a nameless one takes the column at its own
        // position. More nameless items than columns therefore fail with SQLERR_COLUMN.
        int c = it.name[0] ? sv_column_index(t, it.name) : i;
        if (c < 0 || c >= t->column_count)
            return sv_set_error(SQLERR_COLUMN), -1;
        bind_item(t, c, &it);
    }
    return 0;
}

int sv_copy_value_shapes(const SqlValueArray* st, SqlValueArray* caller, int index_statement) {
    // Having no array on either side is a match. An index statement may also leave the caller's
    // array out, but otherwise both must exist with the same count.
    if (!st && !caller)
        return 0;
    if (!caller && index_statement)
        return 0;
    if (!st || !caller || st->count != caller->count)
        return sv_set_error(SQLERR_ARRAYS), -1;
    // rows is 0 for a single execution, which still needs room for one row.
    int rows = caller->rows > 0 ? caller->rows : 1;
    for (int i = 0; i < st->count; ++i) {
        const SqlValueItem& s = st->items[i];
        SqlValueItem& c = caller->items[i];
        // A caller that supplied data has chosen its own type and length, and they stay. Without
        // data the item takes those of the column.
        if (!c.data) {
            c.type = s.type;
            c.length = s.length;
        }
        c.sql_type = s.sql_type;
        c.width = s.width;
        c.scale = s.scale;
        c.column = s.column;
        std::memcpy(c.name, s.name, sizeof c.name);
        // Dates held as numbers need a text buffer for sv_bind_row to write to. It holds one text
        // per row: 3 rows of width 8 take 27 bytes.
        if (c.sql_type == SV_VT_DATE && c.type != SQL_V_TEXT && !c.text) {
            c.text = static_cast<char*>(
                std::calloc(static_cast<size_t>(rows), static_cast<size_t>(c.width) + 1));
            if (!c.text)
                return sv_set_error(SQLERR_MEMORY), -1;
        }
    }
    // The buffers are taken to point at their first row, and later moves count from there.
    set_array_row(caller, 0);
    return 0;
}

int sv_plan_order(SqlPlan* plan, const SqlValueArray* output) {
    SqlStatement* st = plan->statement;
    SqlTable* t = plan->table;
    // Without an ORDER BY the index stays -1 and the direction 0, which leaves both choices to
    // sv_plan_where.
    if (!st || !st->order)
        return 0;
    if (!output)
        return sv_set_error(SQLERR_ORDER), -1;
    if (!t || t->index_count == 0)
        return sv_set_error(SQLERR_ORDERIDX), -1;
    int cols[10], n = 0;
    bool asc = false, desc = false;
    for (SqlTokenNode* o = st->order; o && n < 10; o = o->next) {
        const SqlToken* tok = o->token;
        if (tok->code == SQL_ASC) {
            asc = true;
        } else if (tok->code == SQL_DESC) {
            desc = true;
        } else if (tok->klass == SQL_C_NAME && tok->text) {
            // A qualified name such as "PNT.NAME" is looked up by the part behind the last dot.
            const char* dot = std::strrchr(tok->text, '.');
            int c = sv_column_index(t, dot ? dot + 1 : tok->text);
            if (c < 0)
                return sv_set_error(SQLERR_ORDERCOL), -1;
            cols[n++] = c;
        } else {
            return -1;
        }
        // The rows are read along one index in one direction, so ascending and descending cannot
        // be mixed.
        if (asc && desc)
            return sv_set_error(SQLERR_ORDERSRT), -1;
    }
    plan->index = -1;
    for (int i = 0; i < t->index_count; ++i)
        if (index_fits_order(t->indexes[i], cols, n)) {
            plan->index = static_cast<int16_t>(i);
            break;
        }
    // Nothing is sorted here: an order that no index provides is an error, even when the columns
    // exist.
    if (plan->index < 0)
        return sv_set_error(SQLERR_ORDERIDX), -1;
    // Ascending is the default; one DESC turns the whole reading round.
    plan->direction = desc ? -1 : 1;
    return 0;
}

int sv_plan_where(SqlPlan* plan) {
    SqlStatement* st = plan->statement;
    SqlTable* t = plan->table;
    // Without a statement or a table there is nothing to bind, but the plan still gets a
    // direction.
    if (!st || !t) {
        if (plan->direction == 0)
            plan->direction = 1;
        return 0;
    }
    bool has_not = false;
    int proposed = -1;
    for (SqlCondNode* n = st->condition; n; n = n->next) {
        if (n->op == SQL_NOT)
            has_not = true;
        if (!n->column)
            continue;
        const char* name = n->column->text;
        const char* dot = std::strchr(name, '.');
        int c = sv_column_index(t, dot ? dot + 1 : name);
        if (c < 0)
            return sv_set_error(SQLERR_WHERECOL), -1;
        // The condition keeps the column number for the execution, and a literal on the other side
        // is marked -1 as belonging to no column.
        n->column->binding = static_cast<int16_t>(c);
        if (n->value && n->value->klass == SQL_C_LITERAL)
            n->value->binding = -1;
        // The first condition column that leads an index supplies the proposal, and later ones do
        // not replace it.
        if (proposed < 0 && (plan->index < 0 || t->indexes[plan->index].columns[0] != c))
            proposed = index_of_first_column(t, c);
    }
    // An index chosen for the order stays, since another one would break the order of the rows.
    if (plan->index < 0)
        plan->index = static_cast<int16_t>(proposed);
    bool low = false, high = false;
    // Only conditions on the leading key column can limit the range read from the index. "A > 5"
    // gives a low bound, "A < 5" a high one and "A = 5" both.
    if (plan->index >= 0) {
        int first = t->indexes[plan->index].columns[0];
        for (SqlCondNode* n = st->condition; n; n = n->next) {
            if (!n->column || n->column->binding != first)
                continue;
            if (n->op == SQL_GT || n->op == SQL_GE || n->op == SQL_EQ || n->op == SQL_IS)
                low = true;
            if (n->op == SQL_LT || n->op == SQL_LE || n->op == SQL_EQ || n->op == SQL_IS)
                high = true;
        }
    }
    // With a NOT anywhere in the condition no bounds are made: "NOT A > 5" wants the rows up to 5,
    // and a low bound would leave out exactly those.
    if (!has_not) {
        if (low && !(plan->low = static_cast<SqlKeyBound*>(std::calloc(1, sizeof(SqlKeyBound)))))
            return sv_set_error(SQLERR_MEMORY), -1;
        if (high &&
            !(plan->high = static_cast<SqlKeyBound*>(std::calloc(1, sizeof(SqlKeyBound)))))
            return sv_set_error(SQLERR_MEMORY), -1;
    }
    // A direction set by the order stays; otherwise the index is read forwards.
    if (plan->direction == 0)
        plan->direction = 1;
    return 0;
}

int sv_bind_marked_columns(SqlPlan* plan) {
    SqlStatement* st = plan->statement;
    SqlTable* t = plan->table;
    if (!st || !t)
        return 0;
    for (SqlTokenNode* n = st->tokens; n; n = n->next) {
        // The column name follows the last '$', so a value may contain that sign itself:
        // "a$b$PNT.X" is the value "a$b" for column X.
        const char* dollar = std::strrchr(n->token->text, '$');
        if (!dollar)
            return sv_set_error(SQLERR_COLUMN), -1;
        const char* name = dollar + 1;
        const char* dot = std::strchr(name, '.');
        if (dot)
            name = dot + 1;
        // "value$" without a column name keeps the literal's position.
        int c = *name ? sv_column_index(t, name) : n->token->binding;
        // Both ways of finding the column are checked here, so a literal whose position lies
        // beyond the table's columns is refused as well.
        if (c < 0 || c >= t->column_count)
            return sv_set_error(SQLERR_COLUMN), -1;
        n->token->binding = static_cast<int16_t>(c);
    }
    return 0;
}

int sv_describe_statement(SqlSession* session, const char* text, SqlValueArray** input,
                          SqlValueArray** output) {
    sv_clear_errors();
    // Both results are cleared first, so the caller finds null and no stale pointer after a
    // failure or for a statement without items.
    if (input)
        *input = nullptr;
    if (output)
        *output = nullptr;
    if (!session || !text)
        return sv_set_error(SQLERR_INVARGS), -1;
    if (!session->database)
        return sv_set_error(SQLERR_NODBOPEN), -1;
    SqlPlan plan{};
    if (plan_statement(session->database, &plan, text, nullptr, nullptr, true) != 0)
        return -1;
    int type = plan.statement->type;
    // The range test relies on the order of the statement type constants: a type added between
    // these two would count as having no items.
    bool none = (type >= SQL_ST_DROP_TABLE && type <= SQL_ST_CREATE_UNIQUE_INDEX) ||
                type == SQL_ST_PACK_TABLE;
    int rc = 0;
    if (!none) {
        // Copies are made because the plan, with its statement and arrays, is released below.
        SqlValueArray* in = sv_copy_value_array(plan.statement->values);
        SqlValueArray* out = sv_copy_value_array(plan.statement->select);
        // A null copy is an error only when there was something to copy.
        if ((plan.statement->values && !in) || (plan.statement->select && !out)) {
            free_array(in);
            free_array(out);
            sv_set_error(SQLERR_MEMORY);
            rc = -1;
        } else {
            // With rows at 0, sv_exec runs the statement once with these values and not as an
            // array.
            if (in)
                in->rows = 0;
            if (out)
                out->rows = 0;
            // An array that the caller did not ask for is freed here, as nobody else would own it.
            if (input)
                *input = in;
            else
                free_array(in);
            if (output)
                *output = out;
            else
                free_array(out);
        }
    }
    // Releasing the table may close it, which writes: a failed close fails
    // the description.
    int err = sv_error();
    int closed = sv_drop_query(session->database, &plan);
    if (closed != 0 && rc == 0) {
        // The arrays handed out above are taken back, so a failed description leaves the caller
        // nothing to free.
        for (SqlValueArray** a : {input, output})
            if (a && *a) {
                free_array(*a);
                *a = nullptr;
            }
        sv_set_error(closed);
        return -1;
    }
    // The release may have changed the status, so the one from before is put back.
    sv_set_error(err);
    return rc;
}

SqlValueArray* sv_describe_table(SqlSession* session, const char* table) {
    sv_clear_errors();
    if (!session || !session->database || !table)
        return sv_set_error(SQLERR_INVARGS), nullptr;
    SqlPlan plan{};
    SqlTable* t = sv_open_table(&plan, session->database, table);
    if (!t) {
        if (!sv_error())
            sv_set_error(SQLERR_TBLNOTFOUND);
        return nullptr;
    }
    // The table is entered in the plan so that sv_drop_query releases it.
    plan.table = t;
    // The array has one item per column in table order, and the binding adds names, types and
    // lengths. The caller owns it.
    SqlValueArray* a = all_columns(t);
    if (!a)
        sv_set_error(SQLERR_MEMORY);
    else
        sv_bind_columns(t, a);
    int err = sv_error();
    int closed = sv_drop_query(session->database, &plan);
    // As in sv_describe_statement, a failed release counts as a failure of the whole call, and the
    // array is not handed out.
    if (closed != 0 && a) {
        free_array(a);
        sv_set_error(closed);
        return nullptr;
    }
    sv_set_error(err);
    return a;
}
