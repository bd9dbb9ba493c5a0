// Tests of the Edit menu's Rotate, Snap, Align, Move to Front and Back and
// the Reshape mode, on the editor's open drawing through the command
// dispatch, its menu and the drawing window's mouse.
#include "tests/src/drafon/attr/dlg_attr_fixture.h"

#include <string>
#include <vector>

#include "base/host.h"
#include "src/drafon/shell/ed_arrange.h"
#include "src/drafon/shell/ed_clip.h"
#include "tests/platform/gdi/lsan_qt.h"

namespace {

// Builds small drawings, runs one arranging command at a time and compares rectangles, chain
// order, flags and the kind of the undo record. A test creates objects, selects them, queues the
// answers for a dialog or message box, and only then dispatches the command, since the box is
// answered while the command runs. Commands may put copies in place of the selected records, so
// tests keep identifiers and look the objects up again through now(). Members of a composite also
// need the member context that select_members sets. The Reshape tests continue with drag(), which
// feeds the mode through the window in device coordinates.
class EdArrange : public DlgAttrFixture {
protected:
    // The top-level objects after the ROOT, by identifier.
    std::vector<std::string> order() {
        // The order is that of the chain, which is also the stacking order: a later identifier
        // lies on top of an earlier one.
        std::vector<std::string> v;
        for (ObjRecord* o : linked())
            v.push_back(o->id);
        return v;
    }
    std::vector<std::string> members(ObjRecord* g) {
        std::vector<std::string> v;
        for (ObjRecord* m = gobj_group_first(g, nullptr); m; m = m->next)
            v.push_back(m->id);
        return v;
    }
    // The object standing in the drawing under id (commands replace the
    // selected objects by copies for their undo record).
    ObjRecord* now(const ObjRecord* o) { return gobj_find_by_id(drawing->objects, o->id, 1); }
    // Takes an identifier saved before the command, so no record that the command may have
    // replaced is read.
    ObjRecord* now(const std::string& id) {
        return gobj_find_by_id(drawing->objects, id.c_str(), 1);
    }
    // The questions the dialog driver was asked that begin with prefix.
    std::vector<std::string> asked(const std::string& prefix) const {
        // The prefix tells message boxes ("box") from dialogs ("dialog 1101"). An empty result
        // means that nothing of that kind was shown.
        std::vector<std::string> out;
        for (const std::string& q : hook.questions())
            if (q.compare(0, prefix.size(), prefix) == 0)
                out.push_back(q);
        return out;
    }
    bool item_enabled(int id) {
        // An item missing from the menu bar also gives false, so a test of graying should see the
        // same item enabled at another moment.
        QAction* a = action(ed_frame_window()->findChild<QMenuBar*>()->actions(), id);
        return a && a->isEnabled();
    }
    // The selection of members of composite g (the member context set).
    void select_members(ObjRecord* g, std::vector<ObjRecord*> objs) {
        // The context is the first member of the chain even when the selected member stands
        // further down. It is set after select(), so it describes the selection just made.
        select(objs);
        ctx->member_context = gobj_group_first(g, nullptr);
    }
    GobjPoint device(int32_t x, int32_t y) {
        // The conversion works in place on one point, here a local copy, so callers keep their
        // logical coordinates.
        GobjPoint p = {x, y};
        gdraw_lp_to_dp(drawing, &p, 1);
        return p;
    }
    // Drags through the window from logical point a to b.
    void drag(GobjPoint a, GobjPoint b) {
        // The held move through the midpoint gives the mode an intermediate position before the
        // final one. The events still waiting are processed at the end, so the caller checks the
        // finished drag.
        press(device(a.x, a.y));
        move_held(device((a.x + b.x) / 2, (a.y + b.y) / 2));
        move_held(device(b.x, b.y));
        release(device(b.x, b.y));
        gui_process_events(0);
    }
    static bool same(const ObjRect& a, const ObjRect& b) {
        return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
    }
};

// The argument is evaluated once, into a copy, so a lookup such as now(id)->rect may be passed.
// The four edges are checked separately and a failure shows every edge that is off.
#define EXPECT_RECT(r, X1, Y1, X2, Y2)                                                             \
    do {                                                                                           \
        const ObjRect got_ = (r);                                                                  \
        EXPECT_EQ(got_.x1, X1);                                                                    \
        EXPECT_EQ(got_.y1, Y1);                                                                    \
        EXPECT_EQ(got_.x2, X2);                                                                    \
        EXPECT_EQ(got_.y2, Y2);                                                                    \
    } while (0)

// ---- Rotate --------------------------------------------------------------------------

// The second quarter turn goes about the first rectangle's centre (10, 5),
// not about the centre of the turned rectangle (10, 4): 180 degrees about
// (10, 5) maps x to 20 - x and y to 10 - y.
TEST_F(EdArrange, EdRotateTwiceTurnsHalfAboutTheFirstCentre) {
    // The odd width matters: 21 / 2 gives 10, and the turned box, standing from y -6 to 15, has
    // its centre at 4 instead of 5. With an even width the two centres could coincide and the test
    // would prove nothing.
    ObjRecord* b = box(0, 0, 21, 10);
    const std::string id = b->id;
    select({b});
    ed_dispatch_command(ctx, 4138);
    ObjRecord* o = now(id);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->flags & GOBJ_F_ROT_CENTRE);
    EXPECT_EQ(o->rot_cx, 10);
    EXPECT_EQ(o->rot_cy, 5);
    EXPECT_EQ(o->rect.x2 - o->rect.x1, 10) << "a quarter turn";
    EXPECT_EQ(undo_kind(), UNDO_ROTATE);
    ed_dispatch_command(ctx, 4138);
    // x 0 and 21 become 20 and -1, and y 0 and 10 change places. A second turn about (10, 4) would
    // give 0, -1, 21, 9 instead.
    EXPECT_RECT(now(id)->rect, -1, 0, 20, 10);
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
    EXPECT_EQ(ctx->selection[0], now(id)) << "the selection holds the object in the drawing";
}

