// Tests of undo, the paste buffer and composites: every recorded kind put
// back by Undo (by identifiers, names, layers, links and the very records
// kept), Delete/Cut/Copy/Paste with their faults mended, Combine, Connect
// and Separate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/tvo.h"
#include "platform/gui/gui.h"
#include "src/drafon/dialogs/dlg_tmpl.h"
#include "src/drafon/dialogs/dlg_tvo.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/shell/ed_clip.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_compose.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_draw.h"
#include "src/drafon/shell/ed_cursor.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_track.h"
#include "src/drafon/ui/ed_ui.h"
#include "src/drafon/shell/ed_undo.h"

namespace {

class EdEdit : public ::testing::Test {
public:
    // Made anew for each test, as the test framework builds a new fixture object every time.
    // TearDown deletes it.
    EditorContext* ctx = new EditorContext{};
    EditorContext* saved = nullptr;
    DrawingRecord* d = nullptr;
    // Answers message boxes and dialogs from a script and keeps a list of what was asked, which
    // the tests read through questions().
    ScriptedUiDriver ui;
    int saved_depth = 1;

    // Builds a context and a drawing without any window. The global context and undo depth are
    // saved first, because the commands under test work through them and other tests need them
    // back.
    void SetUp() override {
        gui_init();
        ed_set_ui(&ui);
        msg_set_root(QV_SOURCE_DIR "/data");
        saved = ed_context;
        saved_depth = ed_undo_depth;
        ed_undo_depth = 1;
        ed_context = ctx;
        d = drw_new(nullptr);
        ASSERT_NE(d, nullptr);
        d->objects = gobj_create(d, "ROOT");
        // The ROOT counts as an object, so a drawing with nothing in it has a count of 1.
        d->object_count = 1;
        ctx->current = d;
        ed_sel_alloc(ctx, 64);
        ed_busy_cursor_reset();
    }
    void TearDown() override {
        // The undo records go first: they may hold objects of the drawing and an earlier paste
        // buffer, so the drawing has to be still there.
        ed_undo_free_list(ctx, nullptr);
        PasteBuffer* b = ed_paste_buffer(ctx);
        if (b) {
            // With the undo list gone, no record needs the buffer any more, so its count may be
            // set to zero before it is freed.
            b->use_count = 0;
            ed_free_paste_buffer(ctx, &b);
        }
        ed_context = saved;
        ed_undo_depth = saved_depth;
        drw_free(d);
        // The selection and the track points come from different allocators: paste_at takes the
        // points from calloc, so they go back through free.
        gobj_mem_free(ctx->selection);
        std::free(ctx->track.points);
        delete ctx;
        ed_set_ui(nullptr);
        msg_set_root(nullptr);
    }

    // A new named BOX (not linked).
    ObjRecord* fresh(int x = 0, int y = 0, int16_t layer = 0) {
        ObjRecord* o = gobj_create(d, "BOX");
        EXPECT_NE(o, nullptr);
        PointBuf pb{};
        // Opposite corners of a box 20 wide and 10 high; fresh(100, 0) runs from (100, 0) to (120,
        // 10).
        GobjPoint pts[2] = {{x, y}, {x + 20, y + 10}};
        pb.points = pts;
        pb.count = pb.capacity = 2;
        gobj_send(d, o, GOM_SET_POINTS, &pb);
        // The stored rectangle does not follow the points by itself. It is asked for again here,
        // since state() and the position checks read it.
        gobj_send(d, o, GOM_BOUNDS, &o->rect);
        o->layer = layer;
        ed_name_new_object(ctx, o, 1);
        return o;
    }
    // A top-level BOX appended to the list.
    ObjRecord* top(int x = 0, int y = 0, int16_t layer = 0) {
        ObjRecord* o = fresh(x, y, layer);
        // With 0 as the last argument the object goes behind those of its own layer, but still in
        // front of higher layers.
        gobj_insert_by_layer(&d->objects, o, 0);
        // The count is kept by hand next to the list. If the two disagreed, state() would add a
        // "!count" mark.
        d->object_count++;
        return o;
    }
    // A LINE from (x1, y1) to (x2, y2) at the top level.
    ObjRecord* line(int x1, int y1, int x2, int y2) {
        ObjRecord* o = gobj_create(d, "LINE");
        EXPECT_NE(o, nullptr);
        PointBuf pb{};
        GobjPoint pts[2] = {{x1, y1}, {x2, y2}};
        pb.points = pts;
        pb.count = pb.capacity = 2;
        gobj_send(d, o, GOM_SET_POINTS, &pb);
        gobj_send(d, o, GOM_BOUNDS, &o->rect);
        ed_name_new_object(ctx, o, 1);
        // A plain append, without regard to layers; the lines are all on the same one.
        gobj_append(&d->objects, o);
        d->object_count++;
        return o;
    }
    // A top-level COMPOSITE of n fresh boxes.
    ObjRecord* group(int n) {
        ObjRecord* g = gobj_create(d, "COMPOSITE");
        EXPECT_NE(g, nullptr);
        ed_name_new_object(ctx, g, 1);
        ObjRecord* prev = nullptr;
        ObjRecord* first = nullptr;
        for (int i = 0; i < n; ++i) {
            ObjRecord* m = fresh(10 * i, 0);
            // The members are chained by hand in both directions, because the composite takes over
            // a finished list through its first element.
            m->prev = prev;
            if (prev)
                prev->next = m;
            else
                first = m;
            prev = m;
        }
        ed_object_link_msg(ctx, g, first);
        // Comes after the members are linked, as a composite's bounds are made from them.
        gobj_send(d, g, GOM_BOUNDS, &g->rect);
        gobj_append(&d->objects, g);
        // Only the composite is counted. Its members do not add to object_count, which is why
        // separating four members later raises the count by three.
        d->object_count++;
        return g;
    }
    ObjRecord* member(ObjRecord* g, int i) {
        ObjRecord* m = gobj_group_first(g, nullptr);
        // Takes i steps from the first member, so 0 is the first one. The result is null if the
        // composite has fewer members.
        while (m && i--)
            m = m->next;
        return m;
    }
    void select(std::vector<ObjRecord*> objs) {
        // Makes room for at least 64 entries, and for more if the list is longer, before anything
        // is added.
        ed_sel_alloc(ctx, std::max<int>(64, static_cast<int>(objs.size())));
        for (ObjRecord* o : objs)
            ed_sel_add(ctx, o);
        ed_sel_bounds(ctx);
        ObjRecord* f = objs.empty() ? nullptr : objs[0];
        // For a selection inside a composite this must point to the first member of that
        // composite, and for top-level objects it is null. It is taken from the first object, so
        // all of objs should have the same parent.
        ctx->member_context = f && f->parent ? gobj_group_first(f->parent, nullptr) : nullptr;
    }

