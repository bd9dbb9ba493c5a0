// Tests of Find, Find Next and Replace in the script editor: the search as a
// table (whole word, case, direction, from the caret, no wrap), replacing,
// and the commands from the menu and the keys on a 5,000-line script.
#include "scripteditor/sed_find.h"
#include "tests/scripteditor/sed_harness.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Checks the script editor's search and replace first by direct calls on a view, then through
// keys, buttons and the dialog. The direct tests set a text, place a selection, call the search
// and read the result back from the view's text and cursor. A selection runs from its anchor at
// the first position to its caret at the second, and equal positions give a bare caret. The last
// test uses one dialog for both forms, so it hides it and makes the frame active again before it
// sends more keys.
void put_caret(CScrivaneEditorVw* v, int from, int to) {
    QTextCursor c(v->document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    v->setTextCursor(c);
}

TEST(ScrivaneFind, FindNextTable) {
    // Positions count a line break as one character: in "one\ntwo\nthree" the third line starts at
    // 4 + 4 = 8.
    struct {
        const char* name;
        const char* text;
        int from, to;    // the selection before
        const char* what;
        // Down searches from the end of the selection and up from its start. With 10 to 14
        // selected, the match upwards is the one at 5; from a caret at 2 in "x tank" there is
        // none, because that match ends at 6.
        bool word, match_case, down;
        int want;        // start of the match selected, -1 none (selection kept)
    } rows[] = {
        {"down from the start", "a Tank tank", 0, 0, "tank", false, false, true, 2},
        {"case matters", "a Tank tank", 0, 0, "tank", false, true, true, 7},
        {"from the end of the selection", "tank tank", 0, 4, "tank", false, false, true, 5},
        {"no wrap", "tank x", 1, 1, "tank", false, false, true, -1},
        {"whole word skips parts", "tanks tank_1 tank", 0, 0, "tank", true, false, true, 13},
        {"underscore is a word character", "x_tank tank", 0, 0, "tank", true, false, true, 7},
        {"part of a word without whole word", "tanks", 0, 0, "tank", false, false, true, 0},
        {"up from the selection's start", "tank tank tank", 10, 14, "tank", false, false, false, 5},
        {"up ends at the start", "x tank", 2, 2, "tank", false, false, false, -1},
        {"up whole word", "tank tanks x", 12, 12, "tank", true, false, false, 0},
        {"across lines", "one\ntwo\nthree", 0, 0, "three", false, false, true, 8},
        {"empty search", "abc", 0, 0, "", false, false, true, -1},
    };
    SedHarness h;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        h.view()->setPlainText(QString::fromUtf8(r.text));
        put_caret(h.view(), r.from, r.to);
        SedFind f;
        f.what = QString::fromUtf8(r.what);
        f.whole_word = r.word;
        f.match_case = r.match_case;
        f.down = r.down;
        // The result and the selection must agree: a row with -1 expects false and a selection
        // left as it was.
        EXPECT_EQ(sed_find_next(h.view(), f), r.want >= 0);
        QTextCursor c = h.view()->textCursor();
        if (r.want >= 0) {
            EXPECT_EQ(c.selectionStart(), r.want);
            EXPECT_EQ(c.selectionEnd(), r.want + f.what.size());
        } else {
            EXPECT_EQ(c.selectionStart(), std::min(r.from, r.to));
            EXPECT_EQ(c.selectionEnd(), std::max(r.from, r.to));
        }
    }
}

