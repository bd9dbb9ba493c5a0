// Tests of the dBASE IV table kit: data files, multiple-index files, keys,
// expressions, locks between processes, and an independent reader.
#include "platform/dbf/dbf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "tests/support/tempdir.h"
#include "tests/support/xbase_read.h"

namespace {

// Filled by record_error as pairs of code and joined texts. The vector is global because the kit's
// hooks are plain functions with no room for a test object. Tests use its size as the number of
// hook calls, so a test that wants an exact count either starts from the empty state left by SetUp
// or clears it first.
std::vector<std::pair<int, std::string>> g_errors;
// The same for the severe-error hook, which the tests expect for null handles. It is kept apart
// from g_errors so that a test can prove which of the two hooks was called.
std::vector<std::pair<int, std::string>> g_severe;

// Any of the three texts may be null and is then skipped. Each text present gets a blank before
// it, so "open" and "t.cdb" with a null third text are stored as " open t.cdb". Because of that
// leading blank the tests look inside the string with find and do not compare the whole.
void record_error(int code, const char* a, const char* b, const char* c) {
    std::string s;
    for (const char* t : {a, b, c})
        if (t)
            s += std::string(" ") + t;
    g_errors.emplace_back(code, s);
}

void record_severe(int code, const char* a, const char* b, const char* c) {
    std::string s;
    for (const char* t : {a, b, c})
        if (t)
            s += std::string(" ") + t;
    g_severe.emplace_back(code, s);
}

// Binary mode keeps the bytes exactly as stored, which the header checks and the before-and-after
// comparisons need. A file that cannot be opened gives an empty string, not a failure, so callers
// notice it only through their own checks.
std::string read_file(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Truncation matters when a shorter damaged image replaces a longer file: without it the tail of
// the old file would remain and the table would not be cut at all. The stream closes at the end of
// the function, so the bytes are written before a caller opens the table.
void write_file(const std::string& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Character fields come back padded with blanks to their full width. Only blanks at the end go;
// leading and inner ones stay, so "AB        " gives "AB" and an all-blank field gives "".
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Each test gets its own temporary directory and a freshly started kit whose hooks feed g_errors
// and g_severe. Tests run in one process and share those vectors and the kit's settings, so SetUp
// has to bring both back to a known state and TearDown has to release the kit.
class DbfTest : public ::testing::Test {
protected:
    // Must stay declared before dir: members are initialised in the order of their declaration,
    // and dir takes its value from tmp.
    TestTempDir tmp{"dbftest"};
    std::string dir = tmp.path();
    void SetUp() override {
        dbf_kit_init();
        dbf_kit_set_hooks(record_error, record_severe);
        dbf_kit_set_error(0);
        // The vectors outlive a test, so reports of the test before would otherwise be counted
        // here.
        g_errors.clear();
        g_severe.clear();
    }
    // Runs also when an ASSERT has left the test body early, so the kit is released even if the
    // test did not get as far as its own dbf_close.
    void TearDown() override { dbf_kit_release(); }
    std::string path(const char* name) { return tmp.file(name); }

    // A table NAME C10, CODE C4, AMOUNT N10.2, WHEN D, FLAG L.
    DbfData* make_table(const char* name = "t.cdb") {
        // One record takes 1 + 10 + 4 + 10 + 8 + 1 = 34 bytes, the first being the deletion mark.
        // Tests that cut files count in these 34 bytes, so a change of a width here must be
        // carried into them. The lower-case "code" is deliberate: a test expects the header to
        // hold it in upper case.
        static const DbfFieldDef f[] = {{"NAME", 'C', 10, 0},
                                        {"code", 'C', 4, 0},
                                        {"AMOUNT", 'N', 10, 2},
                                        {"WHEN", 'D', 8, 0},
                                        {"FLAG", 'L', 1, 0}};
        return dbf_create(path(name).c_str(), f, 5);
    }
    // Appends one row in the order start, blank, assign, append; the blanking keeps values of the
    // record before out of fields that get an empty text. An ASSERT here leaves only this helper,
    // not the calling test. Appends that are expected to fail call dbf_append directly, since this
    // helper demands 0.
    void add(DbfData* d, const char* name, const char* code, double amount, const char* when,
             bool flag) {
        ASSERT_EQ(dbf_append_start(d), 0);
        dbf_blank(d);
        dbf_field_assign(d, 1, name);
        dbf_field_assign(d, 2, code);
        dbf_field_assign_double(d, 3, amount);
        dbf_field_assign(d, 4, when);
        dbf_field_assign(d, 5, flag ? "T" : "F");
        ASSERT_EQ(dbf_append(d), 0);
    }
    // Record numbers in the selected order.
    std::vector<int32_t> walk(DbfData* d, int dir = 1) {
        std::vector<int32_t> out;
        // The parameter dir hides the member of the same name. It serves both as the choice of the
        // starting end and as the step, so 1 runs from the top to the end and -1 from the bottom
        // to the beginning.
        int r = dir > 0 ? dbf_top(d) : dbf_bottom(d);
        while (r == 0) {
            out.push_back(dbf_recno(d));
            r = dbf_skip(d, dir);
        }
        // The loop stops at any result other than 0. This check tells a walk that ran to its
        // proper end from one broken off by an error, which would otherwise just look like a
        // shorter list.
        EXPECT_EQ(r, dir > 0 ? DBF_R_EOF : DBF_R_BOF);
        return out;
    }
};

// Compares the file byte by byte with the layout worked out from make_table, so an error made
// alike in writing and reading cannot hide. The table is closed first, so that the whole file is
// on disk.
TEST_F(DbfTest, CreateWritesDbaseIvHeaderFieldsAndRecords) {
    DbfData* d = make_table();
    ASSERT_NE(d, nullptr);
    add(d, "ALPHA", "a1", 12.5, "20240131", true);
    ASSERT_EQ(dbf_close(d), 0);
    std::string b = read_file(path("t.cdb"));
    // The header is one block of 32 bytes, 32 for each of five fields and one end byte: 193. With
    // a record of 34 bytes and the end-of-file mark the file must be 193 + 34 + 1 = 228 bytes.
    const int hl = 32 + 5 * 32 + 1, rl = 1 + 10 + 4 + 10 + 8 + 1;
    ASSERT_EQ(b.size(), (size_t)(hl + rl + 1));
    EXPECT_EQ((uint8_t)b[0], 0x03);
    EXPECT_EQ((uint8_t)b[4], 1); // record count
    // Header length and record length are two-byte numbers with the low byte first. The casts to
    // uint8_t are needed because a plain char may be signed, and 193 would then be read as a
    // negative number.
    EXPECT_EQ((uint8_t)b[8] | ((uint8_t)b[9] << 8), hl);
    EXPECT_EQ((uint8_t)b[10] | ((uint8_t)b[11] << 8), rl);
    EXPECT_EQ(b.substr(32, 4), std::string("NAME", 4));
    EXPECT_EQ(b.substr(64, 5), std::string("CODE\0", 5)); // upper-cased, NUL padded
    EXPECT_EQ(b[32 + 11], 'C');
    EXPECT_EQ((uint8_t)b[32 + 2 * 32 + 16], 10); // AMOUNT width
    EXPECT_EQ((uint8_t)b[32 + 2 * 32 + 17], 2);  // decimals
    EXPECT_EQ((uint8_t)b[hl - 1], 0x0D);
    // The record is the blank deletion mark, ALPHA padded to 10, a1 padded to 4, 12.50 right
    // aligned in 10, the eight digits of the date and the flag, with nothing between the fields.
    EXPECT_EQ(b.substr(hl, rl), " ALPHA     a1       12.5020240131T");
    EXPECT_EQ((uint8_t)b.back(), 0x1A);
}

// Covers field lookup and the conversion of each kind of assignment into the stored text.
// Everything happens in the record buffer of one blank record, so a case that leaves something
// behind in its field would show in the next case for that field.
TEST_F(DbfTest, FieldsByNameNumberAndAssignments) {
    DbfData* d = make_table();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dbf_field_count(d), 5);
    EXPECT_EQ(dbf_field_number(d, "amount"), 3);
    EXPECT_EQ(dbf_field_number(d, "AMOUNTXXXXXX"), 0); // 10 characters compared... not a field
    EXPECT_EQ(dbf_kit_error(), DBF_E_FIELD_NAME);
    EXPECT_EQ(dbf_field_type(d, 4), 'D');
    EXPECT_EQ(dbf_field_width(d, 3), 10);
    EXPECT_EQ(dbf_field_decimals(d, 3), 2);
    // Gives the assignments below a current record to work on.
    dbf_append_blank(d);
    struct Case {
        int field;
        int kind; // 0 text, 1 long, 2 double
        const char* text;
        double num;
        const char* stored;
    } cases[] = {
        {1, 0, "ABCDEFGHIJKLMN", 0, "ABCDEFGHIJ"}, // cut
        {1, 0, "ab", 0, "ab        "},             // padded
        {1, 1, nullptr, 42, "42        "},         // integer text form in C
        {1, 2, nullptr, 12.5, "12.5      "},       // double text form in C
        {2, 1, nullptr, 123456, "****"},           // does not fit
        {3, 2, nullptr, -3.456, "     -3.46"},     // right aligned, rounded
        {3, 1, nullptr, 7, "      7.00"},
        {3, 0, " 99.5", 0, "     99.50"}, // text read as a number
        {3, 0, "abc", 0, "          "},   // no number: blanks
        {3, 2, nullptr, 1e12, "**********"},
        {5, 1, nullptr, 1, "T"},
        {5, 2, nullptr, 0, "F"},
    };
    // kind picks the assignment function, and text or num is its argument. The expected text has
    // the full field width: -3.456 in N10.2 is rounded to -3.46 and gets five blanks in front,
    // while 1e12 would need 16 characters with its decimals and so becomes ten asterisks.
    for (const Case& c : cases) {
        if (c.kind == 0)
            dbf_field_assign(d, c.field, c.text);
        else if (c.kind == 1)
            dbf_field_assign_long(d, c.field, (long)c.num);
        else
            dbf_field_assign_double(d, c.field, c.num);
        EXPECT_STREQ(dbf_field_text(d, c.field), c.stored) << c.field << " " << c.num;
    }
    // WHEN is a date field and takes no whole number. The refusal comes back as the result of the
    // call.
    EXPECT_EQ(dbf_field_assign_long(d, 4, 5), DBF_E_TYPE_SUB);
    ASSERT_EQ(dbf_close(d), 0);
}

// Record order means that no tag is selected. The positions past both ends differ: skipping back
// from the first record stays on record 1 with the beginning flag set, while skipping past the
// last goes to record 4, one more than the count.
TEST_F(DbfTest, NavigationInRecordOrder) {
    DbfData* d = make_table();
    for (int i = 0; i < 3; i++)
        add(d, ("R" + std::to_string(i)).c_str(), "x", i, "", false);
    EXPECT_EQ(dbf_reccount(d), 3);
    EXPECT_EQ(dbf_top(d), 0);
    EXPECT_EQ(dbf_recno(d), 1);
    EXPECT_EQ(dbf_skip(d, -1), DBF_R_BOF);
    EXPECT_EQ(dbf_recno(d), 1);
    EXPECT_TRUE(dbf_bof(d));
    EXPECT_EQ(dbf_skip(d, 2), 0);
    EXPECT_EQ(dbf_recno(d), 3);
    EXPECT_EQ(dbf_skip(d, 1), DBF_R_EOF);
    EXPECT_TRUE(dbf_eof(d));
    EXPECT_EQ(dbf_recno(d), 4);
    // From the position past the end one step back lands on the last record, so a caller can turn
    // round after DBF_R_EOF without seeking again.
    EXPECT_EQ(dbf_skip(d, -1), 0);
    EXPECT_EQ(dbf_recno(d), 3);
    // Going to a number beyond the count is a read error, not an end of file, and the handle can
    // still be used: the next dbf_go succeeds.
    EXPECT_EQ(dbf_go(d, 9), DBF_E_READ);
    EXPECT_EQ(dbf_go(d, 2), 0);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "R1");
    EXPECT_EQ(dbf_bottom(d), 0);
    EXPECT_EQ(dbf_recno(d), 3);
    dbf_close(d);
}

// A changed buffer belongs to its record, and leaving that record writes it. The test follows one
// change written by a move, one dropped by clearing the flag and one written by the close.
TEST_F(DbfTest, ChangedBufferIsWrittenBackOnMoveUnlessCleared) {
    DbfData* d = make_table();
    add(d, "ONE", "a", 1, "", false);
    add(d, "TWO", "b", 2, "", false);
    dbf_go(d, 1);
    dbf_field_assign(d, 1, "UNO");
    EXPECT_EQ(dbf_skip(d, 1), 0);
    dbf_field_assign(d, 1, "DOS");
    // Returns the old flag, here 1, and sets it to 0. With the flag cleared the following move
    // does not write DOS, and record 2 still reads TWO when it is visited again. Later tests use
    // the same call to throw away a buffer they do not want written.
    EXPECT_EQ(dbf_changed(d, 0), 1);
    dbf_go(d, 1);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "UNO");
    dbf_go(d, 2);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "TWO");
    dbf_field_assign(d, 1, "ZWEI");
    ASSERT_EQ(dbf_close(d), 0); // close writes it
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(d, nullptr);
    dbf_go(d, 2);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "ZWEI");
    dbf_close(d);
}

