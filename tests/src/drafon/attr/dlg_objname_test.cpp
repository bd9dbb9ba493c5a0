// Tests of the Object Name dialog (Attributes menu) and the name checks.
#include "tests/src/drafon/attr/dlg_attr_fixture.h"

#include <QLineEdit>

#include "src/drafon/shell/ed_undo.h"

namespace {

// Drives the Object Name dialog through its menu command and checks the prompt, the names it takes
// or refuses, undo, and the selections that open no dialog. A callback or script placed in the
// hook beforehand acts on the dialog while the command runs, so it has to be set before the
// trigger. The results are then read from the object's name, the hook's record of questions, the
// undo kind and the drawing's modified flag. The character check used for script names is tested
// separately, without a dialog.
class DlgObjName : public DlgAttrFixture {
protected:
    // Runs Object Name typing name and pressing OK, then (when the dialog
    // is still open) Cancel; the edit's text after OK.
    std::string rename(const char* name) {
        std::string after;
        // The callback writes to the local after by reference, which works because it runs inside
        // the trigger call below. A failed ASSERT in it leaves only the callback, and rename then
        // returns an empty string.
        hook.next = [&, name](DlgRecord* d) {
            auto* e = qobject_cast<QLineEdit*>(w(d, DLGA_OBJNAME_EDIT));
            ASSERT_NE(e, nullptr);
            e->selectAll();
            QTest::keyClicks(e, name);
            click(d, 1200);
            // An accepted name closes the dialog, so the edit is read only while a level is still
            // open. An empty result therefore means that no text was read after OK.
            if (ed_dlg_level() > 0)
                after = e->text().toStdString();
        };
        trigger(4174);
        return after;
    }
};

// This check is stricter than the dialog: it refuses "Tank_1" with OBJNINV, while the dialog test
// below stores that name. A bad first character gives OBJNAME, a bad later one OBJNINV.
TEST(DlgObjNameCheck, ScriptNamesAreCheckedCharacterByCharacter) {
    const struct {
        const char* name;
        const char* key; // null: fine
    } cases[] = {
        {"", "OBJMHN"},       {nullptr, "OBJMHN"},  {"1Tank", "OBJNAME"},
        {"_x", "OBJNAME"},    {"Tank 1", "OBJNINV"}, {"Tank_1", "OBJNINV"},
        {"Tank1", nullptr},   {"T", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        const char* got = dlg_check_object_name(c.name);
        if (!c.key)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_STREQ(got, c.key);
    }
}

TEST_F(DlgObjName, TheDialogShowsTheIdentifierAndTheName) {
    ObjRecord* a = box(100, 100, 200, 200);
    std::strcpy(a->name, "Pump");
    select({a});
    std::string prompt, edit;
    int limit = 0;
    hook.next = [&](DlgRecord* d) {
        char buf[256];
        ed_get_item_text(d, DLGA_OBJNAME_PROMPT, sizeof buf, buf);
        prompt = buf;
        auto* e = qobject_cast<QLineEdit*>(w(d, DLGA_OBJNAME_EDIT));
        edit = e ? e->text().toStdString() : "";
        limit = e ? e->maxLength() : 0;
    };
    trigger(4174);
    char want[256];
    // The expected prompt is built from the catalogue's own text, so rewording the message does
    // not break the test. The find below still proves that the identifier appears in it.
    std::snprintf(want, sizeof want, msg_lookup("ENTER_NEW_NAME_FOR_OBJECT"), a->id);
    EXPECT_EQ(prompt, want);
    EXPECT_NE(prompt.find(a->id), std::string::npos);
    EXPECT_EQ(edit, "Pump");
    EXPECT_EQ(limit, 15);
}

TEST_F(DlgObjName, AcceptedAndRefusedNames) {
    const struct {
        const char* typed;
        const char* key;    // the box shown, null when accepted
        const char* stored; // the object's name afterwards
    } cases[] = {
        {"Tank_1", nullptr, "Tank_1"},
        {"1Tank", "OBJNAMEE", "Pump"},
        {"Tank 1", "OBJNAMEE", "Pump"},
        {"_Tank", "OBJNAMEE", "Pump"},
        {"Valve", "OBJMHUNAS", "Pump"},   // the sibling's name
        {"Abcdefghijklmno", nullptr, "Abcdefghijklmno"}, // 15 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ObjRecord* a = box(100, 100, 200, 200);
        ObjRecord* b = box(300, 100, 400, 200);
        std::strcpy(a->name, "Pump");
        std::strcpy(b->name, "Valve");
        select({a});
        // Creating and selecting the boxes may leave undo or modified state behind. Both are
        // cleared here, after the setup, so that the checks below speak of the rename alone.
        ed_undo_free_list(ctx, nullptr);
        drawing->window_flags &= ~DRW_W_MODIFIED;
        hook.clear();
        std::string after = rename(c.typed);
        EXPECT_STREQ(a->name, c.stored);
        if (c.key) {
            std::string box = std::string("box ") + msg_lookup("OBJNAMET") + " | " + msg_lookup(c.key);
            ASSERT_FALSE(hook.questions().empty());
            // Only the beginning is compared, as the recorded question may go on after the message
            // text. The refusal comes first in the record because the box appears while the dialog
            // is still open.
            EXPECT_EQ(hook.questions().front().compare(0, box.size(), box), 0) << hook.questions().front();
            EXPECT_EQ(after, "Pump") << "the old name is back in the edit";
            EXPECT_EQ(undo_kind(), 0);
        } else {
            EXPECT_EQ(hook.questions().back(), "dialog 1109 -> 1200");
            EXPECT_EQ(undo_kind(), UNDO_OBJECT_NAME);
            EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
        }
    }
}

TEST_F(DlgObjName, UndoPutsTheOldNameBack) {
    ObjRecord* a = box(100, 100, 200, 200);
    std::strcpy(a->name, "Pump");
    select({a});
    rename("Tank_1");
    // Without this stop, a rename that did nothing would leave "Pump" in place and the undo check
    // would pass for nothing.
    ASSERT_STREQ(a->name, "Tank_1");
    trigger(4136);
    EXPECT_STREQ(a->name, "Pump");
}

TEST_F(DlgObjName, TheUnchangedNameClosesWithoutUndo) {
    ObjRecord* a = box(100, 100, 200, 200);
    std::strcpy(a->name, "Pump");
    select({a});
    hook.script_dialog(DLGA_OBJECT_NAME, {act(UiDlgAction::CLICK, 1200)});
    trigger(4174);
    // OK (1200) was clicked, yet the dialog ends with 1201: an unchanged name takes the same way
    // out as no change, with no undo entry and no modified flag.
    EXPECT_EQ(hook.questions().back(), "dialog 1109 -> 1201");
    EXPECT_EQ(undo_kind(), 0);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
}

TEST_F(DlgObjName, NoneOrTwoSelectedBeepWithoutADialog) {
    ObjRecord* a = box(100, 100, 200, 200);
    ObjRecord* b = box(300, 100, 400, 200);
    for (int n : {0, 2}) {
        SCOPED_TRACE(n);
        if (n)
            select({a, b});
        else
            select({});
        hook.clear();
        // The beep count is a running total, so each pass compares it with the value taken just
        // before the command.
        const int beeps = gui_beep_count();
        dlg_cmd_object_name(ctx, ED_MODE_EXECUTE);
        EXPECT_EQ(gui_beep_count(), beeps + 1);
        EXPECT_TRUE(hook.questions().empty());
    }
}

} // namespace
