// pictoship -I tells what the editor's import report tells: a tag of the
// file whose type conflicts with the application's arrives under a new
// name, and the output says so in the report's words; a refused file names
// the file, the line and the cause, and exits 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/acceptance/support/acc_app.h"
#include "tests/support/run_program.h"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TestRunResult pictoship(const std::string& app, std::vector<std::string> args) {
    std::vector<std::string> argv = {test_build_path("pictoship"), "-A" + app};
    argv.insert(argv.end(), args.begin(), args.end());
    TestRunOptions opt;
    opt.env = {"QVROOT=" QV_SOURCE_DIR "/data", "QVAPP"};
    opt.stderr_to_out = true;
    return test_run_program(argv, opt);
}

// The demo drawing's interchange file, with one line replaced.
std::string exported_with(AccApp& acc, const std::string& from, const std::string& to) {
    TestRunResult r = pictoship(acc.app(), {"overview.g"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string gx = acc.file("shared/drw/overview.gx");
    std::string text = read_all(gx);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    std::ofstream(gx, std::ios::binary) << text;
    return text;
}

} // namespace

TEST(ImportReport, ATagArrivingUnderANewNameIsReported) {
    AccApp acc;
    exported_with(acc, "tagrec \"LEVEL1\",\"ANALOG\"", "tagrec \"LEVEL1\",\"DIGITAL\"");
    TestRunResult r = pictoship(acc.app(), {"-I", "overview.gx"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Tag LEVEL1 has type ANALOG in the tag database; it is imported as "
                         "LEVEL10000 with type DIGITAL."),
              std::string::npos)
        << r.out;
}

TEST(ImportReport, ARefusedFileNamesTheFileTheLineAndTheCause) {
    AccApp acc;
    const std::string text =
        exported_with(acc, "PAINT; \"", "PAINT; '");
    const std::string head = text.substr(0, text.find("PAINT; '"));
    const long line = 1 + long(std::count(head.begin(), head.end(), '\n'));
    const std::string before = read_all(acc.file("shared/drw/overview.g"));
    TestRunResult r = pictoship(acc.app(), {"-I", "overview.gx"});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find(acc.file("shared/drw/overview.gx") + "(" + std::to_string(line) +
                         ") The values of the line must be texts in double quotes"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("expMEMBER"), std::string::npos) << r.out;
    EXPECT_EQ(read_all(acc.file("shared/drw/overview.g")), before);
}
