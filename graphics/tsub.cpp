// tsub: entries, subscribers, the priority list with its anchors, the
// arrays mirrored for the kernel and the host, batch reads, change scans,
// deliveries and waits.
#include "graphics/tsub.h"

#include <cstring>

#include "base/host.h"
#include "base/mem.h"

namespace {

// Operation selectors for apply(), which turns each into one kernel function over the whole tag
// array.
enum { OP_MARK = 0, OP_UNMARK = 1, OP_ARM = 4, OP_DISARM = 5 };

// Compares the leading bytes of both arguments, so the tag must stay the first member of
// TagSubEntry: tsub_lookup hands the tree a bare TagId where the stored elements are whole
// entries. The order is by bytes, not by numeric value, which is enough for finding a tag.
int compare_entries(const void* a, const void* b) {
    return memcmp(a, b, sizeof(TagId));
}

// True while a change function runs. Functions that start a delivery, replace the text buffer or
// free the table check this and return TSUB_BUSY, because the walk in progress still uses that
// state.
bool in_callback(const TagSubTable* t) {
    return (t->flags & TSUB_F_IN_CALLBACK) != 0;
}

bool is_text_type(int type) {
    return type == QVK_MESSAGE || type == QVK_BLOCK;
}

// ---- Value storage ----------------------------------------------------------

void free_value(TagSubEntry* e) {
    if (e->type == QVK_MESSAGE)
        gobj_mem_free(e->value.message);
    else if (e->type == QVK_BLOCK)
        gobj_mem_free(e->value.block);
    e->value.block = nullptr;
}

// Copies length bytes of text (null: none) into dst and terminates it.
void copy_text(char* dst, const char* text, size_t length) {
    if (length && text)
        memmove(dst, text, length); // the text may be the entry's own
    // A null text gives an empty string even when length is not zero, so dst needs length + 1
    // bytes only when there is text, and one byte otherwise.
    dst[text ? length : 0] = '\0';
}

// The length of a block's text as it may be copied.
size_t text_length(const RtValueBlock* v) {
    // A null text counts as length 0 whatever the length field says, which keeps the allocation in
    // store_value and the copy in step.
    return v->msg.text ? v->msg.length : 0;
}

// Stores a value block into an entry by the entry's type.  The text of a
// message or type-5 value is copied into the entry's own block, which grows
// only when a longer text arrives.  0, -4, -8.
int store_value(TagSubEntry* e, const RtValueBlock* v) {
    switch (e->type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
        e->value.i16 = v->i16;
        return TSUB_OK;
    case QVK_FLOAT:
        e->value.f64 = v->f64;
        return TSUB_OK;
    case QVK_LONG:
        e->value.i32 = v->i32;
        return TSUB_OK;
    case QVK_MESSAGE: {
        size_t len = text_length(v);
        RtMessage* m = e->value.message;
        // Capacity counts characters without the terminator. With a capacity of 10, a text of 10
        // is stored in place, while a text of 11 allocates header + 11 + 1 bytes and replaces the
        // block.
        if (!m || m->capacity < len) {
            RtMessage* n = static_cast<RtMessage*>(gobj_mem_alloc(sizeof(RtMessage) + len + 1));
            if (!n)
                return TSUB_NO_MEMORY;
            // Text and header share one allocation, with the text directly behind the header, so
            // free_value releases both with a single free.
            n->text = reinterpret_cast<char*>(n + 1);
            n->capacity = (uint16_t)len;
            // The old block is given up only after the new one exists; if the allocation fails,
            // the entry keeps its previous value.
            gobj_mem_free(m);
            e->value.message = m = n;
        }
        copy_text(m->text, v->msg.text, len);
        m->length = (uint16_t)len;
        return TSUB_OK;
    }
    case QVK_BLOCK: {
        size_t len = text_length(v);
        RtValueBlock* b = e->value.block;
        if (!b || b->msg.capacity < len) {
            RtValueBlock* n =
                static_cast<RtValueBlock*>(gobj_mem_alloc(sizeof(RtValueBlock) + len + 1));
            if (!n)
                return TSUB_NO_MEMORY;
            n->msg.capacity = (uint16_t)len;
            gobj_mem_free(b);
            e->value.block = b = n;
        }
        // The whole-block assignment below overwrites the capacity and text pointer of the entry's
        // block with those of the source, so the capacity is saved here and both are put back
        // afterwards.
        uint16_t room = b->msg.capacity;
        char* own = reinterpret_cast<char*>(b + 1);
        *b = *v;
        b->msg.text = own; // the copy never points into the reader's buffer
        b->msg.capacity = room;
        b->msg.length = (uint16_t)len;
        copy_text(own, v->msg.text, len);
        return TSUB_OK;
    }
    default:
        return TSUB_BAD_TYPE;
    }
}

// Points a value block at the table's text buffer, empty.
void prepare_block(TagSubTable* t, RtValueBlock* v) {
    // The text buffer belongs to the table and is shared by all blocks prepared this way. A text
    // read into one block is valid only until the next read through that buffer, so a value needed
    // longer must be copied with store_value.
    memset(v, 0, sizeof(*v));
    v->msg.text = t->text;
    v->msg.capacity = t->text_capacity;
}

// Terminates the text of a message or type-5 value read into v.
void terminate_text(int type, RtValueBlock* v) {
    if (is_text_type(type) && v->msg.text && v->msg.length < v->msg.capacity)
        v->msg.text[v->msg.length] = '\0';
}

// ---- Lists ----------------------------------------------------------------------

void attach(TagSubTable* t, TagSubEntry* e, TagSubscriber* s) {
    // Entry list: after the last subscriber whose priority is not greater.
    TagSubscriber* after = nullptr;
    // Equal priorities are passed over, so subscribers of one entry with the same priority stay in
    // the order they were attached. With priorities 1, 2, 2, 5 a new 2 goes in front of the 5.
    for (TagSubscriber* p = e->first; p && p->priority <= s->priority; p = p->entry_next)
        after = p;
    s->entry_prev = after;
    s->entry_next = after ? after->entry_next : e->first;
    if (s->entry_next)
        s->entry_next->entry_prev = s;
    if (after)
        after->entry_next = s;
    else
        e->first = s;
    s->entry = e;

    // Priority list: from the anchor (or head / tail) backwards.
    int32_t p = s->priority;
    // An anchor points to the last subscriber of its priority, for priorities 0 to TSUB_ANCHORS -
    // 1. A new subscriber of that priority can go directly behind it without a walk through the
    // list.
    bool anchored = p >= 0 && p < TSUB_ANCHORS;
    TagSubscriber* n = anchored ? t->anchors[p] : nullptr;
    if (!n)
        n = anchored && p == 0 ? t->prio_first : t->prio_last;
    // Steps back over greater priorities. With 1, 3, 3 in the list and no anchor for a new 2, the
    // walk starts at the tail, passes both 3s and stops at the 1, so the 2 lands between them.
    while (n && n->priority > p)
        n = n->prio_prev;
    s->prio_prev = n;
    s->prio_next = n ? n->prio_next : t->prio_first;
    if (s->prio_next)
        s->prio_next->prio_prev = s;
    else
        t->prio_last = s;
    if (n)
        n->prio_next = s;
    else
        t->prio_first = s;
    // The new subscriber now stands behind its equals, so it becomes the anchor.
    if (anchored)
        t->anchors[p] = s;
}

// Unlinks a subscriber from both lists without freeing it; tsub_set_priority uses this to move
// one. The entry stays in the table even when it has lost its last subscriber, and the caller
// decides whether to remove it.
void detach(TagSubTable* t, TagSubscriber* s) {
    // A change function may unsubscribe the very subscriber that a delivery loop would visit next.
    // Moving the saved walk positions on keeps those loops from following a freed node.
    if (t->walk_entry_next == s)
        t->walk_entry_next = s->entry_next;
    if (t->walk_prio_next == s)
        t->walk_prio_next = s->prio_next;
    TagSubEntry* e = s->entry;
    if (s->entry_prev)
        s->entry_prev->entry_next = s->entry_next;
    else if (e)
        e->first = s->entry_next;
    if (s->entry_next)
        s->entry_next->entry_prev = s->entry_prev;
    int32_t p = s->priority;
    // If the anchor itself leaves, the one before it takes over when it has the same priority.
    // With 2a, 2b and the anchor on 2b, removing 2b moves it to 2a; removing 2a as well clears it.
    if (p >= 0 && p < TSUB_ANCHORS && t->anchors[p] == s)
        t->anchors[p] = s->prio_prev && s->prio_prev->priority == p ? s->prio_prev : nullptr;
    if (s->prio_prev)
        s->prio_prev->prio_next = s->prio_next;
    else
        t->prio_first = s->prio_next;
    if (s->prio_next)
        s->prio_next->prio_prev = s->prio_prev;
    else
        t->prio_last = s->prio_prev;
    s->prio_prev = s->prio_next = s->entry_prev = s->entry_next = nullptr;
    s->entry = nullptr;
}

void free_subscriber(TagSubscriber* s) {
    // The release function runs before the words are freed, so it can still read them. By then the
    // subscriber is already detached from its entry.
    if (s->release)
        s->release(nullptr, s->word_count, s->words);
    gobj_mem_free(s->words);
    gobj_mem_free(s);
}

// Takes an entry without subscribers out of the table and frees it.
void remove_entry(TagSubTable* t, TagSubEntry* e) {
    // Positions that scans and delivery loops keep between steps must not point at the entry about
    // to be freed. The scan and walk positions move to the next entry. Clearing last_returned
    // makes the next continued scan start from the first entry again.
    if (t->scan_pos == e)
        t->scan_pos = e->next;
    if (t->last_returned == e)
        t->last_returned = nullptr;
    if (t->walk_next_entry == e)
        t->walk_next_entry = e->next;
    if (e->prev)
        e->prev->next = e->next;
    else
        t->first = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        t->last = e->prev;
    // The entry must leave the tree before it is freed, since the tree compares entries by the tag
    // stored inside them.
    tagtree_remove(t->tree, e);
    t->count--;
    // The arrays still hold a pointer to this entry. The stale flag makes the next sync() rebuild
    // them before they are used again.
    t->flags |= TSUB_F_STALE;
    free_value(e);
    gobj_mem_free(e);
}

// ---- Arrays -------------------------------------------------------------------------

// Mirrors the entry list from start into the arrays.  check: the scan
// position must still sit at the position index.  0, -4.
int sync(TagSubTable* t, TagSubEntry* start, bool check) {
    // With check set, a null or displaced scan position forces a rebuild, which finds the index of
    // the scan position anew.
    bool pos_ok = !check || (t->pos_index >= 0 && t->pos_index < t->array_fill &&
                             t->entries[t->pos_index] == t->scan_pos);
    // An empty table never takes this shortcut because array_fill is 0; it goes through the
    // rebuild below, which costs nothing there and resets the scan position.
    if (!(t->flags & TSUB_F_STALE) && pos_ok && t->array_fill > 0 && t->entries[0] == start)
        return TSUB_OK;
    // The arrays are sized exactly to the number of entries. If one entry went and another came,
    // the count is unchanged and the arrays are refilled in place.
    if (t->count != t->array_capacity) {
        gobj_mem_free(t->tags);
        gobj_mem_free(t->entries);
        t->tags = nullptr;
        t->entries = nullptr;
        t->array_capacity = t->array_fill = 0;
        if (t->count > 0) {
            t->tags = static_cast<TagId*>(gobj_mem_alloc(sizeof(TagId) * (size_t)t->count));
            t->entries =
                static_cast<TagSubEntry**>(gobj_mem_alloc(sizeof(TagSubEntry*) * (size_t)t->count));
            if (!t->tags || !t->entries) {
                gobj_mem_free(t->tags);
                gobj_mem_free(t->entries);
                t->tags = nullptr;
                t->entries = nullptr;
                // Capacity and fill are already 0 here, so after a failed allocation the table has
                // consistent, empty arrays and the next call tries again.
                t->flags |= TSUB_F_STALE;
                return TSUB_NO_MEMORY;
            }
        }
        t->array_capacity = t->count;
    }
    int32_t n = 0;
    bool found = false;
    // Index n means the same entry in both arrays. Callers depend on this to get from an index
    // reported for the tags back to the entry.
    for (TagSubEntry* e = start; e && n < t->array_capacity; e = e->next, n++) {
        t->tags[n] = e->tag;
        t->entries[n] = e;
        if (e == t->scan_pos) {
            t->pos_index = n;
            found = true;
        }
    }
    // The scan position was null or is no longer in the list. tsub_next_changed treats the
    // resulting null as the end of the scan.
    if (!found) {
        t->scan_pos = nullptr;
        t->pos_index = 0;
    }
    t->array_fill = n;
    t->flags &= (uint16_t)~TSUB_F_STALE;
    return TSUB_OK;
}

// Applies kernel operation op to all tags of the arrays.  0, -2, -7.
int apply(TagSubTable* t, int task, int op) {
    // Works on the arrays as they are, so callers run sync() first.
    int (*fn)(int, const TagId*, int) = nullptr;
    switch (op) {
    case OP_MARK:
        fn = qvk_mark;
        break;
    case OP_UNMARK:
        fn = qvk_unmark;
        break;
    case OP_ARM:
        fn = qvk_arm;
        break;
    case OP_DISARM:
        fn = qvk_disarm;
        break;
    default:
        return TSUB_BAD_ARG;
    }
    return fn(task, t->tags, t->array_fill) == -1 ? TSUB_RT_FAILED : TSUB_OK;
}

// The flag records that the table holds the lock, so functions that call each other can tell
// whether a caller already took it. It is not a counter: one release_lock clears it, whoever set
// it.
void take_lock(TagSubTable* t, int task) {
    qvk_lock(task);
    t->flags |= TSUB_F_LOCKED;
}

void release_lock(TagSubTable* t, int task) {
    qvk_unlock(task);
    t->flags &= (uint16_t)~TSUB_F_LOCKED;
}

// ---- Delivery ------------------------------------------------------------------------

void call(TagSubTable* t, TagSubscriber* s, TagSubEntry* e, RtValueBlock* v) {
    // Every change function is called through here. Deliveries are refused while the flag is set,
    // so calls do not nest on one table and clearing the flag afterwards is correct.
    t->flags |= TSUB_F_IN_CALLBACK;
    s->change(e, v, s->word_count, s->words);
    t->flags &= (uint16_t)~TSUB_F_IN_CALLBACK;
}

// Fixes who takes part in a delivery before the first change function runs. A subscriber that is
// added by a change function has pending 0 and is skipped in that pass.
void mark_pending(TagSubEntry* e) {
    for (TagSubscriber* s = e->first; s; s = s->entry_next)
        s->pending = 1;
}

void deliver_to_entry(TagSubTable* t, TagSubEntry* e, RtValueBlock* v) {
    mark_pending(e);
    for (TagSubscriber* s = e->first; s; s = t->walk_entry_next) {
        // The successor is kept in the table, not in a local variable, so detach() can correct it.
        // The change function may unsubscribe s itself, after which neither s nor, if s was the
        // last one, the entry may be touched.
        t->walk_entry_next = s->entry_next;
        if (!s->pending)
            continue;
        // Cleared before the call, so a subscriber that is moved within the list by a change
        // function is not called twice for one delivery.
        s->pending = 0;
        if (s->change)
            call(t, s, e, v);
    }
    t->walk_entry_next = nullptr;
}

// Calls the pending subscribers of all entries in the order of the priority list. The values come
// from the entries, so they must have been stored and marked pending beforehand, as tsub_read_all
// and tsub_deliver_changes do.
void deliver_by_priority(TagSubTable* t) {
    for (TagSubscriber* s = t->prio_first; s; s = t->walk_prio_next) {
        t->walk_prio_next = s->prio_next;
        if (!s->pending)
            continue;
        s->pending = 0;
        if (s->change && s->entry) {
            RtValueBlock v;
            tsub_get_entry_value(s->entry, &v);
            call(t, s, s->entry, &v);
        }
    }
    t->walk_prio_next = nullptr;
}

} // namespace

