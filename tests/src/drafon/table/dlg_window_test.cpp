// Tests of the table-record dialogs of the window configuration: the row of
// CT 1122 or 1149 is read and written in the table, the tag
// cross-references go to their table at once, and every way out leaves
// queueing on and the table unlocked.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <strings.h>

#include <filesystem>
#include <string>
#include <vector>

#include "anim/anim_db.h"
#include "base/mem.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "src/drafon/dialogs/dlg_table.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_view.h"
#include "tests/support/fault.h"
#include "tests/support/run_program.h"
#include "tests/support/xbase_read.h"

namespace fs = std::filesystem;

namespace {

// The tests open the record dialogs through scripts or through a callback that works inside the
// open dialog. They then check three things: the row, mostly by whether Delete is enabled when the
// dialog is opened again, the references of the tag TANK, and the queueing flag.
class DlgWindow : public DlgAnimFixture {
protected:
    void SetUp() override {
        DlgAnimFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Stops the setup if the CT is missing, as a test reads the title through window_ct()
        // without a check.
        ASSERT_NE(ct(DLG_TABLE_WINDOW), nullptr);
        // The references name this domain, so the expected strings end in SHARED.
        ed_set_domain("SHARED");
    }
    TableDesc* window_ct() { return anim_find_ct_by_id(&ctx->graph_task, DLG_TABLE_WINDOW); }
    // The cross-reference rows of the tag, as "table column domain".
    static std::vector<std::string> xrefs(const char* tag) {
        // The loop ends at the first nonzero answer, so a tag without references gives an empty
        // list. The parts are joined with blanks; an empty table name leaves a leading blank.
        std::vector<std::string> out;
        XrefRecord x;
        for (int r = tagdb_first_xref(tag, nullptr, nullptr, &x); r == 0;
             r = tagdb_next_xref(tag, nullptr, nullptr, &x))
            out.push_back(std::string(x.tblnam) + " " + x.column + " " + x.domain);
        return out;
    }
    // The file of a CT in the application directory (its name ignoring case).
    std::string table_file(const char* base, const char* ext) {
        for (auto& e : fs::recursive_directory_iterator(ed_app_dir))
            if (!strcasecmp(e.path().filename().c_str(), (std::string(base) + ext).c_str()))
                return e.path();
        return "";
    }
    // Runs the Window Configuration of the window name with the actions.
    void run(const char* name, std::vector<UiDlgAction> actions,
             std::function<void(DlgRecord*)> look = nullptr) {
        // Also replaces the callback of an earlier run: without a look argument it is cleared.
        hook.next = look;
        hook.script_dialog(DLG_TABLE_WINDOW, std::move(actions));
        dlg_table_record_dialog(ctx, &ctx->graph_task, name, "WINNAM", DLG_TABLE_WINDOW);
    }
};

TEST_F(DlgWindow, ANewWindowStartsFromTheDefaultsAndOkAppendsItsRowAndReference) {
    std::string shown, title;
    // These start with the opposite of what is expected, and queueing with a value that is neither
    // 0 nor 1, so a callback that never runs fails the test.
    bool del = true, size_border = false;
    int queueing = -1;
    run("mainwin",
        {act(UiDlgAction::TEXT, 1661, -1, "TANK"), act(UiDlgAction::TEXT, 1513, -1, "8192"),
         act(UiDlgAction::CLICK, DLG_ANIM_OK)},
        [&](DlgRecord* d) {
            shown = text_of(d, DLG_TABLE_WINDOW_NAME);
            del = enabled(d, DLG_ANIM_DELETE);
            title = d->window->windowTitle().toStdString();
            size_border = ed_get_check(ed_dlg_item(d, 1664)) != 0;
            // Must be read while the dialog is open, because the flag is 1 again once it has
            // ended.
            queueing = anim_xref_queueing;
            const std::string dir = test_build_path("tests/artefacts");
            // The picture cannot be saved into a directory that does not exist.
            fs::create_directories(dir);
            EXPECT_TRUE(
                d->window->grab().save(QString::fromStdString(dir + "/dlg-window-config.png")));
        });
    EXPECT_EQ(shown, "mainwin");
    EXPECT_FALSE(del) << "nothing to delete yet";
    EXPECT_TRUE(size_border) << "the field's default YES";
    EXPECT_EQ(queueing, 0) << "no queueing while it runs";
    EXPECT_EQ(anim_xref_queueing, 1);
    char expect[160];
    std::snprintf(expect, sizeof expect, msg_lookup("DOMTITLE"), window_ct()->title, "SHARED");
    EXPECT_EQ(title, expect);
    // The reference holds the window name in upper case, while the row checked below keeps
    // "mainwin" as it was given.
    EXPECT_EQ(xrefs("TANK"), std::vector<std::string>{"MAINWIN ENABTAG SHARED"});
    EXPECT_EQ(animtag_get_xref_changes(), nullptr) << "nothing queued";

    if (test_have_xbase()) {
        TestRunResult r = test_xbase_read(table_file("gwindow", ".cdb"),
                                          table_file("gwindow", ".mdx"), "GKEY", "WIDTH");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_NE(r.out.find("mainwin"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--\n8192"), std::string::npos) << r.out;
    }

    // Reopened: the row is read and Delete removes it with its reference.
    std::string tag;
    // The second run proves both halves: the tag it reads comes from the stored row, and Delete
    // must take the row and its reference away together.
    run("mainwin", {act(UiDlgAction::CLICK, DLG_ANIM_DELETE)}, [&](DlgRecord* d) {
        tag = text_of(d, 1661);
        del = enabled(d, DLG_ANIM_DELETE);
    });
    EXPECT_EQ(tag, "TANK");
    EXPECT_TRUE(del);
    EXPECT_TRUE(xrefs("TANK").empty());
    shown.clear();
    // A third run only looks. With the row gone Delete must be disabled again, as for a new
    // window.
    run("mainwin", {act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)},
        [&](DlgRecord* d) { del = enabled(d, DLG_ANIM_DELETE); });
    EXPECT_FALSE(del) << "the row is gone";
    EXPECT_EQ(anim_xref_queueing, 1);
}

TEST_F(DlgWindow, CancelWritesNothing) {
    run("other",
        {act(UiDlgAction::TEXT, 1661, -1, "TANK"), act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)});
    EXPECT_TRUE(xrefs("TANK").empty());
    bool del = true;
    // Opening the dialog again shows whether a row exists, since Delete is enabled only for a
    // stored one.
    run("other", {act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)},
        [&](DlgRecord* d) { del = enabled(d, DLG_ANIM_DELETE); });
    EXPECT_FALSE(del);
    EXPECT_EQ(anim_xref_queueing, 1);
}

