// drwname: drawing file names, the current drawing and the companion streams.
//
// Drawings and script libraries live in the "drw" directory of a domain of
// the application directory: <app>/<domain>/drw/<name>.  A drawing file has
// script companions next to it holding its scripts' source and compiled
// code; while a drawing is saved they are first written under temporary
// extensions.  Extension families (any case; the extension of a name is at
// most three letters after its first "."):
//
//   family              file  source  compiled  temp source  temp compiled
//   drawing             g     gs      gc        ts           tc
//   second drawing      gp    gps     gpc       tps          tpc
//   script library      -     tss     tsc       tls          tlc
//
// Any extension of a family maps to that family's companions.  Domain and
// file names handed in are checked to be one plain path component (no "/"
// or "\", not empty, "." or ".."), so no path built here leaves the
// domain's drw directory.
//
// This module also keeps the process-wide current domain and drawing name,
// the temporary-names switch and the two companion stream files the scripted
// objects read and write through; the script support (a higher layer) is
// reached through its registration record (graphics/gupcall.h).  Raising operations fail through
// uException with gro_ keys of the catalogue "grobj".
#pragma once

#include <cstdint>

#include "base/ustream.h"
#include "base/ustring.h"

struct DrawingRecord;
struct OslSet;

// The application directory (set by the script engine start or the program).
extern uString drw_app_dir;

// The two companion stream files: [0] compiled code, [1] source.
extern uStreamFile drw_streams[2];

// Set by a run-time host to read the library's own source files instead of
// their published copies ("lso", "lco").  0 at start.
extern int drw_use_source_files;

// Kind mask bits of drw_file_kind_is.
enum DrwFileKind {
    DRW_K_SOURCE = 0x1,   // source companion
    DRW_K_COMPILED = 0x2, // compiled companion
    DRW_K_DRAWING = 0x4,  // drawing companion ("gs", "gc")
    DRW_K_SECOND = 0x8,   // second-family companion ("gps", "gpc")
    DRW_K_LIBRARY = 0x10, // library file ("tss", "tsc")
    DRW_K_LIBRARY_SOURCE = 0x11,
};

// 1 when text is one plain path component (not empty, no "/" or "\", not
// "." or ".."), else 0.
int drw_plain_name(const char* text);

// out = <app>/<domain>/drw/<name>: the "<domain>/drw/<name>" part in lower
// case, made absolute against the application directory; with ext (not
// null) the name's extension is replaced by it.
// Raises -1 gro_empappdir without application directory; -6 gro_badpath
// when domain or name is not a plain component, the path does not parse or
// is longer than 511 characters.
void drw_build_path(uString& out, const char* domain, const char* name, const char* ext);

// out = the companion extension of name's family (source or compiled,
// temporary or not).  Raises -6 gro_badfilespot when name has no ".",
// -6 gro_badfile for an extension of no family.
void drw_companion_ext(uString& out, const char* name, int source, int temporary);

// drw_build_path of name with its (non-temporary) companion extension.
// Raises as drw_build_path and drw_companion_ext.
void drw_companion_path(uString& out, const char* domain, const char* name, int source);

// 1 when the extension after the last "." is "gp" (any case), else 0.
int drw_is_gp_file(const char* path);
// 1 when the extension after the last "." is "tss" (any case), else 0.
int drw_is_library_source(const char* path);
// 1 when path names an existing regular file, else 0.
int drw_file_exists(const char* path);
// 1 when the extension after the first "." of the path's file name is of a
// kind all of whose bits are in mask ("gs" 0x5, "gc" 0x6, "gps" 0x9, "gpc"
// 0xA, "tss" 0x11, "tsc" 0x12), else 0.
int drw_file_kind_is(const char* path, int mask);

// Remembers the domain and the path's file name (name and extension).
// 0, or -1 when the path is null or has no file name.
int drw_set_current(const char* domain, const char* path);
// Copies the current domain (at most dmax characters) and name (at most
// nmax) into buffers of dmax + 1 and nmax + 1 bytes.  0, or -1 when either
// is longer than its maximum (nothing copied).
int drw_get_current(char* domain, int dmax, char* name, int nmax);

// *time = the newest modification time of the library's source ("tss") and
// compiled ("tsc") files in <app>/<domain>/drw (domain and name in lower
// case, as drw_build_path names them) (a run-time host without
// drw_use_source_files: the copies "lso", "lco"); with host_flag the times
// come from host_file_time.  0, or -1 (time 0) when neither time could be
// had or domain or name is not a plain component.
int drw_library_time(const char* domain, const char* name, int64_t* time, int host_flag);

// Sets / reads the temporary-names switch of the companion writer.
void drw_set_temp_names(int flag);
int drw_temp_names(void);

// Closes both companion stream files when open.  0, or -1 when closing
// raised (the failure stays recorded in uException).
int drw_close_streams(void);

// The application directory of a drawing file's set change: drw_app_dir
// when path lies inside it, else the directory three levels above the file
// ("<app>/<domain>/drw/<name>"), else the file's own directory.
uString drw_set_app_dir(const char* path);

// Stages the drawing written to temp (under the temporary companion names,
// drw_temp_names) into set: temp to be renamed over path, and its script
// companions (the script layer's stage_script_files with the drawing's
// domain and name).  0, or -1 when a stage is refused (nothing is removed:
// osl_set_abort does).
int drw_stage_script_file(OslSet* set, DrawingRecord* drawing, const char* temp,
                          const char* path);

// Removes what a save under the temporary names left: the file temp and
// its temporary companions beside it (".ts", ".tc", ".tps", ".tpc", ".tls",
// ".tlc" in place of temp's extension); files only, never a directory, and
// a file that is not there is no error.
void drw_remove_temporaries(const char* temp);

// Puts the drawing written to temp and its companions in place of path and
// its companions as one set change (platform/os/osl_set.h, in the
// application of drw_set_app_dir): after a kill or a failure at any step
// the drawing and its companions are all the old ones or all the new ones
// (a kill is completed or undone by the next program that opens the
// application).  0, or -1 with errno: every file as before, temp and the
// temporary companions removed.
int drw_commit_script_file(DrawingRecord* drawing, const char* temp, const char* path);

// Runs the script scheduler (the script layer's run_scheduler) for up to
// slices slices under the library's exception guard; a failure is reported
// through host_report_error with "gro_erunscript".
void drw_run_scheduler(int slices);
