// cdb: table files, records and locks.
//
// The table layer keeps each configuration table (CT) as a dBASE IV data
// file ("<file>.cdb") with a production index file ("<file>.mdx") in the
// application directory, through the kit of platform/dbf/dbf.h.  A
// TableDesc (cfgdb/ac_desc.h) is both the description of the table and its
// handle: cdb_open binds its fields to the data file's columns and points
// every field's value buffer into one block; records then move between the
// file and those text buffers (blank-padded in the file, trailing blanks
// removed in memory).  Seeks and navigation over keys are in cfgdb/cdb_key.h,
// the error codes and message boxes in cfgdb/cdb_err.h.
//
// File names: the AC file's spelling of a table file may differ in letter
// case from the file on disk (applications copied from other systems); open
// falls back to a case-insensitive match.  New files are created with the
// AC spelling in lower case.  The file name must be one plain path
// component (no "/", "\", not "." or "..").
//
// Results of the table operations: 0 success, 18 not found or end, -1
// failure with the EcmCode (TableDesc::ecm) set as stated.
//
// Deleted records carry the kit's delete mark and "@" in their domain
// column (or first key column, or sequence column) so that cdb_append finds
// and re-uses them.
//
// Write brackets: cdb_begin_write .. cdb_end_write commits; cdb_cancel_write
// discards every change made since the outermost cdb_begin_write (records,
// appends, deletes and index entries: the data and index files get back
// their exact bytes).  The last unlock after a write sets the data file's
// modification time.
#pragma once

#include <cstddef>
#include <cstdint>

struct TableDesc;
struct FieldDesc;

// ---- Kit context and files -------------------------------------------------

// Once per process: starts the kit context shared with the SQL engine
// (sv_kit_init) and sets the kit switches (duplicates in unique tags fail
// with -340, no automatic production index, missing columns, unopenable
// files and reads past the end not reported by the kit, create replaces,
// unknown tags and missing tag entries reported); installs the error hooks
// of cfgdb/cdb_err.h.  Called at the start of every open.
void cdb_init(void);

// Opens the table in the directory or adds one use.  With create set, a
// missing data file is created first (cdb_create).  Returns 0, or -1 with
// ECM_NOIDX (no IndexDesc), ECM_NOMEM, ECM_OPNDB, ECM_CREDB, ECM_OPNNDX,
// ECM_SELNDX (primary tag missing), ECM_INVFLD (a stored field's column is
// missing), ECM_READF (a primary-index part has no column).  A failed open
// leaves the table closed.  On the first open, every part of the primary
// index expression without a key field gets one (flags 0x01, 0x02 when a
// field has the name).
int cdb_open(TableDesc* table, const char* app_dir, int create);

// Creates the data and index files (replacing existing ones) and registers
// the table and each index in the SQL catalogue of the directory (session
// "qvdbdoor").  Column names are upper-cased and cut to 10, tag names and
// key expressions upper-cased; unique IndexDescs make unique tags.  Both
// files are left closed.  Returns 0, or -1 with ECM_CREDB / ECM_NOMEM (no
// file is left behind), or -1 after an error box "opensesserr" or
// "closesesserr" (the files stay on disk; EcmCode 0).
int cdb_create(TableDesc* table, const char* app_dir);

// Releases one use; the last closes data and index file, frees the key
// buffer and the value block and clears every field's value pointer.
// Returns 0, -1 (EcmCode unchanged) when not open, -1 with ECM_CLOSDB.
int cdb_close(TableDesc* table);

// 0 when the table's data file exists in the directory (any letter case),
// else -1.
int cdb_exists(const TableDesc* table, const char* app_dir);

// ---- Records ---------------------------------------------------------------

