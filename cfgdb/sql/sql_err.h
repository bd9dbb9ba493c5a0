// sql_err: error codes, texts and classes of the SQL engine.
//
// Every operation of the SQL engine leaves its outcome in one process-wide
// current error code: 0 success, 100 no rows, -1100 to -1228 execution
// errors, -1500 to -1530 parse errors.  This module keeps that code together
// with the rest of the engine's error state (the kit error saved when a kit
// operation failed, the message buffer and the class of the last reported
// error), turns codes into texts and classes, and builds the text that names
// the offending values after a duplicate-key failure.
//
// Texts: each code has a message key and a built-in text.  Before a table of
// texts is first used, the dBASE kit's catalogue "cbase45" is loaded when the
// key E4OPEN has no text yet; when the catalogues then define the table's
// first key (SQLWRN_NOTFOUND for execution codes, SQLERR_MEMORY for parse
// codes), every text of that table is taken from the catalogues by its key.
// Parse texts may hold one "%s" for the offending word; a catalogue text that
// holds any other conversion is not used as a format (the built-in one is).
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes.
enum SqlErrorCode {
    SQL_OK = 0,
    SQLWRN_NOTFOUND = 100,
    SQLERR_MEMORY = -1100,
    SQLERR_EVAL = -1101,
    SQLERR_EXPR2BIG = -1102,
    SQLERR_INVARGS = -1103,
    SQLERR_KIT = -1200, // a kit operation failed: text is the kit's last error line
    SQLERR_NODBOPEN = -1201,
    SQLERR_NODBPERM = -1202,
    SQLERR_NODBFILE = -1203,
    SQLERR_NOIDXFILE = -1204,
    SQLERR_NODBDIR = -1205,
    SQLERR_DIRPERM = -1206,
    SQLERR_TBLNOTFOUND = -1207,
    SQLERR_TBLEXISTS = -1208,
    SQLERR_IDXEXISTS = -1209,
    SQLERR_IDXNOTFOUND = -1210,
    SQLERR_ORDERCOL = -1211,
    SQLERR_ORDERIDX = -1212,
    SQLERR_ORDERSRT = -1213,
    SQLERR_ORDER = -1214,
    SQLERR_WHERECOL = -1215,
    SQLERR_COLUMN = -1216,
    SQLERR_INVFUNCTION = -1217,
    SQLERR_INVSTMTTYPE = -1218,
    SQLERR_INVDATATYPE = -1219,
    SQLERR_UNIQFILE = -1220,
    SQLERR_IDXFILES = -1221,
    SQLERR_IDXEXPR = -1222,
    SQLERR_INVDATE = -1223,
    SQLERR_SVEXEC = -1224,
    SQLERR_OPNCURSOR = -1225,
    SQLERR_SVPACK = -1226,
    SQLERR_CORRDBF = -1227,
    SQLERR_DECWIDTH = -1228, // a DECIMAL column wider than 19; no text
    SQLERR_ARRAYS = -1229,   // caller's value arrays do not match the statement; no text
    SQLERR_SYNTAX = -1500,
    SQLERR_UNSUPP = -1501,
    SQLERR_GARBAGE = -1502,
    SQLERR_EXPCLSPAREN = -1503,
    SQLERR_EXPON = -1504,
    SQLERR_EXPOPNPAREN = -1505,
    SQLERR_EXPCOMMA = -1506,
    SQLERR_NOTABLE = -1507,
    SQLERR_EXPDATATYPE = -1508,
    SQLERR_EXPNUMBER = -1509,
    SQLERR_EXPPARAM = -1510,
    SQLERR_EXPAND = -1511,
    SQLERR_EXPNULL = -1512,
    SQLERR_EXPWHERE = -1513,
    SQLERR_EXPFROM = -1514,
    SQLERR_EXPBY = -1515,
    SQLERR_EXPSET = -1516,
    SQLERR_EXPEQUAL = -1517,
    SQLERR_EXPINDEX = -1518,
    SQLERR_EXPINTO = -1519,
    SQLERR_EXPTABLE = -1520,
    SQLERR_EXPVALUES = -1521,
    SQLERR_EXPRELOP = -1522,
    SQLERR_EXPBOOLOP = -1523,
    SQLERR_EXPCOLNAME = -1524,
    SQLERR_EXPTBLNAME = -1525,
    SQLERR_EXPIDXNAME = -1526,
    SQLERR_INVNUMBER = -1527,
    SQLERR_EXPORDER = -1528,
    SQLERR_EXPSEARCH = -1529,
    SQLERR_RESERVED = -1530,
};

