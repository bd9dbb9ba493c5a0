// xbase_read: the independent read-back of our table and index files
// through Perl's XBase module (tests/support/xbase_read.pl).
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

// Whether perl and its XBase module are installed.
inline bool test_have_xbase() {
    static const bool have = test_run_program({"perl", "-MXBase", "-e", "1"}).exit_code == 0;
    return have;
}

// Runs the reader on a table and its index: the rows, "--", then the field
// of each row in the order of the tag.  Standard error goes into out too.
inline TestRunResult test_xbase_read(const std::string& cdb, const std::string& mdx,
                                     const std::string& tag, const std::string& field) {
    TestRunOptions opt;
    opt.stderr_to_out = true;
    return test_run_program(
        {"perl", QV_SOURCE_DIR "/tests/support/xbase_read.pl", cdb, mdx, tag, field}, opt);
}

// The live rows of a table file as the reader gives them, in file order,
// each "field|field|..." without the deleted mark; none when the file is
// missing.  A read that fails fails the calling test.
inline std::vector<std::string> test_xbase_rows(const std::string& cdb) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(cdb))
        return out;
    TestRunOptions opt;
    opt.stderr_to_out = true;
    TestRunResult r =
        test_run_program({"perl", QV_SOURCE_DIR "/tests/support/xbase_read.pl", cdb}, opt);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line) && line != "--")
        if (line.rfind("0|", 0) == 0)
            out.push_back(line.substr(2));
    return out;
}

// The fields of a row of test_xbase_rows, blanks around each trimmed.
inline std::vector<std::string> test_xbase_fields(const std::string& row) {
    std::vector<std::string> out;
    std::stringstream ss(row);
    std::string f;
    while (std::getline(ss, f, '|')) {
        const size_t b = f.find_first_not_of(' '), e = f.find_last_not_of(' ');
        out.push_back(b == std::string::npos ? "" : f.substr(b, e - b + 1));
    }
    return out;
}

// Whether a row of test_xbase_rows holds the value as one of its fields.
inline bool test_xbase_row_has(const std::string& row, const std::string& value) {
    for (const std::string& f : test_xbase_fields(row))
        if (f == value)
            return true;
    return false;
}
