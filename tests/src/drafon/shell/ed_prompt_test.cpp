// Tests of the editor's prompts and helpers: the close prompt (what each
// answer and each failure gives), the replace question, help (the key, the
// table, the shipped contents page), the font-size list, the rotation
// question, the open-drawing helpers and Application/Tag Count.
#include "tests/src/drafon/shell/ed_fixture.h"
#include "tests/src/drafon/shell/ed_script_editors.h"

#include <QListWidget>

#include <cstring>
#include <fstream>

#include "base/host.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gr_event.h"
#include "platform/dbf/dbf.h"
#include "platform/gui/gui.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_view.h"

namespace {

// One scripted button press. Tests queue a list of these with script_dialog, and the log that
// asked() reads then shows the dialog and the pressed control as numbers, such as "dialog 1102 ->
// 1206".
UiDlgAction click(int control) {
    return UiDlgAction{UiDlgAction::CLICK, control, -1, ""};
}
// The same kind of step for an accelerator key instead of a button; the help tests use it to press
// F1 inside an open dialog.
UiDlgAction accel(int id) {
    return UiDlgAction{UiDlgAction::ACCEL, id, -1, ""};
}

// Starts the editor on a scratch installation with one drawing, made current and given a path but
// not marked modified. Each test sets the modified mark, the read-only state or an open script
// itself.
class EdPrompt : public EdFixture {
protected:
    EdInstall inst;
    EditorContext* ctx = nullptr;
    DrawingRecord* drawing = nullptr;
    void SetUp() override {
        EdFixture::SetUp();
        ASSERT_EQ(start(inst, {}), 0);
        ctx = ed_context;
        ASSERT_NE(ctx, nullptr);
        drawing = ed_add_drawing_window(ctx);
        ASSERT_NE(drawing, nullptr);
        ctx->current = drawing;
        drawing->path = strdup("/app/user/drw/pump.g");
        // Drops whatever start-up recorded, so that asked() lists only what the test itself
        // causes.
        ui.clear();
    }
    // The order matters. Some tests replace a dialog's registration with null, so the set is
    // registered again first. Scripts are closed while their drawings still exist, because
    // close_script walks the list of drawings; only then are the drawings freed. ctx is null when
    // SetUp stopped early.
    void TearDown() override {
        ed_prompt_register_dialogs();
        close_script();
        if (ctx) {
            ctx->mode = nullptr;
            // Takes the head of the list each time, so the calls in the body must take the drawing
            // off ctx->drawings; otherwise the next turn would use a freed record.
            while (DrawingRecord* d = ctx->drawings) {
                ed_destroy_drawing_view(ctx, d);
                drw_free(d);
            }
        }
        EdFixture::TearDown();
    }
    // An object script of the drawing open in a fake script editor that
    // reports it modified; with take_over_fails its tag event has a trigger
    // that is no tag, so the store refuses it.
    void open_modified_script(bool take_over_fails) {
        // Needs an empty scripts pointer: make_unique builds the new object before the assignment
        // destroys an old one, and the old destructor would then clear the connector the new one
        // has just set. Call close_script before opening a second script.
        scripts = std::make_unique<FakeScriptEditors>();
        FakeEditor* e =
            scripts->open_object_script(ctx, drawing, take_over_fails ? "NOSUCHTAG" : nullptr);
        ASSERT_NE(e, nullptr);
        e->set("IsEditorDirty", {1});
        e->set("GetScvEdtrTxt", {"sub x\nend sub\n"});
        // Opening the script selected its new box; the selection is emptied again so that the
        // prompt is tried on a drawing with nothing selected.
        ed_sel_clear(ctx);
    }
    // Closes the scripts while the fakes can still answer, then frees the name lent to the
    // drawing, and destroys the fakes last. forget_name must come before reset, since only the
    // FakeScriptEditors object remembers which drawing got the name, and before that drawing is
    // freed. Does nothing when no script was opened.
    void close_script() {
        if (!scripts)
            return;
        for (DrawingRecord* d = ctx ? ctx->drawings : nullptr; d; d = d->next)
            objscr_close_open_script(ctx, d);
        scripts->forget_name();
        scripts.reset();
    }
    std::unique_ptr<FakeScriptEditors> scripts;
};

TEST_F(EdPrompt, NothingChangedAsksNothingAndAChangedScriptAlone) {
    EXPECT_EQ(ed_save_prompt(ctx), 0);
    EXPECT_TRUE(ui.questions().empty());
    ctx->current = nullptr;
    EXPECT_EQ(ed_save_prompt(ctx), 0);
    EXPECT_TRUE(ui.questions().empty());

    ctx->current = drawing;
    open_modified_script(false); // only the open script has changes
    // With the drawing's own mark clear, the dialog expected below can come only from the script.
    ASSERT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
    ui.script_dialog(ED_DLG_UNSAVED, {click(ED_ID_DISCARD)});
    EXPECT_EQ(ed_save_prompt(ctx), 0);
    EXPECT_EQ(asked("dialog"), std::vector<std::string>{"dialog 1102 -> 1206"});
}

// Each answer of the close prompt, with the save and the script's take-over
// working or failing: only a save that worked or a discard lets the caller
// go on.
TEST_F(EdPrompt, TheCloseAnswerGoesOnOnlyAfterASaveThatWorkedOrADiscard) {
    struct Row {
        bool read_only;    // a Bundlet opened read-only (dialog 1136)
        int button;        // the button pressed
        int save_result;   // what the save answers
        int take_over;     // 0 no open script; 1 a modified one taken over; -1 one that fails
        int result;        // ed_save_prompt's answer
        const char* saves; // the saves asked ("0" save, "1" save as)
    };
    // In the third row the save would work (0), but the script's take-over fails first: the answer
    // is 1 and the list of saves stays empty. So the script must be taken over before the save is
    // asked, or the file would be written without its changes.
    const Row rows[] = {
        {false, DLG_ID_OK, 0, 0, 0, "0"},
        {false, DLG_ID_OK, -1, 0, 1, "0"},
        {false, DLG_ID_OK, 0, -1, 1, ""},
        {false, DLG_ID_OK, 0, 1, 0, "0"},
        {false, ED_ID_DISCARD, 0, 0, 0, ""},
        {false, DLG_ID_CANCEL, 0, 0, 1, ""},
        {true, DLG_ID_OK, 0, 0, 0, "1"},
        {true, DLG_ID_OK, -1, 0, 1, "1"},
        {true, DLG_ID_OK, 0, -1, 1, ""},
        {true, ED_ID_DISCARD, 0, 0, 0, ""},
        {true, DLG_ID_CANCEL, 0, 0, 1, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "read only " << r.read_only << ", button " << r.button
                                        << ", save " << r.save_result << ", script "
                                        << r.take_over);
        ed_busy_cursor_reset();
        ed_file_reset();
        // The rows share one drawing, so a script left open by the row before is closed here, even
        // when this row opens none.
        close_script();
        if (r.take_over != 0)
            open_modified_script(r.take_over < 0);
        // Cleared after the script is opened, so that nothing asked while opening it counts as the
        // prompt's question.
        ui.clear();
        // Set anew for each row, so that the question does not depend on what the previous answer
        // left in the flags.
        drawing->window_flags |= DRW_W_MODIFIED;
        drawing->editor_state = r.read_only ? (uint32_t)ED_D_PACK_RO : 0;
        ed_file_stub_save(1, r.save_result);
        // The read-only case borrows the dialog of the replace question, so a change to that
        // dialog affects both prompts.
        const int dialog = r.read_only ? ED_DLG_REPLACE : ED_DLG_UNSAVED;
        ui.script_dialog(dialog, {click(r.button)});
        EXPECT_EQ(ed_save_prompt(ctx), r.result);
        EXPECT_STREQ(ed_file_save_calls(), r.saves);
        EXPECT_EQ(asked("dialog"), std::vector<std::string>{"dialog " + std::to_string(dialog) +
                                                            " -> " + std::to_string(r.button)});
        EXPECT_EQ(ctx->current, drawing) << "the drawing stays current";
    }
}

// The prompt's texts: the full path, the question, and for a read-only
// drawing its file name with IS and READONLY.
TEST_F(EdPrompt, TheCloseQuestionNamesTheDrawing) {
    // Collects the texts before handing the dialog to the scripted driver, which may end it. One
    // loop serves both dialogs: it asks for the controls of both and leaves out those that give an
    // empty text.
    struct Seen : ScriptedUiDriver {
        std::vector<std::string> texts;
        void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
            for (int id : {ED_UNSAVED_NAME, ED_UNSAVED_TEXT, ED_REPLACE_TEXT, ED_REPLACE_FILE}) {
                char buf[256];
                ed_get_item_text(dlg, id, sizeof buf, buf);
                if (buf[0])
                    texts.push_back(buf);
            }
            ScriptedUiDriver::run_dialog(dlg, loop);
        }
    } seen;
    // seen is a local object, so the old driver must be back before the test returns. The checks
    // in between are EXPECT and not ASSERT, because a failed ASSERT would return early and leave
    // the editor pointing at a dead driver.
    UiDriver* old = ed_set_ui(&seen);
    drawing->window_flags |= DRW_W_MODIFIED;
    ed_save_prompt(ctx);
    EXPECT_EQ(seen.texts,
              (std::vector<std::string>{"/app/user/drw/pump.g", msg_lookup("EXITMSG")}));
    seen.texts.clear();
    drawing->editor_state |= ED_D_PACK_RO;
    ed_save_prompt(ctx);
    // The texts come in the order of the ids in run_dialog: the sentence is in ED_REPLACE_TEXT,
    // the save-as message in ED_REPLACE_FILE.
    EXPECT_EQ(seen.texts, (std::vector<std::string>{std::string("pump.g ") + msg_lookup("IS") +
                                                        " " + msg_lookup("READONLY"),
                                                    msg_lookup("SAVEAS")}));
    ed_set_ui(old);
}

