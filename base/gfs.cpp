// Drawing-file streams: gzip reader, temporary-file writer.
#include "base/gfs.h"

#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "base/host.h"
#include "base/mem.h"
#include "base/os.h"
#include "base/ugzip.h"

namespace {

gzFile reader_of(GfsFile* f) {
    return static_cast<gzFile>(f->reader);
}

bool is_reader(const GfsFile* f) {
    return f != nullptr && f->mode[0] == 'r';
}
bool is_writer(const GfsFile* f) {
    return f != nullptr && f->mode[0] == 'w';
}

// Opens the gzip reader. zlib refuses modes holding '+', so every reading
// mode is opened as "rb".
bool open_reader(GfsFile* f) {
    char name[4096];
    if (host_file_denied(f->path) != 0 || uResolveExisting(f->path, name, sizeof name) != 0) {
        return false;
    }
    gzFile gz = gzopen(name, "rb");
    if (gz == nullptr) {
        return false;
    }
    f->reader = gz;
    return true;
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
    bool ok;
    if (mode[0] == 'r') {
        ok = open_reader(f);
    } else {
        f->temp = os_temp_file();
        ok = f->temp != nullptr;
    }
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
    int got = gzread(reader_of(f), buffer, static_cast<unsigned>(n));
    return got < 0 ? -1 : got;
}

int gfs_write(GfsFile* f, const void* bytes, int n) {
    if (!is_writer(f) || bytes == nullptr || n <= 0) {
        return -1;
    }
    std::size_t put = std::fwrite(bytes, 1, static_cast<std::size_t>(n), f->temp->stream);
    return put == static_cast<std::size_t>(n) ? n : -1;
}

int gfs_seek(GfsFile* f, long offset, int origin) {
    if (is_writer(f)) {
        static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (origin < 0 || origin > 2 || std::fflush(f->temp->stream) != 0) {
            return -1;
        }
        return std::fseek(f->temp->stream, offset, whence[origin]) == 0 ? 0 : -1;
    }
    if (!is_reader(f)) {
        return -1;
    }
    if (origin != 1 || offset < 0) {
        return 0; // a reader only moves forward
    }
    for (long i = 0; i < offset; i++) {
        unsigned char c;
        int got = gzread(reader_of(f), &c, 1);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break; // past the end: the next read reports it
        }
    }
    return 0;
}

int gfs_flush(GfsFile* f) {
    if (!is_writer(f)) {
        return -1;
    }
    std::fflush(f->temp->stream);
    return std::ferror(f->temp->stream) != 0 ? -1 : 0;
}

int gfs_close(GfsFile* f) {
    if (f == nullptr) {
        return -1;
    }
    int result;
    if (is_reader(f)) {
        result = gzclose(reader_of(f));
    } else {
        result = -1;
        if (std::fflush(f->temp->stream) == 0 && std::ferror(f->temp->stream) == 0 &&
            host_file_denied(f->path) == 0) {
            result = uGzipReplace(f->temp->stream, f->path, f->mode);
        }
        os_temp_close(f->temp);
    }
    gobj_mem_free(f);
    return result;
}

int gfs_abort(GfsFile* f) {
    if (!is_writer(f)) {
        return gfs_close(f);
    }
    int result = os_temp_close(f->temp) == 0 ? 0 : -1;
    gobj_mem_free(f);
    return result;
}
