// Tests of the table errors, the table layer's boxes and the kit's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/sql/sql_err.h"
#include "cfgdb/sql/sql_session.h"
#include "platform/dbf/dbf.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// The quiet switches belong to the process and not to a table, so they are turned off both before
// and after each test. The message root has to be set first, because the expected texts are looked
// up in the shipped catalogue.
class CdbErrTest : public ::testing::Test {
protected:
    void SetUp() override {
        msg_set_root(QV_SOURCE_DIR "/data");
        testhost_reset();
        cdb_kit_quiet(0);
        cdb_kit_quiet_duplicates(0);
    }
    void TearDown() override {
        cdb_kit_quiet(0);
        cdb_kit_quiet_duplicates(0);
    }
};

TEST_F(CdbErrTest, ErrorTextOfEcmCode) {
    TableDesc t{};
    t.ecm = ECM_NOTFND;
    std::string notfound = cdb_error_text(&t);
    EXPECT_EQ(notfound, msg_lookup("ECM_NOTFND"));
    EXPECT_NE(notfound, "ECM_NOTFND"); // the catalogue was loaded
    // None of these codes has an ECM key, so the text falls back to the general "Error" message,
    // as it also does for a null table.
    for (int code : {26, 4, 22, -340}) {
        t.ecm = code;
        EXPECT_STREQ(cdb_error_text(&t), msg_lookup("Error")) << code;
    }
    EXPECT_STREQ(cdb_error_text(nullptr), msg_lookup("Error"));
    EXPECT_STREQ(cdb_ecm_key(ECM_SELNDX), "ECM_SELNDX");
    // A code without a key gives null and not an empty text, so callers have to check the result.
    EXPECT_EQ(cdb_ecm_key(26), nullptr);
}

