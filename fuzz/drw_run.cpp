// Fuzz target for the drawing-file reader in run mode (as the run-time
// display program loads drawings): any file must load or be refused with a
// result code, template and script flags refused as run mode demands,
// without reading or writing out of bounds, hanging or leaking.  The
// static load of the run mode is tried on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/gobj.h"
#include "tests/support/testhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const std::string in = fuzz_scratch_file("run.g");
    fuzz_save(in, data, size);
    gobj_run_mode = 1;
    DrawingRecord* d = drw_new(nullptr);
    if (d != nullptr) {
        int rc = drw_load(d, "fuzz", in.c_str(), -1);
        if (rc > 0)
            std::abort(); // a refusal is a negative code
        drw_free(d);
    }
    d = drw_new(nullptr);
    if (d != nullptr) {
        drw_load_static(d, "fuzz", in.c_str(), -1);
        drw_free(d);
    }
    gobj_run_mode = 0;
    return 0;
}
