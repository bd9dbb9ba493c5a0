// cdb_key: keys, seeks and navigation over an open table.
//
// Callers address records by value: they fill the domain value, the key
// values and the sequence number of a TableDesc, mark where a partial key
// ends (stops), and ask for the first matching record, then the next or the
// previous one.
//
// Seek key (in the open state's key buffer): the domain value blank-padded
// to its width when the domain column is part of the primary index and its
// stop is clear (a set stop ends the key: empty); then each key field of
// the primary index in list order, blank-padded, until one with its stop
// set; then, when no stop ended the key and the sequence number is greater
// than 0, the number with leading zeros to the sequence column's width.
// A shorter key finds the first record whose index key begins with it.
//
// A record matches the current key when its domain column equals the
// domain value (domain in the primary index only) and every filter key
// (flag 0x04) with a non-empty value equals its column, both compared
// without trailing blanks.  With stops honoured, a set stop on the domain
// makes every record match and a set stop on a filter key ends the
// comparison with a match.
//
// cdb_first sets the stops of the domain and of the first key field, so it
// positions on the first live record of the whole table in primary order;
// cdb_next then walks the whole table.  Its stops stay set until
// cdb_clear_key_stops.
//
// Status (open state): 0 on a record; a failing move leaves the kit's
// result (3 past the end, 4 before the first); a seek that finds nothing
// and a delete of the last record leave the kit's end-of-file flag.
#pragma once

#include <cstddef>
#include <cstdint>

struct TableDesc;
struct FieldDesc;
struct KeyValue;
struct TableOpenState;
struct DbfData;
struct DbfExpr;

// ---- Seeks and moves -------------------------------------------------------

// Sets the stops of the domain and the first key field, sequence value 0,
// then cdb_seek forward.  0, 18, -1 (also for a null table).
int cdb_first(TableDesc* table);
// Positions on the first (direction >= 0) or last (< 0) live record that
// matches the seek key.  0 found (key values not reloaded), 18 not found
// (ECM_NOTFND, status = end-of-file flag), -1 with the kit's code.
int cdb_seek(TableDesc* table, int direction);
// Clears the stops of the domain and every key field.  0, -1 for null.
int cdb_clear_key_stops(TableDesc* table);
// Sets the stop of the key field of that name.  0, -1 when there is none.
int cdb_set_key_stop(TableDesc* table, const char* column);
// cdb_skip by +1 / -1, then cdb_read_record when the move gave 0.
int cdb_next(TableDesc* table);
int cdb_prev(TableDesc* table);
// Moves one record in the direction and over deleted records.  0 on a
// matching record (key values reloaded); 18 at the end or on a record that
// does not match; -1 on a kit error (status = the kit's result).
int cdb_skip(TableDesc* table, int direction);
// Moves to the next live record whatever its key and reloads its key
// values.  0, or -1 at the end (EcmCode = status).
int cdb_next_any(TableDesc* table);
// 1 when the current record matches the key, 0 when not, -1 with ECM_READF.
int cdb_key_matches(TableDesc* table, int honour_stops);
// Reloads domain, key and sequence values from the current record and
// rebuilds the key buffer.  0, -1 with ECM_READF.
int cdb_load_key(TableDesc* table);
// While the current record carries the delete mark, skips in the direction;
// status = the last skip's result (0 when none was needed).  Returns the
// number of records skipped.
int cdb_skip_deleted(TableOpenState* open, int direction);
// 1 when the table is not open or its status is not 0, else 0.
int cdb_at_end(const TableDesc* table);
// From the current record on, while it matches the key (stops honoured),
// the first whose field (null: the first field) begins with text ("*" ends
// the text; an empty text finds a blank column).  0 found (key values
// reloaded); -1 with EcmCode 0 outside the key or at the end; -1 with
// ECM_READF.
int cdb_search(TableDesc* table, FieldDesc* field, const char* text);
// 0 when the column text matches the search text (key names for ct_key and
// "'" keys of ct_tagkey, else a prefix), -1 when not.
int cdb_value_matches(const FieldDesc* field, const char* search, const char* column);

// ---- Sequence numbers and GUID seeks ---------------------------------------

