// Tests of the POSIX layer: wildcard rules, case-insensitive lookup,
// listings, mkdir -p, processes and the settings store.
#include "platform/os/osl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Letter case is ignored, and a trailing ".*" also matches a name with no dot: "abc.*" takes "ABC"
// but not "abcd". An empty pattern matches "x", while "?" needs exactly one character, so "a?c"
// refuses "ac".
TEST(OslWildTest, WindowsRules) {
    struct Case {
        const char* pattern;
        const char* name;
        int expect;
    } cases[] = {
        {"*.*", "noext", 1},    {"*.*", "a.b", 1},      {"*", "x", 1},
        {"", "x", 1},           {"*.txt", "A.TXT", 1},  {"*.txt", "a.txt.bak", 0},
        {"a?c", "abc", 1},      {"a?c", "ac", 0},       {"abc.*", "ABC", 1},
        {"abc.*", "abcd", 0},   {"*.drw", "x.drwx", 0}, {"*a*b", "xxaxxb", 1},
        {"*a*b", "xxaxxbc", 0}, {"??", "abc", 0},       {"**x", "x", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(osl_wild_match(c.pattern, c.name), c.expect) << c.pattern << " " << c.name;
    // A null name is a plain mismatch, even for "*", which takes any name in the table.
    EXPECT_EQ(osl_wild_match("*", nullptr), 0);
}

// Each test gets its own mixed-case tree. tmp must stay declared before root, because members are
// initialized in declaration order and root is built from tmp.path().
class OslTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "Drw" / "Sub");
        std::ofstream(root / "Drw" / "Main.DRW") << "abc";
    }
    TestTempDir tmp{"qv_osl_"};
    fs::path root = tmp.path();
};

TEST_F(OslTreeTest, ResolvesCase) {
    char out[512];
    std::string want = (root / "Drw/Main.DRW").string();
    ASSERT_EQ(osl_resolve_case((root / "drw/main.drw").c_str(), out, sizeof out, 0), 0);
    EXPECT_EQ(out, want);
    ASSERT_EQ(osl_resolve_case((root / "DRW/./SUB").c_str(), out, sizeof out, 0), 0);
    // Only the spelling of real components is corrected; the "." is carried through, so the result
    // is not a normalized path.
    EXPECT_EQ(out, (root / "Drw/./Sub").string());
    EXPECT_EQ(osl_resolve_case((root / "drw/missing").c_str(), out, sizeof out, 0), -1);
    // For creating: only the directories must exist.
    ASSERT_EQ(osl_resolve_case((root / "drw/new.txt").c_str(), out, sizeof out, 1), 0);
    EXPECT_EQ(out, (root / "Drw/new.txt").string());
    EXPECT_EQ(osl_resolve_case((root / "no/new.txt").c_str(), out, sizeof out, 1), -1);
    // Eight bytes cannot hold the resolved path, and the call fails instead of returning a cut
    // one.
    EXPECT_EQ(osl_resolve_case((root / "drw/main.drw").c_str(), out, 8, 0), -1);
}

TEST_F(OslTreeTest, ListsSorted) {
    OslEntry* list;
    int n;
    ASSERT_EQ(osl_list_dir((root / "Drw").c_str(), nullptr, &list, &n), 0);
    // "." and ".." are part of the listing and of the count, so callers that want only real
    // entries must skip them.
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(list[0].name, ".");
    EXPECT_STREQ(list[1].name, "..");
    EXPECT_STREQ(list[2].name, "Main.DRW");
    EXPECT_EQ(list[2].size, 3u);
    EXPECT_EQ(list[2].is_dir, 0);
    EXPECT_STREQ(list[3].name, "Sub");
    EXPECT_EQ(list[3].is_dir, 1);
    osl_list_free(list);
    EXPECT_EQ(osl_list_dir((root / "nope").c_str(), nullptr, &list, &n), -1);
}

