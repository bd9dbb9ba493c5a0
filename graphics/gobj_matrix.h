// gobj_matrix: the transform matrix of a geometric object.
//
// Moving, scaling and rotating a BOX, ELLIPSE, POLYGON, LINE or PARABOLA does
// not change its stored points: each operation is composed into the matrix
// the object holds (ObjRecord::transform, null meaning the identity).
// Drawing, hit tests and bounds apply it to a copy of the points
// (gdraw_transform_points); message 72 bakes it into the points before a save.
//
// The convention is the row vector: a point (x, y) maps to
//   (x*m00 + y*m10 + m20, x*m01 + y*m11 + m21);
// the third column is always (0, 0, 1).  Each operation P is composed as
// M := M*P, so a later operation applies after the earlier ones.  A failed
// allocation leaves the object without a matrix (identity).
#pragma once

#include <cstdint>

#include "graphics/gobj.h"
#include "graphics/gobj_class.h"

// Transform matrix: three rows of three doubles, each row its own block.
struct GobjMatrix {
    double* row[3]; // rows 0..2, three doubles each
};

// Composes a rotation by angle whole degrees (positive turns clockwise in the
// drawing's y-up coordinates) about centre.
void gobj_matrix_rotate(ObjRecord* object, GobjPoint centre, int32_t angle);
// Composes a translation by displacement (dx in x, dy in y).
void gobj_matrix_move(ObjRecord* object, const GobjPoint* displacement);
// Composes a scaling by the 16.16 factors of scale about its origin.
void gobj_matrix_scale(ObjRecord* object, const GobjResizeArg* scale);
// Gives copy its own copy of source's matrix (nine doubles); nothing when
// source has none.  0, or -1 when memory runs out (copy then has none).
int gobj_matrix_copy(ObjRecord* copy, const ObjRecord* source);
// Frees the rows and the row array of object's matrix and clears the
// pointer; nothing when there is none.
void gobj_matrix_free(ObjRecord* object);
