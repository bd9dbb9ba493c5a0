// ed_view: repaint of editing views and scrolling.
#include "src/drafon/shell/ed_view.h"

#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_event.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_frame.h"

#include <algorithm>

namespace {
int repaint_calls = 0;
} // namespace

int ed_repaint_calls(void) {
    return repaint_calls;
}

void ed_rect_swap_y(ObjRect* dst, const ObjRect* src) {
    if (!dst || !src)
        return;
    ObjRect r = {src->x1, src->y2, src->x2, src->y1};
    *dst = r;
}

static bool meets(const ObjRect& a, const ObjRect* b) {
    if (!b)
        return true;
    int32_t ax1 = std::min(a.x1, a.x2), ax2 = std::max(a.x1, a.x2);
    int32_t ay1 = std::min(a.y1, a.y2), ay2 = std::max(a.y1, a.y2);
    int32_t bx1 = std::min(b->x1, b->x2), bx2 = std::max(b->x1, b->x2);
    int32_t by1 = std::min(b->y1, b->y2), by2 = std::max(b->y1, b->y2);
    return ax1 <= bx2 && bx1 <= ax2 && ay1 <= by2 && by1 <= ay2;
}

void ed_repaint(EditorContext*, DrawingRecord* d, const ObjRect* rect) {
    if (!d || !d->surface || !d->objects)
        return;
    if (gr_lock(d, 1) != 0)
        return;
    repaint_calls++;
    ObjRect r = rect ? *rect : ObjRect{0, 0, 0, 0};
    gobj_send(d, d->objects, 4, rect ? &r : nullptr);
    int msg = ed_test_mode && (d->editor_state & ED_D_TEST_RUNNING) ? 16 : 4;
    for (ObjRecord* o = d->objects->next; o; o = o->next)
        if (!(o->flags & GOBJ_F_HIDDEN) && meets(o->rect, rect))
            gobj_send(d, o, (int16_t)msg, rect ? &r : nullptr);
    gr_unlock(d);
}

int ed_scroll(EditorContext* ctx, DrawingRecord* d, int position, int horizontal) {
    if (!d || !d->info)
        return 0;
    if (position & 0x8000)
        position = 0;
    int32_t& origin = horizontal ? d->info->x : d->info->y;
    if (origin == position)
        return 0;
    origin = position;
    if (d->objects)
        gobj_send(d, d->objects, 100, nullptr);
    bool cur = ctx && ctx->current == d && ctx->mode;
    if (cur)
        ctx->mode(ctx, ED_EV_DEACTIVATE);
    ed_repaint(ctx, d, nullptr);
    if (cur)
        ctx->mode(ctx, ED_EV_REDRAW_FEEDBACK);
    return 1;
}
