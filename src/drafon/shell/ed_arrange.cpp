// ed_arrange: Rotate, Snap, Align, Move to Front and Back, and Reshape.
#include "src/drafon/shell/ed_arrange.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "platform/gui/gui.h"
#include "src/drafon/dialogs/dlg_attr.h"
#include "src/drafon/shell/ed_clip.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_track.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_view.h"

namespace {

// Turns, snaps, aligns, restacks and reshapes the selected objects of the current drawing. Rotate,
// Snap and Align run in one call: executing admits the event, messages change the objects, bounds
// refreshes their rectangles, and the old and new areas are repainted. Move to Front and Back
// relinks the object lists instead. Reshape lives across many events and keeps its points and
// state in ctx->track, which Snap borrows as a buffer. Its feedback is drawn by exclusive-or, so a
// second draw with the same points takes the first one down.
enum {
    ALIGN_LEFT = 1490,
    ALIGN_RIGHT = 1491,
    ALIGN_TOP = 1492,
    ALIGN_BOTTOM = 1493,
    SIZE_WIDEST = 1494,
    SIZE_TALLEST = 1495,
    SPACE_ACROSS = 1496,
    SPACE_DOWN = 1497,
    ALIGN_HCENTRE = 1498,
    ALIGN_VCENTRE = 1499,
    SIZE_NARROWEST = 1500,
    SIZE_SHORTEST = 1501,
    RESHAPE_HANDLE = 10,
    STATE_DRAG = 2,
    STATE_SHOW = 3,
};

const int16_t kUndoList[] = {ED_ID_UNDO, 0};
const int16_t kAttrList[] = {4174, 4170, 4171, 4172, 4173, 0};

// Set between a repaint's 59 and its 55: the 52 in between only takes the
// exclusive-or feedback down, and 55 puts it back.
bool reshape_suspended = false;

// The mode is in the low word of the event, so the rest is masked off before the comparison. The
// callers return before changing anything when this is false.
bool executing(EditorContext* ctx, int event) {
    return ctx && ctx->current && (event & 0xFFFF) == ED_MODE_EXECUTE && ctx->selection_count > 0 &&
           ctx->selection;
}

ObjRecord* top_of(ObjRecord* o) {
    while (o && o->parent)
        o = o->parent;
    return o;
}

// The result goes straight into o->rect, so a caller that needs the old area for a repaint must
// copy it first.
void bounds(DrawingRecord* d, ObjRecord* o) {
    gobj_send(d, o, GOM_BOUNDS, &o->rect);
}

// The selection rectangle united with the selected objects' top-level
// ancestors' rectangles.
ObjRect selection_area(EditorContext* ctx) {
    ObjRect a = ctx->selection_rect;
    for (int i = 0; i < ctx->selection_count; ++i)
        if (ObjRecord* t = top_of(ctx->selection[i]))
            gobj_rect_union(&a, &t->rect);
    return a;
}

// The two areas once when they overlap, else each.
void repaint_areas(EditorContext* ctx, const ObjRect& before, const ObjRect& after) {
    // One paint of the union avoids drawing the shared part twice; areas that lie apart are
    // painted singly, which spares the space between them.
    if (gobj_rect_overlap(&before, &after)) {
        ObjRect u = before;
        gobj_rect_union(&u, &after);
        ed_repaint(ctx, ctx->current, &u);
    } else {
        ed_repaint(ctx, ctx->current, &before);
        ed_repaint(ctx, ctx->current, &after);
    }
}

void move_by(DrawingRecord* d, ObjRecord* o, int32_t dx, int32_t dy) {
    int32_t offset[2] = {dx, dy};
    gobj_send(d, o, GOM_MOVE, offset);
    bounds(d, o);
}

bool rotatable_type(int type) {
    switch (type) {
    case GT_BOX:
    case GT_ELLIPSE:
    case GT_POLYGON:
    case GT_LINE:
    case GT_PARABOLA:
    case GT_COMPOSITE:
        return true;
    default:
        return false;
    }
}

bool turns_with_owner(int type) {
    return type == GT_PAINT || type == GT_SINPUT || type == GT_TVO || type == GT_TSO;
}

// ---- Reshape ---------------------------------------------------------------------

ObjRecord* reshaped(EditorContext* ctx) {
    return ctx && ctx->current && ctx->selection_count == 1 && ctx->selection ? ctx->selection[0]
                                                                              : nullptr;
}

// Drawing and erasing are the same call here: the first shows the shape, the next with unchanged
// points removes it. Callers must therefore keep count of whether it is on the screen.
void outline(EditorContext* ctx, ObjRecord* o) {
    DrawingRecord* d = ctx->current;
    if (d->surface)
        gr_dc_acquire(d->surface);
    gobj_send(d, o, GOM_TRACK, &ctx->track);
    if (d->surface)
        gr_dc_release(d->surface);
}

// The point moves to the current (snapped) mouse point, the outline with it.
void drag_point(EditorContext* ctx, ObjRecord* o) {
    // The points still hold the old shape at the first outline, which erases it; GOM_SET_POINT
    // changes the shape and the second outline draws it anew.
    ed_track_point(ctx, &ctx->track.cursor);
    outline(ctx, o);
    gobj_send(ctx->current, o, GOM_SET_POINT, &ctx->track);
    outline(ctx, o);
}

// The index of the first point whose hit box holds the mouse, or -1.
int hit_point(EditorContext* ctx) {
    // The mouse is in device units and the points in logical ones, so the mouse is converted
    // first. Both edges of a box count as hits: with a handle width of 10, a point at x = 100 is
    // hit from 95 to 105. Where boxes overlap, the lowest index wins.
    GobjPoint m = {ctx->mouse.x, ctx->mouse.y};
    gdraw_dp_to_lp(ctx->current, &m, 1);
    int32_t w = ctx->handle_size[0], h = ctx->handle_size[1];
    if (w <= 0 || h <= 0) {
        w = h = 10;
        gdraw_ten_pixel_size(ctx->current, &w, &h);
    }
    const PointBuf& t = ctx->track;
    for (int i = 0; t.points && i < t.count; ++i) {
        int32_t x1 = t.points[i].x - w / 2, y1 = t.points[i].y - h / 2;
        if (m.x >= x1 && m.x <= x1 + w && m.y >= y1 && m.y <= y1 + h)
            return i;
    }
    return -1;
}

int reshape_enter(EditorContext* ctx, int event, ObjRecord* o) {
    DrawingRecord* d = ctx->current;
    PointBuf& t = ctx->track;
    // An object that yields no points refuses the mode here, before the menus, the hidden flag or
    // the tracking state are touched.
    t.count = 0;
    if (!gobj_send(d, o, GOM_GET_POINTS, &t))
        return 0;
    if (event == ED_MODE_EXECUTE) {
        ed_menu_set_text(ctx, ED_ID_UNDO, msg_lookup("UndoReshape2"));
        ed_menu_gray_list(ctx, kUndoList);
    }
    ed_menu_gray_list(ctx, kAttrList);
    // The object is hidden before the repaint, so that only its outline is seen while it is
    // reshaped. The outline must follow the repaint, which would otherwise paint over it and leave
    // later erasing to draw it instead.
    o->flags |= GOBJ_F_HIDDEN;
    ed_repaint(ctx, d, &o->rect);
    outline(ctx, o);
    ed_draw_reshape_points(ctx);
    t.tracking = STATE_SHOW;
    t.grabbed = RESHAPE_HANDLE;
    return 1;
}

int reshape_leave(EditorContext* ctx, ObjRecord* o) {
    DrawingRecord* d = ctx->current;
    PointBuf& t = ctx->track;
    // The markers are on the screen only in STATE_SHOW; during a drag they are already down, and
    // another draw would bring them back.
    if (t.tracking == STATE_SHOW)
        ed_draw_reshape_points(ctx);
    // Copied before bounds overwrites it, so that the place the object leaves is repainted too.
    const ObjRect before = o->rect;
    // Without tracking there is no outline to erase and there are no points to hand back, so only
    // the flag, the menus and the repaint are dealt with.
    if (t.tracking) {
        outline(ctx, o);
        gobj_send(d, o, GOM_SET_POINTS, &t);
        ObjRecord* top = top_of(o);
        bounds(d, top);
        if (top != o)
            bounds(d, o);
    }
    o->flags &= ~(uint32_t)GOBJ_F_HIDDEN;
    repaint_areas(ctx, before, o->rect);
    t.tracking = 0;
    t.count = 0;
    ed_sel_bounds(ctx);
    ed_doc_set_modified(ctx, d);
    ed_notify(ctx, ED_N_UNDO);
    ed_menu_enable_list(ctx, kAttrList);
    return 1;
}

} // namespace

