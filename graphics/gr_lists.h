// gr_lists: the display lists of a shown drawing.
//
// Class procedures register their objects in the display lists of the
// DrawingRecord while they prepare for display and remove them when they
// are destroyed; the event handlers (graphics/gr_event.h) consult them.
// Every entry is a heap block added at the head of its list, except in the
// focus ring, which is kept in order (below).  Every list
// operation runs under the drawing lock (gr_lock / gr_unlock); a drawing
// without surface is changed all the same (the lock then does nothing).
//
// Blinking: the blink state lives in the drawing's window flags (0x20000
// fast phase, 0x10000 slow phase); an object blinks by its flags (0x1 with
// the slow phase, 0x2 with the fast phase), and 0x200 marks it hidden by
// the off phase.  The blink timer (gr_start_blink_timer) runs exactly while
// the blink list is not empty.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

struct DrawingRecord;

// Focus ring: the input objects (attached objects) that take the keyboard
// focus, doubly linked, ascending by the 16-byte id of each object's parent
// (compared as bytes); DrawingRecord::current_focus is the entry with the
// focus.  The focus messages go to the parent (the graphic object showing
// the input): 41 with 1 (gained) or 0 (lost).
struct GrFocusEntry {
    ObjRecord* object;  // the input object
    GrFocusEntry* next; // next entry (greater parent id), null at the end
    GrFocusEntry* prev; // previous entry, null at the start
    ObjRecord* parent;  // the object's parent when added (its attached objects
                        // are freed before it, so its destroy finds entries by this)
};

// One entry of the named keys (DrawingRecord::named_keys).
struct GrNamedKey {
    ObjRecord* object; // the object told (message 42)
    char name[16];     // the name, zero padded (empty when none was given)
    int16_t key;       // internal key code
    int16_t value;     // second value, carried for the object
    GrNamedKey* next;  // next entry
};

// One key binding (DrawingRecord::key_bindings).
struct GrKeyBinding {
    ObjRecord* object;  // the object told (messages 40 and 80)
    int16_t key;        // internal key code
    int16_t modifiers;  // negative: any Shift/Ctrl/Alt; else bits 0x38 must match
    GrKeyBinding* next; // next entry
};

// One hot spot (DrawingRecord::hot_spots).  The mouse dispatch tests the
// point against the ObjRect of the object's parent (its host).
struct GrHotSpot {
    ObjRecord* object; // the object told of mouse events
    ObjRect rect;      // the sensitive rectangle as given
    GrHotSpot* next;   // next entry
};

// One watch (DrawingRecord::watch_list).
struct GrWatchEntry {
    ObjRecord* object;   // the object told (message 56)
    int16_t id;          // the watch id
    int16_t short_value; // the short value of the last dispatch
    int32_t value;       // the value of the last dispatch
    GrWatchEntry* next;  // next entry
};

// Adds an entry for the input object to the focus ring (before the first
// entry whose parent id is greater, else at the end).  Then, when the
// current focus is not the first entry: with the drawing active (window
// flag 0x8000) the current focus object's parent gets 41 with 0 and the
// first entry's object's parent 41 with 1; the first entry becomes the
// focus in any case.  0, or -1 without drawing, object or parent, or when
// memory runs out.
int gr_focus_add(DrawingRecord* drawing, ObjRecord* object);
// Unlinks the object's entry; when it had the focus the drawing has none
// afterwards (no message).  0, or -1 when absent.
int gr_focus_remove(DrawingRecord* drawing, ObjRecord* object);
// Removes every entry added for an object of parent (a graphic object being
// destroyed, whose attached objects may be freed already: the entries are
// found by the parent kept in them); the number removed.
int gr_focus_remove_parent(DrawingRecord* drawing, ObjRecord* parent);
// Leaving the focus (when there is one): the parent P of the focused object
// F is asked message 7 with 0x402; in run mode (gr_focus_set: in any mode)
// a non-zero reply sends F message 57 with its entry and asks P 0x409,
// whose 0 reply stops the move (nothing else happens); then P gets 41 with
// 0.  The next (previous) entry, or the first (last) when there is none,
// becomes the focus and its object's parent gets 41 with 1.  An empty ring
// leaves the drawing without focus.
void gr_focus_next(DrawingRecord* drawing);
void gr_focus_prev(DrawingRecord* drawing);
// Gives the focus to the object's entry: nothing when the object has no
// parent or has the focus already; else the focus is left as above, and
// when the object has an entry it becomes the focus and its parent gets 41
// with 1.
void gr_focus_set(DrawingRecord* drawing, ObjRecord* object);
// The focus ring's action: for every entry, the attached objects of its
// object's parent get message 53 with the entry (run mode only).
void gr_focus_ring_notify(DrawingRecord* drawing);
// The focus entry's object's parent, or null without focus.
ObjRecord* gr_focus_parent(const DrawingRecord* drawing);

