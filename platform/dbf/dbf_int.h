// dbf_int: private records and helpers shared by the files of the table kit.
#pragma once

#include "platform/dbf/dbf.h"
#include "platform/os/osl.h"
#include "platform/os/osl_bytes.h"

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Token bytes of the locks (far beyond any real file content).
constexpr off_t DBF_LOCK_USER = 0x40000000;   // the caller's file lock
constexpr off_t DBF_LOCK_UPDATE = 0x40000001; // held while index blocks are written

constexpr int DBF_PAGE = 512;     // index pointers count pages of this size
constexpr int DBF_MAX_TAGS = 47;  // tags per index file
constexpr int DBF_MAX_CKEY = 100; // longest character key
constexpr int DBF_MAX_EXPR = 220; // longest key expression
constexpr int DBF_MAX_DEPTH = 32; // deepest B-tree accepted

constexpr off_t DBF_LOCK_JOURNAL = 0x40000002; // held by the owner of a journal file

// Rollback journal on disk (the layout is in dbf.h).  One journal file
// serves a data handle and every index file attached to it; each file of
// the journal has a number (the data file 0) and its own DbfJournal.
constexpr int DBF_JOURNAL_BLOCK = 512; // unit of the saved bytes

struct DbfJournalFile {
    int fd = -1;           // the journal file; -1 until the first change is journaled
    std::string path;      // the data file's path with ".jnl" appended
    uint32_t salt = 0;     // random value of this journal; every record's checksum covers it
    off_t end = 0;         // bytes written so far, the pending ones counted
    bool unsynced = false; // records written (or pending) since the journal was last synced
    int failed = 0;        // errno of a failed journal write or sync (changes refused after it)
    bool token = false;    // this handle holds the journal lock of the data file
    int next_id = 0;       // number the next file joining the journal gets
    bool prepared = false; // dbf_journal_prepare synced the files; the commit only retires
    // Without durability a committed journal file stays, its header cleared
    // (a journal without a sound header saw no change), and the handle's
    // next journal writes over it: no file is made and removed per bracket.
    // It is the handle's own while the path still shows that file; it goes
    // with the handle (dbf_journal_drop_kept).
    int kept = -1;         // the kept file's descriptor, or -1
    bool known = false;    // file_dev and file_ino name the file of fd (or of kept)
    dev_t file_dev = 0;    // the journal file's device
    ino_t file_ino = 0;    // and its inode
    // Bytes appended but not yet written (the header and records since the
    // last sync, at most about 1 MiB: more is written at once):
    // dbf_journal_sync writes them in one piece, before any file changes;
    // blocks whose records are still pending are unchanged.
    std::vector<uint8_t> pending;
};

// One file's part of the journal: while active, the original bytes of
// every 512-byte block (within the length at the start) that the kit
// overwrites or cuts off go to the journal file before the first change.
struct DbfJournal {
    bool active = false;                       // between begin and commit / rollback
    off_t length = 0;                          // the file's length at the start
    std::unordered_map<uint64_t, off_t> saved; // block number -> offset of its bytes in the journal
    DbfJournalFile* file = nullptr;            // the shared journal file
    int id = 0;                                // number of the file in the journal
    std::string name;                          // name recorded for recovery
    bool recorded = false;                     // its file record is in the journal file
    bool wrote = false;                        // the file was written or cut since the start
};

// What a handle knew of a file when it gave its lock up: the caches it keeps
// stay valid at the next lock while the file still shows the same.
struct DbfSnapshot {
    bool valid = false;  // taken, and not too close to the file's last change to tell
    uint32_t stamp = 0;  // change counter of the data file (header bytes 16-19)
    int64_t size = 0;    // the file's size
    int64_t mtime = 0;   // its modification time, ns since the epoch
};

// One field of an open data file.
struct DbfField {
    char name[11]; // upper-case, terminated
    char type;     // type letter
    int width;     // width in bytes
    int decimals;  // decimals
    int offset;    // offset in the record (the delete flag is byte 0)
};