// ---- Rotate --------------------------------------------------------------------------

int ed_check_rotatable(ObjRecord* obj, ObjRecord* top, int* ask) {
    if (!obj)
        return 0;
    bool ok = rotatable_type(gobj_type(obj));
    for (ObjRecord* a = obj->first_attached; ok && a; a = a->next)
        ok = turns_with_owner(gobj_type(a));
    // A composite turns only if its members do: the first that fails ends the check. top is handed
    // down unchanged, so a message about a nested member still gets the selected object.
    if (ok && gobj_type(obj) == GT_COMPOSITE) {
        for (ObjRecord* m = gobj_group_first(obj, nullptr); m; m = m->next)
            if (!ed_check_rotatable(m, top, ask))
                return 0; // the member has given its message
        return 1;
    }
    if (ok)
        return 1;
    // A null ask keeps the check silent. Otherwise the answer of ed_rotation_error is stored back,
    // and once it is 0 the remaining objects give no message.
    if (ask && *ask)
        *ask = ed_rotation_error(obj, top);
    return 0;
}

int ed_cmd_rotate(EditorContext* ctx, int event) {
    if (!executing(ctx, event))
        return 0;
    DrawingRecord* d = ctx->current;
    // 1.
    int rotatable = 0;
    // This first count is silent. If it comes to 0, the messages are given and the command ends
    // without an undo step.
    for (int i = 0; i < ctx->selection_count; ++i)
        rotatable += ed_check_rotatable(ctx->selection[i], ctx->selection[i], nullptr);
    const ObjRect before = selection_area(ctx);
    int ask = 1;
    // 2.
    if (rotatable == 0) {
        for (int i = 0; i < ctx->selection_count; ++i)
            ed_check_rotatable(ctx->selection[i], ctx->selection[i], &ask);
        return 0;
    }
    // 3.  The record puts copies in the selected objects' places.
    ed_undo_record(ctx, d, UNDO_ROTATE);
    for (int i = 0; i < ctx->selection_count; ++i) {
        ObjRecord* o = ctx->selection[i];
        if (!o || !ed_check_rotatable(o, o, &ask))
            continue;
        // The centre is worked out only while the object carries no mark for one; later turns use
        // the stored point, so integer division cannot make it wander. Edges at 10 and 25 give 35
        // / 2 = 17.
        if (!(o->flags & GOBJ_F_ROT_CENTRE)) {
            o->rot_cx = (o->rect.x1 + o->rect.x2) / 2;
            o->rot_cy = (o->rect.y1 + o->rect.y2) / 2;
        }
        GobjRotateArg turn = {90, o->rot_cx, o->rot_cy};
        gobj_send(d, o, GOM_ROTATE, &turn);
        bounds(d, o);
        ObjRecord* top = top_of(o);
        if (top != o)
            bounds(d, top);
    }
    // 4.
    ed_attrs_from_selection(ctx);
    ed_sel_bounds(ctx);
    const ObjRect after = selection_area(ctx);
    for (int i = 0; i < ctx->selection_count; ++i)
        if (ctx->selection[i])
            ctx->selection[i]->flags |= GOBJ_F_ROT_CENTRE;
    // 5.
    repaint_areas(ctx, before, after);
    ed_doc_set_modified(ctx, d);
    return 0;
}

