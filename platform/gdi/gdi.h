// gdi: device contexts with Windows GDI semantics, drawn by Qt's raster engine.
//
// A surface is a pixel image (RGB32) that drawing goes into at any time: the
// backing image of a window (platform/gui copies its dirty parts to the
// screen), an off-screen image, or a printer page (the page is drawn as an
// image at the printer's resolution and sent to the printer, a PDF file in
// tests, when the page ends).  A DC is the drawing state on one surface: pen,
// brush, font, text and background colours, background mode, raster
// operation, clip region, current position, open path, palette and the
// mapping from logical units to device pixels (text, isotropic with the GDI
// extent adjustment, anisotropic).  The state lives in GdiState, readable by
// any caller, and persists until the DC is freed; the painter underneath is
// opened by the first drawing operation and closed by gdi_dc_flush, which
// reports the area drawn to the surface's dirty hook.
//
// Every coordinate given to a drawing operation is logical and converted to
// device pixels by the DC's mapping; Qt draws with an identity transform, no
// antialiasing.  Rectangles follow GDI: right and bottom edges are outside
// (after conversion); lines leave out their last pixel.
//
// Qt types never appear here; platform/gui reaches the image of a surface
// through platform/gdi/gdi_qt.h.  Functions take null DCs and surfaces and
// then do nothing (results: 0 or the failure value stated).
#pragma once

#include <cstddef>
#include <cstdint>

struct GdiSurface; // a drawing surface (opaque)
struct GdiDc;      // a device context on a surface (opaque; state in GdiState)
struct GdiRegion;  // a set of device pixels (opaque)

// A colour: 0x00BBGGRR, or GDI_PALETTEINDEX(i) resolved through the DC's
// palette (black when the index is outside it).  0x02000000 (palette-relative
// RGB) is taken as the RGB value it carries.
typedef uint32_t GdiColour;
#define GDI_RGB(r, g, b) ((GdiColour)(((r)&0xFF) | (((g)&0xFF) << 8) | (((b)&0xFF) << 16)))
#define GDI_PALETTEINDEX(i) ((GdiColour)(0x01000000u | ((i)&0xFFFFu)))

struct GdiPoint {
    int32_t x; // x
    int32_t y; // y
};

// Rectangle; right and bottom are outside it (GDI's RECT).
struct GdiRect {
    int32_t left;   // left edge, inside
    int32_t top;    // top edge, inside
    int32_t right;  // right edge, outside
    int32_t bottom; // bottom edge, outside
};

// ---------------------------------------------------------------------------
// Constants (the values of the Windows platform, so stored and passed values
// keep their meaning).

