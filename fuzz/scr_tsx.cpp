// Fuzz target for script export files: the input is a library's ".tsx",
// imported as a new library of the domain FUZZ (its companions written to
// the scratch directory).  Every input must import or be refused with a
// message; nothing may crash, hang or leak.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "graphics/drwname.h"
#include "script/scr_engine.h"
#include "script/scr_impexp.h"
#include "script/scr_init.h"
#include "tests/support/testhost.h"

namespace {

std::string g_input; // <scratch>/fuzz/pumps.tsx

void setup() {
    if (scr_install_hooks() != 0)
        std::abort();
    const std::string& dir = fuzz_scratch_dir();
    drw_app_dir = dir.c_str();
    mkdir((dir + "/fuzz").c_str(), 0755);
    mkdir((dir + "/fuzz/drw").c_str(), 0755);
    g_input = dir + "/fuzz/pumps.tsx";
    scr_start_engine(dir.c_str()); // without the engine every compile fails: also fine
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        setup();
        ready = true;
    }
    testhost_reset();
    fuzz_save(g_input, data, size);
    scr_import_library("FUZZ", "pumps2.tss", g_input.c_str());
    return 0;
}
