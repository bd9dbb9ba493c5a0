// os: files, directories, time and processes.
//
// The operating-system layer of the library, over platform/os: directory
// searches on path objects, status and attributes, creating and removing
// directories and files, opening files by path object (retrying each
// component case-insensitively when the exact name is missing), temporary
// files that remove themselves at close, the system time as seconds since
// 1970 (64-bit), local time and date texts, the user's date settings,
// starting programs with an argument vector (never through a shell), and a
// few text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/path.h"

// ---- Directories and files -------------------------------------------------

// Starts a search of p's directory for its name pattern ("*.*" when empty;
// Windows wildcard rules, case-insensitive, entries in sorted order, "." and
// ".." included) and fills name, kind, date and size of the first entry.
// Returns 0 found, -1 none (no search stays open).
int path_find_first(PathObject* p);

// Fills p from the next entry.  Returns 0 found, -1 no more or no search
// open (the search stays open until path_find_close).
int path_find_next(PathObject* p);

// Ends the search of p.  Returns p.
PathObject* path_find_close(PathObject* p);

// Status: resets kind, date and size, then fills them.  Returns 1 directory,
// 0 file, -1 missing.
int path_stat(PathObject* p);

// Attributes: 0 directory or hidden entry (name beginning with "."), 1
// read-only file, 3 other file, -1 missing.
int path_exists(PathObject* p);

// Creates p's directory (name ignored) with every missing level.  Returns 0
// ok (also when it exists already), -1 failed.
int path_mkdir(PathObject* p);

// Removes the directory named by p (directory and name).  0 ok, -1 failed.
int path_rmdir(PathObject* p);

// Creates or truncates the file named by p.  0 ok, -1 failed.
int path_create_file(PathObject* p);

// Deletes the file named by p.  0 ok, -1 failed.
int path_delete(PathObject* p);

// Opens the file named by p with a stdio mode.  When the exact name is
// missing, each component is matched case-insensitively (when creating,
// the directory components).  Returns the stream, or null (also for a path
// text of more than 511 characters).
FILE* path_fopen(PathObject* p, const char* mode);

// A temporary file: an open stream of mode "w+b" on a file without a name
// in the system's temporary directory (osl_scratch_file).
struct OsTempFile {
    FILE* stream;   // the open stream
    char name[512]; // the directory it was made in (or its removed name)
};

// Creates a scratch file that has no name in its directory (O_TMPFILE, or
// removed at once where the file system cannot make one; the stream keeps
// it until os_temp_close), so nothing stays behind a killed process.
// Returns it, or null.
OsTempFile* os_temp_file(void);

// Closes the stream, removes the file and frees t.  Returns the close result
// (0 ok, EOF on a failed close), -1 for null.
int os_temp_close(OsTempFile* t);

// ---- Time ------------------------------------------------------------------

// Seconds since 1970-01-01 00:00 UTC of the current time, also stored
// through out when not null; -1 outside the years 1970 to 2038.
int64_t os_time(int64_t* out);

// Seconds since 1970 of the given UTC time; -1 when the year is outside 1970
// to 2038.  The daylight flag is not used.
int64_t os_time_from_fields(int year, int month, int day, int hour, int minute, int second,
                            int daylight);

// A time for a 32-bit stored field: t when it lies in 0..INT32_MAX, else -1
// (times after 2038-01-19 03:14:07 do not fit).
int32_t os_time_to_i32(int64_t t);

// The packed date and time (bits 26-31 year-1980, 22-25 month, 17-21 day,
// 12-16 hour, 6-11 minute, 0-5 second) of a system time, in UTC.
uint32_t os_pack_datetime(int64_t t);

// Local time of day.  Any out may be null.
void os_local_time(int* hour, int* minute, int* second);

// Local date: weekday (0 Sunday), day of month, month (0 January), year.
// Any out may be null.
void os_local_date(int* weekday, int* day, int* month, int* year);

// Local time as "hh:mm:ss" into out (size bytes).  Returns out.
char* os_time_text(char* out, size_t size);

