// sed_find: Find, Find Next and Replace in the script text view.
#include "scripteditor/sed_find.h"

#include "scripteditor/scr_res.h"
#include "scripteditor/sed_view.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <vector>

namespace {

// Texts of the dialog and the status bar, in EN, DE, FR.
enum {
    // The values are the row numbers of kTexts, so a new text needs its enumerator and its row at
    // the same place in both lists. T_COUNT stays last because it gives the number of rows.
    T_FIND_TITLE, T_REPLACE_TITLE, T_WHAT, T_WITH, T_WORD, T_CASE, T_DIRECTION, T_UP, T_DOWN,
    T_FIND_NEXT, T_REPLACE, T_REPLACE_ALL, T_CANCEL, T_MISSING, T_REPLACED, T_COUNT
};
// The column is whatever scr_res_language() returns, so that has to be 0, 1 or 2. An & marks the
// letter used as a control's Alt key, and %1 is the place that arg() fills.
const char* const kTexts[T_COUNT][3] = {
    {"Find", "Suchen", "Rechercher"},
    {"Replace", "Ersetzen", "Remplacer"},
    {"Fi&nd what:", "Su&chen nach:", "&Rechercher :"},
    {"Re&place with:", "E&rsetzen durch:", "Rem&placer par :"},
    {"Match &whole word only", "Nur &ganzes Wort", "Mot &entier seulement"},
    {"Match &case", "&Groß-/Kleinschreibung", "Respecter la &casse"},
    {"Direction", "Richtung", "Direction"},
    {"&Up", "Nach &oben", "Vers le &haut"},
    {"&Down", "Nach &unten", "Vers le &bas"},
    {"&Find Next", "&Weitersuchen", "&Suivant"},
    {"&Replace", "&Ersetzen", "&Remplacer"},
    {"Replace &All", "&Alle ersetzen", "Remplacer &tout"},
    {"Cancel", "Abbrechen", "Annuler"},
    {"Cannot find \"%1\".", "\"%1\" wurde nicht gefunden.", "Impossible de trouver \"%1\"."},
    {"%1 occurrence(s) replaced.", "%1 Stelle(n) ersetzt.", "%1 occurrence(s) remplacée(s)."},
};

QString text(int id) {
    return QString::fromUtf8(kTexts[id][scr_res_language()]);
}

// The underscore counts as part of a word, so a whole-word search for "id" passes over "user_id".
bool is_word(QChar c) {
    return c.isLetterOrNumber() || c == '_';
}

Qt::CaseSensitivity cs(const SedFind& f) {
    return f.match_case ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// Whether [at, at + n) of t is a match of f there.
bool fits(const QString& t, qsizetype at, const SedFind& f) {
    qsizetype n = f.what.size();
    // Checking the range first lets a caller pass a start that is too near the end, and it keeps
    // the index accesses below inside the text.
    if (at < 0 || at + n > t.size())
        return false;
    if (QStringView(t).mid(at, n).compare(f.what, cs(f)) != 0)
        return false;
    if (!f.whole_word)
        return true;
    // Only the characters just outside the match decide; a text edge counts as a word boundary. In
    // "set reset" the search text "set" fits at 0, as a space follows it, but not at 6, where t[5]
    // is the 'e' of "reset".
    return (at == 0 || !is_word(t[at - 1])) && (at + n >= t.size() || !is_word(t[at + n]));
}

// The first match at or after from (down), or the last one ending at or
// before from + the length (up, from is then the latest start); -1 none.
qsizetype find_in(const QString& t, const SedFind& f, qsizetype from) {
    if (f.down) {
        // A rejected hit moves the search on by one character, not by the length of the search
        // text, because a good match may overlap it. For the whole word "a a" in "ba a a", the hit
        // at 1 fails on the 'b' before it and the one at 3 fits; a step of three would start at 4
        // and miss it.
        for (qsizetype i = t.indexOf(f.what, from, cs(f)); i >= 0; i = t.indexOf(f.what, i + 1, cs(f)))
            if (fits(t, i, f))
                return i;
        return -1;
    }
    // lastIndexOf counts a negative start from the end of the text, so without this test an upward
    // search near the top would continue at the bottom.
    if (from < 0)
        return -1;
    // A rejected hit at 0 ends the loop for the same reason: i - 1 would be -1, which means the
    // last character, and the search would start over.
    for (qsizetype i = t.lastIndexOf(f.what, from, cs(f)); i >= 0;
         i = i == 0 ? -1 : t.lastIndexOf(f.what, i - 1, cs(f)))
        if (fits(t, i, f))
            return i;
    return -1;
}

void select(CScrivaneEditorVw* view, qsizetype at, qsizetype n) {
    QTextCursor c(view->document());
    // Setting the anchor first and then moving with KeepAnchor leaves the caret behind the match.
    // Offsets in the plain text serve as document positions because each block break is one
    // character in both.
    c.setPosition(static_cast<int>(at));
    c.setPosition(static_cast<int>(at + n), QTextCursor::KeepAnchor);
    view->setTextCursor(c);
    view->ensureCursorVisible();
}

} // namespace

QString sed_find_missing_text(const QString& what) {
    return text(T_MISSING).arg(what);
}

QString sed_replaced_text(int n) {
    return text(T_REPLACED).arg(n);
}

bool sed_find_next(CScrivaneEditorVw* view, const SedFind& f) {
    if (f.what.isEmpty())
        return false;
    const QString t = view->document()->toPlainText();
    QTextCursor c = view->textCursor();
    // Upwards, from is the latest start whose match still ends before the selection. With a
    // selection starting at 10 and a search text of 3 characters it is 7, which covers 7 to 9. It
    // turns negative near the top, which find_in takes as no match.
    qsizetype from = f.down ? c.selectionEnd() : c.selectionStart() - f.what.size();
    qsizetype at = find_in(t, f, from);
    if (at < 0)
        return false;
    select(view, at, f.what.size());
    return true;
}

bool sed_selection_matches(CScrivaneEditorVw* view, const SedFind& f) {
    QTextCursor c = view->textCursor();
    // A selection of another length can't be a match. With equal lengths, fits() at the
    // selection's start compares the same range and can also look at the neighbours for the
    // whole-word option.
    if (f.what.isEmpty() || c.selectionEnd() - c.selectionStart() != f.what.size())
        return false;
    return fits(view->document()->toPlainText(), c.selectionStart(), f);
}

bool sed_replace_next(CScrivaneEditorVw* view, const SedFind& f, const QString& with) {
    if (sed_selection_matches(view, f)) {
        // The insertion replaces the selected text and leaves the cursor behind the new text.
        // Handing that cursor back to the view makes a downward search go on after the
        // replacement, so replacing "a" by "aa" does not find its own result.
        QTextCursor c = view->textCursor();
        c.insertText(with);
        view->setTextCursor(c);
    }
    // The search also runs when nothing was replaced, so a first call without a matching selection
    // just goes to the next match. A false result can still follow a replacement, namely that of
    // the last match.
    return sed_find_next(view, f);
}

int sed_replace_all(CScrivaneEditorVw* view, const SedFind& f, const QString& with) {
    if (f.what.isEmpty())
        return 0;
    const QString t = view->document()->toPlainText();
    std::vector<qsizetype> hits;
    SedFind down = f;
    down.down = true;
    // The matches are collected from the unchanged copy, so replacement text is not searched
    // again. Going on at the end of each hit keeps them from overlapping: "aa" in "aaaa" gives 0
    // and 2.
    for (qsizetype at = find_in(t, down, 0); at >= 0; at = find_in(t, down, at + f.what.size()))
        hits.push_back(at);
    if (hits.empty())
        return 0;
    QTextCursor c(view->document());
    c.beginEditBlock();
    // From the end, so the positions before each replacement stay valid.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        c.setPosition(static_cast<int>(*it));
        c.setPosition(static_cast<int>(*it + f.what.size()), QTextCursor::KeepAnchor);
        c.insertText(with);
    }
    c.endEditBlock();
    // The first match was replaced last, so the view's caret ends up behind that replacement.
    view->setTextCursor(c);
    return static_cast<int>(hits.size());
}

