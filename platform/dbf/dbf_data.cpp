// dbf_data: dBASE IV data files: open, create, fields, the record buffer,
// moves in record and tag order, appends, writes with key maintenance,
// locks, flush and pack.
#include "platform/dbf/dbf_int.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

const char* P(const DbfData* d) {
    return d->path.c_str();
}

} // namespace

// ---- record cache ------------------------------------------------------------
//
// While the handle holds the data file lock no other handle changes the
// records, so records are read in pages (4 KiB, or one record when it is
// larger) and changes to existing records are kept in the pages until
// flush or unlock.  The cache is bounded (dbf_record_cache_bytes): a miss
// in a full cache writes back and forgets a page not used since it last
// came round (a clock: close to the least recently used page, while a hit
// only marks its page and touches no list).
// Without the lock every read goes to the file.

namespace {

constexpr size_t kPageBytes = 4096; // bytes read at once

// Records in a page (kept by parse_header: a walk asks for it per row).
int32_t chunk_records(const DbfData* d) {
    return d->per_chunk;
}

// The last record that is in the file itself (appends may still be in tail).
int32_t stored_records(const DbfData* d) {
    return d->tail.empty() ? d->count : d->tail_first - 1;
}

// Changed chunks that follow each other in the file: one range from the
// first changed record of the first to the last changed record of the last
// (the unchanged records between hold the file's bytes).
struct DirtyRun {
    off_t at;                     // offset in the file
    size_t len;                   // bytes
    std::vector<DbfChunk*> parts; // the chunks, in file order
};

// The changed chunks in file order, found through the list of changed
// chunk numbers (which is cut down to them).
std::vector<DbfChunk*> changed_chunks(DbfData* d) {
    std::vector<DbfChunk*> v;
    for (int32_t no : d->dirty_chunks) {
        DbfChunk* c = d->slots.get((uint32_t)no);
        if (c && c->dirty_lo)
            v.push_back(c);
    }
    std::sort(v.begin(), v.end(),
              [](const DbfChunk* a, const DbfChunk* b) { return a->first < b->first; });
    v.erase(std::unique(v.begin(), v.end()), v.end());
    d->dirty_chunks.clear();
    const int32_t per = chunk_records(d);
    for (const DbfChunk* c : v)
        d->dirty_chunks.push_back((c->first - 1) / per);
    return v;
}

std::vector<DirtyRun> dirty_runs(DbfData* d) {
    std::vector<DbfChunk*> v = changed_chunks(d);
    std::vector<DirtyRun> runs;
    const size_t rl = (size_t)d->rec_len;
    for (DbfChunk* c : v) {
        if (!runs.empty()) {
            const DbfChunk* p = runs.back().parts.back();
            if (p->first + p->n == c->first && runs.back().parts.size() < 256) {
                DirtyRun& r = runs.back();
                r.len = (size_t)(c->dirty_hi - r.parts.front()->dirty_lo + 1) * rl;
                r.parts.push_back(c);
                continue;
            }
        }
        runs.push_back({(off_t)d->header_len + (off_t)(c->dirty_lo - 1) * d->rec_len,
                        (size_t)(c->dirty_hi - c->dirty_lo + 1) * rl,
                        {c}});
    }
    return runs;
}

// Writes the changed records of one chunk.  0, or -1 with errno (not
// reported; the records stay changed).
int write_chunk(DbfData* d, DbfChunk& c) {
    if (!c.dirty_lo)
        return 0;
    size_t at = (size_t)(c.dirty_lo - c.first) * (size_t)d->rec_len;
    size_t len = (size_t)(c.dirty_hi - c.dirty_lo + 1) * (size_t)d->rec_len;
    off_t pos = (off_t)d->header_len + (off_t)(c.dirty_lo - 1) * d->rec_len;
    if (dbf_pwrite_all(d->fd, &d->jr, c.data.get() + at, len, pos) != 0)
        return -1;
    c.dirty_lo = c.dirty_hi = 0;
    return 0;
}

// Makes room for one more page: writes back and forgets least recently used
// chunks while the cache is at its bound.
int evict_for(DbfData* d, size_t bytes) {
    size_t bound = dbf_record_cache_bytes();
    while (!d->lru.empty() && d->chunk_size + bytes > bound) {
        int32_t no = d->lru.back();
        auto it = d->chunks.find(no);
        if (it->second.used) {
            // Used since it came round: another round (each page passes
            // at most once per miss before a page unused since is found).
            it->second.used = false;
            d->lru.splice(d->lru.begin(), d->lru, it->second.lru);
            continue;
        }
        if (it->second.dirty_lo && dbf_mark_write(d) != 0)
            return DBF_E_WRITE;
        // Inside a journal a victim whose bytes are not journaled yet has
        // every changed page journaled with it, so that one sync of the
        // journal covers the pages evicted next.
        if (it->second.dirty_lo && d->jr.active) {
            off_t at = (off_t)d->header_len + (off_t)(it->second.dirty_lo - 1) * d->rec_len;
            if (at < d->jr.length && !d->jr.saved.count((uint64_t)at / DBF_JOURNAL_BLOCK))
                for (const DirtyRun& r : dirty_runs(d))
                    if (dbf_journal_note(d->fd, &d->jr, r.at, r.len) != 0)
                        return dbf_err(DBF_E_WRITE, "File Name:", d->jf.path.c_str(),
                                       dbf_errno_text());
        }
        if (write_chunk(d, it->second) != 0)
            return dbf_err(DBF_E_WRITE, "File Name:", d->path.c_str(), dbf_errno_text());
        d->chunk_size -= (size_t)it->second.n * (size_t)d->rec_len;
        if (d->hot == &it->second)
            d->hot = nullptr;
        // The victim is kept as the spare (the one kept before is freed).
        d->spare_lru.clear();
        d->spare_lru.splice(d->spare_lru.begin(), d->lru, std::prev(d->lru.end()));
        d->slots.set((uint32_t)no, nullptr);
        d->chunk_bytes.set((uint32_t)no, nullptr);
        d->spare_chunk = d->chunks.extract(it);
    }
    return 0;
}

// A buffer of bytes for a page read on a miss: the spare's when it has that
// size, else a new one.
// A new buffer of bytes bytes from the table's arena.
DbfArenaBytes new_buffer(DbfData* d, size_t bytes) {
    return DbfArenaBytes(static_cast<char*>(d->arena.take(bytes)), DbfArenaGive{&d->arena, bytes});
}

DbfArenaBytes page_buffer(DbfData* d, size_t bytes) {
    if (!d->spare_chunk.empty() && d->spare_chunk.mapped().data &&
        (size_t)d->spare_chunk.mapped().n * (size_t)d->rec_len == bytes)
        return std::move(d->spare_chunk.mapped().data);
    return new_buffer(d, bytes);
}

// Enters chunk no (not cached) as the most recently used, in the spare's
// map node and list entry when there is a spare.
DbfChunk& enter_chunk(DbfData* d, int32_t no) {
    DbfChunkMap::iterator it;
    if (!d->spare_chunk.empty()) {
        d->spare_chunk.key() = no;
        it = d->chunks.insert(std::move(d->spare_chunk)).position;
        d->spare_chunk = {};
    } else {
        it = d->chunks.try_emplace(no).first;
    }
    if (d->spare_lru.empty())
        d->lru.push_front(no);
    else
        d->lru.splice(d->lru.begin(), d->spare_lru);
    d->lru.front() = no;
    DbfChunk& c = it->second;
    c.data.reset();
    c.dirty_lo = c.dirty_hi = 0;
    c.lru = d->lru.begin();
    c.used = false;
    d->slots.set((uint32_t)no, &c);
    return c;
}

// Marks chunk c used: the clock gives it another round (evict_for).  A
// hit touches nothing but the chunk, which the read needs anyway: over a
// table larger than the processor's caches a move in the list would cost
// misses of its own.
inline void touch_chunk(DbfChunk* c) {
    c->used = true;
}

// get_chunk for a record outside the chunk last used.
int find_chunk(DbfData* d, int32_t n, DbfChunk** out) {
    int32_t per = chunk_records(d);
    int32_t no = (n - 1) / per;
    DbfChunk* have = d->slots.get((uint32_t)no);
    if (have && n < have->first + have->n) {
        touch_chunk(have);
        d->hot = have;
        *out = have;
        return 0;
    }
    int32_t first = no * per + 1;
    int32_t last = first + per - 1;
    if (last > stored_records(d))
        last = stored_records(d);
    if (last < n)
        last = n;
    size_t bytes = (size_t)(last - first + 1) * (size_t)d->rec_len;
    if (!have) {
        int r = evict_for(d, bytes);
        if (r)
            return r;
    }
    // A chunk cut short by the end of the file grows when records follow:
    // the records it holds stay (they may be changed), the rest is read.
    int32_t old_n = have ? have->n : 0;
    DbfArenaBytes fresh = old_n == 0 ? page_buffer(d, bytes) : new_buffer(d, bytes);
    size_t keep = (size_t)old_n * (size_t)d->rec_len;
    off_t pos = (off_t)d->header_len + (off_t)(first - 1) * d->rec_len + (off_t)keep;
    if (dbf_pread_all(d->fd, fresh.get() + keep, bytes - keep, pos) != 0) {
        d->hot = nullptr;
        return dbf_err_if(DBF_SW_REPORT_READ, DBF_E_READ, "File Name:", d->path.c_str(),
                          "short record");
    }
    DbfChunk* c;
    if (old_n == 0) {
        c = &enter_chunk(d, no);
    } else {
        c = have;
        memcpy(fresh.get(), have->data.get(), keep);
        touch_chunk(have);
    }
    d->chunk_size += bytes - keep;
    c->data = std::move(fresh);
    d->chunk_bytes.set((uint32_t)no, c->data.get());
    c->first = first;
    c->n = last - first + 1;
    d->hot = c;
    *out = c;
    return 0;
}

// The chunk holding record n (1..stored_records), read when not cached.
inline int get_chunk(DbfData* d, int32_t n, DbfChunk** out) {
    // Chunks never overlap: the one last used holds n when n lies in its range.
    if (d->hot && n >= d->hot->first && n < d->hot->first + d->hot->n) {
        *out = d->hot;
        return 0;
    }
    return find_chunk(d, n, out);
}

} // namespace

