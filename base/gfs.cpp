// Drawing-file streams: whole-buffer gzip (libdeflate) where the file fits,
// zlib's buffered gzip reader and streaming writer where it does not.
#include "base/gfs.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/host.h"
#include "base/mem.h"
#include "base/ugzip.h"
#include "platform/os/osl.h"

namespace {

gzFile reader_of(GfsFile* f) {
    return static_cast<gzFile>(f->reader);
}
gzFile writer_of(GfsFile* f) {
    return static_cast<gzFile>(f->writer);
}

bool is_reader(const GfsFile* f) {
    return f != nullptr && f->mode[0] == 'r';
}
bool is_writer(const GfsFile* f) {
    return f != nullptr && f->mode[0] == 'w';
}

// Reads the file of descriptor fd whole into a new block (*size bytes;
// one byte at least allocated).  Null when it is not a regular file, is
// larger than GFS_WHOLE_LIMIT, or cannot be read.
unsigned char* read_whole_file(int fd, size_t* size) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > GFS_WHOLE_LIMIT) {
        return nullptr;
    }
    size_t n = static_cast<size_t>(st.st_size);
    auto* bytes = static_cast<unsigned char*>(std::malloc(n > 0 ? n : 1));
    size_t done = 0;
    while (bytes != nullptr && done < n) {
        ssize_t got = ::read(fd, bytes + done, n - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) { // an error, or the file shrank under us
            std::free(bytes);
            return nullptr;
        }
        done += static_cast<size_t>(got);
    }
    *size = n;
    return bytes;
}

// Asks for large pages under a large block (fewer page faults while it is
// first written); a refusal changes nothing.
void ask_huge_pages(void* block, size_t n) {
    const uintptr_t huge = 2u << 20;
    if (block == nullptr || n < 4 * huge) {
        return;
    }
    uintptr_t from = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(block) + n) & ~(huge - 1);
    if (to > from) {
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
}

// The uncompressed bytes of one gzip member filling all of in (n bytes),
// inflated in one step into a new block of the size its trailer gives; null
// when in is anything else (several members, trailing bytes, damage, a
// size over GFS_WHOLE_LIMIT): zlib's reader then decides what it gives.
unsigned char* inflate_whole(const unsigned char* in, size_t n, size_t* out_size) {
    if (n < 18) { // header and trailer
        return nullptr;
    }
    size_t isize = static_cast<size_t>(in[n - 4]) | static_cast<size_t>(in[n - 3]) << 8 |
                   static_cast<size_t>(in[n - 2]) << 16 | static_cast<size_t>(in[n - 1]) << 24;
    if (isize > GFS_WHOLE_LIMIT) {
        return nullptr;
    }
    auto* out = static_cast<unsigned char*>(std::malloc(isize > 0 ? isize : 1));
    ask_huge_pages(out, isize);
    libdeflate_decompressor* d = out != nullptr ? libdeflate_alloc_decompressor() : nullptr;
    size_t used = 0, made = 0;
    bool ok = d != nullptr &&
              libdeflate_gzip_decompress_ex(d, in, n, out, isize, &used, &made) ==
                  LIBDEFLATE_SUCCESS &&
              used == n && made == isize;
    libdeflate_free_decompressor(d);
    if (!ok) {
        std::free(out);
        return nullptr;
    }
    *out_size = isize;
    return out;
}

// Takes the whole file name into f's buffer when it can be (a plain file is
// its own bytes, as zlib's reader gives them); false when zlib's reader must
// read it.
bool open_whole(GfsFile* f, const char* name) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size_t n = 0;
    unsigned char* in = read_whole_file(fd, &n);
    ::close(fd);
    if (in == nullptr) {
        return false;
    }
    unsigned char* data = nullptr;
    size_t size = 0;
    if (n >= 2 && in[0] == 0x1F && in[1] == 0x8B) {
        data = inflate_whole(in, n, &size);
        std::free(in);
    } else if (n >= 2) {
        data = in;
        size = n;
    } else {
        std::free(in); // too short to tell: zlib's reader decides
    }
    if (data == nullptr) {
        return false;
    }
    f->buf = data;
    f->buf_end = static_cast<int>(size);
    return true;
}

