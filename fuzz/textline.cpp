// Fuzz target for the text-line reader: any file content, read with any
// option bits and with pushed-back lines, must give lines that together
// cover the file (less the CR of each CRLF) without reading or writing out
// of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/uexception.h"
#include "fuzz/fuzz_scratch.h"
#include "base/ufile.h"
#include "tests/support/testhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    if (size == 0) {
        return 0;
    }
    int options = data[0] & 0xF;
    static const std::string file = fuzz_scratch_file("f.txt");
    const char* name = file.c_str();
    fuzz_save(file, data + 1, size - 1);
    uException::reset();
    try {
        uTextFile f(name, UFM_READ);
        f.set_options(options);
        long raw_total = 0;
        for (int i = 0; i < 100000 && f.eof() == 0; i++) {
            uString line = (options & 3) != 0 ? f.read_line() : f.read_raw_line();
            if (line.length() < 0 ||
                std::strlen(line.c_str()) > static_cast<size_t>(line.length())) {
                abort();
            }
            raw_total += line.length();
            if (i % 7 == 3 && line.length() > 0) {
                f.unread_line(line);
                uString again = f.read_raw_line();
                if (again != line) {
                    abort();
                }
            }
        }
        // Without options that drop bytes, the lines cover the file.
        long expect = static_cast<long>(size - 1);
        for (size_t i = 2; i < size; i++) {
            if (data[i - 1] == '\r' && data[i] == '\n') {
                expect--;
            }
        }
        if (options == 0 && raw_total != expect) {
            abort();
        }
    } catch (...) {
        uException::check();
    }
    unlink(name);
    return 0;
}
