// dlg_tmpl_ref: template references (TVR objects) of animation fields.
//
// A tag field of an animation inside a composite may hold template
// variables, names in braces ("{TANK}_LVL").  The library's field check
// (animtag_validate_field) hands such texts to the host hooks defined
// here (base/host.h): host_template_check checks the braces,
// host_template_add_ref / host_template_field_changed bind the field to a
// TVR attached to the animation, host_template_scan substitutes the values
// of the template's variable list (the TVO of the outermost object) and
// asks for unknown variables with the Define Template Variable dialog.
//
// TVR attributes (messages 95 / 96): 1990 field id, 1991 the field's type,
// 1992 "CT-id class-type", 1993 the text as typed, 1994 the resolved text,
// 1995..2002 the definition of the tag the resolved text names (domain,
// type, description, default, change bits, dimensions, message length,
// persistence).  TVO attributes: 2004 value and 2005 prompt of the entry
// at an index, 2006 find by name, 2010 add by name, 2011 remove by name.
//
// Messages have the caption "ANMERR" (host_message_box kind 36): the brace
// errors TV_CBRACE (a "}" outside a reference), TV_NEST ("{" inside one),
// TV_ZEROLEN ("{}"), TV_BADNAME (a character no name may hold, or a digit
// or '.' first), TV_OBRACE (the text ends inside a reference), TV_TOOLONG
// (a name over 30 characters, or a resolved text over its size) and
// TVFLDINV (the resolved text refused by its field's check).  Out of
// memory: "nomem" with the caption CAUTION.
//
// The hooks work on the editor's context (ed_context) and its current
// drawing.  Texts are scanned over at most 48 characters.
#pragma once

struct ObjRecord;
struct TableDesc;
struct FieldDesc;
struct TagRecord;

#include "src/drafon/ui/controls/ctl_rows.h"

enum {
    DLG_TMPL_TEXT_MAX = 48,  // longest template text and resolved text
    DLG_TMPL_VALUE_MAX = 32, // longest variable value substituted
};

// Writes attributes 1995..2002 of tvr from the record's domain, type,
// description, default, change bits, dimensions, message length and
// persistence.  Nothing for null.
void dlg_store_tag_values(ObjRecord* tvr, const TagRecord* record);

// The first TVR of tree (the tree's attached objects and composite members,
// gobj_walk_next) whose tag type (1996) is set and whose text (1993) equals
// text; dlg_find_next_template_ref goes on from the last one found.  The
// walk position is one for the program, reset by dlg_find_template_ref.
// Null at the end.
ObjRecord* dlg_find_template_ref(ObjRecord* tree, const char* text);
ObjRecord* dlg_find_next_template_ref(ObjRecord* tree, const char* text);

// Adds the variable name to the list tvo (2010) and asks its prompt with
// the Define Template Variable dialog: accepted, the prompt is set (2005),
// the value cleared (2004) and the entry's index returned; cancelled, the
// name is removed again (2011) and -1 returned.  Out of memory: "nomem"
// shown, -1.
int dlg_add_variable(ObjRecord* tvo, const char* name);

// Checks the resolved text of tvr as its field would check a typed value:
// the CT of the animation's kind and its field of tvr's field id (missing:
// -1); the text no longer than the field's width and tgrep_tvr_text_size
// (else TV_TOOLONG, -1); then by the field type: number, choice, text,
// symbol id and symbol by their checks, a tag (types 2, 7, 8, and 10..12
// when the text reads as a tag name) by animtag_check_tag with tvr, whose
// cross-reference then moves to the text.  A refusal shows TVFLDINV (text,
// column heading, the animation's identifier), -1.  0 accepted.
int dlg_check_resolved_text(ObjRecord* tvr, const char* text);

// Asks the definition of the tag that a new reference names: a record
// with the field's default type, the current domain and the default change
// bits and persistence; for the field types 2, 7, 8, 10, 11, 12 the tag
// definition session runs (host_edit_tag, flags 4112, with tvr as the
// object: the rows the session defines become CTOBJs under tvr; -1 fails).  Success
// stores the record into tvr (dlg_store_tag_values).  0, -1 failed (also
// when no record can be made: NOMEM shown).
int dlg_new_ref_tag(TableDesc* table, ObjRecord* tvr, FieldDesc* field, const char* text);

