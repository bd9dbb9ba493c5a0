// sed_view: the script text view.
#include "scripteditor/sed_view.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Edits script text as plain lines, with a single visible level of undo and with methods that
// find, append, rename and delete routines. SearchRoutine gives a block number of the kind that
// RenameRoutine and DeleteRoutineText take; edits that add or remove lines above it make that
// number stale. The editing methods work through a QTextCursor, so the document's undo history
// survives, and end by reporting the undo state through on_undo_state.
constexpr int kLineMax = 3600; // characters of a line that are examined
const QString kPlain = QStringLiteral("text/plain");

bool is_word(QChar c) {
    return c.isLetterOrNumber() || c == '_';
}

// A line's text as far as it is examined.
QString line_text(const QTextBlock& b) {
    return b.text().left(kLineMax);
}

// Whether a line is a comment: "'" or "rem" (any case) after its leading
// white space.
bool is_comment(const QString& line) {
    int i = 0;
    while (i < line.size() && line[i].isSpace())
        i++;
    if (i < line.size() && line[i] == '\'')
        return true;
    // On a blank line i has reached the end, mid gives an empty string and the line is no comment.
    return line.mid(i, 3).compare(QLatin1String("rem"), Qt::CaseInsensitive) == 0;
}

} // namespace

CScrivaneEditorVw::CScrivaneEditorVw(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    QFont f("Courier");
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setBold(false);
    setFont(f);
    setProperty("ctlId", 59648); // the view's own id in the frame
    connect(this, &QPlainTextEdit::undoAvailable, this, [this] { changed_undo_state(); });
    connect(this, &QPlainTextEdit::redoAvailable, this, [this] { changed_undo_state(); });
}

void CScrivaneEditorVw::changed_undo_state() {
    if (on_undo_state)
        on_undo_state();
}

void CScrivaneEditorVw::OnEditUndo() {
    undo();
    undo_flag_ = true;
    // Signals raised during undo() arrive before the flag is set, so the state is reported once
    // more now that can_undo and can_redo give their final answers.
    changed_undo_state();
}

void CScrivaneEditorVw::OnEditRedo() {
    if (document()->isRedoAvailable())
        redo();
    else
        undo();
    undo_flag_ = false;
    changed_undo_state();
}

// After one Undo the flag makes this false even if the document holds older steps, and can_redo
// true until OnEditRedo clears it.
bool CScrivaneEditorVw::can_undo() const {
    return document()->isUndoAvailable() && !undo_flag_;
}

bool CScrivaneEditorVw::can_redo() const {
    return undo_flag_;
}

void CScrivaneEditorVw::keyPressEvent(QKeyEvent* e) {
    // Only the bare key toggles; Shift+Insert and Ctrl+Insert go on to the base class.
    if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
        setOverwriteMode(!overwriteMode());
        if (on_overwrite)
            on_overwrite(overwriteMode());
        e->accept();
        return;
    }
    // Taken here before the base class sees it, since QPlainTextEdit would step back through its
    // whole history. The key is accepted even when there is nothing to undo.
    if (e->matches(QKeySequence::Undo)) {
        if (can_undo())
            OnEditUndo();
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::Redo)) {
        if (can_redo())
            OnEditRedo();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

bool CScrivaneEditorVw::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasFormat(kPlain) && !isReadOnly();
}

// Only the text/plain bytes are read, as UTF-8, so formatting offered beside them is dropped.
void CScrivaneEditorVw::insertFromMimeData(const QMimeData* source) {
    if (!canInsertFromMimeData(source))
        return;
    insertPlainText(QString::fromUtf8(source->data(kPlain)));
    ensureCursorVisible();
}

