// dbclean: the utilities' table clean-up (old animation tables and their
// cross-reference rows).
//
// Each helper prints its failures on standard output, goes on after each,
// and returns how many statements failed.  Two outcomes print what they
// print but are no failures: a DROP of a table that does not exist (the
// preparation fails with -1207, the "SV_PREPARE" line is printed) and a
// DELETE that finds no row (status 100, nothing printed).
//
// Table names become statement text only when they are plain identifiers
// ([A-Za-z_][A-Za-z0-9_]{0,31}); any other name is refused with its
// "SV_PREPARE" line and counted as failed, and no text reaches the engine.
// The name whose cross-reference rows are removed travels as a parameter.
//
// `xref` is the cross-reference table as the catalogue knows it (the tag
// database's xref CT, "QVXREF" with the shipped xref.ac).
#pragma once

#include "utilities/common/svstmt.h"

// The old tables the drop helpers name, in their order.
extern const char* const dbc_old_tables[14];
constexpr int DBC_OLD_TABLE_COUNT = 14;

// 1 when `name` is a plain table name, else 0.
int dbc_plain_table_name(const char* name);

// Drops each table: prepare "DROP TABLE %s" (failure: "SV_PREPARE error for
// drop table %s\n"), execute ("SV_EXEC error - deleting table %s\n"; the
// cursor then stays open until the session closes), close ("SV_CLOSE_STMT
// error for table %s\n").  Returns the failures.
int dbc_drop_tables(const char* const* names, int count, SqlSession* session);

// Removes the cross-reference rows of each name ("DELETE FROM <xref> WHERE
// XREFCTNAME = ?"; "SV_PREPARE error for table %s\n", "SV_EXEC error -
// clearing old XREF entries for table %s\n" for a failure other than 100,
// "SV_CLOSE_STMT error for table %s\n"), then packs the table ("SV_PREPARE
// error - Pack XREF statement\n" (then neither run nor closed), "SV_EXEC
// error - Executing Pack on XREF table\n", "SV_CLOSE_STMT error - Pack XREF
// statement\n").  Returns the failures (an unusable `xref` name: its
// prepare line, one failure per statement).
int dbc_clear_xref(const char* const* names, int count, SqlSession* session, const char* xref);

// Connects to the application, drops the fourteen old tables (CHART and
// PEN are the old chart.cdb and pen.cdb; the application's own chart and
// pen tables are gchart and gpen) and closes the session.  A table the
// application's catalogue does not hold is passed over without a line; its
// files (<app>/<name in lower case>.cdb and .mdx), when left there, are
// removed.  Returns the failures; 1 when the connection fails.
int dbc_drop_old_tables(const char* app);

// Connects, clears the cross-reference rows of the fourteen old tables and
// SCRIVANE, packs the cross-reference table, closes.  Returns the failures;
// 1 when the connection fails.
int dbc_clear_old_xref(const char* app, const char* xref);

// Connects; drops the named tables, clears their cross-reference rows and
// packs; closes.  Returns the failures; 1 when the connection fails
// (nothing else happens then).
int dbc_remove_old_tables(const char* const* names, int count, const char* app,
                          const char* xref);

// Removes every trace of the named tables (at most 64; checked
// identifiers): drops those that open, deletes their rows of the catalogue
// (SYSTEM_TABLE) also when they do not open (a table cut off while it was
// made), removes their files (<app>/<name in lower case>.cdb and .mdx) and
// their cross-reference rows.  A table that is not there is passed over.
// Returns the failures; 1 when the connection fails.
int dbc_forget_tables(const char* const* names, int count, const char* app, const char* xref);
