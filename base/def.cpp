// The #define file reader and the process-wide table of defined names.
#include "base/def.h"

#include "base/expr.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// One defined name; the name text follows the entry in the same block.
struct DefineEntry {
    int32_t value; // the evaluated value
    char name[1];  // the name, NUL-terminated (allocated to its length)
};

static DefineEntry** def_table; // sorted by name (byte order)
static int def_entries;         // number of entries
static int def_capacity;        // capacity of def_table

static ExprContext* def_ctx; // evaluator over the table, made on first use
static ExprSymbols def_syms; // its symbol interface; list caches variables

// Paths of the files being read, outermost first (cycle detection).
static char def_stack[DEF_MAX_INCLUDE_DEPTH][PATH_MAX];
static int def_depth;

// Binary search; returns the index of name, or -(insertion point) - 1.
static int def_find(const char* name) {
    int lo = 0, hi = def_entries - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(name, def_table[mid]->name);
        if (c == 0)
            return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -lo - 1;
}

// Symbol lookup while compiling: cached record, else a new one made from
// the table.
static ExprVariable* def_symbol_value(ExprSymbols* sym, const char* name) {
    for (ExprVariable* v = sym->list; v != nullptr; v = v->next)
        if (std::strcmp(v->name, name) == 0)
            return v;
    int i = def_find(name);
    if (i < 0)
        return nullptr;
    size_t n = std::strlen(name);
    ExprVariable* v = (ExprVariable*)gobj_mem_alloc(sizeof(ExprVariable) + n + 1);
    if (v == nullptr)
        return nullptr;
    char* copy = (char*)(v + 1);
    std::memcpy(copy, name, n + 1);
    v->name = copy;
    v->type = EXPR_LONG;
    v->value.l = def_table[i]->value;
    v->next = sym->list;
    sym->list = v;
    return v;
}

// Refresh: a defined value never changes once defined.
static int def_no_function(ExprSymbols*, ExprVariable*, int32_t) {
    return 0;
}

int def_eval(const char* text, int32_t* value) {
    if (text == nullptr || value == nullptr)
        return -1;
    if (def_ctx == nullptr) {
        def_syms.lookup = def_symbol_value;
        def_syms.refresh = def_no_function;
        def_ctx = expr_new(&def_syms, nullptr);
        if (def_ctx == nullptr)
            return -1;
    }
    if (expr_compile(def_ctx, text) != 0 || expr_run(def_ctx) != 0)
        return -1;
    return expr_result_long(def_ctx, value) == 0 ? 0 : -1;
}

int def_error(const char* text) {
    return host_error_box(text, msg_lookup("DEFPARSER"));
}

// Formats a catalogue text with one argument.  The text is used as the
// format only when its one conversion matches the argument ("%s" for a text,
// "%d" for a number, flags and widths allowed); otherwise the argument is
// appended after a blank, so a faulty catalogue cannot misread arguments.
static void def_report(const char* key, const char* text_arg, int num_arg, bool is_text) {
    const char* f = msg_lookup(key);
    int convs = 0;
    bool ok = true;
    for (const char* p = f; *p != 0; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p != 0 && std::strchr("-+ #0123456789.l", *p) != nullptr)
            p++;
        if (*p == 0)
            break;
        convs++;
        ok = ok && (is_text ? *p == 's' : (*p == 'd' || *p == 'i'));
    }
    char buf[512];
    char num[16];
    fmt_snprintf(num, sizeof num, "%d", num_arg);
    const char* arg = is_text ? text_arg : num;
    if (convs == 1 && ok) {
        if (is_text)
            fmt_snprintf(buf, sizeof buf, f, text_arg);
        else
            fmt_snprintf(buf, sizeof buf, f, num_arg);
    } else if (convs == 0) {
        fmt_snprintf(buf, sizeof buf, "%s %s", f, arg);
    } else {
        fmt_snprintf(buf, sizeof buf, "%s %s", key, arg);
    }
    def_error(buf);
}

