// drwfile: binary drawing files.
//
// A drawing is stored as one binary drawing file, written gzip-compressed
// and read whether compressed or not (base/gfs.h): a 52-byte header (magic
// "GOBJ") followed by the records of the top-level objects, ROOT first.  An
// object record is, little-endian and without padding:
//
//   16 bytes   class name (the class entry's name, zero padded)
//   100 bytes  object header: id char[16], rect 4 x i32, fill 4 x u32,
//              line 4 x i32, origin x, y i32, rotation i32, layer i16,
//              2 bytes, flags u32, name char[16]
//              (files of minor version below 5: the first 80 bytes and the
//              flags as an i16; the reader sign-extends the flags and makes
//              the name a copy of the id with a leading "#" turned into "h")
//   4 bytes    i32 attached count, only when the flags have any of 0x10110
//   ...        class data (message 11 writes it, message 10 reads it)
//   ...        the attached objects, each a full record (same condition)
//
// The header (GobjHeader) is given below field by field.  The writer always
// writes major 3, minor 8; the drawing's version word keeps (major << 8) +
// minor of the file read, and class procedures choose older stored forms by
// its minor version.  Every fill, fill background and line colour read is
// masked to 7 bits.
//
// Run-time copies: a run-time host (program kind 0) that has not set
// drw_use_source_files reads the published copy "go" of a drawing file "g";
// drw_make_copies publishes "go", "gso", "gco" (drawing and companions) or
// "lso", "lco" (script library), keeping the modification times.
//
// A load that fails records its cause, readable with drw_load_cause until
// the calling thread's next load: a message key of the catalogue "gobj" (its
// text formats the file with "%s") and the file concerned.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/drw.h"
#include "graphics/gobj.h"

struct GfsFile;

// Sizes of the stored parts.
enum {
    GOBJ_HEADER_SIZE = 52,      // file header
    GOBJ_CLASS_NAME_SIZE = 16,  // class name ahead of each record
    GOBJ_OBJ_HEADER_SIZE = 100, // object header, minor 5 and above
    GOBJ_OBJ_HEADER_OLD = 82,   // object header, minor below 5
    GOBJ_MAX_NESTING = 200,     // deepest attached / member nesting read
};

// The 52-byte file header, little-endian.
struct GobjHeader {
    char magic[4];         // 0: "GOBJ"
    int16_t major;         // 4: major version, 3 written, 2 or 3 read
    int16_t minor;         // 6: minor version, 8 written
    int32_t fixed100;      // 8: 100, not used
    uint32_t flags;        // 12: window flag 0x40000000, ROOT flags 0x800, 0x2000, 0x80
    int32_t count;         // 16: number of top-level records (ROOT included), at least 1
    uint32_t header_size;  // 20: 52; smaller: the bytes from there on count as zero
    int16_t design_width;  // 24: design width
    int16_t design_height; // 26: design height
    int16_t header_word;   // 28: the drawing's header word
    int16_t fixed3;        // 30: 3, not used
    int32_t stamp;         // 32: drawing stamp
    char name[16];         // 36: drawing name (info block), zero padded
};

// Header flag bits.
enum {
    GOBJ_H_UNRESOLVED = 0x2000, // template variables not resolved (refused in run mode)
    GOBJ_H_SCRIPT_ERROR = 0x80, // a script failed to compile (refused in run mode)
    GOBJ_H_SCRIPTED = 0x800,    // the drawing holds scripted objects
    GOBJ_H_WINDOW = 0x40000000, // the drawing's stored window flag
};

// Results of drw_load and drw_load_static.
enum DrwLoadResult {
    DRW_OK = 0,
    DRW_E_FAIL = -1,       // not opened, bad header, wrong stamp, a record not read, ...
    DRW_E_UNRESOLVED = -4, // run mode: header flag 0x2000
    DRW_E_OLD = -5,        // a "GOBJ" file of major version 0 or 1 (older incompatible form)
    DRW_E_VERSION = -6,    // a "GOBJ" file of major version above 3
    DRW_E_SCRIPT = -7,     // run mode: header flag 0x80 (not drw_load_static)
};

