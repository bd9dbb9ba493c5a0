// Tests of the tag value subscription table over the simulated real-time
// database and the recording test host.
#include "graphics/tsub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testhost.h"

namespace {

// The reader side and the writer side use different task numbers. Lock depths and change marks are
// checked for kTask, while write_i16 and write_text go through kWriter, so the tests see changes
// made by another task.
const int kTask = 3;
const int kWriter = 4;

// Tables of the simulated database: 1 analog (8), 2 message (2), 3 type 5
// (2), 4 long (1).
TagId A(uint16_t i) {
    return tagid_make(1, i);
}
TagId M(uint16_t i) {
    return tagid_make(2, i);
}
TagId B(uint16_t i) {
    return tagid_make(3, i);
}

// What the callbacks saw.
struct Seen {
    uint32_t word;    // the subscriber's first word
    TagId tag;        // its entry's tag
    std::string text; // the value as text (i16 in decimal for numbers)
};
// Filled by on_change in call order, so comparing it also checks the delivery order. Tests that
// deliver more than once clear it in between, or the earlier calls would still be in it.
std::vector<Seen> g_seen;

// Actions a callback takes, by the first word of the subscriber calling.
TagSubTable* g_table;
// on_change sets it back to null after the removal, so a later delivery to word 100 does not
// unsubscribe the same subscriber twice.
TagSubscriber* g_victim;     // unsubscribed by the subscriber with word 100
std::vector<int> g_refusals; // results of calls a callback tries

// The text is built from the stored length and not up to a terminator, so a wrong length shows up
// as a wrong string. A null text pointer becomes "(null)", which keeps it apart from an empty
// text.
std::string value_text(const TagSubEntry* e, const RtValueBlock* v) {
    if (e->type == QVK_MESSAGE || e->type == QVK_BLOCK)
        return v->msg.text ? std::string(v->msg.text, v->msg.length) : "(null)";
    return std::to_string(v->i16);
}

// The call is recorded before any action is taken, so a subscriber that removes itself or another
// one still appears in g_seen. A subscriber without words is recorded as word 0.
void on_change(TagSubEntry* e, RtValueBlock* v, int count, uint32_t* words) {
    uint32_t w = count > 0 ? words[0] : 0;
    g_seen.push_back({w, e->tag, value_text(e, v)});
    if (w == 100 && g_victim) {
        EXPECT_EQ(tsub_unsubscribe(g_table, g_victim), 0);
        g_victim = nullptr;
    }
    if (w == 101) { // unsubscribes itself
        // The callback is handed the entry and not the subscriber, so it has to find itself in the
        // entry's list by its first word.
        for (TagSubscriber* s = e->first; s; s = s->entry_next)
            if (s->word_count && s->words[0] == 101) {
                EXPECT_EQ(tsub_unsubscribe(g_table, s), 0);
                // Leaving at once matters: the loop step would otherwise read entry_next from the
                // subscriber that has just been unsubscribed.
                break;
            }
    }
    if (w == 200) { // everything that must refuse inside a callback
        // Valid output arguments for tsub_next_changed, so that its refusal can't come from the
        // null checks that answer TSUB_BAD_ARG.
        RtValueBlock b{};
        TagSubEntry* out = nullptr;
        // The results keep the order of the calls, so the index printed by a failing check in
        // CallbacksCannotReenterTheReaders names the call: 0 is tsub_free, 5 is tsub_next_changed,
        // 8 is tsub_wait_change.
        g_refusals = {tsub_free(g_table),
                      tsub_set_text_capacity(g_table, 200),
                      tsub_read_and_deliver(g_table, kTask),
                      tsub_read_entry(g_table, kTask, e),
                      tsub_read_subscriber(g_table, kTask, e->first),
                      tsub_next_changed(g_table, kTask, 0, &out, &b),
                      tsub_deliver_changes(g_table, kTask),
                      tsub_wait_and_deliver(g_table, kTask),
                      tsub_wait_change(g_table, kTask)};
    }
}

// Returns the result of qvk_write, 0 on success. The block is zeroed first, so no stray bytes are
// handed over next to the number.
int write_i16(TagId t, int16_t value) {
    RtValueBlock v{};
    v.i16 = value;
    return qvk_write(kWriter, &t, 1, &v);
}

// The length leaves out the terminator, and an empty string gives length 0 with a non-null
// pointer. rest_fill goes into each of the rest bytes, which the tests of type 5 read back. The
// const_cast is needed because the block's text pointer is not const.
int write_text(TagId t, const char* text, uint8_t rest_fill = 0) {
    RtValueBlock v{};
    v.msg.text = const_cast<char*>(text);
    v.msg.length = (uint16_t)strlen(text);
    memset(v.rest, rest_fill, sizeof v.rest);
    return qvk_write(kWriter, &t, 1, &v);
}

// Each test gets a newly started database, an empty table and cleared callback records. The host's
// read hooks are given no answer here, so a test that needs a successful read sets one itself.
class Tsub : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        qvk_sim_start();
        ASSERT_EQ(qvk_sim_add_table(1, QVK_ANALOG, 8), 0);
        ASSERT_EQ(qvk_sim_add_table(2, QVK_MESSAGE, 2), 0);
        ASSERT_EQ(qvk_sim_add_table(3, QVK_BLOCK, 2), 0);
        ASSERT_EQ(qvk_sim_add_table(4, QVK_LONG, 1), 0);
        ASSERT_EQ(tsub_create(&table_), 0);
        // The callbacks are plain functions without access to the fixture, so they reach the table
        // through this global. A test that delivers from a table of its own has to redirect it.
        g_table = table_;
        g_seen.clear();
        g_victim = nullptr;
        g_refusals.clear();
        // The host's last-error hook answers as the kernel would after a
        // scan that found nothing.
        testhost_set_default("host_rt_last_error", QVK_ERR_NO_CHANGE);
    }
    // The table is freed while the database is still running, and the lock depth is read before
    // the database stops. Every test thereby also checks that the reading task holds no lock at
    // its end.
    void TearDown() override {
        if (table_) {
            EXPECT_EQ(tsub_free(table_), 0);
        }
        EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
        qvk_sim_stop();
    }
    // Passing the address of the local word is enough because the table copies the words. A
    // refused subscription is reported as a failure but does not stop the test, and the caller
    // then gets a null pointer.
    TagSubscriber* sub(TagId t, uint32_t word, int32_t priority = 0) {
        TagSubscriber* s = nullptr;
        EXPECT_EQ(tsub_subscribe_ex(table_, &t, on_change, 1, &word, priority, &s), 0);
        return s;
    }
    std::vector<uint32_t> words_seen() const {
        std::vector<uint32_t> w;
        for (const Seen& s : g_seen)
            w.push_back(s.word);
        return w;
    }
    TagSubTable* table_ = nullptr;
};

} // namespace

