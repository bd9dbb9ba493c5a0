// chart: the CHART trend chart and its PEN records at run time and in the
// editor's animation test.
//
// A CHART is attached to a parent whose rectangle frames it.  In run mode
// it keeps, for each of its pens, a history of n + 1 slots (slot 0 the
// newest) along a time axis and draws them as lines, markers, bars or
// labels, with an optional grid and a cursor line.  It is fed either by a
// trigger tag (on each change every pen samples its own value tag) or, when
// the trigger is a message tag, by a chart server whose commands arrive as
// the content of that tag and whose requests are written back into it.
//
// The first-level CHART procedure (graphics/gobj_data.h) keeps the block
// and passes every other message to chart_run_proc:
//   3  GOM_PREPARE     scales and slot positions; in run mode the parent's
//                      rect becomes the chart's hot spot again and, with
//                      run state, the attached objects (the PENs, whose
//                      records the chart holds) are freed; 1
//   4  GOM_DRAW        full drawing (without run state the parent draws); 1
//   8  GOM_SET         sub-code 3080 (0xC08): a PenRecord, of a PEN or a
//                      test trace (owned by the chart from then on, freed
//                      when refused): 1 added, 0 refused
//   17 GOM_UPDATE      the animation test step (gobj_test_chart)
//   43, 45, 47, 54     cursor pick (arg the GobjPoint in drawing units); 1
//   64 GOM_COPY_DATA   the class data and a copy of the block (no run
//                      state); 1, 0 when memory runs out
//   91 GOM_RT_CONNECT  a subscription was made (TagNotice); 1
//   92 GOM_RT_VALUE    a value arrived (TagNotice): 0 nothing to draw, 1
//                      drawn incrementally, 2 full repaint asked for
//   93 GOM_STATIC      -1
//   94 GOM_CHART_OP    a message tag changed its subscription (TagNotice):
//                      the history is requested again; 1
//   95/96              one attribute (graphics/attr.h)
//   other              1
//
// Field codes: 3073 trigger, 3076 colour, 3077 cursor, 3078 grid switch,
// 3082-3085 position and size, 3086 server command, 3087-3089 request tags,
// 3331-3346 pen threshold limits, 3347 and 3348 pen range ends.
//
// Server commands are accepted only from the chart's own trigger tag while
// the chart is server-driven; they are parsed within the bytes received.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "graphics/rtanim.h"

struct DrawingRecord;

// Run flags (ChartRun::flags).
enum ChartFlag {
    CHART_F_CURSOR = 0x1,         // a cursor tag is subscribed
    CHART_F_GRID = 0x2,           // grid shown
    CHART_F_SERVER = 0x4,         // server-driven (the trigger is a message tag)
    CHART_F_PENDING = 0x8,        // values pending write-back
    CHART_F_CURSOR_DRAWN = 0x10,  // cursor line drawn
    CHART_F_NO_INCREMENT = 0x1000 // no incremental drawing
};

// Field codes.
enum ChartField {
    CHART_FIELD_TRIGGER = 3073,
    CHART_FIELD_COLOUR = 3076,
    CHART_FIELD_CURSOR = 3077,
    CHART_FIELD_GRID = 3078,
    CHART_FIELD_X = 3082, // 3082-3085 position and size
    CHART_FIELD_COMMAND = 3086,
    CHART_FIELD_REQ3 = 3087, // 3087-3089 requests 3 to 5
    CHART_FIELD_PEN = 3080,  // GOM_SET sub-code (0xC08) of a PenRecord
    CHART_FIELD_LIMIT = 3331, // 3331-3346 pen thresholds
    CHART_FIELD_LOW = 3347,
    CHART_FIELD_HIGH = 3348,
};

// Server command record: offsets in the received content.
enum {
    CHART_CMD_CODE_AT = 48,  // i32: low 16 bits code, high 16 bits repeat count (1 when 0)
    CHART_CMD_COUNT_AT = 52, // i32 item count, or a double parameter
    CHART_CMD_ITEMS_AT = 56, // first item
    CHART_CMD_ITEM = 52,     // bytes of an item of commands 5 to 9 and 14
    CHART_CMD_ITEM20 = 30,   // bytes of an item of command 20
    CHART_REQUEST_SIZE = 72, // bytes of the request record
    CHART_MAX_SLOTS = 32767, // most slots n
};

// Server requests.
enum ChartRequest {
    CHART_REQ_HISTORY = 1, // history wanted, value the span in seconds
    CHART_REQ_CLOSED = 2,  // the chart was destroyed
};

