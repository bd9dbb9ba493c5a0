// gobj: graphic objects, the object tree, geometry changes and rectangles.
#include "graphics/gobj.h"

#include <cstdlib>
#include <cstring>

#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gobj_matrix.h"
#include "graphics/gr_disp.h"

int gobj_run_mode = 0;

// The class data lies directly behind the header, in the same block that gobj_create and
// gobj_clone allocate as sizeof(ObjRecord) + mem_size.
void* gobj_data(ObjRecord* obj) {
    return obj ? reinterpret_cast<unsigned char*>(obj) + sizeof(ObjRecord) : nullptr;
}

int gobj_type(const ObjRecord* obj) {
    return (obj && obj->cls) ? obj->cls->type : -1;
}

static int obj_send(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return (o && o->proc) ? o->proc(d, o, msg, arg) : 0;
}

// ---------------------------------------------------------------------------
// Creation, copy, destruction

ObjRecord* gobj_create(DrawingRecord* drawing, const char* class_name) {
    const ClassEntry* c = gobj_class_by_name(class_name ? class_name : "");
    if (!c || !c->proc)
        return nullptr;
    auto* o = static_cast<ObjRecord*>(gobj_mem_alloc(sizeof(ObjRecord) + c->mem_size));
    if (!o)
        return nullptr;
    o->cls = c;
    o->proc = c->proc;
    // A handler answering 0 refuses the object. The block is then freed without GOM_DESTROY, so
    // the handler itself has to release whatever it had set up.
    if (o->proc(drawing, o, GOM_CREATE, nullptr) == 0) {
        gobj_mem_free(o);
        return nullptr;
    }
    return o;
}

ObjRecord* gobj_create_attached(DrawingRecord* drawing, ObjRecord* owner, int type) {
    const ClassEntry* c = gobj_class_by_type(type);
    if (!c || !owner)
        return nullptr;
    char name[17] = {};
    std::memcpy(name, c->name, 16);
    ObjRecord* o = gobj_create(drawing, name);
    if (!o)
        return nullptr;
    // The new object takes its owner's look and place and names it as parent, but is not yet in
    // the owner's list: append it to first_attached and raise attached_count, as gobj_clone does.
    o->rect = owner->rect;
    o->fill = owner->fill;
    o->line = owner->line;
    std::memcpy(o->id, owner->id, sizeof o->id);
    o->parent = owner;
    return o;
}

// Deep copy: the header by memcpy, the class data by the class's own GOM_COPY_DATA, the matrix,
// then each attached object by recursion. The copy is in no list; gobj_append and
// gobj_insert_by_layer set both its links.
ObjRecord* gobj_clone(DrawingRecord* drawing, ObjRecord* obj) {
    if (!obj || !obj->cls)
        return nullptr;
    size_t size = sizeof(ObjRecord) + obj->cls->mem_size;
    auto* c = static_cast<ObjRecord*>(gobj_mem_alloc(size));
    if (!c)
        return nullptr;
    std::memcpy(c, obj, sizeof(ObjRecord));
    // Nothing the source owns may be reachable from the copy before it has
    // its own: a failed copy is destroyed below.
    c->transform = nullptr;
    c->first_attached = nullptr;
    c->attached_count = 0;
    c->parent = nullptr;
    int copied = obj_send(drawing, obj, GOM_COPY_DATA, gobj_data(c));
    // An answer of 0 is a failure only for a class that has data; one with mem_size 0 has nothing
    // to copy.
    if ((copied == 0 && obj->cls->mem_size > 0) || gobj_matrix_copy(c, obj) != 0) {
        gobj_destroy(drawing, c);
        return nullptr;
    }
    if (gobj_type(c) == GT_TSO)
        obj_send(drawing, c, GOM_TSO_BIND, c);
    if (gobj_type(c) == GT_COMPOSITE)
        for (ObjRecord* m = gobj_group_first(c, nullptr); m; m = m->next)
            m->parent = c;
    // Each finished copy is appended and counted at once, so a later failure lets gobj_destroy
    // free those made so far. Appending keeps the source's order.
    for (ObjRecord* a = obj->first_attached; a; a = a->next) {
        ObjRecord* ac = gobj_clone(drawing, a);
        if (!ac) {
            gobj_destroy(drawing, c);
            return nullptr;
        }
        ac->parent = c;
        gobj_append(&c->first_attached, ac);
        c->attached_count++;
    }
    return c;
}