TEST_F(OslTreeTest, MkdirP) {
    // A trailing slash is accepted, and repeating the call on an existing directory below still
    // succeeds. A regular file in the middle of the path makes it fail.
    EXPECT_EQ(osl_mkdir_p((root / "a/b/c/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
    EXPECT_EQ(osl_mkdir_p((root / "a/b/c").c_str()), 0);
    EXPECT_EQ(osl_mkdir_p((root / "Drw/Main.DRW/x").c_str()), -1);
    EXPECT_EQ(osl_mkdir_p(""), -1);
    OslStat st;
    ASSERT_EQ(osl_stat((root / "a").c_str(), &st), 0);
    EXPECT_EQ(st.is_dir, 1);
    EXPECT_EQ(osl_stat((root / "zz").c_str(), &st), -1);
}

TEST(OslProcessTest, SpawnAndWait) {
    const char* argv[] = {"sh", "-c", "exit 5", nullptr};
    int pid;
    ASSERT_EQ(osl_spawn("/bin/sh", argv, 0, &pid), 0);
    int status = 0;
    // The status is the plain exit code, 5, and not the raw waitpid word, which would be 1280 (5
    // shifted left by 8).
    EXPECT_EQ(osl_wait(pid, -1, &status), 0);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(osl_spawn("sh", argv, 0, &pid), -1); // not searched without the flag
    ASSERT_EQ(osl_spawn("sh", argv, OSL_SPAWN_SEARCH, &pid), 0);
    EXPECT_EQ(osl_wait(pid, 5000, &status), 0);
    // A program that cannot be started is reported by the spawn call itself, not through a child's
    // exit status.
    EXPECT_EQ(osl_spawn("/no/such", argv, 0, &pid), -1);
    EXPECT_EQ(osl_wait(-1, 0, &status), -1);
}

TEST(OslProcessTest, ChildDoesNotInheritDescriptors) {
    char name[256];
    int fd = osl_temp_file("qvt", name, sizeof name);
    ASSERT_GE(fd, 0);
    // dup clears close-on-exec on the copy, so exec alone would leave it open in the child; its
    // absence there must come from osl_spawn.
    int keep = dup(fd); // a descriptor without close-on-exec
    std::string check = "test -e /proc/self/fd/" + std::to_string(keep);
    const char* argv[] = {"sh", "-c", check.c_str(), nullptr};
    // The shell's test exits 0 when the descriptor exists and 1 when it does not. Starting from -2
    // keeps a wait that stored nothing from passing as either.
    int pid, status = -2;
    ASSERT_EQ(osl_spawn("/bin/sh", argv, 0, &pid), 0);
    osl_wait(pid, -1, &status);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(osl_spawn("/bin/sh", argv, OSL_SPAWN_INHERIT, &pid), 0);
    osl_wait(pid, -1, &status);
    EXPECT_EQ(status, 0);
    close(keep);
    close(fd);
    unlink(name);
}

// The environment belongs to the whole process, so a HOME changed by one test would reach the
// later ones; TearDown puts it back.
class OslSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        const char* home = getenv("HOME");
        // The flag tells an unset HOME from an empty one, since saved_home is "" in both cases.
        // The value is copied because a later setenv may invalidate the pointer from getenv.
        had_home = home != nullptr;
        saved_home = home ? home : "";
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        if (had_home)
            setenv("HOME", saved_home.c_str(), 1);
        else
            unsetenv("HOME");
    }
    // Reads the raw file, so the tests also pin section order, key order and spelling, which the
    // lookup calls would hide.
    std::string file_text() const { return test_read_file(cfg / "quarvane/win.ini"); }
    TestTempDir tmp{"qv_cfgs_"};
    fs::path cfg = tmp.file("config"); // made by the settings store itself
    std::string saved_home;
    bool had_home = false;
};

TEST_F(OslSettingsTest, Directory) {
    char dir[512];
    ASSERT_EQ(osl_settings_dir(dir, sizeof dir), 0);
    EXPECT_EQ(dir, (cfg / "quarvane").string());
    setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    setenv("HOME", "/home/someone", 1);
    ASSERT_EQ(osl_settings_dir(dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "/home/someone/.config/quarvane");
}

TEST_F(OslSettingsTest, SetGetAndRemove) {
    char v[64];
    EXPECT_EQ(osl_settings_get("win.ini", "Intl", "sDate", v, sizeof v), 0);
    ASSERT_EQ(osl_settings_set("win.ini", "Intl", "sDate", "/"), 0);
    ASSERT_EQ(osl_settings_set("win.ini", "Other", "k", "v1"), 0);
    // "intl" finds the existing [Intl] section: the key goes to that section's end, ahead of
    // [Other], and the header keeps its first spelling.
    ASSERT_EQ(osl_settings_set("win.ini", "intl", "iDate", "1"), 0);
    EXPECT_EQ(file_text(), "[Intl]\nsDate=/\niDate=1\n[Other]\nk=v1\n");
    EXPECT_EQ(osl_settings_get("win.ini", "INTL", "SDATE", v, sizeof v), 1);
    EXPECT_STREQ(v, "/");
    ASSERT_EQ(osl_settings_set("win.ini", "Intl", "sDate", "-"), 0);
    // A null value removes the key, but the emptied section keeps its header.
    ASSERT_EQ(osl_settings_set("win.ini", "Other", "k", nullptr), 0);
    EXPECT_EQ(file_text(), "[Intl]\nsDate=-\niDate=1\n[Other]\n");
    EXPECT_EQ(osl_settings_get("win.ini", "Other", "k", v, sizeof v), 0);
}

TEST_F(OslSettingsTest, ReadsCrlfAndRefusesBadNames) {
    fs::create_directories(cfg / "quarvane");
    std::ofstream(cfg / "quarvane/win.ini") << "; comment\r\n[S]\r\n key = a value \r\n";
    char v[64];
    ASSERT_EQ(osl_settings_get("win.ini", "S", "key", v, sizeof v), 1);
    EXPECT_STREQ(v, "a value");
    // Room for two characters and the terminator: "a value" is cut to "a " and the call still
    // returns 1, so the result does not reveal the cut.
    char small[3];
    ASSERT_EQ(osl_settings_get("win.ini", "S", "key", small, sizeof small), 1);
    EXPECT_STREQ(small, "a ");
    EXPECT_EQ(osl_settings_set("../evil.ini", "S", "k", "v"), -1);
    EXPECT_EQ(osl_settings_set("..", "S", "k", "v"), -1);
    EXPECT_EQ(osl_settings_set("win.ini", "S", "k=x", "v"), -1);
    // A line break in the value would split the entry over two lines of the file, so it is
    // refused.
    EXPECT_EQ(osl_settings_set("win.ini", "S", "k", "line\nbreak"), -1);
    // A refused name reads as "not found" (0) here, whereas the setter returns -1.
    EXPECT_EQ(osl_settings_get("../win.ini", "S", "key", v, sizeof v), 0);
}

TEST_F(OslSettingsTest, WalkGivesTheKeysOfASectionInOrder) {
    std::vector<std::string> got;
    // The callback's return value steers the walk: nonzero goes on, 0 stops it.
    auto collect = [](void* ctx, const char* k, const char* v) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(std::string(k) + "=" + v);
        return 1;
    };
    EXPECT_EQ(osl_settings_walk("win.ini", "FontSubstitutes", collect, &got), -1) << "no file";
    fs::create_directories(cfg / "quarvane");
    std::ofstream(cfg / "quarvane/win.ini")
        << "[FontSubstitutes]\r\nHelv,0 = DejaVu Sans\r\n; Arial=x\r\n[Other]\r\nk=v\r\n"
           "[fontsubstitutes]\r\nTms Rmn=DejaVu Serif,0\r\nnot a key\r\n";
    // Both sections count, as their names differ only in case. The comment line and the line
    // without "=" are skipped, which leaves two keys.
    EXPECT_EQ(osl_settings_walk("win.ini", "FontSubstitutes", collect, &got), 2);
    EXPECT_EQ(got, (std::vector<std::string>{"Helv,0=DejaVu Sans", "Tms Rmn=DejaVu Serif,0"}));
    auto stop = [](void*, const char*, const char*) { return 0; };
    // The key on which the callback stops is still counted, hence 1 and not 0.
    EXPECT_EQ(osl_settings_walk("win.ini", "FontSubstitutes", stop, nullptr), 1);
    EXPECT_EQ(osl_settings_walk("../win.ini", "FontSubstitutes", stop, nullptr), -1);
    // osl_ini_walk takes a full path, where osl_settings_walk takes a bare name inside the
    // settings directory. got still holds the two earlier keys, so only its last element is
    // checked.
    EXPECT_EQ(osl_ini_walk((cfg / "quarvane/win.ini").c_str(), "Other", collect, &got), 1);
    EXPECT_EQ(got.back(), "k=v");
}

} // namespace
