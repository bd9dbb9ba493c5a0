// scr_code: CompiledScript and the engine layer beneath it.
#include "script/scr_code.h"

#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/host.h"
#include "base/uexception.h"
#include "base/ustring.h"
#include "platform/os/osl_bytes.h"
#include "script/scr_engine.h"

namespace {

// The cast to unsigned keeps the bit pattern, so the marker -1 goes out as four 0xFF bytes and
// read_i32 turns them back into -1.
void write_i32(uStreamFile& s, int32_t v) {
    uint8_t b[4];
    osl_put32(b, static_cast<uint32_t>(v));
    s.write(b, 4);
}
int32_t read_i32(uStreamFile& s) {
    uint8_t b[4];
    s.read(b, 4);
    return static_cast<int32_t>(osl_get_u32(b));
}

// Closes the stream and raises -3 gro_badfile with its path.
[[noreturn]] void bad_record(uStreamFile& s) {
    // The path is copied before the close, so the message does not depend on what a closed stream
    // still holds.
    uString path(s.path());
    s.close();
    uRaiseKey(UEX_FILE, "gro_badfile", path.c_str());
}

// The single static blocks handed to the engine.
kvb_compile_params g_compile_block;
kvb_entry g_entry_block;
// Room for three records, the largest count scr_arg_types_block fills. Its callers share this
// block, so a later call overwrites what an earlier one returned.
uint8_t g_arg_types[3 * SCR_ARGREC_SIZE];

// Fills the shared entry block from a cleared state, so no field of an earlier call survives. The
// argument types are passed on as a pointer only: the caller's array must stay alive until the
// engine call returns.
void load_entry(const kvb_entry* src) {
    g_entry_block = kvb_entry{};
    std::memcpy(g_entry_block.name, src->name, sizeof g_entry_block.name);
    // The copy takes the whole array without looking for a terminator; this zero limits the name
    // to 80 characters.
    g_entry_block.name[SCR_NAME_MAX] = 0;
    g_entry_block.check = src->check;
    g_entry_block.arg_count = src->arg_count;
    g_entry_block.arg_types = src->arg_types;
    g_entry_block.result_type = src->result_type;
}

} // namespace

// ---- CompiledScript -------------------------------------------------------------

CompiledScript::CompiledScript(const CompiledScript& src) : uObject(src) {
    // code_ is already null here through its member initialiser, which assign relies on when it
    // frees the old code.
    assign(src.code_, src.size_, src.prologue_lines_, src.version_);
}

CompiledScript& CompiledScript::operator=(const CompiledScript& src) {
    if (this != &src) {
        assign(src.code_, src.size_, src.prologue_lines_, src.version_);
    }
    return *this;
}

CompiledScript::~CompiledScript() {
    std::free(code_);
}

uObject* CompiledScript::clone() const {
    return uNew<CompiledScript>(*this);
}

// The copy is made before the old code is freed, so running out of memory leaves the object as it
// was. Null code or a length of 0 gives an empty object with line count 0, but the version is
// still taken over.
void CompiledScript::assign(const void* code, uint32_t n, int32_t prologue_lines,
                            uint16_t version) {
    void* copy = nullptr;
    if (code != nullptr && n > 0) {
        copy = std::malloc(n);
        if (copy == nullptr) {
            uRaiseNoMemory();
        }
        std::memcpy(copy, code, n);
    }
    std::free(code_);
    code_ = copy;
    size_ = copy != nullptr ? n : 0;
    prologue_lines_ = copy != nullptr ? prologue_lines : 0;
    version_ = version;
}

void CompiledScript::set_code(const void* code, int32_t prologue_lines) {
    // Clearing first means code must not be this object's own code(): it would be freed before the
    // engine reads it. When nothing is kept, version_ stays as it was.
    clear();
    if (code == nullptr) {
        return;
    }
    uint32_t n = static_cast<uint32_t>(kvb_control(code, 0, 0, nullptr));
    if (n == 0) {
        return;
    }
    assign(code, n, prologue_lines, SCR_CODE_VERSION);
}

void CompiledScript::clear() {
    std::free(code_);
    code_ = nullptr;
    size_ = 0;
    prologue_lines_ = 0;
}

