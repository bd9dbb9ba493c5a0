// root: the ROOT object's view of the drawing surface.
//
// A drawing is designed on a logical screen of its own (design width and
// height, y growing upwards, origin at the bottom left) and shown on a
// surface (DcRecord) of any size, zoomed to a rectangle or scrolled.  The
// ROOT, the first top-level object of every drawing, keeps the device's
// metrics and the view state in its class data (RootData) and maps the
// design screen onto the surface through the isotropic window and viewport
// of the surface's DC.  This module holds those helpers, the ROOT's own
// background painting and its second-level class procedure.
//
// Every helper does nothing for a drawing without surface (a drawing that is
// not shown, every drawing of the batch utilities), except
// root_visible_rect, which then gives the design area.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

struct DrawingRecord;
struct RootData;

// Reads HORZRES, VERTRES, LOGPIXELSX and LOGPIXELSY of the surface's DC into
// the ROOT's screen size and pixels per inch and calls
// gr_surface_changed_hook (with a surface); then calls gr_metrics_hook.
void root_device_metrics(DrawingRecord* drawing, ObjRecord* root);

// Computes the surface's window and viewport (kept in the DcRecord) and the
// ROOT's view offset:
//  - a surface that clips to its window (flag 0x1) takes its client rect (the
//    clip region's box in clip-box mode, flag 0x40) as its clip region;
//  - viewport extent: the ROOT's screen size when the drawing's window flags
//    have 0x80 or the surface does not clip to its window, else the client
//    size; an embedded view given by the host (view flag 0x40, no zoom)
//    gives the screen size (view flag 0x80) or its own size, and the view
//    offset (view x, -view y); otherwise the view offset is (0, 0);
//  - with a zoom in force (ROOT flag 1) the view offset is the zoom origin,
//    the window extent (zoom width, -zoom height) and the window origin
//    (0, zoom height); without, (design width, -design height) and (0,
//    design height), a design side of 0 counting as 1024;
//  - the viewport origin becomes (0, 0) unless the surface keeps it (0x80).
void root_setup_mapping(DrawingRecord* drawing, ObjRecord* root);

// Puts the computed values into the DC: both extents, then the viewport
// extent read back (isotropic shrink) corrected once more to keep the
// aspect (with window extent wx, wy and viewport vx, vy: vy = |vx * wy / wx|
// when vx < vy * wx / wy, else vx = |vy * wx / wy|), the viewport origin,
// the window origin (view offset x, base y + view offset y, the base being
// the zoom height or the design height, so repeated scrolls do not add up),
// both extents again; then the visible rect becomes the ROOT's rect and the
// surface's clip rectangle.  Nothing while the surface has no DC.
void root_apply_mapping(DrawingRecord* drawing, ObjRecord* root);

// root_device_metrics, root_setup_mapping and root_apply_mapping: what a
// ROOT needs at creation and after reading.
void root_metrics(DrawingRecord* drawing, ObjRecord* root);

// The part of the design that the surface shows, normalised, in logical
// units: the client rect (from the kept viewport origin with flag 0x80, else
// from (0, 0)) converted to logical units.  Without a surface that clips to
// its window and has a DC: (0, 0) to the design size, 1024 for a side of 0.
void root_visible_rect(DrawingRecord* drawing, ObjRect* rect);

// Installs the drawing's colour table into its palette: the standard colour
// table in use (72 entries), followed by the ROOT's own entries from 72 on
// when it holds more than 72.
void root_install_colours(DrawingRecord* drawing, const RootData* root);

// The ROOT's handling of the messages its procedure does not handle itself:
//   2: frees the background picture;
//   4, 5, 16: fills rect (the ROOT's own rect when null), widened by 2 on
//      every side, with the ROOT's fill; for 4 and 16 then draws the
//      background picture clipped to rect and restores the clip.
// 1 for those four messages, 0 for any other.
int root_draw_background(DrawingRecord* drawing, ObjRecord* root, int16_t msg, const ObjRect* rect);

// The ROOT's second-level class procedure:
//   3: a ROOT without colour table gets the 72 built-in colours (count 0
//      when memory runs out); the palette is installed, the font cache
//      emptied, then the run-time fan-out; 1.
//   7: sub-code 0 the colour table (value) and its size in bytes (aux);
//      1 the zoom width and height (8 bytes) copied to value; 1, else 0.
//   8: sub-code 0 replaces the colour table by aux / 4 entries of value and
//      makes the palette from them, or, with aux 0, drops it and switches
//      the drawing to RGB colours; 1 (0 when memory runs out), else 0.
//   9: the visible rect (root_visible_rect) into the ObjRect given (the
//      ROOT's rect when null); 1.
//   12, 13: stores the FillRecord / LineRecord given; 1.
//   64: copies the class data (own colour table and security block); 1, or
//      0 when memory runs out.
//   93: -1.
//   100: set-up and apply of the mapping; 1.
//   101: a GobjZoomArg stored as the zoom rectangle with flag 1, or null
//      clearing flag 1 (the rectangle is kept); then as 100; 1.
//   102: two i32 {x, y} stored as the view offset, then apply; 1.
//   103: a 20-byte block copied into the security block (allocated when
//      missing) with flag 2, or null freeing it and clearing flag 2; 1 (0
//      when memory runs out).
//   104: the security block pointer stored through arg (a uint8_t**) when
//      given; 1 when the ROOT has one, else 0.
//   others: root_draw_background.
int root_shape_proc(DrawingRecord* drawing, ObjRecord* root, int16_t msg, void* arg);

// Hooks of a run-time host; empty here.
void gr_surface_changed_hook(DrawingRecord* drawing);
void gr_metrics_hook(DrawingRecord* drawing);

// ---- The security block (messages 103 and 104) ----------------------------------
//
// The 20 bytes of the ROOT's security animation, little-endian:
//   0  i32  check-first-time flag (0 or 1)
//   4  14   the level's bytes, each XOR ROOT_SECURITY_MASK; unused bytes 0
//   18 u8   the level's length (0 to 14)
//   19 u8   0
// The XOR is an encoding kept for the files' sake and protects nothing: the
// level is readable by anyone who has the drawing.  No code may take the
// block for access control.  The length byte keeps a level holding the
// mask character whole.
enum {
    ROOT_SECURITY_SIZE = 20,
    ROOT_SECURITY_LEVEL_MAX = 14,
    ROOT_SECURITY_MASK = 0x5A,
};

// The unpacked security animation.
struct RootSecurity {
    int32_t check_first;                       // check the first time only
    char level[ROOT_SECURITY_LEVEL_MAX + 1];   // the level, terminated
};

// Packs sec into out (20 bytes); the level is cut to 14 bytes.
void root_security_pack(const RootSecurity* sec, uint8_t* out);
// Unpacks 20 bytes into sec.  0, or -1 for a length above 14 or a
// non-zero last byte (sec then holds an empty level and the flag).
int root_security_unpack(const uint8_t* in, RootSecurity* sec);
