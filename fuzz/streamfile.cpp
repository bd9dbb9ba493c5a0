// Fuzz target for the stream-file reader: any file content, plain or gzip,
// must be refused with a support-class failure or read record by record
// without reading or writing out of bounds. When the first byte is odd the
// CRC field is fixed up first, so the record reading behind the header
// check is reached too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/uexception.h"
#include "fuzz/fuzz_scratch.h"
#include "base/uhash.h"
#include "base/ustream.h"
#include "tests/support/testhost.h"

namespace {

// The identifier stored in the content (bytes 8..11), or 0.
int32_t stored_id(const std::vector<uint8_t>& b) {
    if (b.size() < 12) {
        return 0;
    }
    return static_cast<int32_t>(b[8] | b[9] << 8 | b[10] << 16 |
                                static_cast<uint32_t>(b[11]) << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    std::vector<uint8_t> content(data, data + size);
    if (size >= 4 && (data[0] & 1) != 0) {
        uint16_t crc = uCrc16(content.data() + 4, content.size() - 4, 0);
        content[0] = crc & 0xFF;
        content[1] = crc >> 8;
        content[2] = content[3] = 0;
    }
    static const std::string file = fuzz_scratch_file("f.stream");
    const char* name = file.c_str();
    fuzz_save(file, content.data(), content.size());
    uException::reset();
    try {
        uStreamFile s;
        s.open(stored_id(content), name, 1);
        // Read records until the content runs out: strings, error records and
        // raw integers, chosen by the bytes read.
        for (int i = 0; i < 1000; i++) {
            uint8_t kind;
            s.read(&kind, 1);
            if (kind % 3 == 0) {
                uString t;
                s.read_string(t);
            } else if (kind % 3 == 1) {
                uErrorInfo e;
                e.read(s);
            } else {
                uint8_t word[4];
                s.read(word, 4);
            }
        }
        s.close();
    } catch (...) {
        if (uException::check() != 1 || uException::code() != -3) {
            abort();
        }
    }
    unlink(name);
    return 0;
}
