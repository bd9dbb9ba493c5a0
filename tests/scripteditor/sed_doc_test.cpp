// Tests of the script editor's automation methods, called over the link
// against the server in-process, with scripted boxes and choosers.
#include "tests/scripteditor/sed_harness.h"
#include "tests/support/tempdir.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <string>

namespace {

TEST(ScrivaneDoc, AddEventMenuItem) {
    // Each group hands out its own ids in a fixed order that is not always rising: 61208 comes
    // before 61207 in group 0. The answer is null once a group is full, as for the fifth item of
    // group 0, and for a group that does not exist, such as 7 or -1.
    struct {
        int group;
        QJsonValue id;
    } steps[] = {
        {0, 61205}, {0, 61206}, {0, 61208}, {0, 61207}, {0, QJsonValue()},
        {3, 32829}, {3, 61212}, {3, 61213}, {7, QJsonValue()}, {-1, QJsonValue()},
        {1, 32818}, {2, 32825},
    };
    SedHarness h;
    EXPECT_FALSE(h.frame()->event_group(0)->menuAction()->isEnabled());
    int k = 0;
    for (const auto& s : steps) {
        // k is raised here, before the name is built, so the first item is called Item1. The third
        // step therefore names the item with id 61208 Item3, which is checked after the loop.
        SCOPED_TRACE(k++);
        QJsonArray r = h.call("AddEventMenuItem", QJsonArray{s.group, "Item" + QString::number(k)});
        EXPECT_EQ(r, QJsonArray{s.id});
        // A null id means that nothing was added, and event_group() must not be asked for groups
        // such as 7 or -1.
        if (s.id.isDouble()) {
            EXPECT_TRUE(h.frame()->event_group(s.group)->menuAction()->isEnabled());
        }
    }
    EXPECT_EQ(h.frame()->action(61208)->text(), "Item3");
    // The refused fifth item is not counted.
    EXPECT_EQ(h.doc()->group_count(0), 4);
    EXPECT_EQ(h.doc()->group_count(3), 3);
    EXPECT_EQ(h.frame()->event_group(3)->actions().size(), 3);
}

// The same script editor opened for a second object starts its Event menu
// afresh: the groups hand out their first ids again, the first object's
// items, checks and last pick are gone.
TEST(ScrivaneDoc, ASecondObjectStartsWithAFreshEventMenu) {
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "sub a\r\nend sub"});
    // The ids follow the order of adding: BeginPointedAt gets 32818 and Click 32824. The check
    // mark below is set on the second, the pick made on the first, so both kinds of state exist
    // when the next object is opened.
    for (const char* n : {"BeginPointedAt", "Click", "EndPointedAt", "MouseDown", "MouseUp", "MouseMove"})
        h.call("AddEventMenuItem", QJsonArray{1, n});
    h.call("AddEventMenuItem", QJsonArray{0, "DrawLoad"});
    for (const char* n : {"A1", "A2", "A3"})
        h.call("AddEventMenuItem", QJsonArray{3, n});
    h.call("CheckMenuItems", QJsonArray{32824, 1});
    h.frame()->command(32818); // a pick: checked and remembered
    ASSERT_EQ(h.call("GetCurSelMenu"), (QJsonArray{1, 32818}));

    // Opening again, without closing first, is what resets the menu; the following checks go
    // through each kind of state it has to drop.
    h.call("OpenScvEditor", QJsonArray{1, "sub b\r\nend sub"});
    for (int g = 0; g < 4; g++)
        EXPECT_FALSE(h.frame()->event_group(g)->menuAction()->isEnabled()) << "group " << g;
    // Zero for both group and id stands for no pick yet.
    EXPECT_EQ(h.call("GetCurSelMenu"), (QJsonArray{0, 0}));
    for (int id : {32818, 32824})
        EXPECT_EQ(h.call("isMenuChecked", QJsonArray{id}), QJsonArray{0}) << id;
    EXPECT_EQ(h.call("AddEventMenuItem", QJsonArray{1, "BeginPointedAt"}), QJsonArray{32818});
    EXPECT_EQ(h.call("AddEventMenuItem", QJsonArray{1, "Click"}), QJsonArray{32824});
    EXPECT_EQ(h.call("AddEventMenuItem", QJsonArray{0, "DrawLoad"}), QJsonArray{61205});
    EXPECT_EQ(h.call("AddEventMenuItem", QJsonArray{3, "B1"}), QJsonArray{32829});
    // The texts are compared, not just the count, so a leftover A1 that took the place of B1 would
    // show.
    QStringList tags;
    for (QAction* a : h.frame()->event_group(3)->actions())
        tags << a->text();
    EXPECT_EQ(tags, QStringList{"B1"}) << "the first object's tag items stay";
    EXPECT_EQ(h.frame()->action(32824)->text(), "Click");
    // The group now holds the two items added since the second opening, not eight.
    EXPECT_EQ(h.doc()->group_count(1), 2);
    // Picks of the new items reach the document.
    h.take_events();
    // 32824 was the checked item of the first object and is now the second item of the new one;
    // its pick raises event 21 and is remembered under group 1.
    h.frame()->command(32824);
    EXPECT_EQ(h.take_events(), std::vector<int>{21});
    EXPECT_EQ(h.call("GetCurSelMenu"), (QJsonArray{1, 32824}));
}