void dbf_prefetch_record(const DbfData* d, int32_t n) {
    if (!d->locked || n < 1 || n > stored_records(d))
        return;
    // The page's bytes come from a table of their own, so that asking costs
    // no wait for the page's record (itself asked for: the read finds the
    // page through it).  The address is only a hint: a page cut short by the
    // file's end when it was read may not reach it, and a prefetch never
    // faults.
    const uint32_t i = (uint32_t)(n - 1), per = (uint32_t)chunk_records(d);
    const uint32_t no = i / per;
    const char* bytes = d->chunk_bytes.get(no);
    if (!bytes)
        return;
    __builtin_prefetch(d->slots.get(no));
    uintptr_t at = (uintptr_t)bytes + (uintptr_t)(i - no * per) * (uintptr_t)d->rec_len;
    __builtin_prefetch((const void*)at);
    __builtin_prefetch((const void*)(at + (uintptr_t)d->rec_len - 1));
}

int dbf_write_chunks(DbfData* d) {
    int rc = 0;
    const size_t rl = (size_t)d->rec_len;
    std::vector<struct iovec> iov;
    for (DirtyRun& r : dirty_runs(d)) {
        iov.clear();
        for (size_t i = 0; i < r.parts.size(); i++) {
            DbfChunk* c = r.parts[i];
            int32_t lo = i == 0 ? c->dirty_lo : c->first;
            int32_t hi = i + 1 == r.parts.size() ? c->dirty_hi : c->first + c->n - 1;
            iov.push_back({c->data.get() + (size_t)(lo - c->first) * rl, (size_t)(hi - lo + 1) * rl});
        }
        if (dbf_pwritev_all(d->fd, &d->jr, iov.data(), (int)iov.size(), r.at) != 0) {
            if (!rc)
                rc = dbf_err(DBF_E_WRITE, "File Name:", d->path.c_str(), dbf_errno_text());
            continue;
        }
        for (DbfChunk* c : r.parts)
            c->dirty_lo = c->dirty_hi = 0;
    }
    return rc;
}

void dbf_drop_chunks(DbfData* d) {
    d->chunks.clear();
    d->lru.clear();
    d->spare_chunk = {};
    d->spare_lru.clear();
    d->slots.clear();
    d->chunk_bytes.clear();
    d->dirty_chunks.clear();
    d->hot = nullptr;
    d->chunk_size = 0;
}

// ---- change counter ----------------------------------------------------------
//
// Header bytes 16-19 (reserved by dBASE IV for multi-user use) hold a
// counter the kit bumps in every lock session that changes the table, before
// its first change.  With the file's size and modification time it tells a
// handle taking its lock again whether its caches still hold.

namespace {

constexpr off_t kStampAt = 16; // offset of the change counter in the header
constexpr off_t kRingAt = 20;  // offset of the ring position (dbf_set_ring_position)

// Reads the counter from the header.  0 or -1.
int read_stamp(DbfData* d, uint32_t* out) {
    uint8_t b[4];
    if (dbf_pread_all(d->fd, b, 4, kStampAt) != 0)
        return -1;
    *out = osl_get_u32(b);
    return 0;
}

} // namespace

int dbf_set_ring_position(DbfData* d, int32_t position) {
    if (!d || position < 0)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    uint8_t b[4];
    osl_put32(b, (uint32_t)position + 1);
    if (dbf_pwrite_all(d->fd, &d->jr, b, 4, kRingAt) != 0)
        return dbf_err(DBF_E_WRITE, "File Name:", P(d), dbf_errno_text());
    return 0;
}

int32_t dbf_ring_position(DbfData* d) {
    uint8_t b[4];
    if (!d || dbf_pread_all(d->fd, b, 4, kRingAt) != 0)
        return -1;
    uint32_t v = osl_get_u32(b);
    return v == 0 || v > 0x7FFFFFFFu ? 0 : (int32_t)(v - 1);
}

uint32_t dbf_current_stamp(DbfData* d) {
    uint32_t v = 0;
    if (d->locked || read_stamp(d, &v) != 0)
        return d->stamp;
    return v;
}

int dbf_mark_write(DbfData* d) {
    if (d->locked && d->bumped)
        return 0;
    uint32_t now = d->stamp;
    if (!d->locked && read_stamp(d, &now) != 0)
        return dbf_err(DBF_E_READ, "File Name:", P(d), "header");
    uint8_t b[4];
    osl_put32(b, now + 1);
    if (dbf_pwrite_all(d->fd, &d->jr, b, 4, kStampAt) != 0)
        return dbf_err(DBF_E_WRITE, "File Name:", P(d), dbf_errno_text());
    d->stamp = now + 1;
    d->bumped = d->locked;
    return 0;
}

// Reads the record count from the header, bounded by the records the file
// really holds (a header claiming more than the file holds is not trusted).
int dbf_read_count(DbfData* d) {
    uint8_t b[4];
    if (dbf_pread_all(d->fd, b, 4, 4) != 0)
        return dbf_err_if(DBF_SW_REPORT_READ, DBF_E_READ, "File Name:", P(d), "header");
    struct stat st;
    dbf_take_count(d, b, fstat(d->fd, &st) == 0 ? (int64_t)st.st_size : -1);
    return 0;
}

void dbf_take_count(DbfData* d, const uint8_t* count4, int64_t file_size) {
    int64_t n = (int32_t)osl_get_u32(count4);
    if (file_size >= 0) {
        int64_t have = (file_size - d->header_len) / d->rec_len;
        if (have < 0)
            have = 0;
        if (n > have)
            n = have;
    }
    if (n < 0)
        n = 0;
    d->count = (int32_t)n;
    if (!d->tail.empty())
        d->count = d->tail_first - 1 + (int32_t)(d->tail.size() / (size_t)d->rec_len);
}

