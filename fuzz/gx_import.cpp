// Fuzz target for the interchange reader: the input becomes a ".gx" file
// imported into a new drawing of a fixture application (made once per run:
// the animation test installation with its titled SP tasks and tag
// database), with all configuration and every report flag (0x40|8|4|2),
// then read again as a library's script export (gx_import_scripts).  The
// drawing and every SP record are freed after each input.  Nothing may
// crash, hang, read or write out of bounds, or leak; the import mark must
// be cleared whatever the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/gx.h"
#include "anim/sp.h"
#include "cfgdb/ac_cat.h"
#include "fuzz/fuzz_scratch.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "tests/anim/anim_fixture.h"
#include "tests/support/testhost.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define GX_FUZZ_LSAN 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

// The fixture installation and application, made and opened once.
bool make_fixture() {
    const fs::path root = fs::path(fuzz_scratch_dir()) / "root";
    const fs::path app = fs::path(fuzz_scratch_dir()) / "app";
    fs::create_directories(root);
    fs::create_directories(app / "shared" / "drw");
    msg_set_root(ANIM_DATA);
    msg_load_catalog("master");
    msg_load_catalog("parsers");
    msg_load_catalog("anim");
    if (!anim_fixture_install(root.string(), app.string()).empty())
        return false;
    std::error_code ec;
    fs::copy(ANIM_DATA "/drw", root / "drw", fs::copy_options::recursive, ec);
    if (ec || anim_load_task(root.c_str()) != 0)
        return false;
    std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "SHARED");
    anim_set_drawing_name("fuzz");
    anim_xref_queueing = 0;
    int r = anim_open_databases();
    if (r != 0 && r != -3)
        return false;
    unsetenv("QVPATH");
    return ac_load_titles(root.c_str(), 2) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fixture lives for the whole run: what it allocates is not an
    // input's leak (the animation task's carved field buffers are held
    // only while their tables are closed).
    static const bool ready = [] {
#ifdef GX_FUZZ_LSAN
        __lsan_disable();
#endif
        bool ok = make_fixture();
#ifdef GX_FUZZ_LSAN
        __lsan_enable();
#endif
        return ok;
    }();
    if (!ready)
        std::abort();
    testhost_reset();
    testhost_set_default("host_import_confirm_tags", 1200);
    const std::string path = fuzz_scratch_file("in.gx");
    fuzz_save(path, data, size);
    const int flags = GX_ALL_CONFIG | GX_ASK_USAGE | GX_REPORT_DIFFERENT | GX_REPORT_CREATED;
    DrawingRecord* d = drw_new(nullptr);
    if (!d)
        std::abort();
    int r = gx_import(d, path.c_str(), flags);
    if ((r != 0 && r != -1) || gobj_import_running != 0)
        std::abort();
    drw_free(d);
    sp_free_all_records();
    r = gx_import_scripts("SHARED", "lib", path.c_str(), flags);
    if ((r != 0 && r != -1) || gobj_import_running != 0)
        std::abort();
    sp_free_all_records();
    return 0;
}
