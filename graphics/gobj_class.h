// gobj_class: the class table and the class-procedure frame.
//
// Every graphic object belongs to one class of a fixed, global table.  The
// class gives the object its name in drawing files, the size of its class
// data, its type id and its class procedure: one function receiving every
// numbered message (GobjMsg) sent to the object.  An object carries its
// procedure (copied at creation) and every sender calls that.  First-level
// procedures (graphics/gobj_data.h) handle storage and ownership and pass the
// rest on to the class's second-level procedure.
//
// This module also fans messages out to attached animation objects, repaints
// objects and rectangles through the display system's off-screen repaint
// (gr_redraw_offscreen), and keeps the redraw batch behind the script
// routines RedrawOff and RedrawOn.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

// One row of the class table.
struct ClassEntry {
    char name[16];       // class name stored ahead of every object in drawing files
    char table_name[16]; // second name of the class (ROOTOBJ, DRWBOX ...), read by nothing
    int16_t data_size;   // documented (32-bit) class-data size in bytes
    int16_t type;        // class type id (GobjType); 0xFFFF in the end row
    ClassProc proc;      // first-level class procedure
    uint16_t mem_size;   // bytes of in-memory class data behind the ObjRecord header
};

// Message numbers (each class procedure documents the argument and result).
enum GobjMsg : int16_t {
    GOM_CREATE = 1,        // set class defaults; non-zero created, 0 refused
    GOM_DESTROY = 2,       // free what the class data owns; 1
    GOM_PREPARE = 3,       // re-derive attribute/font/palette dependent state; 1
    GOM_DRAW = 4,          // draw now (arg: null or update rect); 1
    GOM_ERASE = 5,         // fill the area with the caller's brush; 1
    GOM_OUTLINE = 6,       // outline only (non-null arg: into the current path); 1
    GOM_QUERY = 7,         // read a property (GobjQuery); 0 for an unknown sub-code
    GOM_SET = 8,           // write a property (GobjQuery)
    GOM_BOUNDS = 9,        // bounding rect into an ObjRect; 1
    GOM_READ = 10,         // read class data from a GfsFile; non-zero read
    GOM_WRITE = 11,        // write class data to a GfsFile; non-zero written
    GOM_SET_FILL = 12,     // replace the FillRecord; 1
    GOM_SET_LINE = 13,     // replace the LineRecord; 1
    GOM_END_POINTS = 15,   // first and last defining point (two points); 1
    GOM_PAINT = 16,        // paint pass (arg: update rect); 1
    GOM_UPDATE = 17,       // animation test step (test record); class specific
    GOM_ROTATE = 18,       // rotate (GobjRotateArg); 1
    GOM_UNROTATE = 19,     // drop the transform; 1
    GOM_TEXT_FILL = 20,    // as 12, for TEXT objects
    GOM_TEXT_LINE = 21,    // as 13, for TEXT objects
    GOM_BEEP_STOP = 30,    // RTGBEEP: stop beeping
    GOM_BEEP_CHECK = 31,   // RTGBEEP: read the beep tag now
    GOM_KEY_DOWN = 40,     // a bound key was pressed (key-binding entry)
    GOM_FOCUS = 41,        // focus gained (non-null) or lost (null)
    GOM_NAMED_KEY = 42,    // a named-key entry fired
    GOM_LBUTTON_DOWN = 43, // mouse buttons and moves: arg the point in drawing units
    GOM_LBUTTON_UP = 44,
    GOM_RBUTTON_DOWN = 45,
    GOM_RBUTTON_UP = 46,
    GOM_MBUTTON_DOWN = 47,
    GOM_MBUTTON_UP = 48,
    GOM_MOUSE_MOVE = 49,
    GOM_CHAR = 50,             // a character or named key reached the focus object
    GOM_FOCUS_RING = 53,       // focus-ring pass of the run time
    GOM_CANCEL = 54,           // SINPUT and CHART only
    GOM_WATCH = 56,            // a watch-list entry fired
    GOM_FOCUS_LEAVE = 57,      // run mode: the focus ring moves away
    GOM_SCREEN = 61,           // RTGSCREEN only
    GOM_MOVE = 62,             // move by {i32 dx, dy}; 1
    GOM_RESIZE = 63,           // scale (GobjResizeArg); 1
    GOM_COPY_DATA = 64,        // deep copy of the class data into the target; 1, 0 out of memory
    GOM_REVERSE = 65,          // reverse the defining points
    GOM_SET_POINTS = 66,       // replace the geometry by a point list
    GOM_GET_POINTS = 67,       // fill a point list with the defining points
    GOM_TRACK = 68,            // rubber-band feedback of a point list
    GOM_SET_POINT = 69,        // move one point of a point list
    GOM_START_POINTS = 70,     // start a point list at the first click
    GOM_POINT_COUNT = 71,      // number of defining points
    GOM_APPLY_TRANSFORM = 72,  // bake the transform into the class data
    GOM_KEY_UP = 80,           // a bound key was released (key-binding entry)
    GOM_RT_CONNECT = 91,       // run time: bind the object's tags
    GOM_RT_VALUE = 92,         // run time: a tag value arrived
    GOM_STATIC = 93,           // static-picture query
    GOM_CHART_OP = 94,         // CHART only
    GOM_SET_ATTR = 95,         // set one attribute from text (GobjAttrReq)
    GOM_GET_ATTR = 96,         // get one attribute as text (GobjAttrReq)
    GOM_TEXT = 97,             // next tag text of a dynamic object (GobjTagCursor); 1 or 0
    GOM_DRAWING_RESIZED = 100, // ROOT: window size changed
    GOM_ZOOM = 101,            // ROOT: show {i32 width, height, x, y}, null the whole drawing
    GOM_SCROLL = 102,          // ROOT: set the view offset {i32 x, y}
    GOM_SET_SECURITY = 103,    // ROOT: store (20 bytes) or drop (null) the security block
    GOM_GET_SECURITY = 104,    // ROOT: the security block
    GOM_TSO_RENAMED = 1024,    // scripted objects: drawing renamed
    GOM_TSO_ACTIVATE = 1025,   // scripted objects: activate
    GOM_MOUSE_QUERY = 1026,    // scripted objects: has a GUI sub (10 or 0)
    GOM_TSO_BIND = 1027,       // scripted objects: set drawing and object (arg: the object)
    GOM_INPUT_ECHO = 1028,     // TINPUT: echo on/off
    GOM_INPUT_ECHO_STATE = 1029,
    GOM_SINPUT_SET_TEXT = 1030,
    GOM_SINPUT_GET_TEXT = 1031,
    GOM_MOUSE_CANCEL = 1032,  // run mode: the display lost the mouse
    GOM_ACTIVATION = 1033,    // scripted objects: window focus (1 or 0)
    GOM_TSO_UNLOAD = 1034,    // scripted objects: unload
    GOM_TSO_POINT_END = 1035, // scripted objects: end of pointing
    GOM_SET_RT_WINDOW = 1053, // TINPUT, SINPUT: store the run-time window entry
};