namespace {

int parse_header(DbfData* d, const uint8_t* h, size_t have) {
    d->version = h[0];
    int ver = h[0] & 0x07;
    d->header_len = osl_get_u16(h + 8);
    d->rec_len = osl_get_u16(h + 10);
    if ((ver != 3 && ver != 4) || d->header_len < 65 || d->rec_len < 2 ||
        (size_t)d->header_len > have)
        return DBF_E_DATA;
    d->per_chunk = std::max<int32_t>(1, (int32_t)(kPageBytes / (size_t)d->rec_len));
    int offset = 1;
    for (size_t at = 32; at + 1 <= (size_t)d->header_len; at += 32) {
        if (h[at] == 0x0D)
            break;
        if (at + 32 > (size_t)d->header_len || d->fields.size() >= 1024)
            return DBF_E_DATA;
        DbfField f;
        memset(&f, 0, sizeof f);
        memcpy(f.name, h + at, 10);
        f.name[10] = 0;
        for (char* c = f.name; *c; c++)
            if (*c >= 'a' && *c <= 'z')
                *c = (char)(*c - 32);
        f.type = (char)h[at + 11];
        f.width = h[at + 16];
        f.decimals = h[at + 17];
        if (!strchr("CNFDLM", f.type) || f.type == 0 || f.width == 0)
            return DBF_E_FIELD_TYPE;
        f.offset = offset;
        offset += f.width;
        d->fields.push_back(f);
    }
    if (d->fields.empty())
        return DBF_E_DATA;
    if (offset != d->rec_len)
        return DBF_E_RECORD_LEN;
    return 0;
}

// Gives the data file lock up after a flush.  The record cache stays for
// the next lock session, which keeps it while the file shows what it showed
// here (the snapshot); a flush that failed leaves changes that never reached
// the file, and they are forgotten.  0 or DBF_E_UNLOCK.
int release_data(DbfData* d, bool flushed) {
    if (flushed && d->tail.empty())
        dbf_snapshot_take(&d->kept, d->fd, d->stamp);
    else
        d->kept.valid = false;
    int rc = 0;
    if (dbf_ofd_lock(d->fd, DBF_LOCK_USER, F_UNLCK, 0) != 0)
        rc = dbf_err(DBF_E_UNLOCK, "File Name:", P(d), dbf_errno_text());
    d->locked = false;
    d->bumped = false;
    if (!d->kept.valid)
        dbf_drop_chunks(d);
    return rc;
}

// Locks that one operation takes for itself when the caller holds none.
struct AutoLock {
    explicit AutoLock(DbfData* dd) : d(dd) {}
    DbfData* d;
    bool data = false;
    std::vector<DbfIndex*> ix;
    int take() {
        if (!d->locked) {
            int r = dbf_lock_file(d);
            if (r)
                return r;
            data = true;
        }
        for (DbfIndex* i : d->indexes)
            if (!i->locked) {
                int r = dbf_ix_lock(i);
                if (r)
                    return r;
                ix.push_back(i);
            }
        return 0;
    }
    int release() {
        int rc = 0;
        // Records and the count reach the file before the keys that point to them.
        if (data)
            rc = dbf_flush_files(d);
        for (DbfIndex* i : ix) {
            int r = dbf_ix_unlock(i);
            if (r && !rc)
                rc = r;
        }
        ix.clear();
        if (data) {
            int r = release_data(d, rc == 0);
            if (r && !rc)
                rc = r;
            data = false;
        }
        return rc;
    }
};

int field_ok(const DbfData* d, int field) {
    return d && field >= 1 && field <= (int)d->fields.size();
}

void blank_buffer(DbfData* d) {
    memset(d->buf.data(), ' ', d->buf.size());
}

void set_eof(DbfData* d) {
    // The end lies after the records other handles may have appended.
    if (!d->locked)
        dbf_read_count(d);
    d->recno = d->count + 1;
    d->eof = true;
    blank_buffer(d);
    d->old_valid = false;
    d->changed = false;
}

// Copies a record image (same length after the first copy) without reallocating.
void copy_record(std::vector<char>& to, const std::vector<char>& from) {
    if (to.size() == from.size())
        memcpy(to.data(), from.data(), from.size());
    else
        to = from;
}

int locate_record(DbfData* d, int32_t n, const char** p);

// Loads record n into the buffer (and its stored copy, both from the cache
// when the record is there).
int load(DbfData* d, int32_t n) {
    const char* at;
    int r = locate_record(d, n, &at);
    if (r)
        return r;
    if (at && d->old.size() == d->buf.size()) {
        memcpy(d->buf.data(), at, d->buf.size());
        memcpy(d->old.data(), at, d->old.size());
    } else {
        r = dbf_read_record(d, n, d->buf.data());
        if (r)
            return r;
        copy_record(d->old, d->buf);
    }
    d->old_valid = true;
    d->recno = n;
    d->eof = d->bof = false;
    d->changed = false;
    return 0;
}

// Scratch space of n elements: inline up to N, on the heap beyond.  The
// elements start unset.
template <class T, size_t N> class Scratch {
public:
    explicit Scratch(size_t n) : n_(n), p_(fixed_) {
        if (n > N) {
            more_.resize(n);
            p_ = more_.data();
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* data() { return p_; }
    size_t size() const { return n_; }
    T& operator[](size_t i) { return p_[i]; }

private:
    size_t n_;
    T* p_;
    T fixed_[N];
    std::vector<T> more_;
};

std::vector<DbfTag*> all_tags(DbfData* d) {
    std::vector<DbfTag*> v;
    for (DbfIndex* ix : d->indexes)
        for (DbfTag* t : ix->tags)
            v.push_back(t);
    return v;
}

constexpr size_t kTailFlush = 1u << 20; // appended bytes that go to the file at once

// Writes the appended records not yet written and the header with the
// count.  0 or DBF_E_WRITE.
int write_tail(DbfData* d) {
    if (d->tail.empty())
        return 0;
    if (dbf_mark_write(d) != 0)
        return DBF_E_WRITE;
    d->tail.push_back(0x1A);
    off_t pos = (off_t)d->header_len + (off_t)(d->tail_first - 1) * d->rec_len;
    int w = dbf_pwrite_all(d->fd, &d->jr, d->tail.data(), d->tail.size(), pos);
    d->tail.pop_back();
    if (w != 0)
        return dbf_err(DBF_E_WRITE, "File Name:", P(d), dbf_errno_text());
    d->tail.clear();
    return dbf_rewrite_header(d);
}

// Writes the image rec as record n (n == count + 1 appends) and moves every
// key that changed.  Nothing is written when a unique tag refuses a key.
int store(DbfData* d, int32_t n, const char* rec) {
    bool append = n == d->count + 1;
    // The tags and the old and new keys, on the stack for the usual few tags.
    size_t tag_count = 0, kl = 0;
    for (DbfIndex* ix : d->indexes)
        for (DbfTag* t : ix->tags) {
            tag_count++;
            kl += (size_t)t->key_len;
        }
    Scratch<DbfTag*, 16> tags(tag_count);
    Scratch<int, 16> act(tag_count); // 0 unchanged, 1 move, 2 remove only
    Scratch<uint8_t, 1024> oldk(kl + 1), newk(kl + 1);
    tag_count = 0;
    for (DbfIndex* ix : d->indexes)
        for (DbfTag* t : ix->tags)
            tags[tag_count++] = t;
    // The stored record: the buffer's stored copy when it is that record.
    Scratch<char, 1024> read_old(append || (d->old_valid && d->recno == n) ? 0
                                                                           : (size_t)d->rec_len);
    const char* old = nullptr;
    if (!append) {
        if (d->old_valid && d->recno == n) {
            old = d->old.data();
        } else {
            int r = dbf_read_record(d, n, read_old.data());
            if (r)
                return r;
            old = read_old.data();
        }
    }
    size_t at = 0;
    for (size_t i = 0; i < tags.size(); i++) {
        DbfTag* t = tags[i];
        if (!append) {
            // A key of one field stays when that field's bytes stay.
            int field = dbf_expr_single_field(t->expr);
            if (field >= 0) {
                const DbfField& f = d->fields[(size_t)field];
                if (memcmp(old + f.offset, rec + f.offset, (size_t)f.width) == 0) {
                    act[i] = 0;
                    at += (size_t)t->key_len;
                    continue;
                }
            }
        }
        dbf_key_of(t, rec, newk.data() + at);
        bool moved = true;
        if (!append) {
            dbf_key_of(t, old, oldk.data() + at);
            moved = memcmp(oldk.data() + at, newk.data() + at, (size_t)t->key_len) != 0;
        }
        act[i] = moved ? 1 : 0;
        if (moved && t->unique) {
            int r = dbf_tag_contains_other(t, newk.data() + at, n);
            if (r < 0)
                return r;
            if (r == 1) {
                if (t->unique == DBF_E_UNIQUE)
                    return dbf_err(DBF_E_UNIQUE, "Tag:", t->name, P(d));
                act[i] = 2;
            }
        }
        at += (size_t)t->key_len;
    }
    // The record itself.
    if (d->locked && (append || (!d->tail.empty() && n >= d->tail_first))) {
        if (d->tail.empty())
            d->tail_first = n;
        size_t off = (size_t)(n - d->tail_first) * (size_t)d->rec_len;
        if (off + (size_t)d->rec_len > d->tail.size())
            d->tail.resize(off + (size_t)d->rec_len);
        memcpy(d->tail.data() + off, rec, (size_t)d->rec_len);
    } else if (d->locked) {
        DbfChunk* c;
        int r = get_chunk(d, n, &c);
        if (r)
            return r;
        memcpy(c->data.get() + (size_t)(n - c->first) * (size_t)d->rec_len, rec,
               (size_t)d->rec_len);
        if (!c->dirty_lo) {
            // Chunks written by evictions leave their numbers behind: the
            // list is cut down before it outgrows the cache.
            if (d->dirty_chunks.size() > 2 * d->chunks.size() + 1024)
                changed_chunks(d);
            d->dirty_chunks.push_back((c->first - 1) / chunk_records(d));
        }
        if (!c->dirty_lo || n < c->dirty_lo)
            c->dirty_lo = n;
        if (n > c->dirty_hi)
            c->dirty_hi = n;
    } else {
        std::vector<char> img(rec, rec + d->rec_len);
        if (append)
            img.push_back(0x1A);
        off_t pos = (off_t)d->header_len + (off_t)(n - 1) * d->rec_len;
        if (dbf_pwrite_all(d->fd, &d->jr, img.data(), img.size(), pos) != 0)
            return dbf_err(DBF_E_WRITE, "File Name:", P(d), dbf_errno_text());
    }
    if (append) {
        d->count = n;
        d->header_dirty = true;
        // A megabyte of appended records goes to the file with the count;
        // the keys stay in the cached index blocks until the flush, which
        // writes every block once.
        if (d->locked && d->tail.size() >= kTailFlush) {
            int r = write_tail(d);
            if (r)
                return r;
        }
    }
    at = 0;
    for (size_t i = 0; i < tags.size(); i++) {
        DbfTag* t = tags[i];
        if (act[i]) {
            if (!append) {
                int r = dbf_tag_remove(t, oldk.data() + at, n);
                if (r < 0)
                    return r;
            }
            if (act[i] == 1) {
                int r = dbf_tag_insert(t, newk.data() + at, n);
                if (r < 0)
                    return r;
            }
            // A cursor on this record follows it to its new key.
            if (t->at_entry && t->cur_rec == n) {
                t->cur_key.assign(newk.data() + at, newk.data() + at + t->key_len);
                t->path_epoch = 0;
            }
        }
        at += (size_t)t->key_len;
    }
    return 0;
}

int write_locked(DbfData* d, int32_t n, const char* rec) {
    AutoLock al(d);
    int r = al.take();
    if (!r) {
        if (n < 1 || n > d->count + 1)
            r = dbf_err_if(DBF_SW_REPORT_READ, DBF_E_READ, "File Name:", P(d), "record number");
        else
            r = store(d, n, rec);
    }
    int r2 = al.release();
    return r ? r : r2;
}

// The key of record recno in tag t as stored (from the buffer's stored copy).
int stored_key(DbfData* d, DbfTag* t, uint8_t* key) {
    if (!d->old_valid) {
        d->old.resize((size_t)d->rec_len);
        int r = dbf_read_record(d, d->recno, d->old.data());
        if (r)
            return r;
        d->old_valid = true;
    }
    dbf_key_of(t, d->old.data(), key);
    return 0;
}

int go_entry(DbfData* d, int r, int32_t rec) {
    if (r == DBF_R_EOF) {
        set_eof(d);
        return DBF_R_EOF;
    }
    if (r < 0)
        return r;
    // Another process may have appended since the count was read.
    if (rec > d->count && !d->locked)
        dbf_read_count(d);
    if (rec < 1 || rec > d->count)
        return dbf_err_if(DBF_SW_REPORT_ENTRY, DBF_E_ENTRY, "File Name:", P(d),
                          "tag entry points to no record");
    return load(d, rec);
}

} // namespace

// ---- records ---------------------------------------------------------------

namespace {

// Where record n lies in memory: in the appended tail, or (under the lock)
// in its cached chunk.  0 with *p null when it must be read from the file.
int locate_record(DbfData* d, int32_t n, const char** p) {
    *p = nullptr;
    if (n < 1 || n > d->count)
        return dbf_err_if(DBF_SW_REPORT_READ, DBF_E_READ, "File Name:", P(d), "record number");
    if (!d->tail.empty() && n >= d->tail_first) {
        *p = d->tail.data() + (size_t)(n - d->tail_first) * (size_t)d->rec_len;
        return 0;
    }
    if (d->locked) {
        DbfChunk* c;
        int r = get_chunk(d, n, &c);
        if (r)
            return r;
        *p = c->data.get() + (size_t)(n - c->first) * (size_t)d->rec_len;
    }
    return 0;
}

} // namespace

int dbf_read_record(DbfData* d, int32_t n, char* out) {
    const char* at;
    int r = locate_record(d, n, &at);
    if (r)
        return r;
    if (at) {
        memcpy(out, at, (size_t)d->rec_len);
        return 0;
    }
    off_t pos = (off_t)d->header_len + (off_t)(n - 1) * d->rec_len;
    if (dbf_pread_all(d->fd, out, (size_t)d->rec_len, pos) != 0)
        return dbf_err_if(DBF_SW_REPORT_READ, DBF_E_READ, "File Name:", P(d), "short record");
    return 0;
}

int dbf_write_back(DbfData* d) {
    if (!d->changed)
        return 0;
    d->changed = false;
    if (d->recno < 1 || d->recno > d->count)
        return 0;
    int r = write_locked(d, d->recno, d->buf.data());
    if (r == 0) {
        copy_record(d->old, d->buf);
        d->old_valid = true;
    } else {
        d->changed = true;
    }
    return r;
}

// ---- open, create, close ---------------------------------------------------

namespace {

// Whether the file is cut inside its records: its header (h) counts more
// whole records than the file holds.  The end-of-file mark and any bytes
// after the counted records do not matter.  Fills why with the cause.
bool cut_inside_records(DbfData* d, const uint8_t* h, char* why, size_t n) {
    struct stat st;
    if (fstat(d->fd, &st) != 0)
        return false; // the count is bounded as before
    int64_t counted = (int32_t)osl_get_u32(h + 4);
    int64_t held = ((int64_t)st.st_size - d->header_len) / d->rec_len;
    if (held < 0)
        held = 0;
    if (counted <= held)
        return false;
    snprintf(why, n, "cut: shorter than its header says (%lld records, %lld whole)",
             (long long)counted, (long long)held);
    return true;
}

} // namespace

DbfData* dbf_open(const char* path) {
    if (!path)
        return dbf_severe(DBF_E_PARM, "Null file name"), nullptr;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = open(path, O_RDONLY | O_CLOEXEC); // readable only: writes fail with DBF_E_WRITE
    if (fd < 0) {
        dbf_err_if(DBF_SW_REPORT_OPEN, DBF_E_OPEN, "File Name:", path, dbf_errno_text());
        return nullptr;
    }
    DbfData* d = new DbfData();
    d->fd = fd;
    d->path = path;
    d->jf.path = d->path + ".jnl";
    // A journal left by a writer that died inside a bracket puts the files
    // back before anything of them is read.
    if (dbf_journal_recover(d) != 0) {
        close(fd);
        delete d;
        return nullptr;
    }
    std::vector<uint8_t> h(32);
    int code = 0;
    if (dbf_pread_all(fd, h.data(), 32, 0) != 0) {
        code = DBF_E_READ;
    } else {
        size_t hl = osl_get_u16(h.data() + 8);
        if (hl < 33) {
            code = DBF_E_DATA;
        } else {
            h.resize(hl);
            if (dbf_pread_all(fd, h.data(), hl, 0) != 0)
                code = DBF_E_READ;
            else
                code = parse_header(d, h.data(), hl);
        }
    }
    if (code) {
        dbf_err_if(code == DBF_E_READ ? DBF_SW_REPORT_READ : DBF_SW_REPORT_OPEN, code,
                   "File Name:", path, code == DBF_E_READ ? "short header" : "not a data file");
        close(fd);
        delete d;
        return nullptr;
    }
    char cut[96];
    if (cut_inside_records(d, h.data(), cut, sizeof cut)) {
        dbf_err_if(DBF_SW_REPORT_READ, DBF_E_READ, "File Name:", path, cut);
        close(fd);
        delete d;
        return nullptr;
    }
    d->buf.assign((size_t)d->rec_len, ' ');
    d->selected = nullptr;
    d->tail_first = 0;
    dbf_read_count(d);
    if (d->count > 0)
        load(d, 1);
    else
        set_eof(d);
    if (dbf_sw(DBF_SW_AUTO_OPEN) && h[28]) {
        std::string ip = d->path;
        size_t dot = ip.find_last_of('.');
        size_t slash = ip.find_last_of('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            ip.resize(dot);
        ip += ".mdx";
        if (!dbf_index_open(d, ip.c_str())) {
            dbf_close(d);
            return nullptr;
        }
    }
    return d;
}

DbfData* dbf_create(const char* path, const DbfFieldDef* fields, int count) {
    if (!path || !fields || count < 1 || count > 255)
        return dbf_severe(DBF_E_PARM, "Bad field list", path), nullptr;
    std::vector<uint8_t> h(32 + 32 * (size_t)count + 2, 0);
    int reclen = 1;
    for (int i = 0; i < count; i++) {
        const DbfFieldDef& f = fields[i];
        if (!f.name || !dbf_valid_name(f.name))
            return dbf_err(DBF_E_FIELD_NAME, "Field Name:", f.name ? f.name : "", path), nullptr;
        for (int j = 0; j < i; j++)
            if (dbf_name_eq(fields[j].name, f.name))
                return dbf_err(DBF_E_FIELD_NAME, "Field Name:", f.name, "duplicate"), nullptr;
        char type = f.type >= 'a' ? (char)(f.type - 32) : f.type;
        int w = f.width, dec = f.decimals;
        bool ok = true;
        switch (type) {
        case 'C':
            ok = w >= 1 && w <= 255;
            dec = 0;
            break;
        case 'N':
        case 'F':
            ok = w >= 1 && w <= 20 && dec >= 0 && (dec == 0 || dec <= w - 2);
            break;
        case 'D':
            w = 8, dec = 0;
            break;
        case 'L':
            w = 1, dec = 0;
            break;
        default:
            ok = false;
        }
        if (!ok)
            return dbf_err(DBF_E_FIELD_TYPE, "Field Name:", f.name, path), nullptr;
        uint8_t* p = h.data() + 32 + 32 * i;
        for (int k = 0; f.name[k] && k < 10; k++)
            p[k] = (uint8_t)((f.name[k] >= 'a' && f.name[k] <= 'z') ? f.name[k] - 32 : f.name[k]);
        p[11] = (uint8_t)type;
        p[16] = (uint8_t)w;
        p[17] = (uint8_t)dec;
        reclen += w;
    }
    if (reclen > 65535)
        return dbf_err(DBF_E_RECORD_LEN, "File Name:", path), nullptr;
    h[0] = 0x03;
    dbf_today(h.data() + 1);
    h[29] = (uint8_t)dbf_language_driver(dbf_install_codepage());
    size_t hl = 32 + 32 * (size_t)count + 1;
    osl_put16(h.data() + 8, (uint16_t)hl);
    osl_put16(h.data() + 10, (uint16_t)reclen);
    h[hl - 1] = 0x0D;
    h[hl] = 0x1A;
    if (!dbf_sw(DBF_SW_CREATE_REPLACE) && access(path, F_OK) == 0)
        return dbf_err(DBF_E_CREATE, "File Name:", path, "exists"), nullptr;
    if (osl_replace_file(path, h.data(), hl + 1, 0644, 0) != 0)
        return dbf_err(DBF_E_CREATE, "File Name:", path, dbf_errno_text()), nullptr;
    return dbf_open(path);
}

int dbf_close(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    int rc = dbf_write_back(d);
    // A journal still active keeps the changes, as the files' close does.
    if (d->jr.active) {
        int c = dbf_journal_commit(d);
        if (c && !rc)
            rc = c;
    }
    int r = dbf_unlock(d);
    if (r && !rc)
        rc = r;
    while (!d->indexes.empty()) {
        r = dbf_index_close(d->indexes.back());
        if (r && !rc)
            rc = r;
    }
    dbf_journal_drop_kept(d);
    if (close(d->fd) != 0 && !rc)
        rc = dbf_err(DBF_E_CLOSE, "File Name:", P(d), dbf_errno_text());
    delete d;
    return rc;
}

const char* dbf_path(const DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer"), "";
    return d->path.c_str();
}

// ---- fields ----------------------------------------------------------------

int dbf_field_count(const DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer"), 0;
    return (int)d->fields.size();
}

int dbf_field_number(DbfData* d, const char* name) {
    if (!d || !name)
        return dbf_severe(DBF_E_PARM, "Null field name"), 0;
    for (size_t i = 0; i < d->fields.size(); i++)
        if (dbf_name_eq(d->fields[i].name, name))
            return (int)i + 1;
    dbf_err_if(DBF_SW_REPORT_FIELD, DBF_E_FIELD_NAME, "Field Name:", name, P(d));
    return 0;
}

const char* dbf_field_name(const DbfData* d, int n) {
    return field_ok(d, n) ? d->fields[(size_t)n - 1].name : "";
}

char dbf_field_type(const DbfData* d, int n) {
    return field_ok(d, n) ? d->fields[(size_t)n - 1].type : 0;
}

int dbf_field_width(const DbfData* d, int n) {
    return field_ok(d, n) ? d->fields[(size_t)n - 1].width : 0;
}

int dbf_field_decimals(const DbfData* d, int n) {
    return field_ok(d, n) ? d->fields[(size_t)n - 1].decimals : 0;
}

const char* dbf_field_text(DbfData* d, int n) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer"), "";
    if (!field_ok(d, n)) {
        if (d)
            d->text[0] = 0;
        return "";
    }
    const DbfField& f = d->fields[(size_t)n - 1];
    int len = f.width > 256 ? 256 : f.width;
    memcpy(d->text, d->buf.data() + f.offset, (size_t)len);
    d->text[len] = 0;
    return d->text;
}

namespace {

// The number of field f in the record bytes rec (dbf_field_double).
inline double field_number(const DbfField& f, const char* rec) {
    const char* p = rec + f.offset;
    if (f.type == 'L')
        return (*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y') ? 1 : 0;
    double v;
    if (dbf_whole_number(p, (size_t)f.width, &v))
        return v;
    char tmp[300];
    memcpy(tmp, p, (size_t)f.width);
    tmp[f.width] = 0;
    return strtod(tmp, nullptr);
}

} // namespace

double dbf_field_double(DbfData* d, int n) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer"), 0;
    if (!field_ok(d, n))
        return 0;
    return field_number(d->fields[(size_t)n - 1], d->buf.data());
}

double dbf_record_double(const DbfData* d, const char* record, int n) {
    if (!d || !record)
        return dbf_severe(DBF_E_PARM, d ? "Null Record Pointer" : "Null Data File Pointer"), 0;
    if (!field_ok(d, n))
        return 0;
    return field_number(d->fields[(size_t)n - 1], record);
}

namespace {

void put_text(DbfData* d, const DbfField& f, const char* text, bool right) {
    char* p = d->buf.data() + f.offset;
    size_t len = strlen(text);
    if (len > (size_t)f.width)
        len = (size_t)f.width;
    memset(p, ' ', (size_t)f.width);
    memcpy(p + (right ? (size_t)f.width - len : 0), text, len);
    d->changed = true;
}

void put_stars(DbfData* d, const DbfField& f) {
    memset(d->buf.data() + f.offset, '*', (size_t)f.width);
    d->changed = true;
}

} // namespace

int dbf_field_assign_double(DbfData* d, int n, double v) {
    if (!field_ok(d, n))
        return dbf_severe(DBF_E_PARM, "Bad field number");
    const DbfField& f = d->fields[(size_t)n - 1];
    char tmp[64];
    int len;
    switch (f.type) {
    case 'N':
    case 'F':
        if (f.decimals == 0 && std::fabs(v) < 1e15 && v == std::floor(v) &&
            !(v == 0 && std::signbit(v))) {
            // A whole number without decimals: the digits "%*.0f" gives.
            int64_t m = (int64_t)std::fabs(v);
            char rev[24];
            len = 0;
            do {
                rev[len++] = (char)('0' + m % 10);
                m /= 10;
            } while (m);
            if (v < 0)
                rev[len++] = '-';
            if (len > f.width) {
                put_stars(d, f);
            } else {
                for (int i = 0; i < len; i++)
                    tmp[i] = rev[len - 1 - i];
                tmp[len] = 0;
                put_text(d, f, tmp, true);
            }
            return 0;
        }
        len = snprintf(tmp, sizeof tmp, "%*.*f", f.width, f.decimals, dbf_round(v, f.decimals));
        if (len < 0 || len > f.width || !std::isfinite(v))
            put_stars(d, f);
        else
            put_text(d, f, tmp, true);
        return 0;
    case 'C':
    case 'M':
        len = snprintf(tmp, sizeof tmp, "%.*g", f.width < 15 ? f.width : 15, v);
        if (len > f.width) {
            for (int prec = f.width - 1; prec >= 1 && len > f.width; prec--)
                len = snprintf(tmp, sizeof tmp, "%.*g", prec, v);
        }
        if (len < 0 || len > f.width)
            put_stars(d, f);
        else
            put_text(d, f, tmp, false);
        return 0;
    case 'L':
        put_text(d, f, v != 0 ? "T" : "F", false);
        return 0;
    default:
        return dbf_err(DBF_E_TYPE_SUB, "Field Name:", f.name, "date takes no number");
    }
}

int dbf_field_assign_long(DbfData* d, int n, long v) {
    if (!field_ok(d, n))
        return dbf_severe(DBF_E_PARM, "Bad field number");
    const DbfField& f = d->fields[(size_t)n - 1];
    if (f.type == 'C' || f.type == 'M') {
        char tmp[32];
        int len = snprintf(tmp, sizeof tmp, "%ld", v);
        if (len > f.width)
            put_stars(d, f);
        else
            put_text(d, f, tmp, false);
        return 0;
    }
    return dbf_field_assign_double(d, n, (double)v);
}

int dbf_field_assign(DbfData* d, int n, const char* text) {
    if (!field_ok(d, n) || !text)
        return dbf_severe(DBF_E_PARM, "Bad field number or null text");
    const DbfField& f = d->fields[(size_t)n - 1];
    if (f.type == 'N' || f.type == 'F') {
        double v;
        if (dbf_whole_number(text, strlen(text), &v))
            return dbf_field_assign_double(d, n, v);
        char* end;
        v = strtod(text, &end);
        while (*end == ' ')
            end++;
        if (end == text || *end) {
            put_text(d, f, "", false);
            return 0;
        }
        return dbf_field_assign_double(d, n, v);
    }
    put_text(d, f, text, false);
    return 0;
}

// ---- position --------------------------------------------------------------

int32_t dbf_recno(const DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer"), 0;
    return d->recno;
}

int32_t dbf_reccount(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (!d->locked)
        dbf_read_count(d);
    return d->count;
}

int dbf_eof(const DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer"), 1;
    return d->eof ? 1 : 0;
}

int dbf_bof(const DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer"), 1;
    return d->bof ? 1 : 0;
}

int dbf_go(DbfData* d, int32_t n) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    int r = dbf_write_back(d);
    if (r)
        return r;
    if (!d->locked)
        dbf_read_count(d);
    if (n < 1 || n > d->count)
        return dbf_err_if(DBF_SW_REPORT_READ, DBF_E_READ, "File Name:", P(d), "record number");
    return load(d, n);
}

int dbf_top(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    int r = dbf_write_back(d);
    if (r)
        return r;
    if (!d->locked)
        dbf_read_count(d);
    if (!d->selected) {
        if (d->count == 0) {
            set_eof(d);
            d->bof = true;
            return DBF_R_EOF;
        }
        return load(d, 1);
    }
    int32_t rec = 0;
    DbfIndex* ix = d->selected->ix;
    if ((r = dbf_ix_begin(ix)) != 0)
        return r;
    // The record is read before the shared index lock is given up, so that
    // a pack cannot move it between the tag entry and the read.
    r = dbf_tag_first(d->selected, 0, &rec);
    r = go_entry(d, r, rec);
    dbf_ix_end(ix);
    if (r == DBF_R_EOF)
        d->bof = true;
    return r;
}

int dbf_bottom(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    int r = dbf_write_back(d);
    if (r)
        return r;
    if (!d->locked)
        dbf_read_count(d);
    if (!d->selected) {
        if (d->count == 0) {
            set_eof(d);
            return DBF_R_EOF;
        }
        return load(d, d->count);
    }
    int32_t rec = 0;
    DbfIndex* ix = d->selected->ix;
    if ((r = dbf_ix_begin(ix)) != 0)
        return r;
    r = dbf_tag_first(d->selected, 1, &rec);
    r = go_entry(d, r, rec);
    dbf_ix_end(ix);
    return r;
}

namespace {

int skip_tag(DbfData* d, long n) {
    DbfTag* t = d->selected;
    DbfIndex* ix = t->ix;
    int r = dbf_ix_begin(ix);
    if (r)
        return r;
    int32_t rec = d->recno;
    if (d->recno > d->count || d->recno < 1) {
        // At the end: one step back lands on the last key.
        if (n > 0) {
            dbf_ix_end(ix);
            set_eof(d);
            return DBF_R_EOF;
        }
        r = dbf_tag_first(t, 1, &rec);
        n++;
        if (r == DBF_R_EOF) {
            dbf_ix_end(ix);
            set_eof(d);
            d->bof = true;
            return DBF_R_BOF;
        }
    } else if (!(t->at_entry && t->cur_rec == d->recno)) {
        std::vector<uint8_t> key((size_t)t->key_len);
        r = stored_key(d, t, key.data());
        if (!r)
            r = dbf_tag_position(t, key.data(), d->recno);
    }
    int32_t last = rec;
    while (r == 0 && n != 0) {
        r = dbf_tag_step(t, n > 0 ? 1 : -1, &rec);
        if (r == 0)
            last = rec;
        n += n > 0 ? -1 : 1;
    }
    dbf_ix_end(ix);
    if (r == DBF_R_BOF) {
        int r2 = go_entry(d, 0, last);
        if (r2)
            return r2;
        d->bof = true;
        return DBF_R_BOF;
    }
    if (r == DBF_R_EOF) {
        set_eof(d);
        return DBF_R_EOF;
    }
    if (r)
        return r;
    return go_entry(d, 0, rec);
}

} // namespace

int dbf_skip(DbfData* d, long n) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    int r = dbf_write_back(d);
    if (r)
        return r;
    // In tag order the count is re-read when an entry leads beyond it.  The
    // outer operation keeps the shared index lock until the record is read.
    if (d->selected) {
        DbfIndex* ix = d->selected->ix;
        if ((r = dbf_ix_begin(ix)) != 0)
            return r;
        r = skip_tag(d, n);
        dbf_ix_end(ix);
        return r;
    }
    if (!d->locked)
        dbf_read_count(d);
    if (n == 0) {
        if (d->recno >= 1 && d->recno <= d->count)
            return load(d, d->recno);
        return d->count == 0 ? DBF_R_EOF : 0;
    }
    int64_t to = (int64_t)d->recno + n;
    if (to > d->count) {
        set_eof(d);
        return DBF_R_EOF;
    }
    if (to < 1) {
        if (d->count == 0) {
            set_eof(d);
            d->bof = true;
            return DBF_R_BOF;
        }
        r = load(d, 1);
        d->bof = true;
        return r ? r : DBF_R_BOF;
    }
    return load(d, (int32_t)to);
}