// ---- The dialog ----------------------------------------------------------------------------

CFindReplaceDlg::CFindReplaceDlg(CScrivaneEditorVw* view, QWidget* parent)
    : QDialog(parent), view_(view) {
    // The text stays editable while the dialog is open, which is why each search reads the text
    // and the cursor from the view again.
    setModal(false);
    what_ = new QLineEdit(this);
    with_ = new QLineEdit(this);
    auto* what_label = new QLabel(text(T_WHAT), this);
    what_label->setBuddy(what_);
    auto* with_label = new QLabel(text(T_WITH), this);
    with_label->setBuddy(with_);
    with_label_ = with_label;
    word_ = new QCheckBox(text(T_WORD), this);
    case_ = new QCheckBox(text(T_CASE), this);
    // The group box is the parent of both radio buttons. That makes them exclude each other, and
    // open_form hides the pair through up_'s parent.
    auto* dir = new QGroupBox(text(T_DIRECTION), this);
    up_ = new QRadioButton(text(T_UP), dir);
    down_ = new QRadioButton(text(T_DOWN), dir);
    down_->setChecked(true);
    auto* dl = new QHBoxLayout(dir);
    dl->addWidget(up_);
    dl->addWidget(down_);
    next_ = new QPushButton(text(T_FIND_NEXT), this);
    next_->setDefault(true);
    replace_one_ = new QPushButton(text(T_REPLACE), this);
    replace_all_ = new QPushButton(text(T_REPLACE_ALL), this);
    auto* cancel = new QPushButton(text(T_CANCEL), this);
    // Control ids as the framework's find dialog has them.
    what_->setProperty("ctlId", 1152);
    with_->setProperty("ctlId", 1153);
    word_->setProperty("ctlId", 1040);
    case_->setProperty("ctlId", 1041);
    up_->setProperty("ctlId", 1056);
    down_->setProperty("ctlId", 1057);
    next_->setProperty("ctlId", 1);
    replace_one_->setProperty("ctlId", 1024);
    replace_all_->setProperty("ctlId", 1025);
    cancel->setProperty("ctlId", 2);

    auto* grid = new QGridLayout;
    grid->addWidget(what_label, 0, 0);
    grid->addWidget(what_, 0, 1);
    grid->addWidget(with_label, 1, 0);
    grid->addWidget(with_, 1, 1);
    grid->addWidget(word_, 2, 0, 1, 2);
    grid->addWidget(case_, 3, 0, 1, 2);
    grid->addWidget(dir, 4, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {next_, replace_one_, replace_all_, cancel})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout(this);
    top->addLayout(grid, 1);
    top->addLayout(buttons);

    connect(next_, &QPushButton::clicked, this, [this] { OnFindNext(); });
    connect(replace_one_, &QPushButton::clicked, this, [this] { OnReplace(); });
    connect(replace_all_, &QPushButton::clicked, this, [this] { OnReplaceAll(); });
    // Hiding keeps the fields, so the last search can be repeated after Cancel.
    connect(cancel, &QPushButton::clicked, this, [this] { hide(); });
    connect(what_, &QLineEdit::textChanged, this, [this] { update_buttons(); });
    // The fields start empty and no textChanged has been sent yet, so the buttons are disabled
    // here.
    update_buttons();
}