// Attached objects go first, then the class data, the matrix and the block. The object is not
// unlinked here: call gobj_unlink before, or its neighbours keep pointers to freed memory.
void gobj_destroy(DrawingRecord* drawing, ObjRecord* obj) {
    if (!obj)
        return;
    gobj_destroy_attached(drawing, obj);
    obj_send(drawing, obj, GOM_DESTROY, nullptr);
    gobj_matrix_free(obj);
    gobj_mem_free(obj);
}

void gobj_destroy_attached(DrawingRecord* drawing, ObjRecord* obj) {
    if (!obj)
        return;
    while (obj->first_attached) {
        ObjRecord* a = gobj_unlink(&obj->first_attached, obj->first_attached);
        gobj_destroy(drawing, a);
    }
    obj->attached_count = 0;
}

// ---------------------------------------------------------------------------
// Lists

ObjRecord* gobj_unlink(ObjRecord** head, ObjRecord* obj) {
    if (!obj)
        return nullptr;
    if (obj->prev)
        obj->prev->next = obj->next;
    else if (head && *head == obj)
        *head = obj->next;
    if (obj->next)
        obj->next->prev = obj->prev;
    obj->next = nullptr;
    obj->prev = nullptr;
    return obj;
}

void gobj_append(ObjRecord** head, ObjRecord* obj) {
    obj->next = nullptr;
    if (!*head) {
        obj->prev = nullptr;
        *head = obj;
        return;
    }
    ObjRecord* last = *head;
    while (last->next)
        last = last->next;
    last->next = obj;
    obj->prev = last;
}

static void insert_after(ObjRecord* cur, ObjRecord* obj) {
    obj->prev = cur;
    obj->next = cur->next;
    if (cur->next)
        cur->next->prev = obj;
    cur->next = obj;
}

// Keeps the list in ascending layers. With layers 1, 3, 3, 5 a new 3 goes between the two 3s if
// after_first is set and behind the second otherwise; a 4 goes before the 5, a 7 to the end and a
// 0 becomes the new head.
void gobj_insert_by_layer(ObjRecord** head, ObjRecord* obj, int after_first) {
    if (!*head) {
        obj->next = obj->prev = nullptr;
        *head = obj;
        return;
    }
    ObjRecord* cur = *head;
    while (cur->next && obj->layer > cur->layer)
        cur = cur->next;
    if (obj->layer < cur->layer) {
        obj->next = cur;
        obj->prev = cur->prev;
        if (cur->prev)
            cur->prev->next = obj;
        else
            *head = obj;
        cur->prev = obj;
        return;
    }
    if (!after_first)
        while (cur->next && cur->next->layer == cur->layer)
            cur = cur->next;
    insert_after(cur, obj);
}

void gobj_set_layer(DrawingRecord* drawing, ObjRecord* obj, int16_t layer) {
    if (!drawing || !obj)
        return;
    // Taken out first, then inserted by the new layer; as after_first is 1, obj lands directly
    // behind the first object already on that layer.
    gobj_unlink(&drawing->objects, obj);
    obj->layer = layer;
    gobj_insert_by_layer(&drawing->objects, obj, 1);
}

// ---------------------------------------------------------------------------
// Searches

ObjRecord* gobj_find_by_id(ObjRecord* first, const char* id, int16_t descend) {
    // Depth first: an object is tested before its members, and these before its next sibling.
    // Attached objects are not searched. The comparison stops at 16 characters because a full id
    // has no terminator.
    for (ObjRecord* o = first; o; o = o->next) {
        if (std::strncmp(o->id, id, 16) == 0)
            return o;
        if (descend && gobj_type(o) == GT_COMPOSITE) {
            ObjRecord* m = gobj_group_first(o, nullptr);
            ObjRecord* r = m ? gobj_find_by_id(m, id, descend) : nullptr;
            if (r)
                return r;
        }
    }
    return nullptr;
}

// Full comparison of a 16-byte name field with a text.
static int name_is(const ObjRecord* o, const char* name) {
    char buf[17] = {};
    std::memcpy(buf, o->name, 16);
    return std::strcmp(buf, name) == 0;
}

