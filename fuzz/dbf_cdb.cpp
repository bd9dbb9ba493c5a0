// Fuzz target: opening and reading a dBASE IV data file.
#include "fuzz/fuzz_scratch.h"
#include "platform/dbf/dbf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "tests/support/testhost.h"

namespace {

void quiet(int, const char*, const char*, const char*) {}

std::string g_path;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    // An empty path marks the first call, so the kit is initialised and its hooks are set once per
    // process, and later inputs reuse the same file name.
    if (g_path.empty()) {
        dbf_kit_init();
        dbf_kit_set_hooks(quiet, quiet);
        g_path = fuzz_scratch_file("t.cdb");
    }
    fuzz_save(g_path, data, size);
    DbfData* d = dbf_open(g_path.c_str());
    if (!d)
        return 0;
    int n = dbf_field_count(d);
    // A nonzero result ends the walk, and the cap of 200 steps bounds it when a damaged file would
    // keep yielding records.
    for (int r = dbf_top(d), i = 0; r == 0 && i < 200; r = dbf_skip(d, 1), i++) {
        for (int k = 1; k <= n; k++) {
            dbf_field_text(d, k);
            dbf_field_double(d, k);
        }
        dbf_deleted(d);
    }
    dbf_bottom(d);
    dbf_skip(d, -3);
    // The changes below need a field 1 and a record 1, which an input's table may not have.
    if (n > 0 && dbf_reccount(d) > 0) {
        dbf_go(d, 1);
        dbf_field_assign(d, 1, "fuzz");
        dbf_append_blank(d);
        DbfTagDef t = {"T1", dbf_field_name(d, 1), nullptr, 0, 0};
        std::string ix = g_path + ".mdx";
        if (dbf_index_create(d, ix.c_str(), &t, 1)) {
            dbf_tag_select(d, dbf_tag_default(d));
            dbf_seek(d, "f");
        }
        // Unlinked whether or not the index was made, so no index carries over to the next input.
        unlink(ix.c_str());
    }
    dbf_pack(d);
    dbf_close(d);
    return 0;
}