// The record a PEN hands to its chart (GOM_SET 3080).
struct PenRecord {
    uint32_t value_tag;  // TagId of the value tag
    uint32_t second_tag; // TagId of the write-back tag
    uint32_t low_tag;    // TagId of the low-end tag
    uint32_t high_tag;   // TagId of the high-end tag
    int32_t spare;       // left 0
    int32_t style;       // style word
    char id[16];         // the PEN object's identifier
    double low;          // low end of the range
    double high;         // high end
    int16_t current_row; // -1
    int16_t row_count;   // rows
    RunRow* rows;        // rows (owned), or null
    int16_t value_type;  // tag type of the value tag, -1 none
    int16_t second_type; // tag type of the write-back tag, -1 none
};

// One pen (or test trace) of a chart.
struct ChartPen {
    uint32_t value_tag;  // TagId the pen samples on each trigger
    int16_t value_type;  // its type, -1 none
    uint32_t back_tag;   // write-back TagId
    int16_t back_type;   // its type, -1 none
    uint32_t low_tag;    // range tags (TagIds; 0 none)
    uint32_t high_tag;   //
    int32_t id;          // pen id of the server's commands
    int32_t style;       // bits 0-3 kind, 0x20 bars, 0x40 value labels, 0x80 texts, 8-11 marker, 12-14 joining
    char name[16];       // name (server mode) or the PEN's identifier
    double lower;        // lower end of the value axis
    double upper;        // upper end
    GobjPoint* pos;      // n + 1 slot positions
    uint32_t* colours;   // n + 1 colours
    uint16_t* pflags;    // n + 1 style words given with the values
    double* values;      // n + 1 values
    char (*texts)[16];   // n + 1 texts, or null
    double value_scale;  // pixels per value unit
    int16_t write_index; // -1 scrolling, else the slot the next value fills
    int16_t row_count;   // thresholds
    RunRow* rows;        // thresholds sorted by descending limit, owned, or null
    uint32_t colour;     // default colour
    double test_value;   // test trace: current value
    ChartPen* next;      // next pen
};

// Run state of a chart (ChartData::rt_data).
struct ChartRun {
    int16_t flags;          // ChartFlag
    double span[2];         // horizontal and vertical time span in seconds
    int16_t orientation;    // 0 newest at the bottom, 1 top, 2 right, 3 left
    int16_t interval;       // seconds per slot (1 when 0)
    int16_t grid[2];        // grid intervals across and down
    uint32_t grid_colour;   // grid colour
    ChartPen* pens;         // pen list
    double scale[2];        // pixels per second vertical, horizontal (time axis: per slot)
    double remainder;       // pixel fraction carried between scroll steps
    int16_t pen_count;      // pens
    int16_t n;              // slot count (1..32767)
    int16_t fresh;          // slots gap-filled behind the newest since the last drawing
    int16_t cursor;         // slot under the cursor
    int16_t cursor_type;    // type of the cursor tag
    int16_t trigger_type;   // type of the trigger tag, -1 none
    uint32_t tags[17];      // TagIds by field code 3073 + i (-1 until subscribed)
    FillRecord fill;        // the chart's fill (the parent's)
    LineRecord line;        // the chart's outline
    uint8_t request[CHART_REQUEST_SIZE]; // request record
};

// ---------------------------------------------------------------------------
// Entry points

int chart_run_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// Seconds of a value in a unit: 2 minutes, 3 hours, 4 days, other seconds.
double chart_to_seconds(double value, int unit);

// The slot count of a span at an interval: span / interval clamped to
// 1..32767 (an interval of 0 counts as 1).
int chart_slot_count(double span, int interval);

// Run-mode set-up from the block: nothing without a trigger tag; else the
// parent gets flags 0x100 and 0x8 (and solid fill when it had none), the run
// state is made from the block and the tags are subscribed.  Earlier run
// state is freed first.
void chart_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block);

// The chart's run state, null when it has none.
ChartRun* chart_run_of(ObjRecord* obj);

// Scales, slot count and slot positions of every pen from the parent's
// rectangle (prepare); in run mode the hot spot over the parent.
void chart_compute_scales(DrawingRecord* drawing, ObjRecord* obj);

// Adds a value to a pen: threshold colour, scrolling or the write index,
// texts, the slot's position.  style 0xFFFF keeps the pen's; text may be
// null.  Gap filling: when the style word has 0x1000 and not 0x4000 and the
// write index is below n - 1 (or scrolling), the unused slots (point flags
// 0: reset, or values sent with style 0) between the new value and the last
// used older slot are filled: with that slot's value again when the pen's
// joining is 1 (stepped), else, unless the word has 0x2000, with values
// interpolated linearly towards the new one; the filled slots take the new
// value's style word and are drawn with the next incremental step.
void chart_plot(ChartRun* run, ChartPen* pen, double value, uint32_t colour, const char* text,
                uint16_t style);

