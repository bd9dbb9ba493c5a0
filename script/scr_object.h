// scr_object: the script of one scripted graphic object.
//
// Every scripted graphic object carries an object of the class TSO whose
// class data holds a pointer to one ScriptObject (a script library holds one
// on a TSO of no drawing).  The ScriptObject keeps the source with the names
// it was written for, the compiled code, what compiling derives from the
// source (tag variables, referenced graphic objects), the subs answering GUI
// events and tag events, the names of its domain and drawing, and its links
// to the drawing and to the TSO object.  It compiles itself through the
// engine, follows renamings of its drawing or object and hands events on.
// It is shared by reference count (1 when made; release deletes it at 0).
//
// The object identifier of a script is its TSO object's identifier, the
// saved name once unloaded, or an empty text without object.  Generated sub
// names begin with the entry prefix: drawing name (before its last point),
// "_", object identifier, "_", sanitised to letters, digits and underscores.
//
// Compile failures never raise: they leave the error information (code, line
// counted in the user's text, column, text) and compiled-ok 0.  Error codes:
//   -2  a template reference that cannot be resolved (gro_eresttst)
//   -1  an object path that cannot be read or resolved, a library exception,
//       an empty text (gro_badsrc_empty)
//   n   the engine's compile error n
// scr_get_script_object raises -6 gro_notsobj (object identifier, or the
// text of gro_blank without object).
//
// No scheduler exists in these programs: posted events are freed.  The
// run-time host makes one (script/scr_sched.h).
#pragma once

#include <cstdint>
#include <vector>

#include "base/ulist.h"
#include "base/ustream.h"
#include "base/ustring.h"
#include "script/scr_code.h"
#include "script/scr_guisubs.h"
#include "script/scr_prologue.h"
#include "script/scr_source.h"
#include "script/scr_tagevents.h"
#include "script/scr_tagvar.h"

struct DrawingRecord;
struct ObjRecord;
struct GobjPoint;
struct GfsFile;
struct GobjAttrReq;
struct TagRef;
struct TagEventInfo;
class ScriptEvent;

// Flags set by set_script.
enum {
    SCR_DRW_MODIFIED = 0x4000,  // the drawing's window flags: modified
    SCR_ROOT_SCRIPTED = 0x800,  // the ROOT's flags: the drawing has scripts
    SCR_OBJ_SCRIPTED = 0x900,   // the scripted object's flags
};

// The record of message 1024 (the drawing was renamed).
struct ScrRenameRecord {
    uint32_t flags;     // 1 domain given, 2 drawing name given
    const char* domain; // the new domain
    const char* name;   // the new drawing file name
    const char* unused; // not used
};

class ScriptObject : public uObject, public ScrSubLines {
public:
    // All lists empty, reference count 1, every flag 0, editor link 0.
    // domain and name may be null (empty).
    ScriptObject(DrawingRecord* drawing, ObjRecord* object, const char* domain, const char* name);
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;
    ~ScriptObject() override;

    // A new object of the same drawing and object with the content of
    // copy_from; count 1, started 0, compiled-ok 0 (slot 1).
    uObject* clone() const override;
    // Copies domain, drawing name, unloaded flag, GUI subs, tag events, error
    // information, editor link, source (names and text), compiled code, tag
    // variables, referenced objects and the drawing pointer; started := 0.
    // Object pointer, saved name, compiled-ok and count stay.
    void copy_from(const ScriptObject& other);

    void add_ref() { refs_++; }
    // Decrements the count; at 0 or below deletes this object and returns
    // 1, else 0.
    int release();
    int ref_count() const { return refs_; }

