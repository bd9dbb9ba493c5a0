// Pictotags' log writer and command line, in-process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/msg.h"
#include "platform/os/osl.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"
#include "utilities/tagedit/tgu.h"

namespace {

// Reads in binary so the 0xFE separator and the line ends are compared exactly as written. A file
// that cannot be opened yields an empty string, so a missing log shows up as a failed comparison.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test logs into its own temporary directory, but the log path is state of the log writer
// that outlives a test, so it is set per test and cleared in TearDown.
class TguLog : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        msg_set_root(QV_SOURCE_DIR "/data");
    }
    // Runs before dir_ is destroyed, so the writer drops the path while the directory still
    // exists.
    void TearDown() override { tgu_log_set_path(nullptr); }
    TestTempDir dir_{"tgulog"};
};

TEST_F(TguLog, AReportedErrorKeepsTwentyAndFortyCharacters) {
    const std::string log = dir_.path() + "/x.teo";
    tgu_log_set_path(log.c_str());
    // The key is 30 characters and must be cut to 20. The text is 40 t's followed by 20 u's, so a
    // single u in the log would show that the limit of 40 was passed.
    const std::string key(30, 'K'), text = std::string(40, 't') + std::string(20, 'u');
    tgu_log_report_error(key.c_str(), text.c_str());
    EXPECT_EQ(tgu_log_is_open(), 1);
    tgu_log_close();
    EXPECT_EQ(read_file(log),
              "Pictotags\xFE" + std::string(20, 'K') + ": " + std::string(40, 't') + "\n");
}

TEST_F(TguLog, TheLogIsOpenedAtTheFirstMessageAndAppendedTo) {
    const std::string log = dir_.path() + "/x.teo";
    { std::ofstream(log) << "engine\xFEline\n"; }
    tgu_log_set_path(log.c_str());
    // Setting the path opens nothing; the first message does.
    EXPECT_EQ(tgu_log_is_open(), 0);
    // The line feed inside the text must come out as a space, which keeps one message to one line
    // of the log.
    tgu_log_message("one\ntwo");
    tgu_log_message("three");
    tgu_log_close();
    EXPECT_EQ(read_file(log), "engine\xFEline\nPictotags\xFEone two\nPictotags\xFEthree\n");
}

// A log that cannot be made is retried at every message.
TEST_F(TguLog, AnUnopenableLogIsTriedAgainAtEachMessage) {
    // The parent directory does not exist yet, so the first open has to fail.
    const std::string log = dir_.path() + "/later/x.teo";
    tgu_log_set_path(log.c_str());
    tgu_log_message("lost?");
    EXPECT_EQ(tgu_log_is_open(), 0);
    EXPECT_EQ(testhost_count("host_message_box"), 1); // the open's own message
    // The path is not set again after this; the next message alone must retry the open. The
    // earlier text is not kept for later, so only "kept" reaches the file.
    ASSERT_EQ(mkdir((dir_.path() + "/later").c_str(), 0755), 0);
    tgu_log_message("kept");
    EXPECT_EQ(tgu_log_is_open(), 1);
    tgu_log_close();
    EXPECT_EQ(read_file(log), "Pictotags\xFEkept\n");
}

// A line the log cannot take is printed instead.
TEST_F(TguLog, ALineThatCannotBeWrittenGoesToStandardOutput) {
    const std::string log = dir_.path() + "/x.teo";
    tgu_log_set_path(log.c_str());
    // Opens the log before the fault is armed, so that the failure hits the write of the second
    // message.
    tgu_log_message("first");
    TestFaultOff off;
    osl_fault_arm(OSL_FAULT_WRITE, 1);
    testing::internal::CaptureStdout();
    tgu_log_message("second");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(osl_fault_fired(), 1);
    // The printed line is the bare text, without the program name and separator that the log gets.
    EXPECT_EQ(out, "second\n");
    tgu_log_close();
    // The literal is split after \xFE because the f of "first" is a hex digit and would otherwise
    // be read as part of the escape.
    EXPECT_EQ(read_file(log).find("Pictotags\xFE"
                                  "first\n"),
              0u);
}

