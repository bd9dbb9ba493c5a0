// Tests of the CT binary file module: headers of both layouts, table
// selection, record reads, key search, change and create with the rebuild at
// close.
#include "base/ct.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/path.h"
#include "tests/base/ct/ct_writer.h"
#include "tests/support/tempdir.h"

namespace {

// The names in a scratch directory, without its "ct" subdirectory.
std::vector<std::string> files_in(const TestTempDir& dir) {
    std::vector<std::string> out = test_list_dir(dir.path());
    // The fixture may create this subdirectory; removing it lets tests compare the remaining names
    // exactly.
    out.erase(std::remove(out.begin(), out.end(), "ct"), out.end());
    return out;
}

// Stream-buffer iterators copy the raw bytes without skipping white space. A file that cannot be
// opened yields an empty vector, which then fails a comparison with expected content.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Fills in only the key, because the tests here tell records apart by nothing else.
std::string rec(const std::string& key) {
    return ct_writer_object_record(key, "", 0);
}

// Three tables: two of 8-byte records with prefixes, one without data.
std::vector<CtWriterTable> sample_tables() {
    CtWriterTable a;
    a.id = 7;
    a.name = "ALPHA";
    a.prefix = "PFX";
    a.record_length = 8;
    a.records = {"a0", "a1", "a2"};
    CtWriterTable b;
    b.id = 9;
    b.name = "BRAVOBRAVO"; // all 10 bytes, no terminator
    b.record_length = 8;
    b.records = {"b0", "b1"};
    CtWriterTable c;
    // The same id as the first table, on purpose: a search by id must honour its start index to
    // reach this one.
    c.id = 7;
    c.name = "CHARLIE";
    c.record_length = 8;
    c.no_data = true;
    return {a, b, c};
}

TEST(CtWriter, LayoutsMatchTheFileFormat) {
    CtWriterTable t;
    // Two different bytes in the id show the byte order: 0x0102 is stored as 0x02, 0x01.
    t.id = 0x0102;
    t.name = "T";
    t.prefix = "P";
    t.record_length = 2;
    t.records = {"xy"};
    // Version 0x200: 6-byte header, 22-byte table header, then prefix and record.
    std::vector<uint8_t> old = {0x43, 0x54, 0x00, 0x02, 0x01, 0x00,                   // header
                                0x02, 0x01, 'T',  0,    0,    0,    0, 0, 0, 0, 0, 0, // id, name
                                28,   0,    0,    0,                                  // offset 6+22
                                1,    0,    2,    0,    1,    0, // prefix, len, count
                                'P',  'x',  'y'};
    // Most tests below read files made by this writer, so its output is compared here with bytes
    // written out by hand. Otherwise a mistake shared by writer and reader could go unnoticed.
    EXPECT_EQ(ct_writer_build(0x200, {t}), old);
    std::vector<uint8_t> cur = {
        0x43, 0x54, 0x00, 0x03, 0x01, 0x00, 0x00, 0x00,                              // header
        0x02, 0x01, 'T',  0,    0,    0,    0,    0,    0, 0, 0, 0, 36,  0,   0,  0, // offset 8+28
        1,    0,    0,    0,    2,    0,    0,    0,    1, 0, 0, 0, 'P', 'x', 'y'};
    // The newer layout widens the table count, prefix length, record length and record count from
    // 16 to 32 bits. The header grows from 6 to 8 bytes and a table header from 22 to 28, which
    // moves the data offset from 28 to 36.
    EXPECT_EQ(ct_writer_build(0x300, {t}), cur);
}

TEST(CtOpen, BadHeadersAndArguments) {
    TestTempDir dir{"ct_test_"};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int code;
    };
    // The versions 0x1ff and 0x301 lie just outside the accepted ones. The cut headers have one or
    // two bytes too few for their layout and must give a read error, not a version error.
    const Case cases[] = {
        {"not CT", {'X', 'T', 0x00, 0x03, 0, 0, 0, 0}, CT_ERR_MAGIC},
        {"version 0x100", {'C', 'T', 0x00, 0x01, 0, 0, 0, 0}, CT_ERR_VERSION},
        {"version 0x1ff", {'C', 'T', 0xff, 0x01, 0, 0, 0, 0}, CT_ERR_VERSION},
        {"version 0x400", {'C', 'T', 0x00, 0x04, 0, 0, 0, 0}, CT_ERR_VERSION},
        {"version 0x301", {'C', 'T', 0x01, 0x03, 0, 0, 0, 0}, CT_ERR_VERSION},
        {"three bytes", {'C', 'T', 0x00}, CT_ERR_READ},
        {"0x300 header cut", {'C', 'T', 0x00, 0x03, 0, 0}, CT_ERR_READ},
        {"0x200 header cut", {'C', 'T', 0x00, 0x02, 0}, CT_ERR_READ},
        {"empty 0x200", {'C', 'T', 0x00, 0x02, 0, 0}, CT_OK},
        {"empty 0x250", {'C', 'T', 0x50, 0x02, 0, 0, 0, 0}, CT_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ct_writer_save(dir.file("h.ct"), c.bytes));
        CtFile h{};
        EXPECT_EQ(ct_open(&h, dir.path().c_str(), "h.ct"), c.code);
        // The file pointer doubles as the open flag: it is set after a successful open and null
        // after a failed one, so only a success needs ct_close.
        EXPECT_EQ(h.file != nullptr, c.code == CT_OK);
        if (h.file != nullptr) {
            EXPECT_EQ(ct_close(&h), CT_OK);
        }
    }
    CtFile h{};
    EXPECT_EQ(ct_open(&h, dir.path().c_str(), "missing.ct"), CT_ERR_OPEN);
    EXPECT_EQ(ct_open(nullptr, dir.path().c_str(), "h.ct"), CT_ERR_ARG);
    EXPECT_EQ(ct_open(&h, dir.path().c_str(), nullptr), CT_ERR_ARG);
    // The failed opens above left the handle closed, so closing or selecting now reports
    // CT_ERR_NOTOPEN.
    EXPECT_EQ(ct_close(&h), CT_ERR_NOTOPEN);
    EXPECT_EQ(ct_select_table(&h, 0), CT_ERR_NOTOPEN);
    // An overlong name is reported as a failed open, not as a bad argument.
    std::string longname(140, 'x');
    EXPECT_EQ(ct_open(&h, dir.path().c_str(), longname.c_str()), CT_ERR_OPEN);
}

