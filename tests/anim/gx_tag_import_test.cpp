// Tests of the interchange reader's tag and configuration import:
// handwritten files with tagdef, tagrec, ctdef lines, tag blocks and CTOBJ
// lines read into the SP fixture application.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "anim/gx.h"
#include "anim/sp.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "graphics/gobj_data.h"
#include "tests/anim/sp_fixture.h"

namespace {

namespace fs = std::filesystem;

// Feeds handwritten interchange text to gx_import and checks four things: the tag rows, the
// configuration rows, the objects hung on the drawing, and the calls made to the host. A test
// usually joins the header constants below with its own records and passes them to import(), which
// writes the file, starts a new drawing and clears the recorded host calls. The tag tables are not
// reset between imports of one test, so a later import meets the tags an earlier one wrote.
// Results are then read back through the tag database, the SP records and the recorded calls.
const char* const kTagdef = "tagdef TAGNAME,TAGTYPE,TAGDOMAIN,TAGDIMEN,TAGFLAGS,TAGSIZE,TAGDESCR\n";
// The semicolons split the columns into data, key and domain groups, and a ctrec or CTOBJ line
// gives its values in the same grouping and order. The values
// "TANK[1]","LOW","10","","","";"M";"SHARED" therefore put 10 in LIMIT and M in UNIT.
const char* const kAlDef =
    "ctdef  CT_ALDEF; TAGNAME,PRIO,LIMIT,HIVAL,HIHIVAL,SEVERITY;UNIT;DOMAIN\n";
// The smallest drawing body, for files whose subject is the records ahead of it. Other tests write
// braces in place of BEGIN and END, and the reader has to take both forms.
const char* const kOneBox = "BEGIN\nBOX BEGIN\nEND\nEND\n";

// Owns one drawing at a time. An ObjRecord pointer taken from drawing_ is valid only until the
// next import() or the end of the test, because both free the whole drawing.
class GxTagImportFile : public SpTest {
protected:
    void SetUp() override {
        SpTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be asked for here before its directories and tables are used.
        if (HasFatalFailure())
            return;
        msg_load_catalog("parsers");
        msg_load_catalog("anim");
        // This copy does not overwrite: it throws if a file of the same name already stands under
        // the root, so nothing may put drawing files there earlier.
        fs::copy(ANIM_DATA "/drw", root_.path() + "/drw", fs::copy_options::recursive);
        // The loaded types are dropped before and after each test, so that none carry over from
        // one test to the next.
        gx_free_types();
        drawing_ = drw_new(nullptr);
        ASSERT_NE(drawing_, nullptr);
    }
    void TearDown() override {
        drw_free(drawing_);
        gx_free_types();
        SpTest::TearDown();
    }

    // Imports text into a new drawing and gives gx_import's result. The host calls are cleared
    // just before the import, so messages() and the call counts speak of the latest import only. A
    // test that must script a host answer after that clearing cannot use this helper.
    int import(const std::string& text, int flags) {
        drw_free(drawing_);
        drawing_ = drw_new(nullptr);
        path_ = files_.path() + "/in.gx";
        // The stream is a temporary that ends with this statement, which flushes and closes the
        // file before gx_import opens it.
        std::ofstream(path_, std::ios::binary) << text;
        testhost_reset();
        return gx_import(drawing_, path_.c_str(), flags);
    }

    // Gives one attribute of a tag as text. A failed lookup gives "<missing>", which keeps an
    // absent tag apart from a tag whose attribute is empty. The buffer starts zeroed and its last
    // byte is not offered to the call, so the text stays terminated.
    static std::string attr(const char* name, uint32_t selector) {
        char buf[128] = {};
        if (tagdb_get_tag_attr(nullptr, selector, name, buf, sizeof buf - 1) != 0)
            return "<missing>";
        return buf;
    }
    static bool exists(const char* name) { return tagdb_find_tag(nullptr, name) == 1; }