namespace {

// Record n when reaching it has no side effect and cannot fail: in the
// appended tail or in the page of the record cache used last (the places
// locate_record looks first); else null.
const char* resident_record(const DbfData* d, int32_t n) {
    if (!d->tail.empty() && n >= d->tail_first)
        return d->tail.data() + (size_t)(n - d->tail_first) * (size_t)d->rec_len;
    const DbfChunk* c = d->hot;
    if (c && n >= c->first && n < c->first + c->n)
        return c->data.get() + (size_t)(n - c->first) * (size_t)d->rec_len;
    return nullptr;
}

} // namespace

int dbf_skip_until(DbfData* d, DbfRecordTest test, void* context, int32_t* moves) {
    if (moves)
        *moves = 0;
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (!test)
        return dbf_severe(DBF_E_PARM, "Null Record Test");
    int32_t done = 0;
    // In tag order, and without the lock (every record read from the file):
    // one move at a time, the test on the buffer.
    if (d->selected || !d->locked) {
        for (;;) {
            int r = dbf_skip(d, 1);
            if (r != 0 || d->eof)
                return r;
            if (moves)
                *moves = ++done;
            if (test(d->buf.data(), context))
                return 0;
        }
    }
    // Record order under the lock: the moves dbf_skip makes, each record
    // tested where the cache holds it; only the accepted one is loaded.
    int r = dbf_write_back(d);
    if (r)
        return r;
    const int64_t start = d->recno;
    for (int64_t n = start + 1;; ++n) {
        if (n > d->count) {
            if (done)
                d->bof = false; // as every move onto a record leaves it
            set_eof(d);
            return DBF_R_EOF;
        }
        const int32_t rec = (int32_t)n;
        const char* at = resident_record(d, rec);
        if (!at) {
            // Reaching a record in another page may read the file, which
            // can fail: the handle then stands on the record before, as the
            // move to it left it.
            if (n - 1 != start && (r = load(d, rec - 1)) != 0)
                return r;
            if ((r = locate_record(d, rec, &at)) != 0)
                return r;
            if (!at) {
                if ((r = load(d, rec)) != 0)
                    return r;
                at = d->buf.data();
            }
        }
        if (moves)
            *moves = ++done;
        if (test(at, context))
            return load(d, rec);
    }
}