// Reading both layouts gives the same tables, prefixes and records.
TEST(CtRead, BothVersionsReadAlike) {
    // Only 0x200 itself has the small headers; 0x201 already uses the 8-byte and 28-byte sizes of
    // 0x300.
    for (uint16_t version : {0x200, 0x201, 0x300}) {
        SCOPED_TRACE(version);
        TestTempDir dir{"ct_test_"};
        ASSERT_TRUE(ct_writer_write(dir.file("t.ct"), version, sample_tables()));
        CtFile h{};
        ASSERT_EQ(ct_open(&h, dir.path().c_str(), "t.ct"), CT_OK);
        EXPECT_EQ(h.version, version);
        EXPECT_EQ(h.table_count, 3u);
        EXPECT_EQ(ct_header_size(&h), version == 0x200 ? 6 : 8);
        EXPECT_EQ(ct_entry_size(&h), version == 0x200 ? 22 : 28);

        char buf[64] = {};
        // Opening reads no table, so a caller has to select one before reading records.
        EXPECT_EQ(ct_read_record(&h, buf, 0), CT_ERR_TABLE); // nothing selected yet
        ASSERT_EQ(ct_select_table(&h, 0), CT_OK);
        EXPECT_EQ(h.table.id, 7);
        EXPECT_EQ(h.table.prefix_length, 3u);
        EXPECT_EQ(h.table.record_count, 3u);
        EXPECT_EQ(ct_read_prefix(&h, buf), CT_OK);
        EXPECT_EQ(std::string(buf, 3), "PFX");
        // Reads two records from index 1 and packs them one record length apart, so "a2" starts at
        // byte 8.
        EXPECT_EQ(ct_read_records_at(&h, buf, 1, 2), CT_OK);
        EXPECT_STREQ(buf, "a1");
        EXPECT_STREQ(buf + 8, "a2");
        // The start index 2 is valid, but 2 + 2 exceeds the 3 records; the range as a whole is
        // checked.
        EXPECT_EQ(ct_read_records_at(&h, buf, 2, 2), CT_ERR_RANGE);
        EXPECT_EQ(ct_read_record(&h, buf, 3), CT_ERR_RANGE);
        EXPECT_EQ(ct_read_record(&h, buf, -1), CT_ERR_RANGE);

        // The name fills its 10-byte field without a terminator, so the comparison must stop at
        // the field's end.
        ASSERT_EQ(ct_select_table_by_name(&h, "BRAVOBRAVO"), CT_OK);
        EXPECT_EQ(h.table.id, 9);
        EXPECT_EQ(ct_read_prefix(&h, buf), CT_OK); // length 0: nothing read
        EXPECT_EQ(ct_read_record(&h, buf, 1), CT_OK);
        EXPECT_STREQ(buf, "b1");

        uint16_t seven = 7;
        // A null name means that only the id is compared. Starting at index 2 passes over ALPHA,
        // which also has id 7.
        ASSERT_EQ(ct_find_table(&h, nullptr, &seven, 2), CT_OK);
        EXPECT_EQ(std::string(h.table.name, 7), "CHARLIE");
        // Offset 0 marks a table without data. Selecting it succeeds, but reading its records or
        // prefix gives CT_ERR_TABLE.
        EXPECT_EQ(h.table.data_offset, 0);
        EXPECT_EQ(ct_read_record(&h, buf, 0), CT_ERR_TABLE);
        EXPECT_EQ(ct_read_prefix(&h, buf), CT_ERR_TABLE);
        // Name and id must both match: ALPHA at index 0 has the right id but the wrong name, so
        // the search goes on to CHARLIE.
        EXPECT_EQ(ct_find_table(&h, "CHARLIE", &seven, 0), CT_OK);
        // ALPHA exists, but it lies before the start index and is not found.
        EXPECT_EQ(ct_find_table(&h, "ALPHA", &seven, 2), CT_ERR_TABLE);
        // With neither a name nor an id there is nothing to match, and the result is an error, not
        // the first table.
        EXPECT_EQ(ct_find_table(&h, nullptr, nullptr, 1), CT_ERR_TABLE);
        EXPECT_EQ(ct_select_table_by_name(&h, "DELTA"), CT_ERR_TABLE);
        EXPECT_EQ(ct_select_table(&h, 3), CT_ERR_TABLE);
        EXPECT_EQ(ct_read_record(&h, buf, 0), CT_ERR_TABLE); // a failed select unselects

        // The total is 3 + 2, as the table without data adds nothing. The starting value -5 shows
        // that the result is stored, not added to what was there.
        int32_t n = -5;
        EXPECT_EQ(ct_count_records(&h, &n), 0);
        EXPECT_EQ(n, 5);
        EXPECT_EQ(ct_close(&h), CT_OK);
        EXPECT_EQ(h.file, nullptr);
    }
}

