// scr_inspect: ScriptInspector and the variables report of CompiledScript.
#include "script/scr_inspect.h"

#include <cstring>

#include "base/fmt.h"
#include "base/uexception.h"
#include "base/ufile.h"
#include "base/ustring.h"
#include "script/scr_engine.h"

// ---- inspection instances ----------------------------------------------------------

kvb_engine* scr_new_inspection_engine(void) {
    int32_t error = 0;
    kvb_engine* engine = kvb_create_engine(2, 0, &error, 0, 4);
    // An instance that comes back together with an error code counts as a failure too and is
    // destroyed here.
    if (engine == nullptr || error != 0) {
        kvb_destroy_engine(engine);
        return nullptr;
    }
    // Callers rely on the object model being there, so a failed registration gives null instead of
    // a half-prepared instance.
    if (scr_setup_extensions_impl(engine, scr_extension_dispatch) != 0) {
        kvb_destroy_engine(engine);
        return nullptr;
    }
    return engine;
}

void scr_free_inspection_engine(kvb_engine* engine) {
    if (engine == nullptr) {
        return;
    }
    // Unregistering works on the instance, so it has to come before the destroy.
    scr_cleanup_extensions_impl(engine);
    kvb_destroy_engine(engine);
}

const char* scr_type_name(int type_code) {
    static const char* const keys[16] = {
        "tsr_ebtypeEMPTY",   "tsr_ebtypeNULL",      "tsr_ebtypeINTEGER",  "tsr_ebtypeLONG",
        "tsr_ebtypeSINGLE",  "tsr_ebtypeDOUBLE",    "tsr_ebtypeCURRENCY", "tsr_ebtypeDATE",
        "tsr_ebtypeSTRING",  "tsr_ebtypeOLEOBJECT", "tsr_ebtypeERROR",    "tsr_ebtypeBOOLEAN",
        "tsr_ebtypeVARIANT", "tsr_ebtypeOBJECT",    "tsr_ebtypeDIALOG",   "tsr_ebtypeUSERDEF"};
    // The mask keeps the index inside the 16 entries and drops the higher bits of a full type
    // word: 0x12 & 0xF is 2, which gives the INTEGER text.
    return uMsgText(keys[type_code & 0xF]);
}

// ---- ScriptInspector ---------------------------------------------------------------

ScriptInspector::ScriptInspector() {
    variable_ = scr_new_variable_record();
    // An object whose constructor throws gets no destructor call, so the first record must be
    // freed here when the second cannot be made.
    try {
        procedure_ = scr_new_procedure_record();
    } catch (...) {
        scr_free_record(variable_);
        throw;
    }
}

ScriptInspector::~ScriptInspector() {
    // Comes before the records are freed, because open enumerations were started with these two
    // records.
    close();
    scr_free_record(variable_);
    scr_free_record(procedure_);
}

int ScriptInspector::open(const CompiledScript& code) {
    reset();
    close();
    engine_ = scr_new_inspection_engine();
    if (engine_ == nullptr) {
        return -1;
    }
    try {
        script_ = code.make_script(engine_);
    } catch (...) {
        uException::check();
        // Releases the instance before the exception goes on, so a failed open leaves the
        // inspector in state 4, like a closed one.
        close();
        uException::throw_current();
    }
    if (script_ == nullptr) {
        close();
        return -1;
    }
    // close left state 4 above; the walk may start only now that a script exists.
    state_ = SCR_INSP_START;
    return 0;
}

void ScriptInspector::close() {
    // Releases in the reverse order of making: the enumerations run over the script, and the
    // script was made in the instance. Each pointer is set to null, so closing again, as the
    // destructor does after an explicit close, frees nothing twice.
    end_variables();
    end_procedures();
    kvb_destroy_script(script_);
    script_ = nullptr;
    scr_free_inspection_engine(engine_);
    engine_ = nullptr;
    state_ = SCR_INSP_DONE;
}

void ScriptInspector::end_variables() {
    kvb_end_enumeration(variables_);
    variables_ = nullptr;
}

void ScriptInspector::end_procedures() {
    kvb_end_enumeration(procedures_);
    procedures_ = nullptr;
    locals_started_ = 0;
}

void ScriptInspector::reset() {
    end_variables();
    end_procedures();
    // Set without looking at script_: a reset after close also gives state 0, and the script_
    // tests in next and get_variable then answer -1.
    state_ = SCR_INSP_START;
}

int ScriptInspector::first() {
    reset();
    return next();
}

int ScriptInspector::open_variables(int32_t scope) {
    // Only one variable enumeration is held at a time; the old one must be ended before its
    // pointer is overwritten.
    end_variables();
    variables_ = kvb_first_variable(script_, scope, variable_);
    return variables_ != nullptr ? 1 : 0;
}

int ScriptInspector::next_procedure() {
    end_variables();
    // The new procedure's locals have not been asked for yet; next opens them when it finds this
    // at 0.
    locals_started_ = 0;
    if (procedures_ != nullptr && kvb_next_procedure(procedures_, procedure_) != 0) {
        return 1;
    }
    end_procedures();
    state_ = SCR_INSP_DONE;
    return 0;
}

