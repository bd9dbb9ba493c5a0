// Tests of the tag database's records and of opening and closing it.
#include <fstream>

#include "cfgdb/elock.h"
#include "tests/cfgdb/tagdb/tagdb_fixture.h"

namespace {

// ---- Records -----------------------------------------------------------------

TEST(TagRecordTest, LayoutIsTheStoredFormat) {
    // The sizes below add up to 269 without gaps (33 + 9 + 9 + 81 + 81 + 17 + 17 + 6 + 7 + 4 + 5),
    // so the struct can be compared with the stored bytes as it is. Padding or a resized field
    // would break that.
    EXPECT_EQ(sizeof(TagRecord), 269u);
    EXPECT_EQ(sizeof(XrefRecord), 153u);
    // Field order and sizes of the 269-byte image.
    TagRecord r;
    memset(&r, 0, sizeof r);
    struct {
        uint32_t sel;
        // Each offset is the previous offset plus the previous size, for example 51 + 81 = 132 for
        // the default text.
        size_t offset;
        size_t size;
    } const cases[] = {
        {TAG_ATTR_NAME, 0, 33},     {TAG_ATTR_DOMAIN, 33, 9},    {TAG_ATTR_TYPE, 42, 9},
        {TAG_ATTR_DESCR, 51, 81},   {TAG_ATTR_DEFAULT, 132, 81}, {TAG_ATTR_TASK, 213, 17},
        {TAG_ATTR_DIMEN, 230, 17},  {TAG_ATTR_MSGLEN, 247, 6},   {TAG_ATTR_PERWHEN, 253, 7},
        {TAG_ATTR_CHGBITS, 260, 4}, {TAG_ATTR_FLAGS, 264, 5},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.sel);
        EXPECT_EQ(tagdb_attr_ptr(&r, c.sel), (char*)&r + c.offset);
        // 200 characters exceed the widest field of 81, so each attribute gets cut and must come
        // back one shorter than its size, leaving room for the terminator.
        std::string longtext(200, 'x');
        ASSERT_EQ(tagdb_set_record_attr(&r, c.sel, longtext.c_str()), 0);
        char buf[300];
        ASSERT_EQ(tagdb_get_record_attr(&r, c.sel, buf, sizeof buf), 0);
        EXPECT_EQ(strlen(buf), c.size - 1);
    }
    unsigned char bytes[269];
    // The conversion to bytes and back has to keep the whole image, including what follows the
    // terminators.
    tagdb_record_bytes(&r, bytes);
    EXPECT_EQ(memcmp(bytes, &r, 269), 0);
    TagRecord back;
    tagdb_record_from_bytes(&back, bytes);
    EXPECT_EQ(memcmp(&back, &r, 269), 0);
}