TEST_F(EdArrange, EdRotateRefusesACompositeHoldingATextNamingBoth) {
    ObjRecord* t = loose_text(0, 0, "abc");
    ObjRecord* g = composite({t});
    const std::string gid = g->id, tid = t->id; // named with the composite
    select({g});
    hook.answer_box(MBR_NO);
    ed_dispatch_command(ctx, 4138);
    std::vector<std::string> boxes = asked("box");
    ASSERT_EQ(boxes.size(), 1u);
    // The spaces around the identifiers keep a short one from matching the beginning of a longer
    // one.
    EXPECT_NE(boxes[0].find(gid + " "), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(" " + tid + " "), std::string::npos) << boxes[0];
    EXPECT_EQ(undo_kind(), 0) << "nothing rotatable: no undo record";
    EXPECT_FALSE(now(gid)->flags & GOBJ_F_ROT_CENTRE);
}

// With two refusals, No lets the second message come, Yes stops it; the
// rotatable box turns either way.
TEST_F(EdArrange, EdRotateYesStopsFurtherMessages) {
    for (int answer : {MBR_NO, MBR_OK}) {
        SCOPED_TRACE(answer);
        // Drops the questions of the first pass, so that the count below belongs to this answer
        // alone.
        hook.clear();
        ObjRecord* a = text(0, 0, "one");
        ObjRecord* b = text(0, 50, "two");
        ObjRecord* c = box(100, 100, 140, 120);
        const std::string cid = c->id;
        // The box stands between the two texts in the selection, so it has to turn even though a
        // refused object precedes it.
        select({a, c, b});
        hook.answer_box(answer);
        // Used only when the first answer lets the second message come; after MBR_OK it stays in
        // the queue.
        hook.answer_box(MBR_NO);
        ed_dispatch_command(ctx, 4138);
        EXPECT_EQ(asked("box").size(), answer == MBR_OK ? 1u : 2u);
        EXPECT_EQ(undo_kind(), UNDO_ROTATE);
        ObjRecord* turned = now(cid);
        // The box was 40 wide and 20 high; the quarter turn exchanges the two.
        EXPECT_EQ(turned->rect.x2 - turned->rect.x1, 20);
        EXPECT_EQ(turned->rect.y2 - turned->rect.y1, 40);
    }
}

// ---- Snap ----------------------------------------------------------------------------