// Replace replaces only a selection that is a match, then goes to the next.
TEST(ScrivaneFind, ReplaceTakesTheMatchedSelectionThenFindsTheNext) {
    SedHarness h;
    h.view()->setPlainText("Tank tank tank");
    SedFind f;
    f.what = "tank";
    f.match_case = true;
    put_caret(h.view(), 0, 4); // "Tank": no match with the case
    // True means that a next match was found, not that something was replaced. Here the text stays
    // as it is and the selection moves to 5.
    EXPECT_TRUE(sed_replace_next(h.view(), f, "pump"));
    EXPECT_EQ(h.view()->toPlainText(), "Tank tank tank");
    EXPECT_EQ(h.view()->textCursor().selectionStart(), 5);
    EXPECT_TRUE(sed_replace_next(h.view(), f, "pump"));
    EXPECT_EQ(h.view()->toPlainText(), "Tank pump tank");
    EXPECT_EQ(h.view()->textCursor().selectionStart(), 10);
    // The last match is replaced although the call returns false, since no further match follows
    // it.
    EXPECT_FALSE(sed_replace_next(h.view(), f, "pump"));
    EXPECT_EQ(h.view()->toPlainText(), "Tank pump pump");
}

// Ctrl+H opens Replace; Replace All changes every whole-word match of a
// 5,000-line script in one undoable step; Ctrl+F and Find Next then search.
TEST(ScrivaneFind, ReplaceAllOnAFiveThousandLineScriptFromTheKeys) {
    SedHarness h;
    QString text;
    // Each line holds the word three times, so 5,000 lines give the 15,000 replacements expected
    // below. The number in tanks_%1 makes each line unique for the later search.
    for (int i = 0; i < 5000; i++)
        text += QString("  Level = Level + tanks_%1 ' Level\n").arg(i);
    h.call("OpenScvEditor", QJsonArray{1, text});
    QApplication::setActiveWindow(h.frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.frame()));
    h.view()->setFocus();
    EXPECT_TRUE(h.frame()->action(SCR_ID_FIND)->isEnabled());
    EXPECT_TRUE(h.frame()->action(SCR_ID_REPLACE)->isEnabled());

    QTest::keyClick(h.view(), Qt::Key_H, Qt::ControlModifier);
    CFindReplaceDlg* d = h.frame()->find_dialog();
    ASSERT_TRUE(d->isVisible()) << "Ctrl+H opened nothing";
    EXPECT_TRUE(d->replace_form());
    // Typed in lower case to show that the search ignores case unless told otherwise.
    QTest::keyClicks(d->what_edit(), "level");
    QTest::keyClicks(d->with_edit(), "Height");
    d->whole_word_box()->setChecked(true);
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(d->replace_all_button(), Qt::LeftButton);
    EXPECT_LT(t.elapsed(), 5000);
    QString after = h.view()->toPlainText();
    EXPECT_EQ(after.count("Height"), 15000);
    EXPECT_EQ(after.count("Level"), 0);
    EXPECT_TRUE(after.contains("tanks_4999"));
    EXPECT_EQ(h.frame()->message(), sed_replaced_text(15000));
    EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{1});
    h.frame()->command(SCR_ID_UNDO);
    EXPECT_EQ(h.view()->toPlainText(), text) << "not one undo step";

    // Hidden first, so that the dialog being visible after Ctrl+F proves that the key opened it.
    d->hide();
    QApplication::setActiveWindow(h.frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.frame()));
    put_caret(h.view(), 0, 0);
    QTest::keyClick(h.view(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(d->isVisible());
    EXPECT_FALSE(d->replace_form());
    d->what_edit()->setText("tanks_4998");
    QTest::mouseClick(d->find_next_button(), Qt::LeftButton);
    QTextCursor c = h.view()->textCursor();
    EXPECT_EQ(c.selectedText(), "tanks_4998");
    // Block numbers start at 0, as the loop's counter did, so tanks_4998 stands in block 4998.
    EXPECT_EQ(h.view()->document()->findBlock(c.selectionStart()).blockNumber(), 4998);
    // The keys act on the active window, and the dialog may have taken that place.
    QApplication::setActiveWindow(h.frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.frame()));
    QTest::keyClick(h.view(), Qt::Key_F3);
    // The name occurs once and is already selected, so F3 must report it missing and leave the
    // selection alone.
    EXPECT_EQ(h.frame()->message(), sed_find_missing_text("tanks_4998")) << "wrapped around";
    EXPECT_EQ(h.view()->textCursor().selectionStart(), c.selectionStart());
}

} // namespace
