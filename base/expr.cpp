// The expression evaluator: scanner, recursive-descent compiler to postfix
// code, and the stack machine that runs the code.
#include "base/expr.h"

#include "base/fmt.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <strings.h>

// Token codes of the scanner.
enum {
    // The scanner gives this code at the end of the source and also at a semicolon, so an
    // expression may end before its text does.
    T_END = 0,
    T_OR = 1,
    T_AND = 2,
    T_EQ = 3,
    T_NE = 4,
    T_LT = 5,
    T_LE = 6,
    T_GT = 7,
    T_GE = 8,
    T_PLUS = 9,
    T_MINUS = 10,
    T_MUL = 11,
    T_DIV = 12,
    T_MOD = 13,
    T_NOT = 14,
    T_LONG = 16,
    T_DOUBLE = 17,
    T_TEXT = 18,
    T_NAME = 19,
    T_MEMBER = 20,
    T_IF = 21,
    T_ELSEIF = 22,
    T_ENDIF = 23,
    T_WHILE = 24,
    T_WEND = 25,
    T_UNKNOWN = 26,
    T_SQR = 27,
    T_SIN = 28,
    T_COS = 29,
    T_TAN = 30,
    T_POW = 31,
    T_ADDSTR = 32,
    T_SUBSTR = 33,
    T_POSSTR = 34,
    T_LENSTR = 35,
    T_COMMA = 36,
    T_LPAREN = 37,
    T_RPAREN = 38,
    T_LBRACKET = 39,
    T_RBRACKET = 40
};

// Operations of the compiled code.
enum {
    OP_END,
    OP_PUSH, // push the literal operand
    OP_VAR,  // push a variable (after its subscripts)
    OP_OR,
    OP_AND,
    OP_EQ,
    OP_NE,
    OP_LT,
    OP_LE,
    OP_GT,
    OP_GE,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_POW,
    OP_NEG,
    OP_NOT,
    OP_SQR,
    OP_SIN,
    OP_COS,
    OP_TAN,
    OP_ADDSTR,
    OP_SUBSTR,
    OP_POSSTR,
    OP_LENSTR
};

// One entry of the compiled code.
struct ExprCode {
    int op;              // OP_*
    ExprPayload operand; // literal value or variable record
    int type;            // EXPR_LONG/DOUBLE/TEXT literal, EXPR_VAR, or EXPR_NONE
    int nsubs;           // OP_VAR: number of subscripts compiled
};

// The process-wide value stack.
static ExprValue expr_stack[EXPR_STACK_SIZE];
// All contexts share the stack, so a refresh hook must not start another run: expr_run sets this
// to 0, and the outer run would lose its operands.
static int expr_sp; // number of entries in use

struct ExprKeyword {
    const char* word; // keyword, upper case
    int token;        // its token code
};

// Sorted for binary search under a case-insensitive comparison.
static const ExprKeyword expr_keywords[] = {
    {"ADDSTR", T_ADDSTR}, {"AND", T_AND},       {"COS", T_COS},       {"ELSEIF", T_ELSEIF},
    {"ENDIF", T_ENDIF},   {"IF", T_IF},         {"LENSTR", T_LENSTR}, {"MOD", T_MOD},
    {"NOT", T_NOT},       {"OR", T_OR},         {"POSSTR", T_POSSTR}, {"SIN", T_SIN},
    {"SQR", T_SQR},       {"SUBSTR", T_SUBSTR}, {"TAN", T_TAN},       {"WEND", T_WEND},
    {"WHILE", T_WHILE},
};

// ---- character classes (ASCII only: bytes above 127 are no letters) ----

static bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
static bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
static bool is_xdigit(int c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
static bool is_space(int c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
static int digit_value(int c) {
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // 99 is above every base in use, so the test digit_value(c) < base also stops at the
    // terminator and at punctuation.
    return 99;
}

// ---- conversions ----

static int32_t text_to_long(const char* s, bool automatic) {
    if (s == nullptr)
        return 0;
    while (is_space((unsigned char)*s))
        s++;
    bool neg = false;
    if (*s == '+' || *s == '-') {
        neg = *s == '-';
        s++;
    }
    int base = 10;
    if (automatic && s[0] == '0') {
        // The prefix counts only with a hexadecimal digit behind it: "0x1F" gives 31, while "0x"
        // falls to base 8, reads the 0 and stops at the x. In base 8, "017" gives 15.
        if ((s[1] == 'x' || s[1] == 'X') && is_xdigit((unsigned char)s[2])) {
            base = 16;
            s += 2;
        } else {
            base = 8;
        }
    }
    int64_t v = 0;
    for (; digit_value((unsigned char)*s) < base; s++) {
        v = v * base + digit_value((unsigned char)*s);
        if (v > 0x80000000LL)
            v = 0x80000000LL; // saturate; the sign decides below
    }
    // The magnitude 2147483648 fits only with a minus sign: "-2147483648" gives INT32_MIN, the
    // same digits without the sign give INT32_MAX.
    if (neg)
        return v >= 0x80000000LL ? INT32_MIN : (int32_t)-v;
    return v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

int32_t expr_text_to_long_auto(const char* text) {
    return text_to_long(text, true);
}

static locale_t c_locale() {
    // Made on the first call and kept for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

double expr_text_to_double(const char* text) {
    if (text == nullptr)
        return 0.0;
    const char* s = text;
    while (is_space((unsigned char)*s))
        s++;
    // Copy the part that has the form of a number, so that neither the
    // locale nor the C library's extra forms (hexadecimal, "inf") matter.
    char buf[512];
    size_t n = 0;
    auto put = [&](char c) {
        if (n < sizeof buf - 1)
            buf[n++] = c;
    };
    if (*s == '+' || *s == '-')
        put(*s++);
    int digits = 0;
    while (is_digit((unsigned char)*s)) {
        put(*s++);
        digits++;
    }
    if (*s == '.') {
        put(*s++);
        while (is_digit((unsigned char)*s)) {
            put(*s++);
            digits++;
        }
    }
    // Without a digit before or after the point there is no number: "", "-" and "." all give 0.
    if (digits == 0)
        return 0.0;
    if (*s == 'e' || *s == 'E') {
        const char* e = s + 1;
        if (*e == '+' || *e == '-')
            e++;
        // The exponent is copied only when a digit follows: "2e3" gives 2000, while "2e+" gives 2.
        if (is_digit((unsigned char)*e)) {
            while (s < e)
                put(*s++);
            while (is_digit((unsigned char)*s))
                put(*s++);
        }
    }
    buf[n] = 0;
    locale_t loc = c_locale();
    if (loc == (locale_t)0)
        return std::strtod(buf, nullptr);
    return strtod_l(buf, nullptr, loc);
}

// Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. The bounds are tested first because
// converting a double outside the range of int32_t is undefined; NaN compares false with both
// bounds, hence its own test.
static int32_t double_to_long(double d) {
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)d;
}

// ---- scanner ----

static int src_advance(ExprSource* s) {
    // The cast keeps bytes above 127 positive. At the terminator the position stays put, so
    // reading on gives 0 again.
    int c = (unsigned char)*s->pos;
    if (c != 0)
        s->pos++;
    return c;
}

static int src_peek(ExprSource* s) {
    return (unsigned char)*s->pos;
}

// Binary search, so a new keyword must go to its sorted place in the table. A word that is not
// found is taken as a variable name.
static int keyword_token(const char* word) {
    int lo = 0, hi = (int)(sizeof expr_keywords / sizeof expr_keywords[0]) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = strcasecmp(word, expr_keywords[mid].word);
        if (c == 0)
            return expr_keywords[mid].token;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return T_NAME;
}

static bool is_name_char(int c) {
    return is_alpha(c) || is_digit(c) || c == '_' || c == ':' || c == '$' || c == '@';
}

// Reads the next token into ctx->token and the source's token text.
static void scan(ExprContext* ctx) {
    ExprSource* s = ctx->cur;
    char* t = s->token;
    int n = 0;
    auto put = [&](int c) {
        // A token longer than the buffer is cut, but its characters are still consumed, so the
        // next token starts behind the whole of it.
        if (n < EXPR_TOKEN_SIZE - 1)
            t[n++] = (char)c;
        t[n] = 0;
    };
    auto digits = [&](bool hex) {
        while (hex ? is_xdigit(s->peek(s)) : is_digit(s->peek(s)))
            put(s->advance(s));
    };
    t[0] = 0;
    while (is_space(s->peek(s)))
        s->advance(s);
    int c = s->peek(s);
    if (c == 0) {
        ctx->token = T_END;
        return;
    }
    c = s->advance(s);
    put(c);
    switch (c) {
    case '|':
        ctx->token = T_OR;
        return;
    case '&':
        ctx->token = T_AND;
        return;
    case '=':
        if (s->peek(s) == '=')
            s->advance(s);
        ctx->token = T_EQ;
        return;
    case '<':
        if (s->peek(s) == '=') {
            s->advance(s);
            ctx->token = T_LE;
        } else if (s->peek(s) == '>') {
            // Not equal is spelled <>.
            s->advance(s);
            ctx->token = T_NE;
        } else {
            ctx->token = T_LT;
        }
        return;
    case '>':
        if (s->peek(s) == '=') {
            s->advance(s);
            ctx->token = T_GE;
        } else {
            ctx->token = T_GT;
        }
        return;
    case '+':
        ctx->token = T_PLUS;
        return;
    case '-':
        ctx->token = T_MINUS;
        return;
    case '*':
        if (s->peek(s) == '*') {
            s->advance(s);
            ctx->token = T_POW;
        } else {
            ctx->token = T_MUL;
        }
        return;
    case '/':
        ctx->token = T_DIV;
        return;
    case '%':
        ctx->token = T_MOD;
        return;
    case '!':
        ctx->token = T_NOT;
        return;
    case '(':
        ctx->token = T_LPAREN;
        return;
    case ')':
        ctx->token = T_RPAREN;
        return;
    case '[':
        ctx->token = T_LBRACKET;
        return;
    case ']':
        ctx->token = T_RBRACKET;
        return;
    case ',':
        ctx->token = T_COMMA;
        return;
    case ';':
        ctx->token = T_END;
        return;
    default:
        break;
    }
    // The opening quote that put has stored is dropped. A backslash takes the next character as it
    // is, so \" gives a quote and \n the letter n. An unclosed text runs to the end of the source.
    if (c == '"') {
        n = 0;
        t[0] = 0;
        for (;;) {
            int ch = s->advance(s);
            if (ch == 0 || ch == '"')
                break;
            if (ch == '\\') {
                ch = s->advance(s);
                if (ch == 0)
                    break;
            }
            put(ch);
        }
        ctx->token = T_TEXT;
        return;
    }
    // This test comes before the name test, so .5 is a number while .x goes on to become a member.
    // A number stays T_LONG until a point or an exponent makes it T_DOUBLE.
    if (is_digit(c) || (c == '.' && is_digit(s->peek(s)))) {
        ctx->token = T_LONG;
        // Hexadecimal numbers are whole: the e in 0x1e5 is a digit, not an exponent, and the value
        // is 485.
        if (c == '0' && (s->peek(s) == 'x' || s->peek(s) == 'X')) {
            put(s->advance(s));
            digits(true);
            return;
        }
        if (c == '.') {
            ctx->token = T_DOUBLE;
        } else {
            digits(false);
            if (s->peek(s) == '.') {
                put(s->advance(s));
                ctx->token = T_DOUBLE;
            }
        }
        digits(false);
        if (s->peek(s) == 'e' || s->peek(s) == 'E') {
            ctx->token = T_DOUBLE;
            put(s->advance(s));
            if (s->peek(s) == '+' || s->peek(s) == '-')
                put(s->advance(s));
            digits(false);
            if (s->peek(s) == '.') {
                put(s->advance(s));
                digits(false);
            }
        }
        return;
    }
    if (is_alpha(c) || c == '@' || c == '_' || c == '.' || c == '$') {
        while (is_name_char(s->peek(s)))
            put(s->advance(s));
        // A leading point skips the keyword search, so .if is a member name.
        if (c == '.')
            ctx->token = n > 1 ? T_MEMBER : T_UNKNOWN;
        else
            ctx->token = keyword_token(t);
        return;
    }
    ctx->token = T_UNKNOWN;
}

// ---- code building ----

static int fail(ExprContext* ctx, const char* key) {
    // The first key wins, so an outer level cannot hide the cause found further in. The fixed -1
    // lets callers record an error and return in one statement.
    if (ctx->compile_error == nullptr)
        ctx->compile_error = key;
    return -1;
}

// Appends one entry; effect is its change of the stack depth.
static int emit(ExprContext* ctx, int op, int type, ExprPayload operand, int effect,
                int nsubs = 0) {
    if (ctx->code_count == ctx->code_cap) {
        int cap = ctx->code_cap == 0 ? 16 : ctx->code_cap * 2;
        // The result goes to p first: when realloc fails, the old block is still valid and
        // free_code has to release it.
        void* p = std::realloc(ctx->code, (size_t)cap * sizeof(ExprCode));
        if (p == nullptr) {
            // A text operand belongs to emit from the call on; it is either stored in the code or
            // freed here.
            if (type == EXPR_TEXT)
                std::free((void*)operand.s);
            return fail(ctx, "NOMEMORY");
        }
        ctx->code = (ExprCode*)p;
        ctx->code_cap = cap;
    }
    ExprCode* e = &ctx->code[ctx->code_count++];
    e->op = op;
    e->operand = operand;
    e->type = type;
    e->nsubs = nsubs;
    ctx->depth += effect;
    // depth follows the height the stack will reach at run time, so an expression that needs too
    // many slots is refused while compiling. The entry is already stored, so free_code releases
    // its text.
    if (ctx->depth > EXPR_STACK_SIZE)
        return fail(ctx, "STACKFULL");
    return 0;
}

static int emit_op(ExprContext* ctx, int op, int effect) {
    ExprPayload p;
    p.l = 0;
    return emit(ctx, op, EXPR_NONE, p, effect);
}

static int emit_long(ExprContext* ctx, int32_t v) {
    ExprPayload p;
    p.l = v;
    return emit(ctx, OP_PUSH, EXPR_LONG, p, 1);
}

// The code owns only its literal texts. An OP_VAR entry has the type EXPR_VAR, so the variable
// record it points to is left alone.
static void free_code(ExprContext* ctx) {
    for (int i = 0; i < ctx->code_count; i++)
        if (ctx->code[i].type == EXPR_TEXT)
            std::free((void*)ctx->code[i].operand.s);
    std::free(ctx->code);
    ctx->code = nullptr;
    ctx->code_count = ctx->code_cap = 0;
}

// Frees the texts but keeps the pointer array for the next run; expr_free releases the array.
static void free_temps(ExprContext* ctx) {
    for (int i = 0; i < ctx->temp_count; i++)
        std::free(ctx->temps[i]);
    ctx->temp_count = 0;
}

// ---- parser ----

static int parse_expr(ExprContext* ctx);

// A variable: the name (consumed before it is looked up, so a lookup error
// keeps its key), its subscripts and members.
static int parse_variable(ExprContext* ctx) {
    char name[EXPR_TOKEN_SIZE];
    // The copy must come before scan, which overwrites the token text; the members found later are
    // appended to it.
    std::strcpy(name, ctx->cur->token);
    scan(ctx);
    if (ctx->symbols == nullptr || ctx->symbols->lookup == nullptr)
        return fail(ctx, "NOSYMBOL");
    ExprVariable* var = ctx->symbols->lookup(ctx->symbols, name);
    if (var == nullptr)
        return fail(ctx, "VARIABLE");
    // A record with dimensions needs a subscript for each of them, every one in its own brackets;
    // a record without dimensions takes none.
    int nsubs = var->ndims > 0 ? var->ndims : 0;
    for (int i = 0; i < nsubs; i++) {
        if (ctx->token != T_LBRACKET)
            return fail(ctx, "OPENBRACKET");
        scan(ctx);
        if (parse_expr(ctx) != 0)
            return -1;
        if (ctx->token != T_RBRACKET)
            return fail(ctx, "CLOSEBRACKET");
        scan(ctx);
        // The multiplier of a subscript is the product of the dimensions behind it. With
        // dimensions 3 and 4, a[2][1] pushes 2, 4, 1, 1, and push_variable adds up 2*4 + 1*1 = 9.
        int64_t mult = 1;
        for (int j = i + 1; j < nsubs; j++) {
            mult *= var->dims[j];
            // The clamp keeps the product within a long literal and the next multiplication within
            // 64 bits.
            if (mult > INT32_MAX || mult < INT32_MIN)
                mult = INT32_MAX;
        }
        if (emit_long(ctx, (int32_t)mult) != 0)
            return -1;
    }
    // A bracket left over here is one subscript too many. It is consumed first so that the key
    // survives in expr_compile when the text ends behind it.
    if (ctx->token == T_LBRACKET) {
        scan(ctx);
        return fail(ctx, "SUBSCRIPT");
    }
    while (ctx->token == T_MEMBER) {
        // The whole path is looked up again for each member: a.b.c asks for a, a.b and a.b.c, and
        // the last record found is the one pushed. The number of subscripts stays that of the
        // first record.
        bool fits = std::strlen(name) + std::strlen(ctx->cur->token) <= EXPR_TOKEN_SIZE - 1;
        if (fits)
            std::strcat(name, ctx->cur->token);
        scan(ctx);
        if (!fits)
            return fail(ctx, "VARIABLE");
        var = ctx->symbols->lookup(ctx->symbols, name);
        if (var == nullptr)
            return fail(ctx, "VARIABLE");
    }
    ExprPayload p;
    p.ref = var;
    // Each subscript left an index and a multiplier on the stack, and OP_VAR replaces all these
    // pairs with one value. Two subscripts change the depth by 1 - 4 = -3.
    return emit(ctx, OP_VAR, EXPR_VAR, p, 1 - 2 * nsubs, nsubs);
}

// Function calls: name already read.
static int parse_function(ExprContext* ctx, int op, int nargs) {
    scan(ctx);
    if (ctx->token != T_LPAREN)
        return fail(ctx, "OPENPAREN");
    scan(ctx);
    for (int i = 0; i < nargs; i++) {
        if (i > 0) {
            if (ctx->token != T_COMMA)
                return fail(ctx, "COMMA");
            scan(ctx);
        }
        if (parse_expr(ctx) != 0)
            return -1;
    }
    if (ctx->token != T_RPAREN)
        return fail(ctx, "CLOSEPAREN");
    scan(ctx);
    // The arguments were compiled from left to right and lie on the stack in that order. One
    // result replaces them, so three arguments change the depth by -2.
    return emit_op(ctx, op, 1 - nargs);
}

static int parse_primary(ExprContext* ctx) {
    ExprPayload p;
    switch (ctx->token) {
    case T_LONG:
        // The conversion must come before scan, which overwrites the token text.
        p.l = expr_text_to_long_auto(ctx->cur->token);
        scan(ctx);
        return emit(ctx, OP_PUSH, EXPR_LONG, p, 1);
    case T_DOUBLE:
        p.d = expr_text_to_double(ctx->cur->token);
        scan(ctx);
        return emit(ctx, OP_PUSH, EXPR_DOUBLE, p, 1);
    case T_TEXT: {
        // The code needs its own copy for the same reason; emit takes it over.
        char* copy = strdup(ctx->cur->token);
        if (copy == nullptr)
            return fail(ctx, "NOMEMORY");
        p.s = copy;
        scan(ctx);
        return emit(ctx, OP_PUSH, EXPR_TEXT, p, 1);
    }
    case T_NAME:
        return parse_variable(ctx);
    case T_SQR:
        return parse_function(ctx, OP_SQR, 1);
    case T_SIN:
        return parse_function(ctx, OP_SIN, 1);
    case T_COS:
        return parse_function(ctx, OP_COS, 1);
    case T_TAN:
        return parse_function(ctx, OP_TAN, 1);
    case T_LENSTR:
        return parse_function(ctx, OP_LENSTR, 1);
    case T_ADDSTR:
        return parse_function(ctx, OP_ADDSTR, 2);
    case T_POSSTR:
        return parse_function(ctx, OP_POSSTR, 2);
    case T_SUBSTR:
        return parse_function(ctx, OP_SUBSTR, 3);
    case T_LPAREN:
        scan(ctx);
        if (parse_expr(ctx) != 0)
            return -1;
        if (ctx->token != T_RPAREN)
            return fail(ctx, "CLOSEPAREN");
        scan(ctx);
        return 0;
    // Whatever cannot begin an operand ends here, including IF, ELSEIF, ENDIF, WHILE and WEND,
    // which the scanner knows but no rule accepts. An operand missing at the end of the text, as
    // in 1+, keeps the key VALUE.
    default:
        return fail(ctx, "VALUE");
    }
}

static int parse_unary(ExprContext* ctx) {
    // Each parenthesis, argument and subscript passes through here again, so this count bounds the
    // C++ recursion, as it does for chains such as - - - 3. A refusal leaves it raised;
    // expr_compile sets it back to 0.
    if (++ctx->nesting > EXPR_MAX_NESTING)
        return fail(ctx, "STACKFULL");
    int rc;
    if (ctx->token == T_MINUS || ctx->token == T_NOT) {
        int op = ctx->token == T_MINUS ? OP_NEG : OP_NOT;
        scan(ctx);
        // The recursion lets signs stack up, and the operator is emitted behind its operand. This
        // level lies below parse_power, so the sign binds first: -2 ** 2 is (-2) ** 2 and gives 4.
        rc = parse_unary(ctx);
        if (rc == 0)
            rc = emit_op(ctx, op, 0);
    } else {
        rc = parse_primary(ctx);
    }
    ctx->nesting--;
    return rc;
}

// One left-associative binary level: operands by `next`, operators from
// the pairs (token, op) ended by token -1.
static int parse_binary(ExprContext* ctx, int (*next)(ExprContext*), const int* pairs) {
    if (next(ctx) != 0)
        return -1;
    for (;;) {
        int op = -1;
        for (const int* p = pairs; *p >= 0; p += 2)
            if (ctx->token == p[0])
                op = p[1];
        // A token that is no operator of this level stays current for the level above.
        if (op < 0)
            return 0;
        scan(ctx);
        // Emitting each operator right behind its second operand groups to the left: 8 - 3 - 2
        // becomes 8 3 - 2 - and gives 3. Two operands become one result, hence the effect -1.
        if (next(ctx) != 0 || emit_op(ctx, op, -1) != 0)
            return -1;
    }
}

// Powers group to the left too: 2 ** 3 ** 2 is 8 ** 2 and gives 64.
static int parse_power(ExprContext* ctx) {
    static const int ops[] = {T_POW, OP_POW, -1};
    return parse_binary(ctx, parse_unary, ops);
}
// The three operators share one rank, so 7 % 4 * 2 is 3 * 2 and gives 6.
static int parse_product(ExprContext* ctx) {
    static const int ops[] = {T_MUL, OP_MUL, T_DIV, OP_DIV, T_MOD, OP_MOD, -1};
    return parse_binary(ctx, parse_power, ops);
}
static int parse_sum(ExprContext* ctx) {
    static const int ops[] = {T_PLUS, OP_ADD, T_MINUS, OP_SUB, -1};
    return parse_binary(ctx, parse_product, ops);
}
// Relations bind tighter than = and <>, so 1 < 2 = 1 compares the outcome 1 with 1 and gives 1.
static int parse_relation(ExprContext* ctx) {
    static const int ops[] = {T_LT, OP_LT, T_LE, OP_LE, T_GT, OP_GT, T_GE, OP_GE, -1};
    return parse_binary(ctx, parse_sum, ops);
}
static int parse_equality(ExprContext* ctx) {
    static const int ops[] = {T_EQ, OP_EQ, T_NE, OP_NE, -1};
    return parse_binary(ctx, parse_relation, ops);
}
static int parse_conjunction(ExprContext* ctx) {
    static const int ops[] = {T_AND, OP_AND, -1};
    return parse_binary(ctx, parse_equality, ops);
}
// The loosest level, entered again for subscripts, arguments and parentheses. & binds tighter than
// |, so 1 | 0 & 0 is 1 | (0 & 0) and gives 1.
static int parse_expr(ExprContext* ctx) {
    static const int ops[] = {T_OR, OP_OR, -1};
    return parse_binary(ctx, parse_conjunction, ops);
}

// ---- public: context and compile ----

ExprContext* expr_new(ExprSymbols* symbols, ExprSource* source) {
    // calloc leaves the code, the temporaries and the result text empty, so that expr_compile and
    // expr_free can release them unseen. The symbols and source pointers are kept but stay the
    // caller's.
    ExprContext* ctx = (ExprContext*)std::calloc(1, sizeof(ExprContext));
    if (ctx == nullptr)
        return nullptr;
    ctx->result.type = EXPR_NONE;
    ctx->symbols = symbols;
    ctx->source = source;
    return ctx;
}

int expr_compile(ExprContext* ctx, const char* text) {
    if (ctx == nullptr)
        return -1;
    ExprSource local;
    // A source given to expr_new goes first, and text is then ignored. It is not rewound here, so
    // after a semicolon the next call goes on with the next expression.
    if (ctx->source != nullptr) {
        ctx->cur = ctx->source;
    } else {
        local.pos = text != nullptr ? text : "";
        local.token[0] = 0;
        local.advance = src_advance;
        local.peek = src_peek;
        ctx->cur = &local;
    }
    ctx->compile_error = nullptr;
    // The old code goes before the new is built, so after a failed compile there is none and
    // expr_run reports NOEXPR. The result of the last run is not touched.
    free_code(ctx);
    free_temps(ctx);
    ctx->depth = 0;
    ctx->nesting = 0;
    scan(ctx);
    int rc = 0;
    // Empty text is no error here: the code is then OP_END alone, and expr_run answers NOEXPR.
    if (ctx->token != T_END)
        rc = parse_expr(ctx);
    // For example, "(1" runs out of text and keeps CLOSEPAREN, while "(1 2" stops at the 2 and
    // reports NO_END.
    if (ctx->token != T_END) {
        // Our own limits keep their key; every other error left at a token
        // reads as unconsumed input.
        const char* e = ctx->compile_error;
        if (e == nullptr || (std::strcmp(e, "NOMEMORY") != 0 && std::strcmp(e, "STACKFULL") != 0))
            ctx->compile_error = "NO_END";
        rc = -1;
    }
    if (rc == 0)
        rc = emit_op(ctx, OP_END, 0);
    // cur may point to the local source, which ends with this call.
    ctx->cur = nullptr;
    if (rc != 0) {
        free_code(ctx);
        return -1;
    }
    return 0;
}

// ---- run ----

static int run_fail(ExprContext* ctx, const char* key) {
    ctx->run_error = key;
    return -1;
}

// Takes over text at once: it is stored in the list, or freed when the list cannot grow. A null
// text means that the caller's allocation failed, so callers can pass the result of strdup or
// malloc untested.
static int add_temp(ExprContext* ctx, char* text) {
    if (text == nullptr)
        return run_fail(ctx, "NOMEMORY");
    if (ctx->temp_count == ctx->temp_cap) {
        int cap = ctx->temp_cap == 0 ? 8 : ctx->temp_cap * 2;
        void* p = std::realloc(ctx->temps, (size_t)cap * sizeof(char*));
        if (p == nullptr) {
            std::free(text);
            return run_fail(ctx, "NOMEMORY");
        }
        ctx->temps = (char**)p;
        ctx->temp_cap = cap;
    }
    ctx->temps[ctx->temp_count++] = text;
    return 0;
}

// Makes `v` the text `text`, kept until the run ends (null: out of memory).
static int set_text(ExprContext* ctx, ExprValue* v, char* text) {
    if (add_temp(ctx, text) != 0)
        return -1;
    v->type = EXPR_TEXT;
    v->v.s = text;
    return 0;
}

static bool valid_type(int t) {
    return t == EXPR_LONG || t == EXPR_DOUBLE || t == EXPR_TEXT;
}

// Converts in place. A text is read as plain decimal, so "0x10" counts as 0 here, while balance
// reads the same text as 16.
static int to_long(ExprContext* ctx, ExprValue* v) {
    switch (v->type) {
    case EXPR_LONG:
        return 0;
    case EXPR_DOUBLE:
        v->v.l = double_to_long(v->v.d);
        break;
    case EXPR_TEXT:
        v->v.l = text_to_long(v->v.s, false);
        break;
    default:
        return run_fail(ctx, "BADTYPE");
    }
    v->type = EXPR_LONG;
    return 0;
}

static int to_double(ExprContext* ctx, ExprValue* v) {
    switch (v->type) {
    case EXPR_DOUBLE:
        return 0;
    case EXPR_LONG:
        v->v.d = v->v.l;
        break;
    case EXPR_TEXT:
        v->v.d = expr_text_to_double(v->v.s);
        break;
    default:
        return run_fail(ctx, "BADTYPE");
    }
    v->type = EXPR_DOUBLE;
    return 0;
}

static int to_text(ExprContext* ctx, ExprValue* v) {
    char buf[64];
    switch (v->type) {
    case EXPR_TEXT:
        return 0;
    case EXPR_LONG:
        fmt_snprintf(buf, sizeof buf, "%ld", v->v.l);
        break;
    case EXPR_DOUBLE:
        fmt_snprintf(buf, sizeof buf, "%g", v->v.d);
        break;
    default:
        return run_fail(ctx, "BADTYPE");
    }
    // buf ends with this call, so the value needs a copy that lasts until the end of the run.
    return set_text(ctx, v, strdup(buf));
}

// Brings both operands to one type by the balancing table; two texts stay
// texts (the caller decides what they mean).
static int balance(ExprContext* ctx, ExprValue* a, ExprValue* b) {
    if (!valid_type(a->type) || !valid_type(b->type))
        return run_fail(ctx, "BADTYPE");
    if (a->type == b->type)
        return 0;
    // A double on either side makes both doubles. The single | runs both conversions; the one that
    // is already a double stays as it is.
    if (a->type == EXPR_DOUBLE || b->type == EXPR_DOUBLE)
        return to_double(ctx, a) | to_double(ctx, b);
    // One long and one text: the text is read with automatic base.
    ExprValue* t = a->type == EXPR_TEXT ? a : b;
    t->v.l = expr_text_to_long_auto(t->v.s);
    t->type = EXPR_LONG;
    return 0;
}

// Keeps the low 32 bits, so 2147483647 + 1 gives -2147483648.
static int32_t wrap(int64_t v) {
    return (int32_t)(uint32_t)(uint64_t)v;
}

static int arith(ExprContext* ctx, int op, ExprValue* a, ExprValue b) {
    if (balance(ctx, a, &b) != 0)
        return -1;
    // Two texts count as doubles in arithmetic: "2" + "3" gives the double 5. Joining texts takes
    // ADDSTR.
    if (a->type == EXPR_TEXT && (to_double(ctx, a) != 0 || to_double(ctx, &b) != 0))
        return -1;
    if (a->type == EXPR_LONG) {
        // In 64 bits no sum, difference or product of two longs can overflow, and INT32_MIN % -1
        // is defined.
        int64_t x = a->v.l, y = b.v.l;
        switch (op) {
        case OP_ADD:
            a->v.l = wrap(x + y);
            break;
        case OP_SUB:
            a->v.l = wrap(x - y);
            break;
        case OP_MUL:
            a->v.l = wrap(x * y);
            break;
        case OP_DIV:
            if (y == 0)
                return run_fail(ctx, "DIVZERO");
            a->v.l = wrap(x / y); // INT32_MIN / -1 wraps to INT32_MIN
            break;
        default:
            if (y == 0)
                return run_fail(ctx, "MODZERO");
            // The remainder takes the sign of the left operand, as fmod does below: -7 % 3 gives
            // -1.
            a->v.l = wrap(x % y);
            break;
        }
        return 0;
    }
    double x = a->v.d, y = b.v.d;
    switch (op) {
    case OP_ADD:
        a->v.d = x + y;
        break;
    case OP_SUB:
        a->v.d = x - y;
        break;
    case OP_MUL:
        a->v.d = x * y;
        break;
    case OP_DIV:
        if (y == 0.0)
            return run_fail(ctx, "DIVZERO");
        a->v.d = x / y;
        break;
    default:
        if (y == 0.0)
            return run_fail(ctx, "MODZERO");
        a->v.d = std::fmod(x, y);
        break;
    }
    return 0;
}

// Brings the operands to one type, reduces them to c below, at or above 0, and lets the operator
// read its sign. Two texts compare by bytes, so "10" < "9" is true, while 10 < "9" compares
// numbers and is false.
static int compare(ExprContext* ctx, int op, ExprValue* a, ExprValue b) {
    if (balance(ctx, a, &b) != 0)
        return -1;
    int c;
    if (a->type == EXPR_LONG)
        c = a->v.l < b.v.l ? -1 : a->v.l > b.v.l;
    else if (a->type == EXPR_DOUBLE)
        c = a->v.d < b.v.d ? -1 : a->v.d > b.v.d;
    else
        c = std::strcmp(a->v.s, b.v.s); // compares as unsigned bytes
    bool r;
    switch (op) {
    case OP_EQ:
        r = c == 0;
        break;
    case OP_NE:
        r = c != 0;
        break;
    case OP_LT:
        r = c < 0;
        break;
    case OP_LE:
        r = c <= 0;
        break;
    case OP_GT:
        r = c > 0;
        break;
    default:
        r = c >= 0;
        break;
    }
    a->type = EXPR_LONG;
    a->v.l = r ? 1 : 0;
    return 0;
}

// The start counts from 0: SUBSTR("hello", 1, 3) gives "ell". Values out of range are pulled in,
// not refused: a negative start becomes 0, a start past the end the last character, and a negative
// or too large length takes the rest.
static int substr(ExprContext* ctx, ExprValue* t, ExprValue start, ExprValue len) {
    if (to_text(ctx, t) != 0 || to_long(ctx, &start) != 0 || to_long(ctx, &len) != 0)
        return -1;
    int64_t n = (int64_t)std::strlen(t->v.s);
    int64_t s = start.v.l, l = len.v.l;
    if (s < 0)
        s = 0;
    if (s >= n)
        s = n > 0 ? n - 1 : 0;
    if (l < 0 || s + l > n)
        l = n - s;
    // A failed malloc goes on as null, and set_text reports it.
    char* r = (char*)std::malloc((size_t)l + 1);
    if (r != nullptr) {
        std::memcpy(r, t->v.s + s, (size_t)l);
        r[l] = 0;
    }
    return set_text(ctx, t, r);
}

static int function1(ExprContext* ctx, int op, ExprValue* a) {
    if (op == OP_LENSTR) {
        if (to_text(ctx, a) != 0)
            return -1;
        int32_t n = (int32_t)std::strlen(a->v.s);
        a->type = EXPR_LONG;
        a->v.l = n;
        return 0;
    }
    // The value is cut to a long first, so NOT 0.5 sees 0 and gives 1.
    if (op == OP_NOT) {
        if (to_long(ctx, a) != 0)
            return -1;
        a->v.l = a->v.l == 0 ? 1 : 0;
        return 0;
    }
    if (op == OP_NEG) {
        if (!valid_type(a->type))
            return run_fail(ctx, "BADTYPE");
        if (a->type == EXPR_LONG) {
            // Widening comes first because INT32_MIN has no positive counterpart in 32 bits; it
            // wraps back to itself. A text is negated as a double below.
            a->v.l = wrap(-(int64_t)a->v.l);
            return 0;
        }
        if (to_double(ctx, a) != 0)
            return -1;
        a->v.d = -a->v.d;
        return 0;
    }
    if (to_double(ctx, a) != 0)
        return -1;
    // Angles are in degrees: SIN(30) takes the sine of about 0.5236 and gives about 0.5.
    const double rad = 3.1415927 / 180;
    switch (op) {
    case OP_SQR:
        a->v.d = std::sqrt(a->v.d);
        break;
    case OP_SIN:
        a->v.d = std::sin(a->v.d * rad);
        break;
    case OP_COS:
        a->v.d = std::cos(a->v.d * rad);
        break;
    default:
        a->v.d = std::tan(a->v.d * rad);
        break;
    }
    return 0;
}

static int function2(ExprContext* ctx, int op, ExprValue* a, ExprValue b) {
    switch (op) {
    case OP_OR:
    case OP_AND: {
        // Both operands are already computed here, so nothing is skipped: an error in the right
        // one fails the run even when the left one would decide. Both are cut to longs, so 0.5
        // counts as 0.
        if (to_long(ctx, a) != 0 || to_long(ctx, &b) != 0)
            return -1;
        bool r = op == OP_OR ? (a->v.l != 0 || b.v.l != 0) : (a->v.l != 0 && b.v.l != 0);
        a->v.l = r ? 1 : 0;
        return 0;
    }
    case OP_POW:
        if (to_double(ctx, a) != 0 || to_double(ctx, &b) != 0)
            return -1;
        a->v.d = std::pow(a->v.d, b.v.d);
        return 0;
    case OP_ADDSTR: {
        if (to_text(ctx, a) != 0 || to_text(ctx, &b) != 0)
            return -1;
        size_t n1 = std::strlen(a->v.s), n2 = std::strlen(b.v.s);
        char* r = (char*)std::malloc(n1 + n2 + 1);
        if (r != nullptr) {
            std::memcpy(r, a->v.s, n1);
            // The extra byte brings the terminator along.
            std::memcpy(r + n1, b.v.s, n2 + 1);
        }
        return set_text(ctx, a, r);
    }
    case OP_POSSTR: {
        if (to_text(ctx, a) != 0 || to_text(ctx, &b) != 0)
            return -1;
        const char* hit = std::strstr(a->v.s, b.v.s);
        // Positions count from 0, and no match gives the length of the first text: POSSTR("abc",
        // "c") gives 2, POSSTR("abc", "x") gives 3.
        int32_t pos = (int32_t)(hit != nullptr ? hit - a->v.s : (ptrdiff_t)std::strlen(a->v.s));
        a->type = EXPR_LONG;
        a->v.l = pos;
        return 0;
    }
    case OP_EQ:
    case OP_NE:
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
        return compare(ctx, op, a, b);
    default:
        return arith(ctx, op, a, b);
    }
}

static int push(ExprContext* ctx, ExprValue v) {
    if (expr_sp >= EXPR_STACK_SIZE)
        return run_fail(ctx, "STACKFULL");
    expr_stack[expr_sp++] = v;
    return 0;
}

static int push_variable(ExprContext* ctx, const ExprCode* e) {
    ExprVariable* var = (ExprVariable*)e->operand.ref;
    if (expr_sp < 2 * e->nsubs)
        return run_fail(ctx, "STACKERR");
    int64_t offset = 0;
    // The pairs come off in reverse: the last subscript first, and within a pair the multiplier
    // before the index.
    for (int i = e->nsubs - 1; i >= 0; i--) {
        ExprValue mult = expr_stack[--expr_sp];
        ExprValue index = expr_stack[--expr_sp];
        if (to_long(ctx, &mult) != 0 || to_long(ctx, &index) != 0)
            return -1;
        // A negative index would let the refresh read before the array.
        if (index.v.l < 0 || (i < var->ndims && index.v.l >= var->dims[i]))
            return run_fail(ctx, "ARRAYBOUNDS");
        offset += (int64_t)index.v.l * mult.v.l;
    }
    if (offset > INT32_MAX)
        return run_fail(ctx, "ARRAYBOUNDS");
    ExprSymbols* sym = ctx->symbols;
    // The hook gets the element offset and may change the record, so value and type are read after
    // it. Without a hook the record is pushed as it stands.
    if (sym != nullptr && sym->refresh != nullptr && sym->refresh(sym, var, (int32_t)offset) != 0)
        return run_fail(ctx, "READVAR");
    ExprValue v;
    v.v = var->value;
    v.type = var->type;
    return push(ctx, v);
}

static int step(ExprContext* ctx, const ExprCode* e) {
    int args = 0;
    switch (e->op) {
    case OP_PUSH: {
        ExprValue v;
        v.v = e->operand;
        v.type = e->type;
        return push(ctx, v);
    }
    case OP_VAR:
        return push_variable(ctx, e);
    case OP_NEG:
    case OP_NOT:
    case OP_SQR:
    case OP_SIN:
    case OP_COS:
    case OP_TAN:
    case OP_LENSTR:
        args = 1;
        break;
    case OP_SUBSTR:
        args = 3;
        break;
    default:
        args = 2;
        break;
    }
    if (expr_sp < args)
        return run_fail(ctx, "STACKERR");
    // The operands leave the stack but still lie in the array, where the first slot also takes the
    // result; expr_sp++ then keeps that slot. After a failure expr_sp stays lowered, and the next
    // expr_run starts again from 0.
    expr_sp -= args;
    ExprValue* a = &expr_stack[expr_sp];
    int rc;
    if (args == 1)
        rc = function1(ctx, e->op, a);
    else if (args == 2)
        rc = function2(ctx, e->op, a, a[1]);
    else
        rc = substr(ctx, a, a[1], a[2]);
    if (rc != 0)
        return -1;
    expr_sp++;
    return 0;
}

int expr_run(ExprContext* ctx) {
    if (ctx == nullptr)
        return -1;
    // This ends the life of the previous text result, so a pointer to it must not be used after a
    // new run begins.
    std::free(ctx->result_text);
    ctx->result_text = nullptr;
    ctx->result.type = EXPR_NONE;
    ctx->run_error = nullptr;
    if (ctx->code == nullptr || ctx->code[0].op == OP_END)
        return run_fail(ctx, "NOEXPR");
    expr_sp = 0;
    for (const ExprCode* e = ctx->code; e->op != OP_END; e++) {
        if (step(ctx, e) != 0) {
            free_temps(ctx);
            return -1;
        }
    }
    int rc = 0;
    if (expr_sp == 0) {
        rc = run_fail(ctx, "STACKERR");
    } else {
        ExprValue top = expr_stack[expr_sp - 1];
        if (!valid_type(top.type)) {
            rc = run_fail(ctx, "BADTYPE");
        } else if (top.type == EXPR_TEXT) {
            // The text may belong to a literal, a variable or the temporaries freed below, so the
            // result gets a copy that lasts until the next run or expr_free.
            ctx->result_text = strdup(top.v.s);
            if (ctx->result_text == nullptr) {
                rc = run_fail(ctx, "NOMEMORY");
            } else {
                top.v.s = ctx->result_text;
                ctx->result = top;
            }
        } else {
            ctx->result = top;
        }
    }
    free_temps(ctx);
    return rc;
}

// ---- results ----

int expr_result_text(ExprContext* ctx, char* buf, size_t size) {
    if (ctx == nullptr || buf == nullptr || size == 0)
        return -1;
    buf[0] = 0;
    switch (ctx->result.type) {
    case EXPR_LONG:
        fmt_snprintf(buf, size, "%ld", ctx->result.v.l);
        return 0;
    case EXPR_DOUBLE:
        fmt_snprintf(buf, size, "%f", ctx->result.v.d);
        return 0;
    case EXPR_TEXT: {
        size_t n = std::strlen(ctx->result.v.s);
        // A text that does not fit is cut to size - 1 characters, which still counts as success.
        if (n > size - 1)
            n = size - 1;
        std::memcpy(buf, ctx->result.v.s, n);
        buf[n] = 0;
        return 0;
    }
    default:
        return -1;
    }
}

// Without a result, out is set to 0 and -1 returned. A text is read with automatic base, so "0x10"
// gives 16.
int expr_result_long(ExprContext* ctx, int32_t* out) {
    if (ctx == nullptr || out == nullptr)
        return -1;
    *out = 0;
    switch (ctx->result.type) {
    case EXPR_LONG:
        *out = ctx->result.v.l;
        return 0;
    case EXPR_DOUBLE:
        *out = double_to_long(ctx->result.v.d);
        return 0;
    case EXPR_TEXT:
        *out = expr_text_to_long_auto(ctx->result.v.s);
        return 0;
    default:
        return -1;
    }
}

// Texts are read as decimal numbers here: "1.5e2" gives 150, but "0x10" gives 0.
int expr_result_double(ExprContext* ctx, double* out) {
    if (ctx == nullptr || out == nullptr)
        return -1;
    *out = 0.0;
    switch (ctx->result.type) {
    case EXPR_LONG:
        *out = ctx->result.v.l;
        return 0;
    case EXPR_DOUBLE:
        *out = ctx->result.v.d;
        return 0;
    case EXPR_TEXT:
        *out = expr_text_to_double(ctx->result.v.s);
        return 0;
    default:
        return -1;
    }
}

// The symbol table and the source are not released; they stay with the caller.
void expr_free(ExprContext* ctx) {
    if (ctx == nullptr)
        return;
    free_code(ctx);
    free_temps(ctx);
    std::free(ctx->temps);
    std::free(ctx->result_text);
    std::free(ctx);
}
