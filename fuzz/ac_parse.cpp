// Fuzz target of the AC grammar and the AC map reader: the input (after its
// first byte) is written as an AC file and parsed into a task, or, when the
// first byte is odd, written as ac/ac2ct.map and read into a catalogue.
#include "cfgdb/ac_parse.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir;
    if (dir.empty()) {
        dir = fuzz_scratch_dir();
        mkdir((dir + "/ac").c_str(), 0755);
        ac_set_app_dir(dir.c_str());
    }
    if (size == 0)
        return 0;
    bool map = (data[0] & 1) != 0;
    std::string path = dir + (map ? "/ac/ac2ct.map" : "/ac/in.ac");
    fuzz_save(path, data + 1, size - 1);
    if (map) {
        AcCatalogue* cat = acm_new_catalogue(dir.c_str());
        if (cat != nullptr) {
            acm_read_map(cat);
            acm_free_catalogue(cat);
        }
    } else {
        TaskDesc task = {};
        ac_parse_file(path.c_str(), &task);
        ac_free_task(&task);
    }
    testhost_reset();
    return 0;
}
