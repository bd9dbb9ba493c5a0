// Tests of the object tree: layers, searches, copies, walks, geometry,
// rectangles, point lists and colour compaction.
#include "graphics/gobj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_matrix.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "tests/support/testhost.h"

namespace {

// Recording class procedure: notes every message, then lets the class's own
// procedure answer (unless a message is set to be refused).
struct Sent {
    ObjRecord* obj;
    int msg;
};
// Log shared by the tests; it must be emptied just before the action under test, or set-up
// messages are counted too. The pointers may refer to objects already destroyed, so they are for
// comparing addresses only.
std::vector<Sent> sent;
// -1 refuses nothing. Any other value makes each object that gets this message answer 0, unless
// refuse_obj narrows it to one object.
int refuse_msg = -1;
ObjRecord* refuse_obj = nullptr; // non-null: only this object refuses refuse_msg
// Runs parallel to repaint_modes: each ROOT paint with an area adds one entry to both, so the same
// index describes the same repaint.
std::vector<ObjRect> repaints;
std::vector<int> repaint_modes;

// A repaint is the ROOT's paint with the area (mode 0x1000); a paint of
// another object during it makes it one of every overlapping object
// (0x1400).  Repaint paints are not noted as sent messages.
int recording_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    // A paint with a null argument is not treated as a repaint; it falls through, is logged and
    // reaches the class procedure.
    if (msg == GOM_PAINT && arg) {
        if (gobj_type(o) == GT_ROOT) {
            repaints.push_back(*static_cast<ObjRect*>(arg));
            repaint_modes.push_back(0x1000);
        } else if (!repaint_modes.empty()) {
            // Raises the mode of the latest repaint only. The ROOT must therefore be painted
            // before the objects lying on it; a paint that comes before any ROOT paint leaves no
            // trace.
            repaint_modes.back() = 0x1400;
        }
        // Answers success without calling the class, so nothing is drawn during a repaint.
        return 1;
    }
    // Logged before the refusal check, so refused messages are counted as well.
    sent.push_back({o, msg});
    if (msg == refuse_msg && (refuse_obj == nullptr || refuse_obj == o))
        return 0;
    // Goes through the class's procedure and not o->proc: that field leads back to this function
    // and would recurse without end.
    return o->cls->proc(d, o, msg, arg);
}

int count_msg(int msg) {
    int n = 0;
    for (const Sent& s : sent)
        n += s.msg == msg;
    return n;
}

class GobjTest : public ::testing::Test {
protected:
    DrawingRecord* d = nullptr;
    // The recorder's variables are globals that outlive a fixture, so each test has to put them
    // back to their defaults.
    void SetUp() override {
        testhost_reset();
        sent.clear();
        repaints.clear();
        repaint_modes.clear();
        refuse_msg = -1;
        refuse_obj = nullptr;
        // A "Yes" to the rotation message suppresses later boxes; without this reset one test's
        // answer would change the box counts of the next.
        gobj_rotation_reset();
        d = drw_new(nullptr);
        ASSERT_NE(d, nullptr);
        // A surface without window: repaints reach the objects, nothing is shown.
        ASSERT_EQ(gr_dc_record_new(d, nullptr), 0);
    }
    // The surface record is released, deleted and unhooked from the drawing first, so that
    // drw_free never sees a dangling pointer.
    void TearDown() override {
        DcRecord* rec = d->surface;
        gr_dc_record_release(rec);
        delete rec;
        d->surface = nullptr;
        drw_free(d);
    }
    // Returns an object that is in no list yet: the caller links it or destroys it. The recorder
    // is installed after gobj_create, so messages sent during creation are not logged.
    ObjRecord* make(const char* cls, int16_t layer = 0, const char* id = "") {
        ObjRecord* o = gobj_create(d, cls);
        EXPECT_NE(o, nullptr);
        o->layer = layer;
        std::strncpy(o->id, id, 15);
        o->proc = recording_proc;
        return o;
    }
    // Links by hand what an attached object needs: the parent pointer, the owner's list and the
    // owner's count. The three must agree, because copies are checked against the count and the
    // list order.
    void attach(ObjRecord* owner, ObjRecord* a) {
        a->parent = owner;
        gobj_append(&owner->first_attached, a);
        owner->attached_count++;
    }
    // Members live in the group's class data, apart from the attached list. The cast is unchecked,
    // so group must be a COMPOSITE.
    void add_member(ObjRecord* group, ObjRecord* m) {
        auto* c = static_cast<CompositeData*>(gobj_data(group));
        m->parent = group;
        gobj_append(&c->first, m);
        c->count++;
    }
};

