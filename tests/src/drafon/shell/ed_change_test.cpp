// A command's changes reach the observers once, at its end: the commands
// that change the selection, the undo list, the paste buffer and the
// modified state several times over give one delivery with every bit.
#include "tests/src/drafon/attr/dlg_attr_fixture.h"

#include <vector>

#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/shell/ed_cmd.h"

namespace {

// The deliveries an observer saw (what of each).
std::vector<unsigned> deliveries;
void count(EditorContext*, unsigned what, void*) { deliveries.push_back(what); }

class EdChange : public DlgAttrFixture {};

TEST_F(EdChange, ACommandIsShownOnceAtItsEnd) {
    struct Case {
        int id;         // the command, on two selected boxes
        unsigned least; // bits its one delivery holds at least
    } cases[] = {
        {4123, ED_N_SELECTION | ED_N_UNDO | ED_N_MODIFIED}, // Delete Object
        {4125, ED_N_SELECTION | ED_N_UNDO | ED_N_PASTE},    // Cut
        {4124, ED_N_PASTE | ED_N_UNDO},                     // Copy
        {4129, ED_N_UNDO | ED_N_MODIFIED},                  // Move to Front
    };
    ASSERT_EQ(ed_observe(count, nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ObjRecord* a = box(10, 10, 60, 60);
        ObjRecord* b = box(100, 100, 160, 160);
        ed_doc_clear_modified(ctx, drawing);
        select({a, b});
        deliveries.clear();
        ed_dispatch_command(ctx, c.id);
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0] & c.least, c.least) << "delivered " << deliveries[0];
        EXPECT_EQ(ed_change_depth(), 0);
    }
}

} // namespace