// Argument of messages 7 and 8.
struct GobjQuery {
    int16_t code; // sub-code: type id * 256 + n (COMPOSITE first member 0x500)
    int16_t aux;  // auxiliary: length, index or count out
    void* value;  // the value (pointer or buffer)
};

// Argument of message 18.
struct GobjRotateArg {
    int32_t angle; // whole degrees, positive clockwise
    int32_t cx;    // centre x
    int32_t cy;    // centre y
};

// Argument of message 63.
struct GobjResizeArg {
    int32_t fx; // x factor, 16.16
    int32_t fy; // y factor, 16.16
    int32_t ox; // origin x
    int32_t oy; // origin y
};

// Argument of message 101 (ROOT): the rectangle of the drawing to show, as
// the ROOT keeps it (RootData::zoom); a null argument shows the whole drawing.
struct GobjZoomArg {
    int32_t width;  // width of the shown area, logical units
    int32_t height; // height of the shown area
    int32_t x;      // its first corner x
    int32_t y;      // its first corner y
};

// Argument of messages 95 and 96.
struct GobjAttrReq {
    int16_t id;  // attribute id
    int16_t row; // row (slot) index for list attributes
    void* value; // text, or slot record for list attributes
};

// Cursor of message 97 (position null on the first call).  The procedure
// returns 1 and puts the next non-empty tag text into text, or returns 0 at
// the end (and for an object without animation block).
struct GobjTagCursor {
    int16_t row;          // row index inside a list attribute
    const void* position; // descriptor position; null: start of the class's table
    const char* text;     // out: the tag text found
};

