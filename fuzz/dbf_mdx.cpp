// Fuzz target: opening and walking a dBASE IV multiple-index file over a
// fixed data file, then changing records through it.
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

std::string g_dir;

void make_data() {
    g_dir = fuzz_scratch_dir();
}

// Rebuilt for every input, because the calls after the index is opened change, append and reindex
// records.
DbfData* fresh_data() {
    static const DbfFieldDef f[] = {
        {"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 10, 2}, {"WHEN", 'D', 8, 0}, {"FLAG", 'L', 1, 0}};
    DbfData* d = dbf_create((g_dir + "/t.cdb").c_str(), f, 4);
    if (!d)
        abort();
    for (int i = 0; i < 40; i++) {
        char name[16], when[16];
        // 17 and 40 share no factor, so the 40 names are distinct but out of order: N000, N017,
        // N034, N011 and so on.
        snprintf(name, sizeof name, "N%03d", (i * 17) % 40);
        // Days stop at 28, so each date exists in its month; i = 13 gives 20240214.
        snprintf(when, sizeof when, "2024%02d%02d", 1 + i % 12, 1 + i % 28);
        dbf_append_start(d);
        dbf_blank(d);
        dbf_field_assign(d, 1, name);
        // Amounts run from -50 to 67 in steps of 3, so negative keys occur too.
        dbf_field_assign_long(d, 2, i * 3 - 50);
        dbf_field_assign(d, 3, when);
        dbf_field_assign(d, 4, i % 2 ? "T" : "F");
        dbf_append(d);
    }
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    if (g_dir.empty()) {
        dbf_kit_init();
        dbf_kit_set_hooks(quiet, quiet);
        make_data();
    }
    DbfData* d = fresh_data();
    std::string ix = g_dir + "/t.mdx";
    FILE* f = fopen(ix.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    // Opened only after the table is filled, so the 40 appends above never pass through the
    // input's index.
    DbfIndex* x = dbf_index_open(d, ix.c_str());
    if (x) {
        for (int k = 0; k < dbf_index_tag_count(x); k++) {
            dbf_tag_select(d, dbf_index_tag(x, k));
            // The table holds 40 records, but the order comes from the input, so the cap of 500
            // ends a walk that cycles.
            for (int r = dbf_top(d), i = 0; r == 0 && i < 500; r = dbf_skip(d, 1), i++) {
            }
            for (int r = dbf_bottom(d), i = 0; r == 0 && i < 500; r = dbf_skip(d, -1), i++) {
            }
            // Both values exist in the table, N010 in record 11 and 7 in record 20, and both seeks
            // run on every tag whatever its key.
            dbf_seek(d, "N010");
            dbf_seek_double(d, 7);
        }
        dbf_tag_select(d, dbf_tag_default(d));
        // Record 5 goes from N028 and -38 to new values in both fields.
        if (dbf_go(d, 5) == 0) {
            dbf_field_assign(d, 1, "CHANGED");
            dbf_field_assign_long(d, 2, 999);
            dbf_write(d, 0);
            dbf_remove_keys(d);
        }
        dbf_append_blank(d);
        dbf_skip(d, -1);
        dbf_reindex(d);
    }
    dbf_close(d);
    return 0;
}
