// Tests of the AC token scanner: raw tokens and push-back, quoted strings and
// their escapes, the line and field readers, byte offsets in CRLF files,
// number texts, the string and integer helpers and the error boxes.
#include "base/acp.h"

#include "base/def.h"
#include "base/msg.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct AcpScanner : ::testing::Test {
    TestTempDir tmp{"qvacp"};
    std::string dir = tmp.path(), path;

    void SetUp() override {
        acp_keywords = nullptr;
        acp_xlate_tree = nullptr;
        testhost_reset();
    }
    void TearDown() override {
        acp_close();
        acp_keywords = nullptr;
        acp_xlate_tree = nullptr;
        def_free_all();
    }
    // Writes text to a file and opens it for scanning.
    void open(const std::string& text) {
        path = dir + "/f.ac";
        ASSERT_TRUE(test_write_file(path, text));
        ASSERT_EQ(acp_open(path.c_str()), 0);
    }
    // Scans all tokens as "code:text" items.
    std::vector<std::string> tokens() {
        std::vector<std::string> out;
        for (;;) {
            int t = acp_token();
            out.push_back(std::to_string(t) + ":" + acp_token_text);
            if (t == ACP_EOF || out.size() > 100)
                return out;
        }
    }
};

using V = std::vector<std::string>;

TEST_F(AcpScanner, RawTokensAndStops) {
    open("abc,def|x;(y){z}\n#c1\n*c2\nw#c3\n-5 -x 12.5");
    EXPECT_EQ(tokens(), (V{"0:abc", "44:", "0:def", "44:", "0:x", "59:", "40:", "0:y", "41:",
                           "123:", "0:z", "125:", "0:w", "256:-5", "0:-x", "256:12.5", "-1:"}));
}

TEST_F(AcpScanner, WordAtLineFeedCountsTheLineOnTheNextScan) {
    open("abc\ndef\n");
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_EQ(acp_line(), 0);
    EXPECT_EQ(acp_pushed_char, '\n');
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_STREQ(acp_token_text, "def");
    EXPECT_EQ(acp_line(), 1);
    EXPECT_EQ(acp_scan(), ACP_EOF);
    EXPECT_EQ(acp_line(), 2);
}

TEST_F(AcpScanner, PushedTokenKeepsTheText) {
    open("first second");
    EXPECT_EQ(acp_scan(), ACP_WORD);
    acp_pushed_token = ACP_STRING;
    EXPECT_EQ(acp_scan(), ACP_STRING);
    EXPECT_STREQ(acp_token_text, "first");
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_STREQ(acp_token_text, "second");
}

TEST_F(AcpScanner, LongWordKeeps255Characters) {
    open(std::string(300, 'w') + " next");
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_EQ(std::string(acp_token_text), std::string(255, 'w'));
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_STREQ(acp_token_text, "next");
}

