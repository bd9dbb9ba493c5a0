// gr_print: printing what a window shows.
//
// The editor's Print Screen command prints the picture of a drawing window:
// the window's backing image (what it shows, in true colour) is copied and
// printed on the default printer (gr_default_printer, "name,driver,port";
// driver "pdf" writes the PDF file the port names), scaled to the page
// width, in bands of GR_PRINT_BAND device rows.  One print runs at a time in
// the whole program: a request while one runs (from the abort procedure's
// event handling) only beeps.  Everything runs on the calling thread (the
// graphics thread).
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/gui/gui.h"

enum {
    GR_PRINT_BAND = 1200, // device rows of one printed band
    GR_PRINT_TITLE = 100, // characters of the window title naming the document
};

// Results of gr_print_window.
enum GrPrintResult {
    GR_PRINT_OK = 0,    // printed (one page)
    GR_PRINT_NONE = -1, // nothing printed: no window or picture, no printer entry or
                        // one with fewer than two commas, the printer failed
    GR_PRINT_BUSY = 1,  // a print runs already: beeped, nothing else
};

// The bitmap part of one band: source columns and rows of the window's
// picture that cover the band (each device edge divided by the scale and
// rounded to the nearest row).
struct GrPrintBand {
    int32_t src_x;      // first source column
    int32_t src_y;      // first source row (rows top to bottom)
    int32_t src_width;  // source columns
    int32_t src_height; // source rows
    int32_t dst_top;    // first device row of the band within the picture
    int32_t dst_height; // device rows of the band within the picture
};

// The band of device rows [top, top + rows) of a picture width x height
// printed page_width wide (page_width * height / width rows high): 1 and
// *band filled, or 0 when the band misses the picture (or a size is not
// positive).
int gr_print_band(int32_t top, int32_t rows, int32_t page_width, int32_t width, int32_t height,
                  GrPrintBand* band);

// Prints the window's picture (palette: not used, the copy is true colour).
// The document is named after the window title (first 100 characters).
// Between two bands the abort procedure handles the pending events; the busy
// flag is cleared on every path.  A GrPrintResult.
int gr_print_window(GuiWindow* window, void* palette);
// gr_print_window on the printer of an entry "name,driver,port" given by the
// caller instead of the default one (null: the default one).
int gr_print_window_entry(GuiWindow* window, const char* entry);

// The abort procedure of a print: for code 0 the pending events of the
// thread are handled and the answer is 1 (go on); any other code answers 0.
int gr_print_abort_proc(GdiDc* dc, int code);

// 1 while a print runs.
int gr_print_busy(void);
