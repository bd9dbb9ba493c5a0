// The editor's catalogues: every key the shell names is there, with the
// conversions its callers pass, and no catalogue holds %n.
#include <fstream>
#include <sstream>

#include "base/fmt.h"
#include "tests/src/drafon/shell/ed_fixture.h"

namespace {

// The conversions of a text ("" for none), "%%" skipped.
std::string conversions(const char* text) {
    // Keeps only the final letter of each conversion, so "%-5.2ld of %s" gives "ds" and "50%%"
    // gives "". Two texts compare equal when they take the same kinds of arguments in the same
    // order, whatever their widths or wording.
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        // p now stands on the second '%', and the loop's own step moves past it, so it is not
        // taken for the start of another conversion.
        if (*p == '%')
            continue;
        // The test of *p must come first: strchr also finds the null that ends its set, so without
        // it the scan would run past the end of the text.
        while (*p && std::strchr("-+ #0123456789.l", *p))
            ++p;
        // A text that ends inside a conversion, such as "100%", leaves p on the terminator. Going
        // round the loop again would step over it.
        if (!*p)
            break;
        out += *p;
    }
    return out;
}

class EdCatalogue : public ::testing::Test {
protected:
    void SetUp() override { msg_set_root((std::string(QV_SOURCE_DIR) + "/data").c_str()); }
    void TearDown() override { msg_set_root(nullptr); }
};

TEST_F(EdCatalogue, EveryKeyTheShellNamesExists) {
    const struct {
        const char* catalogue;
        const char* key;
        const char* conv; // conversions its caller passes
    } keys[] = {
        {"drafon", "TS_INTERROR", ""},
        {"drafon", "ERROR", ""},
        {"drafon", "APPLICATION_EDITOR", ""},
        {"drafon", "CANNOT_CREATE_MAIN_WINDOW", ""},
        {"drafon", "ED_UPCALL_MISSING", "s"},
        {"qvcmlib", "ERROR", ""},
        {"qvcmlib", "NOTCOMP", ""},
        {"qvcmlib", "NOQVAPP", ""},
        {"qvcmlib", "NOSEC", ""},
        {"pandlg", "OK", ""},
        {"qvsplash", "SPLASH_PRODUCT", ""},
        {"grobj", "gro_tsoinit", ""},
        {"grobj", "gro_error", ""},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(std::string(k.catalogue) + ":" + k.key);
        MsgNode* tree = msg_load_tree(nullptr, k.catalogue);
        ASSERT_NE(tree, nullptr);
        const char* text = msg_lookup_in(tree, k.key);
        // A miss is told by address, not by spelling, so an entry whose text reads the same as its
        // key still counts as present.
        EXPECT_NE((const void*)text, (const void*)k.key) << "missing"; // absent: the key itself
        EXPECT_EQ(conversions(text), k.conv) << text;
        if (*k.conv) {
            EXPECT_EQ(fmt_format_ok(text, k.conv), 1) << text;
        }
        msg_free_tree(tree);
    }
}

TEST_F(EdCatalogue, NoCatalogueOfTheEditorHoldsPercentN) {
    for (const char* name : {"drafon", "qvcmlib", "pandlg", "qvsplash", "mimicraft"}) {
        std::ifstream in(std::string(QV_SOURCE_DIR) + "/data/msg/en/" + name + ".txt");
        // A file that did not open would read as an empty string and pass the search below.
        ASSERT_TRUE(in) << name;
        std::stringstream all;
        all << in.rdbuf();
        std::string s = all.str();
        // Stepping by two passes the character after the '%' as well, so "%%n" is a percent sign
        // and a letter, not a %n.
        for (size_t p = s.find('%'); p != std::string::npos; p = s.find('%', p + 2)) {
            if (p + 1 < s.size() && s[p + 1] == '%')
                continue;
            size_t q = p + 1;
            // Flags and widths are skipped, so "%5n" and "%ln" are caught too. The space is a
            // flag, so "5% new" also fails; such a text has to write "%%".
            while (q < s.size() && std::strchr("-+ #0123456789.l", s[q]))
                ++q;
            EXPECT_FALSE(q < s.size() && s[q] == 'n') << name << " at " << p;
        }
    }
}

// The keys of File/Export and File/Import in every language, with the
// conversions their callers pass; the third file-type text leaves its
// pattern open for "tsx)".
TEST_F(EdCatalogue, TheExportAndImportKeysExistInEveryLanguage) {
    const struct {
        const char* key;
        const char* conv;
    } keys[] = {
        {"Export", ""},
        {"EXPORTING", ""},
        {"EXPORTERROR", ""},
        {"IMPORTING", ""},
        {"LIBRARY", ""},
        {"DRAWING", ""},
        {"IMPERR", ""},
        {"IMPORTERROR", ""},
        {"IMPTAG_USE", ""},
        {"CAUTION", ""},
        {"IMPFERR", "s"},
        {"OPENFORDEL", "s"},
        {"TS_OPNIMP", "s"},
        {"IMPTAG_ADD", "s"},
        {"IMPTAG_TVR", "s"},
        {"IMPTAG_MRGDIM", "sss"},
        {"IMPTAG_TYPE", "ssss"},
        {"IMPTAG_DIM", "ssss"},
        {"IMPTAG_LEN", "ssss"},
        {"IMPTAG_WARN", "sd"},
        {"EXPORTED_DRAWINGS_GX", ""},
        {"IMPROWERR", "s"},
        {"EXPORTED_BUNDLETS_GPX", ""},
        {"EXPORTED_LIBRARIES", ""},
    };
    for (const char* lang : {"en", "de", "fr"}) {
        MsgNode* tree = msg_load_tree_lang(nullptr, "drafon", lang);
        ASSERT_NE(tree, nullptr) << lang;
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(lang) + ":" + k.key);
            const char* text = msg_lookup_in(tree, k.key);
            // Stops the test at a missing key, so the pattern checks below never work on a key in
            // place of its text.
            ASSERT_NE((const void*)text, (const void*)k.key) << "missing";
            // The order counts: a translation of IMPTAG_WARN that puts the number before the
            // string gives "ds" and fails against "sd".
            EXPECT_EQ(conversions(text), k.conv) << text;
        }
        const std::string gx = msg_lookup_in(tree, "EXPORTED_DRAWINGS_GX");
        const std::string gpx = msg_lookup_in(tree, "EXPORTED_BUNDLETS_GPX");
        const std::string tsx = msg_lookup_in(tree, "EXPORTED_LIBRARIES");
        EXPECT_EQ(gx.substr(gx.size() - 6), "(*.gx)");
        EXPECT_EQ(gpx.substr(gpx.size() - 7), "(*.gpx)");
        EXPECT_EQ(tsx.substr(tsx.size() - 3), "(*.");
        msg_free_tree(tree);
    }
}

} // namespace
