// The environment setters: directories made absolute, QVROOT and QVAPP.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "base/path.h"
#include "tests/support/tempdir.h"
#include "utilities/common/envset.h"

namespace {

// The tests call the setters with a temporary directory as the current one, because relative
// directories are resolved against it. SetUp remembers the old current directory and TearDown goes
// back to it before tmp is destroyed. Environment variables belong to the whole process, so the
// root directory test sets QVROOT and clears QVAPP before it checks the old values returned.
class EnvSetters : public ::testing::Test {
protected:
    TestTempDir tmp{"envset"};
    std::string old_cwd;
    std::string cwd;
    void SetUp() override {
        char buf[PATH_MAX];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_cwd = buf;
        ASSERT_EQ(chdir(tmp.path().c_str()), 0);
        // Asked again after the change, since getcwd gives the path with symbolic links resolved,
        // which can differ from tmp.path().
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        cwd = buf;
    }
    void TearDown() override { ASSERT_EQ(chdir(old_cwd.c_str()), 0); }

    // The directory text of path_from_directory(none, dir), or "<none>".
    static std::string dir_of(const char* dir) {
        PathObject* p = path_from_directory(nullptr, dir);
        if (!p)
            return "<none>";
        char text[PATH_TEXT_MAX + 1];
        // The text is copied into the string before the object is freed.
        std::string out = path_to_text(p, text, sizeof text);
        path_free(p);
        // Trailing slashes are dropped so that both spellings compare equal, but a lone "/" stays.
        while (out.size() > 1 && out.back() == '/')
            out.pop_back();
        return out;
    }
};

TEST_F(EnvSetters, PathFromDirectory) {
    // Both strings must outlive the table below, which keeps pointers into them.
    std::string long_text(300, 'a');
    std::string longer(600, 'b');
    struct Case {
        const char* dir;
        std::string want;
    } cases[] = {
        {"data", cwd + "/data"},
        {"data/sub", cwd + "/data/sub"},
        {"", cwd},
        {nullptr, cwd},
        {"/abs/dir", "/abs/dir"},
        {"C:\\app\\data", "/app/data"},
        {long_text.c_str(), "<none>"}, // does not fit a path object
        {longer.c_str(), "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dir_of(c.dir), c.want) << (c.dir ? c.dir : "(none)");

    // A given object gets the directory; refused texts leave it alone.
    PathObject* p = path_new();
    path_set_name(p, "file.g");
    EXPECT_EQ(path_from_directory(p, "drw"), p);
    EXPECT_STREQ(p->dir, (cwd + "/drw").c_str());
    // A directory different from the last result shows whether the refused call changed anything.
    path_set_dir(p, "/kept");
    EXPECT_EQ(path_from_directory(p, longer.c_str()), nullptr);
    EXPECT_STREQ(p->dir, "/kept");
    path_free(p);
}

TEST_F(EnvSetters, SetRootDirTwice) {
    setenv("QVROOT", "/from/start", 1);
    // Returns the value before the call, which must still be readable once QVROOT has been
    // replaced.
    const char* old = os_set_root_dir("/first");
    ASSERT_NE(old, nullptr);
    EXPECT_STREQ(old, "/from/start");
    EXPECT_STREQ(getenv("QVROOT"), "/first");
    old = os_set_root_dir("/second");
    ASSERT_NE(old, nullptr);
    EXPECT_STREQ(old, "/first");
    EXPECT_STREQ(getenv("QVROOT"), "/second");
    EXPECT_EQ(os_set_root_dir(nullptr), nullptr);
    EXPECT_EQ(os_set_root_dir(std::string(600, 'x').c_str()), nullptr);
    EXPECT_STREQ(getenv("QVROOT"), "/second"); // a refused value changes nothing

    unsetenv("QVAPP");
    old = os_set_app_dir("/app");
    ASSERT_NE(old, nullptr);
    // An unset variable gives an empty text, not null, which stands for a refused value.
    EXPECT_STREQ(old, "");
    EXPECT_STREQ(getenv("QVAPP"), "/app");
}

TEST_F(EnvSetters, EnvPair) {
    // Static, so an environment entry pointing into these buffers would stay valid after the test.
    static char buffer[64], second[64];
    EXPECT_EQ(os_set_env_pair("QVTESTPAIR", "[dir.sub]x", buffer, sizeof buffer, second,
                              sizeof second),
              0);
    EXPECT_STREQ(getenv("QVTESTPAIR"), "[dir.sub]x");
    // The second variable takes the name with a "$" in front. Its value drops the text after the
    // bracket and gains a dot before it: [dir.sub]x becomes [dir.sub.].
    EXPECT_STREQ(second, "$QVTESTPAIR=[dir.sub.]");
    EXPECT_STREQ(getenv("$QVTESTPAIR"), "[dir.sub.]");
    static char small[8];
    // The value alone has 12 characters, too many for the 8 bytes of the buffer.
    EXPECT_EQ(os_set_env_pair("QVTESTPAIR", "toolongvalue", small, sizeof small), -1);
    EXPECT_EQ(os_set_env_pair(nullptr, "v", buffer, sizeof buffer), -1);
    EXPECT_EQ(os_set_env_pair("N", nullptr, buffer, sizeof buffer), -1);
}

} // namespace
