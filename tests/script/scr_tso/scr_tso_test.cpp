// Tests of the TSO class procedure, the broadcast to scripted objects and
// the script error box.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/gobj_class.h"
#include "script/scr_files.h"
#include "script/scr_tso.h"
#include "tests/script/scr_files/scr_files_fixture.h"

namespace {

// Calls the class procedure of scripted objects directly with message codes, then checks the walk
// that sends a message to the scripts of a drawing, and the error box. The fixture builds a small
// application whose tso entries are the objects under test. The broadcast test swaps in a
// procedure that records its object in this shared vector, so the vector must be cleared before
// each walk.
std::vector<ObjRecord*> g_seen; // TSOs reached by the counting procedure

// Takes the place of an object's own procedure and leaves its script alone, so the order of the
// walk can be checked without side effects of the message.
int counting_proc(DrawingRecord*, ObjRecord* obj, int16_t, void*) {
    g_seen.push_back(obj);
    return 1;
}

} // namespace

class ScrTsoTest : public ScrFilesTest {
protected:
    void SetUp() override {
        ScrFilesTest::SetUp();
        // Each step returns an empty text on success and an error text otherwise, so a failure
        // prints its reason. The steps build on one another and must keep this order.
        ASSERT_EQ(app_.prepare(dir_.path()), "");
        ASSERT_EQ(app_.make_tags(), "");
        ASSERT_EQ(app_.build(), "");
    }
};

TEST_F(ScrTsoTest, MessageResults) {
    ObjRecord* t = app_.tso[1];
    struct Case {
        int16_t msg;
        int result;
    } cases[] = {{GOM_DRAW, 1},        {GOM_FOCUS_LEAVE, 1}, {GOM_RT_CONNECT, 1}, {GOM_STATIC, -1},
                 {5, 0},               {42, 0},              {200, 0},           {1023, 0},
                 {1030, 0},            {2000, 0}};
    // Messages the procedure does not handle return 0 without an error box, and the handled ones
    // listed here accept a null argument.
    for (const Case& c : cases)
        EXPECT_EQ(scr_tso_proc(app_.d, t, c.msg, nullptr), c.result) << c.msg;
    EXPECT_EQ(error_boxes(), std::vector<std::string>{});
}

TEST_F(ScrTsoTest, QueryAnswersOnlyTheBlankSourceSubCode) {
    ObjRecord* t = app_.tso[1];
    GobjQuery q{};
    q.code = 0x1901;
    // The 7 tells an answer of 0 from a field that was left untouched.
    q.aux = 7;
    EXPECT_EQ(scr_tso_proc(app_.d, t, GOM_QUERY, &q), 1);
    EXPECT_EQ(q.aux, 0);
    // Blanks, tabs and line ends count as no source, so the answer changes to 1.
    scr_get_script_object(t)->source.text = "  \n\t";
    EXPECT_EQ(scr_tso_proc(app_.d, t, GOM_QUERY, &q), 1);
    EXPECT_EQ(q.aux, 1);
    GobjQuery other{};
    other.code = 0x1902;
    other.aux = 7;
    // Another code returns 0 and leaves the query as it was.
    EXPECT_EQ(scr_tso_proc(app_.d, t, GOM_QUERY, &other), 0);
    EXPECT_EQ(other.code, 0x1902);
    EXPECT_EQ(other.aux, 7);
}

TEST_F(ScrTsoTest, ATsoWithoutScriptObjectAnswersThroughTheErrorBox) {
    ObjRecord* t = app_.tso[1];
    ScriptObject* s = scr_get_script_object(t);
    ScriptObject* none = nullptr;
    // The object's data holds a pointer to its script. Overwriting it with null imitates an object
    // that lost its script, while s keeps the real pointer.
    std::memcpy(gobj_data(t), &none, sizeof none);
    GobjQuery q{};
    q.code = 0x1901;
    // The missing script is noticed whatever the message: drawing and GOM_STATIC also return 0
    // here, and each of the four calls brings up one box.
    for (int msg : {int(GOM_QUERY), int(GOM_DRAW), int(GOM_STATIC), 57})
        EXPECT_EQ(scr_tso_proc(app_.d, t, static_cast<int16_t>(msg), &q), 0) << msg;
    std::vector<std::string> boxes = error_boxes();
    ASSERT_EQ(boxes.size(), 4u);
    char want[400];
    scr_format_key(want, sizeof want, "gro_notsobj", "s", "#1001");
    EXPECT_NE(boxes[0].find(want), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].find("Error in #1001:"), 0u) << boxes[0];
    // The pointer is put back so that clean-up finds the script again.
    std::memcpy(gobj_data(t), &s, sizeof s);
}

