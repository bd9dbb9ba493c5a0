// Tests of the compile steps before the engine: template references, object
// paths, the prologue, and the detection of the tags and objects a script
// names (on a tag database made in the test).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/uexception.h"
#include "base/uhash.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "graphics/tvo.h"
#include "outside/kvbasic/kvb_model.h"
#include "script/scr_engine.h"
#include "script/scr_prologue.h"
#include "script/scr_scan.h"
#include "script/scr_source.h"
#include "script/scr_tagvar.h"
#include "tests/base/uexception/uraise.h"
#include "tests/cfgdb/tagdb/tagdb_fixture.h"
#include "tests/support/testhost.h"

namespace {

// ROOT, a top-level composite Box1 (id #1001) holding Text1 (#1002), a
// top-level box Lamp (#1003).
struct Drawing {
    DrawingRecord* d;
    ObjRecord* root;
    ObjRecord* box1;
    ObjRecord* text1;
    ObjRecord* lamp;
    Drawing() {
        d = drw_new(nullptr);
        root = make("ROOT", "", "");
        box1 = make("COMPOSITE", "Box1", "#1001");
        text1 = make("TEXT", "Text1", "#1002");
        lamp = make("BOX", "Lamp", "#1003");
        gobj_append(&d->objects, root);
        gobj_append(&d->objects, box1);
        gobj_append(&d->objects, lamp);
        // A composite's members hang on its data and not on the drawing's list. The parent link is
        // set by hand too, since template lookups and access expressions climb from Text1 to Box1.
        CompositeData* cd = (CompositeData*)gobj_data(box1);
        cd->first = text1;
        cd->count = 1;
        text1->parent = box1;
    }
    ~Drawing() { drw_free(d); }
    static ObjRecord* make(const char* cls, const char* name, const char* id) {
        ObjRecord* o = gobj_create(nullptr, cls);
        std::strncpy(o->name, name, sizeof o->name - 1);
        std::strncpy(o->id, id, sizeof o->id - 1);
        return o;
    }
    // A TVO attached to obj.
    ObjRecord* attach_tvo(ObjRecord* obj) {
        ObjRecord* t = gobj_create(nullptr, "TVO");
        t->parent = obj;
        gobj_append(&obj->first_attached, t);
        // The count is kept by hand beside the list, so the two have to change together.
        obj->attached_count++;
        obj->flags |= 0x10;
        return t;
    }
};

int g_tvo_get_calls = 0;
// Stands in for the class procedure and passes each message on unchanged, so the TVO behaves as
// usual while attribute reads are counted.
int counting_tvo_proc(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg == SCR_TVO_GET_ATTR) {
        g_tvo_get_calls++;
    }
    return tvo_class_proc(d, o, msg, arg);
}

class ScrPrologueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The root directory has to be set before uMsgInit, which loads the message texts the
        // error tests look for.
        msg_set_root(QV_SOURCE_DIR "/data");
        uMsgInit();
    }
    void SetUp() override {
        testhost_reset();
        testhost_set_default("host_program_kind", PK_EDITOR);
    }
};

// The script belongs to Text1 but the TVO hangs on its parent Box1, so the lookup has to climb.
// References are replaced in code and inside strings; the one in the comment stays and is no
// error, though nothing defines it.
TEST_F(ScrPrologueTest, TemplateReferencesAreReplaced) {
    Drawing dr;
    ObjRecord* tvo = dr.attach_tvo(dr.box1);
    tvo->proc = counting_tvo_proc;
    // The fourth argument is the value that goes into the script; the third is not used for it.
    tvo_add(tvo, "lvl", "ignored", "Tank1", 0);
    tvo_add(tvo, "empty", "v", "", 0);
    ScriptSource s;
    s.set("panel", "#1002", "x = {lvl}.value\ny = \"{lvl}\" ' {nothing}\n");
    uErrorInfo e;
    // The counter is cleared here so that it holds the calls of this one resolve and nothing from
    // building the TVO.
    g_tvo_get_calls = 0;
    ASSERT_EQ(s.resolve_template_refs(dr.text1, e), 0) << e.text.c_str();
    EXPECT_STREQ(s.resolved.c_str(), "x = Tank1.value\ny = \"Tank1\" ' {nothing}\n");
    // The result goes into resolved and the user's text keeps its references, so it can be
    // resolved again with other values.
    EXPECT_STREQ(s.text.c_str(), "x = {lvl}.value\ny = \"{lvl}\" ' {nothing}\n");
    EXPECT_EQ(g_tvo_get_calls, 2); // one name: one index lookup, one value read

    // A reference whose value is empty counts as unresolved. On failure the earlier result stays
    // in resolved, so a caller has to look at the answer and not at the text.
    s.text = "a = 1\n\nb = {empty}\n";
    s.resolved = "kept";
    ASSERT_EQ(s.resolve_template_refs(dr.text1, e), -1);
    EXPECT_EQ(e.code, -2);
    EXPECT_EQ(e.line, 3);
    EXPECT_NE(std::string(e.text.c_str()).find("{empty}"), std::string::npos);
    EXPECT_STREQ(s.resolved.c_str(), "kept");

    // The name has 35 characters; a reference of this length must end in an ordinary failure.
    s.text = "c = {this_name_is_longer_than_thirty_one}";
    EXPECT_EQ(s.resolve_template_refs(dr.text1, e), -1);

    // Without references no object is needed, so a null one is accepted and the text is carried
    // over as it is.
    s.text = "no references";
    ASSERT_EQ(s.resolve_template_refs(nullptr, e), 0);
    EXPECT_STREQ(s.resolved.c_str(), "no references");
}

