// osl_set: a change of several files of an application, all or nothing
// (the set commit).  Beside the one atomic replace of a file (osl.h) it is
// the way a change that spans files is put in place: a drawing with its
// script companions, a tag rename across the tag database, the
// cross-references and the drawings, a batch run.
//
//     OslSet s;
//     osl_set_begin(&s, app_dir);
//     osl_set_stage_file(&s, "/app/user/drw/.a.g.Xq3v9z", "/app/user/drw/a.g");
//     osl_set_remove(&s, "/app/user/drw/a.gs");          // files to remove
//     osl_set_table(&s, "/app/xref.cdb");     // tables whose brackets belong to it
//     if (osl_set_commit(&s) != 0) ...        // or osl_set_abort(&s)
//
// Steps of osl_set_commit (a change with tables: their brackets are flushed
// and synced before it, cdb_prepare_write, and end between osl_set_apply
// and osl_set_end):
//   1. osl_set_decide: every staged file is synced (it stays where it was
//      written, beside its target); the intent journal is made as
//      "<app>/.qvset.XXXXXX.jnl" (by mkstemp, locked while its writer
//      lives), its mark "<app>/.qvset.XXXXXX.go" (an empty file) beside
//      it, and the journal is written and synced, with the application
//      directory; then every target (and file to remove) that exists is
//      linked to a kept copy beside it (".<name>.qvold.XXXXXX" with the
//      journal's letters; no bytes copied).  Before this step ends nothing
//      of the application has changed; once it has ended the change is
//      decided.
//   2. osl_set_finish: the staged files are renamed over their targets in
//      the order they were staged, the files to remove are removed, every
//      directory touched is synced, then the kept copies and the journal
//      are removed.
// A failure inside osl_set_finish undoes what it did: the kept copies go
// back over their targets, a target that did not exist is removed, and the
// journal is removed; when the undo itself cannot be made the journal's
// mark is removed (an unlink, which needs no room and no sync to take
// effect for the running system) and the journal stays: the next
// osl_set_recover undoes it.
//
// Recovery (osl_set_recover), run by every program when it opens an
// application (tagdb_open, before any table is opened): every journal in
// the application directory whose writer is gone (its lock is free) is
//   - complete (its checksum holds) with its mark: the change is
//     completed: the tables it names are handed to drop (their write
//     brackets are kept: the caller drops their rollback journals), the
//     staged files that are still there and whole (their synced length) are
//     renamed over their targets, the files to remove are removed, the
//     directories synced, kept copies and journal removed;
//   - complete without its mark: every target that a staged file replaced
//     gets its kept copy back (or is removed when there was none), the
//     staged files and kept copies are removed, the tables are left to
//     their own rollback journals (a change never gets this far with its
//     tables' brackets ended);
//   - not complete (cut off, or its checksum fails): the change never was
//     decided: the staged files and kept copies it names are removed and
//     the tables are left to their own rollback journals.
// A journal that names a path outside the application (absolute, "..",
// an empty component), a staged file in another directory than its target,
// or a complete journal whose staged file has the wrong length is damaged:
// it is renamed aside to "<journal>.damaged", nothing it names is touched,
// and osl_set_recover reports it.
//
// Journal layout (numbers little-endian, written field by field):
//   header, 16 bytes: magic "QVSETJ1" 0x1A (8 bytes); u32 entry count;
//     u32 0.
//   each entry: u8 kind (1 staged file, 2 file to remove, 3 table); u8
//     1 when the target existed (it has a kept copy), else 0; u16 length a;
//     u16 length b; u16 length c; u64 the staged file's length (0 for the
//     other kinds); then the a, b and c bytes of the paths, each relative to
//     the application directory.  Kind 1: a the staged file, b its target,
//     c its kept copy.  Kind 2: a the file, c its kept copy.  Kind 3: a the
//     table's data file.  Empty paths have length 0.
//   trailer: u32 CRC-32 of every byte before it.
//
// Every write, sync and rename goes through the fault-injection wrappers of
// osl.h, so a test can fail each step in turn.
#pragma once

#include <cstddef>
#include <cstdint>

// Kinds of journal entries.
enum {
    OSL_SET_STAGED = 1, // a staged file and its target
    OSL_SET_REMOVE = 2, // a file removed by the change
    OSL_SET_TABLE = 3,  // a table whose write bracket belongs to the change
};

// States of a set.
enum {
    OSL_SET_OPEN = 0,    // collecting entries; nothing decided
    OSL_SET_DECIDED = 1, // the journal is synced: the change will happen
    OSL_SET_APPLIED = 3, // every file in place; the journal stays until osl_set_end
    OSL_SET_DONE = 2,    // finished, aborted or failed: nothing more to do
};

