// dbf_arena: the memory of a table's caches (DbfArena in dbf_int.h).
#include "platform/dbf/dbf_int.h"

#include <new>
#include <sys/mman.h>

namespace {

constexpr size_t kRegion = size_t(2) << 20; // bytes of a region (one large page)
constexpr size_t kAlign = 64;               // alignment of a large piece (a cache line)
constexpr size_t kSmallAlign = 16;          // alignment of a small piece
constexpr size_t kLine = 512;               // pieces from this size on are large
constexpr size_t kLargest = kRegion / 8;    // larger pieces come from the heap

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapOnly = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapOnly = true;
#else
constexpr bool kHeapOnly = false;
#endif
#else
constexpr bool kHeapOnly = false;
#endif

// The alignment of a piece of n bytes: a cache line for blocks and pages,
// 16 bytes for the small records of the cache's lists.
size_t align_of(size_t n) {
    return n >= kLine ? kAlign : kSmallAlign;
}

size_t rounded(size_t n) {
    size_t a = align_of(n);
    return (n + a - 1) & ~(a - 1);
}

// Whether a piece of n bytes comes from the heap rather than a region.
bool from_heap(size_t n) {
    return kHeapOnly || n > kLargest;
}

} // namespace

DbfArena::~DbfArena() {
    for (const Region& r : regions_)
        munmap(r.base, r.bytes);
}

size_t DbfArena::region_bytes() const {
    size_t sum = 0;
    for (const Region& r : regions_)
        sum += r.bytes;
    return sum;
}

bool DbfArena::grow(size_t need) {
    if (need > kRegion)
        return false;
    // Twice the length, so that an aligned region lies inside; the rest is
    // given back.
    size_t span = 2 * kRegion;
    void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return false;
    uintptr_t at = reinterpret_cast<uintptr_t>(m);
    uintptr_t base = (at + kRegion - 1) & ~(uintptr_t)(kRegion - 1);
    if (base > at)
        munmap(m, base - at);
    if (base + kRegion < at + span)
        munmap(reinterpret_cast<void*>(base + kRegion), at + span - (base + kRegion));
    char* p = reinterpret_cast<char*>(base);
    // A small table stays on normal pages; a failed advice changes nothing
    // but the speed.
    if (!regions_.empty())
        (void)madvise(p, kRegion, MADV_HUGEPAGE);
    regions_.push_back(Region{p, kRegion});
    cur_ = p;
    left_ = kRegion;
    return true;
}

void* DbfArena::take(size_t n) {
    if (from_heap(n))
        return ::operator new(n);
    size_t size = rounded(n);
    for (FreeList& f : free_) {
        if (f.size == size && f.head) {
            void* p = f.head;
            f.head = *static_cast<void**>(p);
            return p;
        }
    }
    size_t pad = (size_t)(-reinterpret_cast<uintptr_t>(cur_) & (align_of(size) - 1));
    if (left_ < pad + size) {
        if (!grow(size)) {
            heap_pieces_ = true;
            return ::operator new(size);
        }
        pad = 0;
    }
    void* p = cur_ + pad;
    cur_ += pad + size;
    left_ -= pad + size;
    return p;
}

void DbfArena::give(void* p, size_t n) {
    if (!p)
        return;
    if (from_heap(n)) {
        ::operator delete(p);
        return;
    }
    size_t size = rounded(n);
    bool mapped = !heap_pieces_;
    for (size_t i = 0; !mapped && i < regions_.size(); i++) {
        const Region& r = regions_[i];
        if (static_cast<char*>(p) >= r.base && static_cast<char*>(p) < r.base + r.bytes)
            mapped = true;
    }
    if (!mapped) { // taken from the heap when no region could be mapped
        ::operator delete(p);
        return;
    }
    for (FreeList& f : free_) {
        if (f.size == size) {
            *static_cast<void**>(p) = f.head;
            f.head = p;
            return;
        }
    }
    *static_cast<void**>(p) = nullptr;
    free_.push_back(FreeList{size, p});
}
