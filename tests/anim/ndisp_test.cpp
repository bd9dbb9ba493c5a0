// Tests of the display-number table: opening it from the shipped AC file
// and from broken ones, checking, setting and deleting the rows of
// drawings per domain, and writes that fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "anim/ndisp.h"
#include "base/msg.h"
#include "cfgdb/cdb_err.h"
#include "platform/dbf/dbf.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

// A macro rather than a constant, because the tests join it to further literals at compile time,
// as in NDISP_ROOT "/ac/ndisp.ac". QV_SOURCE_DIR therefore has to be a string literal too.
#define NDISP_ROOT QV_SOURCE_DIR "/data"

namespace {

using Strings = std::vector<std::string>;

// The module under test takes no handle: open, put, delete and close all work on one table kept
// inside it. The fixture therefore closes it on both sides of each test and gives each test a
// directory of its own, so no rows pass from one test to the next.
class NdispTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QVROOT", NDISP_ROOT, 1);
        msg_set_root(NDISP_ROOT);
        msg_load_catalog("master");
        msg_load_catalog("cbase45");
    }
    void SetUp() override {
        testhost_reset();
        // An open while a table is already open returns 0 and keeps the old table, so one left
        // over from an earlier test would be used in place of the one in dir_. Closing first rules
        // that out, and closing a closed module is harmless.
        anim_ndisp_close();
        if (open_on_setup_) {
            // The last argument asks for the table to be created. The directory is new and empty,
            // so with 0 the open would fail.
            ASSERT_EQ(anim_ndisp_open(NDISP_ROOT, dir_.c_str(), 1), 0);
        }
    }
    void TearDown() override {
        anim_ndisp_close();
        // LockedTableFails turns the wait off. Setting it again here keeps the change from
        // reaching later tests, however that test ends.
        dbf_kit_set(DBF_SW_LOCK_WAIT, 1);
    }

    // The live rows as "DOMAIN/DISPLAY/DISPID", sorted, read through a
    // handle of our own.
    Strings rows() {
        // A failed open returns an empty list, which looks like an empty table, but the
        // expectation has by then failed the test, so the two cannot be confused.
        Strings out;
        DbfData* d = dbf_open((dir_ + "/ndisp.cdb").c_str());
        EXPECT_NE(d, nullptr);
        if (!d)
            return out;
        auto col = [&](const char* c) {
            std::string v = dbf_field_text(d, dbf_field_number(d, c));
            // Cuts the blanks that fill up a column, so "USER" followed by four blanks compares as
            // "USER".
            while (!v.empty() && v.back() == ' ')
                v.pop_back();
            return v;
        };
        // Deleted rows stay in the file with a mark and are still visited by the walk, so they
        // have to be left out here.
        for (int s = dbf_top(d); s == 0; s = dbf_skip(d, 1))
            if (!dbf_deleted(d))
                out.push_back(col("DOMAIN") + "/" + col("DISPLAY") + "/" + col("DISPID"));
        dbf_close(d);
        // File order depends on which deleted row a later addition takes over, so the rows are
        // sorted and expected lists must be written in sorted order too.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Must stay above dir_: members are initialised in the order of declaration, and dir_ takes
    // its value from this one.
    TestTempDir tmp_{"ndisptest"};
    std::string dir_ = tmp_.path();
    // Read in SetUp, which runs after the constructors, so a derived fixture can clear it in its
    // constructor.
    bool open_on_setup_ = true;
};

constexpr uint32_t NONE = ANIM_NDISP_NONE;