// One change of several files, from osl_set_begin to osl_set_commit (or
// osl_set_finish) or osl_set_abort.
struct OslSet {
    char app[4096];     // the application directory (as given, no "/" at the end)
    char journal[4096]; // the intent journal's path; "" until osl_set_decide made it
    int fd;             // the journal, open and locked while the set is decided; -1
    int state;          // OSL_SET_*
    int error;          // errno of the first failure, 0 when none
    char failed[4096];  // the file of the first failure ("" when none)
    void* entries;      // the entries (internal list; null before osl_set_begin)
};

// Starts a set in the application directory app.  0, or -1 with errno
// (ENAMETOOLONG, ENOMEM, ENOTDIR when app is no directory).  On failure s
// holds nothing to free.
int osl_set_begin(OslSet* s, const char* app);

// Adds the file temp, written by the caller beside target (same directory,
// inside the application), to be renamed over target.  temp may still be
// open for writing; it is synced by osl_set_decide.  The same target staged
// twice replaces the earlier stage (whose file is removed).  0, or -1 with
// errno: EINVAL (a path outside the application, temp not beside target,
// the set no longer open), ENOENT (temp is not there), ENOMEM.
int osl_set_stage_file(OslSet* s, const char* temp, const char* target);

// Adds a file to remove with the change (a missing file is no error at the
// commit).  0, or -1 with errno (EINVAL as above, ENOMEM).
int osl_set_remove(OslSet* s, const char* path);

// Names a table (its data file's path) whose write bracket belongs to the
// change: the caller has flushed and synced it before osl_set_decide and
// ends the bracket keeping its changes after it.  0, or -1 with errno
// (EINVAL as above, ENOMEM).
int osl_set_table(OslSet* s, const char* data_path);

// Step 1 (see the top).  0: the change is decided.  -1 with errno (s.error,
// s.failed the file): nothing of the application changed; the journal and
// the kept copies are gone again, the staged files stay for osl_set_abort.
int osl_set_decide(OslSet* s);

// Step 2 (see the top), after a successful osl_set_decide: osl_set_apply,
// then osl_set_end.  0: every file is in place and the journal gone.  -1
// with errno (s.error, s.failed): the application is as before the set
// (undone), or, when the undo failed too, the journal stays without its mark
// for the next osl_set_recover to undo.  Either way s is done
// (osl_set_abort then only frees it).
int osl_set_finish(OslSet* s);

// The two halves of osl_set_finish, for a change that holds tables: the
// caller ends the tables' brackets (cdb_end_write after cdb_prepare_write)
// between them, so that a failure of the renames can still cancel the
// brackets, and a kill at any point is completed by recovery (the tables'
// journals dropped) as long as the journal is there.
//   osl_set_apply: renames the staged files over their targets, removes the
//     files to remove and syncs the directories.  0 (state
//     OSL_SET_APPLIED), or -1 with errno as osl_set_finish (the files
//     undone; the caller cancels its brackets).
//   osl_set_end: removes the kept copies, the journal and its mark.  0, or
//     -1 (EINVAL) when s is not applied.
int osl_set_apply(OslSet* s);
int osl_set_end(OslSet* s);

// osl_set_decide, then osl_set_finish.  On a failure of the decision the
// staged files are removed as by osl_set_abort.  0, or -1 with errno.
int osl_set_commit(OslSet* s);

// Gives the set up before it was decided: the staged files are removed,
// the targets untouched; frees s.  After a commit or finish (successful or
// not) it only frees s.  After osl_set_apply without osl_set_end it frees s
// and leaves the journal in place: the change is handed over, and the next
// osl_set_recover once this process has let go of the journal (its end, or
// another process) completes it, keeping its tables (drop) and removing the
// kept copies and the journal.  Harmless on a freed s.
void osl_set_abort(OslSet* s);

// 1 when the entries of s name target as a staged target, else 0.
int osl_set_has_target(const OslSet* s, const char* target);

// Called by osl_set_recover for each table of a completed change, with the
// table's data file path: the caller keeps the table as it is (drops its
// rollback journal).  0 done, -1 failed (recovery stops and the journal
// stays).
typedef int (*OslSetTableFn)(void* ctx, const char* data_path);

// Recovery of the application directory app (see the top).  drop may be
// null when no table was named.  Returns the number of journals completed
// or undone (0 when there was none), or -1 with errno when one could not be
// handled: a damaged journal (EBADMSG; moved aside), a file that cannot be
// renamed or removed, a table drop that failed; what names the file (its
// path, at most size bytes) when what is not null.  A journal whose writer
// still lives is left alone.
int osl_set_recover(const char* app, OslSetTableFn drop, void* ctx, char* what = nullptr,
                    size_t size = 0);
