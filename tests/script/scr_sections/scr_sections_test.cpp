// The script sections of interchange files and script export files: the
// drawing export appended after a drawing part, the import into a copy of
// the drawing, the grammar's old and lower-case forms and its deviations,
// and the library export and import.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "anim/gx.h"
#include "anim/ndisp.h"
#include "platform/os/osl.h"
#include "script/scr_drawing.h"
#include "script/scr_impexp.h"
#include "script/scr_library.h"
#include "script/scr_sections.h"
#include "tests/script/scr_files/scr_files_fixture.h"
#include "tests/support/fault.h"

namespace {

// Binary mode keeps every byte, so files can be compared exactly. A file that cannot be opened
// reads as an empty string.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is closed on return, so a reader called next sees the whole text.
void write_all(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The search goes on behind the inserted text, so a replacement may contain what it replaces: "a"
// to "aa" turns "aba" into "aabaa". The text to look for must not be empty, since that would match
// at each new position without end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Takes off trailing newlines and spaces only; a tab at the end stays.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// What a drawing part of an interchange file looks like to the reader: it
// is skipped up to the start marker.
const char* k_drawing_part = "attributes 1\nversion 776\nBEGIN\n    object BOX \"Box1\"\nEND\n";

// The drawing the interchange reader rebuilds from scripts.g: the same
// objects with empty scripts, named copy.g in domain USER.
struct CopyDrawing {
    // This struct owns the drawing, while the drawing's domain and name point back into the two
    // arrays below. The arrays must therefore live as long as the drawing does.
    DrawingRecord* d = nullptr;
    ObjRecord* owner[3] = {nullptr, nullptr, nullptr}; // ROOT, Box1, Group1
    ObjRecord* tso[3] = {nullptr, nullptr, nullptr};
    ObjRecord* label = nullptr;
    char domain[8] = "USER";
    char name[16] = "copy.g";

    CopyDrawing() = default;
    // A copy would free the same drawing a second time, and its drawing would still point at the
    // arrays of the first struct.
    CopyDrawing(const CopyDrawing&) = delete;
    CopyDrawing& operator=(const CopyDrawing&) = delete;
    ~CopyDrawing() {
        if (d != nullptr) {
            // Both point at member arrays that were not allocated for the drawing, so they are
            // detached before drw_free sees them.
            d->domain = nullptr;
            d->name = nullptr;
            drw_free(d);
        }
    }
    // To be called once per struct: a second call would overwrite d and lose the first drawing.
    void make(const std::string& app) {
        std::string path = app + "/user/drw/copy.g";
        drw_set_current("USER", path.c_str());
        d = drw_new(nullptr);
        d->domain = domain;
        d->name = name;
        owner[0] = ScrApp::named(d, "ROOT", "", "#1000", ObjRect{0, 0, 640, 480});
        owner[1] = ScrApp::named(d, "BOX", "Box1", "#1001", ObjRect{10, 10, 110, 60});
        owner[2] = ScrApp::named(d, "COMPOSITE", "Group1", "#1002", ObjRect{200, 10, 300, 60});
        // Label1 is not put in the drawing's own list. It becomes the one member of Group1, shares
        // its rectangle, and gets no script object. That makes "#1003" an object id under which
        // the import finds no script.
        label = ScrApp::named(d, "TEXT", "Label1", "#1003", ObjRect{200, 10, 300, 60});
        for (ObjRecord* o : owner)
            gobj_append(&d->objects, o);
        CompositeData* cd = static_cast<CompositeData*>(gobj_data(owner[2]));
        cd->first = label;
        cd->count = 1;
        label->parent = owner[2];
        // The composite's member is not counted here: the three are ROOT, Box1 and Group1.
        d->object_count = 3;
        for (int i = 0; i < 3; i++) {
            // Each script object takes over the id of its owner, so a section named "#1001" leads
            // to the script of Box1. The list and the count of attached objects are changed
            // together, as they have to agree.
            tso[i] = gobj_create_attached(d, owner[i], GT_TSO);
            std::memcpy(tso[i]->id, owner[i]->id, sizeof tso[i]->id);
            gobj_append(&owner[i]->first_attached, tso[i]);
            owner[i]->attached_count++;
        }
    }
    // The index is that of owner and tso: 0 for ROOT, 1 for Box1, 2 for Group1. app_.tso is used
    // with the same order.
    ScriptObject* script(int i) const { return scr_get_script_object(tso[i]); }
};

class ScrSectionsTest : public ScrFilesTest {
protected:
    void SetUp() override {
        ScrFilesTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so each level has
        // to check for itself before it builds on the result.
        if (HasFatalFailure())
            return;
        msg_load_catalog("drafon");
        make_app();
        gx_ = dir_.path() + "/scripts.gx";
    }
    void TearDown() override {
        // The copy is freed first, while everything the base fixture set up is still there.
        copy_.reset();
        ScrFilesTest::TearDown();
    }

    // The drawing part, then the scripts of the fixture's drawing.
    std::string exported() {
        // The export appends to the file, so the drawing part has to be written first. Rewriting
        // it also clears what an earlier export left.
        write_all(gx_, k_drawing_part);
        EXPECT_EQ(scr_export_drawing_scripts(app_.d, gx_.c_str()), 0);
        return read_all(gx_);
    }
    CopyDrawing& copy() {
        // Each call replaces the earlier copy, and references to that one become invalid. The old
        // drawing is freed by this assignment, before make() builds the new one.
        copy_ = std::make_unique<CopyDrawing>();
        copy_->make(dir_.path());
        return *copy_;
    }
    // Every message box shown since the last reset: "CAPTION: TEXT".
    static std::vector<std::string> boxes() {
        // The host call has the text first and the caption second, and they are swapped here so
        // that the caption leads.
        std::vector<std::string> out;
        for (const TestHostCall& c : testhost_calls_of("host_message_box"))
            if (c.args.size() >= 2)
                out.push_back(c.args[1] + ": " + c.args[0]);
        return out;
    }
    static std::string formatted(const char* key, const std::string& arg) {
        char text[1024];
        scr_format_key(text, sizeof text, key, "s", arg.c_str());
        return text;
    }
    // The referencing rows of a tag: "DOMAIN TABLE RECID" each.
    static std::set<std::string> xrefs(const char* tag) {
        // The lookup is a cursor: x and member are handed from the first call to the next ones,
        // until a call returns something other than 0. Since the result is a set, a row stored
        // twice shows up once.
        std::set<std::string> out;
        XrefRecord x;
        int member = 0;
        for (int rc = tagdb_first_tag_xref(tag, &x, &member); rc == 0;
             rc = tagdb_next_tag_xref(tag, &x, &member))
            out.insert(std::string(x.domain) + " " + x.tblnam + " " + x.recid);
        return out;
    }

    std::string gx_;
    std::unique_ptr<CopyDrawing> copy_;
};

TEST_F(ScrSectionsTest, ExportAppendsTheIndentedSectionsAfterTheDrawingPart) {
    std::string text = exported();
    const char* name = QV_FIXTURE_DIR "/script/sections/scripts.gx";
    // When the variable begins with 1, the expected file is rewritten from the present export and
    // then compared with itself, so such a run passes and checks nothing. The temporary stream is
    // closed at the end of its statement, before the file is read back.
    const char* update = std::getenv("QV_UPDATE_GOLDEN");
    if (update != nullptr && *update == '1')
        std::ofstream(name, std::ios::binary) << text;
    EXPECT_EQ(text, read_all(name));
}

TEST_F(ScrSectionsTest, ImportIntoACopyRenamesThePrefixAndCompiles) {
    exported();
    CopyDrawing& c = copy();
    // Forgets the host calls made so far, so that boxes() below covers the import alone.
    testhost_reset();
    ASSERT_EQ(scr_import_drawing_scripts(c.d, gx_.c_str()), 0);
    EXPECT_TRUE(boxes().empty());
    for (int i = 0; i < 3; i++) {
        const ScriptObject* from = scr_get_script_object(app_.tso[i]);
        const ScriptObject* to = c.script(i);
        SCOPED_TRACE(c.owner[i]->id);
        // The last line comes back with the newline every section line
        // gets; the companions store the text trimmed.
        EXPECT_EQ(trimmed(to->source.text.c_str()),
                  replace_all(trimmed(from->source.text.c_str()), "scripts_", "copy_"));
        EXPECT_STREQ(to->source.drawing.c_str(), "copy.g");
        EXPECT_STREQ(to->source.object.c_str(), c.owner[i]->id);
        EXPECT_EQ(to->gui_subs.count(), from->gui_subs.count());
        EXPECT_EQ(to->gui_subs.has_sub(2), from->gui_subs.has_sub(2));
        EXPECT_EQ(to->tag_events.count(), from->tag_events.count());
        EXPECT_EQ(to->compiled_ok, 1) << to->error.text.c_str();
        // The same number of tags shows that compiling under the new prefix found the references
        // of the original again.
        EXPECT_EQ(to->tags.count(), from->tags.count());
    }
    EXPECT_EQ(c.owner[0]->flags & SCR_ROOT_SCRIPT_ERROR, 0u);
    std::set<std::string> level = xrefs("Level");
    // The rows hold the drawing name in capitals, although the drawing itself is called copy.g.
    EXPECT_EQ(level.count("USER COPY.G #1001"), 1u) << ::testing::PrintToString(level);
    EXPECT_EQ(level.count("USER COPY.G #1002"), 1u) << ::testing::PrintToString(level);
    EXPECT_EQ(xrefs("Alarm").count("USER COPY.G #1002"), 1u);
}

TEST_F(ScrSectionsTest, AScriptThatFailsToCompileMarksTheRootAndTheOthersStillGetTheirRows) {
    std::string text = exported();
    // Only the script of Box1 contains this call, so it alone stops compiling and Group1 keeps
    // valid code.
    text = replace_all(text, "a = Flow(1, 2, 3)", "a = = Flow(");
    write_all(gx_, text);
    CopyDrawing& c = copy();
    testhost_reset();
    // A compile error is not an import error. The call still returns 0, and the failure shows in
    // the root's flag, in compiled_ok and in one warning box.
    ASSERT_EQ(scr_import_drawing_scripts(c.d, gx_.c_str()), 0);
    EXPECT_NE(c.owner[0]->flags & SCR_ROOT_SCRIPT_ERROR, 0u);
    EXPECT_EQ(c.script(1)->compiled_ok, 0);
    EXPECT_EQ(c.script(2)->compiled_ok, 1);
    std::vector<std::string> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests that the box begins with
    // the warning caption.
    EXPECT_EQ(shown[0].rfind(std::string(uMsgText("gro_warning")) + ": ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("#1001"), std::string::npos) << shown[0];
    // Group1 comes after the failing Box1 and still has its reference written.
    EXPECT_EQ(xrefs("Alarm").count("USER COPY.G #1002"), 1u);
}

TEST_F(ScrSectionsTest, ABlankSourceIsNotWrittenAndStaysAsLoaded) {
    // A source of nothing but spaces, tabs and newlines counts as blank, and its object gets no
    // section at all.
    scr_get_script_object(app_.tso[1])->source.text = "  \n\t\n";
    std::string text = exported();
    EXPECT_EQ(text.find("\"#1001\""), std::string::npos);
    EXPECT_NE(text.find("\"#1002\""), std::string::npos);
    CopyDrawing& c = copy();
    // The copy gets a source of its own first. If the import emptied scripts that have no section,
    // this text would be lost.
    c.script(1)->source.set("copy.g", "#1001", "' kept\n");
    ASSERT_EQ(scr_import_drawing_scripts(c.d, gx_.c_str()), 0);
    EXPECT_STREQ(c.script(1)->source.text.c_str(), "' kept\n");
}

// One object section of Box1, in the new or the old form.
std::string box_section(bool old_form) {
    // The forms differ in their markers only: the old one writes the name before BEGIN and closes
    // every level with a bare END, while the new one repeats the name in its end marker. The lines
    // in between are the same.
    const char* b = old_form ? "SOURCE BEGIN\n" : "SCV_BEGIN SOURCE\n";
    std::string s = std::string(b) + ":VORUDA2.2 \"0x308\"\ndrawing \"scripts.g\"\nobject \"#1001\"\n" +
                    (old_form ? "CODE BEGIN\n" : "SCV_BEGIN CODE\n") +
                    "Sub scripts_g1001_Click(Button As Integer, X As Long, Y As Long)\n"
                    "End Sub\n" +
                    (old_form ? "END\nEND\n" : "SCV_END CODE\nSCV_END SOURCE\n");
    return s;
}

// The two expectations are independent. A result of -1 with imported set means that the file went
// wrong after the script of Box1 had been taken over, and that the script is not taken back.
struct ReadCase {
    const char* what; // the case
    std::string text; // the file
    int result;       // scr_import_drawing_scripts
    bool imported;    // Box1's script came from the file
};

TEST_F(ScrSectionsTest, TheReaderTakesTheGrammarsFormsAndRefusesItsDeviations) {
    const std::string head = "SCV_BEGIN SCRIVANE\nversion 1\ndomain \"SHARED\"\nfile \"scripts.g\"\n";
    const std::string obj = "SCV_BEGIN OBJECT\nname \"#1001\"\n" + box_section(false) + "SCV_END OBJECT\n";
    const std::string old_head = "SCRIVANE BEGIN\nversion 1\ndomain \"SHARED\"\nfile \"scripts.g\"\n";
    const std::string old_obj = "OBJECT BEGIN\nname \"#1001\"\n" + box_section(true) + "END\n";
    // The start marker fixes the form for all that follows. An old start with a new object marker
    // fails before any script is read, giving -1 and false. A new start whose object is closed by
    // a bare END fails after the script was read, giving -1 and true.
    const ReadCase cases[] = {
        {"no script section", k_drawing_part, 0, false},
        {"flat new form", std::string(k_drawing_part) + head + obj + "SCV_END SCRIVANE\n", 0, true},
        {"lower-case markers",
         "scv_begin scrivane\nVERSION 1\nDomain \"SHARED\"\nfile \"x\"\nscv_begin object\n"
         "name \"#1001\"\n" + replace_all(replace_all(box_section(false), "SCV_BEGIN", "scv_begin"),
                                          "SCV_END", "Scv_End") +
             "scv_end object\n  scv_end scrivane  \n",
         0, true},
        {"old form", old_head + old_obj + "END\n", 0, true},
        {"old start, new object marker", old_head + obj + "END\n", -1, false},
        {"new start, old object end",
         head + "SCV_BEGIN OBJECT\nname \"#1001\"\n" + box_section(false) + "END\nSCV_END SCRIVANE\n", -1,
         true},
        {"unknown name", head + replace_all(obj, "#1001", "#1003") + "SCV_END SCRIVANE\n", -1, false},
        {"name of another case", head + replace_all(obj, "\"#1001\"", "\"#1001x\"") + "SCV_END SCRIVANE\n",
         -1, false},
        {"version 2", replace_all(head, "version 1", "version 2") + "SCV_END SCRIVANE\n", -1, false},
        {"empty domain", replace_all(head, "\"SHARED\"", "\"\"") + "SCV_END SCRIVANE\n", -1, false},
        {"no file line", "SCV_BEGIN SCRIVANE\nversion 1\ndomain \"SHARED\"\nSCV_END SCRIVANE\n", -1, false},
        {"no end marker", head + obj, -1, true},
        {"object without source", head + "SCV_BEGIN OBJECT\nname \"#1001\"\nSCV_END OBJECT\nSCV_END SCRIVANE\n",
         -1, false},
    };
    for (const ReadCase& rc : cases) {
        SCOPED_TRACE(rc.what);
        write_all(gx_, rc.text);
        // Every case needs a new copy, because a script imported by an earlier case would
        // otherwise count as imported here.
        CopyDrawing& c = copy();
        testhost_reset();
        EXPECT_EQ(scr_import_drawing_scripts(c.d, gx_.c_str()), rc.result);
        // A new copy has an empty source, so this name can come only from the file. It also proves
        // the renaming, since the file says scripts_g1001_Click.
        EXPECT_EQ(std::string(c.script(1)->source.text.c_str()).find("copy_g1001_Click") != std::string::npos,
                  rc.imported);
        std::vector<std::string> shown = boxes();
        if (rc.result == 0) {
            EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);
        } else {
            ASSERT_EQ(shown.size(), 1u);
            // Whatever the deviation was, the user sees the same single message, which names the
            // import file.
            EXPECT_EQ(shown[0], std::string(msg_lookup("ERROR")) + ": " + formatted("gro_badimpfile", gx_));
        }
    }
}

TEST_F(ScrSectionsTest, TheWriterRefusesSingleCharactersAndAMissingDrawing) {
    uException::reset();
    try {
        // The cast gives the null pointer the drawing's type, so that the constructor taking a
        // drawing is the one called. It has to raise before a writer exists.
        ScriptSectionWriter w(static_cast<DrawingRecord*>(nullptr), gx_.c_str(), SCR_SECTIONS_NEW);
        ADD_FAILURE() << "made without a drawing";
    } catch (...) {
        uException::check();
        EXPECT_EQ(uException::code(), -6);
    }
    uException::reset();
    try {
        ScriptSectionWriter w(app_.d, gx_.c_str(), SCR_SECTIONS_NEW);
        // The writer itself is made without trouble here; it is writing a single character that
        // raises, with a text naming the output file.
        w.putc('x');
        ADD_FAILURE() << "a character was written";
    } catch (...) {
        uException::check();
        EXPECT_EQ(uException::code(), -3);
        EXPECT_STREQ(uException::text(), formatted("gro_badfile", gx_).c_str());
    }
}

// ---- libraries ---------------------------------------------------------------------------------

class ScrLibraryExportTest : public ScrSectionsTest {
protected:
    void SetUp() override {
        ScrSectionsTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(app_.make_library(), "");
        // Opened against the test's own directory. TearDown closes it before the base class takes
        // its part down, in the reverse order of the set-up.
        ASSERT_EQ(anim_ndisp_open(SCR_FILES_ROOT, dir_.path().c_str(), 1), 0);
    }
    void TearDown() override {
        anim_ndisp_close();
        ScrSectionsTest::TearDown();
    }
};

TEST_F(ScrLibraryExportTest, ALibraryExportsBesideItselfAndImportsIntoAnotherDomain) {
    const std::string tss = drw("pumps.tss");
    // The export gets the path of the library, and the result appears beside it with the extension
    // tsx.
    ASSERT_EQ(scr_export_library("SHARED", "pumps.tss", tss.c_str()), 0);
    std::string tsx = read_all(drw("pumps.tsx"));
    ASSERT_EQ(tsx.rfind("tagdef ", 0), 0u) << tsx;
    // Start of the second line. The file opens with one tagdef line, and the tag records follow
    // directly, ahead of the script section.
    size_t second = tsx.find('\n') + 1;
    EXPECT_EQ(tsx.compare(second, 7, "tagrec "), 0) << tsx;
    EXPECT_NE(tsx.find("tagrec \"Level\""), std::string::npos) << tsx;
    EXPECT_NE(tsx.find("\nSCV_BEGIN SCRIVANE\n    version 1\n    domain \"SHARED\"\n    file \"pumps.tss\"\n"
                       "    SCV_BEGIN OBJECT\n        name \"LIBRARY\"\n"),
              std::string::npos)
        << tsx;

    testhost_reset();
    const std::string user = dir_.path() + "/user/drw/";
    ASSERT_EQ(scr_import_library("USER", "pumps2.tss", drw("pumps.tsx").c_str()), 0);
    EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(boxes());
    EXPECT_TRUE(scr_exists(user + "pumps2.tss"));
    EXPECT_TRUE(scr_exists(user + "pumps2.tsc"));
    // Source and compiled form are read through the global drw_streams, so they are closed after
    // each library, before the next one is read.
    ScriptLibrary from("SHARED", "pumps.tss");
    from.read(0, drw_streams[1], drw_streams[0]);
    EXPECT_EQ(drw_close_streams(), 0);
    ScriptLibrary back("USER", "pumps2.tss");
    back.read(0, drw_streams[1], drw_streams[0]);
    EXPECT_EQ(drw_close_streams(), 0);
    EXPECT_STREQ(back.script()->source.text.c_str(), from.script()->source.text.c_str());
    // Amounts to has_compile_error() being 0, whatever the value of compiled_ok is.
    EXPECT_EQ(back.script()->compiled_ok + back.has_compile_error(), back.script()->compiled_ok);
    EXPECT_EQ(anim_ndisp_put("USER", "pumps2.tss", 0, 0), 0);
    std::set<std::string> level = xrefs("Level");
    // In a library's row the record id is LIBRARY, where a drawing's row has the id of an object.
    EXPECT_EQ(level.count("USER PUMPS2.TSS LIBRARY"), 1u) << ::testing::PrintToString(level);
}

TEST_F(ScrLibraryExportTest, AFailedExportLeavesTheEarlierExportFile) {
    const std::string tss = drw("pumps.tss");
    const std::string tsx = drw("pumps.tsx");
    // The first function prepares each run by putting the earlier file back, the second runs the
    // export and tells whether it worked, and the third judges what is left on disk. Without the
    // preparation, a file left by one run would be taken for the result of the next.
    long points = test_each_fault(
        OSL_FAULT_ALL, [&] { write_all(tsx, "earlier\n"); },
        [&] { return scr_export_library("SHARED", "pumps.tss", tss.c_str()) == 0; },
        [&](long, bool ok) {
            // Either file whole (a failed directory sync after the rename
            // leaves the new one in place).
            std::string text = read_all(tsx);
            // A whole file begins with the tagdef line and ends with the end marker, which is 17
            // characters long with its newline. The size is tested first, because size() - 17
            // would wrap around for a shorter text.
            bool whole = text.rfind("tagdef ", 0) == 0 &&
                         text.size() > 17 && text.compare(text.size() - 17, 17, "SCV_END SCRIVANE\n") == 0;
            if (ok)
                EXPECT_TRUE(whole) << text;
            else
                EXPECT_TRUE(whole || text == "earlier\n") << text;
        });
    // Without this the test would also pass if no fault had ever been raised.
    EXPECT_GT(points, 0);
}

// Importing over a library that is there: USER/drw/lib.tss imported from
// the export of pumps.tss (its script uses Level) is the old library; the
// new one comes from the same export with the script using Alarm.
class ScrLibraryReplaceTest : public ScrLibraryExportTest {
protected:
    void SetUp() override {
        ScrLibraryExportTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(scr_export_library("SHARED", "pumps.tss", drw("pumps.tss").c_str()), 0);
        level_tsx_ = drw("pumps.tsx");
        const std::string text = read_all(level_tsx_);
        // Makes sure that the replacement below has something to replace. Otherwise both export
        // files would be equal and the tests could not tell the old library from the new one.
        ASSERT_NE(text.find("a = Level"), std::string::npos) << text;
        alarm_tsx_ = drw("alarm.tsx");
        write_all(alarm_tsx_, replace_all(text, "a = Level", "a = Alarm"));
    }
    std::string user(const char* name) const { return dir_.path() + "/user/drw/" + name; }
    // The library's two files, source then compiled ("" for a missing one).
    std::pair<std::string, std::string> files() const {
        // A missing file and an empty one look alike here, and put_files() follows the same
        // convention.
        return {scr_exists(user("lib.tss")) ? read_all(user("lib.tss")) : "",
                scr_exists(user("lib.tsc")) ? read_all(user("lib.tsc")) : ""};
    }
    void put_files(const std::pair<std::string, std::string>& f) const {
        // The reverse of files(): an empty text removes the file. It does not matter if there was
        // none, since the result of the removal is not looked at.
        for (const auto& [name, bytes] : {std::pair{"lib.tss", f.first}, std::pair{"lib.tsc", f.second}}) {
            if (bytes.empty())
                std::remove(user(name).c_str());
            else
                write_all(user(name), bytes);
        }
    }
    // The names in USER/drw.
    std::set<std::string> listing() const {
        std::set<std::string> out;
        OslEntry* list = nullptr;
        int count = 0;
        // If the directory cannot be listed, the result is an empty set. The comparisons use whole
        // listings, so a temporary file left behind shows up as an extra name.
        if (osl_list_dir((dir_.path() + "/user/drw").c_str(), "*", &list, &count) == 0)
            for (int i = 0; i < count; i++)
                out.insert(list[i].name);
        osl_list_free(list);
        return out;
    }
    // Deletes every row of USER LIB.TSS, also those a failed run left twice.
    static void forget_rows() {
        TableDesc* t = tagdb_table(TAGDB_XREF);
        for (const char* tag : {"Level", "Alarm"}) {
            // The rows are collected first and deleted afterwards, so that the cursor does not
            // walk over a table that is changing under it. A vector is used here, not a set,
            // because a row stored twice has to be deleted twice.
            std::vector<XrefRecord> rows;
            XrefRecord x;
            int member = 0;
            for (int rc = tagdb_first_tag_xref(tag, &x, &member); rc == 0;
                 rc = tagdb_next_tag_xref(tag, &x, &member))
                if (std::string(x.domain) + " " + x.tblnam == "USER LIB.TSS")
                    rows.push_back(x);
            for (const XrefRecord& r : rows)
                EXPECT_EQ(tagdb_delete_xref(t, (std::string(r.name) + r.dimen).c_str(), r.column,
                                            r.ctname, r.tblnam, r.recid, r.subrid, r.domain),
                          0);
        }
    }
    static bool refers(const char* tag) { return xrefs(tag).count("USER LIB.TSS LIBRARY") == 1; }
    static std::string source_of_library() {
        ScriptLibrary back("USER", "lib.tss");
        back.read(0, drw_streams[1], drw_streams[0]);
        EXPECT_EQ(drw_close_streams(), 0);
        // The return type makes a string copy of the text before back, which owns it, is
        // destroyed.
        return back.script()->source.text.c_str();
    }

    std::string level_tsx_, alarm_tsx_;
};

TEST_F(ScrLibraryReplaceTest, TheNewLibraryTakesTheOldOnesPlaceAndReferences) {
    const struct {
        bool alarm;        // the new library uses Alarm, else Level again
        bool level, other; // then: a Level row, an Alarm row
    } cases[] = {{true, false, true}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alarm ? "Level, then Alarm" : "Level twice");
        // In the second round this import already replaces a library, the one with Alarm left by
        // the first round. So Level must have come back before the second import is tried.
        ASSERT_EQ(scr_import_library("USER", "lib.tss", level_tsx_.c_str()), 0);
        ASSERT_TRUE(refers("Level"));
        const std::set<std::string> before = listing();
        testhost_reset();
        const std::string& tsx = c.alarm ? alarm_tsx_ : level_tsx_;
        ASSERT_EQ(scr_import_library("USER", "lib.tss", tsx.c_str()), 0);
        EXPECT_TRUE(boxes().empty()) << ::testing::PrintToString(boxes());
        EXPECT_NE(source_of_library().find(c.alarm ? "a = Alarm" : "a = Level"), std::string::npos);
        // The references follow the new script: after Level then Alarm, the Level row of the old
        // library is gone and not merely joined by a new one.
        EXPECT_EQ(refers("Level"), c.level);
        EXPECT_EQ(refers("Alarm"), c.other);
        EXPECT_EQ(anim_ndisp_put("USER", "lib.tss", 0, 0), 0);
        // Replacing a library adds no name to the directory, neither a temporary file nor a
        // backup.
        EXPECT_EQ(listing(), before);
    }
}

// Every write, sync and rename of the import failing once in turn: the
// import reports the failure and the library's files are as before, byte
// for byte, with its references and no temporary file; or the new files
// are in place whole (a failure once they were, in the rows).  Over an
// existing library and into none.
TEST_F(ScrLibraryReplaceTest, AFailedImportLeavesTheLibraryAsItWas) {
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "over a library" : "no library before");
        // The new library is imported once without faults, to record the exact bytes that a
        // finished import has to leave. Only then is the starting state made, by importing the
        // Level library over it or by deleting it.
        ASSERT_EQ(scr_import_library("USER", "lib.tss", alarm_tsx_.c_str()), 0);
        const auto fresh_files = files();
        if (existing) {
            ASSERT_EQ(scr_import_library("USER", "lib.tss", level_tsx_.c_str()), 0);
        } else {
            ASSERT_EQ(scr_delete_library("USER", "lib.tss"), 0);
        }
        const auto old_files = files();
        const std::set<std::string> old_listing = listing();
        // Over an existing library this equals the old listing, as the set already holds both
        // names.
        std::set<std::string> new_listing = old_listing;
        new_listing.insert({"lib.tss", "lib.tsc"});
        ASSERT_EQ(refers("Level"), existing);
        ASSERT_FALSE(refers("Alarm"));
        // Counts the runs in which the fault left the old files in place.
        long kept = 0;
        long points = test_each_fault(
            OSL_FAULT_ALL,
            [&] {
                // After a run that put the new files in place the old
                // library comes back with its references.
                animtag_free_xref_changes();
                if (files() != old_files) {
                    // The rows may be half changed at this point, so all of them are removed and,
                    // where there was a library, a fresh import writes its own again. put_files()
                    // then restores the exact bytes, or removes both files if there was none.
                    forget_rows();
                    if (existing) {
                        EXPECT_EQ(scr_import_library("USER", "lib.tss", level_tsx_.c_str()), 0);
                    }
                }
                put_files(old_files);
            },
            [&] { return scr_import_library("USER", "lib.tss", alarm_tsx_.c_str()) == 0; },
            [&](long n, bool ok) {
                SCOPED_TRACE(n);
                const auto now = files();
                if (!ok && now == old_files) {
                    // Before the files were put in place nothing was written.
                    ++kept;
                    EXPECT_EQ(listing(), old_listing);
                    EXPECT_EQ(refers("Level"), existing);
                    EXPECT_FALSE(refers("Alarm"));
                    XrefChange* pending = nullptr;
                    // No change for Alarm may be waiting either, or a later step could still write
                    // a reference for a library that was never put in place.
                    EXPECT_EQ(animtag_first_xref_change("Alarm", &pending, nullptr), -3);
                    return;
                }
                // From here on the new files must be there complete, whether or not the import
                // reported success. A mix of one old and one new file matches neither state and
                // fails here.
                EXPECT_EQ(now, fresh_files);
                EXPECT_EQ(listing(), new_listing);
                // The rows are checked only after a success: a fault that struck once the files
                // were in place may have left them partly written.
                if (ok) {
                    EXPECT_FALSE(refers("Level"));
                    EXPECT_TRUE(refers("Alarm"));
                }
            });
        // Two files with a write, a sync and a rename each make six places to fail, and more than
        // that many runs must have kept the old library.
        EXPECT_GT(kept, 6) << "the writes, syncs and renames of both files";
        // There must also be fault points beyond those, so that the branch with the new files in
        // place is tested too.
        EXPECT_GT(points, kept);
    }
}

