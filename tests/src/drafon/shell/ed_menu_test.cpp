// The menu bar in three languages, the menu state read back through the
// items (QAction enabled and checked), the Undo text, and the accelerators
// of table 1003 as keys typed into a drawing window.
#include "tests/src/drafon/shell/ed_fixture.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTest>

#include <fstream>
#include <set>

#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_event.h"
#include "platform/gui/gui_qt.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_undo.h"

namespace {

// The UTF-8 text of a code-page text.
std::string utf8(const std::string& cp) {
    // The result is copied into the returned string before this local buffer goes out of scope.
    char buf[1024];
    return msg_to_utf8(cp.c_str(), buf, sizeof buf);
}

// Fixture that starts an editor from an installation and reads its menu bar back. A test calls
// boot first, which sets ctx and bar; drawing_with then opens a drawing and sets the selection,
// and a menu update recomputes the item states that enabled, checked and text read. TearDown takes
// the drawings apart again while the frame still exists.
class EdMenu : public EdFixture {
protected:
    EditorContext* ctx = nullptr;
    GuiMenu* bar = nullptr;

    void boot(EdInstall& inst) {
        ASSERT_EQ(start(inst, {}), 0);
        ctx = ed_context;
        bar = ed_get_menu(ctx);
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override {
        if (ctx && ed_frame_gui_window()) {
            // The mode and the selection are dropped before any drawing is freed, because the
            // selection points at objects the drawings own.
            ctx->mode = nullptr;
            ctx->selection_count = 0;
            // Takes the head of the list on each pass, so the loop ends only because destroying
            // and freeing a drawing unlinks it from ctx->drawings. drw_free comes last, since the
            // two calls before it still need the record.
            while (DrawingRecord* d = ctx->drawings) {
                ed_undo_free_list(d);
                ed_destroy_drawing_view(ctx, d);
                drw_free(d);
            }
        }
        ed_test_mode = 0;
        ed_command_reset();
        // Freed only after the drawings are gone and the count is zero, so nothing reads the array
        // through ctx->selection. It is null when no drawing was made, which delete[] accepts.
        delete[] sel;
        EdFixture::TearDown();
    }
    // Gray is the flag that is stored, so an item counts as enabled when the bit is absent.
    bool enabled(int id) { return !(gui_menu_state(bar, id) & GUI_MF_GRAYED); }
    bool checked(int id) { return (gui_menu_state(bar, id) & GUI_MF_CHECKED) != 0; }
    std::string text(int id) {
        char buf[256];
        gui_menu_text(bar, id, buf, sizeof buf);
        return buf;
    }
    // Every item id of the bar (depth first), separators as 0, popups as -1.
    std::vector<int> layout(GuiMenu* m) {
        // A popup adds -1 and then its own items, with nothing to mark its end. A popup holding
        // 4101, a separator and 4102 gives -1, 4101, 0, 4102. Comparing two such lists therefore
        // compares order, ids and separators at once.
        std::vector<int> out;
        for (int i = 0; i < gui_menu_count(m); i++) {
            if (GuiMenu* p = gui_menu_popup(m, i)) {
                out.push_back(-1);
                for (int id : layout(p))
                    out.push_back(id);
            } else {
                out.push_back(gui_menu_item_id(m, i));
            }
        }
        return out;
    }
    // The top-level popups' titles (UTF-8).
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        QWidget* f = ed_frame_window();
        // Read from the Qt menu bar itself and not through the GuiMenu calls, so the titles are
        // those on the window.
        for (QAction* a : f->findChild<QMenuBar*>()->actions())
            out.push_back(a->text().toStdString());
        return out;
    }
    // A drawing with the ROOT and the objects given, the first selected.
    DrawingRecord* drawing_with(std::vector<ObjRecord*> objs, int selected = 1) {
        // The new window is activated before the objects go in, so that it is the current drawing
        // when the menu state is worked out. ROOT is appended first and the given objects follow
        // it in order. Call this once per test, as sel keeps a single array.
        DrawingRecord* d = ed_add_drawing_window(ctx);
        EXPECT_NE(d, nullptr);
        gui_mdi_activate(ed_drawing_window(d));
        gobj_append(&d->objects, gobj_create(d, "ROOT"));
        for (ObjRecord* o : objs)
            gobj_append(&d->objects, o);
        // One slot more than there are objects, so the array has an element even for an empty
        // list.
        sel = new ObjRecord*[objs.size() + 1];
        for (size_t i = 0; i < objs.size(); i++)
            sel[i] = objs[i];
        ctx->selection = sel;
        // Limited to the number of objects given, so the count never runs past the filled slots:
        // the default of 1 with an empty list becomes 0.
        ctx->selection_count = (int16_t)std::min<int>(selected, (int)objs.size());
        // Comes after the objects and the selection are in place, since the item states depend on
        // both.
        ed_menu_after_open(ctx);
        return d;
    }
    // The array ctx->selection points to. Tests overwrite its slots to select other objects and
    // change ctx->selection_count separately.
    ObjRecord** sel = nullptr;
};

TEST_F(EdMenu, WithoutADrawingOnlyTheStartUpCommandsAreAvailable) {
    EdInstall inst;
    boot(inst);
    ed_menu_undo_text(ctx);
    // The list is read by a fixed length of 20 ids. If its length changes, this number must change
    // too, or the set will not match the list.
    std::set<int> on(ed_list_startup_enable, ed_list_startup_enable + 20);
    for (int id : layout(bar)) {
        // Skips separators (0) and popup marks (-1), which have no state of their own to check.
        if (id <= 0)
            continue;
        SCOPED_TRACE(id);
        // 4179 and 4239 are in no list: they keep the state they were made with.
        EXPECT_EQ(enabled(id), on.count(id) || id == 4179 || id == 4239);
    }
    EXPECT_EQ(text(4136), msg_lookup("CANT_UNDOCTRLZ2"));
    EXPECT_FALSE(enabled(4136));
}

TEST_F(EdMenu, TheBarReadsInTheInstallationsLanguageWithTheSameLayout) {
    const struct {
        const char* lang;
        std::vector<std::string> titles;
        int id;
        const char* caption; // UTF-8
    } cases[] = {
        {"EN", {"&File", "&Edit", "&View", "&Draw", "&Attributes", "A&nimation", "A&pplication",
                "&Windows", "&Help"}, 4101, "&Open...\tCtrl+O"},
        {"DE", {"&Datei", "&Bearbeiten", "&Ansicht", "&Zeichnen", "A&ttribute", "A&nimation",
                "A&pplikation", "&Fenster", "&Hilfe"}, 4102, "S&chließen"},
        {"FR", {"&Fichier", "&Edition", "&Vue", "&Dessin", "Attri&buts", "Ani&mation",
                "A&pplication", "Fenê&tres", "&Aide"}, 4236,
         "A&lterner taille réelle/vue d'ensemble\tF7"},
    };
    // Filled by the first pass, English, and then the reference for German and French. Translators
    // may change captions but not the order or the ids.
    std::vector<int> first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        EdInstall inst(true);
        {
            // The stream is a temporary, so the file is written and closed at the end of this
            // statement, before the editor starts.
            std::ofstream(inst.root + "/install/qvlang.lst") << c.lang;
        }
        // The 1 overwrites the root left by the previous pass. The variable and the locale are
        // both set before boot, so the menu is built for this pass's installation.
        setenv("QVROOT", inst.root.c_str(), 1);
        ed_set_thread_locale();
        boot(inst);
        EXPECT_EQ(titles(), c.titles);
        EXPECT_EQ(utf8(text(c.id)), c.caption);
        std::vector<int> l = layout(bar);
        if (first.empty())
            first = l;
        EXPECT_EQ(l, first) << "items, ids and separators in the same order";
        // The framework runs TearDown and SetUp once per test, but each language needs a fresh
        // editor, so the pass ends with both called by hand.
        TearDown();
        // SetUp does not clear ctx. Left set, it would point the final TearDown at a context that
        // has already been taken apart.
        ctx = nullptr;
        SetUp();
    }
    ed_set_thread_locale();
}

