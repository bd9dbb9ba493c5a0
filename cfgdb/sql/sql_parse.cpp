// sql_parse: the SQL dialect's grammar and the records of a parsed statement.
#include "cfgdb/sql/sql_parse.h"

#include <cstring>

#include "base/mem.h"
#include "cfgdb/sql/sql_err.h"

namespace {

// Item numbers are stored in 16-bit fields such as a token's binding, so a statement may hold no
// more items than the largest int16_t.
constexpr int kMaxItems = 32767;

// ---- Scratch array of items, shared by the parsers -------------------------

SqlValueItem* g_scratch = nullptr;
// Items allocated in g_scratch. The array is one for all parsers and stays allocated between
// statements, so a parse must be finished before another one starts.
int g_scratch_cap = 0;
// Items in use. build_values also reads it, after copying the array, as the index of the first
// condition parameter.
int g_scratch_used = 0;

// Allocates the first 50 items on first use and does nothing later; scratch_add does the growing.
bool scratch_reserve(void) {
    if (!g_scratch) {
        g_scratch = static_cast<SqlValueItem*>(gobj_mem_alloc(50 * sizeof(SqlValueItem)));
        if (!g_scratch)
            return false;
        g_scratch_cap = 50;
    }
    return true;
}

// Resets only the count. The old contents may stay because scratch_add zeroes each item as it
// hands it out.
void scratch_clear(void) {
    g_scratch_used = 0;
}

// Copies `from` into a fixed field of `size` bytes, cut to fit and terminated.
void copy_cut(char* to, size_t size, const char* from) {
    // `size` must be at least 1, since one byte is kept for the terminator: "ABCDE" in a 4-byte
    // field becomes "ABC".
    size_t n = std::strlen(from);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// Copies the text after the first "." (or the whole text) into an item name.
void set_item_name(SqlValueItem& item, const char* name) {
    // Only the first "." counts: "T.COL" gives "COL", while "A.B.C" gives "B.C".
    const char* dot = std::strchr(name, '.');
    copy_cut(item.name, sizeof item.name, dot ? dot + 1 : name);
}

// Appends an item named `name` (or unnamed for null) to the scratch array.
// 0 or SQLERR_MEMORY.
int scratch_add(const char* name) {
    if (!scratch_reserve())
        return SQLERR_MEMORY;
    // The item limit is reported with the same code as a failed allocation.
    if (g_scratch_used >= kMaxItems)
        return SQLERR_MEMORY;
    // Grows in steps of 25 (50, 75, 100). The old array is freed only after the copy, so a failed
    // allocation leaves the collected items intact. Growing moves the items: a pointer from
    // scratch_last is valid only until the next scratch_add.
    if (g_scratch_used == g_scratch_cap) {
        int cap = g_scratch_cap + 25;
        auto* grown = static_cast<SqlValueItem*>(gobj_mem_alloc(cap * sizeof(SqlValueItem)));
        if (!grown)
            return SQLERR_MEMORY;
        std::memcpy(grown, g_scratch, g_scratch_used * sizeof(SqlValueItem));
        gobj_mem_free(g_scratch);
        g_scratch = grown;
        g_scratch_cap = cap;
    }
    SqlValueItem& item = g_scratch[g_scratch_used++];
    // The array is reused and grown without clearing, so the item must be zeroed here. Column
    // definitions depend on it: a width or scale that isn't given has to read as 0.
    std::memset(&item, 0, sizeof item);
    if (name)
        set_item_name(item, name);
    return 0;
}

// Needs at least one item; with an empty scratch array the index would be -1.
SqlValueItem* scratch_last(void) {
    return &g_scratch[g_scratch_used - 1];
}

// A new array holding the scratch items followed by `extra` zeroed items;
// null and 0 when there are no items at all.  0, SQLERR_EXPR2BIG or
// SQLERR_MEMORY.
int scratch_to_array(SqlValueArray** out, int extra) {
    *out = nullptr;
    // `extra` leaves room for the parameters of the condition. An UPDATE with two markers after
    // SET and one after WHERE has 2 scratch items and 1 extra, so 3 in all.
    int count = g_scratch_used + extra;
    if (count == 0)
        return 0;
    // Scratch items and condition parameters are each held to the limit on their own, but their
    // sum can still pass it.
    if (count > kMaxItems)
        return SQLERR_EXPR2BIG;
    SqlValueArray* a = sv_new_value_array(count);
    if (!a)
        return SQLERR_MEMORY;
    // The scratch items come first, so an item keeps its scratch index in the new array;
    // build_values counts on this when it numbers the condition's parameters.
    if (g_scratch_used)
        std::memcpy(a->items, g_scratch, g_scratch_used * sizeof(SqlValueItem));
    *out = a;
    return 0;
}

// ---- Helpers ---------------------------------------------------------------

// A new statement record of the type in *out: 0 or SQLERR_MEMORY.
int new_statement(int type, SqlStatement** out) {
    auto* st = static_cast<SqlStatement*>(gobj_mem_alloc(sizeof(SqlStatement)));
    *out = st;
    if (!st)
        return SQLERR_MEMORY;
    // Only the type is set. The parsers and sv_free_statement take the other fields as null or 0
    // until they are filled, so the memory has to arrive zeroed.
    st->type = type;
    return 0;
}

// Ends a statement parser: 0 with the statement in *out, or the code with
// the statement freed and *out null.
int finish(SqlStatement* st, int code, SqlStatement** out) {
    // Takes over `st`, which is null when new_statement failed; sv_free_statement accepts that.
    // Whatever a parser had already hung on the statement goes with it, so the parsers need no
    // cleanup of their own for it.
    if (code != 0) {
        sv_free_statement(st);
        st = nullptr;
    }
    *out = st;
    return code;
}

// The result of a statement parser as its entry point gives it: the
// statement, or null with the code as the current error and its message
// formatted (a parse code with the last word read).
SqlStatement* parsed(SqlStatement* st, int code) {
    // Success can come with a null statement, when the text held no word. The caller then gets
    // null without a new current error.
    if (code == 0)
        return st;
    sv_set_error(code);
    // The parse codes run from -1500 down to -1599; only their messages get the last word read.
    if (code <= -1500 && code > -1600)
        sv_error_text(code, sv_last_word());
    else
        sv_error_text(code, nullptr);
    return nullptr;
}

// Table and index names become file names: only A-Z, 0-9 and "_".
bool plain_name(const char* text) {
    // An empty name fails, and so do lower case letters, "." and path separators. A qualified name
    // such as A.B is therefore no table name.
    if (!text || !*text)
        return false;
    for (const char* p = text; *p; ++p) {
        bool ok = (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Which code read_table returns when no name could be read. kKeep1524 passes SQLERR_EXPCOLNAME on
// and turns the others into SQLERR_EXPTBLNAME, kOnly1524 does the reverse, and kKeepAll passes
// every code on.
enum NameRule { kKeep1524, kOnly1524, kKeepAll };

// Reads the statement's table name into st->table.  0 or the code.
int read_table(char** cur, SqlStatement* st, NameRule rule) {
    SqlToken* t = nullptr;
    // The last argument decides who owns the token. With 1 it stays with the reader and isn't
    // freed here, so its text is copied before reading on; with 0 the caller gets its own token
    // and must free it or hand it over.
    int e = sv_expect_name_code(cur, &t, 1);
    if (e != 0) {
        if (rule == kKeep1524 && e != SQLERR_EXPCOLNAME)
            return SQLERR_EXPTBLNAME;
        if (rule == kOnly1524 && e == SQLERR_EXPCOLNAME)
            return SQLERR_EXPTBLNAME;
        return e;
    }
    // The rule covers only the reading of the name; a name with other characters gives
    // SQLERR_EXPTBLNAME under each of them.
    if (!plain_name(t->text))
        return SQLERR_EXPTBLNAME;
    copy_cut(st->table, sizeof st->table, t->text);
    return 0;
}

// Appends a token at the end of a token list (the token freed on failure).
// 0 or SQLERR_MEMORY.
int append_token(SqlTokenNode** list, SqlToken* token) {
    // Takes over the token in both outcomes, so callers must not free it after a failure. The
    // node's `next` isn't set here, so the end of the list depends on zeroed memory from the
    // allocator.
    auto* node = static_cast<SqlTokenNode*>(gobj_mem_alloc(sizeof(SqlTokenNode)));
    if (!node) {
        sv_free_token(token);
        return SQLERR_MEMORY;
    }
    node->token = token;
    // `list` moves along the links themselves, so at the end it addresses the null link to fill.
    // An empty list needs no special case, and the order of appending is kept.
    while (*list)
        list = &(*list)->next;
    *list = node;
    return 0;
}

// Reads an index name as an own token into the statement's token list.
int read_index(char** cur, SqlStatement* st) {
    SqlToken* t = nullptr;
    int e = sv_expect_name_code(cur, &t, 0);
    // SQLERR_EXPCOLNAME passes unchanged and the other codes become SQLERR_EXPIDXNAME, as
    // kKeep1524 does for tables.
    if (e != 0)
        return e != SQLERR_EXPCOLNAME ? SQLERR_EXPIDXNAME : e;
    // The token belongs to this function until append_token takes it, so this exit has to free it.
    if (!plain_name(t->text)) {
        sv_free_token(t);
        return SQLERR_EXPIDXNAME;
    }
    return append_token(&st->tokens, t);
}

// The statement must end here: 0 or SQLERR_GARBAGE.
int at_end(char** cur) {
    // The surplus word is read, not just peeked at, which makes it the last word for the error
    // message.
    return sv_next_token(cur) ? SQLERR_GARBAGE : 0;
}

// A literal kept as the token "literal$column" (binding as given).
int add_literal(SqlStatement* st, SqlToken* value, const char* column, int binding) {
    // The two extra bytes are the "$" and the terminator: "5" for column PORT needs 1 + 4 + 2 = 7
    // bytes for "5$PORT". An empty column gives "5$".
    size_t a = std::strlen(value->text), b = std::strlen(column);
    char* buf = static_cast<char*>(gobj_mem_alloc(a + b + 2));
    if (!buf) {
        sv_free_token(value);
        return SQLERR_MEMORY;
    }
    std::memcpy(buf, value->text, a);
    buf[a] = '$';
    std::memcpy(buf + a + 1, column, b + 1);
    SqlToken* t = sv_new_token(buf);
    gobj_mem_free(buf);
    // The joined text is a new token, so the literal's code and class are carried over from the
    // original. The original is freed on every path, since this function takes it over.
    if (t) {
        t->code = value->code;
        t->klass = value->klass;
        t->binding = static_cast<int16_t>(binding);
    }
    sv_free_token(value);
    if (!t)
        return SQLERR_MEMORY;
    return append_token(&st->tokens, t);
}

// Copies a token's text into a local buffer.
void keep_text(char (&buf)[SQL_TOKEN_TEXT + 1], const SqlToken* t) {
    // strncpy writes no terminator when the text fills the whole count, hence the explicit one
    // after it.
    std::strncpy(buf, t->text, SQL_TOKEN_TEXT);
    buf[SQL_TOKEN_TEXT] = '\0';
}

// Keeps the value given for `column`: a parameter marker becomes a scratch item
// bound later (*param set), a literal a "literal$column" token.
int keep_column_value(SqlStatement* st, SqlToken* v, const char* column, bool* param) {
    *param = v->code == SQL_PARAM;
    if (!*param)
        return add_literal(st, v, column, -1);
    // A marker has no text worth keeping; only the column name goes into the scratch array.
    // Markers therefore stand there in the order of the statement, while literals go to the token
    // list with binding -1.
    sv_free_token(v);
    return scratch_add(column);
}

// Reads a number of digits only that fits a 16-bit field: 0 or
// SQLERR_EXPNUMBER.
int read_count(char** cur, int16_t* out) {
    SqlToken* t = nullptr;
    // Whatever the reader's code was, the caller sees SQLERR_EXPNUMBER. The loop below depends on
    // the token holding digits only.
    if (sv_expect_number_code(cur, &t) != 0)
        return SQLERR_EXPNUMBER;
    long v = 0;
    for (const char* p = t->text; *p; ++p) {
        v = v * 10 + (*p - '0');
        // Testing after each digit keeps v at 327679 or less (32767 * 10 + 9), so a long row of
        // digits can't overflow it. "32768" fails at its last digit: 3276 * 10 + 8 = 32768.
        if (v > 32767)
            return SQLERR_EXPNUMBER;
    }
    *out = static_cast<int16_t>(v);
    return 0;
}

// Lets callers compare the next word without a null test; the end of the text counts as code 0.
int code_of(const SqlToken* t) {
    return t ? t->code : 0;
}

// The values of a statement: the scratch items, then `params` condition
// items named from the condition.
int build_values(SqlStatement* st, int params) {
    // With SET A = ?, B = ? WHERE C = ? the array becomes A, B, C, and the marker in the condition
    // gets binding 2. The scratch array must still hold exactly the leading items here, because
    // its count is the first index to name.
    int rc = scratch_to_array(&st->values, params);
    if (rc == 0 && st->values)
        sv_name_where_params(st->values, st->condition, g_scratch_used);
    return rc;
}

int parse_condition(char** cursor, SqlCondNode** out, int type, int* params);
int parse_order(char** cursor, SqlTokenNode** out);

// Parses "[WHERE condition]" of UPDATE/DELETE/PURGE given the word after.
int where_then_end(char** cur, SqlStatement* st, int* params) {
    *params = 0;
    SqlToken* t = sv_next_token(cur);
    // Without WHERE the condition stays null and the statement is complete.
    if (!t)
        return 0;
    if (t->code != SQL_WHERE)
        return SQLERR_EXPWHERE;
    // No separate test for the end is needed: for types other than SELECT, parse_condition fails
    // on a word that can't belong to the condition and otherwise reads to the end.
    return parse_condition(cur, &st->condition, st->type, params);
}

// ---- Condition ---------------------------------------------------------------

enum Prev { kNone, kOpen, kClose, kBool, kNot, kCompare };

// Binding strength of an operator just read: NOT before AND before OR (the default). "(" is
// highest here, so reading one moves nothing off the stack.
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

// On the stack "(" is lowest instead, which stops push_operator from moving anything that was
// stacked before the group.
int stack_prec(int op) {
    return op == SQL_LPAREN ? 0 : input_prec(op);
}

// The condition under construction; each operation returns 0 or its code.
struct CondBuilder {
    // The finished condition in postfix order: a comparison goes out as soon as it is read, an
    // operator after its operands. A = 1 OR B = 2 AND C = 3 becomes A, B, C, AND, OR.
    SqlCondNode* head = nullptr;
    SqlCondNode* tail = nullptr;
    // Operators and "(" still waiting for their right operand; the top is at depth - 1.
    int16_t* stack = nullptr;
    int depth = 0;
    int cap = 0;

    // Frees whatever was built on each early return of parse_condition. On success the list is
    // taken out of `head` first, so only the stack is freed.
    ~CondBuilder() {
        sv_free_condition(head);
        gobj_mem_free(stack);
    }

    // Takes over both tokens, also on failure. AND, OR and NOT pass null for both; a reader of the
    // list tells comparisons from operators by that.
    int output(int op, SqlToken* column, SqlToken* value) {
        auto* n = static_cast<SqlCondNode*>(gobj_mem_alloc(sizeof(SqlCondNode)));
        if (!n) {
            sv_free_token(column);
            sv_free_token(value);
            return SQLERR_MEMORY;
        }
        // As in append_token, `next` is left to the zeroed allocation.
        n->op = static_cast<int16_t>(op);
        n->column = column;
        n->value = value;
        if (tail)
            tail->next = n;
        else
            head = n;
        tail = n;
        return 0;
    }

    int push(int op) {
        if (depth == cap) {
            // Capacity doubles from 16. The new stack is filled before the old one is freed, and
            // the copy is skipped while nothing is stacked, when `stack` may still be null.
            int ncap = cap ? cap * 2 : 16;
            auto* s = static_cast<int16_t*>(gobj_mem_alloc(ncap * sizeof(int16_t)));
            if (!s)
                return SQLERR_MEMORY;
            if (depth)
                std::memcpy(s, stack, depth * sizeof(int16_t));
            gobj_mem_free(stack);
            stack = s;
            cap = ncap;
        }
        stack[depth++] = static_cast<int16_t>(op);
        return 0;
    }

    // An operator: moves stacked operators that bind at least as tightly to
    // the output, then stacks it.
    int push_operator(int op) {
        // Equal strength also moves, so operators of one kind group from the left: at the second
        // AND of A AND B AND C the first one goes out, giving A, B, AND, C, AND. At an AND after
        // OR, 1 >= 2 is false and the OR stays.
        while (depth > 0 && stack_prec(stack[depth - 1]) >= input_prec(op))
            if (int rc = output(stack[--depth], nullptr, nullptr))
                return rc;
        return push(op);
    }

    // ")": moves operators to the output down to the nearest "(".
    int close_group(void) {
        while (depth > 0) {
            int op = stack[--depth];
            // The "(" is dropped, not put out; in postfix order the grouping is already fixed by
            // position.
            if (op == SQL_LPAREN)
                return 0;
            if (int rc = output(op, nullptr, nullptr))
                return rc;
        }
        // The stack ran empty without a "(", so this ")" has no partner, as in A = 1).
        return SQLERR_EXPBOOLOP;
    }

    int flush(void) {
        while (depth > 0)
            if (int rc = output(stack[--depth], nullptr, nullptr))
                return rc;
        return 0;
    }
};

// Reads a comparison after its column name (an own token, always taken
// over); *params gets the number of parameter markers used (0 or 1, 2 for
// BETWEEN).  0 or the code.
int read_comparison(char** cursor, CondBuilder& b, SqlToken* column, int* params) {
    *params = 0;
    SqlToken* op = sv_next_token(cursor);
    if (!op) {
        sv_free_token(column);
        return SQLERR_EXPRELOP;
    }
    // Kept in a local because more words are read before the last use of it.
    int code = op->code;
    // The range test needs the codes of the comparison operators to lie together from SQL_LT to
    // SQL_GE.
    if (code >= SQL_LT && code <= SQL_GE) {
        SqlToken* v = nullptr;
        if (int rc = sv_parse_value_code(cursor, &v, 0)) {
            sv_free_token(column);
            return rc;
        }
        *params = v->code == SQL_PARAM;
        return b.output(code, column, v);
    }
    if (code == SQL_BETWEEN) {
        // The pair is one operand: both comparisons and their AND go to the
        // output together, so a NOT before the column negates the whole.
        SqlToken *v1 = nullptr, *v2 = nullptr, *and_tok = nullptr, *col2 = nullptr;
        if (int rc = sv_parse_value_code(cursor, &v1, 0)) {
            sv_free_token(column);
            return rc;
        }
        // This AND belongs to BETWEEN and is read here, so the loop of parse_condition never sees
        // it as an operator.
        int rc = sv_expect_code(cursor, &and_tok, SQL_AND);
        if (rc == 0)
            rc = sv_parse_value_code(cursor, &v2, 0);
        if (rc != 0) {
            sv_free_token(column);
            sv_free_token(v1);
            return rc;
        }
        // Each node owns and frees its column token, so the second comparison needs a copy. P
        // BETWEEN 1 AND 5 goes out as P >= 1, P <= 5, AND.
        col2 = sv_copy_token(column);
        if (!col2) {
            sv_free_token(column);
            sv_free_token(v1);
            sv_free_token(v2);
            return SQLERR_MEMORY;
        }
        *params = (v1->code == SQL_PARAM) + (v2->code == SQL_PARAM);
        // output has already freed `column` and `v1` when it fails, which leaves only the second
        // pair to free. If the second output fails, nothing is left here: the first node belongs
        // to the builder.
        if ((rc = b.output(SQL_GE, column, v1)) != 0) {
            sv_free_token(col2);
            sv_free_token(v2);
            return rc;
        }
        if ((rc = b.output(SQL_LE, col2, v2)) != 0)
            return rc;
        return b.output(SQL_AND, nullptr, nullptr);
    }
    if (code == SQL_IS) {
        SqlToken* t = sv_next_token(cursor);
        int cmp = SQL_IS;
        // IS takes only NULL or NOT NULL; the NOT is absorbed into SQL_ISNOT and never reaches the
        // operator stack.
        if (t && t->code == SQL_NOT) {
            if (int rc = sv_expect_code(cursor, &t, SQL_NULL)) {
                sv_free_token(column);
                return rc;
            }
            cmp = SQL_ISNOT;
        } else if (!t || t->code != SQL_NULL) {
            sv_free_token(column);
            return SQLERR_EXPNULL;
        }
        // The node needs a value token of its own, and the NULL word just read isn't one, so a
        // literal is made. Its code and class are set by hand because sv_new_token gets only the
        // text.
        SqlToken* v = sv_new_token("NULL");
        if (!v) {
            sv_free_token(column);
            return SQLERR_MEMORY;
        }
        v->code = SQL_NULL;
        v->klass = SQL_C_LITERAL;
        return b.output(cmp, column, v);
    }
    sv_free_token(column);
    // Nothing was read since `op`, so its class still tells a keyword the dialect doesn't support
    // from a word that is no comparison at all.
    return op->klass == SQL_C_UNSUPPORTED ? SQLERR_UNSUPP : SQLERR_EXPRELOP;
}

// The condition (sv_parse_condition): 0 with *params the number of
// parameter markers, or the code.
int parse_condition(char** cursor, SqlCondNode** out, int type, int* params) {
    if (out)
        *out = nullptr;
    *params = 0;
    // Each return below leaves the cleanup to this object's destructor.
    CondBuilder b;
    Prev prev = kNone;
    for (;;) {
        // Only peeked at: each branch checks the word against the previous element before reading
        // it, and in a SELECT a word that ends the condition stays for parse_select.
        SqlToken* t = sv_peek_token(cursor);
        if (!t)
            break;
        int code = t->code;
        if (code == SQL_LPAREN) {
            // After a finished operand only AND, OR or ")" may follow, so a "(" there lacks its
            // operator.
            if (prev == kClose || prev == kCompare)
                return SQLERR_EXPBOOLOP;
            if (int rc = b.push_operator(SQL_LPAREN))
                return rc;
            sv_next_token(cursor);
            prev = kOpen;
        } else if (code == SQL_RPAREN) {
            // An empty pair "()" is a syntax error. A ")" right after AND, OR or NOT is reported
            // as a missing column name instead.
            if (prev == kOpen)
                return SQLERR_SYNTAX;
            if (prev == kClose || prev == kNone)
                return SQLERR_EXPBOOLOP;
            if (prev == kBool || prev == kNot)
                return SQLERR_EXPCOLNAME;
            if (int rc = b.close_group())
                return rc;
            sv_next_token(cursor);
            prev = kClose;
        } else if (code == SQL_AND || code == SQL_OR) {
            // AND and OR need a finished operand on their left: a comparison or a closed group.
            if (prev == kBool || prev == kNot || prev == kNone || prev == kOpen)
                return SQLERR_SYNTAX;
            if (int rc = b.push_operator(code))
                return rc;
            sv_next_token(cursor);
            prev = kBool;
        } else if (code == SQL_NOT) {
            // NOT NOT is refused; a double negation has to be written with parentheses, as NOT
            // (NOT A = 1).
            if (prev == kNot)
                return SQLERR_SYNTAX;
            if (prev == kClose || prev == kCompare)
                return SQLERR_EXPBOOLOP;
            if (int rc = b.push_operator(code))
                return rc;
            sv_next_token(cursor);
            prev = kNot;
        } else if (code == SQL_NAME) {
            if (prev == kCompare || prev == kClose)
                return SQLERR_EXPBOOLOP;
            // Takes the name as an own token, since it will live in the condition's node;
            // read_comparison takes it over whether or not it succeeds.
            SqlToken* column = sv_take_token(cursor);
            if (!column)
                return SQLERR_MEMORY;
            int n = 0;
            if (int rc = read_comparison(cursor, b, column, &n))
                return rc;
            // Tested by subtraction before adding, so the count never passes kMaxItems, not even
            // by the two markers of a BETWEEN.
            if (*params > kMaxItems - n)
                return SQLERR_EXPR2BIG;
            *params += n;
            prev = kCompare;
        } else if (t->klass == SQL_C_UNSUPPORTED) {
            return SQLERR_UNSUPP;
        } else if (type == SQL_ST_SELECT) {
            // In a SELECT a foreign word ends the condition instead of failing it, since ORDER BY
            // may follow. The caller decides whether the word is allowed.
            break;
        } else {
            return SQLERR_GARBAGE;
        }
    }
    if (prev == kOpen)
        return SQLERR_EXPCLSPAREN;
    if (prev == kBool || prev == kNot)
        return SQLERR_EXPCOLNAME;
    // Operators with no later operator to move them go out now: in A = 1 AND B = 2 the AND reaches
    // the list only here.
    if (int rc = b.flush())
        return rc;
    // WHERE with nothing after it.
    if (!b.head)
        return SQLERR_EXPSEARCH;
    // With a null `out` the condition is only checked and its markers counted; the builder then
    // frees the list.
    if (out) {
        *out = b.head;
        // The list now belongs to the caller; without this the destructor would free it.
        b.head = b.tail = nullptr;
    }
    return 0;
}

// The ORDER BY list (sv_parse_order): 0 with the list in *out, or the code.
int parse_order(char** cursor, SqlTokenNode** out) {
    *out = nullptr;
    // A flat list in which a direction follows its column: A DESC, B is kept as A, DESC, B.
    SqlTokenNode* list = nullptr;
    for (;;) {
        SqlToken* name = nullptr;
        int rc = sv_expect_name_code(cursor, &name, 0);
        if (rc == 0)
            rc = append_token(&list, name);
        // Reads what follows a name. The end of the text is the one successful way out of the
        // function; a "," leaves this loop for the next name, so a trailing "," fails on the
        // missing name.
        for (bool more = rc == 0; more;) {
            SqlToken* t = sv_next_token(cursor);
            if (!t) {
                *out = list;
                return 0;
            }
            if (t->code == SQL_COMMA)
                break;
            if (t->code == SQL_ASC || t->code == SQL_DESC) {
                // Copied because the list frees its tokens, while `t` stays the reader's.
                SqlToken* dir = sv_copy_token(t);
                rc = dir ? append_token(&list, dir) : SQLERR_MEMORY;
                more = rc == 0;
                continue;
            }
            rc = SQLERR_EXPCOMMA;
            more = false;
        }
        // Covers a failed name as well as a failure after it; the columns read so far are freed
        // here, as the caller gets no list.
        if (rc != 0) {
            sv_free_token_list(list);
            return rc;
        }
    }
}

// ---- Statements ----------------------------------------------------------------

int parse_select(char* text, SqlStatement** out) {
    SqlStatement* st = nullptr;
    if (int rc = new_statement(SQL_ST_SELECT, &st))
        return finish(st, rc, out);
    char* cur = text;
    // The scratch array may still hold the items of the previous statement.
    scratch_clear();
    int rc = 0;
    SqlToken* t = sv_peek_token(&cur);
    // For "*" the select array stays null, unlike a column list, which has at least one item.
    if (t && t->code == SQL_STAR) {
        sv_next_token(&cur);
        rc = sv_expect_code(&cur, nullptr, SQL_FROM);
    } else {
        for (;;) {
            rc = sv_expect_name_code(&cur, &t, 1);
            if (rc == 0)
                rc = scratch_add(t->text);
            if (rc != 0)
                break;
            t = sv_next_token(&cur);
            if (code_of(t) == SQL_COMMA) {
                SqlToken* p = sv_peek_token(&cur);
                // A "," directly before FROM is accepted: SELECT A, FROM T reads like SELECT A
                // FROM T.
                if (code_of(p) == SQL_FROM) {
                    sv_next_token(&cur);
                    break;
                }
                continue;
            }
            if (code_of(t) == SQL_FROM)
                break;
            rc = SQLERR_EXPFROM;
            break;
        }
        // The columns must be copied out now, because the scratch array is emptied for the values
        // further down.
        if (rc == 0)
            rc = scratch_to_array(&st->select, 0);
    }
    if (rc == 0)
        rc = read_table(&cur, st, kKeep1524);
    if (rc != 0)
        return finish(st, rc, out);
    int params = 0;
    t = sv_next_token(&cur);
    if (t && t->code == SQL_WHERE) {
        if ((rc = parse_condition(&cur, &st->condition, SQL_ST_SELECT, &params)) != 0)
            return finish(st, rc, out);
        // parse_condition stopped in front of this word without reading it; the one word allowed
        // here is ORDER.
        t = sv_next_token(&cur);
        if (t && t->code != SQL_ORDER)
            return finish(st, SQLERR_EXPORDER, out);
    } else if (t && t->code != SQL_ORDER) {
        return finish(st, SQLERR_EXPWHERE, out);
    }
    // Any other word has returned by now. parse_order reads to the end of the text, so no end test
    // follows.
    if (t) { // ORDER
        rc = sv_expect_code(&cur, nullptr, SQL_BY);
        if (rc == 0)
            rc = parse_order(&cur, &st->order);
        if (rc != 0)
            return finish(st, rc, out);
    }
    // The scratch array still holds the selected columns. Emptied, it makes the values array hold
    // just the condition's parameters, numbered from 0, or stay null when there are none.
    scratch_clear();
    return finish(st, build_values(st, params), out);
}

int parse_update(char* text, SqlStatement** out) {
    SqlStatement* st = nullptr;
    if (int rc = new_statement(SQL_ST_UPDATE, &st))
        return finish(st, rc, out);
    char* cur = text;
    scratch_clear();
    int rc = read_table(&cur, st, kOnly1524);
    if (rc == 0)
        rc = sv_expect_code(&cur, nullptr, SQL_SET);
    if (rc != 0)
        return finish(st, rc, out);
    int params = 0;
    for (;;) {
        SqlToken* t = nullptr;
        char column[SQL_TOKEN_TEXT + 1];
        if ((rc = sv_expect_name_code(&cur, &t, 1)) != 0)
            return finish(st, rc, out);
        // The column name is needed after "=" and the value have been read, and its token isn't
        // owned here, so the text is copied.
        keep_text(column, t);
        SqlToken* v = nullptr;
        bool param = false;
        rc = sv_expect_code(&cur, nullptr, SQL_EQ);
        if (rc == 0)
            rc = sv_parse_value_code(&cur, &v, 0);
        if (rc == 0)
            rc = keep_column_value(st, v, column, &param);
        if (rc != 0)
            return finish(st, rc, out);
        // Counts markers only, so the first set_count items of the values are the new values and
        // the rest belong to the condition. SET A = ?, B = 5 WHERE C = ? gives the items A and C,
        // the token "5$B" and set_count 1.
        if (param)
            ++st->set_count;
        t = sv_next_token(&cur);
        if (!t)
            break;
        if (t->code == SQL_COMMA)
            continue;
        if (t->code != SQL_WHERE)
            return finish(st, SQLERR_EXPWHERE, out);
        // The condition runs to the end of the text, so WHERE has to be the last clause.
        if ((rc = parse_condition(&cur, &st->condition, SQL_ST_UPDATE, &params)) != 0)
            return finish(st, rc, out);
        break;
    }
    return finish(st, build_values(st, params), out);
}

// INSERT values read pairwise with a column list.
int insert_with_columns(SqlStatement* st, char* columns, char** values) {
    // Walks two cursors over the same text in step, one in the column list and one in the value
    // list, taking one name and one value per round.
    for (;;) {
        SqlToken* t = nullptr;
        char column[SQL_TOKEN_TEXT + 1];
        if (int rc = sv_expect_name_code(&columns, &t, 1))
            return rc;
        keep_text(column, t);
        SqlToken* v = nullptr;
        bool param = false;
        if (int rc = sv_parse_value_code(values, &v, 0))
            return rc;
        if (int rc = keep_column_value(st, v, column, &param))
            return rc;
        int col_sep = code_of(sv_next_token(&columns));
        int val_sep = code_of(sv_next_token(values));
        // When the columns end, the values must end too: (A) VALUES (1, 2) fails with
        // SQLERR_EXPCLSPAREN. The reverse is allowed: (A, B) VALUES (1) sets only A.
        if (col_sep == SQL_RPAREN)
            return val_sep != SQL_RPAREN ? SQLERR_EXPCLSPAREN : 0;
        if (col_sep != SQL_COMMA || (val_sep != SQL_COMMA && val_sep != SQL_RPAREN))
            return SQLERR_EXPCOMMA;
        if (val_sep == SQL_RPAREN)
            return 0; // the remaining columns stay unused
    }
}

// INSERT values without a column list: parameters after the literals.
int insert_without_columns(SqlStatement* st, char** values) {
    // Once a marker was read, no literal may follow: VALUES (1, ?) passes and VALUES (1, ?, 2) is
    // a syntax error. Markers become unnamed items without a position, so their columns follow
    // only from the number of literals before them.
    bool seen_param = false;
    for (int pos = 0;; ++pos) {
        SqlToken* v = nullptr;
        if (int rc = sv_parse_value_code(values, &v, 0))
            return rc;
        if (v->code == SQL_PARAM) {
            sv_free_token(v);
            seen_param = true;
            if (int rc = scratch_add(nullptr))
                return rc;
        } else {
            if (seen_param) {
                sv_free_token(v);
                return SQLERR_SYNTAX;
            }
            // With no column name the position from 0 is the binding: in VALUES (7, 8) the tokens
            // are "7$" with 0 and "8$" with 1.
            if (int rc = add_literal(st, v, "", pos))
                return rc;
        }
        int sep = code_of(sv_next_token(values));
        if (sep == SQL_RPAREN)
            return 0;
        if (sep != SQL_COMMA)
            return SQLERR_EXPCOMMA;
    }
}

int parse_insert(char* text, SqlStatement** out) {
    SqlStatement* st = nullptr;
    if (int rc = new_statement(SQL_ST_INSERT, &st))
        return finish(st, rc, out);
    char* cur = text;
    scratch_clear();
    int rc = read_table(&cur, st, kOnly1524);
    if (rc != 0)
        return finish(st, rc, out);
    SqlToken* t = sv_next_token(&cur);
    if (code_of(t) == SQL_LPAREN) {
        char* columns = cur;
        // Finds the end of the column list in the raw text so that reading can go on at VALUES.
        // The list itself is read later through `columns`, paired with the values.
        char* close = std::strchr(cur, ')');
        if (!close)
            return finish(st, SQLERR_EXPCLSPAREN, out);
        cur = close + 1;
        if (code_of(sv_next_token(&cur)) != SQL_VALUES)
            return finish(st, SQLERR_EXPVALUES, out);
        rc = sv_expect_code(&cur, nullptr, SQL_LPAREN);
        if (rc == 0)
            rc = insert_with_columns(st, columns, &cur);
    } else if (code_of(t) == SQL_VALUES) {
        rc = sv_expect_code(&cur, nullptr, SQL_LPAREN);
        if (rc == 0)
            rc = insert_without_columns(st, &cur);
    } else {
        rc = SQLERR_EXPOPNPAREN;
    }
    if (rc == 0)
        rc = at_end(&cur);
    // An INSERT has no condition, so the values are just the scratch items, one for each marker.
    if (rc == 0)
        rc = build_values(st, 0);
    return finish(st, rc, out);
}

int parse_delete(char* text, SqlStatement** out) {
    SqlStatement* st = nullptr;
    if (int rc = new_statement(SQL_ST_DELETE, &st))
        return finish(st, rc, out);
    char* cur = text;
    scratch_clear();
    int params = 0;
    // PURGE FROM is parsed here too; its caller changes the type afterwards.
    int rc = read_table(&cur, st, kKeep1524);
    if (rc == 0)
        rc = where_then_end(&cur, st, &params);
    if (rc == 0)
        rc = build_values(st, params);
    return finish(st, rc, out);
}

// Reads one column definition's type into the last scratch item.
int read_column_type(char** cur) {
    SqlToken* t = nullptr;
    if (int rc = sv_expect_type_code(cur, &t))
        return rc;
    SqlValueItem* item = scratch_last();
    // The code is saved before the width is read, which moves the reader on to other tokens.
    int code = t->code;
    item->sql_type = static_cast<int16_t>(code);
    bool chars = code == SQL_CHAR;
    bool decimals = code == SQL_DECIMAL;
    if (chars || decimals) {
        // Looks at the raw text directly after the type word and leaves the "," unread;
        // read_name_list skips it. The width stays 0.
        if (**cur == ',')
            return 0; // no width; the "," separates the next column
        int rc = sv_expect_code(cur, nullptr, SQL_LPAREN);
        if (rc == 0)
            rc = read_count(cur, &item->width);
        if (rc != 0)
            return rc;
        if (chars)
            return sv_expect_code(cur, nullptr, SQL_RPAREN);
        // DECIMAL(10,2) gives width 10 and scale 2; DECIMAL(10) ends here with the scale left at
        // 0.
        int sep = code_of(sv_next_token(cur));
        if (sep == SQL_RPAREN)
            return 0;
        if (sep != SQL_COMMA)
            return SQLERR_EXPCOMMA;
        rc = read_count(cur, &item->scale);
        return rc ? rc : sv_expect_code(cur, nullptr, SQL_RPAREN);
    }
    // For the other types the width is optional, so the "(" is only peeked at; a "," or ")" stays
    // for read_name_list.
    if (code_of(sv_peek_token(cur)) == SQL_LPAREN) {
        sv_next_token(cur);
        int rc = read_count(cur, &item->width);
        return rc ? rc : sv_expect_code(cur, nullptr, SQL_RPAREN);
    }
    return 0;
}

// Reads the "name, ... )" list after a "(" into the scratch items; `typed`
// reads a column type after each name, as CREATE TABLE has.
int read_name_list(char** cur, bool typed) {
    for (;;) {
        SqlToken* t = nullptr;
        int rc = sv_expect_name_code(cur, &t, 1);
        if (rc == 0)
            rc = scratch_add(t->text);
        if (rc != 0)
            return rc;
        if (typed) {
            if ((rc = read_column_type(cur)) != 0)
                return rc;
            // Fetched after scratch_add, which may have moved the array.
            SqlValueItem* item = scratch_last();
            // Matches the case in which read_column_type left the "," in place. The cursor is
            // moved past it by hand, and the next column follows.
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
            return 0;
        return SQLERR_EXPCLSPAREN;
    }
}

int parse_create_table(char* text, SqlStatement** out) {
    SqlStatement* st = nullptr;
    if (int rc = new_statement(SQL_ST_CREATE_TABLE, &st))
        return finish(st, rc, out);
    char* cur = text;
    scratch_clear();
    int rc = read_table(&cur, st, kKeep1524);
    if (rc == 0)
        rc = sv_expect_code(&cur, nullptr, SQL_LPAREN);
    if (rc == 0)
        rc = read_name_list(&cur, true);
    if (rc == 0)
        rc = at_end(&cur);
    // Each item now carries a column's name, type, width and scale, in the order of the
    // definition.
    if (rc == 0)
        rc = build_values(st, 0);
    return finish(st, rc, out);
}

int parse_create_index(char* text, SqlStatement** out) {
    SqlStatement* st = nullptr;
    if (int rc = new_statement(SQL_ST_CREATE_INDEX, &st))
        return finish(st, rc, out);
    char* cur = text;
    scratch_clear();
    // The index name goes to the token list, the table to st->table and the columns to the values,
    // in key order as written.
    int rc = read_index(&cur, st);
    if (rc == 0)
        rc = sv_expect_code(&cur, nullptr, SQL_ON);
    if (rc == 0)
        rc = read_table(&cur, st, kKeepAll);
    if (rc == 0)
        rc = sv_expect_code(&cur, nullptr, SQL_LPAREN);
    if (rc == 0)
        rc = read_name_list(&cur, false);
    if (rc == 0)
        rc = at_end(&cur);
    if (rc == 0)
        rc = build_values(st, 0);
    return finish(st, rc, out);
}

int parse_drop_table(char* text, SqlStatement** out) {
    SqlStatement* st = nullptr;
    if (int rc = new_statement(SQL_ST_DROP_TABLE, &st))
        return finish(st, rc, out);
    char* cur = text;
    // Neither DROP parser uses the scratch array, so neither clears it; their statements carry a
    // name and nothing else.
    int rc = read_table(&cur, st, kKeep1524);
    if (rc == 0)
        rc = at_end(&cur);
    return finish(st, rc, out);
}

int parse_drop_index(char* text, SqlStatement** out) {
    SqlStatement* st = nullptr;
    if (int rc = new_statement(SQL_ST_DROP_INDEX, &st))
        return finish(st, rc, out);
    char* cur = text;
    int rc = read_index(&cur, st);
    if (rc == 0)
        rc = at_end(&cur);
    return finish(st, rc, out);
}

// The statement (sv_parse_statement): 0 with the statement in *out (null
// when the text holds no word), or the code.
int parse_statement(char* text, SqlStatement** out) {
    *out = nullptr;
    if (!text)
        return SQLERR_INVARGS;
    // Done before the first word is read, so a lack of memory is reported ahead of any syntax
    // error.
    if (!scratch_reserve())
        return SQLERR_MEMORY;
    char* cur = text;
    SqlToken* t = sv_first_token(&cur);
    // Blank text is no error: the result is 0 with a null statement.
    if (!t)
        return 0;
    switch (t->code) {
    case SQL_CREATE:
        t = sv_next_token(&cur);
        if (code_of(t) == SQL_INDEX)
            return parse_create_index(cur, out);
        if (code_of(t) == SQL_UNIQUE) {
            if (code_of(sv_next_token(&cur)) != SQL_INDEX)
                return SQLERR_EXPINDEX;
            int rc = parse_create_index(cur, out);
            // UNIQUE changes only the type, after the common parser is done. The test is needed
            // because *out is null after a failure.
            if (rc == 0)
                (*out)->type = SQL_ST_CREATE_UNIQUE_INDEX;
            return rc;
        }
        if (code_of(t) == SQL_TABLE)
            return parse_create_table(cur, out);
        return SQLERR_SYNTAX;
    case SQL_DROP:
        t = sv_next_token(&cur);
        if (code_of(t) == SQL_INDEX)
            return parse_drop_index(cur, out);
        if (code_of(t) == SQL_TABLE)
            return parse_drop_table(cur, out);
        return SQLERR_SYNTAX;
    case SQL_SELECT:
        return parse_select(cur, out);
    case SQL_UPDATE:
        return parse_update(cur, out);
    case SQL_INSERT:
        if (code_of(sv_next_token(&cur)) != SQL_INTO)
            return SQLERR_EXPINTO;
        return parse_insert(cur, out);
    case SQL_DELETE:
        if (code_of(sv_next_token(&cur)) != SQL_FROM)
            return SQLERR_EXPFROM;
        return parse_delete(cur, out);
    default:
        // `t` is still the first word here, so a known but unsupported keyword is told apart from
        // any other text.
        return t->klass == SQL_C_UNSUPPORTED ? SQLERR_UNSUPP : SQLERR_SYNTAX;
    }
}

// A statement of the statement layer (sv_parse_table_option), as above.
int parse_table_option(char* text, SqlStatement** out) {
    *out = nullptr;
    if (!text)
        return SQLERR_INVARGS;
    char* cur = text;
    SqlToken* t = sv_first_token(&cur);
    if (!t)
        return 0;
    // These three leading words are compared by text, in upper case, and not by token code.
    if (std::strcmp(t->text, "LOG") == 0) {
        if (code_of(sv_next_token(&cur)) != SQL_INTO)
            return SQLERR_EXPINTO;
        int rc = parse_insert(cur, out);
        // LOG INTO has the full grammar of INSERT INTO; only the type differs, and it may be set
        // only when a statement came back.
        if (rc == 0)
            (*out)->type = SQL_ST_LOG_INTO;
        return rc;
    }
    if (std::strcmp(t->text, "PURGE") == 0) {
        if (int rc = sv_expect_code(&cur, nullptr, SQL_FROM))
            return rc;
        // The condition is parsed with the type DELETE, which makes no difference, since
        // parse_condition treats only SELECT differently.
        int rc = parse_delete(cur, out);
        if (rc == 0)
            (*out)->type = SQL_ST_PURGE;
        return rc;
    }
    if (std::strcmp(t->text, "PACK") == 0) {
        if (code_of(sv_next_token(&cur)) != SQL_TABLE)
            return SQLERR_EXPTABLE;
        SqlStatement* st = nullptr;
        int rc = new_statement(SQL_ST_PACK_TABLE, &st);
        if (rc == 0)
            rc = read_table(&cur, st, kKeep1524);
        if (rc == 0)
            rc = at_end(&cur);
        return finish(st, rc, out);
    }
    return SQLERR_SYNTAX;
}

} // namespace

// ---- Entry points ----------------------------------------------------------------

int sv_parse_condition(char** cursor, SqlCondNode** out, int type) {
    int params = 0;
    int rc = parse_condition(cursor, out, type, &params);
    // Success returns the number of markers, so 0 means a condition without parameters, not a
    // failure. The cursor is left where parsing stopped.
    return rc ? sv_return(rc) : params;
}

SqlTokenNode* sv_parse_order(char** cursor) {
    SqlTokenNode* list = nullptr;
    int rc = parse_order(cursor, &list);
    // Null means failure, as parse_order hands out a list only on success. Just the code is set
    // here; unlike parse_entry, no message is formatted.
    if (rc != 0)
        sv_set_error(rc);
    return list;
}

void sv_name_where_params(SqlValueArray* values, SqlCondNode* condition, int first) {
    if (!values)
        return;
    SqlCondNode* node = condition;
    // `first` skips items that already have their meaning, such as the SET parameters; a negative
    // value counts as 0.
    for (int i = first < 0 ? 0 : first; i < values->count; ++i) {
        // Comparisons stand in the list in text order, so the next marker found belongs to the
        // next item. Operators, which have no value, and literals are passed over.
        while (node && !(node->value && node->value->code == SQL_PARAM))
            node = node->next;
        // More items than markers: the remaining ones keep the names they have.
        if (!node)
            return;
        set_item_name(values->items[i], node->column ? node->column->text : "");
        // Ties the marker to its item. With `first` 2, P BETWEEN ? AND ? names items 2 and 3 both
        // P and binds its markers to 2 and 3.
        node->value->binding = static_cast<int16_t>(i);
        node = node->next;
    }
}

namespace {

using Parser = int (*)(char*, SqlStatement**);

// Common path of the entry points: the inner parsers only return codes, and the current error and
// its message are set once, here.
SqlStatement* parse_entry(Parser parser, char* text) {
    SqlStatement* st = nullptr;
    int rc = parser(text, &st);
    return parsed(st, rc);
}

} // namespace

SqlStatement* sv_parse_select(char* text) {
    return parse_entry(parse_select, text);
}
SqlStatement* sv_parse_update(char* text) {
    return parse_entry(parse_update, text);
}
SqlStatement* sv_parse_insert(char* text) {
    return parse_entry(parse_insert, text);
}
SqlStatement* sv_parse_delete(char* text) {
    return parse_entry(parse_delete, text);
}
SqlStatement* sv_parse_create_table(char* text) {
    return parse_entry(parse_create_table, text);
}
SqlStatement* sv_parse_create_index(char* text) {
    return parse_entry(parse_create_index, text);
}
SqlStatement* sv_parse_drop_table(char* text) {
    return parse_entry(parse_drop_table, text);
}
SqlStatement* sv_parse_drop_index(char* text) {
    return parse_entry(parse_drop_index, text);
}
SqlStatement* sv_parse_statement(char* text) {
    return parse_entry(parse_statement, text);
}
SqlStatement* sv_parse_table_option(char* text) {
    return parse_entry(parse_table_option, text);
}

// ---- Freeing -----------------------------------------------------------------

void sv_free_condition(SqlCondNode* list) {
    while (list) {
        // Read before the node is freed, as the link is part of it.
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
    // finish calls this with null when the statement couldn't be allocated. After a parse that
    // broke off, some of the members below are still null.
    if (!statement)
        return;
    sv_free_value_array(statement->select);
    sv_free_value_array(statement->values);
    sv_free_token_list(statement->tokens);
    sv_free_condition(statement->condition);
    sv_free_token_list(statement->order);
    gobj_mem_free(statement);
}
