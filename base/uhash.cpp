// Bucket hash tables of support-class items.
#include "base/uhash.h"

#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "base/uexception.h"

// ---- CRC-16/KERMIT ------------------------------------------------------------

namespace {

// crc_table[k][b]: the CRC of byte b followed by k zero bytes, for the
// slice-by-8 loop (eight bytes a step, one table look-up each).
struct Crc16Tables {
    uint16_t t[8][256];
    Crc16Tables() {
        for (int b = 0; b < 256; b++) {
            // The byte goes through eight shift steps, low bit first, each folding in 0x8408 when
            // a 1 drops out. For b = 1 the value runs 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48,
            // 0x4624, 0x2312 and ends as t[0][1] = 0x1189.
            uint16_t crc = static_cast<uint16_t>(b);
            for (int bit = 0; bit < 8; bit++)
                crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408)
                                     : static_cast<uint16_t>(crc >> 1);
            t[0][b] = crc;
        }
        // Each row feeds one more zero byte into the row before it, so t[0] must be complete and
        // the rows built in rising k.
        for (int k = 1; k < 8; k++)
            for (int b = 0; b < 256; b++)
                t[k][b] = static_cast<uint16_t>((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF]);
    }
};

const Crc16Tables& crc16_tables() {
    // Built on the first call, so a table used by another static object's constructor is ready in
    // time.
    static const Crc16Tables tables;
    return tables;
}

} // namespace

uint16_t uCrc16Step(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc >> 8) ^ crc16_tables().t[0][(crc ^ byte) & 0xFF]);
}

// Passing the result of one call as crc of the next gives the same value as one call over the
// joined bytes; n = 0 returns crc unchanged.
uint16_t uCrc16(const void* bytes, std::size_t n, uint16_t crc) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    const auto& t = crc16_tables().t;
    for (; n >= 8; n -= 8, p += 8) {
        // The 16-bit register reaches only the first two bytes, so only they are mixed with crc.
        // p[0] still has seven bytes behind it and uses t[7]; p[7] has none and uses t[0].
        // Building the word from single bytes keeps the result independent of alignment and host
        // byte order.
        uint16_t lo = static_cast<uint16_t>(crc ^ (p[0] | (p[1] << 8)));
        crc = static_cast<uint16_t>(t[7][lo & 0xFF] ^ t[6][lo >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                    t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; n > 0; n--, p++)
        crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *p) & 0xFF]);
    return crc;
}

