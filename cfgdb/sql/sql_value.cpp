// sql_value: assignment, comparison, condition evaluation, key conversion.
#include "cfgdb/sql/sql_value.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cfgdb/sql/sql_date.h"
#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_parse.h"
#include "platform/dbf/dbf.h"

namespace {

bool is_int_type(int type) {
    return type == SQL_V_SHORT0 || type == SQL_V_SHORT || type == SQL_V_LONG;
}

// The binary integer of a value of type 0, 1 or 4.
long int_of(const void* value, int type) {
    if (type == SQL_V_LONG)
        return *static_cast<const int32_t*>(value);
    return *static_cast<const int16_t*>(value);
}

double double_of(const void* value) {
    return *static_cast<const double*>(value);
}

const char* text_of(const void* value) {
    return value ? static_cast<const char*>(value) : "";
}

// The text between the quotes of a quoted string: after the opening quote up
// to its last quote (so that a quote kept inside the string stays part of it).
void between_quotes(const char* text, char* out, size_t size) {
    const char* p = (*text == '\'') ? text + 1 : text;
    const char* end = std::strrchr(p, '\'');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n >= size)
        n = size - 1;
    std::memcpy(out, p, n);
    out[n] = '\0';
}

// Truth of a text by its first character: F, N, f, n are false.
int text_truth(const char* text) {
    char c = *text;
    return !(c == 'F' || c == 'N' || c == 'f' || c == 'n');
}