// One sequence over one table: each step's result and, where given, the
// rows after it.
TEST_F(NdispTest, PutChecksSetsAndDeleteFindsStoredNames) {
    // The steps depend on each other: each starts from the rows the earlier ones left, so
    // inserting or moving one changes what the later ones must expect.
    struct Step {
        const char* what;
        char op; // 'p' put, 'd' delete
        const char* domain;
        const char* name;
        uint32_t number;
        // 0 only compares with the stored row, 1 adds or updates it. Not used by deletes.
        int write;
        int result;
        // An empty list is a real expectation, that of a table without live rows. Only {"-"} skips
        // the comparison.
        Strings rows; // checked unless {"-"}
    } const steps[] = {
        {"check a missing row", 'p', "USER", "main", 7, 0, -1, {}},
        {"check a missing row without number", 'p', "USER", "main", NONE, 0, -1, {}},
        {"no number makes no row", 'p', "USER", "main", NONE, 1, -1, {}},
        {"add", 'p', "USER", "main", 7, 1, 0, {"USER/MAIN.G/7"}},
        {"check the number", 'p', "USER", "main", 7, 0, 0, {"-"}},
        {"check the stored name", 'p', "USER", "MAIN.G", 7, 0, 0, {"-"}},
        {"check another number", 'p', "USER", "Main", 9, 0, -1, {"-"}},
        {"check a row without number", 'p', "USER", "main", NONE, 0, 0, {"-"}},
        {"another domain has no row", 'p', "SHARED", "main", 7, 0, -1, {"-"}},
        {"update", 'p', "USER", "main", 9, 1, 0, {"USER/MAIN.G/9"}},
        {"write without number keeps the row", 'p', "USER", "main", NONE, 1, 0, {"USER/MAIN.G/9"}},
        {"same name, other domain",
         'p',
         "SHARED",
         "main",
         4294967294u,
         1,
         0,
         {"SHARED/MAIN.G/4294967294", "USER/MAIN.G/9"}},
        {"a point: no extension",
         'p',
         "USER",
         "tank.gl",
         3,
         1,
         0,
         {"SHARED/MAIN.G/4294967294", "USER/MAIN.G/9", "USER/TANK.GL/3"}},
        {"a name is not a prefix", 'p', "USER", "TANK", 3, 0, -1, {"-"}},
        {"delete adds no extension", 'd', "USER", "main", 0, 0, -1, {"-"}},
        {"a domain in lower case is another", 'd', "user", "main.g", 0, 0, -1, {"-"}},
        {"delete", 'd', "USER", "main.g", 0, 0, 0, {"SHARED/MAIN.G/4294967294", "USER/TANK.GL/3"}},
        {"delete again", 'd', "USER", "main.g", 0, 0, -1, {"-"}},
        {"check after delete", 'p', "USER", "main", NONE, 0, -1, {"-"}},
        {"re-add re-uses the row",
         'p',
         "USER",
         "main",
         5,
         1,
         0,
         {"SHARED/MAIN.G/4294967294", "USER/MAIN.G/5", "USER/TANK.GL/3"}},
        {"empty name", 'p', "USER", "", 5, 1, -1, {"-"}},
        {"null name", 'd', "USER", nullptr, 0, 0, -1, {"-"}},
        {"domain longer than its column", 'p', "LONGDOMAIN", "main", 5, 1, -1, {"-"}},
        {"name longer than its column",
         'p',
         "USER",
         "a123456789b123456789c123456789d123456789e123456789f123456789g1",
         5,
         1,
         -1,
         {"SHARED/MAIN.G/4294967294", "USER/MAIN.G/5", "USER/TANK.GL/3"}},
    };
    for (const Step& s : steps) {
        int r = s.op == 'p' ? anim_ndisp_put(s.domain, s.name, s.number, s.write)
                            : anim_ndisp_delete(s.domain, s.name);
        EXPECT_EQ(r, s.result) << s.what;
        if (s.rows != Strings{"-"}) {
            EXPECT_EQ(rows(), s.rows) << s.what;
        }
    }
    // A name that just fits (61 characters and ".G").
    std::string fits(61, 'N');
    // 61 + 2 = 63 characters are accepted. The refused name in the steps has 62, which makes 64
    // with the extension, so the two together fix the limit from both sides.
    EXPECT_EQ(anim_ndisp_put("USER", fits.c_str(), 1, 1), 0);
    // Checking with the same long name must find the row, so the name cannot have been cut on the
    // way in.
    EXPECT_EQ(anim_ndisp_put("USER", fits.c_str(), 1, 0), 0);
    // Closed: every operation fails, a second close is harmless.
    EXPECT_EQ(anim_ndisp_close(), 0);
    EXPECT_EQ(anim_ndisp_close(), 0);
    // This row is still in the file with number 3, so the -1 here and below comes from the closed
    // module and not from a missing row.
    EXPECT_EQ(anim_ndisp_put("USER", "tank.gl", 3, 0), -1);
    EXPECT_EQ(anim_ndisp_delete("USER", "tank.gl"), -1);
}

