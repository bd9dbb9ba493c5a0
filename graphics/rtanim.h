// rtanim: what the output animations (PAINT, BAR, MESSAGE, SYMBOL, ANTLEG)
// share at run time and in the editor's animation test.
//
// An output animation is attached to a parent object and changes the
// parent's look from tag values.  Its attribute block holds up to 16 limit
// rows (a limit that is a tag or a constant, two colours, a blink code);
// its set-up turns the used rows into run-time rows, subscribes every tag
// it follows with a field code (class type * 256 + n) and keeps the rows
// sorted by descending limit.  The run-time host then hands the object a
// TagNotice with GOM_RT_CONNECT (the tag's TagId) and GOM_RT_VALUE (a new
// value); the procedure answers a value notice with 1 (redraw the parent),
// 0 (nothing to redraw) or -1 (field code not handled) and redraws the
// parent itself before it returns.
//
// This module holds the records the host and the procedures exchange, the
// row machinery, the blink setter, the redraw after a notice and the test
// step helpers (message 17).  The class procedures are in anim_paint.cpp
// (PAINT, BAR), anim_output.cpp (MESSAGE, SYMBOL) and anim_legend.cpp
// (ANTLEG); their entry points are declared in graphics/anim_classes.h.
//
// The real-time hooks of base/host.h are empty in every program of this
// system; only the run-time display host (and the tests' run-time host)
// answer them.
#pragma once

#include <cstdint>

#include "base/dtp.h"
#include "graphics/gobj.h"
#include "outside/qvkernel/qvk.h"

struct DrawingRecord;
struct TagRef;

// One entry of the run-time window table (filled by the run-time host).
struct RtWindowEntry {
    char name[16];          // window name
    DrawingRecord* drawing; // the drawing the window shows
    uint16_t state;         // state bits (0x100, 0x400 shown, 0x200 hidden, 2 text differs ...)
    char text[16];          // second text, compared and published by RTGSCREEN
    void* tag_record;       // the window's own tag record (TagId and type), the host's
    DtpSortedTexts objects; // objects sorted by identifier (ANTLEG enters itself)
};

// The window's own tag (RtWindowEntry::tag_record points to one).
struct RtWindowTag {
    uint32_t tag; // its TagId
    int32_t type; // its tag type
};

// The run-time window table of the display (filled by the run-time host;
// null and 0 in this system): RTGSCREEN searches it and shows its entries.
extern RtWindowEntry* rtanim_windows;
extern int rtanim_window_count;

// What the run-time host hands to an animation object with GOM_RT_CONNECT
// (value null) and GOM_RT_VALUE.
struct TagNotice {
    RtWindowEntry* entry; // the display's window entry (null in the editor)
    ObjRecord* obj;       // the animation object
    int32_t field;        // field code the tag was subscribed with
    int32_t type;         // tag type (QVK_DIGITAL ... QVK_BLOCK)
    uint32_t tag;         // the tag's TagId
    RtValueBlock* value;  // the value (GOM_RT_VALUE)
};

// The record of message 17 (the editor's animation test).
struct GobjTestRecord {
    int16_t state; // 0 start, 1 one step, 2 end; a step writes 1 back when the owner must be drawn
    int16_t ch;    // the test character
};

enum GobjTestState {
    GOBJ_TEST_START = 0,
    GOBJ_TEST_STEP = 1,
    GOBJ_TEST_END = 2,
};

// ---------------------------------------------------------------------------
// Limit rows

// The stored limit row inside an attribute block: 66 bytes, read field by
// field with the functions below.
enum {
    LIMIT_ROW_SIZE = 66,    // bytes of one row
    LIMIT_ROW_COLOUR1 = 54, // i32 first colour
    LIMIT_ROW_COLOUR2 = 58, // i32 second colour
    LIMIT_ROW_BLINK = 62,   // i32 blink code (low byte used)
    LIMIT_ROWS = 16,        // rows of PAINT, BAR and MESSAGE
};

// A row as the procedures read it from a block.
struct LimitRow {
    const TagRef* limit; // the limit: a tag (kind 1) or a constant (its text)
    int32_t colour1;     // first colour
    int32_t colour2;     // second colour
    int32_t blink;       // blink code
};

// Row i of the rows starting at rows (a block's attribute 1896).
LimitRow limit_row_at(const uint8_t* rows, int i);
// 1 when row i is in use (its limit's text is not empty).
int limit_row_used(const uint8_t* rows, int i);

// The run-time form of a used row (24 bytes).
struct RunRow {
    double limit;     // limit value
    int32_t colour1;  // first colour (host_map_color)
    int32_t colour2;  // second colour (host_map_color)
    uint8_t blink;    // blink code
    int16_t code;     // field code of the limit tag
    uint16_t tag_lo;  // TagId of the limit tag, low half (0 for a constant)
    uint16_t tag_hi;  // high half
};

// The kernel task number of the run-time task record: 0 in this system;
// the run-time host sets it.
extern int rtanim_task;

// Builds the run-time rows of the 16 rows at rows: a tag limit is
// subscribed with the next field code from base + 1 (a constant row also
// takes a code), read (host_rt_read_anim) and converted; a constant is
// atof of its text; colours through host_map_color; then sorted by
// descending limit.  *out gets the array (null when there are no rows or
// memory runs out: the object then runs without rows).  Returns the row
// count (0 when the allocation failed).
int rtanim_build_rows(RtWindowEntry* entry, ObjRecord* obj, const uint8_t* rows, int base,
                      RunRow** out);

