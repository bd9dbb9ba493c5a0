// gdraw: transforms, conversions, cached pen and brush, outline/fill choice
// and the clip rectangle.
#include "graphics/gdraw.h"

#include <cmath>
#include <cstring>

#include "graphics/drw.h"
#include "graphics/gdraw_int.h"
#include "graphics/gobj_matrix.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"

// ---------------------------------------------------------------------------
// Shared with gdraw_surface.cpp

DcRecord* gdraw_record(DrawingRecord* drawing) {
    // A null drawing and a drawing without a surface both come out as null, so one test on the
    // result covers both cases for the callers.
    return drawing ? drawing->surface : nullptr;
}

// The order matters: the mapping mode comes first because GDI takes free extents only in the
// scalable modes, and the window extent goes before the viewport extent because isotropic mode
// fits the viewport to the window's proportions.
void gdraw_apply_mapping(DcRecord* rec) {
    if (!rec || !rec->dc)
        return;
    gdi_set_map_mode(rec->dc, GDI_MM_ISOTROPIC);
    gdi_set_window_ext(rec->dc, rec->win_ext.x, rec->win_ext.y, nullptr);
    gdi_set_viewport_ext(rec->dc, rec->vp_ext.x, rec->vp_ext.y, nullptr);
    gdi_set_viewport_org(rec->dc, rec->vp_org.x, rec->vp_org.y, nullptr);
    gdi_set_window_org(rec->dc, rec->win_org.x, rec->win_org.y, nullptr);
}

// With equal extents and zero origins a logical unit is a device pixel. The old mapping is not
// kept here, so a caller that needs it back must copy it first, as gdraw_ellipse does.
void gdraw_one_to_one(GdiDc* dc) {
    gdi_set_window_ext(dc, 1, 1, nullptr);
    gdi_set_viewport_ext(dc, 1, 1, nullptr);
    gdi_set_viewport_org(dc, 0, 0, nullptr);
    gdi_set_window_org(dc, 0, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Rounding and transforms

int32_t gdraw_round(double value) {
    // NaN is the one value that differs from itself. It has to be caught before the cast, which is
    // undefined for it, and so are the out-of-range values clamped next.
    if (!(value == value))
        return 0; // NaN
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    // Only a positive remainder can exceed 0.5, so negative values just lose their fraction: 7.75
    // gives 8, while -7.75 gives -7. The increment cannot overflow, since anything from 2147483647
    // up has already returned.
    double t = std::trunc(value);
    int32_t r = int32_t(t);
    if (value - t > 0.5)
        r++;
    return r;
}

void gdraw_transform_points(const ObjRecord* object, GobjPoint* points, int16_t count) {
    if (!object || !object->transform || !points)
        return;
    // The rows are separate pointers and a matrix may lack some; then the points stay as they are
    // rather than being partly transformed.
    const GobjMatrix* m = object->transform;
    if (!m->row[0] || !m->row[1] || !m->row[2])
        return;
    for (int i = 0; i < count; i++) {
        // Both coordinates are read before either is stored, because the new y needs the old x.
        // With rows {0, 1}, {-1, 0} and {5, 5} the point (10, 0) becomes (5, 15).
        double x = points[i].x, y = points[i].y;
        points[i].x = gdraw_round(x * m->row[0][0] + y * m->row[1][0] + m->row[2][0]);
        points[i].y = gdraw_round(x * m->row[0][1] + y * m->row[1][1] + m->row[2][1]);
    }
}

// Converts points through the record's DC in one direction.
static void convert_points(DrawingRecord* drawing, GobjPoint* points, int16_t count, bool to_dev) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !points || count <= 0)
        return;
    gr_dc_acquire(rec);
    // The DC is tested only after the acquire and may still be null; the points are then left
    // unconverted, and the release below is reached either way so that the calls stay paired.
    if (rec->dc) {
        for (int i = 0; i < count; i++) {
            GdiPoint p = {points[i].x, points[i].y};
            if (to_dev)
                gdi_lp_to_dp(rec->dc, &p, 1);
            else
                gdi_dp_to_lp(rec->dc, &p, 1);
            points[i] = {p.x, p.y};
        }
    }
    gr_dc_release(rec);
}

void gdraw_dp_to_lp(DrawingRecord* drawing, GobjPoint* points, int16_t count) {
    convert_points(drawing, points, count, false);
}

void gdraw_lp_to_dp(DrawingRecord* drawing, GobjPoint* points, int16_t count) {
    convert_points(drawing, points, count, true);
}

// ---------------------------------------------------------------------------
// Brush and pen

// Hatch of fill patterns 2..15.
static int16_t hatch_of(uint32_t pattern) {
    // The tests run upwards and each relies on the ones before it, so 4 and 5 end at the third.
    // Patterns 0 and 1 would also land there, which is why the caller asks only for 2 to 15.
    if (pattern == 2)
        return GDI_HS_VERTICAL;
    if (pattern == 3)
        return GDI_HS_HORIZONTAL;
    if (pattern <= 5)
        return GDI_HS_BDIAGONAL;
    if (pattern <= 7)
        return GDI_HS_FDIAGONAL;
    if (pattern <= 9)
        return GDI_HS_CROSS;
    return GDI_HS_DIAGCROSS;
}