// A close prompt that cannot be shown keeps the drawing open after an
// error box: going on would lose the changes.
TEST_F(EdPrompt, APromptThatCannotBeShownStopsAfterAnErrorBox) {
    drawing->window_flags |= DRW_W_MODIFIED;
    ed_file_stub_save(1, 0);
    // Registers the whole set and then blanks one entry, so that only the close dialog is
    // unavailable. TearDown registers the set again for the tests that follow.
    ed_prompt_register_dialogs();
    ed_dlg_register(ED_DLG_UNSAVED, nullptr);
    EXPECT_EQ(ed_save_prompt(ctx), 1);
    ASSERT_EQ(asked("box").size(), 1u);
    EXPECT_NE(asked("box")[0].find("/app/user/drw/pump.g"), std::string::npos);
    EXPECT_STREQ(ed_file_save_calls(), "");
}

TEST_F(EdPrompt, ReplaceIsAskedOnlyForAnExistingFile) {
    const std::string file = inst.dir.file("old.g");
    std::ofstream(file) << "x";
    // The return value tells whether the question is settled, and answer tells how: 1 when there
    // is no file to replace, 2 to replace it, 0 for cancel. Discard gives 0 in both, which sends
    // the user back to choose another name.
    struct Row {
        std::string path;
        int button;  // -1: nothing asked
        int settled; // ed_confirm_replace's answer
        int answer;
    };
    const Row rows[] = {
        {inst.dir.file("missing.g"), -1, 1, 1},
        {inst.dir.path(), -1, 1, 1}, // a directory
        {file, DLG_ID_OK, 1, 2},
        {file, DLG_ID_CANCEL, 1, 0},
        {file, ED_ID_DISCARD, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path + " " + std::to_string(r.button));
        ui.clear();
        if (r.button > 0)
            ui.script_dialog(ED_DLG_REPLACE, {click(r.button)});
        // -7 is none of the expected answers, so a call that leaves answer unset fails the check,
        // also when the question is not settled.
        int answer = -7;
        EXPECT_EQ(ed_confirm_replace(r.path.c_str(), &answer), r.settled);
        EXPECT_EQ(answer, r.answer);
        EXPECT_EQ(asked("dialog").size(), r.button > 0 ? 1u : 0u);
    }
    ed_prompt_register_dialogs();
    ed_dlg_register(ED_DLG_REPLACE, nullptr);
    int answer = -7;
    EXPECT_EQ(ed_confirm_replace(file.c_str(), &answer), 0) << "no dialog: choose again";
}

