// ed_doc: the open drawings, the current one, the modified state (see
// ed_doc.h).
#include "src/drafon/core/ed_doc.h"

#include <cstdint>

#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_notify.h"

// With no current drawing, d becomes current through ed_doc_set_current, which announces
// ED_N_CURRENT; otherwise the list grows without an announcement.
void ed_doc_add(EditorContext* ctx, DrawingRecord* d) {
    if (!ctx || !d)
        return;
    d->next = ctx->drawings;
    ctx->drawings = d;
    if (!ctx->current)
        ed_doc_set_current(ctx, d);
}

void ed_doc_remove(EditorContext* ctx, DrawingRecord* d) {
    if (!ctx || !d)
        return;
    // p walks the links themselves, so the head and a later record are unlinked by the same store;
    // a d that is not listed leaves the list as it is.
    for (DrawingRecord** p = &ctx->drawings; *p; p = &(*p)->next)
        if (*p == d) {
            *p = d->next;
            break;
        }
    d->next = nullptr;
    if (ctx->current == d)
        ed_doc_set_current(ctx, nullptr);
}

void ed_doc_set_current(EditorContext* ctx, DrawingRecord* d) {
    if (!ctx || ctx->current == d)
        return;
    // Stored before the announcement, so an observer already finds the new drawing in
    // ctx->current.
    ctx->current = d;
    ed_notify(ctx, ED_N_CURRENT);
}

void ed_doc_set_modified(EditorContext* ctx, DrawingRecord* d) {
    if (!d || (d->window_flags & DRW_W_MODIFIED))
        return;
    d->window_flags |= DRW_W_MODIFIED;
    ed_notify(ctx, ED_N_MODIFIED);
}

void ed_doc_clear_modified(EditorContext* ctx, DrawingRecord* d) {
    if (!d || !(d->window_flags & DRW_W_MODIFIED))
        return;
    d->window_flags &= ~(uint32_t)DRW_W_MODIFIED;
    ed_notify(ctx, ED_N_MODIFIED);
}

int ed_doc_modified(const DrawingRecord* d) { return d && (d->window_flags & DRW_W_MODIFIED) ? 1 : 0; }

ObjRecord* ed_top_ancestor(ObjRecord* obj) {
    // Climbs while the parent is a composite: a member of composite B, itself inside composite A,
    // gives A. An object attached to a plain object stays itself.
    while (obj && obj->parent && gobj_type(obj->parent) == GT_COMPOSITE)
        obj = obj->parent;
    return obj;
}
