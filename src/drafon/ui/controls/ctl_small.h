// ctl_small: the small controls static_bmp, static_nbmp, blink, arrclass.
//
//   static_bmp   bitmap <own id> stretched inside a black one-pixel frame
//   static_nbmp  bitmap <own id> at its own size at the origin
//   blink        the blink state 0-2 shown as "BLINKNONE", "BLINKSLOW",
//                "BLINKFAST"; a left click advances it; 10001 → state;
//                10002 state from the low word of lParam (3 or more, or the
//                current state, ignored)
//   arrclass     a row of direction pictures: 10003 loads set wParam (0:
//                1021-1026, 1: 1021-1024, 2: 1027-1030) and resizes the
//                control to (width + 1) × count + 3 by height + 4; 10001 →
//                current index (0 without a set); 10002 index in wParam;
//                clicks and the left and right arrows (neither Ctrl nor the
//                shift state, as gr_key_modifiers reports it) choose;
//                CTL_WM_GETDLGCODE answers CTL_DLGC_WANTARROWS
// Bitmaps are the resources ":/bmp/<id>.png"; one that fails to load is
// not drawn.
#pragma once

#include <cstdint>

// The data of an arrclass.
struct ArrclassData {
    int loaded;        // a set is loaded
    int focus;         // the control has the focus
    int current;       // current index
    int height;        // bitmap height
    int width;         // bitmap width
    int count;         // bitmaps in the set
    const uint16_t* set; // resource ids of the set in use
};

// Makes sure the bitmap resources are registered (a static library's
// resources need it); done by ed_ctl_register_classes.
void ed_ctl_init_resources(void);
