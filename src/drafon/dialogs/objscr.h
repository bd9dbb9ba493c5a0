// objscr: editing an object's script in the script editor.
//
// A scripted graphic object carries a script animation: an attached TSO
// (type 25) whose class data holds the ScriptObject.  Its script is edited
// in an object-script session of the script editor (src/drafon/dialogs/
// sed.h), at most one per drawing.  While one is open the drawing's
// script_session field holds its ScriptContext and the ScriptObject's
// editor_link the session's handle; both are cleared together
// (objscr_forget_session).
//
// Every entry catches the library's exceptions (uException): they are
// shown with the caption TS_INTERROR where noted, or swallowed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "base/ulist.h"
#include "base/uobject.h"
#include "src/drafon/dialogs/sed.h"

struct EditorContext;
struct DrawingRecord;
struct ObjRecord;
class ScriptObject;
class RtdbTagVar;
class TriggerGroupList;
class ScriptLibrary;
class ScriptLibraryList;

// The drawing's open object-script session: owned by the drawing (its
// script_session field) while the session is open.
class ScriptContext : public uObject {
public:
    ScriptContext(EditorContext* ctx, DrawingRecord* drawing, const char* object_id);
    ~ScriptContext() override = default;
    // Cannot be copied: raises -2 (gro_nomem).
    uObject* clone() const override;
    // Copies at most 15 characters of id.
    void set_object_id(const char* id);

    EditorContext* editor;   // the editor context
    DrawingRecord* drawing;  // the drawing (not owned)
    char object_id[16] = {}; // the scripted object's identifier
};

// What objscr_script_of_object finds.
struct ScriptTarget {
    ObjRecord* object;    // the scripted object
    ObjRecord* animation; // its script animation (TSO)
    ScriptObject* script; // the animation's ScriptObject
    EditorContext* editor;
};

// The drawing's open context, or null (also for a null drawing).
ScriptContext* objscr_context(DrawingRecord* drawing);

// The object, script animation and ScriptObject of the context.  A context
// that is not its drawing's open one raises -6 (text of TS_BADXTRADATA); a
// missing object or animation raises -6 gro_notsobj (scr_get_script_object).
ScriptTarget objscr_script_of_object(ScriptContext* sc);

// Installs the check of the script editor's tag-event definitions
// (animtag_check_script_tags) in the session registry.
void objscr_install_trigger_check(void);

// ---- The Script command (4216) --------------------------------------------------

// Opens the first selected object's script in its drawing's session (or
// raises it when it is open).  Acts on the execute event only; returns 0.
int objscr_cmd_script(EditorContext* ctx, int event);
// 1 when the drawing's name (ed_check_file_name mode 0) and the object's
// identifier (dlg_check_object_name, unless it begins with "#") are
// acceptable; else the fault's text with BONNSCV (caption ERROR) and 0;
// -1 for no drawing or object.
int objscr_check_names(DrawingRecord* drawing, ObjRecord* obj);

// ---- Sessions -----------------------------------------------------------------------

// sed_close_session of the script's handle; when a session closed,
// objscr_forget_session.  What sed_close_session returned.
int objscr_close_session(ScriptObject* so, DrawingRecord* drawing);
// The handle field becomes 0; with a drawing its open context is deleted
// and the field cleared.
void objscr_forget_session(ScriptObject* so, DrawingRecord* drawing);

// ---- Guards of the editor's commands ---------------------------------------------

// The current drawing's open session judged for command id (the editor's
// sense: 1 the command may go on, 0 refused):
//   Close 4102: unmodified closes the session first (0 when that fails);
//     modified refuses with TS_CANTCLOSE;
//   Delete 4123, Cut 4125: as Close (TS_CANTDEL, TS_CANTCUT), but only
//     when the scripted object is selected or inside a selected object;
//   Copy 4124: unmodified goes on with the session open; modified refuses
//     with TS_CANTCOPY (same selection rule).
// A refusal raises the script editor and shows the key's text there
// (caption ANMERR).  Any other id, or no open session: 1.
int objscr_check_command(EditorContext* ctx, int id);

// Undo of kind 27 on obj (the object the record restores): 1 go on, 0
// refused.  When the current drawing's open script is obj's, TS_UNDOM asks
// (caption TS_UNDOT, OK/Cancel): Cancel refuses; OK re-opens the session on
// obj's restored script.  When obj has no script animation any more the
// session is closed and the undo goes on.
int objscr_undo_script(EditorContext* ctx, ObjRecord* obj);
// When the current drawing's open script is obj's, the session's title
// shows name (made an identifier); routine names stay.
void objscr_rename_open_script(EditorContext* ctx, ObjRecord* obj, const char* name);
// When the current drawing's open script is obj's, the session gets the GUI
// events it does not list yet.
void objscr_update_events(EditorContext* ctx, ObjRecord* obj);

