// Tests of the animation dialogs reached through the Animation menu: what
// a dialog opens with, what OK, Delete and Cancel leave in the drawing, the
// undo list, the pending cross-references and the menu marks.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include "src/drafon/shell/ed_undo.h"
#include "tests/platform/gdi/lsan_qt.h"

namespace {

class DlgAnimBar : public DlgAnimFixture {};

// The limit row the tests put in row 0 of a Bar.
LimitRow row0() {
    // The members not set here stay zero. The four values come back as fields 1800, 1832, 1864 and
    // 1896, the row 0 entries of columns that start 32 numbers apart.
    LimitRow r{};
    r.fg_colour = 12;
    r.bk_colour = 3;
    r.blink = 1;
    std::strcpy(r.limit, "50");
    return r;
}

TEST_F(DlgAnimBar, OkOnABoxStoresANewBarWithItsFlagsMarksAndCrossReference) {
    ObjRecord* b = box(100, 100, 200, 200);
    const std::string id = b->id;
    select({b});
    std::string title;
    bool del = true;
    // The callback fills in the dialog before the scripted OK is clicked. Title and Delete state
    // are copied out because the dialog is gone when the checks run.
    hook.next = [&](DlgRecord* d) {
        title = d->window->windowTitle().toStdString();
        del = enabled(d, DLG_ANIM_DELETE);
        type(d, DLG_ANIM_MAIN_TAG, "TANK");
        LimitRow r = row0();
        // The message hands row 0 over to the limits control, as the values read back from the
        // stored bar show. The row is a local of the callback, so its address is good only during
        // this call.
        ed_send_item_message(d, DLG_ANIM_LIMITS, CTLM_GET, 0, (intptr_t)&r);
    };
    hook.script_dialog(DLG_ANIM_BAR, {act(UiDlgAction::CLICK, DLG_ANIM_OK)});
    trigger(4201);

    char expect[128];
    // The title names the object by its name, or by its id when the name is empty.
    std::snprintf(expect, sizeof expect, msg_lookup("DT_BAR"), b->name[0] ? b->name : id.c_str());
    EXPECT_EQ(title, expect);
    EXPECT_FALSE(del) << "a new bar has nothing to delete";
    ObjRecord* o = top(id.c_str());
    ASSERT_NE(o, nullptr);
    ObjRecord* bar = dlg_find_animation(o, GT_BAR);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(o->attached_count, 1);
    EXPECT_EQ(attr(bar, 1352), "TANK");
    TableDesc* t = ct(DLG_ANIM_BAR);
    // This unpacks the stored bar into the table's fields, so the checks below read what the
    // object holds and not what the dialog showed.
    ASSERT_EQ(anim_record_from_object(t, bar), 0);
    EXPECT_EQ(field(t, 1800), "12");
    EXPECT_EQ(field(t, 1832), "3");
    EXPECT_EQ(field(t, 1864), "1");
    EXPECT_EQ(field(t, 1896), "50");
    // Comparing with the whole mask requires both bits. A plain truth test would pass with only
    // one of 0x100 and 0x800 set.
    EXPECT_EQ(o->flags & 0x900u, 0x900u);
    EXPECT_TRUE(drw_root(drawing)->flags & 0x800);
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
    EXPECT_NE(pending("TANK", XREF_CHANGE_ADD), nullptr);
    EXPECT_TRUE(item_checked(4201));
    // A bar excludes these other animations on the same object, so their menu items must be
    // disabled while its own item is checked.
    for (int other : {4200, 4202, 4204, 4205, 4206, 4211, 4214})
        EXPECT_FALSE(item_enabled(other)) << other << " stays grayed beside a bar";
}

TEST_F(DlgAnimBar, ReopenShowsTheBarAndDeleteRemovesItWithItsReference) {
    ObjRecord* b = box(100, 100, 200, 200);
    const std::string id = b->id;
    select({b});
    hook.next = [&](DlgRecord* d) { type(d, DLG_ANIM_MAIN_TAG, "TANK"); };
    hook.script_dialog(DLG_ANIM_BAR, {act(UiDlgAction::CLICK, DLG_ANIM_OK)});
    trigger(4201);
    // Without this the list would still hold the add made for TANK by the first OK, and the later
    // steps would not start from a saved state.
    animtag_free_xref_changes(); // as a save commits them
    ASSERT_NE(dlg_find_animation(top(id.c_str()), GT_BAR), nullptr);

    std::string shown;
    bool del = false;
    hook.next = [&](DlgRecord* d) {
        shown = text_of(d, DLG_ANIM_MAIN_TAG);
        del = enabled(d, DLG_ANIM_DELETE);
    };
    hook.script_dialog(DLG_ANIM_BAR, {act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)});
    select({top(id.c_str())});
    // Calling the dialog function directly gives its return value, which the menu path does not
    // show: 0 after Cancel here, 2 after OK on the existing bar below.
    EXPECT_EQ(dlg_animation_dialog(ctx, top(id.c_str()), DLG_ANIM_BAR, GT_BAR, nullptr, nullptr),
              0);
    EXPECT_EQ(shown, "TANK");
    EXPECT_TRUE(del);