struct ParseCase {
    std::vector<std::string> args; // after the program name
    int result;                    // TGU_PARSE_*
    std::string logged;            // the one text logged, "" for none
};

TEST_F(TguLog, CommandLineTable) {
    const std::string root = dir_.path();
    // This directory is never created, so the accepted cases also show that parsing does not need
    // it to exist.
    const std::string app = dir_.path() + "/app";
    const std::string long_dir(513, 'd');
    const std::vector<ParseCase> cases = {
        {{}, TGU_PARSE_ERROR, "No tag edit work file was given (-I<file>)."},
        {{"-Ux"}, TGU_PARSE_ERROR, "No tag edit work file was given (-I<file>)."},
        {{"/Iw.tei"}, TGU_PARSE_ERROR, "Invalid argument: /Iw.tei"},
        {{"-Iw.tei", "-Z"}, TGU_PARSE_ERROR, "Invalid argument: -Z"},
        {{"-Iw.tei", "-P" + long_dir}, TGU_PARSE_ERROR, "Invalid argument: -P" + long_dir},
        {{"-Iw.tei"}, TGU_PARSE_OK, ""},
        {{"-iw.tei", "-oLOG.teo", "-u", "-v3", "-w"}, TGU_PARSE_OK, ""},
    };
    for (const ParseCase& c : cases) {
        // Clears the recorded host calls, so the count of logged texts below belongs to this case
        // alone.
        testhost_reset();
        std::vector<std::string> args = {"pictotags"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must be complete before this loop; a
        // later insertion could move them.
        for (std::string& a : args)
            argv.push_back(a.data());
        // The closing null is not counted in the argument count, which is taken from args.
        argv.push_back(nullptr);
        std::string qvroot = "QVROOT=" QV_SOURCE_DIR "/data", qvapp = "QVAPP=" + app;
        char* envp[] = {qvroot.data(), qvapp.data(), nullptr};
        TguRun run;
        testing::internal::CaptureStdout();
        int rc = tgu_parse_options((int)args.size(), argv.data(), envp, &run);
        std::string out = testing::internal::GetCapturedStdout();
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(rc, c.result);
        auto logged = testhost_calls_of("host_tagedit_log");
        if (c.logged.empty()) {
            EXPECT_TRUE(logged.empty());
            EXPECT_EQ(out, "");
            // Cutting two characters drops the -I or -i, so "-iw.tei" expects app/w.tei. An
            // accepted case must therefore give the input file as its first argument.
            EXPECT_EQ(std::string(run.input), app + "/" + c.args[0].substr(2));
        } else {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].args.at(0), c.logged);
            EXPECT_EQ(out.find("Usage: pictotags"), 0u);
        }
        // The run is released after rejected command lines as well as accepted ones.
        tgu_free_run(&run);
    }
}

TEST_F(TguLog, OptionsTakeTheirValuesInTheApplicationDirectory) {
    const std::string app = dir_.path();
    std::string a = "-A" + app, i = "-iwork.tei", o = "-Olog.teo", u = "-u", v = "-V";
    char* argv[] = {(char*)"pictotags", a.data(), i.data(), o.data(), u.data(), v.data(), nullptr};
    std::string qvroot = "QVROOT=" QV_SOURCE_DIR "/data";
    // QVAPP is left out on purpose of the check: the application directory can only come from -A,
    // and the relative input and log names are joined to it.
    char* envp[] = {qvroot.data(), nullptr};
    TguRun run;
    ASSERT_EQ(tgu_parse_options(6, argv, envp, &run), TGU_PARSE_OK);
    EXPECT_EQ(std::string(run.app), app);
    EXPECT_EQ(std::string(run.root), QV_SOURCE_DIR "/data");
    EXPECT_EQ(std::string(run.input), app + "/work.tei");
    EXPECT_EQ(std::string(run.log), app + "/log.teo");
    EXPECT_EQ(run.update, 1);
    EXPECT_EQ(run.verbose, 1);
    tgu_free_run(&run);
}

} // namespace
