// Fuzz target of the bitmap reader: the input is decoded from memory, then
// written as a file and read through the drawing-file streams.
#include "fuzz/fuzz_scratch.h"
#include "graphics/bmp.h"
#include "tests/support/testhost.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const std::string file = fuzz_scratch_file("picture.bmp");
    BmpImage* img = bmp_decode(data, size);
    if (img) {
        uint32_t sum = 0;
        const uint32_t* bits = bmp_bits(img);
        for (size_t i = 0; i < size_t(bmp_width(img)) * size_t(bmp_height(img)); i++)
            sum += bits[i];
        (void)sum;
    }
    bmp_free(img);
    fuzz_save(file, data, size);
    bmp_free(bmp_read_file(file.c_str()));
    return 0;
}