// With no entries, both readers succeed without asking the host at all. The counts can be compared
// with 0 because SetUp resets the test host.
TEST_F(Tsub, EmptyTableReadsWithoutAnyCall) {
    EXPECT_EQ(tsub_read_and_deliver(table_, kTask), 0);
    EXPECT_EQ(tsub_read_all(table_, kTask), 0);
    EXPECT_EQ(testhost_count("host_rt_read"), 0);
    EXPECT_EQ(testhost_count("host_rt_read_anim"), 0);
    EXPECT_EQ(testhost_count("host_rt_last_error"), 0);
}

TEST_F(Tsub, CreateAndSettings) {
    EXPECT_EQ(tsub_create(nullptr), TSUB_BAD_ARG);
    EXPECT_EQ(tsub_text_capacity(table_), 80);
    // 80 acts as the lower bound of the capacity: asking for 10 gives 80, while asking for 300
    // gives 300.
    TagSubTable* small = tsub_create_sized(10);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(tsub_text_capacity(small), 80);
    EXPECT_EQ(tsub_free(small), 0);
    TagSubTable* big = tsub_create_sized(300);
    EXPECT_EQ(tsub_text_capacity(big), 300);
    EXPECT_EQ(tsub_free(big), 0);
    EXPECT_EQ(tsub_set_text_capacity(table_, 120), 0);
    EXPECT_EQ(tsub_text_capacity(table_), 120);
    // Only 0 and 1 are used as modes in these tests; 2 is refused. Mode 1 is kept in the table's
    // flags as TSUB_F_BY_PRIORITY.
    EXPECT_EQ(tsub_set_delivery_mode(table_, 2), TSUB_BAD_ARG);
    EXPECT_EQ(tsub_set_delivery_mode(table_, 1), 0);
    EXPECT_TRUE(table_->flags & TSUB_F_BY_PRIORITY);
    auto match = [](uint32_t, uint32_t) { return 0; };
    EXPECT_EQ(tsub_set_key_matcher(table_, match), 0);
    TsubKeyMatchFn got = nullptr;
    EXPECT_EQ(tsub_get_key_matcher(table_, &got), 0);
    // A lambda without captures converts to a plain function pointer. The cast makes the same
    // conversion again, so both sides are the same address.
    EXPECT_EQ(got, (TsubKeyMatchFn)match);
    EXPECT_EQ(tsub_key_matcher(nullptr), nullptr);
    EXPECT_EQ(tsub_free(nullptr), TSUB_BAD_ARG);
    EXPECT_EQ(tsub_text_capacity(nullptr), 0);
}

TEST_F(Tsub, SubscribeRefusals) {
    struct Case {
        TagId tag;
        bool callback;
        int result;
    } cases[] = {
        {tagid_make(0xFFFF, 0), true, TSUB_BAD_TAG}, // unresolved
        {tagid_make(0xFFFF, 7), true, TSUB_BAD_TAG},
        {tagid_make(9, 0), true, TSUB_BAD_TAG}, // the kernel knows no type
        {tagid_make(1, 8), true, TSUB_BAD_TAG}, // beyond the table
        {A(0), false, TSUB_BAD_ARG},
    };
    for (const Case& c : cases) {
        // Starts as a bogus non-null pointer, so the check after the call proves that a refused
        // subscription writes null to the output.
        TagSubscriber* s = reinterpret_cast<TagSubscriber*>(1);
        EXPECT_EQ(tsub_subscribe(table_, &c.tag, c.callback ? on_change : nullptr, &s), c.result)
            << std::hex << c.tag;
        EXPECT_EQ(s, nullptr);
    }
    TagSubscriber* s = nullptr;
    TagId t = A(0);
    EXPECT_EQ(tsub_subscribe(nullptr, &t, on_change, &s), TSUB_BAD_ARG);
    EXPECT_EQ(tsub_subscribe(table_, nullptr, on_change, &s), TSUB_BAD_ARG);
    // Refused subscriptions must leave neither an entry in the list nor a node in the tree.
    EXPECT_EQ(table_->count, 0);
    EXPECT_EQ(table_->tree->count, 0u);
}

