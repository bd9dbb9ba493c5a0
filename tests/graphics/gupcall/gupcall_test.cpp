// Tests of the registration records of the layers above graphics: the
// built-in defaults, a program-like start that installs every record, the
// refusal of a record lacking a required entry and the no-ops of optional
// entries left out.
#include "graphics/gupcall.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string>
#include <vector>

#include "graphics/gobj_class.h"
#include "tests/support/gup_testhost.h"
#include "tests/support/testhost.h"

namespace {

std::vector<GupEntryInfo> walk() {
    std::vector<GupEntryInfo> out;
    gup_walk([](const GupEntryInfo* e,
                void* c) { static_cast<std::vector<GupEntryInfo>*>(c)->push_back(*e); },
             &out);
    return out;
}

class GupCall : public ::testing::Test {
protected:
    void SetUp() override { gup_reset(); }
    void TearDown() override { gup_reset(); }
};

// Before any layer installs, every entry is callable and behaves as if the
// layer were absent.
TEST_F(GupCall, DefaultsBehaveAsWithoutTheLayer) {
    EXPECT_STREQ(gup_first_missing(), "anim");
    for (const GupEntryInfo& e : walk())
        EXPECT_EQ(e.set, 0) << e.name;
    const GupScriptCalls& s = gup_script();
    EXPECT_NE(s.open_library(nullptr, "dom", "x.tss"), 0);
    EXPECT_EQ(s.save_library(nullptr, "x.tss"), -1);
    EXPECT_EQ(s.check_scripts(nullptr), 0);
    EXPECT_EQ(s.send_to_scripts(nullptr, nullptr, GOM_TSO_ACTIVATE, nullptr), 0);
    EXPECT_EQ(s.stage_script_files(nullptr, "dom", "pic", "/t", "/p"), 0);
    ObjRecord o = {};
    EXPECT_EQ(s.tso_proc(nullptr, &o, GOM_CREATE, nullptr), 1);
    EXPECT_EQ(s.tso_proc(nullptr, &o, GOM_COPY_DATA, nullptr), 1);
    EXPECT_EQ(s.tso_proc(nullptr, &o, GOM_READ, nullptr), 0);  // a TSO cannot be read
    EXPECT_EQ(s.update_tag_xrefs(&o, 1), 0);
    EXPECT_EQ(s.replace_in_source(&o, "{A}", "B"), 0);
    EXPECT_EQ(s.export_drawing_scripts(nullptr, "/nonexistent/x"), 0);
    EXPECT_EQ(s.import_drawing_scripts(nullptr, "/nonexistent/x"), 0);
    EXPECT_EQ(s.import_library("dom", "lib", "/nonexistent/x"), 0);
    EXPECT_EQ(gup_runtime().global_key(nullptr, 13, 0x38), 0); // every key counts as consumed
    EXPECT_EQ(gup_runtime().named_entry_added(nullptr, nullptr), 0);
    EXPECT_EQ(testhost_calls().size(), 0u);
}

// What a program's start does: every layer installed, every required entry
// set by its layer.
TEST_F(GupCall, AProgramLikeStartLeavesNoRequiredEntryUnset) {
    ASSERT_EQ(testhost_install_upcalls(), GUP_OK);
    EXPECT_EQ(gup_first_missing(), nullptr);
    for (int l = 0; l < GUP_LAYERS; l++)
        EXPECT_EQ(gup_installed(GupLayer(l)), 1) << gup_layer_name(GupLayer(l));
    std::vector<GupEntryInfo> entries = walk();
    int script = 0, runtime = 0;
    const std::set<std::string> platform = {"key_state", "declined_key_beep", "momentary_sleep"};
    for (const GupEntryInfo& e : entries) {
        // The test host keeps the platform's services, as a program does.
        const bool own = !(e.layer == GUP_RUNTIME && platform.count(e.name));
        EXPECT_EQ(e.set, own ? 1 : 0) << gup_layer_name(e.layer) << "." << e.name;
        EXPECT_EQ(e.required, e.layer == GUP_SCRIPT ? 1 : 0) << e.name;
        script += e.layer == GUP_SCRIPT;
        runtime += e.layer == GUP_RUNTIME;
    }
    EXPECT_EQ(script, 14);
    EXPECT_EQ(runtime, 19);
    // The calls reach the installed functions.
    EXPECT_EQ(gup_script().check_scripts(nullptr), 0);
    gup_runtime().close_drawing(nullptr);
    EXPECT_EQ(testhost_count("scr.check_scripts"), 1);
    EXPECT_EQ(testhost_count("rt.close_drawing"), 1);
}

// A script record lacking any one entry is refused with that entry's name;
// the record in force stays.
TEST_F(GupCall, AScriptRecordLackingAnEntryIsRefused) {
    using Clear = std::function<void(GupScriptCalls&)>;
    const std::vector<std::pair<const char*, Clear>> cases = {
        {"close_library", [](GupScriptCalls& c) { c.close_library = nullptr; }},
        {"drawing_closing", [](GupScriptCalls& c) { c.drawing_closing = nullptr; }},
        {"open_library", [](GupScriptCalls& c) { c.open_library = nullptr; }},
        {"save_library", [](GupScriptCalls& c) { c.save_library = nullptr; }},
        {"check_scripts", [](GupScriptCalls& c) { c.check_scripts = nullptr; }},
        {"send_to_scripts", [](GupScriptCalls& c) { c.send_to_scripts = nullptr; }},
        {"stage_script_files", [](GupScriptCalls& c) { c.stage_script_files = nullptr; }},
        {"run_scheduler", [](GupScriptCalls& c) { c.run_scheduler = nullptr; }},
        {"tso_proc", [](GupScriptCalls& c) { c.tso_proc = nullptr; }},
        {"update_tag_xrefs", [](GupScriptCalls& c) { c.update_tag_xrefs = nullptr; }},
        {"replace_in_source", [](GupScriptCalls& c) { c.replace_in_source = nullptr; }},
        {"export_drawing_scripts", [](GupScriptCalls& c) { c.export_drawing_scripts = nullptr; }},
        {"import_drawing_scripts", [](GupScriptCalls& c) { c.import_drawing_scripts = nullptr; }},
        {"import_library", [](GupScriptCalls& c) { c.import_library = nullptr; }},
    };
    for (const auto& [name, clear] : cases) {
        gup_reset();
        GupScriptCalls r = testhost_script_calls();
        clear(r);
        const char* missing = nullptr;
        EXPECT_EQ(gup_install_script(&r, &missing), GUP_E_MISSING) << name;
        EXPECT_STREQ(missing, name);
        EXPECT_EQ(gup_installed(GUP_SCRIPT), 0) << name;
        EXPECT_EQ(gup_script().save_library(nullptr, "x"), -1) << name << ": the default stays";
    }
    // After a complete install a refused one leaves the installed record.
    GupScriptCalls good = testhost_script_calls();
    ASSERT_EQ(gup_install_script(&good, nullptr), GUP_OK);
    GupScriptCalls bad = good;
    bad.tso_proc = nullptr;
    EXPECT_EQ(gup_install_script(&bad, nullptr), GUP_E_MISSING);
    EXPECT_EQ(gup_script().save_library(nullptr, "x"), 0); // the test host's answer
    EXPECT_EQ(testhost_count("scr.save_library"), 1);
    EXPECT_EQ(gup_install_script(nullptr, nullptr), GUP_E_ARG);
    EXPECT_EQ(gup_install_runtime(nullptr, nullptr), GUP_E_ARG);
    EXPECT_EQ(gup_install_anim(nullptr, nullptr), GUP_E_ARG);
}

// Optional entries left out become no-ops: a run-time host that gives none
// is installed and every entry can be called.
TEST_F(GupCall, OptionalEntriesLeftOutAreNoOps) {
    GupRuntimeCalls none = {};
    none.global_key = gup_testhost::global_key; // one given, the rest left out
    ASSERT_EQ(gup_install_runtime(&none, nullptr), GUP_OK);
    EXPECT_EQ(gup_installed(GUP_RUNTIME), 1);
    for (const GupEntryInfo& e : walk()) {
        if (e.layer == GUP_RUNTIME) {
            EXPECT_EQ(e.set, std::string(e.name) == "global_key" ? 1 : 0) << e.name;
        }
    }
    const GupRuntimeCalls& r = gup_runtime();
    r.close_drawing(nullptr);
    EXPECT_EQ(r.named_entry_dropped(nullptr, nullptr), 0);
    r.display_idle();
    r.window_ready(nullptr);
    r.window_option(nullptr, 16);
    // Operator writes fail closed until a host answers.
    EXPECT_EQ(r.input_security_class(-1, "OPERATOR"), GUP_CLASS_UNRESOLVED);
    EXPECT_EQ(r.input_allowed(nullptr, nullptr, nullptr, 0, ""), GUP_INPUT_REFUSE);
    r.input_log(-1, nullptr, 0, "FAILTEXT", "");
    r.input_enter();
    r.tag_write_request(-1, nullptr, nullptr);
    r.device_info(nullptr);
    r.device_info_end();
    r.drawing_idle();
    r.runtime_screen(nullptr);
    testhost_script("rt.global_key", 7);
    EXPECT_EQ(r.global_key(nullptr, 13, 0x38), 7);
    EXPECT_EQ(testhost_calls().size(), 1u); // only the entry given records
}

} // namespace
