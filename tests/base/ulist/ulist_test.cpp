// Tests of uList, uIterator, the typed lists and list copies.
#include "base/ulist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/base/uexception/uraise.h"

namespace {

// An item that counts its live instances and can be cloned (or refuse to).
struct Item : uObject {
    // Raised by both constructors and lowered by the destructor, so a leaked item leaves it above
    // zero and a double delete can push it below.
    static int live;
    std::string name;
    bool clonable = true;
    explicit Item(std::string n) : name(std::move(n)) { live++; }
    // The added quote makes clones visible in walk(): a clone of "A" prints as "A'", while a
    // shared item still prints as "A".
    Item(const Item& o) : uObject(o), name(o.name + "'"), clonable(o.clonable) { live++; }
    ~Item() override { live--; }
    // A null result stands for a clone that could not be made, which the copying list has to
    // handle.
    uObject* clone() const override { return clonable ? new Item(*this) : nullptr; }
};
int Item::live = 0;

// Joins the item names in walk order. The cast is unchecked and a null item would end the loop
// early, so use it only on lists of non-null Items. Running off either end must leave the iterator
// without a position.
std::string walk(const uList& l, bool backwards = false) {
    std::string out;
    uIterator it;
    for (uObject* o = backwards ? l.last(it) : l.first(it); o != nullptr;
         o = backwards ? l.prev(it) : l.next(it)) {
        out += static_cast<Item*>(o)->name;
    }
    EXPECT_EQ(it.position, nullptr);
    return out;
}

// TearDown runs after the test body's locals are destroyed, lists included, so a count of zero
// there shows that every Item was deleted once.
class UListTest : public ::testing::Test {
protected:
    void SetUp() override { Item::live = 0; }
    void TearDown() override { EXPECT_EQ(Item::live, 0); }
};

TEST_F(UListTest, WalksBothWaysAndIndexes) {
    uList l;
    auto* p = new Item("P");
    auto* q = new Item("Q");
    auto* r = new Item("R");
    l.append(q);
    l.append(r);
    l.prepend(p);
    EXPECT_EQ(walk(l), "PQR");
    EXPECT_EQ(walk(l, true), "RQP");
    EXPECT_EQ(l.at(1), q);
    EXPECT_EQ(l.at(3), nullptr);
    EXPECT_EQ(l.at(-1), nullptr);
    uIterator it;
    // The iterator was not placed by first() or last(), so next() gives null instead of starting a
    // walk.
    EXPECT_EQ(l.next(it), nullptr); // released iterator
    EXPECT_EQ(l.first(it), p);
    EXPECT_EQ(l.current(it), p);
}

TEST_F(UListTest, RemoveKeepsAndRemoveDeleteDeletes) {
    uList l;
    auto* p = new Item("P");
    auto* q = new Item("Q");
    auto* r = new Item("R");
    l.append(p);
    l.append(q);
    l.append(r);
    // remove() only unlinks: q now belongs to the test until it is appended again below.
    EXPECT_EQ(l.remove(q), 1);
    EXPECT_EQ(walk(l), "PR");
    EXPECT_EQ(l.count(), 2);
    EXPECT_EQ(Item::live, 3); // q not deleted
    EXPECT_EQ(l.remove(q), 0);
    l.append(q);
    EXPECT_EQ(l.remove_delete(q), 1);
    EXPECT_EQ(Item::live, 2);
    // pop_front() hands ownership to the caller, hence the delete. The remaining r is deleted by
    // the list's destructor.
    uObject* first = l.pop_front();
    EXPECT_EQ(first, p);
    delete first;
    EXPECT_EQ(l.count(), 1);
}

TEST_F(UListTest, NonOwningListNeverDeletes) {
    // Lives on the stack and outside the list's block, so deleting it through the list would be
    // undefined.
    Item a("A");
    {
        uList l(0);
        l.append(&a);
        l.append(&a); // the same item twice is allowed
        // Takes out one of the two equal entries, not both, and leaves the item alive because the
        // list does not own it.
        EXPECT_EQ(l.remove_delete(&a), 1);
        EXPECT_EQ(l.count(), 1);
    }
    EXPECT_EQ(Item::live, 1);
}

TEST_F(UListTest, PopFrontOfEmptyAndClearWithNullItem) {
    uList l;
    EXPECT_EQ(l.pop_front(), nullptr);
    EXPECT_EQ(l.count(), 0);
    // An owning list accepts a null item; clear() must cope with it and still delete "X" behind
    // it, which TearDown confirms.
    l.append(nullptr);
    l.append(new Item("X"));
    l.clear();
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.at(0), nullptr);
}

