// Tests of Edit/Find, Find by Name and Find Next on the editor's open
// drawing, with the real dialogs 1108 and 1109 scripted.
#include "tests/src/drafon/attr/dlg_attr_fixture.h"

#include <QLineEdit>
#include <QListWidget>

#include <cstring>
#include <string>
#include <vector>

#include "src/drafon/shell/ed_find.h"

namespace {

class EdFind : public DlgAttrFixture {
protected:
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const std::string& q : hook.questions())
            if (q.compare(0, 4, "box ") == 0)
                out.push_back(q);
        return out;
    }
    bool item_enabled(int id) {
        QAction* a = action(ed_frame_window()->findChild<QMenuBar*>()->actions(), id);
        return a && a->isEnabled();
    }
    ObjRecord* named(ObjRecord* o, const char* name) {
        std::memset(o->name, 0, sizeof o->name);
        std::strncpy(o->name, name, sizeof o->name - 1);
        return o;
    }
    void find_by_name(const char* name) {
        hook.script_dialog(DLGA_OBJECT_NAME, {act(UiDlgAction::TEXT, DLGA_OBJNAME_EDIT, -1, name),
                                              act(UiDlgAction::CLICK, 1200)});
        ed_dispatch_command(ctx, 4139);
    }
    // A composite of two loose boxes, the second named name; returns it.
    ObjRecord* group_with(const char* name, ObjRecord** member) {
        ObjRecord* a = box(0, 0, 10, 10);
        ObjRecord* b = box(20, 0, 30, 10);
        for (ObjRecord* o : {a, b}) {
            gobj_unlink(&drawing->objects, o);
            drawing->object_count--;
        }
        ObjRecord* g = composite({a, b});
        named(b, name);
        *member = b;
        return g;
    }
};

TEST_F(EdFind, EdFindListsTheIdentifiersSortedAndPreselectsTheFirst) {
    const char* ids[] = {"#1001", "#1010", "#1002"};
    for (const char* id : ids) {
        ObjRecord* o = box(0, 0, 10, 10);
        std::memset(o->id, 0, sizeof o->id);
        std::strcpy(o->id, id);
    }
    std::vector<std::string> lines;
    std::string edit;
    int current = -2;
    hook.next = [&](DlgRecord* d) {
        auto* list = qobject_cast<QListWidget*>(w(d, ED_FIND_LIST));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            lines.push_back(list->item(i)->text().toStdString());
        current = list->currentRow();
        edit = qobject_cast<QLineEdit*>(w(d, ED_FIND_EDIT))->text().toStdString();
    };
    hook.script_dialog(ED_DLG_FIND, {act(UiDlgAction::CLICK, 1201)});
    ed_dispatch_command(ctx, 4122);
    EXPECT_EQ(lines, (std::vector<std::string>{"#1001", "#1002", "#1010"}));
    EXPECT_EQ(current, 0);
    EXPECT_EQ(edit, "#1001");
    EXPECT_TRUE(boxes().empty()) << "Cancel reports nothing";
}

TEST_F(EdFind, EdFindSelectsTheObjectOrReportsTheIdentifier) {
    ObjRecord* member = nullptr;
    group_with("M", &member);
    const std::string mid = member->id;
    // A line picked by a double click ends the dialog as OK.
    // The composite, its first member, then this one.
    hook.script_dialog(ED_DLG_FIND, {act(UiDlgAction::DBLCLICK, ED_FIND_LIST, 2)});
    ed_dispatch_command(ctx, 4122);
    ASSERT_EQ(ctx->selection_count, 1);
    EXPECT_EQ(ctx->selection[0]->id, mid);
    EXPECT_EQ(ctx->member_context, gobj_group_first(member->parent, nullptr));
    EXPECT_EQ(ctx->mode, ed_cmd_select);
    hook.script_dialog(ED_DLG_FIND, {act(UiDlgAction::TEXT, ED_FIND_EDIT, -1, "#9999"),
                                     act(UiDlgAction::CLICK, 1200)});
    ed_dispatch_command(ctx, 4122);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("#9999"), std::string::npos) << boxes()[0];
    EXPECT_EQ(ctx->selection[0]->id, mid) << "the selection stays";
}

