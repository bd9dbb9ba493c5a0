// sed_ui: the Qt driver of the script editor's boxes and choosers.
#include "scripteditor/sed_ui.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace {

// Shows boxes, file choosers and dialogs with Qt and waits for each to finish. Callers fetch the
// driver through sed_ui(), which gives this built-in one unless sed_set_ui has installed another.
class QtUi : public ScrivaneUi {
public:
    SedAnswer ask(QWidget* parent, const QString& caption, const QString& text,
                  SedButtons buttons, SedIcon icon) override {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        switch (icon) {
        case SED_I_INFORMATION: box.setIcon(QMessageBox::Information); break;
        case SED_I_QUESTION: box.setIcon(QMessageBox::Question); break;
        case SED_I_WARNING: box.setIcon(QMessageBox::Warning); break;
        case SED_I_ERROR: box.setIcon(QMessageBox::Critical); break;
        case SED_I_NONE: break;
        }
        if (buttons == SED_B_OK)
            box.setStandardButtons(QMessageBox::Ok);
        else if (buttons == SED_B_YES_NO)
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        else
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        int r = box.exec();
        if (r == QMessageBox::Yes)
            return SED_A_YES;
        if (r == QMessageBox::No)
            return SED_A_NO;
        if (r == QMessageBox::Ok)
            return SED_A_OK;
        // Reached for a result other than Yes, No or Ok, such as Cancel. A yes/no question then
        // counts as No, so callers that act only on Yes do nothing.
        return buttons == SED_B_YES_NO ? SED_A_NO : SED_A_CANCEL;
    }

    QString choose_file(QWidget* parent, const SedFileAsk& a) override {
        QFileDialog d(parent, a.title, a.directory, a.filter);
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.setAcceptMode(a.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d.setFileMode(a.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        d.setDefaultSuffix(a.default_ext);
        // A start such as "*.txt" is a pattern and not a file name, so it is not preselected;
        // "notes.txt" would be.
        if (!a.initial.isEmpty() && !a.initial.startsWith("*"))
            d.selectFile(a.initial);
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
            return QString();
        return d.selectedFiles().first();
    }

    int run_dialog(QDialog* dialog) override { return dialog->exec(); }
};

QtUi g_qt_ui;
ScrivaneUi* g_ui = nullptr;

} // namespace

ScrivaneUi* sed_ui() {
    return g_ui ? g_ui : &g_qt_ui;
}

// Only the pointer is stored, so the driver must stay alive until another call replaces it.
void sed_set_ui(ScrivaneUi* ui) {
    g_ui = ui;
}
