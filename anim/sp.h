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
//     ""; a subscript text without element gives 0): 1 when it has a
//     record not marked deleted as its first;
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
// Opening (sp_load.cpp)

// Opens the CT in the application directory (QVAPP) through the tag
// database's table opening, creating it when missing; a CT that is open
// already is not opened again.  0; -1 (the table layer has shown why).
int sp_open_ct(TableDesc* table);
