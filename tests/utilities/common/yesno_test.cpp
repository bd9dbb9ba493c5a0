// The console yes/no question: answers, defaults, repeated prompts, long
// lines, the end of input and the letters of another language.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "base/msg.h"
#include "tests/support/tempdir.h"
#include "utilities/common/yesno.h"

namespace {

struct Asked {
    int answer;       // yn_ask_on's result
    int prompts;      // how often the prompt was written
    std::string out;  // everything written
    std::string rest; // what stayed unread of the input
};

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Asks once with input as standard input.
Asked ask(const std::string& input, int def, const char* question = "Go on?") {
    Asked r{};
    FILE* in = fmemopen(const_cast<char*>(input.data()), input.size() ? input.size() : 1, "r");
    if (input.empty())
        std::fgetc(in); // an empty stream: at its end at once
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    r.answer = yn_ask_on(in, out, question, def);
    std::fclose(out);
    r.out.assign(buf, len);
    free(buf);
    int c;
    while ((c = std::fgetc(in)) != EOF)
        r.rest += static_cast<char>(c);
    std::fclose(in);
    r.prompts = count_of(r.out, msg_lookup("YN_PROMPT"));
    return r;
}

class YesNo : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QVROOT", QV_SOURCE_DIR "/data", 1);
        unsetenv("QVPATH");
        msg_set_root(QV_SOURCE_DIR "/data");
        ASSERT_GE(msg_load_catalog("yesno"), 0);
        ASSERT_STREQ(msg_lookup("YES"), "Yes");
    }
};

TEST_F(YesNo, AnswersDefaultsAndRepeatedQuestions) {
    const std::string long_line = std::string(200, 'y') + "\n";
    struct Case {
        int def;
        std::string input;
        int answer;
        int prompts;
        std::string rest;
    } cases[] = {
        {YN_DEFAULT_YES, "\n", 1, 1, ""},
        {YN_DEFAULT_NO, "\n", 0, 1, ""},
        {YN_NO_DEFAULT, "\nn\n", 0, 2, ""},      // an empty line without default asks again
        {YN_NO_DEFAULT, "yes\n", 1, 1, ""},
        {YN_DEFAULT_NO, "Y\n", 1, 1, ""},
        {YN_DEFAULT_YES, "no\n", 0, 1, ""},
        {YN_NO_DEFAULT, "x\ny\n", 1, 2, ""},
        {YN_DEFAULT_YES, "", 1, 1, ""},          // end of input: the default
        {YN_DEFAULT_NO, "", 0, 1, ""},
        {YN_NO_DEFAULT, "", 0, 1, ""},           // end of input without default: no
        {YN_NO_DEFAULT, "x", 0, 2, ""},          // a last line without line end, then the end
        {YN_DEFAULT_NO, long_line + "n\n", 1, 1, "n\n"}, // the rest of a long line is dropped
        {YN_NO_DEFAULT, "y\r\n", 1, 1, ""},
        {YN_DEFAULT_YES, "\r\n", 1, 1, ""},
        {YN_DEFAULT_YES, "y\nn\n", 1, 1, "n\n"}, // one line per question
    };
    for (const Case& c : cases) {
        Asked r = ask(c.input, c.def);
        SCOPED_TRACE("input \"" + c.input.substr(0, 20) + "\" default " + std::to_string(c.def));
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_EQ(r.prompts, c.prompts);
        EXPECT_EQ(count_of(r.out, msg_lookup("YN_Q_PLEASE")), c.prompts - 1);
        EXPECT_EQ(r.rest, c.rest);
        EXPECT_EQ(r.out.rfind("Go on?", 0), 0u) << "the question comes first, once";
        EXPECT_EQ(count_of(r.out, "Go on?"), 1);
    }
}

TEST_F(YesNo, TheDefaultLetterStandsUnderTheCursor) {
    EXPECT_NE(ask("\n", YN_DEFAULT_YES).out.find(std::string(msg_lookup("YN_PROMPT")) + "Y\b"),
              std::string::npos);
    EXPECT_NE(ask("\n", YN_DEFAULT_NO).out.find(std::string(msg_lookup("YN_PROMPT")) + "N\b"),
              std::string::npos);
    EXPECT_EQ(ask("y\n", YN_NO_DEFAULT).out.find('\b'), std::string::npos);
    EXPECT_EQ(ask("y\n", YN_NO_DEFAULT, nullptr).out.find("Go on?"), std::string::npos);
}

// Answers piped in are not echoed by a terminal: the answer read and a
// line end are written, so the next text starts on a line of its own.
TEST_F(YesNo, APipedAnswerEndsItsLine) {
    struct Case {
        std::string input;
        int def;
        std::string tail; // what the output ends with
    } cases[] = {
        {"y\n", YN_DEFAULT_NO, "N\by\n"},
        {"No\n", YN_NO_DEFAULT, "No\n"},
        {"\n", YN_DEFAULT_YES, "Y\b\n"},
        {"x\nn\n", YN_NO_DEFAULT, "n\n"},
    };
    for (const Case& c : cases) {
        const std::string out = ask(c.input, c.def).out;
        ASSERT_GE(out.size(), c.tail.size()) << c.input;
        EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << c.input;
    }
}

TEST_F(YesNo, TheLettersFollowTheCatalogue) {
    // The module loads its catalogue once, at its first question.
    ask("y\n", YN_NO_DEFAULT);
    TestTempDir dir("yesno");
    ASSERT_TRUE(test_write_file(dir.file("ja.txt"), "YES \"Ja\"\nNO \"Nein\"\n"));
    ASSERT_GT(msg_load_catalog((dir.path() + "/ja").c_str()), -1);
    ASSERT_STREQ(msg_lookup("YES"), "Ja");
    EXPECT_EQ(ask("j\n", YN_NO_DEFAULT).answer, 1);
    EXPECT_EQ(ask("N\n", YN_NO_DEFAULT).answer, 0);
    Asked y = ask("y\nJa\n", YN_NO_DEFAULT);
    EXPECT_EQ(y.answer, 1);
    EXPECT_EQ(y.prompts, 2) << "Y is no answer in this language";
    EXPECT_NE(ask("\n", YN_DEFAULT_YES).out.find("J\b"), std::string::npos);
}

} // namespace
