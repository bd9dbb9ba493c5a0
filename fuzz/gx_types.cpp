// Fuzz target for the interchange type table and the bitmap decoder: the
// input becomes <QVROOT>/drw/types.txt of a scratch installation and is
// loaded; every type and member found must hold terminated names of at
// most 16 characters and a member type keyword.  The same bytes are then
// decoded as one quoted bitmap line into a buffer of every size up to a
// bound.  Nothing may crash, read or write out of bounds, or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "anim/gx.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset();
    static const fs::path root = [] {
        fs::path r = fs::path(fuzz_scratch_dir()) / "root";
        fs::create_directories(r / "drw");
        setenv("QVROOT", r.c_str(), 1);
        return r;
    }();
    fuzz_save((root / "drw" / "types.txt").string(), data, size);
    gx_free_types();
    int r = gx_load_types();
    if (r < -1 || r > 1)
        std::abort();
    for (const GxType* t = gx_types(); t; t = t->next) {
        if (strnlen(t->name, sizeof t->name) > GX_NAME_CHARS)
            std::abort();
        for (const GxMember* m = t->members; m; m = m->next)
            if (strnlen(m->name, sizeof m->name) > GX_NAME_CHARS || !gx_is_member_type(m->type))
                std::abort();
    }
    gx_free_types();

    const char* text = reinterpret_cast<const char*>(data);
    for (size_t room = 0; room <= 8 && room <= size; ++room) {
        std::vector<uint8_t> out(room);
        long n = gx_bitmap_decode(text, size, out.data(), room);
        if (n > static_cast<long>(room))
            std::abort();
    }
    return 0;
}
