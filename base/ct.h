// ct: CT binary files.
//
// A CT file is a compact binary file of tables of fixed-length records made
// by the product's configuration compiler.  The library reads them, chiefly
// the compiled tag list ct/object.ct of an application, whose 170-byte
// records map a tag name to its TagId and its declared dimensions
// (base/tagname.h).  Files can also be opened for change or created; both go
// through two scratch files (table headers, data) and the file is rebuilt at
// ct_close: the new file is written beside the target and renamed over it,
// so a failure leaves the old file as it was.
//
// Layout (all numbers little-endian):
//   version 0x200: header magic u16 0x5443 ("CT"), version u16, table count
//     u16 (6 bytes); table headers of 22 bytes: id u16, name char[10], data
//     offset i32, prefix length u16, record length u16, record count u16.
//   versions 0x201..0x300: header magic u16, version u16, table count u32
//     (8 bytes); table headers of 28 bytes: id u16, name char[10], data
//     offset i32, prefix length u32, record length u32, record count u32.
// Table header i lies at header size + i * table-header size.  A table's data
// begins at its data offset: the prefix, then the records.  A data offset of
// 0 marks a table without data.  Files written here are always version
// 0x300, table headers behind the file header, data behind them in table
// order.
//
// Result codes (CT_*, below): CT_OK; CT_ERR_OPEN cannot open or create,
//   or out of memory; CT_ERR_CLOSE closing failed; CT_ERR_NOTOPEN handle not
//   open; CT_ERR_SEEK positioning failed; CT_ERR_READ reading failed or file
//   too short; CT_ERR_WRITE writing failed; CT_ERR_MAGIC wrong magic;
//   CT_ERR_ARG a required argument is null; CT_ERR_TABLE no such table, none
//   selected, or the table has no data; CT_ERR_RANGE record index beyond the
//   count, or (object files) a record length other than 170;
//   CT_ERR_VERSION version outside 0x200..0x300, or opening for change a
//   file that is not version 0x300; CT_ERR_NOMEM no memory for the copy
//   buffer.
#pragma once

#include <cstddef>
#include <cstdint>

struct PathObject;

enum {
    CT_OK = 0,
    CT_ERR_OPEN = 1,     // cannot open or create, or out of memory
    CT_ERR_CLOSE = 2,    // closing failed
    CT_ERR_NOTOPEN = 3,  // the handle is not open
    CT_ERR_SEEK = 4,     // positioning failed
    CT_ERR_READ = 5,     // reading failed or the file is too short
    CT_ERR_WRITE = 6,    // writing failed
    CT_ERR_MAGIC = 7,    // wrong magic
    CT_ERR_ARG = 9,      // a required argument is null
    CT_ERR_TABLE = 10,   // no such table, none selected, or no data
    CT_ERR_RANGE = 11,   // record index too big, or record length not 170
    CT_ERR_VERSION = 12, // version not supported (or not 0x300 for change)
    CT_ERR_NOMEM = -1,   // no memory for the copy buffer
};

enum {
    CT_MAGIC = 0x5443,           // "CT" read as a little-endian u16
    CT_VERSION_OLD = 0x200,      // oldest version: 16-bit counts
    CT_VERSION = 0x300,          // newest version, the one written
    CT_HEADER_SIZE_OLD = 6,      // file header of version 0x200
    CT_HEADER_SIZE = 8,          // file header of later versions
    CT_ENTRY_SIZE_OLD = 22,      // table header of version 0x200
    CT_ENTRY_SIZE = 28,          // table header of later versions
    CT_TABLE_NAME_SIZE = 10,     // table name bytes (not necessarily terminated)
    CT_PATH_MAX = 127,           // longest file path kept
    CT_OBJECT_RECORD_SIZE = 170, // record of ct/object.ct
    CT_OBJECT_KEY_SIZE = 32,     // tag-name key at the start of an object record
    CT_OBJECT_DIMS_OFFSET = 140, // declared dimension text of an object record
    CT_OBJECT_DIMS_SIZE = 26,    // its size
    CT_OBJECT_TYPE_OFFSET = 50,  // the tag's type name (8 characters)
    CT_OBJECT_ID_OFFSET = 166,   // the tag's TagId (u32)
};

// Modes of an open file.
enum {
    CT_MODE_READ = 1,   // opened for reading
    CT_MODE_CREATE = 2, // created, rebuilt at close
    CT_MODE_UPDATE = 3, // opened for change, rebuilt at close
};

// One table header in memory (the 28-byte form; 22-byte headers widened).
struct CtTableHeader {
    uint16_t id;                   // table id
    char name[CT_TABLE_NAME_SIZE]; // table name, not necessarily terminated
    int32_t data_offset;           // start of the table's data, 0 when none
    uint32_t prefix_length;        // bytes of prefix before the records
    uint32_t record_length;        // bytes per record
    uint32_t record_count;         // number of records
};

struct CtOpenFile; // the open-file record, private to the module

// The caller's handle.  Zero it (or leave it closed) before an open; the
// open functions replace its contents.
struct CtFile {
    CtOpenFile* file;     // open-file record, null while closed
    uint16_t magic;       // file magic (CT_MAGIC)
    uint16_t version;     // file version
    uint32_t table_count; // number of tables
    CtTableHeader table;  // the current table header
};

// ---- Opening and closing -------------------------------------------------

// Opens a file for reading.  name is made absolute against dir (or the
// current directory when dir is null); the result must fit in 127
// characters.  The header is read and checked; no table is selected.
// Returns CT_OK, CT_ERR_ARG (handle or name null), CT_ERR_OPEN (cannot
// open, path too long, out of memory), CT_ERR_READ, CT_ERR_MAGIC or
// CT_ERR_VERSION.  A failed open leaves the handle closed.  The host is
// told the path first (host_ct_opening, base/host.h).
int ct_open(CtFile* h, const char* dir, const char* name);

