// gdraw_int: what the gdraw source files share (not an interface).
#pragma once

#include "platform/gdi/gdi.h"

struct DrawingRecord;
struct DcRecord;

// The drawing's DcRecord, or null.
DcRecord* gdraw_record(DrawingRecord* drawing);
// Sets the record's isotropic mapping on its DC again: window extent,
// viewport extent, viewport origin, window origin (in that order).
void gdraw_apply_mapping(DcRecord* rec);
// Gives the DC a 1:1 mapping with zero origins (logical units are pixels).
void gdraw_one_to_one(GdiDc* dc);