// Ends the run state and frees it (history stop, pens); the parent is
// redrawn when it can be.
void chart_stop(DrawingRecord* drawing, ObjRecord* obj);

// Frees every pen of the run state.
void chart_free_traces(ChartRun* run);

// Tells the run-time history service to stop (only with a run-time chart
// link: a server-driven chart sends request 2).
void chart_history_stop(ChartRun* run, int code, int32_t value);

// Frees the run state of a chart (first-level destroy): its hot spot goes
// (with a drawing), request 2 when server-driven, then the pens.
void chart_free(DrawingRecord* drawing, ObjRecord* obj);

// A new pen with n + 1 slots of everything (texts when keep_texts), values
// at lower, write index -1; null when any array cannot be allocated.
ChartPen* chart_pen_new(int n, int keep_texts, double lower, double upper);
void chart_pen_free(ChartPen* pen);

// Appends a pen to the list (positions computed when obj is given).
void chart_add_pen(ChartRun* run, ChartPen* pen);

// The pen with that id, null when none.
ChartPen* chart_pen_by_id(ChartRun* run, int32_t id);

// Applies a server command (content of length bytes, the command record)
// to the run state: items are read only within length, the item count and
// the repeat count bounded by what the content holds.  drawing and obj may
// be null (then nothing is written back or drawn).  Returns 2 when a full
// repaint is asked for, 1 when something changed, 0 otherwise.
int chart_command(DrawingRecord* drawing, ObjRecord* obj, ChartRun* run, const uint8_t* content,
                  size_t length);

// A new, empty run state with n slots (tests, fuzzing); null when memory
// runs out.  Free it with chart_run_free.
ChartRun* chart_run_new(int n);
void chart_run_free(ChartRun* run);

// The text of a value label: "%-lf" with trailing zeros and a trailing point
// removed; out holds 32 bytes.
void chart_label_text(double value, char* out);

// The cursor slot of a value: clamped to 0..n.
int chart_cursor_slot(const ChartRun* run, double value);

// The editor's animation test step of a CHART (message 17).
int gobj_test_chart(DrawingRecord* drawing, ObjRecord* obj, GobjTestRecord* record);

// ---------------------------------------------------------------------------
// PEN

int pen_run_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// Run-mode set-up of a PEN (its parent the CHART): the PenRecord from the
// block handed to the chart (3080), its rows' limit tags subscribed on the
// chart with 3331 on, the range tags with 3347 and 3348.  Nothing when the
// value tag cannot be resolved (unless the chart is server-driven).
void pen_setup(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* block);

// PEN block offsets.
enum {
    PEN_VALUE_TAG = 112,  // TagRef 1352
    PEN_SECOND_TAG = 166, // TagRef 1632
    PEN_STYLE_LOW = 220,  // i32 1711
    PEN_STYLE_MARK = 224, // i32 1700 (x 256)
    PEN_STYLE_8192 = 1316, // i32 1724
    PEN_STYLE_4096 = 1320, // i32 1726
    PEN_LOW = 228,        // double 1510
    PEN_HIGH = 252,       // double 1512
    PEN_LOW_TAG = 276,    // TagRef 1637
    PEN_HIGH_TAG = 330,   // TagRef 1638
    PEN_ROWS = 384,       // 16 rows of 58 bytes: TagRef limit, i32 colour
    PEN_ROW_SIZE = 58,
};

// CHART block offsets.
enum {
    CHART_ORIENTATION = 32, // i16 1607
    CHART_INTERVAL = 36,    // i16 1608
    CHART_GRID_X = 38,      // i16 1613
    CHART_GRID_Y = 40,      // i16 1614
    CHART_GRID_COLOUR = 42, // i16 1612
    CHART_SPAN_UNIT = 48,   // i16 1623
    CHART_INTERVAL_UNIT = 50, // i16 2050
    CHART_SPAN = 52,        // double 1629
    CHART_TRIGGER = 100,    // TagRef 1600
    CHART_CURSOR_TAG = 154, // TagRef 1606
    CHART_COLOUR_TAG = 316, // TagRef 1609
    CHART_GRID_TAG = 370,   // TagRef 1611
    CHART_REQ3_TAG = 424,   // TagRef 1605 (3087)
    CHART_REQ5_TAG = 478,   // TagRef 1603 (3089)
    CHART_REQ4_TAG = 532,   // TagRef 1604 (3088)
    CHART_X_TAG = 640,      // TagRefs 1358, 1359, 1513, 1514
};