int CScrivaneEditorVw::SearchRoutine(const QString& name) {
    if (name.isEmpty())
        return -1;
    QTextDocument* doc = document();
    // Positions in the plain text are document positions: each line break
    // is one character.
    const QString text = doc->toPlainText();
    qsizetype start = 0;
    for (;;) {
        qsizetype at = text.indexOf(name, start, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        qsizetype end = at + name.size();
        // Looking for "Click", "Sub Click()" matches between the space and "(", while "Btn_Click"
        // does not, because "_" belongs to the word.
        bool whole = (at == 0 || !is_word(text[at - 1])) && (end >= text.size() || !is_word(text[end]));
        if (!whole) {
            // After a partial match the search moves on by one character only, so an overlapping
            // match is not skipped. A whole word that is refused below is passed over completely.
            start = at + 1;
            continue;
        }
        QTextCursor c(doc);
        c.setPosition(static_cast<int>(at));
        c.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
        // Selected before the line is judged, which is why a failed search leaves the last
        // whole-word match selected.
        setTextCursor(c);
        QTextBlock b = doc->findBlock(static_cast<int>(at));
        qsizetype col = at - b.position();
        // Column 0 has nothing before it: never a declaration.
        bool accepted = !is_comment(line_text(b)) && col > 0 && text[at - 1].isSpace() &&
                        name[0].isLetterOrNumber();
        if (accepted) {
            QTextBlock next = b.next();
            QTextCursor caret(doc);
            // If the routine stands on the last line there is no next block, so the caret goes to
            // the end of the text.
            if (next.isValid())
                caret.setPosition(next.position());
            else
                caret.movePosition(QTextCursor::End);
            setTextCursor(caret);
            return b.blockNumber();
        }
        start = end;
    }
}

void CScrivaneEditorVw::AddStubRoutine(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    // The leading line break keeps the stub off the last existing line; in an empty document it
    // leaves a blank first line.
    c.insertText("\n" + t);
    c.endEditBlock();
    setTextCursor(c);
    changed_undo_state();
}

bool CScrivaneEditorVw::RenameRoutine(int line, const QString& old_name, const QString& new_name) {
    QTextBlock b = document()->findBlockByNumber(line);
    // An empty old_name would match at every position, so it is refused here.
    if (line < 0 || !b.isValid() || old_name.isEmpty())
        return false;
    const QString s = line_text(b);
    qsizetype at = -1;
    for (qsizetype i = s.indexOf(old_name); i >= 0; i = s.indexOf(old_name, i + 1)) {
        qsizetype end = i + old_name.size();
        // In "Sub Btn_Click()" with old name "Click", i is 8, character 7 is "_" and character 13
        // is "(", so the match is taken. Later matches in the line stay as they are.
        if (i > 0 && s[i - 1] == '_' && (end >= s.size() || !is_word(s[end]))) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return false;
    QTextCursor c(document());
    c.setPosition(b.position() + static_cast<int>(at));
    c.setPosition(b.position() + static_cast<int>(at + old_name.size()), QTextCursor::KeepAnchor);
    c.beginEditBlock();
    c.insertText(new_name);
    c.endEditBlock();
    setTextCursor(c);
    changed_undo_state();
    return true;
}

bool CScrivaneEditorVw::DeleteRoutineText(int line) {
    QTextBlock first = document()->findBlockByNumber(line);
    bool deleted = false;
    if (line >= 0 && first.isValid()) {
        // The search starts below the given line, so that line itself is never taken as the end.
        for (QTextBlock b = first.next(); b.isValid(); b = b.next()) {
            QString s = line_text(b);
            // "  End Sub ' done" becomes "EndSub'done", whose first six characters match.
            s.removeIf([](QChar ch) { return ch.isSpace(); });
            if (s.left(6).compare(QLatin1String("endsub"), Qt::CaseInsensitive) != 0)
                continue;
            QTextCursor c(document());
            c.setPosition(first.position());
            // A block's length includes its line break; taking off 1 keeps that break, so an empty
            // line remains where the routine stood.
            c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
            c.beginEditBlock();
            c.removeSelectedText();
            c.endEditBlock();
            setTextCursor(c);
            deleted = true;
            break;
        }
    }
    changed_undo_state();
    return deleted;
}
