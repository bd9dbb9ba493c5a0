// uList: doubly linked lists of support-class items.
#include "base/ulist.h"

#include <cstring>

#include "base/mem.h"
#include "base/uexception.h"

// ---- uIterator ----------------------------------------------------------------

void uIterator::release() {
    if (owned != 0 && position != nullptr) {
        delete static_cast<uObject*>(position);
    }
    position = nullptr;
    owned = 0;
}

void uIterator::own(uObject* pos) {
    release();
    position = pos;
    owned = 1;
}

// ---- uList --------------------------------------------------------------------

uList::~uList() {
    clear();
}

// The copy starts as an owning list, and copy_from turns that off when this list does not own. On
// a raise, deleting the copy also deletes the clones it had taken so far.
uObject* uList::clone() const {
    uList* copy = uNew<uList>();
    try {
        copy->copy_from(*this);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

void uList::append(uObject* item) {
    uListNode* n = uNew<uListNode>(item);
    n->prev = last_;
    if (last_ != nullptr) {
        last_->next = n;
    } else {
        first_ = n;
    }
    last_ = n;
    count_++;
}

void uList::prepend(uObject* item) {
    uListNode* n = uNew<uListNode>(item);
    n->next = first_;
    if (first_ != nullptr) {
        first_->prev = n;
    } else {
        last_ = n;
    }
    first_ = n;
    count_++;
}

// Joins the two neighbours around n, or moves first_ or last_ when n sits at an end; removing the
// only node sets both to null. n must belong to this list, since count_ drops regardless, and it
// is gone on return.
void uList::unlink(uListNode* n) {
    if (n->prev != nullptr) {
        n->prev->next = n->next;
    } else {
        first_ = n->next;
    }
    if (n->next != nullptr) {
        n->next->prev = n->prev;
    } else {
        last_ = n->prev;
    }
    count_--;
    delete n;
}

uObject* uList::pop_front() {
    if (first_ == nullptr) {
        return nullptr;
    }
    uObject* item = first_->item;
    unlink(first_);
    return item;
}

// Compares addresses, not contents, so two strings with equal text are different items, and a null
// argument finds a node whose item is null.
uListNode* uList::find_node(const uObject* item) const {
    for (uListNode* n = first_; n != nullptr; n = n->next) {
        if (n->item == item) {
            return n;
        }
    }
    return nullptr;
}

int uList::remove(uObject* item) {
    uListNode* n = find_node(item);
    if (n == nullptr) {
        return 0;
    }
    unlink(n);
    return 1;
}

int uList::remove_delete(uObject* item) {
    if (remove(item) == 0) {
        return 0;
    }
    if (owns_ != 0) {
        delete item;
    }
    return 1;
}

void uList::clear() {
    uListNode* n = first_;
    // The list is emptied before any item is deleted, so an item destructor that looks at this
    // list finds it empty and not half deleted. The chain is then followed through n alone.
    first_ = last_ = nullptr;
    count_ = 0;
    while (n != nullptr) {
        uListNode* next = n->next;
        if (owns_ != 0) {
            delete n->item;
        }
        delete n;
        n = next;
    }
}

uObject* uList::at(int index) const {
    // With count_ 0 the upper bound is -1, so index 0 already gives null. The walk starts at the
    // front: at(2) takes two steps.
    if (index < 0 || index > count_ - 1) {
        return nullptr;
    }
    uListNode* n = first_;
    while (index-- > 0) {
        n = n->next;
    }
    return n->item;
}

// The node under a list iterator, or null (a released iterator, or one that
// holds a position object of another kind of walk).
uListNode* uList::node_of(uIterator& it) const {
    // An owned position is not a uListNode, so casting it would read foreign memory; the callers
    // treat it as no node.
    if (it.owned != 0) {
        return nullptr;
    }
    return static_cast<uListNode*>(it.position);
}

uObject* uList::first(uIterator& it) const {
    it.release();
    if (first_ == nullptr) {
        return nullptr;
    }
    it.position = first_;
    return first_->item;
}

uObject* uList::last(uIterator& it) const {
    it.release();
    if (last_ == nullptr) {
        return nullptr;
    }
    it.position = last_;
    return last_->item;
}

// A node with a null item also gives null, but the iterator then stays on that node; its position
// tells this from the end.
uObject* uList::next(uIterator& it) const {
    uListNode* n = node_of(it);
    if (n == nullptr || n->next == nullptr) {
        it.release();
        return nullptr;
    }
    it.position = n->next;
    return n->next->item;
}

uObject* uList::prev(uIterator& it) const {
    uListNode* n = node_of(it);
    if (n == nullptr || n->prev == nullptr) {
        it.release();
        return nullptr;
    }
    it.position = n->prev;
    return n->prev->item;
}

uObject* uList::current(uIterator& it) const {
    uListNode* n = node_of(it);
    if (n == nullptr) {
        it.release();
        return nullptr;
    }
    return n->item;
}

void uList::copy_from(const uList& src) {
    if (&src == this) {
        return;
    }
    // Must run before owns_ changes, so that the old items are deleted or kept by the ownership
    // they were held under. owns_ is only ever lowered here: a non-owning list that copies an
    // owning one stays non-owning and shares its pointers.
    clear();
    if (src.owns_ == 0) {
        owns_ = 0;
    }
    for (uListNode* n = src.first_; n != nullptr; n = n->next) {
        if (owns_ != 0 && n->item != nullptr) {
            uObject* copy = n->item->clone();
            if (copy == nullptr) {
                uRaiseNoMemory();
            }
            try {
                append(copy);
            } catch (...) {
                delete copy;
                throw;
            }
        } else {
            append(n->item);
        }
    }
}

char** uList::to_string_array() const {
    char** out =
        static_cast<char**>(gobj_mem_alloc(sizeof(char*) * (static_cast<std::size_t>(count_) + 1)));
    if (out == nullptr) {
        uRaiseNoMemory();
    }
    int i = 0;
    try {
        for (uListNode* n = first_; n != nullptr; n = n->next) {
            const uString* s = static_cast<const uString*>(n->item);
            out[i++] = uStrDup(s != nullptr ? s->c_str() : "");
        }
    } catch (...) {
        // uFreeStrings stops at the first null entry, so the slots not filled yet must read as
        // null; this depends on gobj_mem_alloc giving zeroed memory.
        uFreeStrings(out);
        throw;
    }
    out[i] = nullptr;
    return out;
}

int uList::remove_string(const char* text) {
    for (uListNode* n = first_; n != nullptr; n = n->next) {
        const uString* s = static_cast<const uString*>(n->item);
        if (s != nullptr && text != nullptr && std::strcmp(s->c_str(), text) == 0) {
            // remove_delete searches again by pointer, yet lands on this same node, because an
            // earlier node with the same pointer would have matched first. The node is gone
            // afterwards, so the loop must not go on.
            return remove_delete(n->item);
        }
    }
    return 0;
}

int uList::contains_string(const char* text) const {
    for (uListNode* n = first_; n != nullptr; n = n->next) {
        const uString* s = static_cast<const uString*>(n->item);
        if (s != nullptr && text != nullptr && std::strcmp(s->c_str(), text) == 0) {
            return 1;
        }
    }
    return 0;
}

void uFreeStrings(char** texts) {
    if (texts == nullptr) {
        return;
    }
    for (char** p = texts; *p != nullptr; p++) {
        gobj_mem_free(*p);
    }
    gobj_mem_free(texts);
}
