// sp: the configuration rows of one tag, held in memory while they are edited.
//
// The tag definition dialog edits, for one tag, the rows that the tasks of
// the application keep for it in their configuration tables (CTs): alarm
// rows, scaling, logging and the like.  This layer holds those rows as SP
// records: one SpRecord per row, one SpValue per field of the row.  The
// records of a CT hang in its SP block (TableDesc: dims, dim_count,
// elem_flags, elem_records), one list per element of the tag being edited.
// The tag-definition session of the editor lists the dialogs, loads the
// rows of a tag, reads and writes values by their AC field names, validates,
// commits, saves everything and frees it; the interchange writer and the
// import of tag rows use the same records.
//
// CTs are reached only through the loaded tasks: the titled tasks of the
// editor's start-up (ac_load_titles, ac_title_tasks / ac_title_count in
// cfgdb/ac_cat.h), in load order, the CTs of a task in AC order.
//
// Names: the AC field name of a value is the id text written in the AC file
// (the column name for a plain-form field without one); the column name is
// the dBASE column.  Dialog names are the id texts of the AC dialog
// statements and are compared ignoring letter case.
//
// Two CT flags change the rules: TD_ID_10 (0x10) multi-record CT, one tag
// element may own several rows; TD_ID_20 (0x20) relate-keyed CT, a row is
// identified by its first field with relate entries and the records do not
// follow the tag's dimensions.
//
// Elements are numbered 0..n-1 in row-major order, n the product of the
// CT's dimensions (1 without any).  The subscript text of an element is one
// "[k]" per dimension, zero-based; a scalar's only element has "".
//
// Boxes use the catalogue "anim"; the caption is the CT's caption (the
// third name of its ct statement) unless said otherwise.
//
// The layer is not reentrant: the option cursors, the static option buffer
// and the record arrays are shared.  One thread drives it at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct TaskDesc;
struct TableDesc;
struct FieldDesc;
struct KeyFieldDesc;
struct DomainFieldDesc;
struct CtrlFieldDesc;
struct ObjRecord;
struct DrawingRecord;
struct CtObjData;
struct CtObjItem;

// ---------------------------------------------------------------------------
// Records

// SpRecord flags.
constexpr uint32_t SP_CHANGED = 0x01;   // a value was stored or committed
constexpr uint32_t SP_DELETED = 0x02;   // marked deleted
constexpr uint32_t SP_NEW = 0x04;       // made by the session, not yet committed
constexpr uint32_t SP_LOADED = 0x08;    // loaded from the database
constexpr uint32_t SP_FROM_OBJ = 0x10;  // filled from a CTOBJ object
constexpr uint32_t SP_EXPORTED = 0x20;  // written to an interchange file
constexpr uint32_t SP_VALIDATED = 0x40; // validated, ready to be written

// Load state of a CT (TableDesc.elem_flags).
constexpr uint32_t SP_LOAD_CTOBJ = 0x01; // the CT's CTOBJ records are gathered
constexpr uint32_t SP_LOAD_TABLE = 0x02; // the CT's rows are loaded whole (table CT)

// SpValue.dirty bit.
constexpr uint32_t SP_DIRTY = 0x01; // a commit or a store changed the text

enum {
    SP_OWNER_SIZE = 17,    // bytes of an owner text (a CTOBJ object's id)
    SP_TAG_TEXT_MAX = 48,  // characters of a formatted tag text
    SP_DIMEN_MAX = 16,     // characters of a TAGDIMEN text read here
};

// One field value of a record.  Exactly one descriptor is set.
struct SpValue {
    char* committed;          // width + 1 bytes: the value as last committed or loaded
    char* edit;               // width + 1 bytes: the value being edited
    char* saved_key;          // key value of a loaded record: the key as read; else null
    FieldDesc* field;         // reference: data field
    KeyFieldDesc* key;        // reference: key field
    DomainFieldDesc* domain;  // reference: the CT's domain field
    CtrlFieldDesc* control;   // reference: control field
    uint32_t dirty;           // SP_DIRTY
    SpValue* next;            // next value of the record
};