TEST(CtRead, TableHeadersBeyondTheFileEnd) {
    TestTempDir dir{"ct_test_"};
    std::vector<uint8_t> bytes = ct_writer_build(0x300, {});
    // Offset 4 is the table count in the 8-byte header. Opening accepts the value unchecked, so
    // the damage shows up only when a table header is read.
    ct_writer_put32(bytes, 4, 5); // claims five tables, holds none
    ASSERT_TRUE(ct_writer_save(dir.file("t.ct"), bytes));
    CtFile h{};
    ASSERT_EQ(ct_open(&h, dir.path().c_str(), "t.ct"), CT_OK);
    // Index 4 is below the claimed count of 5 and passes the range check; the read behind it then
    // fails.
    EXPECT_EQ(ct_select_table(&h, 4), CT_ERR_READ);
    int32_t n;
    // Counting and key search report the unreadable header as -1, not as a CT_ERR code.
    EXPECT_EQ(ct_count_records(&h, &n), -1);
    char r[170];
    EXPECT_EQ(ct_find_key(&h, "A", r), -1);
    ct_close(&h);
}

// Supplies a scratch directory with the object file at ct/object.ct, where ct_open_object looks
// for it. GoogleTest builds a new fixture for each test, so no files carry over.
class CtObject : public ::testing::Test {
protected:
    void write(const std::vector<CtWriterTable>& tables, uint16_t version = 0x300) {
        std::string ct = dir.path() + "/ct";
        // The result is ignored because a second write in the same test finds the directory
        // already there.
        mkdir(ct.c_str(), 0755);
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // the old file or none.
        ASSERT_TRUE(ct_writer_write(ct + "/object.ct", version, tables));
    }
    TestTempDir dir{"ct_test_"};
};