enum GdiPenStyle : int16_t {
    GDI_PS_SOLID = 0,
    GDI_PS_DASH = 1,
    GDI_PS_DOT = 2,
    GDI_PS_DASHDOT = 3,
    GDI_PS_DASHDOTDOT = 4,
    GDI_PS_NULL = 5,
    GDI_PS_INSIDEFRAME = 6,
};
enum GdiBrushStyle : int16_t { GDI_BS_SOLID = 0, GDI_BS_NULL = 1, GDI_BS_HATCHED = 2 };
enum GdiHatch : int16_t {
    GDI_HS_HORIZONTAL = 0, // -----
    GDI_HS_VERTICAL = 1,   // |||||
    GDI_HS_FDIAGONAL = 2,  // \\\\\ (down from left to right)
    GDI_HS_BDIAGONAL = 3,  // ///// (up from left to right)
    GDI_HS_CROSS = 4,      // +++++
    GDI_HS_DIAGCROSS = 5,  // xxxxx
};
enum GdiRop2 : int16_t {
    GDI_R2_BLACK = 1,
    GDI_R2_NOT = 6,
    GDI_R2_XORPEN = 7,
    GDI_R2_NOTXORPEN = 10,
    GDI_R2_NOP = 11,
    GDI_R2_COPYPEN = 13,
    GDI_R2_WHITE = 16,
};
enum GdiBkMode : int16_t { GDI_TRANSPARENT = 1, GDI_OPAQUE = 2 };
enum GdiMapMode : int16_t { GDI_MM_TEXT = 1, GDI_MM_ISOTROPIC = 7, GDI_MM_ANISOTROPIC = 8 };
enum GdiTextAlign : uint16_t {
    GDI_TA_UPDATECP = 1,
    GDI_TA_LEFT = 0,
    GDI_TA_RIGHT = 2,
    GDI_TA_CENTER = 6,
    GDI_TA_TOP = 0,
    GDI_TA_BOTTOM = 8,
    GDI_TA_BASELINE = 24,
};
enum GdiPolyFill : int16_t { GDI_ALTERNATE = 1, GDI_WINDING = 2 };
enum GdiArcDir : int16_t { GDI_AD_COUNTERCLOCKWISE = 1, GDI_AD_CLOCKWISE = 2 };
// Region kinds (results of the box queries) and combine modes.
enum GdiRegionKind {
    GDI_ERROR = 0,
    GDI_NULLREGION = 1,
    GDI_SIMPLEREGION = 2,
    GDI_COMPLEXREGION = 3
};
enum GdiCombine {
    GDI_RGN_AND = 1,
    GDI_RGN_OR = 2,
    GDI_RGN_XOR = 3,
    GDI_RGN_DIFF = 4,
    GDI_RGN_COPY = 5
};
// Raster operations of the blits.
enum GdiRop3 : uint32_t {
    GDI_SRCCOPY = 0x00CC0020,
    GDI_SRCINVERT = 0x00660046, // source XOR destination
    GDI_SRCAND = 0x008800C6,
    GDI_SRCPAINT = 0x00EE0086,
    GDI_DSTINVERT = 0x00550009,
    GDI_PATCOPY = 0x00F00021,
    GDI_PATINVERT = 0x005A0049,
    GDI_BLACKNESS = 0x00000042,
    GDI_WHITENESS = 0x00FF0062,
};
// Device capabilities (gdi_dc_caps).
enum GdiCap {
    GDI_HORZSIZE = 4,
    GDI_VERTSIZE = 6,
    GDI_HORZRES = 8,
    GDI_VERTRES = 10,
    GDI_NUMCOLORS = 24,
    GDI_LOGPIXELSX = 88,
    GDI_LOGPIXELSY = 90
};

// Pen description (GDI's LOGPEN with the x width only).
struct GdiPen {
    int16_t style;    // GdiPenStyle
    int32_t width;    // width in logical units; 0 is one pixel
    GdiColour colour; // colour
};

// Brush description (GDI's LOGBRUSH).
struct GdiBrush {
    int16_t style;    // GdiBrushStyle
    int16_t hatch;    // GdiHatch for GDI_BS_HATCHED
    GdiColour colour; // colour of the solid brush or of the hatch lines
};

// Font description (GDI's LOGFONT); the face name is in the code page in use.
struct GdiFont {
    int32_t height;         // < 0 character height, > 0 cell height, 0 default; logical units
    int32_t width;          // average width, 0 for the default aspect
    int32_t escapement;     // angle of the base line, tenths of degrees counter-clockwise
    int32_t orientation;    // kept, not used
    int32_t weight;         // 0 default, 400 normal, 700 bold
    uint8_t italic;         // non-zero: italic
    uint8_t underline;      // non-zero: underlined
    uint8_t strikeout;      // non-zero: struck out
    uint8_t charset;        // kept, not used
    uint8_t out_precision;  // kept
    uint8_t clip_precision; // kept
    uint8_t quality;        // kept
    uint8_t pitch_family;   // low bits 1 fixed pitch; family in bits 4..7
    char face[32];          // face name, terminated
};

// Metrics of the selected font in logical units (GDI's TEXTMETRIC subset).
struct GdiTextMetrics {
    int32_t height;           // ascent + descent
    int32_t ascent;           // above the base line
    int32_t descent;          // below the base line
    int32_t internal_leading; // height minus the character height
    int32_t external_leading; // extra space between lines
    int32_t ave_char_width;   // average character width
    int32_t max_char_width;   // widest character
    int32_t weight;           // weight
};