// One configuration row.  Values in this order: one per FieldDesc, one per
// KeyFieldDesc, one per CtrlFieldDesc, then the domain value when the CT
// has a domain field.
struct SpRecord {
    SpValue* values;  // first value
    char* owner;      // SP_OWNER_SIZE bytes: id of the owning CTOBJ object, or null
    TableDesc* table; // reference: the CT
    uint32_t flags;   // SP_*
    int32_t element;  // element index
    SpRecord* next;   // next record of the same element
};

// ---------------------------------------------------------------------------
// Elements

// Element count of the CT: the product of its dimensions, 1 with none;
// -1 when a product is 0 or negative.
int sp_element_count(const TableDesc* table);

// Flat index of a subscript text: the sum over positions p of subscript(p)
// times the product of the dimensions after p.  "" is 0 for a CT without
// dimensions.  -1 when the text does not read as subscripts, its count
// differs from the dimension count, or a subscript is not below its
// dimension.
int sp_element_index(const TableDesc* table, const char* subscripts);

// The subscript text of an element into buf (size bytes, always
// terminated): one "[%d]" per dimension, each an unsigned 16-bit value; ""
// for a CT without dimensions.  0; -1 when index lies outside the elements
// (buf then "").
int sp_element_subscripts(const TableDesc* table, int index, char* buf, size_t size);

// The first record of an element, or null (no record array, index outside).
SpRecord* sp_element_first(const TableDesc* table, int index);

// ---------------------------------------------------------------------------
// CTs and dialogs (all loaded tasks, in load order)

// Null-terminated array of separately allocated copies of every dialog name
// of every CT of every loaded task.  Null when there is none or memory runs
// out (every copy made is freed then).  Free with sp_free_dialog_names.
char** sp_list_dialog_names(void);
void sp_free_dialog_names(char** names); // null ignored

// First loaded task one of whose CTs declares the dialog name (ignoring
// case); null, also for a null name.
TaskDesc* sp_find_task_by_dialog(const char* dialog);
// The CT of the task that declares the dialog name; null.
TableDesc* sp_find_ct_by_dialog(const TaskDesc* task, const char* dialog);
// The task's CT of that name (ignoring case); null, also for a null name.
TableDesc* sp_find_ct(const TaskDesc* task, const char* name);
// First CT of that name in any loaded task; null.  The two are one.
TableDesc* sp_find_ct_in_all(const char* name);
TableDesc* sp_ct_by_name(const char* name);

// Width of the field named field_name (AC field name, exact) in the CT of
// the task that declares the dialog: data fields first, then key fields,
// then control fields; 0 when none.
int sp_field_length(const TaskDesc* task, const char* dialog, const char* field_name);

// 1 when text is not null and holds "{" (template variable) or "?" (a tag
// left unchecked); else 0.
int sp_has_placeholder(const char* text);

// 1 when the tag element (or, for a placeholder text, the object) already
// owns a live record in the CT that declares the dialog; else 0:
//   - no task or CT for the dialog: 0;
//   - a placeholder: when the CT's CTOBJ records are gathered, 1 when the
//     first record of element 0 is there and not marked deleted; else 1
//     when a CTOBJ object of the CT lies in obj's subtree;
//   - relate-keyed CT: 1 when element 0 holds a record not marked
//     deleted, else 1 when the CT (opened, sp_open_ct) holds any row;
//   - a CT with a record array: the element of subscripts (element 0 for
//     ""; a subscript text without element gives 0): when it has records,
//     1 unless its first is marked deleted;
//   - otherwise 0 without a ct_ptag field; else a cross-reference of the
//     tag (with subscripts when not "") in this CT whose column is the
//     ct_ptag column gives 1.  The cross-reference table must be lockable,
//     else an error box "SPE_DBERR" captioned with that table's caption
//     and 0.
int sp_tag_has_record(const char* dialog, const char* tag, const char* subscripts, ObjRecord* obj);

// ---------------------------------------------------------------------------
// Records and values

