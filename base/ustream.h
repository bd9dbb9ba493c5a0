// uStreamFile: binary stream files with a CRC, a version and a file
// identifier; uErrorInfo: the error information record stored in them.
//
// A stream file holds records back to back after a 12-byte header; on disk
// the whole content is gzip-compressed (a file stored uncompressed is read
// as well). The uncompressed content, all integers little-endian:
//
//   offset 0  u32  CRC: low 16 bits the CRC-16/KERMIT (uCrc16) of every byte
//                  from offset 4 to the end; high 16 bits 0
//   offset 4  u32  version 0x00050000 (USF_VERSION)
//   offset 8  u32  identifier given by the writer
//   offset 12      the records (no count, no end marker)
//
// A string record is a u32 length n (no terminator) and the n bytes.
//
// While open, the content lives in an uncompressed working copy (a temporary
// file). Opening the same path again in the same direction continues the
// open stream, so each record writer may call open first. Closing a writer
// puts the CRC into the working copy and compresses it once onto the target
// through a temporary file in the target's directory that replaces it by
// rename; a failure leaves the previous target intact.
//
// Failures raise through uException, code -3:
//   gro_badfile (path)      missing or unreadable file, refused by the host,
//                           short read, failed write, failed close
//   gro_badfilecrc (path)   the CRC does not match the content
//   gro_badfilevrsn (path)  the version is not 0x00050000
//   gro_badfileid (path)    the identifier is not the expected one
// and code -2 with the key "nomem" when the path of a run-time host cannot
// be mapped. After any failure the stream is closed and its working copy
// removed.
#pragma once

#include <cstdint>

#include "base/ustring.h"

struct OsTempFile;

enum { USF_VERSION = 0x00050000 }; // format version of the header

// Directions of a stream.
enum {
    USF_WRITING = 0, // open for writing
    USF_READING = 1, // open for reading
    USF_NONE = -10,  // before the first open
};

class uStreamFile : public uObject {
public:
    uStreamFile() = default;
    uStreamFile(const uStreamFile&) = delete;
    uStreamFile& operator=(const uStreamFile&) = delete;
    // Removes a working copy still open without producing a file.
    ~uStreamFile() override;

    // Opens path for reading (reading != 0: loads and checks the header
    // against id) or writing (creates the working copy and its header).
    // Nothing when path is already open in the same direction.
    void open(int32_t id, const char* path, int reading);
    // Reads exactly n bytes (gro_badfile when fewer remain).
    void read(void* buffer, int n);
    // Bytes left to read before the end of the content; -1 when the stream
    // is closed or its position cannot be taken.
    int64_t remaining();
    // Reads a string record into target; a length 0 leaves target as it was;
    // the text is cut at a stored zero byte.
    void read_string(uString& target);
    // Appends n bytes (gro_badfile when open for reading or the write fails).
    void write(const void* bytes, int n);
    // Writes a string record of text (null: length 0).
    void write_string(const char* text);
    // Reading: removes the working copy. Writing: produces the file.
    // Nothing when closed.
    void close();

    const char* path() const { return path_.c_str(); }
    int direction() const { return direction_; }
    int is_open() const { return work_ != nullptr ? 1 : 0; }

private:
    [[noreturn]] void fail(const char* key);
    void discard();
    void load_and_check(int32_t id);
    void produce();
    uint32_t read_u32();

    int direction_ = USF_NONE;   // USF_READING, USF_WRITING, USF_NONE
    uString path_;               // the path of the last open
    OsTempFile* work_ = nullptr; // the uncompressed working copy, null when closed
};

class uErrorInfo : public uObject {
public:
    uErrorInfo() = default;
    uErrorInfo(const uErrorInfo& src) = default;
    uErrorInfo& operator=(const uErrorInfo& src) = default;
    ~uErrorInfo() override = default;

    uObject* clone() const override; // a new copy

    // Code -1, line -1, column 0 and the text (a failure caught from uException).
    void set_text(const char* text);
    // Code, line, column 0, empty text.
    void clear();
    // The record: code, line, column (4 bytes each), then the text as a string.
    void read(uStreamFile& stream);
    void write(uStreamFile& stream) const;

    int32_t code = 0;   // error code
    int32_t line = 0;   // line of the error
    int32_t column = 0; // column of the error
    uString text;       // error text
};
