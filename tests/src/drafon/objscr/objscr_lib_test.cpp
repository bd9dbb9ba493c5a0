// Tests of script libraries edited in library sessions of an in-process
// script editor: the registry and its edit-lock registration (seen from
// another program), opening, Save and Save As with their files, display
// rows and cross-references, the exit question, and the refusals.
#include "tests/src/drafon/anim/dlg_anim_fixture.h"
#include "tests/src/drafon/dialogs/fake_editor.h"
#include "tests/support/run_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/host.h"
#include "anim/anim_db.h"
#include "base/uexception.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/elock.h"
#include "cfgdb/tagdb.h"
#include "graphics/drwname.h"
#include "platform/dbf/dbf.h"
#include "script/scr_library.h"
#include "script/scr_object.h"
#include "src/drafon/dialogs/objscr.h"
#include "src/drafon/core/ed_context.h"
#include "tests/support/xref_rows.h"

namespace {

namespace fs = std::filesystem;

// TANK is the one tag it uses, so storing this text gives exactly one cross-reference row. The
// variable a is local and gives none.
const char* const k_tank_script = "Sub Fill()\n    Dim a As Integer\n    a = TANK\nEnd Sub\n";
// Uses no tag, so storing it must leave no cross-reference rows.
const char* const k_plain_script = "Sub Plain()\nEnd Sub\n";

// Runs the real library code against fake script editors. Sessions start through the connector set
// here, and save() plays the user's part by scripting the editor's text and dispatching the save
// event.
class ObjScrLib : public DlgAnimFixture {
protected:
    void SetUp() override {
        DlgAnimFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before its members are used.
        if (HasFatalFailure())
            return;
        // Called when a session needs a script editor. The lambda captures this fixture, so
        // TearDown must take it out again.
        sed_set_connector([this](std::string* err) -> Link* {
            if (refuse) {
                *err = "no script editor";
                return nullptr;
            }
            int sv[2];
            // One end goes to the fake editor, the other to the session's link. SOCK_CLOEXEC keeps
            // both out of the probe programs that some tests start.
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
                *err = "no socketpair";
                return nullptr;
            }
            editors.push_back(std::make_unique<FakeEditor>(sv[1], true));
            return link_open_fd(sv[0], err);
        });
        // The domain's directory has a lower-case name on disk, whatever the case of ed_domain.
        std::string lower = ed_domain;
        for (char& c : lower)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        drw = inst.app + "/" + lower + "/drw";
        ASSERT_TRUE(fs::is_directory(drw));
    }
    void TearDown() override {
        // The libraries are closed first, while their fake editors still exist to answer. The
        // editors go only after that.
        objscr_close_libraries(ctx);
        sed_set_connector(nullptr);
        editors.clear();
        DlgAnimFixture::TearDown();
    }
    int open(const char* file) {
        return objscr_open_library(ctx, ed_domain, (drw + "/" + file).c_str());
    }
    ScriptLibrary* lib(const char* file) { return objscr_libraries().find(ed_domain, file); }
    // 0 stands for a library that is not registered.
    SedHandle handle(const char* file) {
        ScriptLibrary* l = lib(file);
        return l ? static_cast<SedHandle>(l->script()->editor_link) : 0;
    }
    // The script editor of the library's session (sessions open in order).
    FakeEditor& editor_of(const char* file) {
        // Finds the editor by the title it was given: from "USER:a.tss" the part after the colon
        // is searched for. A name without a colon is used whole, since npos + 1 wraps to 0.
        char* name = sed_lib_get_name(handle(file));
        std::string want = name ? name : "";
        free(name);
        for (auto& e : editors)
            for (const FakeCall& c : e->calls())
                if (c.method == "SetEditorTitle" &&
                    c.params[0].toString().toStdString().find(want.substr(want.find(':') + 1)) !=
                        std::string::npos)
                    return *e;
        // Reached when no recorded title matches, for example after clear() has dropped the title
        // call. The newest editor is then taken.
        return *editors.back();
    }
    // Save (save_as empty) or Save As in the library's script editor, which
    // hands over text: the status it then shows ("" for none).
    std::string save(const char* file, const char* text, const char* save_as = nullptr) {
        // Looked up before clear() below, which removes the title call that the search relies on.
        FakeEditor& e = editor_of(file);
        // Fetched before the event, because a successful Save As gives the library another name
        // and this lookup would then fail.
        SedHandle h = handle(file);
        e.set("GetScvEdtrTxt", {text});
        e.clear();
        if (save_as) {
            e.set("ScvLibSaveAs", {save_as});
            sed_dispatch_event(15, h);
        } else {
            sed_dispatch_event(13, h);
        }
        QJsonArray s = e.last("SetStatusMsg");
        return s.isEmpty() ? "" : s[0].toString().toStdString();
    }
    // The catalogue text the session shows for a status key.
    static std::string status(const char* key) {
        MsgNode* t = msg_load_tree(nullptr, "mimicraft");
        // Copied into a std::string before the tree that holds the text is freed.
        std::string s = msg_lookup_in(t, key);
        msg_free_tree(t);
        return s;
    }
    // The stored source text of a library file ("" when it has none).
    std::string stored(const char* file) {
        // Reads the file through a library object of its own, so the result shows what is on disk
        // and not what an open session holds. Both ways out close the drawing streams.
        uException::reset();
        try {
            std::unique_ptr<ScriptLibrary> l(new ScriptLibrary(ed_domain, file));
            l->read(0, drw_streams[1], drw_streams[0]);
            drw_close_streams();
            return l->script()->source.text.c_str();
        } catch (...) {
            uException::check();
            drw_close_streams();
            return "";
        }
    }
    // Stores a library of that text as the editor does, without a session.
    void store(const char* file, const char* text) {
        // This local object is not put into the registry, so objscr_libraries() does not know the
        // file afterwards.
        ScriptLibrary l(ed_domain, file);
        ASSERT_EQ(objscr_store_library(&l, text), 0);
    }
    // What another program of the application gets for the exclusive lock.
    std::string probe() {
        // Run as a separate process, so that the lock is tested against this one. The result is
        // the line it prints, to be compared with k_free or k_held.
        TestRunResult r = test_run_program({test_build_path("tools/elockprobe"), inst.app});
        return r.out;
    }
    bool exists(const std::string& file) { return fs::exists(drw + "/" + file); }

