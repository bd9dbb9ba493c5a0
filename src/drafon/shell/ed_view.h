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

// Repaints an editing view: under the drawing's lock and DC, clipped to
// rect, the ROOT draws itself (object message 4 with the rectangle); then
// with the grid hidden (editor flag 8 clear) or in the animation test of
// the drawing the page border (the bottom and right edge of the visible
// page, highlight colour 58, width 2, XOR), else the grid over the design
// area with the grid spacings (dots, or solid lines with a pen of width
// 0); then every later top-level object that is not hidden and whose
// rectangle meets rect gets message 4 (16 in the animation test of the
// drawing); the old clip comes back.  The visible page: the drawing's view
// size (the design size while that is 0); in actual size the view
// record's size in logical units; without view record and zoom the
// window's client size in logical units.  rect in logical units, null for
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

// ---- Page, grid and snap --------------------------------------------------------

struct DlgRecord;
struct DlgEvent;
class QDialog;
class QWidget;

// Dialog "Grid/Snap Options" and its controls.
enum EdGridDialog {
    ED_DLG_GRID = 1104,
    ED_GRID_COUNT_X = 1470,    // "Ho&rizontal Grids:"
    ED_GRID_COUNT_Y = 1471,    // "&Vertical Grids:"
    ED_GRID_SHOW = 1472,       // "&Show Grid"
    ED_GRID_SOLID = 1473,      // "&Draw with solid lines"
    ED_GRID_SNAP_X = 1474,     // snap points per horizontal grid
    ED_GRID_SNAP_Y = 1475,     // snap points per vertical grid
    ED_GRID_SNAP_ON = 1476,    // "&Enable Snap Points"
    ED_GRID_WIDTH = 1477,      // "&Width:" of the logical coordinate system
    ED_GRID_HEIGHT = 1478,     // "Height:"
    ED_GRID_SQUARE = 1480,     // "&Make Grids Square"
    ED_GRID_LABEL_Y = 1482,    // label of 1471
    ED_GRID_LABEL_X = 1483,    // label of 1470
    ED_GRID_LABEL_SNAP_X = 1484, // label of 1474
    ED_GRID_LABEL_SNAP_Y = 1485, // label of 1475
};

// Registers the builder of dialog 1104 (ed_cmd_grid does it too).
void ed_view_register_dialogs(void);
// Builds dialog 1104 (a DlgBuilder).
QDialog* ed_build_grid_dialog(int id, QWidget* parent);

// 1 when the control holds a number different from *value (then stored in
// *value); 0 when it is equal, empty or the control is missing.
int ed_read_int_changed(DlgRecord* dlg, int control, int32_t* value);
// 1 when the check box's state changes bit of *flags (bit updated), else 0.
int ed_read_check_flag(DlgRecord* dlg, int control, uint16_t* flags, int bit);

// The callback of dialog 1104 (data: the EditorContext).  OK checks, in
// order, width, height, count x, count y, snap x, snap y (an empty field is
// 0) and stops at the first bad value with a warning box (caption key /
// text key): width or height < 0 BADPAGE / badpagex, badpagey; a count
// < 0, = 0, > its page size BADGRIDX, BADGRIDY / badgridneg, badgridzero,
// badgridhigh; a snap count < 0, = 0, > its grid count BADSNAPX, BADSNAPY /
// badsnapneg, badsnapzero, badsnaphigh; the dialog stays.  All good: the
// dialog ends with 1200.  "Make Grids Square" checked: 1471 := height /
// (width / 1470) and 1475 := 1474 from the dialog's fields (both stay when
// 1470 is not a count from 1 to the width), and 1482, 1471, 1485, 1475 are
// disabled; unchecked: the four are enabled.  1201 and 1206 end the dialog
// with their id; 1202 and F1 show the help of dialog 1104.  Result 0.
int ed_grid_dialog_callback(DlgEvent* event, void* value, void* data);

// View/Grid...: runs dialog 1104 on the context's settings (counts derived
// from the current drawing's design size and the spacings while count x is
// 0).  On OK: a changed page size resizes the current drawing (the display
// hears window_ready and window_option 16) and marks it modified; spacing
// x := width / count x; square: spacing y := spacing x, count y := height /
// spacing y, snap y := snap x; else spacing y := height / count y; the
// show-grid, snap and square flags and the dots setting (the opposite of
// "solid lines") are taken; when the size, a count, the square or
// show-grid flag or the line style changed, every open drawing is
// repainted.  Settings stay on Cancel.  Nothing without a current drawing.
// Result 0.
int ed_cmd_grid(EditorContext* ctx, int event);
// Toggles the shown grid (editor flag 8) and repaints the current drawing.
int ed_cmd_toggle_grid(EditorContext* ctx, int event);
// Toggles snapping (editor flag 4).
int ed_cmd_toggle_snap(EditorContext* ctx, int event);

// View/Template Variables: toggles anim_template_var_mode.  Result 0.
int ed_cmd_template_vars(EditorContext* ctx, int event);
// Edit/Recalc Text Clip (F8): every TEXT object of the current drawing,
// composite members included, marks the drawing modified and takes the
// bounds its class computes (object message 9) as its rectangle; the
// drawing is repainted when the last one's new rectangle is not flat.
// Nothing without a current drawing.  Result 0.
int ed_cmd_recalc_text_clip(EditorContext* ctx, int event);
// Toggles window flag 0x80 (view scaled to the ROOT) of the current drawing,
// sends the ROOT message 100 and repaints.  Nothing without a current
// drawing.  Result 0.
int ed_cmd_toggle_view_flag(EditorContext* ctx, int event);

