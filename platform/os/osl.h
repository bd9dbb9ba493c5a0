// osl: the thin POSIX layer beneath the library's operating-system module.
//
// It offers exactly what the library needs in place of the Windows calls:
// directory listings in sorted order with Windows-style wildcard matching
// (case-insensitive; "*.*" also matches names without a point), lookup of a
// path whose components differ in case only, stat, mkdir -p, temporary
// files made by mkstemp, the clock, starting processes with posix_spawn and
// an argument vector (never a shell), waiting with a time-out, the
// environment, and a settings store: INI files under
// $XDG_CONFIG_HOME/quarvane/ (default ~/.config/quarvane/) in place of
// registry values and WIN.INI sections.
//
// It also holds the file writes every layer uses: writes, syncs, renames
// and cuts that a test can make fail on purpose (fault injection), and the
// one atomic replace of a file.  The byte order of stored fields is in
// osl_bytes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Directories -----------------------------------------------------------

// One directory entry.
struct OslEntry {
    char name[256]; // entry name
    int is_dir;     // 1 directory, 0 anything else
    int64_t mtime;  // last modification, seconds since 1970 UTC
    uint64_t size;  // size in bytes
    int mode;       // st_mode bits
};

// Lists the entries of dir whose names match pattern (osl_wild_match; null
// or "" matches everything), "." and ".." included, sorted by name (byte
// order).  *out receives a malloc'ed array (free it with osl_list_free) and
// *count its length.  Returns 0 ok (also for no match), -1 when the
// directory cannot be read.
int osl_list_dir(const char* dir, const char* pattern, OslEntry** out, int* count);

// Frees a listing of osl_list_dir.  Null is allowed.
void osl_list_free(OslEntry* list);

// Windows wildcard match, case-insensitive (ASCII): "*" any run, "?" one
// character; a pattern ending in ".*" also matches a name without a point,
// and "*.*" matches every name.  Returns 1 match, 0 none.
int osl_wild_match(const char* pattern, const char* name);

// Finds an existing path whose components equal those of path ignoring
// case (exact names are preferred).  With parent_only set, only the
// directory components must exist; the last component is taken as found
// when it exists in any case, else kept as given.  Writes the resolved path
// into out (size bytes).  Returns 0 found, -1 not found or too long.
int osl_resolve_case(const char* path, char* out, size_t size, int parent_only);

// Status of a path (following links).
struct OslStat {
    int is_dir;    // 1 directory
    int is_reg;    // 1 regular file
    int writable;  // 1 when the owner write bit is set
    int64_t mtime; // last modification, seconds since 1970 UTC
    uint64_t size; // size in bytes
};

// 0 ok (st filled), -1 missing or not accessible.
int osl_stat(const char* path, OslStat* st);

// Creates the directory path with every missing level (mode 0777 before the
// umask).  0 ok or it exists already as a directory, -1 failed.
int osl_mkdir_p(const char* path);

// Creates a new temporary file by mkstemp in $TMPDIR (default /tmp) from the
// prefix; writes its name into name (size bytes).  Returns the open file
// descriptor, -1 on failure.
int osl_temp_file(const char* prefix, char* name, size_t size);

// Creates a scratch file without a name in $TMPDIR (default /tmp), opened
// for reading and writing with O_TMPFILE, so that no file stays behind even
// when the process is killed at once; where the file system cannot make
// one, a file made by mkstemp is removed from the directory at once.  The
// directory (or the removed name) goes into name (size bytes).  Returns the
// descriptor, -1 with errno on failure.
int osl_scratch_file(char* name, size_t size);

// ---- Time ------------------------------------------------------------------

// Current time in seconds since 1970 UTC (64-bit).
int64_t osl_now(void);

// Broken-down time of t: UTC with local 0, local time with local 1.
struct OslTm {
    int year;    // e.g. 2026
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..59 (a leap second reads 59)
    int weekday; // 0 Sunday
};

// 0 ok, -1 when t cannot be converted.
int osl_split_time(int64_t t, int local, OslTm* tm);

// Sleeps ms milliseconds (nothing for ms <= 0).
void osl_sleep_ms(int ms);

// ---- Processes -------------------------------------------------------------

// Flags of osl_spawn.
enum {
    OSL_SPAWN_SETSID = 0x01,  // run in a new session (detached from the terminal)
    OSL_SPAWN_INHERIT = 0x02, // keep the caller's open descriptors above 2
    OSL_SPAWN_SEARCH = 0x04,  // search PATH when the program holds no "/"
};

