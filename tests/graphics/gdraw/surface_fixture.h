// surface_fixture: a drawing with a DcRecord on an off-screen image, for the
// colour-model and drawing-state tests.
//
// The record holds its DC for life (as "dispclass" windows do), so the DC
// state persists between the operations under test.  The default mapping
// is one logical unit per pixel with y growing upwards: logical (x, y) is
// device pixel (x, height - 1 - y).
#pragma once

#include "graphics/drw.h"
#include "graphics/gr_disp.h"
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <vector>

class SurfaceDrawing {
public:
    explicit SurfaceDrawing(int width = 200, int height = 200) : w(width), h(height) {
        drawing = drw_new(nullptr);
        EXPECT_NE(drawing, nullptr);
        EXPECT_EQ(gr_dc_record_new(drawing, nullptr), 0);
        rec = drawing->surface;
        surface = gdi_surface_new(GDI_SURFACE_IMAGE, w, h);
        dc = gdi_dc_new(surface);
        rec->dc = dc;
        rec->kept_dc = 1;
        rec->nesting = 1;
        map(w, h, w, -h, 0, h - 1);
    }
    ~SurfaceDrawing() {
        gr_dc_record_release(rec);
        delete rec;
        drawing->surface = nullptr;
        drw_free(drawing);
        gdi_dc_free(dc);
        gdi_surface_free(surface);
    }
    SurfaceDrawing(const SurfaceDrawing&) = delete;
    SurfaceDrawing& operator=(const SurfaceDrawing&) = delete;

    // Sets the record's mapping (window extent, viewport extent, viewport
    // origin; window origin 0, 0) and applies it to the DC.
    void map(int wx, int wy, int vx, int vy, int ox, int oy) {
        rec->win_ext = {wx, wy};
        rec->vp_ext = {vx, vy};
        rec->vp_org = {ox, oy};
        rec->win_org = {0, 0};
        gr_dc_setup(rec);
    }
    // Pixel at device (x, y), 0xRRGGBB.
    uint32_t px(int x, int y) const { return gdi_surface_pixel(surface, x, y); }
    // All pixels, rows top to bottom.
    std::vector<uint32_t> snapshot() const {
        std::vector<uint32_t> v;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                v.push_back(px(x, y));
        return v;
    }
    void flush() { gdi_dc_flush(dc); }

    int w, h;
    DrawingRecord* drawing = nullptr;
    DcRecord* rec = nullptr;
    GdiSurface* surface = nullptr;
    GdiDc* dc = nullptr;
};
