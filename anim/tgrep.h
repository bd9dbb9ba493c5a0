// tgrep: tag replacement inside drawings and template-variable upkeep.
//
// When a tag is renamed, retyped or re-dimensioned the tag edit engine
// lists its references in a tag edit work file (cfgdb/tgefile.h), one
// TgeRecord per cross-reference.  For the references of task GRAPH this
// module applies the change to the drawing files: it opens each drawing,
// finds the object (XREFRECID) and the animation (the record's CT id) of
// each record, checks that the field still holds the reference, stores the
// new reference text and saves the drawing.
//
// Animation kinds by CT id: 1113 PAINT, 1114 BAR, 1115 SYMBOL, 1116 and
// 1121 SINPUT, 1117 TINPUT, 1118 MESSAGE, 1120 PEN, 1124 ANTLEG, 1126
// CHART, 1147 scripted object (TSO), 1305 RTGBEEP, 1306 RTGPRINT.  A PEN
// is found in its object's CHART by the pen's identifier (XREFSUBRID), so
// is a SINPUT under the ROOT (a function key); the field of a scripted
// object is addressed with the tag index XREFSUBRID (a number).
//
// The field still holds the reference when the name part of its text (the
// part before "[") equals the record's tag name, or is that name followed
// by "." (a member reference), ignoring letter case, and its subscripts
// equal the record's XREFDIMEN.  A field that holds the rename's new name
// in the same way is already renamed (a run of the same rename was cut
// off after it saved the drawing): it succeeds without a change, so that
// the rename can be run again.
//
// Messages: keys of the catalogue "pictotags" (loaded on the first use),
// formatted into a module-wide buffer; the drawing-level calls pass them to
// host_tagedit_log themselves, the object-level ones leave that to their
// caller (tgrep_update_drawing does it):
//   e_nogfile  domain, drawing           the drawing cannot be opened or loaded
//   e_nogrobj  object, domain, drawing   no object with the identifier
//   e_unkanim  table                     the CT id is no animation kind
//   e_noanim   table, object, domain, drawing   the object lacks the animation
//   e_nomem                              a temporary copy cannot be made
//   e_xrefdiff tag, dimensions, table, object   the field no longer holds it
//   e_updref   table, object, drawing, domain   the new text cannot be made or stored
//   e_hastvr   table, object, drawing, domain   template references gave way to the tag
//   e_svgfile  path                      saving the drawing failed
//   e_spctrfix path                      rewriting the chart rows failed
//
// Single-threaded: the thread that edits drawings.
#pragma once

#include <cstdint>

struct DrawingRecord;
struct EditorContext;
struct ObjRecord;
struct TgeRecord;
struct TgeHeader;

// Flags of the update calls.
enum {
    TGREP_CHECK = 1,     // check only: work on a temporary copy of the animation
    TGREP_NO_TVR_LOG = 2, // do not log the e_hastvr notice
    TGREP_NO_LOG = 4,    // log nothing
};

// The mark of an object changed by a real update.
constexpr uint32_t TGREP_MARK_CHANGED = 0x800;

// The text of a key of the catalogue "pictotags" (the key itself when the
// catalogue lacks it); the catalogue is loaded on the first call.
const char* tgrep_msg(const char* key);

// The message last prepared by this module ("" when none).
const char* tgrep_last_message(void);

// Opens <app>/<domain lower case>/drw/<name lower case> (at most 511
// characters) into a new drawing record whose name, domain and path live
// in one block owned by the record.  Domain and name must each be one
// plain path component (drw_plain_name): else, and when the path is too
// long, memory runs out or the load fails, e_nogfile is logged and null
// returned (nothing is read).
DrawingRecord* tgrep_open_drawing(const char* app, const char* domain, const char* name);

// Sets page count 1 and version 0x308, then drw_load with the domain and
// path (any stamp).  0, or drw_load's result.
int tgrep_load_drawing(DrawingRecord* drawing, const char* domain, const char* path);

// Closes and frees a drawing of tgrep_open_drawing with its name block.
// Null is ignored.
void tgrep_free_drawing(DrawingRecord* drawing);

// With save set: drw_save to "<path>t" under the temporary companion names,
// then drw_commit_script_file, which puts the drawing and its script
// companions in place of the old ones as one set (failure: e_svgfile, the
// old files stay), then anim_spctr_fix_drawing (failure: e_spctrfix); each
// failure is logged and makes the result -1.  Always frees the drawing and
// clears *drawing.  0 or -1.
int tgrep_close_drawing(DrawingRecord** drawing, int save);

// Applies one record to the drawing's top-level list (tgrep_update_in_list)
// and logs the prepared message of a non-zero result unless TGREP_NO_LOG
// is set, or the result is -2 and TGREP_NO_TVR_LOG is set.  A result of -2
// (e_hastvr) counts as success.  After a successful real update the first
// top-level object gets TGREP_MARK_CHANGED.  0 or -1.
int tgrep_update_drawing(DrawingRecord* drawing, const TgeRecord* record,
                         const TgeHeader* change, int flags);

