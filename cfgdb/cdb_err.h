// cdb_err: table errors, the table layer's message boxes and the kit's
// error lines.
//
// Every table operation (cfgdb/cdb.h, cfgdb/cdb_key.h) leaves its outcome
// in the TableDesc's EcmCode: 0, one of the ECM_* codes below, 26 for a
// record read with the delete mark, or a kit result passed on unchanged.
// Callers show a failed operation as the catalogue text of that code.
//
// The dBASE kit underneath reports its own errors through the error hook
// that cdb_init installs: each report becomes one line "CB4_DBERR" (the
// kit's code and the text of its E4 key) followed by the kit's texts, and is
// printed to the standard error stream.  The catalogue "cbase45" holds the
// texts; it is loaded on the first report (or the first error text) when
// the key "E4OPEN" has no text yet.  The last line and the last kit code
// stay available for the SQL engine's error texts.
//
// The kit error state is process-wide and unguarded: one thread uses the
// tables.
#pragma once

#include <cstddef>

struct TableDesc;

// EcmCode values kept in TableDesc::ecm.
enum EcmCode {
    ECM_EDXENT = -3,
    ECM_LOCKED = -2,
    ECM_ERROR = -1, // kit failure
    ECM_OK = 0,
    ECM_TOF = 1, // a read with the status holding the kit's end-of-file flag 1
    ECM_RAFTER = 2,
    ECM_EOF = 3,    // a read after a move past the end
    ECM_NOIDX = 10, // the CT has no index
    ECM_NOMEM = 11, // out of memory
    ECM_CREDB = 12, // creating or registering the data or index file failed
    ECM_CRENDX = 13,
    ECM_CLOSDB = 14, // closing the data file failed
    ECM_READF = 15,  // a column named by the descriptor is missing from the data file
    ECM_READR = 16,  // the kit refused to go to a record
    ECM_INVREC = 17, // there is no current record
    ECM_NOTFND = 18, // not found, or the end of the matching records
    ECM_INVSEQ = 19, // no sequence column (also: no row GUID column)
    ECM_INVFLD = 20, // a stored field's column is missing at open
    ECM_DELETE = 21,
    ECM_OPNDB = 23,   // opening the data file failed
    ECM_OPNNDX = 24,  // opening the index file failed
    ECM_SELNDX = 25,  // the primary index's tag is missing from the index file
    ECM_DELETED = 26, // the record read carries the delete mark (no key of its own)
};

// The message key of an EcmCode ("ECM_NOTFND" for 18), or null for a code
// without one (26 and every kit code).
const char* cdb_ecm_key(int code);

// The catalogue text of the key of the table's EcmCode; for a code without
// a key, or a null table, the text of "Error".  For ECM_OPNDB and
// ECM_OPNNDX after a failed cdb_open the text is followed by the file and
// the cause ("The data file could not be opened. /app/items.cdb: the file
// is empty"), in a buffer valid until the next call.  Never null.
const char* cdb_error_text(const TableDesc* table);

// host_message_box with the text, caption the text of "Error", kind 32 (OK,
// exclamation).  Returns the box's answer.
int cdb_error_box(const char* text);
// The same with the caption text of "Canceled".
int cdb_canceled_box(const char* text);
// Caption "Warning", kind 34 (OK/Cancel, exclamation).  0 for OK, else -1.
int cdb_warning_box(const char* text);
// Caption "Retry", kind 19 (Retry/Cancel, question).  0 when the user chose
// Retry (answer 3; an answer 0 counts too), -1 for Cancel or anything else.
int cdb_retry_box(const char* text);
// The given caption (used as it is), kind 34.  0 for OK, else -1.
int cdb_question_box(const char* text, const char* caption);
// Passes the three to host_message_box and returns its answer.
int cdb_message_box(const char* text, const char* caption, int kind);

// Reports a kit error: the line is emptied and code becomes the last kit
// code; with the quiet switch on nothing more happens.  Otherwise the line
// becomes the "CB4_DBERR" text of the code and its E4 key (only for a code
// in the kit error table), then each extra text after one blank while the
// line stays within 254 characters (the first that does not fit ends the
// list), and is printed to stderr with a newline, except -340 with the
// duplicate-quiet switch on.  The extra texts end with a null.  `kit` is
// not used.  Returns code.
int cdb_kit_error(void* kit, int code, ...);
// The same as cdb_kit_error for a list of at most three texts (null ends it
// early); the kit's error hook.  Returns code.
int cdb_kit_error3(int code, const char* t1, const char* t2, const char* t3);
// Severe error: prints the "CB4_SEVERR" text (no newline), then the line of
// the code and all extra texts (no length limit) with a newline.  The quiet
// switches do not apply.  The extra texts end with a null.
void cdb_kit_severe_error(int code, ...);
// Stores code as the kit context's error code; returns the previous one.
// `kit` is not used (the context is process-wide).
int cdb_kit_set_error(void* kit, int code);
// Ends the process with the kit context's error code when it is not 0.
void cdb_kit_exit_on_error(void* kit);
// Quiet switch: 0 off, any other value on, -1 only reads.  Returns the
// previous value (0 or 1).
int cdb_kit_quiet(int on);
// Duplicate-quiet switch: non-zero silences the line of -340.
void cdb_kit_quiet_duplicates(int on);

// The last reported line ("" when none or quiet) and the last kit code.
const char* cdb_kit_last_line(void);
int cdb_kit_last_code(void);
// The E4 key of a kit code, or null when the code is not in the table.
const char* cdb_kit_error_key(int code);
// Loads the catalogue "cbase45" once when "E4OPEN" has no text yet.
void cdb_kit_load_catalogue(void);

// Installs cdb_kit_error3 and the severe report as the kit's error hooks
// (done by cdb_init).
void cdb_kit_install_hooks(void);
