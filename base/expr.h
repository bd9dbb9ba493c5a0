// expr: the expression evaluator.
//
// An expression text is compiled into a list of operations (postfix code)
// and run on a small process-wide value stack.  Values are 32-bit integers
// ("long"), doubles and texts; operands of different types are balanced by
// fixed rules (a text meeting a long is read as a whole number with
// automatic base, a text meeting a double as a floating-point number).
// Names are resolved through a symbol interface supplied by the caller, so
// one evaluator serves any set of variables (the #define module is its
// client).  Compiling and running are separate steps: compiled code can be
// run again, and the result is read afterwards as a long, a double or a
// text.  Errors are recorded as short upper-case keys in the context and
// never shown here.
//
// Grammar, loosest first (binary levels are left-associative):
//   expression:  conjunction { ("|" | OR) conjunction }
//   conjunction: equality { ("&" | AND) equality }
//   equality:    relation { ("=" | "==" | "<>") relation }
//   relation:    sum { ("<" | "<=" | ">" | ">=") sum }
//   sum:         product { ("+" | "-") product }
//   product:     power { ("*" | "/" | "%" | MOD) power }
//   power:       unary { "**" unary }
//   unary:       "-" unary | ("!" | NOT) unary | primary
//   primary:     literal | variable | function "(" args ")" | "(" expression ")"
// Functions: SQR SIN COS TAN LENSTR (1 argument), ADDSTR POSSTR (2), SUBSTR
// (3).  Keywords may be written in any case; IF ELSEIF ENDIF WHILE WEND are
// reserved and refused.  ";" ends the expression (the rest is ignored).
//
// Error keys (compile_error / run_error of the context):
//   NO_END       tokens remain after the expression or after an error that
//                stopped at a token other than the end
//   VALUE        a token that cannot start an operand
//   OPENPAREN, COMMA, CLOSEPAREN   function call or parenthesis syntax
//   NOSYMBOL     a name while the context has no symbol interface
//   VARIABLE     an unknown name or member, or a name of more than 79 chars
//   SUBSCRIPT, CLOSEBRACKET, OPENBRACKET   subscripts of array variables
//   STACKFULL    the expression needs more than EXPR_STACK_SIZE stack
//                entries or nests deeper than EXPR_MAX_NESTING (compile),
//                or the stack would overflow (run; a guard)
//   NOMEMORY     memory exhausted
//   NOEXPR       run without compiled code
//   STACKERR     a run ended with an empty stack
//   DIVZERO, MODZERO   zero divisor of "/" or "%"
//   BADTYPE      a value of unknown type
//   ARRAYBOUNDS  an index not below its dimension's size
//   READVAR      the symbol interface's refresh failed
//
// The value stack and keyword table are process-wide: runs are not
// re-entrant and a context is used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Value types of ExprValue and ExprVariable.
enum {
    EXPR_LONG = 0,   // signed 32-bit integer
    EXPR_DOUBLE = 1, // 64-bit floating point
    EXPR_TEXT = 2,   // NUL-terminated text
    EXPR_VAR = 3,    // code operand only: a variable reference
    EXPR_NONE = 4    // no value
};

// Entries of the process-wide value stack.
#define EXPR_STACK_SIZE 16
// Deepest nesting of parentheses, unary operators and subscripts accepted.
#define EXPR_MAX_NESTING 64
// Size of a token text (and the longest variable name + 1).
#define EXPR_TOKEN_SIZE 80

// The payload of a value.
union ExprPayload {
    int32_t l;     // EXPR_LONG
    double d;      // EXPR_DOUBLE
    const char* s; // EXPR_TEXT
    void* ref;     // EXPR_VAR: the ExprVariable
};

// One value-stack entry or result.
struct ExprValue {
    ExprPayload v; // the value
    int type;      // EXPR_LONG, EXPR_DOUBLE, EXPR_TEXT or EXPR_NONE
};

// A variable record supplied by the symbol interface (the evaluator only
// reads it).
struct ExprVariable {
    const char* name;   // the variable's name
    int type;           // EXPR_LONG, EXPR_DOUBLE or EXPR_TEXT
    int ndims;          // number of dimensions, 0 for a scalar
    const int* dims;    // size of each dimension (ndims entries)
    ExprPayload value;  // current value (of the element last refreshed)
    ExprVariable* next; // for the owner's own list
};