    // Held by pointer so that references from editor_of stay valid when another session makes the
    // vector grow.
    std::vector<std::unique_ptr<FakeEditor>> editors;
    std::string drw; // the current domain's drawing directory
    bool refuse = false; // the script editor cannot be started
};

using LibRegistry = ObjScrLib;

const std::string k_free = "exclusive 0\n";
// The probe's answer while this process is registered as an editor: the exclusive lock is refused
// with this code.
const std::string k_held = "exclusive " + std::to_string(ELOCK_E_PARTIAL) + "\n";

TEST_F(LibRegistry, TheFirstLibraryTakesTheEditLockAndTheLastGivesItUp) {
    ASSERT_EQ(probe(), k_free);
    ASSERT_EQ(open("a.tss"), 0);
    EXPECT_EQ(probe(), k_held);
    ASSERT_EQ(open("b.tss"), 0);
    EXPECT_EQ(objscr_libraries().count(), 2);
    // The user closes a's script editor: b keeps the registration.
    sed_dispatch_event(0, handle("a.tss"));
    EXPECT_EQ(lib("a.tss"), nullptr);
    EXPECT_EQ(probe(), k_held);
    sed_dispatch_event(0, handle("b.tss"));
    EXPECT_EQ(objscr_libraries().count(), 0);
    EXPECT_EQ(probe(), k_free);
}

