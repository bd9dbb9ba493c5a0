// sql_exec: execution of prepared statements and the row statements.
//
// db4exec runs a prepared query (SqlQuery, sql_table.h) through the executor
// of its statement type.  The row executors use the kit's record buffer of
// the query's table as the place where a row is read, changed and written:
// SELECT positions the query on its first candidate row for the caller's
// reading, UPDATE, DELETE and PURGE scan the rows from there in the query's
// direction, testing each against the key bounds and the condition, INSERT
// and LOG INTO append (or overwrite the next record of a ring table), PACK
// TABLE removes deleted rows.  The definition statements are in sql_ddl.h.
//
// The caller (the statement layer) binds the query before execution: value
// items to columns (`column`), each literal token "value$COLUMN" to its
// column (`binding`), each comparison's column token to its column number
// and each parameter marker to its parameter item, chooses the index slot
// and the direction, and allocates the low and high bound records when key
// bounds are wanted.
//
// Locks: UPDATE, DELETE and PURGE take the table's data and index locks for
// the whole execution (waiting or trying once as the kit's switch says; a
// lock not taken fails the statement with -1200 before any row changes) and
// release them before returning; the rows they change reach the files at
// that release, which is also when other processes see them.  SELECT takes
// no lock of its own: the kit's shared per-operation locks keep its reading
// consistent.  INSERT, UPDATE and DELETE also hold the kit's journal over
// the table's files (INSERT takes the locks for it): when writing the
// changed rows fails, or a kit write failed during the statement, the files
// get back their bytes of the statement's start.  A statement that fails for
// another reason keeps the rows it changed.
//
// Results: 0 success, -1 failure with the current error (sql_err.h); when a
// row statement finds no row the current error is 100 and the result -1.
// The functions of this header are the entry points that set the current
// error; the engine's functions beneath them return their codes
// (sql_err.h, sv_return).
#pragma once

#include "cfgdb/sql/sql_table.h"

struct SqlValueArray;

// Executes the query.  -1 with -1103 (missing database, query or statement),
// -1218 (type outside 260 to 272), -1217 (type without executor, 270), or
// the executor's failure.
int db4exec(SqlDatabase* db, SqlQuery* query, const SqlValueArray* params);

// The row executors (same results as db4exec).
int sv_exec_select(SqlDatabase* db, SqlQuery* query, const SqlValueArray* params);
int sv_exec_update(SqlDatabase* db, SqlQuery* query, const SqlValueArray* params);
int sv_exec_insert(SqlDatabase* db, SqlQuery* query, const SqlValueArray* params);
int sv_exec_delete(SqlDatabase* db, SqlQuery* query, const SqlValueArray* params);
int sv_exec_purge(SqlDatabase* db, SqlQuery* query, const SqlValueArray* params);
int sv_exec_pack(SqlDatabase* db, SqlQuery* query, const SqlValueArray* params);

// Fills (or drops) the query's low and high bounds from its condition.
void sv_plan_keys(SqlQuery* query, const SqlValueArray* params);
// Positions on the first candidate row: 0 (record number -1 when there is
// none), -1 on a kit failure.
int sv_position(SqlQuery* query, const SqlValueArray* params);
// Tests the current row: 0 qualifies, 1 skip, -1 stop (end bound passed, no
// row, or a failure: then the current error is negative).
int sv_row_test(SqlQuery* query, const SqlValueArray* params);
// Steps back one row: 0 (record number -1 before the first), -1 on failure.
int sv_step_back(SqlQuery* query);
// Moves one row in the query's direction: 0 (record number -1 at the end),
// -1 on a kit failure.  (The caller's reading after SELECT uses it too.)
int sv_step(SqlQuery* query);
// Assigns the new values (parameter items, then literal tokens) to the
// current record.  0, or -1 when one failed.
int sv_assign_values(SqlQuery* query, const SqlValueArray* params);
// Auto-flush: UPDATE, INSERT and DELETE flush after changing rows; also sets
// the kit's commit switch.  Returns that switch's previous value.
int sv_set_auto_flush(int on);