// Makes the CT's record array when it has none: one list head per element,
// the dimensions taken from the tag's TAGDIMEN (at most 16 characters and
// 16 dimensions) unless tag is null, empty or a placeholder (then one
// element, no dimensions).  Returns the array (the existing one when there
// is one); null when the tag cannot be read, its dimensions do not parse or
// memory runs out.
SpRecord** sp_new_record_array(TableDesc* table, const char* tag);

// The record for the element of subscripts of tag, new or revived; null on
// failure (the tag's TAGDIMEN cannot be read or parsed, no array can be
// made, the element does not exist, memory, a tag text that does not
// parse).  The tag is read (TAGDIMEN) only when given, not a placeholder
// and the CT not relate-keyed; otherwise the element is 0.  When the
// element has records already:
//   - multi-record or relate-keyed CT: the first record marked deleted is
//     cleared (sp_clear_record_values), loses flags 2 and 0x40 and is
//     returned; with none marked deleted a further record is made;
//   - any other CT: a record marked deleted is cleared and returned with
//     its flags unchanged.  For a tag element (tag given, not a
//     placeholder) a live record is cleared, loses flag 0x40 and is
//     returned with its other flags (a loaded record keeps flag 8, so the
//     save updates its row): a tag element holds one record there.  Without
//     a tag or for a placeholder the first record loses flag 0x40 and a
//     further record is made (the rows of a CT loaded whole, the records of
//     a placeholder's objects).
// A new record has the flags given and one value per descriptor; the
// ct_ptag values hold the placeholder as it is, or the tag with its
// subscripts replaced by the subscript text; ct_key values with a default
// start with it; the domain value starts with anim_xref_domain.  In a CT
// named "AL_INFO" (ignoring case) column MSG holds the tag text and
// " = %d", column VAR1 the tag text.  The record is appended to the
// element's list.
SpRecord* sp_new_record(TableDesc* table, const char* tag, const char* subscripts, uint32_t flags);

// Clears a revived record: key and control values get an empty edit text;
// data values other than ct_ptag empty edit and committed texts, ct_key
// fields with a default the default in both; the domain value is kept;
// then the AL_INFO rule of sp_new_record is applied again.
void sp_clear_record_values(SpRecord* rec);

// Deletes a record.  The only record of its element is kept: marked
// deleted (flag 2) in a multi-record or relate-keyed CT; in any other CT,
// when loaded or filled from an object (flags 8 or 0x10), it only loses
// flags 1 and 0x40.  Any other record is unlinked and freed with its
// values and owner text.  0; -1 when the CT has no record array or the
// record is not in its element's list.
int sp_delete_record(SpRecord* rec);

// Frees a record that is in no list, with its values and owner text.
void sp_free_record(SpRecord* rec);

// The value addressed by field_name (AC field name) when not null, else by
// column (column name); compared exactly.  A domain value answers to its
// column name and a control value to its AC field name in both modes.
// Null when not found or both names are null.
SpValue* sp_find_value(const SpRecord* rec, const char* field_name, const char* column);

// The edit text of the value of that AC field name, after refreshing the
// control fields from it when it is a key value; null when not found.
const char* sp_get_value(SpRecord* rec, const char* field_name);

// Stores text into the value of that AC field name (sp_store_value) and
// sets flag 1 when the store succeeded.  -1 when the record is null or the
// value is not found; 1 when it is a key value and the CT has control
// fields (read the control fields again); else 0.
int sp_set_value(SpRecord* rec, const char* field_name, const char* text);

// Stores text into a value: at most the descriptor's width characters (a
// data field with a validlist whose edit text holds a colon: the number of
// characters before that colon); a key value first refreshes the control
// fields with the new text.  Sets dirty bit 1 when edit then differs from
// committed.  0; 0 without change for a control value; -1 for a null text
// or a value without descriptor.
int sp_store_value(SpRecord* rec, SpValue* value, const char* text);

// For every control value of the record: the value whose column is the
// control field's key column (text1) names a key field; when that key has
// a related CT (found in the record's task) with records, the first record
// of its element 0 whose related column equals key_text gives its value in
// the control field's value column (text2), copied into the control
// value's edit text.  A related record lacking the related column ends the
// walk.
void sp_refresh_control_fields(SpRecord* rec, const char* key_text);

