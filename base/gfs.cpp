// Drawing-file streams: buffered gzip reader, streaming gzip writer.
#include "base/gfs.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>
#include <zlib.h>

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

// Opens the gzip reader and its buffer. zlib refuses modes holding '+', so
// every reading mode is opened as "rb".
bool open_reader(GfsFile* f) {
    char name[4096];
    if (host_file_denied(f->path) != 0 || uResolveExisting(f->path, name, sizeof name) != 0) {
        return false;
    }
    f->buf = static_cast<unsigned char*>(std::malloc(GFS_READ_BUFFER));
    if (f->buf == nullptr) {
        return false;
    }
    gzFile gz = gzopen(name, "rb");
    if (gz == nullptr) {
        std::free(f->buf);
        return false;
    }
    f->reader = gz;
    return true;
}

// Starts the replace of the target and the gzip writer on its temporary
// file (a descriptor of its own, closed by the gzip writer).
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
    int gfd = ::dup(r->fd);
    gzFile gz = gfd >= 0 ? gzdopen(gfd, f->mode) : nullptr;
    if (gz == nullptr) {
        if (gfd >= 0) {
            ::close(gfd);
        }
        osl_replace_abort(r);
        delete r;
        return false;
    }
    f->out = r;
    f->writer = gz;
    return true;
}

// Refills an empty reader buffer: bytes now held, 0 at the end, -1 on a
// read error (remembered).
int refill(GfsFile* f) {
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

// Ends the gzip writer (the fault switch counts its close as a write).
// 0, or -1 when the stream could not be completed.
int end_writer(GfsFile* f) {
    int result = osl_fault_check(OSL_FAULT_WRITE) != 0 ? -1 : 0;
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
            if (n - done >= GFS_READ_BUFFER && !f->read_error) {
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
    if (f->write_error || osl_fault_check(OSL_FAULT_WRITE) != 0 ||
        gzwrite(writer_of(f), bytes, static_cast<unsigned>(n)) != n) {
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
        result = gzclose(reader_of(f));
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
    int result = gzclose(writer_of(f)) == Z_OK ? 0 : -1;
    f->writer = nullptr;
    osl_replace_abort(f->out);
    free_record(f);
    return result;
}