    hook.script_dialog(DLG_ANIM_BAR, {act(UiDlgAction::CLICK, DLG_ANIM_OK)});
    // The object is looked up by its id before each dialog, so the test never depends on a pointer
    // from before the previous one.
    select({top(id.c_str())});
    EXPECT_EQ(dlg_animation_dialog(ctx, top(id.c_str()), DLG_ANIM_BAR, GT_BAR, nullptr, nullptr),
              2);

    hook.script_dialog(DLG_ANIM_BAR, {act(UiDlgAction::CLICK, DLG_ANIM_DELETE)});
    select({top(id.c_str())});
    trigger(4201);
    ObjRecord* o = top(id.c_str());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(dlg_find_animation(o, GT_BAR), nullptr);
    EXPECT_EQ(o->attached_count, 0);
    EXPECT_FALSE(o->flags & GOBJ_F_DYNAMIC) << "nothing attached any more";
    EXPECT_NE(pending("TANK", XREF_CHANGE_DELETE), nullptr);
    EXPECT_FALSE(item_checked(4201));
    EXPECT_TRUE(item_enabled(4200)) << "the exclusive list is free again";
    EXPECT_FALSE(item_enabled(4211)) << "a box takes no legend";
}

// The colour option survives OK and reopening both ways: the button's
// character stays in the record, the bar stores the segmented-colours bit.
TEST_F(DlgAnimBar, TheColourOptionChosenIsStoredAndShownAgainOnReopening) {
    ObjRecord* b = box(100, 100, 200, 200);
    const std::string id = b->id;
    select({b});
    // The sequence 1, 0, 1 changes the option in both directions. The first step creates the bar
    // and the later ones edit it, so a value that is only written at creation would fail in the
    // second step.
    const struct {
        int button;         // the radio button clicked before OK
        const char* stored; // attribute 1650 afterwards
    } steps[] = {{1651, "1"}, {1650, "0"}, {1651, "1"}};
    int shown = -1; // the button checked when the dialog opened again
    for (const auto& s : steps) {
        SCOPED_TRACE(s.button);
        hook.next = [&](DlgRecord* d) {
            shown = checked(d, 1651) ? 1651 : checked(d, 1650) ? 1650 : 0;
            type(d, DLG_ANIM_MAIN_TAG, "TANK");
        };
        hook.script_dialog(DLG_ANIM_BAR, {act(UiDlgAction::CLICK, s.button),
                                          act(UiDlgAction::CLICK, DLG_ANIM_OK)});
        // A refused OK puts up a box, so an unchanged count means that OK was accepted. Without
        // this check a refusal would show only as a wrong stored value.
        const size_t asked = boxes("").size();
        trigger(4201);
        EXPECT_EQ(boxes("").size(), asked) << "OK was refused";
        ObjRecord* bar = dlg_find_animation(top(id.c_str()), GT_BAR);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(attr(bar, 1650), s.stored);
    }
    // The last step left 1651 chosen. This callback types nothing and the script cancels, so the
    // button found checked can only come from the stored bar.
    hook.next = [&](DlgRecord* d) {
        shown = checked(d, 1651) ? 1651 : checked(d, 1650) ? 1650 : 0;
    };
    hook.script_dialog(DLG_ANIM_BAR, {act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)});
    trigger(4201);
    EXPECT_EQ(shown, 1651) << "Split Colors is checked on reopening";
}

TEST_F(DlgAnimBar, CancelOnANewBarLeavesTheObjectAndUndoesItsRecord) {
    ObjRecord* b = box(100, 100, 200, 200);
    const std::string id = b->id;
    select({b});
    // Making the box may already have marked the drawing as modified. The bit is cleared before
    // the flags are saved, or a Cancel that wrongly set it would go unnoticed.
    drawing->window_flags &= ~DRW_W_MODIFIED;
    const uint32_t flags = drawing->window_flags;
    // The head of the undo list is compared by pointer: the dialog may add a record while it is
    // open, but after Cancel the old one must be at the head again.
    UndoRecord* before = ed_undo_head(drawing);
    hook.next = [&](DlgRecord* d) { type(d, DLG_ANIM_MAIN_TAG, "TANK"); };
    hook.script_dialog(DLG_ANIM_BAR, {act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)});
    trigger(4201);
    ObjRecord* o = top(id.c_str());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->first_attached, nullptr);
    EXPECT_EQ(o->attached_count, 0);
    EXPECT_EQ(drawing->window_flags, flags);
    EXPECT_EQ(ed_undo_head(drawing), before) << "the animation record was undone";
    EXPECT_EQ(pending("TANK", XREF_CHANGE_ADD), nullptr);
}

