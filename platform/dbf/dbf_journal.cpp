// dbf_journal: the rollback journal file of the table kit.  Every write and
// cut of a table's data and index files inside a journal goes through
// dbf_pwrite_all / dbf_ftruncate, which first append the original bytes of
// the blocks about to change (and each file's length at the start) to the
// table's journal file and sync it (records appended since the last sync
// are written in one piece then, before the change); a rollback, or the next handle that
// finds the journal of one that died, writes those bytes back.  The layout
// of the file is described in dbf.h.
#include "platform/dbf/dbf_int.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char kMagic[8] = {'Q', 'V', 'D', 'B', 'J', 'N', 'L', 0x1A}; // file magic
constexpr uint32_t kVersion = 1;                                      // layout version
constexpr size_t kHeaderSize = 24;                                    // header bytes
constexpr uint32_t kFileRecord = 1;         // a member file and its length
constexpr uint32_t kBlockRecord = 2;        // original bytes of blocks
constexpr size_t kFileFixed = 12;           // file record before the name
constexpr size_t kBlockFixed = 12;          // block record before the bytes
constexpr size_t kMaxRun = 64 * 1024;       // most bytes one block record holds
constexpr uint32_t kMaxPayload = 16u << 20; // larger payloads are damage
constexpr size_t kMaxPending = 1u << 20;     // pending bytes written before the next sync
constexpr size_t kMaxName = 4096;           // longest recorded name

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DBF_CRC_FOLD 1

#define DBF_CRC_TARGET __attribute__((target("pclmul,sse4.1")))

DBF_CRC_TARGET inline __m128i crc_load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// acc folded over 128 bits (k: the pair of constants) into next.
DBF_CRC_TARGET inline __m128i crc_fold16(__m128i acc, __m128i next, __m128i k) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x11), next), lo);
}

// The CRC-32 register (the inverted form zlib keeps inside) after n bytes
// at p, n at least 64 and a multiple of 16: the bytes are folded 64 at a
// time with carry-less multiplication, then reduced to 32 bits (the
// constants are the powers of x modulo the polynomial for the distances
// folded, in the reflected domain, and the Barrett constants).
DBF_CRC_TARGET uint32_t crc32_fold(uint32_t reg, const uint8_t* p, size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596ll, 0x0154442bd4ll);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009ell, 0x01751997d0ll);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124ll);
    const __m128i poly = _mm_set_epi64x(0x01f7011641ll, 0x01db710641ll);
    __m128i x1 = _mm_xor_si128(crc_load(p), _mm_cvtsi32_si128((int)reg));
    __m128i x2 = crc_load(p + 16), x3 = crc_load(p + 32), x4 = crc_load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x1 = crc_fold16(x1, crc_load(p), k1k2);
        x2 = crc_fold16(x2, crc_load(p + 16), k1k2);
        x3 = crc_fold16(x3, crc_load(p + 32), k1k2);
        x4 = crc_fold16(x4, crc_load(p + 48), k1k2);
    }
    // The four lanes into one, then the remaining 16-byte pieces.
    x1 = crc_fold16(crc_fold16(crc_fold16(x1, x2, k3k4), x3, k3k4), x4, k3k4);
    for (; n >= 16; p += 16, n -= 16)
        x1 = crc_fold16(x1, crc_load(p), k3k4);
    // 128 bits to 64, then the Barrett reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5k0, 0x00), x2);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), poly, 0x00);
    return (uint32_t)_mm_extract_epi32(_mm_xor_si128(x1, x2), 1);
}

bool crc32_can_fold() {
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}
#endif

// CRC-32 (the reflected polynomial 0xEDB88320, zlib's), continuing crc:
// the journal's block records are folded where the processor can, the rest
// goes through zlib.
uint32_t crc32_update(uint32_t crc, const uint8_t* p, size_t n) {
#ifdef DBF_CRC_FOLD
    if (n >= 64 && crc32_can_fold()) {
        size_t m = n & ~(size_t)15;
        crc = ~crc32_fold(~crc, p, m);
        p += m;
        n -= m;
    }
#endif
    return (uint32_t)crc32(crc, p, (uInt)n);
}

