// acc_app: a private copy of the demo application for one scenario.
//
// AccApp copies samples/ (tables, both domains' drawings, libraries and
// companions) into a fresh temporary directory, so a scenario may change it
// freely; root() is the shipped installation root (data/).  The copy is
// removed with the object.
//
// installed_root() lays out an installation root as `cmake --install` does
// (the shipped data/ and, under bin/, the programs the system starts by
// path) in the scenario's scratch directory: data/ is copied, bin/ holds
// links to the programs of this build tree.  A scenario that starts the
// script editor, the tag servers or the splash uses it as QVROOT.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

class AccApp {
public:
    AccApp() : dir_("qvacc") {
        app_ = dir_.file("app");
        std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/samples", app_,
                              std::filesystem::copy_options::recursive);
    }
    // The application directory (QVAPP).
    const std::string& app() const { return app_; }
    // The installation root (QVROOT).
    std::string root() const { return std::string(QV_SOURCE_DIR) + "/data"; }
    // A path below the application ("shared/drw/overview.g").
    std::string file(const std::string& rel) const { return app_ + "/" + rel; }
    // The scratch directory holding the copy (for files of the scenario's own).
    TestTempDir& scratch() { return dir_; }

    // The programs an installation root holds under bin/.
    static const char* const* installed_programs() {
        static const char* const names[] = {
            "mimicraft", "scrivaneeditor", "pictoship", "pictomorph", "statmove", "pictotags",
            "qvsplash", "qvadmin", "qvtagdef", "qvtagdict", "tabulon", "tgetask", "kvbc", nullptr};
        return names;
    }

    // An installation root with bin/ (made on first use; see above).  A
    // program this build tree lacks is simply not linked.
    const std::string& installed_root() {
        if (installed_.empty()) {
            namespace fs = std::filesystem;
            const std::string root = dir_.file("root");
            fs::copy(std::string(QV_SOURCE_DIR) + "/data", root, fs::copy_options::recursive);
            fs::create_directories(root + "/bin");
            for (const char* const* n = installed_programs(); *n; ++n) {
                const std::string built = test_build_path(*n);
                std::error_code ec;
                if (fs::exists(built, ec))
                    fs::create_symlink(built, root + "/bin/" + *n, ec);
            }
            installed_ = root;
        }
        return installed_;
    }

private:
    TestTempDir dir_;
    std::string app_;
    std::string installed_;
};
