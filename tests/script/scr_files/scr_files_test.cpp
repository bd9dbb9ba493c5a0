// Tests of the script companion files: a scripted drawing saved as the
// editor saves it and read back, records by program kind, the commit of the
// temporaries, damaged companions, removal.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "graphics/drwfile.h"
#include "platform/os/osl.h"
#include "platform/os/osl_set.h"
#include "script/scr_files.h"
#include "script/scr_tso.h"
#include "tests/script/scr_files/scr_files_fixture.h"
#include "tests/support/fault.h"

namespace {

// What the reload must give back of one script object.
void expect_same_script(ScriptObject* a, ScriptObject* b) {
    // Compares field by field, with the counts and sizes asserted before the loops and memcmp
    // calls that depend on them, so a shorter list in b is not read past its end. A failed ASSERT
    // leaves only this function; the calling test goes on.
    EXPECT_STREQ(a->source.text.c_str(), b->source.text.c_str());
    EXPECT_STREQ(a->source.drawing.c_str(), b->source.drawing.c_str());
    EXPECT_STREQ(a->source.object.c_str(), b->source.object.c_str());
    ASSERT_EQ(a->code.code_size(), b->code.code_size());
    EXPECT_EQ(std::memcmp(a->code.code(), b->code.code(), a->code.code_size()), 0);
    EXPECT_EQ(a->code.prologue_lines(), b->code.prologue_lines());
    EXPECT_EQ(a->code.version(), b->code.version());
    EXPECT_EQ(a->error.code, b->error.code);
    EXPECT_EQ(a->error.line, b->error.line);
    EXPECT_STREQ(a->error.text.c_str(), b->error.text.c_str());
    ASSERT_EQ(a->tags.count(), b->tags.count());
    for (int i = 0; i < a->tags.count(); i++) {
        EXPECT_STREQ(a->tags.at(i)->name().c_str(), b->tags.at(i)->name().c_str());
        EXPECT_EQ(a->tags.at(i)->stored_dimension_count(), b->tags.at(i)->stored_dimension_count());
        // The reference is compared as raw bytes over its full TAGREF_SIZE, so a difference in any
        // part of it shows, not just one in the name.
        EXPECT_EQ(std::memcmp(a->tags.at(i)->reference().bytes, b->tags.at(i)->reference().bytes,
                              TAGREF_SIZE),
                  0);
    }
    ASSERT_EQ(a->objects.count(), b->objects.count());
    for (int i = 0; i < a->objects.count(); i++)
        EXPECT_STREQ(a->objects.at(i)->name, b->objects.at(i)->name);
    // Asks for the ids 0 to 14 one by one, so a handler that is lost and one that is wrongly added
    // both show.
    for (int id = 0; id < 15; id++)
        EXPECT_EQ(a->gui_subs.has_sub(id), b->gui_subs.has_sub(id)) << id;
    ASSERT_EQ(a->tag_events.count(), b->tag_events.count());
    for (int i = 0; i < a->tag_events.count(); i++) {
        TriggerGroup* ga = a->tag_events.at(i);
        TriggerGroup* gb = b->tag_events.at(i);
        // The order of the groups and of the triggers inside them counts too, as both sides are
        // walked by the same index.
        EXPECT_STREQ(ga->sub_name.c_str(), gb->sub_name.c_str());
        ASSERT_EQ(ga->triggers.count(), gb->triggers.count());
        for (int j = 0; j < ga->triggers.count(); j++) {
            EXPECT_STREQ(ga->triggers.at(j)->name().c_str(), gb->triggers.at(j)->name().c_str());
            EXPECT_EQ(ga->triggers.at(j)->trigger_id(), gb->triggers.at(j)->trigger_id());
        }
    }
}

// Walks the objects attached to the owner and returns the script of the first GT_TSO one, or null
// when there is none. The type is checked first because other kinds of object can hang on the same
// list.
ScriptObject* script_of(ObjRecord* owner) {
    for (ObjRecord* a = owner->first_attached; a != nullptr; a = a->next)
        if (gobj_type(a) == GT_TSO)
            return scr_get_script_object(a);
    return nullptr;
}

} // namespace

