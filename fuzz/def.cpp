// Fuzz target of the define-file reader: reads any bytes as a define file
// (in a private directory, so includes reach nothing else) and frees the
// table after each input.
#include "base/def.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path;
    if (path.empty())
        path = fuzz_scratch_file("in.def");
    fuzz_save(path, data, size);
    def_read_file(path.c_str());
    int32_t v;
    def_lookup("A", &v);
    def_name_of_value(1);
    def_free_all();
    testhost_reset();
    return 0;
}