    // ---- names ----
    // The domain; with lower set a lower-cased copy in one process-wide
    // string that the next such call overwrites.
    const char* domain(int lower = 0) const;
    const char* drawing_name() const { return drawing_name_.c_str(); }
    void set_drawing_name(const char* name) { drawing_name_ = name; }
    // The TSO's identifier (the 16 bytes of its field up to the first NUL,
    // terminated; valid until the next call), the saved name once unloaded,
    // else "".
    const char* object_name() const;
    DrawingRecord* drawing() const { return drawing_; }
    ObjRecord* object() const { return object_; }
    void set_drawing_and_object(DrawingRecord* drawing, ObjRecord* object);
    // out := the entry prefix.
    void entry_prefix(uString& out) const;
    // scr_make_identifier on s in place.
    void make_identifier(uString& s) const { scr_make_identifier(s); }

    // The line (in the user's text) of the sub entry prefix + suffix; -1
    // when the compiled code has none.
    int sub_line(const char* suffix) const override;
    // 1 when the compiled code has the start-up sub (checked with an entry
    // that holds only its name).
    int has_startup_sub() const;

    // ---- compiling and source changes ----
    // The compile steps; 0 on success, else the error code (see the head).
    // keep_lists keeps the tag variables and referenced objects.
    int compile(ObjRecord* scripted, int keep_lists);
    // Stores what the script editor returned (see scr_object.cpp): flags
    // set, source names and text, GUI subs from names (null-terminated, or
    // null), tag events copied from tag_events (null: none).
    void set_script(DrawingRecord* drawing, ObjRecord* scripted, const char* text,
                    const char* const* gui_names, const TriggerGroupList* tag_events);
    // Renames the old prefix in the source to the one of the drawing's name
    // and the object's identifier, then compile (scripted, 0).
    int rename_and_compile(DrawingRecord* drawing, ObjRecord* scripted);
    // Stores the record's names, then rename_and_compile.
    int on_drawing_renamed(DrawingRecord* drawing, ObjRecord* scripted, const ScrRenameRecord& rec);

    // ---- events ----
    // The run-time side (script/scr_rtevents.cpp; a no-op without a
    // scheduler, as in the programs of this system):
    // Takes ownership of event.  Freed when the object is unloaded, when no
    // scheduler exists or when the event is null; otherwise the object is
    // activated first when it has not started, and the event goes to the
    // scheduler (ScriptScheduler::post_event).
    void post_event(ScriptEvent* event);
    // Once: started := 1; when the code has the start-up sub, the tag
    // cursor goes to the first tag variable and the start-up event (12) is
    // posted (a library exception there sets the unloaded flag); then,
    // unless unloaded, DRAWLOAD (3) when the GUI subs include it.
    void activate();
    // Nothing without a scheduler.  Else unloaded := 1, the object's
    // identifier is kept as the saved name, and with a DRAWUNLOAD sub its
    // event (4) is posted behind a waiting start-up event of this object,
    // or made into a thread at once (ScriptScheduler::run_event_now).
    void unload();
    // Hands the triggers of the tag events to the host's trigger watch
    // (TriggerGroupList::watch_all with the TSO object).
    void watch_triggers(void* context);
    // 1 when the GUI subs include a pointing or mouse event (0, 2, 5, 9, 10, 11).
    int has_click_events() const;
    // 1 when the object has a parent and p lies in the parent's rectangle.
    int hit_test(const GobjPoint& p) const;

    // 1 when the source text holds nothing but white space.
    int source_is_blank() const;

    // ---- the object section of interchange files (script/scr_sections.h) ----
    // Reads the GUI subs, the tag events and the source with its code from
    // reader (a script-section reader), renames the source's prefix to this
    // script's drawing name and object identifier and compiles (keep-lists
    // 0).  A missing SOURCE section raises -3 gro_badimpfile (path); a
    // failure while reading leaves the script as it was.  0 after a clean
    // compile; 1 after a failed one, which (unless its code is -2) is first
    // shown as gro_impcomperr (domain, drawing, object, code, line, text)
    // captioned gro_warning through scr_message_box.
    int import_text(uTextFile& reader);
    // Writes the GUI subs, the tag events and the source with its code.
    void export_text(ScrLineOutput& out) const;