TEST_F(ScrPrologueTest, ReferenceWithoutTemplateObjectFailsAtItsLine) {
    Drawing dr;
    ScriptSource s;
    s.set("panel", "#1003", "x = 1\n\ny = {a} + {a}\n");
    uErrorInfo e;
    ASSERT_EQ(s.resolve_template_refs(dr.lamp, e), -1);
    EXPECT_EQ(e.code, -2);
    EXPECT_EQ(e.line, 3);
    EXPECT_NE(std::string(e.text.c_str()).find("{a}"), std::string::npos);
}

TEST_F(ScrPrologueTest, ObjectPathsAreRewrittenOrReported) {
    Drawing dr;
    ScriptSource s;
    s.set("panel", "#1003", "");
    s.resolved = "\\Box1\\Text1.visible = 0\n";
    uErrorInfo e;
    // The rewritten text replaces the contents of resolved, so template references have to be
    // resolved before the paths.
    ASSERT_EQ(scr_resolve_object_paths(s, dr.d, dr.lamp, e), 0);
    EXPECT_STREQ(s.resolved.c_str(), "drawing.c(\"Box1\").c(\"Text1\").visible = 0\n");

    s.resolved = "x = 1\ny = 7 \\ 2\n";
    ASSERT_EQ(scr_resolve_object_paths(s, dr.d, dr.lamp, e), -1);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.line, 2);
    std::string t = e.text.c_str();
    EXPECT_NE(t.find("#1003"), std::string::npos) << t;
    EXPECT_NE(t.find("cannot be read"), std::string::npos) << t;

    s.resolved = "";
    s.text = "\n\\Nothing.x = 1";
    ASSERT_EQ(scr_resolve_object_paths(s, dr.d, dr.lamp, e), -1);
    EXPECT_EQ(e.line, 2);
    EXPECT_NE(std::string(e.text.c_str()).find("does not exist"), std::string::npos);
}

// Puts a prologue in front of the fixed text "x = 1" and returns the whole, so the expected
// strings show where the user's text begins. The entry prefix is fixed as well and does not depend
// on the scripted object.
std::string prologue(int library, RtdbTagList& tags, const GraphicRefList& objects,
                     ObjRecord* scripted, int* lines) {
    ScriptSource s;
    uString out;
    scr_generate_prologue(s, library, tags, objects, "panel_g1003_", uString("x = 1\n"), out, lines,
                          scripted);
    return out.c_str();
}

