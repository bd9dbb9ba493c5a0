// End-to-end tests of the real scrivaneeditor program started through
// link_spawn: the method cases that open no box or chooser, refusals, the
// end by CloseEditor and the end of the channel while a modal box is up;
// and a screenshot of the frame under xvfb-run.
#include "platform/automation/link.h"
#include "tests/scripteditor/sed_test_app.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_child.h"

#include <QImage>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Drives the real program through its channel, then takes pictures of its windows on a real X
// server. The fixture starts one server for each test, greets it and, when the test is over,
// expects link_close to report a clean end. A test that ends the server itself sets link to null
// so that TearDown leaves it alone. The two screenshot tests do not use the fixture: they run a
// SedHarness in a child process under xvfb-run and save what they grab from the screen.
class ScrivaneE2E : public ::testing::Test {
protected:
    void SetUp() override {
        sed_test_app();
        std::string err;
        link = link_spawn(test_build_path("scrivaneeditor"), {}, &err);
        ASSERT_NE(link, nullptr) << err;
        // Has to come before any other call, as the server refuses methods until it has been
        // greeted.
        ASSERT_EQ(call("link.hello", QJsonArray{"ScrivaneEditor.Document"}), QJsonArray{1});
    }
    void TearDown() override {
        // Null if the start failed or the test has closed the link itself.
        if (link) {
            EXPECT_EQ(link_close(link), 0);
        }
    }
    // Uses EXPECT because googletest allows its fatal assertions only in functions that return
    // void. After a failed call the test goes on with whatever r holds.
    QJsonArray call(const QString& m, const QJsonArray& p = {}) {
        QJsonArray r;
        QJsonObject e;
        EXPECT_EQ(link_call(link, m, p, &r, &e, LINK_TABLE_TIMEOUT), LINK_OK)
            << m.toStdString() << ": " << e.value("message").toString().toStdString();
        return r;
    }
    Link* link = nullptr;
};

TEST_F(ScrivaneE2E, MethodCases) {
    // The steps run in one program and build on each other. A method without a result answers with
    // an empty array, written {} here. GetCurSelMenu still gives 0, 0 after CheckMenuItems, since
    // a check mark set by a call is not a pick by the user.
    struct {
        const char* method;
        QJsonArray params;
        QJsonArray result;
    } steps[] = {
        {"GetScvEdtrTxt", {}, QJsonArray{""}},
        {"OpenScvEditor", QJsonArray{1, "a\nb\r\nc"}, {}},
        {"GetScvEdtrTxt", {}, QJsonArray{"a\r\nb\r\nc"}},
        {"IsEditorDirty", {}, QJsonArray{0}},
        {"OpenScvEditor", QJsonArray{1, ""}, {}},
        {"GetScvEdtrTxt", {}, QJsonArray{""}},
        {"GetSelectText", {}, QJsonArray{QJsonValue()}},
        {"AddEventMenuItem", QJsonArray{0, "DRAWLOAD"}, QJsonArray{61205}},
        {"AddEventMenuItem", QJsonArray{0, "B"}, QJsonArray{61206}},
        {"AddEventMenuItem", QJsonArray{0, "C"}, QJsonArray{61208}},
        {"AddEventMenuItem", QJsonArray{0, "D"}, QJsonArray{61207}},
        {"AddEventMenuItem", QJsonArray{0, "E"}, QJsonArray{QJsonValue()}},
        {"AddEventMenuItem", QJsonArray{3, "T1"}, QJsonArray{32829}},
        {"AddEventMenuItem", QJsonArray{3, "T2"}, QJsonArray{61212}},
        {"AddEventMenuItem", QJsonArray{3, "T3"}, QJsonArray{61213}},
        {"AddEventMenuItem", QJsonArray{7, "X"}, QJsonArray{QJsonValue()}},
        {"CheckMenuItems", QJsonArray{61206, 1}, {}},
        {"isMenuChecked", QJsonArray{61206}, QJsonArray{1}},
        {"isMenuChecked", QJsonArray{61205}, QJsonArray{0}},
        {"GetCurSelMenu", {}, QJsonArray{0, 0}},
        {"SetStatusMsg", QJsonArray{"status"}, {}},
        {"SetEditorTitle", QJsonArray{"title"}, {}},
        {"ConfirmSaved", {}, {}},
        {"IsEditorDirty", {}, QJsonArray{0}},
        {"DisableDialog", {}, {}},
        {"EnableDialog", {}, {}},
        {"RaiseWindow", {}, {}},
    };
    int k = 0;
    for (const auto& s : steps) {
        // The number tells apart steps that call the same method, such as the three reads of the
        // text.
        SCOPED_TRACE(std::to_string(k++) + " " + s.method);
        EXPECT_EQ(call(s.method, s.params), s.result);
    }
}

