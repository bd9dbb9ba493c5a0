// gr_disp: the display system.
//
// Gives every shown drawing a window and a drawing surface.  One thread, the
// graphics thread (the GUI thread that ran gr_init), creates, shows, titles
// and destroys all display windows; other threads reach it through requests
// that each carry their own completion, so a request that times out is
// cancelled and never touches its caller's data later.  Each shown drawing
// has a DcRecord (DrawingRecord::surface): the DC of its surface with the
// drawing's cached pen, brush and font descriptions, palette, mapping, clip
// region, DC nesting count, title and the drawing lock.  Everything that
// draws goes through the DcRecord and holds the drawing lock meanwhile
// (gr_lock / gr_unlock).
//
// Window geometry is given in 1/16384 of the screen with y measured from the
// bottom of the screen.  Windows of the class "dispclass" keep their DC for
// life: their nesting count starts at 1 and never falls below it.
//
// Hosted mode: a host program (the run-time display program, outside this
// system) shows one drawing inside its own view window and hears of it
// through host-window messages and host_notify.  The host sets the state
// with gr_set_host; no program of this system does.
#pragma once

#include <cstdint>

#include "graphics/drw.h"
#include "platform/gdi/gdi.h"
#include "platform/gui/gui.h"

struct GrDrawLock; // the drawing lock (private)

// DcRecord flags.
enum GrDcFlags : int16_t {
    GR_DC_CLIP = 0x1,         // the clip region is selected when the DC is set up
    GR_DC_PRINTER = 0x2,      // printer surface
    GR_DC_RGB = 0x10,         // RGB colour mode (colour model)
    GR_DC_FIXED = 0x40,       // fixed surface: client sizes come from the clip region's box
    GR_DC_KEEP_VPORG = 0x80,  // keep the viewport origin
    GR_DC_PEN_USED = 0x100,   // the cached pen is in use (line style not 0)
    GR_DC_BRUSH_USED = 0x200, // the cached brush is in use (fill pattern not 0)
};

// The drawing surface of one shown drawing; zeroed at creation, owned by the
// DrawingRecord.
struct DcRecord {
    GdiDc*
        dc; // current DC (replaced while printing or redrawing off-screen); null while not acquired
    GuiWindow* window;            // the surface window (null for a printer surface)
    GuiWindow* top_window;        // the window shown, hidden, moved, titled and destroyed
    int16_t flags;                // GrDcFlags
    GrDrawLock* lock;             // the drawing lock (re-entrant, with a depth count)
    int16_t palette_size;         // entries in the logical palette (0 in RGB mode)
    int16_t font_count;           // entries in the font cache
    void* font_cache;             // font cache list head (font layer)
    void* font_entry;             // font cache entry whose font is selected
    GdiFont font;                 // the selected font, valid while font_made
    const uint32_t* colour_table; // 0xRRGGBB values last given to the palette (not owned)
    GdiBrush brush_desc;          // description of the cached brush
    GdiColour bk_colour;          // background colour of hatched fills; palette index 0 at creation
    int16_t bk_mode;              // GDI_TRANSPARENT at creation
    int16_t brush_rop;            // GDI_R2_XORPEN or GDI_R2_COPYPEN
    GdiPen pen_desc;              // description of the cached pen
    int16_t pen_rop;              // GDI_R2_XORPEN or GDI_R2_COPYPEN
    GdiColour text_colour;        // text colour
    uint32_t palette[128];        // logical palette entries, 0xRRGGBB
    GdiPoint win_org;             // window origin (applied by gr_dc_setup)
    GdiPoint win_ext;             // window extent
    GdiPoint vp_org;              // viewport origin
    GdiPoint vp_ext;              // viewport extent
    GdiRegion* clip_region;       // owned; covers 0..16384 both ways at creation
    ObjRect clip_rect;            // clip rectangle in logical units
    int32_t host_view[3];         // value and point kept for a host; not read here
    GdiDc* bg_dc;                 // DC holding the background picture
    GdiSurface* bg_surface;       // the background picture's pixels
    void* bg_image;               // the picture file's image block
    char bg_failed;               // 1 after a failed read of the background picture
    int16_t marker_kind;          // marker kind of the shape primitives
    int16_t nesting;              // depth of gr_dc_acquire
    char title[1024];             // window title, at most 1023 characters
    // Kept here because DrawingRecord has no place for them:
    uint8_t pen_made;        // the cached pen exists (selected by gr_dc_setup)
    uint8_t brush_made;      // the cached brush exists
    uint8_t font_made;       // the font exists
    uint8_t kept_dc;         // the DC was fetched at creation and is kept for life
    GdiSurface* own_surface; // surface owned by the record (printer page), or null
    uint64_t serial;         // identity of the record for queued requests
};

