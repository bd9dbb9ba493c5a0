// Tests of the Security Options commands: the option CTs of gconfig.ac are
// made for a fresh application, the row of the current domain with TNAME
// "PAN" is written and read back, a failed write keeps the dialog open,
// and a missing gconfig.ac disables the commands silently.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <strings.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "src/drafon/dialogs/dlg_security.h"
#include "src/drafon/shell/ed_cmd.h"
#include "tests/support/fault.h"
#include "tests/support/run_program.h"
#include "tests/support/xbase_read.h"

namespace fs = std::filesystem;

namespace {

// The tests drive the option commands through the fixture's hook. A script of actions is queued,
// the command opens its dialog and the script ends it. The test then looks at what it captured
// from the controls, at the table files under ed_app_dir and at the boxes the hook recorded.
class DlgSecurityOptions : public DlgAnimFixture {
protected:
    void TearDown() override {
        // The callable may hold references to locals of a test that has ended. It can still be set
        // here, because a failed ASSERT in run() skips the reset and one test sets it directly.
        hook.next = nullptr;
        DlgAnimFixture::TearDown();
    }
    // The file of a CT in the application directory (its name ignoring case).
    std::string table_file(const char* base, const char* ext) {
        // The walk goes through the subdirectories too and the first match wins. An empty result
        // means there is no such file, which the tests use to tell whether a CT has been made.
        for (auto& e : fs::recursive_directory_iterator(ed_app_dir))
            if (!strcasecmp(e.path().filename().c_str(), (std::string(base) + ext).c_str()))
                return e.path();
        return "";
    }
    // The dialog runs inside the command handler, so look and the script must be in place before
    // the call, and what look captured can be read as soon as run() returns. The ASSERT leaves
    // only run(), not the calling test.
    void run(int command, std::vector<UiDlgAction> actions, int dialog,
             std::function<void(DlgRecord*)> look = nullptr) {
        hook.next = look;
        hook.script_dialog(dialog, std::move(actions));
        ASSERT_EQ(ed_command_handler(command)(ctx, ED_MODE_EXECUTE), 0);
        hook.next = nullptr;
    }
};

TEST_F(DlgSecurityOptions, LoginOptionsMakesItsTableAndWritesThePanRow) {
    ASSERT_NE(dlg_security_task(), nullptr) << "loaded at start-up";
    ASSERT_EQ(table_file("gseclgn", ".cdb"), "") << "a fresh application";
    std::string title, warning;
    // Starts as the opposite of the expected value, so the test also fails if the look callback is
    // never called.
    bool del = true;
    run(4403,
        {act(UiDlgAction::CHECK, 1529, 1), act(UiDlgAction::CHECK, 1533, 1),
         act(UiDlgAction::TEXT, 2094, -1, "MAIN:overview"), act(UiDlgAction::CLICK, DLG_ID_OK)},
        DLG_SEC_LOGIN_OPTIONS, [&](DlgRecord* d) {
            title = d->window->windowTitle().toStdString();
            del = enabled(d, DLG_ANIM_DELETE);
            // A dialog without the warning control gives an empty text, which the comparison below
            // then reports.
            warning = w(d, DLG_SEC_WARNING) ? text_of(d, DLG_SEC_WARNING) : "";
        });
    char expect[160];
    fmt_snprintf(expect, sizeof expect, msg_lookup("DOMTITLE"), "Login Options", ed_domain);
    EXPECT_EQ(title, expect);
    EXPECT_FALSE(del) << "no row yet";
    EXPECT_EQ(warning, msg_lookup("SECNOADMINPW"));
    // The index is evaluated only when the expectation fails, that is, when there is at least one
    // box.
    EXPECT_TRUE(boxes("").empty()) << boxes("")[0];
    ASSERT_NE(table_file("gseclgn", ".cdb"), "") << "the CT was made";

    // -1 is neither checked nor unchecked, so a value that was never read cannot pass for the 0
    // expected of 1532 and 2090.
    int shift = -1, alt = -1, ctrl = -1, out_shift = -1;
    std::string home;
    // Cancel makes this a pure read of the stored row: 1529 and 1533 were checked by the first
    // run, 1532 and 2090 were left alone.
    run(4403, {act(UiDlgAction::CLICK, DLG_ID_CANCEL)}, DLG_SEC_LOGIN_OPTIONS, [&](DlgRecord* d) {
        shift = checked(d, 1529);
        alt = checked(d, 1532);
        ctrl = checked(d, 1533);
        out_shift = checked(d, 2090);
        home = text_of(d, 2094);
        del = enabled(d, DLG_ANIM_DELETE);
    });
    EXPECT_EQ(shift, 1);
    EXPECT_EQ(alt, 0);
    EXPECT_EQ(ctrl, 1);
    EXPECT_EQ(out_shift, 0);
    EXPECT_EQ(home, "MAIN:overview");
    EXPECT_TRUE(del) << "the row exists";

    // The dialog reads back its own writing, so a separate reader also checks the file where it is
    // available. The value follows a line ending in "--"; "SC" belongs to the two boxes checked
    // above.
    if (test_have_xbase()) {
        TestRunResult r = test_xbase_read(table_file("gseclgn", ".cdb"),
                                          table_file("gseclgn", ".mdx"), "GKEY", "LGINMOD");
        ASSERT_EQ(r.exit_code, 0) << r.out;
        EXPECT_NE(r.out.find("--\nSC"), std::string::npos) << r.out;
        r = test_xbase_read(table_file("gseclgn", ".cdb"), table_file("gseclgn", ".mdx"), "GKEY",
                            "TNAME");
        EXPECT_NE(r.out.find("--\nPAN"), std::string::npos) << r.out;
        r = test_xbase_read(table_file("gseclgn", ".cdb"), table_file("gseclgn", ".mdx"), "GKEY",
                            "LGOUTMOD");
        EXPECT_NE(r.out.find("--\nN"), std::string::npos) << r.out;
    }
}

TEST_F(DlgSecurityOptions, EachCommandEditsItsOwnTable) {
    // Each row ties a command to the CT whose dialog it opens, the base name of the CT's file and
    // its control ids. Ids 2101 and 2120 occur in two rows, so a control id is unique only within
    // its dialog.
    const struct {
        int command, ct;
        const char* file;
        std::vector<int> controls; // controls the dialog must have
    } rows[] = {
        {4403, DLG_SEC_LOGIN_OPTIONS, "gseclgn", {1528, 1529, 1532, 1533, 2087, 2088, 2089, 2090, 2091, 2092, 2093, 2094, 2095, 2096}},
        {4404, DLG_SEC_ERROR_DIALOG, "gsecerr", {2101, 2104, 2105, 2113, 2117, 2120}},
        {4405, DLG_SEC_LOGIN_DIALOG, "gseclgd", {2101, 2120}},
        {4406, DLG_SEC_EVENT_LOG, "gseclog", {2121, 2122, 2123, 2124, 2125, 2126, 2127}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        std::vector<int> missing;
        run(row.command, {act(UiDlgAction::CLICK, DLG_ID_OK)}, row.ct, [&](DlgRecord* d) {
            for (int id : row.controls)
                if (!w(d, id))
                    missing.push_back(id);
        });
        EXPECT_TRUE(missing.empty()) << missing.front();
        // No CT occurs in two rows, so the count can be compared with 1 without clearing the hook
        // between rows.
        EXPECT_EQ(runs(row.ct), 1);
        EXPECT_NE(table_file(row.file, ".cdb"), "");
        EXPECT_FALSE(dlg_security_task() && anim_find_ct_by_id(dlg_security_task(), row.ct)->open)
            << "released after the dialog";
    }
}

// Every file operation of OK failing in turn until OK ends the dialog:
// each failure shows errcreat with DBERR and keeps the dialog open; the
// row is there afterwards.
TEST_F(DlgSecurityOptions, AFailedRowWriteKeepsTheDialogOpen) {
    long failures = 0;
    bool ended = false;
    // The loop runs inside the open dialog, so the same dialog receives OK again after each
    // failure. No script is queued, since the callback ends the dialog itself.
    hook.next = [&](DlgRecord* d) {
        // Gives OK a change to write, which the reopened dialog must show at the end.
        click(d, 1532);
        TestFaultOff off;
        // n selects the file operation that fails. If five operations must succeed, n = 1 to 5
        // each keep the dialog open and n = 6 lets OK through with failures at 5. The limit of 500
        // stops a dialog that never closes.
        for (long n = 1; n < 500 && !ended; ++n) {
            const int level = ed_dlg_level();
            osl_fault_arm(OSL_FAULT_ALL, n);
            click(d, DLG_ID_OK);
            // Read before disarming, so that the answer belongs to this click. The fault is then
            // switched off before anything else touches a file.
            const bool fired = osl_fault_fired() != 0;
            osl_fault_arm(0, 0);
            ended = ed_dlg_level() < level;
            if (ended)
                break;
            // A dialog that stays open although no fault fired was refused for another reason and
            // must not be counted as a failed write.
            ASSERT_TRUE(fired) << "OK failed without a failure " << n;
            ++failures;
        }
        // After 500 tries Cancel closes the dialog, so that the command can return and the ASSERT
        // on ended reports the problem.
        if (!ended)
            click(d, DLG_ID_CANCEL);
    };
    ASSERT_EQ(dlg_cmd_login_options(ctx, ED_MODE_EXECUTE), 0);
    ASSERT_TRUE(ended);
    EXPECT_GT(failures, 2) << "OK writes, syncs and renames files";
    const std::string box =
        std::string("box ") + msg_lookup("DBERR") + " | " + msg_lookup("errcreat");
    long shown = 0;
    // rfind at position 0 is a test for a prefix, so the box may carry more text after the
    // message.
    for (const std::string& q : hook.questions())
        shown += q.rfind(box, 0) == 0;
    EXPECT_EQ(shown, failures);
    int alt = -1;
    run(4403, {act(UiDlgAction::CLICK, DLG_ID_CANCEL)}, DLG_SEC_LOGIN_OPTIONS,
        [&](DlgRecord* d) { alt = checked(d, 1532); });
    EXPECT_EQ(alt, 1) << "the row was written";
}

// Making the option table of a fresh application failing at each of its
// writes in turn: the failure is shown (the table's error box) instead of
// the dialog, and the next command makes the table and opens the dialog.
TEST_F(DlgSecurityOptions, AFailedTableCreationIsShownAndTriedAgain) {
    // The tag database's texts are loaded with its first box.
    auto failed = [&] {
        const std::string caption = std::string("box ") + msg_lookup("dberr") + " |";
        int n = 0;
        // Only the caption is compared, so the box counts whatever its message says.
        for (const std::string& q : hook.questions())
            n += q.rfind(caption, 0) == 0;
        EXPECT_LE(n, 1) << "one box for one failure";
        return n > 0;
    };
    // The first callback removes the table, the second runs the command and answers whether it
    // went through, and the third checks the outcome of failure n.
    const long points = test_each_fault(
        OSL_FAULT_ALL,
        [&] {
            hook.clear();
            // A file left from the previous round would mean that the table is no longer made from
            // nothing.
            for (const char* ext : {".cdb", ".mdx", ".cdb.jnl"}) {
                const std::string f = table_file("gseclog", ext);
                if (!f.empty())
                    fs::remove(f);
            }
        },
        [&] {
            hook.script_dialog(DLG_SEC_EVENT_LOG, {act(UiDlgAction::CLICK, DLG_ID_CANCEL)});
            EXPECT_EQ(dlg_cmd_event_log_config(ctx, ED_MODE_EXECUTE), 0);
            // Success needs both signs, no error box and one run of the dialog. A command that
            // fails without a box answers false here and is caught by the comparison with failed()
            // below.
            return !failed() && runs(DLG_SEC_EVENT_LOG) == 1;
        },
        [&](long n, bool ok) {
            // The second attempt below must run without a fault.
            osl_fault_arm(0, 0);
            EXPECT_EQ(failed(), !ok) << "failure " << n << " shown";
            if (ok)
                return;
            hook.clear();
            hook.script_dialog(DLG_SEC_EVENT_LOG, {act(UiDlgAction::CLICK, DLG_ID_CANCEL)});
            EXPECT_EQ(dlg_cmd_event_log_config(ctx, ED_MODE_EXECUTE), 0);
            EXPECT_EQ(runs(DLG_SEC_EVENT_LOG), 1) << "after failure " << n;
            EXPECT_FALSE(failed()) << "after failure " << n;
        });
    // Zero points would mean that no file operation was reached, and the checks above would have
    // proved nothing.
    EXPECT_GT(points, 0) << "the table is made";
}

TEST_F(DlgSecurityOptions, AMissingConfigurationDisablesTheCommandsSilently) {
    // The configuration was loaded at start-up; without freeing it the commands would go on using
    // it and never look for the file.
    dlg_free_security_config();
    // A copy is needed because ed_root_dir is a fixed buffer that is overwritten below.
    const std::string kept = ed_root_dir;
    TestTempDir root{"noconf"};
    std::snprintf(ed_root_dir, sizeof ed_root_dir, "%s", root.path().c_str());
    for (int command : {4403, 4404, 4405, 4406})
        EXPECT_EQ(ed_command_handler(command)(ctx, ED_MODE_EXECUTE), -1) << command;
    // The real root must be back before the configuration is loaded again.
    std::snprintf(ed_root_dir, sizeof ed_root_dir, "%s", kept.c_str());
    EXPECT_TRUE(hook.questions().empty()) << hook.questions()[0];
    EXPECT_EQ(dlg_load_security_config(), 0);
    EXPECT_EQ(dlg_load_security_config(), 0) << "loaded once";
    EXPECT_EQ(acm_find_entry(ac_catalogue, "gconfig.ac") != nullptr, true) << "registered";
}

} // namespace
