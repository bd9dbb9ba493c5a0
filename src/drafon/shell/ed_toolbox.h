// ed_toolbox: the toolbox, a small window at the right edge of the frame
// with one 28 x 28 button per frequent command, three to a row, a caption
// "Tools" and a band at its bottom with the selected tool's name.
//
// Clicking a button sends its command id to the frame as a menu command, so
// a button does what its menu item does.  The dispatch marks the button of
// the command that starts (ed_toolbox_select); the menu wrappers gray and
// check buttons with their items; the modal bracket disables the whole
// toolbox while a modal loop runs.
//
// The toolbox is a child window of class TOOLBOX on the frame, above the
// MDI area, that never takes the focus: a click leaves the frame and the
// drawing window as they were.  It draws its caption itself (active or
// inactive with the frame).  Button bitmaps are Qt resources
// ":/tools/<id>.png": six 28 x 28 images side by side (normal, selected,
// disabled, then the same three checked).
//
// Everything runs on the user-interface thread.  Every operation accepts a
// null record and then does nothing.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"

struct EditorContext;
struct GuiWindow;

// One button.
struct ToolButton {
    GdiSurface* bitmap; // the six images side by side, or null
    int16_t id;         // command id (-1: a row break, no image and no hit)
    int16_t state;      // 0 normal, 1 selected, 2 disabled
    int16_t checked;    // 1: the pressed look of a checked menu item
    char name[41];      // name text (at most 40 characters), "" for none
    GdiRect cell;       // cell in the window's pixels
    ToolButton* next;   // next button
};

// The toolbox (one per process; the window's word 0 points to it).
struct ToolboxRecord {
    ToolButton* first;        // first button
    ToolButton* selected;     // selected button, or null
    ToolButton* before_press; // button selected before the current press, or null
    GdiRect client;           // the buttons' and name band's area, window pixels
    GuiWindow* window;        // the toolbox window
    int16_t pressing;         // the left button went down on it; the mouse is captured
};

enum {
    ED_TOOL_SIZE = 28,       // a button's cell
    ED_TOOL_COUNT = 36,      // buttons of the editor's table
    ED_TOOL_CAPTION = 18,    // height of the caption and of the name band
    ED_TOOL_BORDER = 1,      // the window's frame
    ED_TOOL_SELECT_MSG = 0x401, // WM_USER+1: ed_toolbox_select with wparam
};

// The 36 command ids of the editor's toolbox, in button order.
extern const int16_t ed_toolbox_ids[ED_TOOL_COUNT];
// The name of a tool in a language (ed_menu_language_index), UTF-8; "" for
// a tool without a name or an id without a tool.
const char* ed_toolbox_name(int id, int language);

// Makes the toolbox of frame (hidden) with a button per id: the TOOLBOX
// class on first use, the window at the frame's right edge below the top of
// its MDI area.  The record, or null when the window cannot be made
// (nothing is left behind).
ToolboxRecord* ed_toolbox_create(GuiWindow* frame, int language, const int16_t* ids, int count);
// Places the toolbox at the right edge of the frame's MDI area, just below
// its top (after the frame's size changed).
void ed_toolbox_place(ToolboxRecord* tb);
// The toolbox made last and not destroyed, or null.
ToolboxRecord* ed_toolbox(void);
// The toolbox window's procedure.
intptr_t ed_toolbox_proc(GuiWindow* win, uint32_t msg, uintptr_t wp, intptr_t lp);

// Marks the button of a command that starts: a selected button of another
// id goes back to normal; the button of id (when there is one) becomes the
// selected one and the name band shows its name.  1 with a record, else 0.
int ed_toolbox_select(ToolboxRecord* tb, int id);
// id -1: enables (non-zero) or disables the whole window; else the button's
// state becomes 0 (enable) or 2 (disable), redrawn when it changed.
void ed_toolbox_button_state(ToolboxRecord* tb, int id, int enable);
// Sets the button's checked look, redrawn when it changed.
void ed_toolbox_button_press(ToolboxRecord* tb, int id, int checked);
// Shows without activating, or hides; both set the toolbox-visible flag.
void ed_toolbox_show(ToolboxRecord* tb);
void ed_toolbox_hide(ToolboxRecord* tb);
// 1 while the toolbox is shown.
int ed_toolbox_visible(void);
// Registers the toolbox as an observer of the core (ed_notify.h): a drawing
// opened shows it, the last drawing gone (none current, none open) hides
// it.  Called by ed_init (again: nothing changes).
void ed_toolbox_observe(void);
// Draws the caption active (non-zero) or inactive, as the frame's.
void ed_toolbox_ncactivate(ToolboxRecord* tb, int active);
// Destroys the window, the buttons with their bitmaps and the record.
void ed_toolbox_destroy(ToolboxRecord* tb);
// The button of id, or null.
ToolButton* ed_toolbox_button(ToolboxRecord* tb, int id);
// Hit test at window point (x, y) for the press, drag and release rules: 1
// when a button is (or stays) selected, else 0.
int ed_toolbox_hit_test(ToolboxRecord* tb, int x, int y);

// View/Toolbox (4231), on event 51: a shown toolbox is hidden and 4231
// unchecked, else it is shown and 4231 checked.  0.
int ed_cmd_toolbox(EditorContext* ctx, int event);
// The frame-active flag (the frame is the active window).
int ed_toolbox_global(void);
// Sets the frame-active flag (the frame's activation).
void ed_toolbox_set_frame_active(int active);
