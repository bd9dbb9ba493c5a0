// Tests of the interchange reader: handwritten files read into a new
// drawing over the animation fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anim/gx.h"
#include "graphics/gupcall.h"
#include "graphics/tvo.h"
#include "tests/anim/anim_fixture.h"

namespace {

// Writes short interchange texts to files, has the reader import them into a new drawing, and
// checks the objects, the error text or the bitmap that result. Most tests go through import(),
// which leaves its result in drawing_ and its error boxes with the test host; top() and
// first_error() read them afterwards. SetUp makes one drawing for a test, and a test that imports
// more than once frees and replaces it between imports. The library script test calls its own
// reader function and leaves the drawing alone.
class GxRead : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        msg_load_catalog("parsers");
        // A private copy of the directory lets a test put its own types.txt there without touching
        // the source data.
        std::filesystem::copy(ANIM_DATA "/drw", root_.path() + "/drw",
                              std::filesystem::copy_options::recursive);
        // Types kept from an earlier test would hide this test's own table; it is read again when
        // first needed.
        gx_free_types();
        drawing_ = drw_new(nullptr);
        ASSERT_NE(drawing_, nullptr);
    }
    void TearDown() override {
        drw_free(drawing_);
        gx_free_types();
        // Script calls installed by a test must not stay in force for the next one.
        gup_reset();
        AnimTest::TearDown();
    }

    // Writes text as NAME and imports it into the drawing.
    int import(const std::string& text, int flags = GX_ANIMATION, const char* name = "in.gx") {
        path_ = files_.path() + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before gx_import opens it. Binary mode keeps the line ends as the text has
        // them.
        std::ofstream(path_, std::ios::binary) << text;
        // Forgets the boxes recorded so far, so first_error() sees only those of this import.
        testhost_reset();
        return gx_import(drawing_, path_.c_str(), flags);
    }

    // Counts from 0 along the next links and gives null past the end: with two objects, top(1) is
    // the second and top(2) is null. Group members and attached animations are not on this list.
    ObjRecord* top(int i) {
        ObjRecord* o = drawing_->objects;
        while (o && i-- > 0)
            o = o->next;
        return o;
    }

    // The text of the first error box of the import ("" when none).
    std::string first_error() {
        auto calls = testhost_calls_of("host_error_box");
        return calls.empty() ? std::string() : calls[0].args[0];
    }

    // Owned by the fixture: a test that frees it must store a new drawing here, because TearDown
    // frees it again.
    DrawingRecord* drawing_ = nullptr;
    TestTempDir files_{"gxread"};
    std::string path_;
};

// Holds a ROOT and one BOX. The numbers within each record differ, so that two swapped fields
// would show, and the window name has 20 letters, more than the drawing keeps.
const char* const kTwoBoxes =
    "attributes 777\n"
    "page ( 800 , 600 )\n"
    "npages 2\n"
    "version 0x0204\n"
    "window \"ABCDEFGHIJKLMNOPQRST\"\n"
    "BEGIN\n"
    "ROOT BEGIN\n"
    "    name \"SOMETHING\"\n"
    "END\n"
    "BOX {\n"
    "    name \"#12\"\n"
    "    bounds (1,2,30,40)\n"
    "    fill (5,6,1)\n"
    "    border (7,1,3)\n"
    "    origin (9,10)\n"
    "    rotate 1.52588e-05\n"
    "    rounding 4\n"
    "}\n"
    "END\n";

} // namespace

