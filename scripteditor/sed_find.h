// sed_find: Find (57636, Ctrl+F), Find Next (F3 and the dialog's button)
// and Replace (57641, Ctrl+H) in the script text view.
//
// The search runs in the view's text from the caret (down: from the end of
// the selection, up: from its start) with the options whole word and match
// case; it does not wrap.  A match is selected and made visible; a miss
// leaves the selection and shows "Cannot find "TEXT"." in the status bar.
// Replace replaces the selection when it is a match of the search text (with
// the options) and then finds the next one; Replace All replaces every
// match of the whole text as one undoable step and shows how many.
//
// CFindReplaceDlg is one modeless dialog: a find dialog (Find what, the
// options, direction Up/Down, Find Next, Cancel) that shows the Replace
// with field and the buttons Replace and Replace All in its replace form.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class CScrivaneEditorVw;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// One search.
struct SedFind {
    QString what;            // the text to find
    bool whole_word = false; // matches only whole words
    bool match_case = false; // case matters
    bool down = true;        // towards the end of the text
};

// Finds the next match in the view and selects it.  Returns false (the
// selection unchanged) when there is none or what is empty.
bool sed_find_next(CScrivaneEditorVw* view, const SedFind& f);
// Whether the view's selection is a match of f (a whole word when asked).
bool sed_selection_matches(CScrivaneEditorVw* view, const SedFind& f);
// Replaces the selection by with when it matches f, then finds the next
// match.  Returns whether a next match was found.
bool sed_replace_next(CScrivaneEditorVw* view, const SedFind& f, const QString& with);
// Replaces every match of the whole text as one undoable step.  Returns the
// number replaced.
int sed_replace_all(CScrivaneEditorVw* view, const SedFind& f, const QString& with);
// "Cannot find "TEXT"." in the current language.
QString sed_find_missing_text(const QString& what);
// "N occurrences replaced." in the current language.
QString sed_replaced_text(int n);

class CFindReplaceDlg : public QDialog {
public:
    explicit CFindReplaceDlg(CScrivaneEditorVw* view, QWidget* parent = nullptr);
    // Shows the find form (replace false) or the replace form, with the
    // selected text (one line of it) as the search text.
    void open_form(bool replace);
    // Whether the replace form is shown.
    bool replace_form() const { return replace_; }
    // The search the fields give.
    SedFind search() const;
    // Find Next, Replace and Replace All as their buttons do.
    void OnFindNext();
    void OnReplace();
    void OnReplaceAll();
    // Shows a text in the frame's status bar.
    std::function<void(const QString&)> status;

    QLineEdit* what_edit() const { return what_; }
    QLineEdit* with_edit() const { return with_; }
    QCheckBox* whole_word_box() const { return word_; }
    QCheckBox* match_case_box() const { return case_; }
    QRadioButton* up_button() const { return up_; }
    QRadioButton* down_button() const { return down_; }
    QPushButton* find_next_button() const { return next_; }
    QPushButton* replace_button() const { return replace_one_; }
    QPushButton* replace_all_button() const { return replace_all_; }

private:
    void say(const QString& text);
    void update_buttons();
    CScrivaneEditorVw* view_;    // the view searched
    bool replace_ = false;       // the replace form is shown
    QLineEdit* what_;            // Find what (1152)
    QLineEdit* with_;            // Replace with (1153)
    QWidget* with_label_;        // its label
    QCheckBox* word_;            // whole word (1040)
    QCheckBox* case_;            // match case (1041)
    QRadioButton* up_;           // direction up (1056)
    QRadioButton* down_;         // direction down (1057)
    QPushButton* next_;          // Find Next (1)
    QPushButton* replace_one_;   // Replace (1024)
    QPushButton* replace_all_;   // Replace All (1025)
};
