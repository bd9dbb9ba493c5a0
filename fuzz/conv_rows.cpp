// Fuzz target for Pictomorph's conversion of old animation rows: the first
// byte chooses a table of the old animation task (ac/rtg.ac), the second a
// table of the new one (ac/graph.ac); the following lines (each up to its
// first NUL) become the old table's stored field values in field order
// (cut to their widths), and the row is copied into the new record as the
// conversion copies it (conv_copy_animation_fields: modifier letters,
// chart directions and divisions, the SPC mailbox test, the fields by id).
// Every value of the new record must stay terminated within its width;
// nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "base/os.h"
#include "utilities/common/envset.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"
#include "utilities/convert/conv.h"

namespace {

TaskDesc g_old{}, g_new{};
std::vector<TableDesc*> g_old_tables, g_new_tables;

bool stored(const FieldDesc* f) {
    return f->value != nullptr && f->width > 0;
}

void load(const char* ac, TaskDesc* task, std::vector<TableDesc*>* tables) {
    if (ac_parse_file(ac, task) != 0 || anim_alloc_field_buffers(task) != 0)
        std::abort();
    for (TableDesc* t = task->tables; t; t = t->next)
        tables->push_back(t);
    if (tables->empty())
        std::abort();
}

void set_up() {
    os_set_root_dir(QV_SOURCE_DIR "/data");
    os_set_app_dir(fuzz_scratch_dir().c_str());
    load(QV_SOURCE_DIR "/data/ac/rtg.ac", &g_old, &g_old_tables);
    load(QV_SOURCE_DIR "/data/ac/graph.ac", &g_new, &g_new_tables);
    for (TableDesc* t : g_old_tables)
        conv_map_field_ids(t);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    if (g_old_tables.empty())
        set_up();
    if (size < 2)
        return 0;
    TableDesc* old = g_old_tables[data[0] % g_old_tables.size()];
    TableDesc* graph = g_new_tables[data[1] % g_new_tables.size()];
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    size_t at = 0;
    for (FieldDesc* f = old->fields; f; f = f->next) {
        if (!stored(f))
            continue;
        size_t end = at <= text.size() ? text.find('\n', at) : std::string::npos;
        std::string value = at <= text.size() ? text.substr(at, end == std::string::npos
                                                                    ? std::string::npos
                                                                    : end - at)
                                              : "";
        at = end == std::string::npos ? text.size() + 1 : end + 1;
        value = value.substr(0, std::min<size_t>(std::strlen(value.c_str()), f->width));
        std::memcpy(f->value, value.c_str(), value.size() + 1);
    }
    conv_copy_animation_fields(old, graph);
    for (FieldDesc* f = graph->fields; f; f = f->next)
        if (stored(f) && std::memchr(f->value, 0, static_cast<size_t>(f->width) + 1) == nullptr)
            std::abort();
    return 0;
}
