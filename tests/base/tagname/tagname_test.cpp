// Tests of the tag-name syntax: parsing, formatting, subscript and dimension
// texts, element offsets, the classifier and the lookup in ct/object.ct.
#include "base/tagname.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "base/ct.h"
#include "tests/base/ct/ct_writer.h"
#include "tests/support/tempdir.h"

namespace {

// Checks tag-name texts of the form domain:name[subscripts].member and the ids and CT records
// found through them. Most tests walk a local table of inputs and expected results, and
// SCOPED_TRACE names the row that fails. A record must first go through tagname_clear, or come
// from tagname_new, before the parser, the setters or the formatter accept it. The filled record
// then feeds the element-id functions and the lookup. The lookup tests at the end run against a CT
// file that their fixture writes into a temporary directory and keeps open during each test.
struct ParseCase {
    const char* text;
    int code;
    const char* domain;
    const char* name;
    const char* subs;
    const char* member;
};

TEST(TagNameParse, Table) {
    // The name limit is tested from both sides: 32 characters pass and 33 give -7.
    const std::string n32(32, 'N');
    const std::string n33(33, 'N');
    const std::string n30(30, 'N');
    // Subscripts have room of their own: "D:" and 30 letters already make 32 characters, and the
    // 15 of the five subscripts still fit on top.
    const std::string t47 = "D:" + n30 + "[1][2][3][4][5]"; // 2 + 30 + 15 = 47
    const std::string t49 = std::string(49, 'N');
    // A name of 32 passes, but the row with DOM, a long name and a 7-character member gives -7
    // although each part fits its own limit. Its three parts are still expected in the record, so
    // this length check comes after the split.
    const ParseCase cases[] = {
        {"SHARED:PUMP1[2].VAL", 0, "SHARED", "PUMP1", "[2]", "VAL"},
        {"PUMP", 0, "", "PUMP", "", ""},
        {"A[1][2]", 0, "", "A", "[1][2]", ""},
        {"D:A.M", 0, "D", "A", "", "M"},
        {"@x$_9", 0, "", "@x$_9", "", ""},
        {n32.c_str(), 0, "", n32.c_str(), "", ""},
        {t47.c_str(), 0, "D", n30.c_str(), "[1][2][3][4][5]", ""},
        {n33.c_str(), -7, "", "", "", ""},
        {t49.c_str(), -7, "", "", "", ""},
        {"ABCDEFGHI:X", -7, "", "", "", ""}, // domain of 9
        {"1AB:X", -6, "", "", "", ""},       // domain begins with a digit
        {"1PUMP", -6, "", "", "", ""},
        {"PU-MP", -6, "", "", "", ""},
        {"A.1M", -6, "", "A", "", ""},
        {"TANK.", -5, "", "", "", ""}, // point last
        {":TANK", -5, "", "", "", ""}, // empty domain
        {"A:B:C", -5, "A", "", "", ""},
        {"A.B.C", -5, "", "A", "", ""},
        {"A.B[1]", -5, "", "A", "", ""}, // subscripts after the member
        {"A[1]:B", -5, "", "A", "", ""},
        {"[1]", -5, "", "", "[1]", ""}, // no name
        {"D:", -5, "D", "", "", ""},
        {"A[1", -8, "", "A", "", ""},
        {"A[x]", -8, "", "A", "", ""},
        {"A[]", -8, "", "A", "", ""},
        {"A[1]B", -8, "", "A", "", ""},
        {"A[65534]", -9, "", "A", "", ""},            // value out of range
        {"A[1][2][3][4][5][6]", -9, "", "A", "", ""}, // 18 characters
        {"DOM:NNNNNNNNNNNNNNNNNNNNN.MMMMMMM", -7, "DOM", "NNNNNNNNNNNNNNNNNNNNN", "", "MMMMMMM"},
        {"A.MMMMMMMMMMMMMMMMM", -7, "", "A", "", ""}, // member of 17
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        TagNameRec r;
        // r is uninitialised stack memory here. Clearing it sets the magic, without which the
        // parser returns TAGNAME_ERR_RECORD.
        tagname_clear(&r);
        EXPECT_EQ(tagname_parse(&r, c.text), c.code);
        // The parts are compared after failures too, which fixes what a failed parse leaves
        // behind. "A:B:C" keeps the domain A but no name, and "A[1" keeps the name A but no
        // subscripts, while "TANK." leaves every part empty.
        EXPECT_STREQ(r.domain, c.domain);
        EXPECT_STREQ(r.name, c.name);
        EXPECT_STREQ(r.subscripts, c.subs);
        EXPECT_STREQ(r.member, c.member);
    }
}

TEST(TagNameParse, RecordAndArgumentChecks) {
    // Zeroing leaves the magic at 0, so each call is refused until tagname_clear runs. A null
    // record gives the same code as a bad one.
    TagNameRec r = {};
    EXPECT_EQ(tagname_parse(&r, "A"), TAGNAME_ERR_RECORD); // no magic
    EXPECT_EQ(tagname_parse(nullptr, "A"), TAGNAME_ERR_RECORD);
    EXPECT_EQ(tagname_set_name(&r, "A"), TAGNAME_ERR_RECORD);
    EXPECT_EQ(tagname_format(&r, -1, nullptr, 0), TAGNAME_ERR_RECORD);
    tagname_clear(&r);
    EXPECT_EQ(r.magic, TAGNAME_MAGIC);
    // With a valid record the code changes to TAGNAME_ERR_NULL, so the two causes can be told
    // apart.
    EXPECT_EQ(tagname_parse(&r, nullptr), TAGNAME_ERR_NULL);
    EXPECT_EQ(tagname_set_member(&r, nullptr), TAGNAME_ERR_NULL);
    // Pins the layout size, so that a wider field or added padding fails here.
    EXPECT_EQ(sizeof(TagNameRec), 78u);

    // A record from tagname_new is already cleared and can be parsed into at once. The caller owns
    // it and gives it back with tagname_free, which also takes null.
    TagNameRec* p = tagname_new();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->magic, TAGNAME_MAGIC);
    EXPECT_EQ(tagname_parse(p, "X"), 0);
    tagname_free(p);
    tagname_free(nullptr);
}

