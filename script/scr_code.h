// scr_code: the compiled code of a script and the thin layer that hands the
// engine its blocks.
//
// CompiledScript keeps the engine-compiled code of one script object with the
// number of lines of the generated prologue in front of the user's text,
// stores it in the compiled companion files, makes engine scripts from it and
// answers questions about its procedures.  Below it a layer of plain
// functions fills the engine's records (kvb_compile_params, kvb_entry and the
// argument type, variable and procedure records of outside/kvbasic/kvb.h)
// and calls the engine.  None of those records is stored anywhere.
//
// Code compiled by our engine is stored with format version 4
// (SCR_CODE_VERSION).  Version 3 is the code of the run-time display
// program's own engine and 1 the old record layout; both are kept byte for
// byte (read, copied and written) until the script is compiled again, and
// our engine refuses to make scripts from them.
//
// Compiled-code record in a stream file (little-endian):
//   i32 marker -1; u16 format version; u32 code size n (0 without code);
//   n bytes of code; i32 prologue line count.
// A record of the old layout has no marker and no version: it begins with
// the code size and is read with version 1.
//
// Failures raise through uException: gro_invnullexe (-6) making a script
// without code, gro_errmkscript (-6) when the engine refuses the code,
// gro_badfile (-3) for a record that does not fit its stream, gro_nomem (-2).
//
// The compile and entry blocks and the argument type array are single static
// blocks: compiling, entry checks and thread creation belong to the thread
// that owns the engine instance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/uobject.h"
#include "base/ustream.h"
#include "outside/kvbasic/kvb.h"

class uTextFile;

enum {
    SCR_CODE_VERSION = 4,     // format version of code compiled by this system's engine
    SCR_CODE_VERSION_OLD = 1, // version given to a record of the old layout
    SCR_CODE_MARKER = -1,     // first field of a record of the current layout
};

// Sizes of the engine's records.
enum {
    SCR_VARREC_SIZE = KVB_VARREC_SIZE,   // variable record (93 bytes)
    SCR_PROCREC_SIZE = KVB_PROCREC_SIZE, // procedure record (99 bytes)
    SCR_ARGREC_SIZE = KVB_ARGREC_SIZE,   // argument type record (83 bytes)
    SCR_NAME_MAX = 80,                   // longest name in a record
};

class CompiledScript : public uObject {
public:
    CompiledScript() = default;
    CompiledScript(const CompiledScript& src);
    CompiledScript& operator=(const CompiledScript& src);
    ~CompiledScript() override;
    uObject* clone() const override; // a new copy (code, line count and version)

    // Drops the held code; with code (as kvb_compile handed it out) asks the
    // engine for its size: 0 keeps nothing (prologue line count 0), else that
    // many bytes are copied, the prologue line count stored and the version
    // set to SCR_CODE_VERSION.
    void set_code(const void* code, int32_t prologue_lines);
    // Frees the code; prologue line count 0.
    void clear();

    int32_t prologue_lines() const { return prologue_lines_; }
    uint16_t version() const { return version_; }
    const void* code() const { return code_; }   // null without code
    uint32_t code_size() const { return size_; } // 0 without code
    int has_code() const { return code_ != nullptr ? 1 : 0; }

    // Reads a record (either layout) from stream.  A code size beyond the
    // bytes left in the stream raises gro_badfile (the path) before anything
    // is allocated and closes the stream; a short record the same.
    void read(uStreamFile& stream);
    // Writes the record with the held version (size 0 without code).
    void write(uStreamFile& stream) const;

    // Makes an engine script of the code on engine; the caller destroys it
    // with kvb_destroy_script.  Without code: gro_invnullexe (-6), no engine
    // call.  Refused by the engine: host_report_error ("create script err #
    // N\n %s", the engine's text), then gro_errmkscript (-6) with N and the
    // engine's text.
    kvb_script* make_script(kvb_engine* engine) const;