// Each case damages a copy of one good file of 228 bytes in a single way and expects the open to
// fail with the code for that damage. The offsets follow the header: byte 4 starts the record
// count, byte 10 the record length, and byte 43 is the type of the first field, 32 + 11.
TEST_F(DbfTest, CorruptDataFilesAreRefusedWithTheirCodes) {
    DbfData* d = make_table();
    add(d, "A", "b", 1, "", false);
    dbf_close(d);
    std::string good = read_file(path("t.cdb"));
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"empty", "", DBF_E_READ},
        {"short header", good.substr(0, 20), DBF_E_READ},
        {"bad version", std::string(1, '\x01') + good.substr(1), DBF_E_DATA},
        {"header cut", good.substr(0, 100), DBF_E_READ},
        {"bad type", good.substr(0, 43) + "X" + good.substr(44), DBF_E_FIELD_TYPE},
        {"bad record length", good.substr(0, 10) + "\x05" + good.substr(11), DBF_E_RECORD_LEN},
        // Cut inside its records: the header counts more than the file holds.
        {"header counts more records", good.substr(0, 4) + "\x64" + good.substr(5), DBF_E_READ},
        {"last record cut", good.substr(0, good.size() - 2), DBF_E_READ},
        {"records cut off", good.substr(0, good.size() - 35), DBF_E_READ},
    };
    for (const Case& c : cases) {
        write_file(path("bad.cdb"), c.bytes);
        // Reset for each case, so that a code left by the case before cannot pass for the one
        // expected here.
        dbf_kit_set_error(0);
        EXPECT_EQ(dbf_open(path("bad.cdb").c_str()), nullptr) << c.what;
        EXPECT_EQ(dbf_kit_error(), c.code) << c.what;
    }
    // The end-of-file mark is not needed; bytes after the records are not
    // records.
    struct {
        const char* what;
        std::string bytes;
    } whole[] = {
        {"as written", good},
        {"no end-of-file mark", good.substr(0, good.size() - 1)},
        {"bytes after the mark", good + "xyz"},
    };
    // The record count in the header decides how many rows there are. With a missing mark or with
    // three bytes after it, the table still opens with exactly one record.
    for (const auto& w : whole) {
        write_file(path("ok.cdb"), w.bytes);
        d = dbf_open(path("ok.cdb").c_str());
        ASSERT_NE(d, nullptr) << w.what;
        EXPECT_EQ(dbf_reccount(d), 1) << w.what;
        dbf_close(d);
    }
}

// A table cut inside its records is reported as cut, with its file.
TEST_F(DbfTest, ACutTableIsReportedWithItsFile) {
    DbfData* d = make_table();
    for (const char* n : {"A", "B", "C"})
        add(d, n, "", 0, "", false);
    ASSERT_EQ(dbf_close(d), 0);
    std::string bytes = read_file(path("t.cdb"));
    // Three records of 34 bytes and the mark end the file. Cutting 40 bytes takes the mark, the
    // whole third record and 5 bytes of the second, while the header still counts three.
    write_file(path("t.cdb"), bytes.substr(0, bytes.size() - 40));
    // Only the report of the open below may count, since its number is compared with exactly 1.
    g_errors.clear();
    EXPECT_EQ(dbf_open(path("t.cdb").c_str()), nullptr);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].first, DBF_E_READ);
    EXPECT_NE(g_errors[0].second.find(path("t.cdb")), std::string::npos) << g_errors[0].second;
    EXPECT_NE(g_errors[0].second.find("cut"), std::string::npos) << g_errors[0].second;
    // The same cause is kept when the read switch keeps it from the hook.
    dbf_kit_set(DBF_SW_REPORT_READ, 0);
    // The open fails as before, but the hook stays silent, so the count remains 1. The cause is
    // still kept for a caller that asks for it.
    EXPECT_EQ(dbf_open(path("t.cdb").c_str()), nullptr);
    EXPECT_EQ(g_errors.size(), 1u);
    EXPECT_NE(std::string(dbf_kit_error_cause()).find("cut"), std::string::npos);
    dbf_kit_set(DBF_SW_REPORT_READ, 1);
}

// Shows the separate ways an error gets out: the hook, the code kept by the kit, and the
// severe-error hook. Switching a report off changes only the first of them.
TEST_F(DbfTest, ErrorsGoToTheHooksAsTheSwitchesSay) {
    std::string missing = path("none.cdb");
    EXPECT_EQ(dbf_open(missing.c_str()), nullptr);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].first, DBF_E_OPEN);
    EXPECT_NE(g_errors[0].second.find(missing), std::string::npos);
    dbf_kit_set(DBF_SW_REPORT_OPEN, 0);
    dbf_kit_set_error(0);
    EXPECT_EQ(dbf_open(missing.c_str()), nullptr);
    // Still the one report made before the switch was turned off. The next line shows that the
    // code was set all the same, so a silent kit can still be asked what went wrong.
    EXPECT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(dbf_kit_error(), DBF_E_OPEN);
    // A null handle goes to the severe-error hook, although the reports for failed opens are
    // switched off at this point.
    EXPECT_EQ(dbf_close(nullptr), DBF_E_PARM);
    EXPECT_EQ(g_severe.size(), 1u);
    // Passing -1 returns the setting made above, 0.
    EXPECT_EQ(dbf_kit_set(DBF_SW_REPORT_OPEN, -1), 0);
}

const DbfTagDef kTagsForErrors[] = {{"NAME", "NAME", nullptr, 0, 0}};

// Tries both edges of the allowed width, with one value outside at each end. Every round creates
// w.cdb again and so depends on create replacing a file that exists.
TEST_F(DbfTest, CharacterFieldWidthsUpTo255) {
    struct Case {
        int width;
        bool ok;
    } cases[] = {{0, false}, {1, true}, {254, true}, {255, true}, {256, false}};
    for (const Case& c : cases) {
        DbfFieldDef f[] = {{"ID", 'N', 4, 0}, {"TEXT", 'C', c.width, 0}};
        dbf_kit_set_error(0);
        DbfData* d = dbf_create(path("w.cdb").c_str(), f, 2);
        EXPECT_EQ(d != nullptr, c.ok) << c.width;
        if (!d) {
            // A width outside the range is reported as a bad field type. No table exists then, so
            // the rest of the round is skipped.
            EXPECT_EQ(dbf_kit_error(), DBF_E_FIELD_TYPE) << c.width;
            continue;
        }
        std::string text(300, 'x');
        // Puts an E in the last place that fits, with x on both sides of it. A field cut one
        // character short loses the E, and one cut too late gains an x, so the comparison after
        // reopening finds either. With width 1 the E is the first character.
        text[(size_t)c.width - 1] = 'E';
        dbf_blank(d);
        dbf_field_assign(d, 2, text.c_str());
        ASSERT_EQ(dbf_append(d), 0);
        ASSERT_EQ(dbf_close(d), 0);
        d = dbf_open(path("w.cdb").c_str());
        ASSERT_NE(d, nullptr) << c.width;
        EXPECT_EQ(dbf_field_width(d, 2), c.width);
        EXPECT_EQ(std::string(dbf_field_text(d, 2)), text.substr(0, (size_t)c.width));
        dbf_close(d);
    }
}

