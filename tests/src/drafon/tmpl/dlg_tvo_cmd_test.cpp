// Tests of template-variable lists through the editing commands as a user
// picks them: Combine asking the Variable Conflict dialog, Copy and Paste
// of a template and of a template part, Delete of a template part and its
// undo, each checked on the drawing afterwards.
#include "tests/src/drafon/tmpl/tmpl_cmd_fixture.h"

#include "src/drafon/dialogs/dlg_tmpl.h"
#include "src/drafon/shell/ed_clip.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_track.h"
#include "src/drafon/shell/ed_undo.h"

namespace {

class DlgTvoCmd : public TmplCmdFixture {
protected:
    // A template of two parts: the first with a reference "{v}_LVL", the
    // second with "{w}_LVL"; its list on the composite holds v = T1 and
    // w = T2, both with the prompt "Tank".
    struct TwoParts {
        ObjRecord* composite;
        ObjRecord* first;
        ObjRecord* second;
        ObjRecord* tvo;
    };
    TwoParts two_parts() {
        Template a = make_template("{v}_LVL");
        set(a.tvr, 1994, "T1_LVL");
        // A second part moved into the first template's composite.
        Template b = make_template("{w}_LVL");
        set(b.tvr, 1994, "T2_LVL");
        gobj_unlink(&drawing->objects, b.composite);
        drawing->object_count--;
        b.member->parent = a.composite;
        a.member->next = b.member;
        b.member->prev = a.member;
        GobjQuery q = {0x500, 0, nullptr};
        gobj_send(drawing, b.composite, GOM_SET, &q);
        gobj_destroy(drawing, b.composite);
        q = {0x500, 0, a.member}; // the composite counts its members again
        gobj_send(drawing, a.composite, GOM_SET, &q);
        gobj_send(drawing, a.composite, GOM_BOUNDS, &a.composite->rect);
        TwoParts t{a.composite, a.member, b.member, nullptr};
        t.tvo = variables(a.composite, {{"v", "T1"}, {"w", "T2"}}, "Tank");
        return t;
    }
    void select_member(ObjRecord* m) {
        ctx->member_context = gobj_group_first(m->parent, nullptr);
        select({m});
    }
    // Places the paste buffer with its left-bottom corner at (x, y), as the
    // release of the mouse button does.
    void paste_at(int x, int y) {
        PasteBuffer* b = ed_paste_buffer(ctx);
        ASSERT_NE(b, nullptr);
        PointBuf& t = ctx->track;
        if (t.capacity < 4) {
            std::free(t.points);
            t.points = static_cast<GobjPoint*>(std::calloc(4, sizeof(GobjPoint)));
            t.capacity = 4;
        }
        const int w = b->rect.x2 - b->rect.x1, h = b->rect.y2 - b->rect.y1;
        t.points[0] = {x, y};
        t.points[1] = {x + w, y + h};
        GobjPoint now{};
        ed_track_point(ctx, &now);
        t.points[2] = t.points[3] = now;
        t.count = 2;
        t.tracking = 2;
        ctx->selection_flags |= ED_SEL_PASTING;
        ed_cmd_paste(ctx, 44); // the button released
    }
    std::vector<ObjRecord*> tops() const {
        std::vector<ObjRecord*> out;
        for (ObjRecord* o = drawing->objects; o; o = o->next)
            if (gobj_type(o) != GT_ROOT)
                out.push_back(o);
        return out;
    }
    // The TVRs of o's tree with their texts.
    static std::vector<std::string> refs(ObjRecord* o) {
        std::vector<std::string> out;
        ObjRecord* members = nullptr;
        ObjRecord* attached = nullptr;
        while (ObjRecord* x = gobj_walk_next(o, &members, &attached))
            if (gobj_type(x) == GT_TVR)
                out.push_back(attr(x, 1993));
        return out;
    }
};

// ---- Combine -----------------------------------------------------------------------------

// Two templates defining v with different prompts: Combine asks once, the
// merged list holds v twice with the prompt chosen, one a duplicate that
// follows the value; a cancelled question combines nothing.
TEST_F(DlgTvoCmd, CombineAsksOnePromptForTwoAndCancelCombinesNothing) {
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        hook.clear();
        Template a = make_template("{v}_LVL");
        Template b = make_template("{v}_LVL");
        ObjRecord* ta = variables(a.composite, {{"v", "T1"}}, "Tank");
        ObjRecord* tb = variables(b.composite, {{"v", ""}}, "Vessel");
        const int before = drawing->object_count;
        select({a.composite, b.composite});
        if (ok)
            hook.script_dialog(DLG_TMPL_CONFLICT,
                               {text_act(DLG_TMPL_PROMPT, "Tank or vessel"), click_act(DLG_ID_OK)});
        else
            hook.script_dialog(DLG_TMPL_CONFLICT, {click_act(DLG_ID_CANCEL)});
        trigger(4133);
        EXPECT_EQ(runs(DLG_TMPL_CONFLICT), 1) << ::testing::PrintToString(hook.questions());
        if (!ok) {
            EXPECT_EQ(drawing->object_count, before);
            EXPECT_EQ(a.composite->parent, nullptr);
            EXPECT_EQ(b.composite->parent, nullptr);
            EXPECT_STREQ(entry(ta, "v")->value, "Tank");
            EXPECT_STREQ(entry(tb, "v")->value, "Vessel");
            // Out of the way of the next round.
            select({});
            continue;
        }
        ASSERT_NE(a.composite->parent, nullptr) << "combined";
        ObjRecord* comp = a.composite->parent;
        EXPECT_EQ(b.composite->parent, comp);
        ObjRecord* to = tvo_find_attached(comp);
        ASSERT_NE(to, nullptr);
        EXPECT_EQ(names(to), (std::vector<std::string>{"v", "v*"}));
        TvoData* d = tvo_data(to);
        for (TvoEntry* e = tvo_entry_next(d->ring); e; e = tvo_entry_next(e)) {
            EXPECT_STREQ(e->value, "Tank or vessel");
            EXPECT_STREQ(e->text, "T1") << "the duplicate follows the value";
        }
        EXPECT_TRUE(tvo_data(ta)->flags & TVO_F_MERGED);
        EXPECT_TRUE(tvo_data(tb)->flags & TVO_F_MERGED);
        EXPECT_TRUE(comp->flags & GOBJ_F_TEMPLATE);
        EXPECT_TRUE(item_enabled(DLG_TMPL_MENU));
    }
}

