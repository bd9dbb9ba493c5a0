// Tests of the tag event dialogs through the document's methods (over the
// link, in-process) and through their controls (QTest), with scripted
// boxes and a scripted rename dialog.
#include "tests/scripteditor/sed_harness.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Drives the tag event dialogs from both sides: methods called over the link fill and query them,
// while simulated typing and clicks work their controls. Most tests start from a harness whose
// dialog already holds three events, act on it, then compare the events sent, the boxes asked and
// the state the methods return. Boxes and the rename dialog are answered by the scripted
// interface, so answers must be set before the click that needs them. The document holds the
// dialog, and popping or ending it makes an earlier pointer to it stale.
QJsonArray strings(std::initializer_list<const char*> s) {
    QJsonArray a;
    for (const char* x : s)
        a.append(x);
    // Lists of names and tags end with a null, both as parameters and in replies, so the expected
    // replies can be built with the same helper.
    a.append(QJsonValue());
    return a;
}

// A harness with dialog 140 up, filled with three events.
struct TagDlg : SedHarness {
    explicit TagDlg(const std::string& lang = "EN") : SedHarness(lang) {
        // Ids and names pair up by position: One is 11, Two is 22 and Three is 33.
        call("PopTagDefineDlg", QJsonArray{QJsonArray{11, 22, 33}, strings({"One", "Two", "Three"})});
        dlg = doc()->tag_dialog();
    }
    void type_name(const QString& text) {
        // Clearing sends no event of its own, which lets the tests count exactly one event 22 for
        // each character typed.
        dlg->combo()->lineEdit()->clear();
        QTest::keyClicks(dlg->combo()->lineEdit(), text);
    }
    // Borrowed from the document. After the dialog is popped again or ended, fetch it anew with
    // tag_dialog().
    CTagEventDlg* dlg = nullptr;
};

TEST(ScrivaneTagDlg, PopListsTheNamesInReverse) {
    TagDlg h;
    ASSERT_NE(h.dlg, nullptr);
    EXPECT_TRUE(h.dlg->isVisible());
    EXPECT_FALSE(h.dlg->isModal());
    QComboBox* c = h.dlg->combo();
    ASSERT_EQ(c->count(), 3);
    EXPECT_EQ(c->itemText(0), "Three");
    EXPECT_EQ(c->itemText(2), "One");
    // The name given last comes first in the list and is the one selected, hence id 33.
    EXPECT_EQ(c->currentText(), "Three");
    EXPECT_EQ(h.call("GetComboItemId"), QJsonArray{33});
    // OK needs at least one tag as well as a valid name, and the tag list is still empty.
    EXPECT_FALSE(h.dlg->button(1)->isEnabled());
    EXPECT_EQ(h.dlg->tag_edit()->maxLength(), 48);
    EXPECT_EQ(c->lineEdit()->maxLength(), 32);
    EXPECT_EQ(c->property("ctlId").toInt(), 1009);
    const int ids[] = {1010, 1017};
    EXPECT_EQ(h.dlg->tag_edit()->property("ctlId").toInt(), ids[0]);
    EXPECT_EQ(h.dlg->tag_list()->property("ctlId").toInt(), ids[1]);
    for (int id : {1011, 1012, 1, 3, 4, 2, 5})
        EXPECT_EQ(h.dlg->button(id)->property("ctlId").toInt(), id);
}

