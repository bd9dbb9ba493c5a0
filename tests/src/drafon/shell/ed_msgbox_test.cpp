// The editor's message boxes: the library's kinds, the styled box, the busy
// flag, the Qt box itself.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "base/host.h"
#include "tests/src/drafon/shell/ed_fixture.h"

namespace {

// Needs only the GUI and a scripted driver, not a started editor. SetUp installs the driver that
// answers the boxes and records their styles and questions; TearDown removes it, as the editor
// holds just a pointer to this member.
class EdMsgBox : public ::testing::Test {
protected:
    ScriptedUiDriver ui;
    void SetUp() override {
        gui_init();
        ed_set_ui(&ui);
    }
    void TearDown() override {
        // The flag is global. Left at 1 it would make the boxes of later tests answer themselves.
        ed_busy_flag = 0;
        ed_set_ui(nullptr);
        msg_set_root(nullptr);
    }
};

// One row of the two box tables. The button pressed and the value returned use different
// numberings, and host_message_box and host_message_box_styled each have their own results, so a
// row fits only the hook it was written for.
struct BoxCase {
    int kind;              // argument of the hook
    int answer;            // the button pressed (MsgBoxAnswer)
    int result;            // what the hook answers
    MsgBoxButtons buttons; // the buttons shown
    MsgBoxIcon icon;       // the icon shown
};

TEST_F(EdMsgBox, LibraryBoxKinds) {
    const BoxCase cases[] = {
        {0x23, MBA_RETRY, 3, MBB_RETRY_CANCEL, MBI_EXCLAMATION},
        {0x23, MBA_CANCEL, 1, MBB_RETRY_CANCEL, MBI_EXCLAMATION},
        {0x12, MBA_OK, 0, MBB_OK_CANCEL, MBI_QUESTION},
        {0x12, MBA_CANCEL, 1, MBB_OK_CANCEL, MBI_QUESTION},
        {0x01, MBA_OK, 0, MBB_OK, MBI_INFORMATION},
        {0x07, MBA_OK, 0, MBB_OK, MBI_INFORMATION},
    };
    for (const BoxCase& t : cases) {
        SCOPED_TRACE(t.kind);
        // Drops the style recorded by the previous row, so that exactly one remains and index 0 is
        // this row's box.
        ui.clear();
        ui.answer_box(t.answer);
        EXPECT_EQ(host_message_box("text", "caption", t.kind), t.result);
        ASSERT_EQ(ui.box_styles().size(), 1u);
        EXPECT_EQ(mbox_buttons(ui.box_styles()[0]), t.buttons);
        EXPECT_EQ(mbox_icon(ui.box_styles()[0]), t.icon);
        // The count of open modal boxes must be back at 0 once the hook returns, whichever button
        // was pressed.
        EXPECT_EQ(ed_modal_count(), 0);
    }
}

// Several buttons share a result: Yes and Abort come back as MBR_OK, while Ignore and a box that
// could not be shown come back as MBR_CANCEL.
TEST_F(EdMsgBox, StyledKinds) {
    const BoxCase cases[] = {
        {0x37, MBA_NO, MBR_NO, MBB_YES_NO, MBI_STOP},
        {0x37, MBA_YES, MBR_OK, MBB_YES_NO, MBI_STOP},
        {0x24, MBA_OK, MBR_OK, MBB_OK, MBI_EXCLAMATION},
        {0x26, MBA_RETRY, MBR_RETRY, MBB_RETRY_CANCEL, MBI_EXCLAMATION},
        {0x26, MBA_CANCEL, MBR_CANCEL, MBB_RETRY_CANCEL, MBI_EXCLAMATION},
        {0x01, MBA_ABORT, MBR_OK, MBB_ABORT_RETRY_IGNORE, MBI_INFORMATION},
        {0x01, MBA_IGNORE, MBR_CANCEL, MBB_ABORT_RETRY_IGNORE, MBI_INFORMATION},
        {0x08, MBA_NONE, MBR_CANCEL, MBB_YES_NO_CANCEL, MBI_INFORMATION}, // not shown
    };
    for (const BoxCase& t : cases) {
        SCOPED_TRACE(t.kind);
        ui.clear();
        ui.answer_box(t.answer);
        EXPECT_EQ(host_message_box_styled("line one\nline two", "Caption", t.kind), t.result);
        ASSERT_EQ(ui.box_styles().size(), 1u);
        EXPECT_EQ(mbox_buttons(ui.box_styles()[0]), t.buttons);
        EXPECT_EQ(mbox_icon(ui.box_styles()[0]), t.icon);
        EXPECT_EQ(ed_modal_count(), 0);
    }
}

TEST_F(EdMsgBox, BusyAnswersTheSafeButtonUnasked) {
    ed_busy_flag = 1;
    const struct {
        int styled;   // 1: host_message_box_styled, 0: host_message_box
        int kind;
        int result;
    } cases[] = {
        {1, MBK_WARN_YES_NO, MBR_NO},         {1, MBK_YES_NO_CANCEL, MBR_CANCEL},
        {1, MBK_OK_CANCEL, MBR_CANCEL},       {1, MBK_WARN_OK, MBR_OK},
        {0, 0x00, 0},                         {0, 0x12, 1},
        {0, 0x23, 1},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.kind);
        // If the box were shown, this Yes would come back as MBR_OK, as in StyledKinds, where the
        // first row expects MBR_NO.
        ui.answer_box(MBA_YES); // never taken
        // The two hooks say cancel differently: the styled one returns MBR_CANCEL, the other
        // returns 1.
        int r = t.styled ? host_message_box_styled("t", "c", t.kind) : host_message_box("t", "c", t.kind);
        EXPECT_EQ(r, t.result);
    }
    EXPECT_TRUE(ui.questions().empty());
    EXPECT_EQ(ed_modal_count(), 0);
}

