// Tests of the tag references of objects: resolving against a ct/object.ct
// made in a temporary application directory, and the TagRef record.
#include "graphics/tagref.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/ct.h"
#include "graphics/drwname.h"
#include "tests/base/ct/ct_writer.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

int g_opens_before; // tables the CT module had opened at the last count reset

// Tables the CT module opened since then (it tells the host of each).
int opens() {
    return testhost_count("host_ct_opening") - g_opens_before;
}

void reset_opens() {
    g_opens_before = testhost_count("host_ct_opening");
}

class TagRefCt : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        ASSERT_EQ(mkdir((dir_ + "/ct").c_str(), 0755), 0);
        std::vector<std::string> records = {
            // in key order: the table is searched by halves
            ct_writer_object_record("CUBE", "2,2,2", tagid_make(9, 0)),
            ct_writer_object_record("GRID", "3,4", tagid_make(7, 10), "ANALOG"),
            ct_writer_object_record("LEVEL", "", tagid_make(7, 2), "LONGANALOG"),
            ct_writer_object_record("SHARED:VEC", "10", tagid_make(8, 0), "DIGITAL"),
        };
        ASSERT_TRUE(ct_writer_write(dir_ + "/ct/object.ct", 0x300,
                                    {ct_writer_object_table(1, "OBJECT", records)}));
        drw_app_dir = dir_.c_str();
        reset_opens();
        qvk_sim_start();
        ASSERT_EQ(qvk_sim_add_table(7, QVK_ANALOG, 30), 0);
    }
    void TearDown() override {
        qvk_sim_stop();
        drw_app_dir = "";
    }
    TestTempDir tmp_{"tagref_ct_"};
    std::string dir_ = tmp_.path();
};

} // namespace

