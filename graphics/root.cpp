// root: device metrics, the drawing-to-surface mapping, the ROOT's
// background and its second-level class procedure.
#include "graphics/root.h"

#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "graphics/bmp.h"
#include "graphics/drw.h"
#include "graphics/font.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/pal.h"

namespace {

// The first is the length of the block that GOM_SET_SECURITY copies, bytes 0..19 of the packed
// form; the second replaces a design width or height of 0.
enum { ROOT_SECURITY_BYTES = 20, ROOT_DEFAULT_SIDE = 1024 };

// Null for a missing object or one of another type, which turns the mapping methods and
// root_shape_proc into calls that do nothing.
RootData* root_data(ObjRecord* root) {
    return root && gobj_type(root) == GT_ROOT ? static_cast<RootData*>(gobj_data(root)) : nullptr;
}

int32_t side(int32_t v) {
    return v ? v : ROOT_DEFAULT_SIDE;
}

// Takes 64 bits so that callers can subtract two 32-bit coordinates without overflow before the
// sign is dropped.
int32_t iabs(int64_t v) {
    return int32_t(v < 0 ? -v : v);
}

// The surface's client rect in device pixels: the clip region's box in
// clip-box mode, else the window's client area, else the surface's size.
GdiRect client_rect(DcRecord* rec) {
    GdiRect r = {0, 0, 0, 0};
    // Only this case can give a rect that does not start at 0, 0. With neither region, window nor
    // DC the result is empty.
    if ((rec->flags & GR_DC_FIXED) && rec->clip_region) {
        gdi_region_box(rec->clip_region, &r);
        return r;
    }
    int w = 0, h = 0;
    if (rec->window)
        gui_client_size(rec->window, &w, &h);
    else if (rec->dc)
        gdi_surface_size(gdi_dc_surface(rec->dc), &w, &h);
    return {0, 0, w, h};
}

// The y of the window origin before the view offset is added.
int32_t base_origin_y(const DrawingRecord* drawing, const RootData* r) {
    // The zoom height is used as given; only the design height has a default for 0.
    return (r->flags & ROOT_F_ZOOM) ? r->zoom[1] : side(drawing->design_height);
}

} // namespace

void gr_surface_changed_hook(DrawingRecord*) {}
void gr_metrics_hook(DrawingRecord*) {}

// A record without a DC keeps the metrics stored before. The surface hook needs both root data and
// a record, while the metrics hook runs in every case.
void root_device_metrics(DrawingRecord* drawing, ObjRecord* root) {
    RootData* r = root_data(root);
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (r && rec) {
        gr_dc_acquire(rec);
        if (rec->dc) {
            r->screen_width = gdi_dc_caps(rec->dc, GDI_HORZRES);
            r->screen_height = gdi_dc_caps(rec->dc, GDI_VERTRES);
            r->ppi_x = gdi_dc_caps(rec->dc, GDI_LOGPIXELSX);
            r->ppi_y = gdi_dc_caps(rec->dc, GDI_LOGPIXELSY);
        }
        gr_dc_release(rec);
        gr_surface_changed_hook(drawing);
    }
    gr_metrics_hook(drawing);
}

