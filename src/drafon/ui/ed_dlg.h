// ed_dlg: the editor's dialog framework, its modal bracket and its message
// box.
//
// A dialog is made by ed_dlg_create from the builder registered for its
// resource id (ed_dlg_register: a Qt Designer form, or a dialog built from
// an AC description) as a QDialog used as a plain window: it is shown by
// ed_dlg_run, which runs a nested event loop until the dialog's callback
// calls ed_dlg_end, then hidden; the caller reads its controls and destroys
// it with ed_dlg_destroy.  Every control carries its numeric id as the
// dynamic property "ctlId"; the framework finds controls by that id.
//
// The callback receives every user action the value table names as a
// DlgEvent and a value:
//   button clicked          DlgButtonValue {4101, check state (0, 1, 2)}
//   button double-clicked   DlgButtonValue {4103, check state}
//   list/combo selection    DlgListValue {4099, index, line text}
//   list/combo double click DlgListValue {4100, index, line text}
//   lstyle 10009, colorpal 10010/10011, matctrl 10012: the number itself
// Line texts are cut to 127 characters.  The accelerators of table 1003
// reach the callback: 1201 (Escape) as an event of control 1201 with value
// 0; any other id with the dialog's own record in place of the event
// (DlgEvent::control_id reads as the dialog id and DlgEvent::dialog as
// null, which tells the two apart) and the id as value.  Enter presses a
// focused push button, and from any other control (multi-line edits keep
// their Enter) the dialog's default push button: the one its form marks
// default, else 1200, when it is there and enabled; the callback sees that
// button's clicked event.  Qt's own Escape and default-button handling are
// off.  The callback's result is ignored.
//
// When a dialog or a message box ends, the window that was active before
// is made active again and the control that had the focus gets it back.
//
// ed_set_modal brackets every modal loop and message box: it disables the
// current owner window (the frame, or the innermost running dialog), and at
// the outermost level the toolbox and what follows the modal level (the
// script-editor client's events, which wait meanwhile).
//
// Everything runs on the user-interface thread.  Every wrapper accepts a
// null record and then does nothing and answers 0 unless stated.
#pragma once

#include <cstddef>
#include <cstdint>

class QDialog;
class QEventLoop;
class QWidget;
struct DlgRecord;
struct DlgEvent;

// Messages of ed_dlg_proc (the platform's numbers).
enum DlgMessage {
    DLGM_INITDIALOG = 0x0110,
    DLGM_COMMAND = 0x0111,
    DLGM_CTLCOLOREDIT = 0x0133,
    DLGM_CTLCOLORSTATIC = 0x0138,
};

// Notification codes of DLGM_COMMAND (high half of its first parameter).
enum DlgNotify {
    DLGN_CLICKED = 0,       // button clicked
    DLGN_SELCHANGE = 1,     // list or combo selection changed
    DLGN_ACCELERATOR = 1,   // with a null second parameter: an accelerator
    DLGN_DBLCLK = 2,        // list or combo double click
    DLGN_BDOUBLECLICKED = 5 // button double-clicked
};

// Event values.
enum DlgValueCode {
    DLGV_SELCHANGE = 4099,
    DLGV_DBLCLK = 4100,
    DLGV_CLICKED = 4101,
    DLGV_BDBLCLK = 4103,
};

enum {
    DLG_ID_OK = 1200,
    DLG_ID_CANCEL = 1201,
    DLG_ID_HELP = 1202,
    DLG_LINE_MAX = 127,           // longest line text handed to a callback
    DLG_STYLE_CAPTION = 0x20000000, // caption-colours mark of a control
    DLG_ADD_ALWAYS = 0x8000,      // ed_lb_add / ed_cb_add: add even a known line
    DLG_POPUP_MULTI = 0x4000,     // ed_popup_list: multiple selection
};

