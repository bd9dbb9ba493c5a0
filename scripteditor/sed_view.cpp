// sed_view: the script text view.
#include "scripteditor/sed_view.h"

#include <QKeyEvent>

CScrivaneEditorVw::CScrivaneEditorVw(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    QFont f("Courier");
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setBold(false);
    setFont(f);
    setProperty("ctlId", 59648); // the view's own id in the frame
}

void CScrivaneEditorVw::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
        setOverwriteMode(!overwriteMode());
        if (on_overwrite)
            on_overwrite(overwriteMode());
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}
