// uHashSet, uStringSet, uHashMap: the bucket hash tables of the support classes.
//
// A uHashSet keeps uObject items in a fixed number of buckets (50 unless the
// creator asks otherwise; there is no rehashing), each a uList. The bucket of
// an item is the CRC-16/KERMIT (uCrc16) of its hash bytes modulo the bucket
// count; subclasses choose the bytes (hash) and the equality (equals). An
// owning set (the default) deletes its items on removal and clearing and
// clones them when copied. Walks run from bucket 0 upwards, each bucket from
// its first node (newest first, since add puts new items in front).
//
// uStringSet holds uString items compared by text. uHashMap maps key pointers
// to value pointers through uMapEntry items, deleting keys and values as its
// two ownership flags say.
//
// Running out of memory raises -2 (gro_nomem) through uException.
#pragma once

#include <cstdint>

#include "base/ulist.h"
#include "base/ustring.h"

// CRC-16/KERMIT: reflected polynomial 0x1021 (0x8408), initial value 0, no
// final XOR. uCrc16Step feeds one byte into crc; uCrc16 feeds n bytes.
// uCrc16("123456789", 9, 0) is 0x2189.
uint16_t uCrc16Step(uint16_t crc, uint8_t byte);
uint16_t uCrc16(const void* bytes, std::size_t n, uint16_t crc);

class uHashSet : public uObject {
public:
    // buckets: bucket count, 50 for 0 or less. owns: 1 (the default) the set
    // owns its items, 0 it only references them.
    explicit uHashSet(int buckets = 50, int owns = 1);
    uHashSet(const uHashSet& src); // copy_from
    uHashSet& operator=(const uHashSet& src);
    ~uHashSet() override; // clear, then the bucket array is freed

    // A new plain uHashSet copied from this one.
    uObject* clone() const override;
    // The bucket index of an item; default: the four bytes of its address,
    // least significant first, through hash_bytes.
    virtual int hash(const uObject* item) const;
    // 1 when the two are the same item for the set; default: pointer identity.
    virtual int equals(const uObject* a, const uObject* b) const;

    // Clears the set, then makes n empty buckets (50 for 0 or less).
    void set_buckets(int n);
    // Adds item unless an equal one is present. Returns 1 when added. When an
    // equal item is present the set is unchanged and 0 is returned; the
    // argument is then deleted when the set owns its items, and stays the
    // caller's when it does not; an item already stored (the same pointer)
    // is never deleted.
    int add(uObject* item);
    // The stored item equal to item, or null.
    uObject* find(const uObject* item) const;
    // Removes the stored item equal to item (deleting it when owning). 1 when
    // found, else 0.
    int remove(const uObject* item);
    int count() const { return count_; }
    int bucket_count() const { return nbuckets_; }
    int owns() const { return owns_; }
    // Deletes every bucket list (and the items when owning); count 0.
    void clear();

    // Walks (the iterator owns a heap position object until the walk runs off
    // an end or the iterator is released or reused): null at the end, when
    // the set is empty or when the iterator holds no walk of a set.
    uObject* first(uIterator& it) const;
    uObject* next(uIterator& it) const;
    uObject* last(uIterator& it) const;
    uObject* prev(uIterator& it) const;

    // A new array of count + 1 item pointers in walk order (clones when
    // owning, the items themselves otherwise), the last null; free the array
    // with gobj_mem_free (and the clones with delete).
    uObject** to_array() const;

    // Copies src: nothing when src is this set; stops owning when src does
    // not own; buckets set again to src's count; each bucket copied in order.
    void copy_from(const uHashSet& src);

    // The bucket index of a byte range: uCrc16 modulo the bucket count.
    int hash_bytes(const void* bytes, int n) const;

protected:
    // The bucket list of index i, or null when not created yet.
    uList* bucket(int i) const { return buckets_[i]; }

private:
    void free_buckets();
    uObject* walk(uIterator& it, bool forward, bool start) const;

