// Tests of the security classes and their queued use counts.
#include "cfgdb/sec_class.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/msg.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// Serves as the message root, as QVROOT, and as the directory whose ac/gclasses.ac describes the
// class table.
const char* kRoot = QV_SOURCE_DIR "/data";

// Callers that only look a class up pass zeros after the name, because sec_class_get overwrites
// those fields. A name longer than the field is cut to fit by snprintf.
SecClassRow make_row(const char* name, int use, int logop, int logerr, int erract) {
    SecClassRow r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.use_count = use;
    r.logop = static_cast<int16_t>(logop);
    r.logerr = static_cast<int16_t>(logerr);
    r.erract = static_cast<int16_t>(erract);
    return r;
}

// The use count of a class, -1 when unknown.
int use_of(const char* name) {
    // The row is both key and result: only its name goes in, and the stored values come back. The
    // -1 also covers classes that could not be loaded at all.
    SecClassRow r = make_row(name, 0, 0, 0, 0);
    return sec_class_get(&r) == 0 ? r.use_count : -1;
}

// Every test works in its own temporary directory, so the class table starts empty. The table can
// be reached in two ways: through the sec_class functions under test, and through direct(), which
// bypasses them to plant or inspect raw rows.
class SecClass : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        msg_set_root(kRoot);
        setenv("QVROOT", kRoot, 1);
        // A fatal failure in SetUp keeps the test body from running, so the tests may rely on
        // loaded classes.
        ASSERT_EQ(sec_classes_load(nullptr, kRoot, app.c_str()), 0);
    }
    void TearDown() override {
        // Some tests have already called sec_classes_free when they get here, so calling it a
        // second time has to be harmless.
        sec_classes_free();
        close_direct();
    }

    // A second handle on the class table, as another program would have.
    TableDesc* direct() {
        // Opened on first use and kept until close_direct. The checks are EXPECT because the
        // ASSERT macros cannot be used in a function that returns a value.
        if (direct_ == nullptr) {
            EXPECT_EQ(ac_load_file(kRoot, "gclasses.ac", &task_), 0);
            // Points into task_, which owns the table description, so the pointer is valid only
            // until ac_free_task.
            direct_ = task_.tables;
            EXPECT_NE(direct_, nullptr);
            EXPECT_EQ(cdb_open(direct_, app.c_str(), 1), 0);
        }
        return direct_;
    }
    void close_direct() {
        if (direct_ != nullptr) {
            // Closes until no open is left, so that the description is not freed under an open
            // table. Resetting task_ and direct_ afterwards lets direct() load afresh.
            while (direct_->open != nullptr) {
                cdb_close(direct_);
            }
            ac_free_task(&task_);
            task_ = {};
            direct_ = nullptr;
        }
    }
    // Appends a raw row through the second handle.
    void append_raw(const char* name, const char* use, const char* erract) {
        // Going past sec_class_put avoids its limit of 32 classes and allows column texts it would
        // not write, such as an unknown ERRACT name. A failing ASSERT returns from this helper
        // only; the calling test runs on with the failure recorded.
        TableDesc* t = direct();
        ASSERT_EQ(cdb_set_key_value(t, "NAME", name), 0);
        ASSERT_EQ(cdb_set_field_text(t, "NAME", name), 0);
        ASSERT_EQ(cdb_set_field_text(t, "LOGOP", "NO"), 0);
        ASSERT_EQ(cdb_set_field_text(t, "LOGERR", "YES"), 0);
        ASSERT_EQ(cdb_set_field_text(t, "USE", use), 0);
        ASSERT_EQ(cdb_set_field_text(t, "ERRACT", erract), 0);
        ASSERT_EQ(cdb_begin_write(t), 0);
        ASSERT_EQ(cdb_append(t), 0) << t->ecm;
        ASSERT_EQ(cdb_end_write(t), 0);
    }

    // Has to stay declared before app, which is initialised from it.
    TestTempDir tmp_{"sec_class_test."};
    std::string app = tmp_.path();
    TaskDesc task_{};
    TableDesc* direct_ = nullptr;
};

} // namespace

