// sql_parse: the SQL dialect's grammar and the records of a parsed statement.
#include "cfgdb/sql/sql_parse.h"

#include <cstring>

#include "base/mem.h"
#include "cfgdb/sql/sql_err.h"

namespace {

constexpr int kMaxItems = 32767;

// ---- Scratch array of items, shared by the parsers -------------------------

SqlValueItem* g_scratch = nullptr;
int g_scratch_cap = 0;
int g_scratch_used = 0;

bool scratch_reserve(void) {
    if (!g_scratch) {
        g_scratch = static_cast<SqlValueItem*>(gobj_mem_alloc(50 * sizeof(SqlValueItem)));
        if (!g_scratch)
            return false;
        g_scratch_cap = 50;
    }
    return true;
}

void scratch_clear(void) {
    g_scratch_used = 0;
}

// Copies `from` into a fixed field of `size` bytes, cut to fit and terminated.
void copy_cut(char* to, size_t size, const char* from) {
    size_t n = std::strlen(from);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// Copies the text after the first "." (or the whole text) into an item name.
void set_item_name(SqlValueItem& item, const char* name) {
    const char* dot = std::strchr(name, '.');
    copy_cut(item.name, sizeof item.name, dot ? dot + 1 : name);
}

// Appends an item named `name` (or unnamed for null) to the scratch array.
bool scratch_add(const char* name) {
    if (!scratch_reserve())
        return sv_set_error(SQLERR_MEMORY), false;
    if (g_scratch_used >= kMaxItems)
        return sv_set_error(SQLERR_MEMORY), false;
    if (g_scratch_used == g_scratch_cap) {
        int cap = g_scratch_cap + 25;
        auto* grown = static_cast<SqlValueItem*>(gobj_mem_alloc(cap * sizeof(SqlValueItem)));
        if (!grown)
            return sv_set_error(SQLERR_MEMORY), false;
        std::memcpy(grown, g_scratch, g_scratch_used * sizeof(SqlValueItem));
        gobj_mem_free(g_scratch);
        g_scratch = grown;
        g_scratch_cap = cap;
    }
    SqlValueItem& item = g_scratch[g_scratch_used++];
    std::memset(&item, 0, sizeof item);
    if (name)
        set_item_name(item, name);
    return true;
}

SqlValueItem* scratch_last(void) {
    return &g_scratch[g_scratch_used - 1];
}

// A new array holding the scratch items followed by `extra` zeroed items;
// null with no error when there are no items at all.
bool scratch_to_array(SqlValueArray** out, int extra) {
    *out = nullptr;
    int count = g_scratch_used + extra;
    if (count == 0)
        return true;
    if (count > kMaxItems)
        return sv_set_error(SQLERR_EXPR2BIG), false;
    SqlValueArray* a = sv_new_value_array(count);
    if (!a)
        return sv_set_error(SQLERR_MEMORY), false;
    if (g_scratch_used)
        std::memcpy(a->items, g_scratch, g_scratch_used * sizeof(SqlValueItem));
    *out = a;
    return true;
}

// ---- Helpers ---------------------------------------------------------------

SqlStatement* new_statement(int type) {
    auto* st = static_cast<SqlStatement*>(gobj_mem_alloc(sizeof(SqlStatement)));
    if (!st) {
        sv_set_error(SQLERR_MEMORY);
        return nullptr;
    }
    st->type = type;
    return st;
}

// Formats the message of the current error and frees what was built.
SqlStatement* fail(SqlStatement* st) {
    int e = sv_error();
    if (e <= -1500 && e > -1600)
        sv_error_text(e, sv_last_word());
    else
        sv_error_text(e, nullptr);
    sv_free_statement(st);
    return nullptr;
}

// Table and index names become file names: only A-Z, 0-9 and "_".
bool plain_name(const char* text) {
    if (!text || !*text)
        return false;
    for (const char* p = text; *p; ++p) {
        bool ok = (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_';
        if (!ok)
            return false;
    }
    return true;
}

enum NameRule { kKeep1524, kOnly1524, kKeepAll };

// Reads the statement's table name into st->table.
bool read_table(char** cur, SqlStatement* st, NameRule rule) {
    SqlToken* t = nullptr;
    if (sv_expect_name(cur, &t, 1) != 0) {
        int e = sv_error();
        if (rule == kKeep1524 && e != SQLERR_EXPCOLNAME)
            sv_set_error(SQLERR_EXPTBLNAME);
        else if (rule == kOnly1524 && e == SQLERR_EXPCOLNAME)
            sv_set_error(SQLERR_EXPTBLNAME);
        return false;
    }
    if (!plain_name(t->text))
        return sv_set_error(SQLERR_EXPTBLNAME), false;
    copy_cut(st->table, sizeof st->table, t->text);
    return true;
}

// Appends a token at the end of a token list.
bool append_token(SqlTokenNode** list, SqlToken* token) {
    auto* node = static_cast<SqlTokenNode*>(gobj_mem_alloc(sizeof(SqlTokenNode)));
    if (!node) {
        sv_free_token(token);
        return sv_set_error(SQLERR_MEMORY), false;
    }
    node->token = token;
    while (*list)
        list = &(*list)->next;
    *list = node;
    return true;
}

// Reads an index name as an own token into the statement's token list.
bool read_index(char** cur, SqlStatement* st) {
    SqlToken* t = nullptr;
    if (sv_expect_name(cur, &t, 0) != 0) {
        if (sv_error() != SQLERR_EXPCOLNAME)
            sv_set_error(SQLERR_EXPIDXNAME);
        return false;
    }
    if (!plain_name(t->text)) {
        sv_free_token(t);
        return sv_set_error(SQLERR_EXPIDXNAME), false;
    }
    return append_token(&st->tokens, t);
}

// The statement must end here.
bool at_end(char** cur) {
    if (sv_next_token(cur))
        return sv_set_error(SQLERR_GARBAGE), false;
    return true;
}

// A literal kept as the token "literal$column" (binding as given).
bool add_literal(SqlStatement* st, SqlToken* value, const char* column, int binding) {
    size_t a = std::strlen(value->text), b = std::strlen(column);
    char* buf = static_cast<char*>(gobj_mem_alloc(a + b + 2));
    if (!buf) {
        sv_free_token(value);
        return sv_set_error(SQLERR_MEMORY), false;
    }
    std::memcpy(buf, value->text, a);
    buf[a] = '$';
    std::memcpy(buf + a + 1, column, b + 1);
    SqlToken* t = sv_new_token(buf);
    gobj_mem_free(buf);
    if (t) {
        t->code = value->code;
        t->klass = value->klass;
        t->binding = static_cast<int16_t>(binding);
    }
    sv_free_token(value);
    if (!t)
        return sv_set_error(SQLERR_MEMORY), false;
    return append_token(&st->tokens, t);
}

// Copies a token's text into a local buffer.
void keep_text(char (&buf)[SQL_TOKEN_TEXT + 1], const SqlToken* t) {
    std::strncpy(buf, t->text, SQL_TOKEN_TEXT);
    buf[SQL_TOKEN_TEXT] = '\0';
}

// Keeps the value given for `column`: a parameter marker becomes a scratch item
// bound later (*param set), a literal a "literal$column" token.
bool keep_column_value(SqlStatement* st, SqlToken* v, const char* column, bool* param) {
    *param = v->code == SQL_PARAM;
    if (!*param)
        return add_literal(st, v, column, -1);
    sv_free_token(v);
    return scratch_add(column);
}

// Reads a number of digits only that fits a 16-bit field.
bool read_count(char** cur, int16_t* out) {
    SqlToken* t = nullptr;
    if (sv_expect_number(cur, &t) != 0) {
        if (sv_error() == 0)
            sv_set_error(SQLERR_EXPNUMBER);
        return false;
    }
    long v = 0;
    for (const char* p = t->text; *p; ++p) {
        v = v * 10 + (*p - '0');
        if (v > 32767)
            return sv_set_error(SQLERR_EXPNUMBER), false;
    }
    *out = static_cast<int16_t>(v);
    return true;
}

int code_of(const SqlToken* t) {
    return t ? t->code : 0;
}

// The values of a statement: the scratch items, then `params` condition
// items named from the condition.
bool build_values(SqlStatement* st, int params) {
    if (!scratch_to_array(&st->values, params))
        return false;
    if (st->values)
        sv_name_where_params(st->values, st->condition, g_scratch_used);
    return true;
}

// Parses "[WHERE condition]" of UPDATE/DELETE/PURGE given the word after.
bool where_then_end(char** cur, SqlStatement* st, int* params) {
    *params = 0;
    SqlToken* t = sv_next_token(cur);
    if (!t)
        return true;
    if (t->code != SQL_WHERE)
        return sv_set_error(SQLERR_EXPWHERE), false;
    *params = sv_parse_condition(cur, &st->condition, st->type);
    return *params >= 0;
}

// ---- Condition ---------------------------------------------------------------

enum Prev { kNone, kOpen, kClose, kBool, kNot, kCompare };

int input_prec(int op) {
    switch (op) {
    case SQL_LPAREN:
        return 4;
    case SQL_NOT:
        return 3;
    case SQL_AND:
        return 2;
    default:
        return 1;
    }
}

int stack_prec(int op) {
    return op == SQL_LPAREN ? 0 : input_prec(op);
}

struct CondBuilder {
    SqlCondNode* head = nullptr;
    SqlCondNode* tail = nullptr;
    int16_t* stack = nullptr;
    int depth = 0;
    int cap = 0;

    ~CondBuilder() {
        sv_free_condition(head);
        gobj_mem_free(stack);
    }

    bool output(int op, SqlToken* column, SqlToken* value) {
        auto* n = static_cast<SqlCondNode*>(gobj_mem_alloc(sizeof(SqlCondNode)));
        if (!n) {
            sv_free_token(column);
            sv_free_token(value);
            return sv_set_error(SQLERR_MEMORY), false;
        }
        n->op = static_cast<int16_t>(op);
        n->column = column;
        n->value = value;
        if (tail)
            tail->next = n;
        else
            head = n;
        tail = n;
        return true;
    }

    bool push(int op) {
        if (depth == cap) {
            int ncap = cap ? cap * 2 : 16;
            auto* s = static_cast<int16_t*>(gobj_mem_alloc(ncap * sizeof(int16_t)));
            if (!s)
                return sv_set_error(SQLERR_MEMORY), false;
            if (depth)
                std::memcpy(s, stack, depth * sizeof(int16_t));
            gobj_mem_free(stack);
            stack = s;
            cap = ncap;
        }
        stack[depth++] = static_cast<int16_t>(op);
        return true;
    }

    // An operator: moves stacked operators that bind at least as tightly to
    // the output, then stacks it.
    bool push_operator(int op) {
        while (depth > 0 && stack_prec(stack[depth - 1]) >= input_prec(op))
            if (!output(stack[--depth], nullptr, nullptr))
                return false;
        return push(op);
    }

    // ")": moves operators to the output down to the nearest "(".
    bool close_group(void) {
        while (depth > 0) {
            int op = stack[--depth];
            if (op == SQL_LPAREN)
                return true;
            if (!output(op, nullptr, nullptr))
                return false;
        }
        return sv_set_error(SQLERR_EXPBOOLOP), false;
    }

    bool flush(void) {
        while (depth > 0)
            if (!output(stack[--depth], nullptr, nullptr))
                return false;
        return true;
    }
};

// Reads a comparison after its column name; returns the number of parameter
// markers used (0 or 1, 2 for BETWEEN) or -1.
int read_comparison(char** cursor, CondBuilder& b, SqlToken* column) {
    SqlToken* op = sv_next_token(cursor);
    if (!op) {
        sv_free_token(column);
        return sv_set_error(SQLERR_EXPRELOP), -1;
    }
    int code = op->code;
    if (code >= SQL_LT && code <= SQL_GE) {
        SqlToken* v = nullptr;
        if (sv_parse_value(cursor, &v, 0) != 0) {
            sv_free_token(column);
            return -1;
        }
        int params = v->code == SQL_PARAM;
        return b.output(code, column, v) ? params : -1;
    }
    if (code == SQL_BETWEEN) {
        // The pair is one operand: both comparisons and their AND go to the
        // output together, so a NOT before the column negates the whole.
        SqlToken *v1 = nullptr, *v2 = nullptr, *and_tok = nullptr, *col2 = nullptr;
        if (sv_parse_value(cursor, &v1, 0) != 0) {
            sv_free_token(column);
            return -1;
        }
        if (sv_expect_and(cursor, &and_tok) != 0 || sv_parse_value(cursor, &v2, 0) != 0) {
            sv_free_token(column);
            sv_free_token(v1);
            return -1;
        }
        col2 = sv_copy_token(column);
        if (!col2) {
            sv_free_token(column);
            sv_free_token(v1);
            sv_free_token(v2);
            return sv_set_error(SQLERR_MEMORY), -1;
        }
        int params = (v1->code == SQL_PARAM) + (v2->code == SQL_PARAM);
        if (!b.output(SQL_GE, column, v1)) {
            sv_free_token(col2);
            sv_free_token(v2);
            return -1;
        }
        if (!b.output(SQL_LE, col2, v2) || !b.output(SQL_AND, nullptr, nullptr))
            return -1;
        return params;
    }
    if (code == SQL_IS) {
        SqlToken* t = sv_next_token(cursor);
        int cmp = SQL_IS;
        if (t && t->code == SQL_NOT) {
            if (sv_expect_null(cursor, &t) != 0) {
                sv_free_token(column);
                return -1;
            }
            cmp = SQL_ISNOT;
        } else if (!t || t->code != SQL_NULL) {
            sv_free_token(column);
            return sv_set_error(SQLERR_EXPNULL), -1;
        }
        SqlToken* v = sv_new_token("NULL");
        if (!v) {
            sv_free_token(column);
            return sv_set_error(SQLERR_MEMORY), -1;
        }
        v->code = SQL_NULL;
        v->klass = SQL_C_LITERAL;
        return b.output(cmp, column, v) ? 0 : -1;
    }
    sv_free_token(column);
    return sv_set_error(op->klass == SQL_C_UNSUPPORTED ? SQLERR_UNSUPP : SQLERR_EXPRELOP), -1;
}

int condition_error(int code) {
    sv_set_error(code);
    return -1;
}

} // namespace

// ---- Condition ---------------------------------------------------------------

int sv_parse_condition(char** cursor, SqlCondNode** out, int type) {
    if (out)
        *out = nullptr;
    CondBuilder b;
    int params = 0;
    Prev prev = kNone;
    for (;;) {
        SqlToken* t = sv_peek_token(cursor);
        if (!t)
            break;
        int code = t->code;
        if (code == SQL_LPAREN) {
            if (prev == kClose || prev == kCompare)
                return condition_error(SQLERR_EXPBOOLOP);
            if (!b.push_operator(SQL_LPAREN))
                return -1;
            sv_next_token(cursor);
            prev = kOpen;
        } else if (code == SQL_RPAREN) {
            if (prev == kOpen)
                return condition_error(SQLERR_SYNTAX);
            if (prev == kClose || prev == kNone)
                return condition_error(SQLERR_EXPBOOLOP);
            if (prev == kBool || prev == kNot)
                return condition_error(SQLERR_EXPCOLNAME);
            if (!b.close_group())
                return -1;
            sv_next_token(cursor);
            prev = kClose;
        } else if (code == SQL_AND || code == SQL_OR) {
            if (prev == kBool || prev == kNot || prev == kNone || prev == kOpen)
                return condition_error(SQLERR_SYNTAX);
            if (!b.push_operator(code))
                return -1;
            sv_next_token(cursor);
            prev = kBool;
        } else if (code == SQL_NOT) {
            if (prev == kNot)
                return condition_error(SQLERR_SYNTAX);
            if (prev == kClose || prev == kCompare)
                return condition_error(SQLERR_EXPBOOLOP);
            if (!b.push_operator(code))
                return -1;
            sv_next_token(cursor);
            prev = kNot;
        } else if (code == SQL_NAME) {
            if (prev == kCompare || prev == kClose)
                return condition_error(SQLERR_EXPBOOLOP);
            SqlToken* column = sv_take_token(cursor);
            if (!column)
                return condition_error(SQLERR_MEMORY);
            int n = read_comparison(cursor, b, column);
            if (n < 0)
                return -1;
            if (params > kMaxItems - n)
                return condition_error(SQLERR_EXPR2BIG);
            params += n;
            prev = kCompare;
        } else if (t->klass == SQL_C_UNSUPPORTED) {
            return condition_error(SQLERR_UNSUPP);
        } else if (type == SQL_ST_SELECT) {
            break;
        } else {
            return condition_error(SQLERR_GARBAGE);
        }
    }
    if (prev == kOpen)
        return condition_error(SQLERR_EXPCLSPAREN);
    if (prev == kBool || prev == kNot)
        return condition_error(SQLERR_EXPCOLNAME);
    if (!b.flush())
        return -1;
    if (!b.head)
        return condition_error(SQLERR_EXPSEARCH);
    if (out) {
        *out = b.head;
        b.head = b.tail = nullptr;
    }
    return params;
}

void sv_name_where_params(SqlValueArray* values, SqlCondNode* condition, int first) {
    if (!values)
        return;
    SqlCondNode* node = condition;
    for (int i = first < 0 ? 0 : first; i < values->count; ++i) {
        while (node && !(node->value && node->value->code == SQL_PARAM))
            node = node->next;
        if (!node)
            return;
        set_item_name(values->items[i], node->column ? node->column->text : "");
        node->value->binding = static_cast<int16_t>(i);
        node = node->next;
    }
}

SqlTokenNode* sv_parse_order(char** cursor) {
    SqlTokenNode* list = nullptr;
    for (;;) {
        SqlToken* name = nullptr;
        if (sv_expect_name(cursor, &name, 0) != 0 || !append_token(&list, name)) {
            sv_free_token_list(list);
            return nullptr;
        }
        for (;;) {
            SqlToken* t = sv_next_token(cursor);
            if (!t)
                return list;
            if (t->code == SQL_COMMA)
                break;
            if (t->code == SQL_ASC || t->code == SQL_DESC) {
                SqlToken* dir = sv_copy_token(t);
                if (!dir) {
                    sv_set_error(SQLERR_MEMORY);
                    sv_free_token_list(list);
                    return nullptr;
                }
                if (!append_token(&list, dir)) {
                    sv_free_token_list(list);
                    return nullptr;
                }
                continue;
            }
            sv_set_error(SQLERR_EXPCOMMA);
            sv_free_token_list(list);
            return nullptr;
        }
    }
}

// ---- Statements ----------------------------------------------------------------

SqlStatement* sv_parse_select(char* text) {
    SqlStatement* st = new_statement(SQL_ST_SELECT);
    if (!st)
        return fail(nullptr);
    char* cur = text;
    scratch_clear();
    SqlToken* t = sv_peek_token(&cur);
    if (t && t->code == SQL_STAR) {
        sv_next_token(&cur);
        if (sv_expect_from(&cur, nullptr) != 0)
            return fail(st);
    } else {
        for (;;) {
            if (sv_expect_name(&cur, &t, 1) != 0 || !scratch_add(t->text))
                return fail(st);
            t = sv_next_token(&cur);
            if (code_of(t) == SQL_COMMA) {
                SqlToken* p = sv_peek_token(&cur);
                if (code_of(p) == SQL_FROM) {
                    sv_next_token(&cur);
                    break;
                }
                continue;
            }
            if (code_of(t) == SQL_FROM)
                break;
            sv_set_error(SQLERR_EXPFROM);
            return fail(st);
        }
        if (!scratch_to_array(&st->select, 0))
            return fail(st);
    }
    if (!read_table(&cur, st, kKeep1524))
        return fail(st);
    int params = 0;
    t = sv_next_token(&cur);
    if (t && t->code == SQL_WHERE) {
        params = sv_parse_condition(&cur, &st->condition, SQL_ST_SELECT);
        if (params < 0)
            return fail(st);
        t = sv_next_token(&cur);
        if (t && t->code != SQL_ORDER) {
            sv_set_error(SQLERR_EXPORDER);
            return fail(st);
        }
    } else if (t && t->code != SQL_ORDER) {
        sv_set_error(SQLERR_EXPWHERE);
        return fail(st);
    }
    if (t) { // ORDER
        if (sv_expect_by(&cur, nullptr) != 0)
            return fail(st);
        st->order = sv_parse_order(&cur);
        if (!st->order)
            return fail(st);
    }
    scratch_clear();
    if (!build_values(st, params))
        return fail(st);
    return st;
}

SqlStatement* sv_parse_update(char* text) {
    SqlStatement* st = new_statement(SQL_ST_UPDATE);
    if (!st)
        return fail(nullptr);
    char* cur = text;
    scratch_clear();
    if (!read_table(&cur, st, kOnly1524) || sv_expect_set(&cur, nullptr) != 0)
        return fail(st);
    int params = 0;
    for (;;) {
        SqlToken* t = nullptr;
        char column[SQL_TOKEN_TEXT + 1];
        if (sv_expect_name(&cur, &t, 1) != 0)
            return fail(st);
        keep_text(column, t);
        SqlToken* v = nullptr;
        bool param = false;
        if (sv_expect_equal(&cur, nullptr) != 0 || sv_parse_value(&cur, &v, 0) != 0 ||
            !keep_column_value(st, v, column, &param))
            return fail(st);
        if (param)
            ++st->set_count;
        t = sv_next_token(&cur);
        if (!t)
            break;
        if (t->code == SQL_COMMA)
            continue;
        if (t->code != SQL_WHERE) {
            sv_set_error(SQLERR_EXPWHERE);
            return fail(st);
        }
        params = sv_parse_condition(&cur, &st->condition, SQL_ST_UPDATE);
        if (params < 0)
            return fail(st);
        break;
    }
    if (!build_values(st, params))
        return fail(st);
    return st;
}

namespace {

// INSERT values read pairwise with a column list.
bool insert_with_columns(SqlStatement* st, char* columns, char** values) {
    for (;;) {
        SqlToken* t = nullptr;
        char column[SQL_TOKEN_TEXT + 1];
        if (sv_expect_name(&columns, &t, 1) != 0)
            return false;
        keep_text(column, t);
        SqlToken* v = nullptr;
        bool param = false;
        if (sv_parse_value(values, &v, 0) != 0 || !keep_column_value(st, v, column, &param))
            return false;
        int col_sep = code_of(sv_next_token(&columns));
        int val_sep = code_of(sv_next_token(values));
        if (col_sep == SQL_RPAREN) {
            if (val_sep != SQL_RPAREN)
                return sv_set_error(SQLERR_EXPCLSPAREN), false;
            return true;
        }
        if (col_sep != SQL_COMMA || (val_sep != SQL_COMMA && val_sep != SQL_RPAREN))
            return sv_set_error(SQLERR_EXPCOMMA), false;
        if (val_sep == SQL_RPAREN)
            return true; // the remaining columns stay unused
    }
}

// INSERT values without a column list: parameters after the literals.
bool insert_without_columns(SqlStatement* st, char** values) {
    bool seen_param = false;
    for (int pos = 0;; ++pos) {
        SqlToken* v = nullptr;
        if (sv_parse_value(values, &v, 0) != 0)
            return false;
        if (v->code == SQL_PARAM) {
            sv_free_token(v);
            seen_param = true;
            if (!scratch_add(nullptr))
                return false;
        } else {
            if (seen_param) {
                sv_free_token(v);
                return sv_set_error(SQLERR_SYNTAX), false;
            }
            if (!add_literal(st, v, "", pos))
                return false;
        }
        int sep = code_of(sv_next_token(values));
        if (sep == SQL_RPAREN)
            return true;
        if (sep != SQL_COMMA)
            return sv_set_error(SQLERR_EXPCOMMA), false;
    }
}

} // namespace

SqlStatement* sv_parse_insert(char* text) {
    SqlStatement* st = new_statement(SQL_ST_INSERT);
    if (!st)
        return fail(nullptr);
    char* cur = text;
    scratch_clear();
    if (!read_table(&cur, st, kOnly1524))
        return fail(st);
    SqlToken* t = sv_next_token(&cur);
    if (code_of(t) == SQL_LPAREN) {
        char* columns = cur;
        char* close = std::strchr(cur, ')');
        if (!close) {
            sv_set_error(SQLERR_EXPCLSPAREN);
            return fail(st);
        }
        cur = close + 1;
        if (code_of(sv_next_token(&cur)) != SQL_VALUES) {
            sv_set_error(SQLERR_EXPVALUES);
            return fail(st);
        }
        if (sv_expect_lparen(&cur, nullptr) != 0 || !insert_with_columns(st, columns, &cur))
            return fail(st);
    } else if (code_of(t) == SQL_VALUES) {
        if (sv_expect_lparen(&cur, nullptr) != 0 || !insert_without_columns(st, &cur))
            return fail(st);
    } else {
        sv_set_error(SQLERR_EXPOPNPAREN);
        return fail(st);
    }
    if (!at_end(&cur) || !build_values(st, 0))
        return fail(st);
    return st;
}

SqlStatement* sv_parse_delete(char* text) {
    SqlStatement* st = new_statement(SQL_ST_DELETE);
    if (!st)
        return fail(nullptr);
    char* cur = text;
    scratch_clear();
    int params = 0;
    if (!read_table(&cur, st, kKeep1524) || !where_then_end(&cur, st, &params) ||
        !build_values(st, params))
        return fail(st);
    return st;
}

namespace {

bool is_type(int code, int want) {
    return code == want;
}

// Reads one column definition's type into the last scratch item.
bool read_column_type(char** cur) {
    SqlToken* t = nullptr;
    if (sv_expect_type(cur, &t) != 0)
        return false;
    SqlValueItem* item = scratch_last();
    int code = t->code;
    item->sql_type = static_cast<int16_t>(code);
    bool chars = is_type(code, SQL_CHAR);
    bool decimals = is_type(code, SQL_DECIMAL);
    if (chars || decimals) {
        if (**cur == ',')
            return true; // no width; the "," separates the next column
        if (sv_expect_lparen(cur, nullptr) != 0 || !read_count(cur, &item->width))
            return false;
        if (chars)
            return sv_expect_rparen(cur, nullptr) == 0;
        int sep = code_of(sv_next_token(cur));
        if (sep == SQL_RPAREN)
            return true;
        if (sep != SQL_COMMA)
            return sv_set_error(SQLERR_EXPCOMMA), false;
        return read_count(cur, &item->scale) && sv_expect_rparen(cur, nullptr) == 0;
    }
    if (code_of(sv_peek_token(cur)) == SQL_LPAREN) {
        sv_next_token(cur);
        return read_count(cur, &item->width) && sv_expect_rparen(cur, nullptr) == 0;
    }
    return true;
}

// Reads the "name, ... )" list after a "(" into the scratch items; `typed`
// reads a column type after each name, as CREATE TABLE has.
bool read_name_list(char** cur, bool typed) {
    for (;;) {
        SqlToken* t = nullptr;
        if (sv_expect_name(cur, &t, 1) != 0 || !scratch_add(t->text))
            return false;
        if (typed) {
            if (!read_column_type(cur))
                return false;
            SqlValueItem* item = scratch_last();
            if (**cur == ',' && (item->sql_type == SQL_CHAR || item->sql_type == SQL_DECIMAL) &&
                item->width == 0) {
                ++*cur; // the "," right after a width-less CHAR or DECIMAL
                continue;
            }
        }
        int sep = code_of(sv_next_token(cur));
        if (sep == SQL_COMMA)
            continue;
        if (sep == SQL_RPAREN)
            return true;
        return sv_set_error(SQLERR_EXPCLSPAREN), false;
    }
}

} // namespace

SqlStatement* sv_parse_create_table(char* text) {
    SqlStatement* st = new_statement(SQL_ST_CREATE_TABLE);
    if (!st)
        return fail(nullptr);
    char* cur = text;
    scratch_clear();
    if (!read_table(&cur, st, kKeep1524) || sv_expect_lparen(&cur, nullptr) != 0)
        return fail(st);
    if (!read_name_list(&cur, true) || !at_end(&cur) || !build_values(st, 0))
        return fail(st);
    return st;
}

SqlStatement* sv_parse_create_index(char* text) {
    SqlStatement* st = new_statement(SQL_ST_CREATE_INDEX);
    if (!st)
        return fail(nullptr);
    char* cur = text;
    scratch_clear();
    if (!read_index(&cur, st) || sv_expect_on(&cur, nullptr) != 0 ||
        !read_table(&cur, st, kKeepAll) || sv_expect_lparen(&cur, nullptr) != 0)
        return fail(st);
    if (!read_name_list(&cur, false) || !at_end(&cur) || !build_values(st, 0))
        return fail(st);
    return st;
}

SqlStatement* sv_parse_drop_table(char* text) {
    SqlStatement* st = new_statement(SQL_ST_DROP_TABLE);
    if (!st)
        return fail(nullptr);
    char* cur = text;
    if (!read_table(&cur, st, kKeep1524) || !at_end(&cur))
        return fail(st);
    return st;
}

SqlStatement* sv_parse_drop_index(char* text) {
    SqlStatement* st = new_statement(SQL_ST_DROP_INDEX);
    if (!st)
        return fail(nullptr);
    char* cur = text;
    if (!read_index(&cur, st) || !at_end(&cur))
        return fail(st);
    return st;
}

SqlStatement* sv_parse_statement(char* text) {
    if (!text || !scratch_reserve()) {
        sv_set_error(text ? SQLERR_MEMORY : SQLERR_INVARGS);
        return fail(nullptr);
    }
    char* cur = text;
    SqlToken* t = sv_first_token(&cur);
    if (!t)
        return nullptr;
    int error = 0;
    SqlStatement* st = nullptr;
    switch (t->code) {
    case SQL_CREATE:
        t = sv_next_token(&cur);
        if (code_of(t) == SQL_INDEX) {
            st = sv_parse_create_index(cur);
        } else if (code_of(t) == SQL_UNIQUE) {
            if (code_of(sv_next_token(&cur)) != SQL_INDEX) {
                error = SQLERR_EXPINDEX;
                break;
            }
            st = sv_parse_create_index(cur);
            if (st)
                st->type = SQL_ST_CREATE_UNIQUE_INDEX;
        } else if (code_of(t) == SQL_TABLE) {
            st = sv_parse_create_table(cur);
        } else {
            error = SQLERR_SYNTAX;
        }
        break;
    case SQL_DROP:
        t = sv_next_token(&cur);
        if (code_of(t) == SQL_INDEX)
            st = sv_parse_drop_index(cur);
        else if (code_of(t) == SQL_TABLE)
            st = sv_parse_drop_table(cur);
        else
            error = SQLERR_SYNTAX;
        break;
    case SQL_SELECT:
        st = sv_parse_select(cur);
        break;
    case SQL_UPDATE:
        st = sv_parse_update(cur);
        break;
    case SQL_INSERT:
        if (code_of(sv_next_token(&cur)) != SQL_INTO)
            error = SQLERR_EXPINTO;
        else
            st = sv_parse_insert(cur);
        break;
    case SQL_DELETE:
        if (code_of(sv_next_token(&cur)) != SQL_FROM)
            error = SQLERR_EXPFROM;
        else
            st = sv_parse_delete(cur);
        break;
    default:
        error = t->klass == SQL_C_UNSUPPORTED ? SQLERR_UNSUPP : SQLERR_SYNTAX;
        break;
    }
    if (error) {
        sv_set_error(error);
        return fail(nullptr);
    }
    return st;
}

SqlStatement* sv_parse_table_option(char* text) {
    if (!text) {
        sv_set_error(SQLERR_INVARGS);
        return fail(nullptr);
    }
    char* cur = text;
    SqlToken* t = sv_first_token(&cur);
    if (!t)
        return nullptr;
    if (std::strcmp(t->text, "LOG") == 0) {
        if (code_of(sv_next_token(&cur)) != SQL_INTO) {
            sv_set_error(SQLERR_EXPINTO);
            return fail(nullptr);
        }
        SqlStatement* st = sv_parse_insert(cur);
        if (st)
            st->type = SQL_ST_LOG_INTO;
        return st;
    }
    if (std::strcmp(t->text, "PURGE") == 0) {
        if (sv_expect_from(&cur, nullptr) != 0)
            return fail(nullptr);
        SqlStatement* st = sv_parse_delete(cur);
        if (st)
            st->type = SQL_ST_PURGE;
        return st;
    }
    if (std::strcmp(t->text, "PACK") == 0) {
        if (code_of(sv_next_token(&cur)) != SQL_TABLE) {
            sv_set_error(SQLERR_EXPTABLE);
            return fail(nullptr);
        }
        SqlStatement* st = new_statement(SQL_ST_PACK_TABLE);
        if (!st || !read_table(&cur, st, kKeep1524) || !at_end(&cur))
            return fail(st);
        return st;
    }
    sv_set_error(SQLERR_SYNTAX);
    return fail(nullptr);
}

// ---- Freeing -----------------------------------------------------------------

void sv_free_condition(SqlCondNode* list) {
    while (list) {
        SqlCondNode* next = list->next;
        sv_free_token(list->column);
        sv_free_token(list->value);
        gobj_mem_free(list);
        list = next;
    }
}

void sv_free_token_list(SqlTokenNode* list) {
    while (list) {
        SqlTokenNode* next = list->next;
        sv_free_token(list->token);
        gobj_mem_free(list);
        list = next;
    }
}

void sv_free_statement(SqlStatement* statement) {
    if (!statement)
        return;
    sv_free_value_array(statement->select);
    sv_free_value_array(statement->values);
    sv_free_token_list(statement->tokens);
    sv_free_condition(statement->condition);
    sv_free_token_list(statement->order);
    gobj_mem_free(statement);
}