    // The engine's entry check of entry against the code (0 valid, else the
    // engine's codes 2, 9-13); -1 without code.
    int check_entry(kvb_entry* entry) const;

    // The line of the procedure of that name (without case) in the user's
    // text (the engine's first line less the prologue line count); -1
    // without code or when there is none.
    int procedure_line(const char* name) const;

    // Writes the variables section of the documentation report (scr_inspect).
    void write_variables_report(uTextFile& report, const char* leave_out) const;
    // Writes the line of one variable record (scr_inspect).
    static void write_variable_line(uTextFile& report, kvb_script* script, uint8_t* rec);

private:
    // Takes a copy of n bytes of code with its line count and version.
    void assign(const void* code, uint32_t n, int32_t prologue_lines, uint16_t version);

    void* code_ = nullptr;                // owned copy of the code, null without
    uint32_t size_ = 0;                   // bytes at code_
    int32_t prologue_lines_ = 0;          // lines of the generated prologue
    uint16_t version_ = SCR_CODE_VERSION; // format version of the code
};

// ---- The engine layer ------------------------------------------------------------

// Compiles text on engine (mode 1, flags with 0x1000): the low 16 bits of the
// engine's result (KVB_OK, KVB_NO_PROGRAM or a compile error, whose details
// the compile-error callback of the instance received); with KVB_OK *code
// receives the engine's code, which the caller releases with kvb_free after
// copying it.  -1 without text.
int32_t scr_compile_source(kvb_engine* engine, const char* text, void** code);

// kvb_create_script with a text buffer of capacity bytes for the reason.
kvb_script* scr_create_script(kvb_engine* engine, const void* code, size_t size, int32_t* error,
                              char* text, int capacity);

// The entry is copied field by field into the one static entry block, the
// engine checks it against the code, and the check field is copied back.
// Returns the engine's result (0 valid; 2, 9-13).
int scr_check_entry(const void* code, size_t size, kvb_entry* entry);

// A thread of script starting at entry (copied into the static block as
// above); reserved is 4.  Null with *error 1 (memory) or 2 (entry point).
kvb_thread* scr_create_thread(kvb_script* script, kvb_entry* entry, int reserved, int32_t* error);

// Procedure enumerations: of code (size bytes) or of a script, the first
// procedure into rec (SCR_PROCREC_SIZE bytes); null when there is none.  The
// next: 1 delivered, 0 at the end.  End them with kvb_end_enumeration.
kvb_enum* scr_first_procedure(const void* code, size_t size, uint8_t* rec);
int scr_next_procedure(kvb_enum* en, uint8_t* rec);
kvb_enum* scr_first_procedure_rec(kvb_script* script, uint8_t* rec);
int scr_next_procedure_rec(kvb_enum* en, uint8_t* rec);

// The static argument type records of an event's entry: for 3 arguments the
// types 2, 3, 3 (an Integer button, Long X and Y), for any other count 3, 3.
const uint8_t* scr_arg_types_block(int arg_count);

// Field readers of a variable record.
void scr_variable_fields(const uint8_t* rec, int* type_word, int* class_ref, int* param_flag);
const char* scr_variable_name(const uint8_t* rec); // the name field (terminated)
// Field readers of a procedure record.
const char* scr_procedure_name(const uint8_t* rec);
int scr_procedure_first_line(const uint8_t* rec);
int scr_procedure_last_line(const uint8_t* rec);
int32_t scr_procedure_scope(const uint8_t* rec);
// Copies of whole records.
void scr_copy_variable_record(uint8_t* dst, const uint8_t* src);
void scr_copy_procedure_record(uint8_t* dst, const uint8_t* src);

// Zero-filled records (raise gro_nomem), freed with scr_free_record.
uint8_t* scr_new_variable_record(void);
uint8_t* scr_new_procedure_record(void);
void scr_free_record(uint8_t* rec);
