// End to end through the window layer: Qt key input on a drawing's
// "dispclass" window reaches the drawing's objects.  A key binding fires from
// a key press, Tab moves the focus, and in a double-byte code page a typed
// character reaches the focused object as one message 50.  (Here rather than
// beside the display events' own tests because it drives Qt with QTest.)
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_event.h"
#include "graphics/gr_lists.h"
#include "platform/gui/gui.h"
#include "platform/gui/gui_qt.h"
#include "tests/platform/gdi/lsan_qt.h"
#include "tests/support/gup_testhost.h"
#include "tests/support/testhost.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> calls; // "id:message" of the key and focus messages
std::vector<KeyEvent> chars;    // the KeyEvent of every message 50

int record_proc(DrawingRecord*, ObjRecord* o, int16_t msg, void* arg) {
    switch (msg) {
    case GOM_CHAR:
        chars.push_back(*static_cast<KeyEvent*>(arg));
        [[fallthrough]];
    case GOM_KEY_DOWN:
    case GOM_KEY_UP:
        calls.push_back(std::string(o->id) + ":" + std::to_string(msg));
        return 1;
    case GOM_QUERY: // the focus moves ask; 0 lets them go on
        *static_cast<int16_t*>(static_cast<GobjQuery*>(arg)->value) = 0;
        return 1;
    case GOM_FOCUS:
        calls.push_back(std::string(o->id) +
                        ":41=" + std::to_string(reinterpret_cast<intptr_t>(arg)));
        return 1;
    }
    return 1; // paint and the rest: nothing to note
}

std::string joined() {
    std::string s;
    for (const std::string& c : calls)
        s += (s.empty() ? "" : " ") + c;
    return s;
}

// A drawing shown in a "dispclass" window, with a bound object #2001 and
// two parents #1001, #1002 whose input objects are in the focus ring (the
// focus on #1001), in code page 932.
class Dispclass : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QVCODEPAGE", "932", 1);
        msg_reset_codepage();
        msg_init_codepage();
        ASSERT_TRUE(msg_is_dbcs());
        testhost_reset();
        ASSERT_EQ(testhost_install_upcalls(), 0);
        ASSERT_EQ(gr_init(), 0);
        gr_event_reset();
        d = drw_new(nullptr);
        ASSERT_EQ(gr_create_window(d, "keys", nullptr, 0, 0, 0, 0, 400, 300), 0);
        ASSERT_STREQ(gui_class_name(d->surface->window), "dispclass");
        bound = add("#2001");
        ASSERT_EQ(gr_keybind_add(d, bound, 15, int16_t(0x8000)), 0); // Escape, any modifiers
        focusable("#1001");
        focusable("#1002");
        gr_show_window(d);
        gui_process_events(50);
        widget = gui_widget(d->surface->window);
        ASSERT_NE(widget, nullptr);
        calls.clear();
        chars.clear();
    }
    void TearDown() override {
        gr_destroy_window(d);
        drw_free(d);
        gup_reset();
        unsetenv("QVCODEPAGE");
        msg_reset_codepage();
    }
    ObjRecord* add(const char* id) {
        ObjRecord* o = gobj_create(d, "BOX");
        std::strcpy(o->id, id);
        o->rect = {0, 0, 10, 10};
        o->proc = record_proc;
        gobj_append(&d->objects, o);
        d->object_count++;
        return o;
    }
    void focusable(const char* id) {
        ObjRecord* owner = add(id);
        ObjRecord* in = gobj_create(d, "BOX");
        std::string name = std::string("in") + id;
        std::strcpy(in->id, name.c_str());
        in->proc = record_proc;
        in->parent = owner;
        gobj_append(&owner->first_attached, in);
        owner->attached_count++;
        ASSERT_EQ(gr_focus_add(d, in), 0);
    }
    std::string focus() {
        ObjRecord* p = gr_focus_parent(d);
        return p ? p->id : "";
    }
    DrawingRecord* d = nullptr;
    ObjRecord* bound = nullptr;
    QWidget* widget = nullptr;
};

TEST_F(Dispclass, AKeyPressFiresTheBindingDownAndUp) {
    QTest::keyClick(widget, Qt::Key_Escape);
    EXPECT_EQ(joined(), "#2001:40 #2001:80");
    calls.clear();
    QTest::keyClick(widget, Qt::Key_Escape, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(joined(), "#2001:40 #2001:80") << "negative modifiers: any Shift and Ctrl";
    EXPECT_EQ(gr_lock_depth(d), 0);
    EXPECT_TRUE(chars.empty()) << "Escape is below 32: no character";
}

TEST_F(Dispclass, ATypedDoubleByteCharacterReachesTheFocusAsOneMessage) {
    // U+3042 (HIRAGANA A) is 0x82 0xA0 in code page 932: the window layer
    // gives two WM_CHAR bytes, the display system one message 50.
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUtf8("\xE3\x81\x82"),
                        Qt::NoModifier);
    EXPECT_EQ(joined(), "#1001:50");
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].ch1, int16_t(0xFF82)) << "the lead byte sign-extended";
    EXPECT_EQ(chars[0].ch2, 0xA0);
    EXPECT_EQ(chars[0].key, 0);
    // Nothing waits after the pair: a plain letter is one message of its own.
    calls.clear();
    chars.clear();
    QTest::keyClicks(widget, "x");
    EXPECT_EQ(joined(), "#1001:50");
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].ch1, 'x');
    EXPECT_EQ(chars[0].ch2, 0);
}

TEST_F(Dispclass, TabMovesTheFocusWhenTheHostLetsIt) {
    testhost_set_default("rt.global_key", 1); // the host consumes nothing
    ASSERT_EQ(focus(), "#1001");
    QTest::keyClick(widget, Qt::Key_Tab);
    EXPECT_EQ(focus(), "#1002");
    EXPECT_EQ(joined(), "#1001:41=0 #1002:41=1");
    // Typed characters follow the focus.
    calls.clear();
    QTest::keyClicks(widget, "a");
    EXPECT_EQ(joined(), "#1002:50");
}

} // namespace