    // Every message box text of the import, joined.
    static std::string messages() {
        // The texts are grouped by hook, not by time: those of host_show_message come first, then
        // those of host_error_box. Tests should search the result for a part of a message and not
        // rely on the order.
        std::string all;
        for (const char* hook : {"host_show_message", "host_error_box"})
            for (const auto& c : testhost_calls_of(hook))
                all += c.args[0] + "\n";
        return all;
    }

    // The bytes of the application's tables.
    std::map<std::string, std::string> tables() {
        // Maps file name to full content, so comparing two snapshots finds a changed byte as well
        // as a table file that was added or removed.
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(app_.path())) {
            std::string ext = e.path().extension().string();
            // Other files in the application directory are left out, so only table and index files
            // count as a change.
            if (ext != ".cdb" && ext != ".mdx")
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            out[e.path().filename().string()] =
                std::string((std::istreambuf_iterator<char>(in)), {});
        }
        return out;
    }

    // The LIMIT of the AL_DEF row of a tag element ("<none>" without one).
    std::string limit_of(const char* tag, const char* subs) {
        // Records still held from the import are freed first, so that the answer comes from what
        // was stored. The value is copied into a string before the second call frees the record it
        // came from.
        sp_free_all_records();
        SpRecord* r = sp_load_element_records(ct("AL_DEF"), tag, subs);
        std::string v = r ? col(r, "LIMIT") : "<none>";
        sp_free_all_records();
        return v;
    }

    DrawingRecord* drawing_ = nullptr;
    TestTempDir files_{"gxtags"};
    // Set by import(); tests that write their own file leave it empty.
    std::string path_;
};

} // namespace

// PUMP1 is DIGITAL in the database and ANALOG in the file, so the incoming tag takes the name plus
// a four-digit number, PUMP10000, and the stored tag stays. PUMP10 is there to catch replacement
// by prefix: exchanging the text PUMP1 inside it would give PUMP100000. The antdef line binds the
// two values after "#3" to fields 1352 and 1358 in that order.
TEST_F(GxTagImportFile, RetypedTagArrivesUnderAFreeNameAndTheFieldsFollow) {
    const std::string text = std::string(kTagdef) +
                             "tagrec \"PUMP1\",\"ANALOG\",\"SHARED\",\"\",\"\",\"\",\"now analog\"\n"
                             "tagrec \"PUMP10\",\"DIGITAL\",\"SHARED\",\"\",\"\",\"\",\"\"\n"
                             "antdef 1113; 1352,1358\n"
                             "{\nBOX {\n antlist BEGIN\n"
                             "  PAINT; \"#3\",\"PUMP1\",\"PUMP10\"\n"
                             " END\n}\n}\n";
    ASSERT_EQ(import(text, GX_ANIMATION | GX_REPORT_CREATED | GX_REPORT_DIFFERENT), 0)
        << messages();
    EXPECT_EQ(attr("PUMP10000", TAG_ATTR_TYPE), "ANALOG");
    EXPECT_EQ(attr("PUMP10000", TAG_ATTR_DESCR), "now analog");
    EXPECT_EQ(attr("PUMP1", TAG_ATTR_TYPE), "DIGITAL");
    ObjRecord* paint = drawing_->objects->first_attached;
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(anim_test_get(paint, 1352), "PUMP10000");
    EXPECT_EQ(anim_test_get(paint, 1358), "PUMP10"); // PUMP10 is not PUMP1
    auto types = testhost_calls_of("host_import_note_type");
    ASSERT_EQ(types.size(), 1u);
    // The arguments are the tag, the type in the database, then the type in the file.
    EXPECT_EQ(types[0].args, (std::vector<std::string>{"PUMP1", "DIGITAL", "ANALOG"}));
    EXPECT_EQ(testhost_last("host_import_note_detail").args[0], "PUMP10000");
    auto created = testhost_calls_of("host_import_note_tag");
    ASSERT_EQ(created.size(), 1u);
    // The created tag is reported under its new name, and PUMP10 is not reported as created.
    EXPECT_EQ(created[0].args[0], "PUMP10000");
}

