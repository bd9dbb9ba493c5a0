// ugzip: the gzip copies shared by stream files (ustream.h) and drawing-file
// streams (gfs.h).
//
// Reading goes through zlib's gzip reader, which also passes a file stored
// uncompressed through unchanged. Writing compresses the whole content in
// one step (libdeflate, gzip framing), or through zlib's gzip writer when it
// is too large to hold (UGZ_WHOLE_LIMIT); both writers give the same bytes
// for the same content and level, whoever calls them.  Writing never
// truncates the target first: the compressed copy is made in a new
// temporary file (mkstemp) in the target's directory, flushed and synced,
// and then renamed over the target, so a failure leaves the previous file
// as it was.
#pragma once

#include <cstddef>
#include <cstdio>

struct OslReplace;

// Largest content compressed in one step.
enum { UGZ_WHOLE_LIMIT = 1 << 30 };

// Resolves an existing file name: path itself when it exists, else the path
// whose components match ignoring case. Writes it to out (size bytes).
// Returns 0 found, -1 not found.
int uResolveExisting(const char* path, char* out, std::size_t size);

// Result codes of uGunzipToFile.
enum {
    UGZ_OK = 0,        // copied
    UGZ_NOOPEN = -1,   // the file is missing or cannot be opened
    UGZ_READERR = -2,  // the compressed data could not be read
    UGZ_WRITEERR = -3, // a short write to out
};

// Copies the uncompressed content of the file at path (gzip or plain) into
// out, 64 KiB at a time, from out's current position. Returns UGZ_*.
int uGunzipToFile(const char* path, FILE* out);

// Seeks src to its start and writes its whole content gzip-compressed over
// target:
// through a temporary file in target's directory that takes the place of
// the target by rename (keeping an existing target's permissions). mode is
// the zlib writer mode ("wb" and the like). Returns 0, or -1 when any step
// failed (src cannot be flushed, sought back to its start or read to its
// end; a write, sync or rename of the copy failed); the temporary file is
// then removed and the target left as it was.
int uGzipReplace(FILE* src, const char* target, const char* mode);

// The compression level of a zlib writer mode ("wb5": 5; none given: 6, the
// default of zlib).
int uGzipLevel(const char* mode);

// Compresses n bytes in one step at level (0-9) as one gzip member and
// writes it to r's temporary file.  Returns 0, or -1 when memory runs out
// or the write fails.
int uGzipWholeOnto(OslReplace* r, const void* bytes, std::size_t n, int level);
