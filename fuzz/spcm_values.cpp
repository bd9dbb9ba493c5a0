// Fuzz target for Statmove's reading of old tables' field values: the
// input's lines (up to the first NUL of each) become the stored fields of
// the current row of the old calculation table spccal (ac/spcarc.ac), in
// the order of the columns Statmove reads from it, and the row is read as
// the migration reads it (spcm_read_row: key names become their numbers,
// quoted tag-or-key names their entries, trailing blanks go), then its
// calculation type is mapped.  Each slot must be terminated within its
// size; nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "anim/anim.h"
#include "base/os.h"
#include "utilities/common/envset.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/dbf/dbf.h"
#include "tests/support/testhost.h"
#include "utilities/spcmigrate/spcm.h"

namespace {

TableDesc* g_table = nullptr; // spccal, open on its one row

// The scratch application with an empty spccal table holding one row.
TableDesc* open_table() {
    static TaskDesc task{};
    const std::string& dir = fuzz_scratch_dir();
    os_set_root_dir(QV_SOURCE_DIR "/data");
    os_set_app_dir(dir.c_str());
    ac_set_compat(1);
    if (ac_parse_file(QV_SOURCE_DIR "/data/ac/spcarc.ac", &task) != 0)
        std::abort();
    TableDesc* t = anim_find_ct(&task, "spccal");
    if (!t || tagdb_open_table(dir.c_str(), t, 1) != 0 || cdb_append(t) != 0)
        std::abort();
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    if (!g_table)
        g_table = open_table();
    DbfData* d = cdb_kit_data(g_table);
    const int count = spcm_count_columns(spcm_calc_columns);
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const size_t end = at < size ? std::string(reinterpret_cast<const char*>(data) + at,
                                                   size - at).find('\n')
                                     : std::string::npos;
        const size_t n = at >= size ? 0 : end == std::string::npos ? size - at : end;
        const std::string value(reinterpret_cast<const char*>(data) + (at < size ? at : 0), n);
        at += n + 1;
        FieldDesc* f = cdb_find_field(g_table, spcm_calc_columns[i]);
        if (f && f->kit_field > 0)
            dbf_field_assign(d, f->kit_field, value.c_str());
    }
    SpcmRow* row = spcm_read_row(g_table, spcm_calc_columns, count);
    if (!row)
        return 0;
    for (int i = 0; i < row->count; ++i)
        if (std::memchr(spcm_slot(row, i), 0, SPCM_SLOT_SIZE) == nullptr)
            std::abort();
    const char* type = spcm_col(row, spcm_calc_columns, "CALCTYPE");
    spcm_map_number(spcm_calc_type_map, 15, std::atol(type));
    spcm_free_rows(row);
    return 0;
}