// Header bytes <-> record, field by field.
void drw_header_from_bytes(GobjHeader* h, const uint8_t in[GOBJ_HEADER_SIZE]);
void drw_header_to_bytes(const GobjHeader* h, uint8_t out[GOBJ_HEADER_SIZE]);

// Causes of a failed load (DrwLoadCause::key), keys of the catalogue "gobj"
// whose texts format the file with "%s":
//   ARG         no drawing or no path (file "")
//   OPEN        the file cannot be opened
//   SHORT       shorter than its 52-byte header
//   MAGIC       no "GOBJ" at its start
//   COUNT       a record count below 1
//   STAMP       not the stamp demanded
//   UNRESOLVED  run mode: header flag 0x2000
//   SCRIPT_FLAG run mode: header flag 0x80
//   OLD         major version 0 or 1
//   VERSION     major version above 3
//   MEMORY      the tag table of the load cannot be made
//   RECORD      an object record cannot be read
//   SCRIPTS     the script check after the load failed
//   LIBRARY     the script library cannot be read
//   LIB_RUNTIME a run-time host loads no library source
inline constexpr const char* DRW_CAUSE_ARG = "DRW_BADARG";
inline constexpr const char* DRW_CAUSE_OPEN = "DRW_NOOPEN";
inline constexpr const char* DRW_CAUSE_SHORT = "DRW_SHORTHDR";
inline constexpr const char* DRW_CAUSE_MAGIC = "DRW_NOTGOBJ";
inline constexpr const char* DRW_CAUSE_COUNT = "DRW_NORECORDS";
inline constexpr const char* DRW_CAUSE_STAMP = "DRW_BADSTAMP";
inline constexpr const char* DRW_CAUSE_UNRESOLVED = "DRW_UNRESOLVED";
inline constexpr const char* DRW_CAUSE_SCRIPT_FLAG = "DRW_SCRIPTFLAG";
inline constexpr const char* DRW_CAUSE_OLD = "DRW_OLDFORM";
inline constexpr const char* DRW_CAUSE_VERSION = "DRW_NEWFORM";
inline constexpr const char* DRW_CAUSE_MEMORY = "DRW_NOMEM";
inline constexpr const char* DRW_CAUSE_RECORD = "DRW_BADRECORD";
inline constexpr const char* DRW_CAUSE_SCRIPTS = "DRW_SCRIPTCHECK";
inline constexpr const char* DRW_CAUSE_LIBRARY = "DRW_LIBREAD";
inline constexpr const char* DRW_CAUSE_LIB_RUNTIME = "DRW_LIBRUNTIME";

// The cause of the calling thread's last failed load.
struct DrwLoadCause {
    const char* key;  // a DRW_CAUSE_* key; "" when the last load succeeded (or none ran)
    const char* file; // the file concerned: the copy read when a run-time copy was chosen
};

// ---------------------------------------------------------------------------
// Object records and lists

// Writes one object record of obj (see the top).  With the flag mask, the
// attached count written is the length of the attached list, which then
// also becomes obj's attached count.  Returns 0, or -1 on a short write, a
// class procedure giving 0 for message 11, or a failure among the attached
// records.
int gobj_write_record(DrawingRecord* drawing, GfsFile* f, ObjRecord* obj);

// Reads one object record into a new object (created by its class name; an
// unknown name gives DUMMY).  Outside run mode an id "#n" raises the
// drawing's last object number to n when larger and an empty id sets the
// drawing's flag 0x4.  The parent is set, message 10 sent, the attached
// records read (the count becomes the number kept).  Returns the object, or
// null on a short read, a refused message 10, a negative attached count,
// nesting deeper than GOBJ_MAX_NESTING or a failed attached record (the
// object and what was attached to it are destroyed).
ObjRecord* gobj_read_record(DrawingRecord* drawing, ObjRecord* parent, GfsFile* f);