// A number truncated to 32 bits, held to the 32-bit range (NaN gives 0).
int32_t truncate32(double d) {
    if (d != d)
        return 0;
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

int sign_of(double d) {
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

int assign_c(SqlTable* t, const SqlColumn* c, const void* v, int type) {
    char buf[SQL_TOKEN_TEXT + 1];
    if (is_int_type(type))
        return dbf_field_assign_long(t->data, c->field, int_of(v, type));
    switch (type) {
    case SQL_V_DOUBLE:
        return dbf_field_assign_double(t->data, c->field, double_of(v));
    case SQL_V_TEXT:
        return dbf_field_assign(t->data, c->field, text_of(v));
    case SQL_STRING:
        between_quotes(text_of(v), buf, sizeof buf);
        return dbf_field_assign(t->data, c->field, buf);
    case SQL_NUMBER:
        if (std::strchr(text_of(v), '.'))
            return dbf_field_assign_double(t->data, c->field, std::strtod(text_of(v), nullptr));
        return dbf_field_assign_long(t->data, c->field, std::strtol(text_of(v), nullptr, 10));
    case SQL_NULL:
        return dbf_field_assign(t->data, c->field, "");
    default:
        return 0;
    }
}

// A date text goes into a D column as CCYYMMDD when the date picture reads
// a valid date from it; an empty or blank text stores the blank date.  Any
// other text fails with -1223 and leaves the field as it was.
int assign_date_text(SqlTable* t, const SqlColumn* c, const char* text) {
    const char* p = text;
    while (*p == ' ')
        ++p;
    if (!*p)
        return dbf_field_assign(t->data, c->field, "");
    SqlDateTime dt;
    char out[16];
    if (sv_parse_datetime(text, &dt, SQL_DT_DATE) != 0 || dt.year > 9999 ||
        std::snprintf(out, sizeof out, "%04u%02u%02u", (unsigned)dt.year, (unsigned)dt.month,
                      (unsigned)dt.day) != 8 ||
        dbf_date_to_julian(out) <= 0)
        return SQLERR_INVDATE;
    return dbf_field_assign(t->data, c->field, out);
}

int assign_d(SqlTable* t, const SqlColumn* c, const void* v, int type) {
    char buf[SQL_TOKEN_TEXT + 1];
    switch (type) {
    case SQL_V_TEXT:
        return assign_date_text(t, c, text_of(v));
    case SQL_STRING:
        between_quotes(text_of(v), buf, sizeof buf);
        return assign_date_text(t, c, buf);
    case SQL_NULL:
        return dbf_field_assign(t->data, c->field, "");
    case SQL_V_SHORT0:
    case SQL_V_SHORT:
    case SQL_V_DOUBLE:
    case SQL_V_LONG:
    case SQL_NUMBER:
        return SQLERR_INVDATE;
    default:
        return 0;
    }
}

int assign_n(SqlTable* t, const SqlColumn* c, const void* v, int type) {
    char buf[SQL_TOKEN_TEXT + 1];
    if (is_int_type(type))
        return dbf_field_assign_long(t->data, c->field, int_of(v, type));
    switch (type) {
    case SQL_V_DOUBLE:
        return dbf_field_assign_double(t->data, c->field, double_of(v));
    case SQL_V_TEXT:
        return dbf_field_assign(t->data, c->field, text_of(v));
    case SQL_STRING:
        between_quotes(text_of(v), buf, sizeof buf);
        return dbf_field_assign_double(t->data, c->field, std::strtod(buf, nullptr));
    case SQL_NUMBER:
        return dbf_field_assign_double(t->data, c->field, std::strtod(text_of(v), nullptr));
    case SQL_NULL:
        return dbf_field_assign(t->data, c->field, "");
    default:
        return 0;
    }
}

// Truth of a value for a logical column; -1 for NULL and unknown types.
int value_truth(const void* v, int type) {
    if (is_int_type(type))
        return int_of(v, type) != 0;
    switch (type) {
    case SQL_V_DOUBLE:
        return double_of(v) != 0;
    case SQL_V_TEXT:
        return text_truth(text_of(v));
    case SQL_STRING:
        return text_truth(*text_of(v) == '\'' ? text_of(v) + 1 : text_of(v));
    case SQL_NUMBER:
        return std::strtod(text_of(v), nullptr) != 0;
    default:
        return -1;
    }
}

int assign_l(SqlTable* t, const SqlColumn* c, const void* v, int type) {
    if (type == SQL_NULL)
        return dbf_field_assign(t->data, c->field, "");
    int truth = value_truth(v, type);
    if (truth < 0)
        return 0;
    return dbf_field_assign(t->data, c->field, truth ? "T" : "F");
}

// A value as a number (F and N columns, numbers in C columns).
double number_of(const void* v, int type) {
    if (is_int_type(type))
        return static_cast<double>(int_of(v, type));
    if (type == SQL_V_DOUBLE)
        return double_of(v);
    const char* s = text_of(v);
    if (type == SQL_STRING && *s == '\'')
        ++s;
    return std::strtod(s, nullptr);
}

// A value as a 32-bit integer (integer columns).
long integer_of(const void* v, int type) {
    if (is_int_type(type))
        return int_of(v, type);
    if (type == SQL_V_DOUBLE)
        return truncate32(double_of(v));
    const char* s = text_of(v);
    if (type == SQL_STRING && *s == '\'')
        ++s;
    return std::strtol(s, nullptr, 10);
}

int compare_c(SqlTable* t, const SqlColumn* c, const void* v, int type) {
    if (is_int_type(type) || type == SQL_V_DOUBLE || type == SQL_NUMBER)
        return sign_of(number_of(v, type) - dbf_field_double(t->data, c->field));
    const char* field = dbf_field_text(t->data, c->field);
    if (type == SQL_V_TEXT || type == SQL_STRING)
        return sv_text_compare(text_of(v), field, c->width);
    return sv_text_compare("", field, c->width);
}

int compare_d(SqlTable* t, const SqlColumn* c, const void* v, int type) {
    char buf[64];
    const char* text = "";
    if (type == SQL_V_TEXT || type == SQL_STRING || type == SQL_NUMBER)
        text = text_of(v);
    else if (is_int_type(type))
        std::snprintf(buf, sizeof buf, "%ld", int_of(v, type)), text = buf;
    else if (type == SQL_V_DOUBLE)
        std::snprintf(buf, sizeof buf, "%.0f", double_of(v)), text = buf;
    return sv_text_compare(text, dbf_field_text(t->data, c->field), c->width);
}

bool int_column(const SqlColumn* c) {
    return c->sql_type == SQL_INT || c->sql_type == SQL_SMALLINT;
}

int compare_n(SqlTable* t, const SqlColumn* c, const void* v, int type) {
    if (type == SQL_NULL)
        return 1;
    double field = dbf_field_double(t->data, c->field);
    if (int_column(c)) {
        long value = integer_of(v, type);
        long content = truncate32(field);
        return value > content ? 1 : (value < content ? -1 : 0);
    }
    return sign_of(number_of(v, type) - field);
}

int compare_l(SqlTable* t, const SqlColumn* c, const void* v, int type) {
    const char* field = dbf_field_text(t->data, c->field);
    if (type == SQL_NULL)
        return (*field == ' ' || *field == '\0') ? 0 : 1;
    char f = *field;
    int field_truth = (f == 'T' || f == 't' || f == 'Y' || f == 'y');
    int truth = value_truth(v, type);
    return truth == field_truth ? 0 : 1;
}

using SqlOperator = int (*)(SqlTable*, const SqlColumn*, const void*, int, int);

SqlOperator operator_of(int op) {
    switch (op) {
    case SQL_LT:
        return sv_op_lt;
    case SQL_LE:
        return sv_op_le;
    case SQL_NE:
        return sv_op_ne;
    case SQL_EQ:
        return sv_op_eq;
    case SQL_GT:
        return sv_op_gt;
    case SQL_GE:
        return sv_op_ge;
    case SQL_IS:
        return sv_op_null;
    case SQL_ISNOT:
        return sv_op_not_null;
    default:
        return nullptr;
    }
}

// The truth of one comparison node; SQLERR_EVAL when its column or
// parameter is not bound.
int compare_node(SqlQuery* q, const SqlCondNode* n, const SqlValueArray* params) {
    SqlTable* t = q->table;
    int col = n->column ? n->column->binding : -1;
    if (!t || col < 0 || col >= t->column_count || !n->value)
        return SQLERR_EVAL;
    const void* value = n->value->text;
    int type = n->value->code, indicator = 0;
    if (n->value->code == SQL_PARAM) {
        int p = n->value->binding;
        if (!params || p < 0 || p >= params->count)
            return SQLERR_EVAL;
        sv_item_value(&params->items[p], &value, &type, &indicator);
    }
    if (n->op == SQL_IS || n->op == SQL_ISNOT)
        indicator = -1;
    return operator_of(n->op)(t, &t->columns[col], value, type, indicator) ? 1 : 0;
}

// How a resolved comparison compares: through sv_compare_column, or with
// its value already converted to the number that column compares.
enum ResolvedKind { RES_ERROR, RES_GENERIC, RES_INTEGER, RES_NUMBER };

// The result of comparing a column with a value (sv_compare_column) turned
// into the truth of the operator.
int truth_of(int op, int cmp) {
    switch (op) {
    case SQL_LT:
        return cmp == 1;
    case SQL_LE:
        return cmp >= 0;
    case SQL_NE:
    case SQL_ISNOT:
        return cmp != 0;
    case SQL_EQ:
    case SQL_IS:
        return cmp == 0;
    case SQL_GT:
        return cmp == -1;
    case SQL_GE:
        return cmp <= 0;
    default:
        return 0;
    }
}

} // namespace

// One comparison of a condition with its column and value looked up once.
struct SqlResolvedCompare {
    int op;                  // the comparison operator
    int kind;                // ResolvedKind
    const SqlColumn* column; // the column (not RES_ERROR)
    const void* value;       // RES_GENERIC: the value, its type and indicator
    int type;
    int indicator;
    long integer;  // RES_INTEGER: the value as the integer column compares it
    double number; // RES_NUMBER: the value as the number column compares it
    int truth[3];  // truth_of(op, cmp) for cmp -1, 0 and 1
};

struct SqlCondValues {
    std::vector<SqlResolvedCompare> compares; // one per comparison, in postfix order
    // The condition is one comparison or comparisons joined by AND (postfix
    // c1 c2 AND c3 AND ...), none of them failing: its truth is that of the
    // first false comparison, the ones after it need no evaluation.
    bool conjunction = false;
};

namespace {

// Looks up a comparison's column and value as compare_node does, and
// converts a value compared with a number to that number.
SqlResolvedCompare resolve_compare(SqlQuery* q, const SqlCondNode* n, const SqlValueArray* params) {
    SqlResolvedCompare r{};
    r.op = n->op;
    r.kind = RES_ERROR;
    for (int cmp = -1; cmp <= 1; ++cmp)
        r.truth[cmp + 1] = truth_of(n->op, cmp) ? 1 : 0;
    SqlTable* t = q->table;
    int col = n->column ? n->column->binding : -1;
    if (!t || col < 0 || col >= t->column_count || !n->value)
        return r;
    const void* value = n->value->text;
    int type = n->value->code, indicator = 0;
    if (n->value->code == SQL_PARAM) {
        int p = n->value->binding;
        if (!params || p < 0 || p >= params->count)
            return r;
        sv_item_value(&params->items[p], &value, &type, &indicator);
    }
    if (n->op == SQL_IS || n->op == SQL_ISNOT)
        indicator = -1;
    const SqlColumn* c = &t->columns[col];
    r.column = c;
    r.value = value;
    r.type = type;
    r.indicator = indicator;
    r.kind = RES_GENERIC;
    if (indicator == -1)
        return r;
    if ((c->dbf_type == 'F' || c->dbf_type == 'N') && type != SQL_NULL) {
        if (int_column(c)) {
            r.kind = RES_INTEGER;
            r.integer = integer_of(value, type);
        } else {
            r.kind = RES_NUMBER;
            r.number = number_of(value, type);
        }
    } else if (c->dbf_type == 'C' &&
               (is_int_type(type) || type == SQL_V_DOUBLE || type == SQL_NUMBER)) {
        r.kind = RES_NUMBER;
        r.number = number_of(value, type);
    }
    return r;
}

// The truth of a resolved comparison on the current record; SQLERR_EVAL
// when its column or parameter was not bound.
// A column's content as a number, read once for the comparisons of one row
// (the record does not change while its condition is evaluated).
struct FieldNumber {
    int field = 0; // the field read last (0: none)
    double value = 0;
    double of(SqlTable* t, int f) {
        if (f != field) {
            value = dbf_field_double(t->data, f);
            field = f;
        }
        return value;
    }
};

int eval_resolved(SqlTable* t, int op, const SqlResolvedCompare& r, FieldNumber* read = nullptr) {
    switch (r.kind) {
    case RES_INTEGER: {
        double field =
            read ? read->of(t, r.column->field) : dbf_field_double(t->data, r.column->field);
        long content = truncate32(field);
        int cmp = r.integer > content ? 1 : (r.integer < content ? -1 : 0);
        return r.truth[cmp + 1];
    }
    case RES_NUMBER: {
        double field =
            read ? read->of(t, r.column->field) : dbf_field_double(t->data, r.column->field);
        return r.truth[sign_of(r.number - field) + 1];
    }
    case RES_GENERIC:
        return operator_of(op)(t, r.column, r.value, r.type, r.indicator) ? 1 : 0;
    default:
        return SQLERR_EVAL;
    }
}

// Evaluates the condition in postfix order; each comparison through
// compare_node, or through its resolved form when values is given.
int eval_nodes(SqlQuery* query, const SqlValueArray* params, const SqlCondValues* values) {
    if (!query || !query->statement || !query->statement->condition)
        return 1;
    if (values && values->conjunction) {
        FieldNumber read;
        FieldNumber* shared = values->compares.size() > 1 ? &read : nullptr;
        for (const SqlResolvedCompare& r : values->compares)
            if (!eval_resolved(query->table, r.op, r, shared))
                return 0;
        return 1;
    }
    int stack[SQL_EVAL_STACK];
    int depth = 0;
    size_t compared = 0;
    for (const SqlCondNode* n = query->statement->condition; n; n = n->next) {
        int value;
        if (n->op == SQL_NOT) {
            if (depth < 1)
                return SQLERR_EVAL;
            value = !stack[--depth];
        } else if (n->op == SQL_OR || n->op == SQL_AND) {
            if (depth < 2)
                return SQLERR_EVAL;
            int b = stack[--depth], a = stack[--depth];
            value = n->op == SQL_OR ? (a || b) : (a && b);
        } else if (operator_of(n->op)) {
            if (values && compared < values->compares.size())
                value = eval_resolved(query->table, n->op, values->compares[compared]);
            else
                value = compare_node(query, n, params);
            ++compared;
            if (value < 0)
                return value;
        } else {
            continue;
        }
        if (depth >= SQL_EVAL_STACK)
            return SQLERR_EXPR2BIG;
        stack[depth++] = value;
    }
    if (depth != 1)
        return SQLERR_EVAL;
    return stack[0];
}

} // namespace

SqlCondValues* sv_cond_values(SqlQuery* query, const SqlValueArray* params) {
    if (!query || !query->statement || !query->statement->condition)
        return nullptr;
    auto* v = new (std::nothrow) SqlCondValues;
    if (!v)
        return nullptr;
    // The shape eval_nodes walks: the nodes it does not skip.
    // c1 c2 AND c3 AND ...: a comparison first and at every odd place of
    // the walk, AND at every other place.
    bool conjunction = true;
    size_t walked = 0;
    for (const SqlCondNode* n = query->statement->condition; n; n = n->next) {
        bool logic = n->op == SQL_NOT || n->op == SQL_OR || n->op == SQL_AND;
        bool compare = !logic && operator_of(n->op);
        if (!logic && !compare)
            continue;
        size_t place = walked++;
        bool compare_wanted = place == 0 || place % 2 == 1;
        if (compare != compare_wanted || (logic && n->op != SQL_AND))
            conjunction = false;
        if (compare) {
            v->compares.push_back(resolve_compare(query, n, params));
            if (v->compares.back().kind == RES_ERROR)
                conjunction = false;
        }
    }
    v->conjunction = conjunction && walked % 2 == 1;
    return v;
}

void sv_free_cond_values(SqlCondValues* values) {
    delete values;
}

bool sv_cond_reads_numbers(const SqlCondValues* values) {
    if (!values || !values->conjunction)
        return false;
    for (const SqlResolvedCompare& r : values->compares)
        if (r.kind != RES_INTEGER && r.kind != RES_NUMBER)
            return false;
    return true;
}

int sv_record_meets(const SqlTable* table, const SqlCondValues* values, const char* record) {
    // eval_resolved's comparisons, each field read once per record.
    int field = -1;
    double number = 0;
    for (const SqlResolvedCompare& r : values->compares) {
        if (r.column->field != field) {
            field = r.column->field;
            number = dbf_record_double(table->data, record, field);
        }
        int truth;
        if (r.kind == RES_INTEGER) {
            long content = truncate32(number);
            truth = r.truth[(r.integer > content ? 1 : (r.integer < content ? -1 : 0)) + 1];
        } else {
            truth = r.truth[sign_of(r.number - number) + 1];
        }
        if (!truth)
            return 0;
    }
    return 1;
}

int sv_eval_condition_with(SqlQuery* query, const SqlValueArray* params,
                           const SqlCondValues* values) {
    return eval_nodes(query, params, values);
}

int sv_assign_column(SqlTable* table, const SqlColumn* column, const void* value, int type,
                     int indicator) {
    if (indicator == -1)
        type = SQL_NULL;
    // The kit refuses an assignment only for a field outside the table
    // (DBF_E_PARM), which the column's binding excludes, and a number for a
    // D field, which assign_d refuses first: its results are not passed on.
    switch (column->dbf_type) {
    case 'C':
        assign_c(table, column, value, type);
        return 0;
    case 'D':
        return assign_d(table, column, value, type) == SQLERR_INVDATE ? SQLERR_INVDATE : 0;
    case 'F':
    case 'N':
        assign_n(table, column, value, type);
        return 0;
    case 'L':
        assign_l(table, column, value, type);
        return 0;
    default:
        return 0;
    }
}

int sv_compare_column(SqlTable* table, const SqlColumn* column, const void* value, int type,
                      int indicator) {
    if (indicator == -1)
        type = SQL_NULL;
    switch (column->dbf_type) {
    case 'C':
        return compare_c(table, column, value, type);
    case 'D':
        return compare_d(table, column, value, type);
    case 'F':
    case 'N':
        return compare_n(table, column, value, type);
    case 'L':
        return compare_l(table, column, value, type);
    default:
        return 1;
    }
}

int sv_op_lt(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind) {
    return sv_compare_column(t, c, v, type, ind) == 1;
}
int sv_op_le(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind) {
    return sv_compare_column(t, c, v, type, ind) >= 0;
}
int sv_op_ne(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind) {
    return sv_compare_column(t, c, v, type, ind) != 0;
}
int sv_op_eq(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind) {
    return sv_compare_column(t, c, v, type, ind) == 0;
}
int sv_op_gt(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind) {
    return sv_compare_column(t, c, v, type, ind) == -1;
}
int sv_op_ge(SqlTable* t, const SqlColumn* c, const void* v, int type, int ind) {
    return sv_compare_column(t, c, v, type, ind) <= 0;
}
int sv_op_null(SqlTable* t, const SqlColumn* c, const void* v, int type, int) {
    return sv_compare_column(t, c, v, type, -1) == 0;
}
int sv_op_not_null(SqlTable* t, const SqlColumn* c, const void* v, int type, int) {
    return sv_compare_column(t, c, v, type, -1) != 0;
}

void sv_item_value(const SqlValueItem* item, const void** value, int* type, int* indicator) {
    if (item->text) {
        *value = item->text;
        *type = SQL_V_TEXT;
    } else {
        *value = item->data;
        *type = item->type;
    }
    *indicator = item->indicator ? *item->indicator : 0;
    if (!*value && *indicator != -1)
        *type = -1; // nothing bound: assigns nothing
}

int sv_eval_condition(SqlQuery* query, const SqlValueArray* params) {
    return eval_nodes(query, params, nullptr);
}

SqlKeyBound sv_key_value(const DbfValue* key, int expr_type, int key_type) {
    SqlKeyBound b{};
    bool from_text = expr_type == 'C' || expr_type == 100 || expr_type == 110;
    bool from_number = expr_type == 'D' || expr_type == 'F' || expr_type == 'N';
    double num = from_number ? key->num : (expr_type == 'L' ? key->log : 0);
    switch (key_type) {
    case 'C':
    case 100:
    case 110: {
        b.kind = 2;
        char tmp[64];
        const char* src = key->text;
        int len = key->len;
        if (!from_text) {
            len = expr_type == 'L' ? std::snprintf(tmp, sizeof tmp, "%d", key->log)
                                   : std::snprintf(tmp, sizeof tmp, "%lf", key->num);
            src = tmp;
        }
        if (len >= SQL_KEY_TEXT)
            len = SQL_KEY_TEXT - 1;
        std::memcpy(b.text, src, static_cast<size_t>(len));
        b.text[len] = '\0';
        b.length = static_cast<int16_t>(len);
        return b;
    }
    case 'D':
        b.kind = 1;
        b.number = from_text ? dbf_date_to_julian(key->text) : num;
        return b;
    case 'F':
    case 'N':
        b.kind = 1;
        if (expr_type == 100)
            b.number = dbf_date_to_julian(key->text);
        else
            b.number = from_text ? std::strtod(key->text, nullptr) : num;
        return b;
    case 'L':
        b.kind = 0;
        b.number = from_text ? std::atoi(key->text) : (from_number ? std::trunc(num) : num);
        return b;
    default:
        b.kind = -1;
        return b;
    }
}

int sv_key_compare(int expr_type, const DbfValue* key, const SqlKeyBound* bound, int key_type,
                   int* result) {
    // A number key of a number tag: sv_key_value's number is the key's.
    if ((key_type == 'F' || key_type == 'N') && (expr_type == 'F' || expr_type == 'N')) {
        *result = sign_of(key->num - bound->number);
        return 0;
    }
    SqlKeyBound k = sv_key_value(key, expr_type, key_type);
    if (k.kind == 0 || k.kind == 1) {
        *result = sign_of(k.number - bound->number);
        return 0;
    }
    if (k.kind != 2)
        return -1;
    int n = k.length < bound->length ? k.length : bound->length;
    int c = std::memcmp(k.text, bound->text, static_cast<size_t>(n));
    if (c == 0)
        c = k.length - bound->length;
    *result = c > 0 ? 1 : (c < 0 ? -1 : 0);
    return 0;
}

int sv_text_compare(const char* value, const char* field, int width) {
    if (*value == '\'')
        ++value;
    int i = 0;
    while (*value && i < width) {
        if (*value != field[i]) {
            if (*value == '\'')
                ++value; // the closing quote
            break;
        }
        ++value;
        ++i;
    }
    if (i >= width)
        return 0;
    if (!*value) {
        for (int j = i; j < width && field[j]; ++j)
            if (field[j] != ' ')
                return -1;
        return 0;
    }
    return static_cast<signed char>(*value) > static_cast<signed char>(field[i]) ? 1 : -1;
}

void sv_copy_word(char* target, const char* field, int width) {
    int i = 0;
    for (; i < width && field[i] && field[i] != ' '; ++i)
        target[i] = field[i];
    target[i] = '\0';
}

void sv_copy_padded(char* target, const char* text, int width) {
    int i = 0;
    for (; i < width && text[i]; ++i)
        target[i] = text[i];
    for (; i < width; ++i)
        target[i] = ' ';
    target[width] = '\0';
}
