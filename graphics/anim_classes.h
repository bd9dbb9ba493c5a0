// anim_classes: the output animation classes PAINT, BAR, MESSAGE, SYMBOL
// and ANTLEG: their second-level class procedures, set-ups and test steps.
//
// The first-level procedures (graphics/gobj_data.h) store and read the
// attribute block and pass every other message here.  Each procedure
// answers (drawing, object, message, argument):
//   3  GOM_PREPARE    PAINT 1; BAR recomputes its scale; MESSAGE 1; SYMBOL
//                     clears its cached pictures; ANTLEG prepares the
//                     legend's format and label table (below)
//   4  GOM_DRAW       PAINT and MESSAGE: the parent draws (unless hidden);
//                     BAR draws the bar; SYMBOL the current symbol; ANTLEG
//                     forwards to the legend
//   17 GOM_UPDATE     the animation test step (GobjTestRecord, rtanim.h)
//   64 GOM_COPY_DATA  the clone gets its own attribute block, run-time rows
//                     and format text (0 when memory runs out)
//   91 GOM_RT_CONNECT store the TagId of the notice's field (TagNotice)
//   92 GOM_RT_VALUE   the value notice: 1 the parent was changed and is
//                     redrawn, 0 nothing changed, -1 unknown field code
//   93 GOM_STATIC     BAR -1, the others 1
//   95/96             set or get one attribute (graphics/attr.h)
//   other             1; ANTLEG forwards them to the legend
//
// Field codes (class type * 256 + n):
//   PAINT   1536 value, 1537-1552 limit tags, 1553 x, 1554 y
//   BAR     1792 value, 1793-1808 limits, 1809 x, 1810 y, 1811 width,
//           1812 height, 1813 low, 1814 high, 1815 origin
//   MESSAGE 2816 value, 2817-2832 limits, 2833 x, 2834 y, 2835 width,
//           2836 height, 2837 background colour, 2838 text colour,
//           2839 blink, 2840 selector, 2841 format text
//   SYMBOL  2048 value, 2049-2056 limits, 2065 x, 2066 y, 2067 width,
//           2068 height
//   ANTLEG  5123 from, 5124 to, 5125 major step, 5126 minor step,
//           5136 chart message (LegendMessage)
#pragma once

#include <cstdint>

#include "graphics/gobj.h"
#include "graphics/rtanim.h"

struct DrawingRecord;

// ---------------------------------------------------------------------------
// Second-level procedures
int paint_run_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
int bar_run_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
int message_run_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
int symbol_run_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
int antleg_run_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// ---------------------------------------------------------------------------
// Set-ups: build the run-time state from the attribute block and subscribe
// the tags.  entry: the run-time window entry, null in the editor's test.
// Earlier run-time state of the object is freed first.

// PAINT: copies the parent's fill and line, mode 1 (fill) when the parent
// is filled else 2 (line); subscribes the value and position tags; rows.
void paint_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block);
// BAR: a parent without fill gets solid fill; low, high, origin; direction;
// options | 0x500; rows; position and size tags; then the scale.
void bar_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block);
// MESSAGE: only on a TEXT parent with a text, which becomes the format
// (with a connected value tag the parent's text is emptied); solid fill;
// rows; blink 1522; colour, blink, position and selector tags.
void message_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block);
// SYMBOL: the parent is marked symbol-driven (flag 8); every row whose limit
// and symbol name are set and whose symbol the symbol library holds; a
// missing symbol is reported once per row (host_report_error "NOSYMB").
void symbol_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block);
// ANTLEG: writes the block's scale, kinds and format into the LEGEND parent
// (flag 0x100) and subscribes its tags; enters itself into the window
// entry's object list.
void antleg_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block);

// ---------------------------------------------------------------------------
// Test steps (message 17), each with its class