// Turns a list into numbers that show layer and identity together: layer 2 with id "4" gives 24,
// and an empty id adds 0. Ids must start with a digit; '#' would add -13.
std::vector<int> layers_of(ObjRecord* head) {
    std::vector<int> v;
    for (ObjRecord* o = head; o; o = o->next) {
        if (o->next) {
            // Checks the back links on the way, so an insertion that mends only the next pointers
            // fails too.
            EXPECT_EQ(o->next->prev, o);
        }
        v.push_back(o->layer * 10 + (o->id[0] ? o->id[0] - '0' : 0));
    }
    return v;
}

TEST_F(GobjTest, InsertByLayer) {
    // Existing layers, new layer, flag, resulting order (layer*10 + marker 9 for the new one).
    struct Case {
        std::vector<int> layers;
        int16_t layer;
        // 0 puts the new object behind the last one of its layer, 1 directly behind the first.
        // With layers 1, 1, 2 and a new object of layer 1 this gives 10, 10, 19, 20 or 10, 19, 10,
        // 20. If the layer is not there yet, layer order alone decides the place.
        int after_first;
        std::vector<int> expect;
    } cases[] = {
        {{}, 1, 0, {19}},
        {{0, 0, 2}, 1, 0, {0, 0, 19, 20}},
        {{1, 1, 2}, 1, 0, {10, 10, 19, 20}},
        {{1, 1, 2}, 1, 1, {10, 19, 10, 20}},
        {{2, 3}, 0, 0, {9, 20, 30}},
        {{0, 1}, 5, 1, {0, 10, 59}},
    };
    for (const Case& c : cases) {
        ObjRecord* head = nullptr;
        for (int l : c.layers) {
            ObjRecord* o = make("BOX", int16_t(l));
            gobj_append(&head, o);
        }
        ObjRecord* n = make("BOX", c.layer, "9");
        gobj_insert_by_layer(&head, n, c.after_first);
        EXPECT_EQ(layers_of(head), c.expect);
        // gobj_unlink moves head on to the next object and hands back the removed one, which is
        // what ends this loop.
        while (head)
            gobj_destroy(d, gobj_unlink(&head, head));
    }
}

TEST_F(GobjTest, SetLayerMovesAfterFirstOfLayer) {
    ObjRecord* a = make("BOX", 0, "1");
    ObjRecord* b = make("BOX", 2, "2");
    ObjRecord* c = make("BOX", 2, "3");
    ObjRecord* x = make("BOX", 0, "4");
    for (ObjRecord* o : {a, x, b, c})
        gobj_append(&d->objects, o);
    // x leaves layer 0 and lands directly behind b, the first object of layer 2, and not behind c:
    // 1, 22, 24, 23.
    gobj_set_layer(d, x, 2);
    EXPECT_EQ(layers_of(d->objects), (std::vector<int>{1, 22, 24, 23}));
}

