// Fuzz target of the palette file reader: the input is written as a palette
// file and read into a standard colour table.
#include "base/path.h"
#include "fuzz/fuzz_scratch.h"
#include "graphics/pal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include "tests/support/testhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const std::string file = fuzz_scratch_file("palette.txt");
    fuzz_save(file, data, size);
    PathObject* p = path_parse(nullptr, file.c_str());
    uint32_t* table = gres_read_palette_file(p);
    path_free(p);
    if (table != nullptr) {
        uint32_t sum = 0;
        for (int i = 0; i < PAL_STANDARD_COUNT; i++)
            sum += table[i];
        (void)sum;
        std::free(table);
    }
    return 0;
}
