// scr_inspect: questions about the variables of a compiled script, and the
// variables section of the documentation report.
//
// The engine is asked through a private inspection instance (mode 2, n 4)
// with the object model registered, so that the shared instance that runs
// scripts is never involved.  ScriptInspector walks the variables of a
// script in one sequence: the globals, the module's privates, then the
// locals (parameters first) of each procedure in text order.
//
// States of ScriptInspector (SCR_INSP_*): 0 start, 1 globals, 2 privates,
// 3 locals of the current procedure, 4 finished.  A new inspector is in
// state 4 with no instance and no script.
//
// The report texts are the tsr_ keys of the catalogue "grobj"; type names are
// tsr_ebtype<NAME> by the type code, the class name for an object variable.
#pragma once

#include <cstdint>

#include "base/uobject.h"
#include "script/scr_code.h"

enum {
    SCR_INSP_START = 0,    // before the first variable
    SCR_INSP_GLOBALS = 1,  // delivering global variables
    SCR_INSP_PRIVATES = 2, // delivering module private variables
    SCR_INSP_LOCALS = 3,   // delivering the locals of the current procedure
    SCR_INSP_DONE = 4,     // finished (or closed)
};

// Scopes answered by ScriptInspector::scope.
enum { SCR_SCOPE_GLOBAL = 0, SCR_SCOPE_PRIVATE = 1, SCR_SCOPE_LOCAL = 2, SCR_SCOPE_NONE = 3 };

class ScriptInspector : public uObject {
public:
    // State 4, no instance; allocates its two records (gro_nomem).
    ScriptInspector();
    ScriptInspector(const ScriptInspector&) = delete;
    ScriptInspector& operator=(const ScriptInspector&) = delete;
    // Closes and frees the records.
    ~ScriptInspector() override;

    // Resets and closes, then makes the inspection instance, registers the
    // object model and makes the engine script of code.  0, or -1 when the
    // instance or the registration fails or no script is made; the
    // exceptions of making the script (CompiledScript::make_script) pass
    // on after everything made here was released.  State 0 after success.
    int open(const CompiledScript& code);
    // Destroys the script, unregisters the object model, destroys the
    // instance; state 4.
    void close();
    // Ends open enumerations; state 0.
    void reset();

    // reset, then next.
    int first();
    // One step: 0 while a variable is delivered (into the held variable
    // record), -1 at the end (and on every call after it until reset).
    int next();

    // Copies the held variable record into rec (SCR_VARREC_SIZE bytes): 0,
    // or -1 in state 0 or without a script.
    int get_variable(uint8_t* rec) const;
    // Copies the current procedure's record into rec: 0 in state 3, else -1.
    int get_procedure(uint8_t* rec) const;
    // SCR_SCOPE_GLOBAL, _PRIVATE, _LOCAL by the state; SCR_SCOPE_NONE otherwise.
    int scope() const;
    // 0 when the script declares name at module level (kvb_find_variable;
    // rec, which may be null, receives its record), else -1.
    int find(const char* name, uint8_t* rec);
    // As next, starting with the locals of the procedure of that exact name;
    // -1 (state 4) when the script has none of that name.
    int select_procedure(const char* name);

    int state() const { return state_; }
    kvb_script* script() const { return script_; }

private:
    void end_variables();
    void end_procedures();
    int open_variables(int32_t scope); // 1 when a first variable was delivered
    int next_procedure();              // 1 when another procedure became current

    int state_ = SCR_INSP_DONE;      // SCR_INSP_*
    kvb_engine* engine_ = nullptr;   // the inspection instance
    kvb_script* script_ = nullptr;   // the engine script
    kvb_enum* variables_ = nullptr;  // open variable enumeration
    kvb_enum* procedures_ = nullptr; // open procedure enumeration
    int locals_started_ = 0;         // the current procedure's locals were asked for
    uint8_t* variable_ = nullptr;    // the last variable delivered
    uint8_t* procedure_ = nullptr;   // the current procedure
};

// Makes an inspection instance with the object model registered; null when
// either fails (nothing is left made).
kvb_engine* scr_new_inspection_engine(void);
// Unregisters the object model and destroys the instance (null ignored).
void scr_free_inspection_engine(kvb_engine* engine);

// The type name of a variable record's type code (not 13): the catalogue text
// of tsr_ebtype<NAME>.
const char* scr_type_name(int type_code);