    int owns_ = 1;              // 1: items deleted on removal, cloned on copy
    int nbuckets_ = 0;          // number of buckets
    uList** buckets_ = nullptr; // one list per bucket, null until first used
    int count_ = 0;             // number of items
};

// The heap position of a walk over a hash table (owned by the uIterator).
class uHashIter : public uObject {
public:
    ~uHashIter() override = default; // the inner iterator releases itself

    int bucket = -1; // bucket index, -1 before the walk starts
    uIterator inner; // position in the current bucket's list
};

// The typed form of uHashSet (no data, no overrides).
class uTHashSet : public uHashSet {
public:
    explicit uTHashSet(int buckets = 50) : uHashSet(buckets) {}
    ~uTHashSet() override = default;
};

// The set of uString items, compared byte for byte (case-sensitive).
class uStringSet : public uTHashSet {
public:
    explicit uStringSet(int buckets = 50) : uTHashSet(buckets) {}
    uStringSet(const uStringSet& src) : uTHashSet(src.bucket_count()) { copy_from(src); }
    uStringSet& operator=(const uStringSet& src) {
        copy_from(src);
        return *this;
    }
    ~uStringSet() override = default;

    // A new uStringSet copied from this one.
    uObject* clone() const override;
    // hash_bytes over the text's bytes (no terminator).
    int hash(const uObject* item) const override;
    // 1 when the two texts are equal byte for byte.
    int equals(const uObject* a, const uObject* b) const override;

    // The stored string whose text equals text, or null (null for null).
    uString* find_text(const char* text) const;
    // A new array of count + 1 texts (uStrDup copies, walk order), last null;
    // free with uFreeStrings.
    char** to_strings() const;
    // to_strings sorted in byte order (uStrPtrCompare).
    char** to_sorted_strings() const;
};

// qsort comparison of two char* entries: byte order (strcmp).
int uStrPtrCompare(const void* a, const void* b);

// One key/value pair of a uHashMap; deleting it deletes neither.
class uMapEntry : public uObject {
public:
    uMapEntry(uObject* k, uObject* v) : key(k), value(v) {}
    ~uMapEntry() override = default;

    uObject* key;   // the key
    uObject* value; // the value
};

class uHashMap : public uHashSet {
public:
    // buckets: 50 for 0 or less; keys and values deleted with their entries.
    explicit uHashMap(int buckets = 50);
    uHashMap(const uHashMap&) = delete;
    uHashMap& operator=(const uHashMap&) = delete;
    ~uHashMap() override; // clear()

    int hash(const uObject* entry) const override;                 // hash_key of its key
    int equals(const uObject* a, const uObject* b) const override; // equals_key of the keys
    // Default: the four bytes of the key's address through hash_bytes.
    virtual int hash_key(const uObject* key) const;
    // Default: pointer identity.
    virtual int equals_key(const uObject* a, const uObject* b) const;

    // Adds a new entry for key. Returns 1 when added; 0 when an entry with an
    // equal key exists: the old entry stays, and the new key and value are
    // neither stored nor deleted (they stay the caller's).
    int insert(uObject* key, uObject* value);
    // The value stored for key, or null.
    uObject* lookup(const uObject* key) const;
    // The stored entry for key, or null.
    uMapEntry* find_entry(const uObject* key) const;
    // Deletes key and value as the flags say and removes the entry. 1 when an
    // entry existed, else 0.
    int remove(const uObject* key);
    // Deletes keys and values of every entry as the flags say, then empties the map.
    void clear();

    // Walks: fill key and value (either out may be null) and give 1; 0 at the end.
    int first(uIterator& it, uObject** key, uObject** value) const;
    int next(uIterator& it, uObject** key, uObject** value) const;

    void set_ownership(int delete_keys, int delete_values);
    int owns_keys() const { return delete_keys_; }
    int owns_values() const { return delete_values_; }

private:
    int delete_keys_ = 1;   // 1: keys deleted with their entries
    int delete_values_ = 1; // 1: values deleted with their entries
};