TEST_F(GobjTest, FindByIdDescendsAndSkipsEmptyGroups) {
    ObjRecord* empty = make("COMPOSITE", 0, "#1");
    ObjRecord* group = make("COMPOSITE", 0, "#2");
    ObjRecord* member = make("BOX", 0, "#3");
    ObjRecord* after = make("BOX", 0, "#4");
    add_member(group, member);
    for (ObjRecord* o : {empty, group, after})
        gobj_append(&d->objects, o);
    // The empty group stands first in the list, so the search has to get past it to reach "#4".
    EXPECT_EQ(gobj_find_by_id(d->objects, "#4", 1), after);
    EXPECT_EQ(gobj_find_by_id(d->objects, "#3", 1), member);
    // With 0 as the last argument the search stays on the given level and does not enter groups.
    EXPECT_EQ(gobj_find_by_id(d->objects, "#3", 0), nullptr);
    EXPECT_EQ(gobj_find_by_id(d->objects, "#9", 1), nullptr);
}

TEST_F(GobjTest, FindByName) {
    ObjRecord* root = make("ROOT");
    ObjRecord* group = make("COMPOSITE");
    ObjRecord* m1 = make("BOX");
    ObjRecord* m2 = make("BOX");
    std::strcpy(root->name, "pump");
    std::strcpy(group->name, "pump");
    std::strcpy(m1->name, "valve");
    std::strcpy(m2->name, "valve2");
    add_member(group, m1);
    add_member(group, m2);
    gobj_append(&d->objects, root);
    gobj_append(&d->objects, group);
    EXPECT_EQ(gobj_find_member_by_name(root, "pump"), group); // the ROOT itself is skipped
    EXPECT_EQ(gobj_find_member_by_name(group, "valve2"), m2);
    // Names must match in full; a prefix is not enough.
    EXPECT_EQ(gobj_find_member_by_name(group, "valv"), nullptr);
    // A plain box has no members, and its own matching name does not count.
    EXPECT_EQ(gobj_find_member_by_name(m1, "valve"), nullptr);
    EXPECT_EQ(gobj_find_sibling_by_name(d, m1, "valve2"), m2);
    // Without a parent the siblings are the top-level objects. The ROOT bears the same name and
    // comes first but is passed over, and the object asked about may itself be the answer.
    EXPECT_EQ(gobj_find_sibling_by_name(d, group, "pump"), group);
}

TEST_F(GobjTest, CloneCopiesAttachedInOrderWithParents) {
    ObjRecord* owner = make("BOX", 0, "#5");
    ObjRecord* a1 = make("PAINT");
    ObjRecord* a2 = make("BAR");
    attach(owner, a1);
    attach(owner, a2);
    auto* box = static_cast<BoxData*>(gobj_data(owner));
    box->p[1] = {10, 20};
    owner->parent = a1; // any parent: the copy's own parent must be null
    ObjRecord* c = gobj_clone(d, owner);
    // a1 is attached to owner, so the parent set above forms a cycle. It is undone before the
    // ASSERT, which could leave the test early.
    owner->parent = nullptr;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(c->attached_count, 2);
    ASSERT_NE(c->first_attached, nullptr);
    EXPECT_EQ(gobj_type(c->first_attached), GT_PAINT);
    ASSERT_NE(c->first_attached->next, nullptr);
    EXPECT_EQ(gobj_type(c->first_attached->next), GT_BAR);
    EXPECT_EQ(c->first_attached->parent, c);
    EXPECT_EQ(c->first_attached->next->parent, c);
    EXPECT_NE(c->first_attached, a1);
    EXPECT_EQ(static_cast<BoxData*>(gobj_data(c))->p[1].y, 20);
    // Blocks are the copies' own.
    EXPECT_NE(gobj_anim_block(c->first_attached), gobj_anim_block(a1));
    gobj_destroy(d, c);
    gobj_destroy(d, owner);
}