static ObjRecord* find_name_in(ObjRecord* first, const char* name) {
    for (ObjRecord* o = first; o; o = o->next)
        if (name_is(o, name))
            return o;
    return nullptr;
}

ObjRecord* gobj_find_sibling_by_name(DrawingRecord* drawing, ObjRecord* obj, const char* name) {
    if (!obj || !name)
        return nullptr;
    if (obj->parent)
        return find_name_in(gobj_group_first(obj->parent, nullptr), name);
    if (!drawing || !drawing->objects)
        return nullptr;
    // The first object of the drawing is skipped; gobj_find_member_by_name likewise treats what
    // follows the ROOT as its members.
    return find_name_in(drawing->objects->next, name);
}

ObjRecord* gobj_find_member_by_name(ObjRecord* obj, const char* name) {
    if (!obj || !name)
        return nullptr;
    if (gobj_type(obj) == GT_ROOT)
        return find_name_in(obj->next, name);
    if (gobj_type(obj) == GT_COMPOSITE)
        return find_name_in(gobj_group_first(obj, nullptr), name);
    return nullptr;
}

ObjRecord* gobj_group_first(ObjRecord* obj, int16_t* count) {
    if (count)
        *count = 0;
    if (gobj_type(obj) != GT_COMPOSITE)
        return nullptr;
    // The class is asked for its member list: the handler puts the first member in value and the
    // number in aux. The drawing passed is null, so it must answer without one.
    GobjQuery q = {0x500, 0, nullptr};
    obj_send(nullptr, obj, GOM_QUERY, &q);
    if (count)
        *count = q.aux;
    return static_cast<ObjRecord*>(q.value);
}

int gobj_is_dynamic(const ObjRecord* obj) {
    int t = gobj_type(obj);
    return (t >= 6 && t <= 16) || t == 19 || (t >= 21 && t <= 25);
}

void gobj_broadcast(DrawingRecord* drawing, int16_t msg, void* arg) {
    if (!drawing)
        return;
    for (ObjRecord* o = drawing->objects; o;) {
        // Read before the message, because the handler may unlink or destroy its own object. It
        // must not remove the following one.
        ObjRecord* next = o->next;
        obj_send(drawing, o, msg, arg);
        o = next;
    }
}

// ---------------------------------------------------------------------------
// Walks

ObjRecord* gobj_walk_members_next(ObjRecord* root, ObjRecord** cursor) {
    // Depth first: for a root with members A and D, A holding B and C, successive calls give A, B,
    // C, D, null. A null cursor also means start, so stop at the first null or the walk begins
    // again.
    ObjRecord* cur = *cursor;
    ObjRecord* next = nullptr;
    if (!cur) {
        next = gobj_group_first(root, nullptr);
    } else {
        next = gobj_group_first(cur, nullptr);
        if (!next) {
            ObjRecord* c = cur;
            while (c && c != root && !c->next)
                c = c->parent;
            next = (c && c != root) ? c->next : nullptr;
        }
    }
    *cursor = next;
    return next;
}

// Visits what is attached to start, each object before its own attachments. The cursor is null at
// the start and equal to start at the end, so further calls keep answering null.
ObjRecord* gobj_walk_attached_next(ObjRecord* root, ObjRecord* start, ObjRecord** cursor) {
    ObjRecord* cur = *cursor;
    ObjRecord* next = nullptr;
    if (!cur) {
        if (start->attached_count <= 0 || !start->first_attached) {
            *cursor = start;
            return nullptr;
        }
        next = start->first_attached;
    } else if (cur == start) {
        return nullptr;
    } else if (cur->attached_count > 0 && cur->first_attached) {
        next = cur->first_attached;
    } else {
        ObjRecord* c = cur;
        while (c && !c->next) {
            c = c->parent;
            // The climb ends at start, at root or at an object that is not dynamic, without
            // entering its siblings.
            if (!c || c == root || c == start || !gobj_is_dynamic(c)) {
                c = nullptr;
                break;
            }
        }
        next = c ? c->next : nullptr;
    }
    *cursor = next ? next : start;
    return next;
}

