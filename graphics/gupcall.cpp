// gupcall: the registration records of the layers above graphics, their
// built-in defaults, installation and walk.
#include "graphics/gupcall.h"

#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "platform/gui/gui.h"
#include "platform/os/osl.h"

// The entries of each record in field order: X(name, required).  The
// static_asserts below keep these lists and the structs in step.
#define GUP_SCRIPT_ENTRIES(X)                                                                      \
    X(close_library, 1)                                                                            \
    X(drawing_closing, 1)                                                                          \
    X(open_library, 1)                                                                             \
    X(save_library, 1)                                                                             \
    X(check_scripts, 1)                                                                            \
    X(send_to_scripts, 1)                                                                          \
    X(stage_script_files, 1)                                                                       \
    X(run_scheduler, 1)                                                                            \
    X(tso_proc, 1)                                                                                 \
    X(update_tag_xrefs, 1)                                                                         \
    X(replace_in_source, 1)                                                                        \
    X(export_drawing_scripts, 1)                                                                   \
    X(import_drawing_scripts, 1)                                                                   \
    X(import_library, 1)

// No entry here is required: gup_install_runtime fills a null one with its default instead of
// refusing the record. The list order is also the order in which gup_walk reports the entries.
#define GUP_RUNTIME_ENTRIES(X)                                                                     \
    X(close_drawing, 0)                                                                            \
    X(named_entry_added, 0)                                                                        \
    X(named_entry_dropped, 0)                                                                      \
    X(display_idle, 0)                                                                             \
    X(window_ready, 0)                                                                             \
    X(window_option, 0)                                                                            \
    X(input_security_class, 0)                                                                     \
    X(input_allowed, 0)                                                                            \
    X(input_log, 0)                                                                                \
    X(input_enter, 0)                                                                              \
    X(tag_write_request, 0)                                                                        \
    X(global_key, 0)                                                                               \
    X(device_info, 0)                                                                              \
    X(device_info_end, 0)                                                                          \
    X(drawing_idle, 0)                                                                             \
    X(runtime_screen, 0)                                                                           \
    X(key_state, 0)                                                                                \
    X(declined_key_beep, 0)                                                                        \
    X(momentary_sleep, 0)

// Each entry expands to +1, so the script list becomes 0 +1 +1 ... = 14 and the runtime list 19;
// times the size of a function pointer, that must equal the size of the struct.
#define GUP_COUNT(name, required) +1
// Only the number of entries is compared. A field added to the struct without a list entry stops
// the build, but a changed order does not.
static_assert(sizeof(GupScriptCalls) == (0 GUP_SCRIPT_ENTRIES(GUP_COUNT)) * sizeof(void (*)()),
              "GUP_SCRIPT_ENTRIES lists every field of GupScriptCalls");
static_assert(sizeof(GupRuntimeCalls) == (0 GUP_RUNTIME_ENTRIES(GUP_COUNT)) * sizeof(void (*)()),
              "GUP_RUNTIME_ENTRIES lists every field of GupRuntimeCalls");
#undef GUP_COUNT

