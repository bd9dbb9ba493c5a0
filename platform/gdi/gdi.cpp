// gdi: device contexts with GDI semantics over Qt's raster engine.
//
// A surface owns its QImage and at most one open QPainter (a QImage takes
// one active painter only, and several DCs may draw on one surface); each
// drawing operation applies the DC's state to that painter, converts its
// points with the DC's mapping and draws with an identity transform.
#include "platform/gdi/gdi.h"

#include "base/msg.h"
#include "platform/gdi/gdi_qt.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegion>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <strings.h>
#include <list>
#include <vector>

// Holds the pixels that DCs share. The creators make it with value initialisation, which zeroes
// the plain members too, so painter, hook and dirty start empty without being set one by one.
struct GdiSurface {
    int kind;                                // GdiSurfaceKind
    QImage image;                            // the pixels (the current printer page)
    // Kept apart from the image size because gdi_surface_set_device_size can report another device
    // size to gdi_dc_caps and gdi_set_map_mode without touching the pixels.
    int dev_w;                               // HORZRES
    int dev_h;                               // VERTRES
    int dpi;                                 // resolution
    QPainter* painter;                       // open painter on image, or null
    // In device pixels and cut to the image. It belongs to the surface, so a flush through one DC
    // also reports what other DCs drew on it.
    QRect dirty;                             // drawn since the last flush
    GdiDirtyHook hook;                       // dirty hook, or null
    void* hook_ctx;                          // its context
    std::unique_ptr<QPrinter> printer;       // printer of a printer page
    // Declared after printer, so it is destroyed before the printer it paints on.
    std::unique_ptr<QPainter> print_painter; // open while a document is open
    // Recursive because a holder of gdi_surface_lock can go on calling drawing functions, which
    // take the lock again. Mutable so that reads through a const surface can lock it.
    mutable std::recursive_mutex mutex;      // held while the pixels or the painter change
    // The clip the open painter has, as it was made from a DC's state, so
    // that drawing under an unchanged clip does not set it again.
    bool clip_known = false;  // the painter's clip is the one described here
    bool clip_user = false;   // made with a DC clip region ...
    bool clip_sys = false;    // ... and with a system clip
    QRegion clip_user_region; // that DC clip region
    QRegion clip_sys_region;  // that system clip
    // The clip handed to the painter is cut to the image rectangle, so it depends on this size as
    // well as on the two regions.
    QSize clip_image_size;    // the image size then
};

struct GdiRegion {
    QRegion r; // the pixels
};

struct GdiDc {
    // Not owned and may be null: the drawing functions then draw nothing, as painter() returns
    // null. gdi_dc_free and gdi_dc_set_surface flush through this pointer, so the surface has to
    // outlive its use by the DC.
    GdiSurface* surface;   // the surface drawn on
    GdiState st;           // the state
    QRegion clip;          // clip region (device) while st.has_clip
    // Not part of Saved: gdi_save_dc, gdi_restore_dc, gdi_dc_copy_state and gdi_dc_reset all leave
    // the system clip as it is.
    QRegion sys_clip;      // system clip (the area being painted) while has_sys_clip
    bool has_sys_clip;     // a system clip is set
    uint32_t palette[256]; // 0xRRGGBB palette entries
    // Points are converted when they are added, so a later change of the mapping does not move
    // what is already in the path.
    QPainterPath path;     // path being built or waiting (device)
    // What gdi_restore_dc brings back. A new member of GdiDc that should follow save and restore
    // has to be added here, in both functions and in gdi_dc_copy_state.
    struct Saved {
        GdiState st;           // state
        QRegion clip;          // clip region
        uint32_t palette[256]; // palette
        QPainterPath path;     // path
    };
    std::vector<Saved> saved; // gdi_save_dc stack
    // A Qt font made for a selected font, with its metrics.
    struct MadeFont {
        QFont q;          // the Qt font
        QFontMetrics fm;  // its metrics (for measuring texts)
        // The sizes of the font in device pixels, read once when it is made
        // (each read through the metrics looks the font engine up again).
        int ascent, descent, height, leading, ave_char_width, max_char_width;
    };
    // The Qt fonts of the fonts selected lately, each under the mapping it
    // was made for; most recently used first, at most kFontCacheSize.
    struct FontCache {
        bool valid = false;                // the entry holds a font
        GdiFont font;                      // the selected font it was made from
        int16_t map_mode;                  // mapping mode then
        GdiPoint win_ext;                  // window extent then
        GdiPoint vp_ext;                   // viewport extent then
        unsigned subst_serial;             // substitution hook serial then
        uint64_t key;                      // hash of the font, mapping and hook serial
        // Shared ownership keeps the font alive in this DC even after the GUI thread's list has
        // dropped its entry or was emptied.
        std::shared_ptr<const MadeFont> made; // the font (shared with the GUI thread's cache)
    };
    // Belongs to this DC alone and is not copied with the state; a DC given another's state finds
    // or makes the fonts itself.
    std::list<FontCache> font_cache;
};

// The font substitutes set (gdi_set_font_substitutes).
struct FontSubstitute {
    std::string face; // the face asked for
    std::string use;  // the face it is made with
};
static std::vector<FontSubstitute> font_substitutes;
// Counts the settings of the substitutes: a font made under others is made
// again.
static unsigned font_subst_serial = 0;

// ---------------------------------------------------------------------------
// Helpers

// Holds a surface's lock for a scope (the GUI thread copies the pixels to
// the screen while other threads may draw under their drawing lock).
class SurfaceLock {
public:
    // A null surface is allowed and locks nothing, so drawing functions can take the lock before
    // painter() finds out that there is no surface.
    explicit SurfaceLock(const GdiSurface* s) : s_(s) {
        if (s_)
            s_->mutex.lock();
    }
    ~SurfaceLock() {
        if (s_)
            s_->mutex.unlock();
    }
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;

private:
    const GdiSurface* s_;
};

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2. Rounding away from zero
// would make shapes change size by a pixel when they cross the origin.
static int32_t round_half_up(double v) {
    return (int32_t)std::floor(v + 0.5);
}

// Accepts the edges in either order. QRect's two corners are both inside, hence the minus one:
// edges 10 and 20 give pixels 10 to 19, width 10, and equal edges give an empty rectangle.
static QRect norm_rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); // right/bottom outside
}

// The one format for surfaces: 32 bits a pixel with the top byte unused, so a pixel read back has
// to be masked to 0xRRGGBB.
static QImage::Format image_format() {
    return QImage::Format_RGB32;
}

// Closes the shared painter. Callers do this before they fill, replace or free the image, since a
// QPainter must not stay active on an image changed behind it. The next drawing call opens a new
// one, which has no clip yet, so the recorded clip is forgotten too.
static void surface_end_painter(GdiSurface* s) {
    if (s && s->painter) {
        s->painter->end();
        delete s->painter;
        s->painter = nullptr;
    }
    if (s)
        s->clip_known = false;
}

// Grows the dirty area to the bounding box of the old area and r. Cutting r to the image first
// lets callers pass generous bounds; a rectangle wholly outside adds nothing.
static void surface_mark(GdiSurface* s, const QRect& r) {
    QRect c = r.intersected(s->image.rect());
    if (!c.isEmpty())
        s->dirty = s->dirty.united(c);
}

// ---------------------------------------------------------------------------
// Surfaces

GdiSurface* gdi_surface_new(int kind, int width, int height) {
    if (kind != GDI_SURFACE_IMAGE && kind != GDI_SURFACE_WINDOW)
        return nullptr;
    GdiSurface* s = new (std::nothrow) GdiSurface();
    if (!s)
        return nullptr;
    s->kind = kind;
    // A QImage of zero width or height would be null and could not be painted on, so small or
    // negative sizes are raised to 1.
    s->image = QImage(std::max(width, 1), std::max(height, 1), image_format());
    if (s->image.isNull()) {
        delete s;
        return nullptr;
    }
    s->image.fill(Qt::white);
    s->dev_w = s->image.width();
    s->dev_h = s->image.height();
    s->dpi = 96;
    return s;
}

// Without a printer name the pages go to a PDF file, and then the path is required. The surface's
// image stands for the printable area of one page; the printer itself receives nothing until
// gdi_printer_start_doc and the first finished page.
GdiSurface* gdi_surface_new_printer(const char* printer, const char* pdf_path, int dpi) {
    bool pdf = !printer || !*printer;
    if (pdf && (!pdf_path || !*pdf_path))
        return nullptr;
    if (dpi <= 0)
        dpi = 300;
    auto pr = std::make_unique<QPrinter>(QPrinter::PrinterResolution);
    if (pdf) {
        pr->setOutputFormat(QPrinter::PdfFormat);
        pr->setOutputFileName(QString::fromLocal8Bit(pdf_path));
    } else {
        pr->setPrinterName(QString::fromLocal8Bit(printer));
        if (!pr->isValid())
            return nullptr;
    }
    pr->setResolution(dpi);
    // Puts the printer's origin at the corner of the printable area, which matches the image made
    // from paintRectPixels and drawn at 0, 0.
    pr->setFullPage(false);
    QRect page = pr->pageLayout().paintRectPixels(dpi);
    GdiSurface* s = new (std::nothrow) GdiSurface();
    if (!s)
        return nullptr;
    s->kind = GDI_SURFACE_PRINTER;
    s->image = QImage(std::max(page.width(), 1), std::max(page.height(), 1), image_format());
    if (s->image.isNull()) {
        delete s;
        return nullptr;
    }
    s->image.fill(Qt::white);
    s->dev_w = s->image.width();
    s->dev_h = s->image.height();
    s->dpi = dpi;
    s->printer = std::move(pr);
    return s;
}

// An open document is finished first, which also prints the current page. The painter has to end
// before the image it paints on is destroyed. DCs still pointing here must be freed or given
// another surface beforehand, as their flush uses it.
void gdi_surface_free(GdiSurface* s) {
    if (!s)
        return;
    if (s->print_painter)
        gdi_printer_end_doc(s);
    surface_end_painter(s);
    delete s;
}

int gdi_surface_kind(const GdiSurface* s) {
    return s ? s->kind : 0;
}

void gdi_surface_size(const GdiSurface* s, int* width, int* height) {
    if (width)
        *width = s ? s->image.width() : 0;
    if (height)
        *height = s ? s->image.height() : 0;
}

