// The README's "Trying the utilities", run as written on a copy of the
// demo application: each command runs and does what the README says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/acceptance/support/acc_app.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// The text files the README says an export writes, beside the drawings.
const std::vector<std::string> kTexts = {"shared/drw/overview.gx", "shared/drw/pumps.gpx",
                                         "shared/drw/symbols.gx", "user/drw/line1.gx",
                                         "user/drw/tools.tsx"};
// The files an import writes back from them.
const std::vector<std::string> kBuilt = {"shared/drw/overview.g", "shared/drw/pumps.gp",
                                         "shared/drw/symbols.g", "user/drw/line1.g",
                                         "user/drw/tools.tss"};

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

class AccReadmeTour : public ::testing::Test {
protected:
    AccApp demo;

    // pictoship with the arguments, as ./run.sh runs it (QVROOT the root).
    TestRunResult pictoship(std::vector<std::string> args) {
        std::vector<std::string> argv = {test_build_path("pictoship")};
        argv.insert(argv.end(), args.begin(), args.end());
        TestRunOptions opt;
        opt.env = {"QVROOT=" + demo.root(), "QVAPP", "QVPATH"};
        opt.stderr_to_out = true;
        return test_run_program(argv, opt);
    }
    std::string text_of(const std::string& rel) { return test_read_file(demo.file(rel)); }
};

// "./run.sh pictoship -A samples exports every drawing, Bundlet and script
// library of every domain: one Exporting ... line per file, and the texts
// beside the drawings."
TEST_F(AccReadmeTour, PictoshipExportsEveryFileOfEveryDomain) {
    TestRunResult r = pictoship({"-A", demo.app()});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Exporting "), (int)kTexts.size()) << r.out;
    for (const std::string& t : kTexts) {
        EXPECT_TRUE(fs::exists(demo.file(t))) << t << " was not written\n" << r.out;
        EXPECT_NE(r.out.find(demo.file(t.substr(0, t.size() - 1))), std::string::npos) << t;
    }
}

// "-X writes the graphics only, -Y graphics and animations."
TEST_F(AccReadmeTour, ExportOptionsChooseWhatIsWritten) {
    const struct {
        const char* option;
        bool animations; // the overview's animation and tag definitions are written
    } cases[] = {{"-X", false}, {"-Y", true}, {nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option ? c.option : "(all)");
        std::vector<std::string> args = {"-A", demo.app()};
        if (c.option)
            args.push_back(c.option);
        TestRunResult r = pictoship(args);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const std::string text = text_of("shared/drw/overview.gx");
        EXPECT_NE(text.find("BEGIN"), std::string::npos) << "the graphics";
        EXPECT_EQ(text.find("antdef") != std::string::npos, c.animations);
        EXPECT_EQ(text.find("tagdef") != std::string::npos, c.animations);
    }
}

// "file name patterns after the options choose files of the domains' drw
// directories": only the overview.
TEST_F(AccReadmeTour, APatternChoosesTheFiles) {
    TestRunResult r = pictoship({"-A", demo.app(), "over*.g"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Exporting "), 1) << r.out;
    EXPECT_TRUE(fs::exists(demo.file("shared/drw/overview.gx")));
    EXPECT_FALSE(fs::exists(demo.file("shared/drw/pumps.gpx")));
}

// "-I imports them back into .g, .gp and .tss files": the sources gone,
// the import makes every one again.
TEST_F(AccReadmeTour, ImportMakesTheDrawingsAgain) {
    ASSERT_EQ(pictoship({"-A", demo.app()}).exit_code, 0);
    for (const std::string& b : kBuilt)
        ASSERT_TRUE(fs::remove(demo.file(b))) << b;
    TestRunResult r = pictoship({"-A", demo.app(), "-I"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Importing "), (int)kTexts.size()) << r.out;
    for (const std::string& b : kBuilt)
        EXPECT_TRUE(fs::exists(demo.file(b))) << b << " was not made again\n" << r.out;
}

// "Errors name the file and the cause (Error: ... after the file's line);
// the exit code is 0 only when every file succeeded."
TEST_F(AccReadmeTour, AnUnreadableDrawingIsNamedAndTheExitCodeIsOne) {
    const std::string bad = demo.file("shared/drw/broken.g");
    ASSERT_TRUE(test_write_file(bad, "not a drawing"));
    TestRunResult r = pictoship({"-A", demo.app()});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    const size_t line = r.out.find("Exporting " + bad);
    ASSERT_NE(line, std::string::npos) << r.out;
    const size_t error = r.out.find("Error: ", line);
    ASSERT_NE(error, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(bad, error), std::string::npos) << "the error names the file\n" << r.out;
    EXPECT_TRUE(fs::exists(demo.file("shared/drw/overview.gx"))) << "the other files go on";
}

} // namespace
