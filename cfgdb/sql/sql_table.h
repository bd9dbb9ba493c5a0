// sql_table: the SQL engine's open tables, queries and file slots.
//
// The engine keeps the tables it works on open between statements.  An open
// table (SqlTable) holds the kit data file, its columns and one index slot
// per index row of the system catalogue, all indexes living in one ".mdx"
// file named after the data file.  A prepared statement uses a table through
// its query (SqlQuery), which the table lists among its users; a table is
// closed when its last user goes, when a definition or maintenance statement
// closes it under its users, or when the engine needs its files for another
// table.  Closing saves the table's record counters in its catalogue row as
// "MAXREC <maximum> <last>" and marks the row "F" (properly closed).
//
// The file-slot table bounds the files the engine holds open: 40 by default,
// one per data file and one per index row.  When a table does not fit, the
// least recently used table (never the catalogue) is closed first.
//
// Errors: -1103 missing argument, -1202 file not readable and writable,
// -1203 data file missing, -1204 index file missing, -1207 table dropped or
// not in the catalogue, -1210 index file without tag, -1227 table improperly
// closed (check off by default), -1100 memory, -1200 kit failure with the
// kit's code saved and a text naming the file and the cause.  The opening
// functions are entry points that leave their error in the engine's current
// error (sql_err.h); the engine's own modules use the code forms at the end
// of this header.  Closing returns its code: a close writes (the data file's
// last changes, the counters and the closed mark in the catalogue), and a
// failed write is the failure of the statement that closed the table.
#pragma once

#include <cstdint>

struct DbfData;
struct DbfIndex;
struct SqlDatabase;
struct SqlQuery;
struct SqlStatement;

// Role words of tables.
#define SQL_ROLE_TABLE "HSTABLE"
#define SQL_ROLE_SYSTEM "SYSTEM"
#define SQL_ROLE_SERIAL "SERIAL"

// Close reasons of a query whose table was closed under it.
enum SqlCloseReason {
    SQL_CLOSE_NONE = 0,     // not closed
    SQL_CLOSE_SLOTS = 1,    // closed to free file slots
    SQL_CLOSE_PACKED = 2,   // packed or purged
    SQL_CLOSE_DEFINE = 3,   // idle sweep or definition statement
    SQL_CLOSE_DROPPED = -1, // the table was dropped
};

// Most key columns kept per index slot (the list ends with -1).
constexpr int SQL_MAX_KEY_COLUMNS = 9;
// Bytes of a text key bound (kit keys are at most 100 bytes).
constexpr int SQL_KEY_TEXT = 104;

// One column of an open table.
struct SqlColumn {
    char name[12];    // the kit's field name
    int16_t sql_type; // SQL type code (sv_column_type)
    int32_t dbf_type; // field type letter: 'C', 'D', 'F', 'N' or 'L'
    int32_t width;    // field width
    int32_t decimals; // field decimals
    int field;        // the kit's field number (1-based)
};

// One index of an open table.
struct SqlIndexSlot {
    char name[33];                            // index name (catalogue INAME)
    char tag[11];                             // the kit's tag name (IFILE)
    char file[16];                            // the index file name (TFILE with ".mdx")
    int16_t columns[SQL_MAX_KEY_COLUMNS + 1]; // key column numbers, ended by -1
    DbfIndex* index;                          // the open ".mdx" (shared by all slots)
    int16_t key_type;                         // the kit's key type letter of the tag
};

// A node of a table's user list.
struct SqlUserNode {
    SqlQuery* query;   // the user
    SqlUserNode* next; // next user
};

// One open table of a database.
struct SqlTable {
    char role[8];          // SQL_ROLE_TABLE, SQL_ROLE_SYSTEM or SQL_ROLE_SERIAL
    char name[33];         // table name
    char file[15];         // data file name (catalogue TFILE)
    int32_t current;       // record last positioned on; -1 at the end, 0 after a failure
    int32_t max_records;   // ring size; 0 no limit
    int32_t last_record;   // record written last
    DbfData* data;         // the kit data file
    int16_t index_count;   // number of index slots
    int32_t column_count;  // number of columns
    int16_t slot;          // file-slot entry, -1 none
    SqlIndexSlot* indexes; // index_count slots
    SqlColumn* columns;    // column_count columns
    SqlUserNode* users;    // queries using the table, newest first
    SqlTable* next;        // next table of the database
    SqlDatabase* database; // owning database
};

// A key bound: kind 1 number, 2 text.
struct SqlKeyBound {
    int16_t kind;                     // 1 number, 2 text
    double number;                    // kind 1
    int16_t length;                   // kind 2: bytes of text
    unsigned char text[SQL_KEY_TEXT]; // kind 2: the key (terminated)
};

// The state of one prepared statement.  This one record is also what the
// batch utilities' statement layer fills as its plan when it prepares a
// statement (statement, table, index, direction, the two key bounds); there
// is no separate plan type.
struct SqlQuery {
    SqlStatement* statement; // the parsed statement (owned)
    SqlTable* table;         // its table, none while closed under the query
    int32_t rows;            // rows affected by the last execution
    int32_t recno;           // current record; -1 after the last row, 0 after a failure
    int16_t readied;         // 1 once the table was readied
    int16_t close_reason;    // SqlCloseReason
    int16_t direction;       // 1 forward, -1 backward
    int16_t index;           // index slot for positioning and bounds, -1 none
    SqlKeyBound* low;        // lowest key, or none (owned)
    SqlKeyBound* high;       // highest key, or none (owned)
};

