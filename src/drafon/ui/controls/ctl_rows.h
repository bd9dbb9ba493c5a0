// ctl_rows: the row controls limclass, symclass, penlimit and tvarclass.
//
// Each keeps its rows and shows four of them in child cells (palclass,
// blink and line edits), with a vertical scroll bar (id 0).  Messages:
//   10001 set row wParam from the record at lParam (rows at or beyond the
//         count ignored; tvarclass answers 1 then, or without rows)
//   10002 get row wParam into the buffer at lParam (the visible slots are
//         read back first)
//   10008 limclass, symclass, penlimit: the attribute id of the focused
//         limit field, 1896 + first visible row + slot; -1 when the focus is
//         in no limit field of the control
//   tvarclass: 10003 focus the current value field (0); 10004 the row being
//         edited into the int16_t at lParam (0; 1 without rows or when the
//         focused slot holds no row); 10005 create wParam rows (0; 3 for a
//         count of 0 or less; 1 without memory); 10006 destroy rows (0)
//   CTL_WM_VSCROLL: a scroll request (low word of wParam; thumb position in
//         the high word), as the scroll bar sends it
// The children of the visible slots carry the property "ctlChild" (their
// id 1..; slot by slot, column order), not "ctlId".
#pragma once

#include <cstdint>

#pragma pack(push, 1)
// One limit row of limclass (64 bytes).
struct LimitRow {
    uint16_t mark;      // 0x1: limit field highlighted
    int32_t fg_colour;  // foreground colour, palette index
    int32_t bk_colour;  // background colour, palette index
    int32_t blink;      // 0 none, 1 slow, 2 fast
    char limit[49];     // limit text, at most 48 characters
    uint8_t spare;      // unused
};
// One row of symclass (72 bytes).
struct SymbolRow {
    uint16_t mark;  // 0x1: name field, 0x2: limit field highlighted
    int32_t blink;  // 0 none, 1 slow, 2 fast
    char name[17];  // symbol name, at most 15 characters
    char limit[49]; // limit text, at most 48 characters
};
// One colour row of penlimit (56 bytes).
struct PenLimitRow {
    uint16_t mark;   // 0x1: limit field highlighted
    int32_t colour;  // palette index
    char limit[49];  // limit text, at most 48 characters
    uint8_t spare;   // unused
};
// One template-variable row of tvarclass (106 bytes).
struct TvarRow {
    char label[64]; // description, or the name when there is none
    char value[42]; // value; the control edits at most 32 characters
};
#pragma pack(pop)

static_assert(sizeof(LimitRow) == 64, "LimitRow is 64 bytes");
static_assert(sizeof(SymbolRow) == 72, "SymbolRow is 72 bytes");
static_assert(sizeof(PenLimitRow) == 56, "PenLimitRow is 56 bytes");
static_assert(sizeof(TvarRow) == 106, "TvarRow is 106 bytes");

// Scroll requests of CTL_WM_VSCROLL.
enum {
    CTL_WM_VSCROLL = 0x0115,
    CTL_SB_LINEUP = 0,
    CTL_SB_LINEDOWN = 1,
    CTL_SB_PAGEUP = 2,
    CTL_SB_PAGEDOWN = 3,
    CTL_SB_THUMBPOSITION = 4,
    CTL_SB_THUMBTRACK = 5,
    CTL_SB_TOP = 6,
    CTL_SB_BOTTOM = 7,
    CTL_SB_ENDSCROLL = 8,
};

// Attribute id of the limit field of row r: CTL_ROW_ATTR_BASE + 1 + r.
enum { CTL_ROW_ATTR_BASE = 1895 };
