// Tests of the CRC-16 buckets, uHashSet, uStringSet and uHashMap.
#include "base/uhash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/mem.h"
#include "tests/base/uexception/uraise.h"

namespace {

struct Tracked : uObject {
    static int live;
    Tracked() { live++; }
    ~Tracked() override { live--; }
};
int Tracked::live = 0;

TEST(UHashTest, Crc16Kermit) {
    EXPECT_EQ(uCrc16("123456789", 9, 0), 0x2189);
    EXPECT_EQ(uCrc16("abc", 3, 0), 0x58E9);
    EXPECT_EQ(uCrc16("", 0, 0), 0);
    // Feeding in pieces gives the same CRC.
    EXPECT_EQ(uCrc16("6789", 4, uCrc16("12345", 5, 0)), 0x2189);
    uStringSet s(0);
    EXPECT_EQ(s.bucket_count(), 50);
    EXPECT_EQ(s.hash_bytes("abc", 3), 11);
    uString abc("abc");
    EXPECT_EQ(s.hash(&abc), 11);
}

// The eight-bytes-a-step loop agrees with the CRC computed bit by bit, for
// every length around its step and every start value, and byte by byte.
TEST(UHashTest, Crc16WordLoopAgreesWithBitwiseCrc) {
    auto bitwise = [](const uint8_t* p, size_t n, uint16_t crc) {
        for (size_t i = 0; i < n; i++)
            for (int bit = 0; bit < 8; bit++)
                crc = ((crc ^ (p[i] >> bit)) & 1) != 0 ? (uint16_t)((crc >> 1) ^ 0x8408)
                                                        : (uint16_t)(crc >> 1);
        return crc;
    };
    uint8_t bytes[64];
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = (uint8_t)(seed >> 16);
    }
    for (uint16_t start : {0x0000, 0x1234, 0xFFFF}) {
        for (size_t n = 0; n <= sizeof bytes; n++) {
            ASSERT_EQ(uCrc16(bytes, n, start), bitwise(bytes, n, start)) << n;
            // Unaligned starts and a split feed.
            ASSERT_EQ(uCrc16(bytes + 3, n > 3 ? n - 3 : 0, uCrc16(bytes, n > 3 ? 3 : n, start)),
                      bitwise(bytes, n, start));
        }
        uint16_t step = start;
        for (uint8_t b : bytes)
            step = uCrc16Step(step, b);
        EXPECT_EQ(step, bitwise(bytes, sizeof bytes, start));
    }
}

// A string that counts its live instances.
struct CountedString : uString {
    static int live;
    explicit CountedString(const char* t) : uString(t) { live++; }
    ~CountedString() override { live--; }
};
int CountedString::live = 0;

TEST(UHashTest, StringSetKeepsFirstOfEqualTexts) {
    uStringSet s(0);
    auto* first = new uString("abc");
    EXPECT_EQ(s.add(first), 1);
    CountedString::live = 0;
    EXPECT_EQ(s.add(new CountedString("abc")), 0); // deleted by the owning set
    EXPECT_EQ(CountedString::live, 0);
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(s.find_text("abc"), first);
    EXPECT_EQ(s.find_text("ABC"), nullptr);
    EXPECT_EQ(s.find_text(nullptr), nullptr);
}

TEST(UHashTest, NonOwningSetLeavesDuplicateToCaller) {
    Tracked::live = 0;
    {
        // Pointer identity: adding the same item twice must not delete the
        // item the set still references.
        Tracked t;
        uHashSet s(7, 0);
        EXPECT_EQ(s.add(&t), 1);
        EXPECT_EQ(s.add(&t), 0);
        EXPECT_EQ(s.count(), 1);
        EXPECT_EQ(s.find(&t), &t);
        EXPECT_EQ(s.remove(&t), 1); // not deleted
        EXPECT_EQ(Tracked::live, 1);

        EXPECT_EQ(s.owns(), 0);
    }
    EXPECT_EQ(Tracked::live, 0);
}

// Regression: an owning set given the item it already holds deleted it and
// kept the freed pointer (use after free under ASan, a double delete when
// the set was cleared).
TEST(UHashTest, OwningSetKeepsItsItemWhenGivenItAgain) {
    Tracked::live = 0;
    {
        uHashSet s(7, 1);
        auto* t = new Tracked;
        EXPECT_EQ(s.add(t), 1);
        EXPECT_EQ(s.add(t), 0);
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_EQ(s.count(), 1);
        uIterator it;
        EXPECT_EQ(s.first(it), t);
        EXPECT_EQ(s.find(t), t);
        // The same in a string set, which compares texts.
        uStringSet strings(0);
        auto* abc = new CountedString("abc");
        CountedString::live = 1;
        EXPECT_EQ(strings.add(abc), 1);
        EXPECT_EQ(strings.add(abc), 0);
        EXPECT_EQ(CountedString::live, 1);
        EXPECT_EQ(strings.find_text("abc"), abc);
        strings.clear();
        EXPECT_EQ(CountedString::live, 0);
    }
    EXPECT_EQ(Tracked::live, 0); // deleted once, with the set
}

