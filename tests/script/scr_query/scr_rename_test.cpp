// Renaming a tag inside a script (rename_tag, attribute 2299 on set) and
// the property lists offered to the script editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/host.h"
#include "base/ulist.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "script/scr_code.h"
#include "script/scr_query.h"
#include "script/scr_tso.h"
#include "tests/script/scr_object/scr_object_fixture.h"
#include "tests/support/tempdir.h"

namespace {

// Level is used in Click (with a string, a comment and Levels around it)
// and declared as a local in Other, which must keep its own Level.
const char* k_script =
    "Dim Levels As Integer\n"
    "Sub panel_g1001_Click()\n"
    "    Dim a As Integer\n"
    "    Dim s As String\n"
    "    Dim x As Integer\n"
    "    a = Level ' Level in a comment\n"
    "    s = \"Level\"\n"
    "    a = Levels + x\n"
    "End Sub\n"
    "Sub panel_g1001_Other()\n"
    "    Dim Level As Integer\n"
    "    Dim y As Integer\n"
    "    Level = 3 + y\n"
    "End Sub\n";

const char* k_renamed =
    "Dim Levels As Integer\n"
    "Sub panel_g1001_Click()\n"
    "    Dim a As Integer\n"
    "    Dim s As String\n"
    "    Dim x As Integer\n"
    "    a = Tank_Level ' Level in a comment\n"
    "    s = \"Level\"\n"
    "    a = Levels + x\n"
    "End Sub\n"
    "Sub panel_g1001_Other()\n"
    "    Dim Level As Integer\n"
    "    Dim y As Integer\n"
    "    Level = 3 + y\n"
    "End Sub\n";

class ScrRenameTest : public ScrObjectTest {
protected:
    // The script compiled with the tag variables Level and Flow.
    static void prepare(ScrDrawing& dr) {
        dr.so->source.set("panel.drw", "#1001", k_script);
        dr.so->tags.append(uNew<RtdbTagVar>(uString("Level")));
        dr.so->tags.append(uNew<RtdbTagVar>(uString("Flow")));
        ASSERT_EQ(dr.so->compile(dr.box, 1), 0) << dr.so->error.text.c_str();
    }
    static std::vector<std::string> tag_names(const ScriptObject* so) {
        std::vector<std::string> out;
        uIterator it;
        for (RtdbTagVar* v = so->tags.first(it); v != nullptr; v = so->tags.next(it)) {
            out.push_back(v->name().c_str());
        }
        return out;
    }
};

TEST_F(ScrRenameTest, RenamesEveryUseButThoseOfALocalOfThatName) {
    ScrDrawing dr;
    prepare(dr);
    ScriptObject* before = dr.so;
    ASSERT_EQ(dr.so->rename_tag("Level", "Tank_Level"), 0) << uException::text();
    EXPECT_STREQ(dr.so->source.text.c_str(), k_renamed);
    EXPECT_EQ(tag_names(dr.so), (std::vector<std::string>{"Tank_Level", "Flow"}));
    EXPECT_EQ(dr.so->compiled_ok, 1);
    EXPECT_TRUE(dr.so->code.has_code());
    // In place: the TSO still points at the same script object.
    EXPECT_EQ(scr_get_script_object(dr.tso), before);
    EXPECT_EQ(before->ref_count(), 1);
}

TEST_F(ScrRenameTest, ConflictingOrUnknownNamesAreRefusedAndChangeNothing) {
    struct Case {
        const char* old_name;
        const char* new_name;
        const char* key; // the refusal's text key
    } cases[] = {
        {"Nope", "Tank", "gro_notstag"},
        {"level", "Tank", "gro_notstag"},     // tag names are exact
        {"Level", "Levels", "gro_etagloc"},   // a module-level variable
        {"Level", "x", "gro_etagloc"},        // a local of a procedure using the tag
        {"Level", "Flow", "gro_etagloc"},     // another tag variable
        {"Level", "panel_g1001_Other", "gro_etagloc"}, // a procedure
    };
    for (const Case& c : cases) {
        ScrDrawing dr;
        prepare(dr);
        EXPECT_EQ(dr.so->rename_tag(c.old_name, c.new_name), -1) << c.new_name;
        EXPECT_STREQ(uException::text(), uMsgText(c.key)) << c.new_name;
        EXPECT_STREQ(dr.so->source.text.c_str(), k_script) << c.new_name;
        EXPECT_EQ(tag_names(dr.so), (std::vector<std::string>{"Level", "Flow"})) << c.new_name;
        EXPECT_EQ(dr.so->compiled_ok, 1) << c.new_name;
    }
}

TEST_F(ScrRenameTest, ALocalOfAProcedureNotUsingTheTagIsNoConflict) {
    ScrDrawing dr;
    prepare(dr);
    EXPECT_EQ(dr.so->rename_tag("Level", "y"), 0) << uException::text();
    EXPECT_NE(dr.so->source.text.find("a = y ' Level"), -1);
}

TEST_F(ScrRenameTest, APrivateModuleVariableOfTheOldNameIsRefused) {
    // Code with a private Level, then Level given as a tag variable too.
    ScrDrawing other;
    other.so->source.set("panel.drw", "#1001",
                         "Private Level As Integer\nSub panel_g1001_Click()\n    Level = Flow\nEnd Sub\n");
    other.so->tags.append(uNew<RtdbTagVar>(uString("Flow")));
    ASSERT_EQ(other.so->compile(other.box, 1), 0) << other.so->error.text.c_str();
    other.so->tags.append(uNew<RtdbTagVar>(uString("Level")));
    EXPECT_EQ(other.so->rename_tag("Level", "Tank"), -1);
    EXPECT_STREQ(uException::text(), uMsgText("gro_elocload"));
}

TEST_F(ScrRenameTest, CodeWithoutCompiledScriptIsRefused) {
    ScrDrawing dr;
    dr.so->source.set("panel.drw", "#1001", k_script);
    dr.so->tags.append(uNew<RtdbTagVar>(uString("Level")));
    EXPECT_EQ(dr.so->rename_tag("Level", "Tank"), -1);
    EXPECT_STREQ(uException::text(), uMsgText("gro_noscript"));
    EXPECT_STREQ(dr.so->source.text.c_str(), k_script);
}

TEST_F(ScrRenameTest, CodeOfAnEarlierVersionIsCompiledFirst) {
    ScrDrawing dr;
    prepare(dr);
    // Code the engine does not take as its own (as saved by an earlier
    // version): a record of the old layout with five bytes of code.
    TestTempDir dir;
    std::string p = dir.file("old.rec");
    {
        uStreamFile out;
        out.open(9, p.c_str(), 0);
        const char rec[] = {5, 0, 0, 0, 'H', 'E', 'L', 'L', 'O', 0, 0, 0, 0};
        out.write(rec, static_cast<int>(sizeof rec));
        out.close();
        uStreamFile in;
        in.open(9, p.c_str(), 1);
        dr.so->code.read(in);
        in.close();
    }
    ASSERT_EQ(dr.so->code.code_size(), 5u);
    ASSERT_EQ(dr.so->rename_tag("Level", "Tank_Level"), 0) << uException::text();
    EXPECT_STREQ(dr.so->source.text.c_str(), k_renamed);
    EXPECT_GT(dr.so->code.code_size(), 5u);
    EXPECT_EQ(dr.so->code.version(), SCR_CODE_VERSION);
}

TEST_F(ScrRenameTest, SetAttribute2299RenamesTheVariableAtTheRow) {
    ScrDrawing dr;
    prepare(dr);
    char text[64] = "Tank_Level";
    GobjAttrReq q = {2299, 1, text};
    EXPECT_EQ(scr_tso_proc(dr.d, dr.tso, GOM_SET_ATTR, &q), 1);
    EXPECT_STREQ(dr.so->source.text.c_str(), k_renamed);
    char refused[64] = "Levels";
    GobjAttrReq r = {2299, 2, refused};
    EXPECT_EQ(scr_tso_proc(dr.d, dr.tso, GOM_SET_ATTR, &r), 0);
    GobjAttrReq none = {2299, 3, text};
    EXPECT_EQ(scr_tso_proc(dr.d, dr.tso, GOM_SET_ATTR, &none), 0);
    GobjAttrReq bad = {2299, 0, text};
    EXPECT_EQ(scr_tso_proc(dr.d, dr.tso, GOM_SET_ATTR, &bad), -1);
    EXPECT_EQ(tag_names(dr.so), (std::vector<std::string>{"Tank_Level", "Flow"}));
}

// ---- property lists ----------------------------------------------------------------------

std::vector<std::string> strings_of(char** list) {
    std::vector<std::string> out;
    for (char** p = list; p != nullptr && *p != nullptr; p++) {
        out.push_back(*p);
    }
    uFreeStrings(list);
    return out;
}

TEST_F(ScrRenameTest, PropertiesOfACompositeListTheChildOnceAndSorted) {
    ScrDrawing dr;
    // A COMPOSITE Tank with two COMPOSITE members, attached to the box's level.
    ObjRecord* tank = gobj_create(nullptr, "COMPOSITE");
    std::strncpy(tank->name, "Tank", sizeof tank->name - 1);
    gobj_append(&dr.d->objects, tank);
    ObjRecord* in = gobj_create(nullptr, "SINPUT");
    in->parent = tank;
    gobj_append(&tank->first_attached, in);
    tank->attached_count++;
    ObjRecord* sub = gobj_create(nullptr, "COMPOSITE");
    sub->parent = tank;
    gobj_append(&tank->first_attached, sub);
    tank->attached_count++;
    std::vector<std::string> got = strings_of(dr.so->list_object_properties("Tank"));
    ASSERT_EQ(got.size(), 15u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(std::count(got.begin(), got.end(), "Child(\"name\") or C(\"name\")"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "ActionValue"), 1);
    // An absolute path to the same object; a path with more text; no object.
    EXPECT_EQ(strings_of(dr.so->list_object_properties("\\Tank")).size(), 15u);
    EXPECT_EQ(dr.so->list_object_properties("\\Tank + 1"), nullptr);
    EXPECT_EQ(dr.so->list_object_properties("Nothing"), nullptr);
    // The text object and the box by name.
    std::vector<std::string> box = strings_of(dr.so->list_object_properties("Lamp"));
    EXPECT_EQ(box.size(), 13u);
    // No text: the ROOT, which offers none itself.
    EXPECT_EQ(dr.so->list_object_properties(nullptr), nullptr);
}

TEST_F(ScrRenameTest, PropertiesOfATextAndALegend) {
    ScrDrawing dr;
    ObjRecord* text = gobj_create(nullptr, "TEXT");
    std::strncpy(text->name, "Label", sizeof text->name - 1);
    gobj_append(&dr.d->objects, text);
    std::vector<std::string> got = strings_of(dr.so->list_object_properties("Label"));
    EXPECT_EQ(got.size(), 17u);
    EXPECT_EQ(std::count(got.begin(), got.end(), "Reset"), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), "TextColor"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "HasAnimation(animation_type)"), 1);
}

TEST_F(ScrRenameTest, TagChangesAreAnswered) {
    ScrDrawing dr;
    EXPECT_EQ(scr_tso_proc(dr.d, dr.tso, GOM_RT_VALUE, nullptr), 1);
}

} // namespace
