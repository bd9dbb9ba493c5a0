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

#include <cstddef>
#include <cstdint>

#include "cfgdb/tagdb.h"

struct FieldDesc; // field of a CT (cfgdb/ac_desc.h)
struct TableDesc; // CT (cfgdb/ac_desc.h)
struct ObjRecord; // graphic object (graphics)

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

// ---------------------------------------------------------------------------
// Field checks (animtag_check.cpp)
//
// Every value typed into a field of an animation dialog, of the template
// variable dialog or of a script's tag list is checked by the type of its
// field (FieldDesc, cfgdb/ac_desc.h).  Field flags used here: FD_V (0x01)
// check the minimum and maximum, FD_DEFAULT (0x02) a value is required,
// FD_X (0x10) hexadecimal, FD_O (0x20) octal.  Messages come from the
// catalogue "anim" (data/msg/en/anim.txt), loaded on the first box.
//
// A CT passed to the checks carries the object being edited and its drawing
// in current_object and current_drawing (TableDesc), filled by the caller.

// Number check.  An empty text: -1 when the field is required, else 0.  A
// field with a validlist first cuts text at its first colon, in place (the
// value part of a "%s:%s" option text).  Leading and trailing white space is
// skipped.  Hexadecimal fields read digits 0-9, A-F, a-f and octal fields
// 0-7, each into 32 bits (minimum and maximum read the same way); other
// fields read the decimal syntax: one optional sign, digits, optionally a
// point and digits, optionally an upper-case E with one optional sign and
// digits (converted without regard to the locale).  A decimal text needs
// at least one digit, and an E counts only with digits after it; a text of
// blanks alone is the value 0.  Any other character left refuses.  With FD_V the value must lie between the minimum and the
// maximum, both included, compared as doubles.  0 accepted, -1 refused; no
// box.
int animtag_check_number(const FieldDesc* field, char* text);

// Choice check.  An empty text: -1 when required, else 0.  A ct_tagkey field
// compares the text without its first character (the quote) against its
// second key list (keys2); other fields compare the text against keys.
// Exact equality with the NAME (what a record keeps) or the text of an
// entry gives 0; otherwise, also with no list, -1.  No box.
int animtag_check_choice(const FieldDesc* field, const char* text);

// Text check.  A ct_tagchar text first loses one leading quote; an empty
// text is refused (-1) when required; else 0.
int animtag_check_text(const FieldDesc* field, const char* text);

// Symbol id check.  An empty text: -1.  Otherwise host_check_object_name
// against the CT's current_drawing: a name in use by another object gives
// -1, else 0.
int animtag_check_symid(const TableDesc* table, const char* text);

// Symbol check: every text is accepted (0).
int animtag_check_symbol(const TableDesc* table, const char* text);

// Message length check.  0 when text is all decimal digits and its value is
// at most 65536 (the empty text included); else -1.  Null counts as empty.
int animtag_check_msglen(const char* text);

// Loads the catalogue "anim" into the global message tree when its texts
// are not there yet (no effect otherwise).
void animtag_load_messages(void);

// Type check of a tag type.  The type must be the type of a row of the tag database's
// type table, else an error box of "badtype" captioned "ERROR" and -1; when
// the field has a key list (its allowed types; field may be null) the type
// must equal the text of one entry, else an error box of "typelist"
// captioned "ERROR" and -1.  0 accepted.
int animtag_check_type(const FieldDesc* field, const char* type);

// The type of the named tag read from the tag database's object table into
// buf (size bytes), with trailing characters below '!' removed (the first
// character is always kept).  0, or the database's error (-1 for a null or
// empty buffer).
int animtag_tag_type(char* buf, const char* name, size_t size);

// Set by the template variable dialog while it runs (0 otherwise); a tag
// created from a field then opens the tag definition dialog with flags 1.
extern int tmpl_dialog_running;

