// Tests of the command-line splitter, the program entry, the message-box
// tables and the recording test host.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/entry.h"
#include "base/host.h"
#include "base/osroot.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// Runs the command-line splitter, the executable-root search, the entry functions and the
// message-box mappings on tables of cases, and checks the recording test host itself. split turns
// an OsCmdLine into strings that compare by value, and checks on the way that the returned count
// equals argc and that a null pointer ends argv. The host's recorded calls, scripted answers and
// defaults are shared by the whole process, so a test that uses them resets them first and again
// at its end. record_main leaves what it received in seen and seen_env for the entry test to look
// at.
std::vector<std::string> split(const std::string& line, const char* module = "prog") {
    OsCmdLine c;
    int n = os_split_command_line(line.c_str(), module, &c);
    EXPECT_EQ(n, c.argc);
    EXPECT_EQ(c.argv[n], nullptr);
    return std::vector<std::string>(c.argv, c.argv + n);
}

using Args = std::vector<std::string>;

// The installation root of an executable: the directory above its own when
// that holds the catalogues (an installed ROOT/bin/PROGRAM), else its own
// directory's root/ (the build tree's layout), else none.
TEST(InstallationRoot, FromTheExecutablesOwnPlace) {
    TestTempDir tmp("qv_root_");
    const std::string t = tmp.path();
    // Parents stand before their children because mkdir makes one level at a time. /both holds
    // both layouts, so there the order of the search alone decides the answer.
    for (const char* d : {"/inst", "/inst/bin", "/inst/msg", "/inst/msg/en", "/build", "/build/root",
                          "/build/root/msg", "/build/root/msg/en", "/bare", "/bare/bin", "/both",
                          "/both/msg", "/both/msg/en", "/both/bin", "/both/bin/root",
                          "/both/bin/root/msg", "/both/bin/root/msg/en", "/nolang", "/nolang/msg",
                          "/nolang/bin"})
        ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0) << d;
    struct Case {
        std::string exe;  // the executable
        std::string root; // the root found, "" none
    } cases[] = {
        {t + "/inst/bin/pictoship", t + "/inst"},
        {t + "/build/pictoship", t + "/build/root"},
        {t + "/both/bin/mimicraft", t + "/both"}, // the installed layout first
        {t + "/bare/bin/pictoship", ""},
        {t + "/nolang/bin/statmove", ""}, // msg/ without msg/en holds no catalogues
        {"pictoship", ""},                // not an absolute path
    };
    for (const Case& c : cases) {
        char out[4096];
        // The result is 0 or 1, and the buffer is compared in either case: a failed search must
        // leave an empty string behind, not old bytes.
        EXPECT_EQ(os_root_of_executable(c.exe.c_str(), out, sizeof out), c.root.empty() ? 0 : 1)
            << c.exe;
        EXPECT_EQ(std::string(out), c.root) << c.exe;
    }
    // Four bytes cannot hold the root, so the call has to fail with an empty string instead of
    // giving a shortened path.
    char small[4];
    EXPECT_EQ(os_root_of_executable((t + "/inst/bin/pictoship").c_str(), small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

// The module name is argument 0 even for an empty or blank line. Quotes count only at the start of
// an argument: in a"b c" the quote comes second, so the blank still splits and both quotes stay in
// the text.
TEST(CommandLine, SplitTable) {
    struct Case {
        const char* line;
        Args args;
    } cases[] = {
        {"", {"prog"}},
        {"   \t ", {"prog"}},
        {"one", {"prog", "one"}},
        {"  -a   -b\tc  ", {"prog", "-a", "-b", "c"}},
        {"\"two words\" 'and two' one", {"prog", "two words", "and two", "one"}},
        {"\"it's\" 'say \"hi\"'", {"prog", "it's", "say \"hi\""}},
        {"a\"b c\"", {"prog", "a\"b", "c\""}}, // quotes inside have no meaning
        {"\"unclosed rest  ", {"prog", "unclosed rest  "}},
        {"\"\" x", {"prog", "", "x"}},
        {"'a'b", {"prog", "a", "b"}}, // the closing quote ends the argument
    };
    for (const Case& c : cases)
        EXPECT_EQ(split(c.line), c.args) << c.line;
}

TEST(CommandLine, Limits) {
    // Only the first 255 characters of a longer line count.
    std::string line = std::string(250, 'a') + " bcdefghij" + std::string(40, 'z');
    // 250 letters, one blank and "bcde" make exactly 255 characters, so the rest of the second
    // word and the z's are dropped.
    Args a = split(line);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1], std::string(250, 'a'));
    EXPECT_EQ(a[2], "bcde");

    // 200 short words give 127 arguments, the module name included.
    std::string words;
    for (int i = 0; i < 200; i++)
        words += "w ";
    // The first 255 characters hold 128 words, at offsets 0, 2 and so on to 254. With the module
    // name that would be 129 arguments, so the limit on arguments is what cuts here, not the one
    // on characters.
    a = split(words.substr(0, 255));
    EXPECT_EQ(a.size(), 127u);

    // The module name is cut to 127 characters.
    std::string module(200, 'm');
    a = split("x", module.c_str());
    EXPECT_EQ(a[0], std::string(127, 'm'));
    // A null module name gives an empty argument 0, and a null line below counts as an empty one,
    // leaving one argument.
    EXPECT_EQ(split("x", nullptr)[0], "");
    OsCmdLine c;
    EXPECT_EQ(os_split_command_line(nullptr, "p", &c), 1);
}

