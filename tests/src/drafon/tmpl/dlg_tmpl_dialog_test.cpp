// Tests of the Template dialog and of the check for template variables
// without a value that runs before Save and the animation test.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <QDialog>

#include <algorithm>
#include <QDir>
#include <QImage>

#include "base/host.h"
#include "graphics/drwfile.h"
#include "graphics/tvo.h"
#include "src/drafon/dialogs/dlg_tmpl.h"
#include "src/drafon/dialogs/dlg_tmpl_var.h"
#include "src/drafon/dialogs/dlg_tvo.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_test.h"
#include "tests/support/run_program.h"

namespace {

class DlgTmplDialogFixture : public DlgAnimFixture {
protected:
    static UiDlgAction click_act(int control) {
        return UiDlgAction{UiDlgAction::CLICK, control, -1, ""};
    }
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

// ---- The Template dialog -------------------------------------------------------------

// A template: a composite holding a box whose input-text animation's tag
// field (1352) is the reference "{TANK}_LVL", resolved to T1_LVL by the
// variable TANK = T1; the tags T1_LVL and T2_LVL exist.
class DlgTmplDialog : public DlgTmplDialogFixture {
protected:
    ObjRecord* composite_ = nullptr;
    ObjRecord* tvr = nullptr;
    ObjRecord* tvo = nullptr;