TEST_F(EdPrompt, FontSizesFromFourToOneHundredTwentyEight) {
    QListWidget list;
    DlgRecord rec{};
    rec.window = &list;
    struct Row {
        int size;
        int line;
    };
    // The same list is filled five times and must hold 125 entries after each, so a fill has to
    // replace the old entries and not add to them.
    for (Row r : {Row{10, 6}, Row{4, 0}, Row{128, 124}, Row{200, 0}, Row{3, 0}}) {
        SCOPED_TRACE(r.size);
        ed_fill_font_sizes(&rec, r.size);
        ASSERT_EQ(list.count(), 125);
        EXPECT_EQ(list.item(0)->text(), "4");
        EXPECT_EQ(list.item(124)->text(), "128");
        EXPECT_EQ(list.currentRow(), r.line);
    }
}

// The first argument is the object that cannot be rotated, the second the object to name. When
// they differ the text names both, otherwise the second part starts with "It". Yes gives 0 and No
// gives 1.
TEST_F(EdPrompt, RotationQuestionNamesTheMemberOfAComposite) {
    ObjRecord* group = gobj_create(drawing, "COMPOSITE");
    ObjRecord* line = gobj_create(drawing, "LINE");
    ASSERT_TRUE(group && line);
    std::strcpy(group->id, "#1001");
    std::strcpy(line->id, "#1002");
    const std::string e1 = msg_lookup("ROT_ERR1"), e2 = msg_lookup("ROT_ERR2");
    ui.answer_box(MBA_YES);
    EXPECT_EQ(ed_rotation_error(line, group), 0);
    ui.answer_box(MBA_NO);
    EXPECT_EQ(ed_rotation_error(line, line), 1);
    ui.answer_box(MBA_NO);
    EXPECT_EQ(ed_rotation_error(group, group), 1);
    const std::string cap = msg_lookup("ERROR");
    EXPECT_EQ(asked("box"), (std::vector<std::string>{
                                "box " + cap + " | #1001 " + e1 + " #1002 " + e2 + " -> Yes",
                                "box " + cap + " | #1002 " + e1 + "It " + e2 + " -> No",
                                "box " + cap + " | #1001 " + e1 + "It " + e2 + " -> No"}));
    ASSERT_FALSE(ui.box_styles().empty());
    EXPECT_EQ(ui.box_styles()[0], mbox_style_of_kind(MBK_WARN_YES_NO));
    // Neither object was appended to the drawing's list, so freeing the drawing cannot be relied
    // on to free them.
    gobj_destroy(drawing, line);
    gobj_destroy(drawing, group);
}

