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
    GUI_WM_CANCELMODE = 0x001F,
    GUI_WM_KEYDOWN = 0x0100, // wparam virtual key, lparam key data (gui_key_lparam)
    GUI_WM_KEYUP = 0x0101,
    GUI_WM_CHAR = 0x0102,       // wparam the character (code page byte), lparam key data
    GUI_WM_SYSKEYDOWN = 0x0104, // keys with Alt held, and F10
    GUI_WM_SYSKEYUP = 0x0105,
    GUI_WM_SYSCHAR = 0x0106,
    GUI_WM_TIMER = 0x0113,   // wparam the timer id
    GUI_WM_HSCROLL = 0x0114, // wparam GUI_SB_THUMBPOSITION | pos << 16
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
enum GuiScrollCode { GUI_SB_THUMBPOSITION = 4 };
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
// The system beep (nothing before there is an application).
void gui_beep(void);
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