    // ---- queries from outside (script/scr_query.cpp) ----
    // Message 96.  req->id 2301..2350: the tag name of the trigger with that
    // id copied into req->value, 1; no such trigger 0.  2299: req->row is
    // the tag variable's position counted from 1; a row of 0 or less or a
    // null req->value -1, the tag name copied 1, no such variable 0.  2298:
    // 1.  Any other id (or a null req): 0.
    int get_attribute(GobjAttrReq* req);
    // Message 95.  2301..2350: the trigger found takes req->value as its tag
    // name (at most 48 characters), 1; not found 0.  2299: req->row and
    // req->value checked as for get_attribute (-1); the tag variable at
    // the row renamed to req->value with rename_tag: 1 renamed, 0 refused
    // or no such variable.  2298: 1.  Any other id: 0.
    int set_attribute(GobjAttrReq* req);
    // Renames the tag old_name (a tag variable of the script, exact case)
    // to new_name in the script: every use of old_name in the source
    // outside strings and comments (alone or before a point) except inside
    // procedures that declare a local of that name; then the script is
    // compiled again keeping its lists.  0 renamed.  -1 refused, the
    // script unchanged, with the failure raised to the error handler and
    // left in uException:
    //   gro_notstag   no tag variable old_name
    //   gro_noscript  the compiled code cannot be loaded for inspection
    //   gro_elocload  a module-level private variable is named old_name
    //   gro_etagloc   new_name is a module-level name of the script, a
    //                 local of a procedure using the tag, or another tag
    //                 variable; or the rename changed the locals
    //   gro_esrcren   the source could not be rewritten
    //   gro_erencc    the renamed script does not compile (its error text)
    // Code made by an earlier version (refused by the engine) is compiled
    // first.  The rename happens in place: this object stays the one the
    // TSO and any script library point at.
    int rename_tag(const char* old_name, const char* new_name);
    // Message 92 (a tag the tag events watch changed, run time): the
    // notification arg handed to the tag events
    // (TriggerGroupList::on_tag_change with the drawing as context and obj,
    // the TSO).  1.
    int forward_to_tag_events(DrawingRecord* drawing, ObjRecord* obj, void* arg);
    // The properties a script may use on the object named by text (null:
    // the ROOT, the drawing's first top-level object; an object path
    // expression from its first to its last character: the object it
    // resolves to; any other text with a path expression: none; else the
    // top-level object of that name) and on the objects attached to it,
    // by their class types, each text once, sorted (strcmp).  A new
    // null-terminated array of new strings (free with uFreeStrings), or
    // null when no object is found or none offers a property.
    char** list_object_properties(const char* text) const;
    // Message 97.  *cursor null starts the walk: first every trigger of the
    // tag events, then every tag variable; each call returns the next
    // TagRef.  At the end null, with *cursor null again.  The phase is one
    // process-wide value: one walk at a time.
    const TagRef* next_tag_record(void** cursor);
    // The tag-variable half: *cursor null takes a new position on the first
    // tag variable, else moves on; at the end the position is freed,
    // *cursor null and the result null.
    const TagRef* next_tag_variable(void** cursor);

    // One node per tag event, each put in front (the list runs from the
    // last tag event to the first): its sub name and the display texts of
    // its triggers (scr_trigger_display_text).  Null without tag events.
    // Free with scr_free_tag_events.
    TagEventInfo* list_tag_events() const;
    // The path of the scripted graphic object for reports: its name and
    // those of its ancestors, from the top-level one down, joined by "\";
    // at most 40 levels (the innermost ones).  Empty without object.
    void object_path(uString& out) const;