TEST_F(GxRead, HeaderAndFixedRecords) {
    ASSERT_EQ(import(kTwoBoxes), 0) << first_error();
    // The file says 0x0204; the drawing does not take over that number.
    EXPECT_EQ(drawing_->version, 0x308);
    EXPECT_EQ(drawing_->window_flags, 777u);
    EXPECT_EQ(drawing_->design_width, 800);
    EXPECT_EQ(drawing_->design_height, 600);
    EXPECT_EQ(drawing_->page_count, 2);
    ASSERT_NE(drawing_->info, nullptr);
    // Exactly 16 bytes are compared, so the check needs no terminating zero after them.
    EXPECT_EQ(std::string(drawing_->info->name, 16), "ABCDEFGHIJKLMNOP");
    ObjRecord* root = top(0);
    ObjRecord* box = top(1);
    ASSERT_NE(box, nullptr);
    // The file's name SOMETHING does not become the identifier of the ROOT.
    EXPECT_STREQ(root->id, "ROOT");
    EXPECT_STREQ(box->id, "#12");
    // Without a localname the name is made from the identifier, with z in place of the #.
    EXPECT_STREQ(box->name, "z12");
    EXPECT_EQ(box->rect.x2, 30);
    // fill is written as colour, background, pattern, and border below as colour, style, width.
    EXPECT_EQ(box->fill.colour, 5u);
    EXPECT_EQ(box->fill.background, 6u);
    EXPECT_EQ(box->fill.pattern, 1u);
    EXPECT_EQ(box->line.colour, 7);
    EXPECT_EQ(box->line.style, 1);
    EXPECT_EQ(box->line.width, 3);
    EXPECT_EQ(box->origin_y, 10);
    EXPECT_EQ(box->rotation, 1); // 1.52588e-05 * 65536 rounds to 1
    EXPECT_EQ(box->prev, root);
    EXPECT_EQ(box->parent, nullptr);
    EXPECT_EQ(drawing_->object_count, 2);
    EXPECT_EQ(gobj_import_running, 0);
}

TEST_F(GxRead, OneTopLevelObjectIsLinked) {
    // A file with a single object, graphics only: nothing is left unlinked.
    ASSERT_EQ(import("{\nCOMPOSITE BEGIN\n name \"G\"\n"
                     " members BEGIN\n  BOX BEGIN\n  END\n  BOX BEGIN\n  END\n END\nEND\n}\n",
                     GX_GRAPHICS),
              0)
        << first_error();
    ObjRecord* comp = top(0);
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->next, nullptr);
    int16_t n = 0;
    ObjRecord* first = gobj_group_first(comp, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(first->parent, comp);
    EXPECT_EQ(first->next->prev, first);
    EXPECT_EQ(first->next->parent, comp);
}

// The name line alone would give z7, as #12 gives z12 above. The localname changes only the name;
// the identifier stays #7.
TEST_F(GxRead, LocalNameReplacesTheNameMadeFromTheIdentifier) {
    ASSERT_EQ(import("{\nBOX begin\n name \"#7\"\n localname \"Pump\"\nend\n}\n"), 0);
    EXPECT_STREQ(top(0)->id, "#7");
    EXPECT_STREQ(top(0)->name, "Pump");
}

TEST_F(GxRead, HandwrittenFailures) {
    struct Case {
        const char* text;
        const char* shown; // part of the first error box's text: file(line as an editor counts) cause
    } cases[] = {
        {"ctrec 1113; \"a\"\n{\nBOX {\n}\n}\n", "in.gx(1) This is no record of the file's header: ctrec"},
        {"{\nWIDGET {\n}\n}\n", "in.gx(2) An object class of the type table, or END, is needed here: WIDGET"},
        {"{\nBOX {\n colour 3\n}\n}\n", "in.gx(3) The object's type has no member of this name: colour"},
        {"{\nBOX {\n rounding x\n}\n}\n", "in.gx(3) A number is needed here: x"},
        {"{\nTEXT {\n textfont (Arial,1,2,3,4)\n}\n}\n", "in.gx(3) The font needs a quoted face name.: Arial"},
        {"{\nPOLYGON {\n points (1,2,3)\n}\n}\n", "in.gx(3) The point list is not numbers in pairs."},
        {"{\nBOX {\n antlist BEGIN\n  PAINT; \"#1\"\n END\n}\n}\n", "in.gx(4) The file has no antdef line for the table of this animation class: PAINT"},
        {"{\nBOX {\n antlist BEGIN\n  antlist BEGIN\n  END\n END\n}\n}\n", "in.gx(4) The animation list is badly formed."},
        {"{\nBOX {\n", "in.gx(3) The file ends inside a block"},
        {"{\n}\n", ""},
        {"BOX {\n}\n", ""},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty drawing, so nothing a refused file left behind reaches
        // the next one.
        drw_free(drawing_);
        drawing_ = drw_new(nullptr);
        EXPECT_EQ(import(c.text), -1) << c.text;
        EXPECT_NE(first_error().find(c.shown), std::string::npos) << c.text << first_error();
        // The import flag must be cleared on the failure path too, not only after a success.
        EXPECT_EQ(gobj_import_running, 0);
    }
}

