// Tests of Security Classes and Define Security Class: the name checks and
// the class limit as a table, an existing class shown and changed, Delete
// of a class in use asking first, the warning line of an application
// without a usable administrator password, and every write of a class
// failing in turn.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <QLabel>
#include <QListWidget>

#include <fstream>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "base/host.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/sec_file.h"
#include "src/drafon/dialogs/dlg_security.h"
#include "src/drafon/shell/ed_cmd.h"
#include "tests/support/fault.h"
#include "tests/support/run_program.h"

namespace {

// Drives the two security class dialogs through scripted actions and checks the outcome in the
// class table, in the recorded message boxes and in the controls. Each test prepares classes
// directly with add_class, calls run with one action list per dialog, and reads the result back
// with get_class. Callbacks given to run look at a dialog before its scripted actions change it.
// The hook and the class table are shared by successive runs within a test, so tests call
// hook.clear and remove leftover classes between runs.
class DlgSecurityClasses : public DlgAnimFixture {
protected:
    void TearDown() override {
        // Callbacks capture locals of the test body by reference, and those are gone by now, so
        // none may stay installed while the base class tears down.
        hook.next = nullptr;
        DlgAnimFixture::TearDown();
    }
    // Writes the row straight to the table, without the dialogs' checks. A failed ASSERT leaves
    // this helper, not the calling test.
    static void add_class(const char* name, int logop, int logerr, int erract, int use = 0) {
        SecClassRow r{};
        std::snprintf(r.name, sizeof r.name, "%s", name);
        r.logop = (int16_t)logop;
        r.logerr = (int16_t)logerr;
        r.erract = (int16_t)erract;
        r.use_count = use;
        ASSERT_EQ(sec_class_put(&r), 0) << name;
    }
    // The name is the lookup key; the rest of the row is zeroed first, so values from an earlier
    // lookup can't pass for fresh ones.
    static bool get_class(const char* name, SecClassRow* r) {
        *r = SecClassRow{};
        std::snprintf(r->name, sizeof r->name, "%s", name);
        return sec_class_get(r) == 0;
    }
    // Runs Security Classes: 1151 gets look1151 then its actions; 1157,
    // when it runs, look1157 then its actions.
    void run(std::vector<UiDlgAction> classes, std::vector<UiDlgAction> define,
             std::function<void(DlgRecord*)> look1151 = nullptr,
             std::function<void(DlgRecord*)> look1157 = nullptr) {
        hook.script_dialog(DLG_SEC_CLASSES, std::move(classes));
        hook.script_dialog(DLG_SEC_DEFINE, std::move(define));
        // The callback for 1157 is put in place while 1151 opens, before the scripted OK or double
        // click can bring 1157 up. With a null look1157 the second dialog gets its scripted
        // actions alone.
        hook.next = [this, look1151, look1157](DlgRecord* d) {
            hook.next = look1157;
            if (look1151)
                look1151(d);
        };
        EXPECT_EQ(dlg_cmd_security_classes(ctx, ED_MODE_EXECUTE), 0);
        // Drops a look1157 that was never used, as when the name is refused and 1157 doesn't open.
        hook.next = nullptr;
    }
    static std::vector<std::string> lines(DlgRecord* d) {
        std::vector<std::string> out;
        // If the control is missing or isn't a list, l is null and the result is empty.
        auto* l = qobject_cast<QListWidget*>(w(d, DLG_SEC_LIST));
        for (int i = 0; l && i < l->count(); ++i)
            out.push_back(l->item(i)->text().toStdString());
        return out;
    }
    std::string formatted(const char* key, int n) {
        char text[512];
        fmt_snprintf(text, sizeof text, msg_lookup(key), n);
        return text;
    }
};

// Each row starts from an empty table. With 32 classes, CLASS00 to CLASS31, NEWCLASS would be
// number 33 and is refused, while class07 matches CLASS07 regardless of case, adds nothing and so
// may open 1157.
TEST_F(DlgSecurityClasses, NamesAndTheClassLimit) {
    const struct {
        const char* what;
        int classes;       // classes made first (CLASS00 ...)
        const char* typed; // the name typed into 1400
        const char* box;   // the caption of the box shown, or null
        bool defines;      // whether 1157 runs
    } cases[] = {
        {"no classes, empty name", 0, "", "ERROR", false},
        {"control character", 0, "OP\x01RATORS", "ERROR", false},
        {"new name", 0, "Operators", nullptr, true},
        {"new name at the limit", 32, "NEWCLASS", "GSCLERR", false},
        {"existing name at the limit", 32, "class07", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < c.classes; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "CLASS%02d", i);
            add_class(name, 0, 0, 1);
        }
        ASSERT_EQ(sec_class_count(), c.classes);
        hook.clear();
        std::vector<std::string> shown;
        // The question mark matches neither expected value, so a callback that never ran fails the
        // check below.
        std::string edit = "?";
        run({act(UiDlgAction::TEXT, DLG_SEC_NAME, -1, c.typed), act(UiDlgAction::CLICK, DLG_ID_OK)},
            {act(UiDlgAction::CLICK, DLG_ID_CANCEL)}, [&](DlgRecord* d) {
                shown = lines(d);
                edit = text_of(d, DLG_SEC_NAME);
            });
        EXPECT_EQ((int)shown.size(), c.classes);
        EXPECT_EQ(edit, c.classes ? "CLASS00" : "") << "line 0 is taken into the edit";
        EXPECT_EQ(runs(DLG_SEC_DEFINE), c.defines ? 1 : 0);
        const std::vector<std::string> b = boxes("");
        if (c.box) {
            ASSERT_EQ(b.size(), 1u);
            // rfind with position 0 tests for a prefix: the recorded entry must begin with the box
            // caption.
            EXPECT_EQ(b[0].rfind(std::string("box ") + msg_lookup(c.box) + " |", 0), 0u) << b[0];
            if (c.classes == 32) {
                EXPECT_NE(b[0].find(formatted("GSCLTOOMANY", 32)), std::string::npos) << b[0];
            }
        } else {
            // The message after << is evaluated when the expectation fails, and then b has at
            // least one element, so b[0] is valid.
            EXPECT_TRUE(b.empty()) << b[0];
        }
        EXPECT_EQ(sec_class_count(), c.classes) << "Cancel writes nothing";
        // Deleting invalidates the position in the table, so the loop asks for the first row again
        // until none is left. The next case relies on this, since its count is asserted right
        // after its own classes are made.
        for (const SecClassRow* r = sec_class_first_row(); r; r = sec_class_first_row())
            ASSERT_EQ(sec_class_delete(r->name), 0);
    }
}

