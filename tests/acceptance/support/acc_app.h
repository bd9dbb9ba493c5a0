// acc_app: a private copy of the demo application for one scenario.
//
// AccApp copies samples/ (tables, both domains' drawings, libraries and
// companions) into a fresh temporary directory, so a scenario may change it
// freely; root() is the shipped installation root (data/).  The copy is
// removed with the object.
#pragma once

#include <filesystem>
#include <string>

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

private:
    TestTempDir dir_;
    std::string app_;
};
