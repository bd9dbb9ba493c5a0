// osl_file: file writes with fault injection, and the atomic replace (see
// osl.h).
#include "platform/os/osl.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> fault_ops{0};    // kinds counted (0: switch off)
std::atomic<long> fault_at{0};    // the operation that fails (0: none)
std::atomic<long> fault_seen{0};  // operations counted since arming
std::atomic<int> fault_fired{0};  // the armed failure happened

// Length of the directory part of path, its final "/" included.
size_t dir_length(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash == nullptr ? 0 : (size_t)(slash - path + 1);
}

// Builds the temporary file's name beside target into out.  0, or -1.
int temp_name(const char* target, const char* pattern, char* out, size_t size, int* suffix) {
    size_t dl = dir_length(target);
    const char* base = target + dl;
    if (*base == '\0')
        return -1;
    int n;
    if (pattern == nullptr) {
        n = snprintf(out, size, "%.*s.%s.XXXXXX", (int)dl, target, base);
        *suffix = 0;
    } else {
        const char* x = strstr(pattern, "XXXXXX");
        if (x == nullptr || strchr(pattern, '/') != nullptr)
            return -1;
        *suffix = (int)strlen(x + 6);
        n = snprintf(out, size, "%.*s%s", (int)dl, target, pattern);
    }
    return n < 0 || (size_t)n >= size ? -1 : 0;
}

int fail(OslReplace* r) {
    if (r->error == 0)
        r->error = errno != 0 ? errno : EIO;
    return -1;
}

// Closes the temporary file (stream or descriptor).  0, or -1 with errno.
int close_temp(OslReplace* r) {
    int rc = 0;
    if (r->stream != nullptr) {
        rc = fclose(r->stream) == 0 ? 0 : -1;
        r->stream = nullptr;
        r->fd = -1;
    } else if (r->fd >= 0) {
        rc = close(r->fd) == 0 ? 0 : -1;
        r->fd = -1;
    }
    return rc;
}

} // namespace

// ---- Fault injection --------------------------------------------------------

void osl_fault_arm(int ops, long n) {
    fault_ops = 0;
    fault_seen = 0;
    fault_fired = 0;
    fault_at = n;
    fault_ops = ops;
}

long osl_fault_count(void) {
    return fault_seen;
}

int osl_fault_fired(void) {
    return fault_fired;
}

int osl_fault_check(int op) {
    if ((fault_ops.load(std::memory_order_relaxed) & op) == 0)
        return 0;
    long k = ++fault_seen;
    if (k != fault_at)
        return 0;
    fault_fired = 1;
    errno = EIO;
    return -1;
}

// ---- Wrappers ---------------------------------------------------------------

int osl_write_all(int fd, const void* buf, size_t n) {
    if (osl_fault_check(OSL_FAULT_WRITE) != 0)
        return -1;
    const char* p = (const char*)buf;
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

int osl_pwrite_all(int fd, const void* buf, size_t n, int64_t at) {
    if (osl_fault_check(OSL_FAULT_WRITE) != 0)
        return -1;
    const char* p = (const char*)buf;
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, (off_t)at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;
            return -1;
        }
        p += w;
        n -= (size_t)w;
        at += w;
    }
    return 0;
}

int osl_fsync(int fd) {
    if (osl_fault_check(OSL_FAULT_FSYNC) != 0)
        return -1;
    return fsync(fd) == 0 ? 0 : -1;
}

int osl_fdatasync(int fd) {
    if (osl_fault_check(OSL_FAULT_FSYNC) != 0)
        return -1;
    return fdatasync(fd) == 0 ? 0 : -1;
}