    void SetUp() override {
        DlgTmplDialogFixture::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* tag : {"T1_LVL", "T2_LVL"})
            ASSERT_EQ(tagdb_add_tag(nullptr, tag, "ANALOG", "Level", "0", "SHARED", "", "0", "", "",
                                    "", "SEED"),
                      0);
        ObjRecord* member = gobj_create(drawing, "BOX");
        ed_name_new_object(ctx, member, 1);
        composite_ = composite({member});
        ObjRecord* anim = gobj_create_attached(drawing, member, GT_TINPUT);
        gobj_append(&member->first_attached, anim);
        member->attached_count++;
        tvr = gobj_create(drawing, "TVR");
        tvr->parent = anim;
        gobj_append(&anim->first_attached, tvr);
        anim->attached_count++;
        set(tvr, 1990, "1352");
        set(tvr, 1991, "2");
        set(tvr, 1993, "{TANK}_LVL");
        set(tvr, 1994, "T1_LVL");
        tvo = dlg_new_tvo(ctx, composite_, 0);
        ASSERT_NE(tvo, nullptr);
        tvo_add(tvo, "TANK", "Tank", "T1", 0);
        tvo_add(tvo, "TANK", "Tank", "T1", TVO_E_MERGED); // a duplicate
        hook.clear();
    }
    void set(ObjRecord* o, int id, const char* text) {
        GobjAttrReq r = {(int16_t)id, 0, const_cast<char*>(text)};
        gobj_send(drawing, o, GOM_SET_ATTR, &r);
    }
    // Row i of the running dialog's grid gets the value (as typed).
    static void type_value(DlgRecord* dlg, int i, const char* value) {
        TvarRow row{};
        ASSERT_EQ(ed_send_item_message(dlg, DLG_TMPL_GRID, CTLM_SET, i, (intptr_t)&row), 0);
        std::snprintf(row.value, sizeof row.value, "%s", value);
        ASSERT_EQ(ed_send_item_message(dlg, DLG_TMPL_GRID, CTLM_GET, i, (intptr_t)&row), 0);
    }
    static void shot(DlgRecord* dlg, const char* name) {
        const std::string dir = test_build_path("tests/artefacts");
        QDir().mkpath(QString::fromStdString(dir));
        EXPECT_TRUE(dlg->window->grab().toImage().save(QString::fromStdString(dir + "/" + name)));
    }
    // A configuration object under the reference with one item.
    ObjRecord* ctobj(const char* column, const char* value) {
        ObjRecord* o = gobj_create(drawing, "CTOBJ");
        EXPECT_NE(o, nullptr);
        std::snprintf(o->id, sizeof o->id, "#c1");
        o->parent = tvr;
        gobj_append(&tvr->first_attached, o);
        tvr->attached_count++;
        auto* cd = static_cast<CtObjData*>(gobj_data(o));
        cd->value = static_cast<uint8_t*>(gobj_mem_alloc(7));
        std::memcpy(cd->value, "AL_DEF", 7);
        cd->value_length = 6; // the buffer holds one byte more (the NUL)
        CtObjItem* it = ctobj_item_new(cd, 32);
        std::snprintf(it->column, sizeof it->column, "%s", column);
        std::snprintf(it->value, 33, "%s", value);
        return o;
    }
    TvoEntry* first_entry() { return tvo_entry_next(tvo_data(tvo)->ring); }
};

TEST_F(DlgTmplDialog, ANewValueResolvesTheReferencesInOneStep) {
    std::string ok_text, row_label;
    hook.next = [&](DlgRecord* dlg) {
        ok_text = text_of(dlg, DLG_ID_OK);
        TvarRow row{};
        ed_send_item_message(dlg, DLG_TMPL_GRID, CTLM_SET, 0, (intptr_t)&row);
        row_label = row.label;
        type_value(dlg, 0, "T2");
        shot(dlg, "dlg-template-stage0.png");
    };
    hook.script_dialog(DLG_TMPL_TEMPLATE, {click_act(DLG_ID_OK)});
    EXPECT_EQ(tmpl_dialog_running, 0);
    EXPECT_EQ(dlg_template_dialog(ctx, composite_, 0, nullptr), 0);
    EXPECT_EQ(tmpl_dialog_running, 0);
    EXPECT_EQ(ok_text, msg_lookup("OK"));
    EXPECT_EQ(row_label, "Tank") << "the prompt labels the row";
    EXPECT_EQ(attr(tvr, 1994), "T2_LVL");
    EXPECT_STREQ(first_entry()->text, "T2");
    EXPECT_STREQ(tvo_entry_next(first_entry())->text, "T2") << "the duplicate follows";
    EXPECT_EQ(runs(DLG_TMPL_TEMPLATE), 1);
    EXPECT_TRUE(drw_root(drawing)->flags & GOBJ_F_SCRIPTED);
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
}

// With a placeholder the first OK applies the variables to the references
// without configuration objects only and shows the placeholder rows.
TEST_F(DlgTmplDialog, APlaceholderMakesASecondStage) {
    ctobj("LIMIT", "?");
    std::string ok_before, ok_after, attr_after;
    bool edit_enabled = true;
    hook.next = [&](DlgRecord* dlg) {
        ok_before = text_of(dlg, DLG_ID_OK);
        type_value(dlg, 0, "T2");
        qobject_cast<QAbstractButton*>(w(dlg, DLG_ID_OK))->click();
        ok_after = text_of(dlg, DLG_ID_OK);
        edit_enabled = w(dlg, DLG_TMPL_EDIT)->isEnabled();
        attr_after = attr(tvr, 1994);
        shot(dlg, "dlg-template-stage1.png");
    };
    hook.script_dialog(DLG_TMPL_TEMPLATE, {click_act(DLG_ID_CANCEL)});
    EXPECT_EQ(dlg_template_dialog(ctx, composite_, 0, nullptr), -1);
    EXPECT_EQ(ok_before, msg_lookup("CONTINUE"));
    EXPECT_EQ(ok_after, msg_lookup("OK"));
    EXPECT_FALSE(edit_enabled);
    EXPECT_EQ(attr_after, "T1_LVL") << "a reference carrying a configuration object waits";
    EXPECT_STREQ(first_entry()->text, "T2") << "Cancel after the first stage leaves it to undo";
}

TEST_F(DlgTmplDialog, AListOfDuplicatesOnlyIsReportedDamagedAndLeavesNoDialog) {
    first_entry()->flags |= TVO_E_MERGED; // no unmarked entry: the grid refuses 0 rows
    auto dialogs = [] {
        QApplication::processEvents();
        int n = 0;
        for (QWidget* t : QApplication::topLevelWidgets())
            n += qobject_cast<QDialog*>(t) != nullptr;
        return n;
    };
    const int before = dialogs();
    EXPECT_EQ(dlg_template_dialog(ctx, composite_, 0, nullptr), -1);
    EXPECT_EQ(runs(DLG_TMPL_TEMPLATE), 0);
    EXPECT_EQ(dialogs(), before) << "the dialog is destroyed";
    char want[256];
    std::snprintf(want, sizeof want, msg_lookup("SCVTEMPCORRUPTM"), composite_->id);
    ASSERT_EQ(boxes(want).size(), 1u);
    EXPECT_NE(boxes(want)[0].find(msg_lookup("SCVTEMPCORRUPTT")), std::string::npos);
}

TEST_F(DlgTmplDialog, ABraceInAValueIsRefusedAndPutBack) {
    hook.next = [&](DlgRecord* dlg) { type_value(dlg, 0, "T}2"); };
    hook.script_dialog(DLG_TMPL_TEMPLATE, {click_act(DLG_ID_OK), click_act(DLG_ID_CANCEL)});
    EXPECT_EQ(dlg_template_dialog(ctx, composite_, 0, nullptr), -1);
    EXPECT_EQ(boxes(msg_lookup("TV_BADCHRBRC")).size(), 1u);
    EXPECT_STREQ(first_entry()->text, "T1");
    EXPECT_EQ(attr(tvr, 1994), "T1_LVL");
}

TEST_F(DlgTmplDialog, ACancelledTemplateCommandLeavesTheDrawingAsItWas) {
    const int saved_depth = ed_undo_depth;
    ed_undo_depth = 4;
    select({composite_});
    hook.next = [&](DlgRecord* dlg) { type_value(dlg, 0, "T2"); };
    hook.script_dialog(DLG_TMPL_TEMPLATE, {click_act(DLG_ID_CANCEL)});
    ed_dispatch_command(ctx, DLG_TMPL_MENU);
    EXPECT_EQ(runs(DLG_TMPL_TEMPLATE), 1);
    ObjRecord* t = top(composite_->id);
    ASSERT_NE(t, nullptr);
    TvoEntry* e = tvo_entry_next(tvo_data(tvo_of_outermost(t))->ring);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->text, "T1");
    EXPECT_EQ(attr(tvr, 1994), "T1_LVL");
    ed_undo_depth = saved_depth;
}

