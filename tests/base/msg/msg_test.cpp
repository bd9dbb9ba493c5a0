// Tests of the message catalogues, the language file and list, and the code
// pages, over an installation root built in a temporary directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/msg.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Checks catalogue loading and lookup, the language file and list, and the code-page functions
// against real files. MsgTest builds a new root for each test and points QVROOT at it; a test
// writes catalogues there, loads them and looks up keys. A load returns the number of keys it
// added, 0 when it merely replaced values, and -1 when the catalogue is not found. The message
// tree, code pages, root override and environment variables belong to the process, so the fixture
// sets them to a known state before each test. The shipped catalogues are tested last, without the
// fixture, and that test prepares its own state.
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// Reads in binary so that the bytes arrive as they are on disk. A file that cannot be opened gives
// an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A fresh installation root: msg/en/..., DLL/EN, DLL/DE, install/qvlang.lst.
class MsgTest : public ::testing::Test {
protected:
    // Must be declared before root, because members are initialised in order of declaration and
    // root takes its path from it.
    TestTempDir tmp{"qv_msg_"};
    fs::path root = tmp.path();

    void SetUp() override {
        fs::create_directories(root / "DLL" / "EN");
        fs::create_directories(root / "DLL" / "DE");
        write_file(root / "install" / "qvlang.lst", "EN\n");
        setenv("QVROOT", root.c_str(), 1);
        // QVPATH goes before QVROOT, so a value inherited from the shell would lead the tests away
        // from the temporary root.
        unsetenv("QVPATH");
        unsetenv("QVCODEPAGE");
        msg_set_root("");
        // Empties the global tree. The counts the tests expect depend on this, since a key that is
        // already known is not counted again.
        msg_free_tree(msg_get_tree());
        // The code page is otherwise decided once per process, and one test's choice would hold
        // for the next.
        msg_reset_codepage();
        msg_set_console_codepage(0);
        msg_set_ansi_codepage(1252);
    }

    void TearDown() override {
        msg_free_tree(msg_get_tree());
        msg_reset_codepage();
        msg_set_console_codepage(0);
        unsetenv("QVROOT");
        unsetenv("QVPATH");
        unsetenv("QVCODEPAGE");
    }

    // name includes the extension. Writing the same name again replaces the file, and lang is the
    // directory below msg/, as in "de".
    void catalogue(const std::string& name, const std::string& text,
                   const std::string& lang = "en") {
        write_file(root / "msg" / lang / name, text);
    }
};

TEST_F(MsgTest, LineGrammar) {
    // With its key and line end this line has 604 bytes, more than the reader takes at once.
    std::string longline = "L1 " + std::string(600, 'x') + "\n";
    catalogue("gram.txt", "ONLY\n"
                          "ONLYB   \n"
                          "K1|text\n"
                          "K2   |   text\n"
                          "K3   text\n"
                          "Q1 \"  a  b  \" dropped\n"
                          "Q2 \"unclosed  \n"
                          "EQ \"\"\n"
                          "E1 a\\nb\n"
                          "E2 a\\qb\n"
                          "E3 \\\\x\n"
                          "E4 \\a\\b\\r\\t.\n"
                          "E5 x\\\"y\n"
                          "T1\tvalue\twith tab  \n"
                          "C1 crlf  \r\n"
                          "*comment value\n"
                          "#hash value\n"
                          " * starval\n"
                          "   \n"
                          "\n" +
                              longline + "LAST");
    // The 15 are the entries with a value: K1 to K3, Q1, Q2, EQ, E1 to E5, T1, C1, the indented *
    // and L1. A key alone on its line, as ONLY, ONLYB, LAST and the tail of the long line, adds
    // nothing to the count. Looking it up gives the key back, just as for the two comment lines.
    EXPECT_EQ(msg_load_catalog("gram"), 15);
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {"ONLY", "ONLY"},     {"ONLYB", "ONLYB"},
        {"K1", "text"},       {"K2", "text"},
        {"K3", "text"},       {"Q1", "  a  b  "},
        {"Q2", "unclosed  "}, {"EQ", ""},
        {"E1", "a\nb"},       {"E2", "a\\qb"},
        {"E3", "\\x"},        {"E4", "\a\b\r\t."},
        {"E5", "x\\\"y"},     {"T1", "value with tab"},
        {"C1", "crlf"},       {"*comment", "*comment"},
        {"#hash", "#hash"},   {"*", "starval"},
        {"LAST", "LAST"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(msg_lookup(c.key), c.value) << c.key;
    // A line over 511 bytes is read in pieces: the key gets the first piece.
    EXPECT_EQ(std::string(msg_lookup("L1")), std::string(508, 'x'));
}

TEST_F(MsgTest, LaterKeyReplacesValueKeepsFirstSpelling) {
    catalogue("first.txt", "GREETING hello\nOTHER one\n");
    catalogue("second.txt", "greeting bye\n");
    EXPECT_EQ(msg_load_catalog("first"), 2);
    // The key differs only in case, so its value is replaced and nothing is added.
    EXPECT_EQ(msg_load_catalog("second"), 0);
    EXPECT_STREQ(msg_lookup("Greeting"), "bye");
    const MsgNode* root = msg_get_tree();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->key, "GREETING");
    // One entry for both spellings: the root has only the OTHER child.
    int nodes = 1 + (root->left ? 1 : 0) + (root->right ? 1 : 0);
    EXPECT_EQ(nodes, 2);
}