// ---- changes ---------------------------------------------------------------

int dbf_append(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    std::vector<char> rec = d->buf;
    // A changed buffer on a record is the new record's contents, not a change of that record.
    d->changed = false;
    AutoLock al(d);
    int r = al.take();
    int32_t n = d->count + 1;
    if (!r)
        r = store(d, n, rec.data());
    int r2 = al.release();
    if (!r)
        r = r2;
    if (r) {
        d->buf = rec;
        return r;
    }
    d->recno = n;
    d->old = rec;
    d->old_valid = true;
    d->eof = d->bof = false;
    for (DbfIndex* ix : d->indexes)
        for (DbfTag* t : ix->tags)
            t->at_entry = false;
    return 0;
}

int dbf_append_start(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    return dbf_write_back(d);
}

int dbf_append_blank(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    int r = dbf_write_back(d);
    if (r)
        return r;
    dbf_blank(d);
    return dbf_append(d);
}

void dbf_blank(DbfData* d) {
    if (!d)
        return (void)dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    blank_buffer(d);
    d->changed = true;
}

void dbf_delete(DbfData* d) {
    if (!d)
        return (void)dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (d->buf[0] != '*') {
        d->buf[0] = '*';
        d->changed = true;
    }
}

void dbf_recall(DbfData* d) {
    if (!d)
        return (void)dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (d->buf[0] != ' ') {
        d->buf[0] = ' ';
        d->changed = true;
    }
}

