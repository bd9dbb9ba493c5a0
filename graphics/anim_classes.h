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

// ---------------------------------------------------------------------------
// Input animations TINPUT (on a TEXT) and SINPUT (a button on any object, or
// a function key on the ROOT): graphics/anim_input.cpp.
//
// tinput_run_proc answers: 4 the TEXT draws; 17 the test step; 53 the
// commit of the typed text; 57 the range check; 64 the copy; 91/92 the
// notices (a value notice with 1 redraws the TEXT); 95/96 the attributes;
// 1028 GOM_INPUT_ECHO (the argument itself is the switch, an integer
// carried in the pointer: 0 (null) echo off, else on; the echo tag is
// subscribed the first time, and when it was subscribed already its value
// is shown at once); 1029 the echo-on word stored through the argument
// (int32_t*); 1053 the argument becomes the window
// entry; other messages 1.
// sinput_run_proc answers: 3 the key binding and hot spot (made once, flag
// 0x4000); 4 the parent draws; 17 the test step; 40, 43, 44, 54, 80, 1032
// the press handling (sinput_press); 64, 91, 92, 95/96 (with the bit ids
// 2088/1532 Alt, 2089/1533 Control, 2090/1529 Shift: "1" or "0"); 1030 the
// value text set (char*), the tag re-acquired; 1031 a pointer to the value
// text stored through the argument (const char**); 1053; other messages 1.
//
// Field codes: TINPUT 2304 value, 2305 x, 2306 width, 2307 y, 2308 height,
// 2309 background colour, 2310 text colour, 2311 echo, 2312 format text,
// 2313 blink; SINPUT 2560 value, 2561 x, 2562 width, 2563 y, 2564 height,
// 2565 blink, 2566 second tag.
//
// Every conversion, parse, write and security decision is a hook's: the
// host hooks of base/host.h and the input entries of GupRuntimeCalls
// (graphics/gupcall.h: input_enter, tag_write_request, input_security_class,
// input_allowed, input_log).  Operator writes fail closed: an object whose
// class name (2021) is not empty and names no class refuses every write;
// only input_allowed's allow answers let a write through; every refusal but
// a commit's silent one (-1) is logged through input_log ("FAILTEXT" for
// TINPUT, "FAILINP" for SINPUT).

int tinput_run_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
int sinput_run_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// Input flags (InputState::flags, graphics/gobj_data.h).
enum InputFlags {
    INPUT_F_LOW = 0x1,       // check the low limit
    INPUT_F_HIGH = 0x2,      // check the high limit
    INPUT_F_HELD = 0x100,    // the object holds its tag for input
    INPUT_F_SECOND = 0x2000, // SINPUT: the second tag is connected
    INPUT_F_PREPARED = 0x4000, // SINPUT: key binding and hot spot made
};

// Security class index values besides an entry's index (>= 0).
enum {
    INPUT_CLASS_NONE = -1,       // no class name: no check
    INPUT_CLASS_UNRESOLVED = -2, // a class name that names no class: every write refused
};

