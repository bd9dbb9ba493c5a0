// dbf_mdx: dBASE IV production multiple-index files.
//
// File layout: pages of 512 bytes; pages 0..3 hold the 544-byte file header
// and the tag table (32 bytes per tag from offset 544); every tag has a tag
// header block and a B-tree of blocks of the file's block size.  A block
// holds a 32-bit key count n, 4 unused bytes, then n entries of "item
// length" bytes: a 32-bit pointer followed by the key.  In a leaf the
// pointers are record numbers and the pointer after the last entry is 0; in
// a branch they are the pages of the children, and entry n carries only the
// pointer of the rightmost child.  The key of branch entry i is the greatest
// key of child i.  Searches descend to the first child whose key is not
// smaller (for an entry of a given record among equal keys, the first child
// whose greatest entry is not smaller) and then scan forward, which keeps
// them right when a removal left a branch key greater than its child's keys.
// Every branch holds at least one key; blocks no tag uses are on the free
// list of the file header (bytes 36-43).
//
// Blocks are cached while the index lock is held (changes are written at
// flush or unlock under the update lock) or for the time of one operation,
// and stay for the next lock or operation while the file is unchanged (the
// data file's change counter, the index file's size and time).
#include "platform/dbf/dbf_int.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_set>

namespace {

constexpr int kBlock = 1024; // block size of files made here

const char* P(const DbfIndex* ix) {
    return ix->path.c_str();
}

// Takes or gives up the update lock of ix (dbf_update_lock).
int update_lock(DbfIndex* ix, int type) {
    return dbf_update_lock(ix->fd, P(ix), type);
}

int corrupt(DbfIndex* ix, const char* why) {
    return dbf_err(DBF_E_INDEX, "File Name:", P(ix), why);
}

constexpr size_t kSpareBlocks = 64; // freed blocks kept for the next operations

// A block record with room for bytes bytes after it.
DbfBlock* make_block(DbfIndex* ix, size_t bytes) {
    void* mem = ix->arena.take(sizeof(DbfBlock) + bytes);
    DbfBlock* b = new (mem) DbfBlock();
    b->capacity = bytes;
    b->data.p = reinterpret_cast<uint8_t*>(b + 1);
    b->data.n = bytes;
    return b;
}

void destroy_block(DbfIndex* ix, DbfBlock* b) {
    size_t bytes = sizeof(DbfBlock) + b->capacity;
    b->~DbfBlock();
    ix->arena.give(b, bytes);
}

void drop_cache(DbfIndex* ix) {
    for (auto& kv : ix->cache) {
        if (ix->spare.size() < kSpareBlocks)
            ix->spare.push_back(kv.second);
        else
            destroy_block(ix, kv.second);
    }
    ix->cache.clear();
    ix->slots.clear();
    ix->dirty_pages.clear();
    ix->epoch++;
}

// Marks block b of ix changed.
void set_dirty(DbfIndex* ix, DbfBlock* b) {
    if (!b->dirty) {
        b->dirty = true;
        ix->dirty_pages.push_back(b->page);
    }
}

// The changed blocks of ix in page order, found through the list of
// changed pages (which is cut down to them).
std::vector<DbfBlock*> dirty_blocks(DbfIndex* ix) {
    std::vector<DbfBlock*> v;
    for (uint32_t page : ix->dirty_pages) {
        DbfBlock* b = ix->slots.get(page);
        if (b && b->dirty)
            v.push_back(b);
    }
    std::sort(v.begin(), v.end(),
              [](const DbfBlock* a, const DbfBlock* b) { return a->page < b->page; });
    v.erase(std::unique(v.begin(), v.end()), v.end());
    ix->dirty_pages.clear();
    for (const DbfBlock* b : v)
        ix->dirty_pages.push_back(b->page);
    return v;
}

// A block record for page, from the spares when there are any (data sized
// to the block, contents undefined).
DbfBlock* alloc_block(DbfIndex* ix, uint32_t page) {
    const size_t bytes = (size_t)ix->block_size;
    DbfBlock* b = nullptr;
    if (!ix->spare.empty()) {
        b = ix->spare.back();
        ix->spare.pop_back();
        if (b->capacity < bytes) {
            destroy_block(ix, b);
            b = nullptr;
        }
    }
    if (!b)
        b = make_block(ix, bytes);
    b->page = page;
    b->dirty = false;
    b->data.n = bytes;
    return b;
}

void free_block(DbfIndex* ix, DbfBlock* b) {
    if (ix->spare.size() < kSpareBlocks)
        ix->spare.push_back(b);
    else
        destroy_block(ix, b);
}

// Takes the number of pages from the file's size.  0, or an error.
int take_size(DbfIndex* ix) {
    struct stat st;
    if (fstat(ix->fd, &st) != 0)
        return dbf_err(DBF_E_READ, "File Name:", P(ix), dbf_errno_text());
    uint64_t fp = ((uint64_t)st.st_size + DBF_PAGE - 1) / DBF_PAGE;
    if (fp >= 0x7FFFFFFF)
        return corrupt(ix, "file too large");
    ix->total_pages = (uint32_t)fp;
    return 0;
}

int get_block(DbfIndex* ix, uint32_t page, DbfBlock** out) {
    if (DbfBlock* have = ix->slots.get(page)) {
        *out = have;
        return 0;
    }
    // A reader without the lock may hold a page count from an earlier
    // operation: the file's size decides before a page is refused.
    if (!ix->locked && (uint64_t)page + (uint64_t)ix->pages_per_block > ix->total_pages)
        take_size(ix);
    if (page < 4 || (uint64_t)page + (uint64_t)ix->pages_per_block > ix->total_pages)
        return corrupt(ix, "block pointer out of range");
    DbfBlock* b = alloc_block(ix, page);
    if (dbf_pread_all(ix->fd, b->data.data(), b->data.size(), (off_t)page * DBF_PAGE) != 0) {
        // A block beyond the file's end reads as zeros (never written yet).
        struct stat st;
        if (fstat(ix->fd, &st) != 0 || (off_t)page * DBF_PAGE < st.st_size) {
            free_block(ix, b);
            return dbf_err(DBF_E_READ, "File Name:", P(ix), "short block");
        }
        if (!ix->locked && take_size(ix) == 0 &&
            (uint64_t)page + (uint64_t)ix->pages_per_block > ix->total_pages) {
            free_block(ix, b); // the file shrank below the page
            return corrupt(ix, "block pointer out of range");
        }
        b->data.assign((size_t)ix->block_size, 0);
    }
    ix->cache[page] = b;
    ix->slots.set(page, b);
    *out = b;
    return 0;
}

// The free list of the file header: bytes 36-39 the first free block (0
// for none), bytes 40-43 the number of blocks on the list; each free block
// holds the next one in its bytes 4-7 (0 ends the list).
uint32_t free_head(const DbfIndex* ix) {
    return osl_get_u32(ix->header + 36);
}

void set_free_list(DbfIndex* ix, uint32_t head, uint32_t count) {
    osl_put32(ix->header + 36, head);
    osl_put32(ix->header + 40, count);
    ix->header_dirty = true;
}

// Walks the free list once after each read of the header.  A list that
// points outside the file, meets a block twice or is longer than the file
// is dropped: its blocks stay unused, nothing else changes.  0 or an error.
int check_free_list(DbfIndex* ix) {
    if (ix->free_checked)
        return 0;
    uint32_t page = free_head(ix), n = 0;
    uint32_t limit = ix->total_pages / (uint32_t)ix->pages_per_block;
    std::unordered_set<uint32_t> seen;
    while (page != 0) {
        if (page < 4 || (uint64_t)page + (uint64_t)ix->pages_per_block > ix->total_pages ||
            !seen.insert(page).second || ++n > limit) {
            set_free_list(ix, 0, 0);
            break;
        }
        DbfBlock* b;
        int r = get_block(ix, page, &b);
        if (r)
            return r;
        page = osl_get_u32(b->data.data() + 4);
    }
    ix->free_checked = true;
    return 0;
}

// A block for a split or a new root: the first block of the free list, or
// a new one at the end of the file.  Zeroed and dirty.  0 or an error.
int new_block(DbfIndex* ix, DbfBlock** out) {
    int r = check_free_list(ix);
    if (r)
        return r;
    uint32_t page = free_head(ix);
    if (page != 0) {
        DbfBlock* b;
        if ((r = get_block(ix, page, &b)) != 0)
            return r;
        uint32_t count = osl_get_u32(ix->header + 40);
        set_free_list(ix, osl_get_u32(b->data.data() + 4), count > 0 ? count - 1 : 0);
        b->data.assign((size_t)ix->block_size, 0);
        set_dirty(ix, b);
        *out = b;
        return 0;
    }
    DbfBlock* b = alloc_block(ix, ix->total_pages);
    b->data.assign((size_t)ix->block_size, 0);
    ix->total_pages += (uint32_t)ix->pages_per_block;
    ix->header_dirty = true;
    ix->cache[b->page] = b;
    ix->slots.set(b->page, b);
    set_dirty(ix, b);
    *out = b;
    return 0;
}

// Puts a block that no tag refers to any more at the head of the free list.
// 0 or an error.
int retire_block(DbfIndex* ix, DbfBlock* b) {
    int r = check_free_list(ix);
    if (r)
        return r;
    std::fill(b->data.begin(), b->data.end(), 0);
    osl_put32(b->data.data() + 4, free_head(ix));
    set_dirty(ix, b);
    set_free_list(ix, b->page, osl_get_u32(ix->header + 40) + 1);
    ix->epoch++;
    return 0;
}

int nkeys(const DbfBlock* b) {
    return (int)osl_get_u32(b->data.data());
}

uint8_t* entry(const DbfTag* t, DbfBlock* b, int i) {
    return b->data.data() + 8 + (size_t)i * (size_t)t->item_len;
}

uint32_t ptr_of(const DbfTag* t, DbfBlock* b, int i) {
    return osl_get_u32(entry(t, b, i));
}

bool is_leaf(const DbfTag* t, DbfBlock* b) {
    return ptr_of(t, b, nkeys(b)) == 0;
}

// Reads a block of the tag and checks its key count.
int tag_block(DbfTag* t, uint32_t page, DbfBlock** out) {
    int r = get_block(t->ix, page, out);
    if (r)
        return r;
    if (nkeys(*out) < 0 || nkeys(*out) > t->max_keys)
        return corrupt(t->ix, "bad key count");
    return 0;
}

double key_double(const uint8_t* k) {
    return osl_get_f64(k);
}

// Entry (key a, record ra) against (key b over len, record rb; rb 0 = any).
int cmp_entry(const DbfTag* t, const uint8_t* a, int32_t ra, const uint8_t* b, int len,
              int32_t rb) {
    int c = dbf_key_compare(t, a, b, len);
    if (c || rb == 0)
        return c;
    return ra < rb ? -1 : ra > rb ? 1 : 0;
}

// A search key compared with many entries: a numeric or date key is
// converted to its value once (the same comparison as dbf_key_compare).
struct Probe {
    const DbfTag* t;
    const uint8_t* key;
    int len;
    double value;
    Probe(const DbfTag* tag, const uint8_t* k, int n) : t(tag), key(k), len(n), value(0) {
        if (t->type == 'N')
            value = dbf_bcd_to_double(k);
        else if (t->type != 'C')
            value = key_double(k);
    }
    int compare(const uint8_t* e) const {
        if (t->type == 'C')
            return memcmp(e, key, (size_t)len);
        if (memcmp(e, key, (size_t)t->key_len) == 0)
            return 0;
        double x = t->type == 'N' ? dbf_bcd_to_double(e) : key_double(e);
        return x < value ? -1 : x > value ? 1 : 0;
    }
};

// The greatest entry below a child: the last entry of its rightmost leaf.
// 0 with *key and *rec set, 1 when that leaf is empty, or an error.
int max_entry(DbfTag* t, uint32_t page, const uint8_t** key, int32_t* rec) {
    for (int depth = 0;; depth++) {
        if (depth >= DBF_MAX_DEPTH)
            return corrupt(t->ix, "tree too deep");
        DbfBlock* b;
        int r = tag_block(t, page, &b);
        if (r)
            return r;
        int n = nkeys(b);
        if (is_leaf(t, b)) {
            if (n == 0)
                return 1;
            uint8_t* e = entry(t, b, n - 1);
            *key = e + 4;
            *rec = (int32_t)osl_get_u32(e);
            return 0;
        }
        page = ptr_of(t, b, n);
    }
}

// Branch b's child *pos is the first whose separator is not smaller than
// the key and equals it.  Equal keys are ordered by record number, so among
// the children whose separator equals the key the one for (key, rec) is the
// first whose greatest entry is not smaller, and a binary search over them
// finds it; past them lies the first child with a greater separator.  An
// empty leaf below one of them (a file from elsewhere) leaves *pos as it is,
// and the caller's scan forward finds the place.  0 or an error.
int equal_key_child(DbfTag* t, DbfBlock* b, const Probe& probe, int32_t rec, int* pos) {
    int lo = *pos, hi = nkeys(b);
    for (int a = lo; a < hi;) {
        int mid = (a + hi) / 2;
        if (probe.compare(entry(t, b, mid) + 4) <= 0)
            a = mid + 1;
        else
            hi = mid;
    }
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const uint8_t* mk = nullptr;
        int32_t mr = 0;
        int r = max_entry(t, ptr_of(t, b, mid), &mk, &mr);
        if (r < 0)
            return r;
        if (r == 1)
            return 0;
        if (cmp_entry(t, mk, mr, probe.key, probe.len, rec) >= 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    *pos = lo;
    return 0;
}

// Asks for every cache line of a block at once, its record and its bytes
// (which follow the record, make_block): the binary search over it then
// waits for one memory access instead of one per probe and one for the
// record.  Only addresses are computed; nothing of the block is read.
inline void prefetch_block(const DbfIndex* ix, const DbfBlock* b) {
    const uintptr_t from = (uintptr_t)b;
    const uintptr_t to = (uintptr_t)(b + 1) + (uintptr_t)ix->block_size;
    for (uintptr_t at = from; at < to; at += 64)
        __builtin_prefetch((const void*)at);
}

// Descends to the leaf where (key, rec) belongs: the path ends on the first
// entry of that leaf that is not smaller (possibly one past its last).
int descend(DbfTag* t, const uint8_t* key, int len, int32_t rec, std::vector<DbfStep>& path) {
    Probe probe(t, key, len);
    path.clear();
    path.reserve(8);
    uint32_t page = t->root;
    for (;;) {
        if (path.size() >= DBF_MAX_DEPTH)
            return corrupt(t->ix, "tree too deep");
        DbfBlock* b;
        if (DbfBlock* have = t->ix->slots.get(page))
            prefetch_block(t->ix, have);
        int r = tag_block(t, page, &b);
        if (r)
            return r;
        int n = nkeys(b);
        bool leaf = is_leaf(t, b);
        int lo = 0, hi = n;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            uint8_t* e = entry(t, b, mid);
            int c = probe.compare(e + 4);
            if (c == 0 && leaf && rec != 0) {
                int32_t re = (int32_t)osl_get_u32(e);
                c = re < rec ? -1 : re > rec ? 1 : 0;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (!leaf && rec != 0 && lo < n && probe.compare(entry(t, b, lo) + 4) == 0) {
            int r2 = equal_key_child(t, b, probe, rec, &lo);
            if (r2)
                return r2;
        }
        path.push_back({page, lo});
        if (leaf)
            return 0;
        page = ptr_of(t, b, lo);
    }
}

// Moves the path to the leftmost (dir > 0) or rightmost leaf entry below
// its last step's child.
int dive(DbfTag* t, std::vector<DbfStep>& path, int dir) {
    for (;;) {
        if (path.size() > DBF_MAX_DEPTH)
            return corrupt(t->ix, "tree too deep");
        DbfBlock* b;
        int r = tag_block(t, path.back().page, &b);
        if (r)
            return r;
        if (is_leaf(t, b)) {
            path.back().pos = dir > 0 ? 0 : nkeys(b) - 1;
            return 0;
        }
        uint32_t child = ptr_of(t, b, path.back().pos);
        path.push_back({child, 0});
        DbfBlock* c;
        if ((r = tag_block(t, child, &c)) != 0)
            return r;
        path.back().pos = dir > 0 ? 0 : nkeys(c);
    }
}

// One entry forward or back along the path.  0, DBF_R_EOF, DBF_R_BOF, error.
int step(DbfTag* t, std::vector<DbfStep>& path, int dir) {
    DbfBlock* b;
    int r = tag_block(t, path.back().page, &b);
    if (r)
        return r;
    int pos = path.back().pos + dir;
    if (pos >= 0 && pos < nkeys(b)) {
        path.back().pos = pos;
        return 0;
    }
    // Climb to a branch that has a further child in that direction.
    std::vector<DbfStep> save = path;
    uint32_t empty = 0;
    for (;;) {
        path.pop_back();
        if (path.empty()) {
            path = save;
            return dir > 0 ? DBF_R_EOF : DBF_R_BOF;
        }
        DbfBlock* p;
        if ((r = tag_block(t, path.back().page, &p)) != 0)
            return r;
        int cp = path.back().pos + dir;
        if (cp >= 0 && cp <= nkeys(p)) {
            path.back().pos = cp;
            if ((r = dive(t, path, dir)) != 0)
                return r;
            DbfBlock* leaf;
            if ((r = tag_block(t, path.back().page, &leaf)) != 0)
                return r;
            if (nkeys(leaf) > 0)
                return 0;
            // An empty leaf: keep going in the same direction (a sound
            // file has fewer of them than blocks).
            if (++empty > t->ix->total_pages)
                return corrupt(t->ix, "empty blocks loop");
            save = path;
            continue;
        }
    }
}

// Leaf entry the path stands on.
uint8_t* at(DbfTag* t, const std::vector<DbfStep>& path) {
    DbfBlock* b = t->ix->slots.get(path.back().page);
    return entry(t, b, path.back().pos);
}

// Positions on the first entry not smaller than (key over len, rec).
int find_ge(DbfTag* t, const uint8_t* key, int len, int32_t rec, std::vector<DbfStep>& path) {
    int r = descend(t, key, len, rec, path);
    if (r)
        return r;
    DbfBlock* b = t->ix->slots.get(path.back().page);
    if (path.back().pos >= nkeys(b)) {
        path.back().pos = nkeys(b) - 1;
        if ((r = step(t, path, 1)) != 0)
            return r == DBF_R_BOF ? DBF_R_EOF : r;
    }
    for (long guard = 0;; guard++) {
        uint8_t* e = at(t, path);
        if (cmp_entry(t, e + 4, (int32_t)osl_get_u32(e), key, len, rec) >= 0)
            return 0;
        if ((r = step(t, path, 1)) != 0)
            return r;
        if (guard > (long)t->ix->total_pages * 64)
            return corrupt(t->ix, "keys out of order");
    }
}

void set_cursor(DbfTag* t, const std::vector<DbfStep>& path) {
    uint8_t* e = at(t, path);
    t->path = path;
    t->path_epoch = t->ix->epoch;
    t->cur_rec = (int32_t)osl_get_u32(e);
    t->cur_key.assign(e + 4, e + 4 + t->key_len);
    t->at_entry = true;
}

void put_count(DbfTag* t, DbfBlock* b, int n) {
    osl_put32(b->data.data(), (uint32_t)n);
    set_dirty(t->ix, b);
}

// Inserts (ptr, key) at entry pos of the block at path level lvl, splitting
// upwards when the block overflows.  A full leaf splits in half, except at
// its ends (the new entry starts a block of its own) and right after the
// entry inserted last (a run in order: the split falls at the new entry), so
// that keys inserted in order fill their blocks.
int insert_at(DbfTag* t, std::vector<DbfStep>& path, size_t lvl, uint32_t ptr, const uint8_t* key) {
    DbfIndex* ix = t->ix;
    DbfBlock* b;
    int r = tag_block(t, path[lvl].page, &b);
    if (r)
        return r;
    int n = nkeys(b), pos = path[lvl].pos;
    size_t item = (size_t)t->item_len;
    if (n < t->max_keys) {
        uint8_t* e = entry(t, b, pos);
        memmove(e + item, e, (size_t)(n - pos) * item + 4);
        memset(e, 0, item);
        osl_put32(e, ptr);
        memcpy(e + 4, key, (size_t)t->key_len);
        put_count(t, b, n + 1);
        return 0;
    }
    // Split: gather the n + 1 entries (and the rightmost pointer) in order.
    bool leaf = is_leaf(t, b);
    std::vector<uint8_t> all((size_t)(n + 1) * item + 4, 0);
    memcpy(all.data(), entry(t, b, 0), (size_t)pos * item);
    uint8_t* ne = all.data() + (size_t)pos * item;
    osl_put32(ne, ptr);
    memcpy(ne + 4, key, (size_t)t->key_len);
    memcpy(ne + item, entry(t, b, pos), (size_t)(n - pos) * item + 4);
    int total = n + 1;
    DbfBlock* left;
    if ((r = new_block(ix, &left)) != 0)
        return r;
    std::vector<uint8_t> up((size_t)t->key_len);
    int nl, nr, skip;
    if (leaf) {
        bool run = pos > 0 && pos < n && !t->last_key.empty() &&
                   (int32_t)osl_get_u32(all.data() + (size_t)(pos - 1) * item) == t->last_rec &&
                   memcmp(all.data() + (size_t)(pos - 1) * item + 4, t->last_key.data(),
                          (size_t)t->key_len) == 0;
        nl = pos == n ? n : pos == 0 ? 1 : run ? pos + 1 : total / 2;
        nr = total - nl;
        skip = nl;
        memcpy(up.data(), all.data() + (size_t)(nl - 1) * item + 4, (size_t)t->key_len);
    } else {
        // Branch: the middle key goes up; its pointer ends the left block.
        int m = total / 2;
        nl = m;
        nr = total - m - 1;
        skip = m + 1;
        memcpy(up.data(), all.data() + (size_t)m * item + 4, (size_t)t->key_len);
    }
    memcpy(entry(t, left, 0), all.data(), (size_t)nl * item);
    if (!leaf)
        osl_put32(entry(t, left, nl), osl_get_u32(all.data() + (size_t)nl * item));
    put_count(t, left, nl);
    memset(b->data.data() + 8, 0, b->data.size() - 8);
    memcpy(entry(t, b, 0), all.data() + (size_t)skip * item, (size_t)nr * item + 4);
    put_count(t, b, nr);
    ix->epoch++;
    if (lvl == 0) {
        // New root over both halves.
        DbfBlock* root;
        if ((r = new_block(ix, &root)) != 0)
            return r;
        uint8_t* e = entry(t, root, 0);
        osl_put32(e, left->page);
        memcpy(e + 4, up.data(), (size_t)t->key_len);
        osl_put32(entry(t, root, 1), b->page);
        put_count(t, root, 1);
        t->root = root->page;
        t->header_dirty = true;
        return 0;
    }
    return insert_at(t, path, lvl - 1, left->page, up.data());
}

// Takes entry pos out of branch b (its child and the key after it; for the
// rightmost child, the key before it, and that child becomes the rightmost).
void cut_branch_entry(DbfTag* t, DbfBlock* b, int pos) {
    int n = nkeys(b);
    size_t item = (size_t)t->item_len;
    if (pos < n) {
        uint8_t* e = entry(t, b, pos);
        memmove(e, e + item, (size_t)(n - pos - 1) * item + 4);
    }
    memset(entry(t, b, n - 1) + 4, 0, item - 4);
    memset(entry(t, b, n), 0, 4);
    put_count(t, b, n - 1);
}

// Branch block at path level lvl (not the root) is left with no key and one
// child.  Its sibling in the parent takes the child when it has room (the
// branch is freed and leaves the parent, which may in turn need this);
// otherwise the branch takes the nearest child of the full sibling.  The
// separators move with the children, so every branch keeps at least one key.
int refill_branch(DbfTag* t, std::vector<DbfStep>& path, size_t lvl) {
    DbfIndex* ix = t->ix;
    size_t item = (size_t)t->item_len;
    size_t klen = (size_t)t->key_len;
    DbfBlock *b, *p, *s;
    int r = tag_block(t, path[lvl].page, &b);
    if (!r)
        r = tag_block(t, path[lvl - 1].page, &p);
    if (r)
        return r;
    int pp = path[lvl - 1].pos, np = nkeys(p);
    uint32_t child = ptr_of(t, b, 0);
    if (np == 0)
        return corrupt(ix, "branch without keys");
    bool from_left = pp > 0;
    int sp = from_left ? pp - 1 : pp + 1;
    if ((r = tag_block(t, ptr_of(t, p, sp), &s)) != 0)
        return r;
    if (is_leaf(t, s))
        return corrupt(ix, "branch beside a leaf");
    int ns = nkeys(s);
    // The separator between the two in the parent.
    uint8_t* sep = entry(t, p, from_left ? pp - 1 : pp) + 4;
    if (ns < t->max_keys) {
        if (from_left) {
            // s's rightmost child gets the separator; the child goes after it.
            memcpy(entry(t, s, ns) + 4, sep, klen);
            osl_put32(entry(t, s, ns + 1), child);
        } else {
            uint8_t* e = entry(t, s, 0);
            memmove(e + item, e, (size_t)ns * item + 4);
            memset(e, 0, item);
            osl_put32(e, child);
            memcpy(e + 4, sep, klen);
        }
        put_count(t, s, ns + 1);
        // The parent loses the pair (s or b) whose separator was between
        // them; the pointer left in its place must lead to s.
        uint32_t spage = s->page;
        cut_branch_entry(t, p, from_left ? pp - 1 : pp);
        osl_put32(entry(t, p, from_left ? pp - 1 : pp), spage);
        if ((r = retire_block(ix, b)) != 0)
            return r;
        if (nkeys(p) > 0)
            return 0;
        if (lvl - 1 == 0) {
            // The root has one child left: that child becomes the root.
            t->root = ptr_of(t, p, 0);
            t->header_dirty = true;
            return retire_block(ix, p);
        }
        return refill_branch(t, path, lvl - 1);
    }
    // The sibling is full: b takes its nearest child.
    memset(b->data.data() + 8, 0, b->data.size() - 8);
    if (from_left) {
        osl_put32(entry(t, b, 0), ptr_of(t, s, ns));
        memcpy(entry(t, b, 0) + 4, sep, klen);
        osl_put32(entry(t, b, 1), child);
        memcpy(sep, entry(t, s, ns - 1) + 4, klen);
        memset(entry(t, s, ns - 1) + 4, 0, item - 4);
        memset(entry(t, s, ns), 0, 4);
        put_count(t, s, ns - 1);
    } else {
        osl_put32(entry(t, b, 0), child);
        memcpy(entry(t, b, 0) + 4, sep, klen);
        osl_put32(entry(t, b, 1), ptr_of(t, s, 0));
        memcpy(sep, entry(t, s, 0) + 4, klen);
        cut_branch_entry(t, s, 0);
    }
    put_count(t, b, 1);
    set_dirty(t->ix, p);
    return 0;
}

// Removes the entry (or child) at path level lvl.  An emptied leaf is freed
// and leaves its parent; a branch left with one child and no key is refilled
// from a sibling (or, at the root, replaced by its child).
int remove_at(DbfTag* t, std::vector<DbfStep>& path, size_t lvl) {
    DbfIndex* ix = t->ix;
    DbfBlock* b;
    int r = tag_block(t, path[lvl].page, &b);
    if (r)
        return r;
    int n = nkeys(b), pos = path[lvl].pos;
    size_t item = (size_t)t->item_len;
    bool leaf = is_leaf(t, b);
    ix->epoch++;
    if (leaf) {
        uint8_t* e = entry(t, b, pos);
        memmove(e, e + item, (size_t)(n - pos - 1) * item + 4);
        memset(entry(t, b, n - 1) + 4, 0, item - 4);
        memset(entry(t, b, n), 0, 4);
        put_count(t, b, n - 1);
        if (n - 1 > 0 || lvl == 0)
            return 0; // an empty root is an empty leaf
        if ((r = retire_block(ix, b)) != 0)
            return r;
        return remove_at(t, path, lvl - 1);
    }
    if (n == 0) {
        // The only child of a branch without keys (a file from elsewhere).
        memset(entry(t, b, 0), 0, 4);
        put_count(t, b, 0);
        if (lvl == 0)
            return 0; // the root is now an empty leaf
        if ((r = retire_block(ix, b)) != 0)
            return r;
        return remove_at(t, path, lvl - 1);
    }
    cut_branch_entry(t, b, pos);
    if (n - 1 > 0)
        return 0;
    if (lvl == 0) {
        t->root = ptr_of(t, b, 0);
        t->header_dirty = true;
        return retire_block(ix, b);
    }
    return refill_branch(t, path, lvl);
}

// ---- file header -----------------------------------------------------------

int read_tag_header(DbfIndex* ix, DbfTag* t, bool first) {
    uint8_t h[512];
    if (dbf_pread_all(ix->fd, h, sizeof h, (off_t)t->header_page * DBF_PAGE) != 0)
        return dbf_err(DBF_E_READ, "File Name:", P(ix), "tag header");
    t->root = osl_get_u32(h);
    if (!first)
        return 0;
    t->type = (char)h[9];
    t->key_len = osl_get_u16(h + 12);
    t->max_keys = osl_get_u16(h + 14);
    t->item_len = osl_get_u16(h + 18);
    t->unique = (h[23] || (h[8] & 0x40)) ? (dbf_sw(DBF_SW_UNIQUE_ERROR) ? DBF_E_UNIQUE : 1) : 0;
    char ex[DBF_MAX_EXPR + 40];
    size_t n = 0;
    while (n < sizeof ex - 1 && 24 + n < sizeof h && h[24 + n])
        n++;
    memcpy(ex, h + 24, n);
    ex[n] = 0;
    while (n > 0 && ex[n - 1] == ' ')
        ex[--n] = 0;
    t->expr_text = ex;
    bool ok = (t->type == 'C' && t->key_len >= 1 && t->key_len <= 240) ||
              (t->type == 'N' && t->key_len == 12) || (t->type == 'D' && t->key_len == 8);
    ok = ok && t->item_len >= t->key_len + 4 && t->max_keys >= 2 &&
         8 + (int64_t)t->max_keys * t->item_len + 4 <= ix->block_size;
    if (!ok)
        return corrupt(ix, "bad tag header");
    int code;
    t->expr = dbf_expr_compile(ix->d, ex, 0, &code);
    if (!t->expr)
        return corrupt(ix, "key expression does not fit the data file");
    char et = dbf_expr_type(t->expr);
    if (!((t->type == 'C' && et == 'C') || (t->type == 'N' && et == 'N') ||
          (t->type == 'D' && et == 'D')))
        return corrupt(ix, "key type does not match its expression");
    return 0;
}

// Reads the file header and, when the tag headers lie in the first pages
// (as in files made here), their root pointers in the same read.
constexpr size_t kHeadRead = 16384;

// exact: take the file's size (writers, who append blocks at its end);
// otherwise it is taken when the header's page count changed since.
int reload(DbfIndex* ix, bool exact = true) {
    uint8_t h[544];
    size_t span = sizeof h;
    for (DbfTag* t : ix->tags)
        if (((size_t)t->header_page + 1) * DBF_PAGE > span)
            span = ((size_t)t->header_page + 1) * DBF_PAGE;
    uint8_t head[kHeadRead];
    bool one_read = span > sizeof h && span <= kHeadRead;
    if (one_read) {
        if (dbf_pread_all(ix->fd, head, span, 0) != 0)
            return dbf_err(DBF_E_READ, "File Name:", P(ix), "header");
        memcpy(h, head, sizeof h);
    } else if (dbf_pread_all(ix->fd, h, sizeof h, 0) != 0) {
        return dbf_err(DBF_E_READ, "File Name:", P(ix), "header");
    }
    // The file's own size says which pages exist (a header may claim more or fewer).
    uint32_t claim = osl_get_u32(h + 32);
    if (exact || claim != ix->size_claim || ix->total_pages == 0) {
        int r = take_size(ix);
        if (r)
            return r;
        ix->size_claim = claim;
    }
    memcpy(ix->header, h, sizeof h);
    ix->free_checked = false;
    for (DbfTag* t : ix->tags) {
        if (one_read) {
            t->root = osl_get_u32(head + (size_t)t->header_page * DBF_PAGE);
            continue;
        }
        int r = read_tag_header(ix, t, false);
        if (r)
            return r;
    }
    drop_cache(ix);
    return 0;
}

void free_index(DbfIndex* ix) {
    drop_cache(ix);
    for (DbfBlock* b : ix->spare)
        destroy_block(ix, b);
    ix->spare.clear();
    for (DbfTag* t : ix->tags) {
        dbf_expr_free(t->expr);
        delete t;
    }
    if (ix->fd >= 0)
        close(ix->fd);
    delete ix;
}

int read_index(DbfIndex* ix) {
    uint8_t h[2048];
    memset(h, 0, sizeof h);
    if (dbf_pread_all(ix->fd, h, 544, 0) != 0)
        return dbf_err(DBF_E_READ, "File Name:", P(ix), "short header");
    int a = osl_get_u16(h + 20), b = osl_get_u16(h + 22);
    if (a >= 1 && a <= 64 && b == a * DBF_PAGE)
        ix->pages_per_block = a;
    else if (b >= 1 && b <= 64 && a == b * DBF_PAGE)
        ix->pages_per_block = b;
    else
        return corrupt(ix, "bad block size");
    ix->block_size = ix->pages_per_block * DBF_PAGE;
    int ntags = osl_get_u16(h + 28);
    int len = h[26] ? h[26] : 32;
    if (ntags < 1 || ntags > DBF_MAX_TAGS || len < 32 || 544 + ntags * len > 2048)
        return corrupt(ix, "bad tag count");
    if (dbf_pread_all(ix->fd, h, (size_t)(544 + ntags * len), 0) != 0)
        return dbf_err(DBF_E_READ, "File Name:", P(ix), "short tag table");
    int r = reload(ix);
    if (r)
        return r;
    for (int i = 0; i < ntags; i++) {
        const uint8_t* e = h + 544 + i * len;
        DbfTag* t = new DbfTag();
        t->ix = ix;
        t->number = i + 1;
        memcpy(t->name, e + 4, 10);
        t->name[10] = 0;
        for (char* c = t->name; *c; c++)
            if (*c >= 'a' && *c <= 'z')
                *c = (char)(*c - 32);
        t->header_page = osl_get_u32(e);
        t->expr = nullptr;
        ix->tags.push_back(t);
        if (t->header_page < 4 || t->header_page >= ix->total_pages)
            return corrupt(ix, "bad tag header pointer");
        if ((r = read_tag_header(ix, t, true)) != 0)
            return r;
    }
    return 0;
}

// ---- building --------------------------------------------------------------

// A tag to build: its shape and, for a rebuild in place, its header page.
struct Shape {
    std::string name;
    std::string expr;
    DbfExpr* e;
    char type;
    int key_len, item_len, max_keys, unique;
    bool single_field;
};

struct Image {
    std::vector<uint8_t> bytes;
    uint32_t alloc(int ppb) {
        uint32_t page = (uint32_t)(bytes.size() / DBF_PAGE);
        bytes.resize(bytes.size() + (size_t)ppb * DBF_PAGE, 0);
        return page;
    }
    uint8_t* at(uint32_t page) { return bytes.data() + (size_t)page * DBF_PAGE; }
};

// Builds one tag's tree into the image; returns the root page or an error.
int build_tree(DbfData* d, const Shape& s, Image& img, uint32_t* root, DbfTag* probe) {
    struct Ent {
        int32_t rec;
        uint32_t off;
    };
    std::vector<uint8_t> keys((size_t)d->count * (size_t)s.key_len + 1);
    std::vector<Ent> ents;
    std::vector<char> rec((size_t)d->rec_len);
    for (int32_t i = 1; i <= d->count; i++) {
        int r = dbf_read_record(d, i, rec.data());
        if (r)
            return r;
        uint32_t off = (uint32_t)ents.size() * (uint32_t)s.key_len;
        dbf_key_of(probe, rec.data(), keys.data() + off);
        ents.push_back({i, off});
    }
    std::stable_sort(ents.begin(), ents.end(), [&](const Ent& a, const Ent& b) {
        int c = dbf_key_compare(probe, keys.data() + a.off, keys.data() + b.off, s.key_len);
        return c < 0 || (c == 0 && a.rec < b.rec);
    });
    if (s.unique) {
        std::vector<Ent> kept;
        for (const Ent& e : ents) {
            if (!kept.empty() && dbf_key_compare(probe, keys.data() + kept.back().off,
                                                 keys.data() + e.off, s.key_len) == 0) {
                if (s.unique == DBF_E_UNIQUE)
                    return dbf_err(DBF_E_UNIQUE, "Tag:", s.name.c_str(), d->path.c_str());
                continue;
            }
            kept.push_back(e);
        }
        ents.swap(kept);
    }
    const int ppb = probe->ix ? probe->ix->pages_per_block : kBlock / DBF_PAGE;
    size_t item = (size_t)s.item_len;
    struct Node {
        uint32_t page;
        const uint8_t* max;
    };
    std::vector<Node> level;
    size_t i = 0;
    do {
        uint32_t page = img.alloc(ppb);
        size_t n = std::min((size_t)s.max_keys, ents.size() - i);
        uint8_t* blk = img.at(page);
        osl_put32(blk, (uint32_t)n);
        for (size_t k = 0; k < n; k++) {
            uint8_t* e = blk + 8 + k * item;
            osl_put32(e, (uint32_t)ents[i + k].rec);
            memcpy(e + 4, keys.data() + ents[i + k].off, (size_t)s.key_len);
        }
        const uint8_t* mx = n ? keys.data() + ents[i + n - 1].off : nullptr;
        level.push_back({page, mx});
        i += n;
    } while (i < ents.size());
    while (level.size() > 1) {
        std::vector<Node> next;
        size_t per = (size_t)s.max_keys + 1;
        size_t j = 0;
        while (j < level.size()) {
            size_t k = std::min(per, level.size() - j);
            if (level.size() - j - k == 1 && k > 2)
                k--; // leave two children for the last branch
            uint32_t page = img.alloc(ppb);
            uint8_t* blk = img.at(page);
            osl_put32(blk, (uint32_t)(k - 1));
            for (size_t c = 0; c < k; c++) {
                uint8_t* e = blk + 8 + c * item;
                osl_put32(e, level[j + c].page);
                if (c + 1 < k)
                    memcpy(e + 4, level[j + c].max, (size_t)s.key_len);
            }
            next.push_back({page, level[j + k - 1].max});
            j += k;
        }
        level.swap(next);
    }
    *root = level[0].page;
    return 0;
}

void tag_tree_links(const std::vector<Shape>& shapes, uint8_t* table) {
    // A binary search tree of the tag names: left, right, parent.
    int n = (int)shapes.size();
    for (int i = 1; i < n; i++) {
        int cur = 0;
        for (;;) {
            uint8_t* e = table + 32 * cur;
            bool less = shapes[(size_t)i].name < shapes[(size_t)cur].name;
            int slot = less ? 16 : 17;
            if (e[slot] == 0) {
                e[slot] = (uint8_t)(i + 1);
                table[32 * i + 18] = (uint8_t)(cur + 1);
                break;
            }
            cur = e[slot] - 1;
        }
    }
}

// Builds a complete index file image.
int build_image(DbfData* d, const char* base, std::vector<Shape>& shapes, Image& img) {
    int ppb = kBlock / DBF_PAGE;
    img.bytes.assign(4 * DBF_PAGE, 0);
    uint8_t* h = img.bytes.data();
    h[0] = 2;
    dbf_today(h + 1);
    strncpy((char*)h + 4, base, 16);
    osl_put16(h + 20, (uint16_t)ppb);
    osl_put16(h + 22, (uint16_t)kBlock);
    h[24] = 1;
    h[25] = 48;
    h[26] = 32;
    osl_put16(h + 28, (uint16_t)shapes.size());
    dbf_today(h + 44);
    std::vector<uint32_t> hp;
    for (size_t i = 0; i < shapes.size(); i++)
        hp.push_back(img.alloc(ppb));
    DbfIndex probe_ix;
    probe_ix.pages_per_block = ppb;
    for (size_t i = 0; i < shapes.size(); i++) {
        const Shape& s = shapes[i];
        DbfTag probe;
        probe.ix = &probe_ix;
        probe.expr = s.e;
        probe.type = s.type;
        probe.key_len = s.key_len;
        uint32_t root = 0;
        int r = build_tree(d, s, img, &root, &probe);
        if (r)
            return r;
        h = img.bytes.data();
        uint8_t* e = h + 544 + 32 * i;
        osl_put32(e, hp[i]);
        memcpy(e + 4, s.name.data(), s.name.size());
        e[15] = s.single_field ? 0x10 : 0x00;
        e[19] = 0x02;
        e[20] = (uint8_t)s.type;
        uint8_t* th = img.at(hp[i]);
        osl_put32(th, root);
        th[8] = (uint8_t)((s.single_field ? 0x10 : 0) | (s.unique ? 0x40 : 0));
        th[9] = (uint8_t)s.type;
        osl_put16(th + 12, (uint16_t)s.key_len);
        osl_put16(th + 14, (uint16_t)s.max_keys);
        osl_put16(th + 16, s.type == 'D' ? 1 : 0);
        osl_put16(th + 18, (uint16_t)s.item_len);
        th[23] = s.unique ? 0x40 : 0;
        memcpy(th + 24, s.expr.data(), s.expr.size());
    }
    h = img.bytes.data();
    tag_tree_links(shapes, h + 544);
    uint32_t pages = (uint32_t)(img.bytes.size() / DBF_PAGE);
    osl_put32(h + 32, pages);
    for (uint32_t p : hp)
        osl_put32(img.at(p) + 4, pages);
    return 0;
}

int make_shape(DbfData* d, const DbfTagDef& def, Shape& s) {
    if (!def.name || !dbf_valid_name(def.name))
        return dbf_err(DBF_E_TAG_NAME, "Tag:", def.name ? def.name : "", d->path.c_str());
    if (!def.expr || (def.filter && def.filter[0]) || def.descending)
        return dbf_severe(DBF_E_PARM, "Tag:", def.name);
    s.name = def.name;
    for (char& c : s.name)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
    // Names and functions are stored upper-cased; quoted literals keep their
    // case, since the stored text is what the keys are evaluated with later.
    s.expr = def.expr;
    char quote = 0;
    for (char& c : s.expr) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c >= 'a' && c <= 'z') {
            c = (char)(c - 32);
        }
    }
    int code;
    s.e = dbf_expr_compile(d, def.expr, 1, &code);
    if (!s.e)
        return code;
    s.type = dbf_expr_type(s.e);
    if (s.type == 'L') {
        dbf_expr_free(s.e);
        s.e = nullptr;
        return dbf_err(DBF_E_TYPE_SUB, "Tag:", def.name, "logical key");
    }
    s.key_len = s.type == 'C' ? dbf_expr_len(s.e) : s.type == 'N' ? 12 : 8;
    if (s.key_len < 1 || s.key_len > DBF_MAX_CKEY) {
        dbf_expr_free(s.e);
        s.e = nullptr;
        return dbf_err(DBF_E_KEYSIZE, "Tag:", def.name, def.expr);
    }
    s.item_len = (s.key_len + 4 + 3) / 4 * 4;
    s.max_keys = (kBlock - 12) / s.item_len;
    s.unique = def.unique;
    s.single_field = false;
    for (const DbfField& f : d->fields)
        if (dbf_name_eq(f.name, s.expr.c_str()) && s.expr.size() <= 10)
            s.single_field = true;
    return 0;
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = b.find_last_of('.');
    if (dot != std::string::npos)
        b.resize(dot);
    return b;
}

} // namespace