namespace {

// The four bytes of an address, least significant first (the low 32 bits).
void address_bytes(const void* p, uint8_t out[4]) {
    // Addresses that differ only above the low 32 bits share a bucket; equals still compares whole
    // pointers, so they stay distinct items.
    auto v = static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(p));
    for (int i = 0; i < 4; i++) {
        out[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

} // namespace

// ---- uHashSet -----------------------------------------------------------------

uHashSet::uHashSet(int buckets, int owns) : owns_(owns != 0 ? 1 : 0) {
    set_buckets(buckets);
}

// owns_ starts at 1 here, and copy_from lowers it when src only references its items.
uHashSet::uHashSet(const uHashSet& src) : uObject(src) {
    set_buckets(src.nbuckets_);
    copy_from(src);
}

uHashSet& uHashSet::operator=(const uHashSet& src) {
    copy_from(src);
    return *this;
}

uHashSet::~uHashSet() {
    free_buckets();
}

void uHashSet::free_buckets() {
    // The lists must go while buckets_ and nbuckets_ still describe the array.
    clear();
    gobj_mem_free(buckets_);
    buckets_ = nullptr;
    nbuckets_ = 0;
}

uObject* uHashSet::clone() const {
    uHashSet* copy = uNew<uHashSet>(nbuckets_);
    try {
        copy->copy_from(*this);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

int uHashSet::hash_bytes(const void* bytes, int n) const {
    // A negative length counts as empty and lands in bucket 0. The text "123456789" has CRC 0x2189
    // = 8585, which is bucket 35 of 50. The modulo needs nbuckets_ above 0, which set_buckets
    // provides.
    uint16_t crc = uCrc16(bytes, n < 0 ? 0 : static_cast<std::size_t>(n), 0);
    return static_cast<int>(crc % static_cast<unsigned>(nbuckets_));
}

int uHashSet::hash(const uObject* item) const {
    uint8_t b[4];
    address_bytes(item, b);
    return hash_bytes(b, 4);
}

int uHashSet::equals(const uObject* a, const uObject* b) const {
    return a == b ? 1 : 0;
}

void uHashSet::set_buckets(int n) {
    if (n <= 0) {
        n = 50;
    }
    // Allocating before clearing leaves the set as it was when memory runs out. The code depends
    // on zeroed memory from gobj_mem_alloc, since a null entry means a bucket not used yet.
    auto* fresh =
        static_cast<uList**>(gobj_mem_alloc(sizeof(uList*) * static_cast<std::size_t>(n)));
    if (fresh == nullptr) {
        uRaiseNoMemory();
    }
    // clear still needs the old array and the old count, so both are replaced only afterwards.
    clear();
    gobj_mem_free(buckets_);
    buckets_ = fresh;
    nbuckets_ = n;
}

void uHashSet::clear() {
    for (int i = 0; i < nbuckets_; i++) {
        // The list was created with the set's owns_, so deleting it settles the items too. The
        // null lets add create a new list here later.
        delete buckets_[i];
        buckets_[i] = nullptr;
    }
    count_ = 0;
}

uObject* uHashSet::find(const uObject* item) const {
    // Only one bucket is searched, so a subclass must give equal items equal hashes; otherwise an
    // equal item is missed and add stores it twice.
    uList* b = buckets_[hash(item)];
    if (b == nullptr) {
        return nullptr;
    }
    uIterator it;
    for (uObject* o = b->first(it); o != nullptr; o = b->next(it)) {
        if (equals(o, item) != 0) {
            return o;
        }
    }
    return nullptr;
}

int uHashSet::add(uObject* item) {
    uObject* stored = find(item);
    if (stored != nullptr) {
        // A duplicate is only ours to delete when the set owns its items; a
        // non-owning set leaves it to the caller, who may still use it.  The
        // stored item itself given again is no duplicate: deleting it would
        // leave the set holding a freed item.
        if (owns_ != 0 && stored != item) {
            delete item;
        }
        return 0;
    }
    // The list is created on first use. count_ rises only after prepend returns, so an exception
    // on the way leaves the count right.
    int i = hash(item);
    if (buckets_[i] == nullptr) {
        buckets_[i] = uNew<uList>(owns_);
    }
    buckets_[i]->prepend(item);
    count_++;
    return 1;
}

int uHashSet::remove(const uObject* item) {
    uList* b = buckets_[hash(item)];
    if (b == nullptr) {
        return 0;
    }
    uObject* stored = find(item);
    if (stored == nullptr) {
        return 0;
    }
    // item may only be equal to the stored one, so the list gets the stored pointer. In an owning
    // set that object is gone afterwards, and item may be the same pointer. An emptied list stays
    // in its bucket.
    b->remove_delete(stored);
    count_--;
    return 1;
}

// One step of a walk. start: begin at the first (forward) or last bucket;
// otherwise move on from the iterator's position.
uObject* uHashSet::walk(uIterator& it, bool forward, bool start) const {
    uHashIter* h;
    if (start) {
        h = uNew<uHashIter>();
        // The iterator takes the position over before any bucket is searched, so every later exit
        // can leave freeing it to the iterator.
        it.own(h);
    } else {
        if (it.owned == 0 || it.position == nullptr) {
            it.release();
            return nullptr;
        }
        // An iterator that is on a walk of another kind fails this cast and ends here instead of
        // being read as a hash position.
        h = dynamic_cast<uHashIter*>(static_cast<uObject*>(it.position));
        if (h == nullptr) {
            it.release();
            return nullptr;
        }
        // The range check covers a set whose bucket count changed since the walk began.
        uList* cur = (h->bucket >= 0 && h->bucket < nbuckets_) ? buckets_[h->bucket] : nullptr;
        if (cur != nullptr) {
            uObject* o = forward ? cur->next(h->inner) : cur->prev(h->inner);
            // A null item with a live inner position is a stored null, not the end of the list, so
            // the walk stays in this bucket.
            if (o != nullptr || h->inner.position != nullptr) {
                return o;
            }
        }
    }
    // With 50 buckets a walk starts at 0 or 49; leaving bucket 7 it goes on at 8 forward or 6
    // backward.
    int i = start ? (forward ? 0 : nbuckets_ - 1) : (forward ? h->bucket + 1 : h->bucket - 1);
    for (; i >= 0 && i < nbuckets_; i += forward ? 1 : -1) {
        uList* b = buckets_[i];
        if (b == nullptr || b->count() == 0) {
            continue;
        }
        // The index is recorded before the list is entered, because the next step finds its list
        // through it.
        h->bucket = i;
        return forward ? b->first(h->inner) : b->last(h->inner);
    }
    // This frees h, so it must not be used after this point.
    it.release();
    return nullptr;
}

uObject* uHashSet::first(uIterator& it) const {
    it.release();
    if (count_ == 0) {
        return nullptr;
    }
    return walk(it, true, true);
}

uObject* uHashSet::next(uIterator& it) const {
    return walk(it, true, false);
}

uObject* uHashSet::last(uIterator& it) const {
    it.release();
    if (count_ == 0) {
        return nullptr;
    }
    return walk(it, false, true);
}

uObject* uHashSet::prev(uIterator& it) const {
    return walk(it, false, false);
}

uObject** uHashSet::to_array() const {
    auto** out = static_cast<uObject**>(
        gobj_mem_alloc(sizeof(uObject*) * (static_cast<std::size_t>(count_) + 1)));
    if (out == nullptr) {
        uRaiseNoMemory();
    }
    int i = 0;
    try {
        uIterator it;
        for (uObject* o = first(it); o != nullptr && i < count_; o = next(it)) {
            // The loop's i < count_ test keeps the last slot for the null. i advances only after a
            // good clone, so the handler below deletes exactly the finished ones; items of a
            // non-owning set are left alone.
            out[i] = owns_ != 0 ? o->clone() : o;
            if (out[i] == nullptr) {
                uRaiseNoMemory();
            }
            i++;
        }
    } catch (...) {
        if (owns_ != 0) {
            for (int k = 0; k < i; k++) {
                delete out[k];
            }
        }
        gobj_mem_free(out);
        throw;
    }
    out[i] = nullptr;
    return out;
}

void uHashSet::copy_from(const uHashSet& src) {
    // Copying a set onto itself would empty it in set_buckets before anything was read.
    if (src.buckets_ == buckets_) {
        return;
    }
    // Ownership is only ever lowered, so a non-owning target stays so. It must be settled before
    // the lists below are created with it.
    if (src.owns_ == 0) {
        owns_ = 0;
    }
    set_buckets(src.nbuckets_);
    for (int i = 0; i < nbuckets_; i++) {
        if (src.buckets_[i] == nullptr) {
            continue;
        }
        buckets_[i] = uNew<uList>(owns_);
        // Items keep their bucket index and are not hashed again. That relies on the equal bucket
        // count and on a copy hashing like its source, as equal texts do.
        buckets_[i]->copy_from(*src.buckets_[i]);
        count_ += buckets_[i]->count();
    }
}

// ---- uStringSet -----------------------------------------------------------------

uObject* uStringSet::clone() const {
    // The copy constructor keeps the text hash and equality; the base clone would make a set that
    // looks items up by address.
    return uNew<uStringSet>(*this);
}

int uStringSet::hash(const uObject* item) const {
    // The cast is unchecked: everything added or searched for must be a uString.
    const auto* s = static_cast<const uString*>(item);
    return hash_bytes(s->c_str(), s->length());
}

int uStringSet::equals(const uObject* a, const uObject* b) const {
    const auto* x = static_cast<const uString*>(a);
    const auto* y = static_cast<const uString*>(b);
    // Comparing lengths first keeps memcmp inside both texts.
    return (x->length() == y->length() &&
            std::memcmp(x->c_str(), y->c_str(), static_cast<std::size_t>(x->length())) == 0)
               ? 1
               : 0;
}

uString* uStringSet::find_text(const char* text) const {
    if (text == nullptr) {
        return nullptr;
    }
    // The probe lives on the stack and is only compared, never stored.
    uString probe(text);
    return static_cast<uString*>(find(&probe));
}

char** uStringSet::to_strings() const {
    auto** out = static_cast<char**>(
        gobj_mem_alloc(sizeof(char*) * (static_cast<std::size_t>(count()) + 1)));
    if (out == nullptr) {
        uRaiseNoMemory();
    }
    int i = 0;
    try {
        uIterator it;
        for (uObject* o = first(it); o != nullptr && i < count(); o = next(it)) {
            out[i++] = uStrDup(static_cast<uString*>(o)->c_str());
        }
    } catch (...) {
        uFreeStrings(out);
        throw;
    }
    out[i] = nullptr;
    return out;
}

int uStrPtrCompare(const void* a, const void* b) {
    // qsort passes pointers to the array slots, hence the extra dereference.
    return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

char** uStringSet::to_sorted_strings() const {
    char** out = to_strings();
    int n = 0;
    while (out[n] != nullptr) {
        n++;
    }
    // n leaves out the final null, so it stays last; only the pointers move.
    std::qsort(out, static_cast<std::size_t>(n), sizeof(char*), uStrPtrCompare);
    return out;
}

// ---- uHashMap -------------------------------------------------------------------

uHashMap::uHashMap(int buckets) : uHashSet(buckets) {}

uHashMap::~uHashMap() {
    // The base destructor deletes the entries only, so keys and values must be dealt with here
    // first.
    clear();
}

int uHashMap::hash(const uObject* entry) const {
    // Hash and equality both go through the key, so a subclass changes key matching by overriding
    // hash_key and equals_key together.
    return hash_key(static_cast<const uMapEntry*>(entry)->key);
}

int uHashMap::equals(const uObject* a, const uObject* b) const {
    return equals_key(static_cast<const uMapEntry*>(a)->key, static_cast<const uMapEntry*>(b)->key);
}

int uHashMap::hash_key(const uObject* key) const {
    uint8_t b[4];
    address_bytes(key, b);
    return hash_bytes(b, 4);
}

int uHashMap::equals_key(const uObject* a, const uObject* b) const {
    return a == b ? 1 : 0;
}

int uHashMap::insert(uObject* key, uObject* value) {
    // The set owns its entries, so a duplicate entry is deleted by add; the
    // entry never deletes its key or value.
    uMapEntry* e = uNew<uMapEntry>(key, value);
    try {
        return add(e);
    } catch (...) {
        // add stores or deletes the entry when it returns; when it throws, the entry is still
        // owned here.
        delete e;
        throw;
    }
}

uMapEntry* uHashMap::find_entry(const uObject* key) const {
    uMapEntry probe(const_cast<uObject*>(key), nullptr);
    return static_cast<uMapEntry*>(find(&probe));
}

uObject* uHashMap::lookup(const uObject* key) const {
    uMapEntry* e = find_entry(key);
    // Null also comes back for a stored null value; find_entry tells the two cases apart.
    return e != nullptr ? e->value : nullptr;
}

int uHashMap::remove(const uObject* key) {
    uMapEntry* e = find_entry(key);
    if (e == nullptr) {
        return 0;
    }
    // Both pointers are saved because the entry is deleted with its removal. The key is deleted
    // only after that, since hashing and comparing the entry may read it.
    uObject* k = e->key;
    uObject* v = e->value;
    uHashSet::remove(e);
    if (delete_keys_ != 0) {
        delete k;
    }
    // An object used as both key and value is deleted once.
    if (delete_values_ != 0 && (delete_keys_ == 0 || v != k)) {
        delete v;
    }
    return 1;
}

void uHashMap::clear() {
    uIterator it;
    for (uObject* o = uHashSet::first(it); o != nullptr; o = uHashSet::next(it)) {
        auto* e = static_cast<uMapEntry*>(o);
        if (delete_keys_ != 0) {
            delete e->key;
        }
        if (delete_values_ != 0 && (delete_keys_ == 0 || e->value != e->key)) {
            delete e->value;
        }
        // The entries outlive this loop until the base clear, so they keep no pointers to deleted
        // objects.
        e->key = e->value = nullptr;
    }
    uHashSet::clear();
}

int uHashMap::first(uIterator& it, uObject** key, uObject** value) const {
    auto* e = static_cast<uMapEntry*>(uHashSet::first(it));
    // At the end the out parameters keep their earlier values.
    if (e == nullptr) {
        return 0;
    }
    if (key != nullptr) {
        *key = e->key;
    }
    if (value != nullptr) {
        *value = e->value;
    }
    return 1;
}

int uHashMap::next(uIterator& it, uObject** key, uObject** value) const {
    auto* e = static_cast<uMapEntry*>(uHashSet::next(it));
    if (e == nullptr) {
        return 0;
    }
    if (key != nullptr) {
        *key = e->key;
    }
    if (value != nullptr) {
        *value = e->value;
    }
    return 1;
}

void uHashMap::set_ownership(int delete_keys, int delete_values) {
    // The flags are read at removal and clearing, so a change also covers entries already stored.
    // While values are deleted, no value may sit in two entries, as each entry would delete it.
    delete_keys_ = delete_keys != 0 ? 1 : 0;
    delete_values_ = delete_values != 0 ? 1 : 0;
}
