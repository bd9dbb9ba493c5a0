// Tests of the tag-identifier search tree: rebuild thresholds, duplicates,
// removal cases and the stackless walk.
#include "graphics/tagtree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Orders the ints that stand in for tag identifiers in these tests; each tree made here gets this
// function, and searches find items by its answer and not by address. It compares instead of
// subtracting, so that no pair of values can overflow.
int compare_ints(const void* a, const void* b) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// What one walk saw. The tests compare it as a whole with the expected order, shape and links
// after a change to the tree.
struct Walked {
    std::vector<int> items; // in visiting order
    int max_depth = 0;      // deepest node, root depth 1
    bool links_ok = true;   // every child's parent link points back
};

// Called for each node of a walk; user is the Walked to fill and must not be null.
void visit(TagTreeNode* n, void* user) {
    Walked* w = static_cast<Walked*>(user);
    w->items.push_back(*static_cast<int*>(n->item));
    int depth = 1;
    // The depth is counted by climbing the parent links, so it relies on the root's parent being
    // null and on no link being stale after a rebuild or a removal.
    for (TagTreeNode* p = n; p->parent; p = p->parent)
        depth++;
    if (depth > w->max_depth)
        w->max_depth = depth;
    if ((n->lower && n->lower->parent != n) || (n->upper && n->upper->parent != n))
        w->links_ok = false;
}

// Runs one walk over the tree and returns the record; an empty tree gives no items and depth 0.
Walked walk(const TagIdTree* t) {
    Walked w;
    tagtree_walk(t, visit, &w);
    return w;
}

// A tree holding the values in the order given; values live in `store`.
TagIdTree* build(std::vector<int>& store, int flags) {
    // The tree keeps pointers to the elements of store, so the vector must neither grow nor go
    // away while the tree is in use.
    TagIdTree* t = tagtree_new(compare_ints);
    for (int& v : store)
        EXPECT_EQ(tagtree_insert(t, &v, flags), 0);
    return t;
}

// Gives 1..n. Inserted in this order without a rebuild, each item becomes the upper child of the
// one before, the deepest shape possible.
std::vector<int> ascending(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; i++)
        v.push_back(i);
    return v;
}

} // namespace

TEST(TagTree, RebuildAt255GivesACompleteTreeOfDepth8) {
    std::vector<int> items = ascending(255);
    TagIdTree* t = tagtree_new(compare_ints);
    for (int i = 0; i < 254; i++)
        ASSERT_EQ(tagtree_insert(t, &items[i], TAGTREE_REBUILD), 0);
    EXPECT_EQ(walk(t).max_depth, 254); // a degenerate chain so far
    ASSERT_EQ(tagtree_insert(t, &items[254], TAGTREE_REBUILD), 0);
    Walked w = walk(t);
    EXPECT_EQ(t->count, 255u);
    EXPECT_EQ(w.max_depth, 8);
    EXPECT_EQ(w.items, ascending(255));
    EXPECT_TRUE(w.links_ok);
    // 255 is 2^8 - 1, so eight full levels hold all items; 128 is the middle one, with 127 items
    // on either side.
    EXPECT_EQ(*static_cast<int*>(t->root->item), 128);
    for (int v = 1; v <= 255; v++)
        ASSERT_NE(tagtree_find(t, &v), nullptr) << v;
    int absent = 256;
    EXPECT_EQ(tagtree_find(t, &absent), nullptr);
    tagtree_free(t, nullptr);
}

// The same 255 items as above with flags 0 stay a chain, so the count alone does not trigger the
// rebuild.
TEST(TagTree, WithoutTheRebuildFlagNoRebuild) {
    std::vector<int> items = ascending(255);
    TagIdTree* t = build(items, 0);
    EXPECT_EQ(walk(t).max_depth, 255);
    tagtree_free(t, nullptr);
}