    // The drawing as text: each object "id/name/layer[members]", and the
    // links checked both ways on the way.
    std::string level(ObjRecord* first, ObjRecord* parent) {
        // A box on layer 0 at (100, 0) gives "id/name/0@100,0 ". Composites call the method again
        // for their members, with themselves as the expected parent. A broken link adds "!prev" or
        // "!parent" to the text, so it makes a comparison with an intact drawing fail.
        std::string s;
        ObjRecord* prev = nullptr;
        for (ObjRecord* o = first; o; o = o->next) {
            if (o->prev != prev)
                s += "!prev";
            if (o->parent != parent)
                s += "!parent";
            s += std::string(o->id) + "/" + o->name + "/" + std::to_string(o->layer);
            s += "@" + std::to_string(o->rect.x1) + "," + std::to_string(o->rect.y1);
            if (gobj_type(o) == GT_COMPOSITE) {
                int16_t n = 0;
                ObjRecord* m = gobj_group_first(o, &n);
                // The count kept by the composite is written next to the members really found, so
                // a wrong count changes the text even when the list is right.
                s += "[" + std::to_string(n) + ":" + level(m, o) + "]";
            }
            s += " ";
            prev = o;
        }
        return s;
    }
    std::string state() {
        int n = 0;
        // Counts the ROOT as well, since object_count includes it.
        for (ObjRecord* o = d->objects; o; o = o->next)
            ++n;
        std::string s = level(d->objects, nullptr);
        if (n != d->object_count)
            s += "!count" + std::to_string(d->object_count) + "/" + std::to_string(n);
        return s;
    }
    std::vector<ObjRecord*> tops() {
        std::vector<ObjRecord*> v;
        // Starts behind the first object, the ROOT, so index 0 is the first object a test has
        // added.
        for (ObjRecord* o = d->objects ? d->objects->next : nullptr; o; o = o->next)
            v.push_back(o);
        return v;
    }
    // Works on whatever the selection holds now. After an undo record has been made these are the
    // objects standing in the drawing, not the ones the test created.
    void move_selection(int dx, int dy) {
        int32_t off[2] = {dx, dy};
        for (int i = 0; i < ctx->selection_count; ++i) {
            ObjRecord* o = ctx->selection[i];
            gobj_send(d, o, GOM_MOVE, off);
            // Moving a member may change the size of the composite around it, so the bounds are
            // renewed at the top and not just for the object itself.
            ObjRecord* t = ed_top_ancestor(o);
            gobj_send(d, t, GOM_BOUNDS, &t->rect);
        }
    }
    // Places the paste buffer with its left-bottom corner at (x, y).
    void paste_at(int x, int y) {
        PasteBuffer* b = ed_paste_buffer(ctx);
        ASSERT_NE(b, nullptr);
        PointBuf& t = ctx->track;
        // Four points are needed: two for the target rectangle and two for the mouse position of
        // the drag.
        if (t.capacity < 4) {
            t.points = static_cast<GobjPoint*>(std::calloc(4, sizeof(GobjPoint)));
            t.capacity = 4;
        }
        const int w = b->rect.x2 - b->rect.x1, h = b->rect.y2 - b->rect.y1;
        // The rectangle keeps the buffer's size, so a buffer from (0, 0) to (70, 10) pasted at
        // (300, 0) covers (300, 0) to (370, 10).
        t.points[0] = {x, y};
        t.points[1] = {x + w, y + h};
        GobjPoint now{};
        ed_track_point(ctx, &now); // the release adds now - point 3
        // With the last drag point equal to the current one, the release adds an offset of zero
        // and the objects land exactly at (x, y).
        t.points[2] = t.points[3] = now;
        t.count = 2;
        // State 2 stands for a drag in progress, the state in which a release is taken.
        t.tracking = 2;
        ctx->selection_flags |= ED_SEL_PASTING;
        ed_cmd_paste(ctx, 44);
    }
};

// ---- Undo: one row per recorded kind --------------------------------------------

struct UndoRow {
    const char* name;
    bool member;                                  // select inside a composite
    // Gets the fixture as a parameter because the rows are plain data and the lambdas capture no
    // test object.
    std::function<void(EdEdit*, EditorContext*, DrawingRecord*)> command;
};

class EdUndoTable : public EdEdit {};

TEST_F(EdUndoTable, UndoPutsTheDrawingBackForEveryKind) {
    // Records and changes nothing, so the row checks that recording and undoing alone leave the
    // drawing as it was.
    auto rec = [](int kind) {
        return [kind](EdEdit*, EditorContext* c, DrawingRecord* dr) {
            // A failed ASSERT returns from this lambda only, and the loop then goes on to its own
            // checks.
            ASSERT_NE(ed_undo_record(c, dr, kind), 0) << kind;
        };
    };
    auto then_move = [](int kind) {
        return [kind](EdEdit* t, EditorContext* c, DrawingRecord* dr) {
            // The record must come before the change. It puts other objects into the selection to
            // be worked on and keeps the original ones, so the move has to read the selection
            // afterwards.
            ASSERT_NE(ed_undo_record(c, dr, kind), 0) << kind;
            t->move_selection(40, 7);
        };
    };
    // The animation kinds keep the first selected object's ancestor.
    auto first_moved = [](int kind) {
        return [kind](EdEdit* t, EditorContext* c, DrawingRecord* dr) {
            ASSERT_NE(ed_undo_record(c, dr, kind), 0) << kind;
            // Only the first selected object is changed, as nothing else is kept by these kinds
            // and undo could not put it back.
            int32_t off[2] = {40, 7};
            gobj_send(dr, c->selection[0], GOM_MOVE, off);
            (void)t;
        };
    };
    auto then_resize = [](EdEdit*, EditorContext* c, DrawingRecord* dr) {
        ASSERT_NE(ed_undo_record(c, dr, UNDO_STRETCH), 0);
        // Writes the rectangles directly, through the selection as it is after recording.
        for (int i = 0; i < c->selection_count; ++i)
            c->selection[i]->rect.x2 += 30;
    };
    const std::vector<UndoRow> rows = {
        {"cut", false, [](EdEdit*, EditorContext* c, DrawingRecord*) { ed_cmd_cut(c, 51); }},
        {"cut member", true, [](EdEdit*, EditorContext* c, DrawingRecord*) { ed_cmd_cut(c, 51); }},
        {"copy", false, [](EdEdit*, EditorContext* c, DrawingRecord*) { ed_cmd_copy(c, 51); }},
        {"copy member", true, [](EdEdit*, EditorContext* c, DrawingRecord*) { ed_cmd_copy(c, 51); }},
        {"paste", false,
         [](EdEdit* t, EditorContext* c, DrawingRecord* dr) {
             ed_cmd_copy(c, 51);
             // Drops the record of the copy, so that the one undo at the end of the row belongs to
             // the paste.
             ed_undo_free_list(c, nullptr);
             (void)dr;
             t->paste_at(300, 300);
         }},
        {"align", false, then_move(UNDO_ALIGN)},
        {"reshape", false,
         [](EdEdit*, EditorContext* c, DrawingRecord* dr) {
             // Recorded first, so the new points go to the object that stands in for the original,
             // not to the original itself.
             ASSERT_NE(ed_undo_record(c, dr, UNDO_RESHAPE), 0);
             PointBuf pb{};
             GobjPoint pts[2] = {{5, 5}, {70, 90}};
             pb.points = pts;
             pb.count = pb.capacity = 2;
             gobj_send(dr, c->selection[0], GOM_SET_POINTS, &pb);
             gobj_send(dr, c->selection[0], GOM_BOUNDS, &c->selection[0]->rect);
         }},
        {"combine", false, [](EdEdit*, EditorContext* c, DrawingRecord*) { ed_cmd_combine(c, 51); }},
        {"combine members", true, [](EdEdit*, EditorContext* c, DrawingRecord*) { ed_cmd_combine(c, 51); }},
        {"connect", false, [](EdEdit*, EditorContext* c, DrawingRecord*) { ed_cmd_connect(c, 51); }},
        {"separate", false,
         [](EdEdit* t, EditorContext* c, DrawingRecord*) {
             // The last top-level object is the composite that the loop adds after the boxes. It
             // replaces the loop's choice of two boxes, which could not be separated.
             t->select({t->tops().back()});
             ed_cmd_separate(c, 51);
         }},
        {"draw", false,
         [](EdEdit* t, EditorContext* c, DrawingRecord* dr) {
             // Here the change comes first: the new object is already linked and selected when the
             // record is made, and undo has to take it out again.
             ObjRecord* o = t->fresh(500, 500);
             gobj_append(&dr->objects, o);
             dr->object_count++;
             t->select({o});
             ed_undo_record(c, dr, UNDO_DRAW);
         }},
        {"object name", false,
         [](EdEdit*, EditorContext* c, DrawingRecord* dr) {
             // The name is written after the record, into the object that is now selected. Undo
             // brings the old name back by bringing back the old object.
             ed_undo_record(c, dr, UNDO_OBJECT_NAME);
             std::strcpy(c->selection[0]->name, "renamed");
         }},
        {"line style", false,
         [](EdEdit*, EditorContext* c, DrawingRecord* dr) {
             ed_undo_record(c, dr, UNDO_LINE_STYLE);
             LineRecord l = {3, 0, 9, 4};
             for (int i = 0; i < c->selection_count; ++i)
                 gobj_send(dr, c->selection[i], GOM_SET_LINE, &l);
         }},
        {"fill style member", true,
         [](EdEdit*, EditorContext* c, DrawingRecord* dr) {
             ed_undo_record(c, dr, UNDO_FILL_STYLE);
             FillRecord f = {1, 0, 7, 0};
             gobj_send(dr, c->selection[0], GOM_SET_FILL, &f);
         }},
        {"text attributes", false, rec(UNDO_TEXT_ATTRIBUTES)},
        {"viewport", false,
         [](EdEdit*, EditorContext* c, DrawingRecord* dr) {
             ed_undo_record(c, dr, UNDO_VIEWPORT);
             // The grid step belongs to the context and is not part of state(), so the loop
             // compares it separately.
             c->grid_step[0] = 99;
         }},
        {"move", false, then_move(UNDO_MOVE)},
        {"move member", true, then_move(UNDO_MOVE)},
        {"stretch", false, then_resize},
        {"animation member", true,
         [](EdEdit*, EditorContext* c, DrawingRecord* dr) {
             ed_undo_record(c, dr, UNDO_ANIMATION);
             std::strcpy(c->selection[0]->name, "animated");
         }},
        {"stretched move", false, then_move(UNDO_STRETCHED_MOVE)},
        {"delete", false, [](EdEdit*, EditorContext* c, DrawingRecord*) { ed_cmd_delete(c, 51); }},
        {"delete member", true, [](EdEdit*, EditorContext* c, DrawingRecord*) { ed_cmd_delete(c, 51); }},
        {"to top", false,
         [](EdEdit*, EditorContext* c, DrawingRecord* dr) {
             // Recorded while the objects are still in their old places, as undo must know where
             // to put them back.
             ed_undo_record(c, dr, UNDO_MOVE_TO_TOP);
             for (int i = 0; i < c->selection_count; ++i) {
                 gobj_unlink(&dr->objects, c->selection[i]);
                 gobj_append(&dr->objects, c->selection[i]);
             }
         }},
        {"to bottom", false,
         [](EdEdit*, EditorContext* c, DrawingRecord* dr) {
             ed_undo_record(c, dr, UNDO_MOVE_TO_BOTTOM);
             for (int i = 0; i < c->selection_count; ++i) {
                 gobj_unlink(&dr->objects, c->selection[i]);
                 // The last argument is 1 here, unlike in top(), and puts the object at the front
                 // of its layer instead of the end.
                 gobj_insert_by_layer(&dr->objects, c->selection[i], 1);
             }
         }},
        {"script animation", false, first_moved(UNDO_SCRIPT_ANIMATION)},
        {"rotate", false, then_move(UNDO_ROTATE)},
        {"pen animation", false, first_moved(UNDO_PEN_ANIMATION)},
        {"print animation", false, rec(UNDO_PRINT_ANIMATION)},
        {"beep animation", false, rec(UNDO_BEEP_ANIMATION)},
        {"key animation", false, rec(UNDO_KEY_ANIMATION)},
    };
    for (const UndoRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied before the drawing is closed, since the records of the previous row refer to its
        // objects.
        ed_undo_free_list(ctx, nullptr);
        drw_close(d);
        d->objects = gobj_create(d, "ROOT");
        d->object_count = 1;
        // Each row starts from the same number, so the objects it names do not depend on the rows
        // before it.
        d->last_object_number = 1000;
        ObjRecord* a = top(0, 0);
        ObjRecord* b = top(100, 0);
        ObjRecord* c = top(0, 100);
        ObjRecord* g = group(3);
        // Two of the three members are taken, so deleting or cutting them still leaves a composite
        // with one member.
        if (row.member)
            select({member(g, 0), member(g, 1)});
        else
            select({a, c});
        (void)b;
        const std::string before = state();
        // For a change inside a composite the whole composite is what the record keeps, otherwise
        // the selected box itself. This pointer is looked for after the undo.
        const ObjRecord* kept = row.member ? g : a;
        const int32_t step = ctx->grid_step[0];
        row.command(this, ctx, d);
        // Without this check a command that did nothing and recorded nothing would pass the
        // comparison of the two states.
        ASSERT_NE(ed_undo_head(d), nullptr) << "recorded";
        ed_undo(ctx, 51);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(ed_undo_head(d), nullptr);
        EXPECT_EQ(ctx->grid_step[0], step);
        // The very records are back (not equal copies).
        std::vector<ObjRecord*> now = tops();
        if (std::strcmp(row.name, "paste") != 0) { // the copy's objects sit in the buffer
            EXPECT_TRUE(std::find(now.begin(), now.end(), kept) != now.end());
        }
    }
}

TEST_F(EdUndoTable, KindsNeverRecordedAndUndoOffRecordNothing) {
    ObjRecord* a = top();
    select({a});
    // Numbers for which no record is made. The return value is 0 and the list stays empty.
    for (int kind : {0, 19, 20, 22, 31})
        EXPECT_EQ(ed_undo_record(ctx, d, kind), 0) << kind;
    EXPECT_EQ(ed_undo_head(d), nullptr);
    // A depth of zero switches undo off. Recording then gives 0 and leaves the selection alone, so
    // the commands change the original objects.
    ed_undo_depth = 0;
    EXPECT_EQ(ed_undo_record(ctx, d, UNDO_MOVE), 0);
    EXPECT_EQ(ctx->selection[0], a) << "undo off: commands work on the objects";
    ed_cmd_delete(ctx, 51);
    EXPECT_EQ(ed_undo_head(d), nullptr);
    // The object is gone although nothing was recorded: a missing record must not stop the delete.
    EXPECT_EQ(tops().size(), 0u);
}

TEST_F(EdUndoTable, TheListKeepsOneRecord) {
    ObjRecord* a = top();
    select({a});
    // The counter runs on from earlier tests, so only its increase says anything.
    const int discarded = ed_undo_discarded();
    ed_undo_record(ctx, d, UNDO_MOVE);
    ed_undo_record(ctx, d, UNDO_MOVE);
    ed_undo_record(ctx, d, UNDO_MOVE);
    EXPECT_EQ(d->undo_count, 1);
    EXPECT_EQ(ed_undo_head(d)->next, nullptr);
    // Three records with a depth of 1: the second pushes out the first and the third the second,
    // which makes two.
    EXPECT_EQ(ed_undo_discarded() - discarded, 2);
}

TEST_F(EdUndoTable, UndoOfAMoveBringsBackTheVeryObject) {
    ObjRecord* a = top(5, 5);
    std::strcpy(a->id, "#4711");
    select({a});
    ed_undo_record(ctx, d, UNDO_MOVE);
    ObjRecord* moved = ctx->selection[0];
    // Recording has put another object into the selection. The original is held by the undo record
    // from here on.
    ASSERT_NE(moved, a);
    move_selection(40, 0);
    EXPECT_EQ(tops()[0], moved);
    ed_undo(ctx, 51);
    ASSERT_EQ(tops().size(), 1u);
    EXPECT_EQ(tops()[0], a);
    // The original was not touched by the move, so it returns with its old position without
    // anything being calculated back.
    EXPECT_EQ(a->rect.x1, 5);
    EXPECT_EQ(ctx->selection[0], a);
}

// ---- Copy, Cut, Paste ----------------------------------------------------------------

class EdClip : public EdEdit {};

TEST_F(EdClip, UndoOfACopyBringsThePreviousBufferBack) {
    ObjRecord* a = top();
    ObjRecord* b = top(50, 0);
    select({a});
    ed_cmd_copy(ctx, 51);
    PasteBuffer* first = ed_paste_buffer(ctx);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->entries[0], a) << "the copied object sits in the buffer";
    EXPECT_NE(tops()[0], a) << "a copy stands in the drawing";
    select({b});
    ed_cmd_copy(ctx, 51);
    EXPECT_NE(ed_paste_buffer(ctx), first);
    // The record of the second copy holds on to the first buffer, because undo has to be able to
    // make it current again.
    EXPECT_EQ(first->use_count, 1);
    ed_undo(ctx, 51);
    EXPECT_EQ(ed_paste_buffer(ctx), first);
    // Once the buffer is current again the record's hold on it is given up.
    EXPECT_EQ(first->use_count, 0);
    // The second copy had moved b itself into the new buffer. Undo takes it out and puts it back
    // in its old second place.
    EXPECT_EQ(tops()[1], b);
}