    // ---- the documentation report (script/scr_report.cpp) ----
    // The table-of-contents entry: tsr_objectphrase with the object path,
    // tsr_toccantcompile when compiled-ok is 0, tsr_eventroutines with one
    // line per GUI sub and per tag event (tsr_noevtrtns when there are
    // none), then write_report_animations.
    void write_report_toc(uTextFile& report) const;
    // tsr_animtypes, then the text of "tsr_anim<CLASS>" of every object
    // attached to the scripted graphic object but the scripts themselves,
    // each text once, sorted, behind eight blanks; tsr_noanims when there
    // are none.
    void write_report_animations(uTextFile& report) const;
    // The detail section: tsr_objectphrase and an empty line; when the
    // compile failed tsr_dtlcantcompile, tsr_dtlcantcmpinfo (code, line),
    // one tsr_dtlcantcmpmore per line of the error text and an empty line;
    // for an object pack ("gp") tsr_variables and tsr_nopackvars, else the
    // variables report without the start-up sub; an empty line; the
    // numbered listing, the error line marked when the compile failed.
    void write_report_details(uTextFile& report) const;

    // ---- companion files (script/scr_files.cpp) ----
    // The GUI subs and the tag events to the drawing file f, then save.
    void write_to_drawing(int32_t id, GfsFile* f, uStreamFile& source_stream,
                          uStreamFile& compiled_stream, const char* key);
    // The GUI subs and the tag events from f, then load.
    void read_from_drawing(int32_t id, GfsFile* f, uStreamFile& source_stream,
                           uStreamFile& compiled_stream, const char* key);
    // Writes the source record (program kinds 2-4) and the compiled record
    // (kinds 1-4) to the companions of the drawing, under the temporary
    // names while drw_temp_names() is set; kinds -1 and 0 write nothing.
    void save(int32_t id, const char* key, uStreamFile& source_stream,
              uStreamFile& compiled_stream);
    // Reads the compiled record, then (every kind but 0; kind 0 unless the
    // code is of format version 3) the source record.
    void load(int32_t id, const char* key, uStreamFile& source_stream,
              uStreamFile& compiled_stream);
    // The compiled record (see script/scr_files.h).
    void write_compiled(uStreamFile& stream, const char* key);
    void read_compiled(uStreamFile& stream, const char* key);
    // The companion path of this script (source or compiled), temporary
    // names while drw_temp_names() is set.  Raises as drw_build_path.
    void companion_path(uString& out, int source) const;
    // Names of referenced objects read before the objects they name exist
    // (a ROOT script naming top-level objects), bound by
    // scr_bind_deferred_objects; with the path of the companion read.
    std::vector<uString> deferred_objects;
    uString deferred_path;
    // The tag events.
    TriggerGroupList& tag_subs() { return tag_events; }
    const TriggerGroupList& tag_subs() const { return tag_events; }

    // ---- fields ----
    uErrorInfo error;           // result of the last compile
    ScriptSource source;        // names written for, text, resolved text
    CompiledScript code;        // the compiled code
    GraphicRefList objects;     // graphic objects the source names (not owned)
    RtdbTagList tags;           // tag variables the source uses (owned)
    uIterator tag_cursor;       // position in the tag variables
    intptr_t editor_link = 0;   // the script editor's handle for this object; never stored
    GuiSubSet gui_subs;         // subs answering GUI events
    TriggerGroupList tag_events; // tag events
    int compiled_ok = 0;        // 1 after a successful compile
    int unloaded = 0;           // 1 after unload
    int started = 0;            // 1 after activation

private:
    uString domain_;            // domain
    uString drawing_name_;      // drawing file name with extension (library: library file)
    uString saved_name_;        // object identifier kept at unload
    mutable char name_[16 + 1] = {}; // object_name's terminated copy of the 16-byte id
    DrawingRecord* drawing_;    // the drawing (not owned)
    ObjRecord* object_;         // the TSO object (not owned); its parent is the scripted object
    int refs_ = 1;              // reference count
};

// The ScriptObject in a TSO object's class data; none: -6 gro_notsobj.
ScriptObject* scr_get_script_object(ObjRecord* tso);

// Compiles text on the shared engine into code; the error information gets
// the result (see scr_object.cpp).  0 on success, else -1.
int scr_compile_prologued(const char* text, void** code, uErrorInfo& error);