// One entry of the file-slot table.
struct SqlFileSlot {
    SqlTable* table;   // holder
    int64_t last_use;  // seconds
    int64_t first_use; // seconds
    uint64_t sequence; // order of last use (ties of equal seconds)
    int16_t files;     // files held, -1 free
};

// ---- Opening and closing tables -------------------------------------------

// The open table of that name (found in the database's list or opened from
// the catalogue), linked to the query when one is given; none with the
// current error set (-1103, -1207 when the catalogue has no row for it,
// opening errors, and the failure of the catalogue row's open mark).
SqlTable* sv_open_table(SqlQuery* query, SqlDatabase* db, const char* name);

// Readies a query's table before execution: reopens it when it was closed
// under the query (reasons 1 to 3) and selects its index slot's tag.
// Returns 0, or -1 with -1103, -1207 (dropped) or an opening error.
int sv_close_idle(SqlDatabase* db, SqlQuery* query);

// Frees the query's statement and bounds, unlinks it from its table (closing
// the table when it was the last user) and zeroes the query.  Returns 0 or
// the code of the failed close (sv_close_table).
int sv_drop_query(SqlDatabase* db, SqlQuery* query);

// Closes a table under all its users with the close reason (1 to 3).
// Returns 0 or the code of the first failed close.
int sv_detach_table(SqlDatabase* db, SqlTable* table, int reason);

// Closes an ordinary table without users, saving its counters.  Returns 0,
// SQLERR_KIT when the data file's close or the catalogue row's write failed
// (the table is closed and freed all the same), or the code of a failed
// catalogue lookup.
int sv_close_table(SqlDatabase* db, SqlTable* table);

// Closes the kit files of a table and frees it (no catalogue update).
void sv_free_table(SqlTable* table);

// 1 when the only tables open in the database are its catalogue (and serial
// table), else 0.
int sv_only_catalogue_open(SqlDatabase* db);

// Column number (0-based) by exact name; -1 when absent.
int sv_column_index(const SqlTable* table, const char* name);

// SQL type code of a column: 383 C, 384 D, 382 F, 385 N with decimals, 380 N
// wider than 6, 381 N up to 6 and L; -1 for other types.
int sv_column_type(const SqlColumn* column);

// Opens a ".cdb" file as a table (role "HSTABLE", current record -1); none
// with -1202, -1203, -1100 or -1200.
SqlTable* sv_open_data_file(const char* path);

// Opens an ".mdx" into the table's first index slot with its default tag
// selected.  Returns 0, or -1 with -1204, -1202, -1210 or -1200.
int sv_open_index_file(const char* path, SqlTable* table);

// Fills an index slot from the catalogue row the catalogue is positioned on.
void sv_load_index(SqlTable* catalogue, SqlTable* table, SqlIndexSlot* slot);

// The index file name of a data file name: its extension replaced by ".mdx".
void sv_index_file_name(const char* data_file, char* out, int size);

// 1 when a file name read from the catalogue is one plain file name of the
// directory (not empty, no "/" or "\\", not "." or ".."), else 0.
int sv_plain_file_name(const char* name);

// The full path of a file of the database directory (always terminated).
void sv_db_path(const SqlDatabase* db, const char* file, char* out, int size);

// ---- File slots ------------------------------------------------------------

// Takes a file-slot entry for `files` files, closing least recently used
// tables when the budget is short.  Returns the entry, or -1.  The first
// failed close (sv_close_table) is stored in *failure when it is 0 and
// failure is not null.
int sv_take_slot(SqlDatabase* db, int files, int* failure = nullptr);
// Gives an entry's files back; negative or out-of-range entries are ignored.
void sv_free_slot(int entry);
// Records the time as the entry's last use; binds a free entry to the table.
void sv_touch_slot(SqlTable* table, int entry);
// Sets the slot count, clamped to 40..200 (before the table is first used).
// Returns the count set.
int sv_set_max_open(int count);
// Files that may still be opened.
int sv_file_budget(void);
// Closes tables idle longer than the idle time (idle check).  Returns 0 or
// the code of the first failed close.
int sv_close_idle_tables(int64_t now);
// Idle check switch and idle time in seconds (off, 900 by default).
void sv_set_idle_check(int on, int seconds);
// Improper-close check switch (off by default).
void sv_set_close_check(int on);
// Frees the file-slot table (after the last database closed; for tests).
void sv_reset_slots(void);

// ---- Code forms ------------------------------------------------------------
// For the engine's own modules: the opening functions above returning 0 or
// their code and leaving the current error alone.

// sv_open_table; the table in *out (null on failure).
int sv_open_table_code(SqlQuery* query, SqlDatabase* db, const char* name, SqlTable** out);
// sv_close_idle.
int sv_close_idle_code(SqlDatabase* db, SqlQuery* query);
// sv_open_data_file; the table in *out (null on failure).
int sv_open_data_file_code(const char* path, SqlTable** out);
// sv_open_index_file.
int sv_open_index_file_code(const char* path, SqlTable* table);