TEST_F(ScrLibraryReplaceTest, ACorruptExportFileLeavesTheLibraryAsItWas) {
    ASSERT_EQ(scr_import_library("USER", "lib.tss", level_tsx_.c_str()), 0);
    const auto old_files = files();
    const std::set<std::string> old_listing = listing();
    const std::string text = read_all(alarm_tsx_);
    const std::string bad = drw("bad.tsx");
    // One file breaks off halfway and the other holds nothing but a start marker. Both must be
    // refused before the library's files or references are touched.
    for (const std::string& cut : {text.substr(0, text.size() / 2), std::string("SCV_BEGIN SCRIVANE\n")}) {
        write_all(bad, cut);
        testhost_reset();
        EXPECT_EQ(scr_import_library("USER", "lib.tss", bad.c_str()), -1);
        EXPECT_EQ(boxes().size(), 1u);
        EXPECT_EQ(files(), old_files);
        EXPECT_EQ(listing(), old_listing);
        EXPECT_TRUE(refers("Level"));
        EXPECT_FALSE(refers("Alarm"));
    }
}

TEST_F(ScrLibraryExportTest, AMissingLibraryIsReportedAndNothingIsWritten) {
    const std::string tss = drw("none.tss");
    testhost_reset();
    // The message names the library that was looked for, not the export file, and the failed
    // export leaves no tsx file behind.
    EXPECT_EQ(scr_export_library("SHARED", "none.tss", tss.c_str()), -1);
    std::vector<std::string> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::string(msg_lookup("ERROR")) + ": " + formatted("TS_FILENOTTHERE", tss));
    EXPECT_FALSE(scr_exists(drw("none.tsx")));
}

