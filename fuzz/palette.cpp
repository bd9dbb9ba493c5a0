// Fuzz target of the palette file reader: the input is written as a palette
// file and read into a standard colour table.
#include "base/path.h"
#include "graphics/pal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The file the inputs are written to; removed when the run ends.
static char file[] = "/tmp/qvfuzzpalXXXXXX";

static void remove_file(void) {
    unlink(file);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool made = false;
    if (!made) {
        int fd = mkstemp(file);
        if (fd < 0)
            return 0;
        close(fd);
        made = true;
        std::atexit(remove_file);
    }
    FILE* f = std::fopen(file, "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    PathObject* p = path_parse(nullptr, file);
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
