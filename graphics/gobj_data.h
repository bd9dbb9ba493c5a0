// gobj_data: class data and the first-level class procedures.
//
// Each class keeps its class data in the object block behind the ObjRecord
// header.  This module gives, class by class, the in-memory layout of that
// data, the defaults set on creation (message 1), what destruction frees
// (message 2), the deep copy of message 64, and the stored forms written and
// read with messages 11 and 10 (current form with length words, and the old
// forms of drawings of minor version 2 and below), with the fix-ups applied
// after reading.  Every stored number is little-endian and written field by
// field; no pointer is ever stored.
//
// The first-level procedures handle messages 1, 2, 10, 11 (and 97 for the
// dynamic classes) and pass every other message to the class's second-level
// procedure.  The second-level procedures (drawing, editing, run time) are
// written with their classes; until then they answer with the neutral result
// of their class (geometric classes 0, dynamic classes 1) and handle message
// 64 through gobj_copy_class_data.
#pragma once

#include <cstdint>
#include <cstdio>

#include "graphics/gobj.h"

struct GfsFile;

// Minor version of the stored forms written now.
enum { GOBJ_MINOR_CURRENT = 8 };

// ---------------------------------------------------------------------------
// Class data of the shapes

// BOX: four corners (p0, p1 opposite; p2, p3 the other two) and a rounding.
struct BoxData {
    GobjPoint p[4];   // corners
    int32_t rounding; // corner rounding, 0 square corners
};

// ELLIPSE: fourteen stored i32 words of ellipse geometry.  Reading copies
// words 0..3 (centre and radii as loaded) into the reference box (words
// 8..11) and the rotation (word 13) into word 12.  Angles are 16.16
// fixed-point degrees counter-clockwise from the positive x axis.
enum { ELLIPSE_WORDS = 14 };
enum EllipseKind : int16_t {
    ELLIPSE_FULL = 0,  // the whole ellipse
    ELLIPSE_PIE = 0x1, // a pie
    ELLIPSE_ARC = 0x4, // an arc (drawn as a chord when filled)
};
struct EllipseRec {
    int32_t cx;              // word 0: centre x, logical units
    int32_t cy;              // word 1: centre y
    int32_t rx;              // word 2: radius x (negative: mirrored)
    int32_t ry;              // word 3: radius y (negative: mirrored)
    int32_t start;           // word 4: start angle, 16.16 degrees
    int32_t end;             // word 5: end angle, 16.16 degrees
    int32_t word6;           // word 6: kept as stored
    int16_t kind;            // word 7, low half: EllipseKind
    int16_t kind_spare;      // word 7, high half: kept as stored
    int32_t ref_x;           // word 8: reference box x (centre x as loaded)
    int32_t ref_y;           // word 9: reference box y (centre y as loaded)
    int32_t ref_width;       // word 10: reference box width (radius x as loaded)
    int32_t ref_height;      // word 11: reference box height (radius y as loaded)
    int32_t rotation_loaded; // word 12: the rotation as loaded
    int32_t rotation;        // word 13: rotation in whole degrees, 0 unrotated
};
// The record as its fourteen words and back.
void ellipse_to_words(const EllipseRec* e, int32_t w[ELLIPSE_WORDS]);
void ellipse_from_words(EllipseRec* e, const int32_t w[ELLIPSE_WORDS]);

// POLYGON: point array owned by the object.
struct PolygonData {
    int16_t count;     // number of points
    int16_t flags;     // polygon flags
    GobjPoint* points; // count points, or null
};

// LINE: two points.
struct LineData {
    GobjPoint p[2]; // end points
};

// PARABOLA: three points.
struct ParabolaData {
    GobjPoint p[3]; // defining points
};

// COMPOSITE: the member list and an optional picture cache.
enum { COMPOSITE_F_CACHE = 4 };
struct CompositeData {
    int16_t count;    // member count
    int16_t flags;    // group flags (1 one figure, 4 symbol cache, 0x10 pass attributes)
    ObjRecord* first; // first member (members have the group as parent)
    void* extra;      // optional 28-byte block (sub-code 1281), owned
    void* cache;      // symbol cache (released by the display layer)
};

// TEXT (and the text block of other classes); the first 60 bytes are stored.
struct TextBlock {
    int32_t x;          // anchor x
    int32_t y;          // anchor y
    char face[32];      // font face name
    uint16_t style;     // 0x1 italic, 0x2 underline, 0x20 bold
    int16_t height;     // font height
    int16_t mean_width; // mean character width (2 or more)
    int16_t length;     // text length
    int16_t capacity;   // capacity of the text buffer
    int16_t caret;      // caret position
    int16_t font_word4; // fourth font word
    uint16_t flags;     // text flags (1 input, 2 editing, 0x800 transparent, 0x1000 growable,
                        // 0x8000 in the focus ring)
    int32_t colour;     // text colour value
    void* font;         // font cache entry (not owned, not stored)
    int32_t descent;    // layout state (not stored) ...
    int32_t layout_spare;
    int32_t cursor_dx;
    int32_t cursor_dy;
    int32_t x_offset;
    int32_t y_offset;
    char* text; // capacity + 1 bytes, zero terminated; owned
};