// ---- Zoom ----------------------------------------------------------------------

// View/Zoom on Object: the ROOT shows the selection's bounding rectangle
// grown by the logical size of 10 pixels on each side (message 101 with
// {|x1 - x2| + 2 mx + 1, |y2 - y1| + 2 my + 1, x1 - mx, y1 - my}), every
// top-level object hears message 3, the drawing is zoomed (flag 0x10) and
// repainted unless the scroll bars changed; Zoom Out (4228) is enabled and
// Animation Test (4212) grayed.  Nothing without a current drawing or a
// selection.  Result 0.
int ed_cmd_zoom_object(EditorContext* ctx, int event);
// View/Zoom Out 100%: the zoom flag goes, the ROOT shows the whole drawing
// (message 101 without rectangle), message 3 to every top-level object,
// scroll bars, repaint unless they changed; Zoom Out grayed, Zoom on
// Object enabled when something is selected, Animation Test enabled.
// Nothing without a current drawing.  Result 0.
int ed_cmd_zoom_out(EditorContext* ctx, int event);
// View/Zoom on Area as a mode handler, its rubber band drawn by the
// rectangle tracker (ed_track_rect): 51, 52 and 55 go to the tracker and
// answer 1 (the mode stays); a press (43) captures the mouse, runs the
// handle hit test, empties the tracker's points and hands it the press;
// repaints (4) and moves (49) go to the tracker while it tracks; the
// release (44) frees the mouse and, after a tracked rectangle, takes the
// band down: a rectangle under 2 units wide or high beeps and keeps the
// view; else the ROOT shows {|x1 - x2| + 1, |y1 - y2| + 1, min x, min y}
// as Zoom on Object does, and Select Object mode (4121) is entered
// (ed_dispatch_command).  Others 0.
int ed_cmd_zoom_area(EditorContext* ctx, int event);
// 1 while Zoom on Area tracks a rectangle (the tracker's state 2).
int ed_zoom_area_tracking(EditorContext* ctx);

// View/Actual Size...: a current drawing without view record gets one
// named after the drawing (its domain becomes the current one); the
// window-name chooser (dlg_choose_window_name, graph.ac's task, title
// FRAME_WINDOW_SELECTION) runs; a chosen name whose window record reads
// (ed_read_window_record) goes into the view record and the context, the
// drawing is marked modified, view flags := 0x40, the view is resized
// from the record (ed_view_resize) and the title and Windows-menu text
// refreshed (ed_view_refresh_title), Whole Drawing (4234) and Toggle (4236)
// enabled.  Otherwise a view record made here goes again.  The view size
// is recomputed (ed_drawing_size_from_record).  Nothing without a current
// drawing.  Result 0.
int ed_cmd_actual_size(EditorContext* ctx, int event);

// ---- Actual size and scroll bars -------------------------------------------------

// View flags of ViewRecord::flags used here.
enum EdViewFlags {
    ED_VIEW_ACTUAL = 0x40,     // actual size (whole drawing when clear)
    ED_VIEW_UPDATING = 0x4000, // scroll bars being updated
};

// Actual-size window from a window record: view width := width x screen
// width / 16384, height likewise (the UI driver's screen size), view flags
// |= flags, scroll origin (0, 0).  In actual size (view flag 0x40) the mode
// leaves (52) for the current drawing, the window's client area is sized
// to the view plus 2 (limited to the MDI client), the scroll bars follow
// and, when they changed nothing, the drawing is resized and repainted;
// the mode resumes (55).  Nothing without view record.
void ed_view_resize(EditorContext* ctx, DrawingRecord* drawing, int width, int height, int flags);
// The scroll bars of the drawing's window: hidden in the whole-drawing view
// and while zoomed (origin back to (0, 0)); in actual size a bar is shown
// (at 0) where the client area is smaller than the view and hidden (its
// origin coordinate 0) where not; each shown bar ranges 0 .. view size -
// client size, a position beyond it moves there and the origin follows in
// logical units.  1 when a bar was shown, hidden or moved; 0 otherwise,
// without view record or window, and while an update runs.
int ed_scrollbars(EditorContext* ctx, DrawingRecord* drawing);
// After a view-mode change: the mode leaves (52, current drawing), the
// scroll bars follow, the drawing is resized and, unless the bars changed,
// repainted; the title and Windows-menu text are refreshed; Whole Drawing (4234) is enabled exactly in actual size; the
// mode resumes (55).
void ed_view_refit(EditorContext* ctx, DrawingRecord* drawing);
// The drawing window's title (dlg_format_drawing_title) and the same text
// for its Windows-menu entry.
void ed_view_refresh_title(DrawingRecord* drawing);
// View/Whole Drawing: clears view flag 0x40 of the current drawing and
// refits.  Nothing without a current drawing with view record.  Result 0.
int ed_cmd_whole_drawing(EditorContext* ctx, int event);
// View/Toggle Actual/Whole (F7): the same with view flag 0x40 toggled.
int ed_cmd_toggle_actual_whole(EditorContext* ctx, int event);
