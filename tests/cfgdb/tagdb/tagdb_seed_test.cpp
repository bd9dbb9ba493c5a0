// Tests over a copy of the seed tag database of the demo application
// (samples/, built by samples/make_tagdb.sh).
#include "tests/cfgdb/tagdb/tagdb_fixture.h"

namespace {

class SeedTest : public TagdbTest {
protected:
    SeedTest() { open_on_setup_ = false; }
    void SetUp() override {
        TagdbTest::SetUp();
        std::string cmd = "cp '" QV_SOURCE_DIR "/samples/'*.cdb '" QV_SOURCE_DIR
                          "/samples/'*.mdx '" +
                          dir_ + "/'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_EQ(tagdb_open(dir_.c_str()), 0);
    }
};

TEST_F(SeedTest, HoldsTheDocumentedTags) {
    EXPECT_EQ(tag_names(), (std::vector<std::string>{"LEVEL1", "MSG1", "PUMP", "PUMP.SPEED",
                                                     "PUMP1", "PUMP10", "SETPOINT", "TEMPS"}));
    TagRecord r;
    ASSERT_EQ(tagdb_read_tag(nullptr, "TEMPS[4]", &r), 0);
    EXPECT_EQ(tagdb_element_count(r.dimen), 10);
    ASSERT_EQ(tagdb_read_tag(nullptr, "MSG1", &r), 0);
    EXPECT_STREQ(r.msglen, "80");
    ASSERT_EQ(tagdb_read_tag(nullptr, "LEVEL1", &r), 0);
    EXPECT_STREQ(r.perwhen, "CHANGE");
    EXPECT_STREQ(r.chgbits, "LOG");
    ASSERT_EQ(tagdb_first_member("PUMP", &r), 0);
    EXPECT_STREQ(r.name, "PUMP.SPEED");
    EXPECT_EQ(tagdb_next_member("PUMP", &r), -3);
    char buf[64];
    ASSERT_EQ(tagdb_root_domain(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "SHARED");
    EXPECT_EQ(tagdb_domain_is_under("USER", "SHARED"), 0);
    ASSERT_EQ(tagdb_first_type(nullptr, buf), 0);
}

} // namespace
