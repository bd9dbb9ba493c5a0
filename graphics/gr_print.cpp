// gr_print: printing what a window shows.
#include "graphics/gr_print.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/drw.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"

// Prints a window by copying its picture into an image first and then stretching that copy onto
// the page in horizontal bands. gr_print_window_entry makes the copy, opens the printer on a
// temporary drawing and hands both to print_picture, which starts the document and asks
// gr_print_band for band after band until one misses the picture. Between bands
// gr_print_abort_proc handles GUI events, which may request another print; print_busy turns such a
// request away.
static bool print_busy = false; // one print at a time

int gr_print_busy(void) {
    return print_busy ? 1 : 0;
}

int gr_print_band(int32_t top, int32_t rows, int32_t page_width, int32_t width, int32_t height,
                  GrPrintBand* band) {
    if (!band || page_width <= 0 || width <= 0 || height <= 0 || rows <= 0)
        return 0;
    // Multiplied in 64 bits so that large sizes cannot overflow. A 1024 x 768 picture on a page
    // 4960 wide becomes 4960 * 768 / 1024 = 3720 rows: three bands of 1200 and one of 120.
    int64_t dest_height = int64_t(page_width) * height / width;
    int64_t t = top < 0 ? 0 : top;
    int64_t b = int64_t(top) + rows;
    if (b > dest_height)
        b = dest_height;
    if (b <= t)
        return 0;
    double s = double(page_width) / double(width);
    auto src = [s](int64_t v) { return int32_t(std::lround(double(v) / s)); };
    band->src_x = 0;
    band->src_width = src(page_width);
    band->src_y = src(t);
    // The height is the difference of two rounded edges, so neighbouring bands meet without gap or
    // overlap: at scale 4.84375 the first band takes source rows 0 to 248 and the second starts at
    // 248.
    band->src_height = src(b) - band->src_y;
    band->dst_top = int32_t(t);
    band->dst_height = int32_t(b - t);
    return 1;
}

int gr_print_abort_proc(GdiDc*, int code) {
    if (code != 0)
        return 0;
    gui_process_events(0);
    return 1;
}

// The copy of the window's picture; null when it has none.
static GdiSurface* copy_picture(GuiWindow* window, int* width, int* height) {
    GdiSurface* shown = gui_surface(window);
    gdi_surface_size(shown, width, height);
    if (!shown || *width <= 0 || *height <= 0)
        return nullptr;
    // Events run between bands can repaint the window; printing from a separate image keeps all
    // bands from the same moment.
    GdiSurface* copy = gdi_surface_new(GDI_SURFACE_IMAGE, *width, *height);
    GdiDc* from = copy ? gdi_dc_new(shown) : nullptr;
    GdiDc* to = from ? gdi_dc_new(copy) : nullptr;
    // Each step above yields null once an earlier one failed, so this one test covers all three.
    if (!to) {
        gdi_dc_free(from);
        gdi_surface_free(copy);
        return nullptr;
    }
    gdi_bit_blt(to, 0, 0, *width, *height, from, 0, 0, GDI_SRCCOPY);
    gdi_dc_free(to);
    gdi_dc_free(from);
    return copy;
}

// Prints the picture on the printer surface of page; 0 or -1.
static int print_picture(DrawingRecord* page, GdiSurface* picture, int width, int height,
                         const char* title) {
    GdiDc* dc = page->surface->dc;
    // Bands are computed in device rows, so the isotropic mapping of the printer surface has to
    // give way to one unit per pixel.
    gdi_set_map_mode(dc, GDI_MM_TEXT);
    int32_t page_width = gdi_dc_caps(dc, GDI_HORZRES);
    GdiDc* src = gdi_dc_new(picture);
    // A document the printer does not start ends the print: no band.
    if (!src || page_width <= 0 || gr_printer_start_doc(page, title) != 0) {
        gdi_dc_free(src);
        return -1;
    }
    for (int32_t top = 0;; top += GR_PRINT_BAND) {
        GrPrintBand band;
        if (!gr_print_band(top, GR_PRINT_BAND, page_width, width, height, &band))
            break;
        gdi_stretch_blt(dc, 0, band.dst_top, page_width, band.dst_height, src, band.src_x,
                        band.src_y, band.src_width, band.src_height, GDI_SRCCOPY);
        if (!gr_print_abort_proc(dc, 0))
            break;
    }
    gdi_dc_free(src);
    return 0;
}

int gr_print_window(GuiWindow* window, void*) {
    return gr_print_window_entry(window, nullptr);
}

int gr_print_window_entry(GuiWindow* window, const char* given) {
    if (print_busy) {
        gui_beep();
        return GR_PRINT_BUSY;
    }
    print_busy = true;
    int rc = GR_PRINT_NONE;
    int width = 0, height = 0;
    GdiSurface* picture = window ? copy_picture(window, &width, &height) : nullptr;
    char entry[1024] = "";
    if (given)
        std::snprintf(entry, sizeof entry, "%s", given);
    else if (gr_default_printer(entry, GR_PRINT_TITLE + 1) != 0)
        entry[0] = 0;
    DrawingRecord* page = picture && entry[0] ? drw_new(nullptr) : nullptr;
    if (page && gr_printer_open_entry(page, entry) == 0) {
        char title[GR_PRINT_TITLE + 1] = "";
        gui_get_title(window, title, sizeof title);
        // Closing counts towards success, because the printer may fail only when it takes the
        // finished document.
        if (print_picture(page, picture, width, height, title) == 0 && gr_printer_close(page) == 0)
            rc = GR_PRINT_OK;
    }
    if (page) {
        // Needed when printing failed before the close above; after a successful close the surface
        // is gone and this call does nothing.
        gr_printer_close(page);
        drw_free(page);
    }
    gdi_surface_free(picture);
    print_busy = false;
    return rc;
}