TEST_F(CtObject, OpenRequires170ByteRecordsInTableZero) {
    CtWriterTable t;
    // Any length other than 170 must be refused, since callers pass buffers of 170 bytes.
    t.record_length = 100;
    t.records = {"X"};
    write({t});
    CtFile h{};
    EXPECT_EQ(ct_open_object(&h, dir.path().c_str()), CT_ERR_RANGE);
    // The file itself could be opened, but the failed check on table 0 must close it again.
    EXPECT_EQ(h.file, nullptr);
    // ct_check_object reduces the error codes to -1.
    EXPECT_EQ(ct_check_object(&h, dir.path().c_str()), -1);
    EXPECT_EQ(ct_open_object(&h, nullptr), CT_ERR_ARG);
    EXPECT_EQ(ct_open_object_ext(&h, dir.path().c_str(), "../x"), CT_ERR_OPEN);

    write({ct_writer_object_table(1, "OBJ", {rec("A")})});
    // On success the handle stays open with table 0 selected, so the caller has to close it.
    EXPECT_EQ(ct_check_object(&h, dir.path().c_str()), 0);
    EXPECT_NE(h.file, nullptr);
    EXPECT_EQ(h.table.record_length, 170u);
    EXPECT_EQ(ct_close(&h), CT_OK);

    write({}); // no table at all
    EXPECT_EQ(ct_open_object(&h, dir.path().c_str()), CT_ERR_TABLE);
    EXPECT_EQ(h.file, nullptr);
}