// The object is emptied first and its fields are set only after the whole record has been read, so
// a failure halfway leaves it without code rather than with a partial record.
void CompiledScript::read(uStreamFile& stream) {
    clear();
    int32_t first = read_i32(stream);
    uint16_t version = SCR_CODE_VERSION_OLD;
    uint32_t n = static_cast<uint32_t>(first);
    // A first field of -1 means a version and a size follow. Any other value is itself the size:
    // 500 is 500 bytes of code in the old layout, version 1.
    if (first == SCR_CODE_MARKER) {
        uint8_t b[4];
        stream.read(b, 2);
        version = osl_get_u16(b);
        stream.read(b, 4);
        n = osl_get_u32(b);
    }
    // The stored size must fit in what is left (the line count follows).
    int64_t left = stream.remaining();
    // Four bytes must remain for the line count: with 104 bytes left, a size of 100 passes and 101
    // is refused. The upper limit keeps the size within the int that read takes, and also catches
    // a negative first field other than -1.
    if (left < 0 || n > 0x7FFFFFFF || static_cast<int64_t>(n) > left - 4) {
        bad_record(stream);
    }
    void* code = nullptr;
    if (n > 0) {
        code = std::malloc(n);
        if (code == nullptr) {
            uRaiseNoMemory();
        }
        try {
            stream.read(code, static_cast<int>(n));
        } catch (...) {
            // The buffer does not belong to the object yet, so it has to be freed here before the
            // exception goes on.
            std::free(code);
            throw;
        }
    }
    int32_t lines = 0;
    try {
        lines = read_i32(stream);
    } catch (...) {
        std::free(code);
        throw;
    }
    // The buffer is handed over without another copy; clear has already released the old one.
    code_ = code;
    size_ = n;
    prologue_lines_ = lines;
    version_ = version;
}

// Writes the marker layout for every version, so an old record comes out with a marker and version
// 1 and reads back as version 1. Ten bytes of code take 4 + 2 + 4 + 10 + 4 = 24 bytes.
void CompiledScript::write(uStreamFile& stream) const {
    write_i32(stream, SCR_CODE_MARKER);
    uint8_t b[4];
    b[0] = static_cast<uint8_t>(version_);
    b[1] = static_cast<uint8_t>(version_ >> 8);
    stream.write(b, 2);
    osl_put32(b, code_ != nullptr ? size_ : 0);
    stream.write(b, 4);
    if (code_ != nullptr && size_ > 0) {
        stream.write(code_, static_cast<int>(size_));
    }
    write_i32(stream, prologue_lines_);
}

kvb_script* CompiledScript::make_script(kvb_engine* engine) const {
    if (code_ == nullptr) {
        uRaiseKey(UEX_INVARG, "gro_invnullexe", nullptr);
    }
    int32_t error = 0;
    char text[256] = {};
    // The engine is told 255 of the 256 zeroed bytes, which leaves the last one as a terminator.
    kvb_script* script = scr_create_script(engine, code_, size_, &error, text, 255);
    if (error != 0 || script == nullptr) {
        kvb_destroy_script(script);
        char what[64];
        // The doubled percent sign leaves a %s in the result: error 7 gives "create script err #
        // 7" and a line with %s, which host_report_error fills with the engine's text.
        fmt_snprintf(what, sizeof what, "create script err # %d\n %%s", static_cast<int>(error));
        host_report_error(what, text);
        scr_raise_key(UEX_INVARG, "gro_errmkscript", "ds", static_cast<int>(error), text);
    }
    return script;
}

int CompiledScript::check_entry(kvb_entry* entry) const {
    if (code_ == nullptr) {
        return -1;
    }
    return scr_check_entry(code_, size_, entry);
}

int CompiledScript::procedure_line(const char* name) const {
    if (code_ == nullptr || name == nullptr) {
        return -1;
    }
    uint8_t rec[SCR_PROCREC_SIZE] = {};
    kvb_enum* en = scr_first_procedure(code_, size_, rec);
    int line = -1;
    // Opening the enumeration already delivers the first record, so the loop examines rec before
    // it asks for the next one.
    for (int more = en != nullptr; more; more = scr_next_procedure(en, rec)) {
        if (uStrICompare(scr_procedure_name(rec), name) == 0) {
            line = scr_procedure_first_line(rec) - prologue_lines_;
            break;
        }
    }
    // A match leaves the loop by break, so the enumeration is ended here whether or not the name
    // was found.
    kvb_end_enumeration(en);
    return line;
}

// ---- the engine layer -------------------------------------------------------------

int32_t scr_compile_source(kvb_engine* engine, const char* text, void** code) {
    if (text == nullptr) {
        return -1;
    }
    g_compile_block = kvb_compile_params{};
    g_compile_block.mode = 1;
    g_compile_block.flags |= 0x1000;
    g_compile_block.text = text;
    g_compile_block.engine = engine;
    // The mask keeps engine results within 0 to 65535, so they cannot be confused with the -1 for
    // missing text. On a failure *code is not written.
    int32_t r = kvb_compile(&g_compile_block) & 0xFFFF;
    if (r == KVB_OK && code != nullptr) {
        *code = g_compile_block.code;
    } else if (r == KVB_OK) {
        // A caller that wants only the result passes a null code; the compiled block then has no
        // owner and is released here.
        kvb_free(g_compile_block.code);
    }
    // The static block outlives the call and must not keep a pointer to code that now belongs to
    // the caller or is freed.
    g_compile_block.code = nullptr;
    return r;
}