// TINPUT set-up: only on a TEXT parent with a text, which becomes the
// format; the TEXT becomes an input field; limits, picture, security class
// (input_security_class, asked only for a class name), log text; the echo;
// the value tag (numeric kinds), position, colour and blink tags
// subscribed; the TINPUT re-entered into the focus ring.
void tinput_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block);
// SINPUT set-up: the parent's fill and line; window entry, kind, limits,
// class, log text, value text, key code and modifiers; the value tag
// (numeric kinds) and, unless the parent is the ROOT, the position, size
// and blink tags; the second tag.
void sinput_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block);
// The press handling of a button (messages 40, 43, 44, 54, 80, 1032; the
// argument of 43 and 44 a GobjPoint*).  1.
//   kinds 9-15 (text): 43 captures (press_point set); 44 writes the value
//     text when the press and release points both lie in the parent
//     (edges included), 40 without the point test; 1032 releases the
//     capture and writes nothing.
//   kind 17 (momentary 1/0) and 18 (0/1): 43 and 40 write the press value
//     (once while captured: a key repeat writes nothing) and note
//     host_time; 44 and 80 write the release value (44 less than 250 ms
//     after the press first sleeps 250 ms); 1032 after a press writes the
//     release value.  The capture is released in every case.
//   other kinds (a set number): 43 captures; 44 with the point test and 40
//     without it write the typed value.
// Each write is preceded by the security check and followed by the log
// ("UPDINP" / "FAILINP").
int sinput_press(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// The text a TINPUT last gave its TEXT at run time (a value or echo
// notice, a restore), or null when it has given none.  The TEXT measures
// its run-mode bounds by it.
const char* tinput_run_text(ObjRecord* tinput);

// Frees what a TINPUT or SINPUT holds at run time and releases a held tag
// (host_input_release); removes its focus-ring entry, key binding and hot
// spot.  Called by the first-level destroy.
void input_release(DrawingRecord* drawing, ObjRecord* obj);

// The run-time security class table (filled by the run-time host): count
// entries of INPUT_CLASS_ENTRY bytes, each with an i16 log-updates flag and
// an i16 log-failures flag.  null and 0 in this system.
enum {
    INPUT_CLASS_ENTRY = 44,        // bytes of an entry
    INPUT_CLASS_LOG_UPDATES = 40,  // i16: log the operator's writes
    INPUT_CLASS_LOG_FAILURES = 42, // i16: log the failed ones
};
extern uint8_t* input_class_table;
extern int input_class_count;

// The library-wide test-input switch: set by the first TINPUT test start
// of the program, cleared by any TINPUT test end.
extern int gobj_test_input;
// 1 while a TINPUT changes its TEXT's text for the echo (the TEXT tells an
// echo from an edit by it); 1 while a commit passes GOM_FOCUS_RING to the
// parent's scripted object.
extern int tinput_echo_flag;
extern int tinput_commit_flag;

int gobj_test_tinput(DrawingRecord* drawing, ObjRecord* obj, GobjTestRecord* record);
int gobj_test_sinput(DrawingRecord* drawing, ObjRecord* obj, GobjTestRecord* record);

// ---------------------------------------------------------------------------
// RTGSCREEN, RTGPRINT, RTGBEEP: graphics/anim_rtg.cpp.
//
// rtgscreen_proc (graphics/gobj_data.h) handles the notices of the screen
// selection (3584: a window name for a message tag, else an index of the
// run-time window table; the entry found is shown, else the tag gets the
// name shown last back), the window text (3585) and the window on/off
// (3586) of the notice's window entry.
// rtgprint_run_proc: the connect writes 0 to the print tag; a non-zero
// value calls host_print_screen (notice, value).
// rtgbeep_run_proc: 31 GOM_BEEP_CHECK (rtgbeep_check); a value notice
// (counted as 0 unless the window entry has state bit 0x80) starts or ends
// the object's beep: gobj_beep_count counts the beeping objects and
// host_beep_start (window entry, 0) is called when it becomes 1.
// Both: attribute 1352 only (95/96 answer 1, other ids 0); value notices 0;
// other messages 0.
enum {
    RTG_SCREEN_SELECT = 3584, // RTGSCREEN: screen selection
    RTG_SCREEN_TEXT = 3585,   // window text
    RTG_SCREEN_ONOFF = 3586,  // window on/off
    RTG_PRINT_CODE = 3840,    // RTGPRINT's tag
    RTG_BEEP_CODE = 4096,     // RTGBEEP's tag
};

// The name of the window RTGSCREEN showed last (16 characters; empty at
// start).
extern char current_screen_name[17];

// GOM_BEEP_CHECK: reads the beep tag now and converts it by the type its
// subscription gave; a non-zero value while not beeping starts the beep
// (host_beep_start (arg, 0) when the count becomes 1).  0, or -1 when the
// tag is not connected or the read or the conversion fails.
int rtgbeep_check(ObjRecord* rtgbeep, void* arg);

// The first-level read in run mode: RTGPRINT subscribes its tag with 3840;
// RTGBEEP clears its run-time words and subscribes with 4096, keeping the
// type the subscription gives.
void rtg_setup_read(ObjRecord* obj);

// CHART and PEN: graphics/chart.h (chart_setup, pen_setup, gobj_test_chart).
#include "graphics/chart.h"
