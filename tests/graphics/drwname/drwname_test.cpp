// Tests of drawing file names: paths, companion extensions, kinds, the
// current drawing, library times and the commit of rewritten files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

// Result of a raising call: "" when it did not raise, else the failure's
// code and text.
template <class F> std::string raised(F fn) {
    // Cleared first, so that the code and text read after a failure belong to fn and not to an
    // earlier call in the same test.
    uException::reset();
    try {
        fn();
    } catch (...) {
        uException::check();
        // Code, one space, text: callers test the code alone with rfind("-6 ", 0) == 0, and the
        // space keeps -6 from matching a longer number such as -60.
        return std::to_string(uException::code()) + " " + uException::text();
    }
    return "";
}

class DrwName : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        // Paths built from a domain and a name start at this directory, so each test works in its
        // own tree. TearDown sets it back to "" because root ends with the fixture.
        drw_app_dir = root.c_str();
    }
    void TearDown() override { drw_app_dir = ""; }
    // Must stay declared before root: members are initialised in order of declaration, and root
    // takes its value from tmp.path().
    TestTempDir tmp{"drwname"};
    std::string root = tmp.path();
};

// The domain and the name are lower-cased and "drw" goes between them. A null extension keeps the
// name's own; "gs" replaces it, so Pump.G becomes pump.gs.
TEST_F(DrwName, BuildPath) {
    uString out;
    EXPECT_EQ(raised([&] { drw_build_path(out, "Shared", "Pump.G", nullptr); }), "");
    EXPECT_EQ(std::string(out.c_str()), root + "/shared/drw/pump.g");
    EXPECT_EQ(raised([&] { drw_build_path(out, "Shared", "Pump.G", "gs"); }), "");
    EXPECT_EQ(std::string(out.c_str()), root + "/shared/drw/pump.gs");
}

TEST_F(DrwName, BuildPathRefusesNamesThatLeaveTheDirectory) {
    struct Case {
        const char* domain;
        const char* name;
    };
    // Separators of both kinds, the dot names, empty strings and nulls are each refused with code
    // -6, in the domain as well as in the name.
    const Case cases[] = {{"..", "x.g"},    {"a/b", "x.g"}, {"a", "../x.g"}, {"a", "..\\x.g"},
                          {"a", ".."},      {"", "x.g"},    {"a", ""},       {".", "x.g"},
                          {nullptr, "x.g"}, {"a", nullptr}};
    for (const Case& c : cases) {
        uString out;
        std::string r = raised([&] { drw_build_path(out, c.domain, c.name, nullptr); });
        // The message replaces a null by "(null)", since a null char pointer must not be streamed.
        EXPECT_EQ(r.rfind("-6 ", 0), 0u) << (c.domain ? c.domain : "(null)") << " / "
                                         << (c.name ? c.name : "(null)") << ": " << r;
    }
    uString out;
    // With no application directory even good names fail, and with -1, which tells a missing setup
    // from a bad name.
    drw_app_dir = "";
    EXPECT_EQ(raised([&] { drw_build_path(out, "a", "b.g", nullptr); }).rfind("-1 ", 0), 0u);
}

TEST_F(DrwName, CompanionExtensions) {
    struct Case {
        const char* name;
        int source;
        int temporary;
        const char* ext; // null: raises
        const char* key;
    };
    // In the expected extensions the last letter is s for source 1 and c for source 0, and the
    // first is t when temporary is set. A middle p, s or l is kept: a.gpc with both flags set
    // gives tps. Without the temporary flag .tss still keeps its t and gives tsc.
    const Case cases[] = {
        {"a.g", 1, 0, "gs", nullptr},
        {"a.g", 0, 0, "gc", nullptr},
        {"a.G", 1, 1, "ts", nullptr},
        {"a.tc", 0, 1, "tc", nullptr},
        {"a.gpc", 1, 0, "gps", nullptr},
        {"a.gpc", 1, 1, "tps", nullptr},
        {"a.gpc", 0, 1, "tpc", nullptr},
        {"a.gp", 0, 0, "gpc", nullptr},
        {"a.tss", 0, 0, "tsc", nullptr},
        {"a.tlc", 1, 1, "tls", nullptr},
        {"a.gs1", 0, 0, "gc", nullptr},
        {"a.b.g", 1, 0, nullptr, "gro_badfile"},
        {"abc", 1, 0, nullptr, "gro_badfilespot"},
        {"a.txt", 1, 0, nullptr, "gro_badfile"},
    };
    for (const Case& c : cases) {
        uString out;
        std::string r = raised([&] { drw_companion_ext(out, c.name, c.source, c.temporary); });
        if (c.ext != nullptr) {
            EXPECT_EQ(r, "") << c.name;
            EXPECT_STREQ(out.c_str(), c.ext) << c.name;
        } else {
            EXPECT_EQ(r.rfind("-6 ", 0), 0u) << c.name << ": " << r;
            // The failure text has to name the refused file, so that the user can tell which one
            // it was.
            EXPECT_NE(r.find(c.name), std::string::npos) << r;
        }
    }
    uString out;
    EXPECT_EQ(raised([&] { drw_companion_path(out, "Dom", "Pic.g", 0); }), "");
    EXPECT_EQ(std::string(out.c_str()), root + "/dom/drw/pic.gc");
}

