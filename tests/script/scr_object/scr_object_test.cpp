// Tests of ScriptObject: the compile steps and their error lines (also
// through scrtool compile), copies and references, source changes, names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "base/host.h"
#include "script/scr_event.h"
#include "tests/script/scr_object/scr_object_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace {

// The sub name is the entry prefix for drawing panel.drw and object #1001, "panel_g1001_", plus
// the suffix Click. Tests look the sub up by the suffix, so a fixture with another drawing name or
// id needs another text.
const char* k_click = "Sub panel_g1001_Click(Button As Integer, X As Long, Y As Long)\nEnd Sub\n";

TEST_F(ScrObjectTest, ScrtoolCompileReportsLinesOfTheUsersText) {
    std::string tool = test_build_path("tools/scrtool");
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "build the scrtool tool first: " << tool;
    TestTempDir dir("scrobj");
    // A null out means that the expected line holds a message text read at run time; the loop then
    // chooses between the two lines built below.
    struct Case {
        const char* drawing;
        const char* text;
        const char* out;
    } cases[] = {
        {"panel.drw", k_click, "OK\n"},
        {"panel.drw", "Sub panel_g1001_Click()\n  z = 2\nEnd Sub\n", "error 2 2 3 name not declared: z\n"},
        {"panel.drw", "x = 1\n\ny = {level}\n", nullptr}, // -2, the line of the reference
        {"lib.tss", "\n   \n", nullptr},                  // a blank library: 18, no line
        {"panel.drw", "End Sub\n", "error 6 1 1 End Sub without Sub\n"},
    };
    // The reference stands after two line breaks, so the line is 3; the column is given as 0.
    std::string want_tmpl = std::string("error -2 3 0 ") + key_text("gro_eresttst", "{level}") + "\n";
    std::string want_blank = std::string("error 18 0 0 ") + uMsgText("gro_badsrc_empty") + "\n";
    TestRunOptions opt;
    opt.env.push_back("QVROOT=" QV_SOURCE_DIR "/data");
    for (const Case& c : cases) {
        std::string f = dir.file("s.bas");
        ASSERT_TRUE(test_write_file(f, c.text));
        TestRunResult r = test_run_program({tool, "compile", c.drawing, "#1001", f}, opt);
        // A brace in the script text marks the unresolved reference; the other case with a null
        // out is the blank library.
        std::string want = c.out != nullptr ? c.out : std::string(c.text).find('{') != std::string::npos
                                                          ? want_tmpl
                                                          : want_blank;
        EXPECT_EQ(r.out, want) << c.text << r.err;
        EXPECT_EQ(r.exit_code, want == "OK\n" ? 0 : 1) << c.text;
    }
}

TEST_F(ScrObjectTest, CompileSuccessKeepsCodeAndLines) {
    ScrDrawing dr;
    dr.so->source.set("panel.drw", "#1001", std::string(std::string("\n") + k_click).c_str());
    ASSERT_EQ(dr.so->compile(dr.box, 0), 0) << dr.so->error.text.c_str();
    EXPECT_EQ(dr.so->compiled_ok, 1);
    EXPECT_EQ(dr.so->code.has_code(), 1);
    EXPECT_EQ(dr.so->sub_line("Click"), 2);
    EXPECT_EQ(dr.so->sub_line("MouseUp"), -1);
    // The text has no startup sub of its own; the one found comes from the generated prologue.
    EXPECT_EQ(dr.so->has_startup_sub(), 1);
}

TEST_F(ScrObjectTest, ErrorInsideThePrologueEndsAtZeroOrLess) {
    ScrDrawing dr;
    // Six bytes are five characters and the terminator. The name goes between quotes in the access
    // expression, so the quote inside it ends that string early, as in drawing.c("La"mp").
    std::memcpy(dr.box->name, "La\"mp", 6); // breaks the prologue's access expression
    dr.so->source.set("panel.drw", "#1001", k_click);
    EXPECT_NE(dr.so->compile(dr.box, 0), 0);
    EXPECT_GT(dr.so->error.code, 0);
    EXPECT_LE(dr.so->error.line, 0);
    EXPECT_EQ(dr.so->compiled_ok, 0);
    EXPECT_EQ(dr.so->code.has_code(), 0);
}

TEST_F(ScrObjectTest, EngineErrorEmptiesTheLists) {
    ScrDrawing dr;
    dr.so->source.set("panel.drw", "#1001", "Sub panel_g1001_Click()\n  Dim a As Integer\n  q = 1\nEnd Sub\n");
    dr.so->objects.append(dr.box);
    dr.so->tags.append(uNew<RtdbTagVar>(uString("T")));
    EXPECT_NE(dr.so->compile(dr.box, 1), 0);
    EXPECT_EQ(dr.so->error.line, 3);
    EXPECT_EQ(dr.so->tags.count(), 0);
    EXPECT_EQ(dr.so->objects.count(), 0);
}

