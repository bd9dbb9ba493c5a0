// The demo drawings of samples/: samples/make_drawings.sh rebuilds exactly
// the committed files, and Pictoship exports and imports a copy of the demo
// application without a failure.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> k_files = {
    "shared/drw/overview.g", "shared/drw/pumps.gp", "shared/drw/symbols.g", "user/drw/line1.g",
    "user/drw/line1.gs",     "user/drw/line1.gc",   "user/drw/tools.tss",   "user/drw/tools.tsc"};

std::string gunzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    // The message holds the path, so two files that are both missing give different strings and
    // the comparison fails. Two empty strings would compare equal.
    if (!f)
        return "<cannot open " + path + ">";
    std::string out;
    char buf[4096];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    gzclose(f);
    return out;
}

// A copy of the tables of samples/ as the seed left them, without the
// demo drawings and their rows.
std::string copy_seed(const std::string& to) {
    std::error_code ec;
    // If the directory cannot be opened, the loop has no entries and ec keeps the error for the
    // last return.
    for (const auto& e : fs::directory_iterator(QV_SOURCE_DIR "/samples", ec)) {
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (ext != ".cdb" && ext != ".mdx")
            continue;
        // Cut at the first dot, so gchart.cdb and gchart.mdx both give gchart and a table's files
        // are treated alike.
        const std::string base = name.substr(0, name.find('.'));
        // The window configuration is made by the script too.
        if (base == "gwindow")
            continue;
        // The copies of these four in samples/ already hold rows of the demo drawings, so they are
        // taken from the seed directory instead.
        const bool drawing_table =
            base == "qvxref" || base == "gchart" || base == "gpen" || base == "ndisp";
        const std::string from =
            drawing_table ? QV_SOURCE_DIR "/tests/support/seed/" + name : e.path().string();
        fs::copy_file(from, to + "/" + name, fs::copy_options::overwrite_existing, ec);
        if (ec)
            return "cannot copy " + from + ": " + ec.message();
    }
    return ec ? "cannot list samples/: " + ec.message() : "";
}

TEST(SampleDrawings, ScriptRebuildsTheCommittedFiles) {
    TestTempDir dir("samples");
    ASSERT_EQ(copy_seed(dir.path()), "");
    TestRunResult r = test_run_program({"/bin/sh", QV_SOURCE_DIR "/samples/make_drawings.sh",
                                        test_build_path("tools/mksample"), dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& f : k_files) {
        SCOPED_TRACE(f);
        // The decompressed bytes are compared, so a difference in the compression alone does not
        // count.
        EXPECT_EQ(gunzip(dir.path() + "/" + f), gunzip(QV_SOURCE_DIR "/samples/" + f));
    }
}

TEST(SampleDrawings, ExportAndImportOfACopySucceed) {
    TestTempDir dir("samplecopy");
    std::error_code ec;
    // The program writes texts and replaces drawings and rows, so it works on a copy and samples/
    // stays as it is.
    fs::copy(QV_SOURCE_DIR "/samples", dir.path(), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    TestRunOptions opt;
    opt.env = {"QVROOT=" QV_SOURCE_DIR "/data", "QVAPP"};
    opt.stderr_to_out = true;
    const std::string program = test_build_path("pictoship");
    // The directory follows -A as an argument of its own here, while the in-process tests of
    // Pictoship join the two.
    TestRunResult r = test_run_program({program, "-A", dir.path()}, opt);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    for (const char* t : {"shared/drw/overview.gx", "shared/drw/pumps.gpx", "shared/drw/symbols.gx",
                          "user/drw/line1.gx", "user/drw/tools.tsx"})
        EXPECT_TRUE(fs::exists(dir.path() + "/" + t)) << t;
    // The drawings are still in place, so this import goes over existing files and rows, reading
    // the texts just exported.
    r = test_run_program({program, "-A", dir.path(), "-I"}, opt);
    EXPECT_EQ(r.exit_code, 0) << r.out;
}

} // namespace