// ---- Snap ----------------------------------------------------------------------------

int ed_cmd_snap(EditorContext* ctx, int event) {
    if (!executing(ctx, event))
        return 0;
    DrawingRecord* d = ctx->current;
    const uint16_t flags = ctx->flags;
    // Snapping is switched on for the length of the command, whatever the user has chosen. The
    // saved flags go back at the end, so a return placed in between would leave it on.
    ctx->flags |= ED_F_SNAP;
    const ObjRect before = ctx->selection_rect;
    PointBuf& t = ctx->track;
    for (int i = 0; i < ctx->selection_count; ++i) {
        ObjRecord* o = ctx->selection[i];
        // The buffer is emptied for each object, so that points of the one before cannot be taken
        // for its own.
        t.count = 0;
        if (!o || !gobj_send(d, o, GOM_GET_POINTS, &t))
            continue;
        for (int k = 0; k < t.count; ++k) {
            t.points[k].x = ed_snap_x(ctx, t.points[k].x);
            t.points[k].y = ed_snap_y(ctx, t.points[k].y);
        }
        gobj_send(d, o, GOM_SET_POINTS, &t);
        bounds(d, o);
        ObjRecord* top = top_of(o);
        if (top != o)
            bounds(d, top);
    }
    t.count = 0;
    ed_sel_bounds(ctx);
    ObjRect u = before;
    gobj_rect_union(&u, &ctx->selection_rect);
    ed_repaint(ctx, d, &u);
    ed_doc_set_modified(ctx, d);
    ctx->flags = flags;
    return 0;
}