// The kit's duplicate-key error code (a unique tag refused a key).
constexpr int SQL_KIT_DUPLICATE = -340;

// Size of the message buffer: the longest message with a 256-character word.
constexpr size_t SQL_MESSAGE_SIZE = 512;

// ---- Engine error state ----------------------------------------------------

// The current SQL error code.
int sv_error(void);

// Sets the current SQL error code; returns it.
int sv_set_error(int code);

// Internal functions of the engine return their result codes (0,
// SQLWRN_NOTFOUND, or a negative error code) and leave the current error
// alone; the entry points set it once from the code they end with
// (sv_return).  Functions that other modules of the engine call have code
// forms in their headers for that.

// The result of an entry point ending with code: 0 for 0; -1 otherwise,
// with code as the current error.
int sv_return(int code);

// Clears the message buffer, the saved kit error and the current error (done
// first by every entry operation of the engine).
void sv_clear_errors(void);

// The kit error code saved when a kit operation failed (0 when none).
int sv_saved_kit_error(void);

// Records the kit's error code and its last error line (at most 255
// characters kept; null means empty) after a failed kit operation; the line
// becomes the text of SQLERR_KIT.  Does not change the current error.
void sv_set_kit_report(int kit_code, const char* line);

// The message buffer: the text of the last reported or formatted error.
const char* sv_message(void);

// The class of the last reported error (sv_report_error).
int sv_last_error_class(void);

// ---- Texts and classes -----------------------------------------------------

// The message key of a code: from the execution table for magnitudes below
// 1500, from the parse table otherwise; null for a code with no key.
const char* sv_error_key(int code);

// What sv_report_error hands to the error hook about the session.
struct SqlHookInfo {
    int state;             // the session's state (10 preparing, 11 executing, ...)
    const char* statement; // the session's current statement text, or null
    const char* logon;     // the session's log-on name, or null
};

// Reports an execution result.
//   session: the reporting session, or null (then the hook is not called)
//   code:    0 empties the message; -1200 makes it the kit's last error line;
//            a code whose magnitude is below 1500 makes it the code's text
//            (unchanged when the table has no such code); other codes (parse
//            errors) leave the message as formatted when they were set.
// Sets the last error class to sv_error_class(code) and, for classes 16 to
// 28 with a session, calls sv_error_hook.  Returns the message buffer.
const char* sv_report_error(const SqlHookInfo* session, int code);

// Formats the parse message of `code` into the message buffer, filled with
// `word` ("end of line" when null) when the text takes the word.  A code
// that is not in the parse table leaves the buffer unchanged.  Returns the
// message buffer.
const char* sv_error_text(int code, const char* word);

// The class callers test: 0 for 0, 8 for 100, 16 for -1501, 19 for -340,
// 20 for -1208, 22 for -1207; for -1200 19 when the saved kit error is -340
// and 17 otherwise, and in both cases the current error becomes the saved
// kit error; 17 for any other code.
int sv_error_class(int code);

// The engine's error hook: called for reported errors of classes 16 to 28.
// Does nothing in these programs.
void sv_error_hook(int state, const char* statement, const char* logon, const char* message);

// Forgets that catalogue texts were taken, so the next use takes them again
// from the catalogues then loaded (after catalogues were reloaded).
void sv_reset_error_texts(void);

// ---- Duplicate-key text ----------------------------------------------------

// One index of the engine's last table, as the duplicate-key text needs it.
struct SqlDupIndex {
    int unique;                // non-zero when the kit tag is unique
    int column_count;          // number of key columns
    const char* const* names;  // column names, column_count entries
    const char* const* values; // the columns' current texts in the record buffer
};

// Gives the indexes of the engine's last table: fills at most `max` entries
// of `out` and returns their number, or -1 when there is no last table.
using SqlLastTableKeys = int (*)(SqlDupIndex* out, int max);

// Sets the function through which sv_duplicate_text reads the last table
// (set by the engine's table module; null means no last table).
void sv_set_last_table_keys(SqlLastTableKeys keys);

// After a duplicate-key failure (last error class 19) writes into `target`
// (`size` bytes, always terminated) the text naming the offending values:
// "Duplicated Data: " then "NAME='value' " per key column of the first
// unique index, each further unique index after "\n\tOR : ".
// Returns target, or null when no target is given, there is no last table,
// the last class is not 19 or the text is empty.
char* sv_duplicate_text(char* target, size_t size);

// The same from a given list of indexes (what sv_duplicate_text uses once it
// has the last table's indexes); ignores the last error class.
char* sv_duplicate_text_of(char* target, size_t size, const SqlDupIndex* indexes, int count);
