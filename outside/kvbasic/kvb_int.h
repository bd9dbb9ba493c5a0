// kvb_int: private records of the BASIC engine shared by its source files:
// the extension model, the compiled module's symbol tables, the lexer, and
// the blob reader and writer.  Not part of the engine's interface.
#pragma once

#include "outside/kvbasic/kvb.h"

#include <string>
#include <vector>

// One constant, member or global routine of an extension.
struct kvbi_member {
    std::string name;           // as defined
    int kind = 0;               // KVBI_M_*
    int flags = 0;              // KVB_FLAG_DEFAULT for the default member
    int set_id = 0;             // property set id (KVB_NO_ID read-only)
    int id = 0;                 // get id, or the member's id
    int type = 0;               // type code of the value or result
    std::string class_name;     // class of a type 13 value
    int least = 0;              // fewest arguments
    int most = 0;               // most arguments
    std::vector<int> arg_types; // one type code per possible argument
    int32_t value = 0;          // value of a constant
};
enum { KVBI_M_CONST = 1, KVBI_M_PROP, KVBI_M_INDEXED, KVBI_M_METHOD, KVBI_M_FUNC, KVBI_M_SUB };

// One class of an extension.
struct kvbi_class {
    std::string name;                 // class name
    int id = KVB_NO_ID;               // class id
    std::vector<kvbi_member> members; // properties and methods, in definition order
};

// A definition set, and after registration an extension.
struct kvbi_ext {
    std::string name;                   // registered name
    std::vector<kvbi_member> globals;   // constants and global routines, in order
    std::vector<kvbi_class> classes;    // classes, in order
    kvb_dispatch_fn dispatch = nullptr; // dispatch callback
};

struct kvb_defset {
    kvbi_ext ext;     // what was defined so far
    int current = -1; // index of the current class, -1 before the first
    bool bad = false; // a definition failed
};

// Variable of a compiled module.
struct kvbi_var {
    std::string name;   // as declared
    int type = 12;      // type code
    bool array = false; // declared with bounds or ()
    bool param = false; // a procedure parameter
    uint16_t cref = 0;  // class reference (index + 1 in the class list) for type 13
};

// Procedure of a compiled module.
struct kvbi_proc {
    std::string name;           // as declared
    int kind = 1;               // 1 Sub, 2 Function
    int result = 0;             // result type code of a Function
    bool is_private = false;    // declared Private
    uint32_t first = 0;         // line of the Sub/Function statement
    uint32_t last = 0;          // line of End Sub/End Function
    int least = 0;              // required parameters
    int most = 0;               // all parameters (0xFFFF with ParamArray)
    std::vector<kvbi_var> vars; // parameters first, then locals
};

// Other module-level names (constants, Declares, Types, dialogs).
struct kvbi_name {
    std::string name; // as declared
    int type = 0;     // type code (constants), 15 Types, 14 dialogs, 0 Declares
};

// The symbol tables of a compiled module.
struct kvbi_module {
    std::vector<std::string> classes; // class names referred to by cref
    std::vector<kvbi_var> globals;    // Public and Global variables
    std::vector<kvbi_var> privates;   // Dim and Private module variables
    std::vector<kvbi_proc> procs;     // procedures in text order
    std::vector<kvbi_name> others;    // other module-level names
    std::string text;                 // the compiled text
};

struct kvbi_plan {
    std::string proc;                 // procedure, compared without case
    std::vector<kvb_fake_step> steps; // its plan
};

struct kvbi_refusal {
    std::string proc; // procedure, compared without case
    int what;         // KVB_REFUSE_* bits
};

struct kvb_engine {
    uint32_t magic;                          // KVBI_MAGIC_ENGINE
    int mode;                                // creation mode
    int capacity;                            // creation hint
    uint32_t size_limit;                     // compiled code limit, 0 none
    kvb_compile_error_fn on_compile;         // compile-error callback
    kvb_runtime_error_fn on_runtime;         // run-time error callback
    intptr_t owner;                          // owner window
    unsigned char options[KVB_OPTIONS_SIZE]; // options record
    std::vector<kvbi_ext> exts;              // registered extensions
    std::vector<kvbi_plan> plans;            // fake runner plans
    std::vector<kvbi_refusal> refusals;      // fake runner failure switches
};

struct kvb_script {
    kvb_engine* engine; // instance it was made on
    std::string blob;   // its own copy of the code
    kvbi_module mod;    // decoded symbol tables
};

enum : uint32_t {
    KVBI_MAGIC_ENGINE = 0x454e424bu, // "KBNE"
    KVBI_MAGIC_THREAD = 0x4854424bu, // "KBTH"
};

// Case-insensitive comparisons of ASCII names.
bool kvbi_same(const std::string& a, const std::string& b);
std::string kvbi_lower(const std::string& s);

// Built-in words of the dialect (lower case); kvbi_is_builtin looks one up
// by a hash of its letters.
bool kvbi_is_builtin(const std::string& lower_name);
// The fewest and most arguments of a built-in routine that takes a fixed
// range of them; false for a word not listed (any arguments).
bool kvbi_builtin_args(const std::string& lower_name, int* least, int* most);

// Serialises a module into a code blob / decodes one.  kvbi_decode returns 0,
// 1 not a blob of this layout, 2 damaged.
std::string kvbi_encode(const kvbi_module& mod);
// The size in bytes of the blob of mod with the text of text_len bytes, and
// that blob written into out, which holds size = kvbi_encoded_size (mod,
// text_len) bytes (mod.text is not used: the caller passes the text).
size_t kvbi_encoded_size(const kvbi_module& mod, size_t text_len);
void kvbi_encode_to(const kvbi_module& mod, const char* text, size_t text_len, void* out,
                    size_t size);
// avail is the number of bytes the caller holds at blob.
int kvbi_decode(const void* blob, size_t avail, kvbi_module* mod);
// Size recorded in a blob header, 0 when it is not one.
uint32_t kvbi_blob_size(const void* blob);

// Compiles text (n bytes and a NUL) against the extensions of an instance
// (may be NULL).  Returns KVB_OK with *mod filled but for mod->text, which
// stays empty (the caller holds the text), KVB_NO_PROGRAM, or an error code
// with the first error's line, column and message.
int kvbi_compile(const kvb_engine* engine, const char* text, size_t n, kvbi_module* mod, int* line,
                 int* col, std::string* message);

// Cuts text into tokens only (the floor of compiling); the number of
// tokens, or -1 on a lexical error.
long kvbi_tokenize(const char* text, size_t n);

// Record writers.
void kvbi_fill_var(uint8_t* rec, const kvbi_var& v);
void kvbi_fill_proc(uint8_t* rec, const kvbi_proc& p, int index);
