// Fuzz target for the script sections of interchange files: the input is
// the script part of an interchange file, imported into a fresh copy of a
// fixed drawing (the ROOT and a BOX Box1 with scripts, a scripted
// COMPOSITE Group1 holding Label1) as the interchange reader imports it.
// Every input must import or be refused with a message; nothing may crash,
// hang or leak.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "script/scr_engine.h"
#include "script/scr_impexp.h"
#include "script/scr_init.h"
#include "script/scr_object.h"
#include "tests/support/testhost.h"

namespace {

std::string g_drawing; // <scratch>/fuzz/drw/scripts.g
std::string g_input;   // <scratch>/fuzz/scripts.gx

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
    std::memcpy(t->id, owner->id, sizeof t->id);
    gobj_append(&owner->first_attached, t);
    owner->attached_count++;
    const char* names[] = {"Click", nullptr};
    scr_get_script_object(t)->set_script(d, owner, text, names, nullptr);
}

char g_domain[] = "FUZZ";
char g_name[] = "scripts.g";

DrawingRecord* drawing() {
    drw_set_current("FUZZ", g_drawing.c_str());
    DrawingRecord* d = drw_new(nullptr);
    if (d == nullptr)
        std::abort();
    d->domain = g_domain;
    d->name = g_name;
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
    d->object_count = 3;
    script(d, root, "Sub a()\nEnd Sub\n");
    script(d, box, "Sub b()\n  x = 1\nEnd Sub\n");
    script(d, group, "Sub c()\nEnd Sub\n");
    return d;
}

void setup() {
    if (scr_install_hooks() != 0)
        std::abort();
    const std::string& dir = fuzz_scratch_dir();
    drw_app_dir = dir.c_str();
    mkdir((dir + "/fuzz").c_str(), 0755);
    mkdir((dir + "/fuzz/drw").c_str(), 0755);
    g_drawing = dir + "/fuzz/drw/scripts.g";
    g_input = dir + "/fuzz/scripts.gx";
    scr_start_engine(dir.c_str()); // without the engine every compile fails: also fine
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        setup();
        ready = true;
    }
    testhost_reset();
    fuzz_save(g_input, data, size);
    DrawingRecord* d = drawing();
    scr_import_drawing_scripts(d, g_input.c_str());
    d->domain = nullptr;
    d->name = nullptr;
    drw_free(d);
    return 0;
}
