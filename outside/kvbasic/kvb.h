// kvb: the BASIC script engine, as far as this system needs it.
//
// The display programs compile and inspect BASIC scripts but never run them.
// This engine therefore holds a complete parser and checker of the dialect
// (every statement form, Option Explicit, duplicate declarations, object
// assignments, and what the registered extensions declare: the members of
// their classes, the argument counts of methods, indexed properties (also
// applied as a class's default member by parentheses) and routines,
// read-only properties; the argument counts of the module's own procedures
// and of the built-in routines that take a fixed number; blocks closed by
// their own statement: Next by its loop's variable, Exit by an enclosing
// block of its kind, a loop's condition at one end only; no assignment to a
// constant or a Sub, no Set of a variable that cannot hold an object, no
// parenthesised argument list of more than one in a call without Call):
// what it accepts the run-time product compiles.  It produces a compiled code blob of its own format, answers
// questions about a blob (variables by scope, procedures with their lines,
// entry points), and offers threads behind a scriptable fake runner so that
// a scheduler can be tested without an interpreter.
//
// Handles: an engine instance (kvb_engine), a definition set (kvb_defset),
// a script made from a blob (kvb_script), a thread (kvb_thread) and an
// enumeration cursor (kvb_enum) are opaque.  Code blobs and definition
// tables are plain byte blocks allocated here and released with kvb_free.
//
// Compiling has no side effects: nothing is read from files, nothing is
// included; the only outputs are the result, the blob and the compile-error
// callback.  The engine is not thread-safe: one instance is used by one
// thread at a time.
//
// Records read by callers keep fixed byte layouts (little-endian), filled
// field by field:
//   variable record, KVB_VARREC_SIZE (93) bytes:
//     0  i16 type word: low 4 bits the type code, 0x4000 an array
//     2  u16 class reference of an object variable (type 13), else 0
//     4  i16 parameter flag: 1 for a procedure parameter, else 0
//     6  6 bytes zero
//     12 name, at most 80 characters and a terminating NUL
//   procedure record, KVB_PROCREC_SIZE (99) bytes:
//     0  name, at most 80 characters and a terminating NUL
//     81 u16 kind (1 Sub, 2 Function), 83 u16 parameter count,
//     85 u16 result type code (0 for a Sub)
//     87 u16 first line, 89 u16 last line (lines of the compiled text, from 1)
//     91 i32 scope value (pass to kvb_first_variable for the locals)
//     95 i32 1 when the procedure is Private, else 0
//   argument type record, KVB_ARGREC_SIZE (83) bytes: u16 type code, then zero.
#pragma once

#include <cstddef>
#include <cstdint>

struct kvb_engine;
struct kvb_defset;
struct kvb_script;
struct kvb_thread;
struct kvb_enum;

// Type codes of the engine.
enum {
    KVB_EMPTY = 0,
    KVB_NULL = 1,
    KVB_INTEGER = 2,
    KVB_LONG = 3,
    KVB_SINGLE = 4,
    KVB_DOUBLE = 5,
    KVB_CURRENCY = 6,
    KVB_DATE = 7,
    KVB_STRING = 8,
    KVB_OLEOBJECT = 9,
    KVB_ERROR = 10,
    KVB_BOOLEAN = 11,
    KVB_VARIANT = 12,
    KVB_OBJECT = 13, // an object of a class of a registered extension
    KVB_DIALOG = 14, // a dialog record (Begin Dialog ... End Dialog)
    KVB_USERDEF = 15 // a user-defined Type
};

enum { KVB_VARREC_SIZE = 93, KVB_PROCREC_SIZE = 99, KVB_ARGREC_SIZE = 83 };
enum { KVB_TYPE_ARRAY = 0x4000 };   // flag of the type word of a variable record
enum { KVB_FLAG_DEFAULT = 0x4000 }; // member flag: the class's default member
enum { KVB_NO_ID = 0xFFFF };        // set id of a read-only property, "no class id"

// Scopes of kvb_first_variable; a procedure's scope value comes from its record.
enum { KVB_SCOPE_GLOBAL = 1, KVB_SCOPE_PRIVATE = 2 };

