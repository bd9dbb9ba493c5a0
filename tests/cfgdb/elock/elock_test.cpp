// Tests of the edit lock, within one process and between processes.  Other
// programs are child processes forked before this process opens anything;
// each runs single-letter commands sent through a pipe and answers with the
// result code.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/msg.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/elock.h"
#include "platform/dbf/dbf.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Another program working on the application.
class Peer {
public:
    explicit Peer(const std::string& dir) {
        int to[2], from[2];
        if (pipe(to) != 0 || pipe(from) != 0)
            abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(to[1]);
            close(from[0]);
            serve(dir, to[0], from[1]);
            _exit(0);
        }
        close(to[0]);
        close(from[1]);
        out_ = to[1];
        in_ = from[0];
    }
    ~Peer() {
        if (pid_ > 0)
            kill_now();
    }
    // Runs one command: o open, s lock_shared, u unlock_shared, x exclusive
    // (skip-own), X exclusive, e unlock_exclusive, t state, c close.
    int run(char cmd) {
        if (write(out_, &cmd, 1) != 1)
            return -999;
        int r = -999;
        if (read(in_, &r, sizeof r) != (ssize_t)sizeof r)
            return -999;
        return r;
    }
    void kill_now() {
        kill(pid_, SIGKILL);
        int st;
        waitpid(pid_, &st, 0);
        close(out_);
        close(in_);
        pid_ = -1;
    }

private:
    static void serve(const std::string& dir, int in, int out) {
        char cmd;
        while (read(in, &cmd, 1) == 1) {
            int r = -998;
            switch (cmd) {
            case 'o':
                r = elock_open(dir.c_str());
                break;
            case 's':
                r = elock_lock_shared();
                break;
            case 'u':
                r = elock_unlock_shared();
                break;
            case 'x':
                r = elock_lock_exclusive(1);
                break;
            case 'X':
                r = elock_lock_exclusive(0);
                break;
            case 'e':
                r = elock_unlock_exclusive();
                break;
            case 't':
                r = elock_state();
                break;
            case 'c':
                elock_close();
                r = 0;
                break;
            }
            if (write(out, &r, sizeof r) != (ssize_t)sizeof r)
                break;
        }
    }
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
};

class ElockTest : public ::testing::Test {
protected:
    void SetUp() override { testhost_reset(); }
    void TearDown() override { elock_close(); }
    std::string file(const char* ext) const { return tmp_.file(std::string("qvcmlock.") + ext); }
    // LOCKNUM of each row ("-" for a row with the delete mark).
    std::string rows() {
        DbfData* d = dbf_open(file("cdb").c_str());
        if (!d)
            return "<none>";
        std::string out;
        int n = dbf_reccount(d);
        for (int r = 1; r <= n; r++) {
            dbf_go(d, r);
            std::string v = dbf_deleted(d) ? "-" : dbf_field_text(d, 1);
            while (!v.empty() && v.back() == ' ')
                v.pop_back();
            out += (r > 1 ? "," : "") + v;
        }
        dbf_close(d);
        return out;
    }
    TestTempDir tmp_{"elocktest"};
    std::string dir_ = tmp_.path();
};

TEST_F(ElockTest, KilledHolderIsRemovedByTheNextExclusiveRequest) {
    Peer second(dir_);
    ASSERT_EQ(elock_open(dir_.c_str()), 0);
    ASSERT_EQ(elock_lock_shared(), 0);
    ASSERT_EQ(second.run('o'), 0);
    ASSERT_EQ(second.run('s'), 0);
    EXPECT_TRUE(exists(file("1")));
    EXPECT_TRUE(exists(file("2")));
    EXPECT_EQ(rows(), "1,2");
    EXPECT_EQ(elock_lock_exclusive(1), ELOCK_E_PARTIAL);
    EXPECT_EQ(elock_state(), ELOCK_ST_HOLDER | ELOCK_ST_PARTIAL);

    second.kill_now();
    EXPECT_EQ(elock_lock_exclusive(1), 0);
    EXPECT_EQ(rows(), "1,-");
    EXPECT_FALSE(exists(file("2")));
    EXPECT_TRUE(exists(file("1")));
    EXPECT_EQ(elock_state(), ELOCK_ST_EXCL | ELOCK_ST_HOLDER);
    EXPECT_EQ(elock_unlock_exclusive(), 0);

    // Closing withdraws the own registration.
    elock_close();
    EXPECT_EQ(rows(), "-,-");
    EXPECT_FALSE(exists(file("1")));
}