TEST(ScrivaneTagDlg, TypedNamesAreLookedUp) {
    struct {
        const char* typed;
        int id;
        bool selects;
    } rows[] = {{"two", 22, true}, {"THREE", 33, true}, {"Tw", 0, false}, {"Four", 0, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        TagDlg h;
        h.type_name(r.typed);
        EXPECT_EQ(h.call("GetComboItemId"), QJsonArray{r.id});
        if (r.selects) {
            EXPECT_EQ(h.dlg->combo()->itemData(h.dlg->combo()->currentIndex()).toInt(), r.id);
        }
        // Typing sent 22 each time; an existing name enables Delete and Rename.
        std::vector<int> ev = h.take_events();
        EXPECT_EQ(ev.size(), strlen(r.typed));
        EXPECT_EQ(h.dlg->button(3)->isEnabled(), r.selects);
    }
}

TEST(ScrivaneTagDlg, AddingTags) {
    TagDlg h;
    // Exactly as long as the tag edit allows, so the three characters added in the last row must
    // be cut off.
    QString tag48(48, 'T');
    struct {
        QString tag;
        int count;
    } rows[] = {{"Tank1", 1}, {"Tank1", 1}, {"TANK1", 2}, {"", 2}, {tag48 + "XYZ", 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tag.toStdString());
        h.dlg->tag_edit()->setText(r.tag);
        QTest::mouseClick(h.dlg->button(1011), Qt::LeftButton);
        EXPECT_EQ(h.dlg->tag_list()->count(), r.count);
    }
    EXPECT_EQ(h.dlg->tags().last(), tag48); // the edit holds 48
    EXPECT_TRUE(h.dlg->button(1)->isEnabled());
    QJsonArray info = h.call("GetTagDefDlgInfo");
    // The reply holds the number of tags, the event's name, the tags and the event's id.
    EXPECT_EQ(info, (QJsonArray{3, "Three", strings({"Tank1", "TANK1", tag48.toLatin1().constData()}),
                                33}));
    // Here the id comes first and the count last; the new name between them is empty because no
    // rename has taken place.
    EXPECT_EQ(h.call("RenameEvent"), (QJsonArray{33, "", info[2], 3}));
    // Remove the selected tag.
    h.dlg->tag_list()->setCurrentRow(0);
    // Selecting a row copies its tag into the edit, and button 1012 then removes that row.
    EXPECT_EQ(h.dlg->tag_edit()->text(), "Tank1");
    QTest::mouseClick(h.dlg->button(1012), Qt::LeftButton);
    EXPECT_EQ(h.dlg->tags(), (QStringList{"TANK1", tag48}));
}

TEST(ScrivaneTagDlg, NameCheck) {
    struct {
        const char* name;
        bool valid;
        bool message;
    } rows[] = {
        {"Tank1", true, false}, {"", false, false}, {"Tank 1", false, true},
        {"Tank_1", false, true}, {"Tänk", false, true},
        {"A2345678901234567890123456789012", true, false},
        {"A23456789012345678901234567890123", false, true},
    };
    SedHarness h;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one harness, so the boxes of the row before must be cleared.
        h.ui.asked.clear();
        EXPECT_EQ(sed_check_event_name(nullptr, QString::fromUtf8(r.name)), r.valid);
        ASSERT_EQ(h.ui.asked.size(), r.message ? 1u : 0u);
        if (r.message) {
            EXPECT_EQ(h.ui.asked[0].text, scr_res_text(61222));
            EXPECT_EQ(h.ui.asked[0].caption, scr_res_text(61223));
        }
    }
}

// Typing an invalid name disables OK quietly; the message comes once, when
// the user leaves the field (here with Enter, which also tries OK).
TEST(ScrivaneTagDlg, AnInvalidNameIsToldOnLeavingTheFieldNotAtEachKey) {
    TagDlg h;
    // With a tag in the list, the state of OK depends on the name alone.
    h.call("AddListItem", QJsonArray{QJsonValue(strings({"T1"}))});
    h.type_name("New");
    EXPECT_TRUE(h.dlg->button(1)->isEnabled());
    h.ui.asked.clear();
    QTest::keyClicks(h.dlg->combo()->lineEdit(), " x-y");
    EXPECT_FALSE(h.dlg->button(1)->isEnabled());
    EXPECT_TRUE(h.ui.asked.empty()) << "a box at a keystroke";
    // Enter both leaves the field and tries OK, so two paths could report the name; exactly one
    // box may appear.
    QTest::keyClick(h.dlg->combo()->lineEdit(), Qt::Key_Return);
    ASSERT_EQ(h.ui.asked.size(), 1u);
    EXPECT_EQ(h.ui.asked[0].text, scr_res_text(61222));
    std::vector<int> ev = h.take_events();
    // Typing has sent several events 22, so only the code of OK is counted here.
    EXPECT_EQ(std::count(ev.begin(), ev.end(), 23), 0) << "OK was sent for an invalid name";
}

TEST(ScrivaneTagDlg, LongNamesAreKeptWhole) {
    TagDlg h;
    QString name32(32, 'N');
    // The field stops at 32 characters and ignores the rest. The name is no entry of the list, so
    // the id in the reply is 0.
    h.type_name(name32 + "MORE");
    QString tag48(48, 't');
    QJsonArray tags{tag48, QJsonValue()};
    h.call("AddListItem", QJsonArray{QJsonValue(tags)});
    EXPECT_EQ(h.call("GetTagDefDlgInfo"), (QJsonArray{1, name32, tags, 0}));
}

