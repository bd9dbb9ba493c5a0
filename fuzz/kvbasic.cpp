// Fuzz target of the BASIC engine: compiles the input as a script (with the
// display programs' object model) and, when it compiles, inspects the code:
// script, variables of every scope, procedures, entry checks.
#include "outside/kvbasic/kvb.h"
#include "outside/kvbasic/kvb_model.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include "tests/support/testhost.h"

namespace {
kvb_engine* engine() {
    static kvb_engine* e = [] {
        int32_t err;
        kvb_engine* x = kvb_create_engine(3, 0, &err, 0, 10000);
        kvb_model_register(x);
        return x;
    }();
    return e;
}

void inspect(const void* blob) {
    int32_t err;
    char text[256];
    size_t size = (size_t)kvb_control(blob, 0, 0, nullptr);
    kvb_script* s = kvb_create_script(engine(), blob, size, &err, text, 255);
    if (!s)
        __builtin_trap(); // our own fresh code must always load
    uint8_t rec[KVB_VARREC_SIZE];
    uint8_t prec[KVB_PROCREC_SIZE];
    for (int32_t scope : {KVB_SCOPE_GLOBAL, KVB_SCOPE_PRIVATE}) {
        kvb_enum* en = kvb_first_variable(s, scope, rec);
        while (en && kvb_next_variable(en, rec)) {
        }
        kvb_end_enumeration(en);
    }
    kvb_enum* pe = kvb_first_procedure(s, prec);
    if (pe) {
        do {
            int32_t scope = (int32_t)((uint32_t)prec[91] | ((uint32_t)prec[92] << 8));
            kvb_enum* en = kvb_first_variable(s, scope, rec);
            while (en && kvb_next_variable(en, rec))
                kvb_object_class_name(s, (uint16_t)(rec[2] | (rec[3] << 8)), rec);
            kvb_end_enumeration(en);
            kvb_entry entry{};
            std::memcpy(entry.name, prec, 81);
            kvb_check_entry_point(blob, size, &entry);
        } while (kvb_next_procedure(pe, prec));
    }
    kvb_end_enumeration(pe);
    kvb_find_variable(s, "a", rec);
    kvb_destroy_script(s);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    std::string text((const char*)data, size);
    kvb_compile_params p{};
    p.mode = 1;
    p.text = text.c_str();
    p.engine = engine();
    if (kvb_compile(&p) == KVB_OK) {
        inspect(p.code);
        // a damaged copy must be refused or read safely, never crash
        uint32_t n = (uint32_t)kvb_control((const void*)p.code, 0, 0, nullptr);
        if (n > 40 && size > 0) {
            std::string copy((const char*)p.code, n);
            copy[data[0] % n] ^= (char)(data[size - 1] | 1);
            int32_t err;
            kvb_script* s = kvb_create_script(engine(), copy.data(), copy.size(), &err, nullptr, 0);
            kvb_destroy_script(s);
            kvb_entry e{};
            std::strcpy(e.name, "Main");
            kvb_check_entry_point(copy.data(), copy.size(), &e);
        }
        kvb_free(p.code);
    }
    return 0;
}