TEST_F(MsgTest, CaseFoldsOnlyLetters) {
    // '[' (0x5B) and '{' (0x7B) differ by the same 0x20 as the letters.
    catalogue("fold.txt", "A[ bracket\n");
    EXPECT_EQ(msg_load_catalog("fold"), 1);
    EXPECT_STREQ(msg_lookup("a["), "bracket");
    // A fold that changed the 0x20 bit of any byte would find "bracket" here. Getting the key back
    // shows that the two stay apart.
    EXPECT_STREQ(msg_lookup("a{"), "a{");
}

TEST_F(MsgTest, MissingKeysAndCataloguesGiveTheKey) {
    EXPECT_STREQ(msg_lookup("ERROR"), "ERROR");
    EXPECT_EQ(msg_load_catalog("nosuch"), -1);
    // A failed load into an empty tree leaves it empty, with no node made on the way. The second
    // failure below must also leave the entry already loaded untouched.
    EXPECT_EQ(msg_get_tree(), nullptr);
    catalogue("one.txt", "A 1\n");
    ASSERT_EQ(msg_load_catalog("one"), 1);
    EXPECT_EQ(msg_load_catalog("nosuch"), -1);
    EXPECT_STREQ(msg_lookup("A"), "1");
    EXPECT_STREQ(msg_lookup("B"), "B");
}

TEST_F(MsgTest, RootOrderOverridePathRootParent) {
    fs::path a = root / "a", b = root / "b", o = root / "o";
    write_file(a / "msg/en/where.txt", "W qvroot\n");
    write_file(b / "msg/en/where.txt", "W qvpath\n");
    write_file(o / "msg/en/where.txt", "W override\n");
    setenv("QVROOT", a.c_str(), 1);
    // W is new here and counts as 1. The later loads find it in the tree and return 0, so the
    // value shows which root was read.
    EXPECT_EQ(msg_load_catalog("where"), 1);
    EXPECT_STREQ(msg_lookup("W"), "qvroot");
    // QVPATH is a list; the first root holding the file wins.
    std::string list = (root / "none").string() + ";" + b.string();
    setenv("QVPATH", list.c_str(), 1);
    // The language file is read from QVPATH as one directory: none there.
    EXPECT_EQ(msg_load_catalog("where"), 0);
    EXPECT_STREQ(msg_lookup("W"), "qvpath");
    // The root set by the program goes before both variables, which are still set at this point.
    // An empty string takes it away again.
    msg_set_root(o.c_str());
    EXPECT_EQ(msg_load_catalog("where"), 0);
    EXPECT_STREQ(msg_lookup("W"), "override");
    msg_set_root("");
    // Nothing set: "..".
    unsetenv("QVPATH");
    unsetenv("QVROOT");
    // From a/bin the parent directory is a, which holds the first catalogue.
    fs::create_directories(a / "bin");
    fs::path cwd = fs::current_path();
    fs::current_path(a / "bin");
    int n = msg_load_catalog("where");
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked.
    fs::current_path(cwd);
    EXPECT_EQ(n, 0);
    EXPECT_STREQ(msg_lookup("W"), "qvroot");
}