// Joins both walks: the attached objects of root, then each member followed by its own attached
// objects. Both cursors have to be null at first. root itself is not returned.
ObjRecord* gobj_walk_next(ObjRecord* root, ObjRecord** member_cursor, ObjRecord** attached_cursor) {
    if (*member_cursor == root)
        return nullptr; // the walk has ended
    ObjRecord* start = *member_cursor ? *member_cursor : root;
    ObjRecord* a = gobj_walk_attached_next(root, start, attached_cursor);
    if (a)
        return a;
    // The attached objects are done. member_cursor set to root marks the end, which the first test
    // recognises; for a new member attached_cursor is cleared so that its attachments come next.
    ObjRecord* m = gobj_walk_members_next(root, member_cursor);
    if (!m) {
        *member_cursor = root;
        return nullptr;
    }
    *attached_cursor = nullptr;
    return m;
}

// ---------------------------------------------------------------------------
// Geometry changes

static ObjRecord* outermost(ObjRecord* o) {
    while (o->parent)
        o = o->parent;
    return o;
}

static void grow2(ObjRect* r) {
    r->x1 -= 2;
    r->y1 -= 2;
    r->x2 += 2;
    r->y2 += 2;
}

// Second half of every geometry change: new bounds of the outermost object,
// its refresh flag, and the repaint of the old and the new area.
static void geometry_done(DrawingRecord* d, ObjRecord* top, ObjRect old, uint32_t old_flags) {
    ObjRect bounds = top->rect;
    obj_send(d, top, GOM_BOUNDS, &bounds);
    top->rect = bounds;
    gobj_update_refresh_flag(d, top);
    if (!d || !(d->flags & DRW_F_PAINTED) || (d->flags & DRW_F_DIRECT))
        return;
    ObjRect now = top->rect;
    grow2(&old);
    grow2(&now);
    // Overlapping areas are repainted as one. Otherwise each is repainted by itself, which leaves
    // the space between them alone.
    if (gobj_rect_overlap(&old, &now)) {
        gobj_rect_union(&old, &now);
        gobj_redraw_area(d, &old, top->flags);
    } else {
        gobj_redraw_area(d, &old, old_flags);
        gobj_redraw_area(d, &now, top->flags);
    }
}

void gobj_move(DrawingRecord* drawing, ObjRecord* obj, int32_t x, int32_t y) {
    if (!obj)
        return;
    int32_t move[2] = {x - obj->rect.x1, y - obj->rect.y1};
    if (move[0] == 0 && move[1] == 0)
        return;
    // The old area is noted before the message alters it. A member's move can change its whole
    // group, so the outermost object is measured and repainted.
    ObjRecord* top = outermost(obj);
    ObjRect old = top->rect;
    uint32_t flags = obj->flags;
    gobj_update_refresh_flag(drawing, obj);
    obj_send(drawing, obj, GOM_MOVE, move);
    geometry_done(drawing, top, old, flags);
}

void gobj_resize(DrawingRecord* drawing, ObjRecord* obj, int32_t width, int32_t height) {
    if (!obj)
        return;
    int32_t ow = std::abs(obj->rect.x2 - obj->rect.x1);
    int32_t oh = std::abs(obj->rect.y2 - obj->rect.y1);
    if (ow == width && oh == height)
        return;
    ObjRecord* top = outermost(obj);
    ObjRect old = top->rect;
    uint32_t flags = obj->flags;
    // Width and height become 16.16 factors about (x1, y1), the corner that is to keep its place.
    GobjResizeArg r = {gobj_scale_factor(ow, width), gobj_scale_factor(oh, height), obj->rect.x1,
                       obj->rect.y1};
    obj_send(drawing, obj, GOM_RESIZE, &r);
    geometry_done(drawing, top, old, flags);
}

void gobj_rotate(DrawingRecord* drawing, ObjRecord* obj, int32_t cx, int32_t cy, int32_t angle) {
    if (!obj)
        return;
    // gobj_can_rotate may show a message box, so the drawing lock is given up for it and then
    // retaken. The old rectangle is read after that.
    int levels = gr_lock_release_all(drawing);
    int ok = gobj_can_rotate(obj, obj);
    gr_lock_retake(drawing, levels);
    if (!ok)
        return;
    ObjRecord* top = outermost(obj);
    ObjRect old = top->rect;
    uint32_t flags = obj->flags;
    GobjRotateArg r = {angle, cx, cy};
    obj_send(drawing, obj, GOM_ROTATE, &r);
    geometry_done(drawing, top, old, flags);
}

