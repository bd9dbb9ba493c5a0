// Tests of the script text view: Undo/Redo, pasting, and the routine
// methods called over the link against the server in-process.
#include "tests/scripteditor/sed_harness.h"

#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

// The view with its protected mime handlers in reach.
struct MimeView : CScrivaneEditorVw {
    using CScrivaneEditorVw::canInsertFromMimeData;
    using CScrivaneEditorVw::insertFromMimeData;
};

TEST(ScrivaneRoutine, SearchRoutineTable) {
    struct {
        const char* name;
        const char* text;
        int line;
    } rows[] = {
        {"D_g1_Click", "' D_g1_Click is the click\r\nsub D_g1_Click()\r\nend sub", 1},
        {"D_g1_Click", "REM sub D_g1_Click()\r\n  rem D_g1_Click\r\n sub D_g1_Click()", 2},
        {"Click", "sub D_g1_Click()", -1},                // part of a longer word
        {"D_g1_Click", "sub D_g1_Click_x()", -1},         // "_" is a word character
        {"D_g1_Click", "sub XD_g1_Click()", -1},
        {"Tank", "Tank()\r\n", -1},                        // column 0
        {"Tank", "Tank()\r\n tank()", 1},                  // after a blank, any case
        {"Tank", "x=Tank\r\n\tTank", 1},                   // after a tab; "=" is no blank
        {"Tank", "", -1},
        {"", "sub x()", -1},
    };
    // One harness serves all the rows, so each row opens the editor anew and sets its own text
    // before searching.
    SedHarness h;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        h.call("OpenScvEditor", QJsonArray{1, ""});
        h.view()->setPlainText(sed_text_from_wire(r.text));
        EXPECT_EQ(h.call("SearchRoutine", QJsonArray{r.name}), QJsonArray{r.line});
    }
}

// A search also moves the caret, with no selection left, to the start of the line below the match,
// where the body of the routine begins.
TEST(ScrivaneRoutine, SearchRoutinePutsTheCaretOnTheNextLine) {
    SedHarness h;
    h.view()->setPlainText("x\n sub A_g1_Click()\ny = 1\nend sub");
    EXPECT_EQ(h.call("SearchRoutine", QJsonArray{"a_G1_click"}), QJsonArray{1});
    QTextCursor c = h.view()->textCursor();
    EXPECT_FALSE(c.hasSelection());
    // Block 2 is "y = 1". It starts at position 20: two for "x" and its break, 17 for the sub line
    // and one for the break after it.
    EXPECT_EQ(c.position(), h.view()->document()->findBlockByNumber(2).position());
    // On the last line the caret goes to the end.
    h.view()->setPlainText("x\n sub A()");
    EXPECT_EQ(h.call("SearchRoutine", QJsonArray{"A"}), QJsonArray{1});
    EXPECT_TRUE(h.view()->textCursor().atEnd());
}

// A stub is one undoable step, and the user's steps before it stay.
TEST(ScrivaneRoutine, AddStubRoutineIsOneUndoableStep) {
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "x = 1"});
    // The caret is still at the start after opening, so the text becomes "yx = 1". This step is
    // what the later check of isUndoAvailable looks for.
    h.view()->insertPlainText("y"); // an undo step of its own
    ASSERT_TRUE(h.frame()->action(SCR_ID_UNDO)->isEnabled());
    h.call("AddStubRoutine", QJsonArray{"\nsub A()\n\nend sub\n"});
    // The stub goes after the last line with one line break added in front. Its own leading "\n"
    // then makes the empty line, and the lone LFs are read back as CRLF.
    EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{"yx = 1\r\n\r\nsub A()\r\n\r\nend sub\r\n"});
    ASSERT_TRUE(h.frame()->action(SCR_ID_UNDO)->isEnabled());
    h.frame()->command(SCR_ID_UNDO);
    EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{"yx = 1"});
    EXPECT_TRUE(h.view()->document()->isUndoAvailable()) << "the typing before the stub was lost";
    // The redo puts the first stub back. The next check needs it, as it expects sub B after the
    // "end sub" of sub A.
    h.frame()->command(SCR_ID_REDO);
    // CRLF input gives the same lines.
    h.call("AddStubRoutine", QJsonArray{"sub B()\r\nend sub"});
    EXPECT_TRUE(h.call("GetScvEdtrTxt")[0].toString().endsWith("end sub\r\n\r\nsub B()\r\nend sub"));
}