// Every file operation of OK failing in turn, until OK ends the dialog:
// each failure before shows errcreat with DBERR, keeps the dialog open and
// leaves the cross-references as they were.  (The reference moves after
// the row is on disk: a failure there ends the dialog with the row
// written.)
TEST_F(DlgWindow, AFailedRowWriteTakesItsReferenceBackAndKeepsTheDialogOpen) {
    // Taken before the dialog opens, as the state to which each failed OK must return.
    const std::vector<std::string> before = xrefs("TANK");
    long failures = 0;
    // late records that a fault fired although OK ended the dialog, the case in which the
    // reference is not certain to have moved.
    bool ended = false, late = false;
    hook.next = [&](DlgRecord* d) {
        type(d, 1661, "TANK");
        TestFaultOff off;
        // Each pass lets one more file operation succeed before the fault: n = 1 breaks the first,
        // n = 2 the second, until OK closes the dialog. The level of open dialogs tells whether it
        // did.
        for (long n = 1; n < 500 && !ended; ++n) {
            const int level = ed_dlg_level();
            osl_fault_arm(OSL_FAULT_ALL, n);
            click(d, DLG_ANIM_OK);
            const bool fired = osl_fault_fired() != 0;
            // Disarmed before the references are read, because that reading may itself use files
            // and must not meet the fault.
            osl_fault_arm(0, 0);
            ended = ed_dlg_level() < level;
            if (ended) {
                late = fired;
                break;
            }
            // With no fault fired the dialog stayed open for some other reason, and counting it
            // would spoil the comparison with the boxes.
            ASSERT_TRUE(fired) << "OK failed without a failure " << n;
            ++failures;
            EXPECT_EQ(xrefs("TANK"), before) << "failure " << n;
        }
        if (!ended)
            click(d, DLG_ANIM_CANCEL);
    };
    // Called directly and not through run(), which would replace the callback and queue a script;
    // here the callback closes the dialog.
    dlg_table_record_dialog(ctx, &ctx->graph_task, "FAILWIN", "WINNAM", DLG_TABLE_WINDOW);
    ASSERT_TRUE(ended);
    EXPECT_GT(failures, 3) << "OK writes, syncs and renames files";
    const std::string box =
        std::string("box ") + msg_lookup("DBERR") + " | " + msg_lookup("errcreat");
    long boxes = 0;
    for (const std::string& q : hook.questions())
        boxes += q.rfind(box, 0) == 0;
    EXPECT_EQ(boxes, failures);
    // The reference is promised only if the last OK met no fault. The row must exist in both
    // cases, as checked below.
    if (!late) {
        EXPECT_EQ(xrefs("TANK"), std::vector<std::string>{"FAILWIN ENABTAG SHARED"});
    }
    bool del = false;
    run("FAILWIN", {act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)},
        [&](DlgRecord* d) { del = enabled(d, DLG_ANIM_DELETE); });
    EXPECT_TRUE(del) << "the row was written";
}

