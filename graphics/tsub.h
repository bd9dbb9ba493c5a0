// tsub: the tag value subscription table.
//
// A TagSubTable collects the tags whose values a set of consumers follow:
// one entry per distinct TagId, holding the tag's type and its last value,
// and per entry a list of subscribers, each with a change callback, caller
// words, a match key and a priority.  The table reads the current values of
// all its tags in one batch through the host's real-time read hook, scans
// for changed tags through the kernel (outside/qvkernel/qvk.h), and hands
// each value to the subscribers, either entry by entry (delivery mode 0) or
// across the whole table in ascending priority (mode 1; first come first
// among equal priorities).
//
// The table may be re-entered from its own callbacks: a callback may
// unsubscribe itself, the next subscriber or any other, and subscribe new
// ones.  While a callback runs, tsub_free, tsub_set_text_capacity and the
// reading and delivering operations refuse with TSUB_BUSY.  A table belongs
// to one thread.
//
// Result codes of every operation (TSUB_*):
//    0 success
//   -2 bad argument (null table, entry, subscriber, output or function)
//   -3 unusable tag (table half 0xFFFF, or the kernel gives no type)
//   -4 out of memory
//   -5 tag not in the table
//   -6 refused: a subscriber callback of this table is running
//   -7 the host read or a kernel call failed
//   -8 no type information for a tag, or a value of an unknown type
//   -9 no changed tag
#pragma once

#include <cstdint>

#include "base/tagname.h"
#include "graphics/tagtree.h"
#include "outside/qvkernel/qvk.h"

enum {
    TSUB_OK = 0,
    TSUB_BAD_ARG = -2,   // a required argument is null
    TSUB_BAD_TAG = -3,   // unresolved tag, or the kernel gives no type
    TSUB_NO_MEMORY = -4, // out of memory
    TSUB_NOT_FOUND = -5, // tag not in the table
    TSUB_BUSY = -6,      // a subscriber callback of this table is running
    TSUB_RT_FAILED = -7, // the host read or a kernel call failed
    TSUB_BAD_TYPE = -8,  // no type information, or a value of an unknown type
    TSUB_NO_CHANGE = -9, // no changed tag
};

enum {
    TSUB_TEXT_DEFAULT = 80, // text capacity of a new table (and the least of tsub_create_sized)
    TSUB_ANCHORS = 30,      // priorities 0..29 have an insertion anchor
};

// Table flags.
enum {
    TSUB_F_LOCKED = 0x01,      // the table holds the kernel's database lock
    TSUB_F_IN_CALLBACK = 0x02, // a subscriber callback is running
    TSUB_F_BY_PRIORITY = 0x04, // delivery mode 1
    TSUB_F_STALE = 0x08,       // the arrays do not mirror the entry list
    TSUB_F_ANIM_READ = 0x10,   // read mode 1: batch reads use host_rt_read_anim
};

struct TagSubTable;
struct TagSubEntry;
struct TagSubscriber;

// A subscriber's change callback: the entry, the tag's value, the word
// count and the words.
typedef void (*TsubChangeFn)(TagSubEntry* entry, RtValueBlock* value, int count, uint32_t* words);
// A subscriber's release callback, called when it is unsubscribed or its
// table freed (entry null).
typedef void (*TsubReleaseFn)(TagSubEntry* entry, int count, uint32_t* words);
// The key-match function: (subscriber key, given key); 0 means "match".
typedef int (*TsubKeyMatchFn)(uint32_t subscriber_key, uint32_t given_key);

// One subscriber (one zero-filled block).
struct TagSubscriber {
    uint16_t word_count;       // number of caller words
    uint32_t* words;           // the caller words (owned), or null
    uint32_t key;              // match key
    int32_t priority;          // delivery priority, lower first
    uint16_t pending;          // a value waits to be delivered
    TagSubEntry* entry;        // its entry, null while detached
    TsubChangeFn change;       // change callback
    TsubReleaseFn release;     // release callback, or null
    TagSubscriber* prio_prev;  // previous in the table's priority list
    TagSubscriber* prio_next;  // next in the table's priority list
    TagSubscriber* entry_prev; // previous in the entry's list
    TagSubscriber* entry_next; // next in the entry's list
};