TEST_F(ScrFilesTest, EditorSaveLeavesFinalFilesAndReloadGivesEqualScripts) {
    make_app();
    EXPECT_TRUE(scr_exists(drw("scripts.g")));
    EXPECT_TRUE(scr_exists(drw("scripts.gs")));
    EXPECT_TRUE(scr_exists(drw("scripts.gc")));
    // The temporaries must be gone: the commit renames them to the final names and does not copy
    // them.
    for (const char* gone : {"scripts.gt", "scripts.ts", "scripts.tc"})
        EXPECT_FALSE(scr_exists(drw(gone))) << gone;

    // Loads the files into a second record while app_ still holds the first, so the two can be
    // compared in memory.
    DrawingRecord* d2 = drw_new(nullptr);
    ASSERT_EQ(drw_load(d2, "SHARED", drw("scripts.g").c_str(), -1), 0);
    EXPECT_EQ(error_boxes(), std::vector<std::string>{});
    // The reloaded objects are found by their order in the list, root, box and group, and paired
    // with the owners kept by app_.
    ObjRecord* root2 = d2->objects;
    ASSERT_NE(root2, nullptr);
    ObjRecord* box2 = root2->next;
    ASSERT_NE(box2, nullptr);
    ObjRecord* group2 = box2->next;
    ASSERT_NE(group2, nullptr);
    ObjRecord* owners[3] = {app_.root, app_.box, app_.group};
    ObjRecord* owners2[3] = {root2, box2, group2};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(owners[i]->id);
        ScriptObject* a = script_of(owners[i]);
        ScriptObject* b = script_of(owners2[i]);
        ASSERT_NE(b, nullptr);
        expect_same_script(a, b);
    }
    // The lists are not empty: what was compared is there.
    ScriptObject* bs = script_of(box2);
    ASSERT_EQ(bs->tags.count(), 2);
    EXPECT_STREQ(bs->tags.at(0)->name().c_str(), "Flow");
    EXPECT_STREQ(bs->tags.at(1)->name().c_str(), "Level");
    EXPECT_EQ(bs->tags.at(0)->stored_dimension_count(), 3);
    EXPECT_EQ(bs->code.has_code(), 1);
    EXPECT_EQ(script_of(group2)->tag_events.at(0)->triggers.count(), 2);
    EXPECT_EQ(script_of(group2)->objects.count(), 1);
    // The ROOT's reference names the reloaded Box1, bound after the read.
    ScriptObject* rs = script_of(root2);
    ASSERT_EQ(rs->objects.count(), 1);
    // The pointer must be the Box1 of the reloaded drawing. Names that cannot be bound during the
    // read wait in deferred_objects, which has to be empty once the load is done.
    EXPECT_EQ(rs->objects.at(0), box2);
    EXPECT_TRUE(rs->deferred_objects.empty());

    // Saving the reloaded drawing again gives the same companions.
    std::string gs = scr_unpacked(drw("scripts.gs"));
    std::string gc = scr_unpacked(drw("scripts.gc"));
    ASSERT_FALSE(gs.empty());
    // The record only borrows these two local arrays for the save; both pointers are set back to
    // null before drw_free gets the record.
    char domain[] = "SHARED";
    char name[] = "scripts.g";
    d2->domain = domain;
    d2->name = name;
    // With temporary names on, saving to scripts.gt puts the companions into scripts.ts and
    // scripts.tc, and the commit then moves the three to their final names. The switch is global,
    // so it is turned off right after.
    drw_set_temp_names(1);
    ASSERT_EQ(drw_save(d2, drw("scripts.gt").c_str()), 0);
    ASSERT_EQ(drw_commit_script_file(d2, drw("scripts.gt").c_str(), drw("scripts.g").c_str()), 0);
    drw_set_temp_names(0);
    // Compared inside EXPECT_TRUE, so a failure does not print the binary content.
    EXPECT_TRUE(scr_unpacked(drw("scripts.gs")) == gs);
    EXPECT_TRUE(scr_unpacked(drw("scripts.gc")) == gc);
    d2->domain = nullptr;
    d2->name = nullptr;
    drw_free(d2);
}

// ---- Records by program kind ----------------------------------------------------------

