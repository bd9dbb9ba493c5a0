// tgefile: the tag edit work file.
//
// When a tag change reaches a task with its own tag-edit program, the tag
// edit engine (cfgdb/tge.h) tells the program what changes and where the
// task's references are through a work file "<task>.tei" in the
// application directory: a 556-byte header holding the tag before and after
// the change, then one 164-byte record per reference of the task, grouped
// by CT in the order of the task's CT entries.  The tag edit utility and
// the stand-in task programs read it with the reader below.
//
// Layout (all integers little-endian, texts NUL-terminated inside their
// fixed fields; bytes after a terminator carry no meaning and are written
// as zeros):
//   header   0  magic "TAGedit\0" (8)        8  version, i16 = 1
//           10  header size, i16 = 556      12  record size, i16 = 164
//           14  contents, u16 (1 new tag present, 2 old tag present)
//           16  change mask, u16 (low 16 bits of the TagChangeMask)
//           18  old tag, TagRecord (269)   287  new tag, TagRecord (269)
//   TagRecord: name 0 (33), domain 33 (9), type 42 (9), descr 51 (81),
//           default 132 (81), task 213 (17), dimensions 230 (17),
//           message length 247 (6), persistence 253 (7), change bits 260
//           (4), flags 264 (5)
//   record   0  XrefRecord (153): XREFNAME 0 (33), XREFDIMEN 33 (17),
//               XREFDOMAIN 50 (9), XREFTASK 59 (9), XREFCTNAME 68 (17),
//               XREFTBLNAM 85 (17), XREFRECID 102 (17), XREFCOLUMN 119
//               (17), XREFSUBRID 136 (17)
//           153 zero   154 CT id, i32   158 field id, i32 (-1: no field)
//           162 member flag, u16
// Records and header are encoded and decoded field by field.  A reader
// terminates every text field it decodes, whatever the file holds.
//
// Messages come from the catalogue "tgedit" (tge_msg) and are shown in the
// engine's "Error" box: nomem, tgef_create, tgef_write, tgef_open,
// tgef_read_inpf, tgef_ver_inpf, tgef_read (each with the path, "" for a
// handle whose file was never created or opened; a failed call of the
// system adds its cause, ": " and the system's text before the closing
// stop).  A work file that cannot be written whole is removed.
#pragma once

#include "cfgdb/tagdb.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct TagChange;
struct TgeTaskWork;

enum {
    TGEF_HEADER_SIZE = 556, // bytes of the header
    TGEF_RECORD_SIZE = 164, // bytes of a record
    TGEF_VERSION = 1,       // the only version read and written
    TGEF_HAS_NEW = 1,       // contents bit: the new tag is present
    TGEF_HAS_OLD = 2,       // contents bit: the old tag is present
    TGEF_OFF_OLD = 18,      // offset of the old tag in the header
    TGEF_OFF_NEW = 287,     // offset of the new tag in the header
    TGEF_PATH_SIZE = 512,   // buffer of a work file's path
};

// The header in memory.
struct TgeHeader {
    char magic[8];       // "TAGedit" and a zero byte
    int16_t version;     // 1
    int16_t header_size; // 556
    int16_t record_size; // 164
    uint16_t contents;   // TGEF_HAS_NEW | TGEF_HAS_OLD
    uint16_t mask;       // low 16 bits of the TagChangeMask
    TagRecord old_tag;   // the tag as it was
    TagRecord new_tag;   // the tag as it becomes
};

// One record in memory.
struct TgeRecord {
    XrefRecord xref;  // the reference
    int32_t ct_id;    // the referencing CT's AC id
    int32_t field_id; // the referencing column's id, -1 without FieldDesc
    uint16_t member;  // 1 for a reference to a member of the changed structure
};

// A work file: the header and the open file.
struct TagEditFile {
    TgeHeader header;                // the header
    FILE* file;                      // the open file, or null while closed
    char path[TGEF_PATH_SIZE];       // the file's path once created or opened, else ""
};

// Encoding and decoding, field by field.
void tge_header_to_bytes(const TgeHeader* header, unsigned char out[TGEF_HEADER_SIZE]);
void tge_header_from_bytes(TgeHeader* header, const unsigned char in[TGEF_HEADER_SIZE]);
void tge_record_to_bytes(const TgeRecord* record, unsigned char out[TGEF_RECORD_SIZE]);
void tge_record_from_bytes(TgeRecord* record, const unsigned char in[TGEF_RECORD_SIZE]);
void tge_tag_to_bytes(const TagRecord* tag, unsigned char out[TAGDB_RECORD_SIZE]);
void tge_tag_from_bytes(TagRecord* tag, const unsigned char in[TAGDB_RECORD_SIZE]);

// A zero-filled work file with magic, version 1, sizes 556 and 164 and each
// given record (null: absent) copied in with its contents bit.  Null after
// an "Error" box "nomem".
TagEditFile* tge_new_work_file(const TagRecord* new_tag, const TagRecord* old_tag);
// Creates the file ("wb") and writes the header.  0; -1 when the handle
// already has a file; -1 after "tgef_create" (path) when it cannot be
// created; -1 after "tgef_write" when the header is not written whole (the
// file is closed and removed).
int tge_create_work_file(TagEditFile* file, const char* path);
// Appends one 164-byte record.  0; -1 without open file; -1 after
// "tgef_write" when it is not written whole.
int tge_write_record(TagEditFile* file, const unsigned char record[TGEF_RECORD_SIZE]);
// Writes the work file of the task entry in the application directory:
// header from the request (both tags, its mask), one record per item.  On
// failure the file is removed and the entry's written flag cleared; on
// success it is set.  0 or -1.
int tge_write_work_file(TagChange* change, TgeTaskWork* task);
// Opens a work file for reading and checks its header ("tgef_open",
// "tgef_read_inpf" for less than 556 bytes, "tgef_ver_inpf" for another
// magic, version, header size or record size).  The file positioned on
// its first record, or null after the message.
TagEditFile* tge_open_work_file(const char* path);
// Moves to the first record and reads it.  0; -2 no record; -1 after
// "tgef_read".
int tge_read_record_at(TagEditFile* file, unsigned char record[TGEF_RECORD_SIZE]);
// Reads the next record.  0; -2 at the end of the file; -1 after
// "tgef_read" (no open file, or a part of a record).
int tge_read_record(TagEditFile* file, unsigned char record[TGEF_RECORD_SIZE]);
// Closes the file when open.  0, or -1 when closing fails.
int tge_close_work_file(TagEditFile* file);
// Closes and frees; null allowed.
void tge_free_work_file(TagEditFile* file);

// The catalogue text of a key; loads the catalogue "tgedit" on the first
// call of the process.
const char* tge_msg(const char* key);
