// Fuzz target for the compiled-code records of script companion files: the
// input is the content of a stream file after its header, or, when it
// begins with 'B', a BASIC text to compile (up to the first NUL) followed by
// damage applied to its code: pairs of position and value bytes XORed into
// the blob, which is then stored as one record.  Records are read
// until the content runs out; each one either fails with the file failure
// (-3) or gives code whose procedures, entry check and variables are asked
// of the engine, which must refuse damaged code without reading beyond it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/uexception.h"
#include "base/ufile.h"
#include "base/ustream.h"
#include "fuzz/fuzz_scratch.h"
#include "script/scr_code.h"
#include "script/scr_engine.h"
#include "script/scr_inspect.h"
#include "tests/support/testhost.h"

namespace {

void ask_about(const CompiledScript& cs, kvb_engine* engine) {
    cs.procedure_line("Main");
    kvb_entry e{};
    e.name[0] = 'M';
    cs.check_entry(&e);
    try {
        kvb_script* s = cs.make_script(engine);
        kvb_destroy_script(s);
        ScriptInspector in;
        if (in.open(cs) == 0) {
            for (int r = in.first(), i = 0; r == 0 && i < 10000; r = in.next(), i++) {
            }
        }
    } catch (...) {
        if (uException::check() != 1 || uException::code() != -6) {
            abort();
        }
    }
}

// The stream content for a 'B' input: one record of damaged compiled code.
std::string damaged_record(const uint8_t* data, size_t size, kvb_engine* engine) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t end = text.find('\0');
    std::string damage = end == std::string::npos ? "" : text.substr(end + 1);
    text = text.substr(0, end);
    void* code = nullptr;
    if (scr_compile_source(engine, text.c_str(), &code) != KVB_OK) {
        return "";
    }
    uint32_t n = static_cast<uint32_t>(kvb_control(code, 0, 0, nullptr));
    std::string blob(static_cast<const char*>(code), n);
    kvb_free(code);
    for (size_t i = 0; n > 0 && i + 1 < damage.size(); i += 2) {
        blob[(static_cast<uint8_t>(damage[i]) * 257u + i) % n] ^= damage[i + 1];
    }
    std::string rec = "\xff\xff\xff\xff\x04";
    rec += '\0';
    for (int k = 0; k < 4; k++) {
        rec += static_cast<char>(n >> (8 * k));
    }
    return rec + blob + std::string(4, '\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static kvb_engine* engine = scr_new_inspection_engine();
    static const std::string file = fuzz_scratch_file("f.gc");
    const int32_t id = 5;
    std::string content;
    if (size > 0 && data[0] == 'B') {
        content = damaged_record(data + 1, size - 1, engine);
    } else {
        content.assign(reinterpret_cast<const char*>(data), size);
    }
    uException::reset();
    try {
        uStreamFile w;
        w.open(id, file.c_str(), 0);
        if (!content.empty()) {
            w.write(content.data(), static_cast<int>(content.size()));
        }
        w.close();
    } catch (...) {
        abort();
    }
    try {
        uStreamFile s;
        s.open(id, file.c_str(), 1);
        for (int i = 0; i < 100 && s.remaining() > 0; i++) {
            CompiledScript cs;
            cs.read(s);
            ask_about(cs, engine);
        }
        s.close();
    } catch (...) {
        if (uException::check() != 1 || uException::code() != -3) {
            abort();
        }
    }
    unlink(file.c_str());
    return 0;
}