TEST_F(GxRead, MembersReachTheObject) {
    ASSERT_EQ(import("{\nPOLYGON {\n points (1,2,3,4,5,6)\n}\n"
                     "TEXT {\n text \"hello\"\n textfont (\"Mono\",10,0,400,1)\n}\n}\n"),
              0)
        << first_error();
    const GxType* poly = gx_find_type("POLYGON");
    GxValue v;
    ASSERT_EQ(gx_query_member(drawing_, top(0), gx_find_member(poly, "points"), &v), 0);
    // Six numbers make three points, so points[2] is (5,6).
    EXPECT_EQ(v.result, 3);
    ASSERT_NE(v.points, nullptr);
    EXPECT_EQ(v.points[2].x, 5);
    gx_value_free(&v);
    const GxType* text = gx_find_type("TEXT");
    ASSERT_EQ(gx_query_member(drawing_, top(1), gx_find_member(text, "text"), &v), 0);
    ASSERT_NE(v.data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(v.data), size_t(v.length)), "hello");
    ASSERT_EQ(gx_query_member(drawing_, top(1), gx_find_member(text, "textfont"), &v), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(v.buf), "Mono");
    int16_t w[4];
    // The face name starts the buffer and four 16-bit words follow from byte 32. For 10,0,400,1 in
    // the file they are 400, 10, 0, 1.
    std::memcpy(w, v.buf + 32, 8);
    EXPECT_EQ(w[0], 400); // written order w1,w2,w0,w3
    EXPECT_EQ(w[1], 10);
    EXPECT_EQ(w[3], 1);
}

// Values after the identifier pair with the antdef columns by position: LEVEL1 goes to 1352,
// "dropped" to 9999 and TEMPS to 1358. The middle one must not shift TEMPS. The second PAINT gives
// fewer values than there are columns and is still accepted.
TEST_F(GxRead, AnimationsAreReadOrSkipped) {
    const std::string text = "antdef 1113; 1352,9999,1358\n"
                             "{\nBOX {\n name \"#3\"\n antlist BEGIN\n"
                             "  PAINT; \"#3\",\"LEVEL1\",\"dropped\",\"TEMPS\"\n"
                             " END\n}\n"
                             "BOX {\n antlist {\n  PAINT; \"#4\",\"LEVEL1\"\n }\n}\n}\n";
    ASSERT_EQ(import(text), 0) << first_error();
    ObjRecord* box = top(0);
    ASSERT_EQ(box->attached_count, 1);
    ObjRecord* paint = box->first_attached;
    EXPECT_EQ(gobj_type(paint), GT_PAINT);
    EXPECT_EQ(paint->parent, box);
    EXPECT_STREQ(paint->id, "#3");
    EXPECT_EQ(anim_test_get(paint, 1352), "LEVEL1");
    EXPECT_EQ(anim_test_get(paint, 1358), "TEMPS");
    EXPECT_EQ(box->flags & (GOBJ_F_DYNAMIC | GOBJ_F_SCRIPTED), GOBJ_F_DYNAMIC | GOBJ_F_SCRIPTED);
    EXPECT_EQ(top(1)->attached_count, 1); // the list ends at "}"

    drw_free(drawing_);
    drawing_ = drw_new(nullptr);
    // The same text read for graphics only keeps the boxes and their identifiers but attaches no
    // animation.
    ASSERT_EQ(import(text, GX_GRAPHICS), 0) << first_error();
    EXPECT_EQ(top(0)->attached_count, 0);
    EXPECT_EQ(top(1)->attached_count, 0);
    EXPECT_STREQ(top(0)->id, "#3");
}

