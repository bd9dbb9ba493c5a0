// Tests of the Template dialog and of the check for template variables
// without a value that runs before Save and the animation test.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include "base/host.h"
#include "graphics/drwfile.h"
#include "graphics/tvo.h"
#include "src/drafon/dialogs/dlg_tmpl.h"
#include "src/drafon/dialogs/dlg_tvo.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_test.h"

namespace {

class DlgTmplDialogFixture : public DlgAnimFixture {
protected:
    // A top-level box made a template with the variables (name, value).
    ObjRecord* templ(std::vector<std::pair<const char*, const char*>> vars) {
        ObjRecord* b = box(0, 0, 100, 100);
        ObjRecord* tvo = dlg_new_tvo(ctx, b, 0);
        EXPECT_NE(tvo, nullptr);
        for (auto& v : vars)
            tvo_add(tvo, v.first, "", v.second, 0);
        return b;
    }
    std::string id_of(ObjRecord* o) const {
        return std::string(o->id, strnlen(o->id, sizeof o->id));
    }
    uint32_t root_unresolved() const { return drw_root(drawing)->flags & GOBJ_F_UNRESOLVED; }
    std::vector<std::string> asked() const { return boxes(msg_lookup("ANMERR")); }
};

// ---- The check before Save and Test -------------------------------------------------

class DlgUnresolved : public DlgTmplDialogFixture {};

TEST_F(DlgUnresolved, AnswersDecideAndTheRootMarkFollows) {
    struct Case {
        const char* what;
        int test;
        std::vector<int> answers; // one per box asked, in order
        int result;
        size_t boxes;
    } cases[] = {
        {"No on the first goes on at once", 0, {MBA_NO}, 1200, 1},
        {"Yes on every one stops", 0, {MBA_YES, MBA_YES, MBA_YES}, 1201, 3},
        {"Yes then No goes on", 0, {MBA_YES, MBA_NO}, 1200, 2},
        {"Cancel of the test stops at once", 1, {MBA_CANCEL}, 1201, 1},
        {"the test answered Yes on every one stops", 1, {MBA_YES, MBA_YES, MBA_YES}, 1201, 3},
    };
    // Three unresolved entries: an empty value, one holding a reference,
    // and one on a second template; resolved ones and duplicates are not asked.
    ObjRecord* a = templ({{"tag", ""}, {"ok", "T1"}, {"lvl", "{x}_LVL"}});
    ObjRecord* b = templ({{"pump", ""}});
    tvo_add(tvo_find_attached(b), "pump", "", "", TVO_E_MERGED);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hook.clear();
        drw_root(drawing)->flags &= ~(uint32_t)GOBJ_F_UNRESOLVED;
        for (int ans : c.answers)
            hook.answer_box(ans);
        EXPECT_EQ(dlg_check_unresolved_template_variables(ctx, drawing, c.test), c.result);
        const auto q = asked();
        ASSERT_EQ(q.size(), c.boxes);
        EXPECT_NE(q[0].find(id_of(a)), std::string::npos) << q[0];
        if (c.boxes == 3) {
            EXPECT_NE(q[2].find(id_of(b)), std::string::npos) << q[2];
        }
        for (int style : hook.box_styles())
            EXPECT_EQ(style, mbox_style_of_kind(c.test ? MBK_WARN_YES_NO_CANCEL : MBK_WARN_YES_NO));
        EXPECT_TRUE(root_unresolved());
    }
}

TEST_F(DlgUnresolved, ResolvedTemplatesClearTheRootMarkWithoutAsking) {
    ObjRecord* a = templ({{"tag", "T1"}});
    tvo_add(tvo_find_attached(a), "tag", "", "", TVO_E_MERGED); // a duplicate is not asked
    drw_root(drawing)->flags |= GOBJ_F_UNRESOLVED;
    EXPECT_EQ(dlg_check_unresolved_template_variables(ctx, drawing, 0), 1200);
    EXPECT_TRUE(asked().empty());
    EXPECT_FALSE(root_unresolved());
    // An object that is not marked a template is not looked at.
    ObjRecord* c = templ({{"v", ""}});
    c->flags &= ~(uint32_t)GOBJ_F_TEMPLATE;
    EXPECT_EQ(dlg_check_unresolved_template_variables(ctx, drawing, 1), 1200);
    EXPECT_TRUE(asked().empty());
}

TEST_F(DlgUnresolved, SaveStopsOnYesAndKeepsTheMarkInTheFileOnNo) {
    templ({{"tag", ""}});
    hook.answer_box(MBA_YES);
    EXPECT_NE(ed_save_drawing(ctx, 0), 0) << "Yes stops the save";
    EXPECT_EQ(asked().size(), 1u);

    // No goes on: the drawing as written (and read back) keeps the mark.
    hook.clear();
    hook.answer_box(MBA_NO);
    EXPECT_EQ(dlg_check_unresolved_template_variables(ctx, drawing, 0), 1200);
    const std::string path = inst.dir.file("unres.g");
    ASSERT_EQ(drw_save(drawing, path.c_str()), 0);
    DrawingRecord* back = drw_new(nullptr);
    ASSERT_EQ(drw_load(back, "SHARED", path.c_str(), -1), 0);
    EXPECT_TRUE(drw_root(back)->flags & GOBJ_F_UNRESOLVED);
    drw_free(back);
}

TEST_F(DlgUnresolved, TheAnimationTestDoesNotStartWhenStopped) {
    templ({{"tag", ""}});
    for (int ans : {MBA_CANCEL, MBA_YES}) {
        hook.clear();
        hook.answer_box(ans);
        EXPECT_EQ(ed_cmd_test_mode(ctx, ED_MODE_EXECUTE), 0);
        EXPECT_EQ(asked().size(), 1u);
        EXPECT_EQ(hook.box_styles().at(0), mbox_style_of_kind(MBK_WARN_YES_NO_CANCEL));
        EXPECT_FALSE(drawing->editor_state & ED_D_TEST_RUNNING);
    }
}

} // namespace