TEST_F(GobjTest, CloneDeepCopiesGroupsTransformsAndPoints) {
    ObjRecord* group = make("COMPOSITE");
    ObjRecord* poly = make("POLYGON");
    auto* pd = static_cast<PolygonData*>(gobj_data(poly));
    PointBuf pb = {};
    ASSERT_EQ(gobj_points_reserve(&pb, 3), 0);
    pb.points[2] = {7, 8};
    // The polygon takes over the block that pb reserved, so pb is not freed separately.
    pd->points = pb.points;
    pd->count = 3;
    add_member(group, poly);
    GobjMatrix t = {};
    double rows[3][3] = {{0, 1, 0}, {-1, 0, 0}, {5, 6, 1}};
    // Only a carrier for the transform. Its rows point into a local array, so group must receive
    // its own copy for the later destroy to be valid.
    ObjRecord src_t = {};
    src_t.transform = &t;
    for (int i = 0; i < 3; i++)
        t.row[i] = rows[i];
    ASSERT_EQ(gobj_matrix_copy(group, &src_t), 0);
    ObjRecord* c = gobj_clone(d, group);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->transform, nullptr);
    EXPECT_NE(c->transform, group->transform);
    EXPECT_EQ(c->transform->row[2][1], 6.0);
    int16_t n = 0;
    ObjRecord* m = gobj_group_first(c, &n);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(n, 1);
    // The copied group must hold a new polygon whose parent is the copy; a shared member would be
    // destroyed twice below.
    EXPECT_NE(m, poly);
    EXPECT_EQ(m->parent, c);
    auto* md = static_cast<PolygonData*>(gobj_data(m));
    EXPECT_NE(md->points, pd->points);
    EXPECT_EQ(md->points[2].y, 8);
    gobj_destroy(d, c);
    gobj_destroy(d, group);
}

TEST_F(GobjTest, CloneFailsWholeWhenAnAttachedCopyFails) {
    // A partial copy must never be handed out: whatever was copied before
    // the failing part is destroyed (LeakSanitizer checks the blocks), and
    // the source is left as it was.  Tree: BOX owner with PAINT (which has a
    // TVR attached) and MESSAGE attached.
    struct Case {
        const char* refusing; // class whose copy of its class data fails
        int copies_destroyed; // message 2 sent to the copies made so far
    } cases[] = {
        {"BOX", 1},     // the owner's own data: only its block
        {"PAINT", 2},   // the first attached copy: it and the owner
        {"TVR", 3},     // two levels down: TVR copy, PAINT copy, owner copy
        {"MESSAGE", 4}, // the last one: every copy made so far and itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusing);
        ObjRecord* owner = make("BOX");
        ObjRecord* paint = make("PAINT");
        attach(owner, paint);
        ObjRecord* tvr = make("TVR");
        attach(paint, tvr);
        ObjRecord* message = make("MESSAGE");
        attach(owner, message);
        ObjRecord* by_class[] = {owner, paint, tvr, message};
        const char* names[] = {"BOX", "PAINT", "TVR", "MESSAGE"};
        for (int i = 0; i < 4; i++) {
            if (std::strcmp(names[i], c.refusing) == 0) {
                // The copy message goes to the source object, so the refusal is armed with the
                // source's address. Exactly one of the four objects refuses.
                refuse_obj = by_class[i];
            }
        }
        refuse_msg = GOM_COPY_DATA;
        sent.clear();
        EXPECT_EQ(gobj_clone(d, owner), nullptr);
        // Countable because copies inherit the recording procedure. For TVR the copies of owner,
        // PAINT and TVR exist when the refusal comes, which makes 3; MESSAGE has not been started.
        EXPECT_EQ(count_msg(GOM_DESTROY), c.copies_destroyed);
        for (const Sent& s : sent) {
            if (s.msg == GOM_DESTROY) {
                // Each destroy must have gone to a copy, never to one of the four source objects.
                EXPECT_TRUE(s.obj != owner && s.obj != paint && s.obj != tvr && s.obj != message);
            }
        }
        // Disarmed before the second clone, which would otherwise fail in the same way.
        refuse_msg = -1;
        refuse_obj = nullptr;
        // The source is untouched and still copies whole.
        EXPECT_EQ(owner->attached_count, 2);
        EXPECT_EQ(owner->first_attached, paint);
        EXPECT_EQ(paint->first_attached, tvr);
        EXPECT_NE(gobj_anim_block(paint), nullptr);
        ObjRecord* copy = gobj_clone(d, owner);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->attached_count, 2);
        gobj_destroy(d, copy);
        gobj_destroy(d, owner);
    }
}

