// drw: drawing records.
//
// A DrawingRecord is one drawing in memory: the top-level list of its
// objects (the ROOT first), the facts its file header carries (version,
// stamp, name, design screen size), the display lists through which the
// display system reaches its objects, its drawing surface while it is shown,
// and the state the editor keeps per drawing.  Drawings are created empty
// (drw_new), filled by the drawing-file reader, the interchange reader or the
// editor, emptied by drw_close and freed by drw_free.  A drawing with flag
// 0x40 is a library drawing: it holds a script library, not objects, and is
// closed by the script-library code.
//
// Closing a drawing reaches the script support and the run-time host through
// their registration records (graphics/gupcall.h).
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

struct DcRecord;
struct RedrawBatch;
struct TagSubTable;

// Drawing flags (DrawingRecord::flags).
enum DrwFlags : int16_t {
    DRW_F_PAINTED = 0x1,  // painted: repaints of changed objects and blinking happen
    DRW_F_UNNAMED = 0x4,  // holds objects with an empty id
    DRW_F_ZOOMED = 0x10,  // zoomed view
    DRW_F_DIRECT = 0x20,  // direct drawing: no repaints after changes, no blinking
    DRW_F_LIBRARY = 0x40, // library drawing (a script library)
    DRW_F_SHOWN = 0x80,   // shown
};

// Window flags (DrawingRecord::window_flags).
enum DrwWindowFlags : uint32_t {
    DRW_W_CAPTION = 0x1,          // window style bits: 0x1, 0x8, 0x10, 0x20, 0x100,
    DRW_W_STYLE_MASK = 0xF39,     // 0x200, 0x400, 0x800 (caption, frame, scroll bars ...)
    DRW_W_SCALED = 0x80,          // view scaled to the ROOT / shown at screen size
    DRW_W_MODIFIED = 0x4000,      // modified since load or save
    DRW_W_ACTIVE = 0x8000,        // active
    DRW_W_BLINK_SLOW = 0x10000,   // slow blink phase
    DRW_W_BLINK_FAST = 0x20000,   // fast blink phase
    DRW_W_STORED = 0x40000000,    // carried into the file header
    DRW_W_EDITOR_DEFAULT = 0x309, // a new drawing window of the editor
};

// View record (the 42-byte info block): the drawing or window name from the
// file header and the embedded view.
struct ViewRecord {
    char name[16];    // drawing / window name (file header), zero padded
    uint16_t flags;   // 0x40 view given by the host or a window record, 0x80 screen size
    int32_t x;        // view origin x
    int32_t y;        // view origin y
    int32_t width;    // view width
    int32_t height;   // view height
    uint8_t spare[8]; // unused, zero
};

// One drawing.
struct DrawingRecord {
    DrawingRecord* next;        // next drawing in the editor's list of open drawings
    DrawingRecord* parent;      // drawing given at creation (window parent)
    int32_t object_count;       // number of top-level objects
    uint16_t version;           // (major << 8) + minor of the file read; 0x308 new
    int16_t flags;              // drawing flags (DrwFlags)
    int16_t header_word;        // header word at byte 28 of the file header; 1 new
    int16_t page_count;         // page count (interchange "npages")
    int32_t stamp;              // drawing stamp stored in the file header
    int32_t last_object_number; // highest n of ids "#n"; 1000 new; not stored
    uint32_t editor_state;      // the editor's per-drawing bits
    ViewRecord* info;           // info block / view record, null when the name is empty
    ObjRecord* objects;         // top-level list, ROOT first
    void* current_focus;        // focus-ring entry with the input focus
    void* focus_ring;           // display lists (owned by the display-list module) ...
    void* named_keys;
    void* key_bindings;
    void* hot_spots;
    void* blink_list;
    ObjRecord* captured; // object that captured the mouse
    void* watch_list;
    uint32_t window_flags;     // window flags (DrwWindowFlags)
    char* name;                // name as the editor shows it (editor's)
    char* domain;              // domain of the application (editor's)
    DcRecord* surface;         // drawing surface while shown, else null
    char* path;                // own copy of the path read from, or null
    int32_t design_width;      // design screen width
    int32_t design_height;     // design screen height
    int32_t view_width;        // view width in logical units (editor)
    int32_t view_height;       // view height in logical units (editor)
    void* undo;                // editor's undo records
    int16_t undo_count;        // number of undo records
    int16_t window_number;     // the editor's Windows-menu id of the drawing
    void* script_session;      // editor's open script-editing session
    RedrawBatch* redraw_batch; // RedrawOff / RedrawOn batch, or null
    int32_t file_time;         // modification time of the file read
    // The tag subscription table of the load under way: class procedures
    // subscribe the tags they follow to it while their objects are read
    // (message 10); drw_load delivers the values and frees it.  Null
    // outside a load.
    TagSubTable* load_tags;
};

// A new empty drawing: version 0x308, header word 1, last object number
// 1000; with a parent, the design size of the parent's surface
// (gdraw_screen_size: 640 x 480 without one), else 0 x 0.  Null when memory runs out.
DrawingRecord* drw_new(DrawingRecord* parent);

// Empties the drawing (record kept): host_drawing_closing, then a library
// drawing goes to the script layer's close_library and nothing else
// happens; otherwise the scripts are told (run mode, drawing_closing), the
// background picture goes (with a surface, gr_free_background), the
// run-time host's close_drawing runs, and the display lists, info block and
// every top-level object go; the object count becomes 0.  Null is ignored.
void drw_close(DrawingRecord* drawing);

// drw_close, then frees the record (and its redraw batch).  Null is ignored.
void drw_free(DrawingRecord* drawing);

// Frees the display lists (gr_lists_free, which also stops the blink
// timer), clears the current focus and frees the path copy.
void drw_free_lists(DrawingRecord* drawing);

// Replaces the drawing's path copy; 0, or -1 when memory runs out (the path
// is then empty).
int drw_set_path(DrawingRecord* drawing, const char* path);

// Allocates the info block with the name (first 16 characters); an empty
// name frees it.  0, or -1 when memory runs out.
int drw_set_info_name(DrawingRecord* drawing, const char* name);

// Minor version of the drawing (low byte of its version word), by which
// class procedures choose the stored forms they read; a drawing without
// record (null) counts as current (8).
int drw_minor(const DrawingRecord* drawing);

// The drawing's ROOT (first top-level object) or null.
ObjRecord* drw_root(const DrawingRecord* drawing);
