// Fuzz target for the tag edit warnings log: the input becomes the log
// fuzz.teo of a scratch application, whose message lines are then shown
// one by one (every box answered OK).  The count of message lines must be
// the number of lines holding the message mark (byte 0xFE) within the part
// of a line that counts; nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cfgdb/tge.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

namespace {

// Lines of the log that hold the mark before a NUL byte, in their first
// TGE_LOG_LINE_MAX bytes.
int marked_lines(const uint8_t* data, size_t size) {
    int n = 0;
    size_t at = 0;
    while (at < size) {
        size_t len = 0;
        bool marked = false, ended = false;
        while (at < size && data[at] != '\n') {
            if (len < TGE_LOG_LINE_MAX && !ended) {
                ended = data[at] == 0;
                marked = marked || (!ended && data[at] == 0xFE);
            }
            len++;
            at++;
        }
        at++; // the line feed
        n += marked ? 1 : 0;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const std::string dir = fuzz_scratch_dir();
    fuzz_save(dir + "/fuzz.teo", data, size);
    int n = tge_show_warnings(dir.c_str(), "fuzz");
    if (n != marked_lines(data, size))
        std::abort();
    return 0;
}