// Which failures reach the error hook: each class behind its switch, the
// duplicate key always, null handles only the severe-error hook.
TEST_F(DbfTest, EachReportSwitchSilencesItsClassOfErrorsOnly) {
    // Builds a table whose index is intact but points at a record that is gone, then triggers one
    // error of each class with its switch on and off. Each action must raise exactly one error of
    // its class, because the number of hook calls is compared with 1 or 0.
    DbfData* d = make_table();
    for (const char* n : {"A", "B", "C"})
        add(d, n, "", 0, "", false);
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTagsForErrors, 1), nullptr);
    ASSERT_EQ(dbf_close(d), 0);
    // A copy whose data file lost its last record: the tag leads nowhere.
    std::string cut = read_file(path("t.cdb"));
    // Removes the end mark and the last record, 1 + 34 bytes. The count is then set to 2 and the
    // mark put back, so the data file by itself is sound and opens. Only the tag still has a key
    // for record 3.
    cut.resize(cut.size() - 1 - 34);
    cut[4] = 2;
    write_file(path("cut.cdb"), cut + "\x1A");
    write_file(path("cut.mdx"), read_file(path("t.mdx")));
    DbfData* c = dbf_open(path("cut.cdb").c_str());
    ASSERT_NE(c, nullptr);
    ASSERT_NE(dbf_index_open(c, path("cut.mdx").c_str()), nullptr);
    dbf_tag_select(c, dbf_tag_default(c));
    std::string missing = path("none.cdb");
    struct Case {
        DbfSwitch sw;
        int code;
        std::function<void()> act;
    } cases[] = {
        {DBF_SW_REPORT_FIELD, DBF_E_FIELD_NAME, [&] { dbf_field_number(c, "NOSUCH"); }},
        {DBF_SW_REPORT_OPEN, DBF_E_OPEN, [&] { dbf_open(missing.c_str()); }},
        {DBF_SW_REPORT_READ, DBF_E_READ, [&] { dbf_go(c, 99); }},
        {DBF_SW_REPORT_TAG, DBF_E_TAG_NAME, [&] { dbf_tag(c, "NOSUCH"); }},
        {DBF_SW_REPORT_ENTRY, DBF_E_ENTRY,
         [&] {
             // The walk meets A and B and then the key of C, whose record 3 is no longer there.
             // The loop ends with that error, which is the one the case expects.
             int r = dbf_top(c);
             while (r == 0)
                 r = dbf_skip(c, 1);
         }},
    };
    for (const Case& k : cases) {
        // The action runs once with its switch on and once with it off. The code kept by the kit
        // must be the same both times; only the call of the hook may differ.
        for (int on : {1, 0}) {
            dbf_kit_set(k.sw, on);
            g_errors.clear();
            dbf_kit_set_error(0);
            k.act();
            EXPECT_EQ(dbf_kit_error(), k.code) << k.sw << " on=" << on;
            EXPECT_EQ(g_errors.size(), on ? 1u : 0u) << k.sw << " on=" << on;
            if (on && !g_errors.empty()) {
                EXPECT_EQ(g_errors[0].first, k.code);
            }
            // Put back on, so that the cases that follow run with all other switches in their
            // normal state.
            dbf_kit_set(k.sw, 1);
        }
    }
    // Turns off every switch from the first to the last report switch; this needs their values to
    // follow one another without gaps. What still arrives afterwards cannot be silenced by these
    // switches.
    for (int sw = DBF_SW_REPORT_FIELD; sw <= DBF_SW_REPORT_ENTRY; sw++)
        dbf_kit_set((DbfSwitch)sw, 0);
    g_errors.clear();
    g_severe.clear();
    EXPECT_EQ(dbf_recno(nullptr), 0);
    EXPECT_EQ(dbf_seek(nullptr, "A"), DBF_E_PARM);
    // One severe report for each of the two calls with a null handle, although every switch is
    // off, and none through the ordinary hook.
    EXPECT_EQ(g_severe.size(), 2u);
    EXPECT_TRUE(g_errors.empty());
    dbf_close(c);
}

// ---- index files -------------------------------------------------------------

const DbfTagDef kTags[] = {
    {"NAME", "NAME", nullptr, 0, 0},
    {"AMT", "AMOUNT", nullptr, 0, 0},
    {"MIXED", "UPPER(CODE)+DTOS(WHEN)+IIF(FLAG,'1','0')", nullptr, 0, 0},
};

// The evaluated keys of tag t of every record, as the order must be.
std::vector<int32_t> sorted_by_key(DbfData* d, DbfTag* t) {
    // Text, number and record number, compared in this order. For a character key the number stays
    // 0, for a numeric key the text is cleared, so only the part that applies decides. The record
    // number comes last and puts equal keys in record order, which is the order the tests expect
    // of a tag.
    std::vector<std::tuple<std::string, double, int32_t>> keys;
    int n = dbf_reccount(d);
    unsigned char k[128];
    for (int32_t i = 1; i <= n; i++) {
        // Visits every record by number, deleted ones too, since they keep their keys. This moves
        // the handle, so callers must not count on their position after the call.
        dbf_go(d, i);
        int len = dbf_tag_key(t, k);
        std::string s((char*)k, (size_t)len);
        double v = 0;
        if (dbf_tag_key_type(t) == 'N') {
            // Numeric keys are compared as numbers and not as bytes: the stored bytes of -20.5 and
            // 20.5 differ only in the second, 0x8d against 0x0d, so comparing bytes would put the
            // negative number after the positive one.
            v = dbf_bcd_to_double(k);
            s.clear();
        }
        keys.emplace_back(s, v, i);
    }
    // std::string compares its characters as unsigned bytes, so 0xE9 and 0xFF come after the
    // letters here. The tag must order its keys in the same way.
    std::sort(keys.begin(), keys.end());
    std::vector<int32_t> out;
    for (auto& k2 : keys)
        out.push_back(std::get<2>(k2));
    return out;
}

// Compares each tag with an order worked out independently from the evaluated keys, forwards and
// backwards, after each kind of change: appends, updates, reindex and reopening.
TEST_F(DbfTest, RandomTableWithThreeTagsWalksInKeyOrder) {
    DbfData* d = make_table();
    ASSERT_NE(d, nullptr);
    DbfIndex* ix = dbf_index_create(d, path("t.mdx").c_str(), kTags, 3);
    ASSERT_NE(ix, nullptr);
    // The fixed seed gives the same rows on every run, so a failure can be repeated. Adding or
    // removing a call of rng changes all data after it.
    std::mt19937 rng(7);
    // Names of 1 to 10 characters from 14 possible ones, including two bytes above 0x7F and the
    // blank. So few characters make equal keys and common prefixes frequent, and blanks at the end
    // of a name merge with the padding of the field.
    auto rnd_name = [&] {
        std::string s;
        int len = 1 + (int)(rng() % 10);
        for (int i = 0; i < len; i++)
            s += (char)("ABCDEFGHIJ\xE9\xFF z"[rng() % 14]);
        return s;
    };
    // All 10000 appends run under one lock, so the tags are filled within a single session. The
    // unlock ends it before the first check, which reads without locks.
    ASSERT_EQ(dbf_lock_all(d), 0);
    // Days stop at 28, so each date exists in its month. About one row in ten gets a blank date,
    // which brings blank stretches into the keys of MIXED.
    for (int i = 0; i < 10000; i++) {
        char when[9];
        snprintf(when, sizeof when, "%04d%02d%02d", 1990 + (int)(rng() % 40), 1 + (int)(rng() % 12),
                 1 + (int)(rng() % 28));
        add(d, rnd_name().c_str(), rnd_name().substr(0, 4).c_str(),
            ((int)(rng() % 200000) - 100000) / 100.0, rng() % 10 ? when : "", rng() % 2);
    }
    ASSERT_EQ(dbf_unlock(d), 0);
    // The first check walks without locks (a fresh search per step), the
    // later ones under the lock (cached blocks, cursor paths).
    auto check = [&](const char* when) {
        bool locked = strcmp(when, "after appends") != 0;
        if (locked) {
            ASSERT_EQ(dbf_lock_all(d), 0);
        }
        // The expected order is taken with no tag selected and the walk with the tag selected. The
        // backward walk must be the exact reverse, so records with equal keys have to come back in
        // falling record order.
        for (int k = 0; k < 3; k++) {
            DbfTag* t = dbf_index_tag(ix, k);
            dbf_tag_select(d, nullptr);
            std::vector<int32_t> want = sorted_by_key(d, t);
            dbf_tag_select(d, t);
            EXPECT_EQ(walk(d), want) << when << " tag " << dbf_tag_name(t);
            std::vector<int32_t> back = walk(d, -1);
            std::reverse(back.begin(), back.end());
            EXPECT_EQ(back, want) << when << " backwards, tag " << dbf_tag_name(t);
        }
        if (locked) {
            ASSERT_EQ(dbf_unlock(d), 0);
        }
    };
    check("after appends");
    // Updates that move keys, some under the lock, some without.
    for (int i = 0; i < 1500; i++) {
        // The first 750 updates each run without a lock held by the caller. From here on they
        // share one lock, which is released after the loop, so both ways of writing a changed key
        // are used on the same tree.
        if (i == 750) {
            ASSERT_EQ(dbf_lock_all(d), 0);
        }
        dbf_tag_select(d, nullptr);
        ASSERT_EQ(dbf_go(d, 1 + (int32_t)(rng() % 10000)), 0);
        dbf_field_assign(d, 1, rnd_name().c_str());
        // Together with the new name this changes the keys of NAME and AMT, and setting FLAG in
        // every third round may change the key of MIXED. Each write therefore has to take out old
        // keys and put in new ones in several tags.
        dbf_field_assign_double(d, 3, ((int)(rng() % 2000) - 1000) / 10.0);
        if (i % 3 == 0)
            dbf_field_assign(d, 5, "T");
        ASSERT_EQ(dbf_write(d, 0), 0);
    }
    ASSERT_EQ(dbf_unlock(d), 0);
    check("after updates");
    ASSERT_EQ(dbf_reindex(d), 0);
    check("after reindex");
    ASSERT_EQ(dbf_close(d), 0);
    d = dbf_open(path("t.cdb").c_str());
    // The check captures d and ix by reference, so assigning them anew is enough to make it work
    // on the reopened table.
    ix = dbf_index_open(d, path("t.mdx").c_str());
    ASSERT_NE(ix, nullptr);
    check("after reopening");
    dbf_close(d);
}

