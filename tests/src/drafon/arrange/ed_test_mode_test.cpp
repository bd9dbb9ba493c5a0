// Tests of the animation test mode: entering and cycling, the editor locked
// while it runs, and every object put back by value when it ends.
#include "tests/src/drafon/attr/dlg_attr_fixture.h"

#include <QMdiSubWindow>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "base/host.h"
#include "base/key.h"
#include "cfgdb/ac_desc.h"
#include "graphics/drwfile.h"
#include "graphics/gr_event.h"
#include "src/drafon/shell/ed_test.h"

namespace {

class EdTestMode : public DlgAttrFixture {
protected:
    ObjRecord* message_text = nullptr; // a TEXT with a MESSAGE animation
    ObjRecord* group = nullptr;        // a COMPOSITE of a box and a text

    void SetUp() override {
        DlgAttrFixture::SetUp();
        if (HasFatalFailure())
            return;
        ed_test_reset();
        ObjRecord* painted = box(10, 10, 60, 40);
        attach(painted, GT_PAINT);
        message_text = text(100, 100, "level");
        attach(message_text, GT_MESSAGE);
        animate(text(100, 200, "input"));
        ObjRecord* a = box(300, 300, 340, 320);
        gobj_unlink(&drawing->objects, a);
        drawing->object_count--;
        group = composite({a, loose_text(300, 350, "member")});
    }
    void TearDown() override {
        if (ed_test_mode)
            ed_dispatch_command(ctx, 4212);
        ed_test_reset();
        DlgAttrFixture::TearDown();
    }
    void attach(ObjRecord* obj, int type) {
        ObjRecord* a = gobj_create_attached(drawing, obj, type);
        ASSERT_NE(a, nullptr);
        gobj_append(&obj->first_attached, a);
        obj->attached_count++;
        obj->flags |= GOBJ_F_DYNAMIC;
    }
    // The drawing as the file writes it.
    std::string saved_bytes(const char* name) {
        const std::string path = inst.dir.file(name);
        EXPECT_EQ(drw_save(drawing, path.c_str()), 0);
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string text_of(ObjRecord* t) {
        TextBlock* b = static_cast<TextBlock*>(gobj_data(t));
        return b->text ? std::string(b->text, b->length) : std::string();
    }
    static void set_text(ObjRecord* t, const std::string& s) {
        GobjQuery q = {TEXT_SC_TEXT, (int16_t)s.size(), const_cast<char*>(s.c_str())};
        gobj_send(nullptr, t, GOM_SET, &q);
    }
    bool item_checked(int id) {
        QAction* a = action(ed_frame_window()->findChild<QMenuBar*>()->actions(), id);
        return a && a->isChecked();
    }
    bool item_enabled(int id) {
        QAction* a = action(ed_frame_window()->findChild<QMenuBar*>()->actions(), id);
        return a && a->isEnabled();
    }
};

// Entering runs one cycle with 'A'; each Cycle Test moves one letter on,
// the 25th shows 'Z' and the 26th 'A' again.
TEST_F(EdTestMode, EdTestModeLettersRunFromAToZAndRoundAgain) {
    ed_dispatch_command(ctx, 4230);
    EXPECT_EQ(ed_test_state()->letter, '@') << "Cycle Test without a test does nothing";
    trigger(4212);
    ASSERT_TRUE(ed_test_mode);
    EXPECT_TRUE(item_checked(4212));
    EXPECT_FALSE(gui_close_enabled(ed_frame_gui_window())) << "the frame cannot be closed";
    EXPECT_TRUE(drawing->editor_state & ED_D_TEST_RUNNING);
    EXPECT_EQ(ed_test_state()->letter, 'A');
    for (int i = 1; i <= 25; ++i)
        ed_dispatch_command(ctx, 4230);
    EXPECT_EQ(ed_test_state()->letter, 'Z');
    ed_dispatch_command(ctx, 4230);
    EXPECT_EQ(ed_test_state()->letter, 'A');
    EXPECT_TRUE(item_enabled(4230));
    EXPECT_FALSE(item_enabled(4122)) << "the menus are gray";
    trigger(4212); // the menu item leaves again
    EXPECT_FALSE(ed_test_mode);
    EXPECT_FALSE(item_checked(4212));
    EXPECT_TRUE(gui_close_enabled(ed_frame_gui_window()));
    EXPECT_TRUE(item_enabled(4122)) << "the drawing's items are back";
    EXPECT_FALSE(item_enabled(4230));
    EXPECT_FALSE(drawing->editor_state & ED_D_TEST_RUNNING);
    EXPECT_EQ(ctx->mode, ed_cmd_select);
}

// A text the test rewrote (its buffer reallocated), a member's name and
// header changed: after leaving the drawing saves the same bytes as before.
TEST_F(EdTestMode, EdTestModeRestoresEveryObjectByValue) {
    ed_repaint(ctx, drawing, nullptr); // painting marks composites; leaving repaints
    const std::string before = saved_bytes("before.g");
    ObjRecord* member = gobj_group_first(group, nullptr)->next;
    ed_dispatch_command(ctx, 4212);
    ASSERT_TRUE(ed_test_mode);
    set_text(message_text, std::string(300, 'x'));
    ASSERT_EQ(text_of(message_text).size(), 300u);
    set_text(member, "changed by the test, and longer than before");
    message_text->rect.x2 += 50;
    member->flags |= GOBJ_F_HIDDEN;
    group->rect.x1 -= 7;
    ed_dispatch_command(ctx, 4230);
    ed_dispatch_command(ctx, 4212);
    ASSERT_FALSE(ed_test_mode);
    EXPECT_EQ(text_of(message_text), "level");
    EXPECT_EQ(text_of(member), "member");
    EXPECT_FALSE(member->flags & GOBJ_F_HIDDEN);
    EXPECT_EQ(gobj_group_first(group, nullptr)->next, member) << "the links stay";
    EXPECT_EQ(member->parent, group);
    EXPECT_EQ(saved_bytes("after.g"), before);
}

// A copy that cannot be made leaves test mode off and the drawing as it was.
TEST_F(EdTestMode, EdTestModeInjectedCopyFailureLeavesItOff) {
    const std::string before = saved_bytes("before.g");
    for (int n : {1, 3, 7}) {
        SCOPED_TRACE(n);
        hook.clear();
        ed_test_fail_save_at(n);
        ed_dispatch_command(ctx, 4212);
        EXPECT_FALSE(ed_test_mode);
        EXPECT_FALSE(drawing->editor_state & ED_D_TEST_RUNNING);
        EXPECT_EQ(hook.questions().size(), 1u) << "the out-of-memory box";
        EXPECT_EQ(saved_bytes("after.g"), before);
    }
    ed_test_fail_save_at(0);
    ed_dispatch_command(ctx, 4212);
    EXPECT_TRUE(ed_test_mode) << "the next try enters";
}

// Another open drawing is hidden and its Windows-menu entry gray while the
// test runs; both come back afterwards.
TEST_F(EdTestMode, EdTestModeHidesTheOtherDrawing) {
    DrawingRecord* other = ed_add_drawing_window(ctx);
    ASSERT_NE(other, nullptr);
    if (!other->objects)
        other->objects = gobj_create(other, "ROOT");
    gui_mdi_activate(ed_drawing_window(drawing));
    gui_process_events(0);
    ctx->current = drawing;
    GuiWindow* w = ed_drawing_window(other);
    ASSERT_TRUE(gui_is_visible(w));
    auto entry_enabled = [&] {
        QAction* a =
            action(ed_frame_window()->findChild<QMenuBar*>()->actions(), other->window_number);
        return a && a->isEnabled();
    };
    ASSERT_TRUE(entry_enabled());
    ed_dispatch_command(ctx, 4212);
    ASSERT_TRUE(ed_test_mode);
    EXPECT_FALSE(gui_is_visible(w));
    EXPECT_FALSE(entry_enabled());
    ed_dispatch_command(ctx, 4212);
    EXPECT_TRUE(gui_is_visible(w));
    EXPECT_TRUE(entry_enabled());
}

} // namespace

namespace {

// The value test box of an input: the numbers of fields with a key list
// shown by their key names, a Shift value beginning with N shown empty.
// The shipped SINPUT table keeps Key code and Input kind as plain numbers
// and has no Shift field, so the test gives its fields key lists (and its
// Show value field the Shift id) for the run.
TEST_F(EdTestMode, EdTestModeTestBoxOfAnInput) {
    ObjRecord* b = box(500, 500, 540, 520);
    attach(b, GT_SINPUT);
    ObjRecord* in = b->first_attached;
    auto set = [&](int16_t id, const char* v) {
        GobjAttrReq r = {id, 0, const_cast<char*>(v)};
        gobj_send(drawing, in, GOM_SET_ATTR, &r);
    };
    TableDesc* ct = anim_find_ct_by_id(&ctx->graph_task, anim_kind_to_ct_id(GT_SINPUT));
    ASSERT_NE(ct, nullptr);
    FieldDesc* key = anim_find_field(ct, 1528);
    FieldDesc* kind = anim_find_field(ct, 1527);
    FieldDesc* shift = anim_find_field(ct, 1525);
    ASSERT_TRUE(key && kind && shift);
    KeyValue keys[2] = {{"F1", 112, "F1", nullptr}, {"F2", 113, "F2", nullptr}};
    keys[0].next = &keys[1];
    KeyValue kinds[1] = {{"TEXT", 1, "TEXT", nullptr}};
    KeyValue yesno[2] = {{"NO", 0, "NO", nullptr}, {"YES", 1, "YES", nullptr}};
    yesno[0].next = &yesno[1];
    KeyValue* saved_keys[3] = {key->keys, kind->keys, shift->keys};
    key->keys = keys;
    kind->keys = kinds;
    shift->keys = yesno;
    shift->id = 1529;
    set(1352, "TANK1");
    set(1528, "113");
    set(1527, "1");
    const struct {
        const char* shift;
        const char* want;
    } cases[] = {
        {"0", "box Input test | Shift , key F2, TEXT: TANK1 -> OK"},
        {"1", "box Input test | Shift YES, key F2, TEXT: TANK1 -> OK"},
    };
    for (const auto& c : cases) {
        set(1529, c.shift);
        hook.clear();
        host_test_box(in);
        ASSERT_EQ(hook.questions().size(), 1u);
        EXPECT_EQ(hook.questions()[0], c.want);
    }
    set(1527, "7"); // no key of that number: the number stays
    hook.clear();
    host_test_box(in);
    EXPECT_EQ(hook.questions()[0], "box Input test | Shift YES, key F2, 7: TANK1 -> OK");
    shift->id = 1525;
    key->keys = saved_keys[0];
    kind->keys = saved_keys[1];
    shift->keys = saved_keys[2];
}

} // namespace

namespace {

// The symbol library is the current domain's drw/symbols.g, loaded once per
// test and closed when it ends; a domain without one tests without it.
TEST_F(EdTestMode, EdTestModeLoadsTheDomainsSymbols) {
    ed_dispatch_command(ctx, 4212);
    ASSERT_TRUE(ed_test_mode);
    ASSERT_NE(ed_test_symbols(), nullptr);
    EXPECT_EQ(ed_test_symbols()->objects, nullptr) << "no symbols.g: an empty library";
    ed_dispatch_command(ctx, 4212);
    EXPECT_EQ(ed_test_symbols(), nullptr);

    std::string domain = ed_domain;
    for (char& c : domain)
        c = (char)std::tolower((unsigned char)c);
    const std::string dir = inst.app + "/" + domain + "/drw";
    DrawingRecord* lib = drw_new(nullptr);
    ASSERT_NE(lib, nullptr);
    lib->objects = gobj_create(lib, "ROOT");
    lib->object_count = 1;
    ObjRecord* sym = gobj_create(lib, "BOX");
    std::strcpy(sym->name, "VALVE");
    gobj_append(&lib->objects, sym);
    lib->object_count++;
    fs::create_directories(dir);
    ASSERT_EQ(drw_save(lib, (dir + "/symbols.g").c_str()), 0);
    drw_free(lib);

    ed_dispatch_command(ctx, 4212);
    ASSERT_NE(ed_test_symbols(), nullptr);
    ObjRecord* first = ed_test_symbols()->objects;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->next->name, "VALVE");
    ed_dispatch_command(ctx, 4230);
    EXPECT_EQ(ed_test_symbols()->objects, first) << "loaded once per test";
    ed_dispatch_command(ctx, 4212);
    EXPECT_EQ(ed_test_symbols(), nullptr);
}

} // namespace