TEST_F(DlgWindow, CancelAfterAFailedWriteLeavesNoRowAndNoReference) {
    hook.next = [&](DlgRecord* d) {
        type(d, 1661, "TANK");
        TestFaultOff off;
        // Here only the first write fails, and the user gives up instead of trying again.
        osl_fault_arm(OSL_FAULT_WRITE, 1);
        click(d, DLG_ANIM_OK);
        // Without a fault that really fired, OK would have closed the dialog and the test would
        // say nothing about Cancel.
        EXPECT_TRUE(osl_fault_fired());
        osl_fault_arm(0, 0);
        // The fault is off by now, so whatever Cancel still has to undo can reach the files.
        click(d, DLG_ANIM_CANCEL);
    };
    dlg_table_record_dialog(ctx, &ctx->graph_task, "GONE", "WINNAM", DLG_TABLE_WINDOW);
    EXPECT_TRUE(xrefs("TANK").empty());
    bool del = true;
    run("GONE", {act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)},
        [&](DlgRecord* d) { del = enabled(d, DLG_ANIM_DELETE); });
    // The failed OK must not leave a half-made row that a later opening would find.
    EXPECT_FALSE(del) << "no row was kept";
    EXPECT_EQ(anim_xref_queueing, 1);
}

TEST_F(DlgWindow, TheTopWindowRowHasSequence10000AndATopWindowCtWithAThirdFieldIsRefused) {
    hook.script_dialog(DLG_TABLE_TOP_WINDOW,
                       {act(UiDlgAction::TEXT, DLG_TABLE_TOP_TAG, -1, "TANK"),
                        act(UiDlgAction::TEXT, DLG_TABLE_DEFAULT_WINDOW, -1, "MAINWIN"),
                        act(UiDlgAction::CLICK, DLG_ANIM_OK)});
    EXPECT_EQ(dlg_cmd_window_management(ctx, ED_MODE_EXECUTE), 0);
    // The leading blank is an empty table name: the row of the top window belongs to no window
    // name.
    EXPECT_EQ(xrefs("TANK"), std::vector<std::string>{" TOPTAG SHARED"});
    if (test_have_xbase()) {
        TestRunResult r = test_xbase_read(table_file("gtopwin", ".cdb"),
                                          table_file("gtopwin", ".mdx"), "GKEY", "DEFWIN");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        // The text before the first brace is the row with its fields split by bars. 00010000 is
        // the sequence 10000 padded to eight digits, followed by the tag and the default window
        // typed above.
        EXPECT_EQ(r.out.substr(0, r.out.find('{')), "0|SHARED|00010000|TANK|MAINWIN|") << r.out;
    }

    // A third field: OK is refused without a box and stores nothing.
    TableDesc* t = anim_find_ct_by_id(&ctx->graph_task, DLG_TABLE_TOP_WINDOW);
    // Walks to the end of the list so that the extra field can be hung on behind the last one.
    FieldDesc* last = t->fields;
    while (last->next)
        last = last->next;
    // A copy of the last field with its own id and no successor. It lives on the stack, so it must
    // be unlinked again before the test ends.
    FieldDesc extra = *last;
    extra.id = 1662;
    extra.next = nullptr;
    last->next = &extra;
    int rc = 1;
    size_t boxes = 0;
    // The save is called while the dialog is open, before the script cancels it. rc starts at 1,
    // so a callback that never ran cannot pass for the expected -1, and the boxes are counted as a
    // difference to leave out earlier ones.
    hook.next = [&](DlgRecord*) {
        boxes = hook.questions().size();
        rc = dlg_save_top_window(t);
        boxes = hook.questions().size() - boxes;
    };
    hook.script_dialog(DLG_TABLE_TOP_WINDOW, {act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)});
    dlg_cmd_window_management(ctx, ED_MODE_EXECUTE);
    // Restores the list of the CT, which outlives the local field.
    last->next = nullptr;
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(boxes, 0u);
    EXPECT_EQ(anim_xref_queueing, 1);
}

