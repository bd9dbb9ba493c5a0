// Tests of the object-script commands against an in-process script editor:
// the Script command's open, raise and re-use, the guards of Close, Delete,
// Copy and Cut, and undo and rename with an open session.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"
#include "tests/src/drafon/dialogs/fake_editor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "base/host.h"
#include "script/scr_object.h"
#include "graphics/tvo.h"
#include "src/drafon/dialogs/dlg_tvo.h"
#include "src/drafon/dialogs/objscr.h"
#include "src/drafon/shell/ed_compose.h"
#include "src/drafon/shell/ed_undo.h"
#include "tests/platform/gdi/lsan_qt.h"

namespace {

class ObjScr : public DlgAnimFixture {
protected:
    void SetUp() override {
        DlgAnimFixture::SetUp();
        if (HasFatalFailure())
            return;
        sed_set_connector([this](std::string* err) -> Link* {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
                *err = "no socketpair";
                return nullptr;
            }
            editors.push_back(std::make_unique<FakeEditor>(sv[1], true));
            return link_open_fd(sv[0], err);
        });
        free(drawing->name);
        drawing->name = strdup("TANKS.g");
        tank = box(10, 10, 100, 100);
        pump = box(200, 10, 300, 100);
        drawing->window_flags &= ~DRW_W_MODIFIED;
    }
    void TearDown() override {
        if (drawing)
            objscr_close_open_script(ctx, drawing);
        sed_set_connector(nullptr);
        editors.clear();
        if (drawing) {
            free(drawing->name); // the name this fixture gave
            drawing->name = nullptr;
        }
        DlgAnimFixture::TearDown();
    }
    // The Script command on obj alone selected.
    void script(ObjRecord* obj) {
        select({obj});
        trigger(4216);
    }
    SedHandle handle_of(ObjRecord* obj) {
        ObjRecord* a = obj ? dlg_find_animation(top(obj->id), GT_TSO) : nullptr;
        return a ? static_cast<SedHandle>(scr_get_script_object(a)->editor_link) : 0;
    }
    FakeEditor& editor() { return *editors.back(); }
    // The texts the script editor showed in its own boxes.
    std::vector<std::string> editor_boxes(FakeEditor& e) {
        std::vector<std::string> out;
        for (const FakeCall& c : e.calls())
            if (c.method == "ValidateBox")
                for (const auto& v : c.params)
                    out.push_back(v.toString().toStdString());
        return out;
    }
    std::vector<std::unique_ptr<FakeEditor>> editors;
    ObjRecord* tank = nullptr;
    ObjRecord* pump = nullptr;
};

TEST_F(ObjScr, ScriptOpensWithTheNamesAndAgainOnlyRaises) {
    std::strcpy(tank->name, "TANK");
    script(tank);
    ASSERT_EQ(editors.size(), 1u);
    ASSERT_NE(objscr_context(drawing), nullptr);
    SedHandle h = handle_of(tank);
    ASSERT_NE(h, 0u);
    char *d = nullptr, *o = nullptr, *i = nullptr;
    ASSERT_EQ(sed_anim_get_names(h, &d, &o, &i), 1);
    EXPECT_STREQ(d, "TANKS");
    EXPECT_STREQ(o, "TANK");
    std::string want = std::string("g") + (tank->id + 1);
    EXPECT_EQ(i, want);
    free(d);
    free(o);
    free(i);
    EXPECT_TRUE(item_checked(4216));
    EXPECT_TRUE(top(tank->id)->flags & 0x100);

    editor().clear();
    script(top(tank->id));
    EXPECT_EQ(editors.size(), 1u) << "no second script editor";
    EXPECT_EQ(handle_of(tank), h);
}

TEST_F(ObjScr, TwoObjectsWithOneIdentifierAreRefused) {
    std::memcpy(pump->id, tank->id, sizeof tank->id);
    script(tank);
    EXPECT_TRUE(editors.empty());
    EXPECT_EQ(objscr_context(drawing), nullptr);
    EXPECT_FALSE(boxes(msg_lookup("OBJMHUN")).empty());
}