TEST_F(GobjTest, DestroyFreesAttachedFirstThenSendsDestroy) {
    ObjRecord* owner = make("BOX");
    ObjRecord* a = make("PAINT");
    attach(owner, a);
    attach(a, make("TVR"));
    sent.clear();
    gobj_destroy(d, owner);
    ASSERT_EQ(count_msg(GOM_DESTROY), 3);
    // The owner is already freed here; only its address is compared. Being last shows that PAINT
    // and its TVR went before it.
    EXPECT_EQ(sent.back().obj, owner);
}

TEST_F(GobjTest, CreateAttachedCopiesOwner) {
    ObjRecord* owner = make("BOX", 0, "#77");
    owner->rect = {1, 2, 3, 4};
    owner->fill.colour = 5;
    ObjRecord* a = gobj_create_attached(d, owner, GT_MESSAGE);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->id, "#77");
    EXPECT_EQ(a->rect.y2, 4);
    EXPECT_EQ(a->fill.colour, 5u);
    EXPECT_EQ(a->parent, owner);
    // The new object knows its owner but is not in the owner's list. The caller has to link it, or
    // destroy it separately as below.
    EXPECT_EQ(owner->first_attached, nullptr);
    // A type number that cannot be created as an attached object yields null.
    EXPECT_EQ(gobj_create_attached(d, owner, 19), nullptr);
    gobj_destroy(d, a);
    gobj_destroy(d, owner);
}

TEST_F(GobjTest, WalkVisitsAttachedThenMembersDepthFirst) {
    ObjRecord* root = make("COMPOSITE", 0, "R");
    ObjRecord* ra = make("PAINT", 0, "a");
    ObjRecord* m1 = make("BOX", 0, "1");
    ObjRecord* m1a = make("BAR", 0, "b");
    ObjRecord* g = make("COMPOSITE", 0, "G");
    ObjRecord* g1 = make("BOX", 0, "2");
    ObjRecord* m3 = make("BOX", 0, "3");
    attach(root, ra);
    attach(m1, m1a);
    add_member(root, m1);
    add_member(root, g);
    add_member(g, g1);
    add_member(root, m3);
    std::string order;
    ObjRecord *mc = nullptr, *ac = nullptr;
    // Both cursors start as null and carry the position between calls, so they must be passed back
    // unchanged. The start object is not visited itself.
    while (ObjRecord* o = gobj_walk_next(root, &mc, &ac))
        order += o->id;
    EXPECT_EQ(order, "a1bG23");
    // Calling again after the end still gives null; the walk does not start over.
    EXPECT_EQ(gobj_walk_next(root, &mc, &ac), nullptr);
    order.clear();
    ObjRecord* cur = nullptr;
    // This walk leaves out attached objects, so "a" and "b" are missing from the order.
    while (ObjRecord* o = gobj_walk_members_next(root, &cur))
        order += o->id;
    EXPECT_EQ(order, "1G23");
    gobj_destroy(d, root);
}