// Opens NAME.ct in the directory of dir for reading, for change or creates
// it.  Results as ct_open, ct_open_update and ct_create; CT_ERR_ARG for a
// null argument, CT_ERR_OPEN when the path does not fit.
int ct_open_named(const PathObject* dir, CtFile* h, const char* base);
int ct_open_update_named(const PathObject* dir, CtFile* h, const char* base);
int ct_create_named(const PathObject* dir, CtFile* h, const char* base);

// Opens ct/object.ct below dir, selects table 0 and requires 170-byte
// records.  Returns CT_OK (file open), CT_ERR_ARG (null argument),
// CT_ERR_RANGE (other record length; the file is closed) or any code of
// ct_open and ct_select_table.
int ct_open_object(CtFile* h, const char* dir);

// The same for ct/object.EXT (ext null: "ct").
int ct_open_object_ext(CtFile* h, const char* dir, const char* ext);

// 0 when ct_open_object succeeds (the file stays open), else -1.
int ct_check_object(CtFile* h, const char* dir);

// Opens an existing version-0x300 file for change: its table headers and
// data go to scratch files and the file itself is closed again.  Returns
// CT_OK, CT_ERR_ARG, CT_ERR_OPEN, CT_ERR_SEEK, CT_ERR_READ, CT_ERR_WRITE,
// CT_ERR_MAGIC or CT_ERR_VERSION (not version 0x300).
int ct_open_update(CtFile* h, const char* dir, const char* name);

// Starts a new empty file (magic, version 0x300, no tables); it is written at
// ct_close.  Returns CT_OK, CT_ERR_ARG, CT_ERR_OPEN or CT_ERR_WRITE.
int ct_create(CtFile* h, const char* dir, const char* name);

// Closes the handle.  Read mode: CT_OK, or CT_ERR_CLOSE when the close
// fails.  Created or changed files are rebuilt in the version-0x300 layout
// into a new file beside the target that then replaces it: CT_OK,
// CT_ERR_OPEN (cannot create), CT_ERR_SEEK, CT_ERR_READ, CT_ERR_WRITE,
// CT_ERR_CLOSE or CT_ERR_NOMEM (no copy buffer); on failure the target is
// left untouched.  The handle is closed in every case.  CT_ERR_NOTOPEN for
// a handle that is not open, CT_ERR_ARG for null.
int ct_close(CtFile* h);

// Header and table-header sizes of the file's version: 6 or 8, 22 or 28;
// 0 for null.
int ct_header_size(const CtFile* h);
int ct_entry_size(const CtFile* h);

// ---- Tables -----------------------------------------------------------------

// Reads table header i into h->table.  Returns CT_OK, CT_ERR_ARG,
// CT_ERR_NOTOPEN, CT_ERR_TABLE (no such table), CT_ERR_SEEK or CT_ERR_READ;
// on failure no table is selected.
int ct_select_table(CtFile* h, int32_t i);
int ct_select(CtFile* h, int32_t i);

// Selects the first table whose 10-byte name equals name (compared as a text
// of at most 10 characters).  Returns CT_OK, CT_ERR_ARG, CT_ERR_NOTOPEN,
// CT_ERR_TABLE (none), CT_ERR_SEEK or CT_ERR_READ.
int ct_select_table_by_name(CtFile* h, const char* name);

// Selects the n-th table (n 0 counts as 1) matching name, id, or both when
// both are given.  Returns CT_OK, CT_ERR_ARG, CT_ERR_NOTOPEN, CT_ERR_TABLE
// (none, or neither name nor id), CT_ERR_SEEK or CT_ERR_READ.
int ct_find_table(CtFile* h, const char* name, const uint16_t* id, int n);

// ---- Records ----------------------------------------------------------------

// Reads the current table's prefix (nothing for length 0) into buf.
// Returns CT_OK, CT_ERR_ARG, CT_ERR_NOTOPEN, CT_ERR_TABLE (no table or no
// data), CT_ERR_SEEK or CT_ERR_READ.
int ct_read_prefix(CtFile* h, void* buf);

// Reads count records of the current table from index first into buf
// (count * record length bytes).  Returns CT_OK, CT_ERR_ARG,
// CT_ERR_NOTOPEN, CT_ERR_TABLE, CT_ERR_RANGE (beyond the record count),
// CT_ERR_SEEK or CT_ERR_READ.
int ct_read_records_at(CtFile* h, void* buf, int32_t first, int32_t count);

// One record: ct_read_records_at(h, buf, index, 1).
int ct_read_record(CtFile* h, void* buf, int32_t index);

// Total number of records of all tables with data.  Returns 0, or -1 when a
// table cannot be selected (or h or count is null).
int ct_count_records(CtFile* h, int32_t* count);

// Reads count records numbered across all tables in table order (tables
// without data skipped) into buf, 170 bytes apart.  Every table holding
// records must have 170-byte records (else CT_ERR_RANGE, nothing read).
// Returns CT_OK, CT_ERR_RANGE, or -1 (bad argument, range beyond the last
// record, read failure).
int ct_read_records(CtFile* h, void* buf, int32_t first, int32_t count);

// Searches all tables for the record whose first 32 characters equal key
// (records sorted by key within a table, every key of a table below every
// key of the next).  Tables without records are skipped; every table
// searched must have 170-byte records.  The record found is copied to rec
// (CT_OBJECT_RECORD_SIZE bytes).  Returns 0 found, -1 not found, a bad
// argument, a table of another record length, or a read failure.
int ct_find_key(CtFile* h, const char* key, void* rec);
