// gui: windows of registered classes whose procedure receives numbered
// messages, on Qt widgets.
//
// A window class is registered by name with its procedure and class style;
// a window of that class is a QWidget whose Qt events become the messages of
// the Windows platform (create, destroy, size, activate, focus, paint, close,
// keys with PC virtual-key codes and scan codes, characters, mouse buttons
// and moves, timer, capture lost) with the same numbers and parameter
// packing, so that code written for those messages runs unchanged.  Every
// window owns a backing surface of its client size (platform/gdi): all
// drawing goes there at any time, and the widget's paint event copies the
// dirty part to the screen.  A WM_PAINT is sent when part of the window was
// invalidated; the procedure then draws the invalid area (gui_begin_paint).
//
// Geometry is given as Windows gives it: the outer rectangle with the frame
// that the window style implies (gui_frame_margins); the Qt widget gets the
// client area inside it.  Screen coordinates start at the top left.
//
// All window functions run on the GUI thread (the thread that ran gui_init).
// Other threads reach it with gui_invoke (each request with its own
// completion) and gui_post.  Texts are in the code page in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/gdi.h"

struct GuiWindow; // a window (opaque); check with gui_is_window before use when stored

// Window procedure: (window, message, wparam, lparam) -> message result.
// Messages it does not handle go to gui_default_proc.
typedef intptr_t (*GuiProc)(GuiWindow* win, uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Messages (the Windows numbers).
enum GuiMsg : uint32_t {
    GUI_WM_CREATE = 0x0001,   // sent by gui_create_window before it returns; -1 refuses
    GUI_WM_DESTROY = 0x0002,  // sent by gui_destroy_window before the window goes
    GUI_WM_MOVE = 0x0003,     // lparam: client x | y << 16
    GUI_WM_SIZE = 0x0005,     // wparam GUI_SIZE_*, lparam: client width | height << 16
    GUI_WM_ACTIVATE = 0x0006, // wparam GUI_WA_*
    GUI_WM_SETFOCUS = 0x0007,
    GUI_WM_KILLFOCUS = 0x0008,
    GUI_WM_PAINT = 0x000F, // the procedure calls gui_begin_paint / gui_end_paint
    GUI_WM_CLOSE = 0x0010, // default: gui_destroy_window
    GUI_WM_QUERYENDSESSION = 0x0011, // the session ends (gui_query_end_session); 0 refuses
    GUI_WM_SHOWWINDOW = 0x0018,      // top-level window shown (wparam 1) or hidden (0)
    GUI_WM_CANCELMODE = 0x001F,
    GUI_WM_MOUSEACTIVATE = 0x0021, // before a button press is delivered: GUI_MA_*
    GUI_WM_KEYDOWN = 0x0100, // wparam virtual key, lparam key data (gui_key_lparam)
    GUI_WM_KEYUP = 0x0101,
    GUI_WM_CHAR = 0x0102,       // wparam the character (code page byte), lparam key data
    GUI_WM_SYSKEYDOWN = 0x0104, // keys with Alt held, and F10
    GUI_WM_SYSKEYUP = 0x0105,
    GUI_WM_SYSCHAR = 0x0106,
    GUI_WM_COMMAND = 0x0111,   // wparam the menu item id
    GUI_WM_SYSCOMMAND = 0x0112, // wparam GUI_SC_*; default: GUI_SC_CLOSE sends WM_CLOSE
    GUI_WM_TIMER = 0x0113,   // wparam the timer id
    GUI_WM_HSCROLL = 0x0114, // wparam GUI_SB_* code | pos << 16 (pos with the thumb codes)
    GUI_WM_VSCROLL = 0x0115,
    GUI_WM_MOUSEMOVE = 0x0200, // wparam GUI_MK_* buttons and keys, lparam client x | y << 16
    GUI_WM_LBUTTONDOWN = 0x0201,
    GUI_WM_LBUTTONUP = 0x0202,
    GUI_WM_LBUTTONDBLCLK = 0x0203,
    GUI_WM_RBUTTONDOWN = 0x0204,
    GUI_WM_RBUTTONUP = 0x0205,
    GUI_WM_RBUTTONDBLCLK = 0x0206,
    GUI_WM_MBUTTONDOWN = 0x0207,
    GUI_WM_MBUTTONUP = 0x0208,
    GUI_WM_CAPTURECHANGED = 0x0215, // sent to the window losing the capture
    GUI_WM_MDIACTIVATE = 0x0222, // to the MDI child losing and then the one gaining
                                 // activation: wparam the losing child, lparam the
                                 // gaining child (GuiWindow*, either may be null)
    GUI_WM_USER = 0x0400,
};
enum GuiSize { GUI_SIZE_RESTORED = 0, GUI_SIZE_MINIMIZED = 1, GUI_SIZE_MAXIMIZED = 2 };
enum GuiActivate { GUI_WA_INACTIVE = 0, GUI_WA_ACTIVE = 1, GUI_WA_CLICKACTIVE = 2 };
enum GuiMouseKeys {
    GUI_MK_LBUTTON = 1,
    GUI_MK_RBUTTON = 2,
    GUI_MK_SHIFT = 4,
    GUI_MK_CONTROL = 8,
    GUI_MK_MBUTTON = 0x10
};
// Scroll codes: line and page steps from the arrows and the trough,
// THUMBPOSITION when the thumb is released (and for a value set by Qt
// otherwise), THUMBTRACK while it is dragged.  The bar is not moved by a
// step: the procedure sets the position (gui_set_scroll).
enum GuiScrollCode {
    GUI_SB_LINEUP = 0,
    GUI_SB_LINEDOWN = 1,
    GUI_SB_PAGEUP = 2,
    GUI_SB_PAGEDOWN = 3,
    GUI_SB_THUMBPOSITION = 4,
    GUI_SB_THUMBTRACK = 5,
    GUI_SB_TOP = 6,
    GUI_SB_BOTTOM = 7,
    GUI_SB_ENDSCROLL = 8
};
// Answers to WM_MOUSEACTIVATE (0 counts as GUI_MA_ACTIVATE).  The "eat"
// answers swallow the press and its release.
enum GuiMouseActivate {
    GUI_MA_ACTIVATE = 1,
    GUI_MA_ACTIVATEANDEAT = 2,
    GUI_MA_NOACTIVATE = 3,
    GUI_MA_NOACTIVATEANDEAT = 4
};
// System commands (WM_SYSCOMMAND wparam).
enum GuiSysCommand { GUI_SC_CLOSE = 0xF060 };
enum GuiScrollBar { GUI_SB_HORZ = 0, GUI_SB_VERT = 1 };

// Class styles.
enum GuiClassStyle : uint32_t {
    GUI_CS_VREDRAW = 0x1,
    GUI_CS_HREDRAW = 0x2,
    GUI_CS_DBLCLKS = 0x8,
    GUI_CS_OWNDC = 0x20,   // the window's DC keeps its state between gui_get_dc calls
    GUI_CS_CLASSDC = 0x40, // kept as well (one DC per window here)
};

// Window styles.
enum GuiStyle : uint32_t {
    GUI_WS_POPUP = 0x80000000,
    GUI_WS_CHILD = 0x40000000,
    GUI_WS_VISIBLE = 0x10000000,
    GUI_WS_CAPTION = 0x00C00000, // title bar (with a thin border)
    GUI_WS_BORDER = 0x00800000,
    GUI_WS_VSCROLL = 0x00200000,
    GUI_WS_HSCROLL = 0x00100000,
    GUI_WS_SYSMENU = 0x00080000, // system menu and close button
    GUI_WS_THICKFRAME = 0x00040000,
    GUI_WS_MINIMIZEBOX = 0x00020000,
    GUI_WS_MAXIMIZEBOX = 0x00010000,
};

// Show commands.
enum GuiShow {
    GUI_SW_HIDE = 0,
    GUI_SW_SHOWNORMAL = 1,
    GUI_SW_SHOWMINIMIZED = 2,
    GUI_SW_SHOWMAXIMIZED = 3,
    GUI_SW_SHOW = 5,
    GUI_SW_MINIMIZE = 6,
    GUI_SW_RESTORE = 9
};

// Cursors (the Windows ids).
enum GuiCursor {
    GUI_IDC_ARROW = 32512,
    GUI_IDC_IBEAM = 32513,
    GUI_IDC_WAIT = 32514,
    GUI_IDC_CROSS = 32515,
    GUI_IDC_SIZENWSE = 32642,
    GUI_IDC_SIZENESW = 32643,
    GUI_IDC_SIZEWE = 32644,
    GUI_IDC_SIZENS = 32645,
    GUI_IDC_SIZEALL = 32646,
    GUI_IDC_NO = 32648,
    GUI_IDC_HAND = 32649
};

// Results.
enum GuiResult {
    GUI_OK = 0,
    GUI_ERR = -1,
    GUI_ERR_EXISTS = -2,
    GUI_ERR_NOCLASS = -3,
    GUI_WAIT_TIMEOUT = 258
};

// ---------------------------------------------------------------------------
// Start and threads

// Makes the Qt application when there is none; the calling thread becomes
// the GUI thread (with an existing application: its thread).  0, or -1
// when called on another thread than an existing application's.
int gui_init(void);
// 1 on the GUI thread (also before gui_init: 0).
int gui_is_gui_thread(void);
// Runs fn(ctx) on the GUI thread and waits for it: directly on the GUI
// thread; else queued, waiting at most timeout_ms (< 0: without limit).
// Returns GUI_OK when fn ran; GUI_WAIT_TIMEOUT when the time ran out before
// the GUI thread took the request, which is then cancelled (fn never runs);
// a request that has started is always waited for, so ctx may live on the
// caller's stack.  GUI_ERR before gui_init.
int gui_invoke(void (*fn)(void* ctx), void* ctx, int timeout_ms);
// Queues fn(ctx) on the GUI thread without waiting; 0, or -1 before gui_init.
int gui_post(void (*fn)(void* ctx), void* ctx);
// 1 when the application delivered an input (key, mouse), paint or timer
// event since the previous call (or since gui_init), else 0; the note is
// cleared.  A long task on the GUI thread that handles events between its
// steps (gui_process_events) learns from it that the user acted.
int gui_input_pending(void);
// Handles the pending events, waiting at most ms for one when there is none.
void gui_process_events(int ms);
// Runs the event loop until gui_quit; returns its code.
int gui_run(void);
void gui_quit(int code);
// 1 while gui_run runs.  (gui_quit outside it would end every event loop
// started later at once.)
int gui_running(void);

// ---------------------------------------------------------------------------
// Classes

struct GuiClass {
    const char* name;     // class name (copied)
    GuiProc proc;         // window procedure (required)
    uint32_t style;       // GuiClassStyle bits
    int window_words;     // number of pointer-sized window words (0..16)
    int cursor;           // GuiCursor, 0 for the arrow
    GdiColour background; // colour of new backing pixels (white when 0xFFFFFFFF)
};

// Registers a class.  GUI_OK, GUI_ERR_EXISTS when the name is registered,
// GUI_ERR for a missing name or procedure.
int gui_register_class(const GuiClass* cls);
// GUI_OK, or GUI_ERR_NOCLASS.  Windows of the class keep working.
int gui_unregister_class(const char* name);
// Copies the registration (name points to the registry's copy).  GUI_OK or
// GUI_ERR_NOCLASS.
int gui_class_info(const char* name, GuiClass* out);

// ---------------------------------------------------------------------------
// Windows

// Frame of a window style, in pixels: caption bar, borders and scroll bars
// that lie between the outer rectangle and the client area.
void gui_frame_margins(uint32_t style, int* left, int* top, int* right, int* bottom);
// Size of the primary screen in pixels.
void gui_screen_size(int* width, int* height);

// Creates a window of a class: outer rectangle x, y, width, height (screen
// coordinates; for GUI_WS_CHILD the parent's client coordinates), parent or
// null.  Sends WM_CREATE (lparam: create_param) and then WM_SIZE.  Null when
// the class is unknown, WM_CREATE returned -1 (the window is destroyed) or
// memory runs out.  Not shown unless the style has GUI_WS_VISIBLE.
GuiWindow* gui_create_window(const char* cls, const char* title, uint32_t style, int x, int y,
                             int width, int height, GuiWindow* parent, void* create_param);
// Destroys a window and its children: WM_DESTROY to each, timers and capture
// released.  Null and windows already destroyed are ignored.
void gui_destroy_window(GuiWindow* win);
// 1 while win is a window that has not been destroyed.
int gui_is_window(const GuiWindow* win);
GuiWindow* gui_parent(const GuiWindow* win);
// The outermost window above win (win itself for a top-level window).
GuiWindow* gui_top_level(GuiWindow* win);
const char* gui_class_name(const GuiWindow* win);
uint32_t gui_style(const GuiWindow* win);
uint32_t gui_class_style(const GuiWindow* win);

// Shows with a GuiShow command; returns 1 when it was visible before.
int gui_show_window(GuiWindow* win, int cmd);
int gui_is_visible(const GuiWindow* win);
int gui_is_iconic(const GuiWindow* win);
// Makes win the active window; the previous foreground window or null.
GuiWindow* gui_set_foreground(GuiWindow* win);
GuiWindow* gui_foreground(void);

void gui_set_title(GuiWindow* win, const char* text);
// Copies the title (at most size - 1 bytes, terminated); its length.
int gui_get_title(const GuiWindow* win, char* buf, size_t size);

// Moves and sizes the outer rectangle (as gui_create_window gives it).
void gui_move_window(GuiWindow* win, int x, int y, int width, int height);
// Outer rectangle in screen (or parent client) coordinates.
void gui_window_rect(const GuiWindow* win, GdiRect* rect);
// Client size in pixels.
void gui_client_size(const GuiWindow* win, int* width, int* height);

// Window words: index 0 .. window_words - 1; the old value.  Out of range: 0.
intptr_t gui_set_word(GuiWindow* win, int index, intptr_t value);
intptr_t gui_get_word(const GuiWindow* win, int index);

// The close item of the system menu (and the close button): enabled at
// creation when the style has GUI_WS_SYSMENU.  While disabled the close
// button is left out and a close request from the window manager is ignored.
void gui_enable_close(GuiWindow* win, int on);
int gui_close_enabled(const GuiWindow* win);
// 1 when the window manager is asked to show a close button.
int gui_has_close_button(const GuiWindow* win);

// Sends a message to the procedure now; its result (0 for a bad window).
intptr_t gui_send_message(GuiWindow* win, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Queues a message (dropped when the window is destroyed meanwhile); 0, or
// -1 for a bad window or before gui_init.
// Callable from any thread.
int gui_post_message(GuiWindow* win, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// What a procedure returns for a message it does not handle: WM_CLOSE
// destroys the window, WM_PAINT validates the window, others give 0.
intptr_t gui_default_proc(GuiWindow* win, uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Replaces the window's procedure (subclassing); the previous one, null for
// a bad window or a null proc (nothing changes then).
GuiProc gui_set_proc(GuiWindow* win, GuiProc proc);
GuiProc gui_get_proc(const GuiWindow* win);
// Asks every top-level window with WM_QUERYENDSESSION whether the session
// may end: 1 when all agree, 0 when one answered 0 (the rest are not
// asked).  The session manager's commit request calls it and cancels the
// log-off on 0.
int gui_query_end_session(void);

// ---------------------------------------------------------------------------
// Menus
//
// A menu bar or a popup of items, each with a command id; choosing an item
// sends WM_COMMAND with its id to the window whose menu bar holds it.  A
// menu given to gui_set_menu (and its popups) belongs to the window and
// goes with it.  Texts are in the code page, '&' marks the mnemonic.

struct GuiMenu; // a menu bar or popup (opaque)

enum GuiMenuFlags {
    GUI_MF_GRAYED = 0x1,
    GUI_MF_CHECKED = 0x8,
    GUI_MF_CHECKABLE = 0x10, // a check mark can be shown
    GUI_MF_SEPARATOR = 0x800
};

// A new empty menu bar or popup (not owned by a window yet).
GuiMenu* gui_menu_new_bar(void);
GuiMenu* gui_menu_new_popup(void);
// Frees a menu that no window holds (with its popups).
void gui_menu_free(GuiMenu* menu);
// Appends an item (flags GUI_MF_*); GUI_OK, GUI_ERR for a null menu.
int gui_menu_append(GuiMenu* menu, int id, const char* text, int flags);
// Appends popup under text; popup then belongs to menu.  GUI_OK or GUI_ERR.
int gui_menu_append_popup(GuiMenu* menu, GuiMenu* popup, const char* text);
// Inserts an item before the item before_id (searched in menu and its
// popups, depth first).  GUI_OK, GUI_ERR when before_id is not found.
int gui_menu_insert_before(GuiMenu* menu, int before_id, int id, const char* text, int flags);
// Removes the item id (searched as above); GUI_OK or GUI_ERR.
int gui_menu_remove(GuiMenu* menu, int id);
// Checks / enables the item id (searched as above); GUI_OK or GUI_ERR.
int gui_menu_check(GuiMenu* menu, int id, int on);
int gui_menu_enable(GuiMenu* menu, int id, int on);
// State of the item id: GUI_MF_* bits, or -1 when it is not there.
int gui_menu_state(const GuiMenu* menu, int id);
// Copies the item's text (size - 1 bytes at most); its length, -1 when the
// item is not there.
int gui_menu_text(const GuiMenu* menu, int id, char* buf, size_t size);
// Items of the menu itself: their number; the id of item index (0 for a
// popup or separator, -1 out of range); popup index (null when it is none).
int gui_menu_count(const GuiMenu* menu);
int gui_menu_item_id(const GuiMenu* menu, int index);
GuiMenu* gui_menu_popup(const GuiMenu* menu, int index);
// Puts the menu bar on a top-level window (above its client area; the old
// bar is freed).  GUI_OK, GUI_ERR for a bad window or a popup.
int gui_set_menu(GuiWindow* win, GuiMenu* bar);
GuiMenu* gui_get_menu(const GuiWindow* win);
// Chooses the item id as the user would (WM_COMMAND to the holder when it
// is enabled).  GUI_OK, GUI_ERR when not there or grayed.
int gui_menu_choose(GuiMenu* menu, int id);
// Replaces the text of the item id (searched as above; the id, state and
// place stay).  GUI_OK or GUI_ERR.
int gui_menu_set_text(GuiMenu* menu, int id, const char* text);

// ---------------------------------------------------------------------------
// Accelerators
//
// Keys that send WM_COMMAND with an id to a top-level window while the
// keyboard focus is anywhere in it (a dialog, another top-level window,
// does not see them).  A key whose id is an item of the window's menu bar
// belongs to that item: it sends nothing while the item is grayed.  A key
// with an id that no item has sends its command whenever the window's
// accelerators are on.

enum GuiAccelFlags {
    GUI_ACC_VIRTKEY = 0x1, // key is a virtual-key code; else a character
    GUI_ACC_SHIFT = 0x4,   // with Shift (virtual keys only)
    GUI_ACC_CONTROL = 0x8, // with Ctrl (virtual keys only)
    GUI_ACC_ALT = 0x10,    // with Alt (virtual keys only)
};

// One key of an accelerator table.  A character key 1 to 26 is Ctrl and
// the letter ('A' + key - 1) and fires with and without Shift, as the
// character does; other characters fire on their key without modifiers.
struct GuiAccel {
    uint16_t key;  // virtual-key code or character
    uint8_t flags; // GuiAccelFlags
    int16_t id;    // command id sent
};

// Puts the table's keys on win (replacing a table set before); the menu bar
// must be in place first.  GUI_OK, GUI_ERR for a bad window or table.
int gui_set_accelerators(GuiWindow* win, const GuiAccel* table, int count);
// Turns the keys without an item of win off (0) or on again; the keys of
// menu items follow their item's state.
void gui_enable_accelerators(GuiWindow* win, int on);
// The number of distinct key combinations set on win (for tests).
int gui_accelerator_count(const GuiWindow* win);

// Keeps the window from taking the keyboard focus when clicked (on: 0), or
// lets it take it again (1).  A window made by gui_create_window takes it.
void gui_set_focusable(GuiWindow* win, int on);
// Raises a child window above its siblings.
void gui_raise_window(GuiWindow* win);

// ---------------------------------------------------------------------------
// Multiple-document client
//
// The MDI client is a child window of class "MDICLIENT" filling the frame
// below its menu bar, on a QMdiArea; its children are windows of registered
// classes inside sub-windows with a caption and a system menu whose Close
// sends WM_SYSCOMMAND GUI_SC_CLOSE to the child.  Activation between the
// children comes as WM_MDIACTIVATE (see above); losing the application's
// focus is no change of the active child.

// Makes the MDI client of frame (one per frame); its procedure can be
// replaced with gui_set_proc (keys reach it while no child has the focus).
// Null for a bad frame or when it has one already.
GuiWindow* gui_mdi_create_client(GuiWindow* frame);
// The MDI client of a frame or null.
GuiWindow* gui_mdi_client(const GuiWindow* frame);
// Creates a child as gui_create_window does (outer rectangle in the
// client's coordinates); shown unless GUI_WS_VISIBLE is missing.
GuiWindow* gui_mdi_create_child(GuiWindow* client, const char* cls, const char* title,
                                uint32_t style, int x, int y, int width, int height,
                                void* create_param);
// Activates a child (WM_MDIACTIVATE follows); GUI_OK or GUI_ERR.
int gui_mdi_activate(GuiWindow* child);
// The active child or null.
GuiWindow* gui_mdi_active(const GuiWindow* client);
// Next child in activation order; tile; cascade; line the minimised
// children up along the bottom.
void gui_mdi_next(GuiWindow* client);
void gui_mdi_tile(GuiWindow* client);
void gui_mdi_cascade(GuiWindow* client);
void gui_mdi_arrange_icons(GuiWindow* client);
// Maximises a child (gui_show_window with GUI_SW_SHOWMAXIMIZED does the
// same); 1 when a child is maximised.
void gui_mdi_maximize(GuiWindow* child);
int gui_mdi_is_maximized(const GuiWindow* child);
// Background of the client area outside the children.
void gui_mdi_set_background(GuiWindow* client, GdiColour colour);

// ---------------------------------------------------------------------------
// Painting

// Adds a client rectangle (null: all) to the invalid area; a WM_PAINT follows.
void gui_invalidate(GuiWindow* win, const GdiRect* rect);
// Clears the invalid area without painting.
void gui_validate(GuiWindow* win);
// Sends WM_PAINT now when the invalid area is not empty.
void gui_update_window(GuiWindow* win);
// Inside WM_PAINT: the window's DC clipped to the invalid area, whose box is
// stored in update (when not null); the area becomes valid.
GdiDc* gui_begin_paint(GuiWindow* win, GdiRect* update);
// Ends the paint: clip removed, DC flushed (the screen shows it).
void gui_end_paint(GuiWindow* win);
// The invalid area's box (empty when valid); 1 when not empty.
int gui_update_rect(const GuiWindow* win, GdiRect* rect);
// The window's DC.  With GUI_CS_OWNDC or GUI_CS_CLASSDC its state is kept
// between calls; otherwise it is reset to the defaults at each call.
GdiDc* gui_get_dc(GuiWindow* win);
// Flushes the DC so that the screen shows what was drawn.
void gui_release_dc(GuiWindow* win, GdiDc* dc);
// The backing surface (client size).
GdiSurface* gui_surface(GuiWindow* win);
// Grabs what the screen shows of the client area into a new image surface
// (null when the platform cannot grab).  For screenshot tests.
GdiSurface* gui_grab_screen(GuiWindow* win);

// ---------------------------------------------------------------------------
// Input and the rest

// Timers: WM_TIMER with wparam id every ms milliseconds until killed; a new
// ms for a running id restarts it.  1, or 0 for a bad window.
int gui_set_timer(GuiWindow* win, uintptr_t id, int ms);
int gui_kill_timer(GuiWindow* win, uintptr_t id);
// Mouse capture: mouse messages go to win while the capture holds; the
// window losing it gets WM_CAPTURECHANGED.  set returns the previous holder.
GuiWindow* gui_set_capture(GuiWindow* win);
void gui_release_capture(void);
GuiWindow* gui_get_capture(void);
void gui_set_focus(GuiWindow* win);
GuiWindow* gui_focus(void);
void gui_set_cursor(GuiWindow* win, int cursor);
// Scroll bars of windows with GUI_WS_HSCROLL / GUI_WS_VSCROLL.
void gui_set_scroll(GuiWindow* win, int bar, int min, int max, int pos);
int gui_get_scroll_pos(const GuiWindow* win, int bar);
// Range of a bar (0, 0 without one).
void gui_get_scroll_range(const GuiWindow* win, int bar, int* min, int* max);
// Shows or hides a bar (GUI_SB_HORZ / GUI_SB_VERT); the client area grows
// or shrinks by it and WM_SIZE follows.  A window made without the bar's
// style gets the bar on first show.
void gui_show_scroll_bar(GuiWindow* win, int bar, int show);
int gui_scroll_bar_shown(const GuiWindow* win, int bar);
// Custom cursors from our own images: pixels are width x height ARGB
// values (alpha 0 transparent), the hot spot inside.  A cursor id for
// gui_set_cursor (from 1, below the GuiCursor ids), 0 when the image is bad.
int gui_cursor_from_image(const uint32_t* pixels, int width, int height, int hot_x, int hot_y);
// The cursor id last set on the window (GUI_IDC_ARROW when none).
int gui_get_cursor(const GuiWindow* win);
// The system beep (nothing before there is an application).
void gui_beep(void);
// The number of gui_beep calls since the start (for tests).
int gui_beep_count(void);
// State of a key as GetKeyState gives it: bit 0x8000 (the result is then
// negative) while the key is down, bit 0x1 while a toggle key (Caps Lock)
// is on.  Keys and buttons are known from the events our windows received
// and from Qt's modifier and button state; Caps Lock counts as off until a
// window sees it pressed.
int gui_key_state(int vk);

// Key data of WM_KEYDOWN and friends: repeat count 1, scan code, extended
// bit, Alt bit (for WM_SYS*), previous state and transition bits.
intptr_t gui_key_lparam(int scan, int extended, int alt, int previous_down, int up);
// The PC set-1 scan code of a virtual key (0 when unknown); *extended is set
// for the keys of the extended set (arrows, the block above them ...).
int gui_vk_scan_code(int vk, int* extended);

// ---------------------------------------------------------------------------
// Host windows (hosted mode)
//
// A window of a host program, given as its native window id (what the
// window system names it by; QWidget::winId of a host in this process).  A
// window of this process with that id is used as it is, any other is
// wrapped with QWindow::fromWinId (which needs a platform with foreign
// windows, such as xcb; the offscreen platform has none).  Messages to a
// host window arrive there as a GuiHostMessage event (platform/gui/gui_qt.h).
// All of these run on the GUI thread only (GUI_ERR, 0 or null elsewhere).

typedef uintptr_t GuiNativeId;

// Creates a window of the registered class cls with the title (as
// gui_create_window, frameless) inside the host window: its native window
// becomes a child of the host's and covers the host's area; it is shown.
// Null when the class is unknown or the host window is not found.
GuiWindow* gui_create_in_host(const char* cls, const char* title, GuiNativeId host);
// The native id of the host window's outermost ancestor below the desktop
// (the window itself without a parent; a window of another process shows
// no parents); 0 when it is not found.
GuiNativeId gui_host_top(GuiNativeId host);
// Sends message msg with wparam and a copy of text (null: none) to the host
// window and returns when it was handled: GUI_OK, or GUI_ERR when the host
// window is not found.
int gui_host_send(GuiNativeId host, uint32_t msg, uintptr_t wparam, const char* text);
// The same queued: delivered by the event loop later; GUI_OK or GUI_ERR.
int gui_host_post(GuiNativeId host, uint32_t msg, uintptr_t wparam, const char* text);
// Makes the host window the active window; GUI_OK or GUI_ERR.
int gui_host_activate(GuiNativeId host);