// Cloning happens only when both lists own their items. A non-owning source turns the target into
// a non-owning list, and a non-owning target stays so and shares the pointers.
TEST_F(UListTest, CopyFrom) {
    uList owning;
    owning.append(new Item("A"));
    owning.append(new Item("B"));
    uList shared(0);
    Item c("C");
    shared.append(&c);

    uList clone_target;
    clone_target.append(new Item("old"));
    clone_target.copy_from(owning);
    EXPECT_EQ(walk(clone_target), "A'B'"); // clones, old items deleted
    EXPECT_EQ(clone_target.owns(), 1);

    uList from_shared;
    from_shared.copy_from(shared);
    EXPECT_EQ(from_shared.owns(), 0);
    EXPECT_EQ(from_shared.at(0), &c);

    // Declared after owning and therefore destroyed first, so its shared pointers do not outlive
    // their owner.
    uList non_owning(0);
    non_owning.copy_from(owning);
    EXPECT_EQ(non_owning.at(0), owning.at(0)); // shared items
    EXPECT_EQ(non_owning.owns(), 0);

    // Copying a list onto itself must change nothing; clearing the target first would destroy the
    // source.
    owning.copy_from(owning);
    EXPECT_EQ(walk(owning), "AB");

    uObject* cl = owning.clone();
    EXPECT_EQ(walk(*static_cast<uList*>(cl)), "A'B'");
    delete cl;
}

TEST_F(UListTest, NullCloneRaisesAndKeepsWhatWasCopied) {
    uList src;
    src.append(new Item("A"));
    auto* b = new Item("B");
    b->clonable = false;
    src.append(b);
    uList dst;
    // "A" is cloned before "B" returns null, so the raise leaves dst holding and owning just that
    // one clone. Both originals stay with src.
    Raised r = catch_raise([&] { dst.copy_from(src); });
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.text, key_text("gro_nomem"));
    EXPECT_EQ(walk(dst), "A'");
}

TEST_F(UListTest, StringLists) {
    uStringList l;
    // An empty list still gives an allocated array, holding only the closing null, so callers can
    // loop over it and free it as usual.
    char** empty = l.to_string_array();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], nullptr);
    uFreeStrings(empty);

    l.append(new uString("one"));
    l.append(new uString("two"));
    EXPECT_EQ(l.contains_string("two"), 1);
    EXPECT_EQ(l.contains_string("three"), 0);
    char** arr = l.to_string_array();
    EXPECT_STREQ(arr[0], "one");
    EXPECT_STREQ(arr[1], "two");
    EXPECT_EQ(arr[2], nullptr);
    uFreeStrings(arr);
    EXPECT_EQ(l.remove_string("one"), 1);
    EXPECT_EQ(l.remove_string("one"), 0);
    uString* s = l.pop_front();
    EXPECT_STREQ(s->c_str(), "two");
    delete s;

    uTList<uString> typed;
    typed.append(new uString("t"));
    uTList<uString> copy(typed);
    uIterator it;
    EXPECT_STREQ(copy.first(it)->c_str(), "t");
    // Different pointers show that copying an owning typed list clones its items.
    EXPECT_NE(copy.at(0), typed.at(0));
}

} // namespace