// Six names with amounts 0 to 50 in steps of ten, so every result can be read off: AB 0, ABC 10,
// ABD 20, B 30, BA 40, C 50. A seek has three outcomes: found, placed on the next greater key, or
// at the end.
TEST_F(DbfTest, SeeksByPrefixPaddingAndNumber) {
    DbfData* d = make_table();
    const char* names[] = {"AB", "ABC", "ABD", "B", "BA", "C"};
    for (int i = 0; i < 6; i++)
        add(d, names[i], "k", i * 10, "", false);
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags, 2), nullptr);
    // Tag names are found whatever their case, like field names.
    dbf_tag_select(d, dbf_tag(d, "name"));
    struct Case {
        std::string key;
        int result;
        const char* name; // record reached (blank for the end)
    } cases[] = {
        {"ABC", 0, "ABC"},
        {"AB", 0, "AB"},              // shorter key: first beginning with it
        {"ABCA", DBF_R_AFTER, "ABD"}, // next greater
        {"A", 0, "AB"},
        {"AB\xFF", DBF_R_AFTER, "B"}, // 0xFF after a prefix: past the group
        {"AC", DBF_R_AFTER, "B"},     // last byte + 1: past every AB...
        {"B" + std::string(9, '\xFF'), DBF_R_AFTER, "C"},
        {"D", DBF_R_EOF, ""},
        {"", 0, "AB"}, // empty: the top
    };
    for (const Case& c : cases) {
        // The length is passed along, so the key is taken as exactly that many bytes. ABCA lies
        // between the padded ABC and ABD and therefore stops at ABD. AB with 0xFF is greater than
        // every name beginning with AB and stops at B.
        EXPECT_EQ(dbf_seek_n(d, c.key.data(), (int)c.key.size()), c.result) << c.key;
        EXPECT_EQ(rtrim(dbf_field_text(d, 1)), c.name) << c.key;
    }
    EXPECT_EQ(dbf_seek(d, "D"), DBF_R_EOF);
    EXPECT_TRUE(dbf_eof(d));
    // A seek that ran past the last key leaves the handle at the end in tag order, and one step
    // back reaches the greatest key, C.
    EXPECT_EQ(dbf_skip(d, -1), 0);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "C");
    // Numeric tag: by number and by text.
    dbf_tag_select(d, dbf_tag(d, "AMT"));
    EXPECT_EQ(dbf_tag_key_type(dbf_tag_selected(d)), 'N');
    EXPECT_EQ(dbf_seek_double(d, 30), 0);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "B");
    // No amount is 31, so the seek stops on the next greater one, 40, which belongs to BA. On this
    // tag a text is read as a number, so seeking "20" below finds ABD.
    EXPECT_EQ(dbf_seek_double(d, 31), DBF_R_AFTER);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "BA");
    EXPECT_EQ(dbf_seek(d, "20"), 0);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "ABD");
    dbf_tag_select(d, nullptr);
    // Without a selected tag there is nothing to seek in; the call fails and does not search the
    // records instead.
    EXPECT_EQ(dbf_seek(d, "AB"), DBF_E_TAG_NAME);
    EXPECT_EQ(dbf_tag(d, "NOPE"), nullptr);
    EXPECT_EQ(dbf_kit_error(), DBF_E_TAG_NAME);
    dbf_close(d);
}

// The stored expression is the one keys are evaluated with after reopening:
// names are upper-cased, quoted literals keep their case.
TEST_F(DbfTest, StoredTagExpressionKeepsTheCaseOfItsLiterals) {
    DbfData* d = make_table();
    add(d, "one", "ab", 1, "", true);
    add(d, "two", "cd", 2, "", false);
    DbfTagDef t = {"MIX", "code+IIF(flag,'y','n')+\"Q\"", nullptr, 0, 0};
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), &t, 1), nullptr);
    EXPECT_STREQ(dbf_tag_expr(dbf_tag_default(d)), "CODE+IIF(FLAG,'y','n')+\"Q\"");
    ASSERT_EQ(dbf_close(d), 0);
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(dbf_index_open(d, path("t.mdx").c_str()), nullptr);
    dbf_tag_select(d, dbf_tag_default(d));
    // The key of record 1 is the code padded to four characters, then y for the true flag, then Q.
    // If the literals had come back in upper case, the key worked out after reopening would be "ab
    // YQ" and would not match the stored one.
    EXPECT_EQ(dbf_seek(d, "ab  yQ"), 0);
    EXPECT_EQ(dbf_recno(d), 1);
    dbf_field_assign(d, 2, "zz"); // the old key must be found to be removed
    ASSERT_EQ(dbf_write(d, 0), 0);
    // Record 1 now has the key "zz  yQ" and follows "cd  nQ" of record 2. Had the old key not been
    // removed, record 1 would be met twice.
    EXPECT_EQ(walk(d), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(dbf_seek(d, "ab"), DBF_R_AFTER);
    dbf_close(d);
}

// The skip has to write the changed record first and then step from its new place. From F one step
// forward is G; stepping from the old place of C would have reached E.
TEST_F(DbfTest, ChangingTheKeyOfTheCurrentRecordMovesItInTagOrder) {
    DbfData* d = make_table();
    const char* names[] = {"A", "C", "E", "G"};
    for (const char* n : names)
        add(d, n, "", 0, "", false);
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags, 1), nullptr);
    dbf_tag_select(d, dbf_tag_default(d));
    ASSERT_EQ(dbf_seek(d, "C"), 0);
    dbf_field_assign(d, 1, "F"); // written back by the move, then skipped from F
    EXPECT_EQ(dbf_skip(d, 1), 0);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "G");
    // Two steps back from G pass F, the moved record, and end on E. The walk below confirms the
    // order A, E, F, G, which is records 1, 3, 2, 4.
    EXPECT_EQ(dbf_skip(d, -2), 0);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "E");
    EXPECT_EQ(walk(d), (std::vector<int32_t>{1, 3, 2, 4}));
    dbf_close(d);
}

// A refused row must leave no trace in either file, not even a key in the second tag, which has no
// objection to it. Append and write are tried one after the other, and the files are then compared
// byte by byte.
TEST_F(DbfTest, DuplicateInUniqueTagFailsAndLeavesFilesUnchanged) {
    DbfData* d = make_table();
    add(d, "ONE", "a", 1, "", false);
    add(d, "TWO", "b", 2, "", false);
    // The fourth member chooses what a duplicate does. DBF_E_UNIQUE makes the append or write
    // fail; the value 1, used in the next test, lets the record in and leaves its key out.
    DbfTagDef tags[] = {{"NAME", "NAME", nullptr, DBF_E_UNIQUE, 0},
                        {"CODE", "CODE", nullptr, 0, 0}};
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), tags, 2), nullptr);
    // Brings both files up to date before their contents are taken for the comparison below.
    ASSERT_EQ(dbf_flush(d), 0);
    std::string data0 = read_file(path("t.cdb")), index0 = read_file(path("t.mdx"));
    g_errors.clear();
    // Append of a duplicate.
    dbf_blank(d);
    dbf_field_assign(d, 1, "ONE");
    dbf_field_assign(d, 2, "z");
    EXPECT_EQ(dbf_append(d), DBF_E_UNIQUE);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].first, DBF_E_UNIQUE);
    // Write of a duplicate.
    dbf_changed(d, 0);
    dbf_go(d, 2);
    dbf_field_assign(d, 1, "ONE");
    dbf_field_assign(d, 2, "y");
    EXPECT_EQ(dbf_write(d, 0), DBF_E_UNIQUE);
    dbf_changed(d, 0);
    ASSERT_EQ(dbf_flush(d), 0);
    EXPECT_EQ(read_file(path("t.cdb")), data0);
    EXPECT_EQ(read_file(path("t.mdx")), index0);
    EXPECT_EQ(dbf_reccount(d), 2);
    // Rewriting a record with its own key is no duplicate.
    dbf_go(d, 1);
    dbf_field_assign(d, 2, "c");
    EXPECT_EQ(dbf_write(d, 0), 0);
    // Creating a unique tag over duplicates fails and leaves no file.
    ASSERT_EQ(dbf_append_start(d), 0);
    dbf_field_assign(d, 1, "ONE"); // CODE tag is not unique; NAME refuses
    dbf_field_assign(d, 2, "q");
    EXPECT_EQ(dbf_append(d), DBF_E_UNIQUE);
    EXPECT_EQ(dbf_reccount(d), 2);
    dbf_close(d);
    // Opened without its index, so no tag checks the append below and a second TWO gets into the
    // data file. Creating the unique tag over these rows then has to fail.
    d = dbf_open(path("t.cdb").c_str());
    dbf_blank(d);
    dbf_field_assign(d, 1, "TWO");
    dbf_append(d);
    EXPECT_EQ(dbf_index_create(d, path("u.mdx").c_str(), tags, 1), nullptr);
    EXPECT_EQ(dbf_kit_error(), DBF_E_UNIQUE);
    // A result other than 0 means that the file is not there: the failed creation has removed what
    // it had begun.
    EXPECT_NE(access(path("u.mdx").c_str(), F_OK), 0);
    dbf_close(d);
}

// With mode 1 the first record that brings a key keeps it. The second SAME is stored as a row but
// cannot be reached through the tag, so the count is 2 while the walk gives only record 1.
TEST_F(DbfTest, UniqueTagOfTheSecondModeLeavesDuplicatesOut) {
    DbfData* d = make_table();
    DbfTagDef tags[] = {{"NAME", "NAME", nullptr, 1, 0}};
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), tags, 1), nullptr);
    add(d, "SAME", "a", 1, "", false);
    add(d, "SAME", "b", 2, "", false); // appended, its key left out
    EXPECT_EQ(dbf_reccount(d), 2);
    dbf_tag_select(d, dbf_tag_default(d));
    EXPECT_EQ(walk(d), std::vector<int32_t>{1});
    // Files made elsewhere carry only "unique": the context switch picks the mode.
    dbf_close(d);
    dbf_kit_set(DBF_SW_UNIQUE_ERROR, 1);
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(dbf_index_open(d, path("t.mdx").c_str()), nullptr);
    EXPECT_EQ(dbf_tag_unique(dbf_tag_default(d)), DBF_E_UNIQUE);
    dbf_close(d);
}

