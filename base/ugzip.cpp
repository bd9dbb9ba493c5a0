// gzip copies into and out of working files.
#include "base/ugzip.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/os/osl.h"

int uResolveExisting(const char* path, char* out, std::size_t size) {
    if (path == nullptr || size == 0) {
        return -1;
    }
    struct stat st;
    if (::stat(path, &st) == 0) {
        if (std::strlen(path) >= size) {
            return -1;
        }
        std::strcpy(out, path);
        return 0;
    }
    if (osl_resolve_case(path, out, size, 0) != 0) {
        return -1;
    }
    return ::stat(out, &st) == 0 ? 0 : -1;
}

int uGunzipToFile(const char* path, FILE* out) {
    char name[4096];
    if (uResolveExisting(path, name, sizeof name) != 0) {
        return UGZ_NOOPEN;
    }
    gzFile gz = gzopen(name, "rb");
    if (gz == nullptr) {
        return UGZ_NOOPEN;
    }
    char buf[65536];
    int result = UGZ_OK;
    for (;;) {
        int n = gzread(gz, buf, sizeof buf);
        if (n < 0) {
            result = UGZ_READERR;
            break;
        }
        if (n == 0) {
            break;
        }
        if (std::fwrite(buf, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
            result = UGZ_WRITEERR;
            break;
        }
    }
    if (gzclose(gz) != Z_OK && result == UGZ_OK) {
        result = UGZ_READERR;
    }
    if (result == UGZ_OK && std::fflush(out) != 0) {
        result = UGZ_WRITEERR;
    }
    return result;
}

int uGzipLevel(const char* mode) {
    for (const char* c = mode; c != nullptr && *c != 0; c++) {
        if (*c >= '0' && *c <= '9') {
            return *c - '0';
        }
    }
    return 6;
}

int uGzipWholeOnto(OslReplace* r, const void* bytes, std::size_t n, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    if (c == nullptr) {
        return -1;
    }
    std::size_t bound = libdeflate_gzip_compress_bound(c, n);
    auto* out = static_cast<unsigned char*>(std::malloc(bound));
    std::size_t made = out != nullptr ? libdeflate_gzip_compress(c, bytes, n, out, bound) : 0;
    libdeflate_free_compressor(c);
    int result = made > 0 && osl_replace_write(r, out, made) == 0 ? 0 : -1;
    std::free(out);
    return result;
}

namespace {

// Rewinds src for a copy from its start.  A source that cannot be read from
// its start (a failed flush, a stream that cannot seek) must not turn into a
// short copy over a good file.  0 or -1.
int rewind_source(FILE* src) {
    std::clearerr(src);
    if (std::fflush(src) != 0 || std::fseek(src, 0, SEEK_SET) != 0 || std::ftell(src) != 0) {
        return -1;
    }
    return 0;
}

// The whole content of src (rewound) in a new block (*n bytes), or null when
// it cannot be read or is larger than UGZ_WHOLE_LIMIT (*too_large set).
// Every 64 KiB taken and the end count as writes for fault injection, as
// they do for the streaming copy.
unsigned char* slurp_source(FILE* src, std::size_t* n, bool* too_large) {
    *too_large = false;
    unsigned char* data = nullptr;
    std::size_t size = 0, room = 0;
    for (;;) {
        if (room - size < 65536) {
            if (room >= UGZ_WHOLE_LIMIT) {
                *too_large = true;
                std::free(data);
                return nullptr;
            }
            room = room == 0 ? 65536 * 4 : room * 2;
            auto* grown = static_cast<unsigned char*>(std::realloc(data, room));
            if (grown == nullptr) {
                std::free(data);
                return nullptr;
            }
            data = grown;
        }
        std::size_t got = std::fread(data + size, 1, 65536, src);
        size += got;
        if (got > 0 && osl_fault_check(OSL_FAULT_WRITE) != 0) {
            std::free(data);
            return nullptr;
        }
        if (got < 65536) {
            // A short read is the end only when the stream says so.
            if (std::ferror(src) != 0 || std::feof(src) == 0 ||
                osl_fault_check(OSL_FAULT_WRITE) != 0) {
                std::free(data);
                return nullptr;
            }
            *n = size;
            return data;
        }
    }
}

// Copies src (from its start) through the gzip writer onto descriptor fd.
// Every write handed to the gzip writer and its close count as writes for
// fault injection.
int compress_onto(FILE* src, int fd, const char* mode) {
    int gfd = ::dup(fd);
    if (gfd < 0) {
        return -1;
    }
    if (rewind_source(src) != 0) {
        ::close(gfd);
        return -1;
    }
    gzFile gz = gzdopen(gfd, mode);
    if (gz == nullptr) {
        ::close(gfd);
        return -1;
    }
    char buf[65536];
    int result = 0;
    for (;;) {
        std::size_t n = std::fread(buf, 1, sizeof buf, src);
        if (n > 0 && (osl_fault_check(OSL_FAULT_WRITE) != 0 ||
                      gzwrite(gz, buf, static_cast<unsigned>(n)) != static_cast<int>(n))) {
            result = -1;
            break;
        }
        if (n < sizeof buf) {
            // A short read is the end only when the stream says so.
            if (std::ferror(src) != 0 || std::feof(src) == 0) {
                result = -1;
            }
            break;
        }
    }
    if (osl_fault_check(OSL_FAULT_WRITE) != 0) {
        result = -1;
    }
    if (gzclose(gz) != Z_OK) {
        result = -1;
    }
    return result;
}

} // namespace

int uGzipReplace(FILE* src, const char* target, const char* mode) {
    if (src == nullptr || target == nullptr) {
        return -1;
    }
    OslReplace r;
    if (osl_replace_begin(&r, target, OSL_MODE_DEFAULT, OSL_REPLACE_KEEP_MODE) != 0) {
        return -1;
    }
    int result = -1;
    if (rewind_source(src) == 0) {
        std::size_t n = 0;
        bool too_large = false;
        unsigned char* data = slurp_source(src, &n, &too_large);
        if (data != nullptr) {
            result = uGzipWholeOnto(&r, data, n, uGzipLevel(mode));
            std::free(data);
        } else if (too_large) {
            result = compress_onto(src, r.fd, mode);
        }
    }
    if (result != 0) {
        osl_replace_abort(&r);
        return -1;
    }
    return osl_replace_commit(&r) == 0 ? 0 : -1;
}