// ---- Renames through Edit --------------------------------------------------------------

// The fixture's template with a second member whose symbol animation names
// the variable in a field of 15 characters ("{TANK}_S").
class DlgTmplDialogRename : public DlgTmplDialog {
protected:
    ObjRecord* symbol_tvr = nullptr;

    void SetUp() override {
        DlgTmplDialog::SetUp();
        if (HasFatalFailure())
            return;
        int16_t members = 0;
        ObjRecord* member = gobj_group_first(composite_, &members);
        ASSERT_NE(member, nullptr);
        ObjRecord* anim = gobj_create_attached(drawing, member, GT_SYMBOL);
        ASSERT_NE(anim, nullptr);
        gobj_append(&member->first_attached, anim);
        member->attached_count++;
        symbol_tvr = gobj_create(drawing, "TVR");
        symbol_tvr->parent = anim;
        gobj_append(&anim->first_attached, symbol_tvr);
        anim->attached_count++;
        set(symbol_tvr, 1990, "1928");
        set(symbol_tvr, 1991, "2");
        set(symbol_tvr, 1993, "{TANK}_S");
        set(symbol_tvr, 1994, "T1_S");
    }
    // Edit on the first row (the script's next step), the Define Template
    // Variable dialog answered with the name.
    UiDlgAction edit_name(const char* name) {
        hook.script_dialog(DLG_TMPL_DEFINE, {UiDlgAction{UiDlgAction::TEXT, DLG_TMPL_VARIABLE, -1, name},
                                             click_act(DLG_ID_OK)});
        return click_act(DLG_TMPL_EDIT);
    }
    std::string name_of(TvoEntry* e) const { return std::string(e->name, strnlen(e->name, sizeof e->name)); }
    TvoEntry* duplicate() { return tvo_entry_next(first_entry()); }
    std::vector<std::string> results() const {
        std::vector<std::string> out;
        for (const std::string& q : hook.questions())
            if (q.rfind("dialog ", 0) == 0)
                out.push_back(q);
        return out;
    }
};

// A name the symbol field cannot take (17 characters there) is refused at
// OK: the reference renamed before it is renamed back and the entry gets
// its name back, so the next OK has nothing to rename and ends the dialog.
TEST_F(DlgTmplDialogRename, ANameASymbolFieldCannotTakeIsPutBack) {
    hook.script_dialog(DLG_TMPL_TEMPLATE,
                       {edit_name("TANK_FARM_ABC"), click_act(DLG_ID_OK), click_act(DLG_ID_OK)});
    EXPECT_EQ(dlg_template_dialog(ctx, composite_, 0, nullptr), 0);
    EXPECT_EQ(results(), (std::vector<std::string>{"dialog 1130 -> 1200", "dialog 1131 -> 1200"}));
    EXPECT_EQ(name_of(first_entry()), "TANK");
    EXPECT_EQ(name_of(duplicate()), "TANK");
    EXPECT_EQ(attr(tvr, 1993), "{TANK}_LVL");
    EXPECT_EQ(attr(symbol_tvr, 1993), "{TANK}_S");
    char want[256];
    std::snprintf(want, sizeof want, msg_lookup("TV_TOOLONG"), "TANK_FARM_ABC");
    EXPECT_EQ(boxes(want).size(), 1u) << "the name too long is told once";
}