// Beta is stored with logop 1, logerr 0 and erract 3. The callback sees those values in 1157; then
// the script checks failure logging and clicks Beep, so the row must end as logop 1, logerr 1,
// erract 4. Alpha shows that OK writes the selected row and not its neighbour.
TEST_F(DlgSecurityClasses, AnExistingClassIsShownAndOkWritesTheChanges) {
    add_class("Alpha", 0, 0, 1);
    add_class("Beta", 1, 0, 3);
    std::string edit, title, attr;
    // -1 is neither checked nor unchecked, so a callback that doesn't run can't satisfy the
    // expectations.
    int failure = -1, action = -1, login = -1, none = -1;
    bool del = false;
    run({act(UiDlgAction::SELECT, DLG_SEC_LIST, 1), act(UiDlgAction::CLICK, DLG_ID_OK)},
        {act(UiDlgAction::CHECK, DLG_SEC_LOG_FAILURE, 1), act(UiDlgAction::CLICK, DLG_SEC_ACT_BEEP),
         act(UiDlgAction::CLICK, DLG_ID_OK)},
        nullptr, [&](DlgRecord* d) {
            title = d->window->windowTitle().toStdString();
            attr = text_of(d, DLG_SEC_ATTR);
            failure = checked(d, DLG_SEC_LOG_FAILURE);
            action = checked(d, DLG_SEC_LOG_ACTION);
            login = checked(d, DLG_SEC_ACT_LOGIN);
            none = checked(d, DLG_SEC_ACT_NONE);
            del = enabled(d, DLG_SEC_DELETE);
        });
    char expect[128];
    fmt_snprintf(expect, sizeof expect, msg_lookup("DLGSECCLASSDEF"), "Beta");
    EXPECT_EQ(title, expect);
    fmt_snprintf(expect, sizeof expect, msg_lookup("DLGSECATTR"), "Beta");
    EXPECT_EQ(attr, expect);
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(action, 1);
    EXPECT_EQ(login, 1) << "error action 3";
    EXPECT_EQ(none, 0);
    EXPECT_TRUE(del);
    SecClassRow r;
    // Stored as Beta and looked up as BETA: names are found without regard to case.
    ASSERT_TRUE(get_class("BETA", &r));
    EXPECT_EQ(r.logerr, 1);
    EXPECT_EQ(r.logop, 1);
    EXPECT_EQ(r.erract, 4) << "Beep, the only button checked after the click";
    ASSERT_TRUE(get_class("Alpha", &r));
    EXPECT_EQ(r.erract, 1) << "the other class is left alone";
}