// An empty text is refused with -1 both as the answer and as the error code, and the code pointer
// stays null, so the caller has nothing to free.
TEST_F(ScrObjectTest, CompileProloguedWithoutText) {
    uErrorInfo e;
    void* code = nullptr;
    EXPECT_EQ(scr_compile_prologued("", &code, e), -1);
    EXPECT_EQ(e.code, -1);
    EXPECT_STREQ(e.text.c_str(), uMsgText("gro_badsrc_empty"));
    EXPECT_EQ(code, nullptr);
}

TEST_F(ScrObjectTest, CopyHasCodeButIsNotCompiledAndKeepsItsIdentity) {
    ScrDrawing dr;
    dr.so->source.set("panel.drw", "#1001", k_click);
    // The list of names ends at the null pointer. After the copy, has_sub(2) answers for Click.
    const char* names[] = {"Click", nullptr};
    dr.so->gui_subs.set_names(names);
    TriggerGroup* g = uNew<TriggerGroup>("OnLevel");
    g->add_trigger("T1", 2301, 1);
    dr.so->tag_events.append(g);
    dr.so->editor_link = 77;
    ASSERT_EQ(dr.so->compile(dr.box, 0), 0);

    // The copy points at this record, which therefore has to outlive it; the copy is released
    // before the test returns.
    ObjRecord other{};
    ScriptObject* copy = new ScriptObject(nullptr, &other, nullptr, nullptr);
    // copy_from takes over the drawing, domain, source, names and code, but the copy keeps the
    // object it was constructed with. compiled_ok stays 0 although code is present, so has_code
    // alone does not tell that a script was compiled.
    copy->copy_from(*dr.so);
    EXPECT_EQ(copy->code.has_code(), 1);
    EXPECT_EQ(copy->compiled_ok, 0);
    EXPECT_EQ(copy->object(), &other);
    EXPECT_EQ(copy->drawing(), dr.d);
    EXPECT_STREQ(copy->domain(), "USER");
    EXPECT_STREQ(copy->source.text.c_str(), k_click);
    EXPECT_EQ(copy->gui_subs.has_sub(2), 1);
    EXPECT_EQ(copy->editor_link, 77);
    ASSERT_EQ(copy->tag_events.count(), 1);
    // The trigger groups are duplicated: a different pointer means that a change to one script's
    // group does not reach the other.
    EXPECT_NE(copy->tag_events.at(0), g);
    EXPECT_EQ(copy->release(), 1); // deletes it

    // Unlike copy_from into an existing script, clone makes one for the same TSO. Its count starts
    // at 1, whatever the source's count is.
    ScriptObject* c = static_cast<ScriptObject*>(dr.so->clone());
    EXPECT_EQ(c->object(), dr.tso);
    EXPECT_EQ(c->ref_count(), 1);
    EXPECT_EQ(c->compiled_ok, 0);
    EXPECT_EQ(c->code.has_code(), 1);
    // With two references the first release answers 0 and the object lives on; the second answers
    // 1 and the pointer must not be used again.
    c->add_ref();
    EXPECT_EQ(c->release(), 0);
    EXPECT_EQ(c->release(), 1);
}

TEST_F(ScrObjectTest, SetScriptMarksAndStores) {
    ScrDrawing dr;
    const char* names[] = {"Click", "DrawLoad", nullptr};
    TriggerGroupList events;
    events.append(uNew<TriggerGroup>("OnLevel"));
    dr.so->set_script(dr.d, dr.box, "' text\n", names, &events);
    // set_script marks three places: the drawing's window flags, the ROOT, and the scripted
    // object, which gets 0x100 besides the 0x800 that the ROOT also has.
    EXPECT_NE(dr.d->window_flags & 0x4000u, 0u);
    EXPECT_EQ(dr.root->flags & 0x800u, 0x800u);
    EXPECT_EQ(dr.box->flags & 0x900u, 0x900u);
    EXPECT_STREQ(dr.so->source.drawing.c_str(), "panel.drw");
    EXPECT_STREQ(dr.so->source.object.c_str(), "#1001");
    EXPECT_STREQ(dr.so->source.text.c_str(), "' text\n");
    EXPECT_EQ(dr.so->gui_subs.has_sub(3), 1);
    EXPECT_EQ(dr.so->has_click_events(), 1);
    ASSERT_EQ(dr.so->tag_subs().count(), 1);
    // The script holds its own copies of the groups, so the caller's list stays valid and is freed
    // separately.
    EXPECT_NE(dr.so->tag_subs().at(0), events.at(0));
    const char* only_load[] = {"DrawLoad", nullptr};
    // A second call replaces what the first one stored. A null event list empties the tag subs,
    // text made of white space counts as blank, and without Click among the names has_click_events
    // falls back to 0.
    dr.so->set_script(dr.d, dr.box, " \n\t", only_load, nullptr);
    EXPECT_EQ(dr.so->has_click_events(), 0);
    EXPECT_EQ(dr.so->source_is_blank(), 1);
    EXPECT_EQ(dr.so->tag_subs().count(), 0);
}

