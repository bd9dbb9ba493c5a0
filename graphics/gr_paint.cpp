// gr_paint: the paint loop, the off-screen redraw, and the printer and
// off-screen surfaces.
#include "graphics/gr_paint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "graphics/root.h"
#include "platform/os/osl.h"

// ---------------------------------------------------------------------------
// Clip state

void gr_clip_save(DrawingRecord* drawing, GrClipSave* save) {
    *save = {{0, 0, 0, 0}, nullptr};
    // save was emptied above, so without a surface gr_clip_restore finds a null region and not an
    // unset pointer.
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec)
        return;
    save->rect = rec->clip_rect;
    // A real copy is needed, because painting changes the record's region in place. It belongs to
    // save until gr_clip_restore frees it, so each save needs a matching restore.
    save->region = rec->clip_region ? gdi_region_copy(rec->clip_region) : nullptr;
}

void gr_clip_restore(DrawingRecord* drawing, GrClipSave* save) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (rec) {
        rec->clip_rect = save->rect;
        if (save->region && rec->clip_region) {
            // The old contents are copied into the record's own region, which keeps its identity.
            // The DC is then given the region again so that it clips by the restored contents.
            gdi_region_combine(rec->clip_region, save->region, nullptr, GDI_RGN_COPY);
            if (rec->dc)
                gdi_select_clip(rec->dc, rec->clip_region);
        }
    }
    // Done even when the surface is gone, as the copy belongs to save. Clearing the pointer keeps
    // a second restore from freeing it twice.
    gdi_region_free(save->region);
    save->region = nullptr;
}

// ---------------------------------------------------------------------------
// Paint loop

void gr_paint_objects(DrawingRecord* drawing, const ObjRect* rect) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    // Either flag is enough: a drawing in direct mode paints through here without having been
    // painted before.
    if (!rec || !(drawing->flags & (DRW_F_PAINTED | DRW_F_DIRECT)))
        return;
    if (gr_lock(drawing, 0) != 0)
        return;
    gr_dc_acquire(rec);
    GrClipSave clip;
    gr_clip_save(drawing, &clip);
    if (rect)
        gdraw_set_clip(drawing, rect, nullptr);
    // List order is paint order, so later objects cover earlier ones. Hidden objects and those
    // outside the clip get no message.
    for (ObjRecord* o = drawing->objects; o; o = o->next) {
        if ((o->flags & GOBJ_F_HIDDEN) || !gdraw_rect_visible(drawing, &o->rect))
            continue;
        gobj_send(drawing, o, GOM_PAINT, const_cast<ObjRect*>(rect));
    }
    // The clip goes back while the DC is still held, since gr_clip_restore also selects it into
    // rec->dc.
    gr_clip_restore(drawing, &clip);
    gr_dc_release(rec);
    gr_unlock(drawing);
}

void gr_paint_root(DrawingRecord* drawing, const ObjRect* rect) {
    ObjRecord* root = drw_root(drawing);
    // Unlike gr_paint_objects this asks for no painted or direct flag, sets no clip, and sends the
    // message even to a hidden ROOT.
    if (!root || !drawing->surface || gr_lock(drawing, 0) != 0)
        return;
    gobj_send(drawing, root, GOM_PAINT, const_cast<ObjRect*>(rect));
    gr_unlock(drawing);
}

void gr_drawing_resized(DrawingRecord* drawing, const int32_t* size) {
    if (!drawing)
        return;
    gr_lock(drawing, 0);
    // The ROOT handles the new size before the broadcast asks the objects to prepare, so they do
    // so against the updated ROOT. Nothing is painted here.
    if (ObjRecord* root = drw_root(drawing))
        gobj_send(drawing, root, GOM_DRAWING_RESIZED, const_cast<int32_t*>(size));
    gobj_broadcast(drawing, GOM_PREPARE, nullptr);
    gr_unlock(drawing);
}

void gr_redraw_object(DrawingRecord* drawing, ObjRecord* object) {
    // Everything later in paint order is painted too where it overlaps, otherwise this object
    // would cover objects that lie above it.
    if (object)
        gr_redraw_offscreen(drawing, &object->rect, object, GR_REDRAW_FOLLOWING);
}

int gr_root_send_101(DrawingRecord* drawing, const GobjZoomArg* zoom) {
    ObjRecord* root = drw_root(drawing);
    if (!root)
        return -1;
    gobj_send(drawing, root, GOM_ZOOM, const_cast<GobjZoomArg*>(zoom));
    return 0;
}

