// bid: build identification files.
//
// An installation and an application each carry a small text file naming
// the release they belong to: qvbuild.id in the installation root and
// qvapp.id in the application directory.  This module reads and writes such
// files into a BuildIdRec, locates the installation's file, and builds the
// display texts (product, release, cycle) from the keys of the message
// catalogue "build_id", which it loads (again) whenever the message language
// has changed since its last use.  The tag database compares the release
// major numbers of the two files.
//
// File format: one field a line, "Key: value", lines of at most 79
// characters:
//   Product: text          OS: text             Stage: a stage key
//   Release: 7.1.2         Cycle: 03.04         Years_Copyright: text
//   Build_Type: a build-type key
// Reading: trailing white space is cut, empty lines and lines beginning "*"
// are skipped; the key is what stands before the first blank, the value what
// follows that one blank; only the key's first letter counts, in either case
// (B, C, O, P, R, S, Y).  A key that ends in ":" with nothing after it has
// an empty value (the form an empty text is written in, once its blank is
// cut).  Any other line without a blank, or with another first letter, is a
// parse error.  Texts are cut to their fields; stage and build
// type must be one of the keys exactly (else 0); numbers are read like
// "%hd.%hd.%hd" and "%hd.%hd" (parts missing from the text stay unchanged).
//
// Error state (one per process, reset by every read, write and locate):
// BID_ERR_*.  When a message buffer is set (bid_set_message_buffer) the text
// of each error is written into it: BID_NOMEMORY; BID_NOFILE, BID_READERR,
// BID_WRITEERR, BID_CREFILE with the path; BID_PRSERR with the path and the
// offending line.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    BID_MAGIC = 0x747,    // magic of a valid record
    BID_OS_MAX = 20,      // characters of the OS field
    BID_YEARS_MAX = 11,   // characters of the years field
    BID_PRODUCT_MAX = 20, // characters of the product field
    BID_PATH_SIZE = 128,  // path buffer of the read and write operations
    BID_LINE_MAX = 79,    // longest line of a file
    BID_TYPE_COUNT = 8,   // build-type keys
    BID_STAGE_COUNT = 5,  // stage keys
};

// Error states.
enum {
    BID_ERR_NONE = 0,     // no error
    BID_ERR_NOMEMORY = 1, // out of memory
    BID_ERR_NOFILE = 2,   // the file cannot be found or opened
    BID_ERR_READ = 3,     // reading failed
    BID_ERR_PARSE = 4,    // a line does not parse
    BID_ERR_WRITE = 5,    // writing failed
    BID_ERR_CREATE = 6,   // the file cannot be created
};

// Build types (index into the build-type keys BID_UNKNOWN .. BID_QVAPP).
enum {
    BID_TYPE_UNKNOWN = 0,     // BID_UNKNOWN
    BID_TYPE_INSTALL = 1,     // BID_INSTALL
    BID_TYPE_SYSTEM = 2,      // BID_SYSTEM
    BID_TYPE_OPTION = 3,      // BID_OPTION
    BID_TYPE_SUPPLEMENT = 4,  // BID_SUPPLEMENT
    BID_TYPE_CORRECTIONS = 5, // BID_CORRECTIONS
    BID_TYPE_RUNNING = 6,     // BID_RUNNING
    BID_TYPE_QVAPP = 7,       // BID_QVAPP
};

// Stages (index into the stage keys BID_UNKREL .. BID_PRODUCTION).
enum {
    BID_STAGE_UNKNOWN = 0,     // BID_UNKREL
    BID_STAGE_DEVELOPMENT = 1, // BID_DEVELOPMENT
    BID_STAGE_ALPHA = 2,       // BID_ALPHA
    BID_STAGE_BETA = 3,        // BID_BETA
    BID_STAGE_PRODUCTION = 4,  // BID_PRODUCTION
};

// A build identification (70 bytes, fields in this order).
struct BuildIdRec {
    int16_t magic;         // BID_MAGIC while valid, 0 once freed
    int16_t build_type;    // BID_TYPE_*
    int16_t stage;         // BID_STAGE_*
    int16_t release_major; // release numbers
    int16_t release_minor;
    int16_t release_patch;
    int16_t cycle_first; // cycle numbers
    int16_t cycle_second;
    char os[21];      // operating system, at most 20 characters
    char years[12];   // copyright years, at most 11 characters
    char product[21]; // product, at most 20 characters; also a message key
};

// ---- Records ------------------------------------------------------------------

// A cleared record with magic (gobj_mem_alloc), or null (BID_ERR_NOMEMORY).
BuildIdRec* bid_new(void);

// Clears the magic and frees a record of bid_new; null and records without
// magic are ignored.
void bid_free(BuildIdRec* rec);

// ---- Files --------------------------------------------------------------------