// One tag of the table (one zero-filled block).  The TagId comes first: the
// tree compares the first four bytes of two entries.
struct TagSubEntry {
    TagId tag;    // the tag
    int16_t type; // tag type (QVK_DIGITAL ...), -1 until known
    union {
        int16_t i16;         // types 0 and 1
        double f64;          // type 2
        int32_t i32;         // type 4
        RtMessage* message;  // type 3: message block (text in its own tail), or null
        RtValueBlock* block; // type 5: copy of the value (text in its own tail), or null
    } value;                 // the last value
    TagSubscriber* first;    // subscribers in ascending priority
    TagSubTable* owner;      // owning table
    TagSubEntry* prev;       // previous entry
    TagSubEntry* next;       // next entry
};

// The table (one zero-filled block).
struct TagSubTable {
    int32_t count;                        // number of entries
    TagSubEntry* first;                   // entries in order of first subscription
    TagSubEntry* last;                    // last entry
    TagIdTree* tree;                      // the entries by TagId
    int32_t array_capacity;               // elements allocated in the arrays
    int32_t array_fill;                   // elements in use
    TagId* tags;                          // TagIds of the entries, for the kernel and the host
    TagSubEntry** entries;                // the entries, parallel to tags
    uint16_t text_capacity;               // text capacity of reads
    char* text;                           // text buffer of text_capacity + 1 bytes
    TagSubscriber* prio_first;            // the priority list
    TagSubscriber* prio_last;             // its tail
    TagSubscriber* anchors[TSUB_ANCHORS]; // per priority its last subscriber
    TsubKeyMatchFn key_match;             // key-match function, null: keys compare by value
    TagSubEntry* scan_pos;                // scan position of the change scan
    TagSubEntry* last_returned;           // entry the change scan returned last
    int32_t pos_index;                    // array index of the scan position
    TagSubscriber* walk_entry_next;       // saved next subscriber of an entry walk
    TagSubscriber* walk_prio_next;        // saved next subscriber of a priority walk
    TagSubEntry* walk_next_entry;         // saved next entry of an entry-list walk
    uint16_t flags;                       // TSUB_F_*
};

// ---- The table ---------------------------------------------------------------

// Makes a table (text capacity 80, read mode 0, delivery mode 0) into *out.
// 0, -2 (out null), -4.
int tsub_create(TagSubTable** out);
// Makes a table with a text capacity of at least 80; the table or null.
TagSubTable* tsub_create_sized(uint16_t text_capacity);
// Frees the arrays, every entry with its subscribers (their release
// callbacks are called) and values, the tree, the text buffer and the table.
// 0, -2, -6.
int tsub_free(TagSubTable* table);
// Replaces the text buffer when the capacity changes.  0, -2, -6, -4 (the
// table is left as it was).
int tsub_set_text_capacity(TagSubTable* table, uint16_t capacity);
// The text capacity; 0 for a null table.
int tsub_text_capacity(const TagSubTable* table);
// Batch reads go through host_rt_read_anim from now on.  0, -2.
int tsub_use_anim_read(TagSubTable* table);
// Delivery mode 0 (entry by entry) or 1 (by priority).  0, -2 (also for
// another mode).
int tsub_set_delivery_mode(TagSubTable* table, int mode);
// The key-match function into *out.  0, -2.
int tsub_get_key_matcher(const TagSubTable* table, TsubKeyMatchFn* out);
// Sets the key-match function (null: compare by value).  0, -2.
int tsub_put_key_matcher(TagSubTable* table, TsubKeyMatchFn fn);
// As tsub_put_key_matcher.
int tsub_set_key_matcher(TagSubTable* table, TsubKeyMatchFn fn);
// The key-match function; null for a null table.
TsubKeyMatchFn tsub_key_matcher(const TagSubTable* table);

// ---- Subscriptions -------------------------------------------------------------

// Subscribes change to *tag (priority 0, no words) into *out.  A tag not in
// the table yet gets an entry with its type from the kernel.  0, -2, -3, -4;
// a failure leaves the table as it was and *out null.
int tsub_subscribe(TagSubTable* table, const TagId* tag, TsubChangeFn change, TagSubscriber** out);
// The same with count words (copied) and a priority.
int tsub_subscribe_ex(TagSubTable* table, const TagId* tag, TsubChangeFn change, int count,
                      const uint32_t* words, int32_t priority, TagSubscriber** out);
// Unsubscribes and frees a subscriber (its release callback is called with
// a null entry); an entry left without subscribers leaves the table.
// 0, -2 (null, or the subscriber is not of this table).
int tsub_unsubscribe(TagSubTable* table, TagSubscriber* sub);
// Unsubscribes every subscriber of *tag (of all tags when tag is null)
// whose callback is change (any when null) and whose key matches key (any
// when 0; through the key-match function, or by equality without one).
// 0, -2, -5 (tag not in the table).
int tsub_unsubscribe_matching(TagSubTable* table, const TagId* tag, TsubChangeFn change,
                              uint32_t key);
