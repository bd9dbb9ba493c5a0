// gupcall: the calls of the graphics layer, and of the animation layer
// above it, up to the layers above them.
//
// Within graphics, modules call each other directly (the palette, the
// display system's lock, the tag subscription table of a load, the
// repaint).  What graphics or anim needs from a layer above goes through
// that layer's registration record, one per layer:
//
//   record            installed by                      entries
//   GupAnimCalls      anim_install_hooks() (anim/)      none yet
//   GupScriptCalls    scr_install_hooks() (script/)     all required
//   GupRuntimeCalls   the program, at its start         all optional
//
// The one way up.  From graphics and the layers above it, an up-call is an
// entry of one of these records, or a host hook (base/host.h) where the
// program itself answers and the link binds it; nothing else (no global
// function pointer, no setter).  A test stands in for an entry by
// installing a record, as a program does (tests/support/gup_testhost.h).
// The layers below graphics (base, platform, cfgdb) cannot include this
// header: what they ask of the program is a host hook, whose neutral
// answers are one table (base/host_neutral.h); within one of them, modules
// call each other directly (the table layer calls the tag database), and
// what one of them needs from a module above it that it also serves is
// handed down as data (the font list gives gdi its substitutes as a
// table).  The paths the table-file reader and the security files open
// are told to the host (host_ct_opening, host_sec_file_reading), which is
// how a test sees them, and the machine-accounts log-on is the host's
// (host_account_logon, whose neutral answer is the machine's check in
// platform/os).  One registration remains below graphics: the dbf kit's
// error hooks (platform/dbf sits beside base and sees neither the host
// hooks nor a record of base; the table layer and the SQL session set
// them), whose header says what a null entry means.
// The script layer's routines a program replaces (ScrProgramHooks,
// script/scr_engine.h: the object model's registration and the source
// scan's tag look-up) are a record of these rules kept in script/: their
// defaults are the script layer's own routines, which neither this header
// nor the host table can name; the script layer's messages go to the
// program's general box (host_message_box).
//
// Each layer fills its record and hands it to its install call below once,
// at start-up, before other threads run; the install copies the record.  An
// install refuses a record in which a required entry is null (the previous
// record stays and the entry's name is given back); a null optional entry
// becomes the entry's built-in no-op, so callers never test an entry: they
// call gup_script().check_scripts(drawing) and the like.  Until a layer is
// installed its record holds the built-in defaults, which behave as if the
// layer were absent (each entry says what its default does).  gup_walk
// lists every entry with whether the layer's own function is in place, so
// a program (or a test of a program-like start) can check that nothing it
// needs is left at a default.
//
// The run-time host's other up-calls are the host hooks of base/host.h,
// which every program defines; the entries of GupRuntimeCalls are the
// run-time side's operations that this system leaves without effect, and the
// platform's services graphics uses at a few points (the key state, a
// beep, a wait), whose defaults are the platform's functions; no program of
// this system needs to give any of them.
//
// The animation layer has no entry yet (nothing in graphics calls it); its
// record and install call exist so that it starts like the others and its
// first entry is added here.
//
// Results of the install calls: GUP_OK, or GUP_E_MISSING (a required entry
// is null; *missing, when given, is its name) or GUP_E_ARG (null record).
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

struct OslSet;
struct DrawingRecord;

enum GupResult {
    GUP_OK = 0,
    GUP_E_MISSING = -1, // a required entry is null: the record is refused
    GUP_E_ARG = -2,     // no record given
};

// The layers that register.
enum GupLayer {
    GUP_ANIM = 0,    // anim/
    GUP_SCRIPT = 1,  // script/
    GUP_RUNTIME = 2, // the run-time host (the program)
    GUP_LAYERS = 3,
};

// ---------------------------------------------------------------------------
// Animation layer (anim_install_hooks)

struct GupAnimCalls {
    int unused; // no entry yet; ignored
};

// ---------------------------------------------------------------------------
// Script layer (scr_install_hooks).  Every entry is required.

