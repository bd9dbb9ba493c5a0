// elock: the edit lock of an application (see elock.h).
#include "cfgdb/elock.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fmt.h"
#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/tagdb.h"
#include "platform/dbf/dbf.h"

namespace {

// State of this program's edit lock.
struct ElockState {
    // Doubles as the open flag: the locking calls and elock_close test it before they use the rest
    // of the state.
    DbfData* table;  // the open lock table, null while closed
    char* dir;       // copy of the application directory
    // While this is above 0 the file lock on table is held, so code that needs that lock must
    // neither take nor drop it again.
    int excl;        // nesting depth of the exclusive lock
    int holders;     // nesting depth of the registration
    // Stays set after holders falls back to 0; only elock_close closes it, so a later
    // elock_lock_shared can reuse the same row and number.
    DbfData* holder; // own holder file, open and locked
    // Both the record number of the own row and the extension of the own holder file.
    int32_t own;     // own holder number, valid while holder is set
};

ElockState g_el;

const char* const kBase = "qvcmlock";
const char* const kColumn = "LOCKNUM";
const int kColumnWidth = 6;

// A positive number names a holder file, 0 or below the lock table itself: 12 gives the extension
// ".12", -1 gives ".cdb".
void lock_path(char* out, const char* dir, int32_t number) {
    char ext[16];
    if (number > 0)
        fmt_snprintf(ext, sizeof ext, ".%ld", (long)number);
    else
        fmt_snprintf(ext, sizeof ext, ".cdb");
    cdb_make_path(out, ELOCK_PATH_SIZE, dir, kBase, ext);
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// The LOCKNUM column of the open lock table, 0 when it has none.
int locknum_column(void) {
    // Field reporting is off during the lookup, so a table without the column yields a plain 0;
    // the kit's error code is cleared for the calls that follow.
    int prev = dbf_kit_set(DBF_SW_REPORT_FIELD, 0);
    int col = dbf_field_number(g_el.table, kColumn);
    dbf_kit_set(DBF_SW_REPORT_FIELD, prev);
    dbf_kit_set_error(0);
    return col;
}

// Writes a number into LOCKNUM of row recno.  0 or the kit's code.
int write_locknum(int col, int32_t recno, long value) {
    // The move comes first because the assignment and the write act on the current record.
    int r = dbf_go(g_el.table, recno);
    if (r)
        return r;
    char text[16];
    fmt_snprintf(text, sizeof text, "%ld", value);
    dbf_field_assign(g_el.table, col, text);
    return dbf_write(g_el.table, 0);
}

// Puts the delete mark on the current row of the lock table and writes it.
int delete_current_row(void) {
    dbf_delete(g_el.table);
    return dbf_write(g_el.table, 0);
}

} // namespace

DbfData* elock_open_file(const char* app_dir, int32_t number, int create, int* code) {
    int dummy;
    if (!code)
        code = &dummy;
    *code = 0;
    // Refused before the kit switches are changed, so this return has nothing to restore. Negative
    // numbers pass, since they select the lock table.
    if (number >= 1000) {
        *code = ELOCK_E_BADNUM;
        return nullptr;
    }
    char path[ELOCK_PATH_SIZE];
    lock_path(path, app_dir, number);

    // A failed open is an expected answer here, so reporting is silenced and the failure becomes a
    // code. Both switches get their previous values back at the single exit below.
    int prev_report = dbf_kit_set(DBF_SW_REPORT_OPEN, 0);
    int prev_quiet = cdb_kit_quiet(1);
    dbf_kit_set_error(0);
    DbfData* file = dbf_open(path);
    // Taken right after the open, because the error code is reset further down.
    int err = file ? 0 : dbf_kit_error();
    bool exists = file_exists(path);
    // Only data and read errors on an existing file count as damage. Such a file is unlinked: with
    // create a new one replaces it, without create a successful removal is reported as
    // ELOCK_E_MISSING.
    bool damaged = exists && (err == DBF_E_DATA || err == DBF_E_READ);
    if (!file) {
        if (create) {
            if (damaged && unlink(path) != 0)
                *code = ELOCK_E_OPEN;
            dbf_kit_set_error(0);
            if (*code == 0) {
                DbfFieldDef def = {kColumn, 'C', kColumnWidth, 0};
                file = dbf_create(path, &def, 1);
                if (!file)
                    *code = ELOCK_E_CREATE;
            }
        } else if (!exists) {
            *code = ELOCK_E_MISSING;
        } else if (damaged) {
            *code = unlink(path) == 0 ? ELOCK_E_MISSING : ELOCK_E_OPEN;
        } else {
            *code = ELOCK_E_OPEN;
        }
    }
    dbf_kit_set_error(0);
    cdb_kit_quiet(prev_quiet);
    dbf_kit_set(DBF_SW_REPORT_OPEN, prev_report);
    return file;
}

// With lock waiting switched off, a lock held elsewhere comes back at once. Each nonzero kit
// result becomes ELOCK_E_BUSY. After 0 the caller owns the lock and must unlock or close the file.
int elock_try_lock(DbfData* file) {
    int prev_wait = dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    int prev_quiet = cdb_kit_quiet(1);
    int r = dbf_lock_file(file);
    cdb_kit_quiet(prev_quiet);
    dbf_kit_set(DBF_SW_LOCK_WAIT, prev_wait);
    dbf_kit_set_error(0);
    return r == 0 ? 0 : ELOCK_E_BUSY;
}

// Joins open and lock, so a returned handle proves that nobody else holds this number.
// ELOCK_E_BUSY means the file could be opened but not locked; other codes come from
// elock_open_file.
DbfData* elock_open_holder(const char* app_dir, int32_t number, int create, int* code) {
    int dummy;
    if (!code)
        code = &dummy;
    DbfData* file = elock_open_file(app_dir, number, create, code);
    if (!file)
        return nullptr;
    if (elock_try_lock(file) != 0) {
        dbf_close(file);
        *code = ELOCK_E_BUSY;
        return nullptr;
    }
    *code = 0;
    return file;
}

void elock_remove_holder(const char* app_dir, int32_t number) {
    // The lower bound matters: for 0 or a negative number lock_path would name the lock table, and
    // the unlink would remove it.
    if (number < 1 || number > ELOCK_MAX_HOLDER)
        return;
    char path[ELOCK_PATH_SIZE];
    lock_path(path, app_dir, number);
    unlink(path);
}

// Fails with ELOCK_E_GEN when a table is already open. The directory is copied because holder
// paths are built from it later. The state is filled only once both the copy and the table exist,
// so a failure leaves it unchanged.
int elock_open(const char* app_dir) {
    if (g_el.table || !app_dir)
        return ELOCK_E_GEN;
    cdb_init();
    size_t len = strlen(app_dir);
    char* dir = (char*)gobj_mem_alloc(len + 1);
    if (!dir)
        return ELOCK_E_GEN;
    memcpy(dir, app_dir, len + 1);
    int code = 0;
    DbfData* table = elock_open_file(dir, -1, 1, &code);
    if (!table) {
        gobj_mem_free(dir);
        return code ? code : ELOCK_E_OPEN;
    }
    g_el = ElockState{};
    g_el.table = table;
    g_el.dir = dir;
    return 0;
}

// The file lock on the table is held only while the row is claimed. Afterwards the registration
// consists of the row with its number and the holder file, which stays locked.
int elock_lock_shared(void) {
    if (!g_el.table)
        return ELOCK_E_GEN;
    if (g_el.holders > 0) {
        g_el.holders++;
        return 0;
    }
    // Going on would end in the dbf_unlock below, which would drop the exclusive lock this program
    // holds.
    if (g_el.excl > 0)
        return ELOCK_E_BUSY;
    int col = locknum_column();
    if (col == 0)
        return ELOCK_E_SCHEMA;
    if (elock_try_lock(g_el.table) != 0)
        return ELOCK_E_BUSY;

    int rc = 0;
    if (g_el.holder) {
        // Registered before and released: the row and the holder file are
        // still ours.
        rc = write_locknum(col, g_el.own, g_el.own) ? ELOCK_E_OPEN : 0;
        if (rc == 0)
            g_el.holders = 1;
    } else {
        int32_t n = 0;
        int32_t count = dbf_reccount(g_el.table);
        // The lowest deleted row is reused before the table grows: with rows 1 to 3 and row 2
        // deleted, n becomes 2 and the holder file gets the extension ".2".
        for (int32_t r = 1; r <= count; r++) {
            if (dbf_go(g_el.table, r) == 0 && dbf_deleted(g_el.table)) {
                n = r;
                break;
            }
        }
        if (n > 0) {
            dbf_recall(g_el.table);
        } else if (dbf_append_blank(g_el.table) == 0) {
            n = dbf_recno(g_el.table);
        }
        if (n <= 0) {
            rc = ELOCK_E_CREATE;
        } else {
            int code = 0;
            // The number limit of elock_open_file applies here: an appended row 1000 yields
            // ELOCK_E_BADNUM, and the row gets its delete mark back.
            DbfData* holder = elock_open_holder(g_el.dir, n, 1, &code);
            if (holder) {
                dbf_blank(g_el.table);
                char text[16];
                fmt_snprintf(text, sizeof text, "%ld", (long)n);
                dbf_field_assign(g_el.table, col, text);
                if (dbf_write(g_el.table, n) == 0) {
                    g_el.own = n;
                    g_el.holder = holder;
                    g_el.holders = 1;
                } else {
                    // The row could not be written: leave neither a row nor a
                    // holder file behind.
                    elock_remove_holder(g_el.dir, n);
                    dbf_close(holder);
                    if (dbf_go(g_el.table, n) == 0)
                        delete_current_row();
                    rc = ELOCK_E_CREATE;
                }
            } else {
                if (dbf_go(g_el.table, n) == 0)
                    delete_current_row();
                rc = code;
            }
        }
    }
    // Reached on success and failure alike once the lock was taken.
    dbf_unlock(g_el.table);
    return rc;
}

// Returns the remaining depth, 0 after the last release, or the kit's code when the table cannot
// be locked.
int elock_unlock_shared(void) {
    if (!g_el.table || g_el.holders <= 0)
        return 0;
    if (--g_el.holders > 0)
        return g_el.holders;
    if (g_el.excl <= 0) {
        // Unlike elock_try_lock this waits, so another program's short hold on the table does not
        // make the release fail.
        int prev_wait = dbf_kit_set(DBF_SW_LOCK_WAIT, 1);
        int r = dbf_lock_file(g_el.table);
        dbf_kit_set(DBF_SW_LOCK_WAIT, prev_wait);
        if (r)
            return r;
    }
    int col = locknum_column();
    // Zero marks the row as inactive without giving it up. The holder file stays locked, and
    // elock_lock_exclusive in other programs passes over a busy row whose number is 0.
    if (col)
        write_locknum(col, g_el.own, 0);
    if (g_el.excl <= 0)
        dbf_unlock(g_el.table);
    return 0;
}

// Succeeds when no other program has an active registration. With skip_own set, the caller's own
// registration is tolerated; otherwise it gives ELOCK_E_PARTIAL, even on a nested call.
int elock_lock_exclusive(int skip_own) {
    if (!g_el.table)
        return ELOCK_E_GEN;
    if (!skip_own && g_el.holders > 0)
        return ELOCK_E_PARTIAL;
    if (g_el.excl > 0) {
        g_el.excl++;
        return 0;
    }
    int col = locknum_column();
    if (col == 0)
        return ELOCK_E_SCHEMA;
    if (elock_try_lock(g_el.table) != 0)
        return ELOCK_E_BUSY;

    int rc = 0;
    int32_t count = dbf_reccount(g_el.table);
    // Example: row 1 holds 1 and its file is locked, which ends the loop with ELOCK_E_PARTIAL. Had
    // it held 0, the loop would go on; a row 2 without a holder file is then marked deleted.
    for (int32_t r = 1; r <= count && rc == 0; r++) {
        if (dbf_go(g_el.table, r) != 0) {
            rc = ELOCK_E_CHECK;
            break;
        }
        if (dbf_deleted(g_el.table))
            continue;
        long v = strtol(dbf_field_text(g_el.table, col), nullptr, 10);
        if (skip_own && g_el.holder && v == g_el.own)
            continue;
        // The holder file that belongs to this row is the one of its record
        // number; that same file is tested and, when stale, removed.
        int code = 0;
        DbfData* holder = elock_open_holder(g_el.dir, r, 0, &code);
        if (holder) {
            // Nobody keeps it locked: its program is gone.  Remove it while
            // the lock is still held, so no other program can take it over
            // between the test and the removal.
            delete_current_row();
            elock_remove_holder(g_el.dir, r);
            dbf_close(holder);
        } else if (code == ELOCK_E_MISSING) {
            delete_current_row();
        } else if (code == ELOCK_E_BUSY) {
            if (v != 0)
                rc = ELOCK_E_PARTIAL;
        } else {
            rc = ELOCK_E_CHECK;
        }
    }
    if (rc == 0) {
        // Stale rows removed above reach the file now, not only at the end
        // of the exclusive lock.
        dbf_flush(g_el.table);
        // The file lock is deliberately kept: it is the exclusive lock, and other programs now
        // fail in elock_try_lock.
        g_el.excl = 1;
    } else {
        dbf_unlock(g_el.table);
    }
    return rc;
}

int elock_unlock_exclusive(void) {
    if (!g_el.table || g_el.excl <= 0)
        return 0;
    if (--g_el.excl > 0)
        return 0;
    return dbf_unlock(g_el.table);
}

void elock_release_all(void) {
    if (!g_el.table)
        return;
    // Registrations go first, while an exclusive lock may still be held, so that
    // elock_unlock_shared need not lock the table itself. The loop ends because each call lowers
    // the depth before it can fail.
    while (g_el.holders > 0)
        elock_unlock_shared();
    if (g_el.excl > 0)
        elock_unlock_exclusive();
}

// Without an own exclusive lock the answer comes from a trial: the lock is taken and dropped at
// once, which also clears out stale rows. An own registration gives ELOCK_ST_HOLDER with
// ELOCK_ST_PARTIAL. Other failures, such as a closed table, add no bit.
int elock_state(void) {
    int bits = 0;
    if (g_el.excl > 0)
        bits |= ELOCK_ST_EXCL;
    if (g_el.holders > 0)
        bits |= ELOCK_ST_HOLDER;
    if (bits & ELOCK_ST_EXCL)
        return bits;
    int r = elock_lock_exclusive(0);
    if (r == 0)
        elock_unlock_exclusive();
    else if (r == ELOCK_E_PARTIAL)
        bits |= ELOCK_ST_PARTIAL;
    else if (r == ELOCK_E_BUSY)
        bits |= ELOCK_ST_BUSY;
    return bits;
}

void elock_close(void) {
    if (!g_el.table)
        return;
    elock_release_all();
    if (g_el.holder) {
        // One attempt without waiting. If the table is busy, the row and holder file stay behind;
        // once the holder is closed, a later elock_lock_exclusive finds them stale and removes
        // them.
        if (g_el.excl > 0 || elock_try_lock(g_el.table) == 0) {
            if (dbf_go(g_el.table, g_el.own) == 0)
                delete_current_row();
            // Removed while the table is locked and the holder still open, so no other program can
            // claim the number in between.
            elock_remove_holder(g_el.dir, g_el.own);
            if (g_el.excl <= 0)
                dbf_unlock(g_el.table);
        }
        dbf_close(g_el.holder);
        g_el.holder = nullptr;
    }
    g_el.holders = 0;
    g_el.own = 0;
    dbf_close(g_el.table);
    g_el.table = nullptr;
    g_el.excl = 0;
    // Freed last, since removing the holder file above needs the directory.
    gobj_mem_free(g_el.dir);
    g_el.dir = nullptr;
}

const char* elock_error_text(int code) {
    // Codes without a case below, such as ELOCK_E_MISSING and ELOCK_E_CHECK, keep this general
    // text.
    const char* key = "elock_e_gen";
    switch (code) {
    case ELOCK_E_BADNUM:
        key = "elock_e_badnum";
        break;
    case ELOCK_E_CREATE:
        key = "elock_e_create";
        break;
    case ELOCK_E_BUSY:
        key = "elock_e_excl";
        break;
    case ELOCK_E_OPEN:
        key = "elock_e_open";
        break;
    case ELOCK_E_PARTIAL:
        key = "elock_e_partial";
        break;
    case ELOCK_E_SCHEMA:
        key = "elock_e_schema";
        break;
    default:
        break;
    }
    tagdb_load_messages();
    return msg_lookup(key);
}

// The pointer belongs to the lock state and becomes invalid with elock_close.
const char* elock_app_dir(void) {
    return g_el.table ? g_el.dir : nullptr;
}