// ---- The table ------------------------------------------------------------------------

TagSubTable* tsub_create_sized(uint16_t text_capacity) {
    // Smaller requests are raised to the default. tsub_set_text_capacity has no such lower limit.
    if (text_capacity < TSUB_TEXT_DEFAULT)
        text_capacity = TSUB_TEXT_DEFAULT;
    // Only the tree, the text buffer and its capacity are set here. Lists, anchors, counters,
    // flags and the matcher depend on gobj_mem_alloc returning zeroed memory.
    TagSubTable* t = static_cast<TagSubTable*>(gobj_mem_alloc(sizeof(TagSubTable)));
    if (!t)
        return nullptr;
    t->tree = tagtree_new(compare_entries);
    t->text = static_cast<char*>(gobj_mem_alloc((size_t)text_capacity + 1));
    if (!t->tree || !t->text) {
        tagtree_free(t->tree, nullptr);
        gobj_mem_free(t->text);
        gobj_mem_free(t);
        return nullptr;
    }
    t->text_capacity = text_capacity;
    return t;
}

int tsub_create(TagSubTable** out) {
    if (!out)
        return TSUB_BAD_ARG;
    *out = tsub_create_sized(TSUB_TEXT_DEFAULT);
    return *out ? TSUB_OK : TSUB_NO_MEMORY;
}