// Compile results (low 16 bits of kvb_compile) and compile-error codes handed
// to the compile-error callback.
enum {
    KVB_OK = 0,
    KVB_ERR_SYNTAX = 1,     // the text is not a statement of the dialect
    KVB_ERR_UNDECLARED = 2, // a name not declared under Option Explicit
    KVB_ERR_DUPLICATE = 3,  // a name declared twice in one scope
    KVB_ERR_NEEDS_SET = 4,  // assignment without Set to an object without default
    KVB_ERR_LEXICAL = 5,    // an unterminated string or a character out of place
    KVB_ERR_BLOCK = 6,      // a block not closed or closed by the wrong statement
    KVB_ERR_TOO_LARGE = 7,  // the compiled code exceeds the instance's size limit
    KVB_ERR_NO_MEMORY = 8,  // memory ran out
    KVB_ERR_BAD_PARAMS = 9, // a bad parameter block (no text, no instance)
    KVB_ERR_NO_LABEL = 10,  // GoTo, GoSub, Resume or On Error to a missing label
    KVB_ERR_OUTSIDE = 11,   // an executable statement outside a procedure
    KVB_ERR_NO_MEMBER = 12, // a member the object's class does not define
    KVB_ERR_ARG_COUNT = 13, // a wrong number of arguments to a method, an indexed
                            // property, a routine of an extension or a procedure
    KVB_ERR_READ_ONLY = 14, // an assignment to a read-only property
    KVB_ERR_ASSIGN = 15,    // an assignment to a constant or to a Sub's name, or Set
                            // of a variable that cannot hold an object
    KVB_NO_PROGRAM = 18     // the module declares no procedure (no callback call)
};

// Results of the instance, extension, script and thread calls below (each
// call names those it gives).
enum {
    KVB_DONE = 0,            // success
    KVB_E_MEMORY = 1,        // kvb_create_engine, kvb_create_thread: memory ran out
    KVB_E_ARGS = 1,          // kvb_register_extension: bad arguments
    KVB_E_NOT_TABLE = 2,     // kvb_register_extension: the table is not a definition table
    KVB_E_REGISTERED = 3,    // kvb_register_extension: the name is registered already
    KVB_E_NO_EXTENSION = 1,  // kvb_unregister_extension: no extension of that name
    KVB_E_NOT_BLOB = 1,      // kvb_create_script: not a blob of this engine
    KVB_E_DAMAGED = 2,       // kvb_create_script: the blob is damaged
    KVB_E_SCRIPT_MEMORY = 3, // kvb_create_script: memory ran out
    KVB_E_BAD_ENTRY = 2,     // kvb_create_thread: the entry check failed
};

// Results of kvb_check_entry_point.
enum {
    KVB_ENTRY_VALID = 0,
    KVB_ENTRY_NOT_FOUND = 2,     // no procedure of that name
    KVB_ENTRY_NOT_PROCEDURE = 9, // the name is not a procedure
    KVB_ENTRY_ARG_TYPE = 10,     // an argument type differs from its parameter's
    KVB_ENTRY_ARG_COUNT = 11,    // the argument count is outside the procedure's range
    KVB_ENTRY_BAD_SYMBOLS = 12,  // the blob's symbol tables are damaged
    KVB_ENTRY_RESULT_TYPE = 13,  // the result type differs
};

// Callbacks.  The compile-error callback receives the message text, the error
// code, the line and the column (both from 1) of the first error of a compile.
// The run-time error callback receives the failing thread, the error number,
// the line and the text.  The dispatch callback of an extension is called by
// a thread for a member of the extension: member id, argument count and the
// arguments (integers); its result is handed back to the thread.
typedef void (*kvb_compile_error_fn)(kvb_engine* engine, const char* text, int32_t code,
                                     int32_t line, int32_t column);
typedef void (*kvb_runtime_error_fn)(kvb_engine* engine, kvb_thread* thread, int32_t code,
                                     int32_t line, const char* text);
typedef int32_t (*kvb_dispatch_fn)(kvb_thread* thread, int32_t id, int32_t argc,
                                   const int32_t* args);

// ---------------------------------------------------------------------------
// Instances