TEST_F(LibRegistry, ALibraryWhoseSessionCannotStartIsNotKept) {
    // Makes the connector return no link, so the open fails after the library object could already
    // have been registered.
    refuse = true;
    EXPECT_EQ(open("a.tss"), -1);
    EXPECT_EQ(objscr_libraries().count(), 0);
    EXPECT_EQ(probe(), k_free) << "no registration without a session";
}

TEST_F(ObjScrLib, OpeningAnOpenLibraryOnlyRaisesItsSession) {
    ASSERT_EQ(open("pumps.tss"), 0);
    SedHandle h = handle("pumps.tss");
    editors.back()->clear();
    // The capitals show that the lookup ignores case. Otherwise the same file would be edited in
    // two sessions.
    EXPECT_EQ(open("PUMPS.TSS"), 0);
    EXPECT_EQ(editors.size(), 1u) << "no second session";
    EXPECT_EQ(handle("pumps.tss"), h);
    EXPECT_EQ(editors.back()->methods(), std::vector<std::string>{"RaiseWindow"});
    // The path is then just the directory with a trailing slash, and nothing is left to serve as a
    // file name.
    EXPECT_EQ(open(""), -1) << "no file name";
}

TEST_F(ObjScrLib, ANewLibraryOpensEmptyAndSavingCreatesItsFiles) {
    ASSERT_FALSE(exists("fresh.tss"));
    ASSERT_EQ(open("fresh.tss"), 0);
    // The second argument is the text. A null QString compares equal to an empty one.
    EXPECT_EQ(editors.back()->last("OpenScvEditor")[1].toString(), QString());
    EXPECT_EQ(save("fresh.tss", k_tank_script), status("tsLibSaved"));
    EXPECT_TRUE(exists("fresh.tss"));
    EXPECT_TRUE(exists("fresh.tsc"));
    // The put serves as a query here: it answers 0 when the library has its display row, and the
    // test with bad.tsc expects non-zero when there is none.
    EXPECT_EQ(anim_display_id_put("fresh.tss", 0, 0), 0) << "the display row with number 0";
    // The rows are looked up under the upper-case file name.
    EXPECT_EQ(test_xref_rows(ed_domain, "FRESH.TSS"), 1) << "TANK";
    EXPECT_NE(stored("fresh.tss").find("a = TANK"), std::string::npos);
    // A second save without the tag takes its cross-reference away.
    EXPECT_EQ(save("fresh.tss", k_plain_script), status("tsLibSaved"));
    // Shows that a save replaces the library's rows instead of adding to them.
    EXPECT_EQ(test_xref_rows(ed_domain, "FRESH.TSS"), 0);
    // Opened again after its session closed: the stored text.
    sed_dispatch_event(0, handle("fresh.tss"));
    ASSERT_EQ(open("fresh.tss"), 0);
    EXPECT_NE(editors.back()->last("OpenScvEditor")[1].toString().toStdString().find("Plain"),
              std::string::npos);
}

// A Save As name from the script editor must be a library file name: the
// store refuses the others before anything is deleted or written, even the
// ones the session lets through.
TEST_F(ObjScrLib, SaveAsRefusesWhatIsNoLibraryFileName) {
    const std::string up = drw + "/..";
    // The files that the refused names would overwrite or delete, with the compiled and other
    // companions beside them. Those with "up" lie outside the drawing directory.
    std::vector<std::string> victims = {up + "/x.tss", up + "/x.tsc", drw + "/a.g",
                                        drw + "/a.gs",  drw + "/a.gc",  drw + "/longname9.tss",
                                        drw + "/longname9.tsc"};
    for (const std::string& v : victims)
        std::ofstream(v) << "keep";
    ASSERT_EQ(open("mine.tss"), 0);
    // A callback context made by the test, so that the save callback can be called directly as
    // well.
    LibEditContext data(ctx, lib("mine.tss"));
    // The names fail for different reasons: a path, a nine-character base, another extension, none
    // at all, a leading digit and a blank. The session itself stops just the first; the others get
    // as far as the store.
    for (const char* name : {"../x.tss", "LONGNAME9.tss", "a.g", "x", "9x.tss", "x y.tss"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(save("mine.tss", k_plain_script, name), status("tsLibNSaved"));
        // Calling the callback directly skips the session's own name check, so "../x.tss" is put
        // to the store too. The callback takes over both strings, hence the copies, and 0 means
        // not saved.
        EXPECT_EQ(objscr_lib_on_save(handle("mine.tss"), &data, strdup(k_plain_script),
                                     strdup(name)),
                  0);
    }
    for (const std::string& v : victims) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(fs::exists(v));
        std::ifstream in(v);
        std::string s;
        in >> s;
        // The marker word must be unchanged, so a file that was deleted and written anew is
        // noticed as well.
        EXPECT_EQ(s, "keep");
    }
    EXPECT_FALSE(exists("mine.tss")) << "nothing written";
    EXPECT_NE(lib("mine.tss"), nullptr) << "the library keeps its name";
}