TEST(TagRecordTest, SelectorsAndCuts) {
    TagRecord* r = tagdb_new_tag_record();
    ASSERT_NE(r, nullptr);
    // The name field has 33 bytes, so 32 of the 40 characters are kept, and the cut still returns
    // 0.
    ASSERT_EQ(tagdb_set_record_attr(r, TAG_ATTR_NAME, std::string(40, 'N').c_str()), 0);
    EXPECT_EQ(std::string(r->name), std::string(32, 'N'));
    char buf[8] = "zzz";
    // The size counts the terminator: 1 leaves room for an empty string only, 4 for three
    // characters. The earlier "zzz" shows that the buffer really is written.
    EXPECT_EQ(tagdb_get_record_attr(r, TAG_ATTR_NAME, buf, 1), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(tagdb_get_record_attr(r, TAG_ATTR_NAME, buf, 4), 0);
    EXPECT_STREQ(buf, "NNN");
    // An unknown selector gives a null pointer, and both the setter and the getter turn that into
    // -1.
    for (uint32_t bad : {0u, 0x0100u, 0x0D00u, 0x0A01u}) {
        EXPECT_EQ(tagdb_attr_ptr(r, bad), nullptr);
        EXPECT_EQ(tagdb_set_record_attr(r, bad, "x"), -1);
        EXPECT_EQ(tagdb_get_record_attr(r, bad, buf, sizeof buf), -1);
    }
    TagRecord* c = tagdb_new_tag_record();
    tagdb_copy_tag_record(c, r);
    EXPECT_EQ(memcmp(c, r, 269), 0);
    // A null destination is accepted and nothing is copied; freeing a null record below is
    // accepted as well.
    tagdb_copy_tag_record(nullptr, r);
    tagdb_free_record(c);
    tagdb_free_record(r);
    tagdb_free_record(nullptr);

    XrefRecord* x = tagdb_new_xref_record();
    ASSERT_NE(x, nullptr);
    // Cross-reference attributes are selected by plain numbers from 1 to 9; 0 and 10 are the
    // nearest values outside.
    EXPECT_EQ(tagdb_xref_attr_ptr(x, 0), nullptr);
    EXPECT_EQ(tagdb_xref_attr_ptr(x, 10), nullptr);
    EXPECT_EQ(tagdb_xref_attr_ptr(x, 1), x->name);
    EXPECT_EQ(tagdb_xref_attr_ptr(x, 9), x->subrid);
    EXPECT_EQ(tagdb_get_xref_attr(x, 10, buf, sizeof buf), -1);
    tagdb_free_xref_record(x);
}

// ---- Opening ---------------------------------------------------------------------

class TagdbOpenTest : public TagdbTest {
protected:
    // Set in the constructor because SetUp would otherwise open the database before the test has
    // prepared its environment and files.
    TagdbOpenTest() { open_on_setup_ = false; }
    // Replaces an existing file, so a test can change the release between two opens.
    void write_id(const std::string& path, const char* release) {
        std::ofstream out(path);
        out << "Product: Quarvane\nRelease: " << release << "\n";
    }
};

// The open gives 0 for a matching or unknown release, -3 for another release with the database
// open all the same, and -1 when it is refused. Callers must not treat -3 as a failure. The open
// bits are 15 with the four tables open and 0 after closing.
TEST_F(TagdbOpenTest, ReleaseNumbers) {
    // QVROOT unset, no qvapp.id: both -1, so equal.
    unsetenv("QVROOT");
    EXPECT_EQ(tagdb_open(dir_.c_str()), 0);
    EXPECT_EQ(tagdb_open_bits(), 15);
    tagdb_close();
    EXPECT_EQ(tagdb_open_bits(), 0);

    // qvbuild.id 7 and no qvapp.id (an application made here): no other
    // release, 0.
    std::string root = dir_ + "/root";
    mkdir(root.c_str(), 0755);
    // This file stays for the rest of the test; from here on only the application's qvapp.id
    // changes.
    write_id(root + "/qvbuild.id", "7.1.0");
    setenv("QVROOT", root.c_str(), 1);
    EXPECT_EQ(tagdb_open(dir_.c_str()), 0);
    tagdb_close();

    // qvapp.id 6, qvbuild.id 7: -3 and everything usable.
    write_id(dir_ + "/qvapp.id", "6.0.2");
    setenv("QVROOT", root.c_str(), 1);
    EXPECT_EQ(tagdb_open(dir_.c_str()), -3);
    EXPECT_EQ(tagdb_open_bits(), 15);
    // The edit lock is opened and closed together with the database, also when the result is -3.
    EXPECT_STREQ(elock_app_dir(), dir_.c_str());
    EXPECT_EQ(elock_lock_shared(), 0);
    EXPECT_EQ(tagdb_add_tag(nullptr, "T1", "ANALOG", "", "", "SHARED", "", "", "", "", "", "X"), 0);
    EXPECT_EQ(tagdb_find_tag(nullptr, "T1"), 1);
    // A second open changes nothing.
    EXPECT_EQ(tagdb_open(dir_.c_str()), -1);
    EXPECT_EQ(tagdb_open_bits(), 15);
    tagdb_close();
    EXPECT_EQ(elock_app_dir(), nullptr);

    // Same release: 0.
    write_id(dir_ + "/qvapp.id", "7.0.0");
    EXPECT_EQ(tagdb_open(dir_.c_str()), 0);
}

TEST_F(TagdbOpenTest, CompatModeBindsSegElemSiz) {
    // The shipped type table has SEGELEMLEN only: binding by SEGELEMSIZ fails.
    setenv("QV6COMPAT", "YES", 1);
    EXPECT_EQ(tagdb_open(dir_.c_str()), -1);
    EXPECT_EQ(tagdb_open_bits(), 0);
    EXPECT_EQ(elock_app_dir(), nullptr); // nothing left open
    EXPECT_EQ(type_ ? type_->open : nullptr, nullptr);
    // The value decides, not the mere presence of the variable: "no" leaves the mode off.
    setenv("QV6COMPAT", "no", 1);
    EXPECT_EQ(tagdb_open(dir_.c_str()), 0);
    tagdb_close();
    // The AC layer's flag alone turns it on too, and close clears it.
    unsetenv("QV6COMPAT");
    ac_set_compat(1);
    EXPECT_EQ(tagdb_open(dir_.c_str()), -1);
    // No tagdb_close was called here, so the failed open has to clear the flag itself; otherwise
    // the next open would still be in compat mode.
    EXPECT_EQ(ac_get_compat(), 0);
}

TEST_F(TagdbOpenTest, MissingTableFailsWithBoxAndLeavesNothingOpen) {
    std::string victim = dir_ + "/qvxref.cdb";
    // The tables were made in SetUp but not opened yet, so the file can be removed before the open
    // looks for it.
    ASSERT_EQ(unlink(victim.c_str()), 0);
    int r = tagdb_open(dir_.c_str());
    EXPECT_EQ(r, ECM_OPNDB);
    EXPECT_EQ(tagdb_open_bits(), 0);
    EXPECT_EQ(obj_->open, nullptr);
    EXPECT_FALSE(tdbt_exists(victim)); // never created
    bool notag = false;
    // Searches every box shown, so the test does not depend on how many there are or in which
    // order they came.
    for (auto& c : testhost_calls_of("host_message_box"))
        if (c.args[0].find("qvxref") != std::string::npos)
            notag = true;
    EXPECT_TRUE(notag);
}

TEST_F(TagdbOpenTest, OpenTableCountsAndNeverCreatesTagTables) {
    std::string victim = dir_ + "/qvobject.cdb";
    ASSERT_EQ(unlink(victim.c_str()), 0);
    EXPECT_EQ(tagdb_open_table(dir_.c_str(), obj_, 1), -1);
    EXPECT_FALSE(tdbt_exists(victim));
    EXPECT_EQ(testhost_count("host_message_box"), 1);

    // From here the count is followed: the sized open makes it 1 and the second open 2. The first
    // close brings it back to 1 and leaves the files open; the second reaches 0, closes them and
    // releases the cache. Each open therefore needs its own close.
    ASSERT_EQ(tagdb_open_sized(dir_.c_str(), type_), 0);
    EXPECT_EQ(type_->tagdb_open_count, 1);
    EXPECT_NE(type_->cache_dir, nullptr);
    EXPECT_EQ(type_->cache_dir[0], 4);
    EXPECT_EQ(type_->cache_dir[1], -1);
    ASSERT_EQ(tagdb_open_table(dir_.c_str(), type_, 0), 0);
    EXPECT_EQ(type_->tagdb_open_count, 2);
    tagdb_close_table(type_);
    EXPECT_NE(type_->open, nullptr);
    tagdb_close_table(type_);
    EXPECT_EQ(type_->open, nullptr);
    EXPECT_EQ(type_->cache_dir, nullptr);
    EXPECT_EQ(type_->record_cache, nullptr);
}

TEST_F(TagdbOpenTest, ErrorBoxNamesTableAndCause) {
    // The cause is taken from the description's ecm, so setting it by hand is enough and no table
    // has to be opened.
    type_->ecm = ECM_NOTFND;
    tagdb_error_box(type_);
    TestHostCall c = testhost_last("host_message_box");
    ASSERT_EQ(c.args.size(), 3u);
    EXPECT_NE(c.args[0].find(" - type"), std::string::npos) << c.args[0];
    EXPECT_EQ(c.args[1], "Database error");
    EXPECT_EQ(c.args[2], "0");
}

} // namespace