// Walk of a record's values.  *cursor null starts at the first value.
// Gives the names of the value at the cursor: a data or key value its
// column name and AC field name, the domain value its column name and a
// null field name, a control value both null; then advances *cursor (null
// after the last value: the walk is over).  0; -1 with both outputs null
// and *cursor unchanged when no value is left.  Outputs may be null.
int sp_next_value(const SpRecord* rec, SpValue** cursor, const char** column,
                  const char** field_name);

// 1 when the value of that AC field name belongs to a key field, else 0.
int sp_is_key_value(const SpRecord* rec, const char* field_name);
// 1 when the value of that AC field name belongs to a control field, else 0.
int sp_is_relation_value(const SpRecord* rec, const char* field_name);
// Width of the value (field, domain, key or control width); 0 when not found.
int sp_value_length(const SpRecord* rec, const char* field_name);
// The FieldDesc default text of the value, or null.
const char* sp_default_value(const SpRecord* rec, const char* field_name);

// The texts the value may take, one per call; null at the end:
//   1. a data field with a key list: the key texts in order;
//   2. else a data field with a validlist (CT, value column, text column):
//      "value:text" for each record of element 0 of that CT (a record
//      lacking either column ends the list), in one static buffer;
//   3. a key value with a related CT: the related column's edit text of
//      each record of element 0 of that CT;
//   4. any other value: its own edit text, on every call.
// Three cursors (key list, value list, and the one shared with the table
// walks of the loading layer): finish a walk before starting another of
// the same kind.
const char* sp_first_option(const SpRecord* rec, const char* field_name);
const char* sp_next_option(const SpRecord* rec, const char* field_name);

// The value of the CT's first ct_ptag field, or null.
SpValue* sp_tag_value(const SpRecord* rec);

// Validates a record.  name (name_size bytes), when not null, starts empty.
// For every value in order:
//   - a data value: a field with a structag member name whose edit text is
//     empty or a number notes that member name (the longest counts); with
//     skip_placeholders a text holding "{" or "?" is passed over; an empty
//     text of a required field (flag 2) that is not ct_tag gets the default;
//     host_check_field_value refuses: "SPCTFLDERR" with the column name;
//   - a key or domain value with an empty text: "SPCTFLDERR" likewise.
// With a member name noted (length L) the tag value is required and its
// name part may have at most 31 - L characters, else "TGTOOLONG" with
// 31 - L.  0 with flag 0x40 set; -1 with the message formatted into msg
// (msg_size bytes) and, for a field, its column name in name.
int sp_validate_record(SpRecord* rec, char* msg, size_t msg_size, char* name, size_t name_size,
                       int skip_placeholders);

// Frees the records of every CT of the task that has a record array (the
// array too) and clears the CT's load state and dimension count.
void sp_free_task_records(TaskDesc* task);
// The same for every loaded task.  0.
int sp_free_all_records(void);

// An error box: host_message_box kind 32.
void sp_error_box(const char* caption, const char* text);
// A Yes/No question: host_message_box kind 18 (OK/Cancel with the question
// icon).  1 when the answer is not Yes (0), else 0.
int sp_question_box(const char* caption, const char* text);

// Formats the catalogue text of key with up to two text arguments into buf
// (size bytes, always terminated).  The catalogue text is used as the
// format only when its conversions are exactly as many "%s" (or, for one
// integer, "%d") as the arguments given; otherwise the text and the
// arguments are joined by blanks.  Loads the catalogue "anim" first.
void sp_format(char* buf, size_t size, const char* key, const char* a1, const char* a2);

// ---------------------------------------------------------------------------
// Loading and saving rows of tags (sp_load.cpp)
//
// A tag's rows are reached through the tag database's cross-references:
// the row of a tag element is the one whose cross-reference names the tag
// (with its subscripts) in this CT's first ct_ptag column.  Only
// cross-references and rows of the current domain (anim_xref_domain) are
// used.  The small CTs behind the options (the table CT related to a key
// field, the value-list CT of a validlist field) are loaded whole, once.
// Locks: the cross-reference table before the CT; both are released before
// any box.  Every box is captioned with the CT's caption.  Messages:
// "SPE_DBERR" (a lock, open, read, position, write, append, delete or
// cross-reference update failed), "SPE_INVCT", "SPE_INVTAG", "SPE_INVXREF",
// "SPE_MEM", "SPE_MEMBER" (caption "SPE_LOADTAG"), "SPE_TABLECT",
// "SPE_VLISTCT", "SPE_STRUCTAG".
//
// Placeholders (texts with "{" or "?") keep their rows in CTOBJ objects
// attached to the TVR (sp_ctobj.cpp below).