// Keys sorted within and across tables; empty and data-less tables between.
TEST_F(CtObject, FindKeyVisitsEveryTable) {
    CtWriterTable empty = ct_writer_object_table(2, "EMPTY", {});
    CtWriterTable nodata = ct_writer_object_table(3, "NODATA", {});
    nodata.no_data = true;
    // The table claims 4 records but has no data. A search that went by the count alone would try
    // to read records that do not exist.
    nodata.claimed_count = 4;
    write({ct_writer_object_table(1, "T1", {rec("B"), rec("D"), rec("F")}), empty, nodata,
           ct_writer_object_table(4, "T2", {rec("H"), rec("J")}),
           ct_writer_object_table(5, "T3", {rec("L")})});
    CtFile h{};
    ASSERT_EQ(ct_open_object(&h, dir.path().c_str()), CT_OK);
    struct Case {
        const char* key;
        int result;
    };
    // The missing keys fall before the first key, between keys of one table, between tables and
    // after the last key, so each way of ending a search without a hit is tried.
    const Case cases[] = {{"B", 0},  {"D", 0},  {"F", 0},  {"H", 0},  {"J", 0},  {"L", 0},
                          {"A", -1}, {"C", -1}, {"G", -1}, {"I", -1}, {"K", -1}, {"M", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Cleared for each case, so that a record left from an earlier hit cannot pass for a new
        // one.
        char r[170] = {};
        EXPECT_EQ(ct_find_key(&h, c.key, r), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(r, c.key);
        }
    }
    char r[170];
    EXPECT_EQ(ct_find_key(&h, nullptr, r), -1);
    EXPECT_EQ(ct_find_key(&h, "B", nullptr), -1);
    ct_close(&h);
}

TEST_F(CtObject, FindKeyComparesThirtyTwoCharacters) {
    // A key of exactly 32 characters leaves no room for a terminator within the compared length.
    std::string k32(32, 'K');
    write({ct_writer_object_table(1, "T1", {rec("A"), rec(k32)})});
    CtFile h{};
    ASSERT_EQ(ct_open_object(&h, dir.path().c_str()), CT_OK);
    char r[170];
    EXPECT_EQ(ct_find_key(&h, k32.c_str(), r), 0);
    EXPECT_EQ(ct_find_key(&h, (k32 + "ZZ").c_str(), r), 0); // only 32 characters count
    // A 31-character prefix must not match: it ends where the stored key still has a 32nd
    // character.
    EXPECT_EQ(ct_find_key(&h, k32.substr(0, 31).c_str(), r), -1);
    ct_close(&h);
}

TEST_F(CtObject, ReadRecordsAcrossTables) {
    CtWriterTable nodata = ct_writer_object_table(3, "NODATA", {});
    nodata.no_data = true;
    write({ct_writer_object_table(1, "T1", {rec("A"), rec("B")}), nodata,
           ct_writer_object_table(2, "T2", {rec("C"), rec("D"), rec("E")})});
    CtFile h{};
    ASSERT_EQ(ct_open_object(&h, dir.path().c_str()), CT_OK);
    int32_t n = 0;
    EXPECT_EQ(ct_count_records(&h, &n), 0);
    EXPECT_EQ(n, 5);
    std::vector<char> buf(170 * 5);
    // Records are numbered through all tables, and a table without data takes up no numbers: A is
    // 0, B is 1, C is 2. Three records from index 1 therefore start in T1 and go on into T2, 170
    // bytes apart in the buffer.
    EXPECT_EQ(ct_read_records(&h, buf.data(), 1, 3), 0);
    EXPECT_STREQ(&buf[0], "B");
    EXPECT_STREQ(&buf[170], "C");
    EXPECT_STREQ(&buf[340], "D");
    EXPECT_EQ(ct_read_records(&h, buf.data(), 0, 5), 0);
    EXPECT_STREQ(&buf[680], "E");
    // Indexes 3 to 5 are asked for, but the last record is 4, so the call fails as a whole.
    EXPECT_EQ(ct_read_records(&h, buf.data(), 3, 3), -1);
    EXPECT_EQ(ct_read_records(&h, buf.data(), -1, 1), -1);
    ct_close(&h);
}

// A later table of another record length is refused before anything is read
// into the caller's 170-byte slots.
TEST_F(CtObject, ReadRecordsChecksEveryTableLength) {
    CtWriterTable wide;
    wide.name = "WIDE";
    wide.record_length = 400;
    wide.records = {"W"};
    write({ct_writer_object_table(1, "T1", {rec("A")}), wide});
    CtFile h{};
    // Opening succeeds because it checks only the record length of table 0.
    ASSERT_EQ(ct_open_object(&h, dir.path().c_str()), CT_OK);
    std::vector<char> buf(170 * 2, '#');
    // The single record asked for lies in T1, which is fine by itself. The call is still refused
    // because a later table has 400-byte records, and the '#' fill shows that nothing was written
    // first.
    EXPECT_EQ(ct_read_records(&h, buf.data(), 0, 1), CT_ERR_RANGE);
    EXPECT_EQ(buf, std::vector<char>(170 * 2, '#'));
    char r[170];
    // Key search is less strict: a key in a table of the right length is still found.
    EXPECT_EQ(ct_find_key(&h, "A", r), 0);
    EXPECT_EQ(ct_find_key(&h, "Z", r), -1); // the wide table is never read into r
    ct_close(&h);
}

// ---- Change and create ----------------------------------------------------------------

std::vector<CtWriterTable> object_tables() {
    // Covers the table shapes a rebuild must keep: records without a prefix, no data but a claimed
    // count, a prefix with records, and data without records.
    CtWriterTable nodata = ct_writer_object_table(3, "NODATA", {});
    nodata.no_data = true;
    nodata.claimed_count = 2;
    CtWriterTable t2 = ct_writer_object_table(2, "T2", {rec("C")});
    t2.prefix = "prefix-bytes";
    return {ct_writer_object_table(1, "T1", {rec("A"), rec("B")}), nodata, t2,
            ct_writer_object_table(4, "EMPTY", {})};
}

TEST(CtChange, OpenAndCloseRewritesTheSameBytes) {
    TestTempDir dir{"ct_test_"};
    std::vector<uint8_t> before = ct_writer_build(0x300, object_tables());
    ASSERT_TRUE(ct_writer_save(dir.file("o.ct"), before));
    CtFile h{};
    // Opening for change unpacks the tables into scratch files, and ct_close writes the final file
    // from them. The byte comparison therefore has to come after the close.
    ASSERT_EQ(ct_open_update(&h, dir.path().c_str(), "o.ct"), CT_OK);
    // While open for change the tables read from the scratch files.
    char r[170];
    ASSERT_EQ(ct_select_table(&h, 2), CT_OK);
    EXPECT_EQ(ct_read_prefix(&h, r), CT_OK);
    EXPECT_EQ(std::string(r, 12), "prefix-bytes");
    EXPECT_EQ(ct_read_record(&h, r, 0), CT_OK);
    EXPECT_STREQ(r, "C");
    EXPECT_EQ(ct_find_key(&h, "B", r), 0);
    ASSERT_EQ(ct_select_table(&h, 1), CT_OK);
    // The table without data keeps offset 0 while open for change, so it is still told apart from
    // an empty table.
    EXPECT_EQ(h.table.data_offset, 0);
    EXPECT_EQ(ct_close(&h), CT_OK);
    // Equal bytes mean that table order, prefixes, offsets and the claimed count of the data-less
    // table all survive the rebuild.
    EXPECT_EQ(read_bytes(dir.file("o.ct")), before);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"o.ct"}); // no temporary left
}

