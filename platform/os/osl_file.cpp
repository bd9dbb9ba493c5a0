// osl_file: file writes with fault injection, and the atomic replace (see
// osl.h).  The replace's temporary file carries an exclusive open-file-
// description lock from its creation to the rename; osl_replace_begin first
// removes the files of the same name pattern beside the target that nobody
// holds locked (the temporaries of writers killed while saving).
#include "platform/os/osl.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

std::atomic<int> fault_ops{0};   // kinds counted (0: switch off)
std::atomic<long> fault_at{0};   // the operation that fails (0: none)
std::atomic<long> fault_seen{0}; // operations counted since arming
std::atomic<int> fault_fired{0}; // the armed failure happened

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

// Takes (or, without waiting, tries to take) the lock on the whole of the
// file fd: an open-file-description lock, held by a temporary file while it
// is written and until it is renamed into place.  0, or -1 with errno.
int lock_whole(int fd, bool wait) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// Removes the temporaries of the name pattern of temp (its "XXXXXX" any six
// letters or digits) that a writer killed while saving left beside the
// target: those whose lock nobody holds.  A temporary still being written
// is locked by its writer and stays.
void remove_stale(const char* temp, int suffix) {
    size_t dl = dir_length(temp);
    std::string dir = dl == 0 ? std::string(".") : std::string(temp, dl);
    std::string base = temp + dl;
    if (base.size() < 6 + (size_t)suffix)
        return;
    size_t x = base.size() - (size_t)suffix - 6;
    std::string head = base.substr(0, x), tail = base.substr(x + 6);
    DIR* dp = opendir(dir.c_str());
    if (dp == nullptr)
        return;
    while (struct dirent* e = readdir(dp)) {
        std::string n = e->d_name;
        if (n.size() != base.size() || n.compare(0, x, head) != 0 ||
            n.compare(x + 6, std::string::npos, tail) != 0)
            continue;
        bool ok = true;
        for (size_t i = x; i < x + 6; i++)
            ok = ok && isalnum((unsigned char)n[i]);
        if (!ok)
            continue;
        std::string path = (dl == 0 ? std::string() : dir) + n;
        int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lock_whole(fd, false) == 0)
            unlink(path.c_str());
        close(fd);
    }
    closedir(dp);
}

} // namespace

int osl_temp_hold(int fd) {
    return lock_whole(fd, false);
}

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
    const bool from = (fault_ops.load(std::memory_order_relaxed) & OSL_FAULT_FROM) != 0;
    if (fault_at <= 0 || k < fault_at || (k > fault_at && !from))
        return 0;
    fault_fired = 1;
    if ((fault_ops.load(std::memory_order_relaxed) & OSL_FAULT_KILL) != 0)
        kill(getpid(), SIGKILL);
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

int osl_pwritev_all(int fd, struct iovec* iov, int count, int64_t at) {
    if (osl_fault_check(OSL_FAULT_WRITE) != 0)
        return -1;
    while (count > 0) {
        int n = count < IOV_MAX ? count : IOV_MAX;
        ssize_t w = pwritev(fd, iov, n, (off_t)at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return -1;
        at += w;
        // Steps past the pieces written whole, into the one cut short.
        size_t left = (size_t)w;
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            iov++;
            count--;
        }
        if (count > 0) {
            if (w == 0 && iov->iov_len > 0) {
                errno = EIO;
                return -1;
            }
            iov->iov_base = (char*)iov->iov_base + left;
            iov->iov_len -= left;
        }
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
    int n =
        dl == 0 ? snprintf(dir, sizeof dir, ".") : snprintf(dir, sizeof dir, "%.*s", (int)dl, path);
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

int osl_replace_begin(OslReplace* r, const char* target, int mode, int flags, const char* pattern) {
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
    remove_stale(r->temp, suffix);
    char pattern_copy[sizeof r->temp];
    strcpy(pattern_copy, r->temp);
    // The temporary is locked while it exists under our name; one that a
    // concurrent cleaner removed before the lock was had is made anew.
    for (int attempt = 0;; attempt++) {
        strcpy(r->temp, pattern_copy);
        r->fd = mkostemps(r->temp, suffix, O_CLOEXEC);
        if (r->fd < 0) {
            r->temp[0] = '\0';
            return fail(r);
        }
        struct stat mine, named;
        if (lock_whole(r->fd, true) != 0) {
            int err = errno;
            osl_replace_abort(r);
            errno = err;
            return fail(r);
        }
        if (fstat(r->fd, &mine) == 0 && stat(r->temp, &named) == 0 && mine.st_ino == named.st_ino &&
            mine.st_dev == named.st_dev)
            break;
        close(r->fd);
        r->fd = -1;
        if (attempt == 10) {
            r->temp[0] = '\0';
            errno = EEXIST;
            return fail(r);
        }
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
    // A second descriptor of the same open file keeps the lock until the
    // rename, so that no cleaner takes the temporary for a stale one.
    int hold = dup(r->fd);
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
        if (hold >= 0)
            close(hold);
        errno = r->error;
        return -1;
    }
    if ((r->flags & OSL_REPLACE_EXCLUSIVE) != 0)
        unlink(r->temp);
    if (hold >= 0)
        close(hold);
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