// Grid 16 with 2 snap points: a step of 8; snapping is off in the fixture
// and is off again afterwards.  A text has no outline points.
TEST_F(EdArrange, EdSnapCmdMovesOutlinePointsOntoTheStepAndRecordsNothing) {
    ObjRecord* b = box(3, 5, 21, 13);
    ObjRecord* t = text(101, 203, "label");
    const ObjRect text_before = t->rect;
    select({b, t});
    ed_dispatch_command(ctx, 4128);
    // Each coordinate goes to the nearest multiple of 8: 3 to 0, 5 to 8, 21 to 24 and 13 to 16.
    // The points move singly, so the width grows from 18 to 24. Without an undo record b is still
    // the object in the drawing and is read directly.
    EXPECT_RECT(b->rect, 0, 8, 24, 16);
    EXPECT_TRUE(same(t->rect, text_before));
    EXPECT_EQ(undo_kind(), 0);
    EXPECT_FALSE(ctx->flags & ED_F_SNAP);
    // The selection's bounds join the snapped box with the unmoved text, so they must be computed
    // again after the points move.
    EXPECT_RECT(ctx->selection_rect, 0, 8, t->rect.x2, t->rect.y2);
}

// ---- Align ---------------------------------------------------------------------------

// The dialog's boxes (scripted on the real dialog) and the result on three
// boxes, or on the selection given.
struct AlignCase {
    const char* what;
    std::vector<int> checks;    // boxes of dialog 1101 checked before OK
    std::vector<ObjRect> boxes; // the selected boxes
    bool snap;                  // snapping on
    std::vector<ObjRect> want;  // their rectangles afterwards
};

TEST_F(EdArrange, EdAlignTable) {
    // Centres: the selection spans 0 to 31, so its centre is 15, and a box 5 wide starts at 15 - 2
    // = 13. Width: the second box grows to 120 and would pass 1024, so it is shifted to 904..1024.
    // Spacing: the boxes across total 300 in a span of 180, so each of the two gaps is -60 and the
    // middle box starts at 100 - 60 = 40. Down, (80 - 30) / 2 = 25 puts it at 35. The middle box
    // is the one between by position, though it is selected last.
    const AlignCase cases[] = {
        {"left edges, snapped to 8",
         {1490},
         {{13, 0, 33, 10}, {21, 20, 41, 30}, {30, 40, 50, 50}},
         true,
         {{16, 0, 36, 10}, {16, 20, 36, 30}, {16, 40, 36, 50}}},
        {"right edges unsnapped",
         {1491},
         {{13, 0, 33, 10}, {21, 20, 41, 30}, {30, 40, 50, 50}},
         false,
         {{30, 0, 50, 10}, {30, 20, 50, 30}, {30, 40, 50, 50}}},
        {"top edges (y upwards: the largest y2)",
         {1492},
         {{0, 0, 10, 10}, {20, 5, 30, 25}, {40, 12, 50, 20}},
         false,
         {{0, 15, 10, 25}, {20, 5, 30, 25}, {40, 17, 50, 25}}},
        {"bottom edges (the smallest y1)",
         {1493},
         {{0, 3, 10, 10}, {20, 5, 30, 25}, {40, 12, 50, 20}},
         false,
         {{0, 3, 10, 10}, {20, 3, 30, 23}, {40, 3, 50, 11}}},
        {"centres both ways by integer division",
         {1498, 1499},
         {{0, 0, 10, 10}, {0, 0, 5, 3}, {20, 20, 31, 31}},
         false,
         {{10, 10, 20, 20}, {13, 14, 18, 17}, {10, 10, 21, 21}}},
        {"as wide as the widest, pulled back inside the design width once",
         {1494},
         {{100, 0, 220, 10}, {980, 20, 1000, 30}},
         false,
         {{100, 0, 220, 10}, {904, 20, 1024, 30}}},
        {"as short as the shortest, about the own corner",
         {1501},
         {{0, 0, 10, 40}, {50, 50, 60, 60}},
         false,
         {{0, 0, 10, 10}, {50, 50, 60, 60}}},
        {"spaced across, wider than the selection: equal negative gaps",
         {1496},
         {{0, 0, 100, 10}, {80, 40, 180, 50}, {50, 20, 150, 30}},
         false,
         {{0, 0, 100, 10}, {80, 40, 180, 50}, {40, 20, 140, 30}}},
        {"spaced down, gap 25",
         {1497},
         {{0, 0, 10, 10}, {0, 70, 10, 80}, {0, 13, 10, 23}},
         false,
         {{0, 0, 10, 10}, {0, 70, 10, 80}, {0, 35, 10, 45}}},
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ObjRecord*> objs;
        std::vector<std::string> ids;
        for (const ObjRect& r : c.boxes) {
            objs.push_back(box(r.x1, r.y1, r.x2, r.y2));
            ids.push_back(objs.back()->id);
        }
        select(objs);
        // Snapping is on for this command only and is cleared right after it, so the unsnapped
        // cases do not inherit it.
        if (c.snap)
            ctx->flags |= ED_F_SNAP;
        std::vector<UiDlgAction> script;
        for (int k : c.checks)
            script.push_back(act(UiDlgAction::CHECK, k, 1));
        // The click on OK comes last because it ends the dialog; the boxes must be checked before
        // it.
        script.push_back(act(UiDlgAction::CLICK, 1200));
        hook.script_dialog(DLGA_ALIGN, script);
        ed_dispatch_command(ctx, 4131);
        ctx->flags &= ~ED_F_SNAP;
        EXPECT_EQ(undo_kind(), UNDO_ALIGN);
        for (size_t i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(i);
            const ObjRect& w = c.want[i];
            EXPECT_RECT(now(ids[i])->rect, w.x1, w.y1, w.x2, w.y2);
        }
        // The next case starts on an empty drawing.
        ed_sel_clear(ctx);
        // A record left from this case would let the next case's check for UNDO_ALIGN pass without
        // a new one.
        ed_undo_free_list(ctx, nullptr);
        // The ROOT heads the chain and stays; its successor is removed until none is left. The
        // object count is kept apart from the chain and is lowered by hand.
        while (ObjRecord* o = drawing->objects->next) {
            gobj_unlink(&drawing->objects, o);
            gobj_destroy(drawing, o);
            drawing->object_count--;
        }
    }
}