TEST_F(ScrPrologueTest, ProloguesForLibrariesAndDrawings) {
    Drawing dr;
    RtdbTagList none;
    GraphicRefList no_objects;
    int lines = 0;
    // A library without variables gets no startup sub, just the Option Explicit line.
    EXPECT_EQ(prologue(1, none, no_objects, nullptr, &lines), "Option Explicit\nx = 1\n");
    EXPECT_EQ(lines, 1);

    EXPECT_EQ(prologue(0, none, no_objects, dr.lamp, &lines),
              "Option Explicit\n"
              "Private drawing as DrawingObject\n"
              "Private this as GraphicObject\n"
              "Private window as WindowObject\n"
              "Sub panel_g1003_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
              "   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX\n"
              "   Set this = drawing.c(\"Lamp\")\n"
              "   Set window = KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX\n"
              "End Sub\n"
              "x = 1\n");
    // One Option Explicit, three declarations, the Sub line, three Set lines and End Sub: 1 + 3 +
    // 1 + 3 + 1 = 9. This must equal the number of lines in front of the user's text, or error
    // lines would be shifted.
    EXPECT_EQ(lines, 9);

    RtdbTagList tags;
    RtdbTagVar* level = uNew<RtdbTagVar>(uString("Level"));
    // The number of dimensions chooses the declared type: 0 gives RTDBObject, while the 3 of Flow
    // below gives RTDBObjectArray with its own initializer.
    level->set_dimension_count(0);
    tags.append(level);
    GraphicRefList objects;
    objects.append(dr.box1);
    EXPECT_EQ(prologue(0, tags, objects, dr.text1, &lines),
              "Option Explicit\n"
              "Private drawing as DrawingObject\n"
              "Private this as GraphicObject\n"
              "Private window as WindowObject\n"
              "Public Level as RTDBObject\n"
              "Private Box1 as GraphicObject\n"
              "Sub panel_g1003_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
              "   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX\n"
              "   Set this = drawing.c(\"Box1\").c(\"Text1\")\n"
              "   Set window = KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX\n"
              "   Set Level = KavrelInitializeRTDBObjectVariableXXXXXXXXX\n"
              "   Set Box1 = drawing.c(\"Box1\")\n"
              "End Sub\n"
              "x = 1\n");
    // A tag or object adds two lines, its declaration and its Set in the startup sub: 9 + 2 * 2 =
    // 13. Tags come before objects in both places, and the Set lines of objects have to follow the
    // one for drawing, which they use.
    EXPECT_EQ(lines, 13);

    RtdbTagVar* flow = uNew<RtdbTagVar>(uString("Flow"));
    flow->set_dimension_count(3);
    tags.append(flow);
    EXPECT_EQ(prologue(1, tags, objects, nullptr, &lines),
              "Option Explicit\n"
              "Public Level as RTDBObject\n"
              "Public Flow as RTDBObjectArray\n"
              "Private Box1 as GraphicObject\n"
              "Sub panel_g1003_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
              "   Set Level = KavrelInitializeRTDBObjectVariableXXXXXXXXX\n"
              "   Set Flow = KavrelInitializeRTDBObjectArrayVariableXXXXXXXXX\n"
              "   Set Box1 = drawing.c(\"Box1\")\n"
              "End Sub\n"
              "x = 1\n");
    // A library that has variables does get a startup sub: Option Explicit, Sub and End Sub make 3
    // lines, and the three variables add 2 each.
    EXPECT_EQ(lines, 3 + 2 * 3);
    EXPECT_EQ(scr_prologue_line_count(1, 0, 0), 1);
    // Two tags and one object in a drawing: 9 + 2 * 3 = 15. This function gives the count without
    // making the text, so it must change together with the generator.
    EXPECT_EQ(scr_prologue_line_count(0, 2, 1), 15);
}

// A drawing's script whose TSO carries no object binds this to Nothing, and
// the generated text compiles with the object model.
TEST_F(ScrPrologueTest, PrologueWithoutCarryingObjectCompiles) {
    RtdbTagList none;
    GraphicRefList no_objects;
    ScriptSource s;
    uString out;
    int lines = 0;
    scr_generate_prologue(s, 0, none, no_objects, "panel_g1003_",
                          uString("Sub panel_g1003_Click()\nEnd Sub\n"), out, &lines, nullptr);
    std::string text = out.c_str();
    EXPECT_NE(text.find("\n   Set this = Nothing\n"), std::string::npos) << text;
    EXPECT_EQ(lines, 9);
    int32_t err = 0;
    kvb_engine* e = kvb_create_engine(3, 0, &err, 0, 10000);
    ASSERT_NE(e, nullptr);
    // The object model must be registered before the compile, because the prologue declares
    // variables of its types, such as DrawingObject.
    ASSERT_EQ(kvb_model_register(e), 0);
    kvb_compile_params p{};
    p.mode = 1;
    p.flags = 0x1000;
    p.text = text.c_str();
    p.engine = e;
    // The status is compared in the low 16 bits of the answer; the upper bits are masked off.
    EXPECT_EQ(kvb_compile(&p) & 0xFFFF, KVB_OK) << text;
    // The code is freed while the engine it was compiled with still exists.
    kvb_free(p.code);
    kvb_destroy_engine(e);
}

TEST_F(ScrPrologueTest, LookupWithoutTagDatabaseFindsNothing) {
    ScrTagInfo info;
    // A value that is neither 0 nor 1 shows that the lookup really writes the field. The answer 0
    // does not mean that the tag was found; a caller must read found.
    info.found = 7;
    EXPECT_EQ(scr_lookup_tag("Level", &info), 0);
    EXPECT_EQ(info.found, 0);
    EXPECT_EQ(scr_lookup_tag(nullptr, &info), 0);
}

