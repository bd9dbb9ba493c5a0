// sed_ui: the one seam through which the script editor shows every message
// box, question, modal dialog and file chooser.
//
// The Qt driver (the default) uses QMessageBox and a non-native QFileDialog.
// Tests install a driver that answers from a script and records what was
// asked (sed_set_ui).
#pragma once

#include <QString>

class QDialog;
class QWidget;

// Buttons of a box.
enum SedButtons { SED_B_OK, SED_B_YES_NO, SED_B_YES_NO_CANCEL };
// Icons of a box.
enum SedIcon { SED_I_NONE, SED_I_INFORMATION, SED_I_QUESTION, SED_I_WARNING, SED_I_ERROR };
// Answers.
enum SedAnswer { SED_A_OK, SED_A_YES, SED_A_NO, SED_A_CANCEL };

// One file chooser.
struct SedFileAsk {
    QString title;       // window title
    QString filter;      // name filter ("Scrivane Text (*.txt)")
    QString default_ext; // added to a name typed without one ("txt")
    QString directory;   // initial directory, "" for the current one
    QString initial;     // initial file name ("*.txt" or a suggestion)
    bool save = false;   // a save chooser (asks before overwriting)
};

class ScrivaneUi {
public:
    virtual ~ScrivaneUi() = default;
    // A modal box over parent; returns the button pressed (Cancel, or No
    // for SED_B_YES_NO, when the box is closed otherwise).
    virtual SedAnswer ask(QWidget* parent, const QString& caption, const QString& text,
                          SedButtons buttons, SedIcon icon) = 0;
    // A modal file chooser; returns the chosen path, "" when cancelled.
    virtual QString choose_file(QWidget* parent, const SedFileAsk& ask) = 0;
    // Runs a modal dialog; returns its result (QDialog::Accepted ...).
    virtual int run_dialog(QDialog* dialog) = 0;
};

// The driver in use (the Qt driver unless one is installed).
ScrivaneUi* sed_ui();
// Installs a driver (null: the Qt driver again).  The caller keeps it.
void sed_set_ui(ScrivaneUi* ui);