// Creates an instance.  mode: 3 a shared instance, 2 an inspection instance
// (other values are accepted alike); n: a capacity hint (threads).  reserved1
// and reserved2 are passed as 0.  *error receives KVB_DONE, or KVB_E_MEMORY
// (the result is then NULL).
kvb_engine* kvb_create_engine(int mode, int reserved1, int32_t* error, int reserved2, int n);

// Destroys an instance with its extensions.  Scripts and threads made on it
// must be destroyed before.  NULL is ignored.
void kvb_destroy_engine(kvb_engine* engine);

// Sizes of an instance's options record (codes 13 and 14 of kvb_control).
enum { KVB_OPTIONS_SIZE = 760 };

// ---------------------------------------------------------------------------
// Definition sets (the object model of an extension)

// A new empty set; NULL when memory ran out.
kvb_defset* kvb_new_definition_set();

// Frees a set that was never built.  NULL is ignored.
void kvb_free_definition_set(kvb_defset* set);

// A constant: name, type code, class name for type 13 (else NULL), value.
// Defining a name a second time is accepted.  Returns 1, 0 on bad arguments.
int kvb_define_constant(kvb_defset* set, const char* name, int type, const char* class_name,
                        int32_t value);

// A class; it becomes current for the member definitions that follow.
// class_id is the class's id or KVB_NO_ID; reserved is 0.  Returns 1 or 0.
int kvb_define_class(kvb_defset* set, const char* name, int class_id, int reserved);

// A property of the current class: flags (KVB_FLAG_DEFAULT for the default
// member), name, set id (KVB_NO_ID: read-only), get id, type and class name
// (type 13) or NULL.  Returns 1, 0 without a current class or on bad arguments.
int kvb_define_property(kvb_defset* set, int flags, const char* name, int set_id, int get_id,
                        int type, const char* class_name);

// An indexed property or a method of the current class, or a global function
// or sub: flags, name, id, result type and class (0 and NULL for a method or a
// sub), least and most argument counts, and one type code per possible
// argument (most entries; may be NULL when most is 0).  Returns 1 or 0.
int kvb_define_indexed_property(kvb_defset* set, int flags, const char* name, int id, int type,
                                const char* class_name, int least, int most, const int* arg_types);
int kvb_define_method(kvb_defset* set, int flags, const char* name, int id, int least, int most,
                      const int* arg_types);
int kvb_define_function(kvb_defset* set, int flags, const char* name, int id, int type,
                        const char* class_name, int least, int most, const int* arg_types);
int kvb_define_sub(kvb_defset* set, int flags, const char* name, int id, int least, int most,
                   const int* arg_types);

// Builds the definition table of a set.  The set is consumed (freed) whatever
// the result.  *table receives a block to release with kvb_free, *size its
// size.  Returns 1 on success, 0 when memory ran out, a member referred to an
// undefined class, or the arguments are bad.
int kvb_build_definition_table(kvb_defset* set, void** table, uint32_t* size);

// Registers a built table on an instance under a name; the instance keeps its
// own copy, so the table goes to kvb_free afterwards.  Compiles on the
// instance then know the extension's constants, classes and routines.
// Returns KVB_DONE; KVB_E_ARGS bad arguments; KVB_E_NOT_TABLE the table is
// not a definition table; KVB_E_REGISTERED an extension of that name
// (without case) is already registered.
int kvb_register_extension(kvb_engine* engine, const char* name, const void* table,
                           kvb_dispatch_fn dispatch);

// Removes the extension of that name.  Returns KVB_DONE, KVB_E_NO_EXTENSION
// when there is none.
int kvb_unregister_extension(kvb_engine* engine, const char* name);

// Releases a definition table or a code blob.  NULL is ignored.
void kvb_free(void* block);

// ---------------------------------------------------------------------------
// Compiling

// Parameter block of kvb_compile.
struct kvb_compile_params {
    uint16_t mode;      // 1: compile
    uint16_t flags;     // accepted, not interpreted
    const char* text;   // the source text, NUL-terminated
    void* code;         // out: the code blob (release with kvb_free) or NULL
    kvb_engine* engine; // the instance whose extensions and callbacks apply
};

