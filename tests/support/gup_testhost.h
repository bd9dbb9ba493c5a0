// gup_testhost: the test host's stand-ins for the layers above graphics.
//
// testhost_install_upcalls() does what a program's start does for the
// registration records of graphics/gupcall.h: it installs a complete record
// for the animation layer, the script layer and the run-time host.  Every
// stand-in records its call in the recording test host under the name
// "scr.<entry>" or "rt.<entry>" (arguments as the host records its own:
// texts, integers, pointers as "ptr" / "null") and answers with the next
// scripted answer (testhost_script), else the default set for it, else:
//   scr.open_library, scr.save_library, scr.check_scripts,
//   scr.send_to_scripts, scr.stage_script_files and the animation layer's
//   entries (scr.update_tag_xrefs ... scr.import_library): 0;
//   scr.tso_proc: 1 for create, destroy and copy, else 0;
//   rt.*: 0.
// Header only: graphics tests include it (the test host itself links no
// graphics).  gup_reset() puts the built-in defaults back.
#pragma once

#include <string>
#include <vector>

#include "graphics/gobj_class.h"
#include "graphics/gupcall.h"
#include "tests/support/testhost.h"

namespace gup_testhost {

inline std::string txt(const char* s) {
    return s ? std::string(s) : std::string("(null)");
}
inline std::string ptr(const void* p) {
    return p ? "ptr" : "null";
}
inline std::string num(long v) {
    return std::to_string(v);
}

// Script layer.
inline void close_library(DrawingRecord* d) {
    testhost_record_call("scr.close_library", 0, {ptr(d)});
}
inline void drawing_closing(DrawingRecord* d) {
    testhost_record_call("scr.drawing_closing", 0, {ptr(d)});
}
inline int open_library(DrawingRecord* d, const char* domain, const char* path) {
    return (int)testhost_record_call("scr.open_library", 0, {ptr(d), txt(domain), txt(path)});
}
inline int save_library(DrawingRecord* d, const char* path) {
    return (int)testhost_record_call("scr.save_library", 0, {ptr(d), txt(path)});
}
inline int check_scripts(DrawingRecord* d) {
    return (int)testhost_record_call("scr.check_scripts", 0, {ptr(d)});
}
inline int send_to_scripts(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return (int)testhost_record_call("scr.send_to_scripts", 0,
                                     {ptr(d), ptr(o), num(msg), ptr(arg)});
}
inline int stage_script_files(OslSet* set, const char* domain, const char* name,
                              const char* temp, const char* path) {
    return (int)testhost_record_call("scr.stage_script_files", 0,
                                     {ptr(set), txt(domain), txt(name), txt(temp), txt(path)});
}
inline void run_scheduler(int slices) {
    testhost_record_call("scr.run_scheduler", 0, {num(slices)});
}
inline int tso_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    long neutral = (msg == GOM_CREATE || msg == GOM_DESTROY || msg == GOM_COPY_DATA) ? 1 : 0;
    return (int)testhost_record_call("scr.tso_proc", neutral, {ptr(d), ptr(o), num(msg), ptr(arg)});
}
inline int update_tag_xrefs(ObjRecord* o, int add) {
    return (int)testhost_record_call("scr.update_tag_xrefs", 0, {ptr(o), num(add)});
}
inline int replace_in_source(ObjRecord* o, const char* old_text, const char* new_text) {
    return (int)testhost_record_call("scr.replace_in_source", 0,
                                     {ptr(o), txt(old_text), txt(new_text)});
}
inline int export_drawing_scripts(DrawingRecord* d, const char* path) {
    return (int)testhost_record_call("scr.export_drawing_scripts", 0, {ptr(d), txt(path)});
}
inline int import_drawing_scripts(DrawingRecord* d, const char* path) {
    return (int)testhost_record_call("scr.import_drawing_scripts", 0, {ptr(d), txt(path)});
}
inline int import_library(const char* domain, const char* library, const char* path) {
    return (int)testhost_record_call("scr.import_library", 0,
                                     {txt(domain), txt(library), txt(path)});
}