TEST(TagNameParse, NoMember) {
    TagNameRec r;
    tagname_clear(&r);
    EXPECT_EQ(tagname_parse_no_member(&r, "D:A[1]"), 0);
    // The member is refused with its own code and is not stored, while the name part remains A.
    EXPECT_EQ(tagname_parse_no_member(&r, "D:A[1].M"), TAGNAME_ERR_MEMBER);
    EXPECT_STREQ(r.member, "");
    EXPECT_STREQ(r.name, "A");
    // A point with nothing after it is a syntax error here, not a member error.
    EXPECT_EQ(tagname_parse_no_member(&r, "A."), TAGNAME_ERR_SYNTAX);
}

TEST(TagNameSetters, LengthBeforeCharacters) {
    TagNameRec r;
    tagname_clear(&r);
    struct Case {
        // The setters share one signature, so a function pointer lets a single table mix them.
        int (*set)(TagNameRec*, const char*);
        const char* text;
        int code;
    };
    // "9-TOOLONGX" is both too long and badly spelled for a domain, and -7 shows that length is
    // tested first. The name setter takes the points in "A.B.C", while the domain and member
    // setters refuse a point. Dimensions are given here in brackets, so "1,2" is a syntax error.
    const Case cases[] = {
        {tagname_set_domain, "USER", 0},
        {tagname_set_domain, "ABCDEFGH", 0},
        {tagname_set_domain, "ABCDEFGHI", -7},
        {tagname_set_domain, "9-TOOLONGX", -7},
        {tagname_set_domain, "A.B", -6},
        {tagname_set_domain, "", 0},
        {tagname_set_name, "A.B.C", 0},
        {tagname_set_name, "A B", -6},
        {tagname_set_member, "M_1", 0},
        {tagname_set_member, "M.1", -6},
        {tagname_set_dims, "[1][2]", 0},
        {tagname_set_dims, "", 0},
        {tagname_set_dims, "1,2", -8},
        {tagname_set_dims, "[1][2][3][4][5][6]", -9},
        {tagname_set_dims, "[x][2][3][4][5][6]", -8}, // syntax is checked before length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.set(&r, c.text), c.code);
    }
}