// Detection against a real tag database.
class ScrDetectTest : public TagdbTest {
protected:
    // The base class comes first, as the tags are added to the database it sets up. The three tags
    // differ on purpose: Level is plain, Flow has the dimensions 2, 3 and 4, and Pump is a
    // structure.
    void SetUp() override {
        TagdbTest::SetUp();
        testhost_set_default("host_program_kind", PK_EDITOR);
        scr_set_program_hooks(nullptr);
        ASSERT_EQ(add("Level"), 0);
        ASSERT_EQ(add("Flow", "", "2,3,4"), 0);
        ASSERT_EQ(add("Pump", "S"), 0);
    }
    void TearDown() override {
        // The hooks are shared by the whole process, so they are cleared again to keep one test's
        // lookup from answering in the next.
        scr_set_program_hooks(nullptr);
        TagdbTest::TearDown();
    }
};

// The answer is 0 for the unknown name as well, so found tells the two apart. For Flow dims is the
// number of dimensions, 3, and not one of their sizes.
TEST_F(ScrDetectTest, LookupTagReadsDimensionsAndStructure) {
    ScrTagInfo info;
    EXPECT_EQ(scr_lookup_tag("Flow", &info), 0);
    EXPECT_EQ(info.found, 1);
    EXPECT_EQ(info.dims, 3);
    EXPECT_EQ(scr_lookup_tag("Pump", &info), 0);
    EXPECT_EQ(info.structure, 1);
    EXPECT_EQ(info.dims, 0);
    EXPECT_EQ(scr_lookup_tag("Absent", &info), 0);
    EXPECT_EQ(info.found, 0);
}

TEST_F(ScrDetectTest, TagsInSetOrderObjectsOnlyForRootAndComposite) {
    Drawing dr;
    ScriptSource s;
    // The text mixes names that count with ones that do not: item, value and x follow a dot, as
    // does .Level, and Box1 follows a backslash. Names that count but are no tags, such as print,
    // are dropped later.
    s.resolved = "Flow.item(1).value = Level.value + Pump.x\nprint Lamp\n"
                 "Drawing.x = Text1 + \\Box1 + .Level + Absent\nLevel = 2\n";
    RtdbTagList tags;
    GraphicRefList objects;
    s.find_used_tags_and_objects(dr.root, tags, objects);
    // The expected order is the walk order of a set of the same names.
    uStringSet order;
    // The names that are no tags go in as well, since the walk order of a set can depend on its
    // other members. They are sorted out below, as the detection does after its lookups.
    for (const char* n : {"Flow", "Level", "Pump", "print", "Lamp", "Drawing", "Text1", "Absent"})
        order.add(uNew<uString>(n));
    std::vector<std::string> expect;
    uIterator it;
    for (uObject* o = order.first(it); o != nullptr; o = order.next(it)) {
        std::string n = static_cast<uString*>(o)->c_str();
        if (n == "Flow" || n == "Level" || n == "Pump")
            expect.push_back(n);
    }
    std::vector<std::string> got;
    for (int i = 0; i < tags.count(); i++)
        got.push_back(tags.at(i)->name().c_str());
    EXPECT_EQ(got, expect);
    EXPECT_EQ(tags.find_by_name("Flow")->stored_dimension_count(), 3);
    EXPECT_EQ(tags.find_by_name("Level")->stored_dimension_count(), 0);
    ASSERT_EQ(objects.count(), 1); // Lamp; Text1 is no top-level object
    EXPECT_EQ(objects.at(0), dr.lamp);

    // For a composite the names are looked up among its members, so now Text1 is found and Lamp is
    // not. The lists are the same ones as before, and a count of 1 shows that they are refilled
    // and not added to.
    s.find_used_tags_and_objects(dr.box1, tags, objects);
    ASSERT_EQ(objects.count(), 1);
    EXPECT_EQ(objects.at(0), dr.text1);
    EXPECT_EQ(tags.count(), 3);

    // A plain box has no members to offer, so the object list ends up empty while the tags are
    // found as before.
    s.find_used_tags_and_objects(dr.lamp, tags, objects);
    EXPECT_EQ(objects.count(), 0);
    EXPECT_EQ(tags.count(), 3);
}

int g_lookups = 0;
// Answers -1 for any name, so a tag that is in the database must not be found while this hook is
// set.
int no_tags(const char*, ScrTagInfo*) {
    g_lookups++;
    return -1;
}

TEST_F(ScrDetectTest, ProgramLookupReplacesTheLibrarysAndRunsOncePerName) {
    ScrProgramHooks hooks = {};
    hooks.lookup_tag = no_tags;
    scr_set_program_hooks(&hooks);
    ScriptSource s;
    // Level is used three times but looked up once, because the names are gathered in a set first.
    // The database does hold Level, so the empty tag list shows that the program's lookup was
    // asked in its place.
    s.resolved = "Level = Level + Level.value\n";
    RtdbTagList tags;
    GraphicRefList objects;
    g_lookups = 0;
    s.find_used_tags_and_objects(nullptr, tags, objects);
    EXPECT_EQ(g_lookups, 1);
    EXPECT_EQ(tags.count(), 0);
}

} // namespace