kvb_script* scr_create_script(kvb_engine* engine, const void* code, size_t size, int32_t* error,
                              char* text, int capacity) {
    return kvb_create_script(engine, code, size, error, text, capacity);
}

int scr_check_entry(const void* code, size_t size, kvb_entry* entry) {
    load_entry(entry);
    int r = kvb_check_entry_point(code, size, &g_entry_block);
    // Only the check field goes back to the caller. scr_create_thread loads it again from the same
    // entry, so a value set here travels on to the engine.
    entry->check = g_entry_block.check;
    return r;
}

kvb_thread* scr_create_thread(kvb_script* script, kvb_entry* entry, int reserved, int32_t* error) {
    load_entry(entry);
    return kvb_create_thread(script, &g_entry_block, reserved, error);
}

kvb_enum* scr_first_procedure(const void* code, size_t size, uint8_t* rec) {
    return kvb_first_procedure(code, size, rec);
}

int scr_next_procedure(kvb_enum* en, uint8_t* rec) {
    // A null enumeration counts as one at its end, so a loop may start from a failed first call.
    return en != nullptr && kvb_next_procedure(en, rec) != 0 ? 1 : 0;
}

kvb_enum* scr_first_procedure_rec(kvb_script* script, uint8_t* rec) {
    return script != nullptr ? kvb_first_procedure(script, rec) : nullptr;
}

int scr_next_procedure_rec(kvb_enum* en, uint8_t* rec) {
    return scr_next_procedure(en, rec);
}

const uint8_t* scr_arg_types_block(int arg_count) {
    std::memset(g_arg_types, 0, sizeof g_arg_types);
    const int three[] = {KVB_INTEGER, KVB_LONG, KVB_LONG};
    const int two[] = {KVB_LONG, KVB_LONG};
    const int* types = arg_count == 3 ? three : two;
    int n = arg_count == 3 ? 3 : 2;
    for (int i = 0; i < n; i++) {
        // The type is a 16-bit field, low byte first, at the start of each record. With 83-byte
        // records the three types lie at bytes 0, 83 and 166.
        g_arg_types[i * SCR_ARGREC_SIZE] = static_cast<uint8_t>(types[i]);
        g_arg_types[i * SCR_ARGREC_SIZE + 1] = 0;
    }
    return g_arg_types;
}

// Each output may be null when the caller does not need it. The type word and the parameter flag
// are sign-extended, while the class reference stays unsigned.
void scr_variable_fields(const uint8_t* rec, int* type_word, int* class_ref, int* param_flag) {
    if (type_word != nullptr) {
        *type_word = static_cast<int16_t>(osl_get_u16(rec));
    }
    if (class_ref != nullptr) {
        *class_ref = osl_get_u16(rec + 2);
    }
    if (param_flag != nullptr) {
        *param_flag = static_cast<int16_t>(osl_get_u16(rec + 4));
    }
}

const char* scr_variable_name(const uint8_t* rec) {
    // The pointer leads into the record and lives as long as it does. From byte 12 to the end of
    // the 93 bytes there is room for 80 characters and a terminator.
    return reinterpret_cast<const char*>(rec + 12);
}

const char* scr_procedure_name(const uint8_t* rec) {
    return reinterpret_cast<const char*>(rec);
}

int scr_procedure_first_line(const uint8_t* rec) {
    // The field lies at an odd offset, so it is read through the byte reader and not through a
    // cast pointer.
    return osl_get_u16(rec + 87);
}

int scr_procedure_last_line(const uint8_t* rec) {
    return osl_get_u16(rec + 89);
}

int32_t scr_procedure_scope(const uint8_t* rec) {
    return static_cast<int32_t>(osl_get_u32(rec + 91));
}

void scr_copy_variable_record(uint8_t* dst, const uint8_t* src) {
    std::memcpy(dst, src, SCR_VARREC_SIZE);
}

void scr_copy_procedure_record(uint8_t* dst, const uint8_t* src) {
    std::memcpy(dst, src, SCR_PROCREC_SIZE);
}

uint8_t* scr_new_variable_record(void) {
    // Zero filling makes the name an empty terminated string before anything is copied in.
    void* p = std::calloc(1, SCR_VARREC_SIZE);
    if (p == nullptr) {
        uRaiseNoMemory();
    }
    return static_cast<uint8_t*>(p);
}

uint8_t* scr_new_procedure_record(void) {
    void* p = std::calloc(1, SCR_PROCREC_SIZE);
    if (p == nullptr) {
        uRaiseNoMemory();
    }
    return static_cast<uint8_t*>(p);
}

void scr_free_record(uint8_t* rec) {
    std::free(rec);
}
