// Fuzz target for the BASIC engine's reader of compiled code: the input is
// given to kvb_create_script as a code blob, once as it is and once
// repaired (magic, layout, sizes, offsets and both hashes made consistent,
// so that the table reader behind the header checks is reached too).  A
// script that is made is inspected: variables of every scope, procedures,
// their variables and entry checks.  Nothing may crash, read beyond the
// bytes given or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "outside/kvbasic/kvb.h"
#include "outside/kvbasic/kvb_model.h"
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

uint32_t fnv1a(const char* s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        h ^= (unsigned char)s[i];
        h *= 16777619u;
    }
    return h;
}

uint32_t get32(const std::string& b, size_t at) {
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 |
           (uint32_t)(uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}

void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = (char)((v >> (8 * i)) & 0xFF);
}

// The input made into a blob whose header checks pass: the text length is
// taken from the input (cut to what fits), the tables fill the rest.
std::string repaired(const uint8_t* data, size_t size) {
    const size_t header = 36;
    std::string b((const char*)data, size);
    if (b.size() < header + 1)
        b.resize(header + 1, '\0');
    std::memcpy(b.data(), "QVKB", 4);
    b[4] = 0x31, b[5] = 0x51, b[6] = (char)header, b[7] = 0;
    size_t room = b.size() - header - 1;
    size_t text_len = get32(b, 20) % (room + 1);
    size_t tab_len = room - text_len;
    size_t text_off = header + tab_len;
    for (size_t i = text_off; i < text_off + text_len; i++)
        if (b[i] == '\0')
            b[i] = ' ';
    b.back() = '\0';
    put32(b, 8, (uint32_t)b.size());
    put32(b, 12, fnv1a(b.data() + text_off, text_len));
    put32(b, 16, (uint32_t)text_off);
    put32(b, 20, (uint32_t)text_len);
    put32(b, 24, (uint32_t)header);
    put32(b, 28, (uint32_t)tab_len);
    put32(b, 32, fnv1a(b.data() + header, tab_len));
    return b;
}

void load(const std::string& blob) {
    int32_t err = -1;
    char text[256];
    std::memset(text, 'x', sizeof text);
    kvb_script* s = kvb_create_script(engine(), blob.data(), blob.size(), &err, text, 255);
    if (s == nullptr) {
        if (err < 1 || err > 3 || std::memchr(text, 0, 256) == nullptr)
            __builtin_trap(); // a refusal gives its reason
        return;
    }
    uint8_t rec[KVB_VARREC_SIZE];
    uint8_t prec[KVB_PROCREC_SIZE];
    for (int32_t scope : {KVB_SCOPE_GLOBAL, KVB_SCOPE_PRIVATE}) {
        kvb_enum* en = kvb_first_variable(s, scope, rec);
        while (en && kvb_next_variable(en, rec))
            kvb_object_class_name(s, (uint16_t)(rec[2] | (rec[3] << 8)), rec);
        kvb_end_enumeration(en);
    }
    kvb_enum* pe = kvb_first_procedure(s, prec);
    if (pe) {
        int n = 0;
        do {
            int32_t scope = (int32_t)((uint32_t)prec[91] | ((uint32_t)prec[92] << 8));
            kvb_enum* en = kvb_first_variable(s, scope, rec);
            while (en && kvb_next_variable(en, rec))
                kvb_object_class_name(s, (uint16_t)(rec[2] | (rec[3] << 8)), rec);
            kvb_end_enumeration(en);
            kvb_entry entry{};
            std::memcpy(entry.name, prec, 80);
            kvb_check_entry_point(blob.data(), blob.size(), &entry);
        } while (++n < 10000 && kvb_next_procedure(pe, prec));
    }
    kvb_end_enumeration(pe);
    kvb_find_variable(s, "a", rec);
    kvb_destroy_script(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    load(std::string((const char*)data, size));
    load(repaired(data, size));
    kvb_entry e{};
    std::strcpy(e.name, "Main");
    kvb_check_entry_point(data, size, &e);
    return 0;
}
