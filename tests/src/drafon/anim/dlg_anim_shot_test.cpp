// The Bar, Chart, Security and record-name dialogs on a real X display
// (xvfb-run), kept as dialogs/dlg-anim-*.png under $QV_ARTEFACT_DIR
// (tests/artefacts of the build tree when unset).  The test runs itself
// again under xvfb-run with Qt's xcb platform; the child opens each dialog
// through its menu command, grabs it and probes it: every control lies
// inside the dialog, no two controls overlap, the OK button shows its
// caption.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"

#include <QImage>
#include <QPixmap>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/run_program.h"
#include "tests/support/screen_child.h"

namespace {

class DlgAnimShot : public DlgAnimFixture {
protected:
    // Waits for the dialog to be painted, saves it as name, checks that
    // every control lies inside it and none overlaps another; the picture.
    QImage keep(DlgRecord* d, const char* name) {
        QWidget* dlg = d->window;
        for (int i = 0; i < 10; ++i)
            QTest::qWait(30);
        QImage shot = dlg->grab().toImage();
        const char* base = std::getenv("QV_ARTEFACT_DIR");
        std::string dir = base && base[0] ? base : test_build_path("tests/artefacts");
        mkdir(dir.c_str(), 0755);
        dir += "/dialogs";
        mkdir(dir.c_str(), 0755);
        EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/" + name)));
        const QRect inside(QPoint(0, 0), dlg->size());
        std::vector<QWidget*> kids;
        for (QWidget* c : dlg->findChildren<QWidget*>())
            if (c->parentWidget() == dlg && c->isVisible())
                kids.push_back(c);
        EXPECT_GT(kids.size(), 3u);
        for (QWidget* c : kids)
            EXPECT_TRUE(inside.contains(c->geometry())) << c->objectName().toStdString();
        for (size_t i = 0; i < kids.size(); ++i)
            for (size_t j = i + 1; j < kids.size(); ++j)
                EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                    << describe(kids[i]) << " / " << describe(kids[j]);
        // The OK button shows its caption: ink inside it.
        if (QWidget* ok = w(d, DLG_ANIM_OK)) {
            QRect r = ok->geometry().adjusted(4, 4, -4, -4);
            EXPECT_GT(marked(shot, r, shot.pixel(r.topLeft())), 10) << "OK caption";
        }
        return shot;
    }
    static std::string describe(const QWidget* c) {
        const QRect g = c->geometry();
        return c->objectName().toStdString() + "(" + c->metaObject()->className() + " " +
               std::to_string(g.x()) + "," + std::to_string(g.y()) + " " +
               std::to_string(g.width()) + "x" + std::to_string(g.height()) + ")";
    }
    // Pixels of r in shot that differ from the colour ground.
    static int marked(const QImage& shot, const QRect& r, QRgb ground) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += shot.pixel(x, y) != ground;
        return n;
    }
};

TEST_F(DlgAnimShot, BarChartSecurityAndRecordName) {
    if (test_screen_parent("DlgAnimShot.BarChartSecurityAndRecordName"))
        return;
    ObjRecord* b = box(100, 100, 300, 200);
    const struct {
        int command;
        const char* file;
    } runs[] = {
        {4201, "dlg-anim-bar.png"},
        {4204, "dlg-anim-chart.png"},
        {-4213, "dlg-anim-security.png"}, // not on a menu: dispatched
        {4207, "dlg-anim-name.png"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.file);
        select({b});
        hook.clear();
        bool shown = false;
        hook.next = [&](DlgRecord* d) {
            keep(d, r.file);
            shown = true;
            ed_dlg_proc(d, DLGM_COMMAND, (uint32_t)DLG_ANIM_CANCEL | (1u << 16), 0);
        };
        if (r.command < 0)
            ed_dispatch_command(ctx, -r.command);
        else
            trigger(r.command);
        EXPECT_TRUE(shown);
    }
}

} // namespace