TEST_F(GxRead, ScriptedObjectNeedsNoAntdefAndScriptsFollow) {
    // Static, so the lambda below can count without a capture; it is set to 0 because a static
    // keeps its value if the test runs again in one process.
    static int calls;
    calls = 0;
    // Starts from the current calls and replaces one, so the others stay as they were.
    GupScriptCalls script = gup_script();
    script.import_drawing_scripts = [](DrawingRecord*, const char*) {
        ++calls;
        // An unusual value, to show that the import hands back the script call's own result.
        return 7;
    };
    ASSERT_EQ(gup_install_script(&script, nullptr), GUP_OK);
    EXPECT_EQ(import("{\nBOX {\n antlist BEGIN\n  TSO; \"#9\"\n END\n}\n}\n"), 7)
        << first_error();
    EXPECT_EQ(calls, 1);
    ASSERT_NE(top(0)->first_attached, nullptr);
    EXPECT_STREQ(top(0)->first_attached->id, "#9");
}

// A ctrec line outside such a block is refused as a header record, but here it passes. The npages
// line after TAGEND shows that header reading goes on.
TEST_F(GxRead, TagBlockEndsAtAnIndentedTagEnd) {
    ASSERT_EQ(import("TAGBEGIN\n ctrec 1; \"x\"\n   TAGEND\nnpages 3\n{\nBOX {\n}\n}\n"), 0)
        << first_error();
    EXPECT_EQ(drawing_->page_count, 3);
}

// The bitmap takes its base name from the import file, so pic.gx gives pic.bmp. The 5 after
// WP_BEGIN is the number of bytes before encoding.
TEST_F(GxRead, BitmapGoesIntoTheDomainDrawingDirectoryOnly) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 250, 99};
    std::string enc;
    gx_bitmap_encode(bytes.data(), bytes.size(), &enc);
    const std::string body = "{\nBOX {\n}\n}\nWP_BEGIN 5\n" + enc + "WP_END\n";
    std::filesystem::create_directories(app_.path() + "/shared/drw");
    ASSERT_EQ(import(body, GX_GRAPHICS, "pic.gx"), 0) << first_error();
    std::ifstream in(app_.path() + "/shared/drw/pic.bmp", std::ios::binary);
    // Where char is signed, byte 250 is read as -6 and becomes 250 again when stored as uint8_t.
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, bytes); // odd size kept exactly
    // Not beside the import file.
    EXPECT_FALSE(std::filesystem::exists(files_.path() + "/pic.bmp"));
}

// Either opening is enough with no script after it, while the start of a drawing or an object is
// refused with -1.
TEST_F(GxRead, LibraryScriptHeader) {
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"SCV_BEGIN SCRIVANE\n", 0},
        {"tagdef TAGNAME\nScrivane\n", 0},
        {"{\n", -1},
        {"BOX\n", -1},
    };
    for (const Case& c : cases) {
        path_ = files_.path() + "/lib.tsx";
        std::ofstream(path_, std::ios::binary) << c.text;
        EXPECT_EQ(gx_import_scripts("SHARED", "lib", path_.c_str(), GX_ANIMATION), c.result)
            << c.text;
    }
}

// A type table naming attributes of other kinds string or strptr: the
// class takes what it is handed for its own record or reads as many bytes
// as the length says, and stays inside what the reader passes (a long
// text included).
TEST_F(GxRead, StringMembersOfOtherKindsAreHandedWholeBuffers) {
    // Written before the first import, so the reader finds this table when it loads the types.
    std::ofstream(root_.path() + "/drw/types.txt", std::ios::binary)
        << "TEXT {\n    font 1027 string\n    anchor 1031 strptr\n    text 1024 string\n}\n";
    const std::string long_text(300, 'x');
    ASSERT_EQ(import("BEGIN\nTEXT BEGIN\n    name \"#5\"\n    font \"Helv\"\n    anchor \"a\"\n"
                     "    text \"" +
                         long_text + "\"\n    bounds (1,2,3,4)\nEND\nEND\n",
                     GX_GRAPHICS),
              0)
        << first_error();
    ASSERT_NE(top(0), nullptr);
    EXPECT_EQ(top(0)->rect.x2, 3); // the records after the members are read
}
