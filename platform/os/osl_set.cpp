// osl_set: the set commit (see osl_set.h): staged files, an intent journal
// in the application directory, the renames, and the recovery every program
// runs when it opens an application.
#include "platform/os/osl_set.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/os/osl.h"
#include "platform/os/osl_bytes.h"

namespace {

// Opens each journal. When these 8 bytes do not match, parse returns an empty, incomplete result,
// so recovery finds no entries to act on and simply removes the file.
constexpr char kMagic[8] = {'Q', 'V', 'S', 'E', 'T', 'J', '1', 0x1A};
// 8 bytes of magic, 4 of entry count and 4 zero bytes make 16.
constexpr size_t kHeader = 16;
// Kind (1), existed flag (1), three 16-bit path lengths (6) and the 64-bit size (8) make 16; the
// path bytes follow without terminators.
constexpr size_t kEntryHead = 16;
// A journal is named prefix, six letters, suffix: 7 + 6 + 4 = 17 characters. Its mark has the same
// letters and ends in kMark, 16 characters. osl_set_recover matches these exact lengths.
constexpr const char* kPrefix = ".qvset.";
constexpr const char* kSuffix = ".jnl";
constexpr const char* kMark = ".go";

// One entry of a set (paths absolute while the set is built).
struct Entry {
    int kind;              // OSL_SET_*
    // a is the staged file, the file to remove or the table's data path; b is the target, set for
    // staged entries alone; c is the kept copy, empty when nothing existed to keep.
    std::string a, b, c;   // see the journal layout (absolute paths)
    // Recovery compares this with the file it finds before it renames anything forward.
    uint64_t size = 0;     // the staged file's synced length
    // Tells undo whether to put an old file back or to delete a target that the change created.
    int existed = 0;       // the target (or file to remove) was there
    int fd = -1;           // the staged file, open and locked by the set
    int done = 0;          // finish: renamed or removed
};

// The caller must have checked s->entries for null: it is null before a successful osl_set_begin
// and after osl_set_abort.
std::vector<Entry>* list(OslSet* s) {
    return static_cast<std::vector<Entry>*>(s->entries);
}

const std::vector<Entry>* list(const OslSet* s) {
    return static_cast<const std::vector<Entry>*>(s->entries);
}

// Remembers the first failure (errno and the file).
int fail(OslSet* s, const std::string& file, int err = 0) {
    // EIO stands in when errno is 0 too, so that a failure is not reported with error 0.
    if (err == 0)
        err = errno != 0 ? errno : EIO;
    // Later failures, such as those met while cleaning up, still set errno and return -1 but do
    // not replace the recorded cause.
    if (s->error == 0) {
        s->error = err;
        snprintf(s->failed, sizeof s->failed, "%s", file.c_str());
    }
    errno = err;
    return -1;
}

std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    // "/a/b" gives "/a", "/x" gives "/" rather than an empty string, and "x" gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A relative path of the application: no leading "/", no "." or ".."
// component, no empty component.
bool plain_relative(const std::string& rel) {
    if (rel.empty() || rel[0] == '/')
        return false;
    size_t at = 0;
    // The test is <= so that a trailing slash is caught: in "a/b/" the last round starts at 4,
    // equal to the size, and finds an empty part. For "a/b" the position goes from 2 to 4, past
    // the size of 3, and the loop ends.
    while (at <= rel.size()) {
        size_t slash = rel.find('/', at);
        if (slash == std::string::npos)
            slash = rel.size();
        std::string part = rel.substr(at, slash - at);
        if (part.empty() || part == "." || part == "..")
            return false;
        at = slash + 1;
    }
    return true;
}

// The path relative to app (its directory resolved: links and "." parts
// of the way there do not matter), or "" when path lies outside it.
std::string relative(const OslSet* s, const std::string& path) {
    std::string app = s->app;
    std::string full = path;
    // Only the directory is resolved, not the last component: a link is judged by where it lies
    // itself, and the file need not exist yet. If the directory cannot be resolved, the path is
    // compared as given.
    char* real = realpath(dir_of(path).c_str(), nullptr);
    if (real != nullptr) {
        full = std::string(real) + "/" + base_of(path);
        free(real);
    }
    // The slash test keeps a sibling with a longer name out: with the application "/srv/app", the
    // path "/srv/app2/x" matches the first 8 characters but has "2" where "/" is needed. The size
    // test refuses the directory itself.
    if (full.size() <= app.size() + 1 || full.compare(0, app.size(), app) != 0 ||
        full[app.size()] != '/')
        return "";
    std::string rel = full.substr(app.size() + 1);
    return plain_relative(rel) ? rel : "";
}

int lock_fd(int fd, bool wait) {
    struct flock fl;
    // Zero start and length lock the whole file however far it grows, and open file description
    // locks require l_pid to be 0.
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    for (;;) {
        // These locks belong to the open file, not to the process, so two opens within one program
        // exclude each other too, and closing another descriptor of the same file does not drop
        // the lock.
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// A rename, link or unlink lasts through a crash only once its directory is synced, which is why
// callers collect the directories they touch and sync each once.
int sync_dir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int rc = osl_fsync(fd);
    // close may change errno, and callers report the sync's error.
    int err = errno;
    close(fd);
    errno = err;
    return rc;
}

// After the journal is removed: nothing depends on that lasting (a journal
// that comes back after a crash completes or undoes a change again, which
// finds nothing left to do), so this sync is no fault-injection point and
// its failure is no failure of the change.
void settle_dir(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat, so that a link counts as present even when what it points to is missing.
    return lstat(path.c_str(), &st) == 0;
}

// Closing also drops the locks. The -1 makes a second call harmless, as when osl_set_abort follows
// osl_set_apply.
void close_entries(std::vector<Entry>& v) {
    for (Entry& e : v)
        if (e.fd >= 0) {
            close(e.fd);
            e.fd = -1;
        }
}

// The journal's letters ("XXXXXX" of its name), naming its kept copies.
std::string journal_token(const std::string& journal) {
    // ".qvset.Ab12Cd.jnl" gives "Ab12Cd".
    std::string b = base_of(journal);
    size_t p = strlen(kPrefix);
    return b.size() >= p + 6 ? b.substr(p, 6) : std::string("000000");
}

// The journal's mark: while it exists beside a complete journal the change
// goes forward; without it the change is undone.
std::string mark_name(const std::string& journal) {
    // ".qvset.Ab12Cd.jnl" becomes ".qvset.Ab12Cd.go". The journal's name must still be whole, so
    // callers use this before they clear s->journal.
    return journal.substr(0, journal.size() - strlen(kSuffix)) + kMark;
}

std::string keep_name(const std::string& target, const std::string& token) {
    // For "data/x.dat" and the token "Ab12Cd" this is "data/.x.dat.qvold.Ab12Cd". It stays in the
    // target's directory so that link and rename do not cross file systems; parse refuses a kept
    // copy elsewhere.
    return dir_of(target) + "/." + base_of(target) + ".qvold." + token;
}

void put_u16(std::string& out, uint16_t v) {
    uint8_t b[2];
    osl_put16(b, v);
    out.append((const char*)b, 2);
}

void put_u32(std::string& out, uint32_t v) {
    uint8_t b[4];
    osl_put32(b, v);
    out.append((const char*)b, 4);
}

uint32_t checksum(const std::string& bytes) {
    uLong c = crc32(0L, Z_NULL, 0);
    return (uint32_t)crc32(c, (const Bytef*)bytes.data(), (uInt)bytes.size());
}

// The journal's bytes for the entries of s.
std::string encode(const OslSet* s) {
    // Paths are stored relative to the application, and parse puts the directory it was opened
    // under in front again. A journal that only removes an absent "old.dat" takes 16 + 16 + 7 + 4
    // = 43 bytes.
    std::string out(kMagic, 8);
    const std::vector<Entry>& v = *list(s);
    put_u32(out, (uint32_t)v.size());
    out.append(4, '\0');
    for (const Entry& e : v) {
        std::string a = relative(s, e.a), b = e.b.empty() ? "" : relative(s, e.b),
                    c = e.c.empty() ? "" : relative(s, e.c);
        out.push_back((char)e.kind);
        out.push_back((char)(e.existed ? 1 : 0));
        put_u16(out, (uint16_t)a.size());
        put_u16(out, (uint16_t)b.size());
        put_u16(out, (uint16_t)c.size());
        uint8_t sz[8];
        // The low half goes first; parse joins the halves in the same order.
        osl_put32(sz, (uint32_t)e.size);
        osl_put32(sz + 4, (uint32_t)(e.size >> 32));
        out.append((const char*)sz, 8);
        out += a;
        out += b;
        out += c;
    }
    // Covers everything before it, header included, so it must be appended last.
    put_u32(out, checksum(out));
    return out;
}

// A journal read back.
struct Parsed {
    // Filled even when the journal turns out incomplete, because recovery then still deletes the
    // staged files these entries name.
    std::vector<Entry> entries; // absolute paths; the entries read whole
    bool complete = false;      // every entry and the checksum hold
    bool damaged = false;       // a path outside the application, a bad pairing
};

Parsed parse(const std::string& app, const std::string& bytes) {
    Parsed p;
    // From here on there are three outcomes: a short or cut journal returns incomplete with the
    // entries read so far, an impossible entry returns damaged, and otherwise the checksum
    // decides.
    if (bytes.size() < kHeader || memcmp(bytes.data(), kMagic, 8) != 0)
        return p;
    const uint8_t* u = (const uint8_t*)bytes.data();
    uint32_t count = osl_get_u32(u + 8);
    size_t at = kHeader;
    for (uint32_t i = 0; i < count; i++) {
        // at never passes the size, since each advance is checked first, so this unsigned
        // subtraction cannot wrap.
        if (bytes.size() - at < kEntryHead)
            return p;
        Entry e;
        e.kind = u[at];
        e.existed = u[at + 1] != 0;
        size_t la = osl_get_u16(u + at + 2), lb = osl_get_u16(u + at + 4),
               lc = osl_get_u16(u + at + 6);
        e.size = (uint64_t)osl_get_u32(u + at + 8) | (uint64_t)osl_get_u32(u + at + 12) << 32;
        at += kEntryHead;
        if (bytes.size() - at < la + lb + lc)
            return p;
        std::string a = bytes.substr(at, la), b = bytes.substr(at + la, lb),
                    c = bytes.substr(at + la + lb, lc);
        at += la + lb + lc;
        // Recovery renames and unlinks what the journal names, so each path is checked here before
        // it is joined to the application directory.
        bool ok = plain_relative(a) && (b.empty() || plain_relative(b)) &&
                  (c.empty() || plain_relative(c));
        // A staged file must lie beside its target, because the commit relies on a rename within
        // one directory.
        if (e.kind == OSL_SET_STAGED)
            ok = ok && !b.empty() && dir_of(a) == dir_of(b) && (c.empty() || dir_of(c) == dir_of(b));
        else if (e.kind == OSL_SET_REMOVE)
            ok = ok && b.empty() && (c.empty() || dir_of(c) == dir_of(a));
        else if (e.kind == OSL_SET_TABLE)
            ok = ok && b.empty() && c.empty();
        else
            ok = false;
        if (!ok) {
            p.damaged = true;
            return p;
        }
        e.a = app + "/" + a;
        e.b = b.empty() ? "" : app + "/" + b;
        e.c = c.empty() ? "" : app + "/" + c;
        p.entries.push_back(e);
    }
    // Exactly the checksum must remain; extra bytes make the journal incomplete just as missing
    // ones do.
    if (bytes.size() - at != 4)
        return p;
    p.complete = osl_get_u32(u + at) == checksum(bytes.substr(0, at));
    return p;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // Hard links to one file share inode and device, which is how undo sees that a target was not
    // replaced yet.
    return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_ino == sb.st_ino &&
           sa.st_dev == sb.st_dev;
}

// Puts the kept copies back (undo of what finish did).  Judged from the files
// alone, so that an undo interrupted at any point can be made again: a kept
// copy that is still there goes back over its target unless the target is
// that very file; a target that did not exist goes unless its staged file
// is still there (not renamed).  0, or -1.
int undo(const std::vector<Entry>& v, std::set<std::string>& dirs) {
    int rc = 0;
    for (const Entry& e : v) {
        if (e.kind == OSL_SET_TABLE)
            continue;
        const std::string& target = e.kind == OSL_SET_STAGED ? e.b : e.a;
        if (e.existed) {
            if (e.c.empty() || !exists(e.c))
                continue; // put back already
            // rename does nothing when both names are links to the same file, and would leave the
            // kept copy behind; it is unlinked instead.
            if (same_file(e.c, target)) {
                unlink(e.c.c_str());
                continue;
            }
            if (osl_fault_check(OSL_FAULT_RENAME) != 0 || rename(e.c.c_str(), target.c_str()) != 0) {
                rc = -1;
                continue;
            }
            dirs.insert(dir_of(target));
        } else if (e.kind == OSL_SET_STAGED && !exists(e.a)) {
            if (unlink(target.c_str()) != 0 && errno != ENOENT)
                rc = -1;
            dirs.insert(dir_of(target));
        }
    }
    // The staged files must stay while something is not yet restored: the next attempt takes a
    // missing staged file as proof that its rename happened.
    if (rc != 0)
        return -1;
    for (const Entry& e : v)
        if (e.kind == OSL_SET_STAGED)
            unlink(e.a.c_str());
    for (const std::string& d : dirs)
        if (sync_dir(d) != 0)
            rc = -1;
    return rc;
}

// Removes the staged files and kept copies of a change never decided.
void forget(const std::vector<Entry>& v) {
    for (const Entry& e : v) {
        // Targets are not touched. Files already gone are expected here, so the results are
        // ignored.
        if (e.kind == OSL_SET_STAGED)
            unlink(e.a.c_str());
        if (!e.c.empty())
            unlink(e.c.c_str());
    }
}

// Forward completion of a decided change by recovery.  0, or -1 (what set).
int complete(const std::vector<Entry>& v, OslSetTableFn drop, void* ctx, std::string& what) {
    // A staged file that is not whole was not written by this journal's
    // change: nothing is touched.
    for (const Entry& e : v) {
        struct stat st;
        if (e.kind == OSL_SET_STAGED && lstat(e.a.c_str(), &st) == 0 &&
            (!S_ISREG(st.st_mode) || (uint64_t)st.st_size != e.size)) {
            what = e.a;
            // This value tells osl_set_recover to set the journal aside instead of trying it again
            // at the next open.
            errno = EBADMSG;
            return -1;
        }
    }
    // Tables go before the first rename, so a drop that fails stops the completion with the files
    // as they were found.
    for (const Entry& e : v)
        if (e.kind == OSL_SET_TABLE) {
            // A table entry without a callback is a failure, not something to skip; the journal
            // then stays for a program that passes one.
            if (!drop || drop(ctx, e.a.c_str()) != 0) {
                what = e.a;
                if (errno == 0)
                    errno = EIO;
                return -1;
            }
        }
    std::set<std::string> dirs;
    for (const Entry& e : v) {
        // A missing staged file was renamed by an earlier run, so completion can be repeated from
        // any point.
        if (e.kind == OSL_SET_STAGED && exists(e.a)) {
            if (osl_fault_check(OSL_FAULT_RENAME) != 0 || rename(e.a.c_str(), e.b.c_str()) != 0) {
                what = e.b;
                return -1;
            }
            dirs.insert(dir_of(e.b));
        } else if (e.kind == OSL_SET_REMOVE) {
            if (unlink(e.a.c_str()) != 0 && errno != ENOENT) {
                what = e.a;
                return -1;
            }
            dirs.insert(dir_of(e.a));
        }
    }
    // The new names must last before the old contents are given up below and the caller removes
    // the journal.
    for (const std::string& d : dirs)
        if (sync_dir(d) != 0) {
            what = d;
            return -1;
        }
    for (const Entry& e : v)
        if (!e.c.empty())
            unlink(e.c.c_str());
    return 0;
}

bool read_all(int fd, std::string& out) {
    char buf[8192];
    out.clear();
    for (;;) {
        // Reading at the length collected so far makes the descriptor's own position irrelevant.
        ssize_t n = pread(fd, buf, sizeof buf, (off_t)out.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, (size_t)n);
        // Checked after appending: exactly 64 MiB is accepted, one byte more fails with EFBIG.
        if (out.size() > (64u << 20)) {
            errno = EFBIG;
            return false;
        }
    }
}

} // namespace

int osl_set_begin(OslSet* s, const char* app) {
    memset(s, 0, sizeof *s);
    // Until the end of this function the set has no entries and is DONE, so after a failed begin
    // the other calls refuse it and osl_set_abort does nothing. The -1 matters because 0 is a
    // valid descriptor.
    s->fd = -1;
    s->state = OSL_SET_DONE;
    // The 64 spare bytes leave room for what follows the directory, such as the 18 characters of
    // "/.qvset.XXXXXX.jnl".
    if (app == nullptr || strlen(app) >= sizeof s->app - 64) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::string a = app;
    while (a.size() > 1 && a.back() == '/')
        a.pop_back();
    OslStat st;
    char* real = realpath(a.c_str(), nullptr);
    if (real == nullptr || osl_stat(real, &st) != 0 || !st.is_dir ||
        strlen(real) >= sizeof s->app - 64) {
        // Apart from an overlong path, each failure here, a missing directory included, is
        // reported as ENOTDIR.
        errno = real != nullptr && strlen(real) >= sizeof s->app - 64 ? ENAMETOOLONG : ENOTDIR;
        free(real);
        return -1;
    }
    // The resolved form is stored because relative() compares it with resolved directories.
    snprintf(s->app, sizeof s->app, "%s", real);
    free(real);
    s->entries = new (std::nothrow) std::vector<Entry>();
    if (s->entries == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    s->state = OSL_SET_OPEN;
    return 0;
}

int osl_set_stage_file(OslSet* s, const char* temp, const char* target) {
    // Both paths must lie in the same directory of the application, so that the later rename
    // replaces the target in one step. On success the set owns temp: an abort before the decision
    // deletes it.
    if (s->entries == nullptr || s->state != OSL_SET_OPEN || temp == nullptr ||
        target == nullptr || relative(s, temp).empty() || relative(s, target).empty() ||
        dir_of(temp) != dir_of(target) || strcmp(temp, target) == 0) {
        errno = EINVAL;
        return -1;
    }
    int fd = open(temp, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The lock keeps the stale-temporary cleaner of osl_replace_begin away;
    // a writer that still holds its own lock keeps it so.
    lock_fd(fd, false);
    // Staging a target twice keeps the later file. Staging x.1 and then x.2 for x.dat deletes x.1
    // and leaves one entry; staging the same temp again only replaces the descriptor.
    std::vector<Entry>& v = *list(s);
    for (size_t i = 0; i < v.size(); i++)
        if (v[i].kind == OSL_SET_STAGED && v[i].b == target) {
            if (v[i].a != temp)
                unlink(v[i].a.c_str());
            close(v[i].fd);
            v.erase(v.begin() + (long)i);
            break;
        }
    Entry e;
    e.kind = OSL_SET_STAGED;
    e.a = temp;
    e.b = target;
    e.fd = fd;
    v.push_back(e);
    return 0;
}

int osl_set_remove(OslSet* s, const char* path) {
    if (s->entries == nullptr || s->state != OSL_SET_OPEN || path == nullptr ||
        relative(s, path).empty()) {
        errno = EINVAL;
        return -1;
    }
    // Nothing is removed before osl_set_apply, and the file may be absent, both now and then.
    Entry e;
    e.kind = OSL_SET_REMOVE;
    e.a = path;
    list(s)->push_back(e);
    return 0;
}

int osl_set_table(OslSet* s, const char* data_path) {
    if (s->entries == nullptr || s->state != OSL_SET_OPEN || data_path == nullptr ||
        relative(s, data_path).empty()) {
        errno = EINVAL;
        return -1;
    }
    // Naming a table again succeeds without a second entry.
    for (const Entry& e : *list(s))
        if (e.kind == OSL_SET_TABLE && e.a == data_path)
            return 0;
    Entry e;
    e.kind = OSL_SET_TABLE;
    e.a = data_path;
    list(s)->push_back(e);
    return 0;
}

int osl_set_has_target(const OslSet* s, const char* target) {
    if (s->entries == nullptr || target == nullptr)
        return 0;
    // Compares the text as it was given to osl_set_stage_file; another spelling of the same path
    // is not found.
    for (const Entry& e : *list(s))
        if (e.kind == OSL_SET_STAGED && e.b == target)
            return 1;
    return 0;
}

// Makes the change recoverable before a target is touched: staged data is synced, then journal and
// mark, then the old files get second names. From the moment a complete journal and its mark are
// on disk, a crash leads recovery forward.
int osl_set_decide(OslSet* s) {
    if (s->entries == nullptr || s->state != OSL_SET_OPEN) {
        errno = EINVAL;
        return -1;
    }
    std::vector<Entry>& v = *list(s);
    for (Entry& e : v) {
        if (e.kind == OSL_SET_STAGED) {
            struct stat st;
            // The contents must be on disk before the journal that promises them, and the size is
            // taken after the sync so that recovery can compare it.
            if (osl_fsync(e.fd) != 0 || fstat(e.fd, &st) != 0)
                return fail(s, e.a);
            e.size = (uint64_t)st.st_size;
            e.existed = exists(e.b);
        } else if (e.kind == OSL_SET_REMOVE) {
            e.existed = exists(e.a);
        }
    }
    // (osl_set_begin left room for the name behind the directory.)
    char* name = s->journal;
    size_t al = strlen(s->app);
    memcpy(name, s->app, al);
    snprintf(name + al, sizeof s->journal - al, "/%sXXXXXX%s", kPrefix, kSuffix);
    // The suffix length tells mkostemps to leave ".jnl" alone and replace the six X before it.
    int fd = mkostemps(name, (int)strlen(kSuffix), O_CLOEXEC);
    if (fd < 0) {
        std::string tried = name;
        s->journal[0] = '\0';
        return fail(s, tried);
    }
    s->fd = fd;
    std::string token = journal_token(name);
    // The names need the journal's letters, and encode needs the names, so this stands between the
    // two.
    for (Entry& e : v)
        if (e.existed)
            e.c = keep_name(e.kind == OSL_SET_STAGED ? e.b : e.a, token);
    std::string bytes = encode(s);
    const std::string mark = mark_name(s->journal);
    // The lock comes before the contents: a recovery running meanwhile would take an unlocked,
    // half-written journal for an abandoned one and delete its staged files. The mark comes before
    // them too, since a complete journal without it would be undone.
    int mfd = lock_fd(fd, false) == 0
                  ? open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)
                  : -1;
    if (mfd >= 0)
        close(mfd);
    if (mfd < 0 || osl_write_all(fd, bytes.data(), bytes.size()) != 0 || osl_fsync(fd) != 0 ||
        sync_dir(s->app) != 0) {
        fail(s, s->journal);
        unlink(s->journal);
        unlink(mark.c_str());
        // Closing drops the lock, so the journal is removed first.
        close(fd);
        s->fd = -1;
        s->journal[0] = '\0';
        for (Entry& e : v)
            e.c.clear();
        return -1;
    }
    // The kept copies: only an undo needs them, and an undo only follows a
    // finish, which starts after this.
    auto give_up = [&](const std::string& file, int err) {
        // The caller's errno arrives as an argument because these unlinks may change it.
        for (Entry& k : v)
            if (!k.c.empty())
                unlink(k.c.c_str());
        unlink(s->journal);
        unlink(mark_name(s->journal).c_str());
        close(fd);
        s->fd = -1;
        s->journal[0] = '\0';
        return fail(s, file, err);
    };
    std::set<std::string> dirs;
    for (Entry& e : v) {
        if (e.c.empty())
            continue;
        const std::string& target = e.kind == OSL_SET_STAGED ? e.b : e.a;
        // link fails with EEXIST on a name that is already there.
        unlink(e.c.c_str());
        // The second name keeps the old contents reachable after the rename or unlink takes the
        // first one away, without copying data.
        if (osl_fault_check(OSL_FAULT_RENAME) != 0 || link(target.c_str(), e.c.c_str()) != 0)
            return give_up(target, errno);
        dirs.insert(dir_of(target));
    }
    for (const std::string& d : dirs)
        if (sync_dir(d) != 0)
            return give_up(d, errno);
    s->state = OSL_SET_DECIDED;
    return 0;
}

// Carries out the entries in the order they were added and stops at the first failure, which it
// then undoes. Table entries are left alone here; only recovery's callback handles them. On
// success the journal stays until osl_set_end.
int osl_set_apply(OslSet* s) {
    if (s->entries == nullptr || s->state != OSL_SET_DECIDED) {
        errno = EINVAL;
        return -1;
    }
    std::vector<Entry>& v = *list(s);
    std::set<std::string> dirs;
    int rc = 0;
    for (Entry& e : v) {
        if (e.kind == OSL_SET_STAGED) {
            if (osl_fault_check(OSL_FAULT_RENAME) != 0 || rename(e.a.c_str(), e.b.c_str()) != 0) {
                rc = fail(s, e.b);
                break;
            }
            dirs.insert(dir_of(e.b));
        } else if (e.kind == OSL_SET_REMOVE) {
            if (unlink(e.a.c_str()) != 0 && errno != ENOENT) {
                rc = fail(s, e.a);
                break;
            }
            dirs.insert(dir_of(e.a));
        }
    }
    if (rc == 0)
        for (const std::string& d : dirs)
            if (sync_dir(d) != 0) {
                rc = fail(s, d);
                break;
            }
    close_entries(v);
    if (rc == 0) {
        s->state = OSL_SET_APPLIED;
        return 0;
    }
    s->state = OSL_SET_DONE;
    // Taken before undo, which may change errno, so that the caller sees what first went wrong.
    int err = s->error;
    // Starts from the directories already changed, so undo syncs them along with those it touches
    // itself.
    std::set<std::string> undone = dirs;
    if (undo(v, undone) == 0) {
        unlink(s->journal);
        unlink(mark_name(s->journal).c_str());
    } else {
        // Without its mark the journal is undone by the next recovery.
        unlink(mark_name(s->journal).c_str());
    }
    settle_dir(s->app);
    // Releases the lock; a journal left behind can then be taken up by the next recovery.
    close(s->fd);
    s->fd = -1;
    errno = err;
    return -1;
}

int osl_set_end(OslSet* s) {
    if (s->entries == nullptr || s->state != OSL_SET_APPLIED) {
        errno = EINVAL;
        return -1;
    }
    // After this the change can no longer be undone. A crash here still finds the mark, so
    // recovery goes forward and removes the remaining copies.
    for (const Entry& e : *list(s))
        if (!e.c.empty())
            unlink(e.c.c_str());
    // The journal goes before its mark. The other way round, a crash in between would leave a
    // complete journal without a mark, and undo would delete the targets that this change created.
    unlink(s->journal);
    unlink(mark_name(s->journal).c_str());
    settle_dir(s->app);
    close(s->fd);
    s->fd = -1;
    s->state = OSL_SET_DONE;
    return 0;
}

// A caller with work to do while the journal still stands can call the two halves itself.
int osl_set_finish(OslSet* s) {
    if (osl_set_apply(s) != 0)
        return -1;
    return osl_set_end(s);
}

int osl_set_commit(OslSet* s) {
    if (osl_set_decide(s) != 0) {
        int err = errno;
        // The set stays OPEN after a failed decision, so a following osl_set_abort runs forget
        // again, which then finds nothing.
        if (s->entries != nullptr)
            forget(*list(s));
        errno = err;
        return -1;
    }
    return osl_set_finish(s);
}

void osl_set_abort(OslSet* s) {
    if (s->entries == nullptr)
        return;
    // Keeps errno, so the call fits on an error path.
    int err = errno;
    std::vector<Entry>* v = list(s);
    // Once decided, the files are left as they are: with the journal and mark still there, the
    // next recovery completes the change.
    if (s->state == OSL_SET_OPEN)
        forget(*v);
    close_entries(*v);
    if (s->fd >= 0)
        close(s->fd);
    s->fd = -1;
    delete v;
    s->entries = nullptr;
    s->state = OSL_SET_DONE;
    errno = err;
}

// Returns the number of journals settled, 0 also when the directory cannot be resolved or opened,
// and -1 at the first journal that fails, with its name or file in what.
int osl_set_recover(const char* app, OslSetTableFn drop, void* ctx, char* what, size_t size) {
    if (what != nullptr && size > 0)
        what[0] = '\0';
    if (app == nullptr)
        return 0;
    char* real = realpath(app, nullptr);
    if (real == nullptr)
        return 0;
    std::string a = real;
    free(real);
    DIR* dp = opendir(a.c_str());
    if (dp == nullptr)
        return 0;
    // The names are collected first because the work below renames and removes entries of this
    // same directory.
    std::vector<std::string> journals, marks;
    const size_t lp = strlen(kPrefix), ls = strlen(kSuffix), lm = strlen(kMark);
    while (struct dirent* e = readdir(dp)) {
        std::string n = e->d_name;
        // The exact length passes over journals set aside: ".qvset.Ab12Cd.jnl.damaged" has 25
        // characters, not 17.
        if (n.size() == lp + 6 + ls && n.compare(0, lp, kPrefix) == 0 &&
            n.compare(n.size() - ls, ls, kSuffix) == 0)
            journals.push_back(a + "/" + n);
        else if (n.size() == lp + 6 + lm && n.compare(0, lp, kPrefix) == 0 &&
                 n.compare(n.size() - lm, lm, kMark) == 0)
            marks.push_back(a + "/" + n);
    }
    closedir(dp);
    // A mark whose journal is gone was left by a removal cut short.
    for (const std::string& m : marks)
        if (!exists(m.substr(0, m.size() - lm) + kSuffix))
            unlink(m.c_str());
    int handled = 0;
    for (const std::string& j : journals) {
        // A write lock needs a descriptor open for writing, although the journal is only read.
        int fd = open(j.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || lock_fd(fd, false) != 0) {
            close(fd); // a live writer's (or no file)
            continue;
        }
        std::string bytes;
        bool read_ok = read_all(fd, bytes);
        Parsed p = read_ok ? parse(a, bytes) : Parsed();
        std::string bad;
        int rc = 0;
        if (!read_ok) {
            bad = j;
            rc = -1;
        } else if (p.damaged) {
            // The new name no longer matches the scan, so the damage is reported once and later
            // opens are not blocked by it.
            std::string aside = j + ".damaged";
            rename(j.c_str(), aside.c_str());
            unlink(mark_name(j).c_str());
            bad = aside;
            errno = EBADMSG;
            rc = -1;
        } else if (!p.complete) {
            // The writer starts renaming only after its whole journal is synced, so an incomplete
            // one means that no target was changed.
            forget(p.entries);
        } else if (!exists(mark_name(j))) {
            std::set<std::string> dirs;
            if (undo(p.entries, dirs) != 0) {
                bad = j;
                rc = -1;
            }
        } else if (complete(p.entries, drop, ctx, bad) != 0) {
            // Trying again cannot mend a staged file of the wrong size. Other failures leave
            // journal and mark in place, and the next open repeats the completion.
            if (errno == EBADMSG) {
                bad = j + ".damaged";
                rename(j.c_str(), bad.c_str());
                unlink(mark_name(j).c_str());
                errno = EBADMSG;
            }
            rc = -1;
        }
        int err = errno;
        if (rc == 0) {
            // Removed while the lock is still held, and before the mark: a mark left alone is
            // cleared by the scan above, while a journal left alone would be undone.
            unlink(j.c_str());
            unlink(mark_name(j).c_str());
            settle_dir(a);
            handled++;
        }
        close(fd);
        // Stops here; journals further down the list wait for the next recovery.
        if (rc != 0) {
            if (what != nullptr && size > 0)
                snprintf(what, size, "%s", bad.c_str());
            errno = err;
            return -1;
        }
    }
    return handled;
}