TEST_F(ObjScr, ADrawingNameAgainstTheRulesShowsTheCombinedBox) {
    free(drawing->name);
    drawing->name = strdup("9TANKS.g");
    script(tank);
    EXPECT_TRUE(editors.empty());
    EXPECT_FALSE(boxes(msg_lookup("BONNSCV")).empty());
}

TEST_F(ObjScr, AnotherObjectReusesAnUnmodifiedSessionAndKeepsAModifiedOne) {
    script(tank);
    ASSERT_EQ(editors.size(), 1u);
    SedHandle h = handle_of(tank);

    editor().set("IsEditorDirty", {1});
    script(pump);
    EXPECT_EQ(objscr_context(drawing)->object_id, std::string(tank->id)) << "nothing changes";
    EXPECT_EQ(handle_of(tank), h);
    EXPECT_EQ(handle_of(pump), 0u);
    auto shown = editor_boxes(editor());
    EXPECT_NE(std::find(shown.begin(), shown.end(), msg_lookup("TS_RESLVOLDOBJ")), shown.end());

    editor().set("IsEditorDirty", {0});
    script(top(pump->id));
    EXPECT_EQ(editors.size(), 1u) << "the same script editor";
    EXPECT_EQ(handle_of(pump), h);
    EXPECT_EQ(handle_of(tank), 0u);
    EXPECT_EQ(objscr_context(drawing)->object_id, std::string(pump->id));
}

// The script editor dies during an edit: the next Script starts a new one
// on the stored text (nothing of the lost edit is stored), the dead session
// is not handed on, and the user is told once that the edits were lost.
TEST_F(ObjScr, ScriptAfterTheScriptEditorDiedStartsANewOneOnTheStoredText) {
    msg_load_catalog("drafon");
    script(tank);
    ASSERT_EQ(editors.size(), 1u);
    ObjRecord* anim = dlg_find_animation(top(tank->id), GT_TSO);
    ASSERT_NE(anim, nullptr);
    scr_get_script_object(anim)->source.text = "sub keep\nend sub\n";
    SedHandle first = handle_of(tank);
    editor().notify_modified(true);
    ASSERT_TRUE(link_test_spin(
        [&] { return sed_registry()->table().get(first)->reported_modified(); }, 5000));
    sed_enter_modal(); // the end is not handed over meanwhile
    editor().hang_up();
    SedClient* dying = sed_registry()->table().get(first);
    ASSERT_TRUE(link_test_spin([&] { return !dying->alive(); }, 5000));
    sed_leave_modal();
    // Script at once, before the event loop has handed the end over.
    script(top(tank->id));
    ASSERT_EQ(editors.size(), 2u) << "no new script editor";
    SedHandle second = handle_of(tank);
    EXPECT_NE(second, 0u);
    EXPECT_EQ(sed_check_alive(second), 1) << "handed the dead session";
    QJsonArray opened = editor().last("OpenScvEditor");
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].toString(), "sub keep\nend sub\n");
    EXPECT_STREQ(scr_get_script_object(dlg_find_animation(top(tank->id), GT_TSO))->source.text.c_str(),
                 "sub keep\nend sub\n");
    for (int i = 0; i < 5; i++)
        QCoreApplication::processEvents();
    EXPECT_EQ(boxes("has ended").size(), 1u);
    EXPECT_EQ(boxes("unsaved edits are lost").size(), 1u);
    EXPECT_TRUE(item_checked(4216));
}

// A new object whose script editor dies: the empty script animation goes
// with the session, and 4216 is unchecked.
TEST_F(ObjScr, AScriptEditorThatDiesOnANewScriptLeavesNoScript) {
    msg_load_catalog("drafon");
    script(tank);
    ASSERT_TRUE(item_checked(4216));
    SedHandle h = handle_of(tank);
    editor().hang_up();
    ASSERT_TRUE(link_test_spin([&] { return sed_registry()->table().get(h) == nullptr; }, 5000));
    EXPECT_EQ(objscr_context(drawing), nullptr);
    EXPECT_EQ(dlg_find_animation(top(tank->id), GT_TSO), nullptr);
    EXPECT_FALSE(item_checked(4216));
    EXPECT_EQ(boxes("has ended").size(), 1u);
}