// Display-system constants.
enum {
    GR_UNITS = 16384,          // geometry unit: 1/16384 of the screen
    GR_REQUEST_WAIT_MS = 2000, // wait of destroy and show requests
    GR_BLINK_TIMER = 99,       // blink timer id
    GR_WAIT_TIMEOUT = 258,     // result of a request that was not answered in time
};

// ---------------------------------------------------------------------------
// Start and end

// Starts the display system on the calling thread, which becomes the
// graphics thread (the Qt GUI thread; the Qt application is made when there
// is none), and loads the standard palettes (gres_load_palettes with -1:
// true colour, no colour count).  Registers "dispclass" unless it is
// registered.  0, or -1 when
// the class cannot be registered or the thread cannot be the GUI thread (the
// thread is taken as the graphics thread all the same where possible).
int gr_init(void);
// Unregisters "dispclass".
void gr_shutdown(void);
// The procedure of "dispclass" windows: paints validate (what was drawn is
// in the window's image already), a close destroys the window through
// gr_destroy_window, and everything else goes to gui_default_proc.
// Blink period of gr_start_blink_timer in ms (the run-time task's; 1000).
extern int gr_blink_period_ms;

// 1 on the graphics thread; 0 elsewhere and before gr_init.
int gr_is_graphics_thread(void);

// Queues function(argument) on the graphics thread, called again on each
// later pass of the event loop until it returns non-zero.  1, or 0 when the
// display system is not started or memory runs out.
int gr_post_callback(int (*function)(void* argument), void* argument);
// Posts GR_MSG_UPDATE_FAILED to the host view window when there is one;
// unless the hosted flag is set, ends the graphics thread's event loop.
void gr_update_failed(void);

// ---------------------------------------------------------------------------
// Hosted mode

// Messages to the host view window (gui_host_send / gui_host_post; the host
// receives them as GuiHostMessage events).
enum GrHostMessage : uint32_t {
    GR_MSG_UPDATE_FAILED = 0x8006, // posted by gr_update_failed; wparam 0, no text
    GR_MSG_WINDOW_NAME = 0x8088,   // sent at a hosted creation (the window name) and
                                   // by gr_set_window_title (the title); wparam 0
};
// Sets the hosted state: the host view window's native id (0: none), the
// hosted flag (a host owns the event loop) and the window name whose
// creation is hosted (null: empty).  A creation of that name while the flag
// is set makes its drawing the hosted drawing: its window is made inside the
// host view window (covering it), its top window is the host view's
// outermost ancestor, the window name is sent to the host view window, and
// showing, hiding, moving, titling and destroying leave the host's windows
// to the host.
void gr_set_host(uintptr_t host_view, int hosted_flag, const char* window_name);
// The hosted drawing (null before a hosted creation and after its window
// was destroyed).
DrawingRecord* gr_hosted_drawing(void);
// The native id of the hosted drawing's top window (0 without one).
uintptr_t gr_hosted_top_window(void);

// ---------------------------------------------------------------------------
// Windows

// Creates the display window of a drawing and its DcRecord.
//   name: window name and title, or null (empty);
//   cls: window class, or null ("dispclass");
//   word, short_word: carried along, not used;
//   x, y, width, height: in 1/16384 of the screen, y from the bottom.
// Style from the drawing's window flags: 0x100 maximise box (run mode also
// sets window flag 0x400), 0x1 caption, 0x400 caption and system menu, 0x8
// thick frame, 0x200 minimise box, 0x20 and 0x10 horizontal and vertical
// scroll bars; without window flag 0x800 the close item is disabled.  On
// another thread the call is a request that waits without limit.
// 0, or -1 when the drawing is null, the window cannot be created or its
// DcRecord cannot be made (the window is then destroyed).
int gr_create_window(DrawingRecord* drawing, const char* name, const char* cls, int32_t word,
                     int16_t short_word, int32_t x, int32_t y, int32_t width, int32_t height);
// gr_create_window over the whole screen.
int gr_create_window_full(DrawingRecord* drawing, const char* name, const char* cls, int32_t word,
                          int16_t short_word);
