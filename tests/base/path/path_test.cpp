// Tests of path objects: the parsed forms, brace expansion, the setters,
// merging, the native text and the root-list search.
#include "base/os.h"
#include "base/path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Takes over the object a call returns and frees it at the end of the scope. It may hold null, as
// after a path_search that finds nothing, because path_free accepts null.
struct Owned {
    PathObject* p;
    explicit Owned(PathObject* o) : p(o) {}
    ~Owned() { path_free(p); }
    PathObject* operator->() const { return p; }
};

std::string text_of(const PathObject* p) {
    char buf[PATH_TEXT_MAX];
    path_to_text(p, buf, sizeof buf);
    return buf;
}

// One input and the parts it must split into. The native text puts the node behind "//", leaves
// the device out and writes repeated slashes as one.
struct ParseCase {
    const char* text;
    const char* node;
    const char* device;
    const char* dir;
    const char* name;
    const char* native; // path_to_text
};

TEST(PathTest, ParsesEveryForm) {
    // Some rules behind the rows: the last "!" ends the node and earlier ones become dots, so
    // "a!b!c/x.y" gives node "a.b" and directory "c". In brackets, dots separate levels and a
    // leading dot makes the directory relative: "[a.b]" is "/a/b", "[.sub]" is "sub". The last
    // separator splits off the name, and doubled ones before it stay in the directory part.
    const ParseCase cases[] = {
        {"D:\\qv\\msg\\en\\master.txt", "", "D", "/qv/msg/en", "master.txt",
         "/qv/msg/en/master.txt"},
        {"\\\\server\\share\\f.txt", "server", "", "/share", "f.txt", "//server/share/f.txt"},
        {"//server/share/f.txt", "server", "", "/share", "f.txt", "//server/share/f.txt"},
        {"name.txt", "", "", "", "name.txt", "name.txt"},
        {"/f.txt", "", "", "/", "f.txt", "/f.txt"},
        {"/usr/lib/", "", "", "/usr/lib", "", "/usr/lib"},
        {"sub/dir/f", "", "", "sub/dir", "f", "sub/dir/f"},
        {"a!b!c/x.y", "a.b", "", "c", "x.y", "//a.b/c/x.y"},
        {"C:", "", "C", "", "", ""},
        {"dir/file@host", "host", "", "dir", "file", "//host/dir/file"},
        {"alpha::dka0:[dir.sub]file.txt", "alpha", "dka0", "/dir/sub", "file.txt",
         "//alpha/dir/sub/file.txt"},
        {"[.sub]f", "", "", "sub", "f", "sub/f"},
        {"[]f", "", "", "", "f", "f"},
        {"[a.b]c.d", "", "", "/a/b", "c.d", "/a/b/c.d"},
        {"x\\\\y//z", "", "", "x//y/", "z", "x/y/z"},
    };
    for (const ParseCase& c : cases) {
        Owned p(path_parse(nullptr, c.text));
        ASSERT_NE(p.p, nullptr) << c.text;
        EXPECT_STREQ(p->node, c.node) << c.text;
        EXPECT_STREQ(p->device, c.device) << c.text;
        EXPECT_STREQ(p->dir, c.dir) << c.text;
        EXPECT_STREQ(p->name, c.name) << c.text;
        EXPECT_EQ(text_of(p.p), c.native) << c.text;
        // Parsing looks only at the text, so the kind stays unknown even for paths that exist on
        // disk.
        EXPECT_EQ(p->kind, PATH_KIND_UNKNOWN);
        EXPECT_EQ(p->magic, PATH_MAGIC);
    }
}

TEST(PathTest, ParseKeepsPatternsAndRefusesFreedObjects) {
    Owned p(path_parse(nullptr, "/d/*.dr?"));
    // A name with wildcards is stored twice, as the name and as the pattern a search uses.
    EXPECT_STREQ(p->name, "*.dr?");
    EXPECT_STREQ(p->name_pattern, "*.dr?");
    // Reparsing clears the earlier parts.
    path_set_ext(p.p, "x");
    path_parse(p.p, "n");
    EXPECT_STREQ(p->dir, "");
    EXPECT_STREQ(p->name_pattern, "");
    EXPECT_STREQ(p->ext, "");

    // A zeroed object lacks PATH_MAGIC, the mark of a live object, so the parser refuses to fill
    // it and returns null.
    PathObject stale{};
    EXPECT_EQ(path_parse(&stale, "x"), nullptr);
    EXPECT_EQ(path_parse(nullptr, nullptr), nullptr);
}