TEST_F(ScrLibraryExportTest, AMalformedExportFileShowsTheReadersText) {
    const std::string tsx = drw("bad.tsx");
    // The three texts are an empty file, an object section outside any script section, and a file
    // that ends right after an object was opened. All of them lead to the same message, and no
    // library file is made.
    for (const char* text : {"", "tagdef TAGNAME\nSCV_BEGIN OBJECT\n",
                             "SCV_BEGIN SCRIVANE\nversion 1\ndomain \"SHARED\"\nfile \"p.tss\"\nSCV_BEGIN OBJECT\n"}) {
        SCOPED_TRACE(text);
        write_all(tsx, text);
        testhost_reset();
        EXPECT_EQ(scr_import_library("USER", "bad.tss", tsx.c_str()), -1);
        std::vector<std::string> shown = boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], std::string(msg_lookup("ERROR")) + ": " + formatted("gro_badimpfile", tsx));
        EXPECT_FALSE(scr_exists(dir_.path() + "/user/drw/bad.tss"));
    }
}

TEST(ScrExportPath, TheExtensionBecomesTsx) {
    // What follows the last dot of the file name is replaced, so x.y.tss becomes x.y.tsx. A name
    // without a dot gets the bare letters appended, and a dot in a directory name, as in
    // /a.b/drw/pumps, does not count.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"/a/drw/pumps.tss", "/a/drw/pumps.tsx"},
                 {"pumps", "pumpstsx"},
                 {"/a.b/drw/pumps", "/a.b/drw/pumpstsx"},
                 {"/a/x.y.tss", "/a/x.y.tsx"}};
    for (const auto& c : cases) {
        uString out;
        scr_export_path(out, c.in);
        EXPECT_STREQ(out.c_str(), c.out) << c.in;
    }
}

} // namespace