// Memory of one open table's caches (index blocks, record pages), taken
// from 2 MiB-aligned regions that past the first are advised for large
// pages: a working set of many megabytes then costs few TLB entries.  Freed
// pieces are kept per size and handed out again; the regions go back to
// the system with the arena.  When mmap fails (or the build checks
// addresses, where every piece is a heap allocation of its own, so that an
// overrun is still seen) pieces come from the heap.
class DbfArena {
  public:
    DbfArena() = default;
    DbfArena(const DbfArena&) = delete;
    DbfArena& operator=(const DbfArena&) = delete;
    ~DbfArena(); // unmaps every region: every piece must be given back or be unused
    // n bytes (n > 0), aligned to 64 bytes from 512 bytes on and else to 16;
    // throws std::bad_alloc when no memory is left.
    void* take(size_t n);
    // Gives back p, taken with the same n.
    void give(void* p, size_t n);
    size_t region_bytes() const; // bytes mapped (0: every piece from the heap)

  private:
    struct Region {
        char* base;   // start (2 MiB-aligned)
        size_t bytes; // length
    };
    struct FreeList {
        size_t size;  // piece size (rounded)
        void* head;   // first free piece (each holds the next), or null
    };
    bool grow(size_t need); // maps one more region; false when mmap fails
    std::vector<Region> regions_;
    std::vector<FreeList> free_;
    char* cur_ = nullptr; // next unused byte of the last region
    size_t left_ = 0;     // unused bytes from cur_
    bool heap_pieces_ = false; // some piece of region size came from the heap
};

// unique_ptr deleter of a piece of a DbfArena.
struct DbfArenaGive {
    DbfArena* arena = nullptr; // owner (null: nothing to give back)
    size_t n = 0;              // bytes taken
    void operator()(char* p) const {
        if (p && arena)
            arena->give(p, n);
    }
};
using DbfArenaBytes = std::unique_ptr<char[], DbfArenaGive>;

