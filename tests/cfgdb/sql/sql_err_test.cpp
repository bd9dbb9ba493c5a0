// Tests of the SQL engine's error texts, classes and duplicate-key text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/msg.h"
#include "cfgdb/sql/sql_err.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// A catalogue root holding msg/en/cbase45.txt with the given lines.
class SqlErrTest : public testing::Test {
protected:
    // The message tree and the error texts outlive a test, so both are dropped and the root is
    // moved to this test's directory. Tests write their catalogue after this runs and still see
    // it, so it is read at the first lookup: call catalogue() before asking for any text.
    void SetUp() override {
        msg_free_tree(msg_get_tree());
        msg_set_root(root_.c_str());
        sv_reset_error_texts();
    }
    // Runs before tmp_ is destroyed, so later tests do not look up messages under this test's
    // directory.
    void TearDown() override {
        msg_free_tree(msg_get_tree());
        msg_set_root("");
        sv_reset_error_texts();
    }
    // Each line is a key, a space and the text. The temporary stream closes at the end of its
    // statement, so the file is complete on return.
    void catalogue(const std::string& lines) {
        fs::create_directories(root_ + "/msg/en");
        std::ofstream(root_ + "/msg/en/cbase45.txt") << lines;
    }
    // Must stay declared before root_, whose initialiser calls tmp_.path().
    TestTempDir tmp_{"sqlerr"};
    std::string root_ = tmp_.path();
};

TEST_F(SqlErrTest, BuiltInTextsWithoutCatalogue) {
    EXPECT_STREQ(sv_report_error(nullptr, -1208), "Table exists.");
    EXPECT_STREQ(sv_report_error(nullptr, 100), "No rows found or end of result table.");
    // The class belongs to the code reported last, here 100.
    EXPECT_EQ(sv_last_error_class(), 8);
    EXPECT_STREQ(sv_report_error(nullptr, 0), "");
    // A null word is shown as "end of line", for a statement that stops too early.
    EXPECT_STREQ(sv_error_text(-1514, nullptr),
                 "Expecting reserved word FROM found : end of line.");
    EXPECT_STREQ(sv_error_text(-1510, "X"), "Expecting ? | literal | NULL found : X.");
    // This text has no place for the word, so "X" does not appear.
    EXPECT_STREQ(sv_error_text(-1529, "X"), "Expecting search condition for WHERE clause.");
    EXPECT_STREQ(sv_error_text(-1101, nullptr), "Error in evaluation where clause.");
    // a code outside the parse table leaves the buffer as it is
    EXPECT_STREQ(sv_error_text(-1207, "X"), "Error in evaluation where clause.");
    // a parse error's message stays as it was formatted
    sv_error_text(-1513, "LIMIT");
    EXPECT_STREQ(sv_report_error(nullptr, -1513), "Expecting reserved word WHERE found : LIMIT.");
    EXPECT_EQ(sv_last_error_class(), 17);
}

TEST_F(SqlErrTest, CatalogueTextsReplaceTheTableWhenItsFirstKeyIsThere) {
    catalogue("SQLWRN_NOTFOUND Nothing here.\n"
              "SQLERR_MEMORY Out of memory.\n"
              "SQLERR_EXPFROM FROM missing near %s\n"
              "SQLERR_EXPWHERE bad %d format %s\n");
    EXPECT_STREQ(sv_report_error(nullptr, 100), "Nothing here.");
    // Once the catalogue is in use, a key it lacks comes back as its own name; the built-in "Table
    // exists." is not mixed in.
    EXPECT_STREQ(sv_report_error(nullptr, -1208), "SQLERR_TBLEXISTS");
    EXPECT_STREQ(sv_error_text(-1514, "T"), "FROM missing near T");
    // a catalogue format with another conversion is not used as a format
    EXPECT_STREQ(sv_error_text(-1513, "T"), "Expecting reserved word WHERE found : T.");
    EXPECT_STREQ(sv_error_text(-1500, "T"), "SQLERR_SYNTAX");
}

TEST_F(SqlErrTest, CatalogueWithoutTheFirstKeyKeepsBuiltInTexts) {
    // The entry for -1208 is present, but without SQLWRN_NOTFOUND the whole catalogue is passed
    // over.
    catalogue("SQLERR_TBLEXISTS Already there.\n");
    EXPECT_STREQ(sv_report_error(nullptr, -1208), "Table exists.");
}