// Creates and attaches the DcRecord of a window (the editor's own windows
// use it too): lock, clip region over 0..16384, flags 0x1 (0xC1 in fixed
// surface mode), background TRANSPARENT and palette index 0; window word 0
// of the window gets the drawing.  0, or -1 when memory runs out.
int gr_dc_record_new(DrawingRecord* drawing, GuiWindow* window);
// Later DcRecords get flags 0x40 | 0x80 while set; returns the flag as 0 or 1.
int gr_set_fixed_surface_mode(int flag);
// Moves and sizes the top window to a rectangle in screen pixels with y
// upwards from the bottom of the screen (edges inside).
void gr_move_window(DrawingRecord* drawing, const ObjRect* rect);
// Destroys the drawing's window and frees its DcRecord.  On another thread
// a request waiting at most 2000 ms.  0, GR_WAIT_TIMEOUT when the graphics
// thread did not take the request in time (it is then cancelled and
// nothing happens), or -1 without DcRecord or before gr_init.  Levels of
// the drawing lock the calling thread holds are given up with the record
// (and kept when the request times out); a thread that holds the lock
// meanwhile is waited for, so the record is never freed while it draws.
int gr_destroy_window(DrawingRecord* drawing);
// Shows (restoring a minimised window), brings to the foreground and sets
// the shown flag (0x80).  On another thread a request waiting at most 2000
// ms; results as gr_destroy_window.
int gr_show_window(DrawingRecord* drawing);
int gr_show_drawing(DrawingRecord* drawing);
void gr_show_window_cb(void* drawing);
// Hides the window and clears the shown flag.
void gr_hide_window(DrawingRecord* drawing);
// Sets the title: the text after its last backslash ("(Un-named)" for null),
// kept in the record (at most 1023 characters).  From another thread the
// request is queued without waiting (dropped when the record is gone).
void gr_set_window_title(DrawingRecord* drawing, const char* text);
// Copies at most size - 1 characters of the title and a zero (empty without
// DcRecord).
void gr_get_window_title(DrawingRecord* drawing, char* buffer, int size);
// Mouse capture for an object of the drawing; returns the previously
// captured object.  Nothing without DcRecord.
ObjRecord* gr_set_capture(DrawingRecord* drawing, ObjRecord* obj, int on);
// For the hosted drawing only: host_notify(32900, 0, name).
void gr_tell_drawing_name(DrawingRecord* drawing);
void gr_beep(DrawingRecord* drawing);
// Blink timer (id 99, gr_blink_period_ms) on the surface window.
void gr_start_blink_timer(DrawingRecord* drawing);
void gr_stop_blink_timer(DrawingRecord* drawing);

// ---------------------------------------------------------------------------
// DC and lock

// Applies the record to its DC: cached pen, brush, font, palette, clip
// region (with flag 0x1), background mode and colour, text alignment
// baseline-left, text colour, isotropic mapping with window extent,
// viewport extent, viewport origin and window origin (in that order),
// alternate filling.  Null-tolerant.
void gr_dc_setup(DcRecord* rec);
// Selects the stock black pen, black brush, system font and no palette.
void gr_dc_reset(DcRecord* rec);
// Nested DC use: at nesting 0 the window's DC is fetched and set up; the
// count goes up.  gr_dc_release: the outermost release flushes what was
// drawn to the screen; at nesting 1 the DC is reset and forgotten (not for
// a DC kept for life); the count goes down while above 0.
void gr_dc_acquire(DcRecord* rec);
void gr_dc_release(DcRecord* rec);
// Takes the drawing lock and acquires the DC.  0, or -1 without DcRecord.
// wait is not used.
int gr_lock(DrawingRecord* drawing, int wait);
// Flushes, releases the DC and leaves the lock; returns the drawing.
// Nothing when the calling thread does not hold the lock.
DrawingRecord* gr_unlock(DrawingRecord* drawing);
// Leaves every level of the lock the calling thread holds (around a modal
// box) and returns their number; gr_lock_retake takes that many again.
int gr_lock_release_all(DrawingRecord* drawing);
void gr_lock_retake(DrawingRecord* drawing, int levels);
// Levels of the lock held by the calling thread.
int gr_lock_depth(DrawingRecord* drawing);
// Releases the record's GDI state, lock, clip region and DC; the record stays.
void gr_dc_record_release(DcRecord* rec);
// Detaches and frees the DcRecord of a drawing whose surface has no window
// (off-screen and printer surfaces): its DC, clip region, lock and owned
// surface go with it, once no other thread draws with it.  Nothing for a
// record with a window (gr_destroy_window frees those).
void gr_dc_record_free(DrawingRecord* drawing);

// The off-screen repaint (gr_redraw_offscreen) is in graphics/gr_paint.h.