TEST_F(MsgTest, NamesWithExtensionAndPathFallback) {
    catalogue("protect.txt", "P protect\n");
    catalogue("ac2ctmap.act", "M map\n");
    EXPECT_EQ(msg_load_catalog("protect.txt"), 1);
    // A name with an extension of its own is looked up as it stands, without .txt added.
    EXPECT_EQ(msg_load_catalog("ac2ctmap.act"), 1);
    EXPECT_STREQ(msg_lookup("P"), "protect");
    EXPECT_STREQ(msg_lookup("M"), "map");
    // Found nowhere along the roots: the name itself as a path, ".txt".
    write_file(root / "elsewhere" / "own.txt", "OWN own\n");
    // No own.cat exists. The load succeeds because the extension is replaced and own.txt is tried.
    std::string name = (root / "elsewhere" / "own.cat").string();
    EXPECT_EQ(msg_load_catalog(name.c_str()), 1);
    EXPECT_STREQ(msg_lookup("OWN"), "own");
}

TEST_F(MsgTest, RelativeNameIsLowerCasedAndBounded) {
    catalogue("mixed.txt", "X y\n");
    EXPECT_EQ(msg_load_catalog("MIXED"), 1);
    // The bound applies to the name: 140 characters fail, while the root below adds more than 200
    // characters to the path and still loads.
    std::string huge(140, 'n');
    EXPECT_EQ(msg_load_catalog(huge.c_str()), -1);
    // A deep installation root is no reason to fail.
    fs::path deep = root / std::string(100, 'd') / std::string(100, 'e');
    write_file(deep / "msg/en/deep.txt", "D deep\n");
    msg_set_root(deep.c_str());
    EXPECT_EQ(msg_load_catalog("deep"), 1);
    EXPECT_STREQ(msg_lookup("D"), "deep");
    msg_set_root("");
}

TEST_F(MsgTest, PrivateTreesAndLanguages) {
    catalogue("priv.txt", "K english\n");
    catalogue("priv.txt", "K deutsch\n", "de");
    write_file(root / "msg" / "priv.txt", "K plain\n");
    MsgNode* t = msg_load_tree(nullptr, "priv");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(msg_lookup_in(t, "k"), "english");
    EXPECT_STREQ(msg_lookup("K"), "K"); // the global tree is untouched
    // The language is given in capitals, yet the directory is msg/de. An empty language, as in the
    // next load, reads from msg/ itself.
    MsgNode* d = msg_load_tree_lang(nullptr, "priv", "DE");
    EXPECT_STREQ(msg_lookup_in(d, "K"), "deutsch");
    MsgNode* p = msg_load_tree_lang(nullptr, "priv", "");
    EXPECT_STREQ(msg_lookup_in(p, "K"), "plain");
    EXPECT_EQ(msg_load_tree(nullptr, "nosuch"), nullptr);
    EXPECT_STREQ(msg_lookup_in(nullptr, "K"), "K");
    // Private trees belong to the caller, who has to free each one.
    msg_free_tree(t);
    msg_free_tree(d);
    msg_free_tree(p);
    // Swapping a tree in and out.
    MsgNode* s = msg_load_tree(nullptr, "priv");
    // msg_set_tree returns the tree it replaces and frees neither. The old one is put back before
    // s is freed; otherwise the global tree would point to freed nodes, which TearDown would free
    // again.
    MsgNode* old = msg_set_tree(s);
    EXPECT_STREQ(msg_lookup("K"), "english");
    EXPECT_EQ(msg_set_tree(old), s);
    msg_free_tree(s);
}

TEST_F(MsgTest, InitLoadsMasterThenProgramCatalogue) {
    catalogue("master.txt", "ERROR Error\nWARNING Warning\n");
    catalogue("prog.txt", "P1 one\nERROR Failure\n");
    // ERROR, WARNING and P1 are three keys. The program catalogue is loaded second, so its ERROR
    // replaces the text from master without adding to the count.
    EXPECT_EQ(msg_init("prog"), 3);
    EXPECT_STREQ(msg_lookup("ERROR"), "Failure");
    EXPECT_EQ(msg_init("nosuch", 0, 0), -1);
    fs::remove(root / "msg/en/master.txt");
    // A missing master catalogue is no failure. The result 2 also shows that msg_init starts from
    // an empty tree: had the entries of the first call stayed, nothing would be new and WARNING
    // would still have its text.
    EXPECT_EQ(msg_init("prog"), 2);
    EXPECT_STREQ(msg_lookup("WARNING"), "WARNING");
}