TEST(ScrivaneTagDlg, EmptyListAndMissingDialog) {
    {
        TagDlg h;
        // An empty tag list is returned as a plain null, not as a list that holds only the closing
        // null.
        EXPECT_EQ(h.call("GetTagDefDlgInfo"), (QJsonArray{0, "Three", QJsonValue(), 33}));
        h.call("EndTagDefineDlg");
        EXPECT_EQ(h.doc()->tag_dialog(), nullptr);
        QJsonArray none{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()};
        // Without a dialog the methods still succeed and return a null in each place, so a caller
        // has to test the values and not the call.
        EXPECT_EQ(h.call("GetTagDefDlgInfo"), none);
        EXPECT_EQ(h.call("RenameEvent"), none);
        EXPECT_EQ(h.call("GetComboItemId"), QJsonArray{QJsonValue()});
        // Adding tags and ending the dialog a second time must succeed as well, though no dialog
        // is there.
        h.call("AddListItem", QJsonArray{QJsonValue(strings({"x"}))});
        h.call("EndTagDefineDlg");
    }
}

TEST(ScrivaneTagDlg, PopAgainEndsTheHeldDialog) {
    TagDlg h;
    // A QPointer becomes null when its object is deleted, so this shows that the old dialog is
    // gone and not merely hidden.
    QPointer<CTagEventDlg> old = h.dlg;
    h.call("PopTagDefineDlg", QJsonArray{QJsonArray{5}, strings({"Five"})});
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(h.doc()->tag_dialog(), nullptr);
    EXPECT_EQ(h.call("GetComboItemId"), QJsonArray{5});
    EXPECT_EQ(h.doc()->tag_dialog()->combo()->count(), 1);
}

TEST(ScrivaneTagDlg, ButtonsSendEvents) {
    struct {
        const char* typed;       // "" keeps the selected "Three"
        int button;
        std::deque<SedAnswer> answers;
        const char* rename_to;   // typed in dialog 146
        std::vector<int> events;
        int box;                 // string of the box asked, 0 for none
        int status;              // status text afterwards, 0 for none
        // Each row gives the input and all its visible effects. "Nine" has four letters and so
        // sends 22 four times before the button is tried. Renaming to "two" collides with the
        // entry "Two", since case doesn't count.
        bool visible;
    } rows[] = {
        {"", 3, {SED_A_YES}, nullptr, {24}, 61221, 0, true},
        {"", 3, {SED_A_NO}, nullptr, {}, 61221, 0, true},
        {"Nine", 3, {}, nullptr, {22, 22, 22, 22}, 0, 61225, false},
        {"Nine", 4, {}, nullptr, {22, 22, 22, 22}, 0, 61224, false},
        {"", 4, {}, "Fresh", {25}, 0, 0, true},
        {"", 4, {}, "two", {}, 61227, 0, true},
        {"", 4, {}, "Bad name", {}, 61222, 0, true},
        {"", 2, {}, nullptr, {}, 0, 61218, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.button) + " " + r.typed);
        // Rows hide the dialog or rename its event, so each one starts with a fresh dialog.
        TagDlg h;
        if (*r.typed)
            h.type_name(r.typed);
        h.ui.answers = r.answers;
        if (r.rename_to)
            h.ui.on_dialog = [&](QDialog* d) {
                auto* rd = static_cast<CRenameEventDlg*>(d);
                rd->name_edit()->setText(r.rename_to);
                QTest::mouseClick(rd->findChild<QPushButton*>("ok"), Qt::LeftButton);
                return d->result();
            };
        // A name typed that is no entry disables Delete and Rename; their
        // handlers still refuse it.
        if (*r.typed) {
            EXPECT_FALSE(h.dlg->button(r.button)->isEnabled());
            // A disabled button ignores clicks, so the handler is called directly to reach its own
            // check.
            r.button == 3 ? h.dlg->OnDelete() : h.dlg->OnRename();
        } else {
            QTest::mouseClick(h.dlg->button(r.button), Qt::LeftButton);
        }
        EXPECT_EQ(h.take_events(), r.events);
        if (r.box) {
            ASSERT_EQ(h.ui.asked.size(), 1u);
            QString want = scr_res_text(r.box);
            // The box repeats the name as it was typed, not as the list spells it.
            if (r.box == 61227)
                want.replace("%s", "two");
            EXPECT_EQ(h.ui.asked[0].text, want);
        } else {
            EXPECT_TRUE(h.ui.asked.empty());
        }
        EXPECT_EQ(h.frame()->message(), r.status ? scr_res_text(r.status) : QString());
        EXPECT_EQ(h.dlg->isVisible(), r.visible);
        if (r.rename_to && r.events == std::vector<int>{25}) {
            // After an accepted rename the reply carries the old event's id with the new name; the
            // tags are null and their count 0 because none were added.
            EXPECT_EQ(h.call("RenameEvent"), (QJsonArray{33, r.rename_to, QJsonValue(), 0}));
        }
    }
}