// Starts program with argv (argv[0] included, null-terminated) without a
// shell.  *pid receives the child's id.  Returns 0 started, -1 failed
// (program missing or not executable).
int osl_spawn(const char* program, const char* const* argv, int flags, int* pid);

// Waits at most ms milliseconds (negative: no limit) for the child pid.
// Returns 1 still running, 0 ended (*status receives the exit code, or -1
// when it ended by a signal), -1 the wait failed.
int osl_wait(int pid, int ms, int* status);

// ---- Environment -----------------------------------------------------------

// The value of the variable, or null when unset.
const char* osl_getenv(const char* name);

// ---- Settings store --------------------------------------------------------

// Writes the directory of the settings files ($XDG_CONFIG_HOME/quarvane, or
// $HOME/.config/quarvane) into out.  0 ok, -1 neither variable is set or the
// text does not fit.
int osl_settings_dir(char* out, size_t size);

// Reads key in [section] of the settings file file (a plain file name such
// as "registry.ini"); section and key compare case-insensitively.  Returns
// 1 found (value in out, terminated, cut to size), 0 not found or no file.
int osl_settings_get(const char* file, const char* section, const char* key, char* out,
                     size_t size);

// Sets key in [section] of the settings file (value null removes the key),
// creating the directory and file when missing; the file is rewritten
// through a temporary file and a rename.  0 ok, -1 failed.
int osl_settings_set(const char* file, const char* section, const char* key, const char* value);

// Calls fn(ctx, key, value) for each "key=value" line of [section] in the
// settings file file, in file order (section compared case-insensitively;
// every section of that name counts; comment lines starting with ';' or
// '#' are passed over; key and value trimmed).  fn returns non-zero to go
// on, 0 to stop.  Returns the number of calls, or -1 when the file cannot
// be read or its name formed.
typedef int (*OslKeyFn)(void* ctx, const char* key, const char* value);
int osl_settings_walk(const char* file, const char* section, OslKeyFn fn, void* ctx);

// osl_settings_walk over an INI file named by its full path.
int osl_ini_walk(const char* path, const char* section, OslKeyFn fn, void* ctx);

// ---- File writes and fault injection --------------------------------------
//
// Every write, sync, rename and cut of a stored file in the library goes
// through these wrappers (or calls osl_fault_check itself right before an
// operation it hands to another library, as the gzip writer does).  A test
// arms the switch with osl_fault_arm(ops, n): the n-th of the following
// operations of a kind in ops fails once, with errno EIO, and every other
// one runs normally.  osl_fault_count tells how many operations were seen
// since arming, so a test first runs the operation with n 0 (nothing fails,
// operations counted), then once for every n from 1 to that count.  The
// switch is process-wide; nothing but tests arms it.

// Kinds of operations (bits of the ops mask).
enum {
    OSL_FAULT_WRITE = 0x01,    // a write (write, pwrite, a stdio flush, a gzip write or close)
    OSL_FAULT_FSYNC = 0x02,    // fsync or fdatasync of a file or a directory
    OSL_FAULT_RENAME = 0x04,   // rename or link putting a file in place
    OSL_FAULT_TRUNCATE = 0x08, // ftruncate
    OSL_FAULT_ALL = 0x0F,      // every kind
    OSL_FAULT_KILL = 0x100,    // with a kind: the armed operation kills the process (SIGKILL)
                               // instead of failing (kill tables of multi-file changes)
    OSL_FAULT_FROM = 0x200,    // with a kind: the armed operation and every later one fail
};

// Arms the switch: counting restarts at 0, and the n-th operation (1-based)
// of a kind in ops will fail; n 0 only counts.  osl_fault_arm(0, 0) turns
// counting and failing off.
void osl_fault_arm(int ops, long n);

// The operations of the armed kinds seen since osl_fault_arm.
long osl_fault_count(void);

// 1 when the armed failure has happened since osl_fault_arm, else 0.
int osl_fault_fired(void);

// Counts one operation of kind op (OSL_FAULT_*): -1 with errno EIO when it
// is the one armed to fail, else 0.  The wrappers below call it first.
int osl_fault_check(int op);

// Writes all n bytes at the descriptor's position (retrying after EINTR and
// short writes).  0, or -1 with errno (EIO when the system wrote nothing).
int osl_write_all(int fd, const void* buf, size_t n);

// As osl_write_all at the offset at (pwrite).  0, or -1 with errno.
int osl_pwrite_all(int fd, const void* buf, size_t n, int64_t at);