// Renames that an OK applied while a value was refused (in a second
// variable's row, which Edit on the first leaves as typed): Cancel gives
// every reference, the entry and its duplicate the name at opening, also
// after a second rename from the name the first one applied.
TEST_F(DlgTmplDialogRename, CancelAfterAppliedRenamesRestoresTheNames) {
    tvo_add(tvo, "LINE", "", "L1", 0);
    struct Case {
        const char* what;
        std::vector<const char*> names; // each given through Edit, then OK
    } cases[] = {
        {"one rename", {"PUMP"}},
        {"renamed twice", {"PUMP", "VALVE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hook.clear();
        hook.next = [&](DlgRecord* dlg) { type_value(dlg, 1, "L}2"); };
        std::vector<UiDlgAction> script;
        for (const char* n : c.names) {
            script.push_back(edit_name(n));
            script.push_back(click_act(DLG_ID_OK));
        }
        script.push_back(click_act(DLG_ID_CANCEL));
        hook.script_dialog(DLG_TMPL_TEMPLATE, script);
        EXPECT_EQ(dlg_template_dialog(ctx, composite_, 0, nullptr), -1);
        EXPECT_EQ(boxes(msg_lookup("TV_BADCHRBRC")).size(), c.names.size());
        EXPECT_EQ(name_of(first_entry()), "TANK");
        EXPECT_EQ(name_of(duplicate()), "TANK") << "the duplicate follows";
        EXPECT_EQ(attr(tvr, 1993), "{TANK}_LVL");
        EXPECT_EQ(attr(symbol_tvr, 1993), "{TANK}_S");
        EXPECT_EQ(attr(tvr, 1994), "T1_LVL");
        EXPECT_STREQ(first_entry()->text, "T1");
    }
}

// ---- A grid without memory ---------------------------------------------------------------

// The controls' handler, with the n-th request for rows (counted from
// installation) answered 1 as a grid without memory answers.
int refuse_rows_at = 0;
int rows_asked = 0;
intptr_t refusing_grid(QWidget* control, int msg, uintptr_t first, intptr_t second) {
    if (msg == CTLM_CREATE_ROWS && ++rows_asked == refuse_rows_at)
        return 1;
    return ed_ctl_send(control, msg, first, second);
}
struct RefuseRows {
    explicit RefuseRows(int at) {
        refuse_rows_at = at;
        rows_asked = 0;
        ed_set_control_handler(refusing_grid);
    }
    ~RefuseRows() { ed_set_control_handler(ed_ctl_send); }
};

// At opening the dialog is not run; at the switch to the placeholder rows
// the dialog ends as cancelled (the rows were never written), and the
// command's undo takes back the value the first OK applied.
TEST_F(DlgTmplDialog, AGridWithoutMemoryEndsAsCancelled) {
    ctobj("LIMIT", "?");
    const int saved_depth = ed_undo_depth;
    ed_undo_depth = 4;
    for (int at : {1, 2}) {
        SCOPED_TRACE(at == 1 ? "at opening" : "at the switch");
        hook.clear();
        select({top(composite_->id)});
        hook.next = [&](DlgRecord* dlg) {
            type_value(dlg, 0, "T2");
            qobject_cast<QAbstractButton*>(w(dlg, DLG_ID_OK))->click();
        };
        hook.script_dialog(DLG_TMPL_TEMPLATE, {});
        {
            RefuseRows refuse(at);
            ed_dispatch_command(ctx, DLG_TMPL_MENU);
        }
        hook.next = nullptr;
        EXPECT_EQ(boxes(msg_lookup("nomem")).size(), 1u);
        const auto ran = hook.questions();
        EXPECT_EQ(runs(DLG_TMPL_TEMPLATE), at == 1 ? 0 : 1);
        if (at == 2) {
            EXPECT_EQ(std::count(ran.begin(), ran.end(), "dialog 1131 -> 1201"), 1);
        }
        ObjRecord* t = top(composite_->id);
        ASSERT_NE(t, nullptr);
        TvoEntry* e = tvo_entry_next(tvo_data(tvo_of_outermost(t))->ring);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->text, "T1") << "undone";
        int dialogs = 0;
        QApplication::processEvents();
        for (QWidget* top_level : QApplication::topLevelWidgets())
            dialogs += qobject_cast<QDialog*>(top_level) != nullptr && top_level->isVisible();
        EXPECT_EQ(dialogs, 0);
    }
    ed_undo_depth = saved_depth;
}

} // namespace