TEST_F(EdMsgBox, ErrorBoxWithoutCaptionTakesTheErrorText) {
    msg_set_root((std::string(QV_SOURCE_DIR) + "/data").c_str());
    // The caption "Error" is a catalogue text, so the catalogue must be loaded before the first
    // box. An empty caption and a null one both fall back to it.
    ASSERT_GE(msg_load_catalog("drafon"), 0);
    EXPECT_EQ(host_error_box("went wrong", ""), MBR_OK);
    EXPECT_EQ(host_error_box("again", nullptr), MBR_OK);
    EXPECT_EQ(host_error_box("third", "Mine"), MBR_OK);
    EXPECT_EQ(ui.questions(), (std::vector<std::string>{"box Error | went wrong -> OK",
                                                        "box Error | again -> OK",
                                                        "box Mine | third -> OK"}));
    EXPECT_EQ(mbox_buttons(ui.box_styles()[0]), MBB_OK);
    EXPECT_EQ(mbox_icon(ui.box_styles()[0]), MBI_INFORMATION);
    // Without this, index 0 would still be the first error box and its information icon.
    ui.clear();
    EXPECT_EQ(host_show_message("note", "Heads up"), MBR_OK);
    EXPECT_EQ(mbox_icon(ui.box_styles()[0]), MBI_EXCLAMATION);
}

TEST_F(EdMsgBox, QtBoxShowsTheKindsButtonsAboveADisabledOwner) {
    ed_set_ui(nullptr); // the real driver
    QWidget owner;
    owner.show();
    ed_set_owner_window(&owner);
    QString text, icon_ok;
    bool owner_disabled = false, box_enabled = false, on_top = false;
    int buttons = 0;
    QTimer poll;
    // The hook does not return until the box is closed, so the checks must run from this timer
    // inside the box's own event loop. It ticks every 10 ms until a visible message box is found.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            // Stopped before the click, so that no later tick handles the box a second time.
            poll.stop();
            // Everything is copied into locals, because the box is no longer there to ask when the
            // hook returns and the checks below run.
            text = box->text();
            buttons = (int)box->standardButtons();
            owner_disabled = !owner.isEnabled();
            box_enabled = box->isEnabled();
            on_top = box->windowFlags() & Qt::WindowStaysOnTopHint;
            icon_ok = box->icon() == QMessageBox::Warning ? "warning" : "other";
            // Closes the box and so lets the hook return. Without a click the test would wait here
            // for ever.
            box->button(QMessageBox::Retry)->click();
        }
    });
    poll.start(10);
    EXPECT_EQ(host_message_box_styled("first\nsecond", "Caption", 0x26), MBR_RETRY);
    EXPECT_EQ(text, "first\nsecond");
    EXPECT_EQ(buttons, (int)(QMessageBox::Retry | QMessageBox::Cancel));
    EXPECT_EQ(icon_ok, "warning");
    EXPECT_TRUE(owner_disabled);
    EXPECT_TRUE(box_enabled);
    EXPECT_TRUE(on_top);
    // The owner was disabled while the box was up and must accept input again afterwards.
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(ed_modal_count(), 0);
    // The owner is a local widget, so the editor's pointer to it is cleared before it is
    // destroyed.
    ed_set_owner_window(nullptr);
}

TEST_F(EdMsgBox, ScriptFileAnswersBoxesAndDialogs) {
    TestTempDir dir;
    test_write_file(dir.file("ui.txt"),
                    "# answers\nbox No\r\n\nbox retry\ndialog 1104 text 1001 12; check 1002 1; click 1200\n");
    ScriptedUiDriver s;
    ASSERT_EQ(s.load(dir.file("ui.txt").c_str()), 0);
    ed_set_ui(&s);
    // The answers are used up in file order: No for this box, retry for the next. The comment, the
    // blank line and the CR line end in the file count for nothing, and the case of the word does
    // not matter.
    EXPECT_EQ(host_message_box_styled("q", "c", MBK_WARN_YES_NO), MBR_NO);
    EXPECT_EQ(host_message_box_styled("q", "c", MBK_WARN_RETRY_CANCEL), MBR_RETRY);
    // Unscripted: the safe answer.
    EXPECT_EQ(host_message_box_styled("q", "c", MBK_WARN_YES_NO), MBR_NO);
    test_write_file(dir.file("bad.txt"), "box Maybe\n");
    std::string error;
    EXPECT_EQ(s.load(dir.file("bad.txt").c_str(), &error), -1);
    // A line that cannot be read fails the load, and the error gives file and line. A missing
    // file, tried next, is named as well.
    EXPECT_NE(error.find("bad.txt:1"), std::string::npos) << error;
    EXPECT_EQ(s.load(dir.file("none.txt").c_str(), &error), -1);
    EXPECT_NE(error.find("none.txt"), std::string::npos) << error;
}

} // namespace
