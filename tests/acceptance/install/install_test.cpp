// The programs as a user starts them from an installation: each finds the
// root it was installed in without QVROOT, says in words what is wrong when
// the catalogues are missing (never a bare message key), and the windowed
// programs say in one line that they need a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// The batch programs and the console tools of the root's bin/.
const char* const k_console[] = {"pictoship", "pictomorph", "statmove", "pictotags",
                                 "tabulon",   "tgetask",    "qvadmin"};
// Those that cannot say anything without their catalogues.
const std::set<std::string> k_need_texts = {"pictoship", "pictomorph", "statmove", "pictotags"};

// Every key of the shipped English catalogues that a user could mistake for
// a text: those with an underscore or of capitals only.
const std::set<std::string>& catalogue_keys() {
    static std::set<std::string> keys;
    if (!keys.empty())
        return keys;
    for (const fs::directory_entry& e : fs::directory_iterator(QV_SOURCE_DIR "/data/msg/en")) {
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("^([A-Za-z][A-Za-z0-9_]*)[ \t|]")) &&
                std::regex_match(m[1].str(), std::regex("[A-Za-z0-9]*_[A-Za-z0-9_]*|[A-Z0-9]{3,}")))
                keys.insert(m[1].str());
        }
    }
    return keys;
}

// The first line of out that is a bare key or holds a catalogue key as a
// word; "" when there is none.
std::string key_line(const std::string& out) {
    std::istringstream in(out);
    std::string line;
    const std::regex bare("^\\s*[A-Za-z][A-Za-z0-9_]*\\s*$");
    const std::regex word("[A-Za-z][A-Za-z0-9_]*");
    while (std::getline(in, line)) {
        std::string t = line;
        if (std::regex_match(t, bare) &&
            (t.find('_') != std::string::npos || std::regex_search(t, std::regex("^\\s*[A-Z0-9]{4,}\\s*$"))))
            return line;
        for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it)
            if (catalogue_keys().count(it->str()) && it->str().find('_') != std::string::npos)
                return line;
    }
    return "";
}

// An environment with nothing but a PATH and a scratch HOME.
TestRunOptions empty_env(const std::string& home) {
    TestRunOptions opt;
    for (char** e = environ; *e != nullptr; e++) {
        std::string v = *e;
        opt.env.push_back(v.substr(0, v.find('=')));
    }
    opt.env.push_back("PATH=/usr/bin:/bin");
    opt.env.push_back("HOME=" + home);
    return opt;
}

// An installation laid out as the package lays it out: the shipped data and
// the programs under bin/ (copies: /proc/self/exe names the copy).
class InstallTest : public ::testing::Test {
protected:
    TestTempDir tmp{"qv_install_"};
    std::string root = tmp.path() + "/opt/quarvane";
    std::string bare = tmp.path() + "/bare"; // a root without catalogues
    std::string home = tmp.path() + "/home";
    std::string demo = tmp.path() + "/demo";

    void SetUp() override {
        const auto rec = fs::copy_options::recursive;
        fs::create_directories(root + "/bin");
        fs::create_directories(home);
        fs::copy(QV_SOURCE_DIR "/data", root, rec);
        fs::copy(QV_SOURCE_DIR "/samples", demo, rec);
        fs::copy(root, bare, rec);
        fs::remove_all(bare + "/msg");
        // (Each named here, so that the build makes them before this test.)
        const std::string built[] = {test_build_path("pictoship"), test_build_path("pictomorph"),
                                     test_build_path("statmove"),  test_build_path("pictotags"),
                                     test_build_path("tabulon"),   test_build_path("tgetask"),
                                     test_build_path("qvadmin")};
        for (const std::string& b : built) {
            std::string name = fs::path(b).filename();
            fs::copy_file(b, root + "/bin/" + name);
            fs::copy_file(b, bare + "/bin/" + name);
        }
    }
};

