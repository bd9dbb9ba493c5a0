// gr_lists: the display lists and the blink tick.
#include "graphics/gr_lists.h"

#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"

int gr_blink_add(DrawingRecord* drawing, ObjRecord* object, int16_t word) {
    if (!drawing || !object)
        return -1;
    auto* e = static_cast<GrBlinkEntry*>(gobj_mem_alloc(sizeof(GrBlinkEntry)));
    if (!e)
        return -1;
    gr_lock(drawing, 0);
    bool was_empty = drawing->blink_list == nullptr;
    e->object = object;
    e->word = word;
    e->next = static_cast<GrBlinkEntry*>(drawing->blink_list);
    drawing->blink_list = e;
    if (was_empty)
        gr_start_blink_timer(drawing);
    gr_unlock(drawing);
    return 0;
}

int gr_blink_remove(DrawingRecord* drawing, ObjRecord* object) {
    if (!drawing)
        return -1;
    gr_lock(drawing, 0);
    auto** link = reinterpret_cast<GrBlinkEntry**>(&drawing->blink_list);
    while (*link && (*link)->object != object)
        link = &(*link)->next;
    GrBlinkEntry* e = *link;
    if (e) {
        *link = e->next;
        gobj_mem_free(e);
        if (!drawing->blink_list)
            gr_stop_blink_timer(drawing);
    }
    gr_unlock(drawing);
    return e ? 0 : -1;
}

void gr_blink_tick(DrawingRecord* drawing) {
    if (!drawing || gr_lock(drawing, 0) != 0)
        return;
    ObjRecord* root = drw_root(drawing);
    if (!drawing->blink_list || !root) {
        gr_unlock(drawing);
        return;
    }
    drawing->window_flags ^= DRW_W_BLINK_FAST;
    uint32_t mask = GOBJ_F_BLINK_FAST;
    if (drawing->window_flags & DRW_W_BLINK_FAST) {
        drawing->window_flags ^= DRW_W_BLINK_SLOW;
        mask |= GOBJ_F_BLINK_SLOW;
    }
    bool shown_drawing = (drawing->flags & DRW_F_PAINTED) && !(drawing->flags & DRW_F_DIRECT);
    bool erase_ready = false; // the erase pen and brush are set for a run of erases
    for (auto* e = static_cast<GrBlinkEntry*>(drawing->blink_list); e; e = e->next) {
        ObjRecord* o = e->object;
        if (!o || !(o->flags & mask))
            continue;
        uint32_t phase = (o->flags & GOBJ_F_BLINK_SLOW) ? DRW_W_BLINK_SLOW : DRW_W_BLINK_FAST;
        bool show = (drawing->window_flags & phase) != 0;
        if (show)
            o->flags &= ~uint32_t(GOBJ_F_HIDDEN);
        else
            o->flags |= GOBJ_F_HIDDEN;
        if (!shown_drawing || !gdraw_rect_visible(drawing, &o->rect))
            continue;
        if (o->flags & GOBJ_F_OFFSCREEN) {
            gr_redraw_offscreen(drawing, &o->rect, root, GR_REDRAW_FOLLOWING | GR_REDRAW_BLANK);
            erase_ready = false;
        } else if (show) {
            gobj_send(drawing, o, GOM_PAINT, nullptr);
            erase_ready = false;
        } else {
            if (!erase_ready) {
                // A copy of the ROOT's line record: the stored one stays as it is.
                LineRecord pen = root->line;
                pen.style = 1;
                pen.colour = int32_t(root->fill.colour);
                gdraw_set_brush(drawing, &root->fill, 2);
                gdraw_set_pen(drawing, &pen, 2);
                erase_ready = true;
            }
            gobj_send(drawing, o, GOM_ERASE, nullptr);
        }
    }
    gr_unlock(drawing);
}

void gr_lists_free(DrawingRecord* drawing) {
    if (!drawing)
        return;
    gr_lock(drawing, 0);
    auto* e = static_cast<GrBlinkEntry*>(drawing->blink_list);
    bool had = e != nullptr;
    while (e) {
        GrBlinkEntry* next = e->next;
        gobj_mem_free(e);
        e = next;
    }
    drawing->blink_list = nullptr;
    if (had)
        gr_stop_blink_timer(drawing);
    gr_unlock(drawing);
}