// Compiles params->text.  The low 16 bits of the result: KVB_OK (params->code
// set), KVB_NO_PROGRAM (the text declares no procedure; no blob, no callback),
// or an error code above, after one call of the instance's compile-error
// callback with the first error found.
int32_t kvb_compile(kvb_compile_params* params);

// ---------------------------------------------------------------------------
// Control codes (kvb_control)
//
// On a code blob: 0 its size in bytes as its header records it (0 when it is
//   not a blob); ask this only of code that kvb_compile handed out (the
//   header, 36 bytes, is read without a size to check against).
// On an instance: 0 set the size limit of compiled code to value (returns 1;
//   0 means no limit); 2 set the run-time error callback (pointer); 4 set the
//   owner window (value), returns the previous one; 7 set the compile-error
//   callback (pointer); 13 copy the options record (KVB_OPTIONS_SIZE bytes)
//   into pointer; 14 replace it from pointer; 20 read the owner window.
//   Returns 1 for done, 0 for an unknown code or missing pointer.
// On a thread: 1 error number; 2 error text (const char*, never NULL);
//   3 state (0 finished, 1 waiting, 2 runnable); 5 set the user data to
//   pointer (returns 1), 6 read it; 9 stack size := value (returns 1, 0 when
//   value is 0); 11 terminate (returns 1); 18 module, as the kvb_script
//   handle it was made from (a host finds the script instance of a failed
//   thread by it): value 1 the module in which the thread's run-time error
//   occurred (0 while it has none), value 0 the module the thread started
//   in, other values 0.
intptr_t kvb_control(kvb_engine* engine, int code, intptr_t value, void* pointer);
intptr_t kvb_control(kvb_thread* thread, int code, intptr_t value, void* pointer);
intptr_t kvb_control(const void* code_blob, int code, intptr_t value, void* pointer);

// ---------------------------------------------------------------------------
// Scripts and inspection

// Functions that read a code blob take the number of bytes the caller holds
// there (size), so that a damaged size field never makes them read beyond it.

// Makes a script from a code blob of size bytes (the script keeps its own
// copy).  *error receives KVB_DONE, or KVB_E_NOT_BLOB (other layout or
// version), KVB_E_DAMAGED (truncated, hash or tables), KVB_E_SCRIPT_MEMORY;
// the text buffer (capacity bytes, may be NULL) receives the reason.
// NULL on failure.
kvb_script* kvb_create_script(kvb_engine* engine, const void* code, size_t size, int32_t* error,
                              char* text, int capacity);
// Destroys a script; its threads must be destroyed before.  NULL is ignored.
void kvb_destroy_script(kvb_script* script);

// Enumerates the variables of a scope: KVB_SCOPE_GLOBAL (Public and Global
// module variables), KVB_SCOPE_PRIVATE (Dim and Private module variables) or
// a procedure's scope value (its parameters, then its locals).  The first
// variable goes into rec; NULL when the scope has none or is unknown.
kvb_enum* kvb_first_variable(kvb_script* script, int32_t scope, uint8_t* rec);
// Next variable into rec: 1 delivered, 0 at the end.
int kvb_next_variable(kvb_enum* en, uint8_t* rec);

// Enumerates the procedures of a script or a code blob in text order; the
// first goes into rec (KVB_PROCREC_SIZE bytes).  NULL when there is none.
kvb_enum* kvb_first_procedure(kvb_script* script, uint8_t* rec);
kvb_enum* kvb_first_procedure(const void* code_blob, size_t size, uint8_t* rec);
// Next procedure into rec: 1 delivered, 0 at the end.
int kvb_next_procedure(kvb_enum* en, uint8_t* rec);
// Ends any enumeration.  NULL is ignored.
void kvb_end_enumeration(kvb_enum* en);

// 1 when the name (without case) is declared at module level as something
// other than a tag variable of the generated prologue (a Public variable of
// class RTDBObject or RTDBObjectArray): a module variable, a constant, a
// procedure, a Declare, a Type or a dialog.  Procedure locals are not looked
// at.  rec (may be NULL) receives the variable record (type 0 for a name that
// is not a variable).  0 otherwise.
int kvb_find_variable(kvb_script* script, const char* name, uint8_t* rec);