TEST_F(EdClip, UndoOfACutRelinksBetweenTheOldNeighbours) {
    ObjRecord* a = top();
    ObjRecord* b = top(50, 0);
    ObjRecord* c = top(100, 0);
    ObjRecord* e = top(150, 0);
    const std::string before = state();
    // The two objects are neighbours, so one neighbour of each was cut as well. Undo has to join
    // them to each other again as well as to a and e.
    select({b, c});
    ed_cmd_cut(ctx, 51);
    EXPECT_EQ(tops(), (std::vector<ObjRecord*>{a, e}));
    ed_undo(ctx, 51);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(tops(), (std::vector<ObjRecord*>{a, b, c, e}));
}

// A discarded CUT/COPY record lets go of the buffer it kept alive: freed
// when nothing else keeps it.
TEST_F(EdClip, DiscardingACopyRecordReleasesTheBufferItKept) {
    ObjRecord* a = top();
    select({a});
    ed_cmd_copy(ctx, 51);
    PasteBuffer* first = ed_paste_buffer(ctx);
    // The object standing in the drawing is selected, since a itself sits in the buffer after the
    // first copy.
    select({tops()[0]});
    ed_cmd_copy(ctx, 51);
    // This one use is the hold of the second copy's record. The first copy's own record has
    // already been pushed out by the depth of 1.
    ASSERT_EQ(first->use_count, 1);
    const int discarded = ed_undo_discarded();
    ObjRecord* x = tops()[0];
    select({x});
    ed_undo_record(ctx, d, UNDO_MOVE); // discards the second COPY record
    EXPECT_EQ(ed_undo_discarded() - discarded, 1);
    // The first buffer is gone (LSan would report it otherwise); the
    // current one stays.
    EXPECT_NE(ed_paste_buffer(ctx), nullptr);
    EXPECT_NE(ed_paste_buffer(ctx), first);
}