TEST(CtChange, RefusesOtherVersions) {
    TestTempDir dir{"ct_test_"};
    ASSERT_TRUE(ct_writer_write(dir.file("old.ct"), 0x200, sample_tables()));
    // Version 0x280 is refused as well: change needs 0x300 exactly, although reading accepts older
    // versions.
    ASSERT_TRUE(ct_writer_write(dir.file("mid.ct"), 0x280, sample_tables()));
    ASSERT_TRUE(ct_writer_save(dir.file("bad.ct"), {'N', 'O', 0, 3, 0, 0, 0, 0}));
    CtFile h{};
    EXPECT_EQ(ct_open_update(&h, dir.path().c_str(), "old.ct"), CT_ERR_VERSION);
    EXPECT_EQ(h.file, nullptr);
    EXPECT_EQ(ct_open_update(&h, dir.path().c_str(), "mid.ct"), CT_ERR_VERSION);
    EXPECT_EQ(ct_open_update(&h, dir.path().c_str(), "bad.ct"), CT_ERR_MAGIC);
    EXPECT_EQ(ct_open_update(&h, dir.path().c_str(), "none.ct"), CT_ERR_OPEN);
    // The three files made above are all there is, so the refused opens left no temporary file
    // behind.
    EXPECT_EQ(files_in(dir).size(), 3u);
}

// A table whose records run past the end of the file makes the rebuild fail:
// the original stays as it was and no temporary file is left behind.
TEST(CtChange, FailedRebuildLeavesTheOriginal) {
    TestTempDir dir{"ct_test_"};
    std::vector<uint8_t> bytes = ct_writer_build(0x300, object_tables());
    // The first table header starts at 8, and its record count follows id (2), name (10), offset,
    // prefix length and record length (4 each), which makes 24.
    ct_writer_put32(bytes, 8 + 24, 50); // table 0 claims 50 records
    ASSERT_TRUE(ct_writer_save(dir.file("o.ct"), bytes));
    CtFile h{};
    // The wrong count does not stop the open; only the rebuild in ct_close reports it. Callers
    // must check the result of ct_close to know whether a change was saved.
    ASSERT_EQ(ct_open_update(&h, dir.path().c_str(), "o.ct"), CT_OK);
    EXPECT_EQ(ct_close(&h), CT_ERR_READ);
    // The handle is released even when the close fails, so it must not be closed a second time.
    EXPECT_EQ(h.file, nullptr);
    EXPECT_EQ(read_bytes(dir.file("o.ct")), bytes);
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"o.ct"});
}