// The state of a DC.  Read it freely (gdi_dc_state); change it through the
// setters below, which keep the mapping consistent.
struct GdiState {
    GdiPen pen;            // selected pen (black solid at start)
    GdiBrush brush;        // selected brush (white solid at start)
    GdiFont font;          // selected font (all zero: the system font)
    GdiColour text_colour; // text colour (black)
    GdiColour bk_colour;   // background colour (white)
    int16_t bk_mode;       // GdiBkMode (GDI_OPAQUE)
    int16_t rop2;          // GdiRop2 of pens and brushes (GDI_R2_COPYPEN)
    uint16_t text_align;   // GdiTextAlign bits (top left)
    int16_t poly_fill;     // GdiPolyFill (GDI_ALTERNATE)
    int16_t arc_dir;       // GdiArcDir (counter-clockwise)
    int16_t map_mode;      // GdiMapMode (GDI_MM_TEXT)
    GdiPoint win_org;      // window origin, logical
    GdiPoint win_ext;      // window extent, logical
    GdiPoint vp_org;       // viewport origin, device
    GdiPoint vp_ext;       // viewport extent, device (adjusted in isotropic mode)
    GdiPoint pos;          // current position, logical
    int16_t in_path;       // 1 between gdi_begin_path and gdi_end_path
    int16_t has_path;      // 1 when a closed path waits to be stroked or filled
    int16_t has_clip;      // 1 when a clip region is selected
    int16_t palette_size;  // entries in the palette
};

// ---------------------------------------------------------------------------
// Surfaces

enum GdiSurfaceKind { GDI_SURFACE_IMAGE = 1, GDI_SURFACE_WINDOW = 2, GDI_SURFACE_PRINTER = 3 };

// An off-screen surface of width x height pixels (at least 1 x 1), white.
// Null when memory runs out.
GdiSurface* gdi_surface_new(int kind, int width, int height);

// A printer page surface.  printer: the name of a printer, or null or "" for
// a PDF file; pdf_path: the PDF file written when printer is null (required
// then); dpi: the resolution (0: 300).  The page is white.  Null when the
// printer is not valid or memory runs out.
GdiSurface* gdi_surface_new_printer(const char* printer, const char* pdf_path, int dpi);

// The name of the system's default printer (at most size - 1 bytes,
// terminated).  0, or -1 when there is none.
int gdi_default_printer(char* buf, size_t size);

// Frees a surface; a printer document still open is ended first.  DCs on it
// must be freed before.
void gdi_surface_free(GdiSurface* surface);

int gdi_surface_kind(const GdiSurface* surface);
// Width and height in pixels (0, 0 for null).
void gdi_surface_size(const GdiSurface* surface, int* width, int* height);
// Resizes the pixels, keeping the top-left content; new pixels get fill.
// 0, or -1 when memory runs out (the surface is unchanged).
int gdi_surface_resize(GdiSurface* surface, int width, int height, GdiColour fill);
// The pixel at (x, y) as 0xRRGGBB, or 0xFFFFFFFF outside the surface.
uint32_t gdi_surface_pixel(const GdiSurface* surface, int x, int y);
// Fills the whole surface with an RGB colour (palette indices give black).
void gdi_surface_fill(GdiSurface* surface, GdiColour colour);
// Writes the pixels as a PNG file.  0 or -1.
int gdi_surface_save_png(const GdiSurface* surface, const char* path);
// The device size reported as HORZRES/VERTRES (a window reports the
// screen's); the image size unless set.
void gdi_surface_set_device_size(GdiSurface* surface, int width, int height);
// Resolution in dots per inch (96 for images and windows).
int gdi_surface_dpi(const GdiSurface* surface);