// Result of the positioning functions when no row is found.
enum { SP_NO_ROW = -3 };

// Opens the CT in the application directory (QVAPP) through the tag
// database's table opening, creating it when missing; a CT that is open
// already is not opened again.  0; -1 (the table layer has shown why).
int sp_open_ct(TableDesc* table);

// Loads the records of a tag element into the task's main CT (the CT named
// first in the task's gtitle), then the table CTs of its key fields and its
// value-list CTs.  Returns the element's first record; null when the tag
// is a member tag ("SPE_MEMBER"), the main CT is missing ("SPE_INVCT"), the
// array cannot be made, the element has no live record or its load failed.
// A failing table CT ("SPE_TABLECT", also a key field without a related
// CT) or value list ("SPE_VLISTCT") still gives the records loaded.
SpRecord* sp_load_tag_records(const char* tag, const char* subscripts, TaskDesc* task,
                              ObjRecord* obj);

// Loads the rows of one tag element (tag: the name, subscripts "" for a
// scalar); the CT's record array is made first when it has none.  An element that has records already is not reloaded: its first
// record, or null when that is marked deleted.  Rows come through the
// cross-references; a row whose primary tag text names another tag or other
// subscripts is refused ("SPE_INVXREF").  In a multi-record CT every row
// becomes a record (flags 8 and 0x40), in any other CT the first one (flag
// 8).  Returns the element's first record, or null (none, or a failure
// after its box: "SPE_INVTAG", "SPE_DBERR", "SPE_INVCT", "SPE_MEM").
SpRecord* sp_load_element_records(TableDesc* table, const char* tag, const char* subscripts);

// Fills a record from the CT's current row: data and domain values take
// the row's texts, key values too and keep a copy as saved_key; flag 8.  A
// ct_tagnum value with a structag whose text names the row tag's member
// (same dimensions, not a structure) shows the member's TAGDEFAULT.  0; -1
// when memory runs out.
int sp_fill_from_row(SpRecord* rec);

// Loads the table CT related to a key field (its relating_ct) whole, once
// (load state SP_LOAD_TABLE): one record per row of the current domain
// whose link column text is not loaded yet.  0; -1 (no such CT, open, lock
// or read failure, memory).
int sp_load_table_ct(TaskDesc* task, KeyFieldDesc* key);

// Loads the value-list CT of every validlist field of the CT, each once
// (one that is loaded already is passed over).  0; -1.
int sp_load_value_list_cts(TableDesc* table);

// The first record of element 0 whose first value of a field with relate
// entries equals text; null.
SpRecord* sp_find_record_by_value(TableDesc* table, const char* text);

// The edit text of a value (AC field name) in the first, then each next
// record of element 0 of the CT (the cursor shared with the table options);
// null at the end or without records.
const char* sp_list_first_value(TableDesc* table, const char* field_name);
const char* sp_list_next_value(TableDesc* table, const char* field_name);

// The record of the related table CT whose related column equals the
// record's first key value; null.
SpRecord* sp_related_table_record(const SpRecord* rec);

// Option walks of a value list and of a table CT (the kinds 2 and 3 of
// sp_first_option).
const char* sp_first_list_option(const SpRecord* rec, const char* field_name);
const char* sp_next_list_option(const SpRecord* rec, const char* field_name);
const char* sp_first_table_option(const SpRecord* rec, const char* field_name);
const char* sp_next_table_option(const SpRecord* rec, const char* field_name);

