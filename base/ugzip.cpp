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
    char buf[1024];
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

// The temporary-file template next to target: "<dir>/.<name>.XXXXXX".
int temp_template(const char* target, char* out, std::size_t size) {
    const char* slash = std::strrchr(target, '/');
    std::size_t dir_len = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target + 1);
    const char* base = target + dir_len;
    int n = std::snprintf(out, size, "%.*s.%s.XXXXXX", static_cast<int>(dir_len), target, base);
    return (n < 0 || static_cast<std::size_t>(n) >= size || *base == 0) ? -1 : 0;
}

// Copies src (from its start) through the gzip writer onto descriptor fd.
int compress_onto(FILE* src, int fd, const char* mode) {
    int gfd = ::dup(fd);
    if (gfd < 0) {
        return -1;
    }
    gzFile gz = gzdopen(gfd, mode);
    if (gz == nullptr) {
        ::close(gfd);
        return -1;
    }
    std::rewind(src);
    char buf[1024];
    int result = 0;
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, src)) > 0) {
        if (gzwrite(gz, buf, static_cast<unsigned>(n)) != static_cast<int>(n)) {
            result = -1;
            break;
        }
    }
    if (std::ferror(src) != 0) {
        result = -1;
    }
    if (gzclose(gz) != Z_OK) {
        result = -1;
    }
    return result;
}

} // namespace

int uGzipReplace(FILE* src, const char* target, const char* mode) {
    char tmp[4096];
    if (src == nullptr || target == nullptr || temp_template(target, tmp, sizeof tmp) != 0) {
        return -1;
    }
    int fd = ::mkstemp(tmp);
    if (fd < 0) {
        return -1;
    }
    int result = compress_onto(src, fd, mode);
    if (result == 0) {
        struct stat st;
        mode_t perm;
        if (::stat(target, &st) == 0) {
            perm = st.st_mode & 07777;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            perm = 0666 & ~mask;
        }
        if (::fchmod(fd, perm) != 0 || ::fsync(fd) != 0) {
            result = -1;
        }
    }
    if (::close(fd) != 0) {
        result = -1;
    }
    if (result == 0 && ::rename(tmp, target) != 0) {
        result = -1;
    }
    if (result != 0) {
        ::unlink(tmp);
    }
    return result;
}
