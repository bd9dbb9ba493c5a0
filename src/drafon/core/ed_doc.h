// ed_doc: the editor's open drawings, the current one and their modified
// state.
//
// The open drawings are the context's list (newest first); the current
// drawing is the one whose window is active (or the one a prompt or a
// command works on for a moment).  Both, and a drawing's modified bit
// (DRW_W_MODIFIED of its window flags), are changed here only, and each
// change is announced (ed_notify.h): ED_N_CURRENT when another drawing
// becomes current, ED_N_MODIFIED when a drawing's modified state changes.
// Setting what is already so announces nothing.
//
// Every function accepts a null drawing and then does nothing (the query
// answers 0); with a null context nothing is announced (and the list and
// the current drawing, which are the context's, stay).  User-interface
// thread only.
#pragma once

struct EditorContext;
struct DrawingRecord;
struct ObjRecord;

// Puts d at the head of the open drawings; it becomes current when none
// is.
void ed_doc_add(EditorContext* ctx, DrawingRecord* d);
// Takes d out of the open drawings; when it was current there is none.
void ed_doc_remove(EditorContext* ctx, DrawingRecord* d);
// Makes d (null: none) the current drawing.
void ed_doc_set_current(EditorContext* ctx, DrawingRecord* d);
// d has changes not yet saved (a command changed it).
void ed_doc_set_modified(EditorContext* ctx, DrawingRecord* d);
// d's changes are saved (or discarded): it is not modified.
void ed_doc_clear_modified(EditorContext* ctx, DrawingRecord* d);
// 1 when d is modified, else 0.
int ed_doc_modified(const DrawingRecord* d);

// The top-level ancestor of obj: the outermost composite holding it (obj
// itself at the top level; null for null).
ObjRecord* ed_top_ancestor(ObjRecord* obj);