// The symbol interface given to expr_new (owned by the caller).
struct ExprSymbols {
    // Finds a variable by name while compiling; null when unknown.
    ExprVariable* (*lookup)(ExprSymbols* sym, const char* name);
    // Makes var->value hold the element at the given offset (0 for a
    // scalar) while running; 0 on success, non-zero on failure (READVAR).
    int (*refresh)(ExprSymbols* sym, ExprVariable* var, int32_t offset);
    // Head of the owner's list of variable records (never touched here).
    ExprVariable* list;
};

// The character source of the scanner.  The default source walks a
// NUL-terminated text; a caller may supply its own to expr_new.
struct ExprSource {
    const char* pos;             // current position
    char token[EXPR_TOKEN_SIZE]; // text of the current token
    int (*advance)(ExprSource*); // current character (0 at the end), moves past it
    int (*peek)(ExprSource*);    // current character without moving
};

struct ExprCode;

// An evaluator context (allocated zeroed by expr_new, owned by the caller).
struct ExprContext {
    int token;                 // type code of the token under the scanner
    ExprValue result;          // result of the last run; type EXPR_NONE until one succeeds
    char* result_text;         // private copy of a text result
    ExprCode* code;            // compiled operations, ended by an end entry
    int code_count;            // number of entries in code
    int code_cap;              // capacity of code
    char** temps;              // texts made while running, freed after each run
    int temp_count;            // number of temps
    int temp_cap;              // capacity of temps
    const char* compile_error; // key of the last compile error, or null
    const char* run_error;     // key of the last run error, or null
    ExprSymbols* symbols;      // symbol interface, or null
    ExprSource* source;        // caller's character source, or null
    ExprSource* cur;           // source used by the compile in progress
    int depth;                 // stack depth reached by the code emitted so far
    int nesting;               // parser nesting depth of the compile in progress
};

// Creates a context.
//   symbols: the symbol interface, or null (names then give NOSYMBOL)
//   source:  a character source, or null (each compile reads its text)
// Returns the context, or null when out of memory.
ExprContext* expr_new(ExprSymbols* symbols, ExprSource* source);

// Compiles an expression, replacing any earlier code.
//   text: the expression (ignored when the context has its own source)
// Returns 0, or -1 with ctx->compile_error set and no code kept.  An empty
// text compiles successfully (running it gives NOEXPR).
int expr_compile(ExprContext* ctx, const char* text);

// Runs the compiled code.
// Returns 0 with the result set, or -1 with ctx->run_error set and the
// result of type EXPR_NONE.
int expr_run(ExprContext* ctx);

// Writes the result as text: a long with "%ld", a double with "%f", a text
// copied; cut to size - 1 characters and terminated.
// Returns 0, or -1 (buffer emptied when it has room) for no result or a
// null context or buffer.
int expr_result_text(ExprContext* ctx, char* buf, size_t size);

// Reads the result as a long: a double truncated toward zero (saturated at
// the 32-bit range; NaN gives 0), a text read as a whole number with
// automatic base.  Returns 0, or -1 with *out = 0 for no result (-1 also
// for a null context or output).
int expr_result_long(ExprContext* ctx, int32_t* out);

// Reads the result as a double: a long converted, a text read as a
// floating-point number.  Returns 0, or -1 with *out = 0.0 for no result
// (-1 also for a null context or output).
int expr_result_double(ExprContext* ctx, double* out);

// Releases a context with its code, temporaries and text result.
//   ctx: the context, or null
void expr_free(ExprContext* ctx);

// Reads a text as a whole number with automatic base ("0x"/"0X"
// hexadecimal, a leading "0" octal, else decimal): leading white space and
// one sign allowed, reading stops at the first non-digit, no digits give 0,
// values beyond the 32-bit range give INT32_MAX or INT32_MIN.
int32_t expr_text_to_long_auto(const char* text);

// Reads a text as a floating-point number (white space, sign, digits,
// optional point and exponent; independent of the locale); no number
// gives 0.0.
double expr_text_to_double(const char* text);