int ScriptInspector::next() {
    if (script_ == nullptr) {
        return -1;
    }
    // A round that delivers nothing moves the state on and goes round again, so empty scopes are
    // passed over within one call. With no globals and one private, the first call goes from START
    // to GLOBALS, finds no enumeration there, goes to PRIVATES and returns 0 with the private.
    for (;;) {
        switch (state_) {
        case SCR_INSP_START:
            // The state changes before the scope is opened, so that scope() already fits the
            // variable this call delivers.
            state_ = SCR_INSP_GLOBALS;
            if (open_variables(KVB_SCOPE_GLOBAL)) {
                return 0;
            }
            break;
        case SCR_INSP_GLOBALS:
            if (variables_ != nullptr && kvb_next_variable(variables_, variable_) != 0) {
                return 0;
            }
            state_ = SCR_INSP_PRIVATES;
            if (open_variables(KVB_SCOPE_PRIVATE)) {
                return 0;
            }
            break;
        case SCR_INSP_PRIVATES:
            if (variables_ != nullptr && kvb_next_variable(variables_, variable_) != 0) {
                return 0;
            }
            // Only the procedure record is filled in this step; the first local is fetched in the
            // next round, in state LOCALS. A script without procedures goes straight to DONE.
            end_variables();
            procedures_ = kvb_first_procedure(script_, procedure_);
            locals_started_ = 0;
            state_ = procedures_ != nullptr ? SCR_INSP_LOCALS : SCR_INSP_DONE;
            break;
        case SCR_INSP_LOCALS:
            // An open enumeration is continued; without one, the locals of the current procedure
            // are asked for once, with locals_started_ as the mark.
            if (variables_ != nullptr) {
                if (kvb_next_variable(variables_, variable_) != 0) {
                    return 0;
                }
            } else if (!locals_started_) {
                locals_started_ = 1;
                if (open_variables(scr_procedure_scope(procedure_))) {
                    return 0;
                }
            }
            // Reached when the current procedure has no further local. If no procedure follows
            // either, this sets DONE and the next round returns -1.
            next_procedure();
            break;
        default:
            return -1;
        }
    }
}

int ScriptInspector::get_variable(uint8_t* rec) const {
    // In state 0 no variable has been delivered since the reset. After the end of the walk the
    // call still answers 0 from the held record, until close drops the script.
    if (state_ == SCR_INSP_START || script_ == nullptr || rec == nullptr) {
        return -1;
    }
    scr_copy_variable_record(rec, variable_);
    return 0;
}

int ScriptInspector::get_procedure(uint8_t* rec) const {
    if (state_ != SCR_INSP_LOCALS || rec == nullptr) {
        return -1;
    }
    scr_copy_procedure_record(rec, procedure_);
    return 0;
}

int ScriptInspector::scope() const {
    switch (state_) {
    case SCR_INSP_GLOBALS:
        return SCR_SCOPE_GLOBAL;
    case SCR_INSP_PRIVATES:
        return SCR_SCOPE_PRIVATE;
    case SCR_INSP_LOCALS:
        return SCR_SCOPE_LOCAL;
    default:
        return SCR_SCOPE_NONE;
    }
}

int ScriptInspector::find(const char* name, uint8_t* rec) {
    if (script_ == nullptr || name == nullptr) {
        return -1;
    }
    // Asks the engine directly, so neither the state of a running walk nor its held record is
    // touched.
    return kvb_find_variable(script_, name, rec) == 1 ? 0 : -1;
}

int ScriptInspector::select_procedure(const char* name) {
    if (script_ == nullptr || name == nullptr) {
        return -1;
    }
    // Gives up a walk in progress; the search then uses the same procedure enumeration and record
    // as next, so the walk can go on from the match.
    reset();
    procedures_ = kvb_first_procedure(script_, procedure_);
    for (int more = procedures_ != nullptr; more;
         more = kvb_next_procedure(procedures_, procedure_)) {
        // The comparison respects case, unlike the leave_out test of the variables report.
        if (std::strcmp(scr_procedure_name(procedure_), name) == 0) {
            state_ = SCR_INSP_LOCALS;
            locals_started_ = 0;
            // next does not stop at the end of this procedure: if it has no locals, the first
            // local of a later procedure is delivered. get_procedure tells which procedure the
            // variable belongs to.
            return next();
        }
    }
    end_procedures();
    state_ = SCR_INSP_DONE;
    return -1;
}

// ---- the variables report ------------------------------------------------------------

