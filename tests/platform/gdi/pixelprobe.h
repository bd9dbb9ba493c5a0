// pixelprobe: looking at the pixels of gdi surfaces in tests.
//
// Header only, for any test that draws through platform/gdi (include it as
// "tests/platform/gdi/pixelprobe.h").  Colours are 0xRRGGBB as
// gdi_surface_pixel gives them.  GDI's edge rules are not Qt's: probe the
// pixels a behaviour states, not whole-image goldens.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdint>
#include <string>

// Number of pixels of colour rgb in the device rectangle [l, r) x [t, b).
inline int probe_count(const GdiSurface* s, int l, int t, int r, int b, uint32_t rgb) {
    int n = 0;
    for (int y = t; y < b; y++)
        for (int x = l; x < r; x++)
            n += gdi_surface_pixel(s, x, y) == rgb;
    return n;
}

// Number of pixels of the whole surface that are not rgb.
inline int probe_count_not(const GdiSurface* s, uint32_t rgb) {
    int w = 0, h = 0, n = 0;
    gdi_surface_size(s, &w, &h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            n += gdi_surface_pixel(s, x, y) != rgb;
    return n;
}

// Number of pixels that differ between two surfaces over the first one's
// size (pixels outside the second count as different).
inline int probe_diff(const GdiSurface* a, const GdiSurface* b) {
    int w = 0, h = 0, n = 0;
    gdi_surface_size(a, &w, &h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            n += gdi_surface_pixel(a, x, y) != gdi_surface_pixel(b, x, y);
    return n;
}

// The rectangle [l, r) x [t, b) as text, one line per row: '.' for the
// background colour bg, '#' for fg, '?' for anything else (for failure
// messages).
inline std::string probe_ascii(const GdiSurface* s, int l, int t, int r, int b, uint32_t bg,
                               uint32_t fg) {
    std::string out;
    for (int y = t; y < b; y++) {
        for (int x = l; x < r; x++) {
            uint32_t p = gdi_surface_pixel(s, x, y);
            out += p == bg ? '.' : p == fg ? '#' : '?';
        }
        out += '\n';
    }
    return out;
}
