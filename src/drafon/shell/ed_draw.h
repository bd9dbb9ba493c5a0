// ed_draw: the nine draw modes of the Draw menu and the naming of new
// objects.
//
// Each mode is a mode handler (ed_cmd.h): the command table calls it with
// 51 when the user picks the command (it answers 1 and becomes the mode)
// and it then receives the drawing windows' mouse and key events.  A mode
// builds one object at a time, the pending object (ctx->drawn_object, not
// linked into the drawing): created through the class table on a press,
// drawing its own XOR outline through the point tracker (ed_track.h) while
// the mouse moves, and on completion given the points (message 66), linked
// at the end of the top-level list, selected alone and recorded for undo
// (kind 9).  A drag that ends where it began or too few points drop the
// object without touching the drawing.  The modes stay current.
//
//   4150 Line      LINE, no fill          first release        2 different points
//   4151 Arc       ELLIPSE, form 4        release with 4 points 3, first two different
//   4152 Parabola  PARABOLA               release with 3 points 3, first two different
//   4153 Box       BOX                    first release        2 different
//   4154 Ellipse   ELLIPSE, form 0        first release        2 different
//   4155 Polygon   POLYGON, form 0        right button         2, first two different
//   4156 Spline    POLYGON, form 2        right button         2, first two different
//   4157 Text      TEXT                   right button or the next click
//   4158 Legend    LEGEND, text attributes first release       2 different
//
// Ctrl+click (58) and the right button do nothing in the modes completed by
// a release.  Leaving a mode (52) completes a half-drawn object by the same
// rule as a normal completion.
//
// Every object carries two 16-byte texts: its identifier, "#" and the
// decimal value of the drawing's object counter (host_assign_object_ids in
// ed_host.cpp, which also renumbers a COMPOSITE's members), and its name (at
// most 15 characters), unique among the objects of one level (the top level
// of a drawing, or the members of one COMPOSITE), which the user sees and
// edits.
//
// Everything runs on the user-interface thread.
#pragma once

struct EditorContext;
struct ObjRecord;

// The mode handlers (context, ModeEvent) -> 1 for 51 and 55; the results
// for mouse events are not used.
int ed_cmd_draw_line(EditorContext* ctx, int event);
int ed_cmd_draw_arc(EditorContext* ctx, int event);
int ed_cmd_draw_parabola(EditorContext* ctx, int event);
int ed_cmd_draw_box(EditorContext* ctx, int event);
int ed_cmd_draw_ellipse(EditorContext* ctx, int event);
int ed_cmd_draw_polygon(EditorContext* ctx, int event);
int ed_cmd_draw_spline(EditorContext* ctx, int event);
// Text: the tracker state is the mode's own (0 off, 1 ready, 2 placing or
// typing, 4 suspended around a repaint).  A press then release places a
// new TEXT (editing on, the caret in it, selected alone); keys go into it;
// the next press, the right button or leaving the mode ends it, and a text
// left empty is removed from the drawing at once (never left behind, with
// undo off as well).
int ed_cmd_draw_text(EditorContext* ctx, int event);
int ed_cmd_draw_legend(EditorContext* ctx, int event);

// Creates an object of the class in the current drawing and names it
// (ed_name_new_object with naming 1).  On failure (unknown drawing, no
// memory, the class refuses creation) one beep and null.
ObjRecord* ed_create_object(EditorContext* ctx, const char* class_name);
// Sends the current fill (12) and line (13) records and prepare (3); the
// answer of 3 (0 without object).
int ed_apply_current_attrs(EditorContext* ctx, ObjRecord* obj);
// Links obj after the last top-level object, counts it, marks the drawing
// modified, computes its bounds (9) and draws it (4).  Nothing when the
// drawing has no ROOT.
void ed_append_object(EditorContext* ctx, ObjRecord* obj);
// Completes or drops the pending object: its outline erased; dropped
// (destroyed, nothing recorded) with no more than fewest points or with
// its first two points equal; else given the points (66), linked
// (ed_append_object), selected alone, the selection's rectangle, menu state
// and current attributes updated, and undo kind 9 recorded.  The point
// count becomes 0 and nothing is pending.
void ed_draw_finish(EditorContext* ctx, int fewest);

// Writes into target's name a name derived from target's identifier that no
// object on the level of level bears (gobj_find_sibling_by_name in the
// current drawing).  The candidates are a prefix and the identifier's
// digits (the identifier without its leading "#", d characters): the prefix
// is i written in base 16 with the digits "hjkmnpqrstuvwxyz" (h = 0 ... z =
// 15), no leading zeros, at least one letter, for i = 0, 1, ... while
// i < 16^min(7, 15 - d); for #1007: h1007, j1007 ... z1007, jh1007, jj1007
// ...  The first free candidate is taken.  The name is left unchanged when
// every candidate is taken, when the digits leave no room for a prefix
// within 15 characters, or without context, current drawing or target.
void ed_unique_object_name(EditorContext* ctx, ObjRecord* target, ObjRecord* level);

// Names a new object of the current drawing: host_assign_object_ids, then,
// when naming is non-zero, ed_unique_object_name with the object as target
// and level.
void ed_name_new_object(EditorContext* ctx, ObjRecord* obj, int naming);
