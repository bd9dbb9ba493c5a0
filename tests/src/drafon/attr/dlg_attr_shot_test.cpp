// The Text Attributes and the Align, Space, and Size dialogs on a real X
// display (xvfb-run), kept as tests/artefacts/dlg-text-attributes.png and
// dlg-align.png of the build tree.  The test runs itself again under
// xvfb-run with Qt's xcb platform; the child opens each dialog, grabs it
// and probes it: every control lies inside the dialog, the text sample
// shows its text, and each of the twelve pictures shows a drawing.
#include "tests/src/drafon/attr/dlg_attr_fixture.h"

#include <QImage>
#include <QPixmap>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/run_program.h"
#include "tests/support/screen_child.h"

namespace {

class DlgAttrShot : public DlgAttrFixture {
protected:
    // Waits for the dialog to be painted, saves it as name, and checks that
    // every control lies inside it; the grabbed picture.
    QImage keep(DlgRecord* d, const char* name) {
        QWidget* dlg = d->window;
        for (int i = 0; i < 10; ++i)
            QTest::qWait(30);
        QImage shot = dlg->grab().toImage();
        std::string dir = test_build_path("tests/artefacts");
        mkdir(dir.c_str(), 0755);
        EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/" + name)));
        const QRect inside(QPoint(0, 0), dlg->size());
        for (QWidget* c : dlg->findChildren<QWidget*>())
            if (c->parentWidget() == dlg && c->isVisible()) {
                EXPECT_TRUE(inside.contains(c->geometry())) << c->objectName().toStdString();
            }
        return shot;
    }
    // Pixels of r in shot that differ from the colour at its first corner.
    static int marked(const QImage& shot, const QRect& r, QRgb ground) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += shot.pixel(x, y) != ground;
        return n;
    }
};

TEST_F(DlgAttrShot, TextAttributes) {
    if (test_screen_parent("DlgAttrShot.TextAttributes"))
        return;
    ObjRecord* t = text(200, 300, "Tank level");
    select({t});
    int ink = 0;
    hook.next = [&](DlgRecord* d) {
        QImage shot = keep(d, "dlg-text-attributes.png");
        QWidget* s = w(d, DLGA_TEXT_SAMPLE);
        ASSERT_NE(s, nullptr);
        QRect r = s->geometry().adjusted(4, 4, -4, -4);
        ink = marked(shot, r, shot.pixel(r.topLeft()));
    };
    trigger(4172);
    EXPECT_GT(ink, 50) << "the sample shows its text";
}

TEST_F(DlgAttrShot, AlignSpaceAndSize) {
    if (test_screen_parent("DlgAttrShot.AlignSpaceAndSize"))
        return;
    std::vector<int> drawn;
    hook.next = [&](DlgRecord* d) {
        QImage shot = keep(d, "dlg-align.png");
        for (int id = 1031; id <= 1042; ++id) {
            QWidget* p = w(d, id);
            ASSERT_NE(p, nullptr) << id;
            QRect r = p->geometry().adjusted(2, 2, -2, -2);
            drawn.push_back(marked(shot, r, shot.pixel(r.topLeft())));
        }
    };
    AlignSpec spec;
    dlg_align_dialog(ctx, &spec);
    ASSERT_EQ(drawn.size(), 12u);
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_GT(drawn[i], 20) << "picture " << 1031 + i;
}

TEST_F(DlgAttrShot, LineFillScreenColorAndObjectName) {
    if (test_screen_parent("DlgAttrShot.LineFillScreenColorAndObjectName"))
        return;
    ObjRecord* b = box(100, 100, 300, 200);
    b->fill = {6, 0, 12, 40};
    b->line = {3, 0, 9, 1};
    select({b});
    const struct {
        int command;
        const char* file;
    } runs[] = {
        {4170, "dlg-line-attributes.png"},
        {4171, "dlg-fill-attributes.png"},
        {4173, "dlg-screen-color.png"},
        {4174, "dlg-object-name.png"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.file);
        bool shown = false;
        hook.next = [&](DlgRecord* d) {
            keep(d, r.file);
            shown = true;
        };
        trigger(r.command);
        EXPECT_TRUE(shown);
    }
}

} // namespace