// ---- Copy and Paste ------------------------------------------------------------------

// A template part copied and pasted: the pasted object has a list of its
// own with the variables its references use, their values and prompts;
// the template it came from keeps its list as it was.
TEST_F(DlgTvoCmd, APastedPartCommitsOnlyTheVariablesItsReferencesUse) {
    TwoParts t = two_parts();
    const std::string tmpl_id = t.composite->id;
    select_member(t.first);
    trigger(4124);
    ASSERT_NE(ed_paste_buffer(ctx), nullptr);
    hook.script_dialog(DLG_TMPL_TEMPLATE, {click_act(DLG_ID_OK)});
    const size_t count = tops().size();
    paste_at(400, 300);
    ASSERT_EQ(tops().size(), count + 1) << ::testing::PrintToString(hook.questions());
    ObjRecord* pasted = ctx->selection_count ? ctx->selection[0] : nullptr;
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->parent, nullptr);
    EXPECT_EQ(refs(pasted), (std::vector<std::string>{"{v}_LVL"}));
    ObjRecord* list = tvo_find_attached(pasted);
    ASSERT_NE(list, nullptr) << "the pasted part has its own list";
    EXPECT_EQ(names(list), (std::vector<std::string>{"v"}));
    TvoEntry* v = entry(list, "v");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->text, "T1");
    EXPECT_STREQ(v->value, "Tank");
    EXPECT_EQ(v->flags & TVO_E_PENDING, 0);
    EXPECT_EQ(tvo_data(list)->pending, nullptr);
    EXPECT_EQ(tvo_data(list)->owned_count, 1);
    EXPECT_EQ(v->owner, tvo_data(list)->key);
    EXPECT_TRUE(pasted->flags & GOBJ_F_TEMPLATE);
    // The template copied from.
    ObjRecord* tmpl = top(tmpl_id.c_str());
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(names(tvo_find_attached(tmpl)), (std::vector<std::string>{"v", "w"}));
    EXPECT_EQ(refs(tmpl), (std::vector<std::string>{"{v}_LVL", "{w}_LVL"}));
}