// Each change of the modify flag is reported as it happens, so the graphics
// editor knows whether edits are lost should this program end.
TEST(ScrivaneDoc, ModifyFlagChangesAreReported) {
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "a"});
    h.take_events();
    // Starts the record afresh, so reports caused by opening the editor do not count.
    h.modified.clear();
    h.view()->insertPlainText("b");
    h.view()->insertPlainText("c"); // no change of the flag
    h.take_events();
    EXPECT_EQ(h.modified, std::vector<int>{1});
    // The text has to be read first: ConfirmSaved clears the flag only for text that was read,
    // which ConfirmSavedBeforeAnyRead shows from the other side.
    h.call("GetScvEdtrTxt");
    h.call("ConfirmSaved");
    h.take_events();
    EXPECT_EQ(h.modified, (std::vector<int>{1, 0}));
}

TEST(ScrivaneDoc, EnableEventMenu) {
    SedHarness h;
    h.call("EnableEventMenu", QJsonArray{2});
    // A group out of range is ignored, and the loop below shows that it enables no other group by
    // mistake.
    h.call("EnableEventMenu", QJsonArray{9}); // nothing
    for (int g = 0; g < 4; g++)
        EXPECT_EQ(h.frame()->event_group(g)->menuAction()->isEnabled(), g == 2) << g;
}

TEST(ScrivaneDoc, CheckedItems) {
    SedHarness h;
    EXPECT_EQ(h.call("isMenuChecked", QJsonArray{32818}), QJsonArray{0});
    h.call("CheckMenuItems", QJsonArray{32818, 1});
    EXPECT_EQ(h.call("isMenuChecked", QJsonArray{32818}), QJsonArray{1});
    // Checked but disabled is not exactly the checked state.
    h.frame()->action(32818)->setEnabled(false);
    EXPECT_EQ(h.call("isMenuChecked", QJsonArray{32818}), QJsonArray{0});
    h.frame()->action(32818)->setEnabled(true);
    h.call("CheckMenuItems", QJsonArray{32818, 0});
    EXPECT_EQ(h.call("isMenuChecked", QJsonArray{32818}), QJsonArray{0});
    // An id without a menu item is answered with 0, not with an error.
    EXPECT_EQ(h.call("isMenuChecked", QJsonArray{4711}), QJsonArray{0});
}