TEST_F(Tsub, TwoSubscribersOneEntry) {
    TagSubscriber* s1 = sub(A(1), 1);
    TagSubscriber* s2 = sub(A(1), 2);
    TagSubscriber* s3 = sub(A(2), 3);
    EXPECT_EQ(table_->count, 2);
    TagId t = A(1);
    TagSubEntry* e = nullptr;
    ASSERT_EQ(tsub_find(table_, &t, &e), 0);
    // Both subscribers have priority 0, and equal priorities keep the order of subscription, so s1
    // stays ahead of s2.
    EXPECT_EQ(e->first, s1);
    EXPECT_EQ(s1->entry_next, s2);
    EXPECT_EQ(e->type, QVK_ANALOG);
    EXPECT_EQ(tsub_unsubscribe(table_, s1), 0);
    // The entry outlives its first subscriber and is still the same object. It goes only with s2,
    // the last one on the tag.
    EXPECT_EQ(tsub_lookup(table_, &t), e);
    EXPECT_EQ(tsub_unsubscribe(table_, s2), 0);
    EXPECT_EQ(tsub_lookup(table_, &t), nullptr);
    EXPECT_EQ(tsub_find(table_, &t, &e), TSUB_NOT_FOUND);
    EXPECT_EQ(table_->count, 1);
    EXPECT_EQ(tsub_unsubscribe(table_, s3), 0);
    // Removing the last subscriber has to empty the entry list, the priority list and the tree
    // together; a pointer left in one of them would refer to a removed object.
    EXPECT_EQ(table_->count, 0);
    EXPECT_EQ(table_->first, nullptr);
    EXPECT_EQ(table_->prio_first, nullptr);
    EXPECT_EQ(table_->tree->count, 0u);
    // A subscriber of another table is refused.
    TagSubTable* other = nullptr;
    ASSERT_EQ(tsub_create(&other), 0);
    TagSubscriber* s4 = sub(A(1), 4);
    // The tag is valid and s4 is a live subscriber, so the refusal comes from the table alone. s4
    // stays in table_ and is released when TearDown frees that table.
    EXPECT_EQ(tsub_unsubscribe(other, s4), TSUB_BAD_ARG);
    EXPECT_EQ(tsub_free(other), 0);
}

TEST_F(Tsub, ManyTagsAreFoundThroughTheTree) {
    // Subscribed out of order, across the tree's rebuild at 255 entries.
    std::vector<TagId> tags;
    // 7919 and 300 have no common factor, so the indexes are a permutation of 0 to 299 without
    // duplicates. 7919 % 300 is 119, which gives 0, 119, 238, 57 and so on.
    for (uint16_t i = 0; i < 300; i++)
        tags.push_back(tagid_make(5, (uint16_t)((i * 7919) % 300)));
    ASSERT_EQ(qvk_sim_add_table(5, QVK_ANALOG, 300), 0);
    for (TagId t : tags)
        sub(t, 1);
    EXPECT_EQ(table_->count, 300);
    EXPECT_EQ(table_->tree->count, 300u);
    for (TagId t : tags) {
        TagSubEntry* e = tsub_lookup(table_, &t);
        ASSERT_NE(e, nullptr) << std::hex << t;
        EXPECT_EQ(e->tag, t);
    }
    // Subscribing again adds no entry.
    sub(tags[17], 2);
    EXPECT_EQ(table_->count, 300);
    // Entries leave the tree with their last subscriber.
    for (size_t i = 0; i < 100; i++)
        ASSERT_EQ(tsub_unsubscribe(table_, tsub_lookup(table_, &tags[i])->first), 0);
    // One subscriber was removed from each of the first 100 tags, but tags[17] had two and keeps
    // its entry. So 99 entries go, and 300 - 99 = 201 are left.
    EXPECT_EQ(table_->count, 201);
    EXPECT_EQ(table_->tree->count, 201u);
    EXPECT_NE(tsub_lookup(table_, &tags[17]), nullptr); // its second subscriber is left
    EXPECT_EQ(tsub_lookup(table_, &tags[18]), nullptr);
}

TEST_F(Tsub, PriorityDeliveryOrder) {
    // The host answers success without delivering any values, so this test checks the order of the
    // calls and not what they carry.
    testhost_set_default("host_rt_read", 0);
    ASSERT_EQ(tsub_set_delivery_mode(table_, 1), 0);
    sub(A(1), 51, 5);
    sub(A(2), 0, 0);
    sub(A(1), 52, 5);
    sub(A(3), 2, 2);
    ASSERT_EQ(tsub_read_and_deliver(table_, kTask), 0);
    // In mode 1 the priorities decide across the entries: 0, 2, 5, 5 belong to words 0, 2, 51, 52.
    // The two with priority 5 keep their order of subscription.
    EXPECT_EQ(words_seen(), (std::vector<uint32_t>{0, 2, 51, 52}));
    // Entry by entry, in order of first subscription.
    g_seen.clear();
    ASSERT_EQ(tsub_set_delivery_mode(table_, 0), 0);
    ASSERT_EQ(tsub_read_and_deliver(table_, kTask), 0);
    // In mode 0 the entries come first: A(1) with 51 and 52, then A(2) with 0, then A(3) with 2.
    // The lower priorities of the later entries make no difference.
    EXPECT_EQ(words_seen(), (std::vector<uint32_t>{51, 52, 0, 2}));
    EXPECT_EQ(testhost_count("host_rt_read"), 2);
    // The hook's third argument is the number of tags. Four subscribers on three tags give 3, so a
    // tag with two subscribers is read once.
    EXPECT_EQ(testhost_last("host_rt_read").args[2], "3"); // one batch of three tags
}

