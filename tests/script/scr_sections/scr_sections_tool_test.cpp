// scrtool export, import, export-lib and import-lib on the scripted
// application made by scrtool fixture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/script/scr_files/scr_files_fixture.h"
#include "tests/support/run_program.h"

namespace {

// Points the child process at the test tree through QVROOT. The dump run further down goes without
// these options, while the export and import runs all pass them.
TestRunOptions root_env() {
    TestRunOptions opt;
    opt.env = {std::string("QVROOT=") + SCR_FILES_ROOT};
    return opt;
}

// Reads in binary so that comparisons are byte for byte, line ends included. A file that cannot be
// opened gives an empty string, so its absence shows as a failed comparison.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// The steps build on one another: import reads the file that export appended to, and import-lib
// reads the pumps.tsx that export-lib wrote, so their order must stay.
TEST_F(ScrFilesTest, ScrtoolExportsAndImportsDrawingScriptsAndLibraries) {
    const std::string tool = test_build_path("tools/scrtool");
    TestRunResult made = test_run_program({tool, "fixture", dir_.path()}, root_env());
    ASSERT_EQ(made.exit_code, 0) << made.err;

    // The drawing's scripts appended to an interchange file, as the
    // in-memory export writes them.
    const std::string gx = dir_.path() + "/scripts.gx";
    const std::string part = "BEGIN\n    object BOX \"Box1\"\nEND\n";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the tool starts.
    std::ofstream(gx, std::ios::binary) << part;
    TestRunResult ex = test_run_program({tool, "export", dir_.path(), "SHARED", "scripts.g", gx}, root_env());
    ASSERT_EQ(ex.exit_code, 0) << ex.out << ex.err;
    std::string golden = read_text(QV_FIXTURE_DIR "/script/sections/scripts.gx");
    // Drops whatever the golden file holds before its first script section, since gx has its own
    // leading part. Without the marker, substr would throw.
    const std::string scripts = golden.substr(golden.find("SCV_BEGIN SCRIVANE"));
    EXPECT_EQ(read_text(gx), part + scripts);

    // Read back into the drawing and saved; a name of no scripted object
    // fails with the reader's text.
    TestRunResult im = test_run_program({tool, "import", dir_.path(), "SHARED", "scripts.g", gx}, root_env());
    EXPECT_EQ(im.exit_code, 0) << im.out << im.err;
    EXPECT_EQ(im.out, "");
    std::string bad = read_text(gx);
    // Both quoted names are 7 characters long, and the first occurrence alone is changed.
    bad.replace(bad.find("\"#1001\""), 7, "\"#1009\"");
    std::ofstream(gx, std::ios::binary | std::ios::trunc) << bad;
    im = test_run_program({tool, "import", dir_.path(), "SHARED", "scripts.g", gx}, root_env());
    EXPECT_EQ(im.exit_code, 1);
    // The message is expected on standard output, with exit code 1.
    EXPECT_EQ(im.out, "Error: Error importing file " + gx + ": unexpected contents.\n");

    // The library beside itself, then into USER under another name.
    TestRunResult el = test_run_program({tool, "export-lib", dir_.path(), "SHARED", "pumps.tss"}, root_env());
    ASSERT_EQ(el.exit_code, 0) << el.out << el.err;
    const std::string tsx = drw("pumps.tsx");
    // rfind with position 0 is a prefix test: the text must start with the word.
    EXPECT_EQ(read_text(tsx).rfind("tagdef ", 0), 0u);
    TestRunResult il =
        test_run_program({tool, "import-lib", dir_.path(), "USER", "pumps2.tss", tsx}, root_env());
    EXPECT_EQ(il.exit_code, 0) << il.out << il.err;
    EXPECT_TRUE(scr_exists(dir_.path() + "/user/drw/pumps2.tss"));
    EXPECT_TRUE(scr_exists(dir_.path() + "/user/drw/pumps2.tsc"));
    TestRunResult dump = test_run_program({tool, "dump", dir_.path() + "/user/drw/pumps2.tss"});
    EXPECT_NE(dump.out.find("    |     a = Level\n"), std::string::npos) << dump.out;

    TestRunResult none = test_run_program({tool, "export-lib", dir_.path(), "SHARED", "none.tss"}, root_env());
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out, "Error: The script library " + drw("none.tss") + " does not exist.\n");
    // A failed export must not leave an output file behind.
    EXPECT_FALSE(scr_exists(drw("none.tsx")));
}