// ---- Align ---------------------------------------------------------------------------

void ed_align_objects(EditorContext* ctx, int direction) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    const int n = ctx ? ctx->selection_count : 0;
    if (!d || n < 2 || !ctx->selection)
        return;
    const bool across = direction == SPACE_ACROSS;
    std::vector<ObjRecord*> order;
    try {
        // Sorting works on a copy, which leaves the order of the selection itself as it was.
        order.assign(ctx->selection, ctx->selection + n);
    } catch (const std::bad_alloc&) {
        return;
    }
    order.erase(std::remove(order.begin(), order.end(), nullptr), order.end());
    if (order.size() < 2)
        return;
    auto start = [across](const ObjRecord* o) { return across ? o->rect.x1 : o->rect.y1; };
    auto extent = [across](const ObjRecord* o) {
        return across ? o->rect.x2 - o->rect.x1 : o->rect.y2 - o->rect.y1;
    };
    // 1, 2.
    const ObjRect& s = ctx->selection_rect;
    // The room is the selection's length less the lengths of its objects, shared out as equal
    // gaps. Three objects of 20 in a selection from 0 to 101 leave 41, a gap of 20.5, and start at
    // 0, 40 and 81, so the last still ends at 101. If the objects are longer than the selection,
    // the gap is negative and they overlap.
    double room = across ? std::abs(s.x2 - s.x1) : std::abs(s.y2 - s.y1);
    for (ObjRecord* o : order)
        room -= extent(o);
    std::stable_sort(order.begin(), order.end(),
                     [&](const ObjRecord* a, const ObjRecord* b) { return start(a) < start(b); });
    const double gap = room / (double)(order.size() - 1);
    // Kept as a double and cut to a whole number only for each move, so that rounding does not add
    // up along the row.
    double at = across ? s.x1 : s.y1;
    // 3.
    for (ObjRecord* o : order) {
        const int32_t delta = (int32_t)at - start(o);
        if (delta)
            move_by(d, o, across ? delta : 0, across ? 0 : delta);
        at += extent(o) + gap;
    }
    // 4.
    ed_sel_bounds(ctx);
    ed_doc_set_modified(ctx, d);
}