TEST_F(Tsub, PriorityListOrderAndRepositioning) {
    // In the third case the priorities sort to -1, 0, 29, 29, 30, 40, which are words 2, 5, 0, 3,
    // 1, 4. Negative values sort first, and the two with 29 stay in the order they were
    // subscribed.
    struct Case {
        std::vector<int32_t> priorities; // subscribed in this order, words 0, 1, ...
        std::vector<uint32_t> order;     // the priority list by word
    } cases[] = {
        {{5, 0, 5, 2}, {1, 3, 0, 2}},
        {{0, 0, 0}, {0, 1, 2}},
        {{29, 30, -1, 29, 40, 0}, {2, 5, 0, 3, 1, 4}},
        {{3, 2, 1}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        TagSubTable* t = nullptr;
        ASSERT_EQ(tsub_create(&t), 0);
        for (size_t i = 0; i < c.priorities.size(); i++) {
            // The tags alternate between A(0) and A(1), so the table's priority list has to merge
            // the subscribers of two entries while each entry keeps a sorted list of its own.
            TagId tag = A((uint16_t)(i % 2));
            uint32_t w = (uint32_t)i;
            TagSubscriber* s = nullptr;
            ASSERT_EQ(tsub_subscribe_ex(t, &tag, on_change, 1, &w, c.priorities[i], &s), 0);
        }
        std::vector<uint32_t> got;
        for (TagSubscriber* s = t->prio_first; s; s = s->prio_next)
            got.push_back(s->words[0]);
        EXPECT_EQ(got, c.order);
        // Each entry's list is ascending too.
        for (TagSubEntry* e = t->first; e; e = e->next)
            for (TagSubscriber* s = e->first; s && s->entry_next; s = s->entry_next)
                EXPECT_LE(s->priority, s->entry_next->priority);
        EXPECT_EQ(tsub_free(t), 0);
    }
    // A new priority moves the subscriber in both lists.
    TagSubscriber* a = sub(A(0), 1, 1);
    TagSubscriber* b = sub(A(0), 2, 2);
    // Raising a from 1 to 3 moves it behind b, which has 2, in the table's priority list as well
    // as in the list of their common entry.
    ASSERT_EQ(tsub_set_priority(a, 3), 0);
    EXPECT_EQ(table_->prio_first, b);
    EXPECT_EQ(table_->prio_last, a);
    EXPECT_EQ(a->entry->first, b);
    // The anchors are indexed by priority. No subscriber with priority 1 is left, so that slot has
    // to be null, and slot 3 now points to a; a stale slot would still refer to a subscriber with
    // another priority.
    EXPECT_EQ(table_->anchors[1], nullptr);
    EXPECT_EQ(table_->anchors[3], a);
    int32_t p = 0;
    EXPECT_EQ(tsub_get_priority(a, &p), 0);
    EXPECT_EQ(p, 3);
}

TEST_F(Tsub, UnsubscribingInsideADeliveryIsSafe) {
    testhost_set_default("host_rt_read", 0);
    // The priorities rise in the order the entries were created, so both modes call in the same
    // order and can share the expected lists.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        g_seen.clear();
        TagSubTable* t = nullptr;
        ASSERT_EQ(tsub_create(&t), 0);
        // on_change unsubscribes through g_table, and a subscriber of t would be refused by any
        // other table.
        g_table = t;
        ASSERT_EQ(tsub_set_delivery_mode(t, mode), 0);
        TagId a = A(1), b = A(2), c = A(3);
        TagSubscriber* s = nullptr;
        uint32_t w[] = {100, 7, 8, 101, 9};
        ASSERT_EQ(tsub_subscribe_ex(t, &a, on_change, 1, &w[0], 1, &s), 0);
        // The subscriber with word 7 is stored as the victim. It has priority 2 and comes right
        // after word 100, so it is removed when it would have been the next one called.
        ASSERT_EQ(tsub_subscribe_ex(t, &a, on_change, 1, &w[1], 2, &g_victim), 0);
        ASSERT_EQ(tsub_subscribe_ex(t, &a, on_change, 1, &w[2], 3, &s), 0);
        ASSERT_EQ(tsub_subscribe_ex(t, &b, on_change, 1, &w[3], 4, &s), 0); // removes its entry
        ASSERT_EQ(tsub_subscribe_ex(t, &c, on_change, 1, &w[4], 5, &s), 0);
        ASSERT_EQ(tsub_read_and_deliver(t, kTask), 0);
        // Word 7 is missing because word 100 removed it before its turn. Word 101 is still seen,
        // since it records its call before it removes itself, and word 9 shows that the delivery
        // goes on after a whole entry has disappeared.
        EXPECT_EQ(words_seen(), (std::vector<uint32_t>{100, 8, 101, 9}));
        EXPECT_EQ(tsub_lookup(t, &b), nullptr);
        // A(1) still has words 100 and 8, and A(3) has word 9. A(2) lost its only subscriber and
        // its entry with it.
        EXPECT_EQ(t->count, 2);
        // The next delivery sees the table as it is now.
        g_seen.clear();
        ASSERT_EQ(tsub_read_and_deliver(t, kTask), 0);
        EXPECT_EQ(words_seen(), (std::vector<uint32_t>{100, 8, 9}));
        EXPECT_EQ(tsub_free(t), 0);
    }
    // The last t has been freed, so the global goes back to the fixture's table and does not keep
    // a dangling pointer.
    g_table = table_;
}