struct GupScriptCalls {
    // Frees the script-library content of a library drawing (drawing flag
    // 0x40); the record stays.  drw_close hands such a drawing over and does
    // nothing else.  Default: nothing.
    void (*close_library)(DrawingRecord* drawing);
    // Run mode: the drawing's scripts are told that it closes (drw_close).
    // Default: nothing.
    void (*drawing_closing)(DrawingRecord* drawing);
    // Reads a script library source file ("tss") into a library drawing:
    // 0, or non-zero on failure (the library code reports it).  Default: 1.
    int (*open_library)(DrawingRecord* drawing, const char* domain, const char* path);
    // Writes a library drawing to path: 0 or -1.  Default: -1.
    int (*save_library)(DrawingRecord* drawing, const char* path);
    // Checks the drawing's scripts after a load: 0, or non-zero when a
    // recompilation failed (the load then fails).  Default: 0.
    int (*check_scripts)(DrawingRecord* drawing);
    // Sends msg with arg to obj's scripted objects, or to every scripted
    // object of the drawing when obj is null: 0, or -1 when an exception was
    // caught.  Default: 0.
    int (*send_to_scripts)(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
    // Stages the drawing's script companions written under the names of
    // the temporary path into the set change that puts the drawing in
    // place (platform/os/osl_set.h), each to be renamed to its name for
    // path (or, when none was written, the one of path to be removed):
    // (set, domain, drawing name, temporary path, path) -> 0 or -1.
    // Default: 0 (no companions).
    int (*stage_script_files)(OslSet* set, const char* domain, const char* name,
                              const char* temp, const char* path);
    // Runs up to slices slices of the script scheduler; failures are raised
    // through uException.  Default: nothing.
    void (*run_scheduler)(int slices);
    // The class procedure of scripted objects (TSO).  Default: creates,
    // copies and destroys an empty TSO and refuses every other message
    // (so a TSO can be neither read nor written).
    ClassProc tso_proc;

    // -- What the animation layer (anim/) asks of the script layer.
    // Adds (add 1) or removes (add 0) the tag cross-references of a
    // scripted object (TSO): its tag variables and triggers.  0, or -1 on
    // failure.  Default: 0 (scripted objects carry no cross-references).
    int (*update_tag_xrefs)(ObjRecord* tso, int add);
    // Replaces every occurrence of old_text by new_text in the script
    // source of the scripted object tso.  0, or -1 when the source cannot
    // be changed.  Default: 0, nothing changed (there is no script).
    int (*replace_in_source)(ObjRecord* tso, const char* old_text, const char* new_text);
    // Appends the script sections of the drawing's scripted objects to the
    // (empty) scratch file at path; gx_export puts them at the end of the
    // interchange file, which is replaced only when this succeeds.  0, or
    // a failure that gx_export returns (the old file then stays).
    // Default: 0, nothing written (no script sections).
    int (*export_drawing_scripts)(DrawingRecord* drawing, const char* path);
    // Reads the script sections of an interchange file into the drawing
    // just imported; its result is the import's.  Default: 0, no scripts
    // read.
    int (*import_drawing_scripts)(DrawingRecord* drawing, const char* path);
    // Reads the script section of a library's export file: its result is
    // the import's.  Default: 0, none read.
    int (*import_library)(const char* domain, const char* library, const char* path);
};

// Answers of GupRuntimeCalls::input_security_class and input_allowed.
enum GupInputAnswer {
    GUP_CLASS_UNRESOLVED = -1,   // input_security_class: the name names no class
    GUP_INPUT_ALLOW = 0,         // input_allowed: write
    GUP_INPUT_ALLOW_BUTTON = 1,  // input_allowed: write a button's set value or text only
    GUP_INPUT_REFUSE_SILENT = -1, // input_allowed: refuse a commit, no log entry
    GUP_INPUT_REFUSE = 2,        // input_allowed: refuse (the default answer)
};

// ---------------------------------------------------------------------------
// Run-time host (the program).  Every entry is optional: a null entry is the
// built-in no-op with the result given (or, for the platform's services at
// the end, the platform's function).

struct GupRuntimeCalls {
    // drw_close, after the background picture: the display system's close
    // of a drawing.  No-op.
    void (*close_drawing)(DrawingRecord* drawing);
    // A named-key entry was added to / dropped from the drawing's display
    // lists.  No-op, 0.
    int (*named_entry_added)(DrawingRecord* drawing, void* entry);
    int (*named_entry_dropped)(DrawingRecord* drawing, void* entry);
    // The display system is idle.  No-op.
    void (*display_idle)(void);
    // The editor made a drawing window; then it gives the option value 16.
    // No-op.
    void (*window_ready)(DrawingRecord* drawing);
    void (*window_option)(DrawingRecord* drawing, int value);
    // Input objects: the security class index of a class name (task, text of
    // attribute 2021): the index (>= 0), or negative when the name names no
    // class (every write of the object is then refused).  Asked only for a
    // name that is not empty.  Default: GUP_CLASS_UNRESOLVED.
    int (*input_security_class)(int task, const char* text);
    // Input objects: may the tag request be written (drawing, request,
    // object, class index, log text)?  GUP_INPUT_ALLOW (0) allows;
    // GUP_INPUT_ALLOW_BUTTON (1) allows only a button's write of a set value
    // or text; GUP_INPUT_REFUSE_SILENT (-1) refuses a commit without a log
    // entry (the text is put back); any other answer refuses (logged).
    // Default: GUP_INPUT_REFUSE.
    int (*input_allowed)(DrawingRecord* drawing, void* request, ObjRecord* obj, int class_index,
                         const char* log_text);
    // Input objects: log an operator action (task, request, 0, message key,
    // log text).  No-op.
    void (*input_log)(int task, void* request, int zero, const char* key, const char* log_text);
    // Called first when an input object commits an entered value.  No-op.
    void (*input_enter)(void);
    // Fills the tag request (a value block) of a connected input tag at the
    // start of a commit (task, tag id, request).  No-op.
    void (*tag_write_request)(int task, void* tag, void* request);
    // A key-down no key binding took (drawing, internal key code, modifier
    // bits & 0x38): 0 when it was consumed.  No-op, 0 (every such key counts
    // as consumed).
    int (*global_key)(DrawingRecord* drawing, int key, int modifiers);
    // Around the device-capability query of a drawing.  No-op.
    void (*device_info)(DrawingRecord* drawing);
    void (*device_info_end)(void);
    // The drawing primitives are idle.  No-op.
    void (*drawing_idle)(void);
    // drw_load, after the scripts are checked: the run-time screen step.
    // No-op.
    void (*runtime_screen)(DrawingRecord* drawing);

