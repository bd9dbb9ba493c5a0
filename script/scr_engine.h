// scr_engine: the process's BASIC engine instance, the script object model
// and the script message output.
//
// The library owns one instance of the BASIC engine per process (the shared
// instance).  The program's start-up starts it once with scr_start_engine and
// its exit stops it with scr_stop_engine.  Starting registers the object model
// that the scripts of drawings use (constants, classes with their members and
// global routines) as the extension named SCR_EXTENSION_NAME, installs the
// compile-error and run-time error callbacks, and, in every program but the
// graphics editor, keeps a memory reserve whose new-handler reports an
// exhausted heap and ends the process.  The same registration also serves
// the private inspection instances of scr_inspect.
//
// Scripts are compiled and inspected here but never run: the extension's
// dispatch routine does nothing.
//
// Messages of the script support go through scr_message_box, to the
// program's general box (host_message_box, base/host.h).  A caller that
// must not open boxes (a tag-edit run that logs every message) brackets its
// work with scr_log_messages_begin/end; in between, script messages and the
// texts of every library exception go to the host's tag-edit log
// (host_tagedit_log).
//
// A program replaces some of the library's own routines through one record
// of function pointers (ScrProgramHooks), installed once at start with
// scr_set_program_hooks.  The library's own routines are in force before
// any install and wherever an entry is left null.
//
// Texts are the keys of the catalogue "grobj".  Everything here runs on the
// program's main thread; the module state is process-wide and not locked.
#pragma once

#include <cstdint>

#include "base/ustream.h"
#include "outside/kvbasic/kvb.h"

// The name under which the object model is registered and unregistered.
extern const char* const SCR_EXTENSION_NAME; // "Quarvane Ostrel Graphics Extensions"

enum {
    SCR_RESERVE_SIZE = 65536,      // bytes of the memory reserve
    SCR_CODE_SIZE_LIMIT = 1000000, // size limit of compiled code on the shared instance
    SCR_OPTIONS_DIR_AT = 56,       // offset of the directory text in the options record
};

struct ScrTagInfo;

// ---- Routines a program replaces --------------------------------------------

// Installed with scr_set_program_hooks; a null entry stands for the library's
// own routine named in its comment.
struct ScrProgramHooks {
    // Registers the object model on the shared instance: 0 or -1 (ts_setup_extensions).
    int (*setup_extensions)(void);
    // Unregisters it from the shared instance: 0 or -1 (ts_cleanup_extensions).
    int (*cleanup_extensions)(void);
    // Looks a tag up for the source scan: 0 with *out filled (found 0 when
    // there is no such tag), or -1 for no tag (scr_lookup_tag, script/scr_scan.h).
    int (*lookup_tag)(const char* name, ScrTagInfo* out);
};

// Copies hooks (null: none) with every null entry replaced by the library's
// own routine.  Called once at start, before the engine is started.
void scr_set_program_hooks(const ScrProgramHooks* hooks);

// The record in force (never with a null entry).
const ScrProgramHooks& scr_program_hooks(void);

// ---- Start and stop ---------------------------------------------------------

// Starts the shared instance, in this order:
//   1. drw_app_dir := app_dir (null: left as it is);
//   2. unless host_program_kind() is 2 (the editor): scr_reserve_memory;
//   3. a second start returns 0 (the engine is started once per process);
//   4. program kind -1 (the SPC migration utility): 0 without an engine;
//   5. kvb_create_engine (3, 0, &error, 0, 10000);
//   6. the options record (kvb_control 13, 760 bytes) gets "." at byte 56
//      and is written back (kvb_control 14);
//   7. size limit 1000000 (kvb_control 0);
//   8. the compile-error callback (7) and the run-time error callback (2);
//   9. the program's setup_extensions (ts_setup_extensions).
// Returns 0 started (or nothing to start), -1 when step 5, 7 or 9 failed; the
// instance made in step 5 is then destroyed and a reserve made in step 2
// released with its new-handler (the engine stays not started, and
// scr_stop_engine does nothing).
int scr_start_engine(const char* app_dir);

// Stops the shared instance when it was started and not yet stopped: the
// program's cleanup_extensions, kvb_destroy_engine, scr_release_memory.
// Later calls do nothing.  Returns 0.
int scr_stop_engine(void);

// The shared instance; null before a successful start and after the stop.
kvb_engine* scr_engine(void);

// 1 after a successful start until the stop, else 0.
int scr_engine_started(void);

// Returns the module to its state at process start: stops a started engine
// and releases the reserve, then clears the start-once and stop-once flags,
// the last compile result and the run-time error state.  The program hooks
// and the message hook are left.  For tests, which start and stop the engine
// many times in one process.
void scr_engine_reset(void);

