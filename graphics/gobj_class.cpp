// gobj_class: the class table, lookups, fan-out, redraw and the redraw batch.
#include "graphics/gobj_class.h"

#include <cstring>

#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/tvo.h"

// sizeof of the in-memory class data, as the table's uint16_t field.
#define MEM(T) uint16_t(sizeof(T))

// One row binds a class's name, type id, procedure and in-memory data size. The last row, with an
// empty name, ends the walks that build the name index and look up by type, so a new class goes
// before it and the array bound grows with it. Rows are not in type order (LEGEND, type 20, stands
// before PAINT, type 6), so a type id must not be used as an index.
const ClassEntry gobj_class_table[28] = {
    {"ROOT", "ROOTOBJ", 88, GT_ROOT, root_proc, MEM(RootData)},
    {"BOX", "DRWBOX", 36, GT_BOX, box_proc, MEM(BoxData)},
    {"ELLIPSE", "DRWELL", 56, GT_ELLIPSE, ellipse_proc, MEM(EllipseRec)},
    {"POLYGON", "DRWPOLY", 8, GT_POLYGON, polygon_proc, MEM(PolygonData)},
    {"TEXT", "DRWTEXT", 92, GT_TEXT, text_proc, MEM(TextBlock)},
    {"COMPOSITE", "DRWCOMP", 16, GT_COMPOSITE, composite_proc, MEM(CompositeData)},
    {"LEGEND", "OBJLEG", 312, GT_LEGEND, legend_proc, MEM(LegendData)},
    {"PAINT", "DRWPNT", 36, GT_PAINT, paint_proc, MEM(PaintData)},
    {"BAR", "DRWBAR", 96, GT_BAR, bar_proc, MEM(BarData)},
    {"SYMBOL", "DRWSYMB", 44, GT_SYMBOL, symbol_proc, MEM(SymbolData)},
    {"TINPUT", "DRWTINP", 264, GT_TINPUT, tinput_proc, MEM(TinputData)},
    {"SINPUT", "DRWSINP", 196, GT_SINPUT, sinput_proc, MEM(SinputData)},
    {"MESSAGE", "DRWMSG", 60, GT_MESSAGE, message_proc, MEM(MessageData)},
    {"CHART", "DRWCHRT", 210, GT_CHART, chart_proc, MEM(ChartData)},
    {"RTGSCREEN", "RTGSCRN", 0, GT_RTGSCREEN, rtgscreen_proc, 0},
    {"RTGPRINT", "RTGPRINT", 62, GT_RTGPRINT, rtgprint_proc, MEM(RtgData)},
    {"RTGBEEP", "RTGBEEP", 62, GT_RTGBEEP, rtgbeep_proc, MEM(RtgData)},
    {"ANTLEG", "ANTLEG", 4, GT_ANTLEG, antleg_proc, MEM(AntlegData)},
    {"PEN", "DRWPEN", 4, GT_PEN, pen_proc, MEM(PenData)},
    {"TVO", "DRWTPLT", 102, GT_TVO, tvo_class_proc, MEM(TvoData)},
    {"TVR", "DRWTVR", 334, GT_TVR, tvr_proc, MEM(TvrData)},
    {"CTOBJ", "DRWSPCT", 16, GT_CTOBJ, ctobj_proc, MEM(CtObjData)},
    {"TSO", "DRWTSO", 4, GT_TSO, tso_proc, MEM(void*)},
    {"LINE", "DRWLINE", 16, GT_LINE, line_proc, MEM(LineData)},
    {"PARABOLA", "DRWPARAB", 24, GT_PARABOLA, parabola_proc, MEM(ParabolaData)},
    {"DUMMY", "DRWDUMMY", 0, GT_DUMMY, dummy_proc, 0},
    {"SECURE", "SECUROBJ", 0, GT_SECURE, secure_proc, 0},
    {"", "", 0, int16_t(0xFFFF), nullptr, 0},
};

namespace {

// Hash of a class name: its first 16 characters up to a NUL (FNV-1a).
uint32_t name_hash(const char* name) {
    // Stops at the same 16 characters as the strncmp calls of the index, so names that compare
    // equal also hash equal and start probing at the same slot.
    uint32_t h = 2166136261u;
    for (int i = 0; i < 16 && name[i] != 0; i++) {
        h = (h ^ (unsigned char)name[i]) * 16777619u;
    }
    return h;
}

// The class table by name: open addressing, four times as many slots as
// rows, built once.
struct ClassIndex {
    // Must stay above the number of named rows: probing ends only at a match or a free slot, so a
    // full index would make the search for an unknown name endless.
    enum { SLOTS = 128 };
    const ClassEntry* slot[SLOTS] = {}; // a row, or null for a free slot
    const ClassEntry* dummy = nullptr;  // the DUMMY row
    ClassIndex() {
        for (const ClassEntry* e = gobj_class_table; e->name[0]; e++) {
            uint32_t k = name_hash(e->name) % SLOTS;
            while (slot[k] != nullptr && std::strncmp(slot[k]->name, e->name, 16) != 0) {
                k = (k + 1) % SLOTS;
            }
            if (slot[k] == nullptr) {
                slot[k] = e; // the first row of a name wins, as in a walk of the table
            }
            if (std::strncmp(e->name, "DUMMY", 16) == 0) {
                dummy = e;
            }
        }
    }
};

} // namespace