TEST(GobjScale, FactorsAndCoordinates) {
    // Factors are 16.16 fixed point, new over old: 20/10 is 0x20000 and 1/3 is cut to 0x5555.
    // Signs are kept, so 2/-4 gives -0x8000. An old extent of 0 counts as 1, which avoids dividing
    // by zero.
    struct Case {
        int32_t old_e, new_e, factor;
    } factors[] = {
        {0, 5, 0x50000}, {10, 20, 0x20000}, {20, 10, 0x8000}, {3, 1, 0x5555}, {-4, 2, -0x8000}};
    for (const Case& c : factors)
        EXPECT_EQ(gobj_scale_factor(c.old_e, c.new_e), c.factor) << c.old_e << " " << c.new_e;
    // The result is o + (v - o) * f, rounded: 10 + 20 * 1.5 = 40, and 5 * 0.5 = 2.5 becomes 3.
    struct Coord {
        int32_t v, o, f, r;
    } coords[] = {
        {30, 10, 0x18000, 40}, {10, 10, 0x30000, 10}, {0, 10, 0x20000, -10}, {5, 0, 0x8000, 3}};
    for (const Coord& c : coords)
        EXPECT_EQ(gobj_scale_coord(c.v, c.o, c.f), c.r) << c.v;
}

TEST(GobjRect, Arithmetic) {
    ObjRect a = {0, 0, 10, 10}, b = {10, 10, 20, 20}, c = {11, 0, 12, 5};
    EXPECT_TRUE(gobj_rect_overlap(&a, &b)); // touching counts
    EXPECT_FALSE(gobj_rect_overlap(&a, &c));
    // Intersect and union write into their first argument, so they work on copies of a.
    ObjRect i = a;
    EXPECT_TRUE(gobj_rect_intersect(&i, &b));
    EXPECT_EQ(i.x1, 10);
    // Edges belong to the rectangle: two that touch at a corner intersect in the single point (10,
    // 10).
    EXPECT_EQ(i.x2, 10);
    i = a;
    EXPECT_FALSE(gobj_rect_intersect(&i, &c));
    ObjRect u = a;
    gobj_rect_union(&u, &b);
    EXPECT_EQ(u.x2, 20);
    EXPECT_EQ(u.y1, 0);
    GobjPoint edge = {10, 0}, out = {11, 0};
    EXPECT_TRUE(gobj_rect_has_point(&a, &edge));
    EXPECT_FALSE(gobj_rect_has_point(&a, &out));
    EXPECT_TRUE(gobj_rect_has_rect(&u, &a));
    EXPECT_FALSE(gobj_rect_has_rect(&a, &u));
    ObjRect n = {5, 9, 1, 2};
    gobj_rect_normalise(&n);
    EXPECT_EQ(n.x1, 1);
    EXPECT_EQ(n.y2, 9);
}

TEST(GobjPoints, Reserve) {
    struct Case {
        int16_t count, cap;
        int add;
        // 3 + 4 = 7 stays below 8, so nothing grows. 3 + 5 = 8 already reaches the capacity and
        // grows it to 16. 8 + 20 = 28 is more than one step of 8 provides, so the capacity becomes
        // exactly 28.
        int16_t expect_cap;
    } cases[] = {{3, 8, 4, 8}, {3, 8, 5, 16}, {0, 0, 1, 8}, {8, 8, 20, 28}};
    for (const Case& c : cases) {
        PointBuf b = {};
        if (c.cap) {
            ASSERT_EQ(gobj_points_reserve(&b, c.cap - 1), 0);
            b.capacity = c.cap;
        }
        // Set only after the first reserve, because reserve adds its request to the current count.
        b.count = c.count;
        if (b.points)
            b.points[0] = {42, 43};
        ASSERT_EQ(gobj_points_reserve(&b, c.add), 0);
        EXPECT_EQ(b.capacity, c.expect_cap) << c.count << "+" << c.add;
        // Growing must carry the existing points over into the new block.
        if (c.count) {
            EXPECT_EQ(b.points[0].y, 43);
        }
        gobj_mem_free(b.points);
    }
    PointBuf huge = {};
    // 0x7FF0 is 32752; 100 more makes 32852, above the 16-bit limit of 32767. The call has to
    // report failure.
    huge.capacity = 0x7FF0;
    huge.count = 0x7FF0;
    EXPECT_EQ(gobj_points_reserve(&huge, 100), 1); // past what an i16 count can hold
}