TEST(PathTest, OverlongPartsAreCut) {
    std::string longname(300, 'n');
    Owned p(path_parse(nullptr, ("/d/" + longname).c_str()));
    // The limits, without the terminator, are 127 characters for a name, 255 for a directory and
    // 62 for a node. A part that is too long is cut, but the parts after it are still found: the
    // name "f" comes out whole behind a directory of over 400 characters.
    EXPECT_EQ(strlen(p->name), 127u);
    EXPECT_STREQ(p->dir, "/d");
    std::string longdir = "/" + std::string(400, 'd') + "/f";
    path_parse(p.p, longdir.c_str());
    EXPECT_EQ(strlen(p->dir), 255u);
    EXPECT_STREQ(p->name, "f");
    std::string longnode = "\\\\" + std::string(100, 's') + "\\x";
    path_parse(p.p, longnode.c_str());
    EXPECT_EQ(strlen(p->node), 62u);
}

TEST(PathTest, ExpandsBraces) {
    setenv("QV_T_ROOT", "D:\\qv", 1);
    unsetenv("QV_T_UNSET");
    // Braces are replaced before the text is split, which is why the "D:" from the variable ends
    // up as the device. An unset variable leaves nothing behind.
    Owned p(path_parse(nullptr, "{QVROOT_T_NONE}{QV_T_ROOT}/msg"));
    EXPECT_STREQ(p->device, "D");
    EXPECT_STREQ(p->dir, "/qv");
    EXPECT_STREQ(p->name, "msg");

    char out[16];
    EXPECT_STREQ(os_expand_env("a{QV_T_UNSET}b{}c", out, sizeof out), "abc");
    // A brace that is never closed runs to the end of the text and is still expanded.
    EXPECT_STREQ(os_expand_env("x{QV_T_ROOT", out, sizeof out), "xD:\\qv");
    // A room of 15 leaves 14 characters and the terminator. Three times the five characters
    // "D:\qv" would be 15, so the last one is lost.
    EXPECT_STREQ(os_expand_env("{QV_T_ROOT}{QV_T_ROOT}{QV_T_ROOT}", out, 15),
                 "D:\\qvD:\\qvD:\\q"); // cut to the room, terminated
    EXPECT_STREQ(os_expand_env("abc", out, 2), "a");

    char v[4];
    // A long value is cut to three characters and the terminator; an unset variable, a null name
    // or a room of 0 gives null instead.
    EXPECT_STREQ(os_getenv("QV_T_ROOT", v, sizeof v), "D:\\");
    EXPECT_EQ(os_getenv("QV_T_UNSET", v, sizeof v), nullptr);
    EXPECT_EQ(os_getenv(nullptr, v, sizeof v), nullptr);
    EXPECT_EQ(os_getenv("QV_T_ROOT", v, 0), nullptr);

    // Here the expanded text is not split again: colon and backslash stay in the name.
    path_set_name(p.p, "{QV_T_ROOT}");
    EXPECT_STREQ(p->name, "D:\\qv");
}

TEST(PathTest, DirectoryLevels) {
    struct Case {
        const char* dir;
        const char* append;
        const char* expect;
    } cases[] = {
        {"/x", "..", "/"},  {"x", "..", ""},     {"/a/b", "[-]", "/a"}, {"/a", ".", "/a"},
        {"/a", "[]", "/a"}, {"/a", "b", "/a/b"}, {"", "b", "/b"},       {"/", "b", "/b"},
    };
    Owned p(path_new());
    for (const Case& c : cases) {
        // Written directly into the field, so that each case starts from exactly this directory
        // without any parsing. Going up stops at "/" and turns a single relative level into an
        // empty text. Appending to an empty directory gives an absolute one: "" and "b" make "/b".
        strcpy(p->dir, c.dir);
        path_append_dir(p.p, c.append);
        EXPECT_STREQ(p->dir, c.expect) << c.dir << " + " << c.append;
    }
    strcpy(p->dir, "/d");
    path_append_dir(p.p, std::string(300, 'x').c_str());
    EXPECT_EQ(strlen(p->dir), 255u);
}

TEST(PathTest, SetDirKeepsNodeAndDevice) {
    Owned p(path_parse(nullptr, "D:\\a\\f.txt"));
    // The whole text counts as directory, so "c" does not become the name, and the old name is
    // cleared. The device stays unless the text brings its own, as "E:/z" does.
    path_set_dir(p.p, "\\b\\c");
    EXPECT_STREQ(p->device, "D");
    EXPECT_STREQ(p->dir, "/b/c");
    EXPECT_STREQ(p->name, "");
    path_set_dir(p.p, "E:/z");
    EXPECT_STREQ(p->device, "E");

    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // "." is replaced by the real working directory, and the device is cleared because that path
    // has none.
    path_set_dir(p.p, ".");
    EXPECT_STREQ(p->dir, cwd);
    EXPECT_STREQ(p->device, "");
    path_set_dir(p.p, "..");
    EXPECT_EQ(std::string(p->dir), fs::path(cwd).parent_path().string());
}