TEST_F(NdispTest, OpenTwiceAndReopenKeepsRows) {
    ASSERT_EQ(anim_ndisp_put("USER", "main", 7, 1), 0);
    // The directory does not exist and creation is off, yet the result is 0: the arguments play no
    // part while a table is open.
    EXPECT_EQ(anim_ndisp_open(NDISP_ROOT, "/nonexistent", 0), 0); // already open
    ASSERT_EQ(anim_ndisp_close(), 0);
    // Creation is off, so this succeeds only if the file from the first session is found.
    ASSERT_EQ(anim_ndisp_open(NDISP_ROOT, dir_.c_str(), 0), 0);
    EXPECT_EQ(anim_ndisp_put("USER", "main", 7, 0), 0);
}

class NdispOpenTest : public NdispTest {
protected:
    // These tests open the module themselves with roots of their own, and a table opened in SetUp
    // would make each of those opens return 0 at once.
    NdispOpenTest() { open_on_setup_ = false; }
};

// Roots whose ac/ndisp.ac is missing or does not describe the table, and a
// missing table without creation: -1, nothing left open.
TEST_F(NdispOpenTest, RefusesWhatIsNotTheTable) {
    const std::string good = test_read_file(NDISP_ROOT "/ac/ndisp.ac");
    ASSERT_FALSE(good.empty());
    // Changes the first occurrence only. The expectation guards the cases: if the shipped file is
    // reworded and the text is no longer found, the test fails instead of quietly running with an
    // unchanged file.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string ac; // "" for no file
        int create;
        int result;
    } const cases[] = {
        {"no ndisp.ac", "", 1, -1},
        {"first CT not ndisp", replaced("ct \"ndisp\"", "ct \"other\""), 1, -1},
        {"CT named in another case", replaced("ct \"ndisp\"", "ct \"NDisp\""), 1, 0},
        {"no DISPID", replaced("field \"DISPID\"", "field \"DISPNO\""), 1, -1},
        {"no domain", replaced("    domain \"DOMAIN\", 8\n", ""), 1, -1},
        {"a parse error", replaced("end", "ct"), 1, -1},
        {"no table, no creation", good, 0, -1},
        {"the shipped file", good, 1, 0},
    };
    for (const Case& c : cases) {
        // New directories for each case, so a table created by one case cannot make the case
        // without creation succeed.
        TestTempDir root("ndisproot"), app("ndispapp");
        if (!c.ac.empty()) {
            ASSERT_EQ(mkdir((root.path() + "/ac").c_str(), 0777), 0);
            ASSERT_TRUE(test_write_file(root.path() + "/ac/ndisp.ac", c.ac));
        }
        EXPECT_EQ(anim_ndisp_open(root.path().c_str(), app.path().c_str(), c.create), c.result)
            << c.what;
        // After a failure the module is closed: puts fail, an open retries.
        EXPECT_EQ(anim_ndisp_put("USER", "main", 1, 1), c.result) << c.what;
        anim_ndisp_close();
    }
}

