// Drawing-wide script passes: the save's compile pass with its questions,
// the run-time check, renames, and objects found and counted by identifier.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/gobj_data.h"
#include "script/scr_drawing.h"
#include "script/scr_scan.h"
#include "tests/script/scr_files/scr_files_fixture.h"

namespace {

// zz is assigned without a Dim and the tests count on the compile failing. The text also serves
// for the ROOT and the group, although its sub is named after #1001.
const char* k_bad = "Sub scripts_g1001_Click(Button As Integer, X As Long, Y As Long)\n    zz = 1\nEnd Sub\n";
// The reference in braces has nothing to resolve to. This gives error code -2, which the drawing
// pass treats differently from the failure of k_bad.
const char* k_template = "Sub scripts_g1001_Click(Button As Integer, X As Long, Y As Long)\n"
                         "    Dim s As String\n    s = \"{Nope}\"\nEnd Sub\n";

// The tests start from an application whose scripts are set but not compiled, change a source or a
// flag, run one pass and then look at the scripts, the flags and the recorded host calls. Scripts
// are addressed by their index in app_.tso: 0 is the ROOT, 1 Box1 and 2 Group1.
class ScrDrawingTest : public ScrFilesTest {
protected:
    // The code given format version 3 (as read from a file of an earlier
    // version).
    void make_old(CompiledScript& code) {
        std::string rec;
        // Appends the n low bytes of v, lowest first: le(3, 2) adds 03 00.
        auto le = [&rec](uint32_t v, int n) {
            for (int i = 0; i < n; i++)
                rec.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        le(0xFFFFFFFFu, 4);
        le(3, 2);
        le(code.code_size(), 4);
        rec.append(static_cast<const char*>(code.code()), code.code_size());
        le(static_cast<uint32_t>(code.prologue_lines()), 4);
        std::string p = dir_.path() + "/old.rec";
        uStreamFile out;
        out.open(5, p.c_str(), 0);
        out.write(rec.data(), static_cast<int>(rec.size()));
        // Closed before the same file is opened for reading.
        out.close();
        uStreamFile in;
        in.open(5, p.c_str(), 1);
        code.read(in);
        in.close();
    }
    // The steps of ScrApp::make up to build(), without compile, save and cross-references, so what
    // a test finds of those comes from the pass it runs. A failed ASSERT returns from this helper
    // and not from the test that called it.
    void build() {
        ASSERT_EQ(app_.prepare(dir_.path()), "");
        ASSERT_EQ(app_.make_tags(), "");
        ASSERT_EQ(app_.build(), "");
    }
    ScriptObject* script(int i) { return scr_get_script_object(app_.tso[i]); }
    // Changes the source text alone; the compiled code and compiled_ok stay as they were until the
    // next compile.
    void set_text(int i, const char* text) { script(i)->source.text = text; }
    // cancel decides whether the question offers Cancel: the recorded style is 40 with 1 and 39
    // with 0.
    int pass(int cancel) {
        ScrPassContext ctx = {app_.d};
        return scr_compile_drawing_scripts(&ctx, cancel);
    }
    static int questions() { return testhost_count("host_message_box_styled"); }
    static std::vector<std::string> question_styles() {
        std::vector<std::string> out;
        for (const TestHostCall& c : testhost_calls_of("host_message_box_styled"))
            out.push_back(c.args.size() >= 3 ? c.args[2] : "");
        return out;
    }
};

TEST_F(ScrDrawingTest, ADrawingWithoutScriptsPassesAndKeepsItsScriptedBit) {
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* root = gobj_create(nullptr, "ROOT");
    gobj_append(&d->objects, root);
    // Both bits are set beforehand, so the test sees the pass clear the error bit and leave the
    // scripted bit alone, even with no script to visit.
    root->flags = uint32_t(SCR_ROOT_SCRIPTED) | uint32_t(SCR_ROOT_SCRIPT_ERROR);
    ScrPassContext ctx = {d};
    EXPECT_EQ(scr_compile_drawing_scripts(&ctx, 1), SCR_PASS_DONE);
    EXPECT_EQ(root->flags, static_cast<uint32_t>(SCR_ROOT_SCRIPTED));
    EXPECT_EQ(questions(), 0);
    drw_free(d);
}

TEST_F(ScrDrawingTest, EveryScriptIsCompiledAndMarked) {
    build();
    // The flags start as the opposite of the expected result: the error bit is set and the
    // scripted and modified bits are missing, so each check below needs a change made by the pass.
    app_.root->flags = SCR_ROOT_SCRIPT_ERROR;
    app_.d->window_flags = 0;
    app_.box->flags = 0;
    EXPECT_EQ(pass(1), SCR_PASS_DONE);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(script(i)->compiled_ok, 1) << i;
    }
    EXPECT_EQ(app_.root->flags & (uint32_t(SCR_ROOT_SCRIPTED) | uint32_t(SCR_ROOT_SCRIPT_ERROR)), uint32_t(SCR_ROOT_SCRIPTED));
    EXPECT_NE(app_.d->window_flags & SCR_DRW_MODIFIED, 0u);
    EXPECT_EQ(app_.box->flags & SCR_OBJ_SCRIPTED, uint32_t(SCR_OBJ_SCRIPTED));
    EXPECT_EQ(questions(), 0);
    // The cross-references were written again.
    XrefRecord x;
    int member = 0;
    EXPECT_EQ(tagdb_first_tag_xref("Level", &x, &member), 0);
}

TEST_F(ScrDrawingTest, AnUnresolvedTemplateReferenceIsNeitherAskedNorMarked) {
    build();
    set_text(1, k_template);
    EXPECT_EQ(pass(1), SCR_PASS_DONE);
    // The error is stored in the script although nobody is asked and the ROOT is not marked.
    EXPECT_EQ(script(1)->error.code, -2);
    EXPECT_EQ(questions(), 0);
    EXPECT_EQ(app_.root->flags & SCR_ROOT_SCRIPT_ERROR, 0u);
}

TEST_F(ScrDrawingTest, AnswersToTheQuestion) {
    // Two scripts fail in each case, the ROOT's and then the box's. OK to both gives two
    // questions. No at the first leaves the box's failure unasked but still compiles the group.
    // Cancel at the first stops before the group, so its compiled_ok stays 0.
    struct Case {
        int cancel;
        std::vector<long> answers; // scripted answers, in order
        int result;
        int asked;
        const char* style;
        int group_compiled; // the script after both failures was compiled
    } cases[] = {
        {1, {MBR_OK, MBR_OK}, SCR_PASS_DONE, 2, "40", 1},
        {1, {MBR_NO}, SCR_PASS_DONE, 1, "40", 1},        // No: the rest without questions
        {1, {MBR_CANCEL}, SCR_PASS_CANCELLED, 1, "40", 0}, // Cancel: at once
        {0, {MBR_OK, MBR_OK}, SCR_PASS_DONE, 2, "39", 1},
    };
    for (const Case& c : cases) {
        build();
        // Reset after the build so that questions() counts this case alone; the program kind is
        // then set again for the pass.
        testhost_reset();
        testhost_set_default("host_program_kind", PK_EDITOR);
        // The ROOT's and the box's scripts fail; the group's compiles.
        set_text(0, k_bad);
        set_text(1, k_bad);
        // One queued answer for each question, used in order.
        for (long a : c.answers)
            testhost_script("host_message_box_styled", a);
        EXPECT_EQ(pass(c.cancel), c.result);
        EXPECT_EQ(questions(), c.asked);
        for (const std::string& s : question_styles())
            EXPECT_EQ(s, c.style);
        EXPECT_EQ(script(2)->compiled_ok, c.group_compiled);
        // The ROOT is marked in every case, also when the pass was cancelled.
        EXPECT_NE(app_.root->flags & SCR_ROOT_SCRIPT_ERROR, 0u);
        std::vector<TestHostCall> q = testhost_calls_of("host_message_box_styled");
        ASSERT_FALSE(q.empty());
        // The first question is about the ROOT, so the pass visits it before the box.
        EXPECT_NE(q[0].args[0].find("#1000"), std::string::npos) << q[0].args[0];
        EXPECT_EQ(q[0].args[1], msg_lookup("ANMERR"));
        // The drawing and the tag database are closed because the next case builds both again in
        // the same directory.
        app_.close();
        tagdb_close();
    }
}

TEST_F(ScrDrawingTest, ALibraryExceptionShowsOneBoxAndCancels) {
    build();
    // The box's TSO loses its script object: the pass cannot go on.
    ScriptObject* kept = script(1);
    ScriptObject* none = nullptr;
    // The TSO's data begins with the pointer to its script object, so overwriting those bytes
    // detaches it. The pointer was saved above, while it could still be looked up.
    std::memcpy(gobj_data(app_.tso[1]), &none, sizeof none);
    EXPECT_EQ(pass(1), SCR_PASS_CANCELLED);
    // The exception is shown through host_message_box, a different host call from the styled one
    // used for questions.
    std::vector<TestHostCall> boxes = testhost_calls_of("host_message_box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].args[1], uMsgText("gro_error"));
    EXPECT_NE(boxes[0].args[0], "");
    EXPECT_EQ(questions(), 0);
    // Put back so that the drawing is whole again when the fixture frees it.
    std::memcpy(gobj_data(app_.tso[1]), &kept, sizeof kept);
}

TEST_F(ScrDrawingTest, ObjectPassAsksWithCancelAndChangesNoFlag) {
    build();
    set_text(1, k_bad);
    app_.root->flags = 0;
    app_.d->window_flags = 0;
    testhost_script("host_message_box_styled", MBR_CANCEL);
    // The failing script would make the drawing pass set the error bit; this pass leaves the flags
    // of the ROOT and the window at 0.
    EXPECT_EQ(scr_compile_object_scripts(app_.box), SCR_PASS_CANCELLED);
    EXPECT_EQ(question_styles(), (std::vector<std::string>{"40"}));
    EXPECT_EQ(app_.root->flags, 0u);
    EXPECT_EQ(app_.d->window_flags, 0u);
    // Only the box's script was visited.
    EXPECT_EQ(script(2)->compiled_ok, 0);
}

TEST_F(ScrDrawingTest, TheCheckRecompilesOnlyOldCodeAndOnlyAtRunTime) {
    build();
    ASSERT_EQ(app_.compile(), "");
    // The box's source no longer compiles, but its code is current: skipped.
    set_text(1, k_bad);
    // The group's code counts as made by an earlier version.
    make_old(script(2)->code);
    ASSERT_NE(script(2)->code.version(), SCR_CODE_VERSION);
    // Not the run-time program: nothing at all.
    EXPECT_EQ(scr_check_drawing_scripts(app_.d), 0);
    EXPECT_NE(script(2)->code.version(), SCR_CODE_VERSION);
    // From here the host reports the run-time program, so the same call that did nothing above now
    // does its work.
    testhost_set_default("host_program_kind", PK_RUNTIME);
    // Set by hand so that the successful check can be seen to clear it.
    app_.root->flags |= SCR_ROOT_SCRIPT_ERROR;
    EXPECT_EQ(scr_check_drawing_scripts(app_.d), 0);
    EXPECT_EQ(script(2)->code.version(), SCR_CODE_VERSION);
    // A recompile of the box would have failed on k_bad, so the 1 that is still here proves it was
    // skipped.
    EXPECT_EQ(script(1)->compiled_ok, 1);
    EXPECT_EQ(testhost_count("host_report_error"), 0);
    EXPECT_EQ(app_.root->flags & SCR_ROOT_SCRIPT_ERROR, 0u);
    // Old code whose source fails: reported, marked, -1.
    set_text(2, k_bad);
    make_old(script(2)->code);
    EXPECT_EQ(scr_check_drawing_scripts(app_.d), -1);
    std::vector<TestHostCall> r = testhost_calls_of("host_report_error");
    // No report had been made before this last check, so the one found belongs to it.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].args[0], "ERROR");
    EXPECT_NE(r[0].args[1].find("#1002"), std::string::npos);
    EXPECT_NE(app_.root->flags & SCR_ROOT_SCRIPT_ERROR, 0u);
}

TEST_F(ScrDrawingTest, FindingByIdentifier) {
    build();
    struct Case {
        const char* id;
        int case_sensitive;
        int type;
        // A pointer to member lets the table name an object of the fixture; it is applied to app_
        // in the loop.
        ObjRecord* ScrApp::*expected; // null member: none
    } cases[] = {
        {"#1001", 1, SCR_ANY_CLASS, &ScrApp::box},
        {"#1003", 1, SCR_ANY_CLASS, &ScrApp::label},
        {"#1003", 1, GT_TEXT, &ScrApp::label},
        {"#1003", 1, GT_BOX, nullptr},
        {"#1000", 1, GT_ROOT, &ScrApp::root},
        {"#9999", 1, SCR_ANY_CLASS, nullptr},
    };
    for (const Case& c : cases) {
        ObjRecord* want = c.expected != nullptr ? app_.*c.expected : nullptr;
        EXPECT_EQ(scr_find_object_by_name(app_.d, c.id, c.case_sensitive, c.type), want) << c.id;
    }
    // The first object of any class: the box's TSO shares the box's identifier.
    std::memcpy(app_.label->id, "tank", 5);
    EXPECT_EQ(scr_find_object_by_name(app_.d, "TANK", 0, SCR_ANY_CLASS), app_.label);
    EXPECT_EQ(scr_find_object_by_name(app_.d, "TANK", 1, SCR_ANY_CLASS), nullptr);
    // The type filter reaches the TSO, while the same identifier with SCR_ANY_CLASS gave the box
    // in the table above.
    EXPECT_EQ(scr_find_object_by_name(app_.d, "#1001", 1, GT_TSO), app_.tso[1]);
}

TEST_F(ScrDrawingTest, CountingStopsAtTheLimitAndComparesFifteenCharacters) {
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* root = gobj_create(nullptr, "ROOT");
    gobj_append(&d->objects, root);
    const char* same = "ABCDEFGHIJKLMNOx";  // 16 characters
    const char* other = "ABCDEFGHIJKLMNOy"; // equal on the first 15
    ObjRecord* key = gobj_create(nullptr, "SINPUT");
    // Sixteen characters are copied without a terminator, so a correct comparison must stop by its
    // length and not at a zero byte.
    std::memcpy(key->id, same, 16);
    // The lists are linked by hand here: the parent, the attached list and its count have to agree
    // for the walk to find the key.
    key->parent = root;
    gobj_append(&root->first_attached, key);
    root->attached_count++;
    ObjRecord* group = gobj_create(nullptr, "COMPOSITE");
    // Differs from the searched name in case, so it counts when case is ignored and not otherwise.
    std::memcpy(group->id, "abcdefghijklmnoz", 16);
    gobj_append(&d->objects, group);
    ObjRecord* member = gobj_create(nullptr, "BOX");
    std::memcpy(member->id, other, 16);
    CompositeData* cd = static_cast<CompositeData*>(gobj_data(group));
    cd->first = member;
    cd->count = 1;
    member->parent = group;
    EXPECT_EQ(scr_count_objects_by_name(root, same, 10, 1), 2);  // the key and the member
    EXPECT_EQ(scr_count_objects_by_name(root, same, 10, 0), 3);  // and the group
    // Three objects match, but the count ends at the limit 2.
    EXPECT_EQ(scr_count_objects_by_name(root, same, 2, 0), 2);
    // Starting at the group, the walk finds the group itself and its member; the key hangs on the
    // ROOT and is not reached.
    EXPECT_EQ(scr_count_objects_by_name(group, same, 10, 0), 2); // no ROOT: no keys
    EXPECT_EQ(scr_count_objects_by_name(root, "Nothing", 10, 0), 0);
    drw_free(d);
}

TEST_F(ScrDrawingTest, RenameTellsEveryScriptTheNewNames) {
    build();
    ASSERT_EQ(app_.compile(), "");
    // The null object means the whole drawing. Of the path only the file name becomes the drawing
    // name, and the sub scripts_g1001_Click is renamed to plant_g1001_Click in the source.
    EXPECT_EQ(scr_rename_drawing_scripts(app_.d, nullptr, "USER", "/x/y/plant.g"), 0);
    EXPECT_STREQ(script(1)->drawing_name(), "plant.g");
    EXPECT_STREQ(script(1)->domain(), "USER");
    EXPECT_NE(script(1)->source.text.find("Sub plant_g1001_Click"), -1);
    // The script still counts as compiled after its subs were renamed.
    EXPECT_EQ(script(1)->compiled_ok, 1);
    // Only the group's subtree.
    EXPECT_EQ(scr_rename_drawing_scripts(app_.d, app_.group, nullptr, "other.g"), 0);
    EXPECT_STREQ(script(2)->drawing_name(), "other.g");
    EXPECT_STREQ(script(1)->drawing_name(), "plant.g");
    // A path without file name sends nothing.
    EXPECT_EQ(scr_rename_drawing_scripts(app_.d, nullptr, nullptr, "/x/y/"), -1);
    EXPECT_STREQ(script(1)->drawing_name(), "plant.g");
    EXPECT_EQ(scr_rename_first_child_script(app_.d, app_.box), 0);
    // The label has no script attached, and that is no failure.
    EXPECT_EQ(scr_rename_first_child_script(app_.d, app_.label), 0);
}

} // namespace

#include "anim/ndisp.h"

namespace {

TEST_F(ScrDrawingTest, TheDisplayNumberIsWrittenAndItsRowAdded) {
    ASSERT_EQ(app_.prepare(dir_.path()), "");
    // Without the table: refused.
    EXPECT_EQ(scr_set_display_id("SHARED", "scripts.g", 12), -1);
    // The last argument 1 has the table made, since the new directory has none.
    ASSERT_EQ(anim_ndisp_open(SCR_FILES_ROOT, dir_.path().c_str(), 1), 0);
    EXPECT_EQ(scr_set_display_id("SHARED", "scripts.g", 12), 0);
    // The put serves as a probe: it accepts the number the row already has and refuses another.
    // After 13 has replaced 12, putting 13 gives 0 and putting 12 gives -1.
    EXPECT_EQ(anim_ndisp_put("SHARED", "scripts.g", 12, 0), 0);
    EXPECT_EQ(scr_set_display_id("SHARED", "scripts.g", 13), 0);
    EXPECT_EQ(anim_ndisp_put("SHARED", "scripts.g", 13, 0), 0);
    EXPECT_EQ(anim_ndisp_put("SHARED", "scripts.g", 12, 0), -1);
    anim_ndisp_close();
}

TEST_F(ScrDrawingTest, TheUpgradeRunsOverEveryScript) {
    build();
    // A source of the older version: the upgrade leaves a current text.
    for (int i = 0; i < 3; i++)
        script(i)->source.text = "x = 1\r\n";
    uString expected;
    {
        ScriptSource s;
        s.text = "x = 1\r\n";
        // The expected text comes from the same upgrade run directly on the same source, so the
        // test checks that the pass reaches each script and not what the upgraded text looks like.
        scr_upgrade_old_source(s);
        expected = s.text;
    }
    EXPECT_EQ(scr_upgrade_drawing_scripts(app_.d), SCR_PASS_DONE);
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(script(i)->source.text.c_str(), expected.c_str()) << i;
    ScriptObject* kept = script(1);
    ScriptObject* none = nullptr;
    std::memcpy(gobj_data(app_.tso[1]), &none, sizeof none);
    // With the script object of the box gone the pass cannot finish and reports a cancel, as the
    // compile pass does.
    EXPECT_EQ(scr_upgrade_drawing_scripts(app_.d), SCR_PASS_CANCELLED);
    std::memcpy(gobj_data(app_.tso[1]), &kept, sizeof kept);
}

} // namespace
