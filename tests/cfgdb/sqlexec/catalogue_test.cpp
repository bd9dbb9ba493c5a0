// A table's open and close marks in the catalogue under failing writes, and
// the texts of the errors met while opening tables: every failure is
// reported, the catalogue keeps its old bytes or gets the new ones whole,
// and an error text names the file and the cause.
#include <functional>
#include <map>

#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"
#include "tests/support/fault.h"

namespace {

class SqlCatalogue : public SqlDir {
protected:
    void SetUp() override {
        ok("CREATE TABLE T (A INTEGER, NAME CHAR(8))");
        ok("CREATE INDEX T_A ON T (A)");
        ok("INSERT INTO T (A, NAME) VALUES (?, ?)", {"1", "ONE"});
        close();
        for (const std::string& f : files_)
            old_[f] = test_read_file(path(f));
    }
    void TearDown() override {
        if (c_)
            sv_close_cursor(c_);
        c_ = nullptr;
        SqlDir::TearDown();
    }
    // Every file as it was after SetUp, the engine open again.
    void fresh() {
        if (c_)
            sv_close_cursor(c_);
        c_ = nullptr;
        close();
        for (const std::string& f : files_)
            ASSERT_TRUE(test_write_file(path(f), old_[f]));
        open();
    }
    // The catalogue's bytes but its change counter (header bytes 16-19),
    // which every write session of the kit bumps before its first change,
    // one that fails after it too.
    static std::string without_counter(std::string bytes) {
        if (bytes.size() >= 20)
            bytes.replace(16, 4, 4, '\0');
        return bytes;
    }
    std::string catalogue_bytes() { return without_counter(test_read_file(path("sys_file.cdb"))); }
    // The text a caller shows for the current error (as sqlsh does).
    static std::string error_text() {
        const char* t = sv_report_error(nullptr, sv_error());
        return t ? t : "";
    }

