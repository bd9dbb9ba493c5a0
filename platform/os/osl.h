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
#pragma once

#include <cstddef>
#include <cstdint>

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
