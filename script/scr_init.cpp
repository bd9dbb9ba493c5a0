// scr_init: the script layer's registration record (see scr_init.h).
#include "script/scr_init.h"

#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/gupcall.h"
#include "script/scr_drawing.h"
#include "script/scr_files.h"
#include "script/scr_impexp.h"
#include "script/scr_library.h"
#include "script/scr_query.h"
#include "script/scr_sched.h"
#include "script/scr_tso.h"
#include "script/scr_xref.h"

// Joins the script layer to the layers that call it, by handing them a record of function
// pointers. Program start installs the animation record, then the script record, then the run-time
// record, each only while the result so far is GUP_OK. The check after a load binds deferred
// objects before it looks at the scripts, and turns any nonzero check result into 1.
int scr_check_scripts(DrawingRecord* drawing) {
    uException::reset();
    try {
        scr_bind_deferred_objects(drawing);
    } catch (...) {
        uException::check();
        scr_show_script_error(nullptr, 1);
        return 1;
    }
    return scr_check_drawing_scripts(drawing) != 0 ? 1 : 0;
}

int scr_install_hooks(void) {
    // Value-initialised, so an entry that is not assigned below goes in as null.
    GupScriptCalls calls{};
    calls.close_library = scr_close_library_hook;
    calls.drawing_closing = scr_drawing_closing;
    calls.open_library = scr_open_library_hook;
    calls.save_library = scr_save_library_hook;
    calls.check_scripts = scr_check_scripts;
    calls.send_to_scripts = scr_send_to_scripts;
    calls.stage_script_files = scr_stage_script_files;
    calls.run_scheduler = scr_run_scheduler;
    calls.tso_proc = scr_tso_proc;
    calls.update_tag_xrefs = scr_update_tag_xrefs;
    calls.replace_in_source = scr_replace_in_source_hook;
    calls.export_drawing_scripts = scr_export_drawing_scripts;
    calls.import_drawing_scripts = scr_import_drawing_scripts;
    calls.import_library = scr_import_library;
    return gup_install_script(&calls, nullptr);
}

const char* scr_install_program_upcalls(void) {
    GupAnimCalls anim{};
    GupRuntimeCalls runtime{};
    const char* missing = nullptr;
    int rc = gup_install_anim(&anim, &missing);
    if (rc == GUP_OK)
        rc = scr_install_hooks();
    if (rc == GUP_OK)
        rc = gup_install_runtime(&runtime, &missing);
    // scr_install_hooks takes no missing argument, so its failure can leave no name to return.
    if (rc != GUP_OK)
        return missing ? missing : "?";
    return gup_first_missing();
}