// ---- The object model ---------------------------------------------------------

// Registers the object model on the shared instance: the library's exception
// state is cleared and scr_setup_extensions_impl (scr_engine(),
// scr_extension_dispatch) called.  A non-zero result r is raised (code r, the
// text of gro_efunc with "ts_setup_extensions" and r; the installed error
// handler sees it) and caught at once.  Returns 0, or -1 after the raise.
int ts_setup_extensions(void);
// The same with scr_cleanup_extensions_impl and "ts_cleanup_extensions".
int ts_cleanup_extensions(void);

// Registers the object model on any instance with a dispatch callback:
// a new definition set, scr_define_object_model, the definition table, the
// registration under SCR_EXTENSION_NAME; the table is freed in either case.
// Returns 0, -1 when the set or the table cannot be made or the engine
// refuses the registration (for example, the name is registered already).
int scr_setup_extensions_impl(kvb_engine* engine, kvb_dispatch_fn dispatch);
// Unregisters SCR_EXTENSION_NAME from engine.  Returns 0 whatever the engine answers.
int scr_cleanup_extensions_impl(kvb_engine* engine);

// Makes every definition of the object model on set, in their fixed order:
// the object-type constants (QV_LEGEND twice), the colour constants (GRAY and
// GREY both 60), class GraphicObject with its members, the tag-type
// constants, classes RTDBObject, RTDBObjectValue (with the constant of that
// name), RTDBObjectArray, DrawingObject and WindowObject with their members
// and the binder functions, the global routines, the mouse-button constants.
void scr_define_object_model(kvb_defset* set);

// The dispatch callback given with every registration; does nothing, 0.
int32_t scr_extension_dispatch(kvb_thread* thread, int32_t id, int32_t argc, const int32_t* args);

// ---- Engine callbacks and their results ----------------------------------------

// Compile-error callback: the last compile result gets text, code and the low
// 16 bits of line and column.  A library exception inside is dropped.
void scr_compile_error_callback(kvb_engine* engine, const char* text, int32_t code, int32_t line,
                                int32_t column);
// Run-time error callback: sets the pending flag, the code and the low 16
// bits of line.
void scr_runtime_error_callback(kvb_engine* engine, kvb_thread* thread, int32_t code, int32_t line,
                                const char* text);

// The result of the last compile on the shared instance (filled by the
// compile-error callback; read and cleared by the compile step).
uErrorInfo& scr_last_compile_result(void);

// The run-time error state filled by the run-time error callback.
struct ScrRuntimeError {
    int pending;  // 1 after an error until the reader clears it
    int32_t code; // the engine's error number
    int16_t line; // the line of the error
};
ScrRuntimeError& scr_runtime_error(void);

// ---- Memory reserve -------------------------------------------------------------

// Allocates the 65536-byte reserve, looks up the texts of gro_nomem and
// gro_fatal, and installs scr_out_of_memory as the new-handler, saving the one
// before.  Does nothing while a reserve is held.
void scr_reserve_memory(void);
// Frees the reserve and puts the saved new-handler back; does nothing when no
// reserve is held.
void scr_release_memory(void);
// The new-handler: frees the reserve, shows the gro_nomem text with the
// gro_fatal caption through scr_message_box and ends the process with exit
// code 1.  Allocates nothing itself.
void scr_out_of_memory(void);
// 1 while the reserve is held.
int scr_memory_reserved(void);

// ---- Message output ---------------------------------------------------------------

// Shows a script message: while messages are logged, host_tagedit_log
// (text)'s answer (the caption is not passed), else the answer of the
// program's general box, host_message_box (text, caption, 32: OK with the
// exclamation icon, the box of an information message).
int scr_message_box(const char* text, const char* caption);

// Messages go to the tag-edit log from here on, and so do the texts of the
// library's raises (uException::log_raises).  Not nested: each begin is
// followed by one end.
void scr_log_messages_begin(void);
// Messages are shown again; uException's logging is put back as it was
// before the begin.
void scr_log_messages_end(void);

// ---- Catalogue texts with arguments -------------------------------------------------

// out := the text of key formatted with the arguments, whose kinds sig gives
// in order ('s' a text, 'd' an int).  A text whose conversions do not match
// sig is not used as a format: out is the text, then ": " and the arguments
// separated by ", ".  Returns out.
char* scr_format_key(char* out, int size, const char* key, const char* sig, ...);
// Raises code with the text of key formatted as by scr_format_key.
[[noreturn]] void scr_raise_key(int code, const char* key, const char* sig, ...);