void gdraw_set_brush(DrawingRecord* drawing, const FillRecord* fill, int mode) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !fill)
        return;
    GdiColour colour = gdraw_colour(drawing, fill->colour, PAL_USE_BRUSH, 1);
    GdiColour background = gdraw_colour(drawing, fill->background, PAL_USE_BRUSH, 1);
    if (fill->pattern == 0) {
        // The descriptor and the selected GDI brush stay as they were. Clearing the flag is
        // enough, because gdraw_select_outline_fill checks it before it uses them.
        rec->flags &= int16_t(~GR_DC_BRUSH_USED);
        return;
    }
    gr_dc_acquire(rec);
    bool hatched = fill->pattern >= 2 && fill->pattern <= 15;
    // The descriptor is filled in even when there is no DC, so that gdraw_select_outline_fill can
    // select it later.
    rec->brush_desc.style = hatched ? GDI_BS_HATCHED : GDI_BS_SOLID;
    rec->brush_desc.hatch = hatched ? hatch_of(fill->pattern) : int16_t(0);
    rec->brush_desc.colour = colour;
    rec->brush_made = 1;
    rec->bk_colour = background;
    if (rec->dc) {
        gdi_select_brush(rec->dc, &rec->brush_desc);
        gdi_set_bk_colour(rec->dc, background);
    }
    // The raster operation is only remembered here. A DC has a single one for pen and brush, so
    // gdraw_select_outline_fill sets it when the shape is drawn.
    rec->brush_rop = mode == GDRAW_MODE_XOR ? GDI_R2_XORPEN : GDI_R2_COPYPEN;
    rec->flags |= GR_DC_BRUSH_USED;
    gr_dc_release(rec);
}

// GDI pen style of line styles 1..7 (others solid).
static int16_t pen_style_of(int32_t style) {
    switch (style) {
    case 2:
    case 5:
        return GDI_PS_DOT;
    case 3:
    case 6:
        return GDI_PS_DASH;
    case 4:
        return GDI_PS_DASHDOT;
    case 7:
        return GDI_PS_DASHDOTDOT;
    default:
        return GDI_PS_SOLID;
    }
}

void gdraw_set_pen(DrawingRecord* drawing, const LineRecord* line, int mode) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !line)
        return;
    if (line->style == 0) {
        rec->flags &= int16_t(~GR_DC_PEN_USED);
        return;
    }
    gr_dc_acquire(rec);
    int16_t style = pen_style_of(line->style);
    rec->pen_desc.style = style;
    rec->pen_desc.width = line->width;
    // The last argument depends on the mapped style, not on the record's number, so an unlisted
    // line style such as 9 counts as solid here too.
    rec->pen_desc.colour =
        gdraw_colour(drawing, uint32_t(line->colour), PAL_USE_PEN, style == GDI_PS_SOLID);
    rec->pen_made = 1;
    if (rec->dc)
        gdi_select_pen(rec->dc, &rec->pen_desc);
    rec->pen_rop = mode == GDRAW_MODE_XOR ? GDI_R2_XORPEN : GDI_R2_COPYPEN;
    rec->flags |= GR_DC_PEN_USED;
    gr_dc_release(rec);
}

void gdraw_rubberband_pen(DrawingRecord* drawing) {
    static FillRecord fill;
    static LineRecord line;
    uint32_t highlight = uint32_t(gdraw_colour_highlight(drawing));
    fill = {0, 0, highlight, highlight};
    line = {1, 0, int32_t(highlight), 0};
    // This call only takes the brush out of use; the visible part is the pen. Drawing the same
    // outline twice in XOR brings the old pixels back, so a rubber band can move without a
    // repaint.
    gdraw_set_brush(drawing, &fill, GDRAW_MODE_XOR);
    gdraw_set_pen(drawing, &line, GDRAW_MODE_XOR);
}

void gdraw_select_outline_fill(DcRecord* rec, int flags) {
    if (!rec)
        return;
    GdiDc* dc = rec->dc;
    if ((flags & GDRAW_OUTLINE) && (rec->flags & GR_DC_PEN_USED)) {
        if (dc) {
            gdi_select_pen(dc, &rec->pen_desc);
            gdi_set_rop2(dc, rec->pen_rop);
        }
    } else if (rec->flags & GR_DC_BRUSH_USED) {
        // A fill without outline keeps its edge pixels in the fill colour.
        rec->pen_desc = {GDI_PS_SOLID, 1, rec->brush_desc.colour};
        // This replaces the pen that gdraw_set_pen cached. An outlined shape drawn afterwards
        // needs gdraw_set_pen again to get its own line.
        rec->pen_made = 1;
        if (dc)
            gdi_select_pen(dc, &rec->pen_desc);
    } else if (dc) {
        GdiPen none = {GDI_PS_NULL, 0, 0};
        gdi_select_pen(dc, &none);
    }
    if (!dc)
        return;
    // The fill part comes after the pen part, so when a shape has both, the brush's raster
    // operation is the one left in the DC.
    if ((flags & GDRAW_FILL) && (rec->flags & GR_DC_BRUSH_USED)) {
        gdi_select_brush(dc, &rec->brush_desc);
        gdi_set_bk_mode(dc, GDI_OPAQUE);
        gdi_set_rop2(dc, rec->brush_rop);
    } else {
        GdiBrush none = {GDI_BS_NULL, 0, 0};
        gdi_select_brush(dc, &none);
        gdi_set_bk_mode(dc, GDI_TRANSPARENT);
    }
}

