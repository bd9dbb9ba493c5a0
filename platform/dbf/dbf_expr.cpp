// dbf_expr: the key and filter expressions of the table kit.
//
// A small recursive-descent compiler into a tree of nodes with fixed result
// types and lengths, and an evaluator over a record image.  The subset is
// the one the tables use: fields, literals, "+", DTOS, STR, IIF, UPPER.
#include "platform/dbf/dbf_int.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Turns expression text into a tree in one pass and then evaluates that tree against any record
// image as often as needed. The parser functions call each other: sums read terms, terms read
// calls or parenthesised sums, and calls read sums again. Types and argument counts are checked
// while the tree is built, so the evaluator walks it without checking them again. A failure
// travels up as a null node while the first error code stays in the parser. Key building sits on
// top and turns an evaluated value into the bytes an index stores.
enum Op { OP_FIELD, OP_STR_LIT, OP_NUM_LIT, OP_CONCAT, OP_ADD, OP_DTOS, OP_STR, OP_IIF, OP_UPPER };

// Children depend on op: DTOS, STR and UPPER use a; CONCAT and ADD use a and b; IIF holds its
// condition in a and its two results in b and c. Unused children stay null.
struct Node {
    Op op;
    char type;           // result type
    int len;             // C/D result length
    int field;           // OP_FIELD: 0-based field
    double num;          // OP_NUM_LIT
    std::string text;    // OP_STR_LIT
    int width, decimals; // OP_STR
    std::unique_ptr<Node> a, b, c;
};

struct Parser {
    DbfData* d;
    const char* s;
    int pos;
    // First error met, or 0 while parsing goes well.
    int code;
};

} // namespace

// Points to the data file without owning it. Field nodes hold positions in d->fields, so the
// compiled expression is good only while d lives and its field order stays the same.
struct DbfExpr {
    DbfData* d;
    std::string text;
    std::unique_ptr<Node> root;
};

