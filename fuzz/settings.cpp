// Fuzz target for the settings store's INI reader and rewriter: the input
// becomes registry.ini of a scratch settings directory.  The user's date
// settings are read from it; a key is then set, must read back as set,
// and every other key read before must read the same after the rewrite.
// Nothing may crash, read out of bounds or leave a temporary file behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/os.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/os/osl.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

namespace {

const char* const kFile = "registry.ini";
const char* const kSection = "Control Panel\\International";
const char* const kKeys[] = {"sDate", "sTime", "iDate"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const fs::path dir = [] {
        fs::path config = fs::path(fuzz_scratch_dir()) / "config";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        fs::create_directories(config / "quarvane");
        return config / "quarvane";
    }();
    fuzz_save((dir / kFile).string(), data, size);

    char seps[2];
    int order = os_reg_date_format(seps);
    if (order < 0 || order > 2)
        std::abort();
    std::string before[3];
    int found[3];
    for (int i = 0; i < 3; i++) {
        char v[256] = {};
        found[i] = osl_settings_get(kFile, kSection, kKeys[i], v, sizeof v);
        before[i] = v;
    }
    if (osl_settings_set(kFile, "Fuzz", "Written", "a value") == 0) {
        char v[256] = {};
        if (osl_settings_get(kFile, "Fuzz", "Written", v, sizeof v) != 1 ||
            std::strcmp(v, "a value") != 0)
            std::abort(); // a key set reads back
        for (int i = 0; i < 3; i++) {
            char w[256] = {};
            if (osl_settings_get(kFile, kSection, kKeys[i], w, sizeof w) != found[i] ||
                before[i] != w)
                std::abort(); // the rewrite keeps the other keys
        }
    }
    osl_settings_set(kFile, kSection, "sDate", nullptr);
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != kFile)
            std::abort(); // a rewrite left a temporary file behind
    return 0;
}