int tsub_free(TagSubTable* t) {
    if (!t)
        return TSUB_BAD_ARG;
    // A running delivery goes on using the table after the change function returns, so it cannot
    // be freed from inside one.
    if (in_callback(t))
        return TSUB_BUSY;
    for (TagSubEntry* e = t->first; e;) {
        TagSubEntry* next = e->next;
        // detach() advances e->first, which ends this loop. remove_entry is not needed because the
        // tree and arrays are dropped as a whole below.
        while (TagSubscriber* s = e->first) {
            detach(t, s);
            free_subscriber(s);
        }
        free_value(e);
        gobj_mem_free(e);
        e = next;
    }
    tagtree_free(t->tree, nullptr);
    gobj_mem_free(t->tags);
    gobj_mem_free(t->entries);
    gobj_mem_free(t->text);
    gobj_mem_free(t);
    return TSUB_OK;
}

int tsub_set_text_capacity(TagSubTable* t, uint16_t capacity) {
    if (!t)
        return TSUB_BAD_ARG;
    // The value passed to a running change function may have its text in the buffer that would be
    // freed here.
    if (in_callback(t))
        return TSUB_BUSY;
    if (capacity == t->text_capacity)
        return TSUB_OK;
    // Allocated before the old buffer is freed, so a failure leaves the table as it was. The extra
    // byte is for the terminator.
    char* text = static_cast<char*>(gobj_mem_alloc((size_t)capacity + 1));
    if (!text)
        return TSUB_NO_MEMORY;
    gobj_mem_free(t->text);
    t->text = text;
    t->text_capacity = capacity;
    return TSUB_OK;
}

