// Tests of the script editor's frame: menus against the resource tables in
// every language, the toolbar, accelerators, the commands and the events
// they send, closing, and the status panes.
#include "tests/scripteditor/sed_harness.h"
#include "tests/support/tempdir.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// The menu bar as lines: "popup TEXT [grayed]", "ID TEXT", "---", indented
// two blanks per level; tabs written as \t.
void dump_menu(const QList<QAction*>& actions, int depth, std::vector<std::string>* out) {
    // Walks the actions depth first, so the lines of a popup follow its own line, two blanks
    // deeper. Only popups get the grayed mark; a disabled command is written like an enabled one.
    for (QAction* a : actions) {
        std::string pad(2 * depth, ' ');
        // A real tab between text and shortcut becomes the two characters \t, as the fixture file
        // has it. Ampersands stay, so the access keys are compared too.
        std::string text = a->text().replace("\t", "\\t").toStdString();
        if (a->isSeparator())
            out->push_back(pad + "---");
        else if (a->menu()) {
            out->push_back(pad + "popup " + text + (a->isEnabled() ? "" : " [grayed]"));
            dump_menu(a->menu()->actions(), depth + 1, out);
        } else
            out->push_back(pad + std::to_string(a->property("cmdId").toInt()) + " " + text);
    }
}

// Reads the expected menus, keyed by the text between the brackets of a section line, such as "128
// EN". Lines keep their leading blanks because dump_menu indents the same way. A file that can't
// be opened gives an empty map.
std::map<std::string, std::vector<std::string>> fixture_menus() {
    std::ifstream f(std::string(QV_FIXTURE_DIR) + "/scripteditor/menus.txt");
    std::map<std::string, std::vector<std::string>> m;
    std::string line, section;
    while (std::getline(f, line)) {
        if (line.size() > 2 && line[0] == '[')
            section = line.substr(1, line.size() - 2);
        else if (!line.empty())
            m[section].push_back(line);
    }
    return m;
}

TEST(ScrivaneFrame, MenusInEveryLanguage) {
    auto want = fixture_menus();
    // Two menus in three languages make six sections. The check comes first because the lookup
    // below would quietly add an empty list for a key that isn't there.
    ASSERT_EQ(want.size(), 6u);
    for (const char* lang : {"EN", "DE", "FR"}) {
        // The language is given when the application starts, so each one needs its own harness.
        SedHarness h(lang);
        for (int id : {128, 143}) {
            SCOPED_TRACE(std::string(lang) + " menu " + std::to_string(id));
            h.frame()->set_menu(id);
            std::vector<std::string> got;
            dump_menu(h.frame()->menuBar()->actions(), 0, &got);
            EXPECT_EQ(got, want[std::to_string(id) + " " + lang]);
        }
    }
}

TEST(ScrivaneFrame, ToolbarOrder) {
    SedHarness h;
    std::vector<int> ids;
    // Separators are written as 0, which lets one list check both the order and the grouping of
    // the buttons.
    for (QAction* a : h.frame()->toolbar()->actions())
        ids.push_back(a->isSeparator() ? 0 : a->property("cmdId").toInt());
    EXPECT_EQ(ids, (std::vector<int>{59394, 32782, 0, 57635, 57634, 57637, 0, 57669, 57664}));
    EXPECT_EQ(h.frame()->toolbar()->iconSize(), QSize(18, 18));
    for (QAction* a : h.frame()->toolbar()->actions()) {
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->icon().isNull()) << a->property("cmdId").toInt();
        }
    }
}

TEST(ScrivaneFrame, Accelerators) {
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "hello"});
    CScrivaneEditorVw* v = h.view();
    // Shortcuts reach the view only while its window is active, so the test waits for that before
    // it sends a key.
    QApplication::setActiveWindow(h.frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.frame()));
    v->setFocus();
    v->selectAll();
    // Emptied before each key, so that text left from an earlier step can't pass for a fresh copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(v, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");
    EXPECT_EQ(v->toPlainText(), "hello");
    QGuiApplication::clipboard()->clear();
    v->selectAll();
    QTest::keyClick(v, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");
    EXPECT_EQ(v->toPlainText(), "");
    QTest::keyClick(v, Qt::Key_F7);
    // F7 sends the same code as command 59394 in the table of commands below, and the copy and cut
    // before it send none.
    EXPECT_EQ(h.take_events(), std::vector<int>{10});
}

