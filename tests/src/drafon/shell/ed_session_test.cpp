// An editing session end to end, in-process, through the editor's own event
// path: File/Open picks a drawing in the chooser, the toolbox's Box button
// and a drag on the drawing window draw a box, Select and a click pick it,
// a 40-pixel drag moves it, Ctrl+Z takes the move back and Ctrl+S saves.
// The saved file reloads with the box where it was drawn, no temporary file
// is left and the display number holds the drawing's stamp.
//
// EdSessionShot runs the same session under xvfb-run and keeps the screen
// as tests/artefacts/mimicraft-session.png of the build tree, probing the
// box's fill inside its rectangle, the background where it was dragged to,
// the selection marks at its corners, the toolbox's selected Select button
// and the drawing window's title.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "anim/anim.h"
#include "base/mem.h"
#include "anim/anim_db.h"
#include "graphics/drwfile.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "platform/gdi/gdi.h"
#include "graphics/pal.h"
#include "platform/gui/gui_qt.h"
#include "src/drafon/shell/ed_chooser.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_toolbox.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_view.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_child.h"

namespace {

QRgb rgb(uint32_t v) {
    return qRgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

const int32_t kStamp = 777001; // the drawing's stamp and display number
const int kRootColour = 7;     // the ROOT's fill (a standard colour)
const int kBoxColour = 12;     // the current fill the drawn box takes

class EdSessionBase : public EdFixture {
protected:
    EdInstall inst;
    EditorContext* ctx = nullptr;
    std::string drw; // the shared domain's drawing directory

    void TearDown() override {
        if (ctx) {
            if (ctx->mode)
                ctx->mode(ctx, ED_MODE_LEAVE);
            ctx->mode = nullptr;
            ctx->selection_count = 0;
            while (DrawingRecord* d = ctx->drawings) {
                ed_undo_free_list(d);
                ed_destroy_drawing_view(ctx, d);
                drw_free(d);
            }
        }
        EdFixture::TearDown();
    }

    // A registered drawing of the ROOT alone, filled with kRootColour.
    std::string make_plant() {
        DrawingRecord* d = drw_new(nullptr);
        ObjRecord* root = gobj_create(d, "ROOT");
        std::memcpy(root->id, "ROOT", 5);
        root->fill = FillRecord{1, 0, (uint32_t)kRootColour, (uint32_t)kRootColour};
        gobj_append(&d->objects, root);
        d->object_count = 1;
        d->stamp = kStamp;
        d->design_width = 1024;
        d->design_height = 768;
        const std::string path = drw + "/plant.g";
        EXPECT_EQ(drw_save(d, path.c_str()), 0);
        drw_free(d);
        EXPECT_EQ(anim_display_id_put("plant.g", (uint32_t)kStamp, 1), 0);
        return path;
    }

    static void activate(QWidget* frame) {
        frame->activateWindow();
        QApplication::setActiveWindow(frame);
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }
    QWidget* view(DrawingRecord* d) { return gui_widget(ed_drawing_window(d)); }
    QPoint device(DrawingRecord* d, int32_t x, int32_t y) {
        GobjPoint p = {x, y};
        gdraw_lp_to_dp(d, &p, 1);
        return QPoint(p.x, p.y);
    }
    // A move with the left button held (QTest's own move carries no button).
    static void move_held(QWidget* w, QPoint p) {
        QMouseEvent m(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &m);
    }
    static void drag(QWidget* w, QPoint a, QPoint b) {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, a);
        gui_process_events(0);
        for (int i = 1; i <= 8; ++i) {
            move_held(w, a + (b - a) * i / 8);
            gui_process_events(0);
        }
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, b);
        gui_process_events(0);
    }
    void click_tool(int id) {
        ToolboxRecord* tb = ed_toolbox();
        ASSERT_NE(tb, nullptr);
        ToolButton* b = ed_toolbox_button(tb, id);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(gui_widget(tb->window), Qt::LeftButton, Qt::NoModifier,
                          QPoint((b->cell.left + b->cell.right) / 2, (b->cell.top + b->cell.bottom) / 2));
        gui_process_events(0);
    }