// Script when the script editor cannot start: the user is told why, and the
// object gets no script animation.
TEST_F(ObjScr, ScriptWhenTheScriptEditorCannotStartSaysWhyAndAttachesNothing) {
    msg_load_catalog("drafon");
    sed_set_connector([](std::string* err) -> Link* {
        *err = "scrivaneeditor: the program is not installed";
        return nullptr;
    });
    script(tank);
    EXPECT_EQ(objscr_context(drawing), nullptr);
    EXPECT_EQ(dlg_find_animation(top(tank->id), GT_TSO), nullptr) << "an empty script was attached";
    EXPECT_EQ(top(tank->id)->attached_count, 0);
    EXPECT_EQ(boxes("the program is not installed").size(), 1u);
    EXPECT_FALSE(item_checked(4216));
}

// The guard table through the menu commands: Close, Delete, Copy and Cut,
// with the script modified or not and its object selected or not.
TEST_F(ObjScr, TheGuardsOfCloseDeleteCopyAndCut) {
    struct Row {
        int command;
        bool modified;
        bool selected;     // the scripted object is selected (else the other one)
        bool session_open; // the session stays open afterwards
        const char* key;   // the box shown in the script editor, or null
    };
    const std::string tank_id = tank->id, pump_id = pump->id;
    const Row rows[] = {
        {4123, false, true, false, nullptr},     {4123, true, true, true, "TS_CANTDEL"},
        {4123, true, false, true, nullptr},      {4124, false, true, true, nullptr},
        {4124, true, true, true, "TS_CANTCOPY"}, {4124, true, false, true, nullptr},
        {4125, false, true, false, nullptr},     {4125, true, true, true, "TS_CANTCUT"},
        {4125, true, false, true, nullptr},      {4102, true, false, true, "TS_CANTCLOSE"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "command " << r.command << " modified " << r.modified
                                        << " selected " << r.selected);
        // An object a row deleted or cut comes back as a new box with its identifier.
        for (const std::string* id : {&tank_id, &pump_id})
            if (!top(id->c_str())) {
                ObjRecord* again = box(10, 10, 100, 100);
                std::snprintf(again->id, sizeof again->id, "%s", id->c_str());
            }
        script(top(tank_id.c_str()));
        ASSERT_NE(objscr_context(drawing), nullptr);
        FakeEditor& e = editor();
        e.set("IsEditorDirty", {r.modified ? 1 : 0});
        e.clear();
        ObjRecord* other = top(pump_id.c_str());
        select({r.selected ? top(tank_id.c_str()) : other});
        trigger(r.command);
        EXPECT_EQ(objscr_context(drawing) != nullptr, r.session_open);
        auto shown = editor_boxes(e);
        if (r.key)
            EXPECT_NE(std::find(shown.begin(), shown.end(), msg_lookup(r.key)), shown.end());
        else
            EXPECT_TRUE(shown.empty());
        if (!r.session_open) {
            EXPECT_EQ(handle_of(top(tank_id.c_str())), 0u);
        }
        objscr_close_open_script(ctx, drawing);
    }
}

TEST_F(ObjScr, RenameRetitlesTheOpenSession) {
    script(tank);
    FakeEditor& e = editor();
    e.clear();
    objscr_rename_open_script(ctx, top(tank->id), "NEW NAME");
    EXPECT_FALSE(e.methods().empty());
    char* o = nullptr;
    sed_anim_get_names(handle_of(tank), nullptr, &o, nullptr);
    EXPECT_STREQ(o, "NEW_NAME");
    free(o);
    e.clear();
    objscr_rename_open_script(ctx, top(pump->id), "OTHER");
    EXPECT_TRUE(e.methods().empty()) << "another object's rename leaves the session alone";
}

