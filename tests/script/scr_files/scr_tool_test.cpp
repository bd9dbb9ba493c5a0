// scrtool fixture and dump: the scripted application made by the tool, its
// companions printed record by record, the tag database's rows.
#include <gtest/gtest.h>

#include <string>

#include "tests/script/scr_files/scr_files_fixture.h"
#include "tests/support/run_program.h"

namespace {

// Has scrtool build the scripted application in the test's directory, then checks it by which
// companion files exist, by the text of dump and by the rows that tagdbtool lists. The first test
// goes on to a damaged and an absent companion, for which dump must exit with 1. The second needs
// the animation task in the installation and is skipped without it. QVROOT is passed to the runs
// that build or query the application, while dump runs without it.
TestRunOptions root_env() {
    TestRunOptions opt;
    opt.env = {std::string("QVROOT=") + SCR_FILES_ROOT};
    return opt;
}

} // namespace

TEST_F(ScrFilesTest, ScrtoolFixtureAndDump) {
    std::string tool = test_build_path("tools/scrtool");
    TestRunResult made = test_run_program({tool, "fixture", dir_.path()}, root_env());
    ASSERT_EQ(made.exit_code, 0) << made.err;
    for (const char* f : {"scripts.g", "scripts.gs", "scripts.gc"})
        EXPECT_TRUE(scr_exists(drw(f))) << f;
    for (const char* f : {"scripts.gt", "scripts.ts", "scripts.tc"})
        EXPECT_FALSE(scr_exists(drw(f))) << f;

    TestRunResult gc = test_run_program({tool, "dump", drw("scripts.gc")});
    EXPECT_EQ(gc.exit_code, 0) << gc.err;
    const std::string& o = gc.out;
    EXPECT_NE(o.find("crc 0x"), std::string::npos);
    EXPECT_NE(o.find(" ok\nversion 0x50000\nid 0x51a3\n"), std::string::npos) << o;
    // Three records in write order: ROOT, Box1, Group1.
    size_t r1 = o.find("record 1\n  key \"#1000\"");
    size_t r2 = o.find("record 2\n  key \"#1001\"");
    size_t r3 = o.find("record 3\n  key \"#1002\"");
    ASSERT_NE(r1, std::string::npos) << o;
    ASSERT_NE(r2, std::string::npos) << o;
    ASSERT_NE(r3, std::string::npos) << o;
    EXPECT_TRUE(r1 < r2 && r2 < r3);
    EXPECT_NE(o.find("objects 1\n    1 \"Box1\"", r1), std::string::npos);
    // Matched as one block, so Flow has to come directly before Level, with 3 dimensions against
    // 0.
    EXPECT_NE(o.find("1 \"Flow\" id 0x0000ffff kind 1 dimensions 3\n"
                     "    2 \"Level\" id 0x0000ffff kind 1 dimensions 0\n",
                     r2),
              std::string::npos)
        << o;
    EXPECT_NE(o.find("1 \"Label1\"", r3), std::string::npos);
    EXPECT_NE(o.find("records 3\n"), std::string::npos);

    TestRunResult gs = test_run_program({tool, "dump", drw("scripts.gs")});
    EXPECT_EQ(gs.exit_code, 0) << gs.err;
    EXPECT_NE(gs.out.find("  marker \":VORUDA2.2\"\n  version \"0x308\"\n  drawing \"scripts.g\"\n"
                          "  object \"#1001\""),
              std::string::npos)
        << gs.out;
    EXPECT_NE(gs.out.find("    |     \\Group1\\Label1.text = \"A\"\n"), std::string::npos);

    // A damaged companion: the CRC is reported and the exit code is 1.
    std::string bytes = scr_unpacked(drw("scripts.gc"));
    // Flips one bit in the unpacked bytes and packs them again. gzip's own checksum is then right,
    // and only the CRC inside the companion can reveal the damage.
    bytes[20] ^= 1;
    gzFile f = gzopen(drw("bad.gc").c_str(), "wb");
    gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(f);
    TestRunResult bad = test_run_program({tool, "dump", drw("bad.gc")});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.out.find(" BAD\n"), std::string::npos) << bad.out;
    TestRunResult none = test_run_program({tool, "dump", drw("none.gc")});
    EXPECT_EQ(none.exit_code, 1);
}

TEST_F(ScrFilesTest, ScrtoolFixtureEntersTheScriptRowsWhenTheAnimationTaskHasTheScriptCt) {
    // The rows depend on graph.ac, so without it the test is skipped instead of failing.
    if (!scr_exists(SCR_FILES_ROOT "/ac/graph.ac"))
        GTEST_SKIP() << "no animation task (graph.ac) in the installation yet";
    std::string tool = test_build_path("tools/scrtool");
    ASSERT_EQ(test_run_program({tool, "fixture", dir_.path()}, root_env()).exit_code, 0);
    TestRunResult x = test_run_program(
        {test_build_path("tools/tagdbtool"), dir_.path(), "xrefs", "Level"}, root_env());
    ASSERT_EQ(x.exit_code, 0) << x.err;
    // #1002 appears twice, once under TAGVAR and once under TRIG2301; with #1001 this makes the
    // three rows of Level that the rename tests count.
    EXPECT_NE(x.out.find("- Level||SCRIVANE|SCRIPTS.G|#1001|TAGVAR\n"), std::string::npos) << x.out;
    EXPECT_NE(x.out.find("- Level||SCRIVANE|SCRIPTS.G|#1002|TAGVAR\n"), std::string::npos) << x.out;
    EXPECT_NE(x.out.find("- Level||SCRIVANE|SCRIPTS.G|#1002|TRIG2301\n"), std::string::npos)
        << x.out;
}
