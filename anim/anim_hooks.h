// anim_hooks: what the animation layer calls in the script layer above it.
//
// The script layer fills anim_script_hooks at its start (scr_ install
// code); a null entry means the program has no script part, and the
// animation layer then skips what the entry would do.  Nothing else of the
// script layer is reached from here.
#pragma once

struct ObjRecord;
struct DrawingRecord;

struct AnimScriptHooks {
    // Adds (add 1) or removes (add 0) the tag cross-references of a scripted
    // object (TSO): its tag variables and triggers.  0, or -1 on failure.
    // Null: scripted objects carry no cross-references.
    int (*update_tag_xrefs)(ObjRecord* tso, int add);
    // Replaces every occurrence of old_text by new_text in the script
    // source of the scripted object tso.  0, or -1 when the source cannot
    // be changed.  Null: there is no script to change.
    int (*replace_in_source)(ObjRecord* tso, const char* old_text, const char* new_text);
    // Appends the script sections of the drawing's scripted objects to the
    // (empty) scratch file at path; gx_export puts them at the end of the
    // interchange file, which is replaced only when this succeeds.  0, or
    // a failure that gx_export returns (the old file then stays).  Null: no
    // script sections are written.
    int (*export_drawing_scripts)(DrawingRecord* drawing, const char* path);
    // Reads the script sections of an interchange file into the drawing
    // just imported; its result is the import's.  Null: no scripts read.
    int (*import_drawing_scripts)(DrawingRecord* drawing, const char* path);
    // Reads the script section of a library's export file.  Null: none.
    int (*import_library)(const char* domain, const char* library, const char* path);
};

// The hooks in use; all null at start.
extern AnimScriptHooks anim_script_hooks;
