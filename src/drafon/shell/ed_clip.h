// ed_clip: Delete, Cut, Copy and the Paste mode, and the editor's paste
// buffer.
//
// The paste buffer is the editor's own (not the system clipboard): one
// record per editor (ctx->paste_buffer), shared by all open drawings.  Copy
// and Cut make a new one; with undo on, their undo record keeps the
// previous buffer alive (its use count raised) so that Undo can bring it
// back.  The Paste mode places clones of the buffered objects, any number
// of times, each time with fresh identifiers.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_paste.h"
#include "src/drafon/shell/ed_cmd.h"

struct EditorContext;

// The paste buffer itself (PasteBuffer, PB_F_OWNED, ed_paste_buffer,
// ed_paste_set, ed_free_paste_buffer) is the core's: core/ed_paste.h.

// Edit/Delete Object (4123), event 51 with a non-empty selection: the
// script-session guard (4123) first; undo off: ed_delete_selection(19);
// undo on and members of a composite: COMPDEL when the composite has fewer
// than 2 members, else undo kind 21 (the ancestor replaced by a copy) and
// ed_delete_selection(19); top-level objects: kind 21 and
// ed_delete_selection(51).  0.
int ed_cmd_delete(EditorContext* ctx, int event);

// Edit/Cut (4125), event 51: the guard (4125), ed_cmd_copy(20), then
// ed_delete_selection with 19 (undo off, or members) or 51.  0.
int ed_cmd_cut(EditorContext* ctx, int event);

// Edit/Copy (4124), event 51 from the menu (the guard first), 20 from Cut:
// records kind 2 (or 1 for Cut), makes a new paste buffer of the selection
// and makes it current.  0; -1 when memory ran out (with undo off no paste
// buffer remains) or a Cut would take the only member of a composite.
int ed_cmd_copy(EditorContext* ctx, int event);

// The Paste mode (4126): 51 enters (1 with a paste buffer, else 0); 43
// starts the move tracker with the buffer's rectangle centred on the
// point; 49 moves it; 44 places clones of the entries where it was
// released (undo kind 3 keeps the placed objects).  1 for 43, 44, 49; 0
// for the others.
int ed_cmd_paste(EditorContext* ctx, int event);

// Removes the selected objects from the current drawing: event 51 only
// unlinks them (an undo record or the paste buffer keeps them, their own
// links intact), 19 also destroys them.  Members of a composite leave the
// composite selected; COMPDEL when they would empty it (nothing changed).
// 0; -1 after COMPDEL.
int ed_delete_selection(EditorContext* ctx, int event);

// Unlinks obj from the sibling list *head (the head moves when it was the
// first); obj keeps its own previous and next links.
void ed_unlink_object(ObjRecord** head, ObjRecord* obj);

// Message 8 / 1280 to composite: it takes the chain from first as its
// members (null: none), recounts them and becomes their parent.
void ed_object_link_msg(EditorContext* ctx, ObjRecord* composite, ObjRecord* first);


// Clones obj (gobj_clone), merges the template variables of the clone's
// subtree, and puts the clone in obj's place (ed_undo_relink).  The clone,
// or null (obj stays in place).
ObjRecord* ed_undo_copy_object(EditorContext* ctx, ObjRecord* obj);

// obj takes other's place among its siblings (same parent, previous and
// next, whose links are updated; the top-level head or the composite's
// first member moves when other was the first); other's tag
// cross-references are removed and obj's added.  other keeps its links.
void ed_undo_relink(ObjRecord* obj, ObjRecord* other);

// The top-level ancestor of an object (ed_top_ancestor) is the core's:
// src/drafon/core/ed_doc.h.

// For tests: fails the next n-th gobj_clone made by Paste (1 the next one,
// 0 off).
void ed_clip_fail_clone_at(int n);
