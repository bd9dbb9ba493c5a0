// ed_context: the graphics editor's one state record and its start-up
// globals.
//
// EditorContext is allocated zeroed by ed_init, reached through ed_context
// and lives until the process ends; it is handed first to every command and
// mode handler.  Its members are in the order the editor's modules know
// them by; each says which module keeps it.
//
// Everything here is read and written on the user-interface thread only.
#pragma once

#include <cstdint>

#include "cfgdb/ac_desc.h"
#include "graphics/gobj.h"

struct DrawingRecord;
struct TableDesc;
struct ObjRecord;
struct EditorContext;

// A mode or command handler: (context, ModeEvent code) -> 0, 1 or 2.
typedef int (*EdModeHandler)(EditorContext* ctx, int event);

// A point of the selection handles.
struct EdPoint {
    int32_t x; // x, logical units
    int32_t y; // y, logical units
};

// A mouse position in device units.
struct EdMouse {
    int16_t x; // x
    int16_t y; // y
};

// The key a drawing window hands to the current mode with event 50.
struct KeyEventRecord {
    int32_t kind;      // 2 for a key
    int32_t modifiers; // 8 Shift, 0x10 Ctrl
    int32_t scan;      // scan code
    int32_t code;      // mapped code: 5, 15, 19, 20, 21, 23, 27
    int32_t vk;        // virtual key
};

// Counters of the tracking loops.
struct EdTrackCounters {
    int16_t a, b, c; // loop counters
    int32_t d;       // state word
    int32_t e;       // signed state word
};

enum {
    ED_FIRST_WINDOW_NUMBER = 4800, // member 7 at start
    ED_SELECTION_MAX = 16383,      // most selected objects
    ED_FACE_SIZE = 32,             // member 21
    ED_WINDOW_NAME_SIZE = 16,      // member 25
    ED_MESSAGE_SIZE = 512,         // member 36
    // Editor flags (member 35).
    ED_F_SNAP = 0x4,
    ED_F_GRID = 0x8,
    ED_F_SQUARE_GRID = 0x20,
    ED_F_WINDOW_ACTIVE = 0x1000,
};

struct EditorContext {
    DrawingRecord* current;        // 1 the drawing whose window is active, or null
    DrawingRecord* frame;          // 2 the record made for the frame window
    DrawingRecord* drawings;       // 3 open drawings, newest first (at most 20)
    EdModeHandler mode;            // 4 the current mode, or null
    DrawingRecord* pack;           // 5 the Bundlet drawing activated or opened last
    int32_t command;               // 6 the command whose handler is the mode
    int32_t window_counter;        // 7 next window number (4800 at start)
    TableDesc* table;              // 8 table of the running animation dialog, or null
    ObjRecord** selection;         // 9 the selected objects
    ObjRecord* member_context;     // 10 first member of the composite being selected in
    void* undo_name;               // 11 function-key record for the undo creator
    EdPoint handles[9];            // 12 eight handle points and the centre
    ObjRect selection_rect;        // 13 bounding rectangle of the selection
    int16_t selection_count;       // 14 number of selected objects
    int16_t selection_capacity;    // 15 size of the selection array
    uint16_t selection_flags;      // 16 selection and tracking flags
    void* paste_buffer;            // 17 the editor's paste buffer
    void* drawn_object;            // 18 the object the draw mode builds
    FillRecord fill;               // 19 fill of new objects
    LineRecord line;               // 20 line of new objects
    char face[ED_FACE_SIZE];       // 21 font face of new texts
    int32_t text_colours[3];       // 22 text sample colours
    uint32_t text_style;           // 23 text style flags
    int32_t text_metrics[3];       // 24 selector-10010 value, char width, char height
    char window_name[ED_WINDOW_NAME_SIZE]; // 25 option -W, upper-cased
    PointBuf track;                // 26 rubber-band points, tracker state, handle (ed_track)
    EdTrackCounters track_counters; // 27 tracking loop state
    EdMouse mouse;                 // 28 last mouse position handed to a mode
    KeyEventRecord key;            // 29 key handed with event 50
    int32_t grid_step[2];          // 30 grid step x, y (16, 16)
    int32_t grid_count[2];         // 31 grids across and down (0: computed)
    int32_t snap[2];               // 32 snap points per grid step (2, 2)
    int32_t dotted_grid;           // 33 1 dotted, 0 solid
    int32_t handle_size[2];        // 34 logical size of 10 device pixels
    uint16_t flags;                // 35 ED_F_* (0x24 at start)
    char message[ED_MESSAGE_SIZE]; // 36 the library's last error text
    TaskDesc graph_task;           // 37 the task loaded from graph.ac
};

// The one context (null before ed_init).
extern EditorContext* ed_context;

// ---- Start-up globals ----------------------------------------------------------

enum {
    ED_DIR_SIZE = 128,    // installation root, application directory, log path
    ED_DOMAIN_SIZE = 18,  // the domain as given (17 characters)
    ED_DOMAIN_KEEP = 16,  // the current domain's width (the cross-reference domain)
    ED_DRAWDIR_SIZE = 160, // drawing directory
};

extern char ed_root_dir[ED_DIR_SIZE];       // installation root ("/qvroot", QVROOT, -P)
extern char ed_app_dir[ED_DIR_SIZE];        // application directory (QVAPP, -A)
extern char ed_domain[ED_DOMAIN_SIZE];      // current domain, upper-cased ("USER", -N)
extern char ed_drawing_dir[ED_DRAWDIR_SIZE]; // "<app>/<domain>/drw"
extern char ed_log_path[ED_DIR_SIZE];       // option -L made absolute; nothing reads it
extern char ed_startup_file[ED_DIR_SIZE];   // file to open, lower-cased; "" for none
extern int ed_undo_depth;                   // 1; option -U (0 undo off)
extern int ed_keep_aspect;                  // 0; 1 with option -F
extern int ed_version_option;               // option -V as a number; nothing reads it
// The library's message buffer (member 36 of the context once it exists).
extern char* ed_message_buffer;
// Set while a tag-definition server session runs (its nested loop runs on
// the user-interface thread): the library's boxes answer without showing.
extern int ed_busy_flag;
// ed_test_mode (graphics/gr_event.h): the animation test mode.