// Reads the domain value and every stored field of the current record into
// the buffers (ct_key: the key's name for a stored key text; ct_tagkey with
// "'": "'" + the second key's name).  Returns 0 with EcmCode 0, or 0 with
// EcmCode 26 when the record carries the delete mark; -1 with EcmCode =
// status when there is no current record, -1 with ECM_READF.
int cdb_read_record(TableDesc* table);
// Reads one stored field (no key translation).  0, or -1 with ECM_READF /
// ECM_INVREC (no current record); -1 for a field that is not stored.
int cdb_read_field(TableDesc* table, FieldDesc* field);
// Reloads the key values (cdb_load_key) and reads the record.
int cdb_fetch(TableDesc* table);

// Write masks of cdb_write_record.
enum {
    CDB_W_DOMAIN = 1, // the domain value
    CDB_W_KEYS = 2,   // every key field whose value is not empty
    CDB_W_SEQ = 4,    // the sequence number, leading zeros
    CDB_W_FIELDS = 8, // every stored field (key names stored as key texts)
};
// Writes the masked parts into the current record and writes it back.
// Returns 0 (flag 0x40 set), -1 with ECM_READF, ECM_INVREC (no current
// record), or the kit's code (-340 for a duplicate in a unique tag).
int cdb_write_record(TableDesc* table, int mask);
int cdb_write_fields(TableDesc* table);      // mask 8
int cdb_write_fields_keys(TableDesc* table); // mask 10
// Writes one stored field and the record; -1 (EcmCode unchanged) for a
// field that is not stored.
int cdb_write_field(TableDesc* table, FieldDesc* field);

// Adds a record from the buffers: re-uses a deleted record found under the
// key "@" (the count does not grow), else appends; a new row GUID; domain
// (when in the primary index), key and sequence values; then the fields.
// Returns 0, or -1 with ECM_READF or a kit code.
int cdb_append(TableDesc* table);

// Deletes the current record ("@" mark, delete mark, new row GUID) and
// moves to the next live record that matches the current key (its key
// values reloaded), or to the end (status = end-of-file flag, sequence -1).
// Returns 0, -1 with ECM_READR / ECM_READF, or -1 with the EcmCode
// unchanged for a kit error in the first skip.
int cdb_delete(TableDesc* table);

// Positions on a record number given as text; status 0 (the record is not
// read).  -1 with ECM_READR when the kit refuses.
int cdb_goto(TableDesc* table, const char* recno);
// The current record number as 10 digits with leading zeros (out: 11
// bytes).  -1 with ECM_INVREC when there is no current record.
int cdb_recno_text(TableDesc* table, char* out);

// ---- Row GUIDs -------------------------------------------------------------

// The row GUID of the current record, upper-cased, into *text (50 bytes
// allocated with gobj_mem_alloc when *text is null).  Without a row GUID
// column *text becomes null and the result is 0.  -1 with ECM_READF.
int cdb_get_guid(TableDesc* table, char** text);
// Stores the given GUID (upper-cased) or, for null or "", a new one in the
// current record's buffer and the row GUID field's value (and in the
// caller's text when given one that is empty: at least 39 bytes).  Flag
// 0x40.  -1 with ECM_INVSEQ without a row GUID column; -1 (EcmCode
// unchanged) when the generator fails.
int cdb_set_guid(TableDesc* table, char* text);
// A new row GUID "{8-4-4-4-12}" in upper-case hexadecimal from the system's
// random source; *text receives 40 bytes (gobj_mem_alloc) when null.
// Returns 0, or -1 when the source fails or gives all zeros.
int cdb_new_guid(char** text);

// ---- Locks and write brackets -----------------------------------------------

