// gr_lists: the display lists of a shown drawing.
//
// Class procedures register their objects in the display lists of the
// DrawingRecord while they prepare for display and remove them when they
// are destroyed; the event handlers (graphics/gr_event.h) consult them.
// Every entry is a heap block added at the head of its list.  Every list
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

// Frees every display list of the drawing (the blink list last, stopping
// the blink timer) and clears the fields.
void gr_lists_free(DrawingRecord* drawing);