void gobj_unrotate(DrawingRecord* drawing, ObjRecord* obj) {
    if (!obj)
        return;
    ObjRecord* top = outermost(obj);
    ObjRect old = top->rect;
    uint32_t flags = obj->flags;
    obj_send(drawing, obj, GOM_UNROTATE, nullptr);
    geometry_done(drawing, top, old, flags);
}

static int rotatable_type(int t) {
    return t == GT_BOX || t == GT_ELLIPSE || t == GT_POLYGON || t == GT_COMPOSITE || t == GT_LINE ||
           t == GT_PARABOLA;
}

static int rotatable_attachment(int t) {
    return t == GT_PAINT || t == GT_SINPUT || t == GT_TVO || t == GT_TSO;
}

// Checks the type, the directly attached objects and, for a composite, each member by recursion.
// top stays the object of the outer call so that the message can name both.
int gobj_can_rotate(ObjRecord* obj, ObjRecord* top) {
    int ok = rotatable_type(gobj_type(obj));
    for (ObjRecord* a = ok ? obj->first_attached : nullptr; a; a = a->next)
        if (!rotatable_attachment(gobj_type(a))) {
            ok = 0;
            break;
        }
    if (!ok) {
        gobj_rotation_refused(obj, top);
        return 0;
    }
    // A refusing member has already reported itself in its own call, so this level just passes the
    // 0 on.
    if (gobj_type(obj) == GT_COMPOSITE)
        for (ObjRecord* m = gobj_group_first(obj, nullptr); m; m = m->next)
            if (!gobj_can_rotate(m, top))
                return 0;
    return 1;
}

// While set, gobj_rotation_refused returns without a box, whichever drawing is concerned;
// gobj_rotation_reset clears it.
static int rotation_answered_yes = 0;

void gobj_rotation_reset(void) {
    rotation_answered_yes = 0;
}

void gobj_rotation_refused(ObjRecord* obj, ObjRecord* top) {
    if (rotation_answered_yes || !obj || !top)
        return;
    char top_id[17] = {}, obj_id[17] = {};
    std::memcpy(top_id, top->id, 16);
    std::memcpy(obj_id, obj->id, 16);
    char text[512];
    const char* e1 = msg_lookup("ROT_ERR1");
    const char* e2 = msg_lookup("ROT_ERR2");
    if (gobj_type(top) == GT_COMPOSITE && obj != top)
        fmt_snprintf(text, sizeof text, "%s %s %s %s", top_id, e1, obj_id, e2);
    else
        fmt_snprintf(text, sizeof text, "%s %sIt %s", top_id, e1, e2);
    int answer = host_message_box_styled(text, msg_lookup("ERROR"), MBS_YES_NO | MBS_ICON_STOP);
    if (answer == MBR_OK)
        rotation_answered_yes = 1;
}

static void set_refresh(ObjRecord* o, int on) {
    if (on)
        o->flags |= GOBJ_F_OFFSCREEN;
    else
        o->flags &= ~uint32_t(GOBJ_F_OFFSCREEN);
    if (gobj_type(o) == GT_COMPOSITE)
        for (ObjRecord* m = gobj_group_first(o, nullptr); m; m = m->next)
            set_refresh(m, on);
}

void gobj_update_refresh_flag(DrawingRecord* drawing, ObjRecord* obj) {
    if (!drawing || !drawing->objects || !obj)
        return;
    // GOBJ_F_OFFSCREEN is set while the object overlaps the rectangle of the drawing's first
    // object and cleared when it lies wholly outside; a shared edge counts as overlap.
    set_refresh(obj, gobj_rect_overlap(&obj->rect, &drawing->objects->rect));
}

// ---------------------------------------------------------------------------
// Colour compaction