// The callback of a dialog: (event, value, caller data); result ignored.
typedef int (*DlgCallback)(DlgEvent* event, void* value, void* data);
// The procedure of a dialog (ed_dlg_proc).
typedef intptr_t (*DlgProc)(DlgRecord* dlg, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Builds the dialog of a resource id: a new QDialog whose controls carry
// "ctlId", or null.
typedef QDialog* (*DlgBuilder)(int id, QWidget* parent);

// One dialog, or one control a caller touched.
struct DlgRecord {
    QWidget* window;      // the dialog or the control
    int id;               // the dialog's resource id, or the control's id
    uint32_t style;       // window style when made; DLG_STYLE_CAPTION on a control
    DlgCallback callback; // dialogs: the callback
    DlgRecord* parent;    // controls: the dialog's record
    DlgRecord* first;     // dialogs: first control record
    DlgRecord* next;      // next control record
    DlgProc proc;         // dialogs: ed_dlg_proc
    void* data;           // dialogs: caller data handed to the callback
};

// The event handed to a callback (zeroed for each call).
struct DlgEvent {
    QWidget* control;  // the control's window
    int control_id;    // the control's id
    int zero1, zero2;  // 0
    DlgRecord* dialog; // the dialog's record
    int zero3[4];      // 0
};

// Value of a button event.
struct DlgButtonValue {
    int code;  // DLGV_CLICKED or DLGV_BDBLCLK
    int state; // check state: 0, 1, 2 partial
};

// Value of a list or combo event.
struct DlgListValue {
    int code;         // DLGV_SELCHANGE or DLGV_DBLCLK
    int index;        // the selected line (-1 none)
    const char* text; // its text, at most 127 characters
};

// ---- Builders ------------------------------------------------------------------

// Registers the builder of dialog id (replacing an earlier one; null
// removes it).
void ed_dlg_register(int id, DlgBuilder builder);
// Sets "ctlId" of every child widget whose objectName is "ctl_<number>"
// (Designer forms name their controls so).  Returns the number set.
int ed_dlg_number_controls(QWidget* dialog);

// ---- Dialog life ---------------------------------------------------------------

// Makes dialog id (not shown) with the callback, centred on the screen; it
// is a window of its own (no Qt parent), kept above the owner window while
// it runs.  Null when no builder is registered, it
// fails or memory runs out.
DlgRecord* ed_dlg_create(int id, DlgCallback callback);
// Runs the dialog in a nested loop until ed_dlg_end; returns that result.
// -1 for a null record.
int ed_dlg_run(DlgRecord* dlg);
// Ends the innermost running dialog loop with result (dlg not consulted).
void ed_dlg_end(DlgRecord* dlg, int result);
// Frees the control records, destroys the window, frees the record.
void ed_dlg_destroy(DlgRecord* dlg);
void ed_dlg_set_data(DlgRecord* dlg, void* data);
void* ed_dlg_get_data(DlgRecord* dlg);
// The dialog procedure: DLGM_INITDIALOG answers 1; DLGM_COMMAND (first
// parameter: id | notification << 16; second: the control's QWidget*, 0 for
// an accelerator) calls the callback as above and answers 1 (0 for an
// accelerator); DLGM_CTLCOLOREDIT answers 1 when the control (second
// parameter) carries the caption mark; DLGM_CTLCOLORSTATIC answers 1;
// everything else 0.
intptr_t ed_dlg_proc(DlgRecord* dlg, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// The record of the dialog a widget lies in (null when none).
DlgRecord* ed_dlg_of(QWidget* widget);
// A notification of a custom control of the editor (lstyle 10009, colorpal
// 10010/10011 with value in the second parameter's low half, matctrl 10012):
// reaches the dialog's callback with value as the number.  0, -1 when the
// control lies in no dialog.
int ed_dlg_control_notify(QWidget* control, int notification, intptr_t value);
// The dialog created last (null after it was destroyed).
QWidget* ed_dlg_last_created(void);
// The nesting level of running dialog loops.
int ed_dlg_level(void);
// The result of the last ed_dlg_end.
int ed_dlg_last_result(void);
// Runs a dialog's loop (as UiDriver::run_dialog gets it) unless ed_dlg_end
// has ended it already.
void ed_dlg_exec_loop(QEventLoop* loop);

// ---- Controls ------------------------------------------------------------------

DlgRecord* ed_dlg_item(DlgRecord* dlg, int id);
DlgRecord* ed_dlg_focus_item(DlgRecord* dlg);
// Id of the focused control (the focused widget to *focus when given): a
// control of the dialog; for a field inside limit-row control 1530, 1636 or
// 1531, and when no control of the dialog has the focus, the row id that
// such a control answers to message 10008; -1 otherwise or for a null
// dialog.
int ed_dlg_focus_id(DlgRecord* dlg, QWidget** focus);
void ed_destroy_window(DlgRecord* rec);
void ed_show(DlgRecord* rec, int flag);
void ed_enable(DlgRecord* rec, int flag);
void ed_set_focus(DlgRecord* rec);
void ed_set_window_text(DlgRecord* rec, const char* text);
void ed_set_item_text(DlgRecord* dlg, int id, const char* text);
// Copies the control's text (size characters with the terminator; empty for
// a null dialog or a missing control).
void ed_get_item_text(DlgRecord* dlg, int id, int size, char* buf);
void ed_get_text(DlgRecord* rec, int size, char* buf);
// The control's text (at most 31 characters) as a decimal number: 0 with
// *out set; 1 with *out 0 for an empty text; 1 with *out untouched when the
// control is missing.
int ed_get_item_int(DlgRecord* dlg, int id, int* out);
void ed_set_item_int(DlgRecord* dlg, int id, int number);
void ed_check_item(DlgRecord* dlg, int id, int state);
void ed_set_check(DlgRecord* rec, int state);
int ed_get_check(DlgRecord* rec);
void ed_limit_text(DlgRecord* rec, int count);
void ed_ctl_caption_colors(DlgRecord* rec);
void ed_ctl_plain_colors(DlgRecord* rec);
// Sends a message (number and first parameter cut to 16 bits) to the
// control: to the custom controls through the handler that
// ed_set_control_handler installs; 0 for other widgets.
intptr_t ed_send_message(DlgRecord* rec, int msg, uintptr_t first, intptr_t second);
intptr_t ed_send_item_message(DlgRecord* dlg, int id, int msg, uintptr_t first, intptr_t second);
// The custom controls' message handler (installed by the controls module).
typedef intptr_t (*DlgControlHandler)(QWidget* control, int msg, uintptr_t first, intptr_t second);
void ed_set_control_handler(DlgControlHandler handler);
// Adds a line unless an equal one exists (ignoring case); DLG_ADD_ALWAYS
// adds it always.  The new line's index, or -1 when not added.
int ed_lb_add(DlgRecord* rec, int flags, const char* text);
// Adds a line to a combo box unless a line beginning with the text exists
// (ignoring case); DLG_ADD_ALWAYS adds it always.  Index or -1.
int ed_cb_add(DlgRecord* rec, int flags, const char* text);
void ed_lb_reset(DlgRecord* rec);
void ed_cb_reset(DlgRecord* rec);
// Index of the line equal to text (ignoring case), -1 when none.
int ed_lb_find(DlgRecord* rec, const char* text);
int ed_lb_select_text(DlgRecord* rec, const char* text);
void ed_lb_scroll_to_text(DlgRecord* rec, const char* text);
void ed_lb_set_sel(DlgRecord* rec, int index);
void ed_lb_set_top(DlgRecord* rec, int index);
// Fills a list box with "4" .. "128" (125 lines) and selects the line of
// size, also making it the top line; the first line for a size outside
// 4 .. 128.
void ed_fill_font_sizes(DlgRecord* list, int size);
// Copies the selected line (at most 255 characters) into buf, cut to
// size - 1 characters; returns the number of characters copied; -1 when
// nothing is selected or for null.
int ed_lb_get_sel_text(DlgRecord* rec, int size, char* buf);
void ed_cb_select_text(DlgRecord* rec, const char* text);
void ed_cb_set_sel(DlgRecord* rec, int index);
void ed_lb_set_redraw(DlgRecord* rec, int flag);
int ed_lb_sel_count(DlgRecord* rec);
// Iterator over the selected lines of a multiple-selection list.
struct DlgSelIter;
DlgSelIter* ed_lb_sel_begin(DlgRecord* rec);
// Copies the next selected line (at most 255 characters and the terminator)
// into buf: 0, or 1 when none is left or for null.
int ed_lb_sel_next(DlgSelIter* it, char* buf);
void ed_lb_sel_end(DlgSelIter* it);
// Replaces the control by a list with the same place, size and id
// (DLG_POPUP_MULTI: multiple selection); the record holds the new widget.
void ed_popup_list(DlgRecord* rec, int flags);
void ed_restore_focus(QWidget** stored);
// The current owner window (parent of dialogs and boxes).
QWidget* ed_owner_window(void);
// Sets the owner window when no dialog runs (the frame at start-up).
void ed_set_owner_window(QWidget* owner);

// ---- Modal bracket and message box -------------------------------------------

// 0 enters, 1 leaves a modal state.
void ed_set_modal(int flag);
// The modal counter (0 when no modal state is open).
int ed_modal_count(void);
// The toolbox's enable call (installed by the toolbox module; none before).
void ed_set_toolbox_enable(void (*enable)(int on));
// What else follows the outermost modal level, called after the toolbox's
// enable with 1 when it starts and 0 when it ends (installed by the
// script-editor client, sed_create_client; null: nothing).  Answers the
// follower installed before (null for none).
typedef void (*EdModalFollower)(int modal);
EdModalFollower ed_set_modal_follower(EdModalFollower follow);

// The framework's message box (the editor's host_message_box_styled shows
// it): the text with its line feeds as line breaks (the caller's text is
// not changed; null texts are empty), inside the modal bracket, the focus
// given back afterwards; answers 1200, 1201, 1211, 1214 or an unmapped
// platform answer (mbox_map_answer of base/host.h).
int ed_message_box(const char* text, const char* caption, int style);