TEST(TagNameFormat, MasksAndBounds) {
    TagNameRec r;
    tagname_clear(&r);
    ASSERT_EQ(tagname_parse(&r, "SHARED:PUMP1[2].VAL"), 0);
    struct Case {
        int mask;
        const char* text;
    };
    // The mask is a sum of bits: 1 domain, 2 name, 4 subscripts, 8 member. So 3 is domain and
    // name, -1 has every bit set, and -5 has every bit but 4, which drops the "[2]".
    const Case cases[] = {
        {-1, "SHARED:PUMP1[2].VAL"},
        {-5, "SHARED:PUMP1.VAL"},
        {4, "[2]"},
        {3, "SHARED:PUMP1"},
        {2, "PUMP1"},
        {8, ".VAL"},
        {1, "SHARED"}, // alone: no colon written
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        char buf[64] = {};
        // The formatter adds no terminator when the text is cut, so one byte is held back and the
        // zeroed buffer ends the string.
        int len = tagname_format(&r, c.mask, buf, sizeof buf - 1);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(len, c.mask == 1 ? 7 : (int)strlen(c.text)); // the colon counts for mask 1
        // A null buffer turns the call into a measurement that returns the same length.
        EXPECT_EQ(tagname_format(&r, c.mask, nullptr, 50), len);
    }
    char small[6];
    memset(small, '#', sizeof small);
    // The result is the full length, 6 + 1 + 5 + 3 + 4 = 19, not the 4 characters written. A
    // caller detects a cut by comparing it with the capacity.
    EXPECT_EQ(tagname_format(&r, -1, small, 4), 19);
    EXPECT_EQ(std::string(small, 6), "SHAR##"); // cut, no terminator added

    ASSERT_EQ(tagname_parse(&r, "PUMP"), 0);
    char buf[16] = {};
    EXPECT_EQ(tagname_format(&r, -1, buf, 15), 4); // empty domain: no colon
    EXPECT_STREQ(buf, "PUMP");
}

TEST(TagNameSubscripts, ParseTable) {
    struct Case {
        const char* text;
        int result;
        uint16_t v0, v1;
    };
    const Case cases[] = {
        {"", 0, 0, 0},
        {"[3]", 1, 3, 0},
        {"[1][2]", 2, 1, 2},
        {"[007]", 1, 7, 0},
        {"[65533]", 1, 65533, 0},
        {"[65534]", -11, 9, 9},
        {"[255][255]", -11, 0, 0}, // 256 * 256 = 65536 elements
        {"[1]x", -8, 9, 9},
        {"x[1]", -8, 9, 9},
        {"[]", -8, 9, 9},
        {"[[1]]", -8, 9, 9},
        {"[1", -8, 9, 9},
        {"[1 ]", -8, 9, 9},
        {"[-1]", -8, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The array has one slot more than the capacity passed, and the 9s make a stray write or a
        // missing one visible.
        uint16_t v[3] = {9, 9, 9};
        int n = tagname_parse_subscripts(c.text, v, 2);
        EXPECT_EQ(n, c.result);
        // The values are compared only after success, so the 9s in failing rows are just fillers.
        if (n >= 0) {
            EXPECT_EQ(v[0], c.v0);
            // Slots within the capacity that get no value are set to zero: "[3]" turns v[1] from 9
            // into 0.
            EXPECT_EQ(v[1], c.v1);
        }
        EXPECT_EQ(v[2], 9); // beyond the capacity nothing is touched
    }
    uint16_t one;
    // The result counts all three subscripts although only the first fits, so it can exceed the
    // number of values stored.
    EXPECT_EQ(tagname_parse_subscripts("[4][5][6]", &one, 1), 3);
    EXPECT_EQ(one, 4);
    EXPECT_EQ(tagname_parse_subscripts("[254][255]", nullptr, 0), 2); // 255 * 256 = 65280
}

TEST(TagNameDims, ParseAndCount) {
    struct Case {
        const char* text;
        int result;
        int count;
    };
    // The two functions differ on purpose in these rows: "0" parses as one value and six ones
    // parse as six, but the count refuses both with -9. An empty list has no dimensions and counts
    // as one element. 300 * 300 = 90000 is too many elements for either function.
    const Case cases[] = {
        {"10", 1, 10},       {"4,5", 2, 20},         {"", 0, 1},     {"65534", 1, 65534},
        {"65535", -11, -11}, {"300,300", -11, -11},  {"4,", -8, -8}, {",4", -8, -8},
        {"4,,5", -8, -8},    {"4;5", -8, -8},        {"4 ", -8, -8}, {"0", 1, -9},
        {"1,1,1,1,1", 5, 1}, {"1,1,1,1,1,1", 6, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Only two values fit, yet the row of five ones still expects 5 as the result.
        uint16_t v[2] = {};
        EXPECT_EQ(tagname_parse_dim_list(c.text, v, 2), c.result);
        EXPECT_EQ(tagname_dim_list_count(c.text), c.count);
    }
    uint16_t v[3] = {7, 7, 7};
    EXPECT_EQ(tagname_parse_dim_list("4,5", v, 3), 2);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], 5);
    EXPECT_EQ(v[2], 0);

    // In array form 0xFFFF gives -9, whereas the text "65535" gives -11 above.
    const uint16_t big[] = {0xFFFF};
    const uint16_t zero[] = {3, 0};
    const uint16_t fine[] = {3, 4};
    EXPECT_EQ(tagname_element_count(1, big), -9);
    EXPECT_EQ(tagname_element_count(2, zero), -9);
    EXPECT_EQ(tagname_element_count(2, fine), 12);
    // With no dimensions the array is not needed and may be null.
    EXPECT_EQ(tagname_element_count(0, nullptr), 1);
}

