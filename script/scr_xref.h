// scr_xref: the tag cross-references of scripted objects.
//
// The tag database keeps, for every tag, cross-reference rows naming the
// places that use it (cfgdb/tagdb.h).  A script uses tags as tag variables
// of its source (found when it is compiled) and as triggers of its tag
// events.  Each use is one row pointing into the script CT "scrivane" of
// the animation task: field 2299 holds the tag variables by position, the
// field whose id equals a trigger id (2301..2349) holds that trigger.
//
//   column        tag variable                         trigger
//   tag           the variable's tag name              the trigger's tag name
//   column        column name of field 2299            column of the field with the trigger id
//   CT            the script CT's name                 the same
//   table name    the script's drawing name, first 16 characters, upper case
//   row id        the TSO's identifier, or "LIBRARY" for a script library
//   sub-row id    position in the tag variables, "1".. ""
//   domain        the script's domain
//   task          "GRAPH"
//
// The script CT is the CT "scrivane" of the animation task (anim_task,
// anim/anim.h).  Rows are given in this order: every trigger of every tag
// event (events and triggers in list order), then every tag variable.
// While the pending queue is active (anim_xref_queueing, anim/anim_db.h) a
// row is queued (anim/animtag.h) for the drawing's save to commit, else
// written to the open cross-reference table at once.  CT, table name, column and domain are written upper case
// on both ways (the queue's form), so a row written directly and one
// queued later name the same row.  An addition skips a tag name holding
// "{" (a template reference not yet resolved); a removal never does.
//
// Failures raise the library exception:
//   -1 gro_efindlogictd   no animation task, no script CT in it, or a field
//                         missing
//   -1 gro_exrefrow (tag) the table refused an addition or a removal (then
//                         followed by ": " and the table's message; a
//                         removal of a row that is not there counts as
//                         done), or the queue ran out of memory
//   -6 gro_notsobj        the TSO has no ScriptObject
// The rows handled before stay added or removed.
#pragma once

struct ObjRecord;

enum {
    SCR_XREF_TAGVAR_FIELD = 2299, // field id of the tag variables in the script CT
    SCR_XREF_TABLE_MAX = 16,      // characters of the drawing name kept in a row
};

extern const char* const SCR_XREF_CT;   // "scrivane"
extern const char* const SCR_XREF_TASK; // "GRAPH"
extern const char* const SCR_XREF_LIBRARY; // "LIBRARY"

// One row's values (see the top); null texts count as empty.
struct ScrXrefRow {
    const char* tag;     // tag name
    const char* column;  // referencing column
    const char* ct;      // the script CT's name
    const char* table;   // drawing name (cut and upper-cased by the row operations)
    const char* object;  // TSO identifier or "LIBRARY"
    const char* sub_row; // sub-row id ("" for a trigger)
    const char* domain;  // domain
};

// Adds (library set: "LIBRARY" as the row id) or removes the rows of the
// scripted object tso (see the top).  Raise as listed.
void scr_add_tag_xrefs(ObjRecord* tso, int library);
void scr_remove_tag_xrefs(ObjRecord* tso, int library);

// Add (add set) or remove the rows of tso with library flag 0: the animation
// layer's update_tag_xrefs entry.  0, or -1 when it raised (the exception
// stays recorded).
int scr_update_tag_xrefs(ObjRecord* tso, int add);

// One row each (queued or written, see the top).  Raise gro_exrefrow.
void scr_xref_add_row(const ScrXrefRow& row);
void scr_xref_remove_row(const ScrXrefRow& row);