// As osl_pwrite_all for count pieces written one after the other from the
// offset at (pwritev; one fault-injection operation).  iov's entries may be
// changed while short writes are retried.  0, or -1 with errno.
struct iovec;
int osl_pwritev_all(int fd, struct iovec* iov, int count, int64_t at);

// fsync / fdatasync of fd.  0, or -1 with errno.
int osl_fsync(int fd);
int osl_fdatasync(int fd);

// Sets the file's length (ftruncate, retried after EINTR).  0, or -1 with errno.
int osl_ftruncate(int fd, int64_t length);

// Syncs the directory holding path (so a rename in it lasts).  0, or -1
// with errno.
int osl_sync_parent(const char* path);

// ---- Atomic replace ---------------------------------------------------------
//
// The one way a file is rewritten: the new content goes into a new file
// made by mkstemp in the target's directory; osl_replace_commit flushes it,
// fsyncs it, renames it over the target and fsyncs the directory.  On any
// failure before the rename the target is untouched and the temporary file
// gone; a failed directory sync after the rename leaves the new content
// complete in place and is still reported.
//
//     OslReplace r;
//     if (osl_replace_begin(&r, path, 0644, OSL_REPLACE_KEEP_MODE) != 0) ...
//     osl_replace_write(&r, bytes, n);          // any number of times
//     if (osl_replace_commit(&r) != 0) ...      // or osl_replace_abort(&r)
//
// A writer that needs seeks or stdio may write through r.fd itself (pwrite
// through osl_pwrite_all) or through the stream of osl_replace_stream.

// Flags of osl_replace_begin.
enum {
    OSL_REPLACE_KEEP_MODE = 0x01, // an existing target's permission bits win over mode
    OSL_REPLACE_EXCLUSIVE = 0x02, // put in place only when the target does not exist (EEXIST)
};

// Mode value of osl_replace_begin: 0666 less the process's umask.
constexpr int OSL_MODE_DEFAULT = -1;

// One file being replaced, from osl_replace_begin to osl_replace_commit or
// osl_replace_abort.
struct OslReplace {
    int fd;              // the temporary file, open for writing; -1 when closed
    FILE* stream;        // stdio stream on fd (osl_replace_stream), or null
    int failed;          // 1 after a failed osl_replace_write (commit refuses)
    int flags;           // OSL_REPLACE_* given at the start
    int error;           // errno of the first failure, 0 when none
    char temp[4096];     // the temporary file's name
    char target[4096];   // the file being replaced
};

// Starts replacing target: makes the temporary file beside it from
// pattern, a file name in the target's directory ending in "XXXXXX" or
// holding "XXXXXX" followed by a suffix (null: ".<name>.XXXXXX"), with the
// permission bits mode (OSL_MODE_DEFAULT: 0666 less the umask).  0, or -1
// with errno (the name does not fit, the file cannot be made); nothing is
// left behind on failure.
int osl_replace_begin(OslReplace* r, const char* target, int mode, int flags,
                      const char* pattern = nullptr);

// Appends n bytes to the temporary file.  0, or -1 (remembered: the commit
// then fails).
int osl_replace_write(OslReplace* r, const void* buf, size_t n);

// A stdio stream writing the temporary file (made once, owned by r; the
// commit flushes and closes it).  Null when it cannot be made.
FILE* osl_replace_stream(OslReplace* r);

// Flushes, fsyncs and closes the temporary file, renames it over the target
// (with OSL_REPLACE_EXCLUSIVE: links it there only when the target does not
// exist) and fsyncs the directory.  0, or -1 with errno (r.error): the
// temporary file is removed and, unless only the directory sync failed, the
// target is as before.  r is finished either way.
int osl_replace_commit(OslReplace* r);

// Gives the replace up: the temporary file is closed and removed, the
// target untouched.  Harmless on a finished r.
void osl_replace_abort(OslReplace* r);

// The whole replace for content held in memory.  0, or -1 with errno.
int osl_replace_file(const char* target, const void* data, size_t n, int mode, int flags,
                     const char* pattern = nullptr);

// Marks fd, a temporary file made beside a target for the caller to write
// and put in place itself, as in use: it takes the lock that the clean-up of
// osl_replace_begin tests, so a temporary of the same name pattern is removed
// only once its writer is gone (the lock ends with the last descriptor of
// that open file).  0, or -1 with errno.
int osl_temp_hold(int fd);

// Puts an already written file temp in place of target: fsyncs it, renames
// it over target and fsyncs the directory.  0, or -1 with errno (temp then
// stays where it is, the target as before).
int osl_replace_install(const char* temp, const char* target);