TEST_F(ObjScrLib, SaveAsReplacesAStoredLibraryWithItsCrossReferences) {
    store("other.tss", k_tank_script);
    ASSERT_EQ(test_xref_rows(ed_domain, "OTHER.TSS"), 1);
    ASSERT_EQ(open("mine.tss"), 0);
    EXPECT_EQ(save("mine.tss", k_plain_script, "other.tss"), status("tsLibSaved"));
    EXPECT_EQ(stored("other.tss").find("TANK"), std::string::npos);
    EXPECT_NE(stored("other.tss").find("Plain"), std::string::npos);
    // The new text uses no tag, so a row found here could only be left over from the replaced
    // library.
    EXPECT_EQ(test_xref_rows(ed_domain, "OTHER.TSS"), 0) << "the old library's rows went with it";
    EXPECT_NE(lib("other.tss"), nullptr) << "the library has the new name";
    // The library had not been saved under its first name, and Save As must not create that file
    // on the way.
    EXPECT_FALSE(exists("mine.tss"));
}

TEST_F(ObjScrLib, SaveAsOntoAnOpenLibraryClosesItsSession) {
    store("other.tss", k_tank_script);
    ASSERT_EQ(open("other.tss"), 0);
    // Both handles are kept from before the save, because afterwards "other.tss" leads to the
    // session that began as mine.tss.
    const SedHandle other = handle("other.tss");
    ASSERT_EQ(open("mine.tss"), 0);
    const SedHandle mine = handle("mine.tss");
    EXPECT_EQ(save("mine.tss", k_plain_script, "other.tss"), status("tsLibSaved"));
    char* name = sed_lib_get_name(other);
    // A null name tells that the handle no longer belongs to a session.
    EXPECT_EQ(name, nullptr) << "the other session is closed";
    free(name);
    EXPECT_EQ(objscr_libraries().count(), 1);
    // The session the user saved from survives under the new name; the one that had held the name
    // is gone.
    EXPECT_EQ(handle("other.tss"), mine);
    EXPECT_NE(stored("other.tss").find("Plain"), std::string::npos);
}