// ROOT; the first 56 bytes (through the 4 spare bytes after the view) are stored.
enum { ROOT_F_ZOOM = 1, ROOT_F_SECURITY = 2 };
struct RootData {
    int32_t screen_width;  // screen width in pixels
    int32_t screen_height; // screen height in pixels
    int32_t ppi_x;         // horizontal pixels per inch
    int32_t ppi_y;         // vertical pixels per inch
    int32_t design_width;  // design width of the drawing
    int32_t design_height; // design height of the drawing
    uint16_t flags;        // ROOT_F_ZOOM (never stored), ROOT_F_SECURITY
    int16_t colour_count;  // colour-table entries
    uint8_t spare1[16];    // kept and stored as they are
    int32_t view_x;        // view offset x
    int32_t view_y;        // view offset y
    uint8_t spare2[4];     // kept and stored as they are
    uint32_t* colours;     // colour_count colour values, owned
    uint8_t spare3[8];     // not stored
    int32_t zoom[4];       // zoom rectangle: width, height, x, y
    uint8_t* security;     // 20-byte security block, owned
};

// LEGEND: frame and label text block are stored, the scale values are not.
struct LegendData {
    int32_t x0, y0, x1, y1; // frame corners
    TextBlock text;          // label text block
    double from;            // scale start value
    double to;              // scale end value
    double major;           // major step
    double minor;           // minor step
    int32_t margin;         // label margin (computed while drawing)
    char format[64];        // label format or date/time picture
    int16_t step_mode;      // 1 value distances, 0 interval counts
    int16_t label_kind;     // 0 number, 1 date/time, 2 label table
    int16_t orientation;    // 0..3, -1 automatic
    char* labels;           // label table (32-character entries), owned (legend_labels_alloc)
    int16_t label_count;    // entries of the label table (0 without one)
};

// TVR: stored as it stands (334 bytes).
struct TvrData {
    int16_t target;    // 1990 target attribute id
    int16_t a1991;     // 1991
    int16_t a1992[2];  // 1992
    char templ[49];    // 1993 template text
    char resolved[49]; // 1994 resolved text
    char a1995[16];    // 1995
    char a1996[8];     // 1996
    char a1997[80];    // 1997
    char a1998[80];    // 1998
    char a1999[16];    // 1999
    char a2000[16];    // 2000
    char a2001[5];     // 2001
    char a2002[6];     // 2002
    char pad;          // stored padding byte
};

// Set by the interchange reader while it imports a file: a TVR's resolved
// text (attribute 1994) then changes only the TVR.  0 otherwise.
extern int gobj_import_running;

// CTOBJ: a value buffer and a list of items.
struct CtObjItem {
    int32_t width;   // value width
    char* value;     // width + 1 bytes, owned
    char kind;       // item kind
    char column[11]; // column field
    CtObjItem* next; // next item
};
struct CtObjData {
    int32_t value_length; // bytes of value
    uint8_t* value;       // value buffer, owned (may be null when the length is 0)
    int32_t item_count;   // items in the list
    CtObjItem* items;     // first item
};

// ---------------------------------------------------------------------------
// Dynamic classes: a small fixed part and the animation block.