// Reads the file located by bid_locate_file(name) into rec (a new record when
// rec is null).  Returns the record, or null on error: the error state is
// set (BID_ERR_NOFILE, BID_ERR_READ, BID_ERR_PARSE, BID_ERR_NOMEMORY) and a
// record made by the call is freed.  Null also for a given record without magic.
BuildIdRec* bid_read(BuildIdRec* rec, const char* name);

// Writes rec to the file located by bid_locate_file(name), through a
// temporary file beside it that replaces the file at the end (the old file
// survives a failure).  Returns the error state: BID_ERR_NONE,
// BID_ERR_CREATE cannot create, BID_ERR_WRITE write error, BID_ERR_NOFILE
// path not found, BID_ERR_NOMEMORY memory; -1 for a record without magic.
int bid_write(const BuildIdRec* rec, const char* name);

// Writes the path of a build identification file into out (size bytes,
// terminated, native "/" form):
//   - a name beginning "//", "\\" or a drive letter with ":/" or ":\" is
//     taken as it stands (the drive letter dropped);
//   - another name is taken below the installation root (QVROOT, default
//     "/qvroot"; an absolute name replaces it); when it names an existing
//     directory, qvbuild.id in that directory; a name without a point gets
//     the extension "id";
//   - no name: qvbuild.id found along QVPATH, else in the installation root.
// Returns out, or null (out null, out of memory: BID_ERR_NOMEMORY; a path
// that does not fit: BID_ERR_NOFILE).
char* bid_locate_file(char* out, const char* name, size_t size);

// The error state of the last read, write or locate.
int bid_error(void);

// Sets the buffer (size bytes, null for none) that receives error texts.
void bid_set_message_buffer(char* buf, size_t size);

// ---- Fields -------------------------------------------------------------------

// Getters: the field, 0 for an invalid record.
int16_t bid_build_type(const BuildIdRec* rec);
int16_t bid_stage(const BuildIdRec* rec);
int16_t bid_release_major(const BuildIdRec* rec);
int16_t bid_release_minor(const BuildIdRec* rec);
int16_t bid_release_patch(const BuildIdRec* rec);
int16_t bid_cycle_first(const BuildIdRec* rec);
int16_t bid_cycle_second(const BuildIdRec* rec);

// Setters: invalid records are ignored.
void bid_set_build_type(BuildIdRec* rec, int16_t value);
void bid_set_stage(BuildIdRec* rec, int16_t value);
void bid_set_release_major(BuildIdRec* rec, int16_t value);
void bid_set_release_minor(BuildIdRec* rec, int16_t value);
void bid_set_release_patch(BuildIdRec* rec, int16_t value);
void bid_set_cycle_first(BuildIdRec* rec, int16_t value);
void bid_set_cycle_second(BuildIdRec* rec, int16_t value);

// Copy a text field into out (size bytes, terminated).  Return out, or null
// for an invalid record, a null out or a size of 0.
char* bid_os(const BuildIdRec* rec, char* out, size_t size);
char* bid_product(const BuildIdRec* rec, char* out, size_t size);
char* bid_years(const BuildIdRec* rec, char* out, size_t size);

// "major.minor.patch" ("%ld.%ld.%ld") and "first.second" ("%02ld.%02ld")
// into out (size bytes).  Return out, or null as above.
char* bid_release(const BuildIdRec* rec, char* out, size_t size);
char* bid_cycle(const BuildIdRec* rec, char* out, size_t size);

// The key of the record's build type or stage into out; an invalid record
// or an index outside the table gives BID_UNKNOWN or BID_UNKREL.  Return
// out, or null for a null out or size 0.
char* bid_type_key(const BuildIdRec* rec, char* out, size_t size);
char* bid_stage_key(const BuildIdRec* rec, char* out, size_t size);

// ---- Display texts --------------------------------------------------------------

// The catalogue text of the build-type or stage key of index; an index
// outside the table gives the text of BID_UNKNOWN or BID_UNKREL.  The text
// belongs to the catalogue.
const char* bid_type_text(int index);
const char* bid_stage_text(int index);

// New texts (gobj_mem_alloc; free with gobj_mem_free), null when out of
// memory:
//   bid_product_text: the catalogue text of the record's product used as a
//     key, or of BID_QVROOTSYS without a valid record;
//   bid_release_text: BID_RELEASE formatted with the stage text, the release
//     ("7.1.2") and the catalogue text of the OS field used as a key; without
//     a valid record with the text of BID_PRODUCTION, "?.?.?" and "????";
//   bid_cycle_text: BID_CS formatted with the cycle ("03.04"), or "00.00".
char* bid_product_text(const BuildIdRec* rec);
char* bid_release_text(const BuildIdRec* rec);
char* bid_cycle_text(const BuildIdRec* rec);