TEST_F(DlgSecurityClasses, ANewClassStartsPlainAndADoubleClickOpensAClass) {
    int failure = -1, action = -1, none = -1;
    bool del = true;
    // OK is clicked in 1157 without any change, so the row written holds the defaults that the
    // callback saw.
    run({act(UiDlgAction::TEXT, DLG_SEC_NAME, -1, "Shift A"), act(UiDlgAction::CLICK, DLG_ID_OK)},
        {act(UiDlgAction::CLICK, DLG_ID_OK)}, nullptr, [&](DlgRecord* d) {
            failure = checked(d, DLG_SEC_LOG_FAILURE);
            action = checked(d, DLG_SEC_LOG_ACTION);
            none = checked(d, DLG_SEC_ACT_NONE);
            del = enabled(d, DLG_SEC_DELETE);
        });
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(action, 0);
    EXPECT_EQ(none, 1);
    EXPECT_FALSE(del) << "nothing to delete yet";
    SecClassRow r;
    ASSERT_TRUE(get_class("Shift A", &r));
    // Error action 1 corresponds to the None button seen checked above.
    EXPECT_EQ(r.erract, 1);

    // Forgets the first run, so that the count of 1157 below covers the double click alone.
    hook.clear();
    std::string attr;
    run({act(UiDlgAction::DBLCLICK, DLG_SEC_LIST, 0)}, {act(UiDlgAction::CLICK, DLG_ID_CANCEL)},
        nullptr, [&](DlgRecord* d) { attr = text_of(d, DLG_SEC_ATTR); });
    EXPECT_EQ(runs(DLG_SEC_DEFINE), 1);
    EXPECT_NE(attr.find("Shift A"), std::string::npos) << attr;
}

TEST_F(DlgSecurityClasses, DeletingAClassInUseAsksWithItsCount) {
    add_class("Used", 1, 1, 2, 3);
    // The answer has to be set before run, because the question comes up while the dialogs are
    // still executing.
    hook.answer_box(MBA_CANCEL);
    int level_after = -1, level_before = -1;
    // The script for 1157 is empty because the callback does the clicking itself: it needs the
    // dialog level immediately before and after Delete. An equal level means the refused delete
    // left 1157 open, and the callback then cancels it.
    run({act(UiDlgAction::TEXT, DLG_SEC_NAME, -1, "Used"), act(UiDlgAction::CLICK, DLG_ID_OK)}, {},
        nullptr, [&](DlgRecord* d) {
            level_before = ed_dlg_level();
            click(d, DLG_SEC_DELETE);
            level_after = ed_dlg_level();
            click(d, DLG_ID_CANCEL);
        });
    EXPECT_EQ(level_after, level_before) << "Cancel keeps 1157 open";
    char expect[256];
    fmt_snprintf(expect, sizeof expect, msg_lookup("SECCLASSHASDEF"), "Used", 3);
    const std::vector<std::string> asked = boxes(expect);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].rfind(std::string("box ") + msg_lookup("SECDELCONF") + " |", 0), 0u);
    SecClassRow r;
    EXPECT_TRUE(get_class("Used", &r));

    // The class survived the first run with its use count of 3, so the same question appears again
    // and is now answered with OK.
    hook.clear();
    hook.answer_box(MBA_OK);
    run({act(UiDlgAction::TEXT, DLG_SEC_NAME, -1, "Used"), act(UiDlgAction::CLICK, DLG_ID_OK)},
        {act(UiDlgAction::CLICK, DLG_SEC_DELETE)});
    EXPECT_FALSE(get_class("Used", &r)) << "deleted after OK";
    EXPECT_EQ(sec_class_count(), 0);
}

TEST_F(DlgSecurityClasses, AClassWithoutUseIsDeletedWithoutAsking) {
    add_class("Idle", 0, 0, 1);
    // The typed IDLE opens the existing class Idle, whose use count is 0 by default in add_class.
    run({act(UiDlgAction::TEXT, DLG_SEC_NAME, -1, "IDLE"), act(UiDlgAction::CLICK, DLG_ID_OK)},
        {act(UiDlgAction::CLICK, DLG_SEC_DELETE)});
    EXPECT_TRUE(boxes("").empty());
    SecClassRow r;
    EXPECT_FALSE(get_class("Idle", &r));
}

