// anim_db: animation databases and tag cross-references.
//
// Every tag an animation field names is recorded in the application's tag
// cross-reference table (cfgdb/tagdb.h) so that the tag tools can tell
// where a tag is used; every security class an input object names gets a
// use count for the drawing (cfgdb/sec_class.h).  This module enters the
// animation records of a drawing into the cross-reference table and takes
// them out again, directly or queued as pending changes that the drawing's
// save commits (anim/animtag.h); opens and closes what animation editing
// needs (tag database, domain list, display id table, the CTs "chart" and
// "pen" of the animation task); and checks, sets and deletes the display
// number of a drawing (anim/ndisp.h).
//
// A cross-reference written here holds the tag text (with its subscripts),
// the field's column, the CT name (upper case), the table name, the row id,
// the sub-row id, the domain anim_xref_domain and the task "GRAPH".  Its
// identity:
//   - a record of an animation (the CT's current_object): CT name of the
//     animation's kind (anim_kind_to_ct_id), table name anim_xref_display,
//     row id the identifier of the drawing object that carries the
//     animation (its parent; for an animation attached to another
//     animation, such as a chart's PEN, the object that carries that one),
//     sub-row id empty; for a PEN (13) and for a SINPUT (10) under the ROOT
//     (a function key) the sub-row id is the animation's own identifier.
//     This is the object the tag replacement (anim/tgrep.h) finds by the row
//     id in the drawing's list or a group, and the animation it then finds
//     by kind (and sub-row id).  Without parent the record's owner name
//     (anim_set_record_owner) stands for the object (the ROOT when it is
//     "ROOT"); a PEN with neither writes nothing, nor does a SINPUT of a
//     whole record (anim_xref_record); any other animation with neither
//     takes its own identifier (an attached animation carries its
//     object's).
//   - any other record: CT name the CT's name, table name the record's
//     first key value (upper case), row id the record number (10 digits).
// Template references (texts holding "{") are never cross-referenced.
//
// The root and application directories are QVROOT and QVAPP.  State is
// library-wide and belongs to the thread that edits drawings.
#pragma once

#include <cstdint>

struct TaskDesc;
struct TableDesc;
struct FieldDesc;
struct ObjRecord;

enum {
    ANIM_DOMAIN_SIZE = 17,   // anim_xref_domain: 16 characters and the terminator
    ANIM_DISPLAY_SIZE = 260, // anim_xref_display
};

// The current domain: the domain of the cross-references and security-class
// counts written here and of the display ids.  "SHARED" at start; the
// editor and the utilities set it to the domain they work in.
extern char anim_xref_domain[ANIM_DOMAIN_SIZE];

// The current drawing name, upper case: the table name of the animation
// cross-references and the drawing of the security-class counts.  Set with
// anim_set_drawing_name.
extern char anim_xref_display[ANIM_DISPLAY_SIZE];

// 1 (at start): cross-reference changes are queued (animtag_queue_xref_*)
// for the drawing's save to commit; 0: written to the table at once.
extern int anim_xref_queueing;

// One domain of the application with its parent ("" for the root).
struct AnimDomain {
    const char* name;   // DMNNAME
    const char* parent; // DMNPARENT
    AnimDomain* next;   // next domain in table order
};

// Copies the drawing name into anim_xref_display (cut to its size),
// upper-cased in the code page.  Returns anim_xref_display.
char* anim_set_drawing_name(const char* name);

// Sets / gives the owner name of a CT's record: the identifier of the
// object whose animation the record edits (an animation without parent
// counts as that object's).  Null or "" clears it; the text is copied (at
// most 15 characters).  The name is "" when none is set.
void anim_set_record_owner(TableDesc* table, const char* name);
const char* anim_record_owner(const TableDesc* table);

