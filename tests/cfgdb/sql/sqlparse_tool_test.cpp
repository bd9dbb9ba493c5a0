// Golden runs of the sqlparse tool: statement text -> printed record and
// postfix list, with the exit code.
#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

// Runs the built tool as a separate process and compares its output byte for byte. Exit code 0
// means a parsed statement, 1 a statement error and 2 a missing statement.
TEST(SqlParseTool, GoldenOutput) {
    std::string tool = test_build_path("tools/sqlparse");
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "the sqlparse tool is missing: " << tool;
    // In the postfix list operators follow their operands. NOT A BETWEEN ? AND 'it''s' becomes two
    // comparisons, then AND, then NOT, and "?0" is the first parameter, counted from 0.
    struct {
        std::vector<std::string> args;
        int exit_code;
        const char* out;
    } cases[] = {
        {{"DELETE FROM XREF WHERE XREFCTNAME = ?"},
         0,
         "type 263\ntable XREF\nvalues XREFCTNAME\ncondition XREFCTNAME=?0\n"},
        {{"select a from t where not a between ? and 'it''s' or b is null order by a desc"},
         0,
         "type 260\ntable T\nselect A\nvalues A\n"
         "condition A>=?0 A<='it's' AND NOT B IS NULL OR\norder A DESC\n"},
        {{"PACK TABLE XREF"}, 0, "type 271\ntable XREF\n"},
        {{"DROP TABLE X.Y"}, 1, "error -1525 Expecting table name found : X.Y.\n"},
        {{}, 2, ""},
    };
    for (const auto& c : cases) {
        // The program path goes first, as argv[0].
        std::vector<std::string> argv{tool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        TestRunResult r = test_run_program(argv);
        std::string what = c.args.empty() ? "(no statement)" : c.args[0];
        EXPECT_EQ(r.exit_code, c.exit_code) << what;
        EXPECT_EQ(r.out, c.out) << what;
    }
}

} // namespace