int gr_root_send_102(DrawingRecord* drawing, int32_t x, int32_t y) {
    ObjRecord* root = drw_root(drawing);
    if (!root)
        return -1;
    // The pair lives on the stack, so a handler may use it only during the message.
    int32_t offset[2] = {x, y};
    gobj_send(drawing, root, GOM_SCROLL, offset);
    return 0;
}

// ---------------------------------------------------------------------------
// Off-screen redraw

namespace {

// The object painted after o: its next sibling, else the next sibling of
// the nearest ancestor that has one.
ObjRecord* next_in_order(ObjRecord* o) {
    // If o is the last child of G and H follows G, the result is H; G itself is not returned.
    // Children are never entered, and null marks the end of the drawing.
    for (; o; o = o->parent)
        if (o->next)
            return o->next;
    return nullptr;
}

// Sends the paint message to what gr_redraw_offscreen paints; 1 when
// anything received it.
int paint_area(DrawingRecord* drawing, const ObjRect* rect, ObjRecord* object, int flags) {
    if (!object)
        return 0;
    if (!(flags & GR_REDRAW_FOLLOWING)) {
        // A single object gets the message unconditionally, even when it is hidden or lies outside
        // rect.
        gobj_send(drawing, object, GOM_PAINT, const_cast<ObjRect*>(rect));
        return 1;
    }
    // Stays 0 when every object was skipped, which tells gr_redraw_offscreen to leave the screen
    // as it is.
    int painted = 0;
    for (ObjRecord* o = object; o; o = next_in_order(o)) {
        if ((o->flags & GOBJ_F_HIDDEN) || !gobj_rect_overlap(&o->rect, rect))
            continue;
        gobj_send(drawing, o, GOM_PAINT, const_cast<ObjRect*>(rect));
        painted = 1;
    }
    return painted;
}

// Copies w x h device pixels from (sx, sy) of src to (dx, dy) of dst with a
// 1:1 mapping on both (their states are put back afterwards).
void copy_pixels(GdiDc* dst, int dx, int dy, GdiDc* src, int sx, int sy, int w, int h) {
    // Drawing still queued on the source must reach its pixels first, or the copy would miss it.
    gdi_dc_flush(src);
    gdi_save_dc(dst);
    // When both are the same DC its state is saved once and restored once, so the save stack stays
    // balanced.
    if (src != dst)
        gdi_save_dc(src);
    for (GdiDc* dc : {dst, src}) {
        // With this mode and zero origins, the numbers passed to the blit are plain device pixels,
        // whatever scaling the drawing uses.
        gdi_set_map_mode(dc, GDI_MM_TEXT);
        gdi_set_window_org(dc, 0, 0, nullptr);
        gdi_set_viewport_org(dc, 0, 0, nullptr);
    }
    gdi_bit_blt(dst, dx, dy, w, h, src, sx, sy, GDI_SRCCOPY);
    gdi_dc_flush(dst);
    if (src != dst)
        gdi_restore_dc(src, -1);
    gdi_restore_dc(dst, -1);
}

} // namespace