class EdPaste : public EdEdit {};

TEST_F(EdPaste, TwoPastesMakeTwoIndependentSets) {
    ObjRecord* a = top();
    std::strcpy(a->name, "pump");
    ObjRecord* b = top(50, 0);
    std::strcpy(b->name, "valve");
    select({a, b});
    ed_cmd_copy(ctx, 51);
    // "pump" is taken at the top level; "valve" is freed by a rename.
    std::strcpy(tops()[1]->name, "other");
    paste_at(200, 0);
    paste_at(400, 0);
    std::vector<ObjRecord*> v = tops();
    // Two objects in the drawing and two from each paste. Indices 2 and 3 are the first paste, 4
    // and 5 the second.
    ASSERT_EQ(v.size(), 6u);
    std::vector<std::string> ids, names;
    for (ObjRecord* o : v) {
        ids.push_back(o->id);
        names.push_back(o->name);
    }
    for (size_t i = 0; i < ids.size(); ++i)
        for (size_t j = i + 1; j < ids.size(); ++j)
            EXPECT_NE(ids[i], ids[j]);
    EXPECT_NE(names[2], "pump") << "collision: renamed";
    EXPECT_EQ(names[3], "valve") << "no collision: kept";
    EXPECT_EQ(v[2]->rect.x1, 200);
    // The second paste starts from the unchanged buffer: its first object is at 400, not shifted
    // by the earlier paste to 200.
    EXPECT_EQ(v[4]->rect.x1, 400);
    // With something in the buffer the call returns a value other than 0, in contrast to the empty
    // buffer tested further down.
    EXPECT_NE(ed_cmd_paste(ctx, 51), 0);
}