// A unique tag that holds fewer keys than records (duplicates left out, as
// files made elsewhere may) cannot be rebuilt in the failing mode: reindex
// and pack report the duplicate and leave both files as they were.
TEST_F(DbfTest, ReindexMeetingDuplicatesInAUniqueTagLeavesTheFilesAlone) {
    DbfData* d = make_table();
    DbfTagDef tags[] = {{"NAME", "NAME", nullptr, 1, 0}, {"AMT", "AMOUNT", nullptr, 0, 0}};
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), tags, 2), nullptr);
    // Records 1 and 3 share a name, so the tag holds only the keys of records 1 and 2. Record 2 is
    // deleted, so that a pack would have something to remove and could do harm if it started
    // before the duplicate is found.
    add(d, "SAME", "a", 1, "", false);
    add(d, "OTHER", "b", 2, "", false);
    add(d, "SAME", "c", 3, "", false);
    dbf_go(d, 2);
    dbf_delete(d);
    ASSERT_EQ(dbf_close(d), 0);
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(dbf_index_open(d, path("t.mdx").c_str()), nullptr);
    // Reopening has turned the mode into the failing one. The calls below depend on this: a
    // rebuild now meets the two SAME rows and must refuse.
    ASSERT_EQ(dbf_tag_unique(dbf_tag(d, "NAME")), DBF_E_UNIQUE);
    std::string data0 = read_file(path("t.cdb")), index0 = read_file(path("t.mdx"));
    EXPECT_EQ(dbf_reindex(d), DBF_E_UNIQUE);
    EXPECT_EQ(read_file(path("t.mdx")), index0);
    EXPECT_EQ(dbf_pack(d), DBF_E_UNIQUE);
    dbf_tag_select(d, dbf_tag(d, "NAME"));
    // OTHER comes before SAME, hence records 2 and 1. Record 2 is still there and still has its
    // key, so the refused pack has neither removed nor renumbered anything.
    EXPECT_EQ(walk(d), (std::vector<int32_t>{2, 1}));
    ASSERT_EQ(dbf_close(d), 0);
    EXPECT_EQ(read_file(path("t.mdx")), index0);
    EXPECT_EQ(read_file(path("t.cdb")), data0);
}

// The second make_table uses the same file name. With the switch off it must fail; with the switch
// on it gives an empty table, and the count of 0 shows that the row OLD is gone.
TEST_F(DbfTest, CreateReplacesOrRefusesAnExistingFileAsSwitched) {
    DbfData* d = make_table();
    add(d, "OLD", "", 0, "", false);
    dbf_close(d);
    dbf_kit_set(DBF_SW_CREATE_REPLACE, 0);
    EXPECT_EQ(make_table(), nullptr);
    EXPECT_EQ(dbf_kit_error(), DBF_E_CREATE);
    dbf_kit_set(DBF_SW_CREATE_REPLACE, 1);
    d = make_table();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dbf_reccount(d), 0);
    dbf_close(d);
}

// Records 1 to 20 hold N100 to N119. The ten odd ones are deleted and record 1 is recalled, so
// nine go in the pack and 11 stay.
TEST_F(DbfTest, DeletedRecordsKeepKeysPackRemovesThem) {
    DbfData* d = make_table();
    for (int i = 0; i < 20; i++)
        add(d, ("N" + std::to_string(100 + i)).c_str(), "c", i, "", false);
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags, 2), nullptr);
    for (int i = 1; i <= 20; i += 2) {
        dbf_go(d, i);
        dbf_delete(d);
        EXPECT_TRUE(dbf_deleted(d));
    }
    dbf_go(d, 1);
    EXPECT_TRUE(dbf_deleted(d));
    dbf_recall(d);
    // Leaving record 1 writes its recalled mark to the file; the pack works on what the records
    // then say.
    dbf_go(d, 2);
    dbf_tag_select(d, dbf_tag(d, "NAME"));
    EXPECT_EQ(walk(d).size(), 20u); // deleted records keep their keys
    // The tag does not skip deleted records. A caller that wants only live rows has to ask
    // dbf_deleted after each move or seek.
    EXPECT_EQ(dbf_seek(d, "N102"), 0);
    EXPECT_TRUE(dbf_deleted(d));
    ASSERT_EQ(dbf_pack(d), 0);
    EXPECT_EQ(dbf_reccount(d), 11);
    std::vector<int32_t> order = walk(d);
    EXPECT_EQ(order.size(), 11u);
    // N102 was deleted and left with the pack, key included, so the seek stops on N103. That row
    // was record 4 and is now record 3, which shows that the rebuilt tag has the new record
    // numbers.
    EXPECT_EQ(dbf_seek(d, "N102"), DBF_R_AFTER);
    EXPECT_EQ(rtrim(dbf_field_text(d, 1)), "N103");
    EXPECT_EQ(dbf_recno(d), 3); // renumbered: N100, N101, N103
    dbf_close(d);
}

// Takes the keys of the current record out of the tag before any pack. The order matters: the
// deletion is written first, and the keys are removed while the handle still stands on record 2.
TEST_F(DbfTest, RemovedKeysAreNoLongerFound) {
    DbfData* d = make_table();
    add(d, "KEEP", "a", 1, "", false);
    add(d, "GONE", "b", 2, "", false);
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags, 1), nullptr);
    dbf_go(d, 2);
    dbf_delete(d);
    ASSERT_EQ(dbf_write(d, 0), 0);
    ASSERT_EQ(dbf_remove_keys(d), 0);
    dbf_tag_select(d, dbf_tag_default(d));
    EXPECT_EQ(dbf_seek(d, "GONE"), DBF_R_AFTER);
    EXPECT_EQ(walk(d), std::vector<int32_t>{1});
    dbf_close(d);
}

// Checks the bytes of numeric keys directly and then the order they give in a tag. The byte lists
// hold only the beginning of each key, so the loop compares no more than is listed.
TEST_F(DbfTest, BcdKeysOfNumbers) {
    struct Case {
        double v;
        std::vector<int> bytes; // first bytes of the key
    } cases[] = {
        {20.5, {0x36, 0x0d, 0x20, 0x50}},
        {-20.5, {0x36, 0x8d, 0x20, 0x50}},
        {1, {0x35, 0x05, 0x10}},
        {0.05, {0x33, 0x05, 0x50}},
        {123456789, {0x3d, 0x25, 0x12, 0x34, 0x56, 0x78, 0x90}},
        {0, {0x34, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        unsigned char k[12];
        dbf_bcd_from_double(c.v, k);
        for (size_t i = 0; i < c.bytes.size(); i++)
            EXPECT_EQ(k[i], c.bytes[i]) << c.v << " byte " << i;
        EXPECT_DOUBLE_EQ(dbf_bcd_to_double(k), c.v);
    }
    // The numeric tag orders by value, negatives first.
    DbfData* d = make_table();
    // By value the order is -100, -0.5, 0, 0.25, 5, 1000, which is records 2, 5, 6, 3, 1, 4.
    double vals[] = {5, -100, 0.25, 1000, -0.5, 0};
    for (double v : vals)
        add(d, "x", "y", v, "", false);
    // Starting one further on in kTags with a count of 1 creates only AMT, which thereby becomes
    // the default tag.
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags + 1, 1), nullptr);
    dbf_tag_select(d, dbf_tag_default(d));
    EXPECT_EQ(walk(d), (std::vector<int32_t>{2, 5, 6, 3, 1, 4}));
    dbf_close(d);
}