// A number adds four characters, so a stem of 28 gives a name of 32. The first name is exactly 28
// long and loses nothing.
TEST_F(GxTagImportFile, LongNamesAreCutTo28BeforeTheNumber) {
    const std::string name = long_tag(28);
    const std::string text = std::string(kTagdef) + "tagrec \"" + name +
                             "\",\"DIGITAL\",\"SHARED\",\"\",\"\",\"\",\"\"\n" +
                             "tagrec \"TEMPS\",\"ANALOG\",\"SHARED\",\"12\",\"\",\"\",\"\"\n" +
                             kOneBox;
    ASSERT_EQ(import(text, GX_ANIMATION), 0) << messages();
    EXPECT_EQ(attr((name + "0000").c_str(), TAG_ATTR_TYPE), "DIGITAL");
    // More elements than the database's conflict as well.
    EXPECT_EQ(attr("TEMPS0000", TAG_ATTR_DIMEN), "12");
    EXPECT_EQ(attr("TEMPS", TAG_ATTR_DIMEN), "10");

    // Two names alike in their first 28 characters get two numbers.
    const std::string a = name + "AA", b = name + "BB";
    // Both names are 30 characters long and share the stem. They are stored as ANALOG so that the
    // types in the next file conflict with them.
    ASSERT_EQ(add_tag(a.c_str(), "ANALOG", "", ""), 0);
    ASSERT_EQ(add_tag(b.c_str(), "ANALOG", "", ""), 0);
    const std::string two = std::string(kTagdef) + "tagrec \"" + a +
                            "\",\"DIGITAL\",\"SHARED\",\"\",\"\",\"\",\"\"\n" +
                            "tagrec \"" + b +
                            "\",\"MESSAGE\",\"SHARED\",\"\",\"\",\"\",\"\"\n" + kOneBox;
    // The first import already used 0000 on this stem, so the numbering goes on with 0001. The
    // second tag must also see the name just given to the first, or both would end up as 0001.
    ASSERT_EQ(import(two, GX_ANIMATION), 0) << messages();
    EXPECT_EQ(attr((name + "0001").c_str(), TAG_ATTR_TYPE), "DIGITAL");
    EXPECT_EQ(attr((name + "0002").c_str(), TAG_ATTR_TYPE), "MESSAGE");
}

// Three outcomes side by side: NEWT is unknown and gets a row, MSG1 differs only by a larger
// length and keeps its name while its row is updated, and LEVEL1 differs only in its description,
// which does not count as a difference.
TEST_F(GxTagImportFile, NewDifferingAndUnchangedTags) {
    const std::string text = std::string(kTagdef) +
                             "tagrec \"NEWT\",\"ANALOG\",\"SHARED\",\"\",\"\",\"\",\"brand new\"\n"
                             "tagrec \"MSG1\",\"MESSAGE\",\"SHARED\",\"\",\"\",\"120\",\"\"\n"
                             "tagrec \"LEVEL1\",\"ANALOG\",\"SHARED\",\"\",\"\",\"\",\"other\"\n" +
                             kOneBox;
    ASSERT_EQ(import(text, GX_ANIMATION | GX_REPORT_CREATED | GX_REPORT_DIFFERENT), 0)
        << messages();
    EXPECT_EQ(attr("NEWT", TAG_ATTR_DESCR), "brand new");
    char size[16] = {};
    // Finding the tag makes its row the current one, and the read after it fills the field values
    // that the loop looks through. The order of the two calls matters.
    ASSERT_EQ(tagdb_find_tag(nullptr, "MSG1"), 1);
    ASSERT_EQ(cdb_read_record(tagdb_table(TAGDB_OBJECT)), 0);
    for (FieldDesc* f = tagdb_table(TAGDB_OBJECT)->fields; f; f = f->next)
        if (std::strcmp(f->name, "TAGSIZE") == 0)
            std::snprintf(size, sizeof size, "%s", f->value);
    // Only the first three characters are compared, so whatever follows the digits in the column
    // does not matter.
    EXPECT_EQ(std::string(size).substr(0, 3), "120"); // a larger length replaces the row's
    EXPECT_EQ(attr("LEVEL1", TAG_ATTR_DESCR), "Tank level"); // unchanged: not written
    auto created = testhost_calls_of("host_import_note_tag");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].args[0], "NEWT");
    auto lengths = testhost_calls_of("host_import_note_length");
    ASSERT_EQ(lengths.size(), 1u);
    // Here the file's value comes before the database's, the reverse of the order in
    // host_import_note_type.
    EXPECT_EQ(lengths[0].args, (std::vector<std::string>{"MSG1", "120", "0"}));
    // Without the report flags nothing is reported.
    ASSERT_EQ(import(std::string(kTagdef) +
                         "tagrec \"NEWT2\",\"ANALOG\",\"SHARED\",\"\",\"\",\"\",\"\"\n" + kOneBox,
                     GX_ANIMATION),
              0);
    EXPECT_TRUE(exists("NEWT2"));
    EXPECT_EQ(testhost_count("host_import_note_tag"), 0);
}