// The holder file removed is the one that was tested (the row's record
// number), never the one its LOCKNUM value names.
TEST_F(ElockTest, StaleStepRemovesTheTestedHolderFile) {
    Peer first(dir_), second(dir_);
    ASSERT_EQ(first.run('o'), 0);
    ASSERT_EQ(first.run('s'), 0);
    ASSERT_EQ(second.run('o'), 0);
    ASSERT_EQ(second.run('s'), 0);
    first.kill_now();
    {
        DbfData* d = dbf_open(file("cdb").c_str());
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(dbf_go(d, 1), 0);
        dbf_field_assign(d, 1, "2"); // names the live holder's number
        ASSERT_EQ(dbf_write(d, 0), 0);
        dbf_close(d);
    }
    ASSERT_EQ(elock_open(dir_.c_str()), 0);
    EXPECT_EQ(elock_lock_exclusive(0), ELOCK_E_PARTIAL); // the second still lives
    EXPECT_FALSE(exists(file("1")));
    EXPECT_TRUE(exists(file("2")));
    EXPECT_EQ(rows(), "-,2");

    // A program that released its registration and then died leaves a row
    // "0": its holder file goes too.
    ASSERT_EQ(second.run('u'), 0);
    second.kill_now();
    EXPECT_EQ(elock_lock_exclusive(0), 0);
    EXPECT_FALSE(exists(file("2")));
    EXPECT_EQ(rows(), "-,-");
}

TEST_F(ElockTest, ReleasedHolderDoesNotBlockAndExclusiveBlocksOthers) {
    Peer other(dir_);
    ASSERT_EQ(other.run('o'), 0);
    ASSERT_EQ(other.run('s'), 0);
    ASSERT_EQ(other.run('u'), 0); // released: LOCKNUM "0", holder file kept
    ASSERT_EQ(elock_open(dir_.c_str()), 0);
    EXPECT_EQ(rows(), "0");
    EXPECT_EQ(elock_lock_exclusive(0), 0);
    EXPECT_EQ(rows(), "0"); // the live program's row stays
    // While this program holds the exclusive lock the other is refused.
    EXPECT_EQ(other.run('s'), ELOCK_E_BUSY);
    EXPECT_EQ(other.run('X'), ELOCK_E_BUSY);
    EXPECT_EQ(other.run('t'), ELOCK_ST_BUSY);
    // Nesting.
    EXPECT_EQ(elock_lock_exclusive(0), 0);
    EXPECT_EQ(elock_unlock_exclusive(), 0);
    EXPECT_EQ(other.run('s'), ELOCK_E_BUSY);
    EXPECT_EQ(elock_unlock_exclusive(), 0);
    EXPECT_EQ(other.run('s'), 0); // registers again in its own row
    EXPECT_EQ(rows(), "1");
    EXPECT_EQ(elock_state(), ELOCK_ST_PARTIAL);
    EXPECT_EQ(other.run('c'), 0);
    EXPECT_EQ(rows(), "-");
    EXPECT_EQ(elock_state(), 0);
}

TEST_F(ElockTest, NestingAndStatesInOneProgram) {
    EXPECT_EQ(elock_lock_shared(), ELOCK_E_GEN); // not open
    EXPECT_EQ(elock_lock_exclusive(1), ELOCK_E_GEN);
    EXPECT_EQ(elock_app_dir(), nullptr);
    ASSERT_EQ(elock_open(dir_.c_str()), 0);
    EXPECT_EQ(elock_open(dir_.c_str()), ELOCK_E_GEN);
    EXPECT_STREQ(elock_app_dir(), dir_.c_str());
    EXPECT_EQ(elock_state(), 0);
    EXPECT_EQ(elock_lock_shared(), 0);
    EXPECT_EQ(elock_lock_shared(), 0);
    EXPECT_EQ(elock_state(), ELOCK_ST_HOLDER | ELOCK_ST_PARTIAL);
    EXPECT_EQ(elock_lock_exclusive(0), ELOCK_E_PARTIAL);
    EXPECT_EQ(elock_unlock_shared(), 1);
    EXPECT_EQ(elock_unlock_shared(), 0);
    EXPECT_EQ(rows(), "0");
    EXPECT_EQ(elock_unlock_shared(), 0); // not registered: nothing
    EXPECT_EQ(elock_lock_exclusive(0), 0);
    EXPECT_EQ(elock_lock_shared(), ELOCK_E_BUSY); // no registration while exclusive
    elock_release_all();
    EXPECT_EQ(elock_state(), 0);
    // Registering again re-uses the own row and holder file.
    EXPECT_EQ(elock_lock_shared(), 0);
    EXPECT_EQ(rows(), "1");
    EXPECT_EQ(elock_lock_exclusive(1), 0);
    elock_release_all();
    EXPECT_EQ(elock_state(), 0);
}

