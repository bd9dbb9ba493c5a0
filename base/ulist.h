// uList: the doubly linked list of the support classes, its iterator and its
// typed forms.
//
// A list holds uObject items. An owning list (the default) deletes its items
// when they are removed, cleared or the list is destroyed, and clones them
// when it is copied; a non-owning list only references them. A uIterator is
// the caller-held position of a walk:
//
//     uIterator it;
//     for (uObject* o = list.first(it); o != nullptr; o = list.next(it)) ...
//
// uTList<T> is the typed form (the same list with T in the signatures);
// uStringList is the list of uString items. Running out of memory raises -2
// (gro_nomem) through uException; the list is then unchanged.
#pragma once

#include "base/uobject.h"
#include "base/ustring.h"

// One link of a list; deleting a node never deletes its item.
class uListNode : public uObject {
public:
    explicit uListNode(uObject* it) : item(it) {}

    uListNode* prev = nullptr; // previous node, null at the front
    uListNode* next = nullptr; // next node, null at the end
    uObject* item;             // the item (may be null)
};

// The position of a walk: a list node, or a heap position object that the
// iterator owns (hash-table walks). Released: position null.
class uIterator {
public:
    uIterator() = default;
    uIterator(const uIterator&) = delete;
    uIterator& operator=(const uIterator&) = delete;
    ~uIterator() { release(); }

    // Deletes an owned position object; position null, owned 0.
    void release();
    // Takes a new owned position object (releasing the old one).
    void own(uObject* pos);

    void* position = nullptr; // current node or position object; null when released
    int owned = 0;            // 1 when position is a uObject owned by the iterator
};

class uList : public uObject {
public:
    uList() = default;
    // An empty list that owns its items (1) or only references them (0).
    explicit uList(int owns) : owns_(owns != 0 ? 1 : 0) {}
    uList(const uList&) = delete;
    uList& operator=(const uList&) = delete;
    ~uList() override; // clear()

    // A new plain uList copied from this one with copy_from.
    uObject* clone() const override;

    // A new node at the end / at the front.
    void append(uObject* item);
    void prepend(uObject* item);
    // Unlinks the first node and returns its item (not deleted); null when empty.
    uObject* pop_front();
    // Unlinks the first node holding this very pointer; the item is not
    // deleted. Returns 1 when found, else 0.
    int remove(uObject* item);
    // remove(), then deletes the item when found, owned and not null. 1 when found.
    int remove_delete(uObject* item);
    // Deletes every node and, when owning, every non-null item.
    void clear();

    int count() const { return count_; }
    int owns() const { return owns_; }
    // The item of node index (0-based); null outside 0..count-1.
    uObject* at(int index) const;

    // Walks: first/last release the iterator and put it on the end node;
    // next/prev move on; past the end or on a released iterator they release
    // it and give null. current gives the item under the iterator.
    uObject* first(uIterator& it) const;
    uObject* last(uIterator& it) const;
    uObject* next(uIterator& it) const;
    uObject* prev(uIterator& it) const;
    uObject* current(uIterator& it) const;

    // Makes this list a copy of src: nothing when src is this list; clears
    // this list; stops owning when src does not own; then appends clones of
    // src's items when owning (a null clone raises -2 gro_nomem, the items
    // copied so far stay), the same pointers otherwise.
    void copy_from(const uList& src);

    // For lists of uString items: a new array of count + 1 texts (copies by
    // uStrDup, in list order), the last null; free it with uFreeStrings.
    char** to_string_array() const;
    // For lists of uString items: remove_delete of the first item whose text
    // equals text (byte comparison). 1 when found.
    int remove_string(const char* text);
    // For lists of uString items: 1 when an item's text equals text.
    int contains_string(const char* text) const;

private:
    uListNode* find_node(const uObject* item) const;
    void unlink(uListNode* n);
    uListNode* node_of(uIterator& it) const;

    uListNode* first_ = nullptr; // first node, null when empty
    uListNode* last_ = nullptr;  // last node, null when empty
    int count_ = 0;              // number of nodes
    int owns_ = 1;               // 1: items are deleted on removal and cloned on copy
};

// The typed list of T (a uObject class): the uList operations with T in their
// signatures. Constructed owning its items; its clone is a plain uList.
template <class T> class uTList : public uList {
public:
    uTList() = default;
    // Copies src with uList::copy_from.
    uTList(const uTList& src) : uList() { copy_from(src); }
    uTList& operator=(const uTList& src) {
        copy_from(src);
        return *this;
    }
    ~uTList() override = default;

    void append(T* item) { uList::append(item); }
    void prepend(T* item) { uList::prepend(item); }
    T* pop_front() { return static_cast<T*>(uList::pop_front()); }
    int remove(T* item) { return uList::remove(item); }
    int remove_delete(T* item) { return uList::remove_delete(item); }
    T* at(int index) const { return static_cast<T*>(uList::at(index)); }
    T* first(uIterator& it) const { return static_cast<T*>(uList::first(it)); }
    T* last(uIterator& it) const { return static_cast<T*>(uList::last(it)); }
    T* next(uIterator& it) const { return static_cast<T*>(uList::next(it)); }
    T* prev(uIterator& it) const { return static_cast<T*>(uList::prev(it)); }
    T* current(uIterator& it) const { return static_cast<T*>(uList::current(it)); }
};

// The list of uString items (names in dialogs and in the script support).
class uStringList : public uTList<uString> {
public:
    uStringList() = default;
    ~uStringList() override = default;
};

// A list of names (uString items, appended with append): the distinct
// template references of a script, the names of the open libraries.
class uNameList : public uStringList {
public:
    uNameList() = default;
    ~uNameList() override = default;
};

// Frees an array of texts made by to_string_array, uStringSet::to_strings or
// uStringSet::to_sorted_strings (each text, then the array); null is ignored.
void uFreeStrings(char** texts);