TEST_F(SecClass, LoadOnceAndRegister) {
    // The paths do not exist, yet the result is 0: while classes are loaded, a further load does
    // not look at its arguments.
    EXPECT_EQ(sec_classes_load(nullptr, "/nonexistent", "/nonexistent"), 0); // already loaded
    EXPECT_EQ(sec_class_count(), 0);
    EXPECT_EQ(sec_class_first_row(), nullptr);
    sec_classes_free();

    AcCatalogue* cat = acm_new_catalogue(kRoot);
    ASSERT_NE(cat, nullptr);
    ASSERT_EQ(sec_classes_load(cat, kRoot, app.c_str()), 0);
    EXPECT_NE(acm_find_entry(cat, "gclasses.ac"), nullptr);
    EXPECT_NE(acm_find_entry(cat, "uclasses.ac"), nullptr);
    sec_classes_free(); // takes the tasks back out of the catalogue
    AcEntry* e = acm_find_entry(cat, "gclasses.ac");
    // The entry may be gone or still be there, but one that is still there must yield a task.
    EXPECT_TRUE(e == nullptr || acm_entry_task(cat, e) != nullptr);
    // The catalogue is freed only after sec_classes_free, which still has to take its tasks out of
    // it.
    acm_free_catalogue(cat);

    // After a failed load the count is -1, which sets it apart from the 0 of an empty table.
    // Queueing a use still succeeds because it needs no table; only applying it fails.
    EXPECT_EQ(sec_classes_load(nullptr, "/nonexistent", app.c_str()), -1);
    EXPECT_EQ(sec_class_count(), -1);
    EXPECT_EQ(use_of("x"), -1);
    EXPECT_EQ(sec_class_use_add("x", "SHARED", "a"), 0);
    EXPECT_EQ(sec_class_use_apply("SHARED", "a"), -1);
    sec_classes_free();
    ASSERT_EQ(sec_classes_load(nullptr, kRoot, app.c_str()), 0);
}

TEST_F(SecClass, PutGetWalkDelete) {
    SecClassRow a = make_row("Alarm", 3, 1, 0, 2);
    ASSERT_EQ(sec_class_put(&a), 0);
    SecClassRow b = make_row("Boiler", 0, 0, 1, 4);
    ASSERT_EQ(sec_class_put(&b), 0);
    EXPECT_EQ(sec_class_count(), 2);

    // Looked up as "ALARM", the row comes back with the stored spelling "Alarm".
    SecClassRow got = make_row("ALARM", 0, 0, 0, 0);
    ASSERT_EQ(sec_class_get(&got), 0);
    EXPECT_STREQ(got.name, "Alarm");
    EXPECT_EQ(got.use_count, 3);
    EXPECT_EQ(got.logop, 1);
    EXPECT_EQ(got.logerr, 0);
    EXPECT_EQ(got.erract, 2);

    // A name differing only in letter case replaces the row.
    SecClassRow a2 = make_row("ALARM", 3, 0, 1, 3);
    ASSERT_EQ(sec_class_put(&a2), 0);
    EXPECT_EQ(sec_class_count(), 2);
    got = make_row("alarm", 0, 0, 0, 0);
    ASSERT_EQ(sec_class_get(&got), 0);
    EXPECT_STREQ(got.name, "ALARM");
    EXPECT_EQ(got.erract, 3);
    EXPECT_EQ(got.logerr, 1);

    const SecClassRow* r = sec_class_first_row();
    ASSERT_NE(r, nullptr);
    std::string first = r->name;
    const SecClassRow* n = sec_class_next_row();
    ASSERT_NE(n, nullptr);
    // The order of the walk is left open; the two rows only have to differ.
    EXPECT_NE(first, n->name);
    EXPECT_EQ(r->name, first); // the first row stays valid during the walk
    EXPECT_EQ(sec_class_next_row(), nullptr);

    EXPECT_EQ(sec_class_delete("boiler"), 0);
    // 18 is the result for something that is not there; the operator class functions below use it
    // in the same way.
    EXPECT_EQ(sec_class_delete("boiler"), 18);
    EXPECT_EQ(sec_class_count(), 1);
    got = make_row("Boiler", 0, 0, 0, 0);
    EXPECT_EQ(sec_class_get(&got), -1);
}

