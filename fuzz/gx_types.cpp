// Fuzz target for the interchange type table and the bitmap decoder: the
// input becomes <QVROOT>/drw/types.txt of a scratch installation and is
// loaded; every type and member found must hold terminated names of at
// most 16 characters and a member type keyword.  The same bytes are then
// decoded as one quoted bitmap line into a buffer of every size up to a
// bound.  When the table loaded, a small drawing (a ROOT, a BOX, a TEXT, a
// POLYGON and a COMPOSITE holding a BOX) is exported graphics only through
// it, each member asked by the table's attribute ids.  Nothing may crash,
// read or write out of bounds, or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/gx.h"
#include "fuzz/fuzz_scratch.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

namespace {

// The small drawing of each run; null when an object cannot be made.
DrawingRecord* small_drawing() {
    DrawingRecord* d = drw_new(nullptr);
    if (!d)
        return nullptr;
    const char* classes[] = {"ROOT", "BOX", "TEXT", "POLYGON", "COMPOSITE"};
    for (const char* c : classes) {
        ObjRecord* o = gobj_create(d, c);
        if (!o) {
            drw_free(d);
            return nullptr;
        }
        o->rect = {1, 2, 30, 40};
        gobj_append(&d->objects, o);
        d->object_count++;
        if (gobj_type(o) == GT_COMPOSITE) {
            ObjRecord* inner = gobj_create(d, "BOX");
            auto* cd = static_cast<CompositeData*>(gobj_data(o));
            if (!inner || !cd) {
                gobj_destroy(d, inner);
                drw_free(d);
                return nullptr;
            }
            inner->parent = o;
            gobj_append(&cd->first, inner);
            cd->count++;
        }
    }
    return d;
}

} // namespace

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
    if (r == 0) {
        DrawingRecord* d = small_drawing();
        if (!d)
            std::abort();
        const std::string out = (root / "small.g").string();
        int e = gx_export(d, out.c_str(), GX_GRAPHICS);
        if (e != 0 && e != -1)
            std::abort();
        drw_free(d);
    }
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