int osl_ftruncate(int fd, int64_t length) {
    if (osl_fault_check(OSL_FAULT_TRUNCATE) != 0)
        return -1;
    for (;;) {
        if (ftruncate(fd, (off_t)length) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

int osl_sync_parent(const char* path) {
    size_t dl = dir_length(path);
    char dir[4096];
    int n = dl == 0 ? snprintf(dir, sizeof dir, ".") : snprintf(dir, sizeof dir, "%.*s", (int)dl, path);
    if (n < 0 || (size_t)n >= sizeof dir) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = osl_fsync(fd);
    int err = errno;
    close(fd);
    errno = err;
    return rc;
}

// ---- Atomic replace ---------------------------------------------------------

int osl_replace_begin(OslReplace* r, const char* target, int mode, int flags,
                      const char* pattern) {
    memset(r, 0, sizeof *r);
    r->fd = -1;
    r->flags = flags;
    int suffix = 0;
    if (target == nullptr || strlen(target) >= sizeof r->target ||
        temp_name(target, pattern, r->temp, sizeof r->temp, &suffix) != 0) {
        r->temp[0] = '\0';
        errno = ENAMETOOLONG;
        return fail(r);
    }
    strcpy(r->target, target);
    r->fd = mkostemps(r->temp, suffix, O_CLOEXEC);
    if (r->fd < 0) {
        r->temp[0] = '\0';
        return fail(r);
    }
    struct stat st;
    mode_t perm;
    if ((flags & OSL_REPLACE_KEEP_MODE) != 0 && stat(target, &st) == 0) {
        perm = st.st_mode & 07777;
    } else if (mode < 0) {
        mode_t mask = umask(0);
        umask(mask);
        perm = 0666 & ~mask;
    } else {
        perm = (mode_t)mode;
    }
    if (fchmod(r->fd, perm) != 0) {
        int err = errno;
        osl_replace_abort(r);
        errno = err;
        r->error = err;
        return -1;
    }
    return 0;
}

int osl_replace_write(OslReplace* r, const void* buf, size_t n) {
    if (r->failed)
        return -1;
    if (r->fd < 0 || r->stream != nullptr) {
        errno = EBADF;
        r->failed = 1;
        return fail(r);
    }
    if (n > 0 && osl_write_all(r->fd, buf, n) != 0) {
        r->failed = 1;
        return fail(r);
    }
    return 0;
}

FILE* osl_replace_stream(OslReplace* r) {
    if (r->stream == nullptr && r->fd >= 0)
        r->stream = fdopen(r->fd, "wb");
    return r->stream;
}

int osl_replace_commit(OslReplace* r) {
    if (r->fd < 0 || r->temp[0] == '\0') {
        errno = r->error != 0 ? r->error : EBADF;
        osl_replace_abort(r);
        return -1;
    }
    bool ok = !r->failed;
    if (ok && r->stream != nullptr &&
        (osl_fault_check(OSL_FAULT_WRITE) != 0 || fflush(r->stream) != 0 || ferror(r->stream)))
        ok = false;
    if (ok && osl_fsync(r->fd) != 0)
        ok = false;
    if (!ok)
        fail(r);
    if (close_temp(r) != 0 && ok) {
        ok = false;
        fail(r);
    }
    if (ok && osl_fault_check(OSL_FAULT_RENAME) != 0)
        ok = false;
    else if (ok && (r->flags & OSL_REPLACE_EXCLUSIVE) != 0)
        ok = link(r->temp, r->target) == 0;
    else if (ok)
        ok = rename(r->temp, r->target) == 0;
    if (!ok) {
        fail(r);
        osl_replace_abort(r);
        errno = r->error;
        return -1;
    }
    if ((r->flags & OSL_REPLACE_EXCLUSIVE) != 0)
        unlink(r->temp);
    r->temp[0] = '\0';
    // The new content is in place; a failed directory sync means it may not
    // survive a crash, which the caller hears about.
    if (osl_sync_parent(r->target) != 0) {
        fail(r);
        errno = r->error;
        return -1;
    }
    return 0;
}

void osl_replace_abort(OslReplace* r) {
    int err = errno;
    close_temp(r);
    if (r->temp[0] != '\0')
        unlink(r->temp);
    r->temp[0] = '\0';
    errno = err;
}

int osl_replace_file(const char* target, const void* data, size_t n, int mode, int flags,
                     const char* pattern) {
    OslReplace r;
    if (osl_replace_begin(&r, target, mode, flags, pattern) != 0)
        return -1;
    if (osl_replace_write(&r, data, n) != 0) {
        osl_replace_abort(&r);
        errno = r.error;
        return -1;
    }
    return osl_replace_commit(&r);
}

int osl_replace_install(const char* temp, const char* target) {
    if (temp == nullptr || target == nullptr) {
        errno = EINVAL;
        return -1;
    }
    int fd = open(temp, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = osl_fsync(fd);
    int err = errno;
    close(fd);
    if (rc != 0) {
        errno = err;
        return -1;
    }
    if (osl_fault_check(OSL_FAULT_RENAME) != 0 || rename(temp, target) != 0)
        return -1;
    return osl_sync_parent(target);
}
