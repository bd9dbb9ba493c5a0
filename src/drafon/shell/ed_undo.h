// ed_undo: the undo records of the open drawings.
//
// Each open drawing keeps a list of undo records, newest first, whose head
// is the drawing record's undo member (DrawingRecord::undo, with the number
// of records in undo_count).  A command that changes the drawing asks for a
// record of its kind before it changes anything (ed_undo_record).  Records
// are made only for the context's current drawing.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "graphics/drw.h"

struct EditorContext;

// Undo kinds (UndoRecord::kind).  19, 20 and 22 are never recorded.
enum UndoKind {
    UNDO_CUT = 1,
    UNDO_COPY = 2,
    UNDO_PASTE = 3,
    UNDO_ALIGN = 4,
    UNDO_RESHAPE = 5,
    UNDO_COMBINE = 6,
    UNDO_CONNECT = 7,
    UNDO_SEPARATE = 8,
    UNDO_DRAW = 9, // data: the new object (ObjRecord*) in its first slot
    UNDO_OBJECT_NAME = 10,
    UNDO_LINE_STYLE = 11,
    UNDO_FILL_STYLE = 12,
    UNDO_TEXT_ATTRIBUTES = 13,
    UNDO_VIEWPORT = 14,
    UNDO_MOVE = 15,
    UNDO_STRETCH = 16,
    UNDO_ANIMATION = 17,
    UNDO_STRETCHED_MOVE = 18,
    UNDO_DELETE = 21,
    UNDO_MOVE_TO_TOP = 23,
    UNDO_MOVE_TO_BOTTOM = 24,
    UNDO_PRINT_ANIMATION = 25,
    UNDO_BEEP_ANIMATION = 26,
    UNDO_SCRIPT_ANIMATION = 27,
    UNDO_ROTATE = 28,
    UNDO_KEY_ANIMATION = 29,
    UNDO_PEN_ANIMATION = 30,
    UNDO_KIND_MAX = 30,
};

// One undo step: this header, then (as a rule) the kind's data.
struct UndoRecord {
    int32_t kind;      // UndoKind 1 to 30
    int32_t count;     // number of elements, -1 for the single-object form
    void* data;        // the kind's data
    UndoRecord* next;  // the next older record, null for the oldest
};

// The drawing's newest undo record, or null (also for a null drawing).
inline UndoRecord* ed_undo_head(const DrawingRecord* drawing) {
    return drawing ? static_cast<UndoRecord*>(drawing->undo) : nullptr;
}

// Asks for a record of kind for drawing before a command changes it:
// non-zero when a record was made (the pointer to its data for the kinds
// whose data the command fills in later, else 1); 0 when undo is off, the
// kind is outside 1 to 30 or memory ran out.  Until the undo module is in
// place undo is off: always 0.
intptr_t ed_undo_record(EditorContext* ctx, DrawingRecord* drawing, int kind);