// Subscribes a TagRef with a field code when its text is not empty
// (host_tag_subscribe); its type, or -1 when the text is empty.
int rtanim_subscribe(RtWindowEntry* entry, ObjRecord* obj, const TagRef* ref, int code);

// A limit or setting: a tag (kind 1) is subscribed with code, read and
// converted (left at *value when that fails); a constant is atof of its
// text.  The tag's type is returned (-1 for a constant).
int rtanim_setting(RtWindowEntry* entry, ObjRecord* obj, const TagRef* ref, int code,
                   double* value);

// Reads one tag now (host_rt_read_anim; a message-tag block points at a
// 32-byte buffer of capacity 31) and converts it: 0, or -1 (value kept).
int rtanim_read_double(uint32_t tag, int type, double* value);

// Index of the run-time row with that field code, -1 when none.
int rtanim_row_of_code(const RunRow* rows, int count, int code);

// Sorts rows by descending limit.
void rtanim_sort_rows(RunRow* rows, int count);

// A copy of count rows (null for none, or when memory runs out).
RunRow* rtanim_copy_rows(const RunRow* rows, int count);

// Redraw after a value notice whose result was non-zero: nothing unless
// the drawing is painted, not in direct mode (0x20), anim is not hidden and
// the parent's rectangle is visible; then a parent with flag 0x400 is
// repainted off-screen (gr_redraw_object), any other gets draw.  draw null
// sends the parent message 4 without a rectangle; else draw(drawing, anim)
// is called (BAR and SYMBOL draw themselves).
void rtanim_redraw(DrawingRecord* drawing, ObjRecord* anim, int result,
                   void (*draw)(DrawingRecord* drawing, ObjRecord* anim));

// The window entry of the drawing the run-time host is loading (null
// otherwise, and always in this system); the set-ups of the first-level
// read get it.
extern RtWindowEntry* rtanim_load_entry;

// Run mode: the set-up of an animation just read (PAINT, BAR, MESSAGE,
// SYMBOL, ANTLEG, TINPUT, SINPUT; RTGPRINT and RTGBEEP subscribe their tag;
// nothing for other types) from its block, with rtanim_load_entry.  Called
// by the first-level read.
void rtanim_setup_read(ObjRecord* obj, const uint8_t* block);

// Frees the run-time state a PAINT, BAR, MESSAGE or SYMBOL holds (rows,
// format text); called by the first-level destroy and the test's end.
void rtanim_free(ObjRecord* obj);

// ---------------------------------------------------------------------------
// Helpers of the row tables and the test steps

// Over count rows of the given stride, sorted by descending limit, each
// beginning with a double: the index of the first row whose limit is at or
// below value; count - 1 when none is (also for count 0: -1).
int gobj_limit_index(const void* rows, int count, int stride, double value);

// qsort order of rows beginning with a double, descending: -1 when a's
// double is greater, 0 when equal, 1 when smaller.
int gobj_limit_compare(const void* a, const void* b);
// The same for SYMBOL's run-time rows.
int gobj_symbol_limit_compare(const void* a, const void* b);

// Index of the first of count records (stride bytes apart) whose first i16
// equals key; -1 when none.
int gobj_find_i16_key(const void* records, int count, int stride, int16_t key);

// Copies count packed i16 values from source into every stride-th byte
// position of destination.
void gobj_copy_i16_strided(void* destination, int count, int stride, const int16_t* source);

// Sets an object's blink (0 none, 1 slow, 2 fast; 3 both): from none to a
// value the object joins the drawing's blink list; from a value to none it
// leaves it and its hidden flag 0x200 is cleared; then the flags' low two
// bits become the value.
void gobj_set_blink(DrawingRecord* drawing, ObjRecord* obj, int value);

// Sets the owner TEXT's text to the test character repeated as many times
// as its current text is long, at most 79 (message 8, sub-code 1024).
// owner_data is the owner's class data (unused: the text is asked for by
// message 7).
void gobj_test_fill_owner_text(DrawingRecord* drawing, ObjRecord* owner, void* owner_data,
                               GobjTestRecord* record);

// Sub-codes of a TEXT's text and colour (messages 7 and 8).
enum {
    GOBJ_TEXT_CODE = 1024,   // the text: {1024, length, char** (query) or char* (set)}
    GOBJ_COLOUR_CODE = 1025, // the text colour: value points to an i32
};
// The parent's text through message 7 sub-code 1024: its pointer (null when
// the parent has none or does not answer) and its length in *length.
const char* gobj_text_of(DrawingRecord* drawing, ObjRecord* text_obj, int* length);
// Sets a TEXT's text (message 8 sub-code 1024); the message's result.
int gobj_text_set(DrawingRecord* drawing, ObjRecord* text_obj, const char* text, int length);
// Sets a TEXT's text colour (message 8 sub-code 1025); the message's result.
int gobj_text_set_colour(DrawingRecord* drawing, ObjRecord* text_obj, int32_t colour);
// A colour tag's value notice applied to the parent of the animation obj:
// rtanim_apply_back_colour fills it with the mapped colour (obj's fill record
// carries it), rtanim_apply_text_colour makes it the parent TEXT's colour.
// 1 when applied; 0 when the value does not convert to a colour.
int rtanim_apply_back_colour(DrawingRecord* drawing, ObjRecord* obj, ObjRecord* parent, const TagNotice* notice);
int rtanim_apply_text_colour(DrawingRecord* drawing, ObjRecord* parent, const TagNotice* notice);