TEST_F(SqlErrTest, ShippedCatalogueDefinesEveryKey) {
    msg_set_root(QV_SOURCE_DIR "/data");
    sv_reset_error_texts();
    const int exec[] = {100,   -1100, -1101, -1102, -1103, -1201, -1202, -1203, -1204, -1205, -1206,
                        -1207, -1208, -1209, -1210, -1211, -1212, -1213, -1214, -1215, -1216, -1217,
                        -1218, -1219, -1220, -1221, -1222, -1223, -1224, -1225, -1226, -1227};
    for (int code : exec) {
        const char* key = sv_error_key(code);
        ASSERT_NE(key, nullptr) << code;
        // msg_lookup returns the key itself when there is no entry, so a text that differs from
        // the key proves the entry exists.
        EXPECT_STRNE(msg_lookup(key), key) << key;
        EXPECT_STREQ(sv_report_error(nullptr, code), msg_lookup(key));
    }
    for (int code = -1530; code <= -1500; ++code) {
        const char* key = sv_error_key(code);
        ASSERT_NE(key, nullptr) << code;
        EXPECT_STRNE(msg_lookup(key), key) << key;
        std::string text = sv_error_text(code, "WORD");
        // A '%' left in the text would mean a conversion that was not filled in with the word.
        EXPECT_EQ(text.find('%'), std::string::npos) << key;
    }
    EXPECT_STREQ(sv_error_text(-1514, "T"), "Expecting reserved word FROM found : T.");
}

TEST(SqlErr, Classes) {
    // Pairs of code and class. Neighbours can differ (-1500 is 17 but -1501 is 16), so a class
    // cannot be derived from a code's range.
    const int cases[][2] = {{0, 0},      {100, 8},    {-1501, 16}, {-340, 19},
                            {-1208, 20}, {-1207, 22}, {-1500, 17}, {-1100, 17}};
    for (const auto& c : cases)
        EXPECT_EQ(sv_error_class(c[0]), c[1]) << c[0];
}

TEST(SqlErr, KitFailureTakesTheKitsCodeAndLine) {
    sv_clear_errors();
    // The kit's report has to be set before -1200 is raised: -1200 takes its code, class and text
    // from that report. With -340 the class is 19, with -60 it is 17.
    sv_set_kit_report(-340, "Unique Key Error");
    sv_set_error(-1200);
    EXPECT_EQ(sv_error_class(-1200), 19);
    EXPECT_EQ(sv_error(), -340);
    sv_set_kit_report(-60, "Error opening file");
    sv_set_error(-1200);
    EXPECT_STREQ(sv_report_error(nullptr, -1200), "Error opening file");
    EXPECT_EQ(sv_last_error_class(), 17);
    EXPECT_EQ(sv_error(), -60);
}

// The last table of the duplicate-key test: two unique one-column indexes
// and one that is not unique.
int two_unique(SqlDupIndex* out, int max) {
    // Static because the caller receives pointers to these arrays and reads them after the return.
    static const char* const n1[] = {"TAG"};
    static const char* const v1[] = {"PUMP1"};
    static const char* const n2[] = {"ID"};
    static const char* const v2[] = {"7"};
    static const char* const n3[] = {"DESC"};
    static const char* const v3[] = {"x"};
    // Too little room is a failure, not a partial list.
    if (max < 3)
        return -1;
    // Each entry is the unique flag, the column count, the names and the values. The non-unique
    // index sits in the middle, so the text must skip it and still join the other two with OR.
    out[0] = {1, 1, n1, v1};
    out[1] = {0, 1, n3, v3};
    out[2] = {1, 1, n2, v2};
    return 3;
}

TEST(SqlErr, DuplicateText) {
    char buf[256];
    sv_set_last_table_keys(two_unique);
    sv_set_kit_report(-340, "");
    sv_report_error(nullptr, -1200);
    ASSERT_EQ(sv_last_error_class(), 19);
    EXPECT_STREQ(sv_duplicate_text(buf, sizeof buf),
                 "Duplicated Data: TAG='PUMP1' \n\tOR : ID='7' ");
    EXPECT_EQ(sv_duplicate_text(nullptr, 10), nullptr);
    // only after a duplicate-key failure
    sv_report_error(nullptr, -1207);
    EXPECT_EQ(sv_duplicate_text(buf, sizeof buf), nullptr);
    // Without a key source there is nothing to name, so even a duplicate-key code gives null.
    sv_set_last_table_keys(nullptr);
    sv_report_error(nullptr, -340);
    EXPECT_EQ(sv_duplicate_text(buf, sizeof buf), nullptr);
    // bounded: a small target is cut and terminated
    SqlDupIndex ix[3];
    int n = two_unique(ix, 3);
    // Twelve bytes leave room for eleven characters, "Duplicated " with its space, and the
    // terminator.
    char small[12];
    EXPECT_STREQ(sv_duplicate_text_of(small, sizeof small, ix, n), "Duplicated ");
}

} // namespace
