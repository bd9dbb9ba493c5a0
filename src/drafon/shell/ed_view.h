// ed_view: how a drawing is shown in its editing window: the repaint of an
// editing view and scrolling of an actual-size view.
//
// Everything runs on the user-interface thread, painting under the
// drawing's lock.
#pragma once

#include <cstdint>

struct EditorContext;
struct DrawingRecord;
struct ObjRect;

// Repaints an editing view: under the drawing's lock the ROOT draws itself
// (object message 4 with the rectangle), then every later top-level object
// that is not hidden and whose rectangle meets rect gets message 4 (16 in
// the animation test of the drawing).  rect in logical units, null for
// everything.  Nothing without DcRecord or ROOT.
void ed_repaint(EditorContext* ctx, DrawingRecord* drawing, const ObjRect* rect);
// Number of ed_repaint calls that painted since the start (for tests of
// the paint bracket).
int ed_repaint_calls(void);
// New scroll origin from a scroll message: positions with bit 0x8000 count
// as 0; an unchanged origin does nothing; else origin x (horizontal) or y
// of the view record is set, the ROOT gets message 100, the mode leaves
// (52), the drawing is repainted and the mode resumes (55).  1 when the
// origin changed, else 0 (also without view record).
int ed_scroll(EditorContext* ctx, DrawingRecord* drawing, int position, int horizontal);
// Copies a rectangle exchanging its top and bottom.
void ed_rect_swap_y(ObjRect* dst, const ObjRect* src);
