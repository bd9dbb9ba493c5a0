// cdb_int: helpers shared by the files of the table layer (not an interface
// of the layer).
#pragma once

#include <cstddef>

struct TableDesc;
struct KeyFieldDesc;
struct DbfData;

// Room of a key field's value and saved buffers (both of one size).
int cdb_key_room(const KeyFieldDesc* k);
// Copies the column's text, cut to width and to room - 1 bytes, trailing
// blanks removed, into out.  -1 when the column number is not valid.
int cdb_column_copy(DbfData* d, int column, char* out, int width, int room);
// Builds the seek key into the open state's key buffer; honour_stops 0
// ignores every stop.  Returns its length.
int cdb_build_key(TableDesc* t, int honour_stops);
// The kit's end-of-file flag of the open table (1 at the end, else 0).
int cdb_eof_flag(const TableDesc* t);
// What the last failed cdb_open of the table failed on: "<path>: <cause>"
// (the file and why it could not be opened), or null.
const char* cdb_open_detail(const TableDesc* t);
