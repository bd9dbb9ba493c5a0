// svstmt: the batch utilities' SQL statement layer.
//
// A statement is prepared once into a cursor (SqlCursor, sql_session.h):
// parsed, its table opened, the value arrays of the statement bound to the
// table's columns and given the shape of the caller's arrays, an index and
// a direction chosen for ORDER BY and WHERE, key bounds allocated.  The
// cursor then runs any number of times, also once per row of an input
// array that carries a row count.  Besides the engine's statements the
// layer knows three of its own: LOG INTO (an INSERT), PURGE FROM (a DELETE)
// and PACK TABLE.
//
// Value binding by column type (sv_bind_columns):
//   INTEGER  value type 51, kind 4 (32-bit), length 4
//   SMALLINT value type 51, kind 1 (16-bit; 0 for a logical column), length 2
//   CHAR     value type 50, kind 3 (text), length column width + 1
//   DATE     value type 52, kind 3, length 11 (column narrower than 14) or 20
//   FLOAT, DECIMAL, NUMERIC: value type 51, kind 2 (double), length 8
// Every bound item also takes the column's width (`width`), decimals
// (`scale`) and number (`column`); an item without a name takes the column
// at its own position and that column's name.
//
// The executors read a parameter item's `text` when it has one (as text),
// else its `data` by its kind.  A caller that passes texts sets `text` of
// each item of its input array (arrays described by sv_describe_statement
// have the right count).
//
// Results: 0 success, -1 failure; a cursor or none.  The current error
// (sql_err.h: sv_error) says why; every entry point clears it first.
// Single-threaded, like the engine.
#pragma once

#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_exec.h"
#include "cfgdb/sql/sql_parse.h"
#include "cfgdb/sql/sql_session.h"
#include "cfgdb/sql/sql_table.h"

// The plan of a prepared statement is the engine's query record: statement,
// table, index slot (-1 none), direction (1, -1), start and end key bounds.
using SqlPlan = SqlQuery;

// Value types of a bound item (its `sql_type`).
enum SvValueType {
    SV_VT_TEXT = 50,    // text
    SV_VT_NUMBER = 51,  // number
    SV_VT_DATE = 52,    // date/time
};

// Log-on name the utilities open their sessions with.
#define SV_LOGON_NAME "PICTOMORPH"

// ---- Sessions and statements -----------------------------------------------

// Opens a session on the application directory `app` (QVAPP or the -A
// option).  Returns the session, or none after printing "Error connecting
// to application %s\n" with the directory (the current error says why).
SqlSession* dbc_connect_application(const char* app);

// sv_prepare_statement with the free flag set: the caller's arrays are
// always taken (freed on failure, owned by the cursor on success).
SqlCursor* sv_prepare(SqlSession* session, const char* text, SqlValueArray* input,
                      SqlValueArray* output);

// Prepares `text` on the session with the caller's input array (parameters
// and inserted values) and output array (select list), each optional.
// Returns the cursor, first in the session's list, owning both arrays; or
// none with: -1103 no session or text, -1201 a session without database,
// -1100 memory, and every error of sv_plan_statement.  On failure with
// `free_arrays` set both arrays are emptied and freed; else they stay the
// caller's.
SqlCursor* sv_prepare_statement(SqlSession* session, const char* text, SqlValueArray* input,
                                SqlValueArray* output, int free_arrays);

// Runs a prepared cursor: once, or for every row of an input array that
// carries a row count (sv_exec_array from row 0).  0, or -1 with -1103 (no
// cursor) or the executor's error; a statement that found no row leaves
// 100 and returns -1.
int sv_exec(SqlCursor* cursor);

// Runs the cursor once per input row from *row to count - 1, clearing the
// status before each; the first failure stops.  *row receives the failing
// row, or the count after success.  The array always ends on row 0 again
// (its buffers stay the ones it was given), so the cursor can be closed.
// 0, or -1 with the status of the failing row (-1103 without cursor or row
// argument, or with a count beyond the array's rows).
int sv_exec_array(SqlCursor* cursor, int count, int* row);

// Moves every item of the array from row `from` to row `to` (value, text
// and indicator pointers advance each by its stride: `length`, `width` + 1,
// one indicator).  A date/time item (value type 52) whose kind is not text
// and whose indicator is unset or 0 gets the new row's value written as
// text into its text buffer (sv_column_date_text).  0, or -1 when a
// conversion failed (-1223).
int sv_bind_row(SqlValueArray* array, int from, int to);