void gr_redraw_offscreen(DrawingRecord* drawing, const ObjRect* rect, ObjRecord* object,
                         int flags) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec || !rect || gr_lock(drawing, 0) != 0)
        return;
    GrClipSave clip;
    gr_clip_save(drawing, &clip);
    gr_dc_acquire(rec);
    GdiDc* screen = rec->dc;
    if (!screen) {
        paint_area(drawing, rect, object, flags); // no surface to copy to: straight
        gr_dc_release(rec);
        gr_clip_restore(drawing, &clip);
        gr_unlock(drawing);
        return;
    }
    // The area in device pixels, at least one each way, cut to the surface
    // before anything is allocated for it.
    GdiPoint p[2] = {{rect->x1, rect->y2}, {rect->x2, rect->y1}};
    // The corners may come out in either order, because a mapping can flip an axis; the minimum
    // and maximum below sort them.
    gdi_lp_to_dp(screen, p, 2);
    int64_t left = std::min(p[0].x, p[1].x), top = std::min(p[0].y, p[1].y);
    // The far edge is inclusive, hence the one: corners both at pixel 10 give 10 to 11, a width of
    // 1. The sum is made in 64 bits so that it cannot overflow at the largest coordinate.
    int64_t right = int64_t(std::max(p[0].x, p[1].x)) + 1;
    int64_t bottom = int64_t(std::max(p[0].y, p[1].y)) + 1;
    int sw = 0, sh = 0;
    gdi_surface_size(gdi_dc_surface(screen), &sw, &sh);
    // On a surface 20 pixels wide, an area from -5 to 30 is cut to 0 to 20.
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, sw);
    bottom = std::min<int64_t>(bottom, sh);
    // Nothing of the area lies on the surface. The held DC, the saved clip and the lock are still
    // given back, as on every way out of this function.
    if (left >= right || top >= bottom) {
        gr_dc_release(rec);
        gr_clip_restore(drawing, &clip);
        gr_unlock(drawing);
        return;
    }
    int l = int(left), t = int(top), w = int(right - left), h = int(bottom - top);
    GdiSurface* image = gdi_surface_new(GDI_SURFACE_IMAGE, w, h);
    GdiDc* mem = image ? gdi_dc_new(image) : nullptr;
    if (!mem) {
        gdi_surface_free(image);
        // Without an image the objects are painted directly. The clip to rect does the job the
        // image edges would have done, keeping them from drawing outside the area.
        gdraw_set_clip(drawing, rect, nullptr);
        paint_area(drawing, rect, object, flags); // straight onto the surface
        gr_dc_release(rec);
        gr_clip_restore(drawing, &clip);
        gr_unlock(drawing);
        return;
    }
    // Existing pixels serve as background for objects that do not fill the area. With the blank
    // flag they are left out, so the caller must pass an object that paints the background, as
    // gr_blink_tick does with the ROOT.
    if (!(flags & GR_REDRAW_BLANK))
        copy_pixels(mem, 0, 0, screen, l, t, w, h);
    gdi_dc_copy_state(mem, screen);
    GdiPoint vp_org = rec->vp_org;
    const GdiState* st = gdi_dc_state(screen);
    // Shifting the origin makes the area's corner pixel 0, 0 of the image. With l 100 and t 50, a
    // point that falls on device pixel (110, 60) lands on (10, 10).
    gdi_set_viewport_org(mem, st->vp_org.x - l, st->vp_org.y - t, nullptr);
    // The record's own origin moves by the same amount, so it stays in agreement with the DC.
    rec->vp_org = {vp_org.x - l, vp_org.y - t};
    // From here handlers that draw through the record reach the image. The screen DC must be back
    // in place before mem is freed.
    rec->dc = mem;
    if (rec->clip_region) {
        // The clip covers the whole image in image pixels. This overwrites the record's region,
        // which is why it was saved at the start.
        gdi_region_set_rect(rec->clip_region, 0, 0, w, h);
        gdi_select_clip(mem, rec->clip_region);
    }
    int painted = paint_area(drawing, rect, object, flags);
    gdi_dc_flush(mem);
    rec->dc = screen;
    rec->vp_org = vp_org;
    // If nothing was painted, a blank image would wipe the area, so it is copied back only after a
    // paint.
    if (painted)
        copy_pixels(screen, l, t, mem, 0, 0, w, h);
    // The DC goes before the surface it draws on.
    gdi_dc_free(mem);
    gdi_surface_free(image);
    // Must follow the return of the screen DC to the record, so that the old clip is selected into
    // the screen and not into the freed image DC.
    gr_clip_restore(drawing, &clip);
    gr_dc_release(rec);
    gr_unlock(drawing);
}

// ---------------------------------------------------------------------------
// Printer surface

int gr_default_printer(char* out, int size) {
    if (!out || size <= 0)
        return -1;
    char entry[101];
    if (osl_settings_get("win.ini", "windows", "device", entry, sizeof entry) == 1) {
        std::snprintf(out, size_t(size), "%s", entry);
        return 0;
    }
    char name[256];
    if (gdi_default_printer(name, sizeof name) != 0)
        return -1;
    // The two commas stand for an empty driver and port, so the result has the three-part form
    // that gr_printer_open_entry demands. A printer called Office gives "Office,,". Text longer
    // than the buffer is cut, still with result 0.
    std::snprintf(out, size_t(size), "%s,,", name);
    return 0;
}

int gr_printer_open(DrawingRecord* drawing) {
    char entry[128];
    if (!drawing || gr_default_printer(entry, sizeof entry) != 0)
        return -1;
    return gr_printer_open_entry(drawing, entry);
}