// Named keys: add (name null or up to 16 characters) gives the entry to the
// run-time host's named_entry_added; 0, or -1 without drawing or object or
// when memory runs out.  Remove takes the object's first entry; 0, or -1
// when absent.
int gr_named_key_add(DrawingRecord* drawing, ObjRecord* object, const char* name, int16_t key,
                     int16_t value);
int gr_named_key_remove(DrawingRecord* drawing, ObjRecord* object);
// Key bindings: 0, or -1 without drawing or object or out of memory;
// remove takes the object's first entry: 0, or -1 when absent.
int gr_keybind_add(DrawingRecord* drawing, ObjRecord* object, int16_t key, int16_t modifiers);
int gr_keybind_remove(DrawingRecord* drawing, ObjRecord* object);
// Hot spots: 0, or -1 without drawing or object (or rect) or out of memory;
// remove takes the object's first entry: 0, or -1 when absent.
int gr_hotspot_add(DrawingRecord* drawing, ObjRecord* object, const ObjRect* rect);
int gr_hotspot_remove(DrawingRecord* drawing, ObjRecord* object);
// Watches: 0, or -1 without drawing or object or out of memory; remove
// takes the first entry with that id: 0, or -1 when absent.
int gr_watch_add(DrawingRecord* drawing, ObjRecord* object, int16_t id);
int gr_watch_remove(DrawingRecord* drawing, int16_t id);

// Pointed-at state of scripted objects (process-wide; the scripted objects
// set it): the object last pointed at by the mouse and its drawing, and the
// object that grabbed the mouse with its drawing (null when none).
extern ObjRecord* gr_pointed_object;
extern DrawingRecord* gr_pointed_drawing;
extern ObjRecord* gr_mouse_grabber;
extern DrawingRecord* gr_grabber_drawing;
// Ends the pointed-at state: a pointed-at object gets message 1035 with the
// point ((0, 0) for null) on its drawing and is forgotten; the drawing of
// the state is cleared in any case.
void drw_end_pointed_at(const GobjPoint* point);

// One entry of the blink list (DrawingRecord::blink_list).
struct GrBlinkEntry {
    ObjRecord* object;  // the blinking object
    int16_t word;       // the value given when it was added
    GrBlinkEntry* next; // next entry
};

// Adds a blink entry for object; starts the blink timer when the list was
// empty.  0, or -1 without drawing or object or when memory runs out.
int gr_blink_add(DrawingRecord* drawing, ObjRecord* object, int16_t word);

// Removes the first entry of object; stops the blink timer when the list
// becomes empty.  0, or -1 when there is none.
int gr_blink_remove(DrawingRecord* drawing, ObjRecord* object);

// One blink step (the blink timer's tick):
//  1. nothing when the lock cannot be taken, the list is empty or the
//     drawing has no objects;
//  2. the fast phase toggles; when it is now set the slow phase toggles
//     too; the tick's mask is 0x2, plus 0x1 when the slow phase toggled;
//  3. every entry whose object has a flag of the mask follows its phase
//     (0x1: slow, else fast): set shows it (clears 0x200), clear hides it
//     (sets 0x200);
//  4. only when the drawing is painted (0x1), not in direct mode (0x20)
//     and the object's rect is visible is it drawn: an object with 0x400 is
//     repainted off-screen over the ROOT (flags 0x1400); else a shown object
//     gets message 16 with no rect, a hidden one message 5 after the erase
//     pen and brush are set up once for a run of erases (brush: the ROOT's
//     fill; pen: solid in the ROOT's fill colour, from a copy of the ROOT's
//     line record, which itself stays as stored).
void gr_blink_tick(DrawingRecord* drawing);

// Frees every display list of the drawing, in this order: key bindings, hot
// spots, named keys (each given to the run-time host's named_entry_dropped
// first), focus ring (the current focus is cleared), watch list, blink list
// (stopping the blink timer when it was not empty); the fields are cleared.
void gr_lists_free(DrawingRecord* drawing);
