// scr_drawing: script operations on a whole drawing or a subtree of it.
//
// The compile pass before a drawing is saved, the check after a run-time
// program read one, the notice of a new drawing name or domain, the upgrade
// of old sources, the look-up and counting of objects by identifier, and
// the drawing's display number.
//
// A "scripted object" is an object of class type 25 (TSO) attached below a
// top-level object; the passes visit, for each top-level object in list
// order, the objects below it in gobj_walk_next order (the top-level object
// itself is not visited, its attached objects are).  Each visited TSO sets
//   ROOT flags            0x800  (SCR_ROOT_SCRIPTED) the drawing has scripts
//   drawing window flags  0x4000 (SCR_DRW_MODIFIED)  counts as modified
//   its parent's flags    0x900  (SCR_OBJ_SCRIPTED)  carries a script
// and a failed compile sets ROOT flag 0x80 (SCR_ROOT_SCRIPT_ERROR), which
// each pass clears first.  The ROOT is the drawing's first top-level object.
//
// The questions of the compile passes use host_message_box_styled: the text
// of TS_BADOBJ (catalogue "anim") with the TSO's identifier, the caption
// ANMERR; answers 1200 Yes, 1211 No, 1201 Cancel.
#pragma once

#include <cstdint>

struct DrawingRecord;
struct ObjRecord;

enum {
    SCR_ROOT_SCRIPT_ERROR = 0x80, // the ROOT's flags: a script failed to compile
    SCR_PASS_DONE = 1200,         // a compile pass went through
    SCR_PASS_CANCELLED = 1201,    // a compile pass was cancelled or failed
    SCR_ANY_CLASS = -999,         // scr_find_object_by_name: any class type
    SCR_COUNT_ID_CHARS = 15,      // characters of an identifier compared when counting
};

// The record a compile pass is given: the caller's own context record
// (the editor's EditorContext) whose first field is the drawing.
struct ScrPassContext {
    DrawingRecord* drawing; // the drawing whose scripts are compiled
};

// The save pass.  ROOT flag 0x80 cleared, then every scripted object of
// the drawing: its tag cross-references removed, compiled (lists rebuilt),
// added again.  A compile error other than -2 (unresolved template
// reference) sets ROOT flag 0x80 and, while still asking, asks the user
// (style 40 Yes/No/Cancel when cancel is set, else 39 Yes/No): Cancel ends
// the pass with 1201, No compiles the rest without asking, Yes goes on.
// A library exception (a TSO without script object, a cross-reference
// failure) shows its text (caption gro_error) through scr_message_box and
// ends the pass with 1201.  Else 1200 (also without scripts or drawing;
// ROOT flag 0x800 is never cleared).
int scr_compile_drawing_scripts(const ScrPassContext* context, int cancel);

// The same pass below obj only (obj's attached objects, its members and
// theirs), always style 40, no flag changed.  1200 or 1201.
int scr_compile_object_scripts(ObjRecord* obj);

// The check after a drawing was read; only in the run-time program (kind
// 0): in every other kind 0 at once.  ROOT flag 0x80 cleared; every
// scripted object sets the flags, and code whose format version is not
// SCR_CODE_VERSION is compiled again keeping its lists.  The first failure
// sets ROOT flag 0x80, reports BADTS (catalogue "anim") with the TSO's
// identifier through host_report_error ("ERROR", the text) and gives -1; a
// library exception -1; else 0.
int scr_check_drawing_scripts(DrawingRecord* drawing);

// The old-source upgrade (scr_upgrade_old_source, script/scr_scan.h) of every
// scripted object of the drawing.  1200, or 1201 on a library exception.
int scr_upgrade_drawing_scripts(DrawingRecord* drawing);

// Tells the scripts of obj's subtree (the whole drawing when obj is null)
// that the drawing has a new domain (domain not null: record flag 1) and/or
// a new file (path not null: flag 2 with the path's file name): message
// 1024 with the rename record; each renames its prefix and recompiles.  0;
// -1 when the path has no file name (nothing sent) or on a library
// exception.
int scr_rename_drawing_scripts(DrawingRecord* drawing, ObjRecord* obj, const char* domain,
                               const char* path);

// The first TSO attached to obj renames its prefix and recompiles
// (ScriptObject::rename_and_compile).  0 (also without TSO); -1 on a
// library exception.
int scr_rename_first_child_script(DrawingRecord* drawing, ObjRecord* obj);

// Writes the drawing's display number into the domain's row of the open
// display table (anim_ndisp_put, adding the row).  0, or -1 when the table
// refuses (not open, names too long, not writable).
int scr_set_display_id(const char* domain, const char* drawing, uint32_t number);

// The first object whose identifier equals id (strcmp when case_sensitive,
// else without case) and, unless type is SCR_ANY_CLASS, whose class type is
// type: for each top-level object in list order the object itself, then
// the objects below it in walk order.  Null when none.
ObjRecord* scr_find_object_by_name(DrawingRecord* drawing, const char* id, int case_sensitive,
                                   int type);

// The number of objects from first on whose identifier equals id on its
// first 15 characters (exact case when case_sensitive), up to limit
// (counting stops there): scr_count_named_objects with a count of 0.
int scr_count_objects_by_name(ObjRecord* first, const char* id, int limit, int case_sensitive);
// The worker: a ROOT first counts its attached SINPUT objects (class type
// 10) of that identifier; then each object of the sibling chain from first
// is counted when it matches and, when it is a group with members, the
// worker runs on its first member.  *count is raised; returns *count.
int scr_count_named_objects(ObjRecord* first, const char* id, int limit, int case_sensitive,
                            int* count);
