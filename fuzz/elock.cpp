// Fuzz target for the edit lock's files: the input becomes the lock table
// qvcmlock.cdb and the holder file qvcmlock.1 of a scratch application
// (two bytes, little-endian, give the lock table's length; the rest is the
// holder file).  The lock is opened, registered, taken exclusively with and
// without the own registration, asked for its state, released and closed.
// Damaged files are removed or refused with a code; nothing may crash, read
// out of bounds, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cfgdb/elock.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const fs::path app = [] {
        fs::path a = fs::path(fuzz_scratch_dir()) / "app";
        fs::create_directories(a);
        return a;
    }();
    for (const auto& e : fs::directory_iterator(app))
        fs::remove_all(e.path());
    if (size < 2)
        return 0;
    size_t table = static_cast<size_t>(data[0] | data[1] << 8);
    if (table > size - 2)
        table = size - 2;
    fuzz_save((app / "qvcmlock.cdb").string(), data + 2, table);
    if (size - 2 > table)
        fuzz_save((app / "qvcmlock.1").string(), data + 2 + table, size - 2 - table);

    if (elock_open(app.c_str()) != 0)
        return 0;
    int rc = elock_lock_shared();
    if (rc > 0 || rc < ELOCK_E_CHECK)
        std::abort();
    elock_lock_exclusive(1);
    elock_state();
    elock_unlock_exclusive();
    elock_unlock_shared();
    elock_lock_exclusive(0);
    elock_release_all();
    elock_state();
    elock_close();
    return 0;
}
