// ctl_sample: the colour, pattern and line choosers and the fill, line and
// text samples (colorpal, matctrl, lstyle, palclass, clrctrl, linctrl,
// txtctrl).
//
// Choosers hold one value:
//   colorpal  10001 → index; 10002 index in the low word of lParam (0 and
//             the current index ignored); 10010 on release, 10011 on a
//             double click on a cell.
//   matctrl   10001 → pattern 0-5; 10002 wParam, unchecked; 10012 on release.
//   lstyle    10001 → style 0-3; 10002 wParam, unchecked; 10009 on release.
//   palclass  10001 → colour; 10002 wParam (64 or more, or the current
//             colour, ignored); a double click runs dialog 1127.
// Samples hold attributes by selector (wParam); another selector answers
// -1 (clrctrl, linctrl) or 0 (txtctrl) and changes nothing:
//   clrctrl   10003 colour, 10004 background, 10005 hatch 0-5, 10006 kind
//             (0 solid, 1 transparent, 2 hatched)
//   linctrl   10003 colour, 10004 style 0-3, 10005 width, 10006 visible
//   txtctrl   10003 face (10001: copied to the buffer at lParam, answers 1;
//             10002: from the text at lParam, "DEFAULT" in any case → the
//             first installed family), 10004 background, 10005 second
//             colour, 10006 text colour (7 bits kept), 10007 style flags,
//             10008 height, 10009 character width, 10011 height from the low
//             16 bits (set only), 10012 the drawing (set only)
#pragma once

#include <cstdint>

struct DlgEvent;
struct DrawingRecord;

// Selectors of the sample controls.
enum CtlSelector {
    CTLS_COLOUR = 10003,  // clrctrl, linctrl: colour; txtctrl: face name
    CTLS_BKCOLOUR = 10004,// clrctrl: background; linctrl: style; txtctrl: background
    CTLS_5 = 10005,       // clrctrl: hatch; linctrl: width; txtctrl: second colour
    CTLS_6 = 10006,       // clrctrl: kind; linctrl: visible; txtctrl: text colour
    CTLS_FLAGS = 10007,   // txtctrl: style flags
    CTLS_HEIGHT = 10008,  // txtctrl: height
    CTLS_CHARW = 10009,   // txtctrl: character width
    CTLS_HEIGHT16 = 10011,// txtctrl: height from the low 16 bits
    CTLS_DRAWING = 10012, // txtctrl: the drawing
};

// txtctrl style flags that change the sample.
enum {
    TXS_ITALIC = 0x1,
    TXS_UNDERLINE = 0x2,
    TXS_BOLD = 0x20,
    TXS_CENTRE = 0x200,
    TXS_RIGHT = 0x400,
    TXS_TOP = 0x1000,
    TXS_MIDDLE = 0x2000,
    TXS_OPAQUE = 0x10000,
    TXS_DRAFT = 0x40000,
};

// The data of a txtctrl.
struct TextSampleData {
    char face[32];          // face name, at most 31 characters
    int32_t bk_colour;      // background colour (palette index, 7 bits)
    int32_t second_colour;  // kept for the dialog (palette index, 7 bits)
    int32_t text_colour;    // text colour (palette index, 7 bits)
    uint32_t flags;         // style flags
    int32_t height;         // height (drawing units when a drawing is set)
    int32_t char_width;     // character width, written by painting
    DrawingRecord* drawing; // mapping between drawing and device units, or null
};

// The sample text: "012345" and ten Latin-1 letters (code page 1252).
extern const char ed_txtctrl_sample[17];

// Dialog 1127 "Select a Color": the resource id and its palette.
enum { DLG_SELECT_COLOUR = 1127, CTL_SELECT_PALETTE = 1561 };
// The callback of dialog 1127: 1200 and 1201 end it with that id; a 10011
// of palette 1561 ends it with 1200.  Answers 0 for other ids, 1 for other
// events of 1561.
int ed_palclass_dialog_callback(DlgEvent* event, void* value, void* data);
// Registers the builder of dialog 1127 (done by ed_ctl_register_classes).
void ed_palclass_register_dialog(void);
