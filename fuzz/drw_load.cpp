// Fuzz target for the binary drawing-file reader: any file must load or be
// refused with a result code, without reading or writing out of bounds,
// hanging or leaking.  A file that loads is saved again and read back; the
// same bytes are also read as attribute records of every class.  The script
// layer is installed, so the class data of scripted objects (and their
// companion lookups) are read too.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "script/scr_init.h"
#include "tests/support/testhost.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int installed = scr_install_hooks();
    (void)installed;
    testhost_reset(); // the host's call log starts empty for every input
    static const std::string in = fuzz_scratch_file("f.g"), out = fuzz_scratch_file("f.out.g");
    fuzz_save(in, data, size);
    DrawingRecord* d = drw_new(nullptr);
    if (d == nullptr)
        return 0;
    if (drw_load(d, "fuzz", in.c_str(), -1) == 0 && drw_save(d, out.c_str()) == 0) {
        DrawingRecord* e = drw_new(nullptr);
        if (drw_load(e, "fuzz", out.c_str(), -1) != 0)
            abort(); // what we wrote must read back
        drw_free(e);
    }
    drw_load_static(d, "fuzz", in.c_str(), -1);
    drw_free(d);

    static const int types[] = {GT_PAINT, GT_BAR, GT_SYMBOL, GT_TINPUT, GT_MESSAGE,
                                GT_CHART, GT_PEN, GT_ANTLEG, GT_RTGBEEP};
    for (int t : types) {
        int n = attr_block_size(t);
        uint8_t* block = (uint8_t*)calloc((size_t)n, 1);
        attr_read_bytes(block, attr_table_of(t), data, (int)(size > 1 << 20 ? 1 << 20 : size),
                        nullptr);
        free(block);
    }
    return 0;
}