// Holds copies of the strings, so they can be checked after the entry function has returned.
// seen_env keeps the bare pointer because the test compares its identity.
std::vector<std::string> seen;
char** seen_env = nullptr;

// Takes the place of the program's main function. The value 42 lets the test see that the entry
// functions pass the result through.
int record_main(int argc, char** argv, char** envp) {
    seen.assign(argv, argv + argc);
    EXPECT_EQ(argv[argc], nullptr);
    seen_env = envp;
    return 42;
}

TEST(Entry, HandsArgumentsToHostMain) {
    testhost_reset();
    testhost_set_main(record_main);
    std::vector<std::string> store;
    for (int i = 0; i < 200; i++)
        store.push_back("arg" + std::to_string(i));
    // The pointers lead into the strings of store, so store is filled completely first; a later
    // push_back could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    char* env[] = {const_cast<char*>("A=1"), nullptr};
    // The array has arg3 at index 3, where record_main expects the closing null, so handing it on
    // unchanged would fail the check there.
    EXPECT_EQ(os_entry_main(3, argv.data(), env), 42);
    EXPECT_EQ(seen, (Args{"arg0", "arg1", "arg2"}));
    EXPECT_EQ(seen_env, env);
    EXPECT_EQ(os_entry_main(200, argv.data(), env), 42);
    EXPECT_EQ(seen.size(), 127u);
    // Arguments 0 to 126 are the 127 that remain, and the host records that reduced count, not
    // 200.
    EXPECT_EQ(seen.back(), "arg126");
    EXPECT_EQ(testhost_count("host_main"), 2);
    EXPECT_EQ(testhost_last("host_main").args[0], "127");

    // The line holds three arguments, the quoted one with its blank inside. The module name goes
    // in front, which makes four and puts "log file" at index 2.
    EXPECT_EQ(os_winmain("-O 'log file' x", env), 42);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[0].find("test_base_host"), std::string::npos);
    EXPECT_EQ(seen[2], "log file");
    testhost_reset();
}

// The low four bits choose the buttons and the bits above them the icon. For example 69 is 0x45: 5
// gives OK and Cancel, 0x40 the question mark. Button values without a set of their own, such as
// 2, 9 or 15, fall back to OK, and icon values such as 0x10 or 0x50 to the information icon.
TEST(MessageBox, StyleButtonsAndIcons) {
    struct Case {
        int style;
        MsgBoxButtons buttons;
        MsgBoxIcon icon;
    } cases[] = {
        {0, MBB_OK, MBI_INFORMATION},
        {1, MBB_ABORT_RETRY_IGNORE, MBI_INFORMATION},
        {2, MBB_OK, MBI_INFORMATION},
        {3, MBB_OK_CANCEL, MBI_INFORMATION},
        {4, MBB_OK, MBI_INFORMATION},
        {5, MBB_OK_CANCEL, MBI_INFORMATION},
        {6, MBB_RETRY_CANCEL, MBI_INFORMATION},
        {7, MBB_YES_NO, MBI_INFORMATION},
        {8, MBB_YES_NO_CANCEL, MBI_INFORMATION},
        {9, MBB_OK, MBI_INFORMATION},
        {15, MBB_OK, MBI_INFORMATION},
        {0x10, MBB_OK, MBI_INFORMATION},
        {36, MBB_OK, MBI_EXCLAMATION},
        {38, MBB_RETRY_CANCEL, MBI_EXCLAMATION},
        {0x31, MBB_ABORT_RETRY_IGNORE, MBI_STOP},
        {69, MBB_OK_CANCEL, MBI_QUESTION},
        {71, MBB_YES_NO, MBI_QUESTION},
        {0x50, MBB_OK, MBI_INFORMATION},
        {0x67, MBB_YES_NO, MBI_INFORMATION},
        {0x78, MBB_YES_NO_CANCEL, MBI_INFORMATION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mbox_buttons(c.style), c.buttons) << c.style;
        EXPECT_EQ(mbox_icon(c.style), c.icon) << c.style;
    }
}