// The entry of *tag into *out.  0, -2, -5.
int tsub_find(const TagSubTable* table, const TagId* tag, TagSubEntry** out);
// The entry of *tag, or null.
TagSubEntry* tsub_lookup(const TagSubTable* table, const TagId* tag);

// ---- Subscribers ------------------------------------------------------------------

// The word count (-2 for a null subscriber); *words gets the array when
// there is one (words may be null).
int tsub_get_words(const TagSubscriber* sub, uint32_t** words);
// Replaces the words by a copy of count words (0: none).  0, -2, -4.
int tsub_set_words(TagSubscriber* sub, int count, const uint32_t* words);
int tsub_get_key(const TagSubscriber* sub, uint32_t* out);     // 0, -2
int tsub_set_key(TagSubscriber* sub, uint32_t key);            // 0, -2
int tsub_get_priority(const TagSubscriber* sub, int32_t* out); // 0, -2
// Sets the priority; an attached subscriber moves in both lists.  0, -2.
int tsub_set_priority(TagSubscriber* sub, int32_t priority);
int tsub_get_release(const TagSubscriber* sub, TsubReleaseFn* out); // 0, -2
// Sets the release callback; 0, -2 (also for a null function).
int tsub_set_release(TagSubscriber* sub, TsubReleaseFn fn);

// ---- Tag identifiers and values ------------------------------------------------------

// *dst = *src.  0, -2.
int tsub_copy_tag_id(const TagId* src, TagId* dst);
// *tag, or 0 for null.
TagId tsub_tag_id_value(const TagId* tag);
// Fills a value block from the entry (types 3 and 5: pointing at the
// entry's own text).  0, -2, -8 (type unknown; the block is zeroed).
int tsub_get_entry_value(const TagSubEntry* entry, RtValueBlock* value);

// ---- Reading and delivery; task is the caller's kernel task number --------------------

// Reads the values of all tags in one host call and stores them in the
// entries, marking their subscribers pending; delivers nothing.  The value
// blocks handed to the host lie one after another, each of the size the
// kernel reports for its table (at least one RtValueBlock, so that they
// form an RtValueBlock array); message and type-5 blocks point at text
// areas of the text capacity behind them.  Stored texts are copies.
// 0 (also for an empty table, without any call), -2, -4, -7, -8.
int tsub_read_all(TagSubTable* table, int task);
// tsub_read_all, then delivery of every entry's value (mode 0 entry by
// entry, mode 1 by priority).  0, -2, -4, -6, -7, -8.
int tsub_read_and_deliver(TagSubTable* table, int task);
// Reads one entry's tag (host_rt_read, the table's text buffer) and
// delivers the value to the entry's subscribers; the stored value is not
// changed.  0, -2, -6, -7.
int tsub_read_entry(TagSubTable* table, int task, TagSubEntry* entry);
// The same for one subscriber's tag, calling only that subscriber.
int tsub_read_subscriber(TagSubTable* table, int task, TagSubscriber* sub);
// The next changed tag: from the start (cont 0) or after the entry it
// returned last (cont 1); the entry into *out and its value into *value.
// 0, -2, -4, -6, -7 (kernel failure other than "no further change"), -9.
int tsub_next_changed(TagSubTable* table, int task, int cont, TagSubEntry** out,
                      RtValueBlock* value);
// Delivers every changed tag (mode 0 at once, mode 1 stored and then by
// priority, under the kernel lock).  0 when something was delivered; -9
// when nothing changed; -2, -4, -6, -7, -8.
int tsub_deliver_changes(TagSubTable* table, int task);
// Waits (kernel lock taken unless the table holds it) until an armed tag
// of the table changes.  0, -2, -4, -7.
int tsub_wait(TagSubTable* table, int task);
// Delivers the changes; when there were none, waits and delivers again.
// 0, -2, -4, -6, -7, -8, -9.
int tsub_wait_and_deliver(TagSubTable* table, int task);
// Waits until a tag of the table has changed, leaving it marked changed
// (a tag found changed at once is marked again for the next delivery).
// Inside a callback the scan refuses and the result is -6; the scan
// position is kept.  0, -2, -4, -6, -7 (also when the wait timed out).
int tsub_wait_change(TagSubTable* table, int task);
// Marks every tag of the table changed for the task.  0, -2, -4, -7.
int tsub_mark_all(TagSubTable* table, int task);
