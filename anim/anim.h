// anim: animation records.
//
// The animation of an object is edited as a record of a configuration table
// (CT) of the animation task described by "graph.ac": one CT per kind of
// animation, whose CT id is also the id of the editor dialog that edits it
// and whose field ids are the dialog's control ids.  The animation object
// keeps the same settings in its attribute block, addressed by attribute
// ids; a field id is the attribute id of the same setting, so a record moves
// into the object and back field by field through messages 95 and 96
// (GobjAttrReq, graphics/gobj_class.h).
//
// Limit rows travel as the slot records of graphics/attr.h (row i from 0):
//   PAINT, BAR, MESSAGE (CT 1113, 1114, 1118): up to 16 rows of fields
//     1800+i first colour, 1832+i second colour, 1864+i blink code, 1896+i
//     limit; attribute 1896, row i, a 66-byte slot.
//   SYMBOL (1115): up to 8 rows of 1896+i limit, 1864+i blink code, 1928+i
//     symbol name; attribute 1530, row i, a 74-byte slot.
//   PEN (1120): up to 16 rows of 1896+i limit, 1800+i colour; attribute
//     1530, row i, a 58-byte slot.
// Rows end at the first row whose leading field the CT lacks.
//
// Template variables: a field whose value is a template reference has a TVR
// attached to the animation object for that field id (tgrep_find_tvr); its
// attribute 1993 is the template text, 1994 the resolved text.  While the
// template view is on (anim_template_var_mode) and no interchange export is
// running (anim_export_running), a record loaded from an object shows the
// template texts; otherwise the values, each field bound to a template
// variable carrying ANIM_FD_TEMPLATE.
//
// A field's text lives in its value buffer (FieldDesc::value, width + 1
// bytes): carved by anim_alloc_field_buffers while the CT is closed, the
// table layer's own while it is open.  A field without buffer reads as ""
// and ignores writes.  Stored fields are those of FieldClass FC_STORED
// other than the row GUID column.
//
// The key operations open a CT that is not open through the tag database's
// table open (tagdb_open_table) with the application directory (QVAPP) and
// no creation; the record's texts survive that open.
//
// Every function here runs on the thread that drives the drawing.
#pragma once

#include <cstddef>
#include <cstdint>

struct TaskDesc;
struct TableDesc;
struct FieldDesc;
struct ObjRecord;

// The template mark of a field: its value comes from a template variable.
constexpr uint32_t ANIM_FD_TEMPLATE = 0x2000;

// ---------------------------------------------------------------------------
// Library-wide state

// The animation task (graph.ac) the library works on: null until a program
// points it at its own task (the editor) or anim_load_task loads one.
extern TaskDesc* anim_task;

// The template view (View/Template Variables): 0 at start; while non-zero a
// record loaded from an object shows template texts, not their values.
extern int anim_template_var_mode;

// Set by the interchange writer while it exports a drawing (records then
// carry values, whatever the template view); 0 at start.
extern int anim_export_running;

// Loads "graph.ac" along dirs (directory list, "," or ";" separated; null or
// empty: QVROOT) into the library's own task and points anim_task at it (an
// earlier loaded task is freed first).  For utilities and tests; the field
// buffers are allocated too.  Returns 0; -2 when no graph.ac is found, -1
// when it cannot be parsed or memory runs out (anim_task is then null).
int anim_load_task(const char* dirs);

// Frees the task anim_load_task loaded (its CTs must be closed) and clears
// anim_task when it pointed at it.  Nothing when none was loaded.
void anim_unload_task(void);

// ---------------------------------------------------------------------------
// Tables and fields

// The CT id of a kind of animation (class type): 6→1113 PAINT, 7→1114 BAR,
// 8→1115 SYMBOL, 9→1117 TINPUT, 10→1116 SINPUT, 11→1118 MESSAGE, 12→1126
// CHART, 13→1120 PEN, 15→1306 RTGPRINT, 16→1305 RTGBEEP, 19→1121 (function
// key), 21→1124 ANTLEG, 22→1131 TVO, 23→1137 TVR, 25→1147 TSO; -1 for any
// other type.
int anim_kind_to_ct_id(int type);

// The CT of the task with that id, or null (also for a null task).
TableDesc* anim_find_ct_by_id(const TaskDesc* task, int ct_id);

// The CT whose name equals name ignoring letter case, or null (also for a
// null task or name).
TableDesc* anim_find_ct(const TaskDesc* task, const char* name);

// The first field of the CT with that id, or null (also for a null CT).
FieldDesc* anim_find_field(const TableDesc* table, int field_id);

// For every CT of the task with a non-zero total width that is not open:
// one zeroed block of 2 × (total width + field count) bytes, carved in field
// order into value buffers of width + 1 bytes for the stored fields (a block
// of an earlier call for the same CT is freed).  Returns 0, or -1 when a
// block cannot be allocated (the CTs before it keep theirs); 0 for a null
// task.
int anim_alloc_field_buffers(TaskDesc* task);

// Frees the blocks anim_alloc_field_buffers carved for the task's CTs; the
// fields of closed CTs lose their buffers.  Before a task is freed (null:
// nothing).
void anim_free_field_buffers(TaskDesc* task);

// Sets every stored field's text to its default and clears its template
// mark: TAGNUM "second default" (the part after the bar), TAGCHAR and TAGKEY
// "'" + second default, the other tag kinds empty, every other field its
// default; a field without default is empty.
void anim_load_field_defaults(TableDesc* table);