void CFindReplaceDlg::open_form(bool replace) {
    replace_ = replace;
    setWindowTitle(text(replace ? T_REPLACE_TITLE : T_FIND_TITLE));
    with_->setVisible(replace);
    with_label_->setVisible(replace);
    replace_one_->setVisible(replace);
    replace_all_->setVisible(replace);
    // Replace searches down, as the framework's replace dialog does.
    up_->parentWidget()->setVisible(!replace);
    if (replace)
        down_->setChecked(true);
    QString sel = view_->textCursor().selectedText();
    // selectedText() has U+2029 where a line break is. A selection over several lines is therefore
    // not taken, and like an empty one it leaves the previous search text in place.
    if (!sel.isEmpty() && !sel.contains(QChar(0x2029)))
        what_->setText(sel);
    update_buttons();
    show();
    raise();
    activateWindow();
    what_->setFocus();
    what_->selectAll();
}

SedFind CFindReplaceDlg::search() const {
    SedFind f;
    f.what = what_->text();
    f.whole_word = word_->isChecked();
    f.match_case = case_->isChecked();
    // The replace form searches down whatever the radio buttons say, as they are hidden there.
    f.down = replace_ || down_->isChecked();
    return f;
}

void CFindReplaceDlg::say(const QString& t) {
    // Calling an empty std::function throws, so a dialog without a status handler stays silent.
    if (status)
        status(t);
}

void CFindReplaceDlg::update_buttons() {
    bool any = !what_->text().isEmpty();
    next_->setEnabled(any);
    replace_one_->setEnabled(any);
    replace_all_->setEnabled(any);
}

void CFindReplaceDlg::OnFindNext() {
    SedFind f = search();
    // A hit sends an empty text, which clears the message of an earlier miss.
    if (sed_find_next(view_, f))
        say(QString());
    else
        say(sed_find_missing_text(f.what));
}

void CFindReplaceDlg::OnReplace() {
    SedFind f = search();
    if (sed_replace_next(view_, f, with_->text()))
        say(QString());
    else
        say(sed_find_missing_text(f.what));
}

void CFindReplaceDlg::OnReplaceAll() {
    SedFind f = search();
    int n = sed_replace_all(view_, f, with_->text());
    say(n ? sed_replaced_text(n) : sed_find_missing_text(f.what));
}
