// ed_frame: the editor's window classes, the frame window with its MDI
// client, and the drawing windows (one MDI child per open drawing).
//
// The frame and drawing windows turn window messages into commands and
// mode events.  A drawing window keeps its DrawingRecord in window word 0
// and the EditorContext in word 1; the frame keeps the context in word 1.
// Mouse positions reach the mode as signed device coordinates (a drag left
// of the window gives a negative x, which the modes clamp).
//
// Activation: of two drawing windows at a switch the one gaining
// activation runs the activation steps and the one losing it the
// deactivation steps, so that exactly one open drawing carries the active
// mark (editor state 0x20) and its Windows-menu entry is the checked one.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/gui.h"

struct EditorContext;
struct DrawingRecord;
class QWidget;

// Per-drawing editor state bits (DrawingRecord::editor_state).
enum EdDrawingState : uint32_t {
    ED_D_ACTIVE = 0x20,       // the drawing's window is the active child
    ED_D_INACTIVE = 0x40,     // the drawing's window lost activation
    ED_D_TEST_RUNNING = 0x80, // the animation test runs on the drawing
    ED_D_PACK = 0x100,        // the drawing is a Bundlet (object pack)
    ED_D_PACK_RO = 0x1000,    // the Bundlet was opened read-only
    ED_D_PACK_RW = 0x2000,    // the Bundlet was opened for writing
};

// Mode events the windows send (the ModeEvent codes they use).
enum EdWindowEvent {
    ED_EV_MOUSE_MOVE = 49,
    ED_EV_LEFT_DOWN = 43,
    ED_EV_LEFT_UP = 44,
    ED_EV_RIGHT_DOWN = 45,
    ED_EV_RIGHT_UP = 46,
    ED_EV_KEY = 50,
    ED_EV_ACTIVATE = 51,
    ED_EV_DEACTIVATE = 52,
    ED_EV_REDRAW_FEEDBACK = 55,
    ED_EV_SELECT_SUB = 58,
    ED_EV_PAINT_BEGIN = 59,
    ED_EV_TEST_CYCLE = 105, // Enter in the animation test: one test cycle
};

// The frame's message of a script-editor event (first parameter the event
// code, second the session handle): sed_dispatch_event.
enum { ED_WM_SCRIPT_EVENT = GUI_WM_USER + 1 };

// Registers panclass, viewclass, drwclass and hiddenClass, makes the
// drawing commands' cursors (ed_load_cursors), then registers the controls'
// classes (ed_register_control_classes).  0; -1 when a class
// cannot be registered (a class registered before counts as done).
int ed_register_window_classes(void);
// Registers the dialog controls' window classes.  0 or -1.
int ed_register_control_classes(void);

// Makes the frame: the display system started on this thread, the frame
// drawing (context member 2) with the style flags, its panclass window over
// the whole screen titled title, the MDI client (its procedure subclassed
// by ed_mdiclient_proc), a menu bar with the Windows popup, shown
// maximised; the frame becomes the owner of dialogs and boxes.  0, or -1
// when the window cannot be made.
int ed_create_frame_window(EditorContext* ctx, const char* title, unsigned style);
// The frame's widget (null before ed_create_frame_window or after
// ed_destroy_frame_window); the frame's window and its MDI client.
QWidget* ed_frame_window(void);
GuiWindow* ed_frame_gui_window(void);
GuiWindow* ed_mdi_client(void);
// The Windows popup of the frame's menu bar: one checkable entry per open
// drawing, id = the drawing's window number.
GuiMenu* ed_windows_menu(void);
// Destroys the frame window (the end of a run).
void ed_destroy_frame_window(void);

// Window procedures.
intptr_t ed_frame_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp);
intptr_t ed_mdiclient_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp);
intptr_t ed_drawing_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp);