TEST_F(Tsub, CallbacksCannotReenterTheReaders) {
    testhost_set_default("host_rt_read", 0);
    sub(A(1), 200);
    ASSERT_EQ(tsub_read_and_deliver(table_, kTask), 0);
    ASSERT_EQ(g_refusals.size(), 9u);
    for (size_t i = 0; i < g_refusals.size(); i++)
        EXPECT_EQ(g_refusals[i], TSUB_BUSY) << i;
    // The flag behind the refusals has to be cleared once the delivery ends, or later reads from
    // outside a callback would be refused too.
    EXPECT_FALSE(table_->flags & TSUB_F_IN_CALLBACK);
}

TEST_F(Tsub, BatchReadUsesTheReadModeAndReportsFailure) {
    sub(A(1), 1);
    sub(M(0), 2);
    sub(B(0), 3);
    testhost_script("host_rt_read", -1);
    EXPECT_EQ(tsub_read_all(table_, kTask), TSUB_RT_FAILED);
    testhost_script("host_rt_read", 0);
    EXPECT_EQ(tsub_read_all(table_, kTask), 0);
    // tsub_read_all stores the values without calling anyone and leaves each subscriber marked as
    // pending.
    for (TagSubscriber* s = table_->prio_first; s; s = s->prio_next)
        EXPECT_EQ(s->pending, 1);
    ASSERT_EQ(tsub_use_anim_read(table_), 0);
    testhost_script("host_rt_read_anim", 0);
    EXPECT_EQ(tsub_read_all(table_, kTask), 0);
    // The count of 2 covers the failed and the successful plain read. It does not rise after the
    // switch, so the last read went through the other hook only.
    EXPECT_EQ(testhost_count("host_rt_read"), 2);
    EXPECT_EQ(testhost_count("host_rt_read_anim"), 1);
    EXPECT_EQ(testhost_last("host_rt_read_anim").args[0], std::to_string(kTask));
    // A table the kernel knows nothing of.
    qvk_sim_stop();
    // With the database stopped, the types of the tags can't be found, and the read fails with
    // TSUB_BAD_TYPE before a batch is delivered.
    EXPECT_EQ(tsub_read_all(table_, kTask), TSUB_BAD_TYPE);
    // Started again because TearDown asks the database for the lock depth and then stops it.
    qvk_sim_start();
}

TEST_F(Tsub, BatchReadLeavesNoTextPointingIntoItsBuffer) {
    // The host answers without filling: every block is as prepared (text in
    // the batch buffer, length 0), which is freed after the read.
    testhost_set_default("host_rt_read", 0);
    sub(M(0), 1);
    sub(B(0), 2);
    ASSERT_EQ(tsub_read_all(table_, kTask), 0);
    TagId m = M(0), b = B(0);
    TagSubEntry* em = tsub_lookup(table_, &m);
    TagSubEntry* eb = tsub_lookup(table_, &b);
    ASSERT_NE(em->value.message, nullptr);
    ASSERT_NE(eb->value.block, nullptr);
    // The address right after the structure shows that the text lies behind its header in the
    // entry's own block. A pointer into the freed batch buffer would fail here.
    EXPECT_EQ(em->value.message->text, reinterpret_cast<char*>(em->value.message + 1));
    EXPECT_EQ(eb->value.block->msg.text, reinterpret_cast<char*>(eb->value.block + 1));
    EXPECT_STREQ(em->value.message->text, "");
    EXPECT_STREQ(eb->value.block->msg.text, "");
}

