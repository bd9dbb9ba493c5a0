// The editor's catalogues in English, German and French: every key of the
// English catalogues is in the other two with the same conversions and a
// translated text, and every key the editor's modules look up is found in
// all three, so a German or French installation shows no English and no
// raw key.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/msg.h"
#include "src/drafon/shell/ed_menu.h"

namespace {

namespace fs = std::filesystem;

// The catalogues the editor and the library modules it runs load.
const char* const kCatalogues[] = {"master", "acfiles", "parsers",  "gobj", "grobj",
                                   "qvcmlib", "drafon", "pandlg",  "qvsplash", "mimicraft",
                                   "anim",   "tagdb",   "build_id"};

// Texts that are the same in the language: product names, picture tokens,
// BASIC type names and formats, code-page lists, and words both languages
// share.
const std::set<std::string> kSameDe = {
    "BID_INSTALL", "BID_OPTION", "BID_ALPHA", "BID_BETA", "BID_QVROOTSYS", "APPLICATION_EDITOR",
    "ANIMATION", "ELLIPSE", "SPLINE", "POLYGON", "DAPR", "DAUG", "DSEP", "DNOV",
    "tsr_animSYMBOL", "JAN", "FEB", "APR", "JUN", "JUL", "AUG", "SEP", "NOV"};
const std::set<std::string> kSameFr = {
    "BID_INSTALL", "BID_OPTION", "BID_CORRECTIONS", "BID_QVAPP", "BID_ALPHA", "BID_PRODUCTION",
    "BID_QVROOTSYS", "BID_CS", "APPLICATION_EDITOR", "CtrlZ1", "ANIMATION", "ARC", "ELLIPSE",
    "tsr_animMESSAGE"};
bool same_everywhere(const std::string& key) {
    static const std::regex re(
        "(tsr_varinfo|tsr_arrayvarinfo|tsr_underline|tsr_dtlcantcmpmore|tsr_ebtype(?!USERDEF).*|tsr_sourceline.*|.._CODEPAGES|OK|"
        "T(YR2|YR4|MOX|MON|DAY|DWX|H24|H12|MIN|SEC|APX)|DAM|DPM|SPLASH_PRODUCT)");
    return std::regex_match(key, re);
}

// The conversions of a text, "%%" skipped.
std::string conversions(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0123456789.l", *p))
            ++p;
        if (!*p)
            break;
        out += *p;
    }
    return out;
}

void keys_of(const MsgNode* n, std::vector<const MsgNode*>* out) {
    if (!n)
        return;
    keys_of(n->left, out);
    out->push_back(n);
    keys_of(n->right, out);
}

class EdMenuLanguages : public ::testing::Test {
protected:
    void SetUp() override { msg_set_root((std::string(QV_SOURCE_DIR) + "/data").c_str()); }
    void TearDown() override { msg_set_root(nullptr); }
};

TEST_F(EdMenuLanguages, EveryEnglishTextIsTranslatedWithTheSameConversions) {
    for (const char* name : kCatalogues) {
        SCOPED_TRACE(name);
        MsgNode* en = msg_load_tree_lang(nullptr, name, "en");
        ASSERT_NE(en, nullptr);
        std::vector<const MsgNode*> keys;
        keys_of(en, &keys);
        for (const char* lang : {"de", "fr"}) {
            SCOPED_TRACE(lang);
            MsgNode* other = msg_load_tree_lang(nullptr, name, lang);
            ASSERT_NE(other, nullptr) << "the catalogue exists";
            const std::set<std::string>& same = lang[0] == 'd' ? kSameDe : kSameFr;
            for (const MsgNode* k : keys) {
                SCOPED_TRACE(k->key);
                const char* t = msg_lookup_in(other, k->key);
                ASSERT_NE((const void*)t, (const void*)k->key) << "missing";
                EXPECT_EQ(conversions(t), conversions(k->value));
                if (!same.count(k->key) && !same_everywhere(k->key)) {
                    EXPECT_STRNE(t, k->value) << "copied, not translated";
                }
            }
            msg_free_tree(other);
        }
        msg_free_tree(en);
    }
}

TEST_F(EdMenuLanguages, EveryKeyTheEditorLooksUpIsInTheThreeLanguages) {
    // The keys named in the editor's sources, and those of its tables.
    std::set<std::string> used;
    const std::regex call("msg_lookup\\(\"([A-Za-z0-9_]+)\"\\)");
    for (const auto& e : fs::recursive_directory_iterator(std::string(QV_SOURCE_DIR) + "/src/drafon")) {
        if (e.path().extension() != ".cpp")
            continue;
        std::ifstream in(e.path());
        std::stringstream all;
        all << in.rdbuf();
        const std::string s = all.str();
        for (std::sregex_iterator it(s.begin(), s.end(), call), end; it != end; ++it)
            used.insert((*it)[1]);
    }
    for (int kind = 1; kind <= 30; kind++)
        if (const char* k = ed_menu_undo_key(kind))
            used.insert(k);
    for (const char* k : {"ARC", "ELLIPSE", "SPLINE", "POLYGON", "UndoReshape2"})
        used.insert(k);
    ASSERT_GT(used.size(), 20u);
    for (const char* lang : {"en", "de", "fr"}) {
        SCOPED_TRACE(lang);
        MsgNode* tree = nullptr;
        for (const char* name : kCatalogues)
            tree = msg_load_tree_lang(tree, name, lang);
        for (const std::string& key : used) {
            const char* t = msg_lookup_in(tree, key.c_str());
            // An absent key comes back as itself (the same pointer); a
            // present one may read as its key ("OK").
            EXPECT_NE(t, key.c_str()) << key << " is missing";
        }
        msg_free_tree(tree);
    }
}

TEST_F(EdMenuLanguages, TheInstalledLanguagesAreListed) {
    const std::string root = std::string(QV_SOURCE_DIR) + "/data";
    for (const char* l : {"EN", "DE", "FR"})
        EXPECT_TRUE(fs::is_directory(root + "/DLL/" + l)) << l;
}

} // namespace
