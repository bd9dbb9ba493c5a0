// dlg_anim: the Animation menu's lookups.
#include "src/drafon/dialogs/dlg_anim.h"

#include "graphics/gobj.h"

int dlg_menu_animation_kind(int id) {
    static const struct {
        int id;   // command id
        int kind; // animation class type
    } kinds[] = {
        {4200, 6},  {4201, 7},  {4202, 8},  {4203, 10}, {4204, 12}, {4205, 11}, {4206, 9},
        {4207, 19}, {4209, 15}, {4210, 16}, {4211, 21}, {4214, 22}, {4216, 25},
    };
    for (const auto& k : kinds)
        if (k.id == id)
            return k.kind;
    return -1;
}

ObjRecord* dlg_find_animation(ObjRecord* obj, int kind) {
    if (!obj)
        return nullptr;
    for (ObjRecord* a = obj->first_attached; a; a = a->next)
        if (gobj_type(a) == kind)
            return a;
    return nullptr;
}