TEST(TagNameOffset, RowMajorFromTheEnd) {
    struct Case {
        const char* subs;
        const char* dims;
        int code;
        uint16_t offset;
    };
    // The last subscript runs fastest: "[1][2]" in "3,4" is 1 * 4 + 2 = 6. The offset is what must
    // fit, not the whole array: "[1][0]" in "65534,2" is just 2, while "[1][1][1]" in "2,300,300"
    // would be 90000 + 300 + 1 = 90301 and gives -11. A differing number of subscripts and
    // dimensions gives -10.
    const Case cases[] = {
        {"[1][2]", "3,4", 0, 6},
        {"[2][3]", "3,4", 0, 11},
        {"[0][0]", "3,4", 0, 0},
        {"[1][2]", "[3][4]", 0, 6},
        {"[2]", "10", 0, 2},
        {"", "", 0, 0},
        {"[3]", "3", -11, 0},
        {"[1]", "3,4", -10, 0},
        {"[1][1]", "4", -10, 0},
        {"", "10", -10, 0},
        {"[1]", "", -10, 0},
        {"[0]", "65535", -11, 0},
        {"[1][0]", "65534,2", 0, 2},
        {"[2][0]", "40000,2", 0, 4},
        {"[1][1][1]", "2,300,300", -11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subs) + " in " + c.dims);
        // Starting at 99, which no row expects, exposes a success that never writes the offset.
        uint16_t off = 99;
        EXPECT_EQ(tagname_subscript_offset(c.subs, c.dims, &off), c.code);
        if (c.code == 0) {
            EXPECT_EQ(off, c.offset);
        }
    }
    uint16_t off;
    EXPECT_EQ(tagname_subscript_offset(nullptr, "1", &off), TAGNAME_ERR_NULL);
}

TEST(TagNameOffset, ElementAndBaseIds) {
    TagNameRec r;
    tagname_clear(&r);
    ASSERT_EQ(tagname_parse(&r, "A[2]"), 0);
    TagId out = 0;
    // The offset 2 is added to the index, 100 + 2 = 102, and the table number stays.
    EXPECT_EQ(tagname_element_id(&r, tagid_make(5, 100), "10", &out), 0);
    EXPECT_EQ(tagid_table(out), 5);
    EXPECT_EQ(tagid_index(out), 102);
    // The way back subtracts the same offset. out serves as the input id and as the destination.
    EXPECT_EQ(tagname_base_id(&r, out, "10", &out), 0);
    EXPECT_EQ(out, tagid_make(5, 100));

    // A dimension of 2 allows only subscripts 0 and 1. On this error the output is set to
    // TAGID_INVALID, so the earlier id does not survive in it.
    EXPECT_EQ(tagname_element_id(&r, tagid_make(5, 100), "2", &out), TAGNAME_ERR_RANGE);
    EXPECT_EQ(out, TAGID_INVALID);
    EXPECT_EQ(tagid_table(TAGID_INVALID), 0xFFFF);
    EXPECT_EQ(tagid_index(TAGID_INVALID), 0xFFFE);
    // The element index may not leave 0..65534.
    EXPECT_EQ(tagname_element_id(&r, tagid_make(5, 65533), "10", &out), TAGNAME_ERR_RANGE);
    // 1 - 2 would fall below zero.
    EXPECT_EQ(tagname_base_id(&r, tagid_make(5, 1), "10", &out), TAGNAME_ERR_RANGE);
    EXPECT_EQ(tagname_element_id(&r, 0, nullptr, &out), TAGNAME_ERR_NULL);
    EXPECT_EQ(tagname_element_id(&r, 0, "10", nullptr), TAGNAME_ERR_NULL);
    TagNameRec bad = {};
    EXPECT_EQ(tagname_element_id(&bad, 0, "10", &out), TAGNAME_ERR_RECORD);
}