// Keeps the old pixels at the top left and shows fill in any new area. Returns early when the size
// stays the same, so fill is not used then. On a failed allocation the surface is left unchanged.
int gdi_surface_resize(GdiSurface* s, int width, int height, GdiColour fill) {
    if (!s)
        return -1;
    SurfaceLock lock(s);
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == s->image.width() && height == s->image.height())
        return 0;
    QImage n(width, height, image_format());
    if (n.isNull())
        return -1;
    // Done only after the new image exists and before the old one is read and replaced, as the
    // open painter refers to the old image.
    surface_end_painter(s);
    n.fill(QColor(fill & 0xFF, (fill >> 8) & 0xFF, (fill >> 16) & 0xFF));
    {
        QPainter p(&n);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, s->image);
    }
    // The reported device size follows the image only while the two agree; a size set apart
    // through gdi_surface_set_device_size stays. With image and device both 800 by 600, a resize
    // to 1024 by 768 changes both.
    bool follow = s->dev_w == s->image.width() && s->dev_h == s->image.height();
    s->image = n;
    if (follow) {
        s->dev_w = width;
        s->dev_h = height;
    }
    // The recorded area refers to the old image, so a flush after this reports only what is drawn
    // from now on.
    s->dirty = QRect();
    return 0;
}

uint32_t gdi_surface_pixel(const GdiSurface* s, int x, int y) {
    if (!s || !s->image.valid(x, y))
        return 0xFFFFFFFFu;
    SurfaceLock lock(s);
    // The top byte is cut off, so a white pixel is 0x00FFFFFF and cannot be mistaken for the
    // 0xFFFFFFFF returned for a point outside.
    return s->image.pixel(x, y) & 0xFFFFFFu;
}

void gdi_surface_fill(GdiSurface* s, GdiColour c) {
    if (!s)
        return;
    SurfaceLock lock(s);
    surface_end_painter(s);
    // A surface has no palette to look an index up in, so a colour with anything in its top byte
    // is filled as black.
    if (c >> 24)
        c = 0;
    s->image.fill(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    surface_mark(s, s->image.rect());
}

int gdi_surface_save_png(const GdiSurface* s, const char* path) {
    if (!s || !path)
        return -1;
    SurfaceLock lock(s);
    return s->image.save(QString::fromLocal8Bit(path), "PNG") ? 0 : -1;
}

// A size of zero or less goes back to the image's own size in that direction. The pixels are not
// changed.
void gdi_surface_set_device_size(GdiSurface* s, int width, int height) {
    if (!s)
        return;
    s->dev_w = width > 0 ? width : s->image.width();
    s->dev_h = height > 0 ? height : s->image.height();
}

int gdi_surface_dpi(const GdiSurface* s) {
    return s ? s->dpi : 96;
}

void gdi_surface_set_dirty_hook(GdiSurface* s, GdiDirtyHook hook, void* ctx) {
    if (!s)
        return;
    s->hook = hook;
    s->hook_ctx = ctx;
}

// Hands out the surface's own image, not a copy. The pointer stays good until the surface is
// freed, but its pixels are to be read under gdi_surface_lock while other threads may draw.
QImage* gdi_surface_qimage(GdiSurface* s) {
    return s ? &s->image : nullptr;
}

void gdi_surface_lock(GdiSurface* s) {
    if (s)
        s->mutex.lock();
}

void gdi_surface_unlock(GdiSurface* s) {
    if (s)
        s->mutex.unlock();
}

const QRegion* gdi_region_qregion(const GdiRegion* r) {
    return r ? &r->r : nullptr;
}

// Printer documents

int gdi_default_printer(char* buf, size_t size) {
    // Returns 0 with the name in buf, in the local 8-bit encoding and cut to fit size, or -1 with
    // an empty string when there is no default printer.
    if (!buf || !size)
        return -1;
    buf[0] = 0;
    QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty())
        return -1;
    std::snprintf(buf, size, "%s", name.toLocal8Bit().constData());
    return 0;
}

// Opens the painter that stays on the printer until gdi_printer_end_doc. Refuses a second document
// while one is open. The painter is stored only after begin succeeded, so print_painter being set
// means a document is open.
int gdi_printer_start_doc(GdiSurface* s, const char* title) {
    if (!s || s->kind != GDI_SURFACE_PRINTER || s->print_painter)
        return -1;
    char utf8[1024];
    s->printer->setDocName(QString::fromUtf8(msg_to_utf8(title ? title : "", utf8, sizeof utf8)));
    auto pp = std::make_unique<QPainter>();
    if (!pp->begin(s->printer.get()))
        return -1;
    s->print_painter = std::move(pp);
    return 0;
}

// Draws the page image onto the printer pixel for pixel. Ending the surface's painter first
// completes the drawing in the image. The caller has checked that print_painter is set.
static void printer_emit_page(GdiSurface* s) {
    SurfaceLock lock(s);
    surface_end_painter(s);
    s->print_painter->drawImage(QRect(0, 0, s->image.width(), s->image.height()), s->image);
}

// Sends the current page and starts the next on white paper. The DCs keep their state; only the
// pixels are cleared.
int gdi_printer_end_page(GdiSurface* s) {
    if (!s || s->kind != GDI_SURFACE_PRINTER || !s->print_painter)
        return -1;
    printer_emit_page(s);
    if (!s->printer->newPage())
        return -1;
    SurfaceLock lock(s);
    s->image.fill(Qt::white);
    return 0;
}

// Prints the page being drawn and then closes the document, so a document of three pages takes two
// calls of gdi_printer_end_page and then this one.
int gdi_printer_end_doc(GdiSurface* s) {
    if (!s || s->kind != GDI_SURFACE_PRINTER || !s->print_painter)
        return -1;
    printer_emit_page(s);
    bool ok = s->print_painter->end();
    // Dropped even when end() failed, so that another document can be started on the surface.
    s->print_painter.reset();
    return ok ? 0 : -1;
}

// ---------------------------------------------------------------------------
// DC state

static void state_default(GdiState* st) {
    // Zero stands for the remaining defaults: origins and current position at 0, 0, no clip, no
    // path, an empty palette and a font of height 0, which make_font turns into 13 pixels.
    std::memset(st, 0, sizeof *st);
    st->pen = {GDI_PS_SOLID, 0, GDI_RGB(0, 0, 0)};
    st->brush = {GDI_BS_SOLID, 0, GDI_RGB(255, 255, 255)};
    st->text_colour = GDI_RGB(0, 0, 0);
    st->bk_colour = GDI_RGB(255, 255, 255);
    st->bk_mode = GDI_OPAQUE;
    st->rop2 = GDI_R2_COPYPEN;
    st->poly_fill = GDI_ALTERNATE;
    st->arc_dir = GDI_AD_COUNTERCLOCKWISE;
    st->map_mode = GDI_MM_TEXT;
    // Both extents are 1 in GDI_MM_TEXT, a scale of one pixel per unit. They are divisors in
    // to_dev and to_log, so the zeroes of memset must not stay.
    st->win_ext = {1, 1};
    st->vp_ext = {1, 1};
}

GdiDc* gdi_dc_new(GdiSurface* surface) {
    GdiDc* dc = new (std::nothrow) GdiDc();
    if (!dc)
        return nullptr;
    dc->surface = surface;
    state_default(&dc->st);
    std::memset(dc->palette, 0, sizeof dc->palette);
    return dc;
}

// Flushes first, so the last drawing still reaches the dirty hook. The surface is not freed with
// it.
void gdi_dc_free(GdiDc* dc) {
    if (!dc)
        return;
    gdi_dc_flush(dc);
    delete dc;
}

GdiSurface* gdi_dc_surface(const GdiDc* dc) {
    return dc ? dc->surface : nullptr;
}

void gdi_dc_set_surface(GdiDc* dc, GdiSurface* surface) {
    if (!dc)
        return;
    // Reports what was drawn on the old surface while the DC still points to it.
    gdi_dc_flush(dc);
    dc->surface = surface;
}

// Ends the painter and hands the dirty area to the surface's hook once. With nothing drawn since
// the last flush the hook is not called.
void gdi_dc_flush(GdiDc* dc) {
    if (!dc || !dc->surface)
        return;
    GdiSurface* s = dc->surface;
    GdiRect r;
    {
        SurfaceLock lock(s);
        surface_end_painter(s);
        if (s->dirty.isEmpty())
            return;
        // QRect's right and bottom are the last pixels inside, while GdiRect's lie outside: dirty
        // pixels 5 to 9 are reported as 5 to 10.
        r = {s->dirty.left(), s->dirty.top(), s->dirty.right() + 1, s->dirty.bottom() + 1};
        s->dirty = QRect();
    }
    // Called after the scope above has released its lock, so the hook does not run with the pixels
    // held by this function.
    if (s->hook)
        s->hook(s->hook_ctx, &r);
}

// Leaves the selected surface, the save stack, the system clip and the cached fonts alone. The
// palette array keeps its entries, but with palette_size at 0 every index resolves to black.
void gdi_dc_reset(GdiDc* dc) {
    if (!dc)
        return;
    state_default(&dc->st);
    dc->clip = QRegion();
    dc->path = QPainterPath();
}

int gdi_save_dc(GdiDc* dc) {
    if (!dc)
        return 0;
    GdiDc::Saved sv;
    sv.st = dc->st;
    sv.clip = dc->clip;
    std::memcpy(sv.palette, dc->palette, sizeof sv.palette);
    sv.path = dc->path;
    dc->saved.push_back(sv);
    // The returned level is the new depth of the stack, 1 for the first save, and can be passed to
    // gdi_restore_dc.
    return (int)dc->saved.size();
}

int gdi_restore_dc(GdiDc* dc, int level) {
    if (!dc)
        return 0;
    int n = (int)dc->saved.size();
    // A positive level is an absolute depth and a negative one counts back from the newest: with 3
    // saves, -1 gives 3 and -3 gives 1. Level 0 falls out of the range below and fails.
    int target = level < 0 ? n + level + 1 : level;
    if (target < 1 || target > n)
        return 0;
    const GdiDc::Saved& sv = dc->saved[target - 1];
    dc->st = sv.st;
    dc->clip = sv.clip;
    std::memcpy(dc->palette, sv.palette, sizeof dc->palette);
    dc->path = sv.path;
    // Drops the restored entry and those saved after it: restoring level 2 of 3 leaves one. It has
    // to come after the copies, since sv refers into the vector.
    dc->saved.resize(target - 1);
    return 1;
}