// One row of the command table. The number of answers is also the number of questions expected, so
// a row without answers demands that the command asks nothing.
struct CommandCase {
    const char* name;
    int menu;                     // 128 or 143
    int id;                       // the command
    std::vector<SedAnswer> answers; // answers to its questions
    std::vector<int> events;      // what it sends
    int status;                   // string shown in the message pane, 0 none
};

TEST(ScrivaneFrame, CommandsSendTheirEvents) {
    const CommandCase cases[] = {
        {"Validate", 128, 59394, {}, {10}, 0},
        {"Export", 128, 32775, {}, {11}, 0},
        {"Save", 128, 32782, {}, {13}, 0},
        {"Save As", 143, 32841, {}, {15}, 0},
        {"Delete, Yes", 128, 32776, {SED_A_YES}, {17}, 0},
        {"Delete, No", 128, 32776, {SED_A_NO}, {}, 61216},
        {"Define Tag Event", 128, 32790, {}, {18}, 0},
        {"Object Properties", 128, 32788, {}, {19}, 0},
        {"drawing event item", 128, 61206, {}, {21}, 0},
        {"mouse event item", 128, 32822, {}, {21}, 0},
        {"first tag item", 128, 32829, {}, {21}, 0},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row keeps events, answers and messages of one command out of the
        // next.
        SedHarness h;
        h.frame()->set_menu(c.menu);
        h.ui.answers.assign(c.answers.begin(), c.answers.end());
        QAction* a = h.frame()->action(c.id);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isEnabled());
        a->trigger();
        // take_events makes a call over the link first, so events sent before it have arrived when
        // the list is compared.
        EXPECT_EQ(h.take_events(), c.events);
        EXPECT_EQ(h.ui.asked.size(), c.answers.size());
        // Only rows that name a string check the message pane. Answering No to Delete sends no
        // event but shows 61216.
        if (c.status) {
            EXPECT_EQ(h.frame()->message(), scr_res_text(c.status));
        }
    }
}

TEST(ScrivaneFrame, EventPicksAreRemembered) {
    SedHarness h;
    h.frame()->action(61206)->trigger();
    // The reply holds the group of the pick and then its command id. The item of group 0 becomes
    // checked, while the one of group 3 is remembered without a check mark.
    EXPECT_EQ(h.call("GetCurSelMenu"), (QJsonArray{0, 61206}));
    EXPECT_TRUE(h.frame()->action(61206)->isChecked());
    h.frame()->action(32829)->trigger();
    EXPECT_EQ(h.call("GetCurSelMenu"), (QJsonArray{3, 32829}));
    EXPECT_FALSE(h.frame()->action(32829)->isChecked());
    // An added tag item is routed by its stored id.
    h.call("AddEventMenuItem", QJsonArray{3, "T1"});
    QJsonArray id = h.call("AddEventMenuItem", QJsonArray{3, "T2"});
    ASSERT_EQ(id, QJsonArray{61212});
    QAction* t2 = nullptr;
    for (QAction* a : h.frame()->event_group(3)->actions())
        if (a->property("cmdId").toInt() == 61212)
            t2 = a;
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t2->text(), "T2");
    // The two picks above each sent 21; they are dropped here so that the next check sees only the
    // event of T2.
    h.take_events();
    t2->trigger();
    EXPECT_EQ(h.take_events(), std::vector<int>{21});
    EXPECT_EQ(h.call("GetCurSelMenu"), (QJsonArray{3, 61212}));
}