TEST_F(EdPaste, OnLayerZeroThePastedObjectsLandAtTheEnd) {
    ObjRecord* a = top();
    top(50, 0);
    select({a});
    ed_cmd_copy(ctx, 51);
    paste_at(300, 0);
    EXPECT_EQ(tops().back()->rect.x1, 300);
}

// Undo of a paste removes exactly what was placed, not the end of the list
// (here a higher-layer object stands behind the pasted ones), also when a
// clone failed midway.
TEST_F(EdPaste, UndoRemovesExactlyThePlacedObjects) {
    // 0 lets all clones succeed, and 3 makes the third one fail.
    for (int fail : {0, 3}) {
        SCOPED_TRACE(fail);
        ed_undo_free_list(ctx, nullptr);
        drw_close(d);
        d->objects = gobj_create(d, "ROOT");
        d->object_count = 1;
        ObjRecord* a = top(0, 0);
        ObjRecord* b = top(30, 0);
        ObjRecord* c = top(60, 0);
        top(0, 200, 5);
        select({a, b, c});
        ed_cmd_copy(ctx, 51);
        // The paste must be the one thing left to undo, and the text below is taken after the
        // copy, from the state it has to return to.
        ed_undo_free_list(ctx, nullptr);
        const std::string before = state();
        ed_clip_fail_clone_at(fail);
        paste_at(300, 0);
        // Switched off again before the undo and the next turn of the loop.
        ed_clip_fail_clone_at(0);
        // Three boxes and the one on layer 5 make four. A full paste adds three, and with the
        // third clone failing just the first two are added.
        EXPECT_EQ(tops().size(), fail ? 6u : 7u);
        EXPECT_EQ(tops().back()->layer, 5) << "the pasted objects stand before layer 5";
        ed_undo(ctx, 51);
        EXPECT_EQ(state(), before);
    }
}

