// tagtree: descents, periodic rebuild, removal with predecessor swap, and
// the stackless walk and free.
#include "graphics/tagtree.h"

#include "base/mem.h"

namespace {

const size_t kAllocLimit = 268435456; // bytes tagtree_alloc_zeroed gives at most

// These counts are all 2^k - 1, the sizes of completely filled trees of 8, 12, 14, 15 and 16
// levels. The test is for equality, so a tree that shrinks and grows back to 255 is rebuilt again,
// and beyond 65535 no insert triggers a rebuild.
bool is_threshold(uint32_t count) {
    return count == 255 || count == 4095 || count == 16383 || count == 32767 || count == 65535;
}

TagTreeNode* lowest(TagTreeNode* n) {
    while (n && n->lower)
        n = n->lower;
    return n;
}

// Puts child in the place of old below parent (or at the root).
void replace_child(TagIdTree* tree, TagTreeNode* parent, TagTreeNode* old, TagTreeNode* child) {
    if (child)
        child->parent = parent;
    if (!parent)
        tree->root = child;
    else if (parent->lower == old)
        parent->lower = child;
    else
        parent->upper = child;
}

// Takes node out of the tree; returns the node to free (node itself, or
// its in-order predecessor whose item moved into node).
TagTreeNode* unlink_node(TagIdTree* tree, TagTreeNode* node) {
    // With at most one child, that child (or null) moves up into the node's place.
    if (!node->upper) {
        replace_child(tree, node->parent, node, node->lower);
        return node;
    }
    if (!node->lower) {
        replace_child(tree, node->parent, node, node->upper);
        return node;
    }
    // With two children, the highest node of the lower side supplies the item. It has no upper
    // child, so its lower child can take its place. A pointer held to the predecessor's node
    // dangles after the caller frees it, while node lives on with another item.
    TagTreeNode* pred = node->lower;
    while (pred->upper)
        pred = pred->upper;
    node->item = pred->item;
    if (pred == node->lower) {
        node->lower = pred->lower;
        if (pred->lower)
            pred->lower->parent = node;
    } else {
        pred->parent->upper = pred->lower;
        if (pred->lower)
            pred->lower->parent = pred->parent;
    }
    return pred;
}

struct Collect {
    TagTreeNode** nodes; // work array
    uint32_t fill;       // nodes collected
};

void collect(TagTreeNode* node, void* user) {
    Collect* c = static_cast<Collect*>(user);
    c->nodes[c->fill++] = node;
}

} // namespace

void* tagtree_alloc_zeroed(size_t count, size_t size) {
    // Dividing first keeps count * size from overflowing; a size of 0 skips the division.
    if (size && count > kAllocLimit / size)
        return nullptr;
    return gobj_mem_alloc(count * size);
}

TagIdTree* tagtree_new(TagTreeCompare compare) {
    TagIdTree* t = static_cast<TagIdTree*>(tagtree_alloc_zeroed(1, sizeof(TagIdTree)));
    if (t)
        t->compare = compare;
    return t;
}

TagTreeNode* tagtree_node_new(void* item) {
    TagTreeNode* n = static_cast<TagTreeNode*>(tagtree_alloc_zeroed(1, sizeof(TagTreeNode)));
    if (n)
        n->item = item;
    return n;
}

void* tagtree_find(const TagIdTree* tree, const void* item) {
    if (!tree)
        return nullptr;
    for (TagTreeNode* n = tree->root; n;) {
        int c = tree->compare(item, n->item);
        if (c == 0)
            return n->item;
        n = c < 0 ? n->lower : n->upper;
    }
    return nullptr;
}

// Returns 1 when TAGTREE_UNIQUE refuses an equal item; the node is then unlinked and still the
// caller's. The node must arrive with null links, since the first one becomes the root without its
// parent being touched, and walks end at a null parent.
int tagtree_insert_node(TagIdTree* tree, TagTreeNode* node, int flags) {
    if (!tree || !node)
        return -1;
    if (!tree->root) {
        tree->root = node;
        tree->count = 1;
        return 0;
    }
    TagTreeNode* n = tree->root;
    for (;;) {
        int c = tree->compare(node->item, n->item);
        if (c == 0 && (flags & TAGTREE_UNIQUE))
            return 1;
        // Without TAGTREE_UNIQUE, equal items descend to the upper side.
        TagTreeNode** slot = c < 0 ? &n->lower : &n->upper;
        if (!*slot) {
            *slot = node;
            node->parent = n;
            break;
        }
        n = *slot;
    }
    tree->count++;
    if ((flags & TAGTREE_REBUILD) && is_threshold(tree->count))
        tagtree_rebalance(tree); // a failed rebuild leaves a valid tree
    return 0;
}

