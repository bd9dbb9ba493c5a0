// ed_cmd: command dispatch, the mode protocol and the command table.
//
// Every menu item, toolbox button and accelerator of the editor carries a
// command id that reaches ed_dispatch_command.  The dispatch looks the id up
// in the command table (id -> handler) and runs the handler under the mode
// protocol: a handler is called with event 51 (execute) and answers
//   0  nothing lasting happened: the mode it displaced resumes (55);
//   1  it becomes the current mode, which then receives the drawing
//      windows' mouse and key events until another command starts;
//   2  done: no mode, and the displaced mode does not resume.
// The event is in the low 16 bits of the second argument; handlers compare
// the low 16 bits only.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_paste.h"

// The mode protocol (ModeEvent codes, EdCommandResult) is the core's:
// src/drafon/core/ed_context.h, beside EdModeHandler.

// Command ids the dispatch and the windows treat specially.
enum EdCommandId {
    ED_ID_OPEN = 4101,
    ED_ID_CLOSE = 4102,
    ED_ID_SAVE = 4103,
    ED_ID_PRINT_SCREEN = 4105,
    ED_ID_EXIT = 4106,
    ED_ID_SELECT = 4121,
    ED_ID_PASTE = 4126,
    ED_ID_RESHAPE = 4127,
    ED_ID_UNDO = 4136,
    ED_ID_FIND_NEXT = 4140,
    ED_ID_BOX = 4153,
    ED_ID_TEST = 4212,
    ED_ID_BROWSE_TAG = 4217, // accelerator Ctrl+T: no handler in the frame
    ED_ID_CYCLE_TEST = 4230,
    ED_ID_TOOLBOX = 4231,
    ED_ID_ESCAPE = 1201, // accelerator Escape (Cancel in dialogs): no handler
};

// The paste buffer (PasteBuffer, ED_PASTE_PENDING, ed_paste_first) is the
// core's: src/drafon/core/ed_paste.h.

// One row of the command table.
struct EdCommand {
    int16_t id;            // command id
    EdModeHandler handler; // its handler
    const char* name;      // the handler's name in its module
};

// The command table: *count rows in id order.
const EdCommand* ed_command_table(int* count);
// The handler of id, or null when the table has no row for it.
EdModeHandler ed_command_handler(int id);
// Replaces the handler of id (the dialogs' commands, registered by
// dlg_register_commands; tests with recording handlers); a null handler
// puts back the built-in one (none for a dialog's command).  The previous
// handler, or null when the table has no row for id (nothing changes then)
// or the row had none.
EdModeHandler ed_command_set_handler(int id, EdModeHandler handler);
// Puts every handler back to the one built in (the dialogs' commands have
// none until they are registered again).
void ed_command_reset(void);
// Runs command id (taken as a signed 16-bit value):
//   4212 Animation/Test: a current mode gets 52 and is dropped; the
//        toolbox selects 4212; the test handler runs with 51 (test mode
//        off) or 52 (on) and its answer is returned; it never becomes the
//        mode.
//   4230 Cycle Test: the test handler with 105; its answer; the mode stays.
//   an id without a row: ed_activate_by_menu_id's answer.
//   any other: the current mode gets 52 and is dropped (a displaced Reshape
//   counts as Select, command id 4121); the toolbox selects id; the handler
//   runs with 51.  Answer 0: the displaced mode gets 55 and is current
//   again, the toolbox selects the current command id, and the toolbox's
//   answer is returned (1 while the toolbox exists, else 0); 0 without a
//   displaced mode.  Answer 1 or 2: with 1 the handler becomes the mode,
//   the cursor of id is set and id becomes the current command id; then,
//   unless id is 4126 (Paste), a paste buffer's pending mark is cleared.
//   The value returned is id, or the first buffered object's flags after
//   the mark was cleared.
// The command runs inside a change bracket (core/ed_notify.h): what it
// changes reaches the observers once, when it ends.  0 without context.
int ed_dispatch_command(EditorContext* ctx, int id);

// Hands a mouse event of a drawing window to the current mode: in test mode
// to the display system's mouse dispatch of the current drawing while its
// test runs (editor state 0x80), else nothing; otherwise the position (cut
// to 16 bits) goes to the context's mouse member and the mode gets event
// inside a change bracket.  Nothing without context, or without mode
// outside test mode.  The mode's answer, else 0.
int ed_mouse_event(EditorContext* ctx, int event, int x, int y);

// File/Exit (4106), on event 51 only: empties the selection, asks about
// unsaved script libraries, then for each open drawing newest first makes it
// current and asks to save it (a Cancel or failed save abandons the exit
// with that drawing current), frees its undo list and sets the Undo text;
// closes the libraries; then closes every drawing (its script session, its
// objects, its window), destroys the toolbox and the frame window (in that
// order: the toolbox is a child of the frame), frees the cursors, stops the
// script engine and ends the main loop.  The rest of the run's state (edit
// lock, databases, catalogue, security classes) is freed by ed_end after
// the loop.  Answers 0.
int ed_exit(EditorContext* ctx, int event);
// Number of completed exits since the start (for tests).
int ed_exit_count(void);
