// shape_int: what the geometric shape procedures share (graphics/shape.h).
#pragma once

#include <cstdint>

#include "graphics/gobj.h"

struct DrawingRecord;

// Fill bit when the object's fill style is non-zero, plus the outline bit
// when its line style is.
int shape_own_mode(const ObjRecord* obj);
// Selects the object's brush and pen in copy mode; the mode to draw with.
int shape_select_own(DrawingRecord* drawing, ObjRecord* obj);
// Clears the rotated flag 0x8000 outside run mode.
void shape_clear_rotated(ObjRecord* obj);
// Messages 18, 19, 62 and 63 on the object's matrix: 1; any other 0.
int shape_matrix_message(ObjRecord* obj, int16_t msg, void* arg);