TEST_F(ObjScr, UndoOnTheScriptedObjectAsks) {
    script(tank);
    ObjRecord* t = top(tank->id);
    ui.clear();
    hook.clear();
    // Cancel refuses.
    hook.answer_box(MBR_CANCEL);
    EXPECT_EQ(objscr_undo_script(ctx, t), 0);
    EXPECT_FALSE(boxes(msg_lookup("TS_UNDOM")).empty());
    // OK re-opens the same session on the object's text.
    FakeEditor& e = editor();
    e.clear();
    hook.answer_box(MBR_OK);
    EXPECT_EQ(objscr_undo_script(ctx, t), 1);
    EXPECT_FALSE(e.methods().empty());
    EXPECT_EQ(editors.size(), 1u);
    // Another object's undo asks nothing.
    hook.clear();
    EXPECT_EQ(objscr_undo_script(ctx, top(pump->id)), 1);
    EXPECT_TRUE(boxes(msg_lookup("TS_UNDOM")).empty());
}

} // namespace

namespace {

// A tag event list of one event with the trigger texts (freed by the callee).
TagEventInfo* one_event(const char* name, const std::vector<std::string>& triggers) {
    auto* t = static_cast<TagEventInfo*>(calloc(1, sizeof(TagEventInfo)));
    t->sub_name = strdup(name);
    t->triggers = static_cast<char**>(calloc(triggers.size() + 1, sizeof(char*)));
    for (size_t i = 0; i < triggers.size(); i++)
        t->triggers[i] = strdup(triggers[i].c_str());
    return t;
}

class ObjScrStore : public ObjScr {
protected:
    void SetUp() override {
        ObjScr::SetUp();
        if (HasFatalFailure())
            return;
        script(tank);
        ASSERT_NE(objscr_context(drawing), nullptr);
    }
    SedHandle h() { return handle_of(top(tank_id().c_str())); }
    std::string tank_id() { return objscr_context(drawing)->object_id; }
    ScriptObject* so() {
        return scr_get_script_object(dlg_find_animation(top(tank_id().c_str()), GT_TSO));
    }
    int save(const char* text, TagEventInfo* tags) {
        return objscr_store_triggers(h(), objscr_context(drawing), strdup(text), nullptr, tags);
    }
    // The ids of the event's triggers by tag name.
    std::map<std::string, int> ids(const char* event) {
        std::map<std::string, int> out;
        TriggerGroup* g = so()->tag_events.find_group(event);
        uIterator it;
        for (RtdbTagVar* v = g ? g->triggers.first(it) : nullptr; v; v = g->triggers.next(it))
            out[v->name().c_str()] = v->trigger_id();
        return out;
    }
};

TEST_F(ObjScrStore, AnOldTriggerKeepsItsIdAndANewOneTakesTheNextFree) {
    ASSERT_EQ(save("sub x\nend sub\n", one_event("Level", {"TANK"})), 1);
    EXPECT_EQ(ids("Level"), (std::map<std::string, int>{{"TANK", 2301}}));
    ASSERT_EQ(save("sub x\nend sub\n", one_event("Level", {"PUMP", "TANK"})), 1);
    EXPECT_EQ(ids("Level"), (std::map<std::string, int>{{"PUMP", 2302}, {"TANK", 2301}}));
    EXPECT_STREQ(so()->source.text.c_str(), "sub x\nend sub\n");
}

TEST_F(ObjScrStore, FiftyNewTriggersAreRefusedAndTheObjectRestored) {
    ASSERT_EQ(save("' first\n", one_event("Level", {"TANK"})), 1);
    std::vector<std::string> many;
    for (int i = 0; i < 50; i++) {
        many.push_back("T" + std::to_string(i));
        ASSERT_EQ(tagdb_add_tag(nullptr, many.back().c_str(), "ANALOG", "", "0", "SHARED", "", "0",
                                "", "", "", "SEED"),
                  0);
    }
    editor().clear();
    EXPECT_EQ(save("' second\n", one_event("Level", many)), 0);
    auto shown = editor_boxes(editor());
    EXPECT_NE(std::find(shown.begin(), shown.end(), msg_lookup("TS_TOOMANYTRIG")), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), msg_lookup("INVTRIGLIST")), shown.end());
    EXPECT_STREQ(so()->source.text.c_str(), "' first\n") << "the object as it was";
    EXPECT_EQ(ids("Level"), (std::map<std::string, int>{{"TANK", 2301}}));
}

