// sed_app: the script editor's start, lifetime and end.
//
// The graphics editor starts the script editor with link_spawn: the program
// gets "--ipc-fd=N", the descriptor of its end of a private channel (see
// platform/automation/link.h).  Start:
//   - without --ipc-fd (a stand-alone start) it prints a usage line on the
//     standard output and ends with 0, without a window;
//   - a descriptor that is not a connected AF_UNIX stream socket gives one
//     line on the standard error naming N and the cause, and exit 1;
//   - otherwise it opens the channel and serves it: the first request is
//     "link.hello" ["ScrivaneEditor.Document"] answered [1] (another class
//     name gets LINK_E_METHOD); until it is answered every other request
//     gets LINK_E_REQUEST; then the methods go to the document handler
//     (the automation interface) when one is installed.
// The language of the texts is --lang=EN|DE|FR, else the first two letters
// of $QVROOT/install/qvlang.lst, else English.
//
// Driving for acceptance tests: with QV_SED_DRIVE=1 in its environment the
// program also serves, after the greeting, requests that act as its user
// does on its own window (its widgets are in this process, out of reach of
// the test's input):
//   "test.key" [KEY, MODIFIERS]  a key press with Qt key and modifier codes:
//                                the enabled accelerator of that key runs
//                                (as the shortcut would), else the key goes
//                                to the focus widget; result []
//   "test.type" [TEXT, CTL]      types TEXT, character by character, into
//                                the visible widget whose control id is CTL
//                                (59648 the text view); result []
//   "test.click" [CTL]           clicks the visible button of that control
//                                id; result [], or LINK_E_PARAMS for none
//   "test.menu" [CAPTION]        picks the enabled item CAPTION (without
//                                its '&') of the menu bar's menus, as a
//                                click would; LINK_E_PARAMS for none
//   "test.status" []             the status bar's message: result [TEXT]
// Without QV_SED_DRIVE these are unknown methods.
//
// End: at the channel's end of file (the graphics editor closed it or died)
// or on CloseEditor (after its answer has gone out), the program leaves every event loop, modal
// boxes included, sends nothing more and ends with 0.
#pragma once

#include "platform/automation/link.h"
#include "scripteditor/sed_doc.h"
#include "scripteditor/sed_notify.h"

#include <memory>
#include <string>

// What the command line asks for.
struct SedStart {
    bool has_ipc_fd = false; // --ipc-fd=N was given
    int ipc_fd = -1;         // N, -1 when it is not a plain decimal number
    std::string ipc_text;    // N as written
    std::string lang = "EN"; // "EN", "DE" or "FR"
};

// The language from a --lang value ("" when none) and the installation root
// (null when unset): "EN", "DE" or "FR".
std::string sed_language(const std::string& lang_arg, const char* qvroot);
// Reads the command line (arguments other than --ipc-fd= and --lang= are
// ignored; the last of each counts).  qvroot as for sed_language.
SedStart sed_parse_command_line(int argc, char** argv, const char* qvroot);
// Checks the descriptor the command line names.  Returns true, or false with
// the line to print ("scrivaneeditor: --ipc-fd=N: ...").
bool sed_check_ipc_fd(const SedStart& start, std::string* message);

class CScrivaneEditorApp {
public:
    CScrivaneEditorApp();
    ~CScrivaneEditorApp();
    // Sets the language, makes the document (frame and view, hidden), opens
    // the channel on the checked descriptor and starts serving it (a
    // QApplication must exist).  Returns false with a line on the standard
    // error when the channel cannot be opened.
    bool InitInstance(const SedStart& start);
    // Closes the channel when it is still open and forgets the notifier.
    // Returns the exit status (0).
    int ExitInstance();
    // Ends the session: the channel is closed (nothing more is sent) and
    // every event loop is left.  Safe inside any handler; repeated calls do
    // nothing.
    void Quit();
    // Replaces the handler of the automation methods (all but link.hello;
    // by default the document's); params have passed link_check_params.
    void set_document_handler(LinkRequestFn fn) { document_ = std::move(fn); }
    CScrivaneEditorDoc* document() const { return doc_.get(); }
    Link* link() const { return link_; }
    CNotifyDataObject* notifier() const { return notifier_.get(); }
    const std::string& language() const { return lang_; }
    // Whether link.hello was answered.
    bool greeted() const { return greeted_; }
    // The running application, null when none.
    static CScrivaneEditorApp* instance();

private:
    LinkReply serve(const QString& method, const QJsonArray& params);
    LinkReply drive(const QString& method, const QJsonArray& params);
    Link* link_ = nullptr;                       // the session's channel
    std::unique_ptr<CNotifyDataObject> notifier_; // the notifier on it
    std::unique_ptr<CScrivaneEditorDoc> doc_;    // the document, its frame and view
    LinkRequestFn document_;                     // the automation methods
    std::string lang_ = "EN";                    // the language of the texts
    bool greeted_ = false;                       // link.hello answered
    bool quitting_ = false;                      // Quit was called
    bool drive_ = false;                         // QV_SED_DRIVE: the test.* requests
};

// The whole program: command line, start, event loop, end.  Returns the
// exit status.
int sed_main(int argc, char** argv);