void put64(uint8_t* p, uint64_t v) {
    osl_put32(p, (uint32_t)v);
    osl_put32(p + 4, (uint32_t)(v >> 32));
}

uint64_t get64(const uint8_t* p) {
    return (uint64_t)osl_get_u32(p) | (uint64_t)osl_get_u32(p + 4) << 32;
}

// Checksum of a record: the salt, then the record's kind, length and payload.
uint32_t record_crc(uint32_t salt, const uint8_t* head8, const uint8_t* payload, size_t n) {
    uint8_t s[4];
    osl_put32(s, salt);
    uint32_t c = crc32_update(0, s, 4);
    c = crc32_update(c, head8, 8);
    return crc32_update(c, payload, n);
}

// Marks the journal failed with errno (kept for every later change).
int fail(DbfJournalFile* jf) {
    if (errno == 0)
        errno = EIO;
    if (!jf->failed)
        jf->failed = errno;
    return -1;
}

// Step between the salts of journals written over one kept file: odd, so
// that the salts of 2^32 journals in a row are all different and no record
// an earlier journal left in the file passes a later one's checksums.
constexpr uint32_t kSaltStep = 0x9E3779B9u;

// Creates the journal file with its header (on the first record), or
// takes the file kept from the handle's last journal and writes over it.
int create_file(DbfJournalFile* jf) {
    if (jf->kept >= 0) {
        jf->fd = jf->kept;
        jf->kept = -1;
        jf->salt += kSaltStep;
    } else {
        int fd = open(jf->path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return fail(jf);
        jf->fd = fd;
        if (getrandom(&jf->salt, sizeof jf->salt, 0) != (ssize_t)sizeof jf->salt)
            jf->salt = (uint32_t)getpid() ^ (uint32_t)time(nullptr);
        // Only a file that may be kept needs to be known again.
        struct stat st;
        jf->known = !dbf_durable() && fstat(fd, &st) == 0;
        if (jf->known) {
            jf->file_dev = st.st_dev;
            jf->file_ino = st.st_ino;
        }
    }
    uint8_t h[kHeaderSize];
    memcpy(h, kMagic, 8);
    osl_put32(h + 8, kVersion);
    osl_put32(h + 12, jf->salt);
    osl_put32(h + 16, DBF_JOURNAL_BLOCK);
    osl_put32(h + 20, crc32_update(0, h, 20));
    jf->pending.assign(h, h + sizeof h);
    jf->end = (off_t)sizeof h;
    jf->unsynced = true;
    return 0;
}

// Writes the pending bytes (the last ones of the journal) to the file.
int write_pending(DbfJournalFile* jf) {
    if (jf->pending.empty())
        return 0;
    off_t at = jf->end - (off_t)jf->pending.size();
    if (osl_pwrite_all(jf->fd, jf->pending.data(), jf->pending.size(), at) != 0)
        return fail(jf);
    jf->pending.clear();
    return 0;
}

// Appends one record (kind, payload = fixed + extra bytes).  *payload_at
// receives the offset of the payload in the journal file.  The record
// waits in memory for the next sync, or for the pending bytes to reach
// kMaxPending (a flush of many blocks does not hold them all).
int append(DbfJournalFile* jf, uint32_t kind, const uint8_t* fixed, size_t nfixed,
           const uint8_t* extra, size_t nextra, off_t* payload_at) {
    if (jf->failed) {
        errno = jf->failed;
        return -1;
    }
    if (jf->fd < 0 && create_file(jf) != 0)
        return -1;
    size_t n = nfixed + nextra;
    // The record joins the pending bytes, written at the next sync.
    std::vector<uint8_t>& out = jf->pending;
    size_t at = out.size();
    out.resize(at + 8 + n + 4);
    uint8_t* rec = out.data() + at;
    osl_put32(rec, kind);
    osl_put32(rec + 4, (uint32_t)n);
    memcpy(rec + 8, fixed, nfixed);
    if (nextra)
        memcpy(rec + 8 + nfixed, extra, nextra);
    osl_put32(rec + 8 + n, record_crc(jf->salt, rec, rec + 8, n));
    if (payload_at)
        *payload_at = jf->end + 8 + (off_t)nfixed;
    jf->end += (off_t)(8 + n + 4);
    jf->unsynced = true;
    if (out.size() >= kMaxPending)
        return write_pending(jf);
    return 0;
}

// Writes the file record of j (its number, its length at the start, its
// name) once, before anything of that file changes.
int record_file(DbfJournal* j) {
    if (j->recorded)
        return 0;
    uint8_t f[kFileFixed];
    osl_put16(f, (uint16_t)j->id);
    osl_put16(f + 2, (uint16_t)j->name.size());
    put64(f + 4, (uint64_t)j->length);
    if (append(j->file, kFileRecord, f, sizeof f, (const uint8_t*)j->name.data(), j->name.size(),
               nullptr) != 0)
        return -1;
    j->recorded = true;
    return 0;
}

// Journals the original bytes of the blocks of [from, to) that lie within
// the file's length at the start and are not journaled yet.  Runs of
// unsaved blocks are read at once.  0, or -1 with errno.
int journal_save(int fd, DbfJournal* j, off_t from, off_t to) {
    if (!j || !j->active)
        return 0;
    if (j->file->failed) {
        errno = j->file->failed;
        return -1;
    }
    if (record_file(j) != 0)
        return -1;
    if (from < 0)
        from = 0;
    if (to > j->length)
        to = j->length;
    if (from >= to)
        return 0;
    const uint64_t B = DBF_JOURNAL_BLOCK;
    uint64_t last = ((uint64_t)to - 1) / B;
    uint64_t b = (uint64_t)from / B;
    std::vector<uint8_t> bytes;
    while (b <= last) {
        if (j->saved.count(b)) {
            b++;
            continue;
        }
        uint64_t e = b;
        while (e + 1 <= last && !j->saved.count(e + 1) && (e + 2 - b) * B <= kMaxRun)
            e++;
        off_t at = (off_t)(b * B);
        off_t end = std::min<off_t>((off_t)((e + 1) * B), j->length);
        bytes.resize((size_t)(end - at));
        errno = 0;
        if (dbf_pread_all(fd, bytes.data(), bytes.size(), at) != 0)
            return fail(j->file);
        uint8_t f[kBlockFixed];
        osl_put16(f, (uint16_t)j->id);
        osl_put16(f + 2, 0);
        put64(f + 4, (uint64_t)at);
        off_t payload = 0;
        if (append(j->file, kBlockRecord, f, sizeof f, bytes.data(), bytes.size(), &payload) != 0)
            return -1;
        for (uint64_t k = b; k <= e; k++)
            j->saved.emplace(k, payload + (off_t)((k - b) * B));
        b = e + 1;
    }
    return 0;
}

// Makes the journal durable before a file changes.
int before_change(DbfJournal* j) {
    if (!j || !j->active)
        return 0;
    return dbf_journal_sync(j->file);
}

std::string dir_of(const std::string& path) {
    size_t s = path.rfind('/');
    if (s == std::string::npos)
        return ".";
    return s == 0 ? "/" : path.substr(0, s);
}

std::string base_of(const std::string& path) {
    size_t s = path.rfind('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// One file met while replaying.
struct Member {
    int fd;       // descriptor, -2 when skipped
    off_t length; // its length at the start
};

} // namespace

bool dbf_durable(void) {
    return dbf_sw(DBF_SW_DURABLE) != 0;
}

std::string dbf_journal_name(const std::string& data_path, const std::string& path) {
    if (dir_of(absolute(data_path)) == dir_of(absolute(path)))
        return base_of(path);
    return absolute(path);
}

int dbf_journal_sync(DbfJournalFile* jf) {
    if (jf->failed) {
        errno = jf->failed;
        return -1;
    }
    if (!jf->unsynced || jf->fd < 0)
        return 0;
    if (write_pending(jf) != 0)
        return -1;
    if (dbf_durable() && osl_fdatasync(jf->fd) != 0)
        return fail(jf);
    jf->unsynced = false;
    return 0;
}

int dbf_journal_note(int fd, DbfJournal* j, off_t at, size_t n) {
    if (n == 0)
        return 0;
    return journal_save(fd, j, at, at + (off_t)n);
}

int dbf_pwrite_all(int fd, DbfJournal* j, const void* buf, size_t n, off_t at) {
    if (n > 0 && (journal_save(fd, j, at, at + (off_t)n) != 0 || before_change(j) != 0))
        return -1;
    if (n > 0 && j && j->active)
        j->wrote = true;
    return osl_pwrite_all(fd, buf, n, at);
}

int dbf_ftruncate(int fd, DbfJournal* j, off_t length) {
    if (j && j->active && (journal_save(fd, j, length, j->length) != 0 || before_change(j) != 0))
        return -1;
    if (j && j->active)
        j->wrote = true;
    return osl_ftruncate(fd, length);
}

int dbf_journal_start(int fd, DbfJournal* j, DbfJournalFile* jf, const std::string& name) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    dbf_journal_end(j);
    j->length = st.st_size;
    j->file = jf;
    j->id = jf->next_id++;
    j->name = name;
    j->recorded = false;
    j->active = true;
    return 0;
}

void dbf_journal_end(DbfJournal* j) {
    j->active = false;
    j->length = 0;
    j->recorded = false;
    j->wrote = false;
    std::unordered_map<uint64_t, off_t>().swap(j->saved);
}

namespace {

// One block record of a journal: where its bytes lie in the journal.
struct SavedRun {
    int id;        // the member
    off_t where;   // offset in the member
    off_t from;    // offset of the bytes in the journal
    size_t length; // how many
};

} // namespace

int dbf_journal_replay(const char* jpath, DbfReplayOpen open_fn, void* ctx, bool sync) {
    int jfd = open(jpath, O_RDONLY | O_CLOEXEC);
    if (jfd < 0)
        return errno == ENOENT ? 0 : -1;
    struct stat st;
    if (fstat(jfd, &st) != 0) {
        int e = errno;
        close(jfd);
        errno = e;
        return -1;
    }
    uint8_t h[kHeaderSize];
    // A journal without a sound header never saw a change of the files:
    // its header is synced before the first one.
    if (st.st_size < (off_t)kHeaderSize || dbf_pread_all(jfd, h, sizeof h, 0) != 0 ||
        memcmp(h, kMagic, 8) != 0 || osl_get_u32(h + 8) != kVersion ||
        osl_get_u32(h + 16) != DBF_JOURNAL_BLOCK || osl_get_u32(h + 20) != crc32_update(0, h, 20)) {
        close(jfd);
        return 0;
    }
    uint32_t salt = osl_get_u32(h + 12);
    // First the whole journal is read and judged: nothing is written back
    // from a journal that turns out damaged further on.
    std::map<int, Member> files;
    std::map<int, std::string> names;
    std::vector<SavedRun> runs;
    std::map<int, off_t> reach; // end of the highest saved bytes per member
    bool damaged = false;
    off_t at = (off_t)kHeaderSize;
    std::vector<uint8_t> payload;
    while (!damaged && at + 12 <= st.st_size) {
        uint8_t head[8];
        if (dbf_pread_all(jfd, head, 8, at) != 0)
            break;
        uint32_t kind = osl_get_u32(head), n = osl_get_u32(head + 4);
        if (n > kMaxPayload || at + 12 + (off_t)n > st.st_size)
            break; // torn tail
        payload.resize((size_t)n + 4);
        if (dbf_pread_all(jfd, payload.data(), payload.size(), at + 8) != 0)
            break;
        if (osl_get_u32(payload.data() + n) != record_crc(salt, head, payload.data(), n))
            break; // torn or stale record: nothing after it was needed
        const off_t record_at = at;
        at += 12 + (off_t)n;
        if (kind == kFileRecord && n >= kFileFixed) {
            int id = osl_get_u16(payload.data());
            size_t len = osl_get_u16(payload.data() + 2);
            if (kFileFixed + len != n || len > kMaxName) {
                damaged = true;
                break;
            }
            std::string name((const char*)payload.data() + kFileFixed, len);
            // A file named twice (by number or by name) is never written
            // back twice, nor locked against itself.
            bool twice = files.count(id) != 0;
            for (const auto& kv : names)
                twice = twice || kv.second == name;
            int64_t length = (int64_t)get64(payload.data() + 4);
            if (twice || length < 0) {
                damaged = true;
                break;
            }
            Member m;
            m.fd = -2;
            m.length = (off_t)length;
            files[id] = m;
            names[id] = name;
        } else if (kind == kBlockRecord && n >= kBlockFixed) {
            int id = osl_get_u16(payload.data());
            auto it = files.find(id);
            int64_t where = (int64_t)get64(payload.data() + 4);
            size_t len = n - kBlockFixed;
            // Saved bytes lie within the file's length at the start.
            if (it == files.end() || where < 0 || len > kMaxRun ||
                where + (int64_t)len > (int64_t)it->second.length) {
                damaged = true;
                break;
            }
            runs.push_back({id, (off_t)where, record_at + 8 + (off_t)kBlockFixed, len});
            reach[id] = std::max(reach[id], (off_t)(where + (int64_t)len));
        } else {
            break;
        }
    }
    int rc = 0, err = 0;
    if (damaged) {
        close(jfd);
        errno = EBADMSG;
        return -1;
    }
    for (auto& kv : files) {
        errno = 0;
        int fd = open_fn(ctx, kv.first, names[kv.first]);
        if (fd == -1) {
            rc = -1;
            err = errno ? errno : ENOENT;
            break;
        }
        kv.second.fd = fd;
        // A saved length beyond both the file's bytes and the saved blocks
        // would grow the file with nothing to fill it: no journal of ours.
        struct stat fs;
        if (fd >= 0 && fstat(fd, &fs) == 0 && kv.second.length > fs.st_size &&
            kv.second.length > reach[kv.first]) {
            rc = -1;
            err = EBADMSG;
            break;
        }
    }
    for (size_t i = 0; rc == 0 && i < runs.size(); i++) {
        const SavedRun& r = runs[i];
        int fd = files[r.id].fd;
        if (fd < 0)
            continue;
        payload.resize(r.length);
        if (dbf_pread_all(jfd, payload.data(), r.length, r.from) != 0 ||
            osl_pwrite_all(fd, payload.data(), r.length, r.where) != 0) {
            rc = -1;
            err = errno ? errno : EIO;
        }
    }
    close(jfd);
    // Whatever lies beyond a file's length at the start was added and goes.
    for (auto& kv : files) {
        if (kv.second.fd < 0)
            continue;
        if (rc == 0 && osl_ftruncate(kv.second.fd, kv.second.length) != 0) {
            rc = -1;
            err = errno;
        }
        if (rc == 0 && sync && osl_fdatasync(kv.second.fd) != 0) {
            rc = -1;
            err = errno;
        }
    }
    if (rc)
        errno = err;
    return rc;
}

namespace {

// Replay context of a recovery by a handle that does not own the journal.
struct Recovery {
    DbfData* d;           // the handle
    std::string dir;      // the data file's directory
    std::vector<int> fds; // descriptors opened here (index files, update-locked)
    std::string failed;   // the file that could not be opened
};

// True when a member named in a journal may be written back: an index file
// (".mdx", any case) beside the data file, named by its base name or by an
// absolute path into the data file's directory.  A journal is read from the
// table's directory like any table file; it must not make the recovering
// process overwrite, cut or grow any other file: not the data file under a
// second name, not another table's files, nothing elsewhere.
bool member_name_ok(const std::string& name, const std::string& dir) {
    std::string base = name;
    if (!name.empty() && name[0] == '/') {
        if (name.find("/../") != std::string::npos || name.find("/./") != std::string::npos ||
            dir_of(name) != dir)
            return false;
        base = base_of(name);
    }
    if (base.size() < 5 || base.find('/') != std::string::npos)
        return false;
    std::string ext = base.substr(base.size() - 4);
    for (char& c : ext)
        c = (char)tolower((unsigned char)c);
    return ext == ".mdx";
}

// How long a recovery waits for the update lock of an index file.
constexpr int kReplayLockMs = 5000;

// Takes the update lock of fd within kReplayLockMs.  0, or -1 with errno
// (ETIMEDOUT) and *holder the holder's pid (-1 when the system does not
// tell it, as for locks of open file descriptions).
int update_lock_bounded(int fd, long* holder) {
    *holder = -1;
    for (int waited = 0;; waited += 10) {
        int r = dbf_ofd_lock(fd, DBF_LOCK_UPDATE, F_WRLCK, 0);
        if (r == 0)
            return 0;
        if (r != DBF_R_LOCKED)
            return -1;
        if (waited >= kReplayLockMs) {
            struct flock fl;
            memset(&fl, 0, sizeof fl);
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = DBF_LOCK_UPDATE;
            fl.l_len = 1;
            if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
                *holder = fl.l_pid;
            errno = ETIMEDOUT;
            return -1;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

bool same_file(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_ino == sb.st_ino &&
           sa.st_dev == sb.st_dev;
}

int recovery_open(void* ctx, int id, const std::string& name) {
    Recovery* r = (Recovery*)ctx;
    if (id == 0)
        return r->d->fd;
    if (!member_name_ok(name, r->dir)) {
        r->failed = r->d->jf.path + " (names \"" + name + "\")";
        errno = EBADMSG;
        return -1;
    }
    bool beside = name[0] != '/';
    std::string p = beside ? r->dir + "/" + name : name;
    int fd = open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        r->failed = p;
        return -1;
    }
    // The same file under two names (a link, the data file) is damage: it
    // would be written back twice and locked against itself.
    bool twice = same_file(fd, r->d->fd);
    for (int other : r->fds)
        twice = twice || same_file(fd, other);
    struct stat st;
    if (twice || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        r->failed = r->d->jf.path + " (names \"" + name + "\" twice)";
        errno = EBADMSG;
        return -1;
    }
    // Readers of the index wait while its blocks go back; a lock not had in
    // time is an error naming the file and its holder.
    long holder = -1;
    if (update_lock_bounded(fd, &holder) != 0) {
        int e = errno;
        close(fd);
        r->failed = holder > 0 ? p + " (locked by process " + std::to_string(holder) + ")"
                               : p + " (locked by another process)";
        errno = e;
        return -1;
    }
    r->fds.push_back(fd);
    return fd;
}

} // namespace

int dbf_journal_retire(DbfJournalFile* jf, bool may_keep) {
    if (jf->fd < 0)
        return 0;
    uint8_t zero[kHeaderSize] = {};
    if (may_keep && jf->known) {
        // Clearing the header is the commit: when it fails the journal is
        // still sound and the bracket rolls back.
        if (osl_pwrite_all(jf->fd, zero, sizeof zero, 0) != 0)
            return -1;
        jf->kept = jf->fd;
        jf->fd = -1;
        return 0;
    }
    if (unlink(jf->path.c_str()) == 0 || errno == ENOENT)
        return 0;
    int e = errno;
    if (osl_pwrite_all(jf->fd, zero, sizeof zero, 0) == 0)
        return 0;
    errno = e;
    return -1;
}

namespace {

// Forgets the kept journal file (another handle removed or replaced it).
void forget_kept(DbfJournalFile* jf) {
    if (jf->kept >= 0)
        close(jf->kept);
    jf->kept = -1;
    jf->known = false;
}

// Whether st is the kept journal file of jf.
bool is_kept(const DbfJournalFile* jf, const struct stat& st) {
    return jf->kept >= 0 && jf->known && st.st_dev == jf->file_dev && st.st_ino == jf->file_ino;
}

} // namespace

void dbf_journal_drop_kept(DbfData* d) {
    if (d->jf.kept < 0)
        return;
    // Under the journal lock nobody else's journal can be at the path; a
    // bracket of another handle holding it has already put its own there.
    if (dbf_ofd_lock(d->fd, DBF_LOCK_JOURNAL, F_WRLCK, 0) == 0) {
        struct stat st;
        if (stat(d->jf.path.c_str(), &st) == 0 && is_kept(&d->jf, st))
            unlink(d->jf.path.c_str());
        dbf_ofd_lock(d->fd, DBF_LOCK_JOURNAL, F_UNLCK, 0);
    }
    forget_kept(&d->jf);
}

int dbf_journal_recover(DbfData* d) {
    const std::string& jpath = d->jf.path;
    struct stat st;
    if (d->jr.active)
        return 0;
    if (stat(jpath.c_str(), &st) != 0) {
        forget_kept(&d->jf); // removed by another handle's recovery or bracket
        return 0;
    }
    // The handle's own kept file holds no journal (its header is cleared);
    // any other file there is judged as a journal left behind (and one of
    // another handle, cleared too, is removed: that handle sees it gone).
    if (is_kept(&d->jf, st))
        return 0;
    forget_kept(&d->jf);
    // A live owner holds the journal lock for as long as the journal exists.
    bool took_token = false;
    if (!d->jf.token) {
        int r = dbf_ofd_lock(d->fd, DBF_LOCK_JOURNAL, F_WRLCK, 0);
        if (r == DBF_R_LOCKED)
            return 0;
        if (r)
            return dbf_err(DBF_E_LOCK, "File Name:", jpath.c_str(), dbf_errno_text());
        took_token = true;
    }
    bool took_lock = false;
    int rc = 0;
    if (!d->locked) {
        int r = dbf_ofd_lock(d->fd, DBF_LOCK_USER, F_WRLCK, dbf_sw(DBF_SW_LOCK_WAIT));
        if (r == DBF_R_LOCKED) {
            if (took_token)
                dbf_ofd_lock(d->fd, DBF_LOCK_JOURNAL, F_UNLCK, 0);
            return 0;
        }
        if (r)
            rc = dbf_err(DBF_E_LOCK, "File Name:", d->path.c_str(), dbf_errno_text());
        took_lock = r == 0;
    }
    if (rc == 0) {
        Recovery ctx{d, dir_of(d->path), {}, {}};
        if (dbf_journal_replay(jpath.c_str(), recovery_open, &ctx, true) != 0) {
            if (errno == EBADMSG) {
                // Not played: kept aside for whoever looks into it, and the
                // table opens as its files are.
                const std::string aside = jpath + ".damaged";
                std::string what = (ctx.failed.empty() ? jpath : ctx.failed) +
                                   ": a damaged journal, not played back, kept as " + aside;
                rename(jpath.c_str(), aside.c_str());
                rc = dbf_err(DBF_E_WRITE, "File Name:", what.c_str(), dbf_errno_text());
            } else {
                rc = dbf_err(DBF_E_WRITE, "File Name:",
                             ctx.failed.empty() ? jpath.c_str() : ctx.failed.c_str(),
                             dbf_errno_text());
            }
        }
        for (int fd : ctx.fds)
            close(fd); // gives the update lock up
        if (rc == 0 && unlink(jpath.c_str()) != 0 && errno != ENOENT)
            rc = dbf_err(DBF_E_REMOVE, "File Name:", jpath.c_str(), dbf_errno_text());
        if (rc == 0)
            osl_sync_parent(jpath.c_str());
    }
    if (took_lock)
        dbf_ofd_lock(d->fd, DBF_LOCK_USER, F_UNLCK, 0);
    if (took_token)
        dbf_ofd_lock(d->fd, DBF_LOCK_JOURNAL, F_UNLCK, 0);
    return rc;
}