// A key the German or French catalogue lacks shows its English text; the
// translation wins where it has the key, for the global tree and a private
// one.
TEST_F(MsgTest, AKeyMissingInTheTranslationShowsTheEnglishText) {
    catalogue("prog.txt", "BOTH \"in English\"\nONLY_EN \"English only\"\n");
    catalogue("prog.txt", "BOTH \"auf Deutsch\"\n", "de");
    catalogue("prog.txt", "BOTH \"en francais\"\n", "fr");
    for (const char* lang : {"DE", "FR"}) {
        write_file(root / "install" / "qvlang.lst", lang);
        // Without this the second language would find both keys known and the load would return 0.
        msg_free_tree(msg_get_tree());
        // One key comes from the translation and one from the English file, which makes two.
        EXPECT_EQ(msg_load_catalog("prog"), 2) << lang;
        EXPECT_STRNE(msg_lookup("BOTH"), "in English") << lang;
        EXPECT_STREQ(msg_lookup("ONLY_EN"), "English only") << lang;
        MsgNode* tree = msg_load_tree(nullptr, "prog");
        EXPECT_STREQ(msg_lookup_in(tree, "ONLY_EN"), "English only") << lang;
        EXPECT_STRNE(msg_lookup_in(tree, "BOTH"), "in English") << lang;
        msg_free_tree(tree);
    }
    // A translation that is missing altogether still fails the load.
    write_file(root / "install" / "qvlang.lst", "IT");
    EXPECT_EQ(msg_load_catalog("prog"), -1);
}

TEST_F(MsgTest, LanguageFile) {
    write_file(root / "install" / "qvlang.lst", "DEutsch\nignored\n");
    ASSERT_NE(msg_get_language(), nullptr);
    // Just the first two characters of the file count; the rest of the word and the second line
    // are ignored.
    EXPECT_STREQ(msg_get_language(), "DE");
    catalogue("lang.txt", "L deutsch\n", "de");
    EXPECT_EQ(msg_load_catalog("lang"), 1); // msg/de/ from the language file

    // The name is cut to two letters and written in capitals without a line end. The return value
    // 2 equals the number of characters written.
    EXPECT_EQ(msg_set_language("fr-ch"), 2);
    EXPECT_EQ(read_file(root / "install" / "qvlang.lst"), "FR");
    EXPECT_STREQ(msg_get_language(), "FR");

    // QVPATH names the directory in preference to QVROOT.
    fs::path other = root / "other";
    write_file(other / "install" / "qvlang.lst", "IT");
    setenv("QVPATH", other.c_str(), 1);
    EXPECT_STREQ(msg_get_language(), "IT");
    unsetenv("QVPATH");

    fs::remove(root / "install" / "qvlang.lst");
    EXPECT_EQ(msg_get_language(), nullptr);
    // Without a language the catalogues of EN are used.
    catalogue("lang.txt", "L english\n");
    EXPECT_EQ(msg_load_catalog("lang"), 0); // L is known already
    EXPECT_STREQ(msg_lookup("L"), "english");

    // With neither variable set there is no place for the language file, so reading gives null and
    // writing fails.
    unsetenv("QVROOT");
    EXPECT_EQ(msg_get_language(), nullptr);
    EXPECT_EQ(msg_set_language("EN"), -1);
}

TEST_F(MsgTest, LanguageFileInMissingDirectoryFails) {
    fs::remove_all(root / "install");
    // Setting the language does not create the install directory; the check below makes sure that
    // none appears.
    EXPECT_EQ(msg_set_language("EN"), -1);
    EXPECT_FALSE(fs::exists(root / "install"));
}

TEST_F(MsgTest, LanguageList) {
    // The name is in lower case to show that the list gives it in capitals. The hidden directory
    // and the plain file must not be listed.
    fs::create_directories(root / "DLL" / "jp");
    fs::create_directories(root / "DLL" / ".hidden");
    write_file(root / "DLL" / "readme.txt", "not a language");
    int n = -1;
    char** list = msg_list_languages(&n);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(n, 3);
    // The strings are copied at once because the list is the library's cached one and the next
    // call replaces it.
    std::vector<std::string> got(list, list + n);
    EXPECT_EQ(list[3], nullptr);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"DE", "EN", "JP"}));
    // The next call replaces the cached list.
    EXPECT_NE(msg_list_languages(nullptr), nullptr);
    fs::remove_all(root / "DLL");
    // n still holds 3 from the first call, so the 0 below shows that the count is written on
    // failure too.
    EXPECT_EQ(msg_list_languages(&n), nullptr);
    EXPECT_EQ(n, 0);
    unsetenv("QVROOT");
    EXPECT_EQ(msg_list_languages(&n), nullptr);
}

