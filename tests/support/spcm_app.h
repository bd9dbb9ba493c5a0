// spcm_app: a fixture installation and application for Statmove's tests.
//
// Installation (root): the shipped data/ac, data/key, data/msg and
// data/install, and bin/tabulon (the built stand-in, copied).
// Application: the seed tag database of samples/ (domains SHARED and USER
// under it, the edit lock, the SQL catalogue), plus old SPC tables made
// from CSV texts with the test tool tablefill (tables it creates are
// registered in the application's SQL catalogue like any other).
//
// The programs are passed in by the test (test_build_path in the test's
// own file makes the build run them first).
#pragma once
#include "tests/support/seed_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

// The old tables a fixture application may get: AC file, table, CSV text.
struct SpcmOldTable {
    std::string ac;    // AC file in ROOT/ac, e.g. "spcarc.ac"
    std::string table; // table name, e.g. "spcarc"
    std::string csv;   // first line: column names; then one row a line
};

// An archive and a chart display, enough for the checks to find old tables.
inline std::vector<SpcmOldTable> spcm_default_old_tables() {
    return {
        {"spcarc.ac", "spcarc", "DOMAIN,ARCHIVE,SUBGSIZE,SMP_TBL,SUB_TBL\nSHARED,ARC1,5,smp1,sub1\n"},
        {"spcarc.ac", "spccal", "DOMAIN,ARCH_NAME,CALCTYPE,UCENTERV\nSHARED,ARC1,XBAR_R,10\n"},
        {"spcc.ac", "spcchdr", "DOMAIN,DISPLAY\nSHARED,LINE1\n"},
        {"spcc.ac", "spccovr", "DOMAIN,DISP_NAME,CHART_NAME,CHRTTYPE\nSHARED,LINE1,CH1,XBAR_R\n"},
        {"spr.ac", "spr", "DOMAIN,RCNAME,CALCTYPE\nUSER,RC1,XBAR_S\n"},
    };
}

// Copies the installation into root (an existing directory) with tabulon
// from tabulon_path (none when empty).  "" on success, else the cause.
inline std::string spcm_install_root(const std::string& root, const std::string& tabulon_path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto opts = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    for (const char* d : {"ac", "key", "msg", "install"}) {
        fs::copy(std::string(QV_SOURCE_DIR "/data/") + d, root + "/" + d, opts, ec);
        if (ec)
            return std::string("cannot copy data/") + d + ": " + ec.message();
    }
    if (tabulon_path.empty())
        return "";
    fs::create_directories(root + "/bin", ec);
    if (!ec)
        fs::copy_file(tabulon_path, root + "/bin/tabulon", fs::copy_options::overwrite_existing, ec);
    if (ec)
        return "cannot copy " + tabulon_path + ": " + ec.message();
    return "";
}

// Copies the seed application into app (an existing directory).
inline std::string spcm_install_app(const std::string& app) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const char* base : {"qvdomain", "qvobject", "qvtype", "qvxref", "sys_file", "qvcmlock"})
        for (const char* ext : {".cdb", ".mdx"}) {
            const std::string from = test_seed_table_source(std::string(base) + ext);
            if (!fs::exists(from))
                continue;
            fs::copy_file(from, app + "/" + base + ext, fs::copy_options::overwrite_existing, ec);
            if (ec)
                return "cannot copy " + from + ": " + ec.message();
        }
    return "";
}

// Makes the old tables in app with tablefill.  "" on success, else what
// tablefill said.
inline std::string spcm_fill_tables(const std::string& tablefill, const std::string& root,
                                    const std::string& app,
                                    const std::vector<SpcmOldTable>& tables) {
    int n = 0;
    for (const SpcmOldTable& t : tables) {
        const std::string csv = app + "/.fill" + std::to_string(n++) + ".csv";
        if (!test_write_file(csv, t.csv))
            return "cannot write " + csv;
        TestRunResult r = test_run_program({tablefill, root, app, t.ac, t.table, csv});
        std::remove(csv.c_str());
        if (r.exit_code != 0)
            return "tablefill " + t.table + ": " + r.err + r.out;
    }
    return "";
}

// The file names in dir (sorted), recursively as "sub/name".
inline std::vector<std::string> spcm_tree(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        out.push_back(fs::relative(it->path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}