// Never null while the table has its DUMMY row: a probe that reaches a free slot falls back to
// that row. The index is built on the first call. Case matters in the comparison, and name must
// not be null.
const ClassEntry* gobj_class_by_name(const char* name) {
    static const ClassIndex index;
    for (uint32_t k = name_hash(name) % ClassIndex::SLOTS; index.slot[k] != nullptr;
         k = (k + 1) % ClassIndex::SLOTS) {
        if (std::strncmp(index.slot[k]->name, name, 16) == 0) {
            return index.slot[k];
        }
    }
    return index.dummy;
}

// Unlike the lookup by name, an unknown type gives null, not DUMMY. For example, 19 has no row,
// and -1 gives null too, because the walk stops before the end row that carries it.
const ClassEntry* gobj_class_by_type(int type) {
    for (const ClassEntry* e = gobj_class_table; e->name[0]; e++)
        if (e->type == type)
            return e;
    return nullptr;
}

ClassProc gobj_class_proc(const ClassEntry* entry) {
    return entry ? entry->proc : nullptr;
}

// A null object or one without a procedure yields 0, which the caller cannot tell from a procedure
// that answered 0.
int gobj_send(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    return (obj && obj->proc) ? obj->proc(drawing, obj, msg, arg) : 0;
}

// ---------------------------------------------------------------------------
// Fan-out

int gobj_overlap_marking = 0;

// An empty list counts as silent; a single object of any type other than these four makes the
// result 0.
int gobj_attached_silent(const ObjRecord* first) {
    for (const ObjRecord* a = first; a; a = a->next) {
        int t = gobj_type(a);
        if (t != GT_TSO && t != GT_TVO && t != GT_TVR && t != GT_SINPUT)
            return 0;
    }
    return 1;
}

// The result tells whether the message was sent, not what the procedures answered. Draw and paint
// are skipped only when the whole list is silent; in a mixed list the silent objects receive them
// too.
int gobj_send_attached(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!obj || !obj->first_attached)
        return 0;
    if ((msg == GOM_DRAW || msg == GOM_PAINT) && gobj_attached_silent(obj->first_attached))
        return 0;
    for (ObjRecord* a = obj->first_attached; a;) {
        // Read before the send, since the procedure may unlink or free the object it is called
        // for.
        ObjRecord* next = a->next;
        gobj_send(drawing, a, msg, arg);
        a = next;
    }
    return 1;
}

// The object that follows o in drawing order: its next sibling, continuing
// after its parent when a list ends.
static ObjRecord* next_in_drawing(ObjRecord* o) {
    // Climbs only and never descends: after the last member of a COMPOSITE comes the COMPOSITE's
    // own next sibling. Null means that nothing follows on any level.
    while (o && !o->next)
        o = o->parent;
    return o ? o->next : nullptr;
}