// Run-time host.
inline void close_drawing(DrawingRecord* d) {
    testhost_record_call("rt.close_drawing", 0, {ptr(d)});
}
inline int named_entry_added(DrawingRecord* d, void* e) {
    return (int)testhost_record_call("rt.named_entry_added", 0, {ptr(d), ptr(e)});
}
inline int named_entry_dropped(DrawingRecord* d, void* e) {
    return (int)testhost_record_call("rt.named_entry_dropped", 0, {ptr(d), ptr(e)});
}
inline void display_idle(void) {
    testhost_record_call("rt.display_idle", 0, {});
}
inline void window_ready(DrawingRecord* d) {
    testhost_record_call("rt.window_ready", 0, {ptr(d)});
}
inline void window_option(DrawingRecord* d, int value) {
    testhost_record_call("rt.window_option", 0, {ptr(d), num(value)});
}
inline int input_security_class(int task, const char* text) {
    return (int)testhost_record_call("rt.input_security_class", 0, {num(task), txt(text)});
}
inline int input_allowed(DrawingRecord* d, void* request, ObjRecord* o, int class_index,
                         const char* log_text) {
    return (int)testhost_record_call(
        "rt.input_allowed", 0, {ptr(d), ptr(request), ptr(o), num(class_index), txt(log_text)});
}
inline void input_log(int task, void* request, int zero, const char* key, const char* log_text) {
    testhost_record_call("rt.input_log", 0,
                         {num(task), ptr(request), num(zero), txt(key), txt(log_text)});
}
inline void input_enter(void) {
    testhost_record_call("rt.input_enter", 0, {});
}
inline void tag_write_request(int task, void* tag, void* request) {
    testhost_record_call("rt.tag_write_request", 0, {num(task), ptr(tag), ptr(request)});
}
inline int global_key(DrawingRecord* d, int key, int modifiers) {
    return (int)testhost_record_call("rt.global_key", 0, {ptr(d), num(key), num(modifiers)});
}
inline void device_info(DrawingRecord* d) {
    testhost_record_call("rt.device_info", 0, {ptr(d)});
}
inline void device_info_end(void) {
    testhost_record_call("rt.device_info_end", 0, {});
}
inline void drawing_idle(void) {
    testhost_record_call("rt.drawing_idle", 0, {});
}
inline void runtime_screen(DrawingRecord* d) {
    testhost_record_call("rt.runtime_screen", 0, {ptr(d)});
}

} // namespace gup_testhost

// The script layer's record of the test host.
inline GupScriptCalls testhost_script_calls(void) {
    namespace g = gup_testhost;
    return GupScriptCalls{g::close_library,          g::drawing_closing,
                          g::open_library,           g::save_library,
                          g::check_scripts,          g::send_to_scripts,
                          g::stage_script_files,     g::run_scheduler,
                          g::tso_proc,               g::update_tag_xrefs,
                          g::replace_in_source,      g::export_drawing_scripts,
                          g::import_drawing_scripts, g::import_library};
}

// The run-time host's record of the test host; the platform's services
// (key_state, declined_key_beep, momentary_sleep) stay the platform's.
inline GupRuntimeCalls testhost_runtime_calls(void) {
    namespace g = gup_testhost;
    return GupRuntimeCalls{
        g::close_drawing, g::named_entry_added, g::named_entry_dropped,  g::display_idle,
        g::window_ready,  g::window_option,     g::input_security_class, g::input_allowed,
        g::input_log,     g::input_enter,       g::tag_write_request,    g::global_key,
        g::device_info,   g::device_info_end,   g::drawing_idle,         g::runtime_screen,
        nullptr,          nullptr,              nullptr}; // key_state, declined_key_beep, momentary_sleep
}

// Installs the run-time record in force with the entries change(record)
// sets (a null entry goes back to its default); the other entries stay.
// For a test that stands in for one entry (the platform's services).
template <class Change>
inline void testhost_change_runtime(Change change) {
    GupRuntimeCalls r = gup_runtime();
    change(r);
    gup_install_runtime(&r, nullptr);
}

// Installs the three records as a program's start does; 0, or the first
// install call's failure.
inline int testhost_install_upcalls(void) {
    GupAnimCalls anim = {0};
    GupScriptCalls script = testhost_script_calls();
    GupRuntimeCalls runtime = testhost_runtime_calls();
    int rc = gup_install_anim(&anim, nullptr);
    if (rc == GUP_OK)
        rc = gup_install_script(&script, nullptr);
    if (rc == GUP_OK)
        rc = gup_install_runtime(&runtime, nullptr);
    return rc;
}