TEST_F(GobjTest, MoveToSamePlaceDoesNothing) {
    ObjRecord* root = make("ROOT");
    ObjRecord* box = make("BOX");
    box->rect = {10, 10, 20, 20};
    auto* bd = static_cast<BoxData*>(gobj_data(box));
    // The corner points agree with rect, so bounds worked out again from them after the move stay
    // consistent.
    bd->p[0] = {10, 10};
    bd->p[1] = {20, 20};
    bd->p[2] = {20, 10};
    bd->p[3] = {10, 20};
    gobj_append(&d->objects, root);
    gobj_append(&d->objects, box);
    d->flags |= DRW_F_PAINTED;
    sent.clear();
    // The target is an absolute position for the rectangle's first corner, which is already at
    // (10, 10).
    gobj_move(d, box, 10, 10);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(repaints.empty());
    gobj_move(d, box, 15, 12);
    ASSERT_EQ(count_msg(GOM_MOVE), 1);
    EXPECT_EQ(count_msg(GOM_BOUNDS), 1);
    // Old and new area overlap: their union is repainted once, grown by 2.
    ASSERT_EQ(repaints.size(), 1u);
    // The box moves from 10..20 to 15..25 in x; the union starts at 10, and the margin of 2 makes
    // it 8.
    EXPECT_EQ(repaints[0].x1, 8);
    EXPECT_EQ(repaint_modes[0], 0x1400); // the box overlaps the ROOT: refresh off-screen
    // With this flag set a move causes no repaint at all.
    d->flags |= DRW_F_DIRECT;
    repaints.clear();
    gobj_move(d, box, 0, 0);
    EXPECT_TRUE(repaints.empty());
}

// Holds a copy of the argument, because the one passed with the message need not outlive the call.
GobjResizeArg last_resize;

int resize_recorder(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg == GOM_RESIZE)
        last_resize = *static_cast<GobjResizeArg*>(arg);
    return recording_proc(d, o, msg, arg);
}

TEST_F(GobjTest, ResizeSendsFactorsAboutFirstCorner) {
    ObjRecord* box = make("BOX");
    // y1 lies above y2, so the stored height is -20. It shows that sizes are compared without sign
    // while the origin stays the corner (x1, y1) as stored.
    box->rect = {10, 30, 20, 10};
    box->proc = resize_recorder;
    gobj_resize(d, box, 10, 20); // unchanged size (extents taken as absolute values)
    EXPECT_EQ(count_msg(GOM_RESIZE), 0);
    gobj_resize(d, box, 20, 10);
    ASSERT_EQ(count_msg(GOM_RESIZE), 1);
    // Width 10 to 20 doubles and height 20 to 10 halves. The vertical factor is positive although
    // the stored extent is negative.
    EXPECT_EQ(last_resize.fx, 0x20000);
    EXPECT_EQ(last_resize.fy, 0x8000);
    EXPECT_EQ(last_resize.ox, 10);
    EXPECT_EQ(last_resize.oy, 30);
    gobj_destroy(d, box);
}

TEST_F(GobjTest, RotationRefusedOnceAnsweredYes) {
    ObjRecord* box = make("BOX", 0, "#1");
    // The attached BAR is what prevents the rotation; the next test rotates a box that has PAINT
    // and TSO attached.
    attach(box, make("BAR"));
    testhost_script("host_message_box_styled", 1211); // No
    gobj_rotate(d, box, 0, 0, 90);
    EXPECT_EQ(testhost_count("host_message_box_styled"), 1);
    EXPECT_EQ(count_msg(GOM_ROTATE), 0);
    // After "No" the box appears again on the next try; after "Yes" it stays away. Neither answer
    // lets the rotation through.
    testhost_script("host_message_box_styled", 1200); // Yes
    gobj_rotate(d, box, 0, 0, 90);
    EXPECT_EQ(testhost_count("host_message_box_styled"), 2);
    gobj_rotate(d, box, 0, 0, 90);
    EXPECT_EQ(testhost_count("host_message_box_styled"), 2); // no further box
    EXPECT_EQ(count_msg(GOM_ROTATE), 0);
    gobj_destroy(d, box);
}