TEST_F(MsgTest, CodePageCheck) {
    catalogue("cp.txt", "DE_CODEPAGES 1250 1252\nRU_CODEPAGES 1251\nXX_CODEPAGES 11252\n");
    ASSERT_EQ(msg_load_catalog("cp"), 3);
    // English passes without a key of its own. Other languages are checked against the entry named
    // by their two letters plus _CODEPAGES, where 0 means the current code page is listed.
    EXPECT_EQ(msg_check_codepages("EN"), 0);
    EXPECT_EQ(msg_check_codepages("en-us"), 0);
    EXPECT_EQ(msg_check_codepages("DE"), 0);
    EXPECT_EQ(msg_check_codepages("RU"), 1);
    // The entry is 11252, which contains 1252, so the search succeeds without comparing whole
    // numbers.
    EXPECT_EQ(msg_check_codepages("XX"), 0); // a plain substring
    EXPECT_EQ(msg_check_codepages("FR"), 1); // no key
    msg_set_ansi_codepage(1251);
    EXPECT_EQ(msg_check_codepages("RU"), 0);
}

TEST_F(MsgTest, CodePageFromEnvironment) {
    int cp = 0;
    EXPECT_EQ(msg_get_codepage(&cp), -1);
    EXPECT_EQ(msg_init_codepage(), -1);
    EXPECT_EQ(msg_is_dbcs(), 0);
    struct Case {
        const char* value;
        int dbcs;
        const char* font;
    } cases[] = {{"932", 1, "MINCHO"}, {"936", 1, ""},  {"949", 1, ""},
                 {"950", 1, ""},       {"1252", 0, ""}, {"437", 0, ""}};
    for (const Case& c : cases) {
        // Lets the next value take effect, since the decision made in the previous round would
        // otherwise stay.
        msg_reset_codepage();
        setenv("QVCODEPAGE", c.value, 1);
        EXPECT_EQ(msg_init_codepage(), 0) << c.value;
        EXPECT_EQ(msg_is_dbcs(), c.dbcs) << c.value;
        EXPECT_STREQ(msg_font_name(), c.font) << c.value;
    }
    // Decided once per process: a later change of the variable is ignored.
    setenv("QVCODEPAGE", "932", 1);
    EXPECT_EQ(msg_init_codepage(), 0);
    // The last round decided for 437, so the answer stays 0 even though the variable now says 932.
    // msg_get_codepage reads the variable itself and therefore gives 932.
    EXPECT_EQ(msg_is_dbcs(), 0);
    EXPECT_EQ(msg_get_codepage(&cp), 0);
    EXPECT_EQ(cp, 932);
}

// The literals are split after the hex escapes because a following a, b or d would be read as a
// further hex digit.
TEST_F(MsgTest, CaseChangeLeavesDoubleByteCharactersAlone) {
    // 0x82 0x61 and 0x83 0x78: lead bytes of 932 whose trail bytes are the
    // letters a and x.
    const char text[] = "\x82"
                        "a"
                        "bc"
                        "\x83"
                        "x"
                        "d";
    char buf[sizeof text];
    std::memcpy(buf, text, sizeof text);
    msg_strupr(buf); // single-byte: every ASCII letter
    EXPECT_STREQ(buf, "\x82"
                      "A"
                      "BC"
                      "\x83"
                      "X"
                      "D");

    setenv("QVCODEPAGE", "932", 1);
    // From here 0x82 and the letter behind it are one character, so that letter keeps its case
    // while the b and c after it change.
    ASSERT_EQ(msg_init_codepage(), 0);
    std::memcpy(buf, text, sizeof text);
    msg_strupr(buf);
    EXPECT_STREQ(buf, "\x82"
                      "a"
                      "BC"
                      "\x83"
                      "x"
                      "D");
    char low[] = "\x82"
                 "A"
                 "BC"
                 "\x83"
                 "X"
                 "D";
    msg_strlwr(low);
    EXPECT_STREQ(low, "\x82"
                      "A"
                      "bc"
                      "\x83"
                      "X"
                      "d");
    // A lead byte at the end is a character of one byte.
    char end[] = "ab\x82";
    // The lead byte is followed by the terminator. Counting two bytes here would carry a loop over
    // the characters past the end of the string.
    EXPECT_EQ(msg_char_len(end + 2), 1);
    EXPECT_STREQ(msg_strupr(end), "AB\x82");
}