const GdiState* gdi_dc_state(const GdiDc* dc) {
    return dc ? &dc->st : nullptr;
}

// Copies what gdi_save_dc would save, but not the surface, the save stack or the system clip.
void gdi_dc_copy_state(GdiDc* dst, const GdiDc* src) {
    if (!dst || !src)
        return;
    dst->st = src->st;
    dst->clip = src->clip;
    dst->path = src->path;
    std::memcpy(dst->palette, src->palette, sizeof dst->palette);
}

int gdi_dc_caps(const GdiDc* dc, int cap) {
    if (!dc || !dc->surface)
        return 0;
    const GdiSurface* s = dc->surface;
    switch (cap) {
    case GDI_HORZRES:
        return s->dev_w;
    case GDI_VERTRES:
        return s->dev_h;
    case GDI_HORZSIZE:
        // Millimetres from pixels, with 25.4 to the inch: 960 pixels at 96 dots per inch are 254.
        return (int)(s->dev_w * 25.4 / s->dpi + 0.5);
    case GDI_VERTSIZE:
        return (int)(s->dev_h * 25.4 / s->dpi + 0.5);
    case GDI_NUMCOLORS:
        return -1; // true colour
    case GDI_LOGPIXELSX:
    case GDI_LOGPIXELSY:
        return s->dpi;
    }
    return 0;
}

void gdi_select_pen(GdiDc* dc, const GdiPen* pen) {
    if (dc && pen)
        dc->st.pen = *pen;
}
void gdi_select_brush(GdiDc* dc, const GdiBrush* brush) {
    if (dc && brush)
        dc->st.brush = *brush;
}
// Takes a copy, so the caller's font need not live on. The forced terminator keeps later string
// functions inside face even when the given name fills the whole array.
void gdi_select_font(GdiDc* dc, const GdiFont* font) {
    if (dc && font) {
        dc->st.font = *font;
        dc->st.font.face[sizeof dc->st.font.face - 1] = 0;
    }
}
// Like the setters that follow, returns the value replaced, so a caller can put it back. The
// colour is stored unresolved; a palette index is looked up when something is drawn.
GdiColour gdi_set_text_colour(GdiDc* dc, GdiColour c) {
    if (!dc)
        return 0;
    GdiColour o = dc->st.text_colour;
    dc->st.text_colour = c;
    return o;
}
GdiColour gdi_set_bk_colour(GdiDc* dc, GdiColour c) {
    if (!dc)
        return 0;
    GdiColour o = dc->st.bk_colour;
    dc->st.bk_colour = c;
    return o;
}
// An unknown mode changes nothing and returns 0; the same pattern holds for the raster operation,
// fill mode and arc direction setters below.
int gdi_set_bk_mode(GdiDc* dc, int mode) {
    if (!dc || (mode != GDI_TRANSPARENT && mode != GDI_OPAQUE))
        return 0;
    int o = dc->st.bk_mode;
    dc->st.bk_mode = (int16_t)mode;
    return o;
}
int gdi_set_rop2(GdiDc* dc, int rop2) {
    if (!dc || rop2 < 1 || rop2 > 16)
        return 0;
    int o = dc->st.rop2;
    dc->st.rop2 = (int16_t)rop2;
    return o;
}
int gdi_set_text_align(GdiDc* dc, int align) {
    if (!dc)
        return 0;
    int o = dc->st.text_align;
    dc->st.text_align = (uint16_t)align;
    return o;
}
int gdi_set_poly_fill(GdiDc* dc, int mode) {
    if (!dc || (mode != GDI_ALTERNATE && mode != GDI_WINDING))
        return 0;
    int o = dc->st.poly_fill;
    dc->st.poly_fill = (int16_t)mode;
    return o;
}
int gdi_set_arc_direction(GdiDc* dc, int dir) {
    if (!dc || (dir != GDI_AD_CLOCKWISE && dir != GDI_AD_COUNTERCLOCKWISE))
        return 0;
    int o = dc->st.arc_dir;
    dc->st.arc_dir = (int16_t)dir;
    return o;
}
// Replaces the whole palette: entries past count become black, and a count above 256 is cut. A
// null rgb sets palette_size to 0, so any index then resolves to black.
void gdi_set_palette(GdiDc* dc, const uint32_t* rgb, int count) {
    if (!dc)
        return;
    count = std::clamp(count, 0, 256);
    std::memset(dc->palette, 0, sizeof dc->palette);
    if (rgb && count)
        std::memcpy(dc->palette, rgb, count * sizeof *rgb);
    dc->st.palette_size = (int16_t)(rgb ? count : 0);
}

// Turns a GDI colour, with red in the low byte, into 0xRRGGBB: 0x000000FF becomes 0xFF0000. A top
// byte of 1 marks a palette index, so 0x01000005 takes entry 5; an index past palette_size, or no
// DC, gives black. Other top bytes are ignored.
uint32_t gdi_resolve_colour(const GdiDc* dc, GdiColour c) {
    if ((c >> 24) == 1) {
        unsigned i = c & 0xFFFF;
        if (!dc || (int)i >= dc->st.palette_size)
            return 0;
        return dc->palette[i] & 0xFFFFFF;
    }
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

static QColor qcolour(const GdiDc* dc, GdiColour c) {
    return QColor::fromRgb(0xFF000000u | gdi_resolve_colour(dc, c));
}

// ---------------------------------------------------------------------------
// Mapping

// Shrinks the viewport extent of the direction with more device pixels per
// logical unit (pixels are square here).
static void fix_isotropic(GdiState* st) {
    // A zero extent would divide by zero here, so such a state is left as it is.
    if (!st->win_ext.x || !st->win_ext.y || !st->vp_ext.x || !st->vp_ext.y)
        return;
    double xdim = std::fabs((double)st->vp_ext.x / st->win_ext.x);
    double ydim = std::fabs((double)st->vp_ext.y / st->win_ext.y);
    if (xdim > ydim) {
        // Remembers the sign of the extent: if the shrunken value rounds to 0 it becomes 1 or -1,
        // keeping the direction of the axis and a usable divisor.
        int32_t keep = st->vp_ext.x >= 0 ? 1 : -1;
        // With window extents 100, 100 and viewport extents 200, 100 the scales are 2 and 1, so
        // the x extent becomes 200 * 1 / 2 = 100 and both directions scale by 1.
        st->vp_ext.x = round_half_up(st->vp_ext.x * ydim / xdim);
        if (!st->vp_ext.x)
            st->vp_ext.x = keep;
    } else if (ydim > xdim) {
        int32_t keep = st->vp_ext.y >= 0 ? 1 : -1;
        st->vp_ext.y = round_half_up(st->vp_ext.y * xdim / ydim);
        if (!st->vp_ext.y)
            st->vp_ext.y = keep;
    }
}

// Returns the mode before, or 0 for an unknown one. Switching between the isotropic and
// anisotropic modes keeps the extents already set; only leaving GDI_MM_TEXT gives them new
// starting values.
int gdi_set_map_mode(GdiDc* dc, int mode) {
    if (!dc || (mode != GDI_MM_TEXT && mode != GDI_MM_ISOTROPIC && mode != GDI_MM_ANISOTROPIC))
        return 0;
    GdiState* st = &dc->st;
    int old = st->map_mode;
    if (mode == GDI_MM_TEXT) {
        st->win_ext = {1, 1};
        st->vp_ext = {1, 1};
    } else if (old == GDI_MM_TEXT && dc->surface) {
        const GdiSurface* s = dc->surface;
        // Starts with one unit for a tenth of a millimetre, 254 to the inch: 960 pixels at 96 dots
        // per inch give a window extent of 2540. The negative y extent below makes y grow upwards.
        st->win_ext = {round_half_up(s->dev_w * 254.0 / s->dpi),
                       round_half_up(s->dev_h * 254.0 / s->dpi)};
        st->vp_ext = {s->dev_w, -s->dev_h};
    }
    st->map_mode = (int16_t)mode;
    if (mode == GDI_MM_ISOTROPIC)
        fix_isotropic(st);
    return old;
}

static int set_point(GdiPoint* p, int32_t x, int32_t y, GdiPoint* old) {
    if (old)
        *old = *p;
    p->x = x;
    p->y = y;
    return 1;
}

int gdi_set_window_org(GdiDc* dc, int32_t x, int32_t y, GdiPoint* old) {
    return dc ? set_point(&dc->st.win_org, x, y, old) : 0;
}
int gdi_set_viewport_org(GdiDc* dc, int32_t x, int32_t y, GdiPoint* old) {
    return dc ? set_point(&dc->st.vp_org, x, y, old) : 0;
}
// Sets the window or viewport extent `ext` of `st`; fixed in MM_TEXT, never zero.
static int set_ext(GdiState* st, GdiPoint* ext, int32_t x, int32_t y, GdiPoint* old) {
    if (old)
        *old = *ext;
    // Reported as success although nothing changes, since this mode keeps its scale of 1. The old
    // extent has been returned by then.
    if (st->map_mode == GDI_MM_TEXT)
        return 1;
    if (!x || !y)
        return 0;
    *ext = {x, y};
    // Only the viewport extent is adjusted, whichever of the two was just set. Setting the window
    // extent first therefore lets the viewport extent be fitted to its final value.
    if (st->map_mode == GDI_MM_ISOTROPIC)
        fix_isotropic(st);
    return 1;
}

int gdi_set_window_ext(GdiDc* dc, int32_t x, int32_t y, GdiPoint* old) {
    return dc ? set_ext(&dc->st, &dc->st.win_ext, x, y, old) : 0;
}
int gdi_set_viewport_ext(GdiDc* dc, int32_t x, int32_t y, GdiPoint* old) {
    return dc ? set_ext(&dc->st, &dc->st.vp_ext, x, y, old) : 0;
}

// Maps a logical point: subtract the window origin, scale by viewport over window extent, add the
// viewport origin. With origin 10, extents 100 and 50 and viewport origin 0, x = 30 gives (30 -
// 10) * 0.5 = 10. The work is done in double, so the subtraction cannot overflow an int32_t.
static GdiPoint to_dev(const GdiState* st, int32_t x, int32_t y) {
    double sx = (double)st->vp_ext.x / st->win_ext.x;
    double sy = (double)st->vp_ext.y / st->win_ext.y;
    return {round_half_up((x - (double)st->win_org.x) * sx + st->vp_org.x),
            round_half_up((y - (double)st->win_org.y) * sy + st->vp_org.y)};
}

// The reverse of to_dev, but rounded on its own: when several units share a pixel, going to the
// device and back can give a different logical value.
static GdiPoint to_log(const GdiState* st, int32_t x, int32_t y) {
    double sx = (double)st->win_ext.x / st->vp_ext.x;
    double sy = (double)st->win_ext.y / st->vp_ext.y;
    return {round_half_up((x - (double)st->vp_org.x) * sx + st->win_org.x),
            round_half_up((y - (double)st->vp_org.y) * sy + st->win_org.y)};
}

void gdi_lp_to_dp(const GdiDc* dc, GdiPoint* pts, int count) {
    if (!dc || !pts)
        return;
    for (int i = 0; i < count; i++)
        pts[i] = to_dev(&dc->st, pts[i].x, pts[i].y);
}

void gdi_dp_to_lp(const GdiDc* dc, GdiPoint* pts, int count) {
    if (!dc || !pts)
        return;
    for (int i = 0; i < count; i++)
        pts[i] = to_log(&dc->st, pts[i].x, pts[i].y);
}

static QPoint qdev(const GdiDc* dc, int32_t x, int32_t y) {
    GdiPoint p = to_dev(&dc->st, x, y);
    return QPoint(p.x, p.y);
}

// A logical rectangle as device pixels (right/bottom outside, normalised).
static QRect dev_rect(const GdiDc* dc, int32_t l, int32_t t, int32_t r, int32_t b) {
    QPoint a = qdev(dc, l, t), c = qdev(dc, r, b);
    return norm_rect(a.x(), a.y(), c.x(), c.y());
}

// A logical length along x as device pixels.
static double dev_len_x(const GdiState* st, int32_t len) {
    return std::fabs((double)len * st->vp_ext.x / st->win_ext.x);
}
static double dev_len_y(const GdiState* st, int32_t len) {
    return std::fabs((double)len * st->vp_ext.y / st->win_ext.y);
}

// ---------------------------------------------------------------------------
// Clipping and regions

static int region_kind(const QRegion& r) {
    if (r.isEmpty())
        return GDI_NULLREGION;
    return r.rectCount() == 1 ? GDI_SIMPLEREGION : GDI_COMPLEXREGION;
}

// A null region removes the clip, while an empty region is kept as a clip that lets nothing
// through; has_clip tells the two apart. The region is copied, so the caller still owns it.
int gdi_select_clip(GdiDc* dc, const GdiRegion* region) {
    if (!dc)
        return GDI_ERROR;
    if (!region) {
        dc->clip = QRegion();
        dc->st.has_clip = 0;
        return GDI_SIMPLEREGION;
    }
    dc->clip = region->r;
    dc->st.has_clip = 1;
    return region_kind(dc->clip);
}

// What can be drawn on the device.
static QRegion visible(const GdiDc* dc) {
    QRect all = dc->surface ? dc->surface->image.rect() : QRect();
    QRegion v = dc->st.has_clip ? dc->clip.intersected(all) : QRegion(all);
    return dc->has_sys_clip ? v.intersected(dc->sys_clip) : v;
}

// A further limit on drawing, kept apart so that a program selecting its own clip cannot paint
// outside the area being painted. Null removes it.
void gdi_set_system_clip(GdiDc* dc, const GdiRegion* region) {
    if (!dc)
        return;
    dc->has_sys_clip = region != nullptr;
    dc->sys_clip = region ? region->r : QRegion();
}

int gdi_clip_box(const GdiDc* dc, GdiRect* box) {
    if (!dc)
        return GDI_ERROR;
    QRegion v = visible(dc);
    QRect b = v.boundingRect();
    // Right and bottom move one pixel out before the conversion, so that the logical box has its
    // far edges outside as well.
    GdiPoint p[2] = {{b.left(), b.top()}, {b.right() + 1, b.bottom() + 1}};
    if (v.isEmpty())
        p[0] = p[1] = {0, 0};
    gdi_dp_to_lp(dc, p, 2);
    // Sorted again because a negative extent reverses the order: with y growing upwards, the
    // device top has the larger logical y.
    if (box)
        *box = {std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                std::max(p[0].y, p[1].y)};
    return region_kind(v);
}

int gdi_rect_visible(const GdiDc* dc, const GdiRect* rect) {
    if (!dc || !rect)
        return 0;
    // Asked for every object of every paint: the visible region is built
    // only when both clips are set.
    QRect all = dc->surface ? dc->surface->image.rect() : QRect();
    // Cut to the image first, so the single-clip cases below can test the clip region directly
    // without intersecting regions.
    QRect r = dev_rect(dc, rect->left, rect->top, rect->right, rect->bottom) & all;
    if (r.isEmpty())
        return 0;
    bool seen;
    if (dc->st.has_clip && dc->has_sys_clip)
        seen = visible(dc).intersects(r);
    else if (dc->st.has_clip)
        seen = dc->clip.intersects(r);
    else if (dc->has_sys_clip)
        seen = dc->sys_clip.intersects(r);
    else
        seen = true;
    return seen ? 1 : 0;
}

// Returns a copy that the caller frees with gdi_region_free, or null when no clip is set. The
// system clip is not included.
GdiRegion* gdi_get_clip(const GdiDc* dc) {
    if (!dc || !dc->st.has_clip)
        return nullptr;
    GdiRegion* r = new (std::nothrow) GdiRegion();
    if (r)
        r->r = dc->clip;
    return r;
}

GdiRegion* gdi_region_new_rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    GdiRegion* g = new (std::nothrow) GdiRegion();
    if (g)
        gdi_region_set_rect(g, l, t, r, b);
    return g;
}