// The display row is what lets the drawings find the library: a save that
// cannot write it is not reported saved, and the text stays modified.
TEST_F(ObjScrLib, ALockedDisplayTableSavesNothingAsSaved) {
    ASSERT_EQ(open("pumps.tss"), 0);
    // A second opening of the display table, locked here to play another program that holds it.
    DbfData* other = dbf_open((inst.app + "/ndisp.cdb").c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(dbf_lock_file(other), 0);
    // Without this the save would wait for the lock, which this same thread releases only further
    // down.
    dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    // Returns the former setting, which is put back once the failing save is over.
    int quiet = cdb_kit_quiet(1);
    EXPECT_EQ(save("pumps.tss", k_plain_script), status("tsLibNSaved"));
    // ConfirmSaved is what tells the script editor that its text is stored, so it must be absent
    // after a failed save.
    EXPECT_TRUE(editor_of("pumps.tss").last("ConfirmSaved").isEmpty());
    cdb_kit_quiet(quiet);
    dbf_kit_set(DBF_SW_LOCK_WAIT, 1);
    dbf_unlock(other);
    dbf_close(other);
    // The failure left the session usable: the same save works as soon as the lock is gone.
    EXPECT_EQ(save("pumps.tss", k_plain_script), status("tsLibSaved"));
}

TEST_F(ObjScrLib, ACompanionThatCannotBeWrittenIsNotSaved) {
    // A directory already bears the compiled file's name, so opening that file for writing fails
    // whatever the user's rights.
    fs::create_directories(drw + "/bad.tsc"); // the compiled file cannot be made
    ASSERT_EQ(open("bad.tss"), 0);
    EXPECT_EQ(save("bad.tss", k_plain_script), status("tsLibNSaved"));
    EXPECT_NE(anim_display_id_put("bad.tss", 0, 0), 0) << "no display row for it";
}

// Exit with two modified libraries: Yes stores the first, Cancel on the
// second stops with nothing more stored or closed.
TEST_F(ObjScrLib, ExitAsksForEachModifiedLibraryUntilCancel) {
    ASSERT_EQ(open("a.tss"), 0);
    ASSERT_EQ(open("b.tss"), 0);
    for (const char* f : {"a.tss", "b.tss"}) {
        // Scripted for every later question too: the editor goes on reporting modified text even
        // after a save.
        editor_of(f).set("IsEditorDirty", {1});
        editor_of(f).set("GetScvEdtrTxt", {k_plain_script});
    }
    hook.clear();
    // The answers are used in order, one for each box: Yes goes to a.tss, Cancel to b.tss.
    hook.answer_box(MBA_YES);
    hook.answer_box(MBA_CANCEL);
    // 1 tells the caller to stop the exit, 0 that it may go on.
    EXPECT_EQ(objscr_confirm_library_saves(ctx), 1);
    EXPECT_EQ(boxes(msg_lookup("TS_CONFLIBSV")).size(), 2u);
    EXPECT_TRUE(exists("a.tss"));
    EXPECT_FALSE(exists("b.tss"));
    EXPECT_EQ(objscr_libraries().count(), 2);
    // No twice: nothing stored, and the exit may go on.
    hook.clear();
    // Two answers are needed again although a.tss was stored, because its fake editor still
    // reports itself modified.
    hook.answer_box(MBA_NO);
    hook.answer_box(MBA_NO);
    EXPECT_EQ(objscr_confirm_library_saves(ctx), 0);
    EXPECT_FALSE(exists("b.tss"));
    objscr_close_libraries(ctx);
    EXPECT_EQ(objscr_libraries().count(), 0);
    EXPECT_EQ(probe(), k_free);
}

// A Yes whose store fails keeps the exit from closing the library.
TEST_F(ObjScrLib, ExitStopsWhenAStoreAskedForFails) {
    fs::create_directories(drw + "/bad.tsc");
    ASSERT_EQ(open("bad.tss"), 0);
    editor_of("bad.tss").set("IsEditorDirty", {1});
    hook.clear();
    hook.answer_box(MBA_YES);
    // The same answer as for Cancel, so the caller does not go on to close a library whose text
    // was not stored.
    EXPECT_EQ(objscr_confirm_library_saves(ctx), 1);
    EXPECT_NE(lib("bad.tss"), nullptr);
}

TEST_F(ObjScrLib, AnExclusiveHolderRefusesTheOpenWithTheLocksText) {
    const std::string probe_path = test_build_path("tools/elockprobe");
    const std::string ready = inst.dir.file("ready"), go = inst.dir.file("go");
    // In this mode the probe keeps the exclusive lock. It creates the ready file once it holds it
    // and lets go when the go file appears.
    std::vector<std::string> args = {probe_path, inst.app, "hold", ready, go};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change until the program is started.
    // The null pointer added after the loop ends the list.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, probe_path.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Gives the holder up to 300 times 50 ms, that is 15 seconds, to take the lock.
    for (int i = 0; i < 300 && !fs::exists(ready); ++i)
        usleep(50000);
    ASSERT_TRUE(fs::exists(ready));
    hook.clear();
    // The result is only kept here and checked further down, so that the holder has been released
    // and has ended before any check can leave the test.
    int rc = open("pumps.tss");
    std::ofstream(go) << "";
    int wstatus = 0;
    // The lock must be gone before the second open at the end, so the holder's exit is waited for.
    waitpid(pid, &wstatus, 0);
    EXPECT_EQ(rc, -1);
    // The refusal comes before a script editor is started, so there is no session to clean up.
    EXPECT_TRUE(editors.empty());
    EXPECT_EQ(objscr_libraries().count(), 0);
    // The two blanks before the bar are where the caption would stand.
    std::vector<std::string> shown = boxes("box  | ");
    ASSERT_EQ(shown.size(), 1u) << "one box with an empty caption";
    EXPECT_NE(shown[0].find(elock_error_text(ELOCK_E_BUSY)), std::string::npos) << shown[0];
    EXPECT_EQ(open("pumps.tss"), 0) << "free again";
}

TEST_F(ObjScrLib, ValidateAnswersTheErrorLine) {
    ASSERT_EQ(open("pumps.tss"), 0);
    // Lets the validate callback be called directly, with its return value and error text open to
    // inspection.
    LibEditContext data(ctx, lib("pumps.tss"));
    char* err = nullptr;
    editor_of("pumps.tss").set("GetScvEdtrTxt", {k_plain_script});
    EXPECT_EQ(objscr_lib_on_validate(handle("pumps.tss"), &data, &err), 0);
    free(err);
    err = nullptr;
    editor_of("pumps.tss").set("GetScvEdtrTxt", {"Sub P()\n\nnot valid ((\nEnd Sub\n"});
    EXPECT_EQ(objscr_lib_on_validate(handle("pumps.tss"), &data, &err), 3);
    EXPECT_NE(err, nullptr);
    free(err);
}

TEST_F(ObjScrLib, TheListHoldsTheRegisteredLibrariesOfTheDomain) {
    // An empty list is an array holding just the terminator, not a null pointer, so callers can
    // loop without a check.
    char** none = objscr_list_libraries();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[0], nullptr) << "no library open";
    uFreeStrings(none);
    store("kept.tss", k_plain_script);
    std::ofstream(drw + "/stray.tss") << "no display row";
    ASSERT_EQ(open("kept.tss"), 0);
    char** names = objscr_list_libraries();
    ASSERT_NE(names, nullptr);
    std::vector<std::string> got;
    // Copies the names out before uFreeStrings releases the array together with its strings.
    for (char** n = names; *n; n++)
        got.push_back(*n);
    uFreeStrings(names);
    EXPECT_EQ(got, std::vector<std::string>{"kept.tss"});
}

// ---- uNameList ----------------------------------------------------------------------

TEST(UNameList, HoldsDistinctNamesAndCopiesThem) {
    uNameList names;
    // The list takes over each new uString, so the test does not delete them.
    for (const char* n : {"T1", "T2"})
        names.append(new uString(n));
    EXPECT_TRUE(names.contains_string("T2"));
    std::unique_ptr<uList> copy(static_cast<uList*>(names.clone()));
    // Answers 1 when the name was there and 0 when not, so a repeated removal does no harm.
    EXPECT_EQ(names.remove_string("T1"), 1);
    EXPECT_EQ(names.remove_string("T1"), 0);
    EXPECT_EQ(names.count(), 1);
    EXPECT_EQ(copy->count(), 2) << "the copy has its own items";
    // The array follows the order of appending, ends with a null pointer and belongs to the
    // caller.
    char** texts = copy->to_string_array();
    ASSERT_NE(texts, nullptr);
    EXPECT_STREQ(texts[0], "T1");
    EXPECT_STREQ(texts[1], "T2");
    EXPECT_EQ(texts[2], nullptr);
    uFreeStrings(texts);
}

} // namespace