// The array form counts the first entry fastest, unlike the texts.
TEST(TagNameOffset, ElementOffsetFirstEntryFastest) {
    const uint16_t sizes[] = {3, 4};
    const uint16_t subs[] = {1, 2};
    TagId out;
    EXPECT_EQ(tagname_element_offset(tagid_make(2, 10), 2, sizes, subs, &out), 0);
    // The first subscript has weight 1 and the second the first size, 3, giving 10 + 1 + 6 = 17.
    // Read as texts, the same numbers would give 10 + 1 * 4 + 2 = 16, so the two forms cannot be
    // exchanged.
    EXPECT_EQ(out, tagid_make(2, 10 + 1 + 2 * 3));
    const uint16_t over[] = {3, 2};
    EXPECT_EQ(tagname_element_offset(tagid_make(2, 10), 2, sizes, over, &out), TAGNAME_ERR_RANGE);
    EXPECT_EQ(out, TAGID_INVALID);
    // A size of 0xFFFF is refused even for subscript 0.
    const uint16_t ffff[] = {0xFFFF};
    const uint16_t zero[] = {0};
    EXPECT_EQ(tagname_element_offset(0, 1, ffff, zero, &out), TAGNAME_ERR_RANGE);
    const uint16_t ten[] = {10};
    const uint16_t nine[] = {9};
    // 65530 + 9 passes the highest index, while 65525 + 9 in the next call lands exactly on 65534.
    EXPECT_EQ(tagname_element_offset(tagid_make(1, 65530), 1, ten, nine, &out), TAGNAME_ERR_RANGE);
    EXPECT_EQ(tagname_element_offset(tagid_make(1, 65525), 1, ten, nine, &out), 0);
    EXPECT_EQ(tagid_index(out), 65534);
    EXPECT_EQ(tagname_element_offset(0, 1, nullptr, zero, &out), TAGNAME_ERR_NULL);
    EXPECT_EQ(tagname_element_offset(0, 0, nullptr, nullptr, nullptr), TAGNAME_ERR_NULL);
}

TEST(TagNameChars, ClassifyAndCheck) {
    struct Case {
        const char* text;
        int kind;
        int starts;
    };
    // Kind 1 is a name, 2 a number, 3 a quoted text and -1 none of these. tagname_starts_name
    // answers 0 for a name and -1 otherwise, so its result must not be used as a truth value.
    const Case cases[] = {
        {"PUMP", 1, 0},  {"@x", 1, 0},  {"$x", 1, 0},      {"_x", 1, 0},
        {"-1.5", 2, -1}, {".5", 2, -1}, {"12", 2, -1},     {"'text'", 3, -1},
        {"#x", -1, -1},  {"", -1, -1},  {"\xe9t", -1, -1}, {" A", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tagname_classify(c.text), c.kind);
        EXPECT_EQ(tagname_starts_name(c.text), c.starts);
    }
    EXPECT_EQ(tagname_classify(nullptr), -1);
    EXPECT_EQ(tagname_starts_name(nullptr), -1);
    // The second argument lists characters allowed besides letters and digits, and null allows no
    // extras. An empty text passes, but a null one does not.
    EXPECT_EQ(tagname_check_chars("", nullptr), 1);
    EXPECT_EQ(tagname_check_chars("A1_", "_"), 1);
    EXPECT_EQ(tagname_check_chars("1A", "_"), 0);
    EXPECT_EQ(tagname_check_chars("A_", nullptr), 0);
    EXPECT_EQ(tagname_check_chars(nullptr, "_"), 0);
    EXPECT_EQ(tagname_is_name_char('z', nullptr), 1);
    EXPECT_EQ(tagname_is_name_char('$', "@$"), 1);
    // A zero character must not match the terminator of the extra-character string, as a plain
    // strchr would let it.
    EXPECT_EQ(tagname_is_name_char(0, "@$"), 0);
    EXPECT_EQ(tagname_is_name_char(0xC9, "@$"), 0);
}

// ---- Lookup in ct/object.ct ----------------------------------------------------------------

