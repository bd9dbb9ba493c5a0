// kvb_compile: lexer, parser and checker of the BASIC dialect.
//
// The text is cut into tokens first; a recursive-descent parser then walks
// the statements, keeps a stack of open blocks, and collects declarations,
// name uses, label uses and plain assignments.  Names are resolved after the
// whole text is parsed, because module-level declarations and procedures are
// visible everywhere in the module whatever their position.  The parser
// leans towards accepting: a statement form it knows is never refused, and
// members of objects are not checked.  The first error (in text order) wins.
#include "outside/kvbasic/kvb_int.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory_resource>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

static char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

bool kvbi_same(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

std::string kvbi_lower(const std::string& s) {
    std::string r(s);
    for (char& c : r)
        c = ascii_lower(c);
    return r;
}

namespace {

enum TokKind { T_END, T_NL, T_IDENT, T_NUM, T_STR, T_OP };

struct Tok {
    TokKind kind;   // token kind
    uint32_t off;   // byte offset in the text
    uint32_t len;   // length in bytes (identifier without suffix)
    int line;       // line from 1
    int col;        // column from 1
    char suffix;    // type suffix of an identifier or number, or 0
    uint16_t kw;    // code of a coded word or operator (KW), 0 for others
    std::string lc; // identifier in lower case, or the operator text
};

struct Err {
    int code = 0;
    int line = 0;
    int col = 0;
    std::string text;
};

// Names are ASCII whatever the process's locale.
bool is_id_start(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_id_char(int c) {
    return is_id_start(c) || (c >= '0' && c <= '9') || c == '_';
}

// Words and operators the parser looks for, coded by the lexer: a token's
// code (Tok::kw) is its index in this table plus one, 0 for anything else,
// so the parser compares numbers instead of texts.  KW("word") gives the
// code of a word at compile time (a word missing here does not compile).
// Flags: hard keywords structure statements and are never taken as names;
// after a file-number word a '#' is a file-number sign, not a type suffix.
struct KwEntry {
    const char* text; // lower-case word or operator text
    bool hard;        // a hard keyword
    bool file_number; // a '#' after it is a file-number sign
};
// clang-format off
constexpr KwEntry k_kw[] = {
    {"and", true, false}, {"as", true, true}, {"base", false, false},
    {"begin", false, false}, {"binary", false, false}, {"byref", true, false},
    {"byval", true, false}, {"call", true, false}, {"case", true, false},
    {"close", false, true}, {"compare", false, false}, {"const", true, false},
    {"declare", true, false}, {"dialog", false, false}, {"dim", true, false},
    {"do", true, false}, {"else", true, false}, {"elseif", true, false},
    {"end", true, false}, {"eof", false, true}, {"eqv", true, false},
    {"erase", true, false}, {"error", false, false}, {"exit", true, false},
    {"explicit", false, false}, {"for", true, false}, {"function", true, false},
    {"get", false, true}, {"global", true, false}, {"gosub", true, false},
    {"goto", true, false}, {"if", true, false}, {"imp", true, false},
    {"input", false, true}, {"is", true, false}, {"len", false, false},
    {"let", true, false}, {"lib", false, false}, {"like", true, false},
    {"line", false, true}, {"loc", false, true}, {"local", false, false},
    {"lock", false, true}, {"lof", false, true}, {"loop", true, false},
    {"lset", true, false}, {"mod", true, false}, {"name", false, false},
    {"new", true, false}, {"next", true, false}, {"not", true, false},
    {"nothing", true, false}, {"on", true, false}, {"open", false, true},
    {"option", true, false}, {"optional", true, false}, {"or", true, false},
    {"paramarray", true, false}, {"preserve", true, false}, {"print", false, true},
    {"private", true, false}, {"public", true, false}, {"put", false, true},
    {"redim", true, false}, {"rem", false, false}, {"resume", false, false},
    {"return", false, false}, {"rset", true, false}, {"seek", false, true},
    {"select", true, false}, {"set", true, false}, {"shared", false, false},
    {"static", true, false}, {"step", true, false}, {"stop", false, false},
    {"sub", true, false}, {"text", false, false}, {"then", true, false},
    {"to", true, false}, {"type", false, false}, {"unlock", false, true},
    {"until", true, false}, {"wend", true, false}, {"while", true, false},
    {"width", false, true}, {"write", false, true}, {"xor", true, false},
    {"!", false, false}, {"#", false, false}, {"&", false, false}, {"(", false, false},
    {")", false, false}, {"*", false, false}, {"+", false, false}, {",", false, false},
    {"-", false, false}, {".", false, false}, {"/", false, false}, {":", false, false},
    {":=", false, false}, {";", false, false}, {"<", false, false}, {"<=", false, false},
    {"<>", false, false}, {"=", false, false}, {">", false, false}, {">=", false, false},
    {"\\", false, false}, {"^", false, false},
};
// clang-format on
constexpr int k_kw_count = (int)(sizeof k_kw / sizeof k_kw[0]);

constexpr bool kw_same(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

consteval uint16_t KW(const char* text) {
    for (int i = 0; i < k_kw_count; i++)
        if (kw_same(k_kw[i].text, text))
            return (uint16_t)(i + 1);
    throw "not a coded word"; // stops the compilation
}

// The code of a lower-case word or operator text of n bytes, 0 when it is
// not coded: open addressing over a table built once.
class KwIndex {
public:
    KwIndex() {
        for (int i = 0; i < k_kw_count; i++) {
            size_t n = std::strlen(k_kw[i].text);
            uint32_t k = hash(k_kw[i].text, n) & (kSlots - 1);
            while (slot_[k] != 0)
                k = (k + 1) & (kSlots - 1);
            slot_[k] = (uint16_t)(i + 1);
        }
    }
    uint16_t find(const char* text, size_t n) const {
        for (uint32_t k = hash(text, n) & (kSlots - 1); slot_[k] != 0; k = (k + 1) & (kSlots - 1)) {
            const char* w = k_kw[slot_[k] - 1].text;
            if (std::strncmp(w, text, n) == 0 && w[n] == 0)
                return slot_[k];
        }
        return 0;
    }

private:
    static constexpr uint32_t kSlots = 512;
    static uint32_t hash(const char* text, size_t n) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; i++)
            h = (h ^ (unsigned char)text[i]) * 16777619u;
        return h;
    }
    uint16_t slot_[kSlots] = {};
};

uint16_t kw_code(const std::string& lc) {
    static const KwIndex index;
    return index.find(lc.data(), lc.size());
}

bool kw_hard(uint16_t code) {
    return code != 0 && k_kw[code - 1].hard;
}

// An '&' right after a name or number is a type suffix when what follows
// cannot continue an expression operand.
bool amp_is_suffix(const char* p) {
    int c = (unsigned char)p[1];
    return !(is_id_char(c) || c == '"' || c == '&' || c == '.');
}

class Lexer {
public:
    Lexer(const char* text, size_t n) : s_(text), n_(n) {}
    bool run(std::vector<Tok>* out, Err* err);

private:
    const char* s_;
    size_t n_;
    size_t i_ = 0;
    int line_ = 1;
    size_t line_start_ = 0;

    int at(size_t k) const { return k < n_ ? (unsigned char)s_[k] : 0; }
    Tok make(TokKind k, size_t off, size_t len) {
        Tok t{k, (uint32_t)off, (uint32_t)len, line_, (int)(off - line_start_) + 1, 0, 0, {}};
        return t;
    }
    void newline() {
        line_++;
        line_start_ = i_;
    }
    bool continuation() const;
    bool ident_start() const;
    void number(std::vector<Tok>* out);
};

// " _" followed by blanks and the end of the line joins the next line.
bool Lexer::continuation() const {
    if (i_ > 0 && at(i_ - 1) != ' ' && at(i_ - 1) != '\t')
        return false;
    size_t k = i_ + 1;
    while (at(k) == ' ' || at(k) == '\t' || at(k) == '\r')
        k++;
    return at(k) == '\n' || k >= n_;
}

// A name starts with a letter.  Generated procedure names begin with the
// sanitised drawing name, which may begin with an underscore or a digit
// ("_x_g12_Click", "01_overview_g12_Click"); a run of name characters that
// starts so is a name too when it holds an underscore, which no number does.
bool Lexer::ident_start() const {
    int c = at(i_);
    if (is_id_start(c))
        return true;
    if (c == '_')
        return is_id_char(at(i_ + 1));
    if (c < '0' || c > '9')
        return false;
    for (size_t k = i_; is_id_char(at(k)); k++)
        if (at(k) == '_')
            return true;
    return false;
}

void Lexer::number(std::vector<Tok>* out) {
    size_t st = i_;
    if (at(i_) == '&') {
        i_ += 2; // &H or &O
        while (std::isxdigit(at(i_)))
            i_++;
    } else {
        while (std::isdigit(at(i_)))
            i_++;
        if (at(i_) == '.' && std::isdigit(at(i_ + 1))) {
            i_++;
            while (std::isdigit(at(i_)))
                i_++;
        } else if (at(i_) == '.' && !is_id_start(at(i_ + 1))) {
            i_++;
        }
        int e = std::tolower(at(i_));
        if ((e == 'e' || e == 'd') &&
            (std::isdigit(at(i_ + 1)) ||
             ((at(i_ + 1) == '+' || at(i_ + 1) == '-') && std::isdigit(at(i_ + 2))))) {
            i_ += 2;
            while (std::isdigit(at(i_)))
                i_++;
        }
    }
    Tok t = make(T_NUM, st, i_ - st);
    int c = at(i_);
    if (c == '%' || c == '!' || c == '#' || c == '@' || (c == '&' && amp_is_suffix(s_ + i_))) {
        t.suffix = (char)c;
        i_++;
    }
    out->push_back(std::move(t));
}

bool Lexer::run(std::vector<Tok>* out, Err* err) {
    // About one token per three bytes of script (what is not used is never
    // touched); a denser text grows the vector as usual.
    out->reserve(n_ / 3 + 16);
    if (n_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0)
        i_ = line_start_ = 3; // a byte-order mark written by some editors
    while (i_ < n_) {
        int c = at(i_);
        if (c == '\n') {
            out->push_back(make(T_NL, i_, 1));
            i_++;
            newline();
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            i_++;
        } else if (c == 0x1A) {
            break; // the end-of-file mark of old DOS editors
        } else if (c == '\'') {
            while (i_ < n_ && at(i_) != '\n')
                i_++;
        } else if (c == '/' && at(i_ + 1) == '*') {
            i_ += 2;
            while (i_ < n_ && !(at(i_) == '*' && at(i_ + 1) == '/')) {
                if (at(i_) == '\n') {
                    i_++;
                    newline();
                } else {
                    i_++;
                }
            }
            if (i_ < n_)
                i_ += 2;
        } else if (c == '_' && continuation()) {
            while (at(i_) != '\n' && i_ < n_)
                i_++;
            if (i_ < n_) {
                i_++;
                newline();
            }
        } else if (ident_start()) {
            size_t st = i_;
            while (is_id_char(at(i_)))
                i_++;
            Tok t = make(T_IDENT, st, i_ - st);
            t.lc = kvbi_lower(std::string(s_ + st, i_ - st));
            t.kw = kw_code(t.lc);
            if (t.kw == KW("rem")) {
                while (i_ < n_ && at(i_) != '\n')
                    i_++;
                continue;
            }
            int d = at(i_);
            if (d == '$' || d == '%' || d == '@' || (d == '!' && !is_id_start(at(i_ + 1))) ||
                (d == '#' && !(t.kw != 0 && k_kw[t.kw - 1].file_number)) || (d == '&' && amp_is_suffix(s_ + i_))) {
                t.suffix = (char)d;
                i_++;
            }
            out->push_back(std::move(t));
        } else if (std::isdigit(c) || (c == '.' && std::isdigit(at(i_ + 1)))) {
            // a member name never begins with a digit: ".5" is a number even
            // after a word ("Step .5", "Case .5", "MsgBox .5")
            number(out);
        } else if (c == '&' &&
                   (std::tolower(at(i_ + 1)) == 'h' || std::tolower(at(i_ + 1)) == 'o') &&
                   std::isxdigit(at(i_ + 2))) {
            number(out);
        } else if (c == '"') {
            size_t st = i_++;
            for (;;) {
                if (i_ >= n_ || at(i_) == '\n') {
                    Tok t = make(T_STR, st, 1);
                    *err = {KVB_ERR_LEXICAL, t.line, t.col, "unterminated string"};
                    return false;
                }
                if (at(i_) == '"') {
                    if (at(i_ + 1) == '"') {
                        i_ += 2;
                        continue;
                    }
                    i_++;
                    break;
                }
                i_++;
            }
            out->push_back(make(T_STR, st, i_ - st));
        } else {
            static const char* const two[] = {"<>", "<=", ">=", "=<", "=>", "><", ":="};
            std::string op;
            for (const char* t2 : two)
                if (c == t2[0] && at(i_ + 1) == t2[1])
                    op = t2;
            if (op.empty()) {
                if (!std::strchr("=<>+-*/\\^&(),;:.!#", c) || c == 0) {
                    Tok t = make(T_OP, i_, 1);
                    *err = {KVB_ERR_LEXICAL, t.line, t.col,
                            std::string("character out of place: '") + (char)c + "'"};
                    return false;
                }
                op = std::string(1, (char)c);
            }
            Tok t = make(T_OP, i_, op.size());
            t.lc = op;
            if (op == "=<")
                t.lc = "<=";
            else if (op == "=>")
                t.lc = ">=";
            else if (op == "><")
                t.lc = "<>";
            t.kw = kw_code(t.lc);
            out->push_back(std::move(t));
            i_ += op.size();
        }
    }
    Tok e = make(T_END, n_, 0);
    out->push_back(make(T_NL, n_, 0));
    out->push_back(e);
    return true;
}

// Words that structure statements; they are never taken as names.
bool hard_keyword(const Tok& t) {
    return kw_hard(t.kw);
}

int suffix_type(char s) {
    switch (s) {
    case '%':
        return KVB_INTEGER;
    case '&':
        return KVB_LONG;
    case '!':
        return KVB_SINGLE;
    case '#':
        return KVB_DOUBLE;
    case '@':
        return KVB_CURRENCY;
    case '$':
        return KVB_STRING;
    }
    return 0;
}

// A name used where its declaration is needed.  Its token (which outlives
// the parse) gives the name in lower case, its position, its type suffix and
// its bytes as written; a use is kept small, as a large script makes one for
// about every fifth token.
struct Use {
    uint32_t tok; // index of the name's token
    int proc;     // procedure index, -1 at module level
    bool let;     // target of a plain assignment (no Set)
};

struct LabelUse {
    std::string lc; // label in lower case
    int proc;       // procedure index
    int line, col;  // position
};

struct Block {
    int kind;      // B_*
    int line, col; // opening statement
    bool seen_else;
    uint32_t var = 0;  // B_FOR: index of the loop variable's token
    bool cond = false; // B_DO: the Do statement has a While or Until condition
};
enum { B_IF = 1, B_SELECT, B_FOR, B_DO, B_WHILE };

const char* block_name(int k) {
    switch (k) {
    case B_IF:
        return "If without End If";
    case B_SELECT:
        return "Select without End Select";
    case B_FOR:
        return "For without Next";
    case B_DO:
        return "Do without Loop";
    default:
        return "While without Wend";
    }
}

// A declared name with what the checks need.
struct Decl {
    int kind;           // D_*
    int type;           // type code
    std::string cls;    // class name for type 13
    bool array = false; // a variable declared as an array
    int proc = -1;      // index of the procedure (D_PROC)
};
enum { D_VAR = 1, D_CONST, D_PROC, D_DECLARE, D_TYPE, D_DIALOG, D_LABEL };

// One member access of a chain: ".name" with its arguments.  The links of
// every chain share one vector (chains nest, so their links interleave); a
// chain's own links form a list through next.
constexpr uint32_t k_no_link = 0xFFFFFFFFu;
struct Link {
    uint32_t tok;  // index of the member name's token
    int nargs;     // arguments in parentheses or of a call statement, -1 none
    uint32_t next; // the chain's next link, k_no_link after its last
};

// A name followed by member accesses and argument lists (a.b(1).c), checked
// against the object model once every name is declared.
struct Chain {
    uint32_t use;               // the head's entry in uses_
    int head_args = -1;         // arguments given to the head, -1 none
    uint32_t first = k_no_link; // its first link in links_, k_no_link none
    uint32_t last = k_no_link;  // its last link
    int paren_slot = -2;        // what the last parenthesis filled: -1 head, k link k of links_, -2 none
    bool assign = false;        // the whole chain is the target of an assignment
    bool stmt = false;          // the chain is a call statement (no arguments: 0)
    bool cut = false;           // an access the checks do not follow ends the chain
    bool set = false;           // the target of a Set statement
};

// A lower-case name of a token (which outlives the compile) with its hash,
// computed once for the several tables a name is looked up in.
struct HashedName {
    const std::string* text;
    size_t hash;
    explicit HashedName(const std::string& s)
        : text(&s), hash(std::hash<std::string_view>{}(s)) {}
};

// A table of declared names: open addressing over a power of two of slots,
// each holding a name's hash, the name (its token's text) and where its
// declaration is kept.  The slots hold no more than half their count, so a
// name that is not in the table is mostly told by one slot, without reading
// any name; the declarations live in the parser's deque and never move.
// The slots come from the parser's pool, given back all at once when the
// parser ends: a large script has a table for each of its procedures, and
// one of thousands of procedures.
class NameTable {
public:
    NameTable(std::pmr::memory_resource* pool, std::deque<Decl>* decls)
        : slots_(pool), decls_(decls) {}
    Decl* find(const HashedName& k) const {
        if (slots_.empty())
            return nullptr;
        size_t mask = slots_.size() - 1;
        for (size_t i = k.hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (!s.decl)
                return nullptr;
            if (s.hash == k.hash && *s.name == *k.text)
                return s.decl;
        }
    }
    Decl* find(const std::string& name) const { return find(HashedName(name)); }
    // The declaration of a name, a new default one when it is not in the table.
    Decl& operator[](const std::string& name) {
        HashedName k(name);
        if (Decl* d = find(k))
            return *d;
        if (2 * (used_ + 1) > slots_.size())
            grow();
        decls_->emplace_back();
        Decl* d = &decls_->back();
        place({k.hash, k.text, d});
        used_++;
        return *d;
    }

private:
    struct Slot {
        size_t hash;
        const std::string* name;
        Decl* decl; // null: a free slot
    };
    std::pmr::vector<Slot> slots_;
    size_t used_ = 0;
    std::deque<Decl>* decls_;

    void place(const Slot& e) {
        size_t mask = slots_.size() - 1;
        size_t i = e.hash & mask;
        while (slots_[i].decl)
            i = (i + 1) & mask;
        slots_[i] = e;
    }
    void grow() {
        std::pmr::vector<Slot> old(slots_.get_allocator());
        old.swap(slots_);
        slots_.assign(old.empty() ? 8 : 2 * old.size(), Slot{0, nullptr, nullptr});
        for (const Slot& e : old)
            if (e.decl)
                place(e);
    }
};

struct ProcInfo {
    NameTable names;                             // parameters, locals, constants
    std::pmr::unordered_set<std::string> labels; // labels and line numbers
    ProcInfo(std::pmr::memory_resource* pool, std::deque<Decl>* decls)
        : names(pool, decls), labels(pool) {}
};

class Parser {
public:
    Parser(const kvb_engine* eng, const char* text, std::vector<Tok>& toks, kvbi_module* mod)
        : eng_(eng), text_(text), t_(toks), mod_(mod), module_(&pool_, &decls_),
          globals_(&pool_, &decls_), types_(&pool_, &decls_) {
        for (int i = 0; i < 26; i++)
            deftype_[i] = KVB_VARIANT;
    }
    bool parse();   // false after a syntax error (err_ set)
    void resolve(); // name checks after a clean parse
    Err first_error() const;
    bool any_error() const { return !errs_.empty(); }

private:
    const kvb_engine* eng_;
    const char* text_;
    std::vector<Tok>& t_;
    kvbi_module* mod_;
    size_t p_ = 0;
    int proc_ = -1; // index of the open procedure
    int proc_line_ = 0, proc_col_ = 0;
    std::vector<Block> blocks_;
    std::vector<Err> errs_;
    bool explicit_ = false;
    int deftype_[26];
    int inline_if_ = 0;      // depth of single-line If statements
    int depth_ = 0;          // nesting of expressions and statements
    bool line_start_ = true; // the statement begins a line
    std::pmr::monotonic_buffer_resource pool_; // memory of the name tables
    std::deque<Decl> decls_;                   // what the name tables declare
    // Module-level names.  Public and Global variables and constants form the
    // global scope, the others the module's private scope; a private name may
    // repeat a global one (and hides it in the module: a module variable
    // named like a tag the prologue declares), procedures and Declares clash
    // with both.
    NameTable module_;  // private scope, procedures, Declares
    NameTable globals_; // global scope
    NameTable types_;   // Types and dialogs: names of their own
    // The module-level declaration a name refers to, or NULL.
    const Decl* module_decl(const HashedName& lc) const {
        for (const NameTable* tab : {&module_, &globals_, &types_}) {
            if (const Decl* d = tab->find(lc))
                return d;
        }
        return nullptr;
    }
    const Decl* module_decl(const std::string& lc) const { return module_decl(HashedName(lc)); }
    std::deque<ProcInfo> pinfo_; // one for each procedure (a deque: never moved)
    std::vector<Use> uses_;
    std::vector<LabelUse> label_uses_;
    std::vector<Chain> chains_;
    std::vector<Link> links_; // the links of every chain
    int last_chain_ = -1; // the chain of the last postfix expression, -1 none
    int last_paren_args_ = 0; // arguments of the last parenthesised list postfix read
    struct SyntaxError {};

    const Tok& cur() const { return t_[p_]; }
    const Tok& peek(size_t k = 1) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
    bool is_op(uint16_t op) const { return cur().kind == T_OP && cur().kw == op; }
    bool is_kw(uint16_t w) const { return cur().kind == T_IDENT && cur().kw == w; }
    static bool tok_kw(const Tok& t, uint16_t w) { return t.kind == T_IDENT && t.kw == w; }
    bool eos() const {
        return cur().kind == T_NL || cur().kind == T_END || is_op(KW(":")) ||
               (inline_if_ > 0 && is_kw(KW("else")));
    }
    [[noreturn]] void fail(const std::string& what) { fail_at(cur(), what); }
    [[noreturn]] void fail_at(const Tok& t, const std::string& what) {
        errs_.push_back({KVB_ERR_SYNTAX, t.line, t.col, what});
        throw SyntaxError();
    }
    void error_at(int code, const Tok& t, const std::string& what) {
        errs_.push_back({code, t.line, t.col, what});
    }
    [[noreturn]] void fail_block(const Tok& t, const std::string& what) {
        error_at(KVB_ERR_BLOCK, t, what);
        throw SyntaxError();
    }
    // Closes the innermost block, which must be of `kind`; else `what` at `head`.
    void close_block(int kind, const Tok& head, const char* what) {
        if (blocks_.empty() || blocks_.back().kind != kind)
            fail_block(head, what);
        blocks_.pop_back();
    }
    std::string tok_text(const Tok& t) const { return std::string(text_ + t.off, t.len); }
    std::string shown(uint32_t off, uint32_t len) const { return std::string(text_ + off, len); }
    std::string what_found() const {
        const Tok& t = cur();
        if (t.kind == T_NL)
            return "end of line";
        if (t.kind == T_END)
            return "end of text";
        return "'" + tok_text(t) + "'";
    }
    void expect_op(uint16_t op) {
        if (!is_op(op))
            fail(std::string("expected '") + k_kw[op - 1].text + "', found " + what_found());
        p_++;
    }
    void expect_kw(uint16_t w, const char* shown) {
        if (!is_kw(w))
            fail(std::string("expected ") + shown + ", found " + what_found());
        p_++;
    }
    const Tok& expect_name() {
        if (cur().kind != T_IDENT || hard_keyword(cur()))
            fail("expected a name, found " + what_found());
        return t_[p_++];
    }
    void end_statement() {
        if (!eos())
            fail("expected end of statement, found " + what_found());
    }

    // statements
    void statement();
    void module_statement(const Tok& head);
    void proc_statement(const Tok& head);
    void option_statement();
    void deftype_statement(int type);
    void declare_statement(bool is_private);
    void type_block();
    void dialog_block();
    void procedure(bool is_private);
    void end_procedure(const Tok& end_tok);
    void decl_list(int scope, bool is_const);
    void redim_statement();
    void if_statement(const Tok& head);
    void inline_statements();
    void select_statement();
    void case_statement(const Tok& head);
    void for_statement(const Tok& head);
    void next_statement(const Tok& head);
    void do_statement(const Tok& head);
    void loop_statement(const Tok& head);
    void on_statement();
    void label_ref();
    void resume_statement();
    void assign_or_call(bool set, bool let_kw);
    void loose_list(); // Print, Write, Input, Get, Put ... forms
    void open_statement();
    void end_statement_kw(const Tok& head);
    void exit_statement(const Tok& head);

    // expressions
    void expr() { binary(0); }
    void binary(int level);
    void postfix(size_t* last_paren, bool* simple);
    void primary(size_t* last_paren, bool* simple);
    uint32_t date_end(const Tok& t) const;
    int arglist(uint16_t close); // the number of arguments; close: KW of ")", 0 none
    void bounds();
    int as_type(std::string* cls, bool* is_array);

    // declarations
    void declare_name(int scope, const Tok& name, int kind, int type, const std::string& cls,
                      bool array, bool param = false);
    int default_type(const Tok& name) const;
    // The Def<type> of a name's first letter; Variant for a name that does
    // not begin with a letter.
    int letter_type(const std::string& lc) const {
        int c = (unsigned char)lc[0];
        return c >= 'a' && c <= 'z' ? deftype_[c - 'a'] : KVB_VARIANT;
    }
    int class_ref(const std::string& cls);
    bool ext_class(const std::string& lc, std::string* shown, bool* has_default) const;
    bool ext_known(const std::string& lc) const;
    const kvbi_class* ext_class_def(const std::string& name) const;
    const kvbi_member* ext_global(const std::string& lc) const;
    const Decl* decl_of(const Use& u) const;
    const Decl* resolve_use(const Use& u);
    // d: the declaration of the chain's head (resolve_use).
    void check_chain(const Chain& c, const Decl* d);
    void check_count(int least, int most, int given, const Use& u, int line, int col,
                     const std::string& name);
    bool indexed_default(std::string* cls, int nargs, const Use& u);
    bool holds_object(const Decl& d, const Tok& name) const;
    // The argument count slot the last parenthesis of chain ci filled.
    int* paren_slot(int ci) {
        Chain& c = chains_[ci];
        if (c.paren_slot == -1)
            return &c.head_args;
        if (c.paren_slot >= 0)
            return &links_[c.paren_slot].nargs;
        return nullptr;
    }
    // Sets the arguments of a call statement on chain ci's last element.
    void call_args(int ci, int n) {
        Chain& c = chains_[ci];
        c.stmt = true;
        if (n < 0)
            return;
        int& slot = c.last == k_no_link ? c.head_args : links_[c.last].nargs;
        if (slot < 0)
            slot = n;
        else
            c.cut = true; // f(1) 2: not a call the checks follow
    }
    // Appends the member name at the current token to chain c.
    void add_link(Chain& c) {
        uint32_t k = (uint32_t)links_.size();
        links_.push_back({(uint32_t)p_, -1, k_no_link});
        if (c.last == k_no_link)
            c.first = k;
        else
            links_[c.last].next = k;
        c.last = k;
    }
    void use_name(const Tok& t, bool let) {
        uses_.push_back({(uint32_t)(&t - t_.data()), proc_, let});
    }
    kvbi_proc& proc() { return mod_->procs[proc_]; }
};

int Parser::default_type(const Tok& name) const {
    if (name.suffix)
        return suffix_type(name.suffix);
    return letter_type(name.lc);
}

int Parser::class_ref(const std::string& cls) {
    for (size_t i = 0; i < mod_->classes.size(); i++)
        if (kvbi_same(mod_->classes[i], cls))
            return (int)i + 1;
    mod_->classes.push_back(cls);
    return (int)mod_->classes.size();
}

bool Parser::ext_class(const std::string& lc, std::string* shown, bool* has_default) const {
    if (!eng_)
        return false;
    for (const kvbi_ext& e : eng_->exts)
        for (const kvbi_class& c : e.classes)
            if (kvbi_same(c.name, lc)) {
                if (shown)
                    *shown = c.name;
                if (has_default) {
                    *has_default = false;
                    for (const kvbi_member& m : c.members)
                        if (m.flags & KVB_FLAG_DEFAULT)
                            *has_default = true;
                }
                return true;
            }
    return false;
}

bool Parser::ext_known(const std::string& lc) const {
    if (!eng_)
        return false;
    for (const kvbi_ext& e : eng_->exts) {
        for (const kvbi_member& m : e.globals)
            if (kvbi_same(m.name, lc))
                return true;
        for (const kvbi_class& c : e.classes)
            if (kvbi_same(c.name, lc))
                return true;
    }
    return false;
}

const kvbi_class* Parser::ext_class_def(const std::string& name) const {
    if (!eng_)
        return nullptr;
    for (const kvbi_ext& e : eng_->exts)
        for (const kvbi_class& c : e.classes)
            if (kvbi_same(c.name, name))
                return &c;
    return nullptr;
}

const kvbi_member* Parser::ext_global(const std::string& lc) const {
    if (!eng_)
        return nullptr;
    for (const kvbi_ext& e : eng_->exts)
        for (const kvbi_member& m : e.globals)
            if (kvbi_same(m.name, lc))
                return &m;
    return nullptr;
}

// scope: 0 the open procedure, 1 module global, 2 module private.
void Parser::declare_name(int scope, const Tok& name, int kind, int type, const std::string& cls,
                          bool array, bool param) {
    bool type_name = kind == D_TYPE || kind == D_DIALOG;
    bool routine = kind == D_PROC || kind == D_DECLARE;
    NameTable& tab = scope == 0               ? pinfo_[proc_].names
                     : type_name              ? types_
                     : scope == 1 && !routine ? globals_
                                              : module_;
    std::string shown = tok_text(name);
    HashedName key(name.lc);
    bool clash = tab.find(key) != nullptr;
    if (!clash && scope != 0 && !type_name) {
        // the other module scope: only procedures and Declares clash across
        NameTable& other = &tab == &globals_ ? module_ : globals_;
        const Decl* it = other.find(key);
        clash = it != nullptr && (routine || it->kind == D_PROC || it->kind == D_DECLARE);
    }
    if (clash) {
        error_at(KVB_ERR_DUPLICATE, name, "duplicate declaration: " + shown);
        return;
    }
    Decl d{kind, type, cls};
    d.array = array;
    if (kind == D_PROC)
        d.proc = (int)mod_->procs.size(); // pushed by the caller next
    tab[name.lc] = d;
    if (kind != D_VAR && kind != D_CONST && kind != D_DECLARE && kind != D_TYPE && kind != D_DIALOG)
        return;
    if (kind != D_VAR) {
        if (scope != 0)
            mod_->others.push_back({shown, kind == D_TYPE     ? KVB_USERDEF
                                           : kind == D_DIALOG ? KVB_DIALOG
                                                              : type});
        return;
    }
    kvbi_var v;
    v.name = shown;
    v.type = type;
    v.array = array;
    v.param = param;
    if (type == KVB_OBJECT)
        v.cref = (uint16_t)class_ref(cls);
    if (scope == 0)
        proc().vars.push_back(std::move(v));
    else if (scope == 1)
        mod_->globals.push_back(std::move(v));
    else
        mod_->privates.push_back(std::move(v));
}

// "As" type: returns the type code; *cls receives a class name for type 13.
int Parser::as_type(std::string* cls, bool* is_array) {
    (void)is_array;
    if (is_kw(KW("new")))
        p_++;
    const Tok& t = cur();
    if (t.kind != T_IDENT)
        fail("expected a type name, found " + what_found());
    p_++;
    // a qualified type name (Library.Class) is an OLE object
    bool qualified = false;
    while (is_op(KW("."))) {
        p_++;
        if (cur().kind != T_IDENT)
            fail("expected a type name, found " + what_found());
        p_++;
        qualified = true;
    }
    if (qualified)
        return KVB_OLEOBJECT;
    static const struct {
        const char* w;
        int type;
    } base[] = {{"integer", KVB_INTEGER}, {"long", KVB_LONG},         {"single", KVB_SINGLE},
                {"double", KVB_DOUBLE},   {"currency", KVB_CURRENCY}, {"date", KVB_DATE},
                {"string", KVB_STRING},   {"object", KVB_OLEOBJECT},  {"boolean", KVB_BOOLEAN},
                {"variant", KVB_VARIANT}, {"any", KVB_VARIANT}};
    for (const auto& b : base)
        if (t.lc == b.w) {
            if (b.type == KVB_STRING && is_op(KW("*"))) {
                p_++;
                binary(8); // fixed length
            }
            return b.type;
        }
    std::string shown;
    if (ext_class(t.lc, &shown, nullptr)) {
        *cls = shown;
        return KVB_OBJECT;
    }
    if (proc_ >= 0) {
        const Decl* lt = pinfo_[proc_].names.find(t.lc);
        if (lt != nullptr && lt->kind == D_DIALOG)
            return KVB_DIALOG;
    }
    if (const Decl* it = types_.find(t.lc))
        return it->kind == D_TYPE ? KVB_USERDEF : KVB_DIALOG;
    // Types and dialogs may be defined further down; unknown names are objects.
    return KVB_OLEOBJECT;
}

void Parser::bounds() {
    // ( [expr [To expr] {, expr [To expr]}] )
    if (is_op(KW(")")))
        return;
    for (;;) {
        expr();
        if (is_kw(KW("to"))) {
            p_++;
            expr();
        }
        if (!is_op(KW(",")))
            break;
        p_++;
    }
}

// Dim-like list: name[suffix] [(bounds)] [As type], ...  or for Const:
// name[suffix] [As type] = expr, ...
void Parser::decl_list(int scope, bool is_const) {
    if (is_kw(KW("shared")))
        p_++;
    for (;;) {
        const Tok& name = expect_name();
        bool array = false;
        if (!is_const && is_op(KW("("))) {
            p_++;
            bounds();
            expect_op(KW(")"));
            array = true;
        }
        int type = 0;
        std::string cls;
        if (is_kw(KW("as"))) {
            p_++;
            type = as_type(&cls, &array);
        }
        if (!type)
            type = default_type(name);
        if (is_const) {
            expect_op(KW("="));
            expr();
            declare_name(scope, name, D_CONST, type, cls, false);
        } else {
            declare_name(scope, name, D_VAR, type, cls, array);
        }
        if (!is_op(KW(",")))
            break;
        p_++;
    }
    end_statement();
}

void Parser::redim_statement() {
    if (is_kw(KW("preserve")))
        p_++;
    for (;;) {
        const Tok& name = expect_name();
        expect_op(KW("("));
        bounds();
        expect_op(KW(")"));
        int type = 0;
        std::string cls;
        bool array = true;
        if (is_kw(KW("as"))) {
            p_++;
            type = as_type(&cls, &array);
        }
        // ReDim of an undeclared name declares a local array; of a declared
        // one it only resizes.
        bool known = pinfo_[proc_].names.find(name.lc) || module_decl(name.lc);
        if (!known && proc_ >= 0) {
            if (!type)
                type = default_type(name);
            declare_name(0, name, D_VAR, type, cls, true);
        }
        if (!is_op(KW(",")))
            break;
        p_++;
    }
    end_statement();
}

// --- expressions -----------------------------------------------------------

int binary_level(const Tok& t) {
    if (t.kind == T_IDENT) {
        if (t.kw == KW("imp"))
            return 0;
        if (t.kw == KW("eqv"))
            return 1;
        if (t.kw == KW("xor"))
            return 2;
        if (t.kw == KW("or"))
            return 3;
        if (t.kw == KW("and"))
            return 4;
        if (t.kw == KW("like") || t.kw == KW("is"))
            return 6;
        if (t.kw == KW("mod"))
            return 9;
        return -1;
    }
    if (t.kind != T_OP)
        return -1;
    const uint16_t o = t.kw;
    if (o == KW("=") || o == KW("<>") || o == KW("<") || o == KW(">") || o == KW("<=") || o == KW(">="))
        return 6;
    if (o == KW("&"))
        return 7;
    if (o == KW("+") || o == KW("-"))
        return 8;
    if (o == KW("\\"))
        return 10;
    if (o == KW("*") || o == KW("/"))
        return 11;
    if (o == KW("^"))
        return 13;
    return -1;
}

// Nesting deeper than this is refused rather than risking the stack.
const int k_max_depth = 400;

struct DepthGuard {
    int& d;
    explicit DepthGuard(int& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
};

void Parser::binary(int level) {
    DepthGuard g(depth_);
    if (depth_ > k_max_depth)
        fail("expression nested too deeply");
    size_t lp = 0;
    bool simple = false;
    if (level <= 5 && is_kw(KW("not"))) {
        p_++;
        binary(5);
    } else if (level <= 12 && (is_op(KW("-")) || is_op(KW("+")))) {
        p_++;
        binary(12);
    } else {
        postfix(&lp, &simple);
    }
    for (;;) {
        int l = binary_level(cur());
        if (l < level || l < 0)
            return;
        p_++;
        if (l == 13)
            binary(12); // 2 ^ -1
        else if (l == 5)
            binary(6);
        else
            binary(l + 1);
    }
}

int Parser::arglist(uint16_t close) {
    // items separated by commas; an item may be empty, named (x := e) or ByVal e
    if ((close && is_op(close)) || (!close && eos()))
        return 0;
    int n = 1;
    for (;;) {
        if (is_op(KW(","))) {
            p_++;
            n++;
            continue;
        }
        if ((close && is_op(close)) || (!close && eos()))
            return n;
        if (cur().kind == T_IDENT && peek().kind == T_OP && peek().kw == KW(":=")) {
            p_ += 2;
        }
        if (is_kw(KW("byval")))
            p_++;
        expr();
        if (!is_op(KW(",")))
            return n;
        p_++;
        n++;
    }
}

// The text between two '#' reads as a date or time (not "1, " of "#1, #2").
bool date_text(const char* s, const char* e) {
    while (s < e && (*s == ' ' || *s == '\t'))
        s++;
    while (e > s && (e[-1] == ' ' || e[-1] == '\t'))
        e--;
    if (s == e || *s == ',' || e[-1] == ',')
        return false;
    bool digits = true;
    for (const char* p = s; p < e; p++) {
        int c = (unsigned char)*p;
        if (!std::isalnum(c) && !std::strchr(" \t/-:,.", c))
            return false; // "#f, x; #" of a Print list
        digits = digits && std::isdigit(c);
    }
    return !digits;
}

// The offset of the closing '#' when the '#' token t opens a date literal
// (#1/1/2000#, #12:00#), else 0.
uint32_t Parser::date_end(const Tok& t) const {
    const char* s = text_ + t.off + 1;
    const char* e = s;
    while (*e && *e != '#' && *e != '\n' && *e != '"')
        e++;
    return *e == '#' && date_text(s, e) ? (uint32_t)(e - text_) : 0;
}

void Parser::primary(size_t* last_paren, bool* simple) {
    const Tok& t = cur();
    *simple = false;
    if (t.kind == T_NUM || t.kind == T_STR) {
        p_++;
        return;
    }
    if (t.kind == T_OP && t.kw == KW("(")) {
        p_++;
        expr();
        expect_op(KW(")"));
        return;
    }
    if (t.kind == T_OP && t.kw == KW("#")) {
        // a date literal up to the next '#' on the line, else a file number
        uint32_t end = date_end(t);
        if (end) {
            while (cur().kind != T_END && cur().off <= end)
                p_++;
            return;
        }
        p_++;
        primary(last_paren, simple);
        return;
    }
    if (t.kind != T_IDENT)
        fail("expected an expression, found " + what_found());
    if (t.kw == KW("new")) {
        p_++;
        expect_name();
        while (is_op(KW("."))) {
            p_++;
            if (cur().kind != T_IDENT)
                fail("expected a class name, found " + what_found());
            p_++;
        }
        return;
    }
    if (t.kw == KW("nothing")) {
        p_++;
        return;
    }
    if (t.kw == KW("not")) {
        p_++;
        binary(5);
        return;
    }
    if (hard_keyword(t))
        fail("expected an expression, found " + what_found());
    p_++;
    use_name(t, false);
    *simple = true;
    (void)last_paren;
}

void Parser::postfix(size_t* last_paren, bool* simple) {
    *last_paren = 0;
    primary(last_paren, simple);
    int ci = -1;
    if (*simple) {
        ci = (int)chains_.size();
        chains_.push_back(Chain());
        chains_.back().use = (uint32_t)(uses_.size() - 1);
    }
    for (;;) {
        if (is_op(KW("("))) {
            *last_paren = p_;
            *simple = false;
            p_++;
            int n = arglist(KW(")"));
            expect_op(KW(")"));
            last_paren_args_ = n;
            if (ci >= 0 && !chains_[ci].cut) {
                Chain& c = chains_[ci];
                int& slot = c.last == k_no_link ? c.head_args : links_[c.last].nargs;
                if (slot < 0) {
                    slot = n;
                    c.paren_slot = c.last == k_no_link ? -1 : (int)c.last;
                } else {
                    c.cut = true; // f(1)(2)
                }
            }
        } else if (is_op(KW(".")) || is_op(KW("!"))) {
            bool bang = is_op(KW("!"));
            *simple = false;
            *last_paren = 0;
            p_++;
            if (cur().kind != T_IDENT)
                fail("expected a member name, found " + what_found());
            if (ci >= 0 && !chains_[ci].cut) {
                if (bang)
                    chains_[ci].cut = true;
                else
                    add_link(chains_[ci]);
                chains_[ci].paren_slot = -2;
            }
            p_++;
        } else {
            last_chain_ = ci;
            return;
        }
    }
}

// --- statements ------------------------------------------------------------

void Parser::assign_or_call(bool set, bool let_kw) {
    const Tok& head = cur();
    if (head.kind != T_IDENT || hard_keyword(head))
        fail("expected a statement, found " + what_found());
    size_t start = p_;
    size_t lp = 0;
    bool simple = false;
    postfix(&lp, &simple);
    int ci = last_chain_;
    if (is_op(KW("="))) {
        p_++;
        if (simple && !set)
            uses_.back().let = true;
        if (ci >= 0) {
            chains_[ci].assign = true;
            chains_[ci].set = set && !let_kw;
        }
        expr();
        end_statement();
        return;
    }
    if (set || let_kw)
        fail("expected '=', found " + what_found());
    if (eos()) {
        // A(1, 2) alone: arguments in parentheses are a call only after Call
        if (lp && last_paren_args_ > 1)
            fail_at(t_[lp], "a call with its arguments in parentheses needs Call");
        if (ci >= 0)
            call_args(ci, -1); // a call without arguments
        return;
    }
    if (lp) {
        // f (a) + b, c : the parenthesis belongs to the first argument
        p_ = lp;
        if (ci >= 0) {
            if (int* slot = paren_slot(ci))
                *slot = -1;
            else
                chains_[ci].cut = true;
        }
    } else if (p_ == start + 1 && cur().kind == T_OP && !is_op(KW("(")) && !is_op(KW("-")) && !is_op(KW("+")) &&
               !is_op(KW("#")) && !is_op(KW(","))) {
        fail("expected a statement, found " + what_found());
    }
    int n = arglist(0);
    if (ci >= 0)
        call_args(ci, n);
    end_statement();
}

void Parser::loose_list() {
    // [#n,] items separated by , ; To As; items may be empty
    if (is_op(KW("#")))
        p_++; // the file number sign, never a date
    while (!eos()) {
        if (is_op(KW(",")) || is_op(KW(";")) || (is_op(KW("#")) && !date_end(cur())) || is_kw(KW("to")) ||
            is_kw(KW("as"))) {
            p_++;
            continue;
        }
        expr();
    }
}

void Parser::open_statement() {
    expr();
    if (is_kw(KW("for"))) {
        p_++;
        while (!eos() && !is_kw(KW("as")))
            p_++; // mode, Access, Shared, Lock words
    }
    expect_kw(KW("as"), "As");
    if (is_op(KW("#")))
        p_++;
    expr();
    if (cur().kind == T_IDENT && cur().kw == KW("len")) {
        p_++;
        expect_op(KW("="));
        expr();
    }
    end_statement();
}

void Parser::label_ref() {
    const Tok& t = cur();
    if (t.kind == T_NUM || (t.kind == T_IDENT && !hard_keyword(t))) {
        std::string lc = t.kind == T_NUM ? tok_text(t) : t.lc;
        if (!(t.kind == T_NUM && lc == "0"))
            label_uses_.push_back({lc, proc_, t.line, t.col});
        p_++;
        return;
    }
    fail("expected a label, found " + what_found());
}

void Parser::resume_statement() {
    if (is_kw(KW("next")) || eos()) {
        if (!eos())
            p_++;
        return;
    }
    label_ref();
}

void Parser::on_statement() {
    if (is_kw(KW("local")))
        p_++;
    if (is_kw(KW("error"))) {
        p_++;
        if (is_kw(KW("resume"))) {
            p_++;
            expect_kw(KW("next"), "Next");
        } else {
            expect_kw(KW("goto"), "GoTo");
            label_ref();
        }
        end_statement();
        return;
    }
    expr();
    if (!is_kw(KW("goto")) && !is_kw(KW("gosub")))
        fail("expected GoTo or GoSub, found " + what_found());
    p_++;
    for (;;) {
        label_ref();
        if (!is_op(KW(",")))
            break;
        p_++;
    }
    end_statement();
}

void Parser::if_statement(const Tok& head) {
    expr();
    if (is_kw(KW("goto"))) { // If c GoTo label
        p_++;
        label_ref();
        end_statement();
        return;
    }
    expect_kw(KW("then"), "Then");
    if (cur().kind == T_NL || cur().kind == T_END) {
        blocks_.push_back({B_IF, head.line, head.col, false});
        return;
    }
    // single-line form
    inline_if_++;
    if (cur().kind == T_NUM)
        label_ref();
    else
        inline_statements();
    if (is_kw(KW("else"))) {
        p_++;
        if (cur().kind == T_NUM)
            label_ref();
        else
            inline_statements();
    }
    inline_if_--;
    end_statement();
}

void Parser::inline_statements() {
    for (;;) {
        if (is_op(KW(":"))) {
            p_++;
            continue;
        }
        if (cur().kind == T_NL || cur().kind == T_END || is_kw(KW("else")))
            return;
        line_start_ = false;
        statement();
    }
}

void Parser::case_statement(const Tok& head) {
    if (blocks_.empty() || blocks_.back().kind != B_SELECT)
        fail_at(head, "Case without Select Case");
    if (is_kw(KW("else"))) {
        p_++;
        return;
    }
    for (;;) {
        if (is_kw(KW("is"))) {
            p_++;
            if (binary_level(cur()) != 6 || cur().kind != T_OP)
                fail("expected a comparison, found " + what_found());
            p_++;
            expr();
        } else {
            expr();
            if (is_kw(KW("to"))) {
                p_++;
                expr();
            }
        }
        if (!is_op(KW(",")))
            break;
        p_++;
    }
}

void Parser::for_statement(const Tok& head) {
    const Tok& v = expect_name();
    use_name(v, false);
    expect_op(KW("="));
    expr();
    expect_kw(KW("to"), "To");
    expr();
    if (is_kw(KW("step"))) {
        p_++;
        expr();
    }
    end_statement();
    Block b{B_FOR, head.line, head.col, false};
    b.var = (uint32_t)(&v - t_.data());
    blocks_.push_back(b);
}

// Next closes the innermost For; each name it gives must be that loop's
// variable (Next j, i closes For j inside For i).
void Parser::next_statement(const Tok& head) {
    bool named = false;
    while (!eos()) {
        const Tok& v = expect_name();
        use_name(v, false);
        named = true;
        if (blocks_.empty() || blocks_.back().kind != B_FOR)
            fail_block(head, "Next without For");
        const Tok& fv = t_[blocks_.back().var];
        if (fv.lc != v.lc)
            fail_block(v, "Next " + tok_text(v) + " does not match For " + tok_text(fv));
        blocks_.pop_back();
        if (!is_op(KW(",")))
            break;
        p_++;
    }
    if (!named)
        close_block(B_FOR, head, "Next without For");
    end_statement();
}

void Parser::do_statement(const Tok& head) {
    Block b{B_DO, head.line, head.col, false};
    if (is_kw(KW("while")) || is_kw(KW("until"))) {
        p_++;
        expr();
        b.cond = true;
    }
    end_statement();
    blocks_.push_back(b);
}

// A loop has its condition at one end only: Loop takes none after a Do
// that has one.
void Parser::loop_statement(const Tok& head) {
    bool do_cond = !blocks_.empty() && blocks_.back().kind == B_DO && blocks_.back().cond;
    close_block(B_DO, head, "Loop without Do");
    if (is_kw(KW("while")) || is_kw(KW("until"))) {
        if (do_cond)
            fail("a condition after Loop when Do has one, found " + what_found());
        p_++;
        expr();
    }
    end_statement();
}

// Exit leaves an enclosing block of its kind: the open procedure's kind for
// Sub and Function, a For or Do loop around it for For and Do.
void Parser::exit_statement(const Tok& head) {
    auto inside = [&](int kind) {
        for (const Block& b : blocks_)
            if (b.kind == kind)
                return true;
        return false;
    };
    const char* what = nullptr;
    if (is_kw(KW("sub")))
        what = proc().kind == 1 ? nullptr : "Exit Sub in a Function";
    else if (is_kw(KW("function")))
        what = proc().kind == 2 ? nullptr : "Exit Function in a Sub";
    else if (is_kw(KW("for")))
        what = inside(B_FOR) ? nullptr : "Exit For outside For";
    else if (is_kw(KW("do")))
        what = inside(B_DO) ? nullptr : "Exit Do outside Do";
    else
        fail("expected Do, For, Sub or Function, found " + what_found());
    if (what)
        fail_block(head, what);
    p_++;
    end_statement();
}

void Parser::end_statement_kw(const Tok& head) {
    if (is_kw(KW("sub")) || is_kw(KW("function"))) {
        end_procedure(head);
        return;
    }
    auto close = [&](int kind, const char* what) {
        close_block(kind, head, what);
        p_++;
    };
    if (is_kw(KW("if")))
        close(B_IF, "End If without If");
    else if (is_kw(KW("select")))
        close(B_SELECT, "End Select without Select Case");
    else if (!eos())
        fail("expected end of statement, found " + what_found());
    end_statement();
}

void Parser::end_procedure(const Tok& end_tok) {
    bool is_sub = is_kw(KW("sub"));
    if (proc_ < 0)
        fail_block(end_tok, is_sub ? "End Sub without Sub" : "End Function without Function");
    if (!blocks_.empty()) {
        const Block& b = blocks_.back();
        errs_.push_back({KVB_ERR_BLOCK, b.line, b.col, block_name(b.kind)});
        throw SyntaxError();
    }
    if (is_sub != (proc().kind == 1))
        fail_block(end_tok, is_sub ? "End Sub in a Function" : "End Function in a Sub");
    p_++;
    proc().last = (uint32_t)end_tok.line;
    proc_ = -1;
    end_statement();
}

void Parser::procedure(bool is_private) {
    const Tok& kw = cur(); // Sub or Function
    bool is_func = kw.kw == KW("function");
    p_++;
    const Tok& name = expect_name();
    kvbi_proc pr;
    pr.name = tok_text(name);
    pr.kind = is_func ? 2 : 1;
    pr.is_private = is_private;
    pr.first = (uint32_t)kw.line;
    declare_name(1, name, D_PROC, 0, "", false);
    mod_->procs.push_back(std::move(pr));
    pinfo_.emplace_back(&pool_, &decls_);
    proc_ = (int)mod_->procs.size() - 1;
    proc_line_ = kw.line;
    proc_col_ = kw.col;
    int least = 0, most = 0;
    bool optional_seen = false;
    if (is_op(KW("("))) {
        p_++;
        while (!is_op(KW(")"))) {
            bool optional = false, paramarray = false;
            for (;;) {
                if (is_kw(KW("optional"))) {
                    optional = true;
                    p_++;
                } else if (is_kw(KW("byval")) || is_kw(KW("byref"))) {
                    p_++;
                } else if (is_kw(KW("paramarray"))) {
                    paramarray = true;
                    p_++;
                } else {
                    break;
                }
            }
            const Tok& pn = expect_name();
            bool array = paramarray;
            if (is_op(KW("("))) {
                p_++;
                expect_op(KW(")"));
                array = true;
            }
            int type = 0;
            std::string cls;
            if (is_kw(KW("as"))) {
                p_++;
                type = as_type(&cls, &array);
            }
            if (!type)
                type = paramarray ? KVB_VARIANT : default_type(pn);
            if (is_op(KW("="))) {
                p_++;
                expr();
                optional = true;
            }
            optional_seen = optional_seen || optional;
            declare_name(0, pn, D_VAR, type, cls, array, true);
            if (paramarray) {
                most = 0xFFFF;
            } else {
                if (most != 0xFFFF)
                    most++;
                if (!optional && !optional_seen)
                    least++;
            }
            if (!is_op(KW(",")))
                break;
            p_++;
        }
        expect_op(KW(")"));
    }
    if (is_func) {
        int type = 0;
        std::string cls;
        bool array = false;
        if (is_kw(KW("as"))) {
            p_++;
            type = as_type(&cls, &array);
        }
        if (!type)
            type = default_type(name);
        proc().result = type;
    }
    proc().least = least;
    proc().most = most;
    end_statement();
}

void Parser::option_statement() {
    if (is_kw(KW("explicit"))) {
        explicit_ = true;
        p_++;
    } else if (is_kw(KW("base"))) {
        p_++;
        if (cur().kind != T_NUM)
            fail("expected 0 or 1, found " + what_found());
        p_++;
    } else if (is_kw(KW("compare"))) {
        p_++;
        if (!is_kw(KW("binary")) && !is_kw(KW("text")))
            fail("expected Binary or Text, found " + what_found());
        p_++;
    } else {
        fail("expected Explicit, Base or Compare, found " + what_found());
    }
    end_statement();
}

void Parser::deftype_statement(int type) {
    for (;;) {
        const Tok& a = cur();
        if (a.kind != T_IDENT || a.len != 1)
            fail("expected a letter, found " + what_found());
        p_++;
        int from = a.lc[0], to = from;
        if (is_op(KW("-"))) {
            p_++;
            const Tok& b = cur();
            if (b.kind != T_IDENT || b.len != 1)
                fail("expected a letter, found " + what_found());
            p_++;
            to = b.lc[0];
        }
        if (from > to)
            std::swap(from, to);
        for (int c = from; c <= to; c++)
            deftype_[c - 'a'] = type;
        if (!is_op(KW(",")))
            break;
        p_++;
    }
    end_statement();
}

void Parser::declare_statement(bool is_private) {
    (void)is_private;
    if (!is_kw(KW("sub")) && !is_kw(KW("function")))
        fail("expected Sub or Function, found " + what_found());
    p_++;
    const Tok& name = expect_name();
    // the rest (Lib, Alias, parameters, result) is accepted and ignored;
    // without Lib it is a forward declaration of a procedure of the module
    bool lib = false;
    while (!eos()) {
        if (is_kw(KW("lib")))
            lib = true;
        p_++;
    }
    if (lib)
        declare_name(1, name, D_DECLARE, default_type(name), "", false);
}

// Skips the member lines of a Type block up to End Type.
void Parser::type_block() {
    const Tok& head = t_[p_ - 1];
    const Tok& name = expect_name();
    end_statement();
    declare_name(1, name, D_TYPE, KVB_USERDEF, "", false);
    for (;;) {
        while (cur().kind == T_NL || is_op(KW(":")))
            p_++;
        if (cur().kind == T_END)
            fail_block(head, "Type without End Type");
        if (is_kw(KW("end")) && tok_kw(peek(), KW("type"))) {
            p_ += 2;
            end_statement();
            return;
        }
        if (cur().kind == T_IDENT && hard_keyword(cur()))
            fail_block(head, "Type without End Type");
        expect_name();
        if (is_op(KW("("))) {
            p_++;
            bounds();
            expect_op(KW(")"));
        }
        std::string cls;
        bool array = false;
        expect_kw(KW("as"), "As");
        as_type(&cls, &array);
        end_statement();
    }
}

// Begin Dialog name ... End Dialog: the control lines are accepted as they are.
void Parser::dialog_block() {
    const Tok& head = t_[p_ - 1];
    expect_kw(KW("dialog"), "Dialog");
    const Tok& name = expect_name();
    declare_name(proc_ >= 0 ? 0 : 1, name, D_DIALOG, KVB_DIALOG, "", false);
    for (;;) {
        if (cur().kind == T_END)
            fail_block(head, "Begin Dialog without End Dialog");
        if (cur().kind == T_NL && tok_kw(peek(), KW("end")) && tok_kw(peek(2), KW("dialog"))) {
            p_ += 3;
            end_statement();
            return;
        }
        p_++;
    }
}

void Parser::module_statement(const Tok& head) {
    const uint16_t wk = head.kw;
    if (wk == KW("option")) {
        p_++;
        option_statement();
        return;
    }
    static const struct {
        const char* w;
        int type;
    } defs[] = {{"defint", KVB_INTEGER},  {"deflng", KVB_LONG},     {"defsng", KVB_SINGLE},
                {"defdbl", KVB_DOUBLE},   {"defcur", KVB_CURRENCY}, {"defdate", KVB_DATE},
                {"defstr", KVB_STRING},   {"defbool", KVB_BOOLEAN}, {"defvar", KVB_VARIANT},
                {"defobj", KVB_OLEOBJECT}};
    for (const auto& d : defs)
        if (head.lc == d.w) {
            p_++;
            deftype_statement(d.type);
            return;
        }
    if (wk == KW("begin") && tok_kw(peek(), KW("dialog"))) {
        p_++;
        dialog_block();
        return;
    }
    bool is_private = false;
    int scope = 2;
    if (wk == KW("private") || wk == KW("public") || wk == KW("global")) {
        is_private = wk == KW("private");
        scope = is_private ? 2 : 1;
        p_++;
        if (is_kw(KW("static")) && (tok_kw(peek(), KW("sub")) || tok_kw(peek(), KW("function"))))
            p_++;
        if (is_kw(KW("sub")) || is_kw(KW("function"))) {
            procedure(is_private);
        } else if (is_kw(KW("declare"))) {
            p_++;
            declare_statement(is_private);
        } else if (is_kw(KW("type"))) {
            p_++;
            type_block();
        } else if (is_kw(KW("const"))) {
            p_++;
            decl_list(scope, true);
        } else {
            if (is_kw(KW("dim")))
                p_++;
            decl_list(scope, false);
        }
        return;
    }
    if (wk == KW("static") && (tok_kw(peek(), KW("sub")) || tok_kw(peek(), KW("function")))) {
        p_++;
        procedure(false);
        return;
    }
    if (wk == KW("sub") || wk == KW("function")) {
        procedure(false);
        return;
    }
    if (wk == KW("dim") || wk == KW("static")) {
        p_++;
        decl_list(2, false);
        return;
    }
    if (wk == KW("const")) {
        p_++;
        decl_list(2, true);
        return;
    }
    if (wk == KW("declare")) {
        p_++;
        declare_statement(false);
        return;
    }
    if (wk == KW("type") && peek().kind == T_IDENT) {
        p_++;
        type_block();
        return;
    }
    if (wk == KW("end") && (tok_kw(peek(), KW("sub")) || tok_kw(peek(), KW("function")))) {
        p_++;
        end_procedure(head);
        return;
    }
    errs_.push_back({KVB_ERR_OUTSIDE, head.line, head.col, "statement outside a procedure"});
    throw SyntaxError();
}

void Parser::proc_statement(const Tok& head) {
    const uint16_t wk = head.kw;
    bool next_assign = peek().kind == T_OP && (peek().kw == KW("=") || peek().kw == KW("."));
    if (head.kind == T_IDENT && !next_assign) {
        if (wk == KW("dim") || wk == KW("static")) {
            p_++;
            decl_list(0, false);
            return;
        }
        if (wk == KW("const")) {
            p_++;
            decl_list(0, true);
            return;
        }
        if (wk == KW("redim")) {
            p_++;
            redim_statement();
            return;
        }
        if (wk == KW("if")) {
            p_++;
            if_statement(head);
            return;
        }
        if (wk == KW("elseif") || wk == KW("else")) {
            if (blocks_.empty() || blocks_.back().kind != B_IF || blocks_.back().seen_else)
                fail_block(head, wk == KW("else") ? "Else without If" : "ElseIf without If");
            p_++;
            if (wk == KW("else")) {
                blocks_.back().seen_else = true;
                if (!eos())
                    statement(); // statements may follow on the same line
                return;
            }
            expr();
            expect_kw(KW("then"), "Then");
            if (!eos())
                statement(); // statements may follow on the same line
            return;
        }
        if (wk == KW("select")) {
            p_++;
            expect_kw(KW("case"), "Case");
            expr();
            end_statement();
            blocks_.push_back({B_SELECT, head.line, head.col, false});
            return;
        }
        if (wk == KW("case")) {
            p_++;
            case_statement(head);
            return;
        }
        if (wk == KW("for")) {
            p_++;
            for_statement(head);
            return;
        }
        if (wk == KW("next")) {
            p_++;
            next_statement(head);
            return;
        }
        if (wk == KW("do")) {
            p_++;
            do_statement(head);
            return;
        }
        if (wk == KW("loop")) {
            p_++;
            loop_statement(head);
            return;
        }
        if (wk == KW("while")) {
            p_++;
            expr();
            end_statement();
            blocks_.push_back({B_WHILE, head.line, head.col, false});
            return;
        }
        if (wk == KW("wend")) {
            p_++;
            close_block(B_WHILE, head, "Wend without While");
            end_statement();
            return;
        }
        if (wk == KW("goto") || wk == KW("gosub")) {
            p_++;
            label_ref();
            end_statement();
            return;
        }
        if (wk == KW("return") || wk == KW("stop")) {
            p_++;
            end_statement();
            return;
        }
        if (wk == KW("on")) {
            p_++;
            on_statement();
            return;
        }
        if (wk == KW("resume")) {
            p_++;
            resume_statement();
            end_statement();
            return;
        }
        if (wk == KW("end")) {
            p_++;
            end_statement_kw(head);
            return;
        }
        if (wk == KW("exit")) {
            p_++;
            exit_statement(head);
            return;
        }
        if (wk == KW("erase")) {
            p_++;
            for (;;) {
                use_name(expect_name(), false);
                if (!is_op(KW(",")))
                    break;
                p_++;
            }
            end_statement();
            return;
        }
        if (wk == KW("set") || wk == KW("let")) {
            p_++;
            assign_or_call(wk == KW("set"), wk == KW("let"));
            return;
        }
        if (wk == KW("lset") || wk == KW("rset")) {
            p_++;
            assign_or_call(true, true);
            return;
        }
        if (wk == KW("call")) {
            p_++;
            size_t lp;
            bool simple;
            if (cur().kind != T_IDENT || hard_keyword(cur()))
                fail("expected a procedure name, found " + what_found());
            postfix(&lp, &simple);
            if (last_chain_ >= 0)
                call_args(last_chain_, -1);
            end_statement();
            return;
        }
        if (wk == KW("open")) {
            p_++;
            open_statement();
            return;
        }
        if (wk == KW("begin") && tok_kw(peek(), KW("dialog"))) {
            p_++;
            dialog_block();
            return;
        }
        if (wk == KW("line") && tok_kw(peek(), KW("input"))) {
            p_ += 2;
            loose_list();
            return;
        }
        static const uint16_t loose[] = {KW("print"), KW("write"), KW("input"), KW("get"),
                                         KW("put"),   KW("seek"),  KW("lock"),  KW("unlock"),
                                         KW("width"), KW("close"), KW("name")};
        for (uint16_t l : loose)
            if (wk == l && !(peek().kind == T_OP && peek().kw == KW("(") && wk != KW("print"))) {
                p_++;
                loose_list();
                return;
            }
        if (wk == KW("sub") || wk == KW("function") || wk == KW("declare") || wk == KW("type") || wk == KW("option") ||
            wk == KW("private") || wk == KW("public") || wk == KW("global")) {
            errs_.push_back({KVB_ERR_SYNTAX, head.line, head.col,
                             "'" + tok_text(head) + "' is not allowed inside a procedure"});
            throw SyntaxError();
        }
    }
    assign_or_call(false, false);
}

void Parser::statement() {
    DepthGuard g(depth_);
    if (depth_ > k_max_depth)
        fail("statement nested too deeply");
    const Tok& head = cur();
    // labels: a name followed by ':' at the start of a line, or a line number
    if (line_start_ && inline_if_ == 0) {
        if (head.kind == T_NUM && !head.suffix) {
            if (proc_ >= 0 && !pinfo_[proc_].labels.insert(tok_text(head)).second)
                error_at(KVB_ERR_DUPLICATE, head, "duplicate label: " + tok_text(head));
            p_++;
            line_start_ = false;
            if (eos())
                return;
            statement();
            return;
        }
        if (head.kind == T_IDENT && !head.suffix && !hard_keyword(head) && peek().kind == T_OP &&
            peek().kw == KW(":")) {
            // "Beep:" may be a call as well as a label: only plain names count twice
            if (proc_ >= 0 && !pinfo_[proc_].labels.insert(head.lc).second &&
                !kvbi_is_builtin(head.lc) && !module_decl(head.lc))
                error_at(KVB_ERR_DUPLICATE, head, "duplicate label: " + tok_text(head));
            p_ += 2;
            line_start_ = false;
            if (!eos())
                statement();
            return;
        }
    }
    line_start_ = false;
    if (head.kind != T_IDENT)
        fail("expected a statement, found " + what_found());
    if (proc_ < 0)
        module_statement(head);
    else
        proc_statement(head);
}

bool Parser::parse() {
    // Records of names and chains: at most about one for every three tokens.
    uses_.reserve(t_.size() / 3 + 16);
    chains_.reserve(t_.size() / 3 + 16);
    try {
        while (cur().kind != T_END) {
            if (cur().kind == T_NL) {
                line_start_ = true;
                p_++;
                continue;
            }
            if (is_op(KW(":"))) {
                p_++;
                continue;
            }
            statement();
            if (!eos())
                fail("expected end of statement, found " + what_found());
        }
        if (proc_ >= 0) {
            if (!blocks_.empty()) {
                const Block& b = blocks_.back();
                errs_.push_back({KVB_ERR_BLOCK, b.line, b.col, block_name(b.kind)});
            } else {
                errs_.push_back(
                    {KVB_ERR_BLOCK, proc_line_, proc_col_,
                     proc().kind == 1 ? "Sub without End Sub" : "Function without End Function"});
            }
            return false;
        }
    } catch (const SyntaxError&) {
        return false;
    }
    return true;
}

void Parser::resolve() {
    for (const LabelUse& u : label_uses_) {
        if (u.proc < 0 || pinfo_[u.proc].labels.count(u.lc))
            continue;
        errs_.push_back({KVB_ERR_NO_LABEL, u.line, u.col, "label not found: " + u.lc});
    }
    // Each use is resolved in text order, then the chain it heads (chains
    // are made in the order of their heads) is checked with what it names:
    // a check reads only its own head's declaration, never one made later.
    // The tokens of the uses lie far apart in a large script: each is
    // fetched a few uses ahead.
    const size_t ahead = 8;
    size_t ci = 0;
    for (size_t i = 0; i < uses_.size(); i++) {
        if (i + ahead < uses_.size())
            __builtin_prefetch(&t_[uses_[i + ahead].tok].lc);
        const Decl* d = resolve_use(uses_[i]);
        for (; ci < chains_.size() && chains_[ci].use == i; ci++)
            check_chain(chains_[ci], d);
    }
}

// Checks use u against its declaration and returns it, NULL for a built-in
// word, a name of an extension or an undeclared name; declares an implicit
// local variable for an undeclared name in a procedure without Option
// Explicit.
const Decl* Parser::resolve_use(const Use& u) {
    const Tok& t = t_[u.tok];
    const Decl* d = decl_of(u);
    if (d) {
        bool has_default = true;
        std::string shown;
        if (u.let && d->kind == D_VAR && d->type == KVB_OBJECT &&
            ext_class(d->cls, &shown, &has_default) && !has_default)
            errs_.push_back(
                {KVB_ERR_NEEDS_SET, t.line, t.col,
                 "object variable needs Set: class " + shown + " has no default member"});
        return d;
    }
    if (kvbi_is_builtin(t.lc) || ext_known(t.lc))
        return nullptr;
    if (explicit_) {
        errs_.push_back({KVB_ERR_UNDECLARED, t.line, t.col, "name not declared: " + t.lc});
        return nullptr;
    }
    if (u.proc < 0)
        return nullptr;
    // an implicit local variable
    int type = t.suffix ? suffix_type(t.suffix) : letter_type(t.lc);
    Decl& made = pinfo_[u.proc].names[t.lc];
    made = Decl{D_VAR, type, ""};
    kvbi_var v;
    v.name = shown(t.off, t.len);
    v.type = type;
    mod_->procs[u.proc].vars.push_back(std::move(v));
    return &made;
}

// The declaration a use refers to: the procedure's own names, then the module's.
const Decl* Parser::decl_of(const Use& u) const {
    HashedName lc(t_[u.tok].lc);
    if (u.proc >= 0) {
        if (const Decl* d = pinfo_[u.proc].names.find(lc))
            return d;
    }
    return module_decl(lc);
}

void Parser::check_count(int least, int most, int given, const Use& u, int line, int col,
                         const std::string& name) {
    (void)u;
    int n = given < 0 ? 0 : given;
    if (n < least || (most != 0xFFFF && n > most))
        errs_.push_back({KVB_ERR_ARG_COUNT, line, col,
                         "wrong number of arguments: " + name + " takes " + std::to_string(least) +
                             (most == least    ? ""
                              : most == 0xFFFF ? " or more"
                                               : " to " + std::to_string(most)) +
                             ", given " + std::to_string(n)});
}

// Checks a chain against what it names: the argument count of a procedure
// or a routine of an extension, then member by member the classes of the
// extension: a member the class defines, the argument count of a method or
// an indexed property, no assignment to a read-only property.  Whatever the
// checks cannot follow (Variant and OLE objects, default members applied
// by parentheses, "!") ends the chain without an error.
void Parser::check_chain(const Chain& c, const Decl* d) {
    const Use& u = uses_[c.use];
    const Tok& ut = t_[u.tok];
    std::string cls; // class of the value so far, "" unknown
    bool no_links = c.first == k_no_link;
    bool called = c.head_args >= 0 || c.stmt || !no_links;
    bool assigned = c.assign && no_links;         // the head is the target
    bool named = assigned && c.head_args < 0;      // the name alone is the target
    auto refuse = [&](const char* what) {
        errs_.push_back({KVB_ERR_ASSIGN, ut.line, ut.col, what + shown(ut.off, ut.len)});
    };
    if (d) {
        if (named && d->kind == D_CONST)
            return refuse("assignment to a constant: ");
        if (named && d->kind == D_PROC && d->proc >= 0 && mod_->procs[d->proc].kind == 1)
            return refuse("assignment to a Sub: ");
        if (assigned && c.set && d->kind == D_VAR && (named || d->array) && !holds_object(*d, ut))
            return refuse("Set of a variable that holds no object: ");
        if (d->kind == D_PROC && d->proc >= 0) {
            const kvbi_proc& pr = mod_->procs[d->proc];
            bool own_result = d->proc == u.proc && c.head_args < 0; // F = ... inside F
            if (!own_result && !(c.assign && no_links))
                check_count(pr.least, pr.most, c.head_args, u, ut.line, ut.col, shown(ut.off, ut.len));
            return;
        }
        if (d->kind != D_VAR || d->type != KVB_OBJECT)
            return;
        if (d->array && c.head_args < 0)
            return; // the array itself
        cls = d->cls;
        if (!d->array && c.head_args >= 0 && !indexed_default(&cls, c.head_args, u))
            return;
    } else {
        if (kvbi_is_builtin(ut.lc)) {
            int least = 0, most = 0;
            int given = c.head_args < 0 ? 0 : c.head_args;
            if ((c.head_args >= 0 || c.stmt) && !c.cut && no_links &&
                kvbi_builtin_args(ut.lc, &least, &most) && (given < least || given > most))
                check_count(least, most, c.head_args, u, ut.line, ut.col, shown(ut.off, ut.len));
            return;
        }
        const kvbi_member* g = ext_global(ut.lc);
        if (!g)
            return;
        if (named && g->kind == KVBI_M_CONST)
            return refuse("assignment to a constant: ");
        if (g->kind == KVBI_M_FUNC || g->kind == KVBI_M_SUB) {
            if (called && !assigned)
                check_count(g->least, g->most, c.head_args, u, ut.line, ut.col, g->name);
        }
        if (g->type != KVB_OBJECT || g->kind == KVBI_M_SUB)
            return;
        cls = g->class_name;
        if (g->kind == KVBI_M_CONST && c.head_args >= 0 && !indexed_default(&cls, c.head_args, u))
            return;
        if (g->kind != KVBI_M_CONST && g->kind != KVBI_M_FUNC && c.head_args >= 0)
            return;
    }
    for (uint32_t li = c.first; li != k_no_link && !cls.empty(); li = links_[li].next) {
        const Link& l = links_[li];
        const Tok& lt = t_[l.tok];
        bool last = l.next == k_no_link;
        const kvbi_class* k = ext_class_def(cls);
        if (!k)
            return;
        const kvbi_member* m = nullptr;
        for (const kvbi_member& x : k->members)
            if (kvbi_same(x.name, lt.lc)) {
                m = &x;
                break;
            }
        if (!m) {
            errs_.push_back({KVB_ERR_NO_MEMBER, lt.line, lt.col,
                             "member not defined: " + k->name + "." + shown(lt.off, lt.len)});
            return;
        }
        cls.clear();
        switch (m->kind) {
        case KVBI_M_PROP:
            if (l.nargs >= 0)
                return; // parentheses after a property: not followed
            if (last && c.assign && !c.cut && m->set_id == KVB_NO_ID) {
                errs_.push_back({KVB_ERR_READ_ONLY, lt.line, lt.col,
                                 "property is read-only: " + k->name + "." + m->name});
                return;
            }
            break;
        case KVBI_M_INDEXED:
        case KVBI_M_METHOD:
            check_count(m->least, m->most, l.nargs, u, lt.line, lt.col, m->name);
            break;
        default:
            return;
        }
        if (m->type == KVB_OBJECT && m->kind != KVBI_M_METHOD)
            cls = m->class_name;
    }
}

// A variable Set may assign: an object or a Variant.  A module variable
// that hides a global object of its name (a module variable named like a
// tag the prologue declares) is not refused: the prologue's Set of that
// tag stays accepted, as scripts saved with such names rely on.
bool Parser::holds_object(const Decl& d, const Tok& name) const {
    auto object = [](const Decl& x) {
        return x.type == KVB_OBJECT || x.type == KVB_OLEOBJECT || x.type == KVB_VARIANT;
    };
    if (object(d))
        return true;
    const Decl* g = globals_.find(name.lc);
    return g != nullptr && g != &d && g->kind == D_VAR && object(*g);
}

// Parentheses after an object of class *cls apply the class's default
// member: an indexed property gets its argument count checked (at the
// head's position) and *cls becomes the class of its value.  False when the
// checks cannot follow what the parentheses give (no class known, a default
// member that is not an indexed property, a value that is not an object).
bool Parser::indexed_default(std::string* cls, int nargs, const Use& u) {
    const kvbi_class* k = ext_class_def(*cls);
    if (!k)
        return false;
    for (const kvbi_member& m : k->members) {
        if (!(m.flags & KVB_FLAG_DEFAULT))
            continue;
        if (m.kind != KVBI_M_INDEXED)
            return false;
        const Tok& ut = t_[u.tok];
        check_count(m.least, m.most, nargs, u, ut.line, ut.col, k->name + "." + m.name);
        if (m.type != KVB_OBJECT)
            return false;
        *cls = m.class_name;
        return true;
    }
    return false;
}

Err Parser::first_error() const {
    Err best = errs_.front();
    for (const Err& e : errs_)
        if (e.line < best.line || (e.line == best.line && e.col < best.col))
            best = e;
    return best;
}

} // namespace

long kvbi_tokenize(const char* text, size_t n) {
    std::vector<Tok> toks;
    Err err;
    Lexer lx(text, n);
    if (!lx.run(&toks, &err))
        return -1;
    return (long)toks.size();
}

int kvbi_compile(const kvb_engine* engine, const char* text, size_t n, kvbi_module* mod, int* line,
                 int* col, std::string* message) {
    *mod = kvbi_module();
    std::vector<Tok> toks;
    Err err;
    Lexer lx(text, n);
    if (!lx.run(&toks, &err)) {
        *line = err.line;
        *col = err.col;
        *message = err.text;
        return err.code;
    }
    Parser ps(engine, text, toks, mod);
    if (ps.parse())
        ps.resolve();
    if (ps.any_error()) {
        Err e = ps.first_error();
        *line = e.line;
        *col = e.col;
        *message = e.text;
        return e.code;
    }
    if (mod->procs.empty())
        return KVB_NO_PROGRAM;
    return KVB_OK;
}