int gobj_send_attached_run(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg) {
    if (!gobj_run_mode)
        return 0;
    if (!gobj_send_attached(drawing, obj, msg, arg))
        return 0;
    // Tested after the fan-out, so it uses the rect as the attached objects left it. One later
    // overlapping object is enough to set the flag; this code never clears it.
    if (msg == GOM_PREPARE && gobj_overlap_marking && drawing && drawing->objects &&
        gobj_rect_overlap(&obj->rect, &drawing->objects->rect)) {
        for (ObjRecord* o = next_in_drawing(obj); o; o = next_in_drawing(o))
            if (gobj_rect_overlap(&o->rect, &obj->rect)) {
                obj->flags |= GOBJ_F_OFFSCREEN;
                break;
            }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Redraw

int gobj_bounds_recompute = 0;
// One switch for all drawings; areas are collected only when it is on and the drawing's own batch
// has a count above 0.
static int batching = 0;

static void repaint(DrawingRecord* drawing, const ObjRect* rect, int mode) {
    gr_redraw_offscreen(drawing, rect, drawing->objects, mode);
}

void gobj_redraw(DrawingRecord* drawing, ObjRecord* obj, int flags) {
    if (!drawing || !obj || !(drawing->flags & DRW_F_PAINTED))
        return;
    // Starts from the old rect and grows by each new one, so the area the object leaves is
    // repainted too. With x from 0 to 10 before and 20 to 30 after, the repaint covers 0 to 30.
    ObjRect r = obj->rect;
    if (flags & GOBJ_REDRAW_PREPARE) {
        gobj_send(drawing, obj, GOM_PREPARE, nullptr);
        gobj_rect_union(&r, &obj->rect);
    }
    if (flags & GOBJ_REDRAW_BOUNDS) {
        // Raised only around this message, so that code reached through it can tell this
        // recomputation from other bounds requests.
        gobj_bounds_recompute = 1;
        gobj_send(drawing, obj, GOM_BOUNDS, &obj->rect);
        gobj_bounds_recompute = 0;
        gobj_rect_union(&r, &obj->rect);
    }
    gobj_invalidate_rect(drawing, &r, GOBJ_F_OFFSCREEN);
}

void gobj_invalidate_rect(DrawingRecord* drawing, const ObjRect* rect, uint32_t flags) {
    if (!drawing || !rect)
        return;
    RedrawBatch* b = drawing->redraw_batch;
    // While collecting, flags is ignored, because the batch is later painted with 0x1400 whatever
    // was asked.
    if (batching && b && b->count > 0) {
        // The first area replaces the stored rect; a union would pull in the area of an earlier
        // batch.
        if (!b->collected) {
            b->rect = *rect;
            b->collected = 1;
        } else {
            gobj_rect_union(&b->rect, rect);
        }
        return;
    }
    repaint(drawing, rect, (flags & GOBJ_F_OFFSCREEN) ? 0x1400 : 0x1000);
}

void gobj_redraw_area(DrawingRecord* drawing, const ObjRect* rect, uint32_t flags) {
    gobj_invalidate_rect(drawing, rect, flags);
}

int gobj_redraw_batch_new(DrawingRecord* drawing) {
    if (!drawing)
        return -1;
    // Repeated calls are harmless: an existing batch is kept with its count and collected area.
    if (drawing->redraw_batch)
        return 0;
    auto* b = static_cast<RedrawBatch*>(gobj_mem_alloc(sizeof(RedrawBatch)));
    if (!b)
        return -1;
    b->drawing = drawing;
    drawing->redraw_batch = b;
    return 0;
}

// An area still collected is dropped unpainted.
void gobj_redraw_batch_free(DrawingRecord* drawing) {
    if (!drawing)
        return;
    gobj_mem_free(drawing->redraw_batch);
    drawing->redraw_batch = nullptr;
}

void gobj_redraw_batching_on(void) {
    batching = 1;
}

// Paints nothing itself; an area collected so far is still painted by gobj_redraw_on or
// gobj_redraw_flush, which do not test the switch.
void gobj_redraw_batching_off(void) {
    batching = 0;
}

int gobj_redraw_off(DrawingRecord* drawing) {
    RedrawBatch* b = drawing ? drawing->redraw_batch : nullptr;
    if (!b)
        return 0;
    // Only the outermost call discards an old area; nested calls keep what has been collected.
    if (b->count <= 0)
        b->collected = 0;
    return ++b->count;
}

int gobj_redraw_on(DrawingRecord* drawing) {
    RedrawBatch* b = drawing ? drawing->redraw_batch : nullptr;
    if (!b)
        return 0;
    // Only the call that ends the outermost level paints: off, off, on, on gives counts 1, 2, 1, 0
    // and one repaint at the end. The count is lowered first, so areas invalidated during that
    // repaint are painted directly.
    int was = b->count--;
    if (was == 1 && b->collected) {
        repaint(drawing, &b->rect, 0x1400);
        b->collected = 0;
    }
    return b->count;
}

// Ends all open levels at once, whatever the nesting depth, painting the collected area if there
// is one.
void gobj_redraw_flush(DrawingRecord* drawing) {
    RedrawBatch* b = drawing ? drawing->redraw_batch : nullptr;
    if (!b)
        return;
    if (b->count > 0 && b->collected)
        repaint(drawing, &b->rect, 0x1400);
    b->collected = 0;
    b->count = 0;
}

// ---------------------------------------------------------------------------
// Procedures without behaviour

int secure_proc(DrawingRecord*, ObjRecord*, int16_t, void*) {
    // Answers 0 to every message; the SECURE row still needs a procedure, since gobj_create gives
    // null for a class without one.
    return 0;
}

int gobj_stub_proc_a(DrawingRecord*, ObjRecord*, int16_t, void*) {
    return 0;
}

int gobj_stub_proc_b(DrawingRecord*, ObjRecord*, int16_t, void*) {
    return 0;
}