// Makes the MDI child of drawing (drwclass, titled with the drawing's name,
// both scroll bars hidden, the Close item of its system menu grayed: a
// drawing closes through File/Close) and its DcRecord; the drawing gets the
// next window number, a Windows-menu entry and drawing flag 1 (painted);
// View/Toolbox is checked and the toolbox shown; the context gets
// ED_F_WINDOW_ACTIVE; the window is shown maximised and takes the focus.
// 0, or -1 when the window cannot be made.
int ed_new_drawing_mdi(EditorContext* ctx, DrawingRecord* drawing);
// A new drawing with its window, linked at the head of the open-drawing
// list and made current when none is; null after CANNOT_CREATE_EDIT_WINDOW.
DrawingRecord* ed_add_drawing_window(EditorContext* ctx);
// Sizes the drawing's window: a size other than the MDI client's places
// the window at (0, 0) with that size (1 when the size changed, else 0);
// the client's size maximises it (0 when it is maximised already, else 1).
// 1 when the drawing has no window.
int ed_resize_drawing_window(DrawingRecord* drawing, int width, int height);
// Shows (1) or hides (0) the drawing's window.
void ed_show_drawing(DrawingRecord* drawing, int show);
// Activates the current drawing's window.
void ed_mdi_activate(EditorContext* ctx);
// The drawing window of a drawing, or null.
GuiWindow* ed_drawing_window(const DrawingRecord* drawing);
// Checks the Windows-menu entry of drawing and clears the others.
void ed_select_drawing_item(EditorContext* ctx, DrawingRecord* drawing);
// Destroys the drawing's window and unlinks it from the open-drawing list
// (the drawing record itself stays the caller's); its Windows-menu entry
// goes, the other entries keep their ids.
void ed_destroy_drawing_view(EditorContext* ctx, DrawingRecord* drawing);

// ---- External program (the File menu item 65000) ---------------------------

// Adds item 65000 titled with the task of "sa__lbds.ac" before item 4114 of
// the frame's menu when the AC catalogue holds that file and its task
// loads, and remembers the program named first in the execute clause of
// the task's first table.  Nothing is added otherwise.
void ed_ext_program_menu(GuiWindow* frame);
// The program to start for name: path = "{root}/bin/{name}", argv = {path,
// application directory}.  0, or -1 (nothing to start) when name is not
// one plain path component (empty, "/", "\\", "." or "..").
int ed_ext_program_command(const char* root, const char* name, const char* app_dir,
                           std::string* path, std::vector<std::string>* argv);
// Command 65000: starts the remembered program through the UI driver with
// the argument vector above, never through a shell; nothing without one.
void ed_run_ext_program(void);
// The remembered program name ("" none).  For tests.
const char* ed_ext_program_name(void);
void ed_set_ext_program_name(const char* name);

// ---- Window Size/Position preview ---------------------------------------------

struct TableDesc;

// Shows the preview of a window record: a viewclass window titled
// SIZEWND_TITLE with the style the flags give (8 sizing border, 0x100 or
// 0x200 caption and boxes, 1 caption, 0x400 caption and system menu with
// Close grayed, 0x20 / 0x10 horizontal / vertical bar), placed from x, y,
// width, height in 1/16384 of the driver's screen size with y from the
// bottom (zero width or height: half the screen, a quarter in).  Runs the
// driver's loop until Enter or Escape, the owner disabled meanwhile.
// 1 when the window was made and has been destroyed, 0 when it could not
// be made.
int ed_view_window_run(TableDesc* table, int x, int y, int width, int height, unsigned flags);
// The preview's procedure: keys move and size the window (step 8 with
// Ctrl, else 1); Enter stores the rectangle in the record
// (anim_put_window_rect) and ends, Escape ends.
intptr_t ed_view_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp);
// The preview window while ed_view_window_run runs, else null.
GuiWindow* ed_preview_window(void);

// File/Print Screen (command 4105) as a mode handler: on event 51 the
// current drawing's window is printed (gr_print_window), then the box
// PRINT_SCREEN_COMPLETE captioned "STATUS" (kind 36) when the page was
// printed; a failed print shows ed_print_failed instead, a print already
// running only beeps.  0, so that the previous mode resumes.
int ed_print_screen(EditorContext* ctx, int event);
// The error box of a failed print, naming the cause and the settings file
// (win.ini in the settings directory) whose [windows] device entry chooses
// the printer: PRINT_SCREEN_NOPRINTER (no entry and no system printer;
// says which entry to make for a PDF file), PRINT_SCREEN_BADENTRY (an entry
// with fewer than two commas), PRINT_SCREEN_FAILED (the printer or the PDF
// file failed).
void ed_print_failed(void);
