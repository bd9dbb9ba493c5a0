// sql_ddl: execution of CREATE/DROP TABLE and CREATE/DROP INDEX.
//
// Definition statements create and remove the data and index files of the
// database directory and keep the system catalogue in step.  All indexes of
// a table live in one ".mdx" named after its data file, which the kit can
// only create with all its tags at once: adding or dropping an index
// recreates the whole file from the catalogue's index rows (the same rebuild
// serves ring tables).  Each statement closes the affected table (and the
// catalogue) under their users, so open queries reopen them at their next
// execution.
//
// Key expressions of CREATE INDEX: C columns by name, D columns as
// DTOS(name), L columns as IIF(name,'1','0'), F and N columns by name for a
// one-column index and as STR(name,width,decimals) otherwise, joined by "+".
#pragma once

#include "cfgdb/sql/sql_table.h"

struct SqlValueArray;
struct SqlValueItem;

// A field description for a new data file.
struct SqlFieldDesc {
    char name[33]; // column name
    char type;     // 'C', 'D', 'F', 'N'
    int width;     // field width
    int decimals;  // field decimals
};

// A tag description read from the catalogue (or added for CREATE INDEX).
struct SqlTagInfo {
    char name[13];  // kit tag name (IFILE); empty ends the list
    char expr[256]; // key expression (INDX_EXP)
    int unique;     // -340 unique, else 0
};

// The executors (entry points): 0, or -1 with the current error.
//   create table: -1103, -1208 (exists), -1219/-1228 (column types), -1220 (no
//                 free file name), -1100, -1200
//   create index: -1103, -1209 (name in use), -1221 (too many indexes, no tag
//                 name), -1222 (expression too long), -1216 (unknown column),
//                 -1225 (table in use), -1100, -1200
//   drop index:   -1103, -1225, -1210 (not found), -1100, -1200
//   drop table:   -1103, -1225, -1200
int sv_exec_create_table(SqlDatabase* db, SqlQuery* query);
int sv_exec_create_index(SqlDatabase* db, SqlQuery* query);
int sv_exec_drop_index(SqlDatabase* db, SqlQuery* query);
int sv_exec_drop_table(SqlDatabase* db, SqlQuery* query);

// Recreates the table's index file from its catalogue rows (closing the
// table under its users with reason 3).  0, or -1 with -1200 (the text names
// the file and the cause) or -1100.
int sv_rebuild_indexes(SqlDatabase* db, SqlTable* table, const char* name);
// The same returning 0 or the code, leaving the current error alone (for
// the engine's own modules).
int sv_rebuild_indexes_code(SqlDatabase* db, SqlTable* table, const char* name);
// The table's data file name and index file name (16 bytes each).  0, or -1
// when the catalogue has no row for the table.
int sv_table_files(SqlDatabase* db, const char* name, char* data_file, char* index_file);
// The tag descriptions of the table's index rows (at most `count`) with room
// for one more, ended by an entry without name (free with std::free); none
// when memory runs out.
SqlTagInfo* sv_read_tag_infos(SqlDatabase* db, const char* name, int count);
// A data file name (first 8 characters of the table name, counted on from A
// in its last characters while taken) not present in the directory into
// `out` (16 bytes).  0, or -1 when there is none.
int sv_unique_file_name(SqlDatabase* db, const char* table, char* out);
// The tag name of a new index (at most 10 characters, unique among the
// table's slots).  0, or -1 when there is none.
int sv_index_tag_name(const SqlTable* table, const char* index, char* out);
// The index column names joined by ","; 0, or -1 beyond 255 characters.
int sv_index_column_list(const SqlValueArray* items, char* out, int size);
// The key expression; 0, or -1 beyond 255 characters or for an unknown
// column.
int sv_index_expression(const SqlTable* table, const SqlValueArray* items, char* out, int size);
// The field description of a column definition.  0, or -1 with -1219 (type)
// or -1228 (DECIMAL wider than 19).
int sv_column_definition(const SqlValueItem* item, SqlFieldDesc* out);
// New data files get ".dbf" (1) instead of ".cdb" (0).
void sv_set_dbf_extension(int on);