TEST_F(ObjScrStore, ValidateAnswersTheErrorLineOrMinusOne) {
    char* err = nullptr;
    editor().set("GetScvEdtrTxt", {"sub x\nend sub\n"});
    EXPECT_EQ(objscr_on_validate(h(), objscr_context(drawing), &err), 0);
    free(err);
    err = nullptr;
    editor().set("GetScvEdtrTxt", {"sub x\n\nnot valid ((\nend sub\n"});
    EXPECT_EQ(objscr_on_validate(h(), objscr_context(drawing), &err), 3);
    EXPECT_NE(err, nullptr);
    free(err);
    err = nullptr;
    ScriptContext stray(ctx, drawing, "#1");
    EXPECT_EQ(objscr_on_validate(h(), &stray, &err), -1) << "an exception answers -1";
    ASSERT_NE(err, nullptr);
    EXPECT_STREQ(err, msg_lookup("TS_BADXTRADATA"));
    free(err);
}

TEST_F(ObjScrStore, ClosingAnEmptiedScriptRemovesItsAnimation) {
    ASSERT_EQ(save("   \n", nullptr), 1);
    select({top(tank_id().c_str())});
    ed_menu_check(ed_get_menu(ctx), 4216, 0);
    const std::string id = tank_id();
    const SedHandle session = h();
    EXPECT_EQ(objscr_on_close(session, objscr_context(drawing)), 0);
    sed_close_session(session); // what the session does after its callback
    EXPECT_EQ(objscr_context(drawing), nullptr);
    EXPECT_EQ(dlg_find_animation(top(id.c_str()), GT_TSO), nullptr);
    EXPECT_FALSE(item_checked(4216));
}

// The template references of the text: {T} gives the script animation a
// TVR on the text's field 2298, taking it out of the text removes it.
TEST_F(ObjScrStore, ATemplateReferenceInTheTextGetsItsTvr) {
    auto tvrs = [&] {
        std::vector<std::string> out;
        ObjRecord* a = dlg_find_animation(top(tank_id().c_str()), GT_TSO);
        for (ObjRecord* o = a ? a->first_attached : nullptr; o; o = o->next)
            if (o->cls && o->cls->type == GT_TVR)
                out.push_back(attr(o, 1990) + ":" + attr(o, 1993));
        return out;
    };
    ObjRecord* tvo = dlg_new_tvo(ctx, top(tank_id().c_str()), DLG_TVO_OUTERMOST);
    ASSERT_NE(tvo, nullptr);
    tvo_add(tvo, "T", "TANK", "the tank", 0);
    ASSERT_EQ(save("sub x\n    a = {T}\n    b = {T}\nend sub\n", nullptr), 1);
    EXPECT_EQ(tvrs(), std::vector<std::string>{"2298:{T}"}) << "one for both uses";
    ASSERT_EQ(save("sub x\n    a = 1\nend sub\n", nullptr), 1);
    EXPECT_TRUE(tvrs().empty());
}

TEST_F(ObjScrStore, AnInvalidTriggerIsRefusedAndTheObjectRestored) {
    ASSERT_EQ(save("' first\n", one_event("Level", {"TANK"})), 1);
    editor().clear();
    EXPECT_EQ(save("' second\n", one_event("Level", {"TANK", "NOSUCHTAG"})), 0);
    auto shown = editor_boxes(editor());
    char want[256];
    std::snprintf(want, sizeof want, msg_lookup("TS_BADTRIG"), "NOSUCHTAG", "Level");
    EXPECT_NE(std::find(shown.begin(), shown.end(), want), shown.end());
    EXPECT_STREQ(so()->source.text.c_str(), "' first\n");
    EXPECT_EQ(ids("Level"), (std::map<std::string, int>{{"TANK", 2301}}));
}

