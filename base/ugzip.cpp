// gzip copies into and out of working files.
#include "base/ugzip.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

namespace {

// Copies src (from its start) through the gzip writer onto descriptor fd.
// Every write handed to the gzip writer and its close count as writes for
// fault injection.
int compress_onto(FILE* src, int fd, const char* mode) {
    int gfd = ::dup(fd);
    if (gfd < 0) {
        return -1;
    }
    // A source that cannot be read from its start (a failed flush, a stream
    // that cannot seek) must not turn into a short copy over a good file.
    std::clearerr(src);
    if (std::fflush(src) != 0 || std::fseek(src, 0, SEEK_SET) != 0 || std::ftell(src) != 0) {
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
    if (compress_onto(src, r.fd, mode) != 0) {
        osl_replace_abort(&r);
        return -1;
    }
    return osl_replace_commit(&r) == 0 ? 0 : -1;
}
