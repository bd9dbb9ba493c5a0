// Fuzz target for the CT file reader: any file must open or be refused with
// a code, and every table, prefix and record the headers describe must read
// (or fail with a code) without reading or writing out of bounds.  The same
// file is then opened for change and rebuilt.
#include "base/ct.h"
#include "fuzz/fuzz_scratch.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "tests/support/testhost.h"

static void read_everything(CtFile* h) {
    std::vector<uint8_t> buf(4096);
    for (uint32_t i = 0; i < h->table_count && i < 64; i++) {
        if (ct_select_table(h, (int32_t)i) != CT_OK)
            break;
        const CtTableHeader t = h->table;
        if (t.prefix_length <= buf.size())
            ct_read_prefix(h, buf.data());
        if (t.record_length > 0 && t.record_length <= buf.size() && t.record_count > 0) {
            ct_read_record(h, buf.data(), 0);
            ct_read_record(h, buf.data(), (int32_t)(t.record_count - 1));
            ct_read_record(h, buf.data(), (int32_t)t.record_count);
        }
    }
    int32_t count = 0;
    if (ct_count_records(h, &count) == 0 && count > 0) {
        std::vector<uint8_t> recs(170 * 4);
        ct_read_records(h, recs.data(), 0, count < 4 ? count : 4);
        ct_read_records(h, recs.data(), count - 1, 1);
    }
    uint8_t rec[CT_OBJECT_RECORD_SIZE];
    ct_find_key(h, "SHARED:PUMP1", rec);
    ct_find_key(h, "", rec);
    uint16_t id = 1;
    ct_find_table(h, "OBJ", &id, 2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const std::string file = fuzz_scratch_file("f.ct");
    const char* path = file.c_str();
    fuzz_save(file, data, size);
    CtFile h{};
    if (ct_open(&h, nullptr, path) == CT_OK) {
        read_everything(&h);
        if (ct_close(&h) != CT_OK)
            abort();
    }
    if (ct_open_update(&h, nullptr, path) == CT_OK) {
        read_everything(&h);
        if (ct_close(&h) == CT_OK && ct_open(&h, nullptr, path) == CT_OK) {
            read_everything(&h);
            ct_close(&h);
        }
    }
    return 0;
}