// Allocator of a standard container whose records live in a DbfArena.
template <class T> struct DbfArenaAlloc {
    using value_type = T;
    DbfArena* arena; // owner (outlives the container)
    explicit DbfArenaAlloc(DbfArena* a) noexcept : arena(a) {}
    template <class U> DbfArenaAlloc(const DbfArenaAlloc<U>& o) noexcept : arena(o.arena) {}
    T* allocate(size_t n) { return static_cast<T*>(arena->take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { arena->give(p, n * sizeof(T)); }
    template <class U> bool operator==(const DbfArenaAlloc<U>& o) const noexcept {
        return arena == o.arena;
    }
};

// One B-tree block in memory.
// Pointers found by a dense number (a page or a chunk number) without
// hashing: leaves of 512 allocated on first use.  The caches own what the
// pointers point to; these only find it.
template <class T> class DbfSlots {
  public:
    explicit DbfSlots(DbfArena* arena) : arena_(arena) {} // arena outlives the slots
    DbfSlots(const DbfSlots&) = delete;
    DbfSlots& operator=(const DbfSlots&) = delete;
    ~DbfSlots() { clear(); }
    T* get(uint32_t n) const {
        size_t k = n >> 9;
        return k < leaves_.size() && leaves_[k] ? leaves_[k][n & 511] : nullptr;
    }
    void set(uint32_t n, T* p) {
        size_t k = n >> 9;
        if (k >= leaves_.size()) {
            if (!p)
                return;
            leaves_.resize(k + 1, nullptr);
        }
        if (!leaves_[k]) {
            if (!p)
                return;
            leaves_[k] = static_cast<T**>(arena_->take(kLeafBytes));
            memset(leaves_[k], 0, kLeafBytes);
        }
        leaves_[k][n & 511] = p;
    }
    void clear() {
        for (T** leaf : leaves_)
            if (leaf)
                arena_->give(leaf, kLeafBytes);
        leaves_.clear();
    }

  private:
    static constexpr size_t kLeafBytes = 512 * sizeof(T*);
    DbfArena* arena_;          // memory of the leaves
    std::vector<T**> leaves_;  // leaf k: numbers k * 512 .. k * 512 + 511 (null: none yet)
};

// The bytes of a block: they follow the block's record in the same
// allocation, so that reaching a block's keys costs one memory access less.
struct DbfBlockBytes {
    uint8_t* p = nullptr; // the bytes (after the DbfBlock)
    size_t n = 0;         // bytes in use (the index's block size)
    uint8_t* data() { return p; }
    const uint8_t* data() const { return p; }
    size_t size() const { return n; }
    uint8_t* begin() { return p; }
    uint8_t* end() { return p + n; }
    // n bytes of value v; n never exceeds the block's capacity (a block is
    // made for its index's block size, and the cache is dropped whenever
    // that size changes).
    void assign(size_t count, uint8_t v) {
        n = count;
        memset(p, v, count);
    }
};

struct DbfBlock {
    uint32_t page;      // first page of the block
    bool dirty;         // changed since written
    size_t capacity;    // bytes allocated after the record
    DbfBlockBytes data; // block_size bytes
};

// One step of a cursor path: a block and a position in it.
struct DbfStep {
    uint32_t page; // block
    int pos;       // leaf: key index; branch: child index 0..n
};

struct DbfTag {
    DbfIndex* ix;          // owner
    int number;            // 1-based position in the tag table
    char name[11];         // upper-case name
    std::string expr_text; // key expression text
    DbfExpr* expr;         // compiled expression
    char type;             // 'C', 'N', 'D'
    int key_len;           // key length
    int item_len;          // entry length (4 + key, multiple of 4)
    int max_keys;          // keys per block
    int unique;            // 0, DBF_E_UNIQUE or 1
    uint32_t header_page;  // tag header block
    uint32_t root;         // root block
    bool header_dirty;     // root changed
    // Cursor (valid when at_entry): the entry the data handle stands on.
    std::vector<DbfStep> path;    // root to leaf
    uint64_t path_epoch;          // index epoch the path belongs to
    std::vector<uint8_t> cur_key; // key of the current entry
    int32_t cur_rec;              // record of the current entry
    bool at_entry;                // cursor meaningful
    // The entry inserted last: a run of inserts in order splits at its place.
    std::vector<uint8_t> last_key; // its key (empty: none yet)
    int32_t last_rec;              // its record
};

struct DbfIndex {
    DbfData* d;                                    // attached data file
    int fd;                                        // file
    std::string path;                              // path as given
    int block_size;                                // bytes per block
    int pages_per_block;                           // block_size / 512
    uint32_t total_pages;                          // pages in the file
    uint32_t size_claim;                           // header's page count when the size was taken
    uint8_t header[544];                           // file header as read
    bool header_dirty;                             // page count or free list changed
    bool free_checked;                             // free list walked since the header was read
    std::vector<DbfTag*> tags;                     // tags in table order
    bool locked;                                   // holds the user lock
    uint64_t epoch;                                // changes whenever cached blocks may be stale
    DbfArena arena; // memory of the cached and spare blocks (outlives the slots)
    std::unordered_map<uint32_t, DbfBlock*> cache; // blocks (while locked or inside one op)
    DbfSlots<DbfBlock> slots{&arena};              // the blocks of cache by page
    // Pages of the blocks changed since the last flush, so that a flush
    // does not walk the whole cache (may repeat a page or name a block
    // written since; every changed block is named).
    std::vector<uint32_t> dirty_pages;
    std::vector<DbfBlock*> spare; // freed blocks kept for reuse
    int op_depth;                 // nesting of dbf_ix_begin
    DbfJournal jr;                // rollback journal of the file
    // The layout at the start of the journal (a rebuild may change it).
    int jr_block_size;                                  // block size
    std::vector<std::pair<uint32_t, int>> jr_tag_shape; // per tag: header page, keys per block
    DbfSnapshot kept; // the file at the last unlock: the cached blocks stay while it holds
};

// Numbers of cached chunks (DbfData::lru).
using DbfChunkList = std::list<int32_t, DbfArenaAlloc<int32_t>>;

// A page of consecutive records cached while the data file lock is held.
struct DbfChunk {
    DbfArenaBytes data;               // records first .. first + n - 1
    int32_t first;                    // first record held
    int32_t n;                        // records held
    int32_t dirty_lo;                 // first changed record (0: none)
    int32_t dirty_hi;                 // last changed record
    DbfChunkList::iterator lru;       // its place in DbfData::lru
    bool used;                        // read or changed since it last moved to the front
};

// The record cache's chunks by chunk number.
using DbfChunkMap = std::unordered_map<int32_t, DbfChunk, std::hash<int32_t>, std::equal_to<int32_t>,
                                       DbfArenaAlloc<std::pair<const int32_t, DbfChunk>>>;

struct DbfData {
    int fd;                         // file
    std::string path;               // path as given
    std::vector<DbfField> fields;   // fields
    int header_len;                 // bytes before record 1
    int rec_len;                    // bytes per record (with the delete flag)
    int32_t per_chunk;              // records in a page of the record cache (at least 1)
    uint8_t version;                // header byte 0
    int32_t count;                  // records (as last read or written)
    int32_t recno;                  // current record (count + 1 at the end)
    bool eof, bof;                  // flags of the last move
    std::vector<char> buf;          // record buffer
    std::vector<char> old;          // the current record as stored (for old keys)
    bool old_valid;                 // old holds record recno
    bool changed;                   // buffer changed
    bool locked;                    // holds the data file lock
    bool header_dirty;              // count to be written
    std::vector<char> tail;         // appended records not yet written (locked only)
    int32_t tail_first;             // record number of the first record in tail
    std::vector<DbfIndex*> indexes; // attached index files
    DbfTag* selected;               // order, or null
    DbfArena arena; // memory of the record cache (outlives the containers below)
    // Record cache (locked only): chunks of records by chunk number; changed
    // records are written at flush or unlock, before the index blocks.
    DbfChunkMap chunks{DbfChunkMap::allocator_type(&arena)};
    DbfChunk* hot;            // chunk used last, or null
    DbfSlots<DbfChunk> slots{&arena}; // the chunks of chunks by chunk number
    DbfSlots<char> chunk_bytes{&arena}; // the records of each cached chunk by chunk number
    // Numbers of the chunks changed since the last flush (may repeat a
    // number or name a chunk written or forgotten since; every changed
    // chunk is named).
    std::vector<int32_t> dirty_chunks;
    // Numbers of the cached chunks in the order they came in or last came
    // round again (latest first): the cache's clock (see evict_for).
    DbfChunkList lru{DbfChunkList::allocator_type(&arena)};
    // The page forgotten last (its buffer, map node and list entry), taken
    // by the next miss so that a miss in a full cache allocates nothing.
    DbfChunkMap::node_type spare_chunk;
    DbfChunkList spare_lru{DbfChunkList::allocator_type(&arena)}; // the list entry of spare_chunk (none or one)
    size_t chunk_size; // bytes cached
    DbfJournal jr;     // rollback journal of the data file (the indexes keep their own)
    DbfJournalFile jf; // the journal file shared by the data file and its indexes
    uint32_t stamp;    // change counter (header bytes 16-19) as last read or written
    bool bumped;       // the counter was bumped in this lock session
    DbfSnapshot kept;  // the file at the last unlock: the record cache stays while it holds
    char text[257];    // dbf_field_text's buffer
};

// ---- kit context (dbf_kit.cpp) ----
int dbf_err(int code, const char* t1, const char* t2 = nullptr, const char* t3 = nullptr);
int dbf_severe(int code, const char* t1, const char* t2 = nullptr);
int dbf_sw(DbfSwitch sw);
size_t dbf_record_cache_bytes(void); // bound of a record cache (dbf_record_cache_setting)
// Reports code unless the switch is off; returns the code.
int dbf_err_if(DbfSwitch sw, int code, const char* t1, const char* t2 = nullptr,
               const char* t3 = nullptr);
const char* dbf_errno_text(void);

// ---- helpers (dbf_kit.cpp) ----
int dbf_ofd_lock(int fd, off_t at, int type, int wait);   // 0, DBF_R_LOCKED, DBF_E_LOCK
int dbf_pread_all(int fd, void* buf, size_t n, off_t at); // 0 or -1 (short read)
// Takes (F_RDLCK, F_WRLCK) or gives up (F_UNLCK) the update lock of the
// index file fd (path for the message), waiting for it.  0, or DBF_E_LOCK /
// DBF_E_UNLOCK reported through the error hook.
int dbf_update_lock(int fd, const char* path, int type);
// Every write and cut of a file of the kit goes through these two: with an
// active journal (j not null) the original bytes the change would lose are
// journaled first, and the journal is synced (full durability) before the
// file changes.  0, or -1 with errno set (nothing changed when journaling
// fails; every later change of the journal then fails too).  Files being
// built under a temporary name pass no journal.
int dbf_pwrite_all(int fd, DbfJournal* j, const void* buf, size_t n, off_t at);
// The same for count pieces written one after the other from at (one
// pwritev; iov may be changed).
int dbf_pwritev_all(int fd, DbfJournal* j, struct iovec* iov, int count, off_t at);
int dbf_ftruncate(int fd, DbfJournal* j, off_t length);
// Journals the original bytes of [at, at + n) without writing (so that one
// sync covers a batch of blocks written next).  0, or -1 with errno.
int dbf_journal_note(int fd, DbfJournal* j, off_t at, size_t n);
// Starts the journal of one file on fd (takes its length) as member of jf
// under the recorded name.  0, or -1 with errno.
int dbf_journal_start(int fd, DbfJournal* j, DbfJournalFile* jf, const std::string& name);
// Ends the journal of one file, dropping what it knows of the saved bytes.
void dbf_journal_end(DbfJournal* j);
// Syncs the journal file when records are not yet durable.  0 or -1 with errno.
int dbf_journal_sync(DbfJournalFile* jf);
// Name recorded for a member file: its base name when it lies in the data
// file's directory, else its absolute path.
std::string dbf_journal_name(const std::string& data_path, const std::string& path);
// Resolves a file number and recorded name to a descriptor while a journal
// is replayed: the descriptor, -1 on failure (errno set) or -2 to skip it.
typedef int (*DbfReplayOpen)(void* ctx, int id, const std::string& name);
// Writes the journal file's saved bytes back and restores each file's
// length, then syncs the files (durable or always).  Reading stops at the
// first torn record or one whose checksum fails (what follows was never
// needed).  The whole journal is judged before anything is written back: a
// member numbered or named twice, saved bytes outside a member's length at
// the start, or a length at the start beyond both the file's size and its
// saved bytes make it damaged, and nothing is written.  Returns 0, or -1
// with errno (EBADMSG: damaged, also when open_fn refused a member with
// EBADMSG).
int dbf_journal_replay(const char* jpath, DbfReplayOpen open_fn, void* ctx, bool sync);
// Finds a journal left by a handle that ended inside a bracket (killed, or
// failed to roll back) beside the data file of d and, when no live handle
// owns it, takes the data file's lock, puts the files back, removes the
// journal.  0 (also when there is none or it is live), or an error code
// (reported; the journal stays for the next try).
int dbf_journal_recover(DbfData* d);
// The durability mode (DBF_SW_DURABLE).
bool dbf_durable(void);
// Ends a committed journal file (its records are no longer needed): with
// may_keep (and when its file is known) its header is cleared and the file
// kept for the next journal of the handle; else it is removed, or, when it
// cannot be, its header is overwritten so that it is never played back.
// Closes nothing.  0, or -1 with errno while the journal is still sound.
int dbf_journal_retire(DbfJournalFile* jf, bool may_keep);
// Closes the kept journal file of d and removes it while the path still
// shows it and no bracket of another handle holds the journal lock.
void dbf_journal_drop_kept(DbfData* d);
void dbf_today(uint8_t* yymmdd); // year - 1900, month, day
// The installation's code page: QVCODEPAGE, 1252 when unset.
int dbf_install_codepage(void);
int dbf_name_eq(const char* a, const char* b); // case-insensitive over 10 characters
// A field or tag name: 1..10 letters, digits and "_", not starting with a digit.
bool dbf_valid_name(const char* n);
double dbf_round(double v, int decimals); // halves away from zero
// Reads a whole number written as blanks, an optional '-', 1 to 15 digits
// and blanks (the common form of N fields and numeric texts) without strtod:
// the value is exact, the one strtod gives.  False for any other text.
inline bool dbf_whole_number(const char* p, size_t w, double* out) {
    constexpr uint64_t kBlanks = 0x2020202020202020ull;
    size_t i = 0;
    // Right-aligned numbers start with many blanks: eight at a time first;
    // in the word holding the first other byte, the blanks before it are
    // counted at once (the lowest differing byte on a little-endian machine).
    bool seen = false;
    for (uint64_t word; i + 8 <= w; i += 8) {
        memcpy(&word, p + i, 8);
        if (word != kBlanks) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            i += (size_t)__builtin_ctzll(word ^ kBlanks) / 8;
            seen = true;
#endif
            break;
        }
    }
    if (!seen)
        while (i < w && p[i] == ' ')
            i++;
    bool neg = i < w && p[i] == '-';
    if (neg)
        i++;
    size_t first = i;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // One to eight digits that end the field (the right-aligned form): the
    // last eight bytes of the field checked and summed at once, the bytes
    // before the digits masked out.
    if (w >= 8 && w - first >= 1 && w - first <= 8) {
        uint64_t word;
        memcpy(&word, p + w - 8, 8);
        const uint64_t keep = ~0ull << ((8 - (w - first)) * 8);
        const uint64_t high = word & 0xF0F0F0F0F0F0F0F0ull & keep;
        const uint64_t low = word & 0x0F0F0F0F0F0F0F0Full & keep;
        if (high == (0x3030303030303030ull & keep) &&
            ((low + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) == 0) {
            uint64_t v = low * 10 + (low >> 8); // pairs of digits
            v = (((v & 0x000000FF000000FFull) * 0x000F424000000064ull) +
                 (((v >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
                32;
            v &= 0xFFFFFFFFull;
            *out = neg ? -(double)v : (double)v;
            return true;
        }
    }
#endif
    size_t stop = w - first > 15 ? first + 15 : w; // at most 15 digits
    int64_t v = 0;
    for (; i < stop; i++) {
        unsigned digit = (unsigned)(unsigned char)p[i] - '0';
        if (digit > 9)
            break;
        v = v * 10 + (int64_t)digit;
    }
    size_t digits = i - first;
    while (i < w && p[i] == ' ')
        i++;
    if (i != w || digits == 0)
        return false;
    *out = neg ? -(double)v : (double)v;
    return true;
}

// ---- caches across lock sessions (dbf_kit.cpp) ----
// The file's size and modification time (fstat).  0 or -1 with errno.
int dbf_file_state(int fd, int64_t* size, int64_t* mtime);
// A snapshot of fd with the data file's counter stamp, taken while the
// handle still holds its lock.  It is left invalid when the file's time
// has whole seconds only and lies less than two seconds back (a later
// write within that second could leave the same time).
void dbf_snapshot_take(DbfSnapshot* s, int fd, uint32_t stamp);
// Whether fd still shows what the snapshot saw, with counter stamp.
bool dbf_snapshot_holds(const DbfSnapshot* s, int fd, uint32_t stamp);
// The same against a size and time already taken (dbf_file_state).
bool dbf_snapshot_matches(const DbfSnapshot* s, uint32_t stamp, int64_t size, int64_t mtime);

// ---- data file (dbf_data.cpp) ----
// Bumps the change counter once per lock session, before the session's
// first change of the data file or its indexes reaches them (every write
// without the lock bumps it).  0 or DBF_E_WRITE (reported).
int dbf_mark_write(DbfData* d);
// The data file's change counter: the handle's own while it holds the
// lock, else read from the header (0 when it cannot be read).
uint32_t dbf_current_stamp(DbfData* d);
int dbf_read_record(DbfData* d, int32_t recno, char* out); // 0 or DBF_E_READ
// Asks the processor to bring record recno into its caches when the record
// cache holds it (nothing else: no read, no error, no change of the cache's
// order).  A walk names the records some steps ahead, so that the memory
// latency of a large table is paid for several records at once.
void dbf_prefetch_record(const DbfData* d, int32_t recno);
int dbf_read_count(DbfData* d);   // re-reads the record count from the header
// Sets the record count from header bytes 4-7 (count4), bounded by the
// records a file of file_size bytes holds (-1: not bounded).
void dbf_take_count(DbfData* d, const uint8_t* count4, int64_t file_size);
int dbf_write_back(DbfData* d);   // writes a changed buffer
int dbf_flush_files(DbfData* d);  // writes buffered records, header and index blocks
int dbf_unlock_file(DbfData* d);  // flushes and releases the data file lock only
int dbf_write_chunks(DbfData* d); // writes the changed records of the record cache
void dbf_drop_chunks(DbfData* d); // forgets the record cache (changes not written are lost)
// Forgets every buffered change of the handle (buffer, appended records,
// record cache, header) without writing it.
void dbf_discard_buffers(DbfData* d);
// Re-reads the record count and the current record after the file changed
// under the handle (or positions at the end when the record is gone).
void dbf_data_reload(DbfData* d);

// ---- index (dbf_mdx.cpp) ----
int dbf_key_compare(const DbfTag* t, const uint8_t* a, const uint8_t* b, int len);
int dbf_key_of(DbfTag* t, const char* record, uint8_t* key); // evaluates on a record
int dbf_ix_lock(DbfIndex* ix);                               // user lock
int dbf_ix_unlock(DbfIndex* ix);                             // flush and release
int dbf_ix_flush(DbfIndex* ix);
// Whether a block of ix is changed and not yet written.
bool dbf_ix_has_dirty(DbfIndex* ix);
int dbf_ix_begin(DbfIndex* ix); // starts one operation (shared update lock when not locked)
void dbf_ix_end(DbfIndex* ix);
int dbf_tag_insert(DbfTag* t, const uint8_t* key, int32_t rec);
int dbf_tag_remove(DbfTag* t, const uint8_t* key, int32_t rec);         // 0, 1 absent, or error
int dbf_tag_contains_other(DbfTag* t, const uint8_t* key, int32_t rec); // 1 another record has key
int dbf_tag_first(DbfTag* t, int last, int32_t* rec);                   // 0, DBF_R_EOF, error
int dbf_tag_step(DbfTag* t, int dir, int32_t* rec);                     // 0, DBF_R_EOF/BOF, error
int dbf_tag_seek_key(DbfTag* t, const uint8_t* key, int len, int32_t* rec); // 0/2/3/error
int dbf_tag_position(DbfTag* t, const uint8_t* key, int32_t rec);           // sets cursor to entry
int dbf_ix_rebuild(DbfIndex* ix);
// Journal of one index file: start (keeps the layout too) and undo (forgets
// the cached blocks, writes the saved bytes back under the update lock and
// re-reads the file with the layout of the start).  0 or an error.
int dbf_ix_journal_start(DbfIndex* ix);
// Before a rollback: forgets the cached blocks and header changes and puts
// the layout of the start back.  After it, dbf_ix_reload re-reads the file.
void dbf_ix_journal_forget(DbfIndex* ix);
int dbf_ix_reload(DbfIndex* ix);
// Journals the blocks dbf_ix_flush would write (dbf_journal_note).
int dbf_ix_journal_note(DbfIndex* ix);

// ---- expressions (dbf_expr.cpp) ----
int dbf_expr_eval_rec(DbfExpr* e, const char* record, DbfValue* out);
// The field (0-based) an expression that is nothing but one field reads; -1
// for any other expression.  Its value depends on that field's bytes only.
int dbf_expr_single_field(const DbfExpr* e);
// 1 when the expression reads the field (0-based), else 0.
int dbf_expr_uses_field(const DbfExpr* e, int field);
DbfExpr* dbf_expr_compile(DbfData* d, const char* text, int report, int* code);
