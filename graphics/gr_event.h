// gr_event: display events of "dispclass" windows.
//
// The window procedure of "dispclass" turns the window messages of a
// drawing's window into the exported gr_Process functions, which a host
// with a window procedure of its own may call directly.  The drawing of a
// window is its window word 0.  Coordinates and sizes come in device units.
// Hosted mode (a host program's view window) is state no program of this
// system sets: its branches only keep the calls in their place.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"
#include "platform/gui/gui.h"

struct DrawingRecord;

// The argument of the object messages for keys and characters (message 50,
// and the key bindings' 40 and 80 carry the binding entry instead).
struct KeyEvent {
    int16_t modifiers; // keys: 2 | 8 Shift | 0x10 Ctrl | 0x20 Alt; characters: gr_key_modifiers()
    int16_t scan;      // the scan-code byte of the message
    int16_t key;       // internal key code (gr_key_code); 0 for characters
    int16_t ch1;       // characters: the character, or the lead byte sign-extended; keys 0
    int16_t ch2;       // characters: 0, or the trail byte of a double-byte character
};

// Modifier bits of KeyEvent::modifiers.
enum GrKeyModifiers : int16_t {
    GR_KM_KEY = 0x2,   // set in every key event
    GR_KM_SHIFT = 0x8, // Shift
    GR_KM_CTRL = 0x10, // Ctrl
    GR_KM_ALT = 0x20,  // Alt
    GR_KM_MASK = 0x38, // the bits a key binding compares
};

// Mouse button bits of the display system (gr_mouse_buttons).
enum GrButtons { GR_BUTTON_LEFT = 1, GR_BUTTON_RIGHT = 4 };

// The editor's animation test mode (set by the editor): while non-zero the
// mouse dispatch to the hot spots of a captured object is skipped.  0.
extern int ed_test_mode;
// The point where the button class saw its button pressed (set by the
// button class; logical units).  The hot spots of a captured object are
// tested against it.
extern GobjPoint press_point;
// The kernel task id of the run-time task, or -1 (no run-time task: this
// system's programs).  Read by gr_CheckTermFlag.
extern int gr_run_task;
// The mouse buttons held (GrButtons bits).
int gr_mouse_buttons(void);
// Puts the process-wide event state back: no buttons, no lead byte waiting,
// update interval and last update time 0, no pending name (tests).
void gr_event_reset(void);

