// scr_library: script libraries and the drawings that hold them.
//
// A script library is a script that belongs to no drawing: one script
// object stored in its own companion pair in a domain's drw directory
// ("<name>.tss" source, "<name>.tsc" compiled; graphics/drwname.h).  In
// memory a ScriptLibrary wraps it in a TSO object of no drawing whose
// identifier is "LIBRARY" (SCR_XREF_LIBRARY), so that loading, saving,
// compiling and cross-referencing work on libraries as on the scripts of
// drawings.  The library's domain and name are those of its ScriptObject
// (its domain and drawing name); the name is the file name with extension.
//
// The editor opens a library like a drawing: a library drawing is a
// DrawingRecord with
//   flags exactly 0x40 (DRW_F_LIBRARY), version 0x308, object count 1,
//   domain and name: own copies (malloc) of the library's,
//   one top-level object, a ROOT whose identifier and flags are the library
//   object's and whose only attached object is the library's TSO (its
//   parent the ROOT).
// The TSO and its ScriptObject belong to the ScriptLibrary while it holds
// them, to the library drawing once handed over (release_object).
//
// The process keeps one ScriptLibraryList of loaded libraries
// (scr_loaded_libraries), which the editor's tag-edit run and its delete
// and import commands consult.
//
// Failures inside are library exceptions; the drawing entries below catch
// them and show them in two boxes (the exception's text when set, then
// gro_tsrlibdwg or gro_tswlibdwg), both with the caption gro_error, through
// scr_message_box.
#pragma once

#include <cstdint>

#include "base/ulist.h"
#include "base/uobject.h"
#include "base/ustream.h"
#include "base/ustring.h"

struct DrawingRecord;
struct ObjRecord;
class ScriptObject;

class ScriptLibrary : public uObject {
public:
    // A new library of that domain and file name: a TSO of no drawing made
    // while the domain and name are the drawing module's current ones (the
    // previous ones are put back), identifier "LIBRARY", time 0.  Raises
    // the out-of-memory exception (-2 gro_nomem) when the current names
    // cannot be set or the object not made.
    ScriptLibrary(const char* domain, const char* name);
    ScriptLibrary(const ScriptLibrary&) = delete;
    ScriptLibrary& operator=(const ScriptLibrary&) = delete;
    // Frees the TSO with its ScriptObject unless it was handed over.
    ~ScriptLibrary() override;
    // A new library of the same domain and name with a copy of the script.
    uObject* clone() const override;

    // Loads the script's records from the two streams (file identifier id,
    // key "LIBRARY").  In the run-time program (kind 0) code whose format
    // version is not SCR_CODE_VERSION is compiled again keeping its lists;
    // a failure raises -1 gro_impcomperr (domain, name, object, code, line,
    // error text).  Then the newest time of the library's files is kept
    // (drw_library_time): its result, 0 when found, -1 (time 0) when not.
    int read(int32_t id, uStreamFile& source_stream, uStreamFile& compiled_stream);
    // Saves the script's records to the two streams (ScriptObject::save).
    void write(int32_t id, uStreamFile& source_stream, uStreamFile& compiled_stream);
    // The TSO gets its change marks (0x100 and 0x800) and the source the
    // library's names and text.
    void set_source(const char* text);
    // 0 when domain and name both equal the library's without case, else -1.
    int matches(const char* domain, const char* name) const;
    // 1 when the newest time of the library's own files can be had and
    // differs from the one kept by read, else 0.
    int files_changed() const;
    // The next tag variable name of the script into out: 1, or 0 at the
    // end.  state is two words, zero at the start; its second word is the
    // walk's cursor (ScriptObject::next_tag_variable), null again at the end.
    int next_tag_name(void* state[2], uString& out) const;
    // 1 when the script holds a compile error code, else 0.
    int has_compile_error() const;

    // The domain and the file name (the script's).
    const char* domain() const;
    const char* name() const;
    ObjRecord* object() const { return object_; }
    ScriptObject* script() const { return script_; }
    int64_t time() const { return time_; }
    // The library gives up its TSO and ScriptObject (the caller owns them
    // now) and holds none.
    void release_object();
    // Frees the library's own TSO and takes tso (not owned: it is given
    // back with release_object) and its ScriptObject instead.  Raises -6
    // gro_notsobj when tso carries none.
    void borrow_object(ObjRecord* tso);

private:
    int64_t time_ = 0;               // newest time of the files when read; 0 for a new library
    ObjRecord* object_ = nullptr;    // the TSO (no drawing), null once given up
    ScriptObject* script_ = nullptr; // its ScriptObject
    int owned_ = 1;                  // 1 when the library frees object_
};