GdiRegion* gdi_region_copy(const GdiRegion* region) {
    if (!region)
        return nullptr;
    GdiRegion* g = new (std::nothrow) GdiRegion();
    if (g)
        g->r = region->r;
    return g;
}

void gdi_region_free(GdiRegion* region) {
    delete region;
}

void gdi_region_set_rect(GdiRegion* g, int32_t l, int32_t t, int32_t r, int32_t b) {
    if (!g)
        return;
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    // Edges are sorted and right and bottom lie outside, as in norm_rect. Without width or height
    // the region is empty and reports as GDI_NULLREGION.
    g->r = (l == r || t == b) ? QRegion() : QRegion(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
}

// b may be null only for GDI_RGN_COPY. dst may be the same region as a or b, since each result is
// built completely before it is assigned. An unknown mode leaves dst unchanged.
int gdi_region_combine(GdiRegion* dst, const GdiRegion* a, const GdiRegion* b, int mode) {
    if (!dst || !a || (mode != GDI_RGN_COPY && !b))
        return GDI_ERROR;
    switch (mode) {
    case GDI_RGN_AND:
        dst->r = a->r.intersected(b->r);
        break;
    case GDI_RGN_OR:
        dst->r = a->r.united(b->r);
        break;
    case GDI_RGN_XOR:
        dst->r = a->r.xored(b->r);
        break;
    case GDI_RGN_DIFF:
        dst->r = a->r.subtracted(b->r);
        break;
    case GDI_RGN_COPY:
        dst->r = a->r;
        break;
    default:
        return GDI_ERROR;
    }
    return region_kind(dst->r);
}

int gdi_region_box(const GdiRegion* g, GdiRect* box) {
    if (!g)
        return GDI_ERROR;
    QRect b = g->r.boundingRect();
    if (box)
        *box = g->r.isEmpty() ? GdiRect{0, 0, 0, 0}
                              : GdiRect{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
    return region_kind(g->r);
}

int gdi_region_contains(const GdiRegion* g, int32_t x, int32_t y) {
    return g && g->r.contains(QPoint(x, y)) ? 1 : 0;
}

void gdi_region_offset(GdiRegion* g, int32_t dx, int32_t dy) {
    if (g)
        g->r.translate(dx, dy);
}

// ---------------------------------------------------------------------------
// The painter

static QPainter::CompositionMode rop_mode(int rop2) {
    switch (rop2) {
    case 1:
        return QPainter::RasterOp_ClearDestination;
    case 2:
        return QPainter::RasterOp_NotSourceAndNotDestination;
    case 3:
        return QPainter::RasterOp_NotSourceAndDestination;
    case 4:
        return QPainter::RasterOp_NotSource;
    case 5:
        return QPainter::RasterOp_SourceAndNotDestination;
    case 6:
        return QPainter::RasterOp_NotDestination;
    case 7:
        return QPainter::RasterOp_SourceXorDestination;
    case 8:
        return QPainter::RasterOp_NotSourceOrNotDestination;
    case 9:
        return QPainter::RasterOp_SourceAndDestination;
    case 10:
        return QPainter::RasterOp_NotSourceXorDestination;
    case 12:
        return QPainter::RasterOp_NotSourceOrDestination;
    case 14:
        return QPainter::RasterOp_SourceOrNotDestination;
    case 15:
        return QPainter::RasterOp_SourceOrDestination;
    case 16:
        return QPainter::RasterOp_SetDestination;
    }
    return QPainter::CompositionMode_SourceOver;
}

// The surface's painter with the DC's clip, raster operation and background;
// null when there is nothing to draw on.
static QPainter* painter(GdiDc* dc, int rop2) {
    GdiSurface* s = dc->surface;
    if (!s)
        return nullptr;
    if (!s->painter) {
        // A new painter has no clip, so whatever was recorded for an earlier one must not count.
        s->clip_known = false;
        s->painter = new QPainter();
        if (!s->painter->begin(&s->image)) {
            delete s->painter;
            s->painter = nullptr;
            return nullptr;
        }
        // Nothing else changes the hints of this painter.
        s->painter->setRenderHint(QPainter::Antialiasing, false);
        s->painter->setRenderHint(QPainter::TextAntialiasing, false);
    }
    QPainter* p = s->painter;
    // Every call sets what it needs of the state below; what already holds
    // is not set again (each setter marks the engine's state changed).
    if (!p->transform().isIdentity())
        p->resetTransform();
    bool user = dc->st.has_clip, sys = dc->has_sys_clip;
    // The regions are compared only where they are in use, so a leftover region of a clip that is
    // off does not force a new one. gdi_scroll sets its own clip and clears clip_known to make
    // this test fail.
    bool same = s->clip_known && s->clip_user == user && s->clip_sys == sys &&
                s->clip_image_size == s->image.size() &&
                (!user || s->clip_user_region == dc->clip) &&
                (!sys || s->clip_sys_region == dc->sys_clip);
    if (!same) {
        if (user || sys)
            p->setClipRegion(visible(dc));
        else
            p->setClipping(false);
        s->clip_known = true;
        s->clip_user = user;
        s->clip_sys = sys;
        s->clip_user_region = user ? dc->clip : QRegion();
        s->clip_sys_region = sys ? dc->sys_clip : QRegion();
        s->clip_image_size = s->image.size();
    }
    QPainter::CompositionMode mode = rop_mode(rop2);
    if (p->compositionMode() != mode)
        p->setCompositionMode(mode);
    // In opaque mode Qt paints the gaps of dashed lines and hatched brushes with the background
    // colour, as GDI does; in transparent mode they stay as they are.
    Qt::BGMode bg_mode = dc->st.bk_mode == GDI_OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode;
    if (p->backgroundMode() != bg_mode)
        p->setBackgroundMode(bg_mode);
    QColor bg = qcolour(dc, dc->st.bk_colour);
    const QBrush& had = p->background();
    if (had.style() != Qt::SolidPattern || had.color() != bg)
        p->setBackground(bg);
    return p;
}

static QPen make_pen(const GdiDc* dc) {
    const GdiPen& gp = dc->st.pen;
    if (gp.style == GDI_PS_NULL)
        return QPen(Qt::NoPen);
    // The width is scaled along x only and rounded, but a width above 0 gives at least 1 pixel: 3
    // units at a scale of 0.5 are 1.5, rounded to 2. Width 0 stays 0.
    double w = gp.width > 0 ? std::max(1.0, std::floor(dev_len_x(&dc->st, gp.width) + 0.5)) : 0;
    QPen pen(qcolour(dc, gp.colour));
    // A Qt pen of width 0 is cosmetic: one pixel wide under any transform.
    pen.setWidthF(w <= 1 ? 0 : w);
    // Only thin pens get dash patterns; a pen wider than one pixel is drawn solid whatever its
    // style. The patterns count in pen widths, here pixels: a dash of 18 with a gap of 6.
    if (w <= 1) {
        pen.setCapStyle(Qt::FlatCap);
        switch (gp.style) {
        case GDI_PS_DASH:
            pen.setDashPattern({18, 6});
            break;
        case GDI_PS_DOT:
            pen.setDashPattern({3, 3});
            break;
        case GDI_PS_DASHDOT:
            pen.setDashPattern({9, 6, 3, 6});
            break;
        case GDI_PS_DASHDOTDOT:
            pen.setDashPattern({9, 3, 3, 3, 3, 3});
            break;
        }
    } else {
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

static QBrush make_brush(const GdiDc* dc, const GdiBrush& gb) {
    if (gb.style == GDI_BS_NULL)
        return QBrush(Qt::NoBrush);
    if (gb.style == GDI_BS_HATCHED) {
        // Qt's FDiagPattern runs down to the right like GDI's forward
        // diagonal (checked by a pixel test).
        static const Qt::BrushStyle hatch[6] = {Qt::HorPattern,   Qt::VerPattern,
                                                Qt::FDiagPattern, Qt::BDiagPattern,
                                                Qt::CrossPattern, Qt::DiagCrossPattern};
        // An unknown hatch number is drawn as the first, horizontal one instead of reading past
        // the table.
        int h = (gb.hatch >= 0 && gb.hatch < 6) ? gb.hatch : 0;
        return QBrush(qcolour(dc, gb.colour), hatch[h]);
    }
    return QBrush(qcolour(dc, gb.colour));
}

// How far a stroke can reach past the bounds of its points: half the pen width plus 2 pixels for
// rounding. A pen of 10 device pixels gives 7. It only enlarges the dirty area.
static int pen_extra(const GdiDc* dc) {
    return (int)dev_len_x(&dc->st, dc->st.pen.width) / 2 + 2;
}

// Strokes and fills a device path with the DC's pen, brush and raster operation.
static void draw_path(GdiDc* dc, const QPainterPath& path, bool stroke, bool fill) {
    if (dc->st.rop2 == GDI_R2_NOP)
        return;
    SurfaceLock lock(dc->surface);
    QPainter* p = painter(dc, dc->st.rop2);
    if (!p)
        return;
    QPen pen = stroke ? make_pen(dc) : QPen(Qt::NoPen);
    QBrush brush = fill ? make_brush(dc, dc->st.brush) : QBrush(Qt::NoBrush);
    // With neither a pen nor a brush nothing changes, so no area is marked dirty either.
    if (pen.style() == Qt::NoPen && brush.style() == Qt::NoBrush)
        return;
    p->setPen(pen);
    p->setBrush(brush);
    p->drawPath(path);
    int e = pen_extra(dc);
    surface_mark(dc->surface, path.boundingRect().toAlignedRect().adjusted(-e, -e, e, e));
}

// Strokes and fills a closed shape that QPainter draws itself (its own
// fast paths for aliased polygons and ellipses), as draw_path does for a
// path; bound is its device bounding box.
template <typename Draw>
static void draw_direct(GdiDc* dc, const QRect& bound, Draw draw) {
    if (dc->st.rop2 == GDI_R2_NOP)
        return;
    SurfaceLock lock(dc->surface);
    QPainter* p = painter(dc, dc->st.rop2);
    if (!p)
        return;
    QPen pen = make_pen(dc);
    QBrush brush = make_brush(dc, dc->st.brush);
    if (pen.style() == Qt::NoPen && brush.style() == Qt::NoBrush)
        return;
    p->setPen(pen);
    p->setBrush(brush);
    draw(p);
    int e = pen_extra(dc);
    surface_mark(dc->surface, bound.adjusted(-e, -e, e, e));
}

// ---------------------------------------------------------------------------
// Lines

int gdi_move_to(GdiDc* dc, int32_t x, int32_t y, GdiPoint* old) {
    if (!dc)
        return 0;
    if (old)
        *old = dc->st.pos;
    dc->st.pos = {x, y};
    if (dc->st.in_path)
        dc->path.moveTo(qdev(dc, x, y));
    return 1;
}

// Strokes device points as connected lines, the last pixel left out.
static void stroke_lines(GdiDc* dc, const std::vector<QPoint>& pts) {
    if (pts.size() < 2 || dc->st.pen.style == GDI_PS_NULL || dc->st.rop2 == GDI_R2_NOP)
        return;
    SurfaceLock lock(dc->surface);
    QPainter* p = painter(dc, dc->st.rop2);
    if (!p)
        return;
    QPen pen = make_pen(dc);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    QPolygon poly(pts.size());
    for (size_t i = 0; i < pts.size(); i++)
        poly[(int)i] = pts[i];
    p->drawPolyline(poly);
    int e = pen_extra(dc);
    surface_mark(dc->surface, poly.boundingRect().adjusted(-e, -e, e, e));
}

// Moves the current position to the end point, also while a path is being built or when the pen
// draws nothing.
int gdi_line_to(GdiDc* dc, int32_t x, int32_t y) {
    if (!dc)
        return 0;
    QPoint a = qdev(dc, dc->st.pos.x, dc->st.pos.y), b = qdev(dc, x, y);
    dc->st.pos = {x, y};
    if (dc->st.in_path) {
        // An empty QPainterPath would begin its line at 0, 0, so the start is set to the current
        // position.
        if (dc->path.elementCount() == 0)
            dc->path.moveTo(a);
        dc->path.lineTo(b);
        return 1;
    }
    stroke_lines(dc, {a, b});
    return 1;
}

// Neither uses nor moves the current position, unlike gdi_polyline_to. In an open path it begins a
// figure of its own.
int gdi_polyline(GdiDc* dc, const GdiPoint* points, int count) {
    if (!dc || !points || count < 2)
        return 0;
    if (dc->st.in_path) {
        dc->path.moveTo(qdev(dc, points[0].x, points[0].y));
        for (int i = 1; i < count; i++)
            dc->path.lineTo(qdev(dc, points[i].x, points[i].y));
        return 1;
    }
    std::vector<QPoint> pts;
    for (int i = 0; i < count; i++)
        pts.push_back(qdev(dc, points[i].x, points[i].y));
    stroke_lines(dc, pts);
    return 1;
}

int gdi_polyline_to(GdiDc* dc, const GdiPoint* points, int count) {
    if (!dc || !points || count < 1)
        return 0;
    // Read before the position is replaced on the next line; the first line segment starts here.
    QPoint start = qdev(dc, dc->st.pos.x, dc->st.pos.y);
    dc->st.pos = points[count - 1];
    if (dc->st.in_path) {
        if (dc->path.elementCount() == 0)
            dc->path.moveTo(start);
        for (int i = 0; i < count; i++)
            dc->path.lineTo(qdev(dc, points[i].x, points[i].y));
        return 1;
    }
    std::vector<QPoint> pts{start};
    for (int i = 0; i < count; i++)
        pts.push_back(qdev(dc, points[i].x, points[i].y));
    stroke_lines(dc, pts);
    return 1;
}

int gdi_poly_bezier_to(GdiDc* dc, const GdiPoint* points, int count) {
    // Each curve takes three points, two controls and an end, and starts where the last one ended.
    // The first starts at the current position, so 6 points make 2 curves and other remainders are
    // refused.
    if (!dc || !points || count < 3 || count % 3)
        return 0;
    QPainterPath path(qdev(dc, dc->st.pos.x, dc->st.pos.y));
    if (dc->st.in_path && dc->path.elementCount() == 0)
        dc->path.moveTo(path.currentPosition());
    // The curves go either straight into the open path or into a local one that is drawn at once
    // without a fill.
    QPainterPath& target = dc->st.in_path ? dc->path : path;
    for (int i = 0; i + 2 < count; i += 3)
        target.cubicTo(qdev(dc, points[i].x, points[i].y),
                       qdev(dc, points[i + 1].x, points[i + 1].y),
                       qdev(dc, points[i + 2].x, points[i + 2].y));
    dc->st.pos = points[count - 1];
    if (!dc->st.in_path)
        draw_path(dc, path, true, false);
    return 1;
}

// ---------------------------------------------------------------------------
// Shapes

// Adds a closed shape to the open path, or strokes and fills it.
static int shape(GdiDc* dc, QPainterPath path) {
    if (dc->st.in_path) {
        dc->path.addPath(path);
        return 1;
    }
    path.setFillRule(dc->st.poly_fill == GDI_WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    draw_path(dc, path, true, true);
    return 1;
}

int gdi_polygon(GdiDc* dc, const GdiPoint* points, int count) {
    if (!dc || !points || count < 2)
        return 0;
    // Outside a path the polygon goes to QPainter directly, which also closes it; inside one it
    // becomes a closed figure of the open path.
    QPolygon poly(count);
    for (int i = 0; i < count; i++)
        poly[i] = qdev(dc, points[i].x, points[i].y);
    if (!dc->st.in_path) {
        Qt::FillRule rule = dc->st.poly_fill == GDI_WINDING ? Qt::WindingFill : Qt::OddEvenFill;
        draw_direct(dc, poly.boundingRect(), [&](QPainter* p) { p->drawPolygon(poly, rule); });
        return 1;
    }
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    return shape(dc, path);
}

// The device box a shape's path runs along: from its first pixel to its last
// one inside (pen centres).  A fill of that path covers one pixel less each
// way, which is how GDI fills a shape without a pen.
static QRect shape_box(const GdiDc* dc, int32_t l, int32_t t, int32_t r, int32_t b) {
    QRect d = dev_rect(dc, l, t, r, b);
    // A rectangle from 0 to 10 covers pixels 0 to 9, so the box runs from 0 to 9 and is 9 wide. A
    // one-pixel outline along it then touches pixels 0 and 9, and stays inside the logical
    // rectangle.
    return QRect(d.left(), d.top(), d.width() - 1, d.height() - 1);
}

int gdi_rectangle(GdiDc* dc, int32_t l, int32_t t, int32_t r, int32_t b) {
    if (!dc)
        return 0;
    // The outline runs through the pixel centres of the box's edges; the
    // fill alone covers one pixel less each way, as GDI fills without a pen.
    QPainterPath path;
    path.addRect(shape_box(dc, l, t, r, b));
    return shape(dc, path);
}

int gdi_round_rect(GdiDc* dc, int32_t l, int32_t t, int32_t r, int32_t b, int32_t ew, int32_t eh) {
    if (!dc)
        return 0;
    QRect d = shape_box(dc, l, t, r, b);
    QPainterPath path;
    // The given sizes are the full width and height of the corner ellipse, while Qt wants radii:
    // an ellipse 20 pixels wide gives a radius of 10.
    path.addRoundedRect(d, dev_len_x(&dc->st, ew) / 2, dev_len_y(&dc->st, eh) / 2);
    return shape(dc, path);
}

int gdi_ellipse(GdiDc* dc, int32_t l, int32_t t, int32_t r, int32_t b) {
    if (!dc)
        return 0;
    QRect box = shape_box(dc, l, t, r, b);
    if (!dc->st.in_path) {
        draw_direct(dc, box, [&](QPainter* p) { p->drawEllipse(QRectF(box)); });
        return 1;
    }
    QPainterPath path;
    path.addEllipse(box);
    return shape(dc, path);
}

// Angle in degrees (Qt's: counter-clockwise on the screen, y down) of the
// ray from the centre of box through a device point.
static double ray_angle(const QRectF& box, QPoint p) {
    QPointF c = box.center();
    // The y difference is negated because device y grows downwards. For a centre at 50, 50, a
    // point at 50, 0 gives 90 degrees and one at 100, 50 gives 0.
    return std::atan2(-(p.y() - c.y()), p.x() - c.x()) * 180.0 / M_PI;
}

// kind 0 arc, 1 pie, 2 chord.
static int arc_shape(GdiDc* dc, const GdiRect* box, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int kind) {
    if (!dc || !box)
        return 0;
    // The two points only give directions from the centre of the box; they need not lie on the
    // ellipse.
    QRectF d = QRectF(shape_box(dc, box->left, box->top, box->right, box->bottom));
    double a1 = ray_angle(d, qdev(dc, x1, y1));
    double a2 = ray_angle(d, qdev(dc, x2, y2));
    double sweep = a2 - a1;
    // Brings the sweep above 0 up to 360 for counter-clockwise, or below 0 down to -360 for
    // clockwise. From 90 to 0 degrees the difference is -90: clockwise keeps it, counter-clockwise
    // makes it 270. Equal angles give the whole ellipse.
    if (dc->st.arc_dir == GDI_AD_COUNTERCLOCKWISE) {
        while (sweep <= 0)
            sweep += 360;
    } else {
        while (sweep >= 0)
            sweep -= 360;
    }
    QPainterPath path;
    if (kind == 1) {
        path.moveTo(d.center()); // the arc's start joins the centre
    } else {
        // Without this the path would begin at 0, 0 and arcTo would draw a line from there to the
        // start of the arc.
        path.arcMoveTo(d, a1);
    }
    path.arcTo(d, a1, sweep);
    if (kind == 0) {
        if (dc->st.in_path) {
            dc->path.addPath(path);
            return 1;
        }
        draw_path(dc, path, true, false);
        return 1;
    }
    // For a pie this draws the line back to the centre, for a chord the straight line between the
    // ends of the arc.
    path.closeSubpath();
    return shape(dc, path);
}

int gdi_arc(GdiDc* dc, const GdiRect* box, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return arc_shape(dc, box, x1, y1, x2, y2, 0);
}
int gdi_pie(GdiDc* dc, const GdiRect* box, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return arc_shape(dc, box, x1, y1, x2, y2, 1);
}
int gdi_chord(GdiDc* dc, const GdiRect* box, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return arc_shape(dc, box, x1, y1, x2, y2, 2);
}

uint32_t gdi_set_pixel(GdiDc* dc, int32_t x, int32_t y, GdiColour colour) {
    if (!dc)
        return 0xFFFFFFFFu;
    SurfaceLock lock(dc->surface);
    // Of the raster operations only XOR is honoured here; under any other the pixel is simply set.
    QPainter* p = painter(dc, dc->st.rop2 == GDI_R2_XORPEN ? GDI_R2_XORPEN : GDI_R2_COPYPEN);
    if (!p)
        return 0xFFFFFFFFu;
    QPoint d = qdev(dc, x, y);
    p->setPen(QPen(qcolour(dc, colour), 0));
    p->drawPoint(d);
    surface_mark(dc->surface, QRect(d, d));
    // Returns the colour as 0xRRGGBB, not in the byte order it was passed in. The return value
    // does not show whether the clip let the pixel through.
    return gdi_resolve_colour(dc, colour);
}

uint32_t gdi_get_pixel(const GdiDc* dc, int32_t x, int32_t y) {
    if (!dc || !dc->surface)
        return 0xFFFFFFFFu;
    QPoint d = qdev(dc, x, y);
    // A point outside the image or the clips is answered with 0xFFFFFFFF, even where the surface
    // has a pixel.
    if (!visible(dc).contains(d))
        return 0xFFFFFFFFu;
    return gdi_surface_pixel(dc->surface, d.x(), d.y());
}

// Fills device pixels with a brush and a raster operation.
static void fill_device(GdiDc* dc, const QRegion& rgn, const QBrush& brush, int rop2) {
    if (rgn.isEmpty() || brush.style() == Qt::NoBrush)
        return;
    SurfaceLock lock(dc->surface);
    QPainter* p = painter(dc, rop2);
    if (!p)
        return;
    p->setPen(Qt::NoPen);
    p->setBrush(brush);
    for (const QRect& r : rgn)
        p->drawRect(r);
    surface_mark(dc->surface, rgn.boundingRect());
}

// Uses the brush passed in, not the selected one, and copies whatever raster operation the DC has.
int gdi_fill_rect(GdiDc* dc, const GdiRect* rect, const GdiBrush* brush) {
    if (!dc || !rect || !brush)
        return 0;
    fill_device(dc, dev_rect(dc, rect->left, rect->top, rect->right, rect->bottom),
                make_brush(dc, *brush), GDI_R2_COPYPEN);
    return 1;
}

int gdi_paint_region(GdiDc* dc, const GdiRegion* region) {
    if (!dc || !region)
        return 0;
    // The region is taken as device pixels; the mapping is not applied to it.
    if (dc->st.rop2 != GDI_R2_NOP)
        fill_device(dc, region->r, make_brush(dc, dc->st.brush), dc->st.rop2);
    return 1;
}

int gdi_invert_rect(GdiDc* dc, const GdiRect* rect) {
    if (!dc || !rect)
        return 0;
    fill_device(dc, dev_rect(dc, rect->left, rect->top, rect->right, rect->bottom),
                QBrush(Qt::black), GDI_R2_NOT);
    return 1;
}

// ---------------------------------------------------------------------------
// Paths

int gdi_begin_path(GdiDc* dc) {
    if (!dc)
        return 0;
    dc->path = QPainterPath();
    dc->path.moveTo(qdev(dc, dc->st.pos.x, dc->st.pos.y));
    dc->st.in_path = 1;
    dc->st.has_path = 0;
    return 1;
}

// Only the flags change: the points stay in dc->path, waiting for one of the functions that stroke
// or fill it.
int gdi_end_path(GdiDc* dc) {
    if (!dc || !dc->st.in_path)
        return 0;
    dc->st.in_path = 0;
    dc->st.has_path = 1;
    return 1;
}

int gdi_close_figure(GdiDc* dc) {
    if (!dc || !dc->st.in_path)
        return 0;
    dc->path.closeSubpath();
    return 1;
}

int gdi_abort_path(GdiDc* dc) {
    if (!dc)
        return 0;
    dc->path = QPainterPath();
    dc->st.in_path = 0;
    dc->st.has_path = 0;
    return 1;
}

// A finished path can be used once. It is taken out of the DC before drawing, so it is gone even
// if the pen, the brush or the raster operation leaves nothing to draw.
static int use_path(GdiDc* dc, bool stroke, bool fill) {
    if (!dc || !dc->st.has_path)
        return 0;
    QPainterPath path = dc->path;
    path.setFillRule(dc->st.poly_fill == GDI_WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    dc->path = QPainterPath();
    dc->st.has_path = 0;
    draw_path(dc, path, stroke, fill);
    return 1;
}

int gdi_stroke_path(GdiDc* dc) {
    return use_path(dc, true, false);
}
int gdi_fill_path(GdiDc* dc) {
    return use_path(dc, false, true);
}
int gdi_stroke_and_fill_path(GdiDc* dc) {
    return use_path(dc, true, true);
}

// ---------------------------------------------------------------------------
// Text

void gdi_set_font_substitutes(const GdiFontSubst* list, size_t count) {
    std::vector<FontSubstitute> substitutes;
    try {
        for (size_t i = 0; list && i < count; i++)
            substitutes.push_back(
                {list[i].face ? list[i].face : "", list[i].use ? list[i].use : ""});
    } catch (const std::bad_alloc&) {
        substitutes.clear();
    }
    font_substitutes.swap(substitutes);
    font_subst_serial++;
}

// The face a font of face is made with: its substitute's, else face itself.
static const char* substitute_face(const char* face) {
    for (const FontSubstitute& s : font_substitutes)
        if (strcasecmp(s.face.c_str(), face) == 0)
            return s.use.c_str();
    return face;
}

int gdi_fixed_font_family(char* out, size_t size) {
    if (!out || size == 0)
        return -1;
    out[0] = 0;
    // Qt's font database needs a QGuiApplication, so without one this fails instead of asking it.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return -1;
    QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QByteArray utf8 = family.toUtf8();
    // A name that does not fit with its terminator is refused, not cut, as a shortened family name
    // would name no font or another one. out is left empty.
    if (utf8.isEmpty() || size_t(utf8.size()) >= size)
        return -1;
    std::memcpy(out, utf8.constData(), size_t(utf8.size()) + 1);
    return 0;
}

int gdi_font_families(int (*fn)(void* ctx, const char* family_utf8, int fixed_pitch), void* ctx) {
    if (!fn)
        return 0;
    int n = 0;
    for (const QString& f : QFontDatabase::families()) {
        // Counted before the call, so the family at which fn returns 0 and stops the listing is
        // included in the result.
        n++;
        if (!fn(ctx, f.toUtf8().constData(), QFontDatabase::isFixedPitch(f) ? 1 : 0))
            break;
    }
    return n;
}

static QString text_qstring(const char* text, int len) {
    // A negative len means the text ends at its terminator; otherwise exactly len bytes are copied
    // and the text needs none.
    std::string raw = len < 0 ? std::string(text) : std::string(text, (size_t)len);
    // Leaves three bytes of output for each byte of text and one for the terminator: 10 bytes get
    // 31.
    std::vector<char> out(raw.size() * 3 + 1);
    msg_to_utf8(raw.c_str(), out.data(), out.size());
    return QString::fromUtf8(out.data());
}

// The Qt font of the selected font at device size.
static QFont make_font(const GdiDc* dc) {
    const GdiFont& f = dc->st.font;
    QFont q;
    char face[64] = "";
    if (f.face[0]) {
        std::snprintf(face, sizeof face, "%s", substitute_face(f.face));
        char utf8[200];
        q.setFamily(QString::fromUtf8(msg_to_utf8(face, utf8, sizeof utf8)));
    } else if ((f.pitch_family & 3) == 1) {
        q.setStyleHint(QFont::Monospace);
        q.setFamily(QStringLiteral("Monospace"));
    }
    int h = (int)std::floor(dev_len_y(&dc->st, f.height) + 0.5);
    // Height 0 asks for the default, 13 pixels whatever the mapping. A negative height is the size
    // of the characters themselves and goes to Qt unchanged.
    if (f.height == 0)
        q.setPixelSize(13);
    else if (f.height < 0)
        q.setPixelSize(std::max(1, h));
    else {
        // A positive height is that of the whole cell, ascent plus descent, which Qt cannot be
        // asked for. The font is tried at that size and then scaled down: asking for 16 and
        // getting a cell of 19 gives 16 * 16 / 19 = 13.
        q.setPixelSize(std::max(1, h));
        int cell = QFontMetrics(q).height();
        if (cell > 0 && cell != h)
            q.setPixelSize(std::max(1, h * h / cell));
    }
    if (f.width > 0) {
        QFontMetrics fm(q);
        int avg = fm.averageCharWidth();
        int w = (int)std::floor(dev_len_x(&dc->st, f.width) + 0.5);
        // Stretch is a percentage of the natural width: an average of 8 pixels where 6 are wanted
        // gives 75. It is measured after the size is settled, since the average depends on it.
        if (avg > 0)
            q.setStretch(std::clamp(100 * w / avg, 1, 4000));
    }
    int weight = f.weight ? std::clamp((int)f.weight, 100, 900) : 400;
    q.setWeight(QFont::Weight(weight));
    q.setItalic(f.italic != 0);
    q.setUnderline(f.underline != 0);
    q.setStrikeOut(f.strikeout != 0);
    // Text is drawn without smoothing, in step with the hints painter() sets.
    q.setStyleStrategy(QFont::NoAntialias);
    return q;
}

// Fonts kept per DC: a drawing's texts alternate between a few faces and
// sizes, and making a Qt font (and its metrics) costs far more than drawing.
enum { kFontCacheSize = 256 };

namespace {

// The fonts made on the GUI thread, for every DC drawn there: a window
// opened after another (or the same drawing opened again) finds the fonts
// already made instead of loading each face and size anew.  Emptied before
// the application goes (Qt's font database with it); other threads keep
// only their DCs' own.
std::list<GdiDc::FontCache> gui_fonts;
bool gui_fonts_registered = false;

void gui_fonts_clear() {
    gui_fonts.clear();
    gui_fonts_registered = false; // a later application registers again
}

bool on_gui_thread() {
    QCoreApplication* app = QCoreApplication::instance();
    // False while there is no application, so fonts made then are kept only by their DC.
    return app && QThread::currentThread() == app->thread();
}

// The entry of list equal to what st selects (key first), or end.
std::list<GdiDc::FontCache>::iterator find_font(std::list<GdiDc::FontCache>& list,
                                                const GdiState& st, uint64_t key) {
    return std::find_if(list.begin(), list.end(), [&](const GdiDc::FontCache& c) {
        // The hash is only a quick filter; the fields decide, so two fonts with the same key are
        // not mixed up. The font is compared byte by byte, so differing bytes after the end of the
        // face name count as another font.
        return c.valid && c.key == key && std::memcmp(&c.font, &st.font, sizeof c.font) == 0 &&
               c.map_mode == st.map_mode && c.win_ext.x == st.win_ext.x &&
               c.win_ext.y == st.win_ext.y && c.vp_ext.x == st.vp_ext.x &&
               c.vp_ext.y == st.vp_ext.y && c.subst_serial == font_subst_serial;
    });
}

// Puts e at the head of list, the least recently used entry dropped when
// the list is full.
void push_font(std::list<GdiDc::FontCache>& list, const GdiDc::FontCache& e) {
    // Dropping before adding keeps the list at 256 entries or fewer. The dropped font itself lives
    // on while another list still shares it.
    if (list.size() >= kFontCacheSize)
        list.pop_back();
    list.push_front(e);
}

} // namespace

// The Qt font and metrics of the selected font: one kept for the same font
// under the same mapping and substitution hook (by the DC, else on the GUI
// thread by any DC before), else made (and kept, the least recently used
// one dropped).  The reference holds until the next call.
static const GdiDc::MadeFont& dc_font(GdiDc* dc) {
    std::list<GdiDc::FontCache>& cache = dc->font_cache;
    const GdiState& st = dc->st;
    // FNV-1a over the bytes that pick the font; compared before the fields.
    uint64_t key = 1469598103934665603ull;
    auto mix = [&key](const void* data, size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; i++)
            key = (key ^ b[i]) * 1099511628211ull;
    };
    // These are the same values that find_font compares. One that is added to the lookup has to be
    // added there, and stored in the new entry below, or equal selections would miss or wrong
    // fonts be found.
    mix(&st.font, sizeof st.font);
    mix(&st.map_mode, sizeof st.map_mode);
    mix(&st.win_ext, sizeof st.win_ext);
    mix(&st.vp_ext, sizeof st.vp_ext);
    mix(&font_subst_serial, sizeof font_subst_serial);
    auto hit = find_font(cache, st, key);
    if (hit == cache.end()) {
        GdiDc::FontCache c;
        const bool gui = on_gui_thread();
        auto shared = gui ? find_font(gui_fonts, st, key) : gui_fonts.end();
        if (gui && shared != gui_fonts.end()) {
            c = *shared;
            if (shared != gui_fonts.begin())
                gui_fonts.splice(gui_fonts.begin(), gui_fonts, shared);
        } else {
            QFont q = make_font(dc);
            QFontMetrics m(q);
            c.made = std::make_shared<const GdiDc::MadeFont>(
                GdiDc::MadeFont{q, m, m.ascent(), m.descent(), m.height(), m.leading(),
                                m.averageCharWidth(), m.maxWidth()});
            c.key = key;
            c.font = st.font;
            c.map_mode = st.map_mode;
            c.win_ext = st.win_ext;
            c.vp_ext = st.vp_ext;
            c.subst_serial = font_subst_serial;
            c.valid = true;
            if (gui) {
                if (!gui_fonts_registered) {
                    // Qt runs this routine when the application object is destroyed, so the shared
                    // fonts go before the font database does.
                    qAddPostRoutine(gui_fonts_clear);
                    gui_fonts_registered = true;
                }
                push_font(gui_fonts, c);
            }
        }
        push_font(cache, c);
    } else if (hit != cache.begin()) {
        cache.splice(cache.begin(), cache, hit);
    }
    // Both branches above, and a hit that was already first, leave the wanted entry at the front.
    return *cache.front().made;
}

// Draws one line of text with its reference point at x, y, or at the current position under
// GDI_TA_UPDATECP. Everything is worked out in device pixels relative to that point, so turned
// text needs only a transform around it.
int gdi_text_out(GdiDc* dc, int32_t x, int32_t y, const char* text, int len) {
    if (!dc || !text)
        return 0;
    if (dc->st.text_align & GDI_TA_UPDATECP) {
        x = dc->st.pos.x;
        y = dc->st.pos.y;
    }
    QString s = text_qstring(text, len);
    const GdiDc::MadeFont& made = dc_font(dc);
    const QFont& font = made.q;
    const QFontMetrics& fm = made.fm;
    // The advance is measured (a second shaping of the text) only where it
    // places or fills something; else the cell marked drawn is a bound.
    bool placed = (dc->st.text_align & (6 | GDI_TA_UPDATECP)) || dc->st.bk_mode == GDI_OPAQUE;
    int w = placed ? fm.horizontalAdvance(s) : int(s.size()) * std::max(made.max_char_width, 1);
    QPoint ref = qdev(dc, x, y);
    // The offset of the baseline from the reference point. By default the point is the top of the
    // cell, so the baseline lies one ascent below it.
    int dx = 0, dy = made.ascent;
    switch (dc->st.text_align & 6) {
    case GDI_TA_RIGHT:
        dx = -w;
        break;
    case GDI_TA_CENTER:
        dx = -w / 2;
        break;
    }
    switch (dc->st.text_align & 24) {
    case GDI_TA_BASELINE:
        dy = 0;
        break;
    case GDI_TA_BOTTOM:
        // Puts the bottom of the cell at the point: the baseline moves up by the descent.
        dy = -made.descent;
        break;
    }
    SurfaceLock lock(dc->surface);
    QPainter* p = painter(dc, GDI_R2_COPYPEN);
    if (!p)
        return 0;
    bool turned = dc->st.font.escapement != 0;
    if (turned) {
        p->translate(ref);
        // Escapement is in tenths of a degree counter-clockwise, while QPainter turns clockwise
        // for positive angles: 900 becomes -90 and the text runs upwards.
        p->rotate(-dc->st.font.escapement / 10.0);
    }
    // A turned painter already has its origin at the reference point; otherwise the point is added
    // here.
    QPoint origin = turned ? QPoint(0, 0) : ref;
    QRect cell = QRect(dx, dy - made.ascent, w, made.height).translated(origin);
    if (dc->st.bk_mode == GDI_OPAQUE)
        p->fillRect(cell, qcolour(dc, dc->st.bk_colour));
    p->setFont(font);
    p->setPen(qcolour(dc, dc->st.text_colour));
    // The background was filled above as one cell. Left opaque, Qt would paint its own behind the
    // text as well. The next call of painter() sets the mode the DC asks for.
    p->setBackgroundMode(Qt::TransparentMode);
    p->drawText(origin + QPoint(dx, dy), s);
    // The cell is mapped while the rotation is still set, giving the upright box around the turned
    // text. The margin of 2 pixels allows for glyphs that reach past their cell.
    QRect drawn = p->transform().mapRect(cell).adjusted(-2, -2, 2, 2);
    if (turned)
        p->resetTransform();
    surface_mark(dc->surface, drawn);
    if (dc->st.text_align & GDI_TA_UPDATECP) {
        // Converting two points and taking the difference removes the origins from the result:
        // with extents 200 and 100, a width of 30 pixels moves the position by 60 units.
        GdiPoint adv[2] = {{0, 0}, {w, 0}};
        gdi_dp_to_lp(dc, adv, 2);
        dc->st.pos.x += adv[1].x - adv[0].x;
    }
    return 1;
}

// A device length as logical units along x or y.
static int32_t log_len(const GdiState* st, int dev, bool y) {
    // The absolute value keeps text sizes positive when an axis is flipped, as with y growing
    // upwards.
    double s = y ? (double)st->win_ext.y / st->vp_ext.y : (double)st->win_ext.x / st->vp_ext.x;
    return round_half_up(std::fabs(dev * s));
}

// Measures with the font that gdi_text_out would use and returns logical units. Either result
// pointer may be null. The height is the font's cell height, whatever the text.
int gdi_text_extent(GdiDc* dc, const char* text, int len, int32_t* cx, int32_t* cy) {
    if (!dc || !text)
        return 0;
    const GdiDc::MadeFont& made = dc_font(dc);
    QString s = text_qstring(text, len);
    if (cx)
        *cx = log_len(&dc->st, made.fm.horizontalAdvance(s), false);
    if (cy)
        *cy = log_len(&dc->st, made.height, true);
    return 1;
}

int gdi_text_metrics(GdiDc* dc, GdiTextMetrics* m) {
    if (!dc || !m)
        return 0;
    const GdiDc::MadeFont& made = dc_font(dc);
    const GdiState* st = &dc->st;
    m->ascent = log_len(st, made.ascent, true);
    m->descent = log_len(st, made.descent, true);
    // Added up from the rounded parts so that the three always agree. At half a unit per pixel,
    // ascent 7 and descent 3 become 4 and 2, height 6, whereas converting 10 directly would give
    // 5.
    m->height = m->ascent + m->descent;
    // The part of the cell beyond the character size: a cell of 19 for a font of 16 pixels leaves
    // 3.
    m->internal_leading = log_len(st, std::max(0, made.height - made.q.pixelSize()), true);
    m->external_leading = log_len(st, std::max(0, made.leading), true);
    m->ave_char_width = log_len(st, made.ave_char_width, false);
    m->max_char_width = log_len(st, made.max_char_width, false);
    m->weight = made.q.weight();
    return 1;
}

// ---------------------------------------------------------------------------
// Blits

// A copy of part of a surface's pixels, taken under its lock.
static QImage surface_copy(const GdiSurface* s, const QRect& r) {
    SurfaceLock lock(s);
    return s->image.copy(r);
}

// Draws src into drect, scaled if the sizes differ. Supports four raster operations that need a
// source; another returns 0 before anything is locked or drawn.
static int blit_image(GdiDc* dst, const QRect& drect, const QImage& src, uint32_t rop) {
    QPainter::CompositionMode mode;
    switch (rop) {
    case GDI_SRCCOPY:
        mode = QPainter::CompositionMode_Source;
        break;
    case GDI_SRCINVERT:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case GDI_SRCAND:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case GDI_SRCPAINT:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    default:
        return 0;
    }
    SurfaceLock lock(dst->surface);
    QPainter* p = painter(dst, GDI_R2_COPYPEN);
    if (!p)
        return 0;
    // Set after painter(), which would otherwise put its own mode back. The next call of painter()
    // notices the difference and sets the mode for its DC.
    p->setCompositionMode(mode);
    p->drawImage(drect, src);
    surface_mark(dst->surface, drect);
    return 1;
}

// Blits that need no source.
static int blit_fill(GdiDc* dst, const QRect& d, uint32_t rop) {
    switch (rop) {
    case GDI_PATCOPY:
        fill_device(dst, d, make_brush(dst, dst->st.brush), GDI_R2_COPYPEN);
        return 1;
    case GDI_PATINVERT:
        fill_device(dst, d, make_brush(dst, dst->st.brush), GDI_R2_XORPEN);
        return 1;
    case GDI_BLACKNESS:
        fill_device(dst, d, QBrush(Qt::black), GDI_R2_COPYPEN);
        return 1;
    case GDI_WHITENESS:
        fill_device(dst, d, QBrush(Qt::white), GDI_R2_COPYPEN);
        return 1;
    case GDI_DSTINVERT:
        fill_device(dst, d, QBrush(Qt::black), GDI_R2_NOT);
        return 1;
    }
    return -1;
}

int gdi_stretch_blt(GdiDc* dst, int32_t x, int32_t y, int32_t w, int32_t h, GdiDc* src, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
    if (!dst || !dst->surface)
        return 0;
    // The far corner is mapped as a point and the corners are sorted, so a negative width or
    // height covers the same area without mirroring the picture.
    QRect d = dev_rect(dst, x, y, x + w, y + h);
    int f = blit_fill(dst, d, rop);
    if (f >= 0)
        return f;
    if (!src || !src->surface)
        return 0;
    // Mapped with the source's own mapping. Where its pixel size differs from that of d,
    // blit_image stretches the copy.
    QRect s = dev_rect(src, sx, sy, sx + sw, sy + sh);
    QImage part = surface_copy(src->surface, s); // a copy: src may be dst
    return blit_image(dst, d, part, rop);
}

int gdi_bit_blt(GdiDc* dst, int32_t x, int32_t y, int32_t w, int32_t h, GdiDc* src, int32_t sx,
                int32_t sy, uint32_t rop) {
    if (!dst || !dst->surface)
        return 0;
    QRect d = dev_rect(dst, x, y, x + w, y + h);
    int f = blit_fill(dst, d, rop);
    if (f >= 0)
        return f;
    if (!src || !src->surface)
        return 0;
    QPoint s0 = qdev(src, sx, sy);
    // Takes the size from the destination in device pixels, so the pixels are copied one to one
    // even if the two DCs have different mappings.
    QImage part = surface_copy(src->surface, QRect(s0, d.size()));
    return blit_image(dst, d, part, rop);
}

// The pixels are 0xRRGGBB, top row first, and stride counts pixels, not bytes. Width and height
// give the size of the source; w and h are logical, so the picture is scaled to them.
int gdi_draw_pixels(GdiDc* dc, int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* pixels,
                    int width, int height, int stride) {
    if (!dc || !pixels || width <= 0 || height <= 0 || stride < width)
        return 0;
    QImage img(width, height, QImage::Format_RGB32);
    if (img.isNull())
        return 0;
    for (int row = 0; row < height; row++) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(row));
        for (int col = 0; col < width; col++)
            line[col] = 0xFF000000u | (pixels[(size_t)row * stride + col] & 0xFFFFFF);
    }
    return blit_image(dc, dev_rect(dc, x, y, x + w, y + h), img, GDI_SRCCOPY);
}

// Moves pixels within the surface. The rectangles and distances are device pixels, and the DC's
// mapping is not applied. Without clip, the rectangle itself is the limit.
int gdi_scroll(GdiDc* dc, int32_t dx, int32_t dy, const GdiRect* rect, const GdiRect* clip,
               GdiRegion* uncovered) {
    if (!dc || !dc->surface || !rect)
        return 0;
    QRect r = norm_rect(rect->left, rect->top, rect->right, rect->bottom);
    QRect c = clip ? norm_rect(clip->left, clip->top, clip->right, clip->bottom) : r;
    QRect src = r.intersected(c);
    // Only pixels that start and end inside the limit move. Scrolling 100 rows by -10 keeps rows 0
    // to 89 as the target and leaves rows 90 to 99 uncovered.
    QRect moved = src.translated(dx, dy).intersected(c);
    if (!src.isEmpty() && !moved.isEmpty()) {
        SurfaceLock lock(dc->surface);
        // Copied out first because the source and the target usually overlap.
        QImage part = dc->surface->image.copy(src);
        QPainter* p = painter(dc, GDI_R2_COPYPEN);
        if (!p)
            return 0;
        p->setClipRect(c);
        // The painter now has a clip that was not made from a DC's state, so the next call of
        // painter() has to set its own again.
        dc->surface->clip_known = false;
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->drawImage(src.topLeft() + QPoint(dx, dy), part);
        surface_mark(dc->surface, moved);
    }
    if (uncovered)
        uncovered->r = QRegion(c).subtracted(QRegion(moved));
    return 1;
}
