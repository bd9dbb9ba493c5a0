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

#include "platform/gui/gui.h"

struct DrawingRecord;

// The window procedure of "dispclass":
//   WM_PAINT: the drawing's painted flag (0x1) is noted and set; with a
//     DcRecord the update rectangle is taken in logical units, the window
//     validated and gr_ProcessPaint run with it; a drawing painted for the
//     first time then gets host_paint_done; result 0.
//   WM_SIZE: gr_ProcessSize(type, low word, high word of lparam), then the
//     default.
//   WM_TIMER: gr_ProcessTimer; result 0.
//   WM_CLOSE: gr_ProcessClose; result 0.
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
