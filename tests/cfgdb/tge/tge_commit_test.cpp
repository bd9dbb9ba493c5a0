// Tests of carrying tag changes out: the passes, in-process CTs, the
// stand-in task program, the rows, the cross-references and the log.
#include "tests/cfgdb/tge/tge_fixture.h"

#include <algorithm>
#include <fstream>

#include "tests/support/fault.h"

namespace {

TagRecord renamed(const TagRecord& t, const char* name) {
    TagRecord n = t;
    std::memset(n.name, 0, sizeof n.name);
    std::strcpy(n.name, name);
    return n;
}

class TgeCommitTest : public TgeTest {
protected:
    // T (dimension 10) referenced as T[3] in the in-process CT and T[4] in
    // the task CT.
    void make_t() {
        ASSERT_EQ(add_tag("T", "10"), 0);
        add_cell(cells_, "R1", "CELLTAG", "T[3]");
        add_cell(tcells_, "R1", "CELLTAG", "T[4]");
    }
};

// A rename end to end: cells, cross-references and row; the program
// saw its work file without -u, then with it; the work file matches the
// golden file; no work file is left.
TEST_F(TgeCommitTest, RenameRewritesCellsXrefsAndRowThroughTheTaskProgram) {
    make_t();
    ASSERT_EQ(prepare("T"), 0);
    TagRecord u = renamed(change_->current, "U");
    ASSERT_EQ(tge_run(change_, &u, TAG_CHG_NAME), 0) << log_text();
    EXPECT_EQ(cell(cells_, "R1", "CELLTAG"), "U[3]");
    EXPECT_EQ(cell(tcells_, "R1", "CELLTAG"), "U[4]");
    EXPECT_TRUE(tag_exists("U"));
    EXPECT_FALSE(tag_exists("T"));
    std::vector<std::string> x = xrefs();
    EXPECT_EQ(x.size(), 2u);
    for (auto& r : x)
        EXPECT_EQ(r.substr(0, 2), "U ") << r;
    std::string a = app_;
    std::string common = "-p" + root_ + " -a" + a + " -itgetask.tei -wtgetask.tew -oxxtgedit.teo";
    EXPECT_EQ(args_seen(), common + "\n" + common + " -u\n");
    std::string golden = test_read_file(TGE_FIX "/rename.tei");
    std::string pass0 = test_read_file(trace_ + "/pass0.tei");
    if (std::getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream(TGE_FIX "/rename.tei", std::ios::binary) << pass0;
        golden = pass0;
    }
    EXPECT_EQ(pass0.size(), 556u + 164u);
    EXPECT_TRUE(pass0 == golden) << "the work file differs from tests/fixtures/tge/rename.tei";
    EXPECT_EQ(test_read_file(trace_ + "/pass1.tei"), pass0);
    EXPECT_FALSE(tget_exists(a + "/tgetask.tei"));
    EXPECT_FALSE(tget_exists(a + "/tgetask.tew"));
    EXPECT_EQ(testhost_count("host_message_box"), 0) << box_texts()[0];
}

// A program that exits 1 makes the check pass fail: nothing changes.
TEST_F(TgeCommitTest, FailingTaskProgramLeavesEveryTableUnchanged) {
    make_t();
    // Two cells of the task CT no longer hold what their references say.
    add_cell(tcells_, "R2", "CELLTAG", "V[5]", "SHARED", "T[5]");
    add_cell(tcells_, "R3", "CELLTAG", "V[6]", "SHARED", "T[6]");
    ASSERT_EQ(prepare("T"), 0);
    auto before = table_files();
    TagRecord u = renamed(change_->current, "U");
    EXPECT_EQ(tge_run(change_, &u, TAG_CHG_NAME), -1);
    EXPECT_TRUE(before == table_files());
    EXPECT_TRUE(tag_exists("T"));
    EXPECT_EQ(args_seen().find("-u"), std::string::npos); // no update pass
    // Both log lines shown, numbered "1 of 2" and "2 of 2", then the abort.
    char one[64], two[64];
    tge_format(one, sizeof one, tge_msg("e_msgxofy"), "dd", 1, 2);
    tge_format(two, sizeof two, tge_msg("e_msgxofy"), "dd", 2, 2);
    std::vector<std::string> caps = box_captions();
    ASSERT_EQ(caps.size(), 3u);
    EXPECT_EQ(caps[0], std::string("tgetask -- ") + one);
    EXPECT_EQ(caps[1], std::string("tgetask -- ") + two);
    EXPECT_EQ(box_texts()[2], tge_msg("tg_abort"));
    EXPECT_EQ(caps[2], tge_msg("tg_errors"));
    EXPECT_FALSE(tget_exists(app_ + "/tgetask.tei"));
}

TEST_F(TgeCommitTest, DescriptionChangeTouchesOnlyTheRow) {
    make_t();
    ASSERT_EQ(prepare("T"), 0);
    TagRecord n = change_->current;
    std::strcpy(n.descr, "New text");
    auto before = table_files();
    ASSERT_EQ(tge_run(change_, &n, TAG_CHG_DESCR), 0);
    EXPECT_FALSE(tget_exists(trace_ + "/args.txt")); // no program started
    EXPECT_STREQ(read_tag("T").descr, "New text");
    auto after = table_files();
    for (auto& f : before) {
        if (f.first.rfind("qvobject", 0) != 0) {
            EXPECT_TRUE(f.second == after[f.first]) << f.first;
        }
    }
    // A mask of 0 does nothing at all.
    EXPECT_EQ(tge_run(change_, &n, 0), 0);
}

TEST_F(TgeCommitTest, ProgramThatCannotStartIsLoggedWithItsCommandLine) {
    make_t();
    ASSERT_EQ(rename((root_ + "/bin/tgetask").c_str(), (root_ + "/bin/gone").c_str()), 0);
    ASSERT_EQ(prepare("T"), 0);
    TagRecord u = renamed(change_->current, "U");
    int rc = tge_run(change_, &u, TAG_CHG_NAME);
    ASSERT_EQ(rename((root_ + "/bin/gone").c_str(), (root_ + "/bin/tgetask").c_str()), 0);
    EXPECT_EQ(rc, -1);
    std::string log = log_text();
    std::string prog = root_ + "/bin/tgetask \"-p" + root_ + "\"";
    EXPECT_NE(log.find(prog), std::string::npos) << log;
    EXPECT_NE(log.find("-itgetask.tei"), std::string::npos) << log;
    EXPECT_TRUE(tag_exists("T"));
    EXPECT_EQ(cell(cells_, "R1", "CELLTAG"), "T[3]");
}

TEST_F(TgeCommitTest, CellEditedAfterItsXrefFailsTheCheck) {
    make_t();
    add_cell(cells_, "R2", "CELLTAG", "X[3]", "SHARED", "T[2]");
    ASSERT_EQ(prepare("T"), 0);
    auto before = table_files();
    TagRecord u = renamed(change_->current, "U");
    EXPECT_EQ(tge_run(change_, &u, TAG_CHG_NAME), -1);
    char want[256];
    tge_format(want, sizeof want, tge_msg("xrefdiff"), "ssss", "T", "[2]", "CELLS", "0000000002");
    EXPECT_NE(log_text().find(want), std::string::npos) << log_text();
    EXPECT_TRUE(before == table_files());
}

// A handler replaces the program; a warning in the log is shown and the
// user is asked whether to go on.
int warn_handler(TagChange* change, TgeTaskWork*, int pass) {
    if (pass == TGE_PASS_CHECK)
        tge_log(change, "Drawings", "drawing D1 has a text reference");
    return 0;
}

TEST_F(TgeCommitTest, WarningIsShownAndCancelAbandonsTheChange) {
    make_t();
    ASSERT_EQ(prepare("T"), 0);
    TgeTaskWork* t = tge_find_task_work(change_->tasks, "tgetask");
    ASSERT_NE(t, nullptr);
    t->handler = warn_handler;
    auto before = table_files();
    testhost_script("host_message_box", 0); // the log line: OK
    testhost_script("host_message_box", 1); // "tg_ignwarn": Cancel
    TagRecord u = renamed(change_->current, "U");
    EXPECT_EQ(tge_run(change_, &u, TAG_CHG_NAME), -1);
    ASSERT_EQ(box_texts().size(), 2u);
    EXPECT_EQ(box_texts()[0], "drawing D1 has a text reference");
    EXPECT_EQ(box_texts()[1], tge_msg("tg_ignwarn"));
    EXPECT_EQ(testhost_calls_of("host_message_box")[1].args[2], "34");
    EXPECT_TRUE(before == table_files());
    EXPECT_FALSE(tget_exists(trace_ + "/args.txt")); // the handler ran instead
    // With OK the change is carried out.
    testhost_reset();
    EXPECT_EQ(tge_run(change_, &u, TAG_CHG_NAME), 0);
    EXPECT_EQ(cell(cells_, "R1", "CELLTAG"), "U[3]");
    EXPECT_TRUE(tag_exists("U"));
}

// A failed update pass stops the change, which is one change: the row, the
// cross-references and the in-process CT all keep the old name.
int fail_update(TagChange*, TgeTaskWork*, int pass) {
    return pass == TGE_PASS_UPDATE ? -1 : 0;
}

TEST_F(TgeCommitTest, FailedUpdatePassLeavesRowXrefsAndCellsAsTheyWere) {
    make_t();
    ASSERT_EQ(prepare("T"), 0);
    auto before = table_files();
    tge_find_task_work(change_->tasks, "tgetask")->handler = fail_update;
    TagRecord u = renamed(change_->current, "U");
    EXPECT_EQ(tge_run(change_, &u, TAG_CHG_NAME), -1);
    EXPECT_EQ(cell(cells_, "R1", "CELLTAG"), "T[3]");
    EXPECT_TRUE(tag_exists("T"));
    EXPECT_FALSE(tag_exists("U"));
    for (auto& r : xrefs())
        EXPECT_EQ(r.substr(0, 2), "T ") << r;
    EXPECT_TRUE(before == table_files());
    char ctdone[128];
    tge_format(ctdone, sizeof ctdone, tge_msg("tg_ctdone"), "s", "cells");
    EXPECT_EQ(log_text().find(ctdone), std::string::npos) << log_text();
    EXPECT_TRUE(shown("e_rencommit"));
}

// A task whose handler changes nothing of its own: the rename is the
// engine's in-process CT, cross-references and row.
int pass_handler(TagChange*, TgeTaskWork*, int) {
    return 0;
}

// Every write, sync and rename of the rename failing in turn: the change
// fails, and once the application is opened again the cell, the
// cross-references and the row all keep the old name or all have the new
// one (only the new one when it succeeded).
TEST_F(TgeCommitTest, AFailureAtEveryStepLeavesCellsXrefsAndRowAllOldOrAllNew) {
    make_t();
    tagdb_close();
    const auto saved = table_files();
    auto state = [&]() -> std::string {
        const std::string c = cell(cells_, "R1", "CELLTAG");
        const bool t = tag_exists("T"), u = tag_exists("U");
        int old_refs = 0, new_refs = 0;
        for (const std::string& x : xrefs())
            (x.rfind("T ", 0) == 0 ? old_refs : new_refs)++;
        if (c == "T[3]" && t && !u && new_refs == 0)
            return "old";
        if (c == "U[3]" && u && !t && old_refs == 0)
            return "new";
        return "cell " + c + ", tags " + std::to_string(t) + std::to_string(u) + ", xrefs " +
               std::to_string(old_refs) + "/" + std::to_string(new_refs);
    };
    long points = test_each_fault(
        OSL_FAULT_ALL,
        [&] {
            tge_free_change(&change_);
            elock_release_all();
            tagdb_close();
            for (const auto& [name, bytes] : saved)
                ASSERT_TRUE(test_write_file(app_ + "/" + name, bytes));
            for (const std::string& f : test_list_dir(app_))
                if (f.find(".jnl") != std::string::npos || f.rfind(".qvset.", 0) == 0)
                    unlink((app_ + "/" + f).c_str());
            ASSERT_EQ(tagdb_open(app_.c_str()), 0);
            ASSERT_EQ(elock_lock_exclusive(0), 0);
            ASSERT_EQ(prepare("T"), 0) << (box_texts().empty() ? "" : box_texts().back());
            tge_find_task_work(change_->tasks, "tgetask")->handler = pass_handler;
            testhost_reset();
        },
        [&] {
            TagRecord u = renamed(change_->current, "U");
            return tge_run(change_, &u, TAG_CHG_NAME) == 0;
        },
        [&](long n, bool ok) {
            // The next program that opens the application.
            elock_release_all();
            tagdb_close();
            ASSERT_EQ(tagdb_open(app_.c_str()), 0) << "failure " << n;
            const std::string s = state();
            EXPECT_TRUE(s == "old" || s == "new") << "failure " << n << ": " << s;
            if (ok) {
                EXPECT_EQ(s, "new") << "failure " << n;
            }
        });
    EXPECT_GT(points, 5);
}

// References in a CT nobody can rewrite are reported in the check pass and
// keep their cross-references.
TEST_F(TgeCommitTest, ReferencesNobodyRewritesAreReportedAndKeepTheirXrefs) {
    make_t();
    add_cell(xcells_, "R1", "CELLTAG", "T[5]");
    ASSERT_EQ(prepare("T"), 0);
    TagRecord u = renamed(change_->current, "U");
    ASSERT_EQ(tge_run(change_, &u, TAG_CHG_NAME), 0);
    EXPECT_NE(log_text().find("xcells"), std::string::npos) << log_text();
    EXPECT_TRUE(shown("tg_ignwarn"));
    EXPECT_EQ(cell(xcells_, "R1", "CELLTAG"), "T[5]");
    std::vector<std::string> x = xrefs();
    EXPECT_NE(std::find(x.begin(), x.end(), "T [5] XCELLS"), x.end());
    EXPECT_NE(std::find(x.begin(), x.end(), "U [3] CELLS"), x.end());
    EXPECT_NE(std::find(x.begin(), x.end(), "U [4] TCELLS"), x.end());
}

// Structure S with members S.A and S.B becomes R: member rows, their
// domain and dimensions, and member references (element 2 of member A is
// written "S[2].A"; its cross-reference is "S.A" with "[2]").
TEST_F(TgeCommitTest, StructureRenameRewritesMembersAndMemberReferences) {
    ASSERT_EQ(add_tag("S", "4", "S"), 0);
    ASSERT_EQ(add_tag("S.A", "4", "M"), 0);
    ASSERT_EQ(add_tag("S.B", "4", "M"), 0);
    add_cell(cells_, "R1", "CELLTAG", "S[2].A");
    ASSERT_EQ(prepare("S"), 0);
    TagRecord r = renamed(change_->current, "R");
    ASSERT_EQ(tge_run(change_, &r, TAG_CHG_NAME), 0)
        << log_text() << (box_texts().empty() ? "" : box_texts()[0]);
    EXPECT_EQ(cell(cells_, "R1", "CELLTAG"), "R[2].A");
    for (const char* m : {"R.A", "R.B"}) {
        TagRecord t = read_tag(m);
        EXPECT_STREQ(t.dimen, "4") << m;
        EXPECT_STREQ(t.domain, "SHARED") << m;
    }
    EXPECT_FALSE(tag_exists("S.A"));
    EXPECT_FALSE(tag_exists("S"));
    std::vector<std::string> x = xrefs();
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0], "R.A [2] CELLS");
    // A new dimension list reaches the members' rows too.
    ASSERT_EQ(prepare("R"), 0);
    TagRecord d = change_->current;
    std::strcpy(d.dimen, "6");
    ASSERT_EQ(tge_run(change_, &d, TAG_CHG_DIMEN), 0) << log_text();
    EXPECT_STREQ(read_tag("R.B").dimen, "6");
    EXPECT_STREQ(read_tag("R").dimen, "6");
}