// The member alone shows a conflict, DIGITAL against the stored ANALOG, yet the structure moves
// with it. The number goes on the structure's part of the name, giving TANK10000.HI and not
// TANK1.HI0000, so that the member still belongs to its structure.
TEST_F(GxTagImportFile, StructureAndMembersShareTheNewNumber) {
    const std::string text = std::string(kTagdef) +
                             "tagrec \"TANK1\",\"STRUCT\",\"SHARED\",\"\",\"S\",\"\",\"\"\n"
                             "tagrec \"TANK1.HI\",\"DIGITAL\",\"SHARED\",\"\",\"M\",\"\",\"\"\n"
                             "antdef 1113; 1352\n"
                             "{\nBOX {\n antlist BEGIN\n  PAINT; \"#3\",\"TANK1.HI\"\n END\n}\n}\n";
    ASSERT_EQ(import(text, GX_ANIMATION), 0) << messages();
    EXPECT_EQ(attr("TANK10000", TAG_ATTR_TYPE), "STRUCT");
    EXPECT_EQ(attr("TANK10000.HI", TAG_ATTR_TYPE), "DIGITAL");
    EXPECT_EQ(attr("TANK1.HI", TAG_ATTR_TYPE), "ANALOG");
    EXPECT_EQ(anim_test_get(drawing_->objects->first_attached, 1352), "TANK10000.HI");
}

// NEWT stands ahead of the tag that cannot be named. Its absence afterwards shows that the names
// are settled for the whole file before the first row is written.
TEST_F(GxTagImportFile, NamesUsedUpTo9999FailBeforeAnythingIsWritten) {
    TableDesc* object = tagdb_table(TAGDB_OBJECT);
    ASSERT_EQ(cdb_begin_write(object), 0);
    // Takes every name the numbering could give, from PUMP10000 to PUMP19999. The single write
    // bracket around the loop covers all 10000 additions.
    for (int n = 0; n <= 9999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "PUMP1%04d", n);
        ASSERT_EQ(add_tag(name, "DIGITAL", "", ""), 0) << name;
    }
    ASSERT_EQ(cdb_end_write(object), 0);
    // The rows were added behind the lookup cache, so it is reset before the import searches for
    // free names.
    tagdb_reset_cache(object);
    // Taken after the 10000 additions, so the comparison at the end sees only what the import did.
    const auto before = tables();
    const std::string text = std::string(kTagdef) +
                             "tagrec \"NEWT\",\"ANALOG\",\"SHARED\",\"\",\"\",\"\",\"\"\n"
                             "tagrec \"PUMP1\",\"ANALOG\",\"SHARED\",\"\",\"\",\"\",\"\"\n" +
                             kOneBox;
    EXPECT_EQ(import(text, GX_ANIMATION), -1);
    EXPECT_NE(messages().find("The tag PUMP1 cannot be written."), std::string::npos)
        << messages();
    EXPECT_FALSE(exists("NEWT"));
    EXPECT_EQ(tables(), before);
}