void ed_align_apply(EditorContext* ctx, const AlignSpec* spec) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || !spec || ctx->selection_count < 2)
        return;
    const int n = ctx->selection_count;
    ObjRecord* top = ctx->selection[0] ? top_of(ctx->selection[0]) : nullptr;
    // For members of a composite the whole composite is repainted. Its rectangle is copied now,
    // before the moves change it.
    const bool in_composite = top && top != ctx->selection[0];
    const ObjRect area = in_composite ? top->rect : ctx->selection_rect;
    // 2.
    const ObjRect& s = ctx->selection_rect;
    // The target edges are fixed as a copy before anything is resized or moved, so each object is
    // aligned to the same lines.
    const ObjRect r = {ed_snap_x(ctx, s.x1), ed_snap_y(ctx, s.y1), ed_snap_x(ctx, s.x2),
                       ed_snap_y(ctx, s.y2)};
    // 3.
    int32_t widest = 0, narrowest = 0, tallest = 0, shortest = 0;
    bool first = true;
    for (int i = 0; i < n; ++i) {
        const ObjRecord* o = ctx->selection[i];
        if (!o)
            continue;
        const int32_t w = o->rect.x2 - o->rect.x1, h = o->rect.y2 - o->rect.y1;
        if (first) {
            widest = narrowest = w;
            tallest = shortest = h;
            first = false;
        }
        widest = std::max(widest, w);
        narrowest = std::min(narrowest, w);
        tallest = std::max(tallest, h);
        shortest = std::min(shortest, h);
    }
    // 4.
    for (int i = 0; i < n; ++i) {
        ObjRecord* o = ctx->selection[i];
        if (!o)
            continue;
        const int32_t w = o->rect.x2 - o->rect.x1, h = o->rect.y2 - o->rect.y1;
        int32_t tw = 0, th = 0;
        // A target of 0 means that this direction keeps its size. With widths 40 and 60,
        // SIZE_WIDEST gives the first object 60 and the second 0, since it already fits.
        if (spec->width == SIZE_WIDEST && w < widest)
            tw = widest;
        else if (spec->width == SIZE_NARROWEST && w > narrowest)
            tw = narrowest;
        if (spec->height == SIZE_TALLEST && h < tallest)
            th = tallest;
        else if (spec->height == SIZE_SHORTEST && h > shortest)
            th = shortest;
        if (tw || th) {
            // 0x10000 is the factor for a direction that does not change. The scaling is anchored
            // at x1, y1, so the object grows towards x2 and y2.
            GobjResizeArg scale = {tw ? gobj_scale_factor(w, tw) : 0x10000,
                                   th ? gobj_scale_factor(h, th) : 0x10000, o->rect.x1, o->rect.y1};
            gobj_send(d, o, GOM_RESIZE, &scale);
            bounds(d, o);
            // Growth may carry the object past the design size, so it is moved back by the excess.
            // With a design width of 130, an object at 80 widened to 60 ends at 140 and moves by
            // -10.
            const int32_t ex = o->rect.x2 - d->design_width;
            const int32_t ey = o->rect.y2 - d->design_height;
            if (ex > 0 || ey > 0)
                move_by(d, o, ex > 0 ? -ex : 0, ey > 0 ? -ey : 0);
        }
        // A reference, so the distances below are measured from the rectangle after any resize and
        // move back.
        const ObjRect& b = o->rect;
        int32_t dx = 0, dy = 0;
        switch (spec->horizontal) {
        case ALIGN_LEFT:
            dx = r.x1 - b.x1;
            break;
        case ALIGN_RIGHT:
            dx = r.x2 - b.x2;
            break;
        case ALIGN_HCENTRE:
            // Half of each width is taken separately. A target from 0 to 100 and an object from 10
            // to 30 give 50 + 0 - 10 - 10 = 30, which puts the object at 40 to 60.
            dx = (r.x2 - r.x1) / 2 + r.x1 - (b.x2 - b.x1) / 2 - b.x1;
            break;
        default:
            break;
        }
        switch (spec->vertical) {
        case ALIGN_TOP:
            // y grows upwards in these rectangles, so the top edge is y2 and the bottom edge y1.
            dy = r.y2 - b.y2;
            break;
        case ALIGN_BOTTOM:
            dy = r.y1 - b.y1;
            break;
        case ALIGN_VCENTRE:
            dy = (r.y2 - r.y1) / 2 + r.y1 - (b.y2 - b.y1) / 2 - b.y1;
            break;
        default:
            break;
        }
        if (dx || dy)
            move_by(d, o, dx, dy);
    }
    // 5.
    if (spec->across)
        ed_align_objects(ctx, SPACE_ACROSS);
    if (spec->down)
        ed_align_objects(ctx, SPACE_DOWN);
    // 6.
    if (in_composite)
        bounds(d, top);
    ed_sel_bounds(ctx);
    ObjRect u = area;
    gobj_rect_union(&u, &ctx->selection_rect);
    ed_repaint(ctx, d, &u);
    ed_doc_set_modified(ctx, d);
}