// Tag check of a tag field in mode 0, 1 or 2.
//   An empty text: -1 when required, else 0.
//   The text is parsed as a tag name (base/tagname.h); a failure shows an
//   error box (host_message_box kind 32, caption "ANMERR") of "VBADDIMSIZ"
//   (result -9), "VBADDIMSYN" (-8), "VBADTAGSIZ" (-7) or "VBADTAGCHR"
//   (any other), formatted with the text, and gives -1; a text beginning
//   with "?" whose failure maps to "VBADTAGCHR" is accepted unchecked (0).
//   An existing tag (found by its name without subscripts): the typed
//   subscripts must lie within its TAGDIMEN ("VBADDIMSIZ" box, -1); its
//   domain must equal anim_xref_domain (ignoring case) or lie above it
//   (tagdb_domain_is_under), else -1 without a box; its type must pass
//   animtag_check_type.  A failed database read: -1 without a box.
//   A tag that does not exist: a text with a member part shows
//   "VBADPARENT" (-1); otherwise mode 2 gives -3 and modes 0 and 1 create
//   the tag (animtag_create_tag with the CT's task name): 0 when that gives
//   0, else -1.
int animtag_check_tag(TableDesc* table, FieldDesc* field, const char* text, int mode,
                      ObjRecord* tvr);

// Creates the tag named by text (a tag name with optional subscripts and
// no member; -1 when it does not parse so).  The record: name without
// subscripts, task_name; then, where still empty, the dimensions (each
// typed subscript plus one: "NEW[4][2]" gives "5,3"; none when the
// subscripts do not read), domain anim_xref_domain, message length "0",
// type the field's default or "DIGITAL", change bits and persistence the
// defaults of the tag table's TAGCHGBITS and TAGPERWHEN columns.  With a
// template reference object tvr whose tag definition values the host
// delivers (host_tag_dialog_values, read into the record first) the type
// (animtag_check_type), message length (animtag_check_msglen) and typed
// subscripts (within the dimensions) are checked, each failure -1, and
// the tag is added directly (tagdb_add_tag; its result).  Otherwise
// host_edit_tag is called with the record, the text, the field, the CT's
// current object and drawing and flags 1 while tmpl_dialog_running is
// set, else 17, plus 4 when the CT's task has a graphic title; its result
// is returned.  Out of memory: host_error_box of "NOMEM", -1.  The record
// is freed on every path.
int animtag_create_tag(TableDesc* table, FieldDesc* field, const char* task_name, const char* text,
                       ObjRecord* tvr);

// Check of a tag-or-constant field (ct_tagnum, ct_tagchar, ct_tagkey).  An
// empty text: -1 when required, else 0.  Otherwise by the text's class
// (tagname_classify): a tag name goes through animtag_check_tag in mode 0
// (with tvr), a number through animtag_check_number (which may cut text
// at a colon), a quoted literal through animtag_check_text for ct_tagchar
// and animtag_check_choice otherwise; anything else -1.
int animtag_check_tag_or_constant(TableDesc* table, FieldDesc* field, char* text, ObjRecord* tvr);

// Checks the tags of a scripted object: texts[0..count-1] in order.  The
// script CT "scrivane" of the animation task and its field 2301 must exist,
// else an information box (host_show_message) of "MISSINGSCV" captioned
// "ERROR" and 0 with *index -1.  A text holding "{" must be accepted by
// host_template_check; any other goes through animtag_check_tag in mode 2,
// where only -1 refuses (an unknown tag passes).  Returns 1 when all pass;
// 0 with *index the position of the first refused text.  index may be null.
int animtag_check_script_tags(const char* const* texts, int count, int* index);

// ---------------------------------------------------------------------------
// Template variables and the field dispatch

// Size of the resolved-text buffer of animtag_resolve_template (48
// characters and the terminator).
constexpr size_t ANIMTAG_RESOLVED_SIZE = 49;

// Results of animtag_resolve_template (-1 refuses).
enum {
    ANIMTAG_TMPL_NONE = 3,     // no template: check text itself
    ANIMTAG_TMPL_RESOLVED = 4, // bound to a template variable: check the resolved text
    ANIMTAG_TMPL_OPEN = 5,     // still a template: accept unchecked
};