// Another program holding the table's lock: put and delete fail and change
// nothing.
TEST_F(NdispTest, LockedTableFails) {
    ASSERT_EQ(anim_ndisp_put("USER", "main", 7, 1), 0);
    // A second handle in the same process plays the other program.
    DbfData* other = dbf_open((dir_ + "/ndisp.cdb").c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(dbf_lock_file(other), 0);
    // Without this the calls below would wait for a lock that is only released further down in
    // this same thread.
    dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    // Returns the earlier setting, which is put back once the expected errors are over.
    int quiet = cdb_kit_quiet(1);
    EXPECT_EQ(anim_ndisp_put("USER", "main", 9, 1), -1);
    EXPECT_EQ(anim_ndisp_put("USER", "tank", 1, 1), -1);
    EXPECT_EQ(anim_ndisp_delete("USER", "main.g"), -1);
    cdb_kit_quiet(quiet);
    dbf_kit_set(DBF_SW_LOCK_WAIT, 1);
    dbf_unlock(other);
    dbf_close(other);
    EXPECT_EQ(rows(), Strings{"USER/MAIN.G/7"});
    // The module must stay usable after the refusals, without being opened again.
    EXPECT_EQ(anim_ndisp_put("USER", "main", 9, 1), 0);
}

// Every failing write, sync or cut of an update, an addition and a delete:
// reported as -1, and the table holds its old rows or, when the failure
// came after everything was written, the new ones.
TEST_F(NdispTest, WritesUnderFaultsReportFailureAndKeepTheTable) {
    ASSERT_EQ(anim_ndisp_put("USER", "main", 7, 1), 0);
    ASSERT_EQ(anim_ndisp_put("SHARED", "main", 8, 1), 0);
    // Closed before the two files are copied, so the copies show the finished table.
    ASSERT_EQ(anim_ndisp_close(), 0);
    const std::string data = dir_ + "/ndisp.cdb", index = dir_ + "/ndisp.mdx";
    const std::string old_data = test_read_file(data), old_index = test_read_file(index);
    // In the sorted order that rows() returns.
    const Strings old_rows = {"SHARED/MAIN.G/8", "USER/MAIN.G/7"};
    struct Case {
        const char* what;
        std::function<int()> run;
        Strings rows;
    } const cases[] = {
        {"update",
         [] { return anim_ndisp_put("USER", "main", 9, 1); },
         {"SHARED/MAIN.G/8", "USER/MAIN.G/9"}},
        {"add",
         [] { return anim_ndisp_put("USER", "tank", 3, 1); },
         {"SHARED/MAIN.G/8", "USER/MAIN.G/7", "USER/TANK.G/3"}},
        {"delete", [] { return anim_ndisp_delete("USER", "main.g"); }, {"SHARED/MAIN.G/8"}},
    };
    int quiet = cdb_kit_quiet(1);
    for (const Case& c : cases) {
        // The first function restores the start, the second runs the operation and says whether it
        // succeeded, the third judges the files after run n.
        long points = test_each_fault(
            OSL_FAULT_ALL,
            [&] {
                // Needed before the files are replaced: the open below would otherwise keep the
                // table of the previous run.
                anim_ndisp_close();
                ASSERT_TRUE(test_write_file(data, old_data));
                // Data and index are restored as a pair, since a failed run may have changed
                // either one.
                ASSERT_TRUE(test_write_file(index, old_index));
                ASSERT_EQ(anim_ndisp_open(NDISP_ROOT, dir_.c_str(), 0), 0);
            },
            [&] { return c.run() == 0; },
            [&](long n, bool ok) {
                anim_ndisp_close();
                Strings now = rows();
                if (ok) {
                    EXPECT_EQ(now, c.rows) << c.what << " " << n;
                } else {
                    // For a failed update only 7 or 9 is allowed for USER/MAIN.G, with the SHARED
                    // row intact. Any other list means a partial write.
                    EXPECT_TRUE(now == old_rows || now == c.rows)
                        << c.what << ": failure " << n << " left the table half written";
                }
            });
        // Keeps a case from passing without a single fault point having been counted.
        EXPECT_GT(points, 0) << c.what;
    }
    cdb_kit_quiet(quiet);
}

} // namespace
