// gobj_matrix: composing, copying and freeing an object's transform matrix.
#include "graphics/gobj_matrix.h"

#include <cmath>
#include <cstring>

#include "base/mem.h"

namespace {

// An operation matrix as nine doubles, row by row.
struct Op {
    double m[3][3];
};

// A fresh matrix holding op; null when memory runs out.
GobjMatrix* matrix_new(const Op& op) {
    auto* t = static_cast<GobjMatrix*>(gobj_mem_alloc(sizeof(GobjMatrix)));
    if (!t)
        return nullptr;
    // The rows are cleared first because the failure path below frees all three, including those
    // not yet allocated.
    for (double*& row : t->row)
        row = nullptr;
    for (int i = 0; i < 3; i++) {
        t->row[i] = static_cast<double*>(gobj_mem_alloc(3 * sizeof(double)));
        if (!t->row[i]) {
            for (double* row : t->row)
                gobj_mem_free(row);
            gobj_mem_free(t);
            return nullptr;
        }
        std::memcpy(t->row[i], op.m[i], 3 * sizeof(double));
    }
    return t;
}

// M := M * P, or M := P when the object has none.
void compose(ObjRecord* object, const Op& p) {
    if (!object)
        return;
    GobjMatrix* t = object->transform;
    // A matrix lacking any row counts as none: its remains are freed and p becomes the whole
    // matrix.
    if (!t || !t->row[0] || !t->row[1] || !t->row[2]) {
        gobj_matrix_free(object);
        object->transform = matrix_new(p);
        return;
    }
    // The product is written back into the rows it is computed from, so the old values are copied
    // out first.
    Op m;
    for (int i = 0; i < 3; i++)
        std::memcpy(m.m[i], t->row[i], 3 * sizeof(double));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double sum = 0;
            for (int k = 0; k < 3; k++)
                sum += m.m[i][k] * p.m[k][j];
            t->row[i][j] = sum;
        }
}

} // namespace

void gobj_matrix_rotate(ObjRecord* object, GobjPoint centre, int32_t angle) {
    const double pi = 3.141592653589793;
    // The sign is reversed to make positive angles clockwise. For 90 degrees about (10, 0), c is 0
    // and s is -1, the last row becomes (10, 10, 1), and (20, 0) maps to (10, -10).
    double theta = -double(angle) * pi / 180.0;
    double c = std::cos(theta), s = std::sin(theta);
    double x0 = centre.x, y0 = centre.y;
    compose(object, {{{c, s, 0}, {-s, c, 0}, {(1 - c) * x0 + s * y0, (1 - c) * y0 - s * x0, 1}}});
}

void gobj_matrix_move(ObjRecord* object, const GobjPoint* displacement) {
    if (!displacement)
        return;
    compose(object, {{{1, 0, 0}, {0, 1, 0}, {double(displacement->x), double(displacement->y), 1}}});
}

void gobj_matrix_scale(ObjRecord* object, const GobjResizeArg* scale) {
    if (!scale)
        return;
    // The offset row keeps the origin fixed. A factor of 98304 is 1.5, and with ox = 100 the
    // offset is -50, so x = 100 stays and x = 120 goes to 130.
    double fx = scale->fx / 65536.0, fy = scale->fy / 65536.0;
    compose(object, {{{fx, 0, 0}, {0, fy, 0}, {(1 - fx) * scale->ox, (1 - fy) * scale->oy, 1}}});
}

int gobj_matrix_copy(ObjRecord* copy, const ObjRecord* source) {
    if (!copy || !source || !source->transform)
        return 0;
    const GobjMatrix* s = source->transform;
    // Starts as the identity, so a row missing in the source gets its identity values.
    Op op = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int i = 0; i < 3; i++)
        if (s->row[i])
            std::memcpy(op.m[i], s->row[i], 3 * sizeof(double));
    // The previous pointer is replaced without being freed, so copy must not be the sole owner of
    // a matrix here.
    copy->transform = matrix_new(op);
    return copy->transform ? 0 : -1;
}

void gobj_matrix_free(ObjRecord* object) {
    if (!object || !object->transform)
        return;
    for (double* row : object->transform->row)
        gobj_mem_free(row);
    gobj_mem_free(object->transform);
    // Clearing the pointer makes a second call do nothing and leaves the object with the identity.
    object->transform = nullptr;
}
