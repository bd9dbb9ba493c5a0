// Statements on a full disk: a table on a small tmpfs (mounted when the
// test runs as root and may mount one; skipped otherwise) is filled by
// INSERTs until the disk is full.  Every failed statement reports the
// cause (never "Success") and leaves the table as it was: each INSERT
// whole or not at all, every tag equal to the data, an UPDATE that cannot
// be journaled leaves the files byte-identical.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/svtext.h"
#include "tests/support/mdx_check.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace {

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (getuid() != 0)
            GTEST_SKIP() << "not root: no tmpfs can be mounted for the full-disk test";
        dir_ = tmp_.file("mnt");
        ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
        if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=384k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs (" << strerror(errno) << ")";
        mounted_ = true;
        sv_kit_init(1);
    }
    void TearDown() override {
        if (s_)
            sv_close(s_);
        s_ = nullptr;
        while (sv_databases())
            sv_close(sv_databases()->sessions->session);
        sv_kit_init(-1);
        sv_reset_slots();
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    void open() {
        if (!s_)
            s_ = sv_open_catalogue(dir_.c_str(), "test");
        ASSERT_NE(s_, nullptr);
    }
    void close() {
        if (s_)
            sv_close(s_);
        s_ = nullptr;
    }
    // Runs a statement: 0 or the current error.
    int run(const std::string& text, const std::vector<std::string>& params = {}) {
        open();
        SqlCursor* c = svtext::prepare(s_, text.c_str(), params);
        if (!c)
            return sv_error() ? sv_error() : -1;
        int rc = svtext::exec(c) == 0 ? 0 : sv_error();
        kit_ = sv_saved_kit_error();
        sv_close_cursor(c);
        return rc;
    }
    std::string file(const char* name) const { return dir_ + "/" + name; }
    // The table is sound and holds the rows 1..n in record order.
    std::string consistent(long n) {
        close();
        std::string e = mdxcheck::check_table(file("T.cdb"), file("T.mdx"),
                                              [](DbfData* d) { return !dbf_deleted(d); });
        if (!e.empty())
            return e;
        DbfData* d = dbf_open(file("T.cdb").c_str());
        if (!d)
            return "cannot open T.cdb";
        long count = dbf_reccount(d);
        for (int32_t r = 1; e.empty() && r <= count; r++)
            if (dbf_go(d, r) != 0 || (long)dbf_field_double(d, 1) != r)
                e = "row " + std::to_string(r) + " out of order";
        dbf_close(d);
        if (e.empty() && count != n)
            e = std::to_string(count) + " rows, " + std::to_string(n) + " inserted";
        if (e.empty() && access(file("T.cdb.jnl").c_str(), F_OK) == 0)
            e = "a journal stays";
        return e;
    }

    TestTempDir tmp_{"fulldisk"};
    std::string dir_;
    bool mounted_ = false;
    SqlSession* s_ = nullptr;
    int kit_ = 0; // the kit error of the last statement
};

TEST_F(FullDisk, FailedStatementsReportTheCauseAndLeaveTheTableWhole) {
    ASSERT_EQ(run("CREATE TABLE T (ID INTEGER, NAME CHAR(60))"), 0);
    ASSERT_EQ(run("CREATE INDEX T_ID ON T (ID)"), 0);
    ASSERT_EQ(run("CREATE INDEX T_NAME ON T (NAME)"), 0);
    long n = 0;
    int failures = 0;
    // Fill the disk; then go on failing (and, as journals come and go,
    // sometimes succeeding), checking the table after every failure.
    for (long i = 0; i < 20000 && failures < 12; i++) {
        std::string name = "name" + std::to_string((n + 1) * 7919 % 100003);
        int rc = run("INSERT INTO T (ID, NAME) VALUES (?, ?)", {std::to_string(n + 1), name});
        if (rc == 0) {
            n++;
            continue;
        }
        failures++;
        EXPECT_EQ(kit_, DBF_E_WRITE) << "failure " << failures << " (" << rc << ")";
        ASSERT_EQ(consistent(n), "") << "after failure " << failures << " at row " << n + 1;
    }
    ASSERT_GT(failures, 0) << "the disk never filled";
    ASSERT_GT(n, 100);
    // An UPDATE of every row cannot be journaled: it fails, and the files
    // are byte-identical.
    close();
    std::string cdb = test_read_file(file("T.cdb")), mdx = test_read_file(file("T.mdx"));
    EXPECT_NE(run("UPDATE T SET NAME = ?", {"everyone"}), 0);
    close();
    EXPECT_TRUE(test_read_file(file("T.cdb")) == cdb);
    EXPECT_TRUE(test_read_file(file("T.mdx")) == mdx);
    EXPECT_EQ(consistent(n), "");
    // The text names the file and the cause.
    TestRunResult r =
        test_run_program({test_build_path("tools/sqlsh"), dir_,
                          "INSERT INTO T (ID, NAME) VALUES (?, ?)", std::to_string(n + 1), "last"},
                         TestRunOptions{"", true, {}});
    if (r.exit_code == 0) {
        n++; // a journal's space was free again
    } else {
        EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Success"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(dir_ + "/T."), std::string::npos) << r.out;
    }
    EXPECT_EQ(consistent(n), "");
}

} // namespace