// TANK matches its stored tag and NEWT does not exist, which is the difference the usage question
// turns on: the answer 1211 skips the block of TANK but never that of NEWT. The second TAGEND is
// indented on purpose, since leading blanks must not hide it.
TEST_F(GxTagImportFile, TagBlocksFillConfigurationRows) {
    const std::string text = std::string(kTagdef) + kAlDef +
                             "tagrec \"TANK\",\"ANALOG\",\"SHARED\",\"3\",\"\",\"\",\"\"\n"
                             "TAGBEGIN\n"
                             "    ctrec  CT_ALDEF; \"TANK[1]\",\"LOW\",\"10\",\"\",\"\",\"\";"
                             "\"M\";\"SHARED\"\n"
                             "TAGEND\n"
                             "tagrec \"NEWT\",\"ANALOG\",\"SHARED\",\"\",\"\",\"\",\"\"\n"
                             "TAGBEGIN\n"
                             "    ctrec  CT_ALDEF; \"NEWT\",\"LOW\",\"20\",\"\",\"\",\"\";"
                             "\"M\";\"SHARED\"\n"
                             "    TAGEND\n" +
                             kOneBox;
    struct Case {
        int flags;
        // Scripted as the result of host_import_confirm_tags; it has no effect in the cases where
        // that call is not expected.
        long answer;
        const char* tank; // LIMIT of TANK[1] afterwards
        int asked;        // host_import_confirm_tags calls
    } cases[] = {
        {GX_ALL_CONFIG, 0, "10", 0},                  // every block is read
        {GX_ALL_CONFIG | GX_ASK_USAGE, 1211, "<none>", 1}, // the unchanged tag's block skipped
        {GX_ALL_CONFIG | GX_ASK_USAGE, 1200, "10", 1},
        {GX_ANIMATION, 0, "<none>", 0}, // rows only with all configuration
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sp_delete_element_rows(ct("AL_DEF"), "TANK[1]"), 0);
        ASSERT_EQ(sp_delete_element_rows(ct("AL_DEF"), "NEWT"), 0);
        if (exists("NEWT")) { // new again in every case
            TableDesc* object = tagdb_table(TAGDB_OBJECT);
            ASSERT_EQ(cdb_begin_write(object), 0);
            ASSERT_EQ(tagdb_delete_tag(object, "NEWT"), 0);
            ASSERT_EQ(cdb_end_write(object), 0);
        }
        // These are the steps of import() written out, because the answer has to be scripted
        // between testhost_reset and gx_import.
        drw_free(drawing_);
        drawing_ = drw_new(nullptr);
        std::ofstream(files_.path() + "/in.gx", std::ios::binary) << text;
        testhost_reset();
        testhost_script("host_import_confirm_tags", c.answer);
        ASSERT_EQ(gx_import(drawing_, (files_.path() + "/in.gx").c_str(), c.flags), 0)
            << c.flags << messages();
        EXPECT_EQ(limit_of("TANK", "[1]"), c.tank) << c.flags;
        EXPECT_EQ(limit_of("NEWT", ""), (c.flags & GX_ALL_CONFIG) ? "20" : "<none>") << c.flags;
        EXPECT_EQ(testhost_count("host_import_confirm_tags"), c.asked) << c.flags;
    }
}

