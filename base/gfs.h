// gfs: the drawing-file stream.
//
// Binary drawing files and the class data of their objects are read and
// written through GfsFile records rather than plain files. A reader always
// goes through zlib's gzip reader, so compressed and uncompressed drawing
// files read alike. A writer writes an uncompressed temporary file (so the
// drawing writer can go back and rewrite the header last) that is copied,
// gzip-compressed, onto the target only at gfs_close: through a temporary
// file in the target's directory that replaces the target by rename, so a
// failed close leaves the previous file intact. A writer given up with
// gfs_abort leaves the target untouched. Results are codes, never exceptions; opening
// failures give null without a message (the caller reports them).
#pragma once

#include <cstddef>

struct OsTempFile;

// One open drawing-file stream (from gfs_open, freed by gfs_close).
struct GfsFile {
    void* reader;     // zlib gzip reader (gzFile) of a reader; null in a writer
    OsTempFile* temp; // uncompressed working file of a writer; null in a reader
    char mode[4];     // the mode text given at open; 'r' reader, 'w' writer
    char path[257];   // the path given at open; the writer's target
};

// Opens path. Mode texts: "rb" and "r+b" read (every reading mode opens the
// gzip reader with "rb"), "wb" writes (default compression; "wb1".."wb9"
// choose a level). Returns the new record, or null when the host refuses
// the path (host_file_denied), the file is missing or cannot be opened, the
// temporary file cannot be created, the mode is neither reading nor writing
// or longer than 3 characters, the path is longer than 256 characters, or
// memory runs out.
GfsFile* gfs_open(const char* path, const char* mode);

// Reads up to n bytes of uncompressed data. Returns the number read (fewer
// at the end, 0 at the end), -1 on a read error or for a writer.
int gfs_read(GfsFile* f, void* buffer, int n);

// Appends n bytes to a writer's temporary file. Returns n, or -1 when the
// write fails, n is 0 or less, or f is a reader.
int gfs_write(GfsFile* f, const void* bytes, int n);

// Writer: flushes, then moves in the temporary file (origin 0 start,
// 1 current, 2 end); 0, or -1 when the move fails. Reader: origin 1 with an
// offset of 0 or more skips that many bytes (0, or -1 on a read error; a
// skip past the end shows at the next read); other moves are accepted
// without moving and give 0. -1 for a null record.
int gfs_seek(GfsFile* f, long offset, int origin);

// Flushes a writer's temporary file: 0, or -1 when its error flag is set or
// f is a reader.
int gfs_flush(GfsFile* f);

// Reader: closes the gzip reader and frees the record; returns 0 when it
// closed, else the reader's close result. Writer: compresses the temporary
// file onto the target (keeping the old target on failure), removes the
// temporary file and frees the record; returns 0, or -1 when the copy
// failed. Null gives -1.
int gfs_close(GfsFile* f);

// Drops a stream without producing anything. Writer: the temporary file is
// closed and removed and the record freed; the target is not touched
// (a new target is not created, an old one keeps its content); returns 0, or
// -1 when closing the temporary file failed (it is removed all the same).
// Reader: as gfs_close. Null gives -1.
int gfs_abort(GfsFile* f);