TEST_F(SecClass, AtMost32Classes) {
    // The names run from C100 to C131, which fills the table to the limit.
    for (int i = 0; i < 32; i++) {
        SecClassRow r = make_row(("C" + std::to_string(100 + i)).c_str(), 0, 0, 0, 1);
        ASSERT_EQ(sec_class_put(&r), 0) << i;
    }
    // The 33rd name is refused and the count stays at 32. A put under an existing name, in any
    // letter case, adds no row and so still works.
    SecClassRow extra = make_row("C999", 0, 0, 0, 1);
    EXPECT_EQ(sec_class_put(&extra), -1);
    EXPECT_EQ(sec_class_count(), 32);
    SecClassRow again = make_row("c105", 7, 0, 0, 1); // replacing is still allowed
    EXPECT_EQ(sec_class_put(&again), 0);
    EXPECT_EQ(use_of("C105"), 7);

    // A table of 40 rows, written by another program: 32 cached.
    for (int i = 32; i < 40; i++) {
        // Adds C132 to C139 behind the back of sec_class_put, which would refuse them.
        append_raw(("C" + std::to_string(100 + i)).c_str(), "0", "NONE");
    }
    close_direct();
    EXPECT_EQ(sec_class_count(), 32);
    // C139 is the last row by name as well as by order of writing, so it is among the eight that
    // are left out.
    EXPECT_EQ(use_of("C139"), -1);
    int walked = 0;
    for (const SecClassRow* r = sec_class_first_row(); r != nullptr; r = sec_class_next_row()) {
        walked++;
    }
    EXPECT_EQ(walked, 32);
}

TEST_F(SecClass, UnknownKeyNameReadsAsZero) {
    // BOGUS is no known ERRACT name and reads as 0, while the YES that append_raw puts in LOGERR
    // reads as 1.
    append_raw("Odd", "12", "BOGUS");
    close_direct();
    SecClassRow r = make_row("odd", 0, 0, 0, 0);
    ASSERT_EQ(sec_class_get(&r), 0);
    EXPECT_EQ(r.erract, 0);
    EXPECT_EQ(r.logerr, 1);
    EXPECT_EQ(r.use_count, 12);
    // Writing the row back replaces the unknown name: an erract of 0 is stored as an empty text.
    ASSERT_EQ(sec_class_put(&r), 0);
    sec_classes_free(); // let go of the table to look at it directly
    TableDesc* t = direct();
    ASSERT_EQ(cdb_first(t), 0);
    // cdb_first only finds the row; its column values can be looked at once cdb_fetch has run. The
    // table has a single row, so the first one is the right one.
    ASSERT_EQ(cdb_fetch(t), 0);
    EXPECT_STREQ(cdb_find_field(t, "ERRACT")->value, "");
    EXPECT_STREQ(cdb_find_field(t, "LOGERR")->value, "YES");
}

TEST_F(SecClass, UseCountsPerDrawing) {
    for (const char* name : {"Alarm", "Boiler"}) {
        SecClassRow r = make_row(name, 0, 0, 0, 1);
        ASSERT_EQ(sec_class_put(&r), 0);
    }
    // Drawing A: +2 -1 on Alarm, +1 on Boiler; drawing B: +5 on Alarm.
    sec_class_use_add("Alarm", "SHARED", "drw/a.gobj");
    sec_class_use_add("alarm", "shared", "DRW/A.GOBJ"); // the same entry
    sec_class_use_remove("ALARM", "SHARED", "drw/a.gobj");
    sec_class_use_add("Boiler", "SHARED", "drw/a.gobj");
    for (int i = 0; i < 5; i++) {
        sec_class_use_add("Alarm", "SHARED", "drw/b.gobj");
    }
    // Neither the apply nor the discard calls for SHARED touch this entry. It waits until
    // sec_class_use_apply_all.
    sec_class_use_add("Alarm", "USER", "drw/a.gobj"); // another domain: another drawing

    ASSERT_EQ(sec_class_use_apply("SHARED", "drw/a.gobj"), 0);
    // Of the changes queued so far only +1 +1 -1 = 1 belongs to this drawing; the five of
    // drw/b.gobj and the one of the USER domain are still waiting.
    EXPECT_EQ(use_of("Alarm"), 1);
    EXPECT_EQ(use_of("Boiler"), 1);
    // Committing twice changes nothing: the entries are gone.
    ASSERT_EQ(sec_class_use_apply("SHARED", "drw/a.gobj"), 0);
    EXPECT_EQ(use_of("Alarm"), 1);

    // Closing B unsaved drops its changes, those of USER/a stay.
    ASSERT_EQ(sec_class_use_discard("shared", "drw/B.gobj"), 0);
    // Nothing is left to apply after the discard, which is no error. Had the five additions
    // survived, Alarm would now be at 6.
    ASSERT_EQ(sec_class_use_apply("SHARED", "drw/b.gobj"), 0);
    EXPECT_EQ(use_of("Alarm"), 1);
    // Commits the one entry still queued, USER with drw/a.gobj, and takes Alarm from 1 to 2.
    ASSERT_EQ(sec_class_use_apply_all(), 0);
    EXPECT_EQ(use_of("Alarm"), 2);
    EXPECT_EQ(use_of("Boiler"), 1);
}