int def_add(const char* name, const char* value_text) {
    if (name == nullptr || value_text == nullptr)
        return 1;
    int32_t value;
    if (def_eval(value_text, &value) != 0) {
        def_report("evalerror", value_text, 0, true);
        return 1;
    }
    int i = def_find(name);
    if (i >= 0) {
        if (def_table[i]->value == value)
            return 0;
        def_report("duplicatedef", name, 0, true);
        return 1;
    }
    int pos = -i - 1;
    if (def_entries == def_capacity) {
        if (def_capacity > INT_MAX / 2)
            return 1;
        int cap = def_capacity + 16;
        DefineEntry** t = (DefineEntry**)gobj_mem_alloc((size_t)cap * sizeof(DefineEntry*));
        if (t == nullptr)
            return 1;
        if (def_entries > 0)
            std::memcpy(t, def_table, (size_t)def_entries * sizeof(DefineEntry*));
        gobj_mem_free(def_table);
        def_table = t;
        def_capacity = cap;
    }
    size_t n = std::strlen(name);
    DefineEntry* e = (DefineEntry*)gobj_mem_alloc(sizeof(DefineEntry) + n);
    if (e == nullptr)
        return 1;
    e->value = value;
    std::memcpy(e->name, name, n + 1);
    std::memmove(def_table + pos + 1, def_table + pos,
                 (size_t)(def_entries - pos) * sizeof(DefineEntry*));
    def_table[pos] = e;
    def_entries++;
    return 0;
}

int def_lookup(const char* name, int32_t* value) {
    if (name == nullptr)
        return -2;
    int i = def_find(name);
    if (i < 0)
        return -2;
    if (value != nullptr)
        *value = def_table[i]->value;
    return 0;
}

const char* def_name_of_value(int32_t value) {
    for (int i = 0; i < def_entries; i++)
        if (def_table[i]->value == value)
            return def_table[i]->name;
    return nullptr;
}

int def_count(void) {
    return def_entries;
}

void def_free_all(void) {
    for (int i = 0; i < def_entries; i++)
        gobj_mem_free(def_table[i]);
    gobj_mem_free(def_table);
    def_table = nullptr;
    def_entries = def_capacity = 0;
    ExprVariable* v = def_syms.list;
    while (v != nullptr) {
        ExprVariable* next = v->next;
        gobj_mem_free(v);
        v = next;
    }
    def_syms.list = nullptr;
    expr_free(def_ctx);
    def_ctx = nullptr;
}

// ---- reading ----

static bool def_is_sep(unsigned char c) {
    return (c >= 1 && c <= 32) || c > 127;
}

// Copies the next word at *p into out (size bytes); returns false when the
// line holds no further word.
static bool def_word(const char** p, char* out, size_t size) {
    const char* s = *p;
    while (*s != 0 && def_is_sep((unsigned char)*s))
        s++;
    if (*s == 0)
        return false;
    size_t n = 0;
    while (*s != 0 && !def_is_sep((unsigned char)*s)) {
        if (n + 1 < size)
            out[n++] = *s;
        s++;
    }
    out[n] = 0;
    *p = s;
    return true;
}

static void def_include(const char* including, const char* word) {
    size_t n = std::strlen(word);
    if (n <= 2)
        return; // an empty name (after the quotes are dropped) is ignored
    char name[1024];
    std::memcpy(name, word + 1, n - 2);
    name[n - 2] = 0;
    PathObject* p = path_parse(nullptr, including);
    if (p == nullptr)
        return;
    path_set_name(p, name);
    char path[255];
    path_to_text(p, path, sizeof path);
    path_free(p);
    def_read_file(path);
}

static void def_line(const char* path, const char* line, int number) {
    char word[1024];
    char value[1024];
    if (std::strncmp(line, "#include", 8) == 0) {
        const char* p = line + 8;
        if (def_word(&p, word, sizeof word))
            def_include(path, word);
    } else if (std::strncmp(line, "#define", 7) == 0) {
        const char* p = line + 7;
        if (!def_word(&p, word, sizeof word)) {
            def_report("invdefline", nullptr, number, false);
            return;
        }
        if (def_word(&p, value, sizeof value))
            def_add(word, value);
    }
}

int def_read_file(const char* path) {
    if (path == nullptr)
        return 1;
    PathObject* po = path_parse(nullptr, path);
    FILE* f = po != nullptr ? path_fopen(po, "rb") : nullptr;
    path_free(po);
    if (f == nullptr) {
        def_report("opendeffile", path, 0, true);
        return 1;
    }
    // Refuse a file that is already being read, and nesting beyond the limit.
    char real[PATH_MAX];
    if (realpath(path, real) == nullptr)
        fmt_snprintf(real, sizeof real, "%s", path);
    bool refuse = def_depth >= DEF_MAX_INCLUDE_DEPTH;
    for (int i = 0; i < def_depth && !refuse; i++)
        refuse = std::strcmp(def_stack[i], real) == 0;
    if (refuse) {
        std::fclose(f);
        def_report("definclude", path, 0, true);
        return 1;
    }
    std::memcpy(def_stack[def_depth++], real, sizeof real);
    char line[1023];
    int number = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        number++;
        def_line(path, line, number);
    }
    std::fclose(f);
    def_depth--;
    return 0;
}
