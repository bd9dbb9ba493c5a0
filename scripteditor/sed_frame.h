// sed_frame: the script editor's main frame (CMainFrame): menu bar (menu
// 128 or 143), toolbar 128, accelerators 128, six status panes and the
// text view.  It exists hidden from the start; OpenScvEditor shows it.
//
// Every QAction carries its command id in the property "cmdId".  A command
// (menu, toolbar, accelerator) goes to the command handler first (the
// document); what it leaves is handled here: Close, the View toggles, the
// edit commands of the view, Find (Ctrl+F), Replace (Ctrl+H) and Find Next
// (F3, see sed_find), help and About.
//
// Closing (close box, system menu, Close 57665) never closes the frame:
// with unsaved text the user is asked 61226 (Yes: events 13 then 0; No:
// event 0; Cancel: nothing), without, event 0 is sent.
#pragma once

#include "scripteditor/sed_view.h"

#include <QMainWindow>

#include <functional>
#include <map>

class CFindReplaceDlg;
class QLabel;
class QMenu;
class QToolBar;

// Positions of the status panes.
enum {
    SED_PANE_MESSAGE = 0,
    SED_PANE_LINE_COL = 1,
    SED_PANE_CAPS = 2,
    SED_PANE_NUM = 3,
    SED_PANE_SCROLL = 4,
    SED_PANE_OVERWRITE = 5,
    SED_PANE_COUNT = 6,
};

class CMainFrame : public QMainWindow {
public:
    CMainFrame();
    CScrivaneEditorVw* view() const { return view_; }
    // Puts menu 128 or 143 on the menu bar (a new set of actions).
    void set_menu(int id);
    // The id of the menu shown (128 or 143).
    int menu_id() const { return menu_id_; }
    // The menu-bar action of a command id, null when the menu has none.
    QAction* action(int id) const;
    // The Event popup (position 3 of menu 128), null in menu 143.
    QMenu* event_popup() const { return event_popup_; }
    // Sub-popup group (0..3) of the Event popup, null when there is none.
    QMenu* event_group(int group) const;
    QToolBar* toolbar() const { return toolbar_; }
    // Status pane at a position (SED_PANE_*).
    QLabel* pane(int index) const { return panes_[index]; }
    // The text of the message pane.
    void set_message(const QString& text);
    QString message() const;
    // Whether overwrite mode is on (the view's Insert key toggles it).
    bool overwrite() const { return overwrite_; }
    // Shows the frame 528 x 528, centred, raised and activated.
    void show_frame();
    // Gets every command first; returns true when it handled it.
    std::function<bool(int id)> on_command;
    // Sends an event code (the notifier); unset: nothing is sent.
    std::function<void(int16_t code)> notify;
    // Runs command id as a menu pick would.
    void command(int id);
    void OnClose();
    void OnUpdateLineCol();
    void OnUpdateOvr();
    // Enables Undo and Redo as the view allows.
    void OnUpdateUndoRedo();
    // The Find/Replace dialog (made on first use).
    CFindReplaceDlg* find_dialog();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void build_toolbar();
    void build_accelerators();
    void build_status_bar();
    bool handled_here(int id) const;
    void show_help();
    void show_about();
    CScrivaneEditorVw* view_;                 // the text view
    QToolBar* toolbar_ = nullptr;             // toolbar 128
    QLabel* panes_[SED_PANE_COUNT] = {};      // the status panes
    QMenu* event_popup_ = nullptr;            // the Event popup, null in menu 143
    std::map<int, QAction*> actions_;         // menu-bar actions by command id
    int menu_id_ = 0;                         // 128 or 143
    bool overwrite_ = false;                  // overwrite mode
    int last_pos_ = 0;                        // the line/column pane's last position
    CFindReplaceDlg* find_ = nullptr;         // Find/Replace, a child made on first use
};
