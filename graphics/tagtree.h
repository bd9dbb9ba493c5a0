// tagtree: the tag-identifier search tree.
//
// A binary search tree over items the caller owns, ordered by a comparison
// function given at creation, with parent links so that every walk runs
// without recursion or a stack.  It is not balanced on insertion; instead an
// insertion with TAGTREE_REBUILD that brings the item count to exactly 255,
// 4095, 16383, 32767 or 65535 rebuilds the whole tree perfectly balanced
// (a complete tree of depth k for 2^k - 1 items).  Removals never rebuild.
// The subscription table (graphics/tsub.h) finds its entries through it.
//
// Result codes: 0 success; -1 null tree; -2 out of memory.
#pragma once

#include <cstddef>
#include <cstdint>

// Compares the search item a with the node's item b: negative, zero or
// positive like a memory comparison.
typedef int (*TagTreeCompare)(const void* a, const void* b);

// One node (zero-filled when made).
struct TagTreeNode {
    void* item;          // the caller's item (never freed by the tree on its own)
    TagTreeNode* parent; // parent node, null at the root
    TagTreeNode* upper;  // items comparing greater (and equal ones when allowed)
    TagTreeNode* lower;  // items comparing less
};

// The tree header.
struct TagIdTree {
    TagTreeCompare compare; // order of the items
    TagTreeNode* root;      // root node, null when empty
    uint32_t count;         // number of nodes
};

// Flags of tagtree_insert.
enum {
    TAGTREE_UNIQUE = 1,  // an item equal to one present is not inserted
    TAGTREE_REBUILD = 2, // rebuild when the count reaches a threshold
};

// A new empty tree ordered by compare, or null when memory runs out.
TagIdTree* tagtree_new(TagTreeCompare compare);

// The first item met on the search path that compares equal to item, or
// null (also for a null or empty tree).
void* tagtree_find(const TagIdTree* tree, const void* item);

// Inserts item (TAGTREE_* flags).  An item equal to one present is dropped
// under TAGTREE_UNIQUE and the result is still 0.  Returns 0, -1 (null
// tree) or -2 (no node could be allocated).  A rebuild that cannot run
// leaves the tree as it was and does not change the result.
int tagtree_insert(TagIdTree* tree, void* item, int flags);

// Removes the first node whose item compares equal to item; returns that
// node's item, or null when there is none (or the tree is null).
void* tagtree_remove(TagIdTree* tree, const void* item);

// Calls visit(node, user) for every node once, in ascending order.
void tagtree_walk(const TagIdTree* tree, void (*visit)(TagTreeNode* node, void* user), void* user);

// Frees every node, calling release(item) on each item when release is not
// null, and the header.  A null tree is ignored.
void tagtree_free(TagIdTree* tree, void (*release)(void* item));

// Rebuilds the tree perfectly balanced.  Returns 0, -1 (null tree) or -2
// (the work array could not be allocated; the tree is unchanged).
int tagtree_rebalance(TagIdTree* tree);

// A zero-filled block of count elements of size bytes, or null when memory
// runs out or the product exceeds 268,435,456 bytes.  Free with
// gobj_mem_free.
void* tagtree_alloc_zeroed(size_t count, size_t size);

// A new zero-filled node holding item, or null when memory runs out.
TagTreeNode* tagtree_node_new(void* item);

// Links a node made by tagtree_node_new into the tree (TAGTREE_* flags).
// Returns 0 when linked, 1 when the node was dropped as a duplicate under
// TAGTREE_UNIQUE (the caller still owns it), -1 for a null tree or node.
int tagtree_insert_node(TagIdTree* tree, TagTreeNode* node, int flags);