// A close request becomes event 0 and the frame stays visible. With modified text the question
// comes first: Cancel sends nothing, No sends 0, and Yes sends 13 before 0, an order the
// comparison of lists enforces.
TEST(ScrivaneFrame, ClosingNeverClosesTheFrame) {
    struct {
        const char* name;
        bool modified;
        std::vector<SedAnswer> answers;
        std::vector<int> events;
        size_t questions;
    } cases[] = {
        {"clean", false, {}, {0}, 0},
        {"Cancel", true, {SED_A_CANCEL}, {}, 1},
        {"No", true, {SED_A_NO}, {0}, 1},
        {"Yes", true, {SED_A_YES}, {13, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SedHarness h;
        h.call("OpenScvEditor", QJsonArray{1, "Sub Main\nEnd Sub\n"});
        if (c.modified)
            h.view()->insertPlainText("x");
        h.ui.answers.assign(c.answers.begin(), c.answers.end());
        h.frame()->close();
        EXPECT_TRUE(h.frame()->isVisible());
        EXPECT_EQ(h.take_events(), c.events);
        // Stops the test on a wrong count, because the first question is read right after it.
        ASSERT_EQ(h.ui.asked.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(h.ui.asked[0].text, scr_res_text(61226));
            EXPECT_EQ(h.ui.asked[0].buttons, SED_B_YES_NO_CANCEL);
        }
        // File / Close does the same.
        h.ui.answers.assign(c.answers.begin(), c.answers.end());
        // The same row runs a second time on the same document, so the first answer must not
        // change what a later close sends.
        h.frame()->action(57665)->trigger();
        EXPECT_EQ(h.take_events(), c.events);
        EXPECT_TRUE(h.frame()->isVisible());
    }
}

TEST(ScrivaneFrame, LineAndColumnFollowTheGrowingEnd) {
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "abcdef\nghijkl\n"});
    CScrivaneEditorVw* v = h.view();
    QLabel* pane = h.frame()->pane(SED_PANE_LINE_COL);
    // This cursor is a copy, so the key presses below move the view's cursor but not this one.
    QTextCursor c = v->textCursor();
    c.setPosition(10); // line 2, column 4
    v->setTextCursor(c);
    EXPECT_EQ(pane->text(), "Ln     2, Col    4");
    // Growing towards the start: the column follows the start.
    QTest::keyClick(v, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(pane->text(), "Ln     2, Col    3");
    QTest::keyClick(v, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(pane->text(), "Ln     2, Col    2");
    // From a caret, growing towards the end: the column follows the end.
    c.setPosition(8);
    v->setTextCursor(c);
    EXPECT_EQ(pane->text(), "Ln     2, Col    2");
    QTest::keyClick(v, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(pane->text(), "Ln     2, Col    3");
    QTest::keyClick(v, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(pane->text(), "Ln     2, Col    4");
}

TEST(ScrivaneFrame, PanesAndTheirTexts) {
    SedHarness h("DE");
    EXPECT_EQ(h.frame()->pane(SED_PANE_LINE_COL)->text(), "Ze     1, Sp    1");
    EXPECT_EQ(h.frame()->pane(SED_PANE_CAPS)->text(), "");
    EXPECT_EQ(h.frame()->pane(SED_PANE_OVERWRITE)->property("ctlId").toInt(), 59140);
}

TEST(ScrivaneFrame, InsertShowsOvr) {
    SedHarness h;
    QLabel* ovr = h.frame()->pane(SED_PANE_OVERWRITE);
    EXPECT_EQ(ovr->text(), "");
    QTest::keyClick(h.view(), Qt::Key_Insert);
    EXPECT_EQ(ovr->text(), "OVR");
    EXPECT_TRUE(h.view()->overwriteMode());
    // At the end of the text there is nothing to overwrite, so both letters are added. After Home,
    // x takes the place of a and gives "xb"; insert mode would have given "xab".
    QTest::keyClicks(h.view(), "ab");
    QTest::keyClick(h.view(), Qt::Key_Home);
    QTest::keyClicks(h.view(), "x");
    EXPECT_EQ(h.view()->toPlainText(), "xb");
    QTest::keyClick(h.view(), Qt::Key_Insert);
    EXPECT_EQ(ovr->text(), "");
}

TEST(ScrivaneFrame, ViewFontAndWrap) {
    SedHarness h;
    // This is the family asked for, which may differ from the one the system finds. The style hint
    // guides the choice of a substitute.
    EXPECT_EQ(h.view()->font().family(), "Courier");
    EXPECT_EQ(h.view()->font().styleHint(), QFont::TypeWriter);
    EXPECT_FALSE(h.view()->font().bold());
    EXPECT_EQ(h.view()->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST(ScrivaneFrame, HelpWithoutItsFileNamesIt) {
    TestTempDir root("sedhelp");
    // Set before the harness starts, so the whole life of the editor sees this root. The test puts
    // no help file there, and the box must name the full path it looked for.
    setenv("QVROOT", root.path().c_str(), 1);
    SedHarness h;
    h.frame()->action(57667)->trigger();
    ASSERT_EQ(h.ui.asked.size(), 1u);
    EXPECT_TRUE(h.ui.asked[0].text.contains(QString::fromStdString(root.path()) +
                                            "/help/scrivane.html"));
    // The environment belongs to the whole process and would otherwise reach the tests that run
    // later.
    unsetenv("QVROOT");
}

TEST(ScrivaneFrame, AboutIsDialog100) {
    SedHarness h("FR");
    h.frame()->action(57664)->trigger();
    // The scripted interface counts modal dialogs instead of showing them, so the test doesn't
    // block.
    EXPECT_EQ(h.ui.dialogs, 1);
}

} // namespace