// Three template boxes, each with the variable TANK = T1, copied.
class EdPasteTemplate : public EdPaste {
protected:
    void SetUp() override {
        EdPaste::SetUp();
        // Needed before a paste can open the dialog, as its grid is a control of one of these
        // classes.
        ed_ctl_register_classes(); // the Template dialog's grid
        std::vector<ObjRecord*> objs = {top(0, 0), top(30, 0), top(60, 0)};
        for (ObjRecord* o : objs) {
            ObjRecord* tvo = dlg_new_tvo(ctx, o, 0);
            ASSERT_NE(tvo, nullptr);
            tvo_add(tvo, "TANK", "", "T1", 0);
        }
        select(objs);
        ed_cmd_copy(ctx, 51);
        // Removes the record of the copy, so a record found later can only come from the paste.
        ed_undo_free_list(ctx, nullptr);
    }
    // The results of the Template dialog's runs, in order.
    std::vector<std::string> template_runs() const {
        // Questions about other dialogs and message boxes do not start with this text and are
        // passed over. What follows the arrow is the result, which goes into the list.
        const std::string p = "dialog " + std::to_string(DLG_TMPL_TEMPLATE) + " -> ";
        std::vector<std::string> out;
        for (const std::string& q : ui.questions())
            if (q.compare(0, p.size(), p) == 0)
                out.push_back(q.substr(p.size()));
        return out;
    }
    static UiDlgAction click(int id) { return UiDlgAction{UiDlgAction::CLICK, id, -1, ""}; }
};

TEST_F(EdPasteTemplate, CancelInTheTemplateDialogRemovesWhatWasPlaced) {
    const std::string before = state();
    // One dialog comes up for each pasted template. The first is confirmed and the second
    // cancelled, and none is scripted for the third because it must not be reached.
    ui.script_dialog(DLG_TMPL_TEMPLATE, {click(DLG_ID_OK)});
    ui.script_dialog(DLG_TMPL_TEMPLATE, {click(DLG_ID_CANCEL)});
    paste_at(300, 0);
    EXPECT_EQ(template_runs(), (std::vector<std::string>{"1200", "1201"}))
        << "the third template is not placed";
    EXPECT_EQ(state(), before);
    // The cancelled paste takes the first, already confirmed object away too and leaves nothing to
    // undo.
    EXPECT_EQ(ed_undo_head(d), nullptr);
}

// The dialog of a pasted template records nothing of its own: the one
// record is the paste's, and undoing it removes all three.
TEST_F(EdPasteTemplate, ConfirmedTemplatesLeaveOnlyThePasteToUndo) {
    const std::string before = state();
    for (int i = 0; i < 3; ++i)
        ui.script_dialog(DLG_TMPL_TEMPLATE, {click(DLG_ID_OK)});
    paste_at(300, 0);
    EXPECT_EQ(template_runs(), (std::vector<std::string>{"1200", "1200", "1200"}));
    // The three boxes of SetUp and the three pasted ones.
    EXPECT_EQ(tops().size(), 6u);
    ASSERT_NE(ed_undo_head(d), nullptr);
    EXPECT_EQ(ed_undo_head(d)->kind, UNDO_PASTE);
    ed_undo(ctx, 51);
    EXPECT_EQ(state(), before);
}

TEST_F(EdPaste, AnEmptyBufferDoesNotBecomeTheMode) {
    // The returned 0 says that the command was not taken up as a mode.
    EXPECT_EQ(ed_cmd_paste(ctx, 51), 0);
}

// ---- Delete ---------------------------------------------------------------------------

TEST_F(EdClip, DeletingMembersKeepsTheCompositeOrRefuses) {
    ObjRecord* g = group(3);
    select({member(g, 0), member(g, 1)});
    ed_cmd_delete(ctx, 51);
    // The composite is looked up again in the drawing, since the undo record now holds the
    // original g.
    std::vector<ObjRecord*> v = tops();
    ASSERT_EQ(v.size(), 1u);
    int16_t n = 0;
    gobj_group_first(v[0], &n);
    EXPECT_EQ(n, 1);
    // The selected members no longer exist in the drawing, so the selection falls back to the
    // composite they were in.
    EXPECT_EQ(ctx->selection_count, 1);
    EXPECT_EQ(ctx->selection[0], v[0]);

    // Brings g itself back, which is why its members can be reached through the old pointer again.
    ed_undo(ctx, 51);
    const std::string before = state();
    const size_t boxes = ui.questions().size();
    // All three members this time. This would leave an empty composite, so the command refuses,
    // shows one message box and changes nothing.
    select({member(g, 0), member(g, 1), member(g, 2)});
    ed_cmd_delete(ctx, 51);
    EXPECT_EQ(state(), before);
    ASSERT_EQ(ui.questions().size(), boxes + 1);
    EXPECT_NE(ui.questions().back().find(msg_lookup("COMPDEL")), std::string::npos)
        << ui.questions().back();
}

// ---- Composites ---------------------------------------------------------------------

class EdCompose : public EdEdit {};

TEST_F(EdCompose, CombineOfOneObjectDoesNothing) {
    ObjRecord* a = top();
    select({a});
    const std::string before = state();
    ed_cmd_combine(ctx, 51);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(ed_undo_head(d), nullptr);
}