TEST_F(TgeCommitTest, RedimensionRewritesNothingButTheRowAfterBothPasses) {
    make_t();
    ASSERT_EQ(prepare("T"), 0);
    TagRecord n = change_->current;
    std::strcpy(n.dimen, "12");
    ASSERT_EQ(tge_run(change_, &n, TAG_CHG_DIMEN), 0) << log_text();
    EXPECT_STREQ(read_tag("T").dimen, "12");
    EXPECT_EQ(cell(cells_, "R1", "CELLTAG"), "T[3]");
    EXPECT_EQ(cell(tcells_, "R1", "CELLTAG"), "T[4]");
    EXPECT_NE(args_seen().find(" -u"), std::string::npos);
}

TEST_F(TgeCommitTest, RunNeedsTheExclusiveLock) {
    make_t();
    ASSERT_EQ(prepare("T"), 0);
    elock_release_all();
    TagRecord u = renamed(change_->current, "U");
    EXPECT_EQ(tge_run(change_, &u, TAG_CHG_NAME), -1);
    EXPECT_TRUE(shown("e_nolock"));
    EXPECT_TRUE(tag_exists("T"));
    EXPECT_EQ(tge_run(nullptr, &u, TAG_CHG_NAME), -1);
    EXPECT_EQ(tge_run(change_, nullptr, TAG_CHG_NAME), -1);
}