TEST_F(EdMenu, OneTextWithOutputTextEnablesAndChecksOnlyOutputText) {
    EdInstall inst;
    boot(inst);
    ObjRecord* text = gobj_create(nullptr, "TEXT");
    ASSERT_NE(text, nullptr);
    DrawingRecord* d = drawing_with({text});
    ObjRecord* msg = gobj_create_attached(d, text, GT_MESSAGE);
    ASSERT_NE(msg, nullptr);
    // The attached object is linked by hand, so the chain, the count and the dynamic flag have to
    // be set together to agree with each other.
    gobj_append(&text->first_attached, msg);
    text->attached_count = 1;
    text->flags |= GOBJ_F_DYNAMIC;
    // drawing_with computed the menu before the message was attached, so the state has to be
    // worked out again here.
    ed_menu_update(ctx);
    // The id lists end with a 0, which stops the loop. Each id is compared with 4205, so that one
    // must be both enabled and checked and the others neither.
    for (const int16_t* p = ed_list_animation; *p; ++p) {
        SCOPED_TRACE(*p);
        EXPECT_EQ(enabled(*p), *p == 4205);
        EXPECT_EQ(checked(*p), *p == 4205);
    }
    EXPECT_TRUE(enabled(4125) && enabled(4124) && enabled(4123)) << "one object";
    EXPECT_FALSE(enabled(4131)) << "Align needs several";
    EXPECT_FALSE(enabled(4129) || enabled(4130)) << "the only drawn object";
}