// Works out extents and offsets and stores them in the record and the root data; the DC gets them
// only in root_apply_mapping. It reads screen_width and screen_height, so root_device_metrics must
// have filled them before.
void root_setup_mapping(DrawingRecord* drawing, ObjRecord* root) {
    RootData* r = root_data(root);
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!r || !rec)
        return;
    bool clips = (rec->flags & GR_DC_CLIP) != 0;
    GdiRect client = {0, 0, 0, 0};
    if (clips) {
        gr_dc_acquire(rec);
        client = client_rect(rec);
        gr_dc_release(rec);
        // Brings an existing clip region to the current client rect. In clip-box mode that rect
        // came from the region itself, so the region becomes its own bounding box.
        if (rec->clip_region)
            gdi_region_set_rect(rec->clip_region, client.left, client.top, client.right,
                                client.bottom);
    }
    bool zoom = (r->flags & ROOT_F_ZOOM) != 0;
    const ViewRecord* view = drawing->info;
    // A zoom takes priority over the view record: the view's own extent and offset count only
    // without a zoom and with bit 0x40 set.
    if (zoom || !view || !(view->flags & 0x40)) {
        if ((drawing->window_flags & DRW_W_SCALED) || !clips)
            rec->vp_ext = {r->screen_width, r->screen_height};
        else
            rec->vp_ext = {iabs(int64_t(client.right) - client.left),
                           iabs(int64_t(client.bottom) - client.top)};
        // Every setup resets the offset, so a position set by GOM_SCROLL does not survive a resize
        // or a zoom change.
        r->view_x = 0;
        r->view_y = 0;
    } else {
        if (view->flags & 0x80)
            rec->vp_ext = {r->screen_width, r->screen_height};
        else
            rec->vp_ext = {view->width, view->height};
        r->view_x = view->x;
        // Logical y runs upwards, so a positive view y has to lower the window origin.
        r->view_y = -view->y;
    }
    // Replaces the offsets chosen above. With zoom width 200, height 100, x 10 and y 20 the window
    // extent is 200, -100 and root_apply_mapping puts the origin at 10, 120, so y runs from 120 at
    // the top down to 20.
    if (zoom) {
        r->view_x = r->zoom[2];
        r->view_y = r->zoom[3];
        rec->win_ext = {r->zoom[0], -r->zoom[1]};
        rec->win_org = {0, r->zoom[1]};
    } else {
        rec->win_ext = {side(drawing->design_width), -side(drawing->design_height)};
        // The origin without the view offset; root_apply_mapping overwrites it with the offset
        // added.
        rec->win_org = {0, side(drawing->design_height)};
    }
    if (!(rec->flags & GR_DC_KEEP_VPORG))
        rec->vp_org = {0, 0};
}

// Puts the stored mapping on the DC, then derives the root's rect and the clip from it. A change
// of view_x or view_y alone needs only this call, not root_setup_mapping.
void root_apply_mapping(DrawingRecord* drawing, ObjRecord* root) {
    RootData* r = root_data(root);
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!r || !rec)
        return;
    gr_dc_acquire(rec);
    GdiDc* dc = rec->dc;
    if (!dc) { // a record that has no device (yet) maps nothing
        gr_dc_release(rec);
        return;
    }
    {
        // The window extent goes first because an isotropic mapping fits the viewport extent to
        // it. The fitted extent is then read back from the DC state.
        gdi_set_window_ext(dc, rec->win_ext.x, rec->win_ext.y, nullptr);
        gdi_set_viewport_ext(dc, rec->vp_ext.x, rec->vp_ext.y, nullptr);
        int64_t vx = gdi_dc_state(dc)->vp_ext.x, vy = gdi_dc_state(dc)->vp_ext.y;
        int64_t wx = rec->win_ext.x, wy = rec->win_ext.y;
        // The test avoids a division by zero, and the 64-bit products avoid overflow. The window
        // height is normally negative, so the quotients are too and iabs restores the sign: for vx
        // 600, vy 300, wx 1024 and wy -512, 300 * 1024 / -512 is -600, which leaves vx at 600.
        if (wx && wy) {
            // The isotropic extent once more, as the platform corrects it.
            if (vx < int64_t(int32_t(vy * wx / wy)))
                vy = iabs(int64_t(int32_t(vx * wy / wx)));
            else
                vx = iabs(int64_t(int32_t(vy * wx / wy)));
        }
        rec->vp_ext = {int32_t(vx), int32_t(vy)};
        gdi_set_viewport_org(dc, rec->vp_org.x, rec->vp_org.y, nullptr);
        rec->win_org = {r->view_x, base_origin_y(drawing, r) + r->view_y};
        gdi_set_window_org(dc, rec->win_org.x, rec->win_org.y, nullptr);
        // Both extents are set again, window first, because vp_ext was recomputed since the first
        // time.
        gdi_set_window_ext(dc, rec->win_ext.x, rec->win_ext.y, nullptr);
        gdi_set_viewport_ext(dc, rec->vp_ext.x, rec->vp_ext.y, nullptr);
    }
    ObjRect visible;
    // Must follow the mapping calls, since it converts device points through the DC. It acquires
    // the record again inside this acquire, so each path has to keep its release.
    root_visible_rect(drawing, &visible);
    root->rect = visible;
    gdraw_set_clip(drawing, &visible, nullptr);
    gr_dc_release(rec);
}