// Only the part after the last "_" is renamed, and only when it is the whole of that part: in "sub
// b_g1_b()" the first b stays. Unlike SearchRoutine, the comparison is case sensitive. The menu
// caption follows the text: where the line doesn't match, the item keeps its old name too.
TEST(ScrivaneRoutine, RenameRoutineTable) {
    struct {
        const char* line;
        const char* from;
        const char* to;
        const char* result;
        bool caption;
    } rows[] = {
        {"sub b_g1_b()", "b", "c", "sub b_g1_c()", true},
        {"sub TANKS_g1_TANK()", "TANK", "PUMP", "sub TANKS_g1_PUMP()", true},
        {"sub D_g1_TANK", "TANK", "PUMP", "sub D_g1_PUMP", true},          // at the line's end
        {"sub D_g1_Tank()", "TANK", "PUMP", "sub D_g1_Tank()", false},     // case matters
        {"sub D_g1_Other()", "TANK", "PUMP", "sub D_g1_Other()", false},
        {"sub D_g1_TANKX()", "TANK", "PUMP", "sub D_g1_TANKX()", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        // A fresh harness for each row keeps the undo stack free of steps from earlier rows and
        // makes the added item the first action of its group.
        SedHarness h;
        h.call("OpenScvEditor", QJsonArray{1, QString("x\r\n") + r.line + "\r\nend sub"});
        QJsonValue id = h.call("AddEventMenuItem", QJsonArray{3, r.from})[0];
        h.call("RenameRoutine", QJsonArray{1, id, r.from, r.to});
        EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{QString("x\r\n") + r.result + "\r\nend sub"});
        EXPECT_EQ(h.frame()->event_group(3)->actions()[0]->text(), r.caption ? r.to : r.from);
        // A rename is one undoable step; no rename leaves no step.
        EXPECT_EQ(h.view()->document()->isUndoAvailable(), r.caption);
        if (r.caption) {
            h.view()->undo();
            EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{QString("x\r\n") + r.line + "\r\nend sub"});
        }
    }
}

// The deletion runs from the given line through the first end line below it and leaves one empty
// line in their place. Blanks and case in the end line are ignored, so " E nd   s UB " counts.
// Without an end line, or with a line number outside the text, nothing changes. In the last row
// the "endsub" above the routine is passed over, and "end subroutine" already ends the deletion
// because only the beginning of the line is compared; the "end sub" after it stays.
TEST(ScrivaneRoutine, DeleteTagRtnTextTable) {
    struct {
        const char* text;
        int line;
        const char* result;
    } rows[] = {
        {"a\r\nsub T()\r\nx\r\n E nd   s UB \r\nb", 1, "a\r\n\r\nb"},
        {"a\r\nsub T()\r\nEND SUB", 1, "a\r\n"},          // the end line is last
        {"a\r\nsub T()\r\nx", 1, "a\r\nsub T()\r\nx"},   // no end line
        {"a\r\nsub T()\r\nend sub", 7, "a\r\nsub T()\r\nend sub"},
        {"a\r\nsub T()\r\nend sub", -1, "a\r\nsub T()\r\nend sub"},
        {"endsub\r\nsub T()\r\nend subroutine\r\nend sub", 1, "endsub\r\n\r\nend sub"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        SedHarness h;
        h.call("OpenScvEditor", QJsonArray{1, r.text});
        h.view()->insertPlainText(""); // no step
        // No menu item was added here, so this also shows that the text is deleted whether or not
        // the id names an item.
        h.call("DeleteTagRtnText", QJsonArray{32829, r.line});
        EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{r.result});
        // A deletion is one undoable step that gives the routine back whole.
        bool deleted = std::string(r.text) != r.result;
        // A call that changes nothing must not leave an empty step, or the user's next Undo would
        // seem to do nothing.
        EXPECT_EQ(h.view()->document()->isUndoAvailable(), deleted);
        if (deleted) {
            h.view()->undo();
            EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{r.text});
        }
    }
}