// Resolves the template variables of text, typed into field of the CT's
// current object A (an animation object).  Without A (or field) the result
// is ANIMTAG_TMPL_NONE.  Otherwise A's TVR for the field (tgrep_find_tvr)
// is taken first; its current text is its attribute 1994 (48 characters).
// A new binding or a re-binding gives ANIMTAG_TMPL_OPEN when the resolved
// text the host delivers still holds "{", else ANIMTAG_TMPL_RESOLVED.
// Removing a TVR (tgrep_delete_tvr) also purges the template variables of
// A's owner, or of the owner's owner when that is an animation object
// (tgrep_purge_template_vars).  An animation of a top-level object (its
// owner is the ROOT or has no parent) cannot use template variables: an
// error box of "TV_ROOT" captioned "ANMERR" and -1.
//
// With the template view off (anim_template_var_mode 0):
//   a text holding "{" or "}" must pass host_template_check, else -1;
//   with a TVR: a text with "{" that differs from the current text re-binds
//     it (host_template_field_changed; -1 refuses), equal gives
//     ANIMTAG_TMPL_OPEN; a text without "{" that differs removes the TVR
//     (ANIMTAG_TMPL_NONE), equal gives ANIMTAG_TMPL_RESOLVED with text as
//     the resolved text;
//   without a TVR, a text with "{": the top-level refusal above, else a new
//     TVR (host_template_add_ref; none gives -1);
//   otherwise ANIMTAG_TMPL_NONE.
// With the template view on: a text with "{" or "}" gets the top-level
// refusal, then must pass host_template_check (else -1) and re-binds the
// TVR or makes a new one, as above; a text without braces removes an
// existing TVR and gives ANIMTAG_TMPL_NONE.
//
// resolved (ANIMTAG_RESOLVED_SIZE bytes) receives the resolved text with
// ANIMTAG_TMPL_RESOLVED and ANIMTAG_TMPL_OPEN ("" otherwise).  *tvr_out
// (may be null) receives the TVR that remains or was made, else null.
int animtag_resolve_template(TableDesc* table, FieldDesc* field, const char* text,
                             char* resolved, ObjRecord** tvr_out);

// Checks a value typed into a field of the CT, as the dialogs do.
//   A field that is not stored (class flags other than FC_STORED): 0.
//   Template variables are resolved first (animtag_resolve_template): -1
//   refuses, ANIMTAG_TMPL_OPEN accepts (0), ANIMTAG_TMPL_RESOLVED checks
//   the resolved text in a buffer of its own (text is left as typed).
//   Then by the field's type: ct_numb animtag_check_number; ct_tag,
//   ct_rtag, ct_dtag and ct_ptag animtag_check_tag in mode 1 with the TVR;
//   ct_expr refused (-1, no box: the dialogs take no expression);
//   ct_key animtag_check_choice; ct_char animtag_check_text; ct_symid
//   animtag_check_symid; ct_symb animtag_check_symbol; ct_tagnum,
//   ct_tagchar and ct_tagkey animtag_check_tag_or_constant with the TVR;
//   any other type -1.
// The number checks may cut text at a colon in place (a validlist field).
// Returns 0 accepted, -1 refused (the single check showed its box, where
// it shows one).
int animtag_validate_field(TableDesc* table, FieldDesc* field, char* text);

// Checks one tag text of a scripted object obj for the field field_id of
// the script CT "scrivane" of the animation task.  The CT or the field
// missing: an information box (host_show_message) of "MISSINGSCV"
// captioned "ERROR" and 0.  obj is the CT's current object for the
// duration of the call (cleared afterwards).  Template resolution: -1
// refuses; ANIMTAG_TMPL_RESOLVED checks the resolved text (animtag_check_tag
// mode 1) and, when it passes, stores it into obj under field_id (message
// 95); ANIMTAG_TMPL_OPEN accepts; otherwise text itself is checked (mode
// 1).  Returns 1 valid, 0 refused.
int animtag_check_script_tag(const char* text, ObjRecord* obj, int field_id);