TEST_F(ScrTsoTest, CreateTakesTheCurrentDrawingAndCopyMakesItsOwnScript) {
    ScriptObject* s = scr_get_script_object(app_.tso[1]);
    EXPECT_STREQ(s->domain(), "SHARED");
    EXPECT_STREQ(s->drawing_name(), "scripts.g");
    EXPECT_EQ(s->object(), app_.tso[1]);

    // Cloning the box also clones its attached script object. The new script must point back to
    // the new object; otherwise its work would go to the original.
    ObjRecord* copy = gobj_clone(app_.d, app_.box);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->first_attached, nullptr);
    ScriptObject* c = scr_get_script_object(copy->first_attached);
    EXPECT_NE(c, s);
    EXPECT_EQ(c->object(), copy->first_attached);
    EXPECT_STREQ(c->source.text.c_str(), s->source.text.c_str());
    EXPECT_EQ(c->gui_subs.has_sub(2), 1);
    gobj_destroy(app_.d, copy); // releases the copy's script (no leak under the sanitizers)
}

TEST_F(ScrTsoTest, RenameRecordRenamesTheSubsAndCompiles) {
    ScriptObject* s = scr_get_script_object(app_.tso[1]);
    // The drawing name forms part of the sub names. With "other.g" the dot becomes an underscore,
    // so the click sub of object 1001 is called other_g1001_Click.
    ScrRenameRecord rec{2, nullptr, "other.g", nullptr};
    EXPECT_EQ(scr_tso_proc(app_.d, app_.tso[1], GOM_TSO_RENAMED, &rec), 1);
    EXPECT_STREQ(s->drawing_name(), "other.g");
    EXPECT_NE(std::strstr(s->source.text.c_str(), "Sub other_g1001_Click"), nullptr);
    EXPECT_EQ(s->compiled_ok, 1) << s->error.text.c_str();
}

TEST_F(ScrTsoTest, BroadcastReachesEveryScriptedObjectDepthFirst) {
    // Label1 in the group gets a script too.
    ObjRecord* lt = ScrApp::script(app_.d, app_.label, "Sub x()\nEnd Sub\n", nullptr);
    ASSERT_NE(lt, nullptr);
    ObjRecord* tsos[4] = {app_.tso[0], app_.tso[1], app_.tso[2], lt};
    ClassProc saved[4];
    for (int i = 0; i < 4; i++) {
        // The real procedures are saved because the objects outlive the walk and need them again
        // afterwards.
        saved[i] = tsos[i]->proc;
        tsos[i]->proc = counting_proc;
    }
    g_seen.clear();
    // A null start object means the whole drawing. The label's script comes last because the walk
    // enters the group after reaching the group's own script.
    EXPECT_EQ(scr_send_to_scripts(app_.d, nullptr, GOM_TSO_ACTIVATE, nullptr), 0);
    EXPECT_EQ(g_seen, (std::vector<ObjRecord*>{app_.tso[0], app_.tso[1], app_.tso[2], lt}));
    g_seen.clear();
    // With a start object the walk covers that object and its members, leaving out the scripts
    // before it.
    EXPECT_EQ(scr_send_to_scripts(app_.d, app_.group, GOM_TSO_ACTIVATE, nullptr), 0);
    EXPECT_EQ(g_seen, (std::vector<ObjRecord*>{app_.tso[2], lt}));
    for (int i = 0; i < 4; i++)
        tsos[i]->proc = saved[i];
}

TEST_F(ScrTsoTest, BroadcastToADrawingWithoutScriptsCallsNothing) {
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* root = gobj_create(d, "ROOT");
    ObjRecord* box = gobj_create(d, "BOX");
    gobj_append(&d->objects, root);
    gobj_append(&d->objects, box);
    // Creating the objects may already have called the host, so the record is cleared before the
    // broadcast.
    testhost_reset();
    EXPECT_EQ(scr_send_to_scripts(d, nullptr, GOM_TSO_ACTIVATE, nullptr), 0);
    EXPECT_EQ(scr_send_to_scripts(nullptr, nullptr, GOM_TSO_ACTIVATE, nullptr), 0);
    EXPECT_TRUE(testhost_calls().empty());
    drw_free(d);
}

TEST_F(ScrTsoTest, ErrorBoxWithoutNameOrText) {
    // An error text left over from earlier would otherwise appear in the box. With neither a name
    // nor a text, both places are filled with the gro_blank message.
    uException::reset();
    scr_show_script_error(nullptr, 0);
    std::vector<std::string> boxes = error_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    char want[400];
    scr_format_key(want, sizeof want, "gro_generalerror", "ss", uMsgText("gro_blank"),
                   uMsgText("gro_blank"));
    EXPECT_EQ(boxes[0], want);
}

TEST_F(ScrTsoTest, InstalledRecordHasTheScriptLayersEntries) {
    // Other layers call the script layer through this record of function pointers, so each entry
    // must be the function itself.
    EXPECT_EQ(gup_script().tso_proc, &scr_tso_proc);
    EXPECT_EQ(gup_script().send_to_scripts, &scr_send_to_scripts);
    EXPECT_EQ(gup_script().stage_script_files, &scr_stage_script_files);
    EXPECT_EQ(gup_script().check_scripts, &scr_check_scripts);
    EXPECT_EQ(gup_installed(GUP_SCRIPT), 1);
}