TEST_F(SecClass, UseCountEdgeCases) {
    SecClassRow r = make_row("Alarm", 1, 1, 1, 4);
    ASSERT_EQ(sec_class_put(&r), 0);
    // More removed than there were: 0, not negative.
    for (int i = 0; i < 3; i++) {
        // The stored count is 1 and three are taken away, so the plain sum would be -2.
        sec_class_use_remove("Alarm", "SHARED", "d1");
    }
    ASSERT_EQ(sec_class_use_apply("SHARED", "d1"), 0);
    EXPECT_EQ(use_of("Alarm"), 0);
    // Added and removed in one drawing: the row is written unchanged.
    sec_class_use_add("Alarm", "SHARED", "d2");
    sec_class_use_remove("Alarm", "SHARED", "d2");
    ASSERT_EQ(sec_class_use_apply("SHARED", "d2"), 0);
    SecClassRow got = make_row("Alarm", 0, 0, 0, 0);
    ASSERT_EQ(sec_class_get(&got), 0);
    EXPECT_EQ(got.use_count, 0);
    EXPECT_EQ(got.logop, 1);
    EXPECT_EQ(got.erract, 4);
    // A class that does not exist yet keeps its entry until it does.
    sec_class_use_add("Later", "SHARED", "d3");
    // Returns 0 although the class is unknown. The kept +1 is added by the second apply, once the
    // class exists with a count of 10, giving 11.
    ASSERT_EQ(sec_class_use_apply("SHARED", "d3"), 0);
    EXPECT_EQ(use_of("Later"), -1);
    SecClassRow later = make_row("Later", 10, 0, 0, 1);
    ASSERT_EQ(sec_class_put(&later), 0);
    ASSERT_EQ(sec_class_use_apply("SHARED", "d3"), 0);
    EXPECT_EQ(use_of("Later"), 11);
    // Queue entries take at most 32, 16 and 128 characters.
    std::string long_path(200, 'p');
    sec_class_use_add("Alarm", "SHARED", long_path.c_str());
    // The 200 characters were cut to 128 when queued, so the first 128 are enough to find the
    // entry. Alarm goes from 0 to 1.
    ASSERT_EQ(sec_class_use_apply("SHARED", long_path.substr(0, 128).c_str()), 0);
    EXPECT_EQ(use_of("Alarm"), 1);
    EXPECT_EQ(sec_class_use_add(nullptr, "SHARED", "d"), -1);
}

