// sed_tagdlg: the tag event dialogs of the script editor.
//
// CTagEventDlg (dialog 140, modeless) names a tag event and lists its
// tags.  It keeps no event data: the graphics editor fills it through the
// document's methods and hears of each user action by an event code
// (notify): 22 an event name typed or chosen, 23 OK, 24 Delete confirmed,
// 25 a rename accepted.  OK keeps the dialog open and marks the text
// modified (mark_modified); Cancel shows 61218 and hides it; the document
// keeps the object until EndTagDefineDlg or the next PopTagDefineDlg.
//
// Event names are 1 to 32 ASCII letters or digits (sed_check_event_name);
// tag names at most 48 characters.  Typing a name checks it quietly (OK
// follows it); an invalid name is reported (61222) on OK or when the field
// is left, not at every keystroke.  Names are looked up among the combo
// box's entries as whole strings without regard to case.
//
// CRenameEventDlg (146, modal, run through the UI seam) keeps the last
// accepted new name.  CObjPropDlg (141, modeless) shows a read-only text.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class SedTagEventDialog;
class SedRenameEventDialog;
class SedObjPropDialog;
} // namespace Ui

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QPlainTextEdit;

constexpr int SED_EVENT_NAME_MAX = 32; // characters of an event name
constexpr int SED_TAG_NAME_MAX = 48;   // characters of a tag name

// Whether an event name is 1..32 ASCII letters or digits (no message).
bool sed_event_name_valid(const QString& name);
// Checks an event name: "" is invalid silently; 1..32 ASCII letters or
// digits are valid; any other name is invalid and shows 61222 (caption
// 61223) over parent.
bool sed_check_event_name(QWidget* parent, const QString& name);

class CRenameEventDlg : public QDialog {
public:
    explicit CRenameEventDlg(QWidget* parent = nullptr);
    ~CRenameEventDlg() override;
    // The last accepted new name (at most 32 characters), "" at first.
    QString new_name() const { return new_name_; }
    QLineEdit* name_edit() const;
    void accept() override; // OK: stores the edit's text

private:
    std::unique_ptr<Ui::SedRenameEventDialog> ui_;
    QString new_name_; // the last accepted name
};

class CTagEventDlg : public QDialog {
public:
    explicit CTagEventDlg(QWidget* parent = nullptr);
    ~CTagEventDlg() override;
    // Sends an event code (the notifier); unset: nothing is sent.
    std::function<void(int16_t code)> notify;
    // Shows a text in the frame's status bar.
    std::function<void(const QString&)> status;
    // Sets the editor text's modify flag.
    std::function<void()> mark_modified;

    // Inserts a name at the top of the combo box with its id, selected.
    void push_event(const QString& name, int32_t id);
    // The selected entry's id; without one, the entry that matches the
    // typed text is selected and its id given; 0 without a match.
    int32_t combo_item_id();
    // Appends a tag to the list.
    void add_tag(const QString& tag);
    // The tags in list order.
    QStringList tags() const;
    // The selected entry's text, else the typed text (at most 32).
    QString event_name() const;
    // The last name accepted in dialog 146.
    QString renamed() const { return rename_.new_name(); }
    CRenameEventDlg* rename_dialog() { return &rename_; }

    QComboBox* combo() const;
    QLineEdit* tag_edit() const;
    QListWidget* tag_list() const;
    QPushButton* button(int id) const;

    void OnAdd();
    void OnRemove();
    void OnSelectTag();
    // Typing in the name: OK, Delete and Rename follow quietly, event 22.
    void OnEditName();
    // Leaving the name field (or Enter): an invalid name shows 61222, once
    // for the same text.
    void OnLeaveName();
    void OnSelectName(int index);
    void OnRename();
    void OnDelete();
    void OnOK();
    void reject() override; // Cancel
    void accept() override; // the default button: OK

private:
    int find_name(const QString& name) const;
    void send(int16_t code);
    void set_status(const QString& text);
    void clear_tags();

    std::unique_ptr<Ui::SedTagEventDialog> ui_;
    CRenameEventDlg rename_; // dialog 146
    int selected_ = -1;      // the selected combo entry, -1 while a name is typed
    bool quiet_ = false;     // list changes made here: no selection handler
    QString warned_;         // the invalid name 61222 was last shown for
};

class CObjPropDlg : public QDialog {
public:
    explicit CObjPropDlg(QWidget* parent = nullptr);
    ~CObjPropDlg() override;
    // Caption title, text shown with each line break (LF, CRLF) once.
    void set_contents(const QString& title, const QString& text);
    QPlainTextEdit* text_edit() const;

private:
    std::unique_ptr<Ui::SedObjPropDialog> ui_;
};