TEST_F(DrwName, KindsAndExtensionTests) {
    struct Case {
        const char* path;
        int mask;
        int result;
    };
    // The rows pair a low bit, 0x1 for names ending in s and 0x2 for those ending in c, with a
    // family bit: 0x4 for .gs and .gc, 0x8 for .gps and .gpc, 0x10 for .tss and .tsc. The family
    // bit alone does not match, as a.gs with 0x4 shows. A dot in a directory name is no extension,
    // while a.tss.bak still counts as .tss.
    const Case cases[] = {
        {"x/lib.tss", 0x11, 1}, {"x/lib.tss", 0x12, 0}, {"x/lib.TSC", 0x12, 1}, {"x/a.gs", 0x5, 1},
        {"x/a.gs", 0x4, 0},     {"x/a.gc", 0x7, 1},     {"x/a.gps", 0x9, 1},    {"x/a.gpc", 0xA, 1},
        {"x/a.g", 0xFF, 0},     {"x.d/a", 0xFF, 0},     {"a.tss.bak", 0x11, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drw_file_kind_is(c.path, c.mask), c.result) << c.path << " " << c.mask;
    }
    EXPECT_EQ(drw_is_gp_file("a/b.GP"), 1);
    EXPECT_EQ(drw_is_gp_file("a/b.gpc"), 0);
    EXPECT_EQ(drw_is_library_source("a/b.x.tss"), 1);
    EXPECT_EQ(drw_is_library_source("a/b.tsc"), 0);
    EXPECT_EQ(drw_file_exists(root.c_str()), 0); // a directory
    EXPECT_EQ(drw_file_exists(""), 0);
}

TEST_F(DrwName, CurrentDrawing) {
    ASSERT_EQ(drw_set_current("DOM", "/x/y/pump.g"), 0);
    char d[8], n[8];
    // The sizes count characters without the terminator: "DOM" needs 3 and "pump.g" needs 6, and
    // the buffer must hold one more. One less is refused with -1 instead of cutting the name.
    EXPECT_EQ(drw_get_current(d, 3, n, 6), 0);
    EXPECT_STREQ(d, "DOM");
    EXPECT_STREQ(n, "pump.g");
    EXPECT_EQ(drw_get_current(d, 3, n, 5), -1);
    EXPECT_EQ(drw_get_current(d, 2, n, 6), -1);
    // A path that ends in a slash leaves no file name, so it is refused like a null path.
    EXPECT_EQ(drw_set_current("DOM", "/x/y/"), -1);
    EXPECT_EQ(drw_set_current("DOM", nullptr), -1);
}

void make_file(const std::string& p, time_t t) {
    FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The times are set after the file is closed, so that nothing written later moves them. Fixed
    // values keep the comparisons independent of the clock.
    struct utimbuf u = {t, t};
    ASSERT_EQ(utime(p.c_str(), &u), 0);
}

TEST_F(DrwName, LibraryTime) {
    std::string dir = root + "/dom/drw";
    ASSERT_EQ(mkdir((root + "/dom").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    // Starts at a value other than 0 to show that a failing call also clears the result.
    int64_t t = 5;
    EXPECT_EQ(drw_library_time("dom", "lib", &t, 0), -1);
    EXPECT_EQ(t, 0);
    make_file(dir + "/lib.tsc", 3000);
    EXPECT_EQ(drw_library_time("dom", "lib", &t, 0), 0);
    EXPECT_EQ(t, 3000);
    make_file(dir + "/lib.tss", 4000);
    // The name may carry its extension or not. With both files there, 4000 is the time of the
    // source and also the later of the two.
    EXPECT_EQ(drw_library_time("dom", "lib.tss", &t, 0), 0);
    EXPECT_EQ(t, 4000);
    // Domain and name in any case: the files drw_build_path names.
    EXPECT_EQ(drw_library_time("DOM", "Lib.TSS", &t, 0), 0);
    EXPECT_EQ(t, 4000);
    // A run-time host reads the published copies.
    testhost_set_default("host_program_kind", 0);
    // lib.tsc and lib.tss are still in the directory but do not count for this host; once lib.lco
    // exists its 2000 is returned, although the others are newer.
    EXPECT_EQ(drw_library_time("dom", "lib", &t, 0), -1);
    make_file(dir + "/lib.lco", 2000);
    EXPECT_EQ(drw_library_time("dom", "lib", &t, 0), 0);
    EXPECT_EQ(t, 2000);
    // The domain that drw_build_path refuses by raising comes back here as -1.
    EXPECT_EQ(drw_library_time("..", "lib", &t, 0), -1);
}

TEST_F(DrwName, CommitRenamesOverTheTarget) {
    std::string target = root + "/pic.gs", temp = root + "/pic.ts";
    make_file(target, 1000);
    make_file(temp, 2000);
    DrawingRecord* d = drw_new(nullptr);
    EXPECT_EQ(drw_commit_script_file(d, temp.c_str(), target.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // A rename keeps the modification time, so 2000 on the target shows that the temporary file
    // itself took its place.
    EXPECT_EQ(st.st_mtime, 2000);
    EXPECT_NE(stat(temp.c_str(), &st), 0);
    // A failed rename is reported and keeps the target.
    EXPECT_EQ(drw_commit_script_file(d, temp.c_str(), target.c_str()), -1);
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 2000);
    drw_free(d);
}

TEST_F(DrwName, SwitchesAndStreams) {
    drw_set_temp_names(1);
    EXPECT_EQ(drw_temp_names(), 1);
    // Set back because the switch is global and would carry over into later tests.
    drw_set_temp_names(0);
    EXPECT_EQ(drw_close_streams(), 0); // nothing open
    drw_run_scheduler(3);              // no scheduler: nothing
}

} // namespace