int dbf_deleted(const DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer"), 0;
    return d->buf[0] == '*' ? 1 : 0;
}

int dbf_write(DbfData* d, int32_t n) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (n == 0)
        n = d->recno;
    if (!d->locked)
        dbf_read_count(d);
    if (n < 1 || n > d->count)
        return dbf_err_if(DBF_SW_REPORT_READ, DBF_E_READ, "File Name:", P(d), "record number");
    int r = write_locked(d, n, d->buf.data());
    if (r == 0 && n == d->recno) {
        copy_record(d->old, d->buf);
        d->old_valid = true;
        d->changed = false;
    }
    return r;
}

int dbf_changed(DbfData* d, int value) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    int prev = d->changed ? 1 : 0;
    if (value != -1)
        d->changed = value != 0;
    return prev;
}

int dbf_remove_keys(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (d->recno < 1 || d->recno > d->count)
        return dbf_err_if(DBF_SW_REPORT_READ, DBF_E_READ, "File Name:", P(d), "record number");
    AutoLock al(d);
    int r = al.take();
    for (DbfIndex* ix : d->indexes)
        for (DbfTag* t : ix->tags) {
            if (r)
                break;
            std::vector<uint8_t> key((size_t)t->key_len);
            r = stored_key(d, t, key.data());
            if (!r)
                r = dbf_tag_remove(t, key.data(), d->recno);
            if (r > 0)
                r = 0;
        }
    int r2 = al.release();
    return r ? r : r2;
}

int dbf_language_byte(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    uint8_t b;
    if (dbf_pread_all(d->fd, &b, 1, 29) != 0)
        return dbf_err(DBF_E_READ, "File Name:", P(d), "header");
    return b;
}

int dbf_last_update(DbfData* d, char* out9) {
    if (!d || !out9)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    uint8_t h[3];
    if (dbf_pread_all(d->fd, h, 3, 1) != 0)
        return dbf_err(DBF_E_READ, "File Name:", P(d), "header");
    int year = h[0] < 80 ? 2000 + h[0] : 1900 + h[0];
    snprintf(out9, 9, "%04d%02d%02d", year, h[1] % 100, h[2] % 100);
    return 0;
}

int dbf_rewrite_header(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (dbf_mark_write(d) != 0)
        return DBF_E_WRITE;
    uint8_t h[8];
    h[0] = d->version;
    dbf_today(h + 1);
    osl_put32(h + 4, (uint32_t)d->count);
    if (dbf_pwrite_all(d->fd, &d->jr, h, 8, 0) != 0)
        return dbf_err(DBF_E_WRITE, "File Name:", P(d), dbf_errno_text());
    d->header_dirty = false;
    return 0;
}