// The row and sub-row ids (17 bytes each) of the cross-references of the
// CT's current record (the identity above); use_owner: the owner name
// stands for a missing parent (as in anim_xref_record; a field change does
// not consult it).  0, or -1 (both emptied) when nothing would be written.
int anim_xref_identity(TableDesc* table, int use_owner, char* row, char* subrow);

// Opens what animation editing needs, in this order: the tag database's
// descriptions (tagdb_load_descs with QVROOT), the tag database of QVAPP
// (tagdb_open; an open one is kept), the domain list when it is empty, the
// display id table (anim_ndisp_open with creation), the CTs "chart" and
// "pen" of anim_task (tagdb_open_table with creation).  Returns 0; -3 when
// everything opened but the build identifications of installation and
// application differ; -1 when a step fails (what opened before stays open;
// anim_close_databases releases it).
int anim_open_databases(void);

// Frees the domain list, closes the tag database and the display id table
// and releases every open CT of anim_task (one use each); the record texts
// of those CTs go back to the buffers anim_alloc_field_buffers carved.  0.
int anim_close_databases(void);

// The domain list (null while empty).
const AnimDomain* anim_domain_list(void);

// Reads the domain list from the first CT of the domain table's task (open,
// fields DMNNAME and DMNPARENT), appending in table order.  0 (also for an
// empty table); -1 when the task, its CT or a field is missing, the table
// cannot be locked, or memory runs out.
int anim_load_domains(TaskDesc* domain_task);

// Moves the cross-reference of a field from its current text to text:
// for TAGNUM, TAGCHAR and TAGKEY fields only when either text is a tag
// name; the security-class field 2021 moves one use of its class instead
// (the old one kept with keep_old set); other fields nothing.  The current
// text's reference is removed unless keep_old is set (nothing at all when
// it equals text), then text's is added when it carries one.  The owner
// name is not consulted here.  Returns 0; -1 for a PEN without parent or
// when a write or queue operation fails.
int anim_xref_field_change(TableDesc* table, FieldDesc* field, const char* text, int keep_old);

// Adds (add 1) or removes (add 0) the cross-references of every tag field
// of the current record (texts that carry one, are tag names and hold no
// "{"), and one use of the security class of field 2021 when it is not
// empty.  Returns 0, or -1 when the identity cannot be built or any write
// fails (the others are still made).
int anim_xref_record(TableDesc* table, int add);

// The same for every animation of an animation list from first, depth
// first through the attached lists: a TSO through
// the script layer's update_tag_xrefs (graphics/gupcall.h); any other kind
// whose CT anim_task has gets its record loaded from the object (the CT's
// current object and owner name set for the time: owner's identifier at
// the top, the owning animation's inside a nested list; restored after).
// Returns 0, or -1 when any part failed.
int anim_xref_anim_list(ObjRecord* first, ObjRecord* owner, int add);

// Flags of anim_xref_objects.
enum {
    ANIM_XREF_MEMBERS = 1,  // descend into COMPOSITE members
    ANIM_XREF_SIBLINGS = 2, // go on with the following siblings
};

// The same for the animations of obj; with ANIM_XREF_MEMBERS the members of
// a COMPOSITE (all of them) too; with ANIM_XREF_SIBLINGS the siblings after
// obj as well.  Returns 0, or -1 when any part failed.
int anim_xref_objects(ObjRecord* obj, int add, int flags);

// Removes the current record's cross-references, then deletes its row
// inside a write bracket.  Returns 0, or -1 when the CT is not open or the
// delete fails (the bracket is cancelled).
int anim_delete_record(TableDesc* table);

// Deletes the drawing's display number in anim_xref_domain
// (anim_ndisp_delete).  0, or -1.
int anim_display_id_delete(const char* drawing);

// Checks (write 0) or sets or adds (write 1) the drawing's display number
// in anim_xref_domain (anim_ndisp_put; 0xFFFFFFFF: no number).  0, or -1
// when missing or different or a write fails.
int anim_display_id_put(const char* drawing, uint32_t number, int write);
