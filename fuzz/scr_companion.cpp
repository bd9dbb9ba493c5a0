// Fuzz target for the script companion readers: the input is written as the
// source companion (".gs") and then as the compiled companion (".gc") of a
// fixed drawing of three top-level objects (the ROOT and a BOX Box1 with
// scripts, a scripted COMPOSITE Group1 holding Label1), the other
// companion being the drawing's own, and the drawing is loaded each time.
// Every input must load or be refused (script error box, load result), with
// no read out of bounds, hang or leak.
//
// The first byte chooses the mode, the rest are the file's bytes.  An even
// byte: the bytes are a companion's uncompressed content, whose CRC field
// (offset 0) is set to the CRC of the bytes after it, so that the records
// behind the CRC are read.  An odd byte: the bytes are written as they are
// (compressed or not), and the CRC check refuses most of them.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/uhash.h"
#include "fuzz/fuzz_scratch.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "script/scr_init.h"
#include "script/scr_object.h"
#include "tests/support/testhost.h"

namespace {

std::string g_drawing; // <scratch>/fuzz/drw/scripts.g
std::string g_source;  // its source companion as saved
std::string g_compiled; // its compiled companion as saved

std::string read_all(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        std::abort();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

ObjRecord* make(DrawingRecord* d, const char* cls, const char* name, const char* id) {
    ObjRecord* o = gobj_create(d, cls);
    if (o == nullptr)
        std::abort();
    std::strncpy(o->name, name, sizeof o->name - 1);
    std::strncpy(o->id, id, sizeof o->id - 1);
    o->rect = ObjRect{0, 0, 100, 100};
    return o;
}

void script(DrawingRecord* d, ObjRecord* owner, const char* text) {
    ObjRecord* t = gobj_create_attached(d, owner, GT_TSO);
    if (t == nullptr)
        std::abort();
    gobj_append(&owner->first_attached, t);
    owner->attached_count++;
    const char* names[] = {"Click", nullptr};
    TriggerGroupList events;
    TriggerGroup* g = uNew<TriggerGroup>("OnLevel");
    g->add_trigger("Level", 2301, 1);
    events.append(g);
    scr_get_script_object(t)->set_script(d, owner, text, names, &events);
}

// The fixed drawing and its companions, saved once.
void setup() {
    if (scr_install_hooks() != 0)
        std::abort();
    const std::string& dir = fuzz_scratch_dir();
    drw_app_dir = dir.c_str();
    mkdir((dir + "/fuzz").c_str(), 0755);
    mkdir((dir + "/fuzz/drw").c_str(), 0755);
    g_drawing = dir + "/fuzz/drw/scripts.g";
    drw_set_current("FUZZ", g_drawing.c_str());
    DrawingRecord* d = drw_new(nullptr);
    d->stamp = 0x51A3;
    ObjRecord* root = make(d, "ROOT", "", "#1000");
    ObjRecord* box = make(d, "BOX", "Box1", "#1001");
    ObjRecord* group = make(d, "COMPOSITE", "Group1", "#1002");
    ObjRecord* label = make(d, "TEXT", "Label1", "#1003");
    gobj_append(&d->objects, root);
    gobj_append(&d->objects, box);
    gobj_append(&d->objects, group);
    CompositeData* cd = static_cast<CompositeData*>(gobj_data(group));
    cd->first = label;
    cd->count = 1;
    label->parent = group;
    script(d, root, "Sub a()\nEnd Sub\n");
    script(d, box, "Sub b()\n  x = Level\nEnd Sub\n");
    script(d, group, "Sub c()\nEnd Sub\n");
    if (drw_save(d, g_drawing.c_str()) != 0)
        std::abort();
    drw_free(d);
    g_source = read_all(dir + "/fuzz/drw/scripts.gs");
    g_compiled = read_all(dir + "/fuzz/drw/scripts.gc");
}

void load() {
    DrawingRecord* d = drw_new(nullptr);
    if (d == nullptr)
        return;
    drw_load(d, "FUZZ", g_drawing.c_str(), -1);
    drw_free(d);
}

// The CRC field of an uncompressed stream content set to match its bytes.
void fix_crc(std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4)
        return;
    uint16_t crc = uCrc16(bytes.data() + 4, bytes.size() - 4, 0);
    bytes[0] = static_cast<uint8_t>(crc & 0xFF);
    bytes[1] = static_cast<uint8_t>(crc >> 8);
    bytes[2] = 0;
    bytes[3] = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t input_size) {
    static bool ready = false;
    if (!ready) {
        setup();
        ready = true;
    }
    if (input_size == 0)
        return 0;
    std::vector<uint8_t> bytes(input + 1, input + input_size);
    if ((input[0] & 1) == 0)
        fix_crc(bytes);
    const uint8_t* data = bytes.data();
    size_t size = bytes.size();
    testhost_reset(); // the host's call log starts empty for every input
    const std::string base = fuzz_scratch_dir() + "/fuzz/drw/scripts.";
    fuzz_save(base + "gs", data, size);
    fuzz_save(base + "gc", reinterpret_cast<const uint8_t*>(g_compiled.data()), g_compiled.size());
    load();
    fuzz_save(base + "gs", reinterpret_cast<const uint8_t*>(g_source.data()), g_source.size());
    fuzz_save(base + "gc", data, size);
    load();
    return 0;
}
