// ed_paste: the editor's paste buffer.
//
// Cut and Copy (shell/ed_clip) fill a new buffer and make it the context's;
// the undo records of Cut and Copy keep the one before (use_count counts
// them) and put it back when undone.  Making a buffer the context's is
// announced (ED_N_PASTE, core/ed_notify.h): the menu bar's Paste follows.
//
// Every function accepts a null context (and then does nothing, the
// queries answer null).  User-interface thread only.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

struct EditorContext;

// The paste buffer (one block: this header, then the entries).
struct PasteBuffer {
    uint32_t flags;      // PB_F_*
    int32_t use_count;   // Cut and Copy undo records keeping it as their previous buffer
    int32_t count;       // number of entries
    ObjRect rect;        // the selection rectangle at the time of the copy
    ObjRecord** entries; // the buffered objects, in selection order
};

enum {
    PB_F_OWNED = 0x1, // PasteBuffer::flags: the entries are copies that belong to the buffer
    // Bit of the first buffered object's flags: the objects were picked in a
    // Bundlet; while set the editor returns to Paste mode after operations.
    ED_PASTE_PENDING = 0x20,
};

// The current paste buffer, or null.
PasteBuffer* ed_paste_buffer(EditorContext* ctx);
// The first object of the paste buffer (the one that carries
// ED_PASTE_PENDING), or null without buffer or entries.
ObjRecord* ed_paste_first(EditorContext* ctx);
// Makes buffer (null: none) the current paste buffer; announced when it is
// another one.
void ed_paste_set(EditorContext* ctx, PasteBuffer* buffer);
// When *buffer exists and its use count is not above 0: destroys every
// entry (in the current drawing), frees the block and clears *buffer (and
// the current paste buffer when it was that one).
void ed_free_paste_buffer(EditorContext* ctx, PasteBuffer** buffer);
