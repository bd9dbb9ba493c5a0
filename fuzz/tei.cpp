// Fuzz target for the tag edit work file reader: any file must open or be
// refused with a message, and every record must decode to terminated texts
// without reading or writing out of bounds.
#include "cfgdb/tgefile.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void check_texts(const TgeRecord& r) {
    // Every text field must be terminated inside its field.
    if (strlen(r.xref.name) >= sizeof r.xref.name || strlen(r.xref.subrid) >= sizeof r.xref.subrid)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the boxes of refused files are recorded
    static const std::string file = fuzz_scratch_file("f.tei");
    const char* path = file.c_str();
    fuzz_save(file, data, size);
    TagEditFile* f = tge_open_work_file(path);
    if (f == nullptr)
        return 0;
    if (strlen(f->header.old_tag.flags) >= sizeof f->header.old_tag.flags ||
        strlen(f->header.new_tag.name) >= sizeof f->header.new_tag.name)
        abort();
    unsigned char bytes[TGEF_RECORD_SIZE];
    int n = 0;
    for (int rc = tge_read_record_at(f, bytes); rc == 0 && n < 100000;
         rc = tge_read_record(f, bytes), n++) {
        TgeRecord r;
        tge_record_from_bytes(&r, bytes);
        check_texts(r);
        unsigned char again[TGEF_RECORD_SIZE];
        tge_record_to_bytes(&r, again);
    }
    tge_free_work_file(f);
    return 0;
}
