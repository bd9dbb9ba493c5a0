// dlg_anim: the animation dialogs and the Animation menu's lookups.
//
// Everything runs on the user-interface thread.
#pragma once

struct ObjRecord;

// The animation kind (class type) of an Animation menu command: 4200 6,
// 4201 7, 4202 8, 4203 10, 4204 12, 4205 11, 4206 9, 4207 19, 4209 15,
// 4210 16, 4211 21, 4214 22, 4216 25; -1 for any other id.
int dlg_menu_animation_kind(int id);
// The first object of obj's attached list whose class type is kind, or
// null (also for a null object).
ObjRecord* dlg_find_animation(ObjRecord* obj, int kind);