// The menu's Align with the real dialog: Left edges checked, OK.
TEST_F(EdArrange, EdAlignFromTheMenuAlignsThreeBoxesLeft) {
    ObjRecord* a = box(40, 0, 60, 10);
    ObjRecord* b = box(25, 20, 45, 30);
    ObjRecord* c = box(70, 40, 90, 50);
    // The leftmost box is the second one selected, so aligning to the first selected would give 40
    // and fail.
    select({a, b, c});
    hook.script_dialog(DLGA_ALIGN,
                       {act(UiDlgAction::CHECK, 1490, 1), act(UiDlgAction::CLICK, 1200)});
    trigger(4131);
    for (ObjRecord* o : {a, b, c})
        EXPECT_EQ(now(o)->rect.x1, 25) << o->id;
    EXPECT_EQ(asked("dialog 1101").size(), 1u);
    // Undo puts them back.
    trigger(4136);
    EXPECT_EQ(now(a)->rect.x1, 40);
    EXPECT_EQ(now(c)->rect.x1, 70);
}

TEST_F(EdArrange, EdAlignWithOneObjectOrCancelDoesNothing) {
    ObjRecord* a = box(40, 0, 60, 10);
    select({a});
    ed_dispatch_command(ctx, 4131);
    EXPECT_TRUE(asked("dialog").empty()) << "no dialog for one object";
    // With two objects the dialog does come. A box is checked before Cancel, so there is a choice
    // that must be discarded.
    ObjRecord* b = box(25, 20, 45, 30);
    select({a, b});
    hook.script_dialog(DLGA_ALIGN,
                       {act(UiDlgAction::CHECK, 1490, 1), act(UiDlgAction::CLICK, 1201)});
    ed_dispatch_command(ctx, 4131);
    EXPECT_EQ(undo_kind(), 0);
    EXPECT_EQ(now(a)->rect.x1, 40);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
}

// Members of a composite align inside it; the composite's bounds follow.
TEST_F(EdArrange, EdAlignMembersRecomputeTheComposite) {
    ObjRecord* a = box(10, 0, 30, 10);
    ObjRecord* b = box(50, 20, 70, 30);
    for (ObjRecord* o : {a, b}) {
        // box() links its object into the drawing. It has to leave the top-level chain, and the
        // count with it, before the composite takes it as a member.
        gobj_unlink(&drawing->objects, o);
        drawing->object_count--;
    }
    ObjRecord* g = composite({a, b});
    const std::string gid = g->id;
    select_members(g, {a, b});
    hook.script_dialog(DLGA_ALIGN,
                       {act(UiDlgAction::CHECK, 1491, 1), act(UiDlgAction::CLICK, 1200)});
    ed_dispatch_command(ctx, 4131);
    ObjRecord* g2 = now(gid);
    ASSERT_NE(g2, nullptr);
    // The first member moves from 10..30 to 50..70 under the second, so the composite's left edge
    // goes from 10 to 50.
    EXPECT_RECT(g2->rect, 50, 0, 70, 30);
}

// ---- Move to Front and Back ------------------------------------------------------------