// Window Size/Position leaves the current domain as it found it, also
// when the chooser is cancelled.
TEST_F(DlgWindow, WindowSizePositionKeepsTheCurrentDomain) {
    // Differs from the SHARED of the setup, so a command that left the domain switched would be
    // noticed.
    ed_set_domain("USER");
    hook.script_dialog(1125, {act(UiDlgAction::CLICK, DLG_ANIM_CANCEL)});
    EXPECT_EQ(dlg_select_view_window(ctx, ED_MODE_EXECUTE), 0);
    EXPECT_STREQ(ed_domain, "USER");
    // The second case goes through OK with a window name that has no row.
    hook.script_dialog(
        1125, {act(UiDlgAction::TEXT, 1420, -1, "NOROW"), act(UiDlgAction::CLICK, DLG_ANIM_OK)});
    EXPECT_EQ(dlg_select_view_window(ctx, ED_MODE_EXECUTE), 0);
    EXPECT_STREQ(ed_domain, "USER");
}

// Window Setup resizes the drawings of the current domain shown in the
// window it edited; a drawing of another domain naming the same window
// keeps its view.
TEST_F(DlgWindow, WindowSetupResizesOnlyTheDrawingsOfTheCurrentDomain) {
    char shared[] = "SHARED", user[] = "USER", n1[] = "one", n2[] = "two";
    DrawingRecord* other = ed_add_drawing_window(ctx);
    ASSERT_NE(other, nullptr);
    // Set explicitly, so that the first drawing is the current one whatever adding a window did.
    ctx->current = drawing;
    struct Setup {
        DrawingRecord* d;
        char* domain;
        char* name;
    } setups[] = {{drawing, shared, n1}, {other, user, n2}};
    for (const Setup& s : setups) {
        s.d->domain = s.domain;
        s.d->name = s.name;
        // The record is allocated only where there is none; both records are then zeroed and
        // filled alike, so the two drawings differ only in domain and name.
        if (!s.d->info)
            s.d->info = static_cast<ViewRecord*>(gobj_mem_alloc(sizeof(ViewRecord)));
        ASSERT_NE(s.d->info, nullptr);
        std::memset(s.d->info, 0, sizeof(ViewRecord));
        std::memcpy(s.d->info->name, "MAINWIN", 7);
        // Both bits are set so that the result shows which one the resize keeps and which one it
        // drops.
        s.d->info->flags = ED_VIEW_ACTUAL | 0x80;
        s.d->info->width = 100;
        s.d->info->height = 100;
    }
    int sw = 0, sh = 0;
    hook.screen_size(&sw, &sh);
    // The command opens two dialogs before it returns, first the chooser that names the window and
    // then its configuration, so both scripts are queued ahead.
    hook.script_dialog(
        1125, {act(UiDlgAction::TEXT, 1420, -1, "mainwin"), act(UiDlgAction::CLICK, DLG_ANIM_OK)});
    hook.script_dialog(DLG_TABLE_WINDOW, {act(UiDlgAction::TEXT, 1513, -1, "8192"),
                                          act(UiDlgAction::TEXT, 1514, -1, "4096"),
                                          act(UiDlgAction::CLICK, DLG_ANIM_OK)});
    EXPECT_EQ(dlg_cmd_window_setup(ctx, ED_MODE_EXECUTE), 0);
    EXPECT_EQ(drawing->info->flags & ~(uint32_t)ED_VIEW_ACTUAL & 0x80, 0u) << "only 0x40 kept";
    EXPECT_TRUE(drawing->info->flags & ED_VIEW_ACTUAL);
    // The dialog's sizes are in 16384ths of the screen: 8192 is half the width and 4096 a quarter
    // of the height. On a screen of 1280 by 1024 that gives 640 and 256.
    EXPECT_EQ(drawing->info->width, 8192 * sw / 16384);
    EXPECT_EQ(drawing->info->height, 4096 * sh / 16384);
    // This drawing names the same window MAINWIN, so its domain is what must keep it at its old
    // flags and at a width of 100.
    EXPECT_EQ(other->info->flags, ED_VIEW_ACTUAL | 0x80) << "another domain's drawing";
    EXPECT_EQ(other->info->width, 100);
    EXPECT_STREQ(ed_domain, "SHARED");
    // The names and domains are local arrays, so the drawings must let go of them before the test
    // returns and the fixture is taken down.
    for (const Setup& s : setups) {
        s.d->domain = nullptr;
        s.d->name = nullptr;
    }
}

} // namespace