// Validate reports an invalid trigger of the editor's tag events as -1
// with TS_BADTRIG, though the text compiles.
TEST_F(ObjScrStore, ValidateRefusesAnInvalidTrigger) {
    // The session lists the tag events it was opened with: open it again
    // on a script that carries the bad trigger.
    // A subscript on the scalar tag TANK: stored by an older version.
    auto* g = new TriggerGroup("Level");
    g->add_trigger("TANK(3)", 2301, 1);
    so()->tag_events.append(g);
    objscr_close_open_script(ctx, drawing);
    script(top(tank->id));
    ASSERT_NE(objscr_context(drawing), nullptr);
    editor().set("GetScvEdtrTxt", {"sub x\nend sub\n"});
    char* err = nullptr;
    EXPECT_EQ(objscr_on_validate(h(), objscr_context(drawing), &err), -1);
    ASSERT_NE(err, nullptr);
    char want[256];
    std::snprintf(want, sizeof want, msg_lookup("TS_BADTRIG"), "TANK(3)", "Level");
    EXPECT_STREQ(err, want);
    free(err);
}

// After the drawing's commit of its changes the cross-reference rows are
// the triggers' and the text's tags.
TEST_F(ObjScrStore, TheCrossReferencesFollowTheStoredTriggers) {
    auto rows = [&](const char* tag) {
        int n = 0;
        for (XrefChange* c = animtag_get_xref_changes(); c; c = c->next)
            if (std::strcmp(c->xref.name, tag) == 0)
                n += c->flags == XREF_CHANGE_ADD ? 1 : -1;
        return n;
    };
    animtag_free_xref_changes();
    ASSERT_EQ(save("sub x\nend sub\n", one_event("Level", {"TANK"})), 1);
    EXPECT_EQ(rows("TANK"), 1) << "the trigger's row is queued for the save";
    ASSERT_EQ(save("sub x\nend sub\n", nullptr), 1);
    EXPECT_EQ(rows("TANK"), 0) << "removed again with the trigger";
}

// Separate asks the Delete guard: a composite holding the scripted object
// is not separated while the script is modified.
TEST_F(ObjScr, SeparateOfACompositeHoldingAModifiedScriptIsRefused) {
    script(tank);
    ASSERT_NE(objscr_context(drawing), nullptr);
    const std::string id = tank->id;
    select({top(tank->id), top(pump->id)});
    ed_cmd_compose(ctx, 51);
    ASSERT_EQ(ctx->selection_count, 1);
    ObjRecord* comp = ctx->selection[0];
    ASSERT_EQ(comp->cls->type, GT_COMPOSITE);
    editor().set("IsEditorDirty", {1});
    editor().clear();
    trigger(4135);
    EXPECT_EQ(top(comp->id), comp) << "still one composite";
    auto shown = editor_boxes(editor());
    EXPECT_NE(std::find(shown.begin(), shown.end(), msg_lookup("TS_CANTDEL")), shown.end());
    EXPECT_NE(objscr_context(drawing), nullptr);
    // Unmodified: the session closes and the composite is separated.
    editor().set("IsEditorDirty", {0});
    select({comp});
    trigger(4135);
    EXPECT_EQ(objscr_context(drawing), nullptr);
    EXPECT_NE(top(id.c_str()), nullptr) << "the member is top-level again";
}

// Undo to a state of the object without script animation: the session
// closes and the undo goes on.
TEST_F(ObjScrStore, UndoToAnObjectWithoutScriptClosesTheSession) {
    ObjRecord* restored = gobj_create(drawing, "BOX"); // the record's copy, no script
    std::memcpy(restored->id, tank_id().c_str(), tank_id().size() + 1);
    hook.answer_box(MBR_OK);
    EXPECT_EQ(objscr_undo_script(ctx, restored), 1);
    EXPECT_EQ(objscr_context(drawing), nullptr);
    EXPECT_EQ(sed_anim_first(), 0u) << "no session left";
    gobj_destroy(drawing, restored);
}

} // namespace
