// Tests of the transform matrix: rotation, move, scale, their order, copies.
#include "graphics/gobj_matrix.h"

#include <gtest/gtest.h>

#include "graphics/gdraw.h"

namespace {

// The point comes in by value and is transformed in place as an array of one, so the caller's
// point stays as it was.
GobjPoint mapped(const ObjRecord& obj, GobjPoint p) {
    gdraw_transform_points(&obj, &p, 1);
    return p;
}

struct MatrixObj : ::testing::Test {
    ObjRecord obj = {};
    // Frees the matrix of obj only; a test that makes a second record frees that one itself.
    void TearDown() override { gobj_matrix_free(&obj); }
};

TEST_F(MatrixObj, RotationTurnsClockwiseInYUpCoordinates) {
    struct Case {
        int32_t angle;
        GobjPoint centre, in, out;
    } cases[] = {
        {90, {0, 0}, {10, 0}, {0, -10}},  {90, {0, 0}, {0, 10}, {10, 0}},
        {-90, {0, 0}, {10, 0}, {0, 10}},  {180, {5, 5}, {10, 5}, {0, 5}},
        {360, {7, -3}, {123, 45}, {123, 45}}, {360, {0, 0}, {17, 29}, {17, 29}},
        {90, {100, 100}, {110, 100}, {100, 90}},
    };
    for (const Case& c : cases) {
        // Operations add to the matrix already there, so each case has to start from none.
        gobj_matrix_free(&obj);
        gobj_matrix_rotate(&obj, c.centre, c.angle);
        ASSERT_NE(obj.transform, nullptr);
        GobjPoint p = mapped(obj, c.in);
        EXPECT_EQ(p.x, c.out.x) << c.angle << " (" << c.in.x << "," << c.in.y << ")";
        EXPECT_EQ(p.y, c.out.y) << c.angle << " (" << c.in.x << "," << c.in.y << ")";
    }
}

TEST_F(MatrixObj, LaterOperationsApplyAfterEarlierOnes) {
    GobjPoint d = {5, 5};
    gobj_matrix_move(&obj, &d);
    // Factors are 16.16 fixed point: 131072 is 0x20000, or 2.0, here about (0, 0). The point (0,
    // 0) moves to (5, 5) and doubles to (10, 10).
    GobjResizeArg s = {131072, 131072, 0, 0};
    gobj_matrix_scale(&obj, &s);
    GobjPoint p = mapped(obj, {0, 0});
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 10);

    // The other order: scale first, then move.
    gobj_matrix_free(&obj);
    // Scaling (0, 0) leaves it in place, so only the move shows: (5, 5).
    gobj_matrix_scale(&obj, &s);
    gobj_matrix_move(&obj, &d);
    p = mapped(obj, {0, 0});
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 5);
}

TEST_F(MatrixObj, ScaleAboutAnOriginAndTwoQuarterTurnsMakeAHalfTurn) {
    GobjResizeArg s = {0x8000, 0x30000, 10, 20}; // x halved, y tripled about (10, 20)
    gobj_matrix_scale(&obj, &s);
    // x = 10 + (30 - 10) / 2 = 20 and y = 20 + (30 - 20) * 3 = 50.
    GobjPoint p = mapped(obj, {30, 30});
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 50);
    gobj_matrix_free(&obj);
    gobj_matrix_rotate(&obj, {0, 0}, 90);
    gobj_matrix_rotate(&obj, {0, 0}, 90);
    // The first turn takes (10, 3) to (3, -10), the second to (-10, -3).
    p = mapped(obj, {10, 3});
    EXPECT_EQ(p.x, -10);
    EXPECT_EQ(p.y, -3);
}

TEST_F(MatrixObj, CopyIsSeparateAndNoMatrixCopiesNothing) {
    ObjRecord copy = {};
    // A source without a matrix counts as success, and the target gets none either.
    EXPECT_EQ(gobj_matrix_copy(&copy, &obj), 0);
    EXPECT_EQ(copy.transform, nullptr);

    GobjPoint d = {3, 4};
    gobj_matrix_move(&obj, &d);
    ASSERT_EQ(gobj_matrix_copy(&copy, &obj), 0);
    ASSERT_NE(copy.transform, nullptr);
    EXPECT_NE(copy.transform, obj.transform);
    // Moving the original again takes it to x = 6; a shared matrix would show 6 in the copy too.
    gobj_matrix_move(&obj, &d);
    GobjPoint a = mapped(obj, {0, 0}), b = mapped(copy, {0, 0});
    EXPECT_EQ(a.x, 6);
    EXPECT_EQ(b.x, 3);
    EXPECT_EQ(b.y, 4);
    gobj_matrix_free(&copy);
    EXPECT_EQ(copy.transform, nullptr);
    gobj_matrix_free(&copy); // nothing the second time
}

} // namespace