// Two rows of a table without tag in one block: both are saved (the first
// is not left behind when the second is made).
TEST_F(GxTagImportFile, EveryRowOfATableInABlockIsSaved) {
    // AL_UNIT rows are found by UNITKEY and not by a tag, so nothing but the key tells the three
    // records apart. Three are used so that a middle row is covered too, not only the first and
    // the last.
    const std::string text = std::string(kTagdef) +
                             "ctdef  CT_ALUNIT; UNITNAME,UNITTEXT;UNITKEY;DOMAIN\n"
                             "tagrec \"TANK\",\"ANALOG\",\"SHARED\",\"3\",\"\",\"\",\"\"\n"
                             "TAGBEGIN\n"
                             "    ctrec  CT_ALUNIT; \"FT\",\"feet\";\"FT\";\"SHARED\"\n"
                             "    ctrec  CT_ALUNIT; \"YD\",\"yards\";\"YD\";\"SHARED\"\n"
                             "    ctrec  CT_ALUNIT; \"IN\",\"inches\";\"IN\";\"SHARED\"\n"
                             "TAGEND\n" +
                             kOneBox;
    std::ofstream(files_.path() + "/in.gx", std::ios::binary) << text;
    ASSERT_EQ(gx_import(drawing_, (files_.path() + "/in.gx").c_str(), GX_ALL_CONFIG), 0)
        << messages();
    TableDesc* units = ct("AL_UNIT");
    ASSERT_EQ(sp_open_ct(units), 0);
    // The field is looked up once; each cdb_read_record puts the current row's text in its value,
    // which push_back copies into a string before the next read.
    FieldDesc* text_field = cdb_find_field(units, "UNITTEXT");
    ASSERT_NE(text_field, nullptr);
    std::vector<std::string> found;
    ASSERT_EQ(cdb_lock(units), 0);
    for (int m = cdb_first(units); m == 0; m = cdb_next(units))
        if (cdb_read_record(units) == 0 && units->ecm == 0)
            found.push_back(text_field->value);
    cdb_unlock(units);
    // Sorted because the scan need not follow the order of the file. The comparison covers the
    // whole table, so it also fails on a row that the block did not bring.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"feet", "inches", "yards"}));
}

TEST_F(GxTagImportFile, HandwrittenFailuresLeaveTheTablesAlone) {
    // Opened before the first snapshot, so that whatever opening the table does to its files is
    // not taken for a change made by the import.
    ASSERT_EQ(sp_open_ct(ct("AL_DEF")), 0);
    const std::string tank = "tagrec \"TANK\",\"ANALOG\",\"SHARED\",\"3\",\"\",\"\",\"\"\n";
    struct Case {
        std::string text;
        const char* shown; // part of a message box ("" for none)
    } cases[] = {
        // A ctrec of a table without ctdef line.
        {std::string(kTagdef) + kAlDef + tank +
             "TAGBEGIN\n ctrec  CT_ALCOND; \"TANK[0]\",\"HI\",\"1\";\"G\";\"SHARED\"\nTAGEND\n" +
             kOneBox,
         "has no ctdef line"},
        // A block before any tagrec line: no imported tag.
        {std::string(kTagdef) + kAlDef + "TAGBEGIN\nTAGEND\n" + tank + kOneBox,
         "cannot be written"},
        // A member tag without its structure.
        {std::string(kTagdef) + "tagrec \"TANK1.HI\",\"ANALOG\",\"SHARED\",\"\",\"M\",\"\",\"\"\n" +
             kOneBox,
         "The tag TANK1.HI cannot be written."},
        // The relation names a tag the file did not bring: no message.
        {std::string(kTagdef) + kAlDef + tank +
             "TAGBEGIN\n ctrec  CT_ALDEF; \"LEVEL1\",\"LOW\",\"1\",\"\",\"\",\"\";\"M\";\"SHARED\"\n"
             "TAGEND\n" +
             kOneBox,
         ""},
        // A ctrec line with too few values.
        {std::string(kTagdef) + kAlDef + tank +
             "TAGBEGIN\n ctrec  CT_ALDEF; \"TANK[0]\",\"LOW\"\nTAGEND\n" + kOneBox,
         ""},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so that a difference is charged to the case that made it.
        const auto before = tables();
        EXPECT_EQ(import(c.text, GX_ALL_CONFIG), -1) << c.text;
        // Cases with an empty text are judged by the result and the tables alone.
        if (*c.shown) {
            EXPECT_NE(messages().find(c.shown), std::string::npos) << c.text << messages();
        }
        EXPECT_EQ(tables(), before) << c.text;
        // The import flag has to be back at 0 on the failing paths too, not only after a complete
        // import.
        EXPECT_EQ(gobj_import_running, 0);
    }
}