    // What the session left, for the checks of both suites.
    struct Session {
        DrawingRecord* drawing = nullptr;
        ObjRect drawn{};   // the box's rectangle as drawn
        ObjRect moved{};   // and after the 40-pixel drag
        QPoint to;         // a device point inside the moved rectangle only
    };

    // Opens plant.g through File/Open, draws, selects, drags, undoes, saves.
    void run_session(Session* s) {
        ASSERT_EQ(start(inst, {"-Nshared"}), 0);
        ctx = ed_context;
        drw = inst.app + "/shared/drw";
        make_plant();
        ctx->flags &= ~(ED_F_SNAP | ED_F_GRID);
        QWidget* frame = ed_frame_window();
        ASSERT_NE(frame, nullptr);
        frame->show();
        activate(frame);

        // File/Open chosen from the menu with the chooser answered: the
        // first listed file.
        ui.script_dialog(ED_DLG_FILES_SMALL, {UiDlgAction{UiDlgAction::SELECT, ED_CH_FILES, 0, ""},
                                              UiDlgAction{UiDlgAction::CLICK, DLG_ID_OK, -1, ""}});
        ASSERT_EQ(gui_menu_choose(ed_get_menu(ctx), 4101), GUI_OK);
        gui_process_events(0);
        DrawingRecord* d = ctx->current;
        if (!d)
            for (const std::string& q : ui.questions())
                ADD_FAILURE() << q;
        ASSERT_NE(d, nullptr) << "File/Open opened nothing";
        ASSERT_STREQ(d->name, "plant.g");
        s->drawing = d;
        QWidget* v = view(d);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
        // The chooser took the activation with it: the frame is active
        // again and the drawing window has the keys.
        activate(frame);
        gui_set_focus(ed_drawing_window(d));
        ctx->fill = FillRecord{1, 0, (uint32_t)kBoxColour, (uint32_t)kBoxColour};

        // Box from the toolbox, drawn by a drag.
        click_tool(4153);
        drag(v, device(d, 200, 500), device(d, 400, 300));
        ObjRecord* box = drw_root(d)->next;
        ASSERT_NE(box, nullptr) << "no box was drawn";
        ASSERT_STREQ(box->cls->name, "BOX");
        s->drawn = box->rect;

        // Select, a click on it, then a 40-pixel drag from its middle.
        click_tool(4121);
        const QPoint mid = device(d, (s->drawn.x1 + s->drawn.x2) / 2, (s->drawn.y1 + s->drawn.y2) / 2);
        QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, mid);
        gui_process_events(0);
        ASSERT_EQ(ctx->selection_count, 1);
        drag(v, mid, mid + QPoint(40, 0));
        box = drw_root(d)->next;
        ASSERT_NE(box, nullptr);
        s->moved = box->rect;
        EXPECT_GT(s->moved.x1, s->drawn.x1) << "the drag moved the box";

        // Ctrl+Z puts it back; Ctrl+S saves.
        QTest::keyClick(v, Qt::Key_Z, Qt::ControlModifier);
        gui_process_events(0);
        box = drw_root(d)->next;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->rect.x1, s->drawn.x1);
        EXPECT_EQ(box->rect.x2, s->drawn.x2);
        EXPECT_EQ(box->rect.y1, s->drawn.y1);
        EXPECT_EQ(box->rect.y2, s->drawn.y2);
        // Nothing of the moved copy stays on the surface: where only the
        // moved box was, the ROOT's colour shows again.
        s->to = device(d, s->drawn.x2 + (s->moved.x2 - s->drawn.x2) / 2, (s->drawn.y1 * 3 + s->drawn.y2) / 4);
        const uint32_t there = gdi_surface_pixel(gui_surface(ed_drawing_window(d)), s->to.x(), s->to.y());
        EXPECT_EQ(there, gres_standard_colours()[kRootColour]) << "the moved copy was left on the surface";
        QTest::keyClick(v, Qt::Key_S, Qt::ControlModifier);
        gui_process_events(0);
        EXPECT_FALSE(d->window_flags & DRW_W_MODIFIED) << "saved";
    }

    // The saved file: the box where it was drawn, no temporary file, the
    // stamp registered.
    void check_file(const Session& s) {
        EXPECT_FALSE(fs::exists(drw + "/plant.gt"));
        DrawingRecord* back = drw_new(nullptr);
        ASSERT_EQ(drw_load(back, "SHARED", (drw + "/plant.g").c_str(), -1), 0);
        ObjRecord* box = drw_root(back)->next;
        ASSERT_NE(box, nullptr);
        EXPECT_STREQ(box->cls->name, "BOX");
        EXPECT_EQ(box->rect.x1, s.drawn.x1);
        EXPECT_EQ(box->rect.y1, s.drawn.y1);
        EXPECT_EQ(box->rect.x2, s.drawn.x2);
        EXPECT_EQ(box->rect.y2, s.drawn.y2);
        EXPECT_EQ(box->next, nullptr);
        EXPECT_EQ(back->stamp, s.drawing->stamp);
        EXPECT_EQ(anim_display_id_put("plant.g", (uint32_t)back->stamp, 0), 0) << "the stamp is registered";
        drw_free(back);
    }
};