TEST_F(AcpScanner, QuotedStringsAndEscapes) {
    struct Case {
        const char* file;
        const char* want;
    } cases[] = {
        {"\"\\101\"", "A"},
        {"\"\\x41\"", "A"},
        {"\"\\x4a\\x4A\"", "JJ"},
        {"\"\\q\\\\\\\"\"", "q\\\""},
        {"\"a\\\nb\"", "ab"},
        {"\"a\\\r\nb\"", "ab"},
        {"'it\\'s'", "it's"},
        {"'say \"hi\"'", "say \"hi\""},
        {"\"\\b\\n\\t\"", "\b\n\t"},
        {"\"\\1012\"", "\n"}, // a digit and three more: 01012 octal, low 8 bits
        {"\"\\10123\"", "\n3"},
        {"\"\\x414\"", "\x14"}, // up to four hex digits: 0x414, low 8 bits
        {"\"\\x41g\"", "Ag"},
        {"\"\\0x\"", "x"},    // NUL bytes are dropped
        {"\"\\18\"", "\x10"}, // each digit multiplies by 8
        {"\"two\nlines\"", "two\nlines"},
        {"\"unclosed", "unclosed"},
        {"\"end\\", "end"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        open(k.file);
        EXPECT_EQ(acp_scan(), ACP_STRING);
        EXPECT_STREQ(acp_token_text, k.want);
        EXPECT_EQ(acp_line(), 0); // line feeds in strings are not counted
        acp_close();
    }
    open("\"" + std::string(300, 's') + "\" after");
    EXPECT_EQ(acp_scan(), ACP_STRING);
    EXPECT_EQ(std::string(acp_token_text), std::string(256, 's'));
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_STREQ(acp_token_text, "after");
}

TEST_F(AcpScanner, KeywordsIgnoreCaseFirstEntryWins) {
    static const AcpKeyword kw[] = {{"TABLE", 300}, {"table", 301}, {"Field", 302}, {nullptr, 0}};
    acp_keywords = kw;
    open("table FIELD fields 7up");
    EXPECT_EQ(tokens(), (V{"300:table", "302:FIELD", "0:fields", "256:7up", "-1:"}));
}

TEST_F(AcpScanner, CrLfFilesKeepByteOffsets) {
    open("one\r\ntwo\r\n\"s\r\nx\"\r\nthree");
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_STREQ(acp_token_text, "two");
    int line = -1;
    long pos = acp_tell(&line);
    EXPECT_EQ(pos, 10); // past "two\r\n": the pushed line feed was read with its CR
    EXPECT_EQ(line, 1);
    EXPECT_EQ(acp_scan(), ACP_STRING);
    EXPECT_STREQ(acp_token_text, "s\nx");
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_STREQ(acp_token_text, "three");
    EXPECT_EQ(acp_line(), 3);
    ASSERT_EQ(acp_seek(pos, line), 0);
    acp_pushed_char = 0;
    acp_pushed_token = 0;
    EXPECT_EQ(acp_scan(), ACP_STRING);
    EXPECT_STREQ(acp_token_text, "s\nx");
    EXPECT_EQ(acp_line(), 1); // the line feed before the position was counted already
}

// Files longer than the scanner's buffer: a CR LF pair split across a
// refill, and offsets taken in one part of the file and sought from another.
TEST_F(AcpScanner, LongFilesKeepOffsetsAcrossRefills) {
    struct Case {
        size_t pad; // blanks before the first word
    } cases[] = {{65535}, {65534}, {65536}, {200000}};
    for (const Case& c : cases) {
        const std::string text = std::string(c.pad, ' ') + "w1\r\nw2 " +
                                 std::string(70000, ' ') + "w3\r\n";
        open(text);
        ASSERT_EQ(acp_token(), ACP_WORD) << c.pad;
        EXPECT_STREQ(acp_token_text, "w1");
        EXPECT_EQ(acp_pushed_char, '\n'); // the CR LF read as one line feed
        EXPECT_EQ(acp_scan(), ACP_WORD) << c.pad;
        EXPECT_STREQ(acp_token_text, "w2");
        int line = -1;
        const long at_w2 = acp_tell(&line);
        EXPECT_EQ(at_w2, long(c.pad + 7)) << c.pad;
        EXPECT_EQ(line, 1);
        EXPECT_EQ(acp_token(), ACP_WORD);
        EXPECT_STREQ(acp_token_text, "w3");
        const long end = acp_tell(nullptr);
        EXPECT_EQ(end, long(text.size())) << c.pad; // the CR LF after w3 is read
        EXPECT_EQ(acp_pushed_char, '\n');
        // Back to the start (outside the buffer now), then forward again.
        ASSERT_EQ(acp_seek(0, 0), 0);
        acp_pushed_char = 0;
        EXPECT_EQ(acp_token(), ACP_WORD);
        EXPECT_STREQ(acp_token_text, "w1");
        ASSERT_EQ(acp_seek(at_w2 - 3, 1), 0);
        acp_pushed_char = 0;
        EXPECT_EQ(acp_token(), ACP_WORD);
        EXPECT_STREQ(acp_token_text, "w2");
        acp_pushed_char = 0;
        EXPECT_EQ(acp_token(), ACP_WORD);
        EXPECT_EQ(acp_token(), ACP_EOF);
        acp_close();
    }
}

TEST_F(AcpScanner, SkipLine) {
    open("a b c\nd\ne\n");
    EXPECT_EQ(acp_skip_line(), 0); // nothing pushed: reads from the file
    EXPECT_EQ(acp_line(), 1);
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_STREQ(acp_token_text, "d");
    EXPECT_EQ(acp_skip_line(), 0); // the pushed line feed only counts the line
    EXPECT_EQ(acp_line(), 2);
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_STREQ(acp_token_text, "e");
    EXPECT_EQ(acp_skip_line(), 0);
    EXPECT_EQ(acp_skip_line(), -1);
}

TEST_F(AcpScanner, FieldQuotedAndRestReaders) {
    open("  Tag name , next;\n\"quoted\" x\n   \nnot quoted\nrest of it\n");
    EXPECT_EQ(acp_read_field(), 0);
    EXPECT_STREQ(acp_token_text, "Tag name ");
    EXPECT_EQ(acp_pushed_char, ',');
    acp_pushed_char = 0;
    EXPECT_EQ(acp_read_field(), 0);
    EXPECT_STREQ(acp_token_text, "next");
    EXPECT_EQ(acp_pushed_char, ';');
    EXPECT_EQ(acp_scan(), ACP_SEMI);
    EXPECT_EQ(acp_read_field(), -1); // the line feed ends the field
    EXPECT_EQ(acp_line(), 1);
    EXPECT_EQ(acp_read_quoted(), 0);
    EXPECT_STREQ(acp_token_text, "quoted");
    EXPECT_EQ(acp_pushed_char, ' ');
    EXPECT_EQ(acp_scan(), ACP_WORD);
    EXPECT_EQ(acp_read_quoted(), -1); // the blank line holds no string
    EXPECT_EQ(acp_line(), 2);         // the pushed line feed after x stays pending
    EXPECT_EQ(acp_pushed_char, '\n');
    acp_pushed_token = 59;
    EXPECT_EQ(acp_read_quoted(), 59); // a pushed token comes first
    EXPECT_EQ(acp_pushed_token, 0);
    EXPECT_EQ(acp_read_quoted(), -1); // "not quoted"
    acp_pushed_char = 0;
    acp_skip_line();
    EXPECT_EQ(acp_read_rest(), 0);
    EXPECT_STREQ(acp_token_text, "rest of it\n");
}

TEST_F(AcpScanner, NumberTexts) {
    struct Case {
        const char* text;
        int rc;
        int32_t value;
    } cases[] = {
        {"0x1F", 0, 31},   {"0b101", 0, 5},  {"017", 0, 15},       {"0d17", 0, 17},
        {"0n17", 0, 17},   {"0o17", 0, 15},  {"-12", 0, -12},      {"0", 0, 0},
        {"-0", 0, 0},      {"", 0, 0},       {"-", 0, 0},          {"08", 1, 0},
        {"0X1F", 1, 0},    {"12,", 1, 0},    {"12, ", 0, 12},      {"12\t", 0, 12},
        {"12\r\n", 0, 12}, {"0xff", 0, 255}, {"0x00ff", 0, 255},   {"12a", 1, 0},
        {"0xzz", 1, 0},    {"1\xe9", 1, 0},  {"4294967297", 0, 1}, {"-0x80000000", 0, INT32_MIN},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        int32_t v = -777;
        EXPECT_EQ(acp_parse_number(k.text, &v), k.rc);
        EXPECT_EQ(v, k.rc == 0 ? k.value : -777); // unchanged on failure
    }
}

TEST_F(AcpScanner, StringHelpersAndTranslation) {
    char key[] = "title", value[] = "Translated";
    MsgNode node = {nullptr, nullptr, key, value};
    open("\"{title}\" \"{other}\" \"{}\" \"plain\" word");
    char *out = nullptr, *raw = nullptr;
    EXPECT_EQ(acp_get_string_raw(&out, &raw), 0);
    EXPECT_STREQ(out, "title"); // no tree set: the inner text
    EXPECT_STREQ(raw, "title");
    acp_xlate_tree = &node;
    for (char* p : {out, raw})
        std::free(p);
    EXPECT_EQ(acp_get_string_raw(&out, &raw), 0);
    EXPECT_STREQ(out, "other"); // the tree lacks it
    EXPECT_STREQ(raw, "other");
    std::free(out);
    std::free(raw);
    EXPECT_EQ(acp_get_string(&out), 0);
    EXPECT_STREQ(out, "");
    std::free(out);
    EXPECT_EQ(acp_get_string(&out), 0);
    EXPECT_STREQ(out, "plain");
    std::free(out);
    EXPECT_EQ(testhost_count("host_error_box"), 0);
    EXPECT_EQ(acp_get_string(&out), -1);
    EXPECT_EQ(out, nullptr);
    TestHostCall c = testhost_last("host_error_box");
    ASSERT_EQ(c.args.size(), 2u);
    EXPECT_EQ(c.args[0], path + "(0) expSTRING: word");
    EXPECT_EQ(c.args[1], "ACPARSER");

    acp_close();
    open("\"{title}\"");
    EXPECT_EQ(acp_get_string_raw(&out, nullptr), 0);
    EXPECT_STREQ(out, "Translated");
    std::free(out);
}

TEST_F(AcpScanner, NumbersIntegersAndExpectations) {
    ASSERT_EQ(def_add("WIDTH", "12"), 0);
    open("0x10 08 name WIDTH WIDTH+2 UNDEFINED ( 5 ( ) | x");
    int32_t v = 0;
    EXPECT_EQ(acp_get_number(&v), 0);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(acp_get_number(&v), -1); // invalid number: not reported
    EXPECT_EQ(testhost_count("host_error_box"), 0);
    EXPECT_EQ(acp_get_number(&v), -1);
    EXPECT_EQ(testhost_count("host_error_box"), 1);
    EXPECT_EQ(testhost_last("host_error_box").args[0], path + "(0) expNUMBER: name");
    EXPECT_EQ(acp_get_int(&v), 0);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(acp_get_int(&v), 0);
    EXPECT_EQ(v, 14);
    EXPECT_EQ(acp_get_int(&v), -1);
    EXPECT_EQ(acp_get_int(&v), -1); // "(" gives -1 and pushes nothing back
    EXPECT_EQ(acp_pushed_token, 0);
    EXPECT_EQ(acp_get_int(&v), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(acp_expect_lparen(), 0);
    EXPECT_EQ(acp_expect_rparen(), 0);
    EXPECT_EQ(acp_expect_comma(), 0);
    EXPECT_EQ(acp_expect_comma(), -1);
    EXPECT_EQ(testhost_last("host_error_box").args[0], path + "(0) expCOMMA: x");
    EXPECT_EQ(testhost_count("host_error_box"), 2);
}

TEST_F(AcpScanner, OpenCloseAndCopies) {
    EXPECT_EQ(acp_open((dir + "/missing").c_str()), -1);
    EXPECT_EQ(testhost_count("host_error_box"), 0);
    EXPECT_EQ(acp_close(), 0);
    EXPECT_EQ(acp_tell(nullptr), -1);
    EXPECT_EQ(acp_scan(), ACP_EOF);
    char* c = acp_strndup("abcdef", 3);
    EXPECT_STREQ(c, "abc");
    std::free(c);
    c = acp_strndup("ab", 10);
    EXPECT_STREQ(c, "ab");
    std::free(c);
    EXPECT_EQ(acp_strndup("ab", 0), nullptr);
    EXPECT_EQ(acp_strndup(nullptr, 3), nullptr);
    EXPECT_EQ(acp_strdup(nullptr), nullptr);
    acp_nomem("string");
    TestHostCall call = testhost_last("host_error_box");
    EXPECT_EQ(call.args[0], "nomemforstring");
    EXPECT_EQ(call.args[1], "Fatal");
}

// The scanner tool dumps a CRLF fixture exactly as recorded.
TEST(AcScanTool, GoldenOutput) {
    std::string tool = test_build_path("tools/acscan");
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "the acscan tool is missing: " << tool;
    TestRunResult r = test_run_program({tool, QV_FIXTURE_DIR "/acp/sample.ac"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string want = test_read_file(QV_FIXTURE_DIR "/acp/sample.golden");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(r.out, want);
}

} // namespace