int dbf_flush(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    int rc = dbf_write_back(d);
    return rc ? rc : dbf_flush_files(d);
}

namespace {

// Journals every block the flush will write, so that one sync of the
// journal covers them all.  0 or DBF_E_WRITE (reported).
int note_flush(DbfData* d) {
    bool bad = false;
    for (const DirtyRun& r : dirty_runs(d))
        if (!bad)
            bad = dbf_journal_note(d->fd, &d->jr, r.at, r.len) != 0;
    if (!bad && !d->tail.empty())
        bad = dbf_journal_note(d->fd, &d->jr,
                               (off_t)d->header_len + (off_t)(d->tail_first - 1) * d->rec_len,
                               d->tail.size() + 1) != 0;
    if (!bad && (d->header_dirty || !d->bumped))
        bad = dbf_journal_note(d->fd, &d->jr, 0, (size_t)kStampAt + 4) != 0;
    if (bad)
        return dbf_err(DBF_E_WRITE, "File Name:", d->jf.path.c_str(), dbf_errno_text());
    for (DbfIndex* ix : d->indexes) {
        int r = dbf_ix_journal_note(ix);
        if (r)
            return r;
    }
    return 0;
}

// Whether a flush of the handle has anything to write.
bool flush_pending(DbfData* d) {
    if (!d->tail.empty() || d->header_dirty)
        return true;
    for (int32_t no : d->dirty_chunks) {
        const DbfChunk* c = d->slots.get((uint32_t)no);
        if (c && c->dirty_lo)
            return true;
    }
    for (DbfIndex* ix : d->indexes) {
        if (ix->header_dirty)
            return true;
        for (DbfTag* t : ix->tags)
            if (t->header_dirty)
                return true;
        if (dbf_ix_has_dirty(ix))
            return true;
    }
    return false;
}

} // namespace

int dbf_flush_files(DbfData* d) {
    // A flush with nothing to write has nothing to sync either (after a
    // commit, which synced the files, the unlock must not fail on a sync).
    if (!flush_pending(d))
        return 0;
    int rc = d->jr.active ? note_flush(d) : 0;
    if (rc)
        return rc;
    if (dbf_mark_write(d) != 0)
        return DBF_E_WRITE;
    rc = dbf_write_chunks(d);
    if (rc)
        return rc;
    if ((rc = write_tail(d)) != 0)
        return rc;
    if (d->header_dirty && (rc = dbf_rewrite_header(d)) != 0)
        return rc;
    for (DbfIndex* ix : d->indexes)
        if ((rc = dbf_ix_flush(ix)) != 0)
            return rc;
    if (dbf_sw(DBF_SW_AUTO_FLUSH)) {
        if (osl_fdatasync(d->fd) != 0)
            return dbf_err(DBF_E_WRITE, "File Name:", P(d), dbf_errno_text());
        for (DbfIndex* ix : d->indexes)
            if (osl_fdatasync(ix->fd) != 0)
                return dbf_err(DBF_E_WRITE, "File Name:", ix->path.c_str(), dbf_errno_text());
    }
    return 0;
}

// ---- rollback journal --------------------------------------------------------

void dbf_discard_buffers(DbfData* d) {
    d->changed = false;
    d->old_valid = false;
    d->tail.clear();
    d->tail_first = 0;
    d->header_dirty = false;
    dbf_drop_chunks(d);
    d->kept.valid = false;
}

void dbf_data_reload(DbfData* d) {
    // The counter went back with the file: the session bumps it once more.
    if (read_stamp(d, &d->stamp) != 0)
        d->stamp = 0;
    d->bumped = false;
    dbf_read_count(d);
    for (DbfIndex* ix : d->indexes)
        for (DbfTag* t : ix->tags)
            t->at_entry = false;
    if (d->recno >= 1 && d->recno <= d->count && load(d, d->recno) == 0)
        return;
    set_eof(d);
}

namespace {

// Gives the journal lock up (the journal file is gone or left for recovery).
void drop_token(DbfData* d) {
    if (d->jf.token)
        dbf_ofd_lock(d->fd, DBF_LOCK_JOURNAL, F_UNLCK, 0);
    d->jf.token = false;
}

// Ends every member's journal and forgets the journal file (closed).
void end_all(DbfData* d) {
    dbf_journal_end(&d->jr);
    for (DbfIndex* ix : d->indexes)
        dbf_journal_end(&ix->jr);
    if (d->jf.fd >= 0)
        close(d->jf.fd);
    d->jf.fd = -1;
    d->jf.end = 0;
    d->jf.pending.clear();
    d->jf.unsynced = false;
    d->jf.failed = 0;
    d->jf.prepared = false;
    d->jf.next_id = 0;
}

// Replay descriptors of this handle's own rollback: the data file and the
// index files still attached; a file that left the journal keeps its changes.
int own_open(void* ctx, int id, const std::string&) {
    DbfData* d = (DbfData*)ctx;
    if (id == d->jr.id)
        return d->fd;
    for (DbfIndex* ix : d->indexes)
        if (ix->jr.active && ix->jr.id == id)
            return ix->fd;
    return -2;
}

// Syncs the files of the journal that the bracket wrote (a file it did not
// change holds nothing of it, and its sync would only wait for the disk).
// 0 or DBF_E_WRITE (reported).
int sync_written(DbfData* d) {
    if (d->jr.wrote && osl_fdatasync(d->fd) != 0)
        return dbf_err(DBF_E_WRITE, "File Name:", P(d), dbf_errno_text());
    for (DbfIndex* ix : d->indexes)
        if (ix->jr.active && ix->jr.wrote && osl_fdatasync(ix->fd) != 0)
            return dbf_err(DBF_E_WRITE, "File Name:", ix->path.c_str(), dbf_errno_text());
    return 0;
}

// Ends the journal file once the files hold the bracket's changes (synced
// with full durability; dbf_journal_retire): without durability it stays
// for the next bracket.  0, or -1 with errno while the journal is still
// sound: the bracket can still roll back.
int retire_journal(DbfData* d, bool may_keep) {
    return dbf_journal_retire(&d->jf, may_keep && !dbf_durable());
}

} // namespace

int dbf_journal_begin(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (d->jr.active)
        return dbf_severe(DBF_E_PARM, "Journal already active", P(d));
    int r = dbf_flush(d);
    if (r)
        return r;
    // The journal lock marks the journal file as owned by a live handle.
    r = dbf_ofd_lock(d->fd, DBF_LOCK_JOURNAL, F_WRLCK, 1);
    if (r)
        return dbf_err(DBF_E_LOCK, "File Name:", d->jf.path.c_str(), dbf_errno_text());
    d->jf.token = true;
    // A journal left behind (a killed writer, a rollback that failed) is
    // played back first: a new one must not replace it.
    if ((r = dbf_journal_recover(d)) != 0) {
        drop_token(d);
        return r;
    }
    if (d->jf.fd >= 0)
        end_all(d);
    if (dbf_journal_start(d->fd, &d->jr, &d->jf, dbf_journal_name(d->path, d->path)) != 0) {
        r = dbf_err(DBF_E_READ, "File Name:", P(d), dbf_errno_text());
        drop_token(d);
        return r;
    }
    for (DbfIndex* ix : d->indexes)
        if ((r = dbf_ix_journal_start(ix)) != 0) {
            end_all(d);
            drop_token(d);
            return r;
        }
    return 0;
}

int dbf_journal_commit(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (!d->jr.active)
        return 0;
    // A prepared journal whose files were synced and not changed since is
    // part of a decided set change: it is only retired, never rolled back
    // (the set's recovery drops a journal that stays).
    if (d->jf.prepared && !flush_pending(d)) {
        int rc = retire_journal(d, false) != 0
                     ? dbf_err(DBF_E_WRITE, "File Name:", d->jf.path.c_str(), dbf_errno_text())
                     : 0;
        end_all(d);
        drop_token(d);
        return rc;
    }
    // Everything buffered goes to the files (journaled), which are synced
    // before the journal goes: until then a kill rolls the bracket back.
    int rc = dbf_flush(d);
    if (rc == 0 && d->jf.fd >= 0 && dbf_durable())
        rc = sync_written(d);
    if (rc == 0 && retire_journal(d, true) != 0)
        rc = dbf_err(DBF_E_WRITE, "File Name:", d->jf.path.c_str(), dbf_errno_text());
    if (rc) {
        // Nothing of a bracket that cannot be committed stays.
        int keep = dbf_kit_error();
        dbf_journal_rollback(d);
        dbf_kit_set_error(keep);
        return rc;
    }
    end_all(d);
    drop_token(d);
    return 0;
}

int dbf_journal_prepare(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (!d->jr.active)
        return 0;
    d->jf.prepared = false;
    int rc = dbf_flush(d);
    if (rc == 0 && d->jf.fd >= 0 && dbf_durable())
        rc = sync_written(d);
    if (rc) {
        int keep = dbf_kit_error();
        dbf_journal_rollback(d);
        dbf_kit_set_error(keep);
        return rc;
    }
    d->jf.prepared = true;
    return 0;
}