// The same missing definition is fatal or not depending on its use: a bad ctdef line alone gives a
// message and the result 0, while a ctrec line without its ctdef makes the import fail.
TEST_F(GxTagImportFile, BadCtdefLinesAreShownAndPassedOver) {
    // The header does not fail on a ctdef line; a ctrec using it would.
    struct Case {
        const char* line;
        const char* shown;
    } cases[] = {
        {"ctdef  4711; A,B;C\n", "with the id 4711"},
        {"ctdef  ; A,B;C\n", "is in no loaded task"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(import(std::string(kTagdef) + c.line + kOneBox, GX_ALL_CONFIG), 0) << c.line;
        EXPECT_NE(messages().find(c.shown), std::string::npos) << c.line << messages();
    }
}

// The values after the table name and the id follow the ctdef columns: "{tank}" goes to TAGNAME,
// "LOW" to PRIO and "5" to LIMIT. A CTOBJ line without a ctdef is dropped quietly and the import
// still gives 0, unlike a ctrec line in a tag block, which fails it.
TEST_F(GxTagImportFile, CtobjLinesAreBoundOrDropped) {
    const std::string text = std::string(kAlDef) +
                             "{\nBOX {\n antlist BEGIN\n"
                             "  CTOBJ; \"AL_DEF\",\"#50\",\"{tank}\",\"LOW\",\"5\",\"\",\"\",\"\";"
                             "\"M\";\"SHARED\"\n"
                             "  CTOBJ; \"AL_COND\",\"#51\",\"x\",\"y\"\n"
                             " END\n}\n}\n";
    ASSERT_EQ(import(text, GX_ALL_CONFIG), 0) << messages();
    ObjRecord* box = drawing_->objects;
    ASSERT_EQ(box->attached_count, 1); // the AL_COND record has no ctdef line
    ObjRecord* obj = box->first_attached;
    EXPECT_EQ(gobj_type(obj), GT_CTOBJ);
    EXPECT_STREQ(obj->id, "#50");
    EXPECT_EQ(obj->parent, box);
    EXPECT_EQ(anim_test_get(obj, 2201), "AL_DEF");
    auto* data = static_cast<CtObjData*>(gobj_data(obj));
    ASSERT_NE(ctobj_find_item(data, "LIMIT"), nullptr);
    EXPECT_STREQ(ctobj_find_item(data, "LIMIT")->value, "5");
    EXPECT_STREQ(ctobj_find_item(data, "TAGNAME")->value, "{tank}"); // a placeholder as it is
    EXPECT_NE(box->flags & 0x10000u, 0u);
    EXPECT_TRUE(messages().empty()) << messages();
}

// The inner antlist hangs both TVR records on the PAINT before it. PUMP1 arrives as ANALOG against
// the stored DIGITAL and is renamed; the PAINT's own field follows to PUMP10000, but "#4", whose
// last value is PUMP1, is removed. "#5" refers to LEVEL1, which is not renamed, and stays.
TEST_F(GxTagImportFile, TemplateReferenceToARenamedTagIsDroppedAndReported) {
    const std::string text = std::string(kTagdef) +
                             "tagrec \"PUMP1\",\"ANALOG\",\"SHARED\",\"\",\"\",\"\",\"\"\n"
                             "antdef 1113; 1352\n"
                             "antdef 1137; 1990,1993,1994\n"
                             "{\nBOX {\n antlist BEGIN\n"
                             "  PAINT; \"#3\",\"PUMP1\"\n"
                             "  antlist BEGIN\n"
                             "   TVR; \"#4\",\"1352\",\"{p}\",\"PUMP1\"\n"
                             "   TVR; \"#5\",\"1352\",\"{q}\",\"LEVEL1\"\n"
                             "  END\n"
                             " END\n}\n}\n";
    ASSERT_EQ(import(text, GX_ANIMATION), 0) << messages();
    ObjRecord* paint = drawing_->objects->first_attached;
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(anim_test_get(paint, 1352), "PUMP10000");
    ASSERT_EQ(paint->attached_count, 1);
    EXPECT_STREQ(paint->first_attached->id, "#5");
    auto dropped = testhost_calls_of("host_import_note_tvr");
    ASSERT_EQ(dropped.size(), 1u);
    // The report names the animation that lost the reference, "#3", and not the dropped record
    // "#4".
    EXPECT_EQ(dropped[0].args[0], "#3");
}
