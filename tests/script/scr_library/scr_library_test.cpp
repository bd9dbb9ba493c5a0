// Script libraries: the library record, the list of loaded libraries and
// library drawings (open, save, close, free), and deleting a library.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <memory>
#include <string>

#include "anim/ndisp.h"
#include "graphics/drwfile.h"
#include "script/scr_code.h"
#include "script/scr_library.h"
#include "tests/script/scr_files/scr_files_fixture.h"

namespace {

// Checks script libraries from the record on disk up to a running instance. A library is a pair of
// files, pumps.tss with the source and pumps.tsc with the compiled record, read and written
// through the two drawing streams. Tests write the pair, read it into the list of loaded libraries
// or open it as a drawing, change it and look at files, list and databases again. The list is
// shared by the whole process, and a drawing opened from a loaded library works on that library's
// own object, so the order in which drawing, list and files are released matters.
const char* k_pumps = "Sub StartPumps()\n    Dim a As Integer\n    a = Level ' Level\n"
                      "    a = a + Level\nEnd Sub";

// Sets up the application directory and its tags before each test, since compiling the sample
// script needs the tag Level. The helpers write and load the one library that nearly all tests
// use.
class ScrLibraryTest : public ScrFilesTest {
protected:
    void SetUp() override {
        ScrFilesTest::SetUp();
        ASSERT_EQ(app_.prepare(dir_.path()), "");
        ASSERT_EQ(app_.make_tags(), "");
        drw_app_dir = dir_.path().c_str();
    }
    void TearDown() override {
        // The list outlives the fixture, so a library left in it would be found by the next test
        // in the same process.
        scr_loaded_libraries().clear();
        ScrFilesTest::TearDown();
    }
    std::string lib_path(const char* ext) const { return drw((std::string("pumps.") + ext).c_str()); }
    // A library pumps.tss of SHARED written to its companion pair.
    void write_pumps(uint32_t flags = 0) {
        // This library is never put in the list; it exists only to produce the files.
        ScriptLibrary lib("SHARED", "pumps.tss");
        lib.set_source(k_pumps);
        // Compiled before writing, so that the compiled file holds real code that belongs to this
        // source.
        ASSERT_EQ(lib.script()->compile(nullptr, 0), 0) << lib.script()->error.text.c_str();
        lib.object()->flags = flags;
        // The pair is finished only by drw_close_streams, so its result is checked as well as the
        // write.
        lib.write(0, drw_streams[1], drw_streams[0]);
        ASSERT_EQ(drw_close_streams(), 0);
    }
    // A loaded library (read back from its files) put in the list.
    ScriptLibrary* load_pumps() {
        // Ownership passes to the list with append. Tests never delete the pointer, and must not
        // use it after clear.
        ScriptLibrary* lib = new ScriptLibrary("SHARED", "pumps.tss");
        lib->read(0, drw_streams[1], drw_streams[0]);
        drw_close_streams();
        scr_loaded_libraries().append(lib);
        return lib;
    }
};

TEST_F(ScrLibraryTest, ANewLibraryIsCalledLibraryWhateverItsName) {
    for (const char* name : {"pumps.tss", "Valves.TSS", "x.tss"}) {
        ScriptLibrary lib("USER", name);
        // The id is compared over exactly 7 characters, and the next assertion checks the zero
        // that ends it.
        EXPECT_EQ(std::string(lib.object()->id, 7), "LIBRARY") << name;
        EXPECT_EQ(lib.object()->id[7], 0);
        EXPECT_STREQ(lib.name(), name);
        EXPECT_STREQ(lib.domain(), "USER");
        EXPECT_EQ(lib.time(), 0);
        EXPECT_EQ(lib.has_compile_error(), 0);
    }
    // The drawing module's current names are put back.
    drw_set_current("SHARED", "/a/b/main.g");
    { ScriptLibrary lib("USER", "pumps.tss"); }
    char d[32], n[32];
    // The limit 31 leaves one byte of each 32-byte buffer for the closing zero.
    ASSERT_EQ(drw_get_current(d, 31, n, 31), 0);
    EXPECT_STREQ(d, "SHARED");
    EXPECT_STREQ(n, "main.g");
}

TEST_F(ScrLibraryTest, ReadBackKeepsTheScriptAndTheTagNames) {
    write_pumps();
    ScriptLibrary* lib = load_pumps();
    EXPECT_STREQ(lib->script()->source.text.c_str(), k_pumps);
    EXPECT_GT(lib->time(), 0);
    // The walk keeps its place in these two pointers, and starting it needs both null. At the end
    // it returns 0 and sets the second back to null.
    void* state[2] = {nullptr, nullptr};
    uString name;
    ASSERT_EQ(lib->next_tag_name(state, name), 1);
    EXPECT_STREQ(name.c_str(), "Level");
    // Level is used twice in the code and once more in a comment, but it is one tag, so the second
    // call already ends the walk.
    EXPECT_EQ(lib->next_tag_name(state, name), 0);
    EXPECT_EQ(state[1], nullptr);
    // Found without case; the queries of the list.
    EXPECT_EQ(scr_loaded_libraries().find("shared", "PUMPS.TSS"), lib);
    EXPECT_EQ(scr_loaded_libraries().find("USER", "pumps.tss"), nullptr);
    EXPECT_EQ(scr_library_loaded("Shared", "Pumps.tss"), 1);
    EXPECT_EQ(scr_library_count(), 1);
    // The extension is part of the name: a library called pumps.tss does not match its own
    // compiled file.
    EXPECT_EQ(lib->matches("SHARED", "pumps.tsc"), -1);
}

TEST_F(ScrLibraryTest, TouchingAFileMakesTheListChanged) {
    write_pumps();
    load_pumps();
    EXPECT_EQ(scr_libraries_changed(), 0);
    struct stat st;
    ASSERT_EQ(stat(lib_path("tsc").c_str(), &st), 0);
    // A step of 100 seconds shows even where file times have whole seconds. Only the compiled file
    // is touched, so a change to one of the pair is enough.
    struct utimbuf t = {st.st_atime + 100, st.st_mtime + 100};
    ASSERT_EQ(utime(lib_path("tsc").c_str(), &t), 0);
    EXPECT_EQ(scr_libraries_changed(), 1);
}

TEST_F(ScrLibraryTest, TheEditorKeepsOldCodeTheRunTimeRecompilesIt) {
    write_pumps();
    // Rewrite the compiled record with code of format version 3.
    ScriptLibrary lib("SHARED", "pumps.tss");
    lib.read(0, drw_streams[1], drw_streams[0]);
    drw_close_streams();
    CompiledScript& code = lib.script()->code;
    ASSERT_TRUE(code.has_code());
    {
        std::string bytes;
        // Appends the lowest n bytes of v, low byte first, so le(3, 2) adds 03 00.
        auto le = [&bytes](uint32_t v, int n) {
            for (int i = 0; i < n; i++)
                bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        // The record is a word of all ones, a 2-byte version, the code size, the code itself and
        // the number of prologue lines. Only the version is made up; the rest comes from the code
        // just compiled.
        le(0xFFFFFFFFu, 4);
        le(3, 2);
        le(code.code_size(), 4);
        // The code is copied out here because the read further down replaces the contents of this
        // same object.
        bytes.append(static_cast<const char*>(code.code()), code.code_size());
        le(static_cast<uint32_t>(code.prologue_lines()), 4);
        std::string p = dir_.path() + "/v3.rec";
        uStreamFile out;
        out.open(5, p.c_str(), 0);
        out.write(bytes.data(), static_cast<int>(bytes.size()));
        out.close();
        uStreamFile in;
        in.open(5, p.c_str(), 1);
        code.read(in);
        in.close();
    }
    // Confirms that the reader took the made-up record as version 3; without this the last check
    // could pass or fail for the wrong reason.
    ASSERT_EQ(code.version(), 3);
    lib.write(0, drw_streams[1], drw_streams[0]);
    ASSERT_EQ(drw_close_streams(), 0);
    // The fixture runs as the editor, so reading the files back must leave the version at 3 and
    // not compile again.
    ScriptLibrary* again = load_pumps();
    EXPECT_EQ(again->script()->code.version(), 3);
}

TEST_F(ScrLibraryTest, OpenSaveAndCloseALibraryDrawing) {
    // A flag value other than zero, so that the check on the ROOT below shows it came from the
    // file.
    write_pumps(0x10);
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(drw_load(d, "SHARED", lib_path("tss").c_str(), -1), 0);
    EXPECT_EQ(d->flags, DRW_F_LIBRARY);
    EXPECT_EQ(d->version, 0x308);
    EXPECT_EQ(d->object_count, 1);
    EXPECT_STREQ(d->domain, "SHARED");
    EXPECT_STREQ(d->name, "pumps.tss");
    // The load builds a small drawing around the library: a single ROOT without a sibling, with
    // the script object attached below it. The ROOT takes over the id and flags of that object.
    ObjRecord* root = d->objects;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(gobj_type(root), GT_ROOT);
    EXPECT_EQ(root->next, nullptr);
    EXPECT_EQ(root->attached_count, 1);
    ObjRecord* tso = root->first_attached;
    ASSERT_NE(tso, nullptr);
    EXPECT_EQ(tso->parent, root);
    EXPECT_EQ(std::string(root->id, 7), "LIBRARY");
    EXPECT_EQ(root->flags, 0x10u);
    EXPECT_STREQ(scr_get_script_object(tso)->source.text.c_str(), k_pumps);
    // The save writes the ROOT's flags into the compiled record.
    root->flags = 0x2A0;
    ASSERT_EQ(drw_save(d, lib_path("tss").c_str()), 0);
    EXPECT_EQ(tso->flags, 0x2A0u);
    // Read through a separate library object, so the values come from the files and not from the
    // open drawing.
    ScriptLibrary back("SHARED", "pumps.tss");
    back.read(0, drw_streams[1], drw_streams[0]);
    drw_close_streams();
    EXPECT_EQ(back.object()->flags, 0x2A0u);
    EXPECT_STREQ(back.script()->source.text.c_str(), k_pumps);
    // Closing frees the library's object (the sanitizer build sees a leak otherwise).
    drw_close(d);
    EXPECT_EQ(d->objects, nullptr);
    EXPECT_EQ(d->domain, nullptr);
    drw_free(d);
}

TEST_F(ScrLibraryTest, AnUnreadableLibraryShowsTwoBoxes) {
    DrawingRecord* d = drw_new(nullptr);
    // No library was written in this test, so the files do not exist.
    EXPECT_NE(drw_load(d, "SHARED", lib_path("tss").c_str(), -1), 0);
    std::vector<TestHostCall> boxes = testhost_calls_of("host_message_box");
    ASSERT_EQ(boxes.size(), 2u);
    // The general message that the library could not be read comes last, after the box with the
    // cause.
    EXPECT_EQ(boxes[1].args[0], uMsgText("gro_tsrlibdwg"));
    EXPECT_EQ(boxes[0].args[1], uMsgText("gro_error"));
    EXPECT_EQ(d->objects, nullptr);
    drw_free(d);
}

TEST_F(ScrLibraryTest, FreeingADrawingOfALoadedLibraryKeepsItsObject) {
    write_pumps();
    ScriptLibrary* lib = load_pumps();
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(scr_open_loaded_library_drawing("shared", "pumps.tss", d), 0);
    // The drawing gets the loaded object itself, not a copy, so freeing the drawing must only
    // detach it.
    EXPECT_EQ(d->objects->first_attached, lib->object());
    // Flags 0x40 with another bit: refused.
    d->flags = DRW_F_LIBRARY | 0x1;
    EXPECT_EQ(scr_free_library_drawing(d), -1);
    EXPECT_NE(d->objects, nullptr);
    d->flags = DRW_F_LIBRARY;
    // With exactly the library flag set, the ROOT goes but the attached object survives. Its
    // parent is cleared, as it would otherwise point to a ROOT that no longer exists.
    EXPECT_EQ(scr_free_library_drawing(d), 0);
    EXPECT_EQ(d->objects, nullptr);
    EXPECT_EQ(lib->object()->parent, nullptr);
    EXPECT_STREQ(lib->script()->source.text.c_str(), k_pumps);
    // The file name is right but the domain is not, and the two together identify a loaded
    // library.
    EXPECT_EQ(scr_open_loaded_library_drawing("USER", "pumps.tss", d), -1);
    drw_free(d);
}

TEST_F(ScrLibraryTest, RenameInALoadedLibraryThenWriteAndFree) {
    write_pumps();
    ScriptLibrary* lib = load_pumps();
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(scr_open_loaded_library_drawing("SHARED", "pumps.tss", d), 0);
    ScriptObject* so = scr_get_script_object(d->objects->first_attached);
    ASSERT_EQ(so->rename_tag("Level", "Tank_Level"), 0) << uException::text();
    // Renaming through the drawing changes the loaded library directly, so there is nothing to
    // copy back before the write.
    EXPECT_EQ(so, lib->script());
    ASSERT_EQ(scr_free_library_drawing(d), 0);
    drw_free(d);
    lib->write(0, drw_streams[1], drw_streams[0]);
    ASSERT_EQ(drw_close_streams(), 0);
    // Removes the changed library first, so that the next load brings in what was written to disk;
    // lib is not valid from here on.
    scr_loaded_libraries().clear();
    ScriptLibrary* back = load_pumps();
    // The code has the new name while the word in the comment stays Level, so the rename follows
    // tag references and not plain text. A find without a match gives -1.
    EXPECT_NE(back->script()->source.text.find("a = Tank_Level ' Level"), -1);
    EXPECT_EQ(back->script()->tags.count(), 1);
}

TEST_F(ScrLibraryTest, DeletingALibraryRemovesFilesRowAndCrossReferences) {
    ASSERT_EQ(anim_ndisp_open(SCR_FILES_ROOT, dir_.path().c_str(), 1), 0);
    write_pumps();
    // Its tag cross-reference, as the editor's save made it.
    ScriptLibrary* lib = load_pumps();
    // The cross-references are entered from the loaded object; the list is then emptied, so the
    // deletion has only the files and databases to work from.
    scr_add_tag_xrefs(lib->object(), 1);
    scr_loaded_libraries().clear();
    XrefRecord x;
    int member = 0;
    // Makes sure that the reference exists beforehand, or the lookup after the deletion would
    // prove nothing.
    ASSERT_EQ(tagdb_first_tag_xref("Level", &x, &member), 0);
    ASSERT_EQ(anim_ndisp_put("SHARED", "pumps.tss", 7, 1), 0);
    EXPECT_EQ(scr_delete_library("SHARED", "pumps.tss"), 0);
    EXPECT_FALSE(scr_exists(lib_path("tss")));
    EXPECT_FALSE(scr_exists(lib_path("tsc")));
    // Used as a probe: once the library's row is gone, this call has nothing to work on and
    // returns -1.
    EXPECT_EQ(anim_ndisp_put("SHARED", "pumps.tss", ANIM_NDISP_NONE, 0), -1);
    // The lookup above may have moved this position, so it goes back to the start for a fresh
    // search.
    member = 0;
    EXPECT_NE(tagdb_first_tag_xref("Level", &x, &member), 0);
    anim_ndisp_close();
}

TEST_F(ScrLibraryTest, DeletingALibraryWithoutSourceStillRemovesTheRest) {
    ASSERT_EQ(anim_ndisp_open(SCR_FILES_ROOT, dir_.path().c_str(), 1), 0);
    write_pumps();
    ScriptLibrary* lib = load_pumps();
    scr_add_tag_xrefs(lib->object(), 1);
    scr_loaded_libraries().clear();
    ASSERT_EQ(anim_ndisp_put("SHARED", "pumps.tss", 7, 1), 0);
    // With the source gone, the deletion cannot tell which tags the library used. It still counts
    // as a success and removes the compiled file and the row.
    ASSERT_EQ(unlink(lib_path("tss").c_str()), 0);
    EXPECT_EQ(scr_delete_library("SHARED", "pumps.tss"), 0);
    EXPECT_FALSE(scr_exists(lib_path("tsc")));
    EXPECT_EQ(anim_ndisp_put("SHARED", "pumps.tss", ANIM_NDISP_NONE, 0), -1);
    // The cross-reference was not touched.
    XrefRecord x;
    int member = 0;
    EXPECT_EQ(tagdb_first_tag_xref("Level", &x, &member), 0);
    anim_ndisp_close();
}

TEST_F(ScrLibraryTest, AFileThatCannotBeRemovedIsReported) {
    write_pumps();
    // The compiled file's directory entry cannot go: a directory in its place.
    ASSERT_EQ(unlink(lib_path("tsc").c_str()), 0);
    // Unlinking a directory fails, which makes the removal fail whatever rights the test runs
    // with. The source is removed as well, and since its absence alone is no error, the -1 comes
    // from this file.
    ASSERT_EQ(mkdir(lib_path("tsc").c_str(), 0755), 0);
    ASSERT_EQ(unlink(lib_path("tss").c_str()), 0);
    EXPECT_EQ(scr_delete_library("SHARED", "pumps.tss"), -1);
    rmdir(lib_path("tsc").c_str());
}

} // namespace

#include "tests/support/fault.h"

namespace {

TEST_F(ScrLibraryTest, EveryFailingFileOperationOfALibrarySaveIsReportedAndLosesNothing) {
    write_pumps();
    const char* files[2] = {"pumps.tss", "pumps.tsc"};
    // Two kinds of copy are needed: the unpacked contents to compare with, and the raw bytes to
    // restore the files exactly.
    std::string old_[2], new_[2], old_packed[2];
    for (int i = 0; i < 2; i++) {
        old_[i] = scr_unpacked(drw(files[i]));
        FILE* f = std::fopen(drw(files[i]).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            old_packed[i].append(buf, n);
        std::fclose(f);
    }
    DrawingRecord* d = drw_new(nullptr);
    ASSERT_EQ(drw_load(d, "SHARED", lib_path("tss").c_str(), -1), 0);
    // The new source and the flags below change both files, the one the source file and the other
    // the compiled record.
    scr_get_script_object(d->objects->first_attached)->source.text = "Sub Other()\nEnd Sub";
    d->objects->flags = 0x44;
    // This save runs without any fault and provides the contents that a successful save must
    // produce.
    ASSERT_EQ(scr_save_library_drawing(d), 0);
    for (int i = 0; i < 2; i++)
        new_[i] = scr_unpacked(drw(files[i]));
    // If old and new were equal for one file, the old-or-new check below could not tell a lost
    // save from a good one.
    ASSERT_NE(new_[0], old_[0]);
    ASSERT_NE(new_[1], old_[1]);
    // Before each attempt both files go back to the old bytes and the recorded boxes are dropped.
    // The reset also clears the host defaults, so the editor kind has to be set again.
    auto fresh = [&] {
        for (int i = 0; i < 2; i++)
            ASSERT_EQ(osl_replace_file(drw(files[i]).c_str(), old_packed[i].data(), old_packed[i].size(),
                                       0644, 0),
                      0);
        testhost_reset();
        testhost_set_default("host_program_kind", PK_EDITOR);
    };
    auto run = [&] { return scr_save_library_drawing(d) == 0; };
    // Runs the save once for each file operation that can fail, and then checks the files. The
    // drawing is the same throughout, so a failed save must also leave it fit to be saved again.
    long points = test_each_fault(OSL_FAULT_ALL, fresh, run, [&](long n, bool ok) {
        SCOPED_TRACE(n);
        for (int i = 0; i < 2; i++) {
            std::string now = scr_unpacked(drw(files[i]));
            // Each file is judged by itself and must be wholly old or wholly new, never cut short
            // or mixed. One file may already be new while the other is still old.
            EXPECT_TRUE(now == old_[i] || now == new_[i]) << files[i];
            if (ok) {
                EXPECT_TRUE(now == new_[i]) << files[i];
            }
        }
        // A failure is shown: the exception's text, then gro_tswlibdwg.
        if (!ok) {
            std::vector<TestHostCall> boxes = testhost_calls_of("host_message_box");
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back().args[0], uMsgText("gro_tswlibdwg"));
        }
    });
    // Guards against a run in which no fault was ever injected and the checks above had little to
    // check.
    EXPECT_GT(points, 2);
    drw_free(d);
}

} // namespace

#include "script/scr_sched.h"

namespace {

TEST_F(ScrLibraryTest, StartingTheLibrariesNeedsTheScheduler) {
    write_pumps();
    ScriptLibrary* lib = load_pumps();
    // Without a scheduler nothing is started and the script is not marked as started, so a later
    // call can still start it.
    EXPECT_EQ(scr_loaded_libraries().start_all(), 0);
    EXPECT_EQ(lib->script()->started, 0);
    {
        // The scheduler exists only inside this block. It is destroyed, with the instances it
        // runs, before the list is cleared and the library they came from goes away.
        std::unique_ptr<ScriptScheduler> scheduler(new ScriptScheduler());
        EXPECT_EQ(scr_loaded_libraries().start_all(), 1);
        EXPECT_EQ(lib->script()->started, 1);
        EXPECT_NE(scheduler->first_instance(), nullptr);
    }
    scr_loaded_libraries().clear();
}

} // namespace