TEST_F(DlgAnimBar, ARefusedFieldShowsFldinvAndKeepsTheFocusOnIt) {
    ObjRecord* b = box(100, 100, 200, 200);
    select({b});
    QWidget* focus = nullptr;
    QWidget* edit = nullptr;
    // No script is set because the dialog has to survive its own OK. The callback clicks OK, reads
    // the focus while the dialog is still open and only then cancels.
    hook.next = [&](DlgRecord* d) {
        type(d, DLG_ANIM_MAIN_TAG, "NOSUCHTAG");
        edit = w(d, DLG_ANIM_MAIN_TAG);
        click(d, DLG_ANIM_OK);
        focus = d->window->focusWidget();
        click(d, DLG_ANIM_CANCEL);
    };
    trigger(4201);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(focus, edit);
    char fldinv[256];
    ac_format_text(fldinv, sizeof fldinv, msg_lookup("FLDINV"), msg_lookup("VALTAG"));
    std::string caption = msg_lookup("ANMERR");
    bool found = false;
    // Several boxes may carry the text, and one of them with the ANMERR caption is enough.
    for (const std::string& q : boxes(fldinv))
        found |= q.find(caption) != std::string::npos;
    EXPECT_TRUE(found) << "FLDINV with caption ANMERR";
    EXPECT_EQ(dlg_find_animation(top(b->id), GT_BAR), nullptr);
}

// ---- Input Text ------------------------------------------------------------------

class DlgAnimText : public DlgAnimFixture {};

TEST_F(DlgAnimText, InputTextMakesTheFillSolidAndSetsFlag4ItsDeleteClearsIt) {
    ObjRecord* t = text(100, 100, "Level");
    const std::string id = t->id;
    // Starting from pattern 0 makes the 1 found afterwards the work of the dialog and not a
    // default of the text object.
    t->fill.pattern = 0;
    select({t});
    hook.next = [&](DlgRecord* d) { type(d, DLG_ANIM_MAIN_TAG, "TANK"); };
    hook.script_dialog(DLG_ANIM_INPUT_TEXT, {act(UiDlgAction::CLICK, DLG_ANIM_OK)});
    trigger(4206);
    ObjRecord* o = top(id.c_str());
    ASSERT_NE(dlg_find_animation(o, GT_TINPUT), nullptr)
        << ::testing::PrintToString(hook.questions());
    EXPECT_EQ(o->fill.pattern, 1u);
    EXPECT_TRUE(o->flags & GOBJ_F_SOLID_FILL);
    EXPECT_TRUE(ctx->selection_flags & 2) << "a TEXT is selected alone";

    select({o});
    hook.script_dialog(DLG_ANIM_INPUT_TEXT, {act(UiDlgAction::CLICK, DLG_ANIM_DELETE)});
    trigger(4206);
    o = top(id.c_str());
    EXPECT_EQ(dlg_find_animation(o, GT_TINPUT), nullptr);
    EXPECT_FALSE(o->flags & GOBJ_F_SOLID_FILL);
}

// ---- Tables ----------------------------------------------------------------------

TEST(DlgAnimTables, DialogsCommandsAndKinds) {
    // The rows with -1 are dialogs that no menu command opens, such as 1120, which is reached from
    // inside the chart dialog, and 0 for no dialog at all.
    const struct {
        int dialog, command;
    } commands[] = {{1113, 4200}, {1114, 4201}, {1115, 4202}, {1116, 4203}, {1117, 4206},
                    {1118, 4205}, {1121, 4207}, {1124, 4211}, {1126, 4204}, {1147, 4216},
                    {1120, -1},   {1305, -1},   {0, -1}};
    for (const auto& c : commands)
        EXPECT_EQ(dlg_animation_command_of_dialog(c.dialog), c.command) << c.dialog;
    const struct {
        // The last two rows are commands without a kind of their own. 4213 is among them: it opens
        // the security dialog, whose data is a block on the root and not an attached record.
        int command, kind;
    } kinds[] = {{4200, 6},  {4201, 7},  {4202, 8},  {4203, 10}, {4204, 12},
                 {4205, 11}, {4206, 9},  {4207, 19}, {4209, 15}, {4210, 16},
                 {4211, 21}, {4214, 22}, {4216, 25}, {4208, -1}, {4213, -1}};
    for (const auto& k : kinds)
        EXPECT_EQ(dlg_menu_animation_kind(k.command), k.kind) << k.command;
    const int16_t exclusive[] = {4214, 4206, 4211, 4205, 4200, 4201, 4204, 4202, 0};
    // The loop stops at the 0 that ends the expected list, after comparing eight commands in
    // order. The table's own terminator at index 8 is therefore checked separately.
    for (int i = 0; exclusive[i]; ++i)
        EXPECT_EQ(dlg_exclusive_commands[i], exclusive[i]);
    EXPECT_EQ(dlg_exclusive_commands[8], 0);
    EXPECT_EQ(dlg_legend_only_commands[0], 4211);
    EXPECT_EQ(dlg_legend_only_commands[1], 0);
}

} // namespace