namespace {

// One write per line, so that a report file that adds missing line ends
// (UTF_ADD_NEWLINE) gets no empty line after each.
void put_line(uTextFile& report, const char* text) {
    uString line(text);
    line += '\n';
    report.puts(line.c_str());
}

void put_key(uTextFile& report, const char* key) {
    put_line(report, uMsgText(key));
}

// Everything the report made, released on every path.
struct ReportParts {
    kvb_engine* engine = nullptr;
    kvb_script* script = nullptr;
    uint8_t* variable = nullptr;
    uint8_t* procedure = nullptr;
    // The script goes before the instance it was made in. Members still null, after an early
    // raise, are passed on as null.
    ~ReportParts() {
        scr_free_record(variable);
        scr_free_record(procedure);
        kvb_destroy_script(script);
        scr_free_inspection_engine(engine);
    }
};

// The lines of one scope's variables; 0 when it has none.
int write_scope(uTextFile& report, kvb_script* script, int32_t scope, uint8_t* rec) {
    kvb_enum* en = kvb_first_variable(script, scope, rec);
    int count = 0;
    try {
        // The engine refills the same record at each step, so a line has to be written before the
        // next variable is fetched.
        for (int more = en != nullptr; more; more = kvb_next_variable(en, rec)) {
            CompiledScript::write_variable_line(report, script, rec);
            count++;
        }
    } catch (...) {
        // A raise while a line is written must not leave the enumeration open, since the script it
        // runs over is destroyed during unwinding.
        kvb_end_enumeration(en);
        throw;
    }
    kvb_end_enumeration(en);
    return count;
}

} // namespace

void CompiledScript::write_variables_report(uTextFile& report, const char* leave_out) const {
    put_key(report, "tsr_variables");
    // Without compiled code the section consists of the heading and this one line, and no instance
    // is made.
    if (code_ == nullptr) {
        put_key(report, "tsr_cantcompvars");
        return;
    }
    ReportParts parts;
    parts.engine = scr_new_inspection_engine();
    if (parts.engine == nullptr) {
        uRaiseKey(UEX_SCRIPT, "tsr_errrptvars", nullptr);
    }
    try {
        parts.script = make_script(parts.engine);
    } catch (...) {
        uException::check();
        // Whatever make_script raised is replaced by the report's own error text. The heading is
        // already in the report by then.
        uRaiseKey(UEX_SCRIPT, "tsr_errrptvars", nullptr);
    }
    parts.variable = scr_new_variable_record();
    parts.procedure = scr_new_procedure_record();

    put_key(report, "tsr_globalvars");
    if (write_scope(report, parts.script, KVB_SCOPE_GLOBAL, parts.variable) == 0) {
        put_key(report, "tsr_noglobalvars");
    }
    put_key(report, "tsr_privatevars");
    if (write_scope(report, parts.script, KVB_SCOPE_PRIVATE, parts.variable) == 0) {
        put_key(report, "tsr_noprivatevars");
    }
    // This enumeration is not part of ReportParts, so it is ended by hand on both ways out, before
    // parts destroys the script.
    kvb_enum* procs = kvb_first_procedure(parts.script, parts.procedure);
    try {
        for (int more = procs != nullptr; more; more = kvb_next_procedure(procs, parts.procedure)) {
            const char* name = scr_procedure_name(parts.procedure);
            // Case is ignored here. A procedure left out gets neither a heading nor variable
            // lines.
            if (leave_out != nullptr && uStrICompare(name, leave_out) == 0) {
                continue;
            }
            char line[uException::TEXT_MAX + 1];
            put_line(report, scr_format_key(line, sizeof line, "tsr_procvars", "s", name));
            if (write_scope(report, parts.script, scr_procedure_scope(parts.procedure),
                            parts.variable) == 0) {
                put_key(report, "tsr_nolocalvars");
            }
        }
    } catch (...) {
        kvb_end_enumeration(procs);
        throw;
    }
    kvb_end_enumeration(procs);
}

void CompiledScript::write_variable_line(uTextFile& report, kvb_script* script, uint8_t* rec) {
    int type_word = 0;
    int class_ref = 0;
    int param = 0;
    scr_variable_fields(rec, &type_word, &class_ref, &param);
    char name[SCR_NAME_MAX + 1];
    // The name is copied out first because the class name lookup below overwrites the record's
    // name field. The extra byte ends a name that fills all SCR_NAME_MAX characters.
    std::memcpy(name, scr_variable_name(rec), SCR_NAME_MAX);
    name[SCR_NAME_MAX] = 0;
    const char* type_name = nullptr;
    if ((type_word & 0xF) == KVB_OBJECT) {
        // The engine writes the class name into the record's name field.
        type_name = kvb_object_class_name(script, static_cast<uint16_t>(class_ref), rec) != 0
                        ? scr_variable_name(rec)
                        : scr_type_name(KVB_OBJECT);
    } else {
        type_name = scr_type_name(type_word);
    }
    // The array mark only chooses the sentence; the type named in it is the one in the low four
    // bits.
    const char* key = (type_word & KVB_TYPE_ARRAY) != 0 ? "tsr_arrayvarinfo" : "tsr_varinfo";
    char line[uException::TEXT_MAX + 1];
    scr_format_key(line, sizeof line, key, "ss", name, type_name);
    if (param != 0) {
        // The parameter note is added behind the text already in the buffer and cut to the space
        // left there.
        std::size_t n = std::strlen(line);
        fmt_snprintf(line + n, sizeof line - n, "%s", uMsgText("tsr_varisparameter"));
    }
    put_line(report, line);
}