TEST(ScrivaneDoc, OpenScvEditorModes) {
    {
        // Mode 0 loads menu 143, which has four top-level entries and no Event menu, so
        // event_popup() is null. Mode 1 in the next block loads menu 128 with one. Code that
        // touches the Event menu has to allow for the null.
        SedHarness h;
        EXPECT_FALSE(h.frame()->isVisible());
        h.call("OpenScvEditor", QJsonArray{0, "x"});
        EXPECT_TRUE(h.frame()->isVisible());
        EXPECT_EQ(h.frame()->size(), QSize(528, 528));
        EXPECT_EQ(h.frame()->menu_id(), 143);
        EXPECT_NE(h.frame()->action(32841), nullptr);
        EXPECT_EQ(h.frame()->action(32776), nullptr);
        EXPECT_EQ(h.frame()->event_popup(), nullptr);
        EXPECT_EQ(h.frame()->menuBar()->actions().size(), 4);
    }
    {
        SedHarness h;
        h.call("OpenScvEditor", QJsonArray{1, "x"});
        EXPECT_EQ(h.frame()->menu_id(), 128);
        EXPECT_NE(h.frame()->action(32776), nullptr);
        EXPECT_NE(h.frame()->event_popup(), nullptr);
    }
}

TEST(ScrivaneDoc, TextTravelsWithCrlf) {
    // A lone CR, a lone LF and a CRLF pair each count as one line end and come back as CRLF. In
    // the second row CR, CRLF, LF and the final LF make four line ends, so the empty line between
    // b and c survives.
    struct {
        QString in;
        QString out;
    } rows[] = {
        {"a\nb\r\nc", "a\r\nb\r\nc"},
        {"a\rb\r\n\nc\n", "a\r\nb\r\n\r\nc\r\n"},
        {QString::fromUtf8("\xc3\xa9t\xc3\xa9\n"), QString::fromUtf8("\xc3\xa9t\xc3\xa9\r\n")},
    };
    SedHarness h;
    for (const auto& r : rows) {
        h.call("OpenScvEditor", QJsonArray{1, r.in});
        EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{r.out});
        // Replacing the text by opening is not an edit, nor is the change of its line ends.
        EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{0});
    }
    // An empty (or NULL) text is the new document's text: nothing of the
    // previous one stays, and the modify flag is clear.
    for (QJsonValue empty : {QJsonValue(""), QJsonValue()}) {
        // Makes the document dirty and non-empty first, so that the checks after the opening prove
        // that it cleared both.
        h.view()->insertPlainText("z");
        EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{1});
        h.call("OpenScvEditor", QJsonArray{1, empty});
        EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{0});
        EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{""});
    }
}

TEST(ScrivaneDoc, MethodsWorkBeforeOpenScvEditor) {
    SedHarness h;
    EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{""});
    // No selection is answered with null, not with an empty string.
    EXPECT_EQ(h.call("GetSelectText"), QJsonArray{QJsonValue()});
    EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{0});
    // The box is shown and the line looked up in the empty document, yet the hidden frame must not
    // appear because of it.
    h.call("ValidateBox", QJsonArray{1, "c", "t"});
    EXPECT_FALSE(h.frame()->isVisible());
}

TEST(ScrivaneDoc, ValidateBoxSelectsTheLine) {
    // Lines count from 1 and are selected without their line end: 3 gives line3. For a number
    // outside 1 to 4 the box still appears, but nothing gets selected.
    struct {
        int line;
        QJsonValue selected;
    } rows[] = {
        {3, "line3"}, {1, "l1"}, {4, "l4"}, {0, QJsonValue()}, {-1, QJsonValue()},
        {5, QJsonValue()}, {99, QJsonValue()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        // A new harness for each row, so a selection or a box left by the row before cannot
        // satisfy the checks.
        SedHarness h;
        h.call("OpenScvEditor", QJsonArray{1, "l1\r\nl2\r\nline3\r\nl4"});
        h.call("ValidateBox", QJsonArray{r.line, "Caption", "Line text"});
        ASSERT_EQ(h.ui.asked.size(), 1u);
        EXPECT_EQ(h.ui.asked[0].caption, "Caption");
        EXPECT_EQ(h.ui.asked[0].text, "Line text");
        EXPECT_EQ(h.ui.asked[0].buttons, SED_B_OK);
        EXPECT_EQ(h.call("GetSelectText"), QJsonArray{r.selected});
    }
}

TEST(ScrivaneDoc, SelectedTextKeepsCrlf) {
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "ab\ncd\nef"});
    QTextCursor c = h.view()->textCursor();
    // The view counts a line end as one position: b is at 1, the breaks at 2 and 5, e at 6. The
    // range 1 to 7 thus holds six characters, which become eight in the answer as each break turns
    // into CRLF.
    c.setPosition(1);
    c.setPosition(7, QTextCursor::KeepAnchor);
    h.view()->setTextCursor(c);
    EXPECT_EQ(h.call("GetSelectText"), QJsonArray{"b\r\ncd\r\ne"});
}

