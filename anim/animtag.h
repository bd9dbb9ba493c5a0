// animtag: pending tag cross-reference changes.
//
// Every tag named by an animation or a script of a drawing has a row in the
// tag database's cross-reference table (cfgdb/tagdb.h).  While a drawing is
// edited its cross-references are not written at once: each addition or
// removal becomes an XrefChange in one pending list, newest first, which the
// drawing's save applies to the table and its close throws away
// (animtag_commit_xrefs).  An addition and a removal of the same reference
// cancel each other in the list, so editing back and forth leaves the
// database as it was.
//
// Filling an entry (animtag_fill_xref_change): the tag text is split into
// its name (at most 32 characters) and its subscript text (at most 16,
// tagdb_split_tag_name); column, CT name, table name, row id and sub-row id
// are copied with at most 16 characters, domain and task with at most 8;
// CT name, table name, domain and column are then upper-cased.  Two entries
// are equal when all nine texts are equal (exact comparison).
//
// A commit keeps what the database refused: an addition or removal whose
// write fails (the table locked by another program, a write error, the tag
// database not open) stays queued in its place and the commit returns -1,
// so the next commit writes it.  A removal whose row is already gone counts
// as done.
//
// The list and its walk cursor are global and belong to the user-interface
// thread; only one walk runs at a time.  Removing an entry (cancellation,
// commit, animtag_unlink_xref_change) moves the cursor on when it stood on
// that entry.
#pragma once

#include <cstdint>

#include "cfgdb/tagdb.h"

// Flags of an XrefChange (exactly one is set).
enum {
    XREF_CHANGE_DELETE = 1, // a removal is pending
    XREF_CHANGE_ADD = 2,    // an addition is pending
};

// One pending change, a zero-filled block.
struct XrefChange {
    XrefRecord xref;  // the cross-reference row concerned
    int32_t flags;    // XREF_CHANGE_DELETE or XREF_CHANGE_ADD
    XrefChange* prev; // newer neighbour in the pending list, null at the head
    XrefChange* next; // older neighbour, null at the tail
};

// Queues the addition of a cross-reference.
//   tag:        the tag text, with subscripts when it has them; a text that
//               does not read as a tag name (a number, a quoted literal,
//               null or empty) is not queued
//   column:     the referencing column (field name)
//   ct_name:    the referencing CT
//   table_name: the first key of the referencing row (for animations the
//               upper-cased drawing name)
//   row_id:     the referencing record ("0000000001")
//   sub_row_id: the sub-row identifier ("" when none)
//   domain:     the domain of the referencing row
//   task:       the task of the referencing CT
// An equal pending removal is taken out instead (the two cancel); an equal
// pending addition stays as it is.  Returns 0; -1 when memory runs out
// (nothing changed).
int animtag_queue_xref_add(const char* tag, const char* column, const char* ct_name,
                           const char* table_name, const char* row_id, const char* sub_row_id,
                           const char* domain, const char* task);
// The mirror: queues a removal, or takes out an equal pending addition.
// Returns 0; -1 when memory runs out (nothing changed).
int animtag_queue_xref_delete(const char* tag, const char* column, const char* ct_name,
                              const char* table_name, const char* row_id, const char* sub_row_id,
                              const char* domain, const char* task);

// Settles the pending changes of one drawing: every entry whose table name
// equals table_name and whose domain equals domain (both ignoring case).
// With write set each is applied through the open tag database
// (tagdb_add_xref / tagdb_delete_xref with the tag key XREFNAME followed by
// XREFDIMEN) and taken out when the database took it; with write clear
// each is thrown away.  Entries of other drawings or domains stay queued in
// their order.  Returns 0; -1 when at least one change could not be
// written (those entries stay queued, the others are settled).
int animtag_commit_xrefs(const char* domain, const char* table_name, int write);

// The pending entry equal to the given filled entry, or null.
XrefChange* animtag_find_xref_change(const XrefChange* change);

// Walk of the pending changes of one tag.  animtag_first_xref_change starts
// at the head, animtag_next_xref_change goes on from the cursor.  Returns 0
// with *out the next entry whose XREFNAME equals tag exactly (*structure
// 0) or, when tag is a member tag, that names its structure tag
// (tagdb_is_member_of; *structure 1); -3 at the end, *out null and the
// cursor cleared.  structure may be null.
int animtag_first_xref_change(const char* tag, XrefChange** out, int* structure);
int animtag_next_xref_change(const char* tag, XrefChange** out, int* structure);

// The head of the pending list (null when empty).
XrefChange* animtag_get_xref_changes(void);
// Makes the list starting at head (or none) the pending list and clears the
// walk cursor; the list it replaces is not freed (the caller saved it with
// animtag_get_xref_changes and puts it back afterwards).
void animtag_set_xref_changes(XrefChange* head);
// Frees every pending entry and clears the walk cursor.
void animtag_free_xref_changes(void);

// Fills change (zeroed first; its links and flags stay 0) from the eight
// texts of the queue operations as described above; null texts count as
// empty.
void animtag_fill_xref_change(XrefChange* change, const char* tag, const char* column,
                              const char* ct_name, const char* table_name, const char* row_id,
                              const char* sub_row_id, const char* domain, const char* task);
// Unlinks a pending entry from the list and frees it.  Null is ignored.
void animtag_unlink_xref_change(XrefChange* change);