int gobj_test_paint(DrawingRecord* drawing, ObjRecord* obj, GobjTestRecord* record);
int gobj_test_bar(DrawingRecord* drawing, ObjRecord* obj, GobjTestRecord* record);
int gobj_test_message(DrawingRecord* drawing, ObjRecord* obj, GobjTestRecord* record);
int gobj_test_symbol(DrawingRecord* drawing, ObjRecord* obj, GobjTestRecord* record);
int gobj_test_antleg(DrawingRecord* drawing, ObjRecord* obj, GobjTestRecord* record);

// ---------------------------------------------------------------------------
// MESSAGE

// The text the MESSAGE last gave its TEXT parent at run time (after a value
// notice of 2816), or null when it has given none.  The TEXT measures its
// text by it.
const char* message_run_text(ObjRecord* message);

// ---------------------------------------------------------------------------
// SYMBOL's symbol library

// The symbol library drawing whose top-level objects SYMBOL rows name
// (library-wide; null: none, every symbol is missing).
void symbol_set_library(DrawingRecord* library);
DrawingRecord* symbol_library(void);
// Loads "<dir>/drw/symbols.g" (dir: the SHARED domain's directory) as the
// symbol library for the editor's test mode (a library already loaded is
// freed).  0, or the drawing load's negative result (no library then).
int symbol_load_library(const char* dir);
// Frees the loaded library (one set by symbol_set_library is the caller's).
void symbol_free_library(void);

// The run-time form of a used SYMBOL row.
struct SymbolRunRow {
    double limit;      // limit value
    char name[16];     // symbol name
    ObjRecord* symbol; // the symbol object of the library
    void* picture;     // cached picture, null when none
    int16_t blink;     // blink code
    int16_t flags;     // 1 symbol found, 4 it is a static picture
    int16_t code;      // field code
    uint16_t tag_lo;   // TagId of the limit tag, low half
    uint16_t tag_hi;   // high half
};

// ---------------------------------------------------------------------------
// ANTLEG

// Kinds of a LegendMessage.  The value of notice 5136 points to the
// message's LEGEND_MSG_SIZE bytes (the host's, not a plain RtValueBlock).
enum LegendMessageKind {
    LEGEND_MSG_REDRAW = 15,  // redraw the legend
    LEGEND_MSG_SCALE = 16,   // new scale
    LEGEND_MSG_LABEL = 17,   // one label text
    LEGEND_MSG_FORMAT = 18,  // new format
    LEGEND_MSG_RESTORE = 19, // the saved format again
};
// Offsets within a LegendMessage value.
enum {
    LEGEND_MSG_KIND_AT = 48,  // i32 kind
    LEGEND_MSG_TO_AT = 52,    // kind 16: double to, from at 60, major at 68, minor at 76
    LEGEND_MSG_MODE_AT = 84,  // kind 16: i16 step mode (-1 keep), i16 label kind at 86
    LEGEND_MSG_INDEX_AT = 52, // kind 17: i16 index
    LEGEND_MSG_TEXT_AT = 54,  // kinds 17 and 18: char[32]
    LEGEND_MSG_SIZE = 88,     // bytes of the largest message
};

// Applies a LegendMessage (bytes) to the ANTLEG's legend.
void antleg_apply_message(DrawingRecord* drawing, ObjRecord* antleg, const uint8_t* message);

// The label count N: step mode 1 trunc((to - from) / major + 1), else
// trunc(major + 1); 0 for a zero or non-finite divisor or result below 0,
// at most 32767.
int antleg_label_count(double from, double to, double major, int step_mode);

// Turns a picture (at most 32 characters) into a format: a text beginning
// with '%' is kept (result -1); else w X's before and d after a '.' give
// "%<w+d+1 or w>.<d>lf" (width w) and an empty picture "%3.0lf" (width 4).
// out holds 32 bytes.  Returns the width.
int antleg_picture_format(const char* picture, char* out);

// The label width the last picture gave (-1 none).
int antleg_label_width(ObjRecord* antleg);
// Frees the label table the ANTLEG made for its legend (first-level
// destroy).
void antleg_release(DrawingRecord* drawing, ObjRecord* antleg);
