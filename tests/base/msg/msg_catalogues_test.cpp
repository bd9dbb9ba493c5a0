// The installed catalogues in English, German and French.  A program loads
// the catalogue of the current language only, so every catalogue of en/ must
// be in de/ and fr/ with the same keys (a missing one shows its raw key) and
// the same conversions per key in the same order (another one reads the
// wrong argument), written in Windows-1252 like every other catalogue text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/msg.h"

namespace {

namespace fs = std::filesystem;

const std::string kRoot = std::string(QV_SOURCE_DIR) + "/data";

// The conversions of a text in order, each with its flags, width, precision
// and length ("%%" skipped): "%s %5.2f" gives "%s|%5.2f|".
std::string conversions(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char* start = p++;
        while (*p && std::strchr("-+ #0123456789.*hlLqjzt", *p))
            ++p;
        if (!*p)
            break;
        out.append(start, p + 1);
        out += '|';
    }
    return out;
}

// Key (upper-cased, as lookups compare) -> conversions of a catalogue tree.
void collect(const MsgNode* n, std::map<std::string, std::string>* out) {
    if (!n)
        return;
    collect(n->left, out);
    std::string k = n->key;
    std::transform(k.begin(), k.end(), k.begin(), ::toupper);
    (*out)[k] = conversions(n->value);
    collect(n->right, out);
}

// The entries of catalogue file (its name below msg/LANG) of lang.
std::map<std::string, std::string> entries(const std::string& file, const char* lang) {
    // Names without an extension of their own are looked up with ".txt".
    const std::string name =
        fs::path(file).extension() == ".txt" ? fs::path(file).stem().string() : file;
    MsgNode* tree = msg_load_tree_lang(nullptr, name.c_str(), lang);
    std::map<std::string, std::string> out;
    collect(tree, &out);
    msg_free_tree(tree);
    return out;
}

// True when the bytes hold a character above ASCII and all of them form
// valid UTF-8: a catalogue written in the wrong code page.
bool looks_like_utf8(const std::string& s) {
    bool high = false;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        int n = c < 0x80             ? 0
                : (c & 0xE0) == 0xC0 ? 1
                : (c & 0xF0) == 0xE0 ? 2
                : (c & 0xF8) == 0xF0 ? 3
                                     : -1;
        if (n < 0)
            return false;
        if (n > 0)
            high = true;
        for (int k = 1; k <= n; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return high;
}

class MsgCatalogues : public ::testing::Test {
protected:
    void SetUp() override { msg_set_root(kRoot.c_str()); }
    void TearDown() override { msg_set_root(nullptr); }
};

TEST(MsgCatalogueChecks, ReadConversionsInOrderAndTellUtf8FromWindows1252) {
    EXPECT_EQ(conversions("100%% of %s at %5.2f%%, %-3ld"), "%s|%5.2f|%-3ld|");
    EXPECT_EQ(conversions("none"), "");
    EXPECT_EQ(conversions("cut %"), "");
    EXPECT_TRUE(looks_like_utf8("Gr\xc3\xb6\xc3\x9f"
                                "e"));
    EXPECT_FALSE(looks_like_utf8("Gr\xf6\xdf"
                                 "e"));
    EXPECT_FALSE(looks_like_utf8("plain"));
}

TEST_F(MsgCatalogues, EveryEnglishCatalogueIsInGermanAndFrenchWithTheSameKeysAndConversions) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(kRoot + "/msg/en"))
        if (e.is_regular_file())
            files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 20u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const auto en = entries(file, "en");
        for (const char* lang : {"de", "fr"}) {
            SCOPED_TRACE(lang);
            const fs::path path = fs::path(kRoot) / "msg" / lang / file;
            if (!fs::is_regular_file(path)) {
                ADD_FAILURE() << "missing catalogue";
                continue;
            }
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            EXPECT_FALSE(looks_like_utf8(bytes)) << "written in UTF-8, not Windows-1252";
            const auto other = entries(file, lang);
            for (const auto& [key, conv] : en) {
                auto it = other.find(key);
                if (it == other.end()) {
                    ADD_FAILURE() << key << " is missing";
                    continue;
                }
                EXPECT_EQ(it->second, conv) << key << " has other conversions";
            }
            for (const auto& entry : other)
                EXPECT_TRUE(en.count(entry.first))
                    << entry.first << " is not in the English catalogue";
        }
    }
}

} // namespace
