// Fuzz target for the build identification reader: the input becomes a
// build identification file read into a record; a record that reads is
// written back and must read again to the same fields, and its display
// texts are made.  Texts stay terminated within their fields; nothing may
// crash, read out of bounds or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bid.h"
#include "base/mem.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

namespace {

// Texts compare without trailing white space: a text cut to its field may
// end in a blank, which the reader cuts from the line it reads.
bool same_text(const char* a, const char* b) {
    std::string x = a, y = b;
    while (!x.empty() && std::strchr(" \t\r\v\f", x.back()) != nullptr)
        x.pop_back();
    while (!y.empty() && std::strchr(" \t\r\v\f", y.back()) != nullptr)
        y.pop_back();
    return x == y;
}

bool same(const BuildIdRec* a, const BuildIdRec* b) {
    return bid_build_type(a) == bid_build_type(b) && bid_stage(a) == bid_stage(b) &&
           bid_release_major(a) == bid_release_major(b) &&
           bid_release_minor(a) == bid_release_minor(b) &&
           bid_release_patch(a) == bid_release_patch(b) &&
           bid_cycle_first(a) == bid_cycle_first(b) &&
           bid_cycle_second(a) == bid_cycle_second(b) && same_text(a->os, b->os) &&
           same_text(a->years, b->years) && same_text(a->product, b->product);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const std::string in = fuzz_scratch_file("in.id"), out = fuzz_scratch_file("out.id");
    static char message[512];
    bid_set_message_buffer(message, sizeof message);
    fuzz_save(in, data, size);
    BuildIdRec* rec = bid_read(nullptr, in.c_str());
    if (rec == nullptr)
        return 0;
    if (std::strlen(rec->os) >= sizeof rec->os || std::strlen(rec->years) >= sizeof rec->years ||
        std::strlen(rec->product) >= sizeof rec->product)
        std::abort();
    char text[128];
    bid_release(rec, text, sizeof text);
    bid_cycle(rec, text, sizeof text);
    bid_type_key(rec, text, sizeof text);
    bid_stage_key(rec, text, sizeof text);
    for (char* t : {bid_product_text(rec), bid_release_text(rec), bid_cycle_text(rec)})
        gobj_mem_free(t);
    if (bid_write(rec, out.c_str()) == 0) {
        BuildIdRec* again = bid_read(nullptr, out.c_str());
        if (again == nullptr || !same(rec, again))
            std::abort(); // what we wrote must read back
        bid_free(again);
    }
    bid_free(rec);
    return 0;
}