// The buffer keeps what a part carries: a second paste of the same copy,
// and a part cut from its template, paste the part with its variable.
TEST_F(DlgTvoCmd, EveryPasteOfAPartCarriesItsVariable) {
    for (int cmd : {4124, 4125}) {
        SCOPED_TRACE(cmd == 4124 ? "copy" : "cut");
        TwoParts t = two_parts();
        const std::string tmpl_id = t.composite->id;
        select_member(t.first);
        trigger(cmd);
        for (int x : {400, 600}) {
            hook.script_dialog(DLG_TMPL_TEMPLATE, {click_act(DLG_ID_OK)});
            paste_at(x, 300);
            ObjRecord* pasted = ctx->selection_count ? ctx->selection[0] : nullptr;
            ASSERT_NE(pasted, nullptr);
            ASSERT_EQ(pasted->parent, nullptr);
            ObjRecord* list = tvo_find_attached(pasted);
            ASSERT_NE(list, nullptr) << x;
            EXPECT_EQ(names(list), (std::vector<std::string>{"v"})) << x;
            ASSERT_NE(entry(list, "v"), nullptr);
            EXPECT_STREQ(entry(list, "v")->text, "T1") << x;
        }
        ObjRecord* tmpl = top(tmpl_id.c_str());
        ASSERT_NE(tmpl, nullptr);
        EXPECT_EQ(refs(tmpl), cmd == 4124 ? (std::vector<std::string>{"{v}_LVL", "{w}_LVL"})
                                          : (std::vector<std::string>{"{w}_LVL"}));
        ASSERT_NE(tvo_find_attached(tmpl), nullptr);
        EXPECT_NE(entry(tvo_find_attached(tmpl), "w"), nullptr);
    }
}

// A whole template copied and pasted twice: each copy has its own list
// with every variable, independent of the other copies.
TEST_F(DlgTvoCmd, PastedTemplatesHaveListsOfTheirOwn) {
    TwoParts t = two_parts();
    select({t.composite});
    trigger(4124);
    hook.script_dialog(DLG_TMPL_TEMPLATE, {click_act(DLG_ID_OK)});
    hook.script_dialog(DLG_TMPL_TEMPLATE, {click_act(DLG_ID_OK)});
    const size_t count = tops().size();
    paste_at(400, 300);
    ObjRecord* p1 = ctx->selection_count ? ctx->selection[0] : nullptr;
    paste_at(600, 300);
    ObjRecord* p2 = ctx->selection_count ? ctx->selection[0] : nullptr;
    ASSERT_EQ(tops().size(), count + 2) << ::testing::PrintToString(hook.questions());
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    ASSERT_NE(p1, p2);
    ObjRecord* l1 = tvo_find_attached(p1);
    ObjRecord* l2 = tvo_find_attached(p2);
    ASSERT_NE(l1, nullptr);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(names(l1), (std::vector<std::string>{"v", "w"}));
    EXPECT_EQ(names(l2), (std::vector<std::string>{"v", "w"}));
    EXPECT_NE(tvo_data(l1)->key, tvo_data(l2)->key);
    std::snprintf(entry(l1, "v")->text, sizeof entry(l1, "v")->text, "%s", "T9");
    EXPECT_STREQ(entry(l2, "v")->text, "T1") << "the copies share no entries";
    EXPECT_EQ(refs(p2), (std::vector<std::string>{"{v}_LVL", "{w}_LVL"}));
}

// ---- Separate --------------------------------------------------------------------------

// A template whose parts never had lists of their own, separated: each part
// gets a list with the variables its references use, with their values.
TEST_F(DlgTvoCmd, SeparatedPartsTakeTheVariablesTheirReferencesUse) {
    TwoParts t = two_parts();
    const std::string first_id = t.first->id, second_id = t.second->id;
    select({t.composite});
    trigger(4135);
    ObjRecord* first = top(first_id.c_str());
    ObjRecord* second = top(second_id.c_str());
    ASSERT_NE(first, nullptr) << "separated";
    ASSERT_NE(second, nullptr);
    struct Want {
        ObjRecord* part;
        const char* name;
        const char* value;
    } wants[] = {{first, "v", "T1"}, {second, "w", "T2"}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        ObjRecord* list = tvo_find_attached(w.part);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(names(list), (std::vector<std::string>{w.name}));
        ASSERT_NE(entry(list, w.name), nullptr);
        EXPECT_STREQ(entry(list, w.name)->text, w.value);
        EXPECT_STREQ(entry(list, w.name)->value, "Tank");
        EXPECT_EQ(tvo_data(list)->pending, nullptr);
        EXPECT_TRUE(w.part->flags & GOBJ_F_TEMPLATE);
    }
}

