// Hosted mode: a host made here (a top-level window with a native view
// window inside it, as a host program has) gives the display system its
// view window by native id; a creation of the hosted window name draws the
// drawing inside that view window and reports to the host through its
// messages and host_notify, and leaves the host's windows to the host.
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/pal.h"
#include "platform/gui/gui.h"
#include "platform/gui/gui_qt.h"
#include "tests/support/testhost.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Records the host messages its window receives.
class HostListener : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == GuiHostMessage::event_type()) {
            auto* m = static_cast<GuiHostMessage*>(e);
            got.push_back({m->message, m->text.toStdString()});
            return true;
        }
        return false;
    }
    std::vector<std::pair<uint32_t, std::string>> got; // (message, text) in order
};

// The host: a top-level window 400 x 300 holding the view window (its own
// native window) at (20, 10), 300 x 200.
class Hosted : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        ASSERT_EQ(gr_init(), 0);
        top = new QWidget();
        top->resize(400, 300);
        view = new QWidget(top);
        view->setAttribute(Qt::WA_NativeWindow);
        view->setGeometry(20, 10, 300, 200);
        top->show();
        QApplication::processEvents();
        ASSERT_NE(view->windowHandle(), nullptr);
        view->windowHandle()->installEventFilter(&listener);
        view_id = uintptr_t(view->winId());
        top_id = uintptr_t(top->winId());
        d = drw_new(nullptr);
        d->name = name; // the editor's name field; not owned by the record here
    }
    void TearDown() override {
        if (d && d->surface)
            gr_destroy_window(d);
        if (d)
            d->name = nullptr;
        drw_free(d);
        gr_set_host(0, 0, nullptr);
        delete top;
    }
    QWidget* top = nullptr;
    QPointer<QWidget> view;
    uintptr_t view_id = 0, top_id = 0;
    HostListener listener;
    DrawingRecord* d = nullptr;
    char name[16] = "hosted.g";
};

TEST_F(Hosted, TheHostedWindowLivesInTheHostViewAndReportsToTheHost) {
    gr_set_host(view_id, 1, "MAIN");
    ASSERT_EQ(gr_create_window(d, "MAIN", nullptr, 0, 0, 0, 0, 400, 300), 0);
    ASSERT_NE(d->surface, nullptr);
    EXPECT_EQ(gr_hosted_drawing(), d);
    EXPECT_EQ(gr_hosted_top_window(), top_id) << "the host view's outermost ancestor";
    EXPECT_TRUE(d->flags & DRW_F_PAINTED) << "a hosted drawing counts as painted";
    // Our window is a child of the host's view window and covers it.
    QWidget* ours = gui_widget(d->surface->window);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(ours->windowHandle(), nullptr);
    EXPECT_EQ(ours->windowHandle()->parent(), view->windowHandle());
    EXPECT_EQ(ours->size(), view->size());
    EXPECT_EQ(d->surface->nesting, 1) << "the DC is kept";
    // The window name went to the host view window.
    ASSERT_EQ(listener.got.size(), 1u);
    EXPECT_EQ(listener.got[0], std::make_pair(uint32_t(GR_MSG_WINDOW_NAME), std::string("MAIN")));

    // Showing, hiding, titling and naming go to the host.
    gr_show_window(d);
    gr_hide_window(d);
    auto notes = testhost_calls_of("host_notify");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].args[0], "32905");
    EXPECT_EQ(notes[0].args[1], "1");
    EXPECT_EQ(notes[1].args[1], "0");
    gr_set_window_title(d, "C:\\APP\\DRW\\LINE.G");
    ASSERT_EQ(listener.got.size(), 2u);
    EXPECT_EQ(listener.got[1], std::make_pair(uint32_t(GR_MSG_WINDOW_NAME), std::string("LINE.G")));
    EXPECT_EQ(top->windowTitle().toStdString(), "") << "the host's title stays the host's";
    gr_tell_drawing_name(d);
    ASSERT_EQ(testhost_count("host_notify"), 3);
    EXPECT_EQ(testhost_last("host_notify").args[0], "32900");
    EXPECT_EQ(testhost_last("host_notify").args[2], "hosted.g");

    // A move is the host's; the update failure is posted to the host and
    // leaves the event loop to it (the hosted flag).
    const QRect top_before = top->geometry();
    ObjRect r = {0, 0, 99, 99};
    gr_move_window(d, &r);
    EXPECT_EQ(top->geometry(), top_before);
    EXPECT_EQ(view->geometry(), QRect(20, 10, 300, 200));
    gr_update_failed();
    QApplication::processEvents();
    ASSERT_EQ(listener.got.size(), 3u);
    EXPECT_EQ(listener.got[2].first, uint32_t(GR_MSG_UPDATE_FAILED));

    // The drawing draws into our window in the host's view: a red ROOT.
    ObjRecord* root = gobj_create(d, "ROOT");
    ASSERT_NE(root, nullptr);
    root->fill = {1, 0, 0, 0};
    root->rect = {0, 0, 300, 200};
    gobj_append(&d->objects, root);
    d->object_count = 1;
    d->design_width = 300;
    d->design_height = 200;
    int32_t size[2] = {0, 0};
    gr_drawing_resized(d, size);
    gr_paint_objects(d, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(gdi_surface_pixel(gui_surface(d->surface->window), 150, 100) & 0xFFFFFF, 0xFF0000u);

    // Destroying takes our window and leaves the host's.
    ASSERT_EQ(gr_destroy_window(d), 0);
    QApplication::processEvents();
    EXPECT_EQ(gr_hosted_drawing(), nullptr);
    ASSERT_FALSE(view.isNull()) << "the host view window stays";
    EXPECT_TRUE(view->isVisible());
}

// Another window name, or the hosted flag off, makes an ordinary window.
TEST_F(Hosted, OnlyTheHostedNameWithTheFlagIsHosted) {
    const struct {
        int flag;
        const char* name;
    } cases[] = {{1, "OTHER"}, {0, "MAIN"}};
    for (const auto& c : cases) {
        gr_set_host(view_id, c.flag, "MAIN");
        ASSERT_EQ(gr_create_window(d, c.name, nullptr, 0, 0, 0, 0, 400, 300), 0);
        EXPECT_EQ(gr_hosted_drawing(), nullptr) << c.name << " " << c.flag;
        QWidget* ours = gui_widget(d->surface->window);
        ASSERT_NE(ours, nullptr);
        EXPECT_TRUE(ours->windowHandle() == nullptr ||
                    ours->windowHandle()->parent() != view->windowHandle());
        EXPECT_TRUE(listener.got.empty());
        ASSERT_EQ(gr_destroy_window(d), 0);
    }
}

// A host view window that cannot be found fails the hosted creation.
TEST_F(Hosted, AnUnknownHostViewFailsTheCreation) {
    gr_set_host(0, 1, "MAIN");
    EXPECT_EQ(gr_create_window(d, "MAIN", nullptr, 0, 0, 0, 0, 400, 300), -1);
    EXPECT_EQ(d->surface, nullptr);
    EXPECT_EQ(gr_hosted_drawing(), nullptr);
}

} // namespace