int tagtree_insert(TagIdTree* tree, void* item, int flags) {
    if (!tree)
        return -1;
    TagTreeNode* node = tagtree_node_new(item);
    if (!node)
        return -2;
    // A refused node was never linked, so it is freed here; its item is not released.
    if (tagtree_insert_node(tree, node, flags) != 0)
        gobj_mem_free(node);
    return 0;
}

void* tagtree_remove(TagIdTree* tree, const void* item) {
    if (!tree)
        return nullptr;
    TagTreeNode* n = tree->root;
    while (n) {
        int c = tree->compare(item, n->item);
        if (c == 0)
            break;
        n = c < 0 ? n->lower : n->upper;
    }
    if (!n)
        return nullptr;
    // Saved first because unlink_node may overwrite n->item with the predecessor's.
    void* found = n->item;
    tree->count--;
    gobj_mem_free(unlink_node(tree, n));
    return found;
}

// In-order walk without stack or recursion: from tells whether a node is reached again from its
// upper side. Nodes with an upper child are passed again while climbing, so visit must neither
// free nodes nor change links.
void tagtree_walk(const TagIdTree* tree, void (*visit)(TagTreeNode* node, void* user), void* user) {
    if (!tree || !visit || !tree->root)
        return;
    TagTreeNode* n = lowest(tree->root);
    TagTreeNode* from = nullptr; // the node just climbed from
    while (n) {
        if (n->upper && n->upper != from) { // lower side done: visit, go up-right
            TagTreeNode* up = n->upper;
            visit(n, user);
            n = lowest(up);
            from = nullptr;
        } else if (from && n->upper == from) { // upper side done: climb on
            from = n;
            n = n->parent;
        } else { // no upper child: visit and climb
            TagTreeNode* parent = n->parent;
            visit(n, user);
            from = n;
            n = parent;
        }
    }
}

void tagtree_free(TagIdTree* tree, void (*release)(void* item)) {
    if (!tree)
        return;
    TagTreeNode* n = tree->root;
    while (n) {
        if (n->lower) {
            n = n->lower;
            continue;
        }
        if (n->upper) {
            n = n->upper;
            continue;
        }
        // Both sides are gone by now. Clearing the parent's link makes the parent look like a leaf
        // in its turn, so children are freed before their parents.
        TagTreeNode* parent = n->parent;
        if (parent) {
            if (parent->lower == n)
                parent->lower = nullptr;
            else
                parent->upper = nullptr;
        }
        if (release)
            release(n->item);
        gobj_mem_free(n);
        n = parent;
    }
    gobj_mem_free(tree);
}

int tagtree_rebalance(TagIdTree* tree) {
    if (!tree)
        return -1;
    uint32_t count = tree->count;
    if (count == 0 || !tree->root)
        return 0;
    TagTreeNode** nodes =
        static_cast<TagTreeNode**>(tagtree_alloc_zeroed(count, sizeof(TagTreeNode*)));
    if (!nodes)
        return -2;
    // The array holds tree->count entries and collect does not check bounds, so count must match
    // the number of linked nodes.
    Collect c = {nodes, 0};
    tagtree_walk(tree, collect, &c);
    tree->root = nullptr;
    tree->count = 0;
    // Rounds up to a power of two above the node count, then inserts middles first, level by
    // level. For 5 nodes p runs 1, 3, 7 and becomes 8; the positions inserted are 4, then 2, then
    // 1, 3, 5.
    uint64_t p = 1;
    while (p < c.fill)
        p = p * 2 + 1;
    p += 1;
    for (uint64_t step = p, start = p / 2; step >= 2; step /= 2, start /= 2) {
        for (uint64_t pos = start; pos <= c.fill; pos += step) {
            TagTreeNode* n = nodes[pos - 1];
            n->parent = n->upper = n->lower = nullptr;
            // Flags of 0 keep equal items and prevent a nested rebuild when the count passes a
            // threshold again.
            tagtree_insert_node(tree, n, 0);
        }
    }
    gobj_mem_free(nodes);
    return 0;
}
