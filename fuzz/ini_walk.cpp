// Fuzz target of the INI section walk of the settings store (the reader of
// the font substitutes): the input is written as an INI file and the keys
// of its "FontSubstitutes" section are walked.
#include "fuzz/fuzz_scratch.h"
#include "platform/os/osl.h"
#include "tests/support/testhost.h"

#include <cstdint>
#include <cstring>

static int touch(void* ctx, const char* key, const char* value) {
    *static_cast<size_t*>(ctx) += std::strlen(key) + std::strlen(value);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const std::string file = fuzz_scratch_file("fontsubs.ini");
    fuzz_save(file, data, size);
    size_t total = 0;
    osl_ini_walk(file.c_str(), "FontSubstitutes", touch, &total);
    return 0;
}
