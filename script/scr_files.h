// scr_files: the script companion files of drawings and script libraries.
//
// A drawing file keeps, for each scripted object (TSO), only its GUI subs and
// its tag events (class data: the GUI subs record, then the tag-event
// record).  The source and the compiled code go into two companion stream
// files (base/ustream.h) beside the drawing, one record per scripted object
// in the order the drawing writes its objects; a script library is stored
// the same way with one record.  The companions are found by the extension
// family of the drawing's file name (graphics/drwname.h):
//
//   drawing or library   source  compiled  temporary source  temporary compiled
//   g drawing            gs      gc        ts                tc
//   gp drawing           gps     gpc       tps               tpc
//   script library tss   tss     tsc       tls               tlc
//
// and lie in the drw directory of the script's domain (lower-cased,
// drw_build_path).  The temporary names are used while drw_temp_names() is
// set, that is while the editor saves a drawing; the drawing's commit
// (drw_commit_script_file) then puts the temporaries in place together with
// the drawing, as one set change (scr_stage_script_files).  The stream header's identifier is the
// drawing's stamp (0 for a script library).  Strings are a u32 length and
// that many bytes; scalars little-endian.
//
// Source record (ScriptSource::write_binary / read_binary, scr_source.h):
//   key (the TSO's identifier), ":VORUDA2.2", "0x308", drawing name, object
//   name, the trimmed text with every byte complemented.  Older records lack
//   the marker and the version and are upgraded when read.
//
// Compiled record (ScriptObject::write_compiled / read_compiled):
//   1  key                                            string
//   2  error of the last compile: code, line, column  3 x i32, string
//   3  tag-variable count n                           u32
//   4  n x (54-byte TagRef, u16 dimension count,      56 bytes each
//      0xFFFF unknown)
//   5  referenced-object count m                      u32
//   6  m x the object's name                          string
//   7  compiled code (CompiledScript::write, scr_code.h)
//   8  only for a script library ("tss" drawing name): the TSO's flags  u32
//
// Referenced objects are looked up from the scripted object (the TSO's
// parent) with gobj_find_member_by_name.  A ROOT script names top-level
// objects, which do not exist yet when the ROOT's record is read: when a
// name is missing under the ROOT the names are kept (deferred_objects) and
// bound by scr_bind_deferred_objects once the whole drawing is read (the
// drawing module's check hook); a name still missing then fails.
//
// Failures of the ScriptObject members raise the library exception, code
// -3: gro_badfile (path) for a foreign record key, a referenced object that
// does not exist, a short read or a failed write; gro_badfilecrc,
// gro_badfilevrsn, gro_badfileid (path) from the container.  The TSO class
// procedure turns them into the script error box (scr_tso.h).
#pragma once

#include "base/ustring.h"

struct DrawingRecord;
struct OslSet;

// Stages the drawing's companions into set (platform/os/osl_set.h): for the
// source, then the compiled file, the temporary companion that belongs to
// old_path (the temporary drawing file), when it was written, is staged to
// be renamed to the final name of new_path; when it was not (the drawing
// has no scripts) a final companion that exists is to be removed with the
// set.  name is the drawing's file name (it chooses the family); domain is
// not used for the paths, which come from old_path and new_path.  0; -1
// when set is null, a path has no extension, name has no companion family
// or the set refuses a file (outside its application).  This is the
// script layer's entry stage_script_files (graphics/gupcall.h).
int scr_stage_script_files(OslSet* set, const char* domain, const char* name,
                           const char* old_path, const char* new_path);

// The companions alone as one set change of their own: scr_stage_script_files
// into a set of the application that holds new_path (drw_set_app_dir), then
// osl_set_commit.  0, or -1 (both companions as before).
int scr_rename_script_files(const char* domain, const char* name, const char* old_path,
                            const char* new_path);

// One companion (source set: the source file, else the compiled one).  The
// origin is old_path without its last extension, ".", the temporary
// companion extension of name; the target new_path without its last
// extension, ".", the final one.  An existing origin is put over the target
// by one atomic rename (fsync, rename, directory sync): 0, or -1 when it
// fails (the origin then stays, the target is as it was).  Without origin
// (the drawing has no scripts) a stale target is removed: 0, or -1 when it
// exists and cannot be removed.  -1 when a path has no extension or name
// has no companion family.
int scr_rename_companion_file(const char* domain, const char* name, const char* old_path,
                              const char* new_path, int source);

// Puts the files of the script library (domain, name) written under the
// temporary names ("tlc", "tls"; drw_temp_names) in place of its compiled
// and source files ("tsc", "tss"), in that order, each by one atomic rename
// (osl_replace_install).  A temporary file that was not written leaves its
// target as it is.  When a step fails, the files put in place before it
// (and the one whose rename went through but whose directory sync failed)
// are written back with their earlier content, byte for byte, a file that
// did not exist before is removed, and the temporary files are removed.
// 0; -1 when a step failed, a path cannot be built or an earlier file
// cannot be read to be kept.
int scr_install_library_files(const char* domain, const char* name);

// Removes the temporary files of the library (domain, name) that are there.
// 0; -1 when a path cannot be built or a file stays.
int scr_remove_library_temps(const char* domain, const char* name);

// Removes the companions of a drawing file: the extension after the first
// "." of its file name must be "g" or "gp" (any case) and is replaced by
// "gs" and "gc" (or "gps" and "gpc"); each file is removed when it exists.
// The paths are never cut.  0; -1 for a null or empty path, a path without
// file name or extension, another extension, or a removal that failed for
// another reason than a missing file.
int scr_remove_script_files(const char* path);

// out := path without its last extension (the "." and what follows it in
// the file name).  0, or -1 when the file name has no "." (out emptied).
int scr_strip_extension(const char* path, uString& out);

// Binds the referenced objects that the drawing's ROOT scripts left
// deferred while being read (see the top).  0; raises -3 gro_badfile (the
// compiled companion's path) for a name that is still missing (the names of
// that script are dropped).
int scr_bind_deferred_objects(DrawingRecord* drawing);
