// Tests of type and domain walks, the domain tree and dimension texts.
#include "tests/cfgdb/tagdb/tagdb_fixture.h"

namespace {

// The count is the product of the dimensions, and an empty text stands for a single value, so it
// gives 1. A zero dimension gives 0, while texts that cannot be used, such as "x" or "3,", fall
// back to 1. So does "300,300", whose product would be 90000.
TEST(TagdbDimsTest, ElementCount) {
    struct {
        const char* dims;
        long count;
    } const cases[] = {
        {"", 1}, {"3,4", 12}, {"3,0", 0}, {"10", 10}, {"x", 1}, {"3,", 1}, {"300,300", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.dims);
        EXPECT_EQ(tagdb_element_count(c.dims), c.count);
    }
    uint16_t sizes[2] = {3, 4};
    long n = 0;
    EXPECT_EQ(tagdb_dim_count(sizes, 2, &n), 0);
    EXPECT_EQ(n, 12);
    // The array form is stricter than the text form: a zero dimension is an error here, where
    // "3,0" simply counted 0. No dimensions at all still give 1.
    sizes[1] = 0;
    EXPECT_EQ(tagdb_dim_count(sizes, 2, &n), -1);
    EXPECT_EQ(tagdb_dim_count(sizes, 0, &n), 0);
    EXPECT_EQ(n, 1);
}

TEST(TagdbDimsTest, ParseAndFormat) {
    uint16_t v[4];
    // The parsers return how many numbers they stored, so 2 is a success and -1 the only failure
    // tested here.
    EXPECT_EQ(tagdb_parse_dims("10,4", v, 4), 2);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(tagdb_parse_dims("1,2,3", v, 2), -1); // more than the capacity
    EXPECT_EQ(tagdb_parse_dims("1,,2", v, 4), -1);
    EXPECT_EQ(tagdb_parse_subscripts("[9][3]", v, 4), 2);
    EXPECT_EQ(v[1], 3);
    EXPECT_EQ(tagdb_parse_subscripts("[9", v, 4), -1);

    char buf[32];
    // tagdb_format_dims takes the highest subscripts and writes sizes, one more than each: 9 and 3
    // become "10,4". tagdb_format_subscripts writes the same numbers unchanged.
    uint16_t hi[2] = {9, 3};
    EXPECT_EQ(tagdb_format_dims(hi, 2, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "10,4");
    EXPECT_EQ(tagdb_format_dims(hi, 0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(tagdb_format_dims(hi, 2, buf, 4), -1); // "10," fits, "4" does not
    EXPECT_STREQ(buf, "10,");
    EXPECT_EQ(tagdb_format_subscripts(hi, 2, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "[9][3]");
    // Five bytes hold "[9]" and its closing zero but not the second subscript. As above, what
    // fitted stays in the buffer as a closed text although the call fails.
    EXPECT_EQ(tagdb_format_subscripts(hi, 2, buf, 5), -1);
    EXPECT_STREQ(buf, "[9]");
}

// Subscripts count from 0, so dimension 10 allows 0 to 9. Their number must equal the number of
// dimensions, and a tag without dimensions takes none.
TEST(TagdbDimsTest, CheckSubscripts) {
    struct {
        const char* dims;
        const char* subs;
        int result;
    } const cases[] = {
        {"10", "[10]", -1}, {"10", "[9]", 0}, {"10,2", "[1]", -1}, {"10,2", "[9][1]", 0},
        {"", "", 0},        {"", "[0]", -1},  {"10", "", -1},      {"10", "[x]", -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.dims) + " " + c.subs);
        EXPECT_EQ(tagdb_check_subscripts(c.dims, c.subs), c.result);
    }
}

TEST(TagdbDimsTest, SplitNames) {
    struct {
        const char* ref;
        int result;
        const char* name;
        const char* dims;
    } const cases[] = {
        {"SHARED:PUMP1[2].VAL", 0, "SHARED:PUMP1.VAL", "[2]"},
        {"PUMP[3]", 0, "PUMP", "[3]"},
        {"PUMP", 0, "PUMP", ""},
        {"1BAD[2]", -1, "1BAD", "[2]"},                           // plain split
        {"1234567890123456789012345678901234567890", -1, "", ""}, // 40 characters
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.ref);
        // The buffers hold 32 characters of name and 16 of subscripts, each with a closing zero. A
        // subscript in the middle is cut out and the name joined again around it. An invalid name
        // still fills both outputs, but one that is too long leaves both empty.
        char name[33], dims[17];
        EXPECT_EQ(tagdb_split_tag_name(c.ref, name, dims), c.result);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(dims, c.dims);
    }
    char name[33], dims[17];
    EXPECT_EQ(tagdb_split_plain(std::string(40, 'A').c_str(), name, dims), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(tagdb_split_plain("A[1][2][3][4][5][6]", name, dims), -1); // 18 after "A"
    EXPECT_EQ(tagdb_split_plain("A[1]", name, dims), 0);
    EXPECT_STREQ(dims, "[1]");
    // These checks return 0 for yes and -1 for no, unlike the tag flag tests, which return 1 for
    // yes. A plain name may contain a dot but no subscript.
    EXPECT_EQ(tagdb_is_plain_tag_name("PUMP.VAL"), 0);
    EXPECT_EQ(tagdb_is_plain_tag_name("PUMP[1]"), -1);
    EXPECT_EQ(tagdb_is_tag_name("PUMP[1]"), 0);
    EXPECT_EQ(tagdb_is_tag_name("9X"), -1);
}

// Builds the chain LINE1, AREA, ROOT. The root is the domain with an empty parent, and it is added
// last, so nothing can depend on parents being stored before their children.
class DomainTest : public TagdbTest {
protected:
    void SetUp() override {
        TagdbTest::SetUp();
        add_domain("AREA", "ROOT");
        add_domain("LINE1", "AREA");
        add_domain("ROOT", "");
    }
};

// A domain counts as under itself, upper and lower case do not matter, and an unknown domain is
// under nothing.
TEST_F(DomainTest, Tree) {
    struct {
        const char* domain;
        const char* ancestor;
        int result;
    } const cases[] = {
        {"LINE1", "ROOT", 0}, {"ROOT", "LINE1", -1}, {"LINE1", "AREA", 0}, {"line1", "LINE1", 0},
        {"AREA", "root", 0},  {"NONE", "ROOT", -1},  {"ROOT", "ROOT", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + " " + c.ancestor);
        EXPECT_EQ(tagdb_domain_is_under(c.domain, c.ancestor), c.result);
    }
    char buf[64];
    EXPECT_EQ(tagdb_root_domain(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "ROOT");
    // Three outcomes: 1 with the parent's name, 0 with an empty text for the root, and -3 for an
    // unknown domain.
    EXPECT_EQ(tagdb_domain_parent("ROOT", buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(tagdb_domain_parent("LINE1", buf), 1);
    EXPECT_STREQ(buf, "AREA");
    EXPECT_EQ(tagdb_domain_parent("NONE", buf), -3);
    EXPECT_EQ(tagdb_domain_exists("AREA"), 1);
    EXPECT_EQ(tagdb_domain_exists("NONE"), 0);
}

// C2 and C3 name each other as parent, so climbing from C1 never meets a root. The search must
// still end with -1, yet it finds C3, which it passes before anything repeats.
TEST_F(DomainTest, CycleEnds) {
    add_domain("C1", "C2");
    add_domain("C2", "C3");
    add_domain("C3", "C2");
    EXPECT_EQ(tagdb_domain_is_under("C1", "ROOT"), -1);
    EXPECT_EQ(tagdb_domain_is_under("C1", "C3"), 0);
}

TEST_F(DomainTest, WalkAndAttributes) {
    std::vector<std::string> names;
    for (int r = tagdb_first_domain(nullptr); r == 0; r = tagdb_next_domain(nullptr)) {
        char buf[16];
        // The attribute is read from the domain the walk currently stands on, so no name is
        // passed.
        ASSERT_EQ(tagdb_get_domain_attr(DOM_ATTR_NAME, buf, sizeof buf), 0);
        names.push_back(buf);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"AREA", "LINE1", "ROOT"}));
    char buf[4];
    ASSERT_EQ(tagdb_first_domain(nullptr), 0);
    // The first domain is AREA, whose parent is ROOT. The size here includes the closing zero, so
    // four bytes hold "ROO", and the cut is not reported.
    EXPECT_EQ(tagdb_get_domain_attr(DOM_ATTR_PARENT, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "ROO");
    EXPECT_EQ(tagdb_get_domain_attr(0x3001, buf, sizeof buf), -1);
}

TEST_F(TagdbTest, EmptyDomainAndTypeTables) {
    // The end codes differ on empty tables: the domain walk starts with -1, while the root search
    // and the type walk give -3. For the type walk, -1 means that no buffer was given.
    EXPECT_EQ(tagdb_first_domain(nullptr), -1);
    char buf[16];
    EXPECT_EQ(tagdb_root_domain(buf, sizeof buf), -3);
    EXPECT_EQ(tagdb_first_type(nullptr, buf), -3);
    EXPECT_EQ(tagdb_first_type(nullptr, nullptr), -1);
    EXPECT_EQ(tagdb_deleted_count(), 0);
}

TEST_F(TagdbTest, TypeWalkAndDeletedCount) {
    add_type("SHARED", "ANALOG", "1", "4");
    add_type("SHARED", "DIGITAL", "2", "");
    add_type("USER", "ANALOG", "1", "6");
    std::vector<std::string> types;
    char buf[16];
    for (int r = tagdb_first_type(nullptr, buf); r == 0; r = tagdb_next_type(nullptr, buf))
        types.push_back(buf);
    // The walk returns one entry for each row, so ANALOG appears once for SHARED and once for
    // USER.
    EXPECT_EQ(types, (std::vector<std::string>{"ANALOG", "DIGITAL", "ANALOG"}));
    // An empty count is taken as 0, so the sum is 4 + 0 + 6 = 10.
    EXPECT_EQ(tagdb_deleted_count(), 10);
    // Domain and type are found regardless of case, and 3 added to the empty count gives 3.
    // Segment 9 has no row, so the next call fails and the total stops at 13.
    EXPECT_EQ(tagdb_add_deleted_count("shared", "digital", 2, 3), 0);
    EXPECT_EQ(type_column("SHARED", "DIGITAL", "2", "SEGDELCNT"), "3");
    EXPECT_EQ(tagdb_add_deleted_count("SHARED", "DIGITAL", 9, 3), -1);
    EXPECT_EQ(tagdb_deleted_count(), 13);
}

} // namespace
