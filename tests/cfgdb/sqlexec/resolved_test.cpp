// Conditions evaluated with their comparisons resolved once per execution
// give the results of evaluating every comparison as is, for every column
// type, operator, value type and record content.
#include <cstring>

#include "base/mem.h"
#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"

namespace {

class Resolved : public OneRowTable {
protected:
    void set(const char* name, const char* text) {
        dbf_field_assign(t->data, t->columns[sv_column_index(t, name)].field, text);
    }
};

// "column <op> ?" with the parameter at `binding`.
SqlCondNode* compare_param(int column, int op, int binding) {
    auto* n = static_cast<SqlCondNode*>(gobj_mem_alloc(sizeof(SqlCondNode)));
    n->op = static_cast<int16_t>(op);
    n->column = sv_new_token("X");
    n->column->binding = column;
    n->value = sv_new_token("?");
    n->value->code = SQL_PARAM;
    n->value->binding = binding;
    return n;
}

struct Param {
    const void* data;
    const char* text;
    int type;
    int16_t indicator;
};

TEST_F(Resolved, SameTruthAsEvaluatingEachComparison) {
    int16_t s5 = 5;
    int32_t lm3 = -3;
    double d55 = 5.5, dbig = 3e10;
    const Param params[] = {
        {nullptr, "5", SQL_V_TEXT, 0},        {nullptr, "5.9", SQL_V_TEXT, 0},
        {nullptr, "-3", SQL_V_TEXT, 0},       {nullptr, "abc", SQL_V_TEXT, 0},
        {nullptr, "", SQL_V_TEXT, 0},         {nullptr, " 7x", SQL_V_TEXT, 0},
        {nullptr, "20240101", SQL_V_TEXT, 0}, {nullptr, "T", SQL_V_TEXT, 0},
        {&s5, nullptr, SQL_V_SHORT, 0},       {&lm3, nullptr, SQL_V_LONG, 0},
        {&d55, nullptr, SQL_V_DOUBLE, 0},     {&dbig, nullptr, SQL_V_DOUBLE, 0},
        {nullptr, "5", SQL_V_TEXT, -1},       {nullptr, nullptr, SQL_V_LONG, 0},
    };
    const int ops[] = {SQL_LT, SQL_LE, SQL_NE, SQL_EQ, SQL_GT, SQL_GE, SQL_IS, SQL_ISNOT};
    // Record contents: blank, then values around the parameters.
    const char* records[][6] = {
        {"", "", "", "", "", ""},
        {"5", "20240101", "5", "5.9", "T", "-3"},
        {"abc", "20231231", "-3", "5.5", "F", "5.5"},
        {"7", "", "7", "-3.01", "N", "30000000"},
    };
    const char* names[] = {"C", "D", "I", "X", "L", "F"};
    int checked = 0;
    for (auto& rec : records) {
        for (int i = 0; i < 6; ++i)
            set(names[i], rec[i]);
        for (int column = 0; column < t->column_count; ++column)
            for (int op : ops)
                for (const Param& p : params) {
                    SqlValueItem item{};
                    item.data = const_cast<void*>(p.data);
                    item.text = const_cast<char*>(p.text);
                    item.type = static_cast<int16_t>(p.type);
                    int16_t ind = p.indicator;
                    item.indicator = &ind;
                    SqlValueArray array{};
                    array.count = 1;
                    array.rows = 1;
                    array.items = &item;
                    SqlStatement st{};
                    st.condition = compare_param(column, op, 0);
                    SqlQuery q{};
                    q.table = t;
                    q.statement = &st;
                    sv_clear_errors();
                    int as_is = sv_eval_condition(&q, &array);
                    int err_as_is = sv_error();
                    SqlCondValues* v = sv_cond_values(&q, &array);
                    ASSERT_NE(v, nullptr);
                    sv_clear_errors();
                    EXPECT_EQ(sv_eval_condition_with(&q, &array, v), as_is)
                        << names[column] << " op " << op << " param " << (p.text ? p.text : "*")
                        << " record " << rec[column];
                    EXPECT_EQ(sv_error(), err_as_is);
                    sv_free_cond_values(v);
                    sv_free_condition(st.condition);
                    ++checked;
                }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(Resolved, KnownResultsAndErrors) {
    set("I", "5");
    set("X", "5.50");
    set("C", "abc");
    SqlValueItem items[2] = {};
    items[0].text = const_cast<char*>("5.9"); // truncated for the integer column
    items[1].text = const_cast<char*>("5.5");
    SqlValueArray array{};
    array.count = 2;
    array.rows = 1;
    array.items = items;
    struct {
        int column, op, binding, result, error; // error: the current error after
    } cases[] = {                                // (the module sets none)
        {2, SQL_EQ, 0, 1, 0},             // I = 5.9 compares 5 with 5
        {3, SQL_EQ, 0, 0, 0},             // X = 5.9: the decimals count
        {3, SQL_EQ, 1, 1, 0},             // X = 5.5
        {2, SQL_GT, 1, 0, 0},             // I > 5.5 is I > 5
        {0, SQL_EQ, 0, 0, 0},             // C = '5.9' as text
        {2, SQL_EQ, 2, SQLERR_EVAL, 0},  // no third parameter
        {99, SQL_EQ, 0, SQLERR_EVAL, 0}, // no such column
        {2, SQL_IS, 0, 0, 0},             // I IS NULL: it holds 5
        {2, SQL_ISNOT, 0, 1, 0},
    };
    for (auto& k : cases) {
        SqlStatement st{};
        st.condition = compare_param(k.column, k.op, k.binding);
        SqlQuery q{};
        q.table = t;
        q.statement = &st;
        SqlCondValues* v = sv_cond_values(&q, &array);
        ASSERT_NE(v, nullptr);
        sv_clear_errors();
        EXPECT_EQ(sv_eval_condition_with(&q, &array, v), k.result) << k.column << " " << k.op;
        EXPECT_EQ(sv_error(), k.error) << k.column << " " << k.op;
        sv_free_cond_values(v);
        sv_free_condition(st.condition);
    }
    // Several comparisons: each keeps its own value (X >= 5.5 AND X < 5.9
    // holds for 5.50; with the values exchanged it would not).
    for (int op : {SQL_AND, SQL_OR}) {
        SqlStatement st{};
        st.condition = compare_param(3, SQL_GE, 1);
        st.condition->next = compare_param(3, SQL_LT, 0);
        auto* join = static_cast<SqlCondNode*>(gobj_mem_alloc(sizeof(SqlCondNode)));
        join->op = static_cast<int16_t>(op);
        st.condition->next->next = join;
        SqlQuery q{};
        q.table = t;
        q.statement = &st;
        SqlCondValues* v = sv_cond_values(&q, &array);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(sv_eval_condition_with(&q, &array, v), 1) << op;
        set("X", "5.90");
        EXPECT_EQ(sv_eval_condition_with(&q, &array, v), op == SQL_OR ? 1 : 0) << op;
        set("X", "5.50");
        sv_free_cond_values(v);
        sv_free_condition(st.condition);
    }
}

// Conditions of every shape, among them comparisons joined by AND (which
// stop at the first false comparison) and ill-formed ones: the same truth
// or failure resolved as evaluated as is, also where a comparison that
// cannot be evaluated comes after a false one.
TEST_F(Resolved, ShapesOfConditionsGiveTheSameResult) {
    set("I", "5");
    set("X", "5.50");
    SqlValueItem items[1] = {};
    items[0].text = const_cast<char*>("5");
    SqlValueArray array{};
    array.count = 1;
    array.rows = 1;
    array.items = items;
    // t: I = 5 (true), f: I > 5 (false), e: a column that is not bound
    // (fails), &, |, ! the logic nodes.
    const char* shapes[] = {
        "t",     "f",     "e",     "tt&",   "tf&",   "ft&",     "fe&",  "ef&",  "te&",   "tt&t&",
        "tt&f&", "ft&e&", "tf&e&", "tt&e&", "tt",    "t&",      "&",    "tt&&", "ttt&&", "tf|",
        "fe|",   "t!",    "tf!&",  "ft|t&", "tft&&", "tt&tt&&", "f!t&", "",     "tt&t",  "tt&f&f&"};
    for (const char* shape : shapes) {
        SqlStatement st{};
        SqlCondNode** tail = &st.condition;
        for (const char* c = shape; *c; ++c) {
            SqlCondNode* n;
            if (*c == 't' || *c == 'f' || *c == 'e') {
                n = compare_param(*c == 'e' ? 99 : 2, *c == 'f' ? SQL_GT : SQL_EQ, 0);
            } else {
                n = static_cast<SqlCondNode*>(gobj_mem_alloc(sizeof(SqlCondNode)));
                n->op = static_cast<int16_t>(*c == '&' ? SQL_AND : *c == '|' ? SQL_OR : SQL_NOT);
            }
            *tail = n;
            tail = &n->next;
        }
        SqlQuery q{};
        q.table = t;
        q.statement = &st;
        sv_clear_errors();
        int as_is = sv_eval_condition(&q, &array);
        SqlCondValues* v = sv_cond_values(&q, &array);
        if (st.condition) {
            ASSERT_NE(v, nullptr) << shape;
        }
        EXPECT_EQ(sv_eval_condition_with(&q, &array, v), as_is) << "shape " << shape;
        EXPECT_EQ(sv_error(), 0) << shape;
        sv_free_cond_values(v);
        sv_free_condition(st.condition);
    }
}

} // namespace