class TagNameCt : public ::testing::Test {
protected:
    // Builds the CT file anew for each test. The objects are spread over two tables, so finding
    // the USER names means searching beyond the first one. The ct directory must exist before the
    // file is written.
    void SetUp() override {
        ASSERT_EQ(mkdir((dir_ + "/ct").c_str(), 0755), 0);
        std::vector<std::string> t1 = {
            ct_writer_object_record("SHARED:FLOW", "", tagid_make(3, 7), "ANALOG"),
            ct_writer_object_record("SHARED:PUMP1", "10", tagid_make(5, 100), "DIGITAL"),
            ct_writer_object_record("SHARED:PUMP1.VAL", "", tagid_make(6, 1)),
        };
        std::vector<std::string> t2 = {
            ct_writer_object_record("USER:GRID", "3,4", tagid_make(9, 20)),
            ct_writer_object_record("USER:LEVEL", "", tagid_make(9, 50)),
        };
        ASSERT_TRUE(ct_writer_write(
            dir_ + "/ct/object.ct", 0x300,
            {ct_writer_object_table(1, "OBJ1", t1), ct_writer_object_table(2, "OBJ2", t2)}));
        ASSERT_EQ(ct_open_object(&ct_, dir_.c_str()), CT_OK);
    }
    // Closes the file before the members, and with them the temporary directory object, are
    // destroyed.
    void TearDown() override { ct_close(&ct_); }
    TestTempDir tmp_{"tagname_ct_"};
    // Initialised from tmp_, so it has to stay declared after it.
    std::string dir_ = tmp_.path();
    CtFile ct_{};
};

TEST_F(TagNameCt, ResolveTable) {
    struct Case {
        const char* text;
        int code;
        TagId id;
    };
    // The id stored in the file is the base to which the offset is added: GRID has index 20, and
    // [2][3] in "3,4" adds 2 * 4 + 3 = 11, giving 31. A member is looked up as an entry of its
    // own, with its own dimensions. The domain is part of the key, so "PUMP1[2]" without SHARED is
    // not found.
    const Case cases[] = {
        {"SHARED:PUMP1[2]", 0, tagid_make(5, 102)},  {"SHARED:PUMP1[9]", 0, tagid_make(5, 109)},
        {"SHARED:PUMP1[2].VAL", -10, TAGID_INVALID}, // the member has no dimensions
        {"SHARED:FLOW", 0, tagid_make(3, 7)},        {"USER:GRID[2][3]", 0, tagid_make(9, 31)},
        {"USER:LEVEL", 0, tagid_make(9, 50)},        {"SHARED:PUMP1[10]", -11, TAGID_INVALID},
        {"SHARED:PUMP1", -10, TAGID_INVALID},        {"USER:GRID[1]", -10, TAGID_INVALID},
        {"SHARED:NONE", -1, TAGID_INVALID},          {"PUMP1[2]", -1, TAGID_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TagNameRec r;
        tagname_clear(&r);
        ASSERT_EQ(tagname_parse(&r, c.text), 0);
        // Starts at 0 so that failing rows prove that TAGID_INVALID was really written.
        TagId id = 0;
        int code = tagname_resolve_ct(&r, &ct_, &id);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(id, c.id);
    }
}

TEST_F(TagNameCt, FindCopiesTheRecord) {
    TagNameRec r;
    tagname_clear(&r);
    ASSERT_EQ(tagname_parse(&r, "SHARED:PUMP1[4]"), 0);
    // The copied record holds the object name at 0, the type at 50 and the dimension text at 140.
    // The subscript [4] plays no part in finding it.
    char rec[170] = {};
    EXPECT_EQ(tagname_find_in_ct(&r, &ct_, rec), 0);
    EXPECT_STREQ(rec, "SHARED:PUMP1");
    EXPECT_EQ(std::string(rec + 50, 7), "DIGITAL");
    EXPECT_STREQ(rec + 140, "10");
    EXPECT_EQ(tagname_find_in_ct(&r, nullptr, rec), TAGNAME_ERR_NULL);
    EXPECT_EQ(tagname_find_in_ct(&r, &ct_, nullptr), TAGNAME_ERR_NULL);
    TagNameRec bad = {};
    EXPECT_EQ(tagname_find_in_ct(&bad, &ct_, rec), TAGNAME_ERR_RECORD);
    TagId id;
    EXPECT_EQ(tagname_resolve_ct(&r, &ct_, nullptr), TAGNAME_ERR_NULL);
    EXPECT_EQ(tagname_resolve_ct(&bad, &ct_, &id), TAGNAME_ERR_RECORD);
    // Even a refused record leaves TAGID_INVALID in the output, which was uninitialised before.
    EXPECT_EQ(id, TAGID_INVALID);
}

} // namespace