// ---- The drawing's session from the shell ------------------------------------------

// 1 when the drawing has an open session whose text is modified, else 0
// (also after an exception, shown with TS_INTERROR).
int objscr_is_script_modified(DrawingRecord* drawing);
// Takes a modified open script over before the drawing is saved: its text
// and events stored (objscr_store_triggers); a text left blank then closes
// the session and removes the script animation.  0 done or nothing to do;
// -1 not stored (the session gone, the store refused, or an exception,
// shown with TS_INTERROR).
int objscr_save_open_script(DrawingRecord* drawing);
// Closes the drawing's session (exceptions shown with TS_INTERROR).
void objscr_close_open_script(EditorContext* ctx, DrawingRecord* drawing);
// Brings the drawing's session to the front.
void objscr_raise_editor(DrawingRecord* drawing);

// ---- Session callbacks (data: the session's ScriptContext) ----------------------------

// Compiles the text: 0 valid, the error line with its text, -1 for an
// invalid trigger (TS_BADTRIG) or an exception (its text).
int objscr_on_validate(SedHandle h, void* data, char** error_text);
// Removes the script animation after Delete in the script editor.
void objscr_on_delete(SedHandle h, void* data);
// Stores text, GUI event names and tag events (all freed here) under undo
// kind 27: 1 saved; 0 not saved, the object restored by that undo.
int objscr_store_triggers(SedHandle h, void* data, char* text, char** names, TagEventInfo* tags);
// The session closes: a blank script loses its animation.  Always 0.
int objscr_on_close(SedHandle h, void* data);
// The property names of the object path in selection (new array), or null.
char** objscr_on_properties(SedHandle h, void* data, const char* selection);

// ---- Steps of the store --------------------------------------------------------------

// Undoes a refused or failed store through its undo record (kind 27)
// without asking: the script editor keeps the text its user typed.
void objscr_undo_store(EditorContext* ctx);
// 1 while objscr_undo_store runs.
int objscr_undoing_store(void);
// The editor context the Script command left for the store's template
// clean-up (null before the first command).
void objscr_set_ct_editor(EditorContext* ctx);
EditorContext* objscr_ct_editor(void);
// The trigger of old's event (exact name) for tag: first through a TVR of
// the animation on a trigger field whose template text is tag, else by tag
// name.  Null for a missing argument or event.
RtdbTagVar* objscr_find_old_trigger(ObjRecord* animation, const TriggerGroupList* old,
                                    const char* event, const char* tag);
// Rebuilds the script's tag events from tags: surviving triggers keep their
// ids, new ones take the next free.  0, or -1 after a message in the
// session (INVTRIGLIST with TS_BADTRIG or TS_TOOMANYTRIG).
int objscr_build_tag_events(SedHandle h, ObjRecord* animation, const TagEventInfo* tags);
// Brings the animation's template references on field 2298 in line with
// the {name} references of text.  0, or -1 (no script CT, a failed add).
int objscr_sync_template_refs(EditorContext* ctx, ObjRecord* animation, ScriptObject* so,
                              const char* text);
// Forgets the session, marks the drawing changed, deletes the script
// animation and announces it (ED_N_ANIMATION: the Script item's mark).
void objscr_remove_script(EditorContext* ctx, DrawingRecord* drawing, ObjRecord* obj,
                          ObjRecord* animation, ScriptObject* so);
// Cross-references, template references and variables of the animation
// removed, then it is unlinked from obj and destroyed.
void objscr_delete_script_animation(EditorContext* ctx, DrawingRecord* drawing, ObjRecord* obj,
                                    ObjRecord* animation);

// ---- Script libraries --------------------------------------------------------------------
//
// A library open for editing is a ScriptLibrary in the process's list of
// loaded libraries (scr_loaded_libraries), edited in a library session of
// the script editor whose handle its ScriptObject's editor_link holds.
// While at least one is open the editor holds one shared registration in
// the application's edit lock.

// The data of a library session's callbacks: made when the session opens,
// owned by the registry and deleted with the library's registration (its
// close callback, or the session closed from here).
class LibEditContext : public uObject {
public:
    LibEditContext(EditorContext* ctx, ScriptLibrary* lib) : editor(ctx), library(lib) {}
    ~LibEditContext() override = default;