TEST_F(ElockTest, StaleRowWithoutHolderFileAndDamagedLockTable) {
    // A damaged lock table (not a data file) is replaced by elock_open.
    FILE* f = fopen(file("cdb").c_str(), "wb");
    fputs("garbage garbage garbage garbage", f);
    fclose(f);
    ASSERT_EQ(elock_open(dir_.c_str()), 0);
    ASSERT_EQ(elock_lock_shared(), 0);
    EXPECT_EQ(rows(), "1");
    elock_close();
    // A row whose holder file is missing is stale.
    Peer other(dir_);
    ASSERT_EQ(other.run('o'), 0);
    ASSERT_EQ(other.run('s'), 0);
    other.kill_now();
    ASSERT_EQ(unlink(file("1").c_str()), 0);
    ASSERT_EQ(elock_open(dir_.c_str()), 0);
    EXPECT_EQ(elock_state(), 0); // the trial removed the stale row
    EXPECT_EQ(rows(), "-");
}

TEST_F(ElockTest, HolderNumbersEndAt999) {
    {
        DbfFieldDef def = {"LOCKNUM", 'C', 6, 0};
        DbfData* d = dbf_create(file("cdb").c_str(), &def, 1);
        ASSERT_NE(d, nullptr);
        for (int i = 1; i <= 999; i++) {
            dbf_append_start(d);
            dbf_blank(d);
            dbf_field_assign(d, 1, "0");
            ASSERT_EQ(dbf_append(d), 0);
        }
        dbf_close(d);
    }
    ASSERT_EQ(elock_open(dir_.c_str()), 0);
    EXPECT_EQ(elock_lock_shared(), ELOCK_E_BADNUM);
    EXPECT_EQ(elock_state(), 0); // the rows of "0" with no holder files are stale
    std::string r = rows();
    EXPECT_EQ(r.substr(r.size() - 2), ",-"); // row 1000 carries the delete mark
    EXPECT_FALSE(exists(file("1000")));
    // The freed rows are re-used now.
    EXPECT_EQ(elock_lock_shared(), 0);
    EXPECT_TRUE(exists(file("1")));
}

TEST_F(ElockTest, LockFilesAndErrorTexts) {
    int code = 0;
    EXPECT_EQ(elock_open_file(dir_.c_str(), 1000, 1, &code), nullptr);
    EXPECT_EQ(code, ELOCK_E_BADNUM);
    EXPECT_EQ(elock_open_file(dir_.c_str(), 5, 0, &code), nullptr);
    EXPECT_EQ(code, ELOCK_E_MISSING);
    DbfData* h = elock_open_holder(dir_.c_str(), 5, 1, &code);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(elock_open_holder(dir_.c_str(), 5, 0, &code), nullptr);
    EXPECT_EQ(code, ELOCK_E_BUSY);
    dbf_close(h);
    FILE* f = fopen(file("6").c_str(), "wb");
    fputs("x", f);
    fclose(f);
    EXPECT_EQ(elock_open_file(dir_.c_str(), 6, 0, &code), nullptr);
    EXPECT_EQ(code, ELOCK_E_MISSING); // damaged: removed
    EXPECT_FALSE(exists(file("6")));
    elock_remove_holder(dir_.c_str(), 5);
    EXPECT_FALSE(exists(file("5")));

    msg_set_root(QV_SOURCE_DIR "/data");
    struct {
        int code;
        const char* key;
    } const cases[] = {
        {-1, "elock_e_gen"},     {-2, "elock_e_badnum"}, {-3, "elock_e_create"},
        {-4, "elock_e_excl"},    {-5, "elock_e_gen"},    {-6, "elock_e_open"},
        {-7, "elock_e_partial"}, {-8, "elock_e_schema"}, {-9, "elock_e_gen"},
        {-42, "elock_e_gen"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.code);
        const char* text = elock_error_text(c.code);
        EXPECT_STREQ(text, msg_lookup(c.key));
        EXPECT_STRNE(text, c.key); // the catalogue has a text
    }
}

TEST_F(ElockTest, LockTableWithoutLockNum) {
    DbfFieldDef def = {"OTHER", 'C', 6, 0};
    dbf_close(dbf_create(file("cdb").c_str(), &def, 1));
    ASSERT_EQ(elock_open(dir_.c_str()), 0);
    EXPECT_EQ(elock_lock_shared(), ELOCK_E_SCHEMA);
    EXPECT_EQ(elock_lock_exclusive(1), ELOCK_E_SCHEMA);
}

} // namespace