// Common head of the dynamic class data (PAINT ... ANTLEG).
struct AnimData {
    int32_t fixed;  // stored fixed part: i32 (PAINT, CHART), i16 flags (BAR ... SYMBOL), none
    uint8_t* block; // animation block (zeroed at creation outside run mode), owned
};
struct RunRow;
struct SymbolRunRow;
// PAINT run-time state (graphics/rtanim.h, graphics/anim_classes.h).
struct PaintData {
    AnimData a;
    int32_t mode;      // 1 colour the parent's fill, 2 its line
    int16_t row_count; // run-time rows
    int16_t current;   // current row, -1 none
    double value;      // last value
    RunRow* rows;      // run-time rows, owned, or null
    uint32_t x_tag;    // TagId of the x position tag, -1 until connected
    uint32_t y_tag;    // TagId of the y position tag
    int32_t step;      // test step counter
};
// BAR run-time state.
struct BarData {
    AnimData a;
    uint16_t options;    // attribute 1650 | 0x500 (bit 0x1 segmented colours)
    double low;          // low end of the scale
    double origin;       // origin of the two-way directions
    double high;         // high end of the scale
    int16_t current;     // current row, -1 none
    int16_t row_count;   // run-time rows
    int16_t direction;   // 0 up, 1 down, 2 left, 3 right, 4 and 5 two-way
    RunRow* rows;        // run-time rows, owned, or null
    double value;        // value, clamped to low..high
    double scale;        // drawing units per value unit
    uint32_t tag[4];     // TagIds of the x, y, width and height tags, -1 until connected
    uint32_t value_tag;  // TagId of the value tag (for re-reads)
    int32_t value_type;  // its tag type
    int32_t step;        // test step counter
};
// MESSAGE run-time state.
struct MessageData {
    AnimData a;
    int16_t text_length; // length of the parent's text at set-up
    int16_t row_count;   // run-time rows
    int16_t current;     // current row, -1 none
    RunRow* rows;        // run-time rows, owned, or null
    char* format;        // format text (a copy of the parent's text), owned, or null
    double selector;     // selector value
    uint32_t colour_tag; // TagId of the text colour tag
    uint32_t back_tag;   // TagId of the background colour tag
    uint32_t blink_tag;  // TagId of the blink tag
    uint32_t tag[4];     // TagIds of the x, y, width and height tags, -1 until connected
    char* run_text;      // the text the MESSAGE last gave its parent, owned, or null
    int32_t step;        // test step counter
};
struct TinputData {
    AnimData a;
    void* rt_buf;
}; // run-time buffer
struct SinputData {
    AnimData a;
};
// SYMBOL run-time state.
struct SymbolData {
    AnimData a;
    int16_t row_count;  // run-time rows
    int16_t current;    // current row, -1 none
    SymbolRunRow* rows; // run-time rows, owned, or null
    double value;       // last value
    uint32_t tag[4];    // TagIds of the x, y, width and height tags
    int32_t step;       // test step counter
};
struct ChartData {
    AnimData a;
    int16_t tag[6];
    uint16_t options;
    void* rt_data;
};
struct PenData {
    AnimData a;
};
// ANTLEG: its run-time state lives in the LEGEND parent; kept here are the
// TagIds of its tags, the legend's label count and label width.
struct AntlegData {
    AnimData a;
    uint32_t from_tag;   // TagId of the from tag
    uint32_t to_tag;     // TagId of the to tag
    uint32_t major_tag;  // TagId of the major-step tag
    uint32_t minor_tag;  // TagId of the minor-step tag
    int32_t label_count; // entries of the legend's label table
    int16_t label_width; // label width of the picture's format, -1 none
};
// RTGBEEP, RTGPRINT: the class data is the block (tag reference, beep state).
struct RtgData {
    uint8_t block[62]; // TagRef at 0; RTGBEEP: i32 beep state at 54, i32 at 58
};

// Attribute descriptor: one attribute of an animation block.
struct AttrDesc {
    int16_t id;     // attribute id; -1 ends a table
    int16_t size;   // size in bytes
    int16_t type;   // 1 i16, 2/3 i32, 4 double+text, 5 tag reference, 6 text, 7/8/9 rows
    int16_t offset; // offset in the block
};

// Layout facts of a dynamic class.
struct AnimClassInfo {
    int16_t type;        // class type id
    int16_t fixed_bytes; // stored fixed part: 4, 2 or 0
    int16_t block_bytes; // block size
    int16_t old_bytes;   // raw bytes of the old stored form
    int16_t rows97;      // rows per list for message 97
};

// The layout facts of a dynamic class type, null for other types.
const AnimClassInfo* gobj_anim_info(int type);
// The animation block of a dynamic object, null when it has none.
uint8_t* gobj_anim_block(ObjRecord* obj);

// Global beep count of RTGBEEP objects.
extern int16_t gobj_beep_count;

// Deep copy of obj's class data into target (the copy's class data, zeroed):
// owned buffers duplicated, COMPOSITE members cloned.  1, or 0 when memory
// runs out (target then owns only what was copied).
int gobj_copy_class_data(DrawingRecord* drawing, ObjRecord* obj, void* target);

// Appends a CTOBJ item with a zeroed value of width + 1 bytes; null when
// memory runs out.
CtObjItem* ctobj_item_new(CtObjData* data, int32_t width);

// Prints the items of a CTOBJ object as one line: per item in order the
// prefix and the item's value in double quotes; then a newline.  0, or -1
// for an object that is not a CTOBJ, a null file or a write error.
int ctobj_print_items(ObjRecord* obj, FILE* file, const char* prefix);

// ---------------------------------------------------------------------------
// First-level procedures (ClassProc); messages 1, 2, 10, 11 (97) here, the
// rest to the second level.
int root_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int box_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int ellipse_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int polygon_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int text_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int composite_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int line_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int parabola_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int paint_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int bar_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int symbol_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int tinput_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int sinput_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int message_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int chart_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int rtgprint_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int rtgbeep_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int antleg_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int pen_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int ctobj_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int dummy_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
// One-level procedures whose storage is handled here; other messages get
// their class's neutral answer until the class is written.
int legend_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int tvr_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
// One-level procedures of other modules (neutral until written): RTGSCREEN
// (stored as its object header alone: reading and writing its empty class
// data succeed) and TSO (forwarded to the script layer's tso_proc, graphics/gupcall.h).  TVO's is
// tvo_class_proc (graphics/tvo.h).
int rtgscreen_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int tso_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);

// Second-level procedures (neutral until their classes are written).
int root_shape_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int box_shape_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int ellipse_shape_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int polygon_shape_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int text_shape_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int composite_shape_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int line_shape_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int parabola_shape_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int paint_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int bar_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int symbol_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int tinput_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int sinput_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int message_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int chart_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int rtgprint_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int rtgbeep_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int antleg_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
int pen_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg);