// Three lines drawn in every direction come out end to start from the
// corner nearest the selection's left-bottom.
TEST_F(EdCompose, ConnectOrdersAndTurnsTheParts) {
    struct Seg { int x1, y1, x2, y2; };
    // The same path (0, 0), (10, 0), (10, 10), (20, 10) three times: in order, with each line
    // reversed, and with the order mixed and two lines reversed.
    const Seg segs[3][3] = {
        {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 20, 10}},
        {{10, 0, 0, 0}, {10, 10, 10, 0}, {20, 10, 10, 10}},
        {{20, 10, 10, 10}, {0, 0, 10, 0}, {10, 10, 10, 0}},
    };
    for (const auto& set : segs) {
        ed_undo_free_list(ctx, nullptr);
        drw_close(d);
        d->objects = gobj_create(d, "ROOT");
        d->object_count = 1;
        std::vector<ObjRecord*> ls;
        for (const Seg& s : set)
            ls.push_back(line(s.x1, s.y1, s.x2, s.y2));
        select(ls);
        ed_cmd_connect(ctx, 51);
        std::vector<ObjRecord*> v = tops();
        ASSERT_EQ(v.size(), 1u);
        // Holds the point where the next part must begin. Each part has to start where the last
        // one ended, and the first at (0, 0), so both a wrong order and an unturned line are
        // noticed.
        int32_t at[2] = {0, 0};
        int k = 0;
        for (ObjRecord* m = gobj_group_first(v[0], nullptr); m; m = m->next, ++k) {
            GobjPoint p[2] = {};
            gobj_send(d, m, GOM_END_POINTS, p);
            EXPECT_EQ(p[0].x, at[0]) << k;
            EXPECT_EQ(p[0].y, at[1]) << k;
            at[0] = p[1].x;
            at[1] = p[1].y;
        }
        // Makes sure the loop really saw all three parts; with an empty composite its checks would
        // not have run at all.
        EXPECT_EQ(k, 3);
        EXPECT_EQ(at[0], 20);
        EXPECT_EQ(at[1], 10);
    }
}

TEST_F(EdCompose, CombiningMembersLeavesTheNewCompositeFirst) {
    ObjRecord* g = group(5);
    ObjRecord* m3 = member(g, 3);
    ObjRecord* m4 = member(g, 4);
    select({member(g, 0), member(g, 1), member(g, 2)});
    ed_cmd_combine(ctx, 51);
    int16_t n = 0;
    ObjRecord* first = gobj_group_first(g, &n);
    // Three of the five members became one, which leaves the new composite, m3 and m4.
    EXPECT_EQ(n, 3);
    ASSERT_EQ(gobj_type(first), GT_COMPOSITE);
    EXPECT_EQ(first->next, m3);
    EXPECT_EQ(m3->next, m4);
    int16_t inner = 0;
    gobj_group_first(first, &inner);
    EXPECT_EQ(inner, 3);
}

TEST_F(EdCompose, TooManyObjectsWithUndoOnAreRefused) {
    ed_sel_alloc(ctx, ED_COMBINE_MAX + 1);
    // The comparison includes ED_COMBINE_MAX itself, so there is one object more than allowed.
    for (int i = 0; i <= ED_COMBINE_MAX; ++i)
        ed_sel_add(ctx, top(i, 0));
    ed_sel_bounds(ctx);
    const size_t boxes = ui.questions().size();
    const int32_t count = d->object_count;
    ed_cmd_combine(ctx, 51);
    // Together with the single message box this shows that the refusal comes before anything is
    // changed.
    EXPECT_EQ(d->object_count, count);
    ASSERT_EQ(ui.questions().size(), boxes + 1);
    EXPECT_NE(ui.questions().back().find(msg_lookup("COMBERR")), std::string::npos);
}

// The composite and its table come before the record: a table that cannot
// be made records nothing and leaves no composite behind.
TEST_F(EdCompose, AFailedTableRecordsNothing) {
    ObjRecord* a = top();
    ObjRecord* b = top(40, 0);
    select({a});
    // Leaves a record in the list on purpose. With a depth of 1, a combine that recorded before
    // failing would push it out, and the last check would notice.
    ed_undo_record(ctx, d, UNDO_MOVE);
    UndoRecord* earlier = ed_undo_head(d);
    select({tops()[0], b});
    const std::string before = state();
    ed_compose_fail_table(1);
    ed_cmd_combine(ctx, 51);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(ed_undo_head(d), earlier);
}

TEST_F(EdCompose, UndoOfCombinePutsThePartsBackInPlace) {
    ObjRecord* a = top(0, 0);
    ObjRecord* b = top(40, 0);
    ObjRecord* c = top(80, 0);
    ObjRecord* e = top(120, 0);
    const std::string before = state();
    // Selected against the drawing order and with b in between, so undo cannot simply put the
    // parts back side by side or in the order of selection.
    select({c, a});
    ed_cmd_combine(ctx, 51);
    // Two of the four objects are replaced by one composite.
    EXPECT_EQ(tops().size(), 3u);
    ed_undo(ctx, 51);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(tops(), (std::vector<ObjRecord*>{a, b, c, e}));
    EXPECT_EQ(ctx->selection_count, 2);
}

class EdSeparate : public EdEdit {};

TEST_F(EdSeparate, AClashingNameAsksAndIsRenamed) {
    ObjRecord* g = group(2);
    std::strcpy(g->name, "grp");
    ObjRecord* other = top(300, 0);
    std::strcpy(member(g, 0)->name, "h1001");
    std::strcpy(member(g, 0)->id, "#1001");
    // The clash: this top-level object has the name that the composite's first member would bring
    // to the top level.
    std::strcpy(other->name, "h1001");
    // The answer has to be in the script before the command asks its question.
    ui.add_line("box Cancel");
    select({g});
    ed_cmd_separate(ctx, 51);
    EXPECT_EQ(tops().size(), 2u) << "Cancel keeps the composite";

    ui.add_line("box OK");
    select({g});
    ed_cmd_separate(ctx, 51);
    std::vector<ObjRecord*> v = tops();
    // The composite is gone and its two members stand next to the other object.
    ASSERT_EQ(v.size(), 3u);
    std::vector<std::string> names;
    for (ObjRecord* o : v)
        names.push_back(o->name);
    // The member could not keep "h1001" and is expected under a new name that still has the same
    // number.
    EXPECT_NE(std::find(names.begin(), names.end(), "j1001"), names.end());
    EXPECT_NE(ui.questions().back().find(msg_lookup("SEPARATEM")), std::string::npos);
}