// The routine and tag-dialog methods that open no box, over the wire.
TEST_F(ScrivaneE2E, RoutineAndTagDialogCases) {
    // Name and tag lists carry a null as their last element.
    QJsonArray names{"One", "Two", "Three", QJsonValue()};
    // The two tags differ only in case; both have to be kept, as the count of 2 in the later
    // answers shows.
    QJsonArray tags{"T1", "t1", QJsonValue()};
    QJsonArray none{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()};
    struct {
        const char* method;
        QJsonArray params;
        QJsonArray result;
    } steps[] = {
        {"OpenScvEditor", QJsonArray{1, "' D_g1_Click\r\nREM D_g1_Click\r\nsub D_g1_Click()\r\nend sub"}, {}},
        {"SearchRoutine", QJsonArray{"d_g1_click"}, QJsonArray{2}},
        {"SearchRoutine", QJsonArray{"g1_Click"}, QJsonArray{-1}},
        {"AddEventMenuItem", QJsonArray{3, "b"}, QJsonArray{32829}},
        {"AddEventMenuItem", QJsonArray{3, "c"}, QJsonArray{61212}},
        {"AddStubRoutine", QJsonArray{"\nsub b_g1_b()\n\nend sub\n"}, {}},
        {"RenameRoutine", QJsonArray{5, 32829, "b", "x"}, {}},
        {"GetScvEdtrTxt", {}, QJsonArray{"' D_g1_Click\r\nREM D_g1_Click\r\nsub D_g1_Click()\r\nend sub\r\n\r\nsub b_g1_x()\r\n\r\nend sub\r\n"}},
        {"DeleteTagRtnText", QJsonArray{61212, 2}, {}},
        {"GetScvEdtrTxt", {}, QJsonArray{"' D_g1_Click\r\nREM D_g1_Click\r\n\r\n\r\nsub b_g1_x()\r\n\r\nend sub\r\n"}},
        {"AddEventMenuItem", QJsonArray{3, "d"}, QJsonArray{61212}},
        {"GetComboItemId", {}, QJsonArray{QJsonValue()}},
        {"GetTagDefDlgInfo", {}, none},
        {"PopTagDefineDlg", QJsonArray{QJsonArray{1, 2, 3}, names}, {}},
        {"GetComboItemId", {}, QJsonArray{3}},
        {"GetTagDefDlgInfo", {}, QJsonArray{0, "Three", QJsonValue(), 3}},
        {"AddListItem", QJsonArray{QJsonValue(tags)}, {}},
        {"GetTagDefDlgInfo", {}, QJsonArray{2, "Three", tags, 3}},
        {"RenameEvent", {}, QJsonArray{3, "", tags, 2}},
        {"PopTagDefineDlg", QJsonArray{QJsonArray{7}, QJsonArray{"Seven", QJsonValue()}}, {}},
        {"GetTagDefDlgInfo", {}, QJsonArray{0, "Seven", QJsonValue(), 7}},
        {"EndTagDefineDlg", {}, {}},
        {"RenameEvent", {}, none},
        {"ShowObjProperty", QJsonArray{"P", "a\nb\n"}, {}},
    };
    int k = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(k++) + " " + s.method);
        EXPECT_EQ(call(s.method, s.params), s.result);
    }
}

TEST_F(ScrivaneE2E, RefusedCalls) {
    // One row each for a missing argument, a string in place of a number and a number that does
    // not fit into 16 bits. After these refusals TearDown still expects a clean end of the server.
    struct {
        const char* method;
        QJsonArray params;
        int code;
    } rows[] = {
        {"CloseTagDialog", {}, LINK_E_METHOD},
        {"NoSuchMethod", {}, LINK_E_METHOD},
        {"OpenScvEditor", QJsonArray{1}, LINK_E_PARAMS},
        {"EnableEventMenu", QJsonArray{"0"}, LINK_E_PARAMS},
        {"CheckMenuItems", QJsonArray{32818, 70000}, LINK_E_PARAMS},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.method);
        QJsonObject e;
        EXPECT_EQ(link_call(link, r.method, r.params, nullptr, &e, 5000), LINK_ERR_REMOTE);
        EXPECT_EQ(e.value("code").toInt(), r.code);
    }
}

TEST_F(ScrivaneE2E, CloseEditorEndsTheProgram) {
    // The empty answer has to arrive before the program ends, or call() would report a failure.
    EXPECT_EQ(call("CloseEditor"), QJsonArray{});
    // Taken before link_close, after which the link can no longer be asked.
    pid_t pid = link_pid(link);
    int status = 0;
    pid_t got = 0;
    for (int i = 0; i < 500 && got == 0; i++) {
        // Reaps the program directly, so its own exit status is seen and link_close has no chance
        // to signal it. The loop waits up to 5 s.
        got = waitpid(pid, &status, WNOHANG);
        if (got == 0)
            usleep(10000);
    }
    ASSERT_EQ(got, pid) << "still running after CloseEditor";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    link_close(link); // already reaped: -1
    link = nullptr;
}