// ---- Open drawings -----------------------------------------------------------------

TEST_F(EdPrompt, DrawingsAreFoundByNumberNameAndActiveMark) {
    DrawingRecord* second = ed_add_drawing_window(ctx);
    ASSERT_NE(second, nullptr);
    second->path = strdup("/app/user/drw/Tank.g");
    EXPECT_EQ(ed_find_drawing_by_number(ctx, second->window_number), second);
    EXPECT_EQ(ed_find_drawing_by_number(ctx, 1), nullptr);
    int number = 0;
    // The whole path is compared without regard to case, and the window number comes back through
    // the last argument.
    EXPECT_EQ(ed_find_drawing_by_name(ctx, "/APP/user/drw/tank.G", &number), second);
    EXPECT_EQ(number, second->window_number);
    EXPECT_EQ(ed_find_drawing_by_name(ctx, "/app/user/drw/other.g", &number), nullptr);

    ed_activate_by_menu_id(ctx, drawing->window_number);
    gui_process_events(0);
    EXPECT_EQ(ed_find_active_drawing(ctx), drawing);
    EXPECT_EQ(ctx->current, drawing);
    ed_activate_by_menu_id(ctx, second->window_number);
    gui_process_events(0);
    EXPECT_EQ(ed_find_active_drawing(ctx), second);
    EXPECT_EQ(ctx->current, second);
    EXPECT_FALSE(drawing->editor_state & ED_D_ACTIVE);

    // During the animation test the Windows menu's entries do nothing.
    ed_test_mode = 1;
    // Asks for the drawing that is not active, so that a command wrongly obeyed would show in the
    // checks below.
    ed_activate_by_menu_id(ctx, drawing->window_number);
    gui_process_events(0);
    // A global switch, put back before the checks so that no later test runs with it on.
    ed_test_mode = 0;
    EXPECT_EQ(ed_find_active_drawing(ctx), second);
    EXPECT_EQ(ctx->current, second);
    EXPECT_EQ(ed_drawing_hwnd(second), ed_drawing_window(second));
    EXPECT_EQ(ed_frame_hwnd(ctx), ed_frame_gui_window());
}