// Called by gdi_dc_flush with the device rectangle drawn since the last flush.
typedef void (*GdiDirtyHook)(void* ctx, const GdiRect* rect);
void gdi_surface_set_dirty_hook(GdiSurface* surface, GdiDirtyHook hook, void* ctx);

// Printer documents: start names the document (title may be null); end_page
// sends the page drawn so far and starts a white one; end_doc sends the last
// page and closes the document.  0, or -1 when the surface is no printer
// page, no document is open (end_page, end_doc) or the printer fails.
int gdi_printer_start_doc(GdiSurface* surface, const char* title);
int gdi_printer_end_page(GdiSurface* surface);
int gdi_printer_end_doc(GdiSurface* surface);

// ---------------------------------------------------------------------------
// DCs

// A DC on a surface in its default state.  Null when memory runs out.
GdiDc* gdi_dc_new(GdiSurface* surface);
// Frees a DC (flushes first).
void gdi_dc_free(GdiDc* dc);
// The surface of a DC (null for null).
GdiSurface* gdi_dc_surface(const GdiDc* dc);
// Changes the surface a DC draws on (flushes first); the state stays.
void gdi_dc_set_surface(GdiDc* dc, GdiSurface* surface);
// Ends the painter, if open, and reports the area drawn to the dirty hook.
void gdi_dc_flush(GdiDc* dc);
// Puts the whole state back to its defaults (clip, path and palette dropped).
void gdi_dc_reset(GdiDc* dc);
// Saves the whole state (clip region, palette and path included) on the
// DC's stack; returns the new depth (1 for the first save), 0 for null.
int gdi_save_dc(GdiDc* dc);
// Restores the state saved at depth level (negative: relative to the top,
// -1 the last save) and drops that save and those above it.  1, or 0 for a
// level that is not on the stack.
int gdi_restore_dc(GdiDc* dc, int level);
// The state (null for null).
const GdiState* gdi_dc_state(const GdiDc* dc);
// Copies the whole state of src into dst (clip region and palette included).
void gdi_dc_copy_state(GdiDc* dst, const GdiDc* src);
// A device capability (GdiCap); 0 for others.
int gdi_dc_caps(const GdiDc* dc, int cap);

// State setters; each returns the previous value where GDI does.
void gdi_select_pen(GdiDc* dc, const GdiPen* pen);
void gdi_select_brush(GdiDc* dc, const GdiBrush* brush);
void gdi_select_font(GdiDc* dc, const GdiFont* font);
GdiColour gdi_set_text_colour(GdiDc* dc, GdiColour colour);
GdiColour gdi_set_bk_colour(GdiDc* dc, GdiColour colour);
int gdi_set_bk_mode(GdiDc* dc, int mode);     // previous mode, 0 for a bad mode
int gdi_set_rop2(GdiDc* dc, int rop2);        // previous, 0 for a bad value
int gdi_set_text_align(GdiDc* dc, int align); // previous
int gdi_set_poly_fill(GdiDc* dc, int mode);   // previous, 0 for a bad mode
int gdi_set_arc_direction(GdiDc* dc, int dir);
// Palette: count 0xRRGGBB entries (at most 256; more are dropped) that
// GDI_PALETTEINDEX colours pick from.  The colours are copied.
void gdi_set_palette(GdiDc* dc, const uint32_t* rgb, int count);
// The RGB value (0xRRGGBB) a colour gives on this DC.
uint32_t gdi_resolve_colour(const GdiDc* dc, GdiColour colour);

// Mapping.  set_map_mode returns the previous mode (0 for a mode other than
// text, isotropic, anisotropic: nothing changes).  Going from text to a
// scaled mode sets the extents to 0.1 mm units (y up); going to text sets
// them to 1.  Extents are ignored in text mode; a zero extent is refused
// (result 0).  In isotropic mode, each change of an extent shrinks the
// viewport extent of the direction with more pixels per unit so that a unit
// has the same size both ways (as GDI does).  Results 1 on success.
int gdi_set_map_mode(GdiDc* dc, int mode);
int gdi_set_window_org(GdiDc* dc, int32_t x, int32_t y, GdiPoint* old);
int gdi_set_window_ext(GdiDc* dc, int32_t x, int32_t y, GdiPoint* old);
int gdi_set_viewport_org(GdiDc* dc, int32_t x, int32_t y, GdiPoint* old);
int gdi_set_viewport_ext(GdiDc* dc, int32_t x, int32_t y, GdiPoint* old);
// In-place conversion of count points, rounded to the nearest.
void gdi_lp_to_dp(const GdiDc* dc, GdiPoint* points, int count);
void gdi_dp_to_lp(const GdiDc* dc, GdiPoint* points, int count);

