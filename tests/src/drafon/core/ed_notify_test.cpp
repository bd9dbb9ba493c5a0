// ed_notify and ed_doc: observers in order, one delivery per change
// bracket, refusals of saving and closing, and the document's changes
// announced once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/drw.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"

namespace {

// What the observers saw: "NAME:WHAT" per call.
std::vector<std::string> seen;

// Checks how observers are registered and called, how change brackets merge notifications, how
// lifecycle observers can refuse an event, and which document operations announce a change. The
// observers append a line to the shared list seen, and the tests compare that list with the
// expected calls in order. The fixture empties the list and resets the observer table before a
// test, so that registrations and records do not carry over.
void first(EditorContext*, unsigned what, void*) { seen.push_back("first:" + std::to_string(what)); }
void second(EditorContext*, unsigned what, void*) { seen.push_back("second:" + std::to_string(what)); }

// A lifecycle observer answering *data (an int) and noting the event.
int answers(EditorContext*, int event, DrawingRecord*, void* data) {
    seen.push_back("life" + std::to_string(*static_cast<int*>(data)) + ":" + std::to_string(event));
    return *static_cast<int*>(data);
}

class EdNotify : public ::testing::Test {
protected:
    EditorContext ctx{};
    void SetUp() override {
        ed_observe_reset();
        seen.clear();
    }
    // Some tests register pointers to their own local variables, so the table must be emptied
    // before a later notification could use them.
    void TearDown() override { ed_observe_reset(); }
};

TEST_F(EdNotify, ObserversAreCalledInTheirOrderOnceEach) {
    // Registration answers 0 when added, 1 for a duplicate and -1 when refused. Adding second
    // before first shows that the calls follow the order of registration.
    ASSERT_EQ(ed_observe(second, nullptr), 0);
    ASSERT_EQ(ed_observe(first, nullptr), 0);
    EXPECT_EQ(ed_observe(second, nullptr), 1) << "the same observer twice";
    EXPECT_EQ(ed_observe(nullptr, nullptr), -1);
    ed_notify(&ctx, ED_N_SELECTION);
    EXPECT_EQ(seen, (std::vector<std::string>{"second:1", "first:1"}));
}

TEST_F(EdNotify, TheTableRefusesAnObserverTooMany) {
    int data[ED_OBSERVERS_MAX + 1];
    // An observer is the function together with its data pointer, so one function with different
    // addresses fills the table. The array's values are never read.
    for (int i = 0; i < ED_OBSERVERS_MAX; i++)
        ASSERT_EQ(ed_observe(first, &data[i]), 0);
    EXPECT_EQ(ed_observe(first, &data[ED_OBSERVERS_MAX]), -1);
}

// A command calling another inside its bracket: one delivery at the
// outermost end with every bit; none when nothing changed.
TEST_F(EdNotify, NestedBracketsDeliverOnceAtTheOutermostEnd) {
    ed_observe(first, nullptr);
    ed_change_begin(&ctx);
    ed_notify(&ctx, ED_N_SELECTION);
    ed_change_begin(&ctx);
    ed_notify(&ctx, ED_N_UNDO);
    ed_notify(&ctx, ED_N_SELECTION);
    // This end only takes the depth from 2 to 1, so the bits gathered so far wait for the outer
    // end. The repeated ED_N_SELECTION merges into the same bit.
    ed_change_end(&ctx);
    EXPECT_TRUE(seen.empty()) << "delivered inside the outer bracket";
    ed_notify(&ctx, ED_N_MODIFIED);
    ed_change_end(&ctx);
    EXPECT_EQ(seen, (std::vector<std::string>{"first:" + std::to_string(ED_N_SELECTION | ED_N_UNDO | ED_N_MODIFIED)}));
    EXPECT_EQ(ed_change_depth(), 0);
    seen.clear();
    ed_change_begin(&ctx);
    ed_change_end(&ctx);
    // The surplus end must leave the depth at 0. At -1, the next bracket would no longer count as
    // the outermost one.
    ed_change_end(&ctx); // one end too many
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(ed_change_depth(), 0);
}

TEST_F(EdNotify, ARefusedSaveOrCloseStopsAtTheRefusingObserver) {
    int yes = 0, no = 7;
    ed_observe_lifecycle(answers, &yes);
    ed_observe_lifecycle(answers, &no);
    ed_observe_lifecycle(answers, &yes); // the same as the first: not added
    // It holds the same value as yes but has its own address, so it is added as a third observer.
    int third = 0;
    ed_observe_lifecycle(answers, &third);
    struct Case {
        int event;
        int result;        // ed_announce's answer
        // Saving and closing ask the observer answering 0, then the one answering 7, and stop: two
        // asked, result 7. For the other events the 7 is ignored, so all three are called and the
        // result is 0.
        size_t asked;      // observers asked
    } cases[] = {{ED_E_SAVING, 7, 2}, {ED_E_CLOSING, 7, 2}, {ED_E_SAVED, 0, 3},
                 {ED_E_OPENED, 0, 3}, {ED_E_RENAMED, 0, 3}};
    for (const Case& c : cases) {
        seen.clear();
        EXPECT_EQ(ed_announce(&ctx, c.event, nullptr), c.result) << "event " << c.event;
        EXPECT_EQ(seen.size(), c.asked) << "event " << c.event;
    }
}

TEST_F(EdNotify, TheDocumentAnnouncesOnlyRealChanges) {
    ed_observe(first, nullptr);
    DrawingRecord a{}, b{};
    ed_doc_add(&ctx, &a);
    EXPECT_EQ(ctx.current, &a) << "the first drawing becomes current";
    ed_doc_add(&ctx, &b);
    // A new drawing goes to the head of the list, but the current one stays, so this add announces
    // nothing.
    EXPECT_EQ(ctx.drawings, &b);
    EXPECT_EQ(ctx.current, &a);
    ed_doc_set_modified(&ctx, &a);
    ed_doc_set_modified(&ctx, &a);
    EXPECT_EQ(ed_doc_modified(&a), 1);
    EXPECT_EQ(ed_doc_modified(&b), 0);
    ed_doc_clear_modified(&ctx, &a);
    ed_doc_clear_modified(&ctx, &a);
    EXPECT_EQ(ed_doc_modified(&a), 0);
    ed_doc_set_current(&ctx, &b);
    ed_doc_set_current(&ctx, &b);
    ed_doc_remove(&ctx, &b);
    // Removing the current drawing leaves none current, although a is still in the list.
    EXPECT_EQ(ctx.current, nullptr);
    EXPECT_EQ(ctx.drawings, &a);
    const std::string cur = "first:" + std::to_string(ED_N_CURRENT);
    const std::string mod = "first:" + std::to_string(ED_N_MODIFIED);
    // The five entries are adding a, setting its flag, clearing it, making b current and removing
    // b. The repeated calls change nothing and add no entry.
    EXPECT_EQ(seen, (std::vector<std::string>{cur, mod, mod, cur, cur}));
}

} // namespace