// Redraw batch of a drawing (RedrawOff / RedrawOn).
struct RedrawBatch {
    int32_t count;          // nesting count
    int32_t collected;      // 1 when a rect was collected
    ObjRect rect;           // the collected area
    DrawingRecord* drawing; // owning drawing
};

// The class table: 27 rows then an end row with an empty name, type 0xFFFF.
extern const ClassEntry gobj_class_table[28];

// The row whose name equals the first 16 characters of name; the DUMMY row
// when none matches (null only when the table had no DUMMY row).
const ClassEntry* gobj_class_by_name(const char* name);
// The first row with that type id, null when none (0xFFFF never matches).
const ClassEntry* gobj_class_by_type(int type);
// The class procedure of a row (null for null).
ClassProc gobj_class_proc(const ClassEntry* entry);

// Sends msg to the object's class procedure; 0 for an object without one.
int gobj_send(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// Fan-out: sends msg to every attached object in list order and returns 1;
// 0 when there are none, or for messages 4 and 16 when they are all silent.
int gobj_send_attached(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
// The same in run mode only (0 at once otherwise); after message 3 marks
// obj with 0x400 when a later object overlaps it (gobj_overlap_marking).
int gobj_send_attached_run(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
// 1 when every object of the list from first is of types 25, 22, 23 or 10.
int gobj_attached_silent(const ObjRecord* first);
// Overlap marking of the run time (message 3 fan-out); 0 at start.
extern int gobj_overlap_marking;

// Repaints obj after a change when the drawing is painted (flag 1).
// Flag GOBJ_REDRAW_PREPARE sends message 3 first; GOBJ_REDRAW_BOUNDS
// recomputes the bounds (message 9) with gobj_bounds_recompute set.
enum { GOBJ_REDRAW_PREPARE = 1, GOBJ_REDRAW_BOUNDS = 2 };
void gobj_redraw(DrawingRecord* drawing, ObjRecord* obj, int flags);
// Set while gobj_redraw asks for new bounds (TEXT re-lays out then).
extern int gobj_bounds_recompute;

// Repaints rect now (gr_redraw_offscreen from the ROOT), or collects it
// into the drawing's open redraw batch.  flags: object flags; with 0x400
// every overlapping object repaints (mode 0x1400), else only the ROOT (mode
// 0x1000).
void gobj_invalidate_rect(DrawingRecord* drawing, const ObjRect* rect, uint32_t flags);
// The same request under its other name.
void gobj_redraw_area(DrawingRecord* drawing, const ObjRect* rect, uint32_t flags);

// Redraw batch.  new: 0, or -1 out of memory; free: deletes it.
int gobj_redraw_batch_new(DrawingRecord* drawing);
void gobj_redraw_batch_free(DrawingRecord* drawing);
// The global batching switch (off at start).
void gobj_redraw_batching_on(void);
void gobj_redraw_batching_off(void);
// RedrawOff: returns the new count (0 without a batch record).
int gobj_redraw_off(DrawingRecord* drawing);
// RedrawOn: returns the new count (0 without a batch record).
int gobj_redraw_on(DrawingRecord* drawing);
// Repaints what was collected and ends every nesting level.
void gobj_redraw_flush(DrawingRecord* drawing);

// Procedures without behaviour: return 0 for every message.
int secure_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
int gobj_stub_proc_a(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
int gobj_stub_proc_b(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