// Saves every CT of every loaded task (sp_save_ct_records, template flag
// 0); for a placeholder tag into CTOBJ objects under obj
// (sp_save_ctobj_records), then the orphans under obj are purged.  A CT
// that fails does not stop the others.  0; -1 when any CT failed.
int sp_save_all(const char* tag, DrawingRecord* drawing, ObjRecord* obj);

// Saves the records of one CT; nothing without a record array.  Per
// element (only element 0 with template_flag):
//   - multi-record CT: the element's rows are deleted and every validated
//     record not marked deleted is appended, inside one write bracket on the
//     cross-reference table and one on the CT: the first failure cancels
//     both (the rows and cross-references stay as they were) and gives -1;
//   - any other CT: a loaded record marked deleted deletes its row; a
//     loaded record changed and validated updates its row, and is appended
//     only when its row is gone (SP_NO_ROW); any other validated record not
//     marked deleted is appended.
// Saved records' flags become 0.  0, or -1 at the first record that cannot
// be written (after its box).
int sp_save_ct_records(TaskDesc* task, TableDesc* table, const char* tag, int template_flag);

// Positions the CT on the record's row: a relate-keyed CT by its first
// field with relate entries, compared with each row in key order
// (sp_seek_by_relate_field); a CT with a ct_ptag column through the
// cross-reference of the record's tag value in it (sp_seek_by_xref); a
// table CT without one (rows of no tag, such as a unit list) by its domain
// value and its key values as loaded (the edited ones for a new record;
// sp_seek_by_key).  The row is read and its key values kept.  0;
// SP_NO_ROW; -1 (after "SPE_DBERR" for a lock or read failure; key seek:
// also a CT without key fields).
int sp_seek_by_relate_field(SpRecord* rec);
int sp_seek_by_xref(SpRecord* rec);
int sp_seek_by_key(SpRecord* rec);

// Rewrites a loaded record's row (mask data and key fields): structure
// members resolved ("SPE_STRUCTAG"), the row positioned (SP_NO_ROW when it
// is gone, returned without box), prepared, and with a changed key or
// domain in a CT with a sequence, the sequence set to the highest under the
// new key + 10000.  A relate-keyed CT with template_flag keeps its row (0).
// Flags 0; 0.  Failures cancel the write: "SPE_DBERR", -1.
int sp_update_row(SpRecord* rec, int template_flag);

// Brings the cross-references of the record's tag-holding fields in step
// with its texts (a changed key first drops those made under the old key;
// one already gone is no failure) and copies the key, domain and data texts
// into the CT's buffers.  Runs inside the caller's write brackets: 0; -1
// when a cross-reference could not be deleted or added, without a box of
// its own (the caller cancels its writes and shows "SPE_DBERR").
int sp_prepare_row(SpRecord* rec);

// Appends a row for the record with its cross-references (sequence: the
// highest under the key + 10000).  Flags 0; 0.  -1 after "SPE_DBERR" or
// "SPE_STRUCTAG".
int sp_append_row(SpRecord* rec);

// Deletes the record's row and its cross-references.  Flags 0; 0.  -1 (no
// row: without box; else "SPE_DBERR").
int sp_delete_row(SpRecord* rec);

// Deletes every row of a tag element (full tag text with subscripts) with
// its cross-references, inside one write bracket.  0; -1 ("SPE_DBERR").
int sp_delete_element_rows(TableDesc* table, const char* tag);

// Before a row is written: every ct_tag or ct_tagnum value whose field has
// a structag (structure column, member name, persistence) and whose
// record names a structure in that column: a number in a ct_tagnum value
// makes the member tag (structure name "." member) when missing, sets its
// TAGDEFAULT to the number when the value is dirty, and the value becomes
// the member's name with the structure's subscripts; an empty ct_tag
// value likewise names the member (made when missing).  The structure
// gets flags "S".  A member of another type (not in the field's choice
// list), other dimensions or itself a structure leaves the value alone.
// 0; -1 (a structure text that is no tag name, unreadable or a member; a
// database write, after "SPE_DBERR").
int sp_resolve_structure_members(SpRecord* rec);

// ---------------------------------------------------------------------------
// Editing (sp_edit.cpp)