namespace {

void skip_ws(Parser& p) {
    while (p.s[p.pos] == ' ' || p.s[p.pos] == '\t')
        p.pos++;
}

bool is_ident(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The first code wins, so an outer level cannot hide the more exact error found deeper down.
// Returning null lets callers report and leave in one statement.
std::unique_ptr<Node> fail(Parser& p, int code) {
    if (!p.code)
        p.code = code;
    return nullptr;
}

std::unique_ptr<Node> parse_sum(Parser& p);

std::unique_ptr<Node> make(Op op, char type, int len) {
    auto n = std::make_unique<Node>();
    n->op = op;
    n->type = type;
    n->len = len;
    n->field = 0;
    n->num = 0;
    n->width = n->decimals = 0;
    return n;
}

// Arguments of a function: "(" sum { "," sum } ")".
bool parse_args(Parser& p, std::vector<std::unique_ptr<Node>>& args) {
    // The caller stops on the parenthesis, so it is skipped unchecked.
    p.pos++; // "("
    skip_ws(p);
    if (p.s[p.pos] == ')') {
        p.pos++;
        return true;
    }
    for (;;) {
        auto n = parse_sum(p);
        if (!n)
            return false;
        args.push_back(std::move(n));
        skip_ws(p);
        if (p.s[p.pos] == ',') {
            p.pos++;
            continue;
        }
        if (p.s[p.pos] == ')') {
            p.pos++;
            return true;
        }
        // At the end of the text the closing parenthesis is missing; any other character stands
        // where a comma was due.
        fail(p, p.s[p.pos] ? DBF_E_COMMA_EXPECTED : DBF_E_RIGHT_MISSING);
        return false;
    }
}

// Expects name in upper case. Arguments are parsed before the name is looked up, so an error
// inside them is reported ahead of an unknown function.
std::unique_ptr<Node> parse_function(Parser& p, const std::string& name) {
    std::vector<std::unique_ptr<Node>> args;
    if (!parse_args(p, args))
        return nullptr;
    size_t n = args.size();
    if (name == "DTOS") {
        if (n != 1)
            return fail(p, DBF_E_NUM_PARMS);
        if (args[0]->type != 'D')
            return fail(p, DBF_E_TYPE_SUB);
        auto r = make(OP_DTOS, 'C', 8);
        r->a = std::move(args[0]);
        return r;
    }
    if (name == "UPPER") {
        if (n != 1)
            return fail(p, DBF_E_NUM_PARMS);
        if (args[0]->type != 'C')
            return fail(p, DBF_E_TYPE_SUB);
        auto r = make(OP_UPPER, 'C', args[0]->len);
        r->a = std::move(args[0]);
        return r;
    }
    if (name == "STR") {
        if (n < 1 || n > 3)
            return fail(p, DBF_E_NUM_PARMS);
        if (args[0]->type != 'N')
            return fail(p, DBF_E_TYPE_SUB);
        int w = 10, dec = 0;
        // Width and decimals must be plain literals because the result length is fixed at compile
        // time; STR(X, 5+1) is refused.
        for (size_t i = 1; i < n; i++)
            if (args[i]->op != OP_NUM_LIT)
                return fail(p, DBF_E_TYPE_SUB);
        if (n > 1)
            w = (int)args[1]->num;
        if (n > 2)
            dec = (int)args[2]->num;
        // The width becomes the node's length and the number of bytes eval writes, so it is
        // bounded here once. STR(X) alone gets width 10 and no decimals.
        if (w < 1 || w > 20 || dec < 0 || dec > 15)
            return fail(p, DBF_E_UNREC_VALUE);
        auto r = make(OP_STR, 'C', w);
        r->width = w;
        r->decimals = dec;
        r->a = std::move(args[0]);
        return r;
    }
    if (name == "IIF") {
        if (n != 3)
            return fail(p, DBF_E_NUM_PARMS);
        if (args[0]->type != 'L' || args[1]->type != args[2]->type)
            return fail(p, DBF_E_TYPE_SUB);
        // The longer branch sets the length and eval pads the shorter one: results of 2 and 5
        // characters both come out as 5.
        int len = args[1]->len > args[2]->len ? args[1]->len : args[2]->len;
        auto r = make(OP_IIF, args[1]->type, len);
        r->a = std::move(args[0]);
        r->b = std::move(args[1]);
        r->c = std::move(args[2]);
        return r;
    }
    return fail(p, DBF_E_UNREC_FUNCTION);
}

std::unique_ptr<Node> parse_term(Parser& p) {
    skip_ws(p);
    char c = p.s[p.pos];
    if (c == 0)
        return fail(p, DBF_E_COMPLETE);
    if (c == '\'' || c == '"') {
        // A literal runs to the next quote of the same kind. There is no escape, but the other
        // kind may appear inside, as in 'a"b'.
        const char* end = strchr(p.s + p.pos + 1, c);
        if (!end)
            return fail(p, DBF_E_UNTERMINATED);
        auto r = make(OP_STR_LIT, 'C', 0);
        r->text.assign(p.s + p.pos + 1, end);
        r->len = (int)r->text.size();
        p.pos = (int)(end - p.s) + 1;
        return r;
    }
    // No sign is accepted here, so -5 ends as an unrecognised operator.
    if ((c >= '0' && c <= '9') || c == '.') {
        char* end;
        double v = strtod(p.s + p.pos, &end);
        // A lone "." gets this far, but strtod consumes nothing of it.
        if (end == p.s + p.pos)
            return fail(p, DBF_E_UNREC_VALUE);
        auto r = make(OP_NUM_LIT, 'N', 0);
        r->num = v;
        p.pos = (int)(end - p.s);
        return r;
    }
    if (c == '(') {
        p.pos++;
        auto r = parse_sum(p);
        if (!r)
            return nullptr;
        skip_ws(p);
        if (p.s[p.pos] != ')')
            return fail(p, DBF_E_RIGHT_MISSING);
        p.pos++;
        return r;
    }
    if (!is_ident(c))
        return fail(p, DBF_E_UNREC_OPERATOR);
    std::string name;
    while (is_ident(p.s[p.pos])) {
        char ch = p.s[p.pos++];
        name += (ch >= 'a' && ch <= 'z') ? (char)(ch - 32) : ch;
    }
    skip_ws(p);
    // A name followed by a parenthesis is taken as a function, even when a field has the same
    // name.
    if (p.s[p.pos] == '(')
        return parse_function(p, name);
    for (size_t i = 0; i < p.d->fields.size(); i++) {
        const DbfField& f = p.d->fields[i];
        // The comparison covers only 10 characters, so without the length test a longer name could
        // match a field by its beginning.
        if (name.size() <= 10 && dbf_name_eq(f.name, name.c_str())) {
            char t = f.type;
            if (t == 'F')
                t = 'N';
            // An M field yields the bytes stored in the record itself, as text.
            if (t == 'M')
                t = 'C';
            auto r = make(OP_FIELD, t, f.width);
            r->field = (int)i;
            return r;
        }
    }
    return fail(p, DBF_E_UNREC_VALUE);
}

// Builds from the left: A+B+C becomes (A+B)+C. Both sides of each "+" must be C or both N; nothing
// is converted.
std::unique_ptr<Node> parse_sum(Parser& p) {
    auto left = parse_term(p);
    while (left) {
        skip_ws(p);
        char c = p.s[p.pos];
        if (c != '+')
            return left;
        p.pos++;
        auto right = parse_term(p);
        if (!right)
            return nullptr;
        if (left->type == 'C' && right->type == 'C') {
            auto r = make(OP_CONCAT, 'C', left->len + right->len);
            if (r->len > 255)
                return fail(p, DBF_E_OVERFLOW);
            r->a = std::move(left);
            r->b = std::move(right);
            left = std::move(r);
        } else if (left->type == 'N' && right->type == 'N') {
            auto r = make(OP_ADD, 'N', 0);
            r->a = std::move(left);
            r->b = std::move(right);
            left = std::move(r);
        } else {
            return fail(p, DBF_E_TYPE_SUB);
        }
    }
    // Reached only when the first term failed, so this returns null.
    return left;
}

void pad_to(DbfValue* v, int len) {
    if (len > 255)
        len = 255;
    while (v->len < len)
        v->text[v->len++] = ' ';
    v->len = len;
    v->text[len] = 0;
}

// Fields are not terminated in the record. Plain whole numbers are read in place; other text, such
// as 12.50, is copied and terminated first so that strtod cannot run into the next field.
double field_number(const char* p, int width) {
    char tmp[64];
    int n = width < 63 ? width : 63;
    double v;
    if (dbf_whole_number(p, (size_t)n, &v))
        return v;
    memcpy(tmp, p, (size_t)n);
    tmp[n] = 0;
    return strtod(tmp, nullptr);
}

// Sets only the members of out that the result type uses; the others keep what they held.
int eval(const Node* n, const DbfData* d, const char* rec, DbfValue* out) {
    switch (n->op) {
    case OP_FIELD: {
        const DbfField& f = d->fields[(size_t)n->field];
        const char* p = rec + f.offset;
        out->type = n->type;
        if (n->type == 'N') {
            out->num = field_number(p, f.width);
        } else if (n->type == 'L') {
            // strchr also finds the terminating zero, so the second test keeps a zero byte from
            // counting as true.
            out->log = strchr("TtYy", *p) && *p;
        } else {
            int len = f.width > 255 ? 255 : f.width;
            memcpy(out->text, p, (size_t)len);
            out->text[len] = 0;
            out->len = len;
            // Dates carry both forms: DTOS takes the text, dbf_key_of the day number.
            if (n->type == 'D')
                out->num = dbf_date_to_julian(out->text);
        }
        return 0;
    }
    case OP_STR_LIT:
        out->type = 'C';
        out->len = (int)n->text.size() > 255 ? 255 : (int)n->text.size();
        memcpy(out->text, n->text.data(), (size_t)out->len);
        out->text[out->len] = 0;
        return 0;
    case OP_NUM_LIT:
        out->type = 'N';
        out->num = n->num;
        return 0;
    case OP_CONCAT: {
        DbfValue b;
        eval(n->a.get(), d, rec, out);
        // The right side needs its own value, since evaluating it into out would overwrite the
        // left text. Trailing blanks of the left side are kept.
        eval(n->b.get(), d, rec, &b);
        int room = 255 - out->len;
        int take = b.len < room ? b.len : room;
        memcpy(out->text + out->len, b.text, (size_t)take);
        out->len += take;
        out->text[out->len] = 0;
        out->type = 'C';
        return 0;
    }
    case OP_ADD: {
        DbfValue b;
        eval(n->a.get(), d, rec, out);
        eval(n->b.get(), d, rec, &b);
        out->num += b.num;
        out->type = 'N';
        return 0;
    }
    case OP_DTOS: {
        DbfValue a;
        eval(n->a.get(), d, rec, &a);
        out->type = 'C';
        memcpy(out->text, a.text, 8);
        out->text[8] = 0;
        out->len = 8;
        return 0;
    }
    case OP_UPPER:
        eval(n->a.get(), d, rec, out);
        for (int i = 0; i < out->len; i++)
            if (out->text[i] >= 'a' && out->text[i] <= 'z')
                out->text[i] = (char)(out->text[i] - 32);
        return 0;
    case OP_STR: {
        DbfValue a;
        eval(n->a.get(), d, rec, &a);
        char tmp[64];
        int w = n->width;
        // Rounding comes first because printf alone would turn the tie 2.5 into 2 at no decimals;
        // dbf_round gives 3.
        int len = snprintf(tmp, sizeof tmp, "%*.*f", w, n->decimals, dbf_round(a.num, n->decimals));
        out->type = 'C';
        // A number too wide for the field becomes asterisks: 12345 in width 3 gives "***".
        if (len > w || len < 0)
            memset(out->text, '*', (size_t)w);
        else
            memcpy(out->text, tmp, (size_t)w);
        out->len = w;
        out->text[w] = 0;
        return 0;
    }
    case OP_IIF: {
        DbfValue c;
        eval(n->a.get(), d, rec, &c);
        // Only the chosen branch is evaluated.
        eval(c.log ? n->b.get() : n->c.get(), d, rec, out);
        if (out->type == 'C')
            pad_to(out, n->len);
        return 0;
    }
    }
    return DBF_E_RESULT;
}

} // namespace

// Returns an expression the caller releases with dbf_expr_free, or null with the reason in code.
DbfExpr* dbf_expr_compile(DbfData* d, const char* text, int report, int* code) {
    *code = 0;
    if (!d || !text)
        return *code = dbf_severe(DBF_E_PARM, "Null expression or data file"), nullptr;
    // Checked before parsing, this also bounds how deep nested parentheses can recurse.
    if (strlen(text) > DBF_MAX_EXPR) {
        *code = report ? dbf_err(DBF_E_OVERFLOW, "Expression:", text) : DBF_E_OVERFLOW;
        return nullptr;
    }
    Parser p{d, text, 0, 0};
    auto root = parse_sum(p);
    if (root) {
        skip_ws(p);
        // parse_sum stops quietly at anything but "+", so leftovers such as the B in "A B" are
        // caught here.
        if (p.s[p.pos] != 0) {
            root.reset();
            p.code = p.s[p.pos] == ')' ? DBF_E_RIGHT_MISSING : DBF_E_UNREC_OPERATOR;
        }
    }
    if (!root) {
        *code = p.code ? p.code : DBF_E_COMPLETE;
        if (report)
            dbf_err(*code, "Expression:", text);
        else
            dbf_kit_set_error(*code);
        return nullptr;
    }
    DbfExpr* e = new DbfExpr;
    e->d = d;
    e->text = text;
    e->root = std::move(root);
    return e;
}

DbfExpr* dbf_expr_parse(DbfData* d, const char* text) {
    int code;
    return dbf_expr_compile(d, text, 1, &code);
}

int dbf_expr_eval_rec(DbfExpr* e, const char* record, DbfValue* out) {
    // Clears the members before text and its first byte, which leaves an empty string without
    // wiping the whole buffer.
    memset(out, 0, offsetof(DbfValue, text) + 1);
    return eval(e->root.get(), e->d, record, out);
}

namespace {

// Both branches of an IIF count, whichever a record would choose.
bool node_uses_field(const Node* n, int field) {
    if (!n)
        return false;
    if (n->op == OP_FIELD && n->field == field)
        return true;
    return node_uses_field(n->a.get(), field) || node_uses_field(n->b.get(), field) ||
           node_uses_field(n->c.get(), field);
}

} // namespace

int dbf_expr_uses_field(const DbfExpr* e, int field) {
    return e && node_uses_field(e->root.get(), field) ? 1 : 0;
}

// Parentheses add no node, so (NAME) still counts as a single field while UPPER(NAME) gives -1.
int dbf_expr_single_field(const DbfExpr* e) {
    if (!e || !e->root || e->root->op != OP_FIELD)
        return -1;
    return e->root->field;
}

int dbf_expr_eval(DbfExpr* e, DbfValue* out) {
    if (!e || !out)
        return dbf_severe(DBF_E_PARM, "Null expression");
    // Reads the record buffer, so changes not yet written are seen.
    return dbf_expr_eval_rec(e, e->d->buf.data(), out);
}

// Returns 1, 0 or -1 on error, so the result must not be tested as a plain truth value.
int dbf_expr_true(DbfExpr* e) {
    DbfValue v;
    if (dbf_expr_eval(e, &v) < 0)
        return -1;
    if (v.type != 'L') {
        dbf_err(DBF_E_RESULT, "Expression:", e->text.c_str(), "is not logical");
        return -1;
    }
    return v.log ? 1 : 0;
}

char dbf_expr_type(const DbfExpr* e) {
    return e ? e->root->type : 0;
}

int dbf_expr_len(const DbfExpr* e) {
    if (!e)
        return 0;
    if (e->root->type == 'C' || e->root->type == 'D')
        return e->root->type == 'D' ? 8 : e->root->len;
    return e->root->type == 'N' ? 12 : 1;
}

void dbf_expr_free(DbfExpr* e) {
    delete e;
}

// key must have room for t->key_len bytes.
int dbf_key_of(DbfTag* t, const char* record, uint8_t* key) {
    DbfValue v;
    dbf_expr_eval_rec(t->expr, record, &v);
    if (t->type == 'C') {
        // With key_len 10, a value of 4 characters gets 6 blanks; a longer value is cut, so values
        // that differ only past the cut share a key.
        int n = v.len < t->key_len ? v.len : t->key_len;
        memcpy(key, v.text, (size_t)n);
        memset(key + n, ' ', (size_t)(t->key_len - n));
    } else if (t->type == 'N') {
        dbf_bcd_from_double(v.num, key);
    } else {
        // Day numbers that are not positive are all stored as 0.
        osl_put_f64(key, v.num > 0 ? v.num : 0);
    }
    return t->key_len;
}