TEST(ScrivaneRoutine, DeletingTheOnlyItemGraysThePopup) {
    SedHarness h;
    h.call("AddEventMenuItem", QJsonArray{3, "a"});
    QMenu* tags = h.frame()->event_group(3);
    ASSERT_TRUE(tags->menuAction()->isEnabled());
    // The last item is not removed from the menu: it stays with its id while the popup is grayed
    // and the count falls to 0. Code that asks how many tags there are must therefore use
    // group_count and not the number of actions.
    h.call("DeleteTagRtnText", QJsonArray{32829, 0});
    EXPECT_FALSE(tags->menuAction()->isEnabled());
    ASSERT_EQ(tags->actions().size(), 1);
    EXPECT_EQ(tags->actions()[0]->property("cmdId").toInt(), 32829);
    EXPECT_EQ(h.doc()->group_count(3), 0);
    // With two items, the item goes.
    h.call("AddEventMenuItem", QJsonArray{3, "a"});
    h.call("AddEventMenuItem", QJsonArray{3, "b"});
    // The new "a" has taken the place of the grayed leftover, since deleting "b" leaves a single
    // action.
    h.call("DeleteTagRtnText", QJsonArray{61212, 0});
    EXPECT_TRUE(tags->menuAction()->isEnabled());
    ASSERT_EQ(tags->actions().size(), 1);
    EXPECT_EQ(tags->actions()[0]->text(), "a");
}

// The F6 sequence: ids of tag items are never those of live items.
TEST(ScrivaneRoutine, TagItemIdsAreReused) {
    SedHarness h;
    auto add = [&](const char* c) { return h.call("AddEventMenuItem", QJsonArray{3, c})[0].toInt(); };
    auto del = [&](int id) { h.call("DeleteTagRtnText", QJsonArray{id, 99}); };
    EXPECT_EQ(add("a"), 32829);
    EXPECT_EQ(add("b"), 61212);
    EXPECT_EQ(add("c"), 61213);
    del(61212);
    // The id freed by "b" is given out again before the next unused one, 61214.
    EXPECT_EQ(add("d"), 61212);
    del(32829);
    del(61212);
    del(61213); // count 1: grayed, kept
    EXPECT_EQ(h.doc()->group_count(3), 0);
    // The grayed item still holds 61213 at this point. The test doesn't fix which id "e" gets,
    // only that the menu's single action carries the same id that the call returned.
    int id = add("e");
    QMenu* tags = h.frame()->event_group(3);
    ASSERT_EQ(tags->actions().size(), 1);
    EXPECT_EQ(tags->actions()[0]->property("cmdId").toInt(), id);
    EXPECT_EQ(tags->actions()[0]->text(), "e");
    EXPECT_TRUE(tags->menuAction()->isEnabled());
    // A pick of the live item names it.
    tags->actions()[0]->trigger();
    EXPECT_EQ(h.call("GetCurSelMenu"), (QJsonArray{3, id}));
    // The first free id is taken, with 32829 ahead of 61212. If "e" already has 32829, "f" gets
    // 61212.
    EXPECT_EQ(add("f"), id == 32829 ? 61212 : 32829);
}

TEST(ScrivaneView, UndoThenRedoRestoresTheText) {
    SedHarness h;
    // Opening a script must leave no step behind, or Undo would be enabled before the user has
    // typed anything.
    h.call("OpenScvEditor", QJsonArray{1, ""});
    QAction* undo = h.frame()->action(SCR_ID_UNDO);
    QAction* redo = h.frame()->action(SCR_ID_REDO);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    h.view()->insertPlainText("abc");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled()); // not before an Undo
    undo->trigger();
    EXPECT_EQ(h.view()->toPlainText(), "");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(h.view()->toPlainText(), "abc");
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    // Disabled Redo does nothing.
    h.frame()->command(SCR_ID_REDO);
    EXPECT_EQ(h.view()->toPlainText(), "abc");
}

// No harness is made here, so the application has to be created first: Qt allows no widget without
// a QApplication.
TEST(ScrivaneView, PasteTakesPlainTextOnly) {
    sed_test_app();
    MimeView v;
    QMimeData html;
    html.setHtml("<b>bold</b>");
    EXPECT_FALSE(v.canInsertFromMimeData(&html));
    // The handler is called even though the data was refused, as it must insert nothing by itself
    // either.
    v.insertFromMimeData(&html);
    EXPECT_EQ(v.toPlainText(), "");
    QMimeData urls;
    // QMimeData offers a list of URLs as text too, so a check with hasText() alone would let this
    // one through.
    urls.setUrls({QUrl("file:///tmp/x")});
    EXPECT_FALSE(v.canInsertFromMimeData(&urls));
    QMimeData both;
    both.setHtml("<b>bold</b>");
    both.setText("plain");
    // Data with both formats is accepted for its plain part. The result is "plain" and not the
    // "bold" of the HTML.
    EXPECT_TRUE(v.canInsertFromMimeData(&both));
    v.insertFromMimeData(&both);
    EXPECT_EQ(v.toPlainText(), "plain");
}

} // namespace
