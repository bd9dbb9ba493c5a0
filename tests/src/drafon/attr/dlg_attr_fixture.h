// dlg_attr_fixture: the editor with one open drawing, objects to select,
// and a UI driver that lets a test act on a running dialog's real widgets
// (QTest) before the scripted actions of that run.
#pragma once

#include "tests/src/drafon/shell/ed_view_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QListWidget>
#include <QMenuBar>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/mem.h"
#include "graphics/gobj_data.h"
#include "graphics/text.h"
#include "src/drafon/dialogs/dlg_attr.h"
#include "src/drafon/ui/controls/ctl.h"
#include "src/drafon/ui/controls/ctl_sample.h"
#include "src/drafon/shell/ed_draw.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_sel.h"

// A scripted driver whose next dialog run first calls a test's function
// with the running dialog (inside its loop), then performs the script.
class DlgHookDriver : public ScriptedUiDriver {
public:
    std::function<void(DlgRecord*)> next;
    void run_dialog(DlgRecord* dlg, QEventLoop* loop) override {
        if (next) {
            auto f = next;
            next = nullptr;
            QTimer::singleShot(0, loop, [f, dlg] { f(dlg); });
        }
        ScriptedUiDriver::run_dialog(dlg, loop);
    }
};

class DlgAttrFixture : public EdOpenDrawing {
protected:
    DlgHookDriver hook;

    void SetUp() override {
        EdOpenDrawing::SetUp();
        if (HasFatalFailure())
            return;
        ed_set_ui(&hook);
        ed_menu_after_open(ctx);
        ed_dispatch_command(ctx, 4121);
    }
    void TearDown() override {
        ed_set_ui(&ui);
        EdOpenDrawing::TearDown();
    }