TEST_F(MsgTest, PreviousCharacter) {
    setenv("QVCODEPAGE", "932", 1);
    ASSERT_EQ(msg_init_codepage(), 0);
    // a, [0x82 0x82], [0x82 0x41], b: the byte before 'b' is the trail 'A'
    // behind an odd run of lead bytes.
    const char s[] = "a\x82\x82\x82"
                     "Ab";
    // Position 5 shows the rule: the byte before it is A at 4, with three lead bytes in front. The
    // first two pair up, the third takes A as its trail byte, and so the character starts at 3.
    // Position 0 stays at 0.
    struct Case {
        int pos;
        int start;
    } cases[] = {{0, 0}, {1, 0}, {3, 1}, {5, 3}, {6, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(msg_prev_char(s, s + c.pos) - s, c.start) << c.pos;
        int len = c.pos - c.start;
        // At the start of the string the distance is 0, but the length reported is still 1.
        EXPECT_EQ(msg_prev_char_len(s, s + c.pos), len == 2 ? 2 : 1) << c.pos;
    }
    // An even run of lead bytes before the byte: one byte back.
    const char t[] = "\x82\x82"
                     "A";
    // The two lead bytes form one character of their own, so A stands alone at offset 2.
    EXPECT_EQ(msg_prev_char(t, t + 3) - t, 2);
    EXPECT_EQ(msg_is_lead_byte(t), 1);
    EXPECT_EQ(msg_is_lead_byte(t + 2), 0);
    EXPECT_EQ(msg_char_len(t), 2);
    // Single-byte code page: no lead bytes at all.
    msg_reset_codepage();
    EXPECT_EQ(msg_is_lead_byte(t), 0);
    // The same place gave 3 under code page 932; now each step back is one byte.
    EXPECT_EQ(msg_prev_char(s, s + 5) - s, 4);
}

TEST_F(MsgTest, ConsoleTables) {
    unsigned char t[256];
    // Code pages without a table are refused with -1, and 1252 is among them.
    EXPECT_EQ(msg_build_console_table(1252, t), -1);
    EXPECT_EQ(msg_build_console_table(866, t), -1);
    ASSERT_EQ(msg_build_console_table(437, t), 0);
    for (int i = 0; i < 128; i++)
        ASSERT_EQ(t[i], i);
    // Each pair is a Windows-1252 byte and its console byte. 233 becomes 130, the same letter,
    // while 138 has no match in 437 and becomes a plain S, 83.
    struct Pair {
        int from, to;
    } p437[] = {{130, 44},  {131, 159}, {136, 94},  {138, 83},  {150, 45},  {151, 196},
                {160, 32},  {233, 130}, {252, 129}, {129, 126}, {196, 142}, {223, 225},
                {177, 241}, {247, 246}, {190, 126}, {192, 65}};
    for (const Pair& p : p437)
        EXPECT_EQ(t[p.from], p.to) << "437 " << p.from;
    ASSERT_EQ(msg_build_console_table(850, t), 0);
    // The table built for 437 is overwritten. 192 was a plain A there, 65, but 850 has the
    // accented letter and gives 183.
    Pair p850[] = {{146, 239}, {149, 250}, {162, 184}, {233, 130},
                   {192, 183}, {169, 184}, {151, 196}, {128, 69}};
    for (const Pair& p : p850)
        EXPECT_EQ(t[p.from], p.to) << "850 " << p.from;
}

TEST_F(MsgTest, ConsoleTableTranslatesValuesAsLoaded) {
    catalogue("con.txt", "K\xe9y caf\xe9 \x97\n");
    // Kernel loaded: no table.
    msg_set_console_codepage(437);
    msg_set_kernel_absent(0);
    // The console code page alone is not enough: while the kernel counts as loaded, no table is
    // built.
    EXPECT_EQ(msg_setup_console_table(), -1);
    msg_set_kernel_absent(1);
    msg_set_console_codepage(1252);
    EXPECT_EQ(msg_setup_console_table(), -1);
    msg_set_console_codepage(437);
    ASSERT_EQ(msg_setup_console_table(), 0);
    ASSERT_NE(msg_console_table(), nullptr);
    ASSERT_EQ(msg_load_catalog("con"), 1);
    // The value is translated while loading: 0xE9 is 233 and becomes 130, or 0x82, and 0x97 is 151
    // and becomes 196, or 0xC4.
    EXPECT_STREQ(msg_lookup("K\xe9y"), "caf\x82 \xc4"); // the key stays
    // Once built the table stays, whatever the code page does later.
    msg_set_console_codepage(0);
    EXPECT_EQ(msg_setup_console_table(), 0);
    char out[32];
    // The stored bytes are console bytes by now, so they are decoded as code page 437, although
    // the console page has since been set to 0. The dash comes out as the line-drawing character
    // it was mapped to.
    EXPECT_STREQ(msg_to_utf8(msg_lookup("K\xe9y"), out, sizeof out), "caf\xc3\xa9 \xe2\x94\x80");
}

TEST_F(MsgTest, InitWithoutConsoleCodePageKeepsBytes) {
    catalogue("master.txt", "M caf\xe9\n");
    catalogue("p.txt", "X y\n");
    // One key from each catalogue. SetUp left the console code page at 0, so no table is built and
    // the bytes stay as they are in the file.
    ASSERT_EQ(msg_init("p"), 2);
    EXPECT_EQ(msg_console_table(), nullptr);
    EXPECT_STREQ(msg_lookup("M"), "caf\xe9");
}

TEST_F(MsgTest, Utf8ForTerminals) {
    char out[64];
    EXPECT_STREQ(msg_to_utf8("caf\xe9 \x80 \x93x\x94", out, sizeof out),
                 "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d");
    // Cut at a character boundary, always terminated.
    char small[5];
    // Two letters, one two-byte character and the terminator fill the five bytes. The second
    // accented letter is left out whole.
    EXPECT_STREQ(msg_to_utf8("ab\xe9\xe9", small, sizeof small), "ab\xc3\xa9");
    EXPECT_STREQ(msg_to_utf8(nullptr, out, sizeof out), "");
    // Double-byte code page: whole characters convert.
    setenv("QVCODEPAGE", "932", 1);
    ASSERT_EQ(msg_init_codepage(), 0);
    EXPECT_STREQ(msg_to_utf8("a\x82\xa0z", out, sizeof out), "a\xe3\x81\x82z");
    char four[4];
    // The double-byte character needs three bytes in UTF-8. With the letter and the terminator
    // that makes five, one more than there is room for, so the letter alone remains.
    EXPECT_STREQ(msg_to_utf8("a\x82\xa0", four, sizeof four), "a");
}

} // namespace