// Opens the reader: the whole file in one buffer, else zlib's gzip reader
// and its buffer. zlib refuses modes holding '+', so every reading mode is
// opened as "rb".
bool open_reader(GfsFile* f) {
    char name[4096];
    if (host_file_denied(f->path) != 0 || uResolveExisting(f->path, name, sizeof name) != 0) {
        return false;
    }
    if (open_whole(f, name)) {
        return true;
    }
    f->buf = static_cast<unsigned char*>(std::malloc(GFS_READ_BUFFER));
    if (f->buf == nullptr) {
        return false;
    }
    gzFile gz = gzopen(name, "rb");
    if (gz == nullptr) {
        std::free(f->buf);
        f->buf = nullptr;
        return false;
    }
    f->reader = gz;
    return true;
}

// Starts the replace of the target; the bytes are kept in memory until the
// close or until they pass GFS_WHOLE_LIMIT (start_stream).
bool open_writer(GfsFile* f) {
    if (host_file_denied(f->path) != 0) {
        return false;
    }
    auto* r = new (std::nothrow) OslReplace;
    if (r == nullptr) {
        return false;
    }
    if (osl_replace_begin(r, f->path, OSL_MODE_DEFAULT, OSL_REPLACE_KEEP_MODE) != 0) {
        delete r;
        return false;
    }
    f->out = r;
    return true;
}

// Goes over to zlib's gzip writer on the temporary file (a descriptor of its
// own, closed by the gzip writer), giving it the bytes kept so far.  0 or -1.
int start_stream(GfsFile* f) {
    int gfd = ::dup(f->out->fd);
    gzFile gz = gfd >= 0 ? gzdopen(gfd, f->mode) : nullptr;
    if (gz == nullptr) {
        if (gfd >= 0) {
            ::close(gfd);
        }
        return -1;
    }
    f->writer = gz;
    int kept = f->buf_end;
    int wrote = kept > 0 ? gzwrite(gz, f->buf, static_cast<unsigned>(kept)) : 0;
    std::free(f->buf);
    f->buf = nullptr;
    f->buf_end = f->buf_size = 0;
    return wrote == kept ? 0 : -1;
}

// Keeps n more bytes of a writer in memory (the room doubling); -1 when
// memory runs out.
int keep_bytes(GfsFile* f, const void* bytes, int n) {
    if (f->buf_size - f->buf_end < n) {
        size_t want = static_cast<size_t>(f->buf_end) + static_cast<size_t>(n);
        size_t room = f->buf_size > 0 ? static_cast<size_t>(f->buf_size)
                                      : static_cast<size_t>(GFS_READ_BUFFER);
        while (room < want) {
            room *= 2;
        }
        if (room > GFS_WHOLE_LIMIT) {
            room = GFS_WHOLE_LIMIT;
        }
        auto* grown = static_cast<unsigned char*>(std::realloc(f->buf, room));
        if (grown == nullptr) {
            return -1;
        }
        f->buf = grown;
        f->buf_size = static_cast<int>(room);
    }
    std::memcpy(f->buf + f->buf_end, bytes, static_cast<size_t>(n));
    f->buf_end += n;
    return 0;
}

// Refills an empty reader buffer: bytes now held, 0 at the end, -1 on a
// read error (remembered).
int refill(GfsFile* f) {
    if (f->reader == nullptr) {
        return 0; // the whole file was in the buffer
    }
    f->buf_pos = 0;
    f->buf_end = 0;
    if (f->read_error) {
        return -1;
    }
    int got = gzread(reader_of(f), f->buf, GFS_READ_BUFFER);
    if (got < 0) {
        f->read_error = 1;
        return -1;
    }
    f->buf_end = got;
    return got;
}

// Ends the compressed stream (the fault switch counts this as a write):
// deflates the kept bytes, or closes zlib's gzip writer.  0, or -1 when the
// stream could not be completed.
int end_writer(GfsFile* f) {
    int result = osl_fault_check(OSL_FAULT_WRITE) != 0 ? -1 : 0;
    if (f->writer == nullptr) {
        if (result == 0 && !f->write_error && uGzipWholeOnto(f->out, f->buf, static_cast<size_t>(f->buf_end), uGzipLevel(f->mode)) != 0) {
            result = -1;
        }
        return result;
    }
    if (gzclose(writer_of(f)) != Z_OK) {
        result = -1;
    }
    f->writer = nullptr;
    return result;
}

void free_record(GfsFile* f) {
    std::free(f->buf);
    delete f->out;
    gobj_mem_free(f);
}

} // namespace