// Local date as "Www Mmm dd yyyy" ("%s %s %2d %4d") into out.  Returns out.
char* os_date_text(char* out, size_t size);

// The user's date settings (settings store "registry.ini", section
// "Control Panel\International", values "sDate", "sTime", "iDate"; defaults
// "-", ":", 0).  Writes the time separator to out[0] and the date separator
// to out[1] (no terminator).  Returns the date order: 0 month-day-year,
// 1 day-month-year, 2 year-month-day.
int os_reg_date_format(char* out);

// Writes the two decimal digits of n modulo 100 and a terminator (3 bytes).
// Returns out.
char* os_two_digits(char* out, int n);

// ---- Processes and system --------------------------------------------------

// Flags of os_start_program and os_start_process.
enum {
    OS_START_NOWAIT = 0x01,      // do not wait for the end
    OS_START_NEW_CONSOLE = 0x02, // new session (there is no console on Linux)
    OS_START_DETACHED = 0x04,    // detached: a new session
    OS_START_INHERIT = 0x10,     // the child inherits the caller's open files
};

// A started process.
struct OsProcess {
    int pid; // process id of the child
};

// Starts the program named by prog (its native text; a name ending ".exe"
// runs the name without it; no search of relative names) with the
// arguments args (a null-terminated vector, null for none; the program name
// is put in front).  Unless OS_START_NOWAIT, waits for the end.  Returns 0
// started (and finished when waited for), -1 failed.
int os_start_program(const PathObject* prog, const char* const* args, int flags);

// The same, but returns the process record when not waiting (release it
// with os_wait_process).  Returns null on failure, and after a waited-for
// run.
OsProcess* os_start_process(const PathObject* prog, const char* const* args, int flags);

// Waits at most ms milliseconds (negative: no limit) for the process.
// Returns 1 still running (the record stays valid), 0 ended (record
// released), 2 no record or the wait failed (record released).
int os_wait_process(OsProcess* p, int ms);

// Starts the program named by prog (its native text; ".exe" dropped as in
// os_start_program; no search of relative names) with the arguments args
// (a null-terminated vector, null for none; the program name is put in
// front), never through a shell and without splitting any argument; the
// child inherits the console.  Waits for the end and returns the exit code;
// -1 when the program cannot be run at all or ends by a signal.
int os_run_program(const PathObject* prog, const char* const* args);

// Runs a command line: split into words at blanks (double quotes group
// words, a backslash in front of a quote takes it literally), the first
// word is the program (searched along PATH when it holds no "/"; ".exe"
// dropped).  Never uses a shell.  Waits for the end and returns the exit
// code; -1 when the program cannot be run at all or ends by a signal.
int os_run_command(const char* cmdline);

// Sleeps for ms milliseconds.
void os_sleep(int ms);

// The current drive, 0 for A.  Linux has no drives: always 2 (C).
int os_current_drive(void);

// ---- Text helpers ----------------------------------------------------------

// Lower-cases s in place (single-byte).  Returns a pointer to its terminator.
char* os_strlwr(char* s);

// Upper-cases s in place and turns every "/" into "\" (a comparison key).
// Null is allowed.  Returns s.
char* os_path_upper(char* s);

// 1 when s begins with "/" or "\", else 0 (also for null).
int os_is_absolute(const char* s);

// Appends at most capacity minus the current length characters of text to
// buf (capacity counts characters without the terminator: buf holds
// capacity + 1 bytes).  The result is terminated.  Returns buf.
char* str_append(char* buf, const char* text, size_t capacity);

// A new copy (malloc; free it with free), or null when out of memory or s
// is null.
char* str_dup(const char* s);

// Pointer to the terminator of s.
char* str_end(const char* s);

// Change the case in place (single-byte).  Return s.
char* str_lower(char* s);
char* str_upper(char* s);

// Removes trailing white space in place.  Returns s (null for null).
char* str_trim_right(char* s);
