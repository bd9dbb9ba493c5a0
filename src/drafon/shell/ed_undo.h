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

#include <cstddef>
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

// The single-object form's data (count -1): the selected objects'
// top-level ancestor, kept untouched outside the drawing, and the copy
// that took its place.
struct UndoSingle {
    ObjRecord* kept; // the untouched ancestor
    ObjRecord* copy; // the copy standing in the drawing
};

// One element of kinds 4, 15, 16, 18 and 28 (and the composites of 11 to
// 13): the kept object and the copy that replaced it.
struct UndoSwap {
    ObjRecord* kept; // the untouched object, outside the drawing
    ObjRecord* copy; // the copy standing in the drawing
};

// Data of kinds 1 and 2 (CUT, COPY).
struct UndoClip {
    void* buffer;       // the new paste buffer (PasteBuffer*), null when the copy failed
    void* previous;     // the paste buffer current before the command, or null
    ObjRecord* ancestor; // the replaced top-level ancestor, or null
    ObjRecord* copy;     // the ancestor's copy standing in the drawing, or null
};

// Data of kind 3 (PASTE): the objects the paste placed.  count is the
// number placed so far (raised by ed_undo_note_placed).
struct UndoPaste {
    int32_t room;        // size of placed
    ObjRecord** placed;  // the placed objects, in order (behind this block)
};

// One row of the part table of kinds 6 and 7.
struct UndoPart {
    ObjRecord* part; // the part
    ObjRecord* prev; // its previous sibling before the command
    ObjRecord* next; // its next sibling before the command
};

// Data of kinds 6 and 7 (COMBINE, CONNECT); count = number of parts.
struct UndoCompose {
    ObjRecord* composite; // the new composite, null until the command made it
    UndoPart* parts;      // count rows (behind this block)
};

// Data of kind 8 (SEPARATE).  count = the members released so far.
struct UndoSeparate {
    ObjRecord* kept;      // the untouched composite, outside the drawing
    ObjRecord* copy;      // its copy, which the command separates
    int32_t room;         // size of released
    ObjRecord** released; // the members put into the drawing
};

// One element of kinds 10 to 13 and 21, 23, 24.
struct UndoObj {
    ObjRecord* obj;  // the object
    ObjRecord* prev; // its previous sibling (21, 23, 24)
    ObjRecord* next; // its next sibling (21, 23, 24)
    ObjRecord* copy; // a COMPOSITE's copy standing in the drawing (11 to 13), else null
    LineRecord line; // its line record before (11, 13)
    FillRecord fill; // its fill record before (12, 13)
    char name[16];   // its name before (10)
};

// Data of kind 13 besides its elements: the editor's text attributes.
struct UndoTextAttrs {
    char face[32];            // ctx->face
    int32_t text_colours[3];  // ctx->text_colours
    uint32_t text_style;      // ctx->text_style
    int32_t text_metrics[3];  // ctx->text_metrics
};

// Data of kind 14 (VIEWPORT).
struct UndoViewport {
    int32_t grid_step[2];  // grid step x, y
    int32_t grid_count[2]; // grid count x, y
    int32_t snap[2];       // snap points x, y
    int32_t design[2];     // design width, height
    uint16_t flags;        // the editor flags
    int32_t dotted_grid;   // the dotted-grid flag
};

// Data of kinds 17, 27 and 30.
struct UndoAnim {
    ObjRecord* kept;     // the selected object's top-level ancestor, untouched
    ObjRecord* copy;     // its copy in the drawing
    ObjRecord* selected; // the selected object (inside kept)
};

// Data of kinds 25, 26 and 29.
struct UndoRootAnim {
    ObjRecord* holder; // a BOX holding the replaced attached record, or null
    ObjRecord* copy;   // the working copy in the ROOT's attached list, or null
};

// Data of kind 5 (RESHAPE).
struct UndoReshape {
    ObjRecord* obj; // the reshaped object
    PointBuf points; // its outline points before (message 67)
};

// Asks for a record of kind for drawing before a command changes it and
// makes the record's copies: non-zero when a record was made, 0 when undo
// is off (ed_undo_depth 0 or less), the kind is outside 1 to 30 or one of
// 19, 20, 22, drawing is not the current one, or memory ran out.  For
// kinds 1, 2, 3, 6, 7, 8, 17, 25 to 27, 29 and 30 the answer is the
// record's data (UndoClip, UndoPaste, UndoCompose, UndoSeparate, UndoAnim,
// UndoRootAnim) for the command to fill in; 1 for the others.  Kind 3
// takes room for the current paste buffer's entries, kind 6 and 7 for the
// selection count; kind 29 the key name in ctx->undo_key.  The
// single-object form (count -1) is made whenever the first selected object
// lies in a composite (kinds 4, 11 to 13, 15, 16, 18, 21, 23, 24, 28).
// Afterwards the list is cut to the -U depth and the change announced
// (ED_N_UNDO: the menu bar's Undo text follows).
intptr_t ed_undo_record(EditorContext* ctx, DrawingRecord* drawing, int kind);

// Edit/Undo (4136), event 51: with undo off or an empty list only the Undo
// text; else the newest record is restored.  2 after kinds 1, 2, 3, 6, 7
// (the Select mode started), 0 otherwise (also when kind 27's script undo
// refused: the record stays).
int ed_undo(EditorContext* ctx, int event);

// Keeps the newest depth records of drawing (none for 0 or less) and
// discards the rest.
void ed_undo_trim(EditorContext* ctx, DrawingRecord* drawing, int depth);

// Discards record (unlinked from the current drawing's list when in it),
// or with null the current drawing's whole list (head cleared).
void ed_undo_free_list(EditorContext* ctx, UndoRecord* record);
// The whole list of drawing (null ignored): the form File and Exit use.
void ed_undo_free_list(DrawingRecord* drawing);

// Discards one unlinked record: destroys what it keeps outside the drawing
// and frees the block.  Null is ignored.
void ed_undo_free(EditorContext* ctx, UndoRecord* record);

// For kind 3 and 8: sets the count of drawing's newest record to n when it
// is of that kind (a paste cut short).
void ed_undo_set_count(EditorContext* ctx, DrawingRecord* drawing, int kind, int n);

// Notes obj as placed by the PASTE (kind 3) or released by the SEPARATE
// (kind 8) in drawing's newest record when it is of that kind, and raises
// its count.  Ignored when the record is full.
void ed_undo_note_placed(DrawingRecord* drawing, int kind, ObjRecord* obj);

// A zeroed record with room for count elements of size bytes behind the
// header; data points behind the header, count is count.  Null when memory
// runs out.
UndoRecord* ed_undo_alloc(std::size_t size, int count, int kind);

// Links record in front of *head.
void ed_undo_push(void** head, UndoRecord* record);

// After a restore: selection bounds, attributes from the selection, the
// selection announced (ED_N_SELECTION), drawing marked modified.
void ed_undo_after_restore(EditorContext* ctx);

// For tests: the number of records discarded since the start.
int ed_undo_discarded(void);