class ScriptLibraryList : public uTList<ScriptLibrary> {
public:
    ScriptLibraryList() = default;
    ~ScriptLibraryList() override = default;
    // The first library that matches (domain, name) without case, or null.
    ScriptLibrary* find(const char* domain, const char* name) const;
    // 1 when any library's files changed since they were read, else 0.
    int any_changed() const;
    // Activates the script of every library the scheduler gives an instance
    // for (scr_library_instance).  The number activated.
    int start_all();
};

// The process's list of loaded libraries.
ScriptLibraryList& scr_loaded_libraries(void);

// While a scheduler exists (script/scr_sched.h): its instance for the
// library's script (made on demand); when it gives one, the script is
// activated (ScriptObject::activate) and the result is 1.  Else 0 (always
// in the programs of this system, which run no scheduler).  Raises what
// the scheduler raises.
int scr_library_instance(ScriptLibrary& library);

// ---- library drawings ------------------------------------------------------------------

// The drawing load's entry for a library source file: a ScriptLibrary of
// the domain and the path's file name read through the drawing module's
// streams (identifier 0), the streams closed, the library drawing made and
// given the library's object.  0, or -1 after the boxes (gro_tsrlibdwg).
int scr_open_library_drawing(DrawingRecord* drawing, const char* domain, const char* path);
// Fills drawing from the loaded library (domain, name): the drawing shows
// the loaded library's own object (empty it with scr_free_library_drawing).
// 0; -1 when no such library is loaded or the drawing cannot be made.
int scr_open_loaded_library_drawing(const char* domain, const char* name, DrawingRecord* drawing);
// Clears the drawing record (what it owned freed first; its list link,
// parent, surface and redraw batch kept), makes it a library drawing of
// domain and name holding library's object.  0, or -1 after the boxes
// (gro_tsrlibdwg).
int scr_make_library_drawing(ScriptLibrary* library, const char* domain, const char* name,
                             DrawingRecord* drawing);
// The drawing save's entry: the library object (the ROOT's attached TSO)
// takes the ROOT's flags and is written through the drawing module's
// streams (identifier 0; temporary names while drw_temp_names is set),
// the streams closed.  0, or -1 after the boxes (gro_tswlibdwg).
int scr_save_library_drawing(DrawingRecord* drawing);
// The drawing close's entry: the library's object destroyed, then
// scr_forget_library_drawing.  0.
int scr_close_library_drawing(DrawingRecord* drawing);
// Empties a drawing made by scr_open_loaded_library_drawing, leaving the
// loaded library's object as it is.  0; -1 when the drawing's flags are
// not exactly 0x40 (nothing done).
int scr_free_library_drawing(DrawingRecord* drawing);
// The common emptying: the ROOT's attached list dropped (the object kept),
// the ROOT destroyed, the domain and name copies freed, the top-level
// list, domain and name cleared.  0.
int scr_forget_library_drawing(DrawingRecord* drawing);

// 1 when (domain, name) is loaded, else 0.
int scr_library_loaded(const char* domain, const char* name);
// 1 when a loaded library's files are newer than when they were read.
int scr_libraries_changed(void);
// The number of loaded libraries.
int scr_library_count(void);

// Deletes a library: when its source file exists, the library is read and
// the tag cross-references of its script removed and committed for the
// domain (animtag_commit_xrefs); then the source file is removed, its row
// of the display table deleted (anim_ndisp_delete; a missing row is fine)
// and the compiled file removed.  0; -1 on a library exception or when a
// file exists and cannot be removed (a missing file is fine).
int scr_delete_library(const char* domain, const char* name);

// The drawing module's entries (GupScriptCalls): open_library answers 0 or
// 1 (scr_open_library_drawing failed); save_library 0 or -1 (the path is
// the drawing module's; the companions are those of the drawing's domain
// and name); close_library scr_close_library_drawing.
int scr_open_library_hook(DrawingRecord* drawing, const char* domain, const char* path);
int scr_save_library_hook(DrawingRecord* drawing, const char* path);
void scr_close_library_hook(DrawingRecord* drawing);
