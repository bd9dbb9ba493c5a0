// Tests over a copy of the seed tag database of the demo application
// (samples/, built by samples/make_tagdb.sh).
#include "tests/cfgdb/tagdb/tagdb_fixture.h"

#include <filesystem>

#include "tests/support/run_program.h"

namespace {

class SeedTest : public TagdbTest {
protected:
    SeedTest() { open_on_setup_ = false; }
    void SetUp() override {
        TagdbTest::SetUp();
        for (const std::string& f : test_list_dir(QV_SOURCE_DIR "/samples")) {
            std::string ext = f.size() > 4 ? f.substr(f.size() - 4) : "";
            if (ext == ".cdb" || ext == ".mdx")
                std::filesystem::copy_file(QV_SOURCE_DIR "/samples/" + f, tmp_.file(f),
                                           std::filesystem::copy_options::overwrite_existing);
        }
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

// Every row of a data file: the delete mark and the column texts (row
// GUIDs, new with every build, shown as "<guid>").
std::vector<std::string> table_rows(const std::string& path) {
    std::vector<std::string> rows;
    DbfData* d = dbf_open(path.c_str());
    if (d == nullptr)
        return {"<cannot open " + path + ">"};
    std::string names;
    for (int f = 1; f <= dbf_field_count(d); f++)
        names += std::string(dbf_field_name(d, f)) + "|";
    rows.push_back(names);
    for (int32_t r = 1; r <= dbf_reccount(d); r++) {
        if (dbf_go(d, r) != 0) {
            rows.push_back("<unreadable row>");
            continue;
        }
        std::string row = dbf_deleted(d) ? "*" : " ";
        for (int f = 1; f <= dbf_field_count(d); f++) {
            std::string v = dbf_field_text(d, f);
            row += (v.size() >= 38 && v[0] == '{' && v[37] == '}' ? "<guid>" : v) + "|";
        }
        rows.push_back(row);
    }
    dbf_close(d);
    return rows;
}

// The shipped seed is what the scripts make from the shipped AC files
// today (make_tagdb.sh, then make_drawings.sh for the demo drawings'
// cross-references): a change of the AC files or of the scripts that is not
// carried into samples/ shows here.
TEST_F(SeedTest, ScriptRebuildsTheShippedTables) {
    std::string tool = test_build_path("tools/tagdbtool");
    ASSERT_TRUE(tdbt_exists(tool)) << "build the target tagdbtool first";
    TestTempDir out_dir("tagdbseed");
    std::string out = out_dir.path();

    TestRunResult r =
        test_run_program({"/bin/sh", QV_SOURCE_DIR "/samples/make_tagdb.sh", tool, out});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exit_code, 0) << "make_tagdb.sh failed: " << r.err;
    EXPECT_FALSE(tdbt_exists(out + "/qvcmlock.cdb")); // run-time state is not seeded
    // The demo drawings add their cross-references.
    r = test_run_program({"/bin/sh", QV_SOURCE_DIR "/samples/make_drawings.sh",
                          test_build_path("tools/mksample"), out});
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exit_code, 0) << "make_drawings.sh failed: " << r.err;

    for (const char* table : {"qvobject", "qvtype", "qvxref", "qvdomain"}) {
        SCOPED_TRACE(table);
        std::string file = std::string("/") + table + ".cdb";
        EXPECT_EQ(table_rows(out + file), table_rows(QV_SOURCE_DIR "/samples" + file));
    }
}

} // namespace