TEST_F(EdArrange, EdOrderFrontPutsTheFirstSelectedOnTopBackKeepsOrder) {
    ObjRecord* a = box(0, 0, 10, 10);
    ObjRecord* b = box(0, 0, 10, 10);
    ObjRecord* c = box(0, 0, 10, 10);
    ObjRecord* x = box(0, 0, 10, 10);
    // The object in the higher layer stays last in the chain throughout: moving to front ends at
    // the top of the object's own layer.
    gobj_set_layer(drawing, x, 1);
    const std::string A = a->id, B = b->id, C = c->id, X = x->id;
    select({a, b});
    ed_dispatch_command(ctx, 4129);
    EXPECT_EQ(order(), (std::vector<std::string>{C, B, A, X})) << "A on top of B, below layer 1";
    EXPECT_EQ(undo_kind(), UNDO_MOVE_TO_TOP);
    // Selected through now(), since the first command may have put copies in place of a and b.
    select({now(A), now(B)});
    ed_dispatch_command(ctx, 4130);
    // The chain held B before A at this point; the result follows the order of selection, A then
    // B.
    EXPECT_EQ(order(), (std::vector<std::string>{A, B, C, X})) << "their order kept";
    EXPECT_EQ(undo_kind(), UNDO_MOVE_TO_BOTTOM);
    EXPECT_EQ(now(X)->layer, 1);
    EXPECT_EQ(now(A)->layer, 0);
    // Moving to the back inserts after the ROOT, which must remain the head of the chain.
    EXPECT_EQ(gobj_type(drawing->objects), GT_ROOT);
    // One Undo takes back only the move to back, so the order is that after the move to front and
    // not the original one.
    ed_dispatch_command(ctx, 4136);
    EXPECT_EQ(order(), (std::vector<std::string>{C, B, A, X})) << "Undo";
}

TEST_F(EdArrange, EdOrderMembersMoveInTheChain) {
    ObjRecord* m[3];
    std::string id[3];
    for (int i = 0; i < 3; ++i) {
        m[i] = box(10 * i, 0, 10 * i + 5, 5);
        gobj_unlink(&drawing->objects, m[i]);
        drawing->object_count--;
    }
    ObjRecord* g = composite({m[0], m[1], m[2]});
    for (int i = 0; i < 3; ++i)
        id[i] = m[i]->id; // the composite names its members anew
    const std::string gid = g->id;
    select_members(g, {m[0]});
    ed_dispatch_command(ctx, 4129);
    ObjRecord* g2 = now(gid);
    EXPECT_EQ(members(g2), (std::vector<std::string>{id[1], id[2], id[0]}));
    // The members must point to the composite now in the drawing, not to a record it replaced.
    for (ObjRecord* o = gobj_group_first(g2, nullptr); o; o = o->next)
        EXPECT_EQ(o->parent, g2);
    select_members(g2, {now(id[2])});
    ed_dispatch_command(ctx, 4130);
    // From 1, 2, 0 the member 2 goes to the head of the chain and the other two keep their order.
    EXPECT_EQ(members(now(gid)), (std::vector<std::string>{id[2], id[1], id[0]}));
}

TEST_F(EdArrange, EdOrderInAOneMemberCompositeDoesNothing) {
    ObjRecord* a = box(0, 0, 10, 10);
    gobj_unlink(&drawing->objects, a);
    drawing->object_count--;
    ObjRecord* g = composite({a});
    select_members(g, {a});
    ed_dispatch_command(ctx, 4129);
    ed_dispatch_command(ctx, 4130);
    // A single member has no other place to go, so neither command may leave a record that Undo
    // would then take back without effect.
    EXPECT_EQ(undo_kind(), 0);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
}

// ---- Reshape ---------------------------------------------------------------------------