TEST(UHashTest, CopiesFollowTheSourcesOwnership) {
    Tracked::live = 0;
    Tracked a, b;
    uHashSet src(7, 0);
    src.add(&a);
    src.add(&b);
    uHashSet dst(3);
    dst.add(new Tracked);
    dst.copy_from(src); // clears (deleting its own item) and shares
    EXPECT_EQ(dst.owns(), 0);
    EXPECT_EQ(dst.bucket_count(), 7);
    EXPECT_EQ(dst.count(), 2);
    EXPECT_EQ(dst.find(&a), &a);
    EXPECT_EQ(Tracked::live, 2);
    dst.copy_from(dst);
    EXPECT_EQ(dst.count(), 2);

    uStringSet names(0);
    names.add(new uString("b"));
    names.add(new uString("a"));
    uStringSet copy(names);
    EXPECT_EQ(copy.count(), 2);
    EXPECT_NE(copy.find_text("a"), names.find_text("a")); // clones
    uObject* cl = names.clone();
    auto* cs = dynamic_cast<uStringSet*>(cl);
    ASSERT_NE(cs, nullptr);
    EXPECT_NE(cs->find_text("b"), nullptr);
    delete cl;
}

TEST(UHashTest, CountSortedStringsAndArrays) {
    uStringSet s(0);
    s.add(new uString("pear"));
    s.add(new uString("apple"));
    s.add(new uString("fig"));
    uString probe("apple");
    EXPECT_EQ(s.remove(&probe), 1);
    EXPECT_EQ(s.remove(&probe), 0);
    EXPECT_EQ(s.count(), 2);
    char** sorted = s.to_sorted_strings();
    EXPECT_STREQ(sorted[0], "fig");
    EXPECT_STREQ(sorted[1], "pear");
    EXPECT_EQ(sorted[2], nullptr);
    uFreeStrings(sorted);
    uObject** items = s.to_array();
    int n = 0;
    for (; items[n] != nullptr; n++) {
        EXPECT_EQ(s.find(items[n]) != items[n], true); // clones, equal by text
        delete items[n];
    }
    EXPECT_EQ(n, 2);
    gobj_mem_free(items);
}

TEST(UHashTest, WalksInBucketOrderNewestFirst) {
    uStringSet s(1); // one bucket: walk order is newest first
    s.add(new uString("a"));
    s.add(new uString("b"));
    s.add(new uString("c"));
    std::string fwd, back;
    uIterator it;
    for (uObject* o = s.first(it); o != nullptr; o = s.next(it)) {
        fwd += static_cast<uString*>(o)->c_str();
    }
    EXPECT_EQ(it.position, nullptr);
    for (uObject* o = s.last(it); o != nullptr; o = s.prev(it)) {
        back += static_cast<uString*>(o)->c_str();
    }
    EXPECT_EQ(fwd, "cba");
    EXPECT_EQ(back, "abc");

    uStringSet many(0);
    std::set<std::string> seen;
    for (int i = 0; i < 200; i++) {
        many.add(new uString(std::to_string(i).c_str()));
    }
    int last_bucket = -1;
    for (uObject* o = many.first(it); o != nullptr; o = many.next(it)) {
        int b = many.hash(o);
        EXPECT_GE(b, last_bucket);
        last_bucket = b;
        seen.insert(static_cast<uString*>(o)->c_str());
    }
    EXPECT_EQ(seen.size(), 200u);

    uStringSet empty(0);
    EXPECT_EQ(empty.first(it), nullptr);
    EXPECT_EQ(it.position, nullptr);
    EXPECT_EQ(empty.next(it), nullptr);
}

TEST(UHashTest, AbandonedWalkIsFreedByTheIterator) {
    uStringSet s(0);
    s.add(new uString("x"));
    s.add(new uString("y"));
    uIterator it;
    ASSERT_NE(s.first(it), nullptr);
    EXPECT_EQ(it.owned, 1);
    // Reusing the iterator for a list walk releases the hash position.
    uList l;
    EXPECT_EQ(l.first(it), nullptr);
    EXPECT_EQ(it.owned, 0);
}

TEST(UHashTest, MapInsertLookupRemove) {
    Tracked::live = 0;
    {
        uHashMap m(0);
        auto* k1 = new Tracked;
        auto* v1 = new Tracked;
        EXPECT_EQ(m.insert(k1, v1), 1);
        auto* v2 = new Tracked;
        EXPECT_EQ(m.insert(k1, v2), 0); // old value kept, new one stays the caller's
        EXPECT_EQ(m.lookup(k1), v1);
        delete v2;
        auto* k2 = new Tracked;
        auto* k3 = new Tracked;
        auto* k2_value = new Tracked;
        m.insert(k2, k2_value);
        m.insert(k3, new Tracked);
        EXPECT_EQ(Tracked::live, 6);

        uIterator it;
        uObject *k = nullptr, *v = nullptr;
        int delivered = 0;
        for (int more = m.first(it, &k, &v); more != 0; more = m.next(it, &k, &v)) {
            EXPECT_EQ(m.lookup(k), v);
            delivered++;
        }
        EXPECT_EQ(delivered, 3);

        EXPECT_EQ(m.remove(k1), 1); // both flags: key and value deleted
        EXPECT_EQ(Tracked::live, 4);
        m.set_ownership(0, 0);
        EXPECT_EQ(m.remove(k2), 1); // only the entry
        EXPECT_EQ(Tracked::live, 4);
        EXPECT_EQ(m.lookup(k2), nullptr);
        EXPECT_EQ(m.remove(k2), 0);
        delete k2;
        m.set_ownership(0, 1); // the scheduler's map: values go, keys stay
        EXPECT_EQ(m.owns_keys(), 0);
        EXPECT_EQ(m.owns_values(), 1);
        m.clear();
        EXPECT_EQ(m.count(), 0);
        EXPECT_EQ(Tracked::live, 2); // k3 and k2's value
        delete k3;
        delete k2_value; // the map was told not to own it when k2 was removed
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(UHashTest, MapCannotBeCloned) {
    uHashMap m(0);
    auto* k = new Tracked;
    m.insert(k, nullptr);
    Raised r = catch_raise([&] { delete m.clone(); });
    EXPECT_EQ(r.code, -2);
}

} // namespace