TEST_F(CdbErrTest, KitErrorLines) {
    cdb_kit_load_catalogue(); // the expected texts come from the catalogue
    std::string e4open = msg_lookup("E4OPEN");
    EXPECT_NE(e4open, "E4OPEN");
    // Too long for the kit's line buffer. The second case shows that such a text is left out
    // whole, and that "after", which follows it, is dropped too.
    std::string longtext(250, 'x');
    struct Case {
        int code;
        const char* t1;
        const char* t2;
        // A known code gives the prefix, the catalogue text and then the texts, each after a
        // space. The unknown -1234 has no prefix at all, so the line starts with the space before
        // "only".
        std::string printed;
    } cases[] = {
        {-60, "File Name:", "/app/x.cdb",
         "Table kit error -60: " + e4open + ". File Name: /app/x.cdb\n"},
        {-60, longtext.c_str(), "after", "Table kit error -60: " + e4open + ".\n"},
        {-1234, "only", "texts", " only texts\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // The texts are variadic and end at a null pointer; the cast makes sure a character
        // pointer is what goes through the ellipsis. The code is handed back as the result.
        EXPECT_EQ(cdb_kit_error(nullptr, c.code, c.t1, c.t2, (const char*)nullptr), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_EQ(cdb_kit_last_line() + std::string("\n"), c.printed);
        EXPECT_EQ(cdb_kit_last_code(), c.code);
    }
}

TEST_F(CdbErrTest, QuietSwitches) {
    // This switch silences the duplicate code -340 and nothing else: the code and the line are
    // still recorded, and -330 below still prints.
    cdb_kit_quiet_duplicates(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cdb_kit_error(nullptr, -340, "Tag:", "ROWIDNDX", (const char*)nullptr), -340);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cdb_kit_last_code(), -340);
    EXPECT_NE(std::string(cdb_kit_last_line()), ""); // the line is still built
    // Other codes still print.
    testing::internal::CaptureStderr();
    cdb_kit_error(nullptr, -330, (const char*)nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    cdb_kit_quiet_duplicates(0);
    // The call returns the setting from before. Neither -1 nor 5 turns the switch off, as the
    // following calls still get 1.
    EXPECT_EQ(cdb_kit_quiet(1), 0);
    EXPECT_EQ(cdb_kit_quiet(-1), 1);
    EXPECT_EQ(cdb_kit_quiet(5), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cdb_kit_error(nullptr, -60, "x", (const char*)nullptr), -60);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Unlike the duplicates switch, full quiet leaves the last line empty, though the code is
    // still returned.
    EXPECT_STREQ(cdb_kit_last_line(), "");
    EXPECT_EQ(cdb_kit_quiet(0), 1);
    // Severe errors ignore the switches and have no length limit.
    cdb_kit_quiet(1);
    std::string longtext(300, 'y');
    testing::internal::CaptureStderr();
    cdb_kit_severe_error(-930, "Null Data File Pointer", longtext.c_str(), (const char*)nullptr);
    std::string out = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // output begins with the severe error text.
    EXPECT_EQ(out.rfind(msg_lookup("CB4_SEVERR"), 0), 0u);
    EXPECT_NE(out.find("Null Data File Pointer " + longtext + "\n"), std::string::npos);
}

TEST_F(CdbErrTest, MessageBoxes) {
    struct Case {
        const char* name;
        int (*call)(const char*);
        int answer;
        // Warning and retry boxes turn the answer 1 into -1 and the others tried here into 0. The
        // error box hands the answer 1 through unchanged.
        int result;
        const char* caption;
        const char* kind;
    } cases[] = {
        {"warning ok", cdb_warning_box, 0, 0, "Warning", "34"},
        {"warning cancel", cdb_warning_box, 1, -1, "Warning", "34"},
        {"retry", cdb_retry_box, 3, 0, "Retry", "19"}, // Retry is the positive answer
        {"retry zero", cdb_retry_box, 0, 0, "Retry", "19"},
        {"retry cancel", cdb_retry_box, 1, -1, "Retry", "19"},
        {"error", cdb_error_box, 1, 1, "Error", "32"},
        {"canceled", cdb_canceled_box, 0, 0, "Canceled", "32"},
    };
    for (const Case& c : cases) {
        testhost_reset();
        // The answer must be scripted after the reset and before the call, as the box takes it
        // while it runs.
        testhost_script("host_message_box", c.answer);
        EXPECT_EQ(c.call("text"), c.result) << c.name;
        TestHostCall call = testhost_last("host_message_box");
        ASSERT_EQ(call.args.size(), 3u) << c.name;
        EXPECT_EQ(call.args[0], "text");
        EXPECT_EQ(call.args[1], msg_lookup(c.caption)) << c.name;
        EXPECT_EQ(call.args[2], c.kind) << c.name;
    }
    testhost_reset();
    testhost_script("host_message_box", 1);
    EXPECT_EQ(cdb_question_box("q", "My caption"), -1);
    EXPECT_EQ(testhost_last("host_message_box").args[1], "My caption");
    // The plain message box passes both the host's answer and the kind through untouched.
    testhost_script("host_message_box", 1211);
    EXPECT_EQ(cdb_message_box("t", "c", 7), 1211);
    EXPECT_EQ(testhost_last("host_message_box").args[2], "7");
}

} // namespace

// The table layer and the SQL engine share the kit: once the table layer has
// installed its hooks, a kit failure still gives the engine's -1200 text the
// kit's line (the catalogue registration of created tables depends on it).
TEST(CdbKitShared, EngineKeepsKitLineAfterTableLayerHooks) {
    TestTempDir dir("cdbkit");
    // Has to come before the failure below, since the test is about the kit with the table layer's
    // hooks already in place.
    cdb_init();
    cdb_kit_quiet(1);
    std::string path = dir.file("t.cdb");
    DbfFieldDef f[] = {{"NAME", 'C', 10, 0}};
    DbfData* d = dbf_create(path.c_str(), f, 1);
    ASSERT_NE(d, nullptr);
    // The unknown function makes the parse fail, which leaves an error code in the kit.
    EXPECT_EQ(dbf_expr_parse(d, "NOSUCHFUNC(NAME)"), nullptr);
    int code = dbf_kit_error();
    ASSERT_NE(code, 0);
    // Saves the kit's code for the engine; the -1200 text built next must contain that number.
    sv_kit_failed();
    EXPECT_EQ(sv_saved_kit_error(), code);
    std::string text = sv_report_error(nullptr, -1200);
    EXPECT_NE(text.find(std::to_string(code)), std::string::npos) << text;
    // The table layer's hook saw the same failure and recorded its code even with printing turned
    // off.
    EXPECT_EQ(cdb_kit_last_code(), code);
    dbf_close(d);
    // This test has no fixture to reset the switch, so it does so itself.
    cdb_kit_quiet(0);
}