// A tag's key taken as a value equals the stored key decoded, whether the
// key comes straight from its one field (whole numbers) or through the
// stored form (decimals, blanks, numbers of more digits, expressions).
TEST_F(DbfTest, KeyValueOfTheCurrentRecordIsTheStoredKeyDecoded) {
    static const DbfFieldDef f[] = {
        {"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 10, 2}, {"BIG", 'N', 20, 0}, {"RATE", 'F', 12, 0}};
    DbfData* d = dbf_create(path("k.cdb").c_str(), f, 4);
    ASSERT_NE(d, nullptr);
    const DbfTagDef tags[] = {{"AMT", "AMOUNT", nullptr, 0, 0},
                              {"BIG", "BIG", nullptr, 0, 0},
                              {"RATE", "RATE", nullptr, 0, 0},
                              {"SUM", "BIG+RATE", nullptr, 0, 0},
                              {"NAME", "NAME", nullptr, 0, 0}};
    ASSERT_NE(dbf_index_create(d, path("k.mdx").c_str(), tags, 5), nullptr);
    // The texts take in blanks, both zeros, decimals, whole numbers of 15 digits and more, and
    // texts that are no plain number. Each goes into all three numeric fields, and the assignment
    // must return 0 even where a text is too wide or no number.
    const char* texts[] = {"",
                           "0",
                           "-0",
                           "7",
                           "-7",
                           "2.5",
                           "-0.25",
                           "999999999999999",
                           "-999999999999999",
                           "1000000000000000",
                           "12345678901234567",
                           "abc",
                           "1e3"};
    int checked = 0;
    for (const char* text : texts) {
        for (int field = 2; field <= 4; field++)
            ASSERT_EQ(dbf_field_assign(d, field, text), 0);
        dbf_field_assign(d, 1, text);
        for (int i = 0; i < 5; i++) {
            DbfTag* t = dbf_tag(d, tags[i].name);
            ASSERT_NE(t, nullptr);
            unsigned char key[128];
            // The key is first built in its stored form and decoded, then taken directly as a
            // value. The two results must agree in type, number, length and text.
            int len = dbf_tag_key(t, key);
            DbfValue stored, direct;
            ASSERT_EQ(dbf_key_value(dbf_tag_key_type(t), key, len, &stored), 0);
            ASSERT_EQ(dbf_tag_key_value(t, &direct), 0);
            EXPECT_EQ(direct.type, stored.type) << tags[i].name << " " << text;
            // Comparing the bytes is stricter than comparing the numbers: 0 and -0 are equal with
            // == but differ here.
            EXPECT_EQ(std::memcmp(&direct.num, &stored.num, sizeof stored.num), 0)
                << tags[i].name << " '" << text << "': " << direct.num << " " << stored.num;
            EXPECT_EQ(direct.len, stored.len) << tags[i].name << " " << text;
            EXPECT_STREQ(direct.text, stored.text) << tags[i].name << " " << text;
            ++checked;
        }
    }
    // Thirteen texts times five tags, so a loop that ends early cannot pass unnoticed.
    EXPECT_EQ(checked, 13 * 5);
    EXPECT_EQ(dbf_tag_key_value(nullptr, nullptr), DBF_E_PARM);
    // The buffer was only filled and no record appended from it. Clearing its mark keeps the close
    // from trying to write it.
    dbf_changed(d, 0);
    dbf_close(d);
}

// A field read as a number gives what strtod gives for its text, whatever
// the width and wherever blanks, signs and digits stand.
TEST_F(DbfTest, FieldAsNumberIsTheNumberOfItsText) {
    static const DbfFieldDef f[] = {{"W3", 'C', 3, 0},   {"W7", 'C', 7, 0},   {"W8", 'C', 8, 0},
                                    {"W9", 'C', 9, 0},   {"W11", 'C', 11, 0}, {"W16", 'C', 16, 0},
                                    {"W17", 'C', 17, 0}, {"W30", 'C', 30, 0}};
    DbfData* d = dbf_create(path("n.cdb").c_str(), f, 8);
    ASSERT_NE(d, nullptr);
    const char* texts[] = {"",
                           "7",
                           "-7",
                           "  570",
                           "       -12",
                           "007",
                           "-0",
                           "- 5",
                           "5 5",
                           "1.5",
                           "+3",
                           "12x",
                           "          1",
                           "               9",
                           "                8",
                           "999999999999999",
                           "1234567890123456",
                           "  -123456789012345",
                           "12345678901234567890",
                           "   42   ",
                           "-",
                           "1e3",
                           "        570",
                           "         12",
                           "                        -12345",
                           // texts that fill a field of their width, up to
                           // eight digits at its end
                           "12345678",
                           "      -7",
                           "      -0",
                           "-1234567",
                           "  0000012",
                           "  12.50",
                           "1x345678",
                           "     0 5",
                           "   -   5"};
    // Every text is tried in each of the eight fields it fits, so the same digits stand at
    // different distances from the end of the field, followed by a different number of blanks.
    for (const char* text : texts)
        for (int field = 1; field <= 8; field++) {
            if (std::strlen(text) > (size_t)dbf_field_width(d, field))
                continue;
            ASSERT_EQ(dbf_field_assign(d, field, text), 0);
            std::string stored = dbf_field_text(d, field);
            // strtod passes over leading blanks and reads as far as the number goes, which settles
            // the odd texts: "5 5" is 5, "12x" is 12 and "- 5" is 0. The value is compared by its
            // bytes, so "-0" must come out as negative zero.
            double want = std::strtod(stored.c_str(), nullptr);
            double got = dbf_field_double(d, field);
            EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0)
                << "'" << stored << "': " << got << " " << want;
        }
    dbf_changed(d, 0);
    dbf_close(d);
}

// Which fields a tag's key reads: a change of any other field leaves the key.
TEST_F(DbfTest, TagsTellTheFieldsTheirKeysRead) {
    DbfData* d = make_table();
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags, 3), nullptr);
    struct {
        const char* tag;
        int field;
        int uses;
    } cases[] = {
        {"NAME", 1, 1},  {"NAME", 2, 0},  {"NAME", 3, 0},  {"AMT", 3, 1},
        {"AMT", 1, 0},   {"MIXED", 1, 0}, {"MIXED", 2, 1}, {"MIXED", 3, 0},
        {"MIXED", 4, 1}, {"MIXED", 5, 1}, {"MIXED", 0, 0}, {"MIXED", 6, 0},
    };
    // MIXED is made from CODE, WHEN and FLAG, fields 2, 4 and 5. Field numbers outside 1 to 5 and
    // a null tag give 0 and not an error.
    for (const auto& c : cases)
        EXPECT_EQ(dbf_tag_uses_field(dbf_tag(d, c.tag), c.field), c.uses)
            << c.tag << " field " << c.field;
    EXPECT_EQ(dbf_tag_uses_field(nullptr, 1), 0);
    dbf_close(d);
}

// The conversion has two special results that callers must keep apart: 0 for a blank date and -1
// for a date that does not exist, such as 30 February. The tag on WHEN then has to put 1999 before
// 2024 although its rows were added the other way round.
TEST_F(DbfTest, DatesAndJulianDays) {
    EXPECT_EQ(dbf_date_to_julian("20000101"), 2451545);
    EXPECT_EQ(dbf_date_to_julian("        "), 0);
    EXPECT_EQ(dbf_date_to_julian("20230230"), -1);
    char out[9];
    dbf_julian_to_date(2451545, out);
    EXPECT_STREQ(out, "20000101");
    DbfData* d = make_table();
    add(d, "late", "", 0, "20240101", false);
    add(d, "early", "", 0, "19991231", false);
    DbfTagDef t = {"WHEN", "WHEN", nullptr, 0, 0};
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), &t, 1), nullptr);
    dbf_tag_select(d, dbf_tag_default(d));
    EXPECT_EQ(dbf_tag_key_type(dbf_tag_selected(d)), 'D');
    EXPECT_EQ(walk(d), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(dbf_seek(d, "20240101"), 0);
    EXPECT_EQ(dbf_recno(d), 1);
    dbf_close(d);
}

// Parses each expression against the fields of the open table and evaluates it on the current
// record, the one just added. The second half expects parsing to fail, with a code that names the
// reason.
TEST_F(DbfTest, ExpressionsOfTheSubset) {
    DbfData* d = make_table();
    add(d, "abc", "xy", 42.5, "20240131", true);
    struct Case {
        const char* expr;
        char type;
        const char* text; // C result
        double num;
    } ok[] = {
        {"NAME", 'C', "abc       ", 0},          {"name+code", 'C', "abc       xy  ", 0},
        {"UPPER(NAME)", 'C', "ABC       ", 0},   {"DTOS(WHEN)", 'C', "20240131", 0},
        {"STR(AMOUNT,8,1)", 'C', "    42.5", 0}, {"STR(AMOUNT)", 'C', "        43", 0},
        {"IIF(FLAG,'1','0')", 'C', "1", 0},      {"'lit'+\"x\"", 'C', "litx", 0},
        {"AMOUNT+1", 'N', nullptr, 43.5},        {"FLAG", 'L', nullptr, 1},
    };
    for (const Case& c : ok) {
        DbfExpr* e = dbf_expr_parse(d, c.expr);
        ASSERT_NE(e, nullptr) << c.expr;
        DbfValue v;
        ASSERT_EQ(dbf_expr_eval(e, &v), 0);
        EXPECT_EQ(v.type, c.type) << c.expr;
        // Character results are compared over their whole length, blanks included: NAME gives all
        // ten characters. STR without further arguments gives ten characters and no decimals, so
        // 42.5 becomes 43 with eight blanks in front.
        if (c.text)
            EXPECT_EQ(std::string(v.text, (size_t)v.len), c.text) << c.expr;
        else if (c.type == 'N')
            EXPECT_DOUBLE_EQ(v.num, c.num);
        else
            EXPECT_EQ(v.log, 1);
        dbf_expr_free(e);
    }
    DbfExpr* e = dbf_expr_parse(d, "FLAG");
    EXPECT_EQ(dbf_expr_true(e), 1);
    dbf_expr_free(e);
    e = dbf_expr_parse(d, "NAME");
    // The result has three values: 1 for true, as above, and -1 when the expression is not
    // logical, so it must not be used as a plain condition.
    EXPECT_EQ(dbf_expr_true(e), -1);
    EXPECT_EQ(dbf_kit_error(), DBF_E_RESULT);
    dbf_expr_free(e);
    struct Bad {
        const char* expr;
        int code;
    } bad[] = {
        {"SUBSTR(NAME,1,2)", DBF_E_UNREC_FUNCTION},
        {"NAME-CODE", DBF_E_UNREC_OPERATOR},
        {"NAME.AND.CODE", DBF_E_UNREC_OPERATOR},
        {"NOFIELD", DBF_E_UNREC_VALUE},
        {"'open", DBF_E_UNTERMINATED},
        {"UPPER(NAME", DBF_E_RIGHT_MISSING},
        {"STR(AMOUNT 5)", DBF_E_COMMA_EXPECTED},
        {"DTOS(NAME)", DBF_E_TYPE_SUB},
        {"NAME+AMOUNT", DBF_E_TYPE_SUB},
        {"UPPER()", DBF_E_NUM_PARMS},
        {"NAME+", DBF_E_COMPLETE},
    };
    for (const Bad& b : bad) {
        dbf_kit_set_error(0);
        EXPECT_EQ(dbf_expr_parse(d, b.expr), nullptr) << b.expr;
        EXPECT_EQ(dbf_kit_error(), b.code) << b.expr;
    }
    // Too long by its length alone. The expected code is the overflow and not the unknown field
    // name, so the length is judged first.
    std::string longexpr(221, 'N');
    EXPECT_EQ(dbf_expr_parse(d, longexpr.c_str()), nullptr);
    EXPECT_EQ(dbf_kit_error(), DBF_E_OVERFLOW);
    dbf_close(d);
}

// Two handles in one process must shut each other out just as two processes do. Ordinary POSIX
// record locks belong to the process and would let the second handle through.
TEST_F(DbfTest, TwoHandlesOfOneProcessConflictAndSeeAppends) {
    DbfData* a = make_table();
    add(a, "one", "", 1, "", false);
    DbfData* b = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(dbf_lock_file(a), 0);
    // With waiting off a busy lock is answered at once with DBF_R_LOCKED. Handle a is never
    // released while b asks, so waiting could not succeed.
    dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    EXPECT_EQ(dbf_lock_file(b), DBF_R_LOCKED);
    EXPECT_EQ(dbf_append_blank(b), DBF_R_LOCKED); // a write needs the lock
    add(a, "two", "", 2, "", false);
    ASSERT_EQ(dbf_unlock(a), 0);
    EXPECT_EQ(dbf_lock_file(b), 0);
    // Handle b was opened when there was one record. Taking the lock makes it see the count that a
    // has written since.
    EXPECT_EQ(dbf_reccount(b), 2);
    dbf_unlock(b);
    dbf_close(b);
    dbf_close(a);
}