TEST_F(EdMenu, OrderItemsNeedNeighboursAndClassesWithoutAnimationsGraySelection) {
    EdInstall inst;
    boot(inst);
    ObjRecord* a = gobj_create(nullptr, "BOX");
    ObjRecord* b = gobj_create(nullptr, "BOX");
    drawing_with({a, b});
    ed_menu_update(ctx);
    EXPECT_TRUE(enabled(4129) && enabled(4130)) << "a second object";
    EXPECT_TRUE(enabled(4200) && enabled(4201) && enabled(4204) && enabled(4202));
    EXPECT_FALSE(enabled(4205) || enabled(4206)) << "not for a BOX";
    // A template-variable object has no animation list: cut, copy and
    // delete go gray too.
    ObjRecord* tvo = gobj_create(nullptr, "TVO");
    ASSERT_NE(tvo, nullptr);
    // The object joins the drawing before it is selected. Putting it in slot 0 replaces the first
    // BOX, while the count stays 1.
    gobj_append(&ctx->current->objects, tvo);
    sel[0] = tvo;
    ed_menu_update(ctx);
    for (const int16_t* p = ed_list_selection; *p; ++p)
        EXPECT_FALSE(enabled(*p)) << *p;
    // Several objects: Align on, Reshape off.
    sel[0] = a;
    sel[1] = b;
    // With the count at 2 the second slot matters for the first time; until here only sel[0] was
    // part of the selection.
    ctx->selection_count = 2;
    ed_menu_update(ctx);
    EXPECT_TRUE(enabled(4131));
    EXPECT_FALSE(enabled(4127) || enabled(4216));
    // The slots still hold both boxes. The count alone says that nothing is selected.
    ctx->selection_count = 0;
    ed_menu_update(ctx);
    for (const int16_t* p = ed_list_selection; *p; ++p)
        EXPECT_FALSE(enabled(*p)) << *p;
}

// Object Name (4174) names one object: gray as soon as several are
// selected, and again available for one.
TEST_F(EdMenu, ObjectNameIsGrayWithSeveralObjects) {
    EdInstall inst;
    boot(inst);
    ObjRecord* a = gobj_create(nullptr, "BOX");
    ObjRecord* b = gobj_create(nullptr, "BOX");
    ObjRecord* c = gobj_create(nullptr, "BOX");
    drawing_with({a, b, c});
    const struct Case {
        int count;
        bool name; // 4174 enabled
    } cases[] = {{1, true}, {2, false}, {3, false}, {1, true}};
    // The last case repeats a count of 1 after 3, which shows that the item comes back and does
    // not stay gray.
    for (const Case& k : cases) {
        sel[0] = a;
        sel[1] = b;
        sel[2] = c;
        ctx->selection_count = k.count;
        ed_menu_update(ctx);
        EXPECT_EQ(enabled(4174), k.name) << k.count << " selected";
    }
    ctx->selection_count = 0;
}

// Animation/Test (4212) stays on: it is the way out of test mode (the
// list of what test mode grays leaves it out).
TEST_F(EdMenu, TestModeGraysAllButCycleTestAndLeavingRestores) {
    EdInstall inst;
    boot(inst);
    // The 0 leaves the BOX unselected, so the state saved below is that of a drawing with an empty
    // selection.
    drawing_with({gobj_create(nullptr, "BOX")}, 0);
    std::vector<int> ids;
    for (int id : layout(bar))
        if (id > 0 && id < 4800)
            ids.push_back(id);
    // Taken before test mode begins. Leaving must bring back exactly these states, gray items
    // included, so simply enabling everything would fail.
    std::map<int, bool> before;
    for (int id : ids)
        before[id] = enabled(id);
    ed_menu_test_mode(ctx, 1);
    for (int id : ids) {
        SCOPED_TRACE(id);
        if (id == 4179 || id == 4239)
            continue; // in no list
        EXPECT_EQ(enabled(id), id == 4230 || id == 4212);
    }
    ed_menu_test_mode(ctx, 0);
    // Includes 4179 and 4239, skipped in the loop above: they may have either state but must not
    // have changed.
    for (int id : ids)
        EXPECT_EQ(enabled(id), before[id]) << id;
}