// The order matters: the setup uses the screen size read by the first call, and the last call uses
// the extents the setup stored.
void root_metrics(DrawingRecord* drawing, ObjRecord* root) {
    root_device_metrics(drawing, root);
    root_setup_mapping(drawing, root);
    root_apply_mapping(drawing, root);
}

void root_visible_rect(DrawingRecord* drawing, ObjRect* rect) {
    if (!rect)
        return;
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (rec)
        gr_dc_acquire(rec);
    // Without clipping or a DC the whole design area counts as visible, starting at 0, 0 whatever
    // the view offset is.
    if (!rec || !(rec->flags & GR_DC_CLIP) || !rec->dc) {
        if (rec)
            gr_dc_release(rec);
        *rect = {0, 0, drawing ? side(drawing->design_width) : ROOT_DEFAULT_SIDE,
                 drawing ? side(drawing->design_height) : ROOT_DEFAULT_SIDE};
        return;
    }
    GdiRect client = client_rect(rec);
    if ((rec->flags & GR_DC_FIXED) && rec->clip_region)
        gdi_region_set_rect(rec->clip_region, client.left, client.top, client.right, client.bottom);
    GdiPoint start = (rec->flags & GR_DC_KEEP_VPORG) ? rec->vp_org : GdiPoint{0, 0};
    // Only the client's size is used; the corner comes from the viewport origin or 0, 0. With a
    // 600 by 600 client, a window extent of 1024, -1024 and origin y 1024, the points become 0,
    // 1024 and 1024, 0, so the y values need normalising.
    GdiPoint p[2] = {start,
                     {start.x + iabs(int64_t(client.right) - client.left),
                      start.y + iabs(int64_t(client.bottom) - client.top)}};
    gdi_dp_to_lp(rec->dc, p, 2);
    gr_dc_release(rec);
    *rect = {p[0].x, p[0].y, p[1].x, p[1].y};
    gobj_rect_normalise(rect);
}

// The first 72 entries always come from the standard table in use, even when the root's own table
// differs there. A root with 80 colours adds its entries 72..79; one with 72 or fewer adds
// nothing.
void root_install_colours(DrawingRecord* drawing, const RootData* r) {
    const uint32_t* base = gres_standard_colours();
    if (r && r->colour_count > PAL_STANDARD_COUNT && r->colours) {
        // Limits the copy to the local table. That table may live on the stack because
        // gdraw_palette_create copies it.
        int n =
            r->colour_count > int(PAL_MAX_ENTRIES) ? int(PAL_MAX_ENTRIES) : int(r->colour_count);
        uint32_t table[PAL_MAX_ENTRIES];
        std::memcpy(table, base, PAL_STANDARD_COUNT * 4);
        std::memcpy(table + PAL_STANDARD_COUNT, r->colours + PAL_STANDARD_COUNT,
                    size_t(n - PAL_STANDARD_COUNT) * 4);
        gdraw_palette_create(drawing, n, table);
        return;
    }
    gdraw_palette_create(drawing, PAL_STANDARD_COUNT, base);
}