TEST(PathTest, Extensions) {
    Owned p(path_parse(nullptr, "name.tar.gz"));
    strcpy(p->name_pattern, "*.gz");
    // Only the part after the last dot is exchanged, in the name and in the pattern alike. An
    // empty extension takes the dot away too, and a leading dot in the argument is not doubled. An
    // empty pattern stays empty.
    path_change_ext(p.p, "zip");
    EXPECT_STREQ(p->name, "name.tar.zip");
    EXPECT_STREQ(p->name_pattern, "*.zip");
    path_change_ext(p.p, "");
    EXPECT_STREQ(p->name, "name.tar");
    path_change_ext(p.p, ".drw");
    EXPECT_STREQ(p->name, "name.drw");
    path_parse(p.p, "noext");
    path_change_ext(p.p, "c");
    EXPECT_STREQ(p->name, "noext.c");
    EXPECT_STREQ(p->name_pattern, "");

    // A text with wildcards goes to ext_pattern and a plain one to ext; setting either clears the
    // other.
    path_set_ext(p.p, "d*");
    EXPECT_STREQ(p->ext_pattern, "d*");
    EXPECT_STREQ(p->ext, "");
    path_set_ext(p.p, "drw");
    EXPECT_STREQ(p->ext, "drw");
    EXPECT_STREQ(p->ext_pattern, "");

    char name[32], ext[8];
    os_split_name_ext("D:\\x\\file.name.txt", name, sizeof name, ext, sizeof ext);
    EXPECT_STREQ(name, "file.name");
    EXPECT_STREQ(ext, "txt");
    os_split_name_ext("/x/file", name, sizeof name, ext, sizeof ext);
    EXPECT_STREQ(name, "file");
    EXPECT_STREQ(ext, "");

    // The dot in "a.b" belongs to a directory and must not be taken for the start of an extension.
    // That is why removing the extension gives "a.b/c" and the next removal point is looked for
    // only behind the last slash.
    char buf[16] = "a.b/c.txt";
    EXPECT_STREQ(os_set_ext(buf, sizeof buf, "dat"), "a.b/c.dat");
    EXPECT_STREQ(os_set_ext(buf, sizeof buf, ""), "a.b/c");
    strcpy(buf, "abcdefghij.x");
    // "abcdefghij." takes 11 of the 16 bytes and the terminator one, which leaves four characters
    // of the new extension.
    EXPECT_STREQ(os_set_ext(buf, sizeof buf, "longext"), "abcdefghij.long");
}

TEST(PathTest, Merge) {
    Owned a(path_new());
    Owned b(path_parse(nullptr, "msg/en/x.txt"));
    strcpy(a->dir, "/qv");
    // B's relative directory is appended to A's absolute one. An absolute directory in B, as in
    // the next step, replaces A's instead and brings its device along.
    path_merge(a.p, b.p);
    EXPECT_STREQ(a->dir, "/qv/msg/en");
    EXPECT_STREQ(a->name, "x.txt");

    path_parse(b.p, "E:/abs/y");
    path_merge(a.p, b.p);
    EXPECT_STREQ(a->device, "E");
    EXPECT_STREQ(a->dir, "/abs");

    strcpy(a->dir, "rel");
    path_parse(b.p, "z"); // relative into relative: B's (empty) directory wins
    path_merge(a.p, b.p);
    EXPECT_STREQ(a->dir, "");
    EXPECT_STREQ(a->device, "E");
    EXPECT_STREQ(a->name, "z");
}

