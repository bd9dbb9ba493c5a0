// ed_context: the graphics editor's one state record and its start-up
// globals.
//
// EditorContext is allocated zeroed by ed_init, reached through ed_context
// and lives until the process ends; it is handed first to every command and
// mode handler.  Each member says what it holds and, where one module keeps
// it, which.  It sits in core/ so that every layer of the editor (core, ui,
// dialogs, shell) may read it; what changes it announces the change through
// ed_notify (core/ed_notify.h).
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

// ModeEvent codes (the frame's ED_EV_* of ed_frame.h are the same numbers).
enum ModeEvent {
    ED_MODE_REPAINT = 4,      // repaint
    ED_MODE_LEFT_DOWN = 43,   // left button down (also left double click)
    ED_MODE_LEFT_UP = 44,     // left button up
    ED_MODE_RIGHT_DOWN = 45,  // right button down (also right double click)
    ED_MODE_RIGHT_UP = 46,    // right button up
    ED_MODE_MOVE = 49,        // mouse move
    ED_MODE_KEY = 50,         // key or character (the context's key record)
    ED_MODE_EXECUTE = 51,     // the command starts, or a mode continues on a newly active window
    ED_MODE_LEAVE = 52,       // another command starts, deactivation, or a repaint begins
    ED_MODE_RESUME = 55,      // the displacing command answered 0, or a repaint ended
    ED_MODE_CTRL_DOWN = 58,   // left button down with Ctrl held
    ED_MODE_SUSPEND = 59,     // a repaint of the current drawing begins (52 follows)
    ED_MODE_TEST_CYCLE = 105, // one animation test cycle
};

// Handler results.
enum EdCommandResult {
    ED_CMD_NOTHING = 0, // nothing lasting; a displaced mode resumes
    ED_CMD_MODE = 1,    // the handler becomes the current mode
    ED_CMD_DONE = 2,    // done; no mode
};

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

enum {
    ED_FIRST_WINDOW_NUMBER = 4800, // the first drawing window's number
    ED_SELECTION_MAX = 16383,      // most selected objects
    ED_FACE_SIZE = 32,             // a font face name with its terminator
    ED_WINDOW_NAME_SIZE = 16,      // the -W window name with its terminator
    ED_MESSAGE_SIZE = 512,         // the library's error text with its terminator
    // Editor flags (EditorContext::flags).
    ED_F_SNAP = 0x4,
    ED_F_GRID = 0x8,
    ED_F_SQUARE_GRID = 0x20,
    ED_F_WINDOW_ACTIVE = 0x1000,
};

// The editor's state.  The open drawings and the current one belong to
// ed_doc (core/ed_doc.h: current is set there only, and so is a drawing's
// modified bit); the selection members to ed_sel, the paste buffer to
// ed_clip; the rest to the module named in its comment.
struct EditorContext {
    DrawingRecord* current;        // the drawing whose window is active, or null (ed_doc)
    DrawingRecord* frame;          // the record made for the frame window (ed_frame)
    DrawingRecord* drawings;       // the open drawings, newest first, at most 20 (ed_doc)
    EdModeHandler mode;            // the current mode, or null (ed_cmd)
    DrawingRecord* bundlet;        // the Bundlet drawing activated or opened last, or null
    int32_t command;               // the command whose handler is the mode (ed_cmd)
    int32_t window_counter;        // the next drawing window's number (ED_FIRST_WINDOW_NUMBER at start)
    TableDesc* table;              // the table of the running animation dialog, or null
    ObjRecord** selection;         // the selected objects (ed_sel)
    ObjRecord* member_context;     // the first member of the composite being selected in, or null
    const char* undo_key;          // the key name an animation's undo record is made for, or null
    EdPoint handles[9];            // the eight handle points and the centre (ed_sel)
    ObjRect selection_rect;        // the bounding rectangle of the selection (ed_sel)
    int16_t selection_count;       // the number of selected objects (ed_sel)
    int16_t selection_capacity;    // the size of the selection array (ed_sel)
    uint16_t selection_flags;      // selection and tracking flags (ed_sel, ed_track)
    void* paste_buffer;            // the paste buffer (ed_clip), or null: Paste is gray
    void* drawn_object;            // the object the draw mode builds, or null (ed_draw)
    FillRecord fill;               // the fill of new objects
    LineRecord line;               // the line of new objects
    char face[ED_FACE_SIZE];       // the font face of new texts
    int32_t text_colours[3];       // the text sample's colours
    uint32_t text_style;           // the text style flags of new texts
    int32_t text_metrics[3];       // the font's selector-10010 value, char width, char height
    char window_name[ED_WINDOW_NAME_SIZE]; // option -W, upper-cased
    PointBuf track;                // rubber-band points, tracker state, handle (ed_track)
    EdMouse mouse;                 // the last mouse position handed to a mode
    KeyEventRecord key;            // the key handed to a mode with event 50
    int32_t grid_step[2];          // grid step x, y (16, 16)
    int32_t grid_count[2];         // grids across and down (0: computed)
    int32_t snap[2];               // snap points per grid step (2, 2)
    int32_t dotted_grid;           // 1 dotted grid, 0 solid
    int32_t handle_size[2];        // the logical size of 10 device pixels
    uint16_t flags;                // ED_F_* (0x24 at start)
    char message[ED_MESSAGE_SIZE]; // the library's last error text
    TaskDesc graph_task;           // the task loaded from graph.ac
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
// The library's message buffer (the context's message once it exists).
extern char* ed_message_buffer;
// Makes domain (cut to 16) the current domain: the drawing directory
// "<app>/<domain>/drw" (the domain lower-cased, resolved case-insensitively
// against existing directories) and ed_domain upper-cased; the library's
// cross-reference domain follows it.
void ed_set_domain(const char* domain);
// Copies src into dst of size bytes, cut to at most max characters; dst is
// always terminated.
void ed_copy_cut(char* dst, size_t size, const char* src, size_t max);
// Set while a tag-definition server session runs (its nested loop runs on
// the user-interface thread): the library's boxes answer without showing.
extern int ed_busy_flag;
// ed_test_mode (graphics/gr_event.h): the animation test mode.