int tsub_text_capacity(const TagSubTable* t) {
    return t ? t->text_capacity : 0;
}

int tsub_use_anim_read(TagSubTable* t) {
    if (!t)
        return TSUB_BAD_ARG;
    // Affects the batch read in tsub_read_all. Reads of a single entry or subscriber go through
    // host_rt_read regardless.
    t->flags |= TSUB_F_ANIM_READ;
    return TSUB_OK;
}

int tsub_set_delivery_mode(TagSubTable* t, int mode) {
    if (!t || (mode != 0 && mode != 1))
        return TSUB_BAD_ARG;
    if (mode)
        t->flags |= TSUB_F_BY_PRIORITY;
    else
        t->flags &= (uint16_t)~TSUB_F_BY_PRIORITY;
    return TSUB_OK;
}

int tsub_get_key_matcher(const TagSubTable* t, TsubKeyMatchFn* out) {
    if (!t || !out)
        return TSUB_BAD_ARG;
    *out = t->key_match;
    return TSUB_OK;
}

int tsub_put_key_matcher(TagSubTable* t, TsubKeyMatchFn fn) {
    if (!t)
        return TSUB_BAD_ARG;
    // The matcher returns 0 when two keys match. A null function is allowed and brings back the
    // plain comparison in tsub_unsubscribe_matching.
    t->key_match = fn;
    return TSUB_OK;
}

int tsub_set_key_matcher(TagSubTable* t, TsubKeyMatchFn fn) {
    return tsub_put_key_matcher(t, fn);
}

TsubKeyMatchFn tsub_key_matcher(const TagSubTable* t) {
    return t ? t->key_match : nullptr;
}

// ---- Subscriptions -----------------------------------------------------------------------

int tsub_subscribe(TagSubTable* t, const TagId* tag, TsubChangeFn change, TagSubscriber** out) {
    if (out)
        *out = nullptr;
    if (!t || !tag || !change || !out)
        return TSUB_BAD_ARG;
    if (tagid_table(*tag) == 0xFFFF)
        return TSUB_BAD_TAG;
    TagSubEntry* e = static_cast<TagSubEntry*>(tagtree_find(t->tree, tag));
    int16_t type = -1;
    // The type is asked for only when the tag has no entry yet; later subscribers of the same tag
    // share the entry and its type.
    if (!e && qvk_tag_types(tag, 1, &type, 0) != 0)
        return TSUB_BAD_TAG;
    // Everything that can fail comes before the entry is linked into the list, so an error leaves
    // the list, count and arrays unchanged. Priority, words and key are not set here and start out
    // as the zeroes of fresh memory.
    TagSubscriber* s = static_cast<TagSubscriber*>(gobj_mem_alloc(sizeof(TagSubscriber)));
    if (!s)
        return TSUB_NO_MEMORY;
    s->change = change;
    if (!e) {
        e = static_cast<TagSubEntry*>(gobj_mem_alloc(sizeof(TagSubEntry)));
        if (e) {
            e->tag = *tag; // the tree orders by it
            e->type = type;
        }
        if (!e || tagtree_insert(t->tree, e, TAGTREE_UNIQUE | TAGTREE_REBUILD) != 0) {
            gobj_mem_free(e);
            gobj_mem_free(s);
            return TSUB_NO_MEMORY;
        }
        e->owner = t;
        // New entries go to the end of the list, so entries are scanned and delivered in the order
        // of their first subscription.
        e->prev = t->last;
        if (t->last)
            t->last->next = e;
        else
            t->first = e;
        t->last = e;
        t->flags |= TSUB_F_STALE;
        t->count++;
    }
    attach(t, e, s);
    *out = s;
    return TSUB_OK;
}