GfsFile* gfs_open(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr || std::strlen(path) > 256 || std::strlen(mode) > 3 ||
        (mode[0] != 'r' && mode[0] != 'w')) {
        return nullptr;
    }
    auto* f = static_cast<GfsFile*>(gobj_mem_alloc(sizeof(GfsFile)));
    if (f == nullptr) {
        return nullptr;
    }
    std::strcpy(f->mode, mode);
    std::strcpy(f->path, path);
    bool ok = mode[0] == 'r' ? open_reader(f) : open_writer(f);
    if (!ok) {
        gobj_mem_free(f);
        return nullptr;
    }
    return f;
}

int gfs_read(GfsFile* f, void* buffer, int n) {
    if (!is_reader(f) || buffer == nullptr || n < 0) {
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    int done = 0;
    while (done < n) {
        int have = f->buf_end - f->buf_pos;
        if (have == 0) {
            if (n - done >= GFS_READ_BUFFER && !f->read_error && f->reader != nullptr) {
                // A large read goes straight into the caller's memory.
                int got = gzread(reader_of(f), out + done, static_cast<unsigned>(n - done));
                if (got < 0) {
                    f->read_error = 1;
                    return done > 0 ? done : -1;
                }
                done += got;
                if (got == 0 || done < n) {
                    break;
                }
                continue;
            }
            have = refill(f);
            if (have < 0) {
                return done > 0 ? done : -1;
            }
            if (have == 0) {
                break;
            }
        }
        int k = have < n - done ? have : n - done;
        std::memcpy(out + done, f->buf + f->buf_pos, static_cast<size_t>(k));
        f->buf_pos += k;
        done += k;
    }
    return done;
}

int gfs_write(GfsFile* f, const void* bytes, int n) {
    if (!is_writer(f) || bytes == nullptr || n <= 0) {
        return -1;
    }
    if (f->write_error || osl_fault_check(OSL_FAULT_WRITE) != 0) {
        f->write_error = 1;
        return -1;
    }
    if (f->writer == nullptr && static_cast<int64_t>(f->buf_end) + n > GFS_WHOLE_LIMIT &&
        start_stream(f) != 0) {
        f->write_error = 1;
        return -1;
    }
    bool ok = f->writer != nullptr ? gzwrite(writer_of(f), bytes, static_cast<unsigned>(n)) == n
                                   : keep_bytes(f, bytes, n) == 0;
    if (!ok) {
        f->write_error = 1;
        return -1;
    }
    f->written += n;
    return n;
}

int gfs_seek(GfsFile* f, long offset, int origin) {
    if (is_writer(f)) {
        // The start, the current position and the end are all counted from
        // the bytes given so far: only a move onto the current one is possible.
        bool here = (origin == 1 && offset == 0) ||
                    ((origin == 0 || origin == 2) && offset == (origin == 0 ? f->written : 0));
        return here ? 0 : -1;
    }
    if (!is_reader(f)) {
        return -1;
    }
    if (origin != 1 || offset < 0) {
        return 0; // a reader only moves forward
    }
    while (offset > 0) {
        int have = f->buf_end - f->buf_pos;
        if (have == 0) {
            have = refill(f);
            if (have < 0) {
                return -1;
            }
            if (have == 0) {
                break; // past the end: the next read reports it
            }
        }
        int k = offset < have ? static_cast<int>(offset) : have;
        f->buf_pos += k;
        offset -= k;
    }
    return 0;
}

int gfs_flush(GfsFile* f) {
    if (!is_writer(f)) {
        return -1;
    }
    return f->write_error ? -1 : 0;
}

int gfs_close(GfsFile* f) {
    if (f == nullptr) {
        return -1;
    }
    int result;
    if (is_reader(f)) {
        result = f->reader != nullptr ? gzclose(reader_of(f)) : 0;
    } else {
        bool ok = end_writer(f) == 0 && !f->write_error && host_file_denied(f->path) == 0;
        if (ok) {
            result = osl_replace_commit(f->out) == 0 ? 0 : -1;
        } else {
            osl_replace_abort(f->out);
            result = -1;
        }
    }
    free_record(f);
    return result;
}

int gfs_abort(GfsFile* f) {
    if (!is_writer(f)) {
        return gfs_close(f);
    }
    int result = f->writer == nullptr || gzclose(writer_of(f)) == Z_OK ? 0 : -1;
    f->writer = nullptr;
    osl_replace_abort(f->out);
    free_record(f);
    return result;
}
