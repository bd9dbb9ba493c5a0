// shape_group: the COMPOSITE class procedure.
#include <cstring>

#include "base/mem.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/shape.h"
#include "graphics/shape_int.h"

namespace {

// Sub-codes of the group's own properties.
enum { GROUP_FIRST = 0x500, GROUP_BLOCK = 1281, GROUP_FLAGS = 1282, GROUP_BLOCK_SIZE = 28 };
// Group flags a set may change.
enum { GROUP_SETTABLE = 0x1 | 0x2 | 0x4 | 0x10 };

// Gives the live class data: the head of the member list, its count, the flags and the optional
// block.
CompositeData* group_of(ObjRecord* obj) {
    return static_cast<CompositeData*>(gobj_data(obj));
}

// msg to every member; 1.
int to_members(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    // The next pointer is read after the send, so a member must not be freed or unlinked while it
    // handles the message. Its answers are dropped.
    for (ObjRecord* m = group_of(obj)->first; m; m = m->next)
        gobj_send(drawing, m, msg, arg);
    return 1;
}

// A null update rectangle means no limit, so nothing is skipped.
bool misses(const ObjRect* update, const ObjRect* bounds) {
    return update && !gobj_rect_overlap(update, bounds);
}

// The members as one figure: a path from the first member's first end
// point through every member's outline, filled and stroked as a closed
// figure; then the mapping is restored.
void draw_one_figure(DrawingRecord* drawing, ObjRecord* obj) {
    CompositeData* g = group_of(obj);
    // Leaves before a path is begun, so each path that is begun is also ended and restored.
    if (!g->first)
        return;
    GobjPoint ends[2] = {};
    gobj_send(drawing, g->first, GOM_END_POINTS, ends);
    // The group's own brush and pen apply to the whole figure, not those of the members.
    shape_select_own(drawing, obj);
    gdraw_path_begin(drawing, &ends[0]);
    // Members only test whether the argument is null, so the address of this variable is what asks
    // them to add to the path.
    int in_path = 1;
    to_members(drawing, obj, GOM_OUTLINE, &in_path);
    gdraw_path_close(drawing);
    gdraw_path_end(drawing);
    gdraw_path_restore(drawing);
}

// Sets GOBJ_F_DRAWN once the group is neither suppressed, hidden nor outside the update area;
// group_paint reads that flag.
int group_draw(DrawingRecord* drawing, ObjRecord* obj, const ObjRect* update) {
    if ((obj->flags & (GOBJ_F_NOT_DRAWN | GOBJ_F_HIDDEN)) || misses(update, &obj->rect))
        return 1;
    obj->flags |= GOBJ_F_DRAWN;
    CompositeData* g = group_of(obj);
    // With bit 0 set the members merge into one figure, and their own rectangles are not tested
    // against the update area.
    if (g->flags & 1) {
        draw_one_figure(drawing, obj);
        return 1;
    }
    // A symbol cache is never made in this system: members are drawn.
    for (ObjRecord* m = g->first; m; m = m->next)
        if (!misses(update, &m->rect))
            gobj_send(drawing, m, GOM_DRAW, const_cast<ObjRect*>(update));
    return 1;
}

int group_paint(DrawingRecord* drawing, ObjRecord* obj, const ObjRect* update) {
    // Cleared first so that the flag afterwards tells whether the attached code caused the group
    // to be drawn.
    obj->flags &= ~uint32_t(GOBJ_F_DRAWN);
    if (misses(update, &obj->rect))
        return 1;
    // Both conditions are needed: if attached code answers non-zero without having the group
    // drawn, the group still draws itself below.
    if (gobj_send_attached(drawing, obj, GOM_DRAW, const_cast<ObjRect*>(update)) &&
        (obj->flags & GOBJ_F_DRAWN)) {
        // The group is already drawn here, so only the attached code of the members inside the
        // update area is run.
        for (ObjRecord* m = group_of(obj)->first; m; m = m->next)
            if (!misses(update, &m->rect))
                gobj_send_attached(drawing, m, GOM_DRAW, const_cast<ObjRect*>(update));
        return 1;
    }
    return group_draw(drawing, obj, update);
}

// Codes 1280 to 1282 belong to the group itself; any other code goes on to the members and answers
// 1.
int group_query(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, GobjQuery* q) {
    if (!q)
        return 0;
    CompositeData* g = group_of(obj);
    bool set = msg == GOM_SET;
    switch (q->code) {
    case GROUP_FIRST:
        if (!set) {
            q->aux = g->count;
            q->value = g->first;
            return 1;
        }
        // Takes over a ready-linked chain. The count is taken from the chain itself, not from
        // q->aux, and each member is pointed at its new parent. A null value empties the group;
        // the former chain is not freed here.
        g->first = static_cast<ObjRecord*>(q->value);
        g->count = 0;
        for (ObjRecord* m = g->first; m; m = m->next) {
            m->parent = obj;
            g->count++;
        }
        return 1;
    case GROUP_BLOCK:
        if (!q->value)
            return 0;
        if (!set) {
            if (!g->extra)
                return 0;
            std::memcpy(q->value, g->extra, GROUP_BLOCK_SIZE);
            return 1;
        }
        // The block is allocated on the first set and reused by later ones. Without memory the
        // answer is 0 and the group still has no block.
        if (!g->extra)
            g->extra = gobj_mem_alloc(GROUP_BLOCK_SIZE);
        if (!g->extra)
            return 0;
        std::memcpy(g->extra, q->value, GROUP_BLOCK_SIZE);
        return 1;
    case GROUP_FLAGS:
        if (!q->value)
            return 0;
        if (set) {
            // Only bits of mask 0x17 are taken from the caller: stored 0x20 with a new value of
            // 0x1F gives 0x37, so bit 0x8 is not let through.
            int16_t v = *static_cast<int16_t*>(q->value);
            g->flags = int16_t((g->flags & ~GROUP_SETTABLE) | (v & GROUP_SETTABLE));
        } else {
            *static_cast<int16_t*>(q->value) = g->flags;
        }
        return 1;
    default:
        return to_members(drawing, obj, msg, q);
    }
}

// Refreshes each member's stored rectangle on the way; group_draw and group_paint test those
// against the update area. An empty group yields all zeros.
void group_bounds(DrawingRecord* drawing, ObjRecord* obj, ObjRect* r) {
    CompositeData* g = group_of(obj);
    *r = {0, 0, 0, 0};
    bool first = true;
    for (ObjRecord* m = g->first; m; m = m->next) {
        gobj_send(drawing, m, GOM_BOUNDS, &m->rect);
        ObjRect mr = m->rect;
        gobj_rect_normalise(&mr);
        // The first member replaces the zero rectangle instead of being joined to it; otherwise a
        // member from 100 to 200 would give bounds from 0 to 200.
        if (first)
            *r = mr;
        else
            gobj_rect_union(r, &mr);
        first = false;
    }
    gobj_rect_normalise(r);
}

} // namespace