// Undo records pushed directly: the Undo item's text for each kind.
TEST_F(EdMenu, TheUndoTextNamesTheNewestRecordsKind) {
    EdInstall inst;
    boot(inst);
    ObjRecord* box = gobj_create(nullptr, "BOX");
    ObjRecord* ell = gobj_create(nullptr, "ELLIPSE");
    ObjRecord* poly = gobj_create(nullptr, "POLYGON");
    DrawingRecord* d = drawing_with({box, ell, poly}, 0);
    // No undo record exists yet, so the item shows the bare text with its key and is gray.
    ed_menu_undo_text(ctx);
    EXPECT_EQ(text(4136), std::string(msg_lookup("UNDO2")) + msg_lookup("CtrlZ1"));
    EXPECT_FALSE(enabled(4136));
    const std::string undo = msg_lookup("UNDO2");
    const std::string tab = "\tCtrl+Z";
    // The record holds the address of this pointer, not the object, so assigning drawn changes the
    // object named by the undo text without rebuilding the record.
    ObjRecord* drawn = nullptr;
    UndoRecord rec{0, 0, &drawn, nullptr};
    // The record lives on the stack and the drawing only borrows it. It has to be unhooked before
    // the test ends.
    d->undo = &rec;
    // Runs one past each end of the range 1 to 30, so 0 and 31 check that an unknown kind has no
    // key.
    for (int kind = 0; kind <= 31; kind++) {
        SCOPED_TRACE(kind);
        rec.kind = kind;
        drawn = box;
        ed_menu_undo_text(ctx);
        const char* key = ed_menu_undo_key(kind);
        std::string want = undo + (key ? msg_lookup(key) : "");
        // A drawn object adds its own name after the verb, and for a BOX that is the plain word.
        // The other kinds end with their key's text.
        if (kind == UNDO_DRAW)
            want += "BOX";
        EXPECT_EQ(text(4136), want + tab);
        EXPECT_TRUE(enabled(4136));
        // Kinds 19, 20 and 22 lie inside the range but have no key. Their text is the bare undo
        // word and the tab part, and the item is still enabled.
        bool none = kind < 1 || kind > 30 || kind == 19 || kind == 20 || kind == 22;
        EXPECT_EQ(key == nullptr, none);
    }
    // The drawn ELLIPSE and POLYGON by what they answer.
    rec.kind = UNDO_DRAW;
    const struct {
        ObjRecord* obj;
        // The first number goes in the high byte and the second in the low one, so (2 << 8) | 5 is
        // 517 and (3 << 8) | 1 is 769.
        int16_t code;  // query sub-code set
        int16_t value; // its value
        const char* key;
    } drawn_cases[] = {
        {ell, (2 << 8) | 5, 4, "ARC"},
        {ell, (2 << 8) | 5, 0, "ELLIPSE"},
        {poly, (3 << 8) | 1, 1, "SPLINE"},
        {poly, (3 << 8) | 1, 0, "POLYGON"},
    };
    for (const auto& c : drawn_cases) {
        SCOPED_TRACE(c.key);
        // The query takes a pointer to a writable value, and the case table is const, so the value
        // is copied first.
        int16_t v = c.value;
        GobjQuery q = {c.code, 0, &v};
        // The setting stays in the object. The same ELLIPSE is first set to 4 and reads ARC, then
        // set back to 0 and reads ELLIPSE, so each case must set its value before the text is
        // built.
        ASSERT_NE(gobj_send(d, c.obj, GOM_SET, &q), 0);
        drawn = c.obj;
        ed_menu_undo_text(ctx);
        EXPECT_EQ(text(4136), undo + msg_lookup("DRAW") + msg_lookup(c.key) + tab);
    }
    // Takes the stack record off the drawing. Otherwise TearDown would pass it to
    // ed_undo_free_list after this function has returned.
    d->undo = nullptr;
    ed_menu_undo_text(ctx);
    EXPECT_FALSE(enabled(4140)) << "the find state is reset";
}