// Clipping, in device pixels.  select_clip copies the region (null: no
// clipping) and returns its kind.  clip_box gives the bounding box of what
// can be drawn in logical units and its kind.  rect_visible: 1 when any
// pixel of the logical rectangle can be drawn, else 0.
int gdi_select_clip(GdiDc* dc, const GdiRegion* region);
int gdi_clip_box(const GdiDc* dc, GdiRect* box);
int gdi_rect_visible(const GdiDc* dc, const GdiRect* rect);
// The system clip (device; null: none): the area a window paint may touch.
// Drawing is clipped to it and to the selected clip region; gdi_select_clip
// and gdi_get_clip neither see nor change it, as on a window DC during
// painting.
void gdi_set_system_clip(GdiDc* dc, const GdiRegion* region);
// A copy of the selected clip region (null when none or out of memory).
GdiRegion* gdi_get_clip(const GdiDc* dc);

// ---------------------------------------------------------------------------
// Regions (device pixels)

GdiRegion* gdi_region_new_rect(int32_t left, int32_t top, int32_t right, int32_t bottom);
GdiRegion* gdi_region_copy(const GdiRegion* region);
void gdi_region_free(GdiRegion* region);
void gdi_region_set_rect(GdiRegion* region, int32_t left, int32_t top, int32_t right,
                         int32_t bottom);
// dst = a (mode) b; b is not used with GDI_RGN_COPY.  Result: dst's kind.
int gdi_region_combine(GdiRegion* dst, const GdiRegion* a, const GdiRegion* b, int mode);
// Bounding box and kind (GDI_NULLREGION with an empty box).
int gdi_region_box(const GdiRegion* region, GdiRect* box);
int gdi_region_contains(const GdiRegion* region, int32_t x, int32_t y);
void gdi_region_offset(GdiRegion* region, int32_t dx, int32_t dy);

// ---------------------------------------------------------------------------
// Drawing (logical coordinates).  Results 1, or 0 for a null DC or bad
// arguments.  Between gdi_begin_path and gdi_end_path the line and shape
// operations add to the path instead of drawing.