namespace {

// ---------------------------------------------------------------------------
// Script defaults: the behaviour without script support.

void no_close_library(DrawingRecord*) {}
void no_drawing_closing(DrawingRecord*) {}
int no_open_library(DrawingRecord*, const char*, const char*) {
    return 1;
}
// Nothing is written, and the answer is -1, unlike the 1 of the library opening default above.
int no_save_library(DrawingRecord*, const char*) {
    return -1;
}
int no_check_scripts(DrawingRecord*) {
    return 0;
}
int no_send_to_scripts(DrawingRecord*, ObjRecord*, int16_t, void*) {
    return 0;
}
int no_stage_script_files(OslSet*, const char*, const char*, const char*, const char*) {
    return 0;
}
void no_run_scheduler(int) {}
// Creating, destroying and copying data are answered with 1 and other messages with 0; neither the
// object nor the message data is touched.
int no_tso_proc(DrawingRecord*, ObjRecord*, int16_t msg, void*) {
    switch (msg) {
    case GOM_CREATE:
    case GOM_DESTROY:
    case GOM_COPY_DATA:
        return 1;
    default:
        return 0;
    }
}
int no_update_tag_xrefs(ObjRecord*, int) {
    return 0;
}
int no_replace_in_source(ObjRecord*, const char*, const char*) {
    return 0;
}
int no_export_drawing_scripts(DrawingRecord*, const char*) {
    return 0;
}
int no_import_drawing_scripts(DrawingRecord*, const char*) {
    return 0;
}
int no_import_library(const char*, const char*, const char*) {
    return 0;
}

// Initialised by position, so the order must be that of the struct fields. Neighbours with the
// same signature, such as the first two, could be swapped without a compile error. The addresses
// also serve as the mark of an unset entry: gup_walk compares against them.
const GupScriptCalls script_defaults = {
    no_close_library,          no_drawing_closing,        no_open_library,
    no_save_library,           no_check_scripts,          no_send_to_scripts,
    no_stage_script_files,     no_run_scheduler,          no_tso_proc,
    no_update_tag_xrefs,       no_replace_in_source,      no_export_drawing_scripts,
    no_import_drawing_scripts, no_import_library,
};

// ---------------------------------------------------------------------------
// Run-time host defaults: the no-ops of every program of this system.

void no_close_drawing(DrawingRecord*) {}
// Stands in for both named_entry_added and named_entry_dropped, which share a signature.
int no_named_entry(DrawingRecord*, void*) {
    return 0;
}
// Fills three slots of the runtime record: display_idle, device_info_end and drawing_idle.
void no_idle(void) {}
void no_window_ready(DrawingRecord*) {}
void no_window_option(DrawingRecord*, int) {}
int no_input_security_class(int, const char*) {
    return GUP_CLASS_UNRESOLVED;
}
// Without a host that decides, input is refused whatever the object or text.
int no_input_allowed(DrawingRecord*, void*, ObjRecord*, int, const char*) {
    return GUP_INPUT_REFUSE;
}
void no_input_log(int, void*, int, const char*, const char*) {}
void no_input_enter(void) {}
void no_tag_write_request(int, void*, void*) {}
int no_global_key(DrawingRecord*, int, int) {
    return 0;
}
void no_device_info(DrawingRecord*) {}
void no_runtime_screen(DrawingRecord*) {}

// Also positional. The last three entries are working functions rather than no-ops, so key state,
// beep and sleep function without a host. A host that installs one of these same functions still
// shows that entry as not set in gup_walk.
const GupRuntimeCalls runtime_defaults = {
    no_close_drawing,     no_named_entry,          no_named_entry,   no_idle,      no_window_ready,
    no_window_option,     no_input_security_class, no_input_allowed, no_input_log, no_input_enter,
    no_tag_write_request, no_global_key,           no_device_info,   no_idle,      no_idle,
    no_runtime_screen,    gui_key_state,           gr_beep,          osl_sleep_ms,
};

const GupAnimCalls anim_defaults = {0};

// The records in force and whether each layer installed its own.
GupAnimCalls anim_calls = anim_defaults;
// Starts as a copy of the defaults, so the script entries can be called before any layer is
// installed.
GupScriptCalls script_calls = script_defaults;
GupRuntimeCalls runtime_calls = runtime_defaults;
// Indexed by GupLayer. Kept apart from the records because a record alone does not tell whether
// its layer was installed: a host may pass nothing but nulls and end up with the defaults.
int installed[GUP_LAYERS] = {0, 0, 0};

// Indexed by GupLayer, so the order must follow that enum.
const char* const layer_names[GUP_LAYERS] = {"anim", "script", "runtime"};

} // namespace

// The record is taken as it is, without a check of its fields; missing is therefore null on every
// return.
int gup_install_anim(const GupAnimCalls* calls, const char** missing) {
    if (missing)
        *missing = nullptr;
    if (!calls)
        return GUP_E_ARG;
    anim_calls = *calls;
    installed[GUP_ANIM] = 1;
    return GUP_OK;
}