int tsub_subscribe_ex(TagSubTable* t, const TagId* tag, TsubChangeFn change, int count,
                      const uint32_t* words, int32_t priority, TagSubscriber** out) {
    int r = tsub_subscribe(t, tag, change, out);
    if (r != TSUB_OK)
        return r;
    // The subscriber is already attached with its initial priority at this point;
    // tsub_set_priority then moves it. If either step fails it is unsubscribed again, which also
    // removes an entry created just for it.
    r = tsub_set_words(*out, count, words);
    if (r == TSUB_OK)
        r = tsub_set_priority(*out, priority);
    if (r != TSUB_OK) {
        tsub_unsubscribe(t, *out);
        *out = nullptr;
    }
    return r;
}

int tsub_unsubscribe(TagSubTable* t, TagSubscriber* s) {
    // The owner check refuses a subscriber of another table, whose lists and counters would
    // otherwise be changed through the wrong one.
    if (!t || !s || !s->entry || s->entry->owner != t)
        return TSUB_BAD_ARG;
    // Kept because detach() clears s->entry, and the entry must still be examined after the
    // subscriber is gone.
    TagSubEntry* e = s->entry;
    detach(t, s);
    free_subscriber(s);
    if (!e->first)
        remove_entry(t, e);
    return TSUB_OK;
}

// Removes every subscriber that meets all given conditions. A null tag means all entries, a null
// change any function and key 0 any key. Only an unknown tag gives TSUB_NOT_FOUND; finding no
// matching subscriber is still TSUB_OK.
int tsub_unsubscribe_matching(TagSubTable* t, const TagId* tag, TsubChangeFn change, uint32_t key) {
    if (!t)
        return TSUB_BAD_ARG;
    TagSubEntry* only = nullptr;
    if (tag && !(only = tsub_lookup(t, tag)))
        return TSUB_NOT_FOUND;
    auto matches = [&](const TagSubscriber* s) {
        if (change && s->change != change)
            return false;
        if (!key)
            return true;
        return t->key_match ? t->key_match(s->key, key) == 0 : s->key == key;
    };
    // Each unsubscribe may free entries, so the search starts again after it.
    for (bool again = true; again;) {
        again = false;
        TagSubEntry* e = only ? only : t->first;
        while (e && !again) {
            TagSubscriber* hit = nullptr;
            for (TagSubscriber* s = e->first; s && !hit; s = s->entry_next)
                if (matches(s))
                    hit = s;
            if (!hit) {
                e = only ? nullptr : e->next;
                continue;
            }
            // Must be determined before the unsubscribe, which frees hit and, if it was the last
            // one, the entry that only points to.
            bool last = !hit->entry_prev && !hit->entry_next;
            tsub_unsubscribe(t, hit);
            if (only && last)
                return TSUB_OK; // the entry went with its last subscriber
            again = true;
        }
    }
    return TSUB_OK;
}

int tsub_find(const TagSubTable* t, const TagId* tag, TagSubEntry** out) {
    if (out)
        *out = nullptr;
    if (!t || !tag || !out)
        return TSUB_BAD_ARG;
    *out = tsub_lookup(t, tag);
    return *out ? TSUB_OK : TSUB_NOT_FOUND;
}

TagSubEntry* tsub_lookup(const TagSubTable* t, const TagId* tag) {
    if (!t || !tag)
        return nullptr;
    return static_cast<TagSubEntry*>(tagtree_find(t->tree, tag));
}

// ---- Subscribers ----------------------------------------------------------------------------

int tsub_get_words(const TagSubscriber* s, uint32_t** words) {
    // Returns the number of words, or a negative code. *words is left untouched when there are
    // none, so the caller should preset it. The pointer leads to the subscriber's own array and
    // ends with the next tsub_set_words or the unsubscribe.
    if (!s)
        return TSUB_BAD_ARG;
    if (words && s->words)
        *words = s->words;
    return s->word_count;
}

int tsub_set_words(TagSubscriber* s, int count, const uint32_t* words) {
    // The count is kept in 16 bits; 65536 would be stored as 0, hence the upper limit.
    if (!s || count < 0 || count > 0xFFFF || (count > 0 && !words))
        return TSUB_BAD_ARG;
    uint32_t* copy = nullptr;
    if (count > 0) {
        copy = static_cast<uint32_t*>(gobj_mem_alloc(sizeof(uint32_t) * (size_t)count));
        if (!copy)
            return TSUB_NO_MEMORY;
        memcpy(copy, words, sizeof(uint32_t) * (size_t)count);
    }
    // The old array is freed only after the copy is complete, so a failure keeps the old words,
    // and the source may even be the subscriber's own array.
    gobj_mem_free(s->words);
    s->words = copy;
    s->word_count = (uint16_t)count;
    return TSUB_OK;
}