TEST_F(Tsub, StoredTextsAreCopiesThatGrowOnlyWhenLonger) {
    ASSERT_EQ(tsub_set_delivery_mode(table_, 1), 0);
    sub(M(0), 1);
    sub(B(0), 2);
    TagId m = M(0), b = B(0);
    TagSubEntry* em = tsub_lookup(table_, &m);
    TagSubEntry* eb = tsub_lookup(table_, &b);
    // Lengths 5, 18, 4 and 0: the second text does not fit the block made for the first, while the
    // last two fit the block of 18 and must reuse it. A false in same_block makes no demand; the
    // addresses are then not compared.
    struct Step {
        const char* text;
        bool same_block; // the entry's block is reused
    } steps[] = {{"SHORT", false}, {"A MUCH LONGER TEXT", false}, {"TINY", true}, {"", true}};
    // The task's first call makes it known to the database.
    EXPECT_EQ(tsub_deliver_changes(table_, kTask), TSUB_NO_CHANGE);
    for (const Step& st : steps) {
        SCOPED_TRACE(st.text);
        // Taken before the writes, so they are the blocks the entries held after the previous
        // step. In the first step no value has been delivered yet.
        RtMessage* old_m = em->value.message;
        RtValueBlock* old_b = eb->value.block;
        ASSERT_EQ(write_text(M(0), st.text), 0);
        ASSERT_EQ(write_text(B(0), st.text, 0x5A), 0);
        g_seen.clear();
        ASSERT_EQ(tsub_deliver_changes(table_, kTask), 0);
        EXPECT_EQ(g_seen.size(), 2u);
        // The table's text buffer is the scan's scratch area: spoil it.
        memset(table_->text, '#', table_->text_capacity);
        EXPECT_STREQ(em->value.message->text, st.text);
        EXPECT_EQ(em->value.message->length, strlen(st.text));
        EXPECT_STREQ(eb->value.block->msg.text, st.text);
        EXPECT_EQ(eb->value.block->msg.length, strlen(st.text));
        for (uint8_t r : eb->value.block->rest)
            EXPECT_EQ(r, 0x5A);
        if (st.same_block) {
            EXPECT_EQ(em->value.message, old_m);
            EXPECT_EQ(eb->value.block, old_b);
        }
        RtValueBlock v;
        ASSERT_EQ(tsub_get_entry_value(eb, &v), 0);
        EXPECT_EQ(std::string(v.msg.text, v.msg.length), st.text);
    }
    // Each delivery has used up the change marks of its step, so another scan without new writes
    // finds nothing.
    EXPECT_EQ(tsub_deliver_changes(table_, kTask), TSUB_NO_CHANGE);
}

TEST_F(Tsub, NextChangedAndTheLastError) {
    sub(A(1), 1);
    sub(A(2), 2);
    TagSubEntry* e = nullptr;
    RtValueBlock v{};
    struct Case {
        long error;
        int result;
    } cases[] = {{QVK_ERR_NO_CHANGE, TSUB_NO_CHANGE},
                 {QVK_ERR_NO_DATABASE, TSUB_RT_FAILED},
                 {-1, TSUB_RT_FAILED}};
    for (const Case& c : cases) {
        testhost_script("host_rt_last_error", c.error);
        // Nothing has been written, so the scan finds no change and the host's last error decides
        // the result. Only QVK_ERR_NO_CHANGE counts as an ordinary empty scan; the other codes are
        // failures.
        EXPECT_EQ(tsub_next_changed(table_, kTask, 0, &e, &v), c.result) << c.error;
        EXPECT_EQ(e, nullptr);
    }
    ASSERT_EQ(write_i16(A(2), 22), 0);
    ASSERT_EQ(write_i16(A(1), 11), 0);
    // The scan follows the order of the entries and not of the writes: A(1) is found first
    // although A(2) was written before it. The next call starts at position 1 and finds A(2).
    ASSERT_EQ(tsub_next_changed(table_, kTask, 0, &e, &v), 0);
    EXPECT_EQ(e->tag, A(1));
    EXPECT_EQ(v.i16, 11);
    ASSERT_EQ(tsub_next_changed(table_, kTask, 1, &e, &v), 0);
    EXPECT_EQ(e->tag, A(2));
    EXPECT_EQ(v.i16, 22);
    // The call before has already used up the change of A(2), so the same start position now finds
    // nothing.
    EXPECT_EQ(tsub_next_changed(table_, kTask, 1, &e, &v), TSUB_NO_CHANGE);
    EXPECT_EQ(tsub_next_changed(table_, kTask, 0, nullptr, &v), TSUB_BAD_ARG);
    EXPECT_EQ(tsub_next_changed(table_, kTask, 0, &e, nullptr), TSUB_BAD_ARG);
}

TEST_F(Tsub, DeliverChangesByEntryAndByPriority) {
    sub(A(1), 1, 9);
    sub(A(2), 2, 1);
    // This first scan also introduces the task to the database, which has to happen before the
    // writes if they are to be marked as changes for it.
    EXPECT_EQ(tsub_deliver_changes(table_, kTask), TSUB_NO_CHANGE);
    ASSERT_EQ(write_i16(A(1), 5), 0);
    ASSERT_EQ(write_i16(A(2), 6), 0);
    ASSERT_EQ(tsub_deliver_changes(table_, kTask), 0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].word, 1u); // mode 0: in scan order
    EXPECT_EQ(g_seen[0].text, "5");
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
    g_seen.clear();
    ASSERT_EQ(tsub_set_delivery_mode(table_, 1), 0);
    ASSERT_EQ(write_i16(A(1), 7), 0);
    ASSERT_EQ(write_i16(A(2), 8), 0);
    ASSERT_EQ(tsub_deliver_changes(table_, kTask), 0);
    ASSERT_EQ(g_seen.size(), 2u);
    // A(2) has priority 1 and A(1) has 9, so the order is the reverse of the one in mode 0, where
    // A(1) came first as the older entry.
    EXPECT_EQ(g_seen[0].word, 2u); // mode 1: by priority, from the stored values
    EXPECT_EQ(g_seen[0].text, "8");
    EXPECT_EQ(g_seen[1].text, "7");
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
    TagId t = A(1);
    EXPECT_EQ(tsub_lookup(table_, &t)->value.i16, 7);
    // An entry whose type is not known yet asks the kernel under the lock.
    tsub_lookup(table_, &t)->type = -1;
    ASSERT_EQ(write_i16(A(1), 9), 0);
    ASSERT_EQ(tsub_deliver_changes(table_, kTask), 0);
    // The type that was forced to -1 has been found again and kept in the entry, and the new value
    // was stored by that type.
    EXPECT_EQ(tsub_lookup(table_, &t)->type, QVK_ANALOG);
    EXPECT_EQ(tsub_lookup(table_, &t)->value.i16, 9);
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
}