int gr_printer_open_entry(DrawingRecord* drawing, const char* text) {
    // A drawing that already has a surface is refused, so its record is not replaced.
    if (!drawing || drawing->surface || !text)
        return -1;
    char entry[1024];
    // Works on a copy, because the commas are overwritten with zeros to split the text.
    std::snprintf(entry, sizeof entry, "%s", text);
    // "Office,pdf,out.pdf" splits into name Office, driver pdf and port out.pdf. Only the first
    // two commas count, so the port may contain more; fewer than two is an error.
    char* c1 = std::strchr(entry, ',');
    char* c2 = c1 ? std::strchr(c1 + 1, ',') : nullptr;
    if (!c2)
        return -1;
    *c1 = 0;
    *c2 = 0;
    const char* name = entry;
    const char* driver = c1 + 1;
    const char* port = c2 + 1;
    // For the pdf driver, in any letter case, the port is passed on in place of the printer name,
    // and an empty port fails. For other drivers the port is not used.
    GdiSurface* page = strcasecmp(driver, "pdf") == 0
                           ? (*port ? gdi_surface_new_printer(nullptr, port, 0) : nullptr)
                           : gdi_surface_new_printer(name, nullptr, 0);
    if (!page)
        return -1;
    GdiDc* dc = gdi_dc_new(page);
    if (!dc || gr_dc_record_new(drawing, nullptr) != 0) {
        gdi_dc_free(dc);
        gdi_surface_free(page);
        return -1;
    }
    DcRecord* rec = drawing->surface;
    // From here the record holds both page and DC, and gr_printer_close gives them up by freeing
    // the record.
    rec->own_surface = page;
    rec->dc = dc;
    rec->nesting = 1;
    rec->flags = GR_DC_PRINTER;
    gdi_set_map_mode(dc, GDI_MM_ISOTROPIC);
    gdi_set_text_align(dc, GDI_TA_BASELINE | GDI_TA_LEFT);
    gdraw_palette_create(drawing, PAL_STANDARD_COUNT, gres_standard_colours());
    return 0;
}

int gr_printer_start_doc(DrawingRecord* drawing, const char* title) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec)
        return -1;
    if (!title)
        title = msg_lookup("graphics");
    return gdi_printer_start_doc(rec->own_surface, title) == 0 ? 0 : -1;
}

int gr_printer_close(DrawingRecord* drawing) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    // Having no printer record counts as success, so closing twice does no harm and a window
    // surface is left alone.
    if (!rec || !(rec->flags & GR_DC_PRINTER))
        return 0;
    gr_dc_reset(rec);
    gdi_dc_flush(rec->dc);
    // The result is kept so that the record is freed even when ending the document fails. The
    // flush before it brings queued drawing onto the page while the document is still open.
    int rc = gdi_printer_end_doc(rec->own_surface);
    gr_dc_record_free(drawing);
    return rc == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Off-screen surface

int gr_offscreen_open(DrawingRecord* drawing, int width, int height) {
    if (!drawing || drawing->surface || width <= 0 || height <= 0)
        return -1;
    GdiSurface* image = gdi_surface_new(GDI_SURFACE_IMAGE, width, height);
    GdiDc* dc = image ? gdi_dc_new(image) : nullptr;
    if (!dc || gr_dc_record_new(drawing, nullptr) != 0) {
        gdi_dc_free(dc);
        gdi_surface_free(image);
        return -1;
    }
    int sw = 0, sh = 0;
    gui_screen_size(&sw, &sh);
    // When no usable screen size is reported, a fixed one stands in, so the device size is never
    // zero or negative. It is independent of the image's own width and height.
    if (sw <= 0 || sh <= 0)
        sw = 1024, sh = 768;
    gdi_surface_set_device_size(image, sw, sh);
    DcRecord* rec = drawing->surface;
    rec->own_surface = image;
    rec->dc = dc;
    rec->kept_dc = 1;
    rec->nesting = 1;
    rec->flags = GR_DC_CLIP;
    gdi_set_map_mode(dc, GDI_MM_ISOTROPIC);
    gdi_set_text_align(dc, GDI_TA_BASELINE | GDI_TA_LEFT);
    gdi_set_poly_fill(dc, GDI_ALTERNATE);
    // Comes last because the metrics are taken for a drawing whose surface and mapping are in
    // place. A drawing without a ROOT yet is opened all the same.
    if (ObjRecord* root = drw_root(drawing))
        root_metrics(drawing, root);
    return 0;
}

GdiSurface* gr_offscreen_surface(DrawingRecord* drawing) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    // The image stays with the record, so the pointer must not be used after gr_offscreen_close.
    // Records tied to a window give null.
    return rec && !rec->window ? rec->own_surface : nullptr;
}

void gr_offscreen_close(DrawingRecord* drawing) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    // A drawing shown in a window keeps its surface, so calling this on one changes nothing.
    if (!rec || rec->window || rec->top_window)
        return;
    gr_dc_record_free(drawing);
}