    // A top-level BOX over the logical rectangle, named.
    ObjRecord* box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        ObjRecord* o = gobj_create(drawing, "BOX");
        EXPECT_NE(o, nullptr);
        PointBuf pb{};
        EXPECT_EQ(gobj_points_reserve(&pb, 2), 0);
        pb.points[0] = {x1, y1};
        pb.points[1] = {x2, y2};
        pb.count = 2;
        gobj_send(drawing, o, GOM_SET_POINTS, &pb);
        gobj_mem_free(pb.points);
        ed_name_new_object(ctx, o, 1);
        gobj_append(&drawing->objects, o);
        drawing->object_count++;
        gobj_send(drawing, o, GOM_BOUNDS, &o->rect);
        return o;
    }
    // A TEXT anchored at (x, y) holding text, not linked.
    ObjRecord* loose_text(int32_t x, int32_t y, const char* text) {
        ObjRecord* o = gobj_create(drawing, "TEXT");
        EXPECT_NE(o, nullptr);
        GobjPoint at = {x, y};
        GobjQuery q = {TEXT_SC_ANCHOR, (int16_t)sizeof at, &at};
        gobj_send(drawing, o, GOM_SET, &q);
        TextFontRecord font{};
        std::strcpy(font.face, ctx->face);
        font.height = 16;
        font.mean_width = 6;
        q = {TEXT_SC_FONT, (int16_t)sizeof font, &font};
        gobj_send(drawing, o, GOM_SET, &q);
        q = {TEXT_SC_TEXT, (int16_t)std::strlen(text), const_cast<char*>(text)};
        gobj_send(drawing, o, GOM_SET, &q);
        ed_name_new_object(ctx, o, 1);
        gobj_send(drawing, o, GOM_PREPARE, nullptr);
        gobj_send(drawing, o, GOM_BOUNDS, &o->rect);
        return o;
    }
    ObjRecord* text(int32_t x, int32_t y, const char* t) {
        ObjRecord* o = loose_text(x, y, t);
        gobj_append(&drawing->objects, o);
        drawing->object_count++;
        return o;
    }
    // A top-level COMPOSITE of the loose objects given.
    ObjRecord* composite(std::vector<ObjRecord*> members) {
        ObjRecord* g = gobj_create(drawing, "COMPOSITE");
        EXPECT_NE(g, nullptr);
        for (size_t i = 0; i < members.size(); ++i) {
            members[i]->parent = g;
            members[i]->prev = i ? members[i - 1] : nullptr;
            members[i]->next = i + 1 < members.size() ? members[i + 1] : nullptr;
        }
        GobjQuery q = {0x500, 0, members.empty() ? nullptr : members[0]};
        gobj_send(drawing, g, GOM_SET, &q);
        ed_name_new_object(ctx, g, 1);
        gobj_append(&drawing->objects, g);
        drawing->object_count++;
        gobj_send(drawing, g, GOM_BOUNDS, &g->rect);
        return g;
    }
    // Gives obj an input-text animation (object flag 4 as a read sets it).
    void animate(ObjRecord* obj) {
        ObjRecord* a = gobj_create_attached(drawing, obj, GT_TINPUT);
        ASSERT_NE(a, nullptr);
        gobj_append(&obj->first_attached, a);
        obj->attached_count++;
        obj->flags |= GOBJ_F_SOLID_FILL;
    }
    void select(std::vector<ObjRecord*> objs) {
        ed_sel_alloc(ctx, (int)objs.size() + 1);
        for (ObjRecord* o : objs)
            ed_sel_add(ctx, o);
        if (!objs.empty())
            ed_sel_bounds(ctx);
        ed_menu_update(ctx);
    }

    // The menu item of command id, triggered as a user picks it.
    void trigger(int id) {
        QAction* a = action(ed_frame_window()->findChild<QMenuBar*>()->actions(), id);
        ASSERT_NE(a, nullptr) << "no menu item " << id;
        ASSERT_TRUE(a->isEnabled()) << "menu item " << id << " is grayed";
        a->trigger();
        gui_process_events(0);
    }
    static QAction* action(const QList<QAction*>& list, int id) {
        for (QAction* a : list) {
            if (a->menu())
                if (QAction* f = action(a->menu()->actions(), id))
                    return f;
            if (!a->menu() && a->data().toInt() == id)
                return a;
        }
        return nullptr;
    }

    // A dialog's control widget, its check state and a custom control's value.
    static QWidget* w(DlgRecord* dlg, int id) {
        DlgRecord* r = ed_dlg_item(dlg, id);
        return r ? r->window : nullptr;
    }
    static int checked(DlgRecord* dlg, int id) { return ed_get_check(ed_dlg_item(dlg, id)); }
    static bool enabled(DlgRecord* dlg, int id) { return w(dlg, id) && w(dlg, id)->isEnabled(); }
    static intptr_t value(DlgRecord* dlg, int id, int selector = 0) {
        return ed_send_item_message(dlg, id, selector ? CTLM_GET : CTLM_GET, (uintptr_t)selector, 0);
    }
    // A left click on a button or a chooser's cell through QTest.
    static void click(DlgRecord* dlg, int id) {
        QWidget* b = w(dlg, id);
        ASSERT_NE(b, nullptr) << "no control " << id;
        // Check boxes and radio buttons take clicks on their mark and label.
        const bool mark = b->inherits("QCheckBox") || b->inherits("QRadioButton");
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier,
                          QPoint(mark ? 8 : b->width() / 2, b->height() / 2));
    }
    // A colorpal cell (index 0-63) clicked.
    static void pick_colour(DlgRecord* dlg, int id, int index) {
        QWidget* p = w(dlg, id);
        ASSERT_NE(p, nullptr);
        const int cw = (p->width() - 4) / 8, ch = (p->height() - 4) / 8;
        QPoint at(2 + (index % 8) * cw + cw / 2, 2 + (index / 8) * ch + ch / 2);
        QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, at);
    }
    // An entry of a matctrl (6) or lstyle (4) clicked.
    static void pick_entry(DlgRecord* dlg, int id, int index, int entries) {
        QWidget* p = w(dlg, id);
        ASSERT_NE(p, nullptr);
        const int rh = p->height() / entries;
        QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, QPoint(p->width() / 2, index * rh + rh / 2));
    }
    // The newest undo record's kind, 0 when none.
    int undo_kind() {
        UndoRecord* r = ed_undo_head(drawing);
        return r ? r->kind : 0;
    }
    static UiDlgAction act(UiDlgAction::Kind k, int control, int number = -1, std::string t = "") {
        return UiDlgAction{k, control, number, t};
    }
};
