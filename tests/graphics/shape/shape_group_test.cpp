// Tests of the COMPOSITE class procedure: a one-figure group filled as the
// region its members close, bounds, and the fan-out of unknown sub-codes.
#include "graphics/shape.h"

#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/pal.h"
#include "tests/graphics/gdraw/surface_fixture.h"

#include <gtest/gtest.h>

namespace {

const uint32_t WHITE = 0xFFFFFF, RED = 0xFF0000;

struct Group : SurfaceDrawing {
    Group() : SurfaceDrawing(200, 200) {
        gdraw_palette_create(drawing, 72, gres_builtin_colours());
        obj = gobj_create(drawing, "COMPOSITE");
        EXPECT_NE(obj, nullptr);
        g = static_cast<CompositeData*>(gobj_data(obj));
    }
    ~Group() { gobj_destroy(drawing, obj); }
    ObjRecord* add(const char* cls) {
        ObjRecord* m = gobj_create(drawing, cls);
        EXPECT_NE(m, nullptr);
        m->parent = obj;
        gobj_append(&g->first, m);
        g->count++;
        return m;
    }
    int send(int16_t msg, void* arg = nullptr) {
        return composite_shape_proc(drawing, obj, msg, arg);
    }
    uint32_t at(int x, int y) {
        flush();
        return px(x, 199 - y);
    }
    ObjRecord* obj = nullptr;
    CompositeData* g = nullptr;
};

TEST(CompositeShape, OneFigureGroupFillsTheRegionItsMembersClose) {
    Group grp;
    ObjRecord* line = grp.add("LINE");
    auto* l = static_cast<LineData*>(gobj_data(line));
    l->p[0] = {40, 40};
    l->p[1] = {160, 40};
    ObjRecord* par = grp.add("PARABOLA");
    auto* p = static_cast<ParabolaData*>(gobj_data(par));
    p->p[0] = {160, 40};
    p->p[1] = {100, 200}; // the curve's top is (100, 120)
    p->p[2] = {40, 40};
    grp.g->flags = 1;
    grp.obj->fill = {1, 0, 0, 0};
    grp.obj->line = {0, 0, 0, 0};
    ObjRect r = {};
    ASSERT_EQ(grp.send(GOM_BOUNDS, &r), 1);
    grp.obj->rect = r;
    EXPECT_EQ(r.x1, 40);
    EXPECT_EQ(r.x2, 160);
    ASSERT_EQ(grp.send(GOM_DRAW), 1);
    EXPECT_NE(grp.obj->flags & GOBJ_F_DRAWN, 0u);
    struct Probe {
        int x, y;
        uint32_t colour;
    } probes[] = {{100, 80, RED},   {100, 50, RED},  {70, 60, RED},
                  {100, 140, WHITE}, {20, 60, WHITE}, {100, 30, WHITE}};
    for (const Probe& pr : probes)
        EXPECT_EQ(grp.at(pr.x, pr.y), pr.colour) << pr.x << "," << pr.y;

    GobjPoint ends[2] = {};
    ASSERT_EQ(grp.send(GOM_END_POINTS, ends), 1);
    EXPECT_EQ(ends[0].x, 40); // the LINE's start
    EXPECT_EQ(ends[1].x, 40); // the PARABOLA's end
}

TEST(CompositeShape, NoMembersHaveZeroBounds) {
    Group grp;
    ObjRect r = {5, 5, 9, 9};
    ASSERT_EQ(grp.send(GOM_BOUNDS, &r), 1);
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(r.y1, 0);
    EXPECT_EQ(r.x2, 0);
    EXPECT_EQ(r.y2, 0);
}

TEST(CompositeShape, UnknownSubCodeReachesEveryMemberAndGivesOne) {
    Group grp;
    ObjRecord* a = grp.add("LINE");
    ObjRecord* b = grp.add("LINE");
    GobjPoint start = {7, 8};
    GobjQuery q = {4352, 0, &start};
    EXPECT_EQ(grp.send(GOM_SET, &q), 1);
    EXPECT_EQ(static_cast<LineData*>(gobj_data(a))->p[0].x, 7);
    EXPECT_EQ(static_cast<LineData*>(gobj_data(b))->p[0].x, 7);
    q.code = 9999;
    EXPECT_EQ(grp.send(GOM_QUERY, &q), 1);

    int16_t flags = 0x7FFF;
    GobjQuery f = {1282, 0, &flags};
    grp.g->flags = 0x20;
    EXPECT_EQ(grp.send(GOM_SET, &f), 1);
    EXPECT_EQ(grp.g->flags, 0x20 | 0x17);
    EXPECT_EQ(grp.send(GOM_STATIC), 1);
}

// A one-figure group of two LINEs drawn as an outline only: the figure is
// closed, so the side from the last end back to the first start is stroked.
TEST(CompositeShape, OneFigureOutlineIsClosed) {
    Group grp;
    ObjRecord* a = grp.add("LINE");
    ObjRecord* b = grp.add("LINE");
    static_cast<LineData*>(gobj_data(a))->p[0] = {40, 40};
    static_cast<LineData*>(gobj_data(a))->p[1] = {160, 40};
    static_cast<LineData*>(gobj_data(b))->p[0] = {160, 40};
    static_cast<LineData*>(gobj_data(b))->p[1] = {160, 160};
    grp.g->flags = 1;
    grp.obj->fill = {0, 0, 0, 0};
    grp.obj->line = {1, 0, 0, 3}; // solid, red, 3 wide
    grp.send(GOM_BOUNDS, &grp.obj->rect);
    ASSERT_EQ(grp.send(GOM_DRAW), 1);
    const struct {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {100, 40, RED},  // first member
        {160, 100, RED}, // second member
        {100, 100, RED}, // the closing side (160, 160) to (40, 40)
        {70, 70, RED},
        {120, 70, WHITE}, // inside: not filled
    };
    for (const auto& pr : probes)
        EXPECT_EQ(grp.at(pr.x, pr.y), pr.colour) << pr.x << "," << pr.y;
}

// The group's bounds are the union of every member's, whichever member
// holds an extreme.
TEST(CompositeShape, BoundsAreTheUnionOfAllMembers) {
    Group grp;
    const ObjRect lines[3] = {{50, 60, 70, 80}, {10, 90, 30, 120}, {100, 5, 140, 20}};
    for (const ObjRect& r : lines) {
        auto* l = static_cast<LineData*>(gobj_data(grp.add("LINE")));
        l->p[0] = {r.x1, r.y1};
        l->p[1] = {r.x2, r.y2};
    }
    ObjRect r = {};
    ASSERT_EQ(grp.send(GOM_BOUNDS, &r), 1);
    EXPECT_EQ(r.x1, 10);
    EXPECT_EQ(r.y1, 5);
    EXPECT_EQ(r.x2, 140);
    EXPECT_EQ(r.y2, 120);
}

} // namespace