// Built-in standard colours: a hue wheel (0-23), the same hues softened
// (24-47), sixteen greys from black to white (48-63), dark colours (64-71).
const uint32_t gobj_standard_colours[72] = {
    0xFF0000, 0xFF4000, 0xFF8000, 0xFFBF00, 0xFFFF00, 0xBFFF00, 0x80FF00, 0x40FF00, 0x00FF00,
    0x00FF40, 0x00FF80, 0x00FFBF, 0x00FFFF, 0x00BFFF, 0x0080FF, 0x0040FF, 0x0000FF, 0x4000FF,
    0x8000FF, 0xBF00FF, 0xFF00FF, 0xFF00BF, 0xFF0080, 0xFF0040, 0xBF4040, 0xBF6040, 0xBF8040,
    0xBF9F40, 0xBFBF40, 0x9FBF40, 0x80BF40, 0x60BF40, 0x40BF40, 0x40BF60, 0x40BF80, 0x40BF9F,
    0x40BFBF, 0x409FBF, 0x4080BF, 0x4060BF, 0x4040BF, 0x6040BF, 0x8040BF, 0x9F40BF, 0xBF40BF,
    0xBF409F, 0xBF4080, 0xBF4060, 0x000000, 0x0F0F0F, 0x1F1F1F, 0x2E2E2E, 0x3D3D3D, 0x4D4D4D,
    0x5C5C5C, 0x6B6B6B, 0x808080, 0x8F8F8F, 0x9E9E9E, 0xADADAD, 0xC0C0C0, 0xCCCCCC, 0xE6E6E6,
    0xFFFFFF, 0x404040, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0x808080,
};

enum { COMPACT_MAX = 128 };

struct ColourTable {
    uint32_t v[COMPACT_MAX]; // colour values
    int n;                   // entries in use
    int mapped;              // values mapped to the nearest entry
};

// Finds value in the table, adds it, or takes the nearest entry once the table is full. The first
// match wins: 0x808080 stands at 56 and 71 and gives 56.
static uint32_t colour_index(ColourTable* t, uint32_t value) {
    value &= 0xFFFFFF;
    for (int i = 0; i < t->n; i++)
        if (t->v[i] == value)
            return uint32_t(i);
    if (t->n < COMPACT_MAX) {
        t->v[t->n] = value;
        return uint32_t(t->n++);
    }
    // The table is full: the nearest colour by squared RGB distance.
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < t->n; i++) {
        long dr = long((value >> 16) & 0xFF) - long((t->v[i] >> 16) & 0xFF);
        long dg = long((value >> 8) & 0xFF) - long((t->v[i] >> 8) & 0xFF);
        long db = long(value & 0xFF) - long(t->v[i] & 0xFF);
        long dist = dr * dr + dg * dg + db * db;
        if (best_d < 0 || dist < best_d) {
            best_d = dist;
            best = i;
        }
    }
    // Counts conversions, not colours: a value mapped here is not added, so it is counted again at
    // its next use.
    t->mapped++;
    return uint32_t(best);
}

// Overwrites each colour with its table index. A second run would take index 5 for the colour
// 0x000005, so a list must go through this once.
static void compact_list(ColourTable* t, ObjRecord* first) {
    for (ObjRecord* o = first; o; o = o->next) {
        o->fill.colour = colour_index(t, o->fill.colour);
        o->fill.background = colour_index(t, o->fill.background);
        o->line.colour = int32_t(colour_index(t, uint32_t(o->line.colour)));
        char cname[17] = {};
        std::memcpy(cname, o->cls->name, 16);
        if (std::strcmp(cname, "TEXT") == 0) {
            auto* td = static_cast<TextBlock*>(gobj_data(o));
            td->colour = int32_t(colour_index(t, uint32_t(td->colour)));
        } else if (std::strcmp(cname, "COMPOSITE") == 0) {
            compact_list(t, gobj_group_first(o, nullptr));
        }
    }
}

int gobj_compact_colours(DrawingRecord* drawing) {
    if (!drawing || !drawing->objects)
        return -1;
    auto* t = static_cast<ColourTable*>(gobj_mem_alloc(sizeof(ColourTable)));
    if (!t)
        return -1;
    std::memcpy(t->v, gobj_standard_colours, sizeof gobj_standard_colours);
    t->n = 72;
    compact_list(t, drawing->objects);
    // aux is the table's size in bytes: 288 for the 72 standard colours, 512 at most, which
    // int16_t can hold.
    GobjQuery q = {0, int16_t(t->n * 4), t->v};
    // The table is freed below, so the handler has to copy what it wants to keep.
    obj_send(drawing, drawing->objects, GOM_SET, &q);
    drawing->version |= 1;
    int mapped = t->mapped;
    gobj_mem_free(t);
    return mapped;
}

