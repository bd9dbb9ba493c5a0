// Fuzz target for the message catalogue reader and the language file: the
// input, split at its first NUL byte, becomes the language file
// install/qvlang.lst and the catalogue msg/<lang>/fuzz.txt of a scratch
// root (the catalogue also as msg/fuzz.txt).  Both load into private trees
// and into the global tree; every key read back must be a terminated text.
// Nothing may crash, read out of bounds or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/msg.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;

void lookup_all(const MsgNode* tree, const MsgNode* node, int depth) {
    // Every stored key finds a value in its tree (keys compare ignoring case).
    for (; node != nullptr && depth < 100000; node = node->right, depth++) {
        lookup_all(tree, node->left, depth + 1);
        if (node->key == nullptr || node->value == nullptr)
            std::abort();
        if (msg_lookup_in(tree, node->key) == nullptr)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    if (g_root.empty()) {
        g_root = fuzz_scratch_dir();
        fs::create_directories(g_root / "install");
        setenv("QVPATH", g_root.c_str(), 1);
        msg_set_root(g_root.c_str());
    }
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t lang_size = split != nullptr ? static_cast<size_t>(split - data) : 0;
    const uint8_t* cat = split != nullptr ? split + 1 : data;
    size_t cat_size = split != nullptr ? size - lang_size - 1 : size;
    fuzz_save((g_root / "install" / "qvlang.lst").string(), data, lang_size);

    const char* lang = msg_get_language();
    std::string dir = "xx";
    if (lang != nullptr) {
        if (std::strlen(lang) > 2)
            std::abort(); // the language is at most two characters
        for (const char* p = lang; *p != '\0'; p++)
            dir += *p == '/' || *p == '.' ? '_' : *p; // one plain directory name
    }
    fs::create_directories(g_root / "msg" / dir);
    fuzz_save((g_root / "msg" / dir / "fuzz.txt").string(), cat, cat_size);
    fuzz_save((g_root / "msg" / "fuzz.txt").string(), cat, cat_size);

    MsgNode* own = msg_load_tree_lang(nullptr, "fuzz", dir.c_str());
    own = msg_load_tree_lang(own, "fuzz", ""); // the same entries again: replaced
    lookup_all(own, own, 0);
    msg_lookup_in(own, "");
    msg_free_tree(own);

    MsgNode* saved = msg_set_tree(nullptr);
    msg_load_catalog("fuzz");
    lookup_all(msg_get_tree(), msg_get_tree(), 0);
    msg_lookup("fuzz");
    msg_free_tree(msg_get_tree());
    msg_set_tree(saved);
    return 0;
}
