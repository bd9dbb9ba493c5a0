// sql_session: SQL engine sessions, databases and the system catalogue.
//
// Every directory the engine works on is a database with a system catalogue:
// the dBASE table SYSTEM_TABLE stored as "sys_file.cdb" with its index file
// "sys_file.mdx" (one tag, SYSTEM_TAB on TNAME).  The catalogue has one row
// per table (blank INAME) and one row per index of the tables the engine
// knows.  A session (sv_open .. sv_close) attaches to the database of its
// directory; sessions on the same directory (compared after normalising the
// path) share one database, one catalogue and one set of open tables.
//
// The table layer registers every configuration table it creates through
// sv_open_catalogue, sv_register_table, sv_register_index (once per index,
// with its unique flag) and sv_close.
//
// The engine is a local file library: the connection record carries no user
// name or password.  All state is process-wide and single-threaded.
//
// The sv_ functions are entry points that set the current error (sql_err.h);
// the engine's own modules use the code forms at the end of this header,
// which return their codes and leave the current error alone.
#pragma once

#include <cstdint>

#include "cfgdb/sql/sql_table.h"

struct SqlValueArray;

// Catalogue file names, tag and field numbers.
#define SQL_CAT_FILE "sys_file.cdb"
#define SQL_CAT_INDEX_FILE "sys_file.mdx"
#define SQL_CAT_TABLE "SYSTEM_TABLE"
#define SQL_CAT_INDEX "SYSTEM_TABLE_INDEX"
#define SQL_CAT_TAG "SYSTEM_TAB"
enum SqlCatField {
    SQL_CF_TNAME = 1,    // C 32
    SQL_CF_TFILE = 2,    // C 12
    SQL_CF_INAME = 3,    // C 32
    SQL_CF_IFILE = 4,    // C 12
    SQL_CF_INDX_COL = 5, // C 80
    SQL_CF_UNIQFLAG = 6, // L 1
    SQL_CF_INDX_EXP = 7, // C 255
};

// Handle kind word of a session.
constexpr uint16_t SQL_SESSION_KIND = 0x3004;

// The connection record given to sv_open (read during the call only).
struct SqlConnInfo {
    const char* database; // the database directory
    const char* logon;    // the caller's name, kept by the session
    const char* node;     // node name; not read
};

struct SqlSession;
struct SqlCursor;

// A node of a database's session list.
struct SqlSessionNode {
    SqlSession* session;  // the session
    SqlSessionNode* next; // next node
};

// One database directory.
struct SqlDatabase {
    char role[8];             // "HSDBASE"
    char directory[128];      // the directory as given by the first session
    char normal[4096];        // the directory normalised (compared by sv_open)
    SqlTable* catalogue;      // open catalogue, or none
    SqlTable* serial;         // serial table slot (never filled here)
    SqlTable* tables;         // open tables, newest first
    SqlSessionNode* sessions; // attached sessions, newest first
    SqlDatabase* next;        // next database of the engine
};

// One session.
struct SqlSession {
    uint16_t kind;         // SQL_SESSION_KIND
    SqlCursor* cursors;    // prepared statements, newest first
    const char* logon;     // the connection record's log-on name (not copied)
    SqlDatabase* database; // the session's database
    const char* statement; // statement being prepared or executed
    int16_t state;         // 1 open, 2 closed, 9 cursor closed, 10 preparing, 11 executing
};

// One prepared statement of a session.
struct SqlCursor {
    SqlValueArray* parameters; // parameter values (owned), or none
    SqlValueArray* columns;    // result columns (owned), or none
    SqlSession* session;       // owning session
    SqlCursor* next;           // next cursor of the session
    char* text;                // copy of the statement text (owned)
    SqlQuery query;            // the parsed statement and its table
};

// ---- Sessions --------------------------------------------------------------

