// gobj_level2: second-level class procedures and the one-level procedures of
// classes whose behaviour (drawing, editing, run time) is written in their own
// modules.  Until a class's module exists its procedure gives the neutral
// answer of its class (1 for the dynamic classes); what the
// object model itself needs of them, the deep copy (64), is answered here
// through gobj_copy_class_data.  The geometric shapes and COMPOSITE are in
// graphics/shape_*.cpp, the ROOT's procedure in graphics/root.cpp.
#include <cstring>

#include "base/mem.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gupcall.h"
#include "graphics/pal.h"

static int dynamic_neutral(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg == GOM_COPY_DATA)
        return gobj_copy_class_data(d, o, arg);
    return 1;
}

// BOX and ELLIPSE: graphics/shape_box.cpp; POLYGON, LINE and
// PARABOLA: graphics/shape_poly.cpp; TEXT: graphics/text.cpp.

// COMPOSITE: graphics/shape_group.cpp.

// The ROOT's second-level procedure is root_shape_proc (graphics/root.cpp).

// PAINT, BAR, MESSAGE, SYMBOL and ANTLEG: graphics/anim_*.cpp.

int tinput_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return dynamic_neutral(d, o, msg, arg);
}
int sinput_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return dynamic_neutral(d, o, msg, arg);
}
int chart_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return dynamic_neutral(d, o, msg, arg);
}
int rtgprint_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return msg == GOM_COPY_DATA ? gobj_copy_class_data(d, o, arg) : 0;
}
int rtgbeep_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return msg == GOM_COPY_DATA ? gobj_copy_class_data(d, o, arg) : 0;
}
int pen_run_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return dynamic_neutral(d, o, msg, arg);
}

// RTGSCREEN has no class data: create, connect and value notices give 1.
// Its stored record is the object header alone, so reading and writing the
// (empty) class data succeed without touching the stream, in every file
// version; without that a drawing holding one could be neither saved nor
// loaded.
int rtgscreen_proc(DrawingRecord*, ObjRecord*, int16_t msg, void*) {
    switch (msg) {
    case GOM_CREATE:
    case GOM_READ:
    case GOM_WRITE:
    case GOM_RT_CONNECT:
    case GOM_RT_VALUE:
        return 1;
    default:
        return 0;
    }
}

// TSO belongs to script support, a layer above this one: its procedure is
// the script layer's tso_proc.  Without script support a TSO is created and
// copied empty but cannot be read or written.
int tso_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return gup_script().tso_proc(d, o, msg, arg);
}