// Writes the name of the class with that class reference into rec's name
// field.  Returns 1, 0 for an unknown reference.
int kvb_object_class_name(kvb_script* script, uint16_t class_ref, uint8_t* rec);

// Entry block: the procedure a thread starts in and what the caller passes.
struct kvb_entry {
    char name[81];            // procedure name, compared without case (a longer
                              // procedure name is matched by its first 80 characters)
    int32_t check;            // set by kvb_check_entry_point to the procedure's index
    uint16_t arg_count;       // number of arguments passed
    const uint8_t* arg_types; // arg_count argument type records (KVB_ARGREC_SIZE each)
    uint16_t result_type;     // 0: a Sub is expected, else the Function's result type
};

// Checks an entry point against a code blob: KVB_ENTRY_VALID;
// KVB_ENTRY_NOT_FOUND; KVB_ENTRY_NOT_PROCEDURE; KVB_ENTRY_ARG_TYPE (Variant
// parameters take every type); KVB_ENTRY_ARG_COUNT; KVB_ENTRY_BAD_SYMBOLS;
// KVB_ENTRY_RESULT_TYPE (a Function where a Sub is expected, or the reverse,
// or another result type).
int kvb_check_entry_point(const void* code_blob, size_t size, kvb_entry* entry);

// ---------------------------------------------------------------------------
// Threads (a fake runner: nothing runs BASIC here)
//
// A thread executes a plan, one step per kvb_run_slice.  The plan is the one
// set with kvb_fake_plan for the procedure (without case) on the script's
// instance, or by default a single "run" step.  Steps:
//   KVB_STEP_RUN    one slice of work;
//   KVB_STEP_WAIT   the thread waits: its state reads 1 for the next arg
//                   state queries (or until kvb_fake_release), then goes on;
//   KVB_STEP_CALL   calls the extension's dispatch callback with member id
//                   arg (for example Critical, LockRTDB) and no arguments;
//   KVB_STEP_ERROR  ends with a run-time error: number arg, line arg2 (the
//                   run-time error callback is called, the thread finishes).
// After the last step the thread is finished (state 0).
enum { KVB_STEP_RUN = 1, KVB_STEP_WAIT = 2, KVB_STEP_CALL = 3, KVB_STEP_ERROR = 4 };
struct kvb_fake_step {
    int kind;     // KVB_STEP_*
    int32_t arg;  // slices to wait, member id, or error number
    int32_t arg2; // line of a run-time error
};

// Sets (count > 0) or removes (count 0) the plan of a procedure.  Returns 1.
int kvb_fake_plan(kvb_engine* engine, const char* procedure, const kvb_fake_step* steps, int count);
// Ends the wait of a waiting thread.
void kvb_fake_release(kvb_thread* thread);
// Number of slices a thread has run.
int kvb_fake_slices(kvb_thread* thread);

// Failure switches of the fake runner, per procedure (without case) on an
// instance, so that a host's failure paths can run:
//   KVB_REFUSE_THREAD  kvb_create_thread at that procedure fails with
//                      KVB_E_MEMORY (after the entry check passed);
//   KVB_REFUSE_STACK   kvb_control code 9 (stack size) on a thread of that
//                      procedure returns 0.
// Bits may be combined; 0 removes the switches.  The switches of a thread
// are taken when it is created.  Returns 1, 0 for a null engine or name.
enum { KVB_REFUSE_THREAD = 1, KVB_REFUSE_STACK = 2 };
int kvb_fake_refuse(kvb_engine* engine, const char* procedure, int what);

// Creates a thread at an entry point of a script.  reserved is 4.  *error
// receives KVB_DONE, KVB_E_MEMORY, or KVB_E_BAD_ENTRY (the entry check
// failed).  NULL on failure.
kvb_thread* kvb_create_thread(kvb_script* script, kvb_entry* entry, int reserved, int32_t* error);
// The storage of argument number n (from 1 to the entry's argument count):
// 8 bytes, aligned; NULL outside the range.
void* kvb_push_thread_arg(kvb_thread* thread, int n);
// Runs one slice.  Returns 1 while the thread is not finished, 0 after.
int kvb_run_slice(kvb_thread* thread);
void kvb_destroy_thread(kvb_thread* thread);