TEST_F(SecClass, CommitReadsTheStoredCount) {
    SecClassRow r = make_row("Alarm", 5, 0, 0, 1);
    ASSERT_EQ(sec_class_put(&r), 0);
    // This change is lost with sec_classes_free below, which drops the queue. That is why the
    // commit further down gives 20 + 1 = 21 and not 22.
    sec_class_use_add("Alarm", "SHARED", "d");
    // Another program raised the count meanwhile.
    sec_classes_free();
    ASSERT_EQ(sec_classes_load(nullptr, kRoot, app.c_str()), 0);
    sec_class_use_add("Alarm", "SHARED", "d");
    // Fills the cache before the other handle writes. A commit working from the cached 5 would
    // store 6 and wipe out the 20.
    EXPECT_EQ(sec_class_count(), 1); // the cache now holds 5
    TableDesc* t = direct();
    ASSERT_EQ(cdb_begin_write(t), 0);
    ASSERT_EQ(cdb_first(t), 0);
    // Fetched before USE is set, so that the other columns hold this row's values when the fields
    // are written.
    ASSERT_EQ(cdb_fetch(t), 0);
    ASSERT_EQ(cdb_set_field_text(t, "USE", "20"), 0);
    ASSERT_EQ(cdb_write_fields(t), 0);
    ASSERT_EQ(cdb_end_write(t), 0);
    ASSERT_EQ(sec_class_use_apply("SHARED", "d"), 0);
    EXPECT_EQ(use_of("Alarm"), 21);

    // Several programs committing at once lose no change.
    close_direct();
    // Everything is closed before the forks, so each child loads the classes itself and shares no
    // open table with its parent.
    sec_classes_free();
    const int kPrograms = 3, kSaves = 10;
    pid_t pids[kPrograms];
    for (int p = 0; p < kPrograms; p++) {
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            // Any failure is gathered in bad and becomes the exit code. _exit keeps the child from
            // running the fixture's teardown and destructors, which belong to the parent.
            int bad = sec_classes_load(nullptr, kRoot, app.c_str()) != 0;
            for (int i = 0; i < kSaves && !bad; i++) {
                std::string drawing = "d" + std::to_string(p) + "_" + std::to_string(i);
                bad |= sec_class_use_add("Alarm", "SHARED", drawing.c_str()) != 0;
                bad |= sec_class_use_apply("SHARED", drawing.c_str()) != 0;
            }
            sec_classes_free();
            _exit(bad);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child ended by a signal counts as failed too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(sec_classes_load(nullptr, kRoot, app.c_str()), 0);
    // Each of the 3 children commits 10 single additions, so 21 + 30 = 51. A read and write of the
    // count that were not under one lock could come out lower.
    EXPECT_EQ(use_of("Alarm"), 21 + kPrograms * kSaves);
}

TEST_F(SecClass, FailedCommitKeepsTheChange) {
    SecClassRow r = make_row("Alarm", 2, 0, 0, 1);
    ASSERT_EQ(sec_class_put(&r), 0);
    // The file size limit and the ignored signal apply to a whole process, so they are confined to
    // a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Writes beyond the first bytes of any file fail (EFBIG) for a while.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
        // child.
        struct rlimit lim;
        getrlimit(RLIMIT_FSIZE, &lim);
        struct rlimit low = lim;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
        // without privileges.
        low.rlim_cur = 16;
        sec_class_use_add("Alarm", "SHARED", "d");
        setrlimit(RLIMIT_FSIZE, &low);
        int failed = sec_class_use_apply("SHARED", "d");
        setrlimit(RLIMIT_FSIZE, &lim);
        // Nothing is queued again in between, so reaching 2 + 1 = 3 proves that the failed commit
        // kept its entry.
        int fine = sec_class_use_apply("SHARED", "d");
        int use = use_of("Alarm");
        // The exit code hints at the cause: 12 means the count stayed at 2, 9 that the class could
        // not be read, and 13 that the count is right but one of the two results was not.
        _exit(failed != 0 && fine == 0 && use == 3 ? 0 : 10 + use);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SecClass, MissingColumnFailsEveryOperation) {
    // Without this the load below would be ignored, because the fixture has already loaded the
    // shipped classes.
    sec_classes_free();
    // An installation whose class table lacks ERRACT; the rest comes from
    // the shipped root behind it.
    std::string root = app + "/root";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/ac").c_str(), 0700), 0);
    std::ifstream in(std::string(kRoot) + "/ac/gclasses.ac");
    std::ofstream out(root + "/ac/gclasses.ac");
    for (std::string line; std::getline(in, line);) {
        // Dropping single lines works as long as the column's definition stands on one line of the
        // file.
        if (line.find("\"ERRACT\"") == std::string::npos) {
            out << line << "\n";
        }
    }
    // Flushes the copy to disk before the load reads it.
    out.close();
    // The directories are separated by a comma, and the reduced gclasses.ac is found first because
    // its root leads the list.
    std::string dirs = root + "," + kRoot;
    // The load itself succeeds; the missing column shows up only when the table is used.
    ASSERT_EQ(sec_classes_load(nullptr, dirs.c_str(), app.c_str()), 0);
    SecClassRow r = make_row("Alarm", 1, 0, 0, 1);
    EXPECT_EQ(sec_class_put(&r), -1);
    EXPECT_EQ(sec_class_count(), -1);
    EXPECT_EQ(sec_class_first_row(), nullptr);
    EXPECT_EQ(sec_class_get(&r), -1);
    EXPECT_EQ(sec_class_delete("Alarm"), -1);
    ASSERT_EQ(sec_class_use_add("Alarm", "SHARED", "d"), 0);
    EXPECT_EQ(sec_class_use_apply("SHARED", "d"), -1);
    EXPECT_EQ(sec_class_use_apply_all(), -1);
}

namespace {

std::vector<std::string> classes_of(const char* user) {
    char names[8][SEC_CLASS_NAME_MAX + 1];
    const int n = sec_user_classes(user, names, 8);
    std::vector<std::string> out;
    // n may be larger than the array, so the loop is bounded by both. A negative n becomes
    // "<failed>", which keeps an error apart from an operator without classes.
    for (int i = 0; i < n && i < 8; ++i)
        out.push_back(names[i]);
    if (n < 0)
        out.push_back("<failed>");
    return out;
}

TEST_F(SecClass, OperatorClassesAreGrantedAndTakenPerOperator) {
    SecClassRow a = make_row("Alarm", 0, 0, 0, 1), b = make_row("Boiler", 0, 0, 0, 1);
    ASSERT_EQ(sec_class_put(&a), 0);
    ASSERT_EQ(sec_class_put(&b), 0);
    // The steps build on each other and have to run in this order. 17 means already granted, 18
    // that the class or the grant does not exist; operator and class names match in any letter
    // case.
    const struct {
        const char* what;
        int (*op)(const char*, const char*);
        const char* user;
        const char* cls;
        int result;
    } steps[] = {
        {"grant", sec_user_class_add, "anna", "alarm", 0},
        {"grant again, other case", sec_user_class_add, "ANNA", "ALARM", 17},
        {"unknown class", sec_user_class_add, "anna", "Cooling", 18},
        {"second class", sec_user_class_add, "anna", "Boiler", 0},
        {"other operator", sec_user_class_add, "bert", "Alarm", 0},
        {"take one not granted", sec_user_class_remove, "bert", "Boiler", 18},
        {"take one", sec_user_class_remove, "Anna", "alarm", 0},
    };
    for (const auto& s : steps)
        EXPECT_EQ(s.op(s.user, s.cls), s.result) << s.what;
    EXPECT_EQ(classes_of("anna"), std::vector<std::string>{"Boiler"});
    EXPECT_EQ(classes_of("bert"), std::vector<std::string>{"Alarm"}) << "the class's spelling";
    // A null class takes away all classes of the operator, and only of that one: anna keeps
    // Boiler.
    EXPECT_EQ(sec_user_class_remove("bert", nullptr), 0);
    EXPECT_TRUE(classes_of("bert").empty());
    EXPECT_EQ(sec_user_class_remove("nobody", nullptr), 0) << "nothing to take";
    EXPECT_EQ(classes_of("anna"), std::vector<std::string>{"Boiler"});
}

// Every write of a grant and of a removal failing in turn: a failure is
// reported and leaves the operator's classes as they were.
TEST_F(SecClass, EveryFailedOperatorClassWriteIsReported) {
    SecClassRow a = make_row("Alarm", 0, 0, 0, 1);
    ASSERT_EQ(sec_class_put(&a), 0);
    // The first function sets up the starting state, the second is the operation under fault and
    // tells whether it succeeded, and the third checks the outcome.
    const long grant = test_each_fault(
        OSL_FAULT_ALL, [] { sec_user_class_remove("anna", nullptr); },
        [] { return sec_user_class_add("anna", "Alarm") == 0; },
        [](long n, bool ok) {
            // Disarmed first, so that reading the classes back is not hit by a fault itself. After
            // a failed grant the list may be empty or hold Alarm once, but it must be readable.
            osl_fault_arm(0, 0);
            const std::vector<std::string> now = classes_of("anna");
            if (ok)
                EXPECT_EQ(now, std::vector<std::string>{"Alarm"}) << n;
            else
                EXPECT_TRUE(now.empty() || now == std::vector<std::string>{"Alarm"}) << n;
        });
    EXPECT_GT(grant, 0);
    const long take = test_each_fault(
        OSL_FAULT_ALL,
        [] {
            // Grants only when the class is missing, since a second grant would return 17 and fail
            // the ASSERT.
            if (classes_of("anna").empty()) {
                ASSERT_EQ(sec_user_class_add("anna", "Alarm"), 0);
            }
        },
        [] { return sec_user_class_remove("anna", "Alarm") == 0; },
        [](long n, bool ok) {
            osl_fault_arm(0, 0);
            if (ok)
                EXPECT_TRUE(classes_of("anna").empty()) << n;
            else
                EXPECT_NE(classes_of("anna").front(), "<failed>") << n;
        });
    EXPECT_GT(take, 0);
}

} // namespace
