// xbase_read: the independent read-back of our table and index files
// through Perl's XBase module (tests/support/xbase_read.pl).
#pragma once

#include <string>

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
