// sqlexec_prep: a small statement preparer for the engine's tests, the
// sqlsh tool and the SQL benchmark.
//
// It does what the statement layer of the batch utilities does before it
// hands a query to db4exec: parse the statement, open its table with the
// query as user, bind value items, literal tokens and condition columns to
// table columns and parameter items, choose the index (ORDER BY first, else
// the first index whose first key column the condition compares), the
// direction, and allocate key bounds.  Parameters are texts (value type 3);
// the text "\N" is NULL.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_exec.h"
#include "cfgdb/sql/sql_parse.h"
#include "cfgdb/sql/sql_session.h"
#include "platform/dbf/dbf.h"

namespace sqlprep {

inline bool is_sql_word(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n')
        ++text;
    static const char* words[] = {"SELECT", "UPDATE", "INSERT", "DELETE", "CREATE", "DROP"};
    for (const char* w : words) {
        size_t n = std::strlen(w);
        if (strncasecmp(text, w, n) == 0 && (text[n] == ' ' || text[n] == '\0'))
            return true;
    }
    return false;
}

inline void free_array(SqlValueArray* a) {
    sv_clear_value_array(a);
    sv_free_value_array(a);
}

// Fails a preparation: frees the cursor and its query; returns null.
inline SqlCursor* fail(SqlCursor* c, int code) {
    if (code)
        sv_set_error(code);
    int err = sv_error();
    free_array(c->parameters);
    c->parameters = nullptr;
    std::free(c->text);
    sv_drop_query(c->session->database, &c->query);
    std::free(c);
    sv_set_error(err);
    return nullptr;
}

inline int index_of_first_column(const SqlTable* t, int column) {
    for (int i = 0; i < t->index_count; ++i)
        if (t->indexes[i].columns[0] == column)
            return i;
    return -1;
}

// Chooses the index and the bounds of a query with a table.
inline int plan(SqlQuery* q) {
    SqlTable* t = q->table;
    SqlStatement* st = q->statement;
    q->direction = 1;
    q->index = -1;
    if (st->order) {
        int cols[10], n = 0;
        for (SqlTokenNode* o = st->order; o; o = o->next) {
            if (o->token->code == SQL_DESC) {
                q->direction = -1;
                continue;
            }
            if (o->token->code == SQL_ASC)
                continue;
            int c = sv_column_index(t, o->token->text);
            if (c < 0)
                return sv_set_error(SQLERR_ORDERCOL), -1;
            if (n < 10)
                cols[n++] = c;
        }
        for (int i = 0; i < t->index_count && q->index < 0; ++i) {
            bool fits = true;
            for (int k = 0; k < n && fits; ++k)
                fits = t->indexes[i].columns[k] == cols[k];
            if (fits)
                q->index = static_cast<int16_t>(i);
        }
        if (q->index < 0)
            return sv_set_error(SQLERR_ORDERIDX), -1;
    }
    bool has_not = false, low = false, high = false;
    for (SqlCondNode* n = st->condition; n; n = n->next) {
        if (n->op == SQL_NOT)
            has_not = true;
        if (!n->column)
            continue;
        int c = n->column->binding;
        if (q->index < 0)
            q->index = static_cast<int16_t>(index_of_first_column(t, c));
    }
    if (q->index >= 0) {
        int first = t->indexes[q->index].columns[0];
        for (SqlCondNode* n = st->condition; n; n = n->next) {
            if (!n->column || n->column->binding != first)
                continue;
            if (n->op == SQL_GT || n->op == SQL_GE || n->op == SQL_EQ || n->op == SQL_IS)
                low = true;
            if (n->op == SQL_LT || n->op == SQL_LE || n->op == SQL_EQ || n->op == SQL_IS)
                high = true;
        }
    }
    if (!has_not) {
        if (low)
            q->low = static_cast<SqlKeyBound*>(std::calloc(1, sizeof(SqlKeyBound)));
        if (high)
            q->high = static_cast<SqlKeyBound*>(std::calloc(1, sizeof(SqlKeyBound)));
    }
    return 0;
}

// Binds value items, literal tokens and condition columns.
inline int bind(SqlQuery* q) {
    SqlTable* t = q->table;
    SqlStatement* st = q->statement;
    if (st->values && st->type != SQL_ST_CREATE_INDEX && st->type != SQL_ST_CREATE_UNIQUE_INDEX) {
        for (int i = 0; i < st->values->count; ++i) {
            SqlValueItem& it = st->values->items[i];
            int c = it.name[0] ? sv_column_index(t, it.name) : i;
            if (c < 0 || c >= t->column_count)
                return sv_set_error(SQLERR_COLUMN), -1;
            it.column = static_cast<int16_t>(c);
            it.type = SQL_V_TEXT;
        }
    }
    for (SqlTokenNode* n = st->tokens;
         n && st->type != SQL_ST_CREATE_INDEX && st->type != SQL_ST_CREATE_UNIQUE_INDEX &&
         st->type != SQL_ST_DROP_INDEX;
         n = n->next) {
        const char* dollar = std::strrchr(n->token->text, '$');
        // "value$" without a column name: the literal's position.
        int c = !dollar ? -1 : dollar[1] ? sv_column_index(t, dollar + 1) : n->token->binding;
        if (c < 0)
            return sv_set_error(SQLERR_COLUMN), -1;
        n->token->binding = static_cast<int16_t>(c);
    }
    for (SqlCondNode* n = st->condition; n; n = n->next) {
        if (!n->column)
            continue;
        const char* name = n->column->text;
        const char* dot = std::strchr(name, '.');
        int c = sv_column_index(t, dot ? dot + 1 : name);
        if (c < 0)
            return sv_set_error(SQLERR_WHERECOL), -1;
        n->column->binding = static_cast<int16_t>(c);
        if (n->value && n->value->code != SQL_PARAM)
            n->value->binding = -1;
    }
    return 0;
}

// Sets the parameter texts of a cursor (missing ones become empty).
inline void set_params(SqlCursor* c, const std::vector<std::string>& params) {
    SqlValueArray* a = c->parameters;
    for (int i = 0; a && i < a->count; ++i) {
        SqlValueItem& it = a->items[i];
        std::free(it.text);
        it.text = nullptr;
        std::free(it.indicator);
        it.indicator = nullptr;
        const std::string v = i < static_cast<int>(params.size()) ? params[i] : "";
        if (v == "\\N") {
            it.indicator = static_cast<int16_t*>(std::malloc(sizeof(int16_t)));
            *it.indicator = -1;
            it.text = static_cast<char*>(std::calloc(1, 1));
        } else {
            it.text = static_cast<char*>(std::malloc(v.size() + 1));
            std::memcpy(it.text, v.c_str(), v.size() + 1);
        }
    }
}

// Prepares a statement on a session.  Null with the current error set.
inline SqlCursor* prepare(SqlSession* s, const char* text,
                          const std::vector<std::string>& params = {}) {
    sv_clear_errors();
    if (!s || !text)
        return sv_set_error(SQLERR_INVARGS), nullptr;
    SqlDatabase* db = s->database;
    auto* c = static_cast<SqlCursor*>(std::calloc(1, sizeof(SqlCursor)));
    c->session = s;
    c->text = strdup(text);
    std::string work = text;
    SqlStatement* st =
        is_sql_word(text) ? sv_parse_statement(work.data()) : sv_parse_table_option(work.data());
    c->query.statement = st;
    c->query.index = -1;
    c->query.direction = 1;
    if (!st)
        return fail(c, sv_error() ? 0 : SQLERR_SYNTAX);
    if (st->type == SQL_ST_DROP_INDEX && st->tokens) {
        SqlTable* cat = sv_need_catalogue(db);
        if (!cat ||
            sv_table_of_index(cat, st->tokens->token->text, st->table, sizeof st->table) != 0)
            return fail(c, SQLERR_IDXNOTFOUND);
    }
    if (st->type == SQL_ST_CREATE_TABLE) {
        SqlTable* cat = sv_need_catalogue(db);
        if (cat && sv_cat_find_table(cat, st->table) == 0)
            return fail(c, SQLERR_TBLEXISTS);
        sv_set_error(0);
    } else {
        if (!sv_open_table(&c->query, db, st->table))
            return fail(c, sv_error() ? 0 : SQLERR_TBLNOTFOUND);
        if (bind(&c->query) != 0 || plan(&c->query) != 0)
            return fail(c, 0);
    }
    if (st->values && st->type != SQL_ST_CREATE_TABLE && st->type != SQL_ST_CREATE_INDEX &&
        st->type != SQL_ST_CREATE_UNIQUE_INDEX) {
        c->parameters = sv_copy_value_array(st->values);
        set_params(c, params);
    }
    c->next = s->cursors;
    s->cursors = c;
    return c;
}

// Executes a prepared cursor with new parameter texts.
inline int exec(SqlCursor* c, const std::vector<std::string>* params = nullptr) {
    sv_clear_errors();
    if (params)
        set_params(c, *params);
    c->session->state = 11;
    c->session->statement = c->text;
    return db4exec(c->session->database, &c->query, c->parameters);
}

// The rows of a positioned SELECT: each row's fields (trailing blanks cut)
// joined by "|".
inline std::vector<std::string> read_rows(SqlCursor* c, int limit = -1) {
    std::vector<std::string> rows;
    SqlQuery* q = &c->query;
    for (;;) {
        if (limit >= 0 && static_cast<int>(rows.size()) >= limit)
            break;
        int r = sv_row_test(q, c->parameters);
        if (r < 0)
            break;
        if (r == 0) {
            std::string row;
            SqlTable* t = q->table;
            for (int i = 0; i < t->column_count; ++i) {
                std::string f = dbf_field_text(t->data, i + 1);
                while (!f.empty() && f.back() == ' ')
                    f.pop_back();
                size_t b = f.find_first_not_of(' ');
                row += (i ? "|" : "") + (b == std::string::npos ? std::string() : f.substr(b));
            }
            rows.push_back(row);
        }
        if (sv_step(q) != 0)
            break;
    }
    if (q->table)
        dbf_unlock(q->table->data);
    return rows;
}

} // namespace sqlprep