TEST(ScrivaneDoc, ScvLibSaveAs) {
    SedHarness h;
    // The chooser takes these in turn; the empty one stands for a cancelled choice. The first
    // answer is the bare file name without its directory, the second is null.
    h.ui.files = {"/some/dir/mylib.tss", ""};
    EXPECT_EQ(h.call("ScvLibSaveAs", QJsonArray{"/start"}), QJsonArray{"mylib.tss"});
    ASSERT_EQ(h.ui.choosers.size(), 1u);
    EXPECT_EQ(h.ui.choosers[0].directory, "/start");
    EXPECT_EQ(h.ui.choosers[0].default_ext, "tss");
    EXPECT_EQ(h.ui.choosers[0].filter, "Scrivane Libary(*.tss)");
    EXPECT_EQ(h.ui.choosers[0].title, scr_res_text(61230));
    EXPECT_TRUE(h.ui.choosers[0].save);
    EXPECT_EQ(h.call("ScvLibSaveAs", QJsonArray{"/start"}), QJsonArray{QJsonValue()});
    EXPECT_EQ(h.frame()->message(), scr_res_text(61217));
}

TEST(ScrivaneDoc, ImportAppendsAtMost64000BytesInOneUndo) {
    TestTempDir dir("sedimport");
    std::string big;
    for (int i = 0; big.size() < 70000; i++)
        big += "line " + std::to_string(i) + "\n";
    // Cut to exactly 70000 bytes, 6000 more than the import reads. The text is plain ASCII, so
    // bytes and characters agree.
    big.resize(70000);
    test_write_file(dir.path() + "/big.txt", big);
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "Sub Main\r\nEnd Sub"});
    h.ui.files = {QString::fromStdString(dir.path() + "/big.txt")};
    h.frame()->action(32774)->trigger();
    EXPECT_EQ(h.frame()->message(), scr_res_text(61212));
    // The import is set off from the old text by two line ends. The limit applies to the bytes
    // read from the file, so the result grows beyond 64000 as each LF becomes CRLF.
    QString want = "Sub Main\r\nEnd Sub\r\n\r\n" +
                   QString::fromStdString(big.substr(0, 64000)).replace("\n", "\r\n");
    EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{want});
    EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{1});
    // One undo takes away both the separating line ends and the imported text, so they must be
    // inserted as a single edit.
    h.view()->undo();
    EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{"Sub Main\r\nEnd Sub"});
    ASSERT_EQ(h.ui.choosers.size(), 1u);
    EXPECT_EQ(h.ui.choosers[0].filter, "Scrivane Text (*.txt)");
    EXPECT_FALSE(h.ui.choosers[0].save);
    // Cancel.
    h.frame()->action(32774)->trigger();
    // The only scripted file was used up by the first import, so this second chooser counts as
    // cancelled.
    EXPECT_EQ(h.frame()->message(), scr_res_text(61213));
}