// Two bearers of the name: the first in walk order, then the member, then
// nothing more (no wrap) and Find Next grayed.
TEST_F(EdFind, EdFindByNameThenFindNextWithoutWrap) {
    ObjRecord* first = named(box(100, 100, 120, 120), "PUMP");
    box(200, 100, 220, 120);
    ObjRecord* member = nullptr;
    ObjRecord* g = group_with("PUMP", &member);
    find_by_name("PUMP");
    ASSERT_EQ(ctx->selection_count, 1);
    EXPECT_EQ(ctx->selection[0], first);
    EXPECT_EQ(ctx->member_context, nullptr);
    EXPECT_TRUE(item_enabled(4140));
    EXPECT_STREQ(ed_find_name(), "PUMP");

    trigger(4140);
    ASSERT_EQ(ctx->selection_count, 1);
    EXPECT_EQ(ctx->selection[0], member);
    EXPECT_EQ(ctx->member_context, gobj_group_first(g, nullptr)) << "the composite's members";
    EXPECT_EQ(ctx->selection_flags & (ED_SEL_SUBOBJECT | ED_SEL_KEEP_MEMBER),
              ED_SEL_SUBOBJECT | ED_SEL_KEEP_MEMBER);
    EXPECT_EQ(ctx->mode, ed_cmd_select);
    EXPECT_TRUE(boxes().empty());

    trigger(4140);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("PUMP"), std::string::npos) << boxes()[0];
    EXPECT_FALSE(item_enabled(4140));
    ed_dispatch_command(ctx, 4140); // nothing without a search
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(EdFind, EdFindByNameComparesWithCase) {
    named(box(0, 0, 10, 10), "H1001");
    find_by_name("h1001");
    EXPECT_EQ(ctx->selection_count, 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("h1001"), std::string::npos);
    EXPECT_FALSE(item_enabled(4140));
    // The name is kept for the next Find by Name.
    std::string shown;
    hook.next = [&](DlgRecord* d) {
        shown = qobject_cast<QLineEdit*>(w(d, DLGA_OBJNAME_EDIT))->text().toStdString();
    };
    hook.script_dialog(DLGA_OBJECT_NAME, {act(UiDlgAction::CLICK, 1201)});
    ed_dispatch_command(ctx, 4139);
    EXPECT_EQ(shown, "h1001");
}

// The position is the found object's identifier, looked up again: once the
// object is gone Find Next finds nothing (undo off, so Delete leaves the
// search alone); with undo on the Delete ends the search at once.
TEST_F(EdFind, EdFindNextAfterTheFoundObjectWasDeleted) {
    const int saved_depth = ed_undo_depth;
    for (int depth : {0, 1}) {
        SCOPED_TRACE(depth);
        hook.clear();
        ed_undo_depth = depth;
        ObjRecord* a = named(box(0, 0, 10, 10), "V1");
        const std::string aid = a->id;
        named(box(20, 0, 30, 10), "V1");
        find_by_name("V1");
        ASSERT_EQ(ctx->selection_count, 1);
        ASSERT_EQ(ctx->selection[0], a);
        ed_dispatch_command(ctx, 4123);
        ASSERT_EQ(gobj_find_by_id(drawing->objects, aid.c_str(), 1), nullptr);
        if (depth == 0) {
            ed_dispatch_command(ctx, 4140);
            EXPECT_EQ(boxes().size(), 1u) << "not found";
            EXPECT_EQ(ctx->selection_count, 0);
        } else {
            EXPECT_FALSE(item_enabled(4140));
        }
        ed_sel_clear(ctx);
        ed_undo_free_list(ctx, nullptr);
        while (ObjRecord* o = drawing->objects->next) {
            gobj_unlink(&drawing->objects, o);
            gobj_destroy(drawing, o);
        }
        drawing->object_count = 1;
    }
    ed_undo_depth = saved_depth;
}

} // namespace

namespace {

// Closing the drawing searched ends the search: Find Next is gray and, run
// anyway, touches nothing of the closed drawing.
TEST_F(EdFind, EdFindNextAfterTheDrawingWasClosed) {
    named(box(0, 0, 10, 10), "V1");
    named(box(20, 0, 30, 10), "V1");
    find_by_name("V1");
    ASSERT_EQ(ctx->selection_count, 1);
    drawing->window_flags &= ~DRW_W_MODIFIED;
    ed_dispatch_command(ctx, 4102);
    ASSERT_EQ(ctx->drawings, nullptr);
    drawing = nullptr;
    EXPECT_FALSE(item_enabled(4140));
    hook.clear();
    ed_cmd_find_next(ctx, ED_MODE_EXECUTE);
    EXPECT_EQ(ctx->selection_count, 0);
}

} // namespace