// ---- Placeholders of the template's configuration rows ----------------------

// A value of a configuration object (CTOBJ item) in the template's tree
// (the tree of tvo's owner) is a placeholder when it holds "{" and the
// name after it is no variable of the list, or when it holds "?" and no
// "{".  The Template dialog asks a value for each.

struct CtObjItem;

// One placeholder row: what the grid shows and edits, and where it goes.
struct DlgPlaceholderRow {
    TvarRow row;      // label and the value typed (32 characters edited)
    ObjRecord* ctobj; // the configuration object
    char column[11];  // the item's column
};

// 1 when name (up to "}" or the end) is an unmarked entry of tvo's list.
int dlg_is_variable(ObjRecord* tvo, const char* name);
// The number of placeholders of the template's configuration objects.
int dlg_count_placeholders(ObjRecord* tvo);
// The label of the placeholder of item in ctobj: "%s: %s %s" with the tag
// text (1994) of the TVR that carries ctobj, the heading of the item's
// field in the CT of ctobj (sp_ct_by_name) and the placeholder (the brace
// and the name up to "}", empty for "?"); every '|' becomes a blank; cut to
// 63 characters.  -1 (no label) when the CT or its field is missing or the
// tag text still holds "{".
int dlg_placeholder_label(ObjRecord* tvo, ObjRecord* ctobj, const CtObjItem* item, char label[64]);
// Gives each placeholder with a label one row (in walk order), replacing
// the rows of an earlier call; the values start empty.  The row count.
int dlg_fill_placeholder_rows(ObjRecord* tvo);
// The rows of the last dlg_fill_placeholder_rows (*count of them).
DlgPlaceholderRow* dlg_placeholder_rows(int* count);
// The value typed in the row of the configuration object whose identifier
// is object_name and of column (ignoring case); null when there is none.
const char* dlg_placeholder_value(const char* object_name, const char* column);

// ---- Configuration rows of a confirmed template ----------------------------------------

// Writes the configuration rows of the template's references, run when the
// Template dialog is confirmed.  For each TVR of the tree of tvo's owner
// that carries attached objects, whose resolved text (1994) holds neither
// "{" nor "?", whose CT type (1991) is a tag type (2, 7, 8, 10-12) and which
// reads as a tag name: when every attached object is a CTOBJ, each one of a
// known CT gets an SP record; every value is resolved ("{name}" by the
// variable of that name, else by the placeholder row of the record's object
// and column, else by nothing; "?" without a brace by the row's value; a
// "{" without "}" keeps the rest as it is).  A record is refused and not
// written when a resolved value does not fit its column or fails
// host_check_field_value ("SPE_INVREC" with the value and the field's
// column), or when a related key value is empty ("SPE_INVTBLNAM"); both go
// to sp_error_box with the CT's title.  Then each CT with records is
// checked (dlg_check_record_overwrite) and saved for the tag
// (sp_save_ct_records, template flag 1); a failed save shows "STV_WRITE"
// (tag, CT title) captioned "STV_ERROR" and the next CT is tried.  The
// records are freed after each TVR.  0.
int dlg_write_template_records(ObjRecord* tvo);

// Whether the records of table may be written for tag: a relate-keyed CT
// (TD_ID_20) has every record marked loaded (SP_LOADED, so that the save
// updates its row) and is written; otherwise the CT needs a primary tag
// field (none: skip), the cross-reference table is locked (failure:
// "SPE_DBERR" through sp_error_box, skip) and a cross-reference of the tag
// in that field's column of this CT asks "STV_OVERWR" (tag, task name)
// captioned "STV_EXISTS" (Yes and No); anything but Yes skips, Yes marks the first
// record of element 0 loaded.  1 write, 0 skip.
int dlg_check_record_overwrite(TableDesc* table, const char* tag);