int root_draw_background(DrawingRecord* drawing, ObjRecord* root, int16_t msg,
                         const ObjRect* rect) {
    // Returns 0 only for messages it does not know. A drawing message without a surface or root
    // still counts as handled.
    switch (msg) {
    case GOM_DESTROY:
        gr_free_background(drawing);
        return 1;
    case GOM_DRAW:
    case GOM_ERASE:
    case GOM_PAINT:
        break;
    default:
        return 0;
    }
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec || !root)
        return 1;
    gr_dc_acquire(rec);
    ObjRect r = rect ? *rect : root->rect;
    gobj_rect_normalise(&r);
    gdraw_set_brush(drawing, &root->fill, 2);
    // No fill is drawn when gdraw_set_brush leaves no usable brush, but the background below is
    // still drawn.
    if (rec->brush_made && (rec->flags & GR_DC_BRUSH_USED) && rec->dc) {
        gdraw_select_outline_fill(rec, GDRAW_FILL);
        // Widens the fill by 2 logical units on each side; y2 is the upper edge because y runs
        // upwards.
        gdi_rectangle(rec->dc, r.x1 - 2, r.y2 + 2, r.x2 + 2, r.y1 - 2);
    }
    // GOM_ERASE stops at the plain fill. The other messages draw the background clipped to r, with
    // the caller's clip saved first and put back afterwards.
    if (msg != GOM_ERASE) {
        GrClipSave clip;
        gr_clip_save(drawing, &clip);
        gdraw_set_clip(drawing, &r, nullptr);
        gr_draw_background(drawing);
        gr_clip_restore(drawing, &clip);
    }
    gr_dc_release(rec);
    return 1;
}

int root_shape_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    RootData* r = root_data(o);
    if (!r)
        return 0;
    auto* q = static_cast<GobjQuery*>(arg);
    switch (msg) {
    case GOM_PREPARE:
        // Gives a root without colours its own copy of the built-in table. If the allocation fails
        // the count stays 0, and root_install_colours falls back to the 72 standard colours.
        if (!r->colours) {
            r->colours = static_cast<uint32_t*>(gobj_mem_alloc(sizeof gobj_standard_colours));
            r->colour_count = int16_t(r->colours ? int(PAL_STANDARD_COUNT) : 0);
            if (r->colours)
                std::memcpy(r->colours, gobj_standard_colours, sizeof gobj_standard_colours);
        }
        root_install_colours(d, r);
        gdraw_free_fonts(d);
        gobj_send_attached_run(d, o, msg, arg);
        return 1;
    case GOM_QUERY:
        if (!q)
            return 0;
        // Hands out the root's own table, not a copy, so the pointer is good only until GOM_SET
        // frees it. The size is in bytes: 72 colours give 288.
        if (q->code == 0) {
            q->value = r->colours;
            q->aux = int16_t(r->colour_count * 4);
            return 1;
        }
        // Here value is the caller's buffer and must have room for 8 bytes.
        if (q->code == 1 && q->value) {
            std::memcpy(q->value, r->zoom, 8);
            return 1;
        }
        return 0;
    case GOM_SET: {
        if (!q || q->code != 0)
            return 0;
        // The size arrives in bytes and an incomplete last entry is dropped: 290 gives 72 colours.
        // Zero or less gives an empty table.
        int n = q->aux > 0 ? q->aux / 4 : 0;
        uint32_t* t = nullptr;
        if (n > 0) {
            if (!q->value)
                return 0;
            // The copy is made before the old table is freed, so a failure leaves the root
            // unchanged and value may be the very table that GOM_QUERY handed out.
            t = static_cast<uint32_t*>(gobj_mem_alloc(size_t(n) * 4));
            if (!t)
                return 0;
            std::memcpy(t, q->value, size_t(n) * 4);
        }
        gobj_mem_free(r->colours);
        r->colours = t;
        r->colour_count = int16_t(n);
        // Installs all entries as given, including the first 72, unlike GOM_PREPARE, which puts
        // the standard colours there.
        gdraw_install_colours(d, t, n); // an empty table: direct RGB colours
        return 1;
    }
    case GOM_BOUNDS:
        root_visible_rect(d, arg ? static_cast<ObjRect*>(arg) : &o->rect);
        return 1;
    case GOM_SET_FILL:
        if (arg)
            o->fill = *static_cast<const FillRecord*>(arg);
        return 1;
    case GOM_SET_LINE:
        if (arg)
            o->line = *static_cast<const LineRecord*>(arg);
        return 1;
    case GOM_COPY_DATA:
        return gobj_copy_class_data(d, o, arg);
    case GOM_STATIC:
        return -1;
    case GOM_DRAWING_RESIZED:
        root_setup_mapping(d, o);
        root_apply_mapping(d, o);
        return 1;
    case GOM_ZOOM:
        if (arg) {
            const auto* z = static_cast<const GobjZoomArg*>(arg);
            r->zoom[0] = z->width;
            r->zoom[1] = z->height;
            r->zoom[2] = z->x;
            r->zoom[3] = z->y;
            r->flags |= ROOT_F_ZOOM;
        } else {
            // Clears only the flag; the zoom values stay stored and can still be queried.
            r->flags &= uint16_t(~ROOT_F_ZOOM);
        }
        root_setup_mapping(d, o);
        root_apply_mapping(d, o);
        return 1;
    case GOM_SCROLL:
        if (arg) {
            // Expects two 32-bit values, x then y. They are added to the base origin: y 50 on a
            // design height of 1024 puts the window origin at 1074. Calling root_setup_mapping
            // here would overwrite them.
            const auto* v = static_cast<const int32_t*>(arg);
            r->view_x = v[0];
            r->view_y = v[1];
        }
        root_apply_mapping(d, o);
        return 1;
    case GOM_SET_SECURITY:
        if (arg) {
            // The block is allocated once and reused by later calls. The argument must supply all
            // 20 bytes, which are stored in packed form without being unpacked.
            if (!r->security) {
                r->security = static_cast<uint8_t*>(gobj_mem_alloc(ROOT_SECURITY_BYTES));
                if (!r->security)
                    return 0;
            }
            std::memcpy(r->security, arg, ROOT_SECURITY_BYTES);
            r->flags |= ROOT_F_SECURITY;
        } else {
            gobj_mem_free(r->security);
            r->security = nullptr;
            r->flags &= uint16_t(~ROOT_F_SECURITY);
        }
        return 1;
    case GOM_GET_SECURITY:
        // The caller receives the root's own block, or null when there is none; the next
        // GOM_SET_SECURITY may change or free it.
        if (arg)
            *static_cast<uint8_t**>(arg) = r->security;
        return r->security ? 1 : 0;
    default:
        return root_draw_background(d, o, msg, static_cast<const ObjRect*>(arg));
    }
}