TEST(TagTree, OnlyTheThresholdCountsRebuild) {
    // 256 items: the 255th insertion rebuilt, the 256th just hangs below.
    std::vector<int> items = ascending(256);
    TagIdTree* t = build(items, TAGTREE_REBUILD);
    // The rebuilt 255 items fill eight levels; 256 is larger than all of them and hangs below the
    // last one, on level 9.
    EXPECT_EQ(walk(t).max_depth, 9);
    // Back across the threshold and onto it again: rebuilt again.
    int last = 256;
    ASSERT_NE(tagtree_remove(t, &last), nullptr);
    ASSERT_NE(tagtree_remove(t, &items[0]), nullptr); // count 254
    ASSERT_EQ(tagtree_insert(t, &items[0], TAGTREE_REBUILD), 0);
    EXPECT_EQ(walk(t).max_depth, 8);
    tagtree_free(t, nullptr);
}

TEST(TagTree, RebuildLayouts) {
    struct Case {
        int n;     // items 1..n inserted ascending, then rebuilt
        int root;  // item at the root afterwards
        int depth; // depth afterwards
    } cases[] = {{1, 1, 1}, {2, 2, 2}, {4, 4, 3}, {7, 4, 3}, {8, 8, 4}, {15, 8, 4}};
    for (const Case& c : cases) {
        std::vector<int> items = ascending(c.n);
        TagIdTree* t = build(items, 0);
        ASSERT_EQ(tagtree_rebalance(t), 0);
        Walked w = walk(t);
        EXPECT_EQ(*static_cast<int*>(t->root->item), c.root) << c.n;
        EXPECT_EQ(t->root->parent, nullptr) << c.n;
        EXPECT_EQ(w.max_depth, c.depth) << c.n;
        EXPECT_EQ(w.items, ascending(c.n)) << c.n;
        EXPECT_EQ(t->count, (uint32_t)c.n);
        tagtree_free(t, nullptr);
    }
    // 4 items: 4; 2; 1, 3.
    std::vector<int> items = ascending(4);
    TagIdTree* t = build(items, 0);
    ASSERT_EQ(tagtree_rebalance(t), 0);
    EXPECT_EQ(*static_cast<int*>(t->root->lower->item), 2);
    EXPECT_EQ(*static_cast<int*>(t->root->lower->lower->item), 1);
    EXPECT_EQ(*static_cast<int*>(t->root->lower->upper->item), 3);
    // 4 is the largest of the four items, so nothing can stand above it.
    EXPECT_EQ(t->root->upper, nullptr);
    tagtree_free(t, nullptr);
    // An empty tree stays empty.
    TagIdTree* e = tagtree_new(compare_ints);
    EXPECT_EQ(tagtree_rebalance(e), 0);
    EXPECT_EQ(e->root, nullptr);
    tagtree_free(e, nullptr);
}

TEST(TagTree, Duplicates) {
    std::vector<int> items = {5, 3, 8};
    int dup = 3;
    TagIdTree* t = build(items, TAGTREE_UNIQUE);
    // A refused duplicate still returns 0; the unchanged count and the address found below tell
    // that it was not added.
    EXPECT_EQ(tagtree_insert(t, &dup, TAGTREE_UNIQUE), 0);
    EXPECT_EQ(t->count, 3u);
    EXPECT_EQ(tagtree_find(t, &dup), &items[1]); // the one present stays
    // Without TAGTREE_UNIQUE the equal item is added beside the first, and the walk shows 3 twice.
    EXPECT_EQ(tagtree_insert(t, &dup, 0), 0);
    EXPECT_EQ(t->count, 4u);
    EXPECT_EQ(walk(t).items, (std::vector<int>{3, 3, 5, 8}));
    tagtree_free(t, nullptr);
}

