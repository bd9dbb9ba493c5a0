// gdraw: the open path, scrolling, drawing an object into a rectangle and
// the size queries of a drawing surface.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_int.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"

namespace {

// The state saved by gdraw_path_begin (one open path in the process).
struct PathState {
    ObjRect clip;     // clip rectangle
    GdiPoint vp_org;  // viewport origin
    GdiPoint vp_ext;  // viewport extent
    GdiPoint win_org; // window origin
    GdiPoint win_ext; // window extent
};
// Until a path is begun this is the identity mapping, so gdraw_path_map leaves points where they
// are. A second gdraw_path_begin overwrites the saved state.
PathState path_state = {{0, 0, 0, 0}, {0, 0}, {1, 1}, {0, 0}, {1, 1}};

// The last ten-pixel size measured.
int32_t ten_w = 10, ten_h = 10;

// Device size of the client area: the clip region's box on a fixed
// surface, else the window's client size, else the surface's size.
void device_client_rect(DcRecord* rec, GdiRect* r) {
    *r = {0, 0, 0, 0};
    // The region's box may start away from (0, 0), while the other cases start there, so take the
    // differences of the edges as the size.
    if ((rec->flags & GR_DC_FIXED) && rec->clip_region) {
        gdi_region_box(rec->clip_region, r);
        return;
    }
    int w = 0, h = 0;
    if (rec->window)
        gui_client_size(rec->window, &w, &h);
    else if (rec->dc)
        gdi_surface_size(gdi_dc_surface(rec->dc), &w, &h);
    *r = {0, 0, w, h};
}

// A logical size from two device points: the absolute differences.
void logical_span(GdiDc* dc, GdiPoint a, GdiPoint b, int32_t* w, int32_t* h) {
    // The difference of two mapped points cancels the origins and leaves the scale. The absolute
    // value is needed because logical y may run against device y.
    GdiPoint p[2] = {a, b};
    gdi_dp_to_lp(dc, p, 2);
    *w = std::abs(p[1].x - p[0].x);
    *h = std::abs(p[1].y - p[0].y);
}

// One coordinate of gdraw_path_map.
int32_t path_coord(int32_t v, int32_t vp_ext, int32_t win_ext, int32_t vp_org, int32_t win_org) {
    // A window extent of 0 gives scale 0 instead of a division by zero. With v 50, viewport extent
    // 200, window extent 100, viewport origin 10 and window origin 20 the result is 100 + 10 - 40
    // = 70.
    double scale = win_ext ? double(vp_ext) / win_ext : 0.0;
    return gdraw_round(v * scale + vp_org - win_org * scale);
}

} // namespace

// ---------------------------------------------------------------------------
// Open path

void gdraw_path_begin(DrawingRecord* drawing, const GobjPoint* first) {
    // Saves clip and mapping, then opens the path in device pixels. Logical points now have to go
    // through gdraw_path_map before they are added. gdraw_path_end and then gdraw_path_restore
    // finish the sequence.
    DcRecord* rec = gdraw_record(drawing);
    if (!rec)
        return;
    gr_dc_acquire(rec);
    if (rec->dc) {
        // The fields are copied before gdraw_one_to_one replaces the mapping they describe.
        const GdiState* st = gdi_dc_state(rec->dc);
        path_state.clip = rec->clip_rect;
        path_state.vp_org = st->vp_org;
        path_state.vp_ext = st->vp_ext;
        path_state.win_org = st->win_org;
        path_state.win_ext = st->win_ext;
        gdraw_one_to_one(rec->dc);
        gdi_begin_path(rec->dc);
        GobjPoint p = first ? *first : GobjPoint{0, 0};
        gdraw_path_map(&p, 1);
        gdi_move_to(rec->dc, p.x, p.y, nullptr);
    }
    gr_dc_release(rec);
}