TEST_F(ScrFilesTest, ProgramKindsChooseTheCompanionsWritten) {
    ASSERT_EQ(app_.prepare(dir_.path()), "");
    ASSERT_EQ(app_.make_tags(), "");
    ASSERT_EQ(app_.build(), "");
    ASSERT_EQ(app_.compile(), "");
    // Saves one drawing under six program kinds. The first two write no companion, PK_KIND1 writes
    // the compiled one alone, and the last three write both.
    struct Case {
        int kind;
        bool source;
        bool compiled;
    } cases[] = {{PK_SPCMIGRATE, false, false}, {PK_RUNTIME, false, false}, {PK_KIND1, false, true},
                 {PK_EDITOR, true, true},       {PK_EXPORT, true, true},   {PK_TAGEDIT, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Both companions are removed before each save; otherwise a file left by an earlier kind
        // would pass for one written by this kind.
        unlink(drw("scripts.gs").c_str());
        unlink(drw("scripts.gc").c_str());
        testhost_set_default("host_program_kind", c.kind);
        ASSERT_EQ(drw_save(app_.d, drw("scripts.g").c_str()), 0);
        EXPECT_EQ(scr_exists(drw("scripts.gs")), c.source);
        EXPECT_EQ(scr_exists(drw("scripts.gc")), c.compiled);
    }
}

// A compiled record written by one object and read into another.
struct RecordTrip {
    std::string path;
    explicit RecordTrip(std::string p) : path(std::move(p)) {}
    void write(ScriptObject& so, const char* key) {
        // The identifier 7 is arbitrary but must be the same in write and read, since a file
        // opened under another identifier is refused. Closing here completes the file, so its
        // bytes can be looked at between the two calls.
        uStreamFile s;
        s.open(7, path.c_str(), USF_WRITING);
        so.write_compiled(s, key);
        s.close();
    }
    void read(ScriptObject& so, const char* key) {
        uStreamFile s;
        s.open(7, path.c_str(), USF_READING);
        so.read_compiled(s, key);
        s.close();
    }
};

TEST_F(ScrFilesTest, CompiledRecordKeepsUnknownDimensionsAndOnlyALibraryCarriesFlags) {
    ObjRecord tso{};
    tso.flags = 0x12345678;
    // The same object is written once under a drawing's name and once under a library's; the .tss
    // ending alone decides whether the flags are part of the record.
    for (const char* name : {"panel.g", "tools.tss"}) {
        SCOPED_TRACE(name);
        ScriptObject so(nullptr, &tso, "SHARED", name);
        // Level gets no dimension count, so it stands for the unknown case, while Flow has a known
        // count of 3.
        so.tags.append(uNew<RtdbTagVar>(uString("Level")));
        RtdbTagVar* flow = uNew<RtdbTagVar>(uString("Flow"));
        flow->set_dimension_count(3);
        so.tags.append(flow);
        so.error.code = 12;
        so.error.line = 3;
        so.error.text = "bad";
        RecordTrip trip(dir_.file(std::string(name) + ".c"));
        trip.write(so, "#1");
        std::string bytes = scr_unpacked(trip.path);
        // header, key, error, count, 2 tag variables, object count, empty code record
        size_t drawing_size = 12 + (4 + 2) + (12 + 4 + 3) + 4 + 2 * 56 + 4 + (4 + 2 + 4 + 4);
        bool library = std::strstr(name, ".tss") != nullptr;
        // The parts add up to 12 + 6 + 19 + 4 + 112 + 4 + 14 = 171 bytes for panel.g; tools.tss
        // has the 4 bytes of flags on top, 175.
        ASSERT_EQ(bytes.size(), drawing_size + (library ? 4 : 0));
        // Level's count is unknown: 0xFFFF after its 54-byte reference.
        size_t level_dims = 12 + 6 + 19 + 4 + 54;
        // The offset is 12 + 6 + 19 + 4 + 54 = 95, so bytes 95 and 96 hold Level's count. A tag
        // variable takes 56 bytes, a 54-byte reference and a 2-byte count, so the low byte of
        // Flow's count is at 151.
        EXPECT_EQ(static_cast<uint8_t>(bytes[level_dims]), 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(bytes[level_dims + 1]), 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(bytes[level_dims + 56]), 3);

        // A fresh owner and script object: whatever they hold after the read came from the file.
        ObjRecord other{};
        ScriptObject back(nullptr, &other, "SHARED", name);
        trip.read(back, "#1");
        ASSERT_EQ(back.tags.count(), 2);
        // The stored 0xFFFF has to come back as -1, not as 65535 dimensions.
        EXPECT_EQ(back.tags.at(0)->stored_dimension_count(), -1);
        EXPECT_EQ(back.tags.at(1)->stored_dimension_count(), 3);
        EXPECT_EQ(back.error.code, 12);
        EXPECT_EQ(back.error.line, 3);
        EXPECT_STREQ(back.error.text.c_str(), "bad");
        // For panel.g the flags stay 0 as they were in the new owner; for tools.tss the read sets
        // them from the record.
        EXPECT_EQ(other.flags, library ? 0x12345678u : 0u);
    }
}

TEST_F(ScrFilesTest, EmptySourceIsStoredWithLengthZero) {
    ObjRecord tso{};
    ScriptObject so(nullptr, &tso, "SHARED", "panel.g");
    so.source.set("panel.g", "#1", "");
    uStreamFile s;
    std::string path = dir_.file("e.gs");
    s.open(7, path.c_str(), USF_WRITING);
    so.source.write_binary("#1", s);
    s.close();
    std::string bytes = scr_unpacked(path);
    // Must hold before the next line: with fewer than 4 bytes the subtraction would wrap around
    // and substr would throw.
    ASSERT_GE(bytes.size(), 4u);
    // The length field is the last thing in the record. With no text after it, the file ends in
    // four zero bytes.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));
}

// ---- Commit ----------------------------------------------------------------------------

class ScrCommitTest : public ScrFilesTest {
protected:
    // The application saved once (old files), then Box1's script changed,
    // compiled and saved under the temporary names (new files, not
    // committed).
    void SetUp() override {
        ScrFilesTest::SetUp();
        make_app();
        // Keeps the old state in two forms: unpacked for comparing, and packed for putting the
        // files back. old_packed is called here just to fill its store while the old files are
        // still on disk.
        for (const char* f : {"scripts.g", "scripts.gs", "scripts.gc"}) {
            old_[f] = scr_unpacked(drw(f));
            old_packed(f);
        }
        ScriptObject* s = scr_get_script_object(app_.tso[1]);
        // Each of the three files has to change: the new text changes the source, compiling it the
        // compiled code, and the wider box the drawing itself.
        s->source.text = "Sub scripts_g1001_Click(Button As Integer, X As Long, Y As Long)\n"
                         "    Dim a As Integer\n    a = Level * 2\nEnd Sub\n";
        ASSERT_EQ(s->compile(app_.box, 0), 0);
        app_.box->rect.x2 += 5;
        // Writes the new set beside the old one and leaves it uncommitted; each test does its own
        // commit.
        drw_set_temp_names(1);
        ASSERT_EQ(drw_save(app_.d, drw("scripts.gt").c_str()), 0);
        drw_set_temp_names(0);
        new_["scripts.g"] = scr_unpacked(drw("scripts.gt"));
        new_["scripts.gs"] = scr_unpacked(drw("scripts.ts"));
        new_["scripts.gc"] = scr_unpacked(drw("scripts.tc"));
        // If a file were the same in both sets, which() could not tell old from new, so the
        // fixture stops here.
        for (auto& kv : new_)
            ASSERT_TRUE(kv.second != old_[kv.first]) << kv.first;
    }
    // The old file as it was on disk (compressed).
    std::string old_packed(const char* f) {
        // Reads the disk on the first call for a name and answers from the store afterwards. That
        // first call must come before any commit, or the new file would be kept as the old one.
        if (packed_.count(f) == 0)
            packed_[f] = test_read_file(drw(f));
        return packed_[f];
    }
    // Which set the three files hold: "old", "new", or the names that differ.
    std::string which() const {
        // old_side collects the files that are not old, new_side those that are not new. If only
        // scripts.gs had been replaced, the answer would be "mixed: new scripts.gs / old scripts.g
        // scripts.gc ". A file matching neither set appears in both lists.
        std::string old_side, new_side;
        for (const char* f : {"scripts.g", "scripts.gs", "scripts.gc"}) {
            std::string now = scr_unpacked(drw(f));
            if (now != old_.at(f))
                old_side += std::string(f) + " ";
            if (now != new_.at(f))
                new_side += std::string(f) + " ";
        }
        if (old_side.empty())
            return "old";
        if (new_side.empty())
            return "new";
        return "mixed: new " + old_side + "/ old " + new_side;
    }
    std::map<std::string, std::string> old_, new_, packed_;
};

// A failed rename of any of the three files (the drawing, its source, its
// compiled code) leaves all three old and no temporary behind.
TEST_F(ScrCommitTest, ARenameThatFailsLeavesTheDrawingAndItsCompanionsOld) {
    const std::string gt = drw("scripts.gt"), g = drw("scripts.g");
    std::map<std::string, std::string> temps;
    // Each commit uses up or removes the temporaries, so their bytes are kept here and written
    // back before every round.
    for (const char* f : {"scripts.gt", "scripts.ts", "scripts.tc"})
        temps[f] = test_read_file(drw(f));
    // The three functions prepare a round, run the commit and report its success, and check the
    // files afterwards. Only renames are made to fail here, and the number of points is returned.
    long points = test_each_fault(
        OSL_FAULT_RENAME,
        [&] {
            for (const auto& [f, bytes] : temps)
                ASSERT_TRUE(test_write_file(drw(f.c_str()), bytes));
        },
        [&] { return drw_commit_script_file(app_.d, gt.c_str(), g.c_str()) == 0; },
        [&](long n, bool ok) {
            EXPECT_EQ(which(), ok ? "new" : "old") << "rename " << n;
            for (const char* f : {"scripts.gt", "scripts.ts", "scripts.tc"})
                EXPECT_FALSE(scr_exists(drw(f))) << f << " at rename " << n;
            // After a failure the old files are already in place. Only a commit that succeeded has
            // to be undone, so that a following round would start from the old set again.
            if (!ok)
                return;
            for (const char* f : {"scripts.g", "scripts.gs", "scripts.gc"})
                ASSERT_TRUE(test_write_file(drw(f), old_packed(f)));
        });
    // Three kept copies and three renames.
    EXPECT_EQ(points, 6);
}

// A kill at any file operation of the save and its commit: once the
// application is opened again (the set recovered) the drawing and its
// companions are all old or all new, and the old ones never come back
// after the new ones were reported saved.
TEST_F(ScrCommitTest, AKillAtAnyStepOfTheSaveLeavesAllOldOrAllNew) {
    const std::string gt = drw("scripts.gt"), g = drw("scripts.g");
    std::vector<std::string> seen;
    // n is the file operation at which the child is killed. It grows by one each round until a
    // child gets through unharmed; 400 only bounds the loop.
    for (long n = 1; n < 400; n++) {
        // Removes what an earlier child, or the fixture, left under the temporary names, so each
        // child writes them itself.
        for (const char* f : {"scripts.gt", "scripts.ts", "scripts.tc"})
            unlink(drw(f).c_str());
        // The save runs in a child because the kill ends the whole process. The child works on its
        // own copy of app_, so only its files reach the parent.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            osl_fault_arm(OSL_FAULT_ALL | OSL_FAULT_KILL, n);
            drw_set_temp_names(1);
            int saved = drw_save(app_.d, gt.c_str());
            int committed = saved == 0 ? drw_commit_script_file(app_.d, gt.c_str(), g.c_str()) : -1;
            // _exit skips the exit handlers and the copied output buffers, so the child does not
            // repeat anything of the parent's test run.
            _exit(saved == 0 && committed == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const bool killed = WIFSIGNALED(status);
        // Recovery has to come before the look at the files: right after a kill the three may be
        // mixed, and it is this call that completes or undoes the set. A negative result is a
        // failure.
        EXPECT_GE(osl_set_recover(dir_.path().c_str(), nullptr, nullptr), 0) << n;
        const std::string st = which();
        EXPECT_TRUE(st == "old" || st == "new") << "kill at " << n << ": " << st;
        seen.push_back(st);
        // No signal means that n lies beyond the last file operation, so the save and the commit
        // ran to their end and the new set must be there.
        if (!killed) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(st, "new");
            break;
        }
        // The kill came late enough for recovery to settle on the new set. The old files are put
        // back, so that the next round can again tell old from new.
        if (st == "new") {
            for (const char* f : {"scripts.g", "scripts.gs", "scripts.gc"})
                ASSERT_TRUE(test_write_file(drw(f), old_packed(f)));
        }
    }
    // More than ten rounds show that the kills really struck inside the work. The first one
    // strikes before anything can be finished, so it must leave the old set.
    ASSERT_GT(seen.size(), 10u);
    EXPECT_EQ(seen.front(), "old");
}

TEST_F(ScrCommitTest, EveryFailingFileOperationOfSaveAndCommitLosesNothing) {
    std::string gt = drw("scripts.gt");
    std::string g = drw("scripts.g");
    // The temporaries are deleted, not rewritten as in the rename test, because here the save
    // under test creates them.
    auto fresh = [&] {
        for (const char* f : {"scripts.gt", "scripts.ts", "scripts.tc"})
            unlink(drw(f).c_str());
    };
    // The commit runs only after a save that succeeded. The temporary names are switched off on
    // failure too, or the global switch would carry over into the next round.
    auto run = [&] {
        drw_set_temp_names(1);
        int saved = drw_save(app_.d, gt.c_str());
        int committed = saved == 0 ? drw_commit_script_file(app_.d, gt.c_str(), g.c_str()) : -1;
        drw_set_temp_names(0);
        return saved == 0 && committed == 0;
    };
    const char* finals[3] = {"scripts.g", "scripts.gs", "scripts.gc"};
    long points = test_each_fault(OSL_FAULT_ALL, fresh, run, [&](long n, bool ok) {
        SCOPED_TRACE(n);
        // A failure anywhere leaves the whole set old; success, all new.
        EXPECT_EQ(which(), ok ? "new" : "old");
        // Put the old files back for the next point.
        for (int i = 0; i < 3; i++) {
            // Done after every point, failed or not. It writes the packed bytes, so the files are
            // again exactly those of the first save.
            ASSERT_EQ(osl_replace_file(drw(finals[i]).c_str(), old_packed(finals[i]).data(),
                                       old_packed(finals[i]).size(), 0644, 0),
                      0);
        }
    });
    // The commit alone has six renames that can fail; with the save's own operations there must be
    // more points than that.
    EXPECT_GT(points, 6);
}

TEST_F(ScrFilesTest, CommitWithoutScriptsRemovesStaleCompanions) {
    ASSERT_EQ(app_.prepare(dir_.path()), "");
    // Companions of an earlier save with no scripts.ts-like temporary beside them: the drawing now
    // has no scripts, so the commit has to delete them instead of leaving them to the next load.
    ASSERT_TRUE(test_write_file(drw("plain.gs"), "stale"));
    ASSERT_TRUE(test_write_file(drw("plain.gc"), "stale"));
    ASSERT_TRUE(test_write_file(drw("plain.gt"), "drawing"));
    EXPECT_EQ(scr_rename_script_files("SHARED", "plain.g", drw("plain.gt").c_str(),
                                      drw("plain.g").c_str()),
              0);
    EXPECT_FALSE(scr_exists(drw("plain.gs")));
    EXPECT_FALSE(scr_exists(drw("plain.gc")));
}

TEST_F(ScrFilesTest, CommitOfAGpDrawingUsesItsFamily) {
    ASSERT_EQ(app_.prepare(dir_.path()), "");
    // The names follow the drawing's extension: a .g drawing goes from .ts and .tc to .gs and .gc,
    // a .gp drawing from .tps and .tpc to .gps and .gpc. The drawing's own temporary is not
    // created here, as the call needs just its path.
    ASSERT_TRUE(test_write_file(drw("pack.tps"), "source"));
    ASSERT_TRUE(test_write_file(drw("pack.tpc"), "compiled"));
    EXPECT_EQ(scr_rename_script_files("SHARED", "pack.gp", drw("pack.gpt").c_str(),
                                      drw("pack.gp").c_str()),
              0);
    EXPECT_EQ(test_read_file(drw("pack.gps")), "source");
    EXPECT_EQ(test_read_file(drw("pack.gpc")), "compiled");
    // Without an extension the family cannot be told, so the call fails, whether it is the
    // temporary path or the drawing's name that lacks one.
    EXPECT_EQ(scr_rename_script_files("SHARED", "pack.gp", "noextension", drw("pack.gp").c_str()),
              -1);
    EXPECT_EQ(scr_rename_script_files("SHARED", "noextension", drw("pack.gpt").c_str(),
                                      drw("pack.gp").c_str()),
              -1);
}

TEST_F(ScrFilesTest, StripExtension) {
    uString out;
    // Only a dot after the last slash counts, and only the last such dot: the one in the directory
    // /a.b is left alone, and x.tar.gz loses just .gz.
    EXPECT_EQ(scr_strip_extension("/a.b/c.gt", out), 0);
    EXPECT_STREQ(out.c_str(), "/a.b/c");
    EXPECT_EQ(scr_strip_extension("x.tar.gz", out), 0);
    EXPECT_STREQ(out.c_str(), "x.tar");
    // The only dot is in the directory name, so the file has no extension and the call fails.
    EXPECT_EQ(scr_strip_extension("/a.b/c", out), -1);
    EXPECT_EQ(scr_strip_extension(nullptr, out), -1);
}

// ---- Damaged companions ------------------------------------------------------------------

// Writes the ROOT script's compiled record alone into the drawing's .gc,
// under the key and file identifier given.
void write_root_record(ScrApp& app, const std::string& path, const char* key, int32_t id) {
    // Opening for writing replaces the whole companion, so afterwards it holds this one record and
    // nothing of the other scripts.
    uStreamFile s;
    s.open(id, path.c_str(), USF_WRITING);
    scr_get_script_object(app.tso[0])->write_compiled(s, key);
    s.close();
}

TEST_F(ScrFilesTest, DamagedCompanionsFailTheLoadInTheScriptErrorBox) {
    make_app();
    std::string gc = drw("scripts.gc");
    // The intact file, written back before each case so that the damages do not add up.
    std::string good = test_read_file(gc);
    struct Case {
        const char* what;
        const char* key; // the failure's catalogue key
        std::function<void()> damage;
    } cases[] = {
        {"foreign key", "gro_badfile", [&] { write_root_record(app_, gc, "#1999", 0x51A3); }},
        {"missing", "gro_badfile", [&] { unlink(gc.c_str()); }},
        {"foreign identifier", "gro_badfileid",
         [&] { write_root_record(app_, gc, "#1000", 0x1234); }},
        {"bad CRC", "gro_badfilecrc",
         [&] {
             // The content is unpacked, changed and packed again, so gzip's own checksum is right
             // and the damage reaches the record's CRC. An XOR with 0x55 changes the byte whatever
             // its value.
             std::string bytes = scr_unpacked(gc);
             bytes[bytes.size() - 1] ^= 0x55;
             gzFile f = gzopen(gc.c_str(), "wb");
             gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
             gzclose(f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test_write_file(gc, good));
        c.damage();
        // Clears the boxes of the case before, so that exactly one can be expected. The reset also
        // drops the program kind, which must be set again before the load.
        testhost_reset();
        testhost_set_default("host_program_kind", PK_EDITOR);
        DrawingRecord* d2 = drw_new(nullptr);
        EXPECT_NE(drw_load(d2, "SHARED", drw("scripts.g").c_str(), -1), 0);
        std::vector<std::string> boxes = error_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        // "Error in #1000:\n" and the key's text with the companion's path.
        std::string text = uMsgText(c.key);
        // The shown text has the path in place of %s, so only the part before it can be searched
        // for; the path is checked separately.
        std::string head = text.substr(0, text.find("%s"));
        EXPECT_NE(boxes[0].find("#1000"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(head), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(gc), std::string::npos) << boxes[0];
        drw_free(d2);
    }
}

TEST_F(ScrFilesTest, ARootNameStillMissingAfterTheReadFailsTheLoad) {
    make_app();
    // Box1 renamed in the drawing file only: the ROOT script's companion
    // still names Box1, which is not there any more.
    std::string gs = test_read_file(drw("scripts.gs"));
    // Both companions are saved first, because the drw_save below rewrites them along with the
    // drawing.
    std::string gc = test_read_file(drw("scripts.gc"));
    std::strcpy(app_.box->name, "Other");
    ASSERT_EQ(drw_save(app_.d, drw("scripts.g").c_str()), 0);
    // The name in memory is put back after the save; only the drawing file keeps "Other". With the
    // old companions restored, the ROOT script then refers to a Box1 that the file lacks.
    std::strcpy(app_.box->name, "Box1");
    ASSERT_TRUE(test_write_file(drw("scripts.gs"), gs));
    ASSERT_TRUE(test_write_file(drw("scripts.gc"), gc));
    testhost_reset();
    testhost_set_default("host_program_kind", PK_EDITOR);
    DrawingRecord* d2 = drw_new(nullptr);
    // The records themselves are intact, so the failure comes only when the waiting name is still
    // unbound after the whole drawing has been read. The box names the .gc, where the object names
    // are stored.
    EXPECT_EQ(drw_load(d2, "SHARED", drw("scripts.g").c_str(), -1), DRW_E_FAIL);
    EXPECT_STREQ(drw_load_cause().key, DRW_CAUSE_SCRIPTS);
    std::vector<std::string> boxes = error_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(drw("scripts.gc")), std::string::npos) << boxes[0];
    drw_free(d2);
}

TEST_F(ScrFilesTest, RefusedCompiledCompanionFailsTheSaveAndKeepsTheOldFiles) {
    make_app();
    std::map<std::string, std::string> before;
    for (const char* f : {"scripts.g", "scripts.gs", "scripts.gc"})
        before[f] = test_read_file(drw(f));
    // The source now differs from the one on disk, so a refused save that touched the final files
    // would show in the comparison at the end.
    scr_get_script_object(app_.tso[1])->source.text = "Sub x()\nEnd Sub\n";
    std::string tc = drw("scripts.tc");
    // Count the host's file checks of a save, then refuse the one of the .tc.
    testhost_reset();
    testhost_set_default("host_program_kind", PK_EDITOR);
    drw_set_temp_names(1);
    // A trial save that is allowed to succeed; it records the order in which the host is asked
    // about the files.
    ASSERT_EQ(drw_save(app_.d, drw("scripts.gt").c_str()), 0);
    std::vector<TestHostCall> calls = testhost_calls_of("host_file_denied");
    // The size serves as "not found". The loop keeps the first question about scripts.tc, and the
    // ASSERT below fails if there was none.
    size_t at = calls.size();
    for (size_t i = 0; i < calls.size(); i++)
        if (!calls[i].args.empty() && calls[i].args[0] == tc && at == calls.size())
            at = i;
    ASSERT_LT(at, calls.size());
    unlink(drw("scripts.gt").c_str());
    testhost_reset();
    testhost_set_default("host_program_kind", PK_EDITOR);
    // Scripts the answers in the order of the questions. If the .tc were the third one asked
    // about, at would be 2: two answers of 0 let the earlier files pass, and the 1 refuses the
    // .tc.
    for (size_t i = 0; i < at; i++)
        testhost_script("host_file_denied", 0);
    testhost_script("host_file_denied", 1);
    EXPECT_EQ(drw_save(app_.d, drw("scripts.gt").c_str()), -1);
    drw_set_temp_names(0);
    // The drawing's temporary must not outlast the failed save, or it could be committed without
    // its compiled companion.
    EXPECT_FALSE(scr_exists(drw("scripts.gt")));
    for (auto& kv : before)
        EXPECT_TRUE(test_read_file(drw(kv.first.c_str())) == kv.second) << kv.first;
}

// ---- Removal -------------------------------------------------------------------------------

TEST_F(ScrFilesTest, RemovalTouchesOnlyTheCompanionsWhateverTheLength) {
    // A directory making the drawing's path exactly 127 characters long.
    std::string base = dir_.path() + "/";
    std::string name = "x.g";
    // Fills the path up to 127 characters with one directory name. With a base of 20 characters,
    // 127 - 20 - 3 - 1 gives 103 letters, the last 1 being the slash before x.g.
    std::string sub(127 - base.size() - name.size() - 1, 'd');
    ASSERT_EQ(mkdir((base + sub).c_str(), 0755), 0);
    std::string g = base + sub + "/" + name;
    ASSERT_EQ(g.size(), 127u);
    // Creates the drawing and both companions by adding nothing, "s" or "c" to its path. The
    // companion paths are thus 128 characters long, one more than the drawing's.
    for (const char* e : {"", "s", "c"})
        ASSERT_TRUE(test_write_file(g + e, "x"));
    EXPECT_EQ(scr_remove_script_files(g.c_str()), 0);
    EXPECT_TRUE(scr_exists(g));
    EXPECT_FALSE(scr_exists(g + "s"));
    EXPECT_FALSE(scr_exists(g + "c"));

    std::string gp = base + "pack.GP";
    for (const char* e : {"", "S", "C"})
        ASSERT_TRUE(test_write_file(gp + e, "x"));
    // The drawing is given as pack.GP, but the companion expected to go is the one with the
    // lower-case extension: the family is recognised in either case and the name is built in lower
    // case.
    ASSERT_TRUE(test_write_file(base + "pack.gps", "x"));
    EXPECT_EQ(scr_remove_script_files(gp.c_str()), 0);
    EXPECT_TRUE(scr_exists(gp));
    EXPECT_FALSE(scr_exists(base + "pack.gps"));

    // Refused are an empty path, a foreign extension, none at all, a .g that belongs to the
    // directory, a .g that is not the last extension, and a path without a file name.
    for (const char* bad : {"", "/a/x.txt", "/a/x", "/a.g/x", "/a/x.g.s", "/a/"})
        EXPECT_EQ(scr_remove_script_files(bad), -1) << bad;
    EXPECT_EQ(scr_remove_script_files(nullptr), -1);
}