TEST_F(ScrivaneE2E, EndOfChannelWhileABoxIsUp) {
    call("OpenScvEditor", QJsonArray{1, "x"});
    // The box waits for a user: the call does not come back.
    EXPECT_EQ(link_call(link, "ValidateBox", QJsonArray{1, "Caption", "Text"}, nullptr, nullptr,
                        500),
              LINK_ERR_TIMEOUT);
    // Closing the channel still ends the program with 0 (link_close would
    // signal it after 2 s and report -1).
    EXPECT_EQ(link_close(link), 0);
    link = nullptr;
}

}  // namespace

// In a child under xvfb-run (a real X server): the frame with its menus and
// a text, grabbed from the screen.
#include "scripteditor/sed_app.h"
#include "tests/scripteditor/sed_harness.h"

#include <QMenuBar>
#include <QScreen>
#include <QTest>

namespace {

TEST(ScrivaneFrameShot, FrameWithMenusAndText) {
    // True in the process that started the child under xvfb-run; its work is done then. The child
    // gets false and goes on to take the picture.
    if (test_screen_parent("ScrivaneFrameShot.*"))
        return;
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "Sub Main\r\n    x = 1\r\nEnd Sub\r\n"});
    // Until the window is exposed, a grab of the screen would not show it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.frame()));
    QImage shot;
    // Twenty rounds of 50 ms give the window about a second to finish painting; each grab replaces
    // the one before, so the last one counts.
    for (int i = 0; i < 20; i++) {
        QTest::qWait(50);
        QScreen* s = h.frame()->screen();
        ASSERT_NE(s, nullptr);
        // Window 0 means the whole screen, so the area is given in screen coordinates. x(), y()
        // and frameGeometry() include the decoration of the window.
        shot = s->grabWindow(0, h.frame()->x(), h.frame()->y(), h.frame()->frameGeometry().width(),
                             h.frame()->frameGeometry().height())
                   .toImage();
    }
    std::string dir = test_build_path("tests/artefacts");
    // The result is not checked because the directory may exist already; if it cannot be made, the
    // save below fails.
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/scrivane-frame.png")));
    // The text area is white away from the text; the menu bar is there.
    QPoint area = h.view()->viewport()->mapTo(h.frame(), QPoint(h.view()->viewport()->width() - 20,
                                                                h.view()->viewport()->height() - 20));
    // The point is relative to the inside of the frame, but the picture begins at the outer corner
    // of the decoration. With a border of 1 and a title bar of 24 pixels, (500, 400) would become
    // (501, 424).
    QPoint in_shot = area + (h.frame()->geometry().topLeft() - h.frame()->frameGeometry().topLeft());
    // Must hold before the pixel is read, since a position outside the image has no valid colour.
    ASSERT_TRUE(shot.rect().contains(in_shot));
    EXPECT_EQ(shot.pixelColor(in_shot), QColor(Qt::white));
    EXPECT_TRUE(h.frame()->menuBar()->isVisible());
    EXPECT_GT(h.frame()->menuBar()->height(), 0);
}

TEST(ScrivaneTagDlgShot, TagEventDialog) {
    if (test_screen_parent("ScrivaneTagDlgShot.*"))
        return;
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "Sub Main\r\nEnd Sub\r\n"});
    // Two ids go with two names and the closing null. The dialog has to be open before AddListItem
    // can fill its tag list.
    h.call("PopTagDefineDlg",
           QJsonArray{QJsonArray{1, 2}, QJsonArray{"TankLevel", "PumpState", QJsonValue()}});
    h.call("AddListItem", QJsonArray{QJsonValue(QJsonArray{"TANK1.PV", "TANK2.PV", QJsonValue()})});
    QWidget* d = h.doc()->tag_dialog();
    // The dialog exists only once PopTagDefineDlg has been served; the pointer is used from here
    // on.
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    QImage shot;
    for (int i = 0; i < 20; i++) {
        QTest::qWait(50);
        QScreen* s = d->screen();
        ASSERT_NE(s, nullptr);
        shot = s->grabWindow(0, d->x(), d->y(), d->frameGeometry().width(),
                             d->frameGeometry().height())
                   .toImage();
    }
    std::string dir = test_build_path("tests/artefacts");
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(shot.save(QString::fromStdString(dir + "/scrivane-tagdlg.png")));
    // A failed grab gives an empty image of width 0; beyond that the look of the dialog is not
    // checked.
    EXPECT_GT(shot.width(), 100);
}

} // namespace