TEST_F(EdPrompt, EachDrawingCommandHasItsOwnCursorAndOthersTheArrow) {
    // Collects the cursors met so far; each new one must not be among them, which proves them
    // different pairwise.
    std::vector<int> seen;
    for (int id : {4150, 4152, 4151, 4153, 4154, 4155, 4157, 4156, 4126, 4121, 4158}) {
        int c = ed_cursor_of(id);
        EXPECT_NE(c, GUI_IDC_ARROW) << id;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), c), 0) << id << " shares a cursor";
        seen.push_back(c);
    }
    EXPECT_EQ(ed_cursor_of(4105), GUI_IDC_ARROW);
    GuiWindow* w = ed_drawing_window(drawing);
    ed_set_cursor(ctx, 4153);
    EXPECT_EQ(gui_get_cursor(w), ed_cursor_of(4153));
    // The busy cursor covers the command's cursor without forgetting it: after 4153 and then busy,
    // -2 brings back the cursor of 4153. Once the cursors are freed, -2 gives the arrow.
    ed_busy_cursor(ctx);
    EXPECT_EQ(gui_get_cursor(w), GUI_IDC_WAIT);
    ed_set_cursor(ctx, -2);
    EXPECT_EQ(gui_get_cursor(w), ed_cursor_of(4153)) << "-2 applies the current one again";
    ed_free_cursors();
    EXPECT_EQ(gui_get_cursor(w), GUI_IDC_ARROW);
    EXPECT_EQ(ed_cursor_of(-2), GUI_IDC_ARROW);
}

// ---- Tag Count -----------------------------------------------------------------------

// The live rows of the application's object table, read past the editor.
long live_rows(const std::string& file) {
    DbfData* d = dbf_open(file.c_str());
    if (!d)
        return -1;
    long n = 0;
    // Record numbers start at 1, and the record count includes rows marked deleted, so each row is
    // visited and its mark checked.
    for (int32_t r = 1; r <= dbf_reccount(d); r++)
        if (dbf_go(d, r) == 0 && !dbf_deleted(d))
            n++;
    dbf_close(d);
    return n;
}