// Converts in place, so a second call on the same points would scale them twice; pass a copy if
// the logical points are still needed.
void gdraw_path_map(GobjPoint* points, int16_t count) {
    if (!points)
        return;
    const PathState& s = path_state;
    for (int i = 0; i < count; i++) {
        points[i].x = path_coord(points[i].x, s.vp_ext.x, s.win_ext.x, s.vp_org.x, s.win_org.x);
        points[i].y = path_coord(points[i].y, s.vp_ext.y, s.win_ext.y, s.vp_org.y, s.win_org.y);
    }
}

void gdraw_path_mapping(GdiPoint out[4]) {
    out[0] = path_state.win_ext;
    out[1] = path_state.vp_ext;
    out[2] = path_state.win_org;
    out[3] = path_state.vp_org;
}

void gdraw_path_close(DrawingRecord* drawing) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec)
        return;
    gr_dc_acquire(rec);
    if (rec->dc)
        gdi_close_figure(rec->dc);
    gr_dc_release(rec);
}

// With neither the pen nor the brush flag set the path is ended and nothing is drawn. The saved
// mapping is put back by gdraw_path_restore, not here.
void gdraw_path_end(DrawingRecord* drawing) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec)
        return;
    gr_dc_acquire(rec);
    if (rec->dc) {
        gdi_end_path(rec->dc);
        bool pen = rec->flags & GR_DC_PEN_USED;
        bool brush = rec->flags & GR_DC_BRUSH_USED;
        gdraw_select_outline_fill(rec, (pen ? GDRAW_OUTLINE : 0) | (brush ? GDRAW_FILL : 0));
        if (pen && brush)
            gdi_stroke_and_fill_path(rec->dc);
        else if (brush)
            gdi_fill_path(rec->dc);
        else if (pen)
            gdi_stroke_path(rec->dc);
    }
    gr_dc_release(rec);
}

void gdraw_path_restore(DrawingRecord* drawing) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec)
        return;
    gr_dc_acquire(rec);
    if (rec->dc) {
        GdiDc* dc = rec->dc;
        gdi_set_window_ext(dc, path_state.win_ext.x, path_state.win_ext.y, nullptr);
        gdi_set_viewport_ext(dc, path_state.vp_ext.x, path_state.vp_ext.y, nullptr);
        gdi_set_viewport_org(dc, path_state.vp_org.x, path_state.vp_org.y, nullptr);
        gdi_set_window_org(dc, path_state.win_org.x, path_state.win_org.y, nullptr);
        gdraw_set_clip(drawing, &path_state.clip, nullptr);
    }
    gr_dc_release(rec);
}

// ---------------------------------------------------------------------------
// Scrolling

int gdraw_scroll(DrawingRecord* drawing, int32_t dx, int32_t dy, const ObjRect* rect,
                 const FillRecord* fill) {
    // The result is 1 when the uncovered area is more than a single rectangle: it is then selected
    // as the clip and left unpainted for the caller. Otherwise, failure included, it is 0.
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !rect)
        return 0;
    int result = 0;
    gr_dc_acquire(rec);
    GdiRegion* uncovered = rec->dc ? gdi_region_new_rect(0, 0, 0, 0) : nullptr;
    if (uncovered) {
        GdiDc* dc = rec->dc;
        gdraw_one_to_one(dc);
        // The edges of rect are inclusive, GdiRect's right and bottom exclusive, hence the + 1.
        // With x 10 to 19, y1 49 and y2 20 this is {10, 20, 20, 50}, 10 by 30 pixels.
        GdiRect r = {rect->x1, rect->y2, rect->x2 + 1, rect->y1 + 1};
        gdi_scroll(dc, dx, dy, &r, &r, uncovered);
        // A diagonal scroll uncovers an L shape, a complex region; a horizontal or vertical one
        // leaves a single strip, painted below.
        if (gdi_region_box(uncovered, nullptr) == GDI_COMPLEXREGION) {
            gdi_select_clip(dc, uncovered);
            result = 1;
        } else {
            gdraw_set_brush(drawing, fill, 2);
            if (rec->brush_made)
                gdi_select_brush(dc, &rec->brush_desc);
            gdi_set_bk_mode(dc, GDI_OPAQUE);
            gdi_set_rop2(dc, rec->brush_rop ? rec->brush_rop : int16_t(GDI_R2_COPYPEN));
            gdi_paint_region(dc, uncovered);
        }
        gdi_region_free(uncovered);
        gdraw_apply_mapping(rec);
    }
    gr_dc_release(rec);
    return result;
}