TEST(PathTest, TextForms) {
    Owned p(path_parse(nullptr, "/a/b/c.txt"));
    // Without a buffer the text is allocated, and the caller frees it.
    char* t = path_to_text(p.p, nullptr, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "/a/b/c.txt");
    free(t);
    char small[5];
    EXPECT_STREQ(path_to_text(p.p, small, sizeof small), "/a/b");

    char out[PATH_TEXT_MAX], cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A null base stands for the working directory, and a relative base is itself completed from
    // there. If the text is already absolute, the base is ignored.
    path_absolute_text(out, sizeof out, nullptr, "x/y.txt");
    EXPECT_EQ(std::string(out), std::string(cwd) + "/x/y.txt");
    path_absolute_text(out, sizeof out, "/root/dir", "x/y.txt");
    EXPECT_STREQ(out, "/root/dir/x/y.txt");
    path_absolute_text(out, sizeof out, "rel", "y");
    EXPECT_EQ(std::string(out), std::string(cwd) + "/rel/y");
    path_absolute_text(out, sizeof out, "/r", "C:\\abs\\f");
    EXPECT_STREQ(out, "/abs/f");
    // path_make_absolute takes no size, so the caller has to provide enough room.
    char out128[128];
    path_make_absolute(out128, "/r", "f");
    EXPECT_STREQ(out128, "/r/f");

    char c[128];
    EXPECT_STREQ(os_cwd_text(c, sizeof c), cwd);
    // Too little room gives null, not a shortened path as path_to_text would.
    EXPECT_EQ(os_cwd_text(c, 1), nullptr);
}

TEST(PathTest, CopyAndFree) {
    Owned p(path_parse(nullptr, "//n/d/f"));
    // Both owners free their object at the end, so the copy has to be an object of its own.
    Owned c(path_copy(p.p));
    EXPECT_STREQ(c->node, "n");
    EXPECT_STREQ(c->name, "f");
    EXPECT_EQ(c->search, nullptr);
    path_free(nullptr);
}

// A temp tree with three roots; the file lives only under the last one.
class PathSearchTest : public ::testing::Test {
protected:
    // Makes the temporary tree the working directory, because the tests name their roots
    // relatively, such as "a" and "c".
    void SetUp() override {
        for (const char* d : {"a", "b", "c/msg/en"})
            fs::create_directories(root / d);
        std::ofstream(root / "c/msg/en/x.txt") << "x";
        ASSERT_EQ(chdir(root.c_str()), 0);
        const char* old = getenv("QVPATH");
        saved = old ? old : "";
        had = old != nullptr;
    }
    // Runs before the members are destroyed, so the process has left the tree by the time tmp goes
    // away.
    void TearDown() override {
        if (had)
            setenv("QVPATH", saved.c_str(), 1);
        else
            unsetenv("QVPATH");
        chdir("/");
    }
    TestTempDir tmp{"qv_path_"};
    fs::path root = tmp.path();
    std::string saved;
    // Tells an unset QVPATH from an empty one, which saved alone cannot do.
    bool had = false;
};

TEST_F(PathSearchTest, FindsAlongTheRootList) {
    setenv("QVPATH", "a;b,c", 1);
    // With a null list the roots come from QVPATH. The result is an absolute path although the
    // roots are relative.
    Owned p(path_search(nullptr, "msg/en/x.txt"));
    ASSERT_NE(p.p, nullptr);
    EXPECT_EQ(text_of(p.p), (root / "c/msg/en/x.txt").string());

    Owned upper(path_search(nullptr, "MSG/EN/X.TXT"));
    ASSERT_NE(upper.p, nullptr);
    EXPECT_EQ(text_of(upper.p), (root / "c/msg/en/x.txt").string()); // the spelling on disk

    std::string abs = (root / "b").string() + "," + (root / "c").string();
    Owned q(path_search(abs.c_str(), "msg\\en\\x.txt"));
    ASSERT_NE(q.p, nullptr);
    EXPECT_EQ(text_of(q.p), (root / "c/msg/en/x.txt").string());

    EXPECT_EQ(path_search("a;b", "msg/en/x.txt"), nullptr);
    EXPECT_EQ(path_search("a,b,c", "msg/en/missing.txt"), nullptr);
    // An empty entry is the current directory.
    Owned here(path_search("a,,b", "c/msg/en/x.txt"));
    ASSERT_NE(here.p, nullptr);
    unsetenv("QVPATH");
}

TEST_F(PathSearchTest, ListEntries) {
    // "a;b,c" splits into "a;b" and "c"; "a,b;c" into a, b and c.
    fs::create_directories(root / "a;b");
    std::ofstream(root / "a;b/only.txt") << "y";
    Owned p(path_search("a;b,c", "only.txt"));
    ASSERT_NE(p.p, nullptr);
    EXPECT_EQ(std::string(p->dir), (root / "a;b").string());
    // The directory "a;b" does hold only.txt, so null shows that behind a comma the semicolon
    // separates entries.
    EXPECT_EQ(path_search("x,a;b", "only.txt"), nullptr);
    // The blanks after the last entry are ignored; otherwise the root "c" would not be found.
    Owned q(path_search("a,b;c   ", "msg/en/x.txt"));
    ASSERT_NE(q.p, nullptr);
    EXPECT_EQ(std::string(q->dir), (root / "c/msg/en").string());
}

} // namespace
