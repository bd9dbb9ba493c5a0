// Fuzz target for the AC title lists and their translation files: the
// input, split at its first NUL byte, becomes the title list ac/titles and
// the translation file msg/en/ac2ctmap.act of a scratch application whose
// one installed language is EN.  The catalogue reads the title lists and
// the translations, writes the map and the translation files back and reads
// them again.  Nothing may crash, read out of bounds, leak or leave a
// temporary file behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cfgdb/ac_cat.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const fs::path root = [] {
        fs::path r = fs::path(fuzz_scratch_dir()) / "app";
        fs::create_directories(r / "ac");
        fs::create_directories(r / "msg" / "en");
        fs::create_directories(r / "DLL" / "EN");
        setenv("QVPATH", r.c_str(), 1);
        return r;
    }();
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t list_size = split != nullptr ? static_cast<size_t>(split - data) : size;
    fuzz_save((root / "ac" / "titles").string(), data, list_size);
    fs::path xlt = root / "msg" / "en" / "ac2ctmap.act";
    if (split != nullptr)
        fuzz_save(xlt.string(), split + 1, size - list_size - 1);
    else
        fs::remove(xlt);
    fs::remove(root / "ac" / "ac2ct.map");

    AcCatalogue* cat = acm_new_catalogue(root.c_str());
    if (cat == nullptr)
        return 0;
    acm_read_title_lists(cat, root.c_str());
    for (AcEntry* e = cat->entries; e != nullptr; e = e->next)
        if (e->ac_file == nullptr || acm_find_entry(cat, e->ac_file) == nullptr)
            std::abort(); // every entry is found by its name
    acm_read_translations(cat);
    acm_write_all(cat, root.c_str());
    acm_read_translations(cat);
    acm_free_catalogue(cat);

    for (const char* sub : {"ac", "msg/en"})
        for (const auto& e : fs::directory_iterator(root / sub)) {
            std::string n = e.path().filename();
            if (n[0] == '.')
                std::abort(); // a rewrite left a temporary file behind
        }
    return 0;
}
