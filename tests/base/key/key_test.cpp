// Tests of the key-file loader: the line grammar, caching per file name,
// the search along the given roots or QVROOT, and missing files.
#include "base/key.h"

#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct KeyFiles : ::testing::Test {
    TestTempDir tmp{"qvkey"};
    std::string root = tmp.path();

    void SetUp() override {
        ASSERT_EQ(mkdir((root + "/key").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/key/EN").c_str(), 0755), 0);
        unsetenv("QVPATH");
        unsetenv("QVROOT");
        acp_free_keys();
    }
    void TearDown() override {
        acp_free_keys();
        unsetenv("QVROOT");
    }
    void write(const std::string& name, const std::string& text) {
        ASSERT_TRUE(test_write_file(root + "/key/EN/" + name + ".key", text)) << name;
    }
};

TEST_F(KeyFiles, LineGrammar) {
    std::string long35 = std::string(35, 'n');
    write("grammar", "* a comment line\n"
                     "\n"
                     "   * an indented comment\n"
                     "ON 1 Running\n"
                     "ONLY\n"
                     "GLUED 5|Text after\n"
                     "BARRED 6 | Barred\n"
                     "|LEAD| 0x10 Hex\n"
                     "WORDS 7 two words\n"
                     "OCT 017 Octal\r\n" +
                         long35 + "xyz 8 " + long35 + "abc\n" + "BAD 08 Bad\n");
    KeyList* l = acp_key_list_load("grammar", root.c_str());
    ASSERT_NE(l, nullptr);
    struct Want {
        const char* name;
        int32_t value;
        const char* text;
    } want[] = {
        {"ON", 1, "Running"},  {"ONLY", 0, "ONLY"},
        {"GLUED", 0, "after"}, {"BARRED", 6, "Barred"},
        {"LEAD", 16, "Hex"},   {"WORDS", 7, "two"},
        {"OCT", 15, "Octal"},  {long35.c_str(), 8, long35.c_str()},
        {"BAD", 0, "Bad"},
    };
    EXPECT_EQ(l->count, (int)(sizeof want / sizeof want[0]));
    EXPECT_STREQ(l->file_name, "grammar");
    const KeyValue* e = l->first;
    for (const Want& w : want) {
        SCOPED_TRACE(w.name);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->name, w.name);
        EXPECT_EQ(e->value, w.value);
        EXPECT_STREQ(e->text, w.text);
        e = e->next;
    }
    EXPECT_EQ(e, nullptr);
}

TEST_F(KeyFiles, LongLineContinuesAsAFurtherLine) {
    // 126 characters are one line; the rest is read as the next line.
    std::string line = "FIRST 1 One" + std::string(115, ' ') + "SECOND 2 Two\n";
    write("long", line);
    KeyList* l = acp_key_list_load("long", root.c_str());
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->count, 2);
    EXPECT_STREQ(l->first->next->name, "SECOND");
    EXPECT_EQ(l->first->next->value, 2);
}

TEST_F(KeyFiles, ListsAreCachedPerName) {
    write("shared", "A 1\n");
    write("empty", "");
    KeyList* a = acp_key_list_load("shared", root.c_str());
    KeyList* b = acp_key_list_load("shared", root.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(acp_key_list_of(a->first), a);
    EXPECT_EQ(acp_key_list_of(nullptr), nullptr);
    KeyList* e = acp_key_list_load("empty", root.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->first, nullptr);
    EXPECT_EQ(e->count, 0);
    // Cached lists are not re-read, even when the file changes or goes.
    std::remove((root + "/key/EN/empty.key").c_str());
    write("shared", "A 1\nB 2\n");
    EXPECT_EQ(acp_key_list_load("empty", root.c_str()), e);
    EXPECT_EQ(acp_key_list_load("shared", root.c_str())->count, 1);
    // The cache compares names exactly; the file search retries without case.
    KeyList* other = acp_key_list_load("Shared", root.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, a);
    EXPECT_EQ(other->count, 2);
}

TEST_F(KeyFiles, SearchRoots) {
    write("k", "X 3\n");
    // No roots and no QVROOT: nothing is found.
    EXPECT_EQ(acp_key_list_load("k", nullptr), nullptr);
    EXPECT_EQ(acp_key_list_load("missing", root.c_str()), nullptr);
    // A missing file is not cached: it is found once it exists.
    write("missing", "M 9\n");
    KeyList* m = acp_key_list_load("missing", root.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->first->value, 9);
    // Without roots QVROOT is searched; a list of roots is searched in order.
    setenv("QVROOT", root.c_str(), 1);
    KeyList* k = acp_key_list_load("k", "");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->first->value, 3);
    acp_free_keys();
    std::string roots = "/nonexistent;" + root;
    unsetenv("QVROOT");
    EXPECT_NE(acp_key_list_load("k", roots.c_str()), nullptr);
}

// A list the installation has only in English serves every language; one
// of the message language comes first.
TEST_F(KeyFiles, AListInEnglishOnlyServesAnotherLanguage) {
    ASSERT_EQ(mkdir((root + "/install").c_str(), 0755), 0);
    ASSERT_TRUE(test_write_file(root + "/install/qvlang.lst", "DE\n"));
    setenv("QVPATH", root.c_str(), 1);
    acp_free_keys();
    write("k", "X 3\n");
    KeyList* k = acp_key_list_load("k", root.c_str());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->first->value, 3);
    ASSERT_EQ(mkdir((root + "/key/DE").c_str(), 0755), 0);
    ASSERT_TRUE(test_write_file(root + "/key/DE/k.key", "X 4\n"));
    acp_free_keys();
    k = acp_key_list_load("k", root.c_str());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->first->value, 4);
    unsetenv("QVPATH");
}

} // namespace