    // -- The platform's services graphics uses at these points; no program
    // gives them (a test stands in for them to drive or record them).
    // The state of a key (0x8000 down, 0x1 toggled).  Default: gui_key_state.
    int (*key_state)(int vk);
    // The beep of a key a text object declined.  Default: gr_beep.
    void (*declined_key_beep)(DrawingRecord* drawing);
    // The wait of a momentary button released early (ms).  Default:
    // osl_sleep_ms.
    void (*momentary_sleep)(int ms);
};

// ---------------------------------------------------------------------------
// Installing

// Install a layer's record (copied).  GUP_OK; GUP_E_MISSING when a required
// entry is null (the record in force stays; *missing gets the entry's name
// when missing is not null); GUP_E_ARG for a null record.
int gup_install_anim(const GupAnimCalls* calls, const char** missing);
int gup_install_script(const GupScriptCalls* calls, const char** missing);
int gup_install_runtime(const GupRuntimeCalls* calls, const char** missing);

// Puts every layer back to its built-in defaults (not installed); for tests.
void gup_reset(void);

// The records in force (complete: every entry callable).
const GupAnimCalls& gup_anim(void);
const GupScriptCalls& gup_script(void);
const GupRuntimeCalls& gup_runtime(void);

// 1 when the layer's record was installed, else 0.
int gup_installed(GupLayer layer);

// One entry as gup_walk reports it.
struct GupEntryInfo {
    GupLayer layer;   // the layer
    const char* name; // the entry's field name ("check_scripts" ...)
    int required;     // 1 required, 0 optional
    int set;          // 1 when the layer's own function is in place, 0 the default
};

// Calls visit for every entry of every record, layer by layer in GupLayer
// order and in field order.
void gup_walk(void (*visit)(const GupEntryInfo* entry, void* context), void* context);

// The name of the first layer not installed ("anim", "script", "runtime")
// or of the first required entry still at its default, or null when every
// layer is installed with every required entry set.
const char* gup_first_missing(void);

// The layer's name as gup_first_missing gives it.
const char* gup_layer_name(GupLayer layer);