// ---------------------------------------------------------------------------
// Rectangles

int gobj_rect_has_rect(const ObjRect* outer, const ObjRect* inner) {
    return inner->x1 >= outer->x1 && inner->x2 <= outer->x2 && inner->y1 >= outer->y1 &&
           inner->y2 <= outer->y2;
}

int gobj_rect_has_point(const ObjRect* r, const GobjPoint* p) {
    return p->x >= r->x1 && p->x <= r->x2 && p->y >= r->y1 && p->y <= r->y2;
}

void gobj_rect_union(ObjRect* r, const ObjRect* o) {
    if (o->x1 < r->x1)
        r->x1 = o->x1;
    if (o->y1 < r->y1)
        r->y1 = o->y1;
    if (o->x2 > r->x2)
        r->x2 = o->x2;
    if (o->y2 > r->y2)
        r->y2 = o->y2;
}

// Cuts r down to the common part. r is changed even when the answer is 0. x 0 to 10 against x 10
// to 20 leaves 10 to 10, which still counts.
int gobj_rect_intersect(ObjRect* r, const ObjRect* o) {
    if (o->x1 > r->x1)
        r->x1 = o->x1;
    if (o->y1 > r->y1)
        r->y1 = o->y1;
    if (o->x2 < r->x2)
        r->x2 = o->x2;
    if (o->y2 < r->y2)
        r->y2 = o->y2;
    return r->x1 <= r->x2 && r->y1 <= r->y2;
}

int gobj_rect_overlap(const ObjRect* r, const ObjRect* o) {
    ObjRect t = *r;
    return gobj_rect_intersect(&t, o);
}

void gobj_rect_normalise(ObjRect* r) {
    if (r->x1 > r->x2) {
        int32_t t = r->x1;
        r->x1 = r->x2;
        r->x2 = t;
    }
    if (r->y1 > r->y2) {
        int32_t t = r->y1;
        r->y1 = r->y2;
        r->y2 = t;
    }
}

// A 16.16 factor: from 100 to 150 it is (150 * 65536) / 100 = 98304, that is 1.5. From 32768 on,
// new_extent no longer fits the shift. An old extent of 0 is treated as 1.
int32_t gobj_scale_factor(int32_t old_extent, int32_t new_extent) {
    // 32-bit wrap of the shift as the stored factors were made; the division
    // in 64 bits so that no quotient overflows.
    int32_t shifted = int32_t(uint32_t(new_extent) << 16);
    if (old_extent == 0)
        return shifted;
    return int32_t(int64_t(shifted) / old_extent);
}

int32_t gobj_scale_coord(int32_t v, int32_t origin, int32_t factor) {
    // Adding 0x8000, half a unit, rounds to the nearest. With v 110, origin 10 and factor 98304
    // the sum is 9863168, the shift gives 150 and the result is 160. The scaled distance has to
    // fit in 16 signed bits.
    uint32_t prod = (uint32_t(v) - uint32_t(origin)) * uint32_t(factor) + 0x8000u;
    return int32_t(uint32_t(origin) + uint32_t(int32_t(prod) >> 16));
}

// Returns 0 when there is room and 1 on failure, which leaves the buffer as it was. After growth
// the points are at a new address, so pointers taken before are invalid.
int gobj_points_reserve(PointBuf* buf, int n) {
    // Strictly less: a buffer that would be exactly full is enlarged too. Capacity 8, count 6 and
    // n 2 give 16.
    if (buf->count + n < buf->capacity)
        return 0;
    int grow = n > 8 ? n : 8;
    int cap = buf->capacity + grow;
    if (cap > 0x7FFF)
        return 1;
    auto* pts = static_cast<GobjPoint*>(gobj_mem_alloc(size_t(cap) * sizeof(GobjPoint)));
    if (!pts)
        return 1;
    if (buf->points && buf->count > 0)
        std::memcpy(pts, buf->points, size_t(buf->count) * sizeof(GobjPoint));
    gobj_mem_free(buf->points);
    buf->points = pts;
    buf->capacity = int16_t(cap);
    return 0;
}