TEST_F(EdPrompt, TagCountShowsTheLiveTagsAndTheEfficiency) {
    long total = -1, own = -1, eff = -1;
    ASSERT_EQ(ed_tag_counts(&total, &own, &eff), 0);
    EXPECT_EQ(total, live_rows(inst.app + "/qvobject.cdb"));
    // Also rules out a false match above, where live_rows gives -1 for a file it cannot open and
    // total began as -1.
    EXPECT_GT(total, 0);
    EXPECT_EQ(own, total);
    long deleted = tagdb_deleted_count();
    // The live share of all rows in whole percent, rounded down: 2 live and 1 deleted give 200 / 3
    // = 66.
    EXPECT_EQ(eff, total * 100 / (total + deleted));

    // Notes the dialog's title and then its three lines before the scripted OK ends it.
    struct Lines : ScriptedUiDriver {
        std::vector<std::string> texts;
        void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
            char buf[256];
            ed_get_text(dlg, sizeof buf, buf);
            texts.push_back(buf);
            for (int id : {ED_TAG_COUNT_TOTAL, ED_TAG_COUNT_USER, ED_TAG_COUNT_EFFICIENCY}) {
                ed_get_item_text(dlg, id, sizeof buf, buf);
                texts.push_back(buf);
            }
            ScriptedUiDriver::run_dialog(dlg, loop);
        }
    } lines;
    // Scripted on lines and not on ui, since lines is the driver in place while the command runs
    // and keeps its own log.
    lines.script_dialog(ED_DLG_TAG_COUNT, {click(DLG_ID_OK)});
    UiDriver* old = ed_set_ui(&lines);
    EXPECT_EQ(ed_cmd_tag_count(ctx, 0), 0);
    ed_set_ui(old);
    auto fmt = [](const char* key, long n) {
        char b[256];
        std::snprintf(b, sizeof b, msg_lookup(key), (int)n);
        return std::string(b);
    };
    EXPECT_EQ(lines.texts, (std::vector<std::string>{msg_lookup("appsize"), fmt("totltags", total),
                                                     fmt("usertags", own), fmt("memeff", eff)}));
    EXPECT_EQ(lines.questions(), std::vector<std::string>{"dialog 1144 -> 1200"});
}

// ---- Help ------------------------------------------------------------------------------

class EdHelp : public EdPrompt {
protected:
    // The log entry expected for a help page: the word help and the page's full path under the
    // installation's root.
    std::string page(const std::string& name) {
        return "help " + inst.root + "/HELP/EN/Mimicraft/html/" + name + ".htm";
    }
};

TEST_F(EdHelp, ContentsShowsTheShippedPage) {
    EXPECT_EQ(ed_help(1003, 4239), 0);
    EXPECT_EQ(asked("help"), std::vector<std::string>{page("DRAFON")});
    // Opens the page on disk as well, since the log alone would accept a path to a file that was
    // not shipped.
    std::ifstream shipped(inst.root + "/HELP/EN/Mimicraft/html/DRAFON.htm");
    EXPECT_TRUE(shipped.good());
    EXPECT_EQ(std::string(ed_help_path()), inst.root + "/HELP/EN/Mimicraft");
}

// A key the table does not hold names its own page; a number without a
// #define name stands for itself.
TEST_F(EdHelp, AnUnknownKeyIsThePage) {
    EXPECT_EQ(ed_help(1003, 4105), 0);
    EXPECT_EQ(ed_help(1102, 1202), 0);
    EXPECT_EQ(asked("help"), (std::vector<std::string>{page("ID_MAINWND_4105"), page("1102_1202")}));
}