// Nested lock: the step from 0 to 1 locks the data file, then the index
// files.  -1 with the kit's code as EcmCode (depth restored).
int cdb_lock(TableDesc* table);
// cdb_lock that also starts a write bracket.  The outermost one flushes
// and begins the kit's journal on the data handle (dbf_journal_begin): the
// original bytes of whatever the bracket overwrites go to the table's
// journal file ("<data file>.jnl") before they change, for cdb_cancel_write
// and for the next process that opens or locks the table when this one is
// killed inside the bracket.  -1 with the kit's code.
int cdb_begin_write(TableDesc* table);
// Lowers the depth; at 0 commits an open bracket (dbf_journal_commit: the
// changes are written and, with full durability, synced, then the journal
// is removed), unlocks and, when flag 0x40 is set, clears it and sets the
// data file's modification time.  -1 with the kit's code; a commit that
// fails leaves the files as they were at the bracket's start.
int cdb_unlock(TableDesc* table);
// Flushes the buffered record and index changes, then cdb_unlock.  A failed
// flush cancels the bracket (cdb_cancel_write) and returns -1 with the
// kit's code: a change reported as failed is never kept.
int cdb_end_write(TableDesc* table);
// Discards every change since the outermost cdb_begin_write, also what the
// kit already wrote to the files on its own (dbf_journal_rollback: the
// files get back their bytes, the position its record number when that
// still exists), then lowers the depth like cdb_unlock (flag 0x40 as it was
// at the start of the bracket).  Inside an outer bracket the locks stay and
// the outer bracket goes on from the restored files.  The kit handle stays
// the same.  -1 with the kit's code, or ECM_ERROR when a file cannot be
// written back (the table stays open and is unlocked).
int cdb_cancel_write(TableDesc* table);
// Prepares the open write bracket of the table for a change of several
// files (platform/os/osl_set.h): everything buffered is written and the
// files synced while the bracket's journal stays (dbf_journal_prepare), and
// the table's data file is named to the set (s, when not null) as one whose
// bracket belongs to it.  The caller then decides the set and ends the
// bracket (cdb_end_write), which only removes the journal.  0 (also without
// an open bracket), or -1 with the kit's code: the bracket's changes are
// then undone (as by a failed commit) and the bracket stays open at its
// depth, empty.
struct OslSet;
int cdb_prepare_write(TableDesc* table, OslSet* set);
// The path of the open table's data file (as the kit opened it), or null
// when the table is not open.
const char* cdb_data_path(const TableDesc* table);
// 1 when a write bracket is open on the table (a caller's cdb_begin_write
// not yet ended or cancelled), else 0.
int cdb_in_write(const TableDesc* table);

// ---- Helpers ---------------------------------------------------------------

// The column's 1-based number; -1 with ECM_INVFLD when absent or the table
// is not open.
int cdb_field_number(TableDesc* table, const char* column);
// The path of base + extension ("cdb" or ".cdb") in dir into out (size
// bytes, terminated); base and extension alone when dir is null or empty.
char* cdb_make_path(char* out, size_t size, const char* dir, const char* base, const char* ext);
// Copies text up to its end or width and fills the rest of width with
// blanks (no terminator).
void cdb_pad_copy(char* dest, const char* text, int width);
// Writes number right-aligned with leading zeros to exactly width digits
// and terminates (0 or less: all zeros; excess high digits are dropped).
void cdb_num_text(char* dest, long number, int width);
// Removes trailing blanks in place; returns text.
char* cdb_rtrim(char* text);
// 1 when one "+"-separated part of expression equals column (ignoring
// case), else 0.
int cdb_expr_has_field(const char* expression, const char* column);

// ---- SQL catalogue registration ---------------------------------------------

// Opens, once, the SQL session "qvdbdoor" on the directory.  0, or
// non-zero when it cannot be opened.
int cdb_catalogue_open(const char* app_dir);
// Registers a table (name and data file name) / an index (table, index
// name, index file name, expression, unique flag).  Results are the
// engine's (0 or -1); the table layer ignores them.
int16_t cdb_catalogue_add_table(const char* table, const char* file);
int16_t cdb_catalogue_add_index(const char* table, const char* index, const char* file,
                                const char* expression, int unique);
// Closes the session and forgets it when the close succeeds.  0 or -1.
int cdb_catalogue_close(void);

// cdb_delete tells the tag database of a record of an object table (flag
// 0x2000) before it is marked (tagdb_object_row_deleting, cfgdb/tagdb.h:
// the open tag database accounts the deleted tag).