    EditorContext* editor;  // the editor context
    ScriptLibrary* library; // the library (owned by the registry)
};

// The editor's libraries open for editing: one instance (objscr_libraries)
// over the process's ScriptLibraryList, which owns the libraries.
class LibraryRegistry : public uObject {
public:
    LibraryRegistry();
    ~LibraryRegistry() override = default;
    // Cannot be copied: raises -2 (gro_nomem).
    uObject* clone() const override;

    ScriptLibrary* first(uIterator& it) const;
    ScriptLibrary* next(uIterator& it) const;
    // The library of domain and file name (without case), or null.
    ScriptLibrary* find(const char* domain, const char* file_name) const;
    // Adds library (owned from now on).  The first one registers the editor
    // as a shared holder of the edit lock (elock_lock_shared); a refusal
    // shows the lock's text (elock_error_text, empty caption, MBK_WARN_OK)
    // and answers -1 with nothing added (the caller keeps library).  0 added.
    int add(ScriptLibrary* library);
    // Removes and deletes library and the edit context of its session
    // (nothing more when it is not listed); the last one removed gives the
    // registration up (elock_unlock_shared).
    void remove(ScriptLibrary* library);
    int count() const;
    // Keeps context (owned from now on) as the edit context of library's
    // session, deleting the one it had.
    void set_context(ScriptLibrary* library, LibEditContext* context);

private:
    ScriptLibraryList* list_; // the process's list (not owned)
    std::map<const ScriptLibrary*, std::unique_ptr<LibEditContext>>
        contexts_; // each open session's callback data
};

// The one registry.
LibraryRegistry& objscr_libraries(void);


// Opens the library file path of domain in a library session, or raises
// the session it has.  A library not open yet is read from its source
// companion when that exists (else it starts empty) and added to the
// registry.  0 opened or raised; -1: the path does not parse, the edit lock
// refuses (its box shown), the script editor cannot be started or a
// callback not installed (the library is then taken out of the registry
// again), the session named no script editor, or a library exception.
int objscr_open_library(EditorContext* ctx, const char* domain, const char* path);

// The library session's callbacks (data: its LibEditContext).
// Compiles the session's text: 0 valid, the error line with its text; -1
// with the exception's text for an exception.
int objscr_lib_on_validate(SedHandle h, void* data, char** error_text);
// Save (file_name null) and Save As (the name chosen in the script
// editor); both texts are freed here.  1 saved, 0 not saved:
//   - a Save As name that breaks the library file-name rule
//     (objscr_check_library_name): nothing deleted or written;
//   - the name of another open library whose session cannot be closed;
//   - a store that failed (objscr_store_library -1), or an exception.
// Save As onto another open library closes its session and removes it;
// stored files of the new name are deleted (scr_delete_library) before the
// library takes the name and is stored.
int objscr_lib_on_save(SedHandle h, void* data, char* text, char* file_name);
// Drops the library's pending cross-reference changes, removes it from the
// registry and deletes the context.  Always 0 (the session closes).
int objscr_lib_on_close(SedHandle h, void* data);

// Stores text into the library: its cross-references replaced, compiled,
// the companion files written, the cross-references committed, the display
// row (number 0) written.  0; -1 when the files or the display row could
// not be written (the drawings would not find the library).  Raises what
// the script layer raises.
int objscr_store_library(ScriptLibrary* library, const char* text);
// Null when name is a library file name: one plain component of a letter
// first, at most 8 letters, digits or '_', and the extension "tss" (any
// case).  Else the message key (ed_check_file_name's, INVFEXT for a name
// without extension or with a path).
const char* objscr_check_library_name(const char* name);

// Exit and Close All: each library with a modified text is raised and
// TS_CONFLIBSV asks (caption WARNING, Yes/No/Cancel): Yes stores it, No
// goes on, Cancel stops.  1 when cancelled, or when a store failed or raised
// (shown with TS_ERRVERIFYLIB or the exception's text, caption
// TS_INTERROR): the caller must not close the libraries; else 0.
int objscr_confirm_library_saves(EditorContext* ctx);
// Closes every library session (their close callbacks are not called) and
// empties the registry.  Exceptions are shown (their text or
// TS_ERRCLOSELIB, caption TS_INTERROR).
void objscr_close_libraries(EditorContext* ctx);
// The library file names ("*.tss") of the drw directory of the first open
// library's domain that have a display row: a new NULL-terminated array
// (uFreeStrings), empty when no library is open; null on failure.
char** objscr_list_libraries(void);