// The checks come before the copy, so a refused record leaves the one in force and the installed
// mark unchanged.
int gup_install_script(const GupScriptCalls* calls, const char** missing) {
    if (missing)
        *missing = nullptr;
    if (!calls)
        return GUP_E_ARG;
// The entry name is turned into a string literal, so the pointer handed out through missing stays
// valid after the return.
#define GUP_CHECK(name, required)                                                                  \
    if (required && calls->name == nullptr) {                                                      \
        if (missing)                                                                               \
            *missing = #name;                                                                      \
        return GUP_E_MISSING;                                                                      \
    }
    // Stops at the first null in list order: with open_library and tso_proc both null, missing
    // names open_library.
    GUP_SCRIPT_ENTRIES(GUP_CHECK)
#undef GUP_CHECK
    script_calls = *calls;
    installed[GUP_SCRIPT] = 1;
    return GUP_OK;
}

int gup_install_runtime(const GupRuntimeCalls* calls, const char** missing) {
    if (missing)
        *missing = nullptr;
    if (!calls)
        return GUP_E_ARG;
    // Filled in a local copy: the caller's record is const, and the record in force is replaced
    // only once it has no null entry. A null comes from the defaults, not from a previously
    // installed record.
    GupRuntimeCalls r = *calls;
#define GUP_FILL(name, required)                                                                   \
    if (r.name == nullptr)                                                                         \
        r.name = runtime_defaults.name;
    GUP_RUNTIME_ENTRIES(GUP_FILL)
#undef GUP_FILL
    runtime_calls = r;
    installed[GUP_RUNTIME] = 1;
    return GUP_OK;
}

// Assigns into the same three records, so references obtained from gup_anim, gup_script or
// gup_runtime stay valid and show the defaults afterwards.
void gup_reset(void) {
    anim_calls = anim_defaults;
    script_calls = script_defaults;
    runtime_calls = runtime_defaults;
    for (int& i : installed)
        i = 0;
}

// Returns a reference to the record in force, not a snapshot: a later install or reset shows
// through it.
const GupAnimCalls& gup_anim(void) {
    return anim_calls;
}

const GupScriptCalls& gup_script(void) {
    return script_calls;
}

const GupRuntimeCalls& gup_runtime(void) {
    return runtime_calls;
}

// The range check keeps a value outside the enum from indexing past the array; it answers 0, as
// for a layer not installed.
int gup_installed(GupLayer layer) {
    return layer >= 0 && layer < GUP_LAYERS ? installed[layer] : 0;
}

const char* gup_layer_name(GupLayer layer) {
    return layer >= 0 && layer < GUP_LAYERS ? layer_names[layer] : "";
}

// Visits the script entries and then the runtime entries; the anim layer has none to report.
void gup_walk(void (*visit)(const GupEntryInfo* entry, void* context), void* context) {
    if (!visit)
        return;
    // One object is reused for all visits, so a visitor that wants to keep an entry must copy it.
    // The name may be kept as a pointer, being a literal.
    GupEntryInfo e;
// Expands inside the blocks below and relies on their local names record and defaults. An entry
// counts as set when its pointer differs from the default.
#define GUP_VISIT(field, req)                                                                      \
    e.name = #field;                                                                               \
    e.required = req;                                                                              \
    e.set = record.field != defaults.field;                                                        \
    visit(&e, context);
    {
        const GupScriptCalls& record = script_calls;
        const GupScriptCalls& defaults = script_defaults;
        e.layer = GUP_SCRIPT;
        GUP_SCRIPT_ENTRIES(GUP_VISIT)
    }
    {
        const GupRuntimeCalls& record = runtime_calls;
        const GupRuntimeCalls& defaults = runtime_defaults;
        e.layer = GUP_RUNTIME;
        GUP_RUNTIME_ENTRIES(GUP_VISIT)
    }
#undef GUP_VISIT
}

// Looks for a layer not installed first, in enum order, and for a required entry still at its
// default only when all layers are installed. As runtime entries are not required, the second step
// can only name a script entry.
const char* gup_first_missing(void) {
    for (int l = 0; l < GUP_LAYERS; l++)
        if (!installed[l])
            return layer_names[l];
    struct Found {
        const char* name;
    } found = {nullptr};
    // The visitor is a plain function pointer, so the lambda captures nothing and gets its result
    // through the context pointer.
    gup_walk(
        [](const GupEntryInfo* e, void* c) {
            auto* f = static_cast<Found*>(c);
            // The walk cannot be stopped early; testing for an empty name keeps the first hit. If
            // the default script record itself was installed, the answer is "close_library".
            if (!f->name && e->required && !e->set)
                f->name = e->name;
        },
        &found);
    return found.name;
}