TEST_F(EdSeparate, FourMembersRaiseTheCountByThree) {
    ObjRecord* g = group(4);
    const int32_t count = d->object_count;
    const std::string before = state();
    select({g});
    ed_cmd_separate(ctx, 51);
    // One composite goes and four members come, so the count rises by 4 - 1.
    EXPECT_EQ(d->object_count, count + 3);
    EXPECT_EQ(ctx->selection_count, 4);
    ed_undo(ctx, 51);
    EXPECT_EQ(state(), before);
    // Undo returns the original composite record, in its old place at the end.
    EXPECT_EQ(tops().back(), g);
}

TEST_F(EdSeparate, InsideACompositeTheMembersGoToTheEnd) {
    ObjRecord* g = group(3);
    // Combine the first two members, then separate the new one again.
    ObjRecord* m2 = member(g, 2);
    select({member(g, 0), member(g, 1)});
    ed_cmd_combine(ctx, 51);
    ObjRecord* inner = gobj_group_first(g, nullptr);
    ASSERT_EQ(gobj_type(inner), GT_COMPOSITE);
    // The identifiers are kept as text, so the check after the separation does not rely on the
    // same records still being there.
    const std::string i0 = member(inner, 0)->id;
    const std::string i1 = member(inner, 1)->id;
    select({inner});
    ed_cmd_separate(ctx, 51);
    int16_t n = 0;
    ObjRecord* f = gobj_group_first(g, &n);
    EXPECT_EQ(n, 3);
    // m2 moves up to the front because the separated members are put behind it, not back into the
    // place of the inner composite.
    EXPECT_EQ(f, m2);
    ASSERT_NE(m2->next, nullptr);
    EXPECT_EQ(m2->next->id, i0);
    ASSERT_NE(m2->next->next, nullptr);
    EXPECT_EQ(m2->next->next->id, i1);
    // The context pointed to a list whose first member has changed, so it has to follow to the new
    // first one.
    EXPECT_EQ(ctx->member_context, f);
    ed_undo(ctx, 51);
    EXPECT_EQ(gobj_group_first(g, &n), inner) << "the kept composite is back";
    // Only the separation is undone, not the combine before it: the inner composite and m2 remain.
    EXPECT_EQ(n, 2);
}

} // namespace

// The ROOT's own records (print, beep, key): a changed, a deleted and an
// added record each come back as they were, the very record in the ROOT's
// attached list, the count and the ROOT's animated flag with them.
TEST_F(EdUndoTable, TheRootsAttachedRecordsComeBack) {
    ObjRecord* root = d->objects;
    // Does what belongs together when a record is hung on the ROOT: parent, list, count and flag.
    // The undo under test has to put all of these back.
    auto attach = [&](ObjRecord* rec) {
        rec->parent = root;
        gobj_insert_by_layer(&root->first_attached, rec, 0);
        root->attached_count++;
        root->flags |= GOBJ_F_DYNAMIC;
    };
    auto attached = [&] {
        std::vector<ObjRecord*> v;
        for (ObjRecord* a = root->first_attached; a; a = a->next)
            v.push_back(a);
        return v;
    };
    enum Change { CHANGED, DELETED, ADDED };
    for (Change change : {CHANGED, DELETED, ADDED}) {
        SCOPED_TRACE(change);
        ed_undo_free_list(ctx, nullptr);
        // Clears what the previous change left behind. Each record is taken out of the list before
        // it is destroyed, so the next read of the head is valid.
        while (ObjRecord* a = root->first_attached) {
            gobj_unlink(&root->first_attached, a);
            gobj_destroy(d, a);
        }
        root->attached_count = 0;
        root->flags &= ~GOBJ_F_DYNAMIC;
        ObjRecord* print = nullptr;
        if (change != ADDED) {
            print = gobj_create(d, "RTGPRINT");
            ASSERT_NE(print, nullptr);
            attach(print);
        }
        const std::vector<ObjRecord*> before = attached();
        const int16_t count = root->attached_count;
        // Only this one flag is compared, as the test does not set any other on the ROOT.
        const uint32_t flags = root->flags & GOBJ_F_DYNAMIC;

        // For this kind the returned record is the start of an UndoRootAnim. The cast gives access
        // to the kept original (holder) and to the working copy the dialog would edit.
        auto* a = reinterpret_cast<UndoRootAnim*>(ed_undo_record(ctx, d, UNDO_PRINT_ANIMATION));
        ASSERT_NE(a, nullptr);
        // For ADDED there was nothing before, so there is nothing to hold and undo has to end with
        // an empty list.
        ASSERT_EQ(a->holder != nullptr, change != ADDED) << "the record keeps what was there";
        if (change == CHANGED) {
            ASSERT_NE(a->copy, nullptr);
            a->copy->layer = 3; // the dialog edits the working copy
        } else if (change == DELETED) {
            gobj_unlink(&root->first_attached, a->copy);
            gobj_destroy(d, a->copy);
            // The pointer must not outlive the destroyed record. Null tells the undo that there is
            // no copy to take out of the list.
            a->copy = nullptr;
            root->attached_count--;
            root->flags &= ~GOBJ_F_DYNAMIC;
        } else {
            ObjRecord* added = gobj_create(d, "RTGPRINT");
            ASSERT_NE(added, nullptr);
            attach(added);
            // Makes the new record known to the undo, which has to remove it again.
            a->copy = added;
        }
        ed_undo(ctx, 51);
        EXPECT_EQ(ed_undo_head(d), nullptr);
        EXPECT_EQ(attached(), before) << "the very records, in their places";
        EXPECT_EQ(root->attached_count, count);
        EXPECT_EQ(root->flags & GOBJ_F_DYNAMIC, flags);
        if (print) {
            EXPECT_EQ(print->parent, root);
            // The copy was given layer 3 in the CHANGED case. Finding 0 shows that the original
            // came back and that the edit never reached it.
            EXPECT_EQ(print->layer, 0);
        }
    }
}