TEST(MessageBox, AnswersAndKinds) {
    struct Answer {
        int answer, styled;
    } answers[] = {{MBA_OK, 1200},     {MBA_YES, 1200},    {MBA_ABORT, 1200},
                   {MBA_CANCEL, 1201}, {MBA_IGNORE, 1201}, {MBA_NONE, 1201},
                   {MBA_NO, 1211},     {MBA_RETRY, 1214},  {99, 99}};
    // An answer outside the table, here 99, comes back unchanged.
    for (const Answer& a : answers)
        EXPECT_EQ(mbox_map_answer(a.answer), a.styled) << a.answer;

    struct Kind {
        int kind, style;
    } kinds[] = {{0, 4},     {1, 4},     {2, 5},     {3, 6},     {4, 0},   {15, 0},
                 {16, 0x44}, {18, 0x45}, {19, 0x46}, {31, 0x40}, {32, 36}, {34, 37},
                 {0x23, 38}, {47, 0x20}, {48, 4},    {0x42, 5},
                 // The icon comes from bits 0xF0 whatever the bits above.
                 {0x112, 0x45}, {0x1023, 0x26}, {0x130, 4}, {0x7F24, 0x20}};
    // The low four bits and the icon bits are mapped apart and then joined. Kind 18 is 0x12: 2
    // becomes 5 and 0x10 becomes 0x40, giving 0x45. Low values from 4 up give 0, and icon bits
    // such as 0x30 or 0x40 add nothing.
    for (const Kind& k : kinds)
        EXPECT_EQ(mbox_style_of_kind(k.kind), k.style) << k.kind;

    struct Result {
        int styled, result;
    } results[] = {{1200, 0}, {1201, 1}, {1214, 3}, {1211, 1211}, {0, 0}};
    for (const Result& r : results)
        EXPECT_EQ(mbox_result_of_styled(r.styled), r.result) << r.styled;
}

// The library's general box as the editor builds it from the styled box:
// the test host records the style it was asked for and answers as scripted.
int general_box(const char* text, const char* caption, int kind) {
    // Kind 19 becomes style 70, and a scripted retry answer then comes back as 3.
    return mbox_result_of_styled(host_message_box_styled(text, caption, mbox_style_of_kind(kind)));
}

TEST(MessageBox, GeneralBoxThroughStyledBox) {
    testhost_reset();
    // Scripted answers are handed out in the order they were queued, one for each call.
    testhost_script("host_message_box_styled", MBR_OK);
    testhost_script("host_message_box_styled", MBR_CANCEL);
    testhost_script("host_message_box_styled", MBR_RETRY);
    testhost_script("host_message_box_styled", MBR_CANCEL);
    EXPECT_EQ(general_box("Save?", "Question", 18), 0);
    EXPECT_EQ(general_box("Save?", "Question", 18), 1);
    EXPECT_EQ(general_box("Again?", "Disk", 19), 3);
    EXPECT_EQ(general_box("Again?", "Disk", 0x23), 1);
    std::vector<TestHostCall> calls = testhost_calls_of("host_message_box_styled");
    ASSERT_EQ(calls.size(), 4u);
    // Numbers are recorded as decimal text: kind 18 gives style 0x45, which is "69".
    EXPECT_EQ(calls[0].args, (Args{"Save?", "Question", "69"}));
    EXPECT_EQ(calls[2].args[2], "70");
    EXPECT_EQ(calls[3].args[2], "38");
    testhost_reset();
}

TEST(TestHost, RecordsScriptsAndResets) {
    testhost_reset();
    EXPECT_EQ(host_program_kind(), 2);
    EXPECT_EQ(host_message_box(nullptr, "cap", 34), 0);
    EXPECT_EQ(host_rt_read(7, nullptr, 1, nullptr), -1);
    EXPECT_EQ(host_map_color(0x123456), 0x123456u);
    // Starts at 99 so that the 0 checked below proves the hook wrote to it.
    int64_t t = 99;
    EXPECT_EQ(host_file_time("a.bas", &t), 0);
    EXPECT_EQ(t, 0);
    host_report_error("NOSYMB", "sym");
    EXPECT_EQ(host_check_logon("secret-user", "secret-pass"), -1);

    // A scripted answer is used up by one call; after it the default applies.
    testhost_set_default("host_program_kind", 4);
    testhost_script("host_program_kind", 3);
    EXPECT_EQ(host_program_kind(), 3);
    EXPECT_EQ(host_program_kind(), 4);

    std::vector<TestHostCall> all = testhost_calls();
    // Seven hook calls above and two of host_program_kind make nine. Setting a default or a script
    // is not recorded.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[1].hook, "host_message_box");
    EXPECT_EQ(all[1].args, (Args{"(null)", "cap", "34"}));
    EXPECT_EQ(all[2].args, (Args{"7", "null", "1", "null"}));
    EXPECT_EQ(testhost_last("host_report_error").args, (Args{"NOSYMB", "sym"}));
    // Credentials are never recorded as text.
    EXPECT_EQ(testhost_last("host_check_logon").args, (Args{"ptr", "ptr"}));
    EXPECT_EQ(testhost_count("host_program_kind"), 3);
    // Asking for a hook that was not called gives an empty record.
    EXPECT_EQ(testhost_last("host_none").hook, "");

    testhost_reset();
    EXPECT_TRUE(testhost_calls().empty());
    // The reset also drops the default of 4 set above.
    EXPECT_EQ(host_program_kind(), 2);
    testhost_reset();
}

TEST(Host, VerboseSwitchStartsOff) {
    EXPECT_EQ(lib_verbose, 0);
}

} // namespace
