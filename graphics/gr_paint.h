// gr_paint: painting a drawing onto its surface.
//
// The paint loop paints the visible top-level objects of a drawing (the
// ROOT first, then by layer) into an update rectangle; the off-screen
// redraw repaints an area of a shown drawing through a memory image and
// copies the result to the surface in one transfer, so that blinking and
// often-changing objects update without flicker.  Two further surfaces
// without a window: the printer surface (a DcRecord on the default
// printer, so that the same drawing code prints) and the off-screen
// surface (a DcRecord on an image of a given size, for renders, tests and
// benchmarks).
//
// Every function that takes a drawing does nothing without a DcRecord
// unless it says otherwise.  Objects receive message 16 (paint) with the
// update rectangle.
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

struct DrawingRecord;
struct GdiRegion;
struct GdiSurface;
struct GobjZoomArg;

// Flags of gr_redraw_offscreen.
enum GrRedrawFlags {
    GR_REDRAW_FOLLOWING = 0x400, // the object and every later object overlapping the area
    GR_REDRAW_BLANK = 0x1000,    // start from a blank (white) image, not the screen content
};

// Paints the top-level objects into rect (logical units; null: everything):
// nothing without surface, when the drawing is neither painted (flag 0x1)
// nor in direct mode (0x20), or when the lock cannot be taken.  The clip
// rectangle is set to rect for the loop and restored after it; an object
// that is hidden (0x200) or whose rect is not visible is skipped.
void gr_paint_objects(DrawingRecord* drawing, const ObjRect* rect);

// With a surface and a ROOT: the ROOT alone gets message 16 with rect,
// under the lock.
void gr_paint_root(DrawingRecord* drawing, const ObjRect* rect);

// Under the lock: the ROOT gets message 100 with size (two i32, the new
// size), then every top-level object message 3.  Without surface the
// messages go all the same.
void gr_drawing_resized(DrawingRecord* drawing, const int32_t* size);

// Repaints the object's rect off-screen with the objects above it
// (gr_redraw_offscreen with GR_REDRAW_FOLLOWING).
void gr_redraw_object(DrawingRecord* drawing, ObjRecord* object);

// Message 101 to the ROOT with zoom (null: the whole drawing; the stored
// rectangle is kept).  0, or -1 without ROOT.
int gr_root_send_101(DrawingRecord* drawing, const GobjZoomArg* zoom);
// Message 102 to the ROOT with the view offset {x, y}.  0, or -1 without
// ROOT.
int gr_root_send_102(DrawingRecord* drawing, int32_t x, int32_t y);

// Repaints rect (logical units) through a memory image:
//   object: the object painted; with GR_REDRAW_FOLLOWING also every object
//     after it in painting order (its later siblings, then the later
//     siblings of each ancestor) that is not hidden and overlaps rect;
//   flags: GrRedrawFlags.
// The area is the device rectangle of rect's corners, at least one pixel
// each way, cut to the surface first (nothing when nothing of it is on the
// surface).  Runs under the drawing lock.  Unless GR_REDRAW_BLANK the image starts with the area's
// current content.  When anything was painted the image is copied onto the
// area.  When the image cannot be made the objects paint straight onto the
// surface.  The clip region and rectangle are the same afterwards.
void gr_redraw_offscreen(DrawingRecord* drawing, const ObjRect* rect, ObjRecord* object, int flags);

// The clip state of a DcRecord (its clip rectangle and a copy of its clip
// region), saved around drawing that changes it.
struct GrClipSave {
    ObjRect rect;      // the clip rectangle
    GdiRegion* region; // copy of the clip region, or null
};
// Saves the clip state (nothing without DcRecord: the save is empty).
void gr_clip_save(DrawingRecord* drawing, GrClipSave* save);
// Puts a saved clip state back, selects the region into the DC held and
// frees the copy.
void gr_clip_restore(DrawingRecord* drawing, GrClipSave* save);

// ---------------------------------------------------------------------------
// Printer surface

// The default printer entry: key "device" of section "windows" in the
// settings file "win.ini" (at most 100 characters), "name,driver,port";
// unset, the system's default printer as "name,,".  0, or -1 when there is
// none.
int gr_default_printer(char* out, int size);

// Gives the drawing a printer surface on the default printer: driver "pdf"
// writes a PDF file at the path the port names; any other driver prints to
// the printer named.  The DcRecord has flags 0x2, nesting count 1, no
// window, a clip region over 0..16384 both ways, isotropic mapping with
// baseline-left text, and the 72 standard colours as its palette; the
// printer's page size answers the size queries.  0, or -1 when the entry
// has fewer than two commas, the printer cannot be opened or memory runs
// out.
int gr_printer_open(DrawingRecord* drawing);
// gr_printer_open on the printer of an entry "name,driver,port" given by
// the caller instead of the default one.
int gr_printer_open_entry(DrawingRecord* drawing, const char* entry);

// Starts the printer document with title (null: the text of message key
// "graphics").  0, or -1 without DcRecord or when the printer refuses the
// document (its file cannot be written, a document is open already).
int gr_printer_start_doc(DrawingRecord* drawing, const char* title);

// For a printer surface only: ends the page and the document (one page),
// then detaches and frees the record.  0 (also without printer surface), or
// -1 when the printer failed to take the document.
int gr_printer_close(DrawingRecord* drawing);

// ---------------------------------------------------------------------------
// Off-screen surface

// Gives the drawing a DcRecord on a white image of width x height pixels
// that answers every size query as a window of that client size (HORZRES
// and VERTRES are the screen's, 1024 x 768 without a screen).  The record
// holds its DC for life; with a ROOT the device metrics are read and the
// mapping set up and applied.  0, or -1 when the drawing already has a
// surface, a side is not positive or memory runs out.
int gr_offscreen_open(DrawingRecord* drawing, int width, int height);

// The image of the drawing's off-screen (or printer) surface; null without.
GdiSurface* gr_offscreen_surface(DrawingRecord* drawing);

// Detaches and frees an off-screen surface (nothing for a drawing whose
// surface has a window).
void gr_offscreen_close(DrawingRecord* drawing);
