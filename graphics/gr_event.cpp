// gr_event: the "dispclass" window procedure and its paint, size, timer and
// close exports.
#include "graphics/gr_event.h"

#include "base/host.h"
#include "graphics/drw.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_lists.h"
#include "graphics/gr_paint.h"

static DrawingRecord* drawing_of(GuiWindow* win) {
    return reinterpret_cast<DrawingRecord*>(gui_get_word(win, 0));
}

// WM_PAINT: the update rectangle as the window's DC maps it (logical units).
static void window_paint(GuiWindow* win, DrawingRecord* drawing) {
    bool painted_before = drawing && (drawing->flags & DRW_F_PAINTED);
    if (drawing)
        drawing->flags |= DRW_F_PAINTED;
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec) {
        gui_validate(win);
    } else {
        GdiRect u = {0, 0, 0, 0};
        int valid = gui_update_rect(win, &u);
        gr_dc_acquire(rec);
        GdiPoint p[2] = {{u.left, u.top}, {u.right, u.bottom}};
        if (rec->dc)
            gdi_dp_to_lp(rec->dc, p, 2);
        gui_validate(win);
        gr_ProcessPaint(drawing, rec->dc, p[0].x, p[0].y, p[1].x, p[1].y, valid);
        gr_dc_release(rec);
    }
    if (drawing && !painted_before)
        host_paint_done(drawing);
}

intptr_t gr_window_proc(GuiWindow* win, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    DrawingRecord* drawing = drawing_of(win);
    switch (msg) {
    case GUI_WM_PAINT:
        window_paint(win, drawing);
        return 0;
    case GUI_WM_SIZE:
        gr_ProcessSize(drawing, int(wparam), int32_t(lparam & 0xFFFF),
                       int32_t((lparam >> 16) & 0xFFFF));
        break;
    case GUI_WM_TIMER:
        gr_ProcessTimer(drawing, wparam);
        return 0;
    case GUI_WM_CLOSE:
        gr_ProcessClose(drawing);
        return 0;
    }
    return gui_default_proc(win, msg, wparam, lparam);
}

void gr_ProcessPaint(DrawingRecord* drawing, GdiDc*, int32_t left, int32_t top, int32_t right,
                     int32_t bottom, int valid) {
    if (!drawing || gr_lock(drawing, 0) != 0) {
        gui_beep();
        return;
    }
    // y grows upwards: the top edge has the larger y.
    ObjRect rect = {left - 1, bottom - 1, right + 1, top + 1};
    gr_paint_objects(drawing, valid ? &rect : nullptr);
    gr_unlock(drawing);
}

void gr_ProcessSize(DrawingRecord* drawing, int type, int32_t width, int32_t height) {
    if (!drawing || type == GUI_SIZE_MINIMIZED)
        return;
    int32_t size[2] = {width, height};
    gr_drawing_resized(drawing, size);
}

void gr_ProcessTimer(DrawingRecord* drawing, uintptr_t) {
    if (!drawing)
        return;
    gr_blink_tick(drawing);
    if (drawing->blink_list)
        gr_start_blink_timer(drawing);
}

void gr_ProcessClose(DrawingRecord* drawing) {
    host_process_close(drawing);
}

void gr_SetupDC(DrawingRecord* drawing, GdiDc* dc) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec)
        return;
    rec->dc = dc;
    gr_dc_setup(rec);
}

void gr_CleanupDC(DrawingRecord* drawing, GdiDc* dc) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec)
        return;
    rec->dc = dc;
    gr_dc_reset(rec);
}