// Every write of OK and of Delete failing in turn: each failure is shown
// (SECCLASSWRERR) and leaves the class table readable with the class as it
// was; the run without a failure writes.
TEST_F(DlgSecurityClasses, EveryFailedWriteOfAClassIsShown) {
    char box[256];
    fmt_snprintf(box, sizeof box, msg_lookup("SECCLASSWRERR"), "FAULTY");
    // The error box is how a run is recognised as failed, so hook.clear must come before each
    // attempt; otherwise a box from the previous one would count again.
    auto shown = [&] { return !boxes(box).empty(); };
    SecClassRow r;
    // The first callback restores the starting state, the second runs the dialogs and returns
    // whether no error box appeared, and the third checks the table with that result.
    const long put_points = test_each_fault(
        OSL_FAULT_ALL,
        [&] {
            hook.clear();
            // An attempt may have left the class behind; removing it makes every attempt create a
            // new class.
            if (get_class("FAULTY", &r))
                sec_class_delete("FAULTY");
        },
        [&] {
            run({act(UiDlgAction::TEXT, DLG_SEC_NAME, -1, "FAULTY"),
                 act(UiDlgAction::CLICK, DLG_ID_OK)},
                {act(UiDlgAction::CHECK, DLG_SEC_LOG_ACTION, 1), act(UiDlgAction::CLICK, DLG_ID_OK)});
            return !shown();
        },
        [&](long n, bool ok) {
            // Resets the fault setting first, so that the table reads below aren't themselves made
            // to fail.
            osl_fault_arm(0, 0);
            ASSERT_GE(sec_class_count(), 0) << "failure " << n;
            if (ok) {
                ASSERT_TRUE(get_class("FAULTY", &r));
                EXPECT_EQ(r.logop, 1);
            } else if (get_class("FAULTY", &r)) {
                // After a failure the class may be absent, but if it is found it must carry the
                // checked logop, not a half-written row.
                EXPECT_EQ(r.logop, 1) << "a class found after a failure is the one written";
            }
        });
    // Zero would mean that no write was ever made to fail, and the checks above would have proved
    // nothing.
    EXPECT_GT(put_points, 0) << "OK writes the class table";

    const long delete_points = test_each_fault(
        OSL_FAULT_ALL,
        [&] {
            hook.clear();
            // The class is put back when an earlier attempt deleted it, so that Delete always has
            // a row to remove.
            if (!get_class("FAULTY", &r))
                add_class("FAULTY", 1, 0, 1);
        },
        [&] {
            run({act(UiDlgAction::TEXT, DLG_SEC_NAME, -1, "FAULTY"),
                 act(UiDlgAction::CLICK, DLG_ID_OK)},
                {act(UiDlgAction::CLICK, DLG_SEC_DELETE)});
            return !shown();
        },
        [&](long n, bool ok) {
            osl_fault_arm(0, 0);
            ASSERT_GE(sec_class_count(), 0) << "failure " << n;
            if (ok) {
                EXPECT_FALSE(get_class("FAULTY", &r));
            }
        });
    EXPECT_GT(delete_points, 0) << "Delete writes the class table";
}

// A fresh application (no InitialAdminPassword) shows the warning line;
// once the administration program has set a password it is gone; a
// damaged administrator file names its path.
TEST_F(DlgSecurityClasses, TheWarningLineFollowsTheAdministratorPassword) {
    auto warning = [&] {
        // The dash means that the callback never ran, an empty string that the dialog has no
        // warning line or an empty one.
        std::string text = "-";
        run({act(UiDlgAction::CLICK, DLG_ID_CANCEL)}, {},
            [&](DlgRecord* d) { text = w(d, DLG_SEC_WARNING) ? text_of(d, DLG_SEC_WARNING) : ""; });
        return text;
    };
    ASSERT_EQ(sec_admin_password_state(ed_app_dir), 0);
    EXPECT_EQ(warning(), msg_lookup("SECNOADMINPW"));

    TestTempDir tmp{"secwarn"};
    const std::string script = tmp.file("set.json");
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before the program starts.
    std::ofstream(script) << R"([{"action": "admin_password", "password": "Tr1cky pass"}])";
    TestRunOptions opt;
    opt.env = {"QV_QVADMIN_SCRIPT=" + script, "QV_QVADMIN_TRACE"};
    // The password is set by a separate process working on the same application directory; the
    // state is then read again here, which shows that the change is picked up from outside.
    TestRunResult r = test_run_program(
        {test_build_path("qvadmin"), "-q", std::string("-A") + ed_app_dir}, opt);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(sec_admin_password_state(ed_app_dir), 1);
    EXPECT_EQ(warning(), "");

    const std::string admin = std::string(ed_app_dir) + "/admin/admin.dat";
    // Truncation replaces the whole file, so nothing of the valid contents remains. The path is
    // built just as the message must show it, since the warning is compared in full.
    std::ofstream(admin, std::ios::trunc) << "!!\n";
    char expect[1024];
    fmt_snprintf(expect, sizeof expect, msg_lookup("SECADMINBAD"), admin.c_str());
    EXPECT_EQ(warning(), expect);
}

} // namespace