// Reads count records with parent into the sibling list *head (appended);
// DUMMY records are destroyed and not counted; the others get their three
// colours masked with 0x7f.  Returns the number kept, or -1 at the first
// record that cannot be read (the records read so far stay linked).
int gobj_read_list(DrawingRecord* drawing, GfsFile* f, ObjRecord* parent, ObjRecord** head,
                   int count);

// Writes the records of the sibling list from first.  Returns their number,
// or -1 at the first failure.
int gobj_write_list(DrawingRecord* drawing, GfsFile* f, ObjRecord* first);

// ---------------------------------------------------------------------------
// Drawings

// Loads a drawing file into drawing (closed first when it holds objects):
// current drawing remembered, library source files ("tss") handed to the
// library reader, header checked (demanded stamp unless -1), header fields
// stored, the top-level records read, template variables gathered, scripts
// checked, tag values delivered.  The object count becomes the number of
// top-level objects kept.  Returns 0 or a DrwLoadResult code; on a record
// failure the objects read so far stay in the drawing.  The file read (the
// path or its run-time copy) is chosen once.  While the records are read,
// drawing->load_tags is the load's tag subscription table (animation reads,
// run-time task id -1): what class procedures subscribe there gets its value
// after the scripts are checked, with the painted flag off.  Every failure
// records its cause (drw_load_cause).
int drw_load(DrawingRecord* drawing, const char* domain, const char* path, int32_t stamp);

// drw_load without library branch, path copy, script check, run-time steps
// or closing of the companion streams, refusing only 0x2000 in run mode;
// every attached object is dropped after reading (drw_strip_attached).
// Causes are recorded as by drw_load.
int drw_load_static(DrawingRecord* drawing, const char* domain, const char* path, int32_t stamp);

// Destroys the attached objects of every object of the drawing (COMPOSITE
// members included).
void drw_strip_attached(DrawingRecord* drawing);

// Writes the drawing to path: the header (magic, and the number of
// top-level objects as the record count), every top-level record (ROOT
// first), companion streams closed.  The file is compressed as it is
// written into a temporary file in the target's directory (fsync, rename
// at the end): on any failure (also a record that cannot be written, or a
// companion stream that cannot be closed) the target keeps its previous
// content.  A library drawing goes to the library
// writer.  Returns 0, or -1 (also for a drawing without objects, whose file
// no reader would accept).
int drw_save(DrawingRecord* drawing, const char* path);

// ---------------------------------------------------------------------------
// Files and run-time copies

// The cause recorded by the calling thread's last drw_load or
// drw_load_static (valid until its next load).
DrwLoadCause drw_load_cause(void);

// The file a drawing load reads: the "go" copy of a "g" path for a run-time
// host without drw_use_source_files, else the path itself.  Empty for null.
std::string drw_read_path(const char* path);

// Opens the file a drawing load reads (drw_read_path): a GfsFile reader, or
// null.
GfsFile* drw_open_read(const char* path);

// *time = the modification time of the file drw_open_read would open:
// 0, or -1 and 0 when it does not exist.
int drw_file_time(const char* path, int64_t* time);

// Copies existing to new_path keeping its modification time and mode
// (temporary file in the target directory, fsync, then rename; with
// fail_if_exists set an existing target is kept and the copy fails).
// Returns 0 or -1.
int drw_copy_file(const char* existing, const char* new_path, int fail_if_exists);

// For a drawing file ("g") or library source ("tss"): 0 when the run-time
// copy ("go", "lso") and the file both exist with equal modification times,
// else -1 (also for any other extension).
int drw_copies_current(const char* path);

// Publishes the run-time copies (after drw_remove_copies): "g" -> "go"
// (required), "gs" -> "gso" and "gc" -> "gco" when those exist; "tss" ->
// "lso" and "tsc" -> "lco" (both required).  0, or -1 on any failure or
// another extension.
int drw_make_copies(const char* path);

// Removes the run-time copies that exist; 0, or -1 at the first failed
// removal or for another extension.
int drw_remove_copies(const char* path);