int tsub_get_key(const TagSubscriber* s, uint32_t* out) {
    if (!s || !out)
        return TSUB_BAD_ARG;
    *out = s->key;
    return TSUB_OK;
}

int tsub_set_key(TagSubscriber* s, uint32_t key) {
    if (!s)
        return TSUB_BAD_ARG;
    s->key = key;
    return TSUB_OK;
}

int tsub_get_priority(const TagSubscriber* s, int32_t* out) {
    if (!s || !out)
        return TSUB_BAD_ARG;
    *out = s->priority;
    return TSUB_OK;
}

int tsub_set_priority(TagSubscriber* s, int32_t priority) {
    if (!s)
        return TSUB_BAD_ARG;
    TagSubEntry* e = s->entry;
    if (!e) {
        s->priority = priority;
        return TSUB_OK;
    }
    TagSubTable* t = e->owner;
    // Both lists are ordered by priority, so the subscriber has to be taken out under the old
    // value and put back under the new one. Changing the field in place would leave lists and
    // anchors wrong.
    detach(t, s);
    s->priority = priority;
    attach(t, e, s);
    return TSUB_OK;
}

int tsub_get_release(const TagSubscriber* s, TsubReleaseFn* out) {
    if (!s || !out)
        return TSUB_BAD_ARG;
    *out = s->release;
    return TSUB_OK;
}

int tsub_set_release(TagSubscriber* s, TsubReleaseFn fn) {
    // A null function is refused, so a release function can be replaced here but not removed.
    if (!s || !fn)
        return TSUB_BAD_ARG;
    s->release = fn;
    return TSUB_OK;
}

// ---- Tag identifiers and values ----------------------------------------------------------------

int tsub_copy_tag_id(const TagId* src, TagId* dst) {
    if (!src || !dst)
        return TSUB_BAD_ARG;
    *dst = *src;
    return TSUB_OK;
}

TagId tsub_tag_id_value(const TagId* tag) {
    return tag ? *tag : 0;
}

int tsub_get_entry_value(const TagSubEntry* e, RtValueBlock* v) {
    if (!e || !v)
        return TSUB_BAD_ARG;
    // An entry whose message or block was never stored yields a zeroed block and TSUB_OK.
    // Otherwise the text pointer leads into the entry's own storage and is valid until the next
    // store or until the entry is freed.
    memset(v, 0, sizeof(*v));
    switch (e->type) {
    case QVK_DIGITAL:
    case QVK_ANALOG:
        v->i16 = e->value.i16;
        return TSUB_OK;
    case QVK_FLOAT:
        v->f64 = e->value.f64;
        return TSUB_OK;
    case QVK_LONG:
        v->i32 = e->value.i32;
        return TSUB_OK;
    case QVK_MESSAGE:
        if (e->value.message)
            v->msg = *e->value.message;
        return TSUB_OK;
    case QVK_BLOCK:
        if (e->value.block)
            *v = *e->value.block;
        return TSUB_OK;
    default:
        return TSUB_BAD_TYPE;
    }
}

// ---- Reading and delivery
// ------------------------------------------------------------------------

int tsub_read_all(TagSubTable* t, int task) {
    // Reads all tags in one host call, stores the values in the entries and marks their
    // subscribers pending, but calls no one. Without entries it succeeds without a host call.
    if (!t)
        return TSUB_BAD_ARG;
    int r = sync(t, t->first, false);
    if (r != TSUB_OK)
        return r;
    int32_t n = t->array_fill;
    if (n == 0)
        return TSUB_OK;
    // Block layout: each block at least one RtValueBlock, aligned; text
    // areas (capacity + 1 bytes, room for the terminator) behind the blocks.
    size_t* offsets = static_cast<size_t*>(gobj_mem_alloc(sizeof(size_t) * (size_t)n * 2));
    if (!offsets)
        return TSUB_NO_MEMORY;
    // One allocation holds both arrays: offsets in the first n elements and kinds in the next n,
    // so freeing offsets releases both.
    size_t* kinds = offsets + n;
    size_t blocks = 0, texts = 0;
    const size_t area = (size_t)t->text_capacity + 1;
    for (int32_t i = 0; i < n; i++) {
        QvkTableInfo info;
        if (qvk_table_info(tagid_table(t->tags[i]), &info) != 0) {
            gobj_mem_free(offsets);
            return TSUB_BAD_TYPE;
        }
        size_t size = info.value_size & 0xFFFF;
        if (size < sizeof(RtValueBlock))
            size = sizeof(RtValueBlock);
        // Rounds up to the alignment of a block. At an alignment of 8, a size of 41 becomes (41 +
        // 7) / 8 * 8 = 48.
        size = (size + alignof(RtValueBlock) - 1) / alignof(RtValueBlock) * alignof(RtValueBlock);
        offsets[i] = blocks;
        blocks += size;
        kinds[i] = is_text_type(info.type) ? 1 : 0;
        texts += kinds[i] ? area : 0;
    }
    uint8_t* buf = static_cast<uint8_t*>(gobj_mem_alloc(blocks + texts));
    if (!buf) {
        gobj_mem_free(offsets);
        return TSUB_NO_MEMORY;
    }
    char* text = reinterpret_cast<char*>(buf + blocks);
    for (int32_t i = 0; i < n; i++) {
        if (!kinds[i])
            continue;
        RtValueBlock* v = reinterpret_cast<RtValueBlock*>(buf + offsets[i]);
        v->msg.text = text;
        v->msg.capacity = t->text_capacity;
        v->msg.length = 0;
        text += area;
    }
    RtValueBlock* values = reinterpret_cast<RtValueBlock*>(buf);
    int hr = (t->flags & TSUB_F_ANIM_READ) ? host_rt_read_anim(task, t->tags, n, values)
                                           : host_rt_read(task, t->tags, n, values);
    r = hr != 0 ? TSUB_RT_FAILED : TSUB_OK;
    // Stops at the first value that cannot be stored. Entries before it already hold their new
    // values and pending marks.
    for (int32_t i = 0; i < n && r == TSUB_OK; i++) {
        RtValueBlock* v = reinterpret_cast<RtValueBlock*>(buf + offsets[i]);
        TagSubEntry* e = t->entries[i];
        // The reported length may exceed the buffer; without the cut, store_value would copy past
        // this tag's text area.
        if (kinds[i] && v->msg.length > v->msg.capacity)
            v->msg.length = v->msg.capacity;
        terminate_text(kinds[i] ? QVK_MESSAGE : -1, v);
        r = store_value(e, v);
        if (r == TSUB_OK)
            mark_pending(e);
    }
    gobj_mem_free(buf);
    gobj_mem_free(offsets);
    return r;
}