TEST_F(TagRefCt, Resolve) {
    struct Case {
        const char* ref;
        int code;
        TagId id;
        int dims; // expected count when resolved
        const char* decl;
    } cases[] = {
        {"GRID[1][2]", 0, tagid_make(7, 16), 2, "3,4"},
        {"GRID", 0, tagid_make(7, 10), 2, "3,4"}, // the first element, [0][0]
        {"GRID[2][3]", 0, tagid_make(7, 21), 2, "3,4"},
        {"GRID[3][0]", TAGNAME_ERR_RANGE, 0xFFFFFFFFu, 0, nullptr},
        {"GRID[0][4]", TAGNAME_ERR_RANGE, 0xFFFFFFFFu, 0, nullptr},
        {"GRID[1]", TAGNAME_ERR_COUNT, 0xFFFFFFFFu, 0, nullptr},
        {"CUBE", 0, tagid_make(9, 0), 3, "2,2,2"},
        {"SHARED:VEC[9]", 0, tagid_make(8, 9), 1, "10"},
        {"SHARED:VEC", 0, tagid_make(8, 0), 1, "10"},
        {"LEVEL", 0, tagid_make(7, 2), 0, ""},
        {"LEVEL[0]", TAGNAME_ERR_COUNT, 0xFFFFFFFFu, 0, nullptr},
        {"NOSUCH", -1, 0xFFFFFFFFu, 0, nullptr},
        {"VEC", -1, 0xFFFFFFFFu, 0, nullptr}, // the domain is part of the key
        {"BAD NAME", TAGNAME_ERR_CHAR, 0xFFFFFFFFu, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        TagId id = 123;
        int count = -5;
        char decl[TAGREF_DIMS_SIZE];
        memset(decl, 'x', sizeof decl);
        EXPECT_EQ(tagref_resolve(c.ref, &id, &count, decl), c.code);
        EXPECT_EQ(id, c.id);
        if (c.code == 0) {
            EXPECT_EQ(count, c.dims);
            EXPECT_STREQ(decl, c.decl);
        }
    }
    // Each call opened the table once (the bad name was refused before).
    EXPECT_EQ(opens(), 13);
}

TEST_F(TagRefCt, ResolveRefusesAtOnce) {
    TagId id = 5;
    int count = 0;
    EXPECT_EQ(tagref_resolve("", &id, &count, nullptr), -1);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_EQ(opens(), 0);
    EXPECT_EQ(tagref_resolve(nullptr, &id, &count, nullptr), TAGNAME_ERR_NULL);
    EXPECT_EQ(tagref_resolve("GRID", nullptr, &count, nullptr), TAGNAME_ERR_NULL);
    EXPECT_EQ(tagref_resolve("GRID", &id, nullptr, nullptr), TAGNAME_ERR_NULL);
    EXPECT_EQ(opens(), 0);
    // Without a dimension buffer the count still comes back.
    ASSERT_EQ(tagref_resolve("GRID[0][1]", &id, &count, nullptr), 0);
    EXPECT_EQ(id, tagid_make(7, 11));
    EXPECT_EQ(count, 2);
    // A directory without the table.
    drw_app_dir = "/nonexistent/app";
    EXPECT_EQ(tagref_resolve("GRID", &id, &count, nullptr), -1);
    EXPECT_EQ(id, 0xFFFFFFFFu);
}

TEST_F(TagRefCt, ResolveInTheCallersTable) {
    CtFile ct{};
    ASSERT_EQ(ct_open_object(&ct, dir_.c_str()), 0);
    reset_opens();
    TagId id = 77;
    int count = 9;
    char decl[TAGREF_DIMS_SIZE];
    ASSERT_EQ(tagref_resolve_in("GRID", &id, &count, decl, &ct), 0);
    EXPECT_EQ(id, tagid_make(7, 10));
    EXPECT_EQ(count, 2);
    // A failed lookup changes nothing.
    id = 77;
    count = 9;
    EXPECT_EQ(tagref_resolve_in("NOSUCH", &id, &count, decl, &ct), -1);
    EXPECT_EQ(tagref_resolve_in("GRID[5][5]", &id, &count, decl, &ct), TAGNAME_ERR_RANGE);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(tagref_resolve_in("GRID", &id, &count, nullptr, &ct), TAGNAME_ERR_NULL);
    EXPECT_EQ(opens(), 0);
    EXPECT_EQ(ct_close(&ct), 0);
}

TEST_F(TagRefCt, Lookup) {
    char type[TAGREF_TYPE_NAME_SIZE + 1];
    memset(type, '#', sizeof type);
    TagId id = 0;
    QvkTagInfo info{};
    ASSERT_EQ(tagref_lookup("GRID[2][1]", type, &id, &info), 0);
    EXPECT_EQ(id, tagid_make(7, 19));
    EXPECT_EQ(std::string(type, 8), std::string("ANALOG\0\0", 8));
    EXPECT_EQ(type[8], '#'); // not terminated beyond the 8 bytes
    EXPECT_EQ(info.type, QVK_ANALOG);
    EXPECT_EQ(info.index, 19);
    ASSERT_EQ(tagref_lookup("LEVEL", nullptr, &id, nullptr), 0);
    EXPECT_EQ(id, tagid_make(7, 2));
    struct Case {
        const char* ref;
        bool info;
    } failing[] = {
        {"", false},         {"GRID[3][0]", false},   {"NOSUCH", false},
        {"BAD NAME", false}, {"CUBE[1][0][1]", true}, // table 9 is unknown to the kernel
        {"GRID", false}, // no subscripts are added here: the count differs
    };
    for (const Case& c : failing)
        EXPECT_EQ(tagref_lookup(c.ref, nullptr, &id, c.info ? &info : nullptr), -1) << c.ref;
    qvk_sim_stop();
    EXPECT_EQ(tagref_lookup("LEVEL", nullptr, &id, &info), -1);
    EXPECT_EQ(tagref_lookup("LEVEL", nullptr, &id, nullptr), 0);
    EXPECT_EQ(tagref_lookup("CUBE[1][0][1]", nullptr, &id, nullptr), 0);
    EXPECT_EQ(id, tagid_make(9, 5));
}

TEST_F(TagRefCt, FindRecordAndBindScreens) {
    uint8_t rec[CT_OBJECT_RECORD_SIZE];
    ASSERT_EQ(tagref_find_record("SHARED:VEC[3]", rec), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(rec), "SHARED:VEC");
    EXPECT_STREQ(reinterpret_cast<char*>(rec + CT_OBJECT_DIMS_OFFSET), "10");
    memset(rec, 0x55, sizeof rec);
    EXPECT_EQ(tagref_find_record("NOSUCH", rec), -1);
    EXPECT_EQ(rec[0], 0); // zeroed first
    EXPECT_EQ(tagref_find_record("BAD NAME", rec), TAGNAME_ERR_CHAR);
    EXPECT_EQ(tagref_find_record(nullptr, rec), -1);
    EXPECT_EQ(tagref_find_record("GRID", nullptr), -1);
    // The screen table of these programs is empty: the table is opened and
    // closed, no reference is handed to the host.
    EXPECT_EQ(tagref_bind_screens(), 0);
    EXPECT_EQ(testhost_count("host_tagref_bind"), 0);
    drw_app_dir = "/nonexistent/app";
    EXPECT_EQ(tagref_bind_screens(), CT_ERR_OPEN);
}

TEST(TagRef, Record) {
    TagRef r;
    memset(&r, 0xEE, sizeof r);
    static_assert(sizeof(TagRef) == 54 && alignof(TagRef) == 1);
    tagref_set_id(&r, 0x12345678u);
    EXPECT_EQ(r.bytes[0], 0x78);
    EXPECT_EQ(r.bytes[3], 0x12);
    EXPECT_EQ(tagref_id(&r), 0x12345678u);
    struct Case {
        const char* text;
        const char* kept;
        uint8_t kind;
    } cases[] = {
        {"PUMP1[2]", "PUMP1[2]", 1},
        {"12.5", "12.5", 2},
        {"'ON'", "'ON'", 3},
        {"", "", 0},
        {"+", "+", 0},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ", // 52 characters
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUV", 1},
    };
    for (const Case& c : cases) {
        tagref_set_text(&r, c.text);
        char buf[TAGREF_TEXT_SIZE];
        tagref_get_text(&r, buf);
        EXPECT_STREQ(buf, c.kept) << c.text;
        EXPECT_EQ(tagref_kind(&r), c.kind) << c.text;
        EXPECT_EQ(tagref_id(&r), 0x12345678u);
    }
    // A record from a file without a terminator is cut at 48 characters.
    memset(r.bytes + TAGREF_TEXT_OFFSET, 'Q', TAGREF_TEXT_SIZE + 1);
    char buf[TAGREF_TEXT_SIZE];
    tagref_get_text(&r, buf);
    EXPECT_EQ(strlen(buf), 48u);
}

TEST(TagRef, ConnectedTestsTheTableHalf) {
    struct Case {
        TagId id;
        int connected;
    } cases[] = {
        {0, 0},                          // no tag
        {tagid_make(0xFFFF, 0), 0},      // unresolved
        {tagid_make(0xFFFF, 0xFFFE), 0}, // unresolved (TAGID_INVALID)
        {0xFFFFFFFFu, 0},
        {tagid_make(1, 0xFFFF), 1}, // the index half plays no part
        {tagid_make(0, 1), 1},
        {tagid_make(7, 0), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tagref_connected(c.id), c.connected) << std::hex << c.id;
}
