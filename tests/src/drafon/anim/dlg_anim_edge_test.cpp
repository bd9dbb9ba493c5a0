// The edge cases of the animation dialogs as one table, each case a small
// scene on the open drawing; and the field types on a CT of the test's own.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <QAbstractButton>
#include <QDialog>
#include <QRadioButton>

#include <functional>

#include "cfgdb/ac_desc.h"
#include "src/drafon/dialogs/dlg_anim.h"

namespace {

// The field ids and texts a recording field function was given.
std::vector<std::pair<int, std::string>> g_seen;
// Passed to the checking functions in place of one that stores values. It returns 0, which accepts
// the value and lets the check go on to the next field. The list is a global because the callback
// has no argument for a caller's own data, and the text is copied into a string so that it
// outlasts the caller's buffer.
int record(TableDesc*, FieldDesc* f, char* text) {
    g_seen.push_back({f->id, text});
    return 0;
}
bool seen(int id) {
    for (const auto& s : g_seen)
        if (s.first == id)
            return true;
    return false;
}
// The first entry of an id wins, so g_seen must be cleared before each check or an older text is
// found. The fallback text tells a field that was never passed from one passed with an empty text.
std::string seen_text(int id) {
    for (const auto& s : g_seen)
        if (s.first == id)
            return s.second;
    return "<none seen>";
}

// Cases run either on a dialog that open_linked() makes without the menu, to press its buttons and
// read the CT's fields, or through trigger() with scripted answers, to see what the whole command
// does to the drawing.
class DlgAnimEdge : public DlgAnimFixture {
protected:
    // A CT's dialog made and linked as dlg_animation_dialog links it, the
    // defaults loaded and filled; closed by unlink().
    DlgRecord* open_linked(int id) {
        // The order matters: the dialogs are registered before one is created, and the defaults
        // are loaded before dlg_fill_controls copies the field values into the controls.
        dlg_anim_register_dialogs();
        DlgRecord* d = ed_dlg_create(id, dlg_animation_dialog_proc);
        // An EXPECT, because the ASSERT macros of gtest can only be used in functions that return
        // void.
        EXPECT_NE(d, nullptr);
        ed_dlg_set_data(d, ctx);
        TableDesc* t = ct(id);
        anim_load_field_defaults(t);
        t->dialog_work = d;
        ctx->table = t;
        dlg_fill_controls(t);
        return d;
    }
    void unlink(DlgRecord* d, int id) {
        // The CT is found by id and outlives the dialog, so both links are cleared before the
        // record is destroyed. Otherwise the next case would find a pointer to a dead dialog.
        ct(id)->dialog_work = nullptr;
        ctx->table = nullptr;
        ed_dlg_destroy(d);
    }
    // click() acts like the user's click and does nothing on a disabled button. The ASSERT leaves
    // only this function; the caller goes on, and the loop in Table stops afterwards.
    static void press(DlgRecord* d, int id) {
        auto* b = qobject_cast<QAbstractButton*>(w(d, id));
        ASSERT_NE(b, nullptr) << "no button " << id;
        b->click();
    }
};

// All the cases share one fixture, so the objects and CT contents of one case are still there in
// the next. Each case must undo its changes to shared tables and find its own object by id.
TEST_F(DlgAnimEdge, Table) {
    const struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"a CT without field 1800 fills and checks no limit rows",
         [this] {
             // Bar has field 1800 and Legend doesn't. Running both through the same checks shows
             // that the limit rows depend on that field alone: 1896 and the limits control appear
             // for Bar only.
             for (int id : {DLG_ANIM_LEGEND, DLG_ANIM_BAR}) {
                 DlgRecord* d = open_linked(id);
                 g_seen.clear();
                 EXPECT_EQ(dlg_validate_fields(ct(id), record), 0);
                 EXPECT_EQ(seen(1800), id == DLG_ANIM_BAR) << id;
                 EXPECT_EQ(seen(1896), id == DLG_ANIM_BAR) << id;
                 EXPECT_EQ(ed_dlg_item(d, DLG_ANIM_LIMITS) != nullptr, id == DLG_ANIM_BAR);
                 unlink(d, id);
             }
         }},
        {"Bar on an object without bar: Delete disabled, Cancel leaves all and undoes",
         [this] {
             ObjRecord* b = box(10, 10, 50, 50);
             // The id is copied because the command may put another record in place of b. top()
             // then finds whichever one is in the drawing.
             const std::string id = b->id;
             select({b});
             UndoRecord* before = ed_undo_head(drawing);
             // Starts as true so that the check fails if the hook is never run.
             bool del = true;
             hook.next = [&](DlgRecord* d) { del = enabled(d, DLG_ANIM_DELETE); };
             hook.script_dialog(DLG_ANIM_BAR, {act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)});
             trigger(4201);
             EXPECT_FALSE(del);
             EXPECT_EQ(top(id.c_str())->first_attached, nullptr);
             // The same head as before means that the cancelled command left no undo record.
             EXPECT_EQ(ed_undo_head(drawing), before);
         }},
        {"Split Colors stores Y first in 1650 and unchecks Solid Colors",
         [this] {
             DlgRecord* d = open_linked(DLG_ANIM_BAR);
             // Storing "N" first makes sure that the "Y" comes from the second press and not from
             // the default.
             press(d, 1650);
             EXPECT_EQ(field(ct(DLG_ANIM_BAR), 1650).substr(0, 1), "N");
             press(d, 1651);
             EXPECT_EQ(field(ct(DLG_ANIM_BAR), 1650).substr(0, 1), "Y");
             EXPECT_FALSE(checked(d, 1650));
             EXPECT_TRUE(checked(d, 1651));
             unlink(d, DLG_ANIM_BAR);
         }},
        {"a line style whose default begins with A stores C for control 1713",
         [this] {
             FieldDesc* style = anim_find_field(ct(DLG_ANIM_PEN), 1711);
             ASSERT_NE(style, nullptr);
             char a[] = "A";
             char* def = style->def;
             // Set before open_linked(), which loads the defaults into the field values. The CT is
             // shared and the buffer is local, so the old pointer has to be put back at the end of
             // the case.
             style->def = a;
             DlgRecord* d = open_linked(DLG_ANIM_PEN);
             press(d, 1713);
             EXPECT_EQ(field(ct(DLG_ANIM_PEN), 1711).substr(0, 1), "C");
             EXPECT_TRUE(checked(d, 1713));
             unlink(d, DLG_ANIM_PEN);
             style->def = def;
         }},
        {"function-key names: a blank gives OBJNINV, another object's name OBJMHUN unless a key "
         "has it",
         [this] {
             ObjRecord* b = box(10, 10, 50, 50);
             // The whole array is zeroed first, so that nothing of the longer generated identifier
             // can remain behind the new name.
             std::memset(b->id, 0, sizeof b->id);
             std::strcpy(b->id, "PUMPBOX");
             // Three clicks in one run of the chooser: "F 1" is refused for its blank, "pumpbox"
             // because the object PUMPBOX has that name in another case, and 1201 then closes the
             // dialog. A refusal keeps the chooser open, so the script can go on.
             hook.script_dialog(DLG_ANIM_NAME_CHOOSER,
                                {act(UiDlgAction::TEXT, 1400, -1, "F 1"),
                                 act(UiDlgAction::CLICK, 1200),
                                 act(UiDlgAction::TEXT, 1400, -1, "pumpbox"),
                                 act(UiDlgAction::CLICK, 1200), act(UiDlgAction::CLICK, 1201)});
             trigger(4207);
             EXPECT_EQ(boxes(msg_lookup("OBJNINV")).size(), 1u);
             EXPECT_EQ(boxes(msg_lookup("OBJMHUN")).size(), 1u);
             // The ROOT keeps a key record of that name: the name is its own.
             ObjRecord* root = drw_root(drawing);
             ObjRecord* key = gobj_create_attached(drawing, root, GT_SINPUT);
             std::memset(key->id, 0, sizeof key->id);
             std::strcpy(key->id, "PUMPBOX");
             // The key is put at the head of the ROOT's attached list by hand, and the count is
             // raised with it so that list and count agree.
             key->next = root->first_attached;
             root->first_attached = key;
             root->attached_count++;
             // Drops the boxes recorded in the first run. The OBJMHUN box from there would
             // otherwise fail the check that none is asked now.
             hook.clear();
             hook.script_dialog(DLG_ANIM_NAME_CHOOSER, {act(UiDlgAction::TEXT, 1400, -1, "PUMPBOX"),
                                                        act(UiDlgAction::CLICK, 1200)});
             hook.script_dialog(DLG_ANIM_FUNCTION_KEY, {act(UiDlgAction::CLICK, 1201)});
             trigger(4207);
             EXPECT_TRUE(boxes(msg_lookup("OBJMHUN")).empty());
             EXPECT_EQ(runs(DLG_ANIM_FUNCTION_KEY), 1) << "the key's dialog opened";
         }},
        {"a symbol name with a blank is refused and the other rows are still checked",
         [this] {
             DlgRecord* d = open_linked(DLG_ANIM_SYMBOL);
             SymbolRow r0{}, r1{};
             std::strcpy(r0.name, "TWO WORDS");
             std::strcpy(r0.limit, "10");
             std::strcpy(r1.name, "VALVE");
             std::strcpy(r1.limit, "20");
             // The filled rows are handed to the control with CTLM_GET, by row index. The check
             // below reads them back from there, as "VALVE" and "20" show.
             ed_send_item_message(d, DLG_ANIM_SYMBOLS, CTLM_GET, 0, (intptr_t)&r0);
             ed_send_item_message(d, DLG_ANIM_SYMBOLS, CTLM_GET, 1, (intptr_t)&r1);
             g_seen.clear();
             // The result is -1 although row 1 is good. The ids count up by row: the name is 1928
             // in row 0 and 1929 in row 1, whose limit is 1897.
             EXPECT_EQ(dlg_check_symbol_rows(ct(DLG_ANIM_SYMBOL), record), -1);
             EXPECT_FALSE(seen(1928)) << "the refused name goes nowhere";
             EXPECT_EQ(seen_text(1929), "VALVE");
             EXPECT_EQ(seen_text(1897), "20");
             EXPECT_EQ(boxes(msg_lookup("OBJNINV")).size(), 1u);
             unlink(d, DLG_ANIM_SYMBOL);
         }},
        {"the security-class combo shows <none> for an empty field and stores it empty",
         [this] {
             ObjRecord* b = box(10, 10, 50, 50);
             const std::string id = b->id;
             select({b});
             std::string shown;
             // Reads the combo while the dialog is open, before the scripted OK closes it.
             hook.next = [&](DlgRecord* d) { shown = text_of(d, 2021); };
             hook.script_dialog(DLG_ANIM_BUTTON, {act(UiDlgAction::CLICK, DLG_ANIM_OK)});
             trigger(4203);
             EXPECT_EQ(shown, "<none>");
             ObjRecord* btn = dlg_find_animation(top(id.c_str()), GT_SINPUT);
             // The questions asked are printed on failure, since an unexpected message box is a
             // likely reason for a missing button.
             ASSERT_NE(btn, nullptr) << ::testing::PrintToString(hook.questions());
             EXPECT_EQ(attr(btn, 2021), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hook.clear();
        c.run();
        // An ASSERT inside a case returns only from its lambda, so the loop has to look for the
        // failure itself before it goes on to the next case.
        if (HasFatalFailure())
            return;
    }
}

// ---- The field types on a CT of the test's own -------------------------------------

// A dialog of three boxes (Shift, Alt, Ctrl), a list box and a radio group
// of three.
QDialog* own_dialog(int, QWidget* parent) {
    auto* d = new QDialog(parent);
    int y = 0;
    for (int id : {1529, 1532, 1533}) {
        auto* b = new QCheckBox(d);
        b->setProperty("ctlId", id);
        b->move(0, y += 20);
    }
    auto* l = new QListWidget(d);
    l->setProperty("ctlId", 1700);
    for (int id : {1800, 1801, 1802}) {
        auto* r = new QRadioButton(d);
        r->setProperty("ctlId", id);
        // Radio buttons with the same parent are exclusive by default, and Qt then refuses to
        // uncheck the checked one. With that off, the tests can set and clear each button by
        // itself.
        r->setAutoExclusive(false);
    }
    return d;
}

// A CT built by hand from three fields chained as mods, list and radio, so that each control type
// can be tested without a real animation. The descriptors only point to their values and names,
// which is why those are writable arrays in the fixture.
class DlgAnimFields : public DlgAnimFixture {
protected:
    TableDesc t{};
    FieldDesc mods{}, list{}, radio{};
    char v1[8] = "", v2[8] = "", v3[8] = "";
    char name[8] = "MODS", lname[8] = "LIST", rname[8] = "RADIO", one[2] = "1";
    DlgRecord* d = nullptr;

    void SetUp() override {
        DlgAnimFixture::SetUp();
        if (HasFatalFailure())
            return;
        mods = {};
        // One field for three boxes: width 3 has room for one letter from each, S for 1529, A for
        // 1532 and C for 1533. Only the first box's id is in the descriptor.
        mods.id = 1529, mods.type = ct_key, mods.control = CTL_CHECK, mods.width = 3,
        mods.value = v1, mods.name = name, mods.next = &list;
        list.id = 1700, list.type = ct_char, list.control = CTL_LISTBOX, list.width = 4,
        list.value = v2, list.name = lname, list.next = &radio;
        // The minimum "1" is the value of the first button, so 1800, 1801 and 1802 stand for 1, 2
        // and 3.
        radio.id = 1800, radio.type = ct_numb, radio.control = CTL_RADIO, radio.width = 1,
        radio.value = v3, radio.name = rname, radio.min = one;
        t.id = 9990;
        t.fields = &mods;
        ed_dlg_register(9990, own_dialog);
        d = ed_dlg_create(9990, dlg_animation_dialog_proc);
        ASSERT_NE(d, nullptr);
        // The fill and check functions are given only the CT and reach the controls through this
        // link.
        t.dialog_work = d;
    }
    void TearDown() override {
        ed_dlg_destroy(d);
        ed_dlg_register(9990, nullptr);
        DlgAnimFixture::TearDown();
    }
};

TEST_F(DlgAnimFields, ShiftAltCtrlBoxesReadAsLettersAndNForNone) {
    std::strcpy(v1, "SC");
    dlg_fill_controls(&t);
    EXPECT_TRUE(checked(d, 1529));
    EXPECT_FALSE(checked(d, 1532));
    EXPECT_TRUE(checked(d, 1533));
    // The list field has no choices and would be refused, which would make the result 1700 instead
    // of 0.
    list.control = 0; // only the boxes are read here
    g_seen.clear();
    EXPECT_EQ(dlg_validate_fields(&t, record), 0);
    EXPECT_EQ(seen_text(1529), "SC");
    for (int id : {1529, 1532, 1533})
        ed_check_item(d, id, 0);
    g_seen.clear();
    EXPECT_EQ(dlg_validate_fields(&t, record), 0);
    // With no box checked the value is "N" and not an empty text.
    EXPECT_EQ(seen_text(1529), "N");
    ed_check_item(d, 1532, 1);
    g_seen.clear();
    dlg_validate_fields(&t, record);
    EXPECT_EQ(seen_text(1529), "A");
}

TEST_F(DlgAnimFields, AListBoxOfAFieldWithoutChoicesIsRefusedWithFldinv) {
    g_seen.clear();
    // The result is the id of the refused field. The key field before it in the chain passes, and
    // the radio field after it is never reached.
    EXPECT_EQ(dlg_validate_fields(&t, record), 1700);
    EXPECT_FALSE(seen(1800)) << "the first refusal ends the check";
    char expect[256];
    ac_format_text(expect, sizeof expect, msg_lookup("FLDINV"), msg_lookup("LIST"));
    // The refusal leaves its text in the shared message buffer: FLDINV filled in with the
    // looked-up name of the field.
    EXPECT_STREQ(ed_message_buffer, expect);
}

TEST_F(DlgAnimFields, ARadioGroupCountsFromItsMinimum) {
    std::strcpy(v3, "3");
    list.control = 0;
    dlg_fill_controls(&t);
    EXPECT_FALSE(checked(d, 1800));
    // Value 3 less the minimum 1 is offset 2, which is button 1802.
    EXPECT_TRUE(checked(d, 1802));
    ed_check_item(d, 1802, 0);
    ed_check_item(d, 1801, 1);
    g_seen.clear();
    dlg_validate_fields(&t, record);
    // Button 1801 has offset 1, and with the minimum added the value is "2". It is reported under
    // 1800, the id of the field, and not under that of the button.
    EXPECT_EQ(seen_text(1800), "2");
}

} // namespace
