// bmp: the background picture of a drawing, kept in its DcRecord.
#include <cstdio>
#include <cstring>

#include "graphics/bmp.h"
#include "graphics/drw.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"

namespace {

// Loads the bitmap that belongs to a drawing when it is first needed, keeps it in the drawing's
// DcRecord and paints it on each draw. gr_draw_background builds the file name from the drawing
// path, reads the picture when that name differs from the last one read or none is held, and has
// gr_background_place work out the rectangle. Painting happens between acquire and lock, and
// unlock and release. A failed read sets bg_failed, and later draws then do nothing until
// gr_free_background clears it.
int keep_aspect = 0;       // the keep-aspect switch
char last_name[1024] = ""; // the picture name last read (every drawing)

} // namespace

int gr_set_keep_aspect(int on) {
    int old = keep_aspect;
    keep_aspect = on ? 1 : 0;
    return old;
}

// Products are formed in 64 bits, so W * DH cannot overflow. With both switches off, a 200 x 100
// picture, design height 600 and root height 300 give y 600, w 400, h 200. A divisor of 0 or less
// returns -1 and leaves the outputs unset.
int gr_background_place(int32_t width, int32_t height, int32_t design_height, int32_t root_height,
                        int scaled, int keep, int32_t* y, int32_t* w, int32_t* h) {
    int64_t W = width, H = height, DH = design_height, RH = root_height;
    int64_t top, ww, hh;
    if (scaled && keep) {
        if (H <= 0)
            return -1;
        top = RH, ww = W * RH / H, hh = RH;
    } else if (scaled) {
        top = DH, ww = W, hh = H;
    } else if (keep) {
        if (H <= 0)
            return -1;
        top = DH, ww = W * DH / H, hh = DH;
    } else {
        if (RH <= 0)
            return -1;
        top = DH, ww = W * DH / RH, hh = H * DH / RH;
    }
    *y = int32_t(top);
    *w = int32_t(ww);
    *h = int32_t(hh);
    return 0;
}

int gr_background_name(const char* path, int upper, char* out, size_t size) {
    if (!path || !out || size == 0)
        return -1;
    const char* slash = std::strrchr(path, '/');
    // The dot is sought behind the last slash, so a dotted directory stays whole: "a.b/pump"
    // becomes "a.b/pump.BMP".
    const char* dot = std::strrchr(slash ? slash + 1 : path, '.');
    size_t stem = dot ? size_t(dot - path) : std::strlen(path);
    int n = std::snprintf(out, size, "%.*s%s", int(stem), path, upper ? ".BMP" : ".bmp");
    // snprintf returns the length it needed, so a name that was cut short counts as a failure.
    return n < 0 || size_t(n) >= size ? -1 : 0;
}

void gr_free_background(DrawingRecord* drawing) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec)
        return;
    rec->bg_failed = 0;
    bmp_free(static_cast<BmpImage*>(rec->bg_image));
    rec->bg_image = nullptr;
}

// Reads the picture of a drawing path: ".BMP", else ".bmp".
static BmpImage* read_picture(const char* path) {
    char name[1024];
    BmpImage* img = nullptr;
    if (gr_background_name(path, 1, name, sizeof name) == 0)
        img = bmp_read_file(name);
    if (!img && gr_background_name(path, 0, name, sizeof name) == 0)
        img = bmp_read_file(name);
    return img;
}

int gr_draw_background(DrawingRecord* drawing) {
    DcRecord* rec = drawing ? drawing->surface : nullptr;
    if (!rec || !drawing->path)
        return -1;
    if (rec->bg_failed)
        return 0;
    char name[1024];
    if (gr_background_name(drawing->path, 1, name, sizeof name) != 0) {
        rec->bg_failed = 1;
        return -1;
    }
    gr_dc_acquire(rec);
    gr_lock(drawing, 0);
    if (std::strcmp(name, last_name) != 0 || !rec->bg_image) {
        std::snprintf(last_name, sizeof last_name, "%s", name);
        // This also clears bg_failed, so the flag has to be set after the read and not before it.
        gr_free_background(drawing);
        rec->bg_image = read_picture(drawing->path);
        if (!rec->bg_image) {
            rec->bg_failed = 1;
            gr_unlock(drawing);
            gr_dc_release(rec);
            return -1;
        }
    }
    const BmpImage* img = static_cast<const BmpImage*>(rec->bg_image);
    ObjRecord* root = drw_root(drawing);
    int32_t root_height = root && gobj_type(root) == GT_ROOT
                              ? static_cast<RootData*>(gobj_data(root))->screen_height
                              : 0;
    int32_t y, w, h;
    if (gr_background_place(bmp_width(img), bmp_height(img), drawing->design_height, root_height,
                            (drawing->window_flags & DRW_W_SCALED) != 0, keep_aspect, &y, &w,
                            &h) == 0 &&
        rec->dc)
        gdi_draw_pixels(rec->dc, 0, y, w, -h, bmp_bits(img), bmp_width(img), bmp_height(img),
                        bmp_width(img));
    gr_unlock(drawing);
    gr_dc_release(rec);
    return 0;
}