// ---------------------------------------------------------------------------
// An object scaled into a rectangle

void gdraw_draw_in_rect(DrawingRecord* drawing, ObjRecord* object, const ObjRect* rect) {
    // Draws the object under a mapping of its own in which its rectangle fills rect. An object
    // that is not at (0, 0) is first moved there, and that move stays after the call.
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !object || !rect)
        return;
    gr_dc_acquire(rec);
    if (!rec->dc) {
        gr_dc_release(rec);
        return;
    }
    ObjRect saved_clip;
    gdraw_set_clip(drawing, nullptr, &saved_clip);
    if (object->rect.x1 != 0 || object->rect.y1 != 0) {
        GobjPoint offset = {-object->rect.x1, -object->rect.y1};
        gobj_send(drawing, object, GOM_PREPARE, (void*)(intptr_t)0);
        gobj_send(drawing, object, GOM_MOVE, &offset);
        gobj_send(drawing, object, GOM_BOUNDS, &object->rect);
    }
    GdiDc* dc = rec->dc;
    // The second entry is an extent, not a point. Mapping it together with (0, 0) and subtracting
    // gives its device size without the origin's offset.
    GdiPoint p[3] = {{rect->x1, rect->y1}, {rect->x2 - rect->x1, rect->y2 - rect->y1}, {0, 0}};
    gdi_lp_to_dp(dc, p, 3);
    int32_t x1 = p[0].x, y1 = p[0].y;
    int32_t x2 = x1 + (p[1].x - p[2].x), y2 = y1 + (p[1].y - p[2].y);
    // First and last pixel both count: device edges 10 and 48 make a width of 39.
    int32_t dev_w = std::abs(x2 - x1) + 1, dev_h = std::abs(y2 - y1) + 1;
    const ObjRect& o = object->rect;
    gdi_set_map_mode(dc, GDI_MM_ANISOTROPIC);
    // The negative height makes y run upward. Together with the origins below, the object's top
    // left (o.x1, o.y2) falls on the device point (x1, y2).
    gdi_set_window_ext(dc, o.x2 - o.x1 + 1, -(o.y2 - o.y1 + 1), nullptr);
    gdi_set_viewport_ext(dc, dev_w, dev_h, nullptr);
    gdi_set_viewport_org(dc, x1, y2, nullptr);
    gdi_set_window_org(dc, o.x1, o.y2, nullptr);
    gdraw_clip_from_region(drawing);
    gobj_send(drawing, object, GOM_PREPARE, (void*)(intptr_t)1);
    gobj_send(drawing, object, GOM_DRAW, nullptr);
    gdraw_apply_mapping(rec);
    gdraw_set_clip(drawing, &saved_clip, nullptr);
    gr_dc_release(rec);
}

// ---------------------------------------------------------------------------
// Size queries

