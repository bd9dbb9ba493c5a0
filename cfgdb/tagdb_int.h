// tagdb_int: helpers shared by the files of the tag database (not an
// interface of the module).
//
// Rows are read and written column by column through the kit handle of the
// open table (its primary tag stays selected), so that the key-file
// translation of persistence and change bits is done here exactly once.
// Navigation skips rows that carry the delete mark.
#pragma once

#include <cstddef>
#include <cstdint>

struct TableDesc;
struct DbfData;

// The table itself, or for null the table of that kind opened by tagdb_open.
TableDesc* tdb_object(TableDesc* t);
TableDesc* tdb_type(TableDesc* t);
TableDesc* tdb_xref(TableDesc* t);
TableDesc* tdb_domain(TableDesc* t);

// The kit handle of an open table, or null.
DbfData* tdb_kit(TableDesc* t);
// The kit column number of a column, 0 when missing.
int tdb_col(TableDesc* t, const char* column);
// The width of a column, 0 when missing.
int tdb_width(TableDesc* t, const char* column);
// The column of the current row, trailing blanks removed, cut to size - 1.
// 0, or -1 with ECM_READF (missing column) / ECM_INVREC (no current row).
int tdb_get(TableDesc* t, const char* column, char* out, size_t size);
// Assigns a column of the current row's buffer.  0, -1 with ECM_READF.
int tdb_put(TableDesc* t, const char* column, const char* text);
// Writes the current row and sets TD_WRITTEN.  0, or -1 with the kit code.
int tdb_write(TableDesc* t);
// Puts "@" into the name column and the delete mark on the current row and
// writes it.  0 or -1.
int tdb_mark_deleted(TableDesc* t, const char* column);
// Starts a new row: re-uses the deleted row whose name column holds "@"
// (blanked, delete mark cleared) or starts an append with a blank buffer;
// either way the row gets a new row GUID.  *append tells which.  0, or -1
// with the EcmCode set.
int tdb_new_row(TableDesc* t, const char* name_col, int* append);
// Writes the row started by tdb_new_row.  0, or -1 with the kit code.
int tdb_commit_row(TableDesc* t, int append);
// Seeks key (len bytes) in the primary tag: 0 on the first live row whose
// key begins with it, 2 on the next greater live row, 3 at the end, -1 on a
// kit error (EcmCode the code).  live 0: deleted rows are not passed.
int tdb_seek(TableDesc* t, const char* key, int len, int live);
// Moves to the next live row in index order: 0, 3 at the end, -1.
int tdb_step(TableDesc* t);
// The first live row in index order: 0, 3 empty, -1.
int tdb_top(TableDesc* t);
// 1 when the table stands on a row.
int tdb_on_row(TableDesc* t);
// Appends key to buf at *pos blank-padded to width (no terminator; buf has
// room).  Upper-cases when upper is set.
void tdb_key_part(char* buf, int* pos, const char* text, int width, int upper);
// Copies text cut to size - 1 characters, terminated.
void tdb_copy(char* out, size_t size, const char* text);
// Compares two texts ignoring case and trailing blanks: 0 equal.
int tdb_cmp_nocase(const char* a, const char* b);
// The KeyValue translation of persistence and change bits: NAME to TEXT
// (to_text set) or TEXT to NAME through the FieldDesc of the column.
const char* tdb_translate(TableDesc* t, const char* column, const char* value, int to_text);
// Clears the member-walk state of cfgdb/tagdb_xref.cpp (on close).
void tdb_xref_reset(void);