    SqlCursor* c_ = nullptr;
    const std::vector<std::string> files_ = {"sys_file.cdb", "sys_file.mdx", "T.cdb", "T.mdx"};
    std::map<std::string, std::string> old_;
};

// Opening a table marks its catalogue row open ("T"); a failed mark fails
// the open with the catalogue named, and the row is either as before or
// marked.
TEST_F(SqlCatalogue, FailedOpenMarkFailsTheOpen) {
    fresh();
    c_ = svtext::prepare(s, "SELECT * FROM T");
    ASSERT_NE(c_, nullptr) << sv_error();
    const std::string marked = catalogue_bytes();
    ASSERT_NE(marked, without_counter(old_["sys_file.cdb"]));
    long points = test_each_fault(
        OSL_FAULT_ALL, [&] { fresh(); },
        [&] {
            c_ = svtext::prepare(s, "SELECT * FROM T");
            return c_ != nullptr;
        },
        [&](long n, bool ok) {
            std::string now = catalogue_bytes();
            EXPECT_TRUE(now == without_counter(old_["sys_file.cdb"]) || now == marked)
                << "failure " << n << " left the catalogue half written";
            if (ok)
                return;
            EXPECT_EQ(sv_error(), SQLERR_KIT) << "failure " << n;
            std::string text = error_text();
            EXPECT_NE(text.find(path("sys_file.cdb")), std::string::npos)
                << "failure " << n << ": " << text;
        });
    EXPECT_GE(points, 1);
}

// Closing a table saves its counters and marks its row closed ("F"); a
// failed save is the close's failure, and the table is closed all the same.
TEST_F(SqlCatalogue, FailedCloseMarkFailsTheClose) {
    fresh();
    c_ = svtext::prepare(s, "SELECT * FROM T");
    ASSERT_NE(c_, nullptr) << sv_error();
    const std::string marked = catalogue_bytes();
    ASSERT_EQ(sv_close_cursor(c_), 0);
    c_ = nullptr;
    const std::string closed = catalogue_bytes();
    long points = test_each_fault(
        OSL_FAULT_ALL,
        [&] {
            fresh();
            c_ = svtext::prepare(s, "SELECT * FROM T");
            ASSERT_NE(c_, nullptr) << sv_error();
        },
        [&] {
            int rc = sv_close_cursor(c_);
            c_ = nullptr;
            return rc == 0;
        },
        [&](long n, bool ok) {
            std::string now = catalogue_bytes();
            EXPECT_TRUE(now == marked || now == closed)
                << "failure " << n << " left the catalogue half written";
            EXPECT_EQ(s->database->tables, s->database->catalogue)
                << "failure " << n << ": the table stayed open";
            if (ok)
                return;
            EXPECT_EQ(sv_error(), SQLERR_KIT) << "failure " << n;
            EXPECT_NE(error_text().find(".cdb"), std::string::npos) << "failure " << n;
        });
    EXPECT_GE(points, 1);
}

// The last session's close reports a failed close of its tables.
TEST_F(SqlCatalogue, SessionCloseReportsAFailedTableClose) {
    fresh();
    c_ = svtext::prepare(s, "SELECT * FROM T");
    ASSERT_NE(c_, nullptr) << sv_error();
    c_ = nullptr; // closed by the session
    {
        TestFaultOff off;
        osl_fault_arm(OSL_FAULT_WRITE, 1);
        EXPECT_EQ(sv_close(s), -1);
    }
    s = nullptr;
    EXPECT_EQ(sv_error(), SQLERR_KIT);
    EXPECT_EQ(sv_databases(), nullptr) << "the database stays closed";
}

// The texts of errors met while opening a table or the catalogue: each
// names the file and the cause (or is the code's own text).
TEST_F(SqlCatalogue, ErrorTextsNameTheFileAndTheCause) {
    // The old bytes of a file with the record length (bytes 10, 11) wrong.
    auto bad_length = [](std::string b) {
        b[10] = static_cast<char>(b[10] + 1);
        return b;
    };
    auto keep = [](std::string b) { return b; };
    struct Case {
        const char* file;                             // file damaged ("" none)
        std::function<std::string(std::string)> make; // its new bytes from the old
        bool remove;                                  // the file removed instead
        const char* table;                            // table selected
        int code;                                     // current error
        const char* names; // text must hold this file's path (null: not checked)
        const char* cause; // and this cause
    } cases[] = {
        {"T.cdb", [](std::string) { return std::string("\x03\x7e\x0c"); }, false, "T", SQLERR_KIT,
         "T.cdb", "cannot be read (short or damaged)"},
        {"T.cdb", bad_length, false, "T", SQLERR_KIT, "T.cdb",
         "record length does not match the fields"},
        {"T.mdx", [](std::string) { return std::string("short"); }, false, "T", SQLERR_KIT, "T.mdx",
         "short header"},
        {"T.cdb", keep, true, "T", SQLERR_NODBFILE, nullptr, "dBASEIV file is missing."},
        {"T.mdx", keep, true, "T", SQLERR_NOIDXFILE, nullptr, "dBASEIV index file is missing."},
        {"T.cdb", keep, false, "NOPE", SQLERR_TBLNOTFOUND, nullptr, "Table does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.table);
        fresh();
        if (c.remove) {
            ASSERT_EQ(std::remove(path(c.file).c_str()), 0);
        } else {
            ASSERT_TRUE(test_write_file(path(c.file), c.make(old_[c.file])));
        }
        std::string text = std::string("SELECT * FROM ") + c.table;
        c_ = svtext::prepare(s, text.c_str());
        ASSERT_EQ(c_, nullptr);
        EXPECT_EQ(sv_error(), c.code);
        std::string message = error_text();
        if (c.names) {
            EXPECT_NE(message.find(path(c.names)), std::string::npos) << message;
        }
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
    }
}

// A damaged catalogue refuses the session with a text naming it.
TEST_F(SqlCatalogue, DamagedCatalogueTextNamesIt) {
    close();
    ASSERT_TRUE(test_write_file(path("sys_file.cdb"), "\x03\x7e"));
    s = sv_open_catalogue(dir.c_str(), "test");
    ASSERT_EQ(s, nullptr);
    std::string message = sv_message();
    EXPECT_NE(message.find(path("sys_file.cdb")), std::string::npos) << message;
    EXPECT_NE(message.find("cannot be read"), std::string::npos) << message;
}

} // namespace