namespace {

// The interchange writer and reader with the script hooks installed: the
// scripts travel after the drawing part and come back into the drawing the
// reader rebuilds.
TEST_F(ScrSectionsTest, TheInterchangeExportAndImportCarryTheScripts) {
    // Called before the first and after the last use of the interchange functions, so that their
    // types do not carry over from one test to another.
    gx_free_types();
    const std::string base = dir_.path() + "/shared/drw/scripts.g";
    ASSERT_EQ(gx_export(app_.d, base.c_str(), GX_ANIMATION), 0);
    const std::string gx = gx_output_name(base.c_str());
    std::string text = read_all(gx);
    size_t start = text.find("\nSCV_BEGIN SCRIVANE\n");
    ASSERT_NE(start, std::string::npos) << text;
    // Searching backwards from the script section finds the closing END of the drawing part, which
    // shows that the scripts come after it.
    EXPECT_NE(text.rfind("\nEND\n", start), std::string::npos);

    std::string copy_path = dir_.path() + "/user/drw/copy.g";
    drw_set_current("USER", copy_path.c_str());
    // In contrast to CopyDrawing, this drawing starts without objects: the reader has to make them
    // from the drawing part before it can give them their scripts.
    DrawingRecord* d = drw_new(nullptr);
    char domain[] = "USER";
    char name[] = "copy.g";
    d->domain = domain;
    d->name = name;
    testhost_reset();
    EXPECT_EQ(gx_import(d, gx.c_str(), GX_ANIMATION), 0) << ::testing::PrintToString(boxes());
    // "#1002" is Group1, index 2 in app_.tso. Asking for the GT_TSO type gives the attached script
    // object, not the composite with the same id.
    ObjRecord* tso = scr_find_object_by_name(d, "#1002", 1, GT_TSO);
    ASSERT_NE(tso, nullptr);
    const ScriptObject* so = scr_get_script_object(tso);
    EXPECT_EQ(trimmed(so->source.text.c_str()),
              replace_all(trimmed(scr_get_script_object(app_.tso[2])->source.text.c_str()), "scripts_",
                          "copy_"));
    EXPECT_EQ(so->tag_events.count(), 1);
    EXPECT_EQ(so->compiled_ok, 1) << so->error.text.c_str();
    // Both names are local arrays, so they are detached before the drawing is freed, as in the
    // destructor of CopyDrawing.
    d->domain = nullptr;
    d->name = nullptr;
    drw_free(d);
    gx_free_types();
}

} // namespace