// Applies one record to an object list (members of COMPOSITEs searched
// too).  Without a name change (TAG_CHG_NAME in change->mask) only the
// check is made.  With one: the new text (tge_rename_reference, at most 48
// characters) is stored into the field first; only then are the TVRs of
// the field removed (the script source field 2299 counts as 2298, whose
// template text is first replaced by the variable's value through
// the script layer's replace_in_source, graphics/gupcall.h).  With TGREP_CHECK all of this
// happens on a copy of the animation, and nothing of the drawing changes.
// Returns 0; -2 when TVRs were removed (e_hastvr prepared); -1 with the
// message prepared.  A real update marks the found object with
// TGREP_MARK_CHANGED.
int tgrep_update_in_list(DrawingRecord* drawing, ObjRecord* list, const TgeRecord* record,
                         const TgeHeader* change, int flags);

// The first animation of the type attached to obj (with the identifier
// id, when id is not null or empty); a PEN (13) is looked for among the
// objects attached to obj's CHART.  Null when absent.
ObjRecord* tgrep_find_anim(ObjRecord* obj, int type, const char* id);

// The animation type of a CT id (table above), or -1.
int tgrep_anim_type(int ct_id);

// -5 when obj's subtree (attached objects and COMPOSITE members, at any
// depth) holds a TVR, else 0 (also for null).
int tgrep_has_tvr(ObjRecord* obj);

// The largest template text of the TVR's field: 15 for a SYMBOL owner and
// fields 1928 to 1935; 8 for a PEN owner and fields 1510 or 1512, or an
// ANTLEG owner and fields 1510, 1512, 1680 or 1682; else (also without
// owner) 48.
int tgrep_tvr_text_size(ObjRecord* tvr);

// ---------------------------------------------------------------------------
// Template variables
//
// A template reference is a variable name in braces ("{PUMP}") in the
// template text (attribute 1993) of a TVR; the context is the editor's (or
// null) and only reaches the host's template hooks.

// Modes and flags of tgrep_tvr_rename.
enum {
    TGREP_TVR_TEST = 1,        // 1 at the first use of the name, else 0
    TGREP_TVR_RESOLVE = 2,     // resolve each using template text again
    TGREP_TVR_RENAME = 3,      // rename "{name}" to "{new_name}"
    TGREP_TVR_MODE_MASK = 0xFF,
    TGREP_TVR_CTOBJ_ONLY = 0x1000, // only TVRs that carry a CTOBJ
    TGREP_TVR_PLAIN_ONLY = 0x2000, // only TVRs without attached objects
};

// Walks the TVRs under obj (attached objects and COMPOSITE members, any
// depth) whose attached object is absent or a CTOBJ (as the flags allow)
// and whose template text holds "{name}":
//   test:    returns 1 at the first one (0 when none);
//   resolve: host_template_scan of the template text into the resolved
//            text (1994); -1 when the parser fails;
//   rename:  when the template text with "{new_name}" in place of the first
//            "{name}" would be longer than tgrep_tvr_text_size, calls
//            host_template_name_too_long with the text up to the brace and
//            the new name, and returns -1; else stores it (1993), replaces
//            the first "{name}" in the resolved text (1994) when there, in
//            the item texts of the CTOBJ objects under the TVR
//            (sp_rename_in_ctobjs: -1 when an item cannot take the new
//            name; the caller undoes the rename), and for the script field
//            2298 in the source of the first scripted object among the
//            siblings of the TVR's owner (the script layer's replace_in_source).
// 0 otherwise; -1 for a null object or name (or new name in rename).
int tgrep_tvr_rename(EditorContext* context, ObjRecord* obj, const char* name,
                     const char* new_name, int mode);

// Unlinks the TVR from its owner and destroys it; each variable its
// template text names that no other TVR under the outermost object uses
// is removed from the outermost object's TVO (2011), and the template
// variables of the TVR's owner are purged.  Null is ignored.
void tgrep_delete_tvr(EditorContext* context, ObjRecord* tvr);

// Purges the template variables of obj's outermost object: objects whose
// subtree holds no TVR lose the template mark 0x10; a TVO stays while the
// outermost TVO's ring exists and it owns entries there or is not merged,
// and it has entries or is merged; any other TVO is unlinked and destroyed
// (its owner's attached count lowered, mark 0x100 cleared at zero; an
// unmerged TVO without entries also drops the ring and calls
// host_template_menu_state).  Finally the outermost object loses 0x10 when
// no TVR remains and host_template_menu_state is called.  Null is ignored.
void tgrep_purge_template_vars(EditorContext* context, ObjRecord* obj);