// Opens a session on the record's directory, creating the catalogue when the
// directory has none.  Returns the session, or none with the current error:
// -1103 no record or directory, -1100 memory, -1205 directory missing,
// catalogue errors (-1202, -1204, -1210, -1200).
SqlSession* sv_open(const SqlConnInfo* info);
// sv_open with the directory, log-on name "LOGONTO" and node "NODE"; none
// with -1103 when no directory is given.  `caller` is not used.
SqlSession* sv_open_catalogue(const char* directory, const char* caller);
// Closes every cursor of the session and the session; the last session of a
// database closes all its tables and the database.  0, or -1 when a table's
// close failed (its counters not saved in the catalogue, its data file not
// flushed: -1200 with the file and the cause); everything is closed and
// freed all the same.
int sv_close(SqlSession* session);
// Frees a cursor and everything it owns (dropping its query).  0, or -1 as
// sv_close when closing its table failed.
int sv_close_cursor(SqlCursor* cursor);
// The session's kind word (stamped when zero); 0x3004 for none.
uint16_t sv_session_kind(SqlSession* session);
// Starts the kit on the first call with 1 and counts users; -1 ends it.
// Returns the number of users.
int sv_kit_init(int mode);
// Records a failed kit operation: saved kit error = the kit's code, current
// error -1200, the kit's code reset.
void sv_kit_failed(void);
// sv_kit_failed for an internal function: records the kit's code and line
// and resets the kit's code, but leaves the current error alone.  Returns
// SQLERR_KIT, the code to pass on.  When the kit reported no line (its
// report switches are off) the line is made of the code and its cause
// (sv_kit_reason), followed by ": " and the kit's kept cause
// (dbf_kit_error_cause, e.g. the system's error text of a failed open)
// when it has one, so the text of -1200 is never empty.
int sv_kit_failure(void);
// The same for an operation on `file` (a path, or null): a line the kit did
// not report names the file as the kit's own lines do, "<code> File Name:
// <file> <cause>".
int sv_kit_failure_on(const char* file);
// The cause of a kit code in words ("not a data file", "write failed", ...;
// "the table kit failed" for a code without its own words).
const char* sv_kit_reason(int code);
// Keeps the line of a kit error report for the next -1200 text.  The engine
// installs it as the kit's error hook; a layer that installs its own hook
// (the table layer) passes every report on to it.
void sv_kit_note_error(int code, const char* t1, const char* t2, const char* t3);
// The engine's open databases, newest first.
SqlDatabase* sv_databases(void);
// The open table touched last (duplicate-key text), or none.
SqlTable* sv_last_table(void);
void sv_set_last_table(SqlTable* table);

// ---- Catalogue -------------------------------------------------------------

// Opens the database's catalogue (create mode 1 makes a missing one).
// Returns the catalogue table or none with the current error.
SqlTable* sv_open_catalogue_table(SqlDatabase* db, int create);
// Opens the database's catalogue when it is closed.  Returns it or none.
SqlTable* sv_need_catalogue(SqlDatabase* db);

// Registers a table: name upper-cased in place, data file name of the
// directory.  Returns 0, or -1 with -1103, -1208 (registered), -1200; -1
// with the error left at 0 when the data file cannot be opened.
int sv_register_table(SqlSession* session, char* table, const char* file);
// Registers an index of a registered table (names upper-cased in place).
// `unique` non-zero records UNIQFLAG "T" so that rebuilds keep the tag
// unique.  Returns 0, or -1 with -1103, -1207 (no table row), -1209 (index
// registered), -1200.
int sv_register_index(SqlSession* session, char* table, char* index, const char* file,
                      const char* expression, int unique);

// Lookups on a catalogue (seek on its tag; deleted rows skipped).  Each
// returns 0 positioned on the row, 100 not found, -1 with -1103 for missing
// arguments, or -1 with -1200 when the walk meets a damaged row (a control
// byte in a name or file field) or steps over more rows than the catalogue
// holds (its index leads in a circle): the kit text then names sys_file.cdb
// and the row.
int sv_cat_find_table(SqlTable* catalogue, const char* table);
int sv_cat_find_index(SqlTable* catalogue, const char* table, const char* index);
int sv_cat_next_index(SqlTable* catalogue, const char* table);
// The TNAME of the first live row whose INAME is `index` (copied, at most
// size bytes, terminated when it fits).  Returns 0, 100, or -1 as above.
int sv_table_of_index(SqlTable* catalogue, const char* index, char* out, int size);
// Copies a catalogue field of the current row up to its first blank.
void sv_cat_word(SqlTable* catalogue, int field, char* out, int size);

// ---- Code forms ------------------------------------------------------------
// For the engine's own modules: the same operations returning 0 (100 for a
// lookup that finds nothing) or a negative code (SQLERR_KIT with the kit's
// report recorded) and leaving the current error alone.

// sv_open_catalogue_table; the catalogue in *out (null on failure).
int sv_open_catalogue_table_code(SqlDatabase* db, int create, SqlTable** out);
// sv_need_catalogue; SQLERR_INVARGS without a database.
int sv_need_catalogue_code(SqlDatabase* db, SqlTable** out);
// The lookups: 0, 100, SQLERR_INVARGS or SQLERR_KIT.
int sv_cat_find_table_code(SqlTable* catalogue, const char* table);
int sv_cat_find_index_code(SqlTable* catalogue, const char* table, const char* index);
int sv_cat_next_index_code(SqlTable* catalogue, const char* table);
int sv_table_of_index_code(SqlTable* catalogue, const char* index, char* out, int size);