TEST_F(DbfTest, TryLockFailsWhileAnotherProcessHoldsItAndSucceedsAfterItDies) {
    DbfData* d = make_table();
    add(d, "one", "", 1, "", false);
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags, 1), nullptr);
    dbf_close(d);
    // The child reports through this pipe once it has tried to take its locks. The parent reads
    // the byte before going on, so its own attempts are certain to come after the child's.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        DbfData* c = dbf_open(path("t.cdb").c_str());
        bool ok = c && dbf_index_open(c, path("t.mdx").c_str()) && dbf_lock_all(c) == 0;
        char byte = ok ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1)
            _exit(2);
        // Holds the locks until the parent kills the process. It does not close the table, so the
        // locks are given up only by its death.
        for (;;)
            pause();
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(dbf_index_open(d, path("t.mdx").c_str()), nullptr);
    dbf_kit_set(DBF_SW_LOCK_WAIT, 0);
    EXPECT_EQ(dbf_lock_file(d), DBF_R_LOCKED);
    EXPECT_EQ(dbf_lock_index(d), DBF_R_LOCKED);
    // A reader is not kept out by the lock.
    dbf_tag_select(d, dbf_tag_default(d));
    EXPECT_EQ(dbf_seek(d, "one"), 0);
    kill(pid, SIGKILL);
    // Waits until the process is really gone. Only then has the system dropped its locks, and the
    // attempts below, which do not wait, must succeed.
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(dbf_lock_file(d), 0);
    EXPECT_EQ(dbf_lock_index(d), 0);
    dbf_close(d);
    close(ready[0]);
    close(ready[1]);
}

// One process appends 1500 rows, each with its own lock, while the other walks the tag without
// any. Each walk has to look like a finished state of the index: it runs to the end, in order, and
// with no fewer keys than the walk before.
TEST_F(DbfTest, ReaderWithoutLocksSeesWholeIndexStatesWhileAnotherProcessWrites) {
    DbfData* d = make_table();
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags, 1), nullptr);
    dbf_close(d);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        DbfData* c = dbf_open(path("t.cdb").c_str());
        if (!c || !dbf_index_open(c, path("t.mdx").c_str()))
            _exit(2);
        for (int i = 0; i < 1500; i++) {
            char name[16];
            // 7919 has no common factor with 1500, so the numbers 0 to 1499 each come up once, in
            // scattered order. New keys thus land all over the tree and not just at its end.
            snprintf(name, sizeof name, "W%05d", (i * 7919) % 1500);
            dbf_append_start(c);
            dbf_blank(c);
            dbf_field_assign(c, 1, name);
            if (dbf_append(c) != 0) // locks, writes and unlocks each time
                _exit(3);
        }
        _exit(dbf_close(c) == 0 ? 0 : 4);
    }
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(dbf_index_open(d, path("t.mdx").c_str()), nullptr);
    dbf_tag_select(d, dbf_tag_default(d));
    int status = 0, walks = 0;
    size_t last = 0;
    bool done = false;
    while (!done) {
        // Asked before the walk, not after it. When the writer is found to have ended, one more
        // full walk follows, and that one must see all 1500 rows.
        done = waitpid(pid, &status, WNOHANG) == pid;
        std::vector<std::string> seen;
        int r = dbf_top(d);
        while (r == 0) {
            seen.push_back(dbf_field_text(d, 1));
            r = dbf_skip(d, 1);
        }
        ASSERT_TRUE(r == DBF_R_EOF) << "walk failed with " << r;
        ASSERT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        ASSERT_GE(seen.size(), last);
        last = seen.size();
        walks++;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(last, 1500u);
    // At least two walks are needed for the comparison with the one before to say anything.
    EXPECT_GT(walks, 1);
    dbf_close(d);
}

// A pack moves records under the tags; a reader walking a tag meanwhile
// lands only on records whose keys are where the tag says.
TEST_F(DbfTest, ReaderWalkingATagDuringPacksLandsOnlyOnMatchingRecords) {
    DbfData* d = make_table();
    for (int i = 0; i < 300; i++) {
        char name[16];
        snprintf(name, sizeof name, "K%05d", (i * 7919) % 300);
        add(d, name, "", 0, "", false);
    }
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags, 1), nullptr);
    dbf_close(d);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        DbfData* c = dbf_open(path("t.cdb").c_str());
        if (!c || !dbf_index_open(c, path("t.mdx").c_str()))
            _exit(2);
        // Each round deletes 100 of the 300 records, appends 100 and packs, all under one lock.
        // The count is back at 300 after every round, and the starting record moves with the
        // round, so different places are emptied.
        for (int round = 0; round < 30; round++) {
            if (dbf_lock_all(c) != 0)
                _exit(3);
            // Delete every third record and append as many with new names.
            int32_t n = dbf_reccount(c);
            // n is the count before the appends. Both loops run over the same numbers, so as many
            // rows are added as were deleted and none of the new ones is deleted.
            for (int32_t i = 1 + round % 3; i <= n; i += 3) {
                dbf_go(c, i);
                dbf_delete(c);
            }
            for (int32_t i = 1 + round % 3; i <= n; i += 3) {
                char name[16];
                snprintf(name, sizeof name, "K%02d%03d", round, (int)(i * 7 % 1000));
                dbf_append_start(c);
                dbf_blank(c);
                dbf_field_assign(c, 1, name);
                if (dbf_append(c) != 0)
                    _exit(4);
            }
            if (dbf_pack(c) != 0 || dbf_unlock(c) != 0)
                _exit(5);
        }
        _exit(dbf_close(c) == 0 ? 0 : 6);
    }
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(dbf_index_open(d, path("t.mdx").c_str()), nullptr);
    DbfTag* t = dbf_tag_default(d);
    dbf_tag_select(d, t);
    int status = 0;
    bool done = false;
    while (!done) {
        done = waitpid(pid, &status, WNOHANG) == pid;
        std::string prev;
        int r = dbf_top(d);
        while (r == 0) {
            std::string name = dbf_field_text(d, 1);
            // The name is read from the record and not from the key. If a pack had moved another
            // row to that number, its name would most likely break the order.
            ASSERT_LE(prev, name); // a moved record would carry another key
            prev = name;
            r = dbf_skip(d, 1);
        }
        // Besides the proper end, a walk may break off with DBF_E_ENTRY when an entry no longer
        // fits its record. Landing on a wrong record without a word is what must not happen.
        ASSERT_TRUE(r == DBF_R_EOF || r == DBF_E_ENTRY) << "walk failed with " << r;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    dbf_close(d);
}

// Two processes append to one table at once, one record per lock or ten
// under one lock: each takes the count from the header when it locks, so
// no record overwrites another and the tag holds every record once.
TEST_F(DbfTest, ConcurrentAppendersFromTwoProcessesLoseNothing) {
    DbfData* d = make_table();
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags, 2), nullptr);
    dbf_close(d);
    // Must be a multiple of ten: the second child unlocks after each tenth row, and with 400 its
    // last lock is released at i = 399.
    const int per = 400;
    std::vector<pid_t> kids;
    for (int k = 0; k < 2; k++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            DbfData* c = dbf_open(path("t.cdb").c_str());
            if (!c || !dbf_index_open(c, path("t.mdx").c_str()))
                _exit(2);
            for (int i = 0; i < per; i++) {
                // The first child takes no lock of its own, so each dbf_append has to lock for
                // itself. The second holds a lock for ten rows, from i = 0 to 9, then 10 to 19 and
                // so on.
                if (k == 1 && i % 10 == 0 && dbf_lock_all(c) != 0)
                    _exit(3);
                char name[16];
                snprintf(name, sizeof name, "P%d-%04d", k, i);
                dbf_append_start(c);
                dbf_blank(c);
                dbf_field_assign(c, 1, name);
                // Gives amounts 0 to 399 and 1000 to 1399, so all keys of AMT differ as well as
                // those of NAME.
                dbf_field_assign_long(c, 3, k * 1000 + i);
                if (dbf_append(c) != 0)
                    _exit(4);
                if (k == 1 && i % 10 == 9 && dbf_unlock(c) != 0)
                    _exit(5);
            }
            _exit(dbf_close(c) == 0 ? 0 : 6);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    d = dbf_open(path("t.cdb").c_str());
    ASSERT_NE(dbf_index_open(d, path("t.mdx").c_str()), nullptr);
    EXPECT_EQ(dbf_reccount(d), 2 * per);
    // A set hides repeated names, but the count was just checked to be 800. With 800 different
    // names wanted, equal sets mean that each is there exactly once.
    std::set<std::string> want, rows;
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < per; i++) {
            char name[16];
            snprintf(name, sizeof name, "P%d-%04d", k, i);
            want.insert(name);
        }
    for (int32_t i = 1; i <= dbf_reccount(d); i++) {
        ASSERT_EQ(dbf_go(d, i), 0);
        rows.insert(rtrim(dbf_field_text(d, 1)));
    }
    EXPECT_EQ(rows, want);
    for (int t = 0; t < 2; t++) {
        DbfTag* tag = dbf_tag(d, t == 0 ? "NAME" : "AMT");
        // The expected order is read by record number, with no tag selected, and the tag is
        // selected again for the walk.
        dbf_tag_select(d, nullptr);
        std::vector<int32_t> sorted = sorted_by_key(d, tag);
        dbf_tag_select(d, tag);
        EXPECT_EQ(walk(d), sorted) << dbf_tag_name(tag);
    }
    dbf_close(d);
}

