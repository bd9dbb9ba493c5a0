// ed_fixture: the graphics editor started and ended in-process.
//
// EdInstall makes a fixture installation and application in a temporary
// directory: the root is the shipped data/ tree (read only) or, with
// changes, a copy of the parts start-up reads; the application holds the
// demo tag database (samples/) and the domains shared, user and north, each
// with its drw directory.  EdFixture installs a ScriptedUiDriver, makes the
// Qt application, and starts the editor with a command line as host_main
// does (the script-editor client, ed_init); TearDown ends the run with
// ed_end, so tests run one after another from a clean state.
#pragma once
#include "tests/support/seed_tables.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/msg.h"
#include "platform/gui/gui.h"
#include "script/scr_engine.h"
#include "src/drafon/dialogs/sed.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/ui/ed_dlg.h"
#include "src/drafon/shell/ed_main.h"
#include "src/drafon/ui/ed_ui.h"
#include "tests/support/env_saved.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

// A fixture installation root and application.
struct EdInstall {
    TestTempDir dir{"edfix"};
    std::string root; // the installation root
    std::string app;  // the application directory

    // copy_root: a private copy of data/ (to break it); else data/ itself.
    explicit EdInstall(bool copy_root = false) {
        const std::string data = std::string(QV_SOURCE_DIR) + "/data";
        if (copy_root) {
            root = dir.file("root");
            fs::copy(data, root, fs::copy_options::recursive);
        } else {
            root = data;
        }
        app = dir.file("app");
        fs::create_directories(app);
        for (const auto& e : fs::directory_iterator(std::string(QV_SOURCE_DIR) + "/samples")) {
            std::string ext = e.path().extension().string();
            if ((ext == ".cdb" || ext == ".mdx") && !test_seed_demo_only(e.path().filename().string()))
                fs::copy_file(test_seed_table_source(e.path().filename().string()),
                              app + "/" + e.path().filename().string());
        }
        for (const char* d : {"shared", "user", "north"})
            fs::create_directories(app + "/" + d + "/drw");
    }
};

class EdFixture : public ::testing::Test {
protected:
    ScriptedUiDriver ui;
    TestEnvSaved saved_env{"QVROOT", "QVAPP", "QVPATH"}; // put back after the test

    void SetUp() override {
        gui_init();
        ed_set_ui(&ui);
        unsetenv("QVPATH");
    }

    void TearDown() override {
        ed_end();
        scr_engine_reset();
        ed_set_ui(nullptr);
        msg_set_root(nullptr);
    }

    // Starts the editor as host_main does, with QVROOT and QVAPP from inst
    // (an empty app unsets QVAPP) and the arguments after the program name.
    int start(const EdInstall& inst, std::vector<std::string> args, const std::string& app = "-") {
        return start_in(inst.root, app == "-" ? inst.app : app, std::move(args));
    }

    // The same on any root and application (an empty app unsets QVAPP).
    int start_in(const std::string& root, const std::string& a, std::vector<std::string> args) {
        setenv("QVROOT", root.c_str(), 1);
        if (a.empty())
            unsetenv("QVAPP");
        else
            setenv("QVAPP", a.c_str(), 1);
        args_ = {"mimicraft"};
        for (std::string& s : args)
            args_.push_back(s);
        argv_.clear();
        for (std::string& s : args_)
            argv_.push_back(s.data());
        argv_.push_back(nullptr);
        sed_create_client();
        return ed_init((int)args_.size(), argv_.data());
    }

    // The questions asked whose text begins with prefix.
    std::vector<std::string> asked(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& q : ui.questions())
            if (q.compare(0, prefix.size(), prefix) == 0)
                out.push_back(q);
        return out;
    }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};
