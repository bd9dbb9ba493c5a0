// Fuzz target of the AC token scanner: scans any bytes as a file, mixing the
// token, field, string, line and number readers as the first byte selects.
#include "base/acp.h"
#include "base/mem.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Every input overwrites one scratch file, which is opened and read in rounds by a repeating
// pattern of four readers. A reader that refuses falls back to a more general one, so scanning
// moves on until both give up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path;
    static const AcpKeyword keywords[] = {{"TABLE", 300}, {"FIELD", 301}, {nullptr, 0}};
    if (path.empty())
        path = fuzz_scratch_file("in.ac");
    if (size == 0)
        return 0;
    unsigned mode = data[0];
    fuzz_save(path, data + 1, size - 1);
    acp_keywords = keywords;
    if (acp_open(path.c_str()) != 0)
        return 0;
    // The limit ends the run even if no reader ever returns -1.
    for (int i = 0; i < 10000; i++) {
        int rc;
        // Two bits per round, lowest first: 0xE4 gives token, field, string, number, then repeats.
        switch ((mode >> (2 * (i % 4))) & 3) {
        case 0:
            rc = acp_token();
            break;
        case 1:
            rc = acp_read_field() == 0 ? 0 : acp_skip_line();
            break;
        case 2: {
            char* s = nullptr;
            rc = acp_get_string(&s) == 0 ? 0 : acp_scan();
            gobj_mem_free(s);
            break;
        }
        default: {
            int32_t v;
            rc = acp_get_int(&v) == 0 ? 0 : acp_read_quoted();
            break;
        }
        }
        int32_t n;
        acp_parse_number(acp_token_text, &n);
        int line;
        if (i == 5) {
            // Once per input, in the sixth round, position and line are saved and restored
            // mid-scan.
            long pos = acp_tell(&line);
            acp_seek(pos, line);
        }
        if (rc == -1 && acp_pushed_char == -1)
            break;
        // A pushed-back character may remain after -1, so one more scan decides.
        if (rc == -1 && acp_scan() == -1)
            break;
    }
    acp_close();
    testhost_reset();
    return 0;
}