// Writes the date/time text of a value of `kind` into `text` (length + 1
// bytes): kind 3 parses the value as a date/time literal (date only when
// length is below 14); kinds 0, 1 (16-bit), 4 (32-bit) and 2 (double) are
// seconds since 1980-01-01.  Layout: "%4d%02d%02d" for length below 14,
// "%4d%02d%02d%02d%02d%02d" up to 16, with "%03d" milliseconds above 16.
// 0, or -1 with -1223 for a value that is no date, an unknown kind, no
// text buffer, or a length too short for the layout (below 8).
int sv_column_date_text(const void* value, int kind, char* text, int length);

// Fills a plan: parses `text` (an engine statement, or LOG INTO, PURGE
// FROM, PACK TABLE), opens the table, binds the statement's arrays to the
// columns and copies their shapes onto the caller's (sv_copy_value_shapes),
// plans ORDER BY, WHERE and the marked select items.  With `describe` set
// the caller's arrays are not used (sv_describe_statement).  0, or -1 with
// the plan emptied and the status set: -1103 missing argument; parse
// errors (-15xx; -1500 for an unknown first word, -1519 LOG without INTO,
// -1514 PURGE without FROM, -1520 PACK without TABLE); -1207 table missing;
// -1210 DROP INDEX of an unknown index; -1208 CREATE TABLE of an existing
// table; -1209 CREATE INDEX of an index the table has; -1216 unknown
// column; -1229 arrays that do not match; the ORDER BY and WHERE errors
// below.  The statement text is a copy: `text` is not changed.
int sv_plan_statement(SqlDatabase* db, SqlPlan* plan, const char* text, SqlValueArray* input,
                      SqlValueArray* output);

// Binds an array's items to the table's columns by name (or position, see
// above).  0, or -1 with -1216 for an unknown name or a position beyond the
// last column.
int sv_bind_columns(SqlTable* table, SqlValueArray* array);

// Gives the caller's array the shape of the statement's: both absent is
// fine, so is a missing caller array for CREATE INDEX (`index_statement`);
// otherwise the counts must be equal.  Kind, length, value type, width,
// decimals, column and name are copied item by item, except that an item
// the caller gave data to keeps its kind and length; a date/time item whose
// kind is then not text gets a zeroed text buffer of width + 1 bytes per
// row.  0, or -1 with -1229 (counts differ, or a caller array is missing)
// or -1100.
int sv_copy_value_shapes(const SqlValueArray* statement, SqlValueArray* caller,
                         int index_statement);

// Plans ORDER BY: chooses the first index whose key columns begin with the
// ORDER BY columns (at most 10) in order, and the direction (-1 for DESC).
// 0 (also without ORDER BY), or -1 with -1214 no output array, -1212 a
// table without indexes or no index fitting, -1213 ASC and DESC mixed,
// -1211 unknown column; -1 without status for an entry that is neither.
int sv_plan_order(SqlPlan* plan, const SqlValueArray* output);

// Plans WHERE: binds each condition's column (-1215 when unknown), decides
// which key bounds the conditions on the index's first column need (none
// when NOT appears), proposes the first index on a condition's column when
// ORDER BY chose none, allocates the bounds, and sets a direction still
// unset to 1.  0 or -1.
int sv_plan_where(SqlPlan* plan);

// Binds the marked items ("...$COLUMN", also "...$TABLE.COLUMN") of the
// statement's literal tokens to their columns; "value$" alone keeps the
// literal's position.  0, or -1 with -1216.
int sv_bind_marked_columns(SqlPlan* plan);

// Describes a statement: *input and *output receive new arrays of the
// statement's bound items (shapes only, no buffers), or none; nothing for
// DROP TABLE, DROP INDEX, the CREATE types and PACK TABLE.  0, or -1 with
// the errors of sv_plan_statement, or -1200 when releasing the table closed
// it and that close failed (both outputs none).
int sv_describe_statement(SqlSession* session, const char* text, SqlValueArray** input,
                          SqlValueArray** output);

// Describes a table: a new array with one bound item per column, or none
// with -1103, the opening errors, or -1200 for a failed close.
SqlValueArray* sv_describe_table(SqlSession* session, const char* table);