// Stores the record's fields into the animation object's attributes
// (GOM_SET_ATTR {field id, 0, text}), by control type: list controls (10,
// 13) send only KEY fields, as the number of the option whose NAME equals
// the text ("0" when none); radio groups (11) a KEY field as its option
// number, others as text; 15 to 17 nothing; any other control the resolved
// text of the field's TVR when there is one, else a KEY field as its option
// number, a TAGKEY field holding a constant ("'" + NAME of its second list)
// as that option's number, the rest as text.  Then the limit rows of the
// kind (header).  An empty TAGKEY field is sent empty.
// Returns 0, or -1 for a null CT or object.
int anim_record_to_object(TableDesc* table, ObjRecord* anim);

// Loads the record's fields from the animation object's attributes
// (GOM_GET_ATTR), the mirror of anim_record_to_object: KEY fields become
// the NAME of the option with the number received (empty when none), a
// TAGKEY field whose value is no tag name "'" + NAME of that option of its
// second list ("'" alone when none); fields bound to a TVR follow the
// template view (header); fields of list controls that are not KEY fields
// and of controls 15 to 17 are left alone; then the limit rows.
// Returns 0, or -1 for a null CT or object.
int anim_record_from_object(TableDesc* table, ObjRecord* anim);

// 1 when text is to carry a tag cross-reference in this field: always for
// TAG, EXPRESSION, REFTAG and DEFTAG fields; for TAGNUM, TAGCHAR and TAGKEY
// when the text is a tag name (tagname_classify 1); else 0 (also for null).
int anim_field_holds_tag(const FieldDesc* field, const char* text);

// The field's text as an integer (atoi); 0 when the field is missing.
int anim_get_field_int(const TableDesc* table, int field_id);

// Writes value, taken as 16 bits, as "%d" into the field's text; nothing
// when the field is missing.
void anim_set_field_int(TableDesc* table, int field_id, int value);

// 1 when the field is a KEY field, one of its options has a TEXT beginning
// with "Y", and the first character of the field's text, upper-cased, is
// "1" or the first character of the NAME of the first such option; else 0.
int anim_field_is_yes(const TableDesc* table, int field_id);

// Window flags (WindowFlags) from the yes/no fields of a window record:
// 1664 → 0x8, 1665 → 0x100, 1666 → 0x1, 1667 → 0x400, 1668 → 0x80.
uint32_t anim_get_option_bits(const TableDesc* table);

// Sets fields 1970, 1971, 1513 and 1514 of a window record to x, y, width
// and height (anim_set_field_int) and writes the current row inside a write
// bracket (begin, write the data fields, end).  Returns the end's result;
// -1 when the CT is not open or the bracket or the write fails (the
// bracket is then cancelled).
int anim_put_window_rect(TableDesc* table, int x, int y, int width, int height);

// Sets the text of the field with that column name (cdb_set_field_text).
// 0, or -1 when there is no such field or it has no buffer.
int anim_set_field_by_column(TableDesc* table, const char* column, const char* text);

// Sets the domain value of the record (cdb_set_domain_value).  0, or -1
// when the CT has no domain.
int anim_set_row_value(TableDesc* table, const char* text);

// Opens the CT when it is not open; -1 when that fails.  Then sets the
// value of the key field of that name: 0, or -1 when there is none.
int anim_set_key_value(TableDesc* table, const char* key, const char* value);

// The same open; marks the key field as the end of a partial key.  0, -1.
int anim_set_key_stop(TableDesc* table, const char* key);

// The same open; copies the key field's value into out (at least the key's
// width + 1 bytes).  0, or -1 (out untouched) when the open fails or there
// is no such key.
int anim_get_key_value(TableDesc* table, const char* key, char* out);

// Every key field's value copied to its saved-value buffer / back.
void anim_save_keys(TableDesc* table);
void anim_restore_keys(TableDesc* table);

// Copies key values along the record's field relations: for every field
// with relations and every CT of the same task whose name matches a
// relation's CT name (ignoring case), this record's key named like the
// field's column becomes the target CT's key named by the relation, and the
// propagation goes on from the target.  Each CT is entered at most once per
// call, so relations that form a cycle end.  Returns 0 (also for null).
int anim_propagate_keys(TableDesc* table);

// The value of the CT's first key field, upper-cased, at most size - 1
// characters, into out (size bytes, terminated when size > 0); empty when
// the CT has no key field.  Returns out.
char* anim_first_key_value(const TableDesc* table, char* out, size_t size);

// Writes value in decimal (a leading '-' for negatives), terminated, into
// out (at least 12 bytes).  Returns the position of the terminator.
char* anim_itoa(char* out, int value);

// Replaces the extension of the path text (a buffer of 128 bytes) with ext
// and lower-cases the file name, in place; nothing when the text does not
// parse as a path or the result would not fit.
void anim_path_set_ext(char* path, const char* ext);

// The NAME of the option numbered 0 of the object table's TAGCHGBITS /
// TAGPERWHEN field (tagdb's object-table descriptor): "" when the field is
// missing or has no such option.
const char* anim_default_chgbits(void);
const char* anim_default_perwhen(void);

// The TVR among the animation's attached objects that stands for the field
// (its attribute 1990 equals field_id), or null.
ObjRecord* tgrep_find_tvr(ObjRecord* anim, int field_id);