TEST_F(Tsub, SingleReads) {
    TagSubscriber* s1 = sub(A(1), 1);
    sub(A(1), 2);
    testhost_script("host_rt_read", 0);
    // Reading an entry calls both of its subscribers, whereas reading a single subscriber of the
    // same entry calls just that one.
    ASSERT_EQ(tsub_read_entry(table_, kTask, s1->entry), 0);
    EXPECT_EQ(words_seen(), (std::vector<uint32_t>{1, 2}));
    g_seen.clear();
    testhost_script("host_rt_read", 0);
    ASSERT_EQ(tsub_read_subscriber(table_, kTask, s1), 0);
    EXPECT_EQ(words_seen(), (std::vector<uint32_t>{1}));
    testhost_script("host_rt_read", -1);
    EXPECT_EQ(tsub_read_subscriber(table_, kTask, s1), TSUB_RT_FAILED);
    EXPECT_EQ(testhost_last("host_rt_read").args[2], "1");
}

TEST_F(Tsub, WaitWakesOnAWriterThread) {
    sub(A(1), 1);
    sub(A(2), 2);
    // The limit has to outlast the writer's 50 ms sleep, or the wait would end with
    // TSUB_RT_FAILED.
    qvk_sim_set_wait_timeout(5000);
    std::thread writer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        write_i16(A(2), 77);
    });
    // A fatal check here would return before the join on failure, and destroying a thread that is
    // still joinable ends the whole program.
    EXPECT_EQ(tsub_wait_and_deliver(table_, kTask), 0);
    writer.join();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].word, 2u);
    EXPECT_EQ(g_seen[0].text, "77");
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
    EXPECT_FALSE(table_->flags & TSUB_F_LOCKED);
}