int ed_cmd_align(EditorContext* ctx, int event) {
    if (!executing(ctx, event) || ctx->selection_count < 2)
        return 0;
    AlignSpec spec{};
    // The undo step is recorded only after OK, so a cancelled dialog leaves no step behind.
    if (dlg_align_dialog(ctx, &spec) != DLG_ID_OK)
        return 0;
    ed_undo_record(ctx, ctx->current, UNDO_ALIGN);
    ed_align_apply(ctx, &spec);
    return 0;
}

// ---- Move to Front and Back -------------------------------------------------------

void ed_reorder_selection(EditorContext* ctx, int, int to_back) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || !ctx->selection)
        return;
    for (int i = ctx->selection_count - 1; i >= 0; --i) {
        ObjRecord* o = ctx->selection[i];
        if (!o)
            continue;
        ObjRecord* parent = o->parent;
        // A top-level object goes back into the drawing's list by layer, while a member goes
        // straight to one end of its composite's list.
        if (!parent) {
            gobj_unlink(&d->objects, o);
            gobj_insert_by_layer(&d->objects, o, to_back);
            continue;
        }
        int16_t count = 0;
        // head is a local copy, so the parent learns of a changed first member only through
        // ed_object_link_msg below. A lone member has no order to change.
        ObjRecord* head = gobj_group_first(parent, &count);
        if (count < 2)
            continue;
        gobj_unlink(&head, o);
        if (to_back) {
            o->next = head;
            if (head)
                head->prev = o;
            head = o;
        } else {
            gobj_append(&head, o);
        }
        ed_object_link_msg(ctx, parent, head);
    }
    ObjRecord* f = ctx->selection_count > 0 ? ctx->selection[0] : nullptr;
    // The context holds the first member of the composite, and the restacking may have put another
    // object there.
    if (ctx->member_context && f && f->parent)
        ctx->member_context = gobj_group_first(f->parent, nullptr);
    ed_repaint(ctx, d, &ctx->selection_rect);
    ed_doc_set_modified(ctx, d);
}

namespace {

int restack(EditorContext* ctx, int event, int to_back) {
    if (!executing(ctx, event))
        return 0;
    // Tested before the undo record, so that a composite with one member does not gain a step that
    // changes nothing.
    if (ctx->member_context && ctx->member_context->parent) {
        int16_t count = 0;
        gobj_group_first(ctx->member_context->parent, &count);
        if (count <= 1)
            return 0;
    }
    ed_undo_record(ctx, ctx->current, to_back ? UNDO_MOVE_TO_BOTTOM : UNDO_MOVE_TO_TOP);
    ed_reorder_selection(ctx, event, to_back);
    return 0;
}

} // namespace