// ---- Pieces -------------------------------------------------------------------------

TEST_F(TgeCommitTest, LogLinesAndTheirDisplay) {
    std::string path = app_ + "/xxtgedit.teo";
    FILE* f = tge_open_log(path.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(tge_write_log_line(f, "Cap", "two\nlines"), 0);
    EXPECT_EQ(tge_close_file(f), 0);
    // A line without the mark and a long line are passed over / cut.
    std::ofstream(path, std::ios::app | std::ios::binary)
        << "no mark here\n"
        << std::string(300, 'c') + "\xFE" + "late mark\r\n"
        << std::string(60, 'L') + "\xFE" + "text2\r\n";
    EXPECT_EQ(test_read_file(path).substr(0, 14), "Cap\xFEtwo lines\n");
    EXPECT_EQ(tge_show_warnings(app_.c_str(), "xxtgedit"), 2);
    ASSERT_EQ(box_texts().size(), 2u);
    EXPECT_EQ(box_texts()[0], "two lines");
    EXPECT_EQ(box_texts()[1], "text2");
    EXPECT_EQ(testhost_calls_of("host_message_box")[0].args[2], "2");
    char part[64];
    tge_format(part, sizeof part, tge_msg("e_msgxofy"), "dd", 2, 2);
    EXPECT_EQ(box_captions()[1], std::string(49, 'L') + " -- " + part); // caption cut to 49
    // Cancel stops the display.
    testhost_reset();
    testhost_script("host_message_box", 1);
    EXPECT_EQ(tge_show_warnings(app_.c_str(), "xxtgedit"), 2);
    EXPECT_EQ(box_texts().size(), 1u);
    // No log: 0 and no box.
    EXPECT_EQ(tge_remove_work_file(app_.c_str(), "xxtgedit", TGE_KIND_TEO), 0);
    testhost_reset();
    EXPECT_EQ(tge_show_warnings(app_.c_str(), "xxtgedit"), 0);
    EXPECT_EQ(testhost_count("host_message_box"), 0);
    EXPECT_EQ(tge_remove_work_file(app_.c_str(), "xxtgedit", TGE_KIND_TEO), 0); // missing: ok
}

TEST_F(TgeCommitTest, ChangeFilePathsAndTaskNames) {
    char buf[512];
    struct {
        const char* base;
        int kind;
        const char* want; // null: refused
    } cases[] = {
        {"Almtask", TGE_KIND_TEI, "/almtask.tei"},
        {"xxtgedit", TGE_KIND_TEO, "/xxtgedit.teo"},
        {"a_1", TGE_KIND_TEW, "/a_1.tew"},
        {"abc", 9, "/abc"},
        {"FIFTEEN_CHARS_X", TGE_KIND_TEI, "/fifteen_chars_x.tei"},
        {"SIXTEEN_CHARS_XX", TGE_KIND_TEI, nullptr},
        {"../x", TGE_KIND_TEI, nullptr},
        {"a b", TGE_KIND_TEI, nullptr},
        {"", TGE_KIND_TEI, nullptr},
        {"a;rm", TGE_KIND_TEI, nullptr},
    };
    for (auto& c : cases) {
        int rc = tge_work_path(buf, sizeof buf, "/app", c.base, c.kind);
        if (c.want == nullptr) {
            EXPECT_EQ(rc, -1) << c.base;
            EXPECT_EQ(tge_program_path(buf, sizeof buf, "/root", c.base), -1) << c.base;
        } else {
            EXPECT_EQ(rc, 0) << c.base;
            EXPECT_EQ(std::string(buf), std::string("/app") + c.want) << c.base;
        }
    }
    EXPECT_EQ(tge_program_path(buf, sizeof buf, "/root", "Task1"), 0);
    EXPECT_STREQ(buf, "/root/bin/task1");
    EXPECT_STREQ(tge_file_ext(TGE_KIND_EXE), "exe");
    EXPECT_STREQ(tge_file_ext(0), "");
}

TEST_F(TgeCommitTest, CommandLineOfATaskProgram) {
    make_t();
    ASSERT_EQ(prepare("T"), 0);
    TgeCommand c;
    ASSERT_EQ(tge_build_command(change_, "Tgetask", TGE_PASS_UPDATE, &c), 0);
    EXPECT_EQ(std::string(c.argv[0]), root_ + "/bin/tgetask");
    EXPECT_EQ(std::string(c.argv[1]), "-p" + root_);
    EXPECT_EQ(std::string(c.argv[3]), "-iTgetask.tei"); // as the entry holds it
    EXPECT_STREQ(c.argv[6], "-u");
    EXPECT_EQ(c.argv[7], nullptr);
    EXPECT_EQ(std::string(c.line), root_ + "/bin/tgetask \"-p" + root_ + "\" \"-a" + app_ +
                                       "\" -iTgetask.tei -wTgetask.tew -oxxtgedit.teo -u");
    ASSERT_EQ(tge_build_command(change_, "Tgetask", TGE_PASS_CHECK, &c), 0);
    EXPECT_EQ(c.argv[6], nullptr);
    EXPECT_EQ(tge_build_command(change_, "x;y", TGE_PASS_CHECK, &c), -1);
    // A line over 511 characters is refused.
    std::string longer(480, 'd');
    TagEditSession s = {session_->root_dir, longer.c_str(), cat_};
    TagEditSession* keep = change_->owner;
    change_->owner = &s;
    EXPECT_EQ(tge_build_command(change_, "Tgetask", TGE_PASS_CHECK, &c), -1);
    change_->owner = keep;
}

TEST_F(TgeCommitTest, LogWithoutRequestOrMessage) {
    EXPECT_EQ(tge_log(nullptr, "c", "text"), -1);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"text"});
    testhost_reset();
    make_t();
    ASSERT_EQ(prepare("T"), 0);
    EXPECT_EQ(tge_log(change_, "c", nullptr), 0);
    EXPECT_FALSE(tget_exists(app_ + "/xxtgedit.teo"));
    EXPECT_EQ(tge_log(change_, "c", "m"), 0);
    tge_close_file(change_->log);
    change_->log = nullptr;
    EXPECT_EQ(log_text(), "c\xFEm\n");
}

} // namespace

namespace {

// A bad command line prints the usage text (not its message key) and exits
// with 2, also where no message catalogue can be found.
TEST(TgeTaskProgram, BadCommandLinePrintsTheUsage) {
    ASSERT_TRUE(tget_exists(tget_program())) << "build the target tgetask first";
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"-x"}}) {
        args.insert(args.begin(), tget_program());
        TestRunResult r = test_run_program(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err.rfind("Usage: tgetask -p<root>", 0), 0u) << r.err;
    }
}

} // namespace