// Handles what concerns the group as a whole and passes the rest, moves and rotations included, to
// the members.
int composite_shape_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!obj)
        return 0;
    CompositeData* g = group_of(obj);
    switch (msg) {
    case GOM_PREPARE:
        // Members are prepared before the group's own attached code runs.
        to_members(drawing, obj, msg, arg);
        gobj_send_attached_run(drawing, obj, msg, arg);
        return 1;
    case GOM_DRAW:
        return group_draw(drawing, obj, static_cast<ObjRect*>(arg));
    case GOM_PAINT:
        return group_paint(drawing, obj, static_cast<ObjRect*>(arg));
    case GOM_ERASE:
        // Fills the whole rectangle, gaps between the members included, with the brush currently
        // selected.
        gdraw_rectangle(drawing, &obj->rect, 0, GDRAW_FILL);
        return 1;
    case GOM_OUTLINE:
        // Inside a path the members contribute their outlines; without one a plain frame stands
        // for the group.
        if (arg)
            return to_members(drawing, obj, msg, arg);
        gdraw_rectangle(drawing, &obj->rect, 0, GDRAW_OUTLINE);
        return 1;
    case GOM_QUERY:
    case GOM_SET:
        return group_query(drawing, obj, msg, static_cast<GobjQuery*>(arg));
    case GOM_BOUNDS:
        if (arg)
            group_bounds(drawing, obj, static_cast<ObjRect*>(arg));
        shape_clear_rotated(obj);
        return 1;
    case GOM_SET_FILL:
    case GOM_SET_LINE:
        if (arg && msg == GOM_SET_FILL)
            obj->fill = *static_cast<FillRecord*>(arg);
        else if (arg)
            obj->line = *static_cast<LineRecord*>(arg);
        // The record reaches the members only when bit 0x10 is set; otherwise it changes the
        // group's own copy alone.
        if (g->flags & 0x10)
            to_members(drawing, obj, msg, arg);
        return 1;
    case GOM_END_POINTS: {
        if (!arg || !g->first)
            return 1;
        auto* out = static_cast<GobjPoint*>(arg);
        // The list is linked one way, so the last member is found by walking. The result is the
        // first member's start and the last member's end.
        ObjRecord* last = g->first;
        while (last->next)
            last = last->next;
        GobjPoint a[2] = {}, b[2] = {};
        gobj_send(drawing, g->first, GOM_END_POINTS, a);
        gobj_send(drawing, last, GOM_END_POINTS, b);
        out[0] = a[0];
        out[1] = b[1];
        return 1;
    }
    case GOM_COPY_DATA:
        return gobj_copy_class_data(drawing, obj, arg);
    case GOM_REVERSE:
    // A group has no editable points of its own, so these are refused rather than sent to the
    // members.
    case GOM_SET_POINTS:
    case GOM_GET_POINTS:
    case GOM_TRACK:
    case GOM_SET_POINT:
    case GOM_START_POINTS:
    case GOM_POINT_COUNT:
        return 0;
    case GOM_APPLY_TRANSFORM:
        obj->flags &= ~uint32_t(GOBJ_F_ROT_CENTRE);
        return to_members(drawing, obj, msg, arg);
    case GOM_STATIC:
        // The first negative answer stops the walk and makes the group -1; a member's 0 does not.
        for (ObjRecord* m = g->first; m; m = m->next)
            if (gobj_send(drawing, m, msg, arg) < 0)
                return -1;
        return 1;
    case GOM_INPUT_ECHO:
    case GOM_INPUT_ECHO_STATE: {
        // Combined without stopping early, so each member receives the message even after one has
        // answered non-zero.
        int any = 0;
        for (ObjRecord* m = g->first; m; m = m->next)
            any |= gobj_send(drawing, m, msg, arg) != 0;
        return any;
    }
    default:
        return to_members(drawing, obj, msg, arg);
    }
}
