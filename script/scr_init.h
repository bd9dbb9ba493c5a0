// scr_init: the start of the script layer in a program.
//
// scr_install_hooks fills the script layer's registration record of the
// graphics and animation layers (GupScriptCalls, graphics/gupcall.h) and
// installs it; a program calls it once at its
// start, before other threads run, and tests that drive scripted drawings
// call it in their set-up.  The entries of GupScriptCalls:
//
//   entry                 function
//   tso_proc              scr_tso_proc (script/scr_tso.h)
//   send_to_scripts       scr_send_to_scripts (script/scr_tso.h)
//   stage_script_files    scr_stage_script_files (script/scr_files.h)
//   check_scripts         scr_check_scripts below
//   drawing_closing       scr_drawing_closing (script/scr_tso.h)
//   run_scheduler         scr_run_scheduler (script/scr_sched.h): nothing
//                         while no scheduler exists, as in these programs
//   open_library          scr_open_library_hook (script/scr_library.h)
//   save_library          scr_save_library_hook (script/scr_library.h)
//   close_library         scr_close_library_hook (script/scr_library.h)
//   update_tag_xrefs      scr_update_tag_xrefs (script/scr_xref.h)
//   replace_in_source     scr_replace_in_source_hook (script/scr_query.h)
//   export_drawing_scripts  scr_export_drawing_scripts  (script/scr_impexp.h)
//   import_drawing_scripts  scr_import_drawing_scripts  (script/scr_impexp.h)
//   import_library        scr_import_library (script/scr_impexp.h)
#pragma once

struct DrawingRecord;

// Installs the script layer's record.  0 (GUP_OK), or the install call's
// result (GUP_E_MISSING, which cannot happen with this record).
int scr_install_hooks(void);

// A program's start: the animation and run-time records with their
// built-in entries, then scr_install_hooks.  Null when every layer is
// installed with every required entry set; else the name of the first
// record or entry left missing (gup_first_missing's names, "?" when an
// install call failed without naming one).  The caller reports it.
const char* scr_install_program_upcalls(void);

// The check after a drawing is read: binds the referenced objects of ROOT
// scripts read before the objects they name (scr_bind_deferred_objects); a
// name still missing shows the script error box (gro_badfile with the
// compiled companion's path) and gives 1, which fails the load.  Then the
// run-time program's recompilation of old code (scr_check_drawing_scripts,
// script/scr_drawing.h): 1 when it failed, else 0.
int scr_check_scripts(DrawingRecord* drawing);