int tsub_read_and_deliver(TagSubTable* t, int task) {
    if (!t)
        return TSUB_BAD_ARG;
    if (in_callback(t))
        return TSUB_BUSY;
    int r = tsub_read_all(t, task);
    if (r != TSUB_OK)
        return r;
    // In this mode the order runs across all entries. In the other mode entries are handled one
    // after another, and priority decides only among the subscribers of one entry.
    if (t->flags & TSUB_F_BY_PRIORITY) {
        deliver_by_priority(t);
        return TSUB_OK;
    }
    for (TagSubEntry* e = t->first; e; e = t->walk_next_entry) {
        // Saved in the table because the change functions may remove this entry or the next;
        // remove_entry then moves the position on.
        t->walk_next_entry = e->next;
        RtValueBlock v;
        tsub_get_entry_value(e, &v);
        deliver_to_entry(t, e, &v);
    }
    t->walk_next_entry = nullptr;
    return TSUB_OK;
}

namespace {

// Reads one tag into a block on the table's text buffer.  0, -7.
int read_one(TagSubTable* t, int task, TagSubEntry* e, RtValueBlock* v) {
    // The value goes to the table's text buffer and is not stored in the entry, so
    // tsub_get_entry_value does not see the result of such a single read.
    prepare_block(t, v);
    if (host_rt_read(task, &e->tag, 1, v) != 0)
        return TSUB_RT_FAILED;
    if (v->msg.length > v->msg.capacity && is_text_type(e->type))
        v->msg.length = v->msg.capacity;
    terminate_text(e->type, v);
    return TSUB_OK;
}

} // namespace

int tsub_read_entry(TagSubTable* t, int task, TagSubEntry* e) {
    if (!t || !e || e->owner != t)
        return TSUB_BAD_ARG;
    if (in_callback(t))
        return TSUB_BUSY;
    RtValueBlock v;
    int r = read_one(t, task, e, &v);
    if (r == TSUB_OK)
        deliver_to_entry(t, e, &v);
    return r;
}

int tsub_read_subscriber(TagSubTable* t, int task, TagSubscriber* s) {
    if (!t || !s || !s->entry || s->entry->owner != t)
        return TSUB_BAD_ARG;
    if (in_callback(t))
        return TSUB_BUSY;
    RtValueBlock v;
    int r = read_one(t, task, s->entry, &v);
    // Calls just this subscriber. Others on the same entry are not told, and pending marks are
    // left alone.
    if (r == TSUB_OK && s->change)
        call(t, s, s->entry, &v);
    return r;
}

int tsub_next_changed(TagSubTable* t, int task, int cont, TagSubEntry** out, RtValueBlock* v) {
    if (out)
        *out = nullptr;
    if (!t || !out || !v)
        return TSUB_BAD_ARG;
    if (in_callback(t))
        return TSUB_BUSY;
    // Continuing works only while the entry returned last is still the scan position. If it was
    // removed in between, last_returned is null and the scan starts again at the first entry.
    bool past = cont && t->scan_pos && t->scan_pos == t->last_returned;
    if (!past) {
        t->scan_pos = t->first;
        t->pos_index = 0;
    }
    t->last_returned = nullptr;
    // Finds the index again if the list has changed. If the entry returned last was at index 4 and
    // the one at 2 was removed, sync() moves pos_index to 3 and the scan goes on at 4.
    int r = sync(t, t->first, true);
    if (r != TSUB_OK)
        return r;
    // A null scan position, as in an empty table, puts the index at the end, so the loop is
    // skipped and the result is TSUB_NO_CHANGE without asking the kernel.
    int32_t index = t->scan_pos ? t->pos_index + (past ? 1 : 0) : t->array_fill;
    while (index < t->array_fill) {
        // The kernel gets the start index in i and returns the index of the changed tag there. A
        // result outside index to array_fill - 1 is not used and is handled like a failed call.
        int i = index;
        if (qvk_next_changed(task, t->tags, t->array_fill, &i, v) == 0 && i >= index &&
            i < t->array_fill) {
            TagSubEntry* e = t->entries[i];
            t->scan_pos = e;
            t->pos_index = i;
            terminate_text(e->type, v);
            t->last_returned = e;
            *out = e;
            return TSUB_OK;
        }
        index = t->array_fill;
        t->scan_pos = nullptr;
        // Running out of changes is reported as an error by the kernel, so the last error
        // separates the normal end of the scan from a real failure.
        if (host_rt_last_error(task) != QVK_ERR_NO_CHANGE)
            return TSUB_RT_FAILED;
    }
    return TSUB_NO_CHANGE;
}

