// The security dialogs on a real X display (xvfb-run), kept as
// dialogs/dlg-sec-*.png under $QV_ARTEFACT_DIR (tests/artefacts of the
// build tree when unset), each opened through its menu command on a fresh
// application, so with the administrator-password warning line.  Every
// control lies inside its dialog, none overlaps another, and the warning
// line shows its whole text.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <sys/stat.h>

#include "src/drafon/dialogs/dlg_security.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_child.h"

namespace {

// Renders the security dialogs to PNG files and checks their geometry. The test installs a
// callback in hook.next, triggers a menu command, and the callback passes the open dialog to keep,
// which saves the picture and measures the controls. Flags set in the callbacks and checked after
// each trigger prove that the dialog really appeared.
class DlgSecurityShot : public DlgAnimFixture {
protected:
    void keep(DlgRecord* d, const char* name) {
        QWidget* dlg = d->window;
        // Ten waits of 30 ms run the event loop for about 300 ms, so pending layout and paint
        // events are handled before the grab.
        for (int i = 0; i < 10; ++i)
            QTest::qWait(30);
        QImage shot = dlg->grab().toImage();
        const char* base = std::getenv("QV_ARTEFACT_DIR");
        std::string dir = base && base[0] ? base : test_build_path("tests/artefacts");
        // The result of mkdir is ignored because the directory may exist already; a directory that
        // can't be used shows up when the save fails. One level is made per call, so the parent of
        // the artefact directory must exist.
        mkdir(dir.c_str(), 0755);
        dir += "/dialogs";
        mkdir(dir.c_str(), 0755);
        EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/" + name)));
        // Child geometry is relative to the dialog, so the bounds start at 0,0 rather than at the
        // dialog's screen position.
        const QRect inside(QPoint(0, 0), dlg->size());
        std::vector<QWidget*> kids;
        for (QWidget* c : dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (c->isVisible())
                kids.push_back(c);
        // Without this minimum the loops below would pass on a dialog that shows no controls.
        EXPECT_GT(kids.size(), 3u);
        for (QWidget* c : kids)
            EXPECT_TRUE(inside.contains(c->geometry())) << describe(c);
        // Starting j at i + 1 compares each pair once and no control with itself; four controls
        // give six comparisons.
        for (size_t i = 0; i < kids.size(); ++i)
            for (size_t j = i + 1; j < kids.size(); ++j)
                EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                    << describe(kids[i]) << " / " << describe(kids[j]);
        auto* line = qobject_cast<QLabel*>(w(d, DLG_SEC_WARNING));
        ASSERT_NE(line, nullptr) << "the warning line";
        // The label wraps, so the height it needs depends on its width.
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "cut warning";
    }
    static std::string describe(const QWidget* c) {
        const QRect g = c->geometry();
        return c->objectName().toStdString() + "(" + c->metaObject()->className() + " " +
               std::to_string(g.x()) + "," + std::to_string(g.y()) + " " +
               std::to_string(g.width()) + "x" + std::to_string(g.height()) + ")";
    }
    void cancel(DlgRecord* d) {
        ed_dlg_proc(d, DLGM_COMMAND, (uint32_t)DLG_ID_CANCEL | (1u << 16), 0);
    }
};

TEST_F(DlgSecurityShot, SecurityDialogs) {
    if (test_screen_parent("DlgSecurityShot.SecurityDialogs"))
        return;
    bool classes = false, define = false;
    hook.script_dialog(DLG_SEC_CLASSES, {act(UiDlgAction::TEXT, DLG_SEC_NAME, -1, "Operators"),
                                         act(UiDlgAction::CLICK, DLG_ID_OK)});
    hook.script_dialog(DLG_SEC_DEFINE, {act(UiDlgAction::CLICK, DLG_ID_CANCEL)});
    // The first callback replaces hook.next while Security Classes is open, so the dialog opened
    // by the scripted OK goes to the second one.
    hook.next = [&](DlgRecord* d) {
        keep(d, "dlg-sec-classes.png");
        classes = true;
        hook.next = [&](DlgRecord* d2) {
            keep(d2, "dlg-sec-define.png");
            define = true;
        };
    };
    trigger(4401);
    EXPECT_TRUE(classes);
    EXPECT_TRUE(define);

    const struct {
        int command;
        const char* file;
    } runs[] = {
        {4403, "dlg-sec-login-options.png"},
        {4404, "dlg-sec-error-dialog.png"},
        {4405, "dlg-sec-login-dialog.png"},
        {4406, "dlg-sec-event-log.png"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.file);
        hook.clear();
        bool shown = false;
        hook.next = [&](DlgRecord* d) {
            keep(d, r.file);
            shown = true;
            // These dialogs have no script here, so the callback itself has to close them.
            cancel(d);
        };
        trigger(r.command);
        EXPECT_TRUE(shown);
    }
}

} // namespace
