// elock: the edit lock of an application, shared between processes.
//
// Several programs may work on one application directory at once.  Most of
// their work needs only the table layer's short record locks; changing a
// tag everywhere it is used must not run while another program has drawings
// or tag definitions of the application open.  Every program that works on
// the application may register as a holder (shared); a program takes the
// lock exclusively only when no other live holder is registered.
//
// Files, all in the application directory:
//   - the lock table "qvcmlock.cdb": a dBASE data file without index with
//     one character column LOCKNUM of width 6, one row per program that has
//     registered: LOCKNUM holds the holder number n (= the row's record
//     number) while registered, "0" once the program released its
//     registration but still keeps its row; rows of programs that are gone
//     carry the delete mark and are re-used;
//   - the holder files "qvcmlock.<n>", 1 <= n <= 999, of the same layout: a
//     holder creates its file when it registers and keeps it open and
//     locked until it closes the edit lock.  A holder file that is missing,
//     or that another program can lock, belongs to a program that is gone.
//
// Locks are the kit's whole-file locks (open-file-description locks): they
// conflict between two handles even inside one process and vanish when the
// process ends, so a dead holder's locks vanish and a live one's never do.
// The lock table's file lock serialises every change of the lock table.
//
// The state is one per process, used by one thread.  Failures are returned
// as codes (ELOCK_E_*); this module shows no message itself: callers show
// elock_error_text.
#pragma once

#include <cstdint>

struct DbfData;

// Result codes.
enum {
    ELOCK_OK = 0,
    ELOCK_E_GEN = -1,     // not open (or already open, for elock_open)    "elock_e_gen"
    ELOCK_E_BADNUM = -2,  // holder number 1000 or more                     "elock_e_badnum"
    ELOCK_E_CREATE = -3,  // a lock file cannot be created                  "elock_e_create"
    ELOCK_E_BUSY = -4,    // the lock table or a holder file is locked      "elock_e_excl"
    ELOCK_E_MISSING = -5, // a lock file is missing (or damaged, removed)   "elock_e_gen"
    ELOCK_E_OPEN = -6,    // present but cannot be opened / removed         "elock_e_open"
    ELOCK_E_PARTIAL = -7, // another live holder is registered              "elock_e_partial"
    ELOCK_E_SCHEMA = -8,  // the lock table has no LOCKNUM column           "elock_e_schema"
    ELOCK_E_CHECK = -9,   // an unexpected code while checking a holder     "elock_e_gen"
};

// Lock state bits of elock_state.
enum {
    ELOCK_ST_EXCL = 1,    // this program holds the exclusive lock
    ELOCK_ST_BUSY = 2,    // another program holds the lock table's file lock
    ELOCK_ST_HOLDER = 4,  // this program is registered as a holder
    ELOCK_ST_PARTIAL = 8, // a live holder is registered (possibly this program)
};

enum {
    ELOCK_MAX_HOLDER = 999, // highest holder number
    ELOCK_PATH_SIZE = 129,  // path buffer of the lock files
};

// Opens the edit lock of an application directory: starts the table layer
// (cdb_init), opens the lock table, creating it when missing, and keeps a
// copy of the directory.  Returns ELOCK_OK; ELOCK_E_GEN when already open
// or the copy cannot be made; else the code of elock_open_file
// (ELOCK_E_CREATE, ELOCK_E_OPEN).
int elock_open(const char* app_dir);

// Releases everything held, withdraws the registration (the own row gets
// the delete mark and the own holder file is removed, when the lock table
// is not busy; otherwise both stay behind as stale), closes the lock table
// and clears the state.  Nothing when not open.
void elock_close(void);

// Registers this program as a holder (nested).  Returns ELOCK_OK;
// ELOCK_E_GEN not open; ELOCK_E_BUSY this program holds the exclusive
// lock, or the lock table is busy; ELOCK_E_SCHEMA no LOCKNUM column;
// ELOCK_E_BADNUM, ELOCK_E_CREATE, ELOCK_E_BUSY, ELOCK_E_OPEN from the
// holder file (the row taken for it gets its delete mark back).
int elock_lock_shared(void);

// Drops one level of the registration.  While levels remain returns their
// number; at the last level LOCKNUM of the own row becomes "0" (the holder
// file stays locked) and the result is 0, or the kit's code of taking the
// lock table's file lock.  0 when not open or not registered.
int elock_unlock_shared(void);

// Takes the exclusive lock (nested).  skip_own: a registered program may
// take it, its own row is passed.  Removes the rows and holder files of
// programs that are gone.  Returns ELOCK_OK (the lock table's file lock
// stays held); ELOCK_E_GEN not open; ELOCK_E_PARTIAL registered without
// skip_own, or another live holder is registered; ELOCK_E_BUSY lock table
// busy; ELOCK_E_SCHEMA no LOCKNUM column; ELOCK_E_CHECK an unexpected code
// while checking a holder.
int elock_lock_exclusive(int skip_own);

// Drops one level of the exclusive lock; the last level releases the lock
// table's file lock.  0, or the kit's unlock code.
int elock_unlock_exclusive(void);

// When open: drops every level of the registration, then one level of the
// exclusive lock.
void elock_release_all(void);

// The lock state bits (ELOCK_ST_*).  When not exclusive, tries the
// exclusive lock without skip_own and releases it at once; this removes
// stale holders as a side effect.
int elock_state(void);

// The catalogue text of the code's message key ("elock_e_gen" for every
// code without its own key).
const char* elock_error_text(int code);

// The application directory of the open edit lock, or null.
const char* elock_app_dir(void);

// Opens (or, with create, creates) the lock table (number <= 0) or the
// holder file of the number.  A file that the kit reports as no data file
// (-200) or unreadable (-70) is removed (and recreated with create).
// Returns the open file, or null with *code: ELOCK_E_BADNUM number >= 1000,
// ELOCK_E_CREATE cannot be created, ELOCK_E_MISSING missing (or damaged and
// removed, without create), ELOCK_E_OPEN cannot be opened or a damaged file
// cannot be removed.
DbfData* elock_open_file(const char* app_dir, int32_t number, int create, int* code);

// elock_open_file, then one attempt at the file lock: locked by another
// handle gives null and ELOCK_E_BUSY (the file is closed again); success
// gives the file locked and ELOCK_OK; a file that cannot be opened gives
// null and the open's code.
DbfData* elock_open_holder(const char* app_dir, int32_t number, int create, int* code);

// Removes the holder file of the number for 1 <= n <= 999; nothing for
// other numbers.
void elock_remove_holder(const char* app_dir, int32_t number);

// One attempt at the file lock of an open lock file without waiting, the
// kit's reports silenced and its last error cleared.  ELOCK_OK or
// ELOCK_E_BUSY.
int elock_try_lock(DbfData* file);