// Damages one spot of a good index at a time. Damage in the headers must be refused at the open.
// Damage inside the tree shows only when its blocks are read, so those cases open and must then
// fail in the walk.
TEST_F(DbfTest, CorruptIndexFilesAreRefusedOrReportedNotFollowed) {
    DbfData* d = make_table();
    for (int i = 0; i < 300; i++)
        add(d, ("K" + std::to_string(i)).c_str(), "", i, "", false);
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTags, 1), nullptr);
    dbf_close(d);
    std::string good = read_file(path("t.mdx"));
    // Overwrites bytes in a copy and keeps the length, so each case differs from the good file
    // only at the place named.
    auto patch = [&](size_t at, std::string bytes) {
        std::string s = good;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    // The tag header at byte 2048 begins with the number of the root page. Pages are 512 bytes, so
    // the number times 512 is where the root block starts in the file.
    const size_t root_page = (uint8_t)good[2048] | ((uint8_t)good[2049] << 8);
    const size_t root = root_page * 512;
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"truncated", good.substr(0, 300), false},
        {"bad block size", patch(20, std::string("\x07\x00\x07\x00", 4)), false},
        {"no tags", patch(28, std::string("\0\0", 2)), false},
        {"tag header beyond the end", patch(544, std::string("\xff\xff\x00\x00", 4)), false},
        {"bad key length", patch(2048 + 12, std::string("\x00\x10", 2)), false},
        {"huge keys per block and entry length",
         patch(2048 + 14, std::string("\xff\xff\x00\x00\xff\xff", 6)), false},
        {"bad expression", patch(2048 + 24, std::string("FOO(", 4)), false},
        {"root key count too big", patch(root, std::string("\xff\x00\x00\x00", 4)), true},
        {"child pointing to itself", patch(root + 8, std::string((char*)&root_page, 4)), true},
        {"child out of range", patch(root + 8, std::string("\x00\x00\x01\x00", 4)), true},
    };
    for (const Case& c : cases) {
        write_file(path("t.mdx"), c.bytes);
        d = dbf_open(path("t.cdb").c_str());
        ASSERT_NE(d, nullptr);
        dbf_kit_set_error(0);
        DbfIndex* ix = dbf_index_open(d, path("t.mdx").c_str());
        EXPECT_EQ(ix != nullptr, c.opens) << c.what;
        if (ix) {
            dbf_tag_select(d, dbf_tag_default(d));
            int r = dbf_top(d);
            // The table has 300 records, so 1000 steps are more than any proper walk needs. The
            // limit ends the test if a damaged tree leads round in a circle; r is then still 0 and
            // the check below fails.
            for (int i = 0; r == 0 && i < 1000; i++)
                r = dbf_skip(d, 1);
            EXPECT_LT(r, 0) << c.what;
            dbf_seek(d, "K5"); // must stop, whatever it finds
            dbf_seek(d, "K99");
        }
        EXPECT_NE(dbf_kit_error(), 0) << c.what;
        dbf_close(d);
    }
}

// ---- the independent reader ------------------------------------------------

TEST_F(DbfTest, PerlXBaseReadsOurRowsAndWalksOurCharacterTags) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl or its XBase module is missing";
    DbfData* d = make_table();
    std::mt19937 rng(3);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; i++) {
        std::string s;
        for (int k = 0, n = 1 + (int)(rng() % 9); k < n; k++)
            s += (char)('A' + rng() % 26);
        names.push_back(s);
        add(d, s.c_str(), "c", i, "20240101", i % 2);
    }
    // Deletes records 1, 8, 15 and so on, which are the positions with i % 7 == 0 in names. The
    // comparisons below rebuild the set from this rule, so the two must be changed together.
    for (int i = 1; i <= 3000; i += 7) {
        dbf_go(d, i);
        dbf_delete(d);
    }
    DbfTagDef tags[] = {{"NAME", "NAME", nullptr, 0, 0},
                        {"UNAME", "UPPER(CODE)+NAME", nullptr, 0, 0}};
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), tags, 2), nullptr);
    // Changes after creation go through the incremental paths.
    for (int i = 0; i < 500; i++) {
        // The name set in the round before is written by this move, and the last one by the close.
        // No dbf_write is called, so the tags are kept up to date by the write on move.
        dbf_go(d, 1 + (int32_t)(rng() % 3000));
        std::string s = "Z" + std::to_string(i);
        dbf_field_assign(d, 1, s.c_str());
        names[(size_t)dbf_recno(d) - 1] = s;
    }
    for (int i = 0; i < 400; i++)
        add(d, ("M" + std::to_string(i)).c_str(), "c", 0, "", false),
            names.push_back("M" + std::to_string(i));
    ASSERT_EQ(dbf_close(d), 0);
    TestRunResult run = test_xbase_read(path("t.cdb"), path("t.mdx"), "NAME", "NAME");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    std::istringstream in(run.out);
    std::string line;
    std::vector<std::string> rows, order;
    bool second = false;
    while (std::getline(in, line)) {
        // The output has two parts parted by a line "--": first all rows in record order, then the
        // names in the order of the tag.
        if (line == "--")
            second = true;
        else
            (second ? order : rows).push_back(line);
    }
    ASSERT_EQ(rows.size(), names.size());
    for (size_t i = 0; i < rows.size(); i++) {
        // Each row begins with its deletion mark, 1 or 0, then the name, each followed by a bar.
        // Rows added after the deletion, from position 3000 on, are not deleted whatever their
        // number.
        std::string want = (i % 7 == 0 && i < 3000 ? "1|" : "0|") + names[i] + "|";
        EXPECT_EQ(rows[i].substr(0, want.size()), want) << i;
    }
    // The reader's cursor passes over deleted rows.
    std::vector<std::string> sorted;
    for (size_t i = 0; i < names.size(); i++)
        if (!(i % 7 == 0 && i < 3000))
            sorted.push_back(names[i]);
    // Names are sorted here without their padding. This agrees with the padded keys because a
    // blank sorts before the letters and digits used, so a shorter name precedes a longer one that
    // begins with it either way.
    std::stable_sort(sorted.begin(), sorted.end());
    ASSERT_EQ(order.size(), sorted.size());
    EXPECT_EQ(order, sorted);
    // The second tag (all codes equal) walks in the same order.
    run = test_xbase_read(path("t.cdb"), path("t.mdx"), "UNAME", "NAME");
    ASSERT_EQ(run.exit_code, 0) << run.out;
    std::string text = run.out;
    // Leaves out the rows, which were checked above, and the line "--" with its line end, 3
    // characters.
    std::istringstream in2(text.substr(text.find("--\n") + 3));
    std::vector<std::string> order2;
    while (std::getline(in2, line))
        order2.push_back(line);
    EXPECT_EQ(order2, sorted);
}

// The reader also walks numeric (BCD) and date tags in our value order.
TEST_F(DbfTest, PerlXBaseWalksOurNumericAndDateTags) {
    if (!test_have_xbase())
        GTEST_SKIP() << "perl or its XBase module is missing";
    DbfData* d = make_table();
    // Amounts on both sides of zero and of very different size, and dates from 1899 to 2100, in no
    // order. The rows are named R1 to R10 after their record numbers, so a record number from walk
    // can be turned straight into the expected name.
    struct Row {
        double amount;
        const char* when;
    } rows[] = {{5, "20240101"},        {-100, "19991231"},      {0.25, "20000229"},
                {1000, "18991231"},     {-0.5, "21000101"},      {0, "20240102"},
                {12345.67, "19700101"}, {-99999.99, "20230615"}, {0.01, "20010911"},
                {7, "19850101"}};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
        add(d, ("R" + std::to_string(i + 1)).c_str(), "", rows[i].amount, rows[i].when, false);
    DbfTagDef tags[] = {{"AMT", "AMOUNT", nullptr, 0, 0}, {"WHEN", "WHEN", nullptr, 0, 0}};
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), tags, 2), nullptr);
    std::vector<std::string> ours[2];
    for (int k = 0; k < 2; k++) {
        dbf_tag_select(d, dbf_tag(d, tags[k].name));
        for (int32_t rec : walk(d))
            ours[k].push_back("R" + std::to_string(rec));
    }
    // The order by amount, written out from the values: -99999.99, -100, -0.5, 0, 0.01, 0.25, 5,
    // 7, 1000, 12345.67. Without it, the kit and the reader could agree on a wrong order.
    EXPECT_EQ(ours[0], (std::vector<std::string>{"R8", "R2", "R5", "R6", "R9", "R3", "R1", "R10",
                                                 "R4", "R7"}));
    ASSERT_EQ(dbf_close(d), 0);
    for (int k = 0; k < 2; k++) {
        TestRunResult run = test_xbase_read(path("t.cdb"), path("t.mdx"), tags[k].name, "NAME");
        ASSERT_EQ(run.exit_code, 0) << run.out;
        std::string text = run.out;
        std::istringstream in(text.substr(text.find("--\n") + 3));
        std::vector<std::string> order;
        std::string line;
        while (std::getline(in, line))
            order.push_back(rtrim(line));
        EXPECT_EQ(order, ours[k]) << tags[k].name;
    }
}

// A leaf whose keys are out of order is reported as a damaged index when a
// skip in tag order meets it, instead of walking on: with the table locked
// (the cursor stays on its cached leaf) and without.
TEST_F(DbfTest, SkipInTagOrderReportsKeysOutOfOrder) {
    DbfData* d = make_table();
    ASSERT_NE(d, nullptr);
    for (const char* n : {"KEYA", "KEYB", "KEYC"})
        add(d, n, "", 0, "", false);
    ASSERT_NE(dbf_index_create(d, path("t.mdx").c_str(), kTagsForErrors, 1), nullptr);
    ASSERT_EQ(dbf_close(d), 0);
    // Exchange the second and third keys in the leaf (their record numbers stay).
    std::string mdx = read_file(path("t.mdx"));
    // Finds the keys by their text in the index file. The three names differ only in the fourth
    // letter, so changing that one byte in each exchanges the keys.
    size_t b = mdx.find("KEYB"), c = mdx.find("KEYC");
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    mdx[b + 3] = 'C';
    mdx[c + 3] = 'B';
    write_file(path("t.mdx"), mdx);
    for (bool locked : {true, false}) {
        d = dbf_open(path("t.cdb").c_str());
        ASSERT_NE(d, nullptr);
        ASSERT_NE(dbf_index_open(d, path("t.mdx").c_str()), nullptr);
        dbf_tag_select(d, dbf_tag(d, "NAME"));
        if (locked) {
            ASSERT_EQ(dbf_lock_all(d), 0);
        }
        dbf_kit_set_error(0);
        int r = dbf_top(d);
        int moves = 0;
        // The leaf now reads KEYA, KEYC, KEYB. The step from KEYA to KEYC goes upwards and
        // succeeds; the step from KEYC to KEYB goes down and must be reported. The limit of 5 ends
        // the loop if nothing is reported.
        while (r == 0 && moves < 5) {
            r = dbf_skip(d, 1);
            ++moves;
        }
        EXPECT_EQ(r, DBF_E_INDEX) << locked;
        EXPECT_EQ(dbf_kit_error(), DBF_E_INDEX) << locked;
        // Shows that the error comes exactly at the wrong pair, neither when the leaf is first
        // read nor after the walk has passed it.
        EXPECT_EQ(moves, 2) << locked; // the first step still finds its keys in order
        dbf_unlock(d);
        dbf_close(d);
    }
}

} // namespace
