// Row statements under failing writes, syncs and cuts (fault injection):
// INSERT, UPDATE, DELETE, PURGE and PACK on an indexed table report every
// failure, and the table's data and index files then hold their old bytes
// (at the latest once the next open has played back the journal).
#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"

#include "tests/support/fault.h"

namespace {

class SqlFault : public SqlDir {
protected:
    void SetUp() override {
        ok("CREATE TABLE T (A INTEGER, NAME CHAR(8))");
        ok("CREATE INDEX T_A ON T (A)");
        ok("CREATE INDEX T_NAME ON T (NAME)");
        for (int v = 1; v <= 60; v++)
            ok("INSERT INTO T (A, NAME) VALUES (?, ?)",
               {std::to_string(v * 7 % 61), "N" + std::to_string(v)});
        ok("DELETE FROM T WHERE A > ?", {"50"}); // rows for PACK to remove
        close();
        for (const std::string& f : files_)
            old_.push_back(test_read_file(path(f)));
    }
    void TearDown() override {
        if (c_)
            sv_close_cursor(c_);
        sv_set_auto_flush(0);
        SqlDir::TearDown();
    }
    // The engine closed, the files as before, the engine open again with
    // the statement prepared (its table open).
    void fresh(const std::string& text, const std::vector<std::string>& params) {
        if (c_)
            sv_close_cursor(c_);
        c_ = nullptr;
        close();
        for (size_t i = 0; i < files_.size(); i++)
            ASSERT_TRUE(test_write_file(path(files_[i]), old_[i]));
        unlink(path("T.cdb.jnl").c_str());
        open();
        c_ = svtext::prepare(s, text.c_str(), params);
        ASSERT_NE(c_, nullptr) << text << ": " << sv_error();
    }
    bool exec() { return c_ != nullptr && svtext::exec(c_) == 0; }
    // The files once the engine is closed and the next open of the table
    // has played back a journal left behind.
    std::vector<std::string> recovered() {
        if (c_)
            sv_close_cursor(c_);
        c_ = nullptr;
        close();
        DbfData* d = dbf_open(path("T.cdb").c_str());
        EXPECT_NE(d, nullptr);
        if (d) {
            dbf_close(d);
        }
        EXPECT_FALSE(exists("T.cdb.jnl"));
        return now();
    }
    std::vector<std::string> now() {
        std::vector<std::string> v;
        for (const std::string& f : files_)
            v.push_back(test_read_file(path(f)));
        return v;
    }
    // Walks every failure point of the statement's execution; returns their
    // number.
    long walk(const std::string& text, const std::vector<std::string>& params) {
        fresh(text, params);
        EXPECT_TRUE(exec()) << text << ": " << sv_error();
        const std::vector<std::string> clean = now();
        EXPECT_NE(clean, old_);
        long points = test_each_fault(
            OSL_FAULT_ALL, [&] { fresh(text, params); }, [&] { return exec(); },
            [&](long n, bool ok) {
                if (ok) {
                    EXPECT_TRUE(now() == clean) << n;
                    EXPECT_FALSE(exists("T.cdb.jnl")) << n;
                    return;
                }
                EXPECT_NE(sv_error(), 0) << "failure " << n << " without a current error";
                EXPECT_TRUE(recovered() == old_)
                    << text << ": failure " << n << " left the table changed";
            });
        sv_close_cursor(c_);
        c_ = nullptr;
        return points;
    }

    SqlCursor* c_ = nullptr;
    const std::vector<std::string> files_ = {"T.cdb", "T.mdx"};
    std::vector<std::string> old_;
};

TEST_F(SqlFault, RowStatementsReportEveryFailureAndKeepTheTableWhole) {
    struct Case {
        const char* text;
        std::vector<std::string> params;
        int auto_flush;
    } cases[] = {
        {"INSERT INTO T (A, NAME) VALUES (?, ?)", {"1000", "NEW"}, 0},
        {"INSERT INTO T (A, NAME) VALUES (?, ?)", {"1000", "NEW"}, 1},
        {"UPDATE T SET NAME = ? WHERE A >= ?", {"UPD", "20"}, 0},
        {"UPDATE T SET A = ? WHERE NAME = ?", {"99", "N5"}, 1},
        {"DELETE FROM T WHERE A < ?", {"30"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.auto_flush ? " (auto-flush)" : ""));
        sv_set_auto_flush(c.auto_flush);
        // Records, the header and index blocks; with auto-flush the syncs too.
        EXPECT_GE(walk(c.text, c.params), c.auto_flush ? 5 : 2);
    }
}

TEST_F(SqlFault, PurgeAndPackAreWholeOrNothingUnderEveryFailure) {
    // Both statements close the table and open it again, which writes the
    // catalogue's open mark (an advisory write whose failure the engine
    // does not report): a failure there may be reported as success, with
    // the statement done whole.  Any other failure is reported, and the
    // table's files are as before.
    struct Case {
        const char* text;
        std::vector<std::string> params;
    } cases[] = {
        {"PURGE FROM T WHERE A < ?", {"30"}},
        {"PACK TABLE T", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fresh(c.text, c.params);
        ASSERT_TRUE(exec()) << sv_error();
        const std::vector<std::string> clean = now();
        EXPECT_NE(clean, old_);
        TestFaultOff off;
        long reported = 0, n = 1;
        for (;; n++) {
            fresh(c.text, c.params);
            osl_fault_arm(OSL_FAULT_ALL, n);
            bool ok = exec();
            bool fired = osl_fault_fired() != 0;
            osl_fault_arm(0, 0);
            if (!fired) {
                EXPECT_TRUE(ok);
                EXPECT_TRUE(now() == clean);
                break;
            }
            if (ok) {
                EXPECT_TRUE(now() == clean) << "failure " << n << " half done";
                continue;
            }
            reported++;
            EXPECT_NE(sv_error(), 0) << "failure " << n << " without a current error";
            EXPECT_TRUE(recovered() == old_) << "failure " << n << " left the table changed";
        }
        EXPECT_GE(reported, 4) << n << " failure points"; // journal, records, index, syncs
    }
}

} // namespace