// ---- Accelerators ---------------------------------------------------------------

// Handlers noting the command ids that ran while a key was typed.
std::vector<int> hits;
// A handler receives the context and an event but not the command's id, so each id gets its own
// instance with the id as N. Events other than ED_MODE_EXECUTE are answered with 0 and not noted.
template <int N>
int noting(EditorContext*, int ev) {
    if (ev == ED_MODE_EXECUTE)
        hits.push_back(N);
    return 0;
}
// Maps an id to its noting instance. An id without a case here gives null, so a new accelerator
// case needs a line here as well.
EdModeHandler handler_of(int id) {
    switch (id) {
    case 4103: return noting<4103>;
    case 4136: return noting<4136>;
    case 4124: return noting<4124>;
    case 4231: return noting<4231>;
    case 4104: return noting<4104>;
    }
    return nullptr;
}

// Adds real key presses to the menu fixture. ready opens a drawing and gives it the focus, and
// type sends one key with a noting handler in place of the command's own.
class EdAccel : public EdMenu {
protected:
    QWidget* view = nullptr;
    void ready() {
        EdInstall inst;
        boot(inst);
        DrawingRecord* d = drawing_with({gobj_create(nullptr, "BOX")}, 0);
        view = gui_widget(ed_drawing_window(d));
        // The frame must be the active window before the focus is set, because Qt gives keyboard
        // focus only inside an active window.
        QApplication::setActiveWindow(ed_frame_window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(ed_frame_window()));
        gui_set_focus(ed_drawing_window(d));
    }
    // The commands that ran when the key was typed into the drawing window.
    std::vector<int> type(int id, Qt::Key key, Qt::KeyboardModifiers mods) {
        // The command's own handler is swapped out for the length of one key press, so typing
        // Ctrl+S notes 4103 and saves nothing. It is put back before returning.
        EdModeHandler old = ed_command_set_handler(id, handler_of(id));
        hits.clear();
        QTest::keyClick(view, key, mods);
        ed_command_set_handler(id, old);
        return hits;
    }
};

TEST_F(EdAccel, KeysReachTheCommandsOfTheirItems) {
    ready();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int id;
    } cases[] = {
        {Qt::Key_S, Qt::ControlModifier, 4103},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, 4103}, // a character key: Shift too
        {Qt::Key_Insert, Qt::ControlModifier, 4124},
        {Qt::Key_C, Qt::ControlModifier, 4124},
        {Qt::Key_F12, Qt::NoModifier, 4104},
        {Qt::Key_B, Qt::ControlModifier, 4231},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A gray item's key sends nothing, so each item is enabled first, whatever state the empty
        // selection left it in.
        ed_menu_enable(bar, c.id, 1);
        // Compares the whole list, so a key that ran its command twice would fail as well as one
        // that ran nothing.
        EXPECT_EQ(type(c.id, c.key, c.mods), std::vector<int>{c.id});
    }
}

TEST_F(EdAccel, AGrayItemsKeySendsNothing) {
    ready();
    ed_menu_enable(bar, 4136, 0);
    EXPECT_TRUE(type(4136, Qt::Key_Z, Qt::ControlModifier).empty());
    EXPECT_TRUE(type(4136, Qt::Key_Backspace, Qt::AltModifier).empty());
    // The same key must work once the item is enabled, which shows that the empty results above
    // came from the graying and not from a lost key press.
    ed_menu_enable(bar, 4136, 1);
    EXPECT_EQ(type(4136, Qt::Key_Z, Qt::ControlModifier), std::vector<int>{4136});
}

TEST_F(EdAccel, EscapeActivatesNoDrawingAndTestModeTranslatesNothing) {
    ready();
    DrawingRecord* first = ctx->current;
    DrawingRecord* other = ed_add_drawing_window(ctx);
    // Goes back to the first drawing with a second one open, so that an Escape that switched
    // drawings would be seen.
    gui_mdi_activate(ed_drawing_window(first));
    ASSERT_EQ(ctx->current, first);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(ctx->current, first) << "1201 names no drawing";
    (void)other;
    // In test mode the drawing windows get the keys themselves.
    ed_test_mode = 1;
    ed_menu_test_mode(ctx, 1);
    EXPECT_TRUE(type(4103, Qt::Key_S, Qt::ControlModifier).empty());
    // The graying and the ed_test_mode flag are set separately, so both have to be undone.
    ed_menu_test_mode(ctx, 0);
    ed_test_mode = 0;
}

} // namespace
