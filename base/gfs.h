// gfs: the drawing-file stream.
//
// Binary drawing files and the class data of their objects are read and
// written through GfsFile records rather than plain files.  Compressed and
// uncompressed drawing files read alike.  A reader of a file up to
// GFS_WHOLE_LIMIT bytes reads it whole and inflates it in one step
// (libdeflate; the gzip trailer gives the size) into one buffer it hands
// out from; any file that this cannot take (larger, several gzip members,
// trailing bytes, damage) is read through zlib's gzip reader in large
// pieces (GFS_READ_BUFFER) instead, so every file gives exactly the bytes,
// and the same errors, that zlib's reader gives.  A writer keeps what it is
// given in memory and deflates it in one step at gfs_close (gzip, the level
// of its mode); past GFS_WHOLE_LIMIT bytes it goes over to compressing as
// it comes (zlib's gzip writer).  Either way the stream goes to a temporary
// file in the target's directory (the atomic replace of platform/os/osl.h)
// that is synced and renamed over the target only at gfs_close, so a failed
// write or close leaves the previous file intact.  A writer only appends:
// it cannot go back (gfs_seek).  A writer given up with gfs_abort leaves
// the target untouched.  Results are codes, never exceptions; opening
// failures give null without a message (the caller reports them).
#pragma once

#include <cstddef>
#include <cstdint>

struct OslReplace;

// Bytes a reader takes from the gzip reader at a time.
enum { GFS_READ_BUFFER = 65536 };
// Largest file (compressed, for a reader) or uncompressed stream (for a
// writer) handled in one piece.
enum { GFS_WHOLE_LIMIT = 1 << 30 };

// One open drawing-file stream (from gfs_open, freed by gfs_close).
struct GfsFile {
    void* reader;        // zlib gzip reader (gzFile) of a reader; null when read whole, and in a writer
    unsigned char* buf;  // a reader's buffer of GFS_READ_BUFFER bytes, or the whole
                         // uncompressed file; a writer's bytes kept for one deflate
    int buf_pos;         // next unread byte of buf
    int buf_end;         // bytes held in buf
    int buf_size;        // a writer's room in buf
    int read_error;      // 1 after the gzip reader failed (every later read gives -1)
    void* writer;        // zlib gzip writer (gzFile) once a writer streams; null before and in a reader
    OslReplace* out;     // a writer's replace of the target (temporary file); null in a reader
    int write_error;     // 1 after a failed write (the close then fails)
    int64_t written;     // uncompressed bytes a writer was given so far
    char mode[4];        // the mode text given at open; 'r' reader, 'w' writer
    char path[257];      // the path given at open; the writer's target
};

// Opens path. Mode texts: "rb" and "r+b" read (every reading mode opens the
// gzip reader with "rb"), "wb" writes (default compression; "wb1".."wb9"
// choose a level). Returns the new record, or null when the host refuses
// the path (host_file_denied), the file is missing or cannot be opened, the
// temporary file beside a writer's target cannot be created (its directory
// is missing or not writable), the mode is neither reading nor writing or
// longer than 3 characters, the path is longer than 256 characters, or
// memory runs out.
GfsFile* gfs_open(const char* path, const char* mode);

// Reads up to n bytes of uncompressed data. Returns the number read (fewer
// at the end, 0 at the end), -1 on a read error (when nothing was read in
// this call; the bytes before an error are given first) or for a writer.
int gfs_read(GfsFile* f, void* buffer, int n);

// Compresses n bytes onto a writer's temporary file. Returns n, or -1 when
// the write fails (the close then fails too), n is 0 or less, or f is a
// reader.
int gfs_write(GfsFile* f, const void* bytes, int n);

// Writer: a move to where it already is (origin 0 start, 1 current, 2 end)
// gives 0; any other move -1 (a writer cannot go back or leave a gap).
// Reader: origin 1 with an offset of 0 or more skips that many bytes (0, or
// -1 on a read error; a skip past the end shows at the next read); other
// moves are accepted without moving and give 0. -1 for a null record.
int gfs_seek(GfsFile* f, long offset, int origin);

// Writer: 0, or -1 after a failed write (the compressed stream is not
// flushed: that would change the file's bytes). -1 for a reader.
int gfs_flush(GfsFile* f);

// Reader: closes the gzip reader and frees the record; returns 0 when it
// closed, else the reader's close result. Writer: ends the compressed
// stream and, unless a write failed or the host now refuses the path, syncs
// the temporary file and renames it over the target (keeping an existing
// target's permissions); the record is freed. Returns 0, or -1 when any of
// that failed: the temporary file is then removed and the target left as it
// was. Null gives -1.
int gfs_close(GfsFile* f);

// Drops a stream without producing anything. Writer: the temporary file is
// closed and removed and the record freed; the target is not touched
// (a new target is not created, an old one keeps its content); returns 0, or
// -1 when closing the compressed stream failed (the file is removed all the
// same). Reader: as gfs_close. Null gives -1.
int gfs_abort(GfsFile* f);