int tsub_deliver_changes(TagSubTable* t, int task) {
    if (!t)
        return TSUB_BAD_ARG;
    if (in_callback(t))
        return TSUB_BUSY;
    int r = sync(t, t->first, false);
    if (r != TSUB_OK)
        return r;
    bool by_priority = (t->flags & TSUB_F_BY_PRIORITY) != 0;
    bool took = false;
    // In priority mode no change function runs before the scan is complete, so the lock can cover
    // the whole scan. In entry mode no lock is taken here, since functions are called between the
    // steps.
    if (by_priority && !(t->flags & TSUB_F_LOCKED)) {
        take_lock(t, task);
        took = true;
    }
    bool found = false;
    for (int cont = 0;; cont = 1) {
        RtValueBlock v;
        // Prepared anew for each step, because the previous one changed the length and may have
        // changed the text pointer.
        prepare_block(t, &v);
        TagSubEntry* e = nullptr;
        r = tsub_next_changed(t, task, cont, &e, &v);
        if (r != TSUB_OK)
            break;
        found = true;
        if (by_priority) {
            if (e->type == -1 && qvk_tag_types(&e->tag, 1, &e->type, 0) != 0) {
                e->type = -1;
                r = TSUB_BAD_TYPE;
                break;
            }
            // The next step reuses the table's text buffer, so the value must be copied into the
            // entry to last until deliver_by_priority.
            if ((r = store_value(e, &v)) != TSUB_OK)
                break;
            mark_pending(e);
        } else {
            // Change functions are not called with the lock held, even if the caller took it. The
            // rest of the scan then goes on without it.
            if (t->flags & TSUB_F_LOCKED)
                release_lock(t, task);
            deliver_to_entry(t, e, &v);
        }
    }
    // If nothing was found, a lock taken by the caller stays in place. tsub_wait_and_deliver needs
    // this to go from the empty scan to the wait without letting go of the lock.
    if ((took || found) && (t->flags & TSUB_F_LOCKED))
        release_lock(t, task);
    if (found && r == TSUB_NO_CHANGE) {
        if (by_priority)
            deliver_by_priority(t);
        return TSUB_OK;
    }
    return r;
}

int tsub_wait(TagSubTable* t, int task) {
    if (!t)
        return TSUB_BAD_ARG;
    int r = sync(t, t->first, false);
    if (r != TSUB_OK)
        return r;
    // Takes the lock only if the caller does not hold it, and gives back only what it took.
    bool took = !(t->flags & TSUB_F_LOCKED);
    if (took)
        take_lock(t, task);
    r = apply(t, task, OP_ARM);
    if (r == TSUB_OK && qvk_wait(task, 1) != 0)
        r = TSUB_RT_FAILED;
    // Disarms even when arming or waiting failed, so no tag stays armed after the return. A
    // failure here replaces the earlier result.
    if (apply(t, task, OP_DISARM) != TSUB_OK)
        r = TSUB_RT_FAILED;
    if (took)
        release_lock(t, task);
    return r;
}

int tsub_wait_and_deliver(TagSubTable* t, int task) {
    if (!t)
        return TSUB_BAD_ARG;
    if (in_callback(t))
        return TSUB_BUSY;
    int r = sync(t, t->first, false);
    if (r != TSUB_OK)
        return r;
    // Held from the scan through the wait. tsub_deliver_changes and tsub_wait see the flag and do
    // not take the lock a second time.
    take_lock(t, task);
    r = tsub_deliver_changes(t, task);
    if (r == TSUB_NO_CHANGE) {
        int w = tsub_wait(t, task);
        if (t->flags & TSUB_F_LOCKED)
            release_lock(t, task);
        // The lock is released before this second scan. It may still return TSUB_NO_CHANGE if the
        // wait ended without a change on these tags.
        return w == TSUB_OK ? tsub_deliver_changes(t, task) : w;
    }
    if (t->flags & TSUB_F_LOCKED)
        release_lock(t, task);
    return r;
}

// Waits until a tag has changed but calls no subscriber. A change found at once is marked again
// with qvk_mark instead of being delivered, and the wait is skipped.
int tsub_wait_change(TagSubTable* t, int task) {
    if (!t)
        return TSUB_BAD_ARG;
    bool nested = in_callback(t);
    TagSubEntry* saved_pos = t->scan_pos;
    TagSubEntry* saved_last = t->last_returned;
    int r = sync(t, t->first, false);
    if (r != TSUB_OK)
        return r;
    bool took = !(t->flags & TSUB_F_LOCKED);
    if (took)
        take_lock(t, task);
    RtValueBlock v;
    prepare_block(t, &v);
    TagSubEntry* e = nullptr;
    r = tsub_next_changed(t, task, 0, &e, &v);
    if (r == TSUB_NO_CHANGE)
        r = tsub_wait(t, task);
    else if (r == TSUB_OK && qvk_mark(task, &e->tag, 1) == -1)
        r = TSUB_RT_FAILED;
    if (took)
        release_lock(t, task);
    if (nested) {
        t->scan_pos = saved_pos;
        t->last_returned = saved_last;
        sync(t, t->first, true);
    }
    return r;
}

int tsub_mark_all(TagSubTable* t, int task) {
    if (!t)
        return TSUB_BAD_ARG;
    // The kernel call works on the arrays, so entries added or removed since the last use must be
    // mirrored first.
    int r = sync(t, t->first, false);
    if (r != TSUB_OK)
        return r;
    return apply(t, task, OP_MARK);
}
