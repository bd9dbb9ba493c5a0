// Tests of the AC map and translation writers under failing writes, syncs
// and renames (fault injection): every failure is reported and each file
// keeps its old bytes or holds its new ones complete.
#include "cfgdb/ac_cat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "tests/support/fault.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// Runs the map and translation writers once without a fault and then again with failures injected,
// comparing the files on disk each time. The clean run supplies the new bytes; a faulted run must
// leave each file with either its old or its new content. The two files are judged separately, so
// one may be new while the other is still old.
TEST(AcCatFault, MapAndTranslationWritesKeepOldOrCompleteFiles) {
    TestTempDir tmp("accatfault");
    const std::string dir = tmp.path();
    for (const char* d : {"/ac", "/msg", "/msg/en", "/install", "/DLL", "/DLL/EN"})
        mkdir((dir + d).c_str(), 0755);
    ASSERT_TRUE(test_write_file(tmp.file("install/qvlang.lst"), "EN\n"));
    unsetenv("QVPATH");
    setenv("QVROOT", dir.c_str(), 1);
    testhost_reset();
    const std::string map = tmp.file("ac/ac2ct.map"), act = tmp.file("msg/en/ac2ctmap.act");
    const std::string old_map = "AC \"a.ac\"\nBEGIN\n\tTASK \"T\"\n\tTITLE \"x\"\n\tCT \"c\"\nEND\n"
                                "AC \"b.ac\" BEGIN TASK \"U\" TITLE \"y\" CT \"d\" END\n";
    const std::string old_act = "* titles\nTTL_A            Title of A\n";
    // Restores both files before a run, since an earlier one may already have replaced either of
    // them.
    auto fresh = [&] {
        ASSERT_TRUE(test_write_file(map, old_map));
        ASSERT_TRUE(test_write_file(act, old_act));
    };
    auto run = [&] {
        AcCatalogue* cat = acm_new_catalogue(dir.c_str());
        bool ok = cat != nullptr && acm_read_map(cat) == 0 &&
                  acm_write_all(cat, dir.c_str()) == 0;
        acm_free_catalogue(cat);
        return ok;
    };
    fresh();
    ASSERT_TRUE(run());
    const std::string new_map = test_read_file(map), new_act = test_read_file(act);
    // Were old and new bytes equal, the "old or new" checks below would prove nothing about a
    // replacement.
    ASSERT_NE(new_map, old_map);
    ASSERT_NE(new_act, old_act);
    long points = test_each_fault(OSL_FAULT_ALL, fresh, run, [&](long n, bool ok) {
        std::string m = test_read_file(map), a = test_read_file(act);
        EXPECT_TRUE(m == old_map || m == new_map) << "failure " << n;
        EXPECT_TRUE(a == old_act || a == new_act) << "failure " << n;
        if (ok)
            EXPECT_TRUE(m == new_map && a == new_act) << n;
        else
            EXPECT_FALSE(testhost_calls_of("host_error_box").empty()) << "failure " << n;
        // The map must be the sole file in its directory, so a failed write may not leave a
        // temporary file behind.
        EXPECT_EQ(test_list_dir(tmp.file("ac")), std::vector<std::string>{"ac2ct.map"}) << n;
    });
    EXPECT_GE(points, 8); // two files: write, file sync, rename, directory sync
    unsetenv("QVROOT");
}

} // namespace
