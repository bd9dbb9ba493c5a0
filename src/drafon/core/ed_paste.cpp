// ed_paste: the paste buffer (see ed_paste.h).
#include "src/drafon/core/ed_paste.h"

#include "base/mem.h"
#include "graphics/gobj.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_notify.h"

PasteBuffer* ed_paste_buffer(EditorContext* ctx) {
    return ctx ? static_cast<PasteBuffer*>(ctx->paste_buffer) : nullptr;
}

ObjRecord* ed_paste_first(EditorContext* ctx) {
    const PasteBuffer* pb = ed_paste_buffer(ctx);
    return pb && pb->count > 0 && pb->entries ? pb->entries[0] : nullptr;
}

void ed_paste_set(EditorContext* ctx, PasteBuffer* buffer) {
    if (!ctx || ctx->paste_buffer == buffer)
        return;
    // The buffer replaced here is not freed; whoever replaces it has to keep it or pass it to
    // ed_free_paste_buffer.
    ctx->paste_buffer = buffer;
    ed_notify(ctx, ED_N_PASTE);
}

void ed_free_paste_buffer(EditorContext* ctx, PasteBuffer** buffer) {
    if (!buffer || !*buffer || (*buffer)->use_count > 0)
        return;
    PasteBuffer* b = *buffer;
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    for (int i = 0; i < b->count; ++i)
        if (ObjRecord* o = b->entries[i]) {
            // The links are cleared first, so gobj_destroy gets an object without neighbours.
            o->next = o->prev = nullptr;
            gobj_destroy(d, o);
        }
    // The context lets go of the block before it is freed, so observers of ED_N_PASTE find no
    // buffer rather than a freed one.
    if (ctx && ctx->paste_buffer == b)
        ed_paste_set(ctx, nullptr);
    gobj_mem_free(b);
    *buffer = nullptr;
}