TEST(ScrivaneDoc, ImportReadsUtf8ElseWindows1252) {
    // In the second row the byte E9 is followed by a space, which is not valid UTF-8. The whole
    // text is then read as Windows-1252, where E9 is an accented e and 80 the euro sign.
    struct {
        std::string bytes;
        QString text;
    } rows[] = {
        {"caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9")},
        {"caf\xe9 \x80", QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac")},
    };
    TestTempDir dir("sedimport");
    for (const auto& r : rows) {
        SedHarness h;
        test_write_file(dir.path() + "/t.txt", r.bytes);
        h.ui.files = {QString::fromStdString(dir.path() + "/t.txt")};
        h.frame()->action(32774)->trigger();
        // Even an empty document gets the two separating line ends in front.
        EXPECT_EQ(h.call("GetScvEdtrTxt"), QJsonArray{"\r\n\r\n" + r.text});
    }
    // A sequence cut by the read limit is dropped, not read as 1252.
    EXPECT_EQ(sed_decode_file_text(QByteArray("ab\xc3")), "ab");
    // E2 82 are the first two of the three bytes of a euro sign; both are dropped, while the
    // complete text before them stays.
    EXPECT_EQ(sed_decode_file_text(QByteArray("ab\xe2\x82")), "ab");
}

TEST(ScrivaneDoc, WriteFile) {
    TestTempDir dir("sedwrite");
    std::string target = dir.path() + "/out.txt";
    // The file gets LF line ends although the text travels over the link with CRLF. The question
    // about the selection is asked only when there is one, and No means the whole text, not a
    // cancelled write.
    struct {
        const char* name;
        bool select;
        std::vector<SedAnswer> answers;
        std::string want;
    } rows[] = {
        {"whole text", false, {}, "one\ntwo\nthree"},
        {"selection, No: the whole text", true, {SED_A_NO}, "one\ntwo\nthree"},
        {"selection, Yes: the selection", true, {SED_A_YES}, "two\nth"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        SedHarness h;
        h.call("OpenScvEditor", QJsonArray{1, "one\r\ntwo\r\nthree"});
        if (r.select) {
            QTextCursor c = h.view()->textCursor();
            // In one, two, three with single line breaks, position 4 is the t of two and 10 lies
            // behind the h of three, which makes the six characters of the last row.
            c.setPosition(4);
            c.setPosition(10, QTextCursor::KeepAnchor);
            h.view()->setTextCursor(c);
        }
        h.ui.answers.assign(r.answers.begin(), r.answers.end());
        // Each row writes to the same file, so the last one also shows that a shorter text
        // replaces a longer one entirely.
        h.ui.files = {QString::fromStdString(target)};
        h.call("WriteFile", QJsonArray{"suggested.txt"});
        EXPECT_EQ(test_read_file(target), r.want);
        EXPECT_EQ(h.frame()->message(), scr_res_text(61214));
        ASSERT_EQ(h.ui.choosers.size(), 1u);
        EXPECT_EQ(h.ui.choosers[0].initial, "suggested.txt");
        EXPECT_EQ(h.ui.choosers[0].title, scr_res_text(61229));
        // As many boxes as scripted answers: without a selection there is no question, and a
        // successful write shows no box.
        EXPECT_EQ(h.ui.asked.size(), r.answers.size());
    }
    // Nothing but the target remains in the directory, no helper file from any of the three
    // writes.
    EXPECT_EQ(test_list_dir(dir.path()), std::vector<std::string>{"out.txt"});
    SedHarness h;
    h.call("WriteFile", QJsonArray{"x.txt"}); // cancelled
    EXPECT_EQ(h.frame()->message(), scr_res_text(61215));
}

TEST(ScrivaneDoc, FailedWriteKeepsTheOldFile) {
    TestTempDir dir("sedwrite");
    std::string target = dir.path() + "/out.txt";
    test_write_file(target, "old text");
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, QString(4096, 'n')});
    // The new file cannot grow past 16 bytes (this holds for root as well).
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Going past the limit raises SIGXFSZ, which would end the test program. Ignored, it lets the
    // write fail with an error that the editor can report.
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; keeping the hard one is what allows it to be raised again
    // without privileges.
    struct rlimit small = {16, old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    h.ui.files = {QString::fromStdString(target)};
    h.call("WriteFile", QJsonArray{"out.txt"});
    // Restored before anything is checked, since the limit holds for the whole process and for
    // each file it writes.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(test_read_file(target), "old text");
    ASSERT_EQ(h.ui.asked.size(), 1u);
    EXPECT_TRUE(h.ui.asked[0].text.contains(QString::fromStdString(target)))
        << h.ui.asked[0].text.toStdString();
    // The failed attempt leaves no partial file beside the old one.
    EXPECT_EQ(test_list_dir(dir.path()), std::vector<std::string>{"out.txt"});

    // A path through a file: the box names it.
    std::string bad = dir.path() + "/out.txt/inner.txt";
    // out.txt is a regular file, so nothing can be created below it; this fails on the path, not
    // on the size.
    h.ui.files = {QString::fromStdString(bad)};
    h.call("WriteFile", QJsonArray{"inner.txt"});
    ASSERT_EQ(h.ui.asked.size(), 2u);
    EXPECT_TRUE(h.ui.asked[1].text.contains(QString::fromStdString(bad)));
    EXPECT_EQ(test_read_file(target), "old text");
}