TEST(ScrivaneTagDlg, RenameTextIsNoFormat) {
    TagDlg h;
    // This replaces the dialog the harness opened, so h.dlg must not be used from here on.
    h.call("PopTagDefineDlg", QJsonArray{QJsonArray{1, 2}, strings({"%d%n", "B"})});
    h.ui.on_dialog = [](QDialog* d) {
        // Matches the entry "%d%n" apart from case and so brings up the box about a name in use.
        // The percent signs must appear there unchanged instead of being read as format codes.
        static_cast<CRenameEventDlg*>(d)->name_edit()->setText("%D%N");
        static_cast<CRenameEventDlg*>(d)->accept();
        return d->result();
    };
    QTest::mouseClick(h.doc()->tag_dialog()->button(4), Qt::LeftButton);
    ASSERT_EQ(h.ui.asked.size(), 1u);
    EXPECT_TRUE(h.ui.asked[0].text.contains("named: %D%N."));
}

TEST(ScrivaneTagDlg, OkSendsAndDirtiesTyping22SelectionEmptiesTags) {
    TagDlg h;
    h.call("AddListItem", QJsonArray{QJsonValue(strings({"A", "B"}))});
    h.type_name("Zed");
    EXPECT_TRUE(h.dlg->button(1)->isEnabled());
    // Drops the events that typing "Zed" sent, so that only the one from OK remains to be
    // compared.
    h.take_events();
    EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{0});
    QTest::mouseClick(h.dlg->button(1), Qt::LeftButton);
    EXPECT_EQ(h.take_events(), std::vector<int>{23});
    EXPECT_EQ(h.call("IsEditorDirty"), QJsonArray{1});
    EXPECT_TRUE(h.dlg->isVisible());
    // Choosing an entry from the list empties the tags and sends 22.
    h.dlg->combo()->activated(1);
    EXPECT_EQ(h.take_events(), std::vector<int>{22});
    EXPECT_EQ(h.dlg->tag_list()->count(), 0);
    EXPECT_EQ(h.call("GetComboItemId"), QJsonArray{22});
}

TEST(ScrivaneTagDlg, GermanAndFrenchTexts) {
    struct {
        const char* lang;
        const char* caption;
        const char* add;
        const char* help;
        const char* rename_caption;
    } rows[] = {
        {"DE", "TAG-&Ereignis definieren", "Hinzufügen>>", "HILFE", "Umbenennen"},
        {"FR", "Définir un événement de tag", "Ajouter>>", "AIDE", "Renommer"},
        {"EN", "Define Tag Event", "Add>>", "HELP", "Rename"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.lang);
        TagDlg h(r.lang);
        EXPECT_EQ(h.dlg->windowTitle(), QString::fromUtf8(r.caption));
        EXPECT_EQ(h.dlg->button(1011)->text(), QString::fromUtf8(r.add));
        EXPECT_EQ(h.dlg->button(5)->text(), QString::fromUtf8(r.help));
        EXPECT_EQ(h.dlg->rename_dialog()->windowTitle(), QString::fromUtf8(r.rename_caption));
    }
    // The language outlives the harness, so it is set back for the tests that follow.
    scr_res_set_language("EN");
}

TEST(ScrivaneTagDlg, ShowObjProperty) {
    SedHarness h;
    h.call("ShowObjProperty", QJsonArray{"P", "a\nb\n"});
    CObjPropDlg* d = h.doc()->prop_dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle(), "P");
    EXPECT_EQ(d->text_edit()->toPlainText(), "a\nb\n");
    EXPECT_TRUE(d->text_edit()->isReadOnly());
    QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton);
    // OK only hides this dialog. The next call shows the same object again with a new title and
    // text, unlike the tag dialog, which is replaced when popped again.
    EXPECT_FALSE(d->isVisible());
    h.call("ShowObjProperty", QJsonArray{"Q", "c\r\nd"});
    EXPECT_EQ(h.doc()->prop_dialog(), d);
    EXPECT_TRUE(d->isVisible());
    // A carriage return with a line feed counts as one line break.
    EXPECT_EQ(d->text_edit()->toPlainText(), "c\nd");
}

} // namespace
