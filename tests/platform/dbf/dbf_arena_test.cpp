// Tests of the memory the kit's caches live in: pieces never overlap, keep
// their bytes while others come and go, are handed out again after being
// given back, and stay within the regions already mapped when reused.
#include "platform/dbf/dbf_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Piece {
    char* p;     // the piece
    size_t n;    // its size
    uint8_t tag; // the byte it is filled with
};

void fill(Piece& x) {
    memset(x.p, x.tag, x.n);
}

// Whether every byte of x still holds its tag.
bool intact(const Piece& x) {
    for (size_t i = 0; i < x.n; i++)
        if ((uint8_t)x.p[i] != x.tag)
            return false;
    return true;
}

// Sizes of an index block record (with 512 or 1024 bytes), a record page,
// an odd size, and one served by the heap.
const size_t kSizes[] = {32 + 512, 32 + 1024, 4000, 4096, 17, 300000};

TEST(DbfArena, PiecesHoldTheirBytesAcrossRegionsAndReuse) {
    DbfArena a;
    std::vector<Piece> live;
    uint8_t tag = 1;
    // Over 6 MiB of pieces of mixed sizes: several regions.
    for (int round = 0; round < 700; round++)
        for (size_t n : kSizes) {
            if (n > 100000 && round % 50 != 0)
                continue;
            Piece x{static_cast<char*>(a.take(n)), n, tag++};
            if (tag == 0)
                tag = 1;
            if (a.region_bytes() > 0 && n <= 100000) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(x.p) % (n >= 512 ? 64 : 16), 0u) << n;
            }
            fill(x);
            live.push_back(x);
        }
    for (const Piece& x : live)
        ASSERT_TRUE(intact(x)) << x.n;
    // Every other piece back, then as many again: the holes are reused
    // (nothing more mapped) and the pieces still held are untouched.
    size_t mapped = a.region_bytes();
    std::vector<Piece> kept, again;
    for (size_t i = 0; i < live.size(); i++)
        if (i % 2)
            a.give(live[i].p, live[i].n);
        else
            kept.push_back(live[i]);
    for (size_t i = 1; i < live.size(); i += 2) {
        Piece x{static_cast<char*>(a.take(live[i].n)), live[i].n, (uint8_t)(live[i].tag ^ 0x5A)};
        if (x.tag == 0)
            x.tag = 0x5A;
        fill(x);
        again.push_back(x);
    }
    EXPECT_EQ(a.region_bytes(), mapped);
    for (const Piece& x : kept)
        ASSERT_TRUE(intact(x)) << x.n;
    for (const Piece& x : again)
        ASSERT_TRUE(intact(x)) << x.n;
    for (const Piece& x : kept)
        a.give(x.p, x.n);
    for (const Piece& x : again)
        a.give(x.p, x.n);
}

} // namespace
