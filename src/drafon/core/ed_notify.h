// ed_notify: how the editor's state announces that it changed.
//
// The editor's state (the context record, the open drawings, the
// selection, the undo list, the paste buffer, test mode) is changed by
// commands; what shows that state (the menu bar, the toolbox, the window
// titles, the Windows menu) observes it instead of being updated by each
// command.  A change is announced by what changed (EdWhat bits):
//
//   ed_notify(ctx, ED_N_SELECTION);
//
// Observers are called in the order they were registered (ed_observe),
// each with the bits of what changed, and then decide for themselves what
// to show.  Inside a change bracket (ed_change_begin ... ed_change_end,
// nested as deep as commands call each other) announcements are only
// gathered: the outermost ed_change_end delivers them once, their bits
// or-ed, so a command still gives exactly one menu update at its end.
//
// Lifecycle events of a drawing (opened, saving, saved, closing, renamed)
// are announced with ed_announce; a lifecycle observer of SAVING or CLOSING
// may refuse (a non-zero answer), and the save or close then stops: the
// later observers are not asked and ed_announce answers the refusal.
//
// Everything here runs on the user-interface thread.  The observer tables
// are the process's (the editor has one context); they hold at most
// ED_OBSERVERS_MAX entries each.
#pragma once

struct EditorContext;
struct DrawingRecord;

// What changed (bits; or-ed when several changed at once).
enum EdWhat {
    ED_N_SELECTION = 0x1, // the selection (its objects, their number or their bounds)
    ED_N_UNDO = 0x2,      // the current drawing's undo list
    ED_N_PASTE = 0x4,     // the paste buffer
    ED_N_CURRENT = 0x8,   // the current drawing (another one, or none)
    ED_N_MODIFIED = 0x10, // a drawing's modified state
    ED_N_TITLE = 0x20,    // a drawing's name or title
    ED_N_TEST_MODE = 0x40, // test mode went on or off
    ED_N_ANIMATION = 0x80,       // an object's animations, template variables or
                                 // script (what the selected object's items mark)
    ED_N_BEEP = 0x100,         // the current drawing's beep animation (its ROOT's)
    ED_N_PRINT_SCREEN = 0x200, // the current drawing's print-screen animation
    ED_N_FUNCTION_KEYS = 0x400, // the current drawing's function keys
    ED_N_SECURITY = 0x800,     // the current drawing's security animation
    ED_N_VIEW_RECORD = 0x1000  // the current drawing's view record
};

// A drawing's lifecycle events.
enum EdEvent {
    ED_E_OPENED = 1,  // a drawing was read and its window made
    ED_E_SAVING = 2,  // a drawing is about to be written: an observer may refuse
    ED_E_SAVED = 3,   // a drawing was written
    ED_E_CLOSING = 4, // a drawing is about to be closed: an observer may refuse
    ED_E_RENAMED = 5  // a drawing got another name (Save As)
};

enum { ED_OBSERVERS_MAX = 16 };

// An observer of changes: what holds the EdWhat bits that changed.
typedef void (*EdObserver)(EditorContext* ctx, unsigned what, void* data);
// An observer of lifecycle events: 0 lets it go on; non-zero (for SAVING
// and CLOSING) refuses it.  The answer to the other events is ignored.
typedef int (*EdLifecycleObserver)(EditorContext* ctx, int event, DrawingRecord* d, void* data);

// Registers an observer after the ones registered before: 0; 1 when the
// same observer (fn and data) is registered already (nothing changes);
// -1 when fn is null or the table is full.
int ed_observe(EdObserver fn, void* data);
int ed_observe_lifecycle(EdLifecycleObserver fn, void* data);
// Removes every observer of both tables (the editor's end; tests).
void ed_observe_reset(void);

// Announces a change: outside a bracket every observer is called with
// what at once; inside one it is gathered.  Nothing for what 0 or a null
// context.
void ed_notify(EditorContext* ctx, unsigned what);
// Opens a change bracket (nested brackets count).
void ed_change_begin(EditorContext* ctx);
// Closes one: the outermost one delivers what was gathered (once, when
// anything was).  An end without a begin does nothing.
void ed_change_end(EditorContext* ctx);
// The depth of open brackets (0 outside any).
int ed_change_depth(void);

// Announces a lifecycle event of drawing d to the lifecycle observers in
// order: 0 when every one let it go on; else the first refusal (and the
// later observers are not asked).
int ed_announce(EditorContext* ctx, int event, DrawingRecord* d);