TEST(TagTree, Removal) {
    // Inserted 50 25 75 10 30 60 80 27 35 5: removing each case's item
    // leaves the others in ascending order with consistent links.
    struct Case {
        int item;
        const char* what;
    } cases[] = {
        {50, "root with two children, predecessor deeper"},
        {25, "two children, predecessor deeper (30 -> 27)"},
        {75, "two children, predecessor the direct lower child"},
        {10, "only a lower child"},
        {5, "leaf"},
        {80, "leaf on the upper side"},
    };
    for (const Case& c : cases) {
        // This order gives 50 at the root, 25 and 75 below it, then 10, 30, 60 and 80, with 5
        // under 10 and 27 and 35 under 30. For 50 the next lower item is 35, reached over 25 and
        // 30.
        std::vector<int> items = {50, 25, 75, 10, 30, 60, 80, 27, 35, 5};
        TagIdTree* t = build(items, 0);
        // The key is a separate int, so the removal has to find the item by comparison; what comes
        // back is the stored pointer.
        int key = c.item;
        void* got = tagtree_remove(t, &key);
        ASSERT_NE(got, nullptr) << c.what;
        EXPECT_EQ(*static_cast<int*>(got), c.item) << c.what;
        EXPECT_EQ(t->count, 9u) << c.what;
        Walked w = walk(t);
        std::vector<int> want = {5, 10, 25, 27, 30, 35, 50, 60, 75, 80};
        std::erase(want, c.item);
        EXPECT_EQ(w.items, want) << c.what;
        EXPECT_TRUE(w.links_ok) << c.what;
        // Matters most when 50 itself goes: whichever node takes its place must lose its old
        // parent link, or climbing to the root would not end there.
        EXPECT_EQ(t->root->parent, nullptr) << c.what;
        EXPECT_EQ(tagtree_find(t, &key), nullptr) << c.what;
        tagtree_free(t, nullptr);
    }
    // Only an upper child; then the last item.
    std::vector<int> items = {1, 2};
    TagIdTree* t = build(items, 0);
    int one = 1, two = 2, absent = 9;
    EXPECT_EQ(tagtree_remove(t, &absent), nullptr);
    EXPECT_EQ(t->count, 2u);
    EXPECT_EQ(tagtree_remove(t, &one), &items[0]);
    // 2 was the upper child of 1 and moves up to the root when 1 is removed.
    EXPECT_EQ(t->root->item, &items[1]);
    EXPECT_EQ(t->root->parent, nullptr);
    EXPECT_EQ(tagtree_remove(t, &two), &items[1]);
    EXPECT_EQ(t->root, nullptr);
    EXPECT_EQ(t->count, 0u);
    tagtree_free(t, nullptr);
}

TEST(TagTree, NullAndLimits) {
    int v = 1;
    EXPECT_EQ(tagtree_insert(nullptr, &v, 0), -1);
    EXPECT_EQ(tagtree_rebalance(nullptr), -1);
    EXPECT_EQ(tagtree_find(nullptr, &v), nullptr);
    EXPECT_EQ(tagtree_remove(nullptr, &v), nullptr);
    // The visitor would write through the null user pointer, so this call also shows that a null
    // tree visits nothing.
    tagtree_walk(nullptr, visit, nullptr);
    tagtree_free(nullptr, nullptr);
    TagIdTree* t = tagtree_new(compare_ints);
    EXPECT_EQ(tagtree_find(t, &v), nullptr);
    EXPECT_TRUE(walk(t).items.empty());
    tagtree_free(t, nullptr);
    // 2 times 2^28 is 2^29 bytes, a size that is refused whichever argument is the large one. With
    // SIZE_MAX the product no longer fits in size_t.
    EXPECT_EQ(tagtree_alloc_zeroed(2, (size_t)1 << 28), nullptr);
    EXPECT_EQ(tagtree_alloc_zeroed((size_t)1 << 28, 2), nullptr);
    EXPECT_EQ(tagtree_alloc_zeroed(SIZE_MAX, 16), nullptr);
    void* p = tagtree_alloc_zeroed(4, 4);
    ASSERT_NE(p, nullptr);
    // Byte 15 is the last of the 4 * 4 bytes.
    EXPECT_EQ(static_cast<uint8_t*>(p)[15], 0);
    free(p);
}

TEST(TagTree, FreeReleasesEveryItem) {
    // The release callback is a lambda without captures, which can reach a static but not an
    // ordinary local. It is zeroed separately because a static keeps its value if the test runs
    // again in the same process.
    static int released;
    released = 0;
    std::vector<int> items = {4, 2, 6, 1, 3, 5, 7, 8};
    TagIdTree* t = build(items, 0);
    tagtree_free(t, [](void* item) {
        // The count alone would miss one item released twice and another left out; zeroing the
        // item as well shows that each was reached.
        released++;
        *static_cast<int*>(item) = 0;
    });
    EXPECT_EQ(released, 8);
    for (int v : items)
        EXPECT_EQ(v, 0);
}