TEST(CtCreate, EmptyFileIsEightBytes) {
    TestTempDir dir{"ct_test_"};
    CtFile h{};
    // The new file starts as version 0x300 with no tables, so closing it at once writes just the
    // 8-byte header.
    ASSERT_EQ(ct_create(&h, dir.path().c_str(), "new.ct"), CT_OK);
    EXPECT_EQ(h.version, 0x300);
    EXPECT_EQ(h.table_count, 0u);
    EXPECT_EQ(ct_select_table(&h, 0), CT_ERR_TABLE);
    EXPECT_EQ(ct_close(&h), CT_OK);
    std::vector<uint8_t> expect = {0x43, 0x54, 0x00, 0x03, 0, 0, 0, 0};
    EXPECT_EQ(read_bytes(dir.file("new.ct")), expect);
    // Creating over an existing file replaces it.
    ASSERT_TRUE(ct_writer_write(dir.file("new.ct"), 0x300, sample_tables()));
    ASSERT_EQ(ct_create(&h, dir.path().c_str(), "new.ct"), CT_OK);
    EXPECT_EQ(ct_close(&h), CT_OK);
    EXPECT_EQ(read_bytes(dir.file("new.ct")), expect);
    // The directory does not exist, yet creating succeeds, because the target is first touched at
    // close. The error appears there as CT_ERR_OPEN.
    EXPECT_EQ(ct_create(&h, "/nonexistent-dir-ct", "x.ct"), CT_OK);
    EXPECT_EQ(ct_close(&h), CT_ERR_OPEN);
}

// ---- Named files and the path callback ----------------------------------------------------

TEST(CtNamed, OpensNameDotCtAndTellsTheHost) {
    TestTempDir dir{"ct_test_"};
    ASSERT_TRUE(ct_writer_write(dir.file("tags.ct"), 0x300, sample_tables()));
    PathObject* d = path_new();
    ASSERT_NE(path_set_dir(d, dir.path().c_str()), nullptr);
    // Clears the recorded host calls, so the one counted below must come from this open.
    testhost_reset();
    CtFile h{};
    EXPECT_EQ(ct_open_named(d, &h, "tags"), CT_OK);
    EXPECT_EQ(h.table_count, 3u);
    ct_close(&h);
    std::vector<TestHostCall> told = testhost_calls_of("host_ct_opening");
    ASSERT_EQ(told.size(), 1u);
    // The host is given the full path with ".ct" already appended, not the bare name.
    EXPECT_EQ(told[0].args, std::vector<std::string>{dir.file("tags.ct")});

    // A name that leads out of the directory gives CT_ERR_OPEN, while a missing path object is an
    // argument error.
    EXPECT_EQ(ct_open_named(d, &h, "../tags"), CT_ERR_OPEN);
    EXPECT_EQ(ct_open_named(nullptr, &h, "tags"), CT_ERR_ARG);
    EXPECT_EQ(ct_open_update_named(d, &h, "tags"), CT_OK);
    EXPECT_EQ(ct_close(&h), CT_OK);
    // The named variants for change and create use the same path object, which stays in the test's
    // hands and is freed at the end.
    EXPECT_EQ(ct_create_named(d, &h, "fresh"), CT_OK);
    EXPECT_EQ(ct_close(&h), CT_OK);
    // As with ct_create, a new file without tables consists of the 8-byte header alone.
    EXPECT_EQ(read_bytes(dir.file("fresh.ct")).size(), 8u);
    path_free(d);
}

} // namespace