TEST_F(GobjTest, RotationAllowedAndRefusalTextNamesMember) {
    ObjRecord* box = make("BOX", 0, "#1");
    attach(box, make("PAINT"));
    attach(box, make("TSO"));
    gobj_rotate(d, box, 5, 5, 90);
    EXPECT_EQ(count_msg(GOM_ROTATE), 1);
    EXPECT_EQ(testhost_count("host_message_box_styled"), 0);
    ObjRecord* group = make("COMPOSITE", 0, "#2");
    add_member(group, make("BOX", 0, "#3"));
    add_member(group, make("TEXT", 0, "#4"));
    EXPECT_EQ(gobj_can_rotate(group, group), 0);
    ASSERT_EQ(testhost_count("host_message_box_styled"), 1);
    std::string text = testhost_last("host_message_box_styled").args[0];
    // Searching backwards from position 0 tests for a prefix: the text must open with the group's
    // id and later name the TEXT member that blocks it.
    EXPECT_EQ(text.rfind("#2 ", 0), 0u);
    EXPECT_NE(text.find(" #4 "), std::string::npos);
    gobj_destroy(d, box);
    gobj_destroy(d, group);
}

TEST_F(GobjTest, CompactColoursCapsAt128AndMapsNearest) {
    ObjRecord* root = make("ROOT");
    gobj_append(&d->objects, root);
    root->fill.colour = 0xFFFFFF; // standard white: index 63
    root->fill.background = 0x000000;
    root->line.colour = 0x000000;
    // 60 boxes with new colours 0x010203 + i: 56 fit, 4 are mapped.
    for (int i = 0; i < 60; i++) {
        ObjRecord* b = make("BOX");
        // Gives 0x123400 to 0x12343B. New colours start at index 72, so the 56 up to 0x123437 fill
        // the table to 127 and the last four find no room.
        b->fill.colour = 0x123400u + uint32_t(i);
        b->fill.background = 0xFF0000; // standard index 0
        b->line.colour = 0x000000;
        gobj_append(&d->objects, b);
    }
    ObjRecord* text = make("TEXT");
    static_cast<TextBlock*>(gobj_data(text))->colour = 0x12343B; // already added (i = 59 mapped?)
    gobj_append(&d->objects, text);
    // Replaces the colour values in the objects by table indexes in place, and returns how many
    // uses had to take a nearest entry.
    int mapped = gobj_compact_colours(d);
    EXPECT_EQ(root->fill.colour, 63u);
    EXPECT_EQ(root->line.colour, 48);
    ObjRecord* b0 = root->next;
    EXPECT_EQ(b0->fill.colour, 72u);
    EXPECT_EQ(b0->fill.background, 0u);
    uint32_t max_index = 0;
    for (ObjRecord* o = root; o; o = o->next)
        max_index = std::max(max_index, o->fill.colour);
    EXPECT_LT(max_index, 128u);
    EXPECT_EQ(mapped, 5); // four boxes and the text colour did not fit
    // The last boxes map to the nearest entry: 0x123437 (index 127).
    ObjRecord* last = text->prev;
    EXPECT_EQ(last->fill.colour, 127u);
    // The finished table is kept in the ROOT's data, so the drawing needs a ROOT for its indexes
    // to be resolved.
    auto* rd = static_cast<RootData*>(gobj_data(root));
    EXPECT_EQ(rd->colour_count, 128);
    ASSERT_NE(rd->colours, nullptr);
    EXPECT_EQ(rd->colours[72], 0x123400u);
    EXPECT_EQ(d->version & 1, 1);
}

} // namespace