void gdraw_client_size(DrawingRecord* drawing, int32_t* width, int32_t* height) {
    int32_t w = 0, h = 0;
    DcRecord* rec = gdraw_record(drawing);
    if (rec) {
        gr_dc_acquire(rec);
        if (rec->dc) {
            GdiRect r;
            device_client_rect(rec, &r);
            logical_span(rec->dc, {r.left, r.top}, {r.right, r.bottom}, &w, &h);
        }
        gr_dc_release(rec);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

// The ROOT's size: the first two i32 of its class data.
static bool root_size(DrawingRecord* drawing, int32_t* w, int32_t* h) {
    ObjRecord* root = drw_root(drawing);
    auto* data = root ? static_cast<const uint8_t*>(gobj_data(root)) : nullptr;
    // The 8 bytes read below have to lie within the class data. On failure w and h keep what the
    // caller put there, which gdraw_size_to_logical relies on.
    if (!data || !root->cls || root->cls->mem_size < 8)
        return false;
    std::memcpy(w, data, 4);
    std::memcpy(h, data + 4, 4);
    return true;
}

void gdraw_size_to_logical(DrawingRecord* drawing, int32_t* cx, int32_t* cy) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !cx || !cy)
        return;
    gr_dc_acquire(rec);
    if (rec->dc) {
        GdiDc* dc = rec->dc;
        int32_t ex = *cx, ey = *cy;
        if (drawing->info && (drawing->info->flags & 0x80))
            root_size(drawing, &ex, &ey);
        GdiPoint old_ext, vp_org = gdi_dc_state(dc)->vp_org;
        // The extent is changed for this one conversion. The points are built from cx and cy
        // before logical_span writes its results to the same variables.
        int changed = gdi_set_viewport_ext(dc, ex, ey, &old_ext);
        logical_span(dc, {vp_org.x, -*cy}, {*cx, vp_org.y}, cx, cy);
        if (changed)
            gdi_set_viewport_ext(dc, old_ext.x, old_ext.y, nullptr);
    }
    gr_dc_release(rec);
}

void gdraw_screen_size(DrawingRecord* drawing, int32_t* width, int32_t* height) {
    int32_t w = 640, h = 480;
    DcRecord* rec = gdraw_record(drawing);
    if (rec) {
        gr_dc_acquire(rec);
        if (rec->dc) {
            w = gdi_dc_caps(rec->dc, GDI_HORZRES);
            h = gdi_dc_caps(rec->dc, GDI_VERTRES);
        }
        gr_dc_release(rec);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

// Each call also replaces the process-wide ten_w and ten_h that gdraw_ten_pixels returns,
// whichever drawing it was for. Without a DC they go back to 10.
void gdraw_ten_pixel_size(DrawingRecord* drawing, int32_t* width, int32_t* height) {
    int32_t w = 10, h = 10;
    DcRecord* rec = gdraw_record(drawing);
    if (rec) {
        gr_dc_acquire(rec);
        if (rec->dc)
            logical_span(rec->dc, {0, 0}, {10, 10}, &w, &h);
        gr_dc_release(rec);
    }
    ten_w = w;
    ten_h = h;
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void gdraw_ten_pixels(int32_t* width, int32_t* height) {
    if (width)
        *width = ten_w;
    if (height)
        *height = ten_h;
}

void gdraw_scale_to_window(DrawingRecord* drawing, GobjPoint* points, int16_t count) {
    DcRecord* rec = gdraw_record(drawing);
    // A design size of 0 would divide by zero below, so the points are left as they are.
    if (!rec || !points || drawing->design_width == 0 || drawing->design_height == 0)
        return;
    int64_t tw = 0, th = 0;
    gr_dc_acquire(rec);
    if (rec->dc && (drawing->window_flags & DRW_W_SCALED)) {
        tw = gdi_dc_caps(rec->dc, GDI_HORZRES);
        th = gdi_dc_caps(rec->dc, GDI_VERTRES);
    } else {
        GdiRect r;
        device_client_rect(rec, &r);
        tw = r.right - r.left;
        th = r.bottom - r.top;
    }
    gr_dc_release(rec);
    for (int i = 0; i < count; i++) {
        // tw is 64 bits wide, so the product is formed without 32-bit overflow; the division drops
        // the fraction. With x 100, target 1024 and design 640 the result is 102400 / 640 = 160.
        points[i].x = int32_t(points[i].x * tw / drawing->design_width);
        points[i].y = int32_t(points[i].y * th / drawing->design_height);
    }
}
