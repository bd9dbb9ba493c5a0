// Row statements under failing writes, syncs and cuts (fault injection):
// INSERT, UPDATE and DELETE on an indexed table report every failure, and
// the table's data and index files then hold their old bytes (or, at a
// failure after everything was written, the new ones complete).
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
        open();
        c_ = sqlprep::prepare(s, text.c_str(), params);
        ASSERT_NE(c_, nullptr) << text << ": " << sv_error();
    }
    bool exec() { return c_ != nullptr && sqlprep::exec(c_) == 0; }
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
                std::vector<std::string> files = now();
                if (ok) {
                    EXPECT_TRUE(files == clean) << n;
                    return;
                }
                EXPECT_TRUE(files == old_ || files == clean)
                    << text << ": failure " << n << " left the table half written";
                EXPECT_NE(sv_error(), 0) << "failure " << n << " without a current error";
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

} // namespace