// Apply flags of sp_commit_record.
constexpr uint32_t SP_APPLY_ALL = 0x01;     // copy to every element without asking
constexpr uint32_t SP_APPLY_NEVER = 0x02;   // never copy
constexpr uint32_t SP_APPLY_ASK_ALT = 0x04; // ask with the alternative question

// Commits the record's element: in a multi-record CT every record from rec
// on loses flag 4 and those marked deleted without owner are deleted; in
// another CT rec loses flags 2 and 4.  Every record of the element then
// takes its edit texts as committed (dirty bit 1 where they changed) and
// flag 1.  For a record of an array tag (not a placeholder, not in a
// relate-keyed CT, more than one element) the copy to every element
// follows unless apply has SP_APPLY_NEVER.  0; -1 for a null record, a CT
// without record array, or a failed copy.
int sp_commit_record(SpRecord* rec, uint32_t apply);

// The rule offering a record of one element to every element of the tag:
// nothing (0) when another element already owns a live record or a row
// (by its cross-references; a cross-reference table that cannot be locked
// shows "SPE_DBERR" and does nothing).  Unless apply has SP_APPLY_ALL
// without SP_APPLY_ASK_ALT, the question "APPTOALLDIM" ("APPTOALLDIM2"
// with SP_APPLY_ASK_ALT) is asked (caption the CT's); anything but Yes does
// nothing.  Then sp_copy_to_all_elements and its result.
int sp_apply_to_all_elements(SpRecord* rec, uint32_t apply);

// Copies every live record from rec to the end of its list to every other
// element (sp_new_record with flags 4; a revived record loses its deleted
// mark): all values but the ct_ptag ones, tag texts retargeted, flags 1 and
// 0x40.  0; -1 after "SPE_COPYDIMS" (caption: the tag
// text) when a record cannot be had.
int sp_copy_to_all_elements(SpRecord* rec);

// In every ct_tag and ct_char value (edit and committed), the first
// occurrence of from that is a whole tag name (not inside a longer name)
// becomes to, when the result fits the field's width.  0; -1 for null
// arguments.
int sp_retarget_tag_texts(SpRecord* rec, const char* from, const char* to);

// Copies committed back into edit for every value of the list.  0; -1 for
// null.
int sp_revert_values(SpValue* first);

// Reverts every record from rec to the end of its list; in a multi-record
// CT those records also lose their deleted mark and a record made by the
// session (flag 4) without owner is deleted.  0; -1 for null.
int sp_revert_record(SpRecord* rec);

// Marks an element's records for deletion: dirty bits cleared; a loaded or
// object-filled record gets flags 1 and 2 (its row goes at the save); any
// other record without owner is deleted.  0; -1 for null.
int sp_mark_records_deleted(SpRecord* first);

// The same for every element of the tag in the CT, first loading the
// records of an element that has none.  0; -1 when the CT has no record
// array or no dimensions.
int sp_mark_ct_records_deleted(TableDesc* table, const char* tag);

// Orders an element's records by the edit text of their COND value: HIHI,
// HI, LO, LOLO, ON, OFF, TGL, then any other condition, equal ones in their
// earlier order; a record without COND stops the sort there.  The element
// is that of subscripts for a tag (element 0 for a placeholder or ""; a
// subscript text without element leaves the list).  Returns the element's
// new first record (first unchanged with fewer than two records).
SpRecord* sp_sort_by_cond(SpRecord* first, const char* tag, const char* subscripts);

// ---------------------------------------------------------------------------
// Records of template placeholders in CTOBJ objects (sp_ctobj.cpp)
//
// Every row of a placeholder is a CTOBJ object (class type 24) attached at
// the head of the TVR's attached list: its value buffer holds the CT name
// (attributes 2200 length, 2201 text), its items the values (kind F data,
// S key, D domain; column name; text of the value's width; control values
// are not stored).  A record of an object has the object's id as owner and
// flag 0x10; its tag text is the TVR's template text (1993).  Boxes are
// captioned with the CT name: "NEWCTOBJERR", "SPRECOBJNAM", "UPDCTOBJERR";
// "SPE_LOADCTOBJ" and "SPE_INVCT" (no caption) when gathering.

