// Every message key a program of the tree can show is defined in English,
// German and French: a key that no loaded catalogue defines is shown to
// the user as the key itself.
//
// Keys are read from the sources: the literal argument of msg_lookup
// ("KEY"), and the literals of a table whose entries msg_lookup reads
// (msg_lookup(kKeys[i]) takes every literal of kKeys's initializer).  The
// graphics editor loads a fixed set of catalogues at start-up, so its keys
// must be defined there, not merely in some catalogue a library module
// loads when it first needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/msg.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = QV_SOURCE_DIR;

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    return s;
}

void collect(const MsgNode* n, std::set<std::string>* out) {
    if (!n)
        return;
    collect(n->left, out);
    out->insert(upper(n->key));
    collect(n->right, out);
}

// The keys of the named catalogues of lang (every catalogue of lang when
// names is empty), read with the library's own reader.
std::set<std::string> keys_of(const char* lang, const std::vector<std::string>& names) {
    std::vector<std::string> list = names;
    if (list.empty())
        for (const auto& e : fs::directory_iterator(kSource + "/data/msg/" + lang))
            if (e.path().extension() == ".txt")
                list.push_back(e.path().stem().string());
    msg_set_root((kSource + "/data").c_str());
    MsgNode* tree = nullptr;
    for (const std::string& n : list)
        tree = msg_load_tree_lang(tree, n.c_str(), lang);
    std::set<std::string> out;
    collect(tree, &out);
    msg_free_tree(tree);
    msg_set_root(nullptr);
    return out;
}

// A key a source shows, and where.
struct KeyUse {
    std::string key;
    std::string file;
};

// The keys the C++ sources below dir (relative to the tree) show.
std::vector<KeyUse> keys_shown(const std::string& dir) {
    static const std::regex literal(R"re(\bmsg_lookup\s*\(\s*"([^"]+)")re");
    static const std::regex table_use(R"re(\bmsg_lookup\s*\(\s*(\w+)\s*\[)re");
    static const std::regex string_lit(R"re("([^"\\]*)")re");
    std::vector<KeyUse> out;
    for (const auto& e : fs::recursive_directory_iterator(kSource + "/" + dir)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string file = fs::relative(e.path(), kSource).string();
        // Only the text after each "msg_lookup" is searched (the regular
        // expressions over whole files cost minutes in a sanitizer build).
        // Each call is taken up to the end of its statement, the next call or
        // 400 characters, whichever comes first.
        std::string calls;
        for (size_t at = text.find("msg_lookup"); at != std::string::npos;) {
            const size_t next = text.find("msg_lookup", at + 1);
            const size_t stop = std::min({text.find(';', at), next, at + 400, text.size()});
            calls += " " + text.substr(at, stop - at) + "\n";
            at = next;
        }
        if (calls.empty())
            continue;
        const std::sregex_iterator end;
        for (std::sregex_iterator m(calls.begin(), calls.end(), literal); m != end; ++m)
            out.push_back({(*m)[1], file});
        for (std::sregex_iterator m(calls.begin(), calls.end(), table_use); m != end; ++m) {
            // The table's initializer: from "NAME[...] = {" to "};".
            const std::regex def("\\b" + (*m)[1].str() + R"re(\s*\[[^\]]*\]\s*=\s*\{([^;]*)\};)re");
            std::smatch d;
            if (!std::regex_search(text, d, def))
                continue;
            const std::string body = d[1];
            for (std::sregex_iterator s(body.begin(), body.end(), string_lit); s != end; ++s)
                out.push_back({(*s)[1], file});
        }
    }
    return out;
}

// The scanner finds both forms.
TEST(MessageKeys, ScannerFindsLiteralsAndTables) {
    std::vector<KeyUse> all = keys_shown("src/drafon/ui/controls");
    auto has = [&](const char* k) {
        return std::any_of(all.begin(), all.end(), [&](const KeyUse& u) { return u.key == k; });
    };
    EXPECT_TRUE(has("BLINKSLOW")) << "table entries read by msg_lookup(kKeys[...]) are missed";
}

struct Scope {
    const char* dir;                       // sources below the tree
    std::vector<std::string> catalogues;   // where their keys must be (empty: any)
};

// The editor's start-up catalogues, in load order.
const std::vector<std::string> kEditor = {"master", "acfiles", "parsers", "gobj", "grobj",
                                          "qvcmlib", "drafon", "pandlg", "qvsplash"};

TEST(MessageKeys, EveryShownKeyIsInEveryLanguage) {
    const Scope scopes[] = {
        {"src/drafon", kEditor},
        {"base", {}},     {"cfgdb", {}},    {"graphics", {}},   {"anim", {}},
        {"script", {}},   {"utilities", {}}, {"scripteditor", {}}, {"platform", {}},
    };
    for (const char* lang : {"en", "de", "fr"}) {
        for (const Scope& s : scopes) {
            const std::set<std::string> keys = keys_of(lang, s.catalogues);
            ASSERT_FALSE(keys.empty()) << lang;
            for (const KeyUse& u : keys_shown(s.dir))
                EXPECT_TRUE(keys.count(upper(u.key)))
                    << lang << ": " << u.file << " shows key " << u.key << ", which "
                    << (s.catalogues.empty() ? "no catalogue" : "no catalogue loaded at start-up")
                    << " defines";
        }
    }
}

} // namespace
