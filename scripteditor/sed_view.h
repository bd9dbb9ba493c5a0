// sed_view: the script text view (CScrivaneEditorVw): a plain-text editor
// without wrapping in "Courier" (a fixed-pitch face), not bold.  The Insert
// key toggles overwrite mode and tells the frame (its overwrite flag).
//
// Undo and Redo keep one level as the users know it: Undo (57643) undoes
// and sets the undo flag; Redo (57644) redoes the undone step (or undoes
// again when there is none) and clears it.  Ctrl+Z and Ctrl+Y typed in the
// view go the same way.  Pasting and dropping take plain text only.
//
// The routine methods work on text lines (blocks), counted from 0; a line
// is examined as far as its first 3600 characters.  AddStubRoutine,
// RenameRoutine and DeleteTagRtnText keep the undo history: each change is
// one step that Undo takes back whole.
#pragma once

#include <QPlainTextEdit>

#include <functional>

class CScrivaneEditorVw : public QPlainTextEdit {
public:
    explicit CScrivaneEditorVw(QWidget* parent = nullptr);
    // Called with the new state each time Insert toggles overwrite mode.
    std::function<void(bool)> on_overwrite;
    // Called when Undo's or Redo's enabled state may have changed.
    std::function<void()> on_undo_state;

    // Undo (57643) and Redo (57644) and their enabled states.
    void OnEditUndo();
    void OnEditRedo();
    bool can_undo() const;
    bool can_redo() const;
    // The undo flag: the last edit action was an undo.
    bool undo_flag() const { return undo_flag_; }

    // The line (from 0) of the first declaration of routine name, -1 when
    // there is none: a whole-word match ("_" is a word character), without
    // regard to case, whose line is no comment ("'" or "rem" after leading
    // white space) and which follows white space.  A hit puts the caret at
    // the start of the next line; a miss leaves the last match selected.
    int SearchRoutine(const QString& name);
    // Appends a line break and text (LF or CRLF line ends) at the end.
    void AddStubRoutine(const QString& text);
    // Replaces old_name where it ends the routine name in line (preceded by
    // "_", followed by a non-identifier character or the line's end; case
    // matters).  Returns false, changing nothing, when there is no such match.
    bool RenameRoutine(int line, const QString& old_name, const QString& new_name);
    // Deletes from the start of line to the end of the first later line
    // that reads "endsub" (any case, white space removed) in its first six
    // characters; the line break after it stays.  Nothing is deleted for a
    // line out of range or without such an end line.  Returns whether text
    // was deleted.
    bool DeleteRoutineText(int line);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void changed_undo_state();
    bool undo_flag_ = false; // the last edit action was an undo
};