// The item of that column (ignoring case), or null.
CtObjItem* ctobj_find_item(CtObjData* data, const char* column);

// Makes a record for a CTOBJ object (sp_new_record with the template text
// of the object's parent, filled from the items, owner the object's id).
// With a column: the object needs an item of it, and an object whose item
// text equals that column's edit text in a record of element 0 is already
// represented (0).  0; -1 (no item, a record without the column, memory).
int sp_add_ctobj_record(TableDesc* table, ObjRecord* obj, const char* column);

// Fills a record's values from the items of the same column (cut to the
// value's width) and sets flag 0x10.  0; -1 for an object that is no CTOBJ.
int sp_fill_from_ctobj(SpRecord* rec, ObjRecord* obj);

// Gathers the CT's records from every CTOBJ object of the CT in root's tree
// (attached objects and composite members, depth first), once (load state
// SP_LOAD_CTOBJ).  0; -1 at the first object that cannot be added.
int sp_load_ctobj_records(TableDesc* table, ObjRecord* root, const char* column);

// The first record of element 0 of the task's main CT, gathered from the
// objects under root when there is none.  Null when that record is marked
// deleted or on failure ("SPE_INVCT", "SPE_LOADCTOBJ").
SpRecord* sp_ctobj_records(TaskDesc* task, ObjRecord* root);

// 1 when the CT has a live record for the tree (once gathered), or before
// gathering when a CTOBJ object of the CT lies in root's tree; else 0.
int sp_ctobj_has_record(TableDesc* table, ObjRecord* root);

// Writes the record's values into the object's items (same kind and
// column; an item is appended when there is none), cut to the item's
// width.  0; -1 when an item cannot be made: the object is then unlinked
// from its container and destroyed.
int sp_fill_ctobj_items(DrawingRecord* drawing, ObjRecord* obj, SpRecord* rec);

// Saves the records of element 0 of the CT into objects under container:
// a record marked deleted with owner removes its object (and what is
// attached to it); a changed and validated record updates its object or,
// without owner, gets a new one.  0; -1 when an object failed.
int sp_save_ctobj_records(TaskDesc* task, TableDesc* table, DrawingRecord* drawing,
                          ObjRecord* container);

// Creates the object of a record: a CTOBJ with new ids
// (host_assign_object_ids) at the head of container's attached list, its
// items filled, its value the CT name; the record's owner becomes its id;
// the related table record of a CT with key fields gets its object too when
// it has none.  The container gets flag 0x10000.  Returns the object; null
// after "NEWCTOBJERR" or "SPRECOBJNAM", leaving no object behind.
ObjRecord* sp_create_ctobj(DrawingRecord* drawing, ObjRecord* container, SpRecord* rec);

// Refills the object the record owns from the record (and makes the
// related table record's object as creation does).  0; -1 after
// "UPDCTOBJERR" (no such object, or an item could not be made).
int sp_update_ctobj(DrawingRecord* drawing, ObjRecord* container, SpRecord* rec);

// Removes obj, or when null the object of that id under container: it is
// unlinked from its parent's attached list, destroyed with everything
// attached to it, and the parent's count lowered.  0; -1 when not found.
int sp_remove_ctobj(DrawingRecord* drawing, ObjRecord* obj, const char* id, ObjRecord* container);

// After a placeholder save: every CTOBJ object of a relate-keyed CT P under
// container that has an item for a related field F of P stays only when a
// CTOBJ object of the CT of F's first relate entry holds the same text in
// that entry's column; the others are removed.  0.
int sp_purge_orphan_ctobjs(DrawingRecord* drawing, ObjRecord* container);

// The object with that id among container's attached objects and, depth
// first, theirs; null.
ObjRecord* sp_find_object_by_id(ObjRecord* container, const char* id);

// Renames a template variable in every item text of the CTOBJ objects of
// root's tree: the first "{old}" becomes "{new}".  An item whose result
// would not fit its width is left as it is (a cut text would be another
// one).  0; -1 when some item was left so, or for null arguments.
int sp_rename_in_ctobjs(ObjRecord* root, const char* old_name, const char* new_name);