int ed_cmd_to_front(EditorContext* ctx, int event) {
    return restack(ctx, event, 0);
}

int ed_cmd_to_back(EditorContext* ctx, int event) {
    return restack(ctx, event, 1);
}

// ---- Reshape ---------------------------------------------------------------------------

void ed_draw_reshape_points(EditorContext* ctx) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || ctx->track.count <= 0 || !ctx->track.points)
        return;
    if (d->surface)
        gr_dc_acquire(d->surface);
    GdrawMarkerSpec spec = {(uint32_t)gdraw_colour_highlight(d), GDRAW_MARK_FILLED_SQUARE};
    // Exclusive-or mode lets the callers hide the markers by drawing them again at the same
    // points.
    gdraw_marker_setup(d, &spec, GDRAW_MODE_XOR);
    gdraw_markers(d, ctx->track.points, ctx->track.count);
    if (d->surface)
        gr_dc_release(d->surface);
}

int ed_cmd_reshape(EditorContext* ctx, int event) {
    ObjRecord* o = reshaped(ctx);
    if (!o)
        return 0;
    PointBuf& t = ctx->track;
    switch (event & 0xFFFF) {
    case ED_MODE_SUSPEND:
        // Remembers whether there is feedback to bring back, so that the leave event that follows
        // erases it without ending the reshape.
        reshape_suspended = t.tracking != 0;
        return 1;
    case ED_MODE_RESUME:
        if (reshape_suspended) {
            reshape_suspended = false;
            outline(ctx, o);
            if (t.tracking == STATE_SHOW)
                ed_draw_reshape_points(ctx);
            return 1;
        }
        // Without a suspended reshape the mode is entered afresh, but the undo item keeps its text
        // and state, which only ED_MODE_EXECUTE changes.
        return reshape_enter(ctx, ED_MODE_RESUME, o);
    case ED_MODE_EXECUTE:
        reshape_suspended = false;
        return reshape_enter(ctx, ED_MODE_EXECUTE, o);
    case ED_MODE_REPAINT:
        outline(ctx, o);
        if (t.tracking == STATE_SHOW)
            ed_draw_reshape_points(ctx);
        return 1;
    case ED_MODE_LEFT_DOWN: {
        if (t.tracking != STATE_SHOW)
            return 0;
        const int k = hit_point(ctx);
        // Undo is recorded when a point is grabbed, before it moves, and only then is the undo
        // item enabled. The markers are taken down before the state changes, since they would
        // otherwise stay behind at the old place.
        if (k >= 0) {
            ed_undo_record(ctx, ctx->current, UNDO_RESHAPE);
            ed_menu_enable_list(ctx, kUndoList);
            t.moved = (int16_t)k;
            ed_draw_reshape_points(ctx);
            t.tracking = STATE_DRAG;
        }
        gui_set_capture(ed_drawing_window(ctx->current));
        return 1;
    }
    case ED_MODE_MOVE:
        if (t.tracking != STATE_DRAG)
            return 0;
        drag_point(ctx, o);
        return 1;
    case ED_MODE_LEFT_UP:
        // The capture is released before the state is tested, because the button press takes it
        // even when no point was hit.
        gui_release_capture();
        if (t.tracking != STATE_DRAG)
            return 0;
        drag_point(ctx, o);
        gobj_send(ctx->current, o, GOM_SET_POINTS, &t);
        t.tracking = STATE_SHOW;
        ed_draw_reshape_points(ctx);
        return 1;
    case ED_MODE_LEAVE:
        // Only the feedback comes down here: the object stays hidden and the tracking state is
        // kept, so that ED_MODE_RESUME can draw the same picture again.
        if (reshape_suspended) {
            if (t.tracking == STATE_SHOW)
                ed_draw_reshape_points(ctx);
            outline(ctx, o);
            return 1;
        }
        return reshape_leave(ctx, o);
    default:
        return 0;
    }
}