namespace {

// The installation root we ship loads and parses.
TEST(MsgShipped, MasterCatalogueAndLanguage) {
    std::string data = std::string(QV_SOURCE_DIR) + "/data";
    // No fixture runs here, so the environment, the root override and the global tree are set by
    // hand, and the tree is emptied of what an earlier test may have left.
    setenv("QVROOT", data.c_str(), 1);
    unsetenv("QVPATH");
    msg_set_root("");
    msg_free_tree(msg_get_tree());
    EXPECT_STREQ(msg_get_language(), "EN");
    EXPECT_GT(msg_load_catalog("master"), 0);
    EXPECT_STREQ(msg_lookup("ERROR"), "Error");
    msg_set_ansi_codepage(1252);
    EXPECT_EQ(msg_check_codepages("DE"), 0);
    // The shipped catalogue does not list 1252 for this language, so the check reports 1.
    EXPECT_EQ(msg_check_codepages("JP"), 1);
    int n = 0;
    char** langs = msg_list_languages(&n);
    ASSERT_NE(langs, nullptr);
    ASSERT_EQ(n, 3) << "English, German and French";
    EXPECT_STREQ(langs[0], "DE"); // sorted
    EXPECT_STREQ(langs[1], "EN");
    EXPECT_STREQ(langs[2], "FR");
    // Frees the list through the library, after its last use above. The tree and the variable
    // follow, so that they do not carry over into a later test.
    msg_free_languages(langs);
    msg_free_tree(msg_get_tree());
    unsetenv("QVROOT");
}

} // namespace
