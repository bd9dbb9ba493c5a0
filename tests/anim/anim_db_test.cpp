// Animation databases: opening and closing what animation editing needs,
// the domain list, display ids through the current domain.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "anim/anim_db.h"
#include "anim/ndisp.h"
#include "cfgdb/tagdb.h"
#include "tests/anim/anim_fixture.h"

namespace {

bool file_exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// The ASSERT inside leaves only this helper when the write fails; the calling test still goes on
// to its next line.
void write_release(const std::string& path, const char* release) {
    ASSERT_TRUE(test_write_file(path, std::string("Product: Quarvane\nRelease: ") + release + "\n"));
}

// Joins the list in its own order as "name<parent> ", so one string comparison checks order,
// parents and duplicates. A domain without a parent, such as SHARED, gives "SHARED<> ".
std::string domains() {
    std::string s;
    for (const AnimDomain* d = anim_domain_list(); d; d = d->next)
        s += std::string(d->name) + "<" + d->parent + "> ";
    return s;
}

TEST_F(AnimTest, AnimDbOpensEverything) {
    ASSERT_EQ(anim_open_databases(), 0);
    EXPECT_EQ(tagdb_open_bits(), TAGDB_OPEN_OBJECT | TAGDB_OPEN_TYPE | TAGDB_OPEN_XREF |
                                     TAGDB_OPEN_DOMAIN);
    EXPECT_EQ(domains(), "SHARED<> USER<SHARED> ");
    EXPECT_NE(anim_find_ct(anim_task, "chart")->open, nullptr);
    EXPECT_NE(anim_find_ct(anim_task, "pen")->open, nullptr);
    // The fixture copies no chart or pen table into the application directory, so these files can
    // only come from the open call.
    EXPECT_TRUE(file_exists(app_.file("gchart.cdb")));
    EXPECT_TRUE(file_exists(app_.file("gpen.cdb")));
    EXPECT_EQ(anim_ndisp_open(root_.path().c_str(), app_.path().c_str(), 0), 0)
        << "the display id table is open";
}

TEST_F(AnimTest, AnimDbBuildIdsDifferButEverythingOpens) {
    // The root and the application get different releases, 7.1.0 against 6.0.2. The mismatch is
    // told by -3, yet the tables checked below are open, unlike after -1.
    write_release(root_.file("qvbuild.id"), "7.1.0");
    write_release(app_.file("qvapp.id"), "6.0.2");
    ASSERT_EQ(anim_open_databases(), -3);
    EXPECT_EQ(tagdb_open_bits(), 15);
    EXPECT_EQ(domains(), "SHARED<> USER<SHARED> ");
    EXPECT_NE(anim_find_ct(anim_task, "chart")->open, nullptr);
    EXPECT_NE(anim_find_ct(anim_task, "pen")->open, nullptr);
}

TEST_F(AnimTest, AnimDbWithoutDisplayIdDescription) {
    ASSERT_EQ(std::remove(root_.file("ac/ndisp.ac").c_str()), 0);
    EXPECT_EQ(anim_open_databases(), -1);
    // What opened before the display id table stays open.
    EXPECT_EQ(tagdb_open_bits(), 15);
    EXPECT_EQ(domains(), "SHARED<> USER<SHARED> ");
    // The chart table comes after the display id table in the opening order, so the early return
    // leaves it closed.
    EXPECT_EQ(anim_find_ct(anim_task, "chart")->open, nullptr);
    EXPECT_EQ(anim_display_id_put("main", 7, 1), -1);
}

TEST_F(AnimTest, AnimDbWithoutTagDatabase) {
    // Only the domain table goes; the object, type and xref tables are still there, but none of
    // them may stay open.
    ASSERT_EQ(std::remove(app_.file("qvdomain.cdb").c_str()), 0);
    EXPECT_EQ(anim_open_databases(), -1);
    EXPECT_EQ(tagdb_open_bits(), 0);
    EXPECT_EQ(anim_domain_list(), nullptr);
}

TEST_F(AnimTest, AnimDbWithoutChartTable) {
    // TearDown unloads the task again, so unloading must bear a second call.
    anim_unload_task(); // no animation task: chart and pen cannot be found
    EXPECT_EQ(anim_open_databases(), -1);
}

TEST_F(AnimTest, AnimDbCloseLeavesNothingOpen) {
    ASSERT_EQ(anim_open_databases(), 0);
    TableDesc* window = anim_find_ct_by_id(anim_task, 1122);
    ASSERT_EQ(cdb_create(window, app_.path().c_str()), 0);
    // This table is not among those the open call is checked for; closing must find it through the
    // task's table list as well.
    ASSERT_EQ(anim_set_key_value(window, "WINNAM", "MAIN"), 0); // opened on demand
    EXPECT_EQ(anim_close_databases(), 0);
    EXPECT_EQ(tagdb_open_bits(), 0);
    EXPECT_EQ(anim_domain_list(), nullptr);
    for (TableDesc* t = anim_task->tables; t; t = t->next)
        EXPECT_EQ(t->open, nullptr) << t->name;
    EXPECT_EQ(anim_display_id_put("main", 7, 1), -1) << "the display id table is closed";
    // Opening again works and loads the domains once.
    ASSERT_EQ(anim_open_databases(), 0);
    // Entries left over from the first opening would show here as a second SHARED and USER.
    EXPECT_EQ(domains(), "SHARED<> USER<SHARED> ");
}

TEST_F(AnimTest, AnimDbLoadDomains) {
    EXPECT_EQ(anim_load_domains(nullptr), -1);
    TaskDesc empty{};
    EXPECT_EQ(anim_load_domains(&empty), -1);
    ASSERT_EQ(tagdb_open(app_.path().c_str()), 0);
    EXPECT_EQ(anim_load_domains(tagdb_task(TAGDB_DOMAIN)), 0);
    EXPECT_EQ(domains(), "SHARED<> USER<SHARED> ");
}

TEST_F(AnimTest, AnimDbDrawingName) {
    EXPECT_STREQ(anim_set_drawing_name("main.g"), "MAIN.G");
    EXPECT_STREQ(anim_xref_display, "MAIN.G");
    // 400 characters are cut to the buffer size less one for the terminator, and upper-cased as
    // well.
    std::string longname(400, 'a');
    anim_set_drawing_name(longname.c_str());
    EXPECT_EQ(std::string(anim_xref_display), std::string(ANIM_DISPLAY_SIZE - 1, 'A'));
    TableDesc t{};
    // Of these 21 characters the record keeps the first 15, the "#" and 14 digits.
    anim_set_record_owner(&t, "#12345678901234567890");
    EXPECT_STREQ(anim_record_owner(&t), "#12345678901234");
    anim_set_record_owner(&t, nullptr);
    EXPECT_STREQ(anim_record_owner(&t), "");
}

} // namespace