// ---- keys ------------------------------------------------------------------

namespace {

// Whether two keys of n bytes are the same bytes: the 12-byte numeric and
// 8-byte date keys in two or three words, without a call.
inline bool same_key_bytes(const uint8_t* a, const uint8_t* b, int n) {
    uint64_t x, y;
    if (n == 12) {
        uint32_t u, v;
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
        memcpy(&u, a + 8, 4);
        memcpy(&v, b + 8, 4);
        return x == y && u == v;
    }
    if (n == 8) {
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
        return x == y;
    }
    return memcmp(a, b, (size_t)n) == 0;
}

} // namespace

int dbf_key_compare(const DbfTag* t, const uint8_t* a, const uint8_t* b, int len) {
    if (t->type == 'C')
        return memcmp(a, b, (size_t)len);
    // Equal bytes are equal values (the common case of duplicate keys).
    if (same_key_bytes(a, b, t->key_len))
        return 0;
    double x = t->type == 'N' ? dbf_bcd_to_double(a) : key_double(a);
    double y = t->type == 'N' ? dbf_bcd_to_double(b) : key_double(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// ---- operations ------------------------------------------------------------

int dbf_ix_lock(DbfIndex* ix) {
    if (ix->locked)
        return 0;
    int r = dbf_ofd_lock(ix->fd, DBF_LOCK_USER, F_WRLCK, dbf_sw(DBF_SW_LOCK_WAIT));
    if (r == DBF_E_LOCK)
        return dbf_err(r, "File Name:", P(ix), dbf_errno_text());
    if (r)
        return r;
    // The blocks cached in earlier sessions stay while nobody changed the file.
    if (dbf_snapshot_holds(&ix->kept, ix->fd, dbf_current_stamp(ix->d))) {
        ix->kept.valid = false;
        ix->locked = true;
        return 0;
    }
    ix->kept.valid = false;
    r = update_lock(ix, F_RDLCK);
    if (!r) {
        r = reload(ix);
        int u = update_lock(ix, F_UNLCK);
        r = r ? r : u;
    }
    if (r) {
        dbf_ofd_lock(ix->fd, DBF_LOCK_USER, F_UNLCK, 0);
        return r;
    }
    ix->locked = true;
    return 0;
}

constexpr size_t kRunBlocks = 256; // blocks in one write at most

int dbf_ix_flush(DbfIndex* ix) {
    std::vector<DbfBlock*> dirty = dirty_blocks(ix);
    bool any = ix->header_dirty || !dirty.empty();
    for (DbfTag* t : ix->tags)
        any = any || t->header_dirty;
    if (!any)
        return 0;
    int rc = dbf_mark_write(ix->d);
    if (rc)
        return rc;
    rc = update_lock(ix, F_WRLCK);
    if (rc)
        return rc;
    int err = 0; // errno of the first failed write
    auto failed = [&] {
        if (!rc) {
            rc = DBF_E_WRITE;
            err = errno ? errno : EIO;
        }
    };
    // Runs of adjacent blocks go out in one write each.
    std::vector<struct iovec> iov;
    for (size_t i = 0; i < dirty.size();) {
        size_t j = i;
        iov.clear();
        do {
            iov.push_back({dirty[j]->data.data(), dirty[j]->data.size()});
            dirty[j]->dirty = false;
            j++;
        } while (j < dirty.size() && iov.size() < kRunBlocks &&
                 dirty[j]->page == dirty[j - 1]->page + (uint32_t)ix->pages_per_block);
        if (dbf_pwritev_all(ix->fd, &ix->jr, iov.data(), (int)iov.size(),
                            (off_t)dirty[i]->page * DBF_PAGE))
            failed();
        i = j;
    }
    ix->dirty_pages.clear(); // every block listed is marked written
    for (DbfTag* t : ix->tags)
        if (t->header_dirty) {
            uint8_t p[4];
            osl_put32(p, t->root);
            if (dbf_pwrite_all(ix->fd, &ix->jr, p, 4, (off_t)t->header_page * DBF_PAGE))
                failed();
            t->header_dirty = false;
        }
    if (ix->header_dirty) {
        osl_put32(ix->header + 32, ix->total_pages);
        dbf_today(ix->header + 44);
        if (dbf_pwrite_all(ix->fd, &ix->jr, ix->header + 32, 16, 32))
            failed();
        ix->header_dirty = false;
    }
    if (rc)
        rc = dbf_err(rc, "File Name:", P(ix), strerror(err));
    int u = update_lock(ix, F_UNLCK);
    return rc ? rc : u;
}

int dbf_ix_unlock(DbfIndex* ix) {
    if (!ix->locked)
        return 0;
    int rc = dbf_ix_flush(ix);
    // The cache stays for the next lock session when the file holds it all.
    if (rc == 0)
        dbf_snapshot_take(&ix->kept, ix->fd, dbf_current_stamp(ix->d));
    else
        ix->kept.valid = false;
    if (!ix->kept.valid)
        drop_cache(ix);
    if (dbf_ofd_lock(ix->fd, DBF_LOCK_USER, F_UNLCK, 0) != 0 && !rc)
        rc = dbf_err(DBF_E_UNLOCK, "File Name:", P(ix), dbf_errno_text());
    ix->locked = false;
    return rc;
}

int dbf_ix_begin(DbfIndex* ix) {
    if (ix->locked || ix->op_depth++ > 0)
        return 0;
    int r = update_lock(ix, F_RDLCK);
    if (r) {
        ix->op_depth = 0;
        return r;
    }
    // The blocks of earlier operations stay while nobody changed the file.
    uint32_t stamp = dbf_current_stamp(ix->d);
    bool holds = dbf_snapshot_holds(&ix->kept, ix->fd, stamp);
    ix->kept.valid = false;
    ix->kept.stamp = stamp;
    if (holds)
        return 0;
    r = reload(ix, false);
    if (r) {
        dbf_ix_end(ix);
        return r;
    }
    return 0;
}

void dbf_ix_end(DbfIndex* ix) {
    if (ix->locked || --ix->op_depth > 0)
        return;
    ix->op_depth = 0;
    // Writers change blocks under the update lock only: what this operation
    // read stays for the next one while the file shows the same.
    dbf_snapshot_take(&ix->kept, ix->fd, ix->kept.stamp);
    if (!ix->kept.valid)
        drop_cache(ix);
    // The operation's result is already decided; a lock that cannot be given
    // up is reported through the error hook.
    update_lock(ix, F_UNLCK);
}

namespace {

// An entry that belongs before the first entry of a leaf goes to the end of
// the leaf before it when that one has room, so that keys inserted in order
// fill blocks instead of splitting them.  The separator that bounds
// the leaf before (in the lowest branch above both) becomes the key.
// *joined tells whether the entry was placed.  0 or an error.
int join_previous(DbfTag* t, const std::vector<DbfStep>& path, const uint8_t* key, int32_t rec,
                  bool* joined) {
    *joined = false;
    DbfBlock* b = t->ix->slots.get(path.back().page);
    if (path.back().pos != 0 || nkeys(b) == 0)
        return 0;
    size_t lvl = path.size() - 1;
    while (lvl > 0 && path[lvl - 1].pos == 0)
        lvl--;
    if (lvl == 0)
        return 0; // the first leaf of the tag
    std::vector<DbfStep> q(path.begin(), path.begin() + (long)lvl);
    q.back().pos--;
    int r = dive(t, q, -1);
    if (r)
        return r;
    DbfBlock* prev = t->ix->slots.get(q.back().page);
    int n = nkeys(prev);
    if (q.size() != path.size() || n == 0 || n >= t->max_keys)
        return 0;
    q.back().pos = n;
    if ((r = insert_at(t, q, q.size() - 1, (uint32_t)rec, key)) != 0)
        return r;
    DbfBlock* above = t->ix->slots.get(q[lvl - 1].page);
    uint8_t* sep = entry(t, above, q[lvl - 1].pos) + 4;
    if (dbf_key_compare(t, sep, key, t->key_len) < 0) {
        memcpy(sep, key, (size_t)t->key_len);
        set_dirty(t->ix, above);
    }
    *joined = true;
    return 0;
}

} // namespace

int dbf_tag_insert(DbfTag* t, const uint8_t* key, int32_t rec) {
    std::vector<DbfStep> path;
    int r = descend(t, key, t->key_len, rec, path);
    if (r)
        return r;
    DbfBlock* b = t->ix->slots.get(path.back().page);
    if (path.back().pos >= nkeys(b) && nkeys(b) > 0) {
        // Every entry of this leaf is smaller: pass equal keys of smaller
        // records in the following leaves, insert after the last of them.
        std::vector<DbfStep> q = path;
        q.back().pos = nkeys(b) - 1;
        for (long guard = 0;; guard++) {
            if (guard > (long)t->ix->total_pages * 64)
                return corrupt(t->ix, "keys out of order");
            std::vector<DbfStep> n = q;
            r = step(t, n, 1);
            if (r == DBF_R_EOF)
                break;
            if (r)
                return r;
            uint8_t* e = at(t, n);
            if (cmp_entry(t, e + 4, (int32_t)osl_get_u32(e), key, t->key_len, rec) >= 0)
                break;
            q = n;
        }
        q.back().pos++;
        path = q;
    }
    bool joined = false;
    r = join_previous(t, path, key, rec, &joined);
    if (!r && !joined)
        r = insert_at(t, path, path.size() - 1, (uint32_t)rec, key);
    t->ix->epoch++;
    t->last_key.assign(key, key + t->key_len);
    t->last_rec = rec;
    return r;
}

int dbf_tag_remove(DbfTag* t, const uint8_t* key, int32_t rec) {
    std::vector<DbfStep> path;
    int r = find_ge(t, key, t->key_len, rec, path);
    if (r == DBF_R_EOF)
        return 1;
    if (r)
        return r;
    uint8_t* e = at(t, path);
    if (cmp_entry(t, e + 4, (int32_t)osl_get_u32(e), key, t->key_len, rec) != 0)
        return 1;
    r = remove_at(t, path, path.size() - 1);
    t->ix->epoch++;
    return r;
}

int dbf_tag_contains_other(DbfTag* t, const uint8_t* key, int32_t rec) {
    std::vector<DbfStep> path;
    int r = find_ge(t, key, t->key_len, 0, path);
    for (int i = 0; i < 2; i++) {
        if (r == DBF_R_EOF)
            return 0;
        if (r)
            return r;
        uint8_t* e = at(t, path);
        if (dbf_key_compare(t, e + 4, key, t->key_len) != 0)
            return 0;
        if ((int32_t)osl_get_u32(e) != rec)
            return 1;
        r = step(t, path, 1);
    }
    return 0;
}

int dbf_tag_first(DbfTag* t, int last, int32_t* rec) {
    std::vector<DbfStep> path{{t->root, 0}};
    DbfBlock* b;
    int r = tag_block(t, t->root, &b);
    if (r)
        return r;
    path.back().pos = last ? nkeys(b) : 0;
    if (is_leaf(t, b))
        path.back().pos = last ? nkeys(b) - 1 : 0;
    else if ((r = dive(t, path, last ? -1 : 1)) != 0)
        return r;
    DbfBlock* leaf = t->ix->slots.get(path.back().page);
    if (nkeys(leaf) == 0) {
        r = step(t, path, last ? -1 : 1);
        if (r)
            return r == DBF_R_BOF || r == DBF_R_EOF ? DBF_R_EOF : r;
    }
    set_cursor(t, path);
    *rec = t->cur_rec;
    return 0;
}

int dbf_tag_position(DbfTag* t, const uint8_t* key, int32_t rec) {
    std::vector<DbfStep> path;
    int r = find_ge(t, key, t->key_len, rec, path);
    if (r == DBF_R_EOF) {
        t->at_entry = false;
        t->cur_key.assign(key, key + t->key_len);
        t->cur_rec = rec;
        return 0;
    }
    if (r)
        return r;
    set_cursor(t, path);
    if (t->cur_rec != rec || dbf_key_compare(t, t->cur_key.data(), key, t->key_len) != 0) {
        // Not in the tag (its keys were removed): remember where it would be.
        t->path_epoch = t->ix->epoch - 1; // forces a fresh search
        t->cur_key.assign(key, key + t->key_len);
        t->cur_rec = rec;
    }
    return 0;
}

namespace {

// Entries a walk looks ahead for the records it reads next.
constexpr int kPrefetchAhead = 8;

// A walk reads the records in key order, scattered over the file: the
// record kPrefetchAhead entries on from entry pos of leaf b is asked for
// now, in the next leaf when this one ends first (then that leaf's lines
// too).  Only blocks in the cache are looked at; nothing is read.
void prefetch_ahead(DbfTag* t, DbfBlock* b, int pos, int dir) {
    int ahead = pos + dir * kPrefetchAhead;
    int n = nkeys(b);
    if (ahead >= 0 && ahead < n) {
        dbf_prefetch_record(t->ix->d, (int32_t)osl_get_u32(entry(t, b, ahead)));
        return;
    }
    // The leaf's neighbour in that direction: its parent's next child.
    if (t->path.size() < 2 || ahead != (dir > 0 ? n : -1))
        return; // asked once per leaf, when the first entry beyond it comes due
    const DbfStep& up = t->path[t->path.size() - 2];
    DbfBlock* parent = t->ix->slots.get(up.page);
    int cp = up.pos + dir;
    if (!parent || cp < 0 || cp > nkeys(parent) || nkeys(parent) > t->max_keys)
        return;
    DbfBlock* next = t->ix->slots.get(ptr_of(t, parent, cp));
    if (!next)
        return;
    prefetch_block(t->ix, next);
    int m = nkeys(next);
    if (m < 0 || m > t->max_keys)
        return;
    for (int k = 0; k < kPrefetchAhead && k < m; k++)
        dbf_prefetch_record(t->ix->d,
                            (int32_t)osl_get_u32(entry(t, next, dir > 0 ? k : m - 1 - k)));
}

} // namespace

int dbf_tag_step(DbfTag* t, int dir, int32_t* rec) {
    int r;
    if (t->at_entry && t->path_epoch == t->ix->epoch) {
        // The next entry in the same leaf: the cursor moves in place.
        DbfBlock* b;
        if ((r = tag_block(t, t->path.back().page, &b)) != 0)
            return r;
        int pos = t->path.back().pos + dir;
        if (pos >= 0 && pos < nkeys(b)) {
            uint8_t* e = entry(t, b, pos);
            int c = cmp_entry(t, e + 4, (int32_t)osl_get_u32(e), t->cur_key.data(), t->key_len,
                              t->cur_rec);
            if (dir > 0 ? c <= 0 : c >= 0)
                return corrupt(t->ix, "keys out of order");
            t->path.back().pos = pos;
            t->cur_rec = (int32_t)osl_get_u32(e);
            t->cur_key.assign(e + 4, e + 4 + t->key_len);
            *rec = t->cur_rec;
            prefetch_ahead(t, b, pos, dir);
            return 0;
        }
    }
    std::vector<DbfStep> path;
    std::vector<uint8_t> prev = t->cur_key;
    int32_t prev_rec = t->cur_rec;
    if (t->at_entry && t->path_epoch == t->ix->epoch) {
        path = t->path;
        r = step(t, path, dir);
    } else {
        r = find_ge(t, prev.data(), t->key_len, prev_rec, path);
        if (r == 0) {
            uint8_t* e = at(t, path);
            bool same = cmp_entry(t, e + 4, (int32_t)osl_get_u32(e), prev.data(), t->key_len,
                                  prev_rec) == 0;
            if (dir < 0 || same)
                r = step(t, path, dir);
        } else if (r == DBF_R_EOF && dir < 0) {
            int32_t dummy;
            r = dbf_tag_first(t, 1, &dummy);
            if (r == DBF_R_EOF)
                r = DBF_R_BOF;
            else if (r == 0)
                path = t->path;
        }
    }
    if (r)
        return r == DBF_R_EOF && dir < 0 ? DBF_R_BOF : r;
    uint8_t* e = at(t, path);
    int c = cmp_entry(t, e + 4, (int32_t)osl_get_u32(e), prev.data(), t->key_len, prev_rec);
    if (dir > 0 ? c <= 0 : c >= 0)
        return corrupt(t->ix, "keys out of order");
    set_cursor(t, path);
    *rec = t->cur_rec;
    return 0;
}

int dbf_tag_seek_key(DbfTag* t, const uint8_t* key, int len, int32_t* rec) {
    std::vector<DbfStep> path;
    int r = find_ge(t, key, len, 0, path);
    if (r)
        return r;
    // The caller reads the record next: asked for now, its page's record
    // and its bytes arrive together.
    dbf_prefetch_record(t->ix->d, (int32_t)osl_get_u32(at(t, path)));
    set_cursor(t, path);
    *rec = t->cur_rec;
    return dbf_key_compare(t, t->cur_key.data(), key, len) == 0 ? 0 : DBF_R_AFTER;
}

int dbf_ix_rebuild(DbfIndex* ix) {
    DbfData* d = ix->d;
    std::vector<Shape> shapes;
    for (DbfTag* t : ix->tags) {
        Shape s;
        s.name = t->name;
        s.expr = t->expr_text;
        s.e = t->expr;
        s.type = t->type;
        s.key_len = t->key_len;
        s.item_len = t->item_len;
        s.max_keys = t->max_keys;
        s.unique = t->unique;
        s.single_field = false;
        shapes.push_back(s);
    }
    Image img;
    // The rebuilt file keeps the block size of files made here.
    if (ix->block_size != kBlock)
        for (Shape& s : shapes)
            s.max_keys = (kBlock - 12) / s.item_len;
    uint8_t keep[544];
    memcpy(keep, ix->header, sizeof keep);
    char base[17];
    memcpy(base, keep + 4, 16);
    base[16] = 0;
    int r = build_image(d, base, shapes, img);
    if (r)
        return r;
    // Keep the original tag-table bytes we do not interpret.
    memcpy(img.bytes.data() + 4, keep + 4, 16);
    if ((r = dbf_mark_write(d)) != 0)
        return r;
    if ((r = update_lock(ix, F_WRLCK)) != 0)
        return r;
    drop_cache(ix);
    bool ok = dbf_pwrite_all(ix->fd, &ix->jr, img.bytes.data(), img.bytes.size(), 0) == 0 &&
              dbf_ftruncate(ix->fd, &ix->jr, (off_t)img.bytes.size()) == 0;
    r = ok ? 0 : dbf_err(DBF_E_WRITE, "File Name:", P(ix), dbf_errno_text());
    int u = update_lock(ix, F_UNLCK);
    if (r || u)
        return r ? r : u;
    ix->pages_per_block = kBlock / DBF_PAGE;
    ix->block_size = kBlock;
    for (size_t i = 0; i < ix->tags.size(); i++) {
        ix->tags[i]->header_page = osl_get_u32(img.bytes.data() + 544 + 32 * i);
        ix->tags[i]->max_keys = shapes[i].max_keys;
        ix->tags[i]->at_entry = false;
    }
    return reload(ix);
}

int dbf_ix_journal_start(DbfIndex* ix) {
    DbfData* d = ix->d;
    if (dbf_journal_start(ix->fd, &ix->jr, &d->jf, dbf_journal_name(d->path, ix->path)) != 0)
        return dbf_err(DBF_E_READ, "File Name:", P(ix), dbf_errno_text());
    ix->jr_block_size = ix->block_size;
    ix->jr_tag_shape.clear();
    for (DbfTag* t : ix->tags)
        ix->jr_tag_shape.emplace_back(t->header_page, t->max_keys);
    return 0;
}

void dbf_ix_journal_forget(DbfIndex* ix) {
    // Changed blocks and header fields still in memory are forgotten.
    ix->kept.valid = false;
    ix->header_dirty = false;
    for (DbfTag* t : ix->tags) {
        t->header_dirty = false;
        t->at_entry = false;
    }
    drop_cache(ix);
    if (ix->jr.active && ix->jr_tag_shape.size() == ix->tags.size()) {
        ix->block_size = ix->jr_block_size;
        ix->pages_per_block = ix->jr_block_size / DBF_PAGE;
        for (size_t i = 0; i < ix->tags.size(); i++) {
            ix->tags[i]->header_page = ix->jr_tag_shape[i].first;
            ix->tags[i]->max_keys = ix->jr_tag_shape[i].second;
        }
    }
}

int dbf_ix_reload(DbfIndex* ix) {
    return reload(ix);
}

bool dbf_ix_has_dirty(DbfIndex* ix) {
    for (uint32_t page : ix->dirty_pages) {
        const DbfBlock* b = ix->slots.get(page);
        if (b && b->dirty)
            return true;
    }
    return false;
}

int dbf_ix_journal_note(DbfIndex* ix) {
    if (!ix->jr.active)
        return 0;
    // Runs of adjacent blocks are journaled as one range each.
    std::vector<uint32_t> pages;
    for (const DbfBlock* b : dirty_blocks(ix))
        pages.push_back(b->page);
    bool bad = false;
    const uint32_t per = (uint32_t)ix->pages_per_block;
    for (size_t i = 0; i < pages.size() && !bad;) {
        size_t j = i + 1;
        while (j < pages.size() && pages[j] == pages[j - 1] + per)
            j++;
        bad = dbf_journal_note(ix->fd, &ix->jr, (off_t)pages[i] * DBF_PAGE,
                               (size_t)(j - i) * (size_t)ix->block_size) != 0;
        i = j;
    }
    for (DbfTag* t : ix->tags)
        if (!bad && t->header_dirty)
            bad = dbf_journal_note(ix->fd, &ix->jr, (off_t)t->header_page * DBF_PAGE, 4) != 0;
    if (!bad && ix->header_dirty)
        bad = dbf_journal_note(ix->fd, &ix->jr, 32, 16) != 0;
    if (bad)
        return dbf_err(DBF_E_WRITE, "File Name:", P(ix), dbf_errno_text());
    return 0;
}

// ---- public entry points ---------------------------------------------------

DbfIndex* dbf_index_open(DbfData* d, const char* path) {
    if (!d || !path)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer or name"), nullptr;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        dbf_err_if(DBF_SW_REPORT_OPEN, DBF_E_OPEN, "File Name:", path, dbf_errno_text());
        return nullptr;
    }
    DbfIndex* ix = new DbfIndex();
    ix->d = d;
    ix->fd = fd;
    ix->path = path;
    ix->locked = false;
    ix->epoch = 1;
    ix->op_depth = 0;
    ix->header_dirty = false;
    if (read_index(ix) != 0) {
        free_index(ix);
        return nullptr;
    }
    d->indexes.push_back(ix);
    // An index attached inside a journal joins it from its state now.
    if (d->jr.active && dbf_ix_journal_start(ix) != 0) {
        d->indexes.pop_back();
        free_index(ix);
        return nullptr;
    }
    return ix;
}

DbfIndex* dbf_index_create(DbfData* d, const char* path, const DbfTagDef* tags, int count) {
    if (!d || !path || !tags || count < 1 || count > DBF_MAX_TAGS)
        return dbf_severe(DBF_E_PARM, "Bad tag list", path), nullptr;
    // The new file replaces any old one by a rename, which no journal can undo.
    if (d->jr.active)
        return dbf_err(DBF_E_CREATE, "File Name:", path, "a journal is active on the data file"),
               nullptr;
    int r = dbf_write_back(d);
    if (r)
        return nullptr;
    std::vector<Shape> shapes((size_t)count);
    for (int i = 0; i < count && !r; i++) {
        shapes[(size_t)i].e = nullptr;
        r = make_shape(d, tags[i], shapes[(size_t)i]);
        for (int j = 0; j < i && !r; j++)
            if (shapes[(size_t)j].name == shapes[(size_t)i].name)
                r = dbf_err(DBF_E_TAG_NAME, "Tag:", tags[i].name, "duplicate");
    }
    auto free_shapes = [&] {
        for (Shape& s : shapes)
            dbf_expr_free(s.e);
    };
    if (r) {
        free_shapes();
        return nullptr;
    }
    if (!dbf_sw(DBF_SW_CREATE_REPLACE) && access(path, F_OK) == 0) {
        free_shapes();
        return dbf_err(DBF_E_CREATE, "File Name:", path, "exists"), nullptr;
    }
    Image img;
    bool locked_here = !d->locked;
    if (locked_here && (r = dbf_lock_file(d)) != 0) {
        free_shapes();
        return nullptr;
    }
    // The new index is built from the records as stored.
    r = dbf_flush_files(d);
    std::string base = base_name(path);
    if (!r)
        r = build_image(d, base.c_str(), shapes, img);
    free_shapes();
    if (locked_here) {
        int u = dbf_unlock_file(d);
        r = r ? r : u;
    }
    if (r)
        return nullptr;
    if (osl_replace_file(path, img.bytes.data(), img.bytes.size(), 0644, 0) != 0)
        return dbf_err(DBF_E_CREATE, "File Name:", path, dbf_errno_text()), nullptr;
    if (base_name(d->path) == base) {
        // The production index flag, and each field's flag: 1 when a tag
        // keys on that field alone.  One write from byte 28 to the end of
        // the field descriptors, so that a failed write changes none.
        std::vector<uint8_t> head(32 + 32 * d->fields.size());
        bool ok = dbf_pread_all(d->fd, head.data(), head.size(), 0) == 0;
        head[28] = 1;
        for (size_t i = 0; i < d->fields.size(); i++) {
            uint8_t flag = 0;
            for (const Shape& s : shapes)
                if (s.single_field && s.expr.size() <= 10 &&
                    dbf_name_eq(d->fields[i].name, s.expr.c_str()))
                    flag = 1;
            head[32 + 32 * i + 31] = flag;
        }
        ok = ok && dbf_pwrite_all(d->fd, &d->jr, head.data() + 28, head.size() - 28, 28) == 0;
        if (!ok)
            return dbf_err(DBF_E_WRITE, "File Name:", d->path.c_str(), dbf_errno_text()), nullptr;
    }
    DbfIndex* ix = dbf_index_open(d, path);
    // The file only says "unique"; the definitions say how duplicates end.
    for (int i = 0; ix && i < count && i < (int)ix->tags.size(); i++)
        ix->tags[(size_t)i]->unique = tags[i].unique;
    return ix;
}

int dbf_index_close(DbfIndex* ix) {
    if (!ix)
        return dbf_severe(DBF_E_PARM, "Null index pointer");
    DbfData* d = ix->d;
    int rc = dbf_write_back(d);
    int r = dbf_ix_unlock(ix);
    if (r && !rc)
        rc = r;
    for (DbfTag* t : ix->tags)
        if (d->selected == t)
            d->selected = nullptr;
    d->indexes.erase(std::find(d->indexes.begin(), d->indexes.end(), ix));
    free_index(ix);
    return rc;
}

int dbf_index_reindex(DbfIndex* ix) {
    if (!ix)
        return dbf_severe(DBF_E_PARM, "Null index pointer");
    DbfData* d = ix->d;
    int r = dbf_write_back(d);
    if (r)
        return r;
    bool data_here = !d->locked, ix_here = !ix->locked;
    if (data_here && (r = dbf_lock_file(d)) != 0)
        return r;
    if (ix_here && (r = dbf_ix_lock(ix)) != 0) {
        if (data_here)
            dbf_unlock(d);
        return r;
    }
    r = dbf_flush_files(d);
    if (!r)
        r = dbf_ix_rebuild(ix);
    if (ix_here)
        dbf_ix_unlock(ix);
    if (data_here) {
        int r2 = dbf_unlock_file(d);
        if (!r)
            r = r2;
    }
    return r;
}

int dbf_reindex(DbfData* d) {
    if (!d)
        return dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    for (DbfIndex* ix : d->indexes) {
        int r = dbf_index_reindex(ix);
        if (r)
            return r;
    }
    return 0;
}

int dbf_index_tag_count(const DbfIndex* ix) {
    return ix ? (int)ix->tags.size() : 0;
}

DbfTag* dbf_index_tag(const DbfIndex* ix, int n) {
    if (!ix || n < 0 || n >= (int)ix->tags.size())
        return nullptr;
    return ix->tags[(size_t)n];
}

const char* dbf_index_path(const DbfIndex* ix) {
    return ix ? ix->path.c_str() : "";
}

DbfTag* dbf_tag(DbfData* d, const char* name) {
    if (!d || !name)
        return dbf_severe(DBF_E_PARM, "Null tag name"), nullptr;
    for (DbfIndex* ix : d->indexes)
        for (DbfTag* t : ix->tags)
            if (strlen(name) <= 10 && dbf_name_eq(t->name, name))
                return t;
    dbf_err_if(DBF_SW_REPORT_TAG, DBF_E_TAG_NAME, "Tag Name:", name, d->path.c_str());
    return nullptr;
}

DbfTag* dbf_tag_default(DbfData* d) {
    if (!d || d->indexes.empty() || d->indexes[0]->tags.empty())
        return nullptr;
    return d->indexes[0]->tags[0];
}

void dbf_tag_select(DbfData* d, DbfTag* t) {
    if (!d)
        return (void)dbf_severe(DBF_E_PARM, "Null Data File Pointer");
    d->selected = t;
    if (t)
        t->at_entry = false;
}

DbfTag* dbf_tag_selected(const DbfData* d) {
    return d ? d->selected : nullptr;
}

const char* dbf_tag_name(const DbfTag* t) {
    return t ? t->name : "";
}

const char* dbf_tag_expr(const DbfTag* t) {
    return t ? t->expr_text.c_str() : "";
}

char dbf_tag_key_type(const DbfTag* t) {
    return t ? t->type : 0;
}

int dbf_tag_key_len(const DbfTag* t) {
    return t ? t->key_len : 0;
}

int dbf_tag_unique(const DbfTag* t) {
    return t ? t->unique : 0;
}

int dbf_tag_key(DbfTag* t, unsigned char* key) {
    if (!t || !key)
        return dbf_severe(DBF_E_PARM, "Null tag");
    return dbf_key_of(t, t->ix->d->buf.data(), key);
}

int dbf_tag_uses_field(const DbfTag* t, int field) {
    return t && field >= 1 ? dbf_expr_uses_field(t->expr, field - 1) : 0;
}

int dbf_tag_key_value(DbfTag* t, DbfValue* out) {
    if (!t || !out)
        return dbf_severe(DBF_E_PARM, "Null tag or value");
    const DbfData* d = t->ix->d;
    int field = t->type == 'N' ? dbf_expr_single_field(t->expr) : -1;
    if (field >= 0 && (size_t)field < d->fields.size()) {
        // The key of a whole number below 10^15 holds its digits exactly and
        // decodes to that number again (zero to +0).
        const DbfField& f = d->fields[(size_t)field];
        double v;
        if ((f.type == 'N' || f.type == 'F') &&
            dbf_whole_number(d->buf.data() + f.offset, (size_t)f.width, &v)) {
            memset(out, 0, offsetof(DbfValue, text) + 1);
            out->type = 'N';
            out->num = v == 0 ? 0.0 : v;
            return 0;
        }
    }
    uint8_t key[256];
    if (t->key_len < 0 || (size_t)t->key_len > sizeof key)
        return dbf_severe(DBF_E_PARM, "Key too long");
    int len = dbf_key_of(t, d->buf.data(), key);
    return dbf_key_value(t->type, key, len, out);
}

int dbf_key_value(char type, const unsigned char* key, int len, DbfValue* out) {
    if (!key || !out || len < 0)
        return dbf_severe(DBF_E_PARM, "Null key or value");
    memset(out, 0, sizeof *out);
    out->type = type;
    if (type == 'N' || type == 'D') {
        if (len < (type == 'N' ? 12 : 8))
            return dbf_severe(DBF_E_PARM, "Key too short");
        out->num = type == 'N' ? dbf_bcd_to_double(key) : key_double(key);
        if (type == 'D' && out->num > 0) {
            dbf_julian_to_date(out->num, out->text);
            out->len = (int)strlen(out->text);
        }
        return 0;
    }
    if (type != 'C')
        return dbf_severe(DBF_E_PARM, "Unknown key type");
    int n = len < (int)sizeof out->text - 1 ? len : (int)sizeof out->text - 1;
    memcpy(out->text, key, (size_t)n);
    out->text[n] = '\0';
    out->len = n;
    return 0;
}

namespace {

int seek_land(DbfData* d, int r, int32_t rec);

int seek_bytes(DbfData* d, const uint8_t* key, int len) {
    DbfTag* t = d->selected;
    int r = dbf_write_back(d);
    if (r)
        return r;
    DbfIndex* ix = t->ix;
    if ((r = dbf_ix_begin(ix)) != 0)
        return r;
    int32_t rec = 0;
    if (len > t->key_len)
        len = t->key_len;
    // The record count is re-read below only when the tag leads beyond it
    // (another handle appended) or to the end.
    if (len == 0)
        r = dbf_tag_first(t, 0, &rec);
    else
        r = dbf_tag_seek_key(t, key, len, &rec);
    r = seek_land(d, r, rec);
    dbf_ix_end(ix);
    return r;
}

// Positions d on the record a seek found (r 0 or DBF_R_AFTER), or at the end.
int seek_land(DbfData* d, int r, int32_t rec) {
    if (r == DBF_R_EOF) {
        if (!d->locked) // the end lies after what other handles appended
            dbf_read_count(d);
        d->recno = d->count + 1;
        d->eof = true;
        memset(d->buf.data(), ' ', d->buf.size());
        d->old_valid = false;
        d->changed = false;
        return DBF_R_EOF;
    }
    if (r < 0)
        return r;
    if (rec > d->count && !d->locked)
        dbf_read_count(d);
    if (rec < 1 || rec > d->count)
        return dbf_err_if(DBF_SW_REPORT_ENTRY, DBF_E_ENTRY, "File Name:", d->path.c_str(),
                          "tag entry points to no record");
    int g = dbf_read_record(d, rec, d->buf.data());
    if (g)
        return g;
    d->old = d->buf;
    d->old_valid = true;
    d->recno = rec;
    d->eof = d->bof = false;
    d->changed = false;
    return r;
}

bool check_selected(DbfData* d) {
    if (!d) {
        dbf_severe(DBF_E_PARM, "Null Data File Pointer");
        return false;
    }
    if (!d->selected) {
        dbf_err_if(DBF_SW_REPORT_TAG, DBF_E_TAG_NAME, "File Name:", d->path.c_str(),
                   "no tag selected");
        return false;
    }
    return true;
}

} // namespace

int dbf_seek_n(DbfData* d, const char* key, int len) {
    if (!check_selected(d))
        return d ? DBF_E_TAG_NAME : DBF_E_PARM;
    DbfTag* t = d->selected;
    if (t->type == 'C')
        return seek_bytes(d, (const uint8_t*)key, len < 0 ? 0 : len);
    std::string s(key, (size_t)(len < 0 ? 0 : len));
    if (t->type == 'D') {
        double j = dbf_date_to_julian(s.c_str());
        if (s.size() != 8)
            j = strtod(s.c_str(), nullptr);
        return dbf_seek_double(d, j);
    }
    return dbf_seek_double(d, strtod(s.c_str(), nullptr));
}

int dbf_seek(DbfData* d, const char* text) {
    if (!text)
        return dbf_severe(DBF_E_PARM, "Null seek text");
    return dbf_seek_n(d, text, (int)strlen(text));
}

int dbf_seek_double(DbfData* d, double v) {
    if (!check_selected(d))
        return d ? DBF_E_TAG_NAME : DBF_E_PARM;
    DbfTag* t = d->selected;
    uint8_t key[12];
    if (t->type == 'N') {
        dbf_bcd_from_double(v, key);
    } else if (t->type == 'D') {
        osl_put_f64(key, v > 0 ? v : 0);
    } else {
        char tmp[64];
        snprintf(tmp, sizeof tmp, "%.15g", v);
        return seek_bytes(d, (const uint8_t*)tmp, (int)strlen(tmp));
    }
    return seek_bytes(d, key, t->key_len);
}