TEST_F(InstallTest, EachProgramFindsTheRootItWasInstalledInWithoutQvroot) {
    TestRunOptions opt = empty_env(home);
    // Pictoship exports the demo: its texts, AC files and tables were found.
    TestRunResult r = test_run_program({root + "/bin/pictoship", "-A" + demo}, opt);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Exporting " + demo + "/shared/drw/overview.g"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(demo + "/shared/drw/overview.gx"));
    // The others answer a bad option with the catalogue's text, in German
    // when the installation's language is German.
    for (const char* lang : {"EN", "DE"}) {
        std::ofstream(root + "/install/qvlang.lst") << lang;
        for (const char* p : {"pictomorph", "statmove", "pictotags"}) {
            TestRunResult b = test_run_program({root + "/bin/" + p, "-Z"}, opt);
            std::string all = b.out + b.err;
            EXPECT_EQ(b.exit_code, 1) << p << " " << lang << ": " << all;
            EXPECT_EQ(key_line(all), "") << p << " " << lang << ": " << all;
            EXPECT_EQ(all.find("message catalogue"), std::string::npos) << p << " " << lang << ": " << all;
        }
        if (std::string(lang) == "DE") {
            // pictotags' German text of a bad option
            TestRunResult t = test_run_program({root + "/bin/pictotags", "-Z"}, opt);
            EXPECT_NE((t.out + t.err).find("Ung"), std::string::npos) << t.out << t.err;
        }
    }
}

TEST_F(InstallTest, NoProgramShowsABareMessageKey) {
    struct Env {
        const char* what;
        std::string bin;  // where the programs are
        std::string root; // QVROOT, "" none
        bool texts;       // the catalogues can be found
    } envs[] = {
        {"installed, no QVROOT", root + "/bin", "", true},
        {"QVROOT without catalogues", root + "/bin", bare, false},
        {"installed without catalogues, no QVROOT", bare + "/bin", "", false},
    };
    const std::vector<std::vector<std::string>> arg_sets = {
        {}, {"-Z"}, {"-A" + tmp.path() + "/nosuchapp"}};
    for (const Env& e : envs) {
        TestRunOptions opt = empty_env(home);
        if (!e.root.empty())
            opt.env.push_back("QVROOT=" + e.root);
        for (const char* p : k_console) {
            for (const std::vector<std::string>& args : arg_sets) {
                std::vector<std::string> argv = {e.bin + "/" + p};
                argv.insert(argv.end(), args.begin(), args.end());
                TestRunResult r = test_run_program(argv, opt);
                std::string all = r.out + r.err;
                std::string what = std::string(e.what) + ": " + p + (args.empty() ? "" : " " + args[0]);
                EXPECT_EQ(key_line(all), "") << what << ":\n" << all;
                EXPECT_NE(r.exit_code, 0) << what;
                EXPECT_EQ(r.term_signal, 0) << what;
                // Without its texts a program says which catalogue is missing,
                // where it looked and how to point it elsewhere (or prints
                // its usage, which needs none).
                if (!e.texts && k_need_texts.count(p)) {
                    EXPECT_EQ(r.exit_code, 1) << what;
                    bool usage = r.out.find("Usage: " + std::string(p)) != std::string::npos;
                    EXPECT_TRUE(usage || r.err.find(std::string(p) + ": the message catalogue ") == 0)
                        << what << ":\n" << all;
                    if (!usage) {
                        EXPECT_TRUE(e.root.empty() ? r.err.find(" below /qvroot") != std::string::npos ||
                                                         r.err.find("QVROOT is not set") != std::string::npos
                                                   : r.err.find(" below " + e.root) != std::string::npos)
                            << what << ":\n" << all;
                        EXPECT_NE(r.err.find("set QVROOT or give -P<root>"), std::string::npos) << what;
                    }
                }
            }
        }
    }
}

// Without DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM the windowed programs
// and ./run.sh say in one line that a display is needed, and exit 1 (no
// abort, no core); run.sh says it before it builds anything.
TEST(NoDisplay, TheWindowedProgramsAndRunShSayItInOneLine) {
    TestTempDir tmp("qv_nodisplay_");
    TestRunOptions opt = empty_env(tmp.path());
    struct Case {
        std::vector<std::string> argv;
        const char* name; // the program the line names
    } cases[] = {
        {{test_build_path("mimicraft")}, "mimicraft"},
        {{test_build_path("scrivaneeditor")}, "scrivaneeditor"},
        {{"/bin/bash", QV_SOURCE_DIR "/run.sh"}, "mimicraft"},
        {{"/bin/bash", QV_SOURCE_DIR "/run.sh", "scrivaneeditor"}, "scrivaneeditor"},
        {{test_build_path("qvadmin"), "-A" + tmp.path()}, "qvadmin"},
    };
    for (const Case& c : cases) {
        TestRunResult r = test_run_program(c.argv, opt);
        std::string what = c.argv.back();
        EXPECT_EQ(r.exit_code, 1) << what << r.out << r.err;
        EXPECT_EQ(r.term_signal, 0) << what;
        EXPECT_EQ(r.out, "") << what;
        ASSERT_FALSE(r.err.empty()) << what;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("xvfb-run"), std::string::npos) << r.err;
    }
}

} // namespace
