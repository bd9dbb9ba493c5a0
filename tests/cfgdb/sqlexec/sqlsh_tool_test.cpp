// Golden runs of the sqlsh tool: one statement per run on a database
// directory, each run a new process that opens and closes the engine.
#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"
#include "tests/support/run_program.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using SqlshTool = SqlDir;

TEST_F(SqlshTool, StatementsAcrossRuns) {
    std::string tool = test_build_path("tools/sqlsh");
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "the sqlsh tool is missing: " << tool;
    struct {
        std::vector<std::string> args; // statement, then parameters
        int exit_code;
        const char* out;
    } cases[] = {
        {{"CREATE TABLE XREF (XREFCTNAME CHAR(16), XREFNAME CHAR(8))"}, 0, "ok 0\n"},
        {{"CREATE INDEX XREFCT ON XREF (XREFCTNAME)"}, 0, "ok 0\n"},
        {{"INSERT INTO XREF VALUES (?, ?)", "PNT", "A"}, 0, "ok 1\n"},
        {{"INSERT INTO XREF VALUES (?, ?)", "O'NEIL", "B"}, 0, "ok 1\n"},
        {{"INSERT INTO XREF VALUES ('BAR', 'C')"}, 0, "ok 1\n"},
        {{"SELECT XREFCTNAME, XREFNAME FROM XREF ORDER BY XREFCTNAME"}, 0, "BAR|C\nO'NEIL|B\nPNT|A\n"},
        {{"DELETE FROM XREF WHERE XREFCTNAME = ?", "O'NEIL"}, 0, "ok 1\n"},
        {{"DELETE FROM XREF WHERE XREFCTNAME = ?", "O'NEIL"}, 1, ""},
        {{"PACK TABLE XREF"}, 0, "ok 0\n"},
        {{"SELECT * FROM XREF WHERE XREFCTNAME >= ?", "C"}, 0, "PNT|A\n"},
        {{"SELECT XREFNAME FROM XREF WHERE XREFCTNAME = ?", "NONE"}, 1, ""},
        {{"SELECT XREFNAME FROM NOPE"}, 1, ""},
        {{}, 2, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{tool};
        if (!c.args.empty())
            args.push_back(dir);
        args.insert(args.end(), c.args.begin(), c.args.end());
        TestRunResult r = test_run_program(args);
        std::string what = c.args.empty() ? "(no statement)" : c.args[0];
        EXPECT_EQ(r.exit_code, c.exit_code) << what;
        EXPECT_EQ(r.out, c.out) << what;
    }
    EXPECT_EQ(dump(path("XREF.cdb")), (std::vector<std::string>{"0|PNT|A", "0|BAR|C"}));
}

// A SELECT prints the columns of its list, in the list's order; "*" prints
// every column in the table's order.
TEST_F(SqlshTool, SelectPrintsItsListInItsOrder) {
    std::string tool = test_build_path("tools/sqlsh");
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "the sqlsh tool is missing: " << tool;
    auto run = [&](const std::string& statement) { return test_run_program({tool, dir, statement}); };
    ASSERT_EQ(run("CREATE TABLE P (NAME CHAR(8), QTY INTEGER, NOTE CHAR(10))").exit_code, 0);
    ASSERT_EQ(run("INSERT INTO P VALUES ('bolt', 12, 'steel')").exit_code, 0);
    ASSERT_EQ(run("INSERT INTO P VALUES ('nut', 7, 'brass')").exit_code, 0);
    struct {
        const char* statement;
        int exit_code;
        const char* out;
    } cases[] = {
        {"SELECT * FROM P", 0, "bolt|12|steel\nnut|7|brass\n"},
        {"SELECT NAME FROM P", 0, "bolt\nnut\n"},
        {"SELECT NOTE FROM P WHERE NAME = 'nut'", 0, "brass\n"},
        {"SELECT NOTE, NAME FROM P", 0, "steel|bolt\nbrass|nut\n"},
        {"SELECT QTY, NOTE, NAME FROM P", 0, "12|steel|bolt\n7|brass|nut\n"},
        {"SELECT P.QTY FROM P", 0, "12\n7\n"},
        {"SELECT NAME, NAME FROM P WHERE QTY = 7", 0, "nut|nut\n"},
        {"SELECT NOPE FROM P", 1, ""},
    };
    for (const auto& c : cases) {
        TestRunResult r = run(c.statement);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.statement << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.statement;
    }
}

// A table whose file the system refuses to open names the file, says it
// cannot be opened and gives the system's cause.
TEST_F(SqlshTool, AnOpenThatFailsGivesItsCause) {
    std::string tool = test_build_path("tools/sqlsh");
    if (access(tool.c_str(), X_OK) != 0 || access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "needs the sqlsh tool and strace";
    ASSERT_EQ(test_run_program({tool, dir, "CREATE TABLE T (A CHAR(8))"}).exit_code, 0);
    ASSERT_EQ(test_run_program({tool, dir, "INSERT INTO T VALUES ('x')"}).exit_code, 0);
    TestRunOptions traced;
    traced.env = {"ASAN_OPTIONS=detect_leaks=0"};
    struct {
        const char* error; // injected into every open of T.cdb
        const char* cause; // what the message must say after the file
    } cases[] = {
        {"ENOSPC", "No space left on device"},
        {"EACCES", "Permission denied"},
        {"EROFS", "Read-only file system"},
        {"EIO", "Input/output error"},
    };
    for (const auto& c : cases) {
        TestRunResult r = test_run_program(
            {"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", path("T.cdb"), "-e", "trace=openat", "-e",
             std::string("inject=openat:error=") + c.error, tool, dir, "SELECT A FROM T"},
            traced);
        ASSERT_TRUE(r.started) << r.err;
        EXPECT_NE(r.exit_code, 0) << c.error;
        EXPECT_NE(r.err.find(path("T.cdb") + " cannot be opened: " + c.cause), std::string::npos)
            << c.error << ": " << r.err;
    }
    EXPECT_EQ(test_run_program({tool, dir, "SELECT A FROM T"}).out, "x\n");
}

std::string file_bytes(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A table cut inside its records is damage: every SELECT, through an index
// or along the file, fails naming the file and saying it is cut.
TEST_F(SqlshTool, ACutTableFailsEverySelectNamingTheFile) {
    std::string tool = test_build_path("tools/sqlsh");
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "the sqlsh tool is missing: " << tool;
    auto run = [&](const std::string& statement) { return test_run_program({tool, dir, statement}); };
    ASSERT_EQ(run("CREATE TABLE C (NAME CHAR(8), QTY INTEGER)").exit_code, 0);
    ASSERT_EQ(run("CREATE INDEX CNAME ON C (NAME)").exit_code, 0);
    for (const char* n : {"a", "b", "c", "d"})
        ASSERT_EQ(run(std::string("INSERT INTO C VALUES ('") + n + "', 1)").exit_code, 0);
    std::string bytes = file_bytes(path("C.cdb"));
    {
        std::ofstream f(path("C.cdb"), std::ios::binary | std::ios::trunc);
        f << bytes.substr(0, bytes.size() - 20); // into the last record
    }
    for (const char* statement : {"SELECT * FROM C", "SELECT NAME FROM C ORDER BY NAME",
                                  "SELECT QTY FROM C WHERE NAME = 'a'", "DELETE FROM C WHERE NAME = 'b'"}) {
        TestRunResult r = run(statement);
        EXPECT_NE(r.exit_code, 0) << statement;
        EXPECT_EQ(r.out, "") << statement;
        EXPECT_NE(r.err.find(path("C.cdb")), std::string::npos) << statement << ": " << r.err;
        EXPECT_NE(r.err.find("cut"), std::string::npos) << statement << ": " << r.err;
    }
}

// Opening a table marks its catalogue row open as one change (the header's
// change counter, then the row).  A SELECT killed at the row write of its
// first mark, after the counter went, leaves, once the next open has played
// back what it left, the catalogue as it was; killed at any later row
// write, the table still reads back.
TEST_F(SqlshTool, AKilledOpenMarkLeavesTheCatalogueAsItWas) {
    std::string tool = test_build_path("tools/sqlsh");
    if (access(tool.c_str(), X_OK) != 0 || access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "needs the sqlsh tool and strace";
    ASSERT_EQ(test_run_program({tool, dir, "CREATE TABLE T (A CHAR(8))"}).exit_code, 0);
    ASSERT_EQ(test_run_program({tool, dir, "INSERT INTO T VALUES ('x')"}).exit_code, 0);
    const std::string saved = dir + ".saved";
    std::filesystem::remove_all(saved);
    std::filesystem::copy(dir, saved, std::filesystem::copy_options::recursive);
    const std::string before = file_bytes(path("sys_file.cdb"));
    TestRunOptions traced;
    traced.env = {"ASAN_OPTIONS=detect_leaks=0"};
    int killed = 0;
    for (int n = 1; n <= 12; n++) {
        std::filesystem::remove_all(dir);
        std::filesystem::copy(saved, dir, std::filesystem::copy_options::recursive);
        TestRunResult r = test_run_program(
            {"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", path("sys_file.cdb"), "-e",
             "trace=pwritev", "-e", "inject=pwritev:signal=SIGKILL:when=" + std::to_string(n), tool, dir,
             "SELECT A FROM T"},
            traced);
        ASSERT_TRUE(r.started) << r.err;
        if (r.out == "x\n" && r.exit_code == 0)
            break; // the run made fewer catalogue writes than n
        killed++;
        // The next open plays back what the killed run left.
        test_run_program({tool, dir, "SELECT A FROM NOPE"});
        if (n == 1) {
            EXPECT_TRUE(file_bytes(path("sys_file.cdb")) == before)
                << "a kill inside the mark kept part of it";
        }
        EXPECT_EQ(test_run_program({tool, dir, "SELECT A FROM T"}).out, "x\n") << "write #" << n;
    }
    EXPECT_GT(killed, 1);
    std::filesystem::remove_all(saved);
}

// A date text that the date picture does not read as a valid date is
// refused with the date error, and neither file of the table changes.
TEST_F(SqlshTool, InvalidDateTextsAreRefusedAndLeaveTheTable) {
    std::string tool = test_build_path("tools/sqlsh");
    if (access(tool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "build the sqlsh tool first: " << tool;
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {tool, dir});
        return test_run_program(args);
    };
    ASSERT_EQ(run({"CREATE TABLE EVT (NAME CHAR(8), WHEN DATE)"}).exit_code, 0);
    ASSERT_EQ(run({"CREATE INDEX EVTWHEN ON EVT (WHEN)"}).exit_code, 0);
    ASSERT_EQ(run({"INSERT INTO EVT VALUES ('A', '20240131')"}).out, "ok 1\n");
    ASSERT_EQ(run({"INSERT INTO EVT VALUES (?, ?)", "B", "20240229"}).out, "ok 1\n");
    std::string cdb = file_bytes(path("EVT.cdb")), mdx = file_bytes(path("EVT.mdx"));
    struct {
        std::vector<std::string> args; // statement, then parameters
    } refused[] = {
        {{"INSERT INTO EVT VALUES ('C', '2024-01-31')"}},
        {{"INSERT INTO EVT VALUES ('C', '20240132')"}},
        {{"INSERT INTO EVT VALUES (?, ?)", "C", "20230229"}},
        {{"INSERT INTO EVT VALUES ('C', '202401')"}},
        {{"UPDATE EVT SET WHEN = '20241301' WHERE NAME = 'A'"}},
        {{"UPDATE EVT SET WHEN = ? WHERE NAME = 'B'", "2024-02-28"}},
    };
    for (const auto& c : refused) {
        TestRunResult r = run(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_NE(r.err.find("error -1223"), std::string::npos) << c.args[0] << ": " << r.err;
    }
    EXPECT_TRUE(file_bytes(path("EVT.cdb")) == cdb) << "the data file changed";
    EXPECT_TRUE(file_bytes(path("EVT.mdx")) == mdx) << "the index file changed";
    EXPECT_EQ(dump(path("EVT.cdb")), (std::vector<std::string>{"0|A|20240131", "0|B|20240229"}));
}

} // namespace

// ENOSPC at the N-th write of an insert run (strace's fault injection):
// a run that exits 0 reported nothing and its row is there; a run whose
// close could not write (the statement said "ok") exits non-zero with the
// cause; the table holds its old rows or the new one as well.
TEST_F(SqlshTool, AWriteThatFailsAtAnyPointFailsTheRunWithItsCause) {
#if defined(__SANITIZE_ADDRESS__)
#define QV_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_SANITIZED_BUILD 1
#endif
#endif
#ifdef QV_SANITIZED_BUILD
    // The sanitizers probe memory by writing to a pipe of their own: an
    // injected failure of that write stops the program inside the
    // sanitizer, before our code runs.  The plain build runs the table.
    GTEST_SKIP() << "write faults cannot be injected into a sanitizer build";
#endif
    std::string tool = test_build_path("tools/sqlsh");
    if (access(tool.c_str(), X_OK) != 0 || access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "needs the sqlsh tool and strace";
    ASSERT_EQ(test_run_program({tool, dir, "CREATE TABLE T (A CHAR(8))"}).exit_code, 0);
    ASSERT_EQ(test_run_program({tool, dir, "INSERT INTO T VALUES ('x')"}).exit_code, 0);
    const std::string saved = dir + ".saved";
    std::filesystem::copy(dir, saved, std::filesystem::copy_options::recursive);
    TestRunOptions traced;
    traced.env = {"ASAN_OPTIONS=detect_leaks=0"};
    int close_failures = 0, n = 1;
    for (; n <= 60; n++) {
        std::filesystem::remove_all(dir);
        std::filesystem::copy(saved, dir, std::filesystem::copy_options::recursive);
        TestRunResult r = test_run_program(
            {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=write,pwrite64", "-e",
             "inject=write,pwrite64:error=ENOSPC:when=" + std::to_string(n), tool, dir,
             "INSERT INTO T VALUES ('y')"},
            traced);
        ASSERT_TRUE(r.started) << r.err;
        TestRunResult rows = test_run_program({tool, dir, "SELECT A FROM T"});
        EXPECT_TRUE(rows.out == "x\n" || rows.out == "x\ny\n") << "write #" << n << ": " << rows.out;
        if (r.err.find("close: ") != std::string::npos) {
            close_failures++;
            EXPECT_NE(r.exit_code, 0) << "write #" << n;
            EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        }
        if (r.exit_code == 0) {
            EXPECT_EQ(r.err, "") << "write #" << n;
            EXPECT_EQ(rows.out, "x\ny\n") << "write #" << n;
            if (r.out == "ok 1\n")
                break; // the run made fewer writes than n
        }
    }
    EXPECT_LE(n, 60) << "the run never got through";
    EXPECT_GT(close_failures, 0);
    std::filesystem::remove_all(saved);
}