// The current record's sequence number into *out (0 without a sequence
// field).  0, -1 with ECM_READF.
int cdb_get_seq(TableDesc* table, int32_t* out);
// Stores the number with leading zeros in the current record's sequence
// column (written with the record).  -1 with ECM_INVSEQ without a sequence
// field or a width over 64.
int cdb_set_seq(TableDesc* table, int32_t number);
// The highest sequence number stored under the current domain and key
// values into *out: 0 found; 0 with result 18 when there is none; -1 without
// a sequence field or on a kit error.
int cdb_last_seq(TableDesc* table, int32_t* out);
// Positions on the live record with that row GUID, keeping the primary
// order.  0, 18 (EcmCode 18), -1.
int cdb_seek_guid(TableDesc* table, const char* guid);

// ---- Key and value accessors -----------------------------------------------

int cdb_set_field_text(TableDesc* table, const char* column, const char* text);
int cdb_set_domain_value(TableDesc* table, const char* text);
int cdb_set_key_value(TableDesc* table, const char* column, const char* text);
// Copies the key value into out (at least width + 1 bytes).
int cdb_get_key_value(TableDesc* table, const char* column, char* out);
// Copies every key value to its saved buffer; the sequence value into *seq
// and the domain value into domain (width + 1 bytes) when given.
int cdb_save_keys(TableDesc* table, char* domain, int32_t* seq);
// Copies every saved key value back; sets the sequence value; the domain
// value when a text is given.
int cdb_restore_keys(TableDesc* table, const char* domain, int32_t seq);
// The saved value of the first key field ("" without key fields).
int cdb_first_key_saved(const TableDesc* table, char* out, size_t size);
// The CT name upper-cased.
int cdb_table_name(const TableDesc* table, char* out, size_t size);
// The task name upper-cased, cut at its last ".".
int cdb_task_name(const TableDesc* table, char* out, size_t size);

// Key-file lookups over a KeyValue list.
const char* cdb_key_text(const KeyValue* keys, const char* name, int fallback);
const char* cdb_key_name_of_text(const KeyValue* keys, const char* text, int fallback);
const char* cdb_key_name(const KeyValue* keys, int32_t number);
const char* cdb_key_text_of_number(const KeyValue* keys, int32_t number);
int32_t cdb_key_number(const KeyValue* keys, const char* name);

// Field classification.
int cdb_field_tag_or_const(const FieldDesc* field);
int cdb_field_is_tag_kind(const FieldDesc* field);
int cdb_field_holds_tag(FieldDesc* field);
int cdb_field_may_hold_tag(FieldDesc* field, const char* other);
// Empties the value and, with a source field, asks the tag database
// (tagdb_derived_attr, cfgdb/tagdb.h) for the attribute of the field's class
// of the tag named by the source: 0, or -1 when it cannot be read.
int cdb_load_derived_field(FieldDesc* field);

// The field at position n modulo the number of fields other than the row
// GUID column (null when there are none).
FieldDesc* cdb_nth_field(const TableDesc* table, int n);
// 1 when the text is empty or only white space.
int cdb_is_blank(const char* text);
// cdb_pad_copy returning dest + width.
char* cdb_pad_copy_end(char* dest, const char* text, int width);
// 0 when the name's last "." is followed by ext (ignoring case); otherwise
// appends "." and ext (re-using a "." that ends the name).  name must have
// room for it.  Returns 0 or 1 (appended).
int cdb_ensure_ext(char* name, const char* ext);
// The kit data handle of an open table, or null.
DbfData* cdb_kit_data(const TableDesc* table);

// ---- Kit expressions ---------------------------------------------------------

DbfExpr* cdb_expr_parse(TableDesc* table, const char* text);
// 1 or 0; -1 on failure (a non-logical result is reported as a kit error).
int cdb_expr_true(DbfExpr* expr);
void cdb_free_expr(DbfExpr* expr);
// Resets the kit context's error code to 0.
void cdb_kit_clear_error(TableDesc* table);

// ---- Record snapshots --------------------------------------------------------

// A zeroed block for field values, the sequence number (4 bytes), key values
// and the domain value; null when out of memory or the table is null.
char* cdb_snapshot_new(const TableDesc* table);
// Copies those values into / out of the block.
int cdb_snapshot_save(const TableDesc* table, char* block);
int cdb_snapshot_load(TableDesc* table, const char* block);
// The offset of a named item in the block (a field, then a key field, then
// the domain column; "" or the sequence column's name gives the sequence
// number); -1 when absent.
long cdb_snapshot_offset(const TableDesc* table, const char* name);
void cdb_snapshot_free(char* block);