// ---- Delete --------------------------------------------------------------------------

// Deleting one part of a template leaves the other part's reference and
// variable, and the template mark; Undo brings the part back with its
// reference, whose variable the list still holds.
TEST_F(DlgTvoCmd, DeletingATemplatePartKeepsTheRestAndUndoBringsItBack) {
    TwoParts t = two_parts();
    const std::string tmpl_id = t.composite->id, first_id = t.first->id;
    select_member(t.first);
    trigger(4123);
    EXPECT_TRUE(shown().empty()) << ::testing::PrintToString(hook.questions());
    ObjRecord* tmpl = top(tmpl_id.c_str());
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(gobj_find_by_id(gobj_group_first(tmpl, nullptr), first_id.c_str(), 1), nullptr)
        << "deleted";
    EXPECT_EQ(refs(tmpl), (std::vector<std::string>{"{w}_LVL"}));
    ObjRecord* list = tvo_find_attached(tmpl);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(entry(list, "w"), nullptr);
    EXPECT_STREQ(entry(list, "w")->text, "T2");
    EXPECT_EQ(tvo_data(list)->pending, nullptr) << "nothing left put aside";
    for (const std::string& n : names(list))
        EXPECT_EQ(n.find('*'), std::string::npos) << "no duplicate made: " << n;
    EXPECT_TRUE(tmpl->flags & GOBJ_F_TEMPLATE);

    ed_undo(ctx, 51);
    tmpl = top(tmpl_id.c_str());
    ASSERT_NE(tmpl, nullptr);
    ObjRecord* back = gobj_find_by_id(gobj_group_first(tmpl, nullptr), first_id.c_str(), 1);
    ASSERT_NE(back, nullptr) << "undone";
    EXPECT_EQ(refs(tmpl), (std::vector<std::string>{"{v}_LVL", "{w}_LVL"}));
    list = tvo_find_attached(tmpl);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(entry(list, "v"), nullptr) << "the reference brought back finds its variable";
    EXPECT_STREQ(entry(list, "v")->text, "T1");
    char out[49] = "";
    ObjRecord* tvr = nullptr;
    for (ObjRecord* a = back->first_attached; a && !tvr; a = a->next)
        tvr = tgrep_find_tvr(a, DLG_ANIM_MAIN_TAG);
    ASSERT_NE(tvr, nullptr);
    EXPECT_EQ(host_template_scan(ctx, tvr, "{v}_LVL", out), 0);
    EXPECT_STREQ(out, "T1_LVL");
}

// Without undo the deleted part is destroyed with its references and the
// variable only they used; the rest of the template keeps its own.
TEST_F(DlgTvoCmd, DeletingATemplatePartWithoutUndoKeepsTheRest) {
    const int depth = ed_undo_depth;
    ed_undo_depth = 0;
    TwoParts t = two_parts();
    const std::string first_id = t.first->id;
    select_member(t.first);
    trigger(4123);
    ed_undo_depth = depth;
    EXPECT_TRUE(shown().empty()) << ::testing::PrintToString(hook.questions());
    EXPECT_EQ(gobj_find_by_id(gobj_group_first(t.composite, nullptr), first_id.c_str(), 1),
              nullptr);
    EXPECT_EQ(refs(t.composite), (std::vector<std::string>{"{w}_LVL"}));
    ObjRecord* list = tvo_find_attached(t.composite);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(entry(list, "w"), nullptr);
    EXPECT_STREQ(entry(list, "w")->text, "T2");
    EXPECT_EQ(tvo_data(list)->pending, nullptr);
    EXPECT_TRUE(t.composite->flags & GOBJ_F_TEMPLATE);
    EXPECT_EQ(names(list), (std::vector<std::string>{"w"})) << "v went with its reference";
}

} // namespace