TEST(ScrivaneDoc, SaveWaitsForConfirmSaved) {
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "text"});
    h.view()->insertPlainText("edit ");
    h.frame()->action(32782)->trigger();
    // The Save action stores nothing itself. It raises event 13 and leaves it to the client to
    // read the text, store it and call ConfirmSaved.
    EXPECT_EQ(h.take_events(), std::vector<int>{13});
    EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{1}); // nothing stored yet
    // An edit after the text was read keeps the editor dirty.
    h.call("GetScvEdtrTxt");
    h.view()->insertPlainText("more ");
    h.call("ConfirmSaved");
    EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{1});
    // Stored what it read: clean.
    h.call("GetScvEdtrTxt");
    h.call("ConfirmSaved");
    EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{0});
}

TEST(ScrivaneDoc, ConfirmSavedBeforeAnyRead) {
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "text"});
    h.view()->insertPlainText("edit ");
    // No text has been read, so there is nothing the client could have stored, and the edit stays
    // marked as unsaved.
    h.call("ConfirmSaved");
    EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{1});
}

TEST(ScrivaneDoc, StatusTitleAndVisibility) {
    SedHarness h;
    h.call("OpenScvEditor", QJsonArray{1, "x"});
    h.call("SetStatusMsg", QJsonArray{"Validating..."});
    EXPECT_EQ(h.frame()->message(), "Validating...");
    h.call("SetEditorTitle", QJsonArray{"DRAW1 - Object 3"});
    EXPECT_EQ(h.frame()->windowTitle(), "DRAW1 - Object 3");
    // Hides the frame as well as disabling it; EnableDialog has to undo both.
    h.call("DisableDialog");
    EXPECT_FALSE(h.frame()->isVisible());
    EXPECT_FALSE(h.frame()->isEnabled());
    h.call("EnableDialog");
    EXPECT_TRUE(h.frame()->isVisible());
    EXPECT_TRUE(h.frame()->isEnabled());
    h.call("RaiseWindow");
}

TEST(ScrivaneDoc, UnbuiltAndUnservedMethodsAreRefused) {
    SedHarness h;
    for (const char* m : {"CloseTagDialog"}) {
        QJsonObject error;
        EXPECT_EQ(link_call(h.client, m, {}, nullptr, &error, 5000), LINK_ERR_REMOTE);
        EXPECT_EQ(error.value("code").toInt(), LINK_E_METHOD);
    }
    QJsonObject error;
    // 70000 does not fit into 16 bits and is refused as a bad parameter, whereas group numbers
    // such as 7 or -1 are accepted and answered with null.
    EXPECT_EQ(link_call(h.client, "AddEventMenuItem", QJsonArray{70000, "x"}, nullptr, &error,
                        5000),
              LINK_ERR_REMOTE);
    EXPECT_EQ(error.value("code").toInt(), LINK_E_PARAMS);
}

} // namespace