// ---- The security block ------------------------------------------------------------

void root_security_pack(const RootSecurity* sec, uint8_t* out) {
    // Clears the block first, so byte 19, which root_security_unpack requires to be 0, and the
    // unused level bytes are 0.
    std::memset(out, 0, ROOT_SECURITY_SIZE);
    const uint32_t flag = (uint32_t)sec->check_first;
    // Stores the flag low byte first on any host: a value of 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; ++i)
        out[i] = (uint8_t)(flag >> (8 * i));
    // The length is capped, so a level that fills its field needs no terminator. It is stored in
    // byte 18 because masked bytes cannot mark their own end.
    size_t n = strnlen(sec->level, ROOT_SECURITY_LEVEL_MAX);
    for (size_t i = 0; i < n; ++i)
        out[4 + i] = (uint8_t)((uint8_t)sec->level[i] ^ ROOT_SECURITY_MASK);
    out[18] = (uint8_t)n;
}

// Reverses root_security_pack; applying the same XOR mask again restores the characters. On -1 the
// flag is already set but the level is empty.
int root_security_unpack(const uint8_t* in, RootSecurity* sec) {
    std::memset(sec, 0, sizeof *sec);
    sec->check_first = (int32_t)((uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 |
                                 (uint32_t)in[3] << 24);
    const int n = in[18];
    // The length byte can be as high as 255, so it is checked before it controls the copy into
    // level.
    if (n > ROOT_SECURITY_LEVEL_MAX || in[19] != 0)
        return -1;
    for (int i = 0; i < n; ++i)
        sec->level[i] = (char)(in[4 + i] ^ ROOT_SECURITY_MASK);
    return 0;
}
