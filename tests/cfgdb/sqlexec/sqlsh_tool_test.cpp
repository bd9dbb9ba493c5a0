// Golden runs of the sqlsh tool: one statement per run on a database
// directory, each run a new process that opens and closes the engine.
#include "tests/cfgdb/sqlexec/sqlexec_fixture.h"
#include "tests/support/run_program.h"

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
        {{"SELECT XREFNAME FROM XREF ORDER BY XREFCTNAME"}, 0, "BAR|C\nO'NEIL|B\nPNT|A\n"},
        {{"DELETE FROM XREF WHERE XREFCTNAME = ?", "O'NEIL"}, 0, "ok 1\n"},
        {{"DELETE FROM XREF WHERE XREFCTNAME = ?", "O'NEIL"}, 1, ""},
        {{"PACK TABLE XREF"}, 0, "ok 0\n"},
        {{"SELECT XREFNAME FROM XREF WHERE XREFCTNAME >= ?", "C"}, 0, "PNT|A\n"},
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

} // namespace