TEST_F(ScrObjectTest, RenameReplacesTheOldPrefixInAnyCaseAndCompiles) {
    ScrDrawing dr;
    // The prefix to be replaced comes from the name the script has before the rename, here
    // "old_g1001_". Without this call the fixture's panel.drw would be the old name and the
    // OLD_G1001_ in the text would not match.
    dr.so->set_drawing_name("old.drw");
    dr.so->source.set("old.drw", "#1001", "Sub OLD_G1001_Click(Button As Integer, X As Long, Y As Long)\nEnd Sub\n");
    ScrRenameRecord rec{3, "SHARED", "panel.drw", nullptr};
    ASSERT_EQ(dr.so->on_drawing_renamed(dr.d, dr.box, rec), 0) << dr.so->error.text.c_str();
    EXPECT_STREQ(dr.so->domain(), "SHARED");
    EXPECT_STREQ(dr.so->domain(1), "shared");
    EXPECT_STREQ(dr.so->drawing_name(), "panel.drw");
    EXPECT_NE(std::string(dr.so->source.text.c_str()).find("Sub panel_g1001_Click("), std::string::npos);
    // The sub can be found under the new prefix, so the rename also compiled the changed text.
    EXPECT_EQ(dr.so->sub_line("Click"), 1);
}

TEST_F(ScrObjectTest, NamesLookupsAndHitTest) {
    ScrDrawing dr;
    uString prefix;
    dr.so->entry_prefix(prefix);
    // The prefix drops the extension of panel.drw and turns the # of the id into g.
    EXPECT_STREQ(prefix.c_str(), "panel_g1001_");
    EXPECT_STREQ(dr.so->object_name(), "#1001");
    EXPECT_EQ(scr_get_script_object(dr.tso), dr.so);
    // The lookup takes the TSO, not the object that carries it. The box raises -6 with its id in
    // the message; a null pointer raises too, with the text for a blank name in place of the id.
    Raised r = catch_raise([&] { scr_get_script_object(dr.box); });
    EXPECT_EQ(r.code, -6);
    EXPECT_EQ(r.text, key_text("gro_notsobj", "#1001"));
    r = catch_raise([] { scr_get_script_object(nullptr); });
    EXPECT_EQ(r.text, key_text("gro_notsobj", uMsgText("gro_blank")));
    // The box covers 0,0 to 100,50: the point 10,10 lies in it and 200,10 is beyond its right
    // edge.
    GobjPoint in{10, 10};
    GobjPoint out{200, 10};
    EXPECT_EQ(dr.so->hit_test(in), 1);
    EXPECT_EQ(dr.so->hit_test(out), 0);
    // A script without object and drawing must still answer, with no hit and an empty name. It
    // lives on the stack, so release, which deletes at the last reference, must not be called on
    // it.
    ScriptObject alone(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(alone.hit_test(in), 0);
    EXPECT_STREQ(alone.object_name(), "");
    // Posted events are freed (no scheduler here; ASan sees a leak otherwise).
    dr.so->post_event(new GuiEvent(dr.so, SCR_GEV_CLICK));
}

// A stored identifier fills its 16 bytes without a terminator; the bytes
// after the field (the rectangle) are not part of the name nor of the entry
// prefix made from it.
TEST_F(ScrObjectTest, AnIdentifierFillingItsFieldEndsAtSixteenBytes) {
    ScrDrawing dr;
    // The # and 15 digits are exactly 16 characters; copying 16 bytes leaves the literal's
    // terminator out.
    std::memcpy(dr.tso->id, "#123456789012345", 16);
    // The rectangle is filled with bytes of letters and no zero, so a read running past the
    // identifier would add visible letters to the name. A zero rectangle would end the string by
    // chance and hide that.
    dr.tso->rect = ObjRect{0x41414141, 0x42424242, 0x43434343, 0x44444444};
    EXPECT_STREQ(dr.so->object_name(), "#123456789012345");
    uString prefix;
    dr.so->entry_prefix(prefix);
    EXPECT_STREQ(prefix.c_str(), "panel_g123456789012345_");
}

} // namespace