class EdSession : public EdSessionBase {};

TEST_F(EdSession, DrawMoveUndoSaveThroughTheEventPath) {
    Session s;
    run_session(&s);
    if (HasFatalFailure())
        return;
    check_file(s);
}

class EdSessionShot : public EdSessionBase {};

TEST_F(EdSessionShot, TheScreenAfterTheSession) {
    if (test_screen_parent("EdSessionShot.*"))
        return;
    Session s;
    run_session(&s);
    if (HasFatalFailure())
        return;
    check_file(s);
    DrawingRecord* d = s.drawing;
    QWidget* frame = ed_frame_window();
    QScreen* screen = frame->screen();
    ASSERT_NE(screen, nullptr);
    QImage shot;
    for (int i = 0; i < 20; i++) {
        QTest::qWait(50);
        shot = screen->grabWindow(0).toImage();
    }
    std::string dir = test_build_path("tests/artefacts");
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(shot.copy(frame->frameGeometry()).save(QString::fromStdString(dir + "/mimicraft-session.png")));

    QWidget* v = view(d);
    auto at = [&](QPoint p) { return shot.pixel(v->mapToGlobal(p)); };
    const uint32_t* colours = gres_standard_colours();
    // The box's fill inside its rectangle, the ROOT's colour where it was
    // dragged to and taken back from.
    // (a quarter in from the top-left corner: the middle holds a mark)
    const QPoint inside = device(d, (s.drawn.x1 * 3 + s.drawn.x2) / 4, (s.drawn.y1 * 3 + s.drawn.y2) / 4);
    EXPECT_EQ(at(inside), rgb(colours[kBoxColour])) << "the box's fill";
    EXPECT_EQ(at(s.to), rgb(colours[kRootColour])) << "the background where it was dragged";
    // The selection marks at the box's corners are drawn over it: they are
    // neither the fill nor the background.
    for (QPoint c : {device(d, s.drawn.x1, s.drawn.y1), device(d, s.drawn.x2, s.drawn.y2),
                     device(d, s.drawn.x1, s.drawn.y2), device(d, s.drawn.x2, s.drawn.y1)}) {
        const QRgb p = at(c);
        EXPECT_NE(p, rgb(colours[kRootColour])) << "a mark at " << c.x() << "," << c.y();
        EXPECT_NE(p, rgb(colours[kBoxColour])) << "a mark at " << c.x() << "," << c.y();
    }
    // The toolbox shows Select selected; the window's title names the drawing.
    ToolboxRecord* tb = ed_toolbox();
    ASSERT_NE(tb, nullptr);
    ASSERT_NE(tb->selected, nullptr);
    EXPECT_EQ(tb->selected->id, 4121);
    char title[256] = {};
    gui_get_title(ed_drawing_window(d), title, sizeof title);
    EXPECT_NE(std::string(title).find("SHARED:PLANT.G"), std::string::npos) << title;
}

} // namespace
