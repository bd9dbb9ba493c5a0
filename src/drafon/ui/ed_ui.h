// ed_ui: the editor's one seam to the user.
//
// Every message box, dialog run, help page, started program, sleep and
// screen-size query of the graphics editor goes through the UiDriver in
// force (ed_ui).  The program installs QtUiDriver, which shows Qt dialogs;
// tests, and the built program when QV_UI_SCRIPT names a script file,
// install ScriptedUiDriver, which answers from a script and records every
// question.  Nothing else in the editor opens a QMessageBox or runs a
// QEventLoop of its own.
//
// Script file (QV_UI_SCRIPT=FILE), one entry a line, '#' starts a comment:
//   box ANSWER                the next message box is answered ANSWER: OK,
//                             Cancel, Yes, No, Abort, Retry, Ignore or None
//                             (None: the box could not be shown)
//   dialog ID ACTION; ...     the next run of dialog ID performs the actions
//                             in order (the dialog's callback sees each one)
// Actions, by control id:
//   text CTL VALUE            sets the control's text (no event)
//   check CTL STATE           sets a button's check state (no event)
//   select CTL INDEX          selects a line of a list or combo box (event)
//   dblclick CTL [INDEX]      double-clicks a button or a list line (event)
//   click CTL                 clicks a button (event)
//   accel ID                  an accelerator of table 1003 (1201 is Escape)
// A box without a scripted answer gets the safe answer of its buttons (OK
// for OK alone, No for Yes/No, Cancel where there is one, Ignore for
// Abort/Retry/Ignore).  A dialog without a script, or one still running after
// its actions, gets Escape and, when its callback does not end it, ends
// with 1201.  With QV_UI_SCRIPT every question is logged on stderr:
//   ui: box CAPTION | TEXT -> ANSWER
//   ui: dialog ID -> RESULT
//   ui: start PROGRAM ARGS...
//   ui: help PATH
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QEventLoop;
struct DlgRecord;

// The seam.  Texts are in the library's code page.
class UiDriver {
public:
    virtual ~UiDriver();
    // Shows a box with the buttons and icon of style (base/host.h
    // MsgBoxStyleBits) owned by the current owner window, and answers the
    // pressed button as a MsgBoxAnswer (MBA_NONE: the box could not be shown).
    virtual int message_box(const char* text, const char* caption, int style) = 0;
    // Runs a shown dialog: returns when loop (the dialog's nested loop,
    // ended by ed_dlg_end) has ended.
    virtual void run_dialog(DlgRecord* dlg, QEventLoop* loop) = 0;
    // Runs another nested modal loop until it is ended by its owner.
    virtual void run_loop(QEventLoop* loop) = 0;
    // Shows a help page (a file path, "#topic" allowed).
    virtual void show_help(const char* path) = 0;
    // Starts a program by path with the arguments (null-terminated, the
    // program name not included) without waiting.  0 started, -1 not.
    virtual int start_program(const char* path, const char* const* args) = 0;
    // Sleeps, handling no events.
    virtual void sleep_ms(int ms) = 0;
    // The size of the primary screen in pixels.
    virtual void screen_size(int* width, int* height) = 0;
};

// The real driver: Qt message boxes (owned by the current owner window,
// on top), nested QEventLoops, os_start_program, a help browser window.
class QtUiDriver : public UiDriver {
public:
    int message_box(const char* text, const char* caption, int style) override;
    void run_dialog(DlgRecord* dlg, QEventLoop* loop) override;
    void run_loop(QEventLoop* loop) override;
    void show_help(const char* path) override;
    int start_program(const char* path, const char* const* args) override;
    void sleep_ms(int ms) override;
    void screen_size(int* width, int* height) override;
};

// One action on a dialog's control (see the script grammar above).
struct UiDlgAction {
    enum Kind { TEXT, CHECK, SELECT, DBLCLICK, CLICK, ACCEL } kind; // what is done
    int control;      // control id (the accelerator id for ACCEL)
    int number;       // check state, line index (-1: none given)
    std::string text; // text of TEXT
};

// The scripted driver: answers from queues and records each question.
class ScriptedUiDriver : public UiDriver {
public:
    // log: write each question to stderr as "ui: ...".
    explicit ScriptedUiDriver(bool log = false);
    // Reads a script file; 0, or -1 when it cannot be read or a line is
    // malformed (*error, when given, names the line).
    int load(const char* path, std::string* error = nullptr);
    // Parses one script line as load does; 0 or -1.
    int add_line(const std::string& line);
    // Queues the answer (MsgBoxAnswer) of the next message box.
    void answer_box(int answer);
    // Queues the actions of the next run of dialog id.
    void script_dialog(int id, std::vector<UiDlgAction> actions);
    // The questions asked so far, each as logged ("box CAPTION | TEXT -> OK",
    // "dialog 1104 -> 1200", "start PATH ARGS", "help PATH", "sleep 3000").
    const std::vector<std::string>& questions() const { return questions_; }
    // The style of each box asked, in order.
    const std::vector<int>& box_styles() const { return styles_; }
    void clear();
    // The screen size answered (1280 x 1024 unless set).
    void set_screen_size(int width, int height);

    int message_box(const char* text, const char* caption, int style) override;
    void run_dialog(DlgRecord* dlg, QEventLoop* loop) override;
    void run_loop(QEventLoop* loop) override;
    void show_help(const char* path) override;
    int start_program(const char* path, const char* const* args) override;
    void sleep_ms(int ms) override;
    void screen_size(int* width, int* height) override;

private:
    void note(const std::string& q);
    bool log_;
    std::vector<int> boxes_;
    std::vector<std::pair<int, std::vector<UiDlgAction>>> dialogs_;
    std::vector<std::string> questions_;
    std::vector<int> styles_;
    int width_ = 1280, height_ = 1024;
};

// The driver in force (a QtUiDriver made on first use when none is set).
UiDriver* ed_ui(void);
// Sets the driver (not owned; null: back to the built-in QtUiDriver).
// Returns the previous one set (null for the built-in).
UiDriver* ed_set_ui(UiDriver* driver);
// Installs a ScriptedUiDriver that logs on stderr when QV_UI_SCRIPT names a
// file.  0 when none is asked for or it loaded; -1 when the file cannot be
// read (the reason is printed on stderr).
int ed_ui_from_environment(void);

// The name of a MsgBoxAnswer ("OK", "Cancel", ... "None"); and back (-1 for
// an unknown name, any case).
const char* ed_ui_answer_name(int answer);
int ed_ui_answer_of_name(const char* name);
// The answer an unasked box of style gets: OK alone -> OK, Yes/No -> No,
// Abort/Retry/Ignore -> Ignore, else Cancel.
int ed_ui_safe_answer(int style);