int gdi_move_to(GdiDc* dc, int32_t x, int32_t y, GdiPoint* old);
int gdi_line_to(GdiDc* dc, int32_t x, int32_t y);
int gdi_polyline(GdiDc* dc, const GdiPoint* points, int count);
// From the current position through the points; the last becomes current.
int gdi_polyline_to(GdiDc* dc, const GdiPoint* points, int count);
// Cubic Beziers from the current position, three points each.
int gdi_poly_bezier_to(GdiDc* dc, const GdiPoint* points, int count);
int gdi_polygon(GdiDc* dc, const GdiPoint* points, int count);
int gdi_rectangle(GdiDc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int gdi_round_rect(GdiDc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   int32_t ell_width, int32_t ell_height);
int gdi_ellipse(GdiDc* dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Arcs of the ellipse in the box, from the ray through (x1, y1) to the ray
// through (x2, y2) in the arc direction (as seen on the device).
int gdi_arc(GdiDc* dc, const GdiRect* box, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int gdi_pie(GdiDc* dc, const GdiRect* box, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int gdi_chord(GdiDc* dc, const GdiRect* box, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Sets one pixel with the raster operation; returns the colour set (0xRRGGBB).
uint32_t gdi_set_pixel(GdiDc* dc, int32_t x, int32_t y, GdiColour colour);
// The pixel at a logical point, 0xRRGGBB; 0xFFFFFFFF outside the surface or clip.
uint32_t gdi_get_pixel(const GdiDc* dc, int32_t x, int32_t y);
// Fills a logical rectangle with a brush (no pen, copy mode).
int gdi_fill_rect(GdiDc* dc, const GdiRect* rect, const GdiBrush* brush);
// Fills a device region with the selected brush and raster operation.
int gdi_paint_region(GdiDc* dc, const GdiRegion* region);
// Inverts the pixels of a logical rectangle.
int gdi_invert_rect(GdiDc* dc, const GdiRect* rect);

// Paths (device points are stored; the mapping at the time of each call is used).
int gdi_begin_path(GdiDc* dc);
int gdi_end_path(GdiDc* dc);
int gdi_close_figure(GdiDc* dc);
int gdi_abort_path(GdiDc* dc);
// Each uses and drops the closed path; 0 when there is none.
int gdi_stroke_path(GdiDc* dc);
int gdi_fill_path(GdiDc* dc);
int gdi_stroke_and_fill_path(GdiDc* dc);

// Text in the code page in use (len bytes; -1: up to the terminating zero).
// The Qt font of the selected font is kept with the DC and made again only
// when the font, the mapping or the substitution hook changes.
// Alignment and background follow the state; GDI_TA_UPDATECP draws at and
// advances the current position.
int gdi_text_out(GdiDc* dc, int32_t x, int32_t y, const char* text, int len);
// Width and height of a text in logical units.
int gdi_text_extent(GdiDc* dc, const char* text, int len, int32_t* cx, int32_t* cy);
int gdi_text_metrics(GdiDc* dc, GdiTextMetrics* metrics);

// Font substitutes: a font whose face (code page text) is the face of an
// entry, compared without case, is made with the entry's use instead (cut
// at 63 bytes); any other face is kept.
struct GdiFontSubst {
    const char* face; // the face asked for
    const char* use;  // the face it is made with
};
// Sets the substitutes: count entries of list, copied (a null list or 0:
// none, the start-up state, as when memory runs out); replaces the ones
// set before.  Fonts made
// under the earlier substitutes are made again.
void gdi_set_font_substitutes(const GdiFontSubst* list, size_t count);
// Calls fn with each installed font family (UTF-8 name); stops when fn
// returns 0.  Returns the number of calls.
int gdi_font_families(int (*fn)(void* ctx, const char* family_utf8, int fixed_pitch), void* ctx);
// The family of the system's fixed-pitch font (UTF-8, terminated) into out.
// 0, or -1 when there is no GUI application, no family or it does not fit.
int gdi_fixed_font_family(char* out, size_t size);

// ---------------------------------------------------------------------------
// Blits.  Rectangles are logical on both DCs; src may be dst (overlap is
// handled).  GDI_PATCOPY, GDI_PATINVERT, GDI_BLACKNESS, GDI_WHITENESS and
// GDI_DSTINVERT take no source (src may be null).  Unknown operations: 0.
int gdi_bit_blt(GdiDc* dst, int32_t x, int32_t y, int32_t w, int32_t h, GdiDc* src, int32_t sx,
                int32_t sy, uint32_t rop);
int gdi_stretch_blt(GdiDc* dst, int32_t x, int32_t y, int32_t w, int32_t h, GdiDc* src, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh, uint32_t rop);
// Draws width x height 0xRRGGBB pixels (rows top to bottom, stride in
// pixels) stretched to a logical rectangle.
int gdi_draw_pixels(GdiDc* dc, int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* pixels,
                    int width, int height, int stride);
// Scrolls the device rectangle by (dx, dy) within clip (device; null: the
// rectangle), and gives in uncovered (when not null) the part of clip that
// the move left uncovered.  1, or 0.
int gdi_scroll(GdiDc* dc, int32_t dx, int32_t dy, const GdiRect* rect, const GdiRect* clip,
               GdiRegion* uncovered);