TEST_F(EdHelp, KeysAreLookedUpIgnoringCaseAndPagesFollowTheirEndings) {
    struct Row {
        const char* context;
        const char* item;
        const char* topic;
    };
    // The context and the item are joined with "_" before the lookup. An item ending in DATATYPE1
    // leads to the DATATYPE page, but the same text given wholly as context with an empty item
    // gets a trailing "_", no longer has that ending, and names its own page.
    const Row rows[] = {
        {"id_mainwnd", "mi_contents", "/html/DRAFON.htm"},
        {"ID_BAR", "FI_CANCEL", "/html/CANCEL.htm"},
        {"ID_PRNTSCR", "FI_DISCARD", "/html/DISCARD.htm"},
        {"ID_SYMBOL", "FI_ENTER", "/html/ENTER.htm"},
        {"ID_BUNDLET", "GFI_HELP", "/html/ID_BUNDLET_FI_HELP.htm"},
        {"SCVH", "Editor", "/html/DialogTextView.htm"},
        {"ID_SPTDLGFI", "CANCEL", "/html/CANCEL_BUTTON.htm"},
        {"ID_SPTDLGFI_TAGNOTEBKID_RWI_KTDTLKTDTLDATATYPE1", "", "/html/ID_SPTDLGFI_TAGNOTEBKID_RWI_KTDTLKTDTLDATATYPE1_.htm"},
        {"ID_SPTDLGFI_TAGNOTEBKID_RWI", "KTDTLKTDTLDATATYPE1", "/html/DATATYPE.htm"},
        {"ID_SPTDLGFI_TAGNOTEBKID_RWI", "KTDTLKTDTLSTATION1", "/html/STATION.htm"},
        {"ID_SPTDLGFI_TAGNOTEBKID_H1MP", "OVRH1MPUNSOLRD", "/html/UNSOL_READ.htm"},
        {"ID_SPTDLGFI_TAGNOTEBKID_AB", "_OVRAB__EXCEPWR", "/html/EXCEPT_WRITE.htm"},
        {"ID_SPTDLGFI_TAGNOTEBKID_LOGOVRFI", "LOGCLEAR", "/html/CLEAR_BUTTON.htm"},
        {"ID_SPTDLGFI_TAGNOTEBKID_MBUS", "OVRMBUSTABLE_NAME", "/html/TABLE_NAME.htm"},
        {"ID_BAR", "FI_HELP", "/html/ID_BAR_FI_HELP.htm"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(ed_help_topic(r.context, r.item), r.topic) << r.context << "_" << r.item;
}

TEST_F(EdHelp, DialogHelpButtonAndF1NameTheDialog) {
    // Help and F1 must leave the dialog open, or the later steps, down to the Cancel that gives 1,
    // would not be reached.
    ui.script_dialog(ED_DLG_UNSAVED, {click(DLG_ID_HELP), accel(ED_ACCEL_HELP), click(DLG_ID_CANCEL)});
    drawing->window_flags |= DRW_W_MODIFIED;
    EXPECT_EQ(ed_save_prompt(ctx), 1);
    std::vector<std::string> help = asked("help");
    ASSERT_EQ(help.size(), 2u);
    EXPECT_EQ(help[0], page("1102_1202"));
    // page("1102_") ends in "_.htm"; cutting the last 4 characters leaves the path up to "1102_",
    // and rfind from position 0 checks that the entry starts with it. The focused control's part
    // is left open.
    EXPECT_EQ(help[1].rfind(page("1102_").substr(0, page("1102_").size() - 4), 0), 0u)
        << "F1: the dialog and its focused control: " << help[1];

    ui.clear();
    ui.script_dialog(ED_DLG_GRID, {click(DLG_ID_HELP), click(DLG_ID_CANCEL)});
    ed_cmd_grid(ctx, 0);
    EXPECT_EQ(asked("help"), std::vector<std::string>{page("1104_1202")});
}

TEST_F(EdHelp, NoRootNoHelp) {
    // Resets help first, so that nothing it worked out earlier from the root can hide the empty
    // one.
    ed_help_reset();
    char saved[ED_DIR_SIZE];
    std::memcpy(saved, ed_root_dir, sizeof saved);
    ed_root_dir[0] = 0;
    EXPECT_EQ(ed_help(1003, 4239), -1);
    // The root is a global array, so the whole of it is put back before the last check and before
    // TearDown.
    std::memcpy(ed_root_dir, saved, sizeof saved);
    EXPECT_TRUE(asked("help").empty());
}

} // namespace
