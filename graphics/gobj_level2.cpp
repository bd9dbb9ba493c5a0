// gobj_level2: where the class procedures live.  Every class of the object
// model has its own module:
//   BOX, ELLIPSE              graphics/shape_box.cpp
//   POLYGON, LINE, PARABOLA   graphics/shape_poly.cpp
//   COMPOSITE                 graphics/shape_group.cpp
//   TEXT                      graphics/text.cpp
//   LEGEND                    graphics/legend.cpp
//   ROOT                      graphics/root.cpp (root_shape_proc)
//   PAINT, BAR                graphics/anim_paint.cpp
//   MESSAGE, SYMBOL           graphics/anim_output.cpp
//   ANTLEG                    graphics/anim_legend.cpp
//   TINPUT, SINPUT            graphics/anim_input.cpp
//   RTGSCREEN, RTGPRINT, RTGBEEP graphics/anim_rtg.cpp
//   CHART                     graphics/chart.cpp
//   PEN                       graphics/anim_pen.cpp
// What is left here is the TSO's procedure, which belongs to a higher layer.
#include "graphics/gobj_class.h"
#include "graphics/gupcall.h"

// TSO belongs to script support, a layer above this one: its procedure is
// the script layer's tso_proc.  Without script support a TSO is created and
// copied empty but cannot be read or written.
int tso_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    return gup_script().tso_proc(d, o, msg, arg);
}
