// Fuzz target for the key-file reader: the input becomes key/EN/fuzz.key of
// a scratch root (no language file: the language is EN) and is loaded into
// a cached list; every entry must hold terminated texts within their fields
// and the list must count its entries.  The cache is freed after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/key.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const fs::path root = [] {
        fs::path r = fuzz_scratch_dir();
        fs::create_directories(r / "key" / "EN");
        unsetenv("QVPATH");
        unsetenv("QVROOT");
        return r;
    }();
    fuzz_save((root / "key" / "EN" / "fuzz.key").string(), data, size);
    KeyList* list = acp_key_list_load("fuzz", root.c_str());
    if (list != nullptr) {
        int n = 0;
        for (const KeyValue* v = list->first; v != nullptr; v = v->next, n++) {
            if (std::strlen(v->name) >= sizeof v->name || std::strlen(v->text) >= sizeof v->text)
                std::abort();
            if (acp_key_list_of(list->first) != list)
                std::abort();
        }
        if (n != list->count)
            std::abort();
        if (acp_key_list_load("fuzz", root.c_str()) != list)
            std::abort(); // the second load is the cached list
    }
    acp_free_keys();
    return 0;
}