// ---------------------------------------------------------------------------
// Clipping

void gdraw_set_clip(DrawingRecord* drawing, const ObjRect* rect, ObjRect* old) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !rec->clip_region)
        return;
    // The old rectangle is handed out before rect is tested, so a call with a null rect is a plain
    // query.
    if (old)
        *old = rec->clip_rect;
    if (!rect)
        return;
    ObjRect r = *rect; // rect may be old
    rec->clip_rect = r;
    gr_dc_acquire(rec);
    if (rec->dc) {
        // Logical y grows upwards and device y downwards, so (x1, y2) is the upper left device
        // corner. Region rectangles leave out their right and bottom edges, hence the added 1:
        // corners (10, 20) and (30, 40) give the region 10, 20, 31, 41.
        GdiPoint p[2] = {{r.x1, r.y2}, {r.x2, r.y1}};
        gdi_lp_to_dp(rec->dc, p, 2);
        gdi_region_set_rect(rec->clip_region, p[0].x, p[0].y, p[1].x + 1, p[1].y + 1);
        gdi_select_clip(rec->dc, rec->clip_region);
    }
    gr_dc_release(rec);
}

void gdraw_clip_from_region(DrawingRecord* drawing) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !rec->clip_region)
        return;
    gr_dc_acquire(rec);
    if (rec->dc) {
        GdiRect box;
        gdi_region_box(rec->clip_region, &box);
        // The device bottom is the lower logical y, so left and bottom form the first point and
        // the result has x1, y1 before x2, y2.
        GdiPoint p[2] = {{box.left, box.bottom}, {box.right, box.top}};
        gdi_dp_to_lp(rec->dc, p, 2);
        rec->clip_rect = {p[0].x, p[0].y, p[1].x, p[1].y};
    }
    gr_dc_release(rec);
}

void gdraw_reselect_clip(DrawingRecord* drawing) {
    DcRecord* rec = gdraw_record(drawing);
    // Unlike its neighbours this acquires nothing: it acts only on a DC that somebody already
    // holds.
    if (rec && rec->nesting > 0 && rec->dc && rec->clip_region)
        gdi_select_clip(rec->dc, rec->clip_region);
}

int gdraw_rect_visible(DrawingRecord* drawing, const ObjRect* rect) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec || !rect)
        return 0;
    int visible = 0;
    gr_dc_acquire(rec);
    if (rec->dc) {
        GdiPoint p[2] = {{rect->x1, rect->y2}, {rect->x2, rect->y1}};
        gdi_lp_to_dp(rec->dc, p, 2);
        // The upper left corner moves out by one pixel unless the coordinate is 0: 5 becomes 4,
        // and 0 stays 0.
        if (p[0].x != 0)
            p[0].x--;
        if (p[0].y != 0)
            p[0].y--;
        p[1].x++;
        p[1].y++;
        // The growth is done in pixels, but the visibility test takes logical coordinates, so the
        // corners are converted back.
        gdi_dp_to_lp(rec->dc, p, 2);
        GdiRect r = {p[0].x, p[0].y, p[1].x, p[1].y};
        visible = gdi_rect_visible(rec->dc, &r) ? 2 : 0;
    }
    gr_dc_release(rec);
    return visible;
}

// ---------------------------------------------------------------------------
// Small helpers and the composite cache this system does not keep

void gdraw_host_view_state(DrawingRecord* drawing, const GobjPoint* point, int32_t value,
                           int32_t* saved) {
    DcRecord* rec = gdraw_record(drawing);
    if (!rec)
        return;
    // Calls come in pairs sharing one saved buffer: the first, with point and value, fills it, and
    // the second, without them, puts it back. The buffer must hold the whole triple.
    if (point && value) {
        if (saved)
            std::memcpy(saved, rec->host_view, sizeof rec->host_view);
        rec->host_view[0] = value;
        rec->host_view[1] = point->x;
        rec->host_view[2] = point->y;
    } else if (saved) {
        std::memcpy(rec->host_view, saved, sizeof rec->host_view);
    }
}

int32_t gdraw_min(int32_t a, int32_t b) {
    return a < b ? a : b;
}
int32_t gdraw_max(int32_t a, int32_t b) {
    return a > b ? a : b;
}

void* gdraw_composite_cache_new(DrawingRecord*, ObjRecord*, const ObjRect*) {
    return nullptr;
}
void gdraw_composite_cache_free(DrawingRecord*, void*) {}
void gdraw_composite_cache_update(DrawingRecord*, void*, const ObjRect*) {}
