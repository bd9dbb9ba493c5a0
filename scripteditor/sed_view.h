// sed_view: the script text view (CScrivaneEditorVw): a plain-text editor
// without wrapping in "Courier" (a fixed-pitch face), not bold.  The Insert
// key toggles overwrite mode and tells the frame (its overwrite flag).
#pragma once

#include <QPlainTextEdit>

#include <functional>

class CScrivaneEditorVw : public QPlainTextEdit {
public:
    explicit CScrivaneEditorVw(QWidget* parent = nullptr);
    // Called with the new state each time Insert toggles overwrite mode.
    std::function<void(bool)> on_overwrite;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
