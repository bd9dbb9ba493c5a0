// Fuzz target for the path parser: any text must parse without reading or
// writing out of bounds, keep every field terminated within its size, and
// print back within the given bound.
#include "base/path.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "tests/support/testhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // stop at an embedded NUL, as a C caller would
    PathObject* p = path_parse(nullptr, text.c_str());
    if (p == nullptr)
        return 0;
    if (strlen(p->node) >= sizeof p->node || strlen(p->device) >= sizeof p->device ||
        strlen(p->dir) >= sizeof p->dir || strlen(p->name) >= sizeof p->name ||
        strlen(p->name_pattern) >= sizeof p->name_pattern)
        abort();
    char out[PATH_TEXT_MAX];
    path_to_text(p, out, sizeof out);
    char small[7];
    path_to_text(p, small, sizeof small);
    if (strlen(small) >= sizeof small)
        abort();
    if (char* copy = path_to_text(p, nullptr, 0))
        free(copy);
    path_set_dir(p, text.c_str());
    path_append_dir(p, text.c_str());
    path_change_ext(p, text.c_str());
    PathObject* q = path_parse(nullptr, out);
    if (q) {
        path_merge(p, q);
        path_free(q);
    }
    char expanded[64];
    os_expand_env(text.c_str(), expanded, sizeof expanded);
    path_free(p);
    return 0;
}