int dbf_journal_discard(const char* data_path) {
    if (!data_path)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    const std::string jpath = std::string(data_path) + ".jnl";
    struct stat st;
    if (lstat(jpath.c_str(), &st) != 0)
        return 0;
    int fd = open(data_path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return dbf_err(DBF_E_OPEN, "File Name:", data_path, dbf_errno_text());
    // A live owner holds the token: its journal is not ours to drop.
    int r = dbf_ofd_lock(fd, DBF_LOCK_JOURNAL, F_WRLCK, 0);
    if (r) {
        close(fd);
        return dbf_err(DBF_E_LOCK, "File Name:", jpath.c_str(), "the journal's owner is alive");
    }
    r = unlink(jpath.c_str()) == 0 || errno == ENOENT
            ? 0
            : dbf_err(DBF_E_WRITE, "File Name:", jpath.c_str(), dbf_errno_text());
    close(fd);
    return r;
}

int dbf_journal_rollback(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (!d->jr.active)
        return 0;
    dbf_discard_buffers(d);
    for (DbfIndex* ix : d->indexes)
        dbf_ix_journal_forget(ix);
    int rc = 0;
    if (d->jf.fd >= 0) {
        // Readers of the indexes wait while their blocks go back; the bytes
        // go back even when the lock cannot be had (half a change is worse).
        std::vector<DbfIndex*> held;
        for (DbfIndex* ix : d->indexes)
            if (ix->jr.active && dbf_update_lock(ix->fd, ix->path.c_str(), F_WRLCK) == 0)
                held.push_back(ix);
        if (dbf_journal_replay(d->jf.path.c_str(), own_open, d, dbf_durable()) != 0)
            rc = dbf_err(DBF_E_WRITE, "File Name:", P(d), dbf_errno_text());
        for (DbfIndex* ix : held)
            dbf_update_lock(ix->fd, ix->path.c_str(), F_UNLCK);
        // Played back, the journal may go; one that stays would only be
        // played back once more, to the same bytes.
        if (rc == 0)
            unlink(d->jf.path.c_str());
    }
    // A journal that could not be played back stays for the next handle
    // that opens or locks the table (this one too).
    end_all(d);
    drop_token(d);
    for (DbfIndex* ix : d->indexes) {
        int r = dbf_ix_reload(ix);
        if (r && !rc)
            rc = r;
    }
    dbf_data_reload(d);
    return rc;
}

namespace {

// Before pack moves any record: a tag whose duplicates fail (DBF_E_UNIQUE)
// must accept the keys of the records that stay, or the rebuild after the
// move would fail and leave the tags pointing at the old record numbers.
int check_unique_tags(DbfData* d) {
    std::vector<char> rec((size_t)d->rec_len);
    for (DbfTag* t : all_tags(d)) {
        if (t->unique != DBF_E_UNIQUE)
            continue;
        size_t kl = (size_t)t->key_len;
        std::vector<uint8_t> keys;
        for (int32_t i = 1; i <= d->count; i++) {
            int r = dbf_read_record(d, i, rec.data());
            if (r)
                return r;
            if (rec[0] == '*')
                continue;
            keys.resize(keys.size() + kl);
            dbf_key_of(t, rec.data(), keys.data() + keys.size() - kl);
        }
        std::vector<size_t> order(keys.size() / kl);
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i * kl;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return dbf_key_compare(t, keys.data() + a, keys.data() + b, t->key_len) < 0;
        });
        for (size_t i = 1; i < order.size(); i++)
            if (dbf_key_compare(t, keys.data() + order[i - 1], keys.data() + order[i],
                                t->key_len) == 0)
                return dbf_err(DBF_E_UNIQUE, "Tag:", t->name, P(d));
    }
    return 0;
}

} // namespace

int dbf_pack(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    int r = dbf_write_back(d);
    if (r)
        return r;
    AutoLock al(d);
    r = al.take();
    // Outside a bracket the pack is a bracket of its own: a failure or a
    // kill leaves the table as it was.
    bool own = false;
    if (!r && !d->jr.active) {
        r = dbf_journal_begin(d);
        own = r == 0;
    }
    if (!r)
        r = dbf_flush_files(d);
    if (!r)
        r = check_unique_tags(d);
    if (!r)
        r = dbf_mark_write(d);
    // Every record may move: one journal sync covers them all.
    struct stat st;
    if (!r && d->jr.active &&
        (fstat(d->fd, &st) != 0 || dbf_journal_note(d->fd, &d->jr, 0, (size_t)st.st_size) != 0))
        r = dbf_err(DBF_E_WRITE, "File Name:", d->jf.path.c_str(), dbf_errno_text());
    // Readers of the tags wait until each tag is rebuilt over the moved records.
    size_t held = 0; // indexes whose update lock is held
    for (; !r && held < d->indexes.size(); held++)
        r = dbf_update_lock(d->indexes[held]->fd, d->indexes[held]->path.c_str(), F_WRLCK);
    int32_t out = 0;
    std::vector<char> rec((size_t)d->rec_len);
    for (int32_t i = 1; !r && i <= d->count; i++) {
        r = dbf_read_record(d, i, rec.data());
        if (r || rec[0] == '*')
            continue;
        out++;
        if (out != i && dbf_pwrite_all(d->fd, &d->jr, rec.data(), rec.size(),
                                       (off_t)d->header_len + (off_t)(out - 1) * d->rec_len))
            r = dbf_err(DBF_E_WRITE, "File Name:", P(d), dbf_errno_text());
    }
    // The records moved under the cache.
    dbf_drop_chunks(d);
    if (!r) {
        char eof = 0x1A;
        off_t end = (off_t)d->header_len + (off_t)out * d->rec_len;
        d->count = out;
        if (dbf_pwrite_all(d->fd, &d->jr, &eof, 1, end) != 0 ||
            dbf_ftruncate(d->fd, &d->jr, end + 1) != 0)
            r = dbf_err(DBF_E_WRITE, "File Name:", P(d), dbf_errno_text());
        else
            r = dbf_rewrite_header(d);
    }
    for (DbfIndex* ix : d->indexes)
        if (!r)
            r = dbf_ix_rebuild(ix);
    for (size_t i = 0; i < held; i++) {
        int u = dbf_update_lock(d->indexes[i]->fd, d->indexes[i]->path.c_str(), F_UNLCK);
        r = r ? r : u;
    }
    if (own) {
        if (r) {
            int keep = dbf_kit_error();
            dbf_journal_rollback(d);
            dbf_kit_set_error(keep);
        } else {
            r = dbf_journal_commit(d);
        }
    }
    int r2 = al.release();
    if (r)
        return r;
    if (r2)
        return r2;
    d->old_valid = false;
    r = dbf_top(d);
    return r == DBF_R_EOF ? 0 : r;
}

// ---- locks -----------------------------------------------------------------

int dbf_lock_file(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    if (d->locked)
        return 0;
    int r = dbf_ofd_lock(d->fd, DBF_LOCK_USER, F_WRLCK, dbf_sw(DBF_SW_LOCK_WAIT));
    if (r == DBF_E_LOCK)
        return dbf_err(r, "File Name:", P(d), dbf_errno_text());
    if (r)
        return r;
    d->locked = true;
    d->old_valid = false;
    // A writer that died inside a bracket since this handle last looked.
    if ((r = dbf_journal_recover(d)) != 0) {
        dbf_ofd_lock(d->fd, DBF_LOCK_USER, F_UNLCK, 0);
        d->locked = false;
        d->kept.valid = false;
        dbf_drop_chunks(d);
        return r;
    }
    // The records cached in earlier sessions stay while nobody changed the
    // file.  One read of header bytes 4-19 gives the record count (4-7)
    // and the change counter (16-19); one fstat gives the size and time
    // for the check and the bound of the count.
    uint8_t h[16];
    int64_t size = -1, mtime = 0;
    if (dbf_pread_all(d->fd, h, sizeof h, 4) != 0) {
        d->kept.valid = false;
        dbf_drop_chunks(d);
        d->stamp = 0;
        d->bumped = false;
        dbf_read_count(d); // reports the failed read as before
        return 0;
    }
    uint32_t stamp = osl_get_u32(h + (kStampAt - 4));
    bool stated = dbf_file_state(d->fd, &size, &mtime) == 0;
    if (!stated || !dbf_snapshot_matches(&d->kept, stamp, size, mtime))
        dbf_drop_chunks(d);
    d->kept.valid = false;
    d->stamp = stamp;
    d->bumped = false;
    dbf_take_count(d, h, stated ? size : -1);
    return 0;
}

int dbf_unlock_file(DbfData* d) {
    if (!d->locked)
        return 0;
    int rc = dbf_flush_files(d);
    int u = release_data(d, rc == 0);
    return rc ? rc : u;
}

int dbf_lock_index(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    for (DbfIndex* ix : d->indexes) {
        int r = dbf_ix_lock(ix);
        if (r)
            return r;
    }
    return 0;
}

int dbf_lock_all(DbfData* d) {
    int r = dbf_lock_file(d);
    return r ? r : dbf_lock_index(d);
}

int dbf_unlock(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    int rc = 0;
    if (d->locked)
        rc = dbf_flush(d);
    else
        rc = dbf_write_back(d);
    for (DbfIndex* ix : d->indexes) {
        int r = dbf_ix_unlock(ix);
        if (r && !rc)
            rc = r;
    }
    if (d->locked) {
        int u = release_data(d, rc == 0);
        if (u && !rc)
            rc = u;
    }
    return rc;
}