TEST_F(Tsub, WaitsReleaseTheLockOnEveryPath) {
    sub(A(1), 1);
    // A short limit, because the next three waits have no change to find and must run into the
    // timeout.
    qvk_sim_set_wait_timeout(20);
    EXPECT_EQ(tsub_wait(table_, kTask), TSUB_RT_FAILED); // timeout
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
    EXPECT_EQ(tsub_wait_and_deliver(table_, kTask), TSUB_RT_FAILED);
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
    EXPECT_EQ(tsub_wait_change(table_, kTask), TSUB_RT_FAILED);
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
    // A change already there: found, left marked for the next delivery.
    ASSERT_EQ(write_i16(A(1), 3), 0);
    // Unlike the delivering wait, this one only reports that there is a change. The mark stays
    // set, so tsub_wait_and_deliver can pick up the same change and call the subscriber.
    EXPECT_EQ(tsub_wait_change(table_, kTask), 0);
    EXPECT_EQ(qvk_sim_changed(kTask, A(1)), 1);
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
    EXPECT_EQ(tsub_wait_and_deliver(table_, kTask), 0);
    EXPECT_EQ(words_seen(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(qvk_sim_lock_depth(kTask), 0);
    // Without a database every kernel step fails, the lock flag is cleared.
    qvk_sim_stop();
    EXPECT_EQ(tsub_wait(table_, kTask), TSUB_RT_FAILED);
    EXPECT_FALSE(table_->flags & TSUB_F_LOCKED);
    EXPECT_EQ(tsub_mark_all(table_, kTask), TSUB_RT_FAILED);
    qvk_sim_start();
}

TEST_F(Tsub, MarkAllMarksEveryTag) {
    sub(A(1), 1);
    sub(A(5), 2);
    ASSERT_EQ(tsub_mark_all(table_, kTask), 0);
    EXPECT_EQ(qvk_sim_changed(kTask, A(1)), 1);
    EXPECT_EQ(qvk_sim_changed(kTask, A(5)), 1);
    // A(2) exists in the database but has no subscriber here, so marking the table's tags must
    // leave it alone.
    EXPECT_EQ(qvk_sim_changed(kTask, A(2)), 0);
    ASSERT_EQ(tsub_deliver_changes(table_, kTask), 0);
    // Both subscribers are called although nothing was written: a mark alone is enough for a
    // delivery.
    EXPECT_EQ(words_seen(), (std::vector<uint32_t>{1, 2}));
}

TEST_F(Tsub, UnsubscribeMatching) {
    // Static, so that the release lambda can use it without a capture and still convert to a plain
    // function pointer. It is cleared because its contents would survive a repeated run of the
    // test.
    static std::vector<uint32_t> released;
    released.clear();
    auto other = [](TagSubEntry*, RtValueBlock*, int, uint32_t*) {};
    auto release = [](TagSubEntry* e, int count, uint32_t* words) {
        EXPECT_EQ(e, nullptr);
        released.push_back(count ? words[0] : 0);
    };
    // A null tag, a null callback or key 0 sets no condition, and the conditions given must all
    // hold. Filtering by callback alone removes 1, 2 and 4 and leaves 3, which has the other
    // callback. Tag, callback and key 7 together remove only word 2.
    struct Case {
        bool by_tag;
        bool by_callback;
        uint32_t key;
        bool matcher;
        std::vector<uint32_t> left; // words of the subscribers left, priority order
    } cases[] = {
        {false, false, 0, false, {}},      {true, false, 0, false, {3, 4}},
        {false, true, 0, false, {3}},      {false, false, 7, false, {1, 3, 4}},
        {false, false, 7, true, {}}, // the matcher says every key matches
        {true, true, 7, false, {1, 3, 4}},
    };
    for (const Case& c : cases) {
        TagSubTable* t = nullptr;
        ASSERT_EQ(tsub_create(&t), 0);
        if (c.matcher)
            tsub_put_key_matcher(t, [](uint32_t, uint32_t) { return 0; });
        TagId a = A(1), b = A(2);
        uint32_t w[] = {1, 2, 3, 4};
        TagSubscriber* s[4];
        ASSERT_EQ(tsub_subscribe_ex(t, &a, on_change, 1, &w[0], 1, &s[0]), 0);
        ASSERT_EQ(tsub_subscribe_ex(t, &a, on_change, 1, &w[1], 2, &s[1]), 0);
        ASSERT_EQ(tsub_subscribe_ex(t, &b, other, 1, &w[2], 3, &s[2]), 0);
        ASSERT_EQ(tsub_subscribe_ex(t, &b, on_change, 1, &w[3], 4, &s[3]), 0);
        // Only word 2 gets a key. Without a matcher, key 7 therefore selects that one subscriber.
        tsub_set_key(s[1], 7);
        for (TagSubscriber* x : s)
            tsub_set_release(x, release);
        ASSERT_EQ(tsub_unsubscribe_matching(t, c.by_tag ? &a : nullptr,
                                            c.by_callback ? on_change : nullptr, c.key),
                  0);
        std::vector<uint32_t> left;
        for (TagSubscriber* x = t->prio_first; x; x = x->prio_next)
            left.push_back(x->words[0]);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(tsub_free(t), 0);
    }
    TagId absent = A(6);
    EXPECT_EQ(tsub_unsubscribe_matching(table_, &absent, nullptr, 0), TSUB_NOT_FOUND);
    // Six cases with four subscribers each make 24 calls. In the second case, for example, two
    // come from unsubscribing and two from freeing the table.
    EXPECT_EQ(released.size(), 4u * 6u); // unsubscribed or freed, each once
}

TEST_F(Tsub, WordsKeysAndReleaseOfASubscriber) {
    uint32_t words[] = {10, 20, 30};
    TagSubscriber* s = nullptr;
    TagId t = A(3);
    ASSERT_EQ(tsub_subscribe_ex(table_, &t, on_change, 3, words, 4, &s), 0);
    words[0] = 99; // copied
    uint32_t* got = nullptr;
    EXPECT_EQ(tsub_get_words(s, &got), 3);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got[0], 10u);
    // Setting a count of 0 drops the three words; afterwards the getter reports 0 and hands out a
    // null pointer.
    EXPECT_EQ(tsub_set_words(s, 0, nullptr), 0);
    got = nullptr;
    EXPECT_EQ(tsub_get_words(s, &got), 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(tsub_set_release(s, nullptr), TSUB_BAD_ARG);
    uint32_t key = 1;
    EXPECT_EQ(tsub_set_key(s, 5), 0);
    EXPECT_EQ(tsub_get_key(s, &key), 0);
    EXPECT_EQ(key, 5u);
    TagId copy = 0;
    EXPECT_EQ(tsub_copy_tag_id(&t, &copy), 0);
    EXPECT_EQ(copy, t);
    EXPECT_EQ(tsub_tag_id_value(nullptr), 0u);
    EXPECT_EQ(tsub_tag_id_value(&t), t);
    // Failing to store the words undoes the subscription.
    TagSubscriber* s2 = reinterpret_cast<TagSubscriber*>(1);
    TagId u = A(4);
    // Two words are announced but the pointer is null. The entry for A(4) must not remain, the
    // output becomes null, and the count of 1 is the entry of A(3) from the start of the test.
    EXPECT_EQ(tsub_subscribe_ex(table_, &u, on_change, 2, nullptr, 0, &s2), TSUB_BAD_ARG);
    EXPECT_EQ(s2, nullptr);
    EXPECT_EQ(tsub_lookup(table_, &u), nullptr);
    EXPECT_EQ(table_->count, 1);
}

TEST_F(Tsub, EntryValueOfAnUnknownType) {
    TagSubEntry e{};
    e.type = -1;
    RtValueBlock v;
    // Filled with a non-zero pattern, so the comparison below shows that the getter clears the
    // block even when it fails.
    memset(&v, 0x77, sizeof v);
    EXPECT_EQ(tsub_get_entry_value(&e, &v), TSUB_BAD_TYPE);
    RtValueBlock zero{};
    EXPECT_EQ(memcmp(&v, &zero, sizeof v), 0);
    // A message entry that has not received a value is no error: the getter succeeds with a null
    // text and length 0, so callers have to check the pointer before they use the text.
    e.type = QVK_MESSAGE; // no text yet
    EXPECT_EQ(tsub_get_entry_value(&e, &v), 0);
    EXPECT_EQ(v.msg.text, nullptr);
    EXPECT_EQ(v.msg.length, 0);
}