TEST_F(EdArrange, EdReshapeDragsOnePointAndUndoPutsTheLastDragBack) {
    ObjRecord* b = box(100, 100, 300, 200);
    select({b});
    // Seen enabled first, so that the check after entering shows a change made by the mode.
    ASSERT_TRUE(item_enabled(4170));
    ed_dispatch_command(ctx, 4127);
    ASSERT_EQ(ctx->mode, ed_cmd_reshape);
    EXPECT_TRUE(b->flags & GOBJ_F_HIDDEN);
    // A box is reshaped by two opposite corners: point 0 is (100, 100) and point 1 is (300, 200).
    EXPECT_EQ(ctx->track.count, 2);
    EXPECT_EQ(ctx->track.tracking, 3);
    EXPECT_EQ(ctx->track.grabbed, 10);
    EXPECT_FALSE(item_enabled(4170)) << "the attribute items are grayed";
    EXPECT_FALSE(item_enabled(4136)) << "the undo item is grayed";

    drag({300, 200}, {400, 260});
    EXPECT_EQ(undo_kind(), UNDO_RESHAPE);
    // The undo item comes back with the first finished drag, while the mode is still running.
    EXPECT_TRUE(item_enabled(4136));
    EXPECT_EQ(ctx->track.points[1].x, 400);
    EXPECT_EQ(ctx->track.points[1].y, 260);
    EXPECT_EQ(ctx->track.points[0].x, 100) << "one point moves";
    drag({100, 100}, {60, 80});
    EXPECT_EQ(ctx->track.points[0].x, 60);

    // Undo leaves the mode (the points go to the object) and puts the
    // outline before the last drag back.
    ed_dispatch_command(ctx, 4136);
    ObjRecord* o = now(b);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->flags & GOBJ_F_HIDDEN);
    // The second drag, of point 0 to (60, 80), is taken back; the first, of point 1 to (400, 260),
    // remains.
    EXPECT_RECT(o->rect, 100, 100, 400, 260);
    EXPECT_NE(ctx->mode, ed_cmd_reshape);
}

TEST_F(EdArrange, EdReshapeLeavingShowsTheObjectWithItsNewBounds) {
    ObjRecord* b = box(100, 100, 300, 200);
    select({b});
    ed_dispatch_command(ctx, 4127);
    // A press away from every point moves nothing.
    drag({200, 150}, {250, 170});
    // (200, 150) is the middle of the box, far from both corners, so no point is grabbed and no
    // record is made.
    EXPECT_EQ(undo_kind(), 0);
    drag({100, 100}, {140, 120});
    ed_dispatch_command(ctx, 4121);
    EXPECT_FALSE(b->flags & GOBJ_F_HIDDEN);
    // During the mode the points are held in the tracker; leaving hands them to the object, whose
    // rectangle and the selection's are then computed from them.
    EXPECT_RECT(b->rect, 140, 120, 300, 200);
    EXPECT_RECT(ctx->selection_rect, 140, 120, 300, 200);
    EXPECT_EQ(ctx->track.tracking, 1) << "the Select mode's tracker";
    EXPECT_TRUE(item_enabled(4170));
    EXPECT_TRUE(drawing->window_flags & DRW_W_MODIFIED);
}

TEST_F(EdArrange, EdReshapeKeepsItsFeedbackAcrossAWindowRepaint) {
    ObjRecord* b = box(100, 100, 300, 200);
    select({b});
    ed_draw_selection_marks(ctx); // as the Select mode shows them
    ed_dispatch_command(ctx, 4127);
    // Cleared after entering, so that the check below shows whether the repaint alone marks the
    // drawing as modified.
    drawing->window_flags &= ~DRW_W_MODIFIED;
    const std::vector<uint32_t> before = pixels();
    // The drawing window's paint: 59 and 52 before, 55 after.
    ctx->mode(ctx, ED_MODE_SUSPEND);
    // Leaving after a suspend is temporary: the object stays hidden and the tracker is kept, so
    // that the resume can draw the same feedback over the repainted drawing.
    ctx->mode(ctx, ED_MODE_LEAVE);
    ed_repaint(ctx, drawing, nullptr);
    ctx->mode(ctx, ED_MODE_RESUME);
    EXPECT_TRUE(b->flags & GOBJ_F_HIDDEN);
    EXPECT_EQ(ctx->track.tracking, 3);
    EXPECT_FALSE(drawing->window_flags & DRW_W_MODIFIED);
    EXPECT_EQ(differing(before, pixels()), 0) << "outline and markers drawn again";
}

TEST_F(EdArrange, EdReshapeIsNotEnteredForAnObjectWithoutOutline) {
    ObjRecord* t = text(100, 100, "label");
    select({t});
    ed_dispatch_command(ctx, 4127);
    EXPECT_NE(ctx->mode, ed_cmd_reshape);
    EXPECT_FALSE(t->flags & GOBJ_F_HIDDEN);
    // Each box could be reshaped alone, so it is the number of selected objects that keeps the
    // mode out here.
    ObjRecord* a = box(0, 0, 10, 10);
    ObjRecord* b = box(20, 0, 30, 10);
    select({a, b});
    ed_dispatch_command(ctx, 4127);
    EXPECT_NE(ctx->mode, ed_cmd_reshape) << "two objects";
}

} // namespace