// The window procedure of "dispclass":
//   WM_PAINT: the drawing's painted flag (0x1) is noted and set; with a
//     DcRecord the update rectangle is taken in logical units, the window
//     validated and gr_ProcessPaint run with it; a drawing painted for the
//     first time then gets host_paint_done; result 0.
//   WM_SIZE: gr_ProcessSize(type, low word, high word of lparam), then the
//     default.
//   WM_TIMER: gr_ProcessTimer; result 0.
//   WM_CLOSE: gr_ProcessClose; result 0.
//   WM_ACTIVATE: gr_ProcessActivate(low word, high word of wparam), then
//     the default.
//   WM_KILLFOCUS, WM_CANCELMODE: gr_ProcessCancelMode, then the default.
//   WM_KEYDOWN, WM_SYSKEYDOWN / WM_KEYUP, WM_SYSKEYUP: gr_ProcessKeyDown /
//     Up(wparam, low word of lparam, low byte of its high word, 1 for the
//     SYS forms); 0 when handled, else the default.
//   WM_CHAR: gr_ProcessChar(wparam, low word, scan byte); result 0.
//   WM_MOUSEMOVE, WM_[LR]BUTTONDOWN/UP: the matching export with x and y
//     taken signed from the low and high words of lparam, then the default.
//   anything else: gui_default_proc.
intptr_t gr_window_proc(GuiWindow* win, uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Paints the update rectangle left, top, right, bottom (logical units; valid
// 0: everything): under the lock, gr_paint_objects with the rectangle grown
// by one unit on every side.  No drawing, or a lock that cannot be taken:
// a beep, nothing else.
void gr_ProcessPaint(DrawingRecord* drawing, GdiDc* dc, int32_t left, int32_t top, int32_t right,
                     int32_t bottom, int valid);

// A size change: nothing for GUI_SIZE_MINIMIZED or without drawing; else
// gr_drawing_resized with {width, height}.
void gr_ProcessSize(DrawingRecord* drawing, int type, int32_t width, int32_t height);

// A timer message (every timer of the window is the blink timer): a blink
// tick, then the blink timer started again while the blink list is not
// empty.
void gr_ProcessTimer(DrawingRecord* drawing, uintptr_t id);

// A close request: host_process_close(drawing).
void gr_ProcessClose(DrawingRecord* drawing);

// A host's own painting: dc becomes the DcRecord's DC and is set up
// (gr_dc_setup) before, and reset (gr_dc_reset) after.  Nothing without
// DcRecord.
void gr_SetupDC(DrawingRecord* drawing, GdiDc* dc);
void gr_CleanupDC(DrawingRecord* drawing, GdiDc* dc);

// ---------------------------------------------------------------------------
// Keys and characters

// The internal key code of a virtual key: the table of the display events
// (Backspace 5, Tab 6 or with shift 7, Enter 30, Alt 11, Pause 13, Escape
// 15, Space 16, Page Up .. Down 17..24, Print 25, Insert 26, Delete 27,
// Num Lock 29, Execute 31, F1..F24 32..55, the buttons 1 and 2), or -1 for a
// key outside it and for Tab with alt.
int gr_key_code(int vk, int shift, int alt);

// One key message (down 1: key down, 0: key up); the number of handlings
// (0: not handled):
//  1. no drawing, or vk 0x30..0x6F (they come as characters): 0;
//  2. the lock cannot be taken: a beep, 0;
//  3. a key outside the table, or Alt+Tab: 0;
//  4. every key binding with that key code whose modifiers are negative or
//     whose bits 0x38 equal the event's gets 40 (down) or 80 (up) with its
//     entry, each one handling;
//  5. key up: the count;
//  6. a key down no binding took goes to the run-time host's global_key
//     (drawing, code, bits 0x38); its 0 counts as a handling;
//  7. still nothing: Tab gr_focus_next, Shift+Tab gr_focus_prev, Enter
//     gr_focus_ring_notify, Alt, Space and F10 swallowed (each a handling);
//     another system key counts as handled; another key goes to the focus
//     entry's object's parent as 50 with the KeyEvent (when there is one);
//  8. the count.
// The drawing lock is left on every path.
int gr_process_key(DrawingRecord* drawing, int vk, int repeat, int scan, int sys, int down);
int gr_ProcessKeyDown(DrawingRecord* drawing, int vk, int repeat, int scan, int sys);
int gr_ProcessKeyUp(DrawingRecord* drawing, int vk, int repeat, int scan, int sys);
// gr_ProcessKeyDown with the repeat count and scan byte from key data.
int gr_process_key_down_lparam(DrawingRecord* drawing, int vk, intptr_t lparam, int sys);
// The modifiers of a character: 8 while Shift is down, inverted while Caps
// Lock is on; plus 0x10 while Ctrl is down.
int16_t gr_key_modifiers(void);
// A character message: nothing without focus entry or below 32; a DBCS
// lead byte (with none waiting) waits process-wide for the next character;
// else the focus entry's object's parent gets 50 with the KeyEvent (the
// waiting lead byte sign-extended and the character as second byte, or the
// character alone).  No lock.
void gr_ProcessChar(DrawingRecord* drawing, int ch, int repeat, int scan);

// ---------------------------------------------------------------------------
// Mouse (x, y in device units, signed)

// Button downs take the capture on the surface window when no button was
// held and set the button's bit, then dispatch 43 / 45; ups clear the bit,
// release the capture when none is held any more, then dispatch 44 / 46; a
// move dispatches 49.
void gr_ProcessLButtonDown(DrawingRecord* drawing, int32_t x, int32_t y);
void gr_ProcessLButtonUp(DrawingRecord* drawing, int32_t x, int32_t y);
void gr_ProcessRButtonDown(DrawingRecord* drawing, int32_t x, int32_t y);
void gr_ProcessRButtonUp(DrawingRecord* drawing, int32_t x, int32_t y);
void gr_ProcessMouseMove(DrawingRecord* drawing, int32_t x, int32_t y);
// Under the lock (a lock that cannot be taken beeps for 43 and 45):
// gr_dispatch_mouse_scripts, then, for every message but 49,
// gr_dispatch_mouse_objects.  An entry's host is the parent of its object
// (the object itself without one); it lies under a point inside the host's
// rect, edges included.  Both stages convert the point to logical units.
void gr_dispatch_mouse(DrawingRecord* drawing, int msg, int32_t x, int32_t y);
// Scripted objects (type 25): a pointed-at object whose host the point left
// ends its pointing (drw_end_pointed_at); a grabber alone gets the message;
// else, for 43..49, each scripted hot spot under the point gets it -- a
// move only the first whose two 1026 answers (arguments 10 and 0) sum
// non-zero.
void gr_dispatch_mouse_scripts(DrawingRecord* drawing, int msg, int32_t x, int32_t y);
// All other objects: with a captured object (and ed_test_mode off) every
// hot spot whose host contains press_point gets the message; else, for
// 43..48, every hot spot under the point; then for 43, 45 and 47 in an
// active drawing the first focus-ring entry under the point takes the
// focus (41 with 0 to the old parent, 41 with 1 to the new one, when it
// changes) and its object's parent gets the message.
void gr_dispatch_mouse_objects(DrawingRecord* drawing, int msg, int32_t x, int32_t y);

// Message 42 with the entry to the object of every named key of that code.
void gr_dispatch_named_key(DrawingRecord* drawing, int key);
// Under the lock (beep and nothing when it fails): every watch entry of
// that id takes the two values and its object gets 56 with the entry.
void gr_dispatch_watch(DrawingRecord* drawing, int id, int32_t value, int16_t short_value);

// ---------------------------------------------------------------------------
// Activation, cancel, palette

// Under the lock: the focus entry's object's parent gets 41 with the state;
// non-zero sets the active flag (0x8000), host_window_activated(drawing,
// 0) and in run mode 1033 with 1 to the scripted objects; 0 clears it,
// host_window_deactivated and in run mode the mouse cancel 1032 and 1033
// with 0.
void gr_ProcessActivate(DrawingRecord* drawing, int state, intptr_t lparam, int minimised);
// Run mode only: the mouse cancel 1032, the captured object dropped and the
// capture released.
void gr_ProcessCancelMode(DrawingRecord* drawing);
// 1 when the drawing is shown with a palette (the window is repainted), else
// 0.  The surface is true colour: nothing is realised.
int gr_ProcessQueryNewPalette(DrawingRecord* drawing, GuiWindow* window);
// A palette change made by another window (other than window) repaints as
// gr_ProcessQueryNewPalette; one of this window does nothing.
void gr_ProcessPaletteChanged(DrawingRecord* drawing, GuiWindow* window, uintptr_t wparam);

// ---------------------------------------------------------------------------
// Run-time exports

// The name (at most 16 characters) becomes the pending drawing name; 1.
// (No program of this system hosts a drawing, so there is no screen table
// to tell.)
int gr_SetDrawingName(const char* name);
// The pending drawing name ("" at start).
const char* gr_pending_drawing_name(void);
// Sets the least time between two run-time database updates; the previous
// interval.
uint32_t gr_SetRTDBUpdateInterval(uint32_t ms);
// When host_time() minus the last update, unsigned, is at least the
// interval: the last update becomes now and host_set_update_callback(
// gr_input_pending) runs; its non-zero answer removes the callback
// (host_set_update_callback(null)), calls gr_update_failed and gives 0.  Else
// host_update_idle(); 1.
int gr_Update(void);
// 1 when input, paint or timer events wait in the event queue of the
// graphics thread, else 0.
int gr_input_pending(void);
// 1 when the kernel says the run-time task (gr_run_task) must end; 0
// without one.
int gr_CheckTermFlag(void);
// Requests of the graphics thread travel only through its own in-process
// queue (gr_post_callback); a posted message is never taken as one: 0.
int gr_ProcessGraphMessages(const void* msg);
